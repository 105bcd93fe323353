// Damageable content: queued damage applied once a frame in queuing order, the items that break (an explosive barrel
// explodes and throws its debris as bodies in the physics world, a glass pane breaks with its sound), the
// indestructible ones, and the debris group's piece choice.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ai/actors/actor.h"
#include "app/engine_frame.h"
#include "game/game_update.h"
#include "gameplay/damageable_content.h"
#include "ai/actors/actor_manager.h"
#include "ai/ai_controller_table.h"
#include "game/game_flow.h"
#include "gameplay/explosion_manager.h"
#include "gameplay/fires.h"
#include "gameplay/score_events.h"
#include "gameplay/stats_tracker.h"
#include "physics/body_records.h"
#include "physics/content_bodies.h"
#include "physics/part_hooks.h"
#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_world.h"
#include "app/core/hash.h"
#include "tests/support/regression_inputs.h"
#include "world/fires.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data_store.h"
#include "world/streaming/bg_content_queue.h"
#include "world/uid_table.h"

namespace {

enum { kCrate, kBarrel, kPane, kStatue, kShard };
constexpr uint32_t kBarrelDebris = 700;

std::vector<std::string>* g_cues = nullptr;

class DamageTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedParts = g_PhysicsPartHooks;
        savedMap = g_QenDamageableHooks;
        ResetPhysicsWorldForTests();
        map.reset(new QenMap);
        map->SelectArea(0);
        StartPhysicsWorld(map.get());
        ASSERT_NE(GetPhysicsWorld(), nullptr);
        // One asset of each kind of item: health, damage type, debris group.
        const struct {
            const char* name;
            AssetDamageValues v;
        } assets[] = {{"crate", {}},
                      {"barrel", {kDamageTypeExplosive, 1.0f, 1.0f, 0, 0, kBarrelDebris}},
                      {"pane", {kDamageTypeGlass, 0.5f, 0, 0, 0, 0}},
                      {"statue", {kDamageTypePlain, 0.0f, 0, 0, 0, 0}},
                      {"shard", {}}};
        ZWAssetGroup* g = map->GetAssetGroup(0);
        ZWMapDataStore* store = ZWGetMapDataStore(*map);
        for (const auto& a : assets) {
            ZWAsset* asset = g->assets.PushBack();
            std::strncpy(asset->name, a.name, sizeof asset->name - 1);
            asset->kind = 5;
            store->assetExtras[0].emplace_back();
            WriteAssetDamageValues(*map, 0, int(store->assetExtras[0].size()) - 1, a.v);
        }
        QenDebrisGroup debris;
        debris.uid = kBarrelDebris;
        debris.a = debris.b = 3;
        QenDebrisEntry shard;
        const float piece[5] = {1.0f, 1.0f, 1.0f, 200.0f, 300.0f};  // lifetime, weight, speed range
        std::memcpy(shard.e, piece, sizeof piece);
        shard.e[5] = 0, shard.e[6] = kShard;
        debris.entries = {shard};
        map->CurrentGameArea()->debris = {debris};
        for (int asset : {kCrate, kBarrel, kPane, kStatue})
            content.push_back(map->AddContent({0, 0, -1, 0}, asset, 0, {float(asset) * 1000.0f, 0, -100, 1},
                                              {1, 0, 0, 0}, 0));
        for (int c : content) map->GetContent(c)->region = -1;  // the map-wide region
        g_cues = &cues;
        g_PhysicsPartHooks.playCue = [](const char* name, const Vec4&, float, float) { g_cues->push_back(name); };
        ExplosionManager::Get().Reset();
        DamageableContent::Get().Rebuild(*map);
    }
    void TearDown() override {
        DebrisSystem::Get().Clear();
        DamageableContent::Get().Reset();
        ClearGamePhaseHooks();
        g_PhysicsPartHooks = savedParts;
        g_QenDamageableHooks = savedMap;
        g_cues = nullptr;
        ResetPhysicsWorldForTests();
        map->ClearContents();
        map.reset();
        EXPECT_EQ(PhysLiveBodyCount(), 0);
    }
    DamageHit Hit(int32_t kind) {
        DamageHit h;
        h.kind = kind;
        return h;
    }
    PhysicsPartHooks savedParts{};
    QenDamageableHooks savedMap{};
    std::unique_ptr<QenMap> map;
    std::vector<int> content;
    std::vector<std::string> cues;
};

TEST_F(DamageTest, OnlyItemsWhoseAssetNamesADamageTypeHaveAnEntry) {
    DamageableContent& d = DamageableContent::Get();
    EXPECT_EQ(d.EntryCount(), 3);
    EXPECT_FALSE(d.IsDamageable(content[kCrate]));
    EXPECT_FLOAT_EQ(d.GetHealth(content[kBarrel]), 1.0f);
    EXPECT_EQ(d.Entry(content[kBarrel])->flags, kDamageFlammable);
    EXPECT_FLOAT_EQ(d.Entry(content[kBarrel])->blastRadius, 300.0f);
    // Health 0 in the asset: an indestructible item at health 1.
    EXPECT_FLOAT_EQ(d.GetHealth(content[kStatue]), 1.0f);
    EXPECT_EQ(d.Entry(content[kStatue])->flags, kDamageIndestructible);
}

// An unlinked item's model is tagged as a blocking object only when it is a damageable item of a blocking damage
// type (explosives 1, 3 and 4): the barrel, not the glass pane, the plain statue or the crate with no damage type.
std::vector<int32_t>* g_kinds = nullptr;
TEST_F(DamageTest, AnUnlinkedExplosiveIsTaggedAsABlockingObject) {
    InstallDamageableContent();
    const QenDeviceTagHooks saved = g_QenDeviceTagHooks;
    std::vector<int32_t> kinds;
    g_kinds = &kinds;
    g_QenDeviceTagHooks = {};
    g_QenDeviceTagHooks.setContentKind = [](int32_t kind, uint32_t, int32_t) { g_kinds->push_back(kind); };
    const struct {
        int item;
        int32_t kind;  // 0: no kind tagged
    } cases[] = {{kBarrel, 2}, {kPane, 0}, {kStatue, 0}, {kCrate, 0}};
    for (const auto& k : cases) {
        ZWContent* c = map->GetContent(content[k.item]);
        c->flags &= ~0x84u;
        c->words1[2] = 0xFFFFFFFFu;  // no link
        kinds.clear();
        map->TagContentModel(content[k.item], 7);
        EXPECT_EQ(kinds, k.kind ? std::vector<int32_t>{k.kind} : std::vector<int32_t>{}) << "item " << k.item;
    }
    g_QenDeviceTagHooks = saved;
    g_kinds = nullptr;
}

// The soldiers' shot at an explosive beside their target: the nearest standing explosive within 300 of the point, the
// 300 included, the later entry of two at one distance; glass, plain items and a destroyed barrel are passed over.
TEST_F(DamageTest, TheNearestStandingExplosiveWithin300IsFoundTheLaterOfTwoAtOneDistance) {
    DamageableContent& d = DamageableContent::Get();
    const int second = map->AddContent({0, 0, -1, 0}, kBarrel, 0, {1300, 0, -100, 1}, {1, 0, 0, 0}, 0);
    map->GetContent(second)->region = -1;
    ASSERT_GE(d.Join(*map, second), 0);
    const int first = content[kBarrel];  // at (1000, 0, -100)
    const struct {
        const char* what;
        Vec3 point;
        bool secondDestroyed;
        int found;  // content index, -1 none
    } cases[] = {{"300 away, included", MakeVec3(1000, 300, -100), false, first},
                 {"301 away", MakeVec3(1000, 301, -100), false, -1},
                 {"both 150 away: the later entry", MakeVec3(1150, 0, -100), false, second},
                 {"the later one destroyed", MakeVec3(1150, 0, -100), true, first},
                 {"beside the glass pane", MakeVec3(2000, 0, -100), false, -1},
                 {"beside the plain statue", MakeVec3(3000, 0, -100), false, -1},
                 {"no finite point", MakeVec3(NAN, 0, -100), false, -1}};
    for (const auto& k : cases) {
        const_cast<DamageEntry*>(d.Entry(second))->health = k.secondDestroyed ? 0.0f : 1.0f;
        Vec3 at = MakeVec3(-1, -1, -1);
        EXPECT_EQ(d.FindNearestActive(*map, k.point, 300.0f, &at), k.found) << k.what;
        if (k.found < 0) continue;
        EXPECT_FLOAT_EQ(at.x, map->GetContent(k.found)->position.x) << k.what;
    }
}

TEST_F(DamageTest, QueuedDamageIsAppliedAtTheNextUpdateInQueuingOrder) {
    DamageableContent& d = DamageableContent::Get();
    const int pane = content[kPane];
    d.ApplyDamage(Hit(1), pane, 0.1f, nullptr);
    d.ApplyDamage(Hit(3), pane, 0.15f, nullptr);
    EXPECT_FLOAT_EQ(d.GetHealth(pane), 0.5f) << "nothing before the update";
    EXPECT_TRUE(d.WasDamagedBy(pane, 3));
    EXPECT_FALSE(d.WasDamagedBy(pane, 0));
    d.Update(*map);
    EXPECT_FLOAT_EQ(d.GetHealth(pane), 0.25f);
    EXPECT_EQ(d.Entry(pane)->lastKind, 3) << "the later event was applied last";
    EXPECT_EQ(d.QueuedCount(), 0);
    d.Update(*map);
    EXPECT_FLOAT_EQ(d.GetHealth(pane), 0.25f) << "applied once";
    // A lower health waits for the update; a higher one is stored at once.
    d.SetHealth(pane, 0.1f);
    EXPECT_FLOAT_EQ(d.GetHealth(pane), 0.25f);
    EXPECT_FALSE(d.WasDamagedBy(pane, kDamageKindSetHealth)) << "a health change is no damage the watches see";
    d.Update(*map);
    EXPECT_FLOAT_EQ(d.GetHealth(pane), 0.1f);
    d.SetHealth(pane, 0.4f);
    EXPECT_FLOAT_EQ(d.GetHealth(pane), 0.4f);
    // Damage to an item without an entry, and to an indestructible one, changes nothing.
    d.ApplyDamage(Hit(1), content[kCrate], 5.0f, nullptr);
    d.ApplyDamage(Hit(1), content[kStatue], 5.0f, nullptr);
    d.Update(*map);
    EXPECT_FLOAT_EQ(d.GetHealth(content[kStatue]), 1.0f);
    EXPECT_EQ(d.DestroyedCount(), 0);
}

TEST_F(DamageTest, AGlassPaneAtZeroHealthBreaksOnceWithItsSound) {
    DamageableContent& d = DamageableContent::Get();
    const int pane = content[kPane];
    ConsoleCapture console;
    d.ApplyDamage(Hit(1), pane, 0.6f, nullptr);
    d.ApplyDamage(Hit(1), pane, 0.6f, nullptr);  // the item is gone by then: discarded
    d.Update(*map);
    EXPECT_EQ(d.DestroyedCount(), 1);
    EXPECT_FALSE(d.IsDamageable(pane));
    EXPECT_EQ(cues, std::vector<std::string>{"Glass Pane Break"});
    EXPECT_NE(map->GetContent(pane)->attributes & 0x4u, 0u) << "taken out of play";
    EXPECT_TRUE(console.Saw("Damageable: content 2 destroyed (type 2)"));
    EXPECT_EQ(d.EntryCount(), 2);
    EXPECT_EQ(d.FindIndex(content[kStatue]), 1) << "later entries move down";
    EXPECT_EQ(ExplosionManager::Get().Count(), 0);
}

TEST_F(DamageTest, ABarrelShotToZeroExplodesAndThrowsItsDebrisAsBodies) {
    DamageableContent& d = DamageableContent::Get();
    InstallDamageableContent();  // the explosion's content damage comes back through the queue
    const int bodies = PhysLiveBodyCount();
    ConsoleCapture console;
    DamageHit shot = Hit(1);
    shot.position = {1000, 0, -100, 1};
    d.ApplyDamage(shot, content[kBarrel], 1.0f, nullptr);
    d.Update(*map);
    EXPECT_TRUE(console.Saw("Damageable: content 1 destroyed (type 1): explosion kind 1, radius 300"));
    EXPECT_EQ(ExplosionManager::Get().Count(), 1);
    EXPECT_NE(map->GetContent(content[kBarrel])->attributes & 0x4u, 0u);
    const std::vector<DebrisInstance>& pieces = DebrisSystem::Get().Instances();
    ASSERT_EQ(pieces.size(), 3u) << "the group's minimum and maximum are 3";
    for (const DebrisInstance& p : pieces) {
        ASSERT_NE(p.body, nullptr);
        EXPECT_EQ(p.body->World(), GetPhysicsWorld());
        EXPECT_EQ(p.assetRef, kShard);
        const float speed = std::sqrt(p.velocity.x * p.velocity.x + p.velocity.y * p.velocity.y +
                                      p.velocity.z * p.velocity.z);
        EXPECT_GE(speed, 199.0f);
        EXPECT_LE(speed, 301.0f);
    }
    EXPECT_EQ(PhysLiveBodyCount(), bodies + 3);
    // A lifetime of 1 s: drawn whole until its last half second, then fading (2 x lifetime); gone after 30 ticks.
    DebrisSystem::Get().Update(*map, 14.0f);
    for (const DebrisInstance& p : pieces) EXPECT_EQ(p.opacity, 1.0f);
    DebrisSystem::Get().Update(*map, 6.0f);
    for (const DebrisInstance& p : pieces) EXPECT_NEAR(p.opacity, 2.0f * (10.0f / 30.0f), 1e-4f);
    DebrisSystem::Get().Update(*map, 9.0f);
    EXPECT_EQ(pieces.size(), 3u);
    for (const DebrisInstance& p : pieces) EXPECT_NEAR(p.opacity, 2.0f / 30.0f, 1e-4f);
    DebrisSystem::Get().Update(*map, 2.0f);
    EXPECT_TRUE(pieces.empty());
    EXPECT_EQ(PhysLiveBodyCount(), bodies);
}

TEST_F(DamageTest, AnExplodingBarrelWithAModelStartsItsOwnFireHeldUnderTheCeiling) {
    DamageableContent& d = DamageableContent::Get();
    ZWParticleSystemDef* def = map->m_particleSystemDefs.PushBack();
    std::memset(def, 0, sizeof *def);
    def->words[0] = def->words[1] = 0xFFFFFFFFu;
    std::strncpy(def->name, kQenFloatingFireDefinition, sizeof def->name - 1);
    def->nameHash = HashFileName(kQenFloatingFireDefinition);
    // A room 50 units high over the barrel (its ceiling at z -150): the fire of 105 or 210 is held at 50.
    ZWRect* room = map->GetRect(map->AddRect());
    room->x1 = 500, room->y1 = -500, room->x2 = 1500, room->y2 = 500, room->top = 0, room->base = -150, room->uid = 9;
    map->GetContent(content[kBarrel])->modelInstance = 0x7FFFFF;  // a model handle no table knows
    ConsoleCapture console;
    DamageHit shot = Hit(1);
    d.ApplyDamage(shot, content[kBarrel], 1.0f, nullptr);
    d.Update(*map);
    ASSERT_EQ(map->GetFireCount(), 1);
    const QenFire* f = map->GetFire(0);
    EXPECT_EQ(f->kind, 2);
    EXPECT_EQ(f->target, -1) << "a free fire where the barrel stood";
    EXPECT_GE(f->burnTime, 10.0f);
    EXPECT_LE(f->burnTime, 29.0f);
    EXPECT_NEAR(f->spawn.size.x, 50.0f, 1e-3f);
    EXPECT_NEAR(f->spawn.position.x, 1000.0f, 1e-3f);
    EXPECT_TRUE(console.Saw("Damageable: content 1 started a fire of size 50 for "));
    map->ResetFireLists();
}

TEST_F(DamageTest, AFireOfThePlayerFinishingAnItemRecordsTheBlastPlace) {
    DamageableContent& d = DamageableContent::Get();
    const QenFireHooks savedFires = g_QenFireHooks;
    InstallFires();
    const int32_t inPlay = GameInPlayFlag;
    GameInPlayFlag = 1;
    for (const char* name : {kQenFloatingFireDefinition, kFireFlameDefinition}) {
        ZWParticleSystemDef* def = map->m_particleSystemDefs.PushBack();
        std::memset(def, 0, sizeof *def);
        def->words[0] = def->words[1] = 0xFFFFFFFFu;
        std::strncpy(def->name, name, sizeof def->name - 1);
        def->nameHash = HashFileName(name);
    }
    // The pane (at (2000, 0, -100)) nearly broken; a fire on it, started by the player or by nobody.
    map->GetContent(content[kPane])->modelInstance = 0x7FFFFF;
    GetActorManager()->Reset();
    // A soldier stands in for the player: the fire asks only the type of the actor credited with it.
    CActor* player = CreateNpcActor(ActorType_Cindral, "npc", 7);
    ASSERT_NE(player, nullptr);
    player->m_eType = ActorType_Player;
    GetActorManager()->RebuildHandleTable();
    ASSERT_GE(player->GetHandle(), 0);
    for (const bool byPlayer : {false, true}) {
        SCOPED_TRACE(byPlayer ? "the player's fire" : "nobody's fire");
        d.Rebuild(*map);
        d.SetHealth(content[kPane], 0.001f);
        d.Update(*map);
        QenStatsTracker::Get().SetLastBlastPosition({});
        map->StartFreeFire({2000, 0, -100, 0}, 10.0f, 20.0f, 0, byPlayer ? player->GetHandle() : -1);
        map->UpdateFires(1.0f / 30.0f);
        EXPECT_GT(d.QueuedDamage(content[kPane]), 0.001f) << "the flame's damage is queued";
        EXPECT_EQ(QenStatsTracker::Get().lastBlast.x, byPlayer ? 2000.0f : 0.0f);
        d.Update(*map);
        EXPECT_FALSE(d.IsDamageable(content[kPane])) << "the pane broke";
        map->ResetFireLists();
        FireSystem::Get().Clear();
    }
    QenStatsTracker::Get().SetLastBlastPosition({});
    GetActorManager()->Reset();
    GameInPlayFlag = inPlay;
    g_QenFireHooks = savedFires;
}

TEST_F(DamageTest, TheDebrisGroupsPieceCountAndUses) {
    QenDebrisGroup g = map->CurrentGameArea()->debris[0];
    g.a = g.b = 2;
    QenDebrisEntry second = g.entries[0];
    second.e[6] = kCrate;
    g.entries.push_back(second);
    const Vec4 at = {0, 0, -100, 1}, a = {1, 0, 0, 0}, b = {0, 1, 0, 0};
    DebrisSystem& s = DebrisSystem::Get();
    const struct {
        uint32_t flags;
        int spawns;
    } cases[] = {{0, 2}, {8, 2}, {4, 2}};
    for (const auto& c : cases) {
        s.Clear();
        EXPECT_EQ(s.Spawn(*map, g, at, a, b, 10.0f, -1, 0.0f, c.flags), c.spawns) << c.flags;
    }
    // Content debris uses each piece once: two spawns take both pieces; with one piece of unlimited uses, the
    // second spawn falls back to piece 0 once its weight has left the total.
    s.Clear();
    s.Spawn(*map, g, at, a, b, 10.0f, -1, 0.0f, 8);
    ASSERT_EQ(s.Instances().size(), 2u);
    EXPECT_NE(s.Instances()[0].assetRef, s.Instances()[1].assetRef);
    g.entries.resize(1);
    s.Clear();
    EXPECT_EQ(s.Spawn(*map, g, at, a, b, 10.0f, -1, 0.0f, 8), 2);
    EXPECT_EQ(s.Instances()[1].assetRef, kShard);
    // Counts and weights from map data that claim too much: at most 64 pieces, a weight that is no number counts 0.
    QenDebrisGroup bad = g;
    bad.a = 0xFFFFFFF0u, bad.b = 0xFFFFFFFFu;
    const float nan = NAN;
    std::memcpy(&bad.entries[0].e[2], &nan, 4);
    s.Clear();
    EXPECT_EQ(s.Spawn(*map, bad, at, a, b, 10.0f, -1, 0.0f, 0), 64);
    // A region that is not ready gets none.
    EXPECT_EQ(s.Spawn(*map, g, at, a, b, 10.0f, 5, 0.0f, 0), 0);
}

// A trip mine's beam drawn for the debug view: the beam body's centre taken into game units (z down), the line half
// its length each way along the body's second axis (beams 1, 2, 5, 6) or its first, as the body is turned.
TEST(TripMineDebug, ABeamIsDrawnAlongItsBodysAxisHalfItsLengthEachWay) {
    const float s = std::sqrt(0.5f);
    const struct {
        Vec4 rotation;
        int second;
        float length;
        Vec3 from, to;
    } cases[] = {
        {{0, 0, 0, 1}, 1, 300, {100, 50, -50, 0}, {100, 350, -50, 0}},
        {{0, 0, 0, 1}, 0, 300, {-50, 200, -50, 0}, {250, 200, -50, 0}},
        {{0, 0, s, s}, 0, 100, {100, 150, -50, 0}, {100, 250, -50, 0}},  // turned a quarter about the vertical
        {{0, 0, 0, 1}, 1, NAN, {100, 200, -50, 0}, {100, 200, -50, 0}},  // no length: a point
    };
    for (const auto& c : cases) {
        Vec3 from, to;
        TripMineBeamLine(MakeVec3(1, 2, 0.5f), c.rotation, c.second, c.length, from, to);
        const float got[6] = {from.x, from.y, from.z, to.x, to.y, to.z};
        const float want[6] = {c.from.x, c.from.y, c.from.z, c.to.x, c.to.y, c.to.z};
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(got[k], want[k], 1e-3f) << k;
    }
}

}  // namespace

// A hand grenade thrown with the crate as its item: the item joins the damageable content as an explosive of health
// 1 (type 3), takes the launch velocity and the fuse is the flight time plus 1 to 2 s. The actor follows the item
// while the fuse runs; the frame the fuse goes below 0 (never at 0 exactly) it hands the item its one point of
// damage, and the next damageable-content update explodes it through the explosion manager with the thrower as the
// source. A grenade whose item was taken out of play expires without exploding; an unknown uid leaves it unbound. An
// item a soldier carries (an item definition names its asset) goes off all the same: the rule that spares carried
// items spares none that was thrown. The item's body, wherever it was left while carried, starts at the hand.
TEST_F(DamageTest, AThrownGrenadeExplodesThroughItsItemWhenTheFuseRunsOut) {
    InstallDamageableContent();
    DamageableContent& d = DamageableContent::Get();
    const float savedFrame = FrameTime;
    FrameTime = 1.0f / 30.0f;
    const uint32_t uid = 7100;
    const int item = content[kCrate];
    map->GetContent(item)->uid = uid;
    ASSERT_EQ(UidTableAdd(kUidContent, uid, item), 1);
    ASSERT_NE(CreateBoxContentBody(item, 0.1f, 1, 1.0f), nullptr);
    ASSERT_FALSE(d.IsDamageable(item)) << "a crate is no explosive until it is thrown";
    const struct {
        const char* name;
        bool hidden;   // taken out of play in flight
        bool unknown;  // a uid the table does not hold
        int explosions;
        bool carried;  // an item definition names the item's asset
    } cases[] = {{"thrown", false, false, 1, false},
                 {"hidden in flight", true, false, 0, false},
                 {"unknown item", false, true, 0, false},
                 {"a carried item thrown", false, false, 1, true}};
    const auto savedItems = map->m_assetItems;
    for (const auto& c : cases) {
        ExplosionManager::Get().Reset();
        map->m_assetItems = savedItems;
        if (c.carried) map->m_assetItems.push_back({uint32_t(kCrate), 0});
        map->GetContent(item)->attributes &= ~0x4u;
        if (!GetContentRigidBody(item)) { ASSERT_NE(CreateBoxContentBody(item, 0.1f, 1, 1.0f), nullptr) << c.name; }
        {
            // Where a carried item's body ends up: fallen far under the floor.
            PhysicsWriteScope write;
            GetContentRigidBody(item)->SetPosition(MakeVec3(0.0f, 0.0f, -120.0f));
        }
        ConsoleCapture console;
        CGrenade g;
        g.Init(1);
        const uint32_t thrown = c.unknown ? 9999u : uid;
        const Vec3 start = MakeVec3(0, 0, -150);
        g.Throw(&thrown, start, MakeVec3(600, 0, -100), 1.2f, MakeVec3(500, 0, -200), 0.0f, false);
        if (c.unknown) {
            EXPECT_EQ(g.m_uThrownContent, -1) << c.name;
            EXPECT_FLOAT_EQ(g.m_fFuse, 2.0f) << c.name;
        } else {
            EXPECT_EQ(g.m_uThrownContent, int32_t(uid)) << c.name;
            EXPECT_GE(g.m_fFuse, 2.2f) << c.name;
            EXPECT_LT(g.m_fFuse, 3.2f) << c.name;
            const DamageEntry* e = d.Entry(item);
            ASSERT_NE(e, nullptr) << c.name;
            EXPECT_EQ(e->damageType, kDamageTypeExplosive3) << c.name;
            EXPECT_EQ(e->flags, 0x02u) << c.name;
            EXPECT_FLOAT_EQ(e->health, 1.0f) << c.name;
            EXPECT_EQ(map->GetContent(item)->flags & 0x201u, 0x201u) << c.name;
            PhysRigidBody* body = GetContentRigidBody(item);
            ASSERT_NE(body, nullptr) << c.name;
            EXPECT_NEAR(body->GetRestitution(), 0.1f, 1e-6f) << c.name;
            const Vec3 at = body->GetPosition();
            EXPECT_NEAR(at.z, 1.5f, 1e-4f) << c.name << ": the body starts at the hand (150 up)";
            EXPECT_NEAR(at.x, 0.0f, 1e-4f) << c.name;
        }
        if (c.hidden) map->GetContent(item)->attributes |= 0x4u;
        const float fuse = g.m_fFuse;
        int frames = 0;
        while (!g.IsExpired() && frames < 200) {
            g.Update();
            d.Update(*map);
            ++frames;
            if (!c.hidden && !c.unknown) {
                EXPECT_FLOAT_EQ(g.GetPosition().x, map->GetContent(item)->position.x);
            }
        }
        if (!c.hidden) {
            EXPECT_EQ(frames, int(std::floor(fuse * 30.0f)) + 1) << c.name << ": the fuse's time";
        }
        if (c.hidden) {
            EXPECT_EQ(frames, 1) << c.name;
        }
        d.Update(*map);
        EXPECT_EQ(g.m_iDetonations, c.explosions) << c.name;
        EXPECT_EQ(ExplosionManager::Get().Count(), c.explosions) << c.name;
        EXPECT_EQ(console.Saw("destroyed (type 3): explosion kind 1, radius 300"), c.explosions == 1) << c.name;
    }
    map->m_assetItems = savedItems;
    FrameTime = savedFrame;
    UidTableRemove(kUidContent, uid, uid);
}

// Hits that set an item alight: a hard direct hit of kind 0 or 8 with a hit place burns it where the ray reaches
// it; a blast kind burns a flammable or loose explosive at its place; other kinds, soft hits and collisions do not.
TEST_F(DamageTest, AHardBulletOrBlastHitSetsAFlammableItemAlight) {
    DamageableContent& d = DamageableContent::Get();
    ZWParticleSystemDef* def = map->m_particleSystemDefs.PushBack();
    std::memset(def, 0, sizeof *def);
    def->words[0] = def->words[1] = 0xFFFFFFFFu;
    std::strncpy(def->name, kQenFloatingFireDefinition, sizeof def->name - 1);
    def->nameHash = HashFileName(kQenFloatingFireDefinition);
    const uint32_t uids[] = {8100, 8101, 8102};
    const int items[] = {content[kBarrel], content[kPane], content[kCrate]};
    for (int k = 0; k < 3; ++k) {
        map->GetContent(items[k])->uid = uids[k];
        map->GetContent(items[k])->modelInstance = 0x7FFFFF;  // a model handle no table knows
        ASSERT_EQ(UidTableAdd(kUidContent, uids[k], items[k]), 1);
    }
    const struct {
        const char* name;
        int item;
        int32_t kind;
        float amount;
        bool placed;  // the hit has a place
        bool alight;
    } cases[] = {
        {"a bullet of 0.2", kBarrel, 0, 0.2f, true, false},
        {"a bullet of 0.3", kBarrel, 0, 0.3f, true, true},
        {"a fire blast of 0.3", kBarrel, 8, 0.3f, true, true},
        {"a bullet without a place", kBarrel, 0, 0.9f, false, false},
        {"a collision", kBarrel, 6, 0.9f, true, false},
        {"a kind-1 hit", kBarrel, 1, 0.9f, true, false},
        {"a blast kind on the barrel", kBarrel, 14, 0.1f, true, true},
        {"a blast kind on glass", kPane, 14, 0.1f, true, false},
        {"a bullet on glass", kPane, 0, 0.3f, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        d.Rebuild(*map);
        map->ResetFireLists();
        const int item = content[size_t(c.item)];
        DamageHit hit = Hit(c.kind);
        const ZWContent* ct = map->GetContent(item);
        hit.position = {ct->position.x - 300.0f, ct->position.y, ct->position.z, 1};
        hit.words[0] = c.placed ? 1u : 0u;
        ConsoleCapture console;
        d.ApplyDamage(hit, item, c.amount, nullptr);
        EXPECT_EQ(map->GetFireCount(), 0) << "nothing before the update";
        d.Update(*map);
        ASSERT_EQ(map->GetFireCount(), c.alight ? 1 : 0);
        EXPECT_EQ(console.Saw("set alight by its damage"), c.alight);
        if (!c.alight) continue;
        const QenFire* f = map->GetFire(0);
        EXPECT_EQ(f->target, int32_t(ct->uid));
        EXPECT_EQ(f->character, -1);
    }
    map->ResetFireLists();
    for (int k = 0; k < 3; ++k) UidTableRemove(kUidContent, uids[k], uids[k]);
}

// A barrel, canister or gas leak blown up by a live actor counts as destroyed object 15, 16 or 17; by nobody, or by
// the dead, it does not count.
TEST_F(DamageTest, AnExplosiveDestroyedByALiveActorCountsItsKind) {
    DamageableContent& d = DamageableContent::Get();
    GetActorManager()->Reset();
    CActor* soldier = CreateNpcActor(ActorType_Cindral, "npc", 7);
    ASSERT_NE(soldier, nullptr);
    GetActorManager()->RebuildHandleTable();
    const struct {
        int32_t type;
        bool bySoldier;
        int32_t counted;  // the destroyed-object count it adds
        int32_t combo;    // its combo event, -1 none
    } cases[] = {{kDamageTypeExplosive, true, 1, kScoreBarrelExplosion},
                 {kDamageTypeExplosive3, true, 1, kScoreCanisterExplosion},
                 {kDamageTypeLooseExplosive, true, 1, kScoreGasLeak},
                 {kDamageTypeExplosive, false, 0, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        d.Rebuild(*map);
        ExplosionManager::Get().Reset();
        ASSERT_GE(d.AddExplosive(*map, content[kCrate], c.type, 0), 0);
        const int32_t before = GameScore().stats.objectsDestroyed;
        ConsoleCapture console;
        d.ApplyDamage(Hit(1), content[kCrate], 1.0f, c.bySoldier ? soldier : nullptr);
        d.Update(*map);
        EXPECT_EQ(GameScore().stats.objectsDestroyed - before, c.counted);
        if (c.combo >= 0) {
            EXPECT_TRUE(console.Saw(("counted as destroyed object " + std::to_string(c.combo)).c_str()));
        }
        map->GetContent(content[kCrate])->attributes &= ~0x4u;
    }
    ExplosionManager::Get().Reset();
    GetActorManager()->Reset();
    QenScore::Reset();
}

// The blast's content pass: what an asset's flags let a blast do (trip mines and the assets they cannot or alone can
// touch), an item the player can carry going off whole or not at all, the sticky charge's mark on plain content, and
// the blast's source handed on with the damage.
TEST_F(DamageTest, TheBlastsContentPassFollowsTheAssetsRules) {
    DamageableContent& d = DamageableContent::Get();
    GetActorManager()->Reset();
    CActor* player = CreateNpcActor(ActorType_Cindral, "npc", 7);
    ASSERT_NE(player, nullptr);
    player->m_eType = ActorType_Player;
    GetActorManager()->RebuildHandleTable();
    const int barrel = content[kBarrel], crate = content[kCrate];
    ZWAsset* barrelAsset = map->GetAssetGroup(0)->assets.At(kBarrel);
    const auto savedItems = map->m_assetItems;
    const struct {
        const char* name;
        int32_t kind;
        float distance;
        uint32_t assetFlags;
        bool carried;     // an item definition names the barrel's asset
        bool byPlayer;
        bool damaged;     // the blast reached it (its pair is recorded)
        float health;     // after the next update
    } cases[] = {
        {"a grenade at 100", kExplosionGrenade, 100, 0, false, false, true, 1.0f / 3.0f},
        {"a grenade beyond its reach", kExplosionGrenade, 301, 0, false, false, false, 1.0f},
        {"a trip mine on a mine-proof asset", kExplosionTripMine, 100, 0x20000, false, false, false, 1.0f},
        {"a sticky charge on a mine-proof asset", kExplosionSticky, 100, 0x20000, false, false, true, 1.0f / 3.0f},
        {"a grenade on a mine-only asset", kExplosionGrenade, 100, 0x2000000, false, false, false, 1.0f},
        {"a trip mine 40 from a mine-only asset", kExplosionTripMine, 40, 0x2000000, false, false, true, 0.0f},
        {"a trip mine 60 from a mine-only asset", kExplosionTripMine, 60, 0x2000000, false, false, false, 1.0f},
        {"a grenade at 250 on a carried item", kExplosionGrenade, 250, 0, true, true, true, 0.0f},
        {"a sticky charge at 250 on a carried item", kExplosionSticky, 250, 0, true, false, true, 0.0f},
        {"a trip mine at 100 on a carried item", kExplosionTripMine, 100, 0, true, true, true, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        map->m_assetItems = savedItems;
        if (c.carried) map->m_assetItems.push_back({uint32_t(kBarrel), 0});
        barrelAsset->flags = c.assetFlags;
        map->GetContent(barrel)->attributes &= ~0x4u;
        if (!GetContentRigidBody(barrel)) { ASSERT_NE(CreateBoxContentBody(barrel, 0.1f, 1, 1.0f), nullptr); }
        d.Rebuild(*map);
        d.SwapPairLists();
        ExplosionManager::Get().Reset();
        QenStatsTracker::Get().SetLastBlastPosition({});
        const Vec3 at = Vec3FromVec4(map->GetContent(barrel)->position);
        ASSERT_EQ(ExplosionManager::Get().AddExplosion(c.kind, MakeVec3(at.x - c.distance, at.y, at.z), 300.0f, 0.0f,
                                                       nullptr, c.byPlayer ? player : nullptr, 0.0f),
                  1);
        EXPECT_EQ(d.WasDamaged(barrel), c.damaged);
        d.Update(*map);
        EXPECT_NEAR(d.GetHealth(barrel), c.health, 1e-4f);
        // An item asset the player's blast reached marks the place he blew up.
        EXPECT_NEAR(QenStatsTracker::Get().lastBlast.x, c.carried && c.byPlayer && c.damaged ? at.x : 0.0f, 0.01f);
    }
    barrelAsset->flags = 0;
    map->m_assetItems = savedItems;

    // Plain content of the sticky charge's kind is marked by its blast alone; the mark is its second flag word's bit 2.
    ZWContent* plain = map->GetContent(crate);
    if (!GetContentRigidBody(crate)) { ASSERT_NE(CreateBoxContentBody(crate, 0.1f, 1, 1.0f), nullptr); }
    for (const uint32_t flags : {0x400u, 0x2000u, 0x0u}) {
        for (const int32_t kind : {kExplosionSticky, kExplosionGrenade}) {
            plain->flags = flags, plain->secondFlags = 0;
            ExplosionManager::Get().Reset();
            ExplosionManager::Get().AddExplosion(kind, Vec3FromVec4(plain->position), 300.0f, 0.0f, nullptr, nullptr,
                                                 0);
            EXPECT_EQ(plain->secondFlags & 0x4u, flags && kind == kExplosionSticky ? 0x4u : 0u) << flags << " " << kind;
        }
    }
    plain->flags = plain->secondFlags = 0;

    // A live soldier's grenade that destroys the barrel counts as his: the source goes with the blast's damage.
    player->m_eType = ActorType_Cindral;
    map->GetContent(barrel)->attributes &= ~0x4u;
    if (!GetContentRigidBody(barrel)) { ASSERT_NE(CreateBoxContentBody(barrel, 0.1f, 1, 1.0f), nullptr); }
    d.Rebuild(*map);
    ExplosionManager::Get().Reset();
    const int32_t before = GameScore().stats.objectsDestroyed;
    ExplosionManager::Get().AddExplosion(kExplosionGrenade, Vec3FromVec4(map->GetContent(barrel)->position), 300.0f,
                                         0.0f, nullptr, player, 0);
    d.Update(*map);
    EXPECT_FALSE(d.IsDamageable(barrel));
    EXPECT_EQ(GameScore().stats.objectsDestroyed - before, 1);
    ExplosionManager::Get().Reset();
    QenStatsTracker::Get().SetLastBlastPosition({});
    GetActorManager()->Reset();
    QenScore::Reset();
}

// A damage stage of the item's preset that takes its health past 0 counts as a gas leak destroyed, unless the
// player did it.
TEST_F(DamageTest, ADamageStagePastZeroCountsAsAGasLeakUnlessThePlayersDoing) {
    DamageableContent& d = DamageableContent::Get();
    const int pane = content[kPane];
    ZWPreset preset;
    ZWPresetEvent stage;
    stage.kind = 2, stage.value1 = 0.0f;  // at health 0
    preset.events.push_back(std::move(stage));
    map->m_presets.push_back(std::move(preset));
    auto& refs = map->m_presetRefs;
    ++refs.count[0];
    ASSERT_TRUE(refs.GrowToCount(0, 16));
    ZWPresetRef* r = refs.At(0, refs.count[0] - 1);
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    r->uid = 0x7301, r->presetIndex = int32_t(map->m_presets.size()) - 1;
    ASSERT_EQ(UidTableAdd(kUidPresetRef, r->uid, refs.count[0] - 1), 1);
    map->GetContent(pane)->lastWord = 0x7301;
    GetActorManager()->Reset();
    CActor* soldier = CreateNpcActor(ActorType_Cindral, "npc", 7);
    ASSERT_NE(soldier, nullptr);
    const struct {
        const char* name;
        int32_t type;  // the source's actor type, -1 none
        float amount;
        int32_t counted;
    } cases[] = {{"by nobody", -1, 0.6f, 1}, {"by a soldier", ActorType_Cindral, 0.6f, 1},
                 {"by the player", ActorType_Player, 0.6f, 0}, {"short of 0", -1, 0.4f, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        map->GetContent(pane)->attributes &= ~0x4u;
        d.Rebuild(*map);
        if (c.type >= 0) soldier->m_eType = c.type;
        const int32_t before = GameScore().stats.objectsDestroyed;
        d.ApplyDamage(Hit(1), pane, c.amount, c.type >= 0 ? soldier : nullptr);
        d.Update(*map);
        EXPECT_EQ(GameScore().stats.objectsDestroyed - before, c.counted);
    }
    UidTableRemove(kUidPresetRef, 0x7301, 0x7301);
    map->GetContent(pane)->lastWord = 0;
    GetActorManager()->Reset();
    QenScore::Reset();
}

// A destroyed item with a drop asset queues that object where it stood, in its region, for the background content
// queue to make; one without (the default -1) or whose asset is no content asset queues nothing.
TEST_F(DamageTest, ADestroyedItemWithADropAssetQueuesItsObject) {
    DamageableContent& d = DamageableContent::Get();
    BGContentQueue& queue = GetBGContentQueue();
    queue.Clear(map.get());
    const struct {
        const char* name;
        uint32_t drop;
        bool queued;
    } cases[] = {{"a crate to drop", uint32_t(kCrate), true}, {"no drop asset", 0xFFFFFFFFu, false},
                 {"a slot past the list", 0x40u, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        d.Rebuild(*map);
        ExplosionManager::Get().Reset();
        ZWContent* barrel = map->GetContent(content[kBarrel]);
        barrel->attributes &= ~0x4u;
        barrel->region = 0;
        barrel->words1[0] = c.drop;
        const int before = queue.Count();
        ConsoleCapture console;
        d.ApplyDamage(Hit(1), content[kBarrel], 1.0f, nullptr);
        d.Update(*map);
        ASSERT_EQ(queue.Count(), before + (c.queued ? 1 : 0));
        EXPECT_EQ(console.Saw("Damageable: content 1 drops its object"), c.queued);
        if (!c.queued) continue;
        const BGContentRequest* r = queue.At(queue.Count() - 1);
        EXPECT_EQ(uint32_t(r->ownerKey), uint32_t(content[kBarrel]) | 0x40000000u);
        EXPECT_EQ(r->asset, kCrate) << "group 0, the crate's place among the group's assets";
        EXPECT_EQ(r->region, 0);
        EXPECT_EQ(r->collisionLayer, 20);
        EXPECT_FLOAT_EQ(r->position.x, barrel->position.x);
    }
    queue.Clear(map.get());
    map->GetContent(content[kBarrel])->region = -1;
    ExplosionManager::Get().Reset();
}

// The preload record: the play frames remember the damageable items of each region, and the region's preload asks
// for the pieces of their debris groups and every drop asset met, each once; another region asks for the drops only.
TEST_F(DamageTest, ARegionsPreloadNamesItsItemsDebrisPiecesAndTheDropAssets) {
    DamageableContent& d = DamageableContent::Get();
    ZWContent* barrel = map->GetContent(content[kBarrel]);
    barrel->modelInstance = 0x7FFFFF;  // a model handle no table knows: seen by the per-frame step
    barrel->region = 3;
    barrel->words1[0] = uint32_t(kStatue);
    d.Rebuild(*map);
    d.Update(*map);
    d.Update(*map);
    const auto has = [](const KLTArrayOf<uint32_t>& l, uint32_t v) {
        int n = 0;
        for (uint32_t x : l) n += x == v;
        return n;
    };
    KLTArrayOf<uint32_t> list = {};
    d.CollectPreloadReferences(*map, 3, list);
    EXPECT_EQ(has(list, uint32_t(kShard)), 1) << "the barrel's debris piece, once";
    EXPECT_EQ(has(list, uint32_t(kStatue)), 1) << "the drop asset";
    KLTArrayOf<uint32_t> other = {};
    d.CollectPreloadReferences(*map, 4, other);
    EXPECT_EQ(has(other, uint32_t(kShard)), 0);
    EXPECT_EQ(has(other, uint32_t(kStatue)), 1);
    // Without a region: every entry's own asset and its debris.
    KLTArrayOf<uint32_t> all = {};
    d.CollectPreloadReferences(*map, -1, all);
    EXPECT_EQ(has(all, uint32_t(kBarrel)), 1);
    EXPECT_EQ(has(all, uint32_t(kShard)), 1);
    // The play reset forgets it.
    d.Reset();
    KLTArrayOf<uint32_t> none = {};
    d.CollectPreloadReferences(*map, 3, none);
    EXPECT_EQ(none.Count(), 0);
    barrel->modelInstance = 0, barrel->region = -1, barrel->words1[0] = 0xFFFFFFFFu;
    for (KLTArrayOf<uint32_t>* l : {&list, &other, &all, &none}) l->Free();
}

// Debris pieces as content items of the background queue: each piece is asked for in the region where it starts,
// does not age until its item exists, then takes the item (uid, a body that carries it) and at the end of its life
// takes it out of play. A piece the queue gives up on goes; an item made after its piece went leaves play at once.
TEST(DebrisAsContent, PiecesTakeTheItemsTheQueueMakesForThem) {
    ResetPhysicsWorldForTests();
    const BGContentServices saved = g_BGContentServices;
    g_BGContentServices = {};
    g_BGContentServices.spawnContent = [](ZWMap& m, int32_t asset, const Vec4& p, const Vec4& a, const Vec4& b, uint32_t) {
        ZWAssetGroup* g = m.GetAssetGroup(asset >> 16);
        const int c = m.AddContent(b, (asset & ~0xFFFF) | g->GetKindOrdinal(asset & 0xFFFF), 0, p, a, 0);
        if (c >= 0) m.GetContent(c)->uid = m.NewContentUid(c);
        return c;
    };
    auto map = std::make_unique<QenMap>();
    ASSERT_EQ(ZWBuildRandomAct(*map, 9, 1, 6), 1);
    map->SelectArea(0);
    map->RebuildEdges();
    ASSERT_GT(map->GetRegionCount(), 0);
    map->GetRegion(0)->state = 1;
    StartPhysicsWorld(map.get());
    ASSERT_NE(GetPhysicsWorld(), nullptr);
    // Two piece assets: one read with the content models (ready), one of a packfile without a variant table.
    ZWAssetGroup* g = map->GetAssetGroup(3);
    ZWAsset* ready = g->assets.PushBack();
    ready->kind = 5, ready->packfileOffset = -1;
    const int readyIndex = g->assets.Count() - 1;
    ZWAsset* broken = g->assets.PushBack();
    broken->kind = 5, broken->packfileOffset = 64;
    const int brokenIndex = g->assets.Count() - 1;
    while (g->activeAssets.Count() <= brokenIndex / 32) g->activeAssets.PushBack(0u);
    *g->activeAssets.At(brokenIndex / 32) |= 1u << (brokenIndex & 31);
    const ZWRect* room = map->GetRect(*map->GetRegion(0)->rects.At(0));
    const Vec4 inside = {(room->x1 + room->x2) * 0.5f, (room->y1 + room->y2) * 0.5f, room->base - 10.0f, 1.0f};
    const auto group = [&](int assetIndex, uint32_t count) {
        QenDebrisGroup d;
        d.a = d.b = count;
        QenDebrisEntry piece;
        const float values[5] = {1.0f, 1.0f, 1.0f, 200.0f, 300.0f};
        std::memcpy(piece.e, values, sizeof values);
        piece.e[5] = 0, piece.e[6] = uint32_t(3 << 16 | g->GetKindOrdinal(assetIndex));
        d.entries = {piece};
        return d;
    };
    BGContentQueue& queue = GetBGContentQueue();
    queue.Clear(map.get());
    const auto walk = [&] {
        for (int f = 0; f < 4; ++f) queue.UpdateWithMap(*map), queue.PlaceCreated(*map);
    };
    DebrisSystem& debris = DebrisSystem::Get();
    debris.Clear();
    const int bodies = PhysLiveBodyCount(), items = map->GetContentCount();
    ASSERT_EQ(debris.Spawn(*map, group(readyIndex, 3), inside, {1, 0, 0, 0}, {0, 1, 0, 0}, 0.0f, 0, 0.0f, 0), 3);
    ASSERT_EQ(queue.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        const BGContentRequest* r = queue.At(i);
        const DebrisInstance& d = debris.Instances()[size_t(i)];
        EXPECT_EQ(uint32_t(r->ownerKey), d.id | 0x20000000u);
        EXPECT_EQ(r->asset, 3 << 16 | readyIndex) << "the asset itself, not its place in the kind list";
        EXPECT_EQ(r->region, 0);
        EXPECT_EQ(r->live, 0x16u);
        EXPECT_EQ(d.uid, -1);
        EXPECT_EQ(d.body, nullptr);
    }
    debris.Update(*map, 60.0f);
    ASSERT_EQ(debris.Instances().size(), 3u) << "a piece whose item is not made yet does not age";
    ConsoleCapture console;
    walk();
    EXPECT_EQ(queue.Count(), 0);
    EXPECT_EQ(map->GetContentCount(), items + 3);
    EXPECT_EQ(debris.MadeAsContent(), 3);
    EXPECT_EQ(PhysLiveBodyCount(), bodies + 3) << "no movable body of its own: a box carries each";
    for (const DebrisInstance& d : debris.Instances()) {
        ASSERT_GE(d.uid, 0);
        EXPECT_NE(d.flags & 0x200u, 0u);
        ASSERT_NE(d.body, nullptr);
        const ZWContent* c = map->GetContent(map->FindIndexByUid(kUidContent, uint32_t(d.uid)));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->attributes & 0x4u, 0u);
        const Vec3 v = d.body->GetLinearVelocity();
        EXPECT_GT(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 1.9f) << "thrown at 200 to 300 a second";
    }
    const std::string line = "Debris: piece " + std::to_string(debris.Instances()[0].id) + " is content item ";
    EXPECT_TRUE(console.Saw(line.c_str())) << line;
    std::vector<int32_t> uids;
    for (const DebrisInstance& d : debris.Instances()) uids.push_back(d.uid);
    debris.Update(*map, 31.0f);
    EXPECT_TRUE(debris.Instances().empty());
    EXPECT_EQ(PhysLiveBodyCount(), bodies);
    for (int32_t uid : uids)
        EXPECT_NE(map->GetContent(map->FindIndexByUid(kUidContent, uint32_t(uid)))->attributes & 0x4u, 0u);

    const struct {
        const char* name;
        int asset;
        bool clearFirst;
        int hiddenItems;  // items made that are out of play after the walk
    } cases[] = {{"the queue gives up on it", brokenIndex, false, 0}, {"its piece went first", readyIndex, true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = map->GetContentCount();
        ASSERT_EQ(debris.Spawn(*map, group(c.asset, 1), inside, {1, 0, 0, 0}, {0, 1, 0, 0}, 0.0f, 0, 0.0f, 0), 1);
        if (c.clearFirst) debris.Clear();
        walk();
        EXPECT_TRUE(debris.Instances().empty());
        ASSERT_EQ(map->GetContentCount(), before + c.hiddenItems);
        if (c.hiddenItems) { EXPECT_NE(map->GetContent(before)->attributes & 0x4u, 0u); }
        EXPECT_EQ(PhysLiveBodyCount(), bodies);
    }
    queue.Clear(map.get());
    g_BGContentServices = saved;
    ResetPhysicsWorldForTests();
    map->ClearContents();
}
