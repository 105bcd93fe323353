#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "models/characters/character_effects.h"
#include "render/position_tracker.h"

namespace {

struct FakeSystem {
    uint32_t flags = 0;
    float rate = 0.0f;
    int live = 0;
    bool ended = false;
};

std::map<int32_t, FakeSystem>* g_systems = nullptr;
bool g_startFails = false;
int32_t g_next = 1;

class EffectTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_systems = &systems;
        g_startFails = false;
        g_next = 1;
        CharacterEffectServices& s = g_CharacterEffectServices;
        s = CharacterEffectServices{};
        s.start = [](const char*, const ParticleStartRecord& r, float) {
            if (g_startFails) return EffectHandle{7, 2000};  // an index outside the table: not started
            const int32_t i = g_next++;
            (*g_systems)[i].rate = float(r.count);
            return EffectHandle{i * 10, i};
        };
        s.valid = [](EffectHandle h) { return g_systems->count(h.index) && !(*g_systems)[h.index].ended ? 1 : 0; };
        s.ended = [](EffectHandle h) { return (*g_systems)[h.index].ended ? 1 : 0; };
        s.flags = [](EffectHandle h) { return (*g_systems)[h.index].flags; };
        s.setFlags = [](EffectHandle h, uint32_t f) { (*g_systems)[h.index].flags = f; };
        s.rate = [](EffectHandle h) { return (*g_systems)[h.index].rate; };
        s.setRate = [](EffectHandle h, float r) { (*g_systems)[h.index].rate = r; };
        s.liveParticles = [](EffectHandle h) { return (*g_systems)[h.index].live; };
        s.release = [](EffectHandle h) { g_systems->erase(h.index); };
        s.ownerOfModel = [](int32_t h) { return h == 5 ? reinterpret_cast<CharacterController*>(&dummy) : nullptr; };
        ResetCharacterEffects(5, 5, &wetness, 1);
    }
    void TearDown() override {
        g_CharacterEffectServices = CharacterEffectServices{};
        ResetCharacterEffects(0, 0, nullptr, 0);
    }
    static int dummy;
    std::map<int32_t, FakeSystem> systems;
    WetnessRecord wetness{};
};
int EffectTest::dummy = 0;

TEST_F(EffectTest, BloodCountFromStrength) {
    EXPECT_EQ(UnderwaterBloodCount(0.05f), 1);
    EXPECT_EQ(UnderwaterBloodCount(1.0f), 14);
    EXPECT_EQ(UnderwaterBloodCount(0.0f), 1);
    EXPECT_EQ(StartUnderwaterBlood(0.5f, 5, 3, Vec4{}), 1);
    EXPECT_FLOAT_EQ(systems[1].rate, 7.0f);  // the fake keeps the count as its rate
    // A model no character owns starts nothing.
    EXPECT_EQ(StartUnderwaterBlood(0.5f, 9, 3, Vec4{}), 0);
    EXPECT_EQ(GetCharacterEffects().bloodCount, 1);
}

TEST_F(EffectTest, ThirteenthSmokeDoesNotStartAndAFailedStartLeavesNoEntry) {
    for (int i = 0; i < 12; ++i) EXPECT_EQ(StartCorpseSmoke(nullptr, 3, Vec4{}), 1);
    EXPECT_EQ(StartCorpseSmoke(nullptr, 3, Vec4{}), 0);
    EXPECT_EQ(GetCharacterEffects().smokeCount, 12);
    EXPECT_EQ(systems[1].flags & kEffectTrackedFlag, kEffectTrackedFlag);
    ResetCharacterEffects(5, 5, &wetness, 1);
    g_startFails = true;
    EXPECT_EQ(StartCorpseSmoke(nullptr, 3, Vec4{}), 0);
    EXPECT_EQ(StartUnderwaterBlood(1.0f, 5, 3, Vec4{}), 0);
    EXPECT_EQ(GetCharacterEffects().smokeCount, 0);
    EXPECT_EQ(GetCharacterEffects().bloodCount, 0);
}

TEST_F(EffectTest, SmokeFadesAndEndedSystemsLeaveTheList) {
    StartCorpseSmoke(nullptr, 3, Vec4{});
    StartCorpseSmoke(nullptr, 3, Vec4{});
    systems[1].rate = 4.2f;
    UpdateCharacterEffects();
    EXPECT_NEAR(systems[1].rate, 4.2f - 0.26666668f, 1e-5f);
    UpdateCharacterEffects();
    EXPECT_NEAR(systems[1].rate, 4.2f - 0.26666668f, 1e-5f);  // no fall at 4 or below
    systems[1].ended = true;
    UpdateCharacterEffects();
    ASSERT_EQ(GetCharacterEffects().smokeCount, 1);
    EXPECT_EQ(GetCharacterEffects().smoke[0].handle.index, 2);
}

// A tracker of the fake: where it stands, on whose ragdoll and bone.
struct BodyTracker : KLPositionTracker {
    Vec4 at{};
    CharacterController* on = nullptr;
    int32_t bone = -1;
    int GetPosition(Vec4& out) override {
        out = at;
        return 1;
    }
    int GetVelocity(Vec4& out) override {
        out = Vec4{};
        return 1;
    }
    void SetOffset(const Vec4&) override {}
};
std::vector<std::unique_ptr<BodyTracker>>* g_trackers = nullptr;
int g_dropped = 0;

// A dead soldier's body carried to a dead-pool character takes its smoke and blood along; a character lent again
// lets go of what followed its last body, which stays where it stood.
TEST_F(EffectTest, TheCorpsesEffectsFollowItsBodyToItsNextCharacterAndLeaveALentOne) {
    std::vector<std::unique_ptr<BodyTracker>> trackers;
    g_trackers = &trackers;
    g_dropped = 0;
    g_CharacterEffectServices.track = [](CharacterController* c, int32_t bone, const Vec4& p) -> KLPositionTracker* {
        auto t = std::make_unique<BodyTracker>();
        t->at = p, t->on = c, t->bone = bone;
        g_trackers->push_back(std::move(t));
        return g_trackers->back().get();
    };
    g_CharacterEffectServices.dropTracker = [](KLPositionTracker*) { ++g_dropped; };
    auto* fallen = reinterpret_cast<CharacterController*>(&dummy);
    auto* deadPool = reinterpret_cast<CharacterController*>(&dummy + 1);
    auto* other = reinterpret_cast<CharacterController*>(&dummy + 2);
    ASSERT_EQ(StartCorpseSmoke(fallen, 4, Vec4{10, 20, -30, 0}), 1);
    ASSERT_EQ(StartCorpseSmoke(other, 6, Vec4{1, 2, 3, 0}), 1);
    ASSERT_EQ(StartUnderwaterBlood(0.5f, 5, 9, Vec4{5, 5, 5, 0}), 1);  // model 5 is `fallen`'s
    trackers[0]->at = Vec4{12, 22, -28, 0};                             // the body slid since

    EXPECT_EQ(MoveCharacterEffectTrackers(fallen, deadPool), 2);
    const CharacterEffects& e = GetCharacterEffects();
    ASSERT_EQ(trackers.size(), 5u);
    EXPECT_EQ(g_dropped, 2);
    EXPECT_EQ(e.smoke[0].owner, deadPool);
    EXPECT_EQ(trackers[3]->on, deadPool);
    EXPECT_EQ(trackers[3]->bone, 4);
    EXPECT_FLOAT_EQ(trackers[3]->at.x, 12.0f) << "taken on where the smoke stands now";
    EXPECT_EQ(e.blood[0].owner, deadPool);
    EXPECT_EQ(trackers[4]->bone, 9);
    EXPECT_EQ(e.smoke[1].owner, other) << "another body's smoke stays on it";

    MoveCharacterEffectTrackers(deadPool, nullptr);
    EXPECT_EQ(g_dropped, 4);
    EXPECT_EQ(e.smoke[0].tracker, nullptr);
    EXPECT_EQ(e.smoke[0].owner, nullptr);
    EXPECT_EQ(e.smokeCount, 2) << "the smoke itself goes on";
    MoveCharacterEffectTrackers(nullptr, deadPool);
    EXPECT_EQ(g_dropped, 4);
    g_trackers = nullptr;
}

TEST_F(EffectTest, OneBandWetsTheLowSlotsOnly) {
    wetness.count = 1;
    wetness.bands[0] = {1.0f, 0.45f};
    for (int slot = 0; slot < kWetSlots; ++slot) {
        const bool wet = slot <= 1 || (slot >= 4 && slot <= 7);
        EXPECT_FLOAT_EQ(WetSlotWetness(&wetness, slot), wet ? 1.0f : 0.0f) << slot;
    }
    UpdateCharacterEffects();
    int started = 0;
    for (const EffectEntry& e : GetCharacterEffects().wet) started += e.handle.index != 0;
    EXPECT_EQ(started, 6);
}

TEST_F(EffectTest, DripRateFollowsTheFormula) {
    EXPECT_FLOAT_EQ(WetEmissionRate(0.0f, 1.0f), 5.0f);
    EXPECT_FLOAT_EQ(WetEmissionRate(0.0f, 0.5f), 2.5f);
    // 5 + 5 x 0.5 x s / 400: 7.5 at a speed of 400, the most (10) from 800 on.
    EXPECT_FLOAT_EQ(WetEmissionRate(400.0f, 1.0f), 7.5f);
    EXPECT_FLOAT_EQ(WetEmissionRate(800.0f, 1.0f), 10.0f);
    EXPECT_FLOAT_EQ(WetEmissionRate(2000.0f, 2.0f), 20.0f);
}

TEST_F(EffectTest, DriedSlotGoesOnceItsParticlesAreGone) {
    wetness.count = 1;
    wetness.bands[0] = {1.0f, 0.0f};
    UpdateCharacterEffects();
    ASSERT_NE(GetCharacterEffects().wet[0].handle.index, 0);
    const int32_t first = GetCharacterEffects().wet[0].handle.index;
    systems[first].live = 3;
    wetness.count = 0;
    UpdateCharacterEffects();
    EXPECT_EQ(systems[first].rate, 0.0f);
    EXPECT_NE(GetCharacterEffects().wet[0].handle.index, 0);
    systems[first].live = 0;
    UpdateCharacterEffects();
    EXPECT_EQ(GetCharacterEffects().wet[0].handle.index, 0);
    EXPECT_EQ(systems.count(first), 0u);
}

}  // namespace
