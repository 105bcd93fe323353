#include <gtest/gtest.h>

#include <vector>

#include "app/core/byte_io.h"
#include "editorlink/commits/commit_builder.h"
#include "editorlink/decal_placement.h"

namespace {

// A recording decal layer: one model under the cursor, a batch queue of a chosen fill.
struct Layer {
    ZWDecalInput input = {};
    bool hit = true;
    int batchCount = 0;
    std::vector<ZWDecalDraw> queued;
    std::vector<std::vector<uint8_t>> reports;
    std::vector<std::pair<uint32_t, float>> display;
    std::vector<uint32_t> removed;
} g_layer;

void Input(ZWDecalInput& in) {
    in = g_layer.input;
    g_layer.input = {};  // edge-triggered
}
int Camera(Matrix4& m) {
    Matrix4Identity(m);
    return 1;
}
int Pick(const Matrix4&, ZWDecalPick& hit) {
    if (!g_layer.hit) return 0;
    hit = {7, 0x99, {11, 22, 33}, {100, 50, -20, 0}, {0, 0, -1, 0}};
    return 1;
}
int Batch() { return g_layer.batchCount; }
void QueueEntry(const ZWDecalDraw& d) { g_layer.queued.push_back(d); }
void Display(uint32_t, uint32_t key, float v) { g_layer.display.push_back({key, v}); }
void Remove(uint32_t, uint32_t key, int) { g_layer.removed.push_back(key); }
int32_t DecalModel(uint32_t) { return 7; }
int ModelMatrix(int32_t, Matrix4& m) {
    Matrix4Identity(m);
    return 1;
}
uint32_t NextKey() { return 500; }
void Sink(const uint8_t* m, size_t n) { g_layer.reports.emplace_back(m, m + n); }

class DecalPlacement : public ::testing::Test {
protected:
    void SetUp() override {
        g_layer = {};
        ResetEditorDecal();
        g_EditorDecalServices = {};
        g_EditorDecalServices.updateInput = Input;
        g_EditorDecalServices.cameraMatrix = Camera;
        g_EditorDecalServices.pickOnModel = Pick;
        g_EditorDecalServices.staticBatchCount = Batch;
        g_EditorDecalServices.queueStaticBatchEntry = QueueEntry;
        g_EditorDecalServices.setDecalDisplayValue = Display;
        g_EditorDecalServices.removeDecalFromSet = Remove;
        g_EditorDecalServices.decalModel = DecalModel;
        g_EditorDecalServices.modelMatrix = ModelMatrix;
        g_EditorDecalServices.nextDecalKey = NextKey;
        SetEditorReportSink(Sink);
    }
    void TearDown() override {
        g_EditorDecalServices = {};
        SetEditorReportSink(nullptr);
        ResetEditorDecal();
    }
    void Command(const ZWMessage& m) { ASSERT_EQ(EditorDecalCommand(LoadLE32(m.data()), m.data() + 8, LoadLE32(m.data() + 4), 0), 1); }
    std::vector<uint32_t> ReportIds() const {
        std::vector<uint32_t> ids;
        for (const auto& r : g_layer.reports) ids.push_back(LoadLE32(r.data()) == 0x20000009u ? 0x20000000u | LoadLE32(r.data() + 8) : LoadLE32(r.data()));
        return ids;
    }
};

TEST_F(DecalPlacement, AnExistingDecalIsPlacedOrientedAndCommitted) {
    Command(ZWMessageWriter(0x10000012u).U32(1).U32(0x51).U32(0x52).Frame());
    EditorDecalSync(1);  // idle -> placing
    EXPECT_EQ(g_EditorDecal.phase, 1);
    EditorDecalSync(1);
    ASSERT_EQ(g_layer.queued.size(), 1u) << "the preview under the cursor";
    g_layer.input.confirm = 1;
    EditorDecalSync(1);
    EXPECT_EQ(g_EditorDecal.phase, 2);
    EXPECT_EQ(g_EditorDecal.anchored, 1);
    g_layer.input = {0, 0, 0, 1, 0.4f, 2.0f};  // held: turn and scale
    EditorDecalSync(1);
    EXPECT_FLOAT_EQ(g_EditorDecal.angle, 6.0f);
    EXPECT_FLOAT_EQ(g_EditorDecal.scale, 1.1f);
    g_layer.input.confirm = 1;
    EditorDecalSync(1);
    EXPECT_EQ(g_EditorDecal.phase, 0);
    const std::vector<uint32_t> expected = {0x20000002u, 0x20000000u, 0x40000308u};
    EXPECT_EQ(ReportIds(), expected);
    const auto& commit = g_layer.reports.back();
    ASSERT_EQ(LoadLE32(commit.data() + 4), 76u);
    EXPECT_EQ(LoadLE32(commit.data() + 8), 22u);       // pick word 2
    EXPECT_EQ(LoadLE32(commit.data() + 8 + 8), 0x51u);  // set key
    EXPECT_EQ(LoadLE32(commit.data() + 8 + 16), 0x99u);  // picked id
    EXPECT_EQ(g_layer.queued.back().decalKey, 500u) << "the final decal takes a new key";
}

TEST_F(DecalPlacement, ANewDecalIsReportedAndAFullQueueDrawsNoPreview) {
    Command(ZWMessageWriter(0x10000014u).U32(42).Frame());
    ASSERT_EQ(g_layer.display.size(), 1u);
    EXPECT_EQ(g_layer.display[0].second, 0.5f);
    g_layer.batchCount = kEditorDecalPreviewLimit;
    EditorDecalSync(1);
    EditorDecalSync(1);
    g_layer.input.confirm = 1;
    EditorDecalSync(1);
    g_layer.input.confirm = 1;
    EditorDecalSync(1);
    EXPECT_TRUE(g_layer.queued.empty()) << "no preview with 100 entries waiting, and the placement goes on";
    ASSERT_FALSE(g_layer.reports.empty());
    const auto& report = g_layer.reports.back();
    EXPECT_EQ(LoadLE32(report.data()), 0x2000000Au);
    EXPECT_EQ(LoadLE32(report.data() + 4), 80u);
    EXPECT_EQ(LoadLE32(report.data() + 8), 42u);
    EXPECT_EQ(g_layer.removed, std::vector<uint32_t>{42u});
}

TEST_F(DecalPlacement, OrientingWithoutAModelFallsBackToIdle) {
    g_layer.hit = false;
    Command(ZWMessageWriter(0x10000012u).U32(1).U32(1).U32(2).Frame());
    EditorDecalSync(1);
    g_layer.input.confirm = 1;
    EditorDecalSync(1);
    EXPECT_EQ(g_EditorDecal.phase, 0);
    const std::vector<uint32_t> expected = {0x20000002u, 0x20000000u};
    EXPECT_EQ(ReportIds(), expected);
}

TEST_F(DecalPlacement, DecalsOfAnotherAreaCannotBeEdited) {
    g_EditorDecalServices.canEditDecals = [](int) { return 1; };
    g_EditorDecal.requestedMode = 1;
    Command(ZWMessageWriter(0x1000002Au).U32(3).Frame());
    EXPECT_EQ(g_EditorDecal.requestedMode, 0);
    ASSERT_EQ(g_layer.reports.size(), 1u);
    EXPECT_EQ(LoadLE32(g_layer.reports[0].data()), 0x1000002Bu);
    EXPECT_EQ(LoadLE32(g_layer.reports[0].data() + 8), 0u);
    Command(ZWMessageWriter(0x1000002Au).U32(0).Frame());
    EXPECT_EQ(LoadLE32(g_layer.reports[1].data() + 8), 1u);
    // A command shorter than its fields changes nothing.
    Command(ZWMessageWriter(0x10000016u).U32(9).Frame());
    EXPECT_EQ(g_EditorDecal.decalKey, 0u);
}

}  // namespace
