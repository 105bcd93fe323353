// Submission rules, grouping, visibility, environment probes, batch arrays and the list limits.
#include "app/core/console_handler.h"
#include "render/batch/transform_state.h"
#include "render/env_probe.h"
#include "tests/render/batch/batch_fixture.h"

namespace {

class SceneSubmissionTest : public BatchPathTest {
protected:
    void SetUp() override {
        BatchPathTest::SetUp();
        m_texture = Texture();
    }
    uint32_t Model(int32_t mode = 1, int parts = 1) {
        std::vector<const ModelPartRecord*> p;
        for (int i = 0; i < parts; ++i) p.push_back(Part(m_texture, mode, uint32_t(table.entries.size() * 4 + i + 1)));
        return table.Add(p);
    }
    int32_t m_texture = 0;
};

TEST_F(SceneSubmissionTest, ConsecutiveCompatibleModelsShareGroupsOfTwentyFour) {
    for (int i = 0; i < 27; ++i) Model();
    BeginSceneSubmission();
    for (uint32_t h = 1; h <= 25; ++h) SubmitModelForRender(h, &StandardRenderCompiler, kPass, 1);
    ASSERT_EQ(SubmissionGroupCount(), 2);
    EXPECT_EQ(GetSubmissionGroup(0)->modelCount, 24);
    EXPECT_EQ(GetSubmissionGroup(1)->modelCount, 1);
    SubmitModelForRender(26, &StandardRenderCompiler, kPass, 3);  // other flags: a group of its own
    SubmitModelForRender(27, &StandardRenderCompiler, kPass - 1, 3);
    EXPECT_EQ(SubmissionGroupCount(), 4);
    EXPECT_EQ(IsSubmissionOpen(), 1);
    BuildBatchListsFromSubmittedModels();
    EXPECT_EQ(IsSubmissionOpen(), 0);
    EXPECT_EQ(SubmissionGroupCount(), 0);
    EXPECT_EQ(GetBatchList(kBatchListOpaque).count, 27u);
    EXPECT_EQ(PassBatch(27, 0), nullptr);
    EXPECT_NE(GetModelPartPassBatch(table.Resolve(27)->parts[0].render, kPass - 1), nullptr);
}

TEST_F(SceneSubmissionTest, HiddenInstancesAndTheirAttachmentsAreNotSubmitted) {
    const uint32_t parent = Model(), child = Model(), other = Model();
    table.Resolve(parent)->children[0] = child;
    table.Resolve(parent)->childCount = 1;
    table.Resolve(parent)->flags |= kInstanceHidden;
    table.Resolve(other)->children[0] = child;
    table.Resolve(other)->childCount = 12;  // more than the eight slots: only those are visited
    BeginSceneSubmission();
    SubmitModelForRender(parent, &StandardRenderCompiler, kPass, 1);
    EXPECT_EQ(table.Resolve(parent)->submitted, 1);
    EXPECT_EQ(SubmissionGroupCount(), 0);
    SubmitModelForRender(other, &StandardRenderCompiler, kPass, 1);
    BuildBatchListsFromSubmittedModels();
    EXPECT_EQ(GetBatchList(kBatchListOpaque).count, 2u);
    SubmitModelForRender(0, &StandardRenderCompiler, kPass, 1);
    SubmitModelForRender(999, &StandardRenderCompiler, kPass, 1);  // stale: the sentinel has no parts
    SubmitModelForRender(other, &StandardRenderCompiler, kRenderPassCount, 1);
    EXPECT_EQ(SubmissionGroupCount(), 0);
}

TEST_F(SceneSubmissionTest, OutOfViewAndPartlessModelsStillCarryTheirAttachments) {
    const uint32_t outside = Model(), child = Model();
    table.Find(outside)->inView = 0;
    table.Resolve(outside)->children[0] = child;
    table.Resolve(outside)->childCount = 1;
    BeginSceneSubmission();
    SubmitModelForRender(outside, &StandardRenderCompiler, kPass, 0);
    BuildBatchListsFromSubmittedModels();
    EXPECT_EQ(GetBatchList(kBatchListOpaque).count, 1u);
    EXPECT_EQ(GetBatchList(kBatchListOpaque).batches[0], PassBatch(child, 0));
    BeginSceneSubmission();
    SubmitModelForRender(outside, &StandardRenderCompiler, kPass, kSubmitNoVisibilityTest);
    BuildBatchListsFromSubmittedModels();
    EXPECT_EQ(GetBatchList(kBatchListOpaque).count, 2u);

    // An anchor without parts of its own still carries its attachments.
    const uint32_t anchor = Model(1, 0);
    table.Resolve(anchor)->children[0] = child;
    table.Resolve(anchor)->childCount = 1;
    BeginSceneSubmission();
    SubmitModelForRender(anchor, &StandardRenderCompiler, kPass, kSubmitNoVisibilityTest);
    BuildBatchListsFromSubmittedModels();
    ASSERT_EQ(GetBatchList(kBatchListOpaque).count, 1u);
    EXPECT_EQ(GetBatchList(kBatchListOpaque).batches[0], PassBatch(child, 0));
}

TEST_F(SceneSubmissionTest, OccluderTestDecidesForRigidModelsOnly) {
    // Off at start: no instance is box-tested until the console value is set.
    EXPECT_EQ(BoxOcclusionTestValue(), 0);
    RunConsoleLine(0, "dedevirud.bbtest 0.5");
    EXPECT_EQ(BoxOcclusionTestValue(), 1);
    const uint32_t rigid = Model(), skinned = Model();
    table.Resolve(skinned)->skinningKind = kSkinSkeleton;
    table.Find(rigid)->world.m[3][0] = 10.0f;
    static Vec3 seenMin, seenMax;
    BatchServiceHooks.occluderBoxTest = [](const Vec3& a, const Vec3& b) {
        seenMin = a;
        seenMax = b;
        return 0;
    };
    EXPECT_EQ(IsModelVisibleForSubmit(rigid), 0);
    EXPECT_FLOAT_EQ(seenMin.x, 9.0f);
    EXPECT_FLOAT_EQ(seenMax.x, 11.0f);
    EXPECT_EQ(IsModelVisibleForSubmit(skinned), 1);
    RunConsoleLine(0, "dedevirud.bbtest 0");
    EXPECT_EQ(IsModelVisibleForSubmit(rigid), 1);
    BatchServiceHooks.occluderBoxTest = nullptr;
}

TEST_F(SceneSubmissionTest, ProbeNumberAndGetEnvProbeAddressTheSameSlot) {
    KLEnvProbe first, second;
    first.textureHandle = Texture();
    second.textureHandle = Texture();
    second.key = 0x5150;
    second.position[0] = 4.0f;
    EnvProbeTable.probes[0] = &first;
    EnvProbeTable.probes[1] = &second;
    const uint32_t numbered = Model(), asking = Model();
    ModelInstancePart& n = table.Resolve(numbered)->parts[0];
    n.probeNumber = 2;
    UpdatePartEnvironmentProbe(*table.Resolve(numbered), 0);
    EXPECT_EQ(n.render.material.reflection.textures[0], second.textureHandle);
    EXPECT_EQ(GetEnvProbe(2), &second);

    ModelInstancePart& a = table.Resolve(asking)->parts[0];
    a.probeKey = 0x5150;
    table.Find(asking)->quality = 3;
    table.Resolve(asking)->probeLock = 1;
    UpdatePartEnvironmentProbe(*table.Resolve(asking), 0);
    EXPECT_EQ(a.probeKey, 0x5150u);  // locked: the request waits
    table.Resolve(asking)->probeLock = 0;
    UpdatePartEnvironmentProbe(*table.Resolve(asking), 0);
    EXPECT_EQ(a.probeKey, 0u);
    EXPECT_EQ(a.render.material.GetProbeIndex(), 2);
    EXPECT_EQ(a.render.material.reflection.textures[0], second.textureHandle);
    EXPECT_FLOAT_EQ(a.render.material.reflection.parameters[0], 4.0f);
    EXPECT_FLOAT_EQ(a.render.material.probePosition[0], 4.0f);
    EnvProbeTable = KLEnvProbeTableRecord();
}

TEST_F(SceneSubmissionTest, PartsShareOneArrayOfPassBatchesOwnedByTheFirst) {
    const uint32_t h = Model(1, 3);
    ModelInstance& instance = *table.Resolve(h);
    EnsurePassBatches(instance, kPass);
    KLRenderBatch* first = PassBatch(h, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(RenderBatchArrayCount(first), 3u);
    EXPECT_EQ(PassBatch(h, 2), first + 2);
    EXPECT_EQ(instance.parts[0].render.ownedPasses, 1u << kPass);
    EXPECT_EQ(instance.parts[2].render.ownedPasses, 0u);
    EXPECT_EQ(instance.parts[2].render.presentPasses, 1u << kPass);
    EnsurePassBatches(instance, kPass);
    EXPECT_EQ(PassBatch(h, 0), first);
}

TEST_F(SceneSubmissionTest, InstanceSubmittedTwiceCompilesInTurnAndIsListedTwice) {
    const uint32_t h = Model(1, 2);
    BeginSceneSubmission();
    SubmitModelForRender(h, &StandardRenderCompiler, kPass, 1);
    SubmitModelForRender(h, &StandardRenderCompiler, kPass, 1);
    BuildBatchListsFromSubmittedModels();
    EXPECT_EQ(GetBatchList(kBatchListOpaque).count, 4u);
}

TEST_F(SceneSubmissionTest, FullListsAndGroupsRefuseWhatDoesNotFit) {
    for (uint32_t i = 0; i < kBatchListSize + 1; ++i) Model(5);  // additive forward
    BeginSceneSubmission();
    for (uint32_t h = 1; h <= kBatchListSize + 1; ++h) SubmitModelForRender(h, &StandardRenderCompiler, kPass, 1);
    BuildBatchListsFromSubmittedModels();
    EXPECT_EQ(GetBatchList(kBatchListForward).count, kBatchListSize);
    EXPECT_EQ(AppendToBatchList(kBatchListForward, PassBatch(1, 0)), 0);

    // Every submission a group of its own: the 513th finds none left.
    BeginSceneSubmission();
    for (int32_t i = 0; i < kSubmissionGroups + 1; ++i)
        SubmitModelForRender(1 + uint32_t(i % 2), &StandardRenderCompiler, kPass, uint32_t(i) << 1);
    EXPECT_EQ(SubmissionGroupCount(), kSubmissionGroups);
    BuildBatchListsFromSubmittedModels();
    EXPECT_EQ(GetBatchList(kBatchListForward).count, kBatchListSize);
}

TEST_F(SceneSubmissionTest, BeginCopiesTheCurrentCameraAndItsFrustum) {
    SetViewCamera(MakeVec3(5, 6, 7), MakeVec3(0, 0, 0), MakeVec3(0, 0, 1));
    BeginSceneSubmission();
    const KLSubmissionCamera& c = GetSubmissionCamera();
    EXPECT_NEAR(c.position.x, 5.0f, 1e-4f);
    EXPECT_NEAR(c.position.z, 7.0f, 1e-4f);
    const Plane& near = GetSubmissionFrustum().planes[kFrustumNear];
    const Vec3 forward = MakeVec3(-5, -6, -7);
    EXPECT_GT(near.nx * forward.x + near.ny * forward.y + near.nz * forward.z, 0.0f);  // faces into the view
}

TEST_F(SceneSubmissionTest, DeferredListsWithNothingSubmittedDrawNothingAndLeaveTheDefaults) {
    BeginSceneSubmission();
    m_recording->ClearLog();
    RenderDeferredBatchLists();
    EXPECT_TRUE(m_recording->draws.empty());
    uint32_t cull = 0, alphaRef = 0;
    m_inner->GetRenderState(kGfxRsCullMode, &cull);
    m_inner->GetRenderState(kGfxRsAlphaRef, &alphaRef);
    EXPECT_EQ(cull, kGfxCullCCW);
    EXPECT_EQ(alphaRef, 32u);
}

}  // namespace
