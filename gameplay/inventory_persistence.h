#pragma once
// The inventory's checkpoint block and the re-creation of carried items after a restore, the starting items and
// the per-frame upkeep. Carried items are map content, and a restore rebuilds the map: the block keeps the reserve,
// a few flags and one record per entry, and each carried item is made again (the background content queue for a
// placed item's asset) and re-entered as its creation completes; the entries appear together once the last one
// has. Main thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "player/player_services.h"

struct QenInventory;

namespace InventoryOps {

// Block: int32 N, the starting-item flags, N item records of 44 bytes, the active slot, then per ammunition type
// the reserve and the picked-up flag.
constexpr uint32_t kBlockFixedBytes = 84, kItemRecordBytes = 44;
// Starting-item flags: the weapon of weapon kind 7, the hand-held device.
constexpr uint32_t kStartWithWeapon = 0x1u, kStartWithDevice = 0x2u;

// The block of the inventory: a record per entry, the cartridges in the weapon's magazine counted as reserve.
std::vector<uint8_t> WriteBlock(const Inventory& inv, uint32_t startingFlags);
// Reads a block: the entries, slots and re-creation counters reset, each record's item queued for re-creation (a
// second weapon or device record dropped), the starting items of the flags that no record gave, the reserve and
// picked-up flags read. Counts from outside are clamped (records to the bytes there and to the entry table,
// reserves to 0..kMaxReserveCount, stacks to 0 or more, flags to 0 or 1). The bytes the block took; 0, with the
// inventory unchanged and error set, when the bytes cannot hold a block.
constexpr int32_t kMaxReserveCount = 9999;
size_t ReadBlock(Inventory& inv, const uint8_t* data, size_t size, std::string* error = nullptr);

// The name of the player's starting set among the act's NPC inventory sets.
constexpr const char* kPlayerStartingSet = "Player Default";
// The index of the named NPC inventory set of the live act; -1 when absent.
int32_t FindInventorySet(const char* name);
// The inventory from a starting set (an NPC inventory set of the act): the weapon of weapon kind 7 into quick
// slot 0 with its magazine filled from the reserve, the hand-held device into slot 1, the breath mask, ammunition
// into the reserve, air capsules into the player's spare count; the starting-item flags follow what it gave. An
// item of another class is left with a console line. The number of items taken.
int32_t GiveStartingSet(Inventory& inv, const QenInventory& set);

// Empties the inventory (the item in hand let go, carried items hidden) and queues the starting items.
void ResetToStartingItems(Inventory& inv, uint32_t startingFlags);
// A re-creation's completion: the created content index, or -1 for a creation that failed.
void OnItemRecreated(uint32_t userWord, int32_t content);
// Carried items stay at the player's position; a lost weapon of the starting items is asked for again.
void Upkeep(Inventory& inv);

// Where the inventory stands with its re-creations.
int32_t PendingRecreations();
bool InventoryRebuilt();
uint32_t StartingItemFlags();
// The asset references (or, for an item never placed, the item index as -2 - item) whose re-creation could not be
// queued since the last reset, in order.
const std::vector<int32_t>& LostRecreations();
// Forgets the pending re-creations (the level ends).
void ResetRecreations();

// The re-creation through the content queue, the upkeep each play frame and the reset at the end of a level.
int InstallInventoryPersistence();

}  // namespace InventoryOps

// Queues a re-creation of an item asset at the player with the user word; false when refused (a full queue, no
// region). Filled at start-up with the background content queue.
using RecreateItemFn = bool (*)(int32_t assetRef, uint32_t userWord);
extern RecreateItemFn g_RecreateInventoryItem;
