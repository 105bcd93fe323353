// An explosion among 64 crates and 16 soldiers, all in its reach (ExplosionManager::AddExplosion: its fields, the
// AI's threat, the character pass's boxes and sight rays, the content pass over the body records, the sound and the
// orientation), against the same distance checks and sight rays done with raw Bullet (counter
// "ratio_to_bullet"); and the physics step's blast sampling of 64 bodies among 64 fields (IsInsideBlastField, then
// SampleBlastFieldsAtPoint with its sight test), against raw distance checks and a Bullet rayTest from each field
// that reaches the body ("ratio_to_bullet").
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "ai/actors/actor_manager.h"
#include "bench/bench_timing.h"
#include "gameplay/blast_fields.h"
#include "gameplay/damageable_content.h"
#include "gameplay/explosion_manager.h"
#include "physics/body_records.h"
#include "physics/content_bodies.h"
#include "physics/part_hooks.h"
#include "physics/physics_world.h"
#include "physics/water/body_water_forces.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_native.h"
#include "tests/physics/decal_demo_world.h"
#include "world/map.h"

namespace {

constexpr int kCrates = 64, kSoldiers = 16, kFields = 64;

struct Scene {
    std::unique_ptr<ZWMap> map{new ZWMap};
    std::vector<PhysRigidBody*> bodies;
    std::vector<CActor*> soldiers;
    bool loaded = false;
    Scene() {
        ResetPhysicsWorldForTests();
        map->SelectArea(0);
        StartPhysicsWorld(map.get());
        // Room 1 of the demo act: its walls and floors stand in the map's rays and in Bullet's.
        loaded = LoadDecalDemoAct(*map) && BuildDecalDemoPhysics(*map) >= 0;
        g_BodyWaterModels.radius = [](uint32_t) { return 52.0f; };
        for (int i = 0; i < kCrates; ++i) {
            ContentBodyDesc d = {};
            d.base.motionMode = 1;
            d.base.modelHandle = uint32_t(100 + i);
            d.base.position = {float(i % 8) * 35.0f + 78.0f, float(i / 8) * 35.0f + 178.0f, -50.0f, 0};
            // A map item without an asset: the content pass reads its record and flags.
            d.base.contentIndex = map->AddContent({0, 0, -1, 0}, -1, 0, d.base.position, {1, 0, 0, 0}, 0);
            d.base.forward = {1, 0, 0, 0}, d.base.up = {0, 0, -1, 0};
            d.uidKind = kUidKindContent;
            d.assetKind = kAssetKindNeverCached;
            d.shapeKind = kContentShapeBox;
            d.shape.size[0] = d.shape.size[1] = d.shape.size[2] = 0.3f;
            d.filterInfo = kLayerContentBody;
            d.mass = 20.0f;
            d.keepPivot = 1;
            if (PhysicsBodyRecord* r = CreateContentBody(d)) bodies.push_back(r->body);
        }
        GetActorManager()->Reset();
        for (int i = 0; i < kSoldiers; ++i) {
            CActor* a = GetActorManager()->CreateActor(ActorType_Cindral, "soldier");
            a->m_vPosition = MakeVec3(float(i % 4) * 60.0f + 110.0f, float(i / 4) * 60.0f + 210.0f, -90.0f);
            a->m_bBoundsValid = 1;
            a->m_vBoundsCentre = a->m_vPosition;
            a->m_vBoundsHalfSize = MakeVec3(20, 20, 90);
            soldiers.push_back(a);
        }
    }
    ~Scene() {
        GetActorManager()->Reset();
        ExplosionManager::Get().Reset();
        GetBlastFieldTable().count = 0;
        g_BodyWaterModels = {};
        DamageableContent::Get().Reset();
        ClearBodyRecords();
        ClearContentShapeCache();
        ResetPhysicsWorldForTests();
        map->ClearContents();
    }
    btCollisionWorld& World() { return GetPhysicsWorld()->Native()->world; }
};

btVector3 ToPhysics(const Vec3& g) { return btVector3(g.x / 100.0f, g.y / 100.0f, -g.z / 100.0f); }

void BM_AddExplosionAmongCratesAndSoldiers(benchmark::State& state) {
    Scene scene;
    if (!scene.loaded) return state.SkipWithError("the demo act did not load");
    const Vec3 at = MakeVec3(200, 300, -50);
    const float radius = 800.0f;
    int reached = 0;
    const PathAndBaselineSeconds s = TimePathAgainstBaseline(
        state,
        [&] {
            for (CActor* a : scene.soldiers) a->m_fHealth = 1.0f;
            ExplosionManager::Get().Reset();
            DamageableContent::Get().Reset();  // the queued damage of the last blast
            GetBlastFieldTable().count = 0;
            reached += ExplosionManager::Get().AddExplosion(0, at, radius, 1.0f, nullptr, nullptr, 0.0f);
        },
        [&] {
            const btVector3 c = ToPhysics(at);
            for (PhysRigidBody* b : scene.bodies)
                reached += (b->Native()->body->getCenterOfMassPosition() - c).length2() < 64.0f;
            for (CActor* a : scene.soldiers) {
                const btVector3 to = ToPhysics(a->m_vBoundsCentre);
                btCollisionWorld::ClosestRayResultCallback hit(c, to);
                scene.World().rayTest(c, to, hit);
                reached += !hit.hasHit();
            }
        });
    benchmark::DoNotOptimize(reached);
    state.counters["ratio_to_bullet"] = benchmark::Counter(s.Ratio());
}
BENCHMARK(BM_AddExplosionAmongCratesAndSoldiers)->Unit(benchmark::kMicrosecond);

void BM_BlastSamplingPerBodyStep(benchmark::State& state) {
    Scene scene;
    if (!scene.loaded) return state.SkipWithError("the demo act did not load");
    BlastFieldTable& t = GetBlastFieldTable();
    t.count = 0;
    for (int i = 0; i < kFields; ++i)
        AddBlastFieldAt(Vec4{float(i % 8) * 35.0f + 78.0f, float(i / 8) * 35.0f + 178.0f, -60.0f, 0}, 15, t, 100.0f,
                        0.0f, 1e5f, nullptr);
    std::vector<Vec3> points;
    for (PhysRigidBody* b : scene.bodies) points.push_back(b->GetCenterOfMassWorld());
    float sum = 0.0f;
    const PathAndBaselineSeconds s = TimePathAgainstBaseline(
        state,
        [&] {
            for (const Vec3& p : points)
                if (IsInsideBlastField(p, t, 0.0f)) sum += SampleBlastFieldsAtPoint(p, t, kBlastBodies, 1).z;
        },
        [&] {
            for (const Vec3& p : points) {
                const btVector3 q(p.x, p.y, p.z);
                for (int i = 0; i < t.count; ++i) {
                    const BlastField& f = t.fields[i];
                    const btVector3 c = ToPhysics(MakeVec3(f.centre.x, f.centre.y, f.centre.z));
                    if ((q - c).length2() > 1.0f) continue;
                    btCollisionWorld::ClosestRayResultCallback hit(c, q);
                    scene.World().rayTest(c, q, hit);
                    sum += hit.hasHit() ? 0.0f : 1.0f;
                }
            }
        });
    benchmark::DoNotOptimize(sum);
    t.count = 0;
    state.counters["ratio_to_bullet"] = benchmark::Counter(s.Ratio());
}
BENCHMARK(BM_BlastSamplingPerBodyStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
