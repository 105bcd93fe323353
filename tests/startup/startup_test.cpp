#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iterator>
#include <vector>

#include "platform/gfx/gfx.h"
#include "tests/startup/jpeg_pixels.h"
#include "tests/support/crash_report.h"

namespace {

// Mean of the red, green and blue values of a JPEG file; -1 when unreadable.
double JpegMeanBrightness(const std::string& path, uint32_t* width, uint32_t* height) {
    double mean = -1;
    WithJpegPixels(path, [&](const uint8_t* bits, uint32_t pitch, uint32_t w, uint32_t h) {
        double sum = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* p = bits + size_t(y) * pitch + x * 4;
                sum += p[0] + p[1] + p[2];
            }
        mean = sum / (3.0 * w * h);
        *width = w;
        *height = h;
    });
    return mean;
}

// A JPEG file as a grid of w x h cells, each the mean of its pixels' red, green and blue (with `redness`, of red
// minus blue); empty when unreadable.
std::vector<double> JpegCells(const std::string& path, uint32_t w, uint32_t h, bool redness = false) {
    std::vector<double> cells;
    WithJpegPixels(path, [&](const uint8_t* bits, uint32_t pitch, uint32_t width, uint32_t height) {
        if (width < w || height < h) return;
        cells.assign(size_t(w) * h, 0.0);
        const uint32_t cw = width / w, ch = height / h;
        for (uint32_t y = 0; y < ch * h; ++y)
            for (uint32_t x = 0; x < cw * w; ++x) {
                const uint8_t* p = bits + size_t(y) * pitch + x * 4;
                // Bytes B, G, R, A.
                const double v = redness ? double(p[2]) - p[0] : (p[0] + p[1] + p[2]) / 3.0;
                cells[size_t(y / ch) * w + x / cw] += v / (double(cw) * ch);
            }
    });
    return cells;
}

// The mean red, green and blue of the pixels within r of (cx, cy), clipped to the image; empty when the file does
// not decode.
std::vector<double> JpegPatch(const std::string& path, int cx, int cy, int r) {
    std::vector<double> rgb;
    WithJpegPixels(path, [&](const uint8_t* bits, uint32_t pitch, uint32_t width, uint32_t height) {
        double sum[3] = {};
        int n = 0;
        for (int y = std::max(0, cy - r); y <= std::min(int(height) - 1, cy + r); ++y)
            for (int x = std::max(0, cx - r); x <= std::min(int(width) - 1, cx + r); ++x) {
                const uint8_t* p = bits + size_t(y) * pitch + x * 4;
                sum[0] += p[2], sum[1] += p[1], sum[2] += p[0], ++n;
            }
        if (n) rgb = {sum[0] / n, sum[1] / n, sum[2] / n};
    });
    return rgb;
}

// A JPEG file's pixels as red, green and blue bytes, rows top to bottom; empty when the file does not decode.
std::vector<uint8_t> JpegRgb(const std::string& path, uint32_t* width, uint32_t* height) {
    std::vector<uint8_t> rgb;
    WithJpegPixels(path, [&](const uint8_t* bits, uint32_t pitch, uint32_t w, uint32_t h) {
        rgb.resize(size_t(w) * h * 3);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* p = bits + size_t(y) * pitch + x * 4;
                uint8_t* q = &rgb[(size_t(y) * w + x) * 3];
                q[0] = p[2], q[1] = p[1], q[2] = p[0];
            }
        *width = w;
        *height = h;
    });
    return rgb;
}

// A world point on a 640 x 480 frame of the camera at eye looking along dir (up (0, 0, -1), a vertical field
// of view of 45 degrees), the renderer's left-handed view.
std::pair<int, int> ProjectToFrame(const double p[3], const double eye[3], const double dir[3]) {
    auto norm = [](double v[3]) {
        const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int i = 0; i < 3; ++i) v[i] /= l;
    };
    double f[3] = {dir[0], dir[1], dir[2]};
    norm(f);
    const double up[3] = {0, 0, -1};
    double x[3] = {up[1] * f[2] - up[2] * f[1], up[2] * f[0] - up[0] * f[2], up[0] * f[1] - up[1] * f[0]};
    norm(x);
    const double y[3] = {f[1] * x[2] - f[2] * x[1], f[2] * x[0] - f[0] * x[2], f[0] * x[1] - f[1] * x[0]};
    const double v[3] = {p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]};
    const double vz = v[0] * f[0] + v[1] * f[1] + v[2] * f[2];
    const double t = std::tan(22.5 * 3.14159265358979 / 180.0);
    const double nx = (v[0] * x[0] + v[1] * x[1] + v[2] * x[2]) / (vz * t * (640.0 / 480.0));
    const double ny = (v[0] * y[0] + v[1] * y[1] + v[2] * y[2]) / (vz * t);
    return {int((nx + 1.0) * 0.5 * 640.0), int((1.0 - ny) * 0.5 * 480.0)};
}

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

    // Runs a shell command to its end; its exit code, with its output in out.
    static int RunCommand(const std::string& command, std::string* out) {
        const int status = RunCommandPlain(command, out);
        AppendCrashReport(out, QENTARA_PROGRAM);
        return status;
    }
    static int RunCommandPlain(const std::string& command, std::string* out) {
        FILE* p = popen(command.c_str(), "r");
        if (!p) return -1;
        char buf[512];
        out->clear();
        while (std::fgets(buf, sizeof buf, p)) *out += buf;
        const int status = pclose(p);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Env() const {
        return "cd '" + m_dir + "' && exec env XDG_CONFIG_HOME='" + m_dir + "/cfg' XDG_DATA_HOME='" + m_dir +
               "/data' XDG_RUNTIME_DIR='" + m_dir + "/run' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ";
    }
    // Runs the program to its end; its exit code, with the output in out. prefix goes before the program (xvfb-run).
    int Run(const std::string& args, std::string* out, const std::string& env = "", const std::string& prefix = "") {
        return RunCommand(Env() + env + " " + prefix + " " QENTARA_PROGRAM " " + args + " 2>&1 </dev/null", out);
    }
    // As Run, with the program's standard input a pipe that carries input.
    int RunPiped(const std::string& input, const std::string& args, std::string* out) {
        std::ofstream((m_dir + "/console_input.txt").c_str()) << input;
        std::string command = Env();
        command.replace(command.find("exec env"), 8, "cat console_input.txt | env");
        return RunCommand(command + " " QENTARA_PROGRAM " " + args + " 2>&1", out);
    }
    // The run's "zwStartup.txt": console lines and start-up words.
    void WriteStartupFile(const std::string& text) { std::ofstream(m_dir + "/zwStartup.txt") << text; }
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

// The game's task workers: as many as QENTARA_WORKER_THREADS asks (clamped to 2..5), a setting that is not a count
// said and ignored; without it sized to the cores the process may run on, so a run pinned to one core warns of it.
TEST_F(ProgramRun, WorkerThreadsFollowTheAskedCountAndThePinnedCores) {
    struct Case {
        const char* env;
        const char* prefix;
        std::vector<const char*> lines;
    };
    const Case cases[] = {
        {"QENTARA_WORKER_THREADS=3", "", {"\n3 worker threads"}},
        {"QENTARA_WORKER_THREADS=9", "", {"\n5 worker threads"}},
        {"QENTARA_WORKER_THREADS=lots", "", {"QENTARA_WORKER_THREADS=lots is not a count of threads; ignored"}},
        {"QENTARA_WORKER_THREADS=", "taskset -c 0", {"Warning: a single processor core", "\n2 worker threads"}},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_EQ(Run("-nodialog -frames:2", &out, c.env, c.prefix), 0) << out;
        for (const char* line : c.lines) EXPECT_NE(out.find(line), std::string::npos) << c.env << " " << c.prefix << "\n" << out;
    }
}

// One run as a shipped game serves three checks, each able to fail alone: the folder holds the main pack and only
// the files read loose (the streams pack, the video index and the movies), and the start-up file carries the
// creator's lines and the face's test switch.
// The act, its models, asset packs and movie come from the pack; the movie's load line counts its characters.
// The creator's console lines: the creator made before play waits for the map's model builder, whose passes run its
// queue, the base character first, then the later commands in the order posted; a line outside the client's grammar
// is refused with its reason.
// The player's face: set up from its facial files, its nine face bones following the body from its first update,
// and with the face's test switch on event 10 "Test" is the one event it accepts.
TEST_F(ProgramRun, TheShippedPackStartsTheDemoRunsTheCreatorLinesAndThePlayersFace) {
    for (const char* part : {"QENTA.dat", "Streams.dat", "dxv.dat", "fmv"})
        ASSERT_EQ(std::system(("cp -r '" QENTARA_DEMO_DIR "/" + std::string(part) + "' '" + m_dir + "/'").c_str()), 0);
    WriteStartupFile("qenta.creator new\nqenta.creator set hair 3\nqenta.creator set beard 2\n"
                     "qenta.creator slider fat 1\nqenta.creator post 11 1\nqenta.creator preset ..\\guard\n"
                     "qenta.runfacialtest 1\n");
    std::string out;
    // The checks read the log only: the smallest window draws the frames at a quarter of the default's pixels.
    ASSERT_EQ(Run("-nodialog -640 -frames:150", &out), 0) << out;
    [&] {
        SCOPED_TRACE("the demo starts from its main pack");
        EXPECT_EQ(out.find("Main pack QENTA.dat not found"), std::string::npos) << out;
        // 25 content items since the cypher annex's flight (24 since its cypher, 23 before it).
        for (const char* line : {"Mounted pack QENTA.dat", "Models: 25 content items of area 0",
                                 "Asset packs: 3 loaded",
                                 "Front end: movie \"flash\\hud_fullscreen\" loaded: 2 frames at 30 per second; 12 shapes, "
                                 "1 morphs, 1 fonts (70 glyphs), 1 texts, 8 edit texts, 1 buttons\n"})
            EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
        EXPECT_EQ(out.find("no movie \"flash\\"), std::string::npos) << out;
    }();
    [&] {
        SCOPED_TRACE("the creator's lines run on the model builder");
        EXPECT_NE(out.find("qenta.creator: a preset or hair name is"), std::string::npos) << out;
        const size_t base = out.find("Creator: command 26 done"), colour = out.find("Creator: command 11 done"),
                     shape = out.find("Creator: command 1 done");
        ASSERT_NE(base, std::string::npos) << out;
        ASSERT_NE(colour, std::string::npos) << out;
        ASSERT_NE(shape, std::string::npos) << out;
        EXPECT_LT(base, colour);
        EXPECT_LT(colour, shape);
    }();
    [&] {
        SCOPED_TRACE("the player's face follows the body and plays Test");
        EXPECT_NE(out.find("Faces: player face set up from \"Marra_Facial.hkx\" ("), std::string::npos) << out;
        EXPECT_NE(out.find("Faces: player face: 9 face bones follow the body"), std::string::npos) << out;
        const size_t test = out.find("Faces: player face event 10 \"Test\"");
        EXPECT_NE(test, std::string::npos) << out;
        EXPECT_EQ(out.find("Faces: player face event"), test) << "no other event line before it\n" << out;
        EXPECT_EQ(out.rfind("Faces: player face event"), test) << "nor after it\n" << out;
    }();
}

// What the command line alone decides: the usage, and runs that would never end refused before anything starts
// (no log, no settings written).
TEST_F(ProgramRun, CommandLineOfTheProgram) {
    struct Case {
        const char* args;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"--help", 0, "usage: qentara [OPTION]..."},
        {"-h", 0, "-frames:N           ends after N frames"},
        {"-?", 0, "-nodialog"},
        {"-nodialog -frames:abc", 2, "Bad value \"abc\" for option -frames"},
        {"-nodialog -frames:0", 2, "\"-frames\" needs a positive number"},
        {"-nodialog -frames", 2, "\"-frames\" needs a positive number"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(Run(c.args, &out), c.status) << c.args << "\n" << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.args << "\n" << out;
        EXPECT_EQ(out.find("Qentara starting"), std::string::npos) << c.args << "\n" << out;
        EXPECT_NE(access((m_dir + "/qentara.log").c_str(), F_OK), 0) << c.args;
        EXPECT_NE(access((m_dir + "/cfg/qentara/registry.txt").c_str(), F_OK), 0) << c.args;
    }
}

// Started outside its data folder, the program says where the data is (its own folder holds the demo's pack).
TEST_F(ProgramRun, StartedWithoutDataItSaysWhereToStart) {
    std::string out;
    ASSERT_EQ(Run("-nodialog -frames:2", &out), 0) << out;
    EXPECT_NE(out.find("Main pack QENTA.dat not found"), std::string::npos) << out;
    EXPECT_NE(out.find("The game reads its data from the working folder; " QENTARA_DEMO_DIR " holds QENTA.dat"),
              std::string::npos) << out;
}

// The README's headless command, typed at the checkout's root, runs the demo act and leaves nothing new in the
// checkout outside build/.
TEST_F(ProgramRun, ReadmeHeadlessCommandRunsTheDemoFromTheCheckoutRoot) {
    std::ifstream readme(QENTARA_SOURCE_DIR "/README.md");
    const std::string text((std::istreambuf_iterator<char>(readme)), std::istreambuf_iterator<char>());
    const std::string start = "`cd build && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ./qentara";
    const size_t at = text.find(start);
    ASSERT_NE(at, std::string::npos) << "the README gives the headless command";
    std::string command = text.substr(at + 1, text.find('`', at + 1) - at - 1);
    ASSERT_NE(command.find("-frames:"), std::string::npos) << command;
    // A build tree elsewhere than build/ (another configuration) stands in for it.
    command.replace(0, std::string("cd build").size(), "cd '" QENTARA_DEMO_DIR "'");
    auto rootEntries = [] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(QENTARA_SOURCE_DIR)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = rootEntries();
    // The checks read the log and the checkout only: the stored settings of this run's own folder ask for the
    // smallest window without edge anti-aliasing, a fifth of the default frame's cost; the command stays as typed.
    mkdir((m_dir + "/cfg/qentara").c_str(), 0700);
    std::ofstream(m_dir + "/cfg/qentara/registry.txt")
        << "; Qentara settings\n[SOFTWARE\\Velloran\\Qentara\\STARTUP]\nREQW=dword:00000280\nREQH=dword:000001e0\n"
           "ANTIALIASING=dword:00000000\n; end\n";
    const std::string env = "XDG_CONFIG_HOME='" + m_dir + "/cfg' XDG_DATA_HOME='" + m_dir + "/data' XDG_RUNTIME_DIR='" +
                            m_dir + "/run'";
    // The command as typed, with one console line on its standard input: every frame is one 1/30 s step of every
    // clock, so its 300 frames are the same 10 s of play however loaded the machine is (on the wall clock a slow
    // machine's frames count up to three steps each, and the crate's float below was read at another moment of its
    // ride: once 30.6 units off the surface).
    FILE* p = popen(("cd '" QENTARA_SOURCE_DIR "' && export " + env + " && echo dedevirud.toggleframegrabber | (" +
                     command + ") 2>&1").c_str(),
                    "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    const int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << out;
    // 25 content items since the cypher annex's flight (24 since its cypher, 23 before it).
    for (const char* line : {"Mounted pack QENTA.dat", "Models: 25 content items of area 0", "Qentara ended",
                             "Window 640 x 480"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(rootEntries(), before) << "the run wrote into the checkout's root";
    EXPECT_NE(out.find("Lua: Demo heartbeat: 270 frames, 8.9667 s"), std::string::npos) << "a frame a step\n" << out;
    // Room 3's floating crate falls in once and ends riding its (still moving) water.
    const std::string entered = "Water: content 6 entered the water";
    const size_t first = out.find(entered);
    ASSERT_NE(first, std::string::npos) << out;
    auto crateLines = [&] {
        std::string lines;
        for (size_t at = out.find("Water: content 6 "); at != std::string::npos; at = out.find("Water: content 6 ", at + 1))
            lines += out.substr(at, out.find('\n', at) - at + 1);
        return lines;
    };
    EXPECT_EQ(out.find(entered, first + 1), std::string::npos) << "one splash in\n" << crateLines() << out;
    const size_t floats = out.find("Water: content 6 floats, its centre at height ");
    ASSERT_NE(floats, std::string::npos) << out;
    float centre = 0.0f, surface = 0.0f;
    ASSERT_EQ(std::sscanf(out.c_str() + floats, "Water: content 6 floats, its centre at height %f by the surface at %f",
                          &centre, &surface),
              2);
    EXPECT_NEAR(centre, surface, 30.0f) << "a 60-unit crate at the surface";
}

// Under a display and without "-nodialog" start-up waits in the settings dialog, and the terminal says so.
TEST_F(ProgramRun, TheTerminalSaysWhenTheSettingsDialogIsOpen) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        execl("/bin/sh", "sh", "-c",
              (Env() + "SDL_VIDEODRIVER=x11 xvfb-run -a " QENTARA_PROGRAM " </dev/null").c_str(), nullptr);
        _exit(127);
    }
    close(fds[1]);
    FILE* output = fdopen(fds[0], "r");
    std::string out;
    char line[512];
    bool open = false;
    while (!open && std::fgets(line, sizeof line, output)) {
        out += line;
        open = std::string(line).rfind("Settings dialog open: ", 0) == 0;
    }
    kill(-pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    std::fclose(output);
    EXPECT_TRUE(open) << out;
    EXPECT_EQ(out.find("Main loop running"), std::string::npos) << "the dialog holds start-up\n" << out;
}

TEST_F(ProgramRun, ConsoleFileRunsAtStartUp) {
    WriteStartupFile("no.such.command\n\nanother.one 1\n");
    std::string out;
    ASSERT_EQ(Run("-nodialog -frames:3", &out), 0) << out;
    EXPECT_NE(out.find("zwStartup.txt: 2 lines run"), std::string::npos) << out;
}

// The beam's balance tuning is a console command of the running game: the start-up file reaches it, and text that is
// not two sound numbers is refused with its usage line.
TEST_F(ProgramRun, TheStartUpFileTunesTheTeeter) {
    WriteStartupFile("hkabi.setteeter 0.5 2\nhkabi.setteeter nan 1\n");
    std::string out;
    ASSERT_EQ(Run("-nodialog -frames:3", &out), 0) << out;
    EXPECT_NE(out.find("Setting teeter difficulty to 0.500000, stick factor to 2.000000"), std::string::npos) << out;
    EXPECT_NE(out.find("usage: hkabi.setteeter DIFFICULTY STICKFACTOR"), std::string::npos) << out;
    EXPECT_EQ(out.find("Unknown console command \"hkabi.setteeter\""), std::string::npos) << out;
}

// Console lines come from standard input when it is a pipe too; the start-up file's lines are run once each, the
// start-up words by the game and the rest as console lines; the resolution switches open the table's sizes.
TEST_F(ProgramRun, PipedConsoleLinesStartUpWordsAndResolutionSwitches) {
    WriteStartupFile("Map:0\nCam:43be0000 43be0000 c3480000 3f800000 0 0 42340000\nno.such.filecommand\n");
    const std::pair<const char*, const char*> sizes[] = {{"-640", "Window 640 x 480 windowed"},
                                                         {"-1280", "Window 1280 x 1024 windowed"}};
    for (const auto& [option, window] : sizes) {
        std::string out;
        ASSERT_EQ(RunPiped("no.such.pipecommand\n", std::string("-nodialog -frames:5 ") + option, &out), 0) << out;
        EXPECT_NE(out.find(window), std::string::npos) << option << "\n" << out;
        EXPECT_NE(out.find("Unknown console command \"no.such.pipecommand\""), std::string::npos) << out;
        EXPECT_NE(out.find("Unknown console command \"no.such.filecommand\""), std::string::npos) << out;
        EXPECT_NE(out.find("zwStartup.txt: 1 lines run"), std::string::npos) << out;
        EXPECT_EQ(out.find("Unknown console command \"Map:0\""), std::string::npos) << out;
        EXPECT_EQ(out.find("Unknown console command \"Cam:"), std::string::npos) << out;
    }
}

// The intro movie's sound plays through the one sound device the game opens (SDL's disk driver offers only
// one): the capture holds the movie's 440 Hz tone, at its pitch, so at the movie's rate. The movie plays from the
// console, and at start-up before the main menu (the demo's set-up file leaves the splash on).
class IntroMovieRun : public ProgramRun, public ::testing::WithParamInterface<bool> {};
TEST_P(IntroMovieRun, TheIntroMovieIsHeardThroughTheGamesSoundDevice) {
    const bool atStart = GetParam();
    for (const char* part : {"fmv", "GameSetup.cfg"})
        ASSERT_EQ(std::system(("cp -r '" QENTARA_DEMO_DIR "/" + std::string(part) + "' '" + m_dir + "/'").c_str()), 0);
    if (!atStart) WriteStartupFile("qenta.playmovie intro\n");
    const std::string raw = m_dir + "/sound.raw";
    std::string out;
    ASSERT_EQ(Run(atStart ? "-nodialog -frames:3 -menu" : "-nodialog -frames:3", &out,
                  "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + raw + "'"),
              0)
        << out;
    const size_t ended = out.find("Movie fmv\\intro.webm ended");
    EXPECT_NE(ended, std::string::npos) << out;
    if (atStart) {
        EXPECT_EQ(out.find("Movie fmv\\intro.webm ended", ended + 1), std::string::npos) << "played once\n" << out;
        EXPECT_LT(ended, out.find("Front end: main menu shown")) << "before the main menu\n" << out;
    }
    EXPECT_EQ(out.find("already open"), std::string::npos) << out;
    EXPECT_EQ(out.find("the pictures play alone"), std::string::npos) << out;
    // The engine mixes stereo 32-bit floats at 44100 Hz.
    std::ifstream in(raw, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    size_t sounding = 0, crossings = 0;
    float last = 0.0f;
    for (size_t i = 0; i < samples.size(); i += 2) {
        if (samples[i] == 0.0f) continue;
        ++sounding;
        if (last != 0.0f && (last < 0.0f) != (samples[i] < 0.0f)) ++crossings;
        last = samples[i];
    }
    ASSERT_GT(sounding, 44100u) << "more than a second of sound";
    const double hertz = crossings * 0.5 * 44100.0 / double(sounding);
    EXPECT_NEAR(hertz, 440.0, 440.0 * 0.03);
}
INSTANTIATE_TEST_SUITE_P(FromTheConsoleAndAtStartUp, IntroMovieRun, ::testing::Bool());

// The main menu's music: the title page starts "MenuTheme", heard through the game's sound device as its 147 Hz
// bass (a tone the act's music does not have) in the capture's last second.
TEST_F(ProgramRun, TheMainMenuPlaysItsMusic) {
    for (const char* part : {"Streams.dat", "GameSetup.cfg", "QENTA.dat"})
        ASSERT_EQ(std::system(("cp -r '" QENTARA_DEMO_DIR "/" + std::string(part) + "' '" + m_dir + "/'").c_str()), 0);
    // Four seconds of the menu at the game's 30 frames a second.
    std::ofstream(m_dir + "/vlx.ini") << "[dedevirud.config]\nframelimit=30\n";
    const std::string raw = m_dir + "/sound.raw";
    std::string out;
    ASSERT_EQ(Run("-nodialog -frames:120 -menu", &out, "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + raw + "'"), 0) << out;
    EXPECT_NE(out.find("Sound: music \"sfx\\music\\MenuTheme\" overrides"), std::string::npos) << out;
    std::ifstream in(raw, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    ASSERT_GT(samples.size(), size_t(2 * 44100)) << "a second of stereo sound";
    // The power of the left channel's last second at a frequency.
    auto power = [&](double hertz) {
        const double w = 2.0 * 3.14159265358979 * hertz / 44100.0;
        double re = 0.0, im = 0.0;
        for (size_t i = samples.size() - 2 * 44100, n = 0; i < samples.size(); i += 2, ++n)
            re += samples[i] * std::cos(w * double(n)), im += samples[i] * std::sin(w * double(n));
        return re * re + im * im;
    };
    EXPECT_GT(power(147.0), 20.0 * power(120.0)) << "the bass, not noise";
    EXPECT_GT(power(147.0), 1.0) << "heard at all";
}

TEST_F(ProgramRun, SecondInstanceEndsAtOnceAndAKilledRunDoesNotBlock) {
    FILE* first = nullptr;
    pid_t pid = StartLongRun(&first);
    ASSERT_GT(pid, 0);
    std::string out;
    EXPECT_EQ(Run("-nodialog -frames:5", &out), 1) << "a second instance ends with an error status";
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
    WriteStartupFile("dedevirud.screenshot\n");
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

// A stop asked by SIGTERM or SIGINT ends the run by its normal end path, with exit code 0.
TEST_F(ProgramRun, StopSignalsEndTheRunNormally) {
    for (int sig : {SIGTERM, SIGINT}) {
        FILE* output = nullptr;
        pid_t pid = StartLongRun(&output);
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kill(pid, sig), 0);
        std::string rest;
        char line[256];
        while (std::fgets(line, sizeof line, output)) rest += line;
        std::fclose(output);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << sig << "\n" << rest;
        EXPECT_EQ(WEXITSTATUS(status), 0) << rest;
        EXPECT_NE(rest.find(sig == SIGTERM ? "Stop requested by SIGTERM" : "Stop requested by SIGINT"), std::string::npos)
            << rest;
        EXPECT_NE(rest.find("Qentara ended"), std::string::npos) << rest;
    }
}

// The default render device is the OpenGL one: headless it draws on EGL surfaceless, with a window under Xvfb
// through the window's own context. With the demo data in the folder, a run on the null device ("No
// output") first leaves shader caches of another adapter, so the OpenGL run rebuilds them and draws its loading
// screen meanwhile; the screenshot, taken from the last presented frame, shows it.
class OpenGLRun : public ProgramRun {
protected:
    // The window's size: 1280 x 960 headless; on a screen, with no size stored, the largest listed size that fits it.
    void ExpectLoadingScreenShot(const std::string& env, const std::string& prefix, const char* kind,
                                 uint32_t width = 1280, uint32_t height = 960) {
        for (const char* part : {"fragments", "Act1.dat", "GameSetup.cfg"})
            ASSERT_EQ(std::system(("cp -r '" QENTARA_DEMO_DIR "/" + std::string(part) + "' '" + m_dir + "/'").c_str()), 0);
        const std::string startup = m_dir + "/zwStartup.txt";
        const std::string shot = m_dir + "/data/qentara/screenshots/pc/ss000000.jpg";
        // The shader load's second pass starts its counters again, so its last loading frame can be the one with
        // nothing counted, which the loading screen clears to black: a few tries (each load now shows the screen, and
        // the first try shows it).
        double mean = 0;
        std::string out;
        for (int attempt = 0; attempt < 5 && mean <= 8.0; ++attempt) {
            std::remove(shot.c_str());
            // Only the OpenGL run takes the screenshot, so the file read is its frame.
            std::remove(startup.c_str());
            WriteSettings(1);
            ASSERT_EQ(Run("-nodialog -frames:2", &out), 0) << out;
            FILE* f = std::fopen(startup.c_str(), "w");
            std::fputs("dedevirud.screenshot\n", f);
            std::fclose(f);
            WriteSettings(0);
            ASSERT_EQ(Run("-nodialog -frames:2", &out, env, prefix), 0) << out;
            if (out.find("No OpenGL context could be made") != std::string::npos)
                GTEST_SKIP() << "no OpenGL context on this machine:\n" << out;
            ASSERT_NE(out.find(kind), std::string::npos) << out;
            uint32_t w = 0, h = 0;
            mean = JpegMeanBrightness(shot, &w, &h);
            EXPECT_EQ(w, width);
            EXPECT_EQ(h, height);
        }
        EXPECT_GT(mean, 8.0) << "the loading screen's background, not black\n" << out;
    }
    // The stored settings with the render device given (0 OpenGL, 1 no output), and further stored values
    // ("REQW=dword:00000500\n" ...).
    void WriteSettings(int device, const std::string& values = "") {
        mkdir((m_dir + "/cfg/qentara").c_str(), 0700);
        FILE* f = std::fopen((m_dir + "/cfg/qentara/registry.txt").c_str(), "r");
        std::string text;
        if (f) {
            char line[512];
            while (std::fgets(line, sizeof line, f))
                if (std::string(line).rfind("RENDERDEVICE=", 0) != 0 && std::string(line).rfind("RENDERPRESET=", 0) != 0)
                    text += line;
            std::fclose(f);
        }
        const std::string key = "[SOFTWARE\\Velloran\\Qentara\\STARTUP]\n";
        // The full render preset unless the values name one: on a software rasteriser the device would choose the
        // low one, and the stored frames are the full preset's.
        const std::string preset =
            values.find("RENDERPRESET=") == std::string::npos ? "RENDERPRESET=dword:00000002\n" : "";
        const std::string value = "RENDERDEVICE=dword:0000000" + std::to_string(device) + "\n" + preset + values;
        if (text.find(key) == std::string::npos) text = "; Qentara settings\n" + key + value + "; end\n";
        else text.insert(text.find(key) + key.size(), value);
        f = std::fopen((m_dir + "/cfg/qentara/registry.txt").c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
};

TEST_F(OpenGLRun, HeadlessRunDrawsOnEglSurfacelessAndTheScreenshotShowsIt) {
    ExpectLoadingScreenShot("", "", "(EGL surfaceless)");
}

// The last of `frames` captured frames of the demo act in play, as a grid of 32 x 24 cells, against its stored
// frame (made by these tests with QENTARA_WRITE_REFERENCE=1 set): the mean cell difference, and the cells lit
// brighter than 30. False when the run or the capture failed (out then says why); skip set without a context.
struct DemoFrame {
    double diff = 1e9;
    int lit = 0;
};
class DemoActRun : public OpenGLRun {
protected:
    // Runs the demo act for `frames` frames with every frame captured, the start-up file beginning with `startup`;
    // the capture folder in folder. False when the run or the capture failed; skip set without a context. Unless
    // lit, the frames show the g-buffer's albedo (what the rooms and models are, without the lights).
    // A run through the main menu ("-menu") also has the intro movie, the menu's music and the pad replays; the
    // intro's pictures and the loading screen's are captured with the frames.
    bool CaptureDemoRun(int frames, const std::string& startup, std::string* out, std::string* folder, bool* skip,
                        bool lit = false, const std::string& options = "", const std::string& settings = "") {
        std::vector<std::string> parts = {"fragments", "Act1.dat", "GameSetup.cfg", "QENTA.dat", "dataVersion.txt"};
        if (options.find("-menu") != std::string::npos) parts.insert(parts.end(), {"fmv", "Streams.dat", "sfx", "joy"});
        else if (options.find("-joy:") != std::string::npos) parts.push_back("joy");
        for (const std::string& part : parts)
            if (std::system(("cp -r '" QENTARA_DEMO_DIR "/" + part + "' '" + m_dir + "/'").c_str()) != 0) return false;
        // A capture folder is named by the run's second first, so an earlier run's folder can list before this
        // one's: only this run's is kept.
        std::filesystem::remove_all(m_dir + "/data/qentara/moviecapture");
        // Edge anti-aliasing off: no check reads smoothed edges, and under the software rasteriser it is about a
        // quarter of a frame's cost. After the test's lines, whose start-up words ("Map:", "Cam:") lead the file.
        WriteStartupFile(startup + "dedevirud.mlaa 0\n" + (lit ? "" : "dedevirud.visualisegbuffer 2\n") +
                         "dedevirud.moviecapture\n");
        WriteSettings(0, settings);
        if (Run(options + "-nodialog -frames:" + std::to_string(frames), out) != 0) return false;
        *skip = out->find("No OpenGL context could be made") != std::string::npos;
        if (*skip) return true;
        ExpectNoRefusedDeviceCall(*out);
        FILE* ls = popen(("ls -d '" + m_dir + "'/data/qentara/moviecapture/*/").c_str(), "r");
        char line[512] = {};
        const bool listed = ls && std::fgets(line, sizeof line, ls);
        if (ls) pclose(ls);
        if (!listed) return false;
        *folder = line;
        folder->erase(folder->find_last_not_of("/\n") + 1);
        return true;
    }
    // The room-2 soldiers blinded from frame 5: they patrol, and from his round's marker the captain sees her at her
    // start through the open door and fires into room 1, so a stored frame of the rooms would hang on when he does.
    static constexpr const char* kSoldiersBlind =
        "qenta.atframe 5 qenta.ai_sight 101 0\nqenta.atframe 5 qenta.ai_sight 102 0\n";
    // A start-up line that runs `line` before frame `frame` of the run: one run then shows several settings in turn,
    // its frames captured once and read by every check on it.
    static std::string AtFrame(int frame, const std::string& line) {
        return "qenta.atframe " + std::to_string(frame) + " " + line + "\n";
    }
    // The lines that switch `variable` between 0 and 1 every frame from `first` to `last` (1 on odd frames).
    static std::string AlternateEveryFrame(const std::string& variable, int first, int last) {
        std::string lines;
        for (int f = first; f <= last; ++f) lines += AtFrame(f, variable + (f % 2 ? " 1" : " 0"));
        return lines;
    }
    // Every captured run keeps to the device's rules: no call of it is refused.
    static void ExpectNoRefusedDeviceCall(const std::string& out) {
        const size_t at = out.find("gfx: invalid call");
        EXPECT_EQ(at, std::string::npos) << out.substr(at == std::string::npos ? 0 : at, 400);
    }
    // Every picture of the capture in order: the intro movie's, the loading screen's and the frames'.
    static std::vector<std::string> CapturedShots(const std::string& folder) {
        std::vector<std::string> shots;
        for (const auto& shot : std::filesystem::directory_iterator(folder)) shots.push_back(shot.path());
        std::sort(shots.begin(), shots.end());
        return shots;
    }
    // The main menu's highlight bar (its blue, 40 90 160) in a picture: its box in pixels and the white pixels
    // inside it (the item's text), with the picture's height; rows = 0 when no bar shows.
    struct HighlightBar {
        int rows = 0, top = 0, bottom = 0, left = 0, right = 0, white = 0, height = 0;
        // The item the bar stands on: the menu's items are 40 of its 480 rows apart from row 200.
        int Item() const { return rows ? int(std::lround((top * 480.0 / height - 200.0) / 40.0)) : -1; }
    };
    static HighlightBar FindHighlightBar(const std::string& path) {
        HighlightBar bar;
        WithJpegPixels(path, [&](const uint8_t* bits, uint32_t pitch, uint32_t width, uint32_t height) {
            bar.height = int(height);
            bar.left = int(width);
            for (uint32_t y = 0; y < height; ++y) {
                int blue = 0, lo = int(width), hi = -1;
                for (uint32_t x = 0; x < width; ++x) {
                    const uint8_t* p = bits + size_t(y) * pitch + x * 4;  // B, G, R
                    if (std::abs(p[2] - 40) < 30 && std::abs(p[1] - 90) < 30 && std::abs(p[0] - 160) < 30)
                        ++blue, lo = std::min(lo, int(x)), hi = int(x);
                }
                // A bar row: one unbroken run of the bar's blue over a third of the row or more (the world, or the
                // intro's colour bars, never have that).
                if (blue * 3 < int(width) || blue * 10 < (hi - lo + 1) * 9) continue;
                if (!bar.rows++) bar.top = int(y);
                bar.bottom = int(y);
                bar.left = std::min(bar.left, lo), bar.right = std::max(bar.right, hi);
            }
            for (int y = bar.top; bar.rows && y <= bar.bottom; ++y)
                for (int x = bar.left; x <= bar.right; ++x) {
                    const uint8_t* p = bits + size_t(y) * pitch + size_t(x) * 4;
                    bar.white += std::min({p[0], p[1], p[2]}) > 170;
                }
        });
        return bar;
    }
    static std::string FramePath(const std::string& folder, int frame) {
        char name[32];
        std::snprintf(name, sizeof name, "/%04d.jpg", frame);
        return folder + name;
    }
    // The game's own screen places of a captured frame ("qenta.logscreen 1"): its line, "" when none was printed.
    static std::string ScreenLine(const std::string& out, int frame) {
        const std::string head = "Screen: frame " + std::to_string(frame) + ":";
        const size_t at = out.find(head);
        return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
    }
    // An actor's screen box (x0, y0, x1, y1) in a screen line; empty when the line has none.
    static std::vector<int> ActorBox(const std::string& line, int actor) {
        const std::string head = "actor " + std::to_string(actor) + " box (";
        const size_t at = line.find(head);
        int b[4];
        if (at == std::string::npos || std::sscanf(line.c_str() + at + head.size(), "%d, %d)-(%d, %d)", &b[0], &b[1],
                                                   &b[2], &b[3]) != 4)
            return {};
        return {b[0], b[1], b[2], b[3]};
    }
    // How often the frame's scene submission drew each of an actor's models (torso first) in a screen line; empty
    // when the line gives none.
    static std::vector<int> ActorDraws(const std::string& line, int actor) {
        const std::string head = "actor " + std::to_string(actor) + " box (";
        const size_t at = line.find(head);
        const size_t drawn = at == std::string::npos ? at : line.find(") drawn", at);
        std::vector<int> counts;
        if (drawn == std::string::npos || drawn > line.find(';', at)) return counts;
        std::istringstream words(line.substr(drawn + 7, line.find(';', at) - drawn - 7));
        for (int n; words >> n;) counts.push_back(n);
        return counts;
    }
    // The first captured frame that no longer shows the loading screen (the first frame's picture); frames when none.
    static int FirstRoomsFrame(const std::string& folder, int frames) {
        constexpr uint32_t kW = 32, kH = 24;
        const std::vector<double> first = JpegCells(FramePath(folder, 0), kW, kH);
        for (int i = 1; i < frames; ++i) {
            const std::vector<double> cells = JpegCells(FramePath(folder, i), kW, kH);
            if (cells.size() != first.size()) continue;
            double diff = 0;
            for (size_t c = 0; c < cells.size(); ++c) diff += std::abs(cells[c] - first[c]) / double(cells.size());
            if (diff >= 4.0) return i;
        }
        return frames;
    }
    // The stored settings file holding one start-up setting of 0 (the others their defaults).
    void StoreSettingOff(const char* key) {
        mkdir((m_dir + "/cfg/qentara").c_str(), 0700);
        std::ofstream(m_dir + "/cfg/qentara/registry.txt")
            << "; Qentara settings\n[SOFTWARE\\Velloran\\Qentara\\STARTUP]\n" << key << "=dword:00000000\n; end\n";
    }
    // Lit frames from the act's start camera (the intro pan and the figure's walk off) as 32 x 24 cells, drawn at
    // 640 x 480 (the cells' grid is the same at every size): frame 239 of a run of `frames`, and the run's last frame
    // when it is longer (the lines of extra may switch the view in between); empty when the run or the capture failed
    // or the rooms were not built (out then says why); skip set without a context.
    std::vector<std::vector<double>> StartCameraLitCells(std::string* out, bool* skip, const std::string& extra = "",
                                                         int frames = 240) {
        const std::string startup = "Map:0\nCam:43be0000 43be0000 c37a0000 bf19999a bf19999a 3f000000 42340000\n"
                                    "qenta.demointropan 0\nqenta.demofigurewalk 0\n" + extra;
        constexpr int kFrames = 240;
        std::string folder;
        if (!CaptureDemoRun(frames, startup, out, &folder, skip, true, "-640 ") || *skip) return {};
        if (out->find("Regions: region 0 of area 0 built") == std::string::npos) {
            *out += "\nthe rooms were not built";
            return {};
        }
        std::vector<std::vector<double>> cells = {JpegCells(FramePath(folder, kFrames - 1), 32, 24)};
        if (frames > kFrames) cells.push_back(JpegCells(FramePath(folder, frames - 1), 32, 24));
        return cells;
    }
    bool CaptureDemoFrame(int frames, const char* reference, std::string* out, DemoFrame* frame, bool* skip,
                          const std::string& startup = "") {
        std::string folder;
        if (!CaptureDemoRun(frames, startup, out, &folder, skip, false, "-640 ")) return false;
        if (*skip) return true;
        return CompareWithStoredFrame(FramePath(folder, frames - 1), reference, frame);
    }
    // A captured picture as 32 x 24 cells against the stored frame (written first with QENTARA_WRITE_REFERENCE=1, by
    // the run the frame is stored for).
    static bool CompareWithStoredFrame(const std::string& shot, const char* reference, DemoFrame* frame,
                                       bool stores = true) {
        constexpr uint32_t kW = 32, kH = 24;
        const std::vector<double> cells = JpegCells(shot, kW, kH);
        if (cells.size() != size_t(kW) * kH) return false;
        const std::string path = QENTARA_STARTUP_DATA "/" + std::string(reference);
        if (stores && std::getenv("QENTARA_WRITE_REFERENCE")) {
            FILE* w = std::fopen(path.c_str(), "w");
            if (!w) return false;
            std::fprintf(w, "P2\n%u %u\n255\n", kW, kH);
            for (uint32_t i = 0; i < kW * kH; ++i) std::fprintf(w, "%d%c", int(cells[i] + 0.5), i % kW == kW - 1 ? '\n' : ' ');
            std::fclose(w);
        }
        std::ifstream in(path);
        std::string magic;
        uint32_t w = 0, h = 0, max = 0;
        in >> magic >> w >> h >> max;
        if (magic != "P2" || w * h != kW * kH) return false;
        double diff = 0;
        for (uint32_t i = 0; i < kW * kH; ++i) {
            int v = 0;
            in >> v;
            diff += std::abs(cells[i] - v);
            frame->lit += cells[i] > 30.0;
        }
        frame->diff = diff / (kW * kH);
        return true;
    }
};

// The player is drawn from her own models where the chase camera holds her: one run of play (the albedo view, so
// that what the models are counts, not the lights) hides her models on every odd frame from frame 100
// ("qenta.demohideplayer", which hides them as the sequences' show/hide key does). Once the camera follows her, at
// least 2 % of the pixels of the middle of the view (where it holds her, from behind) differ between a frame and the
// next, in most such pairs, while room 1's right side, beside her, changes far less.
TEST_F(DemoActRun, ThePlayerIsDrawnWhereTheChaseCameraHoldsHer) {
    // The act's rooms show by frame 80-90 on a loaded machine (the captain's store is one more region to build first).
    constexpr int kFrames = 290, kFollowed = 150;  // frames after the rooms show by when the chase camera holds her
    constexpr int kFirstHidden = 100;
    std::string out, folder;
    bool skip = false;
    const std::string startup =
        "qenta.demointropan 0\n" + AlternateEveryFrame("qenta.demohideplayer", kFirstHidden, kFrames - 1);
    ASSERT_TRUE(CaptureDemoRun(kFrames, startup, &out, &folder, &skip, false, "-640 ")) << out;
    if (skip) GTEST_SKIP() << "no OpenGL context on this machine:\n" << out;
    ASSERT_NE(out.find("View: camera \"3rdPersonCam\" follows actor"), std::string::npos) << out;
    const int rooms = FirstRoomsFrame(folder, kFrames);
    ASSERT_LT(rooms + kFollowed + 30, kFrames) << "the rooms show in time\n" << out;
    // Shares of the pixels of a region (fractions of the frame) whose largest channel differs by more than 24.
    const auto differing = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t w, uint32_t h,
                              double x0, double x1, double y0, double y1) {
        int n = 0, over = 0;
        for (uint32_t y = uint32_t(y0 * h); y < uint32_t(y1 * h); ++y)
            for (uint32_t x = uint32_t(x0 * w); x < uint32_t(x1 * w); ++x, ++n) {
                int d = 0;
                for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int(a[(size_t(y) * w + x) * 3 + k]) - b[(size_t(y) * w + x) * 3 + k]));
                over += d > 24;
            }
        return n ? double(over) / n : 0.0;
    };
    // Pairs of an even frame (shown) and the odd one after it (hidden).
    std::vector<double> middle, side;
    for (int f = (rooms + kFollowed) / 2 * 2; f + 1 < kFrames; f += 6) {
        uint32_t w = 0, h = 0, w2 = 0, h2 = 0;
        const std::vector<uint8_t> shown = JpegRgb(FramePath(folder, f), &w, &h);
        const std::vector<uint8_t> hidden = JpegRgb(FramePath(folder, f + 1), &w2, &h2);
        ASSERT_FALSE(shown.empty());
        ASSERT_EQ(shown.size(), hidden.size());
        middle.push_back(differing(shown, hidden, w, h, 0.35, 0.65, 0.1, 1.0));
        side.push_back(differing(shown, hidden, w, h, 0.85, 1.0, 0.3, 0.45));
    }
    ASSERT_GE(middle.size(), 5u);
    const auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    EXPECT_GE(median(middle), 0.02) << "the player's pixels";
    // The rest of the view changes far less than where she stands.
    EXPECT_LT(median(side), median(middle) / 3)
        << "the rest of the view changes far less than where she stands: " << median(side) << " against "
        << median(middle);
}

// One run from the act's start camera serves three checks, each able to fail alone: the albedo view to frame 299
// (the loading screen, the stored frame), then the lit view with the refraction image over the screen to frame 329.
// The camera is the act's first camera record, high in the far corner of room 1 looking down across the room at its
// crate, given as the start-up words so that play stays in the free camera there; the opening pan, which fades in
// from black 4 s into play by design, is muted, so the view stays.
// The loading screen stays until the first frame whose view's regions are built: every captured frame of the start
// is either the loading screen (the first frame's picture, never black) or the rooms, and once the rooms show the
// loading screen does not come back.
// The rooms it sees are meshed from the act's packfiled pieces and drawn: the frame, once both regions are built,
// matches its stored one, and the walls, floor and ceiling light far more of it than the crates could.
// The crate of room 1 carries a tint record on its content: drawn through the game model compiler with the
// g-buffer's tint, its first part (the side facing this camera) is blue where the untinted crate is brown (blue /
// red about 0.3): the record's two colours (20 80 FF and 10 40 80) both hold blue at 8 times red.
// Once the flood has run into room 1, the refraction image keeps only what lies behind the water's surface, so the
// floor under the water shows while the walls above the waterline, which the main view shows lit, are black.
TEST_F(DemoActRun, TheStartCameraShowsTheLoadingScreenTheStoredFrameTheTintedCrateAndTheRefractionImage) {
    // "Cam:" words: position (380, 380, -250), direction (-0.6, -0.6, 0.5), field of view 45, as float bits.
    constexpr int kFrames = 300, kRefraction = 330;
    const std::string startup = "Map:0\nCam:43be0000 43be0000 c37a0000 bf19999a bf19999a 3f000000 42340000\nqenta.demointropan 0\n"
                                "qenta.refractionmap_x 0\nqenta.refractionmap_y 0\nqenta.refractionmap_width 640\n"
                                "qenta.refractionmap_height 480\n" + AtFrame(kFrames, "dedevirud.visualisegbuffer 0") +
                                AtFrame(kFrames, "qenta.refractionmap_show 1") + kSoldiersBlind;
    std::string out, folder;
    bool skip = false;
    ASSERT_TRUE(CaptureDemoRun(kRefraction, startup, &out, &folder, &skip, false, "-640 ")) << out;
    if (skip) GTEST_SKIP() << "no OpenGL context on this machine:\n" << out;
    ASSERT_NE(out.find("Regions: region 0 of area 0 built"), std::string::npos) << out;
    [&] {
        SCOPED_TRACE("the loading screen until the rooms are built");
        std::vector<std::string> shots = CapturedShots(folder);
        ASSERT_EQ(shots.size(), size_t(kRefraction));
        shots.resize(kFrames);
        constexpr uint32_t kW = 32, kH = 24;
        const std::vector<double> first = JpegCells(shots[0], kW, kH);
        ASSERT_EQ(first.size(), size_t(kW) * kH);
        size_t rooms = shots.size();
        for (size_t i = 0; i < shots.size(); ++i) {
            const std::vector<double> cells = JpegCells(shots[i], kW, kH);
            ASSERT_EQ(cells.size(), first.size()) << shots[i];
            double diff = 0, mean = 0;
            int lit = 0;
            for (size_t c = 0; c < cells.size(); ++c) {
                diff += std::abs(cells[c] - first[c]) / cells.size();
                mean += cells[c] / cells.size();
                lit += cells[c] > 30.0;
            }
            EXPECT_GT(mean, 8.0) << shots[i] << " is black";
            const bool loading = diff < 4.0;
            if (rooms == shots.size() && !loading) {
                rooms = i;
                EXPECT_GE(lit, 150) << shots[i] << ": the first frame after the loading screen shows the rooms";
            }
            if (rooms < i) {
                EXPECT_FALSE(loading) << shots[i] << " shows the loading screen again";
            }
        }
        EXPECT_GT(rooms, 0u) << "the first frames show the loading screen";
        EXPECT_LT(rooms, 200u) << "the rooms show by frame 200";
        EXPECT_GT(first[kW * kH / 2], 8.0) << "the loading screen's background";
    }();
    [&] {
        SCOPED_TRACE("the tinted crate");
        // The game's clock runs behind the loading screen, so the frames after it are the same game time on every
        // run; the crate's tinted side faces this camera from frame 109 (the tall box has fallen past it) to 230
        // (the flood's light reaches it).
        const int frame = std::max(FirstRoomsFrame(folder, kFrames) + 8, 120);
        ASSERT_LE(frame, 225) << out;
        const std::vector<double> rgb = JpegPatch(FramePath(folder, frame), 288, 235, 4);
        ASSERT_EQ(rgb.size(), 3u);
        EXPECT_GT(rgb[2], rgb[0] * 4.0) << "frame " << frame << ": red " << rgb[0] << " green " << rgb[1] << " blue "
                                        << rgb[2];
    }();
    [&] {
        SCOPED_TRACE("the rooms from the start camera match the stored frame");
        DemoFrame frame;
        ASSERT_TRUE(CompareWithStoredFrame(FramePath(folder, kFrames - 1), "demo_act_rooms.pgm", &frame)) << out;
        const std::string view = "View: camera \"NetCam\" at (380, 380, -250) looking at (379.4, 379.4, -249.5)";
        ASSERT_NE(out.find(view), std::string::npos) << out;
        EXPECT_EQ(out.find("View: camera \"3rdPersonCam\""), std::string::npos) << out;
        // With the opening pan muted the frame lies within 1 of the stored one (the dust of room 1 and the figure's
        // patrol move little in it); a frame without the rooms lies about 90 from it. Stored again (with the walk's
        // frame) once room 2's soldiers patrol: the guard wades his round, and room 1's flooded floor, whose
        // reflection fills the lower half, shows other waves than when both stood on their posts (9 to 11 apart).
        // Both stored again once a standing soldier turned only where his AI turns him (no more walk-and-stop in his
        // idle, so they wade otherwise): the cells above the water lay 3 to 4 from the old frames, the flooded
        // floor's 14 (this frame) and 20 (the walk's); the rooms, lamps, figure and HUD are where they were.
        EXPECT_LT(frame.diff, 3.0) << "mean cell difference from the stored frame\n" << out;
        EXPECT_GE(frame.lit, 150) << "the room walls fill much of the frame\n" << out;
    }();
    [&] {
        SCOPED_TRACE("the refraction image keeps only what lies behind the water");
        ASSERT_NE(out.find("Water views: reflection 256 x 144, refraction 320 x 180"), std::string::npos) << out;
        // The views draw the pre-render's candidates: the models of the view's regions and the characters in them.
        EXPECT_NE(out.find(" models from the pre-render's candidates, "), std::string::npos) << out;
        auto grey = [&](int x, int y) {
            const std::vector<double> rgb = JpegPatch(FramePath(folder, kRefraction - 1), x, y, 10);
            return rgb.size() == 3 ? (rgb[0] + rgb[1] + rgb[2]) / 3.0 : -1.0;
        };
        for (const auto& [x, y] : {std::pair{150, 80}, {500, 100}})
            EXPECT_LT(grey(x, y), 6.0) << "the wall above the water at (" << x << ", " << y << ")\n" << out;
        for (const auto& [x, y] : {std::pair{320, 420}, {200, 400}})
            EXPECT_GT(grey(x, y), 20.0) << "the floor under the water at (" << x << ", " << y << ")\n" << out;
    }();
}

// Two runs from the act's start camera serve the sconce's glow and the occlusion target, each check able to fail
// alone: the stored settings' run is lit to frame 239 (the sconce), then shows the occlusion target to frame 269;
// the run with the occlusion setting off shows the target throughout.
// The room is mirrored about the view's middle (the lamps, the crate and the walls lie on or about the diagonal it
// looks along), but the wall sconce hangs off the left wall only: its glow volume, a lit frame's warm haze where no
// surface is lit, makes the cells around the sconce brighter than their mirror images on the right wall.
// The room's ambient-occlusion record is on and so is the stored setting: on OpenGL the occlusion pass draws its
// target from the scene depth every frame, which the g-buffer view of it ("dedevirud.visualisegbuffer 6") shows
// mostly white; with the setting off the pass never runs and the view stays dark.
TEST_F(DemoActRun, FromTheStartCameraTheSconceGlowsOverTheLeftWallAndOcclusionDrawsItsTarget) {
    constexpr uint32_t kW = 32, kH = 24;
    constexpr int kLit = 240, kFrames = 270;
    std::string out;
    bool skip = false;
    const std::vector<std::vector<double>> cells =
        StartCameraLitCells(&out, &skip, AtFrame(kLit, "dedevirud.visualisegbuffer 6"), kFrames);
    if (skip) GTEST_SKIP() << "no OpenGL context on this machine:\n" << out;
    ASSERT_EQ(cells.size(), 2u) << out;
    ASSERT_EQ(cells[0].size(), size_t(kW) * kH) << out;
    ASSERT_EQ(cells[1].size(), size_t(kW) * kH) << out;
    [&] {
        SCOPED_TRACE("the sconce glows over the left wall");
        // The sconce at (200, 80, -120) seen from (380, 380, -250): cell column 9, row 7; its mirror column 22.
        double sconce = 0, mirror = 0;
        for (uint32_t y = 6; y <= 8; ++y)
            for (uint32_t x = 8; x <= 10; ++x) {
                sconce += cells[0][y * kW + x];
                mirror += cells[0][y * kW + (kW - 1 - x)];
            }
        EXPECT_GE(sconce, mirror * 1.08) << "sconce cells " << sconce / 9 << ", mirrored " << mirror / 9 << "\n" << out;
    }();
    [&] {
        SCOPED_TRACE("ambient occlusion draws its target from the scene");
        const std::vector<double>& on = cells[1];
        StoreSettingOff("AMBIENTOCC");
        std::string offOut;
        const std::vector<std::vector<double>> offCells =
            StartCameraLitCells(&offOut, &skip, "dedevirud.visualisegbuffer 6\n");
        ASSERT_EQ(offCells.size(), 1u) << offOut;
        const std::vector<double>& off = offCells[0];
        ASSERT_EQ(off.size(), size_t(kW) * kH) << offOut;
        int bright = 0, dark = 0;
        double onMean = 0, offMean = 0;
        for (size_t i = 0; i < on.size(); ++i) {
            bright += on[i] > 128.0, dark += off[i] < 64.0;
            onMean += on[i] / double(on.size()), offMean += off[i] / double(off.size());
        }
        EXPECT_GE(bright, int(on.size() / 2)) << "an unoccluded view is white\n" << out;
        EXPECT_GE(dark, int(off.size() / 2)) << "without the pass the target is not drawn";
        EXPECT_GT(onMean, offMean + 60.0);
    }();
}

// With deferred lighting off (the stored setting) the view is drawn by the short forward list: from the act's start
// camera its lit frame shows the rooms over most of the view, as the deferred one does, not a black image with at
// most the overlays.
TEST_F(DemoActRun, WithoutDeferredLightingTheFrameShowsTheRooms) {
    StoreSettingOff("DEFERREDLIGHTING");
    constexpr uint32_t kW = 32, kH = 24;
    std::string out;
    bool skip = false;
    const std::vector<std::vector<double>> runs = StartCameraLitCells(&out, &skip);
    if (skip) GTEST_SKIP() << "no OpenGL context on this machine:\n" << out;
    ASSERT_EQ(runs.size(), 1u) << out;
    const std::vector<double>& cells = runs[0];
    ASSERT_EQ(cells.size(), size_t(kW) * kH) << out;
    // The lower half holds the floor and the crate, and of the overlays only the small deck panel.
    int lit = 0;
    for (uint32_t i = kW * kH / 2; i < kW * kH; ++i) lit += cells[i] > 20.0;
    EXPECT_GE(lit, int(kW * kH / 4)) << "lit cells of the lower half\n" << out;
}

// From room 1 looking at its right wall through the dust in front of it, in the lamp's light (the figure kept out
// of the view): two lit frames a second apart differ where the dust drifts down through the middle of the view,
// drawn by the particle shaders, while the wall beside it stays as it was.
TEST_F(DemoActRun, Room1sDustDriftsInFrontOfItsWall) {
    // "Cam:" words: position (150, 60, -200), direction (0, 1, 0), field of view 50, as float bits.
    const std::string startup = "Map:0\nCam:43160000 42700000 c3480000 00000000 3f800000 00000000 42480000\n"
                                "qenta.demofigurewalk 0\nqenta.demointropan 0\n" + std::string(kSoldiersBlind);
    constexpr int kFrames = 240;
    std::string out, folder;
    bool skip = false;
    // Drawn at 640 x 480: the checks read the frames' cells, whose grid is the same at every size.
    ASSERT_TRUE(CaptureDemoRun(kFrames, startup, &out, &folder, &skip, true, "-640 ")) << out;
    if (skip) GTEST_SKIP() << "no OpenGL context on this machine:\n" << out;
    ASSERT_NE(out.find("Regions: region 0 of area 0 built"), std::string::npos) << out;
    // Room 2's soldiers see nothing: with the game clock following the frames they see her within the second the
    // checks compare and their shots' trails and flashes cross the view's left edge.
    ASSERT_NE(out.find("AI: actor 101 \"Guard\" sight setting 0.00"), std::string::npos) << out;
    ASSERT_NE(out.find("AI: actor 102 \"Guard Captain\" sight setting 0.00"), std::string::npos) << out;
    // The dust, and the fire of the upper room, are live systems of the particle manager at shut-down.
    EXPECT_NE(out.find("\"dust\": "), std::string::npos) << out;
    EXPECT_NE(out.find("\"WK_System_01_Fire\": "), std::string::npos) << out;
    constexpr uint32_t kW = 32, kH = 24;
    const int built = FirstRoomsFrame(folder, kFrames);
    ASSERT_LT(built + 90, kFrames) << "the rooms show\n" << out;
    const std::vector<double> a = JpegCells(FramePath(folder, built + 60), kW, kH);
    const std::vector<double> b = JpegCells(FramePath(folder, built + 90), kW, kH);
    ASSERT_EQ(a.size(), size_t(kW) * kH);
    ASSERT_EQ(b.size(), a.size());
    // The largest cell change in the middle columns (the dust, from the view's middle down towards the floor) and
    // at the wall beside them (below the top rows, where the message list may change).
    double dust = 0, wall = 0;
    for (uint32_t y = 8; y < 22; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const double d = std::fabs(a[y * kW + x] - b[y * kW + x]);
            if (x >= 12 && x < 20) dust = std::max(dust, d);
            else if (x < 6 || x >= 26) wall = std::max(wall, d);
        }
    EXPECT_GT(dust, 4.0) << "the dust moves\n" << out;
    EXPECT_LT(wall, 2.0) << "the wall beside it does not\n" << out;
}

// A creator made by console lines stands in room 1 under its warm lamp, facing the free camera 240 units away: one
// run makes it at frame 150 and grows it tall at frame 200. With the lines the middle of the frame shows the figure
// (head, beard, hair, clothes: not one flat colour) where the frame before them shows the wall behind it. The
// player, who stands between them, is hidden.
TEST_F(DemoActRun, TheCreatorsFigureStandsInFrontOfTheCamera) {
    // "Cam:" words: position (200, 340, -110), direction (0, -1, 0), field of view 50, as float bits.
    constexpr int kMade = 150, kTall = 200, kFrames = 240;
    std::string startup = "Map:0\nCam:43480000 43aa0000 c2dc0000 00000000 bf800000 00000000 42480000\n"
                          "qenta.demofigurewalk 0\nqenta.demointropan 0\nqenta.demohideplayer 1\n";
    for (const char* line : {"qenta.creator new 200 100 0", "qenta.creator set hair 3", "qenta.creator set beard 2",
                             "qenta.creator post 2 7 8 9 10 11 12", "qenta.creator slider fat 1",
                             "qenta.creator post 1", "qenta.creator show"})
        startup += AtFrame(kMade, line);
    // The tall slider: the body's head bone, and the head parts with it, rise.
    startup += AtFrame(kTall, "qenta.creator slider tall 1") + AtFrame(kTall, "qenta.creator post 1");
    constexpr uint32_t kW = 32, kH = 24;
    std::string out, folder;
    bool skip = false;
    ASSERT_TRUE(CaptureDemoRun(kFrames, startup, &out, &folder, &skip, true, "-640 ")) << out;
    if (skip) GTEST_SKIP() << "no OpenGL context on this machine:\n" << out;
    const size_t made = out.find("Frame " + std::to_string(kMade) + ": qenta.creator new");
    ASSERT_NE(made, std::string::npos) << out;
    for (const char* line : {"Creator: command 26 done", "Creator: command 8 done", "Creator: command 1 done"})
        ASSERT_NE(out.find(line, made), std::string::npos) << line << "\n" << out;
    ASSERT_NE(out.find("Creator: command 1 done", out.find("Frame " + std::to_string(kTall) + ": qenta.creator post 1")),
              std::string::npos)
        << out;
    ASSERT_LT(FirstRoomsFrame(folder, kFrames) + 30, kMade) << "the rooms stand before the figure is made\n" << out;
    std::vector<double> cells[3];  // without, with the creator, with it grown tall
    const int frames[3] = {kMade - 1, kTall - 1, kFrames - 1};
    for (int k = 0; k < 3; ++k) {
        cells[k] = JpegCells(FramePath(folder, frames[k]), kW, kH);
        ASSERT_EQ(cells[k].size(), size_t(kW) * kH);
    }
    // The figure's head and trunk: the middle columns from the top to the waist.
    double changed = 0, mean = 0, spread = 0;
    int n = 0;
    for (uint32_t y = 3; y < 13; ++y)
        for (uint32_t x = 14; x < 18; ++x, ++n) {
            changed += std::fabs(cells[1][y * kW + x] - cells[0][y * kW + x]);
            mean += cells[1][y * kW + x];
        }
    changed /= n, mean /= n;
    for (uint32_t y = 3; y < 13; ++y)
        for (uint32_t x = 14; x < 18; ++x) spread += std::fabs(cells[1][y * kW + x] - mean) / n;
    EXPECT_GT(changed, 12.0) << "the figure stands where the wall was";
    EXPECT_GT(spread, 6.0) << "the figure is not one flat colour";
    // Grown tall, the head stands higher: the cells about its crown change; the legs below the trunk do not.
    double crown = 0, legs = 0;
    for (uint32_t x = 14; x < 18; ++x) {
        for (uint32_t y = 1; y < 4; ++y) crown = std::max(crown, std::fabs(cells[2][y * kW + x] - cells[1][y * kW + x]));
        for (uint32_t y = 16; y < 20; ++y) legs = std::max(legs, std::fabs(cells[2][y * kW + x] - cells[1][y * kW + x]));
    }
    EXPECT_GT(crown, 20.0) << "the tall slider lifts the head";
    EXPECT_LT(legs, 8.0) << "and leaves the legs";
}

// From room 1, 380 units in front of the door and level with its middle (the figure kept from walking through the
// view: "qenta.demofigurewalk 0"), the door stands in an opening of its wall:
// while shut its leaf fills the span, where the wall's bricks are not; once open the span shows room 2 and the
// rooms beyond, neither the leaf nor the bricks of a wall without an opening. Cells (32 x 24) are compared by their
// redness (red minus blue): the bricks are red, the leaf, floors and ceilings are not. The frames are found by what
// they show: the first frames with the walls built have the door shut (the act's graph opens it 4 s into play); the
// open frame is the later one whose span differs most from the shut one.
TEST_F(DemoActRun, TheDoorStandsInItsOpeningAndOpensOntoRoom2) {
    // "Cam:" words: position (20, 200, -100), direction (1, 0, 0), field of view 60, as float bits.
    // The player is hidden: from her start she stands at the view's edge, in front of the wall the checks read.
    const std::string startup = "Map:0\nCam:41a00000 43480000 c2c80000 3f800000 0 0 42700000\nqenta.demofigurewalk 0\n"
                                "qenta.demointropan 0\nqenta.demohideplayer 1\n";
    constexpr int kFrames = 300;
    std::string out, folder;
    bool skip = false;
    // Drawn at 640 x 480: the checks read the frames' cells, whose grid is the same at every size.
    ASSERT_TRUE(CaptureDemoRun(kFrames, startup, &out, &folder, &skip, false, "-640 ")) << out;
    if (skip) GTEST_SKIP() << "no OpenGL context on this machine:\n" << out;
    ASSERT_NE(out.find("Doors: door 0 open, opening 1.00"), std::string::npos) << out;
    // The water: rooms 2 and 3 (region 1) start at room 3's level marker, room 1 (region 0) dry; the
    // door lets water into room 1 while the volume is held at its start plus what the source added.
    EXPECT_NE(out.find("Water: region 0 depth "), std::string::npos) << out;
    EXPECT_NE(out.find(", volume "), std::string::npos) << out;
    auto waterLine = [&](const std::string& head) {
        size_t at = out.find(head);
        return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
    };
    EXPECT_NE(waterLine("Water: region 0 ").find("(start 0.0)"), std::string::npos) << out;
    EXPECT_NE(waterLine("Water: region 1 ").find("(start 80.0)"), std::string::npos) << out;
    EXPECT_EQ(waterLine("Water: region 0 ").find("depth 0.0 "), std::string::npos) << "room 1 took no water\n" << out;
    EXPECT_NE(waterLine("Water: total volume "), "") << out;
    constexpr uint32_t kW = 32, kH = 24;
    constexpr double kDiffers = 40.0;
    // The door's span, inside its edges; the wall beside it, clear of the walking figure and the message list.
    auto span = [](const std::vector<double>& c) {
        std::vector<double> v;
        for (uint32_t y = 5; y <= 18; ++y)
            for (uint32_t x = 13; x <= 18; ++x) v.push_back(c[y * kW + x]);
        return v;
    };
    auto wallMean = [](const std::vector<double>& c) {
        double sum = 0;
        int n = 0;
        for (uint32_t y = 9; y <= 18; ++y)
            for (uint32_t x = 1; x <= 5; ++x) sum += c[y * kW + x], ++n;
        return sum / n;
    };
    // Each frame's cells by redness (bricks against the leaf and the rooms) and by brightness (the grey leaf
    // against room 2's darker water and floor, which the redness does not tell apart).
    std::vector<std::vector<double>> frames, brightness;
    for (int f = 0; f < kFrames; ++f) {
        frames.push_back(JpegCells(FramePath(folder, f), kW, kH, true));
        brightness.push_back(JpegCells(FramePath(folder, f), kW, kH));
        ASSERT_EQ(frames.back().size(), size_t(kW) * kH) << FramePath(folder, f);
        ASSERT_EQ(brightness.back().size(), size_t(kW) * kH) << FramePath(folder, f);
    }
    int built = -1;
    for (int f = 0; f < kFrames && built < 0; ++f)
        if (wallMean(frames[size_t(f)]) > 60.0) built = f;
    ASSERT_GE(built, 0) << "the wall of bricks is drawn\n" << out;
    const int shut = std::min(built + 5, kFrames - 1);
    const std::vector<double> shutSpan = span(frames[size_t(shut)]);
    const double shutWall = wallMean(frames[size_t(shut)]);
    int leafCells = 0;
    for (double v : shutSpan) leafCells += std::fabs(v - shutWall) > kDiffers;
    EXPECT_GE(leafCells * 4, int(shutSpan.size()) * 3) << "the shut leaf, not bricks, fills the span (frame " << shut << ")";

    // A cell no longer shows the leaf when its redness or its brightness left the shut leaf's.
    const std::vector<double> shutBright = span(brightness[size_t(shut)]);
    int open = -1, changed = 0;
    for (int f = shut + 1; f < kFrames; ++f) {
        const std::vector<double> s = span(frames[size_t(f)]), b = span(brightness[size_t(f)]);
        int n = 0;
        for (size_t k = 0; k < s.size(); ++k)
            n += std::fabs(s[k] - shutSpan[k]) > kDiffers || std::fabs(b[k] - shutBright[k]) > kDiffers;
        if (n > changed) changed = n, open = f;
    }
    ASSERT_GE(open, 0) << "the span changes when the door opens";
    EXPECT_GE(changed * 10, int(shutSpan.size()) * 3) << "the open span no longer shows the leaf (frame " << open << ")";
    const std::vector<double> openSpan = span(frames[size_t(open)]);
    const double openWall = wallMean(frames[size_t(open)]);
    int throughCells = 0;
    for (double v : openSpan) throughCells += std::fabs(v - openWall) > kDiffers;
    EXPECT_GE(throughCells * 10, int(openSpan.size()) * 3)
        << "the open span shows room 2's floor and ceiling, not a wall's bricks (frame " << open << ")";
}

// The act's two soldiers, the guard (actor 101) and the captain (102), stand in room 2 where the game's own view
// projects them: from a camera in room 2 by its door, looking along the room at them, two runs differ only in
// "qenta.demohidenpcs", which hides the lent characters' models as the sequences' show/hide key does. In the last
// frame the upper half of each soldier's screen box, as the game prints it for that frame ("qenta.logscreen 1": the
// figure's extent about the actor's place, projected by the frame's view), differs from the hidden run's in a good
// share of its pixels, while the view's upper band beside the boxes (the walls and ceiling, above the water, whose
// lightning and reflections differ from run to run) does not; the guard stands left of the captain. The water
// views take each soldier's models from the pre-render's candidates in the shown run only. The captain,
// who sees her through the door and may walk to the cover of the door's side, is held stunned at his post.
TEST_F(DemoActRun, TheSoldiersAreDrawnInRoom2WhereTheGameProjectsThem) {
    // "Cam:" words: position (430, 220, -120), direction (1, 0, 0.15), field of view 60, as float bits.
    const std::string startup = "Map:0\nCam:43d70000 435c0000 c2f00000 3f800000 0 3e19999a 42700000\n"
                                "qenta.demointropan 0\nqenta.demofigurewalk 0\nqenta.logscreen 1\n"
                                "qenta.placeactor 102 740 120 0 0.5 180 30\n";
    constexpr int kFrames = 150;  // the room and the soldiers are built some 60 frames in
    std::string folders[2], lines[2];
    for (int hidden = 0; hidden < 2; ++hidden) {
        std::string out;
        bool skip = false;
        ASSERT_TRUE(CaptureDemoRun(kFrames, startup + (hidden ? "qenta.demohidenpcs 1\n" : ""), &out, &folders[hidden],
                                   &skip, false, "-640 "))
            << out;
        if (skip) GTEST_SKIP() << "no OpenGL context on this machine:\n" << out;
        for (const char* line : {"Characters: NPC 9101 attached", "Characters: NPC 9103 attached"})
            ASSERT_NE(out.find(line), std::string::npos) << line << "\n" << out;
        // Both soldiers' models took their tint once the torsos existed.
        for (const char* line : {"Characters: \"Guard\" model tinted 25: 5 instances",
                                 "Characters: \"Guard Captain\" model tinted 25: 5 instances"})
            EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
        // The water views draw each shown soldier's five models from the pre-render's candidates; hidden, none.
        for (const char* line : {"Characters: the water views take \"Guard\" (5 models)",
                                 "Characters: the water views take \"Guard Captain\" (5 models)"})
            EXPECT_EQ(out.find(line) != std::string::npos, hidden == 0) << line << "\n" << out;
        lines[hidden] = ScreenLine(out, kFrames - 1);
        ASSERT_NE(lines[hidden], "") << out;
        // Each soldier's five models drawn once by the scene's submission (the character step, which the frame's
        // submitter leaves them to), none while hidden.
        for (int actor : {101, 102})
            EXPECT_EQ(ActorDraws(lines[hidden], actor), std::vector<int>(5, hidden ? 0 : 1))
                << "actor " << actor << ": " << lines[hidden];
        const std::string kept = m_dir + "/capture" + std::to_string(hidden);
        std::filesystem::rename(folders[hidden], kept);
        folders[hidden] = kept;
    }
    uint32_t w = 0, h = 0, w2 = 0, h2 = 0;
    const std::vector<uint8_t> shown = JpegRgb(FramePath(folders[0], kFrames - 1), &w, &h);
    const std::vector<uint8_t> hidden = JpegRgb(FramePath(folders[1], kFrames - 1), &w2, &h2);
    ASSERT_EQ(w, 640u);
    ASSERT_EQ(h, 480u);
    ASSERT_EQ(shown.size(), hidden.size());
    std::vector<int> boxes[2];
    for (int k = 0; k < 2; ++k) {
        boxes[k] = ActorBox(lines[0], 101 + k);
        ASSERT_EQ(boxes[k].size(), 4u) << lines[0];
        const std::vector<int> unseen = ActorBox(lines[1], 101 + k);
        ASSERT_EQ(unseen.size(), 4u) << lines[1];
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(unseen[size_t(i)], boxes[k][size_t(i)], 2) << "hidden, he stands where he stood: " << lines[1];
        // On screen, each a figure of some size.
        const int last[4] = {int(w) - 1, int(h) - 1, int(w) - 1, int(h) - 1};
        for (int i = 0; i < 4; ++i) boxes[k][i] = std::clamp(boxes[k][i], 0, last[i]);
        ASSERT_GE(boxes[k][2] - boxes[k][0], 40) << lines[0];
        ASSERT_GE(boxes[k][3] - boxes[k][1], 120) << lines[0];
    }
    EXPECT_LT(boxes[0][0] + boxes[0][2], boxes[1][0] + boxes[1][2]) << "the guard left of the captain: " << lines[0];
    const auto differs = [&](uint32_t x, uint32_t y) {
        int d = 0;
        const size_t at = (size_t(y) * w + x) * 3;
        for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(shown[at + c]) - hidden[at + c]));
        return d > 24;
    };
    const auto inBox = [&](uint32_t x, uint32_t y) {
        for (const auto& b : boxes)
            if (int(x) >= b[0] && int(x) <= b[2] && int(y) >= b[1] && int(y) <= b[3]) return true;
        return false;
    };
    for (int k = 0; k < 2; ++k) {
        const std::vector<int>& b = boxes[k];
        int n = 0, over = 0;
        for (int y = b[1]; y <= (b[1] + b[3]) / 2; ++y)
            for (int x = b[0]; x <= b[2]; ++x, ++n) over += differs(uint32_t(x), uint32_t(y));
        // A fifth: the captain, no longer turned toward her by the character step but standing as his AI has him,
        // shows the camera his side, and his figure fills 22 % of the box's upper half (hidden, next to none); a
        // quarter held while he faced her, and so the camera.
        EXPECT_GE(over * 5, n) << "soldier " << 101 + k << "'s pixels in his box: " << over << " of " << n << "\n"
                               << lines[0];
    }
    // The band above the water: down to two fifths of the boxes' height (the soldiers' chests).
    const auto chest = [](const std::vector<int>& b) { return b[1] + (b[3] - b[1]) * 2 / 5; };
    const int band = std::min(chest(boxes[0]), chest(boxes[1]));
    int n = 0, over = 0;
    for (uint32_t y = 0; int(y) < band; ++y)
        for (uint32_t x = 0; x < w; ++x)
            if (!inBox(x, y)) ++n, over += differs(x, y);
    EXPECT_LT(over * 50, n) << "beside the boxes the two runs alike: " << over << " of " << n << " differ";
}

// One shot of the pistol (the replay "shot_demo": Marra aims at her start in room 1 and fires along the climbing hall,
// where the explosive barrel stands in the round's line) breaks the barrel, whose blast breaks the hall's window,
// throws the crate beside it and throws shards drawn with their model, and shows at the muzzle: the game prints the shot's frame and the muzzle's point on it as the frame's own view projects
// it ("qenta.logscreen 1"); about that point the shot's frame is far brighter than the frame before (the muzzle light
// through the light table, the flash's particles), a corner of the view away from it and from the strike is not, and
// once the flash has gone the patch burns again with the fire the blast set on Marra's arm. The run's shots lit one
// muzzle light and started the pistol's flash systems. The run goes on 40 frames past the blast, for the fires it
// starts. The guard, set down near the barrel just before the shot ("qenta.placeactor"), is hurt by the blast.
TEST_F(DemoActRun, AShotShowsItsMuzzleFlashAtTheMuzzle) {
    // The guard (running id 101) is set down in the hall two frames before the shot (which comes between 5.5 and 5.6 s
    // into play), 145 from the barrel on its far side from the shot's line, facing the gallery's face away from Marra:
    // the team is in combat by then, and set down sooner or facing her he may fire at her before her shot. The
    // captain, who spots her from room 2 and fights at range, is held stunned at his post for the run: one shot, hers.
    const std::string startup = "qenta.demointropan 0\nqenta.logscreen 1\nqenta.placeactor 101 100 700 0 5.5 90 3\n"
                                "qenta.placeactor 102 740 120 0 0.5 180 30\n";
    constexpr int kFrames = 260;
    std::string out, folder;
    bool skip = false;
    ASSERT_TRUE(CaptureDemoRun(kFrames, startup, &out, &folder, &skip, true, "-640 -joy:joy/shot_demo.joy ")) << out;
    if (skip) GTEST_SKIP() << "no OpenGL context on this machine:\n" << out;
    EXPECT_NE(out.find(", 1 shots fired,"), std::string::npos) << out;
    EXPECT_NE(out.find("Shots: 1 muzzle lights, 5 flash particle systems, 1 strikes shown"), std::string::npos) << out;
    // The round strikes the hall's explosive barrel in its line: the barrel breaks at the next play update, explodes
    // and throws its shards (debris bodies).
    EXPECT_NE(out.find("content items listed, 1 can break"), std::string::npos) << out;
    const size_t struck = out.find("Bullet: kind 0 hit content ");
    const size_t broke = out.find("destroyed (type 1): explosion kind 1, radius 300");
    ASSERT_NE(struck, std::string::npos) << out;
    ASSERT_NE(broke, std::string::npos) << out;
    EXPECT_LT(struck, broke);
    EXPECT_NE(out.find("Explosion: kind 1 at ("), std::string::npos) << out;
    // The crate of stores beside the barrel is in the blast's reach, and the blast throws it. The guard standing near
    // the barrel is hurt (the blast's force kills within its reach and sight), and so is the shotgun he held.
    ASSERT_NE(out.find("AI: actor 101 \"Guard\" placed at (100, 700, 0)"), std::string::npos) << out;
    EXPECT_LT(out.find("AI: actor 101 \"Guard\" placed at (100, 700, 0)"), struck);
    // Three items: her pistol in her hand is content within the blast's reach too (two before it was).
    EXPECT_NE(out.find("radius 300: 2 characters and 3 items damaged", broke), std::string::npos) << out;
    EXPECT_NE(out.find("Explosion: actor 101 \"Guard\" hurt at ", broke), std::string::npos) << out;
    EXPECT_NE(out.find("Explosion: actor 100 \"Marra\" hurt at ", broke), std::string::npos) << out;
    EXPECT_NE(out.find("Explosion: content 21 thrown ", broke), std::string::npos) << out;
    // The blast leaves the act's "Scorch" mark on the surface it faces, and the mark is drawn with its soot texture
    // until play ends.
    const size_t scorch = out.find("Explosion: scorch mark at (", broke);
    ASSERT_NE(scorch, std::string::npos) << out;
    const size_t soot = out.find("Decals: \"Scorch\" shown ", scorch);
    ASSERT_NE(soot, std::string::npos) << out;
    int sootDraws = 0, sootLeft = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + soot, "Decals: \"Scorch\" shown %d times, %d decals left", &sootDraws, &sootLeft), 2);
    EXPECT_GE(sootDraws, 10) << "drawn in the frames after the blast";
    EXPECT_EQ(sootLeft, 1);
    // Every material's texture loads (the act's first, "rust_streaks", is the model tool's steel).
    EXPECT_EQ(out.find("Decals: the texture "), std::string::npos) << out.substr(out.find("Decals: the texture "), 120);
    int shards = 0;
    const size_t thrown = out.find(" threw ", broke);
    ASSERT_NE(thrown, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + thrown, " threw %d debris pieces", &shards), 1);
    EXPECT_TRUE(shards >= 4 && shards <= 6) << "the shards group throws 4 to 6: " << shards;
    // The upper room's placed fire burns as its four points from the start of play; the barrel's blast (kind 1, a
    // burning one) sets the character it reaches alight.
    EXPECT_NE(out.find("Fire: placed fire 6003 at (100, 100, -300): 4 points, 1 flames"), std::string::npos) << out;
    EXPECT_NE(out.find("Explosion: 2 set alight", broke), std::string::npos) << out;
    EXPECT_NE(out.find("Fire: on actor fire ", broke), std::string::npos) << out;
    // The barrel (flammable) leaves its own fire burning where it stood, laid out as its flames on the next pass.
    const size_t own = out.find(" started a fire of size ", broke);
    EXPECT_NE(own, std::string::npos) << out;
    EXPECT_NE(out.find("Fire: free fire -1 at (", own), std::string::npos) << out;
    // Each shard is a content item of the background queue (the key card's asset), made a frame or more after the
    // blast and drawn with its own model where its body is.
    int queued = -1;
    ASSERT_EQ(std::sscanf(out.c_str() + thrown, " threw %*d debris pieces, %d queued as content items", &queued), 1)
        << out.substr(thrown, 80);
    EXPECT_EQ(queued, shards);
    int made = 0;
    for (size_t at = out.find("Debris: piece ", thrown); at != std::string::npos; at = out.find("Debris: piece ", at + 1)) {
        const std::string line = out.substr(at, out.find('\n', at) - at);
        EXPECT_NE(line.find(" is content item "), std::string::npos) << line;
        EXPECT_NE(line.find(", drawn with its model"), std::string::npos) << line;
        ++made;
    }
    EXPECT_EQ(made, shards) << out.substr(thrown);
    // The blast shows the three layers of the act's own effect group for it, and breaks the hall's window beside
    // the barrel out of its wall.
    EXPECT_NE(out.find("Explosion: kind 1 shows 3 of 3 layers of the map's effect group"), std::string::npos) << out;
    EXPECT_NE(out.find("Windows: 1 of "), std::string::npos) << out;
    // Its glass lies as nine pieces, each pushed by the water on its edge (the hall is dry: none is).
    EXPECT_NE(out.find("Windows: window 1 part 0: its glass lies as 9 pieces"), std::string::npos) << out;
    EXPECT_NE(out.find("part 0 broke out (strength"), std::string::npos) << out;
    // Its pane fills its own edge (120 by 150, the edge's span), so no wall of that edge stands round it to be hidden:
    // once the pane is gone the opening shows (the walls below and above it are the edges beside it).
    EXPECT_EQ(out.find("Windows: window 1 leaves an opening in its wall"), std::string::npos) << out;
    const std::string head = " shot of actor 100 at (";
    const size_t at = out.find(head);
    ASSERT_NE(at, std::string::npos) << out;
    const size_t lineStart = out.rfind("Screen: frame ", at);
    int frame = -1, x = 0, y = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + lineStart, "Screen: frame %d:", &frame), 1);
    ASSERT_EQ(std::sscanf(out.c_str() + at + head.size(), "%d, %d)", &x, &y), 2) << out.substr(lineStart, 200);
    ASSERT_GE(frame, 1);
    ASSERT_LT(frame + 8, int(CapturedShots(folder).size())) << "the frames after the shot were captured";
    ASSERT_TRUE(x >= 0 && x < 640 && y >= 0 && y < 480)
        << "the muzzle in view: (" << x << ", " << y << ")\n" << out.substr(lineStart, 400);
    const auto grey = [&](int f, int cx, int cy) {
        const std::vector<double> rgb = JpegPatch(FramePath(folder, f), cx, cy, 40);
        return rgb.size() == 3 ? (rgb[0] + rgb[1] + rgb[2]) / 3.0 : -1.0;
    };
    const double before = grey(frame - 1, x, y), flash = grey(frame, x, y);
    ASSERT_GE(before, 0.0);
    // The corner above, on the other side of the view from the muzzle: the strike is at the view's middle.
    const int far[2] = {x < 320 ? 540 : 100, 40};
    const double farChange = std::fabs(grey(frame, far[0], far[1]) - grey(frame - 1, far[0], far[1]));
    EXPECT_GT(flash - before, 15.0) << "at the muzzle: " << before << " before the shot, " << flash << " on its frame";
    EXPECT_LT(farChange, 3.0) << "away from it";
    // Three frames on the flash is gone (its particles last two), but the barrel's blast (kind 1 burns) has set Marra
    // alight at her bone nearest it, her shooting arm: from the fifth frame on the muzzle's patch is bright again with
    // her fire. (It was checked to stay below half the flash once faded while blasts set nothing alight; with the
    // blast's fire left out it still does.) Which of the frames after the fifth her flames first fill the patch is
    // not fixed: the shot's frame moves with how long the rooms took to load, and the blast's own fire takes its
    // size and life from the game's shared random numbers, which the frames before have drawn from (runs saw the
    // patch at its brightest from the fifth or the sixth frame on).
    const double half = before + (flash - before) / 2;
    const double faded = std::min(grey(frame + 3, x, y), grey(frame + 4, x, y));
    EXPECT_LT(faded, half) << "the flash is gone three or four frames on: " << faded;
    double fire = 0.0;
    int fireFrame = -1;
    for (int f = frame + 5; f <= frame + 8 && f < int(CapturedShots(folder).size()); ++f)
        if (grey(f, x, y) > fire) fire = grey(f, x, y), fireFrame = f;
    EXPECT_GT(fire, half) << "her fire five to eight frames on: brightest " << fire << " at frame " << fireFrame;
}

TEST_F(OpenGLRun, WindowUnderXvfbShowsTheSameFrames) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    ExpectLoadingScreenShot("SDL_VIDEODRIVER=x11", "xvfb-run -a -s '-screen 0 1600x1200x24'", "(SDL window)", 1600, 1200);
}

// With no EGL vendor to load there is no context: the program says so once and runs its frames on the null device.
TEST_F(OpenGLRun, NoContextFallsBackToTheNullDeviceWithOneMessage) {
    WriteSettings(0);
    std::string out;
    ASSERT_EQ(Run("-nodialog -frames:3", &out, "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json"), 0) << out;
    const std::string note = "No OpenGL context could be made";
    const size_t at = out.find(note);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find(note, at + 1), std::string::npos) << out;
    EXPECT_NE(out.find("3 frames"), std::string::npos) << out;
}

// The intro movie seen: its pictures fill the frame as the full-screen movie places them (on this 16:9 display
// the 16:9 rectangle covers the whole window), and frame capture saves them, with no refused lock.
TEST_F(OpenGLRun, TheIntroMovieIsSeenAndCaptured) {
    ASSERT_EQ(std::system(("cp -r '" QENTARA_DEMO_DIR "/fmv' '" + m_dir + "/'").c_str()), 0);
    WriteStartupFile("dedevirud.moviecapture\nqenta.playmovie intro\n");
    WriteSettings(0);
    std::string out;
    ASSERT_EQ(Run("-nodialog -frames:1", &out), 0) << out;
    if (out.find("No OpenGL context could be made") != std::string::npos)
        GTEST_SKIP() << "no OpenGL context on this machine:\n" << out;
    EXPECT_EQ(out.find("LockRect"), std::string::npos) << out;
    std::vector<std::string> shots;
    for (const auto& folder : std::filesystem::directory_iterator(m_dir + "/data/qentara/moviecapture"))
        for (const auto& shot : std::filesystem::directory_iterator(folder.path())) shots.push_back(shot.path());
    std::sort(shots.begin(), shots.end());
    // The movie's pictures, then the one frame of the main loop.
    ASSERT_GE(shots.size(), 20u) << out;
    for (size_t i = 0; i + 1 < shots.size(); i += 5) {
        constexpr uint32_t kW = 16, kH = 12;
        const std::vector<double> cells = JpegCells(shots[i], kW, kH);
        ASSERT_EQ(cells.size(), size_t(kW) * kH) << shots[i];
        int lit = 0;
        double mean = 0;
        for (double c : cells) lit += c > 20.0, mean += c / cells.size();
        EXPECT_GT(mean, 60.0) << shots[i];
        EXPECT_GE(lit, int(kW * kH * 9 / 10)) << shots[i] << ": the picture fills the frame";
    }
}

// Three runs of room 1 from the act's start camera serve three checks, each able to fail alone: the albedo view, a
// lit run and a lit run with "SHADOWS" 0. Each looks at the frame 90 after the rooms show, when the
// figure's walk has left the lamp's floor (it crosses it just after the rooms show). By then the act's water has run
// into room 1 over the floor, so its surface is not drawn (qenta.drawwatersurfaces 0), and the light of the player's
// water powers, which walks with her hand, gives nothing (qenta.wplightparams).
// Room 1 is lit warm from its lamp and falls off towards its corners: the floor under lamp 3001 (at (200, 200, 0)) is
// at least 1.5 times as bright as the far side of room 1 (60, 330, 0), and warmer than its albedo; the far side is
// not black (the act's ambient). The same cells of the albedo view are within 5 % of each other, so the difference
// is the light.
// The shadow lamp stands in the far corner behind the crate: the floor in front of the crate (inside the crate's
// shadow) is darker than a floor cell as far from the lamp outside the shadow, and with "SHADOWS" 0 the two are
// alike again, but for the warm lamp 3001 above the crate.
// The steel ball beside the crate owns the room's environment probe and reflects its cube of six distinct face
// colours: spots across the ball differ in hue (chromaticity), as a plain grey ball under the room's lamps would not.
TEST_F(DemoActRun, Room1FromTheStartCameraShowsItsLampsLightTheCratesShadowAndTheBallsReflection) {
    const std::string startup = "Map:0\nCam:43be0000 43be0000 c37a0000 bf19999a bf19999a 3f000000 42340000\nqenta.demointropan 0\n"
                                "qenta.drawwatersurfaces 0\nqenta.wplightparams 0 200 0 0\n";
    const double eye[3] = {380, 380, -250}, dir[3] = {-0.6, -0.6, 0.5};
    const double lampFloor[3] = {200, 200, 0}, farSide[3] = {60, 330, 0};
    const double shadowed[3] = {150, 150, 0}, open[3] = {195, 40, 0};
    const double ballCentre[3] = {70, 210, -20};
    const auto lamp = ProjectToFrame(lampFloor, eye, dir), far = ProjectToFrame(farSide, eye, dir);
    const auto in = ProjectToFrame(shadowed, eye, dir), outside = ProjectToFrame(open, eye, dir);
    const auto ball = ProjectToFrame(ballCentre, eye, dir);
    std::vector<double> cells[2][2];  // [lit][lamp or far]
    double ratio[2] = {};              // [shadows] the shadowed cell against the open one
    double spread = 0;                 // of the ball's hues
    // The albedo view, the lit run with the stored settings (shadows on, "SHADOWS" 2), the lit run with shadows off.
    // The first run of the folder builds its shader cache, so its rooms show at a frame of their own: the albedo run
    // comes first, as the lit runs it is held against come after it.
    const struct {
        bool lit, shadows;
    } runs[] = {{false, true}, {true, true}, {true, false}};
    for (const auto& run : runs) {
        SCOPED_TRACE(std::string(run.lit ? "lit" : "albedo") + (run.shadows ? "" : ", shadows off"));
        if (!run.shadows) StoreSettingOff("SHADOWS");
        std::string out, folder;
        bool skip = false;
        ASSERT_TRUE(CaptureDemoRun(300, startup, &out, &folder, &skip, run.lit, "-640 ")) << out;
        if (skip) GTEST_SKIP() << "no OpenGL context on this machine:\n" << out;
        const int frame = FirstRoomsFrame(folder, 300) + 90;
        ASSERT_LT(frame, 300) << "the rooms show 90 frames before the end\n" << out;
        const std::string shot = FramePath(folder, frame);
        if (run.shadows) {
            constexpr int kRadius = 25;
            cells[run.lit][0] = JpegPatch(shot, lamp.first, lamp.second, kRadius);
            cells[run.lit][1] = JpegPatch(shot, far.first, far.second, kRadius);
            ASSERT_EQ(cells[run.lit][0].size(), 3u);
            ASSERT_EQ(cells[run.lit][1].size(), 3u);
        }
        if (run.lit) {
            EXPECT_NE(out.find("Regions: region 0 of area 0 built"), std::string::npos) << out;
            constexpr int kRadius = 6;
            const std::vector<double> a = JpegPatch(shot, in.first, in.second, kRadius);
            const std::vector<double> b = JpegPatch(shot, outside.first, outside.second, kRadius);
            ASSERT_EQ(a.size(), 3u);
            ASSERT_EQ(b.size(), 3u);
            ratio[run.shadows] = (a[0] + a[1] + a[2]) / std::max(1.0, b[0] + b[1] + b[2]);
        }
        if (run.lit && run.shadows) {
            ASSERT_NE(out.find("Models: 1 environment probe of area 0 queued"), std::string::npos) << out;
            // Five spots of the ball (about 27 pixels across at this distance): its centre and four around it.
            const int offsets[5][2] = {{0, 0}, {-12, 0}, {12, 0}, {0, -12}, {0, 12}};
            std::vector<std::array<double, 3>> chroma;
            for (const auto& o : offsets) {
                const std::vector<double> rgb = JpegPatch(shot, ball.first + o[0], ball.second + o[1], 2);
                ASSERT_EQ(rgb.size(), 3u);
                const double sum = std::max(1.0, rgb[0] + rgb[1] + rgb[2]);
                chroma.push_back({rgb[0] / sum, rgb[1] / sum, rgb[2] / sum});
            }
            for (size_t a = 0; a < chroma.size(); ++a)
                for (size_t b = a + 1; b < chroma.size(); ++b) {
                    double d = 0;
                    for (int k = 0; k < 3; ++k) d += std::abs(chroma[a][k] - chroma[b][k]);
                    spread = std::max(spread, d);
                }
        }
        // The next run captures into a folder of its own.
        std::filesystem::remove_all(m_dir + "/data/qentara/moviecapture");
    }
    [&] {
        SCOPED_TRACE("room 1 is lit warm from its lamp and falls off towards its corners");
        auto grey = [](const std::vector<double>& c) { return (c[0] + c[1] + c[2]) / 3.0; };
        EXPECT_GE(grey(cells[1][0]), 1.5 * grey(cells[1][1])) << "under the lamp against the far side";
        EXPECT_GT(grey(cells[1][1]), 8.0) << "the far side is lit by the ambient, not black";
        EXPECT_GT(cells[1][0][0] - cells[1][0][2], cells[0][0][0] - cells[0][0][2]) << "warm light: red above blue";
        EXPECT_NEAR(grey(cells[0][0]) / grey(cells[0][1]), 1.0, 0.05) << "the same floor texture in both cells";
    }();
    [&] {
        SCOPED_TRACE("the shadow lamp casts the crate's shadow towards the camera");
        EXPECT_LE(ratio[1], 0.75) << "the shadowed cell at least 25 % darker";
        // Without shadows the cells differ only by the warm lamp 3001, which stands nearer the shadowed one (some 14 %
        // brighter there), so the shadow's own check is against that ratio, not against 1.
        EXPECT_NEAR(ratio[0], 1.0, 0.2) << "without shadows the two cells are alike but for lamp 3001";
        EXPECT_LE(ratio[1], 0.75 * ratio[0]) << "the shadow, not the lights' layout, darkens the cell";
    }();
    EXPECT_GT(spread, 0.2) << "the steel ball's spots differ in hue";
}

// One lit run of room 3 from a camera in its corner serves two checks, each able to fail alone: its frames before
// frame 210 the caustics, the reflection image over the whole screen from then on.
// Room 3's lamp is cold (blue above red on its floor) and draws moving caustics, so two frames 0.1 s (three fixed
// steps) apart differ inside the pattern.
// Room 3's water with the reflection image over the whole screen shows the mirrored room, not one flat colour (a
// view that drew nothing, or no image, would be flat).
TEST_F(DemoActRun, Room3IsLitColdWithMovingCausticsAndItsReflectionImageShowsTheMirroredRoom) {
    // "Cam:" words: position (1180, 380, -250), the start camera's direction and field of view.
    constexpr int kReflection = 210, kFrames = 240;
    const std::string startup = "Map:0\nCam:44938000 43be0000 c37a0000 bf19999a bf19999a 3f000000 42340000\nqenta.demointropan 0\n"
                                "qenta.reflectionmap_x 0\nqenta.reflectionmap_y 0\nqenta.reflectionmap_width 4000\n"
                                "qenta.reflectionmap_height 4000\n" + AtFrame(kReflection, "qenta.reflectionmap_show 1");
    std::string out, folder;
    bool skip = false;
    ASSERT_TRUE(CaptureDemoRun(kFrames, startup, &out, &folder, &skip, true, "-640 ")) << out;
    if (skip) GTEST_SKIP() << "no OpenGL context on this machine:\n" << out;
    [&] {
        SCOPED_TRACE("the cold lamp's moving caustics");
        // The floor patch lies beside the lamp's foot: the objective's marker stands on room 3's middle (1000, 200).
        const double eye[3] = {1180, 380, -250}, dir[3] = {-0.6, -0.6, 0.5}, lampFloor[3] = {1040, 250, 0};
        const auto at = ProjectToFrame(lampFloor, eye, dir);
        const int frame = FirstRoomsFrame(folder, kReflection) + 30;
        ASSERT_LT(frame + 21, kReflection) << out;
        // The lamp's colour over the caustics' phase: the median of the patch's blue margin over eight frames 0.1 s
        // apart (one frame's margin rises and falls with the pattern, whose phase follows how many frames the loading
        // took). The median, not the mean: room 3's rope swings between the camera and the lamp's floor, and its brown
        // end covers the patch for about three frames of each pass, so a mean of four frames failed whenever the
        // loading's length put one of them on the rope (a robot's character built at the start moved it there).
        std::vector<double> now(3, 0.0), margins;
        for (int f = frame; f <= frame + 21; f += 3) {
            const std::vector<double> c = JpegPatch(FramePath(folder, f), at.first, at.second, 30);
            ASSERT_EQ(c.size(), 3u) << f;
            for (int k = 0; k < 3; ++k) now[size_t(k)] += c[size_t(k)];
            margins.push_back(c[2] - c[0]);
        }
        const int sampled = int(margins.size());
        for (double& v : now) v /= sampled;
        std::sort(margins.begin(), margins.end());
        const double median = 0.5 * (margins[size_t(sampled / 2 - 1)] + margins[size_t(sampled / 2)]);
        EXPECT_GT(median, 2.0) << "cold light: blue above red (median of " << sampled << " frames; mean blue "
                               << now[2] << ", red " << now[0] << ")";
        // The pattern moves: cells of the floor patch differ between frames three steps apart. How far two of its
        // pictures differ depends on the pattern's phase, which follows how many frames the loading took, so the
        // largest change of four such pairs is held to.
        double largest = 0.0;
        int largestAt = frame;
        for (int first = frame; first <= frame + 18; first += 6) {
            double change = 0.0;
            int cells = 0;
            for (int dy = -30; dy <= 30; dy += 10)
                for (int dx = -30; dx <= 30; dx += 10) {
                    const std::vector<double> a = JpegPatch(FramePath(folder, first), at.first + dx, at.second + dy, 4);
                    const std::vector<double> b = JpegPatch(FramePath(folder, first + 3), at.first + dx, at.second + dy, 4);
                    if (a.size() != 3 || b.size() != 3) continue;
                    change += std::fabs((a[0] + a[1] + a[2]) - (b[0] + b[1] + b[2])) / 3.0;
                    ++cells;
                }
            ASSERT_GT(cells, 0);
            if (change / cells > largest) largest = change / cells, largestAt = first;
        }
        EXPECT_GT(largest, 1.0) << "largest mean change of the floor cells, between frames " << largestAt << " and "
                                << largestAt + 3;
    }();
    [&] {
        SCOPED_TRACE("the reflection image shows the mirrored room");
        ASSERT_NE(out.find("Water views: reflection 256 x 144"), std::string::npos) << out;
        ASSERT_NE(out.find("Frame " + std::to_string(kReflection) + ": qenta.reflectionmap_show 1"), std::string::npos);
        double lo = 1e9, hi = -1e9;
        for (int y = 40; y <= 320; y += 40)
            for (int x = 40; x <= 600; x += 40) {
                const std::vector<double> rgb = JpegPatch(FramePath(folder, kFrames - 1), x, y, 3);
                ASSERT_EQ(rgb.size(), 3u);
                const double l = (rgb[0] + rgb[1] + rgb[2]) / 3.0;
                lo = std::min(lo, l), hi = std::max(hi, l);
            }
        EXPECT_GT(hi - lo, 8.0) << "the reflection quad is one flat colour (" << lo << " to " << hi << ")\n" << out;
    }();
}


// One run, two views (the figure's walk and the opening pan off):
// - Room 3's steam, lit and soft in the off-screen particle layer 0, shows in the game's frame: from in front of the
//   vent, looking across it at the far wall, the run leaves the off-screen layers empty on every even frame from
//   frame 100 to 239 ("qenta.screenlayerparticles 0"): over two seconds once the rooms have stood for two, the frames
//   where the steam rises are brighter than the frames between them without it, while the wall beside it is the same
//   in both.
// - From frame 240 the free camera ("qenta.freecamera") looks at room 2 from its corner: the pool lamp's rays hang
//   under it, so a patch half-way down from the lamp is brighter once the rays are drawn than in the frames before,
//   with the rays left undrawn ("qenta.drawcausticrays 0" until frame 300, the view standing for two seconds by
//   then), while a patch of the -y wall beside them hardly changes; the rays are cast only once drawn.
TEST_F(DemoActRun, Room3sSteamRisesInFrontOfTheFarWallAndRoom2sPoolLampHangsRaysOfLightUnderIt) {
    // "Cam:" words: position (1000, 390, -230), looking at (1000, 100, -160), 60 above the vent, field of view 45,
    // as float bits: high above room 3's water, whose surface hides what lies under it.
    constexpr int kFirstSwitched = 100, kSteamFrames = 240, kMoved = 240, kDrawn = 300, kFrames = 340;
    static_assert(kMoved + 60 <= kDrawn, "the pool lamp's view stands two seconds before the rays are drawn");
    // The pool lamp's view: position (780, 380, -250), the start camera's direction and field of view.
    const std::string startup = "Map:0\nCam:447a0000 43c30000 c3660000 00000000 bf78da61 3e70459c 42340000\n"
                                "qenta.demofigurewalk 0\nqenta.demointropan 0\nqenta.drawcausticrays 0\n" +
                                AlternateEveryFrame("qenta.screenlayerparticles", kFirstSwitched, kSteamFrames - 1) +
                                AtFrame(kMoved, "qenta.screenlayerparticles 1") +
                                AtFrame(kMoved, "qenta.freecamera 780 380 -250 -0.6 -0.6 0.5 45") +
                                AtFrame(kDrawn, "qenta.drawcausticrays 1");
    std::string out, folder;
    bool skip = false;
    ASSERT_TRUE(CaptureDemoRun(kFrames, startup, &out, &folder, &skip, true, "-640 ")) << out;
    if (skip) GTEST_SKIP() << "no OpenGL context on this machine:\n" << out;
    [&] {
        SCOPED_TRACE("room 3's steam rises in front of the far wall");
        const double eye[3] = {1000, 390, -230}, dir[3] = {0, -0.9720822, 0.2346405};
        const double steam[3] = {1000, 100, -160}, wall[3] = {880, 0, -210};
        const auto at = ProjectToFrame(steam, eye, dir), beside = ProjectToFrame(wall, eye, dir);
        ASSERT_NE(out.find("Regions: region 1 of area 0 built"), std::string::npos) << out;
        EXPECT_NE(out.find("\"steam\": "), std::string::npos) << "the steam is a live system\n" << out;
        const int first = std::max(FirstRoomsFrame(folder, kSteamFrames) + 60, kFirstSwitched);
        ASSERT_LE(first + 60, kSteamFrames) << out;
        // The mean brightness of a patch over the 30 frames of one kind (odd: the steam shown) among the 60 from first.
        auto brightness = [&](std::pair<int, int> p, int shown) {
            double sum = 0.0;
            int n = 0;
            for (int f = first; f < first + 60; ++f) {
                if (f % 2 != shown) continue;
                const std::vector<double> rgb = JpegPatch(FramePath(folder, f), p.first, p.second, 20);
                if (rgb.size() == 3) sum += (rgb[0] + rgb[1] + rgb[2]) / 3.0, ++n;
            }
            return n == 30 ? sum / n : -1.0;
        };
        double shown[2] = {}, wallShown[2] = {};  // [hidden]
        for (int hidden = 0; hidden < 2; ++hidden) {
            shown[hidden] = brightness(at, 1 - hidden);
            wallShown[hidden] = brightness(beside, 1 - hidden);
            ASSERT_GE(shown[hidden], 0.0) << out;
            ASSERT_GE(wallShown[hidden], 0.0) << out;
        }
        EXPECT_GT(shown[0], shown[1] + 10.0) << "the steam brightens the view where it rises: " << shown[0] << " against "
                                             << shown[1] << " without it";
        EXPECT_NEAR(wallShown[0], wallShown[1], 4.0) << "the wall beside it";
    }();
    [&] {
        SCOPED_TRACE("room 2's pool lamp hangs rays of light under it");
        ASSERT_NE(out.find("View: camera \"NetCam\" at (780, 380, -250) looking at ("), std::string::npos) << out;
        const double eye[3] = {780, 380, -250}, dir[3] = {-0.6, -0.6, 0.5};
        const double underLamp[3] = {600, 200, -120}, wall[3] = {600, 2, -150};
        const auto rays = ProjectToFrame(underLamp, eye, dir), side = ProjectToFrame(wall, eye, dir);
        constexpr int kRadius = 30;
        const size_t switched = out.find("Frame " + std::to_string(kDrawn) + ": qenta.drawcausticrays 1");
        ASSERT_NE(switched, std::string::npos) << out;
        const size_t cast = out.find("Caustics: light 2470 casts");
        EXPECT_NE(cast, std::string::npos) << out;
        EXPECT_GT(cast, switched) << "no rays are cast while undrawn\n" << out;
        // Undrawn: the frame before the switch; drawn: five frames after it.
        ASSERT_LT(FirstRoomsFrame(folder, kFrames) + 60, kDrawn) << out;
        const int frames[2] = {kDrawn - 1, kDrawn + 5};
        double grey[2][2] = {};  // [drawn][rays or wall]
        for (int drawn = 0; drawn < 2; ++drawn) {
            const std::vector<double> a = JpegPatch(FramePath(folder, frames[drawn]), rays.first, rays.second, kRadius);
            const std::vector<double> b = JpegPatch(FramePath(folder, frames[drawn]), side.first, side.second, kRadius);
            ASSERT_EQ(a.size(), 3u);
            ASSERT_EQ(b.size(), 3u);
            grey[drawn][0] = (a[0] + a[1] + a[2]) / 3.0;
            grey[drawn][1] = (b[0] + b[1] + b[2]) / 3.0;
        }
        const double gain = grey[1][0] - grey[0][0], wallChange = std::fabs(grey[1][1] - grey[0][1]);
        EXPECT_GT(gain, 2.0) << "under the lamp: " << grey[0][0] << " without the rays, " << grey[1][0] << " with";
        EXPECT_GT(gain, 3.0 * wallChange) << "the wall: " << grey[0][1] << " and " << grey[1][1];
    }();
}

// One run of the demo act from its start serves two checks, each able to fail alone: its first 300 frames lit
// (the HUD), then the g-buffer's albedo to frame 360 (the models).
// The HUD movie is drawn over the game frame: its green health bar lies in the lower left. The HUD's 1280 x 720
// stage fills the width of the 640 x 480 virtual screen (s 0.5, 60 down); the bar, at stage (50, 676) to
// (200, 686), covers frame pixels (50, 796) to (200, 806) of a 1280 x 960 capture, (25, 398) to (100, 403) of this
// run's 640 x 480 one.
// A frame of the demo act in play is seen from behind the player: play opens on the map camera, then glides to
// the chase camera, which follows the player from behind, looking along room 1 and through its open far side into
// the climbing hall, with the figure on its patrol route at the frame's edge, and the last of 360 captured frames
// (12 s of play: the rooms built by then, so the frame no longer depends on how fast they were) matches the stored
// one within a tolerance; a frame without the models does not.
// The stored frame was taken again when her pistol first showed in her right hand (its shot clip's root motion had
// put it at the origin every pose): only the cells of the pistol and of its reflection in the floor moved (by up to
// 33; 0.31 over the frame), and the low preset's run, 4.02 from the old frame against its 4, passes again.
TEST_F(DemoActRun, TheActFromItsStartShowsTheHudAndItsModels) {
    constexpr int kLit = 300, kFrames = 360;
    std::string out, folder;
    bool skip = false;
    // Drawn at 640 x 480, a quarter of the default's pixels: the HUD and the view scale with the window, so both
    // patches lie at half their 1280 x 960 places.
    ASSERT_TRUE(CaptureDemoRun(kFrames, AtFrame(kLit, "dedevirud.visualisegbuffer 2") + kSoldiersBlind, &out, &folder, &skip, true,
                               "-640 "))
        << out;
    if (skip) GTEST_SKIP() << "no OpenGL context on this machine:\n" << out;
    [&] {
        SCOPED_TRACE("the HUD's green bar");
        ASSERT_NE(out.find("Front end: HUD shown"), std::string::npos) << out;
        const std::vector<double> bar = JpegPatch(FramePath(folder, kLit - 1), 62, 400, 1);
        ASSERT_EQ(bar.size(), 3u);
        EXPECT_GT(bar[1], 170.0) << "green " << bar[0] << " " << bar[1] << " " << bar[2];
        EXPECT_LT(bar[0], 110.0);
        EXPECT_LT(bar[2], 130.0);
    }();
    [&] {
        SCOPED_TRACE("the models from behind the player");
        DemoFrame frame;
        ASSERT_TRUE(CompareWithStoredFrame(FramePath(folder, kFrames - 1), "demo_act_walk.pgm", &frame)) << out;
        // 25 since the cypher annex's flight (24 since its cypher, 23 before it).
        ASSERT_NE(out.find("25 content items of area 0 drawn as model instances"), std::string::npos) << out;
        ASSERT_NE(out.find("View: camera \"3rdPersonCam\" follows actor"), std::string::npos) << out;
        ASSERT_NE(out.find("Regions: region 0 of area 0 built"), std::string::npos) << out;
        EXPECT_LT(frame.diff, 2.0) << "mean cell difference from the stored frame\n" << out;
        EXPECT_GE(frame.lit, 20) << out;
    }();
}

// The same run at the low render preset (the water's reflection at half size): the scene drawn at 320 x 240 and
// stretched to the 640 x 480 window shows the models as the full preset's stored frame does (a mean cell
// difference of 2.9 measured: 1.7 from the scale, the rest from the directional shadows the preset leaves out; a
// scene left in a corner of the window or not stretched differs by tens), and the HUD's bar, drawn after the
// stretch, is as green.
TEST_F(DemoActRun, AtTheLowPresetTheActShowsItsModelsAsTheFullPresetDoesAndTheHud) {
    constexpr int kLit = 300, kFrames = 360;
    std::string out, folder;
    bool skip = false;
    ASSERT_TRUE(CaptureDemoRun(kFrames, AtFrame(kLit, "dedevirud.visualisegbuffer 2") + kSoldiersBlind, &out, &folder, &skip, true,
                               "-640 ", "RENDERPRESET=dword:00000001\n"))
        << out;
    if (skip) GTEST_SKIP() << "no OpenGL context on this machine:\n" << out;
    ASSERT_NE(out.find("Render preset low (chosen in the settings: "), std::string::npos) << out;
    ASSERT_NE(out.find("the scene drawn at 320 x 240 and scaled up to 640 x 480"), std::string::npos) << out;
    ASSERT_NE(out.find("Water views: reflection 128 x 72, refraction 320 x 180"), std::string::npos) << out;
    ASSERT_NE(out.find("Front end: HUD shown"), std::string::npos) << out;
    const std::vector<double> bar = JpegPatch(FramePath(folder, kLit - 1), 62, 400, 1);
    ASSERT_EQ(bar.size(), 3u);
    EXPECT_GT(bar[1], 170.0) << "green " << bar[0] << " " << bar[1] << " " << bar[2];
    EXPECT_LT(bar[0], 110.0);
    EXPECT_LT(bar[2], 130.0);
    DemoFrame frame;
    ASSERT_TRUE(CompareWithStoredFrame(FramePath(folder, kFrames - 1), "demo_act_walk.pgm", &frame, false)) << out;
    EXPECT_LT(frame.diff, 4.0) << "mean cell difference from the full preset's stored frame\n" << out;
    EXPECT_GE(frame.lit, 20) << out;
}

// With "-menu" the game starts at the main menu, here at 800 x 600: the pre-render draws the menu into its own
// target and the HUD hook shows that target over the frame, so the menu's blue highlight bar (stage (100, 200) to
// (400, 235) of its 640 x 480 stage) covers frame pixels (125, 250) to (500, 294) of the capture.
// The highlight follows Down: the bar stands on "Start game", after Down on "Options" until Start opens the options
// page, and then on that page's first item; every bar carries its item's text in white. Behind the menu the act's
// room 1 shows from the main menu's camera, come up from black: right of the bar its lit wall, darker on the
// menu's first frame than before the first Down.
TEST_F(DemoActRun, TheMainMenuShowsOverTheFrameAndItsHighlightMovesWithDown) {
    // The demo's start-up file's menu camera line (the run's file is the test's own).
    std::string menuCamera;
    {
        std::ifstream demo(QENTARA_SOURCE_DIR "/data/zwStartup.txt");
        for (std::string line; std::getline(demo, line);)
            if (line.rfind("qenta.menucamera ", 0) == 0) menuCamera = line + "\n";
    }
    ASSERT_FALSE(menuCamera.empty()) << "data/zwStartup.txt places the main menu's camera";
    std::string out, folder;
    bool skip = false;
    ASSERT_TRUE(CaptureDemoRun(90, menuCamera, &out, &folder, &skip, true, "-menu -800 -joy:joy/options_demo.joy "))
        << out;
    if (skip) GTEST_SKIP() << "no OpenGL context on this machine:\n" << out;
    ASSERT_NE(out.find("Front end: main menu shown"), std::string::npos) << out;
    ASSERT_NE(out.find("[FLASH] Main menu: Options chosen"), std::string::npos) << out;
    std::vector<int> items;
    double firstWall = -1.0, lastWall = -1.0;  // the wall right of the bar (red + green + blue) on the first bar's shots
    bool placed = false;
    for (const std::string& shot : CapturedShots(folder)) {
        const HighlightBar bar = FindHighlightBar(shot);
        if (!bar.rows) continue;
        EXPECT_EQ(bar.height, 600) << shot;
        EXPECT_GT(bar.white * 100, (bar.right - bar.left + 1) * bar.rows) << shot << ": the item's text on the bar";
        if (!placed) {
            SCOPED_TRACE("the main menu over the frame: its first bar, on \"Start game\"");
            placed = true;
            EXPECT_NEAR(bar.left, 125, 4) << shot;
            EXPECT_NEAR(bar.right, 500, 4) << shot;
            EXPECT_NEAR(bar.top, 250, 4) << shot;
            EXPECT_NEAR(bar.bottom, 294, 4) << shot;
            // Right of the item's text, the bar's own blue.
            const std::vector<double> rgb = JpegPatch(shot, 462, 256, 3);
            ASSERT_EQ(rgb.size(), 3u);
            EXPECT_NEAR(rgb[0], 40.0, 25.0) << "red " << rgb[0] << " green " << rgb[1] << " blue " << rgb[2];
            EXPECT_NEAR(rgb[1], 90.0, 25.0);
            EXPECT_NEAR(rgb[2], 160.0, 25.0);
        }
        if (items.empty() || items.back() != bar.Item()) items.push_back(bar.Item());
        if (items.size() == 1)
            if (const std::vector<double> wall = JpegPatch(shot, 650, 90, 6); wall.size() == 3) {
                const double sum = wall[0] + wall[1] + wall[2];
                if (firstWall < 0.0) firstWall = sum;
                lastWall = sum;
            }
    }
    EXPECT_TRUE(placed) << "the main menu's bar shows";
    EXPECT_GT(lastWall, 40.0) << "the wall behind the menu before the first Down (red + green + blue; about 70, black "
                                 "under 15)\n"
                              << out;
    EXPECT_LT(2.0 * firstWall, lastWall) << "the menu's first frame, still fading in (about 12 of 70)\n" << out;
    EXPECT_NE(out.find("Menu background: sequence \"EP1-MainMenu_PC\" started"), std::string::npos) << out;
    EXPECT_EQ(items, (std::vector<int>{0, 1, 0})) << "the bar's items, each as long as it stayed";
}

// The pause page at 1280 x 720 (its 800 x 600 page is checked on the checkpoint run): once play has paused (the
// pause run's Start at frame 300 of its replay, which waits with the run's count while the clock waits for the
// player to step, so it has paused by the run's 320th frame), its bar stands on "Resume" with the item's text white
// on it, not a bar of empty boxes.
TEST_F(DemoActRun, ThePausePageShowsItsTextAtEverySize) {
    const struct {
        const char* options;
        const char* settings;
        int width, height;
    } sizes[] = {{"", "REQW=dword:00000500\nREQH=dword:000002d0\n", 1280, 720}};
    for (const auto& size : sizes) {
        std::string out, folder;
        bool skip = false;
        std::filesystem::remove_all(m_dir + "/data/qentara/moviecapture");
        ASSERT_TRUE(CaptureDemoRun(320, "", &out, &folder, &skip, true,
                                   std::string("-menu -joy:joy/pause_demo.joy ") + size.options, size.settings))
            << out;
        if (skip) GTEST_SKIP() << "no OpenGL context on this machine:\n" << out;
        ASSERT_NE(out.find("Front end: paused"), std::string::npos) << out;
        // "Start game" starts a new play-through (its statistics and act records cleared before the act loads), and
        // the pause holds the play timer still.
        const size_t fresh = out.find("Stats: a new play-through");
        EXPECT_NE(fresh, std::string::npos) << out;
        EXPECT_LT(fresh, out.find("Front end: play started from the main menu")) << out;
        EXPECT_NE(out.find("Stats: play timer paused at "), std::string::npos) << out;
        uint32_t w = 0, h = 0;
        const std::string shot = CapturedShots(folder).back();
        JpegMeanBrightness(shot, &w, &h);
        EXPECT_EQ(int(w), size.width);
        EXPECT_EQ(int(h), size.height);
        const HighlightBar bar = FindHighlightBar(shot);
        ASSERT_GT(bar.rows, 0) << shot << ": the pause page's bar";
        EXPECT_EQ(bar.Item(), 0) << shot;
        EXPECT_GT(bar.white * 100, (bar.right - bar.left + 1) * bar.rows) << shot << ": \"Resume\" on the bar";
    }
}

// The rooms drawn on the way into play through the main menu, and again after "Restart from checkpoint" on the
// pause page: from the act's start camera, with the water's surfaces and the figure's walk muted so that the view
// holds still once built, the last frame before the pause and the run's last frame both match the stored frame of
// the direct run with the same start-up words (written, with QENTARA_WRITE_REFERENCE=1, by a direct run of this
// test first) within the frame tests' tolerance. The run is drawn at 800 x 600 (the stored frame's cells are the same
// grid at every size), and its pause page, as the pause run's at 1280 x 720, has its bar on "Resume" with the item's
// text white on it.
TEST_F(DemoActRun, TheRoomsShowThroughTheMenuAndAfterACheckpointRestartAndThePausePageShowsItsText) {
    const std::string startup = "Map:0\nCam:43be0000 43be0000 c37a0000 bf19999a bf19999a 3f000000 42340000\n"
                                "qenta.demointropan 0\nqenta.demofigurewalk 0\nqenta.drawwatersurfaces 0\n";
    constexpr const char* kStored = "demo_act_rooms_still.pgm";
    std::string out, folder;
    bool skip = false;
    if (std::getenv("QENTARA_WRITE_REFERENCE")) {
        DemoFrame direct;
        ASSERT_TRUE(CaptureDemoFrame(240, kStored, &out, &direct, &skip, startup)) << out;
        if (skip) GTEST_SKIP() << "no OpenGL context on this machine:\n" << out;
        std::filesystem::remove_all(m_dir + "/data/qentara/moviecapture");
    }
    ASSERT_TRUE(CaptureDemoRun(440, startup, &out, &folder, &skip, false, "-menu -800 -joy:joy/checkpoint_demo.joy ")) << out;
    if (skip) GTEST_SKIP() << "no OpenGL context on this machine:\n" << out;
    ASSERT_NE(out.find("[FLASH] Main menu: Start game chosen"), std::string::npos) << out;
    ASSERT_NE(out.find("[FLASH] Main menu: Restart from checkpoint chosen"), std::string::npos) << out;
    ASSERT_NE(out.find("Play restarts from the act's start"), std::string::npos) << out;
    // The start block, made before the act's load named its map data and with none of its objectives and
    // collectables, is applied to the act: no section refuses it.
    EXPECT_EQ(out.find("Checkpoint refused"), std::string::npos) << out;
    EXPECT_EQ(out.find("Play starts without the pending checkpoint"), std::string::npos) << out;
    // The image is applied, and she starts again as at the act's first start: the same place, health, carried
    // entries and states of the objectives and collectables (the first play had reached an objective).
    const size_t restart = out.find("Play restarts from the act's start");
    EXPECT_NE(out.find("Player: restored from checkpoint", restart), std::string::npos) << out;
    std::vector<std::string> starts;
    constexpr const char* kStart = "Player: starts at ";
    for (size_t at = out.find(kStart); at != std::string::npos; at = out.find(kStart, at + 1))
        starts.push_back(out.substr(at, out.find('\n', at) - at));
    ASSERT_EQ(starts.size(), 2u) << out;
    EXPECT_EQ(starts[1], starts[0]);
    EXPECT_GT(out.rfind(kStart), restart);
    // The pictures: the intro's, the menu's (with the bar), the load's and play's, the pause page's (with the
    // bar again), the load's and play's once more.
    const std::vector<std::string> shots = CapturedShots(folder);
    int menuEnd = -1, pause = -1;
    for (int i = 0; i < int(shots.size()) && pause < 0; ++i) {
        const bool bar = FindHighlightBar(shots[size_t(i)]).rows > 0;
        if (bar && menuEnd >= 0 && i > menuEnd + 1) pause = i;
        else if (bar) menuEnd = i;
    }
    ASSERT_GT(pause, 0) << "the pause page after play";
    [&] {
        SCOPED_TRACE("the pause page at 800 x 600");
        ASSERT_NE(out.find("Front end: paused"), std::string::npos) << out;
        const HighlightBar bar = FindHighlightBar(shots[size_t(pause)]);
        EXPECT_EQ(bar.height, 600);
        uint32_t w = 0, h = 0;
        JpegMeanBrightness(shots[size_t(pause)], &w, &h);
        EXPECT_EQ(w, 800u);
        EXPECT_EQ(bar.Item(), 0) << shots[size_t(pause)];
        EXPECT_GT(bar.white * 100, (bar.right - bar.left + 1) * bar.rows) << shots[size_t(pause)] << ": \"Resume\" on the bar";
    }();
    DemoFrame beforePause, afterRestart;
    ASSERT_TRUE(CompareWithStoredFrame(shots[size_t(pause - 1)], kStored, &beforePause, false));
    ASSERT_TRUE(CompareWithStoredFrame(shots.back(), kStored, &afterRestart, false));
    EXPECT_LT(beforePause.diff, 6.0) << shots[size_t(pause - 1)] << "\n" << out;
    EXPECT_LT(afterRestart.diff, 6.0) << shots.back() << "\n" << out;
    EXPECT_GE(beforePause.lit, 150) << "the room walls fill much of the frame";
    EXPECT_GE(afterRestart.lit, 150);
}

// The script message list is drawn over the world with the font's alpha: beside the glyphs of its lines the
// frame shows the wall behind, not an opaque black cell.
TEST_F(DemoActRun, TheScriptMessageListLiesOverTheWorldWithoutBlackCells) {
    std::string out;
    DemoFrame frame;
    bool skip = false;
    // The list is a developer overlay, shown by its console switch.
    ASSERT_TRUE(CaptureDemoFrame(300, "demo_act_models.pgm", &out, &frame, &skip, "qenta.showluamessages 1\n")) << out;
    if (skip) GTEST_SKIP() << "no OpenGL context on this machine:\n" << out;
    ASSERT_NE(out.find("Lua: Demo heartbeat"), std::string::npos) << out;
    EXPECT_NE(out.find("Lua: Demo heartbeat: data v0001, difficulty 1, health 1, achievements 0"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Lua: Demo heartbeat: menus Left Mouse Button, Space, combo event 36, challenge 0"),
              std::string::npos)
        << out;
    // Cells of 4 x 4 pixels of the 1280 x 960 frame: the list's lines lie in x 64..380, y 165..400 (virtual
    // (32, 80) on), the wall of the same rows in x 880..1080, right of the player whom the chase camera holds in
    // the middle of the view.
    std::string shot;
    for (const auto& folder : std::filesystem::directory_iterator(m_dir + "/data/qentara/moviecapture"))
        shot = (folder.path() / "0299.jpg").string();
    constexpr uint32_t kW = 320, kH = 240;
    const std::vector<double> cells = JpegCells(shot, kW, kH);
    ASSERT_EQ(cells.size(), size_t(kW) * kH) << shot;
    double wall = 0;
    int wallCells = 0, dark = 0, listCells = 0;
    for (uint32_t y = 170 / 4; y < 280 / 4; ++y) {
        for (uint32_t x = 880 / 4; x < 1080 / 4; ++x) wall += cells[y * kW + x], ++wallCells;
        for (uint32_t x = 70 / 4; x < 300 / 4; ++x) {
            ++listCells;
            dark += cells[y * kW + x] < 20.0;
        }
    }
    wall /= wallCells;
    ASSERT_GT(wall, 40.0) << "the wall behind the list";
    EXPECT_LT(dark, listCells / 50) << "cells of the list as dark as black, of " << listCells;
}
