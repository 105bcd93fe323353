// The fire executors: they do not shoot, they decide each frame whether the pawn wants shots now (m_bFiring); the
// trigger update turns that wish into bursts with the weapon's rhythm. Each follows the executor protocol: state 0
// on the first call, 1 while running, 2 on the last.
#include <cmath>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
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
