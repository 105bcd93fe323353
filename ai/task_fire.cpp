// The fire executors: they do not shoot, they decide each frame whether the pawn wants shots now (m_bFiring); the
// trigger update turns that wish into bursts with the weapon's rhythm. Each follows the executor protocol: state 0
// on the first call, 1 while running, 2 on the last.
#include <cmath>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_geometry.h"
#include "ai/cover_tasks.h"
#include "ai/ai_manager.h"
#include "ai/ai_task_list.h"
#include "ai/los_cache.h"
#include "ai/target_list.h"
#include "ai/weapon_handling.h"
#include "character/character_controller.h"

namespace {

// The aiming states in which each fire task lets the pawn shoot.
constexpr int32_t kFireAimingStates[] = {10,  39,  66,  67,  72,  73,  104, 117, 118, 119, 204, 207, 208, 396, 397,
                                         399, 400, 454, 488, 513, 514, 515, 516, 518, 519, 520, 521, 524, 525};
constexpr int32_t kSuppressAimingStates[] = {39, 66, 67, 72, 73, 119, 204, 207, 208};
constexpr int32_t kFireStateNoAimedFire = 210;
constexpr float kFireUnderWater = -0.05f;
constexpr int32_t kFireWaterSurfaced = 1;

// The retreat: the aiming states in which it turns back to fire, the yaw within which it does, the probe's reach,
// the character's states that hold (119) and end (118) the walk back.
constexpr int32_t kRetreatAimingStates[] = {39, 204, 207, 208};
constexpr float kRetreatAimYaw = 0.15f;
constexpr float kRetreatProbe = 100.0f;
constexpr float kRetreatSideTurn = 1.57f;
constexpr int32_t kRetreatHoldState = 119;
constexpr int32_t kRetreatEndState = 118;
constexpr int32_t kRetreatFireTag = 13;
constexpr int32_t kRetreatFireOrder = 10;
// The door grenade's lean out and back, units a second.
constexpr float kDoorPeekSpeed = 50.0f;

template <size_t N>
bool FireInList(int32_t v, const int32_t (&list)[N]) {
    for (int32_t s : list)
        if (s == v) return true;
    return false;
}

}  // namespace

FireExecutorCounts g_FireExecutorCounts;

bool CAIController::IsReadyToFire(bool suppressing) const {
    if (!(m_fFireDelay < 0.0f) || !m_pPawn || m_pPawn->m_fCountdown > 0.0f || !m_pCharacter) return false;
    const ActorSlotEntry* e = m_pTargets ? m_pTargets->GetCurrent() : nullptr;
    if (!e || !e->actor || e->actor->IsDead()) return false;
    const int32_t s = m_pCharacter->currentState;
    return suppressing ? FireInList(s, kSuppressAimingStates) : FireInList(s, kFireAimingStates);
}

int32_t CAIController::DoFire(AITask&, int32_t state) {
    if (state == 2) {
        m_bFiring = 0;
        return TaskResult_InProgress;
    }
    if (state != 1) return TaskResult_InProgress;
    const ActorSlotEntry* e = m_pTargets ? m_pTargets->GetCurrent() : nullptr;
    bool firing = IsReadyToFire(false) && e->timeSinceSeen == 0.0f && !e->unseenMark;
    // With a team the line-of-sight cache must have seen a clear line to the target within the last second.
    if (firing && m_pTeam && !GetRaycastCache().HasClearLine(m_pPawn, e->actor)) {
        firing = false;
        ++g_FireExecutorCounts.noClearLine;
    }
    if (firing && m_pCharacter->currentState == kFireStateNoAimedFire) firing = false;
    if (firing && e->actor->GetWaterDepth() < kFireUnderWater && !(m_pPawn->GetWaterDepth() < kFireUnderWater) &&
        m_pCharacter->waterState.waterMode != kFireWaterSurfaced)
        firing = false;
    m_bFiring = firing ? 1 : 0;
    if (firing) ++g_FireExecutorCounts.wishes;
    return TaskResult_InProgress;
}

int32_t CAIController::DoSuppressFire(AITask&, int32_t state) {
    if (state == 1) m_bFiring = IsReadyToFire(true) ? 1 : 0;
    return TaskResult_InProgress;
}

int32_t CAIController::DoSuppressDirection(AITask& task, int32_t state) {
    if (state != 1) return TaskResult_InProgress;
    CActorManager* actors = GetActorManager();
    if (task.targetActor && !(actors && actors->IsLiveActor(task.targetActor))) return TaskResult_Aborted;
    task.value -= AIFrameTime;
    if (task.value < 0.0f) return TaskResult_Succeeded;
    if (m_pPawn) {
        const Vec3 d = Vec3Sub(Vec3FromVec4(task.targetPosition), m_pPawn->GetPosition());
        const float l = Vec3Length(d);
        if (l > 0.0f) m_pPawn->SetMoveDirection(Vec3Scale(d, 1.0f / l), true);
    }
    m_bFiring = IsReadyToFire(true) ? 1 : 0;
    return TaskResult_InProgress;
}

int32_t CAIController::DoSuppressRetreat(AITask& task, int32_t state) {
    if (state != 1) return TaskResult_InProgress;
    if (!m_pPawn || !m_pCharacter || m_pCharacter->currentState == -1) return TaskResult_Failed;
    CActor& p = *m_pPawn;
    if (m_iSuppressRetreatPhase == 1) {
        m_iSuppressRetreatPhase = 2;
        m_fRetreatTimer = task.value;
    }
    const int32_t s = m_pCharacter->currentState;
    if (!m_bRetreatFlag) {
        p.SetAnimation(m_bCrouch ? AN_CrouchTarget : AN_StandTarget);
        m_bRetreatFlag = 1;
    } else if (s != kRetreatHoldState) {
        p.SetAnimation(p.IsSwimming() ? AN_Swim : AN_StrafeWalk);
        // Straight back, then to either side: the first way the mesh leaves free for the probe's reach.
        const Vec3 facing = MakeVec3(p.m_vFacing.x, p.m_vFacing.y, 0.0f);
        const float l = Vec3Length(facing);
        if (l > 0.0f && g_AICoverTaskHooks.retreatWayFree) {
            const Vec3 back = Vec3Scale(facing, -1.0f / l);
            const Vec3 ways[] = {back, RotateAboutVerticalNormalized(facing, -kRetreatSideTurn),
                                 RotateAboutVerticalNormalized(facing, kRetreatSideTurn)};
            const Vec3 ground = p.GetGroundPoint();
            for (const Vec3& w : ways) {
                if (!g_AICoverTaskHooks.retreatWayFree(*this, ground, Vec3Scale(w, kRetreatProbe))) continue;
                p.SetMoveDirection(w.x, w.y, w.z, true);
                ++g_FireExecutorCounts.retreatSteps;
                break;
            }
        }
        RemoveTasksOfKind(Task_Fire);
    }
    m_fRetreatTimer -= AIFrameTime;
    CActor* target = task.targetActor;
    CActorManager* actors = GetActorManager();
    if (FireInList(s, kRetreatAimingStates) && target && actors && actors->IsLiveActor(target) && !target->IsDead()) {
        const Vec3 to = Vec3Sub(target->GetPosition(), p.GetPosition());
        if (std::fabs(YawDifference(p.GetViewDirection(), to)) < kRetreatAimYaw) {
            const Vec3 t = target->GetPosition();
            const Vec4 at = {t.x, t.y, t.z, 0.0f};
            AITask fire = {};
            MakeAITask(&fire, kRetreatFireTag, Task_Fire, &at, kAITaskNoTimeLimit, nullptr, target, 0, true,
                       kRetreatFireOrder, kAITaskKeepAnimation, nullptr);
            AddTask(fire, false);
            m_bRetreatFlag = 0;
        }
    }
    if (m_fRetreatTimer < 0.0f || s == kRetreatEndState) {
        p.SetAnimation(AN_StrafeIdle);
        p.m_eMoveAnimation = AN_StrafeIdle;
        m_bRetreatFlag = 0;
        return TaskResult_Succeeded;
    }
    return TaskResult_InProgress;
}

int32_t CAIController::DoGrenadeThroughDoor(AITask& task, int32_t state) {
    if (state != 1) return TaskResult_InProgress;
    if (m_ePeekStage == PeekStage_WaitingToPeek) m_ePeekStage = PeekStage_MovingOut;
    const float step = kDoorPeekSpeed * AIFrameTime;
    bool back = false;
    if (m_ePeekStage == PeekStage_MovingOut) {
        m_fPeekAmount += step;
    } else if (m_ePeekStage == PeekStage_Peeking) {
        // The throw is done (the throw itself moves a peek on): lean back.
        m_bFiring = 0;
        m_ePeekStage = PeekStage_Returning;
    }
    if (m_ePeekStage == PeekStage_Returning) {
        m_fPeekAmount -= step;
        if (m_fPeekAmount <= 0.0f) m_fPeekAmount = 0.0f, back = true;
    }
    if ((m_ePeekStage == PeekStage_MovingOut || m_ePeekStage == PeekStage_Returning) &&
        m_ePeekDirection != PeekDirection_None && m_pPawn) {
        // Along the doorway's lean in the floor plane; the height stays the pawn's.
        const Vec3 at = m_pPawn->GetPosition();
        m_pPawn->SetPosition(task.targetPosition.x + m_fPeekAmount * task.secondPosition.x,
                             task.targetPosition.y + m_fPeekAmount * task.secondPosition.y, at.z, false);
    }
    if (!back) return TaskResult_InProgress;
    m_ePeekStage = PeekStage_WaitingToPeek;
    m_afPeekTime[1] = m_afPeekTime[3] = 0.0f;
    return TaskResult_Succeeded;
}
