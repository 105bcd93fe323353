#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>
#include <zlib.h>

#include "app/core/byte_io.h"
#include "app/core/console_handler.h"
#include "editorlink/commits/commit_builder.h"
#include "editorlink/editor_dispatch.h"
#include "editorlink/rect_commits.h"
#include "game/acts.h"
#include "game/editor_words.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

namespace {

std::vector<std::string> g_probeArgs;
int Probe(const char* args, void*) {
    g_probeArgs.push_back(args);
    return 1;
}

class EditorDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        ResetEditorWords();
        map.reset(new ZWMap);
        MapLoadActivating = 1;
        const std::vector<uint8_t> act = ZWMakeDemoActFile();
        ASSERT_EQ(ZWLoadActData(*map, act.data(), act.size()).code, kZWMapDataOk);
        map->SelectArea(0);
        SetCommitPlayArea(0);
        block.resize(ZWGetMapDataSize(*map));
        ASSERT_EQ(ZWSaveMapData(*map, block.data(), block.size()), block.size());
        FrameEditorHook(nullptr);
    }
    void TearDown() override {
        SetCommitPlayArea(-2);
        map->ClearContents();
        ResetEditorWords();
    }
    void Send(const ZWMessage& m) { EditorMessageDispatchOn(*map, m.data(), m.size()); }
    static bool NoRequests() {
        for (int k = 1; k <= 5; ++k)
            if (EditorRefreshRequests[k]) return false;
        return !EditorReloadRequest;
    }
    std::unique_ptr<ZWMap> map;
    std::vector<uint8_t> block;
};

TEST_F(EditorDispatch, CommandsSetTheirWords) {
    Send(ZWMessageWriter(0x10000004u).U32(0x1005).Frame());
    EXPECT_EQ(EditorViewFlags, 5);
    EXPECT_EQ(EditorDebugView, 0);
    Send(ZWMessageWriter(0x10000004u).U32(5).Frame());
    EXPECT_EQ(EditorDebugView, 5);
    // 0x1000000F once per frame: the second in a frame has no effect until the frame hook clears the gate.
    Send(ZWMessageWriter(0x1000000Fu).U32(1).U32(3).Frame());
    Send(ZWMessageWriter(0x1000000Fu).U32(7).U32(3).Frame());
    EXPECT_EQ(SequenceReportEnabled, 1);
    FrameEditorHook(nullptr);
    Send(ZWMessageWriter(0x1000000Fu).U32(7).U32(3).Frame());
    EXPECT_EQ(SequenceReportEnabled, 7);
    // A live update of a placed sound that the uid table lacks changes nothing.
    Send(ZWMessageWriter(0x1000000Bu).U32(3).U32(0xBADu).U32(0).U32(0).U32(0).U32(1).U32(2).U32(3).U32(4).Frame());
    EXPECT_TRUE(NoRequests());
    Send(EditorCameraCommand({200, 200, -250, 0}, {600, 200, -150, 0}, 0, 60));
    EXPECT_EQ(LevelInPlay, 0);
    EXPECT_EQ(FreeCameraView, 1);
    EXPECT_EQ(EditorCameraReport.target[0], 600.0f);
}

TEST_F(EditorDispatch, ACategoryFourCommitRaisesRequestsOneAndThreeOnly) {
    Send(ZWMessageWriter(0x40000115u).U32(0).Frame());
    EXPECT_EQ(EditorRefreshRequests[1], 1);
    EXPECT_EQ(EditorRefreshRequests[3], 1);
    EXPECT_EQ(EditorRefreshRequests[2] + EditorRefreshRequests[4] + EditorRefreshRequests[5] + EditorReloadRequest, 0);
    // A rectangle commit asks for the reload; the frame hook runs it and clears the requests.
    Send(CommitAdjustRectangle(0, 3, {800, 0, 0, 0}, {1400, 400, 0, 0}));
    EXPECT_EQ(EditorReloadRequest, 1);
    EXPECT_EQ(map->GetRect(map->FindIndexByUid(1, 3))->x2, 1400.0f);
    FrameEditorHook(map.get());
    EXPECT_TRUE(NoRequests());
}

TEST_F(EditorDispatch, ShortCountedMessagesChangeNothing) {
    const int contents = map->GetContentCount();
    ASSERT_GT(contents, 0);
    const uint32_t flags0 = map->GetContent(0)->flags;
    const ZWMessage cases[] = {
        ZWMessageWriter(0x10000007u).U32(0).U32(2).Frame(),              // two lights, none there
        ZWMessageWriter(0x10000009u).U32(0).U32(1).U32(0).Frame(),       // a placed sound of 60 bytes
        ZWMessageWriter(0x1000000Au).U32(0).U32(0x7FFFFFFF).Frame(),     // a huge count
        ZWMessageWriter(0x10000010u).U32(1).U32(64).U32(0).U32(1).Frame(),  // two bit words needed, one there
        ZWMessageWriter(0x10000010u).U32(1).U32(0xFFFFFFFFu).U32(0xFFFFFFFFu).Frame(),
        ZWMessageWriter(0x1000002Eu).U32(0).U32(100).U32(0x6E657571).Frame(),  // text longer than the payload
        ZWMessageWriter(0x1000000Bu).U32(3).U32(1).Frame(),              // a record update without its values
        ZWMessageWriter(0x10000031u).U32(0).U32(1).U32(0).Frame(),       // a light record cut short
        ZWMessageWriter(0x10000003u).U32(0).Frame(),
    };
    for (const ZWMessage& m : cases) {
        Send(m);
        EXPECT_TRUE(NoRequests()) << std::hex << LoadLE32(m.data());
        EXPECT_EQ(LevelInPlay, 1);
        EXPECT_EQ(map->GetContent(0)->flags, flags0);
    }
    // The editor word table's count is checked as well.
    Send(ZWMessageWriter(0x1000000Fu).U32(0).U32(6).U32(5).U32(1).Frame());
    // A whole hide message sets the bits it names.
    Send(ZWMessageWriter(0x10000010u).U32(1).U32(1).U32(0).U32(1).Frame());
    EXPECT_EQ(map->GetContent(0)->flags, flags0 | 0x10000u);
}

TEST_F(EditorDispatch, MapDataLoadsOrLeavesItsStatus) {
    Send(EditorMapDataCommand(0, false, block));
    EXPECT_STREQ(EditorStatusMessage, "");
    auto newer = block;
    StoreLE32(newer.data() + 4, LoadLE32(newer.data() + 4) + 1);
    Send(EditorMapDataCommand(0, false, newer));
    EXPECT_STREQ(EditorStatusMessage, "Map data too new - need a newer build");

    // Packed: a good stream loads; one that ends early, one that holds more than U and one without its end are
    // corrupt, and nothing is loaded.
    Send(EditorPackedMapDataCommand(0, false, block));
    EXPECT_STREQ(EditorStatusMessage, "");
    const ZWMessage good = EditorPackedMapDataCommand(0, false, block);
    const uint32_t unpacked = LoadLE32(good.data() + 8);
    ZWMessage early = good;
    early.resize(early.size() - 16);
    StoreLE32(early.data() + 4, uint32_t(early.size() - 8));
    ZWMessage past = good;
    StoreLE32(past.data() + 8, unpacked - 4);
    // A stream flushed but never finished.
    std::vector<uint8_t> inner(8 + block.size());
    StoreLE32(inner.data(), 0);
    std::copy(block.begin(), block.end(), inner.begin() + 8);
    std::vector<uint8_t> packed(compressBound(uLong(inner.size())) + 64);
    z_stream z = {};
    ASSERT_EQ(deflateInit(&z, 6), Z_OK);
    z.next_in = inner.data(), z.avail_in = uInt(inner.size());
    z.next_out = packed.data(), z.avail_out = uInt(packed.size());
    ASSERT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
    packed.resize(z.total_out);
    deflateEnd(&z);
    const ZWMessage open = ZWMessageWriter(0x10000032u).U32(uint32_t(inner.size())).Bytes(packed.data(), packed.size()).Frame();
    for (const ZWMessage* m : {&std::as_const(early), &std::as_const(past), &open}) {
        EditorStatusMessage = "";
        Send(*m);
        EXPECT_STREQ(EditorStatusMessage, "Map data corrupt");
    }
}

TEST_F(EditorDispatch, ConsoleLinesRunOnlyRegisteredCommands) {
    KSLConsoleCallback probe("qenta.linkprobe", Probe);
    g_probeArgs.clear();
    Send(EditorConsoleCommand("qenta.linkprobe 1 & rm -rf x &  qenta.linkprobe 2"));
    ASSERT_EQ(g_probeArgs.size(), 2u);
    EXPECT_EQ(g_probeArgs[0], " 1 ");
    EXPECT_EQ(g_probeArgs[1], " 2");
    // A name outside the data folder is refused.
    Send(EditorConsoleCommand("qenta.linkprobe ../../etc/passwd & qenta.linkprobe /tmp/x & qenta.linkprobe c:x"));
    EXPECT_EQ(g_probeArgs.size(), 2u);
    Send(EditorConsoleCommand("qenta.linkprobe maps\\act1.dat"));
    EXPECT_EQ(g_probeArgs.size(), 3u);
}

}  // namespace

namespace {
struct CaptureSeen {
    int calls = 0;
    int32_t number = -1, count = -1, first = -1, result = 0;
} g_capture;
int32_t g_viewRegions = 0;
int32_t FakeViewpointRegions(int32_t* out, int32_t n) {
    for (int32_t k = 0; k < std::min(n, 3); ++k) out[k] = 7 + k;
    return g_viewRegions;  // may claim more than it was given room for
}
int32_t FakeCapture(int32_t number, const int32_t* regions, int32_t count) {
    ++g_capture.calls;
    g_capture.number = number, g_capture.count = count, g_capture.first = count > 0 ? regions[0] : -1;
    return g_capture.result;
}
}  // namespace

TEST_F(EditorDispatch, TheEnvironmentMapCaptureAnswersWithItsOutcome) {
    const EditorProbeCaptureHooks saved = g_EditorProbeCaptureHooks;
    g_EditorProbeCaptureHooks = {};
    EXPECT_EQ(CaptureEnvironmentMapForEditor(3), 0x20000010u) << "no capture in the game: a failure";
    g_EditorProbeCaptureHooks = {FakeViewpointRegions, FakeCapture};
    struct Case {
        int32_t regions, result;
        uint32_t reply;
        int32_t count;
    } cases[] = {{2, 1, 0x2000000Eu, 2}, {2, 0, 0x20000010u, 2}, {40, 1, 0x2000000Eu, 32}, {-5, 1, 0x2000000Eu, 0}};
    for (const Case& c : cases) {
        g_capture = {};
        g_capture.result = c.result;
        g_viewRegions = c.regions;
        EXPECT_EQ(CaptureEnvironmentMapForEditor(4), c.reply) << c.regions << " " << c.result;
        EXPECT_EQ(g_capture.number, 4);
        EXPECT_EQ(g_capture.count, c.count) << "the viewpoint's regions, at most 32";
        if (c.count) EXPECT_EQ(g_capture.first, 7);
    }
    // Through the dispatcher: the probe number is the payload's first word; a short message captures nothing.
    g_capture = {};
    g_viewRegions = 1;
    Send(ZWMessageWriter(0x1000002Fu).U32(9).Frame());
    EXPECT_EQ(g_capture.calls, 1);
    EXPECT_EQ(g_capture.number, 9);
    Send(ZWMessageWriter(0x1000002Fu).Frame());
    EXPECT_EQ(g_capture.calls, 1);
    g_EditorProbeCaptureHooks = saved;
}

namespace {
int g_emitters = 0, g_placedSounds = 0, g_itemModel = 0, g_itemSlots = 0;
}  // namespace

// The follow-up work of other subsystems: the sound system's emitters and placed sounds and the player's item
// model and slots, each from the categories, requests and loads that ask for it, and none from any other.
TEST_F(EditorDispatch, FollowUpsReachTheOtherSubsystemsTheyName) {
    const EditorFollowUpHooks saved = g_EditorFollowUpHooks;
    g_EditorFollowUpHooks = {[] { ++g_emitters; }, [] { ++g_placedSounds; }, [] { ++g_itemModel; },
                             [] { ++g_itemSlots; }};
    struct Case {
        int category;
        int emitters, itemModel, itemSlots, placedSoundsNextFrame;
    } cases[] = {{11, 1, 1, 0, 0}, {15, 1, 0, 0, 0}, {17, 0, 0, 1, 0}, {2, 0, 0, 0, 1},
                 {1, 0, 0, 0, 1},  {4, 0, 0, 0, 0},  {12, 0, 0, 0, 0}, {8, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        g_emitters = g_placedSounds = g_itemModel = g_itemSlots = 0;
        RunCommitFollowUp(*map, c.category);
        EXPECT_EQ(g_emitters, c.emitters) << c.category;
        EXPECT_EQ(g_itemModel, c.itemModel) << c.category;
        EXPECT_EQ(g_itemSlots, c.itemSlots) << c.category;
        EXPECT_EQ(g_placedSounds, 0) << "placed sounds wait for the frame: " << c.category;
        FrameEditorHook(map.get());
        EXPECT_EQ(g_placedSounds, c.placedSoundsNextFrame) << c.category;
        EXPECT_TRUE(NoRequests()) << c.category;
    }
    // A map-data load collects the emitters at once and takes the placed sounds anew at the next frame.
    g_emitters = g_placedSounds = 0;
    Send(EditorMapDataCommand(0, false, block));
    EXPECT_EQ(g_emitters, 1);
    FrameEditorHook(map.get());
    EXPECT_EQ(g_placedSounds, 1);
    // Unfilled, the follow-ups are skipped.
    g_EditorFollowUpHooks = {};
    RunCommitFollowUp(*map, 11);
    RunCommitFollowUp(*map, 17);
    Send(EditorMapDataCommand(0, false, block));
    FrameEditorHook(map.get());
    g_EditorFollowUpHooks = saved;
}
