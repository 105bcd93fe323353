#include "app/core/file_layer.h"
#include "app/core/hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

class PackTool : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qentara_packtool_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        Write("data/Sub/A.txt", "alpha");
        Write("data/b.bin", std::string("\0\1\2\3", 4));
    }
    void TearDown() override {
        MountMainPack("");
        SetDataRoot("");
        std::filesystem::remove_all(dir);
    }
    void Write(const std::string& rel, const std::string& bytes) {
        const std::filesystem::path p = dir + "/" + rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    static std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    RunResult Run(const std::string& args) {
        const std::string cmd = std::string("cd '") + dir + "' && '" + QENTARA_PACK_TOOL + "' " + args + " >out.txt 2>err.txt";
        const int raw = std::system(cmd.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(dir + "/out.txt"), Slurp(dir + "/err.txt")};
    }
    static int Lines(const std::string& s) { return int(std::count(s.begin(), s.end(), '\n')); }

    std::string dir;
};

}  // namespace

TEST_F(PackTool, CreateListExtractRoundTrip) {
    for (const char* form : {"QENTA.dat", "QENTA.dat.zpack"}) {
        SCOPED_TRACE(form);
        const bool zpack = std::string(form).find("zpack") != std::string::npos;
        RunResult r = Run(std::string("create ") + form + (zpack ? " --zpack" : "") + " --root data data/Sub/A.txt data/b.bin");
        ASSERT_EQ(r.status, 0) << r.err;

        r = Run(std::string("list ") + form);
        ASSERT_EQ(r.status, 0) << r.err;
        char expected[64];
        snprintf(expected, sizeof expected, "%08x %u %u\n", HashFileName("sub\\a.txt"), 4u + 2 * 12, 5u);
        EXPECT_EQ(Lines(r.out), 2);
        EXPECT_EQ(r.out.rfind(expected, 0), 0u) << r.out;

        r = Run(std::string("extract ") + form + " SUB\\a.TXT a.out");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Slurp(dir + "/a.out"), "alpha");
        r = Run(std::string("extract ") + form + " b.bin b.out");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Slurp(dir + "/b.out"), std::string("\0\1\2\3", 4));
    }
}

// "--zpack" writes the compressed form whatever the name; the tool reads it back by its magic.
TEST_F(PackTool, CompressedPackUnderAPlainNameIsReadByItsMagic) {
    ASSERT_EQ(Run("create packed.dat --zpack --root data data/Sub/A.txt data/b.bin").status, 0);
    RunResult r = Run("list packed.dat");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Lines(r.out), 2);
    ASSERT_EQ(Run("extract packed.dat sub\\a.txt a.out").status, 0);
    EXPECT_EQ(Slurp(dir + "/a.out"), "alpha");
}

TEST_F(PackTool, EngineReadsWhatTheToolWrote) {
    ASSERT_EQ(Run("create QENTA.dat --zpack --root data data/Sub/A.txt").status, 0);
    std::filesystem::rename(dir + "/QENTA.dat", dir + "/QENTA.dat.zpack");
    SetDataRoot(dir.c_str());
    ASSERT_EQ(MountMainPack("QENTA.dat"), 1);
    EXPECT_EQ(PackMode.load(), 2);
    ASSERT_EQ(EngineFileOpen("sub/a.txt"), 5u);
    char text[8] = {};
    EXPECT_EQ(EngineFileRead(text, 0), 5u);
    EngineFileClose();
    EXPECT_STREQ(text, "alpha");
}

TEST_F(PackTool, FailuresExitOneWithOneLine) {
    ASSERT_EQ(Run("create QENTA.dat --root data data/b.bin").status, 0);
    std::string bytes = Slurp(dir + "/QENTA.dat");
    Write("cut.dat", bytes.substr(0, 10));
    Write("bad.zpack", bytes);
    const char* const commands[] = {
        "extract QENTA.dat sub\\a.txt x.out",  // missing entry
        "list cut.dat",                         // truncated index
        "extract cut.dat b.bin x.out",
        "list bad.zpack",                       // not a compressed pack
        "list none.dat",
        "create out.dat --root data cut.dat",  // outside the root
    };
    for (const char* c : commands) {
        const RunResult r = Run(c);
        EXPECT_EQ(r.status, 1) << c;
        EXPECT_EQ(Lines(r.err), 1) << c << ": " << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/x.out"));
}
