// The guard tactic on the fixture map of the tactical queries: two soldiers of the patrolling team at their posts.
// The round runs with the controllers' own task runners, the real path queries on their workers and a small walker
// standing in for the character (it walks the pawn along its move direction while the animation walks and turns it
// while the animation turns), so every end of a task reaches the tactic the way it does in the game.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "ai/ai_manager.h"
#include "ai/ai_task_list.h"
#include "ai/event_memory.h"
#include "ai/path_follow.h"
#include "ai/tactics/service_manager.h"
#include "ai/tactics/tactic_guard.h"
#include "ai/tactics/tactic_manager.h"
#include "ai/target_list.h"
#include "ai/team_event_queue.h"
#include "app/engine_frame.h"
#include "character/character_controller.h"
#include "tests/ai/tactics/tactical_map_fixture.h"

namespace {

constexpr float kGtStep = 0.1f;
constexpr float kGtWalkSpeed = 150.0f;

bool GtWalking(int32_t a) {
    return a == AN_Walk2 || a == AN_Strafe || a == AN_StrafeWalk || a == AN_SneakStrafe || a == AN_SWATStrafe ||
           a == AN_Run;
}
float GtFlat(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.y - b.y); }

class GuardTactic : public TacticalQueries {
protected:
    void SetUp() override {
        TacticalQueries::SetUp();
        savedHooks = g_AIPathHooks;
        savedServiceHooks = g_AIServiceHooks;
        savedFrameTime = AIFrameTime, savedTime = AITime;
        AIFrameTime = kGtStep;
        FillAIPathHooks();
        g_AIServiceHooks.release = [](int32_t id) { GetAIServiceManager().Release(id); };
        g_AIServiceHooks.countPending = [](const CActor* a) { return GetAIServiceManager().CountPending(a); };
        g_AIServiceHooks.regionHasMesh = [](int region) { return region >= 0; };
        GetAIServiceManager().Reset();
        MakeMap();
        // The actors' ground point reads the rectangles' `base` as the game's maps store it.
        for (int i = 0; i < map->GetRectCount(); ++i)
            if (ZWRect* r = map->GetRect(i)) std::swap(r->top, r->base);
        before = CTacticGuard::s_counts;
    }
    void TearDown() override {
        CTacticManager::ReleaseAll();
        teamManager.m_pTactic = nullptr;
        GetAIServiceManager().WaitAndFreeAll();
        GetAIServiceManager().Reset();
        for (CActor* a : pawns)
            if (a->m_pController) a->m_pController->SetCharacter(nullptr);
        g_AIPathHooks = savedHooks;
        g_AIServiceHooks = savedServiceHooks;
        AIFrameTime = savedFrameTime, AITime = savedTime;
        TacticalQueries::TearDown();
    }

    CActor* Member(const char* name, const Vec3& at, const Vec3& facing = MakeVec3(0, 1, 0)) {
        CActor* a = Soldier(name, at);
        bodies.push_back(std::make_unique<CharacterController>());
        a->m_pController->SetCharacter(bodies.back().get());
        a->m_vFacing = facing;
        a->m_eAnimation = AN_Stand;
        a->GetGroundPoint();
        EXPECT_GE(teamManager.AddMember(a), 0);
        pawns.push_back(a);
        return a;
    }
    CTacticGuard* NewGuard() {
        auto* t = static_cast<CTacticGuard*>(CTacticManager::CreateTactic(Tactic_Guard, &teamManager));
        teamManager.m_pTactic = t;
        return t;
    }
    static const AITask* TaskOf(const CActor* m, int32_t kind) {
        CAIController* c = m->m_pController;
        const int i = c->FindTaskIndex(kind);
        return i >= 0 ? c->GetTaskSlot(i) : nullptr;
    }
    static TeamEvent Event(int32_t kind, const Vec3& at, CActor* sender = nullptr, CActor* about = nullptr,
                           int32_t description = EventDesc_FootstepWalk) {
        TeamEvent e = {};
        e.kind = kind;
        e.sender = sender;
        e.instigator = about;
        e.position = at;
        e.eventDescription = description;
        return e;
    }

    // The walker's step: along the move direction while the animation walks, turned to it while it turns (the
    // character's proxy moves the actor in the game).
    void Walk(CActor& a) {
        const Vec3 d = a.m_vMoveDirection;
        const float l = std::hypot(d.x, d.y);
        if (l <= 0.0f) return;
        const Vec3 u = MakeVec3(d.x / l, d.y / l, 0.0f);
        if (a.m_eAnimation == AN_Turn) a.m_vFacing = u;
        if (!GtWalking(a.m_eAnimation)) return;
        const Vec3 from = a.GetPosition();
        a.m_vFacing = u;
        // As the body moves its actor: the position follows, the place the level set it at stays.
        a.m_vPosition = MakeVec3(from.x + u.x * kGtWalkSpeed * kGtStep, from.y + u.y * kGtWalkSpeed * kGtStep, kFloor);
        a.UpdateGroundAndRegion();
    }
    // AI steps: the services, the tactic's update, each member's task runner, the walker; `until` ends it early.
    int Run(CTactic* t, int steps, const std::function<bool()>& until = nullptr) {
        int i = 0;
        for (; i < steps && !(until && until()); ++i) {
            GameClock.store(GameClock.load() + uint32_t(kGtStep * 100.0f));
            AITime += kGtStep;
            GetAIServiceManager().Update();
            // The queries the last step asked are answered before this one, as the next frames would find them.
            for (const CActor* a : pawns)
                for (int k = 0; k < 3000 && GetAIServiceManager().CountPending(a) > 0; ++k) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    GetAIServiceManager().Update();
                }
            t->Update();
            for (CActor* a : pawns) {
                a->m_pController->RunTasks();
                Walk(*a);
            }
        }
        return i;
    }

    AIPathHooks savedHooks = {};
    AIServiceHooks savedServiceHooks = {};
    float savedFrameTime = 0.0f, savedTime = 0.0f;
    std::vector<std::unique_ptr<CharacterController>> bodies;
    std::vector<CActor*> pawns;
    CTacticGuard::Counts before = {};
};

// The round: the guard stands at its post, hears a noise behind the pillar, walks there, finds nothing,
// walks back and turns to its post's direction again; the other member stays where it is.
TEST_F(GuardTactic, AGuardHearsANoiseInvestigatesFindsNothingAndWalksBackToItsPost) {
    CActor* g = Member("Guard", At(100, 200), MakeVec3(0, 1, 0));
    CActor* h = Member("Captain", At(100, 700), MakeVec3(1, 0, 0));
    CTacticGuard* t = NewGuard();
    ASSERT_NE(t, nullptr);
    t->AddMember(g), t->AddMember(h);
    const Vec3 post = g->GetPosition();

    // Both stand within 150 of their posts: straight to turning, no walk.
    Run(t, 3);
    EXPECT_EQ(t->memberStates[0], CTacticGuard::kOnPost);
    EXPECT_EQ(t->memberStates[1], CTacticGuard::kOnPost);
    EXPECT_EQ(CTacticGuard::s_counts.walksToPost, before.walksToPost);
    EXPECT_EQ(CTacticGuard::s_counts.postsTaken, before.postsTaken + 2);

    const Vec3 noise = At(700, 200);
    teamManager.OnTeamEvent(Event(TeamEvent_HeardSomethingQuiet, noise, h));
    const AITask* look = TaskOf(g, Task_Investigate);
    ASSERT_NE(look, nullptr) << "the nearer member investigates";
    EXPECT_EQ(look->tag, CTacticGuard::kTagInvestigate);
    EXPECT_EQ(look->order, 20);
    EXPECT_EQ(look->parameter, EventDesc_FootstepWalk);
    EXPECT_EQ(g->m_pController->m_bInvestigateSound, 1);
    EXPECT_EQ(TaskOf(h, Task_Investigate), nullptr);

    float nearest = 1e9f;
    const int used = Run(t, 600, [&] {
        nearest = std::min(nearest, GtFlat(g->GetPosition(), noise));
        return CTacticGuard::s_counts.returns > before.returns;
    });
    ASSERT_LT(used, 600) << "the investigation ended";
    // A heard noise in plain sight within 300 is looked at from there.
    EXPECT_LT(nearest, 300.0f) << "it walked to the noise";
    EXPECT_EQ(t->memberStates[0], CTacticGuard::kToPost);

    // Back to the post: more than 150 away, so a walk of tag 2, then the turn.
    Run(t, 600, [&] { return t->memberStates[0] == CTacticGuard::kOnPost; });
    EXPECT_EQ(t->memberStates[0], CTacticGuard::kOnPost);
    EXPECT_EQ(CTacticGuard::s_counts.walksToPost, before.walksToPost + 1);
    EXPECT_LT(GtFlat(g->GetPosition(), post), 60.0f);
    const AITask* turn = TaskOf(g, Task_TurnTowards);
    if (turn) { EXPECT_EQ(turn->tag, CTacticGuard::kTagTurnAtPost); }
    Run(t, 40, [&] { return !TaskOf(g, Task_TurnTowards); });
    EXPECT_GT(g->m_vFacing.y, std::cos(0.5f)) << "facing its post's direction again (a turn ends within 0.5 rad)";
    EXPECT_LT(GtFlat(h->GetPosition(), At(100, 700)), 1.0f) << "the other member never left";
}

// Fire taken: every member into cover with return fire at the place it remembers the attacker by; the two cover
// watches, or a careful look after a failed first one, end in the team's search order, which the team turns into its
// search tactic.
TEST_F(GuardTactic, FireTakenSendsEveryMemberToCoverAndItsWatchesEndInTheTeamsSearch) {
    CActor* g = Member("Guard", At(100, 200));
    CActor* h = Member("Captain", At(600, 600));
    CActor* her = GetActorManager()->CreateActor(ActorType_Player, "Marra");
    her->SetPosition(At(700, 100), true);
    CTacticGuard* t = NewGuard();
    t->AddMember(g), t->AddMember(h);
    // The guard heard her shot from another place before.
    AIEvent shot = {};
    MakeAIEvent(&shot, Event_HearThreatening, EventDesc_GunShot, nullptr, nullptr, 2000.0f, her, her);
    shot.position = At(500, 100);
    g->m_pController->m_pEvents->Push(shot);

    teamManager.OnTeamEvent(Event(TeamEvent_UnderFire, her->GetPosition(), g, her, EventDesc_BulletClose));
    for (CActor* m : {g, h}) {
        const AITask* cover = TaskOf(m, Task_TakeCover);
        const AITask* fire = TaskOf(m, Task_Fire);
        ASSERT_NE(cover, nullptr) << m->m_szName;
        ASSERT_NE(fire, nullptr) << m->m_szName;
        EXPECT_EQ(cover->tag, CTacticGuard::kTagTakeCover);
        EXPECT_EQ(fire->tag, CTacticGuard::kTagFire);
        EXPECT_EQ(fire->continueFlag, 1);
        EXPECT_EQ(cover->targetActor, her);
        EXPECT_EQ(m->m_eAnimation, AN_Strafe);
        EXPECT_FLOAT_EQ(m->m_pController->m_fSuspicion, 30.0f);
    }
    // The threat each watches: where it heard her shot, else where she stands.
    EXPECT_LT(GtFlat(t->threatPositions[0], At(500, 100)), 1.0f);
    EXPECT_LT(GtFlat(t->threatPositions[1], At(700, 100)), 1.0f);

    // The ends of the cover sequence by tag and result: the next task (kind, tag; 0 none) and whether the team is
    // told to search.
    struct Step {
        const char* what;
        int32_t tag, result;
        int32_t nextKind, nextTag;
        bool search;
    };
    const Step steps[] = {
        {"cover taken: the first watch", 5, TaskResult_Succeeded, Task_CoverDirection, 6, false},
        {"no cover: the first watch all the same, and a search", 5, TaskResult_Failed, Task_CoverDirection, 6, true},
        {"the first watch ends: the second", 6, TaskResult_Succeeded, Task_CoverDirection, 7, false},
        {"the first watch fails: a careful look", 6, TaskResult_Failed, Task_SWATInvestigate, 8, false},
        {"the second watch ends: a search", 7, TaskResult_Succeeded, 0, 0, true},
        {"the careful look fails: a search", 8, TaskResult_Failed, 0, 0, true},
        {"the careful look finds the way clear: no search", 8, TaskResult_Succeeded, 0, 0, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        CAIController& c = *h->m_pController;
        c.RemoveAllTasks();
        AITask ended = {};
        const Vec4 at = Vec4FromVec3(her->GetPosition());
        MakeAITask(&ended, s.tag, Task_CoverDirection, &at, 5.0f, nullptr, her, EventDesc_BulletClose, false, 20,
                   kAITaskKeepAnimation, t);
        AITask fire = {};
        MakeAITask(&fire, CTacticGuard::kTagFire, Task_Fire, &at, 0.0f, nullptr, her, 0, true, 5,
                   kAITaskKeepAnimation, t);
        c.AddTask(fire, false);
        teamManager.m_EventQueue.Clear();
        const uint32_t searches = CTacticGuard::s_counts.searchOrders;
        t->OnTaskFinished(h, &ended, s.result, s.tag);
        if (s.nextKind) {
            const AITask* next = TaskOf(h, s.nextKind);
            ASSERT_NE(next, nullptr);
            EXPECT_EQ(next->tag, s.nextTag);
            EXPECT_EQ(next->parameter, EventDesc_BulletClose) << "the ended task's first parameter";
            EXPECT_EQ(next->order, 20);
            if (s.nextKind == Task_CoverDirection) { EXPECT_FLOAT_EQ(next->value, 5.0f); }
        }
        EXPECT_EQ(TaskOf(h, Task_Fire) != nullptr, !(s.tag == 6 && s.result == TaskResult_Failed))
            << "the fire goes only with a failed first watch";
        EXPECT_EQ(CTacticGuard::s_counts.searchOrders, searches + (s.search ? 1u : 0u));
        ASSERT_EQ(teamManager.m_EventQueue.count, s.search ? 1 : 0);
        if (s.search) {
            const TeamEvent& e = teamManager.m_EventQueue.events[0];
            EXPECT_EQ(e.kind, TeamEvent_OrderSearch);
            EXPECT_EQ(e.sender, h);
            EXPECT_EQ(e.subject, nullptr);
            EXPECT_EQ(e.relay, 0);
        }
    }
    // The order delivered: the team leaves its guard for the search.
    teamManager.m_EventQueue.Clear();
    AITask second = {};
    MakeAITask(&second, CTacticGuard::kTagSecondWatch, Task_CoverDirection, nullptr, 5.0f, nullptr, nullptr, 0, false,
               20, kAITaskKeepAnimation, t);
    t->OnTaskFinished(h, &second, TaskResult_Succeeded, second.tag);
    ASSERT_EQ(teamManager.m_EventQueue.count, 1);
    teamManager.OnTeamEvent(teamManager.m_EventQueue.events[0]);
    EXPECT_EQ(TacticKindOf(teamManager.m_pTactic), Tactic_Search);
}

// The seen and heard events pick their investigator, the urgent ones send everyone who is free, and fire taken from
// nobody known only alerts.
TEST_F(GuardTactic, TeamEventsChooseWhoInvestigatesByTheirRules) {
    CActor* her = GetActorManager()->CreateActor(ActorType_Player, "Marra");
    her->SetPosition(At(700, 700), true);
    struct Case {
        const char* what;
        TeamEvent event;
        int alertMember;          // -1 none: that member is cautious
        int coverMember;          // -1 none: that member holds a Task_TakeCover
        int watchMember;          // -1 none: that member holds a Task_CoverDirection of order 12
        int investigatesNear;     // -1 none: that member already investigates (300, 450)
        int deadMember;           // -1 none: that member is dead
        int32_t want[2];          // the investigation each member holds after (0 none)
        int32_t wantOrder;        // of member 0's investigation (0 not checked)
    };
    const Case cases[] = {
        {"equal distance: the earlier member", Event(TeamEvent_HeardSomethingQuiet, At(300, 400)),
         -1, -1, -1, -1, -1, {Task_Investigate, 0}, 20},
        {"the nearer one", Event(TeamEvent_SeenSomethingQuiet, At(400, 480)),
         -1, -1, -1, -1, -1, {0, Task_Investigate}, 0},
        {"the nearer one is dead: the living one", Event(TeamEvent_SeenSomethingQuiet, At(400, 480)),
         -1, -1, -1, -1, 1, {Task_Investigate, 0}, 0},
        {"a cautious member goes carefully", Event(TeamEvent_HeardSomethingQuiet, At(300, 400)),
         0, -1, -1, -1, -1, {Task_SWATInvestigate, 0}, 0},
        {"within 300 of its own investigation: nothing new", Event(TeamEvent_HeardSomethingQuiet, At(300, 390)),
         -1, -1, -1, 0, -1, {Task_Investigate, 0}, 10},
        {"in a cover watch: one order before the watch's", Event(TeamEvent_HeardSomethingQuiet, At(300, 400)),
         -1, -1, 0, -1, -1, {Task_Investigate, 0}, 11},
        {"urgent: everyone runs", Event(TeamEvent_HeardSomething, At(300, 400)),
         -1, -1, -1, -1, -1, {Task_RunToInvestigate, Task_RunToInvestigate}, 20},
        {"urgent: not the one taking cover", Event(TeamEvent_SeenSomething, At(300, 400)),
         -1, 1, -1, -1, -1, {Task_RunToInvestigate, 0}, 0},
        {"urgent: not the dead one", Event(TeamEvent_SeenSomething, At(300, 400)),
         -1, -1, -1, -1, 0, {0, Task_RunToInvestigate}, 0},
        {"urgent but a fire: nobody", Event(TeamEvent_HeardSomething, At(300, 400), nullptr, nullptr, EventDesc_Fire),
         -1, -1, -1, -1, -1, {0, 0}, 0},
        {"fire from nobody known: no task", Event(TeamEvent_UnderFire, At(300, 400)),
         -1, -1, -1, -1, -1, {0, 0}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CTacticManager::ReleaseAll();
        teamManager.m_pTactic = nullptr;
        CActor* m[2] = {Member("first", At(100, 400)), Member("second", At(500, 400))};
        CTacticGuard* t = NewGuard();
        for (CActor* a : m) t->AddMember(a), a->m_pController->RemoveAllTasks();
        for (int i = 0; i < 2; ++i) {
            CAIController& c = *m[i]->m_pController;
            c.m_eAlertStatus = k.alertMember == i ? AlertStatus_Cautious : AlertStatus_Relaxed;
            c.m_fSuspicion = 0.0f;
            m[i]->m_fHealth = k.deadMember == i ? 0.0f : 1.0f;
            const Vec4 there = Vec4FromVec3(At(300, 450));
            AITask x = {};
            if (k.coverMember == i) {
                MakeAITask(&x, 0, Task_TakeCover, &there, 0.0f, nullptr, nullptr, 0, false, 20, kAITaskKeepAnimation,
                           t);
                c.AddTask(x, false);
            }
            if (k.watchMember == i) {
                MakeAITask(&x, 6, Task_CoverDirection, &there, 5.0f, nullptr, nullptr, 0, false, 12,
                           kAITaskKeepAnimation, t);
                c.AddTask(x, false);
            }
            if (k.investigatesNear == i) {
                MakeAITask(&x, 4, Task_Investigate, &there, 0.0f, nullptr, nullptr, 0, false, 10,
                           kAITaskKeepAnimation, t);
                c.AddTask(x, false);
            }
        }
        AITask glance = {};
        const Vec4 p = Vec4FromVec3(At(0, 0));
        MakeAITask(&glance, 0, Task_LookAt, &p, 1.0f, nullptr, nullptr, 0, false, 30, kAITaskKeepAnimation, nullptr);
        m[0]->m_pController->AddTask(glance, false);
        t->OnTeamEvent(k.event);
        for (int i = 0; i < 2; ++i) {
            int32_t held = 0;
            for (int32_t kind : {Task_Investigate, Task_SWATInvestigate, Task_RunToInvestigate})
                if (TaskOf(m[i], kind)) held = kind;
            EXPECT_EQ(held, k.want[i]) << "member " << i;
        }
        if (k.wantOrder) {
            const AITask* a = TaskOf(m[0], k.want[0]);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->order, k.wantOrder);
        }
        const bool quiet = k.event.kind == TeamEvent_HeardSomethingQuiet || k.event.kind == TeamEvent_SeenSomethingQuiet;
        if (quiet && k.want[0]) { EXPECT_EQ(TaskOf(m[0], Task_LookAt), nullptr) << "the chosen member's glance goes"; }
        if (k.event.kind == TeamEvent_UnderFire)
            for (CActor* a : m) { EXPECT_FLOAT_EQ(a->m_pController->m_fSuspicion, 30.0f); }
        for (CActor* a : m) a->m_fHealth = 1.0f;
        for (CActor* a : m) a->m_pController->RemoveAllTasks();
        teamManager.m_iMemberCount = 0;
    }
}

// The rounds' records: a far post is walked to, a failed walk starts again, a low magazine is reloaded, a leaving
// member takes its record away without disturbing the others', and a path knot is the post, on the floor under it.
TEST_F(GuardTactic, PostsWalksReloadsAndMemberRecordsKeepTheirPlaces) {
    CActor* a = Member("a", At(100, 100));
    CActor* b = Member("b", At(600, 600));
    CActor* c = Member("c", At(700, 100));
    CTacticGuard* t = NewGuard();
    for (CActor* m : {a, b, c}) t->AddMember(m);
    // b stands 300 from the place it was set at: a walk of tag 2, order 30, walking.
    b->m_vPosition = At(300, 600);  // moved by its body, not placed
    b->m_bGroundStale = 1;
    b->m_pController->m_iAmmo = 2;  // at or below 0.3 of 9
    b->m_bNpcCombatFlag = 1;
    t->Update();
    const AITask* walk = TaskOf(b, Task_MoveTo);
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->tag, CTacticGuard::kTagWalkToPost);
    EXPECT_EQ(walk->order, 30);
    EXPECT_EQ(walk->animation, AN_Walk2);
    EXPECT_LT(GtFlat(Vec3FromVec4(walk->targetPosition), At(600, 600)), 1.0f);
    EXPECT_EQ(t->memberStates[1], CTacticGuard::kWalkingToPost);
    const AITask* reload = TaskOf(b, Task_Reload);
    ASSERT_NE(reload, nullptr);
    EXPECT_EQ(reload->tag, CTacticGuard::kTagReload);
    EXPECT_EQ(TaskOf(a, Task_Reload), nullptr) << "a full magazine";
    EXPECT_EQ(t->memberStates[0], CTacticGuard::kAtPost);

    // The walk failed: the round starts again from the walk.
    AITask ended = *walk;
    b->m_pController->RemoveTasksOfKind(Task_MoveTo);
    t->OnTaskFinished(b, &ended, TaskResult_Failed, ended.tag);
    EXPECT_EQ(t->memberStates[1], CTacticGuard::kToPost);
    EXPECT_EQ(b->m_eAnimation, AN_Stand);

    // a leaves: b and c keep their own states, moved down one place.
    t->memberStates[1] = CTacticGuard::kWalkingToPost;
    t->memberStates[2] = CTacticGuard::kOnPost;
    t->RemoveMember(a);
    ASSERT_EQ(t->GetMemberCount(), 2);
    EXPECT_EQ(t->memberStates[0], CTacticGuard::kWalkingToPost);
    EXPECT_EQ(t->memberStates[1], CTacticGuard::kOnPost);
    // Joining again starts a fresh round.
    t->AddMember(a);
    EXPECT_EQ(t->memberStates[2], CTacticGuard::kToPost);

    // A record with a path: its current knot is the post, on the floor of the rectangle under it.
    auto* q = static_cast<QenMap*>(map.get());
    q->m_npcs.resize(8);
    QenCharacterDef& d = q->m_npcs[5];
    d.path = {{Vec4FromVec3(At(400, 650, 40.0f)), Vec4{-1, 0, 0, 0}, Vec4{}}, {Vec4FromVec3(At(200, 650)), {}, {}}};
    d.currentKnot = 0;
    c->m_pController->m_iNpcRecord = 5;
    const CTacticGuard::Post post = t->PostOf(*c);
    EXPECT_LT(GtFlat(post.position, At(400, 650)), 1.0f);
    EXPECT_FLOAT_EQ(post.position.z, kFloor);
    EXPECT_FLOAT_EQ(post.direction.x, -1.0f);
    q->m_npcs.clear();
}

}  // namespace
