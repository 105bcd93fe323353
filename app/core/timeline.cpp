#include "app/core/timeline.h"

#include "app/core/console.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<bool> g_timelineOn{false};
// Constant-initialised, so marks from static initialisers find the table.
std::atomic<ThreadTimeline*> g_timelines[ThreadTimeline::kMaxTimelines];
// Slots whose thread has ended and whose timeline a new thread may take.
std::atomic<bool> g_slotFree[ThreadTimeline::kMaxTimelines];
std::atomic<int> g_slotsUsed{1};

uint64_t NowNs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// The process's first thread has the process id as its thread id.
bool OnMainThread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

void CopyName(char* dst, size_t size, const char* src) {
    if (!src) src = "";
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = 0;
}

bool SameName(const char* a, const char* b) { return strncmp(a, b, ThreadTimeline::kMaxNameLength) == 0; }

// Gives the calling thread's slot back when the thread ends.
struct SlotRelease {
    int slot = -1;
    ~SlotRelease() {
        if (slot > 0) g_slotFree[slot].store(true);
    }
};
thread_local SlotRelease t_slot;
thread_local ThreadTimeline* t_timeline = nullptr;

} // namespace

ThreadTimeline::ThreadTimeline(int index) : m_index(index) {}

void ThreadTimeline::SetOn(bool on) { g_timelineOn.store(on); }
bool ThreadTimeline::IsOn() { return g_timelineOn.load(std::memory_order_relaxed); }

void ThreadTimeline::Mark(const char* name) {
    if (!IsOn()) return;
    if (ThreadTimeline* t = Current()) t->MarkName(name);
}

void ThreadTimeline::Mark(ThreadTimeline* timeline, const char* name) {
    if (!IsOn() || !timeline) return;
    timeline->MarkName(name);
}

ThreadTimeline* ThreadTimeline::Main() {
    ThreadTimeline* t = g_timelines[0].load();
    if (t) return t;
    ThreadTimeline* made = new (std::nothrow) ThreadTimeline(0);
    if (!made) return nullptr;
    ThreadTimeline* expected = nullptr;
    if (g_timelines[0].compare_exchange_strong(expected, made)) return made;
    delete made;
    return expected;
}

ThreadTimeline* ThreadTimeline::Current() {
    if (t_timeline) return t_timeline;
    if (OnMainThread()) return t_timeline = Main();
    // A slot given back by an ended thread first, then a new one.
    for (int i = 1; i < kMaxTimelines; ++i) {
        bool was = true;
        if (g_slotFree[i].compare_exchange_strong(was, false)) {
            ThreadTimeline* t = g_timelines[i].load();
            t->Clear();
            {
                ScopedLock lock(t->m_lock);
                t->m_depth = 0;
                t->m_levels[0][0] = 0;
                t->m_name[0] = 0;
            }
            t_slot.slot = i;
            return t_timeline = t;
        }
    }
    const int slot = g_slotsUsed.fetch_add(1);
    if (slot >= kMaxTimelines) {
        g_slotsUsed.store(kMaxTimelines);
        return nullptr;
    }
    ThreadTimeline* t = new (std::nothrow) ThreadTimeline(slot);
    if (!t) return nullptr;
    g_timelines[slot].store(t);
    t_slot.slot = slot;
    return t_timeline = t;
}

ThreadTimeline* ThreadTimeline::ForThread(int index) {
    if (index < 0 || index >= kMaxTimelines) return nullptr;
    return g_timelines[index].load();
}

void ThreadTimeline::NewFrame() {
    for (int i = 0; i < kMaxTimelines; ++i)
        if (ThreadTimeline* t = g_timelines[i].load()) t->Clear();
}

void ThreadTimeline::DumpAll() {
    for (int i = 0; i < kMaxTimelines; ++i) {
        ThreadTimeline* t = g_timelines[i].load();
        if (t && t->MarkerCount() > 0) t->Dump();
    }
}

void ThreadTimeline::MarkName(const char* name) {
    ScopedLock lock(m_lock);
    MarkLocked(name);
}

void ThreadTimeline::MarkLocked(const char* name) {
    if (!name) name = "";
    CopyName(m_levels[m_depth], sizeof m_levels[m_depth], name);
    // Once a mark was dropped the list no longer ends with the previous mark, so nothing
    // after it counts as a repeat.
    if (m_dropped == 0 && m_count > 0 && SameName(m_markers[m_count - 1].name, name)) {
        ++m_markers[m_count - 1].count;
        return;
    }
    if (m_count >= kMaxMarkers) {
        ++m_dropped;
        return;
    }
    Marker& m = m_markers[m_count++];
    CopyName(m.name, sizeof m.name, name);
    m.timeNs = NowNs();
    m.count = 1;
}

void ThreadTimeline::Clear() {
    ScopedLock lock(m_lock);
    m_count = 0;
    m_dropped = 0;
}

void ThreadTimeline::Dump() {
    ScopedLock lock(m_lock);
    ConsolePrint("Timeline %d%s%s: %d markers, %d dropped\n", m_index, m_name[0] ? " " : "", m_name, m_count,
                 m_dropped);
    const uint64_t start = m_count > 0 ? m_markers[0].timeNs : 0;
    for (int i = 0; i < m_count; ++i) {
        const Marker& m = m_markers[i];
        ConsolePrint("  %12.1f us  %s x%u\n", static_cast<double>(m.timeNs - start) / 1000.0, m.name, m.count);
    }
}

void ThreadTimeline::SetName(const char* name) {
    ScopedLock lock(m_lock);
    CopyName(m_name, sizeof m_name, name);
}

int ThreadTimeline::MarkerCount() {
    ScopedLock lock(m_lock);
    return m_count;
}

int ThreadTimeline::GetMarker(int i, Marker* out) {
    ScopedLock lock(m_lock);
    if (i < 0 || i >= m_count || !out) return 0;
    *out = m_markers[i];
    return 1;
}

int ThreadTimeline::DroppedCount() {
    ScopedLock lock(m_lock);
    return m_dropped;
}

int ThreadTimeline::Depth() {
    ScopedLock lock(m_lock);
    return m_depth;
}

const char* ThreadTimeline::NameAtDepth(int depth) {
    ScopedLock lock(m_lock);
    if (depth < 0 || depth > m_depth) return "";
    return m_levels[depth];
}

int ThreadTimeline::Push(const char* name) {
    ScopedLock lock(m_lock);
    const int before = m_depth;
    if (m_depth < kMaxDepth) ++m_depth;
    MarkLocked(name);
    return before;
}

int ThreadTimeline::Pop(int depth) {
    ScopedLock lock(m_lock);
    if (depth < 0 || depth > m_depth) return depth;
    m_depth = depth;
    char name[kMaxNameLength + 1];
    CopyName(name, sizeof name, m_levels[depth]);
    if (name[0]) MarkLocked(name);
    return depth;
}

int StatsTimerPush(const char* name) {
    ThreadTimeline* t = ThreadTimeline::Main();
    if (!t) return 0;
    if (!ThreadTimeline::IsOn()) return t->Depth();
    return t->Push(name);
}

int StatsTimerPop(int depth) {
    if (!ThreadTimeline::IsOn()) return depth;
    ThreadTimeline* t = ThreadTimeline::Main();
    return t ? t->Pop(depth) : depth;
}
