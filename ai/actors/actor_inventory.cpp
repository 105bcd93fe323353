// An actor's inventory: the item lists its NPC record names (four inventory-set slots of the act), each entry an
// item definition of the act's item table with its stock; the weapon the inventory arms the actor with and the
// rounds of its magazine, spent by the shots and refilled from the stock. The hit-zone table's own operations.
#include <cstring>

#include "ai/actors/actor.h"
#include "app/core/console.h"
#include "world/game_map.h"

namespace {

// Item classes the inventory reads.
constexpr int32_t kClassWeapon = 1, kClassAmmunition = 2, kClassMask = 12, kClassAirTank = 13;
constexpr int kInventorySlots = 4;
// The asset kind of the item assets (the asset list of kind 5).
constexpr int kItemAssetKind = 5;

QenMap* LiveGameMap() { return dynamic_cast<QenMap*>(GetLiveMap()); }

const ItemDef* Item(int32_t index) { return g_ActorItemServices.item ? g_ActorItemServices.item(index) : nullptr; }

int32_t Word(const ItemDef* d, int w) { return d ? int32_t(d->words[w]) : -1; }
int32_t ClassOf(int32_t index) { return Word(Item(index), kItemDefClassWord); }

bool Stocked(const ActorInventoryEntry& e) { return e.m_iCount == -1 || e.m_iCount > 0; }

const ItemDef* FindAmmoItem(int32_t ammoKind, int32_t weaponKind) {
    return g_ActorItemServices.findAmmoItem ? g_ActorItemServices.findAmmoItem(ammoKind, weaponKind) : nullptr;
}

}  // namespace

ActorItemServices g_ActorItemServices = {};

const ItemDef* FindActorAmmoItem(int32_t ammoKind, int32_t weaponKind) { return FindAmmoItem(ammoKind, weaponKind); }

bool IsAmmoItemPickup(const ZWContent* content) {
    QenMap* map = LiveGameMap();
    if (!map || !content || content->assetRef < 0) return false;
    const ZWAsset* asset = map->GetAssetOfKind(kItemAssetKind, content->assetRef);
    return asset && ClassOf(map->AssetItemIndex(asset)) == kClassWeapon;
}

bool CActor::IsUsableItem(int32_t itemDef) {
    const int32_t c = ClassOf(itemDef);
    if (c == 2 || c == 8 || c == kClassMask) return true;
    if (c != kClassAirTank) return false;
    // A spare tank is usable while no mask exists, or while the game's counter (0: the gameplay systems keep none
    // yet) is below the mask's ammunition-kind value.
    const ItemDef* mask = g_ActorItemServices.findFirstItemOfClass ? g_ActorItemServices.findFirstItemOfClass(kClassMask)
                                                                   : nullptr;
    return !mask || 0 < int32_t(mask->words[kItemDefAmmoKindWord]);
}

int CActor::BuildInventory() {
    if (m_bInventoryBuilt) return 0;
    m_aInventory.clear();
    m_iWeaponEntry = -1;
    m_iMagazineRounds = 0;
    if (!HasController()) return 0;
    const QenMap* map = LiveGameMap();
    const int32_t npc = GetHandle();
    if (map && m_eType != ActorType_PyraHead && npc >= 0 && size_t(npc) < map->m_npcs.size()) {
        const QenCharacterDef& d = map->m_npcs[size_t(npc)];
        for (int k = 0; k < kInventorySlots; ++k) {
            const uint32_t set = d.words[kQenNpcInventoryWord + k];
            if (set >= map->m_inventories.size()) continue;  // -1 empty; a set that is not there names nothing
            for (const std::array<uint32_t, 3>& item : map->m_inventories[set].items) {
                ActorInventoryEntry e{int32_t(item[0]), int32_t(item[1]), int32_t(item[2])};
                if (e.m_iCount == 0) e.m_iCount = -1;
                if (e.m_iCount == -1 && IsUsableItem(e.m_iItemDef)) e.m_iCount = 1;
                m_aInventory.push_back(e);
            }
        }
    }
    m_bInventoryBuilt = 1;
    return 1;
}

void CActor::ClearInventory() {
    m_aInventory.clear();
    m_bInventoryBuilt = 0;
    m_iWeaponEntry = -1;
    m_iMagazineRounds = 0;
}

int32_t CActor::GetEntryCount(int32_t entry) const {
    if (!m_bInventoryBuilt || entry < 0 || size_t(entry) >= m_aInventory.size()) return 0;
    const int32_t n = m_aInventory[size_t(entry)].m_iCount;
    return n == -1 ? 1 : n;
}

int32_t CActor::UseInventoryEntry(int32_t entry, int32_t amount) {
    if (!m_bInventoryBuilt || entry < 0 || size_t(entry) >= m_aInventory.size()) return 0;
    ActorInventoryEntry& e = m_aInventory[size_t(entry)];
    if (e.m_iCount == -1) return 1;
    e.m_iCount = e.m_iCount - amount < 0 ? 0 : e.m_iCount - amount;
    return e.m_iCount;
}

int32_t CActor::GetInventoryItem(int32_t n, int32_t* count, int32_t* extra, bool consume) {
    int32_t seen = 0;
    for (size_t i = 0; i < m_aInventory.size(); ++i) {
        const ActorInventoryEntry e = m_aInventory[i];
        if (!Stocked(e) || !IsUsableItem(e.m_iItemDef)) continue;
        if (seen++ != n) continue;
        const int32_t c = e.m_iCount == -1 ? 1 : e.m_iCount;
        if (count) *count = c;
        if (extra) *extra = e.m_iExtra;
        if (consume) UseInventoryEntry(int32_t(i), c);
        return e.m_iItemDef;
    }
    return -1;
}

int CActor::CountUsableInventory() const {
    int n = 0;
    for (const ActorInventoryEntry& e : m_aInventory) n += Stocked(e) && IsUsableItem(e.m_iItemDef) ? 1 : 0;
    // What the body's loot marks besides (set by the game for a body that has something to take).
    return n + usableItems;
}

int32_t CActor::CountEntriesOfClass(int32_t itemClass) const {
    if (!m_bInventoryBuilt) return 0;
    int32_t n = 0;
    for (const ActorInventoryEntry& e : m_aInventory) n += ClassOf(e.m_iItemDef) == itemClass ? 1 : 0;
    return n;
}

int32_t CActor::FindEntryOfClass(int32_t n, int32_t itemClass) const {
    for (size_t i = 0; i < m_aInventory.size(); ++i)
        if (ClassOf(m_aInventory[i].m_iItemDef) == itemClass && --n == 0) return int32_t(i);
    return -1;
}

bool CActor::HasClass8Kind2Item() const {
    for (const ActorInventoryEntry& e : m_aInventory)
        if (Stocked(e) && ClassOf(e.m_iItemDef) == 8 && Word(Item(e.m_iItemDef), kItemDefAmmoKindWord) == 2) return true;
    return false;
}

void CActor::MarkInventoryChanged() {
    if (m_iCorpseState != 7 && m_bInventoryBuilt) m_bInventoryChanged = 1;
}

int32_t CActor::GetMagazineSize() const {
    const int32_t size = Word(FindAmmoItem(m_iAmmoKind, m_iWeaponKind), kItemDefClipSizeWord);
    return size > 0 ? size : 0;
}

bool CActor::ArmFromInventory() {
    const int32_t weapons = CountEntriesOfClass(kClassWeapon);
    for (int32_t k = 1; k <= weapons; ++k) {
        const int32_t entry = FindEntryOfClass(k, kClassWeapon);
        if (GetEntryCount(entry) == 0) continue;
        const ItemDef* d = Item(m_aInventory[size_t(entry)].m_iItemDef);
        m_iWeaponEntry = entry;
        m_iPendingWeaponKind = m_iWeaponKind = Word(d, kItemDefWeaponKindWord);
        m_iItemAmmoKind = m_iAmmoKind = Word(d, kItemDefAmmoKindWord);
        m_iMagazineRounds = GetMagazineSize();
        return true;
    }
    return false;
}

int32_t CActor::CountShot(int32_t rounds) {
    // Only the rounds of the armed weapon's own ammunition come out of its magazine (another mode keeps its own).
    const ItemDef* d = m_iWeaponEntry >= 0 && size_t(m_iWeaponEntry) < m_aInventory.size()
                           ? Item(m_aInventory[size_t(m_iWeaponEntry)].m_iItemDef)
                           : nullptr;
    if (!d || Word(d, kItemDefAmmoKindWord) != m_iAmmoKind || rounds <= 0) return m_iMagazineRounds;
    m_iMagazineRounds = m_iMagazineRounds > rounds ? m_iMagazineRounds - rounds : 0;
    return m_iMagazineRounds;
}

int32_t CActor::ReloadFromInventory() {
    if (m_iWeaponEntry < 0) return 0;
    const int32_t want = GetMagazineSize() - m_iMagazineRounds;
    int32_t loaded = 0;
    // The stock: ammunition entries (class 2) of the type the weapon fires, in inventory order.
    for (size_t i = 0; i < m_aInventory.size() && loaded < want; ++i) {
        const ActorInventoryEntry& e = m_aInventory[i];
        const ItemDef* d = Item(e.m_iItemDef);
        if (Word(d, kItemDefClassWord) != kClassAmmunition || Word(d, kItemDefAmmoTypeWord) != m_iAmmoKind ||
            !Stocked(e))
            continue;
        const int32_t take = e.m_iCount == -1 || e.m_iCount >= want - loaded ? want - loaded : e.m_iCount;
        UseInventoryEntry(int32_t(i), take);
        loaded += take;
    }
    m_iMagazineRounds += loaded;
    if (loaded > 0) {
        MarkInventoryChanged();
        ConsolePrint("AI: %s (%d) reloads %d rounds: magazine %d of %d\n", m_szName, int(m_iId), int(loaded),
                     int(m_iMagazineRounds), int(GetMagazineSize()));
    }
    return loaded;
}

int CActor::SetHitZoneWeight(int32_t boneKey, float weight) {
    if (boneKey < 0) return 0;
    for (HitZone& z : m_aHitZones)
        if (z.boneKey == boneKey) {
            z.weight = weight;
            return 1;
        }
    m_aHitZones.push_back(HitZone{boneKey, weight});
    return 1;
}

float CActor::GetHitZoneWeight(int32_t boneKey) const {
    for (const HitZone& z : m_aHitZones)
        if (z.boneKey == boneKey) return z.weight;
    return 0.0f;
}

void CActor::RemoveHitZone(int32_t boneKey) {
    for (size_t i = 0; i < m_aHitZones.size(); ++i)
        if (m_aHitZones[i].boneKey == boneKey) {
            m_aHitZones.erase(m_aHitZones.begin() + std::ptrdiff_t(i));
            return;
        }
}

bool CActor::HasHitZone(int32_t boneKey) const {
    for (const HitZone& z : m_aHitZones)
        if (z.boneKey == boneKey) return true;
    return false;
}

int32_t CActor::FindAttachedObject(int32_t key) const {
    for (size_t i = 0; i < m_aAttachments.size(); ++i)
        if (m_aAttachments[i].m_iGripKey == key) return int32_t(i);
    return -1;
}

int32_t CActor::FindAttachmentOfUid(uint32_t uid) const {
    for (size_t i = 0; i < m_aAttachments.size(); ++i)
        if (m_aAttachments[i].m_uContent == uid) return int32_t(i);
    return -1;
}
