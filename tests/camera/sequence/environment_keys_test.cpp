#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "app/core/byte_io.h"
#include "camera/sequence/sequence_keys.h"
#include "camera/sequence/sequence_player.h"
#include "render/batch/batch_services.h"
#include "render/env_probe.h"
#include "render/lighting/game/game_post_effects.h"
#include "tests/camera/sequence/sequence_test_support.h"
#include "world/graphs/graph_routines.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

namespace {

// The keys that blend the screen fade, the post-process values, the environment block, the probes' tint and a
// content item's wetness, over the demo act with the engine's handlers.
class EnvironmentKeys : public SequenceFixture {
protected:
    void SetUp() override {
        SequenceFixture::SetUp();
        const std::vector<uint8_t> act = ZWMakeDemoActFile();
        ASSERT_EQ(ZWLoadActData(*map, act.data(), act.size()).code, kZWMapDataOk);
        InstallEngineSequenceHandlers();
        savedPost = GamePostSettings;
    }
    void TearDown() override {
        GamePostSettings = savedPost;
        SequenceFixture::TearDown();
    }
    void Run(ZWSequenceTrack* t, ZWSequenceKey* k, uint32_t event, float time) {
        SequenceKeyDispatch(t, k->kind, event, map.get(), &seq.s, k, time);
    }
    static void SetFloats(ZWSequenceKey* k, int at, std::initializer_list<float> v) {
        for (float f : v) std::memcpy(k->data + at, &f, 4), at += 4;
    }
    TestSequence seq;
    PostProcessSettings savedPost;
};

// Fade Out rises to the payload colour, Fade In falls from the colour the word holds; each component is
// clamped, no time changes nothing, and the ends leave the word fully faded or cleared.
TEST_F(EnvironmentKeys, FadesWriteTheMapsFadeWord) {
    ZWSequenceTrack* t = seq.Track(kTrackGame);
    ZWSequenceKey* out = TestSequence::Key(t, 0.0f, 1.5f, 8);
    SetFloats(out, 0, {0.5f, 1.5f, -1.0f});
    ZWSequenceKey* in = TestSequence::Key(t, 2.0f, 3.5f, 9);
    ZWSequenceKey* flash = TestSequence::Key(t, 4.0f, 4.0f, 8);
    SetFloats(flash, 0, {1.0f, 1.0f, 1.0f});
    const struct {
        ZWSequenceKey* key;
        uint32_t event;
        float time;
        uint32_t before, after;
    } kSteps[] = {
        {out, kKeyStart, 0.0f, 0, 0x007FFF00u},
        {out, kKeyUpdate | kReverseStep, 0.75f, 0, 0x7F7FFF00u},
        {out, kKeyUpdate, 1e23f, 0x7F7FFF00u, 0x7F7FFF00u},
        {out, kKeyUpdate, 3.0f, 0, 0xFF7FFF00u},
        {out, kKeyEnd, 0.1f, 0, 0xFF7FFF00u},
        {in, kKeyStart, 0.0f, 0x80336699u, 0xFF336699u},  // the colour comes from the word
        {in, kKeyUpdate, 0.75f, 0, 0x7F336699u},
        {in, kKeyEnd, 0.0f, 0xFF336699u, 0},
        {flash, kKeyUpdate, 0.0f, 0, 0xFFFFFFFFu},  // zero length: at its end at once
    };
    for (const auto& s : kSteps) {
        map->m_screenFade = s.before;
        Run(t, s.key, s.event, s.time);
        EXPECT_EQ(map->m_screenFade, s.after) << s.key->kind << " " << s.event << " " << s.time;
    }
}

// "Set HDR Param": the start value from the current settings, a smooth step to the target into the current
// (clamped as the settings clamp) and the map's target values; a parameter outside 0..8 is parameter 0.
TEST_F(EnvironmentKeys, HdrParamBlendsTheCurrentAndTargetValues) {
    ZWSequenceTrack* t = seq.Track(kTrackGame);
    ZWSequenceKey* k = TestSequence::Key(t, 0.0f, 2.0f, 14);
    const struct {
        int32_t index;
        float start, target, time;
        int read;  // the parameter that moves
        float current, mapTarget;
    } kCases[] = {{3, 9.0f, 21.0f, 1.0f, 3, 15.0f, 15.0f}, {3, 9.0f, 21.0f, 2.0f, 3, 21.0f, 21.0f},
                  {3, 9.0f, 21.0f, 1e23f, 3, 9.0f, 0.0f},  {12, 0.4f, 0.8f, 2.0f, 0, 0.8f, 0.8f},
                  {-1, 0.4f, 0.6f, 0.5f, 0, 0.43125f, 0.43125f}, {0, 0.5f, 200.0f, 2.0f, 0, 100.0f, 200.0f}};
    for (const auto& c : kCases) {
        GamePostSettings.SetParam(c.read, c.start);
        map->m_liveHDR[1].values[c.read] = 0.0f;
        StoreLE32(k->data, uint32_t(c.index));
        SetFloats(k, 4, {c.target});
        Run(t, k, kKeyStart, c.time == 1e23f ? 1e23f : 0.0f);
        Run(t, k, kKeyUpdate, c.time);
        EXPECT_NEAR(GetPostProcessValue(map.get(), c.read), c.current, 1e-4f) << c.index << " " << c.time;
        EXPECT_NEAR(map->m_liveHDR[1].values[c.read], c.mapTarget, 1e-4f) << c.index << " " << c.time;
    }
}

// "Set Water Param": each selector names its value (or its three) of the environment block; past selector 12
// nothing moves. "Reset Water Params" gives back the region's values, to the target with its flag.
TEST_F(EnvironmentKeys, WaterParamSelectorsAndReset) {
    ZWSequenceTrack* t = seq.Track(kTrackGame);
    ZWSequenceKey* k = TestSequence::Key(t, 0.0f, 2.0f, 19);
    SetFloats(k, 16, {4.0f, 5.0f, 6.0f});
    const struct {
        int32_t selector;
        int first, count;
    } kCases[] = {{0, 0, 1}, {5, 5, 1}, {6, 16, 3}, {7, 20, 3}, {8, 12, 3}, {9, 8, 1}, {12, 11, 1}, {13, 0, 0},
                  {-1, 0, 0}};
    for (const auto& c : kCases) {
        for (int i = 0; i < kEnvironmentValues; ++i) SetEnvironmentValue(i, 2.0f, map.get());
        StoreLE32(k->data, uint32_t(c.selector));
        Run(t, k, kKeyStart, 0.0f);
        Run(t, k, kKeyUpdate, 1.0f);
        for (int i = 0; i < kEnvironmentValues; ++i) {
            const bool moves = i >= c.first && i < c.first + c.count;
            const float half = moves ? (2.0f + 4.0f + float(i - c.first)) / 2.0f : 2.0f;
            ASSERT_FLOAT_EQ(GetEnvironmentValue(map.get(), i), half) << c.selector << " value " << i;
        }
        Run(t, k, kKeyUpdate, 1e23f);
        if (c.count) {
            EXPECT_FLOAT_EQ(GetEnvironmentValue(map.get(), c.first), 3.0f) << c.selector;
        }
    }
    ZWSequenceKey* reset = TestSequence::Key(t, 3.0f, 3.0f, 20);
    for (int flag : {0, 1}) {
        SetEnvironmentValue(0, 9.0f, map.get());
        StoreLE32(reset->data, uint32_t(flag));
        Run(t, reset, kKeyStart, 1e23f);
        EXPECT_FLOAT_EQ(GetEnvironmentValue(map.get(), 0), 9.0f) << "no time: no reset";
        Run(t, reset, kKeyStart, 0.0f);
        EXPECT_FLOAT_EQ(GetEnvironmentValue(map.get(), 0), map->m_defaultWaterParams.params1[0]);
        EXPECT_FLOAT_EQ(map->m_liveWaterParams[1].params1[0], flag ? map->m_defaultWaterParams.params1[0] : 9.0f);
    }
}

// "Tint Probe": the probe the track's target names, from its colour at the start to the key's, fourth
// component 0; no probe of that key (or one being released) takes nothing.
TEST_F(EnvironmentKeys, TintProbeBlendsTheProbesColour) {
    KLEnvProbe probe, leaving;
    probe.key = 0x5001, leaving.key = 0x5002, leaving.releasePending = 1;
    KLEnvProbe* saved[2] = {EnvProbeTable.probes[10], EnvProbeTable.probes[11]};
    EnvProbeTable.probes[10] = &probe, EnvProbeTable.probes[11] = &leaving;
    ZWSequenceTrack* t = seq.Track(kTrackCamera);
    ZWSequenceKey* k = TestSequence::Key(t, 0.0f, 2.0f, 15);
    SetFloats(k, 0, {0.0f, 0.5f, 3.0f, 1.0f});
    for (uint32_t key : {0x5001u, 0x5002u, 0x5003u}) {
        t->targetUid = key;
        Run(t, k, kKeyStart, 0.0f);
        Run(t, k, kKeyUpdate, 1.0f);
        Run(t, k, kKeyUpdate, 1e23f);
    }
    const float want[4] = {0.5f, 0.75f, 2.0f, 0.0f};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(probe.colour[i], want[i]) << i;
    for (float c : leaving.colour) EXPECT_FLOAT_EQ(c, 1.0f);
    // Zero length: the target at once.
    t->targetUid = 0x5001;
    ZWSequenceKey* at = TestSequence::Key(t, 3.0f, 3.0f, 15);
    SetFloats(at, 0, {0.25f, 0.25f, 0.25f, 1.0f});
    Run(t, at, kKeyStart, 0.0f);
    EXPECT_FLOAT_EQ(probe.colour[0], 0.25f);
    EnvProbeTable.probes[10] = saved[0], EnvProbeTable.probes[11] = saved[1];
}

// Content "Set Wet": from the item's wetness at the start to the target by the key's smooth step; no time, a
// missing item and a target that is no number change nothing.
TEST_F(EnvironmentKeys, SetWetBlendsTheContentsWetness) {
    ASSERT_GT(map->m_content.count[0], 0);
    ZWContent* c = map->GetContent(0);
    ZWSequenceTrack* t = seq.Track(kTrackContent);
    t->target = 0;
    ZWSequenceKey* k = TestSequence::Key(t, 0.0f, 2.0f, 13);
    const struct {
        float target, time, start, after;
    } kCases[] = {{80.0f, 1.0f, 0.0f, 40.0f}, {80.0f, 0.5f, 20.0f, 29.375f}, {80.0f, 1e23f, 20.0f, 20.0f},
                  {NAN, 1.0f, 20.0f, 20.0f}};
    for (const auto& s : kCases) {
        c->wetness = s.start;
        SetFloats(k, 0, {s.target});
        Run(t, k, kKeyStart, s.time == 1e23f ? 1e23f : 0.0f);
        Run(t, k, kKeyUpdate, s.time);
        EXPECT_FLOAT_EQ(c->wetness, s.after) << s.target << " " << s.time;
    }
    t->target = 1 << 20;
    Run(t, k, kKeyStart, 0.0f);
    c->wetness = 0.0f;
}

// The demo act's opening pan starts black and lifts its fade over its first second, the word cleared at the end.
TEST_F(EnvironmentKeys, TheOpeningPanFadesInFromBlack) {
    const int index = map->FindIndexByUid(kUidSequence, 8009);
    ASSERT_GE(index, 0);
    ZWSequence* pan = static_cast<ZWSequence*>(map->m_sequences[0].At(index, sizeof(ZWSequence)));
    ASSERT_EQ(PrepareSequence(map.get(), pan), 1);
    SequencePlay(pan, map.get(), 0.0f, kSequenceStep);
    uint32_t last = 0x100u;
    for (int step = 0; step < 45; ++step) {
        AdvanceSequence(pan, map.get(), 1.0f);
        const uint32_t alpha = map->m_screenFade >> 24;
        EXPECT_LE(alpha, last) << step;
        EXPECT_EQ(map->m_screenFade & 0xFFFFFFu, 0u) << "black";
        if (step == 0) {
            EXPECT_GE(alpha, 240u);
        }
        last = alpha;
    }
    EXPECT_EQ(map->m_screenFade, 0u);
    SequenceStop(pan, map.get());
}

}  // namespace
