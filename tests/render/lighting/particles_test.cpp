// The particle systems: the manager's table and pass, emission and simulation, the vertex build and render lists,
// the render pass on the null device, and the map's descriptions as the manager's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "app/core/random.h"
#include "render/light_set.h"
#include "render/lighting/particles/psys.h"
#include "render/lighting/particles/psys_game.h"
#include "world/map.h"
#include "world/map_records.h"
#include "world/uid_table.h"
#include "world/water_surface.h"
#include "app/registry.h"
#include "models/files/model_loading.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_transforms.h"
#include "models/instances/vertex_formats.h"
#include "render/device_user.h"
#include "render/lighting/effects/screen_layers.h"
#include "render/lighting/env_probes.h"
#include "render/texture_table.h"
#include "render/view.h"
#include "tests/support/regression_inputs.h"
#include "render/render_state_cache.h"
#include "render/scene_targets.h"
#include "render/shader/constant_table.h"
#include "render/shader/shader_builder.h"
#include "tests/render/lighting/lighting_fixture.h"
// After the fixture: the settings function hides the renderer start-up record of the same name.
#include "render/lighting/effects/renderer_settings.h"

using namespace psysdesc;

namespace {

// A plain running system: 10 particles, rate 10, long lives, unit size, white keys.
PSysDesc Desc(int32_t count = 10, float rate = 10.0f) {
    PSysDesc d;
    d.SetI32(kCount, count);
    d.SetF32(kRate, rate);
    d.SetI32(kTexture1, -1);
    d.SetI32(kTexture2, -1);
    d.SetI32(kLifeMin, 100000), d.SetI32(kLifeMax, 100000);
    d.SetF32(kSizeMin, 1.0f), d.SetF32(kSizeMax, 1.0f);
    d.SetF32(kScale, 1.0f);
    d.SetV3(kPosition, {100, 0, 0, 0});
    d.SetV3(kAxisA, {1, 0, 0, 0});
    d.SetV3(kAxisB, {0, 1, 0, 0});
    d.SetI32(kViewMask, 3);
    return d;
}

// Everything is in front of this one plane, so the visibility test never depends on the renderer's view.
const PSysClipPlane kAll = {{-1e7f, 0, 0, 0}, {1, 0, 0, 0}};

void Pass(float seconds = 0.04f, const PSysHandle* listed = nullptr, int32_t n = 0, const PSysClipPlane* planes = &kAll,
          int32_t planeCount = 1) {
    KLPSysMgr::Update(seconds, {0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, planeCount, planes, listed, n);
    KLPSysMgr::WaitForUpdate();
}

class Particles : public ::testing::Test {
protected:
    void SetUp() override {
        KLPSysMgr::Shutdown();
        KLPSysMgr::Start();
        KLPSysMgr::cameraPosition = {-1e6f, 0, 0, 0};
        RandomState = 1;
    }
    void TearDown() override { KLPSysMgr::Shutdown(); }
    static PSysInstance& S(PSysHandle h) { return *KLPSysMgr::Find(h); }
    static bool Live(PSysHandle h) {
        for (int32_t i = 0; i < KLPSysMgr::LiveCount(); ++i)
            if (KLPSysMgr::LiveList()[i].slot == h.slot && KLPSysMgr::LiveList()[i].id == h.id) return true;
        return false;
    }
};

TEST_F(Particles, TheTableHoldsOneThousandAndTwentyFourSystems) {
    std::vector<PSysHandle> all;
    for (int i = 0; i < kPSysSlots; ++i) {
        PSysDesc d = Desc(1);
        all.push_back(KLPSysMgr::CreateSystem(d));
        ASSERT_NE(all.back().slot, 0);
    }
    PSysDesc d = Desc(1);
    const PSysHandle extra = KLPSysMgr::CreateSystem(d);
    EXPECT_EQ(extra.slot, 0);
    EXPECT_EQ(KLPSysMgr::TableFull(), 1);
    Pass();
    EXPECT_EQ(KLPSysMgr::LiveCount(), kPSysSlots);
    for (const PSysHandle& h : all) EXPECT_NE(KLPSysMgr::Find(h), nullptr);
    EXPECT_GT(all[1].id, all[0].id);
    // One running-id counter numbers the renderer's handle tables: a shaft handle takes the next id, and so on.
    VolumetricLightHandle shaft;
    AllocateVolumetricLight(&shaft);
    ASSERT_GE(shaft.index, 0);
    EXPECT_EQ(shaft.generation, uint32_t(extra.id) + 1);
    PSysDesc after = Desc(1);
    EXPECT_EQ(KLPSysMgr::CreateSystem(after).id, int32_t(shaft.generation) + 1);
    FreeVolumetricLight(shaft);
}

// The pass runs beside the frame, which goes on changing the light set: a lit system gathers from the set as it
// stood when the pass was asked for, and a change made after that is seen by the next pass.
TEST_F(Particles, ALitSystemGathersTheLightsAsTheyStoodWhenThePassWasAsked) {
    ResetLightSet();
    LightRecord& lamp = g_LightSet.records[0];
    lamp.InitKind(kLightOmni);
    lamp.SetPlacement({100, 0, 0, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 1, 0}, 10, 400);
    lamp.Enable(1);
    PSysDesc d = Desc(4, 1000.0f);
    d.SetI32(kFlags, kPSysLit | kPSysExactLightBox);
    const PSysHandle h = KLPSysMgr::CreateSystem(d);
    Pass();
    Pass();
    ASSERT_EQ(S(h).extension.lights.chosenCount, 1);
    struct Step {
        const char* what;
        int on;  // the lamp as the frame sets it right after asking for the pass
        int32_t chosen;  // after that pass
    } steps[] = {{"switched off after the ask", 0, 1}, {"the next pass sees it off", 0, 0},
                 {"switched on after the ask", 1, 0}, {"the next pass sees it on", 1, 1}};
    for (const Step& st : steps) {
        KLPSysMgr::Update(0.04f, {0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, 1, &kAll, nullptr, 0);
        if (lamp.GetFlagBit(kLightFlagOff) == bool(st.on)) lamp.Enable(st.on);
        KLPSysMgr::WaitForUpdate();
        EXPECT_EQ(S(h).extension.lights.chosenCount, st.chosen) << st.what;
    }
    KLPSysMgr::ReleaseSystem(h.id, h.slot, 0);
    ResetLightSet();
}

TEST_F(Particles, ADroppedAddFreesItsSlot) {
    // 1024 deferred releases of nothing fill the pending list: the add cannot be queued.
    for (int i = 0; i < kPSysSlots; ++i) KLPSysMgr::ReleaseSystem(99, 1 + i % 8, 1);
    PSysDesc d = Desc();
    const PSysHandle h = KLPSysMgr::CreateSystem(d);
    EXPECT_EQ(h.slot, 0);
    EXPECT_EQ(h.id, 0);
    EXPECT_EQ(KLPSysMgr::Slot(1)->state, kPSysFree);
    Pass();
    PSysDesc again = Desc();
    EXPECT_EQ(KLPSysMgr::CreateSystem(again).slot, 1);
}

TEST_F(Particles, ReleasesInOrderAndOnce) {
    PSysDesc d = Desc();
    const PSysHandle h = KLPSysMgr::CreateSystem(d);
    KLPSysMgr::ReleaseSystem(h.id, h.slot, 1);
    Pass();
    EXPECT_FALSE(Live(h));
    EXPECT_EQ(KLPSysMgr::Lists().rangeStart[h.slot], -1);
    PSysDesc d2 = Desc();
    const PSysHandle k = KLPSysMgr::CreateSystem(d2);
    PSysDesc d3 = Desc();
    const PSysHandle other = KLPSysMgr::CreateSystem(d3);
    Pass();
    KLPSysMgr::ReleaseSystem(k.id, k.slot, 0);
    KLPSysMgr::ReleaseSystem(k.id, k.slot, 0);  // finds nothing
    EXPECT_TRUE(Live(other));
    EXPECT_EQ(KLPSysMgr::LiveCount(), 1);
}

TEST_F(Particles, CreationReadsTheDescription) {
    PSysDesc d = Desc(-1, 20.0f);
    d.SetI32(kLifeMin, 500), d.SetI32(kLifeMax, 1500);
    d.SetF32(kScale, 2.0f);
    d.SetI32(kSizeCount, 1);
    d.SetV4(kSizeValues, {1, 2, 3, 7});
    d.SetI32(kColourCount, 100);  // more keys than the description holds
    d.SetI32(kSheetColumns, 40);
    const PSysHandle h = KLPSysMgr::CreateSystem(d);
    PSysInstance& s = S(h);
    EXPECT_EQ(s.capacity, 30);
    EXPECT_EQ(s.status & 1, 1);
    EXPECT_EQ(s.sizeCurve.values[0].x, 2.0f);
    EXPECT_EQ(s.sizeCurve.values[0].y, 4.0f);
    EXPECT_EQ(s.sizeCurve.values[0].z, 6.0f);
    EXPECT_EQ(d.F32(kSizeValues + 4), 4.0f);  // scaled where it stands
    EXPECT_EQ(s.colourCurve.count, kPSysMaxKeys);
    EXPECT_EQ(s.sheetColumns, 11);

    PSysDesc z = Desc(10, 0.0f);
    z.SetF32(kSoft1, 0.0f);
    PSysInstance& t = S(KLPSysMgr::CreateSystem(z));
    EXPECT_EQ(t.rate, 1.0f);
    EXPECT_FLOAT_EQ(t.softness[0], 0.01f);

    // Counts and rates no frame could draw (or no int holds) are held to one frame's particles.
    PSysDesc many = Desc(0x7FFFFFFF);
    EXPECT_EQ(S(KLPSysMgr::CreateSystem(many)).capacity, kPSysMaxVertices / 6);
    PSysDesc fast = Desc(-1, 3e38f);
    fast.SetI32(kLifeMax, 0x7FFFFFFF);
    EXPECT_EQ(S(KLPSysMgr::CreateSystem(fast)).capacity, kPSysMaxVertices / 6);
}

// Map data may hold any bits: a float field that is no finite number refuses the description with a message (no
// system is made), and times and rates past any sense are held so that no sum, difference or frame overflows.
TEST_F(Particles, DescriptionsOutOfRangeAreRefusedOrHeld) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* what;
        int at;
        float value;
    } refused[] = {{"a NaN rate", kRate, nan}, {"an infinite position", kPosition + 4, inf},
                   {"an infinite axis", kAxisB, -inf}, {"a NaN colour key", kColourValues + 12, nan},
                   {"a NaN drag", kDrag, nan},   {"an infinite floor value", kFloorParams + 8, inf}};
    for (const auto& c : refused) {
        PSysDesc d = Desc();
        d.SetI32(kColourCount, 2);
        d.SetF32(c.at, c.value);
        ConsoleCapture console;
        EXPECT_EQ(KLPSysMgr::CreateSystem(d).slot, 0) << c.what;
        EXPECT_TRUE(console.Saw("Particle system refused: ")) << c.what;
    }
    PSysDesc unused = Desc();
    unused.SetI32(kColourCount, 1);
    unused.SetF32(kColourValues + 16, nan);  // a key past the count is never read
    EXPECT_NE(KLPSysMgr::CreateSystem(unused).slot, 0);

    PSysDesc extreme = Desc(-1, 3e38f);
    for (int at : {kLifeMin, kLifeMax, kAnimMax, kDelayMax}) extreme.SetI32(at, 0x7FFFFFFF);
    for (int at : {kAnimMin, kDelayMin}) extreme.SetI32(at, int32_t(0x80000000u));
    extreme.SetV4(kColourValues, {1e30f, -1e30f, 2.0f, 3e38f});
    extreme.SetI32(kColourCount, 1);
    const PSysHandle h = KLPSysMgr::CreateSystem(extreme);
    ASSERT_NE(h.slot, 0);
    PSysInstance& s = S(h);
    EXPECT_LE(s.lifeMin + s.lifeRange, float(kPSysLargestDescInt));
    EXPECT_GE(s.delayMin, 0);
    EXPECT_GE(s.delayMax, s.delayMin);
    for (int i = 0; i < 5; ++i) Pass(0.5f);
    EXPECT_GT(s.emitted, 0);
}

TEST_F(Particles, TriggeredSystemsWaitArmed) {
    PSysDesc d = Desc();
    d.SetI32(kFlags, kPSysTriggered);
    const PSysHandle h = KLPSysMgr::CreateSystem(d);
    EXPECT_EQ(S(h).state, kPSysArmed);
    EXPECT_EQ(S(h).budget, 0);
    for (int i = 0; i < 5; ++i) Pass(0.5f);
    EXPECT_EQ(S(h).emitted, 0);
    S(h).Rewind();
    Pass(0.5f);
    EXPECT_EQ(S(h).emitted, 5);
}

TEST_F(Particles, FinishedSystemsLeaveInThePassAndTheRestUpdateOnce) {
    std::vector<PSysHandle> hs;
    for (int i = 0; i < 4; ++i) {
        PSysDesc d = Desc(1, 100.0f);
        d.SetI32(kFlags, i == 1 || i == 2 ? kPSysOneShot : 0);
        d.SetI32(kLifeMin, 10), d.SetI32(kLifeMax, 10);
        hs.push_back(KLPSysMgr::CreateSystem(d));
    }
    Pass();  // every system emits its one particle
    Pass();  // the one-shots' particles die: both finish and leave
    EXPECT_FALSE(Live(hs[1]));
    EXPECT_FALSE(Live(hs[2]));
    EXPECT_EQ(S(hs[0]).frameMs, 40.0f);
    EXPECT_EQ(S(hs[3]).frameMs, 40.0f);
    EXPECT_EQ(KLPSysMgr::LiveCount(), 2);
}

TEST_F(Particles, AStaleTemplateHandleClonesNothing) {
    PSysDesc d = Desc();
    const PSysHandle h = KLPSysMgr::CreateSystem(d);
    Pass();
    KLPSysMgr::ReleaseSystem(h.id, h.slot, 0);
    PSysDesc d2 = Desc();
    const PSysHandle now = KLPSysMgr::CreateSystem(d2);
    ASSERT_EQ(now.slot, h.slot);
    EXPECT_EQ(KLPSysMgr::CloneSystem(h).slot, 0);
    const PSysHandle c = KLPSysMgr::CloneSystem(now);
    ASSERT_NE(c.slot, 0);
    EXPECT_EQ(S(c).capacity, 10);
    EXPECT_NE(S(c).particles, S(now).particles);
    EXPECT_EQ(S(c).materialExtension, &S(c).extension);
}

// One system updated directly, outside the task.
struct Sim {
    PSysInstance s;
    explicit Sim(PSysDesc d) { s.InitFromDesc(d); }
    int Step(float seconds = 0.04f) {
        const int before = s.emitted;
        s.Update(seconds);
        return s.emitted - before;
    }
};

// A system of flag 0x100000 sits on the water under it, else on the top of the live map's rectangle under it (found
// once), less its surface offset; where there is neither it stays where it is.
TEST_F(Particles, ASurfaceSnappedEmitterSitsOnTheWaterElseOnItsRectangle) {
    std::unique_ptr<ZWMap> own;
    if (!GetLiveMap()) own.reset(new ZWMap);
    ZWMap& map = *GetLiveMap();
    map.SelectArea(0);
    const int rect = map.AddRect();
    ZWRect* r = map.GetRect(rect);
    r->x1 = 0, r->y1 = -50, r->x2 = 200, r->y2 = 50, r->base = 40, r->top = -30, r->uid = 9001;
    UidTableAdd(kUidRect, r->uid, rect);
    PSysDesc d = Desc(1, 0.0f);
    d.SetI32(kFlags, kPSysSurfaceSnap);
    d.SetF32(kSurfaceOffset, 2.0f);

    Sim onRect(d);
    onRect.Step();
    EXPECT_FLOAT_EQ(onRect.s.position.z, -32.0f);
    EXPECT_FLOAT_EQ(onRect.s.surfaceHeight, -30.0f);
    r->top = -60;  // kept: the rectangle is looked up once
    onRect.Step();
    EXPECT_FLOAT_EQ(onRect.s.position.z, -32.0f);

    static float asked;
    g_WaterSurfaceHooks.surfaceHeight = [](ZWMap&, const Vec3& p) { return asked = p.z, 25.0f; };
    Sim onWater(d);
    onWater.s.position.z = 10.0f;
    onWater.Step();
    g_WaterSurfaceHooks.surfaceHeight = nullptr;
    EXPECT_FLOAT_EQ(asked, 110.0f);
    EXPECT_FLOAT_EQ(onWater.s.position.z, -27.0f);

    PSysDesc away = d;
    away.SetV3(kPosition, {5000, 0, 7, 0});
    Sim nowhere(away);
    nowhere.Step();
    EXPECT_FLOAT_EQ(nowhere.s.position.x, 5000.0f);
    EXPECT_FLOAT_EQ(nowhere.s.position.z, 5.0f);  // only the offset
    if (own) map.ClearContents();
}

TEST_F(Particles, EmissionCarriesTheRemainder) {
    Sim sim(Desc(100, 30.0f));
    std::vector<int> got;
    for (int i = 0; i < 5; ++i) got.push_back(sim.Step());
    EXPECT_EQ(got, (std::vector<int>{1, 1, 1, 1, 2}));
}

TEST_F(Particles, BirthsSpreadAlongTheEmittersPath) {
    for (int space = 0; space < 2; ++space) {
        PSysDesc d = Desc(10, 100.0f);
        d.SetV3(kPosition, {0, 0, 0, 0});
        d.SetI32(kFlags, space ? kPSysEmitterSpace : 0);
        Sim sim(d);
        sim.s.frameSeconds = 0.0f;
        sim.s.moveHook = [](PSysInstance&, int, PSysParticle&) {};
        sim.s.position = {40, 0, 0, 0};
        sim.s.Update(0.04f);
        ASSERT_EQ(sim.s.liveCount, 4);
        for (int i = 0; i < 4; ++i) {
            // Emitter-space particles start at the previous position and then move with the emitter.
            const float expected = space ? 40.0f : 10.0f * float(i + 1);
            EXPECT_NEAR(sim.s.particles[i].position.x, expected, 1e-4f) << space << " " << i;
        }
    }
}

TEST_F(Particles, SpreadTurnsTheThirdAxis) {
    PSysDesc d = Desc(50, 1000.0f);
    d.SetF32(kSpeedMin, 1.0f), d.SetF32(kSpeedMax, 1.0f);
    Sim none(d);
    none.s.moveHook = [](PSysInstance&, int, PSysParticle&) {};
    none.Step();
    for (int i = 0; i < none.s.liveCount; ++i) EXPECT_NEAR(none.s.particles[i].velocity[2], 1.0f, 1e-5f);
    for (int k = 0; k < 4; ++k) d.SetF32(kSpread + 4 * k, 90.0f);
    Sim wide(d);
    wide.s.moveHook = none.s.moveHook;
    wide.Step();
    ASSERT_GT(wide.s.liveCount, 0);
    for (int i = 0; i < wide.s.liveCount; ++i) {
        const float* v = wide.s.particles[i].velocity;
        EXPECT_NEAR(v[2], 0.0f, 1e-4f);
        EXPECT_NEAR(std::hypot(v[0], v[1]), 1.0f, 1e-4f);
    }
}

TEST_F(Particles, ParticlesDieWhenTheirAgePassesTheLifetime) {
    PSysDesc d = Desc(1, 1000.0f);
    d.SetI32(kLifeMin, 1000), d.SetI32(kLifeMax, 1000);
    Sim sim(d);
    sim.Step(0.001f);  // born
    ASSERT_EQ(sim.s.liveCount, 1);
    sim.s.particles[0].age = 999.0f;
    sim.s.Update(0.001f);  // age 1000: not yet
    EXPECT_EQ(sim.s.liveCount, 1);
    sim.s.Update(0.001f);
    EXPECT_EQ(sim.s.liveCount, 0);
}

TEST_F(Particles, ARemovedParticleTakesTheLastOne) {
    Sim sim(Desc(10, 1000.0f));
    sim.s.moveHook = [](PSysInstance&, int, PSysParticle&) {};
    sim.Step(0.01f);
    ASSERT_EQ(sim.s.liveCount, 10);
    for (int i = 0; i < 10; ++i) sim.s.particles[i].seed = i;
    sim.s.particles[3].lifetime = 0.0f;
    static int visits[10];
    for (int& v : visits) v = 0;
    sim.s.moveHook = [](PSysInstance&, int, PSysParticle& p) { ++visits[p.seed]; };
    sim.s.Update(0.0f);
    EXPECT_EQ(sim.s.liveCount, 9);
    EXPECT_EQ(sim.s.particles[3].seed, 9);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(visits[i], 1) << i;
}

TEST_F(Particles, FloorModesBounceAndKill) {
    // Heights: up is -z, so a particle 2 below a floor at 0 stands at z = 2 moving down (+z) at 10.
    PSysInstance s;
    PSysDesc d = Desc();
    s.InitFromDesc(d);
    s.frameSeconds = 0.04f;
    s.floorHeight = 0.0f;
    s.floorMode = 2;
    s.floorParams[0] = 0.0f, s.floorParams[1] = 0.0f, s.floorParams[2] = 0.5f;
    PSysParticle p = {};
    p.position = {0, 0, 1.6f, 0};
    p.velocity[2] = 10.0f;
    PSysMoveParticle(s, 0, p);
    EXPECT_NEAR(p.position.z, -2.0f, 1e-5f);
    EXPECT_NEAR(p.velocity[2], -5.0f, 1e-5f);
    s.floorMode = 4;
    p = {};
    p.position = {0, 0, 1.6f, 0};
    p.velocity[2] = 10.0f;
    p.lifetime = 500.0f;
    PSysMoveParticle(s, 0, p);
    EXPECT_EQ(p.lifetime, 0.0f);
}

TEST_F(Particles, AKillPlaneKillsAfterTheDeathHook) {
    PSysDesc d = Desc(1, 1000.0f);
    Sim sim(d);
    static const PSysPlane plane = {1, 0, 0, 0, 150.0f, 0};  // behind it: x < 150
    sim.s.killPlanes = &plane;
    sim.s.killCount = 1;
    static int deaths;
    deaths = 0;
    sim.s.deathHook = [](PSysInstance&, int, PSysParticle&) { ++deaths; };
    sim.Step(0.001f);
    EXPECT_EQ(sim.s.liveCount, 0);
    EXPECT_EQ(deaths, 1);
}

TEST_F(Particles, AOneShotFinishesWithItsLastParticle) {
    PSysDesc d = Desc(2, 1000.0f);
    d.SetI32(kFlags, kPSysOneShot);
    d.SetI32(kLifeMin, 50), d.SetI32(kLifeMax, 50);
    Sim sim(d);
    sim.Step(0.01f);
    EXPECT_EQ(sim.s.liveCount, 2);
    EXPECT_EQ(sim.s.state, kPSysRunning);
    sim.Step(0.03f);
    EXPECT_EQ(sim.s.state, kPSysRunning);
    sim.Step(0.03f);
    EXPECT_EQ(sim.s.liveCount, 0);
    EXPECT_EQ(sim.s.state, kPSysFinished);
}

TEST_F(Particles, ARepeatingCycleEmitsItsWholeBudgetAgain) {
    PSysDesc d = Desc(3, 1000.0f);
    d.SetI32(kLifeMin, 10), d.SetI32(kLifeMax, 10);
    d.SetI32(kDelayMin, 20), d.SetI32(kDelayMax, 20);
    Sim sim(d);
    static int births;
    births = 0;
    sim.s.emitHook = [](PSysInstance& s, int i, PSysParticle& p) {
        ++births;
        PSysEmitParticle(s, i, p);
    };
    for (int i = 0; i < 40; ++i) sim.Step(0.01f);
    EXPECT_GE(births, 9);  // several full cycles of three
    EXPECT_EQ(births % 3, 0);
}

// A system attached to a model turned a quarter about z: each pass its axes are the created ones through the
// model's matrix as taken before the pass, never turned again.
TEST_F(Particles, RotatedAxesDoNotCompound) {
    ASSERT_EQ(InitModelInstanceTable(8), 1);
    const ModelInstanceHandle model = CreateModelInstance();
    ASSERT_NE(model, 0u);
    ASSERT_EQ(SetModelInstanceUniformScale(model, 1.0f), 1);
    ASSERT_EQ(SetModelInstanceZRotationDegrees(model, 90.0f), 1);
    ASSERT_EQ(SetModelInstancePosition(model, {500, 0, 0, 0}), 1);
    PSysDesc d = Desc();
    d.SetI32(kAttachModel, int32_t(model));
    d.SetI32(kAttachBits, 2);
    const PSysHandle h = KLPSysMgr::CreateSystem(d);
    ASSERT_NE(h.slot, 0);
    for (int i = 0; i < 3; ++i) {
        UpdateParticleSystemsForFrame(0.04f);
        KLPSysMgr::WaitForUpdate();
    }
    const PSysInstance& s = S(h);
    EXPECT_NEAR(std::fabs(s.axisA.y), 1.0f, 1e-5f);
    EXPECT_NEAR(s.axisA.x, 0.0f, 1e-5f);
    EXPECT_NEAR(s.axisA.w, 0.0f, 1e-5f);
    KLPSysMgr::ReleaseSystem(h.id, h.slot, 0);
    Pass();
    DeleteModelInstance(model);
    FreeModelInstanceTable();
}

TEST_F(Particles, DegenerateDirectionsKeepAFixedBasis) {
    PSysDesc d = Desc(5, 1000.0f);
    d.SetI32(kFrameMode, 6);
    Sim sim(d);
    static float points[6] = {0, 0, 0, 0, 1, 0};  // a normal along y
    sim.s.emissionPoints = points;
    sim.s.emissionPointCount = 1;
    sim.Step();
    sim.s.emissionPoints = nullptr, sim.s.emissionPointCount = 0;
    for (int i = 0; i < sim.s.liveCount; ++i) EXPECT_TRUE(std::isfinite(sim.s.particles[i].position.x));
    std::vector<PSysVertex> out(64);
    int32_t counter = 0;
    sim.s.particles[0].velocity[0] = sim.s.particles[0].velocity[1] = sim.s.particles[0].velocity[2] = 0.0f;
    sim.s.BuildParticleQuad(out.data(), &counter, 0);
    for (int k = 0; k < 6; ++k) EXPECT_TRUE(std::isfinite(out[size_t(k)].position[0]));
}

TEST_F(Particles, SpriteFramesLoopAndPingPong) {
    PSysDesc d = Desc(1, 1000.0f);
    d.SetI32(kSheetColumns, 2), d.SetI32(kSheetRows, 1);
    Sim sim(d);
    sim.Step(0.001f);
    PSysParticle& p = sim.s.particles[0];
    p.animRate = 1.0f;
    p.age = 100000.0f;  // e = 3000: whole 11, fraction 184/256
    std::vector<PSysVertex> v(6);
    int32_t counter = 0;
    sim.s.BuildParticleQuad(v.data(), &counter, 0);
    EXPECT_EQ(counter, 6);
    EXPECT_FLOAT_EQ(v[2].uv0[0], 0.75f);  // frame 3: column 3, row 0
    EXPECT_FLOAT_EQ(v[2].uv0[1], 0.0f);
    EXPECT_FLOAT_EQ(v[2].uv1[0], 0.0f);   // frame 4: column 0, row 1
    EXPECT_FLOAT_EQ(v[2].uv1[1], 0.5f);
    EXPECT_FLOAT_EQ(v[2].blend, 184.0f / 256.0f);
    sim.s.sheetColumns = 2, sim.s.sheetRows = 0, sim.s.animMode = 1;
    std::vector<int> frames;
    for (int whole = 0; whole < 8; ++whole) {
        p.age = float(whole * 256) / 0.03f + 1.0f;
        counter = 0;
        sim.s.BuildParticleQuad(v.data(), &counter, 0);
        frames.push_back(int(std::lround(v[2].uv0[0] * 4.0f)));
    }
    EXPECT_EQ(frames, (std::vector<int>{0, 1, 2, 3, 2, 1, 0, 1}));
}

TEST_F(Particles, ModeThreeQuadsLieFlat) {
    PSysDesc d = Desc(1, 1000.0f);
    d.SetI32(kFrameMode, 3);
    Sim sim(d);
    sim.Step(0.001f);
    std::vector<PSysVertex> v(6);
    int32_t counter = 0;
    sim.s.BuildParticleQuad(v.data(), &counter, 0);
    for (const PSysVertex& x : v) EXPECT_NEAR(x.position[2], sim.s.particles[0].position.z, 1e-5f);
    EXPECT_NEAR(std::fabs(v[0].normal[2]), 1.0f, 1e-5f);
}

// Without clip planes a pass culls against the view as it stood when the pass was asked for: the pass runs on a
// task thread while the main thread draws other views (the water's mirrored one) through the same view state.
TEST_F(Particles, ThePassCullsAgainstTheViewOfItsRequest) {
    const KLViewState saved = CurrentView;
    PSysDesc d = Desc(10, 1000.0f);  // at (100, 0, 0)
    const PSysHandle h = KLPSysMgr::CreateSystem(d);
    const Vec3 eye = MakeVec3(0, 0, 0), up = MakeVec3(0, 0, -1);
    const Vec3 ahead = MakeVec3(1, 0, 0), behind = MakeVec3(-1, 0, 0);
    Pass();
    for (const bool seenAtRequest : {true, false}) {
        SetViewCamera(eye, seenAtRequest ? ahead : behind, up);
        {
            // The pass waits on the lock until the view has turned the other way.
            ScopedLock hold(PSysUpdateLock);
            KLPSysMgr::Update(0.04f, {0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, 0, nullptr, nullptr, 0);
            SetViewCamera(eye, seenAtRequest ? behind : ahead, up);
        }
        KLPSysMgr::WaitForUpdate();
        ASSERT_GT(S(h).liveCount, 0);
        EXPECT_EQ(KLPSysMgr::Lists().rangeCount[h.slot] > 0, seenAtRequest) << "seen at the request: " << seenAtRequest;
    }
    CurrentView = saved;
}

TEST_F(Particles, TheBuildCullsAndStopsAtTheBufferLimit) {
    PSysDesc far = Desc(10, 1000.0f);
    far.SetV3(kPosition, {-1e8f, 0, 0, 0});
    const PSysHandle outside = KLPSysMgr::CreateSystem(far);
    PSysDesc nearDesc = Desc(10, 1000.0f);
    nearDesc.SetF32(kSoft2, 1e9f);  // the camera is inside its near distance
    const PSysHandle nearby = KLPSysMgr::CreateSystem(nearDesc);
    std::vector<PSysHandle> big;
    for (int i = 0; i < 4; ++i) {
        PSysDesc d = Desc(5000, 1e6f);
        big.push_back(KLPSysMgr::CreateSystem(d));
    }
    Pass();
    Pass();
    const PSysRenderLists& l = KLPSysMgr::Lists();
    EXPECT_EQ(l.rangeStart[outside.slot], -1);
    EXPECT_EQ(l.rangeCount[outside.slot], 0);
    EXPECT_EQ(l.rangeCount[nearby.slot], 0);
    EXPECT_EQ(l.rangeCount[big[0].slot], 30000);
    EXPECT_EQ(l.rangeCount[big[1].slot], 30000);
    EXPECT_EQ(l.rangeCount[big[2].slot], kPSysMaxVertices - 60000);  // the particles written before the limit
    EXPECT_EQ(l.rangeCount[big[3].slot], 0);
    EXPECT_EQ(l.totalVertices, kPSysMaxVertices);
    EXPECT_EQ(l.counts[0][0], 3);  // built systems with vertices only
}

TEST_F(Particles, ListedSystemsBuildOnlyWhileListed) {
    PSysDesc d = Desc(10, 1000.0f);
    const PSysHandle h = KLPSysMgr::CreateSystem(d);
    S(h).viewKind = 1;
    Pass();
    Pass();
    EXPECT_EQ(KLPSysMgr::Lists().rangeStart[h.slot], -1);
    Pass(0.04f, &h, 1);
    EXPECT_GT(KLPSysMgr::Lists().rangeCount[h.slot], 0);
    EXPECT_EQ(KLPSysMgr::Lists().counts[0][0], 1);
}

TEST_F(Particles, TheReleasedSystemsLightIsSwitchedOffByTheMainThread) {
    PSysDesc d = Desc(10, 1000.0f);
    const PSysHandle h = KLPSysMgr::CreateSystem(d);
    S(h).lightHandle = 5;
    Pass();
    EXPECT_EQ(S(h).lightUpdate.pending, 1);  // computed by the task, not applied
    KLPSysMgr::ReleaseSystem(h.id, h.slot, 1);
    Pass();
    int32_t off[4];
    EXPECT_EQ(KLPSysMgr::TakeLightsToSwitchOff(off, 4), 1);
    EXPECT_EQ(off[0], 5);
}

TEST_F(Particles, ASystemsLightBecomesAnOmniLightAtItsParticles) {
    PSysDesc d = Desc(10, 1000.0f);
    const PSysHandle h = KLPSysMgr::CreateSystem(d);
    S(h).lightHandle = 5;
    LightRecord& L = g_LightSet.records[4];
    const LightRecord saved = L;
    L.shadowParameter = 3.0f;
    L.specular = {1, 1, 1, 1};
    Pass();
    Pass();
    const uint32_t stamp = L.changeStamp;
    KLPSysMgr::ApplySystemLights();
    EXPECT_EQ(L.kind, 5);
    EXPECT_EQ(L.groupMask, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(L.outerRadius, S(h).sphereRadius);
    EXPECT_EQ(L.innerRadius, 0.0f);
    EXPECT_EQ(L.specular.x + L.specular.y + L.specular.z + L.specular.w, 0.0f);
    EXPECT_EQ(L.shadowParameter, 0.0f) << "the value after the shadow object is cleared";
    EXPECT_NE(L.changeStamp, stamp);
    L = saved;
}

// Creations with a skin model on other threads while the update task runs: the locks are taken in one order.
TEST_F(Particles, SkinnedCreationsKeepTheLockOrder) {
    ASSERT_EQ(InitModelInstanceTable(8), 1);
    const ModelInstanceHandle model = CreateModelInstance();
    ASSERT_NE(model, 0u);
    ASSERT_EQ(InitEmptyModelInstance(model, 1, 4, 6, kVfPosition | kVfNormal, 7), model);
    std::thread maker([model] {
        for (int i = 0; i < 200; ++i) {
            PSysDesc d = Desc(4, 100.0f);
            d.SetI32(kSkinModel, int32_t(model));
            const PSysHandle h = KLPSysMgr::CreateSystem(d);
            if (h.slot && i % 2) KLPSysMgr::ReleaseSystem(h.id, h.slot, 1);
        }
    });
    for (int i = 0; i < 50; ++i) Pass(0.01f);
    maker.join();
    Pass();
    EXPECT_GT(KLPSysMgr::LiveCount(), 0);
    KLPSysMgr::ReleaseAll();
    Pass();
    DeleteModelInstance(model);
    FreeModelInstanceTable();
}

// The map's hooks and the pass's owner step, as the game installs them (no game flow runs here), put back when
// the test ends.
struct InstalledOwnerHooks {
    ZWParticleSystemHooks hooks = g_ZWParticleSystemHooks;
    void (*sync)(int) = PSysOwnerSyncHook;
    void (*released)(int32_t, int32_t) = PSysReleasedHook;
    InstalledOwnerHooks() { InstallParticleSystems(); }
    ~InstalledOwnerHooks() {
        g_ZWParticleSystemHooks = hooks;
        PSysOwnerSyncHook = sync;
        PSysReleasedHook = released;
    }
};
// The world's description of a system of the image's words, no textures, at x 100.
ZWParticleSystemDesc WorldDesc(const PSysDesc& image) {
    ZWParticleSystemDesc w = {};
    for (int k = 0; 4 * k + 4 <= kPSysDescBytes && kPSysDefinitionFirstWord + k < 154; ++k)
        w.definition[kPSysDefinitionFirstWord + k] = uint32_t(image.I32(4 * k));
    w.assets[0] = w.assets[1] = -1;
    w.position = {100, 0, 0, 0};
    return w;
}

// Owners on other threads read a system as the last pass left it and steer it through requests the next pass
// takes: an armed system waits for its restart, moves, rates and speeds reach the slot, a one-shot ends.
TEST_F(Particles, OwnersReadTheLastPassAndSteerThroughTheNext) {
    const InstalledOwnerHooks installed;
    PSysDesc image = Desc(2, 1000.0f);
    image.SetI32(kFlags, kPSysTriggered | kPSysOneShot);
    image.SetI32(kLifeMin, 60), image.SetI32(kLifeMax, 60);
    ZWParticleSystemDesc w = WorldDesc(image);
    w.count = 2;
    ZWParticleSystemHandle made;
    ASSERT_EQ(ZWCreateParticleSystem(w, made), 1);
    const int32_t id = int32_t(made.id), slot = int32_t(made.slot);
    int32_t state = -1, live = -1;
    ASSERT_EQ(PSysSystemState(id, slot, &state, &live), 1);
    EXPECT_EQ(state, kPSysArmed);
    Pass();
    ASSERT_EQ(PSysSystemState(id, slot, &state, &live), 1);
    EXPECT_EQ(state, kPSysArmed) << "armed until restarted";
    EXPECT_EQ(live, 0);
    PSysRequestRewind(id, slot);
    PSysRequestMove(id, slot, {200, 5, 0, 0});
    PSysRequestRate(id, slot, 500.0f);
    PSysRequestSpeed(id, slot, 75.0f);
    // A turn of the emitter: the first axis given, the second zero (kept as created); the third follows them.
    PSysRequestAxes(id, slot, {0, 0, 1, 0}, {});
    EXPECT_EQ(PSysSystemRate(id, slot), 500.0f) << "the rate asked for, before the pass takes it";
    const Vec4 createdB = KLPSysMgr::Slot(slot)->createdAxisB;
    Pass();
    ASSERT_EQ(PSysSystemState(id, slot, &state, &live), 1);
    EXPECT_EQ(state, kPSysRunning);
    EXPECT_EQ(live, 2);
    PSysInstance* s = KLPSysMgr::Slot(slot);
    EXPECT_EQ(s->position.x, 200.0f);
    EXPECT_EQ(s->position.y, 5.0f);
    EXPECT_EQ(s->rate, 500.0f);
    EXPECT_EQ(s->speedMin, 75.0f);
    EXPECT_EQ(s->speedRange, 0.0f) << "every particle at the speed asked for";
    EXPECT_EQ(PSysSystemRate(id, slot), 500.0f);
    EXPECT_EQ(s->axisA.z, 1.0f);
    EXPECT_EQ(s->axisB.x, createdB.x);
    EXPECT_EQ(s->axisB.y, createdB.y);
    EXPECT_EQ(s->axisB.z, createdB.z);
    EXPECT_FLOAT_EQ(s->thirdAxis.x, -createdB.y);
    EXPECT_FLOAT_EQ(s->thirdAxis.y, createdB.x);
    // The sound's radius of a running system: its particles' bounding sphere as the pass left it.
    EXPECT_GT(PSysSystemRadius(id, slot), 0.0f);
    EXPECT_EQ(PSysSystemRadius(id, slot), s->sphereRadius);
    EXPECT_EQ(PSysSystemRadius(id + 1, slot), 0.0f);
    // The 60 ms particles die in the next pass or the one after; the one-shot then finishes and is released.
    for (int i = 0; i < 4 && state != kPSysFree; ++i) {
        Pass();
        ASSERT_EQ(PSysSystemState(id, slot, &state, &live), 1);
    }
    EXPECT_EQ(state, kPSysFree);
    EXPECT_EQ(live, 0);
    EXPECT_EQ(PSysSystemRadius(id, slot), 0.0f) << "a released system has no radius";
    EXPECT_EQ(PSysSystemState(id + 1, slot, &state, &live), 0) << "another id names nothing";
    // A release on the owner's side ends the system at once, before any pass.
    ASSERT_EQ(ZWCreateParticleSystem(w, made), 1);
    ASSERT_EQ(PSysSystemState(int32_t(made.id), int32_t(made.slot), &state, &live), 1);
    EXPECT_EQ(state, kPSysArmed);
    Pass();
    ZWReleaseParticleSystem(made.id, made.slot, 1);
    ASSERT_EQ(PSysSystemState(int32_t(made.id), int32_t(made.slot), &state, &live), 1);
    EXPECT_EQ(state, kPSysFree);
}

// A repeating system stopped by its handle emits no more, starts no new cycle and is released once its particles are
// gone; a stop named by another id does nothing, and a clear of the run state asked for after the stop cancels it.
TEST_F(Particles, AStopByItsHandleEndsARepeatingSystemForGood) {
    const InstalledOwnerHooks installed;
    PSysDesc image = Desc(3, 1000.0f);
    image.SetI32(kLifeMin, 50), image.SetI32(kLifeMax, 50);
    ZWParticleSystemDesc w = WorldDesc(image);
    w.count = 3;
    struct Case {
        bool wrongId, clearAfter;
        bool ends;
    } cases[] = {{false, false, true}, {true, false, false}, {false, true, false}};
    for (const Case& k : cases) {
        ZWParticleSystemHandle made;
        ASSERT_EQ(ZWCreateParticleSystem(w, made), 1);
        const int32_t id = int32_t(made.id), slot = int32_t(made.slot);
        int32_t state = -1, live = -1;
        for (int i = 0; i < 3; ++i) Pass(0.01f);
        ASSERT_EQ(PSysSystemState(id, slot, &state, &live), 1);
        ASSERT_EQ(state, kPSysRunning);
        ASSERT_GT(live, 0);
        PSysRequestStop(k.wrongId ? id + 1 : id, slot);
        if (k.clearAfter) {
            Pass(0.01f);
            PSysRequestClearRunState(id, slot);
        }
        int32_t births = 0, before = KLPSysMgr::Slot(slot)->emitted;
        for (int i = 0; i < 12 && state != kPSysFree; ++i) {
            Pass(0.01f);
            ASSERT_EQ(PSysSystemState(id, slot, &state, &live), 1);
            if (state != kPSysFree) {
                const int32_t now = KLPSysMgr::Slot(slot)->emitted;
                births += now >= before ? now - before : now;
                before = now;
            }
        }
        EXPECT_EQ(state == kPSysFree, k.ends) << k.wrongId << k.clearAfter;
        if (k.ends) {
            EXPECT_EQ(births, 0) << "no particle after the stop";
            EXPECT_EQ(live, 0);
        } else {
            EXPECT_GT(births, 0) << k.wrongId << k.clearAfter << ": its cycles go on";
            ZWReleaseParticleSystem(made.id, made.slot, 1);
        }
    }
}

// A burst through the placed instance: the armed burst system starts with the next pass, a stream and an instance
// whose system has ended are left as they are.
TEST_F(Particles, BurstsStartArmedBurstSystemsOnly) {
    const InstalledOwnerHooks installed;
    PSysDesc image = Desc(2, 1000.0f);
    image.SetI32(kFlags, kPSysTriggered);
    ZWParticleSystemDesc bursting = WorldDesc(image), streaming = WorldDesc(Desc(2, 1000.0f));
    bursting.count = streaming.count = 2;
    ZWParticleSystemHandle burst, stream;
    ASSERT_EQ(ZWCreateParticleSystem(bursting, burst), 1);
    ASSERT_EQ(ZWCreateParticleSystem(streaming, stream), 1);
    Pass();
    ZWParticleSystemInstance placed[3] = {};
    placed[0].systemId = burst.id, placed[0].systemSlot = burst.slot;
    placed[1].systemId = stream.id, placed[1].systemSlot = stream.slot;
    placed[2].systemId = burst.id + 1, placed[2].systemSlot = burst.slot;  // an ended system's handle
    int32_t state = -1, live = -1;
    ASSERT_EQ(PSysSystemState(int32_t(burst.id), int32_t(burst.slot), &state, &live), 1);
    EXPECT_EQ(state, kPSysArmed);
    const int32_t streamLive = S({int32_t(stream.id), int32_t(stream.slot)}).liveCount;
    EXPECT_EQ(ParticleBurst(placed[0]), 1);
    EXPECT_EQ(ParticleBurst(placed[1]), 1);
    EXPECT_EQ(ParticleBurst(placed[2]), 0);
    EXPECT_EQ(ParticleBurst(ZWParticleSystemInstance{}), 0);
    Pass();
    ASSERT_EQ(PSysSystemState(int32_t(burst.id), int32_t(burst.slot), &state, &live), 1);
    EXPECT_EQ(state, kPSysRunning);
    EXPECT_EQ(live, 2);
    const PSysInstance& s = S({int32_t(stream.id), int32_t(stream.slot)});
    EXPECT_EQ(s.state, kPSysRunning);
    EXPECT_GE(s.liveCount, streamLive) << "a stream is not started again";
}

// A script's toggle of a placed stream: held, it emits nothing and its cycle ends armed once its particles are gone;
// toggled again it runs a new cycle (the flag alone left it armed with no budget for good). A burst system and an
// ended system's instance are left alone.
TEST_F(Particles, AToggledStreamStopsAndRunsANewCycleAfterItsParticlesDied) {
    const InstalledOwnerHooks installed;
    PSysDesc image = Desc(3, 1000.0f);
    image.SetI32(kLifeMin, 20), image.SetI32(kLifeMax, 20);
    ZWParticleSystemDesc streaming = WorldDesc(image);
    PSysDesc burstImage = Desc(2, 1000.0f);
    burstImage.SetI32(kFlags, kPSysTriggered);
    ZWParticleSystemDesc bursting = WorldDesc(burstImage);
    streaming.count = 3, bursting.count = 2;
    ZWParticleSystemHandle stream, burst;
    ASSERT_EQ(ZWCreateParticleSystem(streaming, stream), 1);
    ASSERT_EQ(ZWCreateParticleSystem(bursting, burst), 1);
    ZWParticleSystemInstance placed[3] = {};
    placed[0].systemId = stream.id, placed[0].systemSlot = stream.slot;
    placed[1].systemId = burst.id, placed[1].systemSlot = burst.slot;
    placed[2].systemId = stream.id + 1, placed[2].systemSlot = stream.slot;
    const PSysInstance& s = S({int32_t(stream.id), int32_t(stream.slot)});
    Pass(0.01f);
    ASSERT_GT(s.emitted, 0);
    EXPECT_EQ(ParticleToggleStream(placed[0]), 1);
    EXPECT_EQ(ParticleToggleStream(placed[1]), 0) << "a burst system";
    EXPECT_EQ(ParticleToggleStream(placed[2]), 0) << "an ended system";
    for (int i = 0; i < 6; ++i) Pass(0.01f);
    EXPECT_EQ(s.liveCount, 0);
    EXPECT_EQ(s.state, kPSysArmed) << "held through the end of its cycle";
    EXPECT_EQ(S({int32_t(burst.id), int32_t(burst.slot)}).state, kPSysArmed);
    EXPECT_EQ(ParticleToggleStream(placed[0]), 1);
    Pass(0.01f);
    EXPECT_EQ(s.state, kPSysRunning);
    EXPECT_GT(s.liveCount, 0) << "a new cycle";
    EXPECT_EQ(s.budget, s.capacity);
}

// The map's switch of a placed stream goes through the manager as the toggle does: switched off through the end
// of its cycle it stays armed, switched back on it runs a new cycle with its whole budget.
TEST_F(Particles, AMapSwitchedOffStreamRunsANewCycleWhenSwitchedBackOn) {
    const InstalledOwnerHooks installed;
    PSysDesc image = Desc(3, 1000.0f);
    image.SetI32(kLifeMin, 20), image.SetI32(kLifeMax, 20);
    ZWParticleSystemDesc streaming = WorldDesc(image);
    streaming.count = 3;
    ZWParticleSystemHandle stream;
    ASSERT_EQ(ZWCreateParticleSystem(streaming, stream), 1);
    ZWMap map;
    map.SelectArea(0);
    auto& column = map.m_particleSystems;
    ++column.count[0];
    ASSERT_TRUE(column.GrowToCount(0, 1));
    ZWParticleSystemInstance* placed = column.At(0, 0);
    std::memset(static_cast<void*>(placed), 0, sizeof *placed);
    placed->systemId = stream.id, placed->systemSlot = stream.slot;
    const PSysInstance& s = S({int32_t(stream.id), int32_t(stream.slot)});
    Pass(0.01f);
    ASSERT_GT(s.emitted, 0);
    map.ZWMap::EnableParticleSystem(0, 0);
    for (int i = 0; i < 6; ++i) Pass(0.01f);
    EXPECT_EQ(s.liveCount, 0);
    EXPECT_EQ(s.state, kPSysArmed) << "switched off through the end of its cycle";
    map.ZWMap::EnableParticleSystem(0, 1);
    Pass(0.01f);
    EXPECT_EQ(s.state, kPSysRunning);
    EXPECT_GT(s.liveCount, 0) << "a new cycle";
    EXPECT_EQ(s.budget, s.capacity);
}

// An owner's landing plane reaches the system with the next pass: a particle whose next place lies behind the
// plane lands once (the hook is handed it where it was, on the plane's near side) and dies.
std::vector<Vec4> g_landed;
void RecordLanding(PSysInstance&, int, PSysParticle& p) { g_landed.push_back(p.position); }
TEST_F(Particles, AParticleFallingThroughItsLandingPlaneLandsOnceAndDies) {
    const InstalledOwnerHooks installed;
    ZWParticleSystemDesc w = WorldDesc(Desc(2, 1000.0f));
    w.acceleration = {0, 0, 3000, 0};  // falling: z is down
    w.count = 2;
    ZWParticleSystemHandle made;
    ASSERT_EQ(ZWCreateParticleSystem(w, made), 1);
    const int32_t id = int32_t(made.id), slot = int32_t(made.slot);
    const PSysHandle listed = {id, slot};  // a map's system moves while the request lists it
    Pass(0.04f, &listed, 1);
    ASSERT_EQ(KLPSysMgr::Slot(slot)->liveCount, 2);
    g_landed.clear();
    // The plane 30 below the emitter: normal up (-z), height -30.
    PSysRequestLandingPlane(id, slot, {0, 0, -1, 0}, -30.0f, RecordLanding);
    PSysRequestLandingPlane(id + 1, slot, {0, 0, -1, 0}, 1e6f, RecordLanding);  // another id: nothing
    for (int i = 0; i < 12 && KLPSysMgr::Slot(slot)->liveCount > 0; ++i) {
        Pass(0.04f, &listed, 1);
        for (int32_t j = 0; j < KLPSysMgr::Slot(slot)->liveCount; ++j)
            EXPECT_LE(KLPSysMgr::Slot(slot)->particles[j].position.z, 30.0f) << "nothing lives behind the plane";
    }
    EXPECT_EQ(KLPSysMgr::Slot(slot)->liveCount, 0);
    ASSERT_EQ(g_landed.size(), 2u) << "each lands once";
    for (const Vec4& p : g_landed) {
        EXPECT_LE(p.z, 30.0f);
        EXPECT_GT(p.z, 0.0f);
    }
}

TEST(ParticleDescriptions, TheWorldsDescriptionBecomesTheManagers) {
    ZWParticleSystemDesc w = {};
    PSysDesc image = Desc(-1, 30.0f);
    image.SetI32(kRenderMode, 1);
    image.SetF32(kSoft2, 12.5f);
    image.SetI32(kFlags, kPSysLit);
    image.SetI32(kFloorMode, 4);
    image.SetI32(kClipMode, 2);
    for (int k = 0; k < 151; ++k) w.definition[kPSysDefinitionFirstWord + k] = LoadLE32(image.bytes + 4 * k);
    w.assets[0] = 17, w.assets[1] = -1;
    w.position = {150, 300, 200, 0};
    w.spread = {10, 20, 30, 40};
    w.directionMin = {0, 1, 0, 0};
    w.directionMax = {0, 0, 1, 0};
    w.acceleration = {0, 0, 9.8f, 0};
    w.angles[0] = 5, w.angles[1] = 6;
    w.count = 64;
    w.childFloats[0] = 50, w.childFloats[1] = 100;
    const PSysDesc d = PSysDescFromWorld(w);
    EXPECT_EQ(d.I32(kCount), 64);
    EXPECT_EQ(d.F32(kRate), 30.0f);
    EXPECT_EQ(d.F32(kSoft2), 12.5f);
    EXPECT_EQ(d.I32(kTexture1), 17);
    EXPECT_EQ(d.I32(kTexture2), -1);
    EXPECT_EQ(d.I32(kRenderMode), 1);
    EXPECT_EQ(d.I32(kFlags), kPSysLit);
    EXPECT_EQ(d.I32(kLifeMin), 100000);
    EXPECT_EQ(d.F32(kScale), 1.0f);
    EXPECT_EQ(d.F32(kPosition), 150.0f);
    EXPECT_EQ(d.F32(kPosition + 4), 300.0f);
    EXPECT_EQ(d.F32(kPosition + 8), 200.0f);
    EXPECT_EQ(d.F32(kSpread + 12), 40.0f);
    EXPECT_EQ(d.F32(kAxisA + 4), 1.0f);
    EXPECT_EQ(d.F32(kAxisB + 8), 1.0f);
    EXPECT_EQ(d.F32(kAcceleration + 8), 9.8f);
    EXPECT_EQ(d.F32(kRotBirth), 5.0f);
    EXPECT_EQ(d.F32(kRotDeath), 6.0f);
    EXPECT_EQ(d.F32(kBirthChance), 50.0f);
    EXPECT_EQ(d.F32(kDeathChance), 100.0f);
    EXPECT_EQ(d.I32(kViewMask), 3);
    EXPECT_EQ(d.I32(kFloorMode), 4);
    EXPECT_EQ(d.I32(kClipMode), 2);
}

class ParticlePass : public LightingTest {};

TEST_F(ParticlePass, OneStripPerSystemWithTheBlendOfItsMode) {
    KLPSysMgr::Shutdown();
    KLPSysMgr::Start();
    for (int i = 0; i < 3; ++i) FlushDeferredQueues(0, kVLNoBudget);
    KLPSysMgr::cameraPosition = {-1e6f, 0, 0, 0};
    std::vector<PSysHandle> hs;
    const int32_t modes[] = {2, 3, 4, 0};
    for (int32_t m : modes) {
        PSysDesc d = Desc(4, 1000.0f);
        d.SetI32(kRenderMode, m);
        d.SetI32(kViewMask, m == 0 ? 2 : 3);
        hs.push_back(KLPSysMgr::CreateSystem(d));
    }
    Pass();
    Pass();
    GfxInspection* inspection = Inspection();
    ASSERT_NE(inspection, nullptr);
    auto drawsOf = [&](uint32_t mask, int32_t pass) {
        const size_t before = inspection->GetFrameLog().size();
        KLPSysMgr::RenderLayer(0, pass, mask, nullptr);
        const auto& log = inspection->GetFrameLog();
        return std::vector<GfxDrawRecord>(log.begin() + long(before), log.end());
    };
    const std::vector<GfxDrawRecord> one = drawsOf(1, 0);
    ASSERT_EQ(one.size(), 3u);  // mask 2 is skipped by the pass of mask 1
    const uint32_t ops[] = {3, 4, 5};
    for (size_t i = 0; i < one.size(); ++i) {
        EXPECT_EQ(one[i].primitiveType, uint32_t(kGfxPtTriangleStrip));
        EXPECT_EQ(one[i].primitiveCount, 4u * 6u - 2u);
        EXPECT_EQ(one[i].blendOp, ops[i]);
        EXPECT_EQ(one[i].zWriteEnable, 0u);
    }
    EXPECT_EQ(one[0].srcBlend, uint32_t(kGfxBlendOne));
    EXPECT_EQ(one[1].srcBlend, uint32_t(kGfxBlendSrcAlpha));
    const std::vector<GfxDrawRecord> two = drawsOf(2, 2);
    ASSERT_EQ(two.size(), 4u);
    EXPECT_EQ(two[3].separateAlphaBlend, 1u);
    EXPECT_EQ(two[3].srcBlendAlpha, 8u);  // inverse destination alpha
    EXPECT_EQ(two[3].destBlendAlpha, uint32_t(kGfxBlendOne));
    EXPECT_EQ(two[3].colourWriteEnable[0], 15u);
    KLPSysMgr::Shutdown();
    KLPSysMgr::ReleaseVertexBuffers();
}

// (p, 1) times the row-vector matrix m: clip-space coordinates.
Vec4 Clip(const Matrix4& m, const Vec4& p) {
    Vec4 c;
    float* out = &c.x;
    for (int k = 0; k < 4; ++k) out[k] = p.x * m.m[0][k] + p.y * m.m[1][k] + p.z * m.m[2][k] + m.m[3][k];
    return c;
}
float Dot4(const Vec4& a, const float b[4]) { return a.x * b[0] + a.y * b[1] + a.z * b[2] + a.w * b[3]; }

class ParticleStates : public ParticlePass {
protected:
    void SetUp() override {
        ParticlePass::SetUp();
        KLPSysMgr::Shutdown();
        KLPSysMgr::Start();
        for (int i = 0; i < 3; ++i) FlushDeferredQueues(0, kVLNoBudget);
        KLPSysMgr::cameraPosition = {-1e6f, 0, 0, 0};
    }
    void TearDown() override {
        KLPSysMgr::Shutdown();
        ParticlePass::TearDown();
    }
    std::vector<GfxDrawRecord> Draws(int32_t layer, int32_t pass, uint32_t mask) {
        const size_t before = Inspection()->GetFrameLog().size();
        KLPSysMgr::RenderLayer(layer, pass, mask, nullptr);
        const auto& log = Inspection()->GetFrameLog();
        return std::vector<GfxDrawRecord>(log.begin() + long(before), log.end());
    }
    static PSysHandle Make(int32_t mode, int32_t flags, int32_t clip) {
        PSysDesc d = Desc(4, 1000.0f);
        d.SetI32(kRenderMode, mode);
        d.SetI32(kFlags, flags);
        d.SetI32(kClipMode, clip);
        return KLPSysMgr::CreateSystem(d);
    }
    // The shader a draw ran with, among the pass's shaders of the kind.
    static const KLCompiledShader* ShaderOf(const GfxDrawRecord& d, int32_t kind) {
        for (int soft : {0, 1})
            if (const KLCompiledShader* sh = PSysPassShader(kind, soft); sh && sh->VertexShader() == d.vertexShader)
                return sh;
        return nullptr;
    }
};

// Each system's draw runs with the states its render mode, clip mode and layer ask for: additive blending without
// separate alpha, a clip plane that keeps what lies above the floor height, the layer-8 mirror about the system's
// height, and the particle shaders bound with the particle vertex declaration.
TEST_F(ParticleStates, EachDrawTakesTheStatesOfItsSystem) {
    const PSysHandle additive = Make(1, 0, 0), clipped = Make(0, 0, 1), mirrored = Make(0, kPSysMirrorLayer, 0);
    Pass();
    KLPSysMgr::Find(clipped)->floorHeight = 50.0f;
    Pass();
    for (int32_t pass : {0, 2}) {
        const std::vector<GfxDrawRecord> add = Draws(2, pass, 1);
        ASSERT_EQ(add.size(), 1u) << pass;
        EXPECT_EQ(add[0].blendOp, uint32_t(kGfxBlendOpAdd));
        EXPECT_EQ(add[0].srcBlend, uint32_t(kGfxBlendOne));
        EXPECT_EQ(add[0].destBlend, uint32_t(kGfxBlendOne));
        EXPECT_EQ(add[0].separateAlphaBlend, 0u) << "additive keeps one blend in the off-screen pass too";
        EXPECT_NE(add[0].pixelShader, nullptr);
        EXPECT_NE(add[0].declaration, nullptr);
        EXPECT_EQ(add[0].colourWriteEnable[0], pass == 2 ? 15u : 7u);
    }
    (void)additive;
    // Layer 0: the clipped system, then the mirrored one (it is also listed for layer 8).
    const std::vector<GfxDrawRecord> zero = Draws(0, 0, 1);
    ASSERT_EQ(zero.size(), 2u);
    EXPECT_EQ(zero[0].clipPlaneEnable, 1u);
    EXPECT_EQ(zero[1].clipPlaneEnable, 0u) << "the clip state is lowered before the next system";
    // The plane is in clip space (a shader draws): points above the floor height (smaller z) are kept.
    float plane[4];
    ASSERT_EQ(MainDevice.device->GetClipPlane(0, plane), kGfxOk);
    Matrix4 vp;
    Matrix4Multiply(vp, CurrentView.view, CurrentView.projection);
    EXPECT_GT(Dot4(Clip(vp, {300, 10, 40, 0}), plane), 0.0f);
    EXPECT_LT(Dot4(Clip(vp, {300, 10, 60, 0}), plane), 0.0f);
    // Layer 8: mirrored and stretched by "dedevirud.rflemitterscale" about the system's height (z 0).
    const std::vector<GfxDrawRecord> eight = Draws(8, 1, 0xFFFFFFFFu);
    ASSERT_EQ(eight.size(), 1u);
    const KLCompiledShader* shader = ShaderOf(eight[0], 0);
    ASSERT_NE(shader, nullptr);
    const int32_t reg = shader->vertexConstants.GetRegister(GetShaderConstantId("g_wvp"), nullptr);
    ASSERT_GE(reg, 0);
    float columns[4][4];
    ASSERT_EQ(MainDevice.device->GetVertexShaderConstantF(uint32_t(reg), &columns[0][0], 4), kGfxOk);
    const float k = RendererSettings().reflectionEmitterScale.value;
    ASSERT_NE(k, 1.0f);
    const Vec4 p = {300, 10, 20, 0}, image = {300, 10, 20 * k, 0};
    const Vec4 expected = Clip(vp, image);
    for (int c = 0; c < 4; ++c) {
        const float got = p.x * columns[c][0] + p.y * columns[c][1] + p.z * columns[c][2] + columns[c][3];
        EXPECT_NEAR(got, (&expected.x)[c], 1e-3f * std::max(1.0f, std::fabs((&expected.x)[c]))) << c;
    }
    (void)mirrored;
}

// A device reset releases the three dynamic buffers before it and makes them again after it; the pass draws from
// the new ones.
TEST_F(ParticleStates, ADeviceResetMakesTheDynamicBuffersAgain) {
    Make(0, 0, 0);
    for (int32_t i = 0; i < 3; ++i) ASSERT_NE(KLPSysMgr::Buffer(i), nullptr) << i;
    NotifyDeviceUsersLost();
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(KLPSysMgr::Buffer(i), nullptr) << i;
    NotifyDeviceUsersReset();
    for (int i = 0; i < 3; ++i) FlushDeferredQueues(0, kVLNoBudget);
    for (int32_t i = 0; i < 3; ++i) EXPECT_NE(KLPSysMgr::Buffer(i), nullptr) << i;
    Pass();
    Pass();
    EXPECT_EQ(Draws(0, 0, 1).size(), 1u);
}

// A refracting layer (4 or 5) copies the scene drawn so far into a texture of its own at the start of the call (it
// was copied into the scene's texture, which kept the scene's target off its texture: a copy back at every end);
// the scene's texture and the copy stay as they were through the other layers.
TEST_F(ParticleStates, RefractingLayersSampleTheSceneResolvedAtTheirStart) {
    Make(5, 0, 0);
    Make(5, kPSysGroup1, 0);
    Pass();
    Pass();
    KLRenderTargetBase* target = GetSceneTarget();
    ASSERT_NE(target, nullptr);
    ASSERT_NE(target->GetColourTexture(0), nullptr);
    KLClearRecord clear;
    clear.flags = kClearColour;
    clear.colour[0] = 1.0f, clear.colour[3] = 1.0f;
    ASSERT_EQ(target->Begin(clear), kGfxOk);
    GfxDevice* device = MainDevice.device;
    auto pixelOf = [&](KLTextureObjectBase* texture) {
        GfxSurface* surface = nullptr;
        GfxSurface* copy = nullptr;
        uint32_t px = 0;
        if (!texture || texture->GetSurface(0, &surface) != kGfxOk) return px;
        GfxSurfaceDesc sd;
        surface->GetDesc(&sd);
        if (device->CreateOffscreenPlainSurface(sd.width, sd.height, sd.format, kGfxPoolSystemMem, &copy) == kGfxOk) {
            GfxLockedRect r;
            if (device->GetRenderTargetData(surface, copy) == kGfxOk && copy->LockRect(&r, nullptr, kGfxLockReadOnly) == kGfxOk) {
                std::memcpy(&px, static_cast<uint8_t*>(r.bits) + size_t(sd.height / 2) * r.pitch + (sd.width / 2) * 4, 4);
                copy->UnlockRect();
            }
            copy->Release();
        }
        surface->Release();
        return px;
    };
    auto texturePixel = [&] { return pixelOf(target->GetColourTexture(0)); };
    const uint32_t before = texturePixel();
    EXPECT_NE(before & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(Draws(0, 0, 1).size(), 0u);
    EXPECT_EQ(texturePixel(), before) << "layer 0 resolves nothing";
    const uint32_t copies = SceneBehindCopies();
    for (int32_t layer : {4, 5}) {
        const std::vector<GfxDrawRecord> draws = Draws(layer, 0, 1);
        ASSERT_EQ(draws.size(), 1u) << layer;
        EXPECT_EQ(SceneBehindCopies(), copies + uint32_t(layer - 3)) << "a copy a call (the scene is not scaled)";
        KLTextureObjectBase* behind = CopySceneBehind(*target, true);  // the copy the layer took, not another
        EXPECT_EQ(SceneBehindCopies(), copies + uint32_t(layer - 3));
        EXPECT_EQ(pixelOf(behind) & 0xFFFFFFu, 0xFF0000u) << layer;
        EXPECT_EQ(texturePixel(), before) << "the scene's texture is left as it was";
        // Red again for the next layer, over what the refracting draw added.
        device->Clear(0, nullptr, kGfxClearTarget, 0xFF00FF00u, 1.0f, 0);
        EXPECT_EQ(Draws(0, 0, 1).size(), 0u);
        EXPECT_EQ(pixelOf(behind) & 0xFFFFFFu, 0xFF0000u) << "layer 0 leaves the copy as " << layer << " made it";
        device->Clear(0, nullptr, kGfxClearTarget, 0xFFFF0000u, 1.0f, 0);
    }
    target->End(kEndNoResolve);
}

// A system naming a skin model emits from the model's vertices in the world: made with the game's services, its
// emission points are the mesh's three vertices moved by the instance's position, and after the model moves the
// next pass (its points taken on the main thread before it) emits from the new places.
TEST_F(ParticleStates, ASkinnedEmitterEmitsFromItsModelsVertices) {
    const ZWParticleSystemHooks savedHooks = g_ZWParticleSystemHooks;
    void (*savedSync)(int) = PSysOwnerSyncHook;
    void (*savedReleased)(int32_t, int32_t) = PSysReleasedHook;
    InstallParticleSystems();
    ASSERT_EQ(InitModelInstanceTable(8), 1);
    const ModelInstanceHandle h = CreateModelInstance();
    ASSERT_NE(h, 0u);
    constexpr uint32_t kFlags = kVfPosition | kVfNormal;
    ASSERT_EQ(InitEmptyModelInstance(h, 1, 3, 3, kFlags, 7), h);
    PublishModelInstance(h);
    for (int i = 0; i < 3; ++i) FlushDeferredQueues(0, kVLNoBudget);
    FullVertex corners[3] = {};
    for (int i = 0; i < 3; ++i) corners[i].position[i] = 10.0f, corners[i].normal[2] = -1.0f;
    std::vector<uint8_t> packed(3 * GetVertexStride(kFlags));
    uint8_t* cursor = packed.data();
    Vec4 lo = {}, hi = {};
    PackVertices(corners, &cursor, lo, hi, 3, kFlags);
    const uint16_t indices[3] = {0, 1, 2};
    ASSERT_EQ(AppendModelInstancePart(h, 3, packed.data(), kFlags, 3, indices, nullptr, 0), 1);
    ASSERT_EQ(SetModelInstancePosition(h, {500, 0, 0, 0}), 1);
    PSysDesc d = Desc(30, 1000.0f);
    d.SetI32(kSkinModel, int32_t(h));
    const PSysHandle sys = KLPSysMgr::CreateSystem(d);
    ASSERT_NE(sys.slot, 0);
    auto S = [](PSysHandle h) -> PSysInstance& { return *KLPSysMgr::Find(h); };
    ASSERT_EQ(S(sys).emissionPointCount, 3);
    for (int i = 0; i < 3; ++i) {
        const float* point = S(sys).emissionPoints + 6 * i;
        EXPECT_FLOAT_EQ(point[0], 500.0f + (i == 0 ? 10.0f : 0.0f)) << i;
        EXPECT_FLOAT_EQ(point[1], i == 1 ? 10.0f : 0.0f) << i;
        EXPECT_FLOAT_EQ(point[2], i == 2 ? 10.0f : 0.0f) << i;
        EXPECT_FLOAT_EQ(point[5], -1.0f) << "the normal " << i;
    }
    // Births stand on the points (no speed: they stay where they are born).
    auto bornAt = [&](float x) {
        int at = 0;
        for (int32_t i = 0; i < S(sys).liveCount; ++i) at += std::fabs(S(sys).particles[i].position.x - x) < 10.5f;
        return at;
    };
    UpdateParticleSystemsForFrame(0.01f);
    KLPSysMgr::WaitForUpdate();
    ASSERT_GT(S(sys).liveCount, 0);
    EXPECT_EQ(bornAt(505.0f), S(sys).liveCount);
    ASSERT_EQ(SetModelInstancePosition(h, {-300, 0, 0, 0}), 1);
    UpdateParticleSystemsForFrame(0.01f);
    KLPSysMgr::WaitForUpdate();
    EXPECT_FLOAT_EQ(S(sys).emissionPoints[0], -290.0f) << "the points follow the model";
    const int32_t before = S(sys).liveCount;
    UpdateParticleSystemsForFrame(0.01f);
    KLPSysMgr::WaitForUpdate();
    EXPECT_GT(bornAt(-295.0f), 0) << "later births at the moved model";
    EXPECT_GT(S(sys).liveCount, before);
    KLPSysMgr::ReleaseSystem(sys.id, sys.slot, 0);
    Pass();
    DeleteModelInstance(h);
    FreeModelInstanceTable();
    ScreenLayerDrawCallbacks = ScreenLayerCallbacks();
    g_ZWParticleSystemHooks = savedHooks;
    PSysOwnerSyncHook = savedSync;
    PSysReleasedHook = savedReleased;
}

// A lit system of light mode 2 or 3 takes the default probe's cube with the material parameter as its strength
// once the probe has a texture; other light modes, and a probe without one, send strength 0.
TEST_F(ParticleStates, LightModesTwoAndThreeTakeTheProbesCube) {
    InitEnvProbes();
    KLEnvProbe* probe = DefaultEnvProbe();
    ASSERT_NE(probe, nullptr);
    const int32_t savedHandle = probe->textureHandle;
    const int32_t cube = KLTextureManager::RegisterTexture(KLTextureManager::WhiteTexture());
    ASSERT_GT(cube, 0);
    struct Case {
        int32_t mode;
        bool texture;
        float strength;
    } cases[] = {{2, true, 0.7f}, {3, true, 0.7f}, {0, true, 0.0f}, {1, true, 0.0f}, {2, false, 0.0f}};
    for (const Case& c : cases) {
        probe->textureHandle = c.texture ? cube : 0;
        PSysDesc d = Desc(4, 1000.0f);
        d.SetI32(kFlags, kPSysLit);
        d.SetI32(kLightMode, c.mode);
        d.SetF32(kMaterialParam, 0.7f);
        const PSysHandle h = KLPSysMgr::CreateSystem(d);
        Pass();
        Pass();
        const std::vector<GfxDrawRecord> draws = Draws(0, 0, 1);
        ASSERT_EQ(draws.size(), 1u) << c.mode;
        const KLCompiledShader* shader = ShaderOf(draws[0], 3);
        ASSERT_NE(shader, nullptr);
        uint32_t set = 0;
        const int32_t reg = shader->pixelConstants.GetRegister(GetShaderConstantId("g_vEnvMapStrength"), &set);
        ASSERT_GE(reg, 0) << "the lit shader reads the strength";
        bool sent = false;
        for (const GfxDrawRecord::Constant& k : draws[0].pixelConstants)
            if (k.reg == uint32_t(reg)) {
                sent = true;
                EXPECT_FLOAT_EQ(k.value[0], c.strength) << c.mode << " " << c.texture;
                EXPECT_FLOAT_EQ(k.value[3], c.strength > 0.0f ? 1.0f : 0.0f) << c.mode << " " << c.texture;
            }
        EXPECT_TRUE(sent) << c.mode;
        KLPSysMgr::ReleaseSystem(h.id, h.slot, 0);
        Pass();
    }
    probe->textureHandle = savedHandle;
    ReleaseEnvProbes();
}

// The game's off-screen layers draw the particle layers of group 0 that are not the blend list's: layer 0 takes
// particle layers 4 (refracting) and 0 (alpha, unlit and lit), layer 1 layer 2 (additive), each into its own
// quarter-size target with the pass that writes destination alpha and the view pass as the view mask; the
// systems of group 1 (layers 1, 3, 5) are left to the render list.
TEST_F(ParticleStates, TheOffScreenLayersDrawTheirParticleLayers) {
    const ZWParticleSystemHooks savedHooks = g_ZWParticleSystemHooks;
    void (*savedSync)(int) = PSysOwnerSyncHook;
    void (*savedReleased)(int32_t, int32_t) = PSysReleasedHook;
    const ScreenLayerCallbacks savedLayers = ScreenLayerDrawCallbacks;
    InstallParticleSystems();
    ASSERT_NE(ScreenLayerDrawCallbacks.drawLayer0, nullptr);
    ASSERT_NE(ScreenLayerDrawCallbacks.drawLayer1, nullptr);
    const int32_t quality = PARTICLEQUALITY;
    PARTICLEQUALITY = 0;
    ResetScreenLayers();
    Make(0, 0, 0);                // layer 0, kind 0
    Make(0, kPSysLit, 0);         // layer 0, kind 3
    Make(1, 0, 0);                // layer 2
    Make(5, 0, 0);                // layer 4
    Make(0, kPSysGroup1, 0);      // layer 1
    Make(1, kPSysGroup1, 0);      // layer 3
    Make(5, kPSysGroup1, 0);      // layer 5
    PSysDesc underWater = Desc(4, 1000.0f);
    underWater.SetI32(kViewMask, 2);
    KLPSysMgr::CreateSystem(underWater);  // layer 0, seen only from under water
    Pass();
    Pass();
    auto frame = [&](int32_t viewPass) {
        MainDevice.device->Present(nullptr, nullptr, nullptr, nullptr);
        BeginSceneTarget();
        BeginSceneTargetPass(viewPass);
        std::vector<GfxDrawRecord> strips;
        for (const GfxDrawRecord& d : Inspection()->GetFrameLog())
            if (d.kind == GfxDrawRecord::kDraw && d.primitiveType == uint32_t(kGfxPtTriangleStrip)) strips.push_back(d);
        ApplySceneTargetPass(viewPass);
        EndSceneTarget();
        return strips;
    };
    for (int32_t viewPass : {1, 2}) {
        const std::vector<GfxDrawRecord> strips = frame(viewPass);
        // Above water: refracting, unlit alpha, lit alpha into layer 0, then the additive one into layer 1; under
        // water the system of mask 2 joins layer 0's unlit alpha.
        const size_t zero = viewPass == 1 ? 3u : 4u;
        ASSERT_EQ(strips.size(), zero + 1) << viewPass;
        for (size_t i = 0; i < strips.size(); ++i) {
            const ScreenLayer& layer = ScreenLayers[i < zero ? 0 : 1];
            ASSERT_NE(layer.target.GetColourSurface(0), nullptr);
            EXPECT_EQ(strips[i].renderTarget0, layer.target.GetColourSurface(0)) << viewPass << " draw " << i;
            EXPECT_EQ(strips[i].depthStencil, layer.target.GetDepthSurface()) << "the layer's own depth";
            EXPECT_EQ(strips[i].colourWriteEnable[0], 15u) << "destination alpha written";
            EXPECT_EQ(strips[i].zEnable, 1u) << "tested against the restored scene depth " << viewPass << " " << i;
        }
        EXPECT_EQ(strips[0].pixelShader, PSysPassShader(2, 1)->PixelShader()) << "layer 4 first";
        EXPECT_EQ(strips[1].separateAlphaBlend, 1u);
        EXPECT_EQ(strips[1].srcBlendAlpha, 8u);
        EXPECT_EQ(strips[zero].blendOp, uint32_t(kGfxBlendOpAdd));
        EXPECT_EQ(strips[zero].srcBlend, uint32_t(kGfxBlendOne));
    }
    PARTICLEQUALITY = quality;
    ResetScreenLayers();
    ScreenLayerDrawCallbacks = savedLayers;
    g_ZWParticleSystemHooks = savedHooks;
    PSysOwnerSyncHook = savedSync;
    PSysReleasedHook = savedReleased;
}

// At particle quality 1 a layer is composited only where it is dense: the clip-alpha-edge sprite under the stencil
// reset states (not-equal 0, replace) over a stencil cleared to 128, and the full-size pass that follows draws the
// same particles into the scene under that stencil without writing it; at quality 0 neither the stencil nor the
// full-size pass is used. The stencil is off again after the pass.
TEST_F(ParticleStates, AtQualityOneTheFullSizePassDrawsWhereTheCompositeLeftTheStencil) {
    const ZWParticleSystemHooks savedHooks = g_ZWParticleSystemHooks;
    void (*savedSync)(int) = PSysOwnerSyncHook;
    void (*savedReleased)(int32_t, int32_t) = PSysReleasedHook;
    InstallParticleSystems();
    const int32_t quality = PARTICLEQUALITY;
    ResetScreenLayers();
    Make(0, 0, 0);  // layer 0
    Pass();
    Pass();
    for (int32_t q : {0, 1}) {
        PARTICLEQUALITY = q;
        MainDevice.device->Present(nullptr, nullptr, nullptr, nullptr);
        BeginSceneTarget();
        BeginSceneTargetPass(1);
        const size_t begun = Inspection()->GetFrameLog().size();
        ApplySceneTargetPass(1);
        KLRenderTargetBase* scene = GetSceneTarget();
        const void* sceneSurface = scene ? scene->GetColourSurface(0) : nullptr;
        const std::vector<GfxDrawRecord> log(Inspection()->GetFrameLog().begin() + long(begun),
                                             Inspection()->GetFrameLog().end());
        EndSceneTarget();
        std::vector<GfxDrawRecord> composites, strips;
        for (const GfxDrawRecord& d : log)
            if (d.kind == GfxDrawRecord::kDrawUp) composites.push_back(d);
            else if (d.kind == GfxDrawRecord::kDraw && d.primitiveType == uint32_t(kGfxPtTriangleStrip)) strips.push_back(d);
        ASSERT_EQ(composites.size(), 2u) << "both layers' composites at quality " << q;
        const GfxDrawRecord& c = composites[0];
        EXPECT_EQ(c.renderTarget0, sceneSurface);
        if (q == 0) {
            EXPECT_EQ(c.stencilEnable, 0u);
            EXPECT_TRUE(strips.empty()) << "no full-size pass";
            continue;
        }
        EXPECT_EQ(c.stencilEnable, 1u);
        EXPECT_EQ(c.stencilFunc, 6u) << "not equal";
        EXPECT_EQ(c.stencilRef, 0u);
        EXPECT_EQ(c.stencilPass, 3u) << "replace";
        if (SpriteClipAlphaEdgeShader) { EXPECT_EQ(c.pixelShader, SpriteClipAlphaEdgeShader->PixelShader()); }
        ASSERT_EQ(strips.size(), 1u) << "the full-size pass";
        EXPECT_EQ(strips[0].renderTarget0, sceneSurface);
        EXPECT_EQ(strips[0].stencilEnable, 1u);
        EXPECT_EQ(strips[0].stencilFunc, 6u);
        EXPECT_EQ(strips[0].colourWriteEnable[0], 7u) << "destination alpha kept";
        EXPECT_EQ(GetRenderStateCache(kGfxRsStencilEnable), 0u) << "the stencil off after the pass";
    }
    PARTICLEQUALITY = quality;
    ResetScreenLayers();
    ScreenLayerDrawCallbacks = ScreenLayerCallbacks();
    g_ZWParticleSystemHooks = savedHooks;
    PSysOwnerSyncHook = savedSync;
    PSysReleasedHook = savedReleased;
}

// On OpenGL, through the pass's own shaders: a soft particle fades where the scene lies just behind it and shows
// whole where the scene is far, a lit particle takes the light of an omni light that reaches it, render mode 2
// darkens what lies behind it, and the off-screen pass keeps a destination alpha of 1.
TEST_F(ParticleStates, OnOpenGLSoftParticlesFadeLitOnesTakeALightAndTheBlendsHold) {
    KLPSysMgr::Shutdown();
    StopRenderer();
    GfxSystem* gl = GfxCreateGlSystem(nullptr);
    if (!gl) {
        StartRenderer(nullptr);
        GTEST_SKIP() << "no OpenGL context";
    }
    StartRenderer(gl);
    KLPSysMgr::Start();
    for (int i = 0; i < 3; ++i) FlushDeferredQueues(0, kVLNoBudget);
    KLPSysMgr::cameraPosition = {0, 0, 0, 0};
    // The game's camera vectors: up, right and forward of the view, so quads face the camera.
    const Matrix4& iv = CurrentView.inverseView;
    const Vec4 right = {iv.m[0][0], iv.m[0][1], iv.m[0][2], 0}, up = {iv.m[1][0], iv.m[1][1], iv.m[1][2], 0};
    const Vec4 forward = {iv.m[2][0], iv.m[2][1], iv.m[2][2], 0};
    auto pass = [&] {
        KLPSysMgr::Update(0.04f, up, right, forward, 1, &kAll, nullptr, 0);
        KLPSysMgr::WaitForUpdate();
    };
    // One particle 300 in front of the camera, 400 across: the whole view.
    auto make = [](int32_t flags, float soft) {
        PSysDesc d = Desc(1, 1000.0f);
        d.SetV3(kPosition, {300, 0, 0, 0});
        d.SetF32(kSizeMin, 400.0f), d.SetF32(kSizeMax, 400.0f);
        d.SetI32(kFlags, flags);
        d.SetF32(kSoft1, soft);
        return KLPSysMgr::CreateSystem(d);
    };
    KLRenderTargetBase* target = GetSceneTarget();
    ASSERT_NE(target, nullptr);
    GfxDevice* device = MainDevice.device;
    // The scene's device depth at view depth z.
    const Matrix4& proj = CurrentView.projection;
    auto depthAt = [&](float z) { return (z * proj.m[2][2] + proj.m[3][2]) / (z * proj.m[2][3] + proj.m[3][3]); };
    auto frame = [&](float leftDepth, int32_t pass = 0, float grey = 0.0f, float alpha = 0.0f) {
        KLClearRecord clear;
        clear.flags = kClearColour | kClearDepth;
        clear.colour[0] = clear.colour[1] = clear.colour[2] = grey, clear.colour[3] = alpha;
        std::vector<uint32_t> pixels;
        if (target->Begin(clear) != kGfxOk) return pixels;
        const GfxRect left = {0, 0, int32_t(kWidth / 2), int32_t(kHeight)};
        device->Clear(1, &left, kGfxClearZBuffer, 0, leftDepth, 0);
        KLPSysMgr::RenderLayer(0, pass, 1, nullptr);
        GfxSurface* surface = target->GetColourSurface(0);
        GfxSurface* copy = nullptr;
        if (surface && device->CreateOffscreenPlainSurface(kWidth, kHeight, kGfxFmtA8R8G8B8, kGfxPoolSystemMem, &copy) == kGfxOk) {
            GfxLockedRect r;
            if (device->GetRenderTargetData(surface, copy) == kGfxOk && copy->LockRect(&r, nullptr, kGfxLockReadOnly) == kGfxOk) {
                pixels.resize(kWidth * kHeight);
                for (uint32_t y = 0; y < kHeight; ++y)
                    std::memcpy(&pixels[y * kWidth], static_cast<uint8_t*>(r.bits) + size_t(y) * r.pitch, kWidth * 4);
                copy->UnlockRect();
            }
            copy->Release();
        }
        target->End(kEndNoResolve);
        return pixels;
    };
    auto green = [&](const std::vector<uint32_t>& px, uint32_t x) { return int((px[(kHeight / 2) * kWidth + x] >> 8) & 0xFF); };

    // Soft over 40 units: the scene 10 behind the particle on the left leaves a quarter of it, the far scene all.
    const PSysHandle soft = make(0, 40.0f);
    pass();
    pass();
    const std::vector<uint32_t> softFrame = frame(depthAt(310.0f));
    ASSERT_EQ(softFrame.size(), size_t(kWidth * kHeight));
    EXPECT_GT(green(softFrame, 48), 230) << "in front of the far scene";
    EXPECT_GT(green(softFrame, 16), 30) << "near the scene behind it";
    EXPECT_LT(green(softFrame, 16), 110) << "near the scene behind it";
    KLPSysMgr::ReleaseSystem(soft.id, soft.slot, 0);

    // Lit: black without light (no ambient, no material colour), lit once an omni light reaches it.
    const float noAmbient[4] = {0, 0, 0, 0};
    SetAmbientColour(noAmbient);
    const PSysHandle lit = make(kPSysLit | kPSysExactLightBox, 0.0f);
    pass();
    pass();
    const std::vector<uint32_t> dark = frame(1.0f);
    ASSERT_EQ(dark.size(), size_t(kWidth * kHeight));
    Omni(0, {250, 0, 0, 1}, 400.0f);
    pass();
    pass();
    const std::vector<uint32_t> bright = frame(1.0f);
    ASSERT_EQ(bright.size(), size_t(kWidth * kHeight));
    EXPECT_LT(green(dark, 32), 10);
    EXPECT_GT(green(bright, 32), 100);
    EXPECT_GT(green(bright, 32), green(bright, 2)) << "brightest nearest the light";
    KLPSysMgr::ReleaseSystem(lit.id, lit.slot, 0);

    // Render mode 2 takes the particle from what lies behind it: white over grey leaves black. In the off-screen
    // pass (2) a half-transparent particle leaves a destination alpha of 1 at 1.
    PSysDesc d = Desc(1, 1000.0f);
    d.SetV3(kPosition, {300, 0, 0, 0});
    d.SetF32(kSizeMin, 400.0f), d.SetF32(kSizeMax, 400.0f);
    d.SetI32(kRenderMode, 2);
    const PSysHandle darkening = KLPSysMgr::CreateSystem(d);
    pass();
    pass();
    const std::vector<uint32_t> darker = frame(1.0f, 0, 0.5f, 1.0f);
    ASSERT_EQ(darker.size(), size_t(kWidth * kHeight));
    EXPECT_LT(green(darker, 32), 10) << "grey minus white";
    KLPSysMgr::ReleaseSystem(darkening.id, darkening.slot, 0);
    d.SetI32(kRenderMode, 0);
    d.SetI32(kColourCount, 1);
    d.SetF32(kColourTimes, 0.0f);
    d.SetV4(kColourValues, {1, 1, 1, 0.5f});
    KLPSysMgr::CreateSystem(d);
    pass();
    pass();
    const std::vector<uint32_t> offscreen = frame(1.0f, 2, 0.0f, 1.0f);
    ASSERT_EQ(offscreen.size(), size_t(kWidth * kHeight));
    EXPECT_EQ(offscreen[(kHeight / 2) * kWidth + 32] >> 24, 0xFFu);
    EXPECT_NEAR(green(offscreen, 32), 128, 3);
}

// On OpenGL, the whole off-screen path of the game: a white particle of layer 0 filling the view is drawn into
// the quarter-size layer over the restored scene depth and composited over the scene, which it covers where the
// scene lies behind it and not where the scene's depth is nearer than the particle.
TEST_F(ParticleStates, OnOpenGLTheOffScreenLayerShowsOverTheSceneAndBehindNearerDepth) {
    KLPSysMgr::Shutdown();
    StopRenderer();
    GfxSystem* gl = GfxCreateGlSystem(nullptr);
    if (!gl) {
        StartRenderer(nullptr);
        GTEST_SKIP() << "no OpenGL context";
    }
    StartRenderer(gl);
    // The depth-restore shaders, as the renderer builds them at start-up.
    ASSERT_EQ(KLShaderBuilder::Initialise(), 1);
    ASSERT_NE(DepthRestoreShader[1], nullptr);
    KLPSysMgr::Start();
    for (int i = 0; i < 3; ++i) FlushDeferredQueues(0, kVLNoBudget);
    const ZWParticleSystemHooks savedHooks = g_ZWParticleSystemHooks;
    void (*savedSync)(int) = PSysOwnerSyncHook;
    void (*savedReleased)(int32_t, int32_t) = PSysReleasedHook;
    InstallParticleSystems();
    const int32_t quality = PARTICLEQUALITY;
    PARTICLEQUALITY = 0;
    ResetScreenLayers();
    KLPSysMgr::cameraPosition = {0, 0, 0, 0};
    const Matrix4& iv = CurrentView.inverseView;
    const Vec4 right = {iv.m[0][0], iv.m[0][1], iv.m[0][2], 0}, up = {iv.m[1][0], iv.m[1][1], iv.m[1][2], 0};
    const Vec4 forward = {iv.m[2][0], iv.m[2][1], iv.m[2][2], 0};
    PSysDesc d = Desc(1, 1000.0f);
    d.SetV3(kPosition, {300, 0, 0, 0});
    d.SetF32(kSizeMin, 400.0f), d.SetF32(kSizeMax, 400.0f);
    KLPSysMgr::CreateSystem(d);
    for (int i = 0; i < 2; ++i) {
        KLPSysMgr::Update(0.04f, up, right, forward, 1, &kAll, nullptr, 0);
        KLPSysMgr::WaitForUpdate();
    }
    const Matrix4& proj = CurrentView.projection;
    const float near = (200.0f * proj.m[2][2] + proj.m[3][2]) / (200.0f * proj.m[2][3] + proj.m[3][3]);
    KLRenderTargetBase* target = GetSceneTarget();
    ASSERT_NE(target, nullptr);
    GfxDevice* device = MainDevice.device;
    KLClearRecord clear;
    clear.flags = kClearColour | kClearDepth;
    ASSERT_EQ(target->Begin(clear), kGfxOk);
    // The left half of the scene lies nearer than the particle.
    const GfxRect left = {0, 0, int32_t(kWidth / 2), int32_t(kHeight)};
    device->Clear(1, &left, kGfxClearZBuffer, 0, near, 0);
    BeginSceneTargetPass(1);
    ApplySceneTargetPass(1);
    std::vector<uint32_t> px;
    GfxSurface* copy = nullptr;
    if (device->CreateOffscreenPlainSurface(kWidth, kHeight, kGfxFmtA8R8G8B8, kGfxPoolSystemMem, &copy) == kGfxOk) {
        GfxLockedRect r;
        if (device->GetRenderTargetData(target->GetColourSurface(0), copy) == kGfxOk &&
            copy->LockRect(&r, nullptr, kGfxLockReadOnly) == kGfxOk) {
            px.resize(kWidth * kHeight);
            for (uint32_t y = 0; y < kHeight; ++y)
                std::memcpy(&px[y * kWidth], static_cast<uint8_t*>(r.bits) + size_t(y) * r.pitch, kWidth * 4);
            copy->UnlockRect();
        }
        copy->Release();
    }
    target->End(kEndNoResolve);
    PARTICLEQUALITY = quality;
    ResetScreenLayers();
    ScreenLayerDrawCallbacks = ScreenLayerCallbacks();
    g_ZWParticleSystemHooks = savedHooks;
    PSysOwnerSyncHook = savedSync;
    PSysReleasedHook = savedReleased;
    ASSERT_EQ(px.size(), size_t(kWidth * kHeight));
    auto green = [&](uint32_t x) { return int((px[(kHeight / 2) * kWidth + x] >> 8) & 0xFF); };
    EXPECT_GT(green(48), 200) << "the particle over the far scene";
    EXPECT_LT(green(16), 30) << "hidden by the nearer scene";
}

TEST(ParticleSoftness, ZeroDistancesSendNoSoftening) {
    PSysInstance s;
    s.softness[0] = 0.0f, s.softness[1] = 0.0f, s.softness[2] = 3.0f, s.softness[3] = 4.0f;
    const Vec4 v = PSysSoftnessVariables(s);
    EXPECT_EQ(v.x, 1e10f);
    EXPECT_EQ(v.y, 1e10f);
    s.softness[0] = 4.0f;
    EXPECT_EQ(PSysSoftnessVariables(s).x, 0.25f);
}

}  // namespace
