#pragma once
// The task runner: one executor per task kind, taken from a table indexed by the kind. Each executor is a virtual
// operation of the controller (a subclass may replace it); CAIController::ExecuteTask calls the kind's entry with the
// task's call state. CAIController::RunTasks runs the running block every frame, FinishTask ends a task and hands
// its result and tag to the tactic that gave it, AbortTaskOfKind stops one early (ai/task_runner.cpp).
#include <cstdint>

#include "ai/actors/ai_enums.h"

class CAIController;
struct AITask;

// An executor: (task, call state 0 first / 1 running / 2 last) -> TaskResult_*.
using AITaskExecutor = int32_t (*)(CAIController& controller, AITask& task, int32_t state);

// The executor of a kind; null outside 1..Task_Count - 1 (Task_None has none).
AITaskExecutor TaskExecutorOf(int32_t kind);

// The passes of RunTasks over one frame: at most this many executor runs.
constexpr int kMaxTaskRunnerPasses = 17;
