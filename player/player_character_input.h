#pragma once
// The player character's input of one frame: the stick values and the one-frame request flags the player code
// fills from the input actions (Player::FillCharacterInput) and the character's next step reads.
#include <cstdint>

struct PlayerCharacterInput {
    float moveX, moveY, lookX, lookY;
    float peer;
    float swimTurnRate, swimDepth, swimSpeed;
    int32_t stance;       // 1 crouched aim with a potshot, 2 crouched aim; 0 unchanged
    float air;            // the breath meter: the actor's breath, 0 at 0.25 or below
    uint8_t crouch;
    uint8_t evade, swimEvade, tread, stealth, lowCeiling, coverWithWeapon, vault, lateralCover, walk;
    uint8_t stealthToggle, sprint, sprintStart, powerAction, cover, action, actionHeld;
    uint8_t dive, resurface, surface, swimUp, turnAround, burstFlag, diveFlag, surfaceBoost, surfaceClimb;
    uint8_t powerAim, extra, mouse, inputBlocked, recentHit;
    uint8_t shotClass, shotRequest;
    uint8_t deep;         // more than a metre of water over the first tracked bone
    uint8_t buttons[16];  // the main set's action bytes: 1 pressed, 2 held, 3 released, 0 untouched
    float burst;          // the swim burst value (0.25 while bursting, falling to 0 after)
    float diveValue;      // the dive value
    float aimHeading;     // the remote heading the aim follows
    float weaponBlend[2]; // weapon-blend values 0 and 3
    uint32_t frame;       // the frame the values were filled in

    // The per-frame record starts empty: no stick, no request.
    void ClearFrame() { *this = PlayerCharacterInput{}; }
};
