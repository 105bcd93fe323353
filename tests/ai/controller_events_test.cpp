// A controller's events, tasks and the AI manager's queries on the demo act's area 0 (rooms 1, 2 and 3 along x,
// floors at z 0, a door at x 400 between 1 and 2, an open way at x 800 into 3): the player in room 1, two guards of
// one active team in room 2.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ai/actor_perception.h"
#include "ai/actors/actor.h"
#include "ai/actors/actor_bullets.h"
#include "ai/actors/actor_manager.h"
#include "ai/ai_object_set.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_manager.h"
#include "ai/tactics/team_manager.h"
#include "ai/ai_task_list.h"
#include "ai/controller_events.h"
#include "ai/event_memory.h"
#include "ai/los_cache.h"
#include "ai/navmesh/nav_queries.h"
#include "ai/path_follow.h"
#include "ai/target_list.h"
#include "character/character_controller.h"
#include "game/acts.h"
#include "game/game_flow.h"
#include "game/game_ray_cast.h"
#include "physics/physics_queries.h"
#include "player/player_record.h"
#include "tests/ai/sight_fixtures.h"
#include "tests/physics/decal_demo_world.h"
#include "tests/physics/physics_fixture.h"
#include "world/game_map.h"
#include "world/map_records.h"

namespace {

class ControllerEvents : public PhysicsFixture {
protected:
    // A game map: the dead-body step reads the act's NPC records.
    ZWMap* NewMap() override { return new QenMap; }
    void SetUp() override {
        PhysicsFixture::SetUp();
        ASSERT_EQ(LoadDecalDemoAct(*map), 1);
        ASSERT_GE(BuildDecalDemoPhysics(*map), 0);
        SetGameRayCastHook(PhysicsGameRayCast);
        GetActorManager()->Reset();
        ReleaseAllControllers();
        team.Init();
        // The zone of the act's team "Deck Guards" (zone 9002: room 2), as the team's set-up gathers it from its
        // record in the game's map (this fixture's map carries no game records).
        team.m_aPatrolRects = {map->FindIndexByUid(kUidRect, 2)};
        team.m_bActivation = CTeamManager::kTeamActive;
        savedPathHooks = g_AIPathHooks;
        g_AIPathHooks.nearZoneEdge = [](int rect, const Vec3& p) {
            ZWMap* live = GetLiveMap();
            return live && NavMesh::IsNearQualifyingEdge(*live, rect, p);
        };
        savedFrameTime = AIFrameTime;
        savedPhase = AIFramePhase;
        AIFrameTime = 1.0f / 30.0f;
        player = GetActorManager()->CreateActor(ActorType_Player, "Marra");
        player->SetPosition(MakeVec3(200, 200, 0), true);
        guard = Guard("guard", 0, MakeVec3(600, 200, 0));
        mate = Guard("mate", 1, MakeVec3(700, 300, 0));
        ASSERT_GE(guard->m_iRegion, 0);
    }
    void TearDown() override {
        GetActorManager()->Reset();
        ReleaseAllControllers();
        AIFrameTime = savedFrameTime;
        AIFramePhase = savedPhase;
        GameFlowStage = {};
        SetGameRayCastHook(nullptr);
        g_AIPathHooks = savedPathHooks;
        MapDataLoaded = 0;
        PhysicsFixture::TearDown();
    }
    CActor* Guard(const char* name, int32_t record, const Vec3& at) {
        CActor* a = CreateNpcActor(ActorType_Cindral, name, record);
        a->m_pController->SetCharacter(&bodies[record]);
        a->m_pController->SetTeam(&team);
        team.AddMember(a);
        a->SetFacing(MakeVec3(-1, 0, 0), true, false);
        a->SetPosition(at, true);
        return a;
    }
    void Broadcast(int kind, int description, CActor* instigator, const Vec3& at, float radius) {
        AIEvent e;
        GetActorManager()->BroadcastEvent(MakeAIEvent(&e, kind, description, &at, nullptr, radius, nullptr, instigator));
    }
    CAIController& C(CActor* a) { return *a->m_pController; }
    // The player embodied, with her own controller.
    void EmbodyPlayer() {
        CAIController* marra = CreateController(ObjectType_PlayerController);
        ASSERT_NE(marra, nullptr);
        marra->SetPawn(player);
        player->m_pController = marra;
        marra->SetCharacter(&playerBody);
    }

    CCindralTeamManager team;
    CharacterController bodies[2];
    CharacterController playerBody;
    CActor* player = nullptr;
    CActor* guard = nullptr;
    CActor* mate = nullptr;
    float savedFrameTime = 0;
    int32_t savedPhase = 0;
    AIPathHooks savedPathHooks = {};
};

}  // namespace

TEST_F(ControllerEvents, TheFilterKeepsOnlyEventsTheGuardShouldRemember) {
    const Vec3 near = MakeVec3(300, 200, 0), far = MakeVec3(9000, 200, 0);
    struct Case {
        const char* what;
        std::function<void()> before;  // a change to the scene, or an event already filed
        int kind, description;
        CActor* instigator;
        Vec3 at;
        float radius;
        bool kept;
    };
    const Case cases[] = {
        {"the player's shot within hearing", nullptr, Event_HearThreatening, EventDesc_GunShot, player, near, 2000, true},
        {"its own shot", nullptr, Event_HearThreatening, EventDesc_GunShot, guard, near, 2000, false},
        {"a team mate's shot", nullptr, Event_HearThreatening, EventDesc_GunShot, mate, near, 2000, false},
        {"heard by a dead body", [&] { guard->m_fHealth = 0; }, Event_HearThreatening, EventDesc_GunShot, player,
         near, 2000, false},
        {"beyond the noise's radius", nullptr, Event_HearThreatening, EventDesc_FootstepRun, player, near, 100, false},
        {"beyond the guard's hearing", [&] { guard->m_fNpcSettingB = 0.01f; }, Event_HearThreatening,
         EventDesc_FootstepRun, player, near, 2000, false},
        {"seen from any distance", nullptr, Event_SeeThreatening, EventDesc_SeeEnemy, player, far, 0, true},
        {"a shot right after the same shooter's muzzle flash",
         [&] { Broadcast(Event_SeeThreatening, EventDesc_SeeMuzzleFlash, player, near, 0); }, Event_HearThreatening,
         EventDesc_GunShot, player, near, 2000, false},
        {"the same object noise again close by",
         [&] { Broadcast(Event_HearNonThreatening, EventDesc_ObjectCollision, nullptr, near, 2000); },
         Event_HearNonThreatening, EventDesc_ObjectCollision, nullptr, MakeVec3(500, 200, 0), 2000, false},
        {"while stunned (its countdown runs)", [&] { guard->m_fCountdown = 1; }, Event_HearThreatening,
         EventDesc_GunShot, player, near, 2000, false},
        {"its team inactive", [&] { team.m_bActivation = 0; }, Event_HearThreatening, EventDesc_GunShot, player,
         near, 2000, false},
    };
    for (const Case& c : cases) {
        guard->m_fHealth = 1, guard->m_fNpcSettingB = 1, guard->m_fCountdown = 0;
        team.m_bActivation = CTeamManager::kTeamActive;
        C(guard).ClearEvents();
        if (c.before) c.before();
        const int heard = C(guard).eventsHeard;
        Broadcast(c.kind, c.description, c.instigator, c.at, c.radius);
        EXPECT_EQ(C(guard).eventsHeard - heard, c.kept ? 1 : 0) << c.what;
        if (c.kept) { EXPECT_EQ(C(guard).m_pEvents->m_aEntries[0].event.description, c.description) << c.what; }
    }
}

TEST_F(ControllerEvents, ThinkFramesTurnDueEventsIntoLookingSuspicionAndTeamNews) {
    struct GuardTactic : CTactic {
        int32_t GetKind() const override { return Tactic_Guard; }
    } guarding;
    CAIController& g = C(guard);
    guard->m_fNpcRandomValue = 2.0f;  // reaction time, age units
    // The events happen in room 2, the team's zone; the same from room 1, outside it, are not handled.
    const Vec3 step = MakeVec3(500, 200, 0);
    Broadcast(Event_HearThreatening, EventDesc_GunShot, player, MakeVec3(350, 200, 0), 3000);
    // Room 2 holds water: a quiet noise heard there is let go, a quiet sight is looked at.
    ASSERT_TRUE(IsActorInWater(guard));
    Broadcast(Event_HearNonThreatening, EventDesc_FootstepWalk, player, step, 3000);
    Broadcast(Event_SeeNonThreatening, EventDesc_SeenInteractableObject, player, step, 0);
    ASSERT_EQ(g.eventsHeard, 3);
    const uint32_t toldBefore = team.m_EventQueue.posted;
    auto think = [&] {
        AIFramePhase = guard->m_iId & 7;
        g.Update();
    };
    think();
    EXPECT_EQ(g.m_pTasks->m_iTaskCount, 0) << "no tactic: nothing is handled";
    g.m_pTactic = &guarding;
    think();
    EXPECT_EQ(g.m_pTasks->m_iTaskCount, 0) << "the reaction time has not passed";
    for (int k = 0; k < 8; ++k) g.AgeEvents();  // 8 frames of 1/30 s: 2.13 units
    think();
    ASSERT_EQ(g.m_pTasks->m_iTaskCount, 1) << "a quiet noise while calm: look at it";
    EXPECT_EQ(g.m_pTasks->m_aTasks[0].kind, Task_LookAt);
    EXPECT_EQ(g.m_pTasks->m_aTasks[0].order, 30);
    EXPECT_FLOAT_EQ(g.m_pTasks->m_aTasks[0].targetPosition.x, step.x);
    EXPECT_TRUE(g.m_pEvents->m_aEntries[0].processed);
    EXPECT_TRUE(g.m_pEvents->m_aEntries[1].processed);
    EXPECT_TRUE(g.m_pEvents->m_aEntries[2].processed);
    EXPECT_EQ(team.m_EventQueue.posted, toldBefore) << "the shot in room 1 told the team nothing";
    // A gunshot raises suspicion by 6 and tells the team; past 20 the guard turns cautious.
    const uint32_t posted = team.m_EventQueue.posted;
    for (int shot = 0; shot < 3; ++shot) {
        Broadcast(Event_HearThreatening, EventDesc_GunShot, player, MakeVec3(500, 200.0f + 100.0f * shot, 0), 3000);
        for (int k = 0; k < 8; ++k) g.AgeEvents();
        think();
    }
    EXPECT_EQ(team.m_EventQueue.posted - posted, 3u);
    EXPECT_EQ(team.m_EventQueue.events[team.m_EventQueue.count - 1].kind, TeamEvent_HeardSomething);
    EXPECT_EQ(g.m_eAlertStatus, AlertStatus_Relaxed) << "suspicion about 18";
    Broadcast(Event_HearThreatening, EventDesc_GunShot, player, MakeVec3(500, 300, 0), 3000);
    for (int k = 0; k < 8; ++k) g.AgeEvents();
    think();
    EXPECT_EQ(g.m_eAlertStatus, AlertStatus_Cautious);
    EXPECT_FLOAT_EQ(g.m_fAlertHoldTime, 3.0f - 8 * AIFrameTime);
    // An entry that reaches the last slot is handled at once, whatever its age.
    g.ClearEvents();
    Broadcast(Event_SeeShadows, EventDesc_Sound, player, step, 0);
    guard->m_fNpcRandomValue = 100.0f;
    for (int k = 0; k < 15; ++k) Broadcast(Event_TeammateHurt, EventDesc_Sound, player, step, 0);
    think();
    EXPECT_TRUE(g.m_pEvents->m_aEntries[15].processed);
    EXPECT_FALSE(g.m_pEvents->m_aEntries[14].processed);
}

TEST_F(ControllerEvents, TheTeamZoneIsTheRegionOfItsRectanglesShortOfItsWaysOut) {
    // Room 2 is the zone; room 3 shares its region through the open way at x 800; the door at x 400 leads out into
    // room 1's region. Without a mesh to push along, a point at an edge comes back as it was.
    struct Case {
        const char* what;
        Vec3 at;
        bool sameRect, inZone, withOut;
    };
    const Case cases[] = {
        {"the middle of room 2", MakeVec3(600, 200, 0), false, true, true},
        {"room 3, the zone's region", MakeVec3(1000, 200, 0), false, true, true},
        {"room 3 is not the zone's own rectangle", MakeVec3(1000, 200, 0), true, false, false},
        {"room 2 as its own rectangle", MakeVec3(600, 200, 0), true, true, true},
        {"room 1, another region", MakeVec3(200, 200, 0), false, false, false},
        {"30 units from the door out of the region", MakeVec3(430, 200, 0), false, false, true},
        {"50 units from it", MakeVec3(450, 200, 0), false, true, true},
        {"by the open way into room 3, inside the region", MakeVec3(785, 200, 0), false, true, true},
        {"by a closed wall", MakeVec3(600, 15, 0), false, true, true},
        {"off the map", MakeVec3(5000, 5000, 0), false, false, false},
    };
    const CAIController& g = C(guard);
    for (const Case& c : cases) {
        EXPECT_EQ(IsPointInTeamZone(g, nullptr, c.sameRect, c.at), c.inZone) << c.what;
        Vec3 out = MakeVec3(-1, -1, -1);
        EXPECT_EQ(IsPointInTeamZone(g, &out, c.sameRect, c.at), c.withOut) << c.what;
        EXPECT_TRUE(out.x == c.at.x && out.y == c.at.y && out.z == c.at.z) << c.what;
    }
    // The edge test on its own: the door's rectangle side from either room, not the open way, not from afar.
    ZWMap& m = *map;
    const int room1 = m.FindIndexByUid(kUidRect, 1), room2 = m.FindIndexByUid(kUidRect, 2);
    EXPECT_TRUE(NavMesh::IsNearQualifyingEdge(m, room1, MakeVec3(370, 200, 0)));
    EXPECT_TRUE(NavMesh::IsNearQualifyingEdge(m, room2, MakeVec3(370, 200, 0))) << "the distance is to the edge";
    EXPECT_FALSE(NavMesh::IsNearQualifyingEdge(m, room2, MakeVec3(790, 200, 0)));
    EXPECT_FALSE(NavMesh::IsNearQualifyingEdge(m, -1, MakeVec3(430, 200, 0)));
    // A team without zone rectangles, and no team: nowhere is in the zone.
    team.m_aPatrolRects.clear();
    EXPECT_FALSE(IsPointInTeamZone(g, nullptr, false, MakeVec3(600, 200, 0)));
    team.m_aAttackRects = {room2};
    EXPECT_TRUE(IsPointInTeamZone(g, nullptr, false, MakeVec3(600, 200, 0))) << "an attack zone counts too";
    team.m_aAttackRects.clear();
    C(guard).SetTeam(nullptr);
    EXPECT_FALSE(IsPointInTeamZone(g, nullptr, false, MakeVec3(600, 200, 0)));
    C(guard).SetTeam(&team);
}

TEST_F(ControllerEvents, AHostileSeenOnAThinkFrameIsAThreatToldToTheTeamWhileTheGuardHasNoTasks) {
    // The player, embodied, in room 2 before the guard's eyes (a character without a skeleton looks along +y) and
    // within 200 units, so that she is plainly visible. The bodies here have no ragdoll for the sight rays to reach:
    // the line-of-sight cache holds the guard's sighting of her head, as its pair jobs would have stored it.
    EmbodyPlayer();
    ASSERT_FALSE(HasFatalFailure());
    player->SetPosition(MakeVec3(600, 230, 0), true);
    guard->SetPosition(MakeVec3(600, 50, 0), true);
    TrackInLineOfSightCache({guard, player});
    RaycastCache& cache = GetRaycastCache();
    ASSERT_EQ(cache.TrackedCount(), 2);
    cache.Store(0, 1, 2, AITime, true);
    for (int r = 0; r < map->GetRegionCount(); ++r) map->GetRegion(r)->state = 1;  // streamed in
    struct ClearCache {
        ~ClearCache() { GetRaycastCache().Init(); }
    } clearCache;
    CAIController& g = C(guard);
    auto think = [&] {
        AIFramePhase = guard->m_iId % 8;
        const uint32_t posted = team.m_EventQueue.posted;
        g.Update();
        return team.m_EventQueue.posted - posted;
    };
    ASSERT_TRUE(CanSeeActor(guard, player, nullptr, true, false));
    EXPECT_EQ(think(), 1u);
    const TeamEvent& told = team.m_EventQueue.events[team.m_EventQueue.count - 1];
    EXPECT_EQ(told.kind, TeamEvent_EnemySpotted);
    EXPECT_EQ(told.subject, player);
    EXPECT_EQ(told.relay, 1);
    EXPECT_FLOAT_EQ(g.m_fSuspicion, 30.0f);
    EXPECT_EQ(g.GetCurrentTarget(), player);
    EXPECT_EQ(think(), 1u) << "seen again without tasks: told again";
    AITask t = {};
    g.AddTask(*MakeAITask(&t, 0, Task_Rest, nullptr, 0, nullptr, nullptr, 0, false, 50, 42, nullptr, 100.0f), false);
    EXPECT_EQ(think(), 0u) << "seen again while it has a task: nothing new to tell";
    // Her water powers in use: he calls the chosen power out on his think frames; nothing with none chosen or with
    // the powers' mode off.
    struct Powers : NoWaterPowers {
        int32_t Power() const override { return power; }
        int32_t power = 2;
    } powers;
    PlayerWaterPowers* const savedPowers = g_Player.waterPowers;
    const uint32_t savedMode = g_Player.modeFlags;
    const ActorDamageHooks savedHooks = g_ActorDamageHooks;
    static std::string calls;
    calls.clear();
    g_ActorDamageHooks.speak = [](const CActor&, const char* cue, int) { calls += std::string(cue) + "; "; };
    g_Player.waterPowers = &powers;
    const struct {
        int32_t power;
        uint32_t mode;
    } kUses[] = {{2, kModeWaterPowers}, {kWaterPowerNone, kModeWaterPowers}, {4, 0}, {4, kModeWaterPowers}};
    for (const auto& u : kUses) {
        powers.power = u.power, g_Player.modeFlags = u.mode;
        think();
    }
    EXPECT_EQ(calls, "Water Power Tsunami; Water Power Fire; ");
    g_Player.waterPowers = savedPowers, g_Player.modeFlags = savedMode;
    g_ActorDamageHooks = savedHooks;
    // Off its phase the guard runs its tasks but looks at nobody.
    AIFramePhase = (guard->m_iId + 1) % 8;
    const int thinks = g.m_iThinkFrames;
    g.Update();
    EXPECT_EQ(g.m_iThinkFrames, thinks);
    // A controller without a character runs nothing.
    g.SetCharacter(nullptr);
    g.m_iCharacterIndex = 3;
    AIFramePhase = guard->m_iId % 8;
    g.Update();
    EXPECT_EQ(g.m_iCharacterIndex, -1);
    EXPECT_EQ(g.m_iThinkFrames, thinks);
}

namespace {
struct GuardTactic : CTactic {
    int32_t GetKind() const override { return Tactic_Guard; }
};
}  // namespace

TEST_F(ControllerEvents, BulletsFromTheTargetPastItsToleranceSendTheGuardIntoCover) {
    GuardTactic guarding;
    CAIController& g = C(guard);
    g.m_pTactic = &guarding;
    guard->m_fNpcSettingD = 2.0f;  // the suppression tolerance
    g.m_pTargets->UpdateTarget(player, true, 0, nullptr, nullptr, nullptr, true);
    ASSERT_EQ(g.GetCurrentTarget(), player);
    const struct {
        int bullets;
        bool coverAndFire;
        int32_t engageMode;
    } cases[] = {{1, false, 0}, {2, true, 0}, {3, true, 2}};
    for (const auto& c : cases) {
        g.ClearEvents();
        g.RemoveAllTasks();
        g.m_iEngageMode = 0;
        for (int k = 0; k < c.bullets; ++k)
            Broadcast(Event_HearThreatening, EventDesc_BulletClose, player, guard->GetPosition(), 500);
        ASSERT_EQ(g.CountRecentEventsBy(player, EventDesc_BulletClose, 24.0f), c.bullets);
        AIFramePhase = guard->m_iId % 8;
        g.Update();
        EXPECT_EQ(g.HasTaskKind(Task_TakeCover), c.coverAndFire) << c.bullets;
        EXPECT_EQ(g.HasTaskKind(Task_Fire), c.coverAndFire) << c.bullets;
        EXPECT_EQ(g.m_iEngageMode, c.engageMode) << c.bullets;
    }
}

// The player's shot that passes the guard's chest (100 above his feet) within 200 is a close bullet of hers in his
// memory, the one the cover's wait and the suppression count: filed as the guard's own, none of them counted it.
TEST_F(ControllerEvents, HerShotPastTheGuardIsACloseBulletOfHers) {
    CAIController& g = C(guard);
    const struct {
        const char* what;
        float y;       // the shot runs along +x at this y, at chest height
        int32_t part;  // the struck body part: -1 a miss
        int hers;
    } cases[] = {
        {"150 past his chest", 350, -1, 1},
        {"190 past it", 390, -1, 1},
        {"250 past it", 450, -1, 0},
        {"a hit on a body", 200, 3, 0},
    };
    for (const auto& k : cases) {
        g.ClearEvents();
        const Vec3 from = MakeVec3(200, k.y, -100);
        GameRayHit hit{};
        hit.kind = k.part < 0 ? kGameRayHitNone : kGameRayHitCharacter;
        hit.point = MakeVec3(600, k.y, -100);
        hit.bodyPart = k.part;
        hit.objectWords[0] = hit.objectWords[1] = -1;
        ASSERT_TRUE(player->FireBullet(from, from, MakeVec3(1, 0, 0), hit)) << k.what;
        EXPECT_EQ(g.CountRecentEventsBy(player, EventDesc_BulletClose, 8.0f), k.hers) << k.what;
        EXPECT_EQ(g.CountRecentEventsBy(guard, EventDesc_BulletClose, 8.0f), 0) << k.what;
    }
}

// Her muzzle flash that the guard sees is hers in his memory: the gunshot heard right after it is not filed again,
// and his think frame tells the team he has spotted her (a target he does not hold yet). Filed with no maker, the
// flash was nobody's: the shot after it was filed and the team heard only of something seen.
TEST_F(ControllerEvents, HerMuzzleFlashSeenByTheGuardIsASightingOfHer) {
    GuardTactic guarding;
    CAIController& g = C(guard);
    g.m_pTactic = &guarding;
    guard->m_fNpcRandomValue = 0.0f;
    const ActorBulletHooks saved = g_ActorBulletHooks;
    static const CActor* seer;
    seer = guard;
    g_ActorBulletHooks.seesMuzzleFlash = [](CActor& viewer, const CActor&, const Vec3&) { return &viewer == seer ? 1 : 0; };
    player->SetPosition(MakeVec3(500, 350, 0), true);  // in room 2, the team's zone
    const Vec3 muzzle = MakeVec3(500, 350, -150);
    GameRayHit none{};
    none.kind = kGameRayHitNone;
    for (int shot = 0; shot < 2; ++shot) ASSERT_TRUE(player->FireBullet(muzzle, muzzle, MakeVec3(0, 1, 0), none));
    g_ActorBulletHooks = saved;
    EXPECT_EQ(g.CountRecentEventsBy(player, EventDesc_SeeMuzzleFlash, 8.0f), 2);
    EXPECT_EQ(g.CountRecentEventsBy(player, EventDesc_GunShot, 8.0f), 1) << "the second shot came right after a flash";
    EXPECT_EQ(C(mate).CountRecentEventsBy(player, EventDesc_SeeMuzzleFlash, 8.0f), 0) << "the mate saw none";
    EXPECT_EQ(C(mate).CountRecentEventsBy(player, EventDesc_GunShot, 8.0f), 2);
    const uint32_t posted = team.m_EventQueue.posted;
    AIFramePhase = guard->m_iId % 8;
    g.Update();
    ASSERT_GT(team.m_EventQueue.posted, posted);
    int spotted = 0;
    for (int i = 0; i < team.m_EventQueue.count; ++i) {
        const TeamEvent& t = team.m_EventQueue.events[i];
        if (t.sender == guard && t.kind == TeamEvent_EnemySpotted && t.instigator == player) {
            ++spotted;
            EXPECT_EQ(t.eventDescription, EventDesc_SeeEnemy);
            EXPECT_EQ(t.relay, 1);
        }
    }
    EXPECT_GE(spotted, 1) << "his team hears he has spotted her";
}

TEST_F(ControllerEvents, ABurningGuardDropsItsTasksForOneOnFireAttack) {
    CAIController& g = C(guard);
    AITask t = {};
    const auto later = [&](int32_t kind) {
        g.AddTask(*MakeAITask(&t, 0, kind, nullptr, 0, nullptr, nullptr, 0, false, 50, 42, nullptr, 100.0f), false);
    };
    later(Task_Rest);
    later(Task_Talk);
    static std::string cries;
    cries.clear();
    const ActorDamageHooks hooks = g_ActorDamageHooks;
    g_ActorDamageHooks.speak = [](const CActor& a, const char* cue, int) { cries += std::string(a.m_szName) + ":" + cue + " "; };
    guard->m_aStatusEffects[1].m_iState = 3;  // burning hard
    ASSERT_TRUE(guard->IsOnFire());
    AIFramePhase = (guard->m_iId + 1) % 8;
    g.Update();
    EXPECT_EQ(cries, std::string(guard->m_szName) + ":On Fire ") << "he cries out as he burns";
    // The attack runs at once and holds while the guard burns; the other tasks were dropped for it.
    EXPECT_FALSE(g.HasTaskKind(Task_Rest));
    EXPECT_FALSE(g.HasTaskKind(Task_Talk));
    EXPECT_TRUE(g.HasTaskKind(Task_OnFireAttack));
    EXPECT_EQ(g.m_iTasksFinished, 0);
    EXPECT_EQ(guard->m_eAnimation, AN_OnFire);
    later(Task_OnFireAttack);
    later(Task_Rest);
    g.Update();
    EXPECT_TRUE(g.HasTaskKind(Task_Rest)) << "a guard already at its attack keeps its tasks";
    EXPECT_TRUE(g.HasTaskKind(Task_OnFireAttack));
    EXPECT_EQ(cries.size(), 2 * (std::string(guard->m_szName).size() + 9)) << "and again each update: " << cries;
    guard->m_aStatusEffects[1].m_iState = 0;
    cries.clear();
    g.Update();
    EXPECT_EQ(cries, "") << "out, he is quiet";
    g_ActorDamageHooks = hooks;
}

TEST_F(ControllerEvents, TaskKindsResetTheirControllerStateAndReleaseTheirServices) {
    CAIController& g = C(guard);
    AITask t = {};
    const Vec4 at = {500, 200, 0, 0};
    g.m_aiServices[0] = 7;  // a path query in flight
    g.AddTask(*MakeAITask(&t, 3, Task_Investigate, &at, 0, nullptr, nullptr, 0, true, 20, 42, nullptr), false);
    EXPECT_EQ(g.m_aiServices[0], -1) << "the path is planned again";
    EXPECT_EQ(g.m_iInvestigatePhase, 1);
    g.AddTask(*MakeAITask(&t, 3, Task_Scan, &at, 0, nullptr, nullptr, 0, true, 25, 42, nullptr), false);
    EXPECT_EQ(g.m_iScanIndex, 1);
    g.m_aiServices[3] = 9;  // the investigation's search
    g.AddTask(*MakeAITask(&t, 3, Task_RunToInvestigate, &at, 0, nullptr, nullptr, 0, true, 21, 42, nullptr), false);
    EXPECT_FALSE(g.HasTaskKind(Task_Investigate)) << "one investigation at a time";
    EXPECT_EQ(g.m_aiServices[3], -1) << "the removed task's search is released";
    g.AddTask(*MakeAITask(&t, 3, Task_PeekGrenade, &at, 0, nullptr, nullptr, 0, true, 26, 42, nullptr), false);
    EXPECT_GE(g.m_afPeekTime[0], 1.25f);
    EXPECT_LT(g.m_afPeekTime[0], 2.75f);
    EXPECT_GE(g.m_afPeekTime[2], 0.75f);
    EXPECT_LT(g.m_afPeekTime[2], 1.25f);
    EXPECT_FALSE(g.SetTaskAnimation(AN_Stand, -1)) << "no started task of a tactic";
    g.AddWaitTask(0, 2.0f, false);
    EXPECT_EQ(g.m_pTasks->m_aTasks[0].kind, Task_Wait);
    EXPECT_EQ(g.ExecuteTask(g.m_pTasks->m_aTasks[0]), TaskResult_InProgress) << "the wait's first call starts it";
    g.RemoveAllTasks();
    EXPECT_EQ(g.m_pTasks->m_iTaskCount, 0);
}

TEST_F(ControllerEvents, TheManagersQueriesReadTheGuardsTasksAndTargets) {
    const int room2 = guard->m_iRegion;
    EXPECT_EQ(CindralAlertLevel(), 0);
    EXPECT_EQ(CountActorsInRegion(room2), 2) << "the two guards' characters; the player drives none here";
    EXPECT_NEAR(DistanceToNearestCindral(), 400.0f, 1e-3);
    EXPECT_FALSE(IsActorKnownInRegion(player, -1));

    AITask t = {};
    const Vec4 at = {300, 200, 0, 0};
    C(mate).AddTask(*MakeAITask(&t, 0, Task_Investigate, &at, 0, nullptr, nullptr, 0, true, 20, 42, nullptr), false);
    EXPECT_EQ(CindralAlertLevel(), 1);
    C(guard).m_pTargets->UpdateTarget(player, true, 4, nullptr, nullptr, nullptr, true);
    EXPECT_EQ(CindralAlertLevel(), 2);
    EXPECT_TRUE(IsActorKnownInRegion(player, room2));
    EXPECT_FALSE(IsActorKnownInRegion(player, player->m_iRegion));
    guard->m_fHealth = 0;
    EXPECT_EQ(CindralAlertLevel(), 1) << "a dead guard's target counts no more";
    mate->m_fHealth = 0;
    EXPECT_FLOAT_EQ(DistanceToNearestCindral(), -1.0f);

    const struct {
        int32_t stage, sw, levelCode;
        bool arena;
    } arenas[] = {{40, 1, 0, true}, {41, 1, 0, true}, {0, 0, 0x700, true}, {0, 1, 0x700, false}, {0, 0, 0, false}};
    for (const auto& a : arenas) {
        GameFlowStage = {a.stage, a.levelCode, a.sw};
        EXPECT_EQ(IsCombatArena(), a.arena) << a.stage << " " << a.sw << " " << a.levelCode;
    }
}

namespace {

// A controller whose executors say which of them a task reached.
class RecordingController : public CCindralAIController {
public:
    int32_t DoMoveTo(AITask& t, int32_t) override { return Hit("move", t); }
    int32_t DoInvestigate(AITask& t, int32_t, int32_t approach) override { return Hit(approach ? "?" : "investigate", t); }
    int32_t DoFire(AITask& t, int32_t) override { return Hit("fire", t); }
    int32_t DoCower(AITask& t, int32_t) override { return Hit("cower", t); }
    int32_t Hit(const char* what, const AITask&) {
        calls += (calls.empty() ? "" : " ") + std::string(what);
        return TaskResult_Succeeded;
    }
    std::string calls;
};

}  // namespace

TEST(ControllerTasks, DispatchByKindAndRemovalByTacticKeepNeighbours) {
    RecordingController c;
    c.Init();
    CTactic a, b;
    AITask t = {};
    const struct {
        int32_t kind;
        CTactic* tactic;
    } tasks[] = {{Task_MoveToSilent, &a}, {Task_Fire, &a}, {Task_Investigate, &b}, {Task_Cower, &a}};
    int order = 0;
    for (const auto& k : tasks) {
        c.AddTask(*MakeAITask(&t, 5, k.kind, nullptr, 0, nullptr, nullptr, 0, true, ++order, 42, k.tactic), false);
        EXPECT_EQ(c.ExecuteTask(c.m_pTasks->m_aTasks[c.m_pTasks->m_iTaskCount - 1]), TaskResult_Succeeded);
    }
    EXPECT_EQ(c.calls, "move fire investigate cower");
    AITask unknown = t;
    unknown.kind = 99;
    EXPECT_EQ(c.ExecuteTask(unknown), TaskResult_Failed);
    c.RemoveTasksOfTactic(&a);  // the first two stand next to each other
    ASSERT_EQ(c.m_pTasks->m_iTaskCount, 1);
    EXPECT_EQ(c.m_pTasks->m_aTasks[0].kind, Task_Investigate);
    c.Destroy();
}

// A new or merged cover task starts its cover over: the phase back to the search, the retry count, the entry flag,
// the peek time and the edge cleared (a task started at once keeps the edge it was given).
TEST(ControllerTasks, ACoverTaskStartsItsCoverOver) {
    CAIController c;
    c.Init();
    int edge = 0;
    for (const int32_t kind : {Task_TakeCover, Task_EnterCover}) {
        for (int pass = 0; pass < 2; ++pass) {  // new, then merged into the one listed
            c.m_iCoverPhase = 4;
            c.m_CoverWork.retries = 3;
            c.m_bCoverEntered = 1;
            c.m_fCoverTime = 2.0f;
            c.m_pCoverEdge = &edge;
            AITask t = {};
            c.AddTask(*MakeAITask(&t, 5, kind, nullptr, 0, nullptr, nullptr, 0, false, 3, 42, nullptr), false);
            EXPECT_EQ(c.m_iCoverPhase, 1) << kind << " " << pass;
            EXPECT_EQ(c.m_CoverWork.retries, 0) << kind << " " << pass;
            EXPECT_EQ(c.m_bCoverEntered, 0) << kind << " " << pass;
            EXPECT_EQ(c.m_fCoverTime, 0.0f) << kind << " " << pass;
            EXPECT_EQ(c.m_pCoverEdge, nullptr) << kind << " " << pass;
        }
        c.m_pTasks->Clear();
    }
    c.Destroy();
}

// The scan's dead-body step: the mate's body, seen a while after his death, joins the guard's known dead bodies and
// is worth telling the team only while the guard's tactic takes notice, he looks at no body yet and the body is no
// enemy's; a body seen standing again leaves the set. Before the 2 s after the death, or in a region without a mesh
// (its cover data), a body is not noticed.
TEST_F(ControllerEvents, ADeadMateSeenOnAThinkFrameIsToldOnceAndRememberedAsABody) {
    struct Tactic : CTactic {
        int32_t GetKind() const override { return kind; }
        int32_t kind = Tactic_Guard;
    } tactic;
    mate->SetPosition(MakeVec3(600, 200, 0), true);
    guard->SetPosition(MakeVec3(600, 50, 0), true);
    TrackInLineOfSightCache({guard, mate});
    for (int r = 0; r < map->GetRegionCount(); ++r) map->GetRegion(r)->state = 1;  // streamed in
    GetRaycastCache().Store(0, 1, 1, AITime, true);
    struct ClearCache {
        ~ClearCache() { GetRaycastCache().Init(); }
    } clearCache;
    const AIServiceHooks savedServices = g_AIServiceHooks;
    static bool s_hasMesh;
    s_hasMesh = true;
    g_AIServiceHooks.regionHasMesh = [](int) { return s_hasMesh; };
    CAIController& g = C(guard);
    ASSERT_NE(g.m_pKnownObjects, nullptr);
    g.m_pTactic = &tactic;
    mate->m_fHealth = 0.0f;
    struct Case {
        const char* what;
        std::function<void()> before;
        bool hostile, told, known;  // known: in the set afterwards
    };
    const auto forget = [&] { g.m_pKnownObjects->ForgetDeadBody(mate); };
    const Case cases[] = {
        {"dead for a second", [&] { mate->m_fUpdateTimerB = 1.0f; }, false, false, false},
        {"in a region without a mesh", [&] { mate->m_fUpdateTimerB = 3.0f, s_hasMesh = false; }, false, false, false},
        {"while fighting", [&] { tactic.kind = Tactic_Combat; }, false, false, true},
        {"seen again", nullptr, false, false, true},
        {"standing again", [&] { mate->m_fHealth = 1.0f; }, false, false, false},
        {"an enemy's body", [&] { mate->m_fHealth = 0.0f; }, true, false, true},
        {"while on guard", forget, false, true, true},
        {"while he looks at another body", [&] { forget(), g.m_pNoticedBody = player; }, false, false, true},
    };
    for (const Case& c : cases) {
        s_hasMesh = true, tactic.kind = Tactic_Guard, g.m_pNoticedBody = nullptr;
        if (c.before) c.before();
        EXPECT_EQ(g.NoticeDeadBody(*mate, c.hostile), c.told) << c.what;
        EXPECT_EQ(g.m_pKnownObjects->KnowsDeadBody(mate), c.known) << c.what;
    }
    g.m_pNoticedBody = nullptr;
    g.m_pTactic = nullptr;
    g_AIServiceHooks = savedServices;
}

// A hostile that is not the player is a threat to the guard only while his ground point lies on one of the team's
// zone rectangles (room 2), not elsewhere in its region (room 3), and while the team knows the player.
TEST_F(ControllerEvents, AnotherHostileIsAThreatOnlyOnTheTeamsZoneRectangles) {
    struct Tactic : CTactic {
        int32_t GetKind() const override { return Tactic_Guard; }
    } tactic;
    CharacterController raiderBody;
    CActor* raider = CreateNpcActor(ActorType_Engineer, "Raider", 2);
    ASSERT_NE(raider, nullptr);
    raider->m_pController->SetCharacter(&raiderBody);
    TrackInLineOfSightCache({guard, raider});
    GetRaycastCache().Store(0, 1, 1, AITime, true);
    struct ClearCache {
        ~ClearCache() { GetRaycastCache().Init(); }
    } clearCache;
    for (int r = 0; r < map->GetRegionCount(); ++r) map->GetRegion(r)->state = 1;  // streamed in
    CAIController& g = C(guard);
    g.m_pTactic = &tactic;
    g.m_pTargets->UpdateTarget(player, true, 0, nullptr, nullptr, nullptr, false);
    struct Case {
        const char* what;
        Vec3 at;
        bool threat;
    };
    const Case cases[] = {
        {"in room 3, the zone's region but not its rectangle", MakeVec3(900, 200, 0), false},
        {"in room 2, the zone's rectangle", MakeVec3(700, 200, 0), true},
    };
    for (const Case& c : cases) {
        // 150 behind him along +y, the way a character without a skeleton looks.
        guard->SetPosition(MakeVec3(c.at.x, c.at.y - 150.0f, 0), true);
        raider->SetPosition(c.at, true);
        raider->GetGroundPoint();
        g.m_fSuspicion = 0.0f;
        g.m_pTargets->Remove(raider);
        ASSERT_TRUE(CanSeeActor(guard, raider, nullptr, true, false)) << c.what;
        AIFramePhase = guard->m_iId % 8;
        const uint32_t posted = team.m_EventQueue.posted;
        g.Update();
        EXPECT_EQ(g.m_fSuspicion > 20.0f, c.threat) << c.what;
        EXPECT_EQ(team.m_EventQueue.posted - posted, c.threat ? 1u : 0u) << c.what;
    }
    g.m_pTactic = nullptr;
}

// What the scan makes of a hostile it does not make out: one at the edge of view (beyond the central cone) turns the
// guard's head to her, unless he already holds a target; one whose body a sight ray reached but who stays too dim
// and far to be made out is a shadow event in his memory. Neither is a threat told to the team.
TEST_F(ControllerEvents, AHostileAtTheEdgeOfViewTurnsTheHeadAndADimOneIsAShadow) {
    EmbodyPlayer();
    ASSERT_FALSE(HasFatalFailure());
    TrackInLineOfSightCache({guard, player});
    GetRaycastCache().Store(0, 1, 2, AITime, true);  // a sight ray reaches her head
    struct ClearCache {
        ~ClearCache() { GetRaycastCache().Init(); }
    } clearCache;
    for (int r = 0; r < map->GetRegionCount(); ++r) map->GetRegion(r)->state = 1;  // streamed in
    CAIController& g = C(guard);
    const Vec3 from = MakeVec3(1200, 60, 0);  // room 2's dim east end
    struct Case {
        const char* what;
        Vec3 offset;        // from the guard, who looks along +y
        bool holdsTarget;   // she is his current target already
        bool lookAt, shadow;
    };
    const Case cases[] = {
        {"1 rad off his view, 150 away", MakeVec3(-126, 81, 0), false, true, false},
        {"the same, a target held", MakeVec3(-126, 81, 0), true, false, false},
        {"ahead in the unlit corner, 330 away", MakeVec3(0, 330, 0), false, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        guard->SetPosition(from, true);
        player->SetPosition(Vec3Add(from, k.offset), true);
        g.RemoveAllTasks();
        g.m_pTargets->Remove(player);
        if (k.holdsTarget) g.m_pTargets->UpdateTarget(player, true, 0, nullptr, nullptr, nullptr, true);
        g.m_pEvents->Clear();
        uint8_t edge = 0, glimpse = 0;
        const bool seen = CanSeeActor(guard, player, nullptr, true, false, &edge, nullptr, &glimpse);
        ASSERT_FALSE(seen);
        ASSERT_EQ(edge != 0, k.lookAt || k.holdsTarget);
        ASSERT_EQ(glimpse != 0, k.shadow) << "score " << GetVisibilityScore(guard, player);
        AIFramePhase = guard->m_iId % 8;
        const uint32_t posted = team.m_EventQueue.posted;
        g.Update();
        EXPECT_EQ(team.m_EventQueue.posted - posted, 0u);
        const AITask* look = g.GetTaskSlot(g.FindTaskIndex(Task_HeadOnlyLookAt));
        EXPECT_EQ(look != nullptr, k.lookAt);
        if (look) {
            EXPECT_EQ(look->targetActor, player);
            EXPECT_FLOAT_EQ(look->value, 1.0f);
            EXPECT_TRUE(look->continueFlag);
        }
        EXPECT_EQ(g.m_pEvents->CountMatching(EventDesc_SeeEnemy, 1e30f, player, nullptr, 0, false) > 0, k.shadow);
    }
}

// The guard's facing, look and aim follow his body's forward axis every update, think frame or not (his view, his
// grenade's facing and the debug display's cone read them); a body without an axis leaves them as they were.
TEST_F(ControllerEvents, TheGuardsLookAndAimFollowHisBodyEveryUpdate) {
    CAIController& g = C(guard);
    CharacterController& body = bodies[0];
    struct Case {
        const char* what;
        bool thinkFrame;
        Vec4 axis;  // physics axes, z up
        Vec3 look;  // game axes, z down
    } cases[] = {
        {"turned, between think frames", false, {0.6f, 0.8f, 0.0f, 0.0f}, {0.6f, 0.8f, 0.0f, 0.0f}},
        {"turned back, on a think frame", true, {0.0f, -1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f, 0.0f}},
        {"an axis longer than a unit is made one", false, {0.0f, 2.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}},
        {"an axis of no length leaves the last look", true, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}},
    };
    ASSERT_LT(Vec3Dot(guard->m_vLook, MakeVec3(0.6f, 0.8f, 0.0f)), 0.0f) << "placed facing -x";
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        body.forwardAxis = k.axis;
        AIFramePhase = k.thinkFrame ? guard->m_iId & 7 : (guard->m_iId + 1) & 7;
        g.Update();
        for (const Vec3* v : {&guard->m_vLook, &guard->m_vAim, &guard->m_vFacing}) {
            EXPECT_NEAR(v->x, k.look.x, 1e-5f);
            EXPECT_NEAR(v->y, k.look.y, 1e-5f);
            EXPECT_NEAR(v->z, k.look.z, 1e-5f);
        }
    }
    // Pitched: physics (0, 3, 4) is up and ahead; game z is negated.
    body.forwardAxis = Vec4{0.0f, 3.0f, 4.0f, 0.0f};
    g.Update();
    EXPECT_NEAR(guard->m_vLook.y, 0.6f, 1e-5f);
    EXPECT_NEAR(guard->m_vLook.z, -0.8f, 1e-5f);
}
