// The movies' input handler: the front-end set's events as key codes and stick variables, the stick's keys,
// suspension around a video, and the set's bindings fired through the input map's callbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/input.h"
#include "frontend/flash/flash_input.h"

namespace {

struct Event {
    std::string what;  // "key" or a variable name
    int32_t value;
    bool down;
    bool operator==(const Event&) const = default;
};
std::vector<Event> g_events;

class FlashInput : public ::testing::Test {
protected:
    void SetUp() override {
        m_output = g_FlashInputOutput;
        g_FlashInputOutput = FlashInputOutput{
            [](int32_t code, bool down) { g_events.push_back({"key", code, down}); },
            [](const char* name, int32_t value) { g_events.push_back({name, value, false}); }};
        g_events.clear();
        g_InputActionMap.Reset();
        InputActionSets.frontEndSet = 0;
        std::memset(KeyboardState, 0, kKeyCount);
        std::memset(PreviousKeyboardState, 0, kKeyCount);
        set = CreateFlashFrontEndActionSet();
        ASSERT_NE(set, 0);
        handler = CreateFlashInputHandler();
    }
    void TearDown() override {
        DestroyFlashInputHandler();
        g_InputActionMap.Reset();
        InputActionSets.frontEndSet = 0;
        std::memset(KeyboardState, 0, kKeyCount);
        std::memset(PreviousKeyboardState, 0, kKeyCount);
        g_FlashInputOutput = m_output;
    }
    // One input update with the keyboard as given.
    void Update() {
        UpdateActionBindings(1.0f);
        std::memcpy(PreviousKeyboardState, KeyboardState, kKeyCount);
    }
    int set = 0;
    QenFlashInputHandler* handler = nullptr;
    FlashInputOutput m_output{};
};

}  // namespace

TEST_F(FlashInput, TheActionTableGivesItsKeyCodes) {
    const struct {
        int32_t action, event;
        std::vector<Event> events;
    } cases[] = {
        {kFlashActionDPadUp, kActionPressed, {{"key", 38, true}}},
        {kFlashActionDPadRight, kActionReleased, {{"key", 39, false}}},
        {kFlashActionButton1, kActionPressed, {{"key", 90, true}}},
        {kFlashActionRTrigger, kActionPressed, {{"key", 50, true}}},
        {kFlashActionStart, kActionPressed, {{"key", 13, true}}},
        {kFlashActionBack, kActionReleased, {{"key", 8, false}}},
        {kFlashActionRPadButton, kActionPressed, {{"key", 86, true}}},
        {kFlashActionStart, kActionHeld, {}},    // held is no key event
        {kFlashActionStart, kActionUp, {}},      // nor is up
        {kFlashActionPointer, kActionPressed, {}},
    };
    for (const auto& c : cases) {
        g_events.clear();
        handler->OnInputAction(c.action, c.event, set);
        EXPECT_EQ(g_events, c.events) << "action " << c.action << " event " << c.event;
    }
    g_events.clear();
    handler->OnInputAction(kFlashActionStart, kActionPressed, set + 1);
    EXPECT_TRUE(g_events.empty()) << "events of other sets are ignored";
}

TEST_F(FlashInput, TheLeftStickPressesDeleteOnceAndReleasesIt) {
    g_InputActionMap.EnableActionSet(set, 1);
    const int32_t slot = ActivePadIndex >= 0 ? ActivePadIndex : 0;
    const int32_t savedActive = ActivePadIndex;
    ActivePadIndex = slot;
    PadState saved = PadStates[slot];
    const InputPointerAndMouseSettings savedSettings = InputPointerAndMouseState;
    InputPointerAndMouseState.deadZoneX = InputPointerAndMouseState.deadZoneY = 0.0f;  // the stick's value as given
    const struct {
        uint8_t left;  // the left half-axis of x
        std::vector<Event> events;
    } steps[] = {
        {uint8_t(0.7f * 255.0f + 0.5f), {{"key", 46, true}, {"LStickX", -178, false}, {"LStickY", 0, false}}},
        {uint8_t(0.7f * 255.0f + 0.5f), {{"LStickX", -178, false}, {"LStickY", 0, false}}},
        {uint8_t(0.3f * 255.0f + 0.5f), {{"key", 46, false}, {"LStickX", -76, false}, {"LStickY", 0, false}}},
    };
    for (const auto& s : steps) {
        g_events.clear();
        PadStates[slot].halfAxes[kPadLeftXNeg] = s.left;
        handler->OnInputAction(kFlashActionLStick, kActionHeld, set);
        EXPECT_EQ(g_events.size(), s.events.size());
        for (size_t i = 0; i < std::min(g_events.size(), s.events.size()); ++i) {
            EXPECT_EQ(g_events[i].what, s.events[i].what);
            EXPECT_EQ(g_events[i].down, s.events[i].down);
            EXPECT_NEAR(g_events[i].value, s.events[i].value, 1) << g_events[i].what;
        }
    }
    PadStates[slot] = saved;
    InputPointerAndMouseState = savedSettings;
    ActivePadIndex = savedActive;
}

// Keyboard keys through the map: (key, set enabled before the press, events delivered).
TEST_F(FlashInput, TheSetsBindingsReachTheHandlerOnlyWhileItIsOn) {
    const struct {
        int32_t scan;
        bool on;
        bool heldWhenSwitchedOn;
        std::vector<Event> events;
    } cases[] = {
        {0xD0, true, false, {{"key", 40, true}, {"key", 40, false}}},   // Down
        {0x1C, true, false, {{"key", 13, true}, {"key", 13, false}}},   // Enter
        {kKeyEscape, true, false, {{"key", 8, true}, {"key", 8, false}}},  // Escape is Back
        {0x2D, true, false, {{"key", 88, true}, {"key", 88, false}}},   // X
        {0x2C, true, false, {}},                                        // Z: Button1 reaches no movie
        {0xD0, false, false, {}},                                       // the set is off in play
        {0x1C, true, true, {}},  // held when the set came on: nothing until it is let go
    };
    for (const auto& c : cases) {
        EnableFlashFrontEndActionSet(false);
        if (c.heldWhenSwitchedOn) {
            KeyboardState[c.scan] = 0x80;
            Update();
        }
        EnableFlashFrontEndActionSet(c.on);
        g_events.clear();
        KeyboardState[c.scan] = 0x80;
        Update();
        Update();
        KeyboardState[c.scan] = 0;
        Update();
        Update();
        std::vector<Event> keys;
        for (const Event& e : g_events)
            if (e.what == "key") keys.push_back(e);
        EXPECT_EQ(keys, c.events) << "scan " << c.scan << " on " << c.on << " held " << c.heldWhenSwitchedOn;
    }
}

TEST_F(FlashInput, AReleaseDuringAVideoIsGivenOnResume) {
    FlashInputCallback(kActionPressed, set, kFlashActionStart);
    SuspendFlashInput();
    g_events.clear();
    FlashInputCallback(kActionReleased, set, kFlashActionStart);
    EXPECT_TRUE(g_events.empty()) << "suspended input reaches no movie";
    ResumeFlashInput();
    EXPECT_FALSE(FlashInputSuspended());
    bool enterReleased = false;
    for (const Event& e : g_events) enterReleased |= e == Event{"key", 13, false};
    EXPECT_TRUE(enterReleased);
    // Entries 4-15 then 0-3, then the four stick variables.
    ASSERT_EQ(g_events.size(), 20u);
    EXPECT_EQ(g_events[0], (Event{"key", 90, false}));
    EXPECT_EQ(g_events[12], (Event{"key", 38, false}));
    EXPECT_EQ(g_events[16], (Event{"LStickX", 0, false}));
    g_events.clear();
    ResumeFlashInput();
    EXPECT_TRUE(g_events.empty()) << "resuming unsuspended input releases nothing";
}
