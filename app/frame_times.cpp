#include "app/frame_times.h"

#include "app/core/console.h"
#include "app/core/task.h"
#include "app/core/thread.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <array>
#include <map>
#include <memory>

namespace {

// Bins of 10 us to 100 ms, then of 1 ms to 1 s, then one for longer frames.
constexpr uint32_t kFineBins = 10000, kCoarseBins = 900;
constexpr uint32_t kBins = kFineBins + kCoarseBins + 1;
// A game names a handful of regions; groups past this many are kept together under the last one.
constexpr size_t kMaxGroups = 64;

struct FrameTimeGroup {
    std::array<uint32_t, kBins> bins{};
    uint32_t frames = 0, cpuFrames = 0;
    double totalMs = 0.0, maxMs = 0.0, cpuMs = 0.0;
};

struct FrameTimeRecord {
    std::map<int32_t, std::unique_ptr<FrameTimeGroup>> groups;
    int32_t noted = -1;
    // The task workers' polls that found no work and the process's processor time, read at every frame's record:
    // what lay between the last record and a kept frame's counts for play.
    uint64_t lastPollTicks = 0;
    double lastProcessSeconds = -1.0;
    double playPollSeconds = 0.0, playProcessSeconds = 0.0;
    uint32_t kept = 0;
} s_frameTimes;

double ProcessProcessorSeconds() {
    timespec t{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return -1.0;
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

uint32_t BinOf(double ms) {
    if (ms < 100.0) return uint32_t(std::max(ms, 0.0) * 100.0);
    if (ms < 1000.0) return kFineBins + uint32_t(ms - 100.0);
    return kBins - 1;
}

// The last bin has no top: the longest frame bounds it.
double BinTopMs(uint32_t bin) {
    if (bin < kFineBins) return double(bin + 1) / 100.0;
    if (bin < kBins - 1) return 100.0 + double(bin - kFineBins + 1);
    return 1e300;
}

void Keep(FrameTimeGroup& g, double ms, double cpuMs, uint32_t bin) {
    ++g.bins[bin];
    ++g.frames;
    g.totalMs += ms;
    g.maxMs = std::max(g.maxMs, ms);
    if (cpuMs >= 0.0) {
        ++g.cpuFrames;
        g.cpuMs += cpuMs;
    }
}

FrameTimeSummary Summarise(int32_t group, const FrameTimeGroup& g) {
    FrameTimeSummary s;
    s.group = group;
    s.frames = g.frames;
    if (!g.frames) return s;
    s.meanMs = g.totalMs / g.frames;
    s.maxMs = g.maxMs;
    if (g.cpuFrames == g.frames) s.cpuMeanMs = g.cpuMs / g.frames;
    // The top of the lowest bin at or below which 95 of every 100 frames lie, never above the longest frame.
    const uint64_t need = (uint64_t(g.frames) * 95 + 99) / 100;
    uint64_t seen = 0;
    for (uint32_t b = 0; b < kBins; ++b) {
        seen += g.bins[b];
        if (seen >= need) {
            s.p95Ms = std::min(BinTopMs(b), g.maxMs);
            break;
        }
    }
    return s;
}

} // namespace

void NoteFrameTimeGroup(int32_t group) { s_frameTimes.noted = group; }

double ThreadProcessorSeconds() {
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return -1.0;
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void RecordNotedFrameTime(double seconds, double cpuSeconds) {
    const int32_t group = s_frameTimes.noted;
    s_frameTimes.noted = -1;
    const uint64_t polled = KSLTaskScheduler::PollTicks();
    const double process = ProcessProcessorSeconds();
    const uint64_t pollSince = polled - s_frameTimes.lastPollTicks;
    const double processSince = s_frameTimes.lastProcessSeconds >= 0.0 && process >= 0.0
                                    ? process - s_frameTimes.lastProcessSeconds
                                    : 0.0;
    s_frameTimes.lastPollTicks = polled;
    s_frameTimes.lastProcessSeconds = process;
    if (group < 0) return;
    s_frameTimes.playPollSeconds += double(pollSince) / double(ReadPerformanceFrequency());
    s_frameTimes.playProcessSeconds += processSince;
    auto& groups = s_frameTimes.groups;
    auto it = groups.find(group);
    if (it == groups.end()) {
        if (groups.size() >= kMaxGroups) it = std::prev(groups.end());
        else it = groups.emplace(group, std::make_unique<FrameTimeGroup>()).first;
    }
    const double ms = seconds * 1000.0;
    // A developer's measure: QENTARA_FRAME_LOG set prints every kept frame, to find the slow ones of a region.
    static const bool s_log = std::getenv("QENTARA_FRAME_LOG") != nullptr;
    if (s_log)
        ConsolePrint("Frame time: kept %u region %d: %.2f ms, thread %.2f ms\n", s_frameTimes.kept, int(group), ms,
                     cpuSeconds >= 0.0 ? cpuSeconds * 1000.0 : -1.0);
    ++s_frameTimes.kept;
    Keep(*it->second, ms, cpuSeconds >= 0.0 ? cpuSeconds * 1000.0 : -1.0, BinOf(ms));
}

std::vector<FrameTimeSummary> SummariseFrameTimes() {
    std::vector<FrameTimeSummary> out;
    if (s_frameTimes.groups.empty()) return out;
    auto all = std::make_unique<FrameTimeGroup>();
    for (const auto& [id, g] : s_frameTimes.groups) {
        for (uint32_t b = 0; b < kBins; ++b) all->bins[b] += g->bins[b];
        all->frames += g->frames;
        all->totalMs += g->totalMs;
        all->cpuFrames += g->cpuFrames;
        all->cpuMs += g->cpuMs;
        all->maxMs = std::max(all->maxMs, g->maxMs);
    }
    out.push_back(Summarise(-1, *all));
    out.back().pollMs = s_frameTimes.playPollSeconds * 1000.0 / double(all->frames);
    if (s_frameTimes.playProcessSeconds > 0.0)
        out.back().pollShare = s_frameTimes.playPollSeconds / s_frameTimes.playProcessSeconds;
    for (const auto& [id, g] : s_frameTimes.groups) out.push_back(Summarise(id, *g));
    return out;
}

void PrintFrameTimes(const char* device) {
    const std::vector<FrameTimeSummary> summaries = SummariseFrameTimes();
    if (summaries.empty()) return;
    const FrameTimeSummary* heaviest = nullptr;
    for (const FrameTimeSummary& s : summaries) {
        char cpu[64] = "";
        if (s.cpuMeanMs >= 0.0) std::snprintf(cpu, sizeof cpu, "; its thread's processor %.2f ms", s.cpuMeanMs);
        if (s.group < 0) {
            ConsolePrint("Frame time: %s, play: mean %.2f ms, 95th %.2f ms, most %.2f ms over %u frames%s\n", device,
                         s.meanMs, s.p95Ms, s.maxMs, s.frames, cpu);
            ConsolePrint("Frame time: %s, the task workers' polls that found no work: %.3f ms a frame, %.2f %% of the "
                         "process's processor time in play\n",
                         device, s.pollMs, s.pollShare * 100.0);
        } else
            ConsolePrint("Frame time: %s, region %d: mean %.2f ms, 95th %.2f ms, most %.2f ms over %u frames%s\n",
                         device, int(s.group), s.meanMs, s.p95Ms, s.maxMs, s.frames, cpu);
        if (s.group >= 0 && (!heaviest || s.p95Ms > heaviest->p95Ms)) heaviest = &s;
    }
    if (heaviest)
        ConsolePrint("Frame time: %s, heaviest region %d: 95th %.2f ms, %.1f frames a second\n", device,
                     int(heaviest->group), heaviest->p95Ms, heaviest->p95Ms > 0.0 ? 1000.0 / heaviest->p95Ms : 0.0);
}

void ResetFrameTimes() {
    s_frameTimes.groups.clear();
    s_frameTimes.noted = -1;
    s_frameTimes.playPollSeconds = s_frameTimes.playProcessSeconds = 0.0;
    s_frameTimes.kept = 0;
}
