// The water hold's two bytes of the player's step input: the limp toggle stays latched from its press until
// the hold's move clears it, and the pistol byte is -1 unless the player is choosing a quick slot; the walk key's
// stick.
#include <gtest/gtest.h>

#include "physics/physics_characters.h"
#include "player/player_character_input.h"
#include "player/player_game.h"

TEST(PlayerStepBytes, TheLimpToggleLatchesOnItsPressAndThePistolByteNamesOnlyAChosenSlot) {
    struct Frame {
        uint8_t button10;  // 1 pressed, 2 held, 3 released, 0 untouched
        bool choosing;
        int32_t slot;
        bool clearedByTheHold;  // the move consumed the toggle after this frame
        uint8_t toggle;
        int8_t pistol;
    };
    const Frame frames[] = {
        {0, false, 2, false, 0, -1},
        {1, false, 2, false, 1, -1},
        {2, false, 2, false, 1, -1},  // held: still the one press, not consumed yet
        {3, true, 2, true, 1, 2},
        {2, true, -1, false, 0, -1},  // cleared by the hold; a held button is no new press
        {1, true, 7, false, 1, -1},   // no such slot
    };
    CharacterStepInput in{};
    for (const Frame& f : frames) {
        PlayerCharacterInput p{};
        p.buttons[10] = f.button10;
        FillPlayerStepInput(p, f.choosing, f.slot, in);
        EXPECT_EQ(in.manipulateToggleInput, f.toggle) << int(&f - frames);
        EXPECT_EQ(in.pistolSelect, f.pistol) << int(&f - frames);
        EXPECT_EQ(in.buttons[10], f.button10);
        if (f.clearedByTheHold) in.manipulateToggleInput = 0;
    }
}

// The walk key halves the movement keys' stick, as a pad's stick pushed part way walks.
TEST(PlayerStepBytes, TheWalkKeyGivesTheStickHalfItsLength) {
    for (const bool walk : {false, true}) {
        PlayerCharacterInput p{};
        p.moveX = 0.70710678f;
        p.moveY = 0.70710678f;
        p.walk = walk ? 1 : 0;
        CharacterStepInput in{};
        FillPlayerStepInput(p, false, -1, in);
        const float k = walk ? 0.5f : 1.0f;
        EXPECT_FLOAT_EQ(in.stickUp, 0.70710678f * k) << walk;
        EXPECT_FLOAT_EQ(in.stickRight, 0.70710678f * k) << walk;
    }
}
