#include "app/core/file_layer.h"

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/hash.h"
#include "app/core/pack_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> g_messages;
void CaptureConsole(int, const char* text, int) { g_messages.emplace_back(text); }

bool AnyMessageHas(const char* part) {
    for (const std::string& m : g_messages)
        if (m.find(part) != std::string::npos) return true;
    return false;
}

struct PackedFile {
    const char* name;
    const char* data;
};

class FileLayer : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qentara_files_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        SetDataRoot(root.c_str());
        g_messages.clear();
        previousHook = SetConsoleForwardHook(CaptureConsole);
    }
    void TearDown() override {
        MountMainPack("");
        SetDeveloperFolder(nullptr);
        SetDataRoot("");
        SetConsoleForwardHook(previousHook);
        std::filesystem::remove_all(root);
    }
    void WriteFile(const std::string& rel, const std::vector<uint8_t>& bytes) {
        const std::filesystem::path p = root + "/" + rel;
        std::filesystem::create_directories(p.parent_path());
        FILE* f = fopen(p.c_str(), "wb");
        if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    void WriteText(const std::string& rel, const std::string& text) {
        WriteFile(rel, std::vector<uint8_t>(text.begin(), text.end()));
    }
    void WritePack(const std::string& rel, std::initializer_list<PackedFile> files, bool zpack = false) {
        PackWriter w;
        for (const PackedFile& f : files) ASSERT_EQ(w.Add(f.name, f.data, uint32_t(strlen(f.data))), 1);
        ASSERT_EQ(w.WriteFile((root + "/" + rel).c_str(), zpack), 1) << w.LastError();
    }
    // The whole file through the layer, or "<missing>".
    static std::string ReadAll(const char* name) {
        const uint32_t size = EngineFileOpen(name);
        if (size == 0) return "<missing>";
        std::string s(size, '\0');
        const uint32_t got = EngineFileRead(s.data(), 0);
        EngineFileClose();
        s.resize(got);
        return s;
    }

    std::string root;
    ConsoleForwardHook previousHook = nullptr;
};

std::atomic<uint32_t> g_progressCalls{0};
std::atomic<uint32_t> g_progressBytes{0};
void CountProgress(uint32_t bytes) {
    ++g_progressCalls;
    g_progressBytes += bytes;
}

}  // namespace

TEST_F(FileLayer, ReadsMainPackInPlainAndCompressedForm) {
    std::vector<uint8_t> big(kFileReadChunk * 2 + 123);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7 + (i >> 11));
    for (bool zpack : {false, true}) {
        SCOPED_TRACE(zpack ? "zpack" : "plain");
        PackWriter w;
        ASSERT_EQ(w.Add("scripts\\intro.lua", "print(1)", 8), 1);
        ASSERT_EQ(w.Add("anims\\big.anm", big.data(), uint32_t(big.size())), 1);
        std::filesystem::remove(root + "/QENTA.dat");
        ASSERT_EQ(w.WriteFile((root + (zpack ? "/QENTA.dat.zpack" : "/QENTA.dat")).c_str(), zpack), 1);

        ASSERT_EQ(MountMainPack("QENTA.dat"), 1);
        EXPECT_EQ(PackMode.load(), zpack ? 2 : 1);
        EXPECT_EQ(ReadAll("Scripts/Intro.LUA"), "print(1)");

        ASSERT_EQ(EngineFileOpen("anims\\big.anm"), big.size());
        std::vector<uint8_t> got(big.size() + 16);
        EXPECT_EQ(EngineFileRead(got.data(), 4), 4u);
        EXPECT_EQ(EngineFileRead(got.data() + 4, uint32_t(got.size())), big.size() - 4);
        EXPECT_EQ(EngineFileRead(got.data(), 0), 0u);
        EngineFileClose();
        got.resize(big.size());
        EXPECT_EQ(got, big);

        ASSERT_EQ(OpenPackFileByHash(HashFileName("scripts\\intro.lua")), 8u);
        EngineFileClose();
        EXPECT_EQ(OpenPackFileByHash(HashFileName("scripts\\outro.lua")), 0u);
        std::filesystem::remove(root + "/QENTA.dat.zpack");
    }
}

TEST_F(FileLayer, PatchPacksShadowTheMainPack) {
    WritePack("QENTA.dat", {{"a.txt", "main-a"}, {"b.txt", "main-b"}, {"c.txt", "main-c"}, {"d.txt", "main-d"}});
    WritePack("QENTA.pat", {{"b.txt", "pat-b"}, {"c.txt", "pat-c"}});
    WritePack("Patch.dat", {{"c.txt", "patch-c"}, {"d.txt", "patch-d"}});
    WritePack("Patch2.dat", {{"d.txt", "patch2-d"}});
    WriteText("a.txt", "loose-a");
    WriteText("e.txt", "loose-e");
    ASSERT_EQ(MountMainPack("QENTA.dat"), 1);

    const std::pair<const char*, const char*> expected[] = {
        {"a.txt", "main-a"}, {"b.txt", "pat-b"}, {"c.txt", "patch-c"}, {"d.txt", "patch2-d"}, {"e.txt", "loose-e"},
    };
    for (const auto& [name, text] : expected) EXPECT_EQ(ReadAll(name), text) << name;
    // Patch2.dat holds one 8-byte file right after its one-entry index.
    EXPECT_EQ(FindPackedFile(HashFileName("d.txt")), 4 + 12);
    EXPECT_EQ(FindPackedFile(HashFileName("e.txt")), -1);
}

TEST_F(FileLayer, EmptyOrMissingMainPackLeavesEveryFileLoose) {
    WritePack("QENTA.dat", {{"a.txt", "packed"}});
    WriteText("a.txt", "loose");
    ASSERT_EQ(MountMainPack("QENTA.dat"), 1);
    EXPECT_EQ(ReadAll("a.txt"), "packed");

    EXPECT_EQ(MountMainPack(""), 1);
    EXPECT_EQ(PackMode.load(), 0);
    EXPECT_EQ(ReadAll("a.txt"), "loose");

    EXPECT_EQ(MountMainPack("Other.dat"), -1);
    EXPECT_EQ(PackMode.load(), 0);
    EXPECT_TRUE(AnyMessageHas("not found"));
}

TEST_F(FileLayer, DamagedPacksAreRefusedAndNothingMounted) {
    struct Case {
        const char* what;
        const char* file;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    PackWriter w;
    ASSERT_EQ(w.Add("a.txt", "packed", 6), 1);
    std::vector<uint8_t> good;
    ASSERT_EQ(w.Build(good), 1);
    std::vector<uint8_t> truncated(good.begin(), good.begin() + 10);
    std::vector<uint8_t> pastEnd = good;
    StoreLE32(pastEnd.data() + 4 + 8, 7);
    std::vector<uint8_t> zgood;
    ASSERT_EQ(ZpackDeflate(good, zgood), 1);
    std::vector<uint8_t> badMagic = zgood;
    StoreLE32(badMagic.data(), 0x12345678);
    std::vector<uint8_t> badStream = zgood;
    badStream[kZpackHeaderSize] ^= 0xFF;

    const Case cases[] = {
        {"truncated index", "QENTA.dat", truncated, "truncated"},
        {"entry past end", "QENTA.dat", pastEnd, "past the end"},
        {"bad zpack magic", "QENTA.dat.zpack", badMagic, "magic"},
        {"failed inflate", "QENTA.dat.zpack", badStream, "inflate failed"},
        {"damaged patch", "Patch.dat", truncated, "truncated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(root + "/QENTA.dat");
        std::filesystem::remove(root + "/QENTA.dat.zpack");
        std::filesystem::remove(root + "/Patch.dat");
        if (strcmp(c.file, "Patch.dat") == 0) WriteFile("QENTA.dat", good);
        WriteFile(c.file, c.bytes);
        g_messages.clear();
        EXPECT_EQ(MountMainPack("QENTA.dat"), 0);
        EXPECT_EQ(PackMode.load(), 0);
        EXPECT_EQ(FindPackedFile(HashFileName("a.txt")), -1);
        EXPECT_EQ(EngineFileOpen("a.txt"), 0u);
        EXPECT_TRUE(AnyMessageHas("refused")) << (g_messages.empty() ? "" : g_messages.back());
        EXPECT_TRUE(AnyMessageHas(c.reason)) << (g_messages.empty() ? "" : g_messages.back());
    }
}

TEST_F(FileLayer, LooseLookupIgnoresCaseAndSeparators) {
    WriteText("Data/Textures/Rock.TGA", "rock");
    const std::pair<const char*, bool> names[] = {
        {"Data/Textures/Rock.TGA", true},   {"data\\textures\\rock.tga", true}, {"DATA\\TEXTURES/ROCK.tga", true},
        {".\\Data\\Textures\\rock.tga", true}, {"data\\textures\\rock.tgx", false}, {"data\\rock.tga", false},
        {"data\\textures", false},           {"", false},
    };
    for (const auto& [name, found] : names) {
        EXPECT_EQ(EngineFileExists(name), found) << name;
        EXPECT_EQ(ReadAll(name), found ? "rock" : "<missing>") << name;
    }
}

TEST_F(FileLayer, DeveloperFolderComesBeforePacksAndLooseFiles) {
    WritePack("QENTA.dat", {{"level\\setup.cfg", "packed"}});
    WriteText("level/setup.cfg", "loose");
    WriteText("dev/Level/Setup.cfg", "developer");
    ASSERT_EQ(MountMainPack("QENTA.dat"), 1);
    EXPECT_EQ(ReadAll("level\\setup.cfg"), "packed");
    SetDeveloperFolder((root + "/dev").c_str());
    EXPECT_EQ(ReadAll("level\\setup.cfg"), "developer");
    SetDeveloperFolder("");
    MountMainPack("");
    EXPECT_EQ(ReadAll("level\\setup.cfg"), "loose");
}

TEST_F(FileLayer, MissingAndEmptyFilesReleaseTheGate) {
    WriteText("empty.txt", "");
    WriteText("a.txt", "a");
    // Were the gate kept after a failed open, the next open would never return; the worker
    // is detached so that such a fault fails the test instead of hanging it.
    auto result = std::make_shared<std::promise<bool>>();
    std::future<bool> done = result->get_future();
    std::thread([result] {
        const bool missing = EngineFileOpen("nothing\\here.txt") == 0;
        const bool empty = EngineFileOpen("empty.txt") == 0;
        result->set_value(missing && empty && ReadAll("a.txt") == "a");
    }).detach();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(done.get());
}

TEST_F(FileLayer, SecondOpenerWaitsForCloseEvenAfterAStrayClose) {
    WriteText("a.txt", "a");
    WriteText("b.txt", "b");
    EngineFileClose();
    EXPECT_TRUE(AnyMessageHas("no file is open"));

    ASSERT_EQ(EngineFileOpen("a.txt"), 1u);
    std::atomic<bool> started{false}, opened{false};
    std::thread second([&] {
        started = true;
        const uint32_t size = EngineFileOpen("b.txt");
        opened = true;
        if (size) EngineFileClose();
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(opened.load());
    EngineFileClose();
    second.join();
    EXPECT_TRUE(opened.load());
}

TEST_F(FileLayer, ProgressHookSeesEachChunkWhileItsModeIsSet) {
    WriteFile("big.bin", std::vector<uint8_t>(kFileReadChunk * 2 + 10, 0xAB));
    for (uint32_t mode : {kFileReadProgressBytes, 0u}) {
        g_progressCalls = 0;
        g_progressBytes = 0;
        FileReadProgressHook = CountProgress;
        FileReadProgressMode = mode;
        EXPECT_EQ(ReadAll("big.bin").size(), kFileReadChunk * 2 + 10);
        FileReadProgressHook = nullptr;
        FileReadProgressMode = 0;
        EXPECT_EQ(g_progressCalls.load(), mode ? 3u : 0u);
        EXPECT_EQ(g_progressBytes.load(), mode ? kFileReadChunk * 2 + 10 : 0u);
    }
}

TEST_F(FileLayer, ReleaseModeFollowsSwitchPacksAndOverride) {
    WritePack("QENTA.dat", {{"a.txt", "a"}});
    struct Case {
        bool releaseSwitch, packs, developerOverride, release;
    };
    const Case cases[] = {
        {false, false, false, false}, {true, false, false, true}, {false, true, false, true},
        {false, true, true, false},   {true, true, true, true},
    };
    for (const Case& c : cases) {
        SetReleaseSwitch(c.releaseSwitch);
        SetDeveloperOverride(c.developerOverride);
        MountMainPack(c.packs ? "QENTA.dat" : "");
        EXPECT_EQ(IsReleaseMode(), c.release) << c.releaseSwitch << c.packs << c.developerOverride;
    }
    SetReleaseSwitch(false);
    SetDeveloperOverride(false);
}
