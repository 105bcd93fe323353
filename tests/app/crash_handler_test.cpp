#include "app/crash_handler.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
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
    EXPECT_NE(text.str().find("backtrace:\n"), std::string::npos) << text.str();
    std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}
