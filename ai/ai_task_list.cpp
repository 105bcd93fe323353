#include "ai/ai_task_list.h"

#include "ai/actors/actor.h"

namespace {

// The movement and investigate kinds whose merge may force a new path (the ranged investigation never moves).
bool RepathsOnMerge(int32_t kind) {
    return IsMoveTaskKind(kind) || kind == Task_Investigate || kind == Task_RunToInvestigate ||
           kind == Task_CautiouslyInvestigate || kind == Task_SWATInvestigate || kind == Task_RunFrom;
}

constexpr float kRepathDistance = 50.0f;

}  // namespace

AITask* MakeAITask(AITask* out, int32_t tag, int32_t kind, const Vec4* position, float value, const Vec4* second,
                   CActor* target, int32_t parameter, bool continueFlag, int32_t order, int32_t animation,
                   CTactic* tactic, float startDelay) {
    if (!out) return nullptr;
    const int32_t state = out->state;
    *out = AITask{};
    out->state = state;
    out->tag = tag;
    out->kind = kind;
    if (position) out->targetPosition = *position;
    out->value = value;
    if (second) out->secondPosition = *second;
    out->targetActor = target;
    out->parameter = parameter;
    out->continueFlag = continueFlag ? 1 : 0;
    out->order = order;
    out->startDelay = startDelay;
    out->animation = animation;
    out->tactic = tactic;
    return out;
}

bool IsMoveTaskKind(int32_t kind) { return kind >= Task_MoveTo && kind <= Task_MoveToSilent; }
bool IsInvestigateTaskKind(int32_t kind) { return kind >= Task_Investigate && kind <= Task_SWATInvestigate; }

int AITaskList::InsertIndex(int32_t order) const {
    for (int i = 0; i < m_iTaskCount; ++i)
        if (m_aTasks[i].order > order) return i;
    return m_iTaskCount;
}

void AITaskList::InsertAt(int index, const AITask& task) {
    for (int k = m_iTaskCount; k > index; --k) m_aTasks[k] = m_aTasks[k - 1];
    m_aTasks[index] = task;
    ++m_iTaskCount;
}

AITaskAddResult AITaskList::Add(AITask& task, bool withReactionDelay, float reactionTime, bool resortOnMerge,
                                const CTactic* currentTactic) {
    AITaskAddResult result = {AITaskAddResult::kDropped, -1, false, false, false, false};
    if (task.targetActor) {
        const Vec3 p = task.targetActor->GetPosition();
        task.targetPosition.x = p.x, task.targetPosition.y = p.y, task.targetPosition.z = p.z;
    }
    const int same = FindTaskIndex(task.kind);
    if (same >= 0) {
        const AITask& old = m_aTasks[same];
        const bool orderChanged = task.order != old.order;
        result.targetChanged = task.targetActor != old.targetActor;
        if (RepathsOnMerge(task.kind) && old.started) {
            const Vec3 a = MakeVec3(task.targetPosition.x, task.targetPosition.y, task.targetPosition.z);
            const Vec3 b = MakeVec3(old.targetPosition.x, old.targetPosition.y, old.targetPosition.z);
            result.repath = task.targetActor ? task.targetActor != old.targetActor
                                             : Vec3DistanceSquared(a, b) > kRepathDistance * kRepathDistance;
        }
        task.state = old.state;
        AITask merged = task;
        merged.started = old.started;
        merged.startDelay = old.startDelay;
        if (!old.tactic || old.tactic == currentTactic) merged.tactic = old.tactic;
        m_aTasks[same] = merged;
        result.outcome = AITaskAddResult::kMerged;
        result.index = same;
        if (orderChanged && resortOnMerge) {
            RemoveAt(same);
            result.index = InsertIndex(merged.order);
            InsertAt(result.index, merged);
            result.resorted = true;
        }
        return result;
    }
    if (m_iTaskCount >= kMaxAITasks) return result;

    const int index = InsertIndex(task.order);
    task.state = 0;
    AITask added = task;
    if (index == m_iTaskCount) {
        if (withReactionDelay) {
            added.startDelay += reactionTime;
            added.started = 0;
        }
        m_aTasks[m_iTaskCount++] = added;
    } else {
        if (withReactionDelay) added.startDelay += reactionTime;
        added.started = 1;
        bool blocked = added.startDelay > 0.0f;
        for (int i = 0; i < index && !blocked; ++i) blocked = m_aTasks[i].continueFlag == 0;
        for (int i = 0; i < m_iTaskCount && !blocked; ++i) blocked = m_aTasks[i].exclusive != 0;
        if (blocked) added.started = 0;
        InsertAt(index, added);
        result.startedAtOnce = added.started != 0;
    }
    result.outcome = AITaskAddResult::kAdded;
    result.index = index;
    return result;
}

bool AITaskList::RemoveAt(int i) {
    if (i < 0 || i >= m_iTaskCount) return false;
    for (int k = i; k + 1 < m_iTaskCount; ++k) m_aTasks[k] = m_aTasks[k + 1];
    --m_iTaskCount;
    return true;
}

int AITaskList::RunningBlockSize() const {
    for (int i = 0; i < m_iTaskCount; ++i)
        if (!m_aTasks[i].continueFlag) return i + 1;
    return m_iTaskCount;
}

bool AITaskList::FindTask(int32_t kind) const {
    for (int i = 0, n = RunningBlockSize(); i < n; ++i)
        if (m_aTasks[i].started && m_aTasks[i].kind == kind) return true;
    return false;
}

bool AITaskList::IsInvestigating() const {
    for (int i = 0, n = RunningBlockSize(); i < n; ++i)
        if (m_aTasks[i].started && IsInvestigateTaskKind(m_aTasks[i].kind)) return true;
    return false;
}

bool AITaskList::HasUnstartedTask() const {
    for (int i = 0, n = RunningBlockSize(); i < n; ++i)
        if (!m_aTasks[i].started) return true;
    return false;
}

bool AITaskList::HasUnboundStartedTask() const {
    for (int i = 0, n = RunningBlockSize(); i < n; ++i)
        if (m_aTasks[i].started && !m_aTasks[i].tactic) return true;
    return false;
}

int AITaskList::FindTaskIndex(int32_t kind) const {
    for (int i = 0; i < m_iTaskCount; ++i)
        if (m_aTasks[i].kind == kind) return i;
    return -1;
}
