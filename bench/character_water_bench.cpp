// The game's whole fixed step (one and two sub-steps a request) over 50 floating content bodies and 10 limp
// stand-in characters of 20 ragdoll bodies each in flat water, against the same world stepped with the water
// hooks empty (counter "water_ratio": with the bodies' and the characters' water over without).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench_timing.h"
#include "physics/body_records.h"
#include "physics/content_bodies.h"
#include "physics/physics_characters.h"
#include "physics/physics_lock.h"
#include "physics/physics_step.h"
#include "physics/physics_world.h"
#include "physics/water/body_water_forces.h"
#include "physics/water/character_water.h"
#include "physics/water/water_forces.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"
#include "world/map.h"

namespace {

constexpr int kBodies = 50;
constexpr int kCharacters = 10;
constexpr int kBones = 20;
constexpr int kStepsPerPass = 30;

class LimpCharacter final : public WaterCharacter {
public:
    std::vector<PhysRigidBody*> bones;
    CharacterWaterState water;
    CharacterStepInput input{};
    int32_t regions[5] = {};
    CharacterWaterState& Water() override { return water; }
    int32_t Kind() const override { return 1; }
    bool SkipByte() const override { return false; }
    int32_t State() const override { return 7; }
    int32_t RagdollBoneCount() override { return int32_t(bones.size()); }
    PhysRigidBody* BoneBody(int32_t b) override { return b >= 0 && b < kBones ? bones[size_t(b)] : nullptr; }
    bool RagdollOn() override { return true; }
    int32_t TrackedBone(int which) const override { return which == 0 ? 0 : 1; }
    int32_t BonePair(int pair, int k) const override { return 2 + 2 * pair + k; }
    bool Variable(int32_t, float*) override { return false; }
    void SetVariable(int32_t, float) override {}
    const CharacterStepInput* OwnInput() override { return &input; }
    bool ProxyPosition(Vec3*) override { return false; }
    Vec3 WorldPosition() override { return bones[0]->GetPosition(); }
    Vec3 ForwardAxis() override { return MakeVec3(0, 1, 0); }
    Vec3 RightAxis() override { return MakeVec3(1, 0, 0); }
    int32_t* RegionIds() override { return regions; }
};

void LimpWaterHooks(void* c, CharacterStepInput* in) { UpdateCharacterWater(*static_cast<LimpCharacter*>(c), *in); }

struct Scene {
    std::unique_ptr<ZWMap> map{new ZWMap};
    std::vector<PhysRigidBody*> bodies;
    std::vector<PhysTransform> starts;
    static LimpCharacter s_characters[kCharacters];
    explicit Scene(float ticks) {
        ResetPhysicsWorldForTests();
        map->SelectArea(0);
        StartPhysicsWorld(map.get());
        g_PhysicsWater = {};
        g_PhysicsWater.gridColumn = [](const Vec3&, PhysicsWaterColumn* out) {
            out->depth = 300.0f, out->floor = -300.0f, out->flat = 1, out->grid = 0;
            return 1;
        };
        g_BodyWaterModels.bounds = [](uint32_t, Vec3* lo, Vec3* hi) {
            *lo = MakeVec3(-30, -30, -30), *hi = MakeVec3(30, 30, 30);
            return 1;
        };
        g_BodyWaterModels.radius = [](uint32_t) { return 52.0f; };
        for (int i = 0; i < kBodies; ++i) {
            ContentBodyDesc d = {};
            d.base.motionMode = 1;
            d.base.modelHandle = uint32_t(100 + i);
            d.base.contentIndex = -1;
            d.base.position = {float(i % 10) * 100.0f, float(i / 10) * 100.0f, 150.0f, 0};
            d.base.forward = {1, 0, 0, 0}, d.base.up = {0, 0, -1, 0};
            d.uidKind = kUidKindContent;
            d.assetKind = kAssetKindNeverCached;
            d.shapeKind = kContentShapeBox;
            d.shape.size[0] = d.shape.size[1] = d.shape.size[2] = 0.3f;
            d.filterInfo = kLayerContentBody;
            d.mass = 20.0f;
            d.keepPivot = 1;
            if (PhysicsBodyRecord* r = CreateContentBody(d)) {
                r->body->SetProperty(kBodyWaterFloats, 1);
                bodies.push_back(r->body);
                starts.push_back(r->body->GetTransform());
            }
        }
        {
            PhysicsWriteScope write;
            for (int c = 0; c < kCharacters; ++c)
                for (int b = 0; b < kBones; ++b) {
                    PhysBodyDesc d;
                    d.shape = PhysCreateSphere(0.08f);
                    d.motion = kPhysMotionSphereInertia;
                    d.position = MakeVec3(float(c) * 1.5f, 20.0f + float(b % 5) * 0.2f, -1.0f + float(b / 5) * 0.2f);
                    d.mass = 4.0f;
                    PhysRigidBody* body = PhysRigidBody::Create(d);
                    d.shape->Release();
                    GetPhysicsWorld()->AddBody(body);
                    s_characters[c].bones.push_back(body);
                    bodies.push_back(body);
                    starts.push_back(body->GetTransform());
                }
        }
        g_PhysicsCharacterHooks.npcRowCount = [] { return kCharacters; };
        g_PhysicsCharacterHooks.npcCharacterAt = [](int row) { return static_cast<void*>(&s_characters[row]); };
        g_PhysicsCharacterHooks.findActor = [](void*, PhysicsActorView* out) {
            *out = PhysicsActorView{};
            out->health = 1.0f, out->type = 1;
            return 1;
        };
        g_PhysicsCharacterHooks.stepInput = [](void* c) { return &static_cast<LimpCharacter*>(c)->input; };
        RequestPhysicsStep(ticks);
        WaitPhysicsStep();
    }
    ~Scene() {
        g_PhysicsStepHooks.bodyWaterForces = nullptr;
        g_PhysicsCharacterHooks = {};
        {
            PhysicsWriteScope write;
            for (LimpCharacter& c : s_characters) {
                for (PhysRigidBody* b : c.bones) {
                    GetPhysicsWorld()->RemoveBody(b);
                    b->Release();
                }
                c.bones.clear();
            }
        }
        g_PhysicsWater = {};
        g_BodyWaterModels = {};
        ClearBodyRecords();
        ClearContentShapeCache();
        ResetPhysicsWorldForTests();
        map->ClearContents();
    }
    void Pass(bool water) {
        for (size_t i = 0; i < bodies.size(); ++i) {
            bodies[i]->SetTransform(starts[i]);
            bodies[i]->SetLinearVelocity(MakeVec3(0, 0, 0));
            bodies[i]->SetAngularVelocity(MakeVec3(0, 0, 0));
            bodies[i]->Activate();
        }
        g_PhysicsStepHooks.bodyWaterForces = water ? UpdateBodyWaterForces : nullptr;
        g_PhysicsCharacterHooks.waterHooks = water ? LimpWaterHooks : nullptr;
        for (int s = 0; s < kStepsPerPass; ++s) HavokWorldStep();
    }
};
LimpCharacter Scene::s_characters[kCharacters];

void BM_FloatingBodiesAndCharactersStep(benchmark::State& state) {
    const float ticks = float(state.range(0));
    Scene scene(ticks);
    const PathAndBaselineSeconds s =
        TimePathAgainstBaseline(state, [&] { scene.Pass(true); }, [&] { scene.Pass(false); });
    state.SetItemsProcessed(state.iterations() * kStepsPerPass);
    state.counters["sub_steps"] = ticks;
    state.counters["water_ratio"] = s.Ratio();
}
BENCHMARK(BM_FloatingBodiesAndCharactersStep)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
