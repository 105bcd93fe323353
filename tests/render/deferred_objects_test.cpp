#include <atomic>
#include <string>
#include <thread>

#include "app/core/thread.h"
#include <vector>

#include "render/render_target.h"
#include "render_device_fixture.h"

namespace {

// Records the walks' calls as text.
std::string g_calls;

class RecordingUser : public KLDeviceUser {
public:
    explicit RecordingUser(char name) : m_name(name) {}
    RecordingUser& operator=(const RecordingUser& other) {
        KLDeviceUser::operator=(other);
        return *this;
    }
    int32_t ReleaseDeviceObjects(int32_t) override { g_calls += std::string("R") + m_name; return 1; }
    void CreateDeviceObjects() override { g_calls += std::string("C") + m_name; }
    void ShareDeviceObjects(KLDeviceUser* first) override {
        g_calls += std::string("S") + m_name + static_cast<RecordingUser*>(first)->m_name;
    }
    char m_name;
};

}  // namespace

TEST(DeviceUser, WalksHandleEachGroupAtItsFirstMemberAndLeaveNoMark) {
    g_calls.clear();
    RecordingUser a('A'), b('B'), c('C');
    b = a;
    EXPECT_EQ(a.GetDeviceUserId(), b.GetDeviceUserId());
    NotifyDeviceUsersLost();
    NotifyDeviceUsersReset();
    EXPECT_NE(g_calls.find("RARBRC"), std::string::npos) << g_calls;
    EXPECT_NE(g_calls.find("CASBACC"), std::string::npos) << g_calls;
    for (const KLDeviceUser* u : {static_cast<KLDeviceUser*>(&a), static_cast<KLDeviceUser*>(&b),
                                  static_cast<KLDeviceUser*>(&c)})
        EXPECT_EQ(u->GetDeviceUserId() & 0x80000000u, 0u);
}

TEST(DeviceUser, NextMemberCreatesWhenTheFirstIsGone) {
    g_calls.clear();
    auto* a = new RecordingUser('A');
    RecordingUser b('B'), c('C');
    b = *a;
    c = *a;
    delete a;
    NotifyDeviceUsersReset();
    EXPECT_NE(g_calls.find("CBSCB"), std::string::npos) << g_calls;
}

TEST(DeviceUser, DestructorRemovesEveryEntryAndProxyDefaults) {
    uint32_t before = DeviceUserCount();
    {
        KLDeviceUserProxy proxy(nullptr, nullptr);
        proxy.Register();
        EXPECT_EQ(DeviceUserCount(), before + 2);
        EXPECT_EQ(proxy.ReleaseDeviceObjects(1), 1);
        proxy.CreateDeviceObjects();
    }
    EXPECT_EQ(DeviceUserCount(), before);
}

using DeviceReset = RenderDeviceTest;

TEST_F(DeviceReset, EveryUserReleasesAndRecreatesWithNothingLeaked) {
    KLTextureDescription d;
    d.width = 32; d.height = 32; d.format = kGfxFmtA8R8G8B8; d.levels = 1; d.source = kTexSourceParameters;
    KLTextureObject texture(d);
    KLTextureObject copy;
    copy = texture;
    ASSERT_EQ(texture.GetTexture(), copy.GetTexture());
    KLRenderTarget target;
    target.SetColourTexture(0, &texture, 0);
    target.UseOwnDepthSurface(kGfxFmtD24S8);
    KLClearRecord clear;
    clear.flags = kClearColour | kClearDepth;
    ASSERT_EQ(target.Begin(clear), kGfxOk);
    target.End(0);
    static int losses, resets;
    losses = resets = 0;
    KLDeviceUserProxy proxy([](int32_t) { ++losses; return 1; }, [](KLDeviceUserProxy*) { ++resets; });

    const int32_t liveBefore = GetVLQueueStats(kVLQueueTextures).liveRecords;
    m_device->GetInspection()->TestSetLost(2);
    ASSERT_EQ(ResetDevice(), kGfxOk);  // the null device refuses while default-pool objects are referenced
    EXPECT_EQ(losses, 1);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(GetVLQueueStats(kVLQueueTextures).liveRecords, liveBefore);
    ASSERT_NE(texture.GetTexture(), nullptr);
    EXPECT_EQ(texture.GetTexture(), copy.GetTexture()) << "the copy shares the first member's new texture";
    EXPECT_NE(texture.GetTexture()->GetDeviceBaseTexture(), nullptr);
    EXPECT_NE(MainDevice.savedBackBuffer, nullptr);
    EXPECT_EQ(target.Begin(clear), kGfxOk) << "surfaces are fetched again at the next bind";
    target.End(0);
    RenderSurfacePool().ReleaseDeviceObjects(1);
}

TEST_F(DeviceReset, FailedResetLeavesBackBufferEmptyAndLaterResetRestoresIt) {
    GfxSurface* held = nullptr;
    ASSERT_EQ(m_device->CreateRenderTarget(8, 8, kGfxFmtA8R8G8B8, 0, 0, 0, &held), kGfxOk);
    m_device->GetInspection()->TestSetLost(2);
    EXPECT_NE(ResetDevice(), kGfxOk);
    EXPECT_EQ(MainDevice.savedBackBuffer, nullptr);
    held->Release();
    EXPECT_EQ(ResetDevice(), kGfxOk);
    EXPECT_NE(MainDevice.savedBackBuffer, nullptr);
}

using DeferredObjects = RenderDeviceTest;

TEST_F(DeferredObjects, ObjectsFromSeveralThreadsReachTheDeviceOnlyThroughTheFlush) {
    std::vector<VLTexture*> textures(64);
    std::vector<VLVertexBuffer*> buffers(64);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = t * 16; i < t * 16 + 16; ++i) {
                VLCreateManagedTexture(16, 16, 1, kGfxFmtA8R8G8B8, &textures[size_t(i)]);
                VLCreateVertexBuffer(64, 0, 0, kGfxPoolManaged, &buffers[size_t(i)]);
                void* data = nullptr;
                buffers[size_t(i)]->Lock(&data, 0);
                memset(data, i, 64);
                buffers[size_t(i)]->Unlock();
            }
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 64; ++i) {
        ASSERT_NE(textures[size_t(i)], nullptr);
        EXPECT_EQ(textures[size_t(i)]->GetDeviceTexture(), nullptr);
        EXPECT_EQ(buffers[size_t(i)]->GetDeviceBuffer(), nullptr);
    }
    EXPECT_EQ(FlushTextureQueue(ReadPerformanceCounterLow(), 0), 64) << "a budget of 0 processes nothing";
    EXPECT_EQ(FlushTextureQueue(0, kVLNoBudget), 0);
    EXPECT_EQ(FlushVertexBufferQueue(0, kVLNoBudget), 0);
    for (int i = 0; i < 64; ++i) {
        EXPECT_NE(textures[size_t(i)]->GetDeviceTexture(), nullptr);
        void* data = nullptr;
        ASSERT_EQ(buffers[size_t(i)]->GetDeviceBuffer()->Lock(0, 0, &data, 0), kGfxOk);
        EXPECT_EQ(static_cast<uint8_t*>(data)[63], uint8_t(i));
        buffers[size_t(i)]->GetDeviceBuffer()->Unlock();
        textures[size_t(i)]->Release();
        buffers[size_t(i)]->Release();
    }
    FlushDeferredQueues(0, kVLNoBudget);
    EXPECT_EQ(GetVLQueueStats(kVLQueueTextures).released, 64u);
}

// The mesher makes buffers on its workers and fills them part by part while the main thread's flush turns them
// into device buffers: every part must land in the device buffer, and each unlock must find the lock it took.
TEST_F(DeferredObjects, BuffersFilledPartByPartOnAWorkerWhileTheMainThreadFlushes) {
    constexpr int kBuffers = 32, kParts = 8;
    constexpr uint32_t kPartBytes = 65536, kBytes = kParts * kPartBytes;
    std::vector<VLVertexBuffer*> vertices(kBuffers, nullptr);
    std::vector<VLIndexBuffer*> indices(kBuffers, nullptr);
    std::atomic<int> failures{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        std::vector<uint8_t> part(kPartBytes);
        for (int i = 0; i < kBuffers; ++i) {
            if (VLCreateVertexBuffer(kBytes, 0, 0, kGfxPoolManaged, &vertices[size_t(i)]) != kGfxOk ||
                VLCreateIndexBuffer(kBytes, 0, kGfxFmtIndex16, kGfxPoolManaged, &indices[size_t(i)]) != kGfxOk) {
                ++failures;
                continue;
            }
            for (int k = 0; k < kParts; ++k) {
                memset(part.data(), k + 1, kPartBytes);
                void* data = nullptr;
                if (vertices[size_t(i)]->Lock(&data, 0) != kGfxOk) { ++failures; continue; }
                memcpy(static_cast<uint8_t*>(data) + size_t(k) * kPartBytes, part.data(), kPartBytes);
                if (vertices[size_t(i)]->Unlock() != kGfxOk) ++failures;
                if (indices[size_t(i)]->Lock(&data, 0, 0) != kGfxOk) { ++failures; continue; }
                memcpy(static_cast<uint8_t*>(data) + size_t(k) * kPartBytes, part.data(), kPartBytes);
                if (indices[size_t(i)]->Unlock() != kGfxOk) ++failures;
            }
        }
        done = true;
    });
    while (!done) {
        FlushVertexBufferQueue(0, kVLNoBudget);
        FlushIndexBufferQueue(0, kVLNoBudget);
    }
    worker.join();
    FlushDeferredQueues(0, kVLNoBudget);
    EXPECT_EQ(failures.load(), 0);
    int lost = 0;
    for (int i = 0; i < kBuffers; ++i) {
        ASSERT_TRUE(vertices[size_t(i)] && indices[size_t(i)]);
        ASSERT_NE(vertices[size_t(i)]->GetDeviceBuffer(), nullptr);
        ASSERT_NE(indices[size_t(i)]->GetDeviceBuffer(), nullptr);
        void* data = nullptr;
        ASSERT_EQ(vertices[size_t(i)]->GetDeviceBuffer()->Lock(0, 0, &data, 0), kGfxOk);
        for (int k = 0; k < kParts; ++k) lost += static_cast<uint8_t*>(data)[size_t(k) * kPartBytes] != uint8_t(k + 1);
        vertices[size_t(i)]->GetDeviceBuffer()->Unlock();
        ASSERT_EQ(indices[size_t(i)]->GetDeviceBuffer()->Lock(0, 0, &data, 0), kGfxOk);
        for (int k = 0; k < kParts; ++k) lost += static_cast<uint8_t*>(data)[size_t(k) * kPartBytes] != uint8_t(k + 1);
        indices[size_t(i)]->GetDeviceBuffer()->Unlock();
        vertices[size_t(i)]->Release();
        indices[size_t(i)]->Release();
    }
    EXPECT_EQ(lost, 0) << "parts written into a copy the flush had already taken";
    FlushDeferredQueues(0, kVLNoBudget);
}

TEST_F(DeferredObjects, FailingImageDoesNotBlockTheTexturesBehindIt) {
    VLTexture* bad = nullptr;
    VLTexture* good = nullptr;
    auto badImage = MakeTestImage(0xBAD, 1);
    auto goodImage = MakeTestImage(4, 4);
    ASSERT_EQ(VLCreateTextureFromFileInMemory(uint32_t(badImage.size()), badImage.data(), &bad), kGfxOk);
    ASSERT_EQ(VLCreateTextureFromFileInMemory(uint32_t(goodImage.size()), goodImage.data(), &good), kGfxOk);
    EXPECT_EQ(FlushTextureQueue(0, kVLNoBudget), 0);
    EXPECT_TRUE(bad->CreationFailed());
    EXPECT_EQ(bad->GetDeviceTexture(), nullptr);
    EXPECT_NE(good->GetDeviceTexture(), nullptr);
    bad->Release();
    good->Release();
    FlushTextureQueue(0, kVLNoBudget);
}

TEST_F(DeferredObjects, PendingRecordRules) {
    VLTexture* t = nullptr;
    ASSERT_EQ(VLCreateManagedTexture(256, 256, 1, kGfxFmtA8R8G8B8, &t), kGfxOk);
    EXPECT_EQ(t->GetCopySize(), 262144u);
    GfxLockedRect rect;
    ASSERT_EQ(t->LockRect(0, &rect, 0), kGfxOk);
    EXPECT_EQ(rect.pitch, 1024);
    EXPECT_EQ(t->LockRect(0, &rect, 0), kGfxErrInvalidCall);
    EXPECT_EQ(FlushTextureQueue(0, kVLNoBudget), 1) << "a locked pending texture stays queued";
    t->UnlockRect(0);
    t->Release();
    t->Release();  // queued once, not twice
    EXPECT_EQ(GetVLQueueStats(kVLQueueTextures).queued, 1u);
    EXPECT_EQ(FlushTextureQueue(0, kVLNoBudget), 0);
    EXPECT_EQ(GetVLQueueStats(kVLQueueTextures).created, 0u) << "released before any flush: never made";

    VLTexture* rt = nullptr;
    ASSERT_EQ(VLCreateTexture(64, 64, 1, kGfxUsageRenderTarget, kGfxFmtA8R8G8B8, kGfxPoolDefault, &rt), kGfxOk);
    EXPECT_FALSE(rt->HasCopy());
    EXPECT_NE(rt->GetDeviceTexture(), nullptr) << "render targets exist at once";
    rt->Release();
    FlushTextureQueue(0, kVLNoBudget);
}

TEST_F(DeferredObjects, LockedPendingBufferStopsTheFlushAndKeepsWhatIsBehindIt) {
    VLVertexBuffer* locked = nullptr;
    VLVertexBuffer* behind = nullptr;
    ASSERT_EQ(VLCreateVertexBuffer(64, 0, 0, kGfxPoolManaged, &locked), kGfxOk);
    ASSERT_EQ(VLCreateVertexBuffer(64, 0, 0, kGfxPoolManaged, &behind), kGfxOk);
    void* data = nullptr;
    ASSERT_EQ(locked->Lock(&data, 0), kGfxOk);
    EXPECT_EQ(FlushVertexBufferQueue(0, kVLNoBudget), 2);
    EXPECT_EQ(behind->GetDeviceBuffer(), nullptr) << "the flush stops at the locked buffer";
    EXPECT_EQ(locked->Unlock(), kGfxOk);
    EXPECT_EQ(FlushVertexBufferQueue(0, kVLNoBudget), 0);
    EXPECT_NE(locked->GetDeviceBuffer(), nullptr);
    EXPECT_NE(behind->GetDeviceBuffer(), nullptr);
    locked->Release();
    behind->Release();
    FlushVertexBufferQueue(0, kVLNoBudget);
}

TEST_F(DeferredObjects, MipLevelsFilledWhilePendingReachTheDevice) {
    VLTexture* t = nullptr;
    ASSERT_EQ(VLCreateManagedTexture(4, 4, 3, kGfxFmtA8R8G8B8, &t), kGfxOk);
    GfxLockedRect rect;
    ASSERT_EQ(t->LockRect(1, &rect, 0), kGfxOk);
    EXPECT_EQ(rect.pitch, 8);
    memset(rect.bits, 0x5A, 2 * 8);
    t->UnlockRect(1);
    FlushTextureQueue(0, kVLNoBudget);
    ASSERT_EQ(t->GetDeviceTexture()->LockRect(1, &rect, nullptr, 0), kGfxOk);
    EXPECT_EQ(static_cast<uint8_t*>(rect.bits)[0], 0x5A);
    t->GetDeviceTexture()->UnlockRect(1);
    ASSERT_EQ(t->GetDeviceTexture()->LockRect(0, &rect, nullptr, 0), kGfxOk);
    EXPECT_EQ(static_cast<uint8_t*>(rect.bits)[0], 0) << "level 0 is not overwritten by level 1";
    t->GetDeviceTexture()->UnlockRect(0);
    t->Release();
    FlushTextureQueue(0, kVLNoBudget);
}
