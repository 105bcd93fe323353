#include "game/debug_keys.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/core/console_handler.h"
#include "app/input.h"

namespace {

// Each debug key flips its own switch once per press, on the update it goes down; held, it does nothing more.
TEST(DebugKeys, APressFlipsItsOverlaySwitchOnce) {
    KSLConsoleInt stats("dedevirud.showstats", 0), messages("qenta.showluamessages", 0);
    std::memset(KeyboardState, 0, kKeyCount);
    std::memset(PreviousKeyboardState, 0, kKeyCount);
    const struct {
        int32_t key;
        bool down, wasDown;
        int flipped, stats, messages;
    } steps[] = {
        {0x3D, true, false, 1, 1, 0},   // F3 pressed: the statistics line on
        {0x3D, true, true, 0, 1, 0},    // held
        {0x3E, true, false, 1, 1, 1},   // F4 pressed: the message list on
        {0x3D, true, false, 1, 0, 1},   // F3 again: off
        {0x3E, false, true, 0, 0, 1},   // F4 let go
    };
    for (const auto& s : steps) {
        KeyboardState[s.key] = s.down ? 0x80 : 0;
        PreviousKeyboardState[s.key] = s.wasDown ? 0x80 : 0;
        EXPECT_EQ(ServeDebugKeys(), s.flipped) << "key " << s.key;
        EXPECT_EQ(stats.value, s.stats) << "key " << s.key;
        EXPECT_EQ(messages.value, s.messages) << "key " << s.key;
        KeyboardState[s.key] = PreviousKeyboardState[s.key] = 0;
    }
}

// The AI display's play keys: F5 counts the mode down (0 wraps to 2), F6 up (2 wraps to 0); each step and F7 clear
// the selected actor; a held key does nothing more.
TEST(DebugKeys, TheAIDisplayKeysStepTheModeAndClearTheSelection) {
    std::memset(KeyboardState, 0, kKeyCount);
    std::memset(PreviousKeyboardState, 0, kKeyCount);
    AIDebugDisplay& d = GetAIDebugDisplay();
    const AIDebugDisplay saved = d;
    d.mode = 0;
    const struct {
        int32_t key;
        bool wasDown;
        int pressed, mode;
    } steps[] = {
        {kKeyAIDebugDown, false, 1, 2}, {kKeyAIDebugDown, true, 0, 2}, {kKeyAIDebugDown, false, 1, 1},
        {kKeyAIDebugUp, false, 1, 2},   {kKeyAIDebugUp, false, 1, 0},  {kKeyAIDebugClear, false, 1, 0},
    };
    for (const auto& s : steps) {
        d.selection = 4;
        KeyboardState[s.key] = 0x80;
        PreviousKeyboardState[s.key] = s.wasDown ? 0x80 : 0;
        EXPECT_EQ(ServeAIDebugKeys(), s.pressed) << "key " << s.key;
        EXPECT_EQ(d.mode, s.mode) << "key " << s.key;
        EXPECT_EQ(d.selection, s.pressed ? -1 : 4) << "key " << s.key;
        KeyboardState[s.key] = PreviousKeyboardState[s.key] = 0;
    }
    d = saved;
}

}  // namespace
