#include "frontend/hudmap/hud_map_display.h"

#include <cmath>
#include <vector>

#include "app/engine_frame.h"
#include "models/drawing/model_shading.h"
#include "models/drawing/model_submission.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "platform/gfx/gfx_types.h"
#include "render/batch/batch_lists.h"
#include "render/batch/scene_submission.h"
#include "render/batch/transform_state.h"
#include "render/device_user.h"
#include "render/light_set.h"
#include "render/lighting/deferred_renderer.h"
#include "render/lighting/omni_lights.h"
#include "render/view.h"
#include "render/render_target.h"
#include "render/shader/screen_quads.h"
#include "render/texture_object.h"

namespace {

struct Display {
    KLTextureObject texture;
    KLRenderTarget target;
    int32_t width = 0, height = 0;
    int32_t begun = 0;
    // The marker models' renderer and its output.
    KLDeferredRenderer* renderer = nullptr;
    KLTextureObject markers;
    int32_t markerWidth = 0, markerHeight = 0, markersDrawn = 0, markerImages = 0;
    int32_t lightSlot = -1;
    Vec3 eye{}, right{}, up{}, forward{};
    float tanHalf = 0.41421357f, aspect = 4.0f / 3.0f;
};

Display& D() {
    static Display d;
    return d;
}

// A record of the light set that is switched off, searched from the top down (record 0 is never taken); the slot
// found last time while it is still off.
LightRecord* FreeLight(Display& d) {
    if (d.lightSlot >= 1 && (g_LightSet.records[d.lightSlot].flags & kLightFlagOff)) return &g_LightSet.records[d.lightSlot];
    d.lightSlot = -1;
    for (int32_t i = kLightSetRecords - 1; i >= 1; --i)
        if (g_LightSet.records[i].flags & kLightFlagOff) {
            d.lightSlot = i;
            return &g_LightSet.records[i];
        }
    return nullptr;
}

constexpr float kNear = 1.0f, kFar = 1.0e6f;
// The map's background (0.234, 0.39, 0.396).
constexpr float kClear[4] = {0.234f, 0.39f, 0.396f, 1.0f};

}  // namespace

void SetMiniMapDisplayView(const Vec3& eye, const Vec3& target, const Vec3& up, float aspect) {
    Display& d = D();
    d.eye = eye;
    d.forward = Vec3Normalise(Vec3Sub(target, eye));
    d.right = Vec3Normalise(Vec3Cross(d.forward, up));
    d.up = Vec3Cross(d.right, d.forward);
    d.aspect = aspect > 0.0f ? aspect : 4.0f / 3.0f;
}

float MiniMapPointDepth(const Vec3& p) {
    const Display& d = D();
    const float z = Vec3Dot(Vec3Sub(p, d.eye), d.forward);
    if (!(z > kNear)) return 0.0f;
    return std::min(kFar / (kFar - kNear) * (1.0f - kNear / z), 1.0f);
}

bool ProjectMiniMapPoint(const Vec3& p, float& x, float& y) {
    const Display& d = D();
    const Vec3 v = Vec3Sub(p, d.eye);
    const float z = Vec3Dot(v, d.forward);
    if (!(z > kNear)) return false;
    x = 320.0f + 320.0f * Vec3Dot(v, d.right) / (z * d.tanHalf * d.aspect);
    y = 240.0f - 240.0f * Vec3Dot(v, d.up) / (z * d.tanHalf);
    return std::isfinite(x) && std::isfinite(y);
}

int BeginMiniMapDisplay(int32_t width, int32_t height) {
    Display& d = D();
    if (!MainDevice.device || width <= 0 || height <= 0) return 0;
    // Without a free light record to light its markers the map draws nothing this frame.
    if (!FreeLight(d)) return 0;
    if (!d.texture.GetTexture() || d.width != width || d.height != height) {
        KLTextureDescription desc;
        SetTextureDescription(&desc, kTexSourceParameters, width, height, int32_t(kGfxFmtA8R8G8B8), 1, 0);
        d.texture = KLTextureObject(desc);
        if (!d.texture.GetTexture()) return 0;
        d.width = width, d.height = height;
        d.target.SetColourTexture(0, &d.texture, 0);
        // The geometry is depth tested (its back-facing walls drawn first, moved back by the depth bias).
        d.target.UseOwnDepthSurface(kGfxFmtD24S8);
    }
    KLClearRecord clear;
    clear.flags = kClearColour | kClearDepth;
    clear.depth = 1.0f;
    for (int i = 0; i < 4; ++i) clear.colour[i] = kClear[i];
    if (d.target.Begin(clear) != kGfxOk) {
        d.target.End(0);
        return 0;
    }
    d.begun = 1;
    return 1;
}

void EndMiniMapDisplay() {
    Display& d = D();
    if (!d.begun) return;
    d.begun = 0;
    d.target.End(0);
}

void DrawMiniMapPrimitives(int32_t type, int32_t count, const MiniMapVertex* v, float depthBias) {
    if (!D().begun || !v || count <= 0) return;
    std::vector<ScreenTexturedVertex> tris;
    std::vector<float> depths;
    auto add = [&](const MiniMapVertex& a, float x, float y) {
        tris.push_back({x, y, a.colour, 0.0f, 0.0f});
        depths.push_back(MiniMapPointDepth(MakeVec3(a.x, a.y, a.z)));
    };
    auto project = [](const MiniMapVertex& a, float& x, float& y) { return ProjectMiniMapPoint(MakeVec3(a.x, a.y, a.z), x, y); };
    if (type == 5) {
        // The strip's triangles; the degenerate ones between quads are dropped.
        tris.reserve(size_t(count) * 3);
        for (int32_t i = 0; i < count; ++i) {
            const MiniMapVertex* t = v + i;
            float x[3], y[3];
            if (!project(t[0], x[0], y[0]) || !project(t[1], x[1], y[1]) || !project(t[2], x[2], y[2])) continue;
            const float area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
            if (area == 0.0f) continue;
            for (int k = 0; k < 3; ++k) add(t[k], x[k], y[k]);
        }
    } else if (type == 2) {
        // Lines as thin screen quads one unit wide.
        for (int32_t i = 0; i < count; ++i) {
            const MiniMapVertex &a = v[2 * i], &b = v[2 * i + 1];
            float ax, ay, bx, by;
            if (!project(a, ax, ay) || !project(b, bx, by)) continue;
            const float dx = bx - ax, dy = by - ay, len = std::sqrt(dx * dx + dy * dy);
            if (!(len > 0.0f)) continue;
            const float nx = -dy / len * 0.5f, ny = dx / len * 0.5f;
            add(a, ax + nx, ay + ny), add(a, ax - nx, ay - ny), add(b, bx + nx, by + ny);
            add(b, bx + nx, by + ny), add(a, ax - nx, ay - ny), add(b, bx - nx, by - ny);
        }
    }
    // The quads are depth tested; the lines are drawn over them.
    if (!tris.empty())
        DrawScreenTrianglesTextured(tris.data(), int32_t(tris.size()), -1, false, 0, type == 5 ? depths.data() : nullptr,
                                    type == 5 ? depthBias : 0.0f);
}

void DrawMiniMapBillboard(int32_t texture, float halfSize, uint32_t colour, float angle, const Vec3& position) {
    const Display& d = D();
    float x, y;
    if (!d.begun || !ProjectMiniMapPoint(position, x, y)) return;
    const float z = Vec3Dot(Vec3Sub(position, d.eye), d.forward);
    // Half size in screen units: 240 units span tan(half field of view) x depth upwards.
    const float h = halfSize * 240.0f / (z * d.tanHalf);
    const float a = angle * 0.017453292f, c = std::cos(a), s = std::sin(a);
    auto corner = [&](float ox, float oy, float u, float v) {
        return ScreenTexturedVertex{x + (c * ox - s * oy) * h, y + (s * ox + c * oy) * h, colour, u, v};
    };
    const ScreenTexturedVertex q[4] = {corner(-1, 1, 0, 1), corner(-1, -1, 0, 0), corner(1, 1, 1, 1), corner(1, -1, 1, 0)};
    const ScreenTexturedVertex tris[6] = {q[0], q[1], q[2], q[2], q[1], q[3]};
    DrawScreenTrianglesTextured(tris, 6, texture > 0 ? texture : -1, false, 0);
}

void PlaceMiniMapMarker(uint32_t model, const Vec3& at, float yaw, float scale) {
    const ModelInstanceHandle h = ModelInstanceHandle(model);
    SetModelInstancePivot(h, Vec4{0, 0, 0, 0});
    SetModelInstancePosition(h, Vec4{at.x, at.y, at.z, 1.0f});
    SetModelInstancePivotPosition(h, Vec4{at.x, at.y, at.z, 1.0f});
    SetModelInstanceRotationDegrees(h, MakeVec3(0.0f, 0.0f, yaw));
    SetModelInstanceScale(h, scale, scale, scale);
    SetModelInstanceShadowExcluded(h, 1);
}

namespace {

// The map's pass takes only lights of this view mask, and of the table alone (not the active-light slots).
constexpr uint32_t kMapLightMask = 8;

bool MarkerTargets(Display& d, int32_t width, int32_t height) {
    if (d.renderer && d.markers.GetTexture() && d.markerWidth == width && d.markerHeight == height) return true;
    if (!d.renderer) d.renderer = new KLDeferredRenderer;
    d.renderer->ReleaseTargets();
    KLTextureDescription desc;
    SetTextureDescription(&desc, kTexSourceParameters, width, height, int32_t(kGfxFmtA8R8G8B8), 1, 0);
    d.markers = KLTextureObject(desc);
    d.markerWidth = d.markerHeight = 0;
    if (!d.markers.GetTexture()) return false;
    d.renderer->CreateTargets(
        KLDeferredViewDesc(kDeferredViewNoExtras | kDeferredViewNoObjects, width, height, 4, nullptr));
    if (!d.renderer->DepthTexture().GetTexture() || !d.renderer->ColourTexture(0).GetTexture()) {
        d.renderer->ReleaseTargets();
        return false;
    }
    d.renderer->SetOutputTexture(d.markers, nullptr);
    d.markerWidth = width, d.markerHeight = height;
    return true;
}

}  // namespace

int RenderMiniMapMarkerModels(uint32_t ring, uint32_t arrow, float zoom, int32_t width, int32_t height) {
    Display& d = D();
    d.markersDrawn = 0;
    if ((!ring && !arrow) || !MainDevice.device || width <= 0 || height <= 0 || !MarkerTargets(d, width, height)) return 0;
    LightRecord* light = FreeLight(d);
    if (!light) return 0;
    const LightRecord borrowed = *light;
    // One white omni light at the eye, reaching the zoom's distance.
    light->Enable(1);
    light->SetKind(kLightOmni, kMapLightMask);
    const Vec4 eye = {d.eye.x, d.eye.y, d.eye.z, 1.0f};
    light->SetPlacement(eye, Vec4{1, 1, 1, 1}, Vec4{1, 1, 1, 1}, Vec4{0, 0, 1, 0}, zoom * 2.5f, zoom * 10.0f);
    light->flags |= kLightFlagSpecular;
    light->viewMask = kMapLightMask;
    const uint32_t passMask = LightPassMask, sources = LightListSources;
    LightPassMask = kMapLightMask;
    LightListSources = 2;

    // The map camera: 45 degrees, a far plane of 1000000.
    const KLViewState saved = CurrentView;
    BuildPerspectiveMatrix(CurrentView.projection, 0.7853982f, float(width) / float(height), saved.nearDistance,
                           1000000.0f);
    SetViewCamera(d.eye, Vec3Add(d.eye, d.forward), d.up);
    KLDeferredRenderer& r = *d.renderer;
    r.BeginGBuffer(RenderClearParams{3, {0, 0, 0, 0}, 1.0f, 0});
    const int32_t gbuffer = ModelShading.deferredGBuffer;
    ModelShading.deferredGBuffer = 1;
    BeginSceneSubmission();
    ++ModelViewFrame;
    RegisterModelShading();
    int32_t submitted = 0;
    for (uint32_t m : {ring, arrow}) {
        if (!m) continue;
        SetModelInstanceHidden(ModelInstanceHandle(m), 0);
        submitted += SubmitModelInstance(ModelInstanceHandle(m)) ? 1 : 0;
    }
    BuildBatchListsFromSubmittedModels();
    if (GetBatchList(kBatchListOpaque).count) RenderOpaqueBatches();
    if (GetBatchList(kBatchListAlpha).count) RenderAlphaDeferredBatches();
    if (GetBatchList(kBatchListAdditive).count) RenderAdditiveDeferredBatches();
    EmptyBatchLists();
    SetDefaultRenderStates();
    ModelShading.deferredGBuffer = gbuffer;
    // Hidden again: the world's views do not draw them.
    for (uint32_t m : {ring, arrow})
        if (m) SetModelInstanceHidden(ModelInstanceHandle(m), 1);
    r.EndGBuffer();
    r.BeginLighting(1.0f);
    r.EndLighting();

    CurrentView = saved;
    SetViewMatrix(saved.view);
    CurrentView.projection = saved.projection;
    LightPassMask = passMask;
    LightListSources = sources;
    // The record goes back as it was, switched off again with a new stamp.
    *light = borrowed;
    light->Enable(0);
    d.markersDrawn = submitted > 0;
    d.markerImages += d.markersDrawn;
    return d.markersDrawn;
}

void DrawMiniMapMarkerImage() {
    Display& d = D();
    if (!d.begun || !d.markersDrawn || !d.markers.GetTexture()) return;
    const ScreenTexturedVertex q[6] = {{0, 0, 0xFFFFFFFFu, 0, 0},     {640, 0, 0xFFFFFFFFu, 1, 0},
                                       {0, 480, 0xFFFFFFFFu, 0, 1},   {0, 480, 0xFFFFFFFFu, 0, 1},
                                       {640, 0, 0xFFFFFFFFu, 1, 0},   {640, 480, 0xFFFFFFFFu, 1, 1}};
    DrawScreenTrianglesTextured(q, 6, d.markers.GetTextureHandle(), false, 1);
}

int32_t MiniMapLightSlot() { return D().lightSlot; }

void ReleaseMiniMapLight() { D().lightSlot = -1; }

int32_t MiniMapMarkerImages() { return D().markerImages; }

KLTextureObject* MiniMapDisplayTexture() { return D().texture.GetTexture() ? &D().texture : nullptr; }

int32_t MiniMapDisplayTextureHandle() { return D().texture.GetTexture() ? D().texture.GetTextureHandle() : 0; }

void ReleaseMiniMapDisplay() {
    Display& d = D();
    if (d.renderer) d.renderer->ReleaseTargets();
    d.markers = KLTextureObject();
    d.markerWidth = d.markerHeight = d.markersDrawn = 0;
    d.lightSlot = -1;
    d.target.SetColourTexture(0, nullptr, 0);
    d.texture = KLTextureObject();
    d.width = d.height = 0;
    d.begun = 0;
}
