#pragma once
// A controller's AI tasks: at most 8, sorted by their order key (lower runs earlier). The running block is the run
// of tasks from the first up to and including the first whose continue flag is 0; the runner executes only those.
// Adding a task of a kind already listed merges into it; a ninth kind is dropped without notice. The list holds
// the rules over the records; what an added, merged or removed task does to its controller (services released,
// paths reset, phase words) is the controller's (ai/ai_controller_tasks.cpp).
#include <cstdint>

#include "app/core/maths.h"

class CActor;
class CTactic;

// Task values: a duration of 99999 means no time limit; animation 42 leaves the pawn's animation alone.
constexpr float kAITaskNoTimeLimit = 99999.0f;
constexpr int32_t kAITaskKeepAnimation = 42;
constexpr int kMaxAITasks = 8;

struct AITask {
    int32_t tag;              // the issuer's number, handed back to its tactic with the result
    int32_t kind;             // Task_*
    int32_t state;            // executor call state: 0 first call, 1 running, 2 last call; the controller's
    Vec4 targetPosition;      // the target actor's position when one is given
    float value;              // seconds for the timed kinds (kAITaskNoTimeLimit none), else a kind's amount
    Vec4 secondPosition;
    CActor* targetActor;
    int32_t parameter;
    uint8_t continueFlag;     // 0 ends the running block after this task
    int32_t order;            // sort key, lower earlier
    uint8_t exclusive;        // while any listed task has it, no further task starts
    uint8_t started;
    float startDelay;         // seconds before it may start
    int32_t animation;        // AN_* while it runs; kAITaskKeepAnimation leaves it
    CTactic* tactic;          // the issuing tactic, null none
};

// Fills every field but the state; the exclusive and started flags are cleared. Null positions are zero.
AITask* MakeAITask(AITask* out, int32_t tag, int32_t kind, const Vec4* position, float value, const Vec4* second,
                   CActor* target, int32_t parameter, bool continueFlag, int32_t order, int32_t animation,
                   CTactic* tactic, float startDelay = 0.0f);

inline bool AITaskHasTimeLimit(const AITask& task) { return task.value != kAITaskNoTimeLimit; }
bool IsMoveTaskKind(int32_t kind);         // 4..7
bool IsInvestigateTaskKind(int32_t kind);  // 21..25

// What AITaskList::Add did, for the controller's side effects.
struct AITaskAddResult {
    enum Outcome : int32_t { kDropped, kMerged, kAdded } outcome;
    int32_t index;          // where the task now stands; -1 when dropped
    bool startedAtOnce;     // a new task inserted before others that started at once
    bool repath;            // merge of a started movement task whose target moved: plan the path again now
    bool targetChanged;     // merge: the new record names another target actor
    bool resorted;          // merge with a new order: moved to its place (its services are released)
};

struct AITaskList {
    AITask m_aTasks[kMaxAITasks];
    int32_t m_iTaskCount;

    void Clear() { m_iTaskCount = 0; }
    // Adds or merges `task` (its target position and state are written). With withReactionDelay a new task's
    // start delay grows by reactionTime (the pawn's); resortOnMerge is false for the player's controller; currentTactic keeps a merged
    // task's tactic when it owned the old one.
    AITaskAddResult Add(AITask& task, bool withReactionDelay, float reactionTime, bool resortOnMerge,
                        const CTactic* currentTactic);
    // Takes task i out, the rest moving down; false when i is not listed. Services are the caller's.
    bool RemoveAt(int i);

    // The count of tasks in the running block.
    int RunningBlockSize() const;
    // A started task of the kind in the running block.
    bool FindTask(int32_t kind) const;
    bool IsInvestigating() const;
    bool HasUnstartedTask() const;
    bool HasUnboundStartedTask() const;
    // The first task of the kind, started or not; -1 none.
    int FindTaskIndex(int32_t kind) const;
    bool HasTaskKind(int32_t kind) const { return FindTaskIndex(kind) >= 0; }
    AITask* GetTaskSlot(int i) { return i >= 0 && i < m_iTaskCount ? &m_aTasks[i] : nullptr; }
    const AITask* GetTaskSlot(int i) const { return i >= 0 && i < m_iTaskCount ? &m_aTasks[i] : nullptr; }

private:
    int InsertIndex(int32_t order) const;
    void InsertAt(int index, const AITask& task);
};
