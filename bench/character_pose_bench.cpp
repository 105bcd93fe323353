// The per-step body work of 32 characters, each with its own clone of the player's authored ragdoll
// standing on a floor: the pose upkeep (buffer flip, job preparation and the sampler over the
// ragdoll skeleton), key-framing every ragdoll body onto its bone's sample, and the penetration
// detection through the character's box phantom. The baseline is plain Bullet key-framing of the
// same number of bodies to the same transforms (btTransformUtil velocities on kinematic bodies):
// the ratio is what sampling, the lookups and the detection cost on top of the bare key-framing.
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "character/character_controller.h"
#include "character/character_hooks.h"
#include "character/character_placement.h"
#include "physics/physics_characters.h"
#include "physics/physics_world.h"
#include "platform/behaviour/bhv_output.h"
#include "platform/behaviour/bhv_penetration.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_phantoms.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"
#include "tests/character/character_test_graphs.h"

namespace {

constexpr int kCharacters = 32;
constexpr float kDt = 1.0f / 30.0f;

struct Character {
    CharacterController controller;
    BhvRef<BhvRagdollInstance> ragdoll;
    std::unique_ptr<BhvRagdollDriver> driver;
    std::unique_ptr<BhvGeneratorOutput> output;
    PhysAabbPhantom* phantom = nullptr;
    std::unique_ptr<BhvRagdollPenetrationDetector> detector;
    std::vector<BhvQsTransform> worldPose;
    std::vector<BhvRagdollPenetration> found;
};

struct Crowd {
    PhysWorld* world = nullptr;
    PhysRigidBody* floor = nullptr;
    BhvRef<BhvResource> file;
    BhvRef<BhvCharacterSetup> setup;
    // The game's penetration caster of a character in group 0.
    std::unique_ptr<RagdollPenetrationRaycastInterface> caster;
    std::vector<std::unique_ptr<Character>> characters;
    // The baseline: one kinematic Bullet body per ragdoll body, with its target.
    btSphereShape sphere{0.1f};
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<btTransform> targets;
    int bodyCount = 0;

    Crowd() {
        InstallCharacterHooks();
        std::string error;
        BhvRagdollInstance* pattern = LoadPlayerRagdoll(file, error);
        if (!pattern) {
            std::fprintf(stderr, "no player ragdoll: %s\n", error.c_str());
            std::exit(1);
        }
        world = PhysWorld::Create(PhysWorldSettings{});
        CreateCollisionFilter(world)->Release();  // the game's layer table: rays skip the ragdolls
        PhysBodyDesc d;
        d.shape = PhysCreateBox(MakeVec3(60.0f, 5.0f, 0.5f), 0.0f);
        d.position = MakeVec3(0.0f, 0.0f, -0.5f);
        d.filterInfo = 1;
        caster = std::make_unique<RagdollPenetrationRaycastInterface>(world, 0);
        floor = PhysRigidBody::Create(d);
        d.shape->Release();
        world->AddBody(floor);
        setup = BhvMake<BhvCharacterSetup>();
        setup->animationSkeleton = pattern->skeleton;  // the ragdoll's bones are the sampled ones
        const BhvSkeleton* skeleton = pattern->Skeleton();
        for (int i = 0; i < kCharacters; ++i) {
            auto c = std::make_unique<Character>();
            c->ragdoll = BhvRef<BhvRagdollInstance>::Adopt(pattern->Clone(BhvRagdollInstance::CLONE_DATAS_WITH_MOTORS));
            c->driver = std::make_unique<BhvRagdollDriver>(c->ragdoll.Get());
            c->output = std::make_unique<BhvGeneratorOutput>(skeleton->BoneCount(), 0, 0, 0, 0, 0);
            for (int32_t b = 0; b < skeleton->BoneCount(); ++b) c->output->Pose()[b] = skeleton->referencePose[size_t(b)];
            CharacterController& cc = c->controller;
            cc.behaviourCharacter.setup = setup;
            cc.behaviourCharacter.ragdollDriver = c->driver.get();
            cc.behaviourCharacter.generatedPose = c->output.get();
            cc.behaviourCharacter.worldFromModel.translation = Vec4{-48.0f + 3.0f * float(i), 0.0f, 1.0f, 0.0f};
            for (PhysRigidBody* body : c->ragdoll->RigidBodies()) body->SetMotionType(kPhysMotionKeyframed, 0, 0);
            c->ragdoll->AddToWorld(world);
            c->phantom = PhysAabbPhantom::Create(MakeVec3(-1, -1, -1), MakeVec3(1, 1, 1), 4);
            world->AddPhantom(c->phantom);
            c->detector = std::make_unique<BhvRagdollPenetrationDetector>(skeleton, caster.get(), c->phantom);
            c->worldPose.resize(size_t(skeleton->BoneCount()));
            characters.push_back(std::move(c));
        }
        // The same transforms for the baseline: one step of the test's targets.
        for (auto& c : characters) {
            Upkeep(*c);
            for (int32_t b = 0; b < c->ragdoll->RigidBodyCount(); ++b) {
                Vec3 p;
                Vec4 q;
                Target(*c, b, p, q);
                btTransform t(btQuaternion(q.x, q.y, q.z, q.w), btVector3(p.x, p.y, p.z));
                const PhysTransform now = c->ragdoll->RigidBody(b)->GetTransform();
                btTransform start(btQuaternion(now.rotation.x, now.rotation.y, now.rotation.z, now.rotation.w),
                                  btVector3(now.position.x, now.position.y, now.position.z));
                auto state = std::make_unique<btDefaultMotionState>(start);
                btRigidBody::btRigidBodyConstructionInfo info(0.0f, state.get(), &sphere);
                auto body = std::make_unique<btRigidBody>(info);
                body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
                states.push_back(std::move(state));
                bodies.push_back(std::move(body));
                targets.push_back(t);
            }
        }
        bodyCount = int(bodies.size());
    }
    ~Crowd() {
        for (auto& c : characters) {
            c->detector.reset();
            world->RemovePhantom(c->phantom);
            c->phantom->Release();
            c->ragdoll->RemoveFromWorld();
        }
        characters.clear();
        world->RemoveBody(floor);
        floor->Release();
        PhysWorld::Destroy(world);
    }

    static void Upkeep(Character& c) {
        const PhysicsCharacterHooks& h = g_PhysicsCharacterHooks;
        if (h.skipTransforms(&c.controller)) return;
        h.flipFrameParity(&c.controller);
        h.copyTransforms(&c.controller);
    }
    // Where body b stands on its bone's current sample (physics units); read from the buffers,
    // which hold bone 0's rotation too.
    static void Target(Character& c, int32_t b, Vec3& position, Vec4& rotation) {
        const CharacterController& cc = c.controller;
        const size_t bone = size_t(c.ragdoll->BoneOfBody(b));
        const Vec4 p = cc.poseBuffers.positions[cc.poseBufferIndex][bone];
        const Vec4 r = cc.poseBuffers.rotations[cc.poseBufferIndex][bone];
        rotation = Vec4{-r.x, -r.y, -r.z, r.w};
        const Vec3 o = BhvQuatRotate(rotation, c.ragdoll->BodyCentreOffset(b));
        position = MakeVec3(p.x * 0.01f + o.x, p.y * 0.01f + o.y, p.z * 0.01f + o.z);
    }

    // One step of the characters' body work; the number of penetrating bones.
    int64_t CharacterStep() {
        int64_t found = 0;
        for (auto& cp : characters) {
            Character& c = *cp;
            Upkeep(c);
            const int32_t n = c.ragdoll->RigidBodyCount();
            for (int32_t b = 0; b < n; ++b) {
                Vec3 p;
                Vec4 q;
                Target(c, b, p, q);
                PhysApplyHardKeyframe(c.ragdoll->RigidBody(b), p, q, 1.0f / kDt);
            }
            const Vec4* positions = c.controller.poseBuffers.positions[c.controller.poseBufferIndex].data();
            const Vec4* rotations = c.controller.poseBuffers.rotations[c.controller.poseBufferIndex].data();
            for (size_t i = 0; i < c.worldPose.size(); ++i) {
                c.worldPose[i].translation = Vec4{positions[i].x * 0.01f, positions[i].y * 0.01f, positions[i].z * 0.01f, 0.0f};
                c.worldPose[i].rotation = Vec4{-rotations[i].x, -rotations[i].y, -rotations[i].z, rotations[i].w};
            }
            c.found.clear();
            c.detector->Reset();
            c.detector->DetectPenetration(c.worldPose.data(), &c.found);
            found += int64_t(c.found.size());
        }
        return found;
    }

    int64_t BulletStep() {
        for (int i = 0; i < bodyCount; ++i) {
            btRigidBody& body = *bodies[size_t(i)];
            btVector3 linear, angular;
            btTransformUtil::calculateVelocity(body.getWorldTransform(), targets[size_t(i)], kDt, linear, angular);
            body.setLinearVelocity(linear);
            body.setAngularVelocity(angular);
            body.activate();
        }
        return int64_t(bodies[0]->getLinearVelocity().x() > 1e9f);
    }
};

void BM_PoseKeyframingAndPenetrationOf32Characters(benchmark::State& state) {
    static Crowd crowd;
    constexpr int kStepsPerSpan = 16;
    double testSeconds = 0.0, baseSeconds = 0.0;
    int64_t steps = 0, sum = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int s = 0; s < kStepsPerSpan; ++s) sum += crowd.CharacterStep();
        const auto mid = std::chrono::steady_clock::now();
        for (int s = 0; s < kStepsPerSpan; ++s) sum += crowd.BulletStep();
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sum);
        testSeconds += std::chrono::duration<double>(mid - start).count();
        baseSeconds += std::chrono::duration<double>(end - mid).count();
        steps += kStepsPerSpan;
    }
    state.counters["bodies"] = benchmark::Counter(double(crowd.bodyCount));
    state.counters["penetrating_bones_per_step"] = benchmark::Counter(steps ? double(sum) / double(steps) : 0.0);
    state.counters["us_per_step"] = benchmark::Counter(testSeconds / double(steps) * 1e6);
    state.counters["bullet_us_per_step"] = benchmark::Counter(baseSeconds / double(steps) * 1e6);
    state.counters["ratio_to_bullet"] = benchmark::Counter(baseSeconds > 0 ? testSeconds / baseSeconds : 0.0);
}
BENCHMARK(BM_PoseKeyframingAndPenetrationOf32Characters);

}  // namespace

BENCHMARK_MAIN();
