#include "app/main_loop.h"

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/engine_frame.h"
#include "app/core/engine_locks.h"
#include "app/core/stop_request.h"
#include "app/input.h"
#include "app/core/thread.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string.h>
#include <poll.h>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

int32_t WindowActive = 1;

namespace {

struct FrameConsoleLine {
    uint32_t frame;
    std::string line;
};
std::vector<FrameConsoleLine> s_frameLines;  // in the order given

// Scheduled lines are typed or start-up text: a bounded number of them.
constexpr size_t kMaxFrameConsoleLines = 1024;

int AtFrameCommand(const char* args, void*) {
    const char* p = args;
    while (*p == ' ' || *p == '\t') ++p;
    char* end = nullptr;
    const long frame = *p >= '0' && *p <= '9' ? std::strtol(p, &end, 10) : -1;
    if (frame < 0 || frame > 0x7fffffffL || !end || (*end != ' ' && *end != '\t')) {
        ConsolePrint("qenta.atframe: usage \"qenta.atframe FRAME LINE\" (FRAME a frame number from 0)\n");
        return 1;
    }
    ScheduleFrameConsoleLine(uint32_t(frame), end);
    return 1;
}
KSLConsoleCallback s_atFrame("qenta.atframe", AtFrameCommand);

// With "nopause" the application keeps running without focus.
int s_noPause = 0;

void SetWindowActive(int32_t active) {
    if (WindowActive == active) return;
    WindowActive = active;
    if (!s_noPause && EngineHooks.applicationPaused) EngineHooks.applicationPaused(active ? 0 : 1);
}

// Console lines from standard input: typed on a terminal (canonical mode hands over whole lines), or read from
// a pipe or a file. At its end the input is read no more; a last line without its line end is run then.
void RunTypedConsoleLines() {
    static bool open = true;
    static char pending[1024];
    static size_t used = 0;
    if (!open) return;
    pollfd p = {0, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    if (!(p.revents & (POLLIN | POLLHUP))) {
        if (p.revents & (POLLNVAL | POLLERR)) open = false;
        return;
    }
    ssize_t n = read(0, pending + used, sizeof pending - 1 - used);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
        open = false;
        pending[used] = 0;
        if (used) RunConsoleLine(0, pending);
        used = 0;
        return;
    }
    used += size_t(n);
    pending[used] = 0;
    char* start = pending;
    while (char* end = std::strchr(start, '\n')) {
        *end = 0;
        if (end > start && end[-1] == '\r') end[-1] = 0;
        if (*start) RunConsoleLine(0, start);
        start = end + 1;
    }
    used = size_t(pending + used - start);
    std::memmove(pending, start, used);
    // A line longer than the buffer is dropped rather than run in pieces.
    if (used == sizeof pending - 1) used = 0;
}

// A stop asked by a signal ends the loop as a closed window does.
bool StopAsked() {
    const int32_t sig = GameStopSignal.load();
    if (sig == 0) return false;
    const char* name = sigabbrev_np(sig);
    ConsolePrint("Stop requested by SIG%s\n", name ? name : "?");
    QuitFlag.store(1);
    return true;
}

} // namespace

void HandleEvents() {
    PlatformEvent e;
    while (PlatformPollEvent(&e)) {
        if (e.kind == PlatformEvent::Quit) QuitFlag.store(1);
        else if (e.kind == PlatformEvent::FocusGained) SetWindowActive(1);
        else if (e.kind == PlatformEvent::FocusLost) SetWindowActive(0);
        else if (e.kind == PlatformEvent::DropFile) ConsolePrint("Dropped file %s\n", e.path);
        InputHandleEvent(e);
    }
}

// A replay's frames that hold time still while the world loads count towards the frame limit only past this many:
// a replayed run then plays the same frames of its recording on every run, however long loading takes.
constexpr uint32_t kUncountedHeldFrames = 1800;

int ScheduleFrameConsoleLine(uint32_t frame, const char* line) {
    while (line && (*line == ' ' || *line == '\t')) ++line;
    if (!line || !*line) {
        ConsolePrint("qenta.atframe: no line to run at frame %u\n", frame);
        return 0;
    }
    if (s_frameLines.size() >= kMaxFrameConsoleLines) {
        ConsolePrint("qenta.atframe: %zu lines already wait; \"%s\" is not kept\n", s_frameLines.size(), line);
        return 0;
    }
    s_frameLines.push_back({frame, line});
    return 1;
}

int RunDueFrameConsoleLines(uint32_t frame) {
    int run = 0;
    // A line may schedule more; each pass takes the due lines out first.
    for (;;) {
        std::vector<std::string> due;
        for (size_t i = 0; i < s_frameLines.size();) {
            if (s_frameLines[i].frame <= frame) {
                due.push_back(std::move(s_frameLines[i].line));
                s_frameLines.erase(s_frameLines.begin() + std::ptrdiff_t(i));
            } else {
                ++i;
            }
        }
        if (due.empty()) return run;
        for (const std::string& line : due) {
            ConsolePrint("Frame %u: %s\n", frame, line.c_str());
            RunConsoleLine(0, line.c_str());
            ++run;
        }
    }
}

void ClearFrameConsoleLines() { s_frameLines.clear(); }

uint32_t RunMainLoop(uint32_t maxFrames, int noPause) {
    uint32_t frames = 0, heldFrames = 0, engineFrames = 0;
    s_noPause = noPause;
    GlobalFrameLock.Enter();
    MarkLoopFrameLockHold(true);
    while (!QuitFlag.load()) {
        HandleEvents();
        if (QuitFlag.load() || StopAsked()) break;
        RunTypedConsoleLines();
        if (RunFrameSoundHook) RunFrameSoundHook();
        if (WindowActive || noPause) {
            uint64_t start = ReadPerformanceCounter();
            UpdateInput(AnimationTickCount);
            UpdatePadVibration();
            RunDueFrameConsoleLines(engineFrames++);
            EngineFrame();
            if (!(ReplayClockMode.load() && ReplayClockHeld) || ++heldFrames > kUncountedHeldFrames) ++frames;
            if (maxFrames && frames >= maxFrames) break;
            double seconds = double(ReadPerformanceCounter() - start) / double(ReadPerformanceFrequency());
            MarkLoopFrameLockHold(false);
            GlobalFrameLock.Leave();
            if (FixedFrameResults() && EngineHooks.settleBuilders) EngineHooks.settleBuilders();
            // A frame that used up its 1/30 s sleeps only 1 ms; otherwise the loop sleeps 5 ms. A bare yield is not
            // enough: the lock is not fair, and this thread took it back before a waiting loader thread woke, so a
            // game whose frames all run long (a software renderer, a capture) never let the world's builders in.
            if (seconds < 1.0 / 30.0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            else std::this_thread::sleep_for(std::chrono::milliseconds(1));
            GlobalFrameLock.Enter();
            MarkLoopFrameLockHold(true);
        } else {
            if (EngineHooks.checkDeviceLost) EngineHooks.checkDeviceLost();
            MarkLoopFrameLockHold(false);
            GlobalFrameLock.Leave();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            GlobalFrameLock.Enter();
            MarkLoopFrameLockHold(true);
        }
    }
    MarkLoopFrameLockHold(false);
    GlobalFrameLock.Leave();
    ClearFrameConsoleLines();
    return frames;
}
