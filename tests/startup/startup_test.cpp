#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Every run gets its own config, data and runtime folders.
class ProgramRun : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/qentara_run_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        for (const char* sub : {"/cfg", "/data", "/run"}) mkdir((m_dir + sub).c_str(), 0700);
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    std::string Env() const {
        return "cd '" + m_dir + "' && exec env XDG_CONFIG_HOME='" + m_dir + "/cfg' XDG_DATA_HOME='" + m_dir +
               "/data' XDG_RUNTIME_DIR='" + m_dir + "/run' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ";
    }
    // Runs the program to its end; its exit code, with the output in out.
    int Run(const std::string& args, std::string* out) {
        FILE* p = popen((Env() + QENTARA_PROGRAM " " + args + " 2>&1 </dev/null").c_str(), "r");
        if (!p) return -1;
        char buf[512];
        out->clear();
        while (std::fgets(buf, sizeof buf, p)) *out += buf;
        int status = pclose(p);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Starts a long run and returns once its main loop runs.
    pid_t StartLongRun(FILE** output) {
        int fds[2];
        if (pipe(fds) != 0) return -1;
        pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            close(fds[0]);
            execl("/bin/sh", "sh", "-c", (Env() + QENTARA_PROGRAM " -nodialog </dev/null").c_str(), nullptr);
            _exit(127);
        }
        close(fds[1]);
        *output = fdopen(fds[0], "r");
        char line[256];
        while (std::fgets(line, sizeof line, *output))
            if (std::string(line).find("Main loop running") != std::string::npos) return pid;
        return -1;
    }

    std::string m_dir;
};

} // namespace

TEST_F(ProgramRun, HeadlessRunEndsAfterItsFrames) {
    std::string out;
    ASSERT_EQ(Run("-nodialog -frames:120", &out), 0) << out;
    EXPECT_NE(out.find("Qentara starting"), std::string::npos) << out;
    EXPECT_NE(out.find("120 frames"), std::string::npos) << out;
    EXPECT_NE(out.find("(0/0/0 : 0)"), std::string::npos) << "the statistics line\n" << out;
    EXPECT_NE(out.find("Qentara ended"), std::string::npos) << out;
    EXPECT_EQ(access((m_dir + "/cfg/qentara/registry.txt").c_str(), R_OK), 0) << "defaults are stored";
}

TEST_F(ProgramRun, ConsoleFileRunsAtStartUp) {
    FILE* f = std::fopen((m_dir + "/zwStartup.txt").c_str(), "w");
    std::fputs("no.such.command\n\nanother.one 1\n", f);
    std::fclose(f);
    std::string out;
    ASSERT_EQ(Run("-nodialog -frames:3", &out), 0) << out;
    EXPECT_NE(out.find("zwStartup.txt: 2 lines run"), std::string::npos) << out;
}

TEST_F(ProgramRun, SecondInstanceEndsAtOnceAndAKilledRunDoesNotBlock) {
    FILE* first = nullptr;
    pid_t pid = StartLongRun(&first);
    ASSERT_GT(pid, 0);
    std::string out;
    EXPECT_EQ(Run("-nodialog -frames:5", &out), 0);
    EXPECT_NE(out.find("already running"), std::string::npos) << out;
    EXPECT_EQ(out.find("5 frames"), std::string::npos) << out;

    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    std::fclose(first);
    ASSERT_EQ(Run("-nodialog -frames:5", &out), 0) << out;
    EXPECT_NE(out.find("5 frames"), std::string::npos) << out;
}

TEST_F(ProgramRun, ScreenshotCommandWritesTheFirstPresentedFrame) {
    FILE* f = std::fopen((m_dir + "/zwStartup.txt").c_str(), "w");
    std::fputs("dedevirud.screenshot\n", f);
    std::fclose(f);
    std::string out;
    ASSERT_EQ(Run("-nodialog -frames:5", &out), 0) << out;
    const std::string shot = m_dir + "/data/qentara/screenshots/pc/ss000000.jpg";
    struct stat st {};
    ASSERT_EQ(stat(shot.c_str(), &st), 0) << out;
    EXPECT_GT(st.st_size, 100) << "a JPEG of the 1280 x 960 frame";
    FILE* jpg = std::fopen(shot.c_str(), "rb");
    unsigned char magic[2] = {0, 0};
    ASSERT_EQ(std::fread(magic, 1, 2, jpg), 2u);
    std::fclose(jpg);
    EXPECT_EQ(magic[0], 0xFF);
    EXPECT_EQ(magic[1], 0xD8);
}
