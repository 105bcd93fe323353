#pragma once
// State the game keys keep until the game flow and the HUD carry it.
#include <cstddef>
#include <cstdint>

struct ZWSequence;

// The registered pause sequence (state 22 advances only it); null none.
extern ZWSequence* g_PauseSequence;
// The last window transition asked for (least form of the game flow's StartWindowTransition).
struct WindowTransitionRecord {
    int32_t window;
    float from[4], to[4];
    float duration, first, second;
    int32_t mode;  // 1 or 2
};
extern WindowTransitionRecord g_LastWindowTransition;
// "Start Game With Block" on a 64-byte name field: 1 and game state 50 (the pending checkpoint
// named after the field and copied from the stored start block, when there is one); 0, nothing
// changed, for a field without its terminator or a name the checkpoint store refuses.
int StartGameWithBlockName(const uint8_t* field, size_t size);
