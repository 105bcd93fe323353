#pragma once
// Render compilers: one material on one mesh part becomes one batch for one pass. The standard compiler runs a
// fixed sequence of steps, each a virtual operation a derived compiler (the game's, water, outlines) may
// replace; while the material's {id, change counter} and the shader's change word are those of the last compile,
// the steps keep the batch and rewrite only the per-frame values (bone palette, transforms, scrolled texture
// offsets, source tag). Compilers hold no data: one instance serves every thread, each compile working on its own
// batch, transform state and scratch area (chosen by the thread index).
#include <cstdint>

#include "app/core/maths.h"
#include "render/shader/shader_description.h"

class KLMaterial;
class KLRenderBatch;
class KLTransformState;
struct KLPartDrawBlock;
struct KLPartInstanceBlock;

constexpr int32_t kRenderThreadSlots = 6;        // task worker indices 0..5
constexpr uint32_t kMaxPaletteBones = 256;        // bones one part's palette can take

struct KLRenderCompileContext {
    int32_t threadIndex = 0;
    KLRenderBatch* batch = nullptr;
    KLMaterial* material = nullptr;
    KLTransformState* transformState = nullptr;  // holding the instance's world and the submission's camera
    const KLPartDrawBlock* drawBlock = nullptr;
    const KLPartInstanceBlock* instanceBlock = nullptr;
    const void* shadingBlock = nullptr;
    int32_t cached = 0;  // written by Compile: 1 while the batch still matches the material
    // The base texture, found once per compile (finding it steps an animated texture).
    int32_t baseTextureKnown = 0;
    int32_t baseTexture = 0;
    int32_t baseTextureSpecial = 0;
};

class KLRenderCompiler {
public:
    virtual ~KLRenderCompiler() = default;
    virtual void Compile(KLRenderCompileContext& context) = 0;
};

class KLRenderCompilerStandard : public KLRenderCompiler {
public:
    void Compile(KLRenderCompileContext& context) override;
    virtual void SetStreams(KLRenderCompileContext& context);
    virtual void SetBlendStates(KLRenderCompileContext& context);
    virtual void SetSamplerStates(KLRenderCompileContext& context);
    virtual void SetTextures(KLRenderCompileContext& context);
    virtual void SetObjectConstants(KLRenderCompileContext& context);
    virtual void SetMaterialConstants(KLRenderCompileContext& context);
    virtual void SelectFragments(KLRenderCompileContext& context, KLShaderDescription& description);
    virtual void SelectShader(KLRenderCompileContext& context, KLShaderDescription& description);
    virtual void SetDrawParameters(KLRenderCompileContext& context);
};

// The one standard compiler of the renderer's own passes.
extern KLRenderCompilerStandard StandardRenderCompiler;

// The part's bone matrices in the scratch area of the thread: one 4x4 matrix per listed bone (kind 3 through the
// animation runtime's skeleton, kind 4 through BuildSkinPalette). Returns the bone count (0 for an unskinned
// part); a list longer than the palette takes is cut to kMaxPaletteBones with a message.
uint32_t BuildPartBonePalette(int32_t threadIndex, const KLPartInstanceBlock& instance, const Matrix4** matrices);
// The first three columns of a bone matrix as the three registers a palette entry takes.
void BonePaletteRows(const Matrix4& bone, float rows[12]);
// The first three columns of bone i's matrix as three registers of "g_bones" from register 3 x i.
void WriteBonePalette(KLRenderCompileContext& context);

// The material steps (their own source), callable by derived compilers.
void SelectMaterialFragments(KLRenderCompileContext& context, KLShaderDescription& description);
void SelectExtensionFragments(KLRenderCompileContext& context, KLShaderDescription& description);
// The blend kind SetBlendStates gives the batch: kinds 0 and 3 resolved by the base texture's alpha, 10 while
// the diffuse layer's video plays.
int32_t EffectiveBlendKind(KLRenderCompileContext& context);
// The texture standing for the diffuse texture; special is set when it came from a video or an animation.
int32_t GetMaterialBaseTexture(KLRenderCompileContext& context, bool* special);
void SetMaterialTextures(KLRenderCompileContext& context);
void SetMaterialLayerSamplerStates(KLRenderCompileContext& context);
void SetMaterialSamplerFiltering(KLRenderCompileContext& context);
void SetTransformAndMaterialConstants(KLRenderCompileContext& context);
void SetMaterialDirtConstants(KLRenderCompileContext& context);

// "qenta.toggle_colour_mips" flips it; sent as "g_bColourMips".
extern int32_t ColourMipsSwitch;
