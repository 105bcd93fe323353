// The escape and passenger tactics on a three-room variant of the tactical fixture map: room 1 (0..400 x 0..400)
// with doors to room 2 (x 400..800) and room 3 (y 400..800), floors at 300, all three in the team's zone.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ai/ai_manager.h"
#include "ai/ai_task_list.h"
#include "ai/path_follow.h"
#include "ai/tactics/tactic_escape.h"
#include "ai/tactics/tactic_manager.h"
#include "ai/tactics/tactic_passenger.h"
#include "ai/target_list.h"
#include "ai/team_event_queue.h"
#include "character/character_controller.h"
#include "tests/ai/tactics/tactical_map_fixture.h"
#include "world/map_records.h"

namespace {

class FleeingTactics : public TacticalQueries {
protected:
    void SetUp() override {
        TacticalQueries::SetUp();
        savedFrameTime = AIFrameTime, savedTime = AITime;
        AIFrameTime = 1.0f / 30.0f;
        ResetMoveTaskCounters();
    }
    void TearDown() override {
        CTacticManager::ReleaseAll();
        teamManager.m_pTactic = nullptr;
        teamManager.m_pNavMesh = nullptr;  // the fixture's mesh
        AIFrameTime = savedFrameTime, AITime = savedTime;
        TacticalQueries::TearDown();
    }
    void ThreeRooms() {
        Room(1, 0, 0, 400, 400, kFloor);
        Room(2, 400, 0, 800, 400, kFloor);
        Room(3, 0, 400, 400, 800, kFloor);
        Sides(1, kWall, kWall, kDoor, kDoor);
        Sides(2, kDoor, kWall, kWall, kWall);
        Sides(3, kWall, kDoor, kWall, kWall);
        ZWZone zone = {};
        zone.uid = kZoneUid;
        ZWSetName(zone.name, sizeof zone.name, "Rooms");
        for (uint32_t r : {1u, 2u, 3u}) zone.items.PushBack(r);
        const int zi = source->m_zones[0].PushBack(zone);
        UidTableAdd(kUidZone, kZoneUid, zi);
        LoadGameMap();
        teamManager.m_pNavMesh = &mesh;
        ASSERT_GE(mesh.m_doorCount, 2);  // each door from either side
    }
    // The door from room 1 into the room of the given uid.
    const NavDoor* DoorTo(uint32_t room) {
        const int r = RegionOf(room);
        for (int i = 0; i < mesh.m_doorCount; ++i) {
            const NavDoor* d = mesh.GetDoor(i);
            if (d->regionA == r || d->regionB == r) return d;
        }
        return nullptr;
    }
    static void SetDoorFlags(const NavDoor* d, uint32_t bits) {
        ASSERT_NE(d->attachment, nullptr);
        auto* desc = const_cast<ZWEdgeDesc*>(d->attachment);
        desc->flags |= bits;
        desc->targetOpening[0] = 1.0f;  // open: the team came through it
    }
    CActor* Member(const char* name, const Vec3& at, int type = ActorType_Cindral) {
        CActor* a = CreateNpcActor(type, name, m_nextRecord++);
        a->m_pController->SetTeam(&teamManager);
        a->SetPosition(at, true);
        bodies.push_back(std::make_unique<CharacterController>());
        a->m_pController->SetCharacter(bodies.back().get());
        a->GetGroundPoint();
        EXPECT_GE(teamManager.AddMember(a), 0);
        return a;
    }
    CActor* Player(const Vec3& at) {
        CActor* p = GetActorManager()->CreateActor(ActorType_Player, "Marra");
        p->SetPosition(at, true);
        p->GetGroundPoint();
        return p;
    }
    template <class T>
    T* NewTactic(int32_t kind) {
        auto* t = static_cast<T*>(CTacticManager::CreateTactic(kind, &teamManager));
        teamManager.m_pTactic = t;
        return t;
    }
    static const AITask* TaskOf(const CActor* m, int32_t kind) {
        CAIController* c = m->m_pController;
        const int i = c->FindTaskIndex(kind);
        return i >= 0 ? c->GetTaskSlot(i) : nullptr;
    }
    // The member's task of the kind ends (the runner's call to its tactic) and leaves the list.
    static void Finish(CTactic* t, CActor* m, int32_t kind) {
        CAIController* c = m->m_pController;
        const int i = c->FindTaskIndex(kind);
        ASSERT_GE(i, 0);
        AITask task = *c->GetTaskSlot(i);
        c->RemoveTaskAt(i);
        t->OnTaskFinished(m, &task, TaskResult_Succeeded, task.tag);
    }
    int EscapeOverPosted() const {
        int n = 0;
        const TeamEventQueue& q = teamManager.m_EventQueue;
        for (int i = 0; i < q.count; ++i) n += q.events[i].kind == TeamEvent_EscapeOver;
        return n;
    }
    void Step(CTactic* t, int n = 1) {
        for (int i = 0; i < n; ++i) {
            AITime += AIFrameTime;
            t->Update();
        }
    }

    std::vector<std::unique_ptr<CharacterController>> bodies;
    float savedFrameTime = 0.0f, savedTime = 0.0f;
};

// Fleeing an attacker in room 1 near the door to room 3: one member ordered an update, each to the point 200 beyond
// the door to room 2 (the other is too near the danger); the first to arrive while the other is still on its way
// closes the sealable door one time in three, the last closes it if still open; each watches the door and reports, and the
// finished escape hands the team to a guard tactic.
TEST_F(FleeingTactics, AnAttackedTeamFleesThroughTheFarDoorOneOrderAnUpdate) {
    ThreeRooms();
    const NavDoor* far = DoorTo(2);
    ASSERT_NE(far, nullptr);
    SetDoorFlags(far, CTacticEscape::kDoorSealable);
    CActor* a = Member("first", At(150, 250));
    CActor* b = Member("second", At(250, 150));
    auto* t = NewTactic<CTacticEscape>(Tactic_Escape);
    ASSERT_NE(t, nullptr);
    t->AddMember(a), t->AddMember(b);
    CTacticEscape::EscapeOrder order = {};
    order.mode = CTacticEscape::kModeAttacker;
    order.doorGiven = 1;
    order.door = DoorTo(3);
    order.danger = At(200, 390);
    t->Start(order);
    EXPECT_EQ(t->order.seal, 0) << "the given door has no sealable bit";

    Step(t);
    ASSERT_NE(TaskOf(a, Task_MoveTo), nullptr);
    EXPECT_EQ(TaskOf(b, Task_MoveTo), nullptr) << "one order an update";
    Step(t);
    ASSERT_NE(TaskOf(b, Task_MoveTo), nullptr);
    for (CActor* m : {a, b}) {
        const AITask* move = TaskOf(m, Task_MoveTo);
        EXPECT_EQ(move->tag, CTacticEscape::kTagEscape);
        EXPECT_EQ(move->tactic, t);
        EXPECT_NEAR(move->targetPosition.x, 600.0f, 1.0f) << "200 beyond the door at x 400";
        EXPECT_NEAR(move->targetPosition.y, 200.0f, 1.0f);
    }
    EXPECT_EQ(t->states[0].state, CTacticEscape::kStateMoving);
    EXPECT_EQ(t->states[0].debug, CTacticEscape::kDebugEscapingTerrorist);
    EXPECT_EQ(t->CountHeadingTo(far), 2);

    const uint32_t closedBefore = GetMoveTaskCounters().doorsClosed;
    Finish(t, a, Task_MoveTo);  // with the other still on the way: closed one time in three
    EXPECT_EQ(t->states[0].state, CTacticEscape::kStateDone);
    EXPECT_EQ(t->states[0].debug, CTacticEscape::kDebugEscapedWaitingOthers);
    ASSERT_NE(TaskOf(a, Task_StandAim), nullptr);
    EXPECT_NEAR(TaskOf(a, Task_StandAim)->targetPosition.x, far->centre.x, 0.01f);
    EXPECT_FALSE(t->IsFinished());
    Finish(t, b, Task_MoveTo);
    EXPECT_EQ(GetMoveTaskCounters().doorsClosed, closedBefore + 1) << "closed once: by the first or the last through";
    EXPECT_EQ(far->attachment->targetOpening[0], 0.0f);
    EXPECT_EQ(EscapeOverPosted(), 2);
    EXPECT_TRUE(t->IsFinished());

    TeamEvent over = {};
    over.kind = TeamEvent_EscapeOver;
    over.sender = b;
    teamManager.OnTeamEvent(over);
    EXPECT_EQ(TacticKindOf(teamManager.m_pTactic), Tactic_Guard);
}

// What a member with no point does, by mode; a stair node above the member is a safe place to hold: no move is
// given (the point would be one never set) and the member counts as escaped where it stands.
TEST_F(FleeingTactics, AMemberWithNoPointToWalkToHoldsOrGivesUp) {
    ThreeRooms();
    struct Case {
        const char* what;
        int32_t mode;
        bool stairs;
        int32_t state, debug, ended;
    };
    const Case cases[] = {
        {"rising water, nowhere to go", CTacticEscape::kModeRisingWater, false, CTacticEscape::kStateCannotEscape,
         CTacticEscape::kDebugCantEscapeRisingWater, 0},
        {"rising water, a stair node above", CTacticEscape::kModeRisingWater, true, CTacticEscape::kStateDone,
         CTacticEscape::kDebugEscapedWaitingOthers, 1},
        {"an attacker, a stair node above", CTacticEscape::kModeAttacker, true, CTacticEscape::kStateDone,
         CTacticEscape::kDebugEscapedWaitingOthers, 1},
    };
    for (const Case& c : cases) {
        CTacticManager::ReleaseAll();
        teamManager.m_pTactic = nullptr;
        teamManager.m_iMemberCount = 0;
        teamManager.m_pLeader = nullptr;
        teamManager.m_EventQueue.Clear();
        GetActorManager()->Reset();
        bodies.clear();
        CActor* m = Member("alone", At(200, 200));
        m->SetAnimation(AN_Walk2);
        NavWaypoint* stair = nullptr;
        WPType savedType = WPType_Undefined;
        Vec3 savedAt = {};
        if (c.stairs) {
            // A waypoint of room 1 made a stair step 150 above the floor, far from the danger.
            for (int i = 0; i < mesh.m_waypointCount && !stair; ++i)
                if (mesh.m_waypoints[i]->region == m->m_iRegion) stair = mesh.m_waypoints[i];
            ASSERT_NE(stair, nullptr);
            savedType = stair->type, savedAt = stair->position;
            stair->type = WPType_StairsX;
            stair->position = At(50, 50, 150);
        }
        auto* t = NewTactic<CTacticEscape>(Tactic_Escape);
        t->AddMember(m);
        CTacticEscape::EscapeOrder order = {};
        order.mode = c.mode;
        order.doorGiven = 1;
        order.door = DoorTo(2);
        // Both doors lie within 200 of the danger: no escape area.
        order.danger = At(390, 390);
        t->Start(order);
        Step(t, 2);
        if (stair) stair->type = savedType, stair->position = savedAt;
        EXPECT_EQ(TaskOf(m, Task_MoveTo), nullptr) << c.what << ": never a walk to an unset point";
        EXPECT_EQ(t->states[0].state, c.state) << c.what;
        EXPECT_EQ(t->states[0].debug, c.debug) << c.what;
        EXPECT_EQ(EscapeOverPosted(), c.ended) << c.what;
        EXPECT_EQ(m->m_eAnimation, AN_Stand) << c.what;
    }
}

// Sealing: the member nearest the danger walks to cover beside the door (150 off it on its own side), then to the
// cover's end at the door, and closes it; the other takes cover from the danger or waits; all are then done.
TEST_F(FleeingTactics, TheMemberNearestTheDangerSealsTheDoor) {
    ThreeRooms();
    const NavDoor* door = DoorTo(2);
    SetDoorFlags(door, CTacticEscape::kDoorSealable);
    CActor* near = Member("near", At(330, 200));
    CActor* away = Member("away", At(80, 80));
    auto* t = NewTactic<CTacticEscape>(Tactic_Escape);
    t->AddMember(away), t->AddMember(near);  // the leader (first of the team) is a member
    CTacticEscape::EscapeOrder order = {};
    order.mode = CTacticEscape::kModeSeal;
    order.doorGiven = 1;
    order.door = door;
    order.danger = At(600, 200);
    t->Start(order);
    ASSERT_EQ(t->order.seal, 1);
    Step(t);  // slot 0 ("away") is not the nearest: nothing for it yet
    Step(t);
    const int32_t s = 1;  // "near"
    ASSERT_EQ(t->states[s].sealer, 1) << CTacticEscape::DebugText(t->states[s].debug);
    const AITask* move = TaskOf(near, Task_MoveTo);
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->tag, CTacticEscape::kTagSealCover);
    EXPECT_EQ(t->states[s].debug, CTacticEscape::kDebugReachingDanger);
    EXPECT_LT(move->targetPosition.x, 400.0f) << "on the member's side of the door";
    Step(t);
    EXPECT_TRUE(t->states[0].state == CTacticEscape::kStateMoving || t->states[0].state == CTacticEscape::kStateWaiting);
    Finish(t, near, Task_MoveTo);
    move = TaskOf(near, Task_MoveTo);
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->tag, CTacticEscape::kTagSealDoor);
    EXPECT_LT(Vec3Length(Vec3Sub(Vec3FromVec4(move->targetPosition), door->centre)), 101.0f) << "the cover's end at the door";
    const uint32_t closedBefore = GetMoveTaskCounters().doorsClosed;
    Finish(t, near, Task_MoveTo);
    EXPECT_EQ(GetMoveTaskCounters().doorsClosed, closedBefore + 1);
    EXPECT_TRUE(t->IsFinished());
    EXPECT_EQ(EscapeOverPosted(), 1);
}

// The passengers' first answer to a threat by its distance and whether a soldier of the room knows the player.
TEST_F(FleeingTactics, APassengersFirstResponseFollowsTheThreatsDistance) {
    ThreeRooms();
    struct Case {
        const char* what;
        float distance;
        bool playerKnown;
        int threatType;
        int32_t want;
    };
    const Case cases[] = {
        {"within 300", 250.0f, true, ActorType_Cindral, CTacticPassenger::kCower},
        {"between 300 and 700, the player known", 500.0f, true, ActorType_Cindral, CTacticPassenger::kPlead},
        {"between 300 and 700, the player unknown", 500.0f, false, ActorType_Cindral, CTacticPassenger::kCower},
        {"700 or more, the player known", 750.0f, true, ActorType_Cindral, CTacticPassenger::kFlee},
        {"a threat that is not humanoid", 250.0f, true, ActorType_GunTurret, CTacticPassenger::kNone},
    };
    for (const Case& c : cases) {
        CTacticManager::ReleaseAll();
        teamManager.m_pTactic = nullptr;
        teamManager.m_iMemberCount = 0;
        teamManager.m_pLeader = nullptr;
        GetActorManager()->Reset();
        bodies.clear();
        CActor* p = Player(At(390, 390));
        CActor* soldier = Member("soldier", At(350, 50));
        if (c.playerKnown) {
            const Vec3 at = p->GetPosition();
            soldier->m_pController->m_pTargets->UpdateTarget(p, true, 0, &at, nullptr, nullptr, false);
        }
        CActor* passenger = Member("passenger", At(20, 20), ActorType_Passenger);
        CActor* threat = GetActorManager()->CreateActor(c.threatType, "threat");
        threat->SetPosition(At(20 + c.distance, 20), true);
        auto* t = NewTactic<CTacticPassenger>(Tactic_Passenger);
        t->AddMember(passenger);
        t->Respond(threat);
        EXPECT_EQ(t->responses[0].response, c.want) << c.what;
        EXPECT_EQ(t->responses[0].threat, c.want == CTacticPassenger::kNone ? nullptr : threat) << c.what;
        if (c.want == CTacticPassenger::kPlead) {
            EXPECT_GE(t->responses[0].pleadTime, 3.0f) << c.what;
            EXPECT_LT(t->responses[0].pleadTime, 6.0f) << c.what;
        }
    }
}

// A passenger pleads 3 to 6 s, then flees through the door away from the threat; caught within 300 it pleads again;
// once its flight ends it is ready for the next threat. Investigations and waits its tactic takes away.
TEST_F(FleeingTactics, APleadingPassengerFleesAndIsReadyAgainAfterItsFlight) {
    ThreeRooms();
    CActor* p = Player(At(390, 390));
    CActor* soldier = Member("soldier", At(350, 50));
    const Vec3 pa = p->GetPosition();
    soldier->m_pController->m_pTargets->UpdateTarget(p, true, 0, &pa, nullptr, nullptr, false);
    CActor* passenger = Member("passenger", At(350, 200), ActorType_Passenger);
    CActor* threat = GetActorManager()->CreateActor(ActorType_Cindral, "threat");
    threat->SetPosition(At(20, 780), true);  // in room 3, 667 away, 693 from the door to room 2
    auto* t = NewTactic<CTacticPassenger>(Tactic_Passenger);
    t->AddMember(passenger);
    AITask wait = {};
    MakeAITask(&wait, 0, Task_Wait, nullptr, 5.0f, nullptr, nullptr, 0, false, 10, kAITaskKeepAnimation, nullptr);
    passenger->m_pController->AddTask(wait, false);
    t->Respond(threat);
    ASSERT_EQ(t->responses[0].response, CTacticPassenger::kPlead);
    const float plead = t->responses[0].pleadTime;
    Step(t);
    EXPECT_EQ(TaskOf(passenger, Task_Wait), nullptr);
    EXPECT_EQ(passenger->m_eAnimation, AN_Plead);
    int updates = 1;
    while (t->responses[0].response == CTacticPassenger::kPlead && updates < 400) Step(t), ++updates;
    EXPECT_NEAR(updates * AIFrameTime, plead, 2.0f * AIFrameTime);
    Step(t);
    const AITask* move = TaskOf(passenger, Task_MoveTo);
    ASSERT_NE(move, nullptr) << "the flight through the door to room 2";
    EXPECT_EQ(move->tag, CTacticPassenger::kTagFlight);
    EXPECT_EQ(move->animation, AN_Run);
    EXPECT_NEAR(move->targetPosition.x, 600.0f, 1.0f);
    EXPECT_EQ(t->responses[0].fleeOrdered, 1);

    threat->SetPosition(At(200, 200), true);  // caught up within 300
    Step(t);
    EXPECT_EQ(t->responses[0].response, CTacticPassenger::kPlead);
    t->responses[0].response = CTacticPassenger::kFlee;  // the pleading over, the flight goes on
    Finish(t, passenger, Task_MoveTo);
    EXPECT_EQ(t->responses[0].response, CTacticPassenger::kNone);
    EXPECT_EQ(t->responses[0].threat, nullptr);
    t->Respond(threat);
    EXPECT_NE(t->responses[0].response, CTacticPassenger::kNone) << "ready for the next threat";
}

// A passenger team takes its first threat: the tactic becomes a Passenger one, which responds to the spotted enemy.
TEST_F(FleeingTactics, APassengerTeamTurnsPassengerAtItsFirstThreat) {
    ThreeRooms();
    CPassengerTeamManager team;
    team.Init();
    CActor* passenger = CreateNpcActor(ActorType_Passenger, "passenger", 0);
    passenger->SetPosition(At(100, 100), true);
    passenger->m_pController->SetTeam(&team);
    ASSERT_GE(team.AddMember(passenger), 0);
    ASSERT_EQ(TacticKindOf(team.m_pTactic), Tactic_Incidental);
    AddTacticMember(team.m_pTactic, passenger);
    CActor* threat = GetActorManager()->CreateActor(ActorType_Cindral, "threat");
    threat->SetPosition(At(200, 100), true);
    TeamEvent e = {};
    e.kind = TeamEvent_EnemySpotted;
    e.sender = passenger;
    e.subject = threat;
    team.OnTeamEvent(e);
    ASSERT_EQ(TacticKindOf(team.m_pTactic), Tactic_Passenger);
    // The new tactic takes the members at the team's next update; handed over here, it answers the next threat.
    AddTacticMember(team.m_pTactic, passenger);
    team.OnTeamEvent(e);
    EXPECT_EQ(static_cast<CTacticPassenger*>(team.m_pTactic)->responses[0].response, CTacticPassenger::kCower);
    CTacticManager::ReleaseAll();
    team.m_pTactic = nullptr;
    team.Shutdown();
}

}  // namespace
