// A controller's task list operations: adding and merging with what each task kind resets in the controller, the
// removals with the service queries they release, the queries over the list and the dispatch to the executors.
#include <cstring>

#include "ai/actors/actor.h"
#include "ai/ai_manager.h"
#include "ai/ai_task_list.h"
#include "app/core/random.h"
#include "app/engine_frame.h"

namespace {

enum ServiceIndex { kPathService = 0, kCoverService, kCombatService, kSearchService, kSearchService2 };

bool ReleasesPathServices(int32_t kind) {
    return IsMoveTaskKind(kind) || IsInvestigateTaskKind(kind) || kind == Task_RunFrom || kind == Task_OnFireAttack ||
           kind == Task_MoveToCover || kind == Task_Execute;
}
bool ResetsPath(int32_t kind) {
    return IsMoveTaskKind(kind) || IsInvestigateTaskKind(kind) || kind == Task_RunFrom || kind == Task_MoveToCover;
}
bool DrawsPeek(int32_t kind) {
    return kind == Task_PeekFire || kind == Task_PeekGrenade || kind == Task_Peek || kind == Task_GrenadeThroughDoor;
}

uint32_t NowTicks() { return GameClock.load(); }

}  // namespace

void CAIController::ReleaseTaskServices(int i) {
    const AITask* task = m_pTasks ? m_pTasks->GetTaskSlot(i) : nullptr;
    if (!task) return;
    auto release = [this](int s) {
        if (m_aiServices[s] >= 0) ReleaseServiceRequest(m_aiServices[s]);
        m_aiServices[s] = -1;
    };
    if (ReleasesPathServices(task->kind)) {
        release(kPathService);
        release(kSearchService2);
        release(kSearchService);
    } else if (task->kind == Task_TakeCover || task->kind == Task_TakeWaterCover) {
        release(kCoverService);
        release(kPathService);
    } else if (task->kind == Task_EvaluateCombat) {
        release(kCombatService);
    }
}

void CAIController::RemoveTaskAt(int i) {
    if (!m_pTasks || !m_pTasks->GetTaskSlot(i)) return;
    ReleaseTaskServices(i);
    m_pTasks->RemoveAt(i);
}

void CAIController::AddTask(AITask& task, bool withReactionDelay) {
    if (!m_pTasks) return;
    const bool isPlayer = m_pPawn && m_pPawn->m_eType == ActorType_Player;
    const float reaction = m_pPawn ? m_pPawn->m_fNpcRandomValue : 0.0f;
    const int32_t kind = task.kind;
    const AITaskAddResult r = m_pTasks->Add(task, withReactionDelay, reaction, !isPlayer, m_pTactic);
    if (r.outcome == AITaskAddResult::kDropped) return;

    auto resetCover = [this](bool keepEdge) {
        m_iCoverPhase = 1;
        m_CoverWork.retries = 0;
        m_bCoverEntered = 0;
        m_fCoverTime = 0.0f;
        if (keepEdge) return;
        ScopedLock lock(m_Lock);
        m_pCoverEdge = nullptr;
    };
    if (r.outcome == AITaskAddResult::kMerged) {
        if (r.repath) m_uPathTime = NowTicks();
        if (kind == Task_TakeCover || kind == Task_EnterCover) resetCover(false);
        if (kind == Task_Execute && r.targetChanged) m_iExecutePhase = 1;
        if (IsInvestigateTaskKind(kind)) m_iInvestigatePhase = 1;
        // The re-sort took the task out; its services go as a removal's would.
        if (r.resorted) ReleaseTaskServices(r.index);
        return;
    }

    if (kind == Task_TakeWaterCover) {
        m_bWaterCoverFlag = 0;
        m_bCoverTaskFlag = 0;
        m_aPath.clear();
    }
    if (kind == Task_TakeCover || kind == Task_EnterCover) resetCover(r.startedAtOnce);
    switch (kind) {
    case Task_Execute: m_iExecutePhase = 1; break;
    case Task_LookAt: m_iLookAtPhase = 1; break;
    case Task_StandAim: m_iStandAimPhase = 1; break;
    case Task_SuppressRetreat: m_iSuppressRetreatPhase = 1; break;
    case Task_RunFrom: m_iRunFromPhase = 1; break;
    case Task_OnFireAttack: m_iOnFireAttackPhase = 1; break;
    case Task_Grenade: m_iGrenadePhase = 1; break;
    case Task_Scan: m_iScanIndex = 1; break;
    default: break;
    }
    if (ResetsPath(kind)) {
        if (m_aiServices[kPathService] >= 0) AbortServiceRequest(m_aiServices[kPathService]);
        m_aiServices[kPathService] = -1;
        m_uPathTime = NowTicks();
        m_aPath.clear();
    }
    if (DrawsPeek(kind)) {
        m_fPeekAmount = 0.0f;
        m_ePeekStage = PeekStage_WaitingToPeek;
        const float r1 = RandomFloat();
        const float r2 = kind == Task_PeekGrenade ? RandomFloat() : 0.0f;
        const float r3 = RandomFloat();
        m_afPeekTime[0] = 1.25f + 1.5f * r3;
        m_afPeekTime[1] = 0.0f;
        m_afPeekTime[2] = kind == Task_PeekGrenade ? 0.75f + 0.5f * r2 : 1.25f + 1.5f * r1;
        m_afPeekTime[3] = 0.0f;
    } else if (kind == Task_CoverDirection) {
        m_fPeekAmount = 0.0f;
        m_ePeekStage = PeekStage_WaitingToPeek;
        m_afPeekTime[0] = m_afPeekTime[1] = m_afPeekTime[3] = 0.0f;
        m_afPeekTime[2] = task.value;
    }
    if (IsInvestigateTaskKind(kind)) {
        m_bInvestigateSound = 0;
        m_iInvestigatePhase = 1;
        if (kind != Task_Investigate)
            for (int32_t other = Task_Investigate; other <= Task_SWATInvestigate; ++other)
                if (other != kind) RemoveTasksOfKind(other);
    }
}

bool CAIController::FindTask(int32_t kind) const { return m_pTasks && m_pTasks->FindTask(kind); }
bool CAIController::IsInvestigating() const { return m_pTasks && m_pTasks->IsInvestigating(); }
bool CAIController::HasUnstartedTask() const { return m_pTasks && m_pTasks->HasUnstartedTask(); }
bool CAIController::HasUnboundStartedTask() const { return m_pTasks && m_pTasks->HasUnboundStartedTask(); }
int CAIController::FindTaskIndex(int32_t kind) const { return m_pTasks ? m_pTasks->FindTaskIndex(kind) : -1; }
bool CAIController::HasTaskKind(int32_t kind) const { return FindTaskIndex(kind) >= 0; }
AITask* CAIController::GetTaskSlot(int i) { return m_pTasks ? m_pTasks->GetTaskSlot(i) : nullptr; }

void CAIController::RemoveTasksOfKind(int32_t kind) { RemoveTaskAt(FindTaskIndex(kind)); }

void CAIController::RemoveTasksOfTactic(const CTactic* tactic) {
    if (!m_pTasks) return;
    for (int i = 0; i < m_pTasks->m_iTaskCount; ++i)
        if (m_pTasks->m_aTasks[i].tactic == tactic) RemoveTaskAt(i--);
}

void CAIController::RemoveAllTasks() {
    while (m_pTasks && m_pTasks->m_iTaskCount > 0) RemoveTaskAt(0);
}

void CAIController::RemoveInvestigateTasks() {
    for (int32_t kind : {Task_Investigate, Task_RunToInvestigate, Task_CautiouslyInvestigate, Task_SWATInvestigate,
                         Task_RangedInvestigate})
        RemoveTasksOfKind(kind);
}

void CAIController::RemoveIdleTasks() {
    for (int32_t kind : {Task_LookAt, Task_Wait, Task_WaitSuspicious, Task_Talk, Task_Listen}) RemoveTasksOfKind(kind);
}

bool CAIController::SetTaskAnimation(int32_t animation, int i) {
    if (!m_pTasks) return false;
    if (i < 0) {
        i = -1;
        for (int k = 0; k < m_pTasks->m_iTaskCount && i < 0; ++k)
            if (m_pTasks->m_aTasks[k].started && m_pTasks->m_aTasks[k].tactic) i = k;
        if (i < 0) return false;
    }
    if (i >= kMaxAITasks) return false;
    m_pTasks->m_aTasks[i].animation = animation;
    if (m_pPawn && m_pPawn->m_eAnimation != animation) m_pPawn->SetAnimation(animation);
    return true;
}

void CAIController::AddWaitTask(int32_t waitMode, float duration, bool suspicious) {
    const int32_t kind = suspicious ? Task_WaitSuspicious : Task_Wait;
    RemoveTasksOfKind(kind);
    AITask t = {};
    MakeAITask(&t, 0, kind, nullptr, duration, nullptr, nullptr, 0, false, 6, AN_Stand, nullptr);
    AddTask(t, false);
    m_eWaitMode = waitMode;
}

void CAIController::AddWaitForTask(int32_t id) {
    std::memcpy(&m_afScanPitch[0], &id, sizeof id);  // the first scan word doubles as the wait target
    RemoveTasksOfKind(Task_Wait);
    AITask t = {};
    MakeAITask(&t, 0, Task_Wait, nullptr, 0.0f, nullptr, nullptr, 0, false, 6, AN_Stand, nullptr);
    AddTask(t, false);
    m_eWaitMode = 2;
}

void CAIController::LeaveCover() {
    m_fCoverTime = 0.0f;
    const bool keep = FindTask(Task_TakeCover) || HasTaskKind(Task_MoveToCover) || HasTaskKind(Task_EnterCover);
    ScopedLock lock(m_Lock);
    m_bInCover = 0;
    if (keep) return;
    m_pCover = m_pCoverEdge = nullptr;
    m_iCoverWord = 0;
    for (float& f : m_afCoverBox) f = 0.0f;
}
