#pragma once
// The player's checkpoint section and the inventory's entries beside it, and their registration with the
// checkpoint blob. Layout of the player's section (32-bit little-endian words; A objectives, B collectables of the
// current area; 224 + 16 A + 12 B bytes):
//   A, B; the inventory block (21 words); savedLevel; waterMotionLevel, waterMotionTarget, waterMotionHold,
//   waterMotionTarget again, gaugeOverride, waterMotionFlag; the powers' enable word; zeptPreviousMode; the actor's
//   ammunition kind (1 without actor); the weapon item's nine switch bytes, one a word; the current objective's
//   name hash (-1 none); A x {name hash, state 1, state 2, state 0}; the collectable chain's head; B x {id, state,
//   next}; the weapon state word (0 without actor); respawnPoint (4 floats); maskAir; spareAirTanks; inputFlags;
//   fadeLevel; timedValue; timedValueTotal; timedValueLeft.
// Inventory block: its length in words (21), the entry count, the stock of the nine kinds, the current and previous
// quick slot, the four quick-slot entries, the equip flags, three zero words. The entries themselves travel in the
// inventory's section: the count, then per entry {content, item, count, attached content, the nine loaded counts
// and the nine switches as bytes in five words}. Main thread.
#include <cstdint>

class Player;

inline constexpr uint32_t kPlayerSectionFixedBytes = 224;
inline constexpr uint32_t kInventoryBlockWords = 21;
inline constexpr uint32_t kInventoryEntryWords = 9;

// 224 + 16 A + 12 B, in 64 bits so that no count wraps it.
uint64_t PlayerSectionSize(uint64_t objectives, uint64_t collectables);

// The inventory's entries section: written from the player's inventory, checked, applied (entry count and
// entries; a quick slot past the entries becomes empty).
void WriteInventoryEntries(const Player& player, uint8_t* out);  // 4 + 32 x entryCount bytes
uint32_t InventoryEntriesSize(const Player& player);
bool CheckInventoryEntries(const uint8_t* data, uint32_t size);
bool ReadInventoryEntries(Player& player, const uint8_t* data, uint32_t size);

// The size of the player's section in the last blob written.
uint32_t LastPlayerSectionBytes();
// Registers the player's and the inventory's sections with the checkpoint blob (start-up).
int InstallPlayerCheckpoint();
