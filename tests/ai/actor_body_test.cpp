// The actor's body on the demo act's area 0 (rooms 1, 2 and 3 along x, floors at z 0, a door at x 400 between 1
// and 2, an open way at x 800 into 3), with the demo's walls and door slabs as physics collision.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ai/actor_sight.h"
#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/ai_task_list.h"
#include "ai/npc_behaviour_vars.h"
#include "character/character_controller.h"
#include "game/acts.h"
#include "game/game_ray_cast.h"
#include "physics/physics_queries.h"
#include "platform/behaviour/bhv_graph.h"
#include "tests/physics/decal_demo_world.h"
#include "tests/physics/physics_fixture.h"
#include "world/map_records.h"

namespace {

class ActorBody : public PhysicsFixture {
protected:
    void SetUp() override {
        PhysicsFixture::SetUp();
        ASSERT_EQ(GetLiveMap(), map.get());
        ASSERT_EQ(LoadDecalDemoAct(*map), 1);
        ASSERT_GE(BuildDecalDemoPhysics(*map), 0);
        SetGameRayCastHook(PhysicsGameRayCast);
        for (int i = 0; i < 3; ++i) room[i] = map->GetRectRegion(map->FindIndexByUid(kUidRect, uint32_t(i + 1)));
    }
    void TearDown() override {
        SetGameRayCastHook(nullptr);
        MapDataLoaded = 0;
        PhysicsFixture::TearDown();
    }
    // A soldier with a body (a character without a skeleton: its head stands 170 above its position).
    CActor& Soldier(const Vec3& at, const Vec3& facing) {
        soldier.Init(101);
        soldier.m_eType = ActorType_Cindral;
        controller.m_pCharacter = &character;
        controller.m_pPawn = &soldier;
        soldier.m_pController = &controller;
        soldier.SetFacing(facing, true, false);
        soldier.SetPosition(at, true);
        return soldier;
    }
    int room[3] = {-1, -1, -1};
    CCindralPawn soldier;
    CAIController controller;
    CharacterController character;
};

TEST_F(ActorBody, PlacedAboveTheFloorItStandsOnItAndItsRegionFollowsItThroughTheDoor) {
    ASSERT_GE(room[0], 0);
    ASSERT_NE(room[0], room[1]);
    CActor& a = Soldier(MakeVec3(200, 200, -50), MakeVec3(1, 0, 0));
    EXPECT_EQ(a.GetGroundPoint().z, 0.0f) << "the floor of room 1, 50 below";
    EXPECT_EQ(a.m_bGroundStale, 0);
    EXPECT_EQ(a.m_vPlacedPosition.z, -50.0f);
    EXPECT_EQ(a.m_iRegion, room[0]);
    // Through the door at x 400 into room 2, and on through the open way into room 3.
    const struct {
        float x;
        int room;
    } walk[] = {{380, 0}, {420, 1}, {790, 1}, {810, 2}};
    for (const auto& w : walk) {
        a.m_bRegionChanged = 0;
        a.SetPosition(MakeVec3(w.x, 200, 0), false);
        EXPECT_EQ(a.m_iRegion, room[w.room]) << w.x;
        EXPECT_EQ(a.m_bRegionChanged, 1);
        EXPECT_EQ(a.GetFootPosition().z, 0.0f) << "on its ground point";
    }
    // Out of every room: no region.
    a.SetPosition(MakeVec3(5000, 200, 0), false);
    EXPECT_EQ(a.m_iRegion, -1);
    // Bad map data never moves it.
    a.SetPosition(MakeVec3(300, 200, 0), false);
    a.SetPosition(MakeVec3(__builtin_nanf(""), 0, 0), true);
    a.SetFacing(MakeVec3(__builtin_inff(), 0, 0), true, true);
    EXPECT_EQ(a.m_vPosition.x, 300.0f);
    EXPECT_EQ(a.m_vFacing.x, 1.0f);
}

// The ground point stands under the actor's current place at its floor's height, whether it is placed or follows
// its body (which sinks a unit below the floor); past every room the place is its own ground.
TEST_F(ActorBody, TheGroundPointStandsUnderTheCurrentPlaceAtItsFloor) {
    CActor& a = Soldier(MakeVec3(100, 100, 0), MakeVec3(1, 0, 0));
    const struct {
        const char* what;
        bool followBody;
        Vec3 at, ground;
    } steps[] = {
        {"on room 1's floor", false, MakeVec3(200, 150, 0), MakeVec3(200, 150, 0)},
        {"50 above it", false, MakeVec3(250, 120, -50), MakeVec3(250, 120, 0)},
        {"past every room", false, MakeVec3(5000, 200, -30), MakeVec3(5000, 200, -30)},
        {"its body a unit below the floor", true, MakeVec3(300, 180, 1), MakeVec3(300, 180, 0)},
        {"its body moved on into room 2, still sunk", true, MakeVec3(600, 220, 1), MakeVec3(600, 220, 0)},
        {"back in room 3", false, MakeVec3(1000, 200, 0), MakeVec3(1000, 200, 0)},
    };
    for (const auto& s : steps) {
        if (s.followBody) {
            character.behaviourCharacter.worldFromModel.translation =
                Vec4{s.at.x * 0.01f, s.at.y * 0.01f, -s.at.z * 0.01f, 1.0f};
            FollowNpcBody(a);
        } else {
            a.SetPosition(s.at, false);
        }
        ASSERT_NEAR(a.m_vPosition.x, s.at.x, 1e-3f) << s.what;
        EXPECT_NEAR(a.m_vGroundPoint.x, s.ground.x, 1e-3f) << s.what;
        EXPECT_NEAR(a.m_vGroundPoint.y, s.ground.y, 1e-3f) << s.what;
        EXPECT_NEAR(a.m_vGroundPoint.z, s.ground.z, 1e-3f) << s.what;
    }
}

TEST_F(ActorBody, SightCrossesAnOpenRoomButNotAWall) {
    CActor& a = Soldier(MakeVec3(100, 200, 0), MakeVec3(1, 0, 0));
    struct Case {
        const char* what;
        Vec3 point;
        bool seen;
    } cases[] = {
        {"across room 1", MakeVec3(350, 200, -150), true},
        {"through the wall at y 0", MakeVec3(100, -200, -150), false},
        {"through the door slab at x 400", MakeVec3(600, 200, -150), false},
        {"short of the wall: the wall beyond the point does not block", MakeVec3(100, 20, -150), true},
    };
    for (const Case& c : cases) EXPECT_EQ(a.CanSeePoint(false, nullptr, c.point), c.seen) << c.what;
    // Without a body nothing is seen, and the wide flag is cleared.
    soldier.m_pController = nullptr;
    bool wide = true;
    EXPECT_FALSE(a.CanSeePoint(false, &wide, MakeVec3(350, 200, -150)));
    EXPECT_FALSE(wide);
}

// The forward of a body without a head bone is +y; the cone is 0.84 rad, 1.2 when widened.
TEST_F(ActorBody, TheViewConeNarrowAndWide) {
    CActor& a = Soldier(MakeVec3(200, 50, 0), MakeVec3(0, 1, 0));
    // The cone is measured from the actor's position (its feet), so the points lie just above the floor.
    const auto at = [&](float angle) {
        const Vec3 p = a.GetPosition();
        return MakeVec3(p.x + 200 * std::sin(angle), p.y + 200 * std::cos(angle), p.z - 5);
    };
    struct Case {
        float angle;
        bool wideIn, seen, wideOut;
    } cases[] = {{0.5f, false, true, false}, {0.5f, true, true, false}, {1.0f, false, false, false},
                 {1.0f, true, true, true},   {1.3f, true, false, false}, {2.5f, true, false, false}};
    for (const Case& c : cases) {
        bool wide = c.wideIn;
        EXPECT_EQ(a.CanSeePoint(true, &wide, at(c.angle)), c.seen) << c.angle << " wide " << c.wideIn;
        EXPECT_EQ(wide, c.wideOut) << c.angle;
    }
    EXPECT_FALSE(a.CanSeePoint(true, nullptr, MakeVec3(__builtin_nanf(""), 0, 0)));
}

TEST_F(ActorBody, NearestActorOnAKnownLayout) {
    CActor actors[5];
    const struct {
        int32_t type;
        Vec3 at;
        bool dead, inactive;
    } layout[] = {
        {ActorType_Player, MakeVec3(110, 200, 0), false, false},    // nearest, but the player
        {ActorType_Bullet, MakeVec3(105, 200, 0), false, false},    // not humanoid
        {ActorType_Cindral, MakeVec3(150, 200, 0), true, false},    // dead
        {ActorType_Cindral, MakeVec3(300, 200, 0), false, false},   // alive, room 1
        {ActorType_Passenger, MakeVec3(450, 200, 0), false, false}, // room 2
    };
    CActor* list[5];
    for (int i = 0; i < 5; ++i) {
        actors[i].m_eType = layout[i].type;
        actors[i].SetPosition(layout[i].at, true);
        if (layout[i].dead) actors[i].m_fHealth = 0.0f;
        list[i] = &actors[i];
    }
    const Vec3 p = MakeVec3(100, 200, -10);
    struct Case {
        bool sameRegion, skipPlayer, aliveOnly;
        int expected;
    } cases[] = {{false, false, false, 0}, {false, true, false, 2}, {false, true, true, 3},
                 {true, true, true, 3},    {false, true, true, 3}};
    for (const Case& c : cases) {
        CActor* found = FindNearestActor(5, list, c.sameRegion, c.skipPlayer, c.aliveOnly, p);
        EXPECT_EQ(found, list[c.expected]) << c.sameRegion << c.skipPlayer << c.aliveOnly;
    }
    EXPECT_EQ(FindNearestActor(5, list, true, true, true, MakeVec3(500, 200, -10)), list[4]) << "room 2's only";
    actors[4].m_bActive = 0;
    EXPECT_EQ(FindNearestActor(5, list, true, true, true, MakeVec3(500, 200, -10)), nullptr);
    // Beyond 100000 units nothing counts.
    EXPECT_EQ(FindNearestActor(1, &list[3], false, false, false, MakeVec3(300, 200 + 100000, 0)), nullptr);
}

}  // namespace

// (hit kind, animation state, forced) -> reaction, direction and the state after it. A body without a head bone
// faces +y; the hit comes along d.
TEST(ActorHitReaction, ReactionsByStateAndHitKind) {
    CharacterController character;
    CAIController controller;
    controller.m_pCharacter = &character;
    struct Case {
        const char* what;
        int32_t state, hitKind;
        bool forced, dead;
        Vec3 d, velocity;
        int32_t reaction, direction, after;
    } cases[] = {
        {"standing, weak hit", AN_Stand, 1, false, false, MakeVec3(0, 1, 0), {}, -1, 0, AN_Stand},
        {"standing, strong hit along the facing", AN_Stand, 16, false, false, MakeVec3(0, 1, 0), {}, 0, 1, AN_Death},
        {"standing, forced explosion from the front", AN_Stand, 14, true, false, MakeVec3(0, -1, 0), {}, 0, 0, AN_Death},
        {"running ahead, strong", AN_Run, 16, false, false, MakeVec3(1, 0, 0), MakeVec3(0, 5, 0), 1, 2, AN_Death},
        {"running sideways, strong, cross < 0", AN_Run, 16, false, false, MakeVec3(1, 0, 0), MakeVec3(5, 0, 0), 3, 2,
         AN_Death},
        {"running sideways, strong, cross > 0", AN_Run, 16, false, false, MakeVec3(-1, 0, 0), MakeVec3(5, 0, 0), 4, 3,
         AN_Death},
        {"strafing ahead, weak", AN_Strafe, 1, false, false, MakeVec3(1, 0, 0), MakeVec3(0, 5, 0), -1, 0, AN_Strafe},
        {"dead while running", AN_Run, 1, false, true, MakeVec3(0, 1, 0), MakeVec3(0, 5, 0), 1, 1, AN_Run},
        {"getting up", AN_GetUp, 16, false, false, MakeVec3(0, 1, 0), {}, -1, 0, AN_Ragdoll},
        {"rolling keeps its roll", AN_RollLeft, 16, false, false, MakeVec3(0, 1, 0), {}, 0, 1, AN_RollLeft},
        {"in cover without the cover variable", AN_Cover, 16, false, false, MakeVec3(0, 1, 0), {}, -1, 0, AN_Ragdoll},
    };
    for (const Case& c : cases) {
        CCindralPawn a;
        a.Init(101);
        a.m_eType = ActorType_Cindral;
        a.m_pController = &controller;
        a.m_eAnimation = c.state;
        a.m_vVelocity = c.velocity;
        if (c.dead) a.m_fHealth = 0.0f;
        a.ChooseHitReaction(c.hitKind, c.d, c.forced);
        EXPECT_EQ(a.m_iHitReaction, c.reaction) << c.what;
        if (c.reaction >= 0) { EXPECT_EQ(a.m_iHitDirection, c.direction) << c.what; }
        EXPECT_EQ(a.m_eAnimation, c.after) << c.what;
    }
    // Without a body: the player gets a pending reaction, others fall limp.
    CCindralPawn limp;
    limp.Init(102);
    limp.m_eType = ActorType_Cindral;
    limp.ChooseHitReaction(1, MakeVec3(0, 1, 0), false);
    EXPECT_EQ(limp.m_eAnimation, AN_Ragdoll);
    CPlayerPawn player;
    player.Init(100);
    player.ChooseHitReaction(1, MakeVec3(0, 1, 0), false);
    EXPECT_EQ(player.m_iPendingReaction, 9);
}

// In cover with a graph that reports it (variable 109 at 0.5 or more), a strong hit takes the side he peeks from:
// 6 on the right, 5 otherwise, the direction from his head's forward.
TEST(ActorHitReaction, InCoverTheReactionIsTheSideHePeeksFrom) {
    FillBehaviourNameLists(kGraphSetPlayer);
    const BhvNameList* names = BehaviourVariableNameList(kGraphSetPlayer);
    ASSERT_TRUE(names && names->Count() > 109);
    BhvRef<BhvGraph> graph = BhvMake<BhvGraph>();
    graph->Data().AddVariable(names->Name(109).c_str(), kBhvVariableFloat, 0);
    graph->Link(BehaviourEventNameList(kGraphSetPlayer), BehaviourVariableNameList(kGraphSetPlayer), nullptr);
    CharacterController character;
    character.behaviourGraph = graph.Get();
    ASSERT_TRUE(character.SetVariableFloat(109, 1.0f));
    CAIController controller;
    controller.m_pCharacter = &character;
    for (const int32_t side : {PeekDirection_Right, PeekDirection_Left, PeekDirection_Over}) {
        CCindralPawn a;
        a.Init(101);
        a.m_eType = ActorType_Cindral;
        a.m_pController = &controller;
        a.m_eAnimation = AN_Cover;
        controller.m_ePeekDirection = side;
        a.ChooseHitReaction(16, MakeVec3(0, 1, 0), false);
        EXPECT_EQ(a.m_iHitReaction, side == PeekDirection_Right ? 6 : 5) << side;
        EXPECT_EQ(a.m_iHitDirection, 1) << side;
        EXPECT_EQ(a.m_eAnimation, AN_Death) << side;
    }
}

TEST(ActorAnimation, RequestsFollowTheStateRules) {
    struct Case {
        const char* what;
        int32_t type, current, request;
        bool dead;
        int32_t after, move;
    } cases[] = {
        {"a passenger panics instead of running", ActorType_Passenger, AN_Stand, AN_Run, false, AN_PanicRun, AN_Walk2},
        {"a soldier's run is remembered", ActorType_Cindral, AN_Stand, AN_Run, false, AN_Run, AN_Run},
        {"strafing is remembered", ActorType_Cindral, AN_Stand, AN_Strafe, false, AN_Strafe, AN_Strafe},
        {"the dead take only the ragdoll", ActorType_Cindral, AN_Stand, AN_Walk1, true, AN_Stand, AN_Walk2},
        {"the dead go limp", ActorType_Cindral, AN_Stand, AN_Ragdoll, true, AN_Ragdoll, AN_Walk2},
        {"knocked down, getting up", ActorType_Cindral, AN_Death, AN_GetUp, false, AN_GetUp, AN_Walk2},
        {"knocked down, no walking", ActorType_Cindral, AN_Death, AN_Walk1, false, AN_Death, AN_Walk2},
        {"a roll is never cut", ActorType_Cindral, AN_RollLeft, AN_Ragdoll, false, AN_RollLeft, AN_Walk2},
        {"the head takes none", ActorType_PyraHead, AN_Stand, AN_Walk1, false, AN_Stand, AN_Walk2},
    };
    for (const Case& c : cases) {
        CCindralPawn a;
        a.Init(101);
        a.m_eType = c.type;
        a.m_eAnimation = c.current;
        if (c.dead) a.m_fHealth = 0.0f;
        a.SetAnimation(c.request);
        EXPECT_EQ(a.m_eAnimation, c.after) << c.what;
        EXPECT_EQ(a.m_eMoveAnimation, c.move) << c.what;
    }
    // A crouching controller (crouched with time left) turns the stands into their crouches; a grenade throw its
    // task still runs holds against all but a fall and a death.
    CAIController controller;
    struct Held {
        const char* what;
        int32_t current, request;
        bool crouch, throwing;
        int32_t after;
    } held[] = {
        {"crouched, the stand", AN_Walk1, AN_Stand, true, false, AN_CrouchIdle},
        {"crouched, the aimed stand", AN_Walk1, AN_StandTarget, true, false, AN_CrouchTarget},
        {"crouched, a walk stays a walk", AN_Stand, AN_Walk1, true, false, AN_Walk1},
        {"crouch time run out", AN_Walk1, AN_Stand, false, false, AN_Stand},
        {"throwing, a walk waits", AN_Grenade, AN_Walk1, false, true, AN_Grenade},
        {"throwing, a death cuts it", AN_Grenade, AN_Death, false, true, AN_Death},
        {"throwing, a fall cuts it", AN_Grenade, AN_Ragdoll, false, true, AN_Ragdoll},
        {"the throw's task gone", AN_Grenade, AN_Walk1, false, false, AN_Walk1},
    };
    controller.InitMemoryParts();
    for (const Held& c : held) {
        CCindralPawn a;
        a.Init(101);
        a.m_eType = ActorType_Cindral;
        a.m_pController = &controller;
        controller.m_pPawn = &a;
        controller.m_bCrouch = 1;
        controller.m_fCrouchTime = c.crouch ? 1.0f : 0.0f;
        controller.m_pTasks->Clear();
        if (c.throwing) {
            AITask t;
            MakeAITask(&t, 0, Task_Grenade, nullptr, kAITaskNoTimeLimit, nullptr, nullptr, 0, false, 5,
                       kAITaskKeepAnimation, nullptr);
            controller.AddTask(t, false);
            ASSERT_TRUE(controller.HasTaskKind(Task_Grenade)) << c.what;
        }
        a.m_eAnimation = c.current;
        a.SetAnimation(c.request);
        EXPECT_EQ(a.m_eAnimation, c.after) << c.what;
        controller.m_pPawn = nullptr;
    }
    controller.FreeMemoryParts();
    CPlayerPawn player;
    player.Init(100);
    player.SetAnimation(AN_Run);
    EXPECT_EQ(player.m_eAnimation, AN_Stand) << "the player's pawn takes no state";
    player.SetAnimation(AN_Ragdoll);
    EXPECT_EQ(player.m_eAnimation, AN_Stand);
    EXPECT_EQ(player.m_iPendingReaction, 9);
}
