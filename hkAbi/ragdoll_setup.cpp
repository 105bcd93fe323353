// The ragdoll set-up of the behaviour utilities: the character's ragdoll and skeleton mappers from a
// loaded file, the two body-part maps by character kind, and the bodies' filter infos, tags, joint
// friction and motors.
#include <vector>

#include "hkAbi/hkABIBehavUtils.h"
#include "platform/behaviour/bhv_animation.h"
#include "platform/behaviour/bhv_character.h"
#include "platform/behaviour/bhv_loader.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_constraints.h"

namespace {

// Bone names of one skeleton by role; null for a role the kind's skeleton lacks.
struct PartNames {
    const char* clavicles[2];
    const char* upperArms[2];
    const char* forearms[2];
    const char* hands[2];
    const char* thighs[2];
    const char* calves[2];
    const char* feet[2];
    const char* pelvis;
    const char* head;
    const char* spine[3];
    const char* neck;
    const char* foreTwists[2];
    const char* upperArmTwists[2];
};

// The ragdoll skeletons' names. The soldiers' ragdolls have no clavicle bodies: their clavicle role
// is the upper arm.
const PartNames kRagdollPlayer = {
    {"Ragdoll_Bip01 L Clavicle01", "Ragdoll_Bip01 R Clavicle01"}, {"Ragdoll_Bip01_LeftArm", "Ragdoll_Bip01_RightArm"},
    {"Ragdoll_Bip01_LeftForeArm", "Ragdoll_Bip01_RightForeArm"},  {"Ragdoll_Bip01_LeftHand", "Ragdoll_Bip01_RightHand"},
    {"Ragdoll_Bip01_LeftUpleg", "Ragdoll_Bip01_RightUpleg"},      {"Ragdoll_Bip01_LeftLeg", "Ragdoll_Bip01_RightLeg"},
    {"Ragdoll_Bip01_LeftFoot", "Ragdoll_Bip01_RightFoot"},        "Ragdoll_Bip01_Spine1",
    "Ragdoll_Bip01_Head",                                          {"Ragdoll_bip01_Spine1", "Ragdoll_bip01_Spine1", nullptr},
    "Ragdoll_Bip01 Neck01",                                        {},
    {}};
const PartNames kRagdollSoldier = {
    {"Ragdoll_Bip01 L UpperArm01", "Ragdoll_Bip01 R UpperArm01"}, {"Ragdoll_Bip01 L UpperArm01", "Ragdoll_Bip01 R UpperArm01"},
    {"Ragdoll_Bip01 L Forearm01", "Ragdoll_Bip01 R Forearm01"},   {"Ragdoll_Bip01 L Hand01", "Ragdoll_Bip01 R Hand01"},
    {"Ragdoll_Bip01 L Thigh01", "Ragdoll_Bip01 R Thigh01"},       {"Ragdoll_Bip01 L Calf01", "Ragdoll_Bip01 R Calf01"},
    {"Ragdoll_Bip01 L Foot01", "Ragdoll_Bip01 R Foot01"},         "Ragdoll_Bip01 Pelvis01",
    "Ragdoll_Bip01 Head01",                                        {"Ragdoll_Bip01 Spine01", "Ragdoll_Bip01 Spine02", nullptr},
    "Ragdoll_Bip01 Spine03",                                       {},
    {}};
const PartNames kRagdollCivilian = {
    {},
    {"Ragdoll_Bip01 L UpperArm01", "Ragdoll_Bip01 R UpperArm01"},
    {"Ragdoll_Bip01 L Forearm01", "Ragdoll_Bip01 R Forearm01"},
    {},
    {"Ragdoll_Bip01 L Thigh01", "Ragdoll_Bip01 R Thigh01"},
    {"Ragdoll_Bip01 L Calf01", "Ragdoll_Bip01 R Calf01"},
    {},
    "Ragdoll_Bip01 Pelvis01",
    "Ragdoll_Bip01 Head01",
    {"Ragdoll_Bip01 Spine01", "Ragdoll_Bip01 Spine02", nullptr},
    nullptr,
    {},
    {}};
const PartNames kRagdollCreature = {{}, {}, {}, {}, {}, {}, {}, "Ragdoll_Main_Body", "Ragdoll_Main_Body", {}, nullptr, {}, {}};
const PartNames kRagdollRobot = {
    {}, {}, {}, {}, {}, {}, {}, "Ragdoll_Robot_Stem_01", "Ragdoll_Robot_Stem_01", {}, nullptr, {}, {}};
const PartNames kRagdollCassine = {
    {}, {}, {}, {}, {}, {}, {}, "Ragdoll_Main_Body01", "Ragdoll_Main_Body01", {}, nullptr, {}, {}};
const PartNames kNoNames = {};

// The animation skeletons' names.
const PartNames kAnimationBiped = {{"Bip01 L Clavicle", "Bip01 R Clavicle"},
                                   {"Bip01 L UpperArm", "Bip01 R UpperArm"},
                                   {"Bip01 L Forearm", "Bip01 R Forearm"},
                                   {"Bip01 L Hand", "Bip01 R Hand"},
                                   {"Bip01 L Thigh", "Bip01 R Thigh"},
                                   {"Bip01 L Calf", "Bip01 R Calf"},
                                   {"Bip01 L Foot", "Bip01 R Foot"},
                                   "Bip01 Pelvis",
                                   "Bip01 Head",
                                   {"Bip01 Spine", "Bip01 Spine1", "Bip01 Spine2"},
                                   "Bip01 Neck",
                                   {"Bip01 L ForeTwist", "Bip01 R ForeTwist"},
                                   {"Bip01 LUpArmTwist", "Bip01 RUpArmTwist"}};
const PartNames kAnimationCivilian = {{"Bip01 L Clavicle", "Bip01 R Clavicle"},
                                      {"Bip01 L UpperArm", "Bip01 R UpperArm"},
                                      {"Bip01 L Forearm", "Bip01 R Forearm"},
                                      {"Bip01 L Hand", "Bip01 R Hand"},
                                      {"Bip01 L Thigh", "Bip01 R Thigh"},
                                      {"Bip01 L Calf", "Bip01 R Calf"},
                                      {"Bip01 L Foot", "Bip01 R Foot"},
                                      "Bip01 Pelvis",
                                      "Bip01 Head",
                                      {"Bip01 Spine", "Bip01 Spine1", nullptr},
                                      "Bip01 Neck",
                                      {},
                                      {}};
const PartNames kAnimationCreature = {{}, {}, {}, {}, {}, {}, {}, "Pillar", "Body_Rot_XY", {}, nullptr, {}, {}};
const PartNames kAnimationRobot = {{}, {}, {}, {}, {}, {}, {}, "Robot_Base", "Robot_Base", {}, nullptr, {}, {}};

// Kinds 0 to 10; any other kind names nothing.
const PartNames& RagdollNames(int32_t kind) {
    switch (kind) {
        case 0: return kRagdollPlayer;
        case 1: case 2: return kRagdollSoldier;
        case 3: return kRagdollCreature;
        case 4: return kRagdollRobot;
        case 5: case 6: case 7: case 9: case 10: return kRagdollCivilian;
        case 8: return kRagdollCassine;
        default: return kNoNames;
    }
}

const PartNames& AnimationNames(int32_t kind) {
    switch (kind) {
        case 0: case 1: case 2: return kAnimationBiped;
        case 3: return kAnimationCreature;
        case 4: return kAnimationRobot;
        case 5: case 6: case 7: case 9: case 10: return kAnimationCivilian;
        default: return kNoNames;
    }
}

int16_t Bone(const BhvSkeleton* skeleton, const char* name) {
    return skeleton && name && *name ? skeleton->FindBone(name) : int16_t(-1);
}

void FillPair(std::vector<int16_t>& out, const BhvSkeleton* skeleton, const char* const names[2]) {
    out = {Bone(skeleton, names[0]), Bone(skeleton, names[1])};
}

// The roles in the order the maps are filled; the animation map has a third spine bone and twists.
void FillMap(BodyPartMap& map, const BhvSkeleton* skeleton, const PartNames& names, bool animation) {
    FillPair(map.clavicles, skeleton, names.clavicles);
    FillPair(map.upperArms, skeleton, names.upperArms);
    FillPair(map.forearms, skeleton, names.forearms);
    FillPair(map.hands, skeleton, names.hands);
    FillPair(map.thighs, skeleton, names.thighs);
    FillPair(map.calves, skeleton, names.calves);
    FillPair(map.feet, skeleton, names.feet);
    map.pelvis = Bone(skeleton, names.pelvis);
    map.head = Bone(skeleton, names.head);
    map.spine.clear();
    for (int32_t i = 0; i < (animation ? 3 : 2); ++i) map.spine.push_back(Bone(skeleton, names.spine[i]));
    map.neck = Bone(skeleton, names.neck);
    map.pelvisAgain = map.pelvis;
    map.headAgain = map.head;
    map.rightUpperArm = map.upperArms[1];
    FillPair(map.foreTwists, skeleton, names.foreTwists);
    FillPair(map.upperArmTwists, skeleton, names.upperArmTwists);
}

BhvRagdollInstance* RagdollOf(const BhvCharacter& character) {
    return character.ragdollDriver ? character.ragdollDriver->GetRagdoll() : nullptr;
}

// The joint of every body from the second on that a bone maps to, each once.
template <class F>
void ForEachJoint(BhvRagdollInstance* ragdoll, F&& f) {
    if (!ragdoll || !ragdoll->Build()) return;
    std::vector<uint8_t> seen(size_t(ragdoll->RigidBodyCount()), 0);
    for (int32_t bone = 1; bone < ragdoll->BoneCount(); ++bone) {
        const int32_t body = ragdoll->BodyIndexOfBone(bone);
        if (body < 1 || seen[size_t(body)]) continue;  // the root body has no joint
        seen[size_t(body)] = 1;
        PhysConstraintInstance* joint = ragdoll->ConstraintOfBody(body);
        PhysConstraint* c = joint ? joint->Constraint() : nullptr;
        if (c && (c->Kind() == kPhysConstraintLimitedHinge || c->Kind() == kPhysConstraintRagdoll)) f(*c);
    }
}

}  // namespace

namespace hkABIBehavUtils {

BhvRef<BhvRagdollInstance> attachRagdollInstance(const BhvRagdollInstance* data, BhvCharacter& character) {
    if (!data) return {};
    // The file keeps its descriptions: the character's ragdoll is a copy with bodies of its own.
    BhvRef<BhvRagdollInstance> ragdoll =
        BhvRef<BhvRagdollInstance>::Adopt(data->Clone(BhvRagdollInstance::CLONE_DATAS_WITH_MOTORS));
    if (!ragdoll || ragdoll->Build() != 1) return {};
    if (character.ragdollDriver) character.ragdollDriver->SetRagdoll(ragdoll.Get());
    return ragdoll;
}

BhvRef<BhvRagdollInstance> attachRagdoll(const BhvRootLevelContainer* container, BhvCharacter& character) {
    const BhvRagdollInstance* data = container ? container->FindObject<BhvRagdollInstance>() : nullptr;
    BhvRef<BhvRagdollInstance> ragdoll = attachRagdollInstance(data, character);
    BhvCharacterSetup* setup = character.Setup();
    if (!ragdoll || !setup) return ragdoll;
    // A mapper from the ragdoll's skeleton maps the ragdoll onto the animation; any other the other way.
    for (BhvSkeletonMapper* mapper : container->FindObjects<BhvSkeletonMapper>()) {
        if (mapper->skeletonA.Get() == data->Skeleton()) {
            setup->ragdollToAnimationSkeletonMapper = BhvRef<BhvSkeletonMapper>::Share(mapper);
            setup->animationSkeleton = mapper->skeletonB;
        } else {
            setup->animationToRagdollSkeletonMapper = BhvRef<BhvSkeletonMapper>::Share(mapper);
            setup->animationSkeleton = mapper->skeletonA;
        }
    }
    return ragdoll;
}

void buildBodyPartMaps(BhvCharacter& character, BodyPartMap& ragdoll, BodyPartMap& animation, int32_t kind) {
    BhvCharacterSetup* setup = character.Setup();
    if (BhvCharacterData* data = setup ? setup->characterData.Get() : nullptr) {
        data->modelUpMS = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
        data->modelForwardMS = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
        data->modelRightMS = Vec4{1.0f, 0.0f, 0.0f, 0.0f};
    }
    const BhvRagdollInstance* instance = RagdollOf(character);
    const BhvSkeleton* ragdollSkeleton =
        instance && instance->Skeleton() ? instance->Skeleton() : setup ? setup->ragdollSkeleton.Get() : nullptr;
    FillMap(ragdoll, ragdollSkeleton, RagdollNames(kind), false);
    FillMap(animation, setup ? setup->animationSkeleton.Get() : nullptr, AnimationNames(kind), true);
}

void setRagdollFilterInfo(BhvRagdollInstance* ragdoll, uint16_t group, uint32_t bits) {
    if (!ragdoll) return;
    const uint32_t info = (uint32_t(group) << 16) | bits;
    for (int32_t bone = 0; bone < ragdoll->BoneCount(); ++bone)
        if (PhysRigidBody* body = ragdoll->BodyOfBone(bone)) body->SetCollisionFilterInfo(info);
}

void tagRagdollBodies(BhvCharacter& character, uint32_t key, const int16_t* bones, int32_t count) {
    BhvRagdollInstance* ragdoll = RagdollOf(character);
    if (!ragdoll) return;
    // The whole address: readers take the value back as a pointer.
    const PhysPropertyValue value = PhysPropertyValue::Pointer(&character);
    auto tag = [&](int32_t bone) {
        PhysRigidBody* body = bone >= 0 ? ragdoll->BodyOfBone(bone) : nullptr;
        if (body && !body->HasProperty(key)) body->AddProperty(key, value);
    };
    if (!bones) {
        for (int32_t bone = 0; bone < ragdoll->BoneCount(); ++bone) tag(bone);
        return;
    }
    for (int32_t i = 0; i < count; ++i) tag(bones[i]);
}

void clearRagdollJointFriction(BhvRagdollInstance* ragdoll) {
    ForEachJoint(ragdoll, [](PhysConstraint& c) { c.SetMaxFrictionTorque(0.0f); });
}

void cloneRagdollMotors(BhvRagdollInstance* ragdoll) {
    ForEachJoint(ragdoll, [](PhysConstraint& c) {
        const int slots = c.Kind() == kPhysConstraintLimitedHinge ? 1 : kPhysMotorSlots;
        for (int slot = 0; slot < slots; ++slot) {
            PhysConstraintMotor* motor = c.GetMotor(slot);
            if (!motor) continue;
            PhysConstraintMotor* copy = motor->Clone();
            c.SetMotor(slot, copy);  // the joint takes a reference to its own copy
            copy->Release();
        }
    });
}

void listBodyPropertyKeys(std::vector<int32_t>& keys) {
    for (int32_t key = 147; key <= 159; ++key) keys.push_back(key);
}

}  // namespace hkABIBehavUtils
