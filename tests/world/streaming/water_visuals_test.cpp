#include <gtest/gtest.h>

#include <map>

#include "render/device_user.h"
#include "world/streaming/streaming_model_services.h"
#include "world/streaming/water_visuals.h"

namespace {

std::map<void*, int> g_released;
std::map<void*, int> g_forgotten;
void Release(void* ring) { ++g_released[ring]; }
void Forget(void* ring, int32_t, int32_t) { ++g_forgotten[ring]; }

TEST(WaterVisuals, MeshCountsOfGrids) {
    struct Case {
        int c1, c2, vertices, indices, primitives;
    };
    for (const Case& c : {Case{8, 4, 45, 96, 94}, Case{7, 4, 40, 72, 70}}) {
        int32_t v, i, p;
        WaterMeshCounts({c.c1, c.c2}, v, i, p);
        EXPECT_EQ(v, c.vertices);
        EXPECT_EQ(i, c.indices);
        EXPECT_EQ(p, c.primitives);
    }
}

TEST(WaterVisuals, ReleasesAndRecreatesItsMeshesAcrossADeviceLoss) {
    StreamingModelServicesTable saved = g_StreamingModelServices;
    g_StreamingModelServices.releaseDynamicRing = Release;
    g_StreamingModelServices.forgetDynamicRing = Forget;
    g_released.clear(), g_forgotten.clear();
    int particles = 0;
    WaterParticleBufferRing = {&particles, 1};
    {
        QenWaterVisuals visuals;
        EXPECT_EQ(visuals.flags, 0u);
        EXPECT_EQ(visuals.lights.colourScale, 0.5f);
        // Its sub-objects registered after it.
        EXPECT_LT(visuals.GetDeviceUserId(), visuals.spareTarget.target.GetDeviceUserId());
        // An empty list still releases the particle ring.
        NotifyDeviceUsersLost();
        EXPECT_EQ(g_released[&particles], 1);
        EXPECT_EQ(WaterParticleBufferRing.setUp, 0);
        NotifyDeviceUsersReset();
        EXPECT_TRUE(g_forgotten.empty());

        int ringA = 0, ringB = 0;
        visuals.AddSurfaceMesh({8, 4}, &ringA);
        WaterSurfaceMesh* b = visuals.AddSurfaceMesh({7, 4}, &ringB);
        b->state = 5, b->retireCountdown = 2, b->vertexCount = 0;
        NotifyDeviceUsersLost();
        EXPECT_EQ(g_released[&ringA], 1);
        EXPECT_EQ(g_released[&ringB], 1);
        NotifyDeviceUsersReset();
        EXPECT_EQ(g_forgotten[&ringA], 1);
        EXPECT_EQ(g_forgotten[&ringB], 1);
        EXPECT_EQ(b->state, 3u);
        EXPECT_EQ(b->retireCountdown, 0u);
        EXPECT_EQ(b->vertexCount, 40);
        // At or below the surface: -h equal to z counts as underwater.
        visuals.DecideUnderwater(-50.0f, 50.0f);
        EXPECT_TRUE(visuals.flags & kWaterVisualsUnderwater);
        visuals.DecideUnderwater(-50.0f, 49.0f);
        EXPECT_FALSE(visuals.flags & kWaterVisualsUnderwater);
    }
    // Destroyed: out of the device-user list, so a further loss does not reach it.
    g_released.clear();
    NotifyDeviceUsersLost();
    EXPECT_EQ(g_released.size(), 0u);
    WaterParticleBufferRing = {};
    g_StreamingModelServices = saved;
}

}  // namespace
