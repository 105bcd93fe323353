#pragma once
// Objectives: the player's tasks, read per map from an XML document, with optional waypoints and nested
// sub-objectives (some "partial": parts of their parent's task). Graphs, sequence keys and scripts start and
// complete them; the HUD shows a message for each change; once a frame the objective marker (a screen-edge arrow
// with a distance in metres) points at the current objective's waypoint. Main thread.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/core/maths.h"
#include "gameplay/per_map_table.h"

enum ObjectiveState : int32_t {
    kObjectiveNotStarted = 0,
    kObjectiveCompleted = 1,
    kObjectivePartialActive = 2,  // a partial sub-objective started with its parent
    kObjectiveParentActive = 3,   // the parent of a started objective
    kObjectiveActive = 4,         // started itself
};

enum ObjectiveWaypointKind : int32_t {
    kWaypointNone = 0,
    kWaypointPosition = 1,
    kWaypointContent = 2,
    kWaypointCharacter = 3,
};

struct ObjectivePathPoint {
    int32_t kind;
    Vec4 position;
    uint32_t target;
    uint32_t spare;
};

struct ObjectiveRecord {
    static constexpr int kMaxSubs = 63;
    static constexpr int kMaxPathPoints = 16;
    uint32_t reserved;
    char name[32];  // upper case: the objective's id
    char titleKey[128];
    char bodyKey[128];
    int32_t waypointKind;
    Vec4 waypoint;  // game units
    uint32_t waypointTarget;
    uint32_t waypointSpare;  // the path points' vectors on 16 bytes
    ObjectivePathPoint path[kMaxPathPoints];
    int32_t pathCount;
    int32_t pathFollowed;
    int32_t state;
    int32_t unread;
    uint32_t spare;
    int32_t parent;  // -1 top level
    int32_t depth;
    int32_t type;  // 0 normal, 1 partial
    int32_t displayOrder;
    int32_t cypherState;  // 1 shows it encrypted
    int32_t subs[kMaxSubs];
    int32_t subCount;
};
static_assert(sizeof(ObjectiveRecord) == 1064);

// What the table reaches outside itself; filled at start-up, null entries answer none.
struct QenObjectiveHooks {
    // Queues a call on the HUD movie when it is loaded: "i" with one integer.
    void (*showMessage)(int32_t index);
    // The world position of a content item (kind 2) or a character (kind 3) by uid; false when there is none.
    bool (*targetPosition)(int32_t kind, uint32_t uid, Vec3& out);
    bool (*playerPosition)(Vec3& out);
    // A state change of a named objective, for the log and the player's checkpoint words.
    void (*changed)(int32_t index);
};
extern QenObjectiveHooks g_QenObjectiveHooks;

// Where the marker sits on the HUD: x, y in -1..1 (y down), the edge it is pushed to (0 none, 1 left, 2 right,
// 3 bottom, 4 top) and whether the target lies in front of the camera.
struct ObjectiveMarkerPlacement {
    float x, y;
    int32_t edge;
    bool inFront;
};
// Projects a world point through the camera's view and projection; the HUD movie's aspect against the screen's.
ObjectiveMarkerPlacement PlaceObjectiveMarker(const Matrix4& view, const Matrix4& projection, const Vec3& target,
                                              float stageAspect, float screenAspect);

class QenObjectives : public PerMapTable<ObjectiveRecord> {
public:
    static constexpr int kMaxSorted = 512;
    static constexpr int kMaxDepth = 8;

    QenObjectives() : PerMapTable("Objectives") {}
    static QenObjectives& Get();

    void ProcessDocument(KSLXmlElement firstElement) override;
    // Another map made current has no current objective and no sorted list.
    void SetCurrentMap(int32_t map);
    void ClearMaps();

    int32_t FindIndex(const char* name) const;
    ObjectiveRecord* Find(const char* name);

    bool IsCompleted(const char* name) const;
    bool IsActive(const char* name) const;
    int32_t CountActive() const;
    int32_t CountCompleted() const;
    int32_t FindNth(int32_t n) const;  // the n-th active objective, -1
    const ObjectiveRecord* GetNthActive(int32_t n) const;
    const ObjectiveRecord* GetNthCompleted(int32_t n) const;
    bool IsNthActiveCurrent(int32_t n) const;
    void SetNthActiveCurrent(int32_t n);

    void Start(const char* name);
    void Complete(const char* name);
    void Deactivate(const char* name);
    int32_t SetCurrent(const char* name);
    void ClearCurrent(const char* name);
    void SelectNearestSub(const char* name);
    void SetCypherState(const char* name, int32_t value);
    void SetOrder(int32_t index, int32_t position);
    void ShowMessage(const char* name);
    void Reset();

    int32_t SortActive();
    int32_t SortedCount() const { return m_sortedCount; }
    int32_t SortedIndex(int32_t position) const;
    int32_t GetSortedSub(int32_t sortedPosition, int32_t i) const;
    bool IsWaypointEnabled(const char* name) const;

    int32_t Current() const { return m_current; }
    void SetCurrentIndex(int32_t index) { m_current = GetRecord(index) ? index : -1; }
    // The record's own waypoint by its kind, and the path point being followed while it has one; false for none.
    bool GetOwnWaypoint(const ObjectiveRecord& r, Vec3& out) const;
    bool GetWaypoint(const ObjectiveRecord& r, Vec3& out) const;

    // The marker's target this frame: the current objective's waypoint, moving along its path points as the
    // player nears them. False without one.
    bool MarkerTarget(const Vec3& player, Vec3& out);

    // 0 guides the marker along the route edges of the player's region; 0 whatever it holds while the setup asks
    // for easy objectives.
    int32_t TargetMarkerFlag() const;
    int32_t targetMarkerFlag = 0;
    int32_t hintShown = 0;
    bool markerOn = true;

private:
    int32_t ReadObjective(KSLXmlElement e, int32_t parent);
    void Changed(int32_t index);
    bool Sorts(int32_t a, int32_t b) const;

    int32_t m_sorted[kMaxSorted] = {};
    int32_t m_sortedCount = 0;
    int32_t m_current = -1;
    int32_t m_nesting = 0;
};
