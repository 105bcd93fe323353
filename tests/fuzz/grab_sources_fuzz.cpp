// The grab-point sources and the cover query over act bytes read by the map-data reader. Selector bytes:
// 0-1 the character's game x and y (x 8 units), 2 its height, 3 its grab-sense word, 4 its traversal word
// and the cover query's direction (1.4 degrees a step); the rest is the act. Edge sides, description
// indices, sill values, knot counts, asset names and flags and every content value come from the file: each
// act must give its points and its cover (or none) without a read past a table.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/core/world_axes.h"
#include "climb/grab_points.h"
#include "hkAbi/cover_system.h"
#include "platform/physics/phys_world.h"
#include "tests/fuzz/fuzz_support.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

namespace {

int SeenAll(ZWMap* map, int32_t* out, int max) {
    int n = 0;
    for (int r = 0; r < map->GetRegionCount() && n < max; ++r) out[n++] = r;
    return n;
}

int Bounds(int32_t handle, Vec4& out) {
    out = Vec4{60.0f + float(handle % 7) * 40.0f, 75.0f, 250.0f, 0.0f};
    return 1;
}
uint32_t NotHidden(int32_t) { return 0; }

int CoverBox(uint32_t handle, Vec4& min, Vec4& max, Matrix4& world) {
    const float h = 30.0f + float(handle % 5) * 20.0f;
    min = Vec4{-h, -20.0f, -h, 0.0f};
    max = Vec4{h, 20.0f, h, 0.0f};
    world = Matrix4{};
    world.m[0][0] = world.m[1][1] = world.m[2][2] = world.m[3][3] = 1.0f;
    world.m[3][0] = float(handle % 13) * 30.0f, world.m[3][1] = float(handle % 11) * 30.0f;
    return 1;
}

// The cover system over the fuzzed map's content boxes.
class FuzzCoverSystem : public QenCoverSystem {
public:
    int ModelBox(uint32_t handle, Vec4& min, Vec4& max, Matrix4& world) override {
        return CoverBox(handle, min, max, world);
    }
};
QenCoverSystem& FuzzCover() {
    static FuzzCoverSystem cover;
    return cover;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kSelectors = 5;
    if (size < kSelectors) return 0;
    static PhysWorld* world = [] {
        PhysWorld* w = PhysWorld::Create(PhysWorldSettings());
        CreateGrabBodyPool(w);
        g_GrabViewpointRegions = SeenAll;
        g_GrabSourceModels = {Bounds, NotHidden};
        FuzzCover().CreatePhantoms(w);
        return w;
    }();
    std::unique_ptr<ZWMap> map(new ZWMap);
    if (ZWLoadActData(*map, data + kSelectors, size - kSelectors).code != kZWMapDataOk) return 0;
    map->SelectArea(0);
    map->RebuildEdges();
    map->ResolveLinks();  // the regions' spline lists, for the rails
    GrabCharacter who;
    who.position = GameToPhysics(MakeVec3(float(data[0]) * 8.0f, float(data[1]) * 8.0f, -float(data[2]) * 4.0f));
    who.grabSenseFlags = data[3] & 3u;
    who.traversalFlags = data[4] & 4u;
    who.movementFlags = 0x100;
    for (int step = 0; step < 2; ++step) {
        ClearGrabTouchedFlags();
        ProcessGrabCharacter(map.get(), who);
        ReleaseUntouchedGrabSlots();
    }
    for (int i = 0; i < kGrabPoolSize; ++i)
        if (GrabBodySlot* slot = GetGrabSlot(i); slot && slot->inUse && !slot->body) std::abort();
    // The cover query of a character there, every region meshed, every content item with a model.
    for (int r = -1; r < map->GetRegionCount(); ++r)
        if (ZWRegion* region = map->GetRegion(r)) region->modelsCreated = 1;
    for (int i = 0; i < map->GetContentCount(); ++i) map->GetContent(i)->modelInstance = uint32_t(i + 1);
    QenCoverSystem& cover = FuzzCover();
    cover.map = map.get();
    const float a = float(data[4]) * 0.0245f;
    for (int mode = 0; mode < 2; ++mode) {
        CoverQuery q;
        q.position = Vec4{who.position.x, who.position.y, who.position.z + 0.2f, 0.0f};
        q.direction = Vec4{std::sin(a), std::cos(a), 0.0f, 0.0f};
        q.maxSurfaceAngle = mode == 0 ? 120.0f : 45.0f;
        q.maxDistance = mode == 0 ? 4.0f : 0.5f;
        q.ignoreApproachAngle = uint8_t(mode);
        q.maxApproachAngle = 60.0f;
        q.requireLineOfSight = uint8_t(1 - mode);
        q.standOff = 0.23f;
        q.halfWidth = 0.45f;
        CoverResult r;
        uint8_t found = 0;
        cover.FindCover(found, q, r);
        if (found > 1 || cover.candidateCount > QenCoverSystem::kMaxCandidates) std::abort();
    }
    cover.map = nullptr;
    (void)world;
    return 0;
}

// The demo act (its climbing hall) with the character at the foot of the ladder, on the gallery and outside.
void FuzzWriteSeeds(FuzzSeeds& seeds) {
    const std::vector<uint8_t> demo = ZWMakeDemoActFile();
    seeds.Add("hall-ladder-foot", {25, 90, 0, 1, 0}, demo);
    seeds.Add("gallery", {12, 115, 63, 3, 4}, demo);
    seeds.Add("room-2", {75, 25, 0, 1, 0}, demo);
    // Room 3 under the opening pan's path, whose flag words the mutations turn into a grab rail.
    seeds.Add("intro-path", {125, 45, 10, 1, 0}, demo);
}
