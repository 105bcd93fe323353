#pragma once
// Materials: what the render compilers turn into a batch. Five texture layers, colours and texture transforms,
// the blend kind, culling, specular and environment values, and four extension slots through which other
// subsystems add shading features. Every setter raises the change counter; a compiled batch stays valid while
// {id, change counter} is unchanged.
//
// Extension reference counts are plain integers: attach and release run on one thread at a time.
#include <atomic>
#include <cstdint>

#include "app/core/environment_settings.h"

class KLMaterial;

// A value that its owner animates (the normal-map blender's weights are read through it).
class KLFloatController {
public:
    virtual ~KLFloatController() = default;
    // The value at a time word; the plain value unless a controller animates by it.
    virtual float Evaluate(int32_t /*time*/) const { return GetValue(); }
    virtual float GetValue() const = 0;
    virtual const char* GetName() const { return ""; }
};

constexpr int32_t kMaterialExtensionSlots = 4;
// Extension slots: the game's, dirt, normal-map blender, free for other users.
constexpr int32_t kExtensionSlotGame = 0, kExtensionSlotDirt = 1, kExtensionSlotNormalBlend = 2,
                  kExtensionSlotOther = 3;

// Blend kinds.
enum KLBlendKind : int32_t {
    kBlendFromTexture = 0,
    kBlendOpaqueAlphaTest = 1,
    kBlendOneBitAlphaTest = 2,
    kBlendByTexture = 3,
    kBlendAlpha = 4,
    kBlendAlphaDepthWrite = 5,
    kBlendMultiplicative = 6,
    kBlendGlass = 7,
    kBlendPremultipliedForward = 8,
    kBlendAdditiveForward = 9,
    kBlendAdditiveVideo = 10,
    kBlendAlphaSelectiveColour = 11,
};

// A layer of N texture slots (2 diffuse, specular, emissive; 3 normal; 1 reflection). Textures are texture
// handles, -1 an empty slot.
template <int N>
struct KLTextureLayer {
    static_assert(N >= 1 && N <= 3);

    explicit KLTextureLayer(KLMaterial* layerOwner = nullptr);

    // Slot 0's texture; the slot joins the sampler list when it was empty. Raises the owner's counter unless
    // the handle is already there.
    void SetTexture(int32_t handle);
    void SetTexture3(int32_t handle) requires(N == 3) { SetTexture(handle); }
    // The first empty slot takes the handle and joins the sampler list: its index, or -1 when the layer
    // already has a sampler or no slot is empty. Always raises the owner's counter.
    int32_t AddSlot(int32_t handle);
    // Offsets and scales; a scale of 0 becomes 1.
    void SetUvTransform(float offsetU, float offsetV, float scaleU, float scaleV);

    float colours[N][4];
    int32_t textures[N];
    float parameters[N];  // reflection layer: the sampler's mip LOD bias
    int32_t samplerSlots[N];  // slot used by shader sampler i, -1 none
    KLMaterial* owner;
    uint32_t videoTexture = 0;     // diffuse layer: video texture shown instead of the diffuse texture
    uint32_t animatedTexture = 0;  // diffuse layer: animated-texture flag
    float uvTransform[4] = {0.0f, 0.0f, 1.0f, 1.0f};  // offset u, offset v, scale u, scale v
    float uvScroll[4] = {};                         // first two: scroll speeds in u and v per second
    uint32_t reserved[2] = {};
    uint32_t samplerCount = 0;
    float tint[4] = {1.0f, 1.0f, 1.0f, 1.0f};

private:
    void RaiseOwnerCounter();
};

// Base of the material extensions. A material slot holds one reference; the last release deletes.
class KLRenderBatch;

class KLMaterialExtension {
public:
    KLMaterialExtension() = default;
    virtual ~KLMaterialExtension() = default;
    KLMaterialExtension(const KLMaterialExtension&) = delete;
    KLMaterialExtension& operator=(const KLMaterialExtension&) = delete;

    virtual void ResetState() {}
    // The texture a part drawn with the extension carries in its render item (0: none), and the extension's
    // own constants and samplers on the part's batch.
    virtual int32_t GetTexture() const { return 0; }
    virtual void BindConstants(KLRenderBatch& /*batch*/) const {}

    void AddRef() { ++refCount; }
    // Lowers the count; deletes the extension at 0. Returns the new count.
    int32_t Release();
    // Raises the owning material's change counter.
    void Touch();

    int32_t refCount = 0;
    KLMaterial* owner = nullptr;
    uint32_t word = 0;  // bit 0 (kMaterialExtensionKeep): kept past the game update's extension reset
};

// An extension whose word holds this bit lives as long as its material slot; one without it is released by the
// next update's reset (ResetModelMaterialExtensions).
constexpr uint32_t kMaterialExtensionKeep = 1u;

// Normal-map blending as the compile reads it: the attachment sampler's texture and the blend weights, each the
// value of a float controller.
class KLNormalMapBlenderMaterialExtension : public KLMaterialExtension {
public:
    int32_t attachmentTexture = 0;
    int32_t weightCount = 0;
    KLFloatController** weights = nullptr;  // weightCount entries, not owned
};

// The dirt extension: its settings record holds the dirt settings the compile reads (texture, type and flags,
// transforms, noise and dirt parameters, colours, side dirt, base texture).
class KLProceduralTextureMaterialExtension : public KLMaterialExtension {
public:
    KLProceduralTextureMaterialExtension() { InitEnvironmentSettings(settings); }

    EnvironmentSettings settings;
    uint32_t tailWord = 0;
};

// Animation cursor of an animated diffuse texture; mode 1 stopped.
struct KLMaterialTextureStepper {
    int32_t firstFrame = 0, lastFrame = 0, currentFrame = 0;
    uint32_t lastStepTime = 0;
    int32_t mode = 1;
};

class KLMaterial {
public:
    KLMaterial();
    // A copy takes a new id and counter 0; see the source for what is carried over. Light map, probe,
    // extensions and the stepper start as in zero-filled storage.
    KLMaterial(const KLMaterial& other);
    // The same fields as the copy; fields not carried over keep this material's values.
    KLMaterial& operator=(const KLMaterial& other);
    // Releases the extensions the slots hold.
    ~KLMaterial();

    // Engine-wide unique id, shared with the numbering of render batches. Any thread.
    static uint32_t NewId();

    void SetSpecularPower(float power);
    void SetSpecularStrength(float strength);
    void SetEnvironmentStrength(float strength);
    void SetBlendKind(int32_t kind);
    // External blend modes 1-6 map to kinds 1, 2, 7, 11, 9, 8; other values change nothing.
    void SetBlendMode(int32_t mode);
    void SetDoubleSided();
    void SetEnabled(int32_t on);
    void SetGlossChannel();
    void SetProbe(uint32_t key, int32_t index);
    void SetProbePosition(const float position[4]);
    void Touch() { ++changeCounter; }
    void SetColour(float r, float g, float b, float a);
    // Each byte / 255, alpha 0; raises the counter by 2.
    void SetColourBytes(uint8_t r, uint8_t g, uint8_t b);
    // Parameters become a and b - a.
    void SetLightMap(int32_t texture, const float uvBounds[4], float a, float b);
    void ClearColourExtra();
    void SetEnabledExtra(uint32_t value);
    // Non-zero: the water refraction draws the part with depth writes and its colour replacing what lies behind.
    void SetRefractionDepth(uint32_t value);
    // Attaches an extension (or null) to slot 0..3; the old one is released. 0 for a slot outside 0..3.
    int SetExtension(KLMaterialExtension* extension, int32_t slot);

    KLMaterialExtension* GetExtension(int32_t slot) const;
    int32_t GetProbeIndex() const { return probeIndex; }
    uint32_t GetProbeKey() const { return probeKey; }
    void GetLightMap(int32_t* texture, float uvBounds[4], float parameters[2]) const;

    uint32_t id;
    uint32_t changeCounter = 0;
    uint32_t userWord = 0;  // copied with the material
    float specularPower = 5.0f;
    float specularExponentCode;  // 10 x log2(max(specularPower, 2)), sent to shaders
    float specularStrength = 0.0f;
    float environmentStrength = 0.0f;
    int32_t probeIndex = -1;
    uint32_t probeKey = 0;
    float probePosition[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float colour[4] = {};
    float colourExtra = 0.0f;
    KLMaterialExtension* extensions[kMaterialExtensionSlots] = {};
    int32_t enabled = 1;
    uint32_t enabledExtra = 0;
    uint32_t refractionDepth = 0;
    int32_t flipCulling = 0;
    int32_t doubleSided = 0;
    int32_t blendKind = kBlendFromTexture;
    int32_t appliedBlendKind = kBlendFromTexture;
    int32_t alphaReference = 10;
    int32_t glossChannel = 0;
    KLMaterialTextureStepper stepper;
    KLTextureLayer<2> diffuse;
    KLTextureLayer<2> specular;
    KLTextureLayer<3> normal;
    KLTextureLayer<2> emissive;
    KLTextureLayer<1> reflection;
    int32_t lightMap = 0;
    float lightMapUvBounds[4] = {};
    float lightMapParameters[2] = {};

private:
    struct ZeroTag {};
    explicit KLMaterial(ZeroTag);
    void CopyFrom(const KLMaterial& other);
};

// The counter that numbers materials and render batches.
extern std::atomic<uint32_t> RenderObjectIdCounter;
