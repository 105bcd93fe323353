// The grab-point sources over act bytes read by the map-data reader. Selector bytes: 0-1 the character's
// game x and y (x 8 units), 2 its height, 3 its grab-sense word, 4 its traversal word; the rest is the act.
// Edge sides, knot counts, asset names and flags and every content value come from the file: each act must
// give its points (or none) without a read past a table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/core/world_axes.h"
#include "climb/grab_points.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kSelectors = 5;
    if (size < kSelectors) return 0;
    static PhysWorld* world = [] {
        PhysWorld* w = PhysWorld::Create(PhysWorldSettings());
        CreateGrabBodyPool(w);
        g_GrabViewpointRegions = SeenAll;
        g_GrabSourceModels = {Bounds, NotHidden};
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
