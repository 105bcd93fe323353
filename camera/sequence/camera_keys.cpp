// The keys of Camera tracks: activation of authored placements, eye and target blends, splines and
// followed objects or characters, the field of view (with the dolly zoom), shake, first person, the
// depth of field and the environment probes' tint. A track whose camera entry names no live camera does nothing
// (the tint names a probe, not a camera).
#include <algorithm>
#include <cmath>

#include "app/core/console.h"
#include "camera/camera_object.h"
#include "camera/chase_camera.h"
#include "camera/game_cameras.h"
#include "camera/net_camera.h"
#include "camera/sequence/family_handlers.h"
#include "camera/sequence/key_payload.h"
#include "camera/sequence/sequence_game_services.h"
#include "camera/sequence/sequence_keys.h"
#include "ai/actors/actor_lists.h"
#include "ai/actors/actor_manager.h"
#include "game/game_flow.h"
#include "render/batch/batch_services.h"
#include "render/lighting/game/game_post_effects.h"
#include "world/map.h"
#include "world/regions/region_services.h"
#include "world/regions/region_view.h"
#include "world/uid_table.h"

using namespace keydata;

uint32_t g_SequenceCameraIds[kSequenceCameraEntries] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};

void SetUpSequenceCameraEntries(ZWMap& map) {
    for (int q = 0; q < kSequenceCameraEntries; ++q) {
        g_SequenceCameraIds[q] = map.m_defaultCameraId;
        map.m_services.cameraSlotRefs[q] = 0;
    }
    map.m_services.cameraSlotRefs[0] = g_GameCameraSlots.sequence1;
    map.m_services.cameraSlotRefs[1] = g_GameCameraSlots.sequence2;
}

namespace {

constexpr float kDegrees = 0.017453292f, kToDegrees = 57.295776f;
constexpr float kDeactivateBlend = 0.1f;

uint32_t Qualifier(const ZWSequenceTrack* t) { return t->qualifier; }
bool EntryOk(const ZWSequenceTrack* t) { return t->qualifier < uint32_t(kSequenceCameraEntries); }

// The track's camera: the one in the slot its entry's slot-reference word names.
ZWCameraObject* TrackCamera(ZWMap* map, const ZWSequenceTrack* t) {
    if (!map || !EntryOk(t)) return nullptr;
    return static_cast<ZWCameraObject*>(map->GetCameraBySlotRef(int(t->qualifier)));
}
// The camera bound to the entry's camera id.
ZWCameraObject* BoundCamera(ZWMap* map, const ZWSequenceTrack* t) {
    if (!map || !EntryOk(t)) return nullptr;
    const uint32_t id = g_SequenceCameraIds[t->qualifier];
    if (id == 0xFFFFFFFFu) return nullptr;
    return static_cast<ZWCameraObject*>(map->GetCamera(id));
}
// Free-camera mode: play placed by the start-up words stays in the free camera, as when an editor
// starts play.
bool FreeCameraMode() { return ZWHasStartupCamera() != 0; }
int GameCameraSlot() { return FreeCameraMode() ? g_GameCameraSlots.net : g_GameCameraSlots.thirdPerson; }
// The camera the Reset kinds and "Deactivate" return to.
ZWCameraObject* GameCamera(ZWMap* map) {
    return map ? static_cast<ZWCameraObject*>(map->GetCameraBySlot(GameCameraSlot())) : nullptr;
}
// The view the free camera showed when a sequence camera took its id, given back at "Deactivate".
struct HeldFreeView {
    bool held;
    ZWCameraView view;
} s_freeView = {};

void ReUp(ZWCameraObject* c) { c->SetUp(c->GetUp()); }
void Flag(ZWSequence* s, uint32_t bit) { s->state.stepCameraFlags |= bit; }

void Activate(uint32_t event, ZWMap* map, ZWSequence* s, ZWSequenceTrack* t, ZWSequenceKey*, float time) {
    if (keydata::Event(event) != kKeyStart || NoTime(time) || !map || !EntryOk(t)) return;
    ZWCameraObject* c = TrackCamera(map, t);
    if (!c) return;
    const ZWCameraRecord* r = t->target >= 0 ? map->m_cameras.At(map->GetCurrentArea(), t->target) : nullptr;
    if (r) {
        const ZWMapCameraFields f = ZWReadMapCameraFields(*r);
        const Vec3 p = MakeVec3(r->position.x, r->position.y, r->position.z);
        const Vec3 side = MakeVec3(r->vectors[0].x, r->vectors[0].y, r->vectors[0].z);
        const Vec3 up = MakeVec3(r->vectors[1].x, r->vectors[1].y, r->vectors[1].z);
        c->SetPosition(p);
        c->SetFov(f.fovDegrees * kDegrees);
        c->SetTarget(Vec3Add(p, Vec3Scale(Vec3Cross(side, up), f.distance)));
        c->SetUp(up);
    }
    const int slot = map->m_services.cameraSlotRefs[Qualifier(t)];
    const int before = map->GetCameraSlot(g_SequenceCameraIds[Qualifier(t)]);
    const bool shown = map->GetCameraSlot(map->m_defaultCameraId) == slot;
    if (before != slot && before == g_GameCameraSlots.net)
        if (const ZWCameraObject* free = static_cast<ZWCameraObject*>(map->GetCameraBySlot(before)))
            s_freeView = {true, free->current};
    map->AssignCameraId(slot, g_SequenceCameraIds[Qualifier(t)]);
    Flag(s, kStepCameraActivated);
    if (!shown && g_SequenceCameraIds[Qualifier(t)] == map->m_defaultCameraId)
        ConsolePrint("View: camera \"%.31s\" (sequence \"%.64s\")\n", c->GetName(), s->name);
}

// The entry's camera id goes back to the slot the game keeps for it (the chase camera, with a blend, for the
// default id; the free camera while it overrides) when it shows the track's camera.
void CameraKeyDeactivate(uint32_t event, ZWMap* map, ZWSequence* s, ZWSequenceTrack* t, ZWSequenceKey*, float time) {
    if (keydata::Event(event) != kKeyStart || NoTime(time) || !map || !EntryOk(t)) return;
    ZWCameraObject* c = TrackCamera(map, t);
    if (!c || BoundCamera(map, t) != c) return;
    Flag(s, kStepCameraDeactivated);
    const uint32_t id = g_SequenceCameraIds[Qualifier(t)];
    if (id != map->m_defaultCameraId || FreeCameraMode()) {
        // Another id, or the free camera: the id goes back to the game camera's slot at once, the free
        // camera to the view it had (it takes the view of the camera it follows on).
        if (GameCamera(map)) map->AssignCameraId(GameCameraSlot(), id);
        if (auto* free = dynamic_cast<QenNetCamera*>(GameCamera(map)); free && s_freeView.held) {
            const ZWCameraView& v = s_freeView.view;
            free->SetViewFrame(Vec3Scale(v.up, -1.0f), v.target, v.position, true);
            s_freeView.held = false;
        }
        return;
    }
    if (Use3rdPersonCam(*map, kDeactivateBlend)) {
        if (ZWCameraObject* chase = GameCamera(map))
            if (Qen3rdPersonChaseCamera* cc = FindChaseCamera(chase)) cc->ResetBehindTarget(true);
        ConsolePrint("View: camera \"3rdPersonCam\" follows actor %d (blend)\n", int(PlayerCameraTargetId()));
    }
}

void SetPositionOrFocus(uint32_t event, ZWMap* map, ZWSequence* s, ZWSequenceTrack* t, ZWSequenceKey* key, float time,
                        bool focus) {
    const uint32_t e = keydata::Event(event);
    if (e == kKeyStart) {
        if (ZWCameraObject* b = BoundCamera(map, t)) SetV(key, 16, focus ? b->GetTarget() : b->GetPosition());
        return;
    }
    if (e != kKeyUpdate || NoTime(time)) return;
    ZWCameraObject* c = TrackCamera(map, t);
    if (!c) return;
    const Vec3 to = Vec3Add(V(key, 0), Origin(s));
    Vec3 value = to;
    if (KeyLength(key) != 0.0f) {
        const float m = Eased(F(key, 12), ClampedT(key, time));
        value = Vec3Add(Vec3Scale(to, m), Vec3Scale(V(key, 16), 1.0f - m));
    }
    if (focus) c->SetTarget(value);
    else c->SetPosition(value);
    ReUp(c);
    Flag(s, focus ? kStepCameraTarget : kStepCameraPosition);
}
void SetPosition(uint32_t e, ZWMap* m, ZWSequence* s, ZWSequenceTrack* t, ZWSequenceKey* k, float time) {
    SetPositionOrFocus(e, m, s, t, k, time, false);
}
void SetFocus(uint32_t e, ZWMap* m, ZWSequence* s, ZWSequenceTrack* t, ZWSequenceKey* k, float time) {
    SetPositionOrFocus(e, m, s, t, k, time, true);
}
void ResetPositionOrFocus(uint32_t e, ZWMap* m, ZWSequence* s, ZWSequenceTrack* t, ZWSequenceKey* k, float time,
                          bool focus) {
    if (keydata::Event(e) == kKeyStart)
        if (ZWCameraObject* g = GameCamera(m)) SetV(k, 0, focus ? g->GetTarget() : g->GetPosition());
    SetPositionOrFocus(e, m, s, t, k, time, focus);
}
void ResetPosition(uint32_t e, ZWMap* m, ZWSequence* s, ZWSequenceTrack* t, ZWSequenceKey* k, float time) {
    ResetPositionOrFocus(e, m, s, t, k, time, false);
}
void ResetFocus(uint32_t e, ZWMap* m, ZWSequence* s, ZWSequenceTrack* t, ZWSequenceKey* k, float time) {
    ResetPositionOrFocus(e, m, s, t, k, time, true);
}

// The field of view blend of "Reset FOV" and "Set FOV" (same payload: target degrees at 0, the start in
// radians captured at 4), into the requested and current view; the active fragment hears of it.
void BlendFov(uint32_t event, ZWMap* map, ZWSequenceTrack* t, ZWSequenceKey* key, float time) {
    if (keydata::Event(event) != kKeyUpdate || NoTime(time)) return;
    ZWCameraObject* c = TrackCamera(map, t);
    if (!c) return;
    float fov = F(key, 0) * kDegrees;
    if (KeyLength(key) != 0.0f) {
        const float s = ClampedSmooth(key, time);
        fov = (1.0f - s) * F(key, 4) + s * fov;
    }
    c->SetFov(fov);
}
void ResetFov(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* key, float time) {
    if (keydata::Event(event) == kKeyStart) {
        if (ZWCameraObject* g = GameCamera(map)) SetF(key, 0, g->GetFov() * kToDegrees);
        if (ZWCameraObject* b = BoundCamera(map, t)) SetF(key, 4, b->GetFov());
    }
    BlendFov(event, map, t, key, time);
}
void CameraKeySetFov(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* key, float time) {
    if (keydata::Event(event) == kKeyStart)
        if (ZWCameraObject* c = TrackCamera(map, t)) SetF(key, 4, c->requested.fov);
    BlendFov(event, map, t, key, time);
}

void DollyZoom(uint32_t event, ZWMap* map, ZWSequence* s, ZWSequenceTrack* t, ZWSequenceKey* key, float time) {
    ZWCameraObject* c = TrackCamera(map, t);
    if (!c) return;
    const uint32_t e = keydata::Event(event);
    if (e == kKeyStart) {
        SetF(key, 4, c->GetFov());
        SetV(key, 16, c->GetPosition());
    }
    if (e != kKeyUpdate || NoTime(time)) return;
    float u = KeyLength(key) != 0.0f ? time / KeyLength(key) : 1.0f;
    if (u > 1.0f) return;
    if (u < 0.0f) u = 0.0f;
    const float sm = (3.0f - 2.0f * u) * u * u;
    const float start = F(key, 4);
    const float fov = (1.0f - sm) * start + sm * F(key, 0) * kDegrees;
    const Vec3 target = c->GetTarget();
    const Vec3 v = Vec3Sub(V(key, 16), target);
    const float d = Vec3Length(v);
    c->SetFov(fov);
    // An eye on its target has no distance to keep: the field of view changes alone.
    const float tanNow = std::tan(fov * 0.5f);
    if (!(d > 0.0f) || !(tanNow > 0.0f) || !std::isfinite(d)) return;
    const float m = std::tan(start * 0.5f) / tanNow;
    c->SetPosition(Vec3Add(target, Vec3Scale(v, m)));
    Flag(s, kStepCameraPosition);
}

void Spline(uint32_t event, ZWMap* map, ZWSequence* s, ZWSequenceTrack* t, ZWSequenceKey* key, float time, bool focus) {
    const uint32_t e = keydata::Event(event);
    if (e == kKeyPrepare) {
        const uint32_t spline = uint32_t(I(key, 0)), curve = uint32_t(I(key, 4));
        const bool hs = spline != 0 && spline != 0xFFFFFFFFu, hc = curve != 0 && curve != 0xFFFFFFFFu;
        SetI(key, 20, map && hs ? map->FindIndexByUid(kUidSpline, spline) : -1);
        SetI(key, 24, map && hc ? map->FindIndexByUid(kUidBezier, curve) : -1);
        return;
    }
    if (e != kKeyUpdate || NoTime(time) || !map) return;
    ZWCameraObject* c = TrackCamera(map, t);
    const ZWSpline* spline = I(key, 20) >= 0 ? map->m_splines.At(map->GetCurrentArea(), I(key, 20)) : nullptr;
    if (!c || !spline) return;
    const float period = F(key, 8);
    float d = period != 0.0f ? std::fmod(time / period, 1.0f) : 0.0f;
    if (!std::isfinite(d)) d = 0.0f;
    if (const ZWBezier* curve = I(key, 24) >= 0 ? map->m_beziers.At(map->GetCurrentArea(), I(key, 24)) : nullptr) {
        Vec3 p;
        if (ZWSpline::GetPointAtTime(*curve, d, p)) d = p.y;
    }
    Vec3 point;
    spline->GetPointAtFraction(F(key, 12) + (F(key, 16) - F(key, 12)) * d, point);
    point = Vec3Add(MakeVec3(point.x, point.y, point.z), Origin(s));
    if (focus) c->SetTarget(point);
    else c->SetPosition(point);
    ReUp(c);
    Flag(s, focus ? kStepCameraTarget : kStepCameraPosition);
}
void PosSpline(uint32_t e, ZWMap* m, ZWSequence* s, ZWSequenceTrack* t, ZWSequenceKey* k, float time) {
    Spline(e, m, s, t, k, time, false);
}
void FocusSpline(uint32_t e, ZWMap* m, ZWSequence* s, ZWSequenceTrack* t, ZWSequenceKey* k, float time) {
    Spline(e, m, s, t, k, time, true);
}

// The shared step of the two follow kinds: the target trails the point by the blend factor.
void Follow(ZWSequence* s, ZWCameraObject* c, const Vec3& point, float blend, bool moveEye, const Vec3& offset,
            bool flags) {
    const Vec3 target = Vec3Add(Vec3Scale(point, blend), Vec3Scale(c->GetTarget(), 1.0f - blend));
    c->SetTarget(target);
    if (moveEye) c->SetPosition(Vec3Add(target, offset));
    const Vec3 up = c->GetUp();
    c->SetUp(Vec3LengthSquared(up) > 1e-12f ? Vec3Normalise(up) : up);
    if (flags) Flag(s, kStepCameraTarget | (moveEye ? kStepCameraPosition : 0u));
}

void FollowObject(uint32_t event, ZWMap* map, ZWSequence* s, ZWSequenceTrack* t, ZWSequenceKey* key, float time) {
    const uint32_t e = keydata::Event(event);
    if (e == kKeyPrepare) {
        const uint32_t uid = uint32_t(I(key, 0));
        SetI(key, 36, map && uid != 0 && uid != 0xFFFFFFFFu ? map->FindIndexByUid(kUidContent, uid) : -1);
        return;
    }
    ZWCameraObject* c = TrackCamera(map, t);
    if (!c) return;
    if (e == kKeyStart) SetV(key, 20, Vec3Sub(c->GetPosition(), c->GetTarget()));
    if (e != kKeyUpdate || NoTime(time)) return;
    const ZWContent* content = I(key, 36) >= 0 ? map->GetContent(I(key, 36)) : nullptr;
    if (!content) return;
    const Vec3 point = Vec3Add(MakeVec3(content->position.x, content->position.y, content->position.z), V(key, 4));
    Follow(s, c, point, F(key, 16), I(key, 40) & 1, V(key, 20), true);
}

void FollowCharacter(uint32_t event, ZWMap* map, ZWSequence* s, ZWSequenceTrack* t, ZWSequenceKey* key, float time) {
    const uint32_t e = keydata::Event(event);
    if (e == kKeyPrepare) {
        const int slot = g_SequenceGameServices.findActorByUid ? g_SequenceGameServices.findActorByUid(uint32_t(I(key, 0))) : -1;
        SetI(key, 4, slot >= 0 ? slot + 1 : -1);
        return;
    }
    ZWCameraObject* c = TrackCamera(map, t);
    if (!c) return;
    if (e == kKeyStart) SetV(key, 36, Vec3Sub(c->GetPosition(), c->GetTarget()));
    if (e != kKeyUpdate || NoTime(time) || I(key, 4) <= 0 || !g_SequenceGameServices.characterBoneZero) return;
    Vec3 b;
    if (!g_SequenceGameServices.characterBoneZero(I(key, 4) - 1, b)) return;
    const Vec3 point = Vec3Add(V(key, 20), MakeVec3(100.0f * b.x, 100.0f * b.y, -100.0f * b.z));
    Follow(s, c, point, F(key, 32), I(key, 8) & 1, V(key, 36), false);
}

void Shake(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* key, float time) {
    if (keydata::Event(event) != kKeyStart || NoTime(time) || !BoundCamera(map, t)) return;
    const float remaining = KeyLength(key) - time;
    if (remaining > 0.0f) ShakeCamera(*map, remaining, F(key, 0));
}

void FirstPerson(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* key, float) {
    if (keydata::Event(event) != kKeyStart || !map) return;
    GameFlags.firstPersonRequest = 0;
    if (I(key, 0) != 0) {
        GameFlags.firstPersonMode = 1;
        map->AssignCameraId(g_GameCameraSlots.zept, t->qualifier);
        return;
    }
    GameFlags.firstPersonMode = 0;
    if (ZWCameraObject* g = GameCamera(map))
        if (Qen3rdPersonChaseCamera* cc = FindChaseCamera(g)) cc->ResetBehindTarget(false);
    map->AssignCameraId(g_GameCameraSlots.thirdPerson, t->qualifier);
}

// Payload: the target colour, then the start colour captured from the probe the track's target names. The
// colour moves linearly (at once for a zero-length key); a probe that is not there takes nothing.
void CameraKeyTintProbe(uint32_t event, ZWMap*, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* key, float time) {
    const uint32_t e = keydata::Event(event);
    if ((e != kKeyStart && e != kKeyUpdate) || NoTime(time)) return;
    float colour[4];
    if (e == kKeyStart) {
        if (!TintProbeGetColour(colour, t->targetUid)) return;
        for (int i = 0; i < 4; ++i) SetF(key, 16 + 4 * i, colour[i]);
    }
    const float u = ClampedT(key, time);
    for (int i = 0; i < 3; ++i) colour[i] = F(key, 16 + 4 * i) * (1.0f - u) + F(key, 4 * i) * u;
    colour[3] = 0.0f;
    // Map data: a colour that is no number leaves the probe as it was.
    if (std::isfinite(colour[0]) && std::isfinite(colour[1]) && std::isfinite(colour[2]))
        TintProbeSetColour(colour, t->targetUid);
}
// Payload: focus start, focus end, near blur start, near blur end, modulation (targets, metres), then
// the same five captured at the start. Each moves geometrically from start to target.
void CameraKeyDepthOfField(uint32_t event, ZWMap*, ZWSequence*, ZWSequenceTrack*, ZWSequenceKey* key, float time) {
    const uint32_t e = keydata::Event(event);
    if ((e != kKeyStart && e != kKeyUpdate) || NoTime(time)) return;
    DepthOfFieldState& d = DepthOfFieldParams;
    if (e == kKeyStart) {
        const float off[5] = {10000.0f, 10000.0f, 10000.0f, 10000.0f, 0.0f};
        const float on[5] = {d.focusStart / 100.0f, (d.focusStart + d.focusRange) / 100.0f, d.nearBlurStart / 100.0f,
                             (d.nearBlurStart + d.nearBlurEnd) / 100.0f, d.modulation};
        for (int i = 0; i < 5; ++i) SetF(key, 20 + 4 * i, d.enabled ? on[i] : off[i]);
    }
    const float t = ClampedT(key, time);
    // Values from map data: at least 0.1 (the logarithm's floor), at most 1e6, a non-number as 0.1.
    auto bounded = [](float x) { return !(x > 0.1f) ? 0.1f : x > 1e6f ? 1e6f : x; };
    float v[5];
    for (int i = 0; i < 5; ++i) {
        const float from = bounded(F(key, 20 + 4 * i)), to = bounded(F(key, 4 * i));
        v[i] = std::exp(std::log(from) * (1.0f - t) + std::log(to) * t);
    }
    d.focusStart = v[0] * 100.0f;
    d.focusRange = (v[1] - v[0]) * 100.0f;
    d.nearBlurStart = v[2] * 100.0f;
    d.nearBlurEnd = (v[3] - v[2]) * 100.0f;
    d.modulation = v[4];
    d.enabled = F(key, 16) > 0.0f ? 1 : 0;
}

}  // namespace

void InstallEngineCameraHandlers() {
    RegisterSequenceKeyHandler(kTrackCamera, Activate, 0);
    RegisterSequenceKeyHandler(kTrackCamera, CameraKeyDeactivate, 1);
    RegisterSequenceKeyHandler(kTrackCamera, PosSpline, 2);
    RegisterSequenceKeyHandler(kTrackCamera, FocusSpline, 3);
    RegisterSequenceKeyHandler(kTrackCamera, SetPosition, 5);
    RegisterSequenceKeyHandler(kTrackCamera, SetFocus, 6);
    RegisterSequenceKeyHandler(kTrackCamera, CameraKeySetFov, 7);
    RegisterSequenceKeyHandler(kTrackCamera, ResetPosition, 8);
    RegisterSequenceKeyHandler(kTrackCamera, ResetFocus, 9);
    RegisterSequenceKeyHandler(kTrackCamera, ResetFov, 10);
    RegisterSequenceKeyHandler(kTrackCamera, DollyZoom, 11);
    RegisterSequenceKeyHandler(kTrackCamera, FollowObject, 12);
    RegisterSequenceKeyHandler(kTrackCamera, CameraKeyTintProbe, 15);
    RegisterSequenceKeyHandler(kTrackCamera, CameraKeyDepthOfField, 16);
}

void RegisterGameCameraHandlers() {
    RegisterSequenceKeyHandler(kTrackCamera, Shake, 4);
    RegisterSequenceKeyHandler(kTrackCamera, FollowCharacter, 13);
    RegisterSequenceKeyHandler(kTrackCamera, FirstPerson, 14);
}
