#pragma once
// The player's inventory: the operations on its entries, quick slots and ammunition reserves, the pick-up and drop
// rules, and combining (clips into weapons, parts into casings, recipes). The record itself is the player's
// (`Inventory`, player/player_services.h, kept beside the player record); these work on it with the live map's
// item table and content. Main thread: the player's update, the inventory screen's script functions and the
// pick-up rules call them.
#include <cstdint>
#include <vector>

#include "gameplay/inventory_install.h"
#include "player/player_services.h"

struct ItemDef;
struct ZWContent;

namespace InventoryOps {

// --- Entries ---
// The entry's item definition and its class (-1 for an index outside the entries or an entry without one).
const ItemDef* EntryDef(const Inventory& inv, int32_t entry);
int32_t EntryClass(const Inventory& inv, int32_t entry);
// The entry's placed content record on the live map; null for -1 or an index outside the map's content.
ZWContent* EntryContent(const Inventory& inv, int32_t entry);
// The first entry of a weapon of weapon kind 7, of a hand-held device (class 10); -1 none.
int32_t FindWeaponEntry(const Inventory& inv);
int32_t FindDeviceEntry(const Inventory& inv);
// Removes the array slot: later entries move down and the freed slot is zeroed; nothing outside the entries.
void RemoveEntryAt(Inventory& inv, int32_t entry);
// Removes the entry with its quick slots (an active one lets go of the item in hand) and the selection.
void RemoveEntry(Inventory& inv, int32_t entry);
// One unit less; the entry goes when its stack count falls to 0 or below: 1 when it went.
int ReleaseItem(Inventory& inv, int32_t entry);

// --- Quick slots ---
int AssignQuickSlot(Inventory& inv, int32_t entry, int32_t slot);
// Empties the slot (an active one lets go of the item in hand, hidden unless keepHeld): the entry it held.
int32_t ClearQuickSlot(Inventory& inv, int32_t slot, bool keepHeld);
// The slot becomes the active one and its item goes into the hand (the active slot or one above 3: nothing).
void SelectQuickSlot(Inventory& inv, int32_t slot);
// Puts the item in hand away (slots 0 and 1 onto the pawn's attach points 4 and 5), or takes the last one out.
void Holster(Inventory& inv);

// --- Ammunition ---
// Cartridges of a type into the reserve, with the cue "Pick Up Clip"; no upper clamp (CanPickUp keeps it).
void AddAmmo(Inventory& inv, int32_t type, int32_t cartridges);
// Fills the magazine of the entry's weapon for the type from the reserve, up to the pairing's capacity.
void Reload(Inventory& inv, int32_t type, int32_t entry);
// The most cartridges of a type the player may carry: her weapon data's for that type; -1 without weapon data.
int32_t MaxReserve(int32_t type);

// --- Pick-ups and drops ---
// Whether an item of that definition may be taken; why (a console text) when not.
bool CanPickUp(const Inventory& inv, int32_t item, const char** why = nullptr);
// Takes the item (content -1 for one never placed): ammunition into the reserve, a weapon of kind 7, the hand-held
// device or the mask into a new entry, an air capsule counted; taken is 1 when it was used up on the spot.
// The new entry's index, -1 when none.
int32_t PickUp(Inventory& inv, int32_t content, int32_t item, int& taken);
// The player's pick-up of a placed content item: refused (-1, the item stays in the world) when CanPickUp says
// no; otherwise the item leaves the world and the HUD is told. The entry index, -1 when none.
int32_t PickUpContent(Inventory& inv, int32_t content);
// Drops one unit at the point (game units), its content moved there and shown: the content index, 0 when refused
// (an index outside the entries, or a story item without force).
int32_t DropItem(Inventory& inv, int32_t entry, bool force, const Vec3& at);
void DiscardItem(Inventory& inv, int32_t entry);

// --- Combining ---
// A casing's (class 3) parts: the child content indices kept in its content's value area (at most five).
constexpr int32_t kMaxCasingParts = 5;
int32_t CasingPartCount(const ZWContent& casing);
int32_t CasingPart(const ZWContent& casing, int32_t i);  // -1 outside 0..count-1
bool CanCombine(const Inventory& inv, int32_t a, int32_t b);
// The resulting entry index, -1 when nothing was combined.
int32_t Combine(Inventory& inv, int32_t a, int32_t b);
// The clip's cartridges into the weapon's magazine (weapon entry w, clip entry c): the weapon's index afterwards.
int32_t ReloadFromClip(Inventory& inv, int32_t w, int32_t c);
// The part's content into the casing's child list, one unit of the part's entry used: the casing's entry index
// afterwards; -1, with nothing changed, when the casing holds five parts already. When the casing and its parts
// are the components of a definition, the casing's entry loses a unit and the new item's entry is returned.
int32_t AddPartToContainer(Inventory& inv, int32_t part, int32_t casing);
// The definition whose component list is exactly these two items (either order); -1 none.
int32_t FindRecipe(int32_t itemA, int32_t itemB);
// The first definition whose components are exactly these items, in any order; -1 none.
int32_t FindRecipeOf(std::vector<int32_t> items);

// --- Devices and use ---
// A noise generator (component kind 11) makes one of five noises ("Quack", "Beep 1", "Beep 2", "Beep 3",
// "Alarm"): the next of the shared counter when it is picked up, kept at +8 of its content's value area.
constexpr int32_t kNoiseGeneratorKind = 11, kNoiseSounds = 5, kMaxComponentRefs = 8;
int32_t NextNoiseSound();  // 0, 1, 2, 3, 4, 0, ...
void ResetNoiseSounds();
// A component with flag bit 0, or a casing with a payload (its partners' kinds among its components) and a trigger
// (or flag bit 1); class 6 always, a carried light with a value.
bool IsDeviceComplete(const ZWContent& content);
// The part whose parameter the player sets (the device's content index given; out its part's content): a
// complete component itself, a casing's first trigger, else (flag bit 1) its last component; null none.
const ItemDef* GetModifiablePart(const ZWContent& content, int32_t contentIndex, int32_t* partContent);
bool IsModifiable(const Inventory& inv, int32_t entry);
// The device's explosive: a complete component itself, a casing's first component of kinds 0-5 or 8-11.
const ItemDef* GetDevicePayload(const Inventory& inv, int32_t entry);
int32_t GetNoiseSoundCount(const Inventory& inv, int32_t entry);  // 5 for a noise generator, else -1
const char* GetNoiseSoundName(const Inventory& inv, int32_t entry, int32_t i);
// The items the entry breaks into (item indices): its definition's components when there are two or more (a
// casing first; any without a definition gives 0), or itself and its attached content's item. The count.
int32_t GetComponentRefs(const Inventory& inv, int32_t entry, int32_t refs[kMaxComponentRefs]);
bool CanBreakApart(const Inventory& inv, int32_t entry);
// A casing gives back its parts (last first, each as an entry of its own); another item is replaced by its
// components. The entry index of the last item taken, -1 when nothing happened.
int32_t BreakApart(Inventory& inv, int32_t entry);
// A consumable is used: use kind 0 heals her by its percentage at once; one unit is released, and a definition of
// exactly one component leaves that component. The component's entry, else 1 when the used entry went, else 0;
// -1 for an entry that is no consumable.
int32_t UseItem(Inventory& inv, int32_t entry);
// A new content item of the item's asset at the player's place, in the region of the rectangle under her, with the
// identity orientation (the background queue's placement); -1 without the asset, the player or the placement.
int32_t SpawnItemAtPlayer(int32_t item);
// Puts an item into a container (content indices). Both carried: a part into the casing when it fits (true either
// way). Neither carried: refused for flags 0x10004 or a sixth child; otherwise the item becomes a child, out of
// play. One carried: false.
bool PlaceIntoWorldContainer(Inventory& inv, int32_t container, int32_t item);
// A sticky device's cue "StickyDevice" at its content and the hearing event of 50000 units to every actor; the
// voice handle (0 none).
uint32_t PlayStickyDeviceCue(int32_t content);

}  // namespace InventoryOps
