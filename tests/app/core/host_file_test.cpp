#include "app/core/host_file.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class HostFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_folder.Path().empty()); }
    void TearDown() override { SetHostFileWriteFaultHook(nullptr); }
    std::string Path(const char* name) const { return m_folder.Path(name); }
    std::string Read(const char* name) const {
        std::string text;
        EXPECT_EQ(ReadHostFile(Path(name).c_str(), text, 1u << 20), 1);
        return text;
    }
    // Every name in the folder: a temporary left behind shows up here.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(m_folder.Path())) names.push_back(e.path().filename());
        return names;
    }

    TempFolder m_folder{"qentara_host_file"};
};

TEST_F(HostFile, ReadsWithinTheBoundAndRefusesTheRest) {
    ASSERT_EQ(WriteHostFileAtomic(Path("ten").c_str(), "0123456789", 10), 1);
    std::filesystem::create_directory(Path("folder"));
    struct Case {
        const char* what;
        std::string path;
        uint64_t bound;
        int result;
        int error;
        size_t size;
    };
    const Case cases[] = {
        {"at the bound", Path("ten"), 10, 1, 0, 10},
        {"one byte over the bound", Path("ten"), 9, 0, EFBIG, 0},
        {"missing", Path("none"), 100, -1, 0, 0},
        {"below a file, not a folder", Path("ten") + "/x", 100, -1, 0, 0},
        {"a folder", Path("folder"), 100, 0, EISDIR, 0},
        {"a system file of no stated size", "/proc/self/status", 1u << 20, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = {1, 2, 3};
        errno = 0;
        const int result = ReadHostFile(c.path.c_str(), bytes, c.bound);
        const int error = errno;
        EXPECT_EQ(result, c.result);
        if (c.error) {
            EXPECT_EQ(error, c.error);
        }
        if (c.result != 1) {
            EXPECT_TRUE(bytes.empty());
        } else if (c.size) {
            EXPECT_EQ(bytes.size(), c.size);
        } else {
            EXPECT_FALSE(bytes.empty()) << "read to its end, not to its stated size";
        }
    }
}

TEST_F(HostFile, AtomicWriteReplacesTheFileAndLeavesNoTemporary) {
    ASSERT_EQ(WriteHostFileAtomic(Path("save").c_str(), "first", 5), 1);
    ASSERT_EQ(WriteHostFileAtomic(Path("save").c_str(), "second", 6, 0600), 1);
    EXPECT_EQ(Read("save"), "second");
    ASSERT_EQ(WriteHostFileAtomic(Path("empty").c_str(), nullptr, 0), 1);
    EXPECT_EQ(Read("empty"), "");
    EXPECT_EQ(Names().size(), 2u);

    struct stat st;
    ASSERT_EQ(stat(Path("save").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(WriteHostFileAtomic(Path("no/such/folder").c_str(), "x", 1), 0);
    EXPECT_EQ(WriteHostFileAtomic(Path("save").c_str(), nullptr, 4), 0);
    EXPECT_EQ(Read("save"), "second");
    EXPECT_EQ(Names().size(), 2u);
}

TEST_F(HostFile, WriterKilledBeforeTheRenameLeavesThePreviousFile) {
    ASSERT_EQ(WriteHostFileAtomic(Path("save").c_str(), "previous", 8), 1);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SetHostFileWriteFaultHook([](const char*) { _exit(0); });
        const std::string next(200000, 'n');
        WriteHostFileAtomic(Path("save").c_str(), next.data(), next.size());
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the child reached the rename";
    EXPECT_EQ(Read("save"), "previous");
}

TEST_F(HostFile, WriteFailingPartWayLeavesThePreviousFileAndNoTemporary) {
    ASSERT_EQ(WriteHostFileAtomic(Path("save").c_str(), "previous", 8), 1);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A file-size limit makes the write stop part way, as a full disk would.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        const std::string next(200000, 'n');
        _exit(WriteHostFileAtomic(Path("save").c_str(), next.data(), next.size()) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write was reported as failed";
    EXPECT_EQ(Read("save"), "previous");
    EXPECT_EQ(Names(), std::vector<std::string>{"save"});
}

TEST_F(HostFile, MakesFoldersWithTheirParents) {
    EXPECT_EQ(MakeHostFolders(Path("a/b/c").c_str()), 1);
    EXPECT_EQ(MakeHostFolders(Path("a/b/c").c_str()), 1) << "an existing folder is fine";
    EXPECT_TRUE(std::filesystem::is_directory(Path("a/b/c")));
    ASSERT_EQ(WriteHostFileAtomic(Path("file").c_str(), "x", 1), 1);
    EXPECT_EQ(MakeHostFolders(Path("file/d").c_str()), 0);
    EXPECT_EQ(MakeHostFolders(Path("file").c_str()), 0);
}

}  // namespace
