// What the controller debug display submits per mode, on the tactical fixture map: two soldiers of the fixture's
// team (the first with the player as its target), a passer-by of another team.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "ai/actor_perception.h"
#include "ai/ai_debug_draw.h"
#include "ai/ai_task_list.h"
#include "ai/tactics/controller_debug.h"
#include "ai/tactics/tactic_manager.h"
#include "ai/tactics/tactic_patrol.h"
#include "ai/tactics/tactic_search.h"
#include "ai/tactics/task_cover.h"
#include "ai/target_list.h"
#include "app/core/console_handler.h"
#include "app/input.h"
#include "character/character_controller.h"
#include "game/debug_keys.h"
#include "tests/ai/tactics/tactical_map_fixture.h"
#include "tests/render/debug_draw_capture.h"

namespace {

class ControllerDebug : public TacticalQueries {
protected:
    void SetUp() override {
        TacticalQueries::SetUp();
        MakeMap();
        teamManager.m_pNavMesh = &mesh;
        previous = AIDebugRecordInto(&record);
    }
    void TearDown() override {
        AIDebugRecordInto(previous);
        CTacticManager::ReleaseAll();
        teamManager.m_pTactic = nullptr;
        teamManager.m_pNavMesh = nullptr;
        TacticalQueries::TearDown();
    }
    CActor* Member(const char* name, const Vec3& at, CTeamManager& team) {
        CActor* a = CreateNpcActor(ActorType_Cindral, name, m_nextRecord++);
        a->m_pController->SetTeam(&team);
        a->SetPosition(at, true);
        bodies.push_back(std::make_unique<CharacterController>());
        a->m_pController->SetCharacter(bodies.back().get());
        a->SetFacing(MakeVec3(0, 1, 0), true, true);
        EXPECT_GE(team.AddMember(a), 0);
        return a;
    }
    static int LiveIndex(const CActor* a) {
        for (int i = 0; i < GetActorManager()->LiveCount(); ++i)
            if (GetActorManager()->LiveActorAt(i) == a) return i;
        return -1;
    }
    const AIDebugRecord::Text* ScreenText(const std::string& prefix) const {
        for (const auto& t : record.texts)
            if (!t.world && t.text.compare(0, prefix.size(), prefix) == 0) return &t;
        return nullptr;
    }
    int WorldTexts() const {
        int n = 0;
        for (const auto& t : record.texts) n += t.world;
        return n;
    }
    int ScreenTexts() const { return int(record.texts.size()) - WorldTexts(); }
    void Clear() { record.lines.clear(), record.texts.clear(); }

    AIDebugRecord record;
    AIDebugRecord* previous = nullptr;
    std::vector<std::unique_ptr<CharacterController>> bodies;
};

// Mode 1: every NPC's two view-cone lines from its head, 0.84 rad either side of its look, 10000 x its sight factor
// long, width 1, dark and mid grey; nothing else, whatever is selected.
TEST_F(ControllerDebug, ModeOneDrawsEachViewConeAndNothingElse) {
    CActor* a = Member("Alpha", At(100, 600), teamManager);
    CActor* b = Member("Bravo", At(600, 600), teamManager);
    b->m_fNpcSettingA = 0.5f;
    DrawTeamDebug(teamManager, 1, -1);
    ASSERT_EQ(record.lines.size(), 4u);
    EXPECT_TRUE(record.texts.empty());
    for (int k = 0; k < 2; ++k) {
        const CActor* m = k == 0 ? a : b;
        const Vec3 head = m->GetHeadPosition();
        for (int side = 0; side < 2; ++side) {
            const AIDebugRecord::Line& l = record.lines[size_t(2 * k + side)];
            EXPECT_LT(Vec3Length(Vec3Sub(l.a, head)), 0.01f);
            const Vec3 d = Vec3Sub(l.b, l.a);
            EXPECT_NEAR(Vec3Length(d), 10000.0f * m->m_fNpcSettingA, 1.0f);
            const float look = std::atan2(m->m_vLook.y, m->m_vLook.x), line = std::atan2(d.y, d.x);
            EXPECT_NEAR(line - look, side == 0 ? 0.84f : -0.84f, 1e-3f);
            EXPECT_EQ(l.width, 1.0f);
            EXPECT_EQ(l.colour, side == 0 ? 0xFF202020u : 0xFF606060u);
        }
    }
}

// Modes 0 and 2 need a selection: without one (or beyond the live table) nothing is drawn; with one, every
// embodied member gets its yellow name label and only the selected one its panel.
TEST_F(ControllerDebug, LabelsAndThePanelNeedASelection) {
    CActor* a = Member("Alpha", At(100, 600), teamManager);
    Member("Bravo", At(600, 600), teamManager);
    for (int selection : {-1, 999}) {
        Clear();
        DrawTeamDebug(teamManager, 2, selection);
        EXPECT_TRUE(record.texts.empty() && record.lines.empty()) << selection;
    }
    Clear();
    DrawTeamDebug(teamManager, 2, LiveIndex(a));
    EXPECT_EQ(WorldTexts(), 2);
    for (const auto& t : record.texts) {
        if (!t.world) continue;
        EXPECT_EQ(t.colour, 0xFFFFFF00u);
        EXPECT_EQ(t.size, 20.0f);
    }
    const AIDebugRecord::Text* name = ScreenText("Name: ");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text, "Name: Alpha");
    EXPECT_EQ(name->x, 60.0f);
    EXPECT_EQ(name->y, 190.0f);
    EXPECT_EQ(ScreenText("Name: Bravo"), nullptr);
}

// The selected controller's panel: tactic at y 210, its tasks from 220 (grey before they start, light grey when no
// tactic gave them), the player
// as its current target in white, "No Tactic" in red for a pawn no tactic lists, and the world lines of its target.
TEST_F(ControllerDebug, ThePanelShowsTheSelectedControllersState) {
    CActor* a = Member("Alpha", At(100, 600), teamManager);
    CActor* player = GetActorManager()->CreateActor(ActorType_Player, "Marra");
    player->SetPosition(At(400, 100), true);
    const Vec3 seen = player->GetPosition();
    a->m_pController->m_pTargets->UpdateTarget(player, true, 0, &seen, nullptr, nullptr, false);
    AITask wait = {};
    MakeAITask(&wait, 0, Task_Wait, nullptr, 5.0f, nullptr, nullptr, 0, false, 10, kAITaskKeepAnimation, nullptr, 1.5f);
    a->m_pController->AddTask(wait, false);

    DrawTeamDebug(teamManager, 2, LiveIndex(a));
    EXPECT_EQ(ScreenText("Tactic: "), nullptr) << "no tactic, no line";
    const AIDebugRecord::Text* task = ScreenText("Task: ");
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->text, "Task: Task_Wait (1.5)(5.0)");
    EXPECT_EQ(task->y, 220.0f);
    EXPECT_EQ(task->colour, 0xFF7F7F7Fu) << "a task not started";
    EXPECT_EQ(ScreenText("Cinematic Mode"), nullptr) << "no sequence holds him";
    a->m_pController->m_pCharacter->sequenceControl = 1;
    Clear();
    DrawTeamDebug(teamManager, 2, LiveIndex(a));
    const AIDebugRecord::Text* cinematic = ScreenText("Cinematic Mode");
    ASSERT_NE(cinematic, nullptr) << "a sequence holds his character";
    EXPECT_EQ(cinematic->colour, 0xFFFF0000u);
    a->m_pController->m_pCharacter->sequenceControl = 0;
    const AIDebugRecord::Text* none = ScreenText("No Tactic");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->colour, 0xFFFF0000u);
    ASSERT_NE(ScreenText("Enemy 1"), nullptr);
    const AIDebugRecord::Text* enemy = ScreenText("Enemy Marra");
    ASSERT_NE(enemy, nullptr);
    EXPECT_EQ(enemy->colour, 0xFFFFFFFFu) << "the current target";
    EXPECT_NE(ScreenText("Waypoints: "), nullptr);
    int eventLines = 0;
    for (const auto& t : record.texts) eventLines += !t.world && t.text.compare(0, 7, "Event: ") == 0;
    EXPECT_EQ(eventLines, 6);
    bool targetLine = false;
    for (const auto& l : record.lines)
        targetLine = targetLine || (l.colour == 0xFF802020u && Vec3Length(Vec3Sub(l.b, seen)) < 1.0f);
    EXPECT_TRUE(targetLine) << "a line to where the target was seen";

    // The NPC record's place in the map's list and its model variant; -1 each while the map holds no such record.
    const AIDebugRecord::Text* npc = ScreenText("NPC ");
    ASSERT_NE(npc, nullptr);
    const int32_t own = a->m_pController->m_iNpcRecord;
    EXPECT_EQ(npc->text, "NPC " + std::to_string(own) + "  List -1  Model -1");
    auto* q = static_cast<QenMap*>(map.get());
    q->m_npcs.resize(size_t(own) + 1);
    q->m_npcs[size_t(own)].index = own;
    q->m_npcs[size_t(own)].words[kQenNpcAppearanceWord + 5] = 3;
    Clear();
    DrawTeamDebug(teamManager, 2, LiveIndex(a));
    ASSERT_NE(ScreenText("NPC "), nullptr);
    EXPECT_EQ(ScreenText("NPC ")->text, "NPC " + std::to_string(own) + "  List " + std::to_string(own) + "  Model 3");
    q->m_npcs.clear();

    // The weapon line names what the pawn holds (the item's weapon kind is no index of the three names).
    const struct {
        int32_t weaponKind, firstTask;
        const char* text;
        uint32_t colour;
    } held[] = {
        {0, Task_Wait, "Weapon: ActorWeapon_None  Ammo:", 0xFFFF0000u},
        {7, Task_Wait, "Weapon: ActorWeapon_Gun  Ammo:", 0xFFFFFFFFu},
        {7, Task_Grenade, "Weapon: ActorWeapon_Grenade  Ammo:", 0xFFFFFFFFu},
    };
    for (const auto& h : held) {
        Clear();
        a->m_iWeaponKind = h.weaponKind;
        a->m_pController->GetTaskSlot(0)->kind = h.firstTask;
        DrawTeamDebug(teamManager, 2, LiveIndex(a));
        const AIDebugRecord::Text* weapon = ScreenText("Weapon: ");
        ASSERT_NE(weapon, nullptr) << h.text;
        EXPECT_EQ(weapon->text.compare(0, std::strlen(h.text), h.text), 0) << weapon->text;
        EXPECT_EQ(weapon->colour, h.colour) << h.text;
    }
    a->m_iWeaponKind = 0;
    a->m_pController->GetTaskSlot(0)->kind = Task_Wait;

    // In a tactic: its name at y 210 and no "No Tactic"; in two: "Multiple Tactics".
    Clear();
    Clear();
    CTactic* t = CTacticManager::CreateTactic(Tactic_Script, &teamManager);
    t->AddMember(a);
    DrawTeamDebug(teamManager, 2, LiveIndex(a));
    const AIDebugRecord::Text* tactic = ScreenText("Tactic: ");
    ASSERT_NE(tactic, nullptr);
    EXPECT_EQ(tactic->text, "Tactic: Tactic_Script");
    EXPECT_EQ(tactic->y, 210.0f);
    EXPECT_EQ(ScreenText("No Tactic"), nullptr);
    AITask* slot = a->m_pController->GetTaskSlot(0);
    const struct {
        CTactic* by;
        uint32_t colour;
    } started[] = {{nullptr, 0xFFCFCFCFu}, {t, 0xFFFFFFFFu}};
    for (const auto& c : started) {
        Clear();
        slot->started = 1;
        slot->tactic = c.by;
        DrawTeamDebug(teamManager, 2, LiveIndex(a));
        ASSERT_NE(ScreenText("Task: "), nullptr);
        EXPECT_EQ(ScreenText("Task: ")->colour, c.colour) << (c.by ? "the tactic's task" : "a task of no tactic");
    }
    slot->tactic = nullptr;
    Clear();
    CTactic* other = CTacticManager::CreateTactic(Tactic_Script, &teamManager);
    other->m_apMembers[other->m_iMemberCount++] = a;
    DrawTeamDebug(teamManager, 2, LiveIndex(a));
    EXPECT_NE(ScreenText("Multiple Tactics"), nullptr);
}

// Before the panel, the held cover box's record in the region's mesh becomes the controller's cover when it differs
// (a mesh rebuilt under the held box), and the world lines draw that record in orange.
// The visibility overlay of the selected pawn: the five factors of its score for its first tracked actor at x 60
// from y 110 and the score's scale line below them, in display mode 2 or with a selection above 0; mode 1 shows none.
TEST_F(ControllerDebug, TheSelectedPawnShowsTheFactorsOfItsVisibilityScore) {
    Member("Alpha", At(100, 600), teamManager);
    CActor* b = Member("Bravo", At(300, 600), teamManager);
    CActor* player = GetActorManager()->CreateActor(ActorType_Player, "Marra");
    player->SetPosition(At(400, 100), true);
    player->m_vVelocity = MakeVec3(0, 4, 0);
    const Vec3 seen = At(420, 120);
    b->m_pController->m_pTargets->UpdateTarget(player, true, 0, &seen, nullptr, nullptr, false);
    VisibilityFactors f{};
    GetVisibilityScore(b, player, &f);
    ASSERT_GT(f.score, 0.0f);
    ASSERT_GT(f.proximity, 0.0f) << "she is where he saw her";
    const auto text = [](const char* name, float v) {
        char t[48];
        std::snprintf(t, sizeof t, "%s: %.2f", name, double(v));
        return std::string(t);
    };
    ASSERT_GT(LiveIndex(b), 0);
    for (const int mode : {2, 0}) {
        Clear();
        DrawTeamDebug(teamManager, mode, LiveIndex(b));
        SCOPED_TRACE(mode);
        const struct {
            const char* name;
            float value, y;
        } rows[] = {{"Lighting", f.lighting, 110}, {"Velocity", f.velocity, 120}, {"Clarity", f.clarity, 130},
                    {"Proximity", f.proximity, 140}, {"Visibility", f.score, 155}};
        for (const auto& r : rows) {
            const AIDebugRecord::Text* t = ScreenText(std::string(r.name) + ": ");
            ASSERT_NE(t, nullptr) << r.name;
            EXPECT_EQ(t->text, text(r.name, r.value));
            EXPECT_EQ(t->x, 60.0f);
            EXPECT_EQ(t->y, r.y) << r.name;
        }
        const AIDebugRecord::Text* mark = ScreenText("|");
        ASSERT_NE(mark, nullptr);
        EXPECT_FLOAT_EQ(mark->x, 60.0f + 50.0f * f.score);
        EXPECT_EQ(mark->y, 165.0f);
    }
    Clear();
    DrawTeamDebug(teamManager, 1, LiveIndex(b));
    EXPECT_EQ(ScreenText("Visibility: "), nullptr);
}

TEST_F(ControllerDebug, ThePanelTakesTheRecordOfTheHeldCoverBox) {
    CActor* a = Member("Alpha", At(100, 600), teamManager);
    const NavEdge* held = nullptr;
    for (int i = 0; i < mesh.m_edgeCount && !held; ++i) {
        const NavEdge* e = mesh.m_edges[i];
        if (e && e->opening && e->waypointA && e->waypointA->region == a->m_iRegion) held = e;
    }
    ASSERT_NE(held, nullptr) << "a cover edge of Alpha's room";
    CAIController& c = *a->m_pController;
    CopyCoverBox(c, held);
    c.m_pCover = nullptr;
    DrawTeamDebug(teamManager, 2, LiveIndex(a));
    EXPECT_EQ(c.m_pCover, held);
    bool drawn = false;
    for (const auto& l : record.lines)
        drawn = drawn || (l.colour == 0xFFFF7E00u && Vec3Length(Vec3Sub(l.a, held->start)) < 0.01f &&
                          Vec3Length(Vec3Sub(l.b, held->end)) < 0.01f);
    EXPECT_TRUE(drawn) << "the cover's segment in orange";

    // A box that names no record leaves the cover as it is.
    CopyCoverBox(c, nullptr);
    c.m_pCover = const_cast<NavEdge*>(held);
    Clear();
    DrawTeamDebug(teamManager, 2, LiveIndex(a));
    EXPECT_EQ(c.m_pCover, held);
}

// Mode 0 ends with the team's mesh where the selected member stands (its room's own, else the team's covering it),
// and while "qenta.debugTeamZones" is on the zone rectangles as boxes from the base to 2 above the top: patrol ones
// green, attack ones (a rectangle in both lists too) magenta. Mode 2 draws neither.
TEST_F(ControllerDebug, ModeZeroEndsWithTheTeamsMeshAndItsZones) {
    CActor* a = Member("Alpha", At(100, 600), teamManager);
    CActor* player = GetActorManager()->CreateActor(ActorType_Player, "Marra");
    player->SetPosition(At(150, 600), true);  // the mesh draws what lies near the player's head
    const int patrolOnly = map->FindIndexByUid(kUidRect, 1), both = map->FindIndexByUid(kUidRect, 5);
    ASSERT_GE(patrolOnly, 0);
    ASSERT_GE(both, 0);
    teamManager.m_aPatrolRects = {patrolOnly, both};
    teamManager.m_aAttackRects = {both};
    DrawTeamDebug(teamManager, 2, LiveIndex(a));
    const size_t modeTwo = record.lines.size();
    Clear();
    DrawTeamDebug(teamManager, 0, LiveIndex(a));
    EXPECT_GT(record.lines.size(), modeTwo + size_t(mesh.m_edgeCount) / 2) << "the mesh's edges";
    for (const auto& l : record.lines) EXPECT_NE(l.colour & 0xFF000000u, 0x33000000u) << "zones drawn with the switch off";

    ASSERT_EQ(RunConsoleLine(0, "qenta.debugTeamZones 1"), 1);
    Clear();
    DrawTeamDebug(teamManager, 0, LiveIndex(a));
    ASSERT_EQ(RunConsoleLine(0, "qenta.debugTeamZones 0"), 1);
    const struct {
        int rect;
        uint32_t colour;
    } boxes[] = {{patrolOnly, 0x3300FF00u}, {both, 0x33FF00FFu}};
    for (const auto& b : boxes) {
        const ZWRect* r = map->GetRect(b.rect);
        const float high = std::fmin(r->top, r->base) - 2.0f, low = std::fmax(r->top, r->base);
        int segments = 0;
        for (const auto& l : record.lines) {
            if (l.colour != b.colour) continue;
            ++segments;
            for (const Vec3& p : {l.a, l.b}) {
                EXPECT_TRUE(p.x == r->MinX() || p.x == r->MaxX()) << p.x;
                EXPECT_TRUE(p.y == r->MinY() || p.y == r->MaxY()) << p.y;
                EXPECT_TRUE(p.z == high || p.z == low) << p.z;
            }
        }
        EXPECT_EQ(segments, 12) << "rectangle " << b.rect << ": one box each, in its list's colour";
    }
    teamManager.m_aPatrolRects.clear();
    teamManager.m_aAttackRects.clear();

    // A mesh of one region: that region's blocker and marker triggers whose box centre lies within 1000 of the
    // player's head, red and yellow; a hidden one (0x4000), one of neither kind and one too far are not drawn.
    const int region = a->m_iRegion;
    const int32_t savedCount = mesh.m_coveredRegionCount, savedFirst = mesh.m_coveredRegions[0];
    mesh.m_coveredRegionCount = 1;
    mesh.m_coveredRegions[0] = region;
    const int area = map->GetCurrentArea();
    const struct {
        float x, y;
        uint32_t flags;
    } triggers[] = {{120, 620, 0x80u}, {200, 560, 0x20u}, {160, 640, 0x20u | 0x4000u}, {180, 600, 0x1u},
                    {150, 600 + 1200, 0x80u}};
    const int first = map->m_triggers.count[area];
    for (const auto& t : triggers) {
        const int i = map->m_triggers.count[area]++;
        ASSERT_EQ(map->m_triggers.GrowToCount(area, 16), 1);
        AreaTrigger* at = map->m_triggers.At(area, i);
        ASSERT_NE(at, nullptr);
        std::memset(static_cast<void*>(at), 0, sizeof *at);
        const Vec3 c = At(t.x, t.y, 50);
        at->boxMin = Vec4{c.x - 20, c.y - 20, c.z - 50, 0}, at->boxMax = Vec4{c.x + 20, c.y + 20, c.z + 50, 0};
        at->flags = t.flags;
        at->region = region;
        ASSERT_GE(map->GetRegion(region)->triggers.PushBack(int32_t(i)), 0);
    }
    Clear();
    DrawTeamDebug(teamManager, 0, LiveIndex(a));
    int blocker = 0, marker = 0;
    for (const auto& l : record.lines) blocker += l.colour == 0xFFFF5555u, marker += l.colour == 0xFFFFFF55u;
    EXPECT_EQ(blocker, 12) << "the near blocker's box";
    EXPECT_EQ(marker, 12) << "the near marker's box";
    KLTArrayOf<int32_t>& listed = map->GetRegion(region)->triggers;
    for (int k = 0; k < 5; ++k) listed.RemoveAt(listed.Count() - 1);
    map->m_triggers.count[area] = first;
    mesh.m_coveredRegionCount = savedCount;
    mesh.m_coveredRegions[0] = savedFirst;
}

// Mode 0 draws only the selected actor's team; mode 2 every team.
TEST_F(ControllerDebug, ModeZeroDrawsOnlyTheSelectedActorsTeam) {
    CActor* a = Member("Alpha", At(100, 600), teamManager);
    CCindralTeamManager others;
    others.m_pNavMesh = &mesh;
    others.m_pNavMeshBuffers = teamManager.m_pNavMeshBuffers;
    Member("Passer", At(600, 600), others);
    DrawTeamDebug(others, 0, LiveIndex(a));
    EXPECT_TRUE(record.texts.empty()) << "not the selected actor's team";
    DrawTeamDebug(others, 2, LiveIndex(a));
    EXPECT_EQ(WorldTexts(), 1) << "mode 2: its member's label";
    EXPECT_EQ(ScreenTexts(), 0);
    Clear();
    DrawTeamDebug(teamManager, 0, LiveIndex(a));
    EXPECT_EQ(WorldTexts(), 1);
    EXPECT_NE(ScreenText("Name: Alpha"), nullptr);
    others.m_pNavMesh = nullptr;
    others.m_pNavMeshBuffers = nullptr;
    others.m_iMemberCount = 0;
}


// The tactics' own drawing in mode 0 (before the members'), for the member selected for debugging only: a member
// of the team that the tactic does not hold gets none of it.
TEST_F(ControllerDebug, EachTacticDrawsItsLinesForTheSelectedMemberOnly) {
    CActor* a = Member("Alpha", At(100, 600), teamManager);
    CActor* b = Member("Bravo", At(600, 600), teamManager);
    struct Want {
        float x, y;
        const char* prefix;
    };
    // The patrol's last point of interest, 120 up: Alpha heads for it.
    const int32_t poi = info.poiCount;
    ASSERT_LT(poi, kTeamPoiSlots);
    info.pois[poi] = new TeamPoi{};
    info.pois[poi]->kind = 5;
    info.pois[poi]->centre = Vec4{300.0f, 300.0f, -120.0f, 0.0f};
    info.poiCount = poi + 1;
    const std::string poiLine = "Current PoI: " + std::to_string(poi);
    const struct {
        int32_t kind;
        std::vector<Want> texts;
    } cases[] = {
        {Tactic_WaterCombat, {{460, 200, "WaterCombat Info"}, {460, 210, "WaterCombatStage_"}}},
        {Tactic_Patrol, {{460, 200, "Patrol Info"}, {460, 210, poiLine.c_str()}, {460, 220, "Current Level: 120.0"}}},
        {Tactic_Passenger, {{60, 150, "Response_None"}}},
        {Tactic_Escape, {{60, 150, "EscapeDebug_None"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        a->m_pController->m_pTactic = b->m_pController->m_pTactic = nullptr;  // the table's tactics go
        CTacticManager::ReleaseAll();
        CTactic* t = CTacticManager::CreateTactic(c.kind, &teamManager);
        ASSERT_NE(t, nullptr);
        t->AddMember(a);
        ASSERT_TRUE(t->HasMember(a));
        if (c.kind == Tactic_Patrol) static_cast<CTacticPatrol*>(t)->patrolRecords[0].poi = poi;
        teamManager.m_pTactic = t;
        for (const CActor* selected : {a, b}) {
            Clear();
            DrawTeamDebug(teamManager, 0, LiveIndex(selected));
            for (const Want& w : c.texts) {
                const AIDebugRecord::Text* text = ScreenText(w.prefix);
                if (selected == b) {
                    EXPECT_EQ(text, nullptr) << w.prefix << " drawn for a member the tactic does not hold";
                    continue;
                }
                ASSERT_NE(text, nullptr) << w.prefix;
                EXPECT_EQ(text->x, w.x) << w.prefix;
                EXPECT_EQ(text->y, w.y) << w.prefix;
            }
        }
        teamManager.m_pTactic = nullptr;
    }

    // The search draws every sector's axis; the selected member's own sector (its slot's) is the wide one.
    a->m_pController->m_pTactic = b->m_pController->m_pTactic = nullptr;
    CTacticManager::ReleaseAll();
    auto* search = static_cast<CTacticSearch*>(CTacticManager::CreateTactic(Tactic_Search, &teamManager));
    ASSERT_NE(search, nullptr);
    search->AddMember(a);
    search->AddMember(b);
    search->sectorCount = 2;
    search->centre = At(400, 400);
    search->sectorAxes[0] = MakeVec3(1, 0, 0);
    search->sectorAxes[1] = MakeVec3(-1, 0, 0);
    teamManager.m_pTactic = search;
    for (int slot = 0; slot < 2; ++slot) {
        Clear();
        DrawTeamDebug(teamManager, 0, LiveIndex(search->m_apMembers[slot]));
        int axes = 0;
        for (const auto& l : record.lines) {
            if (Vec3Length(Vec3Sub(l.a, search->centre)) > 0.01f || std::fabs(Vec3Length(Vec3Sub(l.b, l.a)) - 1000) > 1)
                continue;
            const int sector = l.b.x > l.a.x ? 0 : 1;
            EXPECT_EQ(l.width, sector == slot ? 6.0f : 2.0f) << "sector " << sector << ", member " << slot;
            ++axes;
        }
        EXPECT_EQ(axes, 2);
    }
    teamManager.m_pTactic = nullptr;
}

// The display's frames as the null device gets them: the play keys step the mode (F6 up), each frame's pass draws
// through the renderer's ribbons and debug font, and what lands matches what was submitted, in order.
class ControllerDebugFrame : public ControllerDebug {
protected:
    struct Landed {
        std::vector<std::pair<Vec3, Vec3>> segments;  // every ribbon strip's segments
        std::vector<uint32_t> textColours;            // one per text draw
        std::vector<float> textTops;                  // the first glyph's top, back-buffer pixels
    };
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(capture.Up());  // the rooms on screen
        savedDisplay = GetAIDebugDisplay();
        ControllerDebug::SetUp();
        Present();
    }
    void TearDown() override {
        GetAIDebugDisplay() = savedDisplay;
        KeyboardState[kKeyAIDebugUp] = PreviousKeyboardState[kKeyAIDebugUp] = 0;
        ControllerDebug::TearDown();
        capture.Down();
    }
    void Present() { capture.Present(); }
    void PressModeUp() {
        PreviousKeyboardState[kKeyAIDebugUp] = 0;
        KeyboardState[kKeyAIDebugUp] = 1;
        EXPECT_EQ(ServeAIDebugKeys(), 1);
        PreviousKeyboardState[kKeyAIDebugUp] = 1;
        KeyboardState[kKeyAIDebugUp] = 0;
    }
    // One frame: the display's pass (it selects the NPC nearest the player) and its drawing of the fixture's teams,
    // which no team record put in the level's lists.
    Landed Frame(std::initializer_list<CTeamManager*> teams) {
        Clear();
        DrawAIDebugDisplay();
        for (CTeamManager* team : teams) DrawTeamDebug(*team, GetAIDebugDisplay().mode, GetAIDebugDisplay().selection);
        Landed d;
        const DebugDrawCapture::Frame f = capture.Take();
        for (const std::vector<Vec3>& points : f.strips)
            for (size_t i = 0; i + 1 < points.size(); ++i) d.segments.push_back({points[i], points[i + 1]});
        for (const DebugDrawCapture::Text& t : f.texts) d.textColours.push_back(t.colour), d.textTops.push_back(t.top);
        return d;
    }
    static bool Near(const Vec3& a, const Vec3& b) { return Vec3Length(Vec3Sub(a, b)) < 0.1f; }

    DebugDrawCapture capture;
    AIDebugDisplay savedDisplay;
};

TEST_F(ControllerDebugFrame, EachModeLandsItsLinesAndTextOnTheDevice) {
    CActor* alpha = Member("Alpha", At(100, 600), teamManager);
    Member("Bravo", At(600, 600), teamManager);
    CCindralTeamManager others;
    others.m_pNavMesh = &mesh;
    others.m_pNavMeshBuffers = teamManager.m_pNavMeshBuffers;
    Member("Passer", At(600, 100), others);
    CActor* player = GetActorManager()->CreateActor(ActorType_Player, "Marra");
    player->SetPosition(At(150, 600), true);  // the nearest NPC is Alpha
    GetAIDebugDisplay() = AIDebugDisplay{2, -1};
    CTactic* water = CTacticManager::CreateTactic(Tactic_WaterCombat, &teamManager);
    ASSERT_NE(water, nullptr);
    water->AddMember(alpha);
    teamManager.m_pTactic = water;

    // F6 from mode 2 wraps to 0, then 1, then 2. Labels: yellow, one per embodied NPC drawn; mode 0 draws only the
    // selected actor's team, mode 1 nothing but the three view cones (two grey lines each), mode 2 every team.
    const struct {
        int mode;
        int labels;
        bool panel;
        int lines;  // -1: the panel's world lines too, at least one per label
    } frames[] = {{0, 2, true, -1}, {1, 0, false, 6}, {2, 3, true, -1}};
    for (const auto& f : frames) {
        SCOPED_TRACE(f.mode);
        PressModeUp();
        ASSERT_EQ(GetAIDebugDisplay().mode, f.mode);
        const Landed d = Frame({&teamManager, &others});
        EXPECT_EQ(GetAIDebugDisplay().selection, LiveIndex(alpha)) << "the NPC nearest the player is selected";
        int labels = 0, screen = 0;
        for (const auto& t : record.texts) labels += t.world && t.colour == 0xFFFFFF00u, screen += !t.world;
        EXPECT_EQ(labels, f.labels);
        EXPECT_EQ(screen > 0, f.panel);
        EXPECT_EQ(ScreenText("Name: Alpha") != nullptr, f.panel);
        // Mode 0 alone draws the selected actor's tactic, here its water-combat stage beside the panel.
        const AIDebugRecord::Text* stage = ScreenText("WaterCombat Info");
        EXPECT_EQ(stage != nullptr, f.mode == 0);
        if (stage) {
            EXPECT_EQ(stage->x, 460.0f);
            EXPECT_EQ(stage->y, 200.0f);
        }
        if (f.lines >= 0) {
            EXPECT_EQ(int(record.lines.size()), f.lines);
        } else {
            EXPECT_GT(record.lines.size(), 0u);
        }

        // Every submitted segment lands as a ribbon segment, in order; every text as one glyph draw of its colour.
        size_t next = 0;
        for (const auto& s : d.segments) {
            if (next < record.lines.size() && Near(s.first, record.lines[next].a) && Near(s.second, record.lines[next].b))
                ++next;
            else if (!Near(s.first, s.second))
                ADD_FAILURE() << "a landed segment nobody submitted";
        }
        EXPECT_EQ(next, record.lines.size()) << "submitted segments that did not land";
        std::vector<uint32_t> colours;
        for (const auto& t : record.texts)
            if (!t.text.empty()) colours.push_back(t.colour);
        EXPECT_EQ(d.textColours, colours);
        // The panel's lines land where the panel put them: each one's place on the device, against its virtual y,
        // falls on one straight line (one scale and offset for the whole panel).
        std::vector<std::pair<float, float>> panel;  // virtual y, landed top
        for (size_t i = 0, k = 0; i < record.texts.size() && k < d.textTops.size(); ++i) {
            if (record.texts[i].text.empty()) continue;
            if (!record.texts[i].world && record.texts[i].x == 60.0f) panel.push_back({record.texts[i].y, d.textTops[k]});
            ++k;
        }
        EXPECT_EQ(panel.size() > 2, f.panel);
        for (size_t i = 2; i < panel.size(); ++i) {
            const float scale = (panel[1].second - panel[0].second) / (panel[1].first - panel[0].first);
            EXPECT_NEAR(panel[i].second, panel[0].second + scale * (panel[i].first - panel[0].first), 0.01f)
                << "panel line " << i << " off its place";
        }
    }
    others.m_pNavMesh = nullptr;
    others.m_pNavMeshBuffers = nullptr;
    others.m_iMemberCount = 0;
}

}  // namespace
