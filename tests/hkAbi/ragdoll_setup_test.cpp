// The ragdoll set-up of the behaviour utilities on the demo's ragdoll files (as the data build wrote
// them): the body-part maps by kind, the ragdoll and mappers taken from a file, tags, filter infos,
// joint friction and motors, and the controller's set-up through its seam.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "character/behaviour_node_hooks.h"
#include "character/character_controller.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "physics/physics_characters.h"
#include "platform/behaviour/bhv_animation.h"
#include "platform/behaviour/bhv_character.h"
#include "platform/behaviour/bhv_loader.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/physics/phys_constraints.h"

namespace {

constexpr char kPlayerRagdoll[] = "/havokbehaviour/marra_m/characters/marra06_ragdoll_WN.hkx";
constexpr char kSoldierRagdoll[] = "/havokbehaviour/Terrorist_SG/characters/terrorist_ragdoll_v02_WN.hkx";

BhvRef<BhvResource> LoadDemoFile(const char* relative) {
    BhvRegisterBuiltInClasses();
    const std::string path = std::string(QENTARA_DEMO_DIR) + relative;
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return BhvLoader::Get().LoadFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), path.c_str());
}

// A character with a driver and a setup, whose ragdoll and mappers come from a ragdoll file.
struct FileCharacter {
    explicit FileCharacter(const BhvResource& file) {
        character.setup = BhvMake<BhvCharacterSetup>();
        character.setup->characterData = BhvMake<BhvCharacterData>();
        character.ragdollDriver = &driver;
        ragdoll = hkABIBehavUtils::attachRagdoll(file.Contents(), character);
    }
    BhvCharacter character;
    BhvRagdollDriver driver;
    BhvRef<BhvRagdollInstance> ragdoll;
};

std::vector<int16_t> Roles(const BodyPartMap& m, bool animation) {
    std::vector<int16_t> all;
    for (const std::vector<int16_t>* v : {&m.clavicles, &m.upperArms, &m.forearms, &m.hands, &m.thighs, &m.calves,
                                          &m.feet, &m.spine})
        all.insert(all.end(), v->begin(), v->end());
    all.insert(all.end(), {m.pelvis, m.neck, m.head});
    if (animation)
        for (const std::vector<int16_t>* v : {&m.foreTwists, &m.upperArmTwists}) all.insert(all.end(), v->begin(), v->end());
    return all;
}

const char* BoneName(const BhvSkeleton* s, int16_t bone) {
    return s && bone >= 0 && bone < s->BoneCount() ? s->boneNames[size_t(bone)].c_str() : "";
}

}  // namespace

TEST(RagdollSetup, ThePlayersAndTheSoldiersMapsNameEveryRoleOfTheirSkeletons) {
    const struct {
        const char* file;
        int32_t kind;
        const char* pelvis;
        const char* leftClavicle;  // the soldiers' clavicle role is the upper arm
        const char* spine0;
        const char* neck;
    } cases[] = {
        {kPlayerRagdoll, 0, "Ragdoll_Bip01_Spine1", "Ragdoll_Bip01 L Clavicle01", "Ragdoll_Bip01_Spine1",
         "Ragdoll_Bip01 Neck01"},
        {kSoldierRagdoll, 1, "Ragdoll_Bip01 Pelvis01", "Ragdoll_Bip01 L UpperArm01", "Ragdoll_Bip01 Spine01",
         "Ragdoll_Bip01 Spine03"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.file);
        BhvRef<BhvResource> file = LoadDemoFile(k.file);
        ASSERT_TRUE(file);
        FileCharacter c(*file);
        ASSERT_TRUE(c.ragdoll);
        EXPECT_EQ(c.driver.GetRagdoll(), c.ragdoll.Get()) << "handed to the character's driver";
        EXPECT_NE(c.ragdoll.Get(), file->FindObject<BhvRagdollInstance>()) << "the file keeps its own";
        // The mapper out of the ragdoll's skeleton maps the ragdoll onto the animation skeleton.
        BhvCharacterSetup& setup = *c.character.setup;
        ASSERT_TRUE(setup.ragdollToAnimationSkeletonMapper && setup.animationToRagdollSkeletonMapper);
        EXPECT_EQ(setup.ragdollToAnimationSkeletonMapper->skeletonA.Get(), c.ragdoll->Skeleton());
        EXPECT_EQ(setup.animationSkeleton.Get(), setup.ragdollToAnimationSkeletonMapper->skeletonB.Get());
        EXPECT_EQ(setup.animationToRagdollSkeletonMapper->skeletonB.Get(), c.ragdoll->Skeleton());
        c.character.setup->characterData->modelForwardMS = Vec4{1, 0, 0, 0};

        BodyPartMap ragdoll, animation;
        hkABIBehavUtils::buildBodyPartMaps(c.character, ragdoll, animation, k.kind);
        EXPECT_EQ(setup.characterData->modelForwardMS.y, 1.0f) << "the model axes are set";
        for (int16_t bone : Roles(ragdoll, false)) EXPECT_GE(bone, 0);
        for (int16_t bone : Roles(animation, true)) EXPECT_GE(bone, 0);
        ASSERT_EQ(ragdoll.spine.size(), 2u);
        ASSERT_EQ(animation.spine.size(), 3u);
        const BhvSkeleton* rs = c.ragdoll->Skeleton();
        EXPECT_STREQ(BoneName(rs, ragdoll.pelvis), k.pelvis);
        EXPECT_STREQ(BoneName(rs, ragdoll.clavicles[0]), k.leftClavicle);
        EXPECT_STREQ(BoneName(rs, ragdoll.spine[0]), k.spine0) << "found case-blind";
        EXPECT_STREQ(BoneName(rs, ragdoll.neck), k.neck);
        EXPECT_EQ(ragdoll.pelvisAgain, ragdoll.pelvis);
        EXPECT_EQ(ragdoll.headAgain, ragdoll.head);
        EXPECT_EQ(ragdoll.rightUpperArm, ragdoll.upperArms[1]);
        EXPECT_EQ(ragdoll.foreTwists, (std::vector<int16_t>{-1, -1}));
        EXPECT_EQ(ragdoll.upperArmTwists, (std::vector<int16_t>{-1, -1}));
        const BhvSkeleton* as = setup.animationSkeleton.Get();
        EXPECT_STREQ(BoneName(as, animation.upperArmTwists[1]), "Bip01 RUpArmTwist");
        EXPECT_STREQ(BoneName(as, animation.spine[2]), "Bip01 Spine2");

        // A second build replaces the maps rather than growing them.
        hkABIBehavUtils::buildBodyPartMaps(c.character, ragdoll, animation, k.kind);
        EXPECT_EQ(ragdoll.hands.size(), 2u);
    }
}

TEST(RagdollSetup, KindsNameTheirOwnBonesCaseBlindAndKindsBeyondTheTablesNameNone) {
    BhvCharacter character;
    character.setup = BhvMake<BhvCharacterSetup>();
    BhvRef<BhvSkeleton> skeleton = BhvMake<BhvSkeleton>();
    skeleton->boneNames = {"Base", "ragdoll_main_BODY", "Ragdoll_Robot_Stem_01", "RAGDOLL_MAIN_BODY01"};
    character.setup->ragdollSkeleton = skeleton;  // no ragdoll instance: the setup's skeleton
    BhvRef<BhvSkeleton> animation = BhvMake<BhvSkeleton>();
    animation->boneNames = {"Pillar", "body_rot_xy", "Robot_Base"};
    character.setup->animationSkeleton = animation;

    const struct {
        int32_t kind;
        int16_t pelvis, head, animationPelvis, animationHead;
    } cases[] = {
        {3, 1, 1, 0, 1}, {4, 2, 2, 2, 2}, {8, 3, 3, -1, -1}, {11, -1, -1, -1, -1}, {-1, -1, -1, -1, -1}, {1000, -1, -1, -1, -1},
    };
    for (const auto& k : cases) {
        BodyPartMap r, a;
        hkABIBehavUtils::buildBodyPartMaps(character, r, a, k.kind);
        SCOPED_TRACE(k.kind);
        EXPECT_EQ(r.pelvis, k.pelvis);
        EXPECT_EQ(r.head, k.head);
        EXPECT_EQ(a.pelvis, k.animationPelvis);
        EXPECT_EQ(a.head, k.animationHead);
        EXPECT_EQ(r.neck, -1);
        for (const BodyPartMap* m : {&r, &a}) {
            for (const std::vector<int16_t>* limb : {&m->clavicles, &m->upperArms, &m->forearms, &m->hands, &m->thighs,
                                                     &m->calves, &m->feet, &m->foreTwists, &m->upperArmTwists})
                EXPECT_EQ(*limb, (std::vector<int16_t>{-1, -1}));
            for (int16_t bone : m->spine) EXPECT_EQ(bone, -1);
        }
        EXPECT_EQ(r.spine.size(), 2u);
        EXPECT_EQ(a.spine.size(), 3u);
    }
}

TEST(RagdollSetup, BodiesAreTaggedOnceWithTheWholeAddressFilteredAndGivenFreeJointsWithMotorsOfTheirOwn) {
    BhvRef<BhvResource> file = LoadDemoFile(kPlayerRagdoll);
    ASSERT_TRUE(file);
    const BhvRagdollInstance* data = file->FindObject<BhvRagdollInstance>();
    ASSERT_NE(data, nullptr);
    FileCharacter c(*file);
    ASSERT_TRUE(c.ragdoll);
    BhvRagdollInstance& r = *c.ragdoll;
    ASSERT_GT(r.RigidBodyCount(), 2);

    // A body that carries the key keeps its value; the rest get the character's whole address.
    r.RigidBody(1)->AddProperty(5120, PhysPropertyValue(77));
    hkABIBehavUtils::tagRagdollBodies(c.character, 5120, nullptr, 0);
    const int16_t bones[] = {-1, 2};
    hkABIBehavUtils::tagRagdollBodies(c.character, 100, bones, 2);
    for (int32_t b = 0; b < r.RigidBodyCount(); ++b) {
        PhysRigidBody* body = r.RigidBody(b);
        if (b == 1) {
            EXPECT_EQ(body->GetProperty(5120).bits, 77u);
        } else {
            EXPECT_EQ(body->GetProperty(5120).bits, uint64_t(reinterpret_cast<uintptr_t>(&c.character)));
            EXPECT_EQ(body->GetProperty(5120).AsPointer(), &c.character);
        }
        EXPECT_EQ(body->HasProperty(100) != 0, b == r.BodyIndexOfBone(2)) << b;
    }

    hkABIBehavUtils::setRagdollFilterInfo(&r, 9, 5);
    for (PhysRigidBody* body : r.RigidBodies()) EXPECT_EQ(body->GetCollisionFilterInfo(), (9u << 16) | 5u);

    // Copies with joints of their own that share the file's motors get motors of their own; every joint's friction
    // goes.
    BhvRef<BhvRagdollInstance> a = BhvRef<BhvRagdollInstance>::Adopt(data->Clone(BhvRagdollInstance::CLONE_DATAS));
    BhvRef<BhvRagdollInstance> b = BhvRef<BhvRagdollInstance>::Adopt(data->Clone(BhvRagdollInstance::CLONE_DATAS));
    ASSERT_TRUE(a && b && a->Build() && b->Build());
    auto motors = [](BhvRagdollInstance& ragdoll) {
        std::vector<const PhysConstraintMotor*> all;
        for (int32_t i = 0; i < ragdoll.ConstraintCount(); ++i)
            for (int slot = 0; slot < kPhysMotorSlots; ++slot)
                if (const PhysConstraintMotor* m = ragdoll.ConstraintInstance(i)->Constraint()->GetMotor(slot)) all.push_back(m);
        return all;
    };
    ASSERT_FALSE(motors(*a).empty());
    EXPECT_EQ(motors(*a)[0], motors(*b)[0]) << "before: the copies share the file's motors";
    hkABIBehavUtils::cloneRagdollMotors(a.Get());
    hkABIBehavUtils::cloneRagdollMotors(b.Get());
    hkABIBehavUtils::clearRagdollJointFriction(a.Get());
    const std::vector<const PhysConstraintMotor*> ma = motors(*a), mb = motors(*b);
    ASSERT_FALSE(ma.empty());
    std::set<const PhysConstraintMotor*> all(ma.begin(), ma.end());
    EXPECT_EQ(all.size(), ma.size()) << "no two joints of one ragdoll share a motor";
    for (const PhysConstraintMotor* m : mb) EXPECT_EQ(all.count(m), 0u) << "nor two copies of one template";
    for (int32_t i = 0; i < a->ConstraintCount(); ++i) EXPECT_EQ(a->ConstraintInstance(i)->Constraint()->GetMaxFrictionTorque(), 0.0f);

    std::vector<int32_t> keys = {1};
    hkABIBehavUtils::listBodyPropertyKeys(keys);
    EXPECT_EQ(keys, (std::vector<int32_t>{1, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159}));
}

TEST(RagdollSetup, TheControllersSetUpGoesThroughTheBehaviourUtilities) {
    InstallBehaviourUtilityHooks();
    CharacterController::ClearRagdollTemplates();
    BhvRef<BhvResource> file = LoadDemoFile(kSoldierRagdoll);
    ASSERT_TRUE(file);
    const BhvRagdollInstance* data = file->FindObject<BhvRagdollInstance>();
    std::vector<std::unique_ptr<CharacterController>> soldiers;
    for (int i = 0; i < 2; ++i) {
        soldiers.push_back(std::make_unique<CharacterController>());
        CharacterController& c = *soldiers.back();
        c.graphSet = kGraphSetTerrorist;
        c.animationPool = 2;
        c.collisionGroup = 7;
        c.behaviourCharacter.setup = BhvMake<BhvCharacterSetup>();
        c.behaviourCharacter.setup->characterData = BhvMake<BhvCharacterData>();
        c.behaviourCharacter.setup->animationSkeleton =
            BhvRef<BhvSkeleton>::Share(dynamic_cast<BhvSkeleton*>(file->Contents()->FindObjectByName("AnimationSkeleton")));
        ASSERT_EQ(c.SetUpRagdollFrom(data), 1);
    }
    CharacterController& first = *soldiers[0];
    BhvRagdollInstance* ragdoll = first.GetRagdollInstance();
    ASSERT_NE(ragdoll, nullptr);
    // The controller's bone set follows the ragdoll map of the soldiers' kind.
    EXPECT_EQ(first.ragdollBones.pelvis, first.ragdollPartMap.pelvis);
    EXPECT_EQ(first.ragdollBones.neck, first.FindRagdollBone("Ragdoll_Bip01 Spine03"));
    EXPECT_EQ(first.ragdollBones.limbs[CharacterController::RagdollBoneSet::kClavicle][1],
              first.FindRagdollBone("Ragdoll_Bip01 R UpperArm01"));
    EXPECT_EQ(first.ragdollBones.spineCount, 2);
    EXPECT_EQ(first.ragdollBones.poseMatching[2], first.ragdollPartMap.rightUpperArm);
    EXPECT_GE(first.animationPartMap.upperArmTwists[0], 0);
    // The look-at turns the animation skeleton's head and neck (unset, it turned nothing).
    EXPECT_GE(first.lookAtHeadBone, 0);
    EXPECT_GE(first.lookAtNeckBone, 0);
    EXPECT_EQ(first.lookAtHeadBone, first.animationPartMap.head);
    EXPECT_EQ(first.lookAtNeckBone, first.animationPartMap.neck);
    for (PhysRigidBody* body : ragdoll->RigidBodies()) {
        EXPECT_EQ(body->GetProperty(5120).AsPointer(), &first.behaviourCharacter);
        EXPECT_EQ(body->GetCollisionFilterInfo() >> 16, 7u);
    }
    for (int32_t i = 1; i < ragdoll->ConstraintCount(); ++i)
        EXPECT_EQ(ragdoll->ConstraintInstance(i)->Constraint()->GetMaxFrictionTorque(), 0.0f);
    BhvRagdollInstance* other = soldiers[1]->GetRagdollInstance();
    ASSERT_NE(other, nullptr);
    EXPECT_NE(ragdoll->ConstraintInstance(1)->Constraint()->GetMotor(0), other->ConstraintInstance(1)->Constraint()->GetMotor(0))
        << "two characters of one kind drive motors of their own";
    soldiers.clear();
    CharacterController::ClearRagdollTemplates();
    g_CharacterBehaviourHooks = {};
    g_PhysicsStepHooks = {};
}
