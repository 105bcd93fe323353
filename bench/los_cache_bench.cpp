// The line-of-sight cache's frame with 16 tracked characters, each a clone of the player's authored ragdoll, standing
// in a 4 x 4 grid 3 m apart in the game's physics world with its layer table: the frame job and its 240 pair jobs on
// the task workers, against the same pairs of rays (the viewer's head to each sample bone of the target, the sight
// and the shot filter) cast one after the other on one thread with Bullet's own rayTest. The cache stops at a
// target's first visible point, the baseline casts every point, so the ratio is per pair of rays: the cache's
// time per pair over the baseline's (the baseline cannot lose: no hit classification, no locks, no table).
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ai/actors/actor_manager.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_manager.h"
#include "ai/los_cache.h"
#include "app/core/task.h"
#include "bench/bench_timing.h"
#include "character/character_controller.h"
#include "character/character_hooks.h"
#include "physics/physics_lock.h"
#include "physics/physics_queries.h"
#include "physics/physics_world.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_native.h"
#include "platform/physics/phys_world.h"
#include "tests/character/character_test_graphs.h"

namespace {

constexpr int kCharacters = RaycastCache::kTracked;

struct Crowd {
    BhvRef<BhvResource> file;
    std::vector<std::unique_ptr<CharacterController>> characters;
    std::vector<CActor*> actors;
    // The baseline's rays, physics metres.
    std::vector<std::pair<btVector3, btVector3>> rays;

    Crowd() {
        InstallCharacterHooks();
        KSLTaskScheduler::StartWorkers();
        std::string error;
        BhvRagdollInstance* pattern = LoadPlayerRagdoll(file, error);
        if (!pattern || !CreatePhysicsWorld()) {
            std::fprintf(stderr, "no player ragdoll or physics world: %s\n", error.c_str());
            std::exit(1);
        }
        SetGameRayCastHook(PhysicsGameRayCast);
        AIStart();
        AIBeginLevel();
        PhysicsWriteScope write;
        for (int i = 0; i < kCharacters; ++i) {
            auto c = std::make_unique<CharacterController>();
            c->physicsWorld = GetPhysicsWorld();
            if (!c->SetUpRagdollFrom(pattern)) {
                std::fprintf(stderr, "the ragdoll does not set up\n");
                std::exit(1);
            }
            c->AddToWorld();
            const Vec3 offset = MakeVec3(3.0f * float(i % 4), 3.0f * float(i / 4), 0.0f);
            for (PhysRigidBody* body : c->GetRagdollInstance()->RigidBodies()) {
                body->SetMotionType(kPhysMotionKeyframed, 0, 0);
                body->SetPosition(Vec3Add(body->GetPosition(), offset));
            }
            CActor* a = CreateNpcActor(ActorType_Cindral, "Guard", 20 + i);
            a->m_pController->m_pCharacter = c.get();
            actors.push_back(a);
            characters.push_back(std::move(c));
        }
        for (CActor* a : actors) GetRaycastCache().RequestTrack(a);
        for (const auto& viewer : characters)
            for (const auto& target : characters) {
                if (viewer == target) continue;
                const CharacterController::RagdollBoneSet& b = target->ragdollBones;
                using Limb = CharacterController::RagdollBoneSet;
                const int32_t bones[6] = {b.spineCount > 0 ? b.spine[b.spineCount - 1] : b.pelvis,
                                          b.limbs[Limb::kUpperArm][0], b.limbs[Limb::kUpperArm][1],
                                          b.limbs[Limb::kThigh][0], b.limbs[Limb::kThigh][1], b.head};
                const Vec4 eye = viewer->GetBoneBodyPosition(viewer->ragdollBones.head);
                for (int32_t bone : bones) {
                    if (bone < 0) continue;
                    const Vec4 p = target->GetBoneBodyPosition(bone);
                    rays.push_back({btVector3(eye.x, eye.y, eye.z), btVector3(p.x, p.y, p.z)});
                }
            }
    }
    ~Crowd() {
        GetRaycastCache().Wait();
        AIEndLevel();
        PhysicsWriteScope write;
        for (auto& c : characters) c->RemoveFromWorld();
        characters.clear();
    }
};

void BM_LineOfSightFrameSixteenActors(benchmark::State& state) {
    Crowd crowd;
    RaycastCache& cache = GetRaycastCache();
    btDiscreteDynamicsWorld& world = GetPhysicsWorld()->Native()->world;
    AITime = 1.0f;
    uint32_t cacheRays = 0;
    size_t baselineRays = 0;
    const PathAndBaselineSeconds s = TimePathAgainstBaseline(
        state,
        [&] {
            const uint32_t before = cache.GetCounters().rays;
            cache.PushFrame(AITime);
            cache.Wait();
            cacheRays += cache.GetCounters().rays - before;
        },
        [&] {
            for (const auto& r : crowd.rays)
                for (int filter = 0; filter < 2; ++filter) {
                    btCollisionWorld::ClosestRayResultCallback hit(r.first, r.second);
                    world.rayTest(r.first, r.second, hit);
                    benchmark::DoNotOptimize(hit.m_closestHitFraction);
                }
            baselineRays += crowd.rays.size();
        });
    const double perCachePair = cacheRays ? s.path / cacheRays : 0.0;
    const double perBaselinePair = baselineRays ? s.baseline / double(baselineRays) : 0.0;
    state.counters["ratio_per_ray_pair"] = benchmark::Counter(perBaselinePair > 0 ? perCachePair / perBaselinePair : 0.0);
    state.counters["frame_us"] = benchmark::Counter(s.path / double(state.iterations()) * 1e6);
    state.counters["ray_pairs_per_frame"] = benchmark::Counter(double(cacheRays) / double(state.iterations()));
    int code = 0;
    bool clear = false;
    state.counters["first_sees_second"] =
        benchmark::Counter(cache.Query(crowd.actors[0], crowd.actors[1], &code, &clear) ? double(code) : -1.0);
}

}  // namespace

BENCHMARK(BM_LineOfSightFrameSixteenActors)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK_MAIN();
