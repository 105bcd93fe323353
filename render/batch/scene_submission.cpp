#include "render/batch/scene_submission.h"

#include <algorithm>
#include <cstring>

#include "app/core/console.h"
#include "app/core/task.h"
#include "app/engine_frame.h"
#include "render/batch/batch_lists.h"
#include "render/batch/render_batch.h"
#include "render/batch/render_compiler.h"
#include "render/batch/transform_state.h"
#include "render/env_probe.h"
#include "render/scene/model_instance.h"
#include "render/view.h"

void (*SceneViewHook)() = nullptr;
void (*SceneModelSubmitHook)() = nullptr;

namespace {

struct SubmissionState {
    KLSubmissionCamera camera = {};
    KLSubmissionFrustum frustum = {};
    Matrix4 view = {};
    Matrix4 projection = {};
    int32_t open = 0;
    KLSubmissionGroup groups[kSubmissionGroups];
    int32_t current = 0;      // -1: every group is used
    bool currentPushed = false;
    uint32_t round = 1;       // a new round starts whenever every queued task has been waited for
    bool groupsFullNoted = false;
    bool listFullNoted[kBatchListKinds] = {};
    KLTransformState states[kRenderThreadSlots];
};

SubmissionState& State() {
    static SubmissionState state;
    return state;
}

KSLTaskList g_modelRenderTasks("ModelRender", kSubmissionGroups, 0, 1);

int32_t UsedGroups(const SubmissionState& s) {
    if (s.current < 0) return kSubmissionGroups;
    return s.current + (s.groups[s.current].modelCount > 0 ? 1 : 0);
}

void PushCurrentGroup(SubmissionState& s) {
    if (s.current < 0 || s.currentPushed || s.groups[s.current].modelCount == 0) return;
    g_modelRenderTasks.Push(BuildModelGroup, uintptr_t(s.current));
    s.currentPushed = true;
}

// Every queued group compiled: parts may be touched by the next task again.
void WaitForGroups(SubmissionState& s) {
    g_modelRenderTasks.Wait();
    ++s.round;
}

void EmptyGroups(SubmissionState& s) {
    const int32_t used = UsedGroups(s);
    for (int32_t i = 0; i < used; ++i) s.groups[i].modelCount = 0;
    s.current = 0;
    s.currentPushed = false;
}

// An instance without parts queues nothing, but its attached instances are still visited by the caller: an
// anchor that only carries attachments draws them.
void QueueModel(SubmissionState& s, uint32_t handle, ModelInstance& instance, KLRenderCompiler* compiler,
                int32_t pass, uint32_t flags) {
    if (s.current < 0 || instance.partCount <= 0 || !DrawPartsOf(instance)) return;
    // Two tasks must never compile one instance's parts at once: an instance queued again before the build
    // waits for what is queued so far.
    if (instance.queuedRound == s.round) {
        PushCurrentGroup(s);
        WaitForGroups(s);
    }
    KLSubmissionGroup* g = &s.groups[s.current];
    const bool joins = !s.currentPushed && g->modelCount < kSubmissionGroupModels && g->pass == pass &&
                       g->flags == flags && g->compiler == compiler;
    if (s.currentPushed || (g->modelCount > 0 && !joins)) {
        PushCurrentGroup(s);
        if (s.current == kSubmissionGroups - 1) {
            s.current = -1;
            if (!s.groupsFullNoted) ConsolePrint("Scene submission: all %d groups used, later models are not drawn\n",
                                                 kSubmissionGroups);
            s.groupsFullNoted = true;
            return;
        }
        g = &s.groups[++s.current];
        g->modelCount = 0;
        s.currentPushed = false;
    }
    if (g->modelCount == 0) {
        g->pass = pass;
        g->flags = flags;
        g->compiler = compiler;
    }
    g->handles[g->modelCount++] = handle;
    instance.queuedRound = s.round;
    instance.drawTick = TimerTickCount.load(std::memory_order_relaxed);
}

void SubmitModel(uint32_t handle, KLRenderCompiler* compiler, int32_t pass, uint32_t flags, int32_t depth) {
    if (handle == 0) return;
    if (depth > kMaxAttachDepth) {
        ConsolePrint("SubmitModelForRender: attached instances nest deeper than %d at instance %u\n",
                     kMaxAttachDepth, handle);
        return;
    }
    ModelInstance* instance = GetModelInstanceTable().Resolve(handle);
    instance->submitted = 1;
    if ((instance->flags & (kInstanceRenderable | kInstanceHidden)) != kInstanceRenderable) return;
    const uint32_t tested = instance->linkedHandle ? instance->linkedHandle : handle;
    if ((flags & kSubmitNoVisibilityTest) || IsModelVisibleForSubmit(tested))
        QueueModel(State(), handle, *instance, compiler, pass, flags);
    if (flags & kSubmitWithoutChildren) return;
    const int32_t children = std::clamp(instance->childCount, 0, kMaxAttachedInstances);
    for (int32_t i = 0; i < children; ++i) SubmitModel(instance->children[i], compiler, pass, flags, depth + 1);
}

// Reflection-map LOD bias by the part's quality class.
float ProbeLodBias(int quality) {
    switch (quality) {
    case 2: return 2.0f;
    case 3: return 4.0f;
    case 4: return 6.0f;
    default: return 0.0f;
    }
}

void FileBatches(SubmissionState& s) {
    ModelInstanceTable& table = GetModelInstanceTable();
    const int32_t used = UsedGroups(s);
    for (int32_t g = 0; g < used; ++g) {
        const KLSubmissionGroup& group = s.groups[g];
        for (int32_t h = 0; h < group.modelCount; ++h) {
            ModelInstance* instance = table.Resolve(group.handles[h]);
            ModelInstancePart* parts = DrawPartsOf(*instance);
            for (int32_t p = 0; p < instance->partCount && parts; ++p) {
                KLRenderBatch* batch = GetModelPartPassBatch(parts[p].render, group.pass);
                if (!batch || (batch->listFlags & kListSkip)) continue;
                const KLBatchListKind kind = ChooseBatchList(batch->listFlags);
                if (AppendToBatchList(kind, batch)) continue;
                if (!s.listFullNoted[kind])
                    ConsolePrint("Batch list %d is full (%u batches): the rest of instance %u is not drawn\n",
                                 int(kind), GetBatchList(kind).capacity, group.handles[h]);
                s.listFullNoted[kind] = true;
                break;
            }
        }
    }
}

}  // namespace

void BeginSceneSubmission() {
    SubmissionState& s = State();
    WaitForGroups(s);
    s.camera.view = CurrentView.view;
    s.camera.camera = CurrentView.inverseView;
    s.camera.projection = CurrentView.projection;
    s.camera.position = MakeVec3(CurrentView.inverseView.m[3][0], CurrentView.inverseView.m[3][1],
                                 CurrentView.inverseView.m[3][2]);
    s.view = CurrentView.view;
    s.projection = CurrentView.projection;
    BuildSubmissionFrustum(s.camera, s.frustum);
    EmptyBatchLists();
    EmptyGroups(s);
    s.groupsFullNoted = false;
    for (bool& n : s.listFullNoted) n = false;
    s.open = 1;
}

void SubmitModelForRender(uint32_t handle, KLRenderCompiler* compiler, int32_t pass, uint32_t flags) {
    if (pass < 0 || pass >= kRenderPassCount) {
        ConsolePrint("SubmitModelForRender: pass %d outside 0..%d, instance %u not submitted\n", pass,
                     kRenderPassCount - 1, handle);
        return;
    }
    SubmitModel(handle, compiler, pass, flags, 0);
}

void BuildBatchListsFromSubmittedModels() {
    SubmissionState& s = State();
    if (UsedGroups(s) == 0) return;
    PushCurrentGroup(s);
    WaitForGroups(s);
    FileBatches(s);
    EmptyGroups(s);
    s.open = 0;
}

void BuildModelGroup(int workerIndex, uintptr_t groupIndex) {
    SubmissionState& s = State();
    if (workerIndex < 0 || workerIndex >= kRenderThreadSlots || groupIndex >= uintptr_t(kSubmissionGroups)) return;
    KLTransformState& state = s.states[workerIndex];
    const KLSubmissionGroup& group = s.groups[groupIndex];
    ModelInstanceTable& table = GetModelInstanceTable();
    for (int32_t h = 0; h < group.modelCount; ++h) {
        ModelInstance* instance = table.Resolve(group.handles[h]);
        const ModelInstance* source = instance->linkedHandle ? table.Resolve(instance->linkedHandle) : instance;
        Matrix4 world;
        table.ComputeMatrix(*source, world);
        state.SetWorld(world);
        state.SetView(s.view);
        state.SetProjection(s.projection);
        EnsurePassBatches(*instance, group.pass);
        ModelInstancePart* parts = DrawPartsOf(*instance);
        for (int32_t i = 0; i < instance->partCount && parts; ++i) {
            ModelPartRenderRecord& record = parts[i].render;
            record.transformState = &state;
            SetupModelPartRenderRecord(record, *instance, parts[i], i);
            UpdatePartEnvironmentProbe(*instance, i);
            CompileModelPartPass(record, workerIndex, group.pass, group.compiler);
        }
    }
}

void EnsurePassBatches(ModelInstance& instance, int32_t pass) {
    ModelInstancePart* parts = DrawPartsOf(instance);
    if (instance.partCount <= 0 || !parts || pass < 0 || pass >= kRenderPassCount) return;
    if (parts[0].render.passes[pass]) return;
    KLRenderBatch* first = AllocModelPartPassBatches(parts[0].render, uint32_t(instance.partCount), pass);
    if (!first) return;
    for (int32_t j = 1; j < instance.partCount; ++j) ShareModelPartPassBatches(parts[j].render, pass, first + j);
}

void UpdatePartEnvironmentProbe(ModelInstance& instance, int32_t partIndex) {
    if (partIndex < 0 || partIndex >= instance.partCount || !DrawPartsOf(instance)) return;
    ModelInstancePart& part = DrawPartsOf(instance)[partIndex];
    KLMaterial& m = part.render.material;
    KLTextureLayer<1>& r = m.reflection;
    if (r.samplerSlots[0] == 0 && r.textures[0] == 0) return;
    if (part.probeNumber != 0) {
        // A probe number addresses the probe table as GetEnvProbe does: number n is slot n - 1.
        const KLEnvProbe* probe = GetEnvProbe(part.probeNumber);
        if (probe && probe->textureHandle != r.textures[0]) r.SetTexture(probe->textureHandle);
    } else if (part.probeKey != 0 && instance.probeLock == 0) {
        const int32_t index = FindEnvProbe(part.probeKey);
        if (const KLEnvProbe* probe = index ? GetEnvProbe(index) : nullptr) {
            const uint32_t key = part.probeKey;
            part.probeKey = 0;
            r.SetTexture(probe->textureHandle);
            m.SetProbe(key, index);
            r.parameters[0] = ProbeLodBias(GetModelInstanceTable().GetPartQualityClass(part));
        }
    }
    if (m.probeIndex >= 1 && m.probeIndex <= kEnvProbeSlots) {
        const KLEnvProbe* probe = GetEnvProbe(m.probeIndex);
        if (probe && probe->key == m.probeKey) m.SetProbePosition(probe->position);
    }
}

int IsModelVisibleForSubmit(uint32_t handle) {
    ModelInstanceTable& table = GetModelInstanceTable();
    if (!table.IsInView(handle)) return 0;
    const ModelInstance* instance = table.Resolve(handle);
    if (instance->skinningKind != kSkinNone || BoxOcclusionTestValue() == 0) return 1;
    Matrix4 world;
    table.ComputeMatrix(*instance, world);
    const Vec3 a = Vec3TransformPoint(MakeVec3(instance->boxMin[0], instance->boxMin[1], instance->boxMin[2]), world);
    const Vec3 b = Vec3TransformPoint(MakeVec3(instance->boxMax[0], instance->boxMax[1], instance->boxMax[2]), world);
    return OccluderBoxTest(MakeVec3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)),
                           MakeVec3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)));
}

void ResetSubmissionGroups() {
    SubmissionState& s = State();
    WaitForGroups(s);
    EmptyGroups(s);
}

int32_t SubmissionGroupCount() { return UsedGroups(State()); }
int32_t IsSubmissionOpen() { return State().open; }

const KLSubmissionGroup* GetSubmissionGroup(int32_t index) {
    return index >= 0 && index < UsedGroups(State()) ? &State().groups[index] : nullptr;
}

const KLSubmissionCamera& GetSubmissionCamera() { return State().camera; }
const KLSubmissionFrustum& GetSubmissionFrustum() { return State().frustum; }

KLTransformState* GetBuilderTransformState(int32_t workerIndex) {
    return workerIndex >= 0 && workerIndex < kRenderThreadSlots ? &State().states[workerIndex] : nullptr;
}

KSLTaskList& ModelRenderTaskList() { return g_modelRenderTasks; }
