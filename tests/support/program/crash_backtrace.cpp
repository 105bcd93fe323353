// Linked into every test program: a test that crashes prints its name and the program's frames to standard error
// before the signal ends the process, so a crash seen once in a CI log says where it happened. Programs built
// with a sanitizer keep the sanitizer's own reports.
#include <execinfo.h>
#include <gtest/gtest.h>
#include <link.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QENTARA_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QENTARA_TEST_SANITIZED 1
#endif
#endif

#ifndef QENTARA_TEST_SANITIZED
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kFrames = 64;
char g_altStack[64 * 1024];
char g_program[4096];
uintptr_t g_base = 0, g_end = 0;
// The frames as offsets into the program, for addr2line.
char g_offsets[kFrames][24];

void Write(const char* text) {
    if (text) (void)!write(2, text, std::strlen(text));
}

void OnCrash(int sig) {
    Write("\n*** test program crashed: ");
    Write(strsignal(sig));
    // Only reads what the running test already set up; no allocation.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test) {
        Write(" in ");
        Write(test->test_suite_name());
        Write(".");
        Write(test->name());
    }
    Write("\n");
    void* frames[kFrames];
    const int count = backtrace(frames, kFrames);
    backtrace_symbols_fd(frames, count, 2);
    // The same frames by name, from addr2line when the machine has it.
    if (g_program[0]) {
        const char* args[kFrames + 8] = {"addr2line", "-f", "-C", "-p", "-e", g_program};
        int n = 6;
        for (int i = 0; i < count; ++i) {
            const uintptr_t at = reinterpret_cast<uintptr_t>(frames[i]);
            if (at < g_base || at >= g_end) continue;  // libraries' frames stay as printed above
            uintptr_t off = at - g_base - (i > 0 ? 1 : 0);
            char* out = g_offsets[i];
            char digits[20];
            int d = 0;
            do digits[d++] = "0123456789abcdef"[off & 15]; while ((off >>= 4) && d < 19);
            out[0] = '0', out[1] = 'x';
            for (int k = 0; k < d; ++k) out[2 + k] = digits[d - 1 - k];
            out[2 + d] = 0;
            args[n++] = out;
        }
        args[n] = nullptr;
        Write("frames by name:\n");
        const pid_t child = fork();
        if (child == 0) {
            dup2(2, 1);
            execvp("addr2line", const_cast<char* const*>(args));
            _exit(127);
        }
        if (child > 0) waitpid(child, nullptr, 0);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

struct Install {
    Install() {
        void* warm[1];
        backtrace(warm, 1);  // loads the unwinder now, not inside the handler
        const ssize_t len = readlink("/proc/self/exe", g_program, sizeof g_program - 1);
        g_program[len > 0 ? len : 0] = 0;
        // The program's own load address is the first object dl_iterate_phdr reports.
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void*) {
                g_base = info->dlpi_addr;
                for (int i = 0; i < info->dlpi_phnum; ++i)
                    if (info->dlpi_phdr[i].p_type == PT_LOAD)
                        g_end = std::max<uintptr_t>(g_end, g_base + info->dlpi_phdr[i].p_vaddr + info->dlpi_phdr[i].p_memsz);
                return 1;
            },
            nullptr);
        stack_t ss = {};
        ss.ss_sp = g_altStack;
        ss.ss_size = sizeof g_altStack;
        sigaltstack(&ss, nullptr);
        struct sigaction sa = {};
        sa.sa_handler = OnCrash;
        sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
        sigemptyset(&sa.sa_mask);
        for (int sig : kSignals) sigaction(sig, &sa, nullptr);
    }
} g_install;

}  // namespace
#endif
