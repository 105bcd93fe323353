#pragma once
// The hand-held device's state: what it aims at every frame (doors, security cameras, scan objects,
// collectables, tripmines, characters in bio scan), the aim counter and reach strength, the activate
// action on each target kind, the two scan modes, and the view through a security camera (pan, tilt,
// zoom with their sounds, cycling over the cameras of the connected regions), and the device movie's
// menu put on screen. The world, the movies' calls, the sounds and the input are reached through
// g_ZeptServices; a null entry skips its step (no collectable owner: collectables are not offered; no
// hack game: a tripmine's hack is refused). Main thread only. Game units; dt counts 1/30 s frames.
#include <cstdint>

#include "app/core/maths.h"

enum ZeptTargetKind : int32_t {
    kZeptTargetNone = 0,
    kZeptTargetDoor = 1,
    kZeptTargetCamera = 2,
    kZeptTargetScanObject = 3,
    kZeptTargetReadable = 4,
    kZeptTargetTakeable = 5,
    kZeptTargetTripmine = 6,
    kZeptTargetCharacter = 7,
};

enum ZeptScanMode : int32_t { kZeptSiteScan = 0, kZeptBioScan = 1, kZeptHackPending = 2 };

constexpr int32_t kZeptAimFrames = 75;
constexpr float kZeptRayLength = 10000.0f;
constexpr float kZeptItemReach = 1000.0f;
constexpr uint32_t kZeptAssetCamera = 0x8000, kZeptAssetScanObject = 0x10000, kZeptAssetTripmine = 0x20000;
constexpr int32_t kZeptDisarmedLevel = 127;
constexpr uint32_t kZeptCypherCollectable = 6002;

// One map ray's first hit.
struct ZeptRayHit {
    int32_t kind;    // 0 nothing, 1 edge, 2 content item
    int32_t index;   // edge or content index
    float fraction;  // along start..end; 1 or more: nothing within the ray
};

// An edge's description as the device reads it.
struct ZeptEdgeInfo {
    int32_t hasDescription;
    int32_t isDoorAsset;  // the description names a door asset
    int32_t glass;        // flagged as glass
    float opacity;
    int32_t door;  // door index of the edge, -1 none
};

// A content item as the device reads it.
struct ZeptContentInfo {
    uint32_t assetFlags;
    int32_t disabled;
    int32_t hasItemDef;
    int32_t itemClass;  // 8 story item
    int32_t storyType;  // 7 readable, 8 takeable
    uint32_t collectable;
    uint32_t requiredCollectable;
    int32_t deviceLevel;  // signed 8-bit level; 127 disarmed
    float tripmineRange;
    Vec3 position;
    Vec3 axisX, axisY, axisZ;  // rows 0..2 of the world matrix
    uint32_t model;
    int32_t region;
};

// A door as the device operates it.
struct ZeptDoorInfo {
    int32_t kind;  // 4 breakable (pushed open)
    int32_t hackable;
    int32_t openableByDevice;
    int32_t requiredLevel;
    int32_t open;
    uint32_t keyCollectable;
};

struct ZeptServicesTable {
    // --- World ---
    int (*castMapRay)(const Vec3& start, const Vec3& end, uint32_t mask, ZeptRayHit& hit);
    // 1 when a physics ray from start to end meets nothing but map walls.
    int (*physicsRayClear)(const Vec3& start, const Vec3& end);
    // A character's body hit by the ray: its id, else -1 (actors: no characters, no bio targets).
    int32_t (*physicsRayCharacter)(const Vec3& start, const Vec3& end, Vec3& point);
    int (*edgeInfo)(int32_t edge, ZeptEdgeInfo& out);
    int (*contentInfo)(int32_t content, ZeptContentInfo& out);
    void (*setContentDeviceLevel)(int32_t content, int32_t level);
    void (*setContentHidden)(int32_t content, int32_t hidden);
    // Content indices of the security cameras of the regions connected to the region, up to max.
    int32_t (*connectedContent)(int32_t region, int32_t* out, int32_t max);
    int (*doorInfo)(int32_t door, ZeptDoorInfo& out);
    void (*setDoorOpen)(int32_t door, int32_t open);
    void (*clearDoorLocks)(int32_t door);
    void (*pushDoorOpen)(int32_t door, const Vec3& point);
    // --- Camera ---
    // The current view: eye and look-at point.
    int (*cameraView)(Vec3& eye, Vec3& target);
    // The held device's aim point: the point of the device model's frame the aim ray passes through (world space),
    // while she holds the device item with a model; 0 otherwise.
    int (*heldDeviceAimPoint)(Vec3& point);
    // The security camera placed at the eye looking along forward with yaw, pitch and field of view in degrees;
    // active 0 gives the view back to the camera that had it.
    void (*securityCamera)(int32_t active, const Vec3& eye, const Vec3& side, const Vec3& forward, float yaw,
                           float pitch, float fov);
    // --- Gameplay (collectables, statistics, hack game) ---
    int (*isCollected)(uint32_t id);
    void (*collect)(uint32_t id);
    void (*showCollectablePanel)(uint32_t id);
    void (*scoreItemPickUp)(int32_t content);
    // 1 when the hack game started and the player entered its state.
    int (*startHack)(int32_t difficulty, float value, int32_t timeLimit);
    // 1 won, -1 lost, 0 none.
    int32_t (*hackResult)();
    void (*damageContent)(int32_t content);
    int (*abilityUnlocked)(const char* name);
    // The player's device level (0 without the player's device record).
    int32_t (*playerDeviceLevel)();
    // 1 while play runs; console commands given before wait for it.
    int (*inPlay)();
    int (*paused)();
    // --- Movies and sound ---
    // Queued (now 0) or at once; the call's integer result, 0 when none.
    int32_t (*callMovie)(const char* movie, const char* function, const char* signature, const char* arg, int now);
    uint32_t (*playSound)(const char* name);
    int (*voicePlaying)(uint32_t voice);
    void (*stopVoice)(uint32_t voice);
    // --- Input ---
    // Action a of the play set (0) or the device set (1): pressed this frame (edge 1) or held (edge 0).
    int (*action)(int32_t set, int32_t action, int32_t edge);
    void (*look)(float& x, float& y);
    int (*invertLook)();
    void (*enableDeviceActions)(int32_t deviceSet);
    // Switches the view back to the device camera at once (the device was opened through its action).
    void (*useDeviceCamera)();
    void (*exitPlayerModalState)();
};
extern ZeptServicesTable g_ZeptServices;

// The view through a security camera: the fragment's limits and values and the voices it plays.
struct SecurityCameraHolder {
    float yaw = 0.0f, pitch = 0.0f, fov = 45.0f;
    float yawMin = 0.0f, yawMax = 360.0f, pitchMin = -20.0f, pitchMax = 70.0f, fovMin = 20.0f, fovMax = 45.0f;
    Vec3 position = {}, side = {}, forward = {};
    int32_t content = -1;
    uint32_t moveVoice = 0;
    int32_t moving = 0;
    uint32_t zoomVoice = 0;
    int32_t zooming = 0;
};

namespace SecurityCamera {
// Pan, tilt and zoom over s seconds with their sounds.
void Control(SecurityCameraHolder& holder, float s);
void Reset(SecurityCameraHolder& holder, int32_t content);
void StopSounds(SecurityCameraHolder& holder);
}  // namespace SecurityCamera

constexpr int32_t kZeptMaxCameras = 64;

struct ZeptState {
    int32_t targetKind = 0;
    int32_t targetId = -1;
    int32_t targetEdge = -1;  // the edge of a door target
    Vec3 targetPoint = {};
    int32_t aimCounter = 0;
    int32_t lastTargetId = -1, lastTargetKind = 0;
    int32_t deviceOpen = 0;
    int32_t activateRequest = 0;
    float strength = 1.0f;
    int32_t lastDoor = -1;
    int32_t keyDoor = -1;
    SecurityCameraHolder camera;
    int32_t viewingCamera = 0;
    int32_t cameras[kZeptMaxCameras] = {};
    int32_t cameraCount = 0, cameraIndex = 0;
    int32_t openViaAction = 0;
    int32_t hackRunning = 0, hackExitDone = 0;
    int32_t activationAllowed = 1;
    int32_t scanMode = kZeptSiteScan;
    int32_t openToData = 0;
    uint32_t scanVoice = 0;

    void Reset();
    void Update(float dt);
    void FindTarget();
    void UpdateScanSound();
    void ShowScanView();
    void Close();
    // The device movie's menu: it plays, opened on its data page ("OpenToData") when asked for by openToData 2,
    // else on its map page ("Open"); the request is cleared and activation allowed.
    void OpenMovie();
    void EnterCameraView(int32_t content);
    void UpdateCameraView(float dt);
    void ExitCameraView();

    // Queries of the last frame's target; -1 or 0 when it is not of the kind or the device is closed.
    int32_t GetTargetDoor() const;
    int32_t GetTargetCameraContent() const;
    int32_t GetTargetScanObject() const;
    int32_t GetTargetCollectable(int32_t kind) const;
    int32_t GetTargetCharacter() const;
    int IsTripmineInReach() const;
};
extern ZeptState g_ZeptState;

// Opens or closes the device overlay (the 2D layer told "SetOpen"); opening with showView shows the scan view.
void SetZeptOpen(int32_t open, int32_t showView);
// The device movie ("flash\zept") put on screen: held, frozen or paused, it plays (one that was hidden runs its first
// frame now, so that its functions exist when a call queued after this is run); with pauseHud a playing or frozen
// HUD movie is paused behind it. 0 while the device movie is not loaded (nothing changes).
int32_t ShowZeptMovie(int32_t pauseHud);
// Leaves a security camera's view and shows the scan view again.
void ExitZeptView();
// The device lets go of the door it last opened: the door stays as it is, and the device no longer shuts it when it
// opens another.
void ZeptReleaseHeldDoor();
// The ability of that name ("SITE Scan", "BIO Scan", "CCTV via ZEPT"): the full-device setup flag, play
// started outside the front end, or the unlock.
int ZeptAbility(const char* name);
// Strength of a target at squared distance d2 for a reach: 1 within it, else reach^2 / d2.
float ZeptReachStrength(float d2, float reach);

// The device's console variables.
struct ZeptConsoleValues {
    float doorCheat;
    float siteScan[3], bioScan[3];
    float edgeFactor, edgeStep, tripmineFade;
    float securityTint[4];
    float screenLineScroll;
};
ZeptConsoleValues GetZeptConsoleValues();
// Registers the console variables, "qenta.hksoundtransmissions" and "qenta.zept" (once).
void RegisterZeptConsole();
// "qenta.zept" text: "open site", "open bio", "camera", "close"; 1 when understood. Before play runs the
// text waits (up to 4 commands) for RunPendingZeptCommands.
int RunZeptCommand(const char* args);
void RunPendingZeptCommands();
// The device's state name for the console ("site scan", "bio scan", "hack").
const char* ZeptModeName(int32_t mode);
// The sound-transmission switch that "qenta.hksoundtransmissions" sets.
extern int32_t g_ZeptSoundTransmissions;

// Creates the device action set "ZEPT" (disabled; its number in InputActionSets.deviceSet) once; 0 on failure.
int CreateZeptActionSet();

inline constexpr const char* kZept2DLayerMovie = "flash\\zept2dlayer";
