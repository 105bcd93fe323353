// Water manipulation on the authored player ragdoll in a small world: the held body's binding and
// published flags, the arm-pose checks, the strength, and the move that the stick steers; then the
// whole move with a floating box held in a gravity-free world, its impulses on the ragdoll's bodies,
// the rise and sink probed against a second box, and the key-framing that letting go ends.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "character/character_controller.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_modifiers.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"
#include "tests/character/character_test_graphs.h"
#include "tests/character/character_test_support.h"

namespace {

constexpr float kCharacterManipulationStep = 1.0f / 30.0f;
const float kH = std::sqrt(0.5f);
// Rotations about z: the body's x axis along +y (the character's forward), and along -y.
const Vec4 kXForward{0.0f, 0.0f, kH, kH};
const Vec4 kXBackward{0.0f, 0.0f, -kH, kH};

Vec4 AboutZThenX(float xDegrees) {
    // kXForward followed by a turn about the body's own x axis (world +y after the first turn).
    const float a = xDegrees * 3.14159265f / 360.0f;
    const Vec4 q{std::sin(a), 0.0f, 0.0f, std::cos(a)};  // about local x
    const Vec4& p = kXForward;
    return Vec4{p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
                p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z};
}

class Manipulation : public ::testing::Test {
protected:
    void SetUp() override {
        CharacterController::ClearRagdollTemplates();
        std::string error;
        file = LoadBehaviourDataFile(BehaviourDataPath(kPlayerRagdollFile), error);
        ASSERT_TRUE(file) << error;
        world = PhysWorld::Create(WorldSettings());
        ASSERT_NE(world, nullptr);
        c = std::make_unique<CharacterController>();
        c->graphSet = kGraphSetPlayer;
        c->physicsWorld = world;
        ASSERT_EQ(c->SetUpRagdollFrom(file->FindObject<BhvRagdollInstance>()), 1);
        c->waterInteractListener = std::make_unique<hkABIWaterRBInteractListener>();
        graph = PlayerVariableGraph({"Move_Forwards", "Move_Backwards", "Move_Right", "Move_Left", "Button_Flags"});
        c->behaviourGraph = graph.Get();
        // Settled in 104: both hands on the body long enough.
        c->currentState = 104;
        c->manipulationHands[0] = int8_t(Bone(RB::kHand, 0));
        c->manipulationHands[1] = int8_t(Bone(RB::kHand, 1));
        c->bothHandsTime = 1.0f;
        input = CharacterStepInput{};
        input.cameraForward[1] = 1.0f;
        PlaceArms(0.2f, 0.5f, 0.0f);
    }
    virtual PhysWorldSettings WorldSettings() const { return PhysWorldSettings{}; }
    void TearDown() override {
        c->SetManipulatedBody(nullptr, 0, 0);
        c->behaviourGraph = nullptr;
        if (BhvRagdollInstance* r = c->GetRagdollInstance()) r->RemoveFromWorld();
        c.reset();
        PhysWorld::Destroy(world);
        CharacterController::ClearRagdollTemplates();
    }
    using RB = CharacterController::RagdollBoneSet;
    int32_t Bone(RB::Limb limb, int side) const { return c->ragdollBones.limbs[limb][side]; }
    PhysRigidBody* Body(int32_t bone) const { return bone >= 0 ? c->GetRagdollBodyOfBone(bone) : nullptr; }
    void Put(int32_t bone, float x, float y, float z, const Vec4& rotation) {
        PhysRigidBody* b = Body(bone);
        ASSERT_NE(b, nullptr) << bone;
        PhysTransform t;
        t.position = MakeVec3(x, y, z);
        t.rotation = rotation;
        b->SetTransform(t);
    }
    // Hands halfWidth either side of the middle, reach ahead of the head, the left hand lift higher;
    // every arm body with its x axis along the facing.
    void PlaceArms(float halfWidth, float reach, float lift) {
        Put(c->ragdollBones.head, 0.0f, 0.0f, 1.6f, kXForward);
        Put(Bone(RB::kHand, 0), -halfWidth, reach, 1.2f + lift, kXForward);
        Put(Bone(RB::kHand, 1), halfWidth, reach, 1.2f, kXForward);
        for (RB::Limb l : {RB::kForearm, RB::kUpperArm})
            for (int side = 0; side < 2; ++side) Put(Bone(l, side), side ? 0.2f : -0.2f, 0.3f, 1.3f, kXForward);
    }
    bool Check() {
        Vec4 move{1.0f, 1.0f, 1.0f, 0.0f};
        input.stickUp = input.stickRight = 0.5f;
        c->manipulationCancel = 0.0f;
        c->CheckManipulationPose(input, move, kCharacterManipulationStep);
        const bool cancelled = c->manipulationCancel == 1.0f;
        if (cancelled) {
            EXPECT_EQ(move.x + move.y + move.z, 0.0f);
            EXPECT_EQ(input.stickUp + input.stickRight, 0.0f);
        }
        return cancelled;
    }

    BhvRef<BhvResource> file;
    BhvRef<BhvGraph> graph;
    PhysWorld* world = nullptr;
    std::unique_ptr<CharacterController> c;
    CharacterStepInput input{};
};

PhysRigidBody* FloatingBox() {
    PhysBodyDesc d;
    d.shape = PhysCreateBox(MakeVec3(0.3f, 0.3f, 0.3f), 0.0f);
    PhysRigidBody* b = PhysRigidBody::Create(d);
    d.shape->Release();
    return b;
}

int Registered(PhysRigidBody* body, const PhysContactListener* l) {
    int n = 0, found = 0;
    PhysContactListener* const* list = body->ContactListeners(&n);
    for (int i = 0; i < n; ++i) found += list[i] == l;
    return found;
}

}  // namespace

TEST_F(Manipulation, BindingPublishingAndLeavingTheStatesSetAndClearTheBodysKeys) {
    PhysRigidBody* body = FloatingBox();
    ASSERT_NE(body, nullptr);
    c->SetManipulatedBody(body, 2, 7);
    c->SetManipulatedBody(body, 2, 7);
    EXPECT_EQ(body->GetProperty(155).AsInt(), 2);
    EXPECT_EQ(body->GetProperty(158).AsInt(), 7);
    // The controller's address in all 64 bits.
    EXPECT_EQ(body->GetProperty(156).bits, uint64_t(reinterpret_cast<uintptr_t>(c.get())));
    EXPECT_EQ(Registered(body, c->waterInteractListener.get()), 1);

    struct Case {
        float stickUp;
        uint8_t pistol, flag, rise, release;
        float riseTime;
        bool want[7];  // 147..153
    };
    const Case cases[] = {
        {0.0f, 0, 0, 0, 0, 0.0f, {true, false, false, false, false, false, false}},
        {0.5f, 1, 1, 0, 0, 0.3f, {true, true, true, false, true, false, true}},
        {0.0f, 0, 1, 1, 1, 0.29f, {true, false, true, true, false, true, false}},
        {0.0f, 0, 0, 0, 0, 0.5f, {true, false, false, false, false, false, false}},  // the timer alone is no hold
    };
    for (const Case& k : cases) {
        input.stickUp = k.stickUp;
        input.pistolDrawn = k.pistol;
        c->manipulationFlag = k.flag;
        c->riseRequested = k.rise;
        c->holdingRelease = k.release;
        c->riseTime = k.riseTime;
        c->PublishManipulationFlags(input);
        for (uint32_t key = 147; key <= 153; ++key)
            EXPECT_EQ(body->HasProperty(key) != 0, k.want[key - 147]) << "key " << key << " stick " << k.stickUp;
    }
    // In 116 every key goes but the body stays held; outside both the body is let go.
    body->SetProperty(154, PhysPropertyValue::Float(0.4f));
    c->currentState = 116;
    c->PublishManipulationFlags(input);
    for (uint32_t key = 147; key <= 159; ++key) EXPECT_FALSE(body->HasProperty(key)) << key;
    EXPECT_EQ(c->heldWaterBody, body);
    c->currentState = 0;
    c->PublishManipulationFlags(input);
    EXPECT_EQ(c->heldWaterBody, nullptr);
    EXPECT_EQ(Registered(body, c->waterInteractListener.get()), 0);

    // Binding another body first lets go of the one held.
    PhysRigidBody* other = FloatingBox();
    c->SetManipulatedBody(body, 1, 1);
    c->SetManipulatedBody(other, 3, 3);
    EXPECT_FALSE(body->HasProperty(156));
    EXPECT_EQ(Registered(body, c->waterInteractListener.get()), 0);
    EXPECT_EQ(Registered(other, c->waterInteractListener.get()), 1);
    c->SetManipulatedBody(nullptr, 0, 0);
    EXPECT_FALSE(other->HasProperty(156));
    body->Release();
    other->Release();
}

TEST_F(Manipulation, ImpossibleArmPosesCancelTheHold) {
    struct Case {
        const char* what;
        float halfWidth, reach, lift;
        bool contact, firstCheck;
        int32_t turnedBone;  // -1 none; else a bone with its x axis turned back
        float handTwist;     // degrees between the hands' y axes
        bool want;
    };
    const int32_t forearm = Bone(RB::kForearm, 0), hand = Bone(RB::kHand, 1);
    const Case cases[] = {
        {"a good hold", 0.2f, 0.5f, 0.0f, false, true, -1, 0.0f, false},
        {"crossed hands", -0.2f, 0.5f, 0.0f, false, false, -1, 0.0f, true},
        {"hands behind the head", 0.2f, -0.3f, 0.0f, false, false, -1, 0.0f, true},
        {"0.31 height difference", 0.2f, 0.5f, 0.31f, false, false, -1, 0.0f, true},
        {"0.29 height difference", 0.2f, 0.5f, 0.29f, false, false, -1, 0.0f, false},
        {"forearm turned back, touching", 0.2f, 0.5f, 0.0f, true, false, forearm, 0.0f, true},
        {"forearm turned back, floating free", 0.2f, 0.5f, 0.0f, false, false, forearm, 0.0f, false},
        {"bent wrist, touching", 0.2f, 0.5f, 0.0f, true, false, hand, 0.0f, true},
        {"hands 20 degrees apart at the first check", 0.2f, 0.5f, 0.0f, false, true, -1, 20.0f, true},
        {"hands 10 degrees apart at the first check", 0.2f, 0.5f, 0.0f, false, true, -1, 10.0f, false},
        {"hands 20 degrees apart later", 0.2f, 0.5f, 0.0f, false, false, -1, 20.0f, false},
    };
    for (const Case& k : cases) {
        PlaceArms(k.halfWidth, k.reach, k.lift);
        if (k.turnedBone >= 0) {
            const Vec3 p = Body(k.turnedBone)->GetPosition();
            Put(k.turnedBone, p.x, p.y, p.z, kXBackward);
        }
        if (k.handTwist != 0.0f) {
            const Vec3 p = Body(Bone(RB::kHand, 0))->GetPosition();
            Put(Bone(RB::kHand, 0), p.x, p.y, p.z, AboutZThenX(k.handTwist));
        }
        c->waterInteractListener->touchedAny = k.contact;
        c->firstCheck = k.firstCheck;
        EXPECT_EQ(Check(), k.want) << k.what;
    }
}

TEST_F(Manipulation, AnAimOffTheFacingCancelsOnlyAfterATenthOfASecond) {
    c->firstCheck = 0;
    c->waterInteractListener->touchedAny = 1;
    input.pistolDrawn = 1;
    input.cameraForward[0] = std::sin(0.5236f);  // 30 degrees off the facing
    input.cameraForward[1] = std::cos(0.5236f);
    int firstCancel = -1;
    for (int step = 0; step < 8 && firstCancel < 0; ++step)
        if (Check()) firstCancel = step;
    EXPECT_GT(firstCancel, 1);  // 0.05 s does not cancel
    EXPECT_LE(firstCancel, 4);
    // Aligned again, the count starts over.
    input.cameraForward[0] = 0.0f;
    input.cameraForward[1] = 1.0f;
    EXPECT_FALSE(Check());
    EXPECT_EQ(c->misalignTime, 0.0f);
}

TEST_F(Manipulation, StrengthFollowsTheAimByAtMostAStepAndStaysInItsRange) {
    struct Case {
        float aimZ;
        uint8_t pistol;
        int steps;
        float want;
    };
    const Case cases[] = {
        {-1.0000001f, 1, 1, 0.55f},  // rounding past -1: a quarter turn up, not NaN
        {-1.0000001f, 1, 40, 1.25f},
        {1.0f, 1, 40, 0.1f},
        {-0.5f, 1, 40, 0.5235988f},  // -asin(-0.5)
        {0.0f, 0, 1, 0.45f},         // no aim: from 0.5 toward 0
    };
    for (const Case& k : cases) {
        c->currentState = 104;
        c->manipulationStrength = 0.5f;
        input.pistolDrawn = k.pistol;
        input.aimDirection = Vec4{0.0f, 0.0f, k.aimZ, 0.0f};
        float before = c->manipulationStrength;
        for (int i = 0; i < k.steps; ++i) {
            c->UpdateManipulationStrength(input, kCharacterManipulationStep);
            EXPECT_LE(std::fabs(c->manipulationStrength - before), 0.05f + 1e-6f);
            before = k.pistol ? c->manipulationStrength : 0.5f;
        }
        EXPECT_NEAR(c->manipulationStrength, k.want, 1e-5f) << k.aimZ << " x" << k.steps;
    }
    c->currentState = 0;
    c->UpdateManipulationStrength(input, kCharacterManipulationStep);
    EXPECT_EQ(c->manipulationStrength, 0.5f);
    EXPECT_EQ(c->firstCheck, 1);
}

TEST_F(Manipulation, TheStickSteersTheHoldRisesSinksAndLetsGo) {
    const Vec3 forearmBefore = Body(Bone(RB::kForearm, 0))->GetLinearVelocity();
    input.stickUp = 1.0f;
    Vec4 move{};
    c->MoveWithWaterManipulation(move, input, kCharacterManipulationStep);
    // D = 2 x forward; a tenth of it in the first step, and the forearms pushed along.
    EXPECT_NEAR(c->manipulationVelocity.y, 0.2f, 1e-5f);
    EXPECT_NEAR(move.y, 0.2f, 1e-5f);
    EXPECT_GT(Body(Bone(RB::kForearm, 0))->GetLinearVelocity().y, forearmBefore.y);
    EXPECT_NEAR(c->GetVariableFloat(10), 0.11f, 1e-5f);  // Move_Forwards: 0.1 of the stick x 1.1
    // Released, it decays by 2.5 % a step and keeps driving the move.
    input.stickUp = 0.0f;
    c->MoveWithWaterManipulation(move, input, kCharacterManipulationStep);
    EXPECT_NEAR(c->manipulationVelocity.y, 0.2f * 0.975f, 1e-5f);
    EXPECT_NEAR(move.y, 0.2f * 0.975f, 1e-5f);

    // A sink works with the head above water, 2 a step; a rise needs the head under.
    struct Case {
        uint32_t buttons;
        bool deep;
        float wantSpeed;
        bool wantFlag;
    };
    const Case cases[] = {
        {0x400, false, -2.0f, true}, {0x400, false, -4.0f, true}, {0x800, false, 0.0f, false},
        {0x800, true, 2.0f, true},   {0x000, true, 0.0f, true},   // deep and no request: hold the depth
    };
    for (const Case& k : cases) {
        c->SetVariableWord(68, int32_t(k.buttons));
        input.submergedBones = k.deep ? 1u << c->ragdollBones.head : 0u;
        input.waterAboveHead = k.deep ? 1.0f : 0.0f;
        c->MoveWithWaterManipulation(move, input, kCharacterManipulationStep);
        EXPECT_NEAR(c->riseSpeed, k.wantSpeed, 1e-5f) << std::hex << k.buttons << " deep " << k.deep;
        EXPECT_EQ(c->manipulationFlag != 0, k.wantFlag) << std::hex << k.buttons;
        if (k.wantFlag) {
            EXPECT_NEAR(move.z, k.wantSpeed / 30.0f, 1e-6f);
        }
    }

    // The release button lets the body hang limp; a blocking button ends it.
    c->SetVariableWord(68, 0x1000);
    c->manipulationFlag = 0;  // a moving rise blocks the toggle
    input.submergedBones = 0;
    input.waterAboveHead = 0.0f;
    input.manipulateToggleInput = 1;
    c->MoveWithWaterManipulation(move, input, kCharacterManipulationStep);
    EXPECT_EQ(c->holdingRelease, 1);
    EXPECT_EQ(input.manipulateToggleInput, 0);
    EXPECT_FLOAT_EQ(c->speedFactor, 0.6f);
    c->SetVariableWord(68, 0x8000);
    c->MoveWithWaterManipulation(move, input, kCharacterManipulationStep);
    EXPECT_EQ(c->holdingRelease, 0);
    EXPECT_FLOAT_EQ(c->speedFactor, 1.0f);

    // Outside the states nothing of it is left.
    c->currentState = 0;
    move = Vec4{0.5f, 0.0f, 0.0f, 0.0f};
    c->MoveWithWaterManipulation(move, input, kCharacterManipulationStep);
    EXPECT_EQ(c->manipulationVelocity.y, 0.0f);
    EXPECT_EQ(move.x, 0.5f);
}

TEST_F(Manipulation, ABodyTurnedPastTheBandOrAHeadTooFarFromItsPlaceStopsTheMove) {
    PhysRigidBody* body = FloatingBox();
    PhysTransform at;
    at.position = MakeVec3(0.0f, 1.2f, 1.0f);  // the grip, off its centre
    at.rotation = Vec4{0, 0, 0, 1};
    body->SetTransform(at);
    c->SetManipulatedBody(body, 2, 0);  // 155: its y axis, along the facing
    struct Case {
        const char* what;
        float turnDegrees;  // the body about z after the grip points are taken
        float headY;
        bool want;
    };
    const Case cases[] = {
        {"square and in place", 0.0f, 0.5f, false},
        {"turned 30 degrees", 30.0f, 0.5f, false},
        {"turned 70 degrees", 70.0f, 0.5f, true},
        {"head 0.9 from its place", 0.0f, -0.9f + 0.5f, true},
    };
    for (const Case& k : cases) {
        c->gripPointA = c->gripPointB = Vec4{};
        body->SetTransform(at);
        PlaceArms(0.2f, 0.9f, 0.0f);
        Put(c->ragdollBones.head, 0.0f, k.headY, 1.6f, kXForward);
        Vec4 move{};
        input = CharacterStepInput{};
        input.cameraForward[1] = 1.0f;
        c->manipulationCancel = 0.0f;
        c->KeepAtHeldBody(move, input, kCharacterManipulationStep);  // takes the grip points
        PhysTransform turned = at;
        const float a = k.turnDegrees * 3.14159265f / 360.0f;
        turned.rotation = Vec4{0.0f, 0.0f, std::sin(a), std::cos(a)};
        body->SetTransform(turned);
        c->SetHeading(0.0f, false);
        move = Vec4{};
        c->KeepAtHeldBody(move, input, kCharacterManipulationStep);
        EXPECT_EQ(c->manipulationCancel == 1.0f, k.want) << k.what;
    }
    c->SetManipulatedBody(nullptr, 0, 0);
    body->Release();
}

namespace {

// The player holding one floating box with a second one drifting nearby, in a world without
// gravity: the impulses of the move are read back as each ragdoll body's velocity times its mass.
class ManipulationOfAFloatingBox : public Manipulation {
protected:
    PhysWorldSettings WorldSettings() const override {
        PhysWorldSettings s;
        s.gravity = MakeVec3(0.0f, 0.0f, 0.0f);
        return s;
    }
    void SetUp() override {
        Manipulation::SetUp();
        if (HasFatalFailure()) return;
        c->AddToWorld();
        held = AddBox(MakeVec3(0.0f, 1.5f, 1.2f));
        other = AddBox(kFar);
        keyframes = c->MakeKeyframeBonesModifier();
        c->keyframeBonesModifier = keyframes.Get();
        DriveRagdollAtReferencePose(*c->behaviourCharacter.ragdollDriver, *c->GetRagdollInstance(),
                                    RagdollControls::kRigidBody, kCharacterManipulationStep);
    }
    void TearDown() override {
        c->keyframeBonesModifier = nullptr;
        Manipulation::TearDown();
    }
    PhysRigidBody* AddBox(const Vec3& at) {
        PhysBodyDesc d;
        d.shape = PhysCreateBox(MakeVec3(0.3f, 0.3f, 0.3f), 0.0f);
        d.motion = kPhysMotionBoxInertia;
        d.mass = 20.0f;
        d.position = at;
        PhysRigidBody* b = PhysRigidBody::Create(d);
        d.shape->Release();
        world->AddBody(b);
        b->Release();  // the world keeps it
        return b;
    }
    // The second box with its top face at this height under the held one, or far away.
    void PlaceOther(float top) {
        PhysTransform t;
        t.position = std::isnan(top) ? kFar : MakeVec3(0.0f, 1.5f, top - 0.3f);
        t.rotation = Vec4{0, 0, 0, 1};
        other->SetTransform(t);
    }
    // Settled in 104 or 116 at heading 0 holding the first box by its y axis (155, along the
    // facing) with the depth the rise probe reaches below it (154), every ragdoll body at rest.
    void Fresh(int32_t state) {
        c->currentState = state;
        c->SetHeading(0.0f, false);
        c->SetManipulatedBody(held, 2, 0);  // 116 took its keys
        held->SetProperty(154, PhysPropertyValue::Float(0.6f));
        PlaceArms(0.2f, 0.5f, 0.0f);
        for (int32_t b = 0; b < c->GetRagdollBoneCount(); ++b) {
            Body(b)->SetLinearVelocity(MakeVec3(0.0f, 0.0f, 0.0f));
            Body(b)->SetAngularVelocity(MakeVec3(0.0f, 0.0f, 0.0f));
        }
        c->manipulationVelocity = c->gripPointA = c->gripPointB = Vec4{};
        c->manipulationFlag = c->holdingRelease = 0;
        c->riseSpeed = c->riseTime = 0.0f;
        c->manipulationCancel = 0.0f;
        c->firstCheck = 0;
        c->misalignTime = 0.0f;
        c->speedFactor = 1.0f;
        c->SetVariableWord(68, 0);
        input = CharacterStepInput{};
        input.cameraForward[1] = 1.0f;
        PlaceOther(std::nanf(""));
    }
    Vec3 Impulse(int32_t bone) const {
        const PhysRigidBody* b = Body(bone);
        const Vec3 v = b->GetLinearVelocity();
        return MakeVec3(v.x * b->GetMass(), v.y * b->GetMass(), v.z * b->GetMass());
    }
    void ExpectImpulse(int32_t bone, float x, float y, float z, const char* what) const {
        const Vec3 j = Impulse(bone);
        EXPECT_NEAR(j.x, x, 1e-3f) << what << " bone " << bone;
        EXPECT_NEAR(j.y, y, 1e-3f) << what << " bone " << bone;
        EXPECT_NEAR(j.z, z, 1e-3f) << what << " bone " << bone;
    }

    const Vec3 kFar = MakeVec3(6.0f, 6.0f, 1.2f);
    PhysRigidBody* held = nullptr;
    PhysRigidBody* other = nullptr;
    BhvRef<BhvKeyframeBonesModifier> keyframes;
};

}  // namespace

TEST_F(ManipulationOfAFloatingBox, TheStickSteersAndPushesRiseAndSinkSetTheFlagAndLettingGoStopsKeyframing) {
    const int32_t leftHand = Bone(RB::kHand, 0), rightHand = Bone(RB::kHand, 1);

    // Steering in 104, one step from rest. The twist pushes the left hand along the facing and the
    // right hand the other way; the forearms get the new velocity. (In 116 the state test that the
    // move starts with holds throughout, and the sticks are held at 0.)
    struct Steer {
        const char* what;
        float up, right, lateral;
        uint8_t pistol, rising;
        float cameraX, cameraY;
        float wantX, wantY, tolerance;  // manipulationVelocity
        float wantTwist;                // along the facing, on the left hand
        float wantTurn;                 // heading change, radians
        float wantForwards, wantRight;  // "Move_Forwards", "Move_Right"; -1 unchecked
    };
    const Steer steers[] = {
        {"forward stick in 104", 1, 0, 0, 0, 0, 0, 1, 0.0f, 0.2f, 1e-5f, 0, 0, 0.11f, 0},
        {"right stick in 104: twist and turn, no sideways steer", 0, 1, 0, 0, 0, 0, 1, 0, 0, 0.02f, 6, -0.09f,
         -1, -1},
        {"a moving rise makes the stick 1.25 times stronger", 1, 0, 0, 0, 1, 0, 1, 0, 0.25f, 1e-5f, 0, 0,
         0.11f, 0},
        {"aiming 30 degrees right twists toward the camera", 0, 0, 0, 1, 0, 0.5f, 0.8660254f, 0, 0, 1e-5f, 3,
         -0.045f, 0, 0},
        {"aiming behind twists by the side's sign, doubled by the second stick", 0, 0, 0.5f, 1, 0, 0.6f, -0.8f,
         0, 0, 1e-5f, 12, -0.18f, 0, 0},
    };
    for (const Steer& k : steers) {
        Fresh(104);
        input.stickUp = k.up;
        input.stickRight = k.right;
        input.lateralStick = k.lateral;
        input.pistolDrawn = k.pistol;
        input.cameraForward[0] = k.cameraX;
        input.cameraForward[1] = k.cameraY;
        c->manipulationFlag = k.rising;
        Vec4 move{};
        c->MoveWithWaterManipulation(move, input, kCharacterManipulationStep);
        EXPECT_NEAR(c->manipulationVelocity.x, k.wantX, k.tolerance) << k.what;
        EXPECT_NEAR(c->manipulationVelocity.y, k.wantY, k.tolerance) << k.what;
        EXPECT_EQ(c->manipulationVelocity.z, 0.0f) << k.what;
        EXPECT_NEAR(c->GetHeadingAngle(), k.wantTurn, 1e-4f) << k.what;
        ExpectImpulse(leftHand, 0, k.wantTwist, 0, k.what);
        ExpectImpulse(rightHand, 0, -k.wantTwist, 0, k.what);
        if (k.up != 0.0f || k.right != 0.0f) {
            const Vec4& v = c->manipulationVelocity;
            for (int side = 0; side < 2; ++side) ExpectImpulse(Bone(RB::kForearm, side), v.x, v.y, 0, k.what);
            EXPECT_NEAR(move.x, c->manipulationVelocity.x, 1e-5f) << k.what;
            EXPECT_NEAR(move.y, c->manipulationVelocity.y, 1e-5f) << k.what;
        }
        if (k.wantForwards >= 0.0f) {
            EXPECT_NEAR(c->GetVariableFloat(10), k.wantForwards, 1e-4f) << k.what;
        }
        if (k.wantRight >= 0.0f) {
            EXPECT_NEAR(c->GetVariableFloat(12), k.wantRight, 1e-4f) << k.what;
        }
        EXPECT_EQ(c->manipulationCancel, 0.0f) << k.what;
    }

    // Rise and sink in 104, probed below the held box against the second one.
    constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
    struct Rise {
        const char* what;
        uint32_t buttons;
        bool deep;
        float otherTop;  // the second box's top under the held one (its bottom at 0.9), or none
        float riseTime, riseSpeed;
        float wantSpeed;
        bool wantFlag, wantRequested;
    };
    const Rise rises[] = {
        {"sink at the surface", 0x400, false, kNone, 0, 0, -2, true, true},
        {"the sink gains 2 a step", 0x400, false, kNone, 0.1f, -2, -4, true, true},
        {"a box within half a metre below refuses the sink", 0x400, false, 0.45f, 0, 0, 0, false, false},
        {"a box further below leaves the sink", 0x400, false, 0.05f, 0, 0, -2, true, true},
        {"a rise at the surface waits for the head to be under", 0x800, false, kNone, 0, 0, 0, false, true},
        {"a rise under water", 0x800, true, kNone, 0, 0, 2, true, true},
        {"under water with no request the speed goes to 0", 0, true, kNone, 0.1f, 4, 2, true, true},
        {"a box just below lifts after a moving step", 0x400, true, 0.7f, 0.1f, -2, 10, true, true},
        {"no lift before a moving step", 0, true, 0.7f, 0, 0, 0, true, false},
    };
    for (const Rise& k : rises) {
        Fresh(104);
        PlaceOther(k.otherTop);
        c->SetVariableWord(68, int32_t(k.buttons));
        c->riseTime = k.riseTime;
        c->riseSpeed = k.riseSpeed;
        input.submergedBones = k.deep ? 1u << c->ragdollBones.head : 0u;
        input.waterAboveHead = k.deep ? 1.0f : 0.0f;
        Vec4 move{};
        c->MoveWithWaterManipulation(move, input, kCharacterManipulationStep);
        EXPECT_NEAR(c->riseSpeed, k.wantSpeed, 1e-5f) << k.what;
        EXPECT_EQ(c->manipulationFlag != 0, k.wantFlag) << k.what;
        EXPECT_EQ(c->riseRequested != 0, k.wantRequested) << k.what;
        EXPECT_NEAR(move.z, k.wantFlag ? k.wantSpeed / 30.0f : 0.0f, 1e-6f) << k.what;
        EXPECT_NEAR(c->riseTime, k.wantFlag ? k.riseTime + kCharacterManipulationStep : 0.0f, 1e-6f) << k.what;
        // Published on the held box in the same step.
        EXPECT_EQ(held->HasProperty(149) != 0, k.wantFlag) << k.what;
        EXPECT_EQ(held->HasProperty(150) != 0, k.wantRequested) << k.what;
    }

    // Letting go: the release button toggles the limp hold, which key-frames no bone in 104 and
    // 116 and pulls every body but the arms, head and neck down; a blocking button or a moving
    // rise ends it, and so does leaving the states.
    std::set<int32_t> all, holding;
    for (int32_t b = 0; b < c->GetRagdollBoneCount(); ++b) all.insert(b);
    holding = all;
    for (RB::Limb l : {RB::kHand, RB::kForearm, RB::kUpperArm})
        for (int side = 0; side < 2; ++side) holding.erase(Bone(l, side));
    struct Release {
        const char* what;
        int32_t state;
        uint32_t buttons;
        uint8_t before, rising;
        uint8_t want;
    };
    const Release releases[] = {
        {"release button in 104", 104, 0x1000, 0, 0, 1},
        {"release button in 116", 116, 0x1000, 0, 0, 1},
        {"release button again takes hold", 104, 0x1000, 1, 0, 0},
        {"an ending button in 116", 116, 0x8000, 1, 0, 0},
        {"a blocking button stops the toggle", 104, 0x1000 | 0x10000, 0, 0, 0},
        {"a moving rise stops the toggle", 104, 0x1000, 0, 1, 0},
        {"a moving rise ends the limp hold", 116, 0, 1, 1, 0},
        {"no button keeps it", 116, 0, 1, 0, 1},
        {"leaving the states lets go", 0, 0, 1, 0, 0},
    };
    for (const Release& k : releases) {
        Fresh(k.state);
        c->SetVariableWord(68, int32_t(k.buttons));
        c->holdingRelease = k.before;
        c->manipulationFlag = k.rising;
        input.manipulateToggleInput = 1;
        Vec4 move{};
        c->MoveWithWaterManipulation(move, input, kCharacterManipulationStep);
        EXPECT_EQ(c->holdingRelease, k.want) << k.what;
        const bool toggled = k.state != 0 && (k.buttons & 0x1000) && !(k.buttons & 0x10000) && !k.rising;
        EXPECT_EQ(input.manipulateToggleInput, toggled ? 0 : 1) << k.what;
        EXPECT_FLOAT_EQ(c->speedFactor, k.want ? 0.6f : 1.0f) << k.what;
        for (int32_t b = 0; b < c->GetRagdollBoneCount(); ++b) {
            const bool pulled = k.want && holding.count(b) && b != c->ragdollBones.head && b != c->ragdollBones.neck;
            ExpectImpulse(b, 0, 0, pulled ? -1.2f : 0.0f, k.what);
        }
        if (k.state == 104) {
            EXPECT_EQ(held->HasProperty(152) != 0, k.want != 0) << k.what;
        }
        keyframes->keyframedBonesList = {0};
        c->UpdateKeyframedBones();
        const std::set<int32_t> got(keyframes->keyframedBonesList.begin(), keyframes->keyframedBonesList.end());
        const std::set<int32_t> want = k.want ? std::set<int32_t>{} : k.state ? holding : all;
        EXPECT_EQ(got, want) << k.what;
    }
    EXPECT_EQ(c->heldWaterBody, nullptr);  // outside the states the box is let go
    EXPECT_FALSE(held->HasProperty(156));
}
