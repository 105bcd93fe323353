#include "ai/ai_task_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/actors/actor.h"

namespace {

// A task as a tactic gives it: kind, order, continue flag, tactic.
AITask MakeTask(int32_t kind, int32_t order, bool cont = true, CTactic* tactic = nullptr, float value = 0.0f,
            float x = 0.0f) {
    AITask t = {};
    const Vec4 p = {x, 0, 0, 0};
    return *MakeAITask(&t, 7, kind, &p, value, nullptr, nullptr, 0, cont, order, kAITaskKeepAnimation, tactic);
}

// The list as "kind:order[s]" with s for started tasks.
std::string Show(const AITaskList& list) {
    std::string out;
    for (int i = 0; i < list.m_iTaskCount; ++i) {
        const AITask& t = list.m_aTasks[i];
        out += (i ? " " : "") + std::to_string(t.kind) + ":" + std::to_string(t.order) + (t.started ? "s" : "");
    }
    return out;
}

CTactic* const kTacticA = reinterpret_cast<CTactic*>(0x1000);
CTactic* const kTacticB = reinterpret_cast<CTactic*>(0x2000);

}  // namespace

TEST(AITaskList, AddMergesSortsDropsAndStartsByTheRules) {
    struct Step {
        AITask task;
        bool reaction;
        bool resort;
        AITaskAddResult::Outcome outcome;
        const char* list;
    };
    const struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"appended in order, none started at the end",
         {{MakeTask(Task_Wait, 6), false, true, AITaskAddResult::kAdded, "1:6"},
          {MakeTask(Task_Fire, 9), false, true, AITaskAddResult::kAdded, "1:6 8:9"}}},
        {"inserted before a greater order starts at once",
         {{MakeTask(Task_Fire, 9), false, true, AITaskAddResult::kAdded, "8:9"},
          {MakeTask(Task_LookAt, 3), false, true, AITaskAddResult::kAdded, "17:3s 8:9"}}},
        {"equal orders keep their insertion order",
         {{MakeTask(Task_Wait, 5), false, true, AITaskAddResult::kAdded, "1:5"},
          {MakeTask(Task_Fire, 5), false, true, AITaskAddResult::kAdded, "1:5 8:5"},
          {MakeTask(Task_LookAt, 5), false, true, AITaskAddResult::kAdded, "1:5 8:5 17:5"}}},
        {"behind a task with continue flag 0 it waits",
         {{MakeTask(Task_Wait, 1, false), false, true, AITaskAddResult::kAdded, "1:1"},
          {MakeTask(Task_Fire, 9), false, true, AITaskAddResult::kAdded, "1:1 8:9"},
          {MakeTask(Task_LookAt, 5), false, true, AITaskAddResult::kAdded, "1:1 17:5 8:9"}}},
        {"a reaction delay keeps an inserted task from starting",
         {{MakeTask(Task_Fire, 9), false, true, AITaskAddResult::kAdded, "8:9"},
          {MakeTask(Task_LookAt, 3), true, true, AITaskAddResult::kAdded, "17:3 8:9"}}},
        {"same kind merges; a new order re-sorts it",
         {{MakeTask(Task_Wait, 6), false, true, AITaskAddResult::kAdded, "1:6"},
          {MakeTask(Task_Fire, 9), false, true, AITaskAddResult::kAdded, "1:6 8:9"},
          {MakeTask(Task_Fire, 2), false, true, AITaskAddResult::kMerged, "8:2 1:6"}}},
        {"the player's controller never re-sorts a merge",
         {{MakeTask(Task_Wait, 6), false, false, AITaskAddResult::kAdded, "1:6"},
          {MakeTask(Task_Fire, 9), false, false, AITaskAddResult::kAdded, "1:6 8:9"},
          {MakeTask(Task_Fire, 2), false, false, AITaskAddResult::kMerged, "1:6 8:2"}}},
    };
    for (const Case& c : cases) {
        AITaskList list = {};
        for (const Step& s : c.steps) {
            AITask t = s.task;
            EXPECT_EQ(list.Add(t, s.reaction, 0.5f, s.resort, nullptr).outcome, s.outcome) << c.name;
        }
        EXPECT_EQ(Show(list), c.steps.back().list) << c.name;
    }
}

TEST(AITaskList, NinthKindIsDroppedAndAMergeNeedsNoRoom) {
    AITaskList list = {};
    for (int k = 1; k <= 8; ++k) {
        AITask t = MakeTask(k, k);
        ASSERT_EQ(list.Add(t, false, 0, true, nullptr).outcome, AITaskAddResult::kAdded);
    }
    AITask ninth = MakeTask(Task_LookAt, 1);
    EXPECT_EQ(list.Add(ninth, false, 0, true, nullptr).outcome, AITaskAddResult::kDropped);
    EXPECT_EQ(list.m_iTaskCount, 8);
    AITask again = MakeTask(4, 4, true, nullptr, kAITaskNoTimeLimit);
    EXPECT_EQ(list.Add(again, false, 0, true, nullptr).outcome, AITaskAddResult::kMerged);
    EXPECT_EQ(list.m_iTaskCount, 8);
    // The merged record carries the issuer's no-limit value.
    EXPECT_FALSE(AITaskHasTimeLimit(list.m_aTasks[list.FindTaskIndex(4)]));
    EXPECT_TRUE(AITaskHasTimeLimit(list.m_aTasks[list.FindTaskIndex(5)]));
}

TEST(AITaskList, MergeKeepsStartDelayAndTacticAndRepathsBeyondFiftyUnits) {
    AITaskList list = {};
    AITask first = MakeTask(Task_MoveTo, 4, true, kTacticA, 0, 100.0f);
    list.Add(first, true, 0.75f, true, nullptr);
    list.m_aTasks[0].started = 1;
    list.m_aTasks[0].state = 1;

    const struct {
        float x;
        CTactic* tactic;
        CTactic* current;
        bool repath;
        CTactic* kept;
    } cases[] = {
        {150.0f, kTacticB, kTacticA, false, kTacticA},   // 50 units: no new path; the current tactic keeps it
        {200.001f, kTacticB, nullptr, true, kTacticB},  // 50.001 units: plan again; the old tactic is gone
    };
    for (const auto& c : cases) {
        AITask t = MakeTask(Task_MoveTo, 4, true, c.tactic, 0, c.x);
        const AITaskAddResult r = list.Add(t, false, 0, true, c.current);
        EXPECT_EQ(r.repath, c.repath) << c.x;
        EXPECT_EQ(list.m_aTasks[0].tactic, c.kept) << c.x;
        EXPECT_EQ(list.m_aTasks[0].started, 1);
        EXPECT_EQ(list.m_aTasks[0].state, 1);
        EXPECT_FLOAT_EQ(list.m_aTasks[0].startDelay, 0.75f);
        EXPECT_FLOAT_EQ(list.m_aTasks[0].targetPosition.x, c.x);
    }
}

TEST(AITaskList, QueriesLookOnlyAtTheRunningBlock) {
    AITaskList list = {};
    AITask a = MakeTask(Task_Investigate, 1, true, kTacticA), b = MakeTask(Task_Wait, 2, false),
           c = MakeTask(Task_Fire, 3, true, kTacticA);
    list.Add(a, false, 0, true, nullptr);
    list.Add(b, false, 0, true, nullptr);
    list.Add(c, false, 0, true, nullptr);
    for (AITask& t : list.m_aTasks) t.started = 1;
    EXPECT_EQ(list.RunningBlockSize(), 2);
    EXPECT_TRUE(list.IsInvestigating());
    EXPECT_TRUE(list.FindTask(Task_Wait));
    EXPECT_FALSE(list.FindTask(Task_Fire));  // behind the block
    EXPECT_TRUE(list.HasTaskKind(Task_Fire));
    EXPECT_TRUE(list.HasUnboundStartedTask());  // the wait has no tactic
    EXPECT_FALSE(list.HasUnstartedTask());
    list.m_aTasks[1].started = 0;
    EXPECT_TRUE(list.HasUnstartedTask());
    EXPECT_FALSE(list.HasUnboundStartedTask());
    EXPECT_EQ(list.GetTaskSlot(3), nullptr);
    EXPECT_TRUE(list.RemoveAt(0));
    EXPECT_FALSE(list.RemoveAt(2));
    EXPECT_EQ(Show(list), "1:2 8:3s");
}
