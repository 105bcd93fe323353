#include <gtest/gtest.h>

#include "app/core/console_handler.h"
#include "render/batch/render_batch.h"
#include "render/batch/render_compiler.h"
#include "tests/render/scene/test_model_table.h"

namespace {

class ModelPartRecordTest : public ::testing::Test {
protected:
    void SetUp() override { SetModelInstanceTable(&table); }
    void TearDown() override {
        SetModelInstanceTable(nullptr);
        ColourBatchesSwitch = 0;
        ShowNormalMapsValue = 0;
    }
    uint32_t Instance(int parts, const ModelPartRecord* data) {
        return table.Add(std::vector<const ModelPartRecord*>(size_t(parts), data));
    }
    void SetUpParts(uint32_t handle) {
        ModelInstance& instance = *table.Resolve(handle);
        for (int32_t i = 0; i < instance.partCount; ++i)
            SetupModelPartRenderRecord(instance.parts[i].render, instance, instance.parts[i], i);
    }
    const float* Colour(uint32_t handle, int part = 0) { return table.Resolve(handle)->parts[part].render.material.colour; }

    TestModelTable table;
};

TEST_F(ModelPartRecordTest, SetupFillsTheMaterialFromThePartOnce) {
    KLPartGeometry geometry;
    ModelPartRecord part;
    part.colourWords[0] = 0xFF800000u;  // red 255, value -8388608
    part.colourWords[1] = 0x00000005u;
    part.colourWords[2] = 0x33FFFFFFu;  // blue 0x33, value -1
    part.diffuseTexture = 12;
    part.normalMap = 13;
    part.textureScale[0] = 0.0f;
    part.textureScale[1] = 2.0f;
    part.textureOffset[0] = 0.25f;
    part.specularPower = 8.0f;
    part.lightValue = 0.5f;
    part.blendMode = 3;
    part.geometry = &geometry;
    const uint32_t h = table.Add({&part, &part});
    table.Resolve(h)->flags |= kInstanceUsesNormalMap;
    table.Resolve(h)->sourceWord = 0xAB;
    SetUpParts(h);
    ModelPartRenderRecord& r = table.Resolve(h)->parts[1].render;
    EXPECT_EQ(r.flags & kPartSetupDone, kPartSetupDone);
    EXPECT_EQ(r.draw.values[0], -8388608);
    EXPECT_EQ(r.draw.values[1], 5);
    EXPECT_EQ(r.draw.values[2], -1);
    EXPECT_FLOAT_EQ(r.material.colour[0], 1.0f);
    EXPECT_FLOAT_EQ(r.material.colour[2], 0.2f);
    EXPECT_EQ(r.material.diffuse.textures[0], 12);
    EXPECT_EQ(r.material.normal.textures[0], 13);
    EXPECT_FLOAT_EQ(r.material.diffuse.uvTransform[2], 1.0f);
    EXPECT_FLOAT_EQ(r.material.diffuse.uvTransform[3], 2.0f);
    EXPECT_FLOAT_EQ(r.material.specularExponentCode, 30.0f);
    EXPECT_EQ(r.material.blendKind, kBlendGlass);
    EXPECT_EQ(r.draw.sourceWord, 0xABu);
    EXPECT_EQ(r.draw.partIndex, 1u);
    EXPECT_EQ(r.draw.geometry, &geometry);
    EXPECT_EQ(r.instance.runtimeValue, 7u);

    const uint32_t counter = r.material.changeCounter;
    SetUpParts(h);
    EXPECT_EQ(r.material.changeCounter, counter);
    ShowNormalMapsCommand(" 1", nullptr);
    SetUpParts(h);
    EXPECT_EQ(r.material.diffuse.textures[0], 13);
}

TEST_F(ModelPartRecordTest, ColourBatchesShowThePartCount) {
    ModelPartRecord part;
    part.colourWords[1] = 0x80000000u;
    const struct { int parts; float r, g, b; } cases[] = {
        {7, 1.0f, 0.0f, 0.0f}, {5, 0.7529412f, 0.3137255f, 0.0f}, {2, 1.0f, 1.0f, 0.0f}, {1, 0.0f, 128 / 255.0f, 0.0f}};
    for (const auto& c : cases) Instance(c.parts, &part);
    for (uint32_t h = 1; h <= 4; ++h) SetUpParts(h);
    ASSERT_EQ(RunConsoleLine(0, "qenta.toggle_colour_batches"), 1);
    for (uint32_t h = 1; h <= 4; ++h) {
        SetUpParts(h);
        const auto& c = cases[h - 1];
        EXPECT_FLOAT_EQ(Colour(h)[0], c.r) << c.parts;
        EXPECT_FLOAT_EQ(Colour(h)[1], c.g) << c.parts;
        EXPECT_FLOAT_EQ(Colour(h)[2], c.b) << c.parts;
        EXPECT_FLOAT_EQ(Colour(h)[3], 0.0f);
    }
}

TEST_F(ModelPartRecordTest, PassStorageOwnsSharesAndFreesAsItsBitsSay) {
    ModelPartRenderRecord owner, sharer;
    KLRenderBatch* array = AllocModelPartPassBatches(owner, 2, 2);
    ASSERT_NE(array, nullptr);
    ShareModelPartPassBatches(sharer, 2, array + 1);
    CompileModelPartPass(sharer, 0, 4, nullptr);  // an empty pass gets a single batch of its own
    EXPECT_NE(GetModelPartPassBatch(sharer, 4), nullptr);
    EXPECT_EQ(FreeModelPartBatches(sharer), 2);
    EXPECT_EQ(GetModelPartPassBatch(sharer, 2), nullptr);
    EXPECT_EQ(RenderBatchArrayCount(GetModelPartPassBatch(owner, 2)), 2u);  // the owner's array is intact
    EXPECT_EQ(owner.ownedPasses, 1u << 2);

    ModelPartRenderRecord copy(owner);
    EXPECT_EQ(copy.passes[2], nullptr);
    EXPECT_EQ(copy.ownedPasses | copy.presentPasses, 0);
    EXPECT_NE(copy.material.id, owner.material.id);

    EXPECT_EQ(AllocModelPartPassBatches(owner, 0xFFFFFFFFu, 3), nullptr);
    EXPECT_EQ(GetModelPartPassBatch(owner, 3), nullptr);
    EXPECT_EQ(owner.ownedPasses & (1u << 3), 0u);
    CompileModelPartPass(owner, 0, kModelRenderPasses, nullptr);
    EXPECT_EQ(GetModelPartPassBatch(owner, kModelRenderPasses), nullptr);
    ReleaseModelPartPass(owner, 2);
    EXPECT_EQ(owner.ownedPasses, 0u);
}

}  // namespace
