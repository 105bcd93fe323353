#include "render/services/model_animation_fanout.h"

#include <vector>

#include "app/core/task.h"

ModelAnimationFanOutHooks g_ModelAnimationFanOutHooks;

namespace {

int g_created = 0;

int32_t g_listB[kMaxDeferredAnimations];
int32_t g_listA[kMaxDeferredAnimations];
int32_t g_countB = 0, g_countA = 0;
ModelAnimationFanOutStats g_stats;

// Written before a pass is pushed, read by its tasks.
float g_frameTime = 0.0f;

KSLTaskList& AnimationTasks() {
    static KSLTaskList list("UpdateAnimationMP", kAnimationTaskCapacity, 0, 1);
    return list;
}

// The current pass's task instances in classification order, and their summed weight; a task runs a stretch of
// them (first in the low word of its argument, count in the high).
std::vector<int32_t> g_passTasks;
std::vector<int32_t> g_passWeights;
int32_t g_passWeight = 0;

void AnimationTask(int, uintptr_t user) {
    const uint32_t first = uint32_t(user & 0xFFFFFFFFu), count = uint32_t(uint64_t(user) >> 32);
    for (uint32_t k = first; k < first + count; ++k) RunModelAnimationTask(g_passTasks[k]);
}

void AddPassTask(int32_t index, int c) {
    const int32_t weight = c == kAnimClassPose ? kAnimationPoseWeight : 1;
    g_passTasks.push_back(index);
    g_passWeights.push_back(weight);
    g_passWeight += weight;
}

void Append(int32_t* list, int32_t& count, int32_t index) {
    if (count < kMaxDeferredAnimations) list[count++] = index;
    else ++g_stats.dropped;
}

void RunClassified(int c, int32_t index, float frameTime) {
    const ModelAnimationFanOutHooks& h = g_ModelAnimationFanOutHooks;
    if (c == kAnimClassKeyframes && h.updateKeyframes) h.updateKeyframes(index + 1, frameTime);
    else if (c == kAnimClassPose && h.updatePose) h.updatePose(index + 1, frameTime);
}

bool HooksComplete() {
    const ModelAnimationFanOutHooks& h = g_ModelAnimationFanOutHooks;
    return h.instanceCount && h.hasAnimation && h.classify && h.pass;
}

// One pass's tasks, on the workers (made on the first frame that animates anything) or in order here.
void RunPass(int onWorkers) {
    const size_t n = g_passTasks.size();
    if (n == 0) return;
    if (onWorkers != kFanOutForcedOnWorkers && g_passWeight < kAnimationParallelFrom) {
        for (size_t k = 0; k < n; ++k) RunModelAnimationTask(g_passTasks[k]);
        return;
    }
    KSLTaskList& tasks = AnimationTasks();
    for (size_t first = 0; first < n;) {
        size_t end = first;
        for (int32_t weight = 0; end < n && weight < kAnimationTaskWeight; ++end) weight += g_passWeights[end];
        tasks.Push(AnimationTask, uintptr_t(uint64_t(uint32_t(first)) | uint64_t(uint32_t(end - first)) << 32));
        ++g_stats.workerTasks;
        first = end;
    }
    tasks.Wait();
}

}  // namespace

void RunModelAnimationTask(int32_t index) {
    const int c = g_ModelAnimationFanOutHooks.classify(index, int32_t(g_frameTime), 1);
    RunClassified(c, index, g_frameTime);
}

void UpdateModelAnimations(float frameTime, int onWorkers) {
    g_stats.tasks = g_stats.workerTasks = g_stats.deferredA = g_stats.deferredB = g_stats.dropped = 0;
    if (!HooksComplete()) return;
    const ModelAnimationFanOutHooks& h = g_ModelAnimationFanOutHooks;
    const int32_t count = h.instanceCount();
    if (count <= 0) return;
    g_created = 1;
    g_countA = g_countB = 0;
    g_frameTime = frameTime;
    const int32_t ticks = int32_t(frameTime);
    for (int pass = 1; pass >= 0; --pass) {
        g_passTasks.clear();
        g_passWeights.clear();
        g_passWeight = 0;
        for (int32_t i = 0; i < count; ++i) {
            if (!h.hasAnimation(i) || h.pass(i + 1) == pass) continue;
            const int c = h.classify(i, ticks, 1);
            if (c == kAnimClassDeferB) Append(g_listB, g_countB, i);
            else if (c == kAnimClassDeferA) Append(g_listA, g_countA, i);
            else {
                ++g_stats.tasks;
                if (onWorkers) AddPassTask(i, c);
                else RunModelAnimationTask(i);
            }
        }
        RunPass(onWorkers);
    }
    g_stats.deferredB = g_countB;
    g_stats.deferredA = g_countA;
    for (int32_t k = 0; k < g_countB; ++k) RunClassified(h.classify(g_listB[k], ticks, 0), g_listB[k], frameTime);
    for (int32_t k = 0; k < g_countA; ++k) RunClassified(h.classify(g_listA[k], ticks, 0), g_listA[k], frameTime);
}

ModelAnimationFanOutStats GetModelAnimationFanOutStats() {
    ModelAnimationFanOutStats s = g_stats;
    s.created = g_created;
    return s;
}
