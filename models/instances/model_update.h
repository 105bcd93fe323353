#pragma once
// The models' step of each game update: the statistics snapshot of the model counts, then the reset of the part
// materials' per-update extension state (the hero light) and the release of the extensions not kept.
#include <cstdint>

// The counts the statistics display reads, as the last update left them.
struct ModelCountSnapshot {
    int32_t instanceBound = 0;  // handles below this bound may be alive (the instance table's high-water count)
    int32_t textures = 0;       // usable texture entries
    int32_t scenes = 0;         // loaded scenes
    int32_t flarePoints = 0;    // flare points attached to instances
    int32_t sceneEffects = 0;   // effect records of the loaded scenes
    int32_t modelsSubmitted = 0, modelsDrawn = 0;  // the renderer's last finished frame
};
extern ModelCountSnapshot g_ModelCountSnapshot;

// What the update step did since the game began (cleared at its shut-down).
struct ModelUpdateCounts {
    uint32_t updates = 0;    // steps run
    uint32_t released = 0;   // extensions released by the resets
};
extern ModelUpdateCounts g_ModelUpdateCounts;

void SnapshotModelCounts();
// The snapshot as the statistics display shows it, under the engine's frame line; the length written.
int FormatModelCountLine(char* out, int32_t size);
// That line in the statistics display's second row (while the display shows).
void DrawModelCountStatistics();
// Snapshot, then ResetModelMaterialExtensions; runs at the start of each game update, before anything attaches this
// update's hero light.
void RunModelUpdateStep();
// "Models: ..." line of the counts; clears g_ModelUpdateCounts and the snapshot.
void ReportModelUpdateCounts();
