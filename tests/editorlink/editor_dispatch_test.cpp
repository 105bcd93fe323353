#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <zlib.h>

#include "app/core/byte_io.h"
#include "app/core/console_handler.h"
#include "camera/camera_object.h"
#include "camera/sequence/sequence_keys.h"
#include "camera/sequence/sequence_player.h"
#include "editorlink/commits/commit_builder.h"
#include "editorlink/decal_placement.h"
#include "editorlink/editor_dispatch.h"
#include "editorlink/rect_commits.h"
#include "game/acts.h"
#include "game/front_end_states.h"
#include "game/game_flow.h"
#include "render/lighting/game/game_post_effects.h"
#include "game/editor_words.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "world/uid_table.h"

namespace {

std::vector<std::string> g_probeArgs;
int Probe(const char* args, void*) {
    g_probeArgs.push_back(args);
    return 1;
}

class EditorDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        m_frontEndState = FrontEndState;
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
        // A reload restarted play: the flow goes back to its state before the test.
        ResetPlaySession();
        FrontEndState = m_frontEndState;
    }
    void Send(const ZWMessage& m) { EditorMessageDispatchOn(*map, m.data(), m.size()); }
    static bool NoRequests() {
        for (int k = 1; k <= 5; ++k)
            if (EditorRefreshRequests[k]) return false;
        return !EditorReloadRequest;
    }
    std::unique_ptr<ZWMap> map;
    std::vector<uint8_t> block;
    int32_t m_frontEndState = 0;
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

// The game flow's steps around a reload, recorded in the order they run.
std::vector<std::string> g_followUps;
void LogReset(void*) { g_followUps.push_back("reset"); }
void LogRespawn(void*) {
    g_followUps.push_back(std::string("respawn") + (EditorRefreshRequests[2] ? ", requests pending" : ", requests done") +
                          (GameFlags.play ? ", in play" : ", not in play"));
}

TEST_F(EditorDispatch, TheReloadAndAFullLoadResetPlayFirstAndRestartItInPlaceLast) {
    g_followUps.clear();
    RegisterGameFlowStep(kStepsResetPlaySession, LogReset, nullptr);
    RegisterGameFlowStep(kStepsRespawnAtCheckpoint, LogRespawn, nullptr);
    Send(CommitAdjustRectangle(0, 3, {800, 0, 0, 0}, {1400, 400, 0, 0}));
    EXPECT_TRUE(g_followUps.empty()) << "the commit only asks for the reload";
    FrameEditorHook(map.get());
    EXPECT_EQ(g_followUps, (std::vector<std::string>{"reset", "respawn, requests done, in play"})) << "after the refreshes";
    EXPECT_EQ(FrontEndState, kStatePlay);
    g_followUps.clear();
    FrameEditorHook(map.get());
    EXPECT_TRUE(g_followUps.empty());
    Send(EditorMapDataCommand(0, true, block));
    EXPECT_STREQ(EditorStatusMessage, "");
    EXPECT_EQ(g_followUps, (std::vector<std::string>{"reset", "respawn, requests pending, in play"}));
    g_followUps.clear();
    Send(EditorMapDataCommand(0, false, block));
    EXPECT_TRUE(g_followUps.empty()) << "a partial load keeps the play state";
    UnregisterGameFlowStep(kStepsResetPlaySession, LogReset, nullptr);
    UnregisterGameFlowStep(kStepsRespawnAtCheckpoint, LogRespawn, nullptr);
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

// The game's capture bakes a probe the renderer holds: without one (no probe made, the number outside 1-12) the
// editor hears the failure, directly and through the dispatcher; a message without the number captures nothing.
TEST_F(EditorDispatch, TheEnvironmentMapCaptureAnswersWithItsOutcome) {
    for (int32_t number : {3, 0, 13, -1}) EXPECT_EQ(CaptureEnvironmentMapForEditor(number), 0x20000010u) << number;
    Send(ZWMessageWriter(0x1000002Fu).U32(9).Frame());
    Send(ZWMessageWriter(0x1000002Fu).Frame());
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

namespace {

ZWMessage LiveUpdate(uint32_t kind, uint32_t uid, const Vec4& v, uint32_t word72 = 0, const Vec4& a = {},
                     const Vec4& b = {}) {
    ZWMessageWriter w(0x1000000Bu);
    w.U32(kind).U32(uid).U32(0).U32(0).U32(0).Vec(v);
    if (kind == 5 || kind == 8) w.Vec(a).Vec(b).U32(0).U32(word72);
    return w.Frame();
}

}  // namespace

TEST_F(EditorDispatch, LiveUpdatesMoveTheRecordTheirUidNames) {
    ASSERT_GT(map->m_lights.count[0], 0);
    ASSERT_GT(map->m_sounds.count[0], 0);
    ASSERT_GT(map->m_content.count[0], 0);
    // The editor's sound sources (their own table) and a map camera beside the act's records.
    uint8_t source[kZWEditorSoundSourceRecordBytes] = {};
    StoreLE32(source, 0x5100u);
    ASSERT_EQ(map->FillSoundSources(source, 1), 1);
    if (map->m_cameras.count[0] == 0) {
        ++map->m_cameras.count[0];
        ASSERT_TRUE(map->m_cameras.GrowToCount(0, 4));
        *map->m_cameras.At(0, 0) = {};
        map->m_cameras.At(0, 0)->uid = 0x5200u;
        UidTableAdd(kUidCamera, 0x5200u, 0);
    }
    ZWLight& light = *map->m_lights.At(0, 0);
    ZWSoundRecord& sound = *map->m_sounds.At(0, 0);
    ZWCameraRecord& camera = *map->m_cameras.At(0, 0);
    ZWContent& item = *map->m_content.At(0, 0);
    const Vec4 to = {123, 45, -67, 1};
    struct Case {
        uint32_t kind, uid;
        const Vec4* position;
        int request2;
    } cases[] = {
        {1, light.uid, &light.position, 0},
        {2, camera.uid, &camera.position, 0},
        {3, sound.uid, &sound.position, 1},
        {4, 0x5100u, &map->m_soundSources.At(0, 0)->position, 0},
        {5, item.uid, &item.position, 0},
    };
    for (const Case& c : cases) {
        ResetEditorWords();
        // An unknown uid changes nothing, a short message neither.
        const Vec4 was = *c.position;
        Send(LiveUpdate(c.kind, 0xBADu, to));
        auto shortMessage = LiveUpdate(c.kind, c.uid, to);
        shortMessage.resize(shortMessage.size() - 4);
        StoreLE32(shortMessage.data() + 4, uint32_t(shortMessage.size() - 8));
        Send(shortMessage);
        EXPECT_EQ(std::memcmp(c.position, &was, sizeof was), 0) << c.kind;
        EXPECT_TRUE(NoRequests()) << c.kind;
        Send(LiveUpdate(c.kind, c.uid, to, 0, {0, 1, 0, 0}, {0, 0, -1, 0}));
        EXPECT_EQ(c.position->x, 123.0f) << c.kind;
        EXPECT_EQ(c.position->z, -67.0f) << c.kind;
        EXPECT_EQ(EditorRefreshRequests[2], c.request2) << c.kind;
    }
    EXPECT_EQ(light.savedPosition.y, 45.0f);
    EXPECT_TRUE(light.flags & 1u);
    EXPECT_EQ(item.savedPosition.y, 45.0f);
    EXPECT_EQ(item.orientationA.y, 1.0f);
    // Kind 4 is the editor's sound sources: a water source sharing the uid stays where it is.
    ASSERT_GT(map->m_waterSources.count[0], 0);
    const ZWWaterSource& water = *map->m_waterSources.At(0, 0);
    const std::vector<uint8_t> before(reinterpret_cast<const uint8_t*>(&water),
                                      reinterpret_cast<const uint8_t*>(&water) + sizeof water);
    Send(LiveUpdate(4, water.uid, to));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), reinterpret_cast<const uint8_t*>(&water)));
    // Kind 8: the colour word in slot 0 of the record's extension block, made on first use.
    ZWRect* rect = map->GetRect(0);
    ASSERT_NE(rect, nullptr);
    const bool hadBlock = rect->tailBlock != nullptr;
    Send(LiveUpdate(8, rect->uid, {0.5f, 1.0f, 0, 0}, 0xAB000001u));
    ASSERT_NE(rect->tailBlock, nullptr);
    EXPECT_EQ(TintRecordOf(rect->tailBlock)->colourA, (127u << 16) | (255u << 8));
    if (!hadBlock) { EXPECT_EQ(TintRecordOf(rect->tailBlock)->partMask, 0u); }
    // Out-of-range channels clamp; a record kind outside the list changes nothing.
    Send(LiveUpdate(8, rect->uid, {-3.0f, 1e30f, 0, 0}, 1));
    EXPECT_EQ(TintRecordOf(rect->tailBlock)->colourA, 255u << 8);
    Send(LiveUpdate(8, rect->uid, {1.0f, 1.0f, 0, 0}, 3));
    EXPECT_EQ(TintRecordOf(rect->tailBlock)->colourA, 255u << 8);
}

namespace {

// 0x1000000F sequence control: X, the sub-command, the name at 8, the time at 72, the channel bits at 76.
ZWMessage SequenceMessage(uint32_t area, uint32_t sub, const char* name, float time, uint32_t bits) {
    char field[64] = {};
    std::strncpy(field, name, sizeof field - 1);
    return ZWMessageWriter(0x1000000Fu).U32(area).U32(sub).Bytes(field, 64).F32(time).U32(bits).Frame();
}

}  // namespace

TEST_F(EditorDispatch, SequenceControlPlaysStopsAndSetsTheNamedSequenceOncePerFrame) {
    const int i = map->FindNamedEntry("IntroPan");
    ASSERT_GE(i, 0);
    ZWSequence* s = static_cast<ZWSequence*>(map->m_sequences[0].At(i, sizeof(ZWSequence)));
    ASSERT_GE(s->tracks.Count(), 2);
    PrepareSequence(map.get(), s);  // as the area's sequences are when it is linked
    for (int t = 0; t < s->tracks.Count(); ++t) s->tracks.At(t)->flags |= kZWTrackMuted;
    auto next = [&](const ZWMessage& m) {
        FrameEditorHook(nullptr);
        Send(m);
    };
    // Another area, an unknown name and missing channel bits change nothing.
    next(SequenceMessage(1, 0, "IntroPan", 0, ~0u));
    next(SequenceMessage(0, 0, "NoSuchSequence", 0, ~0u));
    auto shortMessage = SequenceMessage(0, 0, "IntroPan", 0, ~0u);
    shortMessage.resize(shortMessage.size() - 4);
    StoreLE32(shortMessage.data() + 4, uint32_t(shortMessage.size() - 8));
    next(shortMessage);
    EXPECT_EQ(ActiveEditorSequence, -1);
    EXPECT_EQ(s->state.rate, 0.0f);
    // Play: the channel bits set each track's enable, the time report hook is set.
    next(SequenceMessage(0, 0, "IntroPan", 0, 0x1u));
    EXPECT_EQ(ActiveEditorSequence, i);
    EXPECT_GT(s->state.rate, 0.0f);
    EXPECT_NE(s->state.stepCallback, nullptr);
    EXPECT_FALSE(s->tracks.At(0)->flags & kZWTrackMuted);
    EXPECT_TRUE(s->tracks.At(1)->flags & kZWTrackMuted);
    // With the report asked for, each frame's hook sends the area's playing sequences.
    static std::vector<std::vector<uint8_t>> reports;
    reports.clear();
    SetEditorReportSink([](const uint8_t* m, size_t n) { reports.emplace_back(m, m + n); });
    next(ZWMessageWriter(0x1000000Fu).U32(1).U32(3).Frame());
    FrameEditorHook(map.get());
    SetEditorReportSink(nullptr);
    ASSERT_EQ(reports.size(), 1u);
    const std::vector<uint8_t>& r = reports[0];
    ASSERT_EQ(r.size(), 8u + 6 * 4);
    EXPECT_EQ(LoadLE32(r.data()), 0x2000000Bu);
    EXPECT_EQ(LoadLE32(r.data() + 12), 1u) << "one sequence plays";
    EXPECT_EQ(int32_t(LoadLE32(r.data() + 16)), i);
    EXPECT_EQ(int32_t(LoadLE32(r.data() + 20)), i);
    SequenceReportEnabled = 0;
    // A stop in the same frame (after a sub-command 4, which does nothing) is ignored; in the next frame it stops
    // the sequence and removes the hook.
    Send(ZWMessageWriter(0x1000000Fu).U32(0).U32(4).Frame());
    Send(SequenceMessage(0, 1, "IntroPan", 0, 0x1u));
    EXPECT_GT(s->state.rate, 0.0f);
    next(SequenceMessage(0, 1, "IntroPan", 0, 0x1u));
    EXPECT_EQ(s->state.rate, 0.0f);
    EXPECT_EQ(s->state.stepCallback, nullptr);
    // Set time.
    next(SequenceMessage(0, 2, "IntroPan", 1.5f, 0x3u));
    EXPECT_EQ(s->state.time, 1.5f);
    EXPECT_FALSE(s->tracks.At(1)->flags & kZWTrackMuted);

    // The word table becomes the sequence key filter; an empty one lets every key run; too many or a count
    // the payload does not hold change nothing.
    const SequenceKeyFilter saved = g_SequenceKeyFilter;
    next(ZWMessageWriter(0x1000000Fu).U32(0).U32(6).U32(2).U32(0x1000FFFFu).U32(0x2FFF0102u).Frame());
    EXPECT_EQ(g_SequenceKeyFilter.count, 2);
    EXPECT_EQ(g_SequenceKeyFilter.off, 0);
    EXPECT_EQ(g_SequenceKeyFilter.words[1], 0x2FFF0102u);
    next(ZWMessageWriter(0x1000000Fu).U32(0).U32(6).U32(3).U32(1).U32(2).Frame());
    ZWMessageWriter tooMany(0x1000000Fu);
    tooMany.U32(0).U32(6).U32(65);
    for (int k = 0; k < 65; ++k) tooMany.U32(0x10000000u);
    next(tooMany.Frame());
    EXPECT_EQ(g_SequenceKeyFilter.count, 2);
    next(ZWMessageWriter(0x1000000Fu).U32(0).U32(6).U32(0).Frame());
    EXPECT_EQ(g_SequenceKeyFilter.count, 0);
    EXPECT_EQ(g_SequenceKeyFilter.off, 1);
    g_SequenceKeyFilter = saved;
    // The marker list reset.
    map->m_editorMarkers[0] = 7, map->m_editorMarkerCursor[1] = 9;
    next(ZWMessageWriter(0x1000000Fu).U32(0).U32(8).U32(1).Frame());
    EXPECT_EQ(map->m_editorMarkers[0], 0u);
    EXPECT_EQ(map->m_editorMarkers[2], uint32_t(map->GetCurrentArea()));
    EXPECT_EQ(map->m_editorMarkerCursor[1], -1);
}

TEST_F(EditorDispatch, TheEditorCameraPlacesTheMapsCameras) {
    // A camera record at the point becomes the view; a point beside every record changes nothing.
    const ZWCameraRecord* record = map->m_cameras.At(0, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(FindCameraNearPoint(*map, MakeVec3(record->position.x, record->position.y, record->position.z)), 0);
    EXPECT_EQ(FindCameraNearPoint(*map, MakeVec3(record->position.x + 0.1f, record->position.y, record->position.z)),
              -1);
    Send(ZWMessageWriter(0x10000005u).F32(record->position.x + 5).F32(record->position.y).F32(record->position.z).Frame());
    void* before = map->GetCamera(map->m_defaultCameraId);
    Send(ZWMessageWriter(0x10000005u).F32(record->position.x).F32(record->position.y).F32(record->position.z).Frame());
    ZWCameraObject* viewed = static_cast<ZWCameraObject*>(map->GetCamera(map->m_defaultCameraId));
    ASSERT_NE(viewed, nullptr);
    EXPECT_NE(static_cast<void*>(viewed), before);
    EXPECT_STREQ(viewed->GetName(), "MapCam");

    // 0x10000006: the view pair, its countdown and the editor look; the camera words as for 0x10000003.
    ZWMessageWriter place(0x10000006u);
    place.Vec({100, 200, -150, 0}).Vec({0.1f, 0, 0, 0}).Vec({300, 200, -150, 0}).Vec({1, 0, 0, 0});
    place.U32(0).U32(0xAAu).F32(50.0f).U32(0xBBu);
    Send(place.Frame());
    EXPECT_EQ(map->m_editorViewPair[0], 0xAAu);
    EXPECT_EQ(map->m_editorViewPair[1], 0xBBu);
    EXPECT_EQ(map->m_editorViewCountdown, 10);
    EXPECT_EQ(map->m_editorLook.set, 1);
    EXPECT_EQ(map->m_editorLook.fov, 50.0f);
    EXPECT_NEAR(map->m_editorLook.aspect, 16.0f / 9.0f, 1e-6f);
    EXPECT_EQ(LevelInPlay, 0);
    EXPECT_EQ(FreeCameraView, 1);
    // An area outside the map changes nothing.
    ResetEditorWords();
    Send(EditorCameraCommand({200, 200, -250, 0}, {600, 200, -150, 0}, kZWMaxAreas, 60));
    EXPECT_EQ(LevelInPlay, 1);
}

TEST_F(EditorDispatch, PostProcessValuesAreTakenWholeAndClamped) {
    const PostProcessSettings saved = GamePostSettings;
    GamePostSettings = {};
    const float values[9] = {50, 0.5f, 7, 200, 0.8f, 0.3f, 4, 2, 1};
    ZWMessageWriter w(0x10000008u);
    for (float v : values) w.F32(v);
    Send(w.Frame());
    EXPECT_EQ(GamePostSettings.params[0], 50.0f);
    EXPECT_EQ(GamePostSettings.params[3], 51.0f) << "the tap count clamps";
    EXPECT_EQ(GamePostSettings.params[5], 0.3f);
    // A value that is not finite, or a short message, changes nothing.
    ZWMessageWriter bad(0x10000008u);
    for (int k = 0; k < 9; ++k) bad.F32(k == 6 ? std::nanf("") : 9.0f);
    Send(bad.Frame());
    ZWMessageWriter shortMessage(0x10000008u);
    for (int k = 0; k < 8; ++k) shortMessage.F32(9.0f);
    Send(shortMessage.Frame());
    EXPECT_EQ(GamePostSettings.params[0], 50.0f);
    EXPECT_EQ(GamePostSettings.params[6], 4.0f);
    GamePostSettings = saved;
}
