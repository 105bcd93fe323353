#pragma once
// The AI's service queries: expensive spatial questions (a path, a flanking cover, an advance or retreat cover, the
// nearest cover, a spot to see a target from, whether a point is reachable, cover in the water) asked
// asynchronously. A requester gets a request id, polls it until the query is finished, reads the result and releases
// the id. The manager keeps at most 32 live instances; each has its own "AIServiceTask" list and its worker runs
// there, except the flank search, which runs one stage per manager step on the main thread.
//
// Threads: requests, polls, releases and the manager step run on the main thread. A worker writes only its own
// instance's result fields and then its status (release); the main thread reads the results only after seeing a
// finished status (acquire). An instance is freed only while its task list is idle, so a worker never outlives the
// record it writes; the level's end waits for every list before the actors, teams and meshes it reads go.
#include <atomic>
#include <cstdint>
#include <vector>

#include "ai/actors/ai_enums.h"
#include "ai/tactics/tactical_cover.h"
#include "app/core/maths.h"
#include "app/core/sync.h"

class CActor;
class CNavMesh;
class CTeamManager;
class KSLTaskList;
struct NavEdge;
struct NavWaypoint;
struct TeamNavInfo;

constexpr int kServiceInstanceSlots = 32;
constexpr int kFlankCandidateSlots = 16;

// A position as the requests take it.
inline Vec4 ServicePoint(const Vec3& v) { return Vec4{v.x, v.y, v.z, 0.0f}; }

// The caller's record of a path query.
struct PathRequest {
    Vec4 start, goal;
    uint8_t option;   // passed to the path search (bit 0: the partial route)
    float maxLength;  // 0: no limit
};

struct ServiceInstance {
    ServiceInstance(int32_t kind) : kind(kind) {}
    virtual ~ServiceInstance() = default;
    ServiceInstance(const ServiceInstance&) = delete;
    ServiceInstance& operator=(const ServiceInstance&) = delete;
    // The worker's computation: true with the result fields written (status 3), false without a result (4).
    virtual bool Compute() { return false; }
    bool Finished() const { return status.load(std::memory_order_acquire) >= Status_Complete; }
    void Finish(bool ok) { status.store(ok ? Status_Complete : Status_Aborted, std::memory_order_release); }

    int32_t requestId = -1;
    int32_t kind;
    CActor* requester = nullptr;
    std::atomic<int32_t> status{Status_Created};
    int32_t stage = 0;
    uint8_t abandoned = 0;
    KSLTaskList* taskList = nullptr;
    // Taken at request time: the requester's team and its mesh and points (null when the team has no built mesh).
    CTeamManager* team = nullptr;
    TeamNavInfo* info = nullptr;
    // Copied from the requester on the main thread at request time, so the worker need not read its character.
    Vec4 requesterPosition = {};
    int32_t requesterRegion = -1;
    uint8_t swimming = 0;
    double workSeconds = 0.0;  // the worker's time, written before its status
    uint8_t counted = 0;       // the main thread has counted it finished
    // Asked for where results are taken at fixed frames (FixedFrameResults): it answers from the manager step
    // dueStep on, and there a poll waits for its worker rather than answer "running".
    uint8_t fixedDelivery = 0;
    uint32_t dueStep = 0;
};

struct FindPathInstance : ServiceInstance {
    FindPathInstance() : ServiceInstance(Service_FindPath) {}
    bool Compute() override;
    CNavMesh* mesh = nullptr;
    // The team's mesh covers only its zone: a path with an end outside it is sought on the AI's mesh of the area.
    uint8_t areaMesh = 0;
    std::vector<Vec4> path;  // goal end first, as the path search stores it
    Vec4 start = {}, goal = {};
    uint8_t option = 0;
    float maxLength = 0.0f;
};

struct FindFlankInstance : ServiceInstance {
    FindFlankInstance() : ServiceInstance(Service_FindFlank) {}
    // One stage of the search (main thread).
    void RunStage();
    Vec4 from = {}, target = {};
    uint8_t side = 0;
    int32_t attempt = 0;
    const NavEdge* chosen = nullptr;
    const NavWaypoint* chosenWaypoint = nullptr;
    int32_t probeWaypoint = -1;
    const NavEdge* candidates[kFlankCandidateSlots] = {};
    const NavWaypoint* candidateWaypoints[kFlankCandidateSlots] = {};
    int32_t candidateCount = 0;
};

struct FindCoverPositionInstance : ServiceInstance {
    explicit FindCoverPositionInstance(int32_t kind) : ServiceInstance(kind) {}
    // Reads the requester and the other actors only as the snapshot taken at the request holds them.
    bool Compute() override;
    CoverAskerSnapshot asker;
    const NavWaypoint* startWaypoint = nullptr;
    Vec4 target = {};
    float searchDistance = 0.0f;  // 600 advance, 500 retreat
    float weaponRange = 0.0f;
    const NavEdge* cover = nullptr;
    const NavWaypoint* coverWaypoint = nullptr;
};

struct FindNearestCoverInstance : ServiceInstance {
    FindNearestCoverInstance() : ServiceInstance(Service_FindNearestCover) {}
    // Reads the requester and the other actors only as the snapshot taken at the request holds them.
    bool Compute() override;
    CoverAskerSnapshot asker;
    Vec4 searchPosition = {}, threat = {};
    uint8_t checkVisibility = 0;
    uint8_t seen = 0;
    int32_t regionOverride = -1;
    const NavWaypoint* node = nullptr;
    const NavEdge* edge = nullptr;
    float score = 0.0f;
};

struct FindLocationToSeeTargetInstance : ServiceInstance {
    FindLocationToSeeTargetInstance() : ServiceInstance(Service_FindLocationToSeeTarget) {}
    bool Compute() override;
    Vec4 first = {}, target = {};
    uint8_t flag = 0;
    Vec4 result = {};
};

struct IsPointReachableInstance : ServiceInstance {
    IsPointReachableInstance() : ServiceInstance(Service_IsPointReachable) {}
    bool Compute() override;
    uint8_t reachable = 0;
    Vec4 start = {}, goal = {};
    CNavMesh* mesh = nullptr;
};

struct FindWaterCoverInstance : ServiceInstance {
    FindWaterCoverInstance() : ServiceInstance(Service_FindWaterCover) {}
    bool Compute() override;
    Vec4 result = {};
    CNavMesh* mesh = nullptr;
    Vec4 threat = {};
};

// What the manager did since the game started (never reset by a level).
struct ServiceCounters {
    uint32_t requested;  // instances made
    uint32_t refused;    // requests answered -1 (table full)
    uint32_t served;     // instances that finished (3 or 4)
    uint32_t complete;   // of those, with a result
    uint32_t abandoned;  // freed before they finished
    uint32_t waited;     // instances whose running worker a level end or team shut-down waited for
    double workSeconds;  // the workers' time over the served ones
    uint32_t byKind[Service_Count];
};

class CServiceManager {
public:
    // Forgets every slot and the request-id counter; instances still there are first waited for and freed, so none
    // is lost and no worker outlives its record.
    void Reset();
    // The per-frame step: abandons the queries of dead or disembodied requesters, frees the abandoned ones whose
    // list is idle, runs a flank stage and starts the workers of the new ones.
    void Update();
    // Frees every instance whose task list is idle; running ones stay.
    void FreeIdleInstances();
    // The level's end: waits for every instance's task list, then frees them all.
    void WaitAndFreeAll();
    // A team's mesh is about to go: the instances that read it are waited for and released (their ids answer
    // nothing afterwards).
    void ReleaseTeamInstances(const CTeamManager* team);

    // Instances that read a navigation mesh (FindPath unless aborted, and the mesh kinds), exact: a lock held by
    // another thread is waited for. Flank searches never count.
    int CountNavMeshUsers();
    // Instances of the requester still waiting or running.
    int CountPending(const CActor* requester) const;
    // Live instances.
    int CountLive() const;
    ServiceInstance* GetInstance(int32_t id) const;
    bool Exists(int32_t id) const { return GetInstance(id) != nullptr; }
    bool IsFinished(int32_t id) const;
    // Abandons the instance with the variable's id and sets the variable to -1 (unchanged when none has it).
    void Release(int32_t& id);
    void AbandonSameKind(int32_t kind, const CActor* requester);

    int32_t RequestFindPath(const PathRequest& request, CActor* requester);
    int32_t RequestFindFlank(const Vec4& from, const Vec4& target, CActor* requester, uint8_t side);
    int32_t RequestFindAdvancePosition(const NavWaypoint* start, const Vec4& target, CActor* requester,
                                       float weaponRange);
    int32_t RequestFindRetreatPosition(const NavWaypoint* start, const Vec4& target, CActor* requester,
                                       float weaponRange);
    int32_t RequestFindNearestCover(const Vec4& search, const Vec4& threat, CActor* requester, uint8_t checkVisibility,
                                    int32_t regionOverride);
    int32_t RequestFindLocationToSeeTarget(const Vec4& first, const Vec4& target, CActor* requester);
    int32_t RequestIsPointReachable(const Vec4& start, const Vec4& goal, CActor* requester);
    int32_t RequestFindWaterCover(const Vec4& threat, CActor* requester);

    // Getters: true once the instance is finished (status 3 or 4); false while it waits or runs, or for an id no
    // instance has. The result outs are written only at status 3. Where results are taken at fixed frames, a query
    // asked before a manager step is finished at every poll after that step, whatever the load: the first such poll
    // waits for its worker.
    bool GetFindPathResult(int32_t id, int32_t* status, std::vector<Vec4>* path) const;
    bool GetFindFlankResult(int32_t id, const NavEdge** cover, const NavWaypoint** waypoint = nullptr) const;
    bool GetFindAdvancePositionResult(int32_t id, int32_t* status, const NavEdge** cover,
                                      const NavWaypoint** waypoint) const;
    bool GetFindRetreatPositionResult(int32_t id, int32_t* status, const NavEdge** cover,
                                      const NavWaypoint** waypoint) const;
    bool GetFindNearestCoverResult(int32_t id, int32_t* status, const NavWaypoint** node, const NavEdge** edge,
                                   float* score) const;
    bool GetFindLocationToSeeTargetResult(int32_t id, int32_t* status, Vec4* position) const;
    bool GetIsPointReachableResult(int32_t id, int32_t* status, uint8_t* reachable) const;
    bool GetFindWaterCoverResult(int32_t id, int32_t* status, Vec4* position) const;

    const ServiceCounters& Counters() const { return m_counters; }
    // The lock around the slot table, held while an instance is made or freed.
    CriticalSection& TableLock() const { return m_lock; }
    void ResetCounters() { m_counters = {}; }

private:
    // A new instance of the kind in the first free slot, with its task list; null when the table is full or the
    // list cannot be made (nothing kept then).
    template <class T, class... A>
    T* Create(CActor* requester, A&&... args);
    int32_t Commit(ServiceInstance* instance);
    void FreeSlot(int slot, bool waited);
    void CountFinished(const ServiceInstance& instance);
    ServiceInstance* Find(int32_t id, int32_t kind) const;
    // Whether the requester may see the instance finished now: at once in normal play; with fixed delivery not
    // before its due step, and at it after waiting for its worker (a flank search runs its stages on).
    bool Delivered(ServiceInstance& instance) const;

    mutable CriticalSection m_lock;
    ServiceInstance* m_slots[kServiceInstanceSlots] = {};
    int32_t m_nextRequestId = 0;
    uint32_t m_step = 0;  // Update calls since Reset
    ServiceCounters m_counters = {};
};

CServiceManager& GetAIServiceManager();

// The game's wiring: the AI manager's service hooks (reset at level set-up, the "ServiceManager" pass, the wait at
// level end, the requester's pending count, the release of an id), the navigation mesh's live query count, and the
// line at the game's shut-down ("AI: services: ..."). 1 on success.
int InstallServiceManager();
// The path following's hooks (g_AIPathHooks: the meshes' edge, inside and straight-line tests, the team mesh's doors
// and their nav links, the path, reachability and see-target queries), the console's move orders and the movement
// tasks' line at the game's shut-down ("AI: movement tasks: ..."). InstallServiceManager calls it. 1 on success.
int InstallPathServices();
// The hooks alone (the tests' wiring).
void FillAIPathHooks();
