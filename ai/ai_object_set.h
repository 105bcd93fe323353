#pragma once
// AIObjectSet: what one controller knows of its team's navigation mesh (its door edges with the water on either
// side, its regions with their water) and of the map content there, and which dead bodies it has noticed. The
// door and region tables are fixed (32 and 16): a mesh with more is cut at the table's size and the records that
// did not fit are counted, never written.
#include <cstdint>
#include <vector>

#include "app/core/maths.h"

class CActor;
class CTeamManager;

constexpr int kAIObjectSetDoors = 32;
constexpr int kAIObjectSetRegions = 16;
constexpr int kAIObjectSetDeadBodies = 16;

struct AIDoorRecord {
    int32_t edgeIndex;
    uint8_t doorFlag;        // bit 3 of the door content record's flag byte
    float opening;           // from the door content record
    float secondOpening;     // only for content of kind 1, else 0
    float ownSideWater;      // water surface height on the edge's own side (0 without water)
    float otherSideWater;
};

struct AIRegionRecord {
    int32_t regionIndex;
    float waterValue;  // from the region's water record; 0 without one
    float waterFlow;
    int32_t word;
};

struct AIObjectRecord {
    int32_t content;
    Vec3 position;
    uint8_t seen;
    int32_t contactCounter;
    uint8_t flag;  // found by FindNearFlagged; nothing here sets it
};

// One door edge of a team's navigation mesh as the set reads it (the mesh's order).
struct AIMeshDoorEdge {
    int32_t edgeIndex;      // the map edge
    int32_t region;         // the region on the edge's own side
    Vec3 midpoint;          // game units
    Vec3 normal;            // unit, in the floor plane
    uint8_t doorFlags;      // the door content record's flag byte
    uint32_t contentKind;
    float opening, secondOpening;
};
// One rectangle of a region with the content record it carries.
struct AIMeshRect {
    int32_t content;
    Vec3 position;
};
struct AIMeshRegion {
    int32_t region;
    std::vector<AIMeshRect> rects;
};
// What AIObjectSet::Init reads of a team's navigation mesh.
struct AITeamMeshView {
    std::vector<AIMeshDoorEdge> doors;
    std::vector<AIMeshRegion> regions;
};

// Where the set finds its team's navigation mesh (the mesh sits above the AI's actors), filled at start-up.
struct AIObjectSetSources {
    // The team's mesh; false when the team has none (no member in a region with a mesh yet, or a null team).
    bool (*describeTeamMesh)(const CTeamManager* team, AITeamMeshView& out);
};
extern AIObjectSetSources g_AIObjectSetSources;

class AIObjectSet {
public:
    AIObjectSet() = default;
    ~AIObjectSet() { Release(); }
    AIObjectSet(const AIObjectSet&) = delete;
    AIObjectSet& operator=(const AIObjectSet&) = delete;

    // Builds the set from the team's mesh (through g_AIObjectSetSources); Init(owner, team, view) from a given one.
    void Init(CActor* owner, CTeamManager* team);
    void Init(CActor* owner, CTeamManager* team, const AITeamMeshView& view);
    // Frees the door and region records and the object list.
    void Release();

    bool AddDeadBody(CActor* actor);
    bool KnowsDeadBody(const CActor* actor) const;
    void ForgetDeadBody(const CActor* actor);

    bool Contains(int content) const;
    void NoteSeen(int content);
    void NoteContact(int content, float x, float y, float z, float w);
    void Remove(int content);
    void Append(int content, float x, float y, float z, float w);
    // The first flagged record less than 500 units from the point, else 0.
    int FindNearFlagged(float x, float y, float z) const;

    void MeasureDoor(int door);
    // The water height on the door's side in region; false when neither side lies in it (or no team).
    bool DoorWaterHeight(int door, int region, float& out) const;
    void DrawDebug() const;

    CActor* Owner() const { return m_pOwner; }
    CTeamManager* Team() const { return m_pTeam; }
    int DoorCount() const { return m_iDoors; }
    int RegionCount() const { return m_iRegions; }
    const AIDoorRecord* Door(int i) const { return i >= 0 && i < m_iDoors ? m_apDoors[i] : nullptr; }
    const AIRegionRecord* Region(int i) const { return i >= 0 && i < m_iRegions ? m_apRegions[i] : nullptr; }
    const std::vector<AIObjectRecord>& Objects() const { return m_aObjects; }
    std::vector<AIObjectRecord>& Objects() { return m_aObjects; }
    // Door edges and regions of the last Init that did not fit the tables.
    int DroppedDoors() const { return m_iDroppedDoors; }
    int DroppedRegions() const { return m_iDroppedRegions; }

private:
    struct DoorGeometry {
        Vec3 midpoint, normal;
        int32_t region;
    };

    CActor* m_pOwner = nullptr;
    CTeamManager* m_pTeam = nullptr;
    AIDoorRecord* m_apDoors[kAIObjectSetDoors] = {};
    DoorGeometry m_aDoorGeometry[kAIObjectSetDoors] = {};
    AIRegionRecord* m_apRegions[kAIObjectSetRegions] = {};
    std::vector<AIObjectRecord> m_aObjects;
    CActor* m_apDeadBodies[kAIObjectSetDeadBodies] = {};
    int m_iDoors = 0, m_iRegions = 0;
    int m_iDroppedDoors = 0, m_iDroppedRegions = 0;
};

// Program-wide count of door edges and regions the sets had to drop (reset with the level).
int AIObjectSetDroppedTotal();
void ResetAIObjectSetDroppedTotal();
