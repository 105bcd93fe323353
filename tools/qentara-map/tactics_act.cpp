// "qentara-map tactics OUT": the tactics fixture act. The demo act's rooms with a second Cindral team "Deck Patrol"
// of two soldiers (the guard's record under new uids, naming the patrol as their tactic) in the climbing hall, whose
// patrol zone is the hall and whose points of interest are four AI markers near its corners and the hall's window,
// and the team "Deck Guards" of room 2 with room 1 added to its zone, guarding (its records here name no tactic, so
// the idle team takes the guard tactic): ordered through the closed door into room 1, it stacks up, breaches and
// enters, finds no one and searches room 1. Two more soldiers of that team ("Guard Aft", "Guard Fore") stand in
// room 2 by the door: with them the team has four members, and the fourth guards an exit of the region it searches.
// Every soldier of the act sees no farther than 0 (its sight setting): the player standing at her start in room 1 is
// never seen, so the teams keep to the tactics they are given; the patrol's soldiers also hear nothing (their hearing
// setting), so a fight of the guards does not call them. The four soldiers under new names speak the guard's speech
// set (its copies under their names).
#include "tools/qentara-map/tactics_act.h"

#include <cstring>
#include <memory>
#include <new>

#include "ai/actors/ai_enums.h"
#include "ai/tactics/tactical_pois.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "world/sections/word_stream.h"
#include "world/uid_table.h"

namespace {

constexpr uint32_t kPatrolTeamUid = 9020, kPatrolZoneUid = 9021;
constexpr uint32_t kPatrolNpcUids[2] = {9121, 9122};
constexpr uint32_t kGuardTeamUid = 9001, kExtraGuardUids[2] = {9131, 9132};
constexpr uint32_t kGuardPostZoneUid = 9002, kGuardNpcUid = 9101, kCaptainNpcUid = 9103, kHallRectUid = 5;
// The NPC record's sight and hearing settings (factors of their ranges) and its patrol words: the range mode (1: a point
// counts as reached once it is in sight and nearer than half the distance at the last order, so the soldiers walk
// their route), the wait mode (1: short waits) and the turn value (0: to the first side).
constexpr int kSightWord = 55, kHearingWord = 56, kRangeModeWord = 73, kWaitModeWord = 75, kTurnWord = 76;

ZWListSet* InitialList(QenMap& map) {
    KLTArrayOf<ZWListSet>& sets = map.m_stateBlocks[map.GetCurrentArea()];
    for (int i = 0; i < sets.Count(); ++i)
        if (std::strncmp(sets.At(i)->name, "Initial", sizeof sets.At(i)->name) == 0) return sets.At(i);
    return nullptr;
}

bool AddStart(QenMap& map, uint32_t npcUid, float x, float y, float z, float fx, float fy) {
    ZWListSet* s = InitialList(map);
    if (!s) return false;
    ZWListSetEntry e = {};
    e.words[1] = FloatAsWord(x);
    e.words[2] = FloatAsWord(y);
    e.words[3] = FloatAsWord(z);
    e.words[kStartFacingWord] = FloatAsWord(fx);
    e.words[kStartFacingWord + 1] = FloatAsWord(fy);
    e.words[kStartFacingWord + 2] = FloatAsWord(0.0f);
    s->entries[1].PushBack(e);
    s->values[0].PushBack(npcUid);
    return true;
}

// A speech set under the record name `name` with the entries of the set `from`: a record speaks the set of its name
// (or of its template), so a copy of the guard's record under a name of its own would otherwise say nothing.
bool AddSpeechSetCopy(QenMap& map, const char* from, const char* name) {
    KLTArrayOf<ZWCueList>& sets = map.m_soundTables.cueLists;
    int source = -1;
    for (int i = 0; i < sets.Count() && source < 0; ++i)
        if (std::strncmp(sets.At(i)->name, from, sizeof sets.At(i)->name) == 0) source = i;
    if (source < 0) return false;
    ZWCueList* set = sets.PushBack();
    if (!set) return false;
    const ZWCueList& model = *sets.At(source);  // read after the push, which may move the sets
    ZWSetName(set->name, sizeof set->name, name);
    set->value = model.value;
    for (int i = 0; i < model.entries.Count(); ++i) set->entries.PushBack(*model.entries.At(i));
    for (int i = 0; i < model.values.Count(); ++i) set->values.PushBack(*model.values.At(i));
    return true;
}

// An AI marker: a box 100 across from the floor up 100 (a point of interest of its region).
bool AddMarker(QenMap& map, uint32_t uid, float x, float y) {
    const int area = map.GetCurrentArea();
    ++map.m_triggers.count[area];
    if (!map.m_triggers.GrowToCount(area, 16)) {
        --map.m_triggers.count[area];
        return false;
    }
    AreaTrigger* t = map.m_triggers.At(area, map.m_triggers.count[area] - 1);
    if (!t) return false;
    std::memset(static_cast<void*>(t), 0, sizeof *t);
    t->uid = uid;
    t->boxMin = {x - 50.0f, y - 50.0f, -100.0f, 0.0f};
    t->boxMax = {x + 50.0f, y + 50.0f, 0.0f, 0.0f};
    ZWSetName(t->name, sizeof t->name, "PatrolMarker");
    t->flags = kTriggerAiMarker;
    t->linkWord = t->region = -1;
    UidTableAdd(kUidTrigger, uid, map.m_triggers.count[area] - 1);
    return true;
}

bool AddZone(QenMap& map, uint32_t uid, const char* name, uint32_t rectUid) {
    ZWZone zone = {};
    zone.uid = uid;
    ZWSetName(zone.name, sizeof zone.name, name);
    zone.items.PushBack(rectUid);
    const int i = map.m_zones[map.GetCurrentArea()].PushBack(zone);
    if (i < 0) {
        zone.items.Free();
        return false;
    }
    UidTableAdd(kUidZone, uid, i);
    return true;
}

}  // namespace

std::vector<uint8_t> MakeTacticsActFile() {
    std::unique_ptr<QenMap> map(new (std::nothrow) QenMap);
    if (!map || !ZWBuildDemoAct(*map)) return {};
    map->SelectAreaQuiet(0);
    QenAreaGameData* area = map->Area(0);
    if (!area) return {};
    // The guards' post takes in room 1: the room they enter is theirs to search.
    const int post = map->FindIndexByUid(kUidZone, kGuardPostZoneUid);
    ZWZone* zone = post >= 0 ? map->m_zones[0].At(post) : nullptr;
    if (!zone) return {};
    zone->items.PushBack(1u);
    // The patrol: two soldiers of the guard's record in the hall, clear of its ladder, barrel and crate.
    const QenCharacterDef* guard = nullptr;
    for (QenCharacterDef& d : map->m_npcs) {
        if (d.Uid() == kGuardNpcUid) guard = &d;
        if (d.Uid() != kGuardNpcUid && d.Uid() != kCaptainNpcUid) continue;
        d.words[kSightWord] = FloatAsWord(0.0f);
        // The act's soldiers patrol; here the guards' records name no tactic, so the idle team guards.
        d.words[kQenNpcTacticWord] = uint32_t(Tactic_None);
    }
    if (!guard) return {};
    const QenCharacterDef model = *guard;
    const char* names[2] = {"Patrol North", "Patrol South"};
    for (int k = 0; k < 2; ++k) {
        QenCharacterDef d = model;
        d.words[0] = kPatrolNpcUids[k];
        d.words[1] = 0;
        std::memset(d.words + 2, 0, 32);
        std::memcpy(d.words + 2, names[k], std::strlen(names[k]));
        d.words[kHearingWord] = FloatAsWord(0.0f);
        d.words[kRangeModeWord] = 1;
        d.words[kWaitModeWord] = 1;
        d.words[kTurnWord] = uint32_t(k);
        // The team's tactic from its leader's record: the patrol, which is also its default.
        d.words[kQenNpcTacticWord] = uint32_t(Tactic_Patrol);
        map->m_npcs.push_back(d);
        if (!AddSpeechSetCopy(*map, "Guard", names[k])) return {};
    }
    // The guards' two further members, in room 2 between the door and the cargo, facing the door, blind like the others.
    const char* extraNames[2] = {"Guard Aft", "Guard Fore"};
    QenTeamRecord* guards = nullptr;
    for (QenTeamRecord& t : area->teams)
        if (t.uid == kGuardTeamUid) guards = &t;
    if (!guards) return {};
    for (int k = 0; k < 2; ++k) {
        QenCharacterDef d = model;
        d.words[0] = kExtraGuardUids[k];
        d.words[1] = 0;
        std::memset(d.words + 2, 0, 32);
        std::memcpy(d.words + 2, extraNames[k], std::strlen(extraNames[k]));
        d.words[kSightWord] = FloatAsWord(0.0f);
        map->m_npcs.push_back(d);
        guards->npcs.push_back(kExtraGuardUids[k]);
        if (!AddSpeechSetCopy(*map, "Guard", extraNames[k])) return {};
    }
    QenTeamRecord team;
    team.uid = kPatrolTeamUid;
    std::strncpy(team.name, "Deck Patrol", sizeof team.name - 1);
    team.kind = 2;
    team.value1 = 0;
    team.npcs = {kPatrolNpcUids[0], kPatrolNpcUids[1]};
    team.patrolZones = {kPatrolZoneUid};
    area->teams.push_back(team);
    if (!AddZone(*map, kPatrolZoneUid, "PatrolHall", kHallRectUid)) return {};
    if (!AddStart(*map, kPatrolNpcUids[0], 120.0f, 560.0f, 0.0f, 1.0f, 0.0f) ||
        !AddStart(*map, kPatrolNpcUids[1], 280.0f, 620.0f, 0.0f, -1.0f, 0.0f) ||
        !AddStart(*map, kExtraGuardUids[0], 620.0f, 340.0f, 0.0f, -1.0f, 0.0f) ||
        !AddStart(*map, kExtraGuardUids[1], 620.0f, 60.0f, 0.0f, -1.0f, 0.0f))
        return {};
    // The east side's far marker stands 90 short of its corner: the hall's crate (320, 720) lies in that corner, and a
    // soldier walking to the corner pushed it on every visit.
    const float markers[4][2] = {{70, 470}, {330, 470}, {330, 590}, {70, 680}};
    for (int k = 0; k < 4; ++k)
        if (!AddMarker(*map, 4301u + uint32_t(k), markers[k][0], markers[k][1])) return {};
    std::vector<uint8_t> bytes = ZWSaveActData(*map);
    map->ClearContents();
    return bytes;
}
