#pragma once
// The gun turret's controller: no tasks and no tactic, a timer-driven state machine over the map's gun-turret
// settings (48 floats: per state a phase time and a wait time, turn speeds, arcs, view cone, detection range).
// It scans its cone for the nearest living humanoid in sight, turns the pawn's facing toward it within its speed
// and arcs, and fires bursts through CActor::FireBullet. An explosion that reaches it stuns it (ResetTarget).
// Main thread: the AI update runs the controller, the actor update the pawn's part (UpdateGunTurretPawn).
#include <cstddef>
#include <cstdint>

#include "ai/actors/actor.h"
#include "ai/actors/ai_controller.h"

struct ItemDef;
struct BGContentRequest;
class ZWMap;

enum TurretState : int32_t {
    TurretState_Inactive = 0,
    TurretState_Searching = 1,
    TurretState_Tracking = 2,
    TurretState_BurstFire = 3,
    TurretState_Stunned = 4,
    TurretState_Dead = 5,
};
constexpr int kTurretStates = 6;
const char* TurretStateName(int32_t state);

// Floats of the settings block the turret reads.
constexpr int kTurretYawSpeed = 12, kTurretPitchSpeed = 13, kTurretYawArc = 14, kTurretPitchArc = 15,
              kTurretViewCone = 16, kTurretRange = 18;
constexpr int kTurretSettingsWords = 48;
constexpr size_t kTurretSettingsBytes = kTurretSettingsWords * 4;
// Shots a burst fires without a turret weapon item.
constexpr int32_t kTurretDefaultBurst = 5;

class CGunTurretAIController : public CAIController {
public:
    void Init() override;
    void Update() override;
    void Destroy() override;

    // Clears the target and enters Stunned for that state's phase time (an explosion reached the turret).
    void ResetTarget();
    void Stun() { ResetTarget(); }
    // s in 0..5: the state and the end of its phase; Searching also scans for a target. Other values are refused.
    void SetState(int32_t s);
    CActor* FindTarget(float range, const Vec3& origin, const Vec3& axis, int32_t region, float halfAngleDegrees) const;
    bool IsTargetInSight() const;
    void Track();
    void Aim();
    void StepPhase();
    void EndWait();
    Vec3 GetMuzzlePoint() const;
    // The mount axis and its angles (from the pawn's first spawn point) and the turret weapon item.
    void ReadMount();

    // Settings in use: the live map's block (the tests may point it at their own).
    float Setting(int i) const;
    uint32_t PhaseTicks(int32_t state) const;
    uint32_t WaitTicks(int32_t state) const;
    float Spread() const;
    int32_t ShotsPerBurst() const;

    float m_fMountLength = 0.0f;
    float m_fMountYaw = 0.0f;
    float m_fMountPitch = 0.0f;
    float m_fAimLength = 0.0f;
    float m_fTargetYaw = 0.0f;
    float m_fTargetPitch = 0.0f;
    Vec4 m_vMountAxis = {1, 0, 0, 0};
    int32_t m_bWaiting = 0;
    uint32_t m_iPhaseEnd = 0;
    int32_t m_iShotsFired = 0;
    float m_fTargetDistance = 3.4028235e38f;
    float m_fTargetDot = 0.0f;
    CActor* m_pTarget = nullptr;
    const ItemDef* m_pWeaponItem = nullptr;
    int32_t m_eTurretState = TurretState_Tracking;
    // Counts for the console and the tests: states entered, bursts' shots fired, shots that struck the target.
    int32_t m_iStatesEntered = 0;
    int32_t m_iShots = 0;
    int32_t m_iShotsAtTarget = 0;
};

// The settings block the controllers read instead of the live map's (null: the map's); for the tests.
void SetGunTurretSettingsOverride(const uint32_t* words);
// The editor message "Set Gun Turret Settings": exactly 192 bytes of finite floats replace the block whole; any
// other payload is refused with a console line and changes nothing. 1 when written.
int SetGunTurretSettings(const uint8_t* data, size_t size, uint32_t out[kTurretSettingsWords]);

// The pawn factory's link both ways: the pawn keeps its controller, the controller its pawn; the head and base
// assets are looked up. Nothing for an actor that is not a turret or has no turret controller.
void LinkGunTurret(CActor& pawn);
// The head and base asset references: the turret weapon item's asset for the head (else "Turret_head"), and
// "Turret_base", of the asset group "Act3_additions"; -1 when there is none.
int32_t FindTurretAsset(ZWMap& map, const char* group, const char* name);
// The pawn's part of the actor update: the head and base asked of the content queue, the head placed on the turret.
void UpdateGunTurretPawn(CGunTurretPawn& pawn);
void OnTurretHeadCreated(BGContentRequest* request);
void OnTurretBaseCreated(BGContentRequest* request);
