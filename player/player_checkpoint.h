#pragma once
// The player's checkpoint section and its registration with the checkpoint blob. Layout (32-bit little-endian
// words; A objectives, B collectables of the current area, N item records of the inventory's block;
// 224 + 44 N + 16 A + 12 B bytes):
//   A, B; the inventory's block (84 + 44 N bytes: N, the starting-item flags, N item records, the active quick
//   slot, per ammunition type the reserve and the picked-up flag); savedLevel; waterMotionLevel,
//   waterMotionTarget, waterMotionHold, waterMotionTarget again, gaugeOverride, waterMotionFlag; the powers'
//   enable word; zeptPreviousMode; the actor's ammunition kind (1 without actor); the weapon item's nine switch
//   bytes, one a word; the current objective's name hash (-1 none); A x {name hash, state 1, state 2, state 0};
//   the collectable chain's head; B x {id, state, next}; the weapon state word (0 without actor); respawnPoint
//   (4 floats); maskAir; spareAirTanks; inputFlags; fadeLevel; timedValue; timedValueTotal; timedValueLeft.
// The inventory writes and reads its block (g_PlayerServices); a section whose size disagrees with its N is
// refused whole, as is one of the older layout (its block's first word, 21, names 21 records). Main thread.
#include <cstdint>

class Player;

inline constexpr uint32_t kPlayerSectionFixedBytes = 224;
inline constexpr uint32_t kInventoryBlockBytes = 84, kInventoryRecordBytes = 44;

// 224 + 44 N + 16 A + 12 B, in 64 bits so that no count wraps it.
uint64_t PlayerSectionSize(uint64_t objectives, uint64_t collectables, uint64_t itemRecords = 0);

// The size of the player's section in the last blob written.
uint32_t LastPlayerSectionBytes();
// Registers the player's section with the checkpoint blob (start-up).
int InstallPlayerCheckpoint();
