#include "frontend/zept/zept_effect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/core/console.h"
#include "app/engine_frame.h"
#include "frontend/flash/flash_movie.h"
#include "frontend/flash/flash_renderer.h"
#include "frontend/zept/zept_state.h"
#include "models/drawing/model_submission.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_material_tags.h"
#include "render/scene_targets.h"
#include "render/batch/batch_lists.h"
#include "render/batch/render_batch.h"
#include "render/batch/scene_submission.h"
#include "render/batch/transform_state.h"
#include "render/device_user.h"
#include "render/lighting/effects/mlaa.h"
#include "render/lighting/effects/screen_layers.h"
#include "render/lighting/game/game_render_list.h"
#include "render/render_state_cache.h"
#include "render/render_target.h"
#include "render/shader/constant_table.h"
#include "render/shader/screen_quads.h"
#include "render/shader/shader_builder.h"
#include "render/shader/shader_description.h"
#include "render/shader/shader_key.h"
#include "render/shader/vertex_format.h"
#include "render/texture_object.h"
#include "render/texture_table.h"
#include "render/view.h"
#include "world/map.h"
#include "world/map_records.h"

namespace {

constexpr uint32_t kAssetCamera = 0x8000u, kAssetTripmine = 0x20000u;
constexpr int32_t kSlotNormal = 8, kSlotPosition = 16, kSlotOutput = 19;

struct Ids {
    int32_t world = GetShaderConstantId("g_mW");
    int32_t wvp = GetShaderConstantId("g_wvp");
    int32_t time = GetShaderConstantId("g_fTime");
    int32_t camera = GetShaderConstantId("g_cameraPosition");
    int32_t diffuse = GetShaderConstantId("g_diffuseColour");
    int32_t texel = GetShaderConstantId("g_fFSTexelOffset");
    int32_t flash = GetShaderConstantId("g_objectFlashParams");
    int32_t sampler = GetShaderConstantId("s_diffuseMapSampler");
    int32_t ambient = GetShaderConstantId("g_ambientColour");
    int32_t samplers = KLShaderBuilder::GetDefineId("_NumDiffuseSamplers");
};
const Ids& I() {
    static const Ids ids;
    return ids;
}

// The effect's targets and the image shader.
struct Targets {
    KLTextureObject overlay, object, copy;
    KLRenderTarget overlayTarget, objectTarget;
    int32_t width = 0, height = 0;
    KLCompiledShader* imageShader = nullptr;
    KLCompiledShader* edgeShader = nullptr;
    int32_t imageMade = 0, edgeMade = 0;
    GfxVertexDeclaration* declaration = nullptr;
    uint64_t declarationDevice = 0;  // the serial of the device it was made on
};
Targets& T() {
    static Targets* t = new Targets;
    return *t;
}

FlashMovie& Movie() {
    static FlashMovie* movie = new FlashMovie;
    return *movie;
}

KLClearRecord Transparent() {
    KLClearRecord c;
    c.flags = kClearColour | kClearDepth;
    c.depth = 1.0f;
    return c;
}

Vec3 Eye() {
    const Matrix4& inv = CurrentView.inverseView;
    return MakeVec3(inv.m[3][0], inv.m[3][1], inv.m[3][2]);
}

float Seconds() { return float(RealTimeTicks.load()) * 0.01f; }

void Unpack(uint32_t argb, float out[4]) {
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

struct ImageVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(ImageVertex) == 24);

bool BeginZeptImagePass(int32_t mode, float fade) {
    Targets& t = T();
    GfxDevice* device = MainDevice.device;
    if (!device) return false;
    if (!t.imageMade) {
        t.imageMade = 1;
        const int32_t f = KLShaderBuilder::LoadFragment("zept_image.frg");
        if (f > 0) {
            ShaderKey key;
            key.AddFeature(uint32_t(f));
            t.imageShader = KLShaderBuilder::FindOrCreateShader(key);
        }
    }
    if (!t.imageShader) return false;
    if (t.declarationDevice != device->Serial()) {
        t.declaration = nullptr;
        t.declarationDevice = device->Serial();
        const GfxVertexElement elements[] = {{0, 0, kGfxDeclFloat3, kGfxDeclMethodDefault, kGfxUsagePosition, 0},
                                             {0, 12, kGfxDeclColor, kGfxDeclMethodDefault, kGfxUsageColor, 0},
                                             {0, 16, kGfxDeclFloat2, kGfxDeclMethodDefault, kGfxUsageTexCoord, 0},
                                             kGfxDeclEnd};
        device->CreateVertexDeclaration(elements, &t.declaration);
    }
    KLShaderBuilder::BindShader(device, t.imageShader);
    if (t.declaration) SetVertexDeclarationCached(t.declaration);
    Matrix4 vp, tr, identity;
    Matrix4Multiply(vp, CurrentView.view, CurrentView.projection);
    Matrix4Transpose(vp, tr);
    t.imageShader->vertexConstants.SetMatrix(I().wvp, &tr.m[0][0]);
    Matrix4Identity(identity);
    t.imageShader->vertexConstants.SetMatrix(I().world, &identity.m[0][0]);
    float time[12];
    ZeptImagePassTime(mode, Seconds(), fade, time);
    for (int r = 0; r < 3; ++r) t.imageShader->pixelConstants.SetFloat(I().time, r, time + 4 * r);
    const Vec3 eye = Eye();
    const float camera[4] = {eye.x, eye.y, eye.z, 1.0f};
    t.imageShader->pixelConstants.SetFloat(I().camera, 0, camera);
    ZeptStatePair states[16];
    const int32_t n = ZeptImagePassStates(mode, states, 16);
    for (int32_t i = 0; i < n; ++i) SetRenderStateCached(states[i].state, states[i].value);
    return true;
}

void EndZeptImagePass() {
    SetRenderStateCached(kGfxRsColorWriteEnable, 15);
    SetRenderStateCached(kGfxRsColorWriteEnable3, 15);
    SetRenderStateCached(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
    SetRenderStateCached(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
    SetRenderStateCached(kGfxRsZWriteEnable, 1);
    SetRenderStateCached(kGfxRsCullMode, kGfxCullCCW);
    SetCurrentStream0Buffer(nullptr);
}

void DrawZeptQuad(int32_t mode, uint32_t colour, const ImageVertex v[6], float fade) {
    if (!BeginZeptImagePass(mode, fade)) return;
    float c[4];
    Unpack(colour, c);
    T().imageShader->pixelConstants.SetFloat(I().diffuse, 0, c);
    MainDevice.device->DrawPrimitiveUP(kGfxPtTriangleList, 2, v, sizeof(ImageVertex));
    EndZeptImagePass();
}

// A quad between p1 and p2, its sides width/2 either way across the beam as the camera sees it.
void DrawZeptBeam(uint32_t colour, float width, int32_t mode, float fade, const Vec3& p1, const Vec3& p2) {
    const Vec3 along = Vec3Sub(p2, p1);
    const Vec3 toEye = Vec3Sub(Eye(), p1);
    Vec3 side = Vec3Cross(along, toEye);
    const float l = Vec3Length(side);
    if (!(l > 1e-6f)) return;
    side = Vec3Scale(side, width * 0.5f / l);
    const Vec3 a = Vec3Sub(p1, side), b = Vec3Add(p1, side), c = Vec3Sub(p2, side), d = Vec3Add(p2, side);
    auto v = [&](const Vec3& p, float u, float w) { return ImageVertex{p.x, p.y, p.z, colour, u, w}; };
    const ImageVertex q[6] = {v(a, 0, 0), v(b, 1, 0), v(c, 0, 1), v(c, 0, 1), v(b, 1, 0), v(d, 1, 1)};
    DrawZeptQuad(mode, colour, q, fade);
}

int32_t ContentAt(ZWMap& map, int32_t index, ZeptLayerContent& out) {
    const ZWContent* c = index >= 0 && index < map.GetContentCount() ? map.GetContent(index) : nullptr;
    if (!c) return 0;
    out = {};
    const ZWAsset* a = c->assetRef < 0 ? nullptr : map.GetAssetOfKind(5, c->assetRef);
    out.model = int32_t(c->modelInstance);
    out.assetFlags = a ? a->flags : 0;
    out.disabled = (c->flags & 0x1u) != 0;
    out.deviceLevel = int32_t(int8_t((c->attributes >> 19) & 0xFFu));
    out.position = MakeVec3(c->position.x, c->position.y, c->position.z);
    const Vec3 x = Vec3Normalise(MakeVec3(c->orientationA.x, c->orientationA.y, c->orientationA.z));
    const Vec3 y = Vec3Normalise(MakeVec3(c->orientationB.x, c->orientationB.y, c->orientationB.z));
    out.axis[0] = x, out.axis[1] = y, out.axis[2] = Vec3Cross(x, y);
    out.halfSize = a ? MakeVec3(a->size[0] * 0.5f, a->size[1] * 0.5f, a->size[2] * 0.5f) : MakeVec3(10, 10, 10);
    out.tripmineRange = 200.0f;
    out.beamCount = 1;
    return 1;
}

// A tripmine's range, beam count and beam lengths from their owners; null lengths: 500 each.
const float* TripmineValues(int32_t index, ZeptLayerContent& c, float lengths[6]) {
    if (!g_ZeptTripmineValues) return nullptr;
    const int got = g_ZeptTripmineValues(index, c.tripmineRange, c.beamCount, lengths);
    return (got & 2) ? lengths : nullptr;
}

// The content items of the view's regions (at most 32), each once.
template <class F>
void ForViewContent(ZWMap& map, F f) {
    // The main view's region list (the regions its camera sees), at most 32.
    const QenGameView& view = g_GameViews[0];
    const int32_t n = std::min<int32_t>(view.regionCount, kZeptViewRegions);
    for (int32_t r = 0; r < n; ++r) {
        int count = 0;
        const ZWRegionItem* items = map.GetAreaItems(view.regions[r], &count);
        for (int k = 0; items && k < count; ++k)
            if (items[k].value > 0 && (items[k].flags & 0xFu) == 6) f(int32_t(items[k].user));
    }
}

int32_t PlayerDeviceLevel() {
    return g_ZeptServices.playerDeviceLevel ? g_ZeptServices.playerDeviceLevel() : 0;
}

bool Ability(bool bio) { return ZeptAbility(bio ? "BIO Scan" : "SITE Scan") != 0; }

}  // namespace

int (*g_ZeptEffectBoneMatrix)(int32_t model, int32_t bone, Matrix4& out) = nullptr;
int32_t (*g_ZeptScanCharacters)(ZeptScanCharacter* out, int32_t max) = nullptr;
int (*g_ZeptTripmineValues)(int32_t content, float& range, int32_t& beamCount, float lengths[6]) = nullptr;

ZeptHighlightColour ZeptHighlightFor(int32_t use, float tripmineFade) {
    switch (use) {
    case kZeptHighlightHostile: return {{1, 0, 0, 1}, 5000.0f};
    case kZeptHighlightFriendly: return {{0, 1, 1, 1}, 5000.0f};
    case kZeptHighlightCamera: return {{0.5f, 0.5f, 0, 1}, 5000.0f};
    case kZeptHighlightArmedMine: return {{0.7f, 0, 0, 1}, tripmineFade};
    case kZeptHighlightDisarmedMine: return {{0, 0.7f, 0, 1}, tripmineFade};
    default: return {{0, 0, 0, 0}, 0.0f};
    }
}

void DriftZeptEdgeColour(float current[3], const float target[3]) {
    for (int i = 0; i < 3; ++i) current[i] += (target[i] - current[i]) * 0.1f;
}

int32_t ZeptImagePassStates(int32_t mode, ZeptStatePair* out, int32_t max) {
    ZeptStatePair list[12];
    int32_t n = 0;
    list[n++] = {kGfxRsZWriteEnable, 0};
    list[n++] = {kGfxRsCullMode, kGfxCullNone};
    if (mode == 2) {
        list[n++] = {kGfxRsAlphaTestEnable, 0};
        list[n++] = {kGfxRsColorWriteEnable, 0};
        list[n++] = {kGfxRsColorWriteEnable1, 0};
        list[n++] = {kGfxRsColorWriteEnable2, 0};
        list[n++] = {kGfxRsColorWriteEnable3, 8};
        list[n++] = {kGfxRsAlphaBlendEnable, 0};
        list[n++] = {kGfxRsSrcBlend, kGfxBlendOne};
        list[n++] = {kGfxRsDestBlend, kGfxBlendZero};
    } else {
        list[n++] = {kGfxRsColorWriteEnable, 15};
        list[n++] = {kGfxRsAlphaBlendEnable, 1};
        list[n++] = {kGfxRsSrcBlend, kGfxBlendSrcAlpha};
        list[n++] = {kGfxRsDestBlend, kGfxBlendInvSrcAlpha};
    }
    const int32_t written = std::min(n, std::max(max, 0));
    if (out) std::copy(list, list + written, out);
    return written;
}

void ZeptImagePassTime(int32_t mode, float seconds, float fade, float out[12]) {
    const float first[4] = {seconds, -0.01f, 5.0f, fade};
    const float tint0[4] = {1, 1, 0.7f, 1}, tint[4] = {0, 0.2f, 0.7f, 1};
    std::copy(first, first + 4, out);
    std::copy(mode == 0 ? tint0 : tint, (mode == 0 ? tint0 : tint) + 4, out + 4);
    std::fill(out + 8, out + 12, 0.0f);
}

bool ZeptBioView() {
    const ZeptState& z = g_ZeptState;
    return !z.viewingCamera && !z.hackRunning && z.scanMode == kZeptBioScan;
}

// --- The highlight compiler ---

QenZeptRenderCompiler::QenZeptRenderCompiler(const float c[4], float f) : fade(f) { std::copy(c, c + 4, colour); }

void QenZeptRenderCompiler::SetBlendStates(KLRenderCompileContext& context) {
    KLModelRenderCompiler::SetBlendStates(context);
    if (!context.batch) return;
    context.batch->AddRenderState(kGfxRsAlphaTestEnable, 0);
    context.batch->SetBlend(0, 0x06250625u);
}

void QenZeptRenderCompiler::SetObjectConstants(KLRenderCompileContext& context) {
    if (context.batch && context.transformState)
        context.batch->SetVertexMatrix(I().world, KLTransformState::GetTransposed(context.transformState->world));
    KLModelRenderCompiler::SetObjectConstants(context);
}

void QenZeptRenderCompiler::SetMaterialConstants(KLRenderCompileContext& context) {
    KLModelRenderCompiler::SetMaterialConstants(context);
    if (!context.batch) return;
    KLRenderBatch& b = *context.batch;
    // No render record of its own carries a highlight start: the colour is drawn whole.
    const float t[4] = {fade, 0, 0, 0};
    b.SetPixelConstants(I().time, 0, t, 1);
    const Vec3 eye = Eye();
    const float camera[4] = {eye.x, eye.y, eye.z, 1.0f};
    b.SetPixelConstants(I().camera, 0, camera, 1);
    b.SetPixelConstants(I().diffuse, 0, colour, 1);
}

void QenZeptRenderCompiler::SelectPartFragments(KLRenderCompileContext&, KLShaderDescription& d) {
    QenZeptEffect& e = GameZeptEffect();
    // The scan fragment sets the colour in the normal stage; write_colour stays the one writer of the target.
    SetDescriptionFragment(d, kSlotNormal, useObjectFragment ? e.GetObjectRenderFragment() : e.GetBioScanFragment());
}

// --- The effect ---

QenZeptEffect& GameZeptEffect() {
    static QenZeptEffect* e = new QenZeptEffect;
    return *e;
}

FlashMovie& QenZeptEffect::OverlayMovie() { return Movie(); }

void QenZeptEffect::CreateResources() {
    if (m_resourceState != 0 || !MainDevice.device) return;
    Targets& t = T();
    t.width = int32_t(SceneTargetWidth());
    t.height = int32_t(SceneTargetHeight());
    if (t.width <= 0 || t.height <= 0) t.width = 640, t.height = 480;
    KLTextureDescription d;
    SetTextureDescription(&d, kTexSourceParameters, t.width, t.height, int32_t(kGfxFmtA8R8G8B8), 1, 0);
    t.overlay = KLTextureObject(d);
    t.object = KLTextureObject(d);
    t.copy = KLTextureObject(d);
    t.overlayTarget.SetColourTexture(0, &t.overlay, 0);
    t.objectTarget.SetColourTexture(0, &t.object, 0);
    {
        FlashRendererLock lock;
        FlashMovie& movie = Movie();
        if (movie.CreateRenderer(true, t.width, t.height) && movie.LoadFile(kZept2DLayerMovie) && movie.HasRoot()) {
            movie.QueueRestart();
            movie.QueuePlay();
            movie.Update(1.0f);
        } else {
            ConsolePrint("ZEPT: no 2D-layer movie \"%s\"\n", kZept2DLayerMovie);
        }
    }
    const char* files[4] = {"zept_composite.frg", "zept_bioscan.frg", "zept_edge_detect.frg", "zept_objectrender.frg"};
    for (int i = 0; i < 4; ++i) m_fragments[i] = std::max(0, KLShaderBuilder::LoadFragment(files[i]));
    m_resourceState = 2;
    ringStart = -1.0f;
    forceLayers = 0;
    m_screenLines = KLTextureManager::LoadTexture("textures\\screenlines", nullptr, 0);
    if (t.overlay.GetTexture() && t.overlayTarget.Begin(Transparent()) == kGfxOk) t.overlayTarget.End(0);
}

int32_t QenZeptEffect::GetOverlayTexture() {
    CreateResources();
    return T().overlay.GetTexture() ? T().overlay.GetTextureHandle() : 0;
}
int32_t QenZeptEffect::GetObjectTexture() {
    CreateResources();
    return T().object.GetTexture() ? T().object.GetTextureHandle() : 0;
}
KLTextureObjectBase* QenZeptEffect::OverlayTextureObject() {
    CreateResources();
    return T().overlay.GetTexture() ? &T().overlay : nullptr;
}
int32_t QenZeptEffect::GetCompositeFragment() { return CreateResources(), m_fragments[0]; }
int32_t QenZeptEffect::GetBioScanFragment() { return CreateResources(), m_fragments[1]; }
int32_t QenZeptEffect::GetEdgeDetectFragment() { return CreateResources(), m_fragments[2]; }
int32_t QenZeptEffect::GetObjectRenderFragment() { return CreateResources(), m_fragments[3]; }

void QenZeptEffect::AddDoorHighlight(int32_t edge) {
    if (m_doorCount < kZeptMaxDoors) m_doors[m_doorCount++] = edge;
}

const float* QenZeptEffect::StepEdgeColour() {
    const ZeptConsoleValues v = GetZeptConsoleValues();
    const float* target = ZeptBioView() ? v.bioScan : v.siteScan;
    if (!m_edgeColourSet) {
        std::copy(target, target + 3, m_edgeColour);
        m_edgeColourSet = 1;
    } else {
        DriftZeptEdgeColour(m_edgeColour, target);
    }
    m_edgeColour[3] = 1.0f;
    return m_edgeColour;
}

void QenZeptEffect::UpdateOverlayMovie(float frames) {
    FlashMovie& movie = Movie();
    if (movie.HasRoot()) movie.Update(frames);
}

int ZeptViewWanted() {
    const ZeptState& z = g_ZeptState;
    return GameZeptEffect().forceLayers || z.deviceOpen || z.viewingCamera;
}

void QenZeptEffect::RenderLayers() {
    CreateResources();
    if (!forceLayers && !ZeptViewWanted()) return;
    ++layerFrames;
    RenderObjectLayer();
    RenderOverlayLayer();
}

void QenZeptEffect::RenderObjectLayer() {
    Targets& t = T();
    ClearDoors();
    const bool bio = ZeptBioView();
    if (!t.object.GetTexture() || t.objectTarget.Begin(Transparent()) != kGfxOk) return;
    const bool ability = Ability(bio);
    ZWMap* map = GetLiveMap();
    if (map && ability && !g_ZeptState.viewingCamera && !bio) {
        // Doors of the view's regions, then the tripmines' beams.
        const QenGameView& view = g_GameViews[0];
        const int32_t n = std::min<int32_t>(view.regionCount, kZeptViewRegions);
        for (int32_t r = 0; r < n; ++r) {
            int count = 0;
            const ZWRegionItem* items = map->GetAreaItems(view.regions[r], &count);
            for (int k = 0; items && k < count; ++k)
                if (items[k].value > 0 && (items[k].flags & 0xFu) == 3) {
                    bool seen = false;
                    for (int32_t d = 0; d < m_doorCount; ++d) seen |= m_doors[d] == int32_t(items[k].user);
                    if (!seen) AddDoorHighlight(int32_t(items[k].user));
                }
        }
        ForViewContent(*map, [&](int32_t index) {
            ZeptLayerContent c;
            float lengths[6];
            if (ContentAt(*map, index, c) && !c.disabled && (c.assetFlags & kAssetTripmine))
                DrawTripmineBeams(c, TripmineValues(index, c, lengths));
        });
    }
    if (!g_ZeptState.viewingCamera) {
        uint32_t flags = 0;
        if (bio) flags = ability ? 1u : 0u;
        else {
            flags = (ability ? 4u : 0u) | 8u;
            if (ability && ZeptAbility("CCTV via ZEPT")) flags |= 2u;
        }
        if (flags) RenderHighlights(flags);
    }
    t.objectTarget.End(0);
}

void QenZeptEffect::RenderHighlights(uint32_t flags) {
    ZWMap* map = GetLiveMap();
    if (!map) return;
    const float fade = GetZeptConsoleValues().tripmineFade;
    const ZeptHighlightColour cam = ZeptHighlightFor(kZeptHighlightCamera, fade);
    const ZeptHighlightColour armed = ZeptHighlightFor(kZeptHighlightArmedMine, fade);
    const ZeptHighlightColour disarmed = ZeptHighlightFor(kZeptHighlightDisarmedMine, fade);
    const ZeptHighlightColour hostile = ZeptHighlightFor(kZeptHighlightHostile, fade);
    const ZeptHighlightColour friendly = ZeptHighlightFor(kZeptHighlightFriendly, fade);
    QenZeptRenderCompiler cameraCompiler(cam.colour, cam.fade), armedCompiler(armed.colour, armed.fade),
        disarmedCompiler(disarmed.colour, disarmed.fade), hostileCompiler(hostile.colour, hostile.fade),
        friendlyCompiler(friendly.colour, friendly.fade);
    KLModelRenderCompiler* before = ModelDrawCompiler;
    BeginSceneSubmission();
    int32_t submitted = 0;
    if ((flags & 1u) && g_ZeptScanCharacters) {
        ZeptScanCharacter characters[64];
        const int32_t n = std::clamp<int32_t>(g_ZeptScanCharacters(characters, 64), 0, 64);
        for (int32_t i = 0; i < n; ++i) {
            if (characters[i].model <= 0) continue;
            ModelDrawCompiler = characters[i].friendly ? &friendlyCompiler : &hostileCompiler;
            submitted += SubmitModelInstance(characters[i].model) ? 1 : 0;
        }
    }
    characterHighlights += submitted;
    const int32_t level = PlayerDeviceLevel();
    ForViewContent(*map, [&](int32_t index) {
        ZeptLayerContent c;
        if (!ContentAt(*map, index, c) || c.model <= 0) return;
        if ((flags & 2u) && (c.assetFlags & kAssetCamera) && c.deviceLevel <= level) {
            ModelDrawCompiler = &cameraCompiler;
            submitted += SubmitModelInstance(c.model) ? 1 : 0;
        }
        if ((flags & 4u) && !c.disabled && (c.assetFlags & kAssetTripmine)) {
            ModelDrawCompiler = c.deviceLevel == kZeptDisarmedLevel ? &disarmedCompiler : &armedCompiler;
            submitted += SubmitModelInstance(c.model) ? 1 : 0;
        }
    });
    ModelDrawCompiler = before;
    if (!submitted) return;
    BuildBatchListsFromSubmittedModels();
    if (GetBatchList(kBatchListOpaque).count) RenderOpaqueBatches();
    if (GetBatchList(kBatchListAlpha).count) RenderAlphaDeferredBatches();
    if (GetBatchList(kBatchListAdditive).count) RenderAdditiveDeferredBatches();
    SetDefaultRenderStates();
}

void QenZeptEffect::DrawTripmineBeams(const ZeptLayerContent& mine, const float* faceLengths) {
    const uint32_t colour = mine.deviceLevel == kZeptDisarmedLevel ? kZeptBeamDisarmed : kZeptBeamArmed;
    const float fade = GetZeptConsoleValues().tripmineFade;
    const Vec3 hx = Vec3Scale(mine.axis[0], mine.halfSize.x), hy = Vec3Scale(mine.axis[1], mine.halfSize.y),
               hz = Vec3Scale(mine.axis[2], mine.halfSize.z);
    // Up is the model's y row; the box top is half its height up from the centre.
    const Vec3 top = Vec3Add(mine.position, hy), base = Vec3Sub(mine.position, hy);
    const float now = Seconds();
    if (ringStart < 0.0f || now - ringStart >= 2.0f) ringStart = now;
    const float radius = (now - ringStart) * mine.tripmineRange * 0.5f;
    if (radius > 0.0f) {
        const Vec3 ax = mine.axis[0], az = mine.axis[2];
        for (int s = 0; s < 36; ++s) {
            const float a0 = float(s) * 0.17453293f, a1 = float(s + 1) * 0.17453293f;
            const Vec3 p0 = Vec3Add(top, Vec3Add(Vec3Scale(ax, std::cos(a0) * radius), Vec3Scale(az, std::sin(a0) * radius)));
            const Vec3 p1 = Vec3Add(top, Vec3Add(Vec3Scale(ax, std::cos(a1) * radius), Vec3Scale(az, std::sin(a1) * radius)));
            DrawZeptBeam(colour, 4.0f, 1, fade, p0, p1);
        }
    }
    // Faces in the order +x, -x, +z, -z, +y, -y, each with beams out along its normal.
    const Vec3 normals[6] = {mine.axis[0], Vec3Scale(mine.axis[0], -1), mine.axis[2], Vec3Scale(mine.axis[2], -1),
                             mine.axis[1], Vec3Scale(mine.axis[1], -1)};
    const Vec3 offsets[6] = {hx, Vec3Scale(hx, -1), hz, Vec3Scale(hz, -1), hy, Vec3Scale(hy, -1)};
    const int32_t n = std::clamp(mine.beamCount, 1, 6);
    const float height = 2.0f * mine.halfSize.y;
    for (int32_t f = 0; f < n; ++f) {
        const float length = faceLengths ? faceLengths[f] : 500.0f;
        const Vec3 at = Vec3Add(base, offsets[f]);
        const Vec3 out = Vec3Scale(normals[f], length);
        for (float h = 0.0f; h <= height; h += 25.0f) {
            const Vec3 p = Vec3Add(at, Vec3Scale(mine.axis[1], h));
            DrawZeptBeam(colour, 2.0f, 1, fade, p, Vec3Add(p, out));
        }
        for (float d = 0.0f; d <= length; d += 25.0f) {
            const Vec3 p = Vec3Add(at, Vec3Scale(normals[f], d));
            DrawZeptBeam(colour, 2.0f, 1, fade, p, Vec3Add(p, Vec3Scale(mine.axis[1], height)));
        }
    }
}

int ZeptDoorQuad(const Vec3 c[4], const Vec3& eye, Vec3 out[6]) {
    Vec3 normal = Vec3Cross(Vec3Sub(c[1], c[0]), Vec3Sub(c[2], c[0]));
    if (!(Vec3Length(normal) > 1e-6f)) return 0;
    normal = Vec3Normalise(normal);
    const Vec3 centre = Vec3Scale(Vec3Add(Vec3Add(c[0], c[1]), Vec3Add(c[2], c[3])), 0.25f);
    const Vec3 toBox = Vec3Normalise(Vec3Sub(centre, eye));
    const Vec3 shift = Vec3Scale(normal, Vec3Dot(toBox, normal) > 0.0f ? -10.0f : 10.0f);
    // The corners run across the top, then across the bottom: the diagonal from end top to start bottom splits
    // the door into its two triangles.
    const int order[6] = {0, 1, 2, 1, 3, 2};
    for (int k = 0; k < 6; ++k) out[k] = Vec3Add(c[order[k]], shift);
    return 1;
}

void QenZeptEffect::DrawDoorHighlights() {
    ZWMap* map = GetLiveMap();
    if (!map || !m_doorCount) return;
    const uint32_t colour = ZeptBioView() ? kZeptDoorColourBio : kZeptDoorColour;
    const Vec3 eye = Eye();
    for (int32_t i = 0; i < m_doorCount; ++i) {
        Vec3 c[4], q[6];
        map->GetEdgeAssetPlacement(m_doors[i], c);
        if (!ZeptDoorQuad(c, eye, q)) continue;
        const float uv[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
        ImageVertex quad[6];
        for (int k = 0; k < 6; ++k) quad[k] = ImageVertex{q[k].x, q[k].y, q[k].z, colour, uv[k][0], uv[k][1]};
        DrawZeptQuad(2, colour, quad, 5000.0f);
    }
}

void QenZeptEffect::RenderOverlayLayer() {
    Targets& t = T();
    if (!t.overlay.GetTexture()) return;
    FlashMovie& movie = Movie();
    auto* renderer = dynamic_cast<QenFlashRenderer*>(movie.GetRenderer());
    if (movie.HasRoot() && renderer && renderer->RendersToTarget()) {
        // The movie's own target draws into the layer (cleared to transparent by its stage).
        ScopedLock lock(FlashLock());
        renderer->RetargetColour(&t.overlay);
        movie.Display();
        renderer->RetargetColour(nullptr);
        return;
    }
    if (t.overlayTarget.Begin(Transparent()) == kGfxOk) t.overlayTarget.End(0);
}

int QenZeptEffect::DrawIntoOverlay(int32_t texture) {
    Targets& t = T();
    if (texture <= 0 || !t.overlay.GetTexture()) return 0;
    KLClearRecord keep;
    keep.flags = 0;
    if (t.overlayTarget.Begin(keep) != kGfxOk) {
        t.overlayTarget.End(0);
        return 0;
    }
    DrawScreenQuad(0, 0, 640, 480, 0, texture, 0xFFFFFFFFu, 0, 0, 1, 1, kQuadOpaque | kQuadNoAlphaTest | kQuadNoDepthWrite);
    t.overlayTarget.End(0);
    return 1;
}

int QenZeptEffect::GetScreenCorners(Vec4 out[4]) {
    if (!deviceModel) return 0;
    ModelInstanceRecord* r = GetModelInstance(ModelInstanceHandle(deviceModel));
    if (!r || !g_ZeptEffectBoneMatrix) return 0;
    Matrix4 bones[2];
    if (!g_ZeptEffectBoneMatrix(deviceModel, 2, bones[0]) || !g_ZeptEffectBoneMatrix(deviceModel, 3, bones[1])) return 0;
    const Vec3 a = MakeVec3(19.392f, 7.856f, -1.03f), b = MakeVec3(2.026f, 7.637f, -2.478f);
    const Vec3 points[4] = {a, a, b, b};
    for (int i = 0; i < 4; ++i) {
        const Vec3 p = Vec3TransformPoint(Vec3TransformPoint(points[i], bones[i & 1]), r->world);
        out[i] = Vec4{p.x, p.y, p.z, 1.0f};
    }
    return 1;
}

void QenZeptEffect::RenderScreenPass(KLTextureObjectBase* const* gbuffer, KLRenderTargetBase* sceneTarget, int32_t mode) {
    const ZeptState& z = g_ZeptState;
    if (z.hackRunning || !Ability(ZeptBioView())) return;
    SetRenderStateCached(kGfxRsStencilEnable, 0);
    CreateResources();
    m_gbuffer = gbuffer;
    m_sceneTarget = sceneTarget;
    if (deviceModel) {
        KLModelRenderCompiler* before = ModelDrawCompiler;
        ModelDrawCompiler = this;
        BeginSceneSubmission();
        SubmitModelInstance(deviceModel);
        ModelDrawCompiler = before;
        (void)mode;
        RenderDeferredBatchLists();
    } else if (z.deviceOpen && !z.viewingCamera) {
        // No held device: the view fills the screen.
        DrawFullScreenView(gbuffer, sceneTarget);
    }
    m_gbuffer = nullptr;
    m_sceneTarget = nullptr;
    ++screenPasses;
}

void QenZeptEffect::RenderIntoView(KLTextureObjectBase* const* gbuffer, KLRenderTargetBase* target, int32_t pass) {
    if (!deviceModel || !target || !g_ZeptState.deviceOpen) return;
    RenderScreenPass(gbuffer, target, pass);
}

void QenZeptEffect::DrawFullScreenView(KLTextureObjectBase* const* gbuffer, KLRenderTargetBase* sceneTarget) {
    Targets& t = T();
    KLTextureObjectBase* scene = sceneTarget ? sceneTarget->GetColourTexture(0) : nullptr;
    if (!scene || !MainDevice.device) return;
    if (!t.edgeMade) {
        t.edgeMade = 1;
        // The quad's clip-space corners are the position stage; the edge fragment reads what that stage wrote.
        const int32_t place = KLShaderBuilder::LoadFragment("screen_position.frg"), f = GetEdgeDetectFragment();
        if (f > 0 && place > 0) {
            ShaderKey key;
            key.AddFeature(uint32_t(place));
            key.AddFeature(uint32_t(f));
            t.edgeShader = KLShaderBuilder::FindOrCreateShader(key);
        }
    }
    const float* edge = StepEdgeColour();
    if (t.edgeShader) {
        // The edges come from a copy of the lit scene, drawn back over it.
        KLTextureObject& copy = t.copy;
        KLRenderTarget copyTarget;
        copyTarget.SetColourTexture(0, &copy, 0);
        sceneTarget->End(0);
        if (copyTarget.Begin(Transparent()) == kGfxOk) {
            DepthRestorePass(kRestoreColour, scene, nullptr, 0);
            copyTarget.End(0);
        }
        KLClearRecord keep;
        keep.flags = 0;
        sceneTarget->Begin(keep);
        KLShaderBuilder::BindShader(MainDevice.device, t.edgeShader);
        const KLShaderConstantTable& p = t.edgeShader->pixelConstants;
        const KLTextureDescription& d = scene->GetDescription();
        const float w = float(d.width ? d.width : 1), h = float(d.height ? d.height : 1);
        const float texel[4] = {0.5f / w, 0.5f / h, 1.0f / w, 1.0f / h};
        p.SetFloat(I().texel, 0, texel);
        const ZeptConsoleValues v = GetZeptConsoleValues();
        const float params[8] = {edge[0], edge[1], edge[2], 1.0f, v.edgeFactor, v.edgeStep, 0.0f, 0.0f};
        p.SetFloat(I().flash, 0, params);
        p.SetFloat(I().flash, 1, params + 4);
        const SamplerStatePair states[4] = {{kGfxSampAddressU, kGfxAddressClamp}, {kGfxSampAddressV, kGfxAddressClamp},
                                            {kGfxSampMagFilter, kGfxTexfPoint}, {kGfxSampMinFilter, kGfxTexfPoint}};
        p.SetTexture(copy.GetTextureHandle(), I().sampler, 0);
        p.SetSamplerStates(I().sampler, states, 4, 0);
        // The depth of the g-buffer (entry 4): this renderer's entries 5 and 3 hold neither depth nor normals.
        KLTextureObjectBase* depth = gbuffer ? gbuffer[4] : nullptr;
        p.SetTexture(depth ? depth->GetTextureHandle() : copy.GetTextureHandle(), I().sampler, 1);
        p.SetSamplerStates(I().sampler, states, 4, 1);
        SetRenderStateCached(kGfxRsZEnable, 0);
        SetRenderStateCached(kGfxRsZWriteEnable, 0);
        SetRenderStateCached(kGfxRsAlphaBlendEnable, 0);
        SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
        SetRenderStateCached(kGfxRsColorWriteEnable, 15);
        DrawQuadAtDepth(0.0f);
        SetRenderStateCached(kGfxRsZEnable, 1);
        SetRenderStateCached(kGfxRsZWriteEnable, 1);
    }
    DrawLayersOverScreen();
}

void QenZeptEffect::DrawLayersOverScreen() {
    Targets& t = T();
    if (t.object.GetTexture())
        DrawScreenQuad(0, 0, 640, 480, 0, t.object.GetTextureHandle(), 0xFFFFFFFFu, 0, 0, 1, 1, kQuadNoAlphaTest | kQuadNoDepthWrite);
    if (t.overlay.GetTexture())
        DrawScreenQuad(0, 0, 640, 480, 0, t.overlay.GetTextureHandle(), 0xFFFFFFFFu, 0, 0, 1, 1, kQuadNoAlphaTest | kQuadNoDepthWrite);
    ++overlayDraws;
}

void QenZeptEffect::DrawViewOverlay() {
    const ZeptConsoleValues v = GetZeptConsoleValues();
    if (!g_ZeptState.viewingCamera && v.securityTint[3] == 0.0f) return;
    CreateResources();
    // The screen lines: 120 lines down the screen, scrolling with the time ticks, added in the console's tint.
    if (m_screenLines > 0) {
        const float scroll = float(RealTimeTicks.load()) * v.screenLineScroll;
        auto byte = [](float f) { return uint32_t(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f); };
        const uint32_t tint = 0xFF000000u | (byte(v.securityTint[0]) << 16) | (byte(v.securityTint[1]) << 8) |
                              byte(v.securityTint[2]);
        DrawScreenQuad(0, 0, 640, 480, 0, m_screenLines, tint, 0, scroll, 1, scroll + 120.0f / 64.0f,
                       kQuadAdditive | kQuadWrap | kQuadNoAlphaTest | kQuadNoDepthWrite);
    }
    DrawLayersOverScreen();
}

// --- Compiler slots for the held device model's screen ---

void QenZeptEffect::Compile(KLRenderCompileContext& context) {
    if (!m_sceneTarget) return;
    const QenMaterialExtension* e = context.material ? dynamic_cast<const QenMaterialExtension*>(
                                                           context.material->GetExtension(kExtensionSlotGame))
                                                     : nullptr;
    if (e && (e->flags & kQenExtDeviceMarked)) {
        KLModelRenderCompiler::Compile(context);
        return;
    }
    if (context.batch) context.batch->SetListFlags(kListSkip, kListSkip);
}

void QenZeptEffect::SelectPartFragments(KLRenderCompileContext&, KLShaderDescription& d) {
    SetDescriptionFragment(d, kSlotOutput, GetEdgeDetectFragment());
    SetDescriptionFragment(d, kSlotPosition, 0);
    AddDescriptionDefine(d, I().samplers, 4);
}

void QenZeptEffect::AdjustPartKey(KLRenderCompileContext&, ShaderKey& key) { DropColourWriters(key, 0); }

void QenZeptEffect::SetBlendStates(KLRenderCompileContext& context) {
    KLModelRenderCompiler::SetBlendStates(context);
    if (context.cached || !context.batch) return;
    context.batch->AddRenderState(kGfxRsAlphaTestEnable, 0);
    context.batch->AddRenderState(kGfxRsZWriteEnable, 0);
    context.batch->SetBlend(0, 0x02220222u);
}

void QenZeptEffect::SetSamplerStates(KLRenderCompileContext& context) {
    KLModelRenderCompiler::SetSamplerStates(context);
    if (context.cached || !context.batch) return;
    KLRenderBatch& b = *context.batch;
    const int32_t s = I().sampler;
    b.AddSamplerState(s, kGfxSampMinFilter, kGfxTexfPoint);
    b.AddSamplerState(s, kGfxSampMagFilter, kGfxTexfPoint);
    b.AddSamplerState(s, kGfxSampMipFilter, kGfxTexfNone);
    b.AddSamplerState(s, kGfxSampAddressU, kGfxAddressClamp);
    b.AddSamplerState(s, kGfxSampAddressV, kGfxAddressClamp);
    b.AddSamplerState(s, kGfxSampMagFilter, kGfxTexfPoint, 3);
    b.AddSamplerState(s, kGfxSampAddressU, kGfxAddressClamp, 3);
    b.AddSamplerState(s, kGfxSampAddressV, kGfxAddressClamp, 3);
}

void QenZeptEffect::SetTextures(KLRenderCompileContext& context) {
    KLModelRenderCompiler::SetTextures(context);
    if (!context.batch || !m_sceneTarget) return;
    KLRenderBatch& b = *context.batch;
    const int32_t s = I().sampler;
    KLTextureObjectBase* scene = m_sceneTarget->GetColourTexture(0);
    if (scene) b.SetTexture(s, 0, scene->GetTextureHandle());
    if (m_gbuffer && m_gbuffer[5]) b.SetTexture(s, 1, m_gbuffer[5]->GetTextureHandle());
    if (m_gbuffer && m_gbuffer[3]) b.SetTexture(s, 2, m_gbuffer[3]->GetTextureHandle());
    if (!m_edgeStrip) m_edgeStrip = KLTextureManager::LoadTexture("textures\\edge_colourstrip", nullptr, 0);
    if (m_edgeStrip > 0) b.SetTexture(s, 3, m_edgeStrip);
}

void QenZeptEffect::SetMaterialConstants(KLRenderCompileContext& context) {
    KLModelRenderCompiler::SetMaterialConstants(context);
    if (!context.batch || !m_sceneTarget) return;
    KLRenderBatch& b = *context.batch;
    const float* edge = StepEdgeColour();
    KLTextureObjectBase* scene = m_sceneTarget->GetColourTexture(0);
    const KLTextureDescription* d = scene ? &scene->GetDescription() : nullptr;
    const float w = float(d && d->width ? d->width : 1), h = float(d && d->height ? d->height : 1);
    const float texel[4] = {0.5f / w, 0.5f / h, 1.0f / w, 1.0f / h};
    b.SetPixelConstants(I().texel, 0, texel, 1);
    const ZeptConsoleValues v = GetZeptConsoleValues();
    const float params[8] = {edge[0], edge[1], edge[2], 1.0f, v.edgeFactor, v.edgeStep, 0.0f, 0.0f};
    b.SetPixelConstants(I().flash, 0, params, 2);
}

void QenZeptEffect::ForgetResources() {
    m_resourceState = 0;
    m_screenLines = m_edgeStrip = 0;
    for (int32_t& f : m_fragments) f = 0;
}

void ReleaseZeptEffect() {
    GameZeptEffect().ForgetResources();
    Movie().Unload();
    Targets& t = T();
    // The targets' surfaces are the ending device's: a later game's first begin would release them on its own.
    t.overlayTarget.ReleaseDeviceObjects(0);
    t.objectTarget.ReleaseDeviceObjects(0);
    t.overlayTarget.SetColourTexture(0, nullptr, 0);
    t.objectTarget.SetColourTexture(0, nullptr, 0);
    t.overlay = KLTextureObject();
    t.object = KLTextureObject();
    t.copy = KLTextureObject();
    t.imageShader = t.edgeShader = nullptr;
    t.imageMade = t.edgeMade = 0;
}
