#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "camera/sequence/sequence_keys.h"
#include "camera/sequence/sequence_player.h"
#include "tests/camera/sequence/sequence_test_support.h"
#include "app/core/byte_io.h"
#include "tests/support/regression_inputs.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/regions/sequence_hooks.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

namespace {

using KeyCallList = std::vector<KeyCall>;

bool Same(const KeyCallList& a, const KeyCallList& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].event != b[i].event || a[i].key != b[i].key || std::fabs(a[i].time - b[i].time) > 1e-4f) return false;
    return true;
}
std::string Show(const KeyCallList& calls) {
    std::string out;
    for (const KeyCall& c : calls) out += std::to_string(c.event) + "/" + std::to_string(c.key) + "@" + std::to_string(c.time) + " ";
    return out;
}

using Player = SequenceFixture;

// The edge cases of the player's step, each a sequence played at rate 1 (a step of dt adds dt
// seconds) and the calls its keys received.
TEST_F(Player, KeysRunByTheIntervalOfEachStep) {
    struct Case {
        const char* what;
        float start, end;      // the key, named by start x 10
        uint32_t trackFlags;   // 0x01, 0x04 mute
        uint8_t keyFlags;      // 0x02 disabled
        float playFrom;
        int steps;             // further steps of dt 1
        KeyCallList calls;
        bool finished;
    };
    const Case cases[] = {
        {"a key inside one step: Start and Update, no End", 0.1f, 0.2f, 0, 0, 0, 2,
         {{kKeyStart, 1, 0.9f}, {kKeyUpdate, 1, 0.9f}}, true},
        {"a key at 0 runs in the step after the play", 0.0f, 5.0f, 0, 0, 0, 1,
         {{kKeyStart, 0, 1.0f}, {kKeyUpdate, 0, 1.0f}}, false},
        {"playing from 3 runs a key of (0, 3] at once", 2.0f, 10.0f, 0, 0, 3.0f, 0,
         {{kKeyStart, 20, 1.0f}, {kKeyUpdate, 20, 1.0f}}, false},
        {"a running key gets Update, then End past its end", 0.5f, 2.2f, 0, 0, 0, 3,
         {{kKeyStart, 5, 0.5f}, {kKeyUpdate, 5, 0.5f}, {kKeyUpdate, 5, 1.5f}, {kKeyEnd, 5, 0.8f}}, false},
        {"a muted track neither runs nor holds", 0.5f, 5.0f, kZWTrackMuted, 0, 0, 1, {}, true},
        {"the second mute bit too", 0.5f, 5.0f, kZWTrackMutedToo, 0, 0, 1, {}, true},
        {"a disabled key holds but does not run", 0.5f, 5.0f, 0, kZWKeyDisabled, 0, 2, {}, false},
    };
    for (const Case& c : cases) {
        KeyCalls().clear();
        TestSequence t;
        TestSequence::Key(t.Track(kTrackScript, c.trackFlags), c.start, c.end, kRecordedKind, c.keyFlags);
        ASSERT_EQ(PrepareSequence(map.get(), &t.s), 1);
        KeyCalls().clear();  // Prepare
        SequencePlay(&t.s, map.get(), c.playFrom, 1.0f);
        for (int i = 0; i < c.steps; ++i) AdvanceSequence(&t.s, map.get(), 1.0f);
        KeyCallList resets;
        for (const KeyCall& k : KeyCalls())
            if (k.event != kKeyReset) resets.push_back(k);
        EXPECT_TRUE(Same(resets, c.calls)) << c.what << ": " << Show(resets);
        EXPECT_EQ(t.s.state.rate == 0.0f, c.finished) << c.what;
    }
}

TEST_F(Player, ALoopingTrackRestartsItsKeysAndNeverFinishes) {
    TestSequence t;
    ZWSequenceTrack* track = t.Track();
    track->loopLength = 2.0f;
    TestSequence::Key(track, 0.5f, 2.0f);
    PrepareSequence(map.get(), &t.s);
    SequencePlay(&t.s, map.get(), 0.0f, 1.0f);
    KeyCalls().clear();
    for (int i = 0; i < 40; ++i) AdvanceSequence(&t.s, map.get(), 0.25f);
    int starts = 0;
    for (const KeyCall& k : KeyCalls()) starts += k.event == kKeyStart;
    EXPECT_EQ(starts, 6);  // (0, 11] of sequence time, a loop every 2 s
    EXPECT_NE(t.s.state.rate, 0.0f);
    // With the loop broken the time offset stands in: the key lies behind, the sequence ends.
    track->flags |= kZWTrackLoopBroken;
    track->timeOffset = 100.0f;
    AdvanceSequence(&t.s, map.get(), 0.25f);
    EXPECT_EQ(t.s.state.rate, 0.0f);
}

TEST_F(Player, ApplyAtTimeOnlyOnAStoppedSequenceAndReverseSteps) {
    TestSequence t;
    TestSequence::Key(t.Track(), 0.5f, 5.0f);
    PrepareSequence(map.get(), &t.s);
    SequencePlay(&t.s, map.get(), 0.0f, 1.0f);
    const float time = t.s.state.time;
    KeyCalls().clear();
    SequenceApplyAtTime(&t.s, map.get());
    EXPECT_TRUE(KeyCalls().empty());
    EXPECT_EQ(t.s.state.time, time);
    // A negative dt steps with ReverseStep and moves the clock on by |dt| x rate.
    AdvanceSequence(&t.s, map.get(), -0.5f);
    ASSERT_EQ(KeyCalls().size(), 2u);
    EXPECT_EQ(KeyCalls()[0].event, kKeyStart | kReverseStep);
    EXPECT_FLOAT_EQ(t.s.state.time, time + 0.5f);
    // Stopped, it applies at the time stored in it and stops again at that time.
    SequenceStop(&t.s, map.get());
    KeyCalls().clear();
    t.s.state.previousTime = 0.0f;
    t.s.state.time = 3.0f;
    SequenceApplyAtTime(&t.s, map.get());
    ASSERT_GE(KeyCalls().size(), 2u);
    EXPECT_EQ(KeyCalls()[0].event, kKeyStart);
    EXPECT_FLOAT_EQ(KeyCalls()[0].time, 2.5f);
    EXPECT_EQ(t.s.state.rate, 0.0f);
    EXPECT_FLOAT_EQ(t.s.state.time, 3.0f + kSequenceStep);
}

void Advance(ZWSequence* s, ZWMap* map, float dt) { AdvanceSequence(s, map, dt); }

TEST_F(Player, TheMapStepsPlayingSequencesAndSkipsToTheirTargets) {
    g_ZWSequenceHooks.advance = Advance;
    ZWSequence* s = static_cast<ZWSequence*>(map->m_sequences[0].AddZeroed(1, sizeof(ZWSequence)));
    s->state.waitCondition = -1;
    ZWSequenceTrack* track = s->tracks.PushBack();
    track->type = kTrackScript;
    TestSequence::Key(track, 0.5f, 50.0f);
    PrepareSequence(map.get(), s);
    SequencePlay(s, map.get(), 0.0f, 1.0f);
    // A stored skip word of 84 is no skip: one step, and the word reads 0 afterwards.
    const uint32_t word = kZWSkipTargetNone;
    std::memcpy(&s->state.skipTarget, &word, 4);
    map->UpdateSequences(0.5f);
    EXPECT_FLOAT_EQ(s->state.time, 1.5f);
    EXPECT_EQ(s->state.skipTarget, 0.0f);
    EXPECT_EQ(map->m_areaSequencePlaying[0], 1);
    // A skip target: steps until the time passes it, then the target is gone.
    s->state.skipTarget = 10.0f;
    map->UpdateSequences(0.5f);
    EXPECT_GE(s->state.time, 10.0f);
    EXPECT_LT(s->state.time, 10.6f);
    EXPECT_EQ(s->state.skipTarget, 0.0f);
    // A held sequence never reaches its target: the skip ends instead of stepping for ever.
    s->state.skipTarget = 100.0f;
    s->state.rate = 0.0f;
    map->UpdateSequences(0.5f);
    EXPECT_EQ(s->state.skipTarget, 0.0f);
    s->FreeTracks();
    g_ZWSequenceHooks.advance = nullptr;
}

using Preparation = SequenceFixture;

uint32_t Prepared(const KeyCall& c) { return c.event == kKeyPrepare ? uint32_t(c.time) : 99u; }

TEST_F(Preparation, KeyOrderByStartThenTrackThenKey) {
    TestSequence t;
    for (int n = 0; n < 2; ++n) {
        ZWSequenceTrack* track = t.Track();
        for (int k = 0; k < 3; ++k) TestSequence::Key(track, 0.0f, 1.0f);
    }
    ASSERT_EQ(PrepareSequence(map.get(), &t.s), 1);
    ASSERT_EQ(t.s.state.keyOrder.Count(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(*t.s.state.keyOrder.At(i), (i / 3) << 10 | (i % 3)) << "all at 0: scale 0";
    // The first preparation sends Prepare with time 1, every later one with 0.
    ASSERT_EQ(KeyCalls().size(), 6u);
    EXPECT_EQ(Prepared(KeyCalls()[0]), 1u);
    KeyCalls().clear();
    PrepareSequence(map.get(), &t.s);
    ASSERT_EQ(KeyCalls().size(), 6u);
    for (const KeyCall& c : KeyCalls()) EXPECT_EQ(Prepared(c), 0u);

    // Starts from the map data that are negative, not numbers or beyond the span give no negative word.
    TestSequence odd;
    ZWSequenceTrack* track = odd.Track();
    for (float start : {4.0f, -3.0f, NAN, 1e30f, 2.0f}) TestSequence::Key(track, start, 5.0f);
    PrepareSequence(map.get(), &odd.s);
    int32_t last = -1;
    for (int i = 0; i < odd.s.state.keyOrder.Count(); ++i) {
        const int32_t w = *odd.s.state.keyOrder.At(i);
        EXPECT_GE(w, 0);
        EXPECT_GE(w, last);
        EXPECT_LE(w >> 18, 8191);
        last = w;
    }
}

TEST_F(Preparation, PreparingEmptiesTheExplicitRegions) {
    ASSERT_EQ(map->AddExplicitRegion(3), 1);
    TestSequence t;
    PrepareSequence(map.get(), &t.s);
    EXPECT_FALSE(map->IsExplicitRegion(3));
}

// A sequence whose key order words cannot hold it is refused with its name, and plays nothing.
TEST_F(Preparation, TooManyTracksOrKeysAreRefused) {
    for (int tracks : {257, 1}) {
        TestSequence t;
        std::strcpy(t.s.name, tracks > 1 ? "Wide" : "Long");
        for (int i = 0; i < tracks; ++i) TestSequence::Key(t.Track(), 0.5f, 1.0f);
        if (tracks == 1)
            for (int k = 0; k < 1024; ++k) TestSequence::Key(t.s.tracks.At(0), 0.5f, 1.0f);
        ConsoleCapture console;
        EXPECT_EQ(PrepareSequence(map.get(), &t.s), 0);
        EXPECT_TRUE(console.Saw(tracks > 1 ? "\"Wide\" has 257 tracks" : "\"Long\" track 0 has 1025 keys"));
        EXPECT_EQ(t.s.state.keyOrder.Count(), 0);
        KeyCalls().clear();
        SequencePlay(&t.s, map.get(), 0.0f, 1.0f);
        AdvanceSequence(&t.s, map.get(), 1.0f);
        EXPECT_EQ(t.s.state.rate, 0.0f);
        EXPECT_TRUE(KeyCalls().empty());
    }
}

// The loader allocates every key by the kind tables the player dispatches by: a sequence with a track
// of every category and a key of every kind reads back with each payload of its kind's size.
TEST(SequenceKinds, TheLoaderSizesEveryKindByTheKindTables) {
    std::unique_ptr<ZWMap> map(new ZWMap);
    ASSERT_EQ(ZWBuildDemoAct(*map), 1);
    map->SelectAreaQuiet(0);
    ZWSequence* s = static_cast<ZWSequence*>(map->m_sequences[0].AddZeroed(1, sizeof(ZWSequence)));
    s->uid = 77;
    std::strcpy(s->name, "EveryKind");
    for (int c = 0; c < kZWSequenceCategories; ++c) {
        ZWSequenceTrack* t = s->tracks.PushBack();
        t->type = uint32_t(c);
        for (int k = 0; k < ZWSequenceKindCount(c); ++k) {
            ZWSequenceKey* key = t->keys.PushBack();
            key->kind = uint8_t(k);
            key->SetData(c, nullptr, 0);
        }
    }
    const std::vector<uint8_t> act = ZWSaveActData(*map);
    ASSERT_EQ(ZWLoadActData(*map, act.data(), act.size()).code, kZWMapDataOk);
    const int i = map->FindIndexByUid(kUidSequence, 77);
    s = static_cast<ZWSequence*>(map->m_sequences[0].At(i, sizeof(ZWSequence)));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->tracks.Count(), kZWSequenceCategories);
    int kinds = 0;
    for (int c = 0; c < kZWSequenceCategories; ++c)
        for (int k = 0; k < ZWSequenceKindCount(c); ++k, ++kinds) {
            const ZWSequenceKey* key = s->tracks.At(c)->keys.At(k);
            ASSERT_NE(key, nullptr);
            EXPECT_EQ(int(key->size), GetKeyKindPayloadSize(c, k)) << ZWSequenceCategoryName(c) << " " << k;
            EXPECT_EQ(key->size, ZWSequenceKindDescriptor(c, k)->payloadSize);
        }
    EXPECT_EQ(kinds, 1 + 17 + 21 + 14 + 6 + 1 + 4 + 7 + 4 + 12 + 44 + 24);
    EXPECT_EQ(GetKeyKindPayloadSize(12, 0), 0);
    EXPECT_EQ(GetKeyKindPayloadSize(10, 44), 0);
    EXPECT_STREQ(ZWSequenceKindDescriptor(10, 12)->name, "Loop");
}

// A 257-track sequence in the map data is refused when the act loads (its tracks are prepared there).
TEST(SequenceKinds, AnOversizedSequenceIsRefusedAtLoad) {
    std::unique_ptr<ZWMap> map(new ZWMap);
    ASSERT_EQ(ZWBuildDemoAct(*map), 1);
    map->SelectAreaQuiet(0);
    ZWSequence* s = static_cast<ZWSequence*>(map->m_sequences[0].AddZeroed(1, sizeof(ZWSequence)));
    std::strcpy(s->name, "TooWide");
    for (int i = 0; i < 257; ++i) s->tracks.PushBack()->type = kTrackScript;
    const std::vector<uint8_t> act = ZWSaveActData(*map);
    ZWRegionHooksTable saved = g_ZWRegionHooks;
    g_ZWRegionHooks.linkSequenceTracks = [](ZWMap* m, ZWSequence* q) { PrepareSequence(m, q); };
    ConsoleCapture console;
    ASSERT_EQ(ZWLoadActData(*map, act.data(), act.size()).code, kZWMapDataOk);
    map->RebuildEdges();  // the area made live, as the game's selection of it does
    EXPECT_TRUE(console.Saw("Sequences: \"TooWide\" has 257 tracks, at most 256 can play; it is not prepared"))
        << console.Take();
    g_ZWRegionHooks = saved;
}

// The region case of a Light track: the lights of the region under the sequence's rectangle whose
// group bits meet the track's mask; a mask of 0 addresses none.
TEST_F(Preparation, RegionLightTracksWalkTheRegionsLights) {
    const std::vector<uint8_t> act = ZWMakeDemoActFile();
    ASSERT_EQ(ZWLoadActData(*map, act.data(), act.size()).code, kZWMapDataOk);
    map->RebuildEdges();
    const int light = map->FindIndexByUid(kUidLight, 3001);
    ZWLight* l = map->m_lights.At(0, light);
    ASSERT_NE(l, nullptr);
    l->fileValue1 = 0x6;
    TestSequence t;
    t.s.valueA = 1;  // room 1
    ZWSequenceTrack* track = t.Track(kTrackLight);
    track->qualifier = kZWRegionLightsMarker;
    ZWSequenceKey* key = TestSequence::Key(track, 0.0f, 1.0f, 0);
    SetUpLightTrack(map.get(), &t.s, track);
    EXPECT_EQ(track->target, map->GetRectRegion(map->FindIndexByUid(kUidRect, 1)));
    for (uint32_t mask : {0x0u, 0x2u, 0x8u}) {
        track->lightMask = mask;
        LightWalk walk(map.get(), track, key, kKeyStart, 0.0f);
        const int first = walk.Next();
        EXPECT_EQ(first, mask & 0x6u ? light : -1) << mask;
        if (first >= 0) { EXPECT_EQ(walk.Next(), -1); }
    }
    LightWalk prepare(map.get(), track, key, kKeyPrepare, 1.0f);
    EXPECT_EQ(prepare.Next(), -1);
    // A sequence without its rectangle addresses no lights.
    t.s.valueA = 99999;
    SetUpLightTrack(map.get(), &t.s, track);
    EXPECT_EQ(track->target, -1);
}

// A "Debris" key whose definition names one asset twice preloads it once.
TEST_F(Preparation, DebrisAssetsArePreloadedOnce) {
    std::unique_ptr<QenMap> game(new QenMap);
    ASSERT_EQ(ZWBuildDemoAct(*game), 1);
    game->SelectAreaQuiet(0);
    QenDebrisGroup group;
    group.uid = 9555;
    group.entries.push_back({{0x00000001u, 0, 0, 0, 0, 0, 0}});
    group.entries.push_back({{0x00000001u, 0, 0, 0, 0, 0, 0}});
    group.entries.push_back({{0xFFFFFFFFu, 0, 0, 0, 0, 0, 0}});
    game->Area(0)->debris.push_back(group);
    UidTableAdd(kUidDebrisGroup, 9555, int(game->Area(0)->debris.size()) - 1);
    TestSequence t;
    ZWSequenceTrack* track = t.Track(kTrackGame);
    for (int i = 0; i < 2; ++i) {
        ZWSequenceKey* key = TestSequence::Key(track, 0.0f, 1.0f, 36);
        StoreLE32(key->data + 20, 9555);
    }
    KLTArrayOf<uint32_t> set = {};
    CollectSequenceDebrisAssets(&t.s, game.get(), set);
    ASSERT_EQ(set.Count(), 1);
    EXPECT_EQ(*set.At(0), uint32_t(game->GetAssetGroup(0)->GetAssetIndexOfKind(5, 1)));
    set.Free();
}

}  // namespace

namespace {
uint32_t FilterWord(int mode, int sequence, int first, int second) {
    return uint32_t(mode) << 28 | (uint32_t(sequence) & 0xFFFu) << 16 | (uint32_t(first) & 0xFFu) << 8 | (uint32_t(second) & 0xFFu);
}
}  // namespace

TEST(SequenceKeyFilters, WordsMatchByModeSequenceAndSelectors) {
    const struct {
        uint32_t word;
        int sequence, track, category, key, kind;
        int match;
    } kCases[] = {
        {FilterWord(1, -1, -1, -1), 3, 0, 9, 0, 1, 1},
        {FilterWord(1, 3, 2, 5), 3, 2, 9, 5, 1, 1},
        {FilterWord(1, 3, 2, 5), 4, 2, 9, 5, 1, 0},   // another sequence
        {FilterWord(1, 3, 2, 5), 3, 2, 9, 6, 1, 0},   // another key
        {FilterWord(2, -1, 9, -1), 7, 0, 9, 4, 12, 1},  // every key of category 9 anywhere
        {FilterWord(2, -1, 9, -1), 7, 9, 8, 4, 12, 0},  // mode 2 does not look at the track index
        {FilterWord(2, -1, -1, 12), 0, 0, 1, 0, 12, 1},
        {FilterWord(3, -1, -1, -1), 0, 0, 0, 0, 0, 0},  // other modes never match
        {FilterWord(0, -1, -1, -1), 0, 0, 0, 0, 0, 0},
        {FilterWord(1, 2047, -1, -1), 2047, 0, 0, 0, 0, 1},  // the largest sequence index, not read as negative
    };
    for (const auto& c : kCases)
        EXPECT_EQ(MatchKeyFilter(c.word, c.sequence, c.track, c.category, c.key, c.kind), c.match) << std::hex << c.word;
}

TEST_F(Player, TheKeyFilterDecidesWhichKeysRunAndLoopsWrap) {
    ZWSequenceTrack track = {};
    track.loopStart = 2.0f, track.loopLength = 3.0f;
    EXPECT_FLOAT_EQ(WrapTrackTime(track, 7.5f), 4.5f);  // 2 + (7.5 - 2) mod 3: the loop counts from its start

    const SequenceKeyFilter saved = g_SequenceKeyFilter;
    const struct {
        int32_t off, count;
        uint32_t word;
        size_t calls;
    } kCases[] = {
        {1, 0, 0, 2},                                       // off: every key runs
        {0, 0, 0, 0},                                       // on with an empty list: none
        {0, 1, FilterWord(2, -1, kTrackScript, -1), 2},    // its track's category
        {0, 1, FilterWord(2, -1, kTrackScript + 1, -1), 0},
        {0, 1, FilterWord(1, -1, 0, 0), 2},                 // track 0, key 0
        {0, 1, FilterWord(1, -1, 0, 1), 0},
    };
    for (const auto& c : kCases) {
        g_SequenceKeyFilter.off = c.off, g_SequenceKeyFilter.count = c.count, g_SequenceKeyFilter.words[0] = c.word;
        TestSequence t;
        TestSequence::Key(t.Track(kTrackScript, 0), 0.1f, 0.2f, kRecordedKind, 0);
        ASSERT_EQ(PrepareSequence(map.get(), &t.s), 1);
        KeyCalls().clear();
        SequencePlay(&t.s, map.get(), 0.0f, 1.0f);
        AdvanceSequence(&t.s, map.get(), 1.0f);
        size_t ran = 0;
        for (const KeyCall& k : KeyCalls()) ran += k.event != kKeyReset;
        EXPECT_EQ(ran, c.calls) << c.off << " " << std::hex << c.word;
    }
    g_SequenceKeyFilter = saved;
}
