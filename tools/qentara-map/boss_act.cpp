// "qentara-map boss OUT": the boss fixture act. The demo act's rooms with the end boss's body standing in room 1,
// facing the player's start from 220 units ahead: its NPC definition (model variant 0, so the game gives it the
// boss's model set and a character of the boss's pool), its team record of the boss kind and its start in the
// area's "Initial" list, and the boss's
// default tuning in the map's records. Beside it the boss's head, named as the level scripts name it. Room 1 is
// flooded 40 deep for the claws, the cannon's charge systems are in the act's particle table, the item type
// "Cylinder RED" gives a lost arm's debris, and the sound group "PYRA" holds the boss's sounds (its bank is
// written by qentara-sound demo, in this order).
#include "tools/qentara-map/boss_act.h"

#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <tuple>

#include "ai/tactics/boss_tuning.h"
#include "app/core/byte_io.h"
#include "world/game_map.h"
#include "world/graphs/graph_elements.h"
#include "world/graphs/graph_types.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "world/sections/map_data_store.h"
#include "world/sections/word_stream.h"
#include "app/core/hash.h"
#include "world/uid_table.h"
#include "world/water_surface.h"

namespace {

constexpr uint32_t kBossNpcUid = 9110, kBossTeamUid = 9010;
constexpr uint32_t kHeadNpcUid = 9111, kHeadTeamUid = 9011;
// The NPC record's respawn switch (0: the NPC never comes back).
constexpr int kNpcRespawnWord = 63;

bool AddBossStart(QenMap& map, uint32_t npcUid, float x, float y, float fx, float fy) {
    KLTArrayOf<ZWListSet>& sets = map.m_stateBlocks[map.GetCurrentArea()];
    for (int i = 0; i < sets.Count(); ++i) {
        ZWListSet* s = sets.At(i);
        if (std::strncmp(s->name, "Initial", sizeof s->name) != 0) continue;
        ZWListSetEntry e = {};
        e.words[1] = FloatAsWord(x);
        e.words[2] = FloatAsWord(y);
        e.words[3] = FloatAsWord(0.0f);
        e.words[kStartFacingWord] = FloatAsWord(fx);
        e.words[kStartFacingWord + 1] = FloatAsWord(fy);
        e.words[kStartFacingWord + 2] = FloatAsWord(0.0f);
        s->entries[1].PushBack(e);
        s->values[0].PushBack(npcUid);
        return true;
    }
    return false;
}

// Room 1 flooded 40 deep round the body, so its claws strike water: the region's level marker (a water source of
// the level kind whose height is the surface), as room 3's flood is made.
bool AddBossWater(QenMap& map) {
    const int a = map.GetCurrentArea();
    ZWAreaColumn<ZWWaterSource>& column = map.m_waterSources;
    ++column.count[a];
    if (!column.GrowToCount(a, 16)) {
        --column.count[a];
        return false;
    }
    ZWWaterSource* w = column.At(a, column.count[a] - 1);
    if (!w) return false;
    std::memset(static_cast<void*>(w), 0, sizeof *w);
    w->uid = 8202;
    w->position = {kDemoPlayerStartX, kDemoPlayerStartY + 150.0f, -40.0f, 0.0f};
    w->runtimeScale = 1.0f;
    SetWaterSourceFlags(*w, kWaterSourceLevelMarker << kWaterSourceKindShift);
    UidTableAdd(kUidWaterSource, w->uid, column.count[a] - 1);
    return true;
}

// The cannon's four charge systems, each a copy of the act's "Compression_Wave" under its own name.
bool AddChargeSystems(QenMap& map) {
    const ZWParticleSystemDef* wave = nullptr;
    for (int i = 0; i < map.m_particleSystemDefs.Count(); ++i)
        if (std::strcmp(map.m_particleSystemDefs.At(i)->name, "Compression_Wave") == 0) wave = map.m_particleSystemDefs.At(i);
    if (!wave) return false;
    const ZWParticleSystemDef copy = *wave;
    for (const char* name : {"Laser_Charge_Front2", "Laser_Charge_Side", "Laser_Charge_Front", "Laser_Charge_Pinch"}) {
        ZWParticleSystemDef def = copy;
        std::memset(def.name, 0, sizeof def.name);
        std::strncpy(def.name, name, sizeof def.name - 1);
        def.nameHash = HashFileName(def.name);
        map.m_particleSystemDefs.PushBack(def);
    }
    return true;
}

// The cannon's two light set-ups, sequences of one Light track on room 1's warm lamp 3001: the charge turns it red
// over a second, the reset takes it back to its authored colour over half a second. Each ends with its key.
bool AddLightSetups(QenMap& map) {
    constexpr uint32_t kLamp = 3001, kLightTrack = 11;
    constexpr uint8_t kSetRgb = 7, kResetRgb = 1;
    const struct {
        uint32_t uid;
        const char* name;
        uint8_t kind;
        float end;
    } setups[] = {{8920, "Ep1_A3_PyraEndBoss_LightSetup_Cannon_CHARGE", kSetRgb, 1.0f},
                  {8921, "Ep1_A3_PyraEndBoss_LightSetup_Cannon_RESET", kResetRgb, 0.5f}};
    KLTCompactArray& list = map.m_sequences[map.GetCurrentArea()];
    for (const auto& setup : setups) {
        auto* s = static_cast<ZWSequence*>(list.AddZeroed(1, sizeof(ZWSequence)));
        if (!s) return false;
        s->uid = setup.uid;
        s->state.waitCondition = -1;
        ZWSetName(s->name, sizeof s->name, setup.name);
        ZWSequenceTrack* track = s->tracks.PushBack();
        ZWSequenceKey* key = track ? track->keys.PushBack() : nullptr;
        if (!key) return false;
        track->type = kLightTrack;
        track->targetUid = kLamp;
        track->target = -1;
        key->kind = setup.kind;
        key->start = 0.0f;
        key->end = setup.end;
        // "Set RGB": the colour it blends to (its start is kept from the key's start at +16).
        uint8_t payload[32] = {};
        const float red[3] = {1.6f, 0.15f, 0.1f};
        if (setup.kind == kSetRgb) std::memcpy(payload, red, sizeof red);
        key->SetData(int(kLightTrack), payload, sizeof payload);
        UidTableAdd(kUidSequence, setup.uid, list.Count() - 1);
    }
    return true;
}

// A sound group of the named files, in its bank's order. Bank sounds are known by their names' hashes; the name
// stays for the act file.
bool AddNamedSoundGroup(QenMap& map, const char* group, std::span<const char* const> names) {
    ZWMapDataStore* store = ZWGetMapDataStore(map);
    const int g = ZWAddSoundGroup(map, group);
    if (!store || g < 0) return false;
    for (const char* name : names) {
        const int e = ZWAddSoundToGroup(map, g, name);
        if (e < 0) return false;
        ZWSetName(store->sounds[g][0][size_t(e)].name, sizeof store->sounds[g][0][size_t(e)].name, name);
    }
    return true;
}

// The head's voice: its taunts (a played taunt gives its number, the movie the screens show), the search line, its
// laughs and its reactions.
constexpr const char* kTauntLineNames[] = {
    "dovra_taunt_1.wav", "dovra_taunt_2.wav", "dovra_taunt_3.wav", "dovra_taunt_4.wav", "dovra_taunt_5.wav",
    "dovra_taunt_6.wav", "dovra_taunt_7.wav", "dovra_search_1.wav", "dovra_laugh_1.wav", "dovra_laugh_2.wav",
    "dovra_reaction_1.wav", "dovra_reaction_2.wav", "dovra_reaction_3.wav", "dovra_reaction_4.wav",
    "dovra_reaction_9.wav", "dovra_reaction_10.wav"};

bool AddTauntLines(QenMap& map) { return AddNamedSoundGroup(map, "New Dovra Dialogue", kTauntLineNames); }

// "BossScreens", standing in room 1 where she starts: Start -> Timer 1 s (the head's controller is there) -> Misc
// Controls "Set Pyra Head Video Content" on the hall's crate of stores by the head's rail, part 0 -> the same on the
// upper room's crate 2003. (Room 1's crate 2001 is the act's first content: its part 0 would give video key 0.)
bool AddTauntScreensGraph(QenMap& map) {
    GSGraph* g = GSMapAreaGraph(map, map.GetCurrentArea());
    if (!g) return false;
    constexpr uint32_t kSingleShot = 0x100, kRoom1 = 1;
    constexpr int kStart = 129, kTimer = 5, kMiscControls = 80;
    constexpr int kSetHeadVideoContentRow = 448, kMiscControlsFirstRow = 414;
    const int crateAt = GSParamOffset(kSetHeadVideoContentRow, 1), partAt = GSParamOffset(kSetHeadVideoContentRow, 2);
    if (crateAt < 4 || partAt < crateAt + 4 || partAt >= 40) return false;
    auto element = [&](uint32_t uid, int kind, uint32_t size, uint32_t next) -> uint8_t* {
        GSElement& e = g->elements[size_t(GSAddElement(*g, uid))];
        e.flags = kSingleShot & kGSStoredFlags;
        e.rectUid = kRoom1;
        GSSetElementKind(*g, e, kind);
        GSSetElementBlock(*g, e, nullptr, size);
        e.storedSize = size;
        GSSetElementText(*g, e, "BossScreens", 11);
        if (next) GSAddLink(e, next, 0);
        return e.params;
    };
    if (!element(2920, kStart, 4, 2921)) return false;
    uint8_t* timer = element(2921, kTimer, 36, 2922);
    if (!timer) return false;
    timer[0] = '1';
    for (const auto& [uid, crate, next] : {std::tuple{2922u, kDemoHallCrateUid, 2923u}, std::tuple{2923u, 2003u, 0u}}) {
        uint8_t* screen = element(uid, kMiscControls, 40, next);
        if (!screen) return false;
        StoreLE32(screen, uint32_t(kSetHeadVideoContentRow - kMiscControlsFirstRow));
        StoreLE32(screen + crateAt, crate);
        screen[partAt] = '0';  // the part, a value
    }
    return true;
}

// "Cylinder RED", the item type of a lost arm's debris, on the climbing hall's barrel asset: its debris group is the
// barrel's shards. Last of the items, so no other index moves.
bool AddArmDebrisItem(QenMap& map) {
    const ZWAssetGroup* g = map.GetAssetGroup(0);
    for (int i = 0, slot = 0; g && i < g->assets.Count(); ++i) {
        const ZWAsset* a = g->assets.At(i);
        if (a->kind != 5) continue;
        if (std::strncmp(a->name, "barrel", sizeof a->name) == 0) {
            ItemDef d;
            d.words[0] = uint32_t(slot);
            std::memcpy(reinterpret_cast<char*>(d.words + kItemDefNameWord), "Cylinder RED", 12);
            d.words[kItemDefClassWord] = 6;
            d.words[kItemDefSoundWord] = 0xFFFFFFFFu;
            map.m_items.push_back(d);
            return true;
        }
        ++slot;
    }
    return false;
}

// The group "PYRA": the boss's weapons, scan, stun, mechanisms, fuel cell and moving parts, by the names its
// sound starters find them by.
constexpr const char* kPyraSoundNames[] = {
    "pyra machine gun fire.wav", "cannon charge a.wav", "cannon fire.wav", "pyra scan loop.wav", "scan start.wav",
    "scan end.wav", "pyra stun end.wav", "pyra stun 20 secs.wav", "vent open a.wav", "vent open b.wav",
    "vent close a.wav", "vent close b.wav", "turret activate.wav", "turret deactivate.wav",
    "pyra deployment start.wav", "pyra deployment end.wav", "pyra steam.wav", "pyra barrel.wav",
    "pyra grenade launcher.wav", "PYRA_FuelCellExposed.wav", "PYRA_FuelCell_Closed.wav", "PYRA_BrokenMed01.wav",
    "PYRA_MovementShort01.wav", "PYRA_MovementShort02.wav", "PYRA_MovementShort03.wav", "PYRA_MovementShort05.wav",
    "PYRA_BodyMove_A.wav", "PYRA_BodyMove_B.wav", "PYRA_BodyMove_C.wav", "PYRA_BodyMove_D_01.wav",
    "PYRA_BodyMove_D_02.wav", "PYRA_BodyMove_D_03.wav"};

bool AddPyraSounds(QenMap& map) { return AddNamedSoundGroup(map, "PYRA", kPyraSoundNames); }

}  // namespace

std::vector<uint8_t> MakeBossActFile() {
    std::unique_ptr<QenMap> map(new (std::nothrow) QenMap);
    if (!map || !ZWBuildDemoAct(*map)) return {};
    map->SelectAreaQuiet(0);
    QenAreaGameData* area = map->Area(0);
    if (!area || map->m_npcs.empty()) return {};
    // The guard's record (the soldiers' model set) under the boss's uid and name, carrying nothing.
    QenCharacterDef boss = map->m_npcs[0];
    boss.words[0] = kBossNpcUid;
    boss.words[1] = 0;
    std::memset(boss.words + 2, 0, 32);
    std::memcpy(boss.words + 2, "Pyra", 4);
    for (int k = 0; k < 4; ++k) boss.words[kQenNpcInventoryWord + k] = 0xFFFFFFFFu;
    // No respawn: a killed end boss stays dead (the guard's record comes back).
    boss.words[kNpcRespawnWord] = 0;
    map->m_npcs.push_back(boss);
    QenTeamRecord team;
    team.uid = kBossTeamUid;
    std::strncpy(team.name, "Pyra", sizeof team.name - 1);
    team.kind = 5;  // the boss kind: no team manager takes it
    team.npcs = {kBossNpcUid};
    area->teams.push_back(team);
    // In room 1, 220 ahead of her start (she starts at (200, 300) facing +y), turned toward her.
    if (!AddBossStart(*map, kBossNpcUid, kDemoPlayerStartX, kDemoPlayerStartY + 220.0f, 0.0f, -1.0f)) return {};
    // The boss's head under its scripted name, on a rail along +x beside the body, in its own team of the head kind.
    QenCharacterDef head = boss;
    head.words[0] = kHeadNpcUid;
    std::memset(head.words + 2, 0, 32);
    std::memcpy(head.words + 2, "PYRA Head_End_Boss_382", 22);
    map->m_npcs.push_back(head);
    QenTeamRecord headTeam;
    headTeam.uid = kHeadTeamUid;
    std::strncpy(headTeam.name, "PyraHead", sizeof headTeam.name - 1);
    headTeam.kind = 9;
    headTeam.npcs = {kHeadNpcUid};
    area->teams.push_back(headTeam);
    // Its rail runs along +x by the hall's far wall, clear of the body: the hall ends 370 along it, where the head's
    // ride stops (the rail's 500 and 2000 lie beyond the act's rooms).
    if (!AddBossStart(*map, kHeadNpcUid, kDemoPlayerStartX - 180.0f, kDemoPlayerStartY + 460.0f, 1.0f, 0.0f)) return {};
    if (!AddBossWater(*map) || !AddChargeSystems(*map) || !AddArmDebrisItem(*map) || !AddPyraSounds(*map)) return {};
    PyraWriteDefaultTuning(*map);
    // The head's taunts staged: the cannon's light set-ups, the voice lines' group (its bank written by qentara-sound
    // demo) and the graph naming its two screens (the movies are in the demo's video index, qentara-dxv demo).
    if (!AddLightSetups(*map) || !AddTauntLines(*map) || !AddTauntScreensGraph(*map)) return {};
    std::vector<uint8_t> bytes = ZWSaveActData(*map);
    map->ClearContents();
    return bytes;
}
