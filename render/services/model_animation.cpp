#include "render/services/model_animation.h"

#include <cmath>

#include <atomic>

#include "app/core/sync.h"
#include "app/core/task.h"
#include "app/engine_frame.h"
#include "render/scene/model_instance.h"
#include "render/services/core_animation_cache.h"

ModelAnimationServices g_ModelAnimationServices;

namespace {

CriticalSection g_animationLock;
int32_t g_lockNesting = 0;
uint32_t g_deferred[kMaxDeferredPoses];
int32_t g_deferredCount = 0;
// Node animations and pose updates run as tasks of one pass in parallel: the counters are atomic and every
// thread that can run a task (the workers and the calling thread, index 0) has its own rotation scratch.
struct AtomicCounters {
    std::atomic<int32_t> nodeAnimated{0}, posed{0}, deferred{0};
    void Clear() {
        nodeAnimated.store(0, std::memory_order_relaxed);
        posed.store(0, std::memory_order_relaxed);
        deferred.store(0, std::memory_order_relaxed);
    }
};
AtomicCounters g_counters;

struct RotationScratch {
    Vec4 rotations[kMaxAnimatedNodes];
    RotationScratch() {
        for (Vec4& r : rotations) r = Vec4{1, 0, 0, 0};
    }
};
RotationScratch g_nodeRotations[KSLTaskScheduler::kMaxWorkers + 1];

Vec4* RotationsOfThisThread() {
    const int w = KSLTaskScheduler::CurrentWorkerIndex();
    return g_nodeRotations[w >= 0 && w <= KSLTaskScheduler::kMaxWorkers ? w : 0].rotations;
}

void ClearInstanceFlags(uint32_t handle, ModelInstance& inst, uint32_t bits) {
    if (g_ModelAnimationServices.clearFlags) g_ModelAnimationServices.clearFlags(handle, bits);
    else inst.flags &= ~bits;
}

void RotationMatrix(const Vec4& q, const Vec3& position, Matrix4& m) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    // Row vectors: a point is multiplied on the left.
    m.m[0][0] = 1 - 2 * (y * y + z * z);
    m.m[0][1] = 2 * (x * y + z * w);
    m.m[0][2] = 2 * (x * z - y * w);
    m.m[0][3] = 0;
    m.m[1][0] = 2 * (x * y - z * w);
    m.m[1][1] = 1 - 2 * (x * x + z * z);
    m.m[1][2] = 2 * (y * z + x * w);
    m.m[1][3] = 0;
    m.m[2][0] = 2 * (x * z + y * w);
    m.m[2][1] = 2 * (y * z - x * w);
    m.m[2][2] = 1 - 2 * (x * x + y * y);
    m.m[2][3] = 0;
    m.m[3][0] = position.x;
    m.m[3][1] = position.y;
    m.m[3][2] = position.z;
    m.m[3][3] = 1;
}

void RunPoseUpdate(uint32_t handle, float value) {
    g_counters.posed.fetch_add(1, std::memory_order_relaxed);
    if (g_ModelAnimationServices.updatePose) g_ModelAnimationServices.updatePose(handle, value);
}

struct ScheduleContext {
    float frameTime;
};

void ScheduleOne(ModelInstance& inst, void* user) {
    const uint32_t handle = g_ModelAnimationServices.handleOf(inst);
    if (handle) AnimateModelInstance(handle, static_cast<ScheduleContext*>(user)->frameTime);
}

}  // namespace

void MultiplyAffine(const Matrix4& a, const Matrix4& b, Matrix4& out) {
    // Row vectors: p (b x a) = (p b) a.
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = b.m[i][0] * a.m[0][j] + b.m[i][1] * a.m[1][j] + b.m[i][2] * a.m[2][j] +
                        (i == 3 ? a.m[3][j] : 0.0f);
    r.m[0][3] = r.m[1][3] = r.m[2][3] = 0.0f;
    r.m[3][3] = 1.0f;
    out = r;
}

void MatrixProduct4x4(const Matrix4& a, const Matrix4& b, Matrix4& out) { Matrix4Multiply(out, a, b); }

int ClassifyModelInstanceAnimation(uint32_t handle, int32_t ticks, int deferralAllowed) {
    ModelInstanceTable& table = GetModelInstanceTable();
    if (!table.IsAlive(handle)) return 0;
    const ModelInstance& inst = *table.Resolve(handle);
    if (inst.flags & (kAnimFlagDeleted | kAnimFlagNotAnimated)) return 0;
    if (inst.nodeAnimation) return 1;
    if (!inst.animationLink || inst.kind == kInstanceKindExternalPose) return 0;
    if (ticks == 0) return 4;
    return deferralAllowed && (inst.animationFlags & kAnimAuxDeferPose) ? 3 : 4;
}

void AnimateModelInstance(uint32_t handle, float frameTime) {
    const int32_t ticks = int32_t(frameTime);
    switch (ClassifyModelInstanceAnimation(handle, ticks, 1)) {
    case 1:
        UpdateNodeAnimation(handle, frameTime);
        break;
    case 3:
        if (g_deferredCount < kMaxDeferredPoses) {
            g_deferred[g_deferredCount++] = handle;
            g_counters.deferred.fetch_add(1, std::memory_order_relaxed);
        } else {
            RunPoseUpdate(handle, frameTime);
        }
        break;
    case 4:
        RunPoseUpdate(handle, frameTime);
        break;
    default:
        break;
    }
}

void EvaluateNode(NodeAnimationState& s, uint32_t instanceFlags, int32_t i, float time) {
    const NodeTrack& track = s.tracks[i];
    Vec3 position = {};
    Vec4 rotation = {0, 0, 0, 1};
    int32_t n = track.keyCount;
    // Keys outside the state's key array do not exist.
    if (track.firstKey < 0 || track.firstKey > s.keyCount) n = 0;
    else if (n > s.keyCount - track.firstKey) n = s.keyCount - track.firstKey;
    const NodeKey* keys = s.keys + (n > 0 ? track.firstKey : 0);
    if (n == 1) {
        position = keys[0].position;
        rotation = keys[0].rotation;
    } else if (n >= 2) {
        int32_t lo = 0, hi = n;
        while (hi - lo > 1) {
            const int32_t mid = lo + (hi - lo) / 2;
            if (float(keys[mid].time) < time) lo = mid;
            else hi = mid;
        }
        if (hi >= n) {
            // Past the node's last key: its own last pose.
            position = keys[n - 1].position;
            rotation = keys[n - 1].rotation;
        } else {
            const NodeKey& k0 = keys[lo];
            const NodeKey& k1 = keys[hi];
            float t = k1.time == k0.time ? 0.0f : (time - float(k0.time)) / float(k1.time - k0.time);
            t = std::fmin(std::fmax(t, 0.0f), 1.0f) + 0.0f;
            position = Vec3Lerp(k0.position, k1.position, t);
            rotation = QuaternionSlerp(k0.rotation, k1.rotation, t);
        }
    }
    RotationMatrix(rotation, position, s.matrices[i]);
    if ((instanceFlags & kAnimFlagNodeHierarchy) && track.parent >= 0 && track.parent < i)
        Matrix4Multiply(s.matrices[i], s.matrices[i], s.matrices[track.parent]);
    if (i >= 0 && i < kMaxAnimatedNodes) RotationsOfThisThread()[i] = rotation;
}

void UpdateNodeAnimation(uint32_t handle, float frameTime) {
    ModelInstance& inst = *GetModelInstanceTable().Resolve(handle);
    NodeAnimationState* s = inst.nodeAnimation;
    if (!s || s->clipCount <= 0 || !s->clips || !s->timings) return;
    const NodeClip& clip = s->clips[s->clipCount - 1];
    const int32_t frames = clip.frameCount;
    if (frames <= 0 || clip.firstFrame < 0 || clip.firstFrame > s->timingCount - frames) return;
    if (s->keyIndex < 0 || s->keyIndex >= frames) s->keyIndex = frames - 1;
    g_counters.nodeAnimated.fetch_add(1, std::memory_order_relaxed);
    const NodeKeyTiming* entry = &s->timings[clip.firstFrame + s->keyIndex];
    if (entry->duration < 2 && s->nodeCount > 0 && s->tracks && s->matrices) {
        const float at = float(entry->time) + float(s->time) / 256.0f;
        for (int32_t i = 0; i < s->nodeCount; ++i) EvaluateNode(*s, inst.flags, i, at);
        for (int32_t i = 0; i < s->nodeCount; ++i) {
            Matrix4 m;
            MultiplyAffine(s->matrices[i], s->tracks[i].bind, m);  // bind x node
            MultiplyAffine(s->base, m, s->matrices[i]);            // (bind x node) x base
        }
    }
    s->time += int32_t(frameTime) * s->speed;
    for (;;) {
        const int32_t length = int32_t(entry->duration) * 256;
        if (entry->duration != 0 && s->time < length) break;
        s->time -= length;
        if (++s->keyIndex >= frames) {
            s->keyIndex = frames - 1;
            s->time = 0;
            ClearInstanceFlags(handle, inst, kAnimFlagAnimating);
            break;
        }
        entry = &s->timings[clip.firstFrame + s->keyIndex];
    }
}

void ScheduleModelAnimations(float frameTime) {
    if (!g_ModelAnimationServices.handleOf) return;
    ScheduleContext context{frameTime};
    GetModelInstanceTable().ForEachLive(ScheduleOne, &context);
}

void UpdateAllModelAnimations() {
    const float frameTime = AnimationTickCount;
    g_counters.Clear();
    if (g_ModelAnimationServices.releaseFinished) g_ModelAnimationServices.releaseFinished();
    g_deferredCount = 0;
    if (frameTime == 0.0f) return;
    g_animationLock.Enter();
    ++g_lockNesting;
    if (g_ModelAnimationServices.scheduleAll) g_ModelAnimationServices.scheduleAll(frameTime);
    else ScheduleModelAnimations(frameTime);
    --g_lockNesting;
    g_animationLock.Leave();
    for (int32_t i = 0; i < g_deferredCount; ++i) RunPoseUpdate(g_deferred[i], frameTime);
    if (g_ModelAnimationServices.runtimeModels) g_ModelAnimationServices.runtimeModels();
    ProcessPendingAnimationLoads();
}

void RunModelPoseUpdate(uint32_t handle, float frameTime) { RunPoseUpdate(handle, frameTime); }

int RemoveAnimatedInstanceFromGroups(uint32_t handle) {
    if (handle == 0) return 1;
    for (int32_t i = 0; i < g_deferredCount;) {
        if (g_deferred[i] == handle) g_deferred[i] = g_deferred[--g_deferredCount];
        else ++i;
    }
    return 1;
}

int32_t GetDeferredPoseCount() { return g_deferredCount; }
ModelAnimationCounters GetModelAnimationCounters() {
    ModelAnimationCounters c;
    c.nodeAnimated = g_counters.nodeAnimated.load();
    c.posed = g_counters.posed.load();
    c.deferred = g_counters.deferred.load();
    return c;
}
int32_t GetModelAnimationLockNesting() { return g_lockNesting; }
const Vec4* GetNodeRotationScratch() { return RotationsOfThisThread(); }
