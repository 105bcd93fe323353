// The player's one-time and random voice lines and the exit from the hacking-game and device states.
#include "player/player_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/random.h"
#include "player/player_states.h"
#include "tests/player/player_test_support.h"

namespace {

struct LineLog {
    bool groupExists = true;
    std::vector<uint32_t> voices;
    std::vector<std::string> streams;
    int hackExits = 0;
};
LineLog* s_lines = nullptr;

class PlayerLinesTest : public PlayerFixture {
public:
    void SetUp() override {
        PlayerFixture::SetUp();
        saved = g_PlayerLineServices;
        lines = LineLog{};
        s_lines = &lines;
        g_PlayerLineServices = {
            [](const char* name) { return s_lines->groupExists && std::string(name) == kPlayerDialogueGroup ? 6 : -1; },
            [](int32_t, const char* name) { return std::string(name) == kPlayerFirstLine ? 2 : 3; },
            [](uint32_t id, float) { s_lines->voices.push_back(id); },
            [](const char* path) {
                s_lines->streams.push_back(path);
                return int32_t(40 + s_lines->streams.size());
            },
            [] { ++s_lines->hackExits; },
        };
        g_Player.dialogueLinesPlayed = 0;
    }
    void TearDown() override {
        g_PlayerLineServices = saved;
        g_Player.dialogueLinesPlayed = 0;
        PlayerFixture::TearDown();
    }
    PlayerLineServicesTable saved{};
    LineLog lines;
};

TEST_F(PlayerLinesTest, EachOneTimeLinePlaysOnceAndNotWithoutItsGroup) {
    lines.groupExists = false;
    g_Player.PlayFirstLine();
    g_Player.PlayRemoteTargetLine();
    EXPECT_TRUE(lines.voices.empty());
    EXPECT_EQ(g_Player.dialogueLinesPlayed, 0u) << "a missing group leaves the lines to play later";

    lines.groupExists = true;
    for (int i = 0; i < 3; ++i) {
        g_Player.PlayFirstLine();
        g_Player.PlayRemoteTargetLine();
    }
    EXPECT_EQ(lines.voices, (std::vector<uint32_t>{(6u << 16) | 2u, (6u << 16) | 3u}));
    EXPECT_EQ(g_Player.dialogueLinesPlayed, kLineFirstPlayed | kLineRemoteTargetPlayed);
    g_Player.ResetRecord();
    g_Player.PlayFirstLine();
    EXPECT_EQ(lines.voices.size(), 2u) << "no reset lets a line play again";
}

TEST_F(PlayerLinesTest, TheRandomLineFollowsTheSharedGenerator) {
    VoiceLineFlag = 0;
    const char* const names[4] = {"sfx\\streams\\C3_408c", "sfx\\streams\\C3_408d", "sfx\\streams\\C3_408e",
                                  "sfx\\streams\\C3_408f"};
    std::vector<std::string> expected;
    for (uint32_t seed : {0u, 1u, 12345u, 0xdeadbeefu, 77u}) {
        const uint32_t next = RandomStep(seed);
        expected.push_back(names[((next & 0xFFFFu) * 4) >> 16]);
        RandomState = seed;
        EXPECT_EQ(Player::PlayRandomLine(), int32_t(40 + expected.size()));
        EXPECT_EQ(RandomState.load(), next) << "one step of the shared generator";
    }
    EXPECT_EQ(lines.streams, expected);
    EXPECT_EQ(VoiceLineFlag, 1);
}

TEST_F(PlayerLinesTest, TheModalExitFollowsTheMachinesState) {
    struct Row {
        int32_t state;
        int32_t behaviour;
        int32_t hackingWord, exitWord, view;
        int hackExits;
        bool toggled;  // the device is put away
    };
    const Row rows[] = {
        {kStateHackingGameActiveIdle, 26, 1, 1, 0, 1, false},
        {kStateHackingGameActiveCombat, 27, 1, 1, 0, 1, false},
        {kStateUnderwaterHackingGameActive, 26, 1, 0, 0, 0, false},  // no exit word
        {kStateHackingGameActiveIdle, 5, 1, 1, 0, 0, false},         // not in behaviour state 26 or 27
        {kStateHackingGameActiveIdle, 26, 0, 1, 0, 0, false},        // no hacking game
        {kStateUsingZeptIdle, 27, 1, 0, 1, 0, true},
        {kStateUsingZeptCombat, 4, 1, 0, 1, 0, false},
        {kStateAbort, 26, 1, 1, 0, 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.state);
        lines.hackExits = 0;
        g_PlayerStateMachine.Reset();
        g_PlayerStateMachine.SetState(r.state);
        g_PlayerStateMachine.previousRequests = 0;
        g_PlayerStateMachine.words[kWordZeptRefused] = 0;
        const uint32_t transitions = g_PlayerStateMachine.TransitionCount();
        character.currentState = r.behaviour;
        g_ZeptDevice.hackingGame = r.hackingWord;
        g_ZeptDevice.hackingGameExit = r.exitWord;
        g_ZeptDevice.viewActive = r.view;
        ExitPlayerModalState();
        EXPECT_EQ(lines.hackExits, r.hackExits);
        // A raised request is taken by a transition, refused, or still waits.
        const bool raised = g_PlayerStateMachine.TransitionCount() != transitions ||
                            g_PlayerStateMachine.words[kWordZeptRefused] != 0 ||
                            ((g_PlayerStateMachine.previousRequests | g_PlayerStateMachine.requests) &
                             (1u << kActionToggleZEPT)) != 0;
        EXPECT_EQ(raised, r.toggled);
    }
}

}  // namespace
