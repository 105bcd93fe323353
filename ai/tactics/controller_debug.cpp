// The controller debug display: view cones, labels, the selected controller's panel and world lines, the team pass.
#include "ai/tactics/controller_debug.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "ai/actor_perception.h"
#include "ai/actor_sight.h"
#include "ai/actors/actor_manager.h"
#include "ai/ai_debug_draw.h"
#include "ai/ai_manager.h"
#include "ai/ai_object_set.h"
#include "ai/event_memory.h"
#include "ai/navmesh/nav_manager.h"
#include "ai/navmesh/nav_mesh.h"
#include "ai/tactics/tactic_combat_parts.h"
#include "ai/tactics/tactical_cover.h"
#include "ai/tactics/task_cover.h"
#include "ai/tactics/team_manager.h"
#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "game/debug_keys.h"
#include "game/game_update.h"
#include "render/batch/batch_lists.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/map_records.h"
#include "world/uid_table.h"

using namespace combat_parts;

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu, kGrey = 0xFF7F7F7Fu, kLightGrey = 0xFFCFCFCFu, kRed = 0xFFFF0000u;
constexpr uint32_t kYellow = 0xFFFFFF00u, kSwimBlue = 0xFF0088FFu, kBlue = 0xFF0000FFu, kPaleBlue = 0xFF6060FFu;
constexpr uint32_t kCoverOrange = 0xFFFF7E00u;
constexpr float kConeAngle = 0.84f;
constexpr float kConeReach = 10000.0f;
constexpr float kPanelX = 60.0f, kPanelTop = 190.0f, kPanelStep = 10.0f, kRegionStep = 15.0f;
constexpr float kLabelDrop = 30.0f, kLabelSize = 20.0f;
constexpr float kOverlayTop = 110.0f, kOverlayScale = 50.0f;

// The panel's writer: a line at x 60 and the next line 10 lower.
struct Panel {
    float y = kPanelTop;
    void Line(uint32_t colour, const char* format, ...) __attribute__((format(printf, 3, 4))) {
        char text[160];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        AIDebugDrawScreenText(kPanelX, y, text, colour);
        y += kPanelStep;
    }
};

int32_t LiveIndexOf(const CActor* a) {
    CActorManager* actors = GetActorManager();
    for (int i = 0; a && actors && i < actors->LiveCount(); ++i)
        if (actors->LiveActorAt(i) == a) return i;
    return -1;
}

bool SelectionValid(int32_t selection) {
    CActorManager* actors = GetActorManager();
    return actors && selection >= 0 && selection < actors->LiveCount() && actors->LiveActorAt(selection);
}

Vec3 TurnedAboutVertical(const Vec3& v, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return MakeVec3(v.x * c - v.y * s, v.x * s + v.y * c, v.z);
}

void DrawViewCone(CActor& pawn) {
    const Vec3 head = pawn.GetHeadPosition();
    const float l = Vec3Length(pawn.m_vLook);
    if (l < 1e-4f) return;
    const Vec3 d = Vec3Scale(pawn.m_vLook, 1.0f / l);
    const float reach = kConeReach * pawn.m_fNpcSettingA;
    const Vec3 left[2] = {head, Vec3Add(head, Vec3Scale(TurnedAboutVertical(d, kConeAngle), reach))};
    const Vec3 right[2] = {head, Vec3Add(head, Vec3Scale(TurnedAboutVertical(d, -kConeAngle), reach))};
    AIDebugDrawLineStrip(2, left, 1.0f, 0xFF202020u);
    AIDebugDrawLineStrip(2, right, 1.0f, 0xFF606060u);
}

void DrawLabel(CAIController& c, CActor& pawn) {
    Vec3 at = pawn.GetHeadPosition();
    at.z += kLabelDrop;  // z grows downwards
    if (!pawn.IsSwimming()) {
        AIDebugDrawText3D(at, pawn.m_szName, kYellow, 0, kLabelSize);
        return;
    }
    static const char* const kSwim[] = {"SwimNone", "SwimSurfaced", "SwimSubmerged"};
    const int32_t state = c.m_pCharacter ? c.m_pCharacter->waterState.waterMode : 0;
    char text[96];
    std::snprintf(text, sizeof text, "%s (%s)", pawn.m_szName, state >= 0 && state <= 2 ? kSwim[state] : "?");
    AIDebugDrawText3D(at, text, kSwimBlue, 0, kLabelSize);
}

int CountTacticsListing(const CActor* pawn) {
    const AITacticTable& table = GetTacticTable();
    int n = 0;
    for (int32_t i = 0; i < table.count && i < kTacticTableSize; ++i)
        if (table.entries[i] && table.entries[i]->HasMember(pawn)) ++n;
    return n;
}

// Entry I of the patrol-zone list of the controller's team record, as a zone of the current area; null when none.
const ZWZone* TeamPatrolZone(const CAIController& c, int32_t i) {
    auto* map = dynamic_cast<QenMap*>(GetLiveMap());
    const QenAreaGameData* area = map ? map->CurrentGameArea() : nullptr;
    const int32_t record = c.m_pTeam ? c.m_pTeam->m_iTeamRecord : -1;
    if (!area || record < 0 || size_t(record) >= area->teams.size()) return nullptr;
    const std::vector<uint32_t>& zones = area->teams[size_t(record)].patrolZones;
    if (size_t(i) >= zones.size()) return nullptr;
    const int z = map->FindIndexByUid(kUidZone, zones[size_t(i)]);
    return z >= 0 ? map->m_zones[map->GetCurrentArea()].At(z) : nullptr;
}

const QenCharacterDef* NpcRecordOf(const CAIController& c) {
    const auto* map = dynamic_cast<const QenMap*>(GetLiveMap());
    if (!map || c.m_iNpcRecord < 0 || size_t(c.m_iNpcRecord) >= map->m_npcs.size()) return nullptr;
    return &map->m_npcs[size_t(c.m_iNpcRecord)];
}

// What the pawn holds as the display names it: none without a weapon kind, the grenade while a grenade task runs
// first, else the gun. (The weapon kind is the item's, 7 for the pistol: no index of the three names.)
int32_t HeldActorWeapon(const CAIController& c, const CActor& pawn) {
    if (pawn.m_iWeaponKind == 0) return ActorWeapon_None;
    const AITaskList* tasks = c.m_pTasks;
    const int32_t first = tasks && tasks->m_iTaskCount > 0 ? tasks->m_aTasks[0].kind : 0;
    const bool grenade = first == Task_Grenade || first == Task_PeekGrenade || first == Task_GrenadeThroughDoor;
    return grenade ? ActorWeapon_Grenade : ActorWeapon_Gun;
}

void DrawPanel(CAIController& c, CActor& pawn) {
    Panel p;
    p.Line(kWhite, "Name: %s", pawn.m_szName);
    // The team zone: the zone of the team record's patrol list that the controller found nearest.
    const int32_t zone = c.m_aiNearestZone[0];
    if (const ZWZone* z = zone >= 0 ? TeamPatrolZone(c, zone) : nullptr) p.Line(kWhite, "Team: %s (%d)", z->name, int(zone));
    else p.y = kPanelTop + 2 * kPanelStep;
    if (c.m_pTactic) p.Line(kWhite, "Tactic: %s", c.m_pTactic->GetName(0));
    else p.y = kPanelTop + 3 * kPanelStep;
    if (const AITaskList* tasks = c.m_pTasks) {
        for (int i = 0; i < tasks->m_iTaskCount && i < kMaxAITasks; ++i) {
            const AITask& t = tasks->m_aTasks[i];
            if (t.kind == 0) break;
            const uint32_t colour = !c.FindTask(t.kind) ? kGrey : !t.tactic ? kLightGrey : kWhite;
            p.Line(colour, "Task: %s (%.1f)(%.1f)", TaskName(t.kind), double(t.startDelay), double(t.value));
        }
    }
    p.Line(kWhite, "%s", AlertStatusName(c.m_eAlertStatus));
    if (InCoverState(&c)) p.Line(kWhite, "In Cover");
    p.Line(kWhite, "Suspicion: %.1f", double(c.m_fSuspicion));
    // The regions of the team's mesh, by the water the known-object set holds for each.
    if (c.m_pTeam) {
        float x = kPanelX;
        for (int32_t region : c.m_pTeam->m_aZoneRegions) {
            uint32_t colour = kWhite;
            for (int i = 0; c.m_pKnownObjects && i < c.m_pKnownObjects->RegionCount(); ++i) {
                const AIRegionRecord* r = c.m_pKnownObjects->Region(i);
                if (!r || r->regionIndex != region) continue;
                colour = r->waterValue > 1.0f ? kBlue : r->waterValue > 0.0f ? kPaleBlue : kWhite;
            }
            char text[16];
            std::snprintf(text, sizeof text, "%d", int(region));
            AIDebugDrawScreenText(x, p.y, text, colour);
            x += kRegionStep;
        }
        p.y += kPanelStep;
    }
    p.Line(kWhite, "Head %.1f (0=Proc, 1=Anim)", double(pawn.m_fLookAtBlend));
    p.Line(kWhite, "Input(x,y) %.1f %.1f", double(pawn.lastMoveStick[0]), double(pawn.lastMoveStick[1]));
    const Vec3 at = pawn.GetPosition();
    p.Line(kWhite, "Pos: %.1f,%.1f,%.1f", double(at.x), double(at.y), double(at.z));
    p.Line(kWhite, "Health %.2f", double(pawn.m_fHealth));
    if (c.HasUnboundStartedTask()) p.Line(kWhite, "Instinctive Task");
    if (!pawn.m_bOwnPosition && c.IsOutsideEdges(pawn.m_iRegion, pawn.GetGroundPoint()))
        p.Line(kWhite, "Outside of an Edge");
    // Cinematic mode is the character's sequence-control word ("Start Control" of a Character track).
    if (c.m_pCharacter && c.m_pCharacter->sequenceControl) p.Line(kRed, "Cinematic Mode");
    const int listing = CountTacticsListing(&pawn);
    if (listing == 0) p.Line(kRed, "No Tactic");
    else if (listing > 1) p.Line(kRed, "Multiple Tactics");
    if (const ActorSlotList* targets = c.m_pTargets) {
        p.Line(kWhite, "Enemy %d", int(targets->count));
        const ActorSlotEntry* current = targets->GetCurrent();
        for (int i = 0; i < targets->count && i < kTargetSlots; ++i) {
            const ActorSlotEntry* e = targets->entries[i];
            if (!e || !e->actor) continue;
            p.Line(e == current ? kWhite : kGrey, e->inDark ? "Enemy %s (%.1f) InDark" : "Enemy %s (%.1f)",
                   e->actor->m_szName, double(e->timeSinceSeen));
        }
    }
    if (const AIEventMemory* events = c.m_pEvents) {
        for (int i = 5; i >= 0; --i) {
            const AIEventMemoryEntry& e = events->m_aEntries[i];
            p.Line(kWhite, "Event: %.1f, %s", double(e.age), EventDescName(e.event.description));
        }
    }
    // The NPC record's place in the map's definition list and its model variant (appearance word 6).
    const QenCharacterDef* record = NpcRecordOf(c);
    p.Line(kWhite, "NPC %d  List %d  Model %d", int(c.m_iNpcRecord), record ? int(record->index) : -1,
           record ? int(int32_t(record->words[kQenNpcAppearanceWord + 5])) : -1);
    if (const CharacterController* ch = c.m_pCharacter) {
        const float force = std::sqrt(ch->waterPushVector.x * ch->waterPushVector.x +
                                      ch->waterPushVector.y * ch->waterPushVector.y);
        p.Line(force > 7.0f ? kBlue : kWhite, "Water Force %.1f", double(force));
        const int32_t state = ch->currentState;
        const char* name = state < 0 ? "Unmapped State!" : CharacterController::StateNameOf(ch->GetGraphSet(), state);
        p.Line(kWhite, "Anim: %s, HK:%s(%d) PHK:%d LT:%d", ANName(pawn.m_eAnimation), name ? name : "?", int(state),
               int(c.m_iLastBehaviourState), int(c.m_iCharacterState));
    } else {
        p.Line(kWhite, "Anim: %s", ANName(pawn.m_eAnimation));
    }
    const int32_t held = HeldActorWeapon(c, pawn);
    p.Line(held == ActorWeapon_None ? kRed : kWhite, c.m_bMayFire ? "Weapon: %s  Ammo:%d" : "Weapon: %s  Ammo:%d  HoldFire",
           ActorWeaponName(held), int(c.m_iAmmo));
    if (CNavMesh* mesh = QueryMesh(NavInfoOf(c.m_pTeam), pawn.m_iRegion)) {
        int waypoints = 0, edges = 0;
        for (int i = 0; i < mesh->m_waypointCount; ++i) {
            const NavWaypoint* w = mesh->GetWaypoint(i);
            waypoints += w && w->region == pawn.m_iRegion;
        }
        for (int i = 0; i < mesh->m_edgeCount; ++i) {
            const NavEdge* e = mesh->GetEdge(i);
            edges += e && e->waypointA && e->waypointA->region == pawn.m_iRegion;
        }
        p.Line(kWhite, "Waypoints: %d  Edges: %d", waypoints, edges);
    }
    p.Line(kWhite, "Actors: %d", GetActorManager() ? GetActorManager()->LiveCount() : 0);
}

// The selected controller's world lines: its look pitch, path, cover edge with its protected side, its target's
// places, and its known-object set.
void DrawWorldLines(CAIController& c, CActor& pawn) {
    const Vec3 head = pawn.GetHeadPosition();
    const Vec3 look = Vec3Add(head, Vec3Scale(pawn.m_vLook, 100.0f));
    const Vec3 pitch[2] = {head, look};
    AIDebugDrawLineStrip(2, pitch, 1.0f, 0xFF55FFFFu);
    if (c.m_aPath.size() >= 2) {
        std::vector<Vec3> path;
        for (const Vec4& v : c.m_aPath) path.push_back(Vec3FromVec4(v));
        AIDebugDrawLineStrip(int(path.size()), path.data(), 2.0f, kYellow);
    }
    const NavEdge* cover = nullptr;
    {
        ScopedLock lock(c.m_Lock);
        cover = static_cast<const NavEdge*>(c.m_pCover);
    }
    if (const NavEdge* e = cover) {
        const Vec3 edge[2] = {e->start, e->end};
        AIDebugDrawLineStrip(2, edge, 2.0f, kCoverOrange);
        const Vec3 mid = EdgeMidpoint(*e);
        const Vec3 side[2] = {mid, Vec3Add(mid, Vec3Scale(e->normal, 50.0f))};
        AIDebugDrawLineStrip(2, side, 2.0f, kCoverOrange);
    }
    if (const ActorSlotEntry* t = CurrentOf(&pawn)) {
        const Vec3 seen[2] = {head, Vec3FromVec4(t->seenPosition)};
        AIDebugDrawLineStrip(2, seen, 1.0f, 0xFF802020u);
        const Vec3 aim[2] = {Vec3FromVec4(t->groundPoint), Vec3FromVec4(t->aimPoint)};
        AIDebugDrawLineStrip(2, aim, 2.0f, kRed);
    }
    if (c.m_pKnownObjects) c.m_pKnownObjects->DrawDebug();
}

// "qenta.debugTeamZones": the mode-0 team pass also draws the team's zone rectangles.
KSLConsoleInt s_debugTeamZones("qenta.debugTeamZones", 0);
constexpr uint32_t kPatrolZoneColour = 0x3300FF00u, kAttackZoneColour = 0x33FF00FFu;
constexpr uint32_t kBlockerColour = 0xFFFF5555u, kMarkerColour = 0xFFFFFF55u;
constexpr uint32_t kTriggerHidden = 0x4000u, kTriggerBlocker = 0x80u, kTriggerMarker = 0x20u;
constexpr float kTriggerReach = 1000.0f, kZoneBoxLift = 2.0f;

// An axis-aligned box as its twelve edges.
void DrawBox(const Vec3& lo, const Vec3& hi, uint32_t colour) {
    const Vec3 c[8] = {MakeVec3(lo.x, lo.y, lo.z), MakeVec3(hi.x, lo.y, lo.z), MakeVec3(hi.x, hi.y, lo.z),
                       MakeVec3(lo.x, hi.y, lo.z), MakeVec3(lo.x, lo.y, hi.z), MakeVec3(hi.x, lo.y, hi.z),
                       MakeVec3(hi.x, hi.y, hi.z), MakeVec3(lo.x, hi.y, hi.z)};
    const Vec3 bottom[5] = {c[0], c[1], c[2], c[3], c[0]}, top[5] = {c[4], c[5], c[6], c[7], c[4]};
    AIDebugDrawLineStrip(5, bottom, 1.0f, colour);
    AIDebugDrawLineStrip(5, top, 1.0f, colour);
    for (int k = 0; k < 4; ++k) {
        const Vec3 side[2] = {c[k], c[k + 4]};
        AIDebugDrawLineStrip(2, side, 1.0f, colour);
    }
}

// The team's zone rectangles from the base to 2 above the top; one listed in both lists in the attack colour.
void DrawZones(const CTeamManager& team) {
    ZWMap* map = GetLiveMap();
    if (!map) return;
    auto rect = [&](int32_t index, uint32_t colour) {
        const ZWRect* r = map->GetRect(index);
        if (!r) return;
        const float high = std::fmin(r->top, r->base) - kZoneBoxLift, low = std::fmax(r->top, r->base);
        DrawBox(MakeVec3(r->MinX(), r->MinY(), high), MakeVec3(r->MaxX(), r->MaxY(), low), colour);
    };
    for (int32_t i : team.m_aPatrolRects) {
        bool attack = false;
        for (int32_t a : team.m_aAttackRects) attack = attack || a == i;
        if (!attack) rect(i, kPatrolZoneColour);
    }
    for (int32_t i : team.m_aAttackRects) rect(i, kAttackZoneColour);
}

// Mode 0's last steps: the mesh of the remembered member's region (its own, else the team's when that covers the
// region), the zones while the switch is on, and for a one-region mesh that region's blocker and marker triggers
// within 1000 of the player's head (of the sequence's view point while a sequence's camera is the view).
void DrawTeamMeshDebug(CTeamManager& team, const CActor& remembered) {
    CNavMesh* mesh = GetRegionNavMesh(remembered.m_iRegion, nullptr);
    CNavMesh* own = NavMeshOf(&team);
    for (int32_t i = 0; !mesh && own && i < own->m_coveredRegionCount && i < kNavCoveredRegionSlots; ++i)
        if (own->m_coveredRegions[i] == remembered.m_iRegion) mesh = own;
    if (!mesh) return;
    mesh->DebugDraw();
    if (s_debugTeamZones.value) DrawZones(team);
    const CActor* player = GetActorManager() ? GetActorManager()->GetPlayer() : nullptr;
    ZWMap* map = GetLiveMap();
    Vec3 from;
    const bool sequence = SequenceViewPoint(&from);
    if ((!sequence && !player) || !map || mesh->m_coveredRegionCount != 1) return;
    if (!sequence) from = player->GetHeadPosition();
    const int region = mesh->m_coveredRegions[0];
    for (int i = 0; i < map->GetAreaTriggerCount(region); ++i) {
        const AreaTrigger* t = map->GetAreaTrigger(region, i);
        if (!t || (t->flags & kTriggerHidden) || !(t->flags & (kTriggerBlocker | kTriggerMarker))) continue;
        const Vec3 lo = Vec3FromVec4(t->boxMin), hi = Vec3FromVec4(t->boxMax);
        if (Vec3Length(Vec3Sub(Vec3Scale(Vec3Add(lo, hi), 0.5f), from)) > kTriggerReach) continue;
        DrawBox(lo, hi, (t->flags & kTriggerBlocker) ? kBlockerColour : kMarkerColour);
    }
}

// The selection of the team pass that is drawing a tactic (the display's own selection outside one).
constexpr int32_t kNoPassSelection = -2;
int32_t s_passSelection = kNoPassSelection;

// The visibility score's five factors for the selected pawn, of its first tracked actor, else the player, else of
// no one (x 60 from y 110), and a scale line of the score from x 60 (0) to 110 (1).
void DrawVisibilityOverlay(const CAIController& c, const CActor& pawn) {
    const CActor* target = nullptr;
    const ActorSlotList* tracked = c.m_pTargets;
    for (int i = 0; tracked && i < tracked->count && i < kTargetSlots && !target; ++i)
        if (const ActorSlotEntry* e = tracked->GetEntryAt(i)) target = e->actor;
    if (!target) target = GetActorManager()->GetPlayer();
    VisibilityFactors f{};
    GetVisibilityScore(&pawn, target, &f);
    float y = kOverlayTop;
    const auto line = [&y](const char* name, float value, float step) {
        char text[48];
        std::snprintf(text, sizeof text, "%s: %.2f", name, double(value));
        AIDebugDrawScreenText(kPanelX, y, text, kWhite);
        y += step;
    };
    line("Lighting", f.lighting, kPanelStep);
    line("Velocity", f.velocity, kPanelStep);
    line("Clarity", f.clarity, kPanelStep);
    line("Proximity", f.proximity, kRegionStep);
    line("Visibility", f.score, kPanelStep);
    AIDebugDrawScreenText(kPanelX, y, ".", kWhite);
    AIDebugDrawScreenText(kPanelX + kOverlayScale, y, ".", kWhite);
    AIDebugDrawScreenText(kPanelX + kOverlayScale * f.score, y, "|", kWhite);
}

void FrameStep(void*) {
    if (!AIDebugDisplayOn()) return;
    // The world's batches first, so the panel's text (drawn at once) lies over the lit image.
    RenderSubmittedBatchLists();
    DrawAIDebugDisplay();
}

}  // namespace

void DrawControllerDebug(CAIController& c, int32_t mode, int32_t selection) {
    CActor* pawn = c.m_pPawn;
    if (!pawn) return;
    if (mode == 1) {
        DrawViewCone(*pawn);
        return;
    }
    if (!SelectionValid(selection)) return;
    if (c.m_bHasCharacter) DrawLabel(c, *pawn);
    if (GetActorManager()->LiveActorAt(selection) != pawn) return;
    // The record of the held cover box in the region's mesh becomes the controller's cover when it differs.
    if (const NavEdge* held = FindControllerCoverByBox(c)) {
        ScopedLock lock(c.m_Lock);
        if (c.m_pCover != held) c.m_pCover = const_cast<NavEdge*>(held);
    }
    DrawPanel(c, *pawn);
    DrawWorldLines(c, *pawn);
    if (selection > 0 || mode == 2) DrawVisibilityOverlay(c, *pawn);
}

void DrawTeamDebug(CTeamManager& team, int32_t mode, int32_t selection) {
    if (!team.m_pNavMesh || !team.m_pNavMeshBuffers) return;
    if (mode == 0) {
        CActorManager* actors = GetActorManager();
        const CActor* selected = SelectionValid(selection) ? actors->LiveActorAt(selection) : nullptr;
        if (!selected || !selected->m_pController || selected->m_pController->m_pTeam != &team) return;
        if (team.m_pTactic) {
            s_passSelection = selection;
            team.m_pTactic->DrawDebug();
            s_passSelection = kNoPassSelection;
        }
    }
    CActorManager* actors = GetActorManager();
    const CActor* selected = SelectionValid(selection) ? actors->LiveActorAt(selection) : nullptr;
    const CActor* remembered = team.m_iMemberCount > 0 ? team.m_apMembers[0] : nullptr;
    for (int32_t i = 0; i < team.m_iMemberCount; ++i) {
        CActor* m = team.m_apMembers[i];
        if (m && m == selected) remembered = m;
        if (m && m->m_pController) DrawControllerDebug(*m->m_pController, mode, selection);
    }
    if (mode == 0 && remembered) DrawTeamMeshDebug(team, *remembered);
}

int32_t SelectedDebugMember(const CTactic& tactic) {
    const int32_t selection = s_passSelection != kNoPassSelection ? s_passSelection : GetAIDebugDisplay().selection;
    if (!SelectionValid(selection)) return -1;
    const CActor* selected = GetActorManager()->LiveActorAt(selection);
    for (int32_t i = 0; i < tactic.m_iMemberCount && i < CTactic::kMaxMembers; ++i)
        if (tactic.m_apMembers[i] == selected) return i;
    return -1;
}

void DrawAIDebugDisplay() {
    AIDebugDisplay& d = GetAIDebugDisplay();
    CActorManager* actors = GetActorManager();
    if (!actors) return;
    if (!SelectionValid(d.selection)) {
        const CActor* player = actors->GetPlayer();
        CActor* nearest = player ? FindNearestNpc(player->GetPosition()) : nullptr;
        d.selection = LiveIndexOf(nearest);
        if (nearest) ConsolePrint("AI debug display: mode %d, actor %d \"%s\" selected\n", int(d.mode), int(nearest->m_iId),
                                  nearest->m_szName);
    }
    for (int32_t list = 0; list < kTeamListCount; ++list)
        for (CTeamManager* team : TeamManagerList(list))
            if (team) DrawTeamDebug(*team, d.mode, d.selection);
}

int InstallControllerDebug() { return RegisterGameRenderHook(FrameStep, nullptr); }
