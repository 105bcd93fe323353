// The editor link of the running game, driven by the qentara-editor tool from outside: the game on its packed
// demo data with the developer switch listens on loopback, the tool attaches and sends a rectangle commit, the
// game applies it, rebuilds the region and sends its console text back; content commits add a crate named by its
// asset in the act and remove it again, each followed by the regions' builds; a trigger and the fog are edited.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/net/net_socket.h"
#include "tests/startup/jpeg_pixels.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int RunCommand(const std::string& command, std::string* out) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    char buf[512];
    out->clear();
    while (std::fgets(buf, sizeof buf, p)) *out += buf;
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A loopback port no one listens on now.
uint16_t FreePort() {
    NetSocket s = NetListen(kNetLoopback, 0, 1);
    const uint16_t port = NetLocalPort(s);
    NetClose(s);
    return port;
}

class EditorLinkRun : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/qentara_link_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        for (const char* sub : {"/cfg", "/cfg/qentara", "/data", "/run"}) mkdir((m_dir + sub).c_str(), 0700);
        // Edge anti-aliasing off: what is checked is the link, the log and whole screenshots' colour, and it is a
        // third of a frame's cost under the software rasteriser.
        std::ofstream(m_dir + "/cfg/qentara/registry.txt")
            << "; Qentara settings\n[SOFTWARE\\Velloran\\Qentara\\STARTUP]\nANTIALIASING=dword:00000000\n; end\n";
        for (const char* part : {"QENTA.dat", "Streams.dat", "dxv.dat", "fmv", "demo_walk.joy"})
            ASSERT_EQ(std::system(("cp -r '" QENTARA_DEMO_DIR "/" + std::string(part) + "' '" + m_dir + "/'").c_str()), 0);
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }
    std::string Env() const {
        return "cd '" + m_dir + "' && exec env XDG_CONFIG_HOME='" + m_dir + "/cfg' XDG_DATA_HOME='" + m_dir +
               "/data' XDG_RUNTIME_DIR='" + m_dir + "/run' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ";
    }
    // Starts the game with its output in game.log.
    pid_t Start(const std::string& args) {
        pid_t pid = fork();
        if (pid == 0) {
            execl("/bin/sh", "sh", "-c", (Env() + QENTARA_PROGRAM " " + args + " >game.log 2>&1 </dev/null").c_str(),
                  nullptr);
            _exit(127);
        }
        return pid;
    }
    // A timed run with the developer switch, listening on the port; the smallest window, whose frames cost a quarter
    // of the default's (what is checked is the link, the log and the colour of whole screenshots).
    pid_t StartLinked(uint16_t port) {
        return Start("-nodialog -640 -vellorn -editorlink:127.0.0.1:" + std::to_string(port) +
                     " -frames:1000000 -joy:demo_walk.joy");
    }
    bool WaitForLine(const std::string& line, int seconds) {
        for (int i = 0; i < seconds * 10; ++i) {
            if (ReadAll(m_dir + "/game.log").find(line) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    int Wait(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string m_dir;
};

// The model counts of the "Regions: region R of area 0 built: N models" lines from offset from on, by region.
std::map<int, int> RegionModels(const std::string& log, size_t from) {
    std::map<int, int> out;
    const std::string head = "Regions: region ";
    for (size_t at = log.find(head, from); at != std::string::npos; at = log.find(head, at + 1)) {
        int r = -1, area = -1, n = -1;
        if (std::sscanf(log.c_str() + at, "Regions: region %d of area %d built: %d models", &r, &area, &n) == 3 && area == 0)
            out[r] = n;
    }
    return out;
}

// One linked game serves three checks, each able to fail alone: the tool adds a crate named by its asset in the act
// and removes it again, each commit followed by the regions' builds; it moves a wall of the corridor, the region is
// built again; then the editor's view of a map camera: a point on camera 8003 makes "MapCam" from that record
// again, after the editor attached (the game makes it once at start).
TEST_F(EditorLinkRun, TheToolAddsACrateMovesARoomAndViewsTheMapCameraStandingAtAPoint) {
    const uint16_t port = FreePort();
    ASSERT_NE(port, 0);
    const std::string address = "127.0.0.1:" + std::to_string(port);
    // A timed run starts in play; it is stopped by a signal once the last edit is seen.
    const pid_t game = StartLinked(port);
    ASSERT_GT(game, 0);
    // The region seen first is built before the editor's first commit.
    const bool built = WaitForLine("Regions: region", 180);
    const std::string tool = std::string("'" QENTARA_EDITOR_TOOL "' --port ") + std::to_string(port) + " --wait 30 --linger 3 ";
    // Sends a command and waits for its commit and for a region built before it to be built again; the model
    // counts of the builds after the commit.
    std::string output;
    int status = -1;
    auto edit = [&](const std::string& command, const std::string& applied, std::map<int, int>& models) {
        status = RunCommand(tool + command + " 2>&1", &output);
        for (int i = 0; i < 3000; ++i) {
            const std::string log = ReadAll(m_dir + "/game.log");
            const size_t at = log.find(applied);
            if (at != std::string::npos) {
                const std::map<int, int> before = RegionModels(log.substr(0, at), 0);
                models = RegionModels(log, at);
                for (const auto& [r, n] : models)
                    if (before.count(r)) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    };
    std::map<int, int> added, removed;
    std::string addOutput, removeOutput;
    int addStatus = -1, removeStatus = -1;
    if (built) {
        // The asset is named: the tool reads the act the game runs for its reference.
        edit("content-add 2100 crate 1000 200 0 --area 0 --act '" QENTARA_DEMO_DIR "/Act1.dat'",
             "Editor link: commit 40000109 applied to area 0 (category 1)", added);
        addOutput = output, addStatus = status;
        edit("content-delete 2100 --area 0", "Editor link: commit 4000010b applied to area 0 (category 1)", removed);
        removeOutput = output, removeStatus = status;
    }
    std::string moveOutput;
    int moveStatus = -1;
    bool rebuilt = false;
    if (built) {
        moveStatus = RunCommand(tool + "rect 3 800 0 1400 400 --area 0 2>&1", &moveOutput);
        for (int i = 0; i < 1800 && !rebuilt; ++i) {
            const std::string log = ReadAll(m_dir + "/game.log");
            const size_t applied = log.find("Editor link: commit 40000201 applied");
            rebuilt = applied != std::string::npos && log.find(" of area 0 built: ", applied) != std::string::npos;
            if (!rebuilt) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    const std::string viewed = "View: camera \"MapCam\" from record 8003";
    std::string viewOut;
    int viewStatus = -1;
    bool again = false;
    if (built) {
        // Only lines after this send count: the game's own "MapCam" of its start came before.
        const size_t sent = ReadAll(m_dir + "/game.log").size();
        std::ofstream(m_dir + "/view.txt") << "0x10000005 380.0 380.0 -250.0\n";
        viewStatus = RunCommand(std::string("'" QENTARA_EDITOR_TOOL "' --port ") + std::to_string(port) +
                                    " --wait 30 --linger 2 send '" + m_dir + "/view.txt' 2>&1",
                                &viewOut);
        for (int i = 0; i < 300 && !again; ++i) {
            const std::string log = ReadAll(m_dir + "/game.log");
            const size_t attached = log.find("Editor link: editor 127.0.0.1 attached", sent);
            again = attached != std::string::npos && log.find(viewed, attached) != std::string::npos;
            if (!again) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    kill(game, SIGTERM);
    ASSERT_EQ(Wait(game), 0) << ReadAll(m_dir + "/game.log");
    ASSERT_TRUE(built) << ReadAll(m_dir + "/game.log");
    const std::string log = ReadAll(m_dir + "/game.log");
    [&] {
        SCOPED_TRACE("the crate added and removed");
        EXPECT_EQ(addStatus, 0) << addOutput;
        EXPECT_EQ(removeStatus, 0) << removeOutput;
        EXPECT_NE(addOutput.find("Editor link: commit 40000109 applied to area 0 (category 1)"), std::string::npos)
            << addOutput;
        // Both commits reached the map, and each had the regions built again with the item in or out.
        EXPECT_NE(log.find("Editor link: commit 4000010b applied to area 0 (category 1)"), std::string::npos) << log;
        EXPECT_FALSE(added.empty()) << log;
        EXPECT_FALSE(removed.empty()) << log;
        // A rebuild builds a region from its records, not over its old models: no region built after a commit holds
        // more models than at its first build plus the crate and the five items play makes (the turret's head, base
        // and flash object, the guards' weapons: the first build may come before them, a rebuild after; four before
        // the turret, armed, asked for its flash object; before, each rebuild added the region's walls and floors
        // once more, a dozen models).
        std::map<int, int> firstBuilt;
        for (size_t at = log.find("Regions: region "); at != std::string::npos; at = log.find("Regions: region ", at + 1)) {
            int r = -1, area = -1, n = -1;
            if (std::sscanf(log.c_str() + at, "Regions: region %d of area %d built: %d models", &r, &area, &n) == 3 &&
                area == 0 && !firstBuilt.count(r))
                firstBuilt[r] = n;
        }
        for (const std::map<int, int>* after : {&added, &removed})
            for (const auto& [r, n] : *after)
                EXPECT_LE(n, firstBuilt[r] + 1 + 5) << "region " << r << ": first built "
                                                << ::testing::PrintToString(firstBuilt) << ", after the commit "
                                                << ::testing::PrintToString(*after);
        EXPECT_EQ(log.find("is not applied by this build"), std::string::npos) << log;
        // Each commit's reload reset play and restarted it in place, and the regions were built again after that.
        for (const char* commit : {"commit 40000109 applied", "commit 4000010b applied"}) {
            const size_t applied = log.find(commit);
            const size_t restarted = applied == std::string::npos ? applied : log.find("Play restarted in place", applied);
            EXPECT_NE(restarted, std::string::npos) << commit << "\n" << log;
            if (restarted != std::string::npos) {
                EXPECT_NE(log.find(" of area 0 built: ", restarted), std::string::npos) << commit << "\n" << log;
            }
        }
    }();
    [&] {
        SCOPED_TRACE("the corridor's wall moved");
        EXPECT_EQ(moveStatus, 0) << moveOutput;
        EXPECT_TRUE(rebuilt) << log;
        size_t at = 0;
        for (const std::string& line :
             {"Editor link: listening on " + address, std::string("Editor link: editor 127.0.0.1 attached"),
              std::string("Editor link: commit 40000201 applied to area 0 (category 1)"), std::string("Regions: region "),
              std::string(" of area 0 built: ")}) {
            const size_t found = log.find(line, at);
            ASSERT_NE(found, std::string::npos) << "\"" << line << "\" in order\n" << log;
            at = found + line.size();
        }
        // The move's reload restarted play in place too, and the game ran on to its end after the three restarts.
        const size_t restarted = log.find("Play restarted in place", log.find("Editor link: commit 40000201 applied"));
        EXPECT_NE(restarted, std::string::npos) << log;
        EXPECT_NE(log.find("Qentara ended", restarted == std::string::npos ? 0 : restarted), std::string::npos) << log;
        // Each reset gave what play made back to the pool, and each restarted turret and guard took its parts,
        // weapon and muzzle-flash object from it again rather than making more: the pool never holds more than those
        // eight with hers and the turret's flash object (seven before the turret, armed, asked for its flash object,
        // six before her weapon step asked for hers, four before the act's "Particles" group gave the guards'
        // weapons theirs).
        int poolings = 0;
        for (size_t p = log.find("Content: "); p != std::string::npos; p = log.find("Content: ", p + 1)) {
            const size_t end = log.find(" pooled)\n", p), open = log.rfind('(', end);
            if (end == std::string::npos || open == std::string::npos || open < p || log.find('\n', p) < end) continue;
            ++poolings;
            EXPECT_LE(std::atoi(log.c_str() + open + 1), 8) << log.substr(p, end - p);
        }
        EXPECT_GE(poolings, 1) << log;
        // The game's console text reached the tool.
        EXPECT_NE(moveOutput.find("Editor link: commit 40000201 applied to area 0 (category 1)"), std::string::npos)
            << moveOutput;
    }();
    [&] {
        SCOPED_TRACE("the map camera viewed at a point");
        EXPECT_EQ(viewStatus, 0) << viewOut;
        EXPECT_TRUE(again) << log;
    }();
}

// The mean red over the mean green of a screenshot; 0 when it does not decode.
double RedOverGreen(const std::string& path) {
    double red = 0, green = 0;
    WithJpegPixels(path, [&](const uint8_t* bits, uint32_t pitch, uint32_t w, uint32_t h) {
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) red += bits[size_t(y) * pitch + x * 4 + 2], green += bits[size_t(y) * pitch + x * 4 + 1];
    });
    return green > 0 ? red / green : 0.0;
}

// Edits of the owners the commits reach in the running game, each commit's console line back in the tool: a
// trigger's box and the fog of room 1's region (each line ends in its description); lamp 3001 of the player's room
// turned red, its renderer light read again, so that the frame the game shows turns red (taken by the game's own
// screenshot command before and after); room 3's level marker raised 80, the region's water following it (its
// console line); and a key of the opening pan changed, the sequence's record.
TEST_F(EditorLinkRun, TheToolEditsATriggerTheFogALightAWaterLevelAndASequenceKey) {
    const uint16_t port = FreePort();
    ASSERT_NE(port, 0);
    // Both screenshots from the act's start camera, held on room 1 whatever the walk and the opening pan do meanwhile
    // (a fast machine plays them further between the two shots).
    std::ofstream(m_dir + "/zwStartup.txt") << "Map:0\nCam:43be0000 43be0000 c37a0000 bf19999a bf19999a 3f000000 42340000\n"
                                               "qenta.demointropan 0\nqenta.demofigurewalk 0\n";
    const pid_t game = StartLinked(port);
    ASSERT_GT(game, 0);
    // The room is shown once play has run a few seconds.
    const bool built = WaitForLine("Regions: region", 180) && WaitForLine("Demo heartbeat: 90 frames", 120);
    const std::string tool = std::string("'" QENTARA_EDITOR_TOOL "' --port ") + std::to_string(port) +
                             " --wait 30 --linger 3 ";
    const std::string act = " --area 0 --act '" QENTARA_DEMO_DIR "/Act1.dat' 2>&1";
    const std::string triggerLine = "Editor link: commit 40000211 applied to area 0 (category 11): 0001 [A1] Update Trigger";
    const std::string fogLine = "Editor link: commit 400003d7 applied to area 0 (category 16): 0001 [A1] Update Fog Params";
    const std::string lightLine = "Editor link: commit 40000116 applied to area 0 (category 4)";
    const std::string waterLine = "Editor link: commit 40000246 applied to area 0 (category 3)";
    const std::string keyLine =
        "Editor link: commit 4000027d applied to area 0 (category 15): 0001 [A1] Edit Key in Sequence IntroPan";
    // The tool's commands in order: what each printed and its status.
    const std::vector<std::string> commands = {"trigger-box 4001 300 100 -200 500 300 0", "fog 1 150 3000",
                                               "light-colour 3001 4 0.1 0.1", "water-level 8201 160",
                                               "sequence-key 8009 0 3 0 600"};
    std::vector<std::string> out(commands.size());
    std::vector<int> status(commands.size(), -1);
    std::string shots[2];
    bool both = false, water = false;
    // The n-th "Screenshot PATH" line's path, once the game wrote it.
    auto screenshot = [&](size_t n) {
        std::string ignored;
        RunCommand(tool + "console dedevirud.screenshot 2>&1", &ignored);
        for (int i = 0; i < 300; ++i) {
            const std::string log = ReadAll(m_dir + "/game.log");
            size_t at = std::string::npos;
            for (size_t k = 0; k <= n; ++k) {
                at = log.find("\nScreenshot /", at == std::string::npos ? 0 : at + 1);
                if (at == std::string::npos) break;
            }
            if (at != std::string::npos) return log.substr(at + 12, log.find('\n', at + 1) - at - 12);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return std::string();
    };
    if (built) {
        shots[0] = screenshot(0);
        for (size_t k = 0; k < commands.size(); ++k) status[k] = RunCommand(tool + commands[k] + act, &out[k]);
        both = WaitForLine(fogLine, 60) && WaitForLine(triggerLine, 1);
        water = WaitForLine("Water: region 1 level 160 (", 30);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        shots[1] = screenshot(1);
    }
    kill(game, SIGTERM);
    ASSERT_EQ(Wait(game), 0) << ReadAll(m_dir + "/game.log");
    ASSERT_TRUE(built) << ReadAll(m_dir + "/game.log");
    for (size_t k = 0; k < commands.size(); ++k) EXPECT_EQ(status[k], 0) << commands[k] << "\n" << out[k];
    const std::string log = ReadAll(m_dir + "/game.log");
    EXPECT_TRUE(both) << log;
    EXPECT_TRUE(water) << log;
    [&] {
        SCOPED_TRACE("the water follows its marker");
        // The grids rise by the marker's level less the water's own: 80 from the act while room 3's door has not
        // yet opened, less what ran out through it since (how far play has gone when the commit lands is the
        // machine's load).
        const size_t at = log.find("Water: region 1 level 160 (");
        ASSERT_NE(at, std::string::npos) << log;
        float change = 0.0f, from = 0.0f;
        ASSERT_EQ(std::sscanf(log.c_str() + at, "Water: region 1 level 160 (%f from %f)", &change, &from), 2)
            << log.substr(at, 80);
        EXPECT_NEAR(from + change, 160.0f, 0.11f);
        const size_t opened = log.find("Doors: door 0 opening");
        // Within the half unit the line's whole numbers used to round away.
        if (opened == std::string::npos || opened > at) { EXPECT_NEAR(from, 80.0f, 0.5f) << "no water ran out yet"; }
        EXPECT_LE(from, 80.5f);
        EXPECT_GT(from, 40.0f) << "room 3's water has not all run out";
    }();
    const std::string lines[] = {triggerLine, fogLine, lightLine, waterLine, keyLine};
    for (size_t k = 0; k < commands.size(); ++k) EXPECT_NE(out[k].find(lines[k]), std::string::npos) << out[k];
    const double before = RedOverGreen(shots[0]), after = RedOverGreen(shots[1]);
    ASSERT_GT(before, 0.0) << shots[0];
    EXPECT_GT(after, 1.5 * before) << "the lamp's red reaches the frame: " << shots[0] << " then " << shots[1];
    EXPECT_EQ(log.find("is not applied by this build"), std::string::npos) << log;
}

// The seeds' folder form: one whole frame per file, the described kinds by id (as many as the lines of the file
// form) and the seeds on the demo act's records by name.
TEST_F(EditorLinkRun, TheToolWritesOneFramePerSeedFile) {
    std::string out;
    const std::string tool = "'" QENTARA_EDITOR_TOOL "' seeds ";
    ASSERT_EQ(RunCommand(tool + "'" + m_dir + "/seeds/' 2>&1", &out), 0) << out;
    ASSERT_EQ(RunCommand(tool + "'" + m_dir + "/seeds.txt' 2>&1", &out), 0) << out;
    int lines = 0;
    std::ifstream text(m_dir + "/seeds.txt");
    for (std::string line; std::getline(text, line);) ++lines;
    ASSERT_EQ(RunCommand("ls '" + m_dir + "/seeds'", &out), 0);
    std::istringstream names(out);
    int byId = 0, named = 0;
    for (std::string name; std::getline(names, name);) {
        const std::string bytes = ReadAll(m_dir + "/seeds/" + name);
        ASSERT_GE(bytes.size(), 8u) << name;
        const auto word = [&](size_t at) {
            uint32_t w = 0;
            for (int k = 3; k >= 0; --k) w = w << 8 | uint8_t(bytes[at + size_t(k)]);
            return w;
        };
        EXPECT_EQ(word(0) >> 28, 4u) << name;
        EXPECT_EQ(8 + uint64_t(word(4)), bytes.size()) << name;
        (name.size() >= 12 && name.find_first_not_of("0123456789abcdef") == 8 ? byId : named) += 1;
    }
    EXPECT_EQ(byId, lines);
    EXPECT_GT(named, 60);
    EXPECT_FALSE(ReadAll(m_dir + "/seeds/preset-event2.msg").empty());
    EXPECT_FALSE(ReadAll(m_dir + "/seeds/gs-data-marked.msg").empty());
}

TEST_F(EditorLinkRun, PackedDataWithoutTheDeveloperSwitchDoesNotListen) {
    const pid_t game = Start("-nodialog -frames:30 -editorlink:127.0.0.1:" + std::to_string(FreePort()));
    ASSERT_EQ(Wait(game), 0) << ReadAll(m_dir + "/game.log");
    EXPECT_EQ(ReadAll(m_dir + "/game.log").find("Editor link: listening"), std::string::npos);
}

}  // namespace
