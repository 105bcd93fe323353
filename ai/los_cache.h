#pragma once
// The line-of-sight cache: for up to 16 tracked actors, whether each one (the viewer) sees each other one (the
// target), refreshed once a frame by a background frame job on the task list "AIRaycastCacheTask" that pushes one
// pair job per ordered pair; the main thread only reads the table.
//
// Visibility codes: 0 not visible; else the sample point of the target seen first: 1 torso, 2 head, 3 and 5 the
// first and second bone of the first limb pair (the upper arms), 4 and 6 those of the second pair (the thighs).
//
// Threads: requests from any thread (cache lock); the frame job and the pair jobs on the task workers; queries on
// the main thread. A table entry (code, stamp, clear-line flag) is one 64-bit word written at once, so a reader
// never sees a torn entry. Pair jobs read the tracked actors under the slot lock's reader side; UntrackNow takes
// its writer side, so an actor untracked before it is freed is never read afterwards. Every frame job and pair job
// counts itself into the AI level lock while it works: level set-up and clear wait until none is in flight.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "app/core/sync.h"

class CActor;
class KSLTaskList;

class RaycastCache {
public:
    static constexpr int kTracked = 16;
    static constexpr int kTaskEntries = 256;
    // An entry older than this (seconds of AI time) answers no query.
    static constexpr float kMaxAge = 1.0f;

    // Program start: empty pending lists, then Reset. Program exit: Shutdown waits for the list and empties them.
    void Init();
    void Reset();
    void Shutdown();

    // Any thread; take effect at the next frame job. A track cancels a pending untrack of the same actor and the
    // other way round; a second request of the same kind is dropped.
    void RequestTrack(CActor* actor);
    void RequestUntrack(CActor* actor);
    // The actor leaves the slots and both pending lists at once, after every pair job that reads it has finished:
    // the actor table calls it before it frees an actor.
    void UntrackNow(const CActor* actor);

    // Main thread: false when either actor is not tracked or the entry is older than a second.
    bool Query(const CActor* viewer, const CActor* target, int* code, bool* clearLine) const;
    bool HasClearLine(const CActor* viewer, const CActor* target) const;
    // As Query for the code alone, and false too for an entry no pair job has written yet.
    bool Lookup(const CActor* viewer, const CActor* target, int* code) const;

    // The game update's scheduling, once a frame before the AI update: when the list is idle and the table has
    // actors with characters, tracks the player and pushes the frame job. True when it pushed one.
    bool ScheduleFrame();
    // Pushes the frame job as ScheduleFrame does, without its checks: applies the requests so far, notes which
    // tracked actors count as alive, and pushes; the entries the jobs write carry stamp (AI time).
    void PushFrame(float stamp);
    // Waits until every job pushed so far has finished (tests, shut-down).
    void Wait();
    bool IsIdle() const;

    // The task bodies (word: target slot + (viewer slot << 16)).
    static void FrameJob(int worker, uintptr_t user);
    static void PairJob(int worker, uintptr_t word);

    // What the table holds, for tests and the log.
    CActor* TrackedAt(int slot) const;
    int TrackedCount() const;
    int PendingTracks() const;
    int PendingUntracks() const;
    // Raw entry: code, stamp and flag; false outside the table.
    bool Entry(int viewer, int target, int* code, float* stamp, bool* clearLine) const;
    // Counters since Init: frame jobs run, pair jobs run, pairs of rays cast, points skipped on a busy world.
    struct Counters {
        uint32_t frames, pairs, rays, skipped;
    };
    Counters GetCounters() const;
    KSLTaskList* Tasks() const { return m_tasks; }

    // Stores an entry (pair jobs, tests).
    void Store(int viewer, int target, int code, float stamp, bool clearLine);

private:
    void RunFrame();
    void RunPair(int viewer, int target);
    int SlotOf(const CActor* actor) const;
    void ApplyPending();
    void Request(CActor* actor, std::vector<CActor*>& own, std::vector<CActor*>& other);

    std::atomic<CActor*> m_slots[kTracked] = {};
    std::atomic<uint64_t> m_entries[kTracked][kTracked] = {};
    mutable std::mutex m_cacheLock;  // the pending lists
    std::vector<CActor*> m_pendingTracks, m_pendingUntracks;
    ReadWriteLock m_slotLock;  // pair jobs read the slots' actors; applying requests and UntrackNow write
    KSLTaskList* m_tasks = nullptr;
    std::atomic<uint32_t> m_alive{0};  // slots whose actor counted as alive when the frame was pushed
    std::atomic<float> m_stamp{0.0f};  // the AI time of the frame the jobs run for, set when it is pushed
    std::atomic<uint32_t> m_frames{0}, m_pairs{0}, m_rays{0}, m_skipped{0};
};

RaycastCache& GetRaycastCache();

struct GameRayHit;
class CharacterController;
// The ray hit the target's body: a character whose actor handle is the target's, or a body of its ragdoll.
bool RayHitIsActorBody(const GameRayHit& hit, const CActor& target, const CharacterController& character);
