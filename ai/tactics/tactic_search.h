#pragma once
// The search tactic: a team sweeps a region after losing its enemy or on an order to search. The region's mesh edges
// in the team's zones become up to 256 search points, shared out by sectors around their centre; members walk to
// the nearest unsearched point of their sector while one member at a time marks the points it can already see, and
// every living member after the first three guards one of the region's exits (its doors). When nobody is left with
// anything to do the tactic posts SearchComplete. Main thread, from the tactic manager's update and the members'
// task runners.
#include <cstdint>

#include "ai/ai_tactic.h"

class CTacticSearch : public CTactic {
public:
    static constexpr int kMaxPoints = 256;
    static constexpr int kMaxExits = 16;
    static constexpr int kMaxSectors = 4;

    // Member states.
    enum State : int32_t { kChoose = 0, kGoing = 1, kGuardExit = 2, kIdle = 3, kNothingLeft = 4, kDone = 5 };

    struct MemberRecord {
        int32_t targetIndex;  // search point (states 0, 1) or exit (state 2); -1 none
        int32_t state;
        int32_t pointsSeen;
        int32_t movesFailed;
        float timer;          // lowered by the AI frame time every update
        uint8_t holding;      // an exit guard standing at his exit, turned out of the region
    };
    struct Exit {
        int32_t door;         // the mesh door it stands for
        Vec3 normal;          // away from the searched region
        float level;          // height of the exit point
        Vec3 point;           // 150 beyond the door along the normal
        CActor* assigned;     // its guard; null free
        uint8_t priority;     // 1 open door, 2 closed door
        uint8_t grounded;     // a floor within a step under its point: a guard can stand there
    };
    struct SearchPoint {
        uint8_t searched;
        uint32_t stamp;       // game clock ticks of the last change; a deadline once seen as the member's target
        float weight;         // 1..2 seconds the point stays a target after it was seen
        int32_t sector;
        uint8_t shortSegment;
        Vec3 a, b;            // the segment's ends
        Vec3 approach;        // where a searcher walks to look at it
    };

    void Init() override;
    void Update() override;
    void Prepare() override;
    void DrawDebug() override;
    void AddMember(CActor* actor) override;
    void RemoveMember(CActor* actor) override;
    int32_t GetKind() const override { return Tactic_Search; }
    void OnTaskFinished(CActor* member, AITask* task, int32_t result, int32_t tag) override;
    void OnTeamEvent(const TeamEvent& event) override;

    // Builds the points, exits and sectors from the lead member; false while there is no lead (nothing is built).
    bool SetUp();
    // The unsearched point nearest the member (or the search focus) by its approach position; -1 none.
    int32_t ChoosePoint(int32_t member, bool ownSector, bool sameLevel) const;
    // Marks every unsearched point the member sees now, within 700 and about 53 degrees of its facing.
    void SpotPoints(int32_t member);
    // The free exit of the highest priority (the first of equal ones), taken by the member; -1 none.
    int32_t ChooseExit(int32_t member);
    int32_t FindMember(const CActor* actor) const;
    // The member's point or exit, -1 when it is not a member.
    int32_t GetMemberTarget(const CActor* actor) const;
    // The sector of a point on the floor: the pair of axes that encloses its direction from the centre.
    int32_t SectorOf(const Vec3& p) const;

    static uint32_t GetMemberDebugColour(int32_t member);

    // Searches set up, points marked seen without a walk, and completions posted since the level began.
    static uint32_t s_uSetUps, s_uPointsSpotted, s_uCompletions;

    int32_t searchRegion = -1;
    int32_t pointCount = -1;  // -1 until set up
    int32_t exitCount = 0;
    int32_t spotterIndex = 0;
    float spotterTimer = 0.0f;
    Vec3 searchFocus = {};    // all zero: none
    int32_t sectorCount = 0;
    uint8_t completePosted = 0;
    MemberRecord memberRecords[kMaxMembers] = {};
    Exit exits[kMaxExits] = {};
    SearchPoint points[kMaxPoints] = {};
    Vec3 sectorAxes[kMaxSectors] = {};
    Vec3 centre = {};

private:
    bool HasFocus() const { return searchFocus.x != 0.0f || searchFocus.y != 0.0f || searchFocus.z != 0.0f; }
    int32_t CountLiving() const;
    void SetStanding(CActor* m);
    void Passes(int32_t member);
    // The guard at his exit turns to face out of the region and holds it.
    void HoldExit(int32_t member);
};

// The team's search starts over the region (the region of its lead member when -1).
void StartTeamSearch(CTactic* tactic, int32_t region);
