// The gun turret's controller on its own: the settings' phase and wait times drive its states, it takes and keeps
// a target only inside its cone and reach, it turns within its speeds and arcs, bursts fire through the actors'
// bullets, a stun holds it for the stunned phase, and a destroyed turret stops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_geometry.h"
#include "ai/gun_turret.h"
#include "app/core/console.h"
#include "app/engine_frame.h"
#include "character/character_controller.h"
#include "game/game_ray_cast.h"

namespace {

uint32_t Word(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Every ray reaches the character of the NPC record s_hitRecord (-1: nothing is hit).
int32_t s_hitRecord = -1;
int RayHitsTarget(const Vec3& start, const Vec3& direction, float length, uint32_t, const void*, int, GameRayHit* out) {
    *out = GameRayHit{};
    out->start = start;
    out->point = Vec3Add(start, Vec3Scale(direction, length));
    out->fraction = 1.0f;
    out->objectWords[0] = out->objectWords[1] = -1;
    if (s_hitRecord < 0) return 0;
    out->kind = kGameRayHitCharacter;
    out->objectWords[0] = s_hitRecord;
    return 1;
}

std::string s_said;
void Collect(int, const char* text, int) { s_said += text; }

class GunTurret : public ::testing::Test {
protected:
    void SetUp() override {
        GetActorManager()->Reset();
        std::memset(settings, 0, sizeof settings);
        SetGunTurretSettingsOverride(settings);
        SetGameRayCastHook(RayHitsTarget);
        s_hitRecord = -1;
        GameClock.store(1000);
        FrameTime = 1.0f / 30.0f;
        pawnActor = CreateNpcActor(ActorType_GunTurret, "Turret", 0);
        targetActor = CreateNpcActor(ActorType_Cindral, "Target", 1);
        ASSERT_TRUE(pawnActor && targetActor);
        pawn = static_cast<CGunTurretPawn*>(pawnActor);
        turret = dynamic_cast<CGunTurretAIController*>(pawn->m_pController);
        ASSERT_NE(turret, nullptr);
        ASSERT_EQ(pawn->m_pTurretController, turret);
        ASSERT_EQ(turret->m_pPawn, pawn);
        // Its head and base exist: the controller runs.
        pawn->m_iHeadContent = 0, pawn->m_iBaseContent = 1;
        pawn->SetPosition(MakeVec3(0, 0, -200), true);
        pawn->SetFacing(MakeVec3(1, 0, 0), true, true);
        CAIController* t = targetActor->m_pController;
        t->m_pCharacter = &character;
        t->m_bHasCharacter = 1;
        Place(0.0f, 500.0f);
        Set(kTurretRange, 1000.0f);
        Set(kTurretViewCone, 90.0f);
        Set(kTurretYawArc, 360.0f);
        Set(kTurretPitchArc, 180.0f);
        Set(kTurretYawSpeed, 1000.0f);
        Set(kTurretPitchSpeed, 1000.0f);
    }
    void TearDown() override {
        if (targetActor && targetActor->m_pController) targetActor->m_pController->m_pCharacter = nullptr;
        ReleaseAllControllers();
        GetActorManager()->Reset();
        SetGunTurretSettingsOverride(nullptr);
        SetGameRayCastHook(nullptr);
        SetConsoleForwardHook(m_console);
    }
    ConsoleForwardHook m_console = SetConsoleForwardHook(nullptr);
    void Set(int i, float v) { settings[i] = Word(v); }
    // The target at the angle (degrees from the turret's mount axis +x, about the vertical) and distance, level
    // with the turret's aim point (85 above its place).
    void Place(float degrees, float distance) {
        const float r = degrees * 3.14159265f / 180.0f;
        targetActor->SetPosition(MakeVec3(std::cos(r) * distance, std::sin(r) * distance, -200.0f + 85.0f), true);
    }
    // n updates, the clock advancing `ticks` hundredths before each; the state after each update, as digits.
    std::string Run(int n, uint32_t ticks) {
        std::string states;
        for (int i = 0; i < n; ++i) {
            GameClock.fetch_add(ticks);
            turret->Update();
            states += char('0' + turret->m_eTurretState);
            states += turret->m_bWaiting ? 'w' : ' ';
        }
        return states;
    }

    uint32_t settings[kTurretSettingsWords];
    CActor* pawnActor = nullptr;
    CActor* targetActor = nullptr;
    CGunTurretPawn* pawn = nullptr;
    CGunTurretAIController* turret = nullptr;
    CharacterController character;
};

// Each state's phase then its wait, by the settings' pairs: a turret that starts in Tracking with its phase over
// waits, finds nothing and scans (Searching); with a target in its cone it tracks, fires a burst (one shot a phase of
// BurstFire), waits, and tracks again; without one it scans again. Zero times still step one update at a time.
TEST_F(GunTurret, PhaseAndWaitTimesDriveTheStates) {
    struct Row {
        const char* name;
        float searchPhase, searchWait, trackPhase, trackWait, burstPhase, burstWait;
        bool target;
        uint32_t ticks;
        int updates;
        const char* states;
        int shots;
    } rows[] = {
        // Every time 0: phase and wait alternate each update, a burst fires a shot an update (5 without a weapon item).
        {"all zero, a target", 0, 0, 0, 0, 0, 0, true, 1, 20, "2w1 1w2 2w3 3 3 3 3 3 3w2 2w3 3 3 3 3 3 ", 10},
        {"all zero, nothing to see", 0, 0, 0, 0, 0, 0, false, 1, 8, "2w1 1w1 1w1 1w1 ", 0},
        // 10-tick steps: Tracking's 0.2 s wait and Searching's 0.2 s phase last two steps, its 0.1 s wait one,
        // Tracking's 0.3 s phase three; then a shot a step.
        {"timed, a target", 0.2f, 0.1f, 0.3f, 0.2f, 0.1f, 0.5f, true, 10, 16, "2w2w1 1 1w2 2 2 2w2w3 3 3 3 3 3 ", 5},
        {"timed, nothing to see", 0.2f, 0.1f, 0.3f, 0.2f, 0.1f, 0.5f, false, 10, 8, "2w2w1 1 1w1 1 1w", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        turret->Init();
        pawn->SetFacing(MakeVec3(1, 0, 0), true, true);
        Set(2, r.searchPhase), Set(3, r.searchWait), Set(4, r.trackPhase), Set(5, r.trackWait);
        Set(6, r.burstPhase), Set(7, r.burstWait);
        s_hitRecord = r.target ? 1 : -1;
        EXPECT_EQ(Run(r.updates, r.ticks), r.states);
        EXPECT_EQ(turret->m_iShots, r.shots);
        if (r.target) { EXPECT_EQ(turret->m_pTarget, targetActor); }
    }
}

// The cone and the reach: the scan takes the target only within half the view cone of the mount axis and strictly
// inside the range; in sight needs the last aim's distance at most the range and its cosine at least the cone's.
TEST_F(GunTurret, TakesAndKeepsTargetsInItsConeAndReachOnly) {
    Set(kTurretViewCone, 90.0f);  // 45 degrees either side
    Set(kTurretRange, 600.0f);
    s_hitRecord = 1;
    const struct {
        float degrees, distance;
        bool found, inSight;
    } cases[] = {
        {0, 500, true, true},     {40, 500, true, true},   {-44, 300, true, true}, {50, 500, false, false},
        {180, 200, false, false}, {0, 599, true, true},    {0, 600, false, true},  {0, 601, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.degrees) + " degrees at " + std::to_string(c.distance));
        Place(c.degrees, c.distance);
        const CActor* found = turret->FindTarget(600.0f, pawn->GetPosition(), MakeVec3(1, 0, 0), pawn->m_iRegion, 45.0f);
        EXPECT_EQ(found == targetActor, c.found);
        turret->m_pTarget = targetActor;
        turret->Aim();
        EXPECT_EQ(turret->IsTargetInSight(), c.inSight);
    }
    // A ray that meets something else drops the target; a dead actor is never taken.
    Place(0, 400);
    turret->m_pTarget = targetActor;
    s_hitRecord = 7;
    turret->Track();
    EXPECT_EQ(turret->m_pTarget, nullptr);
    s_hitRecord = 1;
    targetActor->m_fHealth = 0.0f;
    EXPECT_EQ(turret->FindTarget(1000.0f, pawn->GetPosition(), MakeVec3(1, 0, 0), pawn->m_iRegion, 45.0f), nullptr);
}

// Turning: the shorter arc at the yaw speed (upward at exactly 180), the pitch steps without snapping, and the yaw
// arc keeps the facing about the mount.
TEST_F(GunTurret, TurnsWithinItsSpeedsAndArcs) {
    const struct {
        float current, target, step, turned;
    } turns[] = {{10, 50, 15, 25}, {50, 10, 15, 35}, {350, 10, 15, 5}, {10, 350, 15, 355},
                 {0, 180, 15, 15}, {10, 12, 15, 12}, {200, 20, 30, 230}};
    for (const auto& t : turns) EXPECT_FLOAT_EQ(TurnAngleToward(t.current, t.target, t.step), t.turned);

    s_hitRecord = 1;
    Set(kTurretYawSpeed, 30.0f);  // 30 x 8 / 30 = 8 degrees an update
    const struct {
        float arc, targetDegrees, expectedYaw;
    } arcs[] = {{360, 90, 8}, {0, 90, 0}, {20, 90, 8}, {10, 90, 0}, {360, -90, 352}};
    for (const auto& a : arcs) {
        SCOPED_TRACE(a.arc);
        Set(kTurretYawArc, a.arc);
        pawn->SetFacing(MakeVec3(1, 0, 0), true, true);
        Place(a.targetDegrees, 500);
        turret->m_pTarget = targetActor;
        turret->Aim();
        EXPECT_NEAR(VectorToAngles(pawn->m_vFacing).yaw, a.expectedYaw, 1e-3f);
    }
    // The pitch moves a whole step toward the target's or not at all: 8 degrees an update toward a target's pitch
    // of -20 (its aim point 182 along +z at 500).
    Set(kTurretYawArc, 360.0f);
    Set(kTurretPitchSpeed, 30.0f);
    pawn->SetFacing(MakeVec3(1, 0, 0), true, true);
    targetActor->SetPosition(MakeVec3(500, 0, -200.0f + 85.0f + 500.0f * std::tan(20.0f * 3.14159265f / 180.0f)), true);
    turret->m_pTarget = targetActor;
    turret->Aim();
    EXPECT_NEAR(turret->m_fTargetPitch, -20.0f, 1e-3f);
    EXPECT_NEAR(VectorToAngles(pawn->m_vFacing).pitch, -8.0f, 1e-3f);
    turret->Aim(), turret->Aim();
    EXPECT_NEAR(VectorToAngles(pawn->m_vFacing).pitch, -16.0f, 1e-3f);  // a third step would pass -20: it stays
}

// A stun (an explosion's ResetTarget) drops the target and holds the turret for Stunned's phase from the stun, then
// it scans; the burst's count survives it. A destroyed turret stops for good.
TEST_F(GunTurret, AStunHoldsItAndADestroyedTurretStops) {
    s_hitRecord = 1;
    Set(8, 0.5f);  // Stunned's phase
    Set(6, 0.0f), Set(7, 1.0f);
    turret->SetState(TurretState_BurstFire);
    turret->m_pTarget = targetActor;
    Run(2, 1);
    const int32_t fired = turret->m_iShotsFired;
    ASSERT_GT(fired, 0);
    turret->ResetTarget();
    EXPECT_EQ(turret->m_pTarget, nullptr);
    EXPECT_EQ(turret->m_eTurretState, TurretState_Stunned);
    const std::string stunned = Run(4, 10);  // 0.4 s: still stunned
    EXPECT_EQ(stunned, "4 4 4 4 ");
    EXPECT_EQ(Run(1, 10).substr(0, 1), "1");  // 0.5 s: it scans again
    EXPECT_EQ(turret->m_iShotsFired, fired);

    s_said.clear();
    SetConsoleForwardHook(Collect);
    const int32_t shots = turret->m_iShots;
    pawn->m_fHealth = 0.0f;
    Run(10, 10);
    EXPECT_EQ(turret->m_eTurretState, TurretState_Dead);
    EXPECT_EQ(turret->m_iShots, shots);
    EXPECT_NE(s_said.find("AI: turret " + std::to_string(pawn->m_iId) + " state 5 Dead"), std::string::npos) << s_said;
}

// The pawn forgets a head or base the map removes, lists its two assets once each for the streaming, and lets go of
// its controller when the table frees it.
TEST_F(GunTurret, ThePawnForgetsRemovedPartsAndListsItsAssets) {
    pawn->m_hHeadAsset = 0x20000, pawn->m_hBaseAsset = 0x20001;
    pawn->OnContentRemoved(77, 1);
    EXPECT_EQ(pawn->m_iHeadContent, 0);
    EXPECT_EQ(pawn->m_iBaseContent, -1);
    std::vector<int32_t> assets = {0x20000};
    pawn->CollectAssets(assets);
    EXPECT_EQ(assets, (std::vector<int32_t>{0x20000, 0x20001}));
    pawn->m_hHeadAsset = -1;
    assets.clear();
    pawn->CollectAssets(assets);
    EXPECT_EQ(assets, (std::vector<int32_t>{0x20001}));
    // The controllers go before the actors at level end: the pawn no longer points at its freed controller.
    ReleaseAllControllers();
    EXPECT_EQ(pawn->m_pTurretController, nullptr);
    EXPECT_EQ(pawn->m_pController, nullptr);
}

}  // namespace
