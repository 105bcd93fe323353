#include "render/batch/batch_services.h"

#include <cstring>

#include "app/core/console_handler.h"
#include "render/env_probe.h"
#include "render/scene/model_part_render_record.h"
#include "render/view.h"

KLEnvProbeTableRecord EnvProbeTable;
KLBatchServiceHooks BatchServiceHooks;

namespace {

// Off unless set: submitted instances are not box-tested by default.
KSLConsoleFloat g_boxOcclusionTest("dedevirud.bbtest", 0.0f);

}  // namespace

int32_t BoxOcclusionTestValue() { return g_boxOcclusionTest.value != 0.0f ? 1 : 0; }

int32_t FindEnvProbe(uint32_t key) {
    for (int32_t i = 0; i < kEnvProbeSlots; ++i) {
        const KLEnvProbe* p = EnvProbeTable.probes[i];
        // A probe whose cube the background loader is filling is not read until the load has ended.
        if (p && p->key == key && !p->busy.load() && p->textureHandle != 0) return i + 1;
    }
    return 0;
}

KLEnvProbe* GetEnvProbe(int32_t index) {
    return index >= 1 && index <= kEnvProbeSlots ? EnvProbeTable.probes[index - 1] : nullptr;
}

namespace {

KLEnvProbe* TintProbe(uint32_t key) {
    for (KLEnvProbe* p : EnvProbeTable.probes)
        if (p && p->key == key && !p->releasePending) return p;
    return nullptr;
}

}  // namespace

int TintProbeGetColour(float colour[4], uint32_t key) {
    const KLEnvProbe* p = TintProbe(key);
    if (p) std::memcpy(colour, p->colour, sizeof p->colour);
    return p ? 1 : 0;
}

int TintProbeSetColour(const float colour[4], uint32_t key) {
    KLEnvProbe* p = TintProbe(key);
    if (p) std::memcpy(p->colour, colour, sizeof p->colour);
    return p ? 1 : 0;
}

void BuildSubmissionFrustum(const KLSubmissionCamera& camera, KLSubmissionFrustum& out) {
    if (BatchServiceHooks.buildSubmissionFrustum) {
        BatchServiceHooks.buildSubmissionFrustum(camera, out);
        return;
    }
    for (int i = 0; i < 6; ++i) {
        const KLFrustumPlaneRecord& p = CurrentView.planes[i];
        out.planes[i] = Plane{p.normal.x, p.normal.y, p.normal.z, -Vec3Dot(p.normal, p.point)};
    }
}

int OccluderBoxTest(const Vec3& boxMin, const Vec3& boxMax) {
    return BatchServiceHooks.occluderBoxTest ? BatchServiceHooks.occluderBoxTest(boxMin, boxMax) : 1;
}

void ChooseVertexLayout(uint32_t instanceFlags, KLPartDrawBlock& draw) {
    if (BatchServiceHooks.chooseVertexLayout) {
        BatchServiceHooks.chooseVertexLayout(instanceFlags, draw);
        return;
    }
    draw.layoutFlags = 0;
    draw.vertexLayout = draw.geometry ? draw.geometry->vertexFormat : nullptr;
}

int BuildSkeletonBonePalette(Matrix4* destination, const void* skeleton, uint32_t count, const uint32_t* boneNumbers) {
    if (BatchServiceHooks.buildSkeletonBonePalette)
        return BatchServiceHooks.buildSkeletonBonePalette(destination, skeleton, count, boneNumbers);
    for (uint32_t i = 0; i < count; ++i) Matrix4Identity(destination[i]);
    return 1;
}

int VideoTextureState(uint32_t videoId) {
    return BatchServiceHooks.videoTextureState ? BatchServiceHooks.videoTextureState(videoId) : 0;
}

int32_t VideoTextureCurrent(uint32_t videoId) {
    return BatchServiceHooks.videoTextureCurrent ? BatchServiceHooks.videoTextureCurrent(videoId) : 0;
}
