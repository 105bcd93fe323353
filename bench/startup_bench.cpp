// Warm start-up of the game on the null device, to its "Main loop running" line, against a bare SDL program on the
// same dummy drivers doing the game's platform start-up (its subsystems and window) and exiting: the part of the
// start-up no engine work can remove. The first run of the game, untimed, writes its settings and shader cache, so
// the timed runs are warm. Runs alternate between the two programs; each time is the median of its runs (wall
// clock, from the start of the process to the line). The counter "ratio_to_sdl_window" is game over peer.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 9;

// A run folder with the demo's data, the settings choosing the null device, and its own config, data and runtime
// folders in the environment.
fs::path MakeRunFolder() {
    char name[] = "/tmp/qentara_startup_XXXXXX";
    if (!mkdtemp(name)) return {};
    const fs::path dir = name;
    for (const char* part : {"fragments", "Act1.dat", "GameSetup.cfg", "QENTA.dat", "Streams.dat", "dxv.dat", "fmv"})
        fs::copy(fs::path(QENTARA_DEMO_DIR) / part, dir / part, fs::copy_options::recursive);
    for (const char* sub : {"cfg/qentara", "data", "run"}) fs::create_directories(dir / sub);
    std::ofstream(dir / "cfg/qentara/registry.txt")
        << "; Qentara settings\n[SOFTWARE\\Velloran\\Qentara\\STARTUP]\nRENDERDEVICE=dword:00000001\n; end\n";
    setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    return dir;
}

// Seconds from spawning the program in `dir` to its "Main loop running" line; the program then runs to its end.
// Negative when it fails to start or never prints the line.
double SecondsToMainLoop(const char* program, const fs::path& dir) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    char* argv[] = {const_cast<char*>(program), const_cast<char*>("-nodialog"), const_cast<char*>("-frames:1"),
                    nullptr};
    pid_t pid = 0;
    const Clock::time_point start = Clock::now();
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    double seconds = -1;
    if (spawned == 0) {
        FILE* out = fdopen(fds[0], "r");
        char line[512];
        while (std::fgets(line, sizeof line, out))
            if (seconds < 0 && std::string(line).find("Main loop running") != std::string::npos)
                seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::fclose(out);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) seconds = -1;
    } else {
        close(fds[0]);
    }
    return seconds;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void StartupToMainLoop(benchmark::State& state) {
    const fs::path dir = MakeRunFolder();
    if (dir.empty() || SecondsToMainLoop(QENTARA_PROGRAM, dir) < 0) {
        state.SkipWithError("the game did not start on the null device");
        return;
    }
    std::vector<double> game, peer;
    for (auto _ : state) {
        game.clear();
        peer.clear();
        for (int i = 0; i < kRuns; ++i) {
            const double g = SecondsToMainLoop(QENTARA_PROGRAM, dir), p = SecondsToMainLoop(QENTARA_PEER_PROGRAM, dir);
            if (g < 0 || p < 0) {
                state.SkipWithError("a run did not reach its main loop");
                break;
            }
            game.push_back(g);
            peer.push_back(p);
        }
        if (game.empty()) break;
        state.SetIterationTime(Median(game));
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    if (game.empty() || peer.empty()) return;
    state.counters["game_ms"] = Median(game) * 1e3;
    state.counters["sdl_window_ms"] = Median(peer) * 1e3;
    state.counters["ratio_to_sdl_window"] = Median(game) / Median(peer);
}
BENCHMARK(StartupToMainLoop)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
