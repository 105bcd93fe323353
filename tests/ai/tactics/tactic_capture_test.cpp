// The capture tactic on the fixture map of the tactical queries: three soldiers of the patrolling team close in on
// the player in room B. Sight comes from the line-of-sight cache, filled each frame for the pairs that see her.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ai/ai_manager.h"
#include "ai/ai_task_list.h"
#include "ai/los_cache.h"
#include "ai/tactics/service_manager.h"
#include "ai/tactics/tactic_capture.h"
#include "ai/tactics/tactic_manager.h"
#include "ai/target_list.h"
#include "ai/team_event_queue.h"
#include "character/character_controller.h"
#include "tests/ai/sight_fixtures.h"
#include "tests/ai/tactics/tactical_map_fixture.h"

namespace {

std::vector<std::string>* g_lines = nullptr;

class CaptureTactic : public TacticalQueries {
protected:
    void SetUp() override {
        TacticalQueries::SetUp();
        GetAIServiceManager().Reset();
        savedFrameTime = AIFrameTime, savedTime = AITime, savedPhase = AIFramePhase;
        AIFrameTime = 1.0f / 30.0f;
        AITime = 100.0f;
        AIFramePhase = 1;
        savedSpeak = g_ActorDamageHooks.speak;
        g_lines = &lines;
        g_ActorDamageHooks.speak = [](const CActor& a, const char* cue, int) {
            g_lines->push_back(std::string(a.m_szName) + ":" + cue);
        };
        MakeMap();
        for (int r = 0; r < map->GetRegionCount(); ++r) map->GetRegion(r)->state = 1;  // streamed in
        ZoneRects();
    }
    void TearDown() override {
        CTacticManager::ReleaseAll();
        teamManager.m_pTactic = nullptr;
        GetAIServiceManager().WaitAndFreeAll();
        GetAIServiceManager().Reset();
        GetRaycastCache().Init();
        g_ActorDamageHooks.speak = savedSpeak;
        g_lines = nullptr;
        AIFrameTime = savedFrameTime, AITime = savedTime, AIFramePhase = savedPhase;
        TacticalQueries::TearDown();
    }
    void ZoneRects() {
        for (uint32_t r = 1; r <= 5; ++r) teamManager.m_aPatrolRects.push_back(map->FindIndexByUid(kUidRect, r));
    }
    void Place(CActor* a, const Vec3& at) {
        a->SetPosition(at, true);
        a->m_iRegion = map->GetRegionAtFocus(MakeVec3(at.x, at.y, at.z - 5.0f));
        a->GetGroundPoint();
    }
    CActor* Member(const char* name, const Vec3& at) {
        CActor* a = Soldier(name, at);
        bodies.push_back(std::make_unique<CharacterController>());
        a->m_pController->SetCharacter(bodies.back().get());
        a->m_pController->m_iCharacterIndex = int32_t(bodies.size()) - 1;
        a->SetFacing(MakeVec3(1, 0, 0), true, true);
        a->m_pController->m_fSuspicion = 30.0f;  // alert: no "enemy lost" while it fights
        Place(a, at);
        EXPECT_GE(teamManager.AddMember(a), 0);
        return a;
    }
    CActor* Marra(const Vec3& at) {
        CActor* p = GetActorManager()->CreateActor(ActorType_Player, "Marra");
        CAIController* c = CreateController(ObjectType_PlayerController);
        c->SetPawn(p);
        p->m_pController = c;
        c->SetCharacter(&playerBody);
        Place(p, at);
        return p;
    }
    // The member knows the target at its head.
    static void Knows(CActor* m, CActor* target) {
        const Vec3 head = MakeVec3(target->GetPosition().x, target->GetPosition().y, target->GetPosition().z - 170.0f);
        m->m_pController->m_pTargets->UpdateTarget(target, true, 0, &head, nullptr, nullptr, false);
        ActorSlotEntry* e = m->m_pController->m_pTargets->Find(target);
        e->seenPosition = e->aimPoint = Vec4FromVec3(head);
    }
    CTacticCapture* NewCapture() {
        auto* t = static_cast<CTacticCapture*>(CTacticManager::CreateTactic(Tactic_Capture, &teamManager));
        teamManager.m_pTactic = t;
        for (int i = 0; i < teamManager.m_iMemberCount; ++i) t->AddMember(teamManager.m_apMembers[i]);
        return t;
    }
    static const AITask* TaskOf(const CActor* m, int32_t kind) {
        CAIController* c = m->m_pController;
        const int i = c->FindTaskIndex(kind);
        return i >= 0 ? c->GetTaskSlot(i) : nullptr;
    }
    // The cache answers "seen through the torso" for each member that sees her this frame, "not seen" for the rest.
    void Sight() {
        RaycastCache& cache = GetRaycastCache();
        for (size_t i = 0; i < tracked.size(); ++i)
            cache.Store(int(i), int(tracked.size()) - 1, seeing.count(tracked[i]) ? 1 : 0, AITime, true);
    }
    void Track(std::initializer_list<CActor*> actors) {
        tracked = actors;
        TrackInLineOfSightCache(actors);
    }
    // Tactic updates over `seconds` of AI time.
    void Run(CTactic* t, float seconds, const std::function<void()>& each = nullptr) {
        for (float s = 0.0f; s < seconds - 1e-4f; s += AIFrameTime) {
            AITime += AIFrameTime;
            AIFramePhase = (AIFramePhase + 1) % 8;
            Sight();
            if (each) each();
            GetAIServiceManager().Update();
            t->Update();
        }
    }
    int Queued(int32_t kind) const {
        int n = 0;
        const CTeamEventQueue& q = teamManager.m_EventQueue;
        for (int i = 0; i < q.count; ++i) n += q.events[i].kind == kind;
        return n;
    }

    std::vector<std::unique_ptr<CharacterController>> bodies;
    CharacterController playerBody;
    std::vector<CActor*> tracked;  // the cache's slots; the player last
    std::set<CActor*> seeing;
    std::vector<std::string> lines;
    void (*savedSpeak)(const CActor&, const char*, int) = nullptr;
    float savedFrameTime = 0.0f, savedTime = 0.0f;
    int32_t savedPhase = 0;
};

// Which side of the line from a to b the point lies on: +1 left (counter-clockwise), -1 right.
int SideOf(const Vec3& a, const Vec3& b, const Vec3& p) {
    const float cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    return cross > 0.0f ? 1 : -1;
}

}  // namespace

// The capturer holds and aims, the flankers walk to spots on either side of its line to the target, take them and
// aim too; when the target gives herself up (nobody tracks her any more) the team is told to stand down after 2 s,
// which sends it back to its default tactic.
TEST_F(CaptureTactic, TheCapturerHoldsTheFlankersTakeTheSidesAndTheTeamStandsDownWhenTheTargetComplies) {
    CActor* capturer = Member("Capturer", At(200, 500));
    CActor* left = Member("Left", At(150, 700));
    CActor* right = Member("Right", At(300, 450));
    CActor* marra = Marra(At(700, 600));
    Track({capturer, left, right, marra});
    for (CActor* m : {capturer, left, right}) Knows(m, marra);
    CTacticCapture* t = NewCapture();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->m_iMemberCount, 3);

    // Sight must hold 0.05 s before it counts: the first sighting makes no capturer yet.
    seeing = {capturer};
    Run(t, AIFrameTime);
    EXPECT_EQ(t->capturer, -1);
    Run(t, 0.1f);
    ASSERT_EQ(t->capturer, 0) << "the member that sees her within 2500";
    EXPECT_TRUE(t->records[0].inPosition);
    EXPECT_NE(TaskOf(capturer, Task_StandAim), nullptr) << "400 units off: it aims";
    EXPECT_EQ(TaskOf(capturer, Task_StandAim)->tag, CTacticCapture::kTagStandAim);
    EXPECT_EQ(TaskOf(capturer, Task_MoveTo), nullptr);
    EXPECT_EQ(capturer->m_eAnimation, AN_StandTarget);

    // The flank spots: off the target by 300 or more, with a clear line to her head, one on each side.
    const Vec3 q = Vec3FromVec4(capturer->m_pController->m_pTargets->Find(marra)->seenPosition);
    const Vec3 from = capturer->GetPosition();
    int sides[2] = {};
    for (int i = 1; i < 3; ++i) {
        const Vec3 spot = t->records[i].position;
        SCOPED_TRACE("member " + std::to_string(i) + " at (" + std::to_string(spot.x) + ", " + std::to_string(spot.y) + ")");
        EXPECT_GE(Vec3Length(Vec3Sub(spot, q)), 300.0f);
        EXPECT_TRUE(IsLineClear(spot, q));
        EXPECT_TRUE(IsPointInTeamZones(capturer, spot));
        sides[i - 1] = SideOf(from, q, spot);
        EXPECT_EQ(sides[i - 1] > 0, t->records[i].side) << "the recorded side";
        const AITask* move = TaskOf(t->m_apMembers[i], Task_MoveTo);
        ASSERT_NE(move, nullptr) << "unseen and away from its spot: it moves";
        EXPECT_EQ(move->tag, CTacticCapture::kTagMove);
        EXPECT_EQ(move->animation, AN_Strafe);
        EXPECT_FLOAT_EQ(move->targetPosition.x, spot.x);
        EXPECT_FLOAT_EQ(move->targetPosition.y, spot.y);
    }
    EXPECT_NE(sides[0], sides[1]) << "the flankers hold opposite sides";

    // Each flanker, seeing her on its way, reaches its spot (its move ends) and holds and aims there.
    seeing = {capturer, left, right};
    Run(t, 0.2f);
    for (int i = 1; i < 3; ++i) ASSERT_NE(TaskOf(t->m_apMembers[i], Task_MoveTo), nullptr) << "still on its way";
    for (int i = 1; i < 3; ++i) {
        CActor* f = t->m_apMembers[i];
        Place(f, t->records[i].position);
        AITask done = *TaskOf(f, Task_MoveTo);
        f->m_pController->RemoveTaskAt(f->m_pController->FindTaskIndex(Task_MoveTo));
        t->OnTaskFinished(f, &done, TaskResult_Succeeded, done.tag);
        EXPECT_TRUE(t->records[i].inPosition);
    }
    Run(t, 0.2f);
    EXPECT_EQ(t->capturer, 0) << "the capturer stays";
    for (CActor* f : {left, right}) {
        SCOPED_TRACE(f->m_szName);
        EXPECT_NE(TaskOf(f, Task_StandAim), nullptr);
        EXPECT_EQ(TaskOf(f, Task_MoveTo), nullptr);
    }
    EXPECT_EQ(Queued(TeamEvent_BackToNormal), 0);

    // She complies: nobody tracks her. Stand-down after 2 s, kept once in the queue, then delivered.
    seeing.clear();
    for (CActor* m : {capturer, left, right}) m->m_pController->m_pTargets->Remove(marra);
    Run(t, 1.9f);
    EXPECT_EQ(Queued(TeamEvent_BackToNormal), 0) << "within 2 s";
    Run(t, 0.5f);
    EXPECT_EQ(Queued(TeamEvent_BackToNormal), 1) << "posted every update, kept once";
    EXPECT_EQ(Queued(TeamEvent_EnemyLost), 1) << "nobody tracks her: lost, kept once too";
    const float dt = AIFrameTime;
    teamManager.m_EventQueue.owner = &teamManager;
    for (int i = 0; i < 60 && TacticKindOf(teamManager.m_pTactic) == Tactic_Capture; ++i) teamManager.m_EventQueue.Update(dt);
    EXPECT_NE(TacticKindOf(teamManager.m_pTactic), Tactic_Capture) << "the team left the capture tactic";
}

TEST_F(CaptureTactic, TheFirstToSeeCapturesCloseOnesBackAwayAndAReloadSaysItsLine) {
    CActor* far = Member("Far", At(100, 500));
    CActor* near = Member("Near", At(520, 600));
    CActor* marra = Marra(At(700, 600));
    Track({far, near, marra});
    for (CActor* m : {far, near}) Knows(m, marra);
    CTacticCapture* t = NewCapture();
    ASSERT_NE(t, nullptr);
    // The far member sees her first and captures; the nearer one seeing her later does not take over.
    seeing = {far};
    Run(t, 0.2f);
    ASSERT_EQ(t->capturer, 0);
    seeing = {far, near};
    Run(t, 0.2f);
    EXPECT_EQ(t->capturer, 0) << "the first one keeps it";

    // A capturer within 300 of her backs away: its move target points from her toward it, and it does not aim.
    t->m_apMembers[0]->m_pController->RemoveTasksOfKind(Task_StandAim);
    Place(far, At(500, 520));
    Run(t, AIFrameTime);
    EXPECT_EQ(t->capturer, 0);
    const Vec3 away = far->m_vMoveDirection;
    const Vec3 expect = Vec3Scale(Vec3Sub(far->GetPosition(), Vec3FromVec4(far->m_pController->m_pTargets->Find(marra)->seenPosition)),
                                  1.0f);
    EXPECT_GT(Vec3Dot(away, expect), 0.0f) << "away from her";
    EXPECT_NEAR(Vec3Length(away), 1.0f, 1e-3f);
    EXPECT_EQ(far->m_eAnimation, AN_StrafeWalk);
    EXPECT_EQ(TaskOf(far, Task_StandAim), nullptr);

    // A member whose goal is within 20 of its ground position is in position without a move.
    seeing = {far};
    near->m_pController->RemoveTasksOfKind(Task_MoveTo);
    Run(t, 1.2f, [&] { t->records[1].position = MakeVec3(near->GetPosition().x + 15.0f, near->GetPosition().y, near->GetPosition().z); });
    EXPECT_TRUE(t->records[1].inPosition);
    EXPECT_EQ(TaskOf(near, Task_MoveTo), nullptr);
    Run(t, AIFrameTime, [&] { t->records[1].position = MakeVec3(near->GetPosition().x + 25.0f, near->GetPosition().y, near->GetPosition().z); });
    ASSERT_NE(TaskOf(near, Task_MoveTo), nullptr) << "25 away: it moves";
    EXPECT_FALSE(t->records[1].inPosition);

    // The reload line: "CombatTeamReload" with a living mate, "CombatReload" for the last one standing.
    struct Case {
        const char* what;
        bool mateDead;
        const char* line;
    };
    const Case cases[] = {{"two living members", false, "Far:CombatTeamReload"},
                          {"the lone survivor", true, "Far:CombatReload"}};
    for (const Case& c : cases) {
        lines.clear();
        far->m_pController->RemoveTasksOfKind(Task_Reload);
        near->m_fHealth = c.mateDead ? 0.0f : 1.0f;
        far->m_bNpcCombatFlag = 1;
        far->m_pController->m_iAmmo = 1;
        Run(t, AIFrameTime);
        EXPECT_NE(TaskOf(far, Task_Reload), nullptr) << c.what;
        EXPECT_EQ(TaskOf(far, Task_Reload)->tag, CTacticCapture::kTagReload) << c.what;
        EXPECT_EQ(lines, (std::vector<std::string>{c.line})) << c.what;
        Run(t, AIFrameTime);
        EXPECT_EQ(lines.size(), 1u) << c.what << ": said once while the reload is listed";
    }
}

// Against a target that holds a weapon pickup the reload waits for an empty magazine, and then the member also takes
// cover and backs away firing; without the reload flag only the cover and the retreat.
TEST_F(CaptureTactic, AgainstAWeaponPickupTheMemberReloadsOnlyWhenEmptyAndCoversAndRetreats) {
    CActor* m = Member("Far", At(100, 500));
    CActor* marra = Marra(At(700, 600));
    Track({m, marra});
    Knows(m, marra);
    CTacticCapture* t = NewCapture();
    ASSERT_NE(t, nullptr);
    CAIController* c = m->m_pController;
    c->m_iMagazineSize = 10;  // the threshold int(3.0)
    std::optional<HeldWeaponPickup> pickup;
    const struct {
        const char* what;
        bool pickup, reloadFlag;
        int32_t ammo;
        bool reload, cover;
    } cases[] = {{"no pickup, 2 of 10", false, true, 2, true, false},
                 {"a pickup, 2 of 10", true, true, 2, false, false},
                 {"a pickup, empty", true, true, 0, true, true},
                 {"a pickup, empty, no reload flag", true, false, 0, false, true}};
    for (const auto& k : cases) {
        if (k.pickup && !pickup) pickup.emplace(*static_cast<QenMap*>(map.get()), *marra, false);
        ASSERT_EQ(IsAmmoPickupTarget(marra), k.pickup) << k.what;
        c->RemoveAllTasks();
        c->m_iAmmo = k.ammo;
        m->m_bNpcCombatFlag = k.reloadFlag ? 1 : 0;
        Run(t, AIFrameTime);
        EXPECT_EQ(TaskOf(m, Task_Reload) != nullptr, k.reload) << k.what;
        const AITask* cover = TaskOf(m, Task_TakeCover);
        const AITask* retreat = TaskOf(m, Task_SuppressRetreat);
        ASSERT_EQ(cover != nullptr, k.cover) << k.what;
        ASSERT_EQ(retreat != nullptr, k.cover) << k.what;
        if (!k.cover) continue;
        const Vec4 known = c->m_pTargets->Find(marra)->seenPosition;
        EXPECT_EQ(cover->tag, CTacticCapture::kTagTakeCover) << k.what;
        EXPECT_EQ(cover->targetActor, marra) << k.what;
        EXPECT_FLOAT_EQ(cover->targetPosition.x, known.x) << k.what;
        EXPECT_EQ(retreat->tag, CTacticCapture::kTagSuppressRetreat) << k.what;
        EXPECT_EQ(retreat->targetActor, marra) << k.what;
        EXPECT_FLOAT_EQ(retreat->value, 1.5f) << k.what;
        EXPECT_FLOAT_EQ(retreat->targetPosition.y, known.y) << k.what;
    }
}
