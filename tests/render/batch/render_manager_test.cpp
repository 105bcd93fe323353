// Render managers: the barrier over their workers and the immediate-mode part draws with their own shader.
#include <atomic>
#include <chrono>
#include <thread>

#include "app/core/task.h"
#include "render/batch/render_manager.h"
#include "render/shader/shader_builder.h"
#include "tests/render/batch/batch_fixture.h"

namespace {

// Draws every part with one shader of its own: position only.
class DepthRenderMan final : public KLRenderManRT {
public:
    void BindBatchShader(KLRenderManContext& context) override {
        SetContextShader(context, shader);
        ++bound;
    }
    void RenderBatch(KLRenderManContext& context) override {
        SetContextStreams(context);
        DrawContextStrip(*context.drawBlock, context);
    }
    void EndBatch(KLRenderManContext&) override { ++ended; }
    const KLCompiledShader* shader = nullptr;
    int bound = 0, ended = 0;
};

class RenderManagerTest : public BatchPathTest {
protected:
    KLRenderManContext Context() {
        KLRenderManContext c;
        c.device = MainDevice.device;
        return c;
    }
};

TEST_F(RenderManagerTest, ManagerDrawsEveryPartOfTheTreeWithItsOwnShader) {
    const int32_t texture = Texture();
    const uint32_t root = table.Add({Part(texture, 1, 3), Part(texture, 1, 5)});
    const uint32_t child = table.Add({Part(texture, 1, 7)});
    const uint32_t hidden = table.Add({Part(texture, 1, 9)});
    table.Resolve(hidden)->flags |= kInstanceHidden;
    table.Resolve(root)->children[0] = child;
    table.Resolve(root)->children[1] = hidden;
    table.Resolve(root)->childCount = 2;
    // The parts' draw values come from their set-up, as the batch builder makes it.
    for (uint32_t h : {root, child})
        for (int32_t i = 0; i < table.Resolve(h)->partCount; ++i)
            SetupModelPartRenderRecord(table.Resolve(h)->parts[i].render, *table.Resolve(h), table.Resolve(h)->parts[i], i);

    KLModelHandleList list;
    CollectModelTree(list, root);
    CollectModelTree(list, 0);
    ASSERT_EQ(list.count, 2);

    ShaderKey key;
    key.AddFeature(uint32_t(BuiltInFragmentIds[kFragPositionTransform]));
    DepthRenderMan manager;
    manager.shader = KLShaderBuilder::FindOrCreateShader(key);
    KLRenderManContext context = Context();
    m_recording->ClearLog();
    RenderModelListWithManager(manager, context, list);
    EXPECT_EQ(DrawnPrimitives(), (std::vector<uint32_t>{3, 5, 7}));
    for (const RecordingDevice::Draw& d : m_recording->draws) EXPECT_EQ(d.vertexShader, manager.shader->VertexShader());
    EXPECT_EQ(manager.bound, 3);
    EXPECT_EQ(manager.ended, 3);
}

TEST_F(RenderManagerTest, BarrierWaitsForTheWorkersOnlyWhenPending) {
    DepthRenderMan manager;
    ASSERT_NE(manager.tasks, nullptr);
    FlushRenderManagerBarrier(manager);
    EXPECT_EQ(manager.tasks->PushedCount(), 0u);

    static std::atomic<int> ran{0};
    ran = 0;
    for (int i = 0; i < 20; ++i)
        manager.tasks->Push([](int, uintptr_t) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++ran;
        }, 0);
    manager.barrierPending = 1;
    FlushRenderManagerBarrier(manager);
    EXPECT_EQ(ran.load(), 20);
    EXPECT_EQ(manager.barrierPending, 0);
    EXPECT_EQ(manager.tasks->PushedCount(), 20u + kRenderManagerBarriers);
    BeginRenderManagerPass(manager);
    EXPECT_EQ(manager.barrierPending, 0);
}

TEST_F(RenderManagerTest, ContextOperationsSkipWhatTheShaderOrStripLacks) {
    const uint32_t h = table.Add({Part(Texture(), 1, 4)});
    SetupModelPartRenderRecord(table.Resolve(h)->parts[0].render, *table.Resolve(h), table.Resolve(h)->parts[0], 0);
    KLRenderManContext context = Context();
    context.instance = table.Resolve(h);
    EXPECT_EQ(SetContextPart(context, 1), 0);
    ASSERT_EQ(SetContextPart(context, 0), 1);

    KLPartGeometry two = *context.drawBlock->geometry;
    two.indexCount = 2;
    KLPartDrawBlock draw = *context.drawBlock;
    draw.geometry = &two;
    m_recording->ClearLog();
    DrawContextStrip(draw, context);
    EXPECT_TRUE(m_recording->draws.empty());

    ShaderKey key;
    key.AddFeature(uint32_t(BuiltInFragmentIds[kFragPositionTransform]));
    SetContextShader(context, KLShaderBuilder::FindOrCreateShader(key));
    const uint32_t calls = m_recording->totalCalls;
    SetContextDiffuseSamplerState(context, kGfxSampMagFilter, kGfxFilterPointTex);
    BindContextDiffuseTexture(context, 0);
    const float colour[4] = {1, 1, 1, 1};
    SetContextPixelConstant(context, GetShaderConstantId("g_ambientColour"), colour);
    EXPECT_EQ(m_recording->totalCalls, calls);
    const Matrix4 m = {};
    SetContextVertexMatrix(context, GetShaderConstantId("g_wvp"), m);
    EXPECT_EQ(m_recording->totalCalls, calls + 1);
}

TEST_F(RenderManagerTest, ModelTreeListDropsHandlesPastItsEnd) {
    const uint32_t h = table.Add({Part(Texture(), 1, 4)});
    KLModelHandleList list;
    for (int i = 0; i < kModelHandleListSize + 1; ++i) CollectModelTree(list, h);
    EXPECT_EQ(list.count, kModelHandleListSize);
}

}  // namespace
