// The game itself with a level script of the test's own: the demo act with its map-wide script
// replaced, run headless in a folder of its own beside a copy of the demo data.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/core/engine_heap.h"
#include "app/core/host_file.h"
#include "script/script_runner.h"
#include "tests/support/crash_report.h"
#include "tests/support/regression_inputs.h"
#include "tests/support/temp_folder.h"
#include "world/game_map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

namespace {

// The demo act's bytes with its map-wide script's text replaced.
std::vector<uint8_t> DemoActWithScript(const std::string& text) {
    std::unique_ptr<QenMap> map(new QenMap);
    if (!ZWBuildDemoAct(*map)) return {};
    ZWScriptRecord* record = FindScriptRecordByName(map.get(), "DemoHeartbeat");
    if (!record) return {};
    EngineHeapFree(record->text);
    record->text = static_cast<char*>(EngineHeapAlloc(text.size() + 1));
    std::memcpy(record->text, text.c_str(), text.size() + 1);
    std::vector<uint8_t> bytes = ZWSaveActData(*map);
    map->ClearContents();
    return bytes;
}

class ScriptGameRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_folder.Path().empty());
        m_dir = m_folder.Path();
        for (const char* sub : {"cfg", "data", "run"}) std::filesystem::create_directory(m_folder.Path(sub));
        for (const char* part : {"fragments", "GameSetup.cfg"})
            std::filesystem::copy(QENTARA_DEMO_DIR "/" + std::string(part), m_folder.Path(part),
                                  std::filesystem::copy_options::recursive);
    }
    void TearDown() override {
        if (m_output) std::fclose(m_output);
    }

    void WriteAct(const std::string& script) {
        const std::vector<uint8_t> act = DemoActWithScript(script);
        ASSERT_FALSE(act.empty());
        ASSERT_TRUE(WriteHostFileAtomic((m_dir + "/Act1.dat").c_str(), act.data(), act.size()));
    }
    // Starts the game with its output on a pipe.
    pid_t Start(const std::string& args) {
        int fds[2];
        if (pipe(fds) != 0) return -1;
        const std::string command = "cd '" + m_dir + "' && exec env XDG_CONFIG_HOME='" + m_dir + "/cfg' XDG_DATA_HOME='" +
                                    m_dir + "/data' XDG_RUNTIME_DIR='" + m_dir +
                                    "/run' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " QENTARA_PROGRAM " " + args +
                                    " </dev/null";
        pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            close(fds[0]);
            execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
            _exit(127);
        }
        close(fds[1]);
        m_output = fdopen(fds[0], "r");
        return pid;
    }
    // Output lines until one holds text (true) or the output ends; null reads to the end.
    bool ReadUntil(const char* text) {
        char line[512];
        while (std::fgets(line, sizeof line, m_output)) {
            m_text += line;
            if (text && std::strstr(line, text)) return true;
        }
        return false;
    }
    // The exit code once the game has ended (-1 when a signal ended it).
    int Finish(pid_t pid) {
        ReadUntil(nullptr);
        AppendCrashReport(&m_text, QENTARA_PROGRAM);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool Saw(const char* text) const { return m_text.find(text) != std::string::npos; }

    TempFolder m_folder{"qentara_script_run"};
    std::string m_dir;
    FILE* m_output = nullptr;
    std::string m_text;
};

std::string Reproducer(const char* file) {
    std::vector<uint8_t> bytes = RegressionInput("script", file, 1);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// Each reproducer stops with its limit's message in the act's first frames, and the game ends as it should.
TEST_F(ScriptGameRun, AScriptPastItsLimitsIsStoppedAndTheGameEndsNormally) {
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"script-coroutine-tree.bin", "Exceeded instruction limit (100000)"},
        {"script-concat-16mb.bin", "Memory alloc error: Exceeded memory limit (32 MB held)"},
    };
    for (const auto& c : cases) {
        WriteAct(Reproducer(c.file));
        m_text.clear();
        const pid_t pid = Start("-nodialog -frames:5");
        ASSERT_GT(pid, 0);
        EXPECT_EQ(Finish(pid), 0) << c.file << "\n" << m_text;
        std::fclose(m_output);
        m_output = nullptr;
        EXPECT_TRUE(Saw(c.message)) << c.file << "\n" << m_text;
        EXPECT_TRUE(Saw("5 frames")) << c.file << "\n" << m_text;
        EXPECT_TRUE(Saw("Qentara ended")) << c.file << "\n" << m_text;
    }
}

// A script that compares 4 MB strings until its instruction limit (some 40,000 times: many seconds), its time limit
// raised past that at start-up: the stop asked by SIGTERM ends it at its next look at the flag, and the game
// leaves by its normal end. (Strings of 8 MB, with the concatenation buffer and the garbage of their making, held
// the script within a few hundred kilobytes of its 32 MB cap.)
TEST_F(ScriptGameRun, SigtermEndsTheGameInsideALongScript) {
    WriteAct("ScriptVersion = \"1.51\"\n"
             "if not bOnLoad then\n"
             "  local a = 'x' for i = 1, 22 do a = a .. a end\n"
             "  local b = a .. 'y'\n"
             "  Debug.SetMessageLevel(2)\n"
             "  Debug.Message('long script running')\n"
             "  for i = 1, 5000 do\n"
             "    if a < b and a < b and a < b and a < b and a < b and a < b and a < b and a < b then end\n"
             "  end\n"
             "  Debug.Message('long script done')\n"
             "end\n");
    FILE* f = std::fopen((m_dir + "/zwStartup.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("qenta.ScriptTimeLimit 600\n", f);
    std::fclose(f);
    const pid_t pid = Start("-nodialog -frames:300");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(ReadUntil("Lua: long script running")) << m_text;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(Finish(pid), 0) << m_text;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_LT(seconds, 5.0) << m_text;
    EXPECT_TRUE(Saw("Stopped: the game is ending")) << m_text;
    EXPECT_FALSE(Saw("long script done")) << m_text;
    EXPECT_TRUE(Saw("Stop requested by SIGTERM")) << m_text;
    EXPECT_TRUE(Saw("Qentara ended")) << m_text;
}
