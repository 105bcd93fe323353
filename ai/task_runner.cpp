// The task runner: the executor table, the frame's run over the task slots, the end of a task with its result handed
// to the tactic that gave it, and the early abort the tactics use.
#include "ai/task_runner.h"

#include "ai/actor_content_objects.h"
#include "ai/actors/actor.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_manager.h"
#include "ai/ai_tactic.h"
#include "ai/ai_task_list.h"
#include "ai/target_list.h"

namespace {

// Indexed by Task_*: every kind has exactly one entry (the four movement kinds share the move executor). Each
// entry calls the controller's virtual executor, so a subclass's own executor is the one that runs.
#define QENTARA_EXECUTOR(name) [](CAIController& c, AITask& t, int32_t s) { return c.name(t, s); }
constexpr AITaskExecutor kExecutors[Task_Count] = {
    nullptr,  // Task_None
    QENTARA_EXECUTOR(DoWait),  // Task_Wait
    QENTARA_EXECUTOR(DoWaitSuspicious),  // Task_WaitSuspicious
    QENTARA_EXECUTOR(DoCoverDirection),  // Task_CoverDirection
    QENTARA_EXECUTOR(DoMoveTo),  // Task_MoveTo
    QENTARA_EXECUTOR(DoMoveTo),  // Task_MoveToStealth
    QENTARA_EXECUTOR(DoMoveTo),  // Task_MoveToWithCover
    QENTARA_EXECUTOR(DoMoveTo),  // Task_MoveToSilent
    QENTARA_EXECUTOR(DoFire),  // Task_Fire
    QENTARA_EXECUTOR(DoSuppressFire),  // Task_SuppressFire
    QENTARA_EXECUTOR(DoReload),  // Task_Reload
    QENTARA_EXECUTOR(DoTakeCover),  // Task_TakeCover
    QENTARA_EXECUTOR(DoPeekFire),  // Task_PeekFire
    QENTARA_EXECUTOR(DoPeekGrenade),  // Task_PeekGrenade
    QENTARA_EXECUTOR(DoPeek),  // Task_Peek
    QENTARA_EXECUTOR(DoGrenade),  // Task_Grenade
    QENTARA_EXECUTOR(DoSuppressDirection),  // Task_SuppressDirection
    QENTARA_EXECUTOR(DoLookAt),  // Task_LookAt
    QENTARA_EXECUTOR(DoHeadOnlyLookAt),  // Task_HeadOnlyLookAt
    QENTARA_EXECUTOR(DoScan),  // Task_Scan
    QENTARA_EXECUTOR(DoTurnTowards),  // Task_TurnTowards
    [](CAIController& c, AITask& t, int32_t s) { return c.DoInvestigate(t, s, 0); },  // Task_Investigate
    QENTARA_EXECUTOR(DoRunToInvestigate),  // Task_RunToInvestigate
    QENTARA_EXECUTOR(DoCautiouslyInvestigate),  // Task_CautiouslyInvestigate
    QENTARA_EXECUTOR(DoRangedInvestigate),  // Task_RangedInvestigate
    QENTARA_EXECUTOR(DoSWATInvestigate),  // Task_SWATInvestigate
    QENTARA_EXECUTOR(DoStandAim),  // Task_StandAim
    QENTARA_EXECUTOR(DoSuppressRetreat),  // Task_SuppressRetreat
    QENTARA_EXECUTOR(DoRunFrom),  // Task_RunFrom
    QENTARA_EXECUTOR(DoOnFireAttack),  // Task_OnFireAttack
    QENTARA_EXECUTOR(DoSetBreachingCharge),  // Task_SetBreachingCharge
    QENTARA_EXECUTOR(DoDetonateBreachingCharge),  // Task_DetonateBreachingCharge
    QENTARA_EXECUTOR(DoGrenadeThroughDoor),  // Task_GrenadeThroughDoor
    QENTARA_EXECUTOR(DoTalk),  // Task_Talk
    QENTARA_EXECUTOR(DoListen),  // Task_Listen
    QENTARA_EXECUTOR(DoEnterCover),  // Task_EnterCover
    QENTARA_EXECUTOR(DoMoveToCover),  // Task_MoveToCover
    QENTARA_EXECUTOR(DoExecute),  // Task_Execute
    QENTARA_EXECUTOR(DoEvaluateCombat),  // Task_EvaluateCombat
    QENTARA_EXECUTOR(DoCelebrate),  // Task_Celebrate
    QENTARA_EXECUTOR(DoSurface),  // Task_Surface
    QENTARA_EXECUTOR(DoTakeWaterCover),  // Task_TakeWaterCover
    QENTARA_EXECUTOR(DoRest),  // Task_Rest
    QENTARA_EXECUTOR(DoCower),  // Task_Cower
};
#undef QENTARA_EXECUTOR

bool AnyExclusive(const AITaskList& list) {
    for (int i = 0; i < list.m_iTaskCount; ++i)
        if (list.m_aTasks[i].exclusive) return true;
    return false;
}

}  // namespace

AITaskExecutor TaskExecutorOf(int32_t kind) {
    return kind > Task_None && kind < Task_Count ? kExecutors[kind] : nullptr;
}

int32_t CAIController::ExecuteTask(AITask& task) {
    const AITaskExecutor run = TaskExecutorOf(task.kind);
    return run ? run(*this, task, task.state) : TaskResult_Failed;
}

void CAIController::RunTasks() {
    m_TaskStats = {};
    AITaskList* list = m_pTasks;
    if (!list) return;
    for (int i = 0; i < list->m_iTaskCount; ++i) {
        AITask& slot = list->m_aTasks[i];
        if (!slot.started) {
            slot.startDelay -= AIFrameTime;
            if (slot.startDelay > 0.0f || AnyExclusive(*list)) continue;
            slot.started = 1;
        }
        if (slot.targetActor && m_pTargets)
            if (const ActorSlotEntry* e = m_pTargets->Find(slot.targetActor)) slot.targetPosition = e->seenPosition;

        AITask copy = slot;
        const int32_t kindBefore = copy.kind;
        const int32_t stateBefore = copy.state;
        int32_t result = ExecuteTask(copy);
        if (stateBefore == 0) {
            copy.state = 1;
            result = ExecuteTask(copy);
        }
        const int held = list->FindTaskIndex(kindBefore);
        if (result != TaskResult_InProgress) {
            copy.state = 2;
            ExecuteTask(copy);
            const int now = list->FindTaskIndex(kindBefore);
            if (now >= 0) {
                FinishTask(now, result);
                ++m_TaskStats.finished;
            }
            i = i - 1;
        } else {
            if (held >= 0) list->m_aTasks[held] = copy;
            i = held;
        }
        ++m_TaskStats.passes;
        if ((i >= 0 && i < list->m_iTaskCount && !list->m_aTasks[i].continueFlag) ||
            m_TaskStats.passes >= kMaxTaskRunnerPasses)
            break;
    }
}

void CAIController::FinishTask(int slot, int32_t result) {
    const AITask* held = m_pTasks ? m_pTasks->GetTaskSlot(slot) : nullptr;
    if (!held) return;
    AITask task = *held;
    RemoveTaskAt(slot);
    ++m_iTasksFinished;
    if (task.tactic && task.tactic == m_pTactic) {
        m_pTactic->OnTaskFinished(m_pPawn, &task, result, task.tag);
        return;
    }
    // A finished grenade throw puts the gun back in hand (nothing while the hand already holds it).
    if (task.kind == Task_Grenade && m_pPawn) SelectHeldContent(1, *m_pPawn);
}

bool CAIController::AbortTaskOfKind(int32_t kind) {
    const int slot = FindTaskIndex(kind);
    if (slot < 0) return false;
    AITask& task = m_pTasks->m_aTasks[slot];
    task.state = 2;
    ExecuteTask(task);
    // The executor's last call may have changed the list; the task is found again by its kind.
    const int now = FindTaskIndex(kind);
    FinishTask(now >= 0 ? now : slot, TaskResult_Aborted);
    return true;
}
