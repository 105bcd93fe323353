#include "render/lighting/game/game_pre_render.h"

#include <atomic>
#include <cmath>

#include "app/core/thread.h"
#include "app/core/timeline.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "models/instances/model_instance_table.h"
#include "render/lighting/game/game_hook_calls.h"
#include "render/lighting/light_editor.h"
#include "render/device_user.h"
#include "render/lighting/game/game_render_list.h"
#include "render/view.h"
#include "render/scene_targets.h"
#include "world/map.h"
#include "world/map_records.h"

ReflectionCandidateList g_ReflectionCandidates;
GamePreRenderServices g_GamePreRenderServices = {};
int32_t WetMapRequestFlag = 0;

namespace {

FrameTimeStamp g_ring[kFrameTimeRing] = {};
uint32_t g_ringNext = 0, g_ringMade = 0;
ZeptScreenRect g_zeptRect = {};

void Mark(const char* name) {
    if (ThreadTimeline::IsOn()) ThreadTimeline::Mark(ThreadTimeline::Main(), name);
}

void SceneSize(int32_t& width, int32_t& height) {
    width = int32_t(SceneTargetWidth());
    height = int32_t(SceneTargetHeight());
    if (width <= 0 || height <= 0) width = 640, height = 480;
}

// In editor mode (the editor host's QenSetEditorMode) the editor keeps the camera.
void ApplyMapCamera() {
    if (EditorModeSwitch) return;
    if (IsLightEditorOpen()) ApplyLightEditorView();
    else if (ZWMap* map = GetLiveMap()) map->ApplyCamera(map->m_defaultCameraId);
}

// The kind an area item's model is reflected with.
int32_t CandidateKind(uint32_t itemKind, int32_t handle, int32_t target) {
    switch (itemKind) {
    case 1: case 7: case 8: case 10: return 1;
    case 2: case 3: return 2;  // an edge's own model takes the attachments' kind
    case 4: case 5: return 3;
    case 6: return handle == target ? 2 : 0;
    default: return 0;
    }
}

void ReflectionStep(const QenGameView& view) {
    const GamePreRenderServices& s = g_GamePreRenderServices;
    Mark("PR:WRef");
    if (!AskHook(s.waterVisualsExist)) return;
    const int32_t target = s.waterPowerTargetModel ? s.waterPowerTargetModel() : 0;
    if (!BuildReflectionCandidates(view, target)) return;
    if (s.addCharacterCandidates) s.addCharacterCandidates(g_ReflectionCandidates);
    CallHook(s.publishReflectionCandidates, g_ReflectionCandidates.entries, g_ReflectionCandidates.count);
    // The reflection moves the camera: the view is put back after it.
    const Matrix4 view0 = CurrentView.view, inverse0 = CurrentView.inverseView;
    CallHook(s.renderWaterReflection);
    CurrentView.view = view0;
    CurrentView.inverseView = inverse0;
}

void WaterWindowQuad() {
    const KLViewState& v = CurrentView;
    const float t = std::tan(v.fieldOfView * 0.5f);
    const Matrix4& m = v.inverseView;
    const Vec3 side = MakeVec3(m.m[0][0] * t * v.aspect, m.m[0][1] * t * v.aspect, m.m[0][2] * t * v.aspect);
    const Vec3 up = MakeVec3(m.m[1][0] * t, m.m[1][1] * t, m.m[1][2] * t);
    const Vec3 at = MakeVec3(m.m[3][0], m.m[3][1], m.m[3][2]);
    const Vec3* r = v.corners;
    auto corner = [&](const Vec3& c, float u, float s) {
        return Vec4{at.x + c.x + u * up.x + s * side.x, at.y + c.y + u * up.y + s * side.y,
                    at.z + c.z + u * up.z + s * side.z, 0.0f};
    };
    const Vec4 corners[4] = {corner(r[0], -1, -1), corner(r[4], 1, -1), corner(r[7], 1, 1), corner(r[3], -1, 1)};
    Mark("PR:WWin");
    CallHook(g_GamePreRenderServices.setWaterWindowQuad, 1, corners);
    CallHook(g_GamePreRenderServices.expireWaterVolumes);
}

}  // namespace

void StampFrameTime(const char* name) {
    g_ring[g_ringNext] = {name, ReadPerformanceCounter()};
    g_ringNext = (g_ringNext + 1) % kFrameTimeRing;
    if (g_ringMade < uint32_t(kFrameTimeRing)) ++g_ringMade;
}

FrameTimeStamp GetFrameTimeStamp(int32_t back) {
    if (back < 0 || uint32_t(back) >= g_ringMade) return {nullptr, 0};
    return g_ring[(g_ringNext + kFrameTimeRing - 1 - uint32_t(back)) % kFrameTimeRing];
}

ZeptScreenRect GetZeptScreenRect() { return g_zeptRect; }

ZeptScreenRect ComputeZeptScreenRect(const Vec4 corners[2], const Matrix4& vp, int32_t width, int32_t height) {
    const ZeptScreenRect full = {0, 0, width, height};
    float x[2], y[2];
    for (int i = 0; i < 2; ++i) {
        const Vec4& p = corners[i];
        float out[4];
        for (int c = 0; c < 4; ++c) out[c] = p.x * vp.m[0][c] + p.y * vp.m[1][c] + p.z * vp.m[2][c] + vp.m[3][c];
        // A corner at or behind the camera has no place on the screen.
        if (!(out[3] > 1e-5f)) return full;
        x[i] = out[0] / out[3];
        y[i] = out[1] / out[3];
        if (!std::isfinite(x[i]) || !std::isfinite(y[i]) || std::fabs(x[i]) > 1e6f || std::fabs(y[i]) > 1e6f)
            return full;
    }
    const int32_t hw = width / 2, hh = height / 2;
    return {int32_t(float(hw) * x[0] + float(hw)), int32_t(float(hh) * y[1] + float(hh) + 2.0f),
            int32_t(float(hw) * x[1] + float(hw)), int32_t(float(hh) * y[0] + float(hh) - 2.0f)};
}

bool ReflectionStepRuns(int32_t state) {
    for (int32_t s : {2, 8, 17, 41, 51, 57, 58, 60})
        if (state == s) return true;
    return false;
}

bool AddReflectionCandidate(ReflectionCandidateList& list, int32_t handle, int32_t kind) {
    if (list.count >= kReflectionCandidates || handle == 0) return false;
    ModelInstanceRecord* r = ResolveModelInstance(ModelInstanceHandle(handle));
    if (!r || ModelRecordIndexOf(r) == 0 || (GetModelFlags(r) & (kModelFlagFree | kModelFlagHidden))) return false;
    list.entries[list.count++] = {handle, kind};
    return true;
}

bool BuildReflectionCandidates(const QenGameView& view, int32_t target) {
    if (view.regionCount <= 0) return false;
    ReflectionCandidateList& list = g_ReflectionCandidates;
    list.count = 0;
    ZWMap* map = GetLiveMap();
    if (!map) return true;
    for (int32_t i = 0; i < std::min(view.regionCount, kGameViewRegions); ++i) {
        int count = 0;
        const ZWRegionItem* items = map->GetAreaItems(view.regions[i], &count);
        for (int k = 0; items && k < count; ++k) {
            if (items[k].value <= 0) continue;
            const int32_t handle = items[k].value;
            AddReflectionCandidate(list, handle, CandidateKind(items[k].flags & 0xFu, handle, target));
        }
    }
    return true;
}

void GamePreRender(void*) {
    const GamePreRenderServices& s = g_GamePreRenderServices;
    const QenGameView& view = g_GameViews[0];
    Mark("PreRender");
    StampFrameTime("Pre Render");
    Mark("PR:Caustics");
    Mark("PR:WPart");
    if (AskHook(s.waterVisualsExist)) {
        CallHook(s.waitForWaterParticles);
        CallHook(s.preRenderWaterParticles);
    }
    Mark("PR:LightMaps");
    CallHook(s.renderItemPreview);
    ApplyMapCamera();
    Vec4 corners[2];
    int32_t width = 0, height = 0;
    SceneSize(width, height);
    g_zeptRect = {0, 0, width, height};
    if (s.zeptScreenCorners && s.zeptScreenCorners(corners)) {
        Matrix4 vp;
        Matrix4Multiply(vp, CurrentView.view, CurrentView.projection);
        g_zeptRect = ComputeZeptScreenRect(corners, vp, width, height);
    }
    WaterWindowQuad();
    Mark("PR:WPartlts");
    if (s.preRenderWaterParticulates) s.preRenderWaterParticulates(s.waterModeWord ? s.waterModeWord() : 0);
    if (ReflectionStepRuns(FrontEndState)) ReflectionStep(view);
    StampFrameTime("Rest of PreRender");
    Mark("PR:Ref");
    ApplyMapCamera();
    Mark("PR:Glass");
    CallHook(s.preRenderGlassOverlay);
    Mark("PR:WetMaps");
    Mark("PR:WBumpMap");
    if (WetMapRequestFlag) {
        CallHook(s.uploadWaterBumpMap);
        WetMapRequestFlag = 0;
    }
    Mark("PR:Views");
    CallHook(s.waitForUpdateTasks);
    Mark("PR:Zept");
    CallHook(s.createZeptResources);
    if (AskHook(s.zeptViewWanted)) CallHook(s.preRenderZeptView, view);
    Mark("PR:Signs");
    CallHook(s.preRenderSigns, view);
    Mark("PR:Flash");
    CallHook(s.preRenderFlashMovies);
    Mark("PR:MiniMap");
    CallHook(s.renderMiniMap);
    Mark("sleep");
    StampFrameTime("PreRender Finish");
}

void InstallGamePreRender() { RegisterGamePreRenderHook(GamePreRender, nullptr); }
