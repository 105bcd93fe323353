#pragma once
// What the batch path asks of the subsystems above the renderer: the lighting and effects code (environment
// probes, the submission frustum, the occluder test, the vertex-layout choice), the animation runtime (bone
// matrices of its skeletons) and the video textures. Each is a hook that its owner fills at start-up; while a
// hook is null the batch path uses the least answer written beside it.
#include <cstdint>

#include "app/core/maths.h"

class KLEnvProbe;
struct KLPartDrawBlock;
struct KLPartGeometry;

// Environment probes: 12 slots, addressed 1..12.
constexpr int32_t kEnvProbeSlots = 12;
struct KLEnvProbeTableRecord {
    KLEnvProbe* probes[kEnvProbeSlots] = {};
};
extern KLEnvProbeTableRecord EnvProbeTable;
// 1-based index of the first probe with the key and a texture, passing over a probe whose cube is still loading;
// 0 when none.
int32_t FindEnvProbe(uint32_t key);
// The probe of index 1..12; null for an empty slot or another index.
KLEnvProbe* GetEnvProbe(int32_t index);
// The colour multiplier of the first probe with the key whose release is not pending (the tint the parts it
// serves take): read into colour or written from it. 1 when such a probe exists, else 0 and nothing changed.
int TintProbeGetColour(float colour[4], uint32_t key);
int TintProbeSetColour(const float colour[4], uint32_t key);

// The camera a submission copies and the frustum built from it (planes face inwards: n.p + d >= 0 inside).
struct KLSubmissionCamera {
    Matrix4 view;
    Matrix4 camera;  // the inverse view
    Matrix4 projection;
    Vec3 position;
};
struct KLSubmissionFrustum {
    Plane planes[6];
};

struct KLBatchServiceHooks {
    // Null: the current view's frustum planes.
    void (*buildSubmissionFrustum)(const KLSubmissionCamera& camera, KLSubmissionFrustum& out) = nullptr;
    // World-space box; 1 when it may be visible. Null: visible.
    int (*occluderBoxTest)(const Vec3& boxMin, const Vec3& boxMax) = nullptr;
    // Fills the draw block's layout flags and vertex layout from the instance flags. Null: the part geometry's
    // vertex format, flags 0.
    void (*chooseVertexLayout)(uint32_t instanceFlags, KLPartDrawBlock& draw) = nullptr;
    // Kind-3 skins: one 4x4 matrix per listed bone of the animation runtime's skeleton. Null: identities.
    int (*buildSkeletonBonePalette)(Matrix4* destination, const void* skeleton, uint32_t count,
                                    const uint32_t* boneNumbers) = nullptr;
    // Video textures: 1 while the video of the id plays; its current texture handle (0 none). Null: no video.
    int (*videoTextureState)(uint32_t videoId) = nullptr;
    int32_t (*videoTextureCurrent)(uint32_t videoId) = nullptr;
};
extern KLBatchServiceHooks BatchServiceHooks;

void BuildSubmissionFrustum(const KLSubmissionCamera& camera, KLSubmissionFrustum& out);
int OccluderBoxTest(const Vec3& boxMin, const Vec3& boxMax);
void ChooseVertexLayout(uint32_t instanceFlags, KLPartDrawBlock& draw);
int BuildSkeletonBonePalette(Matrix4* destination, const void* skeleton, uint32_t count, const uint32_t* boneNumbers);
int VideoTextureState(uint32_t videoId);
int32_t VideoTextureCurrent(uint32_t videoId);

// The console value "dedevirud.bbtest" (a float, 0 at start): while 0 submitted instances skip the occluder box
// test; 1 while it is non-zero.
int32_t BoxOcclusionTestValue();
