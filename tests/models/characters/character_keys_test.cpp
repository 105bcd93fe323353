#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "app/core/byte_io.h"
#include "camera/sequence/sequence_player.h"
#include "ai/actors/actor_manager.h"
#include "ai/ai_controller_table.h"
#include "character/character_controller.h"
#include "models/characters/character_keys.h"
#include "world/map.h"
#include "world/map_records.h"

namespace {

// Where the keys' placement services put the one character; its controller is a real one without a world.
struct FakeBody {
    Vec3 position = MakeVec3(0, 0, 0);
    Vec3 facing = MakeVec3(1, 0, 0);
};
FakeBody* g_body = nullptr;
FakeBody* Body(CharacterController*) { return g_body; }

class CharacterKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetActorManager()->Reset();
        ReleaseAllControllers();
        actor = CreateNpcActor(ActorType_Cindral, "Guard", 3);
        g_body = &body;
        actor->m_pController->SetCharacter(&character);
        CharacterKeyServices& k = g_CharacterKeyServices;
        k = CharacterKeyServices{};
        k.characterPosition = [](CharacterController* c, Vec3& out) {
            out = Body(c)->position;
            return 1;
        };
        k.characterFacing = [](CharacterController* c, Vec3& f, Vec3& s) {
            f = Body(c)->facing;
            s = MakeVec3(0, 0, 0);
            return 1;
        };
        k.placeCharacter = [](CharacterController* c, const Vec3& p) { Body(c)->position = p; };
        k.turnCharacter = [](CharacterController* c, const Vec3& f) { Body(c)->facing = f; };
        k.cutsceneRequest = [](uint32_t hash) { return hash == 0xABCDu ? 725 : -1; };
        track.target = 3;
        track.type = 2;
        sequence.state.waitCondition = -1;
    }
    void TearDown() override {
        for (auto& d : payloads) d.clear();
        GetActorManager()->Reset();
        ReleaseAllControllers();
        g_CharacterKeyServices = CharacterKeyServices{};
    }
    ZWSequenceKey* Key(int kind, float start, float end, std::vector<uint32_t> words, uint32_t size) {
        payloads.emplace_back(size, 0);
        for (size_t i = 0; i < words.size(); ++i) StoreLE32(payloads.back().data() + 4 * i, words[i]);
        keys.push_back(ZWSequenceKey{});
        ZWSequenceKey& k = keys.back();
        k.kind = uint8_t(kind);
        k.start = start, k.end = end;
        k.size = size;
        k.data = payloads.back().data();
        return &k;
    }
    void Send(uint32_t event, ZWSequenceKey* key, float time) {
        CharacterKeyHandler(event, nullptr, &sequence, &track, key, time);
    }
    static uint32_t F(float f) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return w;
    }
    float FacingDegrees() const { return std::atan2(-body.facing.x, body.facing.y) * 57.295776f; }

    FakeBody body;
    CharacterController character;
    CActor* actor = nullptr;
    ZWSequenceTrack track{};
    ZWSequence sequence{};
    std::vector<std::vector<uint8_t>> payloads;
    std::vector<ZWSequenceKey> keys = [] {
        std::vector<ZWSequenceKey> v;
        v.reserve(16);
        return v;
    }();
};

TEST_F(CharacterKeyTest, OrientationTurnsTheWayTheWrapGives) {
    // Facings in the key's (x, y) of atan2: -170 to 170 degrees turns -20; 170 to -170 turns -340.
    struct Case {
        float from, to, halfway;
    } cases[] = {{-170.0f, 170.0f, -180.0f}, {170.0f, -170.0f, 0.0f}};
    for (const Case& c : cases) {
        const float r0 = c.from * 0.017453292f, r1 = c.to * 0.017453292f;
        ZWSequenceKey* key = Key(2, 0.0f, 2.0f, {F(std::cos(r1)), F(std::sin(r1))}, 64);
        body.facing = MakeVec3(std::cos(r0), std::sin(r0), 0.0f);
        Send(kKeyStart, key, 0.0f);
        Send(kKeyUpdate, key, 1.0f);  // halfway: smoothstep 0.5
        // The actor faces (-sin angle, cos angle): the angle reached is the start plus half the turn.
        const float angle = std::atan2(-actor->m_vFacing.x, actor->m_vFacing.y) * 57.295776f;
        float expected = c.halfway;
        float diff = std::fmod(angle - expected + 540.0f, 360.0f) - 180.0f;
        EXPECT_NEAR(diff, 0.0f, 0.1f) << c.from << " to " << c.to;
    }
}

TEST_F(CharacterKeyTest, ZeroLengthSetPositionPlacesAtOnce) {
    sequence.state.origin = MakeVec3(10, 20, 0);
    body.position = MakeVec3(500, 500, 0);
    ZWSequenceKey* key = Key(1, 3.0f, 3.0f, {F(100.0f), F(50.0f), F(0.0f)}, 32);
    Send(kKeyStart, key, 0.0f);
    Send(kKeyUpdate, key, 0.0f);
    EXPECT_FLOAT_EQ(body.position.x, 110.0f);
    EXPECT_FLOAT_EQ(body.position.y, 70.0f);
}

TEST_F(CharacterKeyTest, PlayAnimationRequestsTheEndAtTheDurationAndAtEnd) {
    ZWSequenceKey* key = Key(0, 0.0f, 1.0f, {40, 0, 41}, 48);
    Send(kKeyUpdate, key, 0.5f);
    EXPECT_EQ(actor->requestedAnimation, 40);
    Send(kKeyUpdate, key, 1.0f);
    EXPECT_EQ(actor->requestedAnimation, 41);
    actor->requestedAnimation = -1;
    Send(kKeyEnd, key, 0.0f);
    EXPECT_EQ(actor->requestedAnimation, 41);
    // The cut-scene form by name hash: a hash in the table requests 724 + its place, another nothing.
    ZWSequenceKey* cut = Key(18, 0.0f, 0.0f, {0xABCDu, 0, 0x1234u}, 48);
    actor->requestedAnimation = -1;
    Send(kKeyUpdate, cut, 0.0f);
    EXPECT_EQ(actor->requestedAnimation, 725);
}

TEST_F(CharacterKeyTest, WaitUntilLoadedHoldsUntilSkipped) {
    actor->m_pController->SetCharacter(nullptr);
    ZWSequenceKey* key = Key(10, 0.0f, 0.0f, {}, 0);
    sequence.state.stepCameraFlags = 0;
    Send(kKeyUpdate, key, 0.0f);
    EXPECT_TRUE(sequence.state.stepCameraFlags & kStepHeldAtKey);
    sequence.state.stepCameraFlags = 0;
    sequence.state.skipTarget = 5.0f;
    Send(kKeyUpdate, key, 0.0f);
    EXPECT_FALSE(sequence.state.stepCameraFlags & kStepHeldAtKey);
}

TEST_F(CharacterKeyTest, InstantKeys) {
    // "Toggle Proxy" 1 on a dead actor does nothing; 0 still switches it off.
    actor->m_fHealth = 0.0f;
    character.proxyLayer = 7;
    Send(kKeyStart, Key(16, 0, 0, {1}, 16), 0.0f);
    EXPECT_EQ(character.proxyLayer, 7);
    Send(kKeyStart, Key(16, 0, 0, {0}, 16), 0.0f);
    EXPECT_EQ(character.proxyLayer, 20) << "out of play";
    actor->m_fHealth = 1.0f;
    Send(kKeyStart, Key(16, 0, 0, {1}, 16), 0.0f);
    EXPECT_EQ(character.proxyLayer, 2) << "back in the proxies' layer";
    // "Set Health" 0 puts out a carried light that is on; "Set Flash Light" lights it again.
    actor->SetupDefaultCarriedLight();
    ASSERT_TRUE(actor->IsCarriedLightOn());
    Send(kKeyStart, Key(11, 0, 0, {F(0.0f)}, 16), 0.0f);
    EXPECT_FALSE(actor->IsCarriedLightOn());
    EXPECT_EQ(actor->m_fHealth, 0.0f);
    Send(kKeyStart, Key(17, 0, 0, {1}, 16), 0.0f);
    EXPECT_TRUE(actor->IsCarriedLightOn());
    Send(kKeyStart, Key(6, 0, 0, {1}, 16), 0.0f);
    EXPECT_EQ(actor->hidden[0], 1);
    // "Start Control" and "Stop Control": the actor's word and its character's.
    Send(kKeyStart, Key(4, 0, 0, {}, 0), 0.0f);
    EXPECT_EQ(actor->sequenceControl, 1);
    EXPECT_EQ(character.sequenceControl, 1);
    Send(kKeyStart, Key(5, 0, 0, {}, 0), 0.0f);
    EXPECT_EQ(actor->sequenceControl, 0);
    EXPECT_EQ(character.sequenceControl, 0);
    // "Water Interaction" and "Toggle Gravity" set the actor's word and the character's switches.
    Send(kKeyStart, Key(12, 0, 0, {5}, 16), 0.0f);
    EXPECT_EQ(actor->waterInteraction, 1);
    EXPECT_EQ(character.sequenceWaterInteraction, 1);
    Send(kKeyStart, Key(14, 0, 0, {3}, 16), 0.0f);
    EXPECT_EQ(character.sequenceGravity, 3);
    Send(kKeyStart, Key(12, 0, 0, {0}, 16), 0.0f);
    EXPECT_EQ(character.sequenceWaterInteraction, 0);
    // A time without time does nothing; no actor does nothing.
    Send(kKeyStart, Key(6, 0, 0, {0}, 16), 2e22f);
    EXPECT_EQ(actor->hidden[0], 1);
    track.target = -1;
    Send(kKeyStart, Key(6, 0, 0, {0}, 16), 0.0f);
    EXPECT_EQ(actor->hidden[0], 1);
}

TEST_F(CharacterKeyTest, FollowSplineStartsOnTheMapsSplineFacingAlongIt) {
    ZWMap map;
    map.SelectArea(0);
    ZWSplineKnot knots[2] = {};
    knots[0].position = Vec4{100, 0, 0, 0};
    knots[1].position = Vec4{100, 1000, 0, 0};
    const int i = map.m_splines.count[0]++;
    ASSERT_TRUE(map.m_splines.GrowToCount(0, 4));
    ZWSpline* spline = map.m_splines.At(0, i);
    *spline = ZWSpline{};
    spline->uid = 0x7101;
    spline->knots = knots;
    spline->knotCount = 2;
    spline->UpdateLengths();
    UidTableAdd(kUidSpline, 0x7101, i);
    sequence.state.origin = MakeVec3(10, 20, 0);
    ZWSequenceKey* key = Key(3, 0.0f, 4.0f, {0x7101u, F(1.0f), 0, 0}, 20);
    CharacterKeyHandler(kKeyPrepare, &map, &sequence, &track, key, 0.0f);
    EXPECT_EQ(LoadLE32(key->data + 16), uint32_t(i));
    CharacterKeyHandler(kKeyStart, &map, &sequence, &track, key, 0.0f);
    EXPECT_NEAR(body.position.x, 110.0f, 0.01f);
    EXPECT_NEAR(body.position.y, 20.0f, 0.01f);
    // Along +y: the actor faces (-sin, cos) of atan2(1, 0) - pi / 2 = 0, that is +y.
    EXPECT_NEAR(actor->m_vFacing.y, 1.0f, 1e-4f);
    // An unknown spline places nothing.
    body.position = MakeVec3(0, 0, 0);
    ZWSequenceKey* other = Key(3, 0.0f, 4.0f, {0x7999u, F(1.0f), 0, 0}, 20);
    CharacterKeyHandler(kKeyPrepare, &map, &sequence, &track, other, 0.0f);
    CharacterKeyHandler(kKeyStart, &map, &sequence, &track, other, 0.0f);
    EXPECT_EQ(body.position.x, 0.0f);
    spline->knots = nullptr;
    map.ClearContents();
}

}  // namespace
