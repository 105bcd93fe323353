#pragma once
// The game's material extension (slot kExtensionSlotGame) on every part material of a game model: which map record
// the model stands for, how it is highlighted, tinted, wet, faded, glowing, hidden until scanned or outlined, and
// the hero light of this frame. Game code never touches the materials: the per-model setters below create the
// extension on each part when missing and write the field; where the value reaches the compiled batch they raise
// the owning material's change counter so the part's batch is compiled again. Main thread.
#include <cstdint>

#include "models/instances/model_instance_table.h"
#include "render/shader/material.h"

struct LightRecord;

// Extension flags.
constexpr uint32_t kQenExtDeviceMarked = 0x1, kQenExtClipDither = 0x2, kQenExtWetNoBeta = 0x4,
                   kQenExtWaterGlow = 0x20;
// Highlight sources.
constexpr int32_t kHighlightContent = 1, kHighlightPulse = 2, kHighlightRecord = 3, kHighlightScannable = 4;

// A model's water-level record: bounds, five distances and levels, scale, count and the active word.
struct QenWaterLevelRecord {
    float bounds[4] = {};
    float distances[5] = {};
    float levels[5] = {};
    float scale = 1.0f;
    int32_t count = 0;
    int32_t active = 0;
};

class QenMaterialExtension : public KLMaterialExtension {
public:
    // Part i's extension, made and attached when the slot is empty; null for a negative index, one at or past the
    // part count, a handle of 0 or less, a part without a material, or no memory.
    static QenMaterialExtension* GetOrCreate(int32_t part, ModelInstanceHandle handle);
    // Clears the hero-light attachment.
    void ResetState() override { heroLight = nullptr; }

    uint32_t flags = 0;
    int32_t contentIndex = -1;
    int32_t connectedIndex = -1;
    int32_t edgeIndex = -1;
    int32_t rectangleIndex = -1;
    uint32_t tintMask = 0;                  // derived by the compiler
    const void* highlightRecord = nullptr;  // read by highlight source 3
    int32_t highlightSource = 0;
    int32_t highlightKind = 0;  // 1 usable, 2 climbable, 3 shootable (derived)
    int32_t scanHidden = 0;     // non-zero: drawn only in the device scan; 2 gives the zero time constant
    float water[8] = {};
    float dither[4] = {20.0f, 100.0f, 0.0f, 1.0f};
    float surfaceLevel = 0.0f, wetScroll = 0.0f, wetAmount = 0.0f;  // derived
    float wetTint[3] = {};                                          // 1 - b, 1 - g, 1 - r (derived)
    int32_t tintValid = 0;                                          // derived
    float glow[4] = {};
    int32_t deviceTag = 0;
    int32_t outlineState = 0;
    float outlineFade = 0.0f;
    float outlineTimer = 0.0f;
    int32_t levelCount = 0;  // derived
    const QenWaterLevelRecord* waterLevels = nullptr;
    const LightRecord* heroLight = nullptr;  // this frame only
    // The map's uid of the model (read back by the device view) and the item it shows.
    uint32_t uid = 0;
    int32_t itemIndex = -1;
};

// The per-model setters; each returns 0 for a dead handle, else 1.
int AttachModelHeroLight(ModelInstanceHandle handle, const LightRecord* light);
int SetModelClipDitherFade(ModelInstanceHandle handle, float a, float b);
int SetModelClipDither(ModelInstanceHandle handle, int on);
int SetModelWaterValues(ModelInstanceHandle handle, const float values[8]);
int SetModelMaterialExtensionValue(ModelInstanceHandle handle, int32_t edge);
int SetModelRectangleIndex(ModelInstanceHandle handle, int32_t rectangle);
int SetModelHighlightRecord(ModelInstanceHandle handle, const void* record);
int SetModelConnectedContentIndex(ModelInstanceHandle handle, int32_t index);
int SetModelContentIndex(ModelInstanceHandle handle, int32_t index);
int SetModelContentHighlight(int32_t source, ModelInstanceHandle handle, int32_t content);
int SetModelScanHidden(ModelInstanceHandle handle, int32_t value);
// Also every part of every child model attached to the model.
int SetModelDeviceTag(ModelInstanceHandle handle, int32_t tag);
int SetModelUidTag(ModelInstanceHandle handle, uint32_t uid);
int SetModelItemIndex(ModelInstanceHandle handle, int32_t item);
// Per part.
int SetModelPartWaterLevels(ModelInstanceHandle handle, int32_t part, const QenWaterLevelRecord* record);
int SetModelPartWaterGlow(ModelInstanceHandle handle, int32_t part, const float colour[4]);
int SetModelPartDeviceMarked(ModelInstanceHandle handle, int32_t part);

// The extension of part i's material, null when it has none.
const QenMaterialExtension* GetModelMaterialTag(ModelInstanceHandle handle, int32_t part);
