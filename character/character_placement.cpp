// A character's placement: its ray casters and ground probes, the reset at a position and heading,
// its heading and frame axes, the overrides of the world-from-model, the root motion handed to the
// proxy and keeping upright after getting up.
#include "character/character_placement.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "app/core/random.h"
#include "character/behaviour_node_hooks.h"
#include "character/behaviour_numbers.h"
#include "character/character_controller.h"
#include "platform/behaviour/bhv_output.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_phantoms.h"
#include "platform/physics/phys_proxy.h"
#include "platform/physics/phys_world.h"

namespace {

constexpr uint32_t kFootRayLayer = 4;
constexpr int32_t kProbeLayer = 17;
constexpr float kMinUpDot = 0.1f;

// Variable ids the placement reads and writes.
constexpr int32_t kVarOverhang = 7;
constexpr int32_t kVarModPosX = 82;
constexpr int32_t kVarModPosY = 83;
constexpr int32_t kVarModPosZ = 84;
constexpr int32_t kVarDeadVariant = 122;

constexpr int32_t kStateJogGraph = 2;
constexpr int32_t kStatePowerIdleTargetStrafe = 108;

constexpr float kAxisEpsilon = 1.1920929e-7f;
constexpr float kUprightDot = 0.9993908f;  // cos 2 degrees
Vec4 ToVec4(const Vec3& v) { return Vec4{v.x, v.y, v.z, 0.0f}; }

float Length3(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

// The shape a hit met: a list's child by the hit's shape key.
const PhysShape* HitShape(const PhysRayHit& hit) {
    const PhysShape* shape = hit.body ? hit.body->Shape() : nullptr;
    if (shape && shape->Type() == kPhysShapeList && hit.shapeKey >= 0 && hit.shapeKey < shape->ChildCount())
        return shape->ChildAt(hit.shapeKey);
    return shape;
}

// A hit on a convex translate is pulled back to its rounded surface, never behind the start.
float PulledBackFraction(const PhysRayHit& hit, const Vec4& from, const Vec4& to) {
    float fraction = hit.fraction;
    const PhysShape* shape = HitShape(hit);
    if (shape && shape->Type() == kPhysShapeConvexTranslate) {
        const float length = Length3(to.x - from.x, to.y - from.y, to.z - from.z);
        if (length > 0.0f) fraction -= shape->ConvexRadius() / length;
        if (fraction < 0.0f) fraction = 0.0f;
    }
    return fraction;
}

PhysRayInput RayInput(const Vec4& from, const Vec4& to, uint32_t filterInfo) {
    return PhysRayInput{Vec3FromVec4(from), Vec3FromVec4(to), filterInfo};
}

Vec4 AxisAngle(const Vec4& axis, float angle) { return BhvQuatFromAxisAngle(Vec3FromVec4(axis), angle); }

characterRaycastInterface* g_SharedRaycastInterface = nullptr;

// A penetration ray's hit point and normal.
void PenetrationHit(const PhysRayHit& hit, const Vec4& from, const Vec4& to, Vec4& point, Vec4& normal) {
    const float f = hit.fraction;
    point = Vec4{from.x + f * (to.x - from.x), from.y + f * (to.y - from.y), from.z + f * (to.z - from.z), 0.0f};
    normal = ToVec4(hit.normal);
}

}  // namespace

// --- Ray casters ---

bool CharacterControllerRayCast::castRay(const Vec4& from, const Vec4& to, bool& hit, float& fraction, Vec4& normal) {
    hit = false;
    if (g_CharacterBehaviourHooks.castRay)
        return hit = g_CharacterBehaviourHooks.castRay(m_world, m_filterInfo, from, to, fraction, normal) != 0;
    if (!m_world) return false;
    PhysClosestRayCollector collector;
    m_world->CastRay(RayInput(from, to, m_filterInfo), collector);
    if (!collector.HasHit()) return false;
    fraction = PulledBackFraction(collector.Hit(), from, to);
    normal = ToVec4(collector.Hit().normal);
    hit = true;
    return true;
}

bool characterRaycastInterface::castRay(const Vec4& from, const Vec4& to, float& fraction, Vec4& normal) {
    if (!m_world) return false;
    PhysClosestRayCollector collector;
    m_world->CastRay(RayInput(from, to, kFootRayLayer), collector);
    if (!collector.HasHit()) return false;
    const PhysRayHit& hit = collector.Hit();
    const Vec3 g = m_world->GetGravity();
    const float gl = Length3(g.x, g.y, g.z);
    if (gl > 0.0f) {
        const float upDot = -(hit.normal.x * g.x + hit.normal.y * g.y + hit.normal.z * g.z) / gl;
        if (upDot < kMinUpDot) return false;  // a wall: no foothold
    }
    // Written only for an accepted hit: the kit reads nothing on a miss.
    normal = ToVec4(hit.normal);
    fraction = PulledBackFraction(hit, from, to);
    return true;
}

characterRaycastInterface* SharedCharacterRaycastInterface(PhysWorld* world) {
    if (!g_SharedRaycastInterface) g_SharedRaycastInterface = new characterRaycastInterface(world);
    else if (world) g_SharedRaycastInterface->SetWorld(world);
    return g_SharedRaycastInterface;
}

bool RagdollPenetrationRaycastInterface::castRay(const PhysAabbPhantom* phantom, const Vec4& from, const Vec4& to,
                                                 Vec4& point, Vec4& normal) {
    if (!phantom) return false;
    PhysClosestRayCollector collector;
    phantom->CastRay(RayInput(from, to, (uint32_t(m_collisionGroup) << 16) + kFootRayLayer), collector);
    if (!collector.HasHit()) return false;
    PenetrationHit(collector.Hit(), from, to, point, normal);
    return true;
}

void RagdollPenetrationRaycastInterface::castRays(const PhysAabbPhantom* phantom, BhvRagdollRay* rays, int count) {
    const uint32_t info = (uint32_t(m_collisionGroup) << 16) + kFootRayLayer;
    // A ragdoll's segments in one batch or a few, without an allocation.
    constexpr int kBatch = 64;
    PhysRayInput inputs[kBatch];
    PhysClosestRayCollector collectors[kBatch];
    PhysRayCollector* list[kBatch];
    for (int start = 0; start < count; start += kBatch) {
        const int n = std::min(kBatch, count - start);
        BhvRagdollRay* batch = rays + start;
        for (int i = 0; i < n; ++i) {
            batch[i].hit = false;
            inputs[i] = RayInput(batch[i].from, batch[i].to, info);
            collectors[i].Reset();
            list[i] = &collectors[i];
        }
        if (!phantom) continue;
        phantom->CastRays(inputs, list, n);
        for (int i = 0; i < n; ++i) {
            if (!collectors[i].HasHit()) continue;
            PenetrationHit(collectors[i].Hit(), batch[i].from, batch[i].to, batch[i].point, batch[i].normal);
            batch[i].hit = true;
        }
    }
}

// --- Probes ---

bool CharacterController::CastRayWithLayer(int32_t layer, const Vec4& from, const Vec4& to, float& fraction,
                                           Vec4& normal) const {
    CharacterControllerRayCast caster(uint32_t(layer), physicsWorld);
    bool hit = false;
    caster.castRay(from, to, hit, fraction, normal);
    return hit;
}

bool CharacterController::ProbeGroundAhead(const CharacterStepInput& input) const {
    const float len = std::sqrt(forwardAxis.x * forwardAxis.x + forwardAxis.y * forwardAxis.y);
    const float fx = len > 0.0f ? forwardAxis.x / len : 0.0f;
    const float fy = len > 0.0f ? forwardAxis.y / len : 0.0f;
    const Vec4 start{rootPosition.x + 0.75f * fx, rootPosition.y + 0.75f * fy, rootPosition.z + 1.1f, 0.0f};
    const Vec4 end{start.x, start.y, start.z - 1.0f, 0.0f};
    float fraction = 0.0f;
    Vec4 normal{};
    const bool hit = CastRayWithLayer(kProbeLayer, start, end, fraction, normal);
    return hit && input.waterAbovePelvis <= 0.07f;
}

void CharacterController::ProbeOverhang() {
    if (!HasVariable(kVarOverhang)) return;
    BhvRagdollDriver* driver = behaviourCharacter.ragdollDriver;
    BhvRagdollInstance* ragdoll = driver ? driver->GetRagdoll() : nullptr;
    PhysRigidBody* pelvis =
        ragdoll && pelvisBone >= 0 && ragdoll->BodyIndexOfBone(pelvisBone) >= 0 ? ragdoll->BodyOfBone(pelvisBone) : nullptr;
    float value = 1.0f;
    if (pelvis) {
        const Vec4 start = ToVec4(pelvis->GetCenterOfMassWorld());
        const BhvCharacterSetup* setup = behaviourCharacter.Setup();
        const Vec4 forwardMS = setup ? setup->ModelForwardMS() : Vec4{0.0f, 1.0f, 0.0f, 0.0f};
        const Vec3 ahead = BhvQuatRotate(behaviourCharacter.worldFromModel.rotation, Vec3FromVec4(forwardMS));
        const Vec4 end{start.x + ahead.x, start.y + ahead.y, start.z + ahead.z, 0.0f};
        float fraction = 0.0f;
        Vec4 normal{};
        if (CastRayWithLayer(kProbeLayer, start, end, fraction, normal)) value = 0.0f;
    }
    SetVariableFloat(kVarOverhang, value);
}

void CharacterController::ProbeGroundBelow() {
    if (graphSet != kGraphSetPlayer) return;
    if (fallGraceSteps > 0) --fallGraceSteps;
    if (supportedNow) return;
    if (currentState != kStateJogGraph) {
        if (currentState != kStateMoveWalkTarget && currentState != kStatePowerIdleTargetStrafe) return;
        if (!(GetVariableFloat(kVarSpeed) > 0.15f)) return;
    }
    const Vec4 from = behaviourCharacter.worldFromModel.translation;
    const Vec4 to{from.x - upAxis.x, from.y - upAxis.y, from.z - upAxis.z, 0.0f};
    float fraction = 0.0f;
    Vec4 normal{};
    if (CastRayWithLayer(int32_t(kFootRayLayer), from, to, fraction, normal)) fallGraceSteps = 2;
}

bool CharacterController::ProbeBelowHeldBody(float extra) const {
    constexpr uint32_t kDepthKey = 154;
    if (!heldWaterBody || !heldWaterBody->HasProperty(kDepthKey)) return false;
    const float a = heldWaterBody->GetProperty(kDepthKey).AsFloat();
    if (!(a >= 0.6f)) return false;
    const Vec4 from = ToVec4(heldWaterBody->GetPosition());
    const Vec4 to{from.x, from.y, from.z - (a + extra), 0.0f};
    float fraction = 0.0f;
    Vec4 normal{};
    return CastRayWithLayer(kProbeLayer, from, to, fraction, normal);
}

// --- Heading and frame axes ---

void CharacterController::SetHeading(float angle, bool resetTurn) {
    headingChanged = 1;
    behaviourCharacter.worldFromModel.rotation = AxisAngle(upAxis, angle);
    UpdateFrameAxes();
    if (resetTurn) {
        facingDelta = 0.0f;
        desiredFacing = facing;
    }
}

float CharacterController::GetHeadingAngle() const {
    const Vec4& q = behaviourCharacter.worldFromModel.rotation;
    const float w = q.w < -1.0f ? -1.0f : (q.w > 1.0f ? 1.0f : q.w);
    const float angle = 2.0f * std::acos(w);
    if (std::fabs(angle) <= 0.0001f) return angle;
    const float dot = q.x * upAxis.x + q.y * upAxis.y + q.z * upAxis.z;
    return dot < 0.0f ? -angle : angle;
}

void CharacterController::UpdateFrameAxes() {
    facing = ComputeFacing();
    const BhvCharacterSetup* setup = behaviourCharacter.Setup();
    const Vec4 rightMS = setup ? setup->ModelRightMS() : Vec4{1.0f, 0.0f, 0.0f, 0.0f};
    const Vec4 forwardMS = setup ? setup->ModelForwardMS() : Vec4{0.0f, 1.0f, 0.0f, 0.0f};
    const Vec4 upMS = setup ? setup->ModelUpMS() : Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    const Vec4& q = behaviourCharacter.worldFromModel.rotation;
    rightAxis = ToVec4(BhvQuatRotate(q, Vec3FromVec4(rightMS)));
    forwardAxis = ToVec4(BhvQuatRotate(q, Vec3FromVec4(forwardMS)));
    upAxisWorld = ToVec4(BhvQuatRotate(q, Vec3FromVec4(upMS)));
    bodyAxis = upAxisWorld;
    if (behaviourCharacter.ragdollDriver && headBone >= 0 && pelvisBone >= 0) {
        bool hasHead = false, hasPelvis = false;
        const Vec4 head = GetBoneBodyPosition(headBone, &hasHead);
        const Vec4 pelvis = GetBoneBodyPosition(pelvisBone, &hasPelvis);
        if (hasHead && hasPelvis) {
            const Vec4 d{head.x - pelvis.x, head.y - pelvis.y, head.z - pelvis.z, 0.0f};
            const float len = Length3(d.x, d.y, d.z);
            bodyAxis = len > 0.0f ? Vec4{d.x / len, d.y / len, d.z / len, 0.0f} : Vec4{0.0f, 0.0f, 0.0f, 0.0f};
        }
    }
    frameAxes[0] = Vec4{rightAxis.x, rightAxis.y, rightAxis.z, 0.0f};
    frameAxes[1] = Vec4{forwardAxis.x, forwardAxis.y, forwardAxis.z, 0.0f};
    frameAxes[2] = Vec4{upAxisWorld.x, upAxisWorld.y, upAxisWorld.z, 0.0f};
    frameAxes[3] = Vec4{bodyAxis.x, bodyAxis.y, bodyAxis.z, 0.0f};
    rootPosition = behaviourCharacter.worldFromModel.translation;
    UpdateAimPoint();
}

void CharacterController::UpdateAimPoint() {
    Vec4 p{rootPosition.x * 100.0f, rootPosition.y * 100.0f, -rootPosition.z * 100.0f, 0.0f};
    if (graphSet == kGraphSetPyra || graphSet == kGraphSetRobot || graphSet == kGraphSetPyraHead) {
        aimPoint = p;
        return;
    }
    bool low = false;
    float coverHeight = 0.0f;
    if (IsInCover() && (!GetVariableFloat(kVarCoverHeight, coverHeight) || coverHeight < 0.5f)) {
        p.z -= 50.0f;
        low = true;
    }
    if (IsRagdolling()) {
        bool hasPelvis = false;
        const Vec4 pelvis = pelvisBone >= 0 ? GetBoneBodyPosition(pelvisBone, &hasPelvis) : Vec4{};
        // Without a pelvis body the ragdolled character is aimed at where its root stands.
        aimPoint = hasPelvis ? Vec4{pelvis.x * 100.0f, pelvis.y * 100.0f, -pelvis.z * 100.0f, 0.0f} : p;
        return;
    }
    switch (currentState) {
        case 8: case 9: case 11: case 114: case 115: p.z -= 50.0f; break;
        default:
            if (!low) p.z -= 100.0f;
            break;
    }
    aimPoint = p;
}

// --- World-from-model ---

void CharacterController::ApplyWorldFromModelOverrides() {
    BhvQsTransform& t = behaviourCharacter.worldFromModel;
    if (forceRotation) t.rotation = forcedRotation;
    if (forcePosition && std::isfinite(forcedPosition.x) && std::isfinite(forcedPosition.y) &&
        std::isfinite(forcedPosition.z))
        t.translation = Vec4{forcedPosition.x, forcedPosition.y, forcedPosition.z, t.translation.w};
    float x = 0.0f, y = 0.0f, z = 0.0f;
    if ((behaviourFlags & 0x400) && GetVariableFloat(kVarModPosX, x) && GetVariableFloat(kVarModPosY, y) &&
        GetVariableFloat(kVarModPosZ, z))
        t.translation = Vec4{x, y, z, t.translation.w};
}

BhvQsTransform CharacterController::ComputeRootMotion() {
    if (behaviourFlags & 0x08) turnAngle = 0.0f;
    const BhvQsTransform& now = behaviourCharacter.worldFromModel;
    const BhvQsTransform& before = previousWorldFromModel;
    BhvQsTransform out;
    const Vec3 d = MakeVec3(now.translation.x - before.translation.x, now.translation.y - before.translation.y,
                            now.translation.z - before.translation.z);
    out.translation = ToVec4(BhvQuatRotate(BhvQuatConjugate(before.rotation), d));
    auto ratio = [](float a, float b) { return b != 0.0f ? a / b : 1.0f; };
    out.scale = Vec4{ratio(now.scale.x, before.scale.x), ratio(now.scale.y, before.scale.y),
                     ratio(now.scale.z, before.scale.z), 1.0f};
    out.rotation = AxisAngle(upAxis, turnAngle);
    rootMotion = out;
    return out;
}

void CharacterController::KeepUpright() {
    Vec4& q = behaviourCharacter.worldFromModel.rotation;
    const float vl = Length3(q.x, q.y, q.z);
    if (!(vl > kAxisEpsilon)) return;
    const Vec4 axis{q.x / vl, q.y / vl, q.z / vl, 0.0f};
    const bool down = axis.z < 0.0f;
    const float sign = down ? -1.0f : 1.0f;
    const float dot = sign * (axis.x * upAxis.x + axis.y * upAxis.y + axis.z * upAxis.z);
    if (dot >= kUprightDot) return;
    const float w = q.w < -1.0f ? -1.0f : (q.w > 1.0f ? 1.0f : q.w);
    const float angle = 2.0f * std::acos(w);
    q = AxisAngle(upAxis, down ? -angle : angle);
}

void CharacterController::SettleAfterGetUp() {
    const int32_t s = currentState;
    const bool uprightState = s == 0 || s == 1 || s == 8 || s == 346 || s == 439;
    const Vec4& q = behaviourCharacter.worldFromModel.rotation;
    if (Length3(q.x, q.y, q.z) > 1.19e-7f && uprightState) KeepUpright();
    if (IsInFixedStateList(true, false, false)) {
        settleCounter = 1;
        return;
    }
    if (s != 8) {
        if (settleCounter < 1 || settleCounter >= 50) {
            settleCounter = 0;
            return;
        }
        if (settleCounter < 11) KeepUpright();
        ++settleCounter;
        if (!(s == 0 || s == 1 || s == 346 || s == 439)) return;
    } else {
        settleCounter = 0;
    }
    if (proxy) {
        Vec4& t = behaviourCharacter.worldFromModel.translation;
        const Vec3 p = proxy->GetPosition();
        if (t.z > p.z) {
            t.z = p.z;
            footIkErrorSum = 0.0f;
        }
    }
}

bool CharacterController::GetRagdollPoseModelSpace(BhvQsTransform& out, BhvQsTransform* pose) {
    BhvRagdollDriver* driver = behaviourCharacter.ragdollDriver;
    BhvRagdollInstance* ragdoll = driver ? driver->GetRagdoll() : nullptr;
    if (currentState != kStateRagdoll || !pose || !ragdoll) return false;
    out = behaviourCharacter.worldFromModel;
    ragdoll->GetPoseModelSpace(pose, out);
    return true;
}

// --- Reset ---

namespace {

// The model-space pose of the ragdoll skeleton for the character's animation pose: generated once
// by an active graph, else the animation skeleton's reference pose, mapped onto the ragdoll.
bool RagdollPoseForReset(CharacterController& c, const BhvContext& context, BhvRagdollInstance* ragdoll,
                         std::vector<BhvQsTransform>& out) {
    const BhvCharacterSetup* setup = c.behaviourCharacter.Setup();
    const BhvSkeleton* ragdollSkeleton = ragdoll ? ragdoll->Skeleton() : nullptr;
    if (!ragdollSkeleton) return false;
    const BhvSkeleton* animationSkeleton = setup && setup->animationSkeleton ? setup->animationSkeleton.Get() : ragdollSkeleton;
    BhvPose animationPose(animationSkeleton);
    BhvGraph* graph = c.behaviourGraph;
    if (graph && graph->IsActive()) {
        BhvGeneratorOutput output(animationSkeleton->BoneCount(), ragdoll->BoneCount(), graph->GraphTrackCount(), 0, 0, 0);
        if (c.behaviourCharacter.ragdollDriver) c.behaviourCharacter.ragdollDriver->PreGenerate(context);
        graph->Generate(context, output, false, 0.0f, true);
        if (output.IsWritten(BhvGeneratorOutput::kTrackPose))
            animationPose.SetLocalPose(output.Pose(), output.PoseBoneCount());
    }
    BhvPose ragdollPose(ragdollSkeleton);
    const BhvSkeletonMapper* mapper = setup ? setup->animationToRagdollSkeletonMapper.Get() : nullptr;
    if (mapper) mapper->MapPose(animationPose, ragdollPose);
    else if (animationSkeleton == ragdollSkeleton) ragdollPose.SetModelPose(animationPose.ModelPose().data(), animationPose.BoneCount());
    else return false;
    out = ragdollPose.ModelPose();
    return true;
}

}  // namespace

void CharacterController::Reset(float angle, const Vec4& position) {
    if (graphSet == kGraphSetTerroristDead) {
        // Drawn from the place the body is laid at: when streaming lays a corpse out does not move what others draw.
        RandomGenerator place{RandomStreamSeed(std::bit_cast<uint32_t>(position.x) ^ std::bit_cast<uint32_t>(position.y),
                                               std::bit_cast<uint32_t>(angle))};
        const int32_t variant = 1 + ((place.Int(-1) >> 15) & 1);
        // A float variable takes the value 1.0 or 2.0, not the word 1 or 2 (a float of almost 0).
        const int32_t index = behaviourGraph ? behaviourGraph->VariableIndexOfId(kVarDeadVariant) : -1;
        if (index >= 0 && behaviourGraph->VariableType(index) == kBhvVariableFloat)
            SetVariableFloat(kVarDeadVariant, float(variant));
        else
            SetVariableWord(kVarDeadVariant, variant);
    }
    if (proxyPhantom && proxyShapes[0]) proxyPhantom->SetShape(proxyShapes[0]);
    proxyShapeIndex = 0;

    const BhvContext context = behaviourCharacter.MakeContext(physicsWorld);
    if (behaviourGraph && behaviourGraph->IsActive()) {
        behaviourGraph->Deactivate(context);
        behaviourGraph->Activate(context);
    }
    BhvRagdollDriver* driver = behaviourCharacter.ragdollDriver;
    if (driver) driver->Reset();

    BhvQsTransform& wfm = behaviourCharacter.worldFromModel;
    wfm.translation = Vec4{position.x, position.y, position.z, 0.0f};
    wfm.rotation = AxisAngle(upAxis, angle);  // from the identity
    behaviourCharacter.raycastInterface = SharedCharacterRaycastInterface(physicsWorld);

    BhvRagdollInstance* ragdoll = driver ? driver->GetRagdoll() : nullptr;
    std::vector<BhvQsTransform> ragdollPose;
    if (ragdoll && RagdollPoseForReset(*this, context, ragdoll, ragdollPose))
        ragdoll->SetPoseModelSpace(ragdollPose.data(), wfm);

    if (proxy) {
        proxy->SetPosition(Vec3FromVec4(position));
        proxy->SetLinearVelocity(MakeVec3(0.0f, 0.0f, 0.0f));
    }

    airborneTime = 0.0f;
    descentTime = 0.0f;
    ragdollTime = 0.0f;
    speedScale = 0.0f;
    turnAngle = 0.0f;
    forcePosition = 0;
    forceRotation = 0;
    lastWaterDepth = waterDropTotal = waterDropTime = 0.0f;
    waterHeightVelocity = 0.0f;
    surfaceRiseRate = surfaceSampleHeight = surfaceSampleTime = 0.0f;
    lastFreePosition = Vec4{};
    waterAcceleration = Vec4{};
    fallGraceSteps = 0;
    behaviourFlags = 0;
    behaviourInfoFlags = 0;
    stanceToggle = 1.0f;
    awaitingStep = 1;

    // The state the fresh graph stands in, and the layers and keyframed bones that state asks for, are taken now:
    // a body placed anew (a pooled character lent again among them) does not act on its old state until its step.
    UpdateCurrentState();
    UpdateFrameAxes();
    RestartFacialController();
    if (penetrationDetector) penetrationDetector->Reset();
    penetrationResults.clear();
    UpdateKeyframedBones();
    UpdateRagdollCollisionLayers();

    behaviourBit30Timer = -1.0f;
    behaviourBit30Fired = 0;
    for (float& low : manipulationRangeLow) low = -1.0f;
    for (float& high : manipulationRangeHigh) high = 1.0f;
    manipulationHands[0] = manipulationHands[1] = -1;
    misalignTime = 0.0f;
    stateTime = 0.0f;
    stateTimeState = -1;
    axisTurnRate = 0.0f;
    previousAxis = Vec4{};
    ReleaseManipulatedBody();
    pelvisPosition = previousPelvisPosition = Vec4{};
    SetHeldWaterBody(nullptr);
    gripPointA = gripPointB = Vec4{};
    manipulationVelocity = Vec4{};
    holdingRelease = 0;
    riseSpeed = riseTime = 0.0f;
    pendingEvent = -1;
    ragdollSubmergedTime = 0.0f;
}
