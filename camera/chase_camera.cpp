#include "camera/chase_camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ai/actors/actor_lists.h"
#include "ai/actors/actor_manager.h"
#include "game/dev_files.h"
#include "game/game_flow.h"
#include "world/map.h"

float Qen3rdPersonChaseCamera::averageStep = 0.0f;

namespace {

constexpr float kQuarterPi = 0.7853982f;

struct ModeRow {
    const char* name;
    float height, distance, waterClearance, dipAmount, springRate;
};
constexpr ModeRow kModeTable[Qen3rdPersonChaseCamera::kModeCount] = {
    {"GeneralMovement", 36, 277, 30, 0, 0.2f},   {"Climbing", 40, 400, 0, 0, 0.1f},
    {"SwimmingSurfaced", 25, 277, 25, -110, 0.2f}, {"SwimmingSubmerged", 50, 277, -25, 0, 0.2f},
    {"WaterCoverSurfaced", 50, 277, 25, -90, 0.2f}, {"WaterCoverSubmerged", 50, 277, -25, 0, 0.2f},
    {"Ragdoll", 36, 277, 30, 0, 0.1f},           {"Mid-Air", 36, 277, 30, 0, 0.1f},
    {"Dead", 300, 100, 30, 0, 0.1f},             {"HolsterWeapon", 36, 277, 30, 0, 0.2f},
    {"ptStealth", 15, 277, 30, 0, 0.2f},
};

// Inclusive ranges of behaviour states.
struct StateRange {
    int first, last;
};
template <size_t N>
bool InRanges(int s, const StateRange (&ranges)[N]) {
    for (const StateRange& r : ranges)
        if (s >= r.first && s <= r.last) return true;
    return false;
}

constexpr StateRange kRagdollStates[] = {{13, 17}, {342, 345}, {495, 495}};
constexpr StateRange kSwimStates[] = {{8, 12},    {18, 19},   {27, 27},   {29, 29},   {35, 35},   {41, 41},
                                      {114, 115}, {349, 354}, {357, 357}, {360, 360}, {399, 400}, {487, 487},
                                      {497, 497}};
constexpr StateRange kSubmergedStates[] = {{201, 201}, {393, 393}, {396, 396}, {481, 481}};
constexpr StateRange kClimbStates[] = {{159, 200}, {211, 260}, {265, 310}, {313, 313}, {315, 317},
                                       {319, 326}, {377, 377}, {379, 379}, {508, 508}};
constexpr StateRange kMidAirStates[] = {{314, 314}, {327, 328}, {334, 334}, {339, 339}, {392, 392}};
constexpr StateRange kHolsterStates[] = {{122, 123}, {127, 138}};
constexpr StateRange kStealthStates[] = {{48, 53}, {125, 126}, {147, 147}};

constexpr StateRange kFocusBone1Low20[] = {{7, 7}, {13, 17}, {342, 345}, {495, 495}, {497, 497}};
constexpr StateRange kFocusSurfaceSwim[] = {{8, 9}, {11, 11}, {18, 19}, {351, 354}, {357, 357}, {487, 487}};
constexpr StateRange kFocusBone1Low10[] = {{10, 10}, {12, 12}, {34, 35}, {201, 201}, {349, 350}, {360, 360},
                                           {393, 393}, {396, 396}, {399, 400}};
constexpr StateRange kFocusToggle[] = {{26, 26}, {28, 28}, {30, 32}};
constexpr StateRange kFocusLow20[] = {{48, 53}, {125, 126}, {133, 136}, {216, 217}};
constexpr StateRange kFocusLow50[] = {{54, 55}, {58, 75}, {92, 93}};
constexpr StateRange kLedgeStates[] = {{193, 194}, {211, 213}, {218, 218}, {249, 249}, {252, 253},
                                       {256, 256}, {377, 377}, {379, 379}};

Vec3 Horizontal(const Vec3& v) { return MakeVec3(v.x, v.y, 0.0f); }
float HorizontalLength(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y); }
float HeadingDeg(float x, float y) { return std::atan2(y, x) * kRadToDeg; }
float BasePitchDeg(const ChaseCameraMode& m) { return std::atan(m.baseHeight / m.baseDistance) * kRadToDeg; }

// (x, y) turned about the vertical by a (radians, positive from +x towards +y).
Vec3 TurnAboutVertical(const Vec3& v, float a) {
    float c = std::cos(a), s = std::sin(a);
    return MakeVec3(v.x * c - v.y * s, v.x * s + v.y * c, v.z);
}

bool InvertForced(int option) { return option != 0 || IsInvertYAxisForced(); }

}  // namespace

Qen3rdPersonChaseCamera::Qen3rdPersonChaseCamera(ZWMap* worldMap)
    : ZWCameraFragment(kFragmentId, kDriving),
      map(worldMap),
      sphereCast(),
      rayCast(),
      desiredPosition(MakeVec3(1, 0, 0)),
      orbitPoint(MakeVec3(1, 0, 0)),
      collisionFraction(1.0f),
      collisionFractionVelocity(0.0f),
      pitch(0.0f),
      lookDirection(MakeVec3(-1, 0, 0)),
      eyePosition(MakeVec3(1, 0, 0)),
      eyeVelocity(),
      lookLag(),
      lookLagVelocity(),
      lookAt(),
      lookAtVelocity(),
      rotatedThisFrame(0),
      orbitDirection(MakeVec3(-1, 0, 0)),
      followDamping(-0.16251893f * 29.999998f),
      leadWeight(0.0f),
      previousState(-1),
      keepAligning(0),
      horizontalLookSign(1),
      invertLookY(0),
      focus(),
      waterLevel(kNoWater),
      waterRulesEnabled(0),
      waterDip(0.0f),
      targetActorId(0),
      mode(0),
      modes(),
      lookAtWasDirect(0),
      sideProbes(),
      sideProbeFractions{1.0f, 1.0f},
      sideProbeHits(0),
      baseFov(kQuarterPi),
      fov(kQuarterPi),
      manualLook(0),
      smoothHeading(0),
      followHold(0.0f),
      divePitch(0.0f),
      divePitchBlending(0),
      wasSmoothing(1),
      smoothingGrace(0.0f),
      zoom(1.0f) {
    for (int i = 0; i < kModeCount; ++i) {
        ChaseCameraMode& m = modes[i];
        const ModeRow& row = kModeTable[i];
        std::strncpy(m.name, row.name, sizeof m.name - 1);
        m.id = i;
        m.height = m.baseHeight = row.height;
        m.distance = m.baseDistance = row.distance;
        m.waterClearance = row.waterClearance;
        m.dipAmount = row.dipAmount;
        m.springRate = row.springRate;
    }
}

Qen3rdPersonChaseCamera::~Qen3rdPersonChaseCamera() {
    UnregisterPlayerCameraTarget(&targetActorId);
    RemoveCameraPhantom(sphereCast);
}

void Qen3rdPersonChaseCamera::ResetFov() { baseFov = fov = kQuarterPi; }

bool Qen3rdPersonChaseCamera::IsLedgeState(int s) { return InRanges(s, kLedgeStates); }

// The actor and its controller; without either the camera leaves everything as it was.
bool Qen3rdPersonChaseCamera::ReadTarget() {
    return ReadTargetController(*world, targetActorId, &m_actor, &m_controller);
}

float Qen3rdPersonChaseCamera::MapCastRay(const Vec3& from, const Vec3& to) {
    ZWMap* m = map ? map : GetLiveMap();
    if (!m) return 1.0f;
    ZWMapRay ray = {from, to, kZWRayWallsReport | 0x8u};
    ZWMapRayHit hit = {};
    return m->CastRay(ray, hit);
}

int Qen3rdPersonChaseCamera::MapRegionAt(const Vec3& point) {
    ZWMap* m = map ? map : GetLiveMap();
    return m ? m->GetRegionAtFocus(point) : -1;
}

bool Qen3rdPersonChaseCamera::SelectMode() {
    int s = m_controller.behaviourState;
    int w = m_controller.waterMode;
    if (s == -1) return false;
    if (m_controller.inState7) s = 7;
    int before = mode;
    int m;
    if (s == 7) m = m_actor.dead ? 8 : 6;
    else if (InRanges(s, kRagdollStates)) m = 6;
    else if (InRanges(s, kSwimStates)) m = w == 2 ? 3 : 2;
    else if (s == 34) m = 2;
    else if (InRanges(s, kSubmergedStates)) m = 3;
    else if (s == 104) m = w == 2 ? 5 : 4;
    else if (InRanges(s, kClimbStates)) m = 1;
    else if (InRanges(s, kMidAirStates)) m = 7;
    else if (InRanges(s, kHolsterStates)) m = 9;
    else if (InRanges(s, kStealthStates)) m = 10;
    else if (s == 26 || s == 28) m = m_controller.toggleOff ? 10 : 0;
    else if (s == 30 || s == 31) m = 0;
    else m = w == 2 ? 3 : 0;
    if (m == 0 && HeldItemFlag) m = 9;
    mode = m;
    return mode != before;
}

void Qen3rdPersonChaseCamera::ComputeFocus() {
    const ChaseControllerState& c = m_controller;
    const int s = c.behaviourState;
    const Vec3 p = c.position;
    focus = MakeVec3(p.x, p.y, p.z - 45.0f);
    focus.w = p.w;
    auto plus = [&](const Vec3& d, float k) {
        return MakeVec3(focus.x + d.x * k, focus.y + d.y * k, focus.z + d.z * k);
    };
    bool waterCover = false;
    if (InRanges(s, kFocusBone1Low20)) {
        focus.z = c.primaryBone.z - 20.0f;
    } else if (InRanges(s, kFocusSurfaceSwim) && c.waterMode == 1) {
        focus.z = c.secondaryBone.z;
        waterCover = true;
    } else if (InRanges(s, kFocusSurfaceSwim) || InRanges(s, kFocusBone1Low10)) {
        focus.z = c.primaryBone.z - 10.0f;
    } else if (s == 114 || s == 115) {
        focus.z = c.primaryBone.z;
    } else if (s == 392) {
        focus.z = c.secondaryBone.z;
    } else if (InRanges(s, kFocusToggle)) {
        if (!c.toggleOff) {
            focus.z = p.z - 60.0f;
        } else if (c.sideOffsetFlag) {
            focus.z = p.z - 20.0f;
        } else {
            focus = p;
            focus = plus(c.side, 25.0f);
            focus = plus(c.facing, 20.0f);
            focus.z -= 10.0f;
        }
    } else if (InRanges(s, kFocusLow20)) {
        focus.z = p.z - 20.0f;
    } else if (InRanges(s, kFocusLow50)) {
        focus.z = p.z - 50.0f;
    } else if (s == 147) {
        focus.z = p.z - (c.secondaryState >= 48 && c.secondaryState <= 53 ? 20.0f : 60.0f);
    } else if (s == 212 || s == 213) {
        if (c.sideOffsetFlag) {
            focus.z = p.z - 20.0f;
        } else {
            focus = p;
            focus = plus(c.side, 25.0f);
            focus.z -= 10.0f;
            float f = 1.0f;
            Vec3 hit;
            SphereCast(10.0f, focus, plus(c.side, 25.0f), &f, &hit);
            if (f != 1.0f) focus = plus(c.side, (1.0f - f) * -25.0f);
        }
    } else if (s == 313 || s == 315) {
        focus = p;
        focus = plus(c.facing, -30.0f);
        focus.z -= 60.0f;
    } else if (s == 377 || s == 379) {
        focus.z = p.z - 10.0f;
    } else if (s == 104) {
        float surface = world->WaterSurface(map, eyePosition);
        if (!c.waterCoverFlag) {
            waterDip = -40.0f;
            focus.z = c.secondaryBone.z;
        } else {
            focus.z = -surface;
        }
        waterCover = true;
    }
    focus.w = p.w;
    if (waterCover && waterDip != 0.0f) {
        float f = 1.0f;
        Vec3 hit;
        SphereCast(10.0f, focus, MakeVec3(focus.x, focus.y, focus.z + waterDip), &f, &hit);
        focus.z += waterDip * f;
    }
}

Vec3 Qen3rdPersonChaseCamera::ComputeLookAhead(float dtAvg) {
    const ChaseControllerState& c = m_controller;
    float lead = 5.0f;
    float a = c.turnAngle - std::fabs(c.turnOffset) * kRadToDeg;
    if (a > 0.0f) lead = (1.0f - std::min(a, 30.0f) / 30.0f) * 5.0f;
    bool allowed = mode != 1 && mode != 8 && !manualLook && !smoothHeading && c.behaviourState != 96 &&
                   c.behaviourState != 97;
    if (allowed && mode == 2) {
        Vec3 move = world->Move();
        allowed = move.x != 0.0f || move.y != 0.0f;
    }
    Vec3 candidate = focus;
    const Vec3& v = m_actor.velocity;
    float d = Vec3Dot(lookDirection, c.moveFacing);
    if (allowed && v.x * v.x + v.y * v.y > 4.0f && d >= -0.75f && d <= 0.75f) {
        lead = (0.75f - std::fabs(d)) * 1.3333334f * lead;
        candidate = MakeVec3(focus.x + v.x * lead, focus.y + v.y * lead, focus.z);
        leadWeight = std::min(leadWeight + dtAvg / 60.0f, 1.0f);
    } else {
        leadWeight = std::max(leadWeight - dtAvg / 15.0f, 0.0f);
    }
    return Vec3Lerp(focus, candidate, leadWeight);
}

Vec3 Qen3rdPersonChaseCamera::GetOrbitPoint(int kind) const {
    const ChaseCameraMode& m = Mode();
    float h = m.height, d = m.distance;
    if (kind == 1) {
        h = m.baseHeight, d = m.baseDistance;
    } else if (kind == 2) {
        float r = std::max(m.baseHeight, m.baseDistance) * zoom;
        h = r * std::sin(pitch * kDegToRad), d = r * std::cos(pitch * kDegToRad);
    }
    return MakeVec3(focus.x + orbitDirection.x * d, focus.y + orbitDirection.y * d, focus.z - h);
}

void Qen3rdPersonChaseCamera::ApplyHeading(float s, const Vec3& lookAhead, const Vec3& move) {
    const int state = m_controller.behaviourState;
    const Vec3& f = m_controller.facing;
    float h;
    if (mode == 9 || (mode != 1 && followHold != 0.0f)) h = HeadingDeg(orbitDirection.x, orbitDirection.y);
    else if (mode != 1 || state == 251 || state == 255)
        h = HeadingDeg(orbitPoint.x - lookAhead.x, orbitPoint.y - lookAhead.y);
    else if (state == 249 || state == 250 || state == 253 || state == 254) h = HeadingDeg(f.x, f.y);
    else h = HeadingDeg(-f.x, -f.y);

    bool skip = false;
    if (smoothHeading) {
        bool idle = move.x == 0.0f && move.y == 0.0f;
        bool ledge = IsLedgeState(state);
        if (ledge && !IsLedgeState(previousState)) keepAligning = 1;
        if (!ledge) {
            if (!keepAligning) skip = idle;
            else if (!(idle && !manualLook)) keepAligning = 0;
        }
    } else {
        keepAligning = 0;
    }
    if (skip || rotatedThisFrame) return;
    Vec3 u = SphericalToVector({1.0f, h, 0.0f});
    u.z = 0.0f;
    if (!smoothHeading) {
        orbitDirection = u;
        return;
    }
    float c = std::clamp(Vec3Dot(orbitDirection, u), -1.0f, 1.0f);
    float k = FloatExp(followDamping * s);
    float side = u.x * orbitDirection.y - u.y * orbitDirection.x;  // > 0: orbitDirection lies counter-clockwise
    float angle = k * std::acos(c) * (side < 0.0f ? -1.0f : 1.0f);
    orbitDirection = TurnAboutVertical(u, angle);
}

void Qen3rdPersonChaseCamera::SmoothLookAt(float s) {
    const float rate = Mode().springRate;
    if (mode == 1 || IsPassiveMode(mode)) {
        SmoothCD(s, &lookAt.x, focus.x, &lookAtVelocity.x, rate);
        SmoothCD(s, &lookAt.y, focus.y, &lookAtVelocity.y, rate);
        lookAtWasDirect = 1;
    } else {
        const Vec3& root = m_controller.rootPosition;
        if (lookAtWasDirect) {
            lookLagVelocity[0] = lookAtVelocity.x, lookLagVelocity[1] = lookAtVelocity.y;
            lookLag[0] = lookAt.x - root.x, lookLag[1] = lookAt.y - root.y;
        }
        SmoothCD(s, &lookLag[0], focus.x - root.x, &lookLagVelocity[0], 0.05f);
        SmoothCD(s, &lookLag[1], focus.y - root.y, &lookLagVelocity[1], 0.05f);
        lookAt.x = lookLag[0] + root.x;
        lookAt.y = lookLag[1] + root.y;
        lookAtWasDirect = 0;
    }
    SmoothCD(s, &lookAt.z, focus.z, &lookAtVelocity.z, rate);
}

void Qen3rdPersonChaseCamera::Update(float dt, ZWCameraView& view) {
    averageStep = (averageStep * 3.0f + dt) * 0.25f;
    const float dtAvg = averageStep;
    const float s = dtAvg / 30.0f;
    if (!ReadTarget()) return;
    const int state = m_controller.behaviourState;

    if (SelectMode() && !manualLook && mode == 8) pitch = BasePitchDeg(modes[8]);
    if (mode == 2 || mode == 3) invertLookY = InvertForced(GameOptions.invertLookSwimming);

    waterRulesEnabled = 1;
    if (mode == 6 || mode == 8 || state == 34 || m_actor.region != MapRegionAt(eyePosition)) waterRulesEnabled = 0;
    if ((mode == 2 || mode == 4) && waterRulesEnabled) UpdateWaterDip();
    ComputeFocus();
    lookDirection = Vec3Normalise(Vec3Sub(focus, eyePosition));

    const Vec3 look = world->Look();
    const Vec3 move = world->Move();

    if (mode == 9) followHold = 1.0f, smoothHeading = 1;
    else if (mode == 1) smoothHeading = !(state == 251 || state == 255);
    else smoothHeading = followHold != 0.0f;

    const Vec3 lookAhead = ComputeLookAhead(dtAvg);
    ApplyHeading(s, lookAhead, move);
    followHold = std::max(followHold - s, 0.0f);

    manualLook = mode != 8 && (look.x != 0.0f || look.y != 0.0f);
    if (manualLook) followHold = 1.0f;
    divePitch = std::clamp((m_controller.diveVariable - 0.5f) * 180.0f, -70.0f, 70.0f);

    if (mode == 1) sideProbeHits = 0;
    else ProbeSides();
    Orbit(dtAvg, waterRulesEnabled && WantsToCrossWater() ? 2 : 0);

    float h = world->WaterSurface(map, eyePosition);
    waterLevel = h < 0.1f ? kNoWater : h;

    desiredPosition = GetOrbitPoint(0);
    bool smoothing = world->ControlScheme() != 1 || mode == 1 || IsPassiveMode(mode);
    if (!smoothing && wasSmoothing) smoothingGrace = 0.8f;
    if (smoothing || smoothingGrace > 0.0f)
        SmoothCDVec3(&eyePosition, &eyeVelocity, desiredPosition, Mode().springRate, s);
    else
        eyePosition = desiredPosition;
    wasSmoothing = smoothing;

    SmoothLookAt(s);

    float f = MapCastRay(lookAt, eyePosition);
    if (f < 1.0f && MapRegionAt(lookAt) != MapRegionAt(eyePosition)) eyePosition = Vec3Lerp(lookAt, eyePosition, f);

    view.position = eyePosition;
    view.target = lookAt;
    view.up = view.GetUp();

    if (mode != 3) {
        fov = baseFov;
        if (pitch < -40.0f) fov = baseFov + (pitch + 40.0f) * -0.025f * 15.0f * kDegToRad;
    }
    view.fov = fov;
    if (mode == 2 || mode == 3) invertLookY = InvertForced(GameOptions.invertLook);
    smoothingGrace = std::max(smoothingGrace - s, 0.0f);
    previousState = state;
}

// The eye at the orbit point of the mode's base height and distance, pulled in by the sphere cast.
void Qen3rdPersonChaseCamera::PlaceBehindFocus() {
    orbitPoint = GetOrbitPoint(1);
    float t = 1.0f;
    Vec3 hit;
    SphereCastFov(focus, orbitPoint, &t, &hit);
    collisionFraction = t;
    collisionFractionVelocity = 0.0f;
    Vec3 c = Vec3Lerp(focus, orbitPoint, collisionFraction);
    Mode().distance = HorizontalLength(Vec3Sub(c, focus));
    Mode().height = focus.z - c.z;
    desiredPosition = c;
}

void Qen3rdPersonChaseCamera::OnViewChanged(const ZWCameraView& view, int kinds) {
    if (!ReadTarget()) return;
    SelectMode();
    ComputeFocus();
    if (kinds & kCameraChangePosition) {
        orbitDirection = Vec3Normalise(Horizontal(Vec3Scale(view.GetLookDirection(0), -1.0f)));
        eyePosition = view.position;
        eyePosition.w = 0.0f;
        eyeVelocity = {};
        lookDirection = Vec3Normalise(Vec3Sub(focus, eyePosition));
        float across = HorizontalLength(Vec3Sub(focus, eyePosition));
        float r = across > 0.01f ? (focus.z - eyePosition.z) / across : Mode().baseHeight / Mode().baseDistance;
        pitch = std::clamp(std::atan(r) * kRadToDeg, -80.0f, 80.0f);
        PlaceBehindFocus();
    }
    if (kinds & kCameraChangeTarget) {
        float f = MapCastRay(view.position, view.target);
        Vec3 t = Vec3Lerp(view.position, view.target, f);
        const Vec3& root = m_controller.rootPosition;
        lookAt = t;
        lookLag[0] = t.x - root.x, lookLag[1] = t.y - root.y;
        lookAtVelocity = {};
        lookLagVelocity[0] = lookLagVelocity[1] = 0.0f;
    }
    leadWeight = 0.0f;
    sideProbeHits = 0;
    waterDip = 0.0f;
    manualLook = 0;
    previousState = -1;
    divePitchBlending = 0;
    followHold = 0.0f;
}

void Qen3rdPersonChaseCamera::ResetBehindTarget(bool resetLookAt) {
    if (!ReadTarget()) return;
    manualLook = 0;
    previousState = -1;
    orbitDirection = Vec3Scale(m_actor.facing, -1.0f);
    orbitDirection.w = 0.0f;
    SelectMode();
    if (resetLookAt) {
        const Vec3& root = m_controller.rootPosition;
        lookLag[0] = focus.x - root.x, lookLag[1] = focus.y - root.y;
        lookLagVelocity[0] = lookLagVelocity[1] = 0.0f;
        lookAt = focus;
    }
    pitch = BasePitchDeg(Mode());
    PlaceBehindFocus();
    eyePosition = desiredPosition;
    eyeVelocity = {};
    lookDirection = Vec3Normalise(Vec3Sub(focus, desiredPosition));
    leadWeight = 0.0f;
    sideProbeHits = 0;
    waterDip = 0.0f;
    followHold = 0.0f;
}

int AddChaseCameraFragment(ZWCameraObject& camera, ZWMap* map) {
    auto* chase = new Qen3rdPersonChaseCamera(map);
    chase->ResetFov();
    chase->SetInvertLookY(1);
    chase->SetHorizontalLookSign();
    int slot = camera.AddFragment(chase);
    if (slot < 0 || slot >= ZWCameraObject::kFragmentSlots) {
        delete chase;
        return -1;
    }
    return slot;
}

Qen3rdPersonChaseCamera* FindChaseCamera(ZWCameraObject* camera) {
    return camera ? dynamic_cast<Qen3rdPersonChaseCamera*>(camera->FindFragment(Qen3rdPersonChaseCamera::kFragmentId))
                  : nullptr;
}
