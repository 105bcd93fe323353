// The small editor host against the game's shared object: the exports it resolves from the object, and the crate of
// a copy of the editor data folder rebuilt into its pack through the client role, the asset build and the converter
// library, then read back.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct HostRun {
    int status;
    std::string out;
};

class EditorHost : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qentara_edhost_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override { fs::remove_all(m_dir); }
    HostRun Run(const std::string& args) {
        const std::string cmd = "cd '" + m_dir + "' && '" QENTARA_EDHOST_TOOL "' " + args + " >out.txt 2>&1 </dev/null";
        const int raw = std::system(cmd.c_str());
        std::ifstream in(m_dir + "/out.txt");
        std::stringstream s;
        s << in.rdbuf();
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, s.str()};
    }
    std::string m_dir;
};

TEST_F(EditorHost, ExportsResolveFromTheGameObjectAndTheCrateRebuildsIntoItsPack) {
    const HostRun exports = Run("exports");
    ASSERT_EQ(exports.status, 0) << exports.out;
    EXPECT_NE(exports.out.find("86 of 86 exports resolved"), std::string::npos) << exports.out;
    EXPECT_NE(exports.out.find("_ZWBuildAsset                                    resolved"), std::string::npos);

    fs::copy(QENTARA_EDITOR_DATA, m_dir + "/editordata", fs::copy_options::recursive);
    const HostRun build = Run("build-asset editordata 0 3 --targets 1");
    ASSERT_EQ(build.status, 0) << build.out;
    EXPECT_NE(build.out.find("Txt textures\\box_0.tga NextGenPC"), std::string::npos) << build.out;
    EXPECT_NE(build.out.find("*** Pack file created packFiles2\\"), std::string::npos) << build.out;
    EXPECT_NE(build.out.find("asset build done"), std::string::npos) << build.out;
    std::string pack;
    for (const auto& e : fs::recursive_directory_iterator(m_dir + "/editordata/packFiles2"))
        if (e.path().extension() == ".pcPack") pack = e.path().string();
    ASSERT_FALSE(pack.empty()) << build.out;
    const HostRun check = Run("check-pack '" + pack + "'");
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find("1 textures, 2 models"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("texture box_0"), std::string::npos) << check.out;
}

}  // namespace
