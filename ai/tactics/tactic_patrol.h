#pragma once
// The patrol tactic: each member sweeps the points of interest (the team mesh's doors, windows and markers) of one
// region of the team's patrol zones, level by level from the highest, always turning to its own side; it waits and
// looks at each point, and moves on to the next region when a region is done. Sightings, noises and attacks are
// answered with investigations and cover. Runs only while the team is active. Main thread, from the tactic
// manager's update and the members' task runners.
#include <cstdint>

#include "ai/ai_tactic.h"

class CTacticPatrol : public CTactic {
public:
    static constexpr int kMaxRegions = 16;

    // Member states: start, choose, move, at the point, after the first wait, level done, region done.
    enum State : int32_t { kStart = 0, kChoose = 1, kMove = 2, kAtPoi = 3, kAfterWait = 4, kLevelDone = 5,
                           kRegionDone = 6 };
    // Choice flags: stay on the level, consider the side positions too, keep to the team's zones.
    static constexpr int32_t kStayOnLevel = 1, kAllSides = 2, kInZones = 4;

    struct PatrolRecord {
        int32_t regionCursor;  // index into regions
        float level;           // height (up positive) being swept
        int32_t poi;           // heading for or standing at; -1 none
        int32_t poiSide;       // 0 corner A, 1 centre, 2 corner B
        int32_t arrivalMode;   // 0 arrive once visible, 1 visible and halfway nearer, 2+ on the move's success
        int32_t turnSide;      // 0 or 1
        int32_t npcValue;
        int32_t lapStartPoi, lapStartSide;
        int32_t choiceFlags;
        float halfDistance;
        Vec3 origin;           // reference of the sweep
        int32_t waitMode;      // 0 none, 1 short, 2 long
        int32_t state;
    };
    static PatrolRecord EmptyRecord();

    void Init() override;
    void Update() override;
    void DrawDebug() override;
    void AddMember(CActor* actor) override;
    void RemoveMember(CActor* actor) override;
    int32_t GetKind() const override { return Tactic_Patrol; }
    void OnTaskFinished(CActor* member, AITask* task, int32_t result, int32_t tag) override;
    void OnTeamEvent(const TeamEvent& event) override;
    void OnMemberRegionChanged(CActor* member, int32_t region) override { UpdateOrigin(member, region); }

    // The next point of interest and side for the member: the one the smallest turn away from the sweep's
    // direction; false when none is left on this lap.
    bool ChooseNextPoi(int32_t member, int32_t* poi, int32_t* side) const;
    // The nearest level at least 100 below the record's, or its own when none.
    float NextLowerLevel(int32_t member) const;
    // Another member heads for or stands at the point.
    bool IsPoiTaken(int32_t poi, int32_t exceptMember) const;
    void MarkArrived(int32_t member);
    int32_t FindRegion(int32_t region) const;
    int32_t FindMember(const CActor* actor) const;
    // The member's sweep starts again from its ground point when it enters its current patrol region (its
    // controller's region-change notice sends it).
    void UpdateOrigin(CActor* member, int32_t region);
    // The AI marker trigger of the member's current point (the last chosen: heading for it, at it or just left it);
    // 0 when it has none or the point is no marker.
    uint32_t CurrentMarkerOf(const CActor* member) const;
    // The point's side position the patrol walks to (150 into the patrolled region).
    Vec3 PoiPosition(int32_t member, int32_t poi, int32_t side) const;

    // Points of interest reached since the level began (every patrol).
    static uint32_t s_uArrivals;
    // And since start-up (the shut-down line of the tactic manager tells them).
    static uint32_t s_uRunArrivals;

    PatrolRecord patrolRecords[kMaxMembers] = {};
    int32_t regions[kMaxRegions] = {};
    int32_t regionCount = 0;
    // The game tick each point of interest was last reached (0 never).
    uint32_t poiVisits[64] = {};

private:
    int32_t CurrentRegion(const PatrolRecord& r) const;
    float HighestPoiLevel() const;
};

// Heights of the patrol: up positive (game z is down).
inline float PatrolLevelOf(float z) { return -z; }
