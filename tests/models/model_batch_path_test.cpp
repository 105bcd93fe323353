// The batch path on the real model-instance table: loaded model instances are submitted, compiled and drawn
// part by part.
#include "models/files/model_loading.h"
#include "models/instances/model_parts.h"
#include "models/instances/vertex_formats.h"
#include "tests/render/batch/batch_fixture.h"
#include "tools/qentara-model/model_shapes.h"

namespace {

class ModelBatchPath : public BatchPathTest {
protected:
    void SetUp() override {
        BatchPathTest::SetUp();
        // The runtime's table takes the place of the stand-in.
        ASSERT_EQ(InitModelInstanceTable(64), 1);
        ASSERT_EQ(&GetModelInstanceTable(), &GetModelRuntimeTable());
        InitModelVertexDeclarations();
    }
    void TearDown() override {
        BuildBatchListsFromSubmittedModels();
        EmptyBatchLists();
        for (ModelInstanceHandle h : handles) DeleteModelInstance(h);
        FreeModelInstanceTable();
        ReleaseModelVertexDeclarations();
        BatchPathTest::TearDown();
    }
    ModelInstanceHandle Load(const ShapeOptions& o, const char* name) {
        std::vector<uint8_t> bytes = WritePackedModelFile(MakeBoxModel(o));
        ModelLoadRequest q;
        q.data = bytes.data();
        q.size = bytes.size();
        q.name = name;
        q.force = 1;
        ModelInstanceHandle h = CreateModelInstanceFromModel(q);
        if (h) handles.push_back(h);
        FlushDeferredQueues(0, kVLNoBudget);
        return h;
    }
    std::vector<ModelInstanceHandle> handles;
};

TEST_F(ModelBatchPath, LoadedInstancesAreDrawnPartByPart) {
    ShapeOptions o;
    o.strip = true;
    ModelInstanceHandle shown = Load(o, "shown");
    ASSERT_GT(shown, 0);
    BeginSceneSubmission();
    for (ModelInstanceHandle h : handles) SubmitModelForRender(uint32_t(h), &StandardRenderCompiler, kPass, kSubmitNoVisibilityTest);
    // A stale handle reaches the dummy, which has no parts.
    SubmitModelForRender(uint32_t(shown + int32_t(kModelGenerationStep)), &StandardRenderCompiler, kPass,
                         kSubmitNoVisibilityTest);
    RenderSubmittedBatchLists();
    // Three parts of two faces each: strips of 10 indices, 8 triangles.
    EXPECT_EQ(DrawnPrimitives(), (std::vector<uint32_t>{8, 8, 8}));
    EXPECT_EQ(GetModelInstance(shown)->submitted, 1);
}

// The render side's part data carries the model file's part flags as its mesh flags, with the strip bit the part
// draws with: strips and lists, and a file's flag bits above it.
TEST_F(ModelBatchPath, PartsCarryTheirFilesMeshFlags) {
    ShapeOptions strips, lists;
    strips.strip = true;
    const ModelInstanceHandle a = Load(strips, "strips"), b = Load(lists, "lists");
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    ModelInstanceRecord* ra = GetModelInstance(a);
    ModelInstanceRecord* rb = GetModelInstance(b);
    ASSERT_GT(ra->partCount, 0);
    ASSERT_GT(rb->partCount, 0);
    EXPECT_EQ(ra->parts[0].data->meshFlags, kMeshPartStrip);
    EXPECT_EQ(rb->parts[0].data->meshFlags, 0u);
    rb->modelParts[0].renderFlags = 0x801u;
    SyncModelPartRenderData(rb, 0);
    EXPECT_EQ(rb->parts[0].data->meshFlags, 0x800u) << "the strip bit is the one the part draws with";
    EXPECT_FALSE(IsShadowCasterMeshPart(rb->parts[0].data->meshFlags));
}

}  // namespace
