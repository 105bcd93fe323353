// Explosions: blast fields (the push the physics step samples), the explosion table's limits, damage to characters
// by distance and line of sight, a crate in the live physics world pushed away, and the effect layers from the
// map's effect group or the built-in tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ai/actors/actor_manager.h"
#include "ai/ai_controller_table.h"
#include "ai/gun_turret.h"
#include "app/core/hash.h"
#include "game/game_ray_cast.h"
#include "gameplay/blast_fields.h"
#include "gameplay/effect_registry.h"
#include "gameplay/explosion_manager.h"
#include "physics/content_bodies.h"
#include "physics/physics_queries.h"
#include "physics/region_collision.h"
#include "physics/water/body_water_forces.h"
#include "physics/water/water_forces.h"
#include "render/lighting/particles/psys.h"
#include "render/lighting/particles/psys_game.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
#include "tests/physics/physics_fixture.h"
#include "tests/world/streaming/decal_material.h"
#include "water/water_grid.h"
#include "water/water_grid_manager.h"
#include "water/water_items.h"
#include "world/regions/particle_starts.h"
#include "world/streaming/world_decals.h"
#include "world/game_map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "world/uid_table.h"

extern ZWMap* g_ZWLiveMap;

namespace {

Vec3 ToPhysics(const Vec3& g) { return MakeVec3(g.x / 100.0f, g.y / 100.0f, -g.z / 100.0f); }

class BlastFieldTest : public ::testing::Test {
protected:
    void SetUp() override { t.count = 0; }
    BlastFieldTable t;
};

TEST_F(BlastFieldTest, PushRunsFromTheCentreStrengthToTheEdgeStrength) {
    // A field of radius 100 at the origin, edge 1000, centre 5000 (game units, z down).
    ASSERT_EQ(AddBlastFieldAt(Vec4{0, 0, 0, 0}, kBlastBodies, t, 100.0f, 1000.0f, 5000.0f, &t), 1);
    const struct {
        Vec3 at;  // game units
        uint32_t mask;
        Vec3 push;  // physics units
    } cases[] = {
        {MakeVec3(0, 0, 0), kBlastBodies, MakeVec3(0, 0, 50)},       // at the centre: upwards, the centre strength
        {MakeVec3(100, 0, 0), kBlastBodies, MakeVec3(10, 0, 0)},     // at the radius: the edge strength
        {MakeVec3(50, 0, 0), kBlastBodies, MakeVec3(40, 0, 0)},      // linear in the squared distance
        {MakeVec3(0, 0, -100.5f), kBlastBodies, MakeVec3(0, 0, 0)},  // just beyond it: nothing
        {MakeVec3(0, 50, 0), kBlastCharacters, MakeVec3(0, 0, 0)},   // another consumer's mask
    };
    for (const auto& c : cases) {
        const void* id = nullptr;
        const Vec3 p = SampleBlastFieldsAtPoint(ToPhysics(c.at), t, c.mask, 1, &id);
        EXPECT_NEAR(p.x, c.push.x, 1e-2f) << c.at.x << " " << c.at.z;
        EXPECT_NEAR(p.y, c.push.y, 1e-2f);
        EXPECT_NEAR(p.z, c.push.z, 1e-2f);
        EXPECT_EQ(id, Vec3Length(c.push) > 0.0f ? static_cast<const void*>(&t) : nullptr);
    }
    EXPECT_EQ(IsInsideBlastField(MakeVec3(1.5f, 0, 0), t, 0.6f), 1) << "the body's reach grows the test";
    EXPECT_EQ(IsInsideBlastField(MakeVec3(1.5f, 0, 0), t, 0.4f), 0);
}

TEST_F(BlastFieldTest, FieldsAgeOutAfterTheirLifeAndTheTableHoldsSixtyFour) {
    AddBlastFieldAt(Vec4{0, 0, 0, 0}, 15, t, 100, 0, 1, nullptr);
    UpdateBlastFields(t, 6.0f);  // 0.2 s
    AddBlastFieldAt(Vec4{1, 0, 0, 0}, 15, t, 100, 0, 1, nullptr);
    UpdateBlastFields(t, 6.0f);
    ASSERT_EQ(t.count, 1) << "the first is gone after 0.4 s";
    EXPECT_EQ(t.fields[0].centre.x, 1.0f);
    UpdateBlastFields(t, 6.0f);
    EXPECT_EQ(t.count, 0);
    for (int i = 0; i < kMaxBlastFields; ++i) ASSERT_EQ(AddBlastFieldAt(Vec4{}, 2, t, 10, 0, 1, nullptr), 1);
    EXPECT_EQ(AddBlastFieldAt(Vec4{}, 2, t, 10, 0, 1, nullptr), 0) << "the 65th is dropped";
    t.fields[3].life = kBlastFieldForever;
    UpdateBlastFields(t, 30.0f);
    EXPECT_EQ(t.count, 1) << "a field of the largest life never ages";
}

TEST_F(BlastFieldTest, ASplashingFieldMakesARingOfEightSprayParticles) {
    AddBlastFieldAt(Vec4{0, 0, -10, 0}, 15, t, 100, 0, 1, nullptr);
    EXPECT_EQ(CountBlastFieldSprayParticles(t), 0) << "no water here";
    // A field 10 units over water reaches it with 0.9 of its radius to spare.
    t.fields[0].splash = 1, t.fields[0].splashValue = 0.9f * 0.25f;
    ASSERT_EQ(CountBlastFieldSprayParticles(t), 8);
    EXPECT_EQ(GetBlastSplashParticle(t, 8), nullptr);
    const float angles[8] = {0, 180, 90, 270, 45, 225, 135, 315};
    for (int k = 0; k < 8; ++k) {
        const BlastSplashParticle* p = GetBlastSplashParticle(t, k);
        ASSERT_NE(p, nullptr);
        const float a = angles[k] * 3.14159265f / 180.0f;
        EXPECT_NEAR(p->position.x, 100.0f * std::cos(a), 1e-3f);
        EXPECT_NEAR(p->position.y, 100.0f * std::sin(a), 1e-3f);
        EXPECT_NEAR(std::hypot(p->velocity.x, p->velocity.y), 41.5f, 1e-3f);
        EXPECT_EQ(p->flags, 0x10002u);
    }
}

// The water's map-item pass takes a splashing field's eight spray particles as currents: at the ring, of half the
// field's radius, moving the water under each outwards.
TEST_F(BlastFieldTest, TheWaterTakesTheSprayParticlesAsCurrents) {
    InstallBlastFields();
    BlastFieldTable& table = GetBlastFieldTable();
    table.count = 0;
    AddBlastFieldAt(Vec4{200, 200, -10, 0}, 15, table, 100, 0, 1, nullptr);
    WaterMapItem item;
    EXPECT_EQ(GetBlastWaterItem(0, item), 0) << "no water under the field: no spray";
    table.fields[0].splash = 1, table.fields[0].splashValue = 0.9f * 0.25f;
    for (int k = 0; k < 8; ++k) {
        ASSERT_EQ(GetBlastWaterItem(k, item), 1) << k;
        const BlastSplashParticle* p = GetBlastSplashParticle(table, k);
        EXPECT_EQ(item.Kind(), 1);
        EXPECT_TRUE(item.flags & 2u) << "enabled";
        EXPECT_FALSE(item.flags & 1u) << "a current, not a drain";
        EXPECT_EQ(item.x, p->position.x);
        EXPECT_EQ(item.y, p->position.y);
        EXPECT_EQ(item.radius, 50.0f);
        EXPECT_EQ(item.dirX, p->velocity.x);
        EXPECT_EQ(item.dirY, p->velocity.y);
    }
    EXPECT_EQ(GetBlastWaterItem(8, item), 0);
    // The first particle lies at angle 0, east of the field: the water under it moves east.
    ASSERT_EQ(GetBlastWaterItem(0, item), 1);
    QenWaterGridManager m;
    WaterGrid g;
    WaterCandidate box = {0, 400, 0, 400, 0, 300};
    ASSERT_EQ(g.Build(0, &box, 1, nullptr, 0, nullptr, 0, 100.0f), 1);
    ApplyWaterMapItem(g, item, m);
    float east = 0.0f, beyond = 0.0f;
    for (int y = 0; y < g.rows; ++y)
        for (int x = 0; x < g.cols; ++x) {
            const int64_t k = g.Index(x, y);
            const float dx = g.originX + float(x) * g.cellSize - item.x;
            const float dy = g.originY + float(y) * g.cellSize - item.y;
            if (dx * dx + dy * dy < item.radius * item.radius) east += g.velocityX[k];
            else beyond += std::fabs(g.velocityX[k]) + std::fabs(g.velocityY[k]);
        }
    EXPECT_GT(east, 0.0f);
    EXPECT_EQ(beyond, 0.0f);
    table.count = 0;
    GetBlastWaterItem = nullptr;
}

// The explosion manager over the live physics world of a fresh map.
class ExplosionTest : public PhysicsFixture {
protected:
    void SetUp() override {
        PhysicsFixture::SetUp();
        GetActorManager()->Reset();
        ExplosionManager::Get().Reset();
        GetBlastFieldTable().count = 0;
        SetGameRayCastHook(PhysicsGameRayCast);
    }
    void TearDown() override {
        GetActorManager()->Reset();
        ExplosionManager::Get().Reset();
        GetBlastFieldTable().count = 0;
        g_PhysicsBlasts = {};
        g_BodyWaterModels = {};
        SetGameRayCastHook(nullptr);
        ClearContentShapeCache();
        PhysicsFixture::TearDown();
    }
    CActor* Soldier(const Vec3& at) {
        CActor* a = GetActorManager()->CreateActor(ActorType_Cindral, "soldier");
        a->m_vPosition = at;
        a->m_bBoundsValid = 1;
        a->m_vBoundsCentre = at;
        a->m_vBoundsHalfSize = MakeVec3(0, 0, 0);
        return a;
    }
};

TEST_F(ExplosionTest, CharactersLoseHealthByDistanceAndLineOfSight) {
    // A wall of a static box 2 m thick between x = 1 m and 3 m (game 100..300) stops the sonic shot's ray.
    AddBody(PhysCreateBox(MakeVec3(1.0f, 5.0f, 5.0f), 0.0f), kPhysMotionFixed, MakeVec3(2.0f, 0, 0), 11);
    const struct {
        int32_t kind;
        float radius, force, distance;
        bool behindWall;
        float loss;
    } cases[] = {
        // Kind 0 hands the actors F x f x 0.01 as an impact speed: (min(s, 7000) / 7000) squared of health, nothing
        // below 100 (the force on health directly, as first written, killed every character in reach).
        {0, 600, 700000, 0, false, 1.0f},        // at the centre: 7000
        {0, 600, 700000, 300, false, 0.5625f},   // (R^2 - d^2) / R^2 of it: 5250
        {0, 600, 700000, 600, false, 0.0f},      // at the radius: nothing left
        {0, 600, 700000, 700, false, 0.0f},      // beyond it
        {0, 600, 9900, 0, false, 0.0f},           // 99 at the centre: nothing
        {0, 600, 10000, 0, false, 1.0f / 4900.0f},  // 100 takes (100 / 7000) squared
        {8, 600, 700000, 100, false, 0.0f},      // a silent blast damages no character
        {5, 600, 700000, 400, false, 0.0f},      // the sonic kind takes no health (it staggers)
        {5, 600, 700000, 400, true, 0.0f},
    };
    for (const auto& c : cases) {
        GetActorManager()->Reset();
        ExplosionManager::Get().Reset();
        CActor* s = Soldier(MakeVec3(c.behindWall ? c.distance : -c.distance, 0, 0));
        ASSERT_EQ(
            ExplosionManager::Get().AddExplosion(c.kind, MakeVec3(0, 0, 0), c.radius, c.force, nullptr, nullptr, 0.5f),
            1);
        EXPECT_NEAR(1.0f - s->m_fHealth, c.loss, 1e-4f) << c.kind << " at " << c.distance;
    }
}

// A sticky device's blast (damage kind 7) that reaches a gun turret in sight damages it and stuns its controller
// (its target let go, the stunned state); one out of reach, or a blast of another kind, leaves it tracking.
TEST_F(ExplosionTest, AStickyBlastStunsTheTurretsItReaches) {
    const struct {
        int32_t kind;
        float distance;
        bool stunned;
    } cases[] = {{kExplosionSticky, 100, true}, {kExplosionSticky, 250, true}, {kExplosionSticky, 400, false},
                 {kExplosionTripMine, 100, false}};
    for (const auto& c : cases) {
        GetActorManager()->Reset();
        ExplosionManager::Get().Reset();
        CActor* pawn = CreateNpcActor(ActorType_GunTurret, "turret", 0);
        ASSERT_NE(pawn, nullptr);
        auto* turret = dynamic_cast<CGunTurretAIController*>(pawn->m_pController);
        ASSERT_NE(turret, nullptr);
        pawn->m_vPosition = MakeVec3(-c.distance, 0, 0);
        pawn->m_bBoundsValid = 1;
        pawn->m_vBoundsCentre = pawn->m_vPosition;
        pawn->m_vBoundsHalfSize = MakeVec3(0, 0, 0);
        CActor* soldier = Soldier(MakeVec3(0, 2000, 0));
        turret->m_pTarget = soldier;
        ASSERT_EQ(ExplosionManager::Get().AddExplosion(c.kind, MakeVec3(0, 0, 0), 300.0f, 700000.0f, nullptr, nullptr, 0.5f),
                  1);
        SCOPED_TRACE(std::to_string(c.kind) + " at " + std::to_string(c.distance));
        EXPECT_EQ(turret->m_eTurretState == TurretState_Stunned, c.stunned);
        EXPECT_EQ(turret->m_pTarget == nullptr, c.stunned);
        ReleaseAllControllers();
    }
}

TEST_F(ExplosionTest, TheTableHoldsSixteenAndABlastOfNoRadiusDoesNothing) {
    ExplosionManager& e = ExplosionManager::Get();
    CActor* s = Soldier(MakeVec3(0, 0, 0));
    EXPECT_EQ(e.AddExplosion(0, MakeVec3(0, 0, 0), 0.0f, 50.0f, nullptr, nullptr, 0.0f), 0);
    EXPECT_EQ(e.AddExplosion(0, MakeVec3(0, 0, 0), -1.0f, 50.0f, nullptr, nullptr, 0.0f), 0);
    EXPECT_EQ(e.Count(), 0);
    EXPECT_EQ(GetBlastFieldTable().count, 0);
    EXPECT_EQ(s->m_fHealth, 1.0f);
    for (int i = 0; i < kMaxExplosions; ++i)
        ASSERT_EQ(e.AddExplosion(8, MakeVec3(float(i) * 1000.0f, 0, 0), 100.0f, 1.0f, nullptr, nullptr, 0.0f), 1);
    const int fields = GetBlastFieldTable().count;
    EXPECT_EQ(e.AddExplosion(0, MakeVec3(0, 0, 0), 600.0f, 50.0f, nullptr, nullptr, 0.0f), 0);
    EXPECT_EQ(GetBlastFieldTable().count, fields) << "a refused explosion does nothing at all";
    EXPECT_EQ(s->m_fHealth, 1.0f);
    // Records live 1.4 s plus at most one update; blasts in a row expire in a row.
    for (int i = 0; i < 41; ++i) e.Update(1.0f);
    EXPECT_EQ(e.Count(), kMaxExplosions);
    // All expire in the same update: each removal moves the next one into its slot, examined an update later.
    e.Update(2.0f);
    EXPECT_EQ(e.Count(), kMaxExplosions / 2);
    e.Update(1.0f);
    EXPECT_EQ(e.Count(), kMaxExplosions / 4);
}

TEST_F(ExplosionTest, ACrateNearAGrenadeIsPushedAwayByTheBlastField) {
    // The body step reads the model box of the crate's model handle (half 30 units).
    g_BodyWaterModels.bounds = [](uint32_t, Vec3* lo, Vec3* hi) {
        *lo = MakeVec3(-30, -30, -30), *hi = MakeVec3(30, 30, 30);
        return 1;
    };
    g_BodyWaterModels.radius = [](uint32_t) { return 52.0f; };
    InstallBodyWaterForces();
    InstallBlastFields();
    ContentBodyDesc d = {};
    d.base.motionMode = 1;
    d.base.modelHandle = 101;
    d.base.contentIndex = -1;
    d.base.position = {200.0f, 0, -100.0f, 0};  // 200 units along +x from the blast
    d.base.forward = {1, 0, 0, 0}, d.base.up = {0, 0, -1, 0};
    d.uidKind = kUidKindContent;
    d.assetKind = kAssetKindNeverCached;
    d.shapeKind = kContentShapeBox;
    d.shape.size[0] = d.shape.size[1] = d.shape.size[2] = 0.3f;
    d.filterInfo = kLayerContentBody;
    d.mass = 20.0f;
    d.keepPivot = 1;
    PhysicsBodyRecord* crate = CreateContentBody(d);
    ASSERT_NE(crate, nullptr);
    ASSERT_EQ(ExplosionManager::Get().AddExplosion(1, MakeVec3(0, 0, -100.0f), 300.0f, 1.5e6f, nullptr, nullptr, 0), 1);
    for (int i = 0; i < 6; ++i) {
        Step(1.0f);
        UpdateBlastFields(GetBlastFieldTable(), 1.0f);
    }
    const Vec3 v = crate->body->GetLinearVelocity();
    EXPECT_GT(v.x, 1.0f) << "away from the blast, metres a second";
    EXPECT_NEAR(v.y, 0.0f, 0.05f);
    for (int i = 0; i < 12; ++i) UpdateBlastFields(GetBlastFieldTable(), 1.0f);
    EXPECT_EQ(GetBlastFieldTable().count, 0);
}

// A layer named in the map's effect group, 280-byte instance record fields included.
ZWParticleSystemInstance GroupLayer(const char* name, float offsetZ) {
    ZWParticleSystemInstance p = {};
    p.position = Vec4{0, 0, offsetZ, 0};
    p.directionMin = Vec4{1, 0, 0, 0};
    p.directionMax = Vec4{0, 1, 0, 0};
    std::strncpy(p.systemName, name, sizeof p.systemName - 1);
    return p;
}

TEST_F(ExplosionTest, EffectLayersComeFromTheMapGroupOrTheBuiltInTable) {
    // Names the registry keeps (the texts must live for the run).
    static const char kGroup[] = "Test_Blast_Group";
    static const char kWide[] = "Test_Wide_Group";
    static const char kMissing[] = "Test_Missing_Group";
    std::vector<ZWParticleSystemInstance> layers = {GroupLayer("Spark", -80), GroupLayer("Smoke", -40)};
    map->AddEffectGroup(kGroup, layers.data(), int(layers.size()));
    std::vector<ZWParticleSystemInstance> wide(17, GroupLayer("Spark", 0));
    map->AddEffectGroup(kWide, wide.data(), int(wide.size()));
    // As after a map load: names an earlier run registered find this map's groups.
    EffectRegistry::Resolve();
    const int32_t g = EffectRegistry::Register(kGroup);
    EXPECT_EQ(EffectRegistry::Register(kGroup), g);
    EXPECT_EQ(EffectRegistry::Find(kGroup), g);
    EXPECT_EQ(EffectRegistry::LayerCount(g), 2);
    EXPECT_EQ(EffectRegistry::LayerCount(EffectRegistry::Register(kWide)), kMaxEffectLayers) << "capped at 16";
    const int32_t missing = EffectRegistry::Register(kMissing);
    EXPECT_GE(missing, 0);
    EXPECT_EQ(EffectRegistry::LayerCount(missing), 0);
    const ZWParticleSystemHandle none =
        EffectRegistry::SpawnLayer(0, missing, Vec4{}, Vec4{1, 0, 0, 0}, Vec4{0, 1, 0, 0}, 1.0f);
    EXPECT_EQ(none.slot, 0u);
    EXPECT_EQ(EffectRegistry::LayerCount(-1), 0);

    // Without their groups the kinds fall back to the built-in tables, layer by layer.
    ExplosionManager& e = ExplosionManager::Get();
    e.ResolveEffects();
    const struct {
        int32_t kind, layers;
        const char* first;
    } kinds[] = {{1, 12, "RPemworthPyroball"},
                 {7, 7, "Barrel_Explosion2"},
                 {0, 4, "Blast_270808_WK"},
                 {3, 9, "Bubble_Boom2"},
                 {4, 3, "Pyra_Bomb_Blast2"},
                 {6, 1, "Sonic_Boom"},
                 {5, 0, nullptr},
                 {8, 0, nullptr},
                 {10, 0, nullptr}};
    for (const auto& k : kinds) {
        EXPECT_EQ(e.LayerCount(k.kind), k.layers) << k.kind;
        if (k.first) { EXPECT_STREQ(GetBuiltInEffectLayer(0, k.kind).name, k.first); }
    }
    // A map group under a kind's own name takes over from the table.
    static const char kBarrel[] = "Barrel_Explosion";
    map->AddEffectGroup(kBarrel, layers.data(), int(layers.size()));
    EXPECT_EQ(e.LayerCount(2), 7) << "until the registry is resolved against the map";
    e.ResolveEffects();
    EXPECT_EQ(e.LayerCount(2), 2);
    EXPECT_EQ(EffectRegistry::GroupOf(e.EffectIndex(2)), map->FindEffectGroup(kBarrel));
}

TEST_F(ExplosionTest, AGrenadeWithoutItsGroupStartsTheTwelveBuiltInLayersOnItsFirstUpdate) {
    // The map carries the definitions the grenade table names, but no "Grenade_Explosion2" group.
    for (int i = 0; i < BuiltInEffectLayerCount(1); ++i) {
        const char* name = GetBuiltInEffectLayer(i, 1).name;
        if (map->FindEffectLayerByName(name)) continue;
        ASSERT_GE(map->AddParticleSystemDef(name, std::strlen(name)), 0);
        auto* d = const_cast<ZWParticleSystemDef*>(map->FindEffectLayerByName(name));
        d->words[0] = d->words[1] = 0xFFFFFFFFu;  // no textures
    }
    ExplosionManager& e = ExplosionManager::Get();
    e.ResolveEffects();
    ASSERT_EQ(e.AddExplosion(1, MakeVec3(0, 0, -50), 300.0f, 100.0f, nullptr, nullptr, 0.0f), 1);
    EXPECT_EQ(e.Record(0).layers[0].slot, 0u) << "nothing starts inside the call";
    e.Update(1.0f);
    for (int i = 0; i < kMaxEffectLayers; ++i) {
        const ZWParticleSystemRecord* r = ZWGetParticleSystem(e.Record(0).layers[i]);
        EXPECT_EQ(r != nullptr, i < 12) << "layer " << i;
        if (r) { EXPECT_EQ(r->desc.nameHash, HashFileName(GetBuiltInEffectLayer(i, 1).name)) << "layer " << i; }
    }
    const ZWParticleSystemHandle first = e.Record(0).layers[0];
    e.Update(1.0f);
    EXPECT_EQ(e.Record(0).layers[0].id, first.id) << "the layers start once";
    for (int i = 0; i < 12; ++i) ZWReleaseParticleSystem(e.Record(0).layers[i].id, e.Record(0).layers[i].slot, 1);
}

TEST_F(ExplosionTest, ALayerStartsInTheExplosionsFrameAwayFromTheSurface) {
    // A definition for the layer's system, so the start places it.
    const int def = map->AddParticleSystemDef("Spark", 5);
    ASSERT_GE(def, 0);
    auto* d = const_cast<ZWParticleSystemDef*>(map->FindEffectLayerByName("Spark"));
    ASSERT_NE(d, nullptr);
    d->words[0] = d->words[1] = 0xFFFFFFFFu;  // no textures
    EffectLayer layer = GetBuiltInEffectLayer(0, 1);
    layer.name = "Spark";
    layer.offset = Vec4{0, 0, -80, 0};
    // A basis whose normal points at the floor below (+z, game down): the layer starts 80 units above.
    Vec3 a, b;
    BuildBasisFromDirection(MakeVec3(0, 0, 1), a, b);
    const Vec4 A{a.x, a.y, a.z, 0}, B{b.x, b.y, b.z, 0};
    ZWParticleSystemHandle h = SpawnEffectLayer(Vec4{10, 20, -30, 0}, layer, A, B, 2.0f, map.get());
    EXPECT_EQ(layer.offset.z, -80.0f) << "the layer keeps its own offset";
    ZWParticleSystemRecord* r = ZWGetParticleSystem(h);
    ASSERT_NE(r, nullptr);
    EXPECT_NEAR(r->desc.position.z, -110.0f, 1e-3f);
    float scale;
    std::memcpy(&scale, &map->FindEffectLayerByName("Spark")->words[20], sizeof scale);
    EXPECT_EQ(scale, 1.0f) << "the definition's scale is back after the start";
    ZWReleaseParticleSystem(h.id, h.slot, 1);
}

// A blast leaves a scorch mark on what lies towards the nearby surfaces within its radius, unless it is a sonic, sticky
// or silent one; a map without the "Scorch" material gets none.
TEST_F(ExplosionTest, ABlastScorchesTheSurfaceBelowItWithinItsRadius) {
    ContentBodyDesc d = {};
    d.base.motionMode = 0;
    d.base.modelHandle = 101;
    d.base.contentIndex = -1;
    d.base.position = {0, 0, 100.0f, 0};  // its top 70 units below the blasts
    d.base.forward = {1, 0, 0, 0}, d.base.up = {0, 0, -1, 0};
    d.uidKind = kUidKindContent;
    d.assetKind = kAssetKindNeverCached;
    d.shapeKind = kContentShapeBox;
    d.shape.size[0] = d.shape.size[1] = d.shape.size[2] = 0.3f;
    d.filterInfo = kLayerContentBody;
    d.keepPivot = 1;
    ASSERT_NE(CreateContentBody(d), nullptr);
    ASSERT_EQ(InitWorldDecals(), 1);
    ClearWorldMaterials();
    const struct {
        int32_t kind;
        float radius;
        bool material;
        int scorched;
    } cases[] = {
        {kExplosionGrenade, 300, true, 1},  {kExplosionGrenade, 60, true, 0},   {kExplosionTripMine, 300, true, 1},
        {kExplosionSticky, 300, true, 0},   {kExplosionSilent, 300, true, 0},   {kExplosionSonicImpact, 300, true, 0},
        {kExplosionGrenade, 300, false, 0},
    };
    for (const auto& c : cases) {
        ClearWorldMaterials();
        FreeDecalScratch();
        ASSERT_EQ(InitWorldDecals(), 1);
        if (c.material) {
            ASSERT_EQ(AddWorldMaterial(DecalTestMaterial("Scorch", 1.0f)), 1);
        }
        ExplosionManager::Get().Reset();
        ASSERT_EQ(
            ExplosionManager::Get().AddExplosion(c.kind, MakeVec3(0, 0, 0), c.radius, 0.0f, nullptr, nullptr, 0.5f), 1);
        EXPECT_EQ(QueuedDecalRequests(), c.scorched) << c.kind << " radius " << c.radius;
    }
    // A region's floor body, built from a rectangle: the mark goes on the rectangle's floor model.
    const int rect = AddRect(800, -200, 1200, 200, 100, -300, 4201);
    map->GetRect(rect)->modelHandle[1] = 72;
    ASSERT_EQ(UidTableAdd(kUidRect, 4201, rect), 1);
    RegionCollisionInput in = {};
    RegionPhysicsPiece floor = {};
    floor.size = MakeVec3(1.0f, 1.0f, 0.1f);
    floor.position = MakeVec3(1000, 0, 110);
    floor.forward = MakeVec3(1, 0, 0), floor.up = MakeVec3(0, 1, 0);
    floor.cacheKind = floor.cacheKey = floor.firstSharedVertex = -1;
    floor.shapeKind = kPieceBox;
    floor.sourceKind = kPieceSourceRect, floor.sourceId = 4201;
    in.pieces.PushBack(floor);
    ASSERT_EQ(BuildRegionCollision(map.get(), 1, &in), 1);
    in.Free();
    FreeDecalScratch();
    ASSERT_EQ(InitWorldDecals(), 1);
    ASSERT_EQ(AddWorldMaterial(DecalTestMaterial("Scorch", 1.0f)), 1);
    ExplosionManager::Get().Reset();
    ASSERT_EQ(ExplosionManager::Get().AddExplosion(kExplosionGrenade, MakeVec3(1000, 0, 0), 300.0f, 0.0f, nullptr,
                                                   nullptr, 0.0f),
              1);
    EXPECT_EQ(QueuedDecalRequests(), 1) << "on the floor's model";
    RemoveRegionCollision(1);
    UidTableRemove(kUidRect, 4201, 4201);
    ClearWorldMaterials();
    FreeDecalScratch();
}

// An effect layer's system runs once: the start makes it one-shot (a looping definition finishes at its cycle's end),
// and a system that waits for its trigger starts at once.
class EffectLayerManagerTest : public ExplosionTest {
protected:
    void SetUp() override {
        ExplosionTest::SetUp();
        KLPSysMgr::Shutdown();
        KLPSysMgr::Start();
        hooks = g_ZWParticleSystemHooks, sync = PSysOwnerSyncHook, released = PSysReleasedHook;
        InstallParticleSystems();
    }
    void TearDown() override {
        KLPSysMgr::Shutdown();
        g_ZWParticleSystemHooks = hooks, PSysOwnerSyncHook = sync, PSysReleasedHook = released;
        ExplosionTest::TearDown();
    }
    ZWParticleSystemHooks hooks = {};
    void (*sync)(int) = nullptr;
    void (*released)(int32_t, int32_t) = nullptr;
};

TEST_F(EffectLayerManagerTest, ALayersSystemRunsOnceAndOneWaitingForItsTriggerStarts) {
    const struct {
        const char* name;
        int32_t flags;  // the definition's
    } cases[] = {{"Layer_Looping", 0}, {"Layer_Triggered", kPSysTriggered}, {"Layer_OneShot", kPSysOneShot}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(map->AddParticleSystemDef(c.name, std::strlen(c.name)), 0);
        auto* def = const_cast<ZWParticleSystemDef*>(map->FindEffectLayerByName(c.name));
        ASSERT_NE(def, nullptr);
        std::memset(def->words, 0, sizeof def->words);
        def->words[0] = def->words[1] = 0xFFFFFFFFu;  // no textures
        const int32_t life = 1000;
        const float sizes[2] = {10.0f, 20.0f}, scale = 1.0f;
        std::memcpy(&def->words[3 + psysdesc::kLifeMin / 4], &life, 4);
        std::memcpy(&def->words[3 + psysdesc::kLifeMin / 4 + 1], &life, 4);
        std::memcpy(&def->words[3 + psysdesc::kLifeMin / 4 + 2], sizes, 8);
        std::memcpy(&def->words[3 + psysdesc::kScale / 4], &scale, 4);
        def->words[3 + psysdesc::kViewMask / 4] = 3;
        def->words[3 + psysdesc::kFlags / 4] = uint32_t(c.flags);
        EffectLayer layer = GetBuiltInEffectLayer(0, 1);
        layer.name = c.name, layer.childA = layer.childB = nullptr;
        const ZWParticleSystemHandle h =
            SpawnEffectLayer(Vec4{0, 0, 0, 0}, layer, Vec4{1, 0, 0, 0}, Vec4{0, 1, 0, 0}, 1.0f, map.get());
        ASSERT_NE(h.slot, 0u);
        PSysInstance* s = KLPSysMgr::Find({int32_t(h.id), int32_t(h.slot)});
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->state, c.flags & kPSysTriggered ? kPSysArmed : kPSysRunning) << "as created";
        static const PSysClipPlane all = {{-1e7f, 0, 0, 0}, {1, 0, 0, 0}};
        KLPSysMgr::Update(1.0f / 30.0f, {0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, 1, &all, nullptr, 0);
        KLPSysMgr::WaitForUpdate();
        EXPECT_TRUE(s->flags & kPSysOneShot);
        EXPECT_EQ(s->flags & ~kPSysOneShot, c.flags & ~kPSysOneShot) << "no other flag changes";
        EXPECT_EQ(s->state, kPSysRunning) << "a waiting system starts from its beginning";
        ZWReleaseParticleSystem(h.id, h.slot, 1);
    }
}


// The demo act as the live map, without a physics world: the damage passes' map rays walk its rooms. Room 1 (x 0 to
// 400) and room 2 (400 to 800) share the wall at x 400, room 2 opens into room 3 at x 800; their floors lie at 0 and
// their ceilings 300 above, and room 4 stands on room 1, its floor on room 1's ceiling.
class ExplosionInTheActTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::vector<uint8_t> act = ZWMakeDemoActFile();
        act_ = std::make_unique<QenMap>();
        ASSERT_EQ(ZWLoadActData(*act_, act.data(), act.size(), 0).code, kZWMapDataOk);
        act_->SelectArea(0);
    }
    static void TearDownTestSuite() { act_.reset(); }
    void SetUp() override {
        g_ZWLiveMap = act_.get();
        GetActorManager()->Reset();
        ExplosionManager::Get().Reset();
        GetBlastFieldTable().count = 0;
    }
    void TearDown() override {
        GetActorManager()->Reset();
        ExplosionManager::Get().Reset();
        GetBlastFieldTable().count = 0;
        g_ZWLiveMap = nullptr;
    }
    static CActor* Soldier(const Vec3& at) {
        CActor* a = GetActorManager()->CreateActor(ActorType_Cindral, "soldier");
        a->m_vPosition = at;
        a->m_bBoundsValid = 1;
        a->m_vBoundsCentre = at;
        a->m_vBoundsHalfSize = MakeVec3(10, 10, 80);
        return a;
    }
    static std::unique_ptr<QenMap> act_;
};
std::unique_ptr<QenMap> ExplosionInTheActTest::act_;

// A sticky charge's blast reaches a soldier in its room and one across an open edge, and none behind the wall between
// rooms 1 and 2 or the floor between rooms 4 and 1: not from the middle of the room, and not from a device stuck on
// the wall or lying on the floor (2 units off its face, where the bullet's hit puts it) or sunk into it.
TEST_F(ExplosionInTheActTest, AWallOrFloorBetweenTheBlastAndASoldierShieldsHim) {
    const struct {
        const char* what;
        Vec3 blast, soldier;
        bool hurt;
    } cases[] = {
        {"the same room", MakeVec3(300, 60, -100), MakeVec3(380, 60, -90), true},
        {"on the wall's face, the same room", MakeVec3(398, 60, -100), MakeVec3(330, 60, -90), true},
        {"across the open edge into room 3", MakeVec3(780, 60, -100), MakeVec3(850, 60, -90), true},
        {"by the open edge, across it", MakeVec3(795, 60, -100), MakeVec3(850, 60, -90), true},
        {"from the room's middle, behind the wall", MakeVec3(330, 60, -100), MakeVec3(470, 60, -90), false},
        {"stuck on the wall's face, behind it", MakeVec3(398, 60, -100), MakeVec3(470, 60, -90), false},
        {"stuck on its other face, behind it", MakeVec3(402, 60, -100), MakeVec3(330, 60, -90), false},
        {"sunk into the wall, behind it", MakeVec3(400.5f, 60, -100), MakeVec3(330, 60, -90), false},
        {"on the floor above, under it", MakeVec3(330, 60, -302), MakeVec3(330, 60, -90), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GetActorManager()->Reset();
        ExplosionManager::Get().Reset();
        CActor* s = Soldier(c.soldier);
        ASSERT_EQ(ExplosionManager::Get().AddExplosion(kExplosionSticky, c.blast, 200.0f, 1.5e6f, nullptr, nullptr, 0),
                  1);
        EXPECT_EQ(LastExplosionTally().characters, c.hurt ? 1 : 0);
        EXPECT_EQ(s->m_fHealth < 1.0f, c.hurt) << s->m_fHealth;
    }
}

// The blast field of a device stuck on the wall between rooms 1 and 2 pushes what is in its room and, sampled with its
// sight test as the physics step samples bodies and characters, nothing behind the wall; without the test it does.
TEST_F(ExplosionInTheActTest, ABlastFieldOnAWallPushesNothingBehindItWithItsSightTest) {
    BlastFieldTable t;
    t.count = 0;
    ASSERT_EQ(AddBlastFieldAt(Vec4{398, 60, -100, 0}, kBlastBodies, t, 200.0f, 0.0f, 5000.0f, nullptr), 1);
    const struct {
        const char* what;
        Vec3 at;  // game units
        int sight;
        bool pushed;
    } cases[] = {
        {"in its room", MakeVec3(330, 60, -100), 1, true},
        {"behind the wall", MakeVec3(470, 60, -100), 1, false},
        {"behind the wall, no sight test", MakeVec3(470, 60, -100), 0, true},
    };
    for (const auto& c : cases) {
        const Vec3 push = SampleBlastFieldsAtPoint(ToPhysics(c.at), t, kBlastBodies, c.sight);
        EXPECT_EQ(Vec3Length(push) > 0.0f, c.pushed) << c.what;
    }
}

}  // namespace
