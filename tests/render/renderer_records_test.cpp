#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "render/deferred_objects.h"
#include "render/env_probe.h"
#include "render/jpeg_decoder_stream.h"
#include "render/light_value_list.h"
#include "render/render_target_texture.h"
#include "render_device_fixture.h"

using RendererRecords = RenderDeviceTest;

TEST_F(RendererRecords, PendingTextBuffersAreQueuedOnceAndLoseOneReference) {
    VLVertexBuffer* vb = nullptr;
    ASSERT_EQ(VLCreateVertexBuffer(64, kGfxUsageWriteOnly, 0, kGfxPoolManaged, &vb), kGfxOk);
    FlushVertexBufferQueue(0, kVLNoBudget);
    ASSERT_NE(vb->GetDeviceBuffer(), nullptr);
    vb->AddRef();  // the text renderer's reference
    VLVertexBuffer* queuedTwice = nullptr;
    ASSERT_EQ(VLCreateVertexBuffer(64, kGfxUsageWriteOnly, 0, kGfxPoolManaged, &queuedTwice), kGfxOk);
    queuedTwice->AddRef();
    std::vector<VLVertexBuffer*> pending = {vb, queuedTwice};
    FlushPendingTextBuffers(pending);
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(GetVLQueueStats(kVLQueueVertexBuffers).queued, 2u) << "the still-queued buffer is not listed again";
    EXPECT_EQ(vb->AddRef(), 2u);
    vb->Release();
    FlushVertexBufferQueue(0, kVLNoBudget);
    EXPECT_EQ(vb->GetState(), uint32_t(kVLCreated)) << "its own reference keeps it";
    vb->Release();
    queuedTwice->Release();
}

TEST_F(RendererRecords, TargetWithTextureCopiesClearingItsSecondWord) {
    KLTextureDescription d;
    d.width = 16; d.height = 16; d.format = kGfxFmtA8R8G8B8; d.levels = 1; d.source = kTexSourceParameters;
    KLRenderTargetWithTexture a;
    a.texture = KLTextureObject(d);
    a.word0 = 3;
    a.word1 = 4;
    for (uint32_t i = 0; i < 7; ++i) a.words[i] = 10 + i;
    KLRenderTargetWithTexture b(a);
    EXPECT_EQ(b.word0, 3u);
    EXPECT_EQ(b.word1, 0u);
    EXPECT_EQ(b.words[6], 16u);
    EXPECT_NE(b.texture.GetTexture(), nullptr);
    EXPECT_EQ(b.texture.GetTexture(), a.texture.GetTexture());
}

TEST_F(RendererRecords, DeletingAProbeFreesItsTextureObject) {
    const int32_t before = GetVLQueueStats(kVLQueueTextures).liveRecords;
    KLTextureDescription d;
    d.width = 8; d.height = 8; d.format = kGfxFmtA8R8G8B8; d.levels = 1; d.source = kTexSourceParameters;
    auto* probe = new KLEnvProbe;
    probe->textureObject = new KLTextureObject(d);
    EXPECT_EQ(GetVLQueueStats(kVLQueueTextures).liveRecords, before + 1);
    delete probe;
    FlushTextureQueue(0, kVLNoBudget);
    EXPECT_EQ(GetVLQueueStats(kVLQueueTextures).liveRecords, before);

    const struct { int32_t value, stored; } cases[] = {{-5, 1}, {0, 1}, {1, 1}, {25, 25}, {50, 50}, {51, 50}};
    KLEnvProbe p;
    for (const auto& c : cases) {
        SetEnvProbeUpdateInterval(&p, c.value);
        EXPECT_EQ(p.updateInterval, c.stored) << c.value;
    }
    SetEnvProbeUpdateInterval(nullptr, 3);
}

TEST(RendererRecordsPlain, LightListLookupGivesThePositionOrZero) {
    const uint32_t values[] = {7, 9, 11};
    EXPECT_EQ(FindInLightList(9), 0) << "no list yet";
    LightValueList = {values, 3};
    const struct { uint32_t value; int32_t position; } cases[] = {{9, 1}, {11, 2}, {7, 0}, {5, 0}};
    for (const auto& c : cases) EXPECT_EQ(FindInLightList(c.value), c.position) << c.value;
    LightValueList = {};
}

TEST(RendererRecordsPlain, MemoryStreamReadsWhatIsLeftAndFlagsTheEnd) {
    const uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::unique_ptr<jpeg_decoder_stream> stream(new jpeg_decoder_memory_stream(data, sizeof data));
    const struct { uint32_t n, got; bool end; uint8_t first; } cases[] = {
        {4, 4, false, 0}, {6, 6, false, 4}, {3, 0, true, 0xEE}, {0, 0, false, 0xEE}};
    for (const auto& c : cases) {
        uint8_t buffer[16];
        std::fill(std::begin(buffer), std::end(buffer), uint8_t(0xEE));
        bool end = false;
        EXPECT_EQ(stream->read(buffer, c.n, &end), c.got) << c.n;
        EXPECT_EQ(end, c.end) << c.n;
        EXPECT_EQ(buffer[0], c.first) << c.n;
    }
    jpeg_decoder_memory_stream tail(data, sizeof data);
    uint8_t buffer[16];
    bool end = false;
    EXPECT_EQ(tail.read(buffer, 16, &end), 10u);
    EXPECT_TRUE(end);
    EXPECT_EQ(tail.position(), 10u);
}
