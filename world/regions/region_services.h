#pragma once
// Records and seams of the map's region services: link resolution, named callbacks, camera
// slots, bounds trees, built models, constraints, region resources and content membership.
// The model, camera, climbing, sequence and graph-script layers sit above the map; they reach
// it through the hook tables below (null entries do nothing).
#include <cstdint>

#include "app/core/engine_array.h"
#include "app/core/maths.h"
#include "app/core/sync.h"

class ZWMap;
struct ZWSequence;

// A queued named callback; the function returns -1 to be queued again.
using ZWNamedCallbackFn = int (*)(const char* name, uint32_t user);
struct ZWNamedCallback {
    char name[32];
    ZWNamedCallbackFn function;
    uint32_t user;
};

// An icon of the editor (uid table 13, shared with the editor's notes), an entry of the map's notes list: its
// position (fourth value 0), icon type and text on the engine heap (null none).
struct ZWIcon {
    uint32_t uid;
    Vec4 position;
    uint32_t value;  // the icon type
    char* text;
};

// Frees the texts of an area's notes (the list's storage is kept).
void ZWFreeNoteTexts(KLTArray& list);

// The description of a game object's body, filled from an asset or a content item.
struct ZWObjectDescription {
    const struct ZWAsset* asset;
    int32_t shape;   // 0 model box, 1 box, 2 sphere-like, 3 and 5 stored shape
    int32_t motion;  // 0 fixed, 1 keyframed, 2 dynamic
    uint32_t ownerKind, ownerUid;
    uint32_t kind;
    uint32_t refs[3];
    float placement[12];
    float second[8];
    float mass;
    uint32_t material;
    float friction;
    float half[3];  // metres
    Vec4 shapeVectors[2];
    int32_t collisionLayer;  // set by the game map; 0 leaves the physics side's default
    uint32_t user;           // the region body list's own word
};

// A result of the background model builder, read on the main thread.
constexpr uint32_t kZWInvalidModelMarker = 195936478u;
struct ZWBuildResult {
    int32_t handle;
    uint32_t kind;       // 0..11
    uint32_t collision;  // nonzero: a collision piece
    uint32_t state;      // 2: nothing to register
    uint32_t value;
    uint32_t owner;
    const uint32_t* ownerObject;  // kinds 1..9: the owner's words, null none
    uint32_t selector, selectorValue;  // kinds 5 and 6
    const Vec3* points;
    int32_t pointCount;
    const uint32_t* indices;
    int32_t indexCount;
    uint32_t* descriptionBlock;  // two words used
    uint32_t words[13];
};


// The content-rectangle cache and the lists of content membership.
struct ZWContentRectEntry {
    int32_t region;
    int32_t content;
    int32_t rect;
    uint32_t active;
    int32_t item;
};
struct ZWMovedContentEntry {
    int32_t content;
    int32_t previousRegion;
    int32_t previousItem;
};
constexpr int kZWContentRectBuckets = 13;
constexpr int kZWCameraSlotRefs = 8;

struct ZWRegionServiceState {
    KLTArrayOf<ZWContentRectEntry> contentRects[kZWContentRectBuckets];
    KLTArrayOf<ZWMovedContentEntry> movedContent;
    KLTArrayOf<uint32_t> movedAssets;
    KLTArrayOf<uint32_t> variantList;   // (key, value, flag) triples
    KLTArrayOf<uint32_t> soundUsage;    // one bitset per sound group, each led by its word count
    CriticalSection regionContentLock;
    int32_t buildingRegion = -1;        // the region whose models are being built
    uint32_t builderStatus = 0;         // bit 3 cleared by every registration
    int32_t cameraSlotRefs[kZWCameraSlotRefs] = {};
    int32_t altCameraSlot = 0;          // the game's second active slot
    uint32_t cameraWord = 0;            // read by the camera code; 0x7FFFFFFF after a free camera
    int32_t defaultSplineAssets[2] = {-1, -1};
    uint32_t flags = 0;                 // bit 0 edges, bit 1 rectangles count for region resources
    uint32_t packMode = 0;
    uint32_t usePacks = 0;
    uint32_t lightsChanged = 0;         // set when lights moved or changed; the game update relinks them
};

// Frees and empties every list of the state (the map's reset).
void ZWFreeRegionServiceState(ZWRegionServiceState& state);

// A model part as the map sees it, for environment maps and door frames.
struct ZWModelPartState {
    uint32_t textureHash;  // HashFileName of the name of the part's environment texture, 0 none
    uint32_t envMapId;     // uid of its environment-map camera, 0 none
    int32_t frameCount;    // frames of its texture animation, 0 none
    int32_t mode, low, high, current;  // frame stepping: 1 stopped, 2 loop, 3 once from low to high
};

// The model layer's services used by the map, filled by the model runtime at start-up.
struct ZWModelServicesTable {
    int (*isLive)(uint32_t handle);
    int (*getBounds)(uint32_t handle, Vec3& min, Vec3& max);  // object space
    void (*updateBoundingSphere)(uint32_t handle);
    void (*setUserData)(uint32_t handle, uint32_t word);
    int (*getWorldCentre)(uint32_t handle, Vec3& out);
    int (*getPivotWorld)(uint32_t handle, Vec3& out);
    int (*getPartCount)(uint32_t handle);
    int (*getPart)(uint32_t handle, int part, ZWModelPartState& out);
    void (*setPart)(uint32_t handle, int part, const ZWModelPartState& in);
    // Placement of the object of a region item: 1 sphere (a the centre, b.x the radius), 2 box
    // (a the minimum, b the maximum corner); 0 none.
    int (*getPlacement)(uint32_t handle, Vec3& a, Vec3& b);
    // The model of an asset's slot (variant slot or model list); 0 none.
    uint32_t (*assetModel)(const struct ZWAsset* asset, int useVariant, int slot);
    int (*fileExists)(const char* path);
    // 1 while the instance is handed to drawing and not freed (the staging files only those).
    int (*isPublished)(uint32_t handle);
};
extern ZWModelServicesTable g_ZWModelServices;

// Camera objects live above the map; their slots hold them as opaque pointers.
struct ZWCameraServicesTable {
    void (*activate)(void* camera);
    // Sets the requested and current field of view and tells the active fragment of the change (kind 1).
    void (*setYaw)(void* camera, float radians);
    // Places the camera: up is the frame's up, a view's up negated (level: (0, 0, 1)); force places it
    // at once instead of gliding there. 0 when the frame is refused (not finite, or the eye on lookAt).
    int (*setViewFrame)(void* camera, const Vec3& up, const Vec3& lookAt, const Vec3& eye, int force);
    // A camera id moved onto the camera from previous (null on the id's first binding).
    void (*onActivated)(void* camera, int id, void* previous);
    // One update; dt counts frames of 1/30 s.
    void (*update)(void* camera, float dt);
    // Removes its fragments and deletes it.
    void (*destroy)(void* camera);
    uint32_t (*getFlags)(void* camera);
    void (*setFlags)(void* camera, uint32_t mask, int on);
    // The current view becomes a copy of the requested view.
    void (*syncCurrentView)(void* camera);
    // Makes the camera's current view the renderer's view and field of view.
    void (*applyToRender)(void* camera);
};
extern ZWCameraServicesTable g_ZWCameraServices;

// Further layers: climbing boxes, sequence tracks, graph-script elements.
struct ZWRegionHooksTable {
    void (*registerClimbBox)(const Vec3& min, const Vec3& max, int region);
    // Resolves the tracks' targets of one sequence of the current area and prepares it to play.
    void (*linkSequenceTracks)(ZWMap* map, ZWSequence* sequence);
    void (*linkGraphElements)(ZWMap* map, int area);
    // Rectangle uid of graph element i of the current area, 0 when it has none.
    uint32_t (*graphElementRect)(ZWMap* map, int element);
    // Asset references of a region's graph elements and sequences, appended to the list.
    void (*addGraphResources)(ZWMap* map, int region, KLTArrayOf<uint32_t>& list);
    void (*addSequenceResources)(ZWMap* map, int region, KLTArrayOf<uint32_t>& list);
    // The damageable content's: the debris pieces and drop objects its items of the region may make.
    void (*addDamageableResources)(ZWMap* map, int region, KLTArrayOf<uint32_t>& list);
};
extern ZWRegionHooksTable g_ZWRegionHooks;
