#include "models/geometry/geometry_source.h"

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/host_file.h"
#include "platform/fbx/fbx_import.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMaxSourceBytes = uint64_t(1) << 30;
constexpr uint32_t kBoneRecordBytes = 232;
constexpr uint32_t kInfluenceRecordBytes = 9;
constexpr int32_t kMaxBmpSide = 16384;

std::string ReplaceExtension(const std::string& path, const char* ext) {
    if (path.size() < 4) return path + ext;
    return path.substr(0, path.size() - 4) + ext;
}

bool Fail(GeometrySource& g, const char* why) {
    const std::string keep = why;
    FreeGeometrySource(g);
    g.error = keep;
    return false;
}

uint32_t SlotBytes(uint32_t version, uint32_t format) {
    uint32_t n = 0;
    if (format >= 2) n += 128 + 8 + 4;
    if (format >= 3) n += 16;
    if (version >= 6) n += 1;
    return n;
}

bool ReadSlot(ByteReader& r, uint32_t version, uint32_t format, GhtTextureSlot& slot) {
    if (format >= 2) {
        r.ReadBytes(slot.fileName, sizeof(slot.fileName));
        slot.fileName[sizeof(slot.fileName) - 1] = 0;
        r.U32(slot.words[0]);
        r.U32(slot.words[1]);
        r.U32(slot.flags);
    }
    if (format >= 3) {
        r.F32(slot.uOffset);
        r.F32(slot.vOffset);
        r.F32(slot.uScale);
        r.F32(slot.vScale);
    }
    if (version >= 6) r.U8(slot.uvChannel);
    return !r.Failed();
}

// Slots 0, 1, 2 and 6 of the material of every face name the channels the geometry uses.
void Finish(GeometrySource& g) {
    for (const GhtFace& f : g.faces) {
        for (uint16_t i : f.index) g.vertices[i].material = f.material;
        const GhtMaterial& m = g.materials[f.material];
        for (int slot : {0, 1, 2, 6}) {
            const uint32_t channel = m.slots[slot].uvChannel;
            if (channel >= 32) continue;
            const uint32_t bit = 1u << channel;
            if (!(g.usedUvChannels & bit)) {
                g.usedUvChannels |= bit;
                ++g.usedUvChannelCount;
            }
        }
    }
}

void ExportEmbeddedTextures(const std::string& fbxPath, const FbxMeshScene& scene) {
    std::error_code ec;
    const fs::path fbx(fbxPath);
    const fs::path fbm = fs::path(ReplaceExtension(fbxPath, ".fbm"));
    // The importer hands embedded files over in memory; they are kept in the ".fbm" folder as the kit's
    // extraction would leave them.
    if (!scene.embedded.empty()) {
        fs::create_directories(fbm, ec);
        for (const auto& [name, bytes] : scene.embedded) {
            const fs::path target = fbm / name;
            if (!fs::exists(target, ec)) WriteHostFileAtomic(target.string().c_str(), bytes.data(), bytes.size());
        }
    }
    const fs::path textures = fbx.parent_path() / "textures";
    fs::create_directories(textures, ec);
    if (!fs::is_directory(fbm, ec)) return;
    for (const fs::directory_entry& entry : fs::directory_iterator(fbm, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        const std::string name = entry.path().filename().string();
        if (name.size() < 4) continue;
        std::string ext = name.substr(name.size() - 4);
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (ext != ".tga" && ext != ".bmp") continue;
        const fs::path target = textures / ReplaceExtension(name, ".tga");
        if (fs::exists(target, ec) && fs::last_write_time(target, ec) > fs::last_write_time(entry.path(), ec)) continue;
        if (ext == ".tga") {
            fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, ec);
        } else {
            ConvertBmpToTga(entry.path().string().c_str(), target.string().c_str());
        }
    }
}

}  // namespace

ModelSource::ModelSource() = default;
ModelSource::~ModelSource() = default;
ModelSource::ModelSource(ModelSource&&) noexcept = default;
ModelSource& ModelSource::operator=(ModelSource&&) noexcept = default;

void OpenModelSource(ModelSource& source, const char* path) {
    CloseModelSource(source);
    if (!path) return;
    const std::string fbxPath = ReplaceExtension(path, ".fbx");
    std::error_code ec;
    if (fs::is_regular_file(fbxPath, ec)) {
        auto scene = std::make_unique<FbxMeshScene>();
        if (FbxImportMeshScene(fbxPath.c_str(), *scene)) {
            ExportEmbeddedTextures(fbxPath, *scene);
            source.size = 1;
            source.fbx = true;
            source.scene = std::move(scene);
            return;
        }
    }
    std::vector<uint8_t> bytes;
    if (ReadHostFile(path, bytes, kMaxSourceBytes) != 1 || bytes.empty()) return;
    source.size = uint32_t(bytes.size());
    source.data = std::move(bytes);
    source.cursor = 0;
}

bool IsModelSourceEmpty(const ModelSource& source) {
    if (source.size == 0) return true;
    if (source.fbx) return false;
    return source.cursor >= source.data.size();
}

void CloseModelSource(ModelSource& source) {
    source.size = 0;
    source.data.clear();
    source.data.shrink_to_fit();
    source.cursor = 0;
    source.fbx = false;
    source.scene.reset();
}

bool ReadGeometryBytes(GeometrySource& g, const uint8_t* data, size_t size) {
    FreeGeometrySource(g);
    ByteReader r(data, size);
    r.U16(g.tag);
    r.U16(g.version);
    r.ReadBytes(g.name, sizeof(g.name));
    g.name[sizeof(g.name) - 1] = 0;
    r.ReadBytes(g.copied, sizeof(g.copied));
    r.U32(g.vertexCount);
    r.U32(g.faceCount);
    r.U32(g.materialCount);
    g.uvChannels = 1;
    if (g.version >= 6) r.U32(g.uvChannels);
    if (r.Failed()) return Fail(g, "header is short");
    if (g.uvChannels > uint32_t(kGhtMaxUvChannels)) return Fail(g, "more than 16 UV channels");
    const uint64_t vertexBytes = 24 + 8ull * g.uvChannels + (g.version >= 6 ? 16 : 0);
    if (uint64_t(g.vertexCount) * vertexBytes > r.Remaining()) return Fail(g, "vertex block is short");
    g.vertices.resize(g.vertexCount);
    for (GhtVertex& v : g.vertices) {
        for (float& f : v.position) r.F32(f);
        for (float& f : v.normal) r.F32(f);
        for (uint32_t k = 0; k < g.uvChannels; ++k) { r.F32(v.uv[k][0]); r.F32(v.uv[k][1]); }
        if (g.version >= 6) for (float& f : v.tangent) r.F32(f);
    }
    if (uint64_t(g.faceCount) * 8 > r.Remaining()) return Fail(g, "face block is short");
    g.faces.resize(g.faceCount);
    for (GhtFace& f : g.faces) {
        for (uint16_t& i : f.index) r.U16(i);
        r.U16(f.material);
        if (f.index[0] >= g.vertexCount || f.index[1] >= g.vertexCount || f.index[2] >= g.vertexCount) {
            return Fail(g, "a face names a vertex beyond the vertex count");
        }
        if (f.material >= g.materialCount) return Fail(g, "a face names a material beyond the material count");
    }
    r.U32(g.materialFormat);
    if (r.Failed()) return Fail(g, "material format is missing");
    const uint32_t slotBytes = SlotBytes(g.version, g.materialFormat);
    int slots = 3 + (g.materialFormat >= 5 ? 1 : 0) + (g.version >= 7 ? 2 : 0) + (g.version >= 9 ? 1 : 0);
    const uint64_t materialBytes = 4 + (g.version >= 10 ? 4 : 0) + (g.version >= 11 ? 4 : 0) + 40 + 4 +
                                   (g.materialFormat >= 6 ? 4 : 0) + uint64_t(slots) * slotBytes;
    if (uint64_t(g.materialCount) * materialBytes > r.Remaining()) return Fail(g, "material block is short");
    g.materials.resize(g.materialCount);
    for (GhtMaterial& m : g.materials) {
        r.U32(m.words[0]);
        if (g.version >= 10) r.U32(m.words[1]);
        if (g.version >= 11) r.U32(m.words[2]);
        for (float& f : m.values) r.F32(f);
        r.U32(m.words[14]);
        if (g.materialFormat >= 6) r.U32(m.words[13]);
        ReadSlot(r, g.version, g.materialFormat, m.slots[0]);
        ReadSlot(r, g.version, g.materialFormat, m.slots[1]);
        ReadSlot(r, g.version, g.materialFormat, m.slots[2]);
        if (g.materialFormat >= 5) ReadSlot(r, g.version, g.materialFormat, m.slots[3]);
        if (g.version >= 7) {
            ReadSlot(r, g.version, g.materialFormat, m.slots[4]);
            ReadSlot(r, g.version, g.materialFormat, m.slots[5]);
        }
        if (g.version >= 9) ReadSlot(r, g.version, g.materialFormat, m.slots[6]);
    }
    for (uint32_t& w : g.offsetWords) r.U32(w);
    if (r.Failed()) return Fail(g, "offset words are missing");
    if (uint64_t(g.vertexCount) * 4 > r.Remaining()) return Fail(g, "per-vertex words are short");
    g.vertexWords.resize(g.vertexCount);
    for (uint32_t& w : g.vertexWords) r.U32(w);
    if (r.Remaining() > 0) {
        r.U32(g.influenceCount);
        r.U32(g.boneCount);
        r.U32(g.skinParameter);
        if (r.Failed()) return Fail(g, "skin section header is short");
        if (uint64_t(g.boneCount) * kBoneRecordBytes + uint64_t(g.influenceCount) * kInfluenceRecordBytes >
            r.Remaining()) {
            return Fail(g, "skin section is short");
        }
        g.bones.resize(g.boneCount);
        for (GhtBone& b : g.bones) {
            r.ReadBytes(b.name, sizeof(b.name));
            b.name[sizeof(b.name) - 1] = 0;
            for (uint32_t& w : b.values) r.U32(w);
            for (auto& row : b.matrix) for (float& f : row) r.F32(f);
        }
        g.influences.resize(g.influenceCount);
        for (GhtInfluence& in : g.influences) {
            for (int i = 0; i < 4; ++i) { r.U8(in.bones[i]); r.U8(in.weights[i]); }
            r.U8(in.count);
        }
    }
    if (r.Failed()) return Fail(g, "file is short");
    Finish(g);
    return true;
}

bool ConvertFbxScene(const FbxMeshScene& scene, GeometrySource& g) {
    FreeGeometrySource(g);
    g.version = 10;
    g.materialFormat = 6;
    g.uvChannels = 1;
    if (!scene.hasMesh) return Fail(g, "the FBX scene holds no mesh");
    if (scene.materials.size() > size_t(kGhtFbxMaxMaterials)) return Fail(g, "the FBX mesh has more than 32 materials");

    std::vector<uint32_t> vertexKeys;
    for (const FbxPolygon& polygon : scene.polygons) {
        if (polygon.corners.size() < 3) continue;
        if (polygon.material < 0 || size_t(polygon.material) >= std::max<size_t>(scene.materials.size(), 1)) {
            return Fail(g, "an FBX polygon names a material the node does not have");
        }
        // Each corner either reuses a vertex with the same layer values or makes a new one.
        auto vertexOf = [&](const FbxCorner& c, uint16_t& out) {
            for (size_t i = 0; i < vertexKeys.size(); ++i) {
                if (vertexKeys[i] == c.key) { out = uint16_t(i); return true; }
            }
            if (g.vertices.size() >= size_t(kGhtFbxMaxVertices)) return false;
            GhtVertex v;
            v.position[0] = c.position.x; v.position[1] = c.position.y; v.position[2] = c.position.z;
            v.normal[0] = c.normal.x; v.normal[1] = c.normal.y; v.normal[2] = c.normal.z;
            v.uv[0][0] = c.uv[0];
            v.uv[0][1] = c.uv[1];
            if (c.hasUv2) { v.uv[1][0] = c.uv2[0]; v.uv[1][1] = c.uv2[1]; }
            v.tangent[0] = c.tangent.x; v.tangent[1] = c.tangent.y; v.tangent[2] = c.tangent.z;
            const float cx = c.normal.y * c.tangent.z - c.normal.z * c.tangent.y;
            const float cy = c.normal.z * c.tangent.x - c.normal.x * c.tangent.z;
            const float cz = c.normal.x * c.tangent.y - c.normal.y * c.tangent.x;
            v.tangent[3] = cx * c.binormal.x + cy * c.binormal.y + cz * c.binormal.z > 0 ? 1.0f : -1.0f;
            out = uint16_t(g.vertices.size());
            g.vertices.push_back(v);
            vertexKeys.push_back(c.key);
            return true;
        };
        for (size_t k = 0; k + 2 < polygon.corners.size(); ++k) {
            if (g.faces.size() >= size_t(kGhtFbxMaxFaces)) return Fail(g, "the FBX mesh has more than 65536 faces");
            GhtFace f;
            if (!vertexOf(polygon.corners[0], f.index[0]) || !vertexOf(polygon.corners[k + 1], f.index[1]) ||
                !vertexOf(polygon.corners[k + 2], f.index[2])) {
                return Fail(g, "the FBX mesh has more than 65536 vertices");
            }
            f.material = uint16_t(polygon.material);
            g.faces.push_back(f);
        }
    }
    g.materials.resize(std::max<size_t>(scene.materials.size(), 1));
    for (size_t i = 0; i < scene.materials.size(); ++i) {
        const FbxMaterial& in = scene.materials[i];
        GhtMaterial& m = g.materials[i];
        m.values[0] = in.ambient.x; m.values[1] = in.ambient.y; m.values[2] = in.ambient.z;
        m.values[6] = in.diffuse.x; m.values[7] = in.diffuse.y; m.values[8] = in.diffuse.z;
        if (in.phong) { m.values[3] = in.specular.x; m.values[4] = in.specular.y; m.values[5] = in.specular.z; }
        m.values[9] = 1.0f - in.transparency;
        if (in.phong) {
            std::memcpy(&m.words[13], &in.shininess, 4);
            std::memcpy(&m.words[14], &in.specularFactor, 4);
            std::memcpy(&m.slots[1].words[0], &in.reflectionFactor, 4);
        }
        static const int kSlotOf[kFbxTexturePropertyCount] = {0, 1, 2, 2, 3, 5, 6};
        for (int p = 0; p < kFbxTexturePropertyCount; ++p) {
            if (!in.textureCounts[p]) continue;
            GhtTextureSlot& slot = m.slots[kSlotOf[p]];
            if (p == kFbxBump && slot.fileName[0]) continue;
            const FbxTexture& t = in.textures[p];
            std::string name = t.fileName;
            const size_t cut = name.find_last_of("/\\");
            if (cut != std::string::npos) name = name.substr(cut + 1);
            std::snprintf(slot.fileName, sizeof(slot.fileName), "%s", name.c_str());
            slot.uOffset = t.uOffset;
            slot.vOffset = t.vOffset;
            slot.uScale = t.uScale;
            slot.vScale = t.vScale;
            if (in.textureCounts[p] < 2) slot.flags |= 0x8;
            if (!t.wrap) slot.flags |= 0x10;
            if (p == kFbxNormalMap) slot.flags |= 0x80;
            if (kSlotOf[p] == 2) slot.uvChannel = uint8_t(t.uvChannel > 0 ? 1 : 0);
        }
        m.slots[0].uvChannel = 0;
    }
    for (GhtVertex& v : g.vertices) {
        v.position[2] = -v.position[2];
        v.normal[2] = -v.normal[2];
        v.tangent[2] = -v.tangent[2];
        v.uv[0][1] = 1.0f - v.uv[0][1];
    }
    g.vertexCount = uint32_t(g.vertices.size());
    g.faceCount = uint32_t(g.faces.size());
    g.materialCount = uint32_t(g.materials.size());
    g.vertexWords.assign(g.vertexCount, 0);
    Finish(g);
    return true;
}

bool ReadGeometrySource(GeometrySource& geometry, ModelSource& source) {
    if (IsModelSourceEmpty(source)) return true;
    bool ok;
    if (source.fbx) {
        ok = source.scene && ConvertFbxScene(*source.scene, geometry);
    } else {
        ok = ReadGeometryBytes(geometry, source.data.data() + source.cursor, source.data.size() - source.cursor);
        source.cursor = source.data.size();
    }
    if (!ok) ConsolePrint("Geometry: %s\n", geometry.error.empty() ? "source unreadable" : geometry.error.c_str());
    return ok;
}

void GetSourceVertexUV(const GeometrySource& g, uint32_t vertex, int32_t flipMode, int32_t channel, float& u,
                       float& v) {
    u = v = 0;
    if (vertex >= g.vertices.size() || channel < 0 || channel >= kGhtMaxUvChannels) return;
    u = g.vertices[vertex].uv[channel][0];
    v = g.vertices[vertex].uv[channel][1];
    if ((flipMode == 0 && g.version < 8) || (flipMode == 1 && g.version >= 8)) v = 1.0f - v;
}

void FreeGeometrySource(GeometrySource& g) { g = GeometrySource{}; }

int32_t ConvertBmpToTga(const char* bmpPath, const char* tgaPath) {
    std::vector<uint8_t> bmp;
    if (!bmpPath || !tgaPath || ReadHostFile(bmpPath, bmp, kMaxSourceBytes) != 1) return 0;
    ByteReader r(bmp.data(), bmp.size());
    uint32_t dataOffset = 0;
    int32_t width = 0, height = 0;
    uint16_t bits = 0;
    r.Seek(10); r.U32(dataOffset);
    r.Seek(18); r.I32(width); r.I32(height);
    r.Seek(28); r.U16(bits);
    // Top-down or mirrored files, palettes and sizes the pixel block cannot hold are left unconverted.
    if (r.Failed() || width <= 0 || height <= 0 || width > kMaxBmpSide || height > kMaxBmpSide) return 0;
    if (bits != 16 && bits != 24 && bits != 32) return 0;
    const uint32_t bytesPerPixel = bits / 8;
    const uint64_t rowBytes = (uint64_t(width) * bytesPerPixel + 3) & ~uint64_t(3);
    if (uint64_t(dataOffset) + rowBytes * uint64_t(height) > bmp.size()) return 0;
    std::vector<uint8_t> tga(18 + size_t(width) * size_t(height) * 4, 255);
    std::memset(tga.data(), 0, 18);
    tga[2] = 2;
    tga[12] = uint8_t(width); tga[13] = uint8_t(width >> 8);
    tga[14] = uint8_t(height); tga[15] = uint8_t(height >> 8);
    tga[16] = 32;
    tga[17] = 8;
    uint8_t* out = tga.data() + 18;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = bmp.data() + dataOffset + rowBytes * uint64_t(y);
        for (int32_t x = 0; x < width; ++x, out += 4) std::memcpy(out, row + size_t(x) * bytesPerPixel, bytesPerPixel);
    }
    return WriteHostFileAtomic(tgaPath, tga.data(), tga.size());
}

namespace {

void WriteSlot(ByteWriter& w, uint32_t version, uint32_t format, const GhtTextureSlot& slot) {
    if (format >= 2) {
        w.Bytes(slot.fileName, sizeof(slot.fileName));
        w.U32(slot.words[0]);
        w.U32(slot.words[1]);
        w.U32(slot.flags);
    }
    if (format >= 3) {
        w.F32(slot.uOffset);
        w.F32(slot.vOffset);
        w.F32(slot.uScale);
        w.F32(slot.vScale);
    }
    if (version >= 6) w.U8(slot.uvChannel);
}

}  // namespace

std::vector<uint8_t> WriteGeometrySource(const GeometrySource& g) {
    ByteWriter w;
    w.U16(g.tag);
    w.U16(g.version);
    w.Bytes(g.name, sizeof(g.name));
    w.Bytes(g.copied, sizeof(g.copied));
    w.U32(uint32_t(g.vertices.size()));
    w.U32(uint32_t(g.faces.size()));
    w.U32(uint32_t(g.materials.size()));
    const uint32_t channels = g.version >= 6 ? g.uvChannels : 1;
    if (g.version >= 6) w.U32(channels);
    for (const GhtVertex& v : g.vertices) {
        for (float f : v.position) w.F32(f);
        for (float f : v.normal) w.F32(f);
        for (uint32_t k = 0; k < channels && k < uint32_t(kGhtMaxUvChannels); ++k) { w.F32(v.uv[k][0]); w.F32(v.uv[k][1]); }
        if (g.version >= 6) for (float f : v.tangent) w.F32(f);
    }
    for (const GhtFace& f : g.faces) {
        for (uint16_t i : f.index) w.U16(i);
        w.U16(f.material);
    }
    w.U32(g.materialFormat);
    for (const GhtMaterial& m : g.materials) {
        w.U32(m.words[0]);
        if (g.version >= 10) w.U32(m.words[1]);
        if (g.version >= 11) w.U32(m.words[2]);
        for (float f : m.values) w.F32(f);
        w.U32(m.words[14]);
        if (g.materialFormat >= 6) w.U32(m.words[13]);
        for (int s : {0, 1, 2}) WriteSlot(w, g.version, g.materialFormat, m.slots[s]);
        if (g.materialFormat >= 5) WriteSlot(w, g.version, g.materialFormat, m.slots[3]);
        if (g.version >= 7) { WriteSlot(w, g.version, g.materialFormat, m.slots[4]); WriteSlot(w, g.version, g.materialFormat, m.slots[5]); }
        if (g.version >= 9) WriteSlot(w, g.version, g.materialFormat, m.slots[6]);
    }
    for (uint32_t word : g.offsetWords) w.U32(word);
    for (size_t i = 0; i < g.vertices.size(); ++i) w.U32(i < g.vertexWords.size() ? g.vertexWords[i] : 0);
    if (!g.bones.empty() || !g.influences.empty()) {
        w.U32(uint32_t(g.influences.size()));
        w.U32(uint32_t(g.bones.size()));
        w.U32(g.skinParameter);
        for (const GhtBone& b : g.bones) {
            w.Bytes(b.name, sizeof(b.name));
            for (uint32_t v : b.values) w.U32(v);
            for (const auto& row : b.matrix) for (float f : row) w.F32(f);
        }
        for (const GhtInfluence& in : g.influences) {
            for (int i = 0; i < 4; ++i) { w.U8(in.bones[i]); w.U8(in.weights[i]); }
            w.U8(in.count);
        }
    }
    return std::move(w.Bytes());
}

GeometrySource MakeBoxGeometrySource(uint16_t version, uint32_t materialFormat, uint32_t materials, float h) {
    GeometrySource g;
    g.tag = 0x4748;
    g.version = version;
    std::snprintf(g.name, sizeof(g.name), "box");
    g.uvChannels = version >= 6 ? 2 : 1;
    g.materialFormat = materialFormat;
    for (int i = 0; i < 8; ++i) {
        GhtVertex v;
        v.position[0] = (i & 1) ? h : -h;
        v.position[1] = (i & 2) ? h : -h;
        v.position[2] = (i & 4) ? h : -h;
        for (int a = 0; a < 3; ++a) v.normal[a] = v.position[a] / (h * 1.7320508f);
        v.uv[0][0] = (i & 1) ? 1.0f : 0.0f;
        v.uv[0][1] = (i & 2) ? 0.75f : 0.25f;
        v.uv[1][0] = 0.5f;
        v.uv[1][1] = (i & 4) ? 1.0f : 0.0f;
        v.tangent[0] = 1;
        v.tangent[3] = 1;
        g.vertices.push_back(v);
    }
    // Each face wound clockwise about its outward normal, as the renderer's front faces are.
    static const uint16_t kQuads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    if (materials == 0) materials = 1;
    for (int q = 0; q < 6; ++q) {
        const uint16_t m = uint16_t(uint32_t(q) % materials);
        g.faces.push_back(GhtFace{{kQuads[q][0], kQuads[q][1], kQuads[q][2]}, m});
        g.faces.push_back(GhtFace{{kQuads[q][0], kQuads[q][2], kQuads[q][3]}, m});
    }
    g.materials.resize(materials);
    for (uint32_t m = 0; m < materials; ++m) {
        GhtMaterial& mat = g.materials[m];
        for (int i = 0; i < 9; ++i) mat.values[i] = 0.5f;
        mat.values[9] = 1;
        std::snprintf(mat.slots[0].fileName, sizeof(mat.slots[0].fileName), "box_%u.tga", m);
        if (version >= 6) mat.slots[2].uvChannel = 1;
    }
    g.vertexCount = uint32_t(g.vertices.size());
    g.faceCount = uint32_t(g.faces.size());
    g.materialCount = materials;
    g.vertexWords.assign(g.vertexCount, 0);
    return g;
}
