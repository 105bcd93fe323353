// The character's ragdoll on the authored player and soldier ragdolls in small physics worlds:
// pool templates and clones, filter infos and properties, world membership, layers by ragdoll
// control, key-framed bones, stuck bodies and their recovery, bone queries; and the ragdoll and
// foot-IK modifiers wrapped around the states of the authored graphs and of small graphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "character/character_controller.h"
#include "character/character_loader.h"
#include "physics/physics_lock.h"
#include "platform/behaviour/bhv_clip.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_modifiers.h"
#include "platform/behaviour/bhv_output.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "platform/physics/phys_filter.h"
#include "platform/physics/phys_phantoms.h"
#include "platform/physics/phys_proxy.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"
#include "tests/character/character_test_graphs.h"
#include "tests/character/character_test_support.h"

namespace {

constexpr char kSoldierRagdollFile[] = "havokbehaviour/Terrorist_SG/characters/terrorist_ragdoll_v02_WN.hkx";
constexpr int32_t kGroup = 7;

uint32_t Info(int32_t group, int32_t layer) { return (uint32_t(group) << 16) | uint32_t(layer); }

// The detector's ray through the world, meeting what the character's group may meet.
class WorldRaycast : public BhvRagdollRaycastInterface {
public:
    explicit WorldRaycast(PhysWorld* w) : world(w) {}
    bool castRay(const PhysAabbPhantom*, const Vec4& from, const Vec4& to, Vec4& point, Vec4& normal) override {
        PhysClosestRayCollector hits;
        world->CastRay(PhysRayInput{MakeVec3(from.x, from.y, from.z), MakeVec3(to.x, to.y, to.z), Info(kGroup, 4)}, hits);
        if (!hits.HasHit()) return false;
        const float f = hits.Hit().fraction;
        point = Vec4{from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f, from.z + (to.z - from.z) * f, 0.0f};
        normal = Vec4{hits.Hit().normal.x, hits.Hit().normal.y, hits.Hit().normal.z, 0.0f};
        return true;
    }
    PhysWorld* world;
};

class CharacterRagdoll : public ::testing::Test {
protected:
    void SetUp() override {
        CharacterController::ClearRagdollTemplates();
        std::string error;
        playerFile = LoadBehaviourDataFile(BehaviourDataPath(kPlayerRagdollFile), error);
        ASSERT_TRUE(playerFile) << error;
        soldierFile = LoadBehaviourDataFile(BehaviourDataPath(kSoldierRagdollFile), error);
        ASSERT_TRUE(soldierFile) << error;
        world = PhysWorld::Create(PhysWorldSettings{});
        ASSERT_NE(world, nullptr);
        PhysGroupFilter* filter = new PhysGroupFilter;
        filter->DisableCollisionsBetween(20, 1);
        filter->DisableCollisionsBetween(20, 4);
        world->SetCollisionFilter(filter);
        filter->Release();
    }
    void TearDown() override {
        // Each controller gives back its own proxy and phantom.
        for (auto& c : characters) {
            c->penetrationDetector.reset();
            if (BhvRagdollInstance* r = c->GetRagdollInstance()) r->RemoveFromWorld();
            c.reset();
        }
        PhysWorld::Destroy(world);
        CharacterController::ClearRagdollTemplates();
    }
    const BhvRagdollInstance* PlayerData() const { return playerFile->FindObject<BhvRagdollInstance>(); }
    const BhvRagdollInstance* SoldierData() const { return soldierFile->FindObject<BhvRagdollInstance>(); }

    // A character of a set and pool with a phantom in the world and its ragdoll set up.
    CharacterController& Make(int32_t graphSet, int32_t pool, const BhvRagdollInstance* data) {
        characters.push_back(std::make_unique<CharacterController>());
        CharacterController& c = *characters.back();
        c.graphSet = graphSet;
        c.animationPool = pool;
        c.collisionGroup = kGroup;
        c.physicsWorld = world;
        PhysTransform at;
        at.position = MakeVec3(0, 0, 0);
        at.rotation = Vec4{0, 0, 0, 1};
        PhysShape* sphere = PhysCreateSphere(0.3f);
        c.proxyPhantom = PhysSimpleShapePhantom::Create(sphere, at, Info(kGroup, 2));
        sphere->Release();
        phantoms.push_back(c.proxyPhantom);
        world->AddPhantom(c.proxyPhantom);
        PhysCharacterProxyDesc proxy;
        proxy.shapePhantom = c.proxyPhantom;
        c.proxy = PhysCharacterProxy::Create(proxy);
        EXPECT_NE(c.proxy, nullptr);
        proxies.push_back(c.proxy);
        c.proxyPhantom->Release();  // the proxy and the world keep it, as the game's set-up leaves it
        EXPECT_EQ(c.SetUpRagdollFrom(data), 1);
        return c;
    }
    // Puts the driver in a mode by driving it once at the reference pose.
    enum Controls { kNone, kPowered, kRigidBody };
    static void Drive(CharacterController& c, Controls controls) {
        const RagdollControls kinds[] = {RagdollControls::kNone, RagdollControls::kPowered, RagdollControls::kRigidBody};
        DriveRagdollAtReferencePose(*c.behaviourCharacter.ragdollDriver, *c.GetRagdollInstance(), kinds[controls],
                                    1.0f / 30.0f);
    }
    PhysRigidBody* AddWall(const Vec4& centre, const Vec3& halfExtents) {
        PhysBodyDesc d;
        d.shape = PhysCreateBox(halfExtents, 0.0f);
        d.motion = kPhysMotionFixed;
        d.position = MakeVec3(centre.x, centre.y, centre.z);
        d.filterInfo = Info(0, 1);
        PhysRigidBody* wall = PhysRigidBody::Create(d);
        d.shape->Release();
        world->AddBody(wall);
        wall->Release();
        return wall;
    }

    BhvRef<BhvResource> playerFile, soldierFile;
    PhysWorld* world = nullptr;
    std::vector<std::unique_ptr<CharacterController>> characters;
    std::vector<PhysSimpleShapePhantom*> phantoms;
    std::vector<PhysCharacterProxy*> proxies;
};

// --- Set-up ---------------------------------------------------------------------------------

TEST_F(CharacterRagdoll, CharactersOfAPoolCloneOneTemplateEachWithBodiesOfItsOwn) {
    CharacterController& a = Make(kGraphSetTerrorist, 2, SoldierData());
    CharacterController& b = Make(kGraphSetTerrorist, 2, nullptr);  // the pool's template answers
    BhvRagdollInstance* ra = a.GetRagdollInstance();
    BhvRagdollInstance* rb = b.GetRagdollInstance();
    ASSERT_NE(ra, nullptr);
    ASSERT_NE(rb, nullptr);
    EXPECT_NE(ra, rb);
    ASSERT_EQ(ra->RigidBodyCount(), rb->RigidBodyCount());
    std::set<const void*> seen;
    for (int32_t i = 0; i < ra->RigidBodyCount(); ++i) {
        EXPECT_TRUE(seen.insert(ra->RigidBody(i)).second);
        EXPECT_TRUE(seen.insert(rb->RigidBody(i)).second);
    }
    EXPECT_EQ(a.ragdollBodyMasses, b.ragdollBodyMasses);
    // Joints swing freely and every joint of every clone has motors of its own.
    std::set<const void*> motors;
    for (BhvRagdollInstance* r : {ra, rb})
        for (int32_t i = 1; i < r->ConstraintCount(); ++i) {
            const PhysConstraint* k = r->ConstraintInstance(i)->Constraint();
            EXPECT_EQ(k->GetMaxFrictionTorque(), 0.0f) << i;
            for (int slot = 0; slot < kPhysMotorSlots; ++slot)
                if (const PhysConstraintMotor* m = k->GetMotor(slot)) {
                    EXPECT_TRUE(motors.insert(m).second) << i;
                }
        }
    // The file's ragdoll keeps its descriptions: neither clone is it.
    EXPECT_NE(ra, SoldierData());
    EXPECT_NE(rb, SoldierData());
}

TEST_F(CharacterRagdoll, BodiesCarryTheCharacterPropertiesFilterInfosAndMassesOfTheirKind) {
    struct Case {
        int32_t graphSet;
        int32_t pool;
        bool player;
        int32_t layer;
        float massScale;
    } cases[] = {
        {kGraphSetPlayer, 0, true, 5, 0.65f},
        {kGraphSetTerrorist, 2, false, 5, 1.0f},
        {kGraphSetPyra, 3, false, 13, 1.0f},
        {kGraphSetPyraHead, 4, false, 13, 1.0f},
    };
    for (const Case& k : cases) {
        const BhvRagdollInstance* data = k.player ? PlayerData() : SoldierData();
        CharacterController& c = Make(k.graphSet, k.pool, data);
        BhvRagdollInstance* r = c.GetRagdollInstance();
        ASSERT_NE(r, nullptr);
        const CharacterController::RagdollBoneSet& s = c.ragdollBones;
        const std::set<int32_t> legs = {s.limbs[s.kThigh][0], s.limbs[s.kThigh][1], s.limbs[s.kCalf][0],
                                        s.limbs[s.kCalf][1], s.pelvis};
        ASSERT_EQ(int32_t(c.ragdollBodyMasses.size()), r->RigidBodyCount());
        for (int32_t bone = 0; bone < r->BoneCount(); ++bone) {
            PhysRigidBody* body = r->BodyOfBone(bone);
            if (!body) continue;
            const int32_t i = r->BodyIndexOfBone(bone);
            EXPECT_EQ(body->GetCollisionFilterInfo(), Info(kGroup, k.layer)) << k.graphSet << " " << bone;
            EXPECT_EQ(body->GetProperty(5120).bits, PhysPropertyValue::Pointer(&c.behaviourCharacter).bits);
            EXPECT_EQ(body->HasProperty(100) != 0, legs.count(bone) == 1) << k.graphSet << " " << bone;
            EXPECT_FLOAT_EQ(c.ragdollBodyMasses[size_t(i)], data->bodies[size_t(i)].mass * k.massScale) << bone;
            EXPECT_EQ(body->GetMass(), c.ragdollBodyMasses[size_t(i)]);
        }
        PhysRigidBody* pelvis = r->BodyOfBone(s.pelvis);
        ASSERT_NE(pelvis, nullptr);
        EXPECT_EQ(c.ragdollSavedLinearLimit, pelvis->GetMaxLinearVelocity());
        EXPECT_EQ(c.ragdollSavedAngularLimit, pelvis->GetMaxAngularVelocity());
    }
}

TEST_F(CharacterRagdoll, TheBoneSetNamesEachRoleAndMarksWhatAPoolLacks) {
    CharacterController& player = Make(kGraphSetPlayer, 0, PlayerData());
    CharacterController& soldier = Make(kGraphSetTerrorist, 2, SoldierData());
    struct Case {
        CharacterController* c;
        const char* pelvis;
        const char* neck;  // null: the pool has none
        const char* head;
        const char* rightUpperArm;
        const char* leftCalf;
        int32_t spineCount;
        const char* leftClavicle;
    } cases[] = {
        {&player, "Ragdoll_Bip01_Spine1", "Ragdoll_Bip01 Neck01", "Ragdoll_Bip01_Head", "Ragdoll_Bip01_RightArm",
         "Ragdoll_Bip01_LeftLeg", 0, "Ragdoll_Bip01 L Clavicle01"},
        {&soldier, "Ragdoll_Bip01 Pelvis01", "Ragdoll_Bip01 Spine03", "Ragdoll_Bip01 Head01", "Ragdoll_Bip01 R UpperArm01",
         "Ragdoll_Bip01 L Calf01", 3, nullptr},
    };
    for (const Case& k : cases) {
        const CharacterController& c = *k.c;
        const CharacterController::RagdollBoneSet& s = c.ragdollBones;
        auto bone = [&](const char* name) { return name ? c.FindRagdollBone(name) : int16_t(-1); };
        EXPECT_EQ(s.pelvis, bone(k.pelvis));
        EXPECT_GE(s.pelvis, 0);
        EXPECT_EQ(s.neck, bone(k.neck));
        EXPECT_EQ(s.head, bone(k.head));
        EXPECT_EQ(s.limbs[s.kUpperArm][1], bone(k.rightUpperArm));
        EXPECT_EQ(s.limbs[s.kCalf][0], bone(k.leftCalf));
        EXPECT_EQ(s.limbs[s.kClavicle][0], bone(k.leftClavicle));
        EXPECT_EQ(s.spineCount, k.spineCount);
        EXPECT_EQ(s.poseMatching[0], s.pelvis);
        EXPECT_EQ(s.poseMatching[1], s.head);
        EXPECT_EQ(s.poseMatching[2], s.limbs[s.kUpperArm][1]);
        EXPECT_EQ(c.pelvisBone, s.pelvis);
        EXPECT_EQ(c.headBone, s.head);
        for (int32_t limb = 0; limb < s.kLimbCount; ++limb)
            if (limb != s.kClavicle) {
                EXPECT_GE(s.limbs[limb][0], 0) << limb;
            }
    }
    EXPECT_EQ(player.FindRagdollBone("ragdoll_bip01_head"), -1);  // names are exact

    // The soldier's neck is its third spine body: a pulling state key-frames the head and it.
    soldier.AddToWorld();
    BhvRef<BhvKeyframeBonesModifier> keyframes = soldier.MakeKeyframeBonesModifier();
    soldier.keyframeBonesModifier = keyframes.Get();
    Drive(soldier, kRigidBody);
    soldier.currentState = 155;
    soldier.UpdateKeyframedBones();
    EXPECT_EQ(keyframes->keyframedBonesList,
              (std::vector<int16_t>{soldier.ragdollBones.head, soldier.ragdollBones.neck}));
    soldier.RemoveFromWorld();
}

TEST_F(CharacterRagdoll, WithoutRagdollDataEveryRagdollOperationDoesNothing) {
    characters.push_back(std::make_unique<CharacterController>());
    CharacterController& c = *characters.back();
    c.animationPool = 5;
    c.physicsWorld = world;
    EXPECT_EQ(c.SetUpRagdollFrom(nullptr), 0);
    EXPECT_EQ(c.GetRagdollInstance(), nullptr);
    EXPECT_EQ(c.GetRagdollBoneCount(), 0);
    c.currentState = 7;
    c.UpdateRagdollCollisionLayers();
    c.UpdateKeyframedBones();
    c.RecoverRagdollPenetration(1.0f / 30.0f);
    EXPECT_EQ(c.IsRagdollPenetrating(true), 0);
    const int32_t bones[] = {0};
    EXPECT_EQ(c.IsAnyBonePenetrating(bones, 1), 0);
    int32_t index = 5;
    EXPECT_EQ(c.GetRagdollBodyOfBone(0, &index), nullptr);
    EXPECT_EQ(index, -1);
    c.RemoveFromWorld();
    c.AddToWorld();
    EXPECT_FALSE(c.outOfWorld);
}

// --- World membership -------------------------------------------------------------------------

TEST_F(CharacterRagdoll, RemovingAndAddingRestoresBodiesConstraintsAndTheProxyLayerOfTheKind) {
    struct Case {
        int32_t graphSet;
        int32_t layer;
    } cases[] = {{kGraphSetPlayer, 2}, {kGraphSetTerrorist, 2}, {kGraphSetTerroristDead, 20},
                 {kGraphSetPassengerMaleDead, 20}, {kGraphSetPassengerFemaleDead, 20}, {kGraphSetPassengerMale, 2}};
    int32_t pool = 0;
    for (const Case& k : cases) {
        CharacterController& c = Make(k.graphSet, pool++, PlayerData());
        BhvRagdollInstance* r = c.GetRagdollInstance();
        const int32_t bodiesBefore = world->BodyCount(), constraintsBefore = world->ConstraintCount();
        c.AddToWorld();
        EXPECT_TRUE(r->IsInWorld());
        EXPECT_EQ(world->BodyCount(), bodiesBefore + r->RigidBodyCount());
        EXPECT_EQ(world->ConstraintCount(), constraintsBefore + r->ConstraintCount());
        EXPECT_EQ(c.proxyLayer, k.layer);
        EXPECT_EQ(c.proxyPhantom->GetCollisionFilterInfo(), Info(kGroup, k.layer));

        c.currentState = 13;
        c.previousState = 12;
        c.waterLevels[2] = 3.0f;
        c.proxy->SetPosition(MakeVec3(1.0f, 2.0f, 3.0f));
        c.ownStepInput.stickUp = 1.0f, c.ownStepInput.aimMode = 1, c.ownStepInput.getUpRequest = 1;
        c.driverHeld = 1;
        {
            PhysicsWriteScope held;  // the caller's lock: the removal takes it again on this thread
            c.RemoveFromWorld();
        }
        EXPECT_TRUE(c.outOfWorld);
        EXPECT_FALSE(r->IsInWorld());
        EXPECT_EQ(world->BodyCount(), bodiesBefore);
        EXPECT_EQ(world->ConstraintCount(), constraintsBefore);
        EXPECT_EQ(c.currentState, -1);
        EXPECT_EQ(c.previousState, -1);
        EXPECT_EQ(c.restartFlags[0], 1);
        EXPECT_EQ(c.restartFlags[1], 1);
        EXPECT_EQ(c.waterLevels[2], 0.0f);
        // Nothing of its last step's input or driver byte is left for its next step back in the world.
        EXPECT_EQ(c.ownStepInput.stickUp, 0.0f);
        EXPECT_EQ(c.ownStepInput.aimMode, 0);
        EXPECT_EQ(c.ownStepInput.getUpRequest, 0);
        EXPECT_EQ(c.driverHeld, 0);
        EXPECT_EQ(Vec3Length(c.proxy->GetPosition()), 0.0f) << "the proxy waits at the origin";
        EXPECT_EQ(c.proxyLayer, 20);
        EXPECT_EQ(c.proxyPhantom->GetCollisionFilterInfo(), Info(0, 20));

        c.currentState = 4;  // a second removal is ignored
        c.RemoveFromWorld();
        EXPECT_EQ(c.currentState, 4);

        c.behaviourCharacter.RaiseEvent(3);
        c.AddToWorld();
        EXPECT_FALSE(c.outOfWorld);
        EXPECT_TRUE(r->IsInWorld());
        EXPECT_EQ(world->BodyCount(), bodiesBefore + r->RigidBodyCount());
        EXPECT_EQ(world->ConstraintCount(), constraintsBefore + r->ConstraintCount());
        EXPECT_EQ(c.proxyPhantom->GetCollisionFilterInfo(), Info(kGroup, k.layer)) << k.graphSet;
        EXPECT_EQ(c.behaviourCharacter.eventQueue.Count(), 0);
        c.RemoveFromWorld();
    }
}

// --- Per-step layers and key-framed bones -----------------------------------------------------

TEST_F(CharacterRagdoll, LayersFollowTheRagdollControlOncePerSwitch) {
    CharacterController& c = Make(kGraphSetPlayer, 0, PlayerData());
    c.AddToWorld();
    BhvRef<BhvRigidBodyRagdollControlsModifier> rigid = c.MakeRigidBodyRagdollModifier();
    c.rigidBodyRagdollModifier = rigid.Get();
    BhvRagdollInstance* r = c.GetRagdollInstance();
    auto expectBodies = [&](uint32_t info, const char* label) {
        for (PhysRigidBody* b : r->RigidBodies()) EXPECT_EQ(b->GetCollisionFilterInfo(), info) << label;
    };
    PhysRigidBody* other = r->BodyOfBone(c.ragdollBones.head);
    ASSERT_NE(other, nullptr);

    Drive(c, kRigidBody);
    c.UpdateRagdollCollisionLayers();
    EXPECT_EQ(c.proxyLayer, 2);
    EXPECT_EQ(c.proxyPhantom->GetCollisionFilterInfo(), Info(kGroup, 2));
    expectBodies(Info(kGroup, 3), "rigid body");
    other->SetCollisionFilterInfo(Info(kGroup, 9));  // a later run with the pelvis in 3 changes nothing
    c.UpdateRagdollCollisionLayers();
    EXPECT_EQ(other->GetCollisionFilterInfo(), Info(kGroup, 9));

    Drive(c, kPowered);
    c.UpdateRagdollCollisionLayers();
    EXPECT_EQ(c.proxyLayer, 20);
    EXPECT_EQ(c.proxyPhantom->GetCollisionFilterInfo(), Info(0, 20));
    expectBodies(Info(kGroup, 5), "powered");
    other->SetCollisionFilterInfo(Info(kGroup, 9));
    c.UpdateRagdollCollisionLayers();
    EXPECT_EQ(other->GetCollisionFilterInfo(), Info(kGroup, 9));
    other->SetCollisionFilterInfo(Info(kGroup, 5));

    Drive(c, kNone);  // falling freely: nothing changes
    c.UpdateRagdollCollisionLayers();
    expectBodies(Info(kGroup, 5), "free");

    // A modifier with no bones, or a creature kind, leaves the layers alone.
    Drive(c, kRigidBody);
    rigid->bones.clear();
    c.UpdateRagdollCollisionLayers();
    expectBodies(Info(kGroup, 5), "no bones");
    rigid->bones = {0};
    c.graphSet = kGraphSetPyra;
    c.UpdateRagdollCollisionLayers();
    expectBodies(Info(kGroup, 5), "creature");
    c.RemoveFromWorld();
}

TEST_F(CharacterRagdoll, KeyframedBonesFollowTheStateHandsAndRelease) {
    CharacterController& c = Make(kGraphSetPlayer, 0, PlayerData());
    c.AddToWorld();  // the controls drive a ragdoll in a world
    BhvRef<BhvKeyframeBonesModifier> keyframes = c.MakeKeyframeBonesModifier();
    c.keyframeBonesModifier = keyframes.Get();
    const CharacterController::RagdollBoneSet& s = c.ragdollBones;
    const int32_t n = c.GetRagdollBoneCount();
    const int16_t leftHand = s.limbs[s.kHand][0], rightHand = s.limbs[s.kHand][1];
    auto arm = [&](int32_t side) {
        return std::set<int32_t>{s.limbs[s.kHand][side], s.limbs[s.kForearm][side], s.limbs[s.kUpperArm][side]};
    };
    std::set<int32_t> all;
    for (int32_t b = 0; b < n; ++b) all.insert(b);
    auto minus = [](std::set<int32_t> a, const std::set<int32_t>& b) {
        for (int32_t x : b) a.erase(x);
        return a;
    };
    struct Case {
        int32_t state;
        int8_t hands[2];
        uint8_t release;
        std::set<int32_t> want;
    } cases[] = {
        {0, {-1, -1}, 0, all},
        {104, {-1, -1}, 0, all},
        {104, {int8_t(leftHand), -1}, 0, minus(all, arm(0))},
        {116, {int8_t(rightHand), int8_t(leftHand)}, 0, minus(minus(all, arm(0)), arm(1))},
        {116, {3, -1}, 0, all},  // a byte that is no hand frees nothing
        {104, {int8_t(leftHand), -1}, 1, {}},
        {154, {-1, -1}, 0, {s.head, s.neck}},
        {157, {-1, -1}, 0, {s.head, s.neck}},
        {155, {-1, -1}, 1, {}},
        {13, {-1, -1}, 1, all},
    };
    Drive(c, kRigidBody);
    for (const Case& k : cases) {
        keyframes->keyframedBonesList = {0};
        c.currentState = k.state;
        c.manipulationHands[0] = k.hands[0];
        c.manipulationHands[1] = k.hands[1];
        c.holdingRelease = k.release;
        c.UpdateKeyframedBones();
        const std::set<int32_t> got(keyframes->keyframedBonesList.begin(), keyframes->keyframedBonesList.end());
        EXPECT_EQ(got, k.want) << "state " << k.state << " hands " << int(k.hands[0]) << "," << int(k.hands[1]);
        EXPECT_EQ(got.size(), keyframes->keyframedBonesList.size()) << "each bone listed once";
    }
    Drive(c, kPowered);  // only the rigid-body control key-frames
    keyframes->keyframedBonesList = {0};
    c.currentState = 154;
    c.UpdateKeyframedBones();
    EXPECT_EQ(keyframes->keyframedBonesList, std::vector<int16_t>{0});
}

TEST(CharacterRagdollSetters, KeyframedBoneSettersAddAndRemoveOnceAndSkipMissingBones) {
    BhvRef<BhvKeyframeBonesModifier> m = BhvMake<BhvKeyframeBonesModifier>();
    CharacterController::SetKeyframedBonesAll(m.Get(), 4, true);
    EXPECT_EQ(m->keyframedBonesList, (std::vector<int16_t>{0, 1, 2, 3}));
    CharacterController::SetKeyframedBone(m.Get(), 2, true);
    CharacterController::SetKeyframedBone(m.Get(), -1, true);
    EXPECT_EQ(m->keyframedBonesList, (std::vector<int16_t>{0, 1, 2, 3}));
    CharacterController::SetKeyframedBone(m.Get(), 1, false);
    CharacterController::SetKeyframedBone(m.Get(), 7, false);
    EXPECT_EQ(m->keyframedBonesList, (std::vector<int16_t>{0, 2, 3}));
    CharacterController::RagdollBoneSet set;
    set.limbs[set.kHand][1] = 3;
    set.limbs[set.kForearm][1] = 2;  // the upper arm is missing (-1)
    CharacterController::SetKeyframedArmChain(m.Get(), set, 1, false);
    EXPECT_EQ(m->keyframedBonesList, (std::vector<int16_t>{0}));
    CharacterController::SetKeyframedArmChain(m.Get(), set, 1, true);
    EXPECT_EQ(m->keyframedBonesList, (std::vector<int16_t>{0, 3, 2}));
    CharacterController::SetKeyframedBonesAll(m.Get(), 4, false);
    EXPECT_TRUE(m->keyframedBonesList.empty());
}

// --- Stuck bodies -------------------------------------------------------------------------------

class CharacterRagdollPenetration : public CharacterRagdoll {
protected:
    void SetUp() override {
        CharacterRagdoll::SetUp();
        if (HasFatalFailure()) return;
        c = &Make(kGraphSetPlayer, 0, PlayerData());
        c->AddToWorld();
        ragdoll = c->GetRagdollInstance();
        pose.resize(size_t(ragdoll->BoneCount()));
        ragdoll->GetPoseWorldSpace(pose.data());
        raycast = std::make_unique<WorldRaycast>(world);
        PhysAabbPhantom* box = PhysAabbPhantom::Create(MakeVec3(-1, -1, -1), MakeVec3(1, 1, 1), Info(kGroup, 4));
        c->penetrationDetector =
            std::make_unique<BhvRagdollPenetrationDetector>(ragdoll->Skeleton(), raycast.get(), box);
        box->Release();
    }
    void TearDown() override {
        c->penetrationDetector.reset();
        CharacterRagdoll::TearDown();
    }
    // A thin wall across the segment from a bone's parent to the bone.
    PhysRigidBody* WallAcross(int32_t bone) {
        const int32_t parent = ragdoll->Skeleton()->parentIndices[size_t(bone)];
        const Vec4 a = pose[size_t(parent)].translation, b = pose[size_t(bone)].translation;
        const Vec4 mid{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2, 0};
        const float dx = std::abs(b.x - a.x), dy = std::abs(b.y - a.y), dz = std::abs(b.z - a.z);
        const float thin = 0.005f, wide = 0.08f;
        const Vec3 half = dx >= dy && dx >= dz ? MakeVec3(thin, wide, wide)
                          : dy >= dz           ? MakeVec3(wide, thin, wide)
                                               : MakeVec3(wide, wide, thin);
        return AddWall(mid, half);
    }
    const CharacterController::RagdollBoneSet& Bones() const { return c->ragdollBones; }

    CharacterController* c = nullptr;
    BhvRagdollInstance* ragdoll = nullptr;
    std::vector<BhvQsTransform> pose;
    std::unique_ptr<WorldRaycast> raycast;
};

TEST_F(CharacterRagdollPenetration, AnArmThroughAWallDropsToTheDisabledLayerIsPushedOutAndComesBack) {
    const CharacterController::RagdollBoneSet& s = Bones();
    const int32_t upper = s.limbs[s.kUpperArm][0], fore = s.limbs[s.kForearm][0], hand = s.limbs[s.kHand][0];
    PhysRigidBody* wall = WallAcross(fore);  // the upper arm's body spans the segment
    const std::set<int32_t> stuck = {upper, fore, hand};

    c->currentState = 0;  // outside "Ragdoll" only the pelvis is followed
    c->RecoverRagdollPenetration(1.0f / 30.0f);
    for (PhysRigidBody* b : ragdoll->RigidBodies()) EXPECT_EQ(b->GetCollisionFilterInfo(), Info(kGroup, 5));
    const Vec3 p = ragdoll->BodyOfBone(s.pelvis)->GetPosition();
    EXPECT_EQ(c->pelvisPosition.z, p.z);

    c->currentState = 7;
    const Vec3 before = ragdoll->BodyOfBone(upper)->GetLinearVelocity();
    c->RecoverRagdollPenetration(1.0f / 30.0f);
    ASSERT_FALSE(c->penetrationResults.empty());
    for (int32_t bone = 0; bone < ragdoll->BoneCount(); ++bone) {
        PhysRigidBody* b = ragdoll->BodyOfBone(bone);
        if (!b) continue;
        EXPECT_EQ(b->GetCollisionFilterInfo(), stuck.count(bone) ? Info(0, 20) : Info(kGroup, 5)) << bone;
    }
    // Only the penetrating bone is pushed, along the wall's normal.
    const BhvRagdollPenetration& hit = c->penetrationResults.front();
    EXPECT_EQ(hit.boneIndex, upper);
    const Vec3 after = ragdoll->BodyOfBone(upper)->GetLinearVelocity();
    const Vec3 dv = Vec3Sub(after, before);
    EXPECT_GT(Vec3Dot(dv, MakeVec3(hit.penetrationNormal.x, hit.penetrationNormal.y, hit.penetrationNormal.z)), 0.0f);
    EXPECT_EQ(c->penetrationDetector->GetBoneStatus(upper), 0) << "the detector is reset after each run";

    world->RemoveBody(wall);  // no longer stuck: the bodies return to the ragdoll layer
    c->RecoverRagdollPenetration(1.0f / 30.0f);
    for (PhysRigidBody* b : ragdoll->RigidBodies()) EXPECT_EQ(b->GetCollisionFilterInfo(), Info(kGroup, 5));
}

TEST_F(CharacterRagdollPenetration, PenetrationTestsAnswerForTheirBones) {
    const CharacterController::RagdollBoneSet& s = Bones();
    const int32_t upperArm = s.limbs[s.kUpperArm][0], thigh = s.limbs[s.kThigh][0];
    struct Case {
        const char* label;
        int32_t wallBone;  // a wall across the segment ending at this bone; -1 none
        uint8_t any;
        uint8_t core;
        uint8_t arm;
        uint8_t thigh;
    } cases[] = {
        {"clear", -1, 0, 0, 0, 0},
        {"arm", s.limbs[s.kForearm][0], 1, 0, 1, 0},
        {"leg", s.limbs[s.kCalf][0], 1, 1, 0, 1},
    };
    for (const Case& k : cases) {
        PhysRigidBody* wall = k.wallBone >= 0 ? WallAcross(k.wallBone) : nullptr;
        EXPECT_EQ(c->IsRagdollPenetrating(false), k.any) << k.label;
        EXPECT_EQ(c->IsRagdollPenetrating(true), k.core) << k.label;
        const int32_t arm[] = {upperArm}, leg[] = {thigh};
        EXPECT_EQ(c->IsAnyBonePenetrating(arm, 1), k.arm) << k.label;
        EXPECT_EQ(c->IsAnyBonePenetrating(leg, 1), k.thigh) << k.label;
        EXPECT_EQ(c->IsAnyBonePenetrating(arm, 0), 0) << k.label;
        for (int32_t b = 0; b < ragdoll->BoneCount(); ++b) EXPECT_EQ(c->penetrationDetector->GetBoneStatus(b), 0);
        if (wall) world->RemoveBody(wall);
    }
}

// --- Bone queries ------------------------------------------------------------------------------

// A knock-down hands the soldier's ragdoll to physics still moving with its key-framed fall, several metres a
// second downward; its limp bodies must come to rest on the floor, not pass into or through it between two steps.
TEST_F(CharacterRagdoll, TheSoldiersRagdollThrownAtTheFloorComesToRestOnIt) {
    const float speeds[] = {5.0f, 10.0f, 15.0f};  // 15: the ragdoll's linear speed limit
    int32_t pool = 0;
    for (float speed : speeds) {
        SCOPED_TRACE(speed);
        PhysRigidBody* floor = AddWall(Vec4{0, 0, -0.1f, 0}, MakeVec3(5.0f, 5.0f, 0.1f));  // a 20 cm slab
        CharacterController& c = Make(kGraphSetTerrorist, pool++, SoldierData());
        BhvRagdollInstance* r = c.GetRagdollInstance();
        ASSERT_NE(r, nullptr);
        std::vector<BhvQsTransform> pose(size_t(r->BoneCount()));
        r->GetPoseModelSpace(pose.data(), BhvIdentityTransform());
        BhvQsTransform at = BhvIdentityTransform();
        at.translation.z = 0.3f;
        r->SetPoseModelSpace(pose.data(), at);  // standing, its feet a little above the floor
        c.AddToWorld();
        for (PhysRigidBody* body : r->RigidBodies()) body->SetLinearVelocity(MakeVec3(0.0f, 0.0f, -speed));
        for (int i = 0; i < 120; ++i) world->Step(1.0f / 30.0f);
        for (int32_t i = 0; i < r->RigidBodyCount(); ++i) {
            PhysRigidBody* body = r->RigidBody(i);
            EXPECT_GT(body->GetPosition().z, 0.0f) << "body " << i << " is under the floor";
            EXPECT_LT(Vec3Length(body->GetLinearVelocity()), 0.5f) << "body " << i << " is still moving";
        }
        c.RemoveFromWorld();
        world->RemoveBody(floor);
    }
}

// A dead body handed to another character lies where it fell: the new ragdoll's bodies take the old ones' places,
// held still; a ragdoll of another build or the same character is left as it was.
TEST_F(CharacterRagdoll, ABodyCarriedToAnotherCharacterLiesWhereTheOldOneFell) {
    CharacterController& fallen = Make(kGraphSetTerrorist, 2, SoldierData());
    CharacterController& dead = Make(kGraphSetTerroristDead, 2, SoldierData());
    CharacterController& player = Make(kGraphSetPlayer, 0, PlayerData());
    BhvRagdollInstance* from = fallen.GetRagdollInstance();
    ASSERT_NE(from, nullptr);
    std::vector<BhvQsTransform> pose(size_t(from->BoneCount()));
    from->GetPoseModelSpace(pose.data(), BhvIdentityTransform());
    BhvQsTransform lying = BhvIdentityTransform();
    lying.rotation = Vec4{0.70710678f, 0.0f, 0.0f, 0.70710678f};  // a quarter turn about x: on his back
    lying.translation = Vec4{6.8f, 3.2f, 0.3f, 0.0f};
    from->SetPoseModelSpace(pose.data(), lying);
    for (PhysRigidBody* body : from->RigidBodies()) body->SetLinearVelocity(MakeVec3(0.0f, 0.0f, -1.0f));
    struct Case {
        const char* what;
        CharacterController* from;
        CharacterController* to;
        int carried;
    } cases[] = {{"the soldier's fallen body to the dead pool's", &fallen, &dead, 1},
                 {"a soldier's ragdoll to the player's", &fallen, &player, 0},
                 {"a character to itself", &fallen, &fallen, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        BhvRagdollInstance* to = k.to->GetRagdollInstance();
        ASSERT_NE(to, nullptr);
        std::vector<PhysTransform> before;
        for (PhysRigidBody* body : to->RigidBodies()) before.push_back(body->GetTransform());
        EXPECT_EQ(CarryRagdollPose(*k.from, *k.to), k.carried);
        for (int32_t i = 0; i < to->RigidBodyCount(); ++i) {
            const PhysTransform now = to->RigidBody(i)->GetTransform();
            const PhysTransform want = k.carried ? from->RigidBody(i)->GetTransform() : before[size_t(i)];
            EXPECT_LT(Vec3Length(Vec3Sub(now.position, want.position)), 1e-5f) << "body " << i;
            EXPECT_NEAR(std::fabs(now.rotation.x * want.rotation.x + now.rotation.y * want.rotation.y +
                                  now.rotation.z * want.rotation.z + now.rotation.w * want.rotation.w),
                        1.0f, 1e-5f)
                << "body " << i;
            if (k.carried) {
                EXPECT_EQ(Vec3Length(to->RigidBody(i)->GetLinearVelocity()), 0.0f) << "body " << i;
                EXPECT_EQ(to->RigidBody(i)->GetMotionType(), int32_t(kPhysMotionKeyframed)) << "body " << i;
            }
        }
    }
    // Far from where the reset lays a new character out: the old body's place, not the origin.
    EXPECT_GT(dead.GetRagdollInstance()->RigidBody(0)->GetPosition().x, 6.0f);
}

TEST_F(CharacterRagdoll, BoneQueriesGiveGameUnitsAndBoneZeroOutsideTheSkeleton) {
    CharacterController& c = Make(kGraphSetPlayer, 0, PlayerData());
    BhvRagdollInstance* r = c.GetRagdollInstance();
    const int32_t n = c.GetRagdollBoneCount();
    ASSERT_EQ(n, r->BoneCount());
    for (int32_t bone : {-5, -1, n, n + 3}) {
        int32_t index = -7;
        EXPECT_EQ(c.GetRagdollBodyOfBone(bone, &index), r->BodyOfBone(0)) << bone;
        EXPECT_EQ(index, r->BodyIndexOfBone(0));
    }
    const int32_t head = c.ragdollBones.head;
    PhysRigidBody* body = c.GetRagdollBodyOfBone(head);
    ASSERT_NE(body, nullptr);
    PhysTransform t;
    t.position = MakeVec3(0.5f, -1.25f, 2.0f);
    t.rotation = Vec4{0.0f, 0.0f, 0.7071068f, 0.7071068f};  // a quarter turn about z: local y -> -x
    body->SetTransform(t);
    const Vec4 p = c.GetBonePosition(head);
    const Vec3 q = body->GetPosition();
    EXPECT_FLOAT_EQ(p.x, q.x * 100.0f);
    EXPECT_FLOAT_EQ(p.y, q.y * 100.0f);
    EXPECT_FLOAT_EQ(p.z, q.z * 100.0f);
    Vec4 axis, position;
    c.GetBonePositionAndAxis(head, axis, position);
    const Vec3 m = body->GetCenterOfMassWorld();
    EXPECT_FLOAT_EQ(position.x, m.x * 100.0f);
    EXPECT_FLOAT_EQ(position.z, -m.z * 100.0f);
    EXPECT_NEAR(axis.x, -1.0f, 1e-5f);
    EXPECT_NEAR(axis.y, 0.0f, 1e-5f);
    EXPECT_NEAR(axis.z, 0.0f, 1e-5f);

    Vec4 headAxis, headPosition;
    SetPlayerCharacterController(nullptr);
    EXPECT_FALSE(CharacterController::GetPlayerHeadPositionAndAxis(headAxis, headPosition));
    SetPlayerCharacterController(&c);
    EXPECT_TRUE(CharacterController::GetPlayerHeadPositionAndAxis(headAxis, headPosition));
    EXPECT_FLOAT_EQ(headPosition.x, position.x);
    EXPECT_FLOAT_EQ(headAxis.x, axis.x);
    SetPlayerCharacterController(nullptr);
}

// --- Modifiers and wrapping -----------------------------------------------------------------------

TEST_F(CharacterRagdoll, TheBuiltModifiersCarryTheirNamesAndValues) {
    CharacterController& c = Make(kGraphSetPlayer, 0, PlayerData());
    const int32_t n = c.GetRagdollBoneCount();
    std::vector<int16_t> all;
    for (int32_t b = 0; b < n; ++b) all.push_back(int16_t(b));

    BhvRef<BhvKeyframeBonesModifier> keyframes = c.MakeKeyframeBonesModifier();
    EXPECT_EQ(keyframes->name, "KeyFrameBonesModifier");
    EXPECT_EQ(keyframes->keyframedBonesList, all);

    BhvRef<BhvPoweredRagdollControlsModifier> powered = c.MakePoweredRagdollModifier(0.1f);
    EXPECT_EQ(powered->name, "PoweredRagdollControlsModifier");
    EXPECT_EQ(powered->controlData.maxForce, 250.0f);
    EXPECT_EQ(powered->controlData.tau, BhvPoweredRagdollControlData{}.tau);
    EXPECT_EQ(powered->worldFromModelModeData.mode, 2);
    EXPECT_EQ(powered->worldFromModelModeData.poseMatchingBone0, c.ragdollBones.pelvis);
    EXPECT_EQ(powered->worldFromModelModeData.poseMatchingBone1, c.ragdollBones.head);
    EXPECT_EQ(powered->worldFromModelModeData.poseMatchingBone2, c.ragdollBones.limbs[0][1] >= 0
                                                                     ? c.ragdollBones.limbs[c.ragdollBones.kUpperArm][1]
                                                                     : -1);
    EXPECT_EQ(powered->boneWeights, std::vector<float>(size_t(n), 0.1f));

    BhvRef<BhvRigidBodyRagdollControlsModifier> rigid = c.MakeRigidBodyRagdollModifier();
    EXPECT_EQ(rigid->name, "RigidBodyRagdollControlsModifier");
    EXPECT_EQ(rigid->controlData.durationToBlend, 1.0f);
    EXPECT_EQ(rigid->controlData.hierarchyGain, BhvRigidBodyRagdollControlData{}.hierarchyGain);
    EXPECT_EQ(rigid->bones, all);

    BhvRef<BhvFootIkModifier> foot = CharacterController::MakeFootIkModifier();
    EXPECT_EQ(foot->name, "FootIKModifier");
    EXPECT_TRUE(foot->enable);
    EXPECT_EQ(foot->legs.size(), 2u);
    const BhvFootIkGains& g = foot->gains;
    const float got[] = {g.onOffGain, g.groundAscendingGain, g.groundDescendingGain, g.footPlantedGain, g.footRaisedGain,
                         g.footUnlockGain, g.worldFromModelFeedbackGain, g.errorUpDownBias, g.alignWorldFromModelGain,
                         g.hipOrientationGain};
    const float want[] = {0.2f, 0.35f, 0.3f, 1.0f, 0.2f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(got[i], want[i]) << "gain " << i;

    BhvRef<BhvModifierList> list = CharacterController::MakeFootIkControlsList(foot.Get());
    ASSERT_EQ(list->modifiers.size(), 2u);
    auto* controls = dynamic_cast<BhvFootIkControlsModifier*>(list->modifiers[0].Get());
    ASSERT_NE(controls, nullptr);
    EXPECT_EQ(list->modifiers[1].Get(), foot.Get());
    const BhvFootIkGains& h = controls->gains;
    const float gotControls[] = {h.onOffGain, h.groundAscendingGain, h.groundDescendingGain, h.footPlantedGain,
                                 h.footRaisedGain, h.footUnlockGain, h.worldFromModelFeedbackGain, h.errorUpDownBias,
                                 h.alignWorldFromModelGain, h.hipOrientationGain};
    const float wantControls[] = {0.2f, 1, 1, 1, 1, 1, 0, 1, 0, 0};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(gotControls[i], wantControls[i]) << "controls gain " << i;
}

TEST_F(CharacterRagdoll, FootIkPlantsOnlyWhileTheAnimationDrivesTheBody) {
    CharacterController& c = Make(kGraphSetPlayer, 0, PlayerData());
    c.AddToWorld();
    BhvRef<BhvFootIkModifier> foot = CharacterController::MakeFootIkModifier();
    foot->errorOut = 0.25f;
    CharacterController::FootIkRecord record;
    CharacterController::FootIkStep(1.0f / 30.0f, c.behaviourCharacter.ragdollDriver, c.GetRagdollInstance(), record);
    EXPECT_EQ(record.active, 0);  // no modifier
    record.modifier = foot.Get();
    struct Case {
        Controls controls;
        uint8_t active;
    } cases[] = {{kRigidBody, 1}, {kPowered, 0}, {kNone, 0}, {kRigidBody, 1}};
    for (const Case& k : cases) {
        Drive(c, k.controls);
        CharacterController::FootIkStep(1.0f / 30.0f, c.behaviourCharacter.ragdollDriver, c.GetRagdollInstance(), record);
        EXPECT_EQ(record.active, k.active) << k.controls;
        EXPECT_EQ(foot->enable, k.active == 1);
        EXPECT_EQ(record.errorOut, k.active ? 0.25f : 0.0f);
    }
    CharacterController::FootIkStep(1.0f / 30.0f, nullptr, nullptr, record);  // no ragdoll: the feet plant
    EXPECT_EQ(record.active, 1);
}

// The authored graphs: every ordinary state wrapped once, the kept states never.
TEST_F(CharacterRagdoll, OrdinaryAndRagdollStatesOfTheAuthoredGraphsAreWrapped) {
    struct Case {
        const char* file;
        int32_t graphSet;
        bool player;
    } cases[] = {{kPlayerGraphFile, kGraphSetPlayer, true}, {kSoldierGraphFile, kGraphSetTerrorist, false}};
    int32_t pool = 0;
    for (const Case& k : cases) {
        AuthoredGraph graph;
        std::string error;
        ASSERT_TRUE(LoadAuthoredGraph(k.file, graph, error)) << error;
        CharacterController& c = Make(k.graphSet, pool++, k.player ? PlayerData() : SoldierData());
        BindAuthoredGraph(c, k.graphSet, graph);
        struct Before {
            BhvStateMachine::StateInfo* state;
            BhvGenerator* generator;
        };
        std::vector<Before> before;
        for (BhvStateMachine* m : c.stateMachines)
            for (BhvStateMachine::StateInfo& s : m->states) before.push_back({&s, s.generator.Get()});

        BhvRef<BhvRigidBodyRagdollControlsModifier> rigid = c.MakeRigidBodyRagdollModifier();
        BhvRef<BhvPoweredRagdollControlsModifier> powered = c.MakePoweredRagdollModifier(0.1f);
        const int32_t ordinary = c.WrapOrdinaryStates(rigid.Get());
        const int32_t limp = c.WrapRagdollStates(powered.Get(), nullptr);
        EXPECT_GT(ordinary, 10) << k.file;
        EXPECT_GE(limp, 1) << k.file;
        EXPECT_EQ(c.rigidBodyRagdollModifier, rigid.Get());
        ASSERT_NE(c.keyframeBonesModifier, nullptr);

        int32_t wrappedOrdinary = 0, wrappedLimp = 0;
        const BhvModifierList* shared = nullptr;
        for (const Before& b : before) {
            const std::string& name = b.state->name;
            auto* wrap = dynamic_cast<BhvModifierGenerator*>(b.state->generator.Get());
            const bool kept = !CharacterController::IsOrdinaryStateName(name.c_str());
            if (name == "Ragdoll") {
                ASSERT_NE(wrap, nullptr) << name;
                EXPECT_EQ(wrap->generator.Get(), b.generator);
                auto* list = dynamic_cast<BhvModifierList*>(wrap->modifier.Get());
                ASSERT_NE(list, nullptr);
                ASSERT_EQ(list->modifiers.size(), 1u);
                EXPECT_EQ(list->modifiers[0].Get(), powered.Get());
                ++wrappedLimp;
            } else if (kept) {
                EXPECT_EQ(b.state->generator.Get(), b.generator) << name << " is kept as authored";
            } else if (b.generator) {
                ASSERT_NE(wrap, nullptr) << name;
                EXPECT_EQ(wrap->generator.Get(), b.generator) << name << " wrapped once, around its own generator";
                auto* list = dynamic_cast<BhvModifierList*>(wrap->modifier.Get());
                ASSERT_NE(list, nullptr);
                if (!shared) shared = list;
                EXPECT_EQ(list, shared) << "the ordinary wraps share one list";
                ASSERT_EQ(list->modifiers.size(), 2u);
                EXPECT_EQ(list->modifiers[0].Get(), rigid.Get());
                EXPECT_EQ(list->modifiers[1].Get(), c.keyframeBonesModifier);
                ++wrappedOrdinary;
            }
        }
        EXPECT_EQ(wrappedOrdinary, ordinary) << k.file;
        EXPECT_EQ(wrappedLimp, limp) << k.file;

        // The wrapped graph runs.
        BhvContext context = c.behaviourCharacter.MakeContext(nullptr);
        graph.root->Activate(context);
        for (int i = 0; i < 5; ++i) graph.root->Update(context, 1.0f / 30.0f);
        graph.root->Deactivate(context);
    }
}

// A small graph: an outer machine whose "Idle" state runs an inner machine; both have "Ragdoll".
class CharacterStateWraps : public ::testing::Test {
protected:
    void SetUp() override {
        inner = BhvMake<BhvStateMachine>();
        inner->name = "Inner";
        outer = BhvMake<BhvStateMachine>();
        outer->name = "Outer";
        for (const char* n : {"Ragdoll", "ragdoll", "Walk", "Base_State"}) inner->AddState(n, int32_t(inner->states.size()), Clip(n));
        outer->AddState("Idle", 0, inner.Get());
        outer->AddState("Ragdoll", 1, Clip("Outer_Ragdoll"));
        outer->AddState("Swim", -1, Clip("Swim"));
        outer->AddState("Jump", 2, Clip("Jump"));
        graph = BhvMake<BhvGraph>();
        graph->SetRootGenerator(outer.Get());
        c.graphSet = kGraphSetCassine;
        c.behaviourGraph = graph.Get();
        c.CollectStateMachines(graph.Get());
        ASSERT_EQ(c.StateMachineCount(), 2);
    }
    BhvGenerator* Clip(const char* n) {
        BhvRef<BhvClipGenerator> clip = BhvMake<BhvClipGenerator>();
        clip->name = n;
        clips.push_back(clip);
        return clip.Get();
    }
    static BhvModifierGenerator* WrapOf(BhvStateMachine& m, const char* state) {
        for (BhvStateMachine::StateInfo& s : m.states)
            if (s.name == state) return dynamic_cast<BhvModifierGenerator*>(s.generator.Get());
        return nullptr;
    }
    static BhvModifierList* ListOf(BhvModifierGenerator* g) {
        return g ? dynamic_cast<BhvModifierList*>(g->modifier.Get()) : nullptr;
    }

    CharacterController c;
    BhvRef<BhvStateMachine> inner, outer;
    BhvRef<BhvGraph> graph;
    std::vector<BhvRef<BhvClipGenerator>> clips;
};

TEST_F(CharacterStateWraps, RagdollStatesOfTwoMachinesGetWrapsSharingOnlyTheModifier) {
    BhvRef<BhvKeyframeBonesModifier> modifier = BhvMake<BhvKeyframeBonesModifier>();
    EXPECT_EQ(c.WrapRagdollStates(modifier.Get(), nullptr), 2);
    BhvModifierGenerator* a = WrapOf(*inner, "Ragdoll");
    BhvModifierGenerator* b = WrapOf(*outer, "Ragdoll");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    ASSERT_NE(ListOf(a), nullptr);
    EXPECT_NE(ListOf(a), ListOf(b));
    EXPECT_EQ(ListOf(a)->modifiers[0].Get(), modifier.Get());
    EXPECT_EQ(ListOf(b)->modifiers[0].Get(), modifier.Get());
    EXPECT_EQ(WrapOf(*inner, "ragdoll"), nullptr) << "names compare exactly";
    auto* clip = dynamic_cast<BhvClipGenerator*>(a->generator.Get());
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->mode, BhvClipGenerator::kModeUserControlled);
}

TEST_F(CharacterStateWraps, AHandedInGeneratorReplacesTheChildAndLeavesTheClipPlaying) {
    BhvRef<BhvKeyframeBonesModifier> modifier = BhvMake<BhvKeyframeBonesModifier>();
    BhvGenerator* handed = Clip("Pose_Matching");
    BhvClipGenerator* own = dynamic_cast<BhvClipGenerator*>(outer->states[1].generator.Get());
    const int32_t mode = own->mode;
    EXPECT_EQ(c.WrapRagdollStates(modifier.Get(), handed), 2);
    EXPECT_EQ(WrapOf(*outer, "Ragdoll")->generator.Get(), handed);
    EXPECT_EQ(own->mode, mode);
}

TEST_F(CharacterStateWraps, OrdinaryWrapsSkipTheKeptNamesAndAddKeyframesOnlyForPlayerAndSoldier) {
    struct Case {
        int32_t graphSet;
        size_t listSize;
    } cases[] = {{kGraphSetCassine, 1}, {kGraphSetPlayer, 2}, {kGraphSetTerrorist, 2}, {kGraphSetRobot, 1}};
    for (const Case& k : cases) {
        SetUp();
        c.graphSet = k.graphSet;
        c.keyframeBonesModifier = nullptr;
        BhvRef<BhvRigidBodyRagdollControlsModifier> rigid = BhvMake<BhvRigidBodyRagdollControlsModifier>();
        // Idle, Swim, Jump of the outer machine; ragdoll and Walk of the inner one.
        EXPECT_EQ(c.WrapOrdinaryStates(rigid.Get()), 5) << k.graphSet;
        EXPECT_EQ(WrapOf(*inner, "Base_State"), nullptr);
        EXPECT_EQ(WrapOf(*inner, "Ragdoll"), nullptr);
        ASSERT_NE(ListOf(WrapOf(*inner, "Walk")), nullptr);
        EXPECT_EQ(ListOf(WrapOf(*inner, "Walk")), ListOf(WrapOf(*outer, "Jump")));
        EXPECT_EQ(ListOf(WrapOf(*inner, "Walk"))->modifiers.size(), k.listSize) << k.graphSet;
        EXPECT_EQ(c.keyframeBonesModifier != nullptr, k.listSize == 2);
        // The wrapped outer "Idle" runs the inner machine.
        EXPECT_EQ(WrapOf(*outer, "Idle")->generator.Get(), inner.Get());
    }
}

TEST_F(CharacterStateWraps, NamedWrapsFindTheMachineByNameAndSkipMissingStates) {
    BhvRef<BhvKeyframeBonesModifier> m1 = BhvMake<BhvKeyframeBonesModifier>();
    BhvRef<BhvFootIkControlsModifier> m2 = BhvMake<BhvFootIkControlsModifier>();
    BhvModifier* both[] = {m1.Get(), m2.Get()};
    const char* names[] = {"Jump", "Missing", "Swim", "Ragdoll"};
    EXPECT_EQ(c.WrapNamedStates(both, 0, names, 4, "Outer", "Cover_Wrap"), 0);
    EXPECT_EQ(c.WrapNamedStates(both, 2, names, 4, "Nowhere", "Cover_Wrap"), 0);
    EXPECT_EQ(c.WrapNamedStates(both, 2, names, 4, "OUTER", "Cover_Wrap"), 2) << "Jump and Ragdoll; Swim has id -1";
    BhvModifierGenerator* jump = WrapOf(*outer, "Jump");
    ASSERT_NE(jump, nullptr);
    EXPECT_EQ(jump->name, "Cover_Wrap");
    ASSERT_EQ(ListOf(jump)->modifiers.size(), 2u);
    EXPECT_EQ(ListOf(jump)->modifiers[0].Get(), m1.Get());
    EXPECT_EQ(ListOf(jump)->modifiers[1].Get(), m2.Get());
    EXPECT_EQ(ListOf(WrapOf(*outer, "Ragdoll")), ListOf(jump));
    EXPECT_EQ(WrapOf(*outer, "Swim"), nullptr);
    EXPECT_EQ(WrapOf(*inner, "Walk"), nullptr);
}

}  // namespace

namespace {

BhvRef<BhvSkeleton> MakeSkeleton(const std::vector<const char*>& names) {
    BhvRef<BhvSkeleton> s = BhvMake<BhvSkeleton>();
    for (size_t i = 0; i < names.size(); ++i) {
        s->boneNames.push_back(names[i]);
        s->parentIndices.push_back(int16_t(i) - 1);
        BhvQsTransform t = BhvIdentityTransform();
        t.translation = Vec4{0.0f, 0.0f, i ? 0.2f : 0.0f, 0.0f};
        s->referencePose.push_back(t);
    }
    return s;
}

// The end boss head's shell bodies snap to their animation bones and stop; other kinds keep theirs.
TEST(CharacterRagdollSnap, TheHeadShellSnapsToTheAnimationBonesAndStops) {
    BhvRef<BhvRagdollInstance> ragdoll = BhvMake<BhvRagdollInstance>();
    ragdoll->skeleton = MakeSkeleton({"Ragdoll_Main_Body01", "Ragdoll_Target_Main01", "Ragdoll_Spare"});
    ragdoll->boneToRigidBodyMap = {0, 1, 2};
    ragdoll->bodies.resize(3);
    for (BhvRagdollBody& b : ragdoll->bodies) b.shapeType = kBhvRagdollShapeSphere;
    ragdoll->constraints.resize(2);
    ASSERT_EQ(ragdoll->Build(), 1);
    BhvRef<BhvCharacterSetup> setup = BhvMake<BhvCharacterSetup>();
    setup->animationSkeleton = MakeSkeleton({"Root", "Main_Body", "Target_Main"});
    BhvRagdollDriver driver(ragdoll.Get());

    const Vec4 positions[] = {{0, 0, 0, 0}, {100, 200, -300, 0}, {50, -50, 25, 0}};
    struct Case {
        int32_t graphSet;
        int32_t positionCount;
        bool snaps;
    } cases[] = {{kGraphSetPyraHead, 3, true}, {kGraphSetPyra, 3, false}, {kGraphSetPyraHead, 2, true}};
    for (const Case& k : cases) {
        CharacterController c;
        c.graphSet = k.graphSet;
        c.behaviourCharacter.setup = setup;
        c.behaviourCharacter.ragdollDriver = &driver;
        for (PhysRigidBody* b : ragdoll->RigidBodies()) {
            b->SetPosition(MakeVec3(9, 9, 9));
            b->SetLinearVelocity(MakeVec3(1, 2, 3));
        }
        c.SnapPyraHeadRagdoll(positions, k.positionCount);
        struct Want {
            int32_t body;
            Vec3 at;
        } wants[] = {{0, MakeVec3(1, 2, -3)}, {1, k.positionCount > 2 ? MakeVec3(0.5f, -0.5f, 0.25f) : MakeVec3(0, 0, 0)}};
        for (const Want& w : wants) {
            PhysRigidBody* b = ragdoll->RigidBody(w.body);
            const Vec3 p = b->GetPosition(), v = b->GetLinearVelocity();
            const Vec3 at = k.snaps ? w.at : MakeVec3(9, 9, 9);
            EXPECT_NEAR(p.x, at.x, 1e-5f) << k.graphSet << " body " << w.body;
            EXPECT_NEAR(p.y, at.y, 1e-5f);
            EXPECT_NEAR(p.z, at.z, 1e-5f);
            EXPECT_EQ(Vec3Length(v) == 0.0f, k.snaps);
        }
        EXPECT_EQ(ragdoll->RigidBody(2)->GetPosition().x, 9.0f) << "a body of no pair stays";
        c.behaviourCharacter.ragdollDriver = nullptr;
    }
}

}  // namespace
