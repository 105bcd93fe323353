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

namespace {

// A fresh folder for the reports of one forked child, removed with this object.
struct ReportFolder {
    char dir[32] = "/tmp/qentara_crash_XXXXXX";
    std::string folder;
    ReportFolder() {
        if (mkdtemp(dir)) folder = std::string(dir) + "/reports";
    }
    ~ReportFolder() {
        if (!folder.empty()) std::system(("rm -rf '" + std::string(dir) + "'").c_str());
    }
};

// Reads the report the child wrote; false when there is none.
bool ReadReport(const std::string& folder, pid_t child, std::string* text) {
    std::ifstream report(folder + "/crash_" + std::to_string(child) + ".txt");
    if (!report.good()) return false;
    std::stringstream read;
    read << report.rdbuf();
    *text = read.str();
    return true;
}

}  // namespace

TEST(CrashHandler, FatalSignalWritesAReportAndStillEndsTheProcess) {
    ReportFolder reports;
    ASSERT_FALSE(reports.folder.empty());
    const std::string& folder = reports.folder;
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

    std::string text;
    ASSERT_TRUE(ReadReport(folder, child, &text));
    EXPECT_NE(text.find("Qentara crash report"), std::string::npos) << text;
    EXPECT_NE(text.find("signal 11 (SEGV)"), std::string::npos) << text;
    EXPECT_NE(text.find(", the main thread\n"), std::string::npos) << text;
    EXPECT_NE(text.find("backtrace:\n"), std::string::npos) << text;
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
        ReportFolder reports;
        ASSERT_FALSE(reports.folder.empty());
        const std::string& folder = reports.folder;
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
        std::string text;
        ASSERT_TRUE(ReadReport(folder, child, &text));
        // The first fault is reported; with two at once either may be first, and the process ends by that one.
        const int sig = WTERMSIG(status);
        if (c.ending != kSecondFault) EXPECT_EQ(sig, c.sig);
        else EXPECT_TRUE(sig == SIGBUS || sig == SIGSEGV) << sig;
        EXPECT_NE(text.find("signal " + std::to_string(sig) + " ("), std::string::npos) << text;
        EXPECT_NE(text.find("\nthread "), std::string::npos) << text;
        EXPECT_EQ(text.find("the main thread"), std::string::npos) << text;
        EXPECT_NE(text.find("backtrace:\n"), std::string::npos) << text;
    }
}
