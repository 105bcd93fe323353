#pragma once
// Per-thread transform state of the batch compilers: the world, view and projection of the object in hand and
// the products and inverses derived from them, each computed at most once until one of its inputs changes. One
// state is used by one thread at a time (chosen by the task thread's index).
//
// Also the fixed device state every batch-list pass starts and ends with.
#include <cstdint>

#include "app/core/maths.h"

// A matrix with its derived forms, each valid while its bit is set.
struct KLMatrixRecord {
    static constexpr uint32_t kTransposeValid = 1, kInverseValid = 2, kInverseTransposeValid = 4;

    uint32_t valid = 0;
    Matrix4 matrix = {};
    Matrix4 transposed = {};
    Matrix4 inverse = {};
    Matrix4 inverseTranspose = {};
};

// Inversion modes: 0 general; 1 for world and view matrices (affine: rotation, scale and translation).
constexpr int kTransformInvertGeneral = 0, kTransformInvertAffine = 1;

class KLTransformState {
public:
    static constexpr uint32_t kWorldViewValid = 1, kWorldViewProjectionValid = 2, kFourthValid = 4,
                              kEyeValid = 8;

    // Each stores the matrix only when one of its 16 words differs; an equal matrix changes nothing. The world
    // and the view invalidate every product, the projection only those that depend on it.
    void SetWorld(const Matrix4& world);
    void SetView(const Matrix4& view);
    void SetProjection(const Matrix4& projection);

    KLMatrixRecord& GetWorldView();
    KLMatrixRecord& GetWorldViewProjection();
    static const Matrix4& GetTransposed(KLMatrixRecord& record);
    static const Matrix4& GetInverse(KLMatrixRecord& record, int mode);
    static const Matrix4& GetInverseTranspose(KLMatrixRecord& record);
    // The camera position carried into object space: (x, y, z, 1).
    const float* GetEyeInObjectSpace();

    uint32_t stateBits = 0;
    KLMatrixRecord world;
    KLMatrixRecord view;
    KLMatrixRecord projection;
    KLMatrixRecord fourth;  // a projection-dependent product the lighting code keeps here
    KLMatrixRecord worldView;
    KLMatrixRecord worldViewProjection;
    float eye[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

struct KLStateValue {
    uint32_t state;
    uint32_t value;
};
// What SetDefaultRenderStates sets: its render states, and the sampler states of each of stages 0-7.
const KLStateValue* DefaultRenderStateValues(uint32_t* count);
const KLStateValue* DefaultSamplerStateValues(uint32_t* count);

// Blending, alpha test at 32, colour writes on all targets, depth test and writes, counter-clockwise culling,
// no clip planes, stencil or depth bias, through the render-state cache; then the default texture and linear
// wrapped filtering on sampler stages 0-7. Main thread.
void SetDefaultRenderStates();
