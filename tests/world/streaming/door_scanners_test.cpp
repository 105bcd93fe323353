#include <gtest/gtest.h>

#include <memory>

#include "act_grid.h"
#include "world/map.h"
#include "world/streaming/door_scanners.h"
#include "render/volumetric_light.h"
#include "world/streaming/streaming_model_services.h"
#include "app/core/engine_heap.h"
#include "game/checkpoint.h"

namespace {

int g_actorsBeyond = 1;
int Clear(int) { return g_actorsBeyond ? 0 : 1; }
uint32_t Flags(int32_t) { return kScannerUnitFlags; }
int Centre(int32_t, Vec4& out) {
    out = {190, 100, -100, 1};
    return 1;
}
int Axes(int32_t, Vec4& f, Vec4& u) {
    f = {-1, 0, 0, 0}, u = {0, 0, 1, 0};
    return 1;
}

class DoorScannersTest : public ::testing::Test {
protected:
    void SetUp() override {
        map.reset(new ZWMap);
        map->SelectArea(0);
        BuildActGrid(*map, 2, 1);
        saved = g_StreamingModelServices;
        g_StreamingModelServices = {};
        g_StreamingModelServices.getFlags = Flags;
        g_StreamingModelServices.getWorldCentre = Centre;
        g_StreamingModelServices.getAxes = Axes;
        g_RegionClearOfActors = Clear;
        g_actorsBeyond = 1;
        InitVolumetricLightPool();
        ClearScannerBeams();
        region = map->GetRect(0)->region;
        ASSERT_GT(map->GetRegion(region)->doorEdges.Count(), 0);
        int ei = int(uint32_t(*map->GetRegion(region)->edgeRefs.At(*map->GetRegion(region)->doorEdges.At(0))) & 0x3FFFFFFF);
        door = map->GetEdgeDesc(map->GetEdge(ei));
        ASSERT_NE(door, nullptr);
        Vec4 q = {0, 0, 0, 1}, p = {190, 100, -100, 0};
        int c = map->AddContent(q, -1, 0, p, q, 0);
        map->GetContent(c)->region = region;
        map->GetContent(c)->modelInstance = 7;
        door->attachedContent[0] = c;
        door->attachedContent[1] = -1;
        door->region = region;
    }
    void TearDown() override {
        ClearScannerBeams();
        g_RegionClearOfActors = nullptr;
        g_StreamingModelServices = saved;
        map->ClearContents();
    }
    void Update(int playerRegion = -100) {
        UpdateDoorScanners(*map, playerRegion == -100 ? region : playerRegion, player, player, MakeVec3(1, 0, 0));
    }
    std::unique_ptr<ZWMap> map;
    StreamingModelServicesTable saved;
    ZWDoor* door = nullptr;
    int region = -1;
    Vec3 player = MakeVec3(100, 100, -100);
};

TEST_F(DoorScannersTest, AccessCheckGrowsSweepsAndEndsWhenTheRegionBeyondClears) {
    DoorScanRequest(*door) = 1;
    Update();
    EXPECT_EQ(DoorScanRequest(*door), 0);
    ASSERT_EQ(g_ScannerBeams.inUseCount, 1);
    EXPECT_TRUE(FindFirstActiveContentEntry(nullptr));
    DoorScanRequest(*door) = 1;  // a second request while the beam lives starts none
    Update();
    EXPECT_EQ(g_ScannerBeams.inUseCount, 1);
    const ScannerBeam& b = g_ScannerBeams.beams[g_ScannerBeams.inUse[0]];
    for (int i = 0; i < 25; ++i) Update();
    EXPECT_EQ(b.state, 1);
    EXPECT_EQ(b.colour, kScannerScanning);
    EXPECT_FLOAT_EQ(GetVolumetricBeamParams(b.lightA)->width, 50.0f);
    // The sweep is the shaft the render list draws: camera-facing, softened, reaching the scanner's target.
    const VolumetricLight* shaft = GetVolumetricLight(b.lightA.generation, b.lightA.index);
    ASSERT_NE(shaft, nullptr);
    EXPECT_FLOAT_EQ(shaft->originHalfWidth, 50.0f);
    EXPECT_FLOAT_EQ(shaft->farHalfWidth, 50.0f);
    EXPECT_FLOAT_EQ(shaft->lengthFraction, 1.0f);
    EXPECT_EQ(shaft->variant, kShaftDepthSoften);
    EXPECT_EQ(shaft->sideMode, 0);
    EXPECT_EQ(shaft->originColour, kScannerScanning);
    g_actorsBeyond = 0;
    Update();
    EXPECT_EQ(b.state, 2);
    for (int i = 0; i < 25; ++i) Update();
    EXPECT_EQ(g_ScannerBeams.inUseCount, 0);
    EXPECT_FALSE(FindFirstActiveContentEntry(nullptr));
    EXPECT_EQ(VolumetricLightsInUse(), 0);
}

TEST_F(DoorScannersTest, RequestsConsumedWithoutABeam) {
    struct Case {
        int request;
        float opening;
        int actors;
        int beams;
    };
    const Case cases[] = {{1, 0.5f, 1, 0}, {1, 0.0f, 0, 0}, {2, 0.0f, 0, 0}, {2, 0.0f, 1, 1}};
    for (const Case& c : cases) {
        ClearScannerBeams();
        door->opening[0] = c.opening;
        g_actorsBeyond = c.actors;
        DoorScanRequest(*door) = c.request;
        Update();
        EXPECT_EQ(DoorScanRequest(*door), 0);
        EXPECT_EQ(g_ScannerBeams.inUseCount, c.beams) << c.request << " " << c.opening;
    }
    // Leaving the region ends the beam: red, shrinking.
    Update(map->GetRect(1)->region);
    EXPECT_EQ(g_ScannerBeams.beams[g_ScannerBeams.inUse[0]].state, 2);
    EXPECT_EQ(g_ScannerBeams.beams[g_ScannerBeams.inUse[0]].colour, kScannerRed);
}

TEST(ScannerBlock, SavesTwentyBytesAndRefusesOtherSizes) {
    InitScannerBlock();
    g_ScannerBlock[1] = 7;
    void* block = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(SaveScannerBlock(&block, &size), 1);
    EXPECT_EQ(size, 20u);
    g_ScannerBlock[1] = 0;
    EXPECT_EQ(LoadScannerBlock(block, 19), 0);
    EXPECT_EQ(LoadScannerBlock(nullptr, 20), 0);
    EXPECT_EQ(g_ScannerBlock[1], 0u);
    EXPECT_EQ(LoadScannerBlock(block, 20), 1);
    EXPECT_EQ(g_ScannerBlock[1], 7u);
    EXPECT_EQ(g_ScannerBlock[4], 0xFFFFFFFFu);
    EngineHeapFree(block);

    // As the checkpoint's scanner section: saved with the blob and restored when the blob is read.
    ClearCheckpointSections();
    ASSERT_EQ(RegisterScannerCheckpointSection(), 1);
    g_ScannerBlock[2] = 0x01020304u;
    std::vector<uint8_t> blob;
    ASSERT_EQ(WriteCheckpointBlob(blob), 1);
    InitScannerBlock();
    ASSERT_EQ(ReadCheckpointBlob(blob.data(), uint32_t(blob.size())), 1);
    EXPECT_EQ(g_ScannerBlock[2], 0x01020304u);
    EXPECT_EQ(g_ScannerBlock[1], 7u);
    ClearCheckpointSections();
}

}  // namespace
