#include "gameplay/item_table.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "ai/actors/actor.h"
#include "app/core/console.h"
#include "game/game_flow.h"
#include "player/player_record.h"
#include "render/lighting/game/game_model_compiler.h"
#include "script/game/game_function_owners.h"
#include "world/map.h"

namespace {

constexpr size_t kMaxItems = 4096;
constexpr int kItemKindList = 5;

int32_t Word(const ItemDef& d, int w) { return int32_t(d.words[w]); }
const char* NameOf(const ItemDef& d) { return reinterpret_cast<const char*>(d.words + kItemDefNameWord); }

template <class Match>
int32_t FindFirst(const QenMap& map, Match match) {
    for (size_t i = 0; i < map.m_items.size(); ++i)
        if (!IsPlaceholderItem(map.m_items[i]) && match(map.m_items[i])) return int32_t(i);
    return -1;
}

const ItemDef* LiveFound(int32_t (*find)(const QenMap&, int32_t, int32_t), int32_t a, int32_t b) {
    const QenMap* map = ItemTableMap();
    return map ? ItemAt(map, find(*map, a, b)) : nullptr;
}

// Lowers the indices above a removed one; false for the removed index itself, which the caller drops.
bool Reindex(uint32_t& index, uint32_t removed) {
    if (index == removed) return false;
    if (index > removed && index != 0xFFFFFFFFu) --index;
    return true;
}

void ReportTable(void*) {
    const QenMap* map = ItemTableMap();
    if (!map) return;
    int weapons = 0, ammunition = 0;
    for (const ItemDef& d : map->m_items) {
        weapons += ItemClass(d) == kItemClassWeapon;
        ammunition += ItemClass(d) == kItemClassAmmunition;
    }
    ConsolePrint("Item table: %zu definitions, %d weapons, %d ammunition\n", map->m_items.size(), weapons, ammunition);
}

}  // namespace

int ContentLargeIcon(int content) {
    QenMap* map = ItemTableMap();
    const ZWContent* c = map ? map->GetContent(content) : nullptr;
    const ZWAsset* asset = c && c->assetRef >= 0 ? map->GetAssetOfKind(kItemKindList, c->assetRef) : nullptr;
    const ItemDef* d = asset ? GetAssetItemRecord(*map, asset) : nullptr;
    if (!d) return 0;
    const int group = c->assetRef >> 16;
    if (const ZWAssetGroup* g = map->GetAssetGroup(group)) map->LoadAssetItemTextures(group, g->IndexOfAsset(asset));
    return int(d->words[kItemDefLargeIconWord]);
}

QenMap* ItemTableMap() { return dynamic_cast<QenMap*>(GetLiveMap()); }

const ItemDef* ItemAt(const QenMap* map, int32_t index) {
    return map && index >= 0 && size_t(index) < map->m_items.size() ? &map->m_items[size_t(index)] : nullptr;
}

const ItemDef* LiveItemAt(int32_t index) { return ItemAt(ItemTableMap(), index); }

bool IsPlaceholderItem(const ItemDef& d) { return NameOf(d)[0] == '<'; }

int32_t ItemClass(const ItemDef& d) { return Word(d, kItemDefClassWord); }

int32_t FindItemByName(const QenMap& map, const char* name) {
    if (!name) return -1;
    return FindFirst(map, [&](const ItemDef& d) { return strncasecmp(NameOf(d), name, 32) == 0; });
}

int32_t FindFirstItemOfClass(const QenMap& map, int32_t itemClass) {
    return FindFirst(map, [&](const ItemDef& d) { return ItemClass(d) == itemClass; });
}

int32_t FindAmmoItem(const QenMap& map, int32_t ammoKind, int32_t weaponKind) {
    return FindFirst(map, [&](const ItemDef& d) {
        return ItemClass(d) == kItemClassWeapon && Word(d, kItemDefWeaponKindWord) == weaponKind &&
               (ammoKind == kAnyAmmoKind || Word(d, kItemDefAmmoKindWord) == ammoKind);
    });
}

int32_t FindAmmoDefOfType(const QenMap& map, int32_t ammoType) {
    return FindFirst(map, [&](const ItemDef& d) {
        return ItemClass(d) == kItemClassAmmunition && Word(d, kItemDefAmmoTypeWord) == ammoType;
    });
}

const ItemDef* GetAssetItemRecord(const QenMap& map, const ZWAsset* asset) {
    return asset ? ItemAt(&map, map.AssetItemIndex(asset)) : nullptr;
}

const ItemDef* GetItemDefOfContent(QenMap& map, const ZWContent* content) {
    if (!content || content->assetRef < 0) return nullptr;
    return GetAssetItemRecord(map, map.GetAssetOfKind(kItemKindList, content->assetRef));
}

bool StoryItemOf(const ItemDef& d, const ZWContent& content, StoryItemWords& out) {
    if (ItemClass(d) != kItemClassStory) return false;
    out = {Word(d, kItemDefSpecificWord), content.liveValues[1], content.liveValues[2]};
    return true;
}

bool IsItemAssetOfClass(const QenMap& map, const ZWAsset* asset, int32_t itemClass) {
    const ItemDef* d = GetAssetItemRecord(map, asset);
    return d && ItemClass(*d) == itemClass;
}

bool CanHoldAsEntry(const QenMap& map, const ZWAsset* asset) {
    const ItemDef* d = GetAssetItemRecord(map, asset);
    if (!d) return false;
    const int32_t c = ItemClass(*d);
    return (c == kItemClassWeapon && Word(*d, kItemDefWeaponKindWord) == 7) || c == kItemClassHandHeld ||
           c == kItemClassMask;
}

int32_t FindItemAssetRef(QenMap& map, const char* groupName, const char* assetName) {
    const int32_t found = map.FindAssetByName(groupName, assetName);
    if (found < 0) return -1;
    const ZWAssetGroup* g = map.GetAssetGroup(found >> 16);
    const int ordinal = g ? g->GetKindOrdinal(found & 0xFFFF) : -1;
    return ordinal < 0 ? -1 : (found & ~0xFFFF) | ordinal;
}

int32_t AddItemDefinition(QenMap& map) {
    if (map.m_items.size() >= kMaxItems) return -1;
    ItemDef d;
    d.words[0] = 0xFFFFFFFFu;
    d.words[kItemDefInventoryRefWord] = 0xFFFFFFFFu;
    d.words[kItemDefCoreWord + 0] = d.words[kItemDefCoreWord + 1] = d.words[kItemDefCoreWord + 2] = 1;
    d.words[kItemDefSoundWord] = 0xFFFFFFFFu;
    map.m_items.push_back(d);
    return int32_t(map.m_items.size() - 1);
}

bool DeleteItemDefinition(QenMap& map, int32_t index) {
    if (index < 0 || size_t(index) >= map.m_items.size()) return false;
    const uint32_t removed = uint32_t(index);
    map.m_items.erase(map.m_items.begin() + index);
    for (ItemDef& d : map.m_items)
        d.list.erase(std::remove_if(d.list.begin(), d.list.end(), [&](uint32_t& i) { return !Reindex(i, removed); }),
                     d.list.end());
    for (QenInventory& set : map.m_inventories)
        set.items.erase(std::remove_if(set.items.begin(), set.items.end(),
                                       [&](std::array<uint32_t, 3>& item) { return !Reindex(item[0], removed); }),
                        set.items.end());
    map.LinkItemsToAssets();
    // The live map's player carries entries by index: one of the removed definition is left without one (it reads
    // as no item), the later ones follow it down.
    if (&map == ItemTableMap()) {
        Inventory& inv = g_Player.inventory;
        for (int32_t e = 0; e < inv.entryCount && e < Inventory::kMaxEntries; ++e) {
            uint32_t item = uint32_t(inv.entries[e].item);
            inv.entries[e].item = Reindex(item, removed) ? int32_t(item) : -1;
        }
        g_Player.UpdateAmmoModeDefs();
    }
    return true;
}

void InstallItemLookups() {
    ActorItemServices& a = g_ActorItemServices;
    a.item = LiveItemAt;
    a.findAmmoItem = [](int32_t ammoKind, int32_t weaponKind) { return LiveFound(FindAmmoItem, ammoKind, weaponKind); };
    a.findFirstItemOfClass = [](int32_t itemClass) {
        const QenMap* map = ItemTableMap();
        return map ? ItemAt(map, FindFirstItemOfClass(*map, itemClass)) : nullptr;
    };
    g_GameModelCompilerServices.itemClassOfContent = [](int32_t content) {
        QenMap* map = ItemTableMap();
        const ItemDef* d = map ? GetItemDefOfContent(*map, map->GetContent(content)) : nullptr;
        return d ? ItemClass(*d) : -1;
    };
    g_ScriptGameOwners.zept.targetIcon = ContentLargeIcon;
}

int InstallItemTable() {
    InstallItemLookups();
    return RegisterGameFlowStep(kStepsStartOfPlay, ReportTable, nullptr);
}
