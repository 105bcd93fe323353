// The controller's cover, peek, cover-entry, combat-position and surfacing executors: each hands its task to the
// cover hooks the AI tactics fill (ai/cover_tasks.h); a null entry fails the task on its first call.
#include "ai/actors/ai_controller.h"
#include "ai/cover_tasks.h"

AICoverTaskHooks g_AICoverTaskHooks = {};

namespace {

template <class Hook>
int32_t CoverTaskCall(Hook hook, CAIController& c, AITask& task, int32_t state) {
    return hook ? hook(c, task, state) : TaskResult_Failed;
}

int32_t PeekCall(CAIController& c, AITask& task, int32_t state, int32_t kind) {
    return g_AICoverTaskHooks.peek ? g_AICoverTaskHooks.peek(c, task, state, kind) : TaskResult_Failed;
}

}  // namespace

int32_t CAIController::DoTakeCover(AITask& task, int32_t state) {
    return CoverTaskCall(g_AICoverTaskHooks.takeCover, *this, task, state);
}
int32_t CAIController::DoMoveToCover(AITask& task, int32_t state) {
    return CoverTaskCall(g_AICoverTaskHooks.moveToCover, *this, task, state);
}
int32_t CAIController::DoTakeWaterCover(AITask& task, int32_t state) {
    return CoverTaskCall(g_AICoverTaskHooks.takeWaterCover, *this, task, state);
}
int32_t CAIController::DoEnterCover(AITask& task, int32_t state) {
    return CoverTaskCall(g_AICoverTaskHooks.enterCover, *this, task, state);
}
int32_t CAIController::DoEvaluateCombat(AITask& task, int32_t state) {
    return CoverTaskCall(g_AICoverTaskHooks.evaluateCombat, *this, task, state);
}
int32_t CAIController::DoSurface(AITask& task, int32_t state) {
    return CoverTaskCall(g_AICoverTaskHooks.surface, *this, task, state);
}
int32_t CAIController::DoCoverDirection(AITask& task, int32_t state) { return PeekCall(*this, task, state, Task_CoverDirection); }
int32_t CAIController::DoPeekFire(AITask& task, int32_t state) { return PeekCall(*this, task, state, Task_PeekFire); }
int32_t CAIController::DoPeekGrenade(AITask& task, int32_t state) { return PeekCall(*this, task, state, Task_PeekGrenade); }
int32_t CAIController::DoPeek(AITask& task, int32_t state) { return PeekCall(*this, task, state, Task_Peek); }
