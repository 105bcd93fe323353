// The cover tests over the cover block, the state names that receive the cover modifier lists,
// and the camera's pitch window and yaw limits in cover, climbing and water-power states.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <span>

#include "app/core/world_axes.h"
#include "character/behaviour_numbers.h"
#include "character/character_controller.h"
#include "character/character_state_sets.h"
#include "platform/physics/phys_body.h"

namespace {

constexpr int32_t kVariableDangle = 132;
constexpr int32_t kVariableBlindfire = 191;

constexpr int32_t kFlagNoClimbYawLimits = 0x4000;

// "Water_Manipulate_Idle", "Water_Manipulate_Target".
constexpr int32_t kWaterManipulateStates[] = {104, 116};
// "Climb_Idle", "Climb_Target".
constexpr int32_t kClimbPitchStates[] = {214, 496};
// "Climb_Idle", "Cat_Left", "Cat_Right", "Climb_Target".
constexpr int32_t kClimbYawStates[] = {214, 222, 223, 496};
constexpr int32_t kRightCoverStates[] = {59, 61, 63, 83};
constexpr int32_t kLeftCoverStates[] = {58, 60, 62, 82};

// Properties of a held water-power body: the two axes and their extents.
constexpr uint32_t kHeldAxisFirst = 155;
constexpr uint32_t kHeldExtentFirst = 157;
constexpr uint32_t kHeldAxisSecond = 158;
constexpr uint32_t kHeldExtentSecond = 159;
constexpr float kHeldExtentMargin = 0.05f;

constexpr float kCoverRadiansToDegrees = 57.29578f;
constexpr float kClimbLookAlongAngle = 70.0f;  // degrees

bool InStates(std::span<const int32_t> states, int32_t state) {
    return std::find(states.begin(), states.end(), state) != states.end();
}

bool EdgeHas(const CoverSenseResult& r, int32_t bits) {
    return (r.edgeFlags[0] & bits) == bits || (r.edgeFlags[1] & bits) == bits;
}

// The continual result when it is current, else null.
const CoverSenseResult* CurrentContinual(const CoverBlock& block) {
    if (block.resultInUse[kCoverSenseInitial] || block.resultInUse[kCoverSenseCoverToCover] ||
        block.resultInUse[kCoverSenseExternalCorner])
        return nullptr;
    const CoverSenseResult& r = block.senseResults[kCoverSenseContinual];
    return r.surface ? &r : nullptr;
}

// (v.x cos t + v.y sin t, v.y cos t - v.x sin t, v.z, 0), t in degrees.
Vec4 Turn(const Vec4& v, float degrees) {
    const float c = std::cos(degrees * kDegreesToRadians);
    const float s = std::sin(degrees * kDegreesToRadians);
    return Vec4{v.x * c + v.y * s, v.y * c - v.x * s, v.z, 0.0f};
}

void Append(std::span<const char* const> texts, KLTArrayOf<const char*>& names) {
    for (const char* t : texts) names.PushBack(t);
}

constexpr const char* kPlayerTriggerCoverStates[] = {
    "Strafe",          "Sprint",          "Cover_FWDS_High_Left_2", "Cover_FWDS_High_Right_2", "Cover_Sprint",
    "Target_Pistol_Graph", "Strafe_Brace", "Idle_Graph",           "Water_Brace",             "Walk_Graph",
    "Jog_Graph",       "Sneak_Idle",      "Sneak_Walk",             "Wade_Sprint",             "Turn_Left_Blend",
    "Turn_Right_Blend", "Turn_Left_Idle", "Turn_Right_Idle",        "Left_Softstart_Turn",     "Right_Softstart_Turn"};
constexpr const char* kSoldierTriggerCoverStates[] = {"Strafe", "Idle", "Idle_Strafe", "Walk_Graph", "Walk_Strafe"};
constexpr const char* kEnterCoverStates[] = {"Cover_Right_Side", "Cover_Left_Side", "Cover_Left_Pistol",
                                              "Cover_Right_Pistol"};
constexpr const char* kContinualCoverStates[] = {
    "Cover_Left_Idle_Pistol", "Cover_Right_Idle_Pistol", "Cover_Left_Walk",   "Cover_Right_Walk",
    "Cover_Right_Turn_L",     "Cover_Left_Turn_R",       "Cover_Left_Reload", "Cover_Right_Reload"};
constexpr const char* kCoverToCoverStates[] = {"Cover_Lateral_Left", "Cover_Lateral_Right"};
constexpr const char* kExternalCornerStates[] = {"Stood_Shimey_Left", "Crouch_Shimey_Left", "Stood_Shimey_Right",
                                                  "Crouch_Shimey_Right"};

bool HasCoverLists(int32_t graphSet) { return graphSet == kGraphSetPlayer || graphSet == kGraphSetTerrorist; }

}  // namespace

CoverSystem* g_GameCoverSystem = nullptr;

uint8_t CharacterController::IsAtCoverEdge(bool strict, uint8_t* out) const {
    const CoverSenseResult* r = CurrentContinual(coverBlock);
    const int32_t bits = strict ? kCoverEdgePresent | kCoverEdgeStrict : kCoverEdgePresent;
    return CharacterFlag(r && EdgeHas(*r, bits), out);
}

bool CharacterController::IsContinualCoverCurrent() const { return CurrentContinual(coverBlock) != nullptr; }

uint8_t CharacterController::CanPeek(int32_t side, uint8_t* out) const {
    const CoverSenseResult* r = CurrentContinual(coverBlock);
    bool can = false;
    if (r && (side == 1 || side == 2)) {
        // Facing into the surface from the segment's middle: an end counter-clockwise of that line is on the left.
        const float ox = 0.5f * (r->start.x + r->end.x), oy = 0.5f * (r->start.y + r->end.y);
        const float dx = -r->coverNormal.x, dy = -r->coverNormal.y;
        for (int i = 0; i < 2 && !can; ++i) {
            if (!(r->edgeFlags[i] & kCoverEdgePresent)) continue;
            const Vec4& p = i == 0 ? r->start : r->end;
            const bool left = dy * (p.x - ox) - dx * (p.y - oy) < 0.0f;
            can = left == (side == 1);
        }
    }
    return CharacterFlag(can, out);
}

uint8_t CharacterController::CanMoveLaterally(uint8_t* out) const {
    const CoverSenseResult* r = CurrentContinual(coverBlock);
    return CharacterFlag(r && (EdgeHas(*r, kCoverEdgePresent | kCoverEdgeLateralA) ||
                               EdgeHas(*r, kCoverEdgePresent | kCoverEdgeLateralB)),
                         out);
}

uint8_t CharacterController::CanShimmy(uint8_t* out) const {
    const CoverSenseResult* r = CurrentContinual(coverBlock);
    return CharacterFlag(r && (EdgeHas(*r, kCoverEdgePresent | kCoverEdgeShimmyA) ||
                               EdgeHas(*r, kCoverEdgePresent | kCoverEdgeShimmyB)),
                         out);
}

uint8_t CharacterController::CanVault(uint8_t* out) const {
    const CoverSenseResult* r = CurrentContinual(coverBlock);
    const int32_t bits = kCoverSurfaceLow | kCoverSurfaceVault;
    return CharacterFlag(r && (r->surfaceFlags & bits) == bits, out);
}

uint8_t CharacterController::IsLowOpenCover(uint8_t* out) const {
    const CoverSenseResult* r = CurrentContinual(coverBlock);
    const int32_t bits = kCoverSurfaceLow | kCoverSurfaceOpen;
    return CharacterFlag(r && (r->surfaceFlags & bits) == bits, out);
}

uint8_t CharacterController::IsLowCover(uint8_t* out) const {
    int32_t mode = kCoverSenseContinual;
    for (int32_t k : {kCoverSenseInitial, kCoverSenseCoverToCover, kCoverSenseExternalCorner}) {
        if (coverBlock.resultInUse[k]) {
            mode = k;
            break;
        }
    }
    return CharacterFlag((coverBlock.senseResults[mode].surfaceFlags & kCoverSurfaceLow) != 0, out);
}

uint8_t CharacterController::IsAtCameraCoverEdge(uint8_t* out) const {
    if (coverBlock.resultInUse[kCoverSenseInitial]) {
        const CoverSenseResult& r = coverBlock.senseResults[kCoverSenseInitial];
        return CharacterFlag(r.surface && EdgeHas(r, kCoverEdgeInitial | kCoverEdgeCamera), out);
    }
    const CoverSenseResult& r = coverBlock.senseResults[kCoverSenseContinual];
    return CharacterFlag(r.surface && EdgeHas(r, kCoverEdgePresent | kCoverEdgeCamera), out);
}

uint8_t CharacterController::HasCoverCandidate(uint8_t* out) const {
    return CharacterFlag(!IsInCover() && coverBlock.senseResults[kCoverSenseInitial].surface, out);
}

uint8_t CharacterController::GetCoverSurface(int32_t& kind, int32_t& id) const {
    const CoverSenseResult& r = coverBlock.senseResults[kCoverSenseContinual];
    if (!r.surface) return 0;
    kind = r.surfaceKind;
    id = r.surfaceId;
    return 1;
}

uint8_t CharacterController::GetPlayerCoverSurface(int32_t& kind, int32_t& id) {
    const CharacterController* player = GetPlayerCharacterController();
    return player ? player->GetCoverSurface(kind, id) : 0;
}

void CharacterController::ListTriggerCoverStates(int32_t graphSet, KLTArrayOf<const char*>& names) {
    if (graphSet == kGraphSetPlayer) Append(kPlayerTriggerCoverStates, names);
    else if (graphSet == kGraphSetTerrorist) Append(kSoldierTriggerCoverStates, names);
}

void CharacterController::ListEnterCoverStates(int32_t graphSet, KLTArrayOf<const char*>& names) {
    if (HasCoverLists(graphSet)) Append(kEnterCoverStates, names);
}

void CharacterController::ListContinualCoverStates(int32_t graphSet, KLTArrayOf<const char*>& names) {
    if (HasCoverLists(graphSet)) Append(kContinualCoverStates, names);
}

void CharacterController::ListCoverToCoverStates(KLTArrayOf<const char*>& names) {
    Append(kCoverToCoverStates, names);
}

void CharacterController::ListExternalCornerStates(KLTArrayOf<const char*>& names) {
    Append(kExternalCornerStates, names);
}

void CharacterController::GetCameraPitchLimits(float& lowest, float& highest, uint8_t& apply) const {
    highest = 75.0f;
    if (InStates(kWaterManipulateStates, currentState)) {
        apply = 1;
        lowest = -7.0f;
        if (!heldWaterBody) return;
        const auto extent = [&](uint32_t property) {
            return heldWaterBody->HasProperty(property) ? heldWaterBody->GetProperty(property).AsFloat() : 0.0f;
        };
        const Vec4 a1 = GetHeldBodyAxis(kHeldAxisFirst);
        const Vec4 a2 = GetHeldBodyAxis(kHeldAxisSecond);
        const float s1 = extent(kHeldExtentFirst) + kHeldExtentMargin;
        const float s2 = extent(kHeldExtentSecond) + kHeldExtentMargin;
        const Vec3 body = heldWaterBody->GetPosition();
        // The aim point is kept in game units; the body is in physics units.
        const Vec3 aim = GameToPhysics(MakeVec3(aimPoint.x, aimPoint.y, aimPoint.z));
        const Vec4 v{body.x + s1 * a1.x + s2 * a2.x - aim.x, body.y + s1 * a1.y + s2 * a2.y - aim.y,
                     body.z + s1 * a1.z + s2 * a2.z - aim.z, 0.0f};
        const float length = std::sqrt(Vec4Dot3(v, v));
        const float sine = length > 0.0f ? std::clamp(v.z / length, -1.0f, 1.0f) : 0.0f;
        lowest = kCoverRadiansToDegrees * std::asin(sine);
        return;
    }
    if (InStates(kClimbPitchStates, currentState)) {
        apply = 0;
        lowest = -89.0f;
        const Vec4 camera{stepCameraForward.x, stepCameraForward.y, -stepCameraForward.z, 0.0f};
        const Vec4& axis = frameAxes[1];
        const float lengths = std::sqrt(Vec4Dot3(camera, camera) * Vec4Dot3(axis, axis));
        const bool lookingAlong =
            lengths > 0.0f && Vec4Dot3(camera, axis) > lengths * std::cos(kClimbLookAlongAngle * kDegreesToRadians);
        float dangle = 0.0f;
        const bool dangling = GetVariableFloat(kVariableDangle, dangle) && dangle >= 0.5f;
        if (lookingAlong && !dangling) lowest = -7.0f;
        return;
    }
    lowest = -75.0f;
    apply = 1;
}

void CharacterController::GetCameraYawLimits(Vec4& first, Vec4& second) const {
    first = Vec4{};
    second = Vec4{};
    const Vec4 r{frameAxes[0].x, frameAxes[0].y, frameAxes[0].z, 0.0f};
    const Vec4 minusR{-r.x, -r.y, -r.z, 0.0f};
    const auto defaultWindow = [&] {
        first = Turn(minusR, 20.0f);
        second = Turn(r, -20.0f);
    };
    if (InStates(kClimbYawStates, currentState)) {
        float dangle = 0.0f;
        if ((behaviourFlags & kFlagNoClimbYawLimits) || (GetVariableFloat(kVariableDangle, dangle) && dangle >= 0.5f))
            return;
        defaultWindow();
        return;
    }
    const bool right = InStates(kRightCoverStates, currentState);
    if (!right && !InStates(kLeftCoverStates, currentState)) return;
    float coverHeight = 0.0f;
    if (GetVariableFloat(kVariableCoverHeight, coverHeight) && coverHeight > 0.5f) {
        if (!IsAtCoverEdge(true)) {
            defaultWindow();
        } else if (right) {
            first = Turn(minusR, 105.0f);
            second = Turn(r, -20.0f);
        } else {
            float blindfire = 0.0f;
            const bool blind = GetVariableFloat(kVariableBlindfire, blindfire) && blindfire > 0.0f;
            first = Turn(minusR, 20.0f);
            second = Turn(r, blind ? -95.0f : -105.0f);
        }
        return;
    }
    if (!IsLowOpenCover()) defaultWindow();
}

CharacterController::CoverAimWindow CharacterController::GetCoverAimWindow() const {
    CoverAimWindow w;
    const CoverSenseResult* r = IsInCover() ? CurrentContinual(coverBlock) : nullptr;
    if (r) {
        w.side = Vec4{r->end.x - r->start.x, r->end.y - r->start.y, 0.0f, 0.0f};
        w.normal = Vec4{r->coverNormal.x, r->coverNormal.y, 0.0f, 0.0f};
        w.rightSide = InStates(kRightCoverStates, currentState);
        w.noCover = false;
    }
    uint8_t apply = 0;
    GetCameraPitchLimits(w.lowest, w.highest, apply);
    w.noLimit = apply == 0;
    return w;
}

void RecoilRequest::deliver(CharacterController& controller) {
    if (!pending) return;
    controller.SetVariableWord(kVarRecoilKind, recoilKind);
    pending = false;
}
