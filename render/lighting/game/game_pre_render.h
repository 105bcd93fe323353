#pragma once
// The game pre-render: once per frame, after the scene has begun and before the game render list, everything the
// main view samples later is rendered or prepared in a fixed order (water particles, the device screen
// rectangle, the water window quad, the reflection candidate list, glass, wet maps, the device view, signs, movies
// drawn into textures, the mini-map), each step behind its thread-timeline marker and with its stamps in the
// frame time ring. Participants of higher subsystems are entries of the table below; a null entry's step is
// skipped. Main thread, inside the frame lock.
#include <cstdint>

#include "app/core/maths.h"

struct QenGameView;

constexpr int32_t kReflectionCandidates = 2047;
constexpr int32_t kFrameTimeRing = 32;

struct ReflectionCandidate {
    int32_t handle;
    int32_t kind;  // 0 plain, 1 content, 2 edge attachments and the water-power target, 3 items, 16 characters
};
struct ReflectionCandidateList {
    ReflectionCandidate entries[kReflectionCandidates];
    int32_t count = 0;
};
extern ReflectionCandidateList g_ReflectionCandidates;

// The frame time ring: the last 32 stamps with their names.
struct FrameTimeStamp {
    const char* name;
    uint64_t counter;
};
void StampFrameTime(const char* name);
// Stamp i back from the newest (0 the newest); {null, 0} past the stamps made.
FrameTimeStamp GetFrameTimeStamp(int32_t back);

struct GamePreRenderServices {
    // Water (12).
    int (*waterVisualsExist)();
    void (*waitForWaterParticles)();
    void (*preRenderWaterParticles)();
    void (*setWaterWindowQuad)(int32_t volume, const Vec4 corners[4]);
    void (*expireWaterVolumes)();
    void (*preRenderWaterParticulates)(int32_t waterMode);
    int32_t (*waterPowerTargetModel)();
    void (*publishReflectionCandidates)(const ReflectionCandidate* list, int32_t count);
    void (*renderWaterReflection)();
    void (*uploadWaterBumpMap)();
    // Gameplay (24); the editor link's editor mode is the game update's EditorModeSwitch.
    void (*renderItemPreview)();
    // The device and the front end (23).
    int (*zeptScreenCorners)(Vec4 corners[2]);
    void (*createZeptResources)();
    int (*zeptViewWanted)();
    void (*preRenderZeptView)(const QenGameView& view);
    void (*preRenderSigns)(const QenGameView& view);
    void (*renderMiniMap)();
    // The game flow (2): movies drawn into textures, the wet-map request flag, the game's water mode word.
    void (*preRenderFlashMovies)();
    int32_t (*waterModeWord)();
    // Characters (15): the player's and the characters' models that the reflection shows.
    int32_t (*addCharacterCandidates)(ReflectionCandidateList& list);
    // Glass panes (lighting and effects).
    void (*preRenderGlassOverlay)();
    // The game update's task list waited for before the device view.
    void (*waitForUpdateTasks)();
};
extern GamePreRenderServices g_GamePreRenderServices;

// Raised by the wet-map request of the game flow; the pre-render uploads the bump map and clears it.
extern int32_t WetMapRequestFlag;

// The device screen rectangle of this frame (pixels; the full screen when the device gives no corners or a corner
// lies at or behind the camera).
struct ZeptScreenRect {
    int32_t left, top, right, bottom;
};
ZeptScreenRect GetZeptScreenRect();
// The rectangle of two world corners through view x projection on a screen of width x height.
ZeptScreenRect ComputeZeptScreenRect(const Vec4 corners[2], const Matrix4& viewProjection, int32_t width,
                                     int32_t height);
// Whether the reflection list is rebuilt in this front-end state.
bool ReflectionStepRuns(int32_t state);
// Rebuilds the candidate list from the main view's regions; false when the view has no region (list kept).
bool BuildReflectionCandidates(const QenGameView& view, int32_t target);
// Adds one model while the list has room, its handle is non-zero and names a live, shown instance.
bool AddReflectionCandidate(ReflectionCandidateList& list, int32_t handle, int32_t kind);

void GamePreRender(void* user);
// Registers GamePreRender as the game's pre-render hook.
void InstallGamePreRender();
