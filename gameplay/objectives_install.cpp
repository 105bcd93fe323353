// The objectives' place in the running game: the act's objectives document read at the start of play; the graphs'
// watches and controls, the sequences' "Update Objective" keys and the scripts' objective functions reach the table;
// the HUD map's route follows the current objective; the marker is placed once a frame ("Update3.3"); the player's
// checkpoint words are kept in step with the states and read back when a checkpoint is applied.
#include "gameplay/objectives_install.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/engine_frame.h"
#include "camera/sequence/sequence_game_services.h"
#include "frontend/hudmap/hud_map.h"
#include "game/acts.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "gameplay/objectives.h"
#include "gameplay/objectives_marker.h"
#include "frontend/zept/zept_effect.h"
#include "frontend/zept/zept_state.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "render/view.h"
#include "script/game/game_function_owners.h"
#include "script/script_services.h"
#include "script/game/graphs/graph_actions.h"
#include "world/map.h"
#include "world/uid_table.h"

namespace objectives_install {

QenObjectives& O() { return QenObjectives::Get(); }

// Where the marker was last sent (the HUD or the device's layer) and the tutorial hint's state.
bool s_markerShown = false, s_onDevice = false;
ObjectiveTutorialHint s_hint;
// What the marker last showed, for its console line: the kind, the objective (kind 0) and where.
struct MarkerShown {
    int32_t kind = -1, objective = -1;
    bool onDevice = false;
    bool operator==(const MarkerShown&) const = default;
};
MarkerShown s_noted;
void HideMarker();

void Hud(const char* function, const char* signature, const PlayerCallValue* values, int32_t count) {
    if (g_PlayerServices.callMovie)
        g_PlayerServices.callMovie(kHudMovieName, nullptr, function, signature, values, count);
}

void ShowMessage(int32_t index) {
    const PlayerCallValue v{0, index, nullptr};
    Hud("ShowObjectiveMessage", "i", &v, 1);
}

bool PlayerPosition(Vec3& out) {
    CActorManager* m = GetActorManager();
    CActor* p = m ? m->GetPlayer() : nullptr;
    if (!p) return false;
    out = p->GetPosition();
    return true;
}

bool TargetPosition(int32_t kind, uint32_t uid, Vec3& out) {
    if (kind == kWaypointContent) {
        ZWMap* map = GetLiveMap();
        const int i = map ? map->FindIndexByUid(kUidContent, uid) : -1;
        const ZWContent* c = i >= 0 ? map->GetContent(i) : nullptr;
        if (!c) return false;
        out = MakeVec3(c->position.x, c->position.y, c->position.z);
        return true;
    }
    CActorManager* m = GetActorManager();
    const int handle = m ? m->FindActorByUid(uid) : -1;
    CActor* a = handle >= 0 ? m->GetActor(handle) : nullptr;
    if (!a) return false;
    out = a->GetPosition();
    return true;
}

// The player's checkpoint words: the table's first records by name, their state, unread flag and cypher state.
void MirrorToPlayer() {
    PlayerObjectiveStates& p = g_Player.objectives;
    const int32_t n = std::min<int32_t>(O().GetCount(), PlayerObjectiveStates::kMaxRecords);
    p.count = n;
    for (int32_t i = 0; i < n; ++i) {
        const ObjectiveRecord* r = O().GetRecord(i);
        std::snprintf(p.records[i].name, sizeof p.records[i].name, "%s", r->name);
        p.records[i].state[0] = r->state;
        p.records[i].state[1] = r->unread;
        p.records[i].state[2] = r->cypherState;
    }
    p.currentObjective = O().Current() < n ? O().Current() : -1;
}

void Changed(int32_t index) {
    if (const ObjectiveRecord* r = O().GetRecord(index))
        ConsolePrint("Objectives: \"%s\" state %d\n", r->name, int(r->state));
    MirrorToPlayer();
}

// The act's document beside its map data: "Act1.dat" reads "Act1Objectives.xml".
void LoadActObjectives(void*) {
    char path[160];
    if (!ActDocumentPath("Objectives.xml", path, sizeof path)) return;
    const int32_t map = CurrentActMapIndex();
    O().SetCurrentMap(map);
    const int r = O().LoadMap(map, path);
    if (r == -1) ConsolePrint("Objectives: %s not found: the act has none\n", path);
    MirrorToPlayer();
}

void ResetObjectives(void*) {
    O().Reset();
    s_hint.Reset();
    HideMarker();  // an arrow left on the HUD from the play before
    s_noted = {};
    MirrorToPlayer();
}

// A checkpoint's words back into the table, by name.
void CheckpointApplied(void*) {
    const PlayerObjectiveStates& p = g_Player.objectives;
    for (int32_t i = 0; i < p.count && i < PlayerObjectiveStates::kMaxRecords; ++i) {
        ObjectiveRecord* r = O().Find(p.records[i].name);
        if (!r) continue;
        r->state = p.records[i].state[0];
        r->unread = p.records[i].state[1];
        r->cypherState = p.records[i].state[2];
    }
    const int32_t c = p.currentObjective;
    O().SetCurrentIndex(c >= 0 && c < p.count ? O().FindIndex(p.records[c].name) : -1);
}

// --- The marker ---

void SendMarkerTo(const char* movie, float x, float y, const char* text, int32_t edge, int32_t kind) {
    if (!g_PlayerServices.callMovie) return;
    PlayerCallValue v[5] = {};
    v[0].real = x;
    v[1].real = y;
    v[2] = PlayerCallValue{1, 0, text};
    v[3].number = edge;
    v[4].number = kind;
    g_PlayerServices.callMovie(movie, nullptr, "SetWaypointPos", "ffsii", v, 5);
}

// The cypher region of the HUD map: its first story item of type 7 whose collectable is not taken and whose
// prerequisite is (or is none).
bool CypherTarget(Vec3& out) {
    const int32_t region = g_MiniMap.m_cypherRegion;
    if (region < 0 || !g_MiniMapServices.contentCount || !g_MiniMapServices.content || !g_MiniMapServices.isCollected)
        return false;
    for (int32_t i = 0, n = g_MiniMapServices.contentCount(); i < n; ++i) {
        MiniMapContent c{};
        if (!g_MiniMapServices.content(i, c) || c.region != region) continue;
        if (c.itemClass != 8 || c.storyType != 7 || c.collectable == 0 || g_MiniMapServices.isCollected(c.collectable))
            continue;
        if (c.collectable2 != 0 && !g_MiniMapServices.isCollected(c.collectable2)) continue;
        out = c.position;
        return true;
    }
    return false;
}

int32_t PlayerRegion() {
    CActorManager* m = GetActorManager();
    CActor* p = m ? m->GetPlayer() : nullptr;
    return p ? p->m_iRegion : -1;
}

// The middle of the nearest edge of the player's region flagged as a route edge (2 or 4).
bool RouteEdgeTarget(const Vec3& player, Vec3& out) {
    ZWMap* map = GetLiveMap();
    const int32_t r = PlayerRegion();
    ZWRegion* region = map && r >= 0 && r < map->GetRegionCount() ? map->GetRegion(r) : nullptr;
    if (!region) return false;
    constexpr int32_t kMaxEdges = 256;
    ObjectiveRouteEdge edges[kMaxEdges];
    int32_t n = 0;
    for (int k = 0; k < region->edgeRefs.Count() && n < kMaxEdges; ++k) {
        const int32_t i = int32_t(uint32_t(*region->edgeRefs.At(k)) & 0x3FFFFFFFu);
        const ZWEdge* e = i < map->GetEdgeCount() ? map->GetEdge(i) : nullptr;
        Vec3 lo{}, hi{};
        if (!e || !e->rect || !(e->flags & 6u) || !e->GetEndpoints(lo, hi)) continue;
        edges[n++] = {MakeVec3((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (e->GetBottom() + e->GetTop()) * 0.5f), e->flags};
    }
    return NearestObjectiveRouteEdge(player, edges, n, out);
}

float Distance(const Vec3& a, const Vec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The device's screen, while it is up and no camera is viewed: the eye is the frame's camera (the device camera,
// blended in as she raises it).
bool PlaceOnDevice(const Vec3& target, DeviceScreenPlacement& out) {
    if (!g_ZeptState.deviceOpen || g_ZeptState.viewingCamera) return false;
    Vec4 corners[4];
    if (!GameZeptEffect().GetScreenCorners(corners)) return false;
    const Matrix4& iv = CurrentView.inverseView;
    const Vec3 right = MakeVec3(iv.m[0][0], iv.m[0][1], iv.m[0][2]), up = MakeVec3(iv.m[1][0], iv.m[1][1], iv.m[1][2]);
    out = PlaceOnDeviceScreen(MakeVec3(iv.m[3][0], iv.m[3][1], iv.m[3][2]), target, corners, right, up);
    return out.hit;
}

void NoteMarker(const MarkerShown& now) {
    if (now == s_noted) return;
    s_noted = now;
    static const char* const kKinds[] = {"an objective", "the cypher's item", "a follower"};
    if (now.kind < 0) {
        ConsolePrint("Objectives: the marker is hidden\n");
        return;
    }
    const ObjectiveRecord* r = now.kind == kMarkerOfObjective ? O().GetRecord(now.objective) : nullptr;
    ConsolePrint("Objectives: the marker points at %s%s%s%s on the %s\n", kKinds[now.kind], r ? " \"" : "",
                 r ? r->name : "", r ? "\"" : "", now.onDevice ? "device's screen" : "HUD");
}

void HideMarker() {
    if (!s_markerShown) return;
    SendMarkerTo(s_onDevice ? kZept2DLayerMovie : kHudMovieName, -100.0f, -100.0f, "", 0, 0);
    s_markerShown = false;
    NoteMarker({});
}

}  // namespace objectives_install

bool ObjectiveMarkerMayRun() {
    // The game flow's two gates besides play and pause: its gate word at 0 and a level in play.
    return QenObjectives::Get().markerOn && FrontEndState == kStatePlay && !GameFlowFlags.gamePaused &&
           GameFlowGate == 0 && GameInPlayFlag != 0;
}

namespace objectives_install {

void UpdateMarker(const GameFrameContext&, void*) {
    if (!ObjectiveMarkerMayRun()) return;
    Vec3 player{};
    if (!PlayerPosition(player)) return HideMarker();
    ObjectiveMarkerSources sources;
    sources.cypher = CypherTarget(sources.cypherPoint);
    sources.objective = O().MarkerTarget(player, sources.objectivePoint);
    ObjectiveMarkerTarget target = ChooseObjectiveMarkerTarget(sources);

    // The tutorial hint: near the cypher, or a long stay in one room with somewhere to go.
    const float cypherDistance = sources.cypher ? Distance(player, sources.cypherPoint) : -1.0f;
    if (const char* frame = s_hint.Update(cypherDistance, PlayerRegion(), GameTicks.load(), sources.objective)) {
        O().hintShown = s_hint.shown;
        PlayerCallValue v{1, 0, frame};
        if (g_PlayerServices.callMovie) g_PlayerServices.callMovie(kHudMovieName, "Tutorial", "gotoAndStop", "s", &v, 1);
    }

    if (!target.found) return HideMarker();
    Vec3 edge{};
    if (O().TargetMarkerFlag() == 0 && RouteEdgeTarget(player, edge)) target.point = edge;

    char text[32];
    std::snprintf(text, sizeof text, "%2.0fm", double(Distance(target.point, player) * 0.01f));
    DeviceScreenPlacement device;
    const bool onDevice = PlaceOnDevice(target.point, device);
    if (s_markerShown && onDevice != s_onDevice) HideMarker();
    if (onDevice) {
        SendMarkerTo(kZept2DLayerMovie, device.x, device.y, text, 0, target.kind);
    } else {
        const float stage = g_PlayerServices.hudStageAspect ? g_PlayerServices.hudStageAspect() : 1280.0f / 720.0f;
        const float screen = CurrentView.aspect > 0.0f ? CurrentView.aspect : stage;
        const ObjectiveMarkerPlacement m =
            PlaceObjectiveMarker(CurrentView.view, CurrentView.projection, target.point, stage, screen);
        SendMarkerTo(kHudMovieName, m.x, m.y, text, m.edge, target.kind);
    }
    s_onDevice = onDevice;
    s_markerShown = true;
    NoteMarker({target.kind, target.kind == kMarkerOfObjective ? O().Current() : -1, onDevice});
}

int ShowMarkerCommand(const char* args, void*) {
    int n = 1;
    if (args) std::sscanf(args + (*args ? 1 : 0), "%d", &n);
    O().markerOn = n != 0;
    ConsolePrint(O().markerOn ? "Objective Marker On\n" : "Objective Marker Off\n");
    return 1;
}
KSLConsoleCallback s_showMarker("qenta.showobjectivemarker", ShowMarkerCommand);

// --- Graphs, sequence keys, scripts, the HUD map ---

int StateOf(const char* name) {
    const ObjectiveRecord* r = O().Find(name);
    return r ? r->state : -1;
}

// "Objective Control": 0 Activate, 1 Deactivate, 2 Complete, 3 Waypoint On, 4 Waypoint Off, 5 Nearest Grp Waypoint
// On, 6 Clear Objective Display, 7 Cypher Required, 8 Cypher Obtained.
void SetObjective(const char* name, int state) {
    switch (state) {
    case 0: O().Start(name); break;
    case 1: O().Deactivate(name); break;
    case 2: O().Complete(name); break;
    case 3: O().SetCurrent(name); break;
    case 4: O().ClearCurrent(name); break;
    case 5: O().SelectNearestSub(name); break;
    case 6: Hud("ClearObjectiveDisplay", "v", nullptr, 0); break;
    case 7: O().SetCypherState(name, 1); break;
    case 8: O().SetCypherState(name, 2); break;
    default: break;
    }
}

void UpdateObjectiveKey(const char* name, int action) {
    switch (action) {
    case 0: O().ShowMessage(name); break;
    case 1: O().Deactivate(name); break;
    case 2:
        if (O().IsActive(name)) O().Complete(name), O().ShowMessage(name);
        break;
    case 3: O().SetCurrent(name); break;
    case 4: O().ClearCurrent(name); break;
    default: break;
    }
}

int32_t Status(const ObjectiveRecord* r) { return r ? (r->cypherState == 1 ? 5 : r->state) : -1; }

int32_t PartialCount(const ObjectiveRecord* r, bool completed) {
    if (!r) return -1;
    int32_t n = 0;
    for (int s = 0; s < r->subCount; ++s) {
        const ObjectiveRecord* sub = O().GetRecord(r->subs[s]);
        n += sub && sub->type == 1 && (!completed || sub->state == kObjectiveCompleted);
    }
    return n;
}

int ScriptValue(int i, const char* key, int sub) {
    if (!key) return -1;
    const ObjectiveRecord* r = O().GetRecord(i);
    const ObjectiveRecord* sorted = O().GetRecord(O().SortedIndex(i));
    const auto is = [key](const char* k) { return std::strcmp(key, k) == 0; };
    if (is("NumActive")) return O().CountActive();
    if (is("NumCompleted")) return O().CountCompleted();
    if (is("DirectStatus")) return Status(r);
    if (is("DirectCypherState")) return r ? r->cypherState : -1;
    if (is("DirectDepth")) return r ? r->depth : -1;
    if (is("DirectActive")) return r ? r->state > 0 : -1;
    if (is("DirectIsPartial")) return r ? r->type == 1 : -1;
    if (is("NumSorted")) return O().SortedCount();
    if (is("SortedIdx")) return O().SortedIndex(i);
    if (is("SortedStatus")) return Status(sorted);
    if (is("SortedDepth")) return sorted ? sorted->depth : -1;
    if (is("SortedNumSubItems")) return sorted ? sorted->subCount : -1;
    if (is("SortedSubItemIdx")) return O().GetSortedSub(i, sub);
    if (is("SortedNumPartial")) return PartialCount(sorted, false);
    if (is("SortedNumPartialCompleted")) return PartialCount(sorted, true);
    if (is("DirectNumPartial")) return PartialCount(r, false);
    if (is("DirectNumPartialCompleted")) return PartialCount(r, true);
    if (is("NumSortedWithSub")) {
        int32_t n = O().SortedCount();
        for (int32_t p = 0; p < O().SortedCount(); ++p) n += O().GetRecord(O().SortedIndex(p))->subCount;
        return n;
    }
    if (is("DirectTotalSub")) return r ? r->subCount : 0;
    if (is("DirectCompletedSub")) return r ? PartialCount(r, true) + 0 * sub : 0;
    if (is("CurrentWaypointObjective")) {
        const ObjectiveRecord* c = O().GetRecord(O().Current());
        return c && c->type == 1 && c->parent >= 0 ? c->parent : O().Current();
    }
    return -1;
}

const char* ScriptText(int i, const char* key) {
    if (!key) return nullptr;
    const auto is = [key](const char* k) { return std::strcmp(key, k) == 0; };
    const ObjectiveRecord* r = nullptr;
    bool body = false;
    if (is("ActiveName") || is("ActiveDescription")) r = O().GetNthActive(i), body = key[6] == 'D';
    else if (is("CompletedName") || is("CompletedDescription")) r = O().GetNthCompleted(i), body = key[9] == 'D';
    else if (is("SortedTitle")) r = O().GetRecord(O().SortedIndex(i));
    else if (is("DirectTitle") || is("DirectBody")) r = O().GetRecord(i), body = key[6] == 'B';
    return r ? (body ? r->bodyKey : r->titleKey) : nullptr;
}

void ScriptSort() { O().SortActive(); }
// An objective the player has read drops from started (4) or parent of a started one (3) to state 2; a completed or
// not started one keeps its state.
void ScriptSetRead(int i) {
    if (ObjectiveRecord* r = O().GetRecord(i); r && (r->state == kObjectiveParentActive || r->state == kObjectiveActive)) {
        r->state = kObjectivePartialActive;
        MirrorToPlayer();
    }
}
// Unlocking everything: every objective of the current map gets state 2.
void ScriptCompleteObjectives() {
    for (int32_t i = 0; i < O().GetCount(); ++i)
        if (ObjectiveRecord* r = O().GetRecord(i)) r->state = kObjectivePartialActive, r->unread = 0;
    MirrorToPlayer();
}
bool ScriptCanSetWaypoint(int i) { return CanActivateObjectiveByIndex(i); }
void ScriptSetWaypoint(int i) { ActivateObjectiveByIndex(i); }
void ScriptSetActiveWaypoint(int n) { O().SetNthActiveCurrent(n); }
bool ScriptActiveWaypointEnabled(int n) { return O().IsNthActiveCurrent(n); }

// The HUD map's route target: the current objective's own waypoint, path points not considered.
int MiniMapObjective(Vec3& out) {
    const ObjectiveRecord* r = O().GetRecord(O().Current());
    return r && r->waypointKind != kWaypointNone && O().GetOwnWaypoint(*r, out) ? 1 : 0;
}

}  // namespace objectives_install

int32_t ActivateObjectiveByIndex(int32_t index) {
    const ObjectiveRecord* r = objectives_install::O().GetRecord(index);
    return r ? objectives_install::O().SetCurrent(r->name) : -1;
}

bool CanActivateObjectiveByIndex(int32_t index) {
    const ObjectiveRecord* r = objectives_install::O().GetRecord(index);
    return r && objectives_install::O().IsWaypointEnabled(r->name);
}

void SetScriptObjective(const char* name, bool makeCurrent) {
    using objectives_install::O;
    // The active ones are listed before any is cleared: clearing one moves the others' places among the active.
    int32_t active[QenObjectives::kMaxSorted];
    int32_t n = 0;
    for (int32_t k = 0, count = O().CountActive(); k < count && n < QenObjectives::kMaxSorted; ++k)
        if (const int32_t i = O().FindNth(k); i >= 0) active[n++] = i;
    for (int32_t k = 0; k < n; ++k) {
        ObjectiveRecord* r = O().GetRecord(active[k]);
        if (!r) continue;
        const int32_t state = r->state;
        r->state = 0, r->unread = 0;
        if (O().Current() == active[k]) O().SetCurrentIndex(-1);
        if (state != 0) objectives_install::Changed(active[k]);
    }
    if (!name) return;
    O().ShowMessage(name);
    if (makeCurrent) O().SetCurrent(name);
}

void InstallObjectives() {
    using namespace objectives_install;
    g_QenObjectiveHooks = {ShowMessage, TargetPosition, PlayerPosition, Changed};
    g_GSActionOwners.objectiveState = StateOf;
    g_GSActionOwners.setObjective = SetObjective;
    g_SequenceGameServices.updateObjective = UpdateObjectiveKey;
    ScriptGameOwners::Objectives& s = g_ScriptGameOwners.objectives;
    s.sort = ScriptSort;
    s.value = ScriptValue;
    s.text = ScriptText;
    s.setRead = ScriptSetRead;
    s.canSetWaypoint = ScriptCanSetWaypoint;
    s.setWaypoint = ScriptSetWaypoint;
    s.setActiveWaypoint = ScriptSetActiveWaypoint;
    s.activeWaypointEnabled = ScriptActiveWaypointEnabled;
    g_ScriptGameOwners.scoring.completeObjectives = ScriptCompleteObjectives;
    g_MiniMapServices.objective = MiniMapObjective;
    g_ScriptGameServices.setObjective = SetScriptObjective;
    RegisterConsoleHandler(&s_showMarker);
    RegisterGameFlowStep(kStepsStartOfPlay, LoadActObjectives, nullptr);
    RegisterGameFlowStep(kStepsResetPlaySession, ResetObjectives, nullptr);
    RegisterGameFlowStep(kStepsCheckpointApplied, CheckpointApplied, nullptr);
    RegisterGamePhaseHook(kPhaseUpdate3_3, UpdateMarker, nullptr);
}
