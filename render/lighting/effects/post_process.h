#pragma once
// The post-process chain: a list of full-screen effects run over a view's scene image. Every effect but the last
// draws into one of three shared targets (full, half or quarter of the back buffer) and the next reads that
// target's texture; the last draws into the caller's target. Each effect is one shader made from one fragment.
// Shaders, targets and textures are made once and kept for the run; a frame allocates nothing. Main thread.
#include <cstdint>

#include "app/core/maths.h"
#include "render/render_target.h"
#include "render/texture_object.h"

struct ShaderKey;

// Nine tuning values, each clamped when set: 0 gaussian weight scale (0..100), 1 gaussian mean (-1..1), 2 gaussian
// sigma (0..100), 3 gaussian tap count (1..51), 4 bright-pass x (parameter 5..1), 5 bright-pass y (0..parameter 4),
// 6 bright-pass z (1..10), 7 bloom scale (0..100), 8 unread (0..100).
struct PostProcessSettings {
    float params[9] = {};
    void SetParam(int32_t index, float value);
    // The nine values in order, each clamped; 0 and nothing changed when one is not finite.
    int SetAll(const float values[9]);
};

// Built-in effect ids.
enum PostEffectId : int32_t {
    kPostBasic = 1, kPostColourMod, kPostCombine, kPostGreyscale, kPostBrightPass, kPostCheapBrightPass,
    kPostDepthOfField, kPostHdr, kPostDownsampleHalf, kPostDownsampleQuarter, kPostMotionBlur, kPostGaussianH,
    kPostGaussianV, kPostPerturb, kPostHistoryCombine, kPostVignette, kPostBleach, kPostBuiltInCount = 17
};
constexpr int32_t kPostEffectLastId = 27;   // the name table's room
constexpr int32_t kPostEffectListMax = 17;  // ids before the ending 0
constexpr int32_t kPostGaussianMaxTaps = 50;
constexpr int32_t kPostPerturbMaps = 10;

extern char PostEffectNameTable[kPostEffectLastId + 1][32];
// The next free id; 0 means 18.
extern int32_t PostEffectNextId;
extern int32_t PostEffectFragmentCache[44];
extern KLTextureObject PostTextureHalf, PostTextureQuarter, PostTextureFull, PostTextureHistory;
// The half and quarter scales' second textures: a pass of the scale that reads the one draws into the other.
extern KLTextureObject PostTextureHalfSpare, PostTextureQuarterSpare;
extern KLRenderTarget PostTargetHalf, PostTargetQuarter, PostTargetFull;
// The scene copy's handle of the instance last processed; 0 until the first run.
extern int32_t PostSceneTextureHandle;
// While non-zero the bright pass runs as the cheap one.
extern int32_t KLCheapEffectsSwitch;

// Copies the fragment name into the table at the next free id and returns the id; 0 (nothing stored) once the
// table is full.
int32_t RegisterPostEffect(const char* fragmentFile);
// The effect's fragment id, loaded on first use; 0 when it cannot be loaded.
int32_t GetPostEffectFragment(int32_t id);
// The gaussian tap offsets and weights of ids 12 (horizontal) and 13 (vertical) for a tap count and the settings;
// returns the taps per side (count / 2). A sigma below 0.01 is taken as 0.01.
int32_t ComputeGaussianTaps(int32_t id, int32_t tapCount, const PostProcessSettings& s, float texelX, float texelY,
                            Vec4 offsets[kPostGaussianMaxTaps], Vec4 weights[kPostGaussianMaxTaps]);

class KLPostProcess {
public:
    KLPostProcess();
    virtual ~KLPostProcess() = default;

    void Init();
    void SetParams(const float values[9]);
    // Runs the list (ending 0) into the begun final target, which is begun again on return. 0 without doing
    // anything when not enabled or the list is null, else 1.
    int32_t Process(const int32_t* list, KLRenderTargetBase* finalTarget);
    int32_t ProcessScene(const int32_t* list);
    void CaptureScene(KLRenderTargetBase* finalTarget);
    virtual void GetShader(struct KLCompiledShader** out, int32_t id, ShaderKey& description);

    KLTextureObject brightPassSource, positionTexture;
    int32_t enabled = 0;
    int32_t width = 0, height = 0;
    float texelWidth = 0, texelHeight = 0;
    Vec4 focalPlane{}, dofModulation{};
    Vec4 colourModulation{1, 1, 1, 1};
    Vec4 vignetteColour{1, 1, 1, 0};
    float ripplePhase = 0;
    Vec4 colourVignetteRanges{}, scaleVignetteRanges{}, rippleVignetteRanges{};
    Vec4 contrastTime{};
    int32_t depthTexture = 0;
    float bleachTime = 0, contrastLerp = 0, secondContrastLerp = 0;
    int32_t gaussianTapCount = 1;
    Vec4 sampleOffsets[kPostGaussianMaxTaps] = {}, sampleWeights[kPostGaussianMaxTaps] = {};
    Vec4 combineParams{};
    int32_t combineTexture = 0;
    PostProcessSettings settings;
    int32_t perturbMaps[kPostPerturbMaps] = {};
    Vec4 perturbRects[kPostPerturbMaps] = {};
    float perturbScales[kPostPerturbMaps] = {};
    Vec4 perturbColours[kPostPerturbMaps] = {};
    int32_t functionTexture = 0, secondFunctionTexture = 0, vignetteTexture = 0;
    KLTextureObject sceneCopy;
    KLRenderTarget ownTarget;
    // The quarter downsample takes each tap through the cheap bright pass (the low preset's bloom: the bright pass
    // before it is not drawn).
    bool brightTaps = false;
    // Set by the caller around a list on the scaled scene: a list ending in the bloom's one-tap composite leaves it
    // undrawn and holds its blurred layer (heldBloom, with its scale); the next list, when it is the vignette alone,
    // draws both in one pass, any other list draws the composite first, and FlushHeldComposite draws it when no
    // list follows.
    bool holdComposite = false;
    int32_t heldBloom = 0;
    float heldBloomScale = 0;
    // Draws a held composite into the begun target (nothing when none is held).
    void FlushHeldComposite(KLRenderTargetBase& target);

    // One effect's shader bound with its constants and the source set; false when it has no shader or must be
    // skipped. The texel is that of the pass's scale, the size the source texture's.
    bool PrepareEffect(int32_t id, int32_t source, float texelX, float texelY, float sourceW, float sourceH);

private:
    // The held composite into the begun target, the states already set; the hold dropped.
    void DrawHeldComposite(KLRenderTargetBase& target);
    // The vignette being prepared draws the held composite with it ("_BloomComposite").
    bool m_mergeBloom = false;
};

class QenPostProcess : public KLPostProcess {
public:
    QenPostProcess();
    void GetShader(struct KLCompiledShader** out, int32_t id, ShaderKey& description) override;

    int32_t wetMapEffectId = 0;
    float wetTotal = 0, wetRemaining = 0;
    uint32_t wetLastTick = 0;
    float wetK1 = 1400.0f, wetK2 = 0.25f;
};

// The shared targets and textures and the name table as at program start (tests and shut-down).
void ResetPostProcessShared();
