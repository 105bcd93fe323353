#include "game/checkpoint.h"

#include "app/core/host_file.h"
#include "platform/steam/steam_platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Three systems' state words and their sections.
struct TestState {
    int32_t player = 0;
    int32_t doors = 0;
    std::string script;
    bool refuseScripts = false;
    bool failWrite = false;
};
TestState g_state;

int WritePlayer(ByteWriter& w, void*) {
    if (g_state.failWrite) return 0;
    w.I32(g_state.player);
    return 1;
}
int CheckFourBytes(const uint8_t*, uint32_t size, void*) { return size == 4 ? 1 : 0; }
void ApplyPlayer(const uint8_t* d, uint32_t, void*) { g_state.player = int32_t(LoadLE32(d)); }
int WriteDoors(ByteWriter& w, void*) {
    w.I32(g_state.doors);
    return 1;
}
void ApplyDoors(const uint8_t* d, uint32_t, void*) { g_state.doors = int32_t(LoadLE32(d)); }
int WriteScript(ByteWriter& w, void*) {
    w.Bytes(g_state.script.data(), g_state.script.size());
    return 1;
}
int CheckScript(const uint8_t*, uint32_t, void*) { return g_state.refuseScripts ? 0 : 1; }
void ApplyScript(const uint8_t* d, uint32_t size, void*) { g_state.script.assign(reinterpret_cast<const char*>(d), size); }

class Checkpoints : public ::testing::Test {
protected:
    void SetUp() override {
        g_state = TestState();
        ClearCheckpointSections();
        ASSERT_EQ(RegisterCheckpointSection(kSectionPlayer, {WritePlayer, CheckFourBytes, ApplyPlayer, nullptr}), 1);
        ASSERT_EQ(RegisterCheckpointSection(kSectionDoors, {WriteDoors, CheckFourBytes, ApplyDoors, nullptr}), 1);
        ASSERT_EQ(RegisterCheckpointSection(kSectionScripts, {WriteScript, CheckScript, ApplyScript, nullptr}), 1);
        SetCheckpointMapIdentity(17, 0x0123456789ull);
    }
    void TearDown() override { ClearCheckpointSections(); }

    std::vector<uint8_t> Save(int32_t player, int32_t doors, const char* script) {
        g_state.player = player;
        g_state.doors = doors;
        g_state.script = script;
        std::vector<uint8_t> blob;
        EXPECT_EQ(WriteCheckpointBlob(blob), 1);
        return blob;
    }
    void ExpectState(int32_t player, int32_t doors, const char* script) {
        EXPECT_EQ(g_state.player, player);
        EXPECT_EQ(g_state.doors, doors);
        EXPECT_EQ(g_state.script, script);
    }
    static void Rehash(std::vector<uint8_t>& b) { StoreLE32(b.data(), CheckpointBlobHash(b.data(), uint32_t(b.size()))); }
};

}  // namespace

TEST_F(Checkpoints, RoundTripRestoresEverySection) {
    std::vector<uint8_t> blob = Save(5, 9, "Chapter_2 vars");
    EXPECT_EQ(LoadLE32(blob.data() + 4), kCheckpointFormat);
    EXPECT_EQ(LoadLE32(blob.data() + 20), uint32_t(kCheckpointSectionCount));
    g_state = TestState();
    ASSERT_EQ(ReadCheckpointBlob(blob.data(), uint32_t(blob.size())), 1);
    ExpectState(5, 9, "Chapter_2 vars");
}

// The block digest tells which sections a respawn read back differently: a changed section changes its own entry
// only, an empty one is left out, and a table that does not fit the bytes gives no digest.
TEST_F(Checkpoints, BlockDigestNamesEachSectionAndFollowsItsBytesAlone) {
    const std::string before = CheckpointBlockDigest(Save(5, 9, ""));
    ASSERT_EQ(before.rfind("player 4 ", 0), 0u) << before;
    EXPECT_EQ(before.find("scripts"), std::string::npos) << before;
    const size_t doors = before.find(", doors 4 ");
    ASSERT_NE(doors, std::string::npos) << before;
    const std::string after = CheckpointBlockDigest(Save(5, 10, ""));
    EXPECT_EQ(after.substr(0, doors), before.substr(0, doors));
    EXPECT_NE(after, before);
    EXPECT_EQ(CheckpointBlockDigest(Save(5, 9, "")), before);
    std::vector<uint8_t> cut = Save(5, 9, "vars");
    cut.resize(cut.size() - 1);
    EXPECT_EQ(CheckpointBlockDigest(cut), "");
    EXPECT_EQ(CheckpointBlockDigest({}), "");
    // A section's own digest stands for its bytes: here one that hashes the doors' word alone, doubled or not.
    SetCheckpointSectionDigest(kSectionDoors,
                               [](const uint8_t* d, uint32_t) { return uint32_t(LoadLE32(d) & 0xFFu) * 3u; });
    EXPECT_NE(CheckpointBlockDigest(Save(5, 9, "")).find(", doors 4 0000001b"), std::string::npos);
    EXPECT_EQ(CheckpointBlockDigest(Save(5, 9 + 256, "")), CheckpointBlockDigest(Save(5, 9, "")));
}

// The start block is written at the game's start, before any act gives the map identity: it is read under whichever
// map data is loaded later, while a blob of one map data is refused under another (the damage table below).
TEST_F(Checkpoints, AnImageMadeBeforeAnyMapDataIsReadUnderAnyMapData) {
    SetCheckpointMapIdentity(0, 0);
    const std::vector<uint8_t> start = Save(5, 9, "start");
    for (const uint32_t version : {17u, 18u}) {
        SetCheckpointMapIdentity(version, 0x0123456789ull);
        g_state = TestState();
        EXPECT_EQ(ReadCheckpointBlob(start.data(), uint32_t(start.size())), 1) << version;
        ExpectState(5, 9, "start");
    }
}

TEST_F(Checkpoints, DamagedBlobIsRefusedWholeAndStateKept) {
    const std::vector<uint8_t> good = Save(5, 9, "abc");
    const uint32_t tableAt = 24;
    struct Damage {
        const char* what;
        void (*apply)(std::vector<uint8_t>&);
    } damages[] = {
        {"hash", [](std::vector<uint8_t>& b) { b[40] ^= 1; }},
        {"format", [](std::vector<uint8_t>& b) { StoreLE32(&b[4], 71); Rehash(b); }},
        {"map version", [](std::vector<uint8_t>& b) { StoreLE32(&b[8], 18); Rehash(b); }},
        {"map file time", [](std::vector<uint8_t>& b) { b[12] ^= 0x80; Rehash(b); }},
        {"section count", [](std::vector<uint8_t>& b) { StoreLE32(&b[20], 23); Rehash(b); }},
        {"section offset", [](std::vector<uint8_t>& b) { StoreLE32(&b[tableAt + 8 * kSectionDoors], 1); Rehash(b); }},
        {"section size", [](std::vector<uint8_t>& b) {
             StoreLE32(&b[tableAt + 8 * kSectionPlayer + 4], 0x7fffffff); Rehash(b); }},
        {"truncated section", [](std::vector<uint8_t>& b) { b.pop_back(); Rehash(b); }},
        {"short header", [](std::vector<uint8_t>& b) { b.resize(100); }},
        {"section check", [](std::vector<uint8_t>&) { g_state.refuseScripts = true; }},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> blob = good;
        g_state.player = 1;
        g_state.doors = 2;
        g_state.script = "current";
        d.apply(blob);
        EXPECT_EQ(ReadCheckpointBlob(blob.data(), uint32_t(blob.size())), 0) << d.what;
        // The player's and doors' sections come before the scripts': still not applied.
        ExpectState(1, 2, "current");
        g_state.refuseScripts = false;
    }
    EXPECT_EQ(ReadCheckpointBlob(nullptr, 0), 0);
}

TEST_F(Checkpoints, FailingWriterFailsTheSave) {
    g_state.failWrite = true;
    std::vector<uint8_t> blob = {1, 2, 3};
    EXPECT_EQ(WriteCheckpointBlob(blob), 0);
    EXPECT_TRUE(blob.empty());
    CheckpointSectionHandlers noApply = {WritePlayer, nullptr, nullptr, nullptr};
    EXPECT_EQ(RegisterCheckpointSection(kSectionAI, noApply), 0);
    EXPECT_EQ(RegisterCheckpointSection(kCheckpointSectionCount, {WritePlayer, nullptr, ApplyPlayer, nullptr}), 0);
}

TEST_F(Checkpoints, CrashDuringSaveLeavesPreviousSaveReadable) {
    char pattern[] = "/tmp/checkpoint_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    ASSERT_EQ(SteamInit(pattern), 1);

    Save(5, 9, "first");
    ASSERT_EQ(SaveCheckpoint(kCheckpointCurrentName), 1);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SetHostFileWriteFaultHook([](const char*) { _exit(0); });
        g_state.player = 77;
        g_state.script = std::string(50000, 's');
        SaveCheckpoint(kCheckpointCurrentName);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    g_state = TestState();
    ASSERT_EQ(LoadCheckpointImage(kCheckpointCurrentName), 1);
    ASSERT_EQ(ApplyPendingCheckpoint(), 1);
    ExpectState(5, 9, "first");
    EXPECT_EQ(LoadCheckpointImage(kCheckpointAct3Name), -1);

    static std::string shown;
    SetStatusMessageHook([](const char* text) { shown = text; });
    EXPECT_EQ(SaveCheckpoint("bad/name"), 0);
    EXPECT_EQ(shown, "Checkpoint save failed!");
    SetStatusMessageHook(nullptr);

    SteamShutdown();
    std::filesystem::remove_all(pattern);
}
