// The actor update's steps on the demo act's area 0 with its level set up: the stun countdown; the respawn points'
// visibility check and a dead soldier brought back only once his point has been out of the camera's view long
// enough; the weapon object's answer from the content queue and its drop at death; the interaction candidates
// (the sorted list of four, the dead bodies in reach, the door seen from either side).
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>

#include <string>
#include <utility>
#include <vector>

#include <cmath>
#include <memory>

#include "ai/actor_content_objects.h"
#include "ai/actor_health.h"
#include "ai/actor_sight.h"
#include "ai/actor_torch.h"
#include "ai/actor_update.h"
#include "app/engine_frame.h"
#include "ai/actors/actor_manager.h"
#include "ai/ai_manager.h"
#include "ai/interaction_candidates.h"
#include "ai/npc_behaviour_vars.h"
#include "game/game_flow.h"
#include "game/region_lists.h"
#include "gameplay/item_table.h"
#include "world/sections/word_stream.h"
#include "world/uid_table.h"
#include "world/water_surface.h"
#include "ai/ai_tactic.h"
#include "ai/ai_task_list.h"
#include "ai/team_event_queue.h"
#include "ai/path_follow.h"
#include "ai/target_list.h"
#include "camera/camera_object.h"
#include "camera/sequence/object_keys.h"
#include "camera/camera_slots.h"
#include "camera/game_cameras.h"
#include "character/character_controller.h"
#include "player/player_effects.h"
#include "render/light_record.h"
#include "render/lighting/game/game_render_list.h"
#include "render/view.h"
#include "tests/ai/demo_area.h"
#include "tests/support/regression_inputs.h"
#include "world/streaming/bg_content_queue.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "platform/behaviour/bhv_modifiers.h"

namespace {

class ActorUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadDemoAreaWithTeams(*map));
        AIBeginLevel();
        guard = GetActorManager()->FindActorById(101);
        player = GetActorManager()->FindActorById(100);
        ASSERT_NE(guard, nullptr);
        ASSERT_NE(player, nullptr);
        ASSERT_NE(guard->m_pController, nullptr);
        // A character for the soldier (nothing reads its bones here) and both rooms active.
        guard->m_pController->m_pCharacter = character.get();
        for (int r = 0; r < map->GetRegionCount(); ++r) map->GetRegion(r)->state = 1;
        guard->m_iRegion = player->m_iRegion = 1;
    }
    void TearDown() override {
        if (guard && guard->m_pController) guard->m_pController->m_pCharacter = nullptr;
        AIEndLevel();
        AIShutdown();
        g_ZWLiveMap = nullptr;
    }
    std::unique_ptr<QenMap> map = std::make_unique<QenMap>();
    std::unique_ptr<CharacterController> character = std::make_unique<CharacterController>();
    CActor* guard = nullptr;
    CActor* player = nullptr;
};

TEST(InteractionCandidateList, KeepsTheNearestFourInOrder) {
    const struct {
        std::vector<float> offered;
        std::vector<float> kept;
    } cases[] = {
        {{10, 20, 30, 40, 5}, {5, 10, 20, 30}},
        {{10, 20, 30, 40, 50}, {10, 20, 30, 40}},  // farther than all four: not taken
        {{10, 20, 30, 40, 40}, {10, 20, 30, 40}},  // as far as the last: not taken either
        {{40, 30}, {30, 40}},
        {{25, 10, 40, 20, 15, 35}, {10, 15, 20, 25}},
    };
    for (const auto& k : cases) {
        InteractionCandidate list[kMaxInteractionCandidates] = {};
        int32_t n = 0;
        for (size_t i = 0; i < k.offered.size(); ++i)
            InsertInteractionCandidate(n, list, InteractionCandidate{kInteractItem, int32_t(i), k.offered[i]});
        ASSERT_EQ(size_t(n), k.kept.size());
        for (int32_t i = 0; i < n; ++i) EXPECT_EQ(list[i].distance, k.kept[size_t(i)]) << i;
    }
    EXPECT_EQ(CompareInteractionCandidates({0, 0, 1.0f}, {0, 0, 2.0f}), -1);
    EXPECT_EQ(CompareInteractionCandidates({0, 0, 2.0f}, {0, 0, 2.0f}), 0);
    EXPECT_EQ(CompareInteractionCandidates({0, 0, 3.0f}, {0, 0, 2.0f}), 1);
}

TEST_F(ActorUpdate, TheStunCountsDownAndEndsAtOnceForTheDead) {
    guard->m_fCountdown = 1.0f;
    for (int i = 0; i < 5; ++i) UpdateStunCountdown(*guard, 0.1f);
    EXPECT_NEAR(guard->m_fCountdown, 0.5f, 1e-5f);
    for (int i = 0; i < 6; ++i) UpdateStunCountdown(*guard, 0.1f);
    EXPECT_EQ(guard->m_fCountdown, 0.0f) << "it stops at 0, never below";
    guard->m_fCountdown = 3.0f;
    guard->m_fHealth = 0.0f;
    UpdateStunCountdown(*guard, 0.01f);
    EXPECT_EQ(guard->m_fCountdown, 0.0f) << "a dead actor's countdown ends at once";
}

TEST(ActorLookBlend, MovesTowardItsTargetOneUnitASecondAndStopsThere) {
    const struct {
        float blend, target, seconds, after;
    } cases[] = {
        {1.0f, 0.0f, 0.25f, 0.75f}, {0.1f, 0.0f, 0.25f, 0.0f},  // down, and not past the target
        {0.0f, 1.0f, 0.5f, 0.5f},   {0.9f, 1.0f, 0.5f, 1.0f},   // up
        {0.5f, 0.5f, 0.1f, 0.5f},   {0.2f, 1.0f, 0.0f, 0.2f},   // at the target; no time
    };
    for (const auto& k : cases) {
        CActor a;
        a.m_fLookAtBlend = k.blend;
        a.m_fLookAtBlendTarget = k.target;
        UpdateLookAtBlend(a, k.seconds);
        EXPECT_FLOAT_EQ(a.m_fLookAtBlend, k.after) << k.blend << " -> " << k.target;
    }
}

// A soldier whose fire went out stands again and his burning task goes, once his "On Fire" cry is over; still
// burning, exposed to the kind-2 status, crying, dead or the player: the animation stays.
int32_t s_onFireCueVoice = 0;

TEST_F(ActorUpdate, ABurningAnimationEndsWhenTheFireIsOutAndTheCryIsOver) {
    CAIController& c = *guard->m_pController;
    if (!c.m_pTasks) c.InitMemoryParts();
    const TeamChatterHooks saved = g_TeamChatterHooks;
    g_TeamChatterHooks.cueVoice = [](const CActor&, const char* cue) {
        return std::string(cue) == "On Fire" ? s_onFireCueVoice : 0;
    };
    const struct {
        const char* what;
        int32_t animation;
        int fireState, kind2State, cryVoice;
        float health;
        bool crouching;
        int32_t after;
        bool taskGone;
    } cases[] = {
        {"fire out", AN_OnFireRun, 0, 0, 0, 1.0f, false, AN_Stand, true},
        {"fire out, crouching", AN_OnFireAttack, 0, 0, 0, 1.0f, true, AN_CrouchTarget, true},
        {"still burning", AN_OnFire, 3, 0, 0, 1.0f, false, AN_OnFire, false},
        {"kind 2 exposure", AN_OnFireWalk, 0, 1, 0, 1.0f, false, AN_OnFireWalk, false},
        {"still crying", AN_OnFire, 0, 0, 7, 1.0f, false, AN_OnFire, false},
        {"dead", AN_OnFire, 0, 0, 0, 0.0f, false, AN_OnFire, true},
        {"no burning animation", AN_Walk2, 0, 0, 0, 1.0f, false, AN_Walk2, false},
    };
    for (const auto& k : cases) {
        c.RemoveTasksOfKind(Task_OnFireAttack);
        AITask t = {};
        c.AddTask(*MakeAITask(&t, 0, Task_OnFireAttack, nullptr, 0, nullptr, nullptr, 0, false, 0, 42, nullptr), false);
        ASSERT_TRUE(c.HasTaskKind(Task_OnFireAttack)) << k.what;
        guard->m_eAnimation = k.animation;
        guard->m_fHealth = k.health;
        guard->m_aStatusEffects[1].m_iState = k.fireState;
        guard->m_aStatusEffects[2].m_iState = k.kind2State;
        s_onFireCueVoice = k.cryVoice;
        c.m_bCrouch = k.crouching ? 1 : 0;
        c.m_fCrouchTime = k.crouching ? 2.0f : 0.0f;
        EXPECT_EQ(UpdateBurningAnimation(*guard), k.taskGone) << k.what;
        EXPECT_EQ(guard->m_eAnimation, k.after) << k.what;
        EXPECT_EQ(c.HasTaskKind(Task_OnFireAttack), !k.taskGone) << k.what;
    }
    guard->m_aStatusEffects[1].m_iState = guard->m_aStatusEffects[2].m_iState = 0;
    guard->m_fHealth = 1.0f;
    player->m_eAnimation = AN_OnFire;
    EXPECT_FALSE(UpdateBurningAnimation(*player)) << "the player's animation is her own";
    g_TeamChatterHooks = saved;
}

// A soldier's torch: placed at each update at his torch anchor, light 0 on and in the active-light list once, its fade
// climbing 0.05 a placement to 1 and sinking to the colour's third term (0.5) near a trigger marked 0x2000; the
// player's torch is her own and a turret has none; the torch goes out when its actor leaves the slot, and every torch
// at the level's end. The frame's actor light pass draws the torches of the actors with a model.
TEST_F(ActorUpdate, ASoldiersTorchFollowsHimFadesByMarkedTriggersAndGoesOutWithHim) {
    const auto listed = [](const KLLight* l) { return std::count(std::begin(ActiveLights), std::end(ActiveLights), l); };
    CActor* turret = GetActorManager()->FindActorById(103);
    ASSERT_NE(turret, nullptr);
    for (CActor* other : {player, turret}) {
        PlaceActorTorch(*other);
        EXPECT_EQ(GetActorTorch(*other), nullptr) << other->m_szName;
    }
    for (int i = 0; i < 3; ++i) PlaceActorTorch(*guard);
    const TorchLightPair* t = GetActorTorch(*guard);
    ASSERT_NE(t, nullptr);
    EXPECT_NEAR(t->fade, 0.15f, 1e-5f);
    EXPECT_EQ(listed(&t->light0), 1) << "registered once";
    EXPECT_EQ(listed(&t->light1), 0);
    for (int i = 0; i < 20; ++i) PlaceActorTorch(*guard);
    EXPECT_FLOAT_EQ(t->fade, 1.0f) << "never past 1";

    // Near a marked trigger of the region under the anchor it fades to the colour's third term, no lower.
    const Vec3 anchor = GetTorchAnchor(*guard);
    const int rect = map->FindRectAtFocus(anchor);
    const int region = rect >= 0 ? map->GetRectRegion(rect) : -1;
    ASSERT_GE(region, 0) << "the anchor stands in a room of the act";
    ASSERT_GE(map->GetAreaTriggerCount(region), 1);
    AreaTrigger* mark = map->GetAreaTrigger(region, 0);
    const AreaTrigger saved = *mark;
    mark->boxMin = Vec4{anchor.x + 20.0f, anchor.y - 10.0f, anchor.z - 10.0f, 0.0f};
    mark->boxMax = Vec4{anchor.x + 40.0f, anchor.y + 10.0f, anchor.z + 10.0f, 0.0f};
    mark->flags = 0x2000u;
    for (int i = 0; i < 40; ++i) PlaceActorTorch(*guard);
    EXPECT_FLOAT_EQ(t->fade, 0.5f);
    mark->boxMin.x = anchor.x + 60.0f, mark->boxMax.x = anchor.x + 80.0f;  // 60 away: out of reach
    PlaceActorTorch(*guard);
    EXPECT_FLOAT_EQ(t->fade, 0.55f);
    *mark = saved;

    // Drawn by the frame's pass only while he has a model.
    const uint32_t frames = GetActorTorchCounts().beamFrames;
    guard->modelHandle = 0;
    RenderActorLights();
    EXPECT_EQ(GetActorTorchCounts().beamFrames, frames);
    guard->modelHandle = 7;
    RenderActorLights();
    EXPECT_EQ(GetActorTorchCounts().beamFrames, frames + 1);
    guard->modelHandle = 0;

    // Another actor in his slot: the old torch goes out first.
    const int32_t id = guard->m_iId;
    guard->m_iId = 555;
    ReleaseActorTorches(false);
    EXPECT_EQ(listed(&t->light0), 0);
    EXPECT_EQ(GetActorTorch(*guard), nullptr);
    PlaceActorTorch(*guard);
    EXPECT_EQ(listed(&t->light0), 1);
    guard->m_iId = id;
    ReleaseActorTorches(true);
    EXPECT_EQ(listed(&t->light0), 0) << "all out at the level's end";
    EXPECT_EQ(GetActorTorch(*guard), nullptr);
}

// A soldier's velocity is his displacement since his last update (game units), following his character's body.
TEST_F(ActorUpdate, ASoldiersVelocityIsHisDisplacementSinceHisLastUpdate) {
    Vec4& body = character->behaviourCharacter.worldFromModel.translation;
    body = Vec4{7.0f, 3.2f, 0.0f, 1.0f};  // physics metres: (700, 320, 0)
    UpdateActorBody(*guard);
    body.x += 0.06f, body.y -= 0.02f;
    UpdateActorBody(*guard);
    EXPECT_NEAR(guard->m_vVelocity.x, 6.0f, 1e-3f);
    EXPECT_NEAR(guard->m_vVelocity.y, -2.0f, 1e-3f);
    EXPECT_NEAR(guard->m_vStoredPosition.x, guard->m_vPosition.x, 1e-6f);
    UpdateActorBody(*guard);
    EXPECT_NEAR(Vec3Length(guard->m_vVelocity), 0.0f, 1e-5f) << "standing still";
}

// The actor update hands its character the head look every frame: on along the look direction (game axes in, the
// character's up flipped) while a look task holds the blend target at 0 and the soldier lives; off otherwise, the
// direction still followed.
TEST_F(ActorUpdate, TheUpdateTurnsTheSoldiersHeadAlongHisLookOnlyWhileALookTaskAsksAndHeLives) {
    BhvRef<BhvLookAtModifier> look = character->MakeLookAtModifier();
    character->lookAtModifier = look.Get();
    const float c20 = 0.9396926f, s20 = 0.3420201f;  // 20 degrees above the horizontal: game z negative
    const struct {
        const char* what;
        float target;
        float health;
        bool on;
    } cases[] = {
        {"a look task's target", 0.0f, 1.0f, true},
        {"no look task", 1.0f, 1.0f, false},
        {"on the way back to the animation", 0.5f, 1.0f, false},
        {"dead", 0.0f, 0.0f, false},
    };
    const uint32_t before = GetActorUpdateCounts().headLooksOn;
    uint32_t on = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        look->isOn = !k.on;
        character->lookDirection = Vec4{};
        guard->m_fHealth = k.health;
        guard->m_fLookAtBlendTarget = k.target;
        guard->SetLookAtDirection(0.0f, c20, -s20);
        UpdateActorBody(*guard);
        EXPECT_EQ(look->isOn, k.on);
        EXPECT_FLOAT_EQ(look->onGain, k.on ? 0.05f : 1.0f);
        EXPECT_NEAR(character->lookDirection.y, c20, 1e-5f);
        EXPECT_NEAR(character->lookDirection.z, s20, 1e-5f);
        on += k.on ? 1u : 0u;
    }
    EXPECT_EQ(GetActorUpdateCounts().headLooksOn - before, on);
    character->lookAtModifier = nullptr;
}

// A scan sweeps the head about the vertical through its pitches (40, then -40, then back to the front): the pitch
// follows by half the gap times the suspicion's rate each update, snaps within 2 degrees, rests 0.2 s at each, and
// turns the look from the body's forward; once the task is gone the pitch is 0 again.
TEST_F(ActorUpdate, AScanSweepsTheHeadThroughItsPitchesRestingAtEach) {
    CAIController* c = guard->m_pController;
    c->m_fSuspicion = 50.0f;  // rate 0.5
    c->m_afScanPitch[1] = 40.0f, c->m_afScanPitch[2] = -40.0f, c->m_iScanLast = 2;
    AITask t;
    c->AddTask(*MakeAITask(&t, 0, Task_Scan, nullptr, kAITaskNoTimeLimit, nullptr, nullptr, 0, false, 0,
                           kAITaskKeepAnimation, nullptr), false);
    ASSERT_GE(c->FindTaskIndex(Task_Scan), 0);
    c->m_pTasks->m_aTasks[c->FindTaskIndex(Task_Scan)].started = 1;  // as the task runner starts it
    const float frameTime = FrameTime;
    FrameTime = 1.0f / 30.0f;
    std::vector<float> held;  // the pitches it rested at, one entry a rest
    int restFrames = 0, longestRest = 0, result = TaskResult_InProgress, frames = 0;
    float last = 0.0f, firstStep = 0.0f;
    Vec3 lookAt40 = {};
    for (; frames < 300 && result == TaskResult_InProgress; ++frames) {
        UpdateActorBody(*guard);
        if (firstStep == 0.0f) firstStep = guard->m_fPitch;
        if (guard->m_fPitch == 40.0f && lookAt40.y == 0.0f) lookAt40 = guard->m_vLookAtDirection;
        if (guard->m_fPitch == last) {
            if (restFrames == 0) held.push_back(last);
            longestRest = std::max(longestRest, ++restFrames);
        } else {
            restFrames = 0;
        }
        last = guard->m_fPitch;
        const int slot = c->FindTaskIndex(Task_Scan);
        ASSERT_GE(slot, 0);
        result = c->DoScan(c->m_pTasks->m_aTasks[slot], 1);
    }
    ASSERT_EQ(result, TaskResult_Succeeded) << "after " << frames << " updates";
    EXPECT_FLOAT_EQ(firstStep, 10.0f) << "the first move is a quarter of the 40-degree gap";
    EXPECT_EQ(held, (std::vector<float>{0.0f, 40.0f, -40.0f})) << "from the front, and it ends when back there";
    EXPECT_EQ(guard->m_fPitch, 0.0f);
    EXPECT_NEAR(lookAt40.x, -std::sin(40.0f * kDegreesToRadians), 1e-5f);
    EXPECT_NEAR(lookAt40.y, std::cos(40.0f * kDegreesToRadians), 1e-5f);
    EXPECT_GE(longestRest, 6) << "a rest holds the reached pitch 0.2 s (six updates) before it moves on";
    EXPECT_LE(longestRest, 7);
    c->RemoveTasksOfKind(Task_Scan);
    guard->m_fPitch = 25.0f;
    UpdateActorBody(*guard);
    EXPECT_EQ(guard->m_fPitch, 0.0f);
    FrameTime = frameTime;
}

TEST_F(ActorUpdate, TheVisibilityCheckBlocksASeenPointUntilItHasBeenOutOfViewAWhile) {
    NpcRespawnPoints points;
    points.count = 2;
    points.points[0].position = MakeVec3(1000, 0, 0);  // far, in view until the view turns
    points.points[1].position = MakeVec3(300, 0, 0);   // within 800 of the eye: always blocked
    RespawnView view;
    view.eye = MakeVec3(0, 0, 0);
    // A view of everything with x above 100.
    view.frustum.count = 1;
    view.frustum.planes[0].point = Vec4{100, 0, 0, 1};
    view.frustum.planes[0].plane = Plane{1.0f, 0.0f, 0.0f, -100.0f};
    ASSERT_TRUE(view.frustum.ContainsPoint(MakeVec3(1000, 0, 0)));
    ASSERT_FALSE(view.frustum.ContainsPoint(MakeVec3(0, 0, 0)));
    CheckRespawnVisibility(nullptr, points, view, 1.0f / 30.0f, false);
    EXPECT_EQ(GetRespawnPointTimer(points, 0), -2.0f);
    EXPECT_EQ(GetRespawnPointTimer(points, 1), -2.0f);
    CheckRespawnVisibility(nullptr, points, view, 1.0f / 30.0f, true);
    EXPECT_EQ(GetRespawnPointTimer(points, 0), -1.0f) << "an arena blocks for a second";
    // The view turns away: a check each eighth frame raises the far point's timer by 8 frames' time, so it is
    // usable again after about 1 s (arena) of being out of view; the near one never.
    view.frustum.planes[0].plane = Plane{-1.0f, 0.0f, 0.0f, 100.0f};
    ASSERT_FALSE(view.frustum.ContainsPoint(MakeVec3(1000, 0, 0)));
    int checks = 0;
    while (GetRespawnPointTimer(points, 0) < 0.0f && checks < 100) {
        CheckRespawnVisibility(nullptr, points, view, 1.0f / 30.0f, false);
        ++checks;
    }
    EXPECT_EQ(checks, 4) << "1 s at 8 x 1/30 s a check";
    EXPECT_EQ(GetRespawnPointTimer(points, 1), -2.0f);
    EXPECT_EQ(GetRespawnPoint(points, 2), nullptr);
}

TEST_F(ActorUpdate, ADeadSoldierRespawnsAtHisPointOnlyOnceItIsOutOfTheCamerasSight) {
    InstallCameraServices();  // the map frees its cameras through them
    ASSERT_TRUE(CreateGameCameras(*map));
    // The renderer's view as the game sets it up.
    const KLViewState view = CurrentView;
    CurrentView.nearDistance = 10.0f, CurrentView.farDistance = 20000.0f, CurrentView.aspect = 4.0f / 3.0f;
    ZWCameraObject* camera = GetCurrentGameCamera(*map);
    ASSERT_NE(camera, nullptr);
    // The level set the guard's point where it placed him.
    const NpcRespawnPoints* points = GetNpcRespawnPoints(guard->m_pController->m_iNpcRecord);
    ASSERT_NE(points, nullptr);
    ASSERT_EQ(points->count, 1);
    const Vec3 home = points->points[0].position;
    EXPECT_EQ(home.x, 700.0f);
    EXPECT_EQ(home.y, 320.0f);
    // Killed elsewhere in the room, respawning allowed.
    guard->SetPosition(MakeVec3(600, 200, 0), true);
    guard->m_fHealth = 0.0f;
    guard->m_bRespawnEnabled = 1;
    guard->m_fRespawnDelay = 0.0f;
    guard->m_iRespawnsLeft = 2;
    const auto look = [&](const Vec3& from, const Vec3& at) {
        camera->current.position = from;
        camera->current.target = at;
        camera->current.up = MakeVec3(0, 0, -1);
        camera->current.fov = 0.785f;
    };
    const auto frames = [&](int n) {
        bool placed = false;
        for (int i = 0; i < n && !placed; ++i) {
            AIFramePhase = guard->m_iId & 7;  // the check every frame: each is a frame of 8 x 1/30 s
            AIFrameTime = 1.0f / 30.0f;
            ++AIFrameNumber;
            UpdateActorStep(*guard, 1.0f / 30.0f);
            WaitForRespawnChecks();
            placed = guard->m_fHealth > 0.0f;
        }
        return placed;
    };
    // 1000 units off along -x, looking at his point: it is seen and he stays dead.
    look(MakeVec3(-300, 320, -170), home);
    RespawnView seen;
    ASSERT_TRUE(CurrentRespawnView(seen));
    ASSERT_TRUE(seen.frustum.ContainsPoint(home));
    EXPECT_FALSE(frames(60));
    EXPECT_LT(GetRespawnPointTimer(*points, 0), 0.0f);
    // The camera looks away, but a query of his is still out: he waits for its answer.
    look(MakeVec3(-300, 320, -170), MakeVec3(-1300, 320, -170));
    const AIServiceHooks savedServices = g_AIServiceHooks;
    g_AIServiceHooks.countPending = [](const CActor*) { return 1; };
    EXPECT_FALSE(frames(60));
    g_AIServiceHooks = savedServices;
    // What he knew and did before his death: a target, a path, a tactic and an alert state.
    CAIController* c = guard->m_pController;
    ASSERT_NE(c->m_pTeam, nullptr);
    c->m_pTargets->UpdateTarget(player, true, 0, nullptr, nullptr, nullptr, true);
    c->m_aPath.assign(3, Vec4{650, 300, 0, 0});
    CTactic tactic;
    tactic.Init();
    c->m_pTactic = &tactic;
    tactic.m_apMembers[0] = guard;
    tactic.m_iMemberCount = 1;
    c->m_eAlertStatus = AlertStatus_Alert;
    // Answered: within some frames the point counts as unseen and he is back at it.
    EXPECT_TRUE(frames(60));
    EXPECT_EQ(guard->m_fHealth, 1.0f);
    EXPECT_EQ(guard->GetPosition().x, home.x);
    EXPECT_EQ(guard->GetPosition().y, home.y);
    EXPECT_EQ(guard->m_iRespawnsLeft, 1);
    EXPECT_EQ(guard->m_eAnimation, AN_Stand);
    EXPECT_GE(guard->m_fRespawnDelay, 2.0f);
    // He comes back knowing nothing: out of his tactic, no path, no target, relaxed, still of his team.
    EXPECT_EQ(tactic.m_iMemberCount, 0);
    EXPECT_EQ(c->m_pTactic, nullptr);
    EXPECT_TRUE(c->m_aPath.empty());
    EXPECT_EQ(c->m_pTargets->count, 0);
    EXPECT_EQ(c->m_eAlertStatus, AlertStatus_Relaxed);
    EXPECT_TRUE(c->m_pTeam && c->m_pTeam->HasMember(guard));
    // A camera within 800 of the point keeps him dead however it looks.
    guard->m_fHealth = 0.0f;
    guard->m_fRespawnDelay = 0.0f;
    look(MakeVec3(200, 320, -170), MakeVec3(-800, 320, -170));
    EXPECT_FALSE(frames(90));
    // He comes back with his record's initial health; a record placing him dead (health 0) brings him back whole.
    uint32_t& recordHealth = map->m_npcs[size_t(c->m_iNpcRecord)].words[kQenNpcHealthWord];
    const struct {
        float record, respawned;
    } healths[] = {{0.6f, 0.6f}, {0.0f, 1.0f}};
    for (const auto& k : healths) {
        recordHealth = FloatAsWord(k.record);
        guard->m_fHealth = 0.0f;
        guard->m_fRespawnDelay = 0.0f;
        guard->m_iRespawnsLeft = 2;
        look(MakeVec3(-300, 320, -170), MakeVec3(-1300, 320, -170));
        EXPECT_TRUE(frames(60)) << k.record;
        EXPECT_EQ(guard->m_fHealth, k.respawned) << k.record;
    }
    recordHealth = FloatAsWord(1.0f);
    CurrentView = view;
}

// A soldier knocked limp (his character in the ragdoll state) gets up once alive with no stun left: asked for AN_GetUp
// (a grenade throw or a roll keeps its request), once; an escaping soldier's controller notes that he got up.
class EscapeForTest : public CTactic {
public:
    int32_t GetKind() const override { return Tactic_Escape; }
};
TEST_F(ActorUpdate, ALimpSoldierAliveAndNoLongerStunnedGetsUp) {
    CAIController* c = guard->m_pController;
    EscapeForTest escape;
    const struct {
        const char* what;
        int32_t state, animation;
        float health, stun;
        bool escaping, asked;
        int32_t after;
    } cases[] = {
        {"limp", 7, AN_Ragdoll, 1.0f, 0.0f, false, true, AN_GetUp},
        {"limp, escaping", 7, AN_Ragdoll, 1.0f, 0.0f, true, true, AN_GetUp},
        {"limp while rolling", 7, AN_RollLeft, 1.0f, 0.0f, false, true, AN_RollLeft},
        {"limp and stunned", 7, AN_Ragdoll, 1.0f, 2.0f, false, false, AN_Ragdoll},
        {"limp and dead", 7, AN_Ragdoll, 0.0f, 0.0f, false, false, AN_Ragdoll},
        {"getting up already", 7, AN_GetUp, 1.0f, 0.0f, false, false, AN_GetUp},
        {"standing", 0, AN_Stand, 1.0f, 0.0f, false, false, AN_Stand},
    };
    for (const auto& k : cases) {
        character->currentState = k.state;
        guard->m_eAnimation = k.animation;
        guard->m_fHealth = k.health;
        guard->m_fCountdown = k.stun;
        c->m_pTactic = k.escaping ? &escape : nullptr;
        c->m_bGotUp = 0;
        EXPECT_EQ(UpdateGetUp(*guard), k.asked) << k.what;
        EXPECT_EQ(guard->m_eAnimation, k.after) << k.what;
        EXPECT_EQ(c->m_bGotUp, k.escaping && k.asked ? 1 : 0) << k.what;
    }
    c->m_pTactic = nullptr;
    guard->m_fCountdown = 0.0f;
    guard->m_fHealth = 1.0f;
    character->currentState = 0;
}

// A respawn point is the team's when it lies in the team's zone (a floor of the map, for a controller with a team)
// and off the team's mesh: a point its mesh encloses (an edge facing it in each of the four probes) is not.
TEST_F(ActorUpdate, ARespawnPointIsTheTeamsInItsZoneAndOffItsMesh) {
    const AIPathHooks saved = g_AIPathHooks;
    // A mesh whose edges enclose every point: each probe meets an edge whose walkable side faces the point.
    const auto enclosing = [](const CAIController&, int, const Vec3& p, int axis, AIEdgeProbe* out) {
        const float nx[] = {1, -1, 0, 0}, ny[] = {0, 0, 1, -1};
        if (out) *out = AIEdgeProbe{p, p, MakeVec3(nx[axis], ny[axis], 0), 0};
        return true;
    };
    CAIController* c = guard->m_pController;
    CTeamManager* team = c->m_pTeam;
    ASSERT_NE(team, nullptr);
    const struct {
        const char* what;
        Vec3 point;
        bool mesh, withTeam, usable;
    } cases[] = {
        {"on the floor, no mesh", MakeVec3(700, 320, 0), false, true, true},
        {"on the floor, enclosed by the mesh", MakeVec3(700, 320, 0), true, true, false},
        {"off every floor", MakeVec3(90000, 90000, 0), false, true, false},
        {"a controller without a team", MakeVec3(700, 320, 0), false, false, false},
    };
    for (const auto& k : cases) {
        g_AIPathHooks = saved;
        g_AIPathHooks.probeEdge = k.mesh ? +enclosing : nullptr;
        g_AIPathHooks.hasMesh = nullptr;
        c->m_pTeam = k.withTeam ? team : nullptr;
        EXPECT_EQ(IsRespawnPointInTeamArea(*c, k.point), k.usable) << k.what;
    }
    c->m_pTeam = team;
    g_AIPathHooks = saved;
}

// The "Fall into water" line: the soldier's body box (its top 170 up) wholly under a surface well above the floor of
// room 1 speaks it; a body whose top is out, shallow water, a state of the list (the ragdoll's 7 among them), no box,
// no water, or the game not in play or without content requests does not.
int s_fallLines = 0;
float s_surfaceUp = 0.0f;
TEST_F(ActorUpdate, TheFallIntoWaterLineNeedsTheBodyWhollyUnderDeepWater) {
    const auto savedSurface = g_WaterSurfaceHooks.surfaceHeight;
    const auto savedSpeak = g_ActorDamageHooks.speak;
    const int32_t savedInPlay = GameInPlayFlag, savedRequests = ContentRequestsEnabled;
    g_WaterSurfaceHooks.surfaceHeight = [](ZWMap&, const Vec3&) { return s_surfaceUp; };
    g_ActorDamageHooks.speak = [](const CActor&, const char* cue, int) {
        s_fallLines += std::string(cue) == "Fall into water";
    };
    const struct {
        const char* what;
        float surfaceUp;  // the surface's height above the floor (0)
        int32_t state;
        bool box, inPlay, requests, speaks;
    } cases[] = {
        {"under 300 of water", 300, 0, true, true, true, true},
        {"its top 20 above the surface", 150, 0, true, true, true, false},
        {"water 80 deep", 80, 0, true, true, true, false},
        {"no water", kNoWaterSurface, 0, true, true, true, false},
        {"in the ragdoll state", 300, 7, true, true, true, false},
        {"in state 220 of the list", 300, 220, true, true, true, false},
        {"in state 216, between the listed ranges", 300, 216, true, true, true, true},
        {"without a body box", 300, 0, false, true, true, false},
        {"the game not in play", 300, 0, true, false, true, false},
        {"content requests off", 300, 0, true, true, false, false},
    };
    for (const auto& k : cases) {
        s_surfaceUp = k.surfaceUp;
        s_fallLines = 0;
        guard->m_vBoundsCentre = MakeVec3(700, 320, -90);
        guard->m_vBoundsHalfSize = MakeVec3(20, 20, 80);
        guard->m_bBoundsValid = k.box ? 1 : 0;
        guard->m_iCorpseState = k.state;
        GameInPlayFlag = k.inPlay ? 1 : 0;
        ContentRequestsEnabled = k.requests ? 1 : 0;
        EXPECT_EQ(CheckFallIntoWater(*guard), k.speaks) << k.what;
        EXPECT_EQ(s_fallLines, k.speaks ? 1 : 0) << k.what;
    }
    GameInPlayFlag = savedInPlay, ContentRequestsEnabled = savedRequests;
    g_WaterSurfaceHooks.surfaceHeight = savedSurface;
    g_ActorDamageHooks.speak = savedSpeak;
}

// A visibility check pushed just before the level ends has run to its end when the level end returns: the record
// table and the actors it reads go only after it.
TEST_F(ActorUpdate, TheLevelEndWaitsForARespawnCheckStillRunning) {
    InstallCameraServices();
    ASSERT_TRUE(CreateGameCameras(*map));
    const KLViewState view = CurrentView;
    CurrentView.nearDistance = 10.0f, CurrentView.farDistance = 20000.0f, CurrentView.aspect = 4.0f / 3.0f;
    ZWCameraObject* camera = GetCurrentGameCamera(*map);
    ASSERT_NE(camera, nullptr);
    camera->current.position = MakeVec3(-300, 320, -170);
    camera->current.target = MakeVec3(700, 320, 0);
    camera->current.up = MakeVec3(0, 0, -1);
    camera->current.fov = 0.785f;
    guard->m_fHealth = 0.0f;
    guard->m_bRespawnEnabled = 1;
    guard->m_iRespawnsLeft = 1;
    guard->m_fRespawnDelay = 100.0f;  // no respawn in this frame
    const uint32_t pushed = GetActorUpdateCounts().visibilityTasks;
    AIFramePhase = guard->m_iId & 7;
    AIFrameTime = 1.0f / 30.0f;
    UpdateActorStep(*guard, 1.0f / 30.0f);
    const uint32_t now = GetActorUpdateCounts().visibilityTasks;
    ASSERT_EQ(now, pushed + 1) << "the check was pushed";
    const uint32_t finishedBefore = GetFinishedVisibilityChecks();
    guard->m_pController->m_pCharacter = nullptr;
    ConsoleCapture console;
    AIEndLevel();
    guard = player = nullptr;  // the level's actors are gone
    EXPECT_LE(finishedBefore, now);
    EXPECT_EQ(GetFinishedVisibilityChecks(), now) << "every check pushed has finished";
    // Each level's end tells its own checks, also the second level (or game) of the process: one pushed in each.
    EXPECT_NE(console.Take().find("respawns: 1 visibility checks,"), std::string::npos);
    AIBeginLevel();
    guard = GetActorManager()->FindActorById(101);
    ASSERT_NE(guard, nullptr);
    guard->m_pController->m_pCharacter = character.get();
    guard->m_iRegion = 1;
    guard->m_fHealth = 0.0f;
    guard->m_bRespawnEnabled = 1;
    guard->m_iRespawnsLeft = 1;
    guard->m_fRespawnDelay = 100.0f;
    UpdateActorStep(*guard, 1.0f / 30.0f);
    ASSERT_EQ(GetActorUpdateCounts().visibilityTasks, now + 1);
    guard->m_pController->m_pCharacter = nullptr;
    console.Take();
    AIEndLevel();
    guard = nullptr;
    const std::string second = console.Take();
    EXPECT_NE(second.find("respawns: 1 visibility checks,"), std::string::npos) << second;
    CurrentView = view;
}

TEST_F(ActorUpdate, TheWeaponObjectsAnswerIsHeldAndAFailureAsksAgain) {
    // A failed request leaves nothing held and clears the pending kind.
    BGContentRequest failed{};
    failed.ownerKey = guard->m_iId;
    failed.state = kBGNoVariant;
    guard->m_iPendingWeaponKind = 6;
    OnHeldContentCreated(&failed);
    EXPECT_EQ(guard->m_iPendingWeaponKind, 0);
    EXPECT_TRUE(guard->m_uHeldContent == 0 || guard->m_uHeldContent == 0xFFFFFFFFu);
    // An answer for an actor that has gone does nothing.
    failed.ownerKey = 9999;
    OnHeldContentCreated(&failed);
    // A made object (here a content item of the act) becomes his held weapon, marked as held by an actor.
    const int index = 0;
    ZWContent* c = map->GetContent(index);
    ASSERT_NE(c, nullptr);
    BGContentRequest made{};
    made.ownerKey = guard->m_iId;
    made.state = kBGPlaced;
    made.contentUid = int32_t(c->uid);
    guard->m_iPendingWeaponKind = 6;
    OnHeldContentCreated(&made);
    EXPECT_EQ(guard->m_uHeldContent, c->uid);
    EXPECT_TRUE(c->flags & 0x200u);
    EXPECT_EQ(guard->m_iWeaponKind, 6);
    EXPECT_EQ(guard->m_iPendingWeaponKind, 0);
    // Mode 2 without carried objects changes nothing; 0 always succeeds.
    const int32_t mode = guard->m_bContentLinkPending;
    EXPECT_FALSE(SelectHeldContent(2, *guard));
    EXPECT_EQ(guard->m_bContentLinkPending, mode);
    EXPECT_TRUE(SelectHeldContent(0, *guard));
    EXPECT_FALSE(SelectHeldContent(5, *guard));
    // Dead, he lets it go: it stays in the world, no longer his.
    guard->m_fHealth = 0.0f;
    EXPECT_TRUE(DropHeldWeapon(*guard));
    EXPECT_FALSE(c->flags & 0x200u);
    EXPECT_EQ(guard->m_uHeldContent, 0xFFFFFFFFu);
    EXPECT_FALSE(DropHeldWeapon(*guard)) << "nothing left to drop";
    EXPECT_EQ(ContentIndexOfUid(c->uid), index) << "the dropped weapon is still a content item of the area";
}

// The muzzle-flash object: its effect is the "MuzzleFlash" asset of the "Particles" group; the queue's answer makes it
// the soldier's, hidden; a shot of a kind without particles shows it 28 behind the muzzle along the aim, turned half
// round about it, at full opacity; it fades as 8 x the time left and is drawn no more once its eighth of a second is
// over, and goes back to the soldier's place. It is drawn by the soldier's render step alone (the frame's pass over
// the actors), as a content model: its instance stays hidden in the model table, which the frame's submission of
// shown models passes by. A failed request forgets the effect, so none is asked for again.
std::vector<std::pair<int32_t, int32_t>> s_flashSubmissions;

TEST_F(ActorUpdate, TheMuzzleFlashObjectShowsAtTheMuzzleFadesAndIsHiddenAgain) {
    const ActorHooks savedHooks = g_ActorHooks;
    auto* const savedPass = g_GameRenderServices.renderActorLinkedContent;
    InstallActorBodyHooks();
    ASSERT_NE(g_GameRenderServices.renderActorLinkedContent, nullptr) << "the AI fills the frame's actor pass";
    const int32_t savedMode = ModelSubmissionMode;
    auto* const savedCompiler = g_GameRenderPassHooks.submitWithGameCompiler;
    ModelSubmissionMode = 1;
    s_flashSubmissions.clear();
    g_GameRenderPassHooks.submitWithGameCompiler = [](int32_t handle, int32_t kind) {
        s_flashSubmissions.emplace_back(handle, kind);
    };
    const auto drawnThisFrame = [] {
        const size_t before = s_flashSubmissions.size();
        g_GameRenderServices.renderActorLinkedContent();
        return s_flashSubmissions.size() - before;
    };
    // The act's own "Particles" group holds the flash object's model as its only asset; renamed, no group is found.
    int32_t effect = -1;
    ASSERT_TRUE(FindMuzzleFlashEffect(effect)) << "the act's group";
    ZWAssetGroup* act = map->GetAssetGroup(effect >> 16);
    ASSERT_NE(act, nullptr);
    EXPECT_STREQ(act->name, "Particles");
    EXPECT_EQ(effect & 0xFFFF, 0);
    std::snprintf(act->name, sizeof act->name, "Effects");
    EXPECT_FALSE(FindMuzzleFlashEffect(effect)) << "no group of that name";
    const int group = 7;
    ZWAssetGroup* g = map->GetAssetGroup(group);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->assets.Count(), 0);
    std::snprintf(g->name, sizeof g->name, "Particles");
    EXPECT_FALSE(FindMuzzleFlashEffect(effect)) << "the group without the asset";
    for (const char* name : {"Sparks", "fx\\MuzzleFlash"}) {
        ZWAsset* a = g->assets.PushBack();
        ASSERT_NE(a, nullptr);
        std::snprintf(a->name, sizeof a->name, "%s", name);
    }
    ASSERT_TRUE(FindMuzzleFlashEffect(effect));
    EXPECT_EQ(effect, (group << 16) | 1);

    ASSERT_EQ(InitModelInstanceTable(16), 1);
    const ModelInstanceHandle model = CreateModelInstance();
    ASSERT_GT(model, 0);
    // Two parts, faded from an earlier flash: the shot shows them at full opacity again.
    ASSERT_EQ(AllocateModelParts(WritableModelInstance(model), 2), 1);
    ASSERT_EQ(GetModelInstancePartCount(model), 2);
    SetModelInstancePartOpacity(model, -1, 0.3f);
    PublishModelInstance(model);
    ZWContent* c = map->GetContent(0);
    ASSERT_NE(c, nullptr);
    const uint32_t savedModel = c->modelInstance;
    c->modelInstance = uint32_t(model);
    BGContentRequest made{};
    made.ownerKey = guard->m_iId;
    made.state = kBGPlaced;
    made.contentUid = int32_t(c->uid);
    guard->m_iMuzzleFlashEffect = effect;
    OnMuzzleFlashSpawned(&made);
    EXPECT_EQ(guard->m_uMuzzleFlashContent, c->uid);
    EXPECT_TRUE(c->flags & 0x200u);
    EXPECT_TRUE(IsModelInstanceHidden(model)) << "hidden until a shot";
    EXPECT_EQ(drawnThisFrame(), 0u);

    // The shotgun's kind starts particles and leaves the object alone; another kind shows it.
    const Vec3 muzzle = MakeVec3(500, 300, -140), aim = MakeVec3(0, 1, 0);
    guard->m_iWeaponKind = 6;
    guard->ShowMuzzleFlash(muzzle, aim, MakeVec3(0, 0, -1), MakeVec3(1, 0, 0));
    EXPECT_EQ(drawnThisFrame(), 0u);
    guard->m_iWeaponKind = 1;
    guard->ShowMuzzleFlash(muzzle, aim, MakeVec3(0, 0, -1), MakeVec3(1, 0, 0));
    EXPECT_TRUE(IsModelInstanceHidden(model)) << "out of the frame's own submission";
    ASSERT_EQ(drawnThisFrame(), 1u) << "once, by the soldier's render step";
    EXPECT_EQ(s_flashSubmissions.back(), std::make_pair(int32_t(model), int32_t(1))) << "as a content model";
    EXPECT_FLOAT_EQ(GetModelInstance(model)->opacity, 1.0f);
    for (int32_t part = 0; part < GetModelInstancePartCount(model); ++part)
        EXPECT_FLOAT_EQ(GetModelInstancePartOpacity(model, part), 1.0f) << "every part at full opacity";
    EXPECT_FLOAT_EQ(c->position.x, 500.0f);
    EXPECT_FLOAT_EQ(c->position.y, 272.0f) << "28 behind the muzzle";
    EXPECT_FLOAT_EQ(c->position.z, -140.0f);
    EXPECT_FLOAT_EQ(c->orientationA.y, 1.0f);
    EXPECT_FLOAT_EQ(c->orientationB.x, -1.0f) << "turned half round about the aim";
    // Its model stands where the record does: an object out of play moves by nothing else.
    Vec4 drawnAt{};
    ASSERT_EQ(GetModelInstancePosition(model, drawnAt), 1);
    EXPECT_FLOAT_EQ(drawnAt.x, 500.0f);
    EXPECT_FLOAT_EQ(drawnAt.y, 272.0f);
    EXPECT_FLOAT_EQ(drawnAt.z, -140.0f);

    const struct {
        float step, opacity;
        bool drawn;
    } frames[] = {{0.025f, 0.8f, true}, {0.05f, 0.4f, true}, {0.05f, 0.0f, false}};
    for (const auto& f : frames) {
        guard->UpdateMuzzleFlash(f.step);
        EXPECT_TRUE(IsModelInstanceHidden(model)) << f.step;
        EXPECT_EQ(drawnThisFrame(), f.drawn ? 1u : 0u) << f.step;
        if (f.drawn) {
            EXPECT_NEAR(GetModelInstance(model)->opacity, f.opacity, 1e-4f);
            for (int32_t part = 0; part < GetModelInstancePartCount(model); ++part)
                EXPECT_NEAR(GetModelInstancePartOpacity(model, part), f.opacity, 1e-4f) << "part " << part;
        }
    }
    EXPECT_EQ(guard->m_fMuzzleFlashTime, 0.0f);
    guard->m_vPosition = MakeVec3(610, 320, 0);
    guard->UpdateCarriedPositions();
    EXPECT_FLOAT_EQ(c->position.x, 610.0f) << "an ended flash follows its soldier";

    // Let go with the rest of his objects; a failure forgets the effect.
    ReleaseAllContents(*guard);
    EXPECT_FALSE(c->flags & 0x200u);
    EXPECT_EQ(guard->m_uMuzzleFlashContent, 0xFFFFFFFFu);
    guard->m_iMuzzleFlashEffect = effect;
    BGContentRequest failed{};
    failed.ownerKey = guard->m_iId;
    failed.state = kBGNoVariant;
    OnMuzzleFlashSpawned(&failed);
    EXPECT_EQ(guard->m_iMuzzleFlashEffect, -1);
    EXPECT_EQ(guard->m_uMuzzleFlashContent, 0xFFFFFFFFu);
    c->modelInstance = savedModel;
    FreeModelParts(WritableModelInstance(model));  // the parts are the loader's, which this test stands in for
    FreeModelInstanceTable();
    ModelSubmissionMode = savedMode;
    g_GameRenderPassHooks.submitWithGameCompiler = savedCompiler;
    g_ActorHooks = savedHooks;
    g_GameRenderServices.renderActorLinkedContent = savedPass;
}

// The water's knock-down stuns a living soldier for 5 s and he says "PickedUpByWater"; the frame that takes it runs
// no countdown. A dead soldier or the player is not stunned; a notice is taken once.
TEST_F(ActorUpdate, AWaveThatPicksASoldierUpStunsHimAndHeSaysSo) {
    static std::vector<std::string> said;
    said.clear();
    const ActorDamageHooks saved = g_ActorDamageHooks;
    g_ActorDamageHooks.speak = [](const CActor&, const char* cue, int) { said.push_back(cue); };
    const struct {
        CActor* (*who)(CActor* guard, CActor* player);
        float health, countdownBefore, countdownAfter;
        bool taken;
    } cases[] = {
        {[](CActor* g, CActor*) { return g; }, 1.0f, 0.0f, 5.0f, true},
        {[](CActor* g, CActor*) { return g; }, 1.0f, 7.0f, 7.0f, true},  // a longer stun is kept
        {[](CActor* g, CActor*) { return g; }, 0.0f, 0.0f, 0.0f, false},
        {[](CActor*, CActor* p) { return p; }, 1.0f, 0.0f, 0.0f, false},
    };
    for (const auto& k : cases) {
        CActor* a = k.who(guard, player);
        said.clear();
        a->m_fHealth = k.health;
        a->m_fCountdown = k.countdownBefore;
        a->m_bPickedUpByWater = 1;
        EXPECT_EQ(UpdateWaterPickUp(*a), k.taken) << a->m_iId << " health " << k.health;
        EXPECT_EQ(a->m_fCountdown, k.countdownAfter);
        EXPECT_EQ(a->m_bPickedUpByWater, 0) << "taken once";
        EXPECT_EQ(said.size(), k.taken ? 1u : 0u);
        if (k.taken) {
            EXPECT_EQ(said[0], "PickedUpByWater");
        }
        EXPECT_FALSE(UpdateWaterPickUp(*a)) << "no notice left";
        a->m_fCountdown = 0.0f;
        a->m_fHealth = 1.0f;
    }
    // The water's notice marks the soldier it knocked down (the player's own is never sent).
    guard->NoteSweptOffFeet();
    EXPECT_EQ(guard->m_bPickedUpByWater, 1);
    player->NoteSweptOffFeet();
    EXPECT_EQ(player->m_bPickedUpByWater, 0);
    g_ActorDamageHooks = saved;
}

// The area triggers around the player steer respawns: one with flag 0x800 holding the player is the respawn box, one
// with 0x1000 the exclusion box (only in an active region). A soldier one of whose points lies in the respawn box
// belongs to it: standing outside it out of the view he is taken back (awaiting a respawn, health 0); in the box, in
// view, or without a view he stays. His respawn then takes only a point inside the box and none in the exclusion box.
TEST_F(ActorUpdate, TheRespawnBoxesAroundThePlayerSteerTheRecyclingAndThePoints) {
    NpcRespawnPoints* points = GetNpcRespawnPoints(guard->m_pController->m_iNpcRecord);
    ASSERT_NE(points, nullptr);
    ASSERT_EQ(points->count, 1);
    const Vec3 home = points->points[0].position;  // (700, 320)
    // Two triggers of the area's first region that has two, made the boxes of this test.
    int region = -1;
    for (int r = 0; r < map->GetRegionCount() && region < 0; ++r)
        if (map->GetAreaTriggerCount(r) >= 2) region = r;
    ASSERT_GE(region, 0) << "the act's area has a region with two triggers";
    AreaTrigger* first = map->GetAreaTrigger(region, 0);
    AreaTrigger* second = map->GetAreaTrigger(region, 1);
    const AreaTrigger savedFirst = *first, savedSecond = *second;
    const auto box = [](AreaTrigger& t, float x0, float y0, float x1, float y1, uint32_t flags) {
        t.boxMin = Vec4{x0, y0, -1000.0f, 0.0f};
        t.boxMax = Vec4{x1, y1, 1000.0f, 0.0f};
        t.flags = flags;
    };
    const Vec3 her = MakeVec3(650, 300, 0);
    box(*first, 600, 250, 800, 400, 0x800u);  // holds her and his point
    box(*second, 0, 0, 100, 100, 0x1000u);    // away from her: no exclusion box
    const int32_t active[] = {region};
    SetActiveRegions(active, 1);
    RespawnBoxes boxes = FindRespawnBoxes(*map, her);
    EXPECT_EQ(boxes.respawn, first);
    EXPECT_EQ(boxes.exclusion, nullptr);
    EXPECT_TRUE(BelongsToRespawnBox(*points, boxes));
    EXPECT_EQ(FindRespawnBoxes(*map, MakeVec3(5000, 5000, 0)).respawn, nullptr) << "she is in no box";
    SetActiveRegions(nullptr, 0);
    EXPECT_EQ(FindRespawnBoxes(*map, her).respawn, nullptr) << "only the active regions' triggers count";
    SetActiveRegions(active, 1);

    // A view of everything with x above 100 (his point and the box lie in it).
    RespawnView view;
    view.eye = MakeVec3(-2000, 320, -170);
    view.frustum.count = 1;
    view.frustum.planes[0].point = Vec4{100, 0, 0, 1};
    view.frustum.planes[0].plane = Plane{1.0f, 0.0f, 0.0f, -100.0f};
    RespawnView away = view;
    away.frustum.planes[0].plane = Plane{-1.0f, 0.0f, 0.0f, 100.0f};
    const struct {
        Vec3 at;
        const RespawnView* view;
        bool taken;
    } cases[] = {
        {MakeVec3(700, 300, 0), &away, false},  // in the box
        {MakeVec3(900, 300, 0), &view, false},  // out of it, but seen
        {MakeVec3(900, 300, 0), nullptr, false},
        {MakeVec3(900, 300, 0), &away, true},
    };
    for (const auto& k : cases) {
        guard->m_fHealth = 1.0f;
        guard->m_bAwaitingRespawn = 0;
        guard->m_vPosition = k.at;
        EXPECT_EQ(UpdateRecycling(*guard, boxes, k.view), k.taken) << k.at.x;
        EXPECT_EQ(guard->m_bAwaitingRespawn, k.taken ? 1 : 0);
        EXPECT_EQ(guard->m_fHealth, k.taken ? 0.0f : 1.0f);
    }
    EXPECT_FALSE(UpdateRecycling(*guard, boxes, &away)) << "the dead are not taken again";
    // Taken back, he keeps his weapon for his return (a soldier killed drops his).
    ZWContent* weapon = map->GetContent(0);
    ASSERT_NE(weapon, nullptr);
    guard->m_uHeldContent = weapon->uid;
    UpdateActorStep(*guard, 1.0f / 30.0f);
    EXPECT_EQ(guard->m_uHeldContent, weapon->uid);
    guard->m_bAwaitingRespawn = 0;
    guard->m_fHealth = 0.0f;
    UpdateActorStep(*guard, 1.0f / 30.0f);
    EXPECT_EQ(guard->m_uHeldContent, 0xFFFFFFFFu) << "killed, he drops it";

    // His respawn: the candidate point must lie in the box he belongs to and outside the exclusion box.
    InstallCameraServices();
    ASSERT_TRUE(CreateGameCameras(*map));
    const KLViewState savedView = CurrentView;
    CurrentView.nearDistance = 10.0f, CurrentView.farDistance = 20000.0f, CurrentView.aspect = 4.0f / 3.0f;
    ZWCameraObject* camera = GetCurrentGameCamera(*map);
    ASSERT_NE(camera, nullptr);
    camera->current.position = MakeVec3(-300, 320, -170);
    camera->current.target = MakeVec3(-1300, 320, -170);
    camera->current.up = MakeVec3(0, 0, -1);
    camera->current.fov = 0.785f;
    player->SetPosition(her, true);
    const auto respawnsWithin = [&](int frames) {
        guard->m_fHealth = 0.0f;
        guard->m_bAwaitingRespawn = 1;
        for (int i = 0; i < frames; ++i) {
            AIFramePhase = guard->m_iId & 7;
            AIFrameTime = 1.0f / 30.0f;
            ++AIFrameNumber;
            guard->m_fUpdateValueC = 1.0f;  // hidden long enough
            points->points[0].timer.store(1.0f);
            if (UpdateRespawn(*guard, 1.0f / 30.0f)) return true;
        }
        return false;
    };
    const struct {
        float x0, y0, x1, y1;  // the exclusion box
        bool respawns;
    } exclusions[] = {
        {0, 0, 100, 100, true},      // away from her: no exclusion box
        {600, 250, 800, 400, false},  // round her and his point
        {600, 250, 680, 310, true},   // round her, his point outside it
    };
    for (const auto& k : exclusions) {
        box(*second, k.x0, k.y0, k.x1, k.y1, 0x1000u);
        EXPECT_EQ(respawnsWithin(3), k.respawns) << k.x0 << " " << k.y0 << " " << k.x1 << " " << k.y1;
        if (k.respawns) {
            EXPECT_EQ(guard->GetPosition().x, home.x);
        }
    }
    CurrentView = savedView;
    *first = savedFirst;
    *second = savedSecond;
    SetActiveRegions(nullptr, 0);
}

// The second held object and the carried objects: the last carried object is taken for a throw (its uid, the hand
// emptied when it held it, -1 with none left); the second object's answer makes it the soldier's, attached under
// key 2 (once it has a body), and lights his rig (both lights in the active-light list), a failure leaves nothing; his shutdown takes the
// rig out of the list and clears his objects. A content body made again is taken by the actor linked to it.
TEST_F(ActorUpdate, TheSecondHeldObjectLightsTheRigAndTheLastCarriedObjectIsTakenForAThrow) {
    ZWContent* a = map->GetContent(0);
    ZWContent* b = map->GetContent(1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const uint32_t flagsA = a->flags, flagsB = b->flags;
    guard->m_iCarriedCount = 0;
    EXPECT_EQ(TakeLastCarriedContent(*guard), 0xFFFFFFFFu) << "nothing carried";
    guard->m_auCarriedContent[0] = a->uid;
    guard->m_auCarriedContent[1] = b->uid;
    guard->m_iCarriedCount = 2;
    // The hand holds the last carried object (mode 2): taking it empties the hand.
    guard->m_bContentLinkPending = 2;
    guard->m_iContentLink = 1;
    EXPECT_EQ(TakeLastCarriedContent(*guard), b->uid);
    EXPECT_EQ(guard->m_iCarriedCount, 1);
    EXPECT_EQ(guard->m_bContentLinkPending, 0);
    EXPECT_EQ(guard->m_iContentLink, -1);
    EXPECT_TRUE(b->flags & 0x200u);
    EXPECT_EQ(TakeLastCarriedContent(*guard), a->uid);
    EXPECT_EQ(guard->m_iCarriedCount, 0);
    EXPECT_EQ(TakeLastCarriedContent(*guard), 0xFFFFFFFFu);

    // The second object: a failure is ignored, an answer for someone gone does nothing.
    BGContentRequest r{};
    r.ownerKey = guard->m_iId;
    r.state = kBGNoVariant;
    guard->m_uHeldContent2 = 0xFFFFFFFFu;
    OnSecondHeldContentCreated(&r);
    EXPECT_EQ(guard->m_uHeldContent2, 0xFFFFFFFFu);
    r.state = kBGPlaced;
    r.contentUid = int32_t(a->uid);
    r.ownerKey = 9999;
    OnSecondHeldContentCreated(&r);
    EXPECT_EQ(guard->m_uHeldContent2, 0xFFFFFFFFu);
    const auto inList = [](const KLLight* l) {
        for (const KLLight* slot : ActiveLights)
            if (slot == l) return true;
        return false;
    };
    r.ownerKey = guard->m_iId;
    OnSecondHeldContentCreated(&r);
    EXPECT_EQ(guard->m_uHeldContent2, a->uid);
    EXPECT_TRUE(a->flags & 0x200u);
    // The rig is lit by the lighting's submission each frame (no longer at the object's making): while he has a
    // model, is not the end-boss head and his second object resolves in the map.
    const uint32_t model = guard->modelHandle;
    const uint32_t held = guard->m_uHeldContent2;
    const int32_t type = guard->m_eType;
    struct Case {
        const char* what;
        uint32_t model;
        uint32_t held;
        int32_t type;
        bool lit;
    } cases[] = {
        {"a model and his object", 7, held, type, true},
        {"no model", 0, held, type, false},
        {"an object the map no longer holds", 7, 0x7FFF0000u, type, false},
        {"the end-boss head", 7, held, ActorType_PyraHead, false},
        {"lit again", 7, held, type, true},
    };
    for (const Case& c : cases) {
        guard->modelHandle = c.model;
        guard->m_uHeldContent2 = c.held;
        guard->m_eType = c.type;
        EXPECT_EQ(SubmitLightRigs(), c.lit ? 1 : 0) << c.what;
        EXPECT_EQ(inList(&guard->m_LightRig.lights[0]), c.lit) << c.what;
        EXPECT_EQ(inList(&guard->m_LightRig.lights[1]), c.lit) << c.what;
    }
    guard->modelHandle = model;
    guard->m_eType = type;

    // A body made again under his link, or under the weapon his hand holds: he lets go and links it again (the link
    // alone here: without his character there is no grip to bind); another content leaves him as he was.
    guard->m_pController->m_pCharacter = nullptr;
    guard->m_iContentLink = 0;
    RelinkContent(2, *guard, nullptr);
    EXPECT_EQ(guard->m_iContentLink, 0);
    guard->m_uHeldContent = b->uid;
    guard->m_bContentLinkPending = 1;
    RelinkActorsToContent(1, nullptr);
    EXPECT_EQ(guard->m_iContentLink, 1) << "the held weapon's content taken into the hand";
    guard->m_bContentLinkPending = 0;
    RelinkActorsToContent(0, nullptr);
    EXPECT_EQ(guard->m_iContentLink, 1) << "not his link, and his hand holds nothing";
    guard->m_pController->m_pCharacter = character.get();
    // Shut down: the rig out of the active-light list, his objects forgotten.
    guard->Shutdown();
    EXPECT_FALSE(inList(&guard->m_LightRig.lights[0]));
    EXPECT_FALSE(inList(&guard->m_LightRig.lights[1]));
    EXPECT_EQ(guard->m_uHeldContent2, 0xFFFFFFFFu);
    EXPECT_EQ(guard->m_iWeaponState, -1);
    EXPECT_EQ(guard->m_iContentLink, -1);
    EXPECT_TRUE(guard->m_aAttachments.empty());
    a->flags = flagsA;
    b->flags = flagsB;
}

// The second held object's asset: an NPC takes it only while his record lets him hold one (bit 1 of its state
// flags), his weapon step choosing the item table's first second-held item (class 12) unless his look word is 2 or
// that item has no model; the player's is taken as given.
TEST_F(ActorUpdate, TheSecondHeldObjectsAssetIsTheFirstMaskItemsForANpcWhoseRecordGivesOne) {
    const auto savedItems = g_ActorItemServices;
    const int32_t savedRequests = ContentRequestsEnabled;
    InstallItemLookups();
    ContentRequestsEnabled = 1;
    const int32_t record = guard->m_pController->m_iNpcRecord;
    ASSERT_GE(record, 0);
    uint32_t* words = map->m_npcs[size_t(record)].words;
    const uint32_t savedFlags = words[kQenNpcStateFlagsWord], savedLook = words[kQenNpcAppearanceWord];
    // The first mask of the act's table is carried, without a model; the room's mask has one.
    int32_t first = -1, placed = -1;
    for (size_t i = 0; i < map->m_items.size(); ++i)
        if (ItemClass(map->m_items[i]) == kItemClassMask) (first < 0 ? first : placed) = int32_t(i);
    ASSERT_GE(placed, 0);
    const uint32_t firstAsset = map->m_items[size_t(first)].words[0];
    const struct {
        const char* what;
        bool holds, modelled;
        uint32_t look;
        bool chosen;
    } cases[] = {
        {"his record gives one", true, true, 0, true},
        {"his record gives none", false, true, 0, false},
        {"his look has none", true, true, 2, false},
        {"the first mask has no model", true, false, 0, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        words[kQenNpcStateFlagsWord] = k.holds ? savedFlags | 2u : savedFlags & ~2u;
        words[kQenNpcAppearanceWord] = k.look;
        map->m_items[size_t(first)].words[0] = k.modelled ? map->m_items[size_t(placed)].words[0] : firstAsset;
        guard->m_iWeaponState = -1;
        guard->m_uHeldContent2 = 0xFFFFFFFFu;
        UpdateWeaponContents(*guard);
        EXPECT_EQ(guard->m_iWeaponState >= 0, k.chosen);
        EXPECT_EQ(guard->SetWeaponState(7), k.holds);
        EXPECT_EQ(guard->m_iWeaponState == 7, k.holds);
    }
    EXPECT_TRUE(player->SetWeaponState(9));
    EXPECT_EQ(player->m_iWeaponState, 9);
    map->m_items[size_t(first)].words[0] = firstAsset;
    words[kQenNpcStateFlagsWord] = savedFlags, words[kQenNpcAppearanceWord] = savedLook;
    guard->m_iWeaponState = -1;
    ContentRequestsEnabled = savedRequests;
    g_ActorItemServices = savedItems;
}

TEST_F(ActorUpdate, ADeadBodyInReachStillAndUnlootedIsACandidate) {
    player->SetPosition(MakeVec3(500, 200, 0), true);
    const Vec3 p = InteractionReferencePoint(*player);
    EXPECT_EQ(p.z, -170.0f) << "without a character: 170 above her place";
    guard->usableItems = 1;
    const struct {
        float distance;
        int32_t looted;
        float speed;
        bool candidate;
    } cases[] = {
        {299.0f, 0, 0.0f, true}, {300.0f, 0, 0.0f, false}, {150.0f, 1, 0.0f, false},
        {150.0f, 0, 6.0f, false}, {150.0f, 0, 5.0f, true},
    };
    for (const auto& k : cases) {
        guard->m_fHealth = 0.0f;
        guard->m_bLooted = k.looted;
        guard->m_vPosition = MakeVec3(p.x + k.distance, p.y, p.z);
        guard->m_vVelocity = MakeVec3(0, k.speed, 0);
        InteractionCandidate list[kMaxInteractionCandidates] = {};
        int32_t n = 0;
        CollectInteractionCandidates(*player, list, n, InteractionContext{});
        bool found = false;
        for (int32_t i = 0; i < n; ++i)
            if (list[i].kind == kInteractBody) {
                found = true;
                EXPECT_EQ(list[i].id, guard->m_pController->m_iNpcRecord);
                EXPECT_NEAR(list[i].distance, k.distance, 1e-3f);
            }
        EXPECT_EQ(found, k.candidate) << k.distance << " looted " << k.looted << " speed " << k.speed;
    }
    // Alive, or under the scripts' restriction: none.
    guard->m_bLooted = 0;
    guard->m_vVelocity = MakeVec3(0, 0, 0);
    guard->m_vPosition = MakeVec3(p.x + 100.0f, p.y, p.z);
    InteractionCandidate list[kMaxInteractionCandidates] = {};
    int32_t n = 0;
    InteractionContext restricted;
    restricted.restricted = true;
    CollectInteractionCandidates(*player, list, n, restricted);
    for (int32_t i = 0; i < n; ++i) EXPECT_NE(list[i].kind, kInteractBody);
    guard->m_fHealth = 1.0f;
    n = 0;
    CollectInteractionCandidates(*player, list, n, InteractionContext{});
    for (int32_t i = 0; i < n; ++i) EXPECT_NE(list[i].kind, kInteractBody);
}

// The content items in front of her: room 2's key card and box of rounds (a model of radius 14, shown, a damageable
// object) by their places about her reference point 110 above the floor (her place set below the floor plane, as
// the bone of a character would stand), facing +x. Within 150 + 14 and in front, with the map's ray reaching the
// item (one that meets the floor's thickness just above a floor item reaches it; a wall does not), the key card
// is an item (kind 0), the box ammunition (kind 4), at their distance; hidden, taken out of play, not damageable,
// made hidden or her own linked object: none.
TEST_F(ActorUpdate, ContentItemsInFrontWithinReachAndInSightAreCandidates) {
    // As a level starts: nothing taken out of play (the content objects' hands of other levels take items out).
    ResetContentKeyState(map.get());
    ASSERT_EQ(InitModelInstanceTable(16), 1);
    const int card = map->FindIndexByUid(kUidContent, 2012), box = map->FindIndexByUid(kUidContent, 2013);
    ZWContent* item = map->GetContent(card);
    ZWContent* ammo = map->GetContent(box);
    ASSERT_TRUE(item && ammo);
    const ZWContent savedCard = *item, savedBox = *ammo;
    const auto model = [] {
        const ModelInstanceHandle h = CreateModelInstance();
        if (ModelInstanceRecord* m = ResolveModelInstance(h)) m->scale = {1, 1, 1, 1}, m->sphere = {0, 0, 0, 14};
        PublishModelInstance(h);
        return h;
    };
    item->modelInstance = uint32_t(model());
    ammo->modelInstance = uint32_t(model());
    ammo->position = Vec4{2000, 2000, 0, 0};  // out of every reach but for its own case
    const Vec3 at = MakeVec3(500, 320, 60);
    const Vec3 p = MakeVec3(at.x, at.y, at.z - 170.0f);
    const struct {
        const char* what;
        Vec3 place;  // the key card's
        Vec3 facing;
        bool candidate;
        float distance;
    } cases[] = {
        {"head-high, in front", MakeVec3(600, 320, -110), MakeVec3(1, 0, 0), true, 100.0f},
        {"on the floor, in front", MakeVec3(600, 320, 0), MakeVec3(1, 0, 0), true, std::hypot(100.0f, 110.0f)},
        {"at the edge of reach", MakeVec3(500 + 163.0f, 320, -110), MakeVec3(1, 0, 0), true, 163.0f},
        {"past it", MakeVec3(500 + 165.0f, 320, -110), MakeVec3(1, 0, 0), false, 0.0f},
        {"behind her", MakeVec3(600, 320, -110), MakeVec3(-1, 0, 0), false, 0.0f},
        {"beside her, on the floor", MakeVec3(500, 380, 0), MakeVec3(1, 0, 0), false, 0.0f},
        {"behind room 2's wall", MakeVec3(385, 320, -110), MakeVec3(-1, 0, 0), false, 0.0f},
    };
    const auto search = [&](const Vec3& facing) {
        player->SetPosition(at, true);
        player->m_iRegion = 1;
        player->m_vFacing = facing;
        InteractionCandidate list[kMaxInteractionCandidates] = {};
        int32_t n = 0;
        FindInteractionCandidates(*player, list, n);
        return std::vector<InteractionCandidate>(list, list + n);
    };
    search(MakeVec3(1, 0, 0));
    ASSERT_NEAR(InteractionReferencePoint(*player).z, p.z, 1e-3f) << "without a character: 170 above her place";
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        item->flags = (savedCard.flags & ~0x1u) | 0x80u;
        item->position = Vec4{k.place.x, k.place.y, k.place.z, 0};
        const std::vector<InteractionCandidate> found = search(k.facing);
        ASSERT_EQ(found.size(), k.candidate ? 1u : 0u);
        if (!k.candidate) continue;
        EXPECT_EQ(found[0].kind, kInteractItem);
        EXPECT_EQ(found[0].id, card);
        EXPECT_NEAR(found[0].distance, k.distance, 1e-2f);
        EXPECT_NEAR(Vec3Length(Vec3Sub(MakeVec3(k.place.x, k.place.y, k.place.z), p)), k.distance, 1e-2f);
    }
    // The box of rounds where the card stood: ammunition, and the nearer first.
    item->position = Vec4{620, 320, -50, 0};
    ammo->flags = (savedBox.flags & ~0x1u) | 0x80u;
    ammo->position = Vec4{600, 320, -50, 0};
    std::vector<InteractionCandidate> found = search(MakeVec3(1, 0, 0));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].kind, kInteractAmmo);
    EXPECT_EQ(found[0].id, box);
    EXPECT_EQ(found[1].kind, kInteractItem);
    // What takes the card out of the search, one at a time.
    const struct {
        const char* what;
        void (*apply)(ZWContent&, CActor&, int);
        void (*undo)(ZWContent&, CActor&, int);
    } gone[] = {
        {"its model hidden", [](ZWContent& c, CActor&, int) { SetModelInstanceHidden(ModelInstanceHandle(c.modelInstance), 1); },
         [](ZWContent& c, CActor&, int) { SetModelInstanceHidden(ModelInstanceHandle(c.modelInstance), 0); }},
        {"taken out of play", [](ZWContent&, CActor&, int i) { HideContentItem(GetLiveMap(), i, 0, 0); },
         [](ZWContent&, CActor&, int i) { ShowContentItem(GetLiveMap(), i, 0); }},
        {"not damageable", [](ZWContent& c, CActor&, int) { c.flags &= ~0x80u; }, [](ZWContent& c, CActor&, int) { c.flags |= 0x80u; }},
        {"made hidden", [](ZWContent& c, CActor&, int) { c.flags |= 0x1u; }, [](ZWContent& c, CActor&, int) { c.flags &= ~0x1u; }},
        {"her linked object", [](ZWContent&, CActor& a, int i) { a.m_iContentLink = i; }, [](ZWContent&, CActor& a, int) { a.m_iContentLink = -1; }},
    };
    for (const auto& g : gone) {
        SCOPED_TRACE(g.what);
        g.apply(*item, *player, card);
        found = search(MakeVec3(1, 0, 0));
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].id, box);
        g.undo(*item, *player, card);
    }
    EXPECT_EQ(search(MakeVec3(1, 0, 0)).size(), 2u) << "each undone";
    *item = savedCard;
    *ammo = savedBox;
    ResetContentKeyState(map.get());
    FreeModelInstanceTable();
}

TEST_F(ActorUpdate, TheDoorIsACandidateFromEitherRoomButNotFromBehindItsFace) {
    // The door between rooms 1 and 2: the act's usable door edge.
    int32_t door = -1;
    for (int i = 0; i < map->GetEdgeCount() && door < 0; ++i) {
        const ZWEdge* e = map->GetEdge(i);
        const ZWAsset* a = e && e->assetRef != -1 ? map->GetAssetOfKind(2, e->assetRef) : nullptr;
        if (a && e->doorRecord != -1 && (a->flags & 7u) != 2u && (a->flags & 0x20u)) door = i;
    }
    ASSERT_GE(door, 0);
    const ZWEdge* e = map->GetEdge(door);
    Vec3 low, high;
    ASSERT_TRUE(e->GetEndpoints(low, high));
    const Vec3 mid = MakeVec3(0.5f * (low.x + high.x), 0.5f * (low.y + high.y), 0.0f);
    const int32_t own = e->rect->region, other = map->GetRectRegion(e->neighbourRect);
    ASSERT_NE(own, other);
    // The inward normal of the edge's side in its own rectangle.
    const Vec3 in = e->side == 0 ? MakeVec3(1, 0, 0) : e->side == 1 ? MakeVec3(0, 1, 0) : e->side == 2 ? MakeVec3(-1, 0, 0)
                                                                                                 : MakeVec3(0, -1, 0);
    const auto candidates = [&](int32_t region, float along) {
        player->m_iRegion = region;
        player->SetPosition(Vec3Add(mid, Vec3Scale(in, along)), true);
        player->m_iRegion = region;
        InteractionCandidate list[kMaxInteractionCandidates] = {};
        int32_t n = 0;
        CollectInteractionCandidates(*player, list, n, InteractionContext{});
        for (int32_t i = 0; i < n; ++i)
            if (list[i].kind == kInteractDoor) return list[i].id;
        return -1;
    };
    EXPECT_EQ(candidates(own, 60.0f), door) << "in front of it in its own room";
    EXPECT_EQ(candidates(other, -60.0f), door) << "in front of it from the next room";
    EXPECT_EQ(candidates(own, -60.0f), -1) << "its room's side seen from behind";
    EXPECT_EQ(candidates(own, 2000.0f), -1) << "out of reach";
    // The scripts' restriction asks for a found collectable the door does not name.
    player->m_iRegion = own;
    player->SetPosition(Vec3Add(mid, Vec3Scale(in, 60.0f)), true);
    player->m_iRegion = own;
    InteractionCandidate list[kMaxInteractionCandidates] = {};
    int32_t n = 0;
    InteractionContext restricted;
    restricted.restricted = true;
    CollectInteractionCandidates(*player, list, n, restricted);
    EXPECT_EQ(n, 0);
}

}  // namespace

// A moving item that strikes an actor: its speed into him, scaled by its mass over his body's, below the least
// does nothing and above the most counts as the most (a soldier 2 and 10 m/s, the player 5 and 30, and under 10
// she feels nothing); the damage is the speed's share of the most. He staggers away from the side it came from, and
// the soldier's known objects note the touch. A content index the map does not hold strikes nothing.
TEST_F(ActorUpdate, AStrikingItemHurtsByItsSpeedAndMassWithinTheLimits) {
    ASSERT_GT(map->GetContentCount(), 0);
    character->ragdollBodyMasses = {40.0f, 40.0f};
    const Vec3 at = guard->GetPosition();
    const struct {
        bool player;
        float speed, mass, loss;
    } cases[] = {
        {false, 1.9f, 0.0f, 0.0f},   // below the least
        {false, 5.0f, 0.0f, 0.5f},   // no mass: the speed as it is
        {false, 4.0f, 40.0f, 0.2f},  // half his mass: half the speed
        {false, 3.0f, 40.0f, 0.0f},  // 1.5 after the mass: below the least
        {false, 50.0f, 0.0f, 1.0f},  // clamped to the most
        {true, 9.9f, 0.0f, 0.0f},    // she ignores it
        {true, 15.0f, 0.0f, 0.5f},
        {true, 90.0f, 0.0f, 1.0f},
    };
    for (const auto& k : cases) {
        CActor* a = k.player ? player : guard;
        a->m_fHealth = 1.0f;
        if (guard->m_pController) guard->m_pController->m_iCharacterState = -1;
        a->TakeCollisionDamage(at, MakeVec3(1, 0, 0), k.speed, k.mass, 0);
        EXPECT_NEAR(1.0f - a->m_fHealth, k.loss, 1e-5f) << (k.player ? "player " : "guard ") << k.speed;
        if (!k.player && k.loss > 0.0f) { EXPECT_GE(guard->m_pController->m_iCharacterState, 430); }
    }
    guard->m_fHealth = 1.0f;
    EXPECT_EQ(guard->TakeCollisionDamage(at, MakeVec3(1, 0, 0), 8.0f, 0.0f, map->GetContentCount()), 0.0f);
    EXPECT_EQ(guard->TakeCollisionDamage(at, MakeVec3(1, 0, 0), 8.0f, 0.0f, -1), 0.0f);
    EXPECT_EQ(guard->TakeCollisionDamage(at, MakeVec3(1, 0, 0), std::nanf(""), 0.0f, 0), 0.0f);
    EXPECT_FLOAT_EQ(guard->m_fHealth, 1.0f);
    // From his right he staggers one way, from his left the other.
    guard->m_vFacing = MakeVec3(0, 1, 0);
    guard->TakeCollisionDamage(at, MakeVec3(-1, 0, 0), 3.0f, 0.0f, 0);
    const int32_t fromRight = guard->m_pController->m_iCharacterState;
    guard->TakeCollisionDamage(at, MakeVec3(1, 0, 0), 3.0f, 0.0f, 0);
    EXPECT_NE(guard->m_pController->m_iCharacterState, fromRight);
    // A strike that kills a living soldier earns the content strike's combo points (kind 30), once.
    static std::vector<int32_t> events;
    events.clear();
    const ActorDamageHooks saved = g_ActorDamageHooks;
    g_ActorDamageHooks.score = [](int32_t event, const CActor&, float) { events.push_back(event); };
    guard->m_fHealth = 0.4f;
    guard->TakeCollisionDamage(at, MakeVec3(1, 0, 0), 3.0f, 0.0f, 0);
    EXPECT_TRUE(events.empty()) << "hurt, alive";
    guard->TakeCollisionDamage(at, MakeVec3(1, 0, 0), 10.0f, 0.0f, 0);
    EXPECT_TRUE(guard->IsDead());
    guard->TakeCollisionDamage(at, MakeVec3(1, 0, 0), 10.0f, 0.0f, 0);
    EXPECT_EQ(events, std::vector<int32_t>{kActorScoreContentImpactCombo}) << "the corpse struck again earns none";
    g_ActorDamageHooks = saved;
    guard->m_fHealth = 1.0f;
    player->m_fHealth = 1.0f;
}
