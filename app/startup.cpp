#include "app/startup.h"

#include "app/command_line.h"
#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/crash_handler.h"
#include "app/engine_frame.h"
#include "app/frame_times.h"
#include "app/core/engine_locks.h"
#include "app/core/file_layer.h"
#include "app/core/host_file.h"
#include "app/core/stop_request.h"
#include "app/input.h"
#include "app/main_loop.h"
#include "app/registry.h"
#include "app/settings_dialog.h"
#include "app/single_instance.h"
#include "app/core/task.h"
#include "app/core/thread.h"
#include "platform/window/window.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

void (*FatalErrorReleaseDeviceHook)() = nullptr;

namespace {

// A start-up file holds console lines typed by hand; anything larger is not one.
constexpr uint64_t kMaxStartupFileBytes = 1u << 20;

// The start-up words the game reads from the same file ("Map:", "Cam:", "Display:") are not console lines.
bool IsStartupWordsLine(const std::string& line) {
    for (const char* word : {"Map:", "Cam:", "Display:"})
        if (line.compare(0, std::strlen(word), word) == 0) return true;
    return false;
}

}  // namespace

void FatalError(const char* text) {
    if (FatalErrorReleaseDeviceHook) FatalErrorReleaseDeviceHook();
    PlatformHideWindow();
    PlatformShowCursor(1);
    ConsolePrint("Fatal Error: %s\n", text ? text : "");
    PlatformMessageBox("Fatal Error", text ? text : "", 1);
    std::fflush(nullptr);
    _exit(1);
}

int CheckMinimumSpecification() {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("sse2")) return 0;
    long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0) {
        long long mb = (long long)pages * pageSize / (1024 * 1024);
        if (mb < 2048) ConsolePrint("Warning: %lld MB of memory; 2048 MB are recommended\n", mb);
    }
    if (ProcessorCoreCount() < 2) ConsolePrint("Warning: a single processor core; two or more are recommended\n");
    return 1;
}

int RunStartupConsoleFile(const char* path) {
    std::string text;
    const int read = ReadHostFile(path, text, kMaxStartupFileBytes);
    if (read == -1) return -1;
    if (read == 0) {
        ConsolePrint("%s cannot be read (%s)\n", path, std::strerror(errno));
        return -1;
    }
    int count = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || IsStartupWordsLine(line)) continue;
        RunConsoleLine(0, line.c_str());
        ++count;
    }
    return count;
}

namespace {

void OnTimer(void*) { EngineTimerTick(); }

// The data folder is the working folder. Started elsewhere by mistake (the checkout's root for the demo's
// build/), the program's own folder may hold the data: say where to start it.
void NoteDataFolderOfProgram(const char* mainPack) {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return;
    exe[n] = 0;
    std::string folder(exe);
    folder.erase(folder.find_last_of('/') == std::string::npos ? 0 : folder.find_last_of('/'));
    char cwd[4096];
    if (folder.empty() || !getcwd(cwd, sizeof cwd) || folder == cwd) return;
    if (access((folder + "/" + mainPack).c_str(), R_OK) != 0) return;
    ConsolePrint("The game reads its data from the working folder; %s holds %s: start it there (cd '%s')\n",
                 folder.c_str(), mainPack, folder.c_str());
}

void ShutDown() {
    QuitFlag.store(1);
    if (GameShutdownHook) GameShutdownHook();
    KSLTaskScheduler::StopWorkers();
    if (EngineShutdownHook) EngineShutdownHook();
    PlatformStopTimer();
    CloseJoyFile();
    StopPadVibration();
    UnmountPacks();
    PlatformShutdown();
    ReleaseSingleInstance();
    // Every loop that watched the flags has ended: a later start in this process runs its own main loop.
    QuitFlag.store(0);
    GameStopSignal.store(0);
}

} // namespace

int QentaraMain(int argc, const char* const* argv) {
    // The command line is read first: "-help" and a run that could never end stop before anything starts.
    CommandLineOptions& options = g_CommandLine;
    ParseCommandLine(argc, argv, &options);
    if (options.help) {
        std::fputs(CommandLineUsage(), stdout);
        return 0;
    }
    if (options.framesBad) {
        ConsolePrint("Qentara not started: \"-frames\" needs a positive number (\"-help\" lists the options)\n");
        return 2;
    }
    ConsolePrint("Qentara starting\n");
    // The developer switch takes packed data out of release mode (the editor link's host role starts then).
    if (options.developer) SetDeveloperOverride(true);
    if (!InstallCrashHandler()) ConsolePrint("Crash handler not installed\n");
    if (!InstallGameStopHandlers()) ConsolePrint("Stop signals not handled\n");
    if (!CheckMinimumSpecification()) {
        PlatformMessageBox("Qentara", "This program needs a processor with SSE2.", 1);
        return 1;
    }
    // Raised priorities are a wish: refused without a word when the system says no.
    setpriority(PRIO_PROCESS, 0, -5);
    SetCurrentThreadPriority(kThreadPriorityHighest);
    SetFlushToZero();

    int instance = AcquireSingleInstance();
    if (instance == 0) {
        ConsolePrint("Qentara is already running\n");
        return 1;
    }
    // Opened only once this is the one instance, so a second start never truncates the log.
    OpenConsoleLog(kConsoleLogFileName);

    // Pre-initialisation: resolution switches, engine defaults, stored settings, the dialog.
    ResetEngineClocks();
    ResetFrameTimes();
    g_InputActionMap.Reset();
    InputClearDeviceState();
    std::unique_ptr<RegistryStore> storeBlock(new RegistryStore);
    RegistryStore& store = *storeBlock;
    const char* registryPath = RegistryFilePath();
    store.Load(registryPath);
    ReadStartupSettings(store, &g_StartupSettings);
    g_RenderDevice = ReadRenderDeviceSetting(store);
    g_DeferredLighting = ReadDeferredLightingSetting(store);
    g_RenderPreset = ReadRenderPresetSetting(store);
    ReadInstallSettings(store, &g_InstallSettings);
    if (!PlatformInit()) {
        ConsolePrint("Cannot start the window system: %s\n", PlatformLastError());
        ReleaseSingleInstance();
        CloseConsoleLog();
        return 1;
    }
    FitDefaultDisplayMode(store, &g_StartupSettings);
    if (!options.noDialog) {
        int dialog = RunStartupSettingsDialog(store, registryPath, &g_StartupSettings);
        if (dialog == 0) {
            ConsolePrint("Settings dialog cancelled\n");
            ShutDown();
            CloseConsoleLog();
            return 0;
        }
        if (dialog < 0) ConsolePrint("No display for the settings dialog: using the stored settings\n");
    }
    if (store.Count() == 0) {
        WriteStartupSettings(store, g_StartupSettings);
        WriteRenderDeviceSetting(store, g_RenderDevice);
        store.Save(registryPath);
    }
    if (options.resolutionGiven) {
        g_StartupSettings.REQW = options.width;
        g_StartupSettings.REQH = options.height;
    }
    if (options.fullScreen) g_StartupSettings.FULLSCREEN = 1;

    // Packs: the patches are searched before the main pack.
    int mounted = MountMainPack("QENTA.dat");
    if (mounted == -1) {
        ConsolePrint("Main pack QENTA.dat not found: reading loose files\n");
        NoteDataFolderOfProgram("QENTA.dat");
    }
    else if (mounted == 0) ConsolePrint("A pack is damaged: reading loose files\n");

    LoadFrameLimiterSettings();
    if (options.joyPilotIn[0]) OpenJoyPilot(options.joyPilotIn, options.joyPilotOut);
    else if (options.joyFile[0]) OpenJoyFile(options.joyFile);

    int width = g_StartupSettings.REQW, height = g_StartupSettings.REQH;
    int x = options.winGiven ? options.winX : -1, y = options.winGiven ? options.winY : -1;
    PlatformRequestOpenGLWindow(g_RenderDevice == kRenderDeviceOpenGL);
    if (!PlatformCreateWindow("Qentara", width, height, g_StartupSettings.FULLSCREEN, x, y)) {
        ConsolePrint("Cannot create the window: %s\n", PlatformLastError());
        ShutDown();
        CloseConsoleLog();
        return 1;
    }
    ScreenSize = {float(width), float(height)};
    ConsolePrint("Window %d x %d %s\n", width, height, g_StartupSettings.FULLSCREEN ? "full screen" : "windowed");

    if (EngineInitHook && !EngineInitHook()) {
        ConsolePrint("Renderer start-up failed\n");
        ShutDown();
        CloseConsoleLog();
        return 1;
    }

    if (!PlatformStartTimer(10, OnTimer, nullptr)) ConsolePrint("Timer not started: %s\n", PlatformLastError());
    PlatformSetGamma(float(g_StartupSettings.GAMMA) / 100.0f);
    if (!KSLTaskScheduler::StartWorkers(0)) ConsolePrint("Worker threads not started\n");
    ConsolePrint("%d worker threads\n", KSLTaskScheduler::WorkerCount());

    if (GameInitHook && !GameInitHook()) {
        ConsolePrint("Game initialisation failed\n");
        ShutDown();
        CloseConsoleLog();
        return 1;
    }
    int lines = RunStartupConsoleFile("zwStartup.txt");
    if (lines >= 0) ConsolePrint("zwStartup.txt: %d lines run\n", lines);

    ConsolePrint("Main loop running%s\n", options.frames ? "" : " until the window closes");
    uint32_t frames = RunMainLoop(uint32_t(options.frames), options.noPause);
    ConsolePrint("%u frames\n", frames);
    ConsolePrint("%s\n", EngineStatisticsLine());
    PrintFrameTimes(g_RenderDevice == kRenderDeviceNone ? "null device" : "OpenGL");
    ShutDown();
    ConsolePrint("Qentara ended\n");
    // A later print of the process (a test's, a next start's) no longer lands in this run's log.
    CloseConsoleLog();
    return 0;
}
