#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "app/core/hash.h"
#include "world/fires.h"
#include "world/game_map.h"
#include "world/sections/demo_act.h"
#include "world/uid_table.h"

namespace {

int s_sounds = 0;
float s_depth = 0.0f;

class FiresTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = g_QenFireHooks;
        g_QenFireHooks = {};
        g_QenFireHooks.addParticleSound = [](int, int) { ++s_sounds; };
        g_QenFireHooks.removeParticleSound = [](int, int) { --s_sounds; };
        g_QenFireHooks.actorExists = [](int32_t a) { return a >= 100 ? 1 : 0; };
        g_QenFireHooks.actorWaterDepth = [](int32_t) { return s_depth; };
        s_sounds = 0, s_depth = 0.0f;
        map.reset(new QenMap);
        ASSERT_EQ(ZWBuildRandomAct(*map, 5, 1, 6), 1);
        map->SelectArea(0);
        map->RebuildEdges();
        ASSERT_GT(map->GetRegionCount(), 0);
        AddDefinition(kQenFireDefinition);
        AddDefinition(kQenFloatingFireDefinition);
        AddDefinition("Steam");
    }
    void TearDown() override {
        map->ResetFireLists();
        map->ClearContents();
        g_QenFireHooks = saved;
    }
    void AddDefinition(const char* name) {
        ZWParticleSystemDef* d = map->m_particleSystemDefs.PushBack();
        d->words[0] = d->words[1] = 0xFFFFFFFFu;  // names no asset
        std::strncpy(d->name, name, sizeof d->name - 1);
        d->nameHash = HashFileName(name);
    }
    // A particle-system instance of region 0 (listed by it); a light slot of 0 means none.
    int AddInstance(const char* system, uint32_t lightSlot, uint32_t uid) {
        auto& column = map->m_particleSystems;
        ++column.count[0];
        EXPECT_TRUE(column.GrowToCount(0, 16));
        int i = column.count[0] - 1;
        ZWParticleSystemInstance* p = column.At(0, i);
        std::memset(static_cast<void*>(p), 0, sizeof *p);
        p->uid = uid, p->region = 0, p->systemSlot = lightSlot, p->systemId = 7, p->lightEffect = 1;
        std::strncpy(p->systemName, system, sizeof p->systemName - 1);
        map->GetRegion(0)->particleSystems.PushBack(i);
        return i;
    }
    QenFireHooks saved;
    std::unique_ptr<QenMap> map;
};

// Starting instances: a fire instance with a light makes a map fire and a light record, one
// without a light makes neither, any other instance gets its light record and a particle sound.
TEST_F(FiresTest, StartingInstancesMakesMapFiresLightsAndSounds) {
    struct Case {
        const char* system;
        uint32_t slot;
        int fires, lights, sounds;
    } cases[] = {
        {kQenFireDefinition, 3, 1, 1, 0},
        {kQenFloatingFireDefinition, 4, 1, 1, 0},
        {kQenFireDefinition, 0, 0, 0, 0},
        {"Steam", 5, 0, 1, 1},
        {"Steam", 0, 0, 0, 1},
    };
    uint32_t uid = 900;
    for (const Case& c : cases) {
        int i = AddInstance(c.system, c.slot, ++uid);
        map->StartParticleSystemInstance(i);
        EXPECT_EQ(map->GetFireCount(), c.fires) << c.system << " " << c.slot;
        EXPECT_EQ(int(map->m_fireLists.particleLights.size()), c.lights);
        EXPECT_EQ(s_sounds, c.sounds);
        if (c.fires) {
            EXPECT_EQ(map->GetFire(0)->floating, c.system == kQenFloatingFireDefinition ? 1 : 0);
        }
        map->StopParticleSystemInstance(i);
        EXPECT_EQ(map->GetFireCount(), 0);
        EXPECT_EQ(int(map->m_fireLists.particleLights.size()), 0);
        EXPECT_EQ(s_sounds, 0);
    }
}

// A particle system moved by a sequence takes its own engine lights along, not another system's.
TEST_F(FiresTest, MovingAParticleLightMovesOnlyTheLightsOfThatSystem) {
    static std::vector<std::pair<uint32_t, Vec4>> moves;
    moves.clear();
    g_QenFireHooks.moveLightSlot = [](uint32_t, uint32_t slot, const Vec4& p) { moves.push_back({slot, p}); };
    map->StartParticleSystemInstance(AddInstance("Steam", 5, 901));
    map->StartParticleSystemInstance(AddInstance("Steam", 6, 902));
    map->m_fireLists.MoveParticleLight(902, Vec4{10, 20, -30, 1});
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].first, 6u);
    EXPECT_EQ(moves[0].second.z, -30.0f);
    map->m_fireLists.MoveParticleLight(903, Vec4{});  // a system without lights
    EXPECT_EQ(moves.size(), 1u);
}

// Switching a fire instance off disables its fire (not out: it is disabled); on again re-enables
// the same fire, which is out once no particle is alive.
TEST_F(FiresTest, SwitchingAFireInstanceKeepsItsFire) {
    int i = AddInstance(kQenFireDefinition, 3, 500);
    map->StartParticleSystemInstance(i);
    ASSERT_EQ(map->GetFireCount(), 1);
    QenFire* fire = map->GetFire(0);
    map->EnableParticleSystem(i, 0);
    EXPECT_TRUE(map->m_particleSystems.At(0, i)->flags & 1u);
    EXPECT_EQ(fire->enabled, 0);
    EXPECT_EQ(map->IsInstanceOn(i), 0);
    EXPECT_EQ(map->IsFireOut(i), 0);
    map->EnableParticleSystem(i, 1);
    EXPECT_EQ(map->GetFire(0), fire);
    EXPECT_EQ(fire->enabled, 1);
    EXPECT_EQ(map->IsInstanceOn(i), 1);
    EXPECT_EQ(map->IsFireOut(i), 0);
    for (QenFireParticle& p : fire->particles) p.state[0] = 0;
    EXPECT_EQ(map->IsFireOut(i), 1);
}

// Fires set on content and actors: one fire per target, the burn times of the rules, no fire
// under water, and attached fires burn out whether or not they have a light.
TEST_F(FiresTest, AttachedFiresKeepOnePerTargetAndBurnOut) {
    const ZWContent* c = map->m_content.At(0, 0);
    ASSERT_TRUE(c);
    ZWContent* item = map->m_content.At(0, 0);
    item->modelInstance = 77;
    const uint32_t link[3] = {42, 0, 0};
    map->SetOnFire({0, 0, 0, 0}, link, int32_t(c->uid), -1, 0);
    ASSERT_EQ(map->GetFireCount(), 1);
    map->GetFire(0)->burnTime = 2.0f;
    map->SetOnFire({0, 0, 0, 0}, link, int32_t(c->uid), -1, 0);
    EXPECT_EQ(map->GetFireCount(), 1);
    EXPECT_EQ(map->GetFire(0)->burnTime, 7.0f);

    map->SetOnFire({0, 0, 0, 0}, link, 100, 3, 0);
    map->SetOnFire({0, 0, 0, 0}, link, 100, 3, 0);
    ASSERT_EQ(map->GetFireCount(), 2);
    const float actorBurn = map->GetFire(1)->burnTime;
    EXPECT_GE(actorBurn, 20.0f);
    EXPECT_LE(actorBurn, 39.0f);
    EXPECT_EQ(actorBurn, float(int(actorBurn)));
    s_depth = -0.1f;
    map->SetOnFire({0, 0, 0, 0}, link, 101, 4, 0);
    EXPECT_EQ(map->GetFireCount(), 2);

    // Under water the burning actor loses its fire at the next update; the content fire, without a
    // light, burns out when its time is up.
    map->UpdateFires(1.0f);
    ASSERT_EQ(map->GetFireCount(), 1);
    EXPECT_EQ(map->GetFire(0)->target, int32_t(c->uid));
    EXPECT_EQ(map->GetFire(0)->lightSlot, 0u);
    map->UpdateFires(5.0f);
    EXPECT_EQ(map->GetFireCount(), 1);
    map->UpdateFires(1.5f);
    EXPECT_EQ(map->GetFireCount(), 0);

    map->StartFreeFire({0, 0, 0, 0}, 20.0f, 3.0f, 0);
    ASSERT_EQ(map->GetFireCount(), 1);
    map->SetOnFire({0, 0, 0, 0}, link, 100, 3, 0);
    map->RemoveAttachedFires(42);
    ASSERT_EQ(map->GetFireCount(), 1);
    EXPECT_EQ(map->GetFire(0)->link[0], 0u);
    map->RemoveAllAttachedFires();
    EXPECT_EQ(map->GetFireCount(), 0);
}

}  // namespace
