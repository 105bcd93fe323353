#pragma once
// The light editor: a developer mode of the running game that edits the light set live. It flies a camera of its
// own (or orbits the current light), selects one of the 256 records, moves, aims, resizes, recolours, retypes and
// switches it with mouse drags and Ctrl, Shift and Space, edits the ambient colour and the per-object light budget,
// shows which lights reach an object, undoes and redoes over 32 snapshots of the whole set, and loads and saves
// the light-set file. While it is open the light lock keeps every other writer off the lights; the editor lifts
// it only inside its own update and overlay. Records from the region light window on (160-255) are shown but
// never changed: no control, paste, reset or undo touches them and a saved file carries them as off records.
// Main thread, inside the engine frame.
#include <cstdint>

#include "app/core/maths.h"
#include "app/input.h"
#include "render/light_set.h"

constexpr int32_t kLightEditorSnapshots = 32;
constexpr int32_t kLightEditorSettleFrames = 4;
constexpr int32_t kLightEditorGroups = 32;
// Records the editor may change: those below the region light window.
constexpr int32_t kLightEditorEditableRecords = kFirstRegionLightRecord;

// Main menu states beyond the twelve items.
enum : int32_t { kLightMenuAmbient = 99, kLightMenuTextureBrowser = 100, kLightMenuPostProcess = 101 };
// Main menu items.
enum : int32_t {
    kLightItemAmbient = 1, kLightItemLoad, kLightItemSave, kLightItemTexture, kLightItemUndo, kLightItemRedo,
    kLightItemTimers, kLightItemViewer, kLightItemQuickSpecular, kLightItemMaxLights, kLightItemPostProcess,
    kLightItemQuit,
};
constexpr int32_t kLightMenuItems = 12;

struct LightEditorUndoRing {
    LightSet* snapshots = nullptr;  // 32 images, null when the ring could not be allocated (no undo then)
    int32_t current = 0, oldest = 0, newest = 0;
    int32_t pending = 0;  // a control other than 0 is or was active since the last snapshot test
};

struct LightGroupEntry {
    char name[32];
    uint32_t mask;
};
struct LightGroupTable {
    LightGroupEntry entries[kLightEditorGroups];
    int32_t count = 0;
    // One entry, "Everything" with every bit.
    void Reset();
    // The entry whose mask equals the light's (0 counts as every bit); 0 when none does.
    int32_t Find(uint32_t mask) const;
};

// What the editor read of the input layer this frame.
struct LightEditorInput {
    uint8_t down[256];
    uint8_t edge[256];       // went down this frame, or a repeat of a held arrow key
    uint32_t mouseButtons;   // 0x10 left, 0x20 right, 0x40 middle
    int32_t mouseDx, mouseDy;
    // The first joypad's buttons, with edges; buttons 0 and 2 repeat as the arrows do. No control reads them.
    uint8_t padDown[kPadButtonCount];
    uint8_t padEdge[kPadButtonCount];
};

struct LightEditorState {
    int32_t open = 0;
    char fileName[260] = {};
    int32_t panelFont = 0, panelTexture = 0;
    float rememberedFieldOfView = 0.0f;
    // The play action sets were on when the editor opened: closing switches them back on.
    int32_t playInputWasOn = 0;
    int32_t settleFrames = kLightEditorSettleFrames;
    int32_t currentLight = 0;
    int32_t mainMenu = 0;       // 0 closed, 1-12 the highlighted item, 99-101 the editing states
    int32_t lightMenuRow = 0;   // 0 closed, 2-7
    int32_t listPanel = 0;
    int32_t viewer = 0, viewerSlot = 0;
    int32_t lightLocked = 0;
    int32_t control = 0, rangeEnd = 0, modifiers = 0;
    int32_t textureIndex = 0;
    int32_t timersPaused = 0;
    float sceneSize = 1.0f;
    // Camera: degrees; pitch within -88..88.
    Vec3 cameraPosition = {};
    float yaw = 0.0f, pitch = 0.0f, orbitDistance = 100.0f;
    Vec3 smoothedEye = {}, smoothedLook = {0.0f, 0.0f, 1.0f, 0.0f};
    LightRecord clipboard = {};
    int32_t clipboardValid = 0;
    LightEditorUndoRing undo;
    LightGroupTable groups;
    // Input history: the keys of the previous editor frame and how many frames each has been held.
    uint8_t previousKeys[256] = {};
    uint16_t heldFrames[256] = {};
    uint8_t previousPad[kPadButtonCount] = {};
    uint16_t padHeldFrames[kPadButtonCount] = {};
};
extern LightEditorState g_LightEditor;

// Opens (1) or closes (0) the editor; see the file comment. Returns 1.
int OpenLightEditor(int open, int32_t panelFont, int32_t panelTexture, const char* fileName);
// One editor frame: 1 when it ran, 0 while closed.
int UpdateLightEditor();
int IsLightEditorOpen();
// The editor's camera as the renderer's view (the smoothed eye and look-at point); the game's camera steps call
// it in place of the game camera while the editor is open.
void ApplyLightEditorView();
// The largest extent of the model instances' bounding spheres along x, y or z, at least 1.
float ComputeLightEditorSceneSize();
// The editor's camera axes from its yaw and pitch (up is -z).
void LightEditorCameraAxes(Vec3& forward, Vec3& right);
// Undo and redo can act.
int LightEditorCanUndo();
int LightEditorCanRedo();
// Menu items of the main menu by their number (1-12), as they read now.
const char* LightEditorMenuLabel(int32_t item, char* buffer, int32_t size);
// The frame's input from the input layer (keyboard table, mouse movement) with edges and arrow repeats formed
// against the editor's own history. Called by the update; the tests read it too.
void ReadLightEditorInput(LightEditorInput& in);
// The Ctrl+L check of the game update: opens the editor with the first debug font, the white panel texture and
// "test.klf" when a Ctrl key is held and L goes down.
void CheckLightEditorKey();

// Drawn after the scene while the editor is open; returns 1 whether open or not.
int DrawLightEditorOverlay();
// One light's wire gizmo: mode 0 normal, 1 selected, 2 selected and overflowing.
void DrawLightGizmo(int32_t index, int32_t mode);

// What the overlay draws through: the renderer's debug text, ribbons, circles and screen quads by default; the
// tests record the calls. A quad maps texture coordinates (s0, t0)-(s1, t1) onto its corners.
struct LightEditorDrawCalls {
    int (*text)(const char* text, float x, float y, uint32_t colour, int32_t font, int32_t size);
    int (*lineStrip)(const Vec3& eye, int32_t count, const Vec3* points, float width, uint32_t colour);
    int (*circle)(const Vec3& centre, const Vec3& normal, float radius, float width, int32_t segments,
                  uint32_t colour);
    int (*quad)(float x, float y, float width, float height, int32_t texture, uint32_t colour, float s0, float t0,
                float s1, float t1);
};
extern LightEditorDrawCalls LightEditorDraw;
// The first light of the list panel for the current light.
int32_t LightListFirstRow(int32_t currentLight);
