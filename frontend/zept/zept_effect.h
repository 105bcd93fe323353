#pragma once
// The device's view effect: while the device is open its screen shows the lit scene edge-detected (site scan
// cyan, bio scan red, the colour drifting a tenth of the way to the console colour each frame), the object layer
// (one-colour highlights of security cameras and tripmines, tripmine beams and rings, door quads) and the 2D
// layer drawn by the movie "flash\zept2dlayer", each into a screen-sized target; through a security camera the
// two layers cover the whole screen with scrolling screen lines. Without a held device model the view is shown
// full screen from the camera. Main thread (the game pre-render and render list).
#include <cstdint>

#include "app/core/maths.h"
#include "models/drawing/model_part_drawing.h"

class FlashMovie;
class KLRenderTargetBase;
class KLTextureObjectBase;

enum ZeptHighlightUse : int32_t {
    kZeptHighlightHostile = 0,
    kZeptHighlightFriendly = 1,
    kZeptHighlightCamera = 2,
    kZeptHighlightArmedMine = 3,
    kZeptHighlightDisarmedMine = 4,
};
struct ZeptHighlightColour {
    float colour[4];
    float fade;
};
// The colour and fade distance of a highlight use (tripmines fade at the console's distance).
ZeptHighlightColour ZeptHighlightFor(int32_t use, float tripmineFade);

// One frame of the edge colour's drift: a tenth of the way to the target.
void DriftZeptEdgeColour(float current[3], const float target[3]);

constexpr uint32_t kZeptDoorColour = 0xFF5093D2u, kZeptDoorColourBio = 0xFFE7524Fu;
constexpr uint32_t kZeptBeamDisarmed = 0xFF44FF3Au, kZeptBeamArmed = 0xFFFF1414u;
constexpr int32_t kZeptMaxDoors = 16;
constexpr int32_t kZeptViewRegions = 32;

struct ZeptStatePair {
    uint32_t state, value;
};
// The image pass's render states for a mode (2: the door quads' alpha-only write to the fourth target); the count
// written, at most max.
int32_t ZeptImagePassStates(int32_t mode, ZeptStatePair* out, int32_t max);
// The image pass's "g_fTime" registers for a mode at a time in seconds and a fade distance.
void ZeptImagePassTime(int32_t mode, float seconds, float fade, float out[12]);

// A content item as the object layer reads it (the live map's, or a test's).
struct ZeptLayerContent {
    int32_t model;
    uint32_t assetFlags;
    int32_t disabled;
    int32_t deviceLevel;
    float tripmineRange;
    int32_t beamCount;  // 1..6
    Vec3 position;
    Vec3 axis[3];    // rows of the world matrix
    Vec3 halfSize;   // half the asset's box
};

// The one-colour highlight compiler: the part drawn in its colour by the bio-scan fragment, fading in from the
// record's highlight start and out with the distance.
class QenZeptRenderCompiler : public KLModelRenderCompiler {
public:
    QenZeptRenderCompiler(const float colour[4], float fade);
    void SetBlendStates(KLRenderCompileContext& context) override;
    void SetObjectConstants(KLRenderCompileContext& context) override;
    void SetMaterialConstants(KLRenderCompileContext& context) override;
    void SelectPartFragments(KLRenderCompileContext& context, KLShaderDescription& description) override;

    float colour[4];
    float fade;
    int32_t useObjectFragment = 0;
};

// The door mark's two triangles from the corners of the door's placement (start top, end top, start bottom, end
// bottom), moved 10 units along the door's normal towards the eye; 0 for a door without an area.
int ZeptDoorQuad(const Vec3 corners[4], const Vec3& eye, Vec3 out[6]);

class QenZeptEffect : public KLModelRenderCompiler {
public:
    // Targets, movie, fragments and texture, once; every reader calls it first.
    void CreateResources();
    int32_t ResourcesCreated() const { return m_resourceState == 2; }
    // Made again on next use: the fragment ids and textures belong to the shader builder and texture table of the
    // game that ends.
    void ForgetResources();
    int32_t GetOverlayTexture();
    int32_t GetObjectTexture();
    int32_t GetCompositeFragment();
    int32_t GetBioScanFragment();
    int32_t GetEdgeDetectFragment();
    int32_t GetObjectRenderFragment();
    KLTextureObjectBase* OverlayTextureObject();

    // The pre-render's layers: the object layer, then the 2D layer.
    void RenderLayers();
    void RenderObjectLayer();
    void RenderOverlayLayer();
    // The device screen through the held model, or without one the whole screen from the camera.
    void RenderScreenPass(KLTextureObjectBase* const* gbuffer, KLRenderTargetBase* sceneTarget, int32_t mode);
    // The held device model's screen drawn into another view's target (the water's refraction); nothing without a
    // held model or while the device is closed.
    void RenderIntoView(KLTextureObjectBase* const* gbuffer, KLRenderTargetBase* target, int32_t pass);
    // After the scene while a security camera is viewed (or forced): the layers and the screen lines.
    void DrawViewOverlay();
    void DrawDoorHighlights();
    // Four world points of the held device's screen; 0 without a held model.
    int GetScreenCorners(Vec4 out[4]);
    void UpdateOverlayMovie(float frames);
    // Draws a screen-sized texture over the 2D layer (the HUD map's screen); 0 when the layer is not there.
    int DrawIntoOverlay(int32_t texture);
    FlashMovie& OverlayMovie();

    // The door list of this frame: edge indices, at most 16.
    void ClearDoors() { m_doorCount = 0; }
    void AddDoorHighlight(int32_t edge);
    int32_t DoorCount() const { return m_doorCount; }
    int32_t Door(int32_t i) const { return i >= 0 && i < m_doorCount ? m_doors[i] : -1; }
    // The edge colour after this frame's step towards the scan mode's console colour.
    const float* StepEdgeColour();
    const float* EdgeColour() const { return m_edgeColour; }
    void ResetEdgeColour() { m_edgeColourSet = 0; }
    // The beams of one tripmine: ring and grids, drawn through the image pass.
    void DrawTripmineBeams(const ZeptLayerContent& mine, const float* faceLengths);

    // Compiler slots for the held device model's screen part.
    void Compile(KLRenderCompileContext& context) override;
    void SelectPartFragments(KLRenderCompileContext& context, KLShaderDescription& description) override;
    // The edge fragment is the screen part's output: the material's colour writers leave the key.
    void AdjustPartKey(KLRenderCompileContext& context, ShaderKey& key) override;
    void SetBlendStates(KLRenderCompileContext& context) override;
    void SetSamplerStates(KLRenderCompileContext& context) override;
    void SetTextures(KLRenderCompileContext& context) override;
    void SetMaterialConstants(KLRenderCompileContext& context) override;

    int32_t deviceModel = 0;  // the held device's model instance, 0 none
    int32_t forceLayers = 0;
    float ringStart = -1.0f;
    // Screen passes drawn, composites drawn, overlay draws (the console's and the tests' counts).
    int32_t screenPasses = 0, overlayDraws = 0, layerFrames = 0;
    // Character highlights submitted (the tests' count).
    int32_t characterHighlights = 0;

private:
    void RenderHighlights(uint32_t flags);
    void DrawFullScreenView(KLTextureObjectBase* const* gbuffer, KLRenderTargetBase* sceneTarget);
    void DrawLayersOverScreen();

    int32_t m_resourceState = 0;
    KLTextureObjectBase* const* m_gbuffer = nullptr;
    KLRenderTargetBase* m_sceneTarget = nullptr;
    int32_t m_screenLines = 0, m_edgeStrip = 0;
    int32_t m_fragments[4] = {};  // composite, bio scan, edge detect, object render
    int32_t m_doors[kZeptMaxDoors] = {};
    int32_t m_doorCount = 0;
    float m_edgeColour[4] = {0, 1, 1, 1};
    int32_t m_edgeColourSet = 0;
};
QenZeptEffect& GameZeptEffect();
// A bone's matrix of a model instance (the animation's; null: no screen corners).
extern int (*g_ZeptEffectBoneMatrix)(int32_t model, int32_t bone, Matrix4& out);

// A character of the bio scan: its model instance and whether it is friendly to the player.
struct ZeptScanCharacter {
    int32_t model;
    int32_t friendly;
};
// The characters the bio scan highlights, at most max; null: no character is highlighted.
extern int32_t (*g_ZeptScanCharacters)(ZeptScanCharacter* out, int32_t max);
// A tripmine's own values: its range and beam count from its asset's item record, and the six beam lengths from
// its physics body (the answer's bit 1: lengths given). Null or 0: a 200-unit ring and one face of 500-unit beams.
extern int (*g_ZeptTripmineValues)(int32_t content, float& range, int32_t& beamCount, float lengths[6]);

// Bio view: no camera viewed, no hack game, bio scan.
bool ZeptBioView();
// Whether the pre-render draws the device's layers this frame.
int ZeptViewWanted();
// Releases the targets and the movie (game shutdown).
void ReleaseZeptEffect();
