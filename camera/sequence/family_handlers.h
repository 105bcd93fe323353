#pragma once
// The key family handlers: the engine's defaults of the camera, light, door, particle, script and
// game families, and the game's handlers that RegisterSequenceHandlers puts over them.
#include <cstdint>

class ZWMap;

// Stores the engine's family defaults (called by InstallEngineSequenceHandlers).
void InstallEngineFamilyHandlers();
// Stores the game's family handlers (called by RegisterSequenceHandlers after the engine's).
void RegisterGameFamilyHandlers();

// The game's camera bookkeeping a Camera track's qualifier (0..3) selects: a camera-id word here
// beside the map's slot-reference word of the same entry.
constexpr int kSequenceCameraEntries = 4;
extern uint32_t g_SequenceCameraIds[kSequenceCameraEntries];
// Entries 0 and 1 drive "SequenceCam1" and "SequenceCam2" into the shown view (the map's default
// camera id); 2 and 3 name no camera. At the start of play.
void SetUpSequenceCameraEntries(ZWMap& map);

// Light handlers' shared pieces, for the bench.
void MarkLightChanged(ZWMap* map, int light);
