// Occlusion through the demo act's door in the shared idle run: a sound in room 2 heard from room 1 carries the door
// asset's values while the door is shut, through the map's path query and the physics cast of the door's leaf, and
// less once the door has opened.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "audio/soundsystem/sound_system.h"
#include "camera/camera_object.h"
#include "game/game_update.h"
#include "tests/main/shared_play/shared_play.h"
#include "world/map.h"
#include "world/sections/map_data_store.h"

namespace sound_occlusion_block {

// A sound system of the test's own on the live map, its listener placed by the test.
class Probe : public ZWSoundSystem {
public:
    void Place(const Vec3& at, const Vec3& toward, int region) {
        ZWCameraView v = {};
        v.position = at;
        v.target = Vec3Add(at, toward);
        v.up = MakeVec3(0.0f, 0.0f, -1.0f);
        UpdateListener(v);
        m_listenerRegion = region;
    }
};

struct Heard {
    bool shut = false, open = false;
    float shutValues[4] = {}, openValues[4] = {};
    uint32_t shutFlags = 0, openFlags = 0;
};
Heard g_heard;
Probe* g_probe = nullptr;

void ListenThroughTheDoor(const GameFrameContext&, void*) {
    ZWMap* map = GetLiveMap();
    if (!map || map->GetCurrentArea() != 0) return;
    int edge = -1;
    for (int i = 0; i < map->GetEdgeCount() && edge < 0; ++i)
        if (map->GetEdgeDesc(map->GetEdge(i))) edge = i;
    Vec3 c[4];
    ZWEdgeDescView d;
    if (edge < 0 || !GetEdgeDescView(*map, edge, &d) || !map->GetDoorLeafCorners(edge, 0, c)) return;
    if (g_probe->GetMap() != map) g_probe->Init(map);
    // Through the middle of the door: 200 units on either side along its normal.
    Vec3 middle = MakeVec3(0, 0, 0);
    for (const Vec3& p : c) middle = Vec3Add(middle, Vec3Scale(p, 0.25f));
    const ZWEdgeDesc* door = map->GetEdgeDesc(map->GetEdge(edge));
    middle.x = 0.5f * (door->startCentre.x + door->endCentre.x);
    middle.y = 0.5f * (door->startCentre.y + door->endCentre.y);
    // The description's direction runs along the door; across it is its normal.
    const Vec3 normal = MakeVec3(d.direction[1], -d.direction[0], 0.0f);
    Vec3 listener = Vec3Sub(middle, Vec3Scale(normal, 200.0f)), source = Vec3Add(middle, Vec3Scale(normal, 200.0f));
    if (map->GetRegionAtFocus(listener) == map->GetRegionAtFocus(source)) std::swap(listener, source);
    const int region = map->GetRegionAtFocus(listener);
    if (region < 0 || map->GetRegionAtFocus(source) < 0) return;
    g_probe->Place(listener, normal, region);
    Sound3DParams p = {};
    p.position = source;
    p.innerRadius = 100.0f;
    p.outerRadius = 2000.0f;
    int changed = 0, culled = 0;
    g_probe->Compute3DParams(p, &changed, &culled, 0, 0, nullptr, 0);
    const float values[4] = {p.highFrequency, p.lowFrequency, p.highGain, p.lowGain};
    if (d.state == 1 && !g_heard.shut && values[2] != 0.0f) {
        g_heard.shut = true;
        std::memcpy(g_heard.shutValues, values, sizeof values);
        g_heard.shutFlags = p.effectFlags;
    } else if (d.state == 0 && g_heard.shut && !g_heard.open) {
        g_heard.open = true;
        std::memcpy(g_heard.openValues, values, sizeof values);
        g_heard.openFlags = p.effectFlags;
    }
}

std::unique_ptr<Probe> g_listener;  // made for the run, dropped once checked, as the run's own object

bool Install() {
    g_listener = std::make_unique<Probe>();
    g_probe = g_listener.get();
    return AddSharedPlayHook(kPhaseUpdatePlay, ListenThroughTheDoor);
}

void Check(const SharedPlayRun&) {
    struct Drop {
        ~Drop() { g_probe = nullptr, g_listener.reset(); }
    } drop;
    ASSERT_TRUE(g_heard.shut) << "the door was shut and heard through";
    // The sliding door's asset: low gain -10, high gain -24, low corner 400, high corner 2500 (as the act writes it).
    EXPECT_FLOAT_EQ(g_heard.shutValues[0], 2500.0f);
    EXPECT_FLOAT_EQ(g_heard.shutValues[1], 400.0f);
    EXPECT_FLOAT_EQ(g_heard.shutValues[2], -24.0f);
    EXPECT_FLOAT_EQ(g_heard.shutValues[3], -10.0f);
    EXPECT_EQ(g_heard.shutFlags & kSoundTransmission, kSoundTransmission) << "another region: the filter is on";
    ASSERT_TRUE(g_heard.open) << "the door opened";
    EXPECT_GT(g_heard.openValues[2], g_heard.shutValues[2]) << "less loss through the open door";
    EXPECT_GT(g_heard.openValues[3], g_heard.shutValues[3]);
}

}  // namespace sound_occlusion_block

extern const SharedPlayBlock kSoundOcclusionBlock = {
    "DemoSoundOcclusion.ASoundBehindTheShutDoorCarriesTheDoorsValuesAndLessOnceItIsOpen",
    sound_occlusion_block::Install, sound_occlusion_block::Check};
