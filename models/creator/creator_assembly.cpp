#include "models/creator/creator_assembly.h"

#include "anim/limb_pass.h"
#include "anim/model_anim_accessors.h"
#include "anim/model_anim_states.h"
#include "anim/skeleton_cache.h"
#include "app/core/file_layer.h"
#include "app/core/engine_locks.h"
#include "app/core/hash.h"
#include "models/creator/character_creator.h"
#include "models/files/model_loading.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "models/instances/vertex_formats.h"
#include "render/deferred_objects.h"
#include "render/texture_table.h"

#include <cstring>
#include <string>

namespace {

const char* const kBodyModels[3] = {"models\\bodies\\nextgen\\tq3_ng_bodydefault", "models\\bodies\\nextgen\\vq3_ng_bodydefault",
                                    "models\\referee\\ref_ng_bodydefault"};
const char* const kBodyFolders[3] = {"models\\bodies", "models\\bodies", "models\\referee"};
const struct {
    const char* model;
    const char* name;
} kHairModels[kCreatorHairStyles] = {
    {"CharCreate\\qbr2010\\hair_whitehead_crewcut", "CREWCUT_Blonde"},
    {"CharCreate\\qbr2010\\hair_whitehead_afro", "AFRO_blonde"},
    {"CharCreate\\qbr2010\\hair_whitehead_crown", "CROWN_blonde"},
    {"CharCreate\\qbr2010\\hair_whitehead_floppy", "FLOPPY_blonde"},
    {"CharCreate\\qbr2010\\hair_whitehead_fringe", "FRINGE_blonde"},
    {"CharCreate\\qbr2010\\hair_Whitehead_mowhawk", "MOWHAWK_blonde"},
    {"CharCreate\\qbr2010\\hair_whitehead_peak", "WIDOWSPEAK_blonde"},
    {"CharCreate\\qbr2010\\hair_whitehead_sidie", "BASEN_blonde"},
};
const char* const kPresetSuffix[6] = {"_HEAD", "_EYE_LEFT", "_EYE_RIGHT", "_TEETH_LOWER", "_TEETH_UPPER", "_TONGUE"};

constexpr uint32_t kNamedFlag = 128, kHairNamedFlag = 136;
constexpr uint32_t kPartFlagShirt = 0x2u, kPartFlagHair = 0x80u;
constexpr uint32_t kOwnLightsUserWord = 32;

// Binds the layer's entry to a texture name (the part models loaded next find it by the name's hash).
void NameLayer(CharacterCreator& c, int layer, uint32_t key, uint32_t flag) {
    const int32_t h = c.LayerHandle(layer);
    if (h <= 0) return;
    KLTextureManager::SetKey(h, key);
    if (KLTextureEntry* e = KLTextureManager::GetEntry(h)) e->flags = flag;
}
void NameLayer(CharacterCreator& c, int layer, const char* name, uint32_t flag = kNamedFlag) {
    NameLayer(c, layer, HashFileName(name), flag);
}
void UnnameLayer(CharacterCreator& c, int layer) {
    if (c.LayerHandle(layer) > 0) KLTextureManager::SetKey(c.LayerHandle(layer), 0);
}
void UnnameLayers(CharacterCreator& c, std::initializer_list<int> layers) {
    for (int l : layers) UnnameLayer(c, l);
}

// A part model into a new instance: no tint, hidden, carrying the creator's owner word. 0 when it does not load.
int32_t LoadCreatorModel(const char* name, CharacterCreator& c) {
    const int32_t h = LoadModelFile(1, name, 0);
    if (h <= 0) return 0;
    ScopedLock frame(GlobalFrameLock);
    SetModelInstancePartTint(h, -1, 0, 0, 0, 1);
    SetModelInstanceHidden(h, 1);
    SetModelInstanceCallerWord(h, c.OwnerWord());
    // Drawn as a child of the body, a part gathers its own lights only with this user word.
    SetModelInstanceUserData(h, kOwnLightsUserWord);
    return h;
}

// The body model of a type into the creator's body instance (the handle stays), prepared as a part model is, with
// its animation state on the body skeleton.
bool LoadBodyInto(CharacterCreator& c, int32_t type) {
    std::vector<uint8_t> file;
    const std::string name = kBodyModels[type];
    if (c.BodyInstance() <= 0 || EngineFileReadWhole((name + ".ngm").c_str(), file) != 1) return false;
    ModelLoadRequest q;
    q.data = file.data();
    q.size = file.size();
    q.name = kBodyModels[type];
    q.existing = c.BodyInstance();
    q.force = 1;
    q.textureContext = kBodyFolders[type];
    ScopedLock frame(GlobalFrameLock);
    if (CreateModelInstanceFromModel(q) != c.BodyInstance()) return false;
    const int32_t body = c.BodyInstance();
    SetModelInstancePartTint(body, -1, 0, 0, 0, 1);
    SetModelInstanceCallerWord(body, c.OwnerWord());
    SetModelInstanceHidden(body, c.Figure().shown ? 0 : 1);
    ModelInstanceRecord* r = WritableModelInstance(body);
    if (!r) return false;
    SetModelFlags(r, kModelFlagNoOmniShadows);
    // The shirt's parts are marked for the renderer.
    const int32_t shirt = c.LayerHandle(5);
    for (int32_t p = 0; r->modelParts && p < r->partCount; ++p)
        if (shirt > 0 && r->modelParts[p].textures[kPartTexDiffuse] == shirt) r->modelParts[p].drawFlags |= kPartFlagShirt;
    SetModelInstancePivot(body, Vec4{});
    const ModelAnimIndex state = CreateBodyAnimState(body);
    if (!state || !InitModelInstanceAnimation(body)) return false;
    EnableLimbPass(body);
    PoseCreatorModel(state);
    MarkModelAnimStateReady(state);
    return true;
}

// Hangs a part on the body: it shares the body's skeleton and is drawn with it.
void HangOnBody(int32_t part, int32_t body, bool shown) {
    if (part <= 0 || body <= 0) return;
    MergeModelInstance(part, body);
    // Drawn with the body, each part at its own matrix: it stands where the body stands.
    Vec4 at;
    if (GetModelInstancePosition(body, at)) SetModelInstancePosition(part, at);
    SetModelInstanceHidden(part, shown ? 0 : 1);
    if (ModelInstanceRecord* r = WritableModelInstance(part)) SetModelFlags(r, kModelFlagFullSkinning);
}

// The body stands at the creator's position, and its root motion starts there: a pose update places the body by
// its root motion, which otherwise carries the figure to the origin. Under the frame lock.
void PlaceBody(int32_t body, const float (&at)[3]) {
    SetModelAnimationOffsets(body, at[0], at[1], at[2]);
    SetModelInstancePosition(body, Vec4{at[0], at[1], at[2], 0.0f});
}

void Append(CreatorFigure& f, int32_t h) {
    if (h > 0 && f.attachedCount < 8) f.attached[f.attachedCount++] = h;
}

bool Listed(const CreatorFigure& f, int32_t h) {
    for (int i = 0; i < f.attachedCount; ++i)
        if (f.attached[i] == h) return true;
    return false;
}

// Every instance of the figure but the body.
template <class Fn>
void ForEachPart(CreatorFigure& f, Fn&& fn) {
    for (int32_t h : {f.head, f.upperTeeth, f.lowerTeeth, f.leftEye, f.rightEye}) fn(h);
    for (int32_t h : f.hair) fn(h);
    for (int32_t h : f.preset) fn(h);
}

// The body's children become the attached list; a part that left it is hidden again. Under the frame lock.
void AttachParts(CharacterCreator& c) {
    CreatorFigure& f = c.Figure();
    const int32_t body = c.BodyInstance();
    if (!GetModelInstance(body)) return;
    DetachAllMergedChildren(body);
    ForEachPart(f, [&](int32_t h) {
        if (h > 0 && !Listed(f, h)) SetModelInstanceHidden(h, 1);
    });
    for (int i = 0; i < f.attachedCount; ++i) HangOnBody(f.attached[i], body, f.shown);
    UpdateModelInstancePose(body, 1.0f);
}

void SetPartColour(int32_t h, int32_t part, bool second, const float (&rgba)[4]) {
    ModelInstanceRecord* r = WritableModelInstance(h);
    if (!r || !r->modelParts) return;
    for (int32_t p = 0; p < r->partCount; ++p) {
        if (part >= 0 && p != part) continue;
        float* colour = second ? r->modelParts[p].vector : r->modelParts[p].colourMultiplier;
        std::memcpy(colour, rgba, sizeof rgba);
    }
}

void SetPartFlag(int32_t h, uint32_t flag) {
    ModelInstanceRecord* r = WritableModelInstance(h);
    for (int32_t p = 0; r && r->modelParts && p < r->partCount; ++p) r->modelParts[p].drawFlags |= flag;
}

// The eyes' part 1 reflects the system's eye environment texture.
void ApplyEyeEnvironmentMap(int32_t right, int32_t left) {
    if (right <= 0 || left <= 0) return;
    static int32_t environment = 0;
    if (!environment) {
        environment = KLTextureManager::LoadTexture("CharCreate\\eyeenv", nullptr, 0);
        if (KLTextureEntry* e = KLTextureManager::GetEntry(environment)) e->flags |= kTexPersistent;
    }
    for (int32_t eye : {right, left}) {
        ModelInstanceRecord* r = WritableModelInstance(eye);
        if (!r || !r->modelParts || r->partCount < 2) continue;
        ModelPart& p = r->modelParts[1];
        p.textures[kPartTexDiffuse] = 0;
        p.textures[kPartTexEnvironment] = environment;
        p.textures[kPartTexEnvironment + 1] = 0;
        for (float& v : p.colourMultiplier) v = 0.0f;
        p.envStrength = 1.0f;
        const float reflection[4] = {0.4f, 0.8f, 2.5f, 0.0f};
        std::memcpy(p.vector, reflection, sizeof reflection);
    }
}

// Parts drawn with the hair layer's marker texture get their material value.
void MarkHairTexturedParts(int32_t h) {
    ModelInstanceRecord* r = WritableModelInstance(h);
    for (int32_t p = 0; r && r->modelParts && p < r->partCount; ++p)
        if (KLTextureManager::GetKey(r->modelParts[p].textures[kPartTexDiffuse]) == kCreatorHairLayerHash)
            r->modelParts[p].scalars[0] = 0.5f;
}

void FillBase(CreatorVertices& base, int32_t h) {
    if (base.empty() && h > 0) base = ReadModelInstanceVertices(h);
}

void BuildBaseCharacter(CharacterCreator& c, const CreatorChoices& ch) {
    CreatorFigure& f = c.Figure();
    const int32_t body = c.BodyInstance();
    PrepareBodySkeleton();
    NameLayer(c, 0, "TQ3_Hand_Diff");
    NameLayer(c, 1, "VQ3_Arm_Diff");
    NameLayer(c, 5, "TQ3_shirt_diff");
    NameLayer(c, 6, "TQ3_waistcoatfront_diff");
    NameLayer(c, 7, "TQ3_waistcoatback_diff");
    NameLayer(c, 8, "TQ3_trousers_diff");
    LoadBodyInto(c, 0);
    {
        ScopedLock frame(GlobalFrameLock);
        f.attachedCount = 0;
    }
    NameLayer(c, 3, "Eyes_Black");
    NameLayer(c, 2, "BASE_WHITE_HEAD");
    f.leftEye = LoadCreatorModel("CharCreate\\qbr2010\\corwin_eye_left", c);
    f.rightEye = LoadCreatorModel("CharCreate\\qbr2010\\corwin_eye_right", c);
    NameLayer(c, 4, kCreatorHairLayerHash, kNamedFlag);
    f.head = LoadCreatorModel("CharCreate\\qbr2010\\whitehead_base", c);
    UnnameLayers(c, {0, 1, 5, 6, 7, 8, 3, 2});
    for (int k = 0; k < kCreatorHairStyles; ++k) {
        NameLayer(c, 4, kHairModels[k].name, kHairNamedFlag);
        f.hair[k] = LoadCreatorModel(kHairModels[k].model, c);
        UnnameLayer(c, 4);
    }
    f.upperTeeth = LoadCreatorModel("CharCreate\\BaseModels\\corwin_teeth_upper", c);
    f.lowerTeeth = LoadCreatorModel("CharCreate\\BaseModels\\corwin_teeth_lower", c);
    CreatorMorphSet& set = c.Assets().morphs;
    FillBase(set.head.base, f.head);
    FillBase(set.rigid[kRigidLeftEye].base, f.leftEye);
    FillBase(set.rigid[kRigidRightEye].base, f.rightEye);
    FillBase(set.rigid[kRigidLowerTeeth].base, f.lowerTeeth);
    FillBase(set.rigid[kRigidUpperTeeth].base, f.upperTeeth);
    for (int k = 0; k < kCreatorHairStyles; ++k) FillBase(set.hairBase[k], f.hair[k]);
    FillBase(set.bodyBase[0], body);
    float at[3];
    c.GetPosition(at);
    ScopedLock frame(GlobalFrameLock);
    for (int32_t h : {f.leftEye, f.rightEye, f.head}) Append(f, h);
    ApplyEyeEnvironmentMap(f.rightEye, f.leftEye);
    MarkHairTexturedParts(f.head);
    if (ModelInstanceRecord* r = WritableModelInstance(body)) SetModelFlags(r, kModelFlagClone);
    for (int32_t h : f.hair) SetPartFlag(h, kPartFlagHair);
    Append(f, f.hair[0]);
    for (int32_t h : {f.upperTeeth, f.lowerTeeth}) {
        Append(f, h);
        const float grey[4] = {0.5f, 0.5f, 0.5f, 0.0f};
        SetPartColour(h, -1, true, grey);
    }
    const int32_t parts[kBufferCount] = {f.head, f.leftEye, f.rightEye, f.upperTeeth, f.lowerTeeth, f.hair[0], f.hair[1],
                                         f.hair[2], f.hair[3], f.hair[4], f.hair[5], f.hair[6], f.hair[7], body};
    for (int i = 0; i < kBufferCount; ++i) f.buffers[i] = CreateDynamicVertexBuffer(parts[i]);
    for (int32_t h : {body, f.head, f.upperTeeth, f.lowerTeeth, f.leftEye, f.rightEye})
        if (ModelInstanceRecord* r = WritableModelInstance(h)) SetModelFlags(r, kModelFlagFullSkinning);
    PlaceBody(body, at);
    AttachParts(c);
    (void)ch;
}

// The shaped vertices into the parts' buffers: the body's always, the face parts' outside preset mode.
void UploadShape(CharacterCreator& c, const CreatorChoices& ch) {
    CreatorFigure& f = c.Figure();
    const CreatorShapeVertices& s = c.ShapeVertices();
    if (s.bodyBuilt) UploadDynamicVertices(f.buffers[kBufferBody], s.body);
    if (c.PresetMode()) {
        // The preset's parts are not morphed: they follow the body's head bone by their offset.
        ScopedLock frame(GlobalFrameLock);
        for (int i = 0; i < f.attachedCount; ++i) SetModelInstanceRootOffsetZ(f.attached[i], c.HeadOffset().z);
        return;
    }
    if (!s.faceBuilt) return;
    UploadDynamicVertices(f.buffers[kBufferHead], s.head);
    const int style = ch.hairStyle >= 0 && ch.hairStyle < kCreatorHairStyles ? ch.hairStyle : 0;
    UploadDynamicVertices(f.buffers[kBufferHair0 + style], s.hair);
    UploadDynamicVertices(f.buffers[kBufferLeftEye], s.rigid[kRigidLeftEye]);
    UploadDynamicVertices(f.buffers[kBufferRightEye], s.rigid[kRigidRightEye]);
    UploadDynamicVertices(f.buffers[kBufferLowerTeeth], s.rigid[kRigidLowerTeeth]);
    UploadDynamicVertices(f.buffers[kBufferUpperTeeth], s.rigid[kRigidUpperTeeth]);
}

void SwapHairModel(CharacterCreator& c, const CreatorChoices& ch) {
    CreatorFigure& f = c.Figure();
    const int32_t from = f.hair[ch.previousHairStyle], to = f.hair[ch.hairStyle];
    ScopedLock frame(GlobalFrameLock);
    for (int i = 0; i < f.attachedCount; ++i)
        if (f.attached[i] == from) f.attached[i] = to;
    AttachParts(c);
    // The new hair model takes its own shaped vertices, not the last style's.
    c.RebuildShape(ch);
    UploadShape(c, ch);
}

void SetBodyTypeModel(CharacterCreator& c, const CreatorChoices& ch) {
    CreatorFigure& f = c.Figure();
    const int32_t type = ch.bodyType;
    NameLayer(c, 0, "TQ3_Hand_Diff");
    NameLayer(c, 1, "VQ3_Arm_Diff");
    if (type == 0 || type == 1) NameLayer(c, 5, CreatorLayerTextureName(5, type));
    NameLayer(c, 6, "TQ3_waistcoatfront_diff");
    NameLayer(c, 7, "TQ3_waistcoatback_diff");
    NameLayer(c, 8, "TQ3_trousers_diff");
    // The new model is built into the body instance itself: its handle, and with it every part's parent, stays.
    DestroyDynamicVertexBuffer(f.buffers[kBufferBody]);
    float at[3];
    c.GetPosition(at);
    // The new animation state's skeleton carries the template's face bones as the first one did.
    PrepareBodySkeleton();
    if (LoadBodyInto(c, type)) {
        ScopedLock frame(GlobalFrameLock);
        if (ModelInstanceRecord* r = WritableModelInstance(c.BodyInstance()))
            SetModelFlags(r, kModelFlagClone | kModelFlagFullSkinning);
        PlaceBody(c.BodyInstance(), at);
        f.buffers[kBufferBody] = CreateDynamicVertexBuffer(c.BodyInstance());
        AttachParts(c);
    }
    UnnameLayers(c, {0, 1, 5, 6, 7, 8});
    ScopedLock frame(GlobalFrameLock);
    ApplyEyeEnvironmentMap(f.rightEye, f.leftEye);
    MarkHairTexturedParts(f.head);
    if (type == 1) FillBase(c.Assets().morphs.bodyBase[1], c.BodyInstance());
    // The new state's skeleton is the file's: the figure's bones take their shape again.
    c.RebuildShape(ch);
}

void DeletePresetParts(CreatorFigure& f) {
    for (int32_t& h : f.preset)
        if (h > 0) {
            DeleteModelInstance(h);
            h = 0;
        }
}

void SetMorphHeadList(CreatorFigure& f, int32_t hairStyle) {
    f.attachedCount = 0;
    for (int32_t h : {f.leftEye, f.rightEye, f.head, f.hair[hairStyle], f.upperTeeth, f.lowerTeeth}) Append(f, h);
}

void LoadPresetParts(CharacterCreator& c, const CreatorChoices& ch) {
    CreatorFigure& f = c.Figure();
    const std::string name(ch.presetName, strnlen(ch.presetName, sizeof ch.presetName));
    const std::string hairName(ch.presetHair, strnlen(ch.presetHair, sizeof ch.presetHair));
    if (!IsSafeCreatorPresetName(name) || (!hairName.empty() && !IsSafeCreatorPresetName(hairName))) return;
    int32_t parts[kPresetPartCount] = {};
    bool all = true;
    for (int i = 0; i < 6; ++i) {
        parts[i] = LoadCreatorModel(("charcreate\\presetheads\\" + name + kPresetSuffix[i]).c_str(), c);
        all = all && parts[i] > 0;
    }
    if (!hairName.empty()) parts[kPresetHair] = LoadCreatorModel(("charcreate\\presetheads\\" + hairName).c_str(), c);
    ScopedLock frame(GlobalFrameLock);
    for (int32_t eye : {parts[kPresetLeftEye], parts[kPresetRightEye]}) {
        ModelInstanceRecord* r = WritableModelInstance(eye);
        if (r && r->modelParts && r->partCount >= 2)
            r->modelParts[1].textures[kPartTexDiffuse] = r->modelParts[0].textures[kPartTexDiffuse];
    }
    SetPartFlag(parts[kPresetHair], kPartFlagHair);
    DetachAllMergedChildren(c.BodyInstance());
    DeletePresetParts(f);
    if (!all) {
        // A preset missing a part is not shown; none of its parts stays, and no list may name the old ones.
        for (int32_t h : parts)
            if (h > 0) DeleteModelInstance(h);
        if (c.PresetMode()) {
            c.SetPresetMode(false);
            SetMorphHeadList(f, ch.hairStyle);
        }
        AttachParts(c);
        return;
    }
    std::memcpy(f.preset, parts, sizeof parts);
    f.attachedCount = 0;
    for (int i : {kPresetLeftEye, kPresetRightEye, kPresetLowerTeeth, kPresetUpperTeeth, kPresetTongue, kPresetHead,
                  kPresetHair})
        Append(f, f.preset[i]);
    c.SetPresetMode(true);
    AttachParts(c);
}

void FinishHeadSwitch(CharacterCreator& c, bool preset) {
    CreatorFigure& f = c.Figure();
    ScopedLock frame(GlobalFrameLock);
    AttachParts(c);
    UnnameLayers(c, {0, 1});
    if (preset) ApplyEyeEnvironmentMap(f.preset[kPresetRightEye], f.preset[kPresetLeftEye]);
    else ApplyEyeEnvironmentMap(f.rightEye, f.leftEye);
    MarkHairTexturedParts(f.head);
}

void UseMorphHead(CharacterCreator& c, const CreatorChoices& ch) {
    CreatorFigure& f = c.Figure();
    {
        ScopedLock frame(GlobalFrameLock);
        DetachAllMergedChildren(c.BodyInstance());
        DeletePresetParts(f);
        SetMorphHeadList(f, ch.hairStyle);
    }
    FinishHeadSwitch(c, false);
    UploadShape(c, ch);
}

}  // namespace

const char* CreatorLayerTextureName(int layer, int32_t bodyType) {
    switch (layer) {
    case 0: return "TQ3_Hand_Diff";
    case 1: return "VQ3_Arm_Diff";
    case 2: return "BASE_WHITE_HEAD";
    case 3: return "Eyes_Black";
    case 5: return bodyType == 1 ? "VQ3_Bluepolo_diff" : "TQ3_shirt_diff";
    case 6: return "TQ3_waistcoatfront_diff";
    case 7: return "TQ3_waistcoatback_diff";
    case 8: return "TQ3_trousers_diff";
    default: return nullptr;
    }
}

CreatorDynamicVertexBuffer CreateDynamicVertexBuffer(int32_t instance) {
    CreatorDynamicVertexBuffer b;
    ModelInstanceRecord* r = GetModelInstance(instance);
    if (!r || !r->vertexBuffer || r->stride < 12) return b;
    b.instance = instance;
    b.vertexCount = r->vertexCount;
    b.stride = r->stride;
    return b;
}

bool UploadDynamicVertices(CreatorDynamicVertexBuffer& b, const CreatorVertices& v) {
    if (b.instance <= 0 || v.empty() || int32_t(v.size()) != b.vertexCount) return false;
    ScopedLock frame(GlobalFrameLock);
    ModelInstanceRecord* r = GetModelInstance(b.instance);
    // The instance may have been rebuilt since: only a buffer of the same layout takes the vertices.
    if (!r || !r->vertexBuffer || r->vertexCount != b.vertexCount || r->stride != b.stride ||
        r->vertexBuffer->GetLength() < uint64_t(b.vertexCount) * b.stride)
        return false;
    void* data = nullptr;
    if (r->vertexBuffer->Lock(&data, 0) != kGfxOk || !data) return false;
    uint8_t* p = static_cast<uint8_t*>(data);
    for (size_t i = 0; i < v.size(); ++i) std::memcpy(p + i * b.stride, v[i].position, 12);
    r->vertexBuffer->Unlock();
    ++r->changeStamp;
    return true;
}

void DestroyDynamicVertexBuffer(CreatorDynamicVertexBuffer& b) { b = CreatorDynamicVertexBuffer{}; }

CreatorVertices ReadModelInstanceVertices(int32_t instance) {
    const int32_t n = GetModelInstanceVertexCount(instance);
    if (n <= 0) return {};
    std::vector<FullVertex> full(static_cast<size_t>(n));
    if (!GetModelInstanceVertices(instance, full.data())) return {};
    CreatorVertices out(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        CreatorWorkVertex& w = out[size_t(i)];
        std::memset(&w, 0, sizeof w);
        std::memcpy(w.position, full[size_t(i)].position, 12);
        std::memcpy(w.rest, full[size_t(i)].normal, 12);
        std::memcpy(w.rest + 3, full[size_t(i)].uv0, 8);
    }
    return out;
}

bool RunCreatorAssembly(CharacterCreator& c, int32_t code, const CreatorChoices& ch) {
    switch (code) {
    case kCreatorBuildBaseCharacter: BuildBaseCharacter(c, ch); return true;
    case kCreatorRebuildShape: UploadShape(c, ch); return true;
    case kCreatorSwapHairModel: SwapHairModel(c, ch); return true;
    case kCreatorSetBodyType: SetBodyTypeModel(c, ch); return true;
    case kCreatorUseMorphHead: UseMorphHead(c, ch); return true;
    case kCreatorLoadPresetHead:
        FinishHeadSwitch(c, c.PresetMode());
        UploadShape(c, ch);
        return true;
    case kCreatorComposeWaistcoatBack: {
        ScopedLock frame(GlobalFrameLock);
        if (GetModelInstancePartCount(c.BodyInstance()) >= 8) {
            float rgba[4];
            CreatorWaistcoatBackColour(ch.waistcoatBackVariant, rgba);
            SetPartColour(c.BodyInstance(), 7, false, rgba);
        }
        return true;
    }
    default: return false;
    }
}

void InstallCreatorAssembly() {
    CreatorCommandTable t;
    t.run = RunCreatorAssembly;
    t.loadPresetParts = LoadPresetParts;
    CharacterCreator::SetCommandTable(t);
}

void ShowCreatorFigure(CharacterCreator& c, bool shown) {
    ScopedLock frame(GlobalFrameLock);
    CreatorFigure& f = c.Figure();
    f.shown = shown;
    if (!GetModelInstance(c.BodyInstance())) return;
    SetModelInstanceHidden(c.BodyInstance(), shown ? 0 : 1);
    for (int i = 0; i < f.attachedCount; ++i) SetModelInstanceHidden(f.attached[i], shown ? 0 : 1);
}

void DestroyCreatorFigure(CharacterCreator& c) {
    ScopedLock frame(GlobalFrameLock);
    CreatorFigure& f = c.Figure();
    if (GetModelInstance(c.BodyInstance())) DetachAllMergedChildren(c.BodyInstance());
    ForEachPart(f, [](int32_t h) {
        if (h > 0 && GetModelInstance(h)) DeleteModelInstance(h);
    });
    if (GetModelInstance(c.BodyInstance())) DeleteModelInstance(c.BodyInstance());
    f = CreatorFigure{};
}
