// The chase camera's orbit around the focus and its obstacle handling: look input, automatic and
// submerged pitch, turning away from walls beside the camera, the side probes, the casts that pull
// the eye in front of geometry, the water clearance and dip, and the debug figures.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/core/console_handler.h"
#include "camera/chase_camera.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "render/shader/screen_quads.h"
#include "world/map.h"

namespace {

KSLConsoleInt g_CameraDebug("qenta.cameradebug", 0);

constexpr float kManualTurnSpeed = 4.0f;  // degrees per frame at full input
constexpr float kPitchLimit = 80.0f;
constexpr float kWallAvoidGain = 11.0f;   // degrees per frame
constexpr float kCollisionSpringRate = 0.1f;

// Turned about the vertical by a degrees in the negative sense.
Vec3 TurnNegative(const Vec3& v, float a) {
    float c = std::cos(a * kDegToRad), s = std::sin(a * kDegToRad);
    return MakeVec3(v.x * c + v.y * s, v.y * c - v.x * s, v.z);
}
Vec3 TurnPositive(const Vec3& v, float a) { return TurnNegative(v, -a); }

}  // namespace

void Qen3rdPersonChaseCamera::SphereCast(float radius, const Vec3& from, const Vec3& to, float* fraction,
                                         Vec3* point) {
    *fraction = 1.0f;
    if (point) *point = to;
    if (!sphereCast.caster.world) {
        CreateCameraPhantom(sphereCast, radius, m_controller.collisionGroup, 0, 1);
    } else if (sphereCast.caster.phantom && g_CameraCastHooks.setCasterRadius) {
        g_CameraCastHooks.setCasterRadius(&sphereCast.caster, radius);
    }
    if (!sphereCast.caster.world || !g_CameraCastHooks.sphereCast) return;
    CameraCastHit hit = {};
    if (g_CameraCastHooks.sphereCast(from, &sphereCast.caster, to, fraction, &hit) && point) *point = hit.point;
}

void Qen3rdPersonChaseCamera::SphereCastFov(const Vec3& from, const Vec3& to, float* fraction, Vec3* point) {
    SphereCast(NearPlaneRadius(fov), from, to, fraction, point);
}

bool Qen3rdPersonChaseCamera::ProbeRay(const Vec3& start, const Vec3& end, float* fraction, Vec3* point) {
    *fraction = 1.0f;
    InitCameraCastRecord(rayCast, m_controller.collisionGroup, 1);
    int hit = 0;
    if (rayCast.caster.world && g_CameraCastHooks.rayCast) {
        Vec3 normal;
        g_CameraCastHooks.rayCast(start, &rayCast.caster, &hit, end, fraction, &normal);
    }
    if (point) *point = Vec3Lerp(start, end, *fraction);
    return hit != 0;
}

void Qen3rdPersonChaseCamera::ProbeSides() {
    sideProbeHits = 0;
    Vec3 n = Vec3Normalise(Vec3Sub(eyePosition, focus));
    Vec3 s = MakeVec3(n.y, -n.x, 0.0f);
    float d = Mode().distance;
    float r = 3.0f * NearPlaneRadius(fov);
    float k = 0.2f * d;
    Vec3 far = Vec3Add(focus, Vec3Scale(n, d));
    sideProbes[0] = {Vec3Sub(focus, Vec3Scale(s, r)), Vec3Sub(far, Vec3Scale(s, k))};
    sideProbes[1] = {Vec3Add(focus, Vec3Scale(s, r)), Vec3Add(far, Vec3Scale(s, k))};
    for (int i = 0; i < 2; ++i) {
        Vec3 point;
        bool hit = ProbeRay(sideProbes[i].start, sideProbes[i].end, &sideProbeFractions[i], &point);
        if (hit && sideProbeFractions[i] < 1.0f) sideProbeHits |= 1u << i;
    }
}

void Qen3rdPersonChaseCamera::Orbit(float dtAvg, int flags) {
    if (!ReadTarget()) return;
    const Vec3 look = world->Look();
    const Vec3 move = world->Move();
    const float sensitivity = GameOptions.lookSensitivity;
    const float lx = (horizontalLookSign ? -look.x : look.x) * sensitivity;
    const float ly = (invertLookY ? look.y : -look.y) * sensitivity;
    const float e = FloatExp(followDamping * dtAvg / 30.0f);

    rotatedThisFrame = 0;
    if (manualLook) {
        rotatedThisFrame = 1;
        if ((lx != 0.0f || ly != 0.0f) && !(flags & 1)) {
            float a = lx * dtAvg * kManualTurnSpeed * kDegToRad;
            float c = std::cos(a), sn = std::sin(a);
            orbitDirection = MakeVec3(orbitDirection.x * c - orbitDirection.y * sn,
                                      orbitDirection.x * sn + orbitDirection.y * c, orbitDirection.z);
        }
    }

    bool manualPitch = false;
    if (mode == 3) {
        const int state = m_controller.behaviourState;
        if (state == 9 || state == 10) {
            divePitchBlending = 0;
            manualPitch = true;
        } else if (m_controller.diveFlag) {
            divePitchBlending = 1;
            divePitch = 0.0f;
        } else if (divePitchBlending) {
            pitch = e * (pitch - divePitch) + divePitch;
            if (std::fabs(pitch - divePitch) < 1.0f) divePitchBlending = 0;
        } else {
            pitch = divePitch;
        }
    } else {
        divePitchBlending = 0;
        if (ly != 0.0f) {
            manualPitch = true;
        } else if (!manualLook && followHold == 0.0f && (move.x != 0.0f || move.y != 0.0f)) {
            const ChaseCameraMode& m = Mode();
            float p0 = std::atan(m.baseHeight / m.baseDistance) * kRadToDeg;
            pitch = e * (pitch - p0) + p0;
        }
    }
    if (manualPitch && !(flags & 2))
        pitch = std::clamp(pitch + ly * dtAvg * kManualTurnSpeed, -kPitchLimit, kPitchLimit);

    if (!manualLook) {
        Vec3 n = Vec3Normalise(Vec3Sub(eyePosition, focus));
        Vec3 v = m_actor.velocity;
        float speed = Vec3Length(v);
        if (speed <= 2.0f) speed = 0.0f;
        float w = std::clamp(speed / 15.0f, 0.0f, 1.0f);
        Vec3 vn = Vec3IsFiniteNonZero(v) ? Vec3Normalise(v) : v;
        float turn = std::fabs(vn.x * n.y - vn.y * n.x) * w * kWallAvoidGain;
        Vec3 m = Vec3Normalise(eyeVelocity);
        Vec3 s = MakeVec3(n.y, -n.x, 0.0f);
        float away = Vec3Dot(vn, Vec3Scale(n, -1.0f));
        if (sideProbeHits == 1u && Vec3Dot(m, s) > 0.0f && away > -0.75f) {
            orbitDirection = TurnNegative(orbitDirection, (1.0f - sideProbeFractions[0]) * turn);
            rotatedThisFrame = 1;
        } else if (sideProbeHits == 2u && Vec3Dot(m, s) < 0.0f && away > -0.75f) {
            orbitDirection = TurnPositive(orbitDirection, (1.0f - sideProbeFractions[1]) * turn);
            rotatedThisFrame = 1;
        }
    }

    orbitPoint = GetOrbitPoint(2);
    float t = 1.0f;
    Vec3 hit;
    SphereCastFov(focus, orbitPoint, &t, &hit);
    if (collisionFraction > t) {
        collisionFraction = t;
        collisionFractionVelocity = 0.0f;
    } else {
        SmoothCD(dtAvg / 30.0f, &collisionFraction, t, &collisionFractionVelocity, kCollisionSpringRate);
    }
    Vec3 p = Vec3Lerp(focus, orbitPoint, collisionFraction);
    ChaseCameraMode& current = Mode();
    current.distance = std::sqrt((p.x - focus.x) * (p.x - focus.x) + (p.y - focus.y) * (p.y - focus.y));
    current.height = focus.z - p.z;

    const float c = current.waterClearance;
    if (waterLevel != kNoWater && c != 0.0f && waterRulesEnabled) {
        float limit = -waterLevel - c;
        if ((c > 0.0f && p.z > limit) || (c < 0.0f && p.z < limit)) {
            float f = 1.0f;
            SphereCast(NearPlaneRadius(fov) - 1.0f, p, MakeVec3(p.x, p.y, limit), &f, &hit);
            p.z += (limit - p.z) * f;
        }
        current.height = focus.z - p.z;
    }
}

bool Qen3rdPersonChaseCamera::WantsToCrossWater() {
    if (waterLevel == kNoWater) return false;
    const float w = -waterLevel, c = Mode().waterClearance, y = world->Look().y;
    switch (mode) {
    case 0:
    case 2:
    case 4:
    case 10:
        if (eyePosition.z < w - 1.5f * c) return false;
        return invertLookY ? y < 0.0f : y > 0.0f;
    case 3:
        if (w - c - 5.0f < eyePosition.z) return false;
        return invertLookY ? y > 0.0f : y < 0.0f;
    default:
        return false;
    }
}

void Qen3rdPersonChaseCamera::UpdateWaterDip() {
    const ChaseCameraMode& m = Mode();
    const float w = -world->WaterSurface(map, eyePosition), c = m.waterClearance, y = world->Look().y;
    float wanted = 0.0f;
    if (!(eyePosition.z < w - 4.0f * c) && y > 0.0f) {
        float d = m.dipAmount;
        // Less dip once the eye has been pulled in.
        if (m.distance < m.baseDistance)
            d = (1.0f - (m.baseDistance - m.distance) / m.baseDistance) * d * 0.7f + d * 0.3f;
        wanted = d * y;
    }
    waterDip = waterDip * 0.9f + wanted * 0.1f;
    if (waterDip >= -0.1f) waterDip = 0.0f;
}

void Qen3rdPersonChaseCamera::DrawDebug() {
    for (int i = 0; i < 2; ++i) {
        const Vec3& a = sideProbes[i].start;
        Vec3 line[2] = {a, Vec3Lerp(a, sideProbes[i].end, sideProbeFractions[i])};
        uint32_t colour = (sideProbeHits & (1u << i)) ? 0xFFFF0000u : 0xFF00FF00u;
        DrawDebugLineStrip(Vec3Sub(a, GetCameraPosition()), 2, line, 3.0f, 0, colour, 0);
    }
    Vec3 facing = Vec3Scale(lookDirection, -1.0f);
    DrawDebugCircle(focus, facing, 10.0f, 10.0f, 4.0f, 64, 0, 0x80FF0000u, kRibbonClosed);
    DrawDebugCircle(lookAt, facing, 10.0f, 10.0f, 4.0f, 64, 0, 0x80FFFFFFu, kRibbonClosed);
}

namespace {

void DrawChaseCameraDebug(void*) {
    if (!g_CameraDebug.value) return;
    ZWMap* map = GetLiveMap();
    auto* camera = map ? static_cast<ZWCameraObject*>(map->GetCamera(0xFFFFFFFFu)) : nullptr;
    if (!camera || std::strcmp(camera->GetName(), "3rdPersonCam") != 0) return;
    if (Qen3rdPersonChaseCamera* chase = FindChaseCamera(camera)) chase->DrawDebug();
}

}  // namespace

int InstallChaseCameraDebug() { return RegisterGameRenderHook(DrawChaseCameraDebug, nullptr); }
