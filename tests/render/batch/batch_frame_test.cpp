// Whole frames of the batch path on the recording device: list and pass order, state elision, recompiles,
// shader rebuilds and the parallel compile.
#include <algorithm>
#include <atomic>
#include <tuple>

#include "app/core/task.h"
#include "render/batch/transform_state.h"
#include "render/engine_render.h"
#include "render/shader/shader_builder.h"
#include "tests/render/batch/batch_fixture.h"

namespace {

// Counts the compiles that rebuilt their batch.
class CountingCompiler : public KLRenderCompilerStandard {
public:
    void Compile(KLRenderCompileContext& context) override {
        KLRenderCompilerStandard::Compile(context);
        if (!context.cached) ++rebuilt;
    }
    std::atomic<int> rebuilt{0};
};

class BatchFrameTest : public BatchPathTest {
protected:
    static constexpr uint32_t kInstances = 300;
    static constexpr int kPartsPerInstance = 3;

    // Every instance has three parts; part 1 of every third is translucent (alpha list), part 2 of every fourth
    // additive (forward list) and of every fifth otherwise glass; the rest is opaque with one of two textures.
    void SetUp() override {
        BatchPathTest::SetUp();
        Populate();
    }

    void Populate() {
        const int32_t opaqueA = Texture(), opaqueB = Texture(), translucent = Texture(true);
        for (uint32_t i = 0; i < kInstances; ++i) {
            std::vector<const ModelPartRecord*> parts;
            for (int p = 0; p < kPartsPerInstance; ++p) {
                const uint32_t id = i * kPartsPerInstance + p;
                int32_t texture = (i + p) % 2 ? opaqueA : opaqueB, mode = 1;
                List list = kOpaque;
                if (p == 1 && i % 3 == 0) texture = translucent, mode = 0, list = kAlpha;
                if (p == 2 && i % 4 == 0) mode = 5, list = kForward;
                else if (p == 2 && i % 5 == 0) mode = 3, list = kGlass;
                parts.push_back(Part(texture, mode, id + 1));
                m_expected[list].push_back(id + 1);
            }
            table.Add(parts, float(i));
        }
    }

    enum List { kOpaque, kAlpha, kForward, kGlass, kLists };

    // Deferred lists in submission order, forward and glass back to front.
    std::vector<uint32_t> ExpectedOrder() const {
        std::vector<uint32_t> order(m_expected[kOpaque]);
        order.insert(order.end(), m_expected[kAlpha].begin(), m_expected[kAlpha].end());
        order.insert(order.end(), m_expected[kForward].rbegin(), m_expected[kForward].rend());
        order.insert(order.end(), m_expected[kGlass].rbegin(), m_expected[kGlass].rend());
        return order;
    }

    // No draw of a deferred list but the first of each sends a state the device already holds.
    void ExpectNoRedundantDeferredState() const {
        const size_t opaque = m_expected[kOpaque].size(), alpha = m_expected[kAlpha].size();
        const std::vector<RecordingDevice::Draw>& draws = m_recording->draws;
        ASSERT_GE(draws.size(), opaque + alpha);
        for (size_t i = 0; i < opaque + alpha; ++i) {
            if (i == 0 || i == opaque) continue;
            EXPECT_EQ(draws[i].redundantCalls, 0u) << "draw " << i << " of primitive count " << draws[i].primitiveCount;
        }
    }

    std::vector<uint32_t> m_expected[kLists];
};

TEST_F(BatchFrameTest, FrameDrawsEveryBatchInItsListAndPassOrder) {
    Frame();
    EXPECT_EQ(DrawnPrimitives(), ExpectedOrder());
    ExpectNoRedundantDeferredState();
    // The glass and premultiplied writes build other shaders than the opaque parts.
    const auto& draws = m_recording->draws;
    EXPECT_NE(draws.front().pixelShader, draws.back().pixelShader);
    EXPECT_EQ(GetBatchList(kBatchListOpaque).count, 0u);
    EXPECT_EQ(GetBatchList(kBatchListGlass).count, 0u);
}

TEST_F(BatchFrameTest, SecondIdenticalFrameRecompilesNothingAndSendsNoRedundantState) {
    CountingCompiler compiler;
    Frame(&compiler);
    EXPECT_EQ(compiler.rebuilt.load(), int(kInstances * kPartsPerInstance));
    const std::vector<uint32_t> first = DrawnPrimitives();
    std::vector<uint32_t> firstCalls;
    for (const RecordingDevice::Draw& d : m_recording->draws) firstCalls.push_back(d.stateCalls);

    m_recording->ClearLog();
    compiler.rebuilt = 0;
    Frame(&compiler);
    EXPECT_EQ(compiler.rebuilt.load(), 0);
    EXPECT_EQ(DrawnPrimitives(), first);
    ExpectNoRedundantDeferredState();
    // Within a deferred list the second frame sends what the first sent after its first draw.
    for (size_t i = 1; i < m_expected[kOpaque].size(); ++i)
        EXPECT_EQ(m_recording->draws[i].stateCalls, firstCalls[i]) << i;
}

TEST_F(BatchFrameTest, ElisionSendsFewerStatesThanFullDrawsOfTheSameFrame) {
    Frame();
    m_recording->ClearLog();
    Frame();
    const uint32_t elided = m_recording->totalCalls;
    const std::vector<uint32_t> order = DrawnPrimitives();
    m_recording->ClearLog();
    BatchStateElision = 0;
    Frame();
    BatchStateElision = 1;
    EXPECT_EQ(DrawnPrimitives(), order);
    EXPECT_LT(elided * 2, m_recording->totalCalls);
}

TEST_F(BatchFrameTest, ChangingOneMaterialRecompilesOnlyItsBatches) {
    CountingCompiler compiler;
    Frame(&compiler);
    KLRenderBatch* changed = PassBatch(7, 0);
    KLRenderBatch* other = PassBatch(7, 1);
    const int32_t otherBlock = other->renderStateBlock;
    ASSERT_GE(otherBlock, 0);
    table.Resolve(7)->parts[0].render.material.SetSpecularStrength(0.25f);
    compiler.rebuilt = 0;
    m_recording->ClearLog();
    BeginSceneSubmission();
    for (uint32_t h = 1; h <= kInstances; ++h) SubmitModelForRender(h, &compiler, kPass, kSubmitNoVisibilityTest);
    BuildBatchListsFromSubmittedModels();
    EXPECT_EQ(compiler.rebuilt.load(), 1);
    EXPECT_EQ(changed->renderStateBlock, kStateBlockUnknown);  // reset, looked up again when drawn
    EXPECT_EQ(other->renderStateBlock, otherBlock);
    RenderSubmittedBatchLists();
    EXPECT_EQ(DrawnPrimitives(), ExpectedOrder());
}

TEST_F(BatchFrameTest, SameFrameCompiledOnOneWorkerAndOnFiveDrawsTheSameLog) {
    // The second frame of a run, so that both runs start from the same device state.
    auto run = [&](int workers) {
        KSLTaskScheduler::StopWorkers();
        if (workers > 1) KSLTaskScheduler::StartWorkers(workers);
        table.entries.clear();
        m_parts.clear();
        m_geometry.clear();
        for (auto& e : m_expected) e.clear();
        Populate();
        Frame();
        m_recording->ClearLog();
        Frame();
        std::vector<std::tuple<uint32_t, const void*, const void*, uint32_t>> log;
        for (const RecordingDevice::Draw& d : m_recording->draws)
            log.emplace_back(d.primitiveCount, d.vertexShader, d.pixelShader, d.stateCalls);
        return log;
    };
    const auto one = run(1);
    const auto five = run(5);
    KSLTaskScheduler::StartWorkers(0);
    EXPECT_EQ(one.size(), kInstances * kPartsPerInstance);
    EXPECT_EQ(one, five);
}

}  // namespace

namespace {

class EngineFrameBatchTest : public BatchPathTest {};

TEST_F(EngineFrameBatchTest, EngineFrameDrawsWhatItsSubmittersSubmit) {
    static uint32_t submitted = 0;
    submitted = table.Add({Part(Texture(), 1, 6), Part(Texture(), 5, 9)});
    SceneModelSubmitHook = [] { SubmitModelForRender(submitted, &StandardRenderCompiler, kPass, kSubmitNoVisibilityTest); };
    m_recording->ClearLog();
    EngineBeginScene();
    EXPECT_EQ(IsSubmissionOpen(), 1);
    EnginePresentFrame();
    SceneModelSubmitHook = nullptr;
    std::vector<uint32_t> drawn = DrawnPrimitives();
    drawn.erase(std::remove_if(drawn.begin(), drawn.end(), [](uint32_t n) { return n != 6 && n != 9; }), drawn.end());
    EXPECT_EQ(drawn, (std::vector<uint32_t>{6, 9}));  // the opaque part, then the forward one
    EXPECT_EQ(GetBatchList(kBatchListForward).count, 0u);

    // A frame with nothing submitted still runs the passes and draws no batch.
    m_recording->ClearLog();
    EngineBeginScene();
    EnginePresentFrame();
    EXPECT_TRUE(std::none_of(m_recording->draws.begin(), m_recording->draws.end(),
                             [](const RecordingDevice::Draw& d) { return d.primitiveCount == 6; }));
}

}  // namespace
