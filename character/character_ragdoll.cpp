// The character's ragdoll: one template per animation pool cloned for each character, its filter
// infos and properties, leaving and entering the world with the character, the collision layers
// by ragdoll control, the key-framed bone choice, bodies stuck in the world and their recovery,
// the bone queries; and the ragdoll and foot-IK modifiers wrapped around the graph's states.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/core/console.h"
#include "character/behaviour_node_hooks.h"
#include "character/behaviour_numbers.h"
#include "character/character_controller.h"
#include "physics/physics_lock.h"
#include "platform/behaviour/bhv_animation.h"
#include "platform/behaviour/bhv_clip.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_loader.h"
#include "platform/behaviour/bhv_modifiers.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "platform/physics/phys_filter.h"
#include "platform/physics/phys_phantoms.h"
#include "platform/physics/phys_proxy.h"
#include "platform/physics/phys_world.h"

namespace {

constexpr int32_t kLayerRagdollDriven = 3;
constexpr int32_t kLayerRagdollHuman = 5;
constexpr int32_t kLayerRagdollCreature = 13;
constexpr int32_t kLayerDisabled = 20;
constexpr uint32_t kPropertyCharacterLeg = 100;
constexpr uint32_t kPropertyCharacterBody = 5120;
constexpr float kTemplateLimitScale = 1.5f;
constexpr float kPlayerMassScale = 0.65f;

BhvRef<BhvRagdollInstance> g_RagdollTemplates[kAnimationPoolCount];

bool IsCreatureSet(int32_t set) { return set == kGraphSetPyra || set == kGraphSetRobot || set == kGraphSetPyraHead; }
bool IsDeadSet(int32_t set) {
    return set == kGraphSetTerroristDead || set == kGraphSetPassengerMaleDead || set == kGraphSetPassengerFemaleDead;
}
// Candidate names per role, left then right: the pools name their ragdoll bones in one of two ways.
struct LimbNames {
    const char* left[2];
    const char* right[2];
};
const LimbNames kLimbNames[CharacterController::RagdollBoneSet::kLimbCount] = {
    {{"Ragdoll_Bip01 L Clavicle01", nullptr}, {"Ragdoll_Bip01 R Clavicle01", nullptr}},
    {{"Ragdoll_Bip01_LeftArm", "Ragdoll_Bip01 L UpperArm01"}, {"Ragdoll_Bip01_RightArm", "Ragdoll_Bip01 R UpperArm01"}},
    {{"Ragdoll_Bip01_LeftForeArm", "Ragdoll_Bip01 L Forearm01"},
     {"Ragdoll_Bip01_RightForeArm", "Ragdoll_Bip01 R Forearm01"}},
    {{"Ragdoll_Bip01_LeftHand", "Ragdoll_Bip01 L Hand01"}, {"Ragdoll_Bip01_RightHand", "Ragdoll_Bip01 R Hand01"}},
    {{"Ragdoll_Bip01_LeftUpleg", "Ragdoll_Bip01 L Thigh01"}, {"Ragdoll_Bip01_RightUpleg", "Ragdoll_Bip01 R Thigh01"}},
    {{"Ragdoll_Bip01_LeftLeg", "Ragdoll_Bip01 L Calf01"}, {"Ragdoll_Bip01_RightLeg", "Ragdoll_Bip01 R Calf01"}},
    {{"Ragdoll_Bip01_LeftFoot", "Ragdoll_Bip01 L Foot01"}, {"Ragdoll_Bip01_RightFoot", "Ragdoll_Bip01 R Foot01"}},
};
const char* const kPelvisNames[] = {"Ragdoll_Bip01 Pelvis01", "Ragdoll_Bip01_Spine1"};
const char* const kNeckNames[] = {"Ragdoll_Bip01 Neck01", "Ragdoll_Bip01 Spine03"};  // the soldiers' third spine body
const char* const kHeadNames[] = {"Ragdoll_Bip01_Head", "Ragdoll_Bip01 Head01"};
const char* const kSpineNames[] = {"Ragdoll_Bip01 Spine01", "Ragdoll_Bip01 Spine02", "Ragdoll_Bip01 Spine03"};

// The skeleton's first bone of exactly that name; -1 when none.
int16_t ExactBone(const BhvSkeleton* skeleton, const char* name) {
    if (!skeleton || !name) return -1;
    for (size_t i = 0; i < skeleton->boneNames.size() && i < 0x7fff; ++i)
        if (skeleton->boneNames[i] == name) return int16_t(i);
    return -1;
}

int16_t FindFirst(const BhvSkeleton* skeleton, const char* const* names, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const int16_t bone = ExactBone(skeleton, names[i]);
        if (bone >= 0) return bone;
    }
    return -1;
}

const BhvSkeleton* RagdollSkeletonOf(const BhvCharacter& character) {
    if (character.ragdollDriver)
        if (const BhvRagdollInstance* r = character.ragdollDriver->GetRagdoll())
            if (r->Skeleton()) return r->Skeleton();
    const BhvCharacterSetup* setup = character.Setup();
    return setup ? setup->ragdollSkeleton.Get() : nullptr;
}

bool HasJointMotors(const PhysConstraint* c) {
    return c->Kind() == kPhysConstraintLimitedHinge || c->Kind() == kPhysConstraintRagdoll;
}

std::vector<int16_t> AllBones(int32_t count) {
    std::vector<int16_t> bones;
    for (int32_t i = 0; i < count; ++i) bones.push_back(int16_t(i));
    return bones;
}

// Replaces generator G of a state by a modifier generator over G running the list.
void WrapState(BhvStateMachine::StateInfo& state, BhvModifierList* list, BhvGenerator* child, const char* name) {
    BhvRef<BhvModifierGenerator> wrap = BhvModifierGenerator::Make(name ? name : "", list, child);
    state.generator = wrap;
}

}  // namespace

void CharacterController::RagdollBoneSet::Clear() {
    for (auto& limb : limbs) limb[0] = limb[1] = -1;
    for (int16_t& s : spine) s = -1;
    spineCount = 0;
    pelvis = neck = head = -1;
    poseMatching[0] = poseMatching[1] = poseMatching[2] = -1;
}

void CharacterController::ClearRagdollTemplates() {
    for (BhvRef<BhvRagdollInstance>& t : g_RagdollTemplates) t.Reset();
}

// --- Services of the behaviour modifiers ---

void CharacterController::FillRagdollBoneSet(BhvCharacter& character, RagdollBoneSet& set, int32_t pool) {
    (void)pool;  // every pool names its bones in one of the two namings of the tables
    set.Clear();
    if (BhvCharacterSetup* setup = character.Setup())
        if (BhvCharacterData* data = setup->characterData.Get()) {
            data->modelUpMS = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
            data->modelForwardMS = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
            data->modelRightMS = Vec4{1.0f, 0.0f, 0.0f, 0.0f};
        }
    const BhvSkeleton* skeleton = RagdollSkeletonOf(character);
    if (!skeleton) return;
    for (int32_t limb = 0; limb < RagdollBoneSet::kLimbCount; ++limb) {
        set.limbs[limb][0] = FindFirst(skeleton, kLimbNames[limb].left, 2);
        set.limbs[limb][1] = FindFirst(skeleton, kLimbNames[limb].right, 2);
    }
    for (const char* name : kSpineNames) {
        const int16_t bone = ExactBone(skeleton, name);
        if (bone >= 0 && set.spineCount < RagdollBoneSet::kMaxSpine) set.spine[set.spineCount++] = int16_t(bone);
    }
    set.pelvis = FindFirst(skeleton, kPelvisNames, 2);
    set.neck = FindFirst(skeleton, kNeckNames, 2);
    set.head = FindFirst(skeleton, kHeadNames, 2);
    set.poseMatching[0] = set.pelvis;
    set.poseMatching[1] = set.head;
    set.poseMatching[2] = set.limbs[RagdollBoneSet::kUpperArm][1];
}

BhvRef<BhvRagdollInstance> CharacterController::BuildRagdollInstance(const BhvRagdollInstance* data,
                                                                     BhvCharacter& character) {
    if (g_CharacterBehaviourHooks.attachRagdoll) return g_CharacterBehaviourHooks.attachRagdoll(data, character);
    if (!data) return {};
    // The file's instance stays as loaded: the character's is a copy with its own bodies.
    BhvRef<BhvRagdollInstance> ragdoll = BhvRef<BhvRagdollInstance>::Adopt(data->Clone(BhvRagdollInstance::CLONE_DATAS_WITH_MOTORS));
    if (!ragdoll || ragdoll->Build() != 1) return {};
    return ragdoll;
}

void CharacterController::CloneRagdollConstraintMotors(BhvRagdollInstance* ragdoll) {
    if (g_CharacterBehaviourHooks.cloneRagdollMotors) return g_CharacterBehaviourHooks.cloneRagdollMotors(ragdoll);
    if (!ragdoll) return;
    for (int32_t i = 1; i < ragdoll->ConstraintCount(); ++i) {
        PhysConstraint* c = ragdoll->ConstraintInstance(i)->Constraint();
        if (!HasJointMotors(c)) continue;
        for (int slot = 0; slot < kPhysMotorSlots; ++slot) {
            PhysConstraintMotor* motor = c->GetMotor(slot);
            if (!motor) continue;
            PhysConstraintMotor* copy = motor->Clone();
            c->SetMotor(slot, copy);  // takes its reference and drops the shared one
            copy->Release();
        }
    }
}

void CharacterController::ClearRagdollConstraintFriction(BhvRagdollInstance* ragdoll) {
    if (g_CharacterBehaviourHooks.clearRagdollJointFriction)
        return g_CharacterBehaviourHooks.clearRagdollJointFriction(ragdoll);
    if (!ragdoll) return;
    for (int32_t i = 1; i < ragdoll->ConstraintCount(); ++i) {
        PhysConstraint* c = ragdoll->ConstraintInstance(i)->Constraint();
        if (HasJointMotors(c)) c->SetMaxFrictionTorque(0.0f);
    }
}

void CharacterController::SetRagdollBodyFilterInfo(BhvRagdollInstance* ragdoll, int32_t group, int32_t layer) {
    if (g_CharacterBehaviourHooks.setRagdollFilterInfo)
        return g_CharacterBehaviourHooks.setRagdollFilterInfo(ragdoll, uint16_t(group), uint32_t(layer));
    if (!ragdoll) return;
    for (PhysRigidBody* body : ragdoll->RigidBodies()) body->SetCollisionFilterInfo(CharacterFilterInfo(group, layer));
}

void CharacterController::AddRagdollBodyProperty(BhvCharacter& character, uint32_t key, const int16_t* bones,
                                                 int32_t count) {
    if (g_CharacterBehaviourHooks.tagRagdollBodies)
        return g_CharacterBehaviourHooks.tagRagdollBodies(character, key, bones, count);
    BhvRagdollInstance* ragdoll = character.ragdollDriver ? character.ragdollDriver->GetRagdoll() : nullptr;
    if (!ragdoll) return;
    const PhysPropertyValue value = PhysPropertyValue::Pointer(&character);
    if (!bones) {
        for (PhysRigidBody* body : ragdoll->RigidBodies()) body->AddProperty(key, value);
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        if (PhysRigidBody* body = bones[i] >= 0 ? ragdoll->BodyOfBone(bones[i]) : nullptr) body->AddProperty(key, value);
}

void CharacterController::SetKeyframedBonesAll(BhvKeyframeBonesModifier* modifier, int32_t boneCount, bool on) {
    if (!modifier) return;
    modifier->keyframedBonesList = on ? AllBones(boneCount) : std::vector<int16_t>{};
}

void CharacterController::SetKeyframedBone(BhvKeyframeBonesModifier* modifier, int32_t bone, bool on) {
    if (!modifier || bone < 0) return;
    std::vector<int16_t>& list = modifier->keyframedBonesList;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == bone) {
            if (!on) list.erase(list.begin() + std::ptrdiff_t(i));
            return;
        }
    if (on) list.push_back(int16_t(bone));
}

void CharacterController::SetKeyframedArmChain(BhvKeyframeBonesModifier* modifier, const RagdollBoneSet& set,
                                               int32_t side, bool on) {
    if (side < 0 || side > 1) return;
    for (int32_t limb : {RagdollBoneSet::kHand, RagdollBoneSet::kForearm, RagdollBoneSet::kUpperArm})
        SetKeyframedBone(modifier, set.limbs[limb][side], on);
}

void CharacterController::FootIkStep(float dt, BhvRagdollDriver* driver, BhvRagdollInstance* ragdoll,
                                     FootIkRecord& record) {
    (void)dt;  // the graph's foot IK modifier solves the pose as it is generated
    if (!record.modifier) {
        record.active = 0;
        return;
    }
    const bool limp = driver && ragdoll && (driver->IsPoweredControllerActive() || driver->GetMode() == BhvRagdollDriver::kModeFree);
    record.active = limp ? 0 : 1;
    record.modifier->enable = !limp;
    record.errorOut = limp ? 0.0f : record.modifier->errorOut;
}

void CharacterController::RestartFacialController() { facialBehaviour.restart(); }

// --- Set-up ---

int CharacterController::SetUpRagdoll(BhvLoader& loader, const char* path) {
    const bool pooled = animationPool >= 0 && animationPool < kAnimationPoolCount && g_RagdollTemplates[animationPool];
    BhvRef<BhvResource> file = pooled || !path ? BhvRef<BhvResource>{} : loader.Load(path);
    return SetUpRagdollFrom(file ? file->FindObject<BhvRagdollInstance>() : nullptr);
}

int CharacterController::SetUpRagdollFrom(const BhvRagdollInstance* data) {
    const bool inPool = animationPool >= 0 && animationPool < kAnimationPoolCount;
    BhvRef<BhvRagdollInstance> keep;
    BhvRef<BhvRagdollInstance>& entry = inPool ? g_RagdollTemplates[animationPool] : keep;
    const bool first = !entry;
    if (first) {
        entry = BuildRagdollInstance(data, behaviourCharacter);
        if (!entry) return 0;
    }
    if (!behaviourCharacter.ragdollDriver) {
        ownRagdollDriver = std::make_unique<BhvRagdollDriver>();
        behaviourCharacter.ragdollDriver = ownRagdollDriver.get();
        if (const BhvCharacterSetup* setup = behaviourCharacter.Setup())
            ownRagdollDriver->SetSkeletons(setup->animationSkeleton.Get(), setup->animationToRagdollSkeletonMapper.Get(),
                                           setup->ragdollToAnimationSkeletonMapper.Get());
    }
    BhvRagdollDriver* driver = behaviourCharacter.ragdollDriver;
    driver->SetRagdoll(entry.Get());
    BuildBodyPartMaps();
    // A new ragdoll starts with no pending hits and every bone blended in.
    hitReaction.reset();
    keyframeBlend.resetAll();
    drivenBones.clear();
    pelvisBone = ragdollBones.pelvis;
    headBone = ragdollBones.head;
    if (ragdollBones.pelvis < 0 || ragdollBones.head < 0 || ragdollBones.neck < 0)
        ConsolePrint("Ragdoll of pool %d lacks its%s%s%s bone\n", int(animationPool), ragdollBones.pelvis < 0 ? " pelvis" : "",
                     ragdollBones.neck < 0 ? " neck" : "", ragdollBones.head < 0 ? " head" : "");
    BhvRagdollInstance* base = entry.Get();
    if (first) {
        CloneRagdollConstraintMotors(base);
        ClearRagdollConstraintFriction(base);
        base->ScaleConstraintLimits(kTemplateLimitScale);
        if (graphSet == kGraphSetPlayer)
            for (PhysRigidBody* body : base->RigidBodies()) body->SetMass(body->GetMass() * kPlayerMassScale);
    }
    // The template never enters the world: the character drives a clone of it.
    BhvRef<BhvRagdollInstance> clone =
        BhvRef<BhvRagdollInstance>::Adopt(base->Clone(BhvRagdollInstance::CLONE_DATAS_WITH_MOTORS));
    if (!clone) {
        driver->SetRagdoll(nullptr);
        return 0;
    }
    driver->SetRagdoll(clone.Get());
    BhvRagdollInstance* ragdoll = clone.Get();
    ragdollBodyMasses.clear();
    for (PhysRigidBody* body : ragdoll->RigidBodies()) ragdollBodyMasses.push_back(body->GetMass());

    const int16_t legs[] = {ragdollBones.limbs[RagdollBoneSet::kThigh][0], ragdollBones.limbs[RagdollBoneSet::kThigh][1],
                            ragdollBones.limbs[RagdollBoneSet::kCalf][0], ragdollBones.limbs[RagdollBoneSet::kCalf][1],
                            ragdollBones.pelvis};
    AddRagdollBodyProperty(behaviourCharacter, kPropertyCharacterLeg, legs, 5);
    AddRagdollBodyProperty(behaviourCharacter, kPropertyCharacterBody, nullptr, 0);
    SetRagdollBodyFilterInfo(ragdoll, collisionGroup, IsCreatureSet(graphSet) ? kLayerRagdollCreature : kLayerRagdollHuman);
    PhysRigidBody* pelvis = ragdollBones.pelvis >= 0 ? ragdoll->BodyOfBone(ragdollBones.pelvis) : nullptr;
    if (!pelvis) pelvis = ragdoll->RigidBodyCount() > 0 ? ragdoll->RigidBody(0) : nullptr;
    if (pelvis) {
        ragdollSavedLinearLimit = pelvis->GetMaxLinearVelocity();
        ragdollSavedAngularLimit = pelvis->GetMaxAngularVelocity();
    }
    return 1;
}

// --- World membership ---

void CharacterController::RemoveFromWorld() {
    PhysicsWriteScope lock;
    if (outOfWorld) return;
    outOfWorld = true;
    for (float& w : waterLevels) w = 0.0f;
    if (BhvRagdollInstance* ragdoll = GetRagdollInstance())
        if (ragdoll->IsInWorld()) ragdoll->RemoveFromWorld();
    if (proxy) proxy->SetPosition(MakeVec3(0.0f, 0.0f, 0.0f));
    proxyLayer = kLayerDisabled;
    if (proxyPhantom) {
        proxyPhantom->SetCollisionFilterInfo(CharacterFilterInfo(0, kLayerDisabled));
        if (physicsWorld) physicsWorld->UpdateCollisionFilterOnPhantom(proxyPhantom);
    }
    currentState = previousState = -1;
    ownStepInput = CharacterStepInput{};
    restartFlags[0] = restartFlags[1] = 1;
    driverHeld = 0;
    StopHeldBodies();
}

void CharacterController::AddToWorld() {
    PhysicsWriteScope lock;
    outOfWorld = false;
    behaviourCharacter.eventQueue.Clear();
    if (BhvRagdollInstance* ragdoll = GetRagdollInstance())
        if (physicsWorld && !ragdoll->IsInWorld()) ragdoll->AddToWorld(physicsWorld, true);
    proxyLayer = IsDeadSet(graphSet) ? kLayerDisabled : kLayerProxy;
    if (proxyPhantom) {
        proxyPhantom->SetCollisionFilterInfo(CharacterFilterInfo(collisionGroup, proxyLayer));
        if (physicsWorld) physicsWorld->UpdateCollisionFilterOnPhantom(proxyPhantom);
    }
}

// --- Per step ---

void CharacterController::UpdateRagdollCollisionLayers() {
    BhvRagdollDriver* driver = behaviourCharacter.ragdollDriver;
    BhvRagdollInstance* ragdoll = GetRagdollInstance();
    if (IsCreatureSet(graphSet) || !driver || !ragdoll) return;
    if (!rigidBodyRagdollModifier || rigidBodyRagdollModifier->bones.empty()) return;
    PhysRigidBody* pelvis = ragdollBones.pelvis >= 0 ? ragdoll->BodyOfBone(ragdollBones.pelvis) : nullptr;
    if (!pelvis) return;
    const int32_t layer = PhysGroupFilter::LayerOf(pelvis->GetCollisionFilterInfo());
    int32_t proxyTo = -1, bodiesTo = -1;
    uint32_t proxyInfo = 0;
    if (driver->IsRigidBodyControllerActive() && layer != kLayerRagdollDriven) {
        proxyTo = kLayerProxy;
        proxyInfo = CharacterFilterInfo(collisionGroup, kLayerProxy);
        bodiesTo = kLayerRagdollDriven;
    } else if (driver->IsPoweredControllerActive() && layer != kLayerRagdollHuman) {
        proxyTo = kLayerDisabled;
        proxyInfo = CharacterFilterInfo(0, kLayerDisabled);
        bodiesTo = kLayerRagdollHuman;
    } else {
        return;
    }
    proxyLayer = proxyTo;
    if (proxyPhantom) {
        proxyPhantom->SetCollisionFilterInfo(proxyInfo);
        if (physicsWorld) physicsWorld->UpdateCollisionFilterOnPhantom(proxyPhantom);
    }
    for (PhysRigidBody* body : ragdoll->RigidBodies()) {
        body->SetCollisionFilterInfo(CharacterFilterInfo(collisionGroup, bodiesTo));
        if (PhysWorld* w = body->World()) w->UpdateCollisionFilterOnEntity(body);
    }
}

void CharacterController::UpdateKeyframedBones() {
    BhvRagdollDriver* driver = behaviourCharacter.ragdollDriver;
    if (!driver || !driver->IsRigidBodyControllerActive() || !keyframeBonesModifier) return;
    const int32_t count = GetRagdollBoneCount();
    switch (currentState) {
    case 104:
    case 116:  // water manipulation: the manipulating arms follow physics
        if (holdingRelease) {
            SetKeyframedBonesAll(keyframeBonesModifier, count, false);
            return;
        }
        SetKeyframedBonesAll(keyframeBonesModifier, count, true);
        for (int8_t hand : manipulationHands)
            for (int32_t side = 0; side < 2; ++side)
                if (hand >= 0 && hand == ragdollBones.limbs[RagdollBoneSet::kHand][side])
                    SetKeyframedArmChain(keyframeBonesModifier, ragdollBones, side, false);
        return;
    case 154:
    case 155:
    case 156:
    case 157:  // pulling: only the head and neck stay with the animation
        SetKeyframedBonesAll(keyframeBonesModifier, count, false);
        if (!holdingRelease) {
            SetKeyframedBone(keyframeBonesModifier, ragdollBones.head, true);
            SetKeyframedBone(keyframeBonesModifier, ragdollBones.neck, true);
        }
        return;
    default:
        SetKeyframedBonesAll(keyframeBonesModifier, count, true);
    }
}

void CharacterController::RecoverRagdollPenetration(float dt) {
    BhvRagdollInstance* ragdoll = GetRagdollInstance();
    PhysRigidBody* pelvis = ragdoll && ragdollBones.pelvis >= 0 ? ragdoll->BodyOfBone(ragdollBones.pelvis) : nullptr;
    if (!pelvis) return;
    auto advance = [&] {
        previousPelvisPosition = pelvisPosition;
        const Vec3 p = pelvis->GetPosition();
        pelvisPosition = Vec4{p.x, p.y, p.z, 0.0f};
    };
    if (currentState != kStateRagdoll || !penetrationDetector) {
        advance();
        return;
    }
    std::vector<BhvQsTransform> pose(size_t(ragdoll->BoneCount()));
    ragdoll->GetPoseWorldSpace(pose.data());
    penetrationResults.clear();
    const bool found = penetrationDetector->DetectPenetration(pose.data(), &penetrationResults);
    if (!found) advance();
    const uint32_t normal = CharacterFilterInfo(collisionGroup, kLayerRagdollHuman);
    for (int32_t bone = 0; bone < ragdoll->BoneCount(); ++bone) {
        PhysRigidBody* body = ragdoll->BodyOfBone(bone);
        if (!body) continue;
        const uint8_t mark = penetrationDetector->GetBoneStatus(bone);
        if (found && bone != ragdollBones.pelvis && mark != BhvRagdollPenetrationDetector::kBoneNotPenetrating) {
            body->SetCollisionFilterInfo(CharacterFilterInfo(0, kLayerDisabled));
            if (PhysWorld* w = body->World()) w->UpdateCollisionFilterOnEntity(body);
            if (mark == BhvRagdollPenetrationDetector::kBonePenetrating) PushOutPenetratingBody(body, bone, dt);
        } else if (body->GetCollisionFilterInfo() != normal) {
            body->SetCollisionFilterInfo(normal);
            if (PhysWorld* w = body->World()) w->UpdateCollisionFilterOnEntity(body);
        }
    }
    penetrationDetector->Reset();
}

void CharacterController::PushOutPenetratingBody(PhysRigidBody* body, int32_t bone, float dt) {
    if (!body) return;
    const Vec3 centre = body->GetCenterOfMassWorld();
    const Vec3 previous = Vec3FromVec4(previousPelvisPosition);
    for (const BhvRagdollPenetration& r : penetrationResults) {
        if (r.boneIndex != bone) continue;
        const Vec3 point = Vec3FromVec4(r.penetrationPoint);
        const Vec3 n = Vec3FromVec4(r.penetrationNormal);
        const Vec3 v = Vec3Add(body->GetLinearVelocity(), Vec3Cross(body->GetAngularVelocity(), Vec3Sub(point, centre)));
        const float along = Vec3Length(v) <= 1.1920929e-7f ? 0.0f : Vec3Dot(v, n);
        Vec3 impulse = Vec3Scale(n, std::clamp(body->GetMass() * (1.5f - along), -15.0f, 15.0f));
        const Vec3 toPelvis = Vec3Sub(previous, point);
        if (Vec3Dot(previous, previous) > 0.01f && Vec3Length(toPelvis) < 3.0f && Vec3Length(toPelvis) > 0.0f)
            impulse = Vec3Add(impulse, Vec3Scale(toPelvis, 10.0f / Vec3Length(toPelvis)));
        impulse = Vec3Scale(impulse, dt * 30.0f);
        body->Activate();
        body->ApplyPointImpulse(impulse, point);
    }
}

namespace {

// Runs the detector over the ragdoll's world pose; false without a ragdoll or detector.
bool DetectOnce(BhvRagdollInstance* ragdoll, BhvRagdollPenetrationDetector* detector,
                std::vector<BhvRagdollPenetration>& results, bool& found) {
    found = false;
    if (!ragdoll || !detector) return false;
    std::vector<BhvQsTransform> pose(size_t(ragdoll->BoneCount()));
    ragdoll->GetPoseWorldSpace(pose.data());
    results.clear();
    found = detector->DetectPenetration(pose.data(), &results);
    return true;
}

}  // namespace

uint8_t CharacterController::IsAnyBonePenetrating(const int32_t* bones, int32_t count, uint8_t* out) const {
    bool found = false;
    bool hit = false;
    if (bones && count > 0 && DetectOnce(GetRagdollInstance(), penetrationDetector.get(), penetrationResults, found)) {
        for (int32_t i = 0; i < count && !hit; ++i)
            hit = penetrationDetector->GetBoneStatus(bones[i]) == BhvRagdollPenetrationDetector::kBonePenetrating;
        penetrationDetector->Reset();
    }
    const uint8_t v = hit ? 1 : 0;
    if (out) *out = v;
    return v;
}

uint8_t CharacterController::IsRagdollPenetrating(bool withLimbs, uint8_t* out) const {
    bool found = false;
    bool hit = false;
    if (DetectOnce(GetRagdollInstance(), penetrationDetector.get(), penetrationResults, found)) {
        if (!withLimbs) {
            hit = found;
        } else {
            const RagdollBoneSet& s = ragdollBones;
            auto marked = [&](int32_t bone) {
                return bone >= 0 && penetrationDetector->GetBoneStatus(bone) == BhvRagdollPenetrationDetector::kBonePenetrating;
            };
            hit = marked(0) || marked(s.limbs[RagdollBoneSet::kThigh][0]) || marked(s.limbs[RagdollBoneSet::kThigh][1]) ||
                  marked(s.pelvis);
            for (int32_t i = 0; i < s.spineCount && !hit; ++i) hit = marked(s.spine[i]);
        }
        penetrationDetector->Reset();
    }
    const uint8_t v = hit ? 1 : 0;
    if (out) *out = v;
    return v;
}

void CharacterController::SnapPyraHeadRagdoll(const Vec4* bonePositions, int32_t positionCount) {
    static const char* const kPairs[7][2] = {
        {"Tail_Link_Base01", "Ragdoll_Tail_Link_Base02"},   {"Tail_Link_Base", "Ragdoll_Tail_Link_Base01"},
        {"Main_Body", "Ragdoll_Main_Body01"},               {"Body_Left_UpperFin", "Ragdoll_Body_Left_UpperFin01"},
        {"Body_Right_UpperFin", "Ragdoll_Body_Right_UpperFin01"}, {"Cannon_Main_Lid", "Ragdoll_Cannon_Main_Lid01"},
        {"Target_Main", "Ragdoll_Target_Main01"},
    };
    if (graphSet != kGraphSetPyraHead || !GetRagdollInstance()) return;
    for (const auto& pair : kPairs) {
        const int16_t ragdollBone = FindRagdollBone(pair[1]);
        PhysRigidBody* body = ragdollBone >= 0 ? GetRagdollBodyOfBone(ragdollBone) : nullptr;
        if (!body) continue;
        const int32_t bone = FindBone(pair[0]);
        const Vec4 p = bonePositions && bone >= 0 && bone < positionCount ? bonePositions[bone] : Vec4{};
        body->SetPosition(MakeVec3(p.x / 100.0f, p.y / 100.0f, p.z / 100.0f));
        body->Activate();
        body->SetLinearVelocity(MakeVec3(0.0f, 0.0f, 0.0f));
    }
}

bool CharacterController::QueueBonePush(int32_t bone, const Vec4& push, const Vec4& point, float weight,
                                        float duration) {
    const uint8_t slot = hitReaction.firstFreeSlot(bone);
    if (slot > 1) return false;
    hitReaction.hitSlots[2 * bone + slot] = Vec4{push.x, push.y, push.z, duration};
    hitReaction.hitPoints[2 * bone + slot] = point;
    hitReaction.boneResponse[bone] = 0.0f;
    hitReaction.hitValue[bone] = weight;
    return true;
}

// --- Bone queries ---

BhvRagdollInstance* CharacterController::GetRagdollInstance() const {
    return behaviourCharacter.ragdollDriver ? behaviourCharacter.ragdollDriver->GetRagdoll() : nullptr;
}

int16_t CharacterController::FindRagdollBone(const char* name) const {
    const BhvRagdollInstance* ragdoll = GetRagdollInstance();
    return ExactBone(ragdoll ? ragdoll->Skeleton() : nullptr, name);
}

int32_t CharacterController::GetRagdollBoneCount() const {
    const BhvRagdollInstance* ragdoll = GetRagdollInstance();
    return ragdoll ? ragdoll->BoneCount() : 0;
}

PhysRigidBody* CharacterController::GetRagdollBodyOfBone(int32_t bone, int32_t* bodyIndex) const {
    if (bodyIndex) *bodyIndex = -1;
    BhvRagdollInstance* ragdoll = GetRagdollInstance();
    if (!ragdoll) return nullptr;
    if (bone < 0 || bone >= ragdoll->BoneCount()) bone = 0;
    const int32_t index = ragdoll->BodyIndexOfBone(bone);
    if (bodyIndex) *bodyIndex = index;
    return index >= 0 ? ragdoll->RigidBody(index) : nullptr;
}

int32_t CharacterController::AnimationBoneOfRagdollBody(int32_t body) const {
    BhvRagdollInstance* ragdoll = GetRagdollInstance();
    const int32_t bone = ragdoll ? ragdoll->BoneOfBody(body) : -1;
    if (bone < 0) return -1;
    const BhvCharacterSetup* setup = behaviourCharacter.Setup();
    const BhvSkeleton* animation = setup ? setup->animationSkeleton.Get() : nullptr;
    if (!animation || animation == ragdoll->Skeleton()) return bone;
    if (const BhvSkeletonMapper* m = setup->ragdollToAnimationSkeletonMapper.Get())
        for (const BhvSkeletonMapper::Pair& p : m->pairs)
            if (p.boneA == bone && p.boneB >= 0 && p.boneB < animation->BoneCount()) return p.boneB;
    if (const BhvSkeletonMapper* m = setup->animationToRagdollSkeletonMapper.Get())
        for (const BhvSkeletonMapper::Pair& p : m->pairs)
            if (p.boneB == bone && p.boneA >= 0 && p.boneA < animation->BoneCount()) return p.boneA;
    const BhvSkeleton* own = ragdoll->Skeleton();
    if (!own || size_t(bone) >= own->boneNames.size()) return -1;
    for (int32_t i = 0; i < animation->BoneCount(); ++i)
        if (animation->boneNames[size_t(i)] == own->boneNames[size_t(bone)]) return i;
    return -1;
}

Vec4 CharacterController::GetBonePosition(int32_t bone) const {
    const Vec4 p = GetBoneBodyPosition(bone);
    return Vec4{p.x * 100.0f, p.y * 100.0f, p.z * 100.0f, 0.0f};
}

void CharacterController::GetBonePositionAndAxis(int32_t bone, Vec4& axis, Vec4& position) const {
    axis = position = Vec4{};
    const PhysRigidBody* body = GetRagdollBodyOfBone(bone);
    if (!body) return;
    const Vec3 c = body->GetCenterOfMassWorld();
    position = Vec4{c.x * 100.0f, c.y * 100.0f, -c.z * 100.0f, 0.0f};
    const Vec3 y = PhysRotate(body->GetRotation(), MakeVec3(0.0f, 1.0f, 0.0f));
    const float length = Vec3Length(y);
    if (length > 0.0f) axis = Vec4{y.x / length, y.y / length, -y.z / length, 0.0f};
}

bool CharacterController::GetPlayerHeadPositionAndAxis(Vec4& axis, Vec4& position) {
    axis = position = Vec4{};
    const CharacterController* player = GetPlayerCharacterController();
    if (!player || player->ragdollBones.head < 0 || !player->GetRagdollInstance()) return false;
    player->GetBonePositionAndAxis(player->ragdollBones.head, axis, position);
    return true;
}

// --- Modifiers and their wrapping ---

BhvRef<BhvKeyframeBonesModifier> CharacterController::MakeKeyframeBonesModifier() const {
    BhvRef<BhvKeyframeBonesModifier> m = BhvMake<BhvKeyframeBonesModifier>();
    m->name = "KeyFrameBonesModifier";
    m->keyframedBonesList = AllBones(GetRagdollBoneCount());
    return m;
}

BhvRef<BhvPoweredRagdollControlsModifier> CharacterController::MakePoweredRagdollModifier(float weight) const {
    BhvRef<BhvPoweredRagdollControlsModifier> m = BhvMake<BhvPoweredRagdollControlsModifier>();
    m->name = "PoweredRagdollControlsModifier";
    m->controlData.maxForce = 250.0f;
    m->worldFromModelModeData.poseMatchingBone0 = ragdollBones.poseMatching[0];
    m->worldFromModelModeData.poseMatchingBone1 = ragdollBones.poseMatching[1];
    m->worldFromModelModeData.poseMatchingBone2 = ragdollBones.poseMatching[2];
    m->worldFromModelModeData.mode = 2;  // computed from the ragdoll
    m->boneWeights.assign(size_t(GetRagdollBoneCount()), weight);
    return m;
}

BhvRef<BhvRigidBodyRagdollControlsModifier> CharacterController::MakeRigidBodyRagdollModifier() const {
    BhvRef<BhvRigidBodyRagdollControlsModifier> m = BhvMake<BhvRigidBodyRagdollControlsModifier>();
    m->name = "RigidBodyRagdollControlsModifier";
    m->controlData.durationToBlend = 1.0f;
    m->bones = AllBones(GetRagdollBoneCount());
    return m;
}

BhvRef<BhvFootIkModifier> CharacterController::MakeFootIkModifier() {
    BhvRef<BhvFootIkModifier> m = BhvMake<BhvFootIkModifier>();
    m->name = "FootIKModifier";
    m->enable = true;
    m->legs.resize(2);
    BhvFootIkGains& g = m->gains;
    g.onOffGain = 0.2f;
    g.groundAscendingGain = 0.35f;
    g.groundDescendingGain = 0.3f;
    g.footPlantedGain = 1.0f;
    g.footRaisedGain = 0.2f;
    g.footUnlockGain = 0.0f;
    g.worldFromModelFeedbackGain = 0.0f;
    g.alignWorldFromModelGain = 0.0f;
    g.hipOrientationGain = 0.0f;
    g.errorUpDownBias = 1.0f;
    return m;
}

BhvRef<BhvModifierList> CharacterController::MakeFootIkControlsList(BhvModifier* modifier) {
    BhvRef<BhvFootIkControlsModifier> controls = BhvMake<BhvFootIkControlsModifier>();
    BhvFootIkGains& g = controls->gains;
    g = BhvFootIkGains{0.2f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    BhvRef<BhvModifierList> list = BhvMake<BhvModifierList>();
    list->AddModifier(controls.Get());
    if (modifier) list->AddModifier(modifier);
    return list;
}

int32_t CharacterController::WrapRagdollStates(BhvModifier* modifier, BhvGenerator* generator) {
    int32_t wrapped = 0;
    for (BhvStateMachine* machine : stateMachines)
        for (BhvStateMachine::StateInfo& state : machine->states) {
            if (state.name != "Ragdoll") continue;
            BhvRef<BhvModifierList> list = BhvMake<BhvModifierList>();
            if (modifier) list->AddModifier(modifier);
            BhvGenerator* child = generator ? generator : state.generator.Get();
            if (!generator)
                if (auto* clip = dynamic_cast<BhvClipGenerator*>(child)) clip->mode = BhvClipGenerator::kModeUserControlled;
            WrapState(state, list.Get(), child, nullptr);
            ++wrapped;
        }
    if (wrapped && behaviourGraph && !behaviourGraph->IsActive()) behaviourGraph->PrepareNodeLists();
    return wrapped;
}

int32_t CharacterController::WrapOrdinaryStates(BhvModifier* modifier) {
    BhvRef<BhvModifierList> list = BhvMake<BhvModifierList>();
    if (modifier) list->AddModifier(modifier);
    if (!rigidBodyRagdollModifier) rigidBodyRagdollModifier = dynamic_cast<BhvRigidBodyRagdollControlsModifier*>(modifier);
    if (graphSet == kGraphSetPlayer || graphSet == kGraphSetTerrorist) {
        BhvRef<BhvKeyframeBonesModifier> keyframes = MakeKeyframeBonesModifier();
        list->AddModifier(keyframes.Get());
        if (!keyframeBonesModifier) keyframeBonesModifier = keyframes.Get();
    }
    int32_t wrapped = 0;
    for (BhvStateMachine* machine : stateMachines)
        for (BhvStateMachine::StateInfo& state : machine->states) {
            if (!IsOrdinaryStateName(state.name.c_str()) || !state.generator) continue;
            WrapState(state, list.Get(), state.generator.Get(), nullptr);
            ++wrapped;
        }
    if (wrapped && behaviourGraph && !behaviourGraph->IsActive()) behaviourGraph->PrepareNodeLists();
    return wrapped;
}

int32_t CharacterController::WrapNamedStates(BhvModifier* const* modifiers, int32_t modifierCount,
                                             const char* const* names, int32_t nameCount, const char* machineName,
                                             const char* generatorName) {
    if (!modifiers || modifierCount <= 0 || !machineName) return 0;
    BhvRef<BhvModifierList> list = BhvMake<BhvModifierList>();
    for (int32_t i = 0; i < modifierCount; ++i)
        if (modifiers[i]) list->AddModifier(modifiers[i]);
    BhvStateMachine* machine = FindStateMachine(machineName);  // by the name's key
    if (!machine) return 0;
    int32_t wrapped = 0;
    for (int32_t n = 0; n < nameCount; ++n) {
        if (!names || !names[n]) continue;
        for (BhvStateMachine::StateInfo& state : machine->states)
            if (state.name == names[n]) {
                if (state.stateId != -1) {
                    WrapState(state, list.Get(), state.generator.Get(), generatorName);
                    ++wrapped;
                }
                break;
            }
    }
    if (wrapped && behaviourGraph && !behaviourGraph->IsActive()) behaviourGraph->PrepareNodeLists();
    return wrapped;
}
