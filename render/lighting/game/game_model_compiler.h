#pragma once
// The game model render compiler: every part of a game model the game render list draws in the deferred view is
// compiled through the one global instance, which adds on top of the model compile what the part's game material
// extension asks for: the map record's tint, wet surfaces and water levels, the camera-occluder dither, the
// water-power glow, object flashes and highlights, the hero light, objects hidden until the device scan shows
// them and the device's stencil-marked objects. Without an extension a part compiles as with the model compiler.
// Compiles run on the submission's task threads; the flash level is the only state shared between them.
#include <cstdint>

#include "models/drawing/model_part_drawing.h"
#include "models/instances/model_material_tags.h"

struct ZWContent;

// List flags the compiler gives (above the lists' own low byte): drawn in the device scan, stencil-tested
// against the device's marks, and writing those marks.
constexpr uint32_t kListScanVisible = 0x100, kListScanHidden = 0x200, kListDeviceMarked = 0x400;

// What the compiler asks of the player, the device and the gameplay items (null entries answer no); the scan
// achievements it reads from the achievement table itself.
struct GameModelCompilerServices {
    int (*playerScanActive)();             // the player's device scan word is set
    int (*deviceRemoteCamera)();           // the device's remote-camera word
    int (*deviceSurfaceEnabled)();         // the device state's mode test
    int32_t (*itemClassOfContent)(int32_t content);  // item class of the content's asset, -1 none
    int (*contentCollectableTaken)(int32_t content);  // 1 no collectable or collected
    // The device effect (its resources made on the first call): the 2D layer's and the object layer's textures,
    // 1 when both exist; its composite and object-render fragments, 0 none.
    int (*deviceCompositeTextures)(int32_t textures[2]);
    int32_t (*deviceCompositeFragment)();
    int32_t (*deviceObjectRenderFragment)();
};
extern GameModelCompilerServices g_GameModelCompilerServices;

struct QenTintResult {
    uint32_t colourA = 0, colourB = 0, partMask = 0;
    int32_t valid = 0;
};

struct QenObjectHighlight {
    float colour[4] = {};   // C
    float flash = 0.0f;     // F
    int32_t mode = 0;
    float diffuse[4] = {};  // D
};

struct ShaderKey;

class QenGameModelRenderCompiler : public KLModelRenderCompiler {
public:
    void Compile(KLRenderCompileContext& context) override;
    void SetBlendStates(KLRenderCompileContext& context) override;
    void SetSamplerStates(KLRenderCompileContext& context) override;
    void SetTextures(KLRenderCompileContext& context) override;
    void SetMaterialConstants(KLRenderCompileContext& context) override;
    // The game's fragment slots and options, added to the part's key.
    void SelectPartFragments(KLRenderCompileContext& context, KLShaderDescription& description) override;
    // A device-marked or scan-hidden part's output fragment replaces the material's colour writer.
    void AdjustPartKey(KLRenderCompileContext& context, ShaderKey& key) override;

    static float FlashLevel();
    static int32_t FlashTarget();
    static void ResetFlash();
};
extern QenGameModelRenderCompiler GameModelRenderCompiler;

QenMaterialExtension* GetCompileExtension(const KLRenderCompileContext& context);
// Brings the extension's derived values up to date; each change raises the material's counter.
void RefreshMaterialExtension(QenMaterialExtension& extension);
QenTintResult GetExtensionSourceRecord(const QenMaterialExtension& extension);
bool IsScanVisibleCollectable(const ZWContent* content, int32_t contentIndex);
QenObjectHighlight ComputeObjectHighlight(const KLRenderCompileContext& context);
// The scanner highlight's steps, shared by every view that compiles game parts: the stencil states of a part
// hidden until the device scan or marked by the device, the marked part's own textures (the device's two layers)
// and constants, and its fragments (the device's composite; a scan-hidden part its object render). Without the
// device effect a marked part writes its colour plainly.
void ApplyMaterialStencilStates(KLRenderCompileContext& context, const QenMaterialExtension& extension);
void ApplyScannerHighlightTextures(KLRenderCompileContext& context, const QenMaterialExtension& extension);
void SelectScannerHighlightFragments(const QenMaterialExtension& extension, KLShaderDescription& description);
// The output fragment those steps chose takes the place of the material's colour writer in the part's finished key
// (two writers of the first target do not link).
void ApplyScannerHighlightOutput(const QenMaterialExtension& extension, ShaderKey& key);
// One step of the flash timing for the frame counter: the target, the level moved towards it, and r.
uint32_t StepObjectFlash(uint32_t frame);

// Submits one model through the game compiler (the render list's mode 1), and the frame's models likewise.
void SubmitModelWithGameCompiler(int32_t handle, int32_t kind);
int SubmitFrameModelsWithGameCompiler(bool leaveOwnPass);
// Fills the render list's compiler entry; at game start, loads the game's fragments and the wall-water texture.
void InstallGameModelCompiler();
void LoadGameModelCompilerData();
