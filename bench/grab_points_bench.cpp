// The grab points' per-step work for 20 characters standing among 200 content boxes (low walls with box-top
// edges), 50 loose 1 m boxes of the body table, the act's three splines made grab rails and the demo act's
// ladder and grab-edge lip, against a plain loop that moves 200 fixed bodies to
// precomputed points and sets one property on each (counter "grab_ratio": the cost of finding and matching
// the points over the cost of placing them).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "app/core/world_axes.h"
#include "bench_timing.h"
#include "climb/grab_points.h"
#include "physics/body_records.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"
#include "world/map.h"
#include "world/map_records.h"
#include "world/sections/demo_act.h"

namespace {

constexpr int kCharacters = 20;
constexpr int kBoxes = 200;

int SeenAll(ZWMap* map, int32_t* out, int max) {
    int n = 0;
    for (int r = 0; r < map->GetRegionCount() && n < max; ++r) out[n++] = r;
    return n;
}
int Bounds(int32_t handle, Vec4& out) {
    out = handle == 1 ? Vec4{60, 75, 250, 0} : Vec4{160, 30, 100, 0};
    return 1;
}
uint32_t NotHidden(int32_t) { return 0; }

constexpr int kLooseBodies = 50;
PhysWorld* s_world = nullptr;
int MakeLooseBox(PhysicsBodyRecord* record, const PhysicsObjectDesc* desc) {
    PhysShape* shape = PhysCreateBox(MakeVec3(0.5f, 0.5f, 0.5f), 0.0f);
    PhysBodyDesc b;
    b.shape = shape;
    b.position = MakeVec3(desc->position.x, desc->position.y, desc->position.z);
    record->body = PhysRigidBody::Create(b);
    shape->Release();
    record->modelHandle = desc->modelHandle;
    record->contentIndex = desc->contentIndex;
    s_world->AddBody(record->body, 0);
    return 1;
}
void DropLooseBox(PhysicsBodyRecord* record) {
    if (!record->body) return;
    if (record->body->IsInWorld()) s_world->RemoveBody(record->body);
    record->body->Release();
    record->body = nullptr;
}

struct Scene {
    std::unique_ptr<ZWMap> map{new ZWMap};
    PhysWorld* world = PhysWorld::Create(PhysWorldSettings());
    std::vector<GrabCharacter> characters;
    std::vector<PhysRigidBody*> plain;
    std::vector<Vec3> points;
    Scene() {
        ZWBuildDemoAct(*map);
        map->SelectArea(0);
        // 200 low walls over the hall and room 1, each with box-top grab edges.
        const ZWContent* wall = map->GetContent(map->FindIndexByUid(kUidContent, 2030));
        for (int i = 0; i < kBoxes; ++i) {
            const Vec4 p{20.0f + float(i % 20) * 18.0f, 40.0f + float(i / 20) * 70.0f, -50.0f, 0.0f};
            const int c = map->AddContent(wall->orientationB, wall->assetRef, 0, p, wall->orientationA, 0);
            if (ZWContent* item = map->GetContent(c)) item->uid = uint32_t(5000 + i), item->modelInstance = 2;
        }
        map->RebuildEdges();
        map->ResolveLinks();
        for (int i = 0; i < map->m_splines.count[0]; ++i) map->m_splines.At(0, i)->flags |= 2u;  // grab rails
        s_world = world;
        for (int i = 0; i < kLooseBodies; ++i) {
            PhysicsObjectDesc d{};
            d.modelHandle = uint32_t(100 + i);
            d.contentIndex = map->FindIndexByUid(kUidContent, 2030);
            d.position = {0.5f + float(i % 10) * 0.35f, 1.0f + float(i / 10) * 1.5f, 0.5f, 0.0f};
            CreatePhysicsBodyRecord(kBodyRecordKindContent, MakeLooseBox, nullptr, nullptr, DropLooseBox, &d);
        }
        for (int i = 0; i < map->GetContentCount(); ++i) {
            ZWContent* c = map->GetContent(i);
            c->assetCache = nullptr;
            if (c->uid == 2020) c->modelInstance = 1;
            else if (c->uid == 2030) c->modelInstance = 2;
        }
        g_GrabViewpointRegions = SeenAll;
        g_GrabSourceModels = {Bounds, NotHidden};
        CreateGrabBodyPool(world);
        for (int i = 0; i < kCharacters; ++i) {
            GrabCharacter c;
            c.grabSenseFlags = 1;
            c.position = GameToPhysics(MakeVec3(40.0f + float(i % 5) * 80.0f, 100.0f + float(i / 5) * 170.0f, 0.0f));
            characters.push_back(c);
        }
        PhysShape* shape = PhysCreateBox(MakeVec3(0.0375f, 0.0375f, 0.0375f), 0.01f);
        for (int i = 0; i < kGrabPoolSize; ++i) {
            PhysBodyDesc d;
            d.shape = shape;
            PhysRigidBody* b = PhysRigidBody::Create(d);
            world->AddBody(b, 0);
            plain.push_back(b);
            points.push_back(MakeVec3(float(i % 20) * 0.2f, float(i / 20) * 0.7f, 1.0f));
        }
        shape->Release();
    }
    ~Scene() {
        ClearBodyRecords();
        DestroyGrabBodyPool();
        for (PhysRigidBody* b : plain) b->Release();
        PhysWorld::Destroy(world);
    }
    void Step() {
        ClearGrabTouchedFlags();
        for (const GrabCharacter& c : characters) ProcessGrabCharacter(map.get(), c);
        ReleaseUntouchedGrabSlots();
    }
    void Plain(int shift) {
        for (size_t i = 0; i < plain.size(); ++i) {
            Vec3 p = points[i];
            p.z += 0.001f * float(shift & 1);
            plain[i]->SetPosition(p);
            plain[i]->SetProperty(102, PhysPropertyValue(1));
        }
    }
};

void BM_GrabPointsStep(benchmark::State& state) {
    Scene scene;
    scene.Step();
    int shift = 0;
    const PathAndBaselineSeconds s =
        TimePathAgainstBaseline(state, [&] { scene.Step(); }, [&] { scene.Plain(++shift); });
    state.counters["grab_ratio"] = s.Ratio();
    state.counters["held"] = double(CountGrabSlotsInUse());
}
BENCHMARK(BM_GrabPointsStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
