#include "models/scenes/scene_files.h"

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/file_layer.h"
#include "app/core/hash.h"
#include "app/core/random.h"
#include "app/core/sync.h"
#include "app/core/thread.h"
#include "models/files/model_loading.h"
#include "models/instances/model_transforms.h"
#include "render/scene/bitmap_font.h"
#include "render/texture_files.h"
#include "render/texture_table.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <array>
#include <memory>
#include <string>

int32_t g_SceneLoading = 0;
SceneRecord* g_CurrentScene = nullptr;
char g_CurrentSceneName[64] = {};

namespace {

struct HandlerEntry {
    uint32_t tag = 0;
    int64_t time = 0;
    SceneRecordHandler handler = nullptr;
};

CriticalSection g_SceneLoaderLock;
// Entry 0 counts the scenes in use; its handler slot is the progress callback.
HandlerEntry g_Handlers[kMaxSceneHandlers + 1];
SceneProgressCallback g_Progress = nullptr;
std::unique_ptr<SceneRecord> g_Scenes[kMaxScenes];
int32_t g_SceneCount = 0;
ElectricArc g_Arcs[kMaxArcs];
std::string g_StringFallback;

// The load's temporary lists and first handles.
std::vector<ModelInstanceHandle>* g_LoadModels = nullptr;
std::vector<int32_t>* g_LoadTextures = nullptr;

ModelInstanceHandle SceneModelByReference(const SceneRecord& scene, uint32_t reference) {
    const std::vector<ModelInstanceHandle>& models = g_LoadModels ? *g_LoadModels : scene.models;
    if (reference == 0 || reference > models.size()) return 0;
    return models[reference - 1];
}

void AddGroupModel(SceneRecord& scene, const SceneRecordHeader& h, ModelInstanceHandle handle, int32_t index) {
    if (!(scene.flags & 0x10) || h.group < 1 || h.group >= kSceneGroups) return;
    SceneGroup& g = scene.groups[h.group];
    if (g.firstModelIndex < 0) { g.firstModelIndex = index; g.firstModel = handle; }
    ++g.modelCount;
}

void ListModel(SceneRecord& scene, const SceneRecordHeader& h, ModelInstanceHandle handle) {
    if (!g_LoadModels || g_LoadModels->size() >= size_t(kMaxSceneItems)) {
        ConsolePrint("Scene: %s - more than %d models, the rest is not listed\n", scene.name, kMaxSceneItems);
        return;
    }
    if (!scene.firstModel) scene.firstModel = handle;
    g_LoadModels->push_back(handle);
    scene.modelCount = int32_t(g_LoadModels->size());
    AddGroupModel(scene, h, handle, scene.modelCount - 1);
}

ModelInstanceHandle CreateSceneModel(const SceneRecordHeader& h, const uint8_t* payload) {
    ModelLoadRequest request;
    request.data = payload;
    request.size = h.payloadSize;
    request.options = h.value;
    request.name = h.name;
    request.force = 1;
    const ModelInstanceHandle handle = CreateModelInstanceFromModel(request);
    if (ModelInstanceRecord* r = handle > 0 ? GetModelInstance(handle) : nullptr) r->nextLod = 0;
    return handle;
}

int32_t HandleModel(const SceneRecordHeader& h, const uint8_t* payload, SceneRecord& scene) {
    if (h.modelFlags & 0x800) return 1;
    const ModelInstanceHandle handle = CreateSceneModel(h, payload);
    if (handle <= 0) return 0;
    ListModel(scene, h, handle);
    return 1;
}

int32_t HandleLod(const SceneRecordHeader& h, const uint8_t* payload, SceneRecord& scene) {
    if (h.modelFlags & 0x800) return 1;
    // The base model is the scene's own model of that number, whatever handles the table gave out.
    ModelInstanceHandle base = SceneModelByReference(scene, h.reference);
    if (!base || h.payloadSize < 24) return 0;
    const ModelInstanceHandle handle = CreateSceneModel(h, payload);
    if (handle <= 0) return 0;
    float distance = 0;
    std::memcpy(&distance, payload + 20, 4);
    ModelInstanceHandle last = base;
    for (int guard = 0; guard < kMaxSceneItems; ++guard) {
        const ModelInstanceRecord* r = GetModelInstance(last);
        if (!r || !r->nextLod || r->nextLod == handle) break;
        last = r->nextLod;
    }
    const float scale = g_fModelLoadScale;
    SetModelInstanceNextLod(last, handle, distance * distance * scale * scale);
    return 1;
}

// A scene mesh payload: magic, vertex count, index count, part count, centre; positions, normals, uvs, indices;
// parts of (vertex count, first index, primitives, chrome amount, three 32-byte texture names); then, optionally, a
// bone count and, when it is not 0, the skin: per vertex four u16 bone registers and four weights, per part a
// 36-byte skin record, per bone a 128-byte name.
ModelInstanceHandle CreateSceneMesh(const SceneRecordHeader& h, const uint8_t* payload) {
    ByteReader r(payload, h.payloadSize);
    uint32_t magic = 0, vertices = 0, indices = 0, parts = 0;
    r.U32(magic); r.U32(vertices); r.U32(indices); r.U32(parts);
    SceneMeshRecord mesh;
    for (float& f : mesh.centre) r.F32(f);
    if (r.Failed() || magic != kSceneMeshMagic || parts > 64 ||
        uint64_t(vertices) * 32 + uint64_t(indices) * 2 + uint64_t(parts) * 112 > r.Remaining()) {
        ConsolePrint("Scene: %s - damaged scene mesh\n", h.name);
        return 0;
    }
    std::vector<float> positions(size_t(vertices) * 3), normals(size_t(vertices) * 3), uvs(size_t(vertices) * 2);
    std::vector<uint16_t> index(indices);
    for (float& f : positions) r.F32(f);
    for (float& f : normals) r.F32(f);
    for (float& f : uvs) r.F32(f);
    for (uint16_t& i : index) {
        r.U16(i);
        if (i >= vertices) { ConsolePrint("Scene: %s - scene mesh index beyond its vertices\n", h.name); return 0; }
    }
    std::vector<SceneMeshPart> meshParts(parts);
    std::vector<std::array<char, 33>> names(size_t(parts) * 3);
    for (uint32_t p = 0; p < parts; ++p) {
        SceneMeshPart& part = meshParts[p];
        r.U32(part.vertexCount); r.U32(part.firstIndex); r.U32(part.primitives); r.F32(part.chromeAmount);
        for (int n = 0; n < 3; ++n) {
            names[p * 3 + n].fill(0);
            r.ReadBytes(names[p * 3 + n].data(), 32);
        }
        part.diffuse = names[p * 3].data();
        part.chrome = names[p * 3 + 1].data();
        part.bump = names[p * 3 + 2].data();
        if (uint64_t(part.firstIndex) + uint64_t(part.primitives) * 3 > indices) {
            ConsolePrint("Scene: %s - scene mesh part beyond its indices\n", h.name);
            return 0;
        }
    }
    if (r.Failed()) return 0;
    uint32_t bones = 0;
    std::vector<ModelFileSkinRecord> skin;
    std::vector<uint8_t> partSkins;
    std::vector<char> boneNames;
    if (r.Remaining() >= 4) r.U32(bones);
    if (bones) {
        if (bones > kMaxSceneMeshBones || uint64_t(vertices) * 24 + uint64_t(parts) * kPartSkinRecordSize +
                                              uint64_t(bones) * 128 > r.Remaining()) {
            ConsolePrint("Scene: %s - damaged scene mesh skin\n", h.name);
            return 0;
        }
        skin.resize(vertices);
        for (ModelFileSkinRecord& s : skin) {
            for (uint16_t& b : s.bones) r.U16(b);
            for (float& f : s.weights) r.F32(f);
        }
        partSkins.resize(size_t(parts) * kPartSkinRecordSize);
        r.ReadBytes(partSkins.data(), partSkins.size());
        boneNames.resize(size_t(bones) * 128);
        r.ReadBytes(boneNames.data(), boneNames.size());
        for (uint32_t b = 0; b < bones; ++b) boneNames[size_t(b) * 128 + 127] = 0;
        if (r.Failed()) return 0;
        mesh.skin = skin.data();
        mesh.partSkins = partSkins.data();
        mesh.boneCount = bones;
        mesh.boneNames = reinterpret_cast<const char(*)[128]>(boneNames.data());  // 128 bytes a name
    }
    mesh.vertexCount = vertices;
    mesh.positions = positions.data();
    mesh.normals = normals.data();
    mesh.uvs = uvs.data();
    mesh.indexCount = indices;
    mesh.indices = index.data();
    mesh.partCount = parts;
    mesh.parts = meshParts.data();
    return CreateModelInstanceFromSceneMesh(mesh, h.name);
}

// The animation set a record's reference names (the reference-th skeleton record of the scene); 0 for none.
int32_t SceneAnimationSet(const SceneRecord& scene, uint32_t reference) {
    return reference >= 1 && reference <= scene.animationSets.size() ? scene.animationSets[reference - 1] : 0;
}

int32_t HandleSkinnedModel(const SceneRecordHeader& h, const uint8_t* payload, SceneRecord& scene) {
    if (h.modelFlags & 0x800) return 1;
    ModelInstanceHandle handle = 0;
    const bool packed = h.payloadSize >= 12 && LoadLE32(payload + 4) == 0xF000BA70 && LoadLE32(payload + 8) <= 1;
    handle = packed ? CreateSceneModel(h, payload) : CreateSceneMesh(h, payload);
    if (handle <= 0) return 0;
    if (const int32_t set = SceneAnimationSet(scene, h.reference); set && GetSceneServices().bindAnimationSet)
        GetSceneServices().bindAnimationSet(handle, uint32_t(set));
    ListModel(scene, h, handle);
    return 1;
}

int32_t HandleSkeleton(const SceneRecordHeader& h, const uint8_t* payload, SceneRecord& scene) {
    // Listed even when it fails, so later references keep their numbers.
    const int32_t set =
        GetSceneServices().loadSkeleton ? GetSceneServices().loadSkeleton(h.name, payload, h.payloadSize) : 0;
    scene.animationSets.push_back(set);
    return set ? 1 : 0;
}

int32_t HandleAnimation(const SceneRecordHeader& h, const uint8_t* payload, SceneRecord& scene) {
    if (!GetSceneServices().loadAnimation) return 0;
    const int32_t set = SceneAnimationSet(scene, h.reference);
    if (h.reference && !set) {
        ConsolePrint("Scene: %s - animation set %u is not loaded\n", h.name, h.reference);
        return 0;
    }
    return GetSceneServices().loadAnimation(h.name, payload, h.payloadSize, uint32_t(set)) ? 1 : 0;
}

// The texture option a record may switch off while it is read: the reduced mip-chain format.
struct TextureOptionCleared {
    explicit TextureOptionCleared(bool on) : saved(TexelSettings.reducedMipFormat), active(on) {
        if (active) TexelSettings.reducedMipFormat = 0;
    }
    ~TextureOptionCleared() {
        if (active) TexelSettings.reducedMipFormat = saved;
    }
    int32_t saved;
    bool active;
};

// Record flags: 0x2 cube image, 0x800 / 0x2200 / 0x100 the mip mode, 0x1000 and 0x20000 creation flags (0x20000
// also: a container image only, tried twice), 0x10000 the texture option off.
int32_t CreateSceneTexture(const SceneRecordHeader& h, const uint8_t* payload) {
    const uint32_t f = h.recordFlags;
    const TextureOptionCleared option((f & 0x10000) != 0);
    uint32_t flags = (f & 0x1000) ? 4104 : 4096;
    if (f & 0x20000) flags |= 0x100;
    int32_t handle = KLTextureManager::RegisterContainerImage(payload, h.payloadSize, h.name);
    if (handle) return handle;
    if (f & 0x20000) return KLTextureManager::RegisterContainerImage(payload, h.payloadSize, h.name);
    const uint32_t mipMode = (f & 0x2200) ? 3 : (f & 0x800) ? 2 : (f >> 8) & 1;
    return (f & 0x2) ? KLTextureManager::CreateCubeTextureFromImage(flags, payload, h.payloadSize, h.name, mipMode)
                     : KLTextureManager::CreateTextureFromImage(flags, payload, h.payloadSize, h.name, mipMode);
}

int32_t HandleTexture(const SceneRecordHeader& h, const uint8_t* payload, SceneRecord& scene) {
    const int32_t handle = CreateSceneTexture(h, payload);
    if (!handle) return 0;
    if (KLTextureEntry* e = KLTextureManager::GetEntry(handle)) e->user = h.textureValue;
    if (!g_LoadTextures || g_LoadTextures->size() >= size_t(kMaxSceneItems)) return 1;
    if (!scene.firstTexture) scene.firstTexture = handle;
    g_LoadTextures->push_back(handle);
    scene.textureCount = int32_t(g_LoadTextures->size());
    if ((scene.flags & 0x10) && h.group >= 1 && h.group < kSceneGroups) {
        SceneGroup& g = scene.groups[h.group];
        if (g.firstTextureIndex < 0) { g.firstTextureIndex = scene.textureCount - 1; g.firstTexture = handle; }
        ++g.textureCount;
    }
    return 1;
}

Vec4 ReadVec4(ByteReader& r) {
    Vec4 v;
    r.F32(v.x); r.F32(v.y); r.F32(v.z); r.F32(v.w);
    return v;
}

std::string TextureBaseName(const char* path) {
    std::string s = path;
    const size_t cut = s.find_last_of("\\/");
    if (cut != std::string::npos) s = s.substr(cut + 1);
    const size_t dot = s.find_last_of('.');
    if (dot != std::string::npos) s = s.substr(0, dot);
    return s;
}

int32_t HandleParticles(const SceneRecordHeader& h, const uint8_t* payload, SceneRecord& scene) {
    ByteReader r(payload, h.payloadSize);
    uint32_t version = 0, count = 0, attachValue = 0, firstOffset = 0, recordSize = 428;
    r.U32(version); r.U32(count); r.U32(attachValue); r.U32(firstOffset);
    if (version != 0xFAEA0001 && version != 0xFAEA0002) return 1;
    r.Seek(272);
    const float scale = g_fModelLoadScale;
    Vec4 position;
    r.F32(position.x); r.F32(position.y); r.F32(position.z);
    position = {position.x * scale, position.y * scale, position.z * scale, 0};
    r.Seek(288);
    const Vec4 a = ReadVec4(r), b = ReadVec4(r), c = ReadVec4(r);
    size_t at = 336;
    if (version == 0xFAEA0002) {
        r.U32(recordSize);
        at = firstOffset;
    }
    if (r.Failed() || recordSize < 256) return 0;
    SceneServices& services = GetSceneServices();
    if (!services.registerParticleSystem) return 0;
    int32_t first = 0, previous = 0;
    for (uint32_t i = 0; i < count; ++i, at += recordSize) {
        if (at > h.payloadSize || recordSize > h.payloadSize - at) {
            ConsolePrint("Scene: %s - particle record %u lies outside the payload\n", h.name, i);
            return 0;
        }
        char texturePath[257] = {};
        std::memcpy(texturePath, payload + at, 256);
        uint8_t description[460] = {};
        const size_t take = std::min<size_t>(recordSize - 256, sizeof(description));
        std::memcpy(description, payload + at + 256, take);
        const int32_t texture = KLTextureManager::LoadTexture(TextureBaseName(texturePath).c_str(), nullptr, 0);
        const int32_t id = services.registerParticleSystem(texture, description, sizeof(description), scale, previous,
                                                           h.value);
        if (!id) continue;
        if (!first) first = id;
        previous = id;
        if (!scene.firstParticleSystem) scene.firstParticleSystem = id;
        ++scene.particleSystemCount;
        scene.particleSystems.push_back(id);
    }
    if (first && h.reference && services.attachParticleSystem) {
        if (ModelInstanceHandle model = SceneModelByReference(scene, h.reference)) {
            services.attachParticleSystem(first, model, position, a, b, c, attachValue);
        }
    }
    return 1;
}

int32_t HandleOccluder(const SceneRecordHeader& h, const uint8_t* payload, SceneRecord& scene) {
    if (h.payloadSize < 824 || !GetSceneServices().registerOccluder) return 0;
    std::vector<uint8_t> record(payload, payload + h.payloadSize);
    const uint32_t modelRef = LoadLE32(record.data() + 820);
    const uint32_t occluderRef = LoadLE32(record.data() + 816);
    if (modelRef) StoreLE32(record.data() + 820, uint32_t(SceneModelByReference(scene, modelRef)));
    if (occluderRef) {
        // Occluders of one scene are registered in order, so the scene's own n-th occluder follows its first.
        StoreLE32(record.data() + 816, scene.firstOccluder ? uint32_t(scene.firstOccluder) + occluderRef - 1 : 0);
    }
    const int32_t index = GetSceneServices().registerOccluder(record.data(), record.size());
    if (!index) return 0;
    if (!scene.firstOccluder) scene.firstOccluder = index;
    return 1;
}

int32_t HandleEffect(const SceneRecordHeader& h, const uint8_t* payload, SceneRecord& scene) {
    SceneServices& services = GetSceneServices();
    if (services.ignoreSceneEffects) return 1;
    if (h.payloadSize < 52 || !services.registerSceneEffect) return 0;
    std::vector<uint8_t> record(payload, payload + h.payloadSize);
    StoreLE32(record.data() + 48, h.value);
    if (h.reference) StoreLE32(record.data() + 8, uint32_t(SceneModelByReference(scene, h.reference)));
    const int32_t id = services.registerSceneEffect(record.data(), record.size());
    if (!id) return 0;
    if (!scene.firstEffect) scene.firstEffect = id;
    ++scene.effectCount;
    return 1;
}

int32_t HandleArc(const SceneRecordHeader& h, const uint8_t* payload, SceneRecord&) {
    if (h.payloadSize < 72) return 0;
    ByteReader r(payload, h.payloadSize);
    const Vec4 start = ReadVec4(r), end = ReadVec4(r);
    uint32_t keys[4] = {}, value = 0, endHash[2] = {}, endWord[2] = {};
    for (uint32_t& k : keys) r.U32(k);
    r.U32(value);
    r.U32(endHash[0]); r.U32(endWord[0]); r.U32(endHash[1]); r.U32(endWord[1]);
    const int32_t arc = AllocateArc();
    if (!arc) return 1;  // beyond 32 arcs are dropped
    g_Arcs[arc - 1].flags |= 0x2;
    SetupArc(value, KLTextureManager::FindLoaded(keys[0]), arc, start.x, start.y, start.z, start.w, end.x, end.y,
             end.z, end.w);
    if (keys[1]) SetArcTextureA(arc, KLTextureManager::FindLoaded(keys[1]));
    if (keys[2]) SetArcTextureB(arc, KLTextureManager::FindLoaded(keys[2]));
    SetArcSparks(keys[3] ? KLTextureManager::FindLoaded(keys[3]) : 0, arc, keys[3] != 0);
    for (int e = 0; e < 2; ++e) {
        if (!endHash[e]) continue;
        if (ModelInstanceHandle model = FindModelInstanceByName(endHash[e])) {
            AttachArcEnd(arc, e, model, endWord[e], e == 0 ? start : end);
        }
    }
    return 1;
}

int32_t HandleFlare(const SceneRecordHeader& h, const uint8_t* payload, SceneRecord& scene) {
    if (h.payloadSize < 76) return 0;
    ByteReader r(payload, h.payloadSize);
    const float scale = g_fModelLoadScale;
    Vec4 position;
    r.Seek(4);
    r.F32(position.x); r.F32(position.y); r.F32(position.z);
    position = {position.x * scale, position.y * scale, position.z * scale, 0};
    r.Seek(20);
    const Vec4 colour = ReadVec4(r);
    r.Seek(52);
    float size = 0, value = 0;
    uint32_t words[3] = {}, key = 0;
    r.F32(size);
    for (uint32_t& w : words) r.U32(w);
    r.F32(value);
    r.U32(key);
    const ModelInstanceHandle model = SceneModelByReference(scene, h.reference);
    if (!model || !GetSceneServices().attachFlarePoint) return 0;
    return GetSceneServices().attachFlarePoint(model, position, colour, size * scale, words, value, key) ? 1 : 0;
}

int32_t HandleFont(const SceneRecordHeader& h, const uint8_t* payload, SceneRecord& scene) {
    if (scene.fonts.size() >= size_t(kMaxSceneFonts)) return 0;
    const int32_t font = LoadBitmapFont(h.name, payload, h.payloadSize);
    if (!font) return 0;
    scene.fonts.push_back(font);
    return 1;
}

int32_t HandleStrings(const SceneRecordHeader& h, const uint8_t* payload, SceneRecord& scene) {
    if (scene.strings.size() >= size_t(kMaxSceneStringTables)) return 0;
    ByteReader r(payload, h.payloadSize);
    uint32_t highest = 0;
    r.Seek(12);
    r.U32(highest);
    r.Seek(20);
    if (r.Failed() || uint64_t(highest) + 1 > (h.payloadSize - 20) / 4) {
        ConsolePrint("Scene: %s - string table offsets outside the payload\n", h.name);
        return 0;
    }
    SceneStringTable table;
    table.offsets.resize(size_t(highest) + 1);
    for (int32_t& o : table.offsets) r.I32(o);
    const size_t textStart = 20 + 4 * table.offsets.size();
    table.text.assign(payload + textStart, payload + h.payloadSize);
    table.text.push_back(0);  // every string ends inside the table
    bool seenNonZero = false;
    for (int32_t& o : table.offsets) {
        if (o != 0 && o != -1) seenNonZero = true;
        else if (o == 0 && seenNonZero) o = -1;
        if (o < -1 || (o >= 0 && size_t(o) >= table.text.size())) o = -1;
    }
    for (char& c : table.text) if (c == '~') c = '%';
    scene.strings.push_back(std::move(table));
    return 1;
}

int32_t HandleData(const SceneRecordHeader& h, const uint8_t* payload, SceneRecord& scene) {
    if (scene.dataBlocks.size() >= size_t(kMaxSceneDataBlocks) || h.payloadSize < 8) return 0;
    const uint32_t n = LoadLE32(payload + 4);
    if (n > h.payloadSize) {
        ConsolePrint("Scene: %s - data block of %u bytes in a payload of %u\n", h.name, n, h.payloadSize);
        return 0;
    }
    scene.dataBlocks.emplace_back(payload, payload + n);
    return 1;
}

int32_t HandleSound(const SceneRecordHeader& h, const uint8_t*, SceneRecord& scene) {
    if (!scene.soundsCleared) { scene.soundsCleared = 1; scene.sounds.clear(); }
    if (scene.sounds.size() >= size_t(kMaxSceneSounds)) return 0;
    scene.sounds.push_back(int32_t(h.value));
    return 1;
}

int32_t HandleNothing(const SceneRecordHeader&, const uint8_t*, SceneRecord&) { return 1; }

void RegisterStandardHandlers() {
    RegisterSceneRecordHandler(SceneTag("MDL"), HandleModel, 0);
    RegisterSceneRecordHandler(SceneTag("LOD"), HandleLod, 0);
    RegisterSceneRecordHandler(SceneTag("XBS"), HandleSkinnedModel, 0);
    RegisterSceneRecordHandler(SceneTag("CSF"), HandleSkeleton, 0);
    RegisterSceneRecordHandler(SceneTag("BCA"), HandleAnimation, 0);
    RegisterSceneRecordHandler(SceneTag("TXT"), HandleTexture, 0);
    RegisterSceneRecordHandler(SceneTag("PTL"), HandleParticles, 0);
    RegisterSceneRecordHandler(SceneTag("OCC"), HandleOccluder, 0);
    RegisterSceneRecordHandler(SceneTag("MSP"), HandleEffect, 0);
    RegisterSceneRecordHandler(SceneTag("LLN"), HandleArc, 0);
    RegisterSceneRecordHandler(SceneTag("FKR"), HandleFlare, 0);
    RegisterSceneRecordHandler(SceneTag("FNT"), HandleFont, 0);
    RegisterSceneRecordHandler(SceneTag("STR"), HandleStrings, 0);
    RegisterSceneRecordHandler(SceneTag("DID"), HandleData, 0);
    RegisterSceneRecordHandler(SceneTag("SND"), HandleSound, 0);
    RegisterSceneRecordHandler(SceneTag("LIT"), HandleNothing, 0);
    RegisterSceneRecordHandler(SceneTag("END"), HandleNothing, 0);
}

bool ReadRecordHeader(const uint8_t* p, SceneRecordHeader& h) {
    ByteReader r(p, kSceneRecordHeaderBytes);
    r.U32(h.marker); r.U32(h.tag); r.U32(h.totalSize); r.U32(h.payloadSize); r.U32(h.reference); r.U32(h.word20);
    r.U16(h.textureValue); r.U16(h.group); r.U32(h.recordFlags);
    r.ReadBytes(h.name, 32);
    r.U32(h.value); r.U32(h.modelFlags);
    h.name[31] = 0;
    return !r.Failed();
}

SceneRecord* ChooseSceneRecord() {
    int32_t released = -1;
    for (int32_t i = 0; i < g_SceneCount; ++i) {
        if (g_Scenes[i] && g_Scenes[i]->released) released = i;
    }
    int32_t index = released;
    if (index < 0) {
        if (g_SceneCount >= kMaxScenes) return nullptr;
        index = g_SceneCount++;
    }
    g_Scenes[index] = std::make_unique<SceneRecord>();
    g_Scenes[index]->id = index + 1;
    g_Scenes[index]->inUse = true;
    g_Handlers[0].time = g_SceneCount;
    return g_Scenes[index].get();
}

const SceneRecord* SceneOrCurrent(const SceneRecord* scene) { return scene ? scene : g_CurrentScene; }

}  // namespace

SceneServices& GetSceneServices() {
    static SceneServices services;
    return services;
}

void ScrambleSceneName(char name[32]) {
    // Inverse of the unscrambling: each byte from the second on is XORed with the plain byte before it.
    char plain[32];
    std::memcpy(plain, name, 32);
    name[0] = char(uint8_t(plain[0]) ^ kSceneNameKey);
    for (int i = 1; i < 32 && plain[i]; ++i) name[i] = char((uint8_t(plain[i]) ^ uint8_t(plain[i - 1])) | 0x80);
}

void UnscrambleSceneName(char name[32]) {
    name[0] = char(uint8_t(name[0]) ^ kSceneNameKey);
    for (int i = 1; i < 32 && name[i]; ++i) name[i] = char((uint8_t(name[i]) & 0x7F) ^ uint8_t(name[i - 1]));
    name[31] = 0;
}

uint32_t PackRgb24(uint8_t r, uint8_t g, uint8_t b) { return uint32_t(r) + uint32_t(g) * 256 + uint32_t(b) * 65536; }

int32_t RegisterSceneRecordHandler(uint32_t tag, SceneRecordHandler handler, int32_t replace) {
    for (int32_t i = 1; i <= kMaxSceneHandlers; ++i) {
        if (g_Handlers[i].handler && g_Handlers[i].tag == tag) {
            if (!replace) return 0;
            g_Handlers[i].handler = handler;
            return i;
        }
    }
    for (int32_t i = 1; i <= kMaxSceneHandlers; ++i) {
        if (!g_Handlers[i].handler) {
            g_Handlers[i] = HandlerEntry{tag, 0, handler};
            return i;
        }
    }
    return 0;
}

void SetSceneProgressCallback(SceneProgressCallback callback) { g_Progress = callback; }

int64_t GetSceneHandlerTime(uint32_t tag) {
    for (int32_t i = 1; i <= kMaxSceneHandlers; ++i) {
        if (g_Handlers[i].handler && g_Handlers[i].tag == tag) return g_Handlers[i].time;
    }
    return -1;
}

int32_t NgfSceneLoader(const char* fileName, SceneRecord** out) {
    if (!fileName) return 0;
    ScopedLock lock(g_SceneLoaderLock);
    std::vector<ModelInstanceHandle> models;
    std::vector<int32_t> textures;
    g_SceneLoading = 1;
    RegisterStandardHandlers();
    for (int32_t i = 1; i <= kMaxSceneHandlers; ++i) g_Handlers[i].time = 0;
    SceneRecord* scene = ChooseSceneRecord();
    if (!scene) {
        ConsolePrint("Scene: %s - the scene table is full\n", fileName);
        g_SceneLoading = 0;
        return 0;
    }
    g_CurrentScene = scene;
    std::string path = fileName;
    path = (path.size() >= 4 ? path.substr(0, path.size() - 4) : path) + ".ngf";

    auto finish = [&](int32_t result) {
        scene->models = models;
        scene->textures = textures;
        g_LoadModels = nullptr;
        g_LoadTextures = nullptr;
        g_SceneLoading = 0;
        if (out) *out = result ? scene : nullptr;
        return result;
    };
    g_LoadModels = &models;
    g_LoadTextures = &textures;

    // The whole file is read first: handlers open further files (font pages) through the one-file layer.
    std::vector<uint8_t> file;
    if (EngineFileReadWhole(path.c_str(), file) != 1) return finish(0);
    scene->fileSize = uint32_t(file.size());
    scene->bytesRead = scene->fileSize;
    ByteReader header(file.data(), file.size());
    uint32_t magic = 0, headerSize = 0, unused = 0, flags = 0, first = 0;
    header.U32(magic); header.U32(headerSize); header.U32(unused); header.U32(flags); header.U32(first);
    if (header.Failed() || magic != kSceneFileMagic || headerSize < kSceneHeaderBytes) {
        ConsolePrint("Scene: %s - not a scene file\n", path.c_str());
        return finish(0);
    }
    scene->flags = flags;
    // The first record header follows the header directly; the running position starts at the header's word.
    size_t headerAt = headerSize;
    size_t position = first;
    const size_t fileSize = file.size();
    while (position < fileSize) {
        SceneRecordHeader h;
        if (headerAt > fileSize || fileSize - headerAt < kSceneRecordHeaderBytes || !ReadRecordHeader(file.data() + headerAt, h)) {
            ConsolePrint("Scene: %s - record header at %zu is short\n", path.c_str(), headerAt);
            return finish(0);
        }
        if (h.marker != kSceneBlockMarker) {
            ConsolePrint("Scene: %s - no block marker at %zu\n", path.c_str(), headerAt);
            return finish(0);
        }
        // A total size that cannot hold the header and payload would stall the walk or read outside the record.
        if (uint64_t(h.totalSize) < uint64_t(kSceneRecordHeaderBytes) + h.payloadSize) {
            ConsolePrint("Scene: %s - record at %zu is smaller than its payload\n", path.c_str(), headerAt);
            return finish(0);
        }
        const size_t extension = h.totalSize - h.payloadSize - kSceneRecordHeaderBytes;
        const size_t payloadAt = headerAt + kSceneRecordHeaderBytes + extension;
        if (payloadAt > fileSize || fileSize - payloadAt < h.payloadSize) {
            ConsolePrint("Scene: %s - record at %zu runs past the end of the file\n", path.c_str(), headerAt);
            return finish(0);
        }
        UnscrambleSceneName(h.name);
        ++scene->recordsRead;
        for (int32_t i = 1; i <= kMaxSceneHandlers; ++i) {
            if (g_Handlers[i].handler && g_Handlers[i].tag == h.tag) {
                const uint64_t start = ReadPerformanceCounter();
                // The payload is copied so that handlers see exactly its bytes.
                std::vector<uint8_t> payload(file.data() + payloadAt, file.data() + payloadAt + h.payloadSize);
                payload.reserve(payload.size() + kSceneRecordHeaderBytes);
                g_Handlers[i].handler(h, payload.data(), *scene);
                g_Handlers[i].time += int64_t(ReadPerformanceCounter() - start);
                ++scene->recordsHandled;
                break;
            }
        }
        scene->bytesProcessed += h.totalSize;
        position += h.totalSize;
        headerAt = payloadAt + h.payloadSize;
        if (g_Progress) g_Progress(*scene);
    }
    scene->bytesProcessed = scene->fileSize;
    if (g_Progress) g_Progress(*scene);
    std::snprintf(scene->name, sizeof(scene->name), "%s", path.c_str());
    std::snprintf(g_CurrentSceneName, sizeof(g_CurrentSceneName), "%s", path.c_str());
    return finish(1);
}

int32_t ReleaseScene(SceneRecord* scene) {
    ScopedLock lock(g_SceneLoaderLock);
    if (!scene) scene = g_CurrentScene;
    if (!scene || scene->released) return 1;
    scene->strings.clear();
    scene->dataBlocks.clear();
    if (GetSceneServices().destroyParticleSystem) {
        for (auto it = scene->particleSystems.rbegin(); it != scene->particleSystems.rend(); ++it) {
            GetSceneServices().destroyParticleSystem(*it);
        }
    }
    scene->particleSystems.clear();
    scene->models.clear();
    scene->textures.clear();
    scene->released = 1;
    return 1;
}

ModelInstanceHandle GetSceneModel(int32_t group, int32_t index, const SceneRecord* scene) {
    scene = SceneOrCurrent(scene);
    if (!scene || group < 0 || group >= kSceneGroups || index < 0) return 0;
    if (group == 0) return size_t(index) < scene->models.size() ? scene->models[size_t(index)] : 0;
    const SceneGroup& g = scene->groups[group];
    if (g.firstModelIndex < 0 || index >= g.modelCount) return 0;
    const size_t at = size_t(g.firstModelIndex) + size_t(index);
    return at < scene->models.size() ? scene->models[at] : 0;
}

int32_t GetSceneTexture(int32_t group, int32_t index, const SceneRecord* scene) {
    scene = SceneOrCurrent(scene);
    if (!scene || group < 0 || group >= kSceneGroups || index < 0) return 0;
    if (group == 0) return size_t(index) < scene->textures.size() ? scene->textures[size_t(index)] : 0;
    const SceneGroup& g = scene->groups[group];
    if (g.firstTextureIndex < 0 || index >= g.textureCount) return 0;
    const size_t at = size_t(g.firstTextureIndex) + size_t(index);
    return at < scene->textures.size() ? scene->textures[at] : 0;
}

const char* GetSceneString(const SceneRecord* scene, int32_t number, int32_t table) {
    scene = SceneOrCurrent(scene);
    if (scene && table >= 1 && size_t(table) <= scene->strings.size() && number >= 0) {
        const SceneStringTable& t = scene->strings[size_t(table - 1)];
        if (size_t(number) < t.offsets.size() && t.offsets[size_t(number)] >= 0) return &t.text[size_t(t.offsets[size_t(number)])];
    }
    g_StringFallback = "@" + std::to_string(number);
    return g_StringFallback.c_str();
}

SceneRecord* GetSceneByIndex(int32_t index) {
    return index >= 0 && index < g_SceneCount ? g_Scenes[index].get() : nullptr;
}

int32_t GetSceneCount() { return g_SceneCount; }

void ResetSceneTable() {
    ScopedLock lock(g_SceneLoaderLock);
    for (int32_t i = 0; i < g_SceneCount; ++i) if (g_Scenes[i]) ReleaseScene(g_Scenes[i].get());
    for (auto& s : g_Scenes) s.reset();
    g_SceneCount = 0;
    g_CurrentScene = nullptr;
    g_CurrentSceneName[0] = 0;
}

int32_t AllocateArc() {
    for (int32_t i = 0; i < kMaxArcs; ++i) {
        if (!(g_Arcs[i].flags & 1)) {
            g_Arcs[i] = ElectricArc{};
            g_Arcs[i].flags = 1;
            return i + 1;
        }
    }
    return 0;
}

ElectricArc* GetArc(int32_t arc) { return arc >= 1 && arc <= kMaxArcs ? &g_Arcs[arc - 1] : nullptr; }

void SetupArc(uint32_t value, int32_t texture, int32_t arc, float sx, float sy, float sz, float sw, float ex, float ey,
              float ez, float ew) {
    ElectricArc* a = GetArc(arc);
    if (!a) return;
    a->start = {sx, sy, sz, sw};
    a->end = {ex, ey, ez, ew};
    a->value = value;
    a->texture = texture;
    const float dx = ex - sx, dy = ey - sy, dz = ez - sz;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    for (Vec4& c : a->control) {
        c.x = dx + RandomFloat() * length - length * 0.5f;
        c.y = dy + RandomFloat() * length - length * 0.5f;
        c.z = dz + RandomFloat() * length - length * 0.5f;
        c.w = 0;
    }
    a->sparks = a->textureA = a->textureB = 0;
    a->flags &= ~uint32_t(0x8 | 0x10 | 0x20 | 0x40 | 0x80);
    a->endModel[0] = a->endModel[1] = 0;
    a->endWord[0] = a->endWord[1] = 0;
}

void SetArcSparks(int32_t texture, int32_t arc, int32_t on) {
    ElectricArc* a = GetArc(arc);
    if (!a) return;
    if (!on || !texture) {
        a->flags &= ~0x8u;
        return;
    }
    a->flags |= 0x8;
    a->sparks = texture;
    const float dx = a->start.x - a->end.x, dy = a->start.y - a->end.y, dz = a->start.z - a->end.z;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (GetSceneServices().registerArcSparks) {
        ArcSparkEmitter e;
        e.texture = texture;
        e.position = a->start;
        e.direction = Vec4{dx, dy, dz, 0};
        e.sizes[0] = length * 0.0005f;
        e.sizes[1] = e.sizes[0] * 1.5f;
        e.spread[0] = length * 0.015f;
        e.spread[1] = e.spread[0] * 1.5f;
        a->sparkEmitter = GetSceneServices().registerArcSparks(e);
    }
}

void SetArcTextureA(int32_t arc, int32_t texture) {
    if (ElectricArc* a = GetArc(arc)) { a->textureA = texture; a->flags |= 0x10; }
}

void SetArcTextureB(int32_t arc, int32_t texture) {
    if (ElectricArc* a = GetArc(arc)) { a->textureB = texture; a->flags |= 0x20; }
}

void AttachArcEnd(int32_t arc, int32_t end, ModelInstanceHandle handle, uint32_t word, const Vec4& point) {
    ElectricArc* a = GetArc(arc);
    if (!a || end < 0 || end > 1) return;
    a->flags |= end == 0 ? 0x40 : 0x80;
    a->endModel[end] = handle;
    a->endWord[end] = word;
    a->endPoint[end] = point;
}

void ResetArcs() {
    for (ElectricArc& a : g_Arcs) a = ElectricArc{};
}
