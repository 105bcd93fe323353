#include "ai/actor_update.h"
#include "ai/level_actors.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ai/actors/actor_manager.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_geometry.h"
#include "ai/gun_turret.h"
#include "ai/ai_manager.h"
#include "app/core/console.h"
#include "app/core/random.h"
#include "character/character_controller.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/uid_table.h"

namespace {

constexpr int kNpcFlagWord = kQenNpcStateFlagsWord;
constexpr uint32_t kInitialListBit = 1u << 28, kScriptListBit = 1u << 29;
// A record's name: 32 bytes from word 2, at most 31 used.
constexpr size_t kRecordNameBytes = 32;

// A spawn point: entry j of an "Initial" list's second entry list (words 1..3 the position, 4..6 a vector the AI does
// not read, 7..9 the facing) placing the j-th uid of its first word list.
struct SpawnPoint {
    Vec3 position;
    Vec3 facing;
};


template <class Fn>
void ForEachNamedList(QenMap& map, const char* name, Fn&& fn) {
    const int area = map.GetCurrentArea();
    if (area < 0 || area >= kZWMaxAreas) return;
    for (const ZWListSet& s : map.m_stateBlocks[area])
        if (std::strncmp(s.name, name, sizeof s.name) == 0) fn(s);
}

std::vector<SpawnPoint> SpawnPointsOf(QenMap& map, uint32_t uid) {
    std::vector<SpawnPoint> points;
    ForEachNamedList(map, "Initial", [&](const ZWListSet& s) {
        for (int j = 0; j < s.values[0].Count(); ++j) {
            if (*s.values[0].At(j) != uid || j >= s.entries[1].Count()) continue;
            const uint32_t* w = s.entries[1].At(j)->words;
            const SpawnPoint p = {MakeVec3(WordFloat(w[1]), WordFloat(w[2]), WordFloat(w[3])),
                                  MakeVec3(WordFloat(w[kStartFacingWord]), WordFloat(w[kStartFacingWord + 1]),
                                           WordFloat(w[kStartFacingWord + 2]))};
            if (Vec3IsFinite(p.position) && Vec3IsFinite(p.facing)) points.push_back(p);
        }
    });
    return points;
}

// The record's name when it ends within its field; null (and a message) when it runs to the field's end.
const char* RecordName(const QenCharacterDef& d, int32_t record) {
    const char* name = d.Name();
    if (strnlen(name, kRecordNameBytes) < kRecordNameBytes) return name;
    ConsolePrint("AI: NPC record %d: its name fills all %zu bytes of its field without an end; no actor\n",
                 int(record), kRecordNameBytes);
    return nullptr;
}

int32_t ActorTypeOfKind(int32_t kind) {
    switch (kind) {
    case NpcKind_Incidental: case NpcKind_Incidental2: return ActorType_Incidental;
    case NpcKind_Cindral: return ActorType_Cindral;
    case NpcKind_Passenger: return ActorType_Passenger;
    case NpcKind_Engineer: return ActorType_Engineer;
    case NpcKind_Pyra: return ActorType_Pyra;
    case NpcKind_GunTurret: return ActorType_GunTurret;
    case NpcKind_ConstructionBot: return ActorType_ConstructionBot;
    case NpcKind_PyraHead: return ActorType_PyraHead;
    default: return -1;
    }
}

int32_t TeamListOfKind(int32_t kind) {
    switch (kind) {
    case NpcKind_Cindral: return kTeamListCindral;
    case NpcKind_Passenger: return kTeamListPassenger;
    case NpcKind_Engineer: return kTeamListEngineer;
    default: return kTeamListIncidental;
    }
}

bool FacesSpawnDirection(int32_t kind) {
    return kind == NpcKind_Cindral || kind == NpcKind_Passenger || kind == NpcKind_Engineer ||
           kind == NpcKind_GunTurret || kind == NpcKind_ConstructionBot || kind == NpcKind_PyraHead;
}

const char* KindName(int32_t kind) {
    static const char* const names[] = {"Incidental", "None",      "Cindral", "Passenger",       "Engineer",
                                         "Pyra",       "GunTurret", "Incidental", "ConstructionBot", "PyraHead"};
    return kind >= 0 && kind < int32_t(sizeof names / sizeof names[0]) ? names[kind] : "?";
}

// Bits 28 and 29 of every record's flag word from the area's "Initial" and "Script" lists.
void MarkScriptLists(QenMap& map) {
    for (QenCharacterDef& d : map.m_npcs) d.words[kNpcFlagWord] &= ~(kInitialListBit | kScriptListBit);
    const struct {
        const char* name;
        uint32_t bit;
    } lists[] = {{"Initial", kInitialListBit}, {"Script", kScriptListBit}};
    for (const auto& list : lists)
        ForEachNamedList(map, list.name, [&](const ZWListSet& s) {
            for (const uint32_t uid : s.values[0]) {
                if (uid == 0 || uid == 0xFFFFFFFFu) continue;
                const int i = map.FindIndexByUidAnyArea(kUidGameMapWide, uid);
                if (i >= 0 && size_t(i) < map.m_npcs.size()) map.m_npcs[size_t(i)].words[kNpcFlagWord] |= list.bit;
            }
        });
}

}  // namespace

CActor* SetUpPlayer(QenMap& map) {
    int32_t record = -1;
    for (size_t i = 0; i < map.m_npcs.size() && record < 0; ++i)
        if (std::strncmp(map.m_npcs[i].Name(), "Marra", kRecordNameBytes) == 0) record = int32_t(i);
    if (record < 0) return nullptr;
    CActorManager* actors = GetActorManager();
    CActor* a = actors->CreateActor(ActorType_Player, "Marra");
    if (!a) return nullptr;
    CAIController* c = CreateController(ObjectType_PlayerController);
    a->handle = record;
    a->uid = map.m_npcs[size_t(record)].Uid();
    if (!c) return a;
    c->SetPawn(a);
    a->m_pController = c;
    CharacterController* character = GetPlayerCharacterController();
    c->SetCharacter(character);
    c->ReadNpcSettings(record);
    // The character's animation events and state changes name their owner by the actor's handle.
    if (character) character->ownerNumber = record;
    return a;
}

CActor* CreateLevelNpc(int32_t kind, int team, const Vec3& position, const Vec3& facing, int32_t npcRecord) {
    const int32_t type = ActorTypeOfKind(kind);
    auto* map = dynamic_cast<QenMap*>(GetLiveMap());
    if (type < 0 || !map || npcRecord < 0 || size_t(npcRecord) >= map->m_npcs.size()) return nullptr;
    // The end boss's body and head join no team: the object manager's pass alone runs them.
    if (kind == NpcKind_Pyra || kind == NpcKind_PyraHead) team = -1;
    // The record's team is an entry of its class's list (the soldiers' and the engineers' through their slots).
    CTeamManager* manager = nullptr;
    if (team >= 0) {
        const int32_t listOfKind = TeamListOfKind(kind);
        const std::vector<CTeamManager*>& list = TeamManagerList(listOfKind);
        CTeamManager* const* slot = listOfKind == kTeamListCindral    ? GetCindralTeamManagerSlot(team)
                                    : listOfKind == kTeamListEngineer ? GetEngineerTeamManagerSlot(team)
                                    : size_t(team) < list.size()      ? &list[size_t(team)]
                                                                      : nullptr;
        if (!slot) return nullptr;
        manager = *slot;
    }
    const char* name = RecordName(map->m_npcs[size_t(npcRecord)], npcRecord);
    if (!name) return nullptr;
    CActor* a = GetActorManager()->CreateActor(type, name);
    if (!a) return nullptr;
    a->handle = npcRecord;
    a->uid = map->m_npcs[size_t(npcRecord)].Uid();
    if (kind == NpcKind_Incidental || kind == NpcKind_Incidental2 || kind == NpcKind_Passenger)
        a->SetPosition(position, true);
    a->m_vVelocity = MakeVec3(0, 0, 0);
    a->m_vPlacedPosition = position;
    if (CAIController* c = CreateController(ControllerKindOfActorType(type))) {
        a->m_pController = c;
        c->SetFactionPawn(a);
        // The class's own link of its pawn (the end boss's both-way link and weapon set-up).
        c->SetPawn(a);
        {
            // Its reaction value is drawn from its own stream: the set-up runs beside the loading's other draws.
            RandomStreamScope stream(&a->m_Random);
            c->ReadNpcSettings(npcRecord);
        }
        if (manager) {
            manager->AddMember(a);
            c->SetTeam(manager);
        }
        c->SetCharacter(nullptr);
        LinkGunTurret(*a);
        if (auto* robot = dynamic_cast<CConstructionBotPawn*>(a)) robot->BindBotController(c);
    }
    a->SetPosition(position, true);
    // Where the level set it is where it may come back.
    AddNpcRespawnPoint(npcRecord, position, Vec3LengthSquared(facing) > 0.0f ? Vec3Normalise(facing) : MakeVec3(1, 0, 0));
    if (FacesSpawnDirection(kind) && Vec3LengthSquared(facing) > 0.0f) a->SetFacing(Vec3Normalise(facing), true, true);
    return a;
}

bool DrawRecordSpawnPoint(const CActor& actor, Vec3* position, float* yaw) {
    auto* map = dynamic_cast<QenMap*>(GetLiveMap());
    const int32_t record = actor.m_pController ? actor.m_pController->m_iNpcRecord : -1;
    if (!map || record < 0 || size_t(record) >= map->m_npcs.size()) return false;
    const std::vector<SpawnPoint> points = SpawnPointsOf(*map, map->m_npcs[size_t(record)].Uid());
    if (points.empty()) return false;
    const SpawnPoint& p = points[size_t(RandomInt(int(points.size())))];
    if (position) *position = p.position;
    if (yaw) *yaw = std::atan2(p.facing.y, p.facing.x);
    return true;
}

void InstallLevelActorRestore() {
    g_ActorCharacterHooks.drawSpawnPoint = DrawRecordSpawnPoint;
    g_ActorCharacterHooks.resetController = [](CActor& actor) {
        if (actor.m_pController) actor.m_pController->Reset();
    };
}

bool IsNpcInScriptLists(int32_t npcRecord) {
    const auto* map = dynamic_cast<const QenMap*>(GetLiveMap());
    if (!map || npcRecord < 0 || size_t(npcRecord) >= map->m_npcs.size()) return false;
    return (map->m_npcs[size_t(npcRecord)].words[kNpcFlagWord] & (kInitialListBit | kScriptListBit)) != 0;
}

int CreateLevelActors() {
    auto* map = dynamic_cast<QenMap*>(GetLiveMap());
    if (!map) return 0;
    // Play opens on the act's first area when none is chosen yet.
    if (map->GetCurrentArea() < 0) map->SelectArea(0);
    const QenAreaGameData* area = map->CurrentGameArea();
    if (!area) return 0;
    MarkScriptLists(*map);
    char text[512];
    int used = 0;
    const auto note = [&](const CActor& a, const char* what) {
        if (used >= int(sizeof text) - 96) return;
        const Vec3 p = a.GetPosition();
        used += std::snprintf(text + used, sizeof text - size_t(used), "%s%d \"%s\" (%s) at (%.0f, %.0f, %.0f)",
                              used ? ", " : "", int(a.m_iId), a.m_szName, what, double(p.x), double(p.y),
                              double(p.z));
    };
    int made = 0;
    if (const CActor* player = SetUpPlayer(*map)) note(*player, "player"), ++made;
    for (size_t r = 0; r < map->m_npcs.size(); ++r) {
        const QenCharacterDef& d = map->m_npcs[r];
        // The last team of the area listing the record decides its kind; its number counts the teams of that kind
        // before it that have a team manager (placeholder teams have none).
        int32_t kind = -1, team = -1;
        for (size_t t = 0; t < area->teams.size(); ++t) {
            const QenTeamRecord& record = area->teams[t];
            if (record.name[0] == '<') continue;
            bool member = false;
            for (const uint32_t uid : record.npcs) member = member || uid == d.Uid();
            if (!member) continue;
            kind = record.kind, team = 0;
            for (size_t k = 0; k < t; ++k) team += area->teams[k].kind == kind && area->teams[k].name[0] != '<';
        }
        if (kind < 0 || d.Name()[0] == '<') continue;
        const std::vector<SpawnPoint> points = SpawnPointsOf(*map, d.Uid());
        if (points.empty()) continue;
        const SpawnPoint& p = points[size_t(RandomInt(int(points.size())))];
        if (CActor* a = CreateLevelNpc(kind, team, p.position, p.facing, int32_t(r))) note(*a, KindName(kind)), ++made;
    }
    ConsolePrint("AI: level actors: %s\n", made ? text : "none");
    return made;
}
