// "CameraObject", "FX" and "FlashMovieObject": the live cameras of the camera table, the screen
// effects and ship-wide effects, and the slots of the Flash movie table.
#include <cmath>
#include <cstdio>

#include "camera/camera_object.h"
#include "camera/chase_camera.h"
#include "camera/game_cameras.h"
#include "camera/map_cameras.h"
#include "game/editor_words.h"
#include "game/game_flow.h"
#include "game/screen_effect_values.h"
#include "physics/body_records.h"
#include "script/classes/binding_accessors.h"
#include "script/classes/camera_fx_objects.h"
#include "script/classes/placed_objects.h"
#include "script/classes/script_classes.h"
#include "script/script_services.h"
#include "world/map.h"


namespace {

constexpr int kShakeFragmentId = 4;
constexpr float kDegreesPerRadian = 57.29578f;
constexpr float kRadiansPerDegree = 0.017453292f;
float Clamp01(float f) { return f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f; }

ZWCameraObject* Camera(const ScriptValueBlock& a, int* slot = nullptr) {
    if (a.count < 1) return nullptr;
    ScriptObjectRef ref = a.GetObjectRef(0);
    if (ref.type != kScriptObjectCamera) return nullptr;
    int s = GetScriptCameraSlot(ScriptMap(), ref.handle);
    if (slot) *slot = s;
    return s > 0 ? static_cast<ZWCameraObject*>(ScriptMap()->GetCameraBySlot(s)) : nullptr;
}

void CameraGetAt(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWCameraObject* c = Camera(a)) r.AddVector(WorldToScript(Vec4FromVec3(c->GetPosition())));
}
void CameraSetAt(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWCameraObject* c = Camera(a);
    Vec4 v = a.GetVector(1);
    if (c && IsFiniteScriptVector(v)) c->SetPosition(Vec3FromVec4(ScriptToWorld(v)));
}
void CameraGetLook(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWCameraObject* c = Camera(a)) r.AddVector(WorldToScript(Vec4FromVec3(c->GetTarget())));
}
void CameraSetLook(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWCameraObject* c = Camera(a);
    Vec4 v = a.GetVector(1);
    if (c && IsFiniteScriptVector(v)) c->SetTarget(Vec3FromVec4(ScriptToWorld(v)));
}
void CameraGetDirection(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWCameraObject* c = Camera(a)) r.AddVector(ScriptCameraDirection(c->GetPosition(), c->GetTarget()));
}
void CameraGetFOV(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWCameraObject* c = Camera(a)) r.AddFloat(c->GetFov() * kDegreesPerRadian);
}
void CameraSetFOV(ScriptValueBlock& a, ScriptValueBlock&) {
    if (ZWCameraObject* c = Camera(a)) SetScriptCameraFov(c, a.GetFloat(1));
}
// First-person mode off: both its words cleared and the chase camera put behind its target.
void LeaveFirstPerson(ZWMap* map) {
    GameFlags.firstPersonMode = 0;
    GameFlags.firstPersonRequest = 0;
    auto* c = static_cast<ZWCameraObject*>(map->GetCameraBySlot(g_GameCameraSlots.thirdPerson));
    if (Qen3rdPersonChaseCamera* chase = c ? FindChaseCamera(c) : nullptr) chase->ResetBehindTarget(false);
}
// The first-person camera toggles first-person mode; any other camera leaves it. Then the current id is bound to
// the camera's slot.
void CameraSetCurrent(ScriptValueBlock& a, ScriptValueBlock&) {
    int slot = 0;
    ZWMap* map = ScriptMap();
    if (!Camera(a, &slot)) return;
    if (slot == g_GameCameraSlots.zept && !GameFlags.firstPersonMode) {
        GameFlags.firstPersonMode = 1;
        GameFlags.firstPersonRequest = 1;
    } else if (GameFlags.firstPersonMode) {
        LeaveFirstPerson(map);
    }
    map->AssignCameraId(slot, map->m_defaultCameraId);
}
void CameraIsCurrent(ScriptValueBlock& a, ScriptValueBlock& r) {
    int slot = 0;
    if (Camera(a, &slot)) r.AddInt(ScriptMap()->GetCameraSlot(ScriptMap()->m_defaultCameraId) == slot ? 1 : 0);
}
void CameraDoShake(ScriptValueBlock& a, ScriptValueBlock&) {
    float strength = a.GetFloat(1), duration = a.GetFloat(2);
    if (!Camera(a) || !(strength > 0.0f) || !IsFiniteScriptNumber(strength) || !IsFiniteScriptNumber(duration)) return;
    // The camera shown now shakes, whichever camera the handle names.
    ShakeCamera(*ScriptMap(), duration, strength);
}
void CameraIsShaking(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWCameraObject* c = Camera(a)) r.AddInt(c->FindFragment(kShakeFragmentId) ? 1 : 0);
}
void CameraGC(ScriptValueBlock& a, ScriptValueBlock&) {
    int slot = 0;
    ZWMap* map = ScriptMap();
    if (!Camera(a, &slot) || map->GetCameraSlot(map->m_defaultCameraId) != slot) return;
    // The free camera, while it is shown, takes the current id back.
    if (FreeCameraView) map->AssignCameraId(map->m_activeCameraSlot, map->m_defaultCameraId);
    else Use3rdPersonCam(*map, 0.1f);
}
void CameraToString(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (a.count < 1 || a.GetObjectRef(0).type != kScriptObjectCamera) return;
    ZWMap* map = ScriptMap();
    ScriptObjectRef ref = a.GetObjectRef(0);
    int area = map ? map->GetCurrentArea() : -1;
    if (area < 0 || area >= kZWMaxAreas || int32_t(ref.handle) < 0 || int32_t(ref.handle) >= map->m_cameras.count[area])
        return;
    char text[32];
    std::snprintf(text, sizeof text, "Camera_u%x", map->m_cameras.At(area, int(ref.handle))->uid);
    r.AddString(text);
}

void FxSetBlur(ScriptValueBlock& a, ScriptValueBlock&) {
    float v = a.GetFloat(0);
    if (IsFiniteScriptNumber(v)) g_ScreenEffectValues.blur = Clamp01(v);
}
void FxSetDrownBlend(ScriptValueBlock& a, ScriptValueBlock&) {
    float v = a.GetFloat(0);
    if (!IsFiniteScriptNumber(v)) return;
    for (float& c : g_ScreenEffectValues.drown) c = Clamp01(v);
}
void FxSetDrownBlendRGB(ScriptValueBlock& a, ScriptValueBlock&) {
    for (int k = 0; k < 3; ++k) {
        float v = a.GetFloat(k);
        if (IsFiniteScriptNumber(v)) g_ScreenEffectValues.drown[k] = Clamp01(v);
    }
}
void FxSetFOV(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWMap* map = ScriptMap();
    const int slot = g_GameCameraSlots.thirdPerson;
    auto* c = map && slot > 0 ? static_cast<ZWCameraObject*>(map->GetCameraBySlot(slot)) : nullptr;
    if (c) SetScriptCameraFov(c, a.GetFloat(0));
}
void FxShakeShip(ScriptValueBlock& a, ScriptValueBlock&) {
    Vec4 v = a.GetVector(0);
    if (IsFiniteScriptVector(v)) ShakeShipBodies(Vec3FromVec4(v));
}
// An explosion of kind 0 at the script point, its radius and force x 100, no source.
void FxExplosion(ScriptValueBlock& a, ScriptValueBlock&) {
    const Vec4 at = a.GetVector(0);
    const float radius = a.GetFloat(1) * 100.0f, force = a.GetFloat(2) * 100.0f;
    if (!g_ScriptGameServices.addExplosion || !IsFiniteScriptVector(at) || !IsFiniteScriptNumber(radius) ||
        !IsFiniteScriptNumber(force))
        return;
    g_ScriptGameServices.addExplosion(ScriptToWorld(at), radius, force);
}
void FxWaterJolt(ScriptValueBlock&, ScriptValueBlock&) {}

int MovieSlot(const ScriptValueBlock& a) {
    if (a.count < 1) return -1;
    ScriptObjectRef ref = a.GetObjectRef(0);
    if (ref.type != kScriptObjectFlashMovie || !g_ScriptGameServices.flashMovieState) return -1;
    return GetScriptObjectRecord(ScriptMap(), ref.handle, ref.type, ref.userValue) ? int(ref.handle) : -1;
}
int MovieState(int slot) { return slot >= 0 ? g_ScriptGameServices.flashMovieState(slot) : -1; }

void MoviePlay(ScriptValueBlock& a, ScriptValueBlock&) {
    int s = MovieSlot(a);
    if (s >= 0 && g_ScriptGameServices.showFlashMovie) g_ScriptGameServices.showFlashMovie(s);
}
void MovieStop(ScriptValueBlock& a, ScriptValueBlock&) {
    int s = MovieSlot(a);
    if (s >= 0 && g_ScriptGameServices.hideFlashMovie) g_ScriptGameServices.hideFlashMovie(s);
}
void MoviePause(ScriptValueBlock& a, ScriptValueBlock&) {
    int s = MovieSlot(a);
    if (s < 0 || !g_ScriptGameServices.setFlashMovieState) return;
    int state = MovieState(s);
    if (a.GetBool(1)) {
        if (state == 5) g_ScriptGameServices.setFlashMovieState(s, 6);
    } else if (state == 4 || state == 6 || state == 7) {
        g_ScriptGameServices.setFlashMovieState(s, 5);
    }
}
void MovieIsPlaying(ScriptValueBlock& a, ScriptValueBlock& r) {
    int s = MovieSlot(a);
    if (s >= 0) r.AddInt(MovieState(s) == 5 ? 1 : 0);
}
void MovieIsPaused(ScriptValueBlock& a, ScriptValueBlock& r) {
    int s = MovieSlot(a);
    if (s >= 0) r.AddInt(MovieState(s) == 6 ? 1 : 0);
}
void MovieIsPreloading(ScriptValueBlock& a, ScriptValueBlock& r) {
    int s = MovieSlot(a);
    int state = MovieState(s);
    if (s >= 0) r.AddInt(state >= 1 && state <= 3 ? 1 : 0);
}

}  // namespace

int GetScriptCameraSlot(ZWMap* map, uint32_t handle) {
    if (!map) return 0;
    // The main and first-person globals hold their slot; while the free camera is shown they act on it.
    if (handle > kCameraSlotHandleBase && handle <= kCameraSlotHandleBase + uint32_t(kZWCameraSlots)) {
        int slot = int(handle - kCameraSlotHandleBase);
        const bool firstPerson = slot == g_GameCameraSlots.zept;
        if (FreeCameraView && (firstPerson || slot == g_GameCameraSlots.thirdPerson))
            return map->GetActiveCamera() ? map->m_activeCameraSlot : 0;
        if (firstPerson) return GetFirstPersonCamera(map) ? slot : 0;
        return map->GetCameraBySlot(slot) ? slot : 0;
    }
    // A camera record of the current area: the live camera that shows it.
    const int area = map->GetCurrentArea();
    if (area < 0 || area >= kZWMaxAreas || handle >= uint32_t(map->m_cameras.count[area])) return 0;
    return GetLiveCameraSlot(*map, map->m_cameras.At(area, int(handle)));
}

Vec4 ScriptCameraDirection(const Vec3& position, const Vec3& target) {
    Vec3 d = Vec3Sub(target, position);
    float length = Vec3Length(d);
    // A view position on its target has no direction.
    if (!(length > 0.0f) || !std::isfinite(length)) return Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    return Vec4{d.x / length, d.y / length, -d.z / length, 0.0f};
}

bool SetScriptCameraFov(ZWCameraObject* camera, float degrees) {
    // 0 and 180 degrees and beyond make no projection.
    if (!camera || !(degrees > 0.0f && degrees < 180.0f)) return false;
    // Requested and current value; the active fragment hears of it (change kind 1).
    camera->SetFov(degrees * kRadiansPerDegree);
    return true;
}

void RegisterCameraClass(lua_State* L) {
    static const ScriptClassFunc funcs[] = {
        QEN_SCRIPT_FUNC("GetPosition", "Camera_GetAt", "p z", CameraGetAt),
        QEN_SCRIPT_FUNC("SetPosition", "Camera_SetAt", "pz v", CameraSetAt),
        QEN_SCRIPT_FUNC("GetLook", "Camera_GetLook", "p z", CameraGetLook),
        QEN_SCRIPT_FUNC("SetLook", "Camera_SetLook", "pz v", CameraSetLook),
        QEN_SCRIPT_FUNC("GetDirection", "Camera_GetDirection", "p z", CameraGetDirection),
        QEN_SCRIPT_FUNC("GetFOV", "Camera_GetFOV", "p f", CameraGetFOV),
        QEN_SCRIPT_FUNC("SetFOV", "Camera_SetFOV", "pf v", CameraSetFOV),
        QEN_SCRIPT_FUNC("SetCurrent", "Camera_SetCurrent", "p v", CameraSetCurrent),
        QEN_SCRIPT_FUNC("IsCurrent", "Camera_IsCurrent", "p b", CameraIsCurrent),
        QEN_SCRIPT_FUNC("DoShake", "Camera_DoShake", "pff v", CameraDoShake),
        QEN_SCRIPT_FUNC("IsShaking", "Camera_IsShaking", "p b", CameraIsShaking),
        QEN_SCRIPT_FUNC("GC", "Camera_GC", "p v", CameraGC),
        QEN_SCRIPT_FUNC("ToString", "Camera_ToString", "p s", CameraToString),
    };
    RegisterScriptClassFuncs(L, "CameraObject", funcs, int(sizeof funcs / sizeof funcs[0]), nullptr, 0);
}

void RegisterFxClass(lua_State* L) {
    static const ScriptClassFunc funcs[] = {
        QEN_SCRIPT_FUNC("SetBlur", "FX_SetBlur", "f v", FxSetBlur),
        QEN_SCRIPT_FUNC("SetDrownBlend", "FX_SetDrownBlend", "f v", FxSetDrownBlend),
        QEN_SCRIPT_FUNC("SetDrownBlendRGB", "FX_SetDrownBlendRGB", "fff v", FxSetDrownBlendRGB),
        QEN_SCRIPT_FUNC("SetFOV", "FX_SetFOV", "f v", FxSetFOV),
        QEN_SCRIPT_FUNC("ShakeShip", "FX_ShakeShip", "z v", FxShakeShip),
        QEN_SCRIPT_FUNC("DoExplosion", "FX_Explosion", "zff v", FxExplosion),
        QEN_SCRIPT_FUNC("WaterJolt", "FX_WaterJolt", "zf v", FxWaterJolt),
    };
    RegisterScriptClassFuncs(L, "FX", funcs, int(sizeof funcs / sizeof funcs[0]), nullptr, 0);
}

void RegisterFlashMovieClass(lua_State* L) {
    static const ScriptClassFunc funcs[] = {
        QEN_SCRIPT_FUNC("Play", "FlashMovie_Play", "p v", MoviePlay),
        QEN_SCRIPT_FUNC("Stop", "FlashMovie_Stop", "p v", MovieStop),
        QEN_SCRIPT_FUNC("Pause", "FlashMovie_Pause", "pb v", MoviePause),
        QEN_SCRIPT_FUNC("IsPlaying", "FlashMovie_IsPlaying", "p b", MovieIsPlaying),
        QEN_SCRIPT_FUNC("IsPaused", "FlashMovie_IsPaused", "p b", MovieIsPaused),
        QEN_SCRIPT_FUNC("IsPreloading", "FlashMovie_IsPreloading", "p b", MovieIsPreloading),
    };
    RegisterScriptClassFuncs(L, "FlashMovieObject", funcs, int(sizeof funcs / sizeof funcs[0]), nullptr, 0);
}
