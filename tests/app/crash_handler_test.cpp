#include "app/crash_handler.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

TEST(CrashHandler, FatalSignalWritesAReportAndStillEndsTheProcess) {
    char dir[] = "/tmp/qentara_crash_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string folder = std::string(dir) + "/reports";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (InstallCrashHandler(folder.c_str()) != 1) _exit(3);
        raise(SIGSEGV);
        _exit(4);  // not reached: the handler re-raises the signal
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    std::ifstream report(folder + "/crash_" + std::to_string(child) + ".txt");
    ASSERT_TRUE(report.good());
    std::stringstream text;
    text << report.rdbuf();
    EXPECT_NE(text.str().find("Qentara crash report"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("signal 11 (SEGV)"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find(", the main thread\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("backtrace:\n"), std::string::npos) << text.str();
    std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}

// A fault on a worker ends the process by its signal with the report written, also while the main thread returns
// from the game (the normal exit path must not end it with status 0) and while a second thread faults too.
TEST(CrashHandler, FaultsOnWorkersEndTheProcessByTheirSignalAfterTheReport) {
    enum Ending { kMainWaits, kMainExits, kSecondFault };
    const struct {
        const char* name;
        int sig;
        Ending ending;
    } cases[] = {
        {"worker segfault, main thread waiting", SIGSEGV, kMainWaits},
        {"worker abort, main thread exiting with 0 once the report is begun", SIGABRT, kMainExits},
        {"two workers faulting at once", SIGBUS, kSecondFault},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char dir[] = "/tmp/qentara_crash_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        const std::string folder = std::string(dir) + "/reports";
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (InstallCrashHandler(folder.c_str()) != 1) _exit(3);
            const std::string report = folder + "/crash_" + std::to_string(getpid()) + ".txt";
            std::thread worker([&] {
                if (c.sig == SIGABRT) std::abort();
                raise(c.sig);
            });
            if (c.ending == kSecondFault) {
                std::thread second([] { raise(SIGSEGV); });
                second.join();
            }
            if (c.ending == kMainExits) {
                worker.detach();
                while (access(report.c_str(), F_OK) != 0) std::this_thread::yield();
                std::exit(0);
            }
            worker.join();
            _exit(4);  // not reached: the worker's signal ends the process
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        std::ifstream report(folder + "/crash_" + std::to_string(child) + ".txt");
        ASSERT_TRUE(report.good());
        std::stringstream text;
        text << report.rdbuf();
        // The first fault is reported; with two at once either may be first, and the process ends by that one.
        const int sig = WTERMSIG(status);
        if (c.ending != kSecondFault) EXPECT_EQ(sig, c.sig);
        else EXPECT_TRUE(sig == SIGBUS || sig == SIGSEGV) << sig;
        EXPECT_NE(text.str().find("signal " + std::to_string(sig) + " ("), std::string::npos) << text.str();
        EXPECT_NE(text.str().find("\nthread "), std::string::npos) << text.str();
        EXPECT_EQ(text.str().find("the main thread"), std::string::npos) << text.str();
        EXPECT_NE(text.str().find("backtrace:\n"), std::string::npos) << text.str();
        std::system(("rm -rf '" + std::string(dir) + "'").c_str());
    }
}
