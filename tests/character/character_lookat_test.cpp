// Look-at and hand IK modifiers made with a character's bones, the pitch-limited look direction
// and the step's look target, and the readiness of cut-scene clip events on the authored player.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "character/character_controller.h"
#include "platform/behaviour/bhv_character.h"
#include "platform/behaviour/bhv_clip.h"
#include "platform/behaviour/bhv_modifiers.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "tests/character/character_test_support.h"

namespace {

void ExpectLookAtVec(const Vec4& got, const Vec4& want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
    EXPECT_NEAR(got.w, want.w, 1e-4f) << what;
}

}  // namespace

// --- Making the modifiers --------------------------------------------------------------------

TEST(CharacterLookAt, ModifiersTakeTheCharactersAxesAndBones) {
    CharacterController c;
    BhvRef<BhvCharacterSetup> setup = BhvMake<BhvCharacterSetup>();
    setup->characterData = BhvMake<BhvCharacterData>();
    setup->characterData->modelForwardMS = Vec4{1.0f, 0.0f, 0.0f, 0.0f};
    setup->characterData->modelRightMS = Vec4{0.0f, -1.0f, 0.0f, 0.0f};
    c.behaviourCharacter.setup = setup;
    c.lookAtNeckBone = 6;
    c.lookAtHeadBone = 7;
    for (int16_t side = 0; side < 2; ++side) {
        const int16_t base = int16_t(10 + 10 * side);
        c.handShoulderBone[side] = base;
        c.handShoulderSiblingBone[side] = int16_t(base + 1);
        c.handElbowBone[side] = int16_t(base + 2);
        c.handElbowSiblingBone[side] = int16_t(base + 3);
        c.handWristBone[side] = int16_t(base + 4);
    }

    const BhvLookAtModifier kit;
    BhvRef<BhvLookAtModifier> look = c.MakeLookAtModifier();
    ASSERT_TRUE(look);
    EXPECT_EQ(look->name, "LookAtModifier");
    EXPECT_FALSE(look->isOn);
    EXPECT_FLOAT_EQ(look->newTargetGain, 0.2f);
    ExpectLookAtVec(look->headForwardHS, Vec4{1.0f, 0.0f, 0.0f, 0.0f}, "headForwardHS is the model's forward");
    ExpectLookAtVec(look->headRightHS, Vec4{0.0f, -1.0f, 0.0f, 0.0f}, "headRightHS is the model's right");
    EXPECT_EQ(look->headIndex, 7);
    EXPECT_EQ(look->neckIndex, 6);
    EXPECT_FLOAT_EQ(look->limitAngleDegrees, kit.limitAngleDegrees) << "untouched members keep the kit's defaults";
    EXPECT_FLOAT_EQ(look->onGain, kit.onGain);
    EXPECT_FLOAT_EQ(look->offGain, kit.offGain);
    EXPECT_EQ(look->enable, kit.enable);

    BhvRef<BhvHandIkModifier> hands = c.MakeHandIkModifier();
    ASSERT_TRUE(hands);
    EXPECT_EQ(hands->name, "HandIkModifier");
    ASSERT_EQ(hands->hands.size(), 2u);
    for (int16_t side = 0; side < 2; ++side) {
        SCOPED_TRACE(side == 0 ? "left hand" : "right hand");
        const BhvHandIkModifier::Hand& h = hands->hands[size_t(side)];
        const int16_t base = int16_t(10 + 10 * side);
        ExpectLookAtVec(h.elbowAxisLS, Vec4{0.0f, 0.0f, 1.0f, 0.0f}, "elbowAxisLS");
        ExpectLookAtVec(h.backHandNormalLS, Vec4{0.0f, -1.0f, 0.0f, 0.0f}, "backHandNormalLS");
        EXPECT_EQ(h.shoulderIndex, base);
        EXPECT_EQ(h.shoulderSiblingIndex, base + 1);
        EXPECT_EQ(h.elbowIndex, base + 2);
        EXPECT_EQ(h.elbowSiblingIndex, base + 3);
        EXPECT_EQ(h.wristIndex, base + 4);
    }
}

// --- Look direction ----------------------------------------------------------------------------

TEST(CharacterLookAt, LookDirectionIsPitchLimitedAndSwitchesTheModifier) {
    struct Case {
        const char* what;
        Vec4 d;
        bool off;
        Vec4 want;
    };
    const float c20 = 0.9396926f, s20 = 0.3420201f;
    const float c40 = 0.7660444f, s40 = 0.6427876f;
    const float c50 = 0.6427876f, s50 = 0.7660444f;
    const float c70 = 0.3420201f, s70 = 0.9396926f;
    const Case cases[] = {
        {"straight down is above both limits", {0.0f, 0.0f, 1.0f, 0.0f}, false, {0.0f, 0.0f, -1.0f, 0.0f}},
        {"level", {0.0f, -1.0f, 0.0f, 0.0f}, false, {0.0f, -1.0f, 0.0f, 0.0f}},
        {"20 degrees, d.z negative, within 25", {c20, 0.0f, -s20, 0.0f}, false, {c20, 0.0f, s20, 0.0f}},
        // Level (0, 1, 0) given +sin 25 and normalised.
        {"40 degrees, d.z negative, over 25", {0.0f, c40, -s40, 0.0f}, false, {0.0f, 0.9211190f, 0.3892846f, 0.0f}},
        {"50 degrees, d.z positive, within 55", {c50, 0.0f, s50, 0.0f}, false, {c50, 0.0f, -s50, 0.0f}},
        // Level (-1, 0, 0) given -sin 55 and normalised.
        {"70 degrees, d.z positive, over 55", {-c70, 0.0f, s70, 0.0f}, false, {-0.7735889f, 0.0f, -0.6336839f, 0.0f}},
        {"off still follows the request", {c20, 0.0f, -s20, 0.0f}, true, {c20, 0.0f, s20, 0.0f}},
        {"off over the limit", {0.0f, 0.0f, 1.0f, 0.0f}, true, {0.0f, 0.0f, -1.0f, 0.0f}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CharacterController c;
        BhvRef<BhvLookAtModifier> look = c.MakeLookAtModifier();
        c.lookAtModifier = look.Get();
        c.SetLookDirection(k.d, k.off);
        ExpectLookAtVec(c.lookDirection, k.want, "lookDirection");
        EXPECT_EQ(look->isOn, !k.off);
        EXPECT_FLOAT_EQ(look->onGain, k.off ? 1.0f : 0.05f);
        EXPECT_FLOAT_EQ(look->offGain, k.off ? 1.0f : 0.05f);
    }
}

TEST(CharacterLookAt, WithoutAModifierNothingChanges) {
    CharacterController c;
    c.lookDirection = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
    c.SetLookDirection(Vec4{1.0f, 0.0f, 0.0f, 0.0f}, false);
    ExpectLookAtVec(c.lookDirection, Vec4{0.0f, 1.0f, 0.0f, 0.0f}, "lookDirection untouched");
    c.UpdateLookAtTarget();  // no modifier to aim: must not fault
}

// --- Look target -------------------------------------------------------------------------------

TEST(CharacterLookAt, TargetIsAheadOfTheHeadsCurrentSample) {
    struct Case {
        const char* what;
        bool skeleton;
        int16_t headBone;
        Vec4 want;
    };
    // The head's current sample is (10, 20, 150) (physics x 100); the look is along +y.
    const Case cases[] = {
        {"head sample in metres plus 100 along the look", true, 2, {0.1f, 100.2f, 1.5f, 1.0f}},
        {"head bone outside the skeleton counts as zero", true, 5, {0.0f, 100.0f, 0.0f, 1.0f}},
        {"no skeleton counts as zero", false, 2, {0.0f, 100.0f, 0.0f, 1.0f}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CharacterController c;
        if (k.skeleton) c.behaviourCharacter.setup = ChainSkeletonSetup({"Pelvis", "Neck", "Head"});
        c.AllocatePoseBuffers(3);
        c.poseBuffers.positions[c.poseBufferIndex & 1][2] = Vec4{10.0f, 20.0f, 150.0f, 0.0f};
        c.poseBuffers.positions[(c.poseBufferIndex ^ 1) & 1][2] = Vec4{-500.0f, -500.0f, -500.0f, 0.0f};
        c.lookAtHeadBone = k.headBone;
        BhvRef<BhvLookAtModifier> look = c.MakeLookAtModifier();
        c.lookAtModifier = look.Get();
        c.SetLookDirection(Vec4{0.0f, 1.0f, 0.0f, 0.0f}, true);
        c.UpdateLookAtTarget();
        ExpectLookAtVec(look->targetWS, k.want, "targetWS");
    }
}

// --- Cut-scene clip readiness on the authored player ------------------------------------------

class CharacterCutsceneClips : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(player.Load(kGraphSetPlayer, kPlayerGraphFile, error)) << error;
        cutscene = player.controller.FindStateMachine("_Cutscene");
        ASSERT_NE(cutscene, nullptr) << "the player's graph has a \"_Cutscene\" machine";
    }
    BhvStateMachine::StateInfo* State(const char* name) {
        for (BhvStateMachine::StateInfo& s : cutscene->states)
            if (s.name == name) return &s;
        return nullptr;
    }
    static BhvRef<BhvClipGenerator> Clip(bool bound) {
        BhvRef<BhvClipGenerator> clip = BhvMake<BhvClipGenerator>();
        clip->animationName = "_E1_A1_Marra_BackUp";
        if (bound) clip->animationControl = BhvMake<BhvAnimationControl>();
        return clip;
    }
    uint8_t Ready(const char* eventName) { return player.controller.IsCutsceneClipReady(player.EventId(eventName)); }

    AuthoredCharacter player;
    BhvStateMachine* cutscene = nullptr;
};

TEST_F(CharacterCutsceneClips, ReadyOnlyWhenEveryClipOfTheStateIsBound) {
    // "_CSE01" plays two clips through an inner machine: one bound, one not.
    BhvStateMachine::StateInfo* state = State("_CSE01");
    ASSERT_NE(state, nullptr);
    ASSERT_GE(player.EventId("_CSE01"), 0);
    BhvRef<BhvStateMachine> inner = BhvMake<BhvStateMachine>();
    inner->name = "TwoClips";
    BhvRef<BhvClipGenerator> bound = Clip(true), unbound = Clip(false);
    inner->AddState("First", 0, bound.Get());
    inner->AddState("Second", 1, unbound.Get());
    state->generator = inner;
    EXPECT_EQ(Ready("_CSE01"), 0) << "one clip is not bound";
    unbound->animationControl = BhvMake<BhvAnimationControl>();
    EXPECT_EQ(Ready("_CSE01"), 1) << "both clips are bound";
    bound->animationControl = BhvRef<BhvAnimationControl>();
    EXPECT_EQ(Ready("_CSE01"), 0) << "unbinding one makes it not ready again";
}

TEST_F(CharacterCutsceneClips, EventsThatAreNotReady) {
    // A state without clips is ready; a state named like an event without '_' never is.
    BhvStateMachine::StateInfo* noClips = State("_CSE03");
    ASSERT_NE(noClips, nullptr);
    noClips->generator = BhvMake<BhvStateMachine>();
    BhvStateMachine::StateInfo* renamed = State("_CSE02");
    ASSERT_NE(renamed, nullptr);
    renamed->name = "_cse02";  // the match is exact, case included
    ASSERT_GE(player.EventId("Manipulate"), 0);
    cutscene->AddState("Manipulate", 9000, Clip(true).Get());
    State("_CSE04")->generator = Clip(true);

    struct Case {
        const char* what;
        int32_t eventId;
        uint8_t want;
    };
    const Case cases[] = {
        {"event -1", -1, 0},
        {"event past the list", 1 << 20, 0},
        {"bound clip", player.EventId("_CSE04"), 1},
        {"state without clips", player.EventId("_CSE03"), 1},
        {"no state of that exact name", player.EventId("_CSE02"), 0},
        {"name without '_' though the machine has the state", player.EventId("Manipulate"), 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(player.controller.IsCutsceneClipReady(k.eventId), k.want);
    }

    // A character whose graph has no "_Cutscene" machine answers false for every event.
    CharacterController bare;
    bare.graphSet = kGraphSetPlayer;
    for (const char* name : {"_CSE01", "_CSE03", "_CSE04"}) EXPECT_EQ(bare.IsCutsceneClipReady(player.EventId(name)), 0) << name;
}
