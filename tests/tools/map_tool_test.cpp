#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

class MapTool : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qentara_maptool_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Exit status of the tool; its stdout and stderr land in out and err.
    int Run(const std::string& args) {
        std::string cmd = std::string(QENTARA_MAP_TOOL) + " " + args + " >" + dir + "/out 2>" + dir + "/err";
        int status = std::system(cmd.c_str());
        out = Slurp(dir + "/out");
        err = Slurp(dir + "/err");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static std::string Slurp(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    std::string dir, out, err;
};

TEST_F(MapTool, DemoActChecksRoundTripsAndReportsItsAreas) {
    const std::string act = dir + "/Act1.dat";
    ASSERT_EQ(Run("demo " + act), 0) << err;
    EXPECT_EQ(Run("check " + act), 0) << err;
    EXPECT_EQ(Run("roundtrip " + act), 0) << err;
    EXPECT_EQ(Run("info " + act), 0) << err;
    EXPECT_NE(out.find("area 0: rectangles 22"), std::string::npos) << out;  // the passage's 15 with its shelf
    EXPECT_NE(out.find("area 1:"), std::string::npos) << out;
    EXPECT_NE(out.find("version 0xD60034"), std::string::npos) << out;
}

TEST_F(MapTool, DamagedFileFailsWithTheSystemsMessageAndOffset) {
    const std::string act = dir + "/Act1.dat";
    ASSERT_EQ(Run("demo " + act), 0) << err;
    std::string bytes = Slurp(act);
    ASSERT_GT(bytes.size(), 24u);
    bytes[20] ^= 0x5A;  // the first block's magic
    std::ofstream(dir + "/bad.dat", std::ios::binary) << bytes;
    EXPECT_EQ(Run("check " + dir + "/bad.dat"), 1);
    EXPECT_NE(err.find("Map data corrupt"), std::string::npos) << err;
    EXPECT_NE(err.find("offset 20"), std::string::npos) << err;
    EXPECT_EQ(Run("roundtrip " + dir + "/bad.dat"), 1);
    EXPECT_EQ(Run("check " + dir + "/missing.dat"), 1);
    EXPECT_EQ(Run("nonsense " + act), 2);
}

}  // namespace
