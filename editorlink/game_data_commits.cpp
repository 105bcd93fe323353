#include "editorlink/game_data_commits.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ai/gun_turret.h"
#include "ai/tactics/boss_tuning.h"
#include "editorlink/commit_chain.h"
#include "editorlink/commit_records.h"
#include "editorlink/rect_commits.h"
#include "gameplay/item_table.h"
#include "water/water_powers.h"
#include "world/game_map.h"
#include "world/streaming/preset_runtime.h"
#include "world/uid_table.h"

namespace {

using commit_records::Bits;
using commit_records::FieldText;
using commit_records::RealUid;

constexpr uint32_t kMinusOne = 0xFFFFFFFFu;

// A name field of the payload: the first 31 characters into a 32-byte record field, zero-filled.
void SetName(char* field, size_t width, const std::string& name) {
    std::memset(field, 0, width);
    std::memcpy(field, name.data(), std::min(name.size(), width - 1));
}

// Words first .. first + n - 1 of the payload, when it holds them all.
bool HasWords(const ZWCommit& c, uint32_t first, uint32_t n) { return uint64_t(first + uint64_t(n)) * 4 <= c.size; }

// ---- teams (the current area's) ----

QenTeamRecord* FindTeam(QenAreaGameData* a, const std::string& name, int* index = nullptr) {
    if (!a) return nullptr;
    for (size_t i = 0; i < a->teams.size(); ++i)
        if (std::strncmp(a->teams[i].name, name.c_str(), kZWNameLength) == 0) {
            if (index) *index = int(i);
            return &a->teams[i];
        }
    return nullptr;
}

// The n words from payload word 9 as a list, when the count word (8) is one the payload holds.
bool ListAfterCount(const ZWCommit& c, std::vector<uint32_t>& out) {
    const uint32_t n = c.Word(32);
    if (n > uint32_t(kGameDataListCap) || !HasWords(c, 9, n)) return false;
    out.clear();
    for (uint32_t k = 0; k < n; ++k) out.push_back(c.Word(36 + 4 * k));
    return true;
}

void TeamKinds(QenMap& map, const ZWCommit& c, uint32_t kind) {
    QenAreaGameData* a = map.CurrentGameArea();
    const int area = map.GetCurrentArea();
    if (!a || area < 0) return;
    const std::string name = FieldText(c, 0, kZWNameLength);
    int index = -1;
    QenTeamRecord* team = kind == 0x40000231u ? nullptr : FindTeam(a, name, &index);
    switch (kind) {
    case 0x40000231u: {  // Add Team
        if (a->teams.size() >= size_t(kGameDataListCap)) return;
        QenTeamRecord t;
        SetName(t.name, sizeof t.name, name);
        t.value1 = -1;
        if (c.Has(36)) {
            t.uid = c.Word(32);
            if (RealUid(t.uid) && UidTableFind(kUidTeam, area, t.uid) >= 0) return;  // a uid in use
        }
        a->teams.push_back(t);
        if (RealUid(t.uid)) UidTableAdd(kUidTeam, t.uid, int(a->teams.size()) - 1);
        return;
    }
    case 0x40000232u: {  // Update Team Data, or delete
        if (!team) return;
        const uint32_t w8 = c.Word(32), w9 = c.Word(36), w10 = c.Word(40);
        if (w8 == kMinusOne && w9 == kMinusOne && w10 == kMinusOne) {
            // The team's uid leaves table 21 with it, so the later teams keep their uids' indices.
            if (RealUid(team->uid)) UidTableRemoveAndReindex(kUidTeam, team->uid, area, 1);
            a->teams.erase(a->teams.begin() + index);
            return;
        }
        if (w8 == 0xFFFFFFFEu && w9 == 0xFFFFFFFEu) {
            if (!RealUid(w10) || UidTableFind(kUidTeam, area, w10) >= 0) return;
            if (RealUid(team->uid) && UidTableFind(kUidTeam, area, team->uid) == index)
                UidTableRemoveAndReindex(kUidTeam, team->uid, area, 0);
            team->uid = w10;
            UidTableAdd(kUidTeam, w10, index);
            return;
        }
        team->value1 = int32_t(w8);
        team->kind = int32_t(w9);
        team->values[0] = w10;
        team->values[2] = team->values[3] = 0;
        if (c.Has(48)) team->values[1] = c.Word(44);
        if (c.Has(56)) {
            team->values[2] = c.Word(48);
            team->values[3] = c.Word(52);
        }
        return;
    }
    case 0x40000233u:  // Update Team NPCs
        if (team) ListAfterCount(c, team->npcs);
        return;
    case 0x40000234u:
    case 0x40000325u: {  // zones by index in the area's zone table
        std::vector<uint32_t> indices;
        if (!team || !ListAfterCount(c, indices)) return;
        for (uint32_t& v : indices) {
            const ZWZone* z = map.m_zones[area].At(int32_t(v));
            v = z ? z->uid : 0;
        }
        (kind == 0x40000234u ? team->patrolZones : team->attackZones) = indices;
        return;
    }
    case 0x400003a0u:
        if (team) ListAfterCount(c, team->patrolZones);
        return;
    case 0x400003a1u:
        if (team) ListAfterCount(c, team->attackZones);
        return;
    case 0x400003b6u:  // Rename Team
        if (team) SetName(team->name, sizeof team->name, FieldText(c, 32, kZWNameLength));
        return;
    }
}

// ---- NPC definitions (map-wide, uid table 38) ----

QenCharacterDef* FindNpc(QenMap& map, const std::string& name, int* index = nullptr) {
    for (size_t i = 0; i < map.m_npcs.size(); ++i)
        if (std::strncmp(map.m_npcs[i].Name(), name.c_str(), kZWNameLength) == 0) {
            if (index) *index = int(i);
            return &map.m_npcs[i];
        }
    return nullptr;
}

void NpcName(QenCharacterDef& d, const std::string& name) {
    SetName(reinterpret_cast<char*>(d.words + kQenNpcNameWord), 32, name);
}

// Nature word n (1-31) of a definition.
uint32_t& Nature(QenCharacterDef& d, int n) { return d.words[kQenNpcNatureWord + n - 1]; }

// The nature updates: the words each form carries, from payload word 8 on.
void UpdateNature(QenCharacterDef& d, const ZWCommit& c, uint32_t kind) {
    auto w = [&](int n) { return c.Word(4 * uint32_t(n)); };
    const bool full = kind == 0x400003c9u || kind == 0x400003e5u;
    for (int n = 1; n <= 8; ++n) Nature(d, n) = w(7 + n);
    if (kind == 0x40000236u) return;
    for (int n = 9; n <= 11; ++n) Nature(d, n) = w(7 + n);
    Nature(d, 12) = w(19);
    if (kind == 0x40000323u) return;
    // w20 .. w32: nature words 13-15, 17-24, 26-27.
    for (int n = 13; n <= 15; ++n) Nature(d, n) = w(7 + n);
    for (int n = 17; n <= 24; ++n) Nature(d, n) = w(6 + n);
    Nature(d, 26) = w(31);
    Nature(d, 27) = w(32);
    if (kind == 0x40000333u) return;
    if (kind == 0x40000344u) {
        Nature(d, 28) = w(33);
        if (c.Has(140)) Nature(d, 29) = w(34);
        return;
    }
    if (!full) return;
    Nature(d, 28) = w(33);
    Nature(d, 29) = w(34);
    Nature(d, 25) = w(35);
    if (kind == 0x400003e5u) {
        Nature(d, 30) = w(36);
        if (c.Has(152)) Nature(d, 31) = w(37);
    }
}

// The payload bytes each nature form needs: a shorter one changes nothing.
uint32_t NatureBytes(uint32_t kind) {
    switch (kind) {
    case 0x40000236u: return 64;
    case 0x40000323u: return 80;
    case 0x40000333u: return 132;
    case 0x40000344u: return 136;
    case 0x400003c9u: return 144;
    default: return 148;  // 0x400003e5
    }
}

void DeleteNpc(QenMap& map, int index) {
    QenCharacterDef& d = map.m_npcs[size_t(index)];
    if (RealUid(d.Uid())) UidTableRemoveAndReindex(kUidGameMapWide, d.Uid(), -1, 1);
    map.m_npcs.erase(map.m_npcs.begin() + index);
    for (size_t i = size_t(index); i < map.m_npcs.size(); ++i) map.m_npcs[i].index = int32_t(i);
}

void NpcKinds(QenMap& map, const ZWCommit& c, uint32_t kind) {
    if (kind == 0x40000235u) {  // Add NPC
        const uint32_t uid = c.Word(0);
        if (!RealUid(uid) || UidTableFind(kUidGameMapWide, -1, uid) >= 0 || !c.Has(4)) return;
        if (map.m_npcs.size() >= size_t(kGameDataListCap)) return;
        QenCharacterDef d;
        for (int k = 0; k < 4; ++k) d.words[kQenNpcInventoryWord + k] = kMinusOne;
        d.words[kQenNpcFlashLightWord] = kMinusOne;
        Nature(d, 28) = Nature(d, 31) = Bits(1.0f);
        d.words[0] = uid;
        NpcName(d, FieldText(c, 4, kZWNameLength));
        if (c.Has(37)) {
            d.words[kQenNpcSpawnAWord] = c.Word(36);
            d.words[kQenNpcSpawnBWord] = c.Word(40);
        } else {
            d.words[kQenNpcSpawnAWord] = 1;
        }
        d.index = int32_t(map.m_npcs.size());
        map.m_npcs.push_back(d);
        UidTableAdd(kUidGameMapWide, uid, d.index);
        return;
    }
    if (kind == 0x400003b5u) {  // Update NPC Name, by uid
        const uint32_t uid = c.Word(0);
        const int i = RealUid(uid) ? UidTableFind(kUidGameMapWide, -1, uid) : -1;
        if (i < 0 || size_t(i) >= map.m_npcs.size() || map.m_npcs[size_t(i)].Uid() != uid) return;
        NpcName(map.m_npcs[size_t(i)], FieldText(c, 4, kZWNameLength));
        map.m_npcs[size_t(i)].nameStatus = 0;
        return;
    }
    int index = -1;
    QenCharacterDef* d = FindNpc(map, FieldText(c, 0, kZWNameLength), &index);
    if (!d) return;
    auto w = [&](int n) { return c.Word(4 * uint32_t(n)); };
    switch (kind) {
    case 0x40000236u: case 0x40000323u: case 0x40000333u: case 0x40000344u: case 0x400003c9u: case 0x400003e5u: {
        const uint32_t m1 = Bits(-1.0f);
        if (w(8) == m1 && w(9) == m1 && w(10) == m1 && w(11) == m1 && c.Has(48)) {
            DeleteNpc(map, index);
            return;
        }
        if (c.Has(NatureBytes(kind))) UpdateNature(*d, c, kind);
        return;
    }
    case 0x40000237u: case 0x40000339u: return;  // weapons: described only
    case 0x40000238u: {
        if (!c.Has(60)) return;
        uint32_t* ap = d->words + kQenNpcAppearanceWord;  // appearance word n is ap[n - 1]
        for (int n = 1; n <= 3; ++n) ap[n - 1] = w(7 + n);
        for (int n = 4; n <= 7; ++n) ap[n - 1] = 0;
        for (int n = 8; n <= 10; ++n) ap[n - 1] = w(3 + n);
        for (int n = 11; n <= 14; ++n) ap[n - 1] = 0;
        ap[14] = w(14);
        return;
    }
    case 0x4000039au:
        if (!c.Has(92)) return;
        for (int n = 0; n < 15; ++n) d->words[kQenNpcAppearanceWord + n] = w(8 + n);
        return;
    case 0x40000239u: case 0x40000256u: case 0x40000322u: {
        if (!c.Has(56)) return;
        // The record's state block: values 1-6, 8, 7, flags.
        uint32_t* s = d->words + kQenNpcStateWord;
        s[0] = w(8);
        s[1] = w(9);
        s[2] = w(10);
        s[5] = w(11);
        s[7] = w(12);  // value 7
        s[6] = w(13);  // value 8
        s[3] = c.Has(64) ? w(15) : w(10);
        if (c.Has(68)) s[8] = w(16);
        s[4] = kind == 0x40000322u ? w(14) : 0;
        return;
    }
    case 0x4000025eu:
        if (!c.Has(52)) return;
        for (int k = 0; k < 5; ++k) d->words[kQenNpcCollisionSoundWord + k] = w(8 + k);
        return;
    case 0x40000345u: {  // Set NPC Inventory: the slots the payload fills, -1 the others
        const uint32_t n = c.size > 32 ? (c.size - 32) / 4 : 0;
        for (uint32_t k = 0; k < 4; ++k) d->words[kQenNpcInventoryWord + k] = k < n ? w(8 + int(k)) : kMinusOne;
        return;
    }
    case 0x400003abu:
        if (!c.Has(36)) return;
        d->words[kQenNpcFlashLightWord] = w(8);
        if (c.Has(44)) {
            d->words[kQenNpcSpawnAWord] = w(9);
            d->words[kQenNpcSpawnBWord] = w(10);
        }
        return;
    }
}

// ---- NPC inventory sets and flash-light presets ----

constexpr const char* kDeletedSet = "<deleted>";

QenInventory* FindSet(QenMap& map, const std::string& name) {
    for (QenInventory& s : map.m_inventories)
        if (strncasecmp(s.name, name.c_str(), kZWNameLength) == 0) return &s;
    return nullptr;
}

void InventoryKinds(QenMap& map, const ZWCommit& c, uint32_t kind) {
    const std::string name = FieldText(c, 0, kZWNameLength);
    if (kind == 0x40000346u) {  // Add: a deleted set's slot first, so the others keep their indices
        if (QenInventory* reused = FindSet(map, kDeletedSet)) {
            SetName(reused->name, sizeof reused->name, name);
            return;
        }
        if (map.m_inventories.size() >= size_t(kGameDataListCap)) return;
        QenInventory s;
        SetName(s.name, sizeof s.name, name);
        map.m_inventories.push_back(s);
        return;
    }
    QenInventory* s = FindSet(map, name);
    if (!s) return;
    auto w = [&](int n) { return c.Word(4 * uint32_t(n)); };
    switch (kind) {
    case 0x40000347u: SetName(s->name, sizeof s->name, kDeletedSet); return;
    case 0x40000348u:
    case 0x400003b0u:
        if (!c.Has(kind == 0x40000348u ? 40 : 44) || s->items.size() >= size_t(kGameDataListCap)) return;
        s->items.push_back({w(8), w(9), kind == 0x40000348u ? 0u : w(10)});
        return;
    case 0x40000349u:
    case 0x400003b1u: {
        const uint32_t i = w(8);
        if (!c.Has(kind == 0x40000349u ? 44 : 48) || i >= s->items.size()) return;
        s->items[i][0] = w(9);
        s->items[i][1] = w(10);
        if (kind == 0x400003b1u) s->items[i][2] = w(11);
        return;
    }
    case 0x40000350u: {
        if (!c.Has(36)) return;
        auto it = std::find_if(s->items.begin(), s->items.end(), [&](const auto& item) { return item[0] == w(8); });
        if (it != s->items.end()) s->items.erase(it);
        return;
    }
    }
}

QenFlashLightDef* FindLight(QenMap& map, const std::string& name, int* index = nullptr) {
    for (size_t i = 0; i < map.m_flashLights.size(); ++i)
        if (std::strncmp(map.m_flashLights[i].name, name.c_str(), kZWNameLength) == 0) {
            if (index) *index = int(i);
            return &map.m_flashLights[i];
        }
    return nullptr;
}

void FlashLightKinds(QenMap& map, const ZWCommit& c, uint32_t kind) {
    const std::string name = FieldText(c, 0, kZWNameLength);
    int index = -1;
    QenFlashLightDef* l = FindLight(map, name, &index);
    if (kind == 0x400003a8u) {
        if (l || map.m_flashLights.size() >= size_t(kGameDataListCap)) return;
        QenFlashLightDef added;
        SetName(added.name, sizeof added.name, name);
        map.m_flashLights.push_back(added);
        return;
    }
    if (!l) return;
    if (kind == 0x400003a9u) {
        map.m_flashLights.erase(map.m_flashLights.begin() + index);
        // The NPCs name their preset by index: one that named the removed preset has none, the later ones move down.
        for (QenCharacterDef& d : map.m_npcs) {
            uint32_t& preset = d.words[kQenNpcFlashLightWord];
            if (int32_t(preset) == index) preset = kMinusOne;
            else if (int32_t(preset) > index) --preset;
        }
        return;
    }
    // Update: the extra text's length L, the text (L bytes rounded up to a word) and the six fields behind it.
    const uint32_t len = c.Word(32);
    const uint64_t fields = 36 + ((uint64_t(len) + 3) & ~uint64_t(3));
    if (!c.Has(36) || fields + 24 > c.size) return;
    std::string text;
    if (len) {
        text = FieldText(c, 36, len);
        if (!text.empty() && text != "<Default>" && !commit_records::SafeName(text, "flash-light texture")) return;
    }
    const uint32_t at = uint32_t(fields);
    SetName(l->name, sizeof l->name, name);
    l->mode = int32_t(c.Word(at));
    l->f0 = c.Float(at + 4);
    if (!(l->f0 > 0.0f)) l->f0 = 1.0f;
    l->f1 = c.Float(at + 8);
    l->f2 = c.Float(at + 12);
    l->colour = c.Word(at + 16) | 0xFF000000u;
    l->flag = int32_t(c.Word(at + 20));
    if (len) {
        l->texture = text;
        l->textureHandle = 0;
        if (!text.empty() && text != "<Default>" && g_QenMapGameServices.loadTexture)
            l->textureHandle = g_QenMapGameServices.loadTexture(text.c_str());
    }
}

// ---- item definitions ----

constexpr int kItemCoreWord = kItemDefCoreWord;  // core values 1-4, then the class and the pick-up sound

void ItemKinds(QenMap& map, const ZWCommit& c, uint32_t kind) {
    if (kind == 0x40000294u) {
        AddItemDefinition(map);
        return;
    }
    // A definition the level designer deletes goes from the table (the later ones move down).
    if (kind == 0x40000299u) {
        if (c.Has(4)) DeleteItemDefinition(map, int32_t(c.Word(0)));
        return;
    }
    const uint32_t i = c.Word(0);
    if (i >= map.m_items.size()) return;
    ItemDef& d = map.m_items[i];
    switch (kind) {
    case 0x40000295u:
    case 0x400003b7u:
        if (!c.Has(kind == 0x40000295u ? 28 : 32)) return;
        d.words[0] = c.Word(4);
        for (int k = 0; k < 4; ++k) d.words[kItemCoreWord + k] = c.Word(8 + 4 * uint32_t(k));
        d.words[kItemDefClassWord] = c.Word(24);
        d.words[kItemDefSoundWord] = kind == 0x40000295u ? kMinusOne : c.Word(28);
        return;
    case 0x40000296u: {
        if (!c.Has(292)) return;
        SetName(reinterpret_cast<char*>(d.words + kItemDefNameWord), 32, FieldText(c, 4, 32));
        SetName(reinterpret_cast<char*>(d.words + kItemDefNameWord + 8), 256, FieldText(c, 36, 256));
        return;
    }
    case 0x40000297u: {
        const uint32_t n = c.Word(4);
        if (n > uint32_t(kGameDataListCap) || !HasWords(c, 2, n)) return;
        d.list.clear();
        for (uint32_t k = 0; k < n; ++k) d.list.push_back(c.Word(8 + 4 * k));
        return;
    }
    case 0x40000298u:
    case 0x40000334u: {
        const uint32_t bytes = kind == 0x40000298u ? 28 : 128;
        if (!c.Has(4 + bytes)) return;
        std::memcpy(d.words + kItemDefSpecificWord, c.payload + 4, bytes);
        return;
    }
    }
}

// ---- the settings blocks ----

struct SettingsBlock {
    uint32_t kind;
    int entries;        // entries of the block (1: not indexed)
    uint32_t bytes;     // bytes of one entry
    bool indexed;       // payload word 0 names the entry, the bytes follow it
};

constexpr SettingsBlock kSettings[] = {
    {0x40000354u, 1, 28, false},  {0x40000335u, 1, 64, false},  {0x40000336u, 1, 64, false},
    {0x40000357u, 1, 64, false},  {0x40000353u, 1, 64, false},  {0x40000337u, 5, 480, true},
    {0x400003e9u, 4, 64, true},   {0x40000401u, 3, 64, true},   {0x400003a7u, 5, 112, true},
    {0x400003a6u, 1, 64, false},  {0x400003e6u, 1, 192, false}, {0x400003eeu, 6, 128, false},
    {0x400003f1u, 6, 128, true},  {0x400003f4u, 9, 128, true},  {0x400003fau, 1, 208, false},
    {0x40000402u, 1, 136, false},
};

void* SettingsEntry(QenMap& map, uint32_t kind, uint32_t entry) {
    switch (kind) {
    case 0x40000354u: return map.m_npcSettings;
    case 0x40000335u: return map.m_player.drown;
    case 0x40000336u: return map.m_player.fear;
    case 0x40000357u: return map.m_player.generic;
    case 0x40000353u: return map.m_player.waterPowersConfig;
    case 0x40000337u: return map.m_player.waterPowers[entry];
    case 0x400003e9u: return map.m_player.weapons[entry];
    case 0x40000401u: return map.m_player.difficulty[entry];
    case 0x400003a7u: return map.m_bossPhases[entry];
    case 0x400003a6u: return map.m_bossDamage;
    case 0x400003e6u: return map.m_turret;
    case 0x400003eeu:
    case 0x400003f1u: return map.m_bossHead[entry];
    case 0x400003f4u: return map.m_cameraSettings[entry];
    case 0x400003fau: return map.m_waterSpray;
    case 0x40000402u: return map.m_score;
    }
    return nullptr;
}

// The water powers' records take only what their own checks pass: the exact size, finite floats, a record 0..4;
// a refused message changes nothing and says why on the console.
bool WaterPowerKinds(QenMap& map, const ZWCommit& c, uint32_t kind) {
    if (kind == 0x40000353u) {
        uint32_t words[16];
        if (SetPlayerWaterPowersConfig(c.payload, c.size, words))
            std::memcpy(map.m_player.waterPowersConfig, words, sizeof words);
        return true;
    }
    if (kind != 0x40000337u) return false;
    const int32_t index = c.Has(4) ? int32_t(c.Word(0)) : -1;
    static uint32_t records[5][120];
    if (SetPlayerWaterPower(index, c.Has(4) ? c.payload + 4 : nullptr, c.Has(4) ? c.size - 4 : 0, records))
        std::memcpy(map.m_player.waterPowers[index], records[index], sizeof records[index]);
    return true;
}

bool SettingsKinds(QenMap& map, const ZWCommit& c, uint32_t kind) {
    if (WaterPowerKinds(map, c, kind)) return true;
    // The end boss's records take only what their own checks pass; a refused message says why on the console.
    switch (kind) {
    case 0x400003a7u: return SetPyraPhaseSettings(map, c.payload, c.size), true;
    case 0x400003a6u: return SetPyraDamageSettings(map, c.payload, c.size), true;
    case 0x400003eeu: return SetPyraHeadSettings(map, c.payload, c.size, false), true;
    case 0x400003f1u: return SetPyraHeadSettings(map, c.payload, c.size, true), true;
    default: break;
    }
    // The turret's block is read by the turrets as floats: refused, with its reason, unless whole and finite.
    if (kind == 0x400003e6u) {
        SetGunTurretSettings(c.payload, c.size, map.m_turret);
        return true;
    }
    for (const SettingsBlock& b : kSettings) {
        if (b.kind != kind) continue;
        const uint32_t entry = b.indexed ? c.Word(0) : 0;
        const uint32_t from = b.indexed ? 4 : 0;
        // An entry number outside the block, or a payload short of the entry's bytes, changes nothing.
        if (entry >= uint32_t(b.entries) || !c.Has(from + b.bytes)) return true;
        if (void* to = SettingsEntry(map, kind, entry)) std::memcpy(to, c.payload + from, b.bytes);
        return true;
    }
    return false;
}

// ---- debris groups (the play area's list, uid table 53) ----

void DebrisKinds(QenMap& map, const ZWCommit& c, uint32_t kind) {
    // The map keeps its debris groups with the area that reads them: a map-wide commit edits the play area's.
    const int area = CommitPlayArea() >= 0 ? CommitPlayArea() : 0;
    QenAreaGameData* a = map.Area(area);
    if (!a) return;
    const uint32_t uid = c.Word(0);
    if (!RealUid(uid)) return;
    const int32_t uidArea = UidTableGetArea();
    UidTableSetArea(area);
    auto find = [&]() -> int {
        const int i = UidTableFind(kUidDebrisGroup, area, uid);
        return i >= 0 && size_t(i) < a->debris.size() && a->debris[size_t(i)].uid == uid ? i : -1;
    };
    const int i = find();
    auto w = [&](int n) { return c.Word(4 * uint32_t(n)); };
    switch (kind) {
    case 0x4000037du:
        if (i >= 0 || a->debris.size() >= size_t(kGameDataListCap)) break;
        a->debris.emplace_back();
        a->debris.back().uid = uid;
        UidTableAdd(kUidDebrisGroup, uid, int(a->debris.size()) - 1);
        break;
    case 0x4000037eu:
        if (i < 0) break;
        UidTableRemoveAndReindex(kUidDebrisGroup, uid, area, 1);
        a->debris.erase(a->debris.begin() + i);
        break;
    case 0x4000037fu:
        if (i >= 0) SetName(reinterpret_cast<char*>(a->debris[size_t(i)].name), 64, FieldText(c, 4, 64));
        break;
    case 0x40000380u:
        if (i < 0 || !c.Has(12)) break;
        a->debris[size_t(i)].a = w(1);
        a->debris[size_t(i)].b = w(2);
        break;
    case 0x40000381u: {
        if (i < 0 || !c.Has(32) || a->debris[size_t(i)].entries.size() >= size_t(kGameDataListCap)) break;
        QenDebrisEntry e;
        for (int k = 0; k < 7; ++k) e.e[k] = w(1 + k);
        a->debris[size_t(i)].entries.push_back(e);
        break;
    }
    case 0x40000382u: {
        if (i < 0 || !c.Has(8)) break;
        auto& pieces = a->debris[size_t(i)].entries;
        if (w(1) < pieces.size()) pieces.erase(pieces.begin() + w(1));
        break;
    }
    case 0x40000383u: {
        if (i < 0 || !c.Has(36)) break;
        auto& pieces = a->debris[size_t(i)].entries;
        if (w(1) >= pieces.size()) break;
        // The update carries the weight behind the two speeds.
        uint32_t* e = pieces[w(1)].e;
        e[0] = w(2), e[1] = w(3), e[3] = w(4), e[4] = w(5), e[2] = w(6), e[5] = w(7), e[6] = w(8);
        break;
    }
    }
    UidTableSetArea(uidArea);
}

// ---- region water volumes (the current area's) ----

void WaterVolumeKinds(QenMap& map, const ZWCommit& c, uint32_t kind) {
    QenAreaGameData* a = map.CurrentGameArea();
    if (!a) return;
    auto& volumes = a->gameEntries;
    const uint32_t i = c.Word(0);
    const bool exists = i < volumes.size();
    auto set = [&](QenAreaGameEntry& v) {
        v.index = int32_t(c.Word(4));
        v.word = c.Word(8);
        v.scale = c.Float(12);
    };
    switch (kind) {
    case 0x40002001u:
        if (!c.Has(16)) return;
        if (exists) {
            set(volumes[i]);
        } else if (volumes.size() < size_t(kGameDataListCap)) {
            set(volumes.emplace_back());
        }
        return;
    case 0x40002002u:
        if (exists && c.Has(16)) set(volumes[i]);
        return;
    case 0x40002003u:
        if (exists) volumes.erase(volumes.begin() + i);
        return;
    case 0x40002004u: {
        if (!exists || !c.Has(8)) return;
        auto& rects = volumes[i].values;
        if (std::find(rects.begin(), rects.end(), c.Word(4)) == rects.end() && rects.size() < size_t(kGameDataListCap))
            rects.push_back(c.Word(4));
        return;
    }
    case 0x40002005u: {
        if (!exists || !c.Has(8)) return;
        auto& rects = volumes[i].values;
        rects.erase(std::remove(rects.begin(), rects.end(), c.Word(4)), rects.end());
        return;
    }
    }
}

// ---- collectables (uid table 37) and objectives (uid table 36) of the current area ----
// The records are the area's item-text and text entries, which the map data carries: a record's "spare word" is
// the uid of its group or parent (`ownerUid`), which the link pass turns into its index.

void CollectableFields(QenItemTextEntry& e, const ZWCommit& c) {
    e.valueA = c.Word(8);
    e.valueB = c.Word(12);
    e.halves[0] = c.Word(16) & 0xFFFFu;
    e.halves[1] = c.Word(16) >> 16;
    e.ownerUid = c.Word(20);
    for (int t = 0; t < kQenItemTextCount; ++t)
        SetName(e.texts[t], kQenItemTextBytes, FieldText(c, 24 + uint32_t(t) * kQenItemTextBytes, kQenItemTextBytes));
}

void CollectableKinds(QenMap& map, const ZWCommit& c) {
    QenAreaGameData* a = map.CurrentGameArea();
    const int area = map.GetCurrentArea();
    const uint32_t uid = c.Word(0), op = c.Word(4);
    if (!a || area < 0 || !RealUid(uid) || op > 3 || !c.Has(8)) return;
    auto& list = a->itemTexts;
    const int found = UidTableFind(kUidGameItemText, area, uid);
    const int i = found >= 0 && size_t(found) < list.size() && list[size_t(found)].uid == uid ? found : -1;
    switch (op) {
    case 0:  // Add
        if (i >= 0 || list.size() >= size_t(kGameDataListCap)) return;
        list.emplace_back();
        list.back().uid = uid;
        UidTableAdd(kUidGameItemText, uid, int(list.size()) - 1);
        CollectableFields(list.back(), c);
        return;
    case 1:
        if (i >= 0) CollectableFields(list[size_t(i)], c);
        return;
    case 2:
        if (i < 0) return;
        UidTableRemoveAndReindex(kUidGameItemText, uid, area, 1);
        list.erase(list.begin() + i);
        return;
    }
}

// Moves objective i to display position `position` (clamped to the list), shifting the ones between by one.
void SetObjectiveOrder(std::vector<QenTextEntry>& list, int i, int64_t position) {
    const int n = int(list.size());
    const int64_t to = std::clamp<int64_t>(position, 0, n - 1);
    const int32_t from = list[size_t(i)].orderKey;
    for (QenTextEntry& e : list) {
        if (&e == &list[size_t(i)]) continue;
        if (to > from && e.orderKey > from && e.orderKey <= to) --e.orderKey;
        if (to < from && e.orderKey >= to && e.orderKey < from) ++e.orderKey;
    }
    list[size_t(i)].orderKey = int32_t(to);
}

void ObjectiveFields(QenTextEntry& e, const ZWCommit& c) {
    e.type = int32_t(c.Word(12));
    e.valueA = c.Word(16);
    e.ownerUid = c.Word(20);
    e.valueB = c.Word(24);
    SetName(e.name, sizeof e.name, FieldText(c, 28, kZWNameLength));
    for (int k = 0; k < 4; ++k) e.values[k] = c.Word(60 + 4 * uint32_t(k));
}

void ObjectiveKinds(QenMap& map, const ZWCommit& c) {
    QenAreaGameData* a = map.CurrentGameArea();
    const int area = map.GetCurrentArea();
    const uint32_t uid = c.Word(0), op = c.Word(4);
    if (!a || area < 0 || !RealUid(uid) || op > 3 || !c.Has(8)) return;
    auto& list = a->texts;
    const int found = UidTableFind(kUidGameText, area, uid);
    const int i = found >= 0 && size_t(found) < list.size() && list[size_t(found)].uid == uid ? found : -1;
    switch (op) {
    case 0:  // Add: its display order is its own index until the commit's fields give one
        if (i >= 0 || list.size() >= size_t(kGameDataListCap)) return;
        list.emplace_back();
        list.back().uid = uid;
        list.back().orderKey = int32_t(list.size()) - 1;
        UidTableAdd(kUidGameText, uid, int(list.size()) - 1);
        ObjectiveFields(list.back(), c);
        list.back().orderKey = int32_t(c.Word(8));
        return;
    case 1:
        if (i < 0) return;
        ObjectiveFields(list[size_t(i)], c);
        list[size_t(i)].orderKey = int32_t(c.Word(8));
        return;
    case 2:
        if (i < 0) return;
        SetObjectiveOrder(list, i, 0x7FFFFFFF);
        UidTableRemoveAndReindex(kUidGameText, uid, area, 1);
        list.erase(list.begin() + i);
        return;
    case 3:
        if (i < 0) return;
        SetObjectiveOrder(list, i, int32_t(c.Word(8)));
        if (c.Has(16)) list[size_t(i)].ownerUid = c.Word(12);
        return;
    }
}

// ---- damage presets (the map-wide preset table, by index) ----
// A preset's template is its slot list, its stages the event chains: a stage key's upper 16 bits select the chain,
// its lower 16 bits walk that many links along it. Trigger words 1-4 are the event's kind, threshold and two
// values; a stage's events are its actions, one per slot.

constexpr uint32_t kPresetOps = 10;

void SetTriggers(ZWPresetEvent& e, const ZWCommit& c, bool four) {
    e.kind = int32_t(c.Word(12));
    e.value1 = c.Float(16);
    if (four) e.value2 = c.Word(20), e.value3 = c.Word(24);
}

// Removes preset i and its id (the preset ids run beside the presets: a preset reference's index names both);
// references to it become -1 and later ones move down.
void DeletePreset(QenMap& map, int i) {
    map.m_presets.erase(map.m_presets.begin() + i);
    if (uint32_t* id = map.m_presetIds.At(i)) {
        // Every triple of the id goes (the later ids are lowered once).
        for (int adjust = 1; UidTableRemoveAndReindex(kUidPresetId, *id, -1, adjust) == 1;) adjust = 0;
        map.m_presetIds.RemoveAt(i);
    }
    for (int a = 0; a < kZWMaxAreas; ++a)
        for (int r = 0; r < map.m_presetRefs.count[a]; ++r) {
            int32_t& index = map.m_presetRefs.At(a, r)->presetIndex;
            if (index > i) --index;
            else if (index == i) index = -1;
        }
}

// Pairs (w3, w4), (w5, w6), ... of a count at w2 that the payload holds; false when it does not.
bool PresetPairs(const ZWCommit& c, std::vector<ZWPresetSlot>& out) {
    const uint32_t n = c.Word(8);
    if (!c.Has(12) || n > uint32_t(kGameDataListCap) || !HasWords(c, 3, 2 * n)) return false;
    out.resize(n);
    for (uint32_t k = 0; k < n; ++k) out[k] = {c.Word(12 + 8 * k), c.Word(16 + 8 * k)};
    return true;
}

void StageKinds(ZWPreset& p, const ZWCommit& c, uint32_t op) {
    const uint32_t key = c.Word(8), stage = key >> 16, position = key & 0xFFFFu;
    switch (op) {
    case 3:
    case 9: {  // Add Stage: the stage, or the sub-stage one past its chain's end
        if (!HasWords(c, 0, op == 9 ? 7 : 5) || stage >= uint32_t(kGameDataListCap)) return;
        if (stage >= p.events.size()) p.ResizeEvents(int(stage) + 1);
        ZWPresetEvent* e = &p.events[stage];
        for (uint32_t k = 0; k < position && e; ++k) {
            if (!e->next && k + 1 == position) e->next = std::make_unique<ZWPresetEvent>();
            e = e->next.get();
        }
        if (!e) return;
        e->FitActions(int(p.slots.size()));
        SetTriggers(*e, c, op == 9);
        return;
    }
    case 4: {  // Delete Stage: s within the stages, k within stage s's chain
        if (!HasWords(c, 0, 3) || stage >= p.events.size()) return;
        if (position == 0) {
            p.events.erase(p.events.begin() + ptrdiff_t(stage));
            return;
        }
        ZWPresetEvent* before = p.GetEvent((stage << 16) | (position - 1));
        if (!before || !before->next) return;
        std::unique_ptr<ZWPresetEvent> removed = std::move(before->next);
        before->next = std::move(removed->next);
        return;
    }
    case 5:
    case 10: {  // Set Event
        ZWPresetEvent* e = HasWords(c, 0, op == 10 ? 7 : 6) ? p.GetEvent(key) : nullptr;
        if (!e || c.Word(12) >= e->actions.size()) return;
        ZWPresetAction& a = e->actions[c.Word(12)];
        a.action = c.Word(16), a.param1 = c.Word(20);
        if (op == 10) a.param2 = c.Word(24);
        return;
    }
    case 6:
    case 8:  // Set Trigger
        if (ZWPresetEvent* e = HasWords(c, 0, op == 8 ? 7 : 5) ? p.GetEvent(key) : nullptr) SetTriggers(*e, c, op == 8);
        return;
    }
}

}  // namespace

void ApplyDamagePresetCommit(QenMap& map, const ZWCommit& c) {
    const uint32_t index = c.Word(0), op = c.Word(4);
    if (!c.Has(8) || op > kPresetOps) return;
    if (op == 0) {  // Add: the table grows to the index (capped), the preset takes the name
        const uint32_t length = c.Word(8);
        if (!c.Has(12) || index >= uint32_t(kGameDataListCap) || length > c.size - 12) return;
        if (index >= map.m_presets.size()) map.m_presets.resize(index + 1);
        const char* text = reinterpret_cast<const char*>(c.payload + 12);
        map.m_presets[index].name.assign(text, strnlen(text, length));
        return;
    }
    if (index >= map.m_presets.size()) return;
    ZWPreset& p = map.m_presets[index];
    // The queued follow-up events point into the stages: a delete or a stage list that may move drops them.
    if (op == 1 || op == 3 || op == 4 || op == 9) ForgetPendingPresetEvents();
    std::vector<ZWPresetSlot> pairs;
    switch (op) {
    case 1: DeletePreset(map, int(index)); return;
    case 2:  // Create Template: a list at least as long as the template replaces it (the actions follow their slots)
        if (PresetPairs(c, pairs) && pairs.size() >= p.slots.size()) p.SetSlots(pairs);
        return;
    case 7:  // Rescan: the pair list is checked and built; the content rescan is the map's (not there yet)
        PresetPairs(c, pairs);
        return;
    default: StageKinds(p, c, op); return;
    }
}

namespace {

bool IsTeamKind(uint32_t k) {
    return (k >= 0x40000231u && k <= 0x40000234u) || k == 0x40000325u || k == 0x400003a0u || k == 0x400003a1u ||
           k == 0x400003b6u;
}
bool IsNpcKind(uint32_t k) {
    switch (k) {
    case 0x40000235u: case 0x40000236u: case 0x40000323u: case 0x40000333u: case 0x40000344u: case 0x400003c9u:
    case 0x400003e5u: case 0x40000237u: case 0x40000339u: case 0x40000238u: case 0x4000039au: case 0x40000239u:
    case 0x40000256u: case 0x40000322u: case 0x4000025eu: case 0x40000345u: case 0x400003abu: case 0x400003b5u:
        return true;
    }
    return false;
}
bool IsInventoryKind(uint32_t k) {
    return (k >= 0x40000346u && k <= 0x40000349u) || k == 0x40000350u || k == 0x400003b0u || k == 0x400003b1u;
}
bool IsFlashLightKind(uint32_t k) { return k >= 0x400003a8u && k <= 0x400003aau; }
bool IsItemKind(uint32_t k) { return (k >= 0x40000294u && k <= 0x40000299u) || k == 0x40000334u || k == 0x400003b7u; }
bool IsSettingsKind(uint32_t k) {
    for (const SettingsBlock& b : kSettings)
        if (b.kind == k) return true;
    return false;
}
bool IsDebrisKind(uint32_t k) { return k >= 0x4000037du && k <= 0x40000383u; }
bool IsWaterVolumeKind(uint32_t k) { return k >= 0x40002001u && k <= 0x40002005u; }
// The manager kinds: collectables, objectives and damage presets.
bool IsManagerKind(uint32_t k) { return k == 0x400003fdu || k == 0x400003feu || k == 0x40000407u; }

}  // namespace

bool IsGameDataCommitKind(uint32_t id) {
    const uint32_t k = CommitKind(id);
    return IsTeamKind(k) || IsNpcKind(k) || IsInventoryKind(k) || IsFlashLightKind(k) || IsItemKind(k) ||
           IsSettingsKind(k) || IsDebrisKind(k) || IsWaterVolumeKind(k) || IsManagerKind(k);
}

bool ApplyGameDataKinds(QenMap& map, const ZWCommit& c) {
    if (CommitSlot(c.id) >= uint32_t(kZWCommitSlots)) return true;
    const uint32_t k = CommitKind(c.id);
    if (IsTeamKind(k)) TeamKinds(map, c, k);
    else if (IsNpcKind(k)) NpcKinds(map, c, k);
    else if (IsInventoryKind(k)) InventoryKinds(map, c, k);
    else if (IsFlashLightKind(k)) FlashLightKinds(map, c, k);
    else if (IsItemKind(k)) ItemKinds(map, c, k);
    else if (SettingsKinds(map, c, k)) {}
    else if (IsDebrisKind(k)) DebrisKinds(map, c, k);
    else if (IsWaterVolumeKind(k)) WaterVolumeKinds(map, c, k);
    else if (k == 0x400003feu) CollectableKinds(map, c);
    else if (k == 0x400003fdu) ObjectiveKinds(map, c);
    else if (k == 0x40000407u) ApplyDamagePresetCommit(map, c);
    else return false;
    return true;
}

void ApplyGameDataCommit(ZWMap& map, const ZWCommit& commit) {
    if (QenMap* game = dynamic_cast<QenMap*>(&map)) ApplyGameDataKinds(*game, commit);
}

namespace {

// Text from payload word n to its terminator or the payload's end.
std::string T(const ZWCommit& c, uint32_t n) { return c.size > 4 * n ? FieldText(c, 4 * n, c.size - 4 * n) : std::string(); }

struct Described {
    uint32_t kind;
    const char* text;
};

// Kinds whose body is a fixed text or a text with one leading t0.
constexpr Described kPlain[] = {
    {0x40000294u, "Add Inventory item"},
    {0x40000295u, "Set Inventory item core data"},
    {0x400003b7u, "Set Inventory item core data"},
    {0x40000296u, "Set Inventory item name data"},
    {0x40000297u, "Set Inventory item disasm data"},
    {0x40000298u, "Set Inventory item specific data"},
    {0x40000334u, "Set Inventory item specific data"},
    {0x40000299u, "Delete Inventory item"},
    {0x40000354u, "Set NPC Settings"},
    {0x40000335u, "Set Player Drown Settings"},
    {0x40000336u, "Set Player Fear Settings"},
    {0x40000357u, "Set Player Generic Settings"},
    {0x40000353u, "Set Player Water Powers Config Settings"},
    {0x400003a6u, "Set Pyra Damage"},
    {0x400003e6u, "Set Gun Turret Settings"},
    {0x400003eeu, "Set Pyra Head Settings"},
    {0x400003f1u, "Set Pyra Head Settings"},
    {0x4000037du, "Debris Add Group"},
    {0x4000037eu, "Debris Delete Group"},
    {0x4000037fu, "Debris Set Group Name"},
    {0x40000380u, "Debris Update"},
    {0x40000381u, "Debris Add Debris"},
    {0x40000382u, "Debris Remove Debris"},
    {0x40000383u, "Debris Update Debris"},
};

constexpr Described kNamed[] = {
    {0x40000231u, "Add Team %s"},
    {0x40000233u, "Update Team NPCs %s"},
    {0x40000234u, "Update Team Patrol Zones %s"},
    {0x40000325u, "Update Team Attack Zones %s"},
    {0x400003a0u, "Update Team Patrol Zones %s"},
    {0x400003a1u, "Update Team Attack Zones %s"},
    {0x40000237u, "Update NPC Weapons %s"},
    {0x40000339u, "Update NPC Weapons %s"},
    {0x40000238u, "Update NPC Appearance %s"},
    {0x4000039au, "Update NPC Appearance %s"},
    {0x4000025eu, "Update NPC Collision Sounds %s"},
    {0x40000345u, "Set NPC Inventory %s"},
    {0x400003abu, "Set NPC Flash Light %s"},
    {0x40000346u, "Add NPC Inventory %s"},
    {0x40000347u, "Delete NPC Inventory %s"},
    {0x40000348u, "Add Item To NPC Inventory %s"},
    {0x400003b0u, "Add Item To NPC Inventory %s"},
    {0x40000349u, "Update Item In NPC Inventory %s"},
    {0x400003b1u, "Update Item In NPC Inventory %s"},
    {0x40000350u, "Delete Item In NPC Inventory %s"},
    {0x400003a8u, "Add NPC Flash Light %s"},
    {0x400003a9u, "Delete NPC Flash Light %s"},
    {0x400003aau, "Update NPC Flash Light %s"},
};

// Kinds whose body shows payload word 0 as a number.
constexpr Described kNumbered[] = {
    {0x40000337u, "Set Player Water Power %i"},   {0x400003e9u, "Set Player Weapon Settings %i"},
    {0x40000401u, "Set Player Difficulty Settings %i"}, {0x400003a7u, "Set Pyra Phase %i"},
    {0x400003f4u, "Set Camera Settings %i"},      {0x400003fau, "Set Water Spray Settings %i"},
    {0x40000402u, "Set Player Score Settings %i"}, {0x40002003u, "Delete Region Water Vol %d"},
};

// An operation's name, or its number when the table has none.
std::string Operation(const char* const* names, uint32_t count, uint32_t op) {
    if (op < count) return names[op];
    return std::to_string(int32_t(op));
}

std::string Format(const char* format, const std::string& a, const std::string& b = {}) {
    // The formats here hold at most two %s; an argument is a payload text, so it is never the format.
    std::string out;
    int arg = 0;
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            out += arg++ == 0 ? a : b;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace

bool DescribeGameDataCommit(const ZWCommit& c, std::string& text) {
    const uint32_t k = CommitKind(c.id);
    auto w = [&](int n) { return c.Word(4 * uint32_t(n)); };
    char buf[160];
    for (const Described& d : kPlain)
        if (d.kind == k) return text = d.text, true;
    for (const Described& d : kNamed)
        if (d.kind == k) return text = Format(d.text, T(c, 0)), true;
    for (const Described& d : kNumbered)
        if (d.kind == k) {
            std::snprintf(buf, sizeof buf, d.text, int(w(0)));
            return text = buf, true;
        }
    switch (k) {
    case 0x40000232u:
        text = Format(w(8) == kMinusOne && w(9) == kMinusOne && w(10) == kMinusOne ? "Delete team %s"
                                                                                     : "Update Team Data %s",
                      T(c, 0));
        return true;
    case 0x400003b6u: text = Format("Rename Team %s to %s", T(c, 0), T(c, 8)); return true;
    case 0x40000235u:
        std::snprintf(buf, sizeof buf, "Add NPC %x ", w(0));
        text = buf + T(c, 1);
        return true;
    case 0x40000236u: case 0x40000323u: case 0x40000333u: case 0x40000344u: case 0x400003c9u: case 0x400003e5u: {
        const uint32_t m1 = Bits(-1.0f);
        if (w(8) == m1 && w(9) == m1 && w(10) == m1 && w(11) == m1) {
            text = "Delete NPC " + T(c, 0);
        } else {
            std::snprintf(buf, sizeof buf, " (respawn %d)", int(w(19)));
            text = "Update NPC Nature " + T(c, 0) + buf;
        }
        return true;
    }
    case 0x40000239u: case 0x40000256u: case 0x40000322u:
        std::snprintf(buf, sizeof buf, " (flags %x)", w(16));
        text = "Update NPC State " + T(c, 0) + buf;
        return true;
    case 0x400003b5u: text = "Update NPC Name " + T(c, 1); return true;
    case 0x40002001u:
    case 0x40002002u:
        std::snprintf(buf, sizeof buf, "%s Region Water Vol %d [%d][%x]", k == 0x40002001u ? "Add" : "Update",
                      int(w(0)), int(w(1)), w(2));
        text = buf;
        return true;
    case 0x40002004u:
    case 0x40002005u:
        std::snprintf(buf, sizeof buf, k == 0x40002004u ? "Add Rect %x to Region Water Vol %d"
                                                        : "Remove Rect %x from Region Water Vol %d",
                      w(1), int(w(0)));
        text = buf;
        return true;
    case 0x400003feu:
    case 0x400003fdu: {
        static const char* const ops[] = {"Add", "Update", "Delete", "Change Order"};
        text = std::string(k == 0x400003feu ? "CollectablesManager: " : "ObjectivesManager: ") + Operation(ops, 4, w(1));
        return true;
    }
    case 0x40000407u: {
        static const char* const ops[] = {"Add",         "Delete",  "Create Template", "Add Stage",
                                          "Delete Stage", "Set Event", "Set Trigger",   "Rescan",
                                          "Set Trigger2", "Add Stage2", "Set Event2"};
        text = "PresetDamage: " + Operation(ops, 11, w(1));
        return true;
    }
    }
    return false;
}
