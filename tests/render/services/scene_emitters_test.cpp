#include "render/services/scene_emitters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "app/core/byte_io.h"
#include "render/view.h"

namespace {

Vec3 SceneEmittersV(float x, float y, float z) { return MakeVec3(x, y, z); }

struct Block {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kSceneEmitterBlockSize, 0);
    void I32(size_t at, int32_t v) { std::memcpy(&bytes[at], &v, 4); }
    void I16(size_t at, int16_t v) { std::memcpy(&bytes[at], &v, 2); }
    void F32(size_t at, float v) { std::memcpy(&bytes[at], &v, 4); }
    Block(int32_t capacity = 100) {
        I32(0, capacity);
        I32(16, 100);   // life 100..100 ticks
        I32(20, 100);
        F32(24, 1.0f);  // size 1..1
        F32(28, 1.0f);
        F32(72, 1.0f);  // size over life 1 -> 1
        F32(76, 1.0f);
        F32(88, 1.0f);  // scale
        bytes[80] = 10; bytes[81] = 20; bytes[82] = 200; bytes[83] = 255;  // birth: b, g, r, a
        bytes[84] = 10; bytes[85] = 20; bytes[86] = 100; bytes[87] = 0;    // death
    }
};

class SceneEmitters : public ::testing::Test {
protected:
    void SetUp() override {
        g_SceneEmitterSettings = SceneEmitterSettings{};
        g_SceneEmitterSettings.frustumCheck = 0;
        InitSceneEmitterTable(1);
        ClearScenePointLists();
        // A view of its own, whatever earlier tests left behind.
        CurrentView = KLViewState{};
        ViewHoldSwitches = ViewHoldSwitchSet{};
        BuildPerspectiveMatrix(CurrentView.projection, 1.2f, 1.0f, 1.0f, 10000.0f);
        SetViewCamera(SceneEmittersV(0, 0, 0), SceneEmittersV(0, 1, 0), SceneEmittersV(0, 0, 1));  // looking along +y
    }
    void TearDown() override { InitSceneEmitterTable(0); }
    int32_t Make(const Block& b) { return CreateSceneEmitter(b.bytes.data(), b.bytes.size()); }
    void Fill(int32_t id, int32_t n, float y0 = 10.0f) {
        SceneEmitter* e = GetSceneEmitter(id);
        for (int32_t i = 0; i < n; ++i) e->particles[i] = SceneParticle{0, y0 + float(i), 0, 0, 0, 0, 0, 0};
        e->particleCount = n;
    }
};

TEST_F(SceneEmitters, CreationReadsTheBlockAndRefusesWhatDoesNotFit) {
    struct Case { int32_t asked, divisor, capacity; } cases[] = {{5000, 1, 2048}, {5000, 4, 512}, {100, 4, 100},
                                                                  {0, 1, 0}};
    for (const Case& c : cases) {
        g_SceneEmitterSettings.particleDivisor = c.divisor;
        const int32_t id = Make(Block(c.asked));
        ASSERT_GT(id, 0);
        EXPECT_EQ(GetSceneEmitter(id)->capacity, c.capacity) << c.asked << "/" << c.divisor;
    }
    g_SceneEmitterSettings.particleDivisor = 1;
    const SceneEmitter* e = GetSceneEmitter(1);
    EXPECT_EQ(e->birthColour[0], 200);  // red from the block's third byte
    EXPECT_EQ(e->colourRange[0], -100);
    EXPECT_EQ(e->colourRange[3], -255);
    EXPECT_EQ(e->emission, 1);
    EXPECT_LT(e->seed, 1000u);
    EXPECT_EQ(e->next, 1);

    Block bad(-1);
    EXPECT_EQ(Make(bad), 0);
    Block grid;
    grid.I16(172, 9);
    EXPECT_EQ(Make(grid), 0);
    Block shortBlock;
    shortBlock.bytes.resize(kSceneEmitterBlockSize - 1);
    EXPECT_EQ(Make(shortBlock), 0);
    EXPECT_EQ(CreateSceneEmitter(nullptr, 0), 0);

    InitSceneEmitterTable(1);
    for (int i = 0; i < kMaxSceneEmitters; ++i) ASSERT_EQ(Make(Block(4)), i + 1);
    EXPECT_EQ(Make(Block(4)), 0);  // all 256 used
    InitSceneEmitterTable(0);
    EXPECT_EQ(Make(Block(4)), 0);  // switched off
}

TEST_F(SceneEmitters, AlphaParticlesInFrontAreDrawnFarToNear) {
    const int32_t id = Make(Block());
    SceneEmitter* e = GetSceneEmitter(id);
    const float ys[] = {5.0f, -3.0f, 40.0f, 12.0f, -20.0f, 7.0f};
    for (int i = 0; i < 6; ++i) e->particles[i] = SceneParticle{0, ys[i], 0, 0, 0, 0, 0, 0};
    e->particles[5].age = kDeadParticleAge;
    e->particleCount = 6;
    std::vector<EmitterBatch> batches;
    ASSERT_EQ(BuildSceneEmitterBatches(id, batches), 1);
    EXPECT_EQ(batches[0].particles, (std::vector<int32_t>{2, 3, 0}));
    ASSERT_EQ(batches[0].vertices.size(), 12u);
    // Camera-facing quads: the first corner is p - R - U with (u, v + dv).
    const float* right = CurrentView.inverseView.m[0];
    const float* up = CurrentView.inverseView.m[1];
    EXPECT_NEAR(batches[0].vertices[0].x, -right[0] - up[0], 1e-5f);
    EXPECT_NEAR(batches[0].vertices[0].y, 40.0f - right[1] - up[1], 1e-5f);
    EXPECT_NEAR(batches[0].vertices[0].z, -right[2] - up[2], 1e-5f);
    EXPECT_NEAR(std::fabs(right[0]), 1.0f, 1e-5f);
    EXPECT_NEAR(up[2], 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(batches[0].vertices[0].v, 1.0f);
    EXPECT_EQ(batches[0].vertices[0].colour, 0xFFC8140Au);  // age 0: the birth colour
    EXPECT_EQ(batches[0].indices[0], 0);
    EXPECT_EQ(batches[0].indices[1], 0);
    EXPECT_EQ(batches[0].indices[5], 3);
    // Halfway through its life the colour is halfway to the death colour.
    e->particles[2].age = 50;
    BuildSceneEmitterBatches(id, batches);
    EXPECT_EQ(batches[0].vertices[0].colour, 0x7F96140Au);
    // Hidden emitters draw nothing.
    e->flags |= kEmitterHidden;
    EXPECT_EQ(BuildSceneEmitterBatches(id, batches), 0);
}

TEST_F(SceneEmitters, BatchesOfSixtyFourAdvanceTheRing) {
    Block b(200);
    b.I32(8, kEmitterBlendAdd);
    const int32_t id = Make(b);
    std::vector<EmitterBatch> batches;
    Fill(id, 64);
    const int32_t ring = GetSceneEmitterRingIndex(), draws = GetSceneEmitterDrawCount();
    DrawSceneEmitter(id);
    EXPECT_EQ(GetSceneEmitterDrawCount(), draws + 1);
    EXPECT_EQ(GetSceneEmitterRingIndex(), (ring + 1) % kEmitterRingSize);
    Fill(id, 65);
    DrawSceneEmitter(id);
    EXPECT_EQ(GetSceneEmitterDrawCount(), draws + 3);
    BuildSceneEmitterBatches(id, batches);
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].vertices.size(), size_t(kEmitterBatchVertices));
    EXPECT_EQ(batches[0].indices.size(), size_t(kEmitterBatchIndices));
    EXPECT_EQ(batches[1].particles, std::vector<int32_t>{64});  // buffer order for additive
    // The ring wraps from 63 to 0.
    Fill(id, 1);
    while (GetSceneEmitterRingIndex() != kEmitterRingSize - 1) DrawSceneEmitter(id);
    DrawSceneEmitter(id);
    EXPECT_EQ(GetSceneEmitterRingIndex(), 0);
    // The projection's depth terms are restored after a biased draw.
    const float m22 = CurrentView.projection.m[2][2];
    GetSceneEmitter(id)->depthBias = 0.5f;
    DrawSceneEmitter(id);
    EXPECT_EQ(CurrentView.projection.m[2][2], m22);
}

TEST_F(SceneEmitters, PingPongFramesRunUpAndBack) {
    Block b(40);
    b.I16(172, 2);               // 4 columns
    b.I16(176, 2);               // 4 rows
    b.I32(180, 256);             // one frame per tick
    b.I32(184, 1 | 0x10000);     // ping-pong, every particle from frame 0
    b.I32(8, kEmitterBlendAdd);  // buffer order
    const int32_t id = Make(b);
    SceneEmitter* e = GetSceneEmitter(id);
    for (int i = 0; i < 32; ++i) e->particles[i] = SceneParticle{0, 10, 0, uint32_t(i), 0, 0, 0, 0};
    e->particleCount = 32;
    std::vector<EmitterBatch> batches;
    ASSERT_EQ(BuildSceneEmitterBatches(id, batches), 1);
    for (int i = 0; i < 32; ++i) {
        const int f = i % 30, want = f > 15 ? 30 - f : f;  // 0..15, 14..1, 0, 1
        const EmitterVertex& corner = batches[0].vertices[size_t(i) * 4 + 1];  // (fu, fv)
        const int frame = int(corner.u * 4 + 0.5f) + 4 * int(corner.v * 4 + 0.5f);
        EXPECT_EQ(frame, want) << "age " << i;
    }
}

TEST_F(SceneEmitters, TheParticleGeneratorFollowsItsRecurrence) {
    auto ror5 = [](uint32_t v) { return (v >> 5) | (v << 27); };
    auto lcg = [](uint32_t v) { return v * 7351u + 10437777u; };
    ParticleRandomSeed(12345u);
    uint32_t x = ror5(lcg(ror5(lcg(12345u))));
    for (int i = 0; i < 5; ++i) {
        x = ror5(lcg(x));
        EXPECT_EQ(ParticleRandomNext(), x);
    }
    ParticleRandomSeed(1u);
    const uint32_t next = ror5(lcg(ror5(lcg(ror5(lcg(1u))))));
    EXPECT_EQ(ParticleRandomBelow(10), (10u * (next & 0xFFFFu)) >> 16);
    EXPECT_LT(ParticleRandomScaled(2.0f), 2.0f);
}

TEST_F(SceneEmitters, PointListsArePlacedAndCheckedAgainstTheirRecord) {
    ByteWriter w;
    w.I32(2);
    w.U32(16);
    w.Zeros(8);
    for (float f : {1.0f, 2.0f, 3.0f, 9.0f, -1.0f, 0.0f, 4.0f, 9.0f}) w.F32(f);
    SceneLoadPlacement placement;
    placement.scale = 10.0f;
    placement.offset = SceneEmittersV(1, 1, 1);
    const int32_t id = RegisterScenePointList(w.Bytes().data(), w.Size(), placement);
    ASSERT_EQ(id, 1);
    const std::vector<Vec4>& points = *GetScenePointList(id);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_FLOAT_EQ(points[0].x, 11.0f);
    EXPECT_FLOAT_EQ(points[1].z, 41.0f);
    EXPECT_EQ(points[1].w, 0.0f);
    std::vector<uint8_t> truncated = w.Bytes();
    truncated.resize(truncated.size() - 1);
    EXPECT_EQ(RegisterScenePointList(truncated.data(), truncated.size(), placement), 0);
    std::vector<uint8_t> huge = w.Bytes();
    huge[0] = 0xFF; huge[1] = 0xFF; huge[2] = 0xFF; huge[3] = 0x7F;
    EXPECT_EQ(RegisterScenePointList(huge.data(), huge.size(), placement), 0);
    for (int i = 2; i <= kMaxScenePointLists; ++i)
        ASSERT_EQ(RegisterScenePointList(w.Bytes().data(), w.Size(), placement), i);
    EXPECT_EQ(AllocScenePointListId(), 0);
    EXPECT_EQ(RegisterScenePointList(w.Bytes().data(), w.Size(), placement), 0);
}

}  // namespace
