// The task runner: the executor table, the frame's run over the slots with its call states, and the result of an
// ended task handed back to the tactic that gave it with the task's tag.
#include "ai/task_runner.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ai/actors/ai_controller.h"
#include "ai/ai_manager.h"
#include "ai/ai_tactic.h"
#include "ai/ai_task_list.h"

namespace {

// Every executor records its name and call state and answers the result set for its kind.
class ExecutorRecorder : public CAIController {
public:
#define QENTARA_RECORD(name)                                              \
    int32_t name(AITask& task, int32_t state) override { return Hit(#name, task, state); }
    QENTARA_RECORD(DoExecute) QENTARA_RECORD(DoWait) QENTARA_RECORD(DoWaitSuspicious) QENTARA_RECORD(DoMoveTo)
    QENTARA_RECORD(DoCoverDirection) QENTARA_RECORD(DoFire) QENTARA_RECORD(DoSuppressFire) QENTARA_RECORD(DoPeekFire)
    QENTARA_RECORD(DoPeekGrenade) QENTARA_RECORD(DoPeek) QENTARA_RECORD(DoReload) QENTARA_RECORD(DoTakeCover)
    QENTARA_RECORD(DoTakeWaterCover) QENTARA_RECORD(DoGrenade) QENTARA_RECORD(DoSuppressDirection)
    QENTARA_RECORD(DoLookAt) QENTARA_RECORD(DoHeadOnlyLookAt) QENTARA_RECORD(DoScan) QENTARA_RECORD(DoTurnTowards)
    QENTARA_RECORD(DoRunToInvestigate) QENTARA_RECORD(DoRangedInvestigate) QENTARA_RECORD(DoCautiouslyInvestigate)
    QENTARA_RECORD(DoSWATInvestigate) QENTARA_RECORD(DoStandAim) QENTARA_RECORD(DoSuppressRetreat)
    QENTARA_RECORD(DoRunFrom) QENTARA_RECORD(DoOnFireAttack) QENTARA_RECORD(DoSetBreachingCharge)
    QENTARA_RECORD(DoDetonateBreachingCharge) QENTARA_RECORD(DoGrenadeThroughDoor) QENTARA_RECORD(DoTalk)
    QENTARA_RECORD(DoListen) QENTARA_RECORD(DoEnterCover) QENTARA_RECORD(DoMoveToCover)
    QENTARA_RECORD(DoEvaluateCombat) QENTARA_RECORD(DoCelebrate) QENTARA_RECORD(DoSurface) QENTARA_RECORD(DoRest)
    QENTARA_RECORD(DoCower)
#undef QENTARA_RECORD
    int32_t DoInvestigate(AITask& task, int32_t state, int32_t mode) override {
        return Hit(mode == 0 ? "DoInvestigate" : "DoInvestigate(mode)", task, state);
    }

    int32_t Hit(const char* name, AITask& task, int32_t state) {
        hit = name;
        calls.emplace_back(task.kind, state);
        const int32_t result = results[task.kind];
        if (onHit) onHit(task);
        return result;
    }
    std::string hit;
    std::function<void(AITask&)> onHit;
    std::vector<std::pair<int32_t, int32_t>> calls;  // (kind, state)
    int32_t results[Task_Count] = {};                // TaskResult_InProgress unless set
};

// The callee of a finished task: what it was told.
struct ResultRecorder : CTactic {
    struct Told {
        CActor* member;
        int32_t kind, result, tag;
    };
    void OnTaskFinished(CActor* member, AITask* task, int32_t result, int32_t tag) override {
        told.push_back({member, task->kind, result, tag});
    }
    std::vector<Told> told;
};

class TaskRunner : public ::testing::Test {
protected:
    void SetUp() override {
        savedFrameTime = AIFrameTime;
        AIFrameTime = 1.0f / 30.0f;
        c.Init();
        c.m_pTactic = &tactic;
    }
    void TearDown() override { AIFrameTime = savedFrameTime; }
    void Add(int32_t tag, int32_t kind, bool continueFlag, int32_t order, CTactic* by, float startDelay = 0.0f) {
        AITask t = {};
        MakeAITask(&t, tag, kind, nullptr, 0.0f, nullptr, nullptr, 0, continueFlag, order, kAITaskKeepAnimation, by,
                   startDelay);
        c.AddTask(t, false);
    }
    std::vector<std::pair<int32_t, int32_t>> Run() {
        c.calls.clear();
        c.RunTasks();
        return c.calls;
    }
    using Calls = std::vector<std::pair<int32_t, int32_t>>;

    ExecutorRecorder c;
    ResultRecorder tactic;
    float savedFrameTime = 0;
};

}  // namespace

TEST_F(TaskRunner, EveryKindReachesItsOwnExecutor) {
    const char* const want[Task_Count] = {
        nullptr, "DoWait", "DoWaitSuspicious", "DoCoverDirection", "DoMoveTo", "DoMoveTo", "DoMoveTo", "DoMoveTo",
        "DoFire", "DoSuppressFire", "DoReload", "DoTakeCover", "DoPeekFire", "DoPeekGrenade", "DoPeek", "DoGrenade",
        "DoSuppressDirection", "DoLookAt", "DoHeadOnlyLookAt", "DoScan", "DoTurnTowards", "DoInvestigate",
        "DoRunToInvestigate", "DoCautiouslyInvestigate", "DoRangedInvestigate", "DoSWATInvestigate", "DoStandAim",
        "DoSuppressRetreat", "DoRunFrom", "DoOnFireAttack", "DoSetBreachingCharge", "DoDetonateBreachingCharge",
        "DoGrenadeThroughDoor", "DoTalk", "DoListen", "DoEnterCover", "DoMoveToCover", "DoExecute", "DoEvaluateCombat",
        "DoCelebrate", "DoSurface", "DoTakeWaterCover", "DoRest", "DoCower"};
    for (int32_t kind = 1; kind < Task_Count; ++kind) {
        AITask t = {};
        MakeAITask(&t, 0, kind, nullptr, 0.0f, nullptr, nullptr, 0, false, 1, kAITaskKeepAnimation, nullptr);
        t.state = 1;
        c.hit.clear();
        c.calls.clear();
        c.ExecuteTask(t);
        EXPECT_EQ(c.hit, want[kind]) << TaskName(kind);
        ASSERT_EQ(c.calls.size(), 1u) << TaskName(kind);
        EXPECT_EQ(c.calls[0].second, 1) << "the task's call state: " << TaskName(kind);
    }
    for (int32_t kind : {int32_t(Task_None), int32_t(Task_Count), -1}) {
        AITask t = {};
        t.kind = kind;
        EXPECT_EQ(c.ExecuteTask(t), TaskResult_Failed) << kind;
        EXPECT_EQ(TaskExecutorOf(kind), nullptr) << kind;
    }
}

TEST_F(TaskRunner, TheRunningBlockRunsInOrderAndAnEndedTaskTellsItsTacticWithItsTag) {
    c.results[Task_Scan] = TaskResult_Succeeded;
    Add(7, Task_Wait, true, 1, &tactic);
    Add(9, Task_Scan, false, 2, &tactic);
    Add(4, Task_Talk, false, 3, &tactic);
    // First call state 0 then 1 on the same frame; an ended task gets its last call (2) and leaves, and the task
    // behind it joins the running block at once; a task still running with its continue flag clear ends the chain.
    Add(1, Task_Listen, false, 4, &tactic);
    EXPECT_EQ(Run(), (Calls{{Task_Wait, 0}, {Task_Wait, 1}, {Task_Scan, 0}, {Task_Scan, 1}, {Task_Scan, 2},
                            {Task_Talk, 0}, {Task_Talk, 1}}));
    ASSERT_EQ(tactic.told.size(), 1u);
    EXPECT_EQ(tactic.told[0].kind, Task_Scan);
    EXPECT_EQ(tactic.told[0].result, TaskResult_Succeeded);
    EXPECT_EQ(tactic.told[0].tag, 9);
    ASSERT_EQ(c.m_pTasks->m_iTaskCount, 3);
    EXPECT_EQ(c.m_pTasks->m_aTasks[0].state, 1) << "the running task is written back";
    EXPECT_EQ(c.m_TaskStats.passes, 3);
    EXPECT_EQ(c.m_TaskStats.finished, 1);

    // The third task fails and is reported as failed with its own tag; the fourth starts behind it.
    c.results[Task_Talk] = TaskResult_Failed;
    EXPECT_EQ(Run(), (Calls{{Task_Wait, 1}, {Task_Talk, 1}, {Task_Talk, 2}, {Task_Listen, 0}, {Task_Listen, 1}}));
    ASSERT_EQ(tactic.told.size(), 2u);
    EXPECT_EQ(tactic.told[1].tag, 4);
    EXPECT_EQ(tactic.told[1].result, TaskResult_Failed);

    // A task of a tactic the controller no longer follows ends without telling anyone.
    ResultRecorder old;
    c.RemoveTasksOfKind(Task_Listen);
    c.results[Task_Rest] = TaskResult_Succeeded;
    Add(2, Task_Rest, false, 0, &old);
    Run();
    EXPECT_FALSE(c.HasTaskKind(Task_Rest));
    EXPECT_TRUE(old.told.empty());
    EXPECT_EQ(tactic.told.size(), 2u);

    // The tactics' abort: the last call, then the tactic hears it aborted.
    c.calls.clear();
    EXPECT_TRUE(c.AbortTaskOfKind(Task_Wait));
    EXPECT_EQ(c.calls, (Calls{{Task_Wait, 2}}));
    ASSERT_EQ(tactic.told.size(), 3u);
    EXPECT_EQ(tactic.told[2].result, TaskResult_Aborted);
    EXPECT_EQ(tactic.told[2].tag, 7);
    EXPECT_FALSE(c.AbortTaskOfKind(Task_Wait));
}

TEST_F(TaskRunner, AStartDelayAndAnExclusiveTaskHoldATaskBack) {
    Add(0, Task_Scan, true, 1, nullptr, 0.05f);  // 1.5 frames
    EXPECT_EQ(Run(), Calls{}) << "0.017 s of delay left";
    EXPECT_EQ(Run(), (Calls{{Task_Scan, 0}, {Task_Scan, 1}}));
    EXPECT_TRUE(c.m_pTasks->m_aTasks[0].started);

    Add(0, Task_Talk, true, 2, nullptr);
    c.m_pTasks->m_aTasks[0].exclusive = 1;
    EXPECT_EQ(Run(), (Calls{{Task_Scan, 1}})) << "no task starts while one is exclusive";
    c.m_pTasks->m_aTasks[0].exclusive = 0;
    EXPECT_EQ(Run(), (Calls{{Task_Scan, 1}, {Task_Talk, 0}, {Task_Talk, 1}}));
}

TEST_F(TaskRunner, AFrameRunsAtMostSeventeenPasses) {
    // Two executors that each take their own task out and give the other kind: every pass starts the chain again
    // from the first slot, so only the pass limit ends the frame.
    c.onHit = [this](AITask& task) {
        const int32_t other = task.kind == Task_Scan ? Task_Talk : Task_Scan;
        c.RemoveTasksOfKind(task.kind);
        Add(0, other, true, 1, nullptr);
    };
    Add(0, Task_Scan, true, 1, nullptr);
    Run();
    EXPECT_EQ(c.m_TaskStats.passes, kMaxTaskRunnerPasses);
    EXPECT_EQ(c.m_pTasks->m_iTaskCount, 1);
}
