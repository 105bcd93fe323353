#pragma once
// The HUD map: the floor plan of the player's floor on the device screen, as a flat plan (2D) or a perspective of
// translucent floors and walls (3D). One opening builds the route of rooms to the target, the walls, doors, items
// and air pockets as coloured quads once; later frames only re-shade and re-sort them. Navigation reads the
// "MiniMap" action set. The world, the objective, the movies and the draws are reached through g_MiniMapServices;
// a null entry skips its step (no objective: no route target; no draw entry: nothing is drawn).
// Main thread only. Game units (z grows downwards); times in seconds.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/core/maths.h"

// 24 bytes: position, ARGB colour, u (0, or -1 on a wall facing away), v (0).
struct MiniMapVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(MiniMapVertex) == 24);

constexpr int32_t kMiniMapDrawVertices = 32000;
constexpr int32_t kMiniMapMarkedItems = 48, kMiniMapPickups = 16, kMiniMapAirPocketWords = 16;
constexpr int32_t kMiniMapRouteRegions = 32, kMiniMapNeighbours = 64, kMiniMapDoorList = 64, kMiniMapKeyDoors = 16;
constexpr int32_t kMiniMapStairs = 64, kMiniMapMarkerTextures = 6, kMiniMapSpecialWalls = 128;
constexpr uint32_t kMiniMapHighlight = 0x825A06ADu;

// The "MiniMap" action set's actions.
enum MiniMapAction : int32_t {
    kMiniMapPan = 0,
    kMiniMapRotate,
    kMiniMapZoomIn,
    kMiniMapZoomOut,
    kMiniMapHeightUp,
    kMiniMapHeightDown,
    kMiniMap3DToggle,
    kMiniMapReset,
    kMiniMapDatabase,
    kMiniMapActionCount
};
extern const char* const kMiniMapActionNames[kMiniMapActionCount];

struct MiniMapRect {
    uint32_t uid;
    uint32_t level;
    int32_t region;
    float x1, y1, x2, y2;
    float top, base;
    int32_t hasFloor;  // floor asset set
};

struct MiniMapEdge {
    int32_t rect;       // -1 none
    int32_t neighbour;  // -1 none
    int32_t side;       // 0..3
    int32_t wall;       // wall word, -1 none
    int32_t door;       // door reference, -1 none
    int32_t stair;      // stair word, -1 none
    int32_t desc;       // edge-description index, -1 none
    Vec3 start, end;    // endpoints
    float bottom, top;  // wall span (z)
};

struct MiniMapEdgeDesc {
    int32_t primaryEdge;
    uint32_t kind;
    uint32_t flags;
    uint32_t lock;
    uint32_t keyCollectable;
    const char* doorAssetName;  // null: the door has no asset
};

struct MiniMapContent {
    int32_t region;
    uint32_t selector;
    uint32_t flags;
    int32_t live;
    Vec3 position;
    int32_t hasAsset;
    uint32_t assetFlags;
    int32_t isAmmo;
    uint32_t ammoType;
    int32_t itemClass, storyType;
    uint32_t collectable, collectable2;
    Vec3 halfSize;
};

// A connected-content record: its region, selector, centre, the unit axes of its run (along) and across it, its
// own length (0: the asset's) and its asset's flags and box.
struct MiniMapConnected {
    int32_t region;
    uint32_t selector;
    Vec3 position;
    Vec3 along, across;
    float length;
    int32_t hasAsset;
    uint32_t assetFlags;
    Vec3 halfSize;
};

struct MiniMapServicesTable {
    // --- World (the live map's current area) ---
    int32_t (*rectCount)();
    int (*rect)(int32_t index, MiniMapRect& out);
    int32_t (*findRect)(const Vec3& point);  // -1 none
    int32_t (*regionCount)();
    int32_t (*regionRects)(int32_t region, int32_t* out, int32_t max);
    int32_t (*regionEdges)(int32_t region, int32_t* out, int32_t max);
    uint32_t (*regionSelector)(int32_t region);
    int32_t (*edgeCount)();
    int (*edge)(int32_t index, MiniMapEdge& out);
    int (*edgeDesc)(int32_t desc, MiniMapEdgeDesc& out);
    int (*doorPlacement)(int32_t edge, Vec3 corners[4]);
    // The opening an open edge leads through: the rectangle of the lower floor (the larger floor height) and the
    // two floor heights; -1 when the edge has no step.
    int32_t (*edgeOpening)(int32_t edge, float& lowerFloor, float& otherFloor);
    int32_t (*contentCount)();
    int (*content)(int32_t index, MiniMapContent& out);
    int32_t (*connectedCount)();
    int (*connected)(int32_t index, MiniMapConnected& out);
    int32_t (*triggerCount)(int32_t region);
    // The trigger's name and box; 0 when it does not exist.
    int (*trigger)(int32_t region, int32_t index, const char*& name, Vec3& boxMin, Vec3& boxMax);
    // Route of regions from..to under the door mode (0 strictest .. 2 locked doors too) on the level; its length,
    // 0 when there is none.
    int32_t (*findRoute)(int32_t from, int32_t to, int32_t mode, uint32_t level, int32_t* out, int32_t max);
    int32_t (*regionNameIndex)(uint32_t rectUid);
    const char* (*regionName)(uint32_t rectUid);
    // --- Gameplay (objectives, collectables) ---
    // The current objective's own waypoint; 0 when there is no current objective with a position.
    int (*objective)(Vec3& position);
    int (*isCollected)(uint32_t id);
    // The waypoints game option; null: off.
    int (*waypointsOn)();
    // The player actor's position; 0 when there is no player actor.
    int (*playerPosition)(Vec3& out);
    // The region the player stands in, -1 none.
    int32_t (*playerRegion)();
    // --- Movies ---
    void (*callMovie)(const char* movie, const char* function, const char* signature, const char* arg);
    // --- Input ---
    // State of an action (0 pressed, 1 held, else not pressed) and its value; control scheme 1 keyboard and mouse.
    int (*actionState)(int32_t action);
    void (*actionValue)(int32_t action, float& x, float& y);
    int32_t (*controlScheme)();
    double (*now)();
    // --- Drawing ---
    // One triangle strip (type 5) or line list (type 2) of count primitives from memory, with the depth bias.
    void (*draw)(int32_t type, int32_t count, const MiniMapVertex* vertices, float depthBias);
    // A square marker of the scene's texture (0 the default) facing the camera at a world point, turned by the
    // angle (degrees).
    void (*drawBillboard)(int32_t texture, float halfSize, uint32_t colour, float angle, const Vec3& position);
    // A marker model placed for this render: at the point, turned about the vertical by yaw degrees, scaled,
    // shown, out of shadows and pivoted at its origin.
    void (*placeMarker)(uint32_t model, const Vec3& position, float yaw, float scale);
    // The two placed marker models lit and drawn under the map (the map's own renderer and light reaching the
    // zoom's distance).
    void (*drawMarkerModels)(uint32_t ring, uint32_t arrow, float zoom);
    // Around the overlay's draws: the map's target begun (0: nothing is drawn) and ended.
    int (*beginOverlay)();
    void (*endOverlay)();
    // The current difficulty shows air pockets; null: shown.
    int (*airPocketMarkers)();
};
extern MiniMapServicesTable g_MiniMapServices;

class QenMiniMap {
public:
    QenMiniMap();

    // The device's primitive limit (65535 without a device); Init reads it, and the game's initialisation again
    // once the device exists.
    void ReadDeviceLimits();
    void Init();
    void RequestOpen(const Vec3& focus, const Vec3& direction);
    void RequestClose();
    void ApplyRequests();
    void Update();
    void Render();
    void SetControlsEnabled(int32_t on) { m_controlsEnabled = on; }
    void SetFreqKeyRect(uint32_t uid);
    // The graph node "Show Cypher Region": the prompt made pending (and shown at once with waypoints off), the
    // cypher searched on the freq-key rectangle's floor or else the player's.
    void ShowCypherRegion();
    // The cypher rectangle uid: the rectangle under the last uncollected cypher story item on the floor (level
    // word) of the rectangle at index; 0 when there is none.
    void FindCypherRect(int32_t rectIndex);
    // The cypher and freq-key rectangle uids and the prompt-shown flag cleared together (a new act starts).
    void ClearPrompt() { m_cypherUid = m_freqKeyUid = 0, m_promptShown = 0; }

    // Script queries; neutral while closed.
    float GetFocusCoordinate(int32_t axis) const;
    int32_t GetFocusRectUid() const;
    float GetObjVerticalDistance() const;
    int32_t GetObjVerticalDirection() const;

    // Steps, public for the tests and the bench.
    void ApplyInput(bool& changed);
    void Fit(bool& changed);
    void TransitionStep(bool& changed);
    void PlaceCamera();
    void Build();
    void AddLine(const Vec3& a, const Vec3& b);
    void UpdateWallShading();
    void RefreshDrawBuffer();
    void FindHighlightRange();
    void PulseHighlight(double now);
    void DrawQuads(int32_t first, int32_t count, float depthBias);
    void DrawLines();
    void DrawGeometry();
    void DrawOverlay(double now);
    void PlaceMarkers(double now);
    // The marker scene: its textures and model instances in file order (a missing one 0).
    void SetScene(const int32_t* textures, int32_t textureCount, const uint32_t* models, int32_t modelCount);
    int32_t MarkerTexture(int32_t i) const { return i >= 0 && i < kMiniMapMarkerTextures ? m_markerTextures[i] : 0; }
    int32_t SceneLoaded() const { return m_sceneLoaded; }
    static uint32_t GetHighlightColour(double now);
    static int IsSharedLevel(uint32_t level);

    Vec3 CurrentFocus() const { return Vec3Add(m_baseFocus, m_focusOffset); }
    Vec3 UpVector() const;

    // State.
    int32_t m_controlsEnabled = 1;
    // The device's most primitives a draw (its capabilities, read at Init; 65535 without a device).
    int32_t m_primitiveLimit = 65535;
    Vec3 m_baseFocus{}, m_viewDirection{}, m_focusOffset{};
    Vec3 m_eye{}, m_target{};
    float m_zoom = 2000.0f, m_fitZoom = 2000.0f;
    int32_t m_open = 0, m_openingRect = -1, m_built = 0, m_fitPending = 1, m_floorsEnd = -1;
    int32_t m_3d = 0, m_routeActive = 1;
    float m_yaw = 0.0f, m_pitch = 0.0f;
    int32_t m_cameraPlaced = 0, m_drawStale = 1;
    int32_t m_rangeMarks[6] = {};
    int32_t m_contentBoxes = 0;
    int32_t m_levelKey = 0, m_currentRegion = -1;
    std::vector<int32_t> m_marked, m_pickups, m_airPockets, m_wallsA, m_wallsD, m_wallSides, m_route;
    int32_t m_cypherRegion = -1, m_freqKeyRegion = -1;
    std::vector<MiniMapVertex> m_lines, m_triangles, m_planOnly;
    std::unique_ptr<MiniMapVertex[]> m_draw;
    std::vector<MiniMapVertex> m_sorted;  // the sort's scratch
    int32_t m_drawCount = 0;
    int32_t m_clampReported = 0;
    int32_t m_highlightFirst = 0, m_highlightEnd = 0, m_backCount = 0, m_firstBack = 0;
    Vec3 m_boundsMin{}, m_boundsMax{};
    int32_t m_stepsLeft = -1, m_stepTotal = -1;
    double m_spinStart = -1.0;
    float m_spinAngle = 0.0f, m_arrowScale = 2.0f;
    uint32_t m_freqKeyUid = 0, m_cypherUid = 0;
    int32_t m_promptPending = 0, m_promptShown = 0;
    double m_promptExpiry = -1.0;  // seconds of now(), -1 none
    int32_t m_openRequest = 0, m_closeRequest = 0;
    Vec3 m_requestFocus{}, m_requestDirection{};
    int32_t m_noSpecialTarget = 1;
    Vec3 m_destination{}, m_targetPoint{}, m_startPoint{}, m_startOffset{};
    float m_objVerticalOffset = 0.0f;
    int32_t m_planRotated = 0;
    float m_otherZoom = -1.0f;
    int32_t m_sceneLoaded = 0;
    int32_t m_markerTextures[kMiniMapMarkerTextures] = {};
    uint32_t m_arrowModel = 0, m_ringModel = 0;
    // Billboards drawn by the last render (the tests' and the console's count).
    int32_t m_billboards = 0;

private:
    void ResetView(float pitch);
    void UpdateClosedPrompt();
    void Emit(const std::vector<int32_t>& neighbours, const std::vector<int32_t>& box, const std::vector<int32_t>& stairs,
              const std::vector<int32_t> wallLists[4], const std::vector<int32_t> doors[4]);
    void EmitStair(int32_t edge);
};

extern QenMiniMap g_MiniMap;

// Appends the quad of corners A (x1, y1), B (x2, y1), C (x1, y2), D (x2, y2) as A, A, B, C, D, D: a run of quads
// drawn as one triangle strip yields each quad (triangles ABC, BCD) and only degenerate triangles between them.
void AppendMiniMapQuad(std::vector<MiniMapVertex>& list, const Vec3 corners[4], uint32_t colour);
// The map's console variable ("qenta.minimapdepthbias"), registered once.
void RegisterMiniMapConsole();
float MiniMapDepthBias();
// Rooms drawn and the route's length of the last build, for the console line.
int32_t MiniMapRoomsShown();

// Creates the "MiniMap" action set (disabled; its number in g_MiniMapActionSet) once; 0 on failure.
extern int32_t g_MiniMapActionSet;
int CreateMiniMapActionSet();
// Enables the set while the map is open.
void EnableMiniMapActionSet(int on);
