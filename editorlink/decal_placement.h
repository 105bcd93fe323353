#pragma once
// Decal placement by hand from an attached editor: the editor picks a decal set and a decal, the game shows it
// under the cursor on whatever model the view ray meets, the user turns and scales it, and the result goes back
// as a placement report (a new decal) or a decal commit (an existing one). The decal layer, its decal sets and
// the static batch queue that draws the preview belong to lighting and effects and to streaming; they are
// reached through g_EditorDecalServices.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/core/maths.h"

// The layer's input of one frame: edge-triggered keys and the two mouse movement values.
struct ZWDecalInput {
    int confirm, cancel, toggle, hold;
    float moveA, moveB;
};

// What the pick along the view ray hit.
struct ZWDecalPick {
    int32_t model;      // model-instance handle, -1 none
    uint32_t pickedId;
    uint32_t words[3];  // pick words 1-3, passed on in the reports
    Vec4 position;
    Vec4 normal;
};

// One decal for the static batch queue: the preview and the final decal.
struct ZWDecalDraw {
    Vec4 position;   // world point; w the angle in radians
    Vec4 anchor;     // on the model, in its frame
    Vec4 direction;  // in the model's frame
    float scale;
    int32_t setRow, entryIndex, model;
    uint32_t decalKey;
};

struct EditorDecalServicesTable {
    void (*updateInput)(ZWDecalInput& input);
    // The view camera's world matrix: rows right, up, view direction, position.
    int (*cameraMatrix)(Matrix4& out);
    int (*pickOnModel)(const Matrix4& camera, ZWDecalPick& hit);
    int (*findDecalSet)(uint32_t setKey);
    int (*findSetEntry)(int setRow, uint32_t setTag);
    int (*staticBatchCount)();
    void (*queueStaticBatchEntry)(const ZWDecalDraw& draw);
    void (*setDecalDisplayValue)(uint32_t setKey, uint32_t decalKey, float value);
    void (*removeDecalFromSet)(uint32_t setKey, uint32_t decalKey, int renumber);
    int32_t (*decalModel)(uint32_t decalKey);
    int (*modelMatrix)(int32_t model, Matrix4& out);
    void (*fitDecalToModel)(int32_t model, Vec4& anchor, const Vec4& direction);
    uint32_t (*nextDecalKey)();
    void (*aimDecalCamera)(const Vec3& eye, const Vec3& target, const Vec3& up);
    int (*canEditDecals)(int area);
};
extern EditorDecalServicesTable g_EditorDecalServices;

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
