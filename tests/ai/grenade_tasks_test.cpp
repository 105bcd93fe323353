// The grenade task on the demo act: the captain in room 2 who sees Marra in room 1 wishes a grenade; the task throws
// at the release state (a grenade actor with him as thrower, his carried object spent, the trigger held a second) and
// refuses without a grenade, at a target too close, or when the graph never lets go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/actor_collision_damage.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_manager.h"
#include "ai/ai_task_list.h"
#include "ai/difficulty_accuracy.h"
#include "ai/grenade_throw.h"
#include "ai/tactics/tactic_door_entry.h"
#include "ai/tactics/tactic_manager.h"
#include "ai/target_list.h"
#include "game/game_ray_cast.h"
#include "camera/sequence/object_keys.h"
#include "character/character_controller.h"
#include "physics/physics_characters.h"
#include "game/game_flow.h"
#include "tests/ai/demo_area.h"
#include "tests/support/regression_inputs.h"
#include "world/game_map.h"
#include "world/map.h"

extern ZWMap* g_ZWLiveMap;

namespace {

constexpr uint32_t kKeyCardUid = 2012;  // a content item of room 2 standing in for the carried grenade

class GrenadeTasks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadDemoAreaWithTeams(*m_map));
        AIBeginLevel();
        g_GrenadeTaskCounts = {};
        AIFrameTime = 1.0f / 30.0f;
        CActorManager* actors = GetActorManager();
        marra = actors->FindActorById(100);
        captain = actors->FindActorById(102);
        ASSERT_TRUE(marra && captain && captain->m_pController);
        c = captain->m_pController;
        character.currentState = 0;
        c->m_pCharacter = &character;
        c->m_bHasCharacter = 1;
        captain->m_iCarriedCount = 1;
        captain->m_auCarriedContent[0] = kKeyCardUid;
        captain->m_aiCarriedEntry[0] = -1;  // no entry: the least reach is the default 250
        // Where the walk has them: her feet a unit into room 1's floor, his on room 2's.
        marra->SetPosition(MakeVec3(200, 300, -1), true);
        captain->SetPosition(MakeVec3(740, 120, -1), true);
        captain->m_iRegion = 1;
        marra->m_iRegion = 0;
        c->m_pTargets->UpdateTarget(marra, true, 0, nullptr, nullptr, nullptr, true);
    }
    void TearDown() override {
        if (c) c->m_pCharacter = nullptr, c->m_bHasCharacter = 0;
        AIEndLevel();
        AIShutdown();
        g_ZWLiveMap = nullptr;
    }
    int GrenadeActors() const {
        int n = 0;
        for (CActor& a : GetActorManager()->Actors()) n += a.m_eType == ActorType_Grenade ? 1 : 0;
        return n;
    }
    int TaskSlot() const { return c->m_pTasks ? c->m_pTasks->FindTaskIndex(Task_Grenade) : -1; }
    std::unique_ptr<QenMap> m_map = std::make_unique<QenMap>();
    CharacterController character;
    CActor* marra = nullptr;
    CActor* captain = nullptr;
    CAIController* c = nullptr;
};

}  // namespace

TEST_F(GrenadeTasks, ASoldierSeeingHisTargetInAnotherRoomWishesAGrenadeAndThrowsItAtTheRelease) {
    // Seen now in another region, beyond twice the least reach: the wish gives the task (once while it runs); in his
    // own region he shoots instead.
    marra->m_iRegion = 1;
    c->WishToThrowGrenade();
    EXPECT_LT(TaskSlot(), 0);
    marra->m_iRegion = 0;
    c->m_pTargets->GetCurrent()->timeSinceSeen = 0.0f;
    c->WishToThrowGrenade();
    c->WishToThrowGrenade();
    ASSERT_GE(TaskSlot(), 0);
    EXPECT_EQ(g_GrenadeTaskCounts.tasks, 1);
    AITask task = c->m_pTasks->m_aTasks[TaskSlot()];
    EXPECT_EQ(c->m_iGrenadePhase, 1);
    // The first phase: the throw solved under room 2's ceiling, the grenade animation and the standing wind-up
    // from the idle.
    EXPECT_EQ(c->DoGrenade(task, 1), TaskResult_InProgress);
    EXPECT_EQ(c->m_iGrenadePhase, 2);
    EXPECT_EQ(captain->m_eAnimation, AN_Grenade);
    EXPECT_EQ(c->m_iCharacterState, 421);
    const Vec3 v = Vec3FromVec4(c->m_vGrenadeVelocity);
    EXPECT_GT(Vec3Length(v), 500.0f);
    EXPECT_LT(v.x, 0.0f) << "towards room 1";
    // Its arc's apex passes under the 300-unit ceiling (the planner's own apex time keeps 225 clear of it).
    const float tau = -v.z / 980.0f;
    EXPECT_GT(captain->GetGripPosition().z + v.z * tau + 490.0f * tau * tau, -300.0f);
    // While the task runs the wind-up holds against other requests; a fall or a death still cuts it.
    captain->SetAnimation(AN_Walk1);
    captain->SetAnimation(AN_Stand);
    EXPECT_EQ(captain->m_eAnimation, AN_Grenade);
    // The second phase waits for a release state.
    character.currentState = 442;
    EXPECT_EQ(c->DoGrenade(task, 1), TaskResult_InProgress);
    EXPECT_EQ(GrenadeActors(), 0);
    character.currentState = 444;
    c->m_bMayFire = 1;
    EXPECT_EQ(c->DoGrenade(task, 1), TaskResult_Succeeded);
    EXPECT_EQ(GrenadeActors(), 1);
    EXPECT_EQ(captain->m_iCarriedCount, 0);
    EXPECT_EQ(captain->m_auCarriedContent[0], 0u);
    EXPECT_EQ(c->m_bMayFire, 0);
    EXPECT_FLOAT_EQ(c->m_fFireDelay, 1.0f);
    EXPECT_FLOAT_EQ(c->m_fLastGrenadeTime, AITime);
    EXPECT_EQ(g_GrenadeTaskCounts.thrown, 1);
    for (CActor& a : GetActorManager()->Actors())
        if (CGrenade* g = dynamic_cast<CGrenade*>(&a)) {
            EXPECT_EQ(g->Thrower(), captain);
            EXPECT_EQ(g->m_uThrownContent, int32_t(kKeyCardUid));
        }
    EXPECT_EQ(captain->m_eAnimation, AN_Stand) << "the throw gives back what he did before the wind-up";
    // Nothing left to throw: the wish gives no second task, a task given anyway fails.
    c->m_iGrenadesThrown = 0;
    const int tasks = g_GrenadeTaskCounts.tasks;
    c->WishToThrowGrenade();
    EXPECT_EQ(g_GrenadeTaskCounts.tasks, tasks);
    EXPECT_EQ(c->DoGrenade(task, 1), TaskResult_Failed);
}

// The actor scan sees a live grenade although it has no controller: one landing within 48 units sends the soldier
// running from it, once; one farther off, or a soldier blind to grenades, is left as he was.
TEST_F(GrenadeTasks, TheScanSendsASoldierRunningFromAGrenadeAtHisFeet) {
    CGrenade* g = dynamic_cast<CGrenade*>(GetActorManager()->CreateActor(ActorType_Grenade));
    ASSERT_TRUE(g);
    g->SetThrower(marra);
    const struct {
        const char* what;
        float offset;
        int32_t perception;
        bool running;
        int tasks;
    } rows[] = {
        {"at his feet", 40.0f, 15, false, 1},
        {"beyond reach", 50.0f, 15, false, 0},
        {"already running from it", 40.0f, 15, true, 1},
        {"blind to grenades", 40.0f, 15 & ~2, false, 0},
    };
    for (const auto& r : rows) {
        c->RemoveTasksOfKind(Task_RunFrom);
        if (r.running) {
            AITask t = {};
            MakeAITask(&t, 0, Task_RunFrom, nullptr, 0.0f, nullptr, g, 0, false, 1, kAITaskKeepAnimation, nullptr);
            c->AddTask(t, false);
        }
        c->m_iPerceptionFlags = r.perception;
        const Vec3 at = Vec3Add(captain->GetPosition(), MakeVec3(r.offset, 0, 0));
        g->SetPosition(at, true);
        c->ScanActors(true);
        int n = 0;
        const AITask* found = nullptr;
        for (int i = 0; c->m_pTasks && i < c->m_pTasks->m_iTaskCount; ++i)
            if (c->m_pTasks->m_aTasks[i].kind == Task_RunFrom) ++n, found = &c->m_pTasks->m_aTasks[i];
        EXPECT_EQ(n, r.tasks) << r.what;
        if (found && !r.running) {
            EXPECT_EQ(found->targetActor, g) << r.what;
            EXPECT_FLOAT_EQ(found->targetPosition.x, at.x) << r.what;
        }
    }
    c->m_iPerceptionFlags = 15;
}

TEST_F(GrenadeTasks, TheTaskRefusesATargetTooCloseAndAGraphThatNeverLetsGo) {
    // A target within twice the least reach (no target entry: the task's position) aborts the first phase.
    AITask close = {};
    const Vec4 at = Vec4FromVec3(Vec3Add(captain->m_vPosition, MakeVec3(100, 0, 0)));
    MakeAITask(&close, 0, Task_Grenade, &at, kAITaskNoTimeLimit, nullptr, nullptr, 0, false, 5, kAITaskKeepAnimation,
               nullptr);
    c->m_pTargets->GetCurrent()->actor = nullptr;
    c->m_iGrenadePhase = 1;
    EXPECT_EQ(c->DoGrenade(close, 1), TaskResult_Aborted);
    EXPECT_EQ(GrenadeActors(), 0);
    // A wind-up that never reaches a release state ends after 3 s without a throw.
    captain->SetAnimation(AN_Grenade);
    captain->m_fAnimationTime = AITime;
    c->m_iGrenadePhase = 2;
    character.currentState = 442;
    int frames = 0;
    int32_t result = TaskResult_InProgress;
    for (; frames < 200 && result == TaskResult_InProgress; ++frames) {
        AITime += AIFrameTime;
        result = c->DoGrenade(close, 1);
    }
    EXPECT_EQ(result, TaskResult_Aborted);
    EXPECT_NEAR(frames * AIFrameTime, 3.0f, 0.1f);
    EXPECT_EQ(GrenadeActors(), 0);
    EXPECT_EQ(captain->m_iCarriedCount, 1);
    // No carried object: the task fails at once.
    captain->m_iCarriedCount = 0;
    c->m_iGrenadePhase = 1;
    EXPECT_EQ(c->DoGrenade(close, 1), TaskResult_Failed);
}


// A grenade task that ends without a tactic puts his weapon back in hand when the hand lets go of it: the object
// the hand was linked to is hidden and the weapon shown; a hand holding it already, or another task's end, changes
// nothing.
TEST_F(GrenadeTasks, AFinishedThrowPutsTheGunBackInHand) {
    ZWMap* map = GetLiveMap();
    ASSERT_TRUE(map);
    int weapon = -1, key = -1;
    for (int i = 0; i < map->GetContentCount(); ++i)
        if (const ZWContent* k = map->GetContent(i)) {
            if (k->uid == kKeyCardUid) key = i;
            else if (weapon < 0) weapon = i;
        }
    ASSERT_GE(weapon, 0);
    ASSERT_GE(key, 0);
    captain->m_uHeldContent = map->GetContent(weapon)->uid;
    const auto give = [&](int32_t kind) {
        AITask t = {};
        const Vec4 at = Vec4FromVec3(marra->m_vPosition);
        MakeAITask(&t, 0, kind, &at, kAITaskNoTimeLimit, nullptr, nullptr, 0, false, 5, kAITaskKeepAnimation, nullptr);
        c->AddTask(t, false);
        return c->m_pTasks->FindTaskIndex(kind);
    };
    const struct {
        int32_t kind, pendingBefore, pendingAfter;
        bool taken;
    } cases[] = {
        {Task_Wait, 0, 0, false},     // another task's end leaves the hand as it is
        {Task_Grenade, 0, 1, true},   // the throw's end takes the weapon
        {Task_Grenade, 1, 1, false},  // a hand that holds it is left as it is
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.kind * 10 + k.pendingBefore);
        captain->ReleaseContentLink();
        captain->m_iContentLink = key;  // the hand on the thrown object
        ShowContentItem(map, key, 0);
        HideContentItem(map, weapon, 0, 0);  // the weapon put away
        captain->m_bContentLinkPending = k.pendingBefore;
        const int slot = give(k.kind);
        ASSERT_GE(slot, 0);
        c->FinishTask(slot, TaskResult_Succeeded);
        EXPECT_LT(c->m_pTasks->FindTaskIndex(k.kind), 0);
        EXPECT_EQ(captain->m_bContentLinkPending, k.pendingAfter);
        EXPECT_EQ(g_ContentInventories.Hidden(key), k.taken);
        EXPECT_EQ(g_ContentInventories.Hidden(weapon), !k.taken);
    }
    ShowContentItem(map, weapon, 0);
    ShowContentItem(map, key, 0);
}

// A target whose feet sink a unit or two under room 1's floor still has its rectangle: the first phase solves the
// throw (before, the planner found no rectangle a unit under the floor and refused every throw of the demo).
TEST_F(GrenadeTasks, ATargetWhoseFeetSinkUnderTheFloorIsThrownAt) {
    for (const float z : {-1.0f, 0.0f, 2.0f}) {
        marra->SetPosition(MakeVec3(200, 300, z), true);
        c->m_pTargets->UpdateTarget(marra, true, 0, nullptr, nullptr, nullptr, true);
        c->m_pTargets->GetCurrent()->timeSinceSeen = 0.0f;
        AITask task = {};
        const Vec4 at = Vec4FromVec3(marra->m_vPosition);
        MakeAITask(&task, 0, Task_Grenade, &at, kAITaskNoTimeLimit, nullptr, marra, 0, false, 5, kAITaskKeepAnimation,
                   nullptr);
        c->m_iGrenadePhase = 1;
        captain->SetAnimation(AN_Stand);
        character.currentState = 0;
        EXPECT_EQ(c->DoGrenade(task, 0), TaskResult_InProgress) << z;
        EXPECT_EQ(c->m_iGrenadePhase, 1) << z << ": the runner's first call does nothing";
        EXPECT_EQ(c->DoGrenade(task, 1), TaskResult_InProgress) << z;
        EXPECT_EQ(c->m_iGrenadePhase, 2) << z;
    }
    EXPECT_EQ(g_GrenadeTaskCounts.refused, 0);
}

namespace {

// The world of the arc tests: a wall across x = s_wallX (a static hit) or a soldier there (a character hit).
float s_wallX = 0.0f;
int32_t s_wallKind = kGameRayHitStatic;
int s_rays = 0;
int WallRay(const Vec3& start, const Vec3& direction, float length, uint32_t, const void*, int, GameRayHit* out) {
    ++s_rays;
    const Vec3 end = Vec3Add(start, Vec3Scale(direction, length));
    if ((start.x - s_wallX) * (end.x - s_wallX) > 0.0f || start.x == end.x) return 0;
    const float f = (s_wallX - start.x) / (end.x - start.x);
    *out = GameRayHit{};
    out->kind = s_wallKind;
    out->point = Vec3Add(start, Vec3Scale(Vec3Sub(end, start), f));
    out->fraction = f;
    out->distance = f * length;
    return 1;
}

}  // namespace

// The arc test: a wall across the flight blocks it, a wall at the landing is where it comes down, a soldier in the
// way does not count; the wish holds back at a blocked arc (counted), looks again only half a second later, and
// throws at no target that stands within 450 units of the thrower's friend.
TEST_F(GrenadeTasks, TheWishThrowsAlongAClearArcAndAtNoTargetNearAFriend) {
    const Vec3 grip = captain->GetGripPosition();
    GrenadeThrow plan{};
    ASSERT_TRUE(SolveGrenadeThrow(grip, marra->m_vPosition, plan, false));
    const struct {
        const char* name;
        float wallX;
        int32_t kind;
        bool clear;
    } cases[] = {{"nothing in the way", 5000.0f, kGameRayHitStatic, true},
                 {"a wall half way", 450.0f, kGameRayHitStatic, false},
                 {"a door leaf half way", 450.0f, kGameRayHitOtherBody, false},
                 {"a soldier half way", 450.0f, kGameRayHitCharacter, true},
                 {"the wall at the landing", 230.0f, kGameRayHitStatic, true}};
    for (const auto& k : cases) {
        s_wallX = k.wallX, s_wallKind = k.kind;
        SetGameRayCastHook(WallRay);
        EXPECT_EQ(GrenadeArcIsClear(grip, plan, marra->m_vPosition, nullptr), k.clear) << k.name;
        SetGameRayCastHook(nullptr);
    }
    GrenadeThrow nan = plan;
    nan.velocity.x = NAN;
    EXPECT_FALSE(GrenadeArcIsClear(grip, nan, marra->m_vPosition, nullptr));

    c->m_pTargets->GetCurrent()->timeSinceSeen = 0.0f;
    s_wallX = 450.0f, s_wallKind = kGameRayHitStatic, s_rays = 0;
    SetGameRayCastHook(WallRay);
    c->WishToThrowGrenade();
    EXPECT_LT(TaskSlot(), 0);
    EXPECT_EQ(g_GrenadeTaskCounts.blocked, 1);
    const int rays = s_rays;
    c->WishToThrowGrenade();
    EXPECT_EQ(s_rays, rays) << "no second look within half a second";
    SetGameRayCastHook(nullptr);
    // Half a second on, the way clear: but the guard stands 300 units from her.
    AITime += 0.5f;
    CActor* guard = GetActorManager()->FindActorById(101);
    ASSERT_NE(guard, nullptr);
    guard->SetPosition(MakeVec3(200, 0, -1), true);
    ASSERT_EQ(c->GetBehaviourTo(guard), BehaviourToGroup_Friend);
    c->WishToThrowGrenade();
    EXPECT_LT(TaskSlot(), 0);
    guard->SetPosition(MakeVec3(700, 320, -1), true);
    c->WishToThrowGrenade();
    EXPECT_GE(TaskSlot(), 0);
    EXPECT_EQ(g_GrenadeTaskCounts.tasks, 1);
}

// The door entry's point man before the door: with a grenade in hand he leans through it (his place, along the
// door's direction) ahead of the grenade task and comes back once it is thrown, or once the task ends without a throw
// (his target too close); with nothing to throw he gets only the grenade task, which fails. The grenade aims as deep
// into room 1 along the door's line as the room goes and the arc from his hand stays clear of walls.
// The door's grenade goes at her while she is seen, at a point along the door's line when she is not known, and not
// at all while she is remembered where he cannot see (the lean comes back and the entry says how the throw ended).
TEST_F(GrenadeTasks, TheDoorEntrysPointManLeansThroughTheDoorForHisThrowAndBack) {
    enum Known { kSeenNow, kUnknown, kRememberedUnseen };
    struct Case {
        const char* what;
        bool carries;
        Vec3 her;
        Known known;
        Vec3 him;
        bool thrown;
        float wallX;       // a wall across room 1 there (none far off)
        float aimX;        // the grenade task's aim along the door's line (y 200)
        const char* back;  // the entry's line once he is back from the door (none without a lean)
    };
    const Vec3 inRoom2 = MakeVec3(740, 120, -1), byTheDoor = MakeVec3(510, 200, -1);
    const Case cases[] = {
        {"a grenade in hand, thrown at her", true, MakeVec3(200, 300, -1), kSeenNow, inRoom2, true, 5000.0f, 0.0f,
         "TaskResult_Succeeded"},
        {"a grenade in hand, she is too close: no throw", true, MakeVec3(640, 150, -1), kSeenNow, inRoom2, false,
         5000.0f, 0.0f, "TaskResult_Aborted"},
        {"nothing to throw", false, MakeVec3(200, 300, -1), kSeenNow, inRoom2, false, 5000.0f, 0.0f, nullptr},
        // Beyond the wall an arc meets it more than 100 short of its landing: the farthest aim it lets land.
        {"a wall across room 1 at x 170", true, MakeVec3(200, 300, -1), kSeenNow, inRoom2, true, 170.0f, 100.0f,
         "TaskResult_Succeeded"},
        // By the door that aim lies within twice his least reach (500), which the task refuses: the farthest in
        // the room instead, and thrown there.
        {"by the door, the wall's aim too close to him", true, MakeVec3(200, 300, -1), kUnknown, byTheDoor, true,
         170.0f, 0.0f, "TaskResult_Succeeded"},
        // Remembered behind the wall, neither her last-seen point nor her aim point in his sight: no target.
        {"she is remembered where he cannot see", true, MakeVec3(100, 300, -1), kRememberedUnseen, inRoom2, false,
         170.0f, 100.0f, "TaskResult_Failed"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c->m_pTasks->m_iTaskCount = 0;
        c->m_ePeekStage = PeekStage_WaitingToPeek;
        c->m_fPeekAmount = 0.0f;
        c->m_iGrenadesThrown = 0;
        captain->m_iCarriedCount = k.carries ? 1 : 0;
        captain->m_auCarriedContent[0] = k.carries ? kKeyCardUid : 0u;
        captain->SetAnimation(AN_Stand);
        captain->SetPosition(k.him, true);
        character.currentState = 0;
        marra->SetPosition(k.her, true);
        c->m_pTargets->Remove(marra);
        if (k.known != kUnknown) c->m_pTargets->UpdateTarget(marra, true, 0, nullptr, nullptr, nullptr, true);
        if (k.known == kRememberedUnseen) c->m_pTargets->AgeEntries();
        ASSERT_NE(c->m_pTeam, nullptr);
        auto* t = static_cast<CTacticDoorEntry*>(CTacticManager::CreateTactic(Tactic_DoorEntry, c->m_pTeam));
        ASSERT_NE(t, nullptr);
        t->Start({nullptr, 0, CTacticDoorEntry::kEntryGrenade, 0, 0, 0});
        t->AddMember(captain);
        c->m_pTactic = t;
        t->doorPoint = MakeVec3(400, 200, -1);
        t->doorDirection = MakeVec3(-1, 0, 0);
        t->farRegion = 0;  // room 1
        const Vec3 place = captain->GetPosition();
        const int before = GrenadeActors();
        AITask walk = {};
        s_wallX = k.wallX, s_wallKind = kGameRayHitStatic;
        SetGameRayCastHook(WallRay);
        t->OnTaskFinished(captain, &walk, TaskResult_Succeeded, CTacticDoorEntry::kTagToDoor);
        if (k.known != kRememberedUnseen) SetGameRayCastHook(nullptr);  // the wall also hides her from him

        const int g = c->FindTaskIndex(Task_Grenade), l = c->FindTaskIndex(Task_GrenadeThroughDoor);
        ASSERT_GE(g, 0);
        EXPECT_EQ(c->GetTaskSlot(g)->tag, CTacticDoorEntry::kTagGrenade);
        // 1000 through the door lies beyond room 1's far wall (x 0): the farthest point short of it in room 1.
        EXPECT_NEAR(c->GetTaskSlot(g)->targetPosition.x, k.aimX, 1e-3f);
        EXPECT_NEAR(c->GetTaskSlot(g)->targetPosition.y, 200.0f, 1e-3f);
        if (!k.carries) {
            EXPECT_LT(l, 0);
        } else {
            ASSERT_GE(l, 0);
            const AITask& lean = *c->GetTaskSlot(l);
            EXPECT_LT(l, g) << "ahead of the grenade task";
            EXPECT_TRUE(lean.continueFlag) << "the grenade task runs after it";
            EXPECT_EQ(lean.tag, CTacticDoorEntry::kTagGrenade);
            EXPECT_EQ(lean.tactic, t);
            EXPECT_NEAR(lean.targetPosition.x, place.x, 1e-3f);
            EXPECT_NEAR(lean.targetPosition.y, place.y, 1e-3f);
            EXPECT_EQ(lean.secondPosition.x, -1.0f);
        }
        // The frames: the wind-up, then the graph's release state.
        float most = 0.0f;
        int frames = 0;
        ConsoleCapture console;
        for (; frames < 40 && (c->HasTaskKind(Task_Grenade) || c->HasTaskKind(Task_GrenadeThroughDoor)); ++frames) {
            if (frames == 3) character.currentState = 444;
            c->m_bMayFire = 1;
            c->RunTasks();
            most = std::max(most, c->m_fPeekAmount);
        }
        SetGameRayCastHook(nullptr);
        EXPECT_LT(frames, 40) << "both tasks end";
        EXPECT_EQ(GrenadeActors() - before, k.thrown ? 1 : 0);
        if (k.carries) {
            EXPECT_GT(most, 0.0f) << "he leaned out";
        }
        EXPECT_EQ(c->m_fPeekAmount, 0.0f) << "and is back";
        EXPECT_EQ(c->m_ePeekStage, PeekStage_WaitingToPeek);
        const std::string said = console.Take();
        if (k.back) {
            EXPECT_NE(said.find(std::string("Guard Captain is back from the door (") + k.back + ")"), std::string::npos)
                << said;
        } else {
            EXPECT_EQ(said.find("back from the door"), std::string::npos) << said;
        }
        c->m_pTactic = nullptr;
        CTacticManager::ReleaseAll();
    }
}

// The soldiers' accuracy is their NPC record's times the difficulty's accuracy factor (float 3 of the act's
// difficulty record: 0.9, 1.0, 1.1 in the demo act's levels 0..2, the map reader's defaults); the reload's aim
// settle time divides it out.
using DifficultyAccuracy = GrenadeTasks;
TEST_F(DifficultyAccuracy, TheRecordsAccuracyTimesTheLevelsFactorAndTheReloadsSettleTimeWithout) {
    const int32_t saved = CurrentDifficulty;
    const int32_t record = c->m_iNpcRecord;
    ASSERT_GE(record, 0);
    float recordAccuracy = 0.0f;
    std::memcpy(&recordAccuracy, &m_map->m_npcs[size_t(record)].words[52], sizeof recordAccuracy);
    ASSERT_GT(recordAccuracy, 0.0f);
    const struct {
        int32_t level;
        float factor;
    } cases[] = {{0, 0.9f}, {1, 1.0f}, {2, 1.1f}, {7, 1.0f}};
    for (const auto& k : cases) {
        CurrentDifficulty = k.level;
        EXPECT_FLOAT_EQ(GetDifficultyAccuracyFactor(), k.factor) << k.level;
        c->ReadNpcSettings(record);
        EXPECT_FLOAT_EQ(c->m_fAccuracy, recordAccuracy * k.factor) << k.level;
        // A reload that ends outside cover: the settle time is the record's accuracy x 0.2 at every level.
        AITask reload = {};
        MakeAITask(&reload, 0, Task_Reload, nullptr, kAITaskNoTimeLimit, nullptr, nullptr, 0, false, 5,
                   kAITaskKeepAnimation, nullptr);
        c->m_bReloading = 1;
        character.currentState = 0;
        EXPECT_EQ(c->DoReload(reload, 1), TaskResult_Succeeded) << k.level;
        EXPECT_NEAR(c->m_fAimSettleTime, recordAccuracy * 0.2f, 1e-5f) << k.level;
    }
    // A record of no number counts 1.
    const uint32_t old = m_map->m_player.difficulty[1][3];
    const float nan = NAN;
    std::memcpy(&m_map->m_player.difficulty[1][3], &nan, sizeof nan);
    CurrentDifficulty = 1;
    EXPECT_FLOAT_EQ(GetDifficultyAccuracyFactor(), 1.0f);
    m_map->m_player.difficulty[1][3] = old;
    CurrentDifficulty = saved;
}

// The water's knock-downs reported on the physics step's thread reach the soldier on the AI update's: a hostile
// soldier counts as swept off its feet for each notice (the score keeps each id once); the player and unknown
// characters count nothing.
using SweptByWater = GrenadeTasks;
TEST_F(SweptByWater, TheStepsNoticesReachTheSoldierOnTheAIUpdate) {
    static int swept;
    static int32_t lastId;
    swept = 0, lastId = -1;
    const ActorDamageHooks saved = g_ActorDamageHooks;
    g_ActorDamageHooks.score = [](int32_t event, const CActor& victim, float) {
        if (event == kActorScoreSwept) ++swept, lastId = victim.m_iId;
    };
    InstallSweptByWater();
    ASSERT_NE(g_PhysicsCharacterHooks.sweptByWater, nullptr);
    CharacterController stranger;
    std::thread step([&] {
        for (int i = 0; i < 3; ++i) g_PhysicsCharacterHooks.sweptByWater(&character);
        g_PhysicsCharacterHooks.sweptByWater(&stranger);
        g_PhysicsCharacterHooks.sweptByWater(nullptr);
    });
    step.join();
    EXPECT_EQ(TakeSweptByWaterNotices(), 3);
    EXPECT_EQ(swept, 3);
    EXPECT_EQ(lastId, captain->m_iId);
    EXPECT_EQ(TakeSweptByWaterNotices(), 0) << "taken once";
    // The player swept by the water is no feat.
    marra->NoteSweptOffFeet();
    EXPECT_EQ(swept, 3);
    g_ActorDamageHooks = saved;
}

// A death field's enter on the physics step's thread takes the soldier's health on the AI update's, not before: the
// step's changes wait, an unknown character's are dropped, and those the level end finds go with the level.
TEST_F(SweptByWater, AHealthChangeOfTheStepReachesTheActorOnTheAIUpdate) {
    const PhysicsCharacterHooks saved = g_PhysicsCharacterHooks;
    InstallSweptByWater();
    ASSERT_NE(g_PhysicsCharacterHooks.changeHealth, nullptr);
    captain->m_fHealth = 1.0f;
    CharacterController stranger;
    std::thread step([&] {
        g_PhysicsCharacterHooks.changeHealth(&character, -0.25f);
        g_PhysicsCharacterHooks.changeHealth(&character, -0.75f);
        g_PhysicsCharacterHooks.changeHealth(&stranger, -1.0f);
        g_PhysicsCharacterHooks.changeHealth(nullptr, -1.0f);
        g_PhysicsCharacterHooks.changeHealth(&character, std::nanf(""));
    });
    step.join();
    EXPECT_EQ(captain->m_fHealth, 1.0f) << "nothing changes on the step's thread";
    EXPECT_EQ(TakeStepHealthChanges(), 2);
    EXPECT_TRUE(captain->IsDead());
    EXPECT_EQ(TakeStepHealthChanges(), 0) << "taken once";
    captain->m_fHealth = 1.0f;
    g_PhysicsCharacterHooks.changeHealth(&character, -1.0f);
    DropStepHealthChanges();
    EXPECT_EQ(TakeStepHealthChanges(), 0);
    EXPECT_EQ(captain->m_fHealth, 1.0f);
    g_PhysicsCharacterHooks = saved;
}

// A grenade the soldier sees (where it lies, within his view, thrown by another) is told to his team, and its
// thrower becomes his target when he knows none and the thrower is an enemy; one behind him or his own is not told.
TEST_F(GrenadeTasks, TheScanTellsTheTeamOfAGrenadeInViewAndTakesItsThrowerAsTarget) {
    CGrenade* g = dynamic_cast<CGrenade*>(GetActorManager()->CreateActor(ActorType_Grenade));
    ASSERT_TRUE(g);
    ASSERT_TRUE(c->m_pTeam);
    CActor* guard = GetActorManager()->FindActorById(101);
    ASSERT_TRUE(guard);
    enum Thrower { Hers, His, Mates };
    const struct {
        const char* what;
        float ahead;  // along his view (+y: a character without a skeleton looks that way)
        Thrower thrower;
        bool knowsTarget;
        bool told;
    } rows[] = {
        {"ahead, hers", 150.0f, Hers, true, true},
        {"ahead, hers, no target known", 150.0f, Hers, false, true},
        {"behind him", -150.0f, Hers, false, false},
        {"ahead, his own", 150.0f, His, false, false},
        {"ahead, his mate's, no target known", 150.0f, Mates, false, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        g->SetThrower(r.thrower == His ? captain : r.thrower == Mates ? guard : marra);
        g->SetPosition(Vec3Add(captain->GetPosition(), MakeVec3(0, r.ahead, -50)), true);
        c->m_pTargets->Remove(marra);
        if (r.knowsTarget) c->m_pTargets->UpdateTarget(marra, true, 0, nullptr, nullptr, nullptr, true);
        c->m_iPerceptionFlags = 2;  // grenades only
        const uint32_t posted = c->m_pTeam->m_EventQueue.posted;
        c->ScanActors(true);
        EXPECT_EQ(c->m_pTeam->m_EventQueue.posted - posted, r.told ? 1u : 0u);
        EXPECT_EQ(c->m_pTargets->Contains(marra), r.knowsTarget || (r.told && r.thrower == Hers));
        EXPECT_FALSE(c->m_pTargets->Contains(guard)) << "a mate is no target";
    }
    c->m_iPerceptionFlags = 15;
}

// The grenade task's target: her place now while she is seen; else the last place or aim point he remembers when
// he can see it (his forward axis here is +y, room 2 clear of walls unless a row puts one across x); a tactic's
// order at her, neither point in his sight, is lobbed at the place the order names; an order naming no one (the
// door entry's aim) and a task no tactic gave find none; with no current target the task's own position.
TEST_F(GrenadeTasks, TheTaskTakesTheTargetItSeesOrElseTheOrdersPlace) {
    auto* combat = CTacticManager::CreateTactic(Tactic_Combat, c->m_pTeam);
    ASSERT_NE(combat, nullptr);
    enum Giver { kCombatOrder, kOrderNamingNoOne, kNoTactic };
    enum Pick { kHerNow, kSeen, kAim, kOrder, kNone };
    struct Case {
        const char* what;
        float unseen;  // her entry's time since seen
        Vec3 seen, aim;
        float wallX;
        Giver giver;
        Pick pick;
    };
    const Vec3 ahead = MakeVec3(740, 700, -1), aheadAim = MakeVec3(760, 700, -50);
    const Vec3 behind = MakeVec3(740, -300, -1), away = MakeVec3(200, 300, -1), awayAim = MakeVec3(200, 300, -50);
    const Vec3 pastWall = MakeVec3(600, 520, -1), pastWallAim = MakeVec3(600, 520, -50);
    const Case cases[] = {
        {"seen now: her place, whatever he remembers", 0.0f, behind, behind, 5000.0f, kCombatOrder, kHerNow},
        {"unseen, her last place ahead of him", 4.0f, ahead, behind, 5000.0f, kCombatOrder, kSeen},
        {"unseen, her last place behind him, her aim point ahead", 4.0f, behind, aheadAim, 5000.0f, kNoTactic, kAim},
        {"unseen, both points outside his cone, the team's order", 31.0f, away, awayAim, 5000.0f, kCombatOrder,
         kOrder},
        {"unseen, both points past a wall, the team's order", 31.0f, pastWall, pastWallAim, 650.0f, kCombatOrder,
         kOrder},
        {"unseen, both outside his cone, an order naming no one", 31.0f, away, awayAim, 5000.0f, kOrderNamingNoOne,
         kNone},
        {"unseen, both outside his cone, a task no tactic gave", 31.0f, away, awayAim, 5000.0f, kNoTactic, kNone},
    };
    const Vec3 orderPlace = MakeVec3(210, 310, -1);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        s_wallX = k.wallX, s_wallKind = kGameRayHitStatic;
        SetGameRayCastHook(WallRay);
        ActorSlotEntry* e = c->m_pTargets->GetCurrent();
        ASSERT_TRUE(e && e->actor == marra);
        e->timeSinceSeen = k.unseen;
        e->seenPosition = Vec4FromVec3(k.seen, 0.0f);
        e->aimPoint = Vec4FromVec3(k.aim, 0.0f);
        AITask task = {};
        const Vec4 at = Vec4FromVec3(orderPlace, 0.0f);
        CActor* named = k.giver == kOrderNamingNoOne ? nullptr : marra;
        MakeAITask(&task, 10, Task_Grenade, &at, kAITaskNoTimeLimit, nullptr, named, 0, false, 45, kAITaskKeepAnimation,
                   k.giver == kNoTactic ? nullptr : combat);
        Vec3 point = MakeVec3(-1, -1, -1);
        const bool found = c->GetGrenadeTarget(&task, point);
        SetGameRayCastHook(nullptr);
        EXPECT_EQ(found, k.pick != kNone);
        const Vec3 want = k.pick == kHerNow ? marra->m_vPosition
                          : k.pick == kSeen ? k.seen
                          : k.pick == kAim  ? k.aim
                                            : orderPlace;
        if (found && k.pick != kNone) {
            EXPECT_NEAR(point.x, want.x, 1e-3f);
            EXPECT_NEAR(point.y, want.y, 1e-3f);
            EXPECT_NEAR(point.z, want.z, 1e-3f);
        }
    }
    // Without a current target: the task's own position, whoever gave it.
    c->m_pTargets->Remove(marra);
    AITask task = {};
    const Vec4 at = Vec4FromVec3(orderPlace, 0.0f);
    MakeAITask(&task, 0, Task_Grenade, &at, kAITaskNoTimeLimit, nullptr, nullptr, 0, false, 5, kAITaskKeepAnimation,
               nullptr);
    Vec3 point = {};
    EXPECT_TRUE(c->GetGrenadeTarget(&task, point));
    EXPECT_NEAR(point.x, orderPlace.x, 1e-3f);
    CTacticManager::ReleaseAll();
}

// The team's order after she has been out of his sight for 30 s ends in a throw: the first phase takes the order's
// place, the release lobs the grenade there (turned to it), and the throw counts as one at a tactic's order.
TEST_F(GrenadeTasks, AnOrderedGrenadeAtAPlaceOutOfHisSightIsThrownThere) {
    auto* combat = CTacticManager::CreateTactic(Tactic_Combat, c->m_pTeam);
    ASSERT_NE(combat, nullptr);
    SetGameRayCastHook(nullptr);
    ActorSlotEntry* e = c->m_pTargets->GetCurrent();
    ASSERT_TRUE(e && e->actor == marra);
    e->timeSinceSeen = 31.0f;
    const Vec3 place = MakeVec3(200, 300, -1);  // outside his cone (his forward axis +y)
    e->seenPosition = Vec4FromVec3(place, 0.0f), e->aimPoint = Vec4FromVec3(MakeVec3(200, 300, -50), 0.0f);
    bool wide = false;
    ASSERT_FALSE(captain->CanSeePoint(true, &wide, place));
    AITask order = {};
    const Vec4 at = Vec4FromVec3(place, 0.0f);
    MakeAITask(&order, 10, Task_Grenade, &at, kAITaskNoTimeLimit, nullptr, marra, 0, false, 45, kAITaskKeepAnimation,
               combat);
    c->m_iGrenadePhase = 1;
    captain->SetAnimation(AN_Stand);
    character.currentState = 0;
    EXPECT_EQ(c->DoGrenade(order, 1), TaskResult_InProgress);
    EXPECT_EQ(c->m_iGrenadePhase, 2);
    EXPECT_NEAR(c->m_vGrenadeAim.x, place.x, 1.0f);
    EXPECT_NEAR(c->m_vGrenadeAim.y, place.y, 1.0f);
    character.currentState = 444;
    EXPECT_EQ(c->DoGrenade(order, 1), TaskResult_Succeeded);
    EXPECT_EQ(GrenadeActors(), 1);
    EXPECT_EQ(g_GrenadeTaskCounts.thrown, 1);
    EXPECT_EQ(g_GrenadeTaskCounts.ordered, 1);
    EXPECT_EQ(g_GrenadeTaskCounts.refused, 0);
    const Vec3 look = captain->m_vLook;
    EXPECT_LT(look.x, 0.0f) << "turned to the place at the release";
    CTacticManager::ReleaseAll();
}

// Whether he can act toward a point, which the team asks before it orders a grenade: only with something to throw,
// not at a point more than 150 above him, and within 1.3 rad of his facing (+y here).
TEST_F(GrenadeTasks, HeActsTowardAPointHeFacesWithSomethingInHand) {
    const Vec3 at = captain->GetPosition();
    struct Case {
        const char* what;
        bool carries;
        float angle;  // off his facing, in the ground plane
        float rise;   // the point's height above him (game z negated)
        bool facing;
    } cases[] = {
        {"straight ahead", true, 0.0f, 0.0f, true},
        {"1.2 rad off", true, 1.2f, 0.0f, true},
        {"1.4 rad off", true, -1.4f, 0.0f, false},
        {"behind him", true, 3.1f, 0.0f, false},
        {"ahead, nothing to throw", false, 0.0f, 0.0f, false},
        {"ahead, 200 above him", true, 0.0f, 200.0f, false},
        {"ahead, 140 above him", true, 0.0f, 140.0f, true},
        {"ahead, 200 below him", true, 0.0f, -200.0f, true},
    };
    captain->SetFacing(MakeVec3(0, 1, 0), true, false);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        captain->m_iCarriedCount = k.carries ? 1 : 0;
        captain->m_auCarriedContent[0] = k.carries ? kKeyCardUid : 0u;
        // 400 away: the angle is taken in 3D, so the height's share stays under 0.5 rad in the rows that rise.
        const Vec3 p = MakeVec3(at.x + 400.0f * std::sin(k.angle), at.y + 400.0f * std::cos(k.angle), at.z - k.rise);
        EXPECT_EQ(c->IsFacingPoint(p), k.facing);
    }
}
