#include "app/crash_handler.h"

#include "app/core/host_file.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <string>
#include <unistd.h>

namespace {

char g_folder[512] = "";
bool g_installed = false;
// The handler runs on its own stack so that a stack overflow can still be reported.
alignas(16) char g_altStack[64 * 1024];

// Only async-signal-safe calls from here on.
void WriteText(int fd, const char* text) {
    size_t n = std::strlen(text);
    while (n) {
        ssize_t w = write(fd, text, n);
        if (w <= 0) return;
        text += w;
        n -= size_t(w);
    }
}

void FormatUnsigned(char* out, unsigned long v) {
    char tmp[24];
    int n = 0;
    do {
        tmp[n++] = char('0' + v % 10);
        v /= 10;
    } while (v && n < 23);
    for (int i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
    out[n] = 0;
}

// The crash-dump lock: the first thread that faults writes the report and ends the process; a thread that faults
// meanwhile waits for that end, and one that faults again inside its own report ends the process at once.
std::atomic<pid_t> g_writer{0};
// Set from the first fault on: the normal exit path waits for the crashing thread instead of ending with status 0.
std::atomic<int> g_crashing{0};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler uses the lock");

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Ends the process by the signal (its default action, a core when the system keeps one); should the signal not
// end it, an exit status that still says so.
[[noreturn]] void EndBySignal(int sig) {
    for (int s : kFatalSignals) signal(s, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

void OnFatalSignal(int sig, siginfo_t* info, void*) {
    const pid_t self = pid_t(syscall(SYS_gettid));
    g_crashing.store(1);
    pid_t none = 0;
    if (!g_writer.compare_exchange_strong(none, self)) {
        if (none == self) EndBySignal(sig);
        for (;;) pause();
    }
    char path[600];
    char number[24];
    std::strcpy(path, g_folder);
    std::strcat(path, "/crash_");
    FormatUnsigned(number, (unsigned long)getpid());
    std::strcat(path, number);
    std::strcat(path, ".txt");
    // Not the host-file API: a signal handler may make only async-signal-safe calls.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        WriteText(fd, "Qentara crash report\nsignal ");
        FormatUnsigned(number, (unsigned long)sig);
        WriteText(fd, number);
        WriteText(fd, " (");
        WriteText(fd, sigabbrev_np(sig) ? sigabbrev_np(sig) : "?");
        WriteText(fd, ") at address 0x");
        char hex[20];
        uintptr_t a = info ? uintptr_t(info->si_addr) : 0;
        for (int i = 0; i < 16; ++i) hex[i] = "0123456789abcdef"[(a >> (60 - 4 * i)) & 15];
        hex[16] = 0;
        WriteText(fd, hex);
        WriteText(fd, "\nthread ");
        FormatUnsigned(number, (unsigned long)self);
        WriteText(fd, number);
        char name[17] = {};
        if (prctl(PR_GET_NAME, name, 0, 0, 0) == 0 && name[0]) {
            WriteText(fd, " (");
            WriteText(fd, name);
            WriteText(fd, ")");
        }
        WriteText(fd, self == getpid() ? ", the main thread\nbacktrace:\n" : "\nbacktrace:\n");
        void* frames[64];
        int count = backtrace(frames, 64);
        backtrace_symbols_fd(frames, count, fd);
        close(fd);
        WriteText(2, "Qentara crashed; report written to ");
        WriteText(2, path);
        WriteText(2, "\n");
    }
    EndBySignal(sig);
}

// Registered with atexit: a thread that returns from the game while another writes its crash report waits here
// until the report is written and the crash ends the process.
void WaitForCrashReport() {
    if (!g_crashing.load()) return;
    for (;;) pause();
}

} // namespace

int InstallCrashHandler(const char* folder) {
    if (g_installed) return 1;
    std::string dir;
    if (folder && *folder) {
        dir = folder;
    } else {
        const char* data = std::getenv("XDG_DATA_HOME");
        if (data && *data == '/') dir = data;
        else dir = std::string(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") + "/.local/share";
        dir += "/qentara";
    }
    if (dir.size() >= sizeof g_folder - 32) return 0;
    MakeHostFolders(dir.c_str());
    std::snprintf(g_folder, sizeof g_folder, "%s", dir.c_str());
    // Resolve backtrace's library now: loading it inside the handler is not safe.
    void* warm[1];
    backtrace(warm, 1);

    stack_t ss;
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof g_altStack;
    ss.ss_flags = 0;
    sigaltstack(&ss, nullptr);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = OnFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : kFatalSignals)
        if (sigaction(sig, &sa, nullptr) != 0) return 0;
    std::atexit(WaitForCrashReport);
    g_installed = true;
    return 1;
}

const char* CrashReportFolder() { return g_folder; }
