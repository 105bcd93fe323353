// The placement machine's commands and reports without a running game: no physics world (the pick finds
// nothing), no live map, the world decals' table with one material as the decal set. The placement on a model
// of the demo act runs in the whole-game test (tests/main/editor_decal).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/core/byte_io.h"
#include "editorlink/commits/commit_builder.h"
#include "editorlink/decal_placement.h"
#include "physics/decal_layer.h"
#include "tests/world/streaming/decal_material.h"
#include "world/spatial/decal_layer.h"
#include "world/streaming/world_decals.h"

namespace {

std::vector<std::vector<uint8_t>> g_reports;
void Sink(const uint8_t* m, size_t n) { g_reports.emplace_back(m, m + n); }

class DecalPlacement : public ::testing::Test {
protected:
    void SetUp() override {
        g_reports.clear();
        ResetEditorDecal();
        std::memset(&g_EditorInputBlock, 0, sizeof g_EditorInputBlock);
        g_QenDecalInput = {};
        ASSERT_EQ(InitWorldDecals(), 1);
        ClearWorldMaterials();
        ZWMapMaterial m = DecalTestMaterial("grime", 20.0f);
        m.id = 0x51;
        ASSERT_EQ(AddWorldMaterial(m), 1);
        SetEditorReportSink(Sink);
    }
    void TearDown() override {
        SetEditorReportSink(nullptr);
        ResetEditorDecal();
        UpdateWorldDecals();  // empties the queue
        ClearWorldMaterials();
        FreeDecalScratch();
        std::memset(&g_EditorInputBlock, 0, sizeof g_EditorInputBlock);
    }
    void Command(const ZWMessage& m) { ASSERT_EQ(EditorDecalCommand(LoadLE32(m.data()), m.data() + 8, LoadLE32(m.data() + 4), 0), 1); }
    // The confirm button (byte 0 of the first input source) goes down for one frame.
    void Confirmed() {
        g_EditorInputBlock.sources[0][0] = 255;
        EditorDecalSync(1);
        g_EditorInputBlock.sources[0][0] = 0;
    }
    std::vector<uint32_t> ReportIds() const {
        std::vector<uint32_t> ids;
        for (const auto& r : g_reports) ids.push_back(LoadLE32(r.data()) == 0x20000009u ? 0x20000000u | LoadLE32(r.data() + 8) : LoadLE32(r.data()));
        return ids;
    }
};

TEST_F(DecalPlacement, TheSetIsItsWorldMaterialAndItsEntryTheTagsVariant) {
    Command(ZWMessageWriter(0x10000013u).U32(0x51).U32(3).Frame());
    EXPECT_EQ(g_EditorDecal.setRow, 0);
    EXPECT_EQ(g_EditorDecal.entryIndex, -1) << "the material lists no variants";
    Command(ZWMessageWriter(0x10000013u).U32(0x99).U32(3).Frame());
    EXPECT_EQ(g_EditorDecal.setRow, -1);
    // A decal key of the set that no decal carries has no model.
    Command(ZWMessageWriter(0x10000019u).U32(4).Frame());
    EXPECT_EQ(g_EditorDecal.targetModel, -1);
}

TEST_F(DecalPlacement, OrientingWithoutAModelFallsBackToIdle) {
    Command(ZWMessageWriter(0x10000012u).U32(1).U32(0x51).U32(2).Frame());
    EditorDecalSync(1);  // idle -> placing
    EXPECT_EQ(g_EditorDecal.phase, 1);
    Confirmed();
    EXPECT_EQ(g_EditorDecal.phase, 0);
    const std::vector<uint32_t> expected = {0x20000002u, 0x20000000u};
    EXPECT_EQ(ReportIds(), expected);
    EXPECT_EQ(QueuedDecalRequests(), 0) << "nothing was under the view";
}

TEST_F(DecalPlacement, AFullQueueDrawsNoPreviewAndTheFinishStillCommits) {
    for (int i = 0; i < kEditorDecalPreviewLimit; ++i)
        ASSERT_GE(QueueStaticBatchEntry({1, 0, 0, 0}, {0, 0, -1, 0}, {}, 1.0f, 0, 0, 1, 0, 0, 1, -1), 0);
    // Orienting an existing decal of model 7.
    g_EditorDecal.phase = 2, g_EditorDecal.requestedMode = 2, g_EditorDecal.targetModel = 7;
    g_EditorDecal.anchored = 1, g_EditorDecal.setRow = 0, g_EditorDecal.setKey = 0x51;
    Confirmed();
    EXPECT_EQ(QueuedDecalRequests(), kEditorDecalPreviewLimit) << "no preview and no final decal with 100 waiting";
    EXPECT_EQ(g_EditorDecal.phase, 0);
    ASSERT_FALSE(g_reports.empty());
    const auto& commit = g_reports.back();
    EXPECT_EQ(LoadLE32(commit.data()), 0x40000308u);
    ASSERT_EQ(LoadLE32(commit.data() + 4), 76u);
    EXPECT_EQ(LoadLE32(commit.data() + 8 + 8), 0x51u);  // set key
}

TEST_F(DecalPlacement, DecalsOfAnotherAreaOrWithoutAMapCannotBeEdited) {
    g_EditorDecal.requestedMode = 1;
    Command(ZWMessageWriter(0x1000002Au).U32(3).Frame());
    EXPECT_EQ(g_EditorDecal.requestedMode, 0);
    g_EditorDecal.requestedMode = 1;
    Command(ZWMessageWriter(0x1000002Au).U32(0).Frame());
    EXPECT_EQ(g_EditorDecal.requestedMode, 0) << "no live map: the current area is not live";
    ASSERT_EQ(g_reports.size(), 2u);
    for (const auto& r : g_reports) {
        EXPECT_EQ(LoadLE32(r.data()), 0x1000002Bu);
        EXPECT_EQ(LoadLE32(r.data() + 8), 0u);
    }
    // A command shorter than its fields changes nothing.
    Command(ZWMessageWriter(0x10000016u).U32(9).Frame());
    EXPECT_EQ(g_EditorDecal.decalKey, 0u);
}

}  // namespace
