#include "camera/gun_camera.h"

#include <cmath>

#include "camera/camera_player.h"
#include "camera/chase_camera.h"
#include "ai/actors/actor_lists.h"
#include "ai/actors/actor_manager.h"
#include "game/dev_files.h"
#include "game/game_flow.h"
#include "world/map.h"

namespace {

constexpr float kNone = Qen3rdPersonGunCam::kNoHeight;
constexpr float kRollSeconds = 1.3333334f;
constexpr float kMinEyeDistance = 20.0f;
constexpr float kSphereRadius = 20.0f;  // 0.2 m

constexpr GunCameraPose kPoses[Qen3rdPersonGunCam::kPoseCount] = {
    {40, -277, 10, 0, 45, 135, 100},   {36, -110, 10, 0, 20, 155, 100},   {-20, -277, 20, 0, 45, kNone, kNone},
    {-20, -110, 20, 0, 20, 155, 100},  {50, -277, -50, 0, 60, 150, kNone}, {0, -170, 0, 0, 45, 135, kNone},
    {6, -170, 0, 0, 45, 135, kNone},   {-6, -170, 0, 0, 45, 135, kNone},   {0, -110, 0, 0, 20, 155, kNone},
    {6, -110, 0, 0, 20, 155, kNone},   {-6, -110, 0, 0, 20, 155, kNone},   {40, -200, 10, 0, 45, 135, kNone},
    {-40, -200, 10, 0, 45, 135, kNone}, {36, -110, 10, 0, 20, 155, kNone}, {-36, -110, 10, 0, 20, 155, kNone},
    {90, -170, 0, 0, 45, 135, kNone},  {90, -110, 0, 0, 20, 155, kNone},   {-90, -170, 0, 0, 45, 135, kNone},
    {-90, -110, 0, 0, 20, 155, kNone}, {-90, -170, 0, 0, 45, 135, kNone},  {90, -170, 0, 0, 45, 135, kNone},
    {40, -277, 0, 0, 45, 135, kNone},  {40, -277, 0, 0, 45, 135, 100},     {80, -277, 0, 0, 45, 160, kNone},
    {40, -130, -5, 0, 20, 160, kNone}, {40, -277, 0, 0, 45, 135, 100},     {40, -110, -5, 0, 45, 100, kNone},
    {110, -277, 20, 0, 45, 135, 100},  {40, -277, 0, 0, 45, 160, kNone},   {40, -180, -5, 0, 20, 160, kNone},
    {20, -400, 0, 0, 45, 155, kNone},  {-20, -400, 0, 0, 45, 155, kNone},  {0, -400, 0, 0, 45, 155, kNone},
    {20, -110, -5, 0, 20, 155, 100},   {-20, -110, -5, 0, 20, 155, 100},   {20, -400, 0, 0, 45, 100, kNone},
    {-20, -400, 0, 0, 45, 100, kNone}, {0, -400, 0, 0, 45, 100, kNone},    {20, -110, 5, 0, 20, 100, 100},
    {-20, -110, 5, 0, 20, 100, 100},
};

// Our turn speeds: the open poses turn fastest, the zoomed aims slowest; each holds full input for a
// quarter to a third of a second before ramping to its fast speed over half a second or more. The
// move-driven profile (6) turns at one speed.
constexpr GunAimProfile kProfiles[Qen3rdPersonGunCam::kProfileCount] = {
    {90, 60, 180, 110, 0.25f, 0.5f},   // 0 cover, corners and rolls
    {45, 30, 110, 70, 0.3f, 0.6f},     // 1 aiming from cover
    {80, 60, 160, 110, 0.25f, 0.5f},   // 2 swimming
    {45, 35, 110, 75, 0.3f, 0.6f},     // 3 aiming while swimming
    {110, 70, 220, 130, 0.2f, 0.5f},   // 4 standing and moving
    {55, 40, 130, 85, 0.3f, 0.6f},     // 5 aiming on foot
    {90, 60, 90, 60, 0.0f, 0.0f},      // 6 by the move stick
    {60, 40, 120, 80, 0.3f, 0.6f},     // 7 pushing and pulling
    {80, 55, 160, 100, 0.25f, 0.5f},   // 8 stealth over the map
};

bool In(int s, int first, int last) { return s >= first && s <= last; }
bool IsLow(float v) { return v <= 0.5f; }
float Sign(float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }
Vec3 Offsets(int p) {
    const GunCameraPose& g = Qen3rdPersonGunCam::Pose(p);
    return MakeVec3(g.sideOffset, g.backDistance, g.upOffset);
}
float Cross2(const Vec3& a, const Vec3& b) { return a.x * b.y - a.y * b.x; }
bool InvertOn(int option) { return option != 0 || IsInvertYAxisForced(); }

}  // namespace

Qen3rdPersonGunCam::Qen3rdPersonGunCam(ZWMap* worldMap) : ZWCameraFragment(kFragmentId, kDriving), map(worldMap) {}

Qen3rdPersonGunCam::~Qen3rdPersonGunCam() {
    // The player's set-up writes the target id through the slot the game's cameras registered.
    UnregisterPlayerCameraTarget(&targetActorId);
    RemoveCameraPhantom(sphereCast);
}

const GunCameraPose& Qen3rdPersonGunCam::Pose(int p) { return kPoses[p >= 0 && p < kPoseCount ? p : 0]; }
const GunAimProfile& Qen3rdPersonGunCam::Profile(int p) { return kProfiles[p >= 0 && p < kProfileCount ? p : 0]; }

bool Qen3rdPersonGunCam::IsFastPose(int p) {
    return p == 1 || p == 8 || p == 9 || p == 10 || p == 13 || p == 14 || p == 16 || p == 18 || p == 24 || p == 29;
}
bool Qen3rdPersonGunCam::IsSecondProbePose(int p) {
    return p == 0 || p == 2 || p == 4 || p == 21 || p == 22 || p == 23 || p == 25 || p == 26 || p == 28;
}
bool Qen3rdPersonGunCam::IsSwimmingPose(int p) { return p == 23 || p == 24 || p == 28 || p == 29; }

float Qen3rdPersonGunCam::MapCastRay(const Vec3& from, const Vec3& to) {
    ZWMap* m = map ? map : GetLiveMap();
    if (!m) return 1.0f;
    ZWMapRay ray = {from, to, kZWRayWallsReport | 0x8u};
    ZWMapRayHit hit = {};
    return m->CastRay(ray, hit);
}

int Qen3rdPersonGunCam::MapRegionAt(const Vec3& point) {
    ZWMap* m = map ? map : GetLiveMap();
    return m ? m->GetRegionAtFocus(point) : -1;
}

float Qen3rdPersonGunCam::SweepSphere(const Vec3& from, const Vec3& to, Vec3* normal) {
    float f = 1.0f;
    if (!sphereCast.caster.world || !g_CameraCastHooks.sphereCast) return f;
    CameraCastHit hit = {};
    if (g_CameraCastHooks.sphereCast(from, &sphereCast.caster, to, &f, &hit) && normal) *normal = hit.normal;
    return f;
}

void Qen3rdPersonGunCam::StartRoll(float total) {
    if (rollActive) return;
    rollActive = 1;
    rollTotal = total;
    rollApplied = rollElapsed = 0.0f;
    rollDuration = kRollSeconds;
}

void Qen3rdPersonGunCam::SelectPose(const ChaseControllerState& c) {
    const int s = c.behaviourState;
    const bool low = IsLow(c.variable109);
    const bool off = c.offsetFlag != 0;
    const bool input = c.flagPairTest != 0;
    const CameraPlayerState player = ReadCameraPlayer();
    const bool aim = player.weaponFlags & kPlayerAiming, wide = player.weaponFlags & kPlayerWideAim;
    // The sign of the facing against the camera's horizontal look.
    Vec3 u = MakeVec3(lookTarget.x - eyePosition.x, lookTarget.y - eyePosition.y, 0.0f);
    const float ul = std::sqrt(u.x * u.x + u.y * u.y);
    if (ul > 0.0f) u = Vec3Scale(u, 1.0f / ul);
    const float sign = Cross2(c.facing, u);
    const auto keepOr = [&](int a, int b, int otherwise) { return pose == a || pose == b ? pose : otherwise; };

    int p;
    if (s == 27 || s == 29 || In(s, 399, 402)) p = 23;
    else if (In(s, 393, 398) || s == 459 || s == 481 || s == 493 || s == 494) p = aim && !wide ? 24 : 23;
    else if (s == 482 || In(s, 484, 487)) p = aim && !wide ? 29 : 28;
    else if (In(s, 48, 53)) p = off ? 0 : 26;
    else if (In(s, 143, 146)) p = off ? 25 : 26;
    else if (s == 104 || s == 116) p = aim && !wide ? 3 : 2;
    else if (In(s, 76, 79)) p = 22;
    else if (s == 95 || In(s, 106, 113) || In(s, 148, 151)) p = 27;
    else if (s == 88 || s == 89) p = 21, side = s == 88 ? 1 : 0;
    else if (s == 90) p = 19, side = 1;
    else if (s == 91) p = 20, side = 0;
    else if (s == 333) p = 0;
    else if (s == 54 || s == 56) side = 0, p = input ? (low ? 11 : 15) : (low ? 11 : 6);
    else if (s == 55 || s == 57) side = 1, p = input ? (low ? 12 : 17) : (low ? 12 : 7);
    else if (s == 58 || s == 60 || s == 92) side = 0, p = (input || c.secondaryState == 91) && !low ? 15 : (low ? 11 : 6);
    else if (s == 59 || s == 61 || s == 93) side = 1, p = (!input && c.secondaryState != 90) || low ? (low ? 12 : 7) : 17;
    else if (s == 62) side = 0, p = low ? 11 : 6;
    else if (s == 63) side = 1, p = low ? 12 : 7;
    else if (In(s, 64, 69)) side = 1, p = aim && !wide ? 16 : 15;
    else if (In(s, 70, 75)) side = 0, p = aim && !wide ? 18 : 17;
    else if (s == 82) {
        side = 0;
        if (input && !low) p = aim && !wide ? 16 : 15;
        else p = aim && !wide ? (low ? 13 : 9) : (low ? 11 : 6);
    } else if (s == 83) {
        side = 1;
        if (input && !low) p = aim && !wide ? 18 : 17;
        else p = aim && !wide ? (low ? 14 : 10) : (low ? 12 : 7);
    } else if (s == 214 || s == 222 || s == 223) {
        p = IsLow(c.variable133) ? keepOr(30, 31, sign >= 0.0f ? 31 : 30) : keepOr(35, 36, sign >= 0.0f ? 36 : 35);
    } else if (s == 496) {
        if (IsLow(c.variable133))
            p = keepOr(33, 34, sign >= 0.0f ? (wide ? 31 : 34) : (wide ? 30 : 33));
        else
            p = keepOr(38, 39, sign >= 0.0f ? (wide ? 36 : 39) : (wide ? 35 : 38));
    } else if (s == 509 || s == 510) {
        StartRoll(90.0f);
        p = low ? 11 : 6;
    } else if (s == 511 || s == 512) {
        StartRoll(-90.0f);
        p = low ? 12 : 7;
    } else if (!aim) {
        p = off ? 0 : 26;
    } else if (off) {
        p = wide ? 0 : 1;
    } else {
        p = wide ? 26 : 1;
    }
    pose = p;
}

Vec3 Qen3rdPersonGunCam::BlendedPoseOffset(const ZWCameraView& view, const ChaseControllerState& c) const {
    const Vec3 L = view.GetLookDirection(kCameraMaskZ);
    const Vec3& F = c.facing;
    const float d = F.x * L.x + F.y * L.y + F.z * L.z, ad = std::fabs(d);
    const float cs = Cross2(F, L);
    const int p = pose;
    if (p == 6 || p == 7 || p == 11 || p == 12 || p == 30 || p == 31 || p == 35 || p == 36) {
        int a, b, e;
        if (p == 30 || p == 31) a = 30, b = 31, e = 32;
        else if (p == 35 || p == 36) a = 35, b = 36, e = 37;
        else if (IsLow(c.variable109)) a = 11, b = 12, e = 11 + side;
        else a = 6, b = 7, e = 5;
        return Vec3Add(Vec3Scale(Offsets(e), ad), Vec3Scale(Offsets(cs > 0.0f ? b : a), 1.0f - ad));
    }
    if (p >= 15 && p <= 18) {
        const bool near = p == 15 || p == 17;
        const int A = d >= 0.0f ? p : (near ? 5 : 8);
        const int B = cs >= 0.0f ? (near ? 7 : 10) : (near ? 6 : 9);
        return Vec3Add(Vec3Scale(Offsets(A), ad), Vec3Scale(Offsets(B), 1.0f - ad));
    }
    return Offsets(p);
}

float Qen3rdPersonGunCam::HeightTarget(const ChaseControllerState& c, bool alt) const {
    const GunCameraPose& g = Pose(pose);
    if (g.height >= kNoHeight) return c.secondaryBone.z - c.rootPosition.z;
    if (alt && g.altHeight < kNoHeight) return -g.altHeight;
    return -g.height;
}

void Qen3rdPersonGunCam::Update(float dt, ZWCameraView& view) {
    ChaseControllerState c = {};
    if (!ReadTargetController(*world, targetActorId, &m_actor, &c)) return;
    if (!sphereCast.caster.world)
        CreateCameraPhantom(sphereCast, kSphereRadius, c.collisionGroup, 0, 0);
    else if (sphereCast.caster.phantom && g_CameraCastHooks.setCasterRadius)
        g_CameraCastHooks.setCasterRadius(&sphereCast.caster, kSphereRadius);
    const float s = dt / 30.0f;

    Vec3 look = world->Look();
    const int option = IsSwimmingPose(pose) ? GameOptions.invertLookSwimming : GameOptions.invertLook;
    if (!InvertOn(option)) look.y = -look.y;
    const bool alt = c.offsetFlag == 0 || c.coverValue == 0.0f;

    const int old = pose;
    SelectPose(c);
    const Vec3 wanted = BlendedPoseOffset(view, c);
    const float rate = IsFastPose(pose) ? 0.2f : 0.1f;
    SmoothCDVec3(&poseOffset, &poseOffsetVelocity, wanted, rate, s);
    SmoothCD(s, &fovDegrees, Pose(pose).fovDegrees, &fovVelocity, rate);

    const Vec3 R = c.rootPosition;
    heightTarget = HeightTarget(c, alt);
    SmoothCD(s, &height, heightTarget, &heightVelocity, 0.2f);
    Vec3 A = Vec3Add(R, MakeVec3(0.0f, 0.0f, height));
    const float k = std::fmin(dt * 0.13f, 1.0f);
    lead = Vec3Scale(lead, 1.0f - k);
    if ((pose >= 5 && pose <= 20) || pose == 22) lead = Vec3Add(lead, Vec3Scale(c.motion, 30.0f * k));
    A = Vec3Add(A, lead);

    Aim(dt, c);

    radius = poseOffset.y;
    const Vec3 D = SphericalToVector({radius, yaw, pitch});
    const float nudgedYaw = lastInputX != 0.0f ? yaw - 15.0f * Sign(lastInputX) : yaw;
    const float nudgedPitch = lastInputY != 0.0f ? pitch + 15.0f * Sign(lastInputY) : pitch;
    const Vec3 D2 = SphericalToVector({radius, nudgedYaw, nudgedPitch});
    const Vec3 S = view.GetSide(kCameraMaskZ);
    const Vec3 Q = Vec3Sub(Vec3Scale(S, poseOffset.x), MakeVec3(0.0f, 0.0f, poseOffset.z));
    const Vec3 E = Vec3Add(Vec3Add(A, D), Q), T = Vec3Add(Vec3Sub(A, D), Q), E2 = Vec3Add(Vec3Add(A, D2), Q);

    Vec3 normal = hitNormal;
    float f = SweepSphere(A, E, &normal);
    if (f < 1.0f) hitNormal = normal;
    if (IsSecondProbePose(pose)) {
        Vec3 n2 = hitNormal;
        const float f2 = SweepSphere(A, E2, &n2);
        if (f2 < f) f = f2, hitNormal = n2;
    }
    const Vec3 forward = view.GetLookDirection(0);
    const float approach = f < collisionFraction ? std::fabs(Vec3Dot(forward, hitNormal)) * 0.75f + 0.25f : 0.05f;
    SmoothCD(s, &collisionFraction, f, &collisionFractionVelocity, approach);
    collisionFraction = std::fmin(std::fmax(collisionFraction, 0.0f), 1.0f);

    const auto pulledIn = [&](const Vec3& to) {
        const Vec3 arm = Vec3Sub(to, A);
        const Vec3 part = Vec3Scale(arm, collisionFraction);
        if (Vec3Length(part) >= kMinEyeDistance) return Vec3Add(A, part);
        const float l = Vec3Length(arm);
        return l > 0.0f ? Vec3Add(A, Vec3Scale(arm, kMinEyeDistance / l)) : Vec3Add(A, part);
    };
    // The target lies along the aim from the eye, as far as the pulled-in eye and target lie apart: an eye held at
    // its least distance from the pivot (a wall at her back) would otherwise turn the look towards the side offset,
    // and the aim, read back from the view, would drift round while she stands still.
    Vec3 eye = pulledIn(E), target = pulledIn(T);
    const Vec3 aimLine = Vec3Sub(T, E);
    const float aimLength = Vec3Length(aimLine);
    if (aimLength > 0.0f) target = Vec3Add(eye, Vec3Scale(aimLine, Vec3Length(Vec3Sub(target, eye)) / aimLength));

    const float dipTarget = collisionFraction < 1.0f ? (1.0f - std::fabs(hitNormal.z)) * (1.0f - collisionFraction) * -60.0f : 0.0f;
    SmoothCD(s, &dip, dipTarget, &dipVelocity, 0.15f);
    eye.z += dip;
    target.z += dip;

    if (!viewHandedOver && pose == old) {
        const Vec3 along = Vec3Sub(target, eye);
        if (Vec3Length(along) > 1e-4f) {
            const SphericalCoords sph = VectorToSpherical(along);
            radius = sph.radius, yaw = sph.azimuth, pitch = sph.elevation;
        }
        eyeVelocity = lookTargetVelocity = {};
    } else {
        viewHandedOver = 0;
    }
    if (!Vec3IsFinite(eye) || !Vec3IsFinite(target)) return;  // a degenerate step leaves the last view
    eyePosition = eye;
    lookTarget = target;

    const float h = world->WaterSurface(map, eyePosition);
    if (h >= 0.1f) {
        const float w = -h;
        const bool above = c.surfaceFlag ? w > R.z - 180.0f : c.waterMode != 2;
        float shift = 0.0f;
        if (above && eyePosition.z > w - 20.0f) shift = w - 20.0f - eyePosition.z;
        if (!above && eyePosition.z < w + 20.0f) shift = w + 20.0f - eyePosition.z;
        eyePosition.z += shift;
        lookTarget.z += shift;
    }
    const float g = MapCastRay(A, eyePosition);
    if (g < 1.0f && MapRegionAt(lookTarget) != MapRegionAt(eyePosition))
        eyePosition = Vec3Add(A, Vec3Scale(Vec3Sub(eyePosition, A), g));

    view.position = eyePosition;
    view.position.w = 0.0f;
    view.target = lookTarget;
    view.target.w = 0.0f;
    view.fov = fovDegrees * kDegToRad;
    view.up = view.GetUp();
    lookInput = look;
}

void Qen3rdPersonGunCam::Aim(float dt, const ChaseControllerState& c) {
    const float s = dt / 30.0f;
    const Vec3 move = world->Move();
    Vec3 look = world->Look();
    const CameraPlayerState player = ReadCameraPlayer();
    const int option = IsSwimmingPose(pose) ? GameOptions.invertLookSwimming : GameOptions.invertLook;
    if (!InvertOn(option)) look.y = -look.y;
    const bool lockOn = (player.weaponFlags & kPlayerLockOn) && player.lockOnWeight > 0.0f;
    if (lockOn) look.y = 0.0f;
    const bool aimWide = (player.weaponFlags & kPlayerAiming) && !(player.weaponFlags & kPlayerWideAim);

    const int st = c.behaviourState;
    aimProfile = kNoProfile;
    if (In(st, 54, 63) || st == 68 || st == 69 || st == 74 || st == 75 || st == 78 || st == 79 || In(st, 90, 93) ||
        In(st, 509, 512))
        aimProfile = 0;
    else if (In(st, 64, 67) || In(st, 70, 73) || st == 82 || st == 83)
        aimProfile = aimWide ? 1 : 0;
    else if (In(st, 396, 402) || st == 459 || In(st, 473, 482) || st == 485 || st == 486 || st == 493 || st == 494)
        aimProfile = aimWide ? 3 : 2;
    else if (In(st, 0, 2) || st == 4 || st == 96 || st == 97 || In(st, 127, 132) || In(st, 137, 146) || st == 334 ||
             st == 335 || st == 339 || st == 346 || st == 356 || st == 358 || st == 359 || In(st, 370, 376) ||
             st == 381 || st == 384 || st == 436 || st == 437 || In(st, 498, 500) || In(st, 503, 507))
        aimProfile = 4;
    else if (st == 45 || st == 104 || st == 116 || st == 214 || st == 222 || st == 223 || st == 496)
        aimProfile = aimWide ? 5 : 4;
    else if ((st == 94 || st == 158) && aimWide)
        aimProfile = 5;
    else if (st == 94 || st == 158 || In(st, 48, 53) || In(st, 120, 123) || st == 125 || st == 126 ||
             In(st, 133, 136) || st == 462 || st == 463 || st == 501 || st == 502)
        aimProfile = player.fourPointMapTest ? 8 : 4;
    else if (st == 86 || st == 87 || st == 333)
        aimProfile = 6;
    else if (st == 95 || In(st, 106, 113))
        aimProfile = 7;
    if (aimProfile == kNoProfile) return;

    GunAimProfile p = Profile(aimProfile);
    bool accelerate = true;
    if (world->ControlScheme() == 1) {
        accelerate = false;
        p.holdDelay = p.rampTime = 0.0f;
        if (p.pitchSpeedSlow != 0.0f && p.pitchSpeedFast != 0.0f) p.pitchSpeedSlow = p.yawSpeedSlow, p.pitchSpeedFast = p.yawSpeedFast;
    }
    const Vec3 in = aimProfile == 6 ? move : look;
    if (in.x != 0.0f) lastInputX = in.x;
    if (in.y != 0.0f) lastInputY = in.y;
    float t = 0.0f;
    if (std::sqrt(in.x * in.x + in.y * in.y) < 0.92f || !accelerate) {
        aimHold = aimRamp = 0.0f;
    } else {
        aimHold += s;
        if (aimHold >= p.holdDelay) {
            aimHold = p.holdDelay;
            aimRamp = std::fmin(aimRamp + s, p.rampTime);
        }
        t = p.rampTime > 0.0f ? aimRamp / p.rampTime : 1.0f;
    }
    const float sensitivity = GameOptions.lookSensitivity;
    if (!accelerate && aimProfile != 6) {
        // The mouse's look is the counts it moved this frame, not a stick's deflection held over the frame: each
        // count turns by a fixed angle, whatever the frame's length, the profile's share of the standing one, and
        // moving it down tilts the aim down.
        const float perCount = Qen3rdPersonChaseCamera::kMouseDegreesPerCount * p.yawSpeedSlow / Profile(4).yawSpeedSlow;
        yaw -= sensitivity * in.x * perCount;
        pitch += sensitivity * in.y * perCount;
    } else {
        yaw -= sensitivity * in.x * (p.yawSpeedSlow + t * (p.yawSpeedFast - p.yawSpeedSlow)) * s;
        pitch -= sensitivity * in.y * (p.pitchSpeedSlow + t * (p.pitchSpeedFast - p.pitchSpeedSlow)) * s;
    }
    radius = 1.0f;
    if (lockOn) pitch = player.lockOnPitch > 0.0f ? player.lockOnPitch * 0.5f : player.lockOnPitch;

    if (rollActive) {
        const float r = rollDuration > 0.0f ? rollElapsed / rollDuration : 2.0f;
        // The last step takes what is left, so the roll turns by exactly its angle.
        const float step = (r >= 1.0f ? rollTotal : rollTotal * r) - rollApplied;
        yaw += step;
        rollApplied += step;
        if (r >= 1.0f) rollActive = 0;
        rollElapsed += s;
    }

    const bool forced = (player.forcePitchDown || player.forcePitchUp) && c.inStateGroup3 && !player.forcePitchSuppressed;
    if (forced) {
        const float goal = player.forcePitchDown ? -80.0f : 80.0f;
        if (pitch != goal) SmoothCD(s, &pitch, goal, &pitchReturnVelocity, 0.06f);
        pitchReturning = 1;
    } else if (pitchReturning) {
        const bool noLook = look.x == 0.0f && look.y == 0.0f;
        if (noLook && std::fabs(pitch) > 1.0f) {
            SmoothCD(s, &pitch, 0.0f, &pitchReturnVelocity, 0.06f);
        } else {
            if (noLook) pitch = 0.0f;
            pitchReturnVelocity = 0.0f;
            pitchReturning = 0;
        }
    }
    const float cy = std::cos(yaw * kDegToRad), sy = std::sin(yaw * kDegToRad);
    const float cp = std::cos(pitch * kDegToRad), sp = std::sin(pitch * kDegToRad);
    ApplyAimLimits(MakeVec3(cy * cp, sy * cp, -sp), dt, c);
}

void Qen3rdPersonGunCam::ApplyAimLimits(const Vec3& direction, float dt, const ChaseControllerState& c) {
    const float s = dt / 30.0f;
    pitchAtMax = pitchAtMin = 0;
    const Vec3& l0 = c.yawLimits[0];
    const Vec3& l1 = c.yawLimits[1];
    const bool set0 = l0.x != 0.0f || l0.y != 0.0f, set1 = l1.x != 0.0f || l1.y != 0.0f;
    if (c.yawLimitsEnabled && set0 && set1) {
        const bool p = Cross2(l0, direction) < 0.0f, q = Cross2(l1, direction) > 0.0f;
        const bool outside = c.yawLimitMode == 0 ? (p && q) : !(p && q);
        if (outside) {
            const float d0 = l0.x * direction.x + l0.y * direction.y, d1 = l1.x * direction.x + l1.y * direction.y;
            const Vec3& l = d0 >= d1 ? l0 : l1;
            yaw = std::atan2(l.y, l.x) * kRadToDeg;
        }
    }
    if (c.pitchLimitsEnabled) {
        const float ease = NaturalExp(-0.105360515f * 29.999998f * s);  // 0.9 per frame
        if (pitch < c.pitchMin) {
            if (aimProfile == 6) pitch = c.pitchMin + (pitch - c.pitchMin) * ease;
            else pitch = c.pitchMin, pitchAtMin = 1;
        } else if (pitch > c.pitchMax) {
            if (aimProfile == 6) pitch = c.pitchMax + (pitch - c.pitchMax) * ease;
            else pitch = c.pitchMax, pitchAtMax = 1;
        }
    }
    pitch = std::fmin(std::fmax(pitch, -89.0f), 89.0f);
}

void Qen3rdPersonGunCam::OnViewChanged(const ZWCameraView& view, int kinds) {
    ChaseControllerState c = {};
    if (ReadTargetController(*world, targetActorId, &m_actor, &c)) {
        pose = kNoPose;
        SelectPose(c);
        heightVelocity = 0.0f;
        height = HeightTarget(c, c.offsetFlag == 0 || c.coverValue == 0.0f);
        const Vec3 d = view.GetLookDirection(0);
        radius = 1.0f;
        yaw = std::atan2(d.y, d.x) * kRadToDeg;
        pitch = std::acos(std::fmin(std::fmax(d.z, -1.0f), 1.0f)) * kRadToDeg - 90.0f;
        ApplyAimLimits(d, 0.0f, c);
        if (kinds & kCameraChangePosition) eyePosition = view.position;
        if (kinds & kCameraChangeTarget) lookTarget = view.target;
    }
    if (kinds & kCameraChangePosition) viewHandedOver = 1;
    lastInputX = lastInputY = 0.0f;
    lookInput.x = lookInput.y = 0.0f;
    const int p = pose >= 0 && pose < kPoseCount ? pose : 0;
    poseOffset = Offsets(p);
    poseOffsetVelocity = {};
    fovDegrees = Pose(p).fovDegrees;
    fovVelocity = 0.0f;
    collisionFraction = 1.0f;
    collisionFractionVelocity = 0.0f;
    lead = {};
    dip = dipVelocity = 0.0f;
    rollActive = 0;
}

Qen3rdPersonGunCam* FindGunCamera(ZWCameraObject* camera) {
    return camera ? dynamic_cast<Qen3rdPersonGunCam*>(camera->FindFragment(Qen3rdPersonGunCam::kFragmentId)) : nullptr;
}
