#pragma once
// The item table: the live map's item definitions (`QenMap::m_items`, read with the map data's item section) and
// the look-ups the player, the actors, the device screens and the editor link use. Every search skips placeholder
// definitions (a name beginning with '<'), returns the first match in table order, and finds nothing in an empty
// table.
#include <cstdint>

#include "world/game_map.h"

struct ZWAsset;
struct ZWContent;

// Item classes.
constexpr int32_t kItemClassConsumable = 0, kItemClassWeapon = 1, kItemClassAmmunition = 2, kItemClassContainer = 3,
                  kItemClassTrigger = 4, kItemClassComponent = 5, kItemClassDevice = 6, kItemClassStory = 8,
                  kItemClassHandHeld = 10, kItemClassLight = 11, kItemClassMask = 12, kItemClassAirCapsule = 13,
                  kItemClassBossPart = 14;
// The ammunition kind that matches any in `FindAmmoItem`.
constexpr int32_t kAnyAmmoKind = 9;

// The live game map; null without one.
QenMap* ItemTableMap();

const ItemDef* ItemAt(const QenMap* map, int32_t index);
// The live map's definition at an index; null outside the table.
const ItemDef* LiveItemAt(int32_t index);
bool IsPlaceholderItem(const ItemDef& d);
int32_t ItemClass(const ItemDef& d);

// Indices into the table, -1 when nothing matches.
int32_t FindItemByName(const QenMap& map, const char* name);  // without regard to case
int32_t FindFirstItemOfClass(const QenMap& map, int32_t itemClass);
// The first weapon definition of the weapon kind firing that ammunition kind (kAnyAmmoKind: any): the pairing of a
// weapon and an ammunition type, with its magazine capacity and bullet data.
int32_t FindAmmoItem(const QenMap& map, int32_t ammoKind, int32_t weaponKind);
// The first ammunition definition (class 2) of an ammunition type.
int32_t FindAmmoDefOfType(const QenMap& map, int32_t ammoType);

// The definition an asset's item index selects; null for none or an index outside the table.
const ItemDef* GetAssetItemRecord(const QenMap& map, const ZWAsset* asset);
// The definition of a content record's kind-5 asset; null without an asset reference, asset or definition.
const ItemDef* GetItemDefOfContent(QenMap& map, const ZWContent* content);
// A story item's (class 8) type and the collectable ids its content's value area holds after its story index:
// its own and the one it waits on (0 none). False, out untouched, for any other class.
struct StoryItemWords {
    int32_t storyType;
    uint32_t collectable, prerequisite;
};
bool StoryItemOf(const ItemDef& d, const ZWContent& content, StoryItemWords& out);
// The large inventory icon of a content item's definition, its icons loaded first; 0 without a definition.
int ContentLargeIcon(int content);
// True when the asset has a definition of that class; false for a null asset or one without a definition.
bool IsItemAssetOfClass(const QenMap& map, const ZWAsset* asset, int32_t itemClass);
// A weapon of weapon kind 7, a hand-held device or a breath mask: what becomes an inventory entry of its own.
bool CanHoldAsEntry(const QenMap& map, const ZWAsset* asset);
// The packed reference (group << 16 | ordinal among the group's assets of its kind) of a named asset; -1 none.
int32_t FindItemAssetRef(QenMap& map, const char* groupName, const char* assetName);

// The editor's edits. A new definition: asset reference -1, no name, icon key -1, core values 1, 1, 1, 0, class 0,
// no pick-up sound, no components; -1 when the table is full.
int32_t AddItemDefinition(QenMap& map);
// Removes a definition: the later ones move down one place, every index the map keeps of them (the components of
// other definitions, the items of the NPC inventory sets, the assets' links and, on the live map, the player's
// carried entries) is lowered, and references to the removed one are dropped (a carried entry keeps no item).
// False for an index outside the table.
bool DeleteItemDefinition(QenMap& map, int32_t index);

// Fills the seams below that read the table: the actors' item look-ups, the scan's item class of a content item,
// the device screen's large icon of its target's definition.
void InstallItemLookups();
// The look-ups, and the table reported at each start of play.
int InstallItemTable();
