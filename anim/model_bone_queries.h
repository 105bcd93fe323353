#pragma once
// Bone queries of animated model instances: skin bones bound to the runtime skeleton by name, runtime transforms
// turned into the game's axes (the third axis negated: a matrix M becomes S M S, S = diag(1, 1, -1, 1)), the
// renderer's matrix palettes, bone positions and matrices, and the bounds of a posed skeleton. They run on the
// thread that draws or updates the instance, after its pose update.
#include <cstdint>

#include "app/core/maths.h"

class KinBone;

// The skin binding: the instance's bone-name block. Its first word is the ModelAnimIndex, then the skin bone
// count, the placement offset (three floats) and scale, then per skin bone its name and the bound runtime bone
// (its index in the state's skeleton + 1, 0 unbound).
constexpr uint32_t kSkinBindingHeadBytes = 24;
constexpr uint32_t kSkinBoneEntryBytes = 132;
constexpr uint32_t kSkinBoneNameBytes = 128;
constexpr uint32_t kSkinnedPartListSize = 256;

// The instance's binding block and its size; null for a stale or deleted instance or one without a binding.
uint8_t* GetModelSkinBinding(int32_t handle, uint32_t* bytes);
// The skin bone entries the block really holds.
uint32_t SkinBindingBoneCount(const uint8_t* binding, uint32_t bytes);

// Binds every skin bone of the instance's binding to the state's runtime bone of the same name (unbound when the
// skeleton lacks it). 0 without state; 1 otherwise.
int BindModelSkinBones(int32_t handle);
void ComputeBoneSkinMatrix(KinBone& bone, Matrix4& out, Vec4* rotation);
void GetBoneSkinMatrixOrIdentity(KinBone* bone, Matrix4& out);
// One matrix per listed skin-bone number of the binding (identity for a number outside the binding or an
// unbound bone). 1, or 0 for a null binding.
int FillSkinPaletteFromList(const uint8_t* binding, uint32_t bindingBytes, uint32_t count, const uint32_t* indices,
                            Matrix4* out);
// The same through the process-wide skinned-part bone index list (and rotation list).
int FillSkinPalette(int32_t handle, uint32_t count, Matrix4* out);
int FillSkinPaletteWithRotations(int32_t handle, uint32_t count, Matrix4* out);
uint32_t* SkinnedPartBoneIndices();  // 256 entries
Vec4* SkinnedPartBoneRotations();    // 256 entries
int GetModelBoneMatrix(int32_t handle, int32_t boneIndex, Matrix4& out);
// World position of a runtime bone; the fourth output is the homogeneous component. 0 without state or for an
// index outside the skeleton.
int GetModelBoneWorldPosition(int32_t boneIndex, int32_t handle, float out[4]);
void ComputeModelBoneBounds(int32_t handle, int32_t index, Vec4& sphere, Vec4& rectangle);
int GetModelAnimBounds(Vec4& sphere, int32_t handle, Vec4& rectangle);

// Scales and moves skinned positions by the binding's placement (off by default).
extern int32_t SkinPlacementMode;
