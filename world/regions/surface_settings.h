#pragma once
// Surface environment settings: the words of an EnvironmentSettings record that the map's builders
// and its blend touch, the map's override state, and the model layer's seam that takes a built record.
#include <cstdint>

#include "app/core/environment_settings.h"

// Words of an EnvironmentSettings record.
constexpr int kEnvTexture = 0;     // resolved texture id; 0 marks a record never set
constexpr int kEnvKind = 1;        // low 16 bits the dirt kind, bit 16 a fixed phase
constexpr int kEnvId = 2;          // uid of the dirt-settings record it was built from, 0 for defaults
constexpr int kEnvTextureRef = 3;  // packed asset reference of the texture
constexpr int kEnvTransform = 4;   // u row (u from x, y, z, offset), then the v row; the eight saved words
constexpr int kEnvUFromX = 4, kEnvUFromY = 5, kEnvUOffset = 7, kEnvVFromY = 9, kEnvVFromZ = 10;
constexpr int kEnvScales = 12;     // four scale values
constexpr int kEnvGroups = 16;     // six groups of four
constexpr int kEnvFades = 40;      // four fade values
constexpr int kEnvExtension = 44;  // the kind's 12-word block
constexpr int kEnvLayerMix = 45;
constexpr int kEnvClip = 56;       // u1, u2, v1, v2; kEnvNoClip for none
constexpr int kEnvHeights = 64;    // three height offsets of kinds 2..7
constexpr int kEnvFurtherFade[2] = {71, 75};
constexpr int kEnvMode = 76;       // cross-fade mode, signed; -1 while fading out
constexpr int kEnvAmount = 77;
constexpr int kEnvCurrent = 81, kEnvPrevious = 85;
constexpr float kEnvNoClip = 1e23f;
constexpr uint32_t kEnvFixedPhase = 0x10000u;
// A content reference names connected content when this is added to its index.
constexpr int kZWConnectedContentPart = 0x1000000;

// What the blend reads of the map besides its global fade (the first of the blend pair): the record
// blended towards while an override is set (the editor's preview of a dirt-settings record, a scripted
// change) and its blend. The map's second blend value and environment records drive the region
// transition, so the override keeps its own.
struct ZWSurfaceSettingsState {
    float blend = 0.0f;            // 0: no override; 0 after a clear
    EnvironmentSettings settings;  // its cross-fade mode and target block drive the records' cross-fade
    uint32_t overrideId = 0;
    uint32_t overrideKind = 0;     // low 16 bits the kind; bit 16 taken from the last record blended
    uint32_t saved[8] = {};        // the transform of the last unset record replaced by the override
    uint32_t dirtSettingsWord = 1; // 0: every refresh gives surfaces the defaults only
};

// Applies a built record to part `part` of a model instance (-1: every part). Filled by the model layer;
// a handle of 0 or a record without a resolved texture changes nothing.
struct ZWSurfaceModelOps {
    void (*apply)(uint32_t handle, int part, const EnvironmentSettings& settings);
    // Texture id of a texture entry's path, 0 when it is not loaded.
    int32_t (*findTexture)(const char* path);
};
extern ZWSurfaceModelOps g_ZWSurfaceModelOps;

class ZWMap;
// The global-fade step alone.
void FadeSurfaceSettings(EnvironmentSettings& settings, const ZWMap& map);
// Cross-fade mode -1, the current target block from the override's, cross-fade amount = amount.
void StartSettingsFade(const ZWMap& map, EnvironmentSettings& settings, float amount);
void SetSettingsFadeOut(EnvironmentSettings& settings, float amount);

// Console: "zw.surfaceoverride UID BLEND" previews a dirt-settings record on every surface of the live
// map; "zw.particlesystems" prints the particle systems started and live.
void RegisterSurfaceSettingsCommands();
