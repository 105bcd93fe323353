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

}  // namespace
