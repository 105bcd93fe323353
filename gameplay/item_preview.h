#pragma once
// The inventory item preview: the selected item as a slowly turning model, drawn alone by a small deferred
// renderer of its own into a 384 x 384 texture, lit by one light borrowed from the light set, seen from a camera
// placed by the model's size. The movies show the texture as bitmap -1. Main thread (the pre-render pass).
#include <cstdint>

#include "app/core/maths.h"
#include "models/instances/model_instance_table.h"
#include "render/texture_object.h"

class KLDeferredRenderer;
class QenMap;
struct ZWAsset;

// The camera's distance for a model of radius r whose bounds' centre lies d from its position, seen with the field
// of view (degrees): (r + (d - r) x 0.5) / tan(fov / 2) + 1.
float PreviewCameraDistance(float radius, float centreToPosition, float fieldOfViewDegrees);
// The shared spin: 2 degrees a frame, wrapped below 360.
float AdvancePreviewSpin(float degrees);

class InventoryPreview {
public:
    static constexpr int32_t kSize = 384;
    static constexpr uint32_t kLightMask = 16;

    void Construct();
    // Drops the asset and its model, returns a borrowed light (switched off, with a new stamp).
    void Reset();
    // Shows the kind-5 asset of a packed reference (group << 16 | slot); null when the map has none.
    const ZWAsset* SetAsset(QenMap& map, int32_t reference);
    void RequestReset() { resetRequested = true; }
    bool CreateTargets();
    // Reset, and the texture and the renderer let go.
    void Release();
    // The inventory screen's selection, once a frame before the draw: the selected entry's item asset (packed
    // reference, -1 while none is selected) is shown when the selection changes; a cleared selection lets go of
    // the item it showed. Between changes the movies' own previews stand.
    void FollowSelection(QenMap& map, int32_t selectedReference);
    // The per-frame draw; 1 when the model was drawn into the texture.
    int Render();
    int32_t GetTextureHandle();
    // An asset is shown and its model is there.
    bool IsLoaded() const { return asset && model; }

    bool targetsCreated = false;
    bool active = false;
    bool resetRequested = false;
    int32_t assetReference = -1;
    int32_t lightIndex = -1;
    const ZWAsset* asset = nullptr;
    ModelInstanceHandle model = 0;  // the preview's own copy of the asset's model, hidden outside the draw
    KLTextureObject texture;
    KLDeferredRenderer* renderer = nullptr;
    Vec3 cameraPoint{1.0f, 0.0f, 20.0f, 0.0f};
    float fieldOfView = 45.0f;
    float height = 20.0f;
    float sideOffset = 0.0f;
    float lastDistance = 0.0f;  // the camera distance of the last draw
    int32_t drawn = 0;          // draws since the targets were made
    int32_t followed = -1;      // the selection's asset last followed, -1 none
};

// The game's one preview (the inventory's).
InventoryPreview& GameInventoryPreview();
extern float g_PreviewSpinDegrees;

// The script owner's preview rows, the pre-render pass's draw, the movies' bitmap -1 and the console command
// "qenta.debugpreviewmodel group name". Start-up, once.
void InstallInventoryPreview();
