#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "app/core/hash.h"
#include "character/character_controller.h"
#include "render/lighting/particles/psys.h"
#include "water/water_bullet_splash.h"
#include "world/map.h"
#include "world/regions/particle_starts.h"

namespace {

// A map whose particle table holds the named definitions (no assets).
std::unique_ptr<ZWMap> MapWith(std::initializer_list<const char*> names) {
    auto map = std::make_unique<ZWMap>();
    map->SelectArea(0);
    for (const char* name : names) {
        ZWParticleSystemDef d = {};
        d.words[0] = d.words[1] = 0xFFFFFFFFu;
        ZWSetName(d.name, sizeof d.name, name);
        d.nameHash = HashFileName(d.name);
        map->m_particleSystemDefs.PushBack(d);
    }
    return map;
}

TEST(BulletSplash, ThreeSystemsAtTheEntryUnlessThePlayerIsInTheWaterOrADefinitionIsMissing) {
    struct Case {
        int32_t mode;
        bool allDefined;
        float x;
        int started;
    } cases[] = {
        {0, true, 120.0f, 3},
        {1, true, 120.0f, 0},  // treading water
        {2, true, 120.0f, 0},  // under water
        {0, false, 120.0f, 2},
        {0, true, NAN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " all " << c.allDefined << " x " << c.x);
        ZWResetParticleSystems();
        CharacterController player;
        player.waterState.waterMode = c.mode;
        SetPlayerCharacterController(&player);
        auto map = c.allDefined ? MapWith({"Bullet_Splash", "Bullet_Splash_Base2", "Bullet_Splash_Base"})
                                : MapWith({"Bullet_Splash", "Bullet_Splash_Base"});
        const Vec4 entry = {c.x, 80.0f, -40.0f, 0.0f};
        EXPECT_EQ(StartBulletSplashOn(*map, entry), c.started);
        EXPECT_EQ(ZWParticleSystemStarts(), c.started);
        SetPlayerCharacterController(nullptr);
        map->ClearContents();
    }
    // What the started systems carry: the entry point, the one-shot flag, the counts in order.
    ZWResetParticleSystems();
    auto map = MapWith({"Bullet_Splash_Base", "Bullet_Splash", "Bullet_Splash_Base2"});
    ZWParticleSystemHandle h[3];
    ASSERT_EQ(StartBulletSplashOn(*map, {120.0f, 80.0f, -40.0f, 0.0f}, h), 3);
    const uint32_t counts[3] = {5, 5, 10};
    for (int k = 0; k < 3; ++k) {
        const ZWParticleSystemRecord* r = ZWGetParticleSystem(h[k]);
        ASSERT_NE(r, nullptr) << k;
        EXPECT_EQ(r->desc.position.x, 120.0f);
        EXPECT_EQ(r->desc.position.z, -40.0f);
        EXPECT_EQ(uint32_t(r->desc.count), counts[k]);
        EXPECT_TRUE(r->flags & uint32_t(kPSysOneShot));
        EXPECT_LE(r->desc.directionMax.z, 0.0f) << "the second point lies above the entry (z down)";
    }
    map->ClearContents();
    ZWResetParticleSystems();
}

}  // namespace
