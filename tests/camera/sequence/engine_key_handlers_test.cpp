#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "app/core/byte_io.h"
#include "camera/sequence/sequence_game_services.h"
#include "camera/sequence/sequence_keys.h"
#include "camera/sequence/sequence_player.h"
#include "camera/sequence/sequence_services.h"
#include "render/lighting/game/game_post_effects.h"
#include "tests/camera/sequence/sequence_test_support.h"
#include "world/map.h"
#include "world/regions/particle_starts.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

namespace {

std::vector<std::string>& Animation() {
    static std::vector<std::string> calls;
    return calls;
}

// The engine's handlers over the demo act, with the model animation services recorded.
class EngineKeys : public SequenceFixture {
protected:
    void SetUp() override {
        SequenceFixture::SetUp();
        const std::vector<uint8_t> act = ZWMakeDemoActFile();
        ASSERT_EQ(ZWLoadActData(*map, act.data(), act.size()).code, kZWMapDataOk);
        map->RebuildEdges();
        InstallEngineSequenceHandlers();
        RegisterSequenceKeyHandler(kTrackScript, RecordKey, kRecordedKind);
        Animation().clear();
        g_SequenceServices.setAnimationRate = [](uint32_t, float rate) { Animation().push_back("rate " + std::to_string(rate)); };
        g_SequenceServices.playAnimation = [](uint32_t, int32_t a, float t) {
            Animation().push_back("play " + std::to_string(a) + " " + std::to_string(t));
            return 1;
        };
        g_SequenceServices.stopAnimation = [](uint32_t) { Animation().push_back("stop"); };
    }
    void TearDown() override {
        g_SequenceServices = {};
        for (ZWSequence* s : added) s->FreeTracks();
        SequenceFixture::TearDown();
    }
    // A sequence of the map's current area, with its uid in the table.
    ZWSequence* AddSequence(uint32_t uid) {
        ZWSequence* s = static_cast<ZWSequence*>(map->m_sequences[0].AddZeroed(1, sizeof(ZWSequence)));
        s->uid = uid;
        s->state.waitCondition = -1;
        UidTableAdd(kUidSequence, uid, map->m_sequences[0].Count() - 1);
        added.clear();
        for (int i = 0; i < map->m_sequences[0].Count(); ++i) {
            auto* q = static_cast<ZWSequence*>(map->m_sequences[0].At(i, sizeof(ZWSequence)));
            if (q->uid >= 60000) added.push_back(q);
        }
        return s;
    }
    static ZWSequenceTrack* Track(ZWSequence* s, uint32_t type, uint32_t target = 0) {
        ZWSequenceTrack* t = s->tracks.PushBack();
        t->type = type;
        t->targetUid = target;
        t->target = -1;
        return t;
    }
    std::vector<ZWSequence*> added;
};

TEST_F(EngineKeys, PlayAnimationPastItsLengthStopsInTheSameCall) {
    ZWSequence* s = AddSequence(60001);
    ZWSequenceTrack* t = Track(s, kTrackContent, 2004);
    ZWSequenceKey* key = TestSequence::Key(t, 0.0f, 2.0f, 0);
    PrepareSequence(map.get(), s);
    ZWContent* c = map->GetContent(t->target);
    ASSERT_NE(c, nullptr);
    c->modelInstance = 77;
    SequenceKeyDispatch(t, 0, kKeyUpdate, map.get(), s, key, 1.0f);
    SequenceKeyDispatch(t, 0, kKeyUpdate, map.get(), s, key, 3.0f);
    const std::vector<std::string> want = {"rate 0.033333", "play 1 1.000000", "rate 0.000000",
                                           "rate 0.033333", "play 1 2.000000", "stop", "rate 0.000000"};
    EXPECT_EQ(Animation(), want);
    // While the sequence is skipped, no animation starts.
    Animation().clear();
    s->state.skipTarget = 5.0f;
    SequenceKeyDispatch(t, 0, kKeyUpdate, map.get(), s, key, 1.0f);
    EXPECT_TRUE(Animation().empty());
    c->modelInstance = 0;
}

TEST_F(EngineKeys, StartSequenceInsideASkipAppliesItsTarget) {
    ZWSequence* b = AddSequence(60003);
    TestSequence::Key(Track(b, kTrackScript), 10.0f, 20.0f);
    ZWSequence* a = AddSequence(60002);
    b = static_cast<ZWSequence*>(map->m_sequences[0].At(map->FindIndexByUid(kUidSequence, 60003), sizeof(ZWSequence)));
    ZWSequenceKey* start = TestSequence::Key(Track(a, kTrackScript), 0.0f, 0.1f, 3);
    StoreLE32(start->data, 60003);
    PrepareSequence(map.get(), b);
    PrepareSequence(map.get(), a);
    ZWSequenceTrack* track = a->tracks.At(0);
    KeyCalls().clear();
    a->state.skipTarget = 5.0f;
    SequenceKeyDispatch(track, 3, kKeyStart, map.get(), a, start, 0.0f);
    EXPECT_EQ(b->state.rate, 0.0f);
    EXPECT_GE(b->state.time, 1000.0f);
    ASSERT_FALSE(KeyCalls().empty());
    EXPECT_EQ(KeyCalls()[0].event, kKeyStart);  // the target's key at 10 ran at once
    // Not skipped: the target plays from 0.
    a->state.skipTarget = 0.0f;
    SequenceKeyDispatch(track, 3, kKeyStart, map.get(), a, start, 0.0f);
    EXPECT_FLOAT_EQ(b->state.rate, kSequenceStep);
}

TEST_F(EngineKeys, ALoopOfCountTwoLoopsTwiceAndRunsOnAtTheThirdEnd) {
    ZWSequence* s = AddSequence(60004);
    ZWSequenceKey* loop = TestSequence::Key(Track(s, kTrackGame), 0.0f, 1.0f, 12);
    StoreLE32(loop->data, 2);
    TestSequence::Key(Track(s, kTrackScript), 0.0f, 1.5f);
    PrepareSequence(map.get(), s);
    SequencePlay(s, map.get(), 0.0f, 1.0f);
    int back = 0;
    float last = s->state.time;
    for (int i = 0; i < 60 && s->state.rate != 0.0f; ++i) {
        AdvanceSequence(s, map.get(), 0.1f);
        back += s->state.time < last;
        last = s->state.time;
    }
    EXPECT_EQ(back, 2);
    EXPECT_EQ(s->state.rate, 0.0f);
    EXPECT_EQ(LoadLE32(loop->data + 4), 3u);
}

TEST_F(EngineKeys, WaitForRegionLoadHoldsUnlessSkipping) {
    ZWSequence* s = AddSequence(60005);
    ZWSequenceKey* key = TestSequence::Key(Track(s, kTrackGame), 2.0f, 3.0f, 21);
    StoreLE32(key->data, 3);  // room 3, not loaded in this map
    PrepareSequence(map.get(), s);
    ASSERT_GE(int32_t(LoadLE32(key->data + 4)), 0);
    ZWSequenceTrack* t = s->tracks.At(0);
    for (float skip : {0.0f, 9.0f}) {
        s->state.time = 2.5f;
        s->state.skipTarget = skip;
        SequenceKeyDispatch(t, 21, kKeyUpdate, map.get(), s, key, 0.5f);
        EXPECT_FLOAT_EQ(s->state.time, skip == 0.0f ? 2.0f - kSequenceStep : 2.5f) << skip;
        EXPECT_NE(s->state.stepCameraFlags & kStepHeldAtKey, 0u);
    }
}

TEST_F(EngineKeys, FlashMovieNamesLoseALgnSuffixInAnyCase) {
    ZWSequence* s = AddSequence(60006);
    ZWSequenceTrack* t = Track(s, kTrackGame);
    const char* names[][2] = {{"intro.lgn", "intro"}, {"Intro.LGN", "Intro"}, {"a.LgN", "a"}, {"hud.lgnx", "hud.lgnx"}};
    for (const auto& n : names) {
        for (int kind : {6, 10, 24}) {
            ZWSequenceKey* key = TestSequence::Key(t, 0.0f, 1.0f, kind);
            std::memcpy(key->data, n[0], std::strlen(n[0]));
            SequenceKeyDispatch(t, kind, kKeyPrepare, map.get(), s, key, 1.0f);
            EXPECT_STREQ(reinterpret_cast<const char*>(key->data), n[1]) << kind;
        }
    }
    // A name that fills its 128 bytes without an end is read no further.
    ZWSequenceKey* full = TestSequence::Key(t, 0.0f, 1.0f, 6);
    std::memset(full->data, 'x', 144);
    std::memcpy(full->data + 124, ".LGN", 4);
    SequenceKeyDispatch(t, 6, kKeyPrepare, map.get(), s, full, 1.0f);
    EXPECT_EQ(full->data[124], 0);
}

TEST_F(EngineKeys, FollowSplineByPeriodOrLengthFacingAlongThePath) {
    ZWSequence* s = AddSequence(60007);
    ZWSequenceTrack* t = Track(s, kTrackContent, 2001);
    ZWSequenceKey* key = TestSequence::Key(t, 0.0f, 10.0f, 3);
    StoreLE32(key->data, 5001);
    StoreLE32(key->data + 8, 1);
    PrepareSequence(map.get(), s);
    const ZWSpline* spline = map->m_splines.At(0, map->FindIndexByUid(kUidSpline, 5001));
    ASSERT_NE(spline, nullptr);
    ZWContent* c = map->GetContent(t->target);
    ASSERT_NE(c, nullptr);
    struct Case {
        float period, time, fraction;
    };
    for (const Case& k : {Case{0.0f, 5.0f, 0.5f}, Case{20.0f, 5.0f, 0.25f}, Case{0.0f, 9.95f, 0.995f}}) {
        float period = k.period;
        std::memcpy(key->data + 4, &period, 4);
        SequenceKeyDispatch(t, 3, kKeyUpdate, map.get(), s, key, k.time);
        Vec3 p, q;
        spline->GetPointAtFraction(k.fraction, p);
        EXPECT_NEAR(c->position.x, p.x, 0.01f) << k.fraction;
        EXPECT_NEAR(c->position.y, p.y, 0.01f) << k.fraction;
        // Past 0.98 the direction comes from behind the point.
        spline->GetPointAtFraction(k.fraction > 0.98f ? k.fraction - 0.02f : k.fraction + 0.02f, q);
        const Vec3 d = Vec3Normalise(k.fraction > 0.98f ? Vec3Sub(p, q) : Vec3Sub(q, p));
        EXPECT_NEAR(c->orientationA.x, d.x, 1e-3f) << k.fraction;
        EXPECT_NEAR(c->orientationA.y, d.y, 1e-3f) << k.fraction;
        EXPECT_NEAR(c->orientationB.z, -1.0f, 1e-3f) << "up is -z for a level path";
    }
}

// "Set Orientation" turns the content's frame from the one captured at Start to the key's through the
// frame blend: smoothstep of time / length, a zero-length key at once, and a half turn that would blend
// through a zero forward keeps the captured frame instead of a zero one.
TEST_F(EngineKeys, SetOrientationBlendsTheCapturedFrameToTheKeysFrame) {
    ZWSequence* s = AddSequence(60008);
    ZWSequenceTrack* t = Track(s, kTrackContent, 2001);
    ZWSequenceKey* key = TestSequence::Key(t, 0.0f, 2.0f, 2);
    PrepareSequence(map.get(), s);
    ZWContent* c = map->GetContent(t->target);
    ASSERT_NE(c, nullptr);
    const float h = 0.70710678f;
    struct Case {
        const char* what;
        Vec3 to;
        float end, time;
        Vec3 forward;
    };
    const Case cases[] = {
        {"a quarter turn, half way (smoothstep 0.5)", MakeVec3(0, 1, 0), 2.0f, 1.0f, MakeVec3(h, h, 0)},
        {"a quarter turn, a quarter in (smoothstep 0.15625)", MakeVec3(0, 1, 0), 2.0f, 0.5f,
         Vec3Normalise(MakeVec3(0.84375f, 0.15625f, 0))},
        {"a zero-length key stores the target", MakeVec3(0, 1, 0), 0.0f, 0.0f, MakeVec3(0, 1, 0)},
        {"a half turn half way keeps the captured frame", MakeVec3(-1, 0, 0), 2.0f, 1.0f, MakeVec3(1, 0, 0)},
    };
    for (const Case& k : cases) {
        c->orientationA = Vec4{1, 0, 0, 0};
        c->orientationB = Vec4{0, 0, -1, 0};
        key->end = k.end;
        const Vec3 up = MakeVec3(0, 0, -1);
        std::memcpy(key->data, &k.to, sizeof k.to);
        std::memcpy(key->data + 16, &up, sizeof up);
        SequenceKeyDispatch(t, 2, kKeyStart, map.get(), s, key, 0.0f);
        SequenceKeyDispatch(t, 2, kKeyUpdate, map.get(), s, key, k.time);
        EXPECT_NEAR(c->orientationA.x, k.forward.x, 1e-5f) << k.what;
        EXPECT_NEAR(c->orientationA.y, k.forward.y, 1e-5f) << k.what;
        EXPECT_NEAR(c->orientationA.z, k.forward.z, 1e-5f) << k.what;
        EXPECT_NEAR(c->orientationB.z, -1.0f, 1e-5f) << k.what;
    }
}

TEST_F(EngineKeys, SetGSVariableAndRegionKeys) {
    float stored = 0.0f;
    static float* where = nullptr;
    where = &stored;
    g_SequenceServices.accessGameVariable = [](const char* ref, float value, uint32_t, uint32_t) {
        if (value == 1e23f) return ref[0] == 'v' ? *where : float(std::atof(ref));
        *where = value;
        return 1.0f;
    };
    ZWSequence* s = AddSequence(60008);
    ZWSequenceTrack* t = Track(s, kTrackGame);
    ZWSequenceKey* key = TestSequence::Key(t, 0.0f, 0.0f, 39);
    std::memcpy(key->data, "v:x", 3);
    std::memcpy(key->data + 32, "3", 1);
    for (int op : {0, 1, 3, 2}) {
        StoreLE32(key->data + 64, uint32_t(op));
        SequenceKeyDispatch(t, 39, kKeyStart, map.get(), s, key, 1e23f);  // also past the no-time marker
    }
    EXPECT_FLOAT_EQ(stored, (3.0f + 3.0f) * 3.0f - 3.0f);
    // Explicit regions follow their keys.
    ZWSequenceKey* add = TestSequence::Key(t, 0.0f, 1.0f, 22);
    ZWSequenceKey* remove = TestSequence::Key(t, 0.0f, 1.0f, 23);
    StoreLE32(add->data, 2);
    StoreLE32(remove->data, 2);
    PrepareSequence(map.get(), s);
    const int region = int32_t(LoadLE32(add->data + 4));
    ASSERT_GE(region, 0);
    SequenceKeyDispatch(t, 22, kKeyUpdate, map.get(), s, add, 0.5f);
    SequenceKeyDispatch(t, 22, kKeyUpdate, map.get(), s, add, 0.6f);
    EXPECT_TRUE(map->IsExplicitRegion(region));
    SequenceKeyDispatch(t, 23, kKeyUpdate, map.get(), s, remove, 0.5f);
    EXPECT_FALSE(map->IsExplicitRegion(region));
}

// "Depth of Field" moves the five values geometrically from what it found (switched off: 10000 and 0)
// to its targets; a time past the no-time marker changes nothing; the target modulation switches it.
TEST_F(EngineKeys, DepthOfFieldKeyBlendsGeometrically) {
    const DepthOfFieldState saved = DepthOfFieldParams;
    DepthOfFieldParams = {};
    ZWSequence* s = AddSequence(60009);
    ZWSequenceTrack* t = Track(s, kTrackCamera);
    ZWSequenceKey* key = TestSequence::Key(t, 0.0f, 2.0f, 16);
    const float target[5] = {1.0f, 3.0f, 0.5f, 1.0f, 1.0f};  // metres, modulation
    std::memcpy(key->data, target, sizeof target);
    SequenceKeyDispatch(t, 16, kKeyStart | kReverseStep, map.get(), s, key, 0.0f);
    const DepthOfFieldState& d = DepthOfFieldParams;
    EXPECT_FLOAT_EQ(d.focusStart, 1000000.0f);  // still at the start value
    SequenceKeyDispatch(t, 16, kKeyUpdate, map.get(), s, key, 1.0f);
    EXPECT_NEAR(d.focusStart, 10000.0f, 1.0f);  // half-way between 10000 m and 1 m in ratio
    EXPECT_EQ(d.enabled, 1);
    SequenceKeyDispatch(t, 16, kKeyUpdate, map.get(), s, key, 1e23f);
    EXPECT_NEAR(d.focusStart, 10000.0f, 1.0f);
    SequenceKeyDispatch(t, 16, kKeyUpdate, map.get(), s, key, 2.0f);
    const float want[5] = {100.0f, 200.0f, 50.0f, 50.0f, 1.0f};
    const float got[5] = {d.focusStart, d.focusRange, d.nearBlurStart, d.nearBlurEnd, d.modulation};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(got[i], want[i], 1e-3f) << i;
    // From the state just set, a zero-length key with modulation 0 lands at once and switches it off.
    ZWSequenceKey* off = TestSequence::Key(t, 3.0f, 3.0f, 16);
    std::memcpy(off->data, target, 16);
    SequenceKeyDispatch(t, 16, kKeyStart, map.get(), s, off, 0.0f);
    EXPECT_EQ(d.enabled, 0);
    EXPECT_NEAR(d.focusStart, 100.0f, 1e-3f);
    DepthOfFieldParams = saved;
}

// "Wait for GS variable": texts that fill their 32 bytes are read no further; an operator outside
// the comparisons sets no condition (the sequence would wait for ever).
TEST_F(EngineKeys, WaitForGSVariableReadsBoundedTexts) {
    static std::vector<std::string> read;
    read.clear();
    g_SequenceServices.accessGameVariable = [](const char* ref, float, uint32_t, uint32_t) {
        read.push_back(ref);
        return ref[0] == 'v' ? 2.0f : 1.0f;
    };
    ZWSequence* s = AddSequence(60010);
    ZWSequenceTrack* t = Track(s, kTrackGame);
    ZWSequenceKey* key = TestSequence::Key(t, 0.0f, 0.0f, 38);
    const std::string full(32, 'v');
    std::memcpy(key->data, full.data(), 32);
    std::memcpy(key->data + 32, std::string(32, '1').data(), 32);
    for (auto [op, waits] : {std::pair{7, false}, {-1, false}, {4, false}, {5, true}}) {
        s->state.waitCondition = -1;
        StoreLE32(key->data + 64, uint32_t(op));
        SequenceKeyDispatch(t, 38, kKeyStart, map.get(), s, key, 0.0f);
        EXPECT_EQ(s->state.waitCondition, op >= 0 && op <= 5 ? op : -1) << op;
        if (s->state.waitCondition >= 0) { EXPECT_EQ(CheckSequenceStartCondition(s), !waits) << op; }  // 2 < 1, 2 > 1
    }
    ASSERT_FALSE(read.empty());
    for (const std::string& r : read) EXPECT_EQ(r.size(), 32u);
}

// Particle "Move": from the place found at the start to the target, smoothed by default, linear with
// both ease weights cleared, and the attached light follows.
TEST_F(EngineKeys, ParticleMoveEasesToItsTarget) {
    static int lightMoves = 0;
    lightMoves = 0;
    g_SequenceGameServices.moveParticleLight = [](ZWParticleSystemInstance*, const Vec3&) { ++lightMoves; };
    const int index = map->FindIndexByUid(kUidParticleSystem, 6001);
    ZWParticleSystemInstance* p = map->m_particleSystems.At(0, index);
    ASSERT_NE(p, nullptr);
    const Vec4 home = p->position;
    ZWSequence* s = AddSequence(60011);
    ZWSequenceTrack* t = Track(s, kTrackParticle);
    t->target = index;
    ZWSequenceKey* key = TestSequence::Key(t, 0.0f, 4.0f, 2);
    const float to[4] = {home.x + 400.0f, home.y, home.z, 0.0f};
    std::memcpy(key->data, to, sizeof to);
    for (auto [flags, time, fraction] : {std::tuple{0, 1.0f, 0.15625f}, {3, 1.0f, 0.25f}, {0, 4.0f, 1.0f}}) {
        p->position = home;
        key->data[32] = uint8_t(flags);
        SequenceKeyDispatch(t, 2, kKeyStart, map.get(), s, key, 0.0f);
        SequenceKeyDispatch(t, 2, kKeyUpdate | kReverseStep, map.get(), s, key, time);
        EXPECT_NEAR(p->position.x, home.x + 400.0f * fraction, 1e-3f) << flags << " " << time;
        SequenceKeyDispatch(t, 2, kKeyUpdate, map.get(), s, key, 1e23f);
        EXPECT_NEAR(p->position.x, home.x + 400.0f * fraction, 1e-3f);
    }
    EXPECT_EQ(lightMoves, 6);
    p->position = home;
    g_SequenceGameServices.moveParticleLight = nullptr;
}

// "Wait for Video Texture Finished" holds its sequence at the key while the named video plays: on start and
// update with a time, unless a skip is pending (the stored word 84 counts as none); the name is read no further
// than its 32 bytes.
TEST_F(EngineKeys, WaitForVideoTextureHoldsWhileItsVideoPlays) {
    static int playing = 0;
    static std::string asked;
    g_SequenceServices.videoFinished = [](const char* name) { return asked = name, playing ? 0 : 1; };
    ZWSequence* s = AddSequence(60012);
    ZWSequenceTrack* t = Track(s, kTrackContent);
    ZWSequenceKey* key = TestSequence::Key(t, 2.0f, 2.0f, 12);
    std::memset(key->data, 'v', 32);
    const float noSkip = [] {
        float f;
        const uint32_t word = kZWSkipTargetNone;
        std::memcpy(&f, &word, 4);
        return f;
    }();
    const struct {
        uint32_t event;
        float time, skip;
        int playing;
        bool held;
    } kCases[] = {
        {kKeyStart, 0.0f, 0.0f, 1, true},
        {kKeyUpdate | kReverseStep, 0.5f, 0.0f, 1, true},
        {kKeyUpdate, 0.5f, noSkip, 1, true},
        {kKeyUpdate, 0.5f, 0.0f, 0, false},  // finished, or not loaded
        {kKeyEnd, 0.0f, 0.0f, 1, false},
        {kKeyUpdate, 1e23f, 0.0f, 1, false},
        {kKeyUpdate, 0.5f, 5.0f, 1, false},  // a skip is pending
    };
    for (const auto& c : kCases) {
        playing = c.playing;
        s->state.time = 9.0f, s->state.stepCameraFlags = 0, s->state.skipTarget = c.skip;
        SequenceKeyDispatch(t, 12, c.event, map.get(), s, key, c.time);
        EXPECT_EQ(s->state.time == 2.0f - kSequenceStep, c.held) << c.event << " " << c.time;
        EXPECT_EQ((s->state.stepCameraFlags & kStepHeldAtKey) != 0, c.held) << c.event << " " << c.time;
    }
    EXPECT_EQ(asked, std::string(32, 'v'));
    g_SequenceServices.videoFinished = nullptr;  // no video textures: nothing holds
    s->state.time = 9.0f;
    SequenceKeyDispatch(t, 12, kKeyStart, map.get(), s, key, 0.0f);
    EXPECT_EQ(s->state.time, 9.0f);
}

// "Break track loops": each track not yet broken ends its loop at the sequence's time and runs on from the loop's
// end; a broken track keeps its offset; an update or a start without time breaks nothing.
TEST_F(EngineKeys, BreakTrackLoopsEndsEachLoopAtTheCurrentTime) {
    ZWSequence* s = AddSequence(60013);
    Track(s, kTrackGame);
    Track(s, kTrackScript);
    Track(s, kTrackScript);
    ZWSequenceTrack* game = s->tracks.At(0);
    ZWSequenceTrack* looping = s->tracks.At(1);
    ZWSequenceTrack* broken = s->tracks.At(2);
    ZWSequenceKey* key = TestSequence::Key(game, 1.0f, 1.0f, 40);
    looping->loopStart = 2.0f, looping->loopLength = 3.0f;
    broken->loopLength = 3.0f, broken->flags = kZWTrackLoopBroken, broken->timeOffset = 1.5f;
    s->state.time = 7.5f;
    SequenceKeyDispatch(game, 40, kKeyUpdate, map.get(), s, key, 0.0f);
    SequenceKeyDispatch(game, 40, kKeyStart, map.get(), s, key, 1e23f);
    EXPECT_EQ(looping->flags & kZWTrackLoopBroken, 0u);
    SequenceKeyDispatch(game, 40, kKeyStart | kReverseStep, map.get(), s, key, 0.0f);
    EXPECT_NE(looping->flags & kZWTrackLoopBroken, 0u);
    EXPECT_FLOAT_EQ(WrapTrackTime(*looping, 7.5f), 5.0f) << "the loop's end";
    EXPECT_FLOAT_EQ(WrapTrackTime(*looping, 8.5f), 6.0f);
    EXPECT_FLOAT_EQ(broken->timeOffset, 1.5f);
    s->state.time = 9.0f;
    SequenceKeyDispatch(game, 40, kKeyStart, map.get(), s, key, 0.0f);
    EXPECT_FLOAT_EQ(WrapTrackTime(*looping, 7.5f), 5.0f) << "broken once";
}

// Object "Show/hide" hides or shows the item's model with its hidden flag; particle "Trigger Burst" starts the
// instance's burst system again; "Wait for sequences" holds while another sequence of the area plays.
TEST_F(EngineKeys, ShowHideBurstAndWaitForSequences) {
    static std::vector<int> hidden;
    hidden.clear();
    g_SequenceGameServices.setModelHidden = [](uint32_t, int h) { hidden.push_back(h); };
    ZWSequence* s = AddSequence(60014);
    Track(s, kTrackContent)->target = 0;
    ZWSequenceTrack* t = s->tracks.At(0);
    ZWSequenceKey* key = TestSequence::Key(t, 0.0f, 0.0f, 6);
    ZWContent* c = map->GetContent(0);
    ASSERT_NE(c, nullptr);
    const uint32_t model = c->modelInstance;
    c->modelInstance = 0x51;  // the recorder stands in for the model's owner
    for (auto [flag, time, hiddenAfter] : {std::tuple{1, 0.0f, true}, {1, 1e23f, false}, {0, 0.0f, false}}) {
        c->flags &= ~0x4u;
        if (flag == 0) c->flags |= 0x4u;
        StoreLE32(key->data, uint32_t(flag));
        SequenceKeyDispatch(t, 6, kKeyStart, map.get(), s, key, time);
        EXPECT_EQ((c->flags & 0x4u) != 0, hiddenAfter) << flag << " " << time;
    }
    EXPECT_EQ(hidden, (std::vector<int>{1, 0}));
    g_SequenceGameServices.setModelHidden = nullptr;
    c->modelInstance = model;

    ZWResetParticleSystems();
    const int index = map->FindIndexByUid(kUidParticleSystem, 6001);
    ZWParticleSystemInstance* p = map->m_particleSystems.At(0, index);
    ASSERT_NE(p, nullptr);
    const ZWParticleSystemInstance saved = *p;
    ZWParticleSystemHandle h;
    ASSERT_EQ(ZWCreateParticleSystem(ZWParticleSystemDesc{}, h), 1);
    p->systemId = h.id, p->systemSlot = h.slot;
    ZWParticleSystemRecord* r = ZWGetParticleSystem(h);
    r->flags2 = kZWParticleLocked, r->state = 2, r->control[0] = 30.0f;
    ZWSequence* bursts = AddSequence(60015);
    Track(bursts, kTrackParticle)->target = index;
    ZWSequenceTrack* pt = bursts->tracks.At(0);
    ZWSequenceKey* burst = TestSequence::Key(pt, 0.0f, 0.0f, 1);
    SequenceKeyDispatch(pt, 1, kKeyStart, map.get(), bursts, burst, 1e23f);
    EXPECT_EQ(r->state, 2u);
    SequenceKeyDispatch(pt, 1, kKeyStart, map.get(), bursts, burst, 0.0f);
    EXPECT_EQ(r->state, 0u);
    EXPECT_EQ(r->control[1], 30.0f);
    *p = saved;
    ZWResetParticleSystems();

    ZWSequence* waiting = AddSequence(60016);
    ZWSequence* other = AddSequence(60017);
    waiting = static_cast<ZWSequence*>(map->m_sequences[0].At(map->m_sequences[0].Count() - 2, sizeof(ZWSequence)));
    Track(waiting, kTrackScript);
    ZWSequenceTrack* wt = waiting->tracks.At(0);
    ZWSequenceKey* wait = TestSequence::Key(wt, 3.0f, 3.0f, 5);
    for (auto [rate, held] : {std::pair{0.5f, true}, {0.0f, false}}) {
        other->state.rate = rate;
        waiting->state.time = 9.0f, waiting->state.stepCameraFlags = 0;
        SequenceKeyDispatch(wt, 5, kKeyUpdate, map.get(), waiting, wait, 0.0f);
        EXPECT_EQ(waiting->state.time == 3.0f - kSequenceStep, held) << rate;
        EXPECT_NE(waiting->state.stepCameraFlags & kStepHeldAtKey, 0u) << rate;
    }
}

}  // namespace
