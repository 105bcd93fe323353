#pragma once
// Decal placement by hand from an attached editor: the editor picks a decal set and a decal, the game shows it
// under the cursor on whatever model the view ray meets, the user turns and scales it, and the result goes back
// as a placement report (a new decal) or a decal commit (an existing one). A decal set is a world material of the
// world decals (its key the material's id, its entries the decal kinds its variants name), the preview and the
// final decal are requests of their queue, the input and the pick are the game's decal layer's, and the decal
// camera is the editor's free camera ("NetCam").
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/core/maths.h"

constexpr int kEditorDecalPreviewLimit = 100;

struct EditorDecalState {
    int32_t phase;          // 0 idle, 1 placing, 2 orienting
    int32_t requestedMode;  // 0 off, 1 placing, 2 orienting, 3 finish
    int32_t newDecal;
    uint32_t setKey, setTag;
    int32_t setRow, entryIndex;
    uint32_t decalKey;
    int32_t targetModel;
    uint32_t pickWords[3];
    uint32_t pickedId;
    Vec4 position, anchor, direction;
    Vec4 normal;  // the pick's surface normal, world axes
    Vec4 up;      // the fitted triangle's edge in the model's frame: the decal's up before its angle
    int32_t anchored;
    float scale, angle;
    uint32_t miscValue;
    uint32_t lastCommandWord;  // payload word 1 of the last command
};
extern EditorDecalState g_EditorDecal;
void ResetEditorDecal();

// Commands 0x10000012-0x10000019 and 0x1000002A; 1 when the id is one of them.
int EditorDecalCommand(uint32_t id, const uint8_t* payload, uint32_t size, int currentArea);
// Once per frame ("Update9").
void EditorDecalSync(float ticks);

// Where the reports go: the editor's queue unless a sink is set (tests).
using EditorReportSink = void (*)(const uint8_t* message, size_t length);
void SetEditorReportSink(EditorReportSink sink);
// A report of 32-bit words to the editor (or the sink).
void SendEditorReport(uint32_t id, const std::vector<uint32_t>& words);
