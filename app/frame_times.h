#pragma once

#include <cstdint>
#include <vector>

// The frame-time record: each engine frame's work, from its start to its present (the deferred builders' slice and
// the idle tasks after it left out), kept per group that the game names for the frame. The game names the region of
// play every frame of play, so the record holds play only: menus, loading and a replay's held frames name none.

// The group of the frame under way; a frame with none named (or a negative group) is not kept.
void NoteFrameTimeGroup(int32_t group);
// Keeps SECONDS for the group noted since the last call and clears the note (called once a frame by the engine);
// cpuSeconds is the processor time the frame's thread spent in it (negative: not known), which a loaded machine
// does not stretch as it does the frame's own time.
void RecordNotedFrameTime(double seconds, double cpuSeconds = -1.0);
// The calling thread's processor time in seconds.
double ThreadProcessorSeconds();

struct FrameTimeSummary {
    int32_t group = -1;  // -1: every group together
    uint32_t frames = 0;
    double meanMs = 0.0;
    double p95Ms = 0.0;  // 95 of every 100 frames took this or less (to 0.01 ms; 1 ms past 100 ms)
    double maxMs = 0.0;
    double cpuMeanMs = -1.0;  // the frame thread's processor time, -1 when not known for every frame
    // Every group together only: the task workers' polling that found no work before a sleep, summed over the
    // workers, a kept frame (what was polled since the frame before it), and its share of the whole process's
    // processor time over the same frames (0 when not known).
    double pollMs = 0.0;
    double pollShare = 0.0;
};
// Every group together first, then each group kept in rising order; empty when no frame was kept.
std::vector<FrameTimeSummary> SummariseFrameTimes();
// "Frame time: DEVICE, play: mean M ms, 95th P ms, most X ms over N frames; its thread's processor C ms", the
// workers' idle polls in play ("Frame time: DEVICE, the task workers' polls that found no work: ..."), a line for
// each group, and the group whose 95th is the highest with its frames a second; nothing when no frame was kept.
void PrintFrameTimes(const char* device);
// Forgets every kept frame and the note.
void ResetFrameTimes();
