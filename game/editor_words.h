#pragma once
// Game-state words that the editor link's commands write and the game update reads: the refresh and reload
// requests (work for the next pass, cleared once done), the view and selection words, the editor camera
// report and the status text of a failed map-data load.
#include <cstdint>

// Refresh requests 1-5 (index 0 unused): 1 lights changed, 2 placed sounds and the view, 3 sound sources and
// map records, 4 particle systems, 5 everything of a loaded area.
extern int32_t EditorRefreshRequests[6];
// A full rebuild of the play state at the next frame.
extern int32_t EditorReloadRequest;
extern int32_t LevelInPlay;
extern int32_t FreeCameraView;
extern int32_t MapDataFullLoad;
extern const char* EditorStatusMessage;

struct EditorCameraReportWords {
    float position[4];
    float target[4];
    int32_t area;
    int32_t valid;
};
extern EditorCameraReportWords EditorCameraReport;
extern int32_t EditorViewFlags;
extern int32_t EditorDebugView;
extern uint32_t EditorSelection[2];
extern uint32_t EditorSelectionB[2];

struct EditorModelRequestWords {
    uint32_t words[4];
    float vector[4];
    int32_t pending;
};
extern EditorModelRequestWords EditorModelRequest;
extern int32_t ModelColourMode;
extern int32_t SequenceReportEnabled;
// The current area's sequence the editor plays (its index), -1 none.
extern int32_t ActiveEditorSequence;

// Clears every word (game initialisation and the tests).
void ResetEditorWords();
