// Fires and hazard volumes: how a fire is laid out as its points, a character in the flames burning and catching
// fire, floating points falling onto moving water and riding it, points going out under water, and what a hazard
// volume asks of the actors in and beside its box.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "ai/actors/actor_manager.h"
#include "ai/ai_controller_table.h"
#include "app/core/console.h"
#include "app/core/hash.h"
#include "app/engine_frame.h"
#include "gameplay/fires.h"
#include "gameplay/hazards.h"
#include "game/game_flow.h"
#include "physics/physics_lock.h"
#include "physics/physics_step.h"
#include "physics/physics_world.h"
#include "render/lighting/game/game_render_list.h"
#include "render/lighting/particles/psys_game.h"
#include "world/uid_table.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"
#include "water/water_powers.h"
#include "world/game_map.h"
#include "world/regions/particle_starts.h"

namespace {

// Still water everywhere below a line, flowing along +x; or no water.
struct TestWater {
    int present = 0;
    float line = 0.0f, vx = 0.0f;
} s_water;

int SampleTestWater(float, float, float, FireWaterSample& out) {
    out = {};
    if (!s_water.present) return 0;
    out.grid = 1, out.wet = 1, out.line = s_water.line, out.vx = s_water.vx;
    out.minX = out.minY = -1e6f, out.maxX = out.maxY = 1e6f;
    return 1;
}

class FireTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = g_QenFireHooks;
        g_QenFireHooks = {};
        InstallFires();
        g_FireWaterSampler = SampleTestWater;
        s_water = {};
        GetActorManager()->Reset();
        GameTickCount.store(0);
        map.reset(new QenMap);
        map->SelectArea(0);
        // One floor under everything, at z 0 (its top: z grows downwards).
        ZWRect* floor = map->GetRect(map->AddRect());
        floor->x1 = floor->y1 = -2000, floor->x2 = floor->y2 = 2000, floor->base = -500, floor->top = 0, floor->uid = 1;
        for (const char* name : {kQenFireDefinition, kQenFloatingFireDefinition, kFireFlameDefinition,
                                 kFireHazeDefinition, kFireSparksDefinition, kFireSteamDefinition})
            AddDefinition(name);
    }
    void TearDown() override {
        map->ResetFireLists();
        FireSystem::Get().Clear();
        HazardList::Get().Clear();
        GetActorManager()->Reset();
        map.reset();
        GameTickCount.store(0);
        g_FireWaterSampler = SampleFireWater;
        g_QenFireHooks = saved;
    }
    void AddDefinition(const char* name) {
        ZWParticleSystemDef* d = map->m_particleSystemDefs.PushBack();
        std::memset(d, 0, sizeof *d);
        d->words[0] = d->words[1] = 0xFFFFFFFFu;  // names no asset
        const float rate = 20.0f;
        std::memcpy(&d->words[3 + 1], &rate, 4);
        std::strncpy(d->name, name, sizeof d->name - 1);
        d->nameHash = HashFileName(name);
    }
    CActor* Character(int32_t type, const Vec3& at, int32_t record) {
        CActor* a = type == ActorType_Player ? GetActorManager()->CreateActor(type, "player")
                                             : CreateNpcActor(type, "npc", record);
        a->m_vPosition = at;
        a->m_bBoundsValid = 1;
        a->m_vBoundsCentre = MakeVec3(at.x, at.y, at.z - 90.0f);
        a->m_vBoundsHalfSize = MakeVec3(20, 20, 90);
        GetActorManager()->RebuildHandleTable();
        return a;
    }
    QenFire* LastFire() { return map->GetFire(map->GetFireCount() - 1); }
    void Run(int updates) {
        for (int i = 0; i < updates; ++i) map->UpdateFires(1.0f / 30.0f);
    }
    // As in play: the game clock runs on (hundredths, 10 every three frames), the actors run their status records
    // (the burning record's damage and stages), then the fires update.
    void RunWithActors(int updates) {
        for (int i = 0; i < updates; ++i) {
            GameTickCount.fetch_add(++m_frame % 3 == 0 ? 4 : 3);
            for (CActor& a : GetActorManager()->Actors()) a.UpdateStatusEffects(1.0f / 30.0f);
            map->UpdateFires(1.0f / 30.0f);
        }
    }
    int m_frame = 0;
    std::unique_ptr<QenMap> map;
    QenFireHooks saved;
};

TEST_F(FireTest, AFireIsLaidOutAsFlamesAndHazesOrAFixedFiresFourPoints) {
    const struct {
        int32_t kind, floating;
        float half;
        int points, flames, steam;
    } cases[] = {
        {2, 1, 50.0f, 4, 2, 0},    // 100 x 100 units floating: 1 + 1 flames, as many hazes
        {2, 1, 49.5f, 2, 1, 0},    // 99 x 99: one of each
        {2, 1, 150.0f, 20, 10, 0}, // 300 x 300: 1 + 9
        {1, 0, 50.0f, 4, 1, 1},    // fixed: flame, haze, sparks and steam at its centre
    };
    const uint32_t first = FireSystem::Get().NextSerial();
    EXPECT_EQ(first, kFirstFireSerial) << "the first started fire's serial";
    for (const auto& c : cases) {
        QenFire f;
        f.kind = c.kind, f.floating = c.floating;
        f.spawn.position = {100, 200, -10, 0};
        f.spawn.extents[0] = f.spawn.extents[1] = c.half;
        f.spawn.size = {c.half, c.half, c.half, 0};
        FireRecord* r = FireSystem::Get().RecordOf(*map, f);
        ASSERT_NE(r, nullptr);
        int flames = 0, steam = 0, linked = 0;
        for (const FirePoint& p : r->points) {
            flames += p.flame, steam += p.steam;
            linked += p.linked.slot != 0;
            EXPECT_EQ(p.alive, 1);
            if (!c.floating) { EXPECT_EQ(p.position.w, 2.0f * c.half) << "a fixed fire's points carry its width"; }
        }
        EXPECT_EQ(int(r->points.size()), c.points) << c.half;
        EXPECT_EQ(flames, c.flames) << c.half;
        EXPECT_EQ(steam, c.steam);
        if (c.floating) { EXPECT_EQ(linked, c.flames) << "each haze follows its flame"; }
        FireSystem::Get().Destroy(f);
    }
    EXPECT_EQ(FireSystem::Get().NextSerial(), first + 3) << "one serial per started fire";
    // A definition that is missing leaves its points out; the fire goes on with the others.
    map->m_particleSystemDefs.Clear();
    AddDefinition(kFireFlameDefinition);
    QenFire f;
    f.kind = 2, f.floating = 1, f.spawn.extents[0] = 10.0f;
    EXPECT_EQ(FireSystem::Get().RecordOf(*map, f)->points.size(), 1u);
    FireSystem::Get().Destroy(f);
}

// The flames burn a character through its burning record alone: the actor's update deals the record's level (0.1)
// at once and again each interval (0.6 s), however many fires burn it, and the fire deals nothing of its own.
TEST_F(FireTest, ACharacterInTheFlamesBurnsAndCatchesFire) {
    const struct {
        const char* what;
        int32_t type;
        Vec3 at;
        float loss;  // health lost in its first second in the flames
        bool alight;
    } cases[] = {
        {"a soldier standing in it", ActorType_Cindral, MakeVec3(0, 0, 0), 0.2f, true},
        {"an incidental pawn in it", ActorType_Incidental, MakeVec3(0, 0, 0), 0.2f, false},
        {"a soldier 300 units away", ActorType_Cindral, MakeVec3(300, 0, 0), 0.0f, false},
    };
    for (const auto& c : cases) {
        map->ResetFireLists();
        FireSystem::Get().Clear();
        GetActorManager()->Reset();
        CActor* a = Character(c.type, c.at, 7);
        ASSERT_GE(a->GetHandle(), 0) << c.what;
        // A burning record that has run past its second stage.
        a->m_aStatusEffects[1].m_iState = 3;
        map->StartFreeFire({0, 0, 0, 0}, 10.0f, 20.0f, 0);
        ASSERT_EQ(map->GetFireCount(), 1);
        Run(1);
        // It spreads to the character in its first update: a second fire, burning on it.
        EXPECT_EQ(map->GetFireCount(), c.alight ? 2 : 1) << c.what;
        if (c.alight) { EXPECT_EQ(LastFire()->target, a->GetHandle()); }
        EXPECT_EQ(a->m_fHealth, 1.0f) << c.what << ": the fire itself deals nothing";
        RunWithActors(30);
        EXPECT_NEAR(1.0f - a->m_fHealth, c.loss, 1e-4f) << c.what;
        EXPECT_EQ(a->m_aStatusEffects[1].m_bOn, c.loss > 0.0f ? 1 : 0) << c.what << ": the record keeps burning";
    }
}

// A flame sets a character alight only once its burning record has run long enough: past stage 2, or in stage 1
// with more than half the interval gone since.
TEST(FireIgnitionTest, TheBurningRecordsStageGatesIgnition) {
    const struct {
        int32_t stage, elapsed, interval;
        bool ignites;
    } cases[] = {
        {0, 59, 60, false}, {1, 30, 60, false}, {1, 31, 60, true}, {2, 59, 60, false},
        {3, 0, 60, true},   {7, 0, 60, true},   {1, 1, 0, true},   {1, 0, 0, false},
    };
    for (const auto& c : cases) {
        ActorStatusEffect e{};
        e.m_iState = c.stage, e.m_iCountdown = c.elapsed, e.m_iInterval = c.interval;
        EXPECT_EQ(BurnStageAllowsIgnition(e), c.ignites) << c.stage << " " << c.elapsed << "/" << c.interval;
    }
}

// In play (the game clock running) the first stage comes with the actor's first update in the flames, and ignition
// follows once more than half the interval (0.6 s) has run: not in the first frames. The record stays on while the
// burn requests keep coming, also those within the interval of the first, so its stage can climb.
TEST_F(FireTest, ACharacterCatchesFireOnlyOnceItsBurningRecordHasRun) {
    CActor* a = Character(ActorType_Cindral, MakeVec3(0, 0, 0), 7);
    ASSERT_GE(a->GetHandle(), 0);
    map->StartFreeFire({0, 0, 0, 0}, 10.0f, 20.0f, 0);
    int frame = 0;
    while (map->GetFireCount() == 1 && frame < 60) RunWithActors(1), ++frame;
    ASSERT_EQ(map->GetFireCount(), 2) << "never set alight";
    // The first frame's burn request turns the record on in the second (stage 1, 3 hundredths run); ten more frames
    // of 3 hundredths pass half the interval of 60 in the twelfth.
    EXPECT_EQ(frame, 12);
    EXPECT_EQ(a->m_aStatusEffects[1].m_iState, 1);
    // Burning on, by the flames and its own fire: one more stage and 0.1 of health each interval of 20 frames.
    RunWithActors(50);
    EXPECT_EQ(a->m_aStatusEffects[1].m_bOn, 1);
    EXPECT_EQ(a->m_aStatusEffects[1].m_iState, 4);
    EXPECT_NEAR(a->m_fHealth, 0.6f, 1e-4f);
}

TEST_F(FireTest, AFireGoesOutWhenTheWaterPowerTouchesItOrItsCharacterPutsItOut) {
    // The character's own fires: put out by the actor (and when it leaves play); another handle changes nothing.
    CActor* a = Character(ActorType_Cindral, MakeVec3(0, 0, 0), 7);
    a->m_aStatusEffects[1].m_iState = 3;  // a burning record past its second stage
    map->StartFreeFire({0, 0, 0, 0}, 10.0f, 20.0f, 0);
    Run(1);
    ASSERT_EQ(map->GetFireCount(), 2);
    QenFire* own = LastFire();
    FireSystem::Get().PutOutForTarget(a->GetHandle() + 1);
    FireSystem::Get().PutOutForTarget(-1);
    EXPECT_GT(own->burnTime, 0.0f) << "no fire burns on that handle; -1 is no character";
    EXPECT_GT(map->GetFire(0)->burnTime, 0.0f) << "the free fire (no target) is not put out";
    a->PutOutFires();
    EXPECT_EQ(own->burnTime, 0.0f);
    // The pass removes the put-out fire; the free fire's flames, still on it, set it alight again the pass after.
    Run(1);
    ASSERT_EQ(map->GetFireCount(), 1);
    EXPECT_EQ(map->GetFire(0)->target, -1);
    Run(1);
    ASSERT_EQ(map->GetFireCount(), 2);
    GetActorManager()->RemoveActor(a);
    EXPECT_EQ(LastFire()->burnTime, 0.0f) << "an actor leaving play takes its fire with it";

    // The water power: a sphere of it touching a live flame puts the fire out, only while the power is on and in play.
    WaterPowerSystem& w = GetWaterPowerSystem();
    const int32_t inPlay = GameInPlayFlag;
    const struct {
        const char* what;
        int32_t enabled, power, inPlay;
        Vec4 sphere;
        bool out;
    } cases[] = {
        {"a sphere on the flames", 1, 3, 1, {0, 0, -20, 0}, true},
        {"a sphere 1000 units away", 1, 3, 1, {1000, 0, 0, 0}, false},
        {"the power switched off", 0, 3, 1, {0, 0, -20, 0}, false},
        {"no power chosen", 1, kWaterPowerNone, 1, {0, 0, -20, 0}, false},
        {"not in play", 1, 3, 0, {0, 0, -20, 0}, false},
    };
    for (const auto& c : cases) {
        map->ResetFireLists();
        FireSystem::Get().Clear();
        w.enabled_ = 0;
        map->StartFreeFire({0, 0, 0, 0}, 10.0f, 20.0f, 0);
        Run(1);
        w.enabled_ = c.enabled, w.power_ = c.power, GameInPlayFlag = c.inPlay;
        w.thrownBodyCount_ = 1, w.shapeSphereCount_ = 0;
        w.sphereKind_[0] = kShapeThrown;
        w.spheres_[0].centre = c.sphere, w.spheres_[0].radius = 30.0f;
        Run(1);
        EXPECT_EQ(map->GetFireCount(), c.out ? 0 : 1) << c.what;
        EXPECT_EQ(FireSystem::Get().tally.putOut, c.out ? 1 : 0) << c.what;
    }
    w.enabled_ = 0, w.power_ = 3, w.thrownBodyCount_ = 0, w.sphereKind_[0] = 0, w.spheres_[0] = {};
    GameInPlayFlag = inPlay;
}

TEST_F(FireTest, FloatingPointsFallOntoMovingWaterRideItAndGoOutUnderIt) {
    // Water with its line at z -20 flowing along +x at 60 units a second; a free fire starts 60 units above it.
    s_water = {1, -20.0f, 60.0f};
    map->StartFreeFire({0, 0, -80, 0}, 1.0f, 30.0f, 0);
    Run(1);
    FireRecord* r = FireSystem::Get().Find(LastFire());
    ASSERT_NE(r, nullptr);
    ASSERT_FALSE(r->points.empty());
    const FirePoint& p = r->points.front();
    const float x0 = p.position.x;
    EXPECT_NEAR(p.position.z, -80.0f + 5.0f, 1e-3f) << "it falls 5 units a tick";
    EXPECT_EQ(r->drifting, 0);
    Run(12);
    EXPECT_EQ(r->drifting, 1);
    EXPECT_NEAR(p.position.z, -20.0f, 1e-3f) << "it rides the water line";
    const float x1 = p.position.x;
    Run(30);
    EXPECT_NEAR(p.position.x - x1, 60.0f, 1.0f) << "it drifts with the flow, a second's worth";
    EXPECT_GT(x1, x0 - 1e-3f);
    EXPECT_EQ(p.alive, 1);

    // A fixed placed fire 20 units under the water line goes out: life 10, one hiss for the fire.
    map->ResetFireLists();
    FireSystem::Get().Clear();
    QenFire* f = new QenFire;
    f->kind = 1, f->floating = 0;
    f->spawn.position = {0, 0, 0, 0};
    f->spawn.extents[0] = f->spawn.extents[1] = 30.0f;
    map->m_fireLists.fires.push_back(f);
    Run(1);
    r = FireSystem::Get().Find(f);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->points.size(), 4u);
    for (const FirePoint& q : r->points) EXPECT_EQ(q.alive, 0);
    EXPECT_EQ(r->hissPlayed, 1);
    EXPECT_NEAR(f->burnTime, kFireDrownedLife, 1e-3f);
    // Above the water it burns on.
    s_water.line = 40.0f;
    map->ResetFireLists();
    FireSystem::Get().Clear();
    f = new QenFire;
    f->kind = 1, f->spawn.extents[0] = f->spawn.extents[1] = 30.0f;
    map->m_fireLists.fires.push_back(f);
    Run(3);
    for (const FirePoint& q : FireSystem::Get().Find(f)->points) EXPECT_EQ(q.alive, 1);
    EXPECT_EQ(f->burnTime, -1.0f) << "a placed fire does not count down";
}

// A floating flame on the water stands on a probe; a body the probe's phantom touches pushes the flame away from
// it along the contact's horizontal normal at the next pass. A fire that goes takes its probes with it.
TEST_F(FireTest, ABodyBesideADriftingFlamePushesItAside) {
    ResetPhysicsWorldForTests();
    StartPhysicsWorld(map.get());
    ASSERT_NE(GetPhysicsWorld(), nullptr);
    const auto step = [] {
        RequestPhysicsStep(1.0f);
        WaitPhysicsStep();
    };
    s_water = {1, -20.0f, 0.0f};  // still water
    map->StartFreeFire({0, 0, -20, 0}, 1.0f, 30.0f, 0);
    Run(2);
    FireRecord* r = FireSystem::Get().Find(LastFire());
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->drifting, 1);
    int flame = -1;
    for (size_t i = 0; i < r->points.size() && flame < 0; ++i)
        if (r->points[i].flame) flame = int(i);
    ASSERT_GE(flame, 0);
    ASSERT_GE(FireSystem::Get().ProbeCount(), 1) << "a drifting flame gets a probe";
    EXPECT_EQ(PhysicsProbePhantomCount(), FireSystem::Get().ProbeCount());
    const FireProbe& probe = FireSystem::Get().Probe(0);
    const Vec4 at = r->points[size_t(flame)].position;
    EXPECT_NEAR(probe.position.z, 0.3f - at.z / 100.0f, 1e-5f) << "0.3 m above the point";
    // Nothing near: no push, the flame stays where it floats.
    step();
    Run(1);
    EXPECT_EQ(FireSystem::Get().tally.pushes, 0);
    EXPECT_NEAR(r->points[size_t(flame)].position.x, at.x, 1e-3f);
    // A crate's side 20 cm off along +x, within the probe's 35 cm sphere.
    PhysBodyDesc d;
    d.shape = PhysCreateBox(MakeVec3(0.1f, 0.5f, 0.5f), 0.001f);
    d.motion = kPhysMotionFixed;
    d.position = MakeVec3(at.x / 100.0f + 0.3f, at.y / 100.0f, 0.3f - at.z / 100.0f);
    d.filterInfo = 1;
    PhysRigidBody* crate = PhysRigidBody::Create(d);
    d.shape->Release();
    {
        PhysicsWriteScope write;
        GetPhysicsWorld()->AddBody(crate);
    }
    crate->Release();  // the world's now
    step();
    Run(1);
    EXPECT_GE(FireSystem::Get().tally.pushes, 1);
    const float moved = r->points[size_t(flame)].position.x - at.x;
    EXPECT_LT(moved, -5.0f) << "pushed away from the crate along -x";
    EXPECT_GT(moved, -40.0f) << "by about the probe's depth in it";
    EXPECT_NEAR(r->points[size_t(flame)].position.y, at.y, 1.0f);
    // The fire goes between a step and the next pass: its probes report into nothing.
    const int32_t pushes = FireSystem::Get().tally.pushes;
    ASSERT_GE(FireSystem::Get().ProbeCount(), 1);
    map->ResetFireLists();
    step();
    FireSystem::Get().BeginPass();
    EXPECT_EQ(FireSystem::Get().tally.pushes, pushes);
    EXPECT_EQ(FireSystem::Get().ProbeCount(), 0);
    EXPECT_EQ(PhysicsProbePhantomCount(), 0) << "the emptied list holds no phantom in the world";
    ResetPhysicsWorldForTests();
}

// A probe is refused for a point whose place is not a number, and beyond the table's 256.
TEST_F(FireTest, AFireProbeIsRefusedForANonFinitePlaceOrAFullTable) {
    FireRecord r;
    QenFire owner;
    r.owner = &owner;
    r.points.resize(2);
    r.points[1].position = {std::nanf(""), 0, 0, 0};
    EXPECT_EQ(FireSystem::Get().AddFireProbe(r, 1), -1);
    EXPECT_EQ(FireSystem::Get().AddFireProbe(r, 2), -1) << "no such point";
    int added = 0;
    for (int i = 0; i < kFireMaxProbes + 3; ++i) added += FireSystem::Get().AddFireProbe(r, 0) >= 0;
    EXPECT_EQ(added, kFireMaxProbes);
    FireSystem::Get().RemoveFireProbes(r);
    FireSystem::Get().BeginPass();
    EXPECT_EQ(FireSystem::Get().ProbeCount(), 0);
}

TEST_F(FireTest, ASizeThatIsNoNumberOrHugeGivesABoundedFire) {
    QenFire f;
    f.kind = 2, f.floating = 1;
    f.spawn.position = {0, 0, 0, 0};
    f.spawn.extents[0] = std::nanf("");
    f.spawn.size = {std::numeric_limits<float>::infinity(), 0, 0, 0};
    FireRecord* r = FireSystem::Get().RecordOf(*map, f);
    ASSERT_NE(r, nullptr);
    EXPECT_LE(r->points.size(), 2u) << "a size that is no number gives the smallest fire";
    FireSystem::Get().Destroy(f);
    f.spawn.extents[0] = 1e9f;  // a huge size is capped
    r = FireSystem::Get().RecordOf(*map, f);
    EXPECT_LE(r->points.size(), size_t(2 * kFireMaxFlames));
    FireSystem::Get().Destroy(f);
}

// The fires over the running particle manager, as in play: the manager started, the map's system hooks on it,
// its pass run on the test's thread. The definitions live a second (20 particles) and spawn sizes 10 to 20.
class FireManagerTest : public FireTest {
protected:
    void SetUp() override {
        FireTest::SetUp();
        KLPSysMgr::Shutdown();
        KLPSysMgr::Start();
        KLPSysMgr::cameraPosition = {-1e6f, 0, 0, 0};
        hooks = g_ZWParticleSystemHooks, sync = PSysOwnerSyncHook, released = PSysReleasedHook;
        InstallParticleSystems();
        for (int k = 0; k < map->m_particleSystemDefs.Count(); ++k) Lively(*map->m_particleSystemDefs.At(k));
    }
    void TearDown() override {
        FireTest::TearDown();
        KLPSysMgr::Shutdown();
        g_ZWParticleSystemHooks = hooks, PSysOwnerSyncHook = sync, PSysReleasedHook = released;
        SceneFlags = 0;
    }
    static void Lively(ZWParticleSystemDef& d) {
        const int32_t life = 1000;
        const float sizes[2] = {10.0f, 20.0f};
        std::memcpy(&d.words[3 + 10], &life, 4), std::memcpy(&d.words[3 + 11], &life, 4);
        const float scale = 1.0f;
        std::memcpy(&d.words[3 + 12], sizes, 8);
        std::memcpy(&d.words[3 + psysdesc::kScale / 4], &scale, 4);
        d.words[3 + psysdesc::kViewMask / 4] = 3;
    }
    static void Pass() {
        static const PSysClipPlane all = {{-1e7f, 0, 0, 0}, {1, 0, 0, 0}};
        KLPSysMgr::Update(1.0f / 30.0f, {0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, 1, &all, nullptr, 0);
        KLPSysMgr::WaitForUpdate();
    }
    // A fire update, then the particle pass that takes what it asked for.
    void Step(int updates = 1) {
        for (int i = 0; i < updates; ++i) Run(1), Pass();
    }
    static PSysInstance& Sys(const ZWParticleSystemHandle& h) { return *KLPSysMgr::Find({int32_t(h.id), int32_t(h.slot)}); }
    ZWParticleSystemHooks hooks = {};
    void (*sync)(int) = nullptr;
    void (*released)(int32_t, int32_t) = nullptr;
};

// What a fire writes into its points' system records reaches the systems: a haze's lift and list bit, the hold of
// an unlit fire and the emission of a lit one, the fading of a fire's last seconds, and a drowned point's stop.
TEST_F(FireManagerTest, ItsPointsRecordWordsHoldFadeLiftAndStopTheirSystems) {
    map->StartFreeFire({0, 0, -300, 0}, 1.0f, 30.0f, 0);
    QenFire* f = LastFire();
    f->burnTime = 20.0f;
    Step(2);
    FireRecord* r = FireSystem::Get().Find(f);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->points.size(), 2u) << "one flame and its haze";
    const FirePoint &flame = r->points[0], &haze = r->points[1];
    ASSERT_TRUE(flame.flame && haze.haze);
    PSysInstance &fs = Sys(flame.system), &hs = Sys(haze.system);
    EXPECT_EQ(hs.emitterOffset.z, -50.0f) << "the haze rises 50 units above its flame";
    EXPECT_NE(hs.flags & 0x200000, 0);
    EXPECT_EQ(fs.emitterOffset.z, 0.0f);
    EXPECT_EQ(fs.control & 1, 0) << "a lit fire lets its points emit";
    EXPECT_EQ(fs.budget, fs.capacity);
    EXPECT_GT(fs.capacity, 0);
    EXPECT_GT(fs.liveCount, 0);
    // Unlit: held, the timer 0, nothing more is born; lit again it emits.
    f->enabled = 0;
    Step(1);
    EXPECT_EQ(fs.control & 1, 1);
    EXPECT_EQ(fs.budget, 0);
    const int32_t held = fs.emitted;
    Step(3);
    EXPECT_EQ(fs.emitted, held) << "a held system emits nothing";
    f->enabled = 1;
    Step(2);
    EXPECT_EQ(fs.control & 1, 0);
    EXPECT_EQ(fs.budget, fs.capacity);
    EXPECT_GT(fs.emitted, held);
    // Its last seconds: every update the spawn values lose a tenth and the emission box shrinks to a tenth.
    const float size = fs.sizeMin, range = fs.sizeRange, box = fs.box[0];
    ASSERT_GT(box, 0.0f);
    f->burnTime = 4.0f;
    Step(1);
    EXPECT_FLOAT_EQ(fs.sizeMin, size * 0.9f);
    EXPECT_FLOAT_EQ(fs.sizeRange, range * 0.9f);
    EXPECT_FLOAT_EQ(fs.box[0], box * 0.1f);
    Step(1);
    EXPECT_FLOAT_EQ(fs.sizeMin, size * 0.81f) << "once per update";
    // Under water the point is held and stopped: its particles in the air live on, no new ones.
    f->burnTime = 20.0f;
    s_water = {1, -400.0f, 0.0f};
    QenFire* fixed = new QenFire;
    fixed->kind = 1, fixed->floating = 0, fixed->spawn.extents[0] = fixed->spawn.extents[1] = 30.0f;
    map->m_fireLists.fires.push_back(fixed);
    Step(1);
    const FireRecord* fr = FireSystem::Get().Find(fixed);
    ASSERT_NE(fr, nullptr);
    for (const FirePoint& q : fr->points) {
        EXPECT_EQ(q.alive, 0);
        if (q.steam) continue;
        const PSysInstance& qs = Sys(q.system);
        EXPECT_EQ(qs.control & 1, 1);
        EXPECT_EQ(qs.budget, 0);
        EXPECT_EQ(qs.stopRequest, 1);
    }
}

// A placed floating fire put back to its start: each point system placed at a new spot of the instance's area
// without a trail, its spawn values the instance's, its run state cleared, its haze lifted again.
TEST_F(FireManagerTest, AResetPlacesAPlacedFiresSystemsAfreshWithTheInstancesSpawnValues) {
    // The instance's definition spawns sizes 12 to 30 over a box 100 x 100.
    ZWParticleSystemDef* def = nullptr;
    for (int k = 0; k < map->m_particleSystemDefs.Count(); ++k)
        if (map->m_particleSystemDefs.At(k)->nameHash == HashFileName(kQenFloatingFireDefinition))
            def = map->m_particleSystemDefs.At(k);
    ASSERT_NE(def, nullptr);
    const float sizes[2] = {12.0f, 30.0f}, box[2] = {50.0f, 50.0f};
    std::memcpy(&def->words[3 + 12], sizes, 8);
    std::memcpy(&def->words[3 + 23], box, 8);
    const int i = map->m_particleSystems.count[0]++;
    map->m_particleSystems.GrowToCount(0, 4);
    ZWParticleSystemInstance* inst = map->m_particleSystems.At(0, i);
    *inst = ZWParticleSystemInstance{};
    inst->uid = 0x6a01;
    inst->position = {100, 100, -10, 0};
    inst->directionMin = {1, 0, 0, 0}, inst->directionMax = {0, 1, 0, 0};
    std::strncpy(inst->systemName, kQenFloatingFireDefinition, sizeof inst->systemName - 1);
    UidTableAdd(kUidParticleSystem, inst->uid, i);
    QenFire* f = new QenFire;
    f->kind = 1, f->floating = 1, f->instanceUid = inst->uid;
    map->m_fireLists.fires.push_back(f);
    Step(2);
    FireRecord* r = FireSystem::Get().Find(f);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->points.size(), 4u) << "2 flames and 2 hazes for 100 x 100 units";
    for (const FirePoint& p : r->points) {
        KLPSysMgr::StopSystem(int32_t(p.system.id), int32_t(p.system.slot));
        Sys(p.system).emitterOffset = {};
    }
    Pass();
    FireSystem::Get().Reset(*map, *f);
    Pass();
    for (const FirePoint& p : r->points) {
        const PSysInstance& s = Sys(p.system);
        EXPECT_GE(p.position.x, 50.0f);
        EXPECT_LE(p.position.x, 150.0f);
        EXPECT_GE(p.position.y, 50.0f);
        EXPECT_LE(p.position.y, 150.0f);
        EXPECT_EQ(s.position.x, p.position.x);
        EXPECT_EQ(s.position.y, p.position.y);
        EXPECT_EQ(s.previousPosition.x, s.position.x) << "placed, not moved: no trail of births";
        EXPECT_EQ(s.sizeMin, 12.0f);
        EXPECT_EQ(s.sizeRange, 18.0f);
        EXPECT_EQ(s.stop, 0);
        EXPECT_EQ(s.stopRequest, 0);
        EXPECT_EQ(s.emitterOffset.z, p.flame ? 0.0f : -50.0f);
    }
    UidTableRemove(kUidParticleSystem, inst->uid, i);
}

class HazardTest : public FireTest {};

TEST_F(HazardTest, AVolumeActsOnTheActorsInOrBesideItsBoxByItsKind) {
    const struct {
        int32_t kind;
        int32_t type;
        float x;  // the actor's offset from the box centre; the box is 100 units wide
        int32_t effect;
        float loss;
        bool alight;
    } cases[] = {
        {1, ActorType_Cindral, 0, 1, 0.5f, true},    // fire, inside: burning with the amount, set alight
        {1, ActorType_Cindral, 75, 1, 0.0f, false},  // beside it (1.2 x 50 + 20 margin): burning of strength 0
        {1, ActorType_Cindral, 90, -1, 0.0f, false}, // beyond the near zone
        {2, ActorType_Cindral, 0, 2, 0.5f, false},   // an emission, inside
        {3, ActorType_Cindral, 80, -1, 0.0f, false}, // kinds 2 to 4 do nothing outside
        {5, ActorType_Cindral, 0, 9, 0.0f, false},   // the spray floods
        {5, ActorType_Player, 110, 9, 0.0f, false},  // the player's near zone reaches 65 beyond the box
        {5, ActorType_Player, 120, -1, 0.0f, false},
    };
    for (const auto& c : cases) {
        map->ResetFireLists();
        HazardList::Get().Clear();
        GetActorManager()->Reset();
        CActor* a = Character(c.type, MakeVec3(c.x, 0, 0), 7);
        HazardVolume h;
        h.kind = c.kind, h.amount = 0.5f, h.enabled = 1;
        h.centre = {0, 0, -90, 0}, h.half = {50, 50, 90, 0};
        int inside = 0;
        EXPECT_EQ(HazardList::Get().ApplyHazard(h, *a, &inside), c.effect) << c.kind << " at " << c.x;
        EXPECT_EQ(a->m_fHealth, 1.0f) << c.kind << " at " << c.x << ": the request alone deals nothing";
        if (c.effect >= 0) { EXPECT_EQ(a->m_aStatusEffects[c.effect].m_bExposed, 1); }
        if (c.effect >= 0) {
            EXPECT_FLOAT_EQ(a->m_aStatusEffects[c.effect].m_fStrength, inside ? 0.5f : 0.0f) << c.kind << " at " << c.x;
        }
        EXPECT_EQ(map->GetFireCount(), c.alight ? 1 : 0) << c.kind << " at " << c.x;
        // The actor's own update deals the first interval's harm at once.
        a->UpdateStatusEffects(1.0f / 30.0f);
        EXPECT_NEAR(1.0f - a->m_fHealth, c.loss, 1e-4f) << c.kind << " at " << c.x;
    }
    // An emission harms an actor standing in it through the actor's own update, the amount once an interval (an
    // electric one's is 1 s, 33 frames of 3 hundredths), and says so once for that actor, however long it stands in it.
    GetActorManager()->Reset();
    CActor* a = Character(ActorType_Cindral, MakeVec3(0, 0, 0), 7);
    HazardVolume h;
    h.kind = 3, h.amount = 0.1f, h.enabled = 1, h.key = 6009;
    h.centre = {0, 0, -90, 0}, h.half = {50, 50, 90, 0};
    static std::string printed;
    printed.clear();
    const ConsoleForwardHook before = SetConsoleForwardHook([](int, const char* text, int) { printed += text; });
    const int32_t harms = HazardList::Get().harms;
    for (int frame = 1; frame <= 45; ++frame) {
        GameTickCount.fetch_add(frame % 3 == 0 ? 4 : 3);
        a->UpdateStatusEffects(1.0f / 30.0f);
        HazardList::Get().ApplyHazard(h, *a);
    }
    SetConsoleForwardHook(before);
    EXPECT_EQ(HazardList::Get().harms - harms, 1);
    EXPECT_NEAR(a->m_fHealth, 0.8f, 1e-4f) << "at once, and after 33 frames";
    const std::string line = "Hazard: instance uid 6009 (kind 3, strength 0.10) hurts actor ";
    const size_t at = printed.find(line);
    EXPECT_NE(at, std::string::npos) << printed;
    EXPECT_EQ(printed.find(line, at + 1), std::string::npos) << printed;
    // Out of it, the record stops at the update after the last exposure it took.
    a->m_vBoundsCentre.x = 1000.0f;
    a->UpdateStatusEffects(1.0f / 30.0f);
    HazardList::Get().ApplyHazard(h, *a);
    a->UpdateStatusEffects(1.0f / 30.0f);
    EXPECT_EQ(a->m_aStatusEffects[3].m_bOn, 0);
    EXPECT_NEAR(a->m_fHealth, 0.8f, 1e-4f);
}

class HazardModeTest : public FireManagerTest {};

// A hazard acts only in the scene's modes its system is in: a system kept to one mode (its mode mask word) does
// nothing in the other; mask 0 is every mode. The scene's second mode is the under-water one.
TEST_F(HazardModeTest, AHazardIsOffInTheScenesModeItsSystemIsNotIn) {
    const struct {
        int32_t systemMask;
        uint32_t sceneFlags;
        int enabled;
    } cases[] = {
        {3, 0, 1}, {3, kSceneFlagSecondMode, 1}, {1, 0, 1}, {1, kSceneFlagSecondMode, 0},
        {2, 0, 0}, {2, kSceneFlagSecondMode, 1}, {0, kSceneFlagSecondMode, 1}, {0, 0, 1},
    };
    for (const auto& c : cases) {
        HazardList::Get().Clear();
        ZWParticleSystemDef* def = map->m_particleSystemDefs.At(0);
        def->words[3 + psysdesc::kViewMask / 4] = uint32_t(c.systemMask);
        ZWParticleSystemDesc d = {};
        std::memcpy(d.definition, def->words, sizeof d.definition);
        d.assets[0] = d.assets[1] = -1;
        ZWParticleSystemHandle h;
        ASSERT_EQ(ZWCreateParticleSystem(d, h), 1);
        Pass();
        ASSERT_EQ(HazardList::Get().AddHazard(0.5f, 2, -1, 0, 7100, h), 1);
        SceneFlags = c.sceneFlags;
        CActor* a = Character(ActorType_Cindral, MakeVec3(0, 0, 0), 7);
        HazardList::Get().UpdateHazards();
        EXPECT_EQ(HazardList::Get().At(0)->enabled, c.enabled) << c.systemMask << " in scene flags " << c.sceneFlags;
        (void)a;
        GetActorManager()->Reset();
        ZWReleaseParticleSystem(h.id, h.slot, 1);
    }
}

TEST(HazardMarginTest, ThePlayersMarginsWidenWhileItsVariable61IsAbove0_9) {
    const struct {
        float v, x;
    } cases[] = {{0.0f, 65}, {0.9f, 65}, {0.91f, 85}, {1.0f, 85}, {std::nanf(""), 65}};
    for (const auto& c : cases) {
        const Vec3 m = PlayerHazardMargins(c.v);
        EXPECT_EQ(m.x, c.x) << c.v;
        EXPECT_EQ(m.y, c.x) << c.v;
        EXPECT_EQ(m.z, 77.0f) << c.v;
    }
}

// The hazard list changes only under the game's shared object-list lock: an add from another thread waits while
// it is held; the holding thread itself may change the list (the lock is re-entrant).
TEST_F(HazardTest, AListChangeWaitsForTheSharedObjectListLock) {
    HazardList::Get().Clear();
    const ZWParticleSystemHandle some = {1, 5};
    std::atomic<int> added{-1};
    std::thread other;
    {
        ScopedLock held(GameObjectLock);
        other = std::thread([&] { added = HazardList::Get().AddHazard(1.0f, 2, 0, 1, 7050, some); });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(added.load(), -1) << "the add ran while the lock was held";
        EXPECT_EQ(HazardList::Get().AddHazard(1.0f, 2, 0, 2, 7051, some), 1);
        HazardList::Get().RemoveHazard(7051);
    }
    other.join();
    EXPECT_EQ(added.load(), 1);
    EXPECT_EQ(HazardList::Get().Count(), 1);
    HazardList::Get().RemoveHazard(7050);
    EXPECT_EQ(HazardList::Get().Count(), 0);
}

TEST_F(HazardTest, BadInstanceValuesAreRefusedAndANewVolumeHasNoBox) {
    const ZWParticleSystemHandle none = {}, some = {1, 5};
    static std::string printed;
    printed.clear();
    const ConsoleForwardHook before = SetConsoleForwardHook([](int, const char* text, int) { printed += text; });
    EXPECT_EQ(HazardList::Get().AddHazard(std::nanf(""), 1, 0, 3, 7001, some), 0);
    EXPECT_EQ(HazardList::Get().AddHazard(1.0f, 6, 0, 4, 7002, some), 0);
    EXPECT_EQ(HazardList::Get().AddHazard(std::numeric_limits<float>::infinity(), 2, 0, 5, 7003, some), 0);
    SetConsoleForwardHook(before);
    EXPECT_NE(printed.find("Hazard: instance 3 (uid 7001) refused: kind 1, amount nan"), std::string::npos) << printed;
    EXPECT_NE(printed.find("refused: kind 6"), std::string::npos) << printed;
    EXPECT_EQ(HazardList::Get().AddHazard(1.0f, 1, 0, 6, 7004, none), 0) << "no running system, no hazard";
    EXPECT_EQ(HazardList::Get().Count(), 0);
    ASSERT_EQ(HazardList::Get().AddHazard(1.0f, 1, -1, 6, 7005, some), 1);
    HazardVolume* h = HazardList::Get().At(0);
    EXPECT_EQ(h->enabled, 0);
    EXPECT_EQ(h->half.x, 0.0f);
    // Its system is not running: the update switches it off and it harms nobody.
    CActor* a = Character(ActorType_Cindral, MakeVec3(0, 0, 0), 7);
    HazardList::Get().UpdateHazards();
    EXPECT_EQ(h->enabled, 0);
    EXPECT_EQ(h->system.slot, 0u);
    EXPECT_EQ(a->m_fHealth, 1.0f);
    HazardList::Get().RemoveHazard(7005);
    EXPECT_EQ(HazardList::Get().Count(), 0);
}

}  // namespace
