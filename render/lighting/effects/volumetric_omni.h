#pragma once
// Glow volumes: a soft, noisy haze filling an omni light's sphere of influence, faded where it meets the scene.
// One cone-mesh draw per light over the lit scene, its base disc of the outer radius centred on the light and
// facing the camera, the apex behind it. Drawn for the region light set's beam lights in "Render_VolOmnis" and by
// the owners of the player's and the water's glows. Main thread.
#include <cstdint>

#include "render/light_record.h"

// How a light is named for a volume draw: kind 0 an index into the light table, kind 1 an explicit record.
struct LightReference {
    int32_t kind;
    int32_t index = -1;
    const LightRecord* record = nullptr;

    // The kind word is left as it is: the owner sets it (SetRecord or directly) before the reference is drawn.
    LightReference() {}
    void SetRecord(const LightRecord* r) {
        kind = 1;
        record = r;
        if (!r) index = -1;
    }
    void Clear() { kind = 0, index = -1, record = nullptr; }
    // The record named, or null for an empty reference (also a table index outside the table).
    const LightRecord* Resolve() const;
};

constexpr int32_t kVolumeConeVertices = 36;
constexpr int32_t kVolumeConeIndexRoom = 40;
constexpr int32_t kVolumeConeIndices = 38;

struct VolumetricOmniMesh {
    float positions[kVolumeConeVertices * 3];
    uint16_t indices[kVolumeConeIndexRoom];
    int32_t made;
};

// Once at game start: the cone mesh, the constant ids and the shader of "volumetric_omnilight.frg" and
// "depth_soften.frg" with "_VarianceShadowMap" 1. Nothing when the fragment is loaded already.
void InitVolumetricOmniLights();
void CreateVolumetricOmniMesh();
// The three noise slots: "textures\fog\fog_05" (0, the default texture, until this has run).
void SetVolumetricNoiseTextures();
void DrawVolumetricLightBeam(const LightReference& light);
// Forgets the shader, mesh and noise slots (the renderer was restarted).
void ResetVolumetricOmniLights();

const VolumetricOmniMesh& GetVolumetricOmniMesh();
int32_t VolumetricNoiseTexture(int32_t slot);
