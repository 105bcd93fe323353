// The game records of the demo act and of randomised acts, made through the game map's records.
#include <cstring>
#include <initializer_list>
#include <utility>

#include "app/core/random.h"
#include "world/device_items.h"
#include "world/game_map.h"
#include "world/npc_record_words.h"
#include "world/sections/demo_act.h"
#include "world/sections/word_stream.h"

namespace {

void SetText(char* field, size_t size, const char* text) { ZWSetName(field, size, text); }

QenTeamRecord Team(uint32_t uid, const char* name, int32_t kind, std::vector<uint32_t> npcs) {
    QenTeamRecord t;
    t.uid = uid;
    SetText(t.name, sizeof t.name, name);
    t.kind = kind;
    t.value1 = 1;
    t.npcs = std::move(npcs);
    t.patrolZones = {uid + 1};
    return t;
}

// The NPC record's words that the game reads beyond the uid, the template, the name, the sub-kind and the state
// block, with the value every record of these acts starts with (the demo's soldiers take theirs on top); the
// record's other words stay 0: nothing reads them.
constexpr uint32_t kNpcNone = 0xFFFFFFFFu;
constexpr int kNpcModelVariantWord = 16;  // the character loader's model variant: none, a record with a body sets it
constexpr int kNpcActorTypeWord = 21;     // a state block's actor type: 0, the player's (passed over)
constexpr int kNpcAccuracyWord = kQenNpcAccuracyWord;
constexpr int kNpcTriggerSkillWord = kQenNpcTriggerSkillWord;
constexpr int kNpcSightWord = kQenNpcSightWord;
constexpr int kNpcHearingWord = kQenNpcHearingWord;
constexpr int kNpcReactionWord = kQenNpcReactionWord;
constexpr int kNpcFireModeWord = kQenNpcFireModeWord;
constexpr int kNpcToleranceWord = kQenNpcToleranceWord;
constexpr int kNpcRespawnWord = kQenNpcRespawnWord, kNpcRespawnsLeftWord = kQenNpcRespawnsLeftWord,
              kNpcRespawnUnlimitedWord = kQenNpcRespawnUnlimitedWord;
constexpr int kNpcRangeModeWord = kQenNpcRangeModeWord, kNpcPatrolWaitWord = kQenNpcPatrolWaitWord,
              kNpcTurnSideWord = kQenNpcTurnSideWord;
constexpr int kNpcCombatFlagsWord = kQenNpcCombatFlagsWord;
constexpr int kNpcStandOffWord = 80;

struct NpcDesignWord {
    int word;
    uint32_t value;
};
const NpcDesignWord kNpcDesign[] = {
    {kNpcModelVariantWord, kNpcNone},
    {kNpcActorTypeWord, 0},
    {kNpcAccuracyWord, FloatAsWord(kDemoNpcAccuracy)},
    {kNpcTriggerSkillWord, FloatAsWord(kDemoNpcTriggerSkill)},
    {kNpcSightWord, FloatAsWord(kDemoNpcSight)},
    {kNpcHearingWord, FloatAsWord(kDemoNpcHearing)},
    {kNpcReactionWord, FloatAsWord(kDemoNpcReaction)},
    {kNpcFireModeWord, FloatAsWord(kDemoNpcFireMode)},
    {kNpcToleranceWord, FloatAsWord(0.0f)},
    {kNpcRespawnWord, kDemoNpcRespawn},
    {kNpcRespawnsLeftWord, kDemoNpcRespawnsLeft},
    {kNpcRespawnUnlimitedWord, FloatAsWord(0.0f)},
    {kQenNpcTacticWord, 0},  // no tactic kinds: a team of these records guards once it has been idle a while
    {kQenNpcSecondTacticWord, 0},
    {kNpcRangeModeWord, kDemoNpcRangeMode},
    {kNpcPatrolWaitWord, kDemoNpcPatrolWait},
    {kNpcTurnSideWord, kDemoNpcTurnSide},
    {kNpcCombatFlagsWord, 0},
    {kNpcStandOffWord, FloatAsWord(0.0f)},
    {kQenNpcShoeWord, kNpcNone},  // no shoe material (the act file's record carries none)
    // No collision sounds: the demo's sound materials are the crates', the floor's and her shoes'.
    {kQenNpcCollisionSoundWord + 0, kNpcNone},
    {kQenNpcCollisionSoundWord + 1, kNpcNone},
    {kQenNpcCollisionSoundWord + 2, kNpcNone},
    {kQenNpcCollisionSoundWord + 3, kNpcNone},
    {kQenNpcCollisionSoundWord + 4, kNpcNone},
    {kQenNpcSpeechSetWord, kNpcNone},
};

QenCharacterDef Npc(uint32_t uid, const char* name, uint32_t templateUid, uint32_t subKind) {
    QenCharacterDef d;
    d.words[0] = uid;
    d.words[1] = templateUid;
    SetText(reinterpret_cast<char*>(d.words + 2), 32, name);
    d.words[kQenNpcSubKindWord] = subKind;
    for (const NpcDesignWord& w : kNpcDesign) d.words[w.word] = w.value;
    // The state block holds what the AI starts the pawn with: relaxed (alert 0, suspicion 0), full health, no
    // injury, present; no inventory set, no flash-light preset.
    d.words[kQenNpcHealthWord] = FloatAsWord(1.0f);
    for (int k = 0; k < 4; ++k) d.words[kQenNpcInventoryWord + k] = kNpcNone;
    d.words[kQenNpcFlashLightWord] = kNpcNone;
    return d;
}

ZWPresetEvent Event(int32_t kind, float value1, int actions, uint32_t seed) {
    ZWPresetEvent e;
    e.kind = kind;
    e.value1 = value1;
    e.value2 = seed;
    e.value3 = seed * 3u;
    for (int a = 0; a < actions; ++a) e.actions.push_back({uint32_t(a + 1), seed + uint32_t(a), uint32_t(a) * 7u});
    return e;
}

QenTextEntry Text(uint32_t uid, const char* name, uint32_t owner, int32_t type, int32_t order) {
    QenTextEntry t;
    t.uid = uid;
    SetText(t.name, sizeof t.name, name);
    t.ownerUid = owner;
    t.type = type;
    t.orderKey = order;
    t.valueA = uid * 2u;
    t.valueB = uid * 3u;
    for (int k = 0; k < 4; ++k) t.values[k] = uid + uint32_t(k);
    return t;
}

QenItemTextEntry ItemText(uint32_t uid, const char* title, uint32_t owner) {
    QenItemTextEntry t;
    t.uid = uid;
    t.valueA = uid;
    t.valueB = uid + 1;
    t.halves[0] = 0x1234, t.halves[1] = 0xBEEF;
    t.ownerUid = owner;
    SetText(t.texts[0], sizeof t.texts[0], title);
    for (int k = 2; k < kQenItemTextCount; ++k) SetText(t.texts[k], sizeof t.texts[k], "ITEM_TEXT");
    return t;
}

// An owned item text is written with its owner's value A and text 4; the records hold them so.
void TakeOwnerValues(std::vector<QenItemTextEntry>& texts) {
    for (QenItemTextEntry& t : texts)
        for (const QenItemTextEntry& o : texts)
            if (&o != &t && o.uid == t.ownerUid) {
                t.valueA = o.valueA;
                std::memcpy(t.texts[4], o.texts[4], sizeof t.texts[4]);
                break;
            }
}

// Records that every act carries: settings blocks with values off their zero state.
void FillSettings(QenMap& map, uint32_t seed) {
    uint32_t* blocks[] = {map.m_player.drown, map.m_player.fear, map.m_player.generic, map.m_player.waterPowersConfig};
    for (uint32_t* b : blocks)
        for (int i = 0; i < 16; ++i) b[i] = FloatAsWord(float(i + 1) * 0.25f + float(seed));
    for (auto& power : map.m_player.waterPowers)
        for (auto& record : power)
            for (int i = 0; i < 40; ++i) record[i] = seed * 40u + uint32_t(i);
    for (auto& weapon : map.m_player.weapons)
        for (int i = 0; i < 16; ++i) weapon[i] = FloatAsWord(float(i));
    for (int s = 0; s < 3; ++s)
        for (int i = 0; i < 7; ++i) map.m_player.difficulty[s][i] = FloatAsWord(1.0f + 0.1f * float(s + i));
    for (auto& ph : map.m_bossPhases)
        for (int i = 0; i < 22; ++i) ph[i] = seed + uint32_t(i);
    for (int i = 0; i < 11; ++i) map.m_bossDamage[i] = FloatAsWord(float(i) * 10.0f);
    for (int i = 0; i < 19; ++i) map.m_turret[i] = FloatAsWord(float(i) + 0.5f);
    for (auto& h : map.m_bossHead)
        for (uint32_t& v : h) v = seed ^ 0x5A5Au;
    for (auto& c : map.m_cameraSettings)
        for (int i = 0; i < 6; ++i) c[i] = FloatAsWord(45.0f + float(i));
    map.m_waterSpray[7] = 0.75f;
    for (int i = 0; i < 25; ++i) map.m_score[i] = uint32_t(100 * (i + 1));
    map.m_npcSettings[0] = 120.0f;
}

// Room 3's gun turret: its NPC record after the others, no inventory set, and the act's turret settings (seconds,
// degrees, units): a 0.2-s scan with a 0.3-s wait, 0.5 s of tracking and a 0.3-s wait, shots 0.15 s apart in the
// turret item's bursts of 5 and a 2.5-s wait after each, a 3-s stun; turns of 30 degrees a frame's unit, a
// 160-degree yaw arc and a 120-degree pitch arc about its mount, a 140-degree view cone and a reach of 1000.
void AddDemoTurretRecords(QenMap& map) {
    map.m_npcs.push_back(Npc(kDemoTurretNpcUid, "Room Turret", 0, 6));
    map.m_npcs.back().words[kNpcActorTypeWord] = 13;  // a gun turret, no character body (model variant none)
    const float settings[19] = {0, 0, 0.2f, 0.3f, 0.5f, 0.3f, 0.15f, 2.5f, 3.0f, 0, 0, 0, 30, 30, 160, 120, 140, 0, 1000};
    for (int i = 0; i < 19; ++i) map.m_turret[i] = FloatAsWord(settings[i]);
}

// The water powers' records with values that show each power in the demo rooms: the configuration (trigger
// window 0.05..1 so that a fully pressed trigger charges, refills 0.1 a second, 0.25 under water, throws 100 units
// further ahead) and the five settings records (0 the aura, 1 the shot, 2 the cross, 3 the column, 4 the throw),
// by byte offset.
void FillWaterPowers(QenMap& map) {
    auto put = [](uint32_t* words, int offset, float v) { words[offset / 4] = FloatAsWord(v); };
    uint32_t* c = map.m_player.waterPowersConfig;
    for (int i = 0; i < 16; ++i) c[i] = 0;
    put(c, 4, 0.05f);
    put(c, 8, 1.0f);
    put(c, 12, 0.25f);
    put(c, 16, 0.1f);
    put(c, 20, 100.0f);
    struct Value {
        int offset;
        float value;
    };
    const std::initializer_list<Value> records[5] = {
        // Aura: 0.01 energy a second while raised; spheres of 100 at 80 units pushing 300; up in 0.5 s, down in 1 s.
        {{24, 0.01f}, {80, 100.0f}, {88, 80.0f}, {96, 300.0f}, {112, 0.5f}, {116, 1.0f}},
        // Shot: reach 600 (overload 800), pushes 40 and 80, a 1 s charge and 1.5 s overload, costs 0.1 to fire and
        // 0.2 a shot, drains in 0.5 s (overload) or 0.8 s, a ring of spheres 150 / 200 moving out 400 / 500.
        {{0, 600.0f}, {4, 800.0f}, {8, 40.0f}, {12, 80.0f}, {16, 1.0f}, {20, 1.5f}, {24, 0.1f}, {28, 0.2f},
         {32, 0.5f}, {36, 0.8f}, {40, 0.5f}, {52, 0.25f}, {80, 150.0f}, {84, 200.0f}, {88, 400.0f}, {92, 500.0f},
         {96, 600.0f}, {100, 900.0f}, {104, 0.5f}, {108, 0.5f}, {112, 0.6f}, {116, 0.8f}, {120, 0.1f},
         {124, 0.5f}, {128, 0.8f}, {132, 0.3f}, {136, 0.4f}, {140, 0.4f}, {144, 0.3f}},
        // Cross: spheres of 150, 200 from the point, pushing 400 inwards.
        {{16, 0.5f}, {20, 2.0f}, {24, 0.05f}, {28, 0.1f}, {84, 150.0f}, {92, 200.0f}, {100, 400.0f}},
        // Column: pulls 30 (60 overloading), spheres of 100 on a ring of 150, a base height of 300.
        {{8, 30.0f}, {12, 60.0f}, {16, 0.5f}, {20, 2.0f}, {24, 0.05f}, {28, 0.1f}, {32, 0.5f}, {36, 0.8f},
         {40, 0.2f}, {52, 0.4f}, {84, 100.0f}, {92, 150.0f}, {100, 300.0f}},
        // Throw.
        {{16, 0.5f}, {20, 1.0f}, {24, 0.05f}, {28, 0.05f}},
    };
    for (int r = 0; r < 5; ++r) {
        uint32_t* w = &map.m_player.waterPowers[r][0][0];
        for (int i = 0; i < 120; ++i) w[i] = 0;
        for (const Value& v : records[r]) put(w, v.offset, v.value);
        if (r == 1) w[64 / 4] = 2, w[68 / 4] = 1;  // fall-off: squared for an overload shot, linear for a normal one
        if (r == 3) w[64 / 4] = 1, w[68 / 4] = 1;
    }
}

// The captain's keycard (a story item, class 8) on the first group's asset named "captain_keycard": taking it collects
// the collectable its content names, the key of the captain's store. Last of the items, so no other index moves.
// An item definition of group 0's kind-5 asset of that name, of the given class (none when the act has no such asset).
void AddNamedAssetItem(QenMap& map, const char* asset, const char* name, uint32_t itemClass) {
    const ZWAssetGroup* g = map.GetAssetGroup(0);
    for (int i = 0, slot = 0; g && i < g->assets.Count(); ++i) {
        const ZWAsset* a = g->assets.At(i);
        if (a->kind != 5) continue;
        if (std::strncmp(a->name, asset, sizeof a->name) == 0) {
            ItemDef d;
            d.words[0] = uint32_t(slot);
            SetText(reinterpret_cast<char*>(d.words + kItemDefNameWord), 32, name);
            d.words[kItemDefClassWord] = itemClass;
            d.words[kItemDefSoundWord] = 0xFFFFFFFFu;
            map.m_items.push_back(d);
            return;
        }
        ++slot;
    }
}

void AddCaptainsKeycardItem(QenMap& map) { AddNamedAssetItem(map, "captain_keycard", "Captain's keycard", 8); }

}  // namespace

int QenAddDemoGameRecords(QenMap& map) {
    FillSettings(map, 1);
    // The act plays at the map reader's default difficulty values (easy, normal, hard): values 0 and 1 the damage
    // dealt to the others and to her, 2 the score factor, 3 the soldiers' accuracy factor; 5 and 6 unused.
    constexpr float kDifficulty[3][5] = {
        {1.2f, 0.8f, 1.5f, 0.9f, 0.9f}, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, {0.8f, 1.2f, 0.5f, 1.1f, 1.1f}};
    for (int s = 0; s < 3; ++s)
        for (int i = 0; i < 7; ++i) map.m_player.difficulty[s][i] = i < 5 ? FloatAsWord(kDifficulty[s][i]) : 0u;
    FillWaterPowers(map);
    map.SelectAreaQuiet(0);
    QenAreaGameData* a = map.CurrentGameArea();
    if (!a) return 0;
    a->teams.push_back(Team(9001, "Deck Guards", 2, {9101, 9103}));
    a->teams.push_back(Team(9003, "<Unassigned>", 5, {}));
    a->teams.push_back(Team(9004, "Room Turret", 6, {kDemoTurretNpcUid}));
    QenDebrisGroup debris;
    debris.uid = 9201;
    std::memcpy(debris.name, "Crate splinters", 15);
    debris.entries.push_back({{1, 2, 3, 4, 5, 6, 7}});
    a->debris.push_back(debris);
    // The barrel's shards: 4 to 6 of the key card's 16-unit box, thrown at 300 to 500 a second, gone after 3 to 5 s.
    QenDebrisGroup shards;
    shards.uid = kDemoBarrelDebrisGroup;
    std::memcpy(shards.name, "Barrel shards", 13);
    shards.a = 4, shards.b = 6;
    int32_t card = -1;
    if (ZWAssetGroup* g = map.GetAssetGroup(0)) {
        for (int i = 0, slot = 0; i < g->assets.Count(); ++i) {
            if (g->assets.At(i)->kind == 5 && std::strcmp(g->assets.At(i)->name, "key_card") == 0) card = slot;
            else slot += g->assets.At(i)->kind == 5 ? 1 : 0;
        }
    }
    const float piece[5] = {3.0f, 5.0f, 1.0f, 300.0f, 500.0f};
    QenDebrisEntry shard;
    std::memcpy(shard.e, piece, sizeof piece);
    shard.e[5] = 0, shard.e[6] = uint32_t(card);
    if (card >= 0) shards.entries.push_back(shard);
    a->debris.push_back(shards);
    a->texts = {Text(9301, "DECK_A_LOG", 0, 0, 0), Text(9302, "DECK_A_PAGE2", 9301, 2, 5),
                Text(9303, "DECK_A_PAGE1", 9301, 2, 3), Text(9304, "DECK_A_NOTE", 9301, 0, 1)};
    a->itemTexts = {ItemText(9401, "KEYCARD_TITLE", 0), ItemText(9402, "KEYCARD_RED_TITLE", 9401)};
    TakeOwnerValues(a->itemTexts);
    QenKeyedSound keyed;
    keyed.words[0] = 2;
    keyed.keys = {0xA1u, 0xB2u};
    a->keyedSounds.push_back(keyed);

    ZWPreset preset;
    preset.slots = {{5, 2001}, {7, 3001}};
    preset.events.push_back(Event(2, 50.0f, 2, 11));
    preset.events.push_back(Event(1, 0.0f, 2, 12));
    preset.events[1].next = std::make_unique<ZWPresetEvent>(Event(3, 1.5f, 2, 13));
    preset.vectors[0][0] = 320.0f, preset.vectors[1][1] = 0.5f, preset.vectors[2][2] = 2.0f;
    preset.SortEvents();
    map.m_presets.push_back(std::move(preset));

    ItemDef item;
    item.words[0] = 0;  // the crate asset: group 0, slot 0 of kind list 5
    item.words[kItemDefClassWord] = 3;
    item.list = {1, 2, 3};
    map.m_items.push_back(item);
    // The player's pistol (a weapon of weapon kind 7 firing ammunition kind 0, 12 rounds a clip; its asset, the
    // model "LP5" her hand holds, is set below with the other assets' slots) and the hand-held device, the ZEPT,
    // which is not placed and has no asset.
    const size_t pistolItem = map.m_items.size();
    ItemDef pistol;
    pistol.words[0] = 0xFFFFFFFFu;
    SetText(reinterpret_cast<char*>(pistol.words + kItemDefNameWord), 32, "Pistol");
    pistol.words[kItemDefClassWord] = 1;
    pistol.words[kItemDefSoundWord] = 0xFFFFFFFFu;
    pistol.words[kItemDefAmmoKindWord] = 0;
    pistol.words[kItemDefWeaponKindWord] = 7;
    pistol.words[kItemDefClipSizeWord] = 12;
    pistol.words[kItemDefSpecificWord + 2] = FloatAsWord(0.3f);   // recoil
    pistol.words[kItemDefSpecificWord + 3] = FloatAsWord(0.25f);  // refire interval
    pistol.words[kItemDefSpecificWord + 6] = FloatAsWord(5.0f);   // widest spread
    pistol.words[kItemDefSpecificWord + 8] = FloatAsWord(1.0f);   // narrowest spread
    pistol.words[kItemDefMaxReserveWord] = 48;                    // rounds she may carry besides the magazine
    map.m_items.push_back(pistol);
    ItemDef zept;
    zept.words[0] = 0xFFFFFFFFu;
    SetText(reinterpret_cast<char*>(zept.words + kItemDefNameWord), 32, "ZEPT");
    zept.words[kItemDefClassWord] = 10;
    zept.words[kItemDefSoundWord] = 0xFFFFFFFFu;
    map.m_items.push_back(zept);
    // The pistol's ammunition modes beyond its own kind 0: sonic rounds (kind 1, no ammunition to carry) and heavy
    // rounds (kind 2, 6 a clip, none carried at the start). Each mode's words after its kinds: recoil, refire
    // interval, the widest and the narrowest spread.
    const auto mode = [&](const char* name, uint32_t kind, uint32_t clip, float recoil, float refire, float wide,
                          float narrow) {
        ItemDef d;
        d.words[0] = 0xFFFFFFFFu;
        SetText(reinterpret_cast<char*>(d.words + kItemDefNameWord), 32, name);
        d.words[kItemDefClassWord] = 1;
        d.words[kItemDefSoundWord] = 0xFFFFFFFFu;
        d.words[kItemDefAmmoKindWord] = kind;
        d.words[kItemDefWeaponKindWord] = 7;
        d.words[kItemDefClipSizeWord] = clip;
        d.words[kItemDefSpecificWord + 2] = FloatAsWord(recoil);
        d.words[kItemDefSpecificWord + 3] = FloatAsWord(refire);
        d.words[kItemDefSpecificWord + 6] = FloatAsWord(wide);
        d.words[kItemDefSpecificWord + 8] = FloatAsWord(narrow);
        return d;
    };
    map.m_items.push_back(mode("Sonic rounds", 1, 0, 0.2f, 0.4f, 4.0f, 0.5f));
    ItemDef heavy = mode("Heavy rounds", 2, 6, 0.8f, 0.6f, 8.0f, 1.5f);
    heavy.words[kItemDefMaxReserveWord] = 18;
    map.m_items.push_back(heavy);
    // The sticky devices (kinds 7 and 8: nothing to carry, the act's spare devices are what the pistol fires) and
    // the devices themselves: the shot item a fired device becomes (items 7, 8: blast radius 2 m, force 3e5, 20 s),
    // the frame of a placed device (item 9), its remote trigger (item 10, subkind 2) and its explosive (item 11,
    // subkind 1).
    map.m_items.push_back(mode("Sticky device", 7, 0, 0.4f, 1.0f, 3.0f, 1.0f));
    map.m_items.push_back(mode("Sticky lure", 8, 0, 0.4f, 1.0f, 3.0f, 1.0f));
    const auto device = [&](const char* name, uint32_t cls, uint32_t subkind, float radius, float force,
                            float lifetime) {
        ItemDef d;
        d.words[0] = 0xFFFFFFFFu;
        SetText(reinterpret_cast<char*>(d.words + kItemDefNameWord), 32, name);
        d.words[kItemDefClassWord] = cls;
        d.words[kItemDefSoundWord] = 0xFFFFFFFFu;
        d.words[kItemDefDeviceSubkindWord] = subkind;
        d.words[kItemDefBlastRadiusWord] = FloatAsWord(radius);
        d.words[kItemDefBlastForceWord] = FloatAsWord(force);
        d.words[kItemDefLifetimeWord] = FloatAsWord(lifetime);
        return d;
    };
    map.m_items.push_back(device("Stuck device", 11, 0, 2.0f, 3e5f, 20.0f));
    map.m_items.push_back(device("Stuck lure", 11, 0, 2.0f, 3e5f, 20.0f));
    map.m_items.push_back(device("Demolition kit", 3, 0, 0.0f, 0.0f, 0.0f));
    map.m_items.push_back(device("Remote trigger", 4, 2, 0.0f, 0.0f, 0.0f));
    map.m_items.push_back(device("Charge", 5, 1, 0.0f, 0.0f, 0.0f));
    // The player's breathing mask (class 12) and a spare air tank (class 13), carried from the start and never placed,
    // and the key card (class 4) lying in room 1 on the first group's asset named "key_card".
    const auto carried = [&](const char* name, uint32_t itemClass, uint32_t asset) {
        ItemDef d;
        d.words[0] = asset;
        SetText(reinterpret_cast<char*>(d.words + kItemDefNameWord), 32, name);
        d.words[kItemDefClassWord] = itemClass;
        d.words[kItemDefSoundWord] = 0xFFFFFFFFu;
        return d;
    };
    const uint32_t mask = uint32_t(map.m_items.size());
    map.m_items.push_back(carried("Breathing mask", 12, 0xFFFFFFFFu));
    map.m_items.push_back(carried("Spare air tank", 13, 0xFFFFFFFFu));
    uint32_t keyCard = 0xFFFFFFFFu, ammoBox = 0xFFFFFFFFu, shotgunAsset = 0xFFFFFFFFu, grenade = 0xFFFFFFFFu;
    if (const ZWAssetGroup* g = map.GetAssetGroup(0)) {
        for (int i = 0, slot = 0; i < g->assets.Count(); ++i) {
            const ZWAsset* a = g->assets.At(i);
            if (a->kind != 5) continue;
            if (std::strncmp(a->name, "key_card", sizeof a->name) == 0) keyCard = uint32_t(slot);
            if (std::strncmp(a->name, "ammo_box", sizeof a->name) == 0) ammoBox = uint32_t(slot);
            if (std::strncmp(a->name, "soldier_shotgun", sizeof a->name) == 0) shotgunAsset = uint32_t(slot);
            if (std::strncmp(a->name, "hand_grenade", sizeof a->name) == 0) grenade = uint32_t(slot);
            if (std::strncmp(a->name, "LP5", sizeof a->name) == 0) map.m_items[pistolItem].words[0] = uint32_t(slot);
            ++slot;
        }
    }
    if (keyCard != 0xFFFFFFFFu) map.m_items.push_back(carried("Key card", 4, keyCard));
    // The soldiers' shotgun (weapon kind 6 firing ammunition type 6, 8 shells a magazine, a 30 m reach), its shells
    // and the pistol's rounds (ammunition, class 2: the cartridges a pick-up and the reserve counter they fill, the
    // ammunition type). The shells are a type no weapon of hers fires: looted, they give her pistol nothing.
    const auto ammunition = [&](const char* name, uint32_t type, uint32_t perPickUp) {
        ItemDef d = carried(name, 2, 0xFFFFFFFFu);
        d.words[kItemDefPickUpAmountWord] = perPickUp;
        d.words[kItemDefAmmoTypeWord] = type;
        return d;
    };
    const uint32_t shotgun = uint32_t(map.m_items.size());
    ItemDef gun = mode("Soldier shotgun", kDemoShellType, 8, 0.5f, 1.0f, 6.0f, 3.0f);
    gun.words[kItemDefWeaponKindWord] = 6;
    gun.words[kItemDefRangeWord] = FloatAsWord(30.0f);
    gun.words[0] = shotgunAsset;  // the soldier's weapon object
    map.m_items.push_back(gun);
    map.m_items.push_back(ammunition("Shotgun shells", kDemoShellType, 1));
    // Each pellet's damage: a soldier's full burst at close range takes about half her health, and she lives long
    // enough in room 2's fight for the guard to reach the stack's cover and fire from it.
    map.m_items.back().words[kItemDefBulletValueWord] = FloatAsWord(0.03f);
    // The pistol's rounds lie in room 1 as a box (the "ammo_box" asset): 7 a pick-up.
    map.m_items.push_back(ammunition("Pistol rounds", 0, 7));
    map.m_items.back().words[0] = ammoBox;
    // Each round's damage (of health 0..1): four on a soldier's trunk, one through the head.
    map.m_items.back().words[kItemDefBulletValueWord] = FloatAsWord(0.25f);
    // After the records others index: the gun turret (weapon kind 8: a 40 m reach, bursts of 5, one pellet a
    // shot), a box of heavy rounds (ammunition type 2, 6 a pick-up), a ready-made charge (class 6), the breathing
    // mask's filter capsule (class 13 is the tank's), the end boss's grenade (class 14), and the spent cartridges and
    // dropped magazines the soldiers' weapons leave (ammunition that holds nothing, of their type).
    ItemDef turret = mode("Gun turret", 0, 5, 0.1f, 0.15f, 2.0f, 0.5f);
    turret.words[kItemDefWeaponKindWord] = 8;
    turret.words[kItemDefRangeWord] = FloatAsWord(40.0f);
    turret.words[kItemDefPelletWord] = 1;
    map.m_items.push_back(turret);
    gun.words[kItemDefPelletWord] = 6;
    map.m_items[shotgun] = gun;
    const auto rounds = [&](const char* name, uint32_t type, uint32_t amount) {
        ItemDef d = carried(name, 2, 0xFFFFFFFFu);
        d.words[kItemDefPickUpAmountWord] = amount;
        d.words[kItemDefBulletValueWord] = FloatAsWord(0.1f);
        d.words[kItemDefAmmoTypeWord] = type;
        return d;
    };
    map.m_items.push_back(rounds("Heavy round box", 2, 6));
    map.m_items.push_back(carried("Satchel charge", 6, 0xFFFFFFFFu));
    map.m_items.push_back(carried("Air capsule", 13, 0xFFFFFFFFu));
    map.m_items.push_back(carried("Pyra grenade", 14, 0xFFFFFFFFu));
    const std::pair<const char*, uint32_t> spent[] = {{"Cartridge_AR", 0}, {"Cartridge_SS", kDemoShellType}, {"Cartridge_AP", 2},
                                                      {"Cartridge_RF", 3}, {"Cartridge_HE", 4}, {"Magazine_AP", 2},
                                                      {"Magazine_RF", 3},  {"Magazine_HE", 4}};
    for (const auto& [name, type] : spent) map.m_items.push_back(rounds(name, type, 0));
    // The soldiers' hand grenade (class 6, thrown: its item made at run time of the "hand_grenade" asset), after
    // every record others index; its ammunition-kind word is the throw's least reach, 2 m.
    const uint32_t handGrenade = uint32_t(map.m_items.size());
    map.m_items.push_back(carried("Hand grenade", 6, grenade));
    map.m_items.back().words[kItemDefAmmoKindWord] = 2;
    // The captain shares the guard's template values and has its own body texture number (word 18, which no template
    // gives), state values and respawn words.
    map.m_npcs = {Npc(9101, "Guard", 0, 2), Npc(9102, "Marra", 0, 0), Npc(9103, "Guard Captain", 9101, 2)};
    map.m_npcs[1].words[kQenNpcSpeechSetWord] = kDemoMarraSpeechSet;
    map.m_npcs[2].words[18] = kDemoCaptainBodyNumber;
    // The soldiers keep 3 m from the one they take cover from; their trigger skill is the best (a pause of 0.2 to
    // 0.6 s after a pull, within the shotgun's second between pulls), two of her bullets passing close or hitting
    // within 3 s send them to cover, and they reload when the magazine is spent.
    for (size_t soldier : {size_t(0), size_t(2)}) {
        uint32_t* w = map.m_npcs[soldier].words;
        w[kNpcStandOffWord] = FloatAsWord(kDemoSoldierStandOff);
        w[kNpcTriggerSkillWord] = FloatAsWord(kDemoSoldierTriggerSkill);
        w[kNpcToleranceWord] = FloatAsWord(kDemoSoldierTolerance);
        w[kNpcCombatFlagsWord] = kDemoSoldierCombatFlags;
    }
    // The soldiers' team patrols (the patrol kind, 2, is its tactic and default from its leader's record, the
    // captain's, which takes it from its template): the markers of their region, rooms 2 and 3, while no one is
    // alerted.
    map.m_npcs[0].words[kQenNpcTacticWord] = map.m_npcs[2].words[kQenNpcTacticWord] = 2;
    AddDemoTurretRecords(map);
    // The guard is a Cindral soldier (actor type 1) of the soldiers' base model set (kind 2, variant 0) with the
    // set's own textures for the designer's four numbers; a character record, present, free to change pools.
    QenCharacterDef& guard = map.m_npcs[0];
    guard.words[kNpcModelVariantWord] = 0;
    guard.words[kNpcActorTypeWord] = 1;
    guard.words[kQenNpcStateFlagsWord] = 0x10000000u;
    // The captain takes these from its template when the act is read: the same values here.
    // Inventory sets: the guards carry "Guard Kit" (the shotgun and 16 shells); Marra's record names none, so her
    // set-up gives her the starting set "Player Default" (the pistol, the ZEPT, the breathing mask, a spare air tank
    // and two clips of rounds: one for the magazine, one in reserve); the other slots are empty.
    guard.words[kQenNpcInventoryWord] = 0;
    for (int k : {16, 17, 19, 20, 21, kQenNpcStateFlagsWord, kQenNpcInventoryWord}) map.m_npcs[2].words[k] = guard.words[k];
    QenInventory inv;
    SetText(inv.name, sizeof inv.name, "Guard Kit");
    inv.items.push_back({shotgun, 1, 0});
    inv.items.push_back({shotgun + 1, 16, 0});
    map.m_inventories.push_back(inv);
    QenInventory kit;
    SetText(kit.name, sizeof kit.name, "Player Default");
    kit.items.push_back({1, 1, 0});
    kit.items.push_back({2, 1, 0});
    kit.items.push_back({mask, 1, 0});
    kit.items.push_back({mask + 1, 1, 0});
    kit.items.push_back({shotgun + 2, 24, 0});
    map.m_inventories.push_back(kit);
    // "Grenade Pouch", one hand grenade: no soldier's slot names it yet. Carried, it is thrown in the replayed walk
    // at Marra in room 1, strikes the door and goes off in room 2 by its thrower (docs/GAPS.md).
    QenInventory pouch;
    SetText(pouch.name, sizeof pouch.name, "Grenade Pouch");
    pouch.items.push_back({handGrenade, 1, 0});
    map.m_inventories.push_back(pouch);
    QenFlashLightDef torch;
    SetText(torch.name, sizeof torch.name, "Player Default");
    map.m_flashLights.push_back(torch);
    QenFlashLightDef lamp;
    SetText(lamp.name, sizeof lamp.name, "Guard Lamp");
    lamp.texture = "textures\\lights\\guard_lamp.dds";
    lamp.colour = 0xFF80C0FFu;
    map.m_flashLights.push_back(lamp);
    AddCaptainsKeycardItem(map);
    // Room 3's breathing mask, the last definition so that no other index moves.
    AddNamedAssetItem(map, "breath_mask", "Breath mask", 12);
    return 1;
}

int QenAddDemoRobotRecords(QenMap& map) {
    map.SelectAreaQuiet(0);
    QenAreaGameData* a = map.CurrentGameArea();
    if (!a) return 0;
    a->teams.push_back(Team(9005, "Deck Machines", 8, {9105}));
    QenCharacterDef robot = Npc(9105, "Construction Robot", 0, 8);
    robot.words[kNpcModelVariantWord] = 0;
    robot.words[kNpcActorTypeWord] = 12;  // the construction robot
    robot.words[kQenNpcStateFlagsWord] = 0x10000000u;  // a character record, present
    map.m_npcs.push_back(robot);
    return 1;
}

int QenAddRandomGameRecords(QenMap& map, uint32_t seed, int areas) {
    uint32_t state = seed * 747796405u + 2891336453u;
    auto next = [&] { return state = RandomStep(state); };
    auto below = [&](uint32_t n) { return n ? next() % n : 0; };
    FillSettings(map, seed);
    uint32_t uid = 50000;
    for (int area = 0; area < areas; ++area) {
        map.SelectAreaQuiet(area);
        QenAreaGameData* a = map.CurrentGameArea();
        if (!a) return 0;
        for (uint32_t k = below(3); k > 0; --k)
            a->teams.push_back(Team(uid++, below(2) ? "Team" : "<Off>", int32_t(below(10)), {next(), next()}));
        for (uint32_t k = below(3); k > 0; --k) {
            QenDebrisGroup g;
            g.uid = uid++;
            for (uint8_t& c : g.name) c = uint8_t('a' + below(26));
            g.a = next(), g.b = next();
            for (uint32_t e = below(4); e > 0; --e) g.entries.push_back({{next(), next(), next(), next(), next(), next(), next()}});
            a->debris.push_back(g);
        }
        for (uint32_t k = below(5); k > 0; --k) {
            uint32_t own = uid++;
            a->texts.push_back(Text(own, "RANDOM_TEXT", below(2) ? own - 1 : 0, int32_t(below(3)), int32_t(below(9))));
        }
        // Short titles as well: the writer's body text must stay within the field.
        const char* titles[] = {"A", "ABCDE", "ABCDEF", "LONG_ITEM_TITLE"};
        for (uint32_t k = below(5); k > 0; --k) {
            uint32_t own = uid++;
            a->itemTexts.push_back(ItemText(own, titles[below(4)], below(2) ? own - 1 : 0));
        }
        TakeOwnerValues(a->itemTexts);
        for (uint32_t k = below(3); k > 0; --k) {
            QenKeyedSound s;
            s.words[0] = next();
            for (uint32_t n = below(4); n > 0; --n) s.keys.push_back(uid++);
            a->keyedSounds.push_back(s);
        }
    }
    for (uint32_t k = below(3); k > 0; --k) {
        ZWPreset p;
        for (uint32_t n = below(4); n > 0; --n) p.slots.push_back({below(16), next()});
        for (uint32_t n = below(4); n > 0; --n) {
            p.events.push_back(Event(int32_t(below(4)), float(below(100)), int(p.slots.size()), next()));
            ZWPresetEvent* e = &p.events.back();
            for (uint32_t f = below(3); f > 0; --f) {
                e->next = std::make_unique<ZWPresetEvent>(Event(int32_t(below(4)), 1.0f, int(p.slots.size()), next()));
                e = e->next.get();
            }
        }
        for (auto& v : p.vectors)
            for (float& x : v) x = float(below(1000)) * 0.5f;
        p.SortEvents();
        map.m_presets.push_back(std::move(p));
    }
    for (uint32_t k = below(3); k > 0; --k) {
        ItemDef d;
        for (uint32_t& w : d.words) w = next();
        for (uint32_t n = below(5); n > 0; --n) d.list.push_back(next());
        map.m_items.push_back(d);
    }
    for (uint32_t k = below(4); k > 0; --k) map.m_npcs.push_back(Npc(uid++, "Random NPC", below(2) ? 0 : 1, below(12)));
    for (uint32_t k = below(3); k > 0; --k) {
        QenFlashLightDef l;
        SetText(l.name, sizeof l.name, "Light");
        const char* textures[] = {"", "<Default>", "t", "tex4", "textures\\abc.dds"};
        l.texture = textures[below(5)];
        if (l.texture == "<Default>") l.texture.clear();
        l.f0 = float(1 + below(90));
        map.m_flashLights.push_back(l);
    }
    map.SelectAreaQuiet(0);
    return 1;
}
