#include "game/editor_words.h"

#include <cstring>

int32_t EditorRefreshRequests[6] = {};
int32_t EditorReloadRequest = 0;
int32_t LevelInPlay = 1;
int32_t FreeCameraView = 0;
int32_t MapDataFullLoad = 0;
const char* EditorStatusMessage = "";
EditorCameraReportWords EditorCameraReport = {};
int32_t EditorViewFlags = 0;
int32_t EditorDebugView = 0;
uint32_t EditorSelection[2] = {};
uint32_t EditorSelectionB[2] = {};
EditorModelRequestWords EditorModelRequest = {};
int32_t ModelColourMode = 0;
int32_t SequenceReportEnabled = 0;
int32_t ActiveEditorSequence = -1;

void ResetEditorWords() {
    std::memset(EditorRefreshRequests, 0, sizeof EditorRefreshRequests);
    EditorReloadRequest = 0;
    LevelInPlay = 1;
    FreeCameraView = 0;
    MapDataFullLoad = 0;
    EditorStatusMessage = "";
    EditorCameraReport = {};
    EditorViewFlags = EditorDebugView = 0;
    EditorSelection[0] = EditorSelection[1] = EditorSelectionB[0] = EditorSelectionB[1] = 0;
    EditorModelRequest = {};
    ModelColourMode = 0;
    SequenceReportEnabled = 0;
    ActiveEditorSequence = -1;
}
