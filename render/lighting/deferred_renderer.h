#pragma once
// The per-view deferred lighting front end. A view owns its g-buffer (four colour textures from the shared render
// texture pool and a depth texture), a light-accumulation target writing into the output texture its owner gives
// it, the view's light-pass state and the ambient-and-emissive shader. One frame of a view: BeginGBuffer, the
// opaque batches drawn by the caller, EndGBuffer, later BeginLighting (the light passes, then the ambient and
// emissive pass into the output texture), RenderDeferredObjects and EndLighting. Main thread.
#include <cstdint>

#include "render/lighting/omni_lights.h"
#include "render/render_target.h"
#include "render/texture_object.h"

struct KLCompiledShader;

// Seven words: tiles x and y, flags, width, height, the word every texture description takes, a shared depth
// texture (null: the view makes its own).
struct KLDeferredViewDesc {
    int32_t tilesX = 18, tilesY = 18;
    uint32_t flags = 0;
    int32_t width = 0, height = 0;
    int32_t sixthWord = 0;
    KLTextureObject* depthTexture = nullptr;

    KLDeferredViewDesc() = default;
    KLDeferredViewDesc(uint32_t viewFlags, int32_t w, int32_t h, int32_t sixth, KLTextureObject* depth)
        : flags(viewFlags), width(w), height(h), sixthWord(sixth), depthTexture(depth) {}
};
// View description flags.
constexpr uint32_t kDeferredViewLightFlag2 = 0x2, kDeferredViewNoExtras = 0x4, kDeferredViewNoObjects = 0x8,
                   kDeferredViewPrecompile = 0x10;
// While the scene is scaled (the low preset) the view's omni lights draw into a light buffer of half its size each
// way, which its ambient pass filters up and multiplies by the albedo (the main view and the water's views; a view
// lit inside a rectangle draws the buffer inside the rectangle halved).
constexpr uint32_t kDeferredViewHalfLights = 0x20;

// Device formats of the targets.
constexpr uint32_t kDeferredDepthFormat = 75, kDeferredLightFormat = 35, kDeferredColourFormat = 21;

struct RenderClearParams {
    uint32_t flags = 0;  // 1 colour, 2 depth, 4 stencil
    float colour[4] = {0, 0, 0, 0};
    float depth = 1.0f;
    uint8_t stencil = 0;
};

class KLDeferredRenderer {
public:
    KLDeferredRenderer();

    void CreateTargets(const KLDeferredViewDesc& desc);
    // Every target and texture empty again (shut-down, tests).
    void ReleaseTargets();
    void SetOutputTexture(const KLTextureObjectBase& texture, void* surface);
    // The cube face the light target writes of a cube output texture (0 for a plain one).
    void SetOutputFace(uint32_t face) { m_outputFace = face; }
    KLRenderTarget& GetGBufferTarget() { return m_gbufferTarget; }
    KLRenderTarget& GetLightTarget() { return m_lightTarget; }

    void BeginGBuffer(const RenderClearParams& clear);
    void BeginGBuffer();
    void EndGBuffer();
    void BeginLighting(float alpha);
    void EndLighting();
    void ClearLightTarget();
    void RenderDeferredObjects();

    // Active while the output texture has a format.
    bool IsActive() const { return m_outputTexture.HasFormat(); }
    const KLDeferredViewDesc& Description() const { return m_desc; }
    // Colour 2, colour 1, colour 0, colour 3, depth, extra texture 0.
    KLTextureObjectBase* const* GBufferTextures();
    KLTextureObject& DepthTexture() { return m_depthTexture; }
    KLTextureObject& OutputTexture() { return m_outputTexture; }
    KLTextureObject& ColourTexture(int32_t slot);
    ViewLightState& LightState() { return m_lightState; }
    // 0: the view's light pass leaves its omni lights out (their list is not built either).
    int32_t lightListEnabled = 1;
    // A view whose lit image is read only inside a rectangle of its pixels draws its light and ambient passes
    // there alone (the light target's clear still covers it all); null lights the whole view.
    void SetLightRect(const GfxRect* rect) {
        m_lightRectOn = rect != nullptr;
        if (rect) m_lightRect = *rect;
    }
    // Whether this frame's omni lights draw into the half-size light buffer (kDeferredViewHalfLights while the
    // scene is scaled and the list on).
    bool HalfLightsOn() const;
    KLTextureObject& LightBufferTexture() { return m_lightBuffer; }

private:
    void RunLightPasses();
    // The view light state's pass flags: no stencil passes (always, in every game view) and, without the extra
    // textures, no occlusion variants.
    void SetViewLightFlags();
    void RenderAmbientEmissive(float alpha, bool lightBuffer);
    // The omni lights into the half-size light buffer, made or sized again first.
    void RenderLightBuffer();

    KLDeferredViewDesc m_desc;
    KLCompiledShader* m_ambientShader = nullptr;
    KLCompiledShader* m_ambientLightBufferShader = nullptr;  // "_LightBuffer" 1
    uint32_t m_ambientGeneration = 0;  // the shader builder's generation the shader belongs to
    ViewLightState m_lightState;
    KLRenderTarget m_lightTarget;
    KLRenderTarget m_gbufferTarget;
    KLRenderTarget m_thirdTarget;
    KLTextureObject m_outputTexture;
    void* m_outputSurface = nullptr;
    uint32_t m_outputFace = 0;
    KLTextureObject m_depthTexture;
    KLTextureObject m_colour1;  // pool key 0, the light-buffer format: normals
    KLTextureObject m_colour0;  // pool key 1: albedo
    KLTextureObject m_colour2;  // pool key 2: radiance
    KLTextureObject m_colour3;  // pool key 3: attributes
    KLTextureObject m_extra0, m_extra1;
    KLRenderTarget m_lightBufferTarget;
    KLTextureObject m_lightBuffer;
    KLTextureObjectBase* m_table[kGBufferTableEntries] = {};
    GfxRect m_lightRect;
    bool m_lightRectOn = false;
};

// The main view's renderer and the two further statics (environment probes, a further view).
KLDeferredRenderer& MainDeferredRenderer();
KLDeferredRenderer& ProbeDeferredRenderer();
KLDeferredRenderer& ThirdDeferredRenderer();

// The area's ambient-occlusion switch (0 or 1), set by the map's environment settings.
void SetAreaAmbientOcclusion(int32_t on);
int32_t GetAreaAmbientOcclusion();
// Shader warm-up: at most 5 queued model instances a frame, drawn into a 1 x 1 viewport; the instances it has
// drawn since the program started.
void PrecompileQueuedModels();
int32_t WarmedUpModelCount();
// Screen-space ambient occlusion into the screen-effect target; nothing while the area's switch is 0.
void RenderScreenSpaceAmbientOcclusion();
void ResetDeferredTargetFormats();

// The main deferred renderer's place in the renderer core's frame: its passes behind the scene-target seam.
void InstallDeferredRendererHooks();
