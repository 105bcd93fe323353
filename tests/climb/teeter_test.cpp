// The balance on a beam, stepped at 1/30 s on the node rig (the character at the origin facing +y,
// the camera along +y so the stick's first input is forward and its second right), and the console
// command that tunes it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "climb/teeter.h"
#include "hkAbi/custom_target.h"
#include "tests/hkAbi/node_rig.h"
#include "tests/support/regression_inputs.h"

namespace {

// Variables beyond the rig's: 29 and 165 (indices 28 and 164).
std::vector<std::pair<int32_t, int32_t>> BeamExtras() { return {{28, kBhvVariableFloat}, {164, kBhvVariableFloat}}; }

struct Beam {
    Beam() : rig(6, nullptr, BeamExtras()) {
        rig.LinkEvents(200);
        target = BhvMake<hkABICustomTarget>();
        target->senseStamp = 1;
        target->propertyKey = 128;
        sensor.setTarget(target.Get());
        rig.SetFloat(kBhvVarCameraX + 1, 1.0f);  // the camera looks along +y
    }
    // One step with the stick (forward, right), from balance b and lean.
    float Step(float b, float lean, float forward, float right, uint32_t required = 0) {
        rig.SetFloat(28, b);
        rig.SetFloat(164, lean);
        rig.SetFloat(kBhvVarStickX, forward);
        rig.SetFloat(kBhvVarStickY, right);
        rig.SetInt(kBhvVarRequiredBits, int32_t(required));
        TeeterBalanceCallBack(&sensor, rig.Context(), rig.output, 1.0f / 30);
        return rig.Float(28);
    }
    NodeRig rig;
    BhvRef<hkABICustomTarget> target;
    hkABIRBSenseModifier sensor;
};

struct Tuning : ::testing::Test {
    void SetUp() override { SetTeeterTuning(0.25f, 1.0f); }
    void TearDown() override { SetTeeterTuning(0.25f, 1.0f); }
};

}  // namespace

TEST_F(Tuning, TheBalanceDriftsAtMostADifficultyQuarterAStepAndTheStickPushesIt) {
    const float drift = 0.25f * 0.25f / 30;  // 0.0020833
    struct Case {
        const char* what;
        float balance, lean, forward, right;
        uint32_t required;
        float expected;
    };
    const Case cases[] = {
        {"centred, released", 0.5f, 0, 0, 0, 0, 0.5f},
        {"off centre, released", 0.3f, 0, 0, 0, 0, 0.3f + drift},
        {"leaning from the centre goes to 1", 0.5f, 0.5f, 1, 0, 0, 0.5f + drift},
        {"leaning just left of it goes to 0", 0.4999f, 0.5f, 1, 0, 0, 0.4999f - drift},
        {"a full push right", 0.98f, 0, 0, 1, 0, 1.0f},
        {"a full push left", 0.5f, 0, 0, -1, 0, 0.5f - 1.0f / 30},
        {"frozen by bit 2", 0.5f, 0, 0, 1, 1u << 2, 0.5f},
        {"frozen by bit 3", 0.4f, 0, 0, 1, 1u << 3, 0.4f + drift},
    };
    for (const Case& k : cases) {
        Beam beam;
        EXPECT_NEAR(beam.Step(k.balance, k.lean, k.forward, k.right, k.required), k.expected, 1e-6f) << k.what;
    }
}

TEST_F(Tuning, TheLeanFollowsTheForwardStickAtTwoASecondAndFallsWhileFrozen) {
    Beam beam;
    beam.Step(0.5f, 0.0f, 1, 0);
    EXPECT_NEAR(beam.rig.Float(164), 2.0f / 30, 1e-6f);
    beam.Step(0.5f, 0.5f, 1, 0, 1u << 2);
    EXPECT_NEAR(beam.rig.Float(164), 0.5f - 2.0f / 30, 1e-6f) << "the frozen stick lets the lean fall";
    // A target keyed 129 takes the lean but leaves the balance alone.
    Beam keyed;
    keyed.target->addFloat(129, 1.0f);
    EXPECT_FLOAT_EQ(keyed.Step(0.3f, 0.0f, 0, 1), 0.3f);
    EXPECT_NEAR(keyed.rig.Float(164), 0.0f, 1e-6f);
}

TEST_F(Tuning, TheConsoleTakesOneOrTwoSoundNumbersAndRefusesTheRest) {
    struct Case {
        const char* text;
        int answer;
        float difficulty, stickFactor;
        const char* printed;
    };
    const Case cases[] = {
        {" 0.5 2", 1, 0.5f, 2.0f, "Setting teeter difficulty to 0.500000, stick factor to 2.000000"},
        {" 0.7", 1, 0.7f, 1.0f, "Setting teeter difficulty to 0.700000, stick factor to 1.000000"},
        {" nan 1", 0, 0.25f, 1.0f, "usage: hkabi.setteeter DIFFICULTY STICKFACTOR"},
        {" 1 inf", 0, 0.25f, 1.0f, "usage: hkabi.setteeter DIFFICULTY STICKFACTOR"},
        {" -1 2", 0, 0.25f, 1.0f, "usage: hkabi.setteeter DIFFICULTY STICKFACTOR"},
        {" 0.5 -2", 0, 0.25f, 1.0f, "usage: hkabi.setteeter DIFFICULTY STICKFACTOR"},
        {"", 0, 0.25f, 1.0f, "usage: hkabi.setteeter DIFFICULTY STICKFACTOR"},
        {" hard", 0, 0.25f, 1.0f, "usage: hkabi.setteeter DIFFICULTY STICKFACTOR"},
    };
    for (const Case& k : cases) {
        SetTeeterTuning(0.25f, 1.0f);
        ConsoleCapture capture;
        EXPECT_EQ(SetTeeterConsoleCommand(k.text, nullptr), k.answer) << "'" << k.text << "'";
        EXPECT_FLOAT_EQ(TeeterDifficulty(), k.difficulty) << "'" << k.text << "'";
        EXPECT_FLOAT_EQ(TeeterStickFactor(), k.stickFactor) << "'" << k.text << "'";
        const std::string printed = capture.Take();
        EXPECT_NE(printed.find(k.printed), std::string::npos) << printed;
    }
    SetTeeterConsoleCommand(nullptr, nullptr);  // no text at all
    // A NaN never reaches the balance: the step keeps it a number.
    SetTeeterConsoleCommand(" nan nan", nullptr);
    Beam beam;
    EXPECT_FALSE(std::isnan(beam.Step(0.3f, 0.0f, 0, 1)));
}
