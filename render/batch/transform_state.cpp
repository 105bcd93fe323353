#include "render/batch/transform_state.h"

#include <cstring>

#include "render/batch/render_batch.h"
#include "render/device_user.h"
#include "render/render_state_cache.h"
#include "render/texture_table.h"

namespace {

// Compared word by word, so -0 and +0 differ and a NaN equals itself: what matters is whether the stored
// words would change.
bool StoreIfChanged(KLMatrixRecord& record, const Matrix4& m) {
    if (std::memcmp(&record.matrix, &m, sizeof(Matrix4)) == 0) return false;
    record.matrix = m;
    record.valid = 0;
    return true;
}

int CoreInvertKind(int mode) { return mode == kTransformInvertAffine ? kMatrixAffine : kMatrixGeneral; }

}  // namespace

void KLTransformState::SetWorld(const Matrix4& m) {
    if (StoreIfChanged(world, m)) stateBits = 0;
}

void KLTransformState::SetView(const Matrix4& m) {
    if (StoreIfChanged(view, m)) stateBits = 0;
}

void KLTransformState::SetProjection(const Matrix4& m) {
    if (StoreIfChanged(projection, m)) stateBits &= ~(kWorldViewProjectionValid | kFourthValid);
}

KLMatrixRecord& KLTransformState::GetWorldView() {
    if (!(stateBits & kWorldViewValid)) {
        Matrix4Multiply(worldView.matrix, world.matrix, view.matrix);
        worldView.valid = 0;
        stateBits |= kWorldViewValid;
    }
    return worldView;
}

KLMatrixRecord& KLTransformState::GetWorldViewProjection() {
    if (!(stateBits & kWorldViewProjectionValid)) {
        Matrix4Multiply(worldViewProjection.matrix, GetWorldView().matrix, projection.matrix);
        worldViewProjection.valid = 0;
        stateBits |= kWorldViewProjectionValid;
    }
    return worldViewProjection;
}

const Matrix4& KLTransformState::GetTransposed(KLMatrixRecord& r) {
    if (!(r.valid & KLMatrixRecord::kTransposeValid)) {
        Matrix4Transpose(r.matrix, r.transposed);
        r.valid |= KLMatrixRecord::kTransposeValid;
    }
    return r.transposed;
}

const Matrix4& KLTransformState::GetInverse(KLMatrixRecord& r, int mode) {
    if (!(r.valid & KLMatrixRecord::kInverseValid)) {
        Matrix4Invert(r.matrix, r.inverse, CoreInvertKind(mode));
        r.valid |= KLMatrixRecord::kInverseValid;
    }
    return r.inverse;
}

const Matrix4& KLTransformState::GetInverseTranspose(KLMatrixRecord& r) {
    if (!(r.valid & KLMatrixRecord::kInverseTransposeValid)) {
        Matrix4Transpose(GetInverse(r, kTransformInvertGeneral), r.inverseTranspose);
        r.valid |= KLMatrixRecord::kInverseTransposeValid;
    }
    return r.inverseTranspose;
}

const float* KLTransformState::GetEyeInObjectSpace() {
    if (!(stateBits & kEyeValid)) {
        const Matrix4& camera = GetInverse(view, kTransformInvertAffine);
        const Vec3 position = MakeVec3(camera.m[3][0], camera.m[3][1], camera.m[3][2]);
        const Vec3 local = Vec3TransformPoint(position, GetInverse(world, kTransformInvertAffine));
        eye[0] = local.x;
        eye[1] = local.y;
        eye[2] = local.z;
        eye[3] = 1.0f;
        stateBits |= kEyeValid;
    }
    return eye;
}

namespace {

const KLStateValue kDefaultRenderStates[] = {
    {kGfxRsSrcBlend, kGfxBlendSrcAlpha}, {kGfxRsDestBlend, kGfxBlendInvSrcAlpha},
    {kGfxRsAlphaBlendEnable, 1},        {kGfxRsAlphaTestEnable, 1},
    {kGfxRsAlphaRef, 32},                {kGfxRsColorWriteEnable, 15},
    {kGfxRsColorWriteEnable1, 15},       {kGfxRsColorWriteEnable2, 15},
    {kGfxRsColorWriteEnable3, 15},       {kGfxRsZEnable, 1},
    {kGfxRsZWriteEnable, 1},             {kGfxRsCullMode, kGfxCullCCW},
    {kRsClipPlaneEnable, 0},             {kGfxRsStencilEnable, 0},
    {kGfxRsDepthBias, 0},
};

const KLStateValue kDefaultSamplerStates[] = {
    {kGfxSampMipLodBias, 0},                  {kGfxSampAddressU, kGfxAddressWrap},
    {kGfxSampAddressV, kGfxAddressWrap},      {kGfxSampAddressW, kGfxAddressWrap},
    {kGfxSampMinFilter, kGfxFilterLinearTex}, {kGfxSampMagFilter, kGfxFilterLinearTex},
    {kGfxSampMipFilter, kGfxFilterLinearTex},
};

}  // namespace

const KLStateValue* DefaultRenderStateValues(uint32_t* count) {
    *count = sizeof kDefaultRenderStates / sizeof kDefaultRenderStates[0];
    return kDefaultRenderStates;
}

const KLStateValue* DefaultSamplerStateValues(uint32_t* count) {
    *count = sizeof kDefaultSamplerStates / sizeof kDefaultSamplerStates[0];
    return kDefaultSamplerStates;
}

void SetDefaultRenderStates() {
    for (const KLStateValue& s : kDefaultRenderStates) SetRenderStateCached(s.state, s.value);
    GfxDevice* device = MainDevice.device;
    if (!device) return;
    for (uint32_t stage = 0; stage < 8; ++stage) {
        KLTextureManager::Bind(device, stage, 0);
        for (const KLStateValue& s : kDefaultSamplerStates) device->SetSamplerState(stage, s.state, s.value);
    }
}
