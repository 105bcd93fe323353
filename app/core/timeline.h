#pragma once
// Profiling timeline: per-thread lists of named, time-stamped markers, one list per frame.
// A marker starts a section that lasts until the thread's next marker. Marks are made only
// while the global switch is on; a thread's timeline is created on its first mark.
#include "app/core/sync.h"

#include <cstdint>

class ThreadTimeline {
public:
    static constexpr int kMaxMarkers = 1024;      // per thread and frame; later marks are dropped
    static constexpr int kMaxTimelines = 64;      // one per thread; slot 0 is the main thread's
    static constexpr int kMaxDepth = 32;
    static constexpr int kMaxNameLength = 63;

    struct Marker {
        char name[kMaxNameLength + 1];
        uint64_t timeNs;   // of the first mark, from the steady clock
        uint32_t count;    // marks of this name in a row
    };

    static void SetOn(bool on);
    static bool IsOn();

    // Marks on the calling thread's timeline.
    static void Mark(const char* name);
    // Marks on a given timeline (null is ignored).
    static void Mark(ThreadTimeline* timeline, const char* name);

    // The calling thread's timeline (created on first use; null when all are taken).
    static ThreadTimeline* Current();
    // The main thread's timeline: of the thread that ran static initialisation.
    static ThreadTimeline* Main();
    // The timeline of a thread slot; null when out of range or not yet created.
    static ThreadTimeline* ForThread(int index);

    // Starts a new frame on every timeline: their markers are cleared.
    static void NewFrame();
    // Prints every timeline that holds markers.
    static void DumpAll();

    void MarkName(const char* name);
    void Clear();
    // Prints this timeline's markers with their start relative to the first, in microseconds.
    void Dump();

    int Index() const { return m_index; }
    void SetName(const char* name);
    const char* Name() const { return m_name; }

    int MarkerCount();
    // Copies marker i into out: 1, or 0 when i is out of range.
    int GetMarker(int i, Marker* out);
    // Marks beyond kMaxMarkers since the frame began.
    int DroppedCount();

    // The marker stack: level 0 holds the current marker of the thread's outermost
    // section; Push opens a level. A plain mark renames the current level.
    int Depth();
    // Name of the current marker at a level from 0 to Depth(); "" when out of range.
    // The pointer stays valid until that level is marked again.
    const char* NameAtDepth(int depth);
    // Returns the depth before the push; marks name at the new level. A push beyond
    // kMaxDepth renames the deepest level instead.
    int Push(const char* name);
    // Returns to depth (0 to Depth()) and marks that level's name again, so the enclosing
    // section resumes. Returns depth; an out-of-range depth changes nothing.
    int Pop(int depth);

private:
    explicit ThreadTimeline(int index);
    void MarkLocked(const char* name);

    CriticalSection m_lock;
    int m_index;
    int m_count = 0;
    int m_dropped = 0;
    int m_depth = 0;
    char m_name[32] = {};
    char m_levels[kMaxDepth + 1][kMaxNameLength + 1] = {};
    Marker m_markers[kMaxMarkers];
};

// Pushes a named marker on the main thread's timeline while profiling is on; returns
// the depth before the push (the current depth when off).
int StatsTimerPush(const char* name);
// While profiling is on, returns the main thread's timeline to depth and marks the name
// stored at that depth again; returns depth.
int StatsTimerPop(int depth);
