#include <cstdlib>
#include <random>
#include <vector>

#include "app/core/byte_io.h"
#include "app/engine_frame.h"
#include "app/core/hash.h"
#include "platform/gfx/gfx.h"
#include "render/texture_files.h"
#include "render_device_fixture.h"
#include "tests/support/regression_inputs.h"

namespace {

struct Colour {
    uint8_t c0, c1, c2, a;
};

// A ".p32" file: header, palette (red, green, blue, alpha), one index per pixel.
std::vector<uint8_t> MakeP32(uint16_t w, uint16_t h, Colour first = {200, 100, 50, 255}, Colour second = {0, 0, 0, 255}) {
    ByteWriter out;
    out.U32(0);
    out.U16(w);
    out.U16(h);
    for (int i = 0; i < 10; ++i) out.U8(0);
    for (int i = 0; i < 256; ++i) {
        Colour c = i == 0 ? first : (i == 1 ? second : Colour{0, 0, 0, 255});
        out.U8(c.c0); out.U8(c.c1); out.U8(c.c2); out.U8(c.a);
    }
    for (size_t i = 0; i < size_t(w) * h; ++i) out.U8(uint8_t(i & 1));
    return out.Bytes();
}

// A mip-chain file of levels w x h halving, palette (blue, green, red, alpha) on the first level only.
std::vector<uint8_t> MakeMipChain(uint32_t w, uint32_t h, uint16_t levels, Colour c = {10, 20, 30, 255}) {
    ByteWriter out;
    out.U16(0);
    out.U16(levels);
    out.U32(0);
    for (uint16_t l = 0; l < levels; ++l) {
        out.U16(0);
        out.U16(l == 0 ? 256 : 0);
        out.U32(w);
        out.U32(h);
        if (l == 0)
            for (int i = 0; i < 256; ++i) { out.U8(c.c0); out.U8(c.c1); out.U8(c.c2); out.U8(c.a); }
        for (size_t i = 0; i < size_t(w) * h; ++i) out.U8(0);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return out.Bytes();
}

std::vector<uint8_t> WithContainer(const std::vector<uint8_t>& image, uint8_t flags, uint32_t alpha) {
    ByteWriter out;
    out.U32(kTextureContainerMagic);
    out.U32(0);
    out.U32(32);
    out.U32(0);
    out.U8(flags); out.U8(0); out.U8(0); out.U8(0);
    out.U32(0);
    out.U32(0);
    out.U32(alpha);
    std::vector<uint8_t> v = out.Bytes();
    v.insert(v.end(), image.begin(), image.end());
    return v;
}

uint32_t Level0Texel(int32_t handle, uint32_t x = 0) {
    VLTexture* t = static_cast<VLTexture*>(KLTextureManager::GetEntry(handle)->texture);
    FlushTextureQueue(0, kVLNoBudget);
    GfxLockedRect rect;
    if (!t->GetDeviceTexture() || t->GetDeviceTexture()->LockRect(0, &rect, nullptr, 0) != kGfxOk) return 0xDEADu;
    uint32_t v;
    memcpy(&v, static_cast<uint8_t*>(rect.bits) + x * 4, 4);
    t->GetDeviceTexture()->UnlockRect(0);
    return v;
}

}  // namespace

using TextureTable = RenderDeviceTest;

TEST_F(TextureTable, AllocationFillsTheTableAndReusesTheLastFreedHandle) {
    for (uint32_t i = 1; i <= kTextureTableSize; ++i) ASSERT_EQ(KLTextureManager::AllocateEntry(), int32_t(i));
    EXPECT_EQ(KLTextureManager::AllocateEntry(), 0);
    EXPECT_EQ(KLTextureManager::Release(700), 1);
    EXPECT_EQ(KLTextureManager::AllocateEntry(), 700);
    EXPECT_EQ(KLTextureManager::Release(0), 0);
    EXPECT_EQ(KLTextureManager::Release(2049), 0);
    KLTextureManager::SetPersistent(5);
    EXPECT_EQ(KLTextureManager::Release(5), 1);
    EXPECT_EQ(KLTextureManager::IsUsable(5), 1) << "persistent entries are never freed";
}

// Finds by key answer what a scan of the table would (the lowest matching handle) while entries are made, renamed,
// freed and reused, with many entries to a key and many keys.
TEST_F(TextureTable, FindsByKeyAnswerTheLowestMatchingEntryAsTheTableChanges) {
    std::mt19937 random(7);
    std::vector<uint32_t> keys(600);
    for (uint32_t& k : keys) k = random();
    keys[0] = 0;
    auto anyKey = [&] { return keys[random() % keys.size()]; };
    auto scan = [](uint32_t key, uint32_t excluded) {
        for (uint32_t h = 1; h <= KLTextureManager::HighWater(); ++h) {
            const KLTextureEntry& e = *KLTextureManager::GetEntry(int32_t(h));
            if (e.key == key && !(e.flags & (kTexReleased | excluded))) return int32_t(h);
        }
        return 0;
    };
    std::vector<int32_t> live;
    for (int step = 0; step < 12000; ++step) {
        uint32_t op = random() % 8;
        if (op < 4 || live.empty()) {
            int32_t h = KLTextureManager::AllocateEntry();
            if (!h) continue;
            KLTextureManager::SetKey(h, anyKey());
            KLTextureManager::GetEntry(h)->flags =
                (random() % 4 == 0 ? kTexShared : 0) | (random() % 4 == 0 ? kTexNormalMap : 0);
            live.push_back(h);
        } else {
            size_t i = random() % live.size();
            if (op < 6) {
                KLTextureManager::SetKey(live[i], anyKey());
            } else {
                KLTextureManager::FreeEntry(live[i]);
                live[i] = live.back();
                live.pop_back();
            }
        }
        if (step % 1000 != 999) continue;
        for (uint32_t key : keys) {
            ASSERT_EQ(KLTextureManager::FindByKey(key), scan(key, 0)) << key;
            ASSERT_EQ(KLTextureManager::FindLoaded(key), scan(key, kTexNormalMap)) << key;
            int32_t unshared = scan(key, kTexShared);
            int32_t refs = unshared ? KLTextureManager::GetEntry(unshared)->refs.load() : 0;
            ASSERT_EQ(KLTextureManager::FindByKeyAndAddRef(key), unshared) << key;
            if (unshared) {
                EXPECT_EQ(KLTextureManager::GetEntry(unshared)->refs.load(), refs + 1);
            }
        }
    }
    KLTextureManager::ResetTable();
    EXPECT_EQ(KLTextureManager::FindByKey(keys[1]), 0) << "an emptied table finds nothing";
}

TEST_F(TextureTable, BindingSkipsRepeatsAndRebindsATextureThatBecameRealOrWasReplacedOnTheDevice) {
    m_device->SetTexture(0, nullptr);
    KLTextureManager::BindMain(0, 0);
    GfxBaseTexture* bound = nullptr;
    m_device->GetTexture(0, &bound);
    EXPECT_EQ(bound, KLTextureManager::BlackTexture()->GetDeviceBaseTexture()) << "handle 0 binds opaque black";
    if (bound) bound->Release();
    uint32_t before = m_device->GetInspection()->GetFrameStateChanges();
    KLTextureManager::BindMain(0, 0);
    EXPECT_EQ(m_device->GetInspection()->GetFrameStateChanges(), before);
    // A drawer that sets the stage itself (a movie's planes, say) leaves the device, not a record, to say what
    // is bound: the next bind of black sends it again.
    m_device->SetTexture(0, nullptr);
    KLTextureManager::BindMain(0, 0);
    m_device->GetTexture(0, &bound);
    EXPECT_EQ(bound, KLTextureManager::BlackTexture()->GetDeviceBaseTexture());
    if (bound) bound->Release();

    VLTexture* t = nullptr;
    VLCreateManagedTexture(4, 4, 1, kGfxFmtA8R8G8B8, &t);
    int32_t h = KLTextureManager::RegisterTexture(t);
    KLTextureManager::BindMain(1, h);  // still pending: the stage gets nothing yet
    FlushTextureQueue(0, kVLNoBudget);
    KLTextureManager::BindMain(1, h);
    m_device->GetTexture(1, &bound);
    EXPECT_EQ(bound, t->GetDeviceBaseTexture());
    if (bound) bound->Release();
    KLTextureManager::Release(h);
}

TEST_F(TextureTable, AnimationFramesAreReleasedWithTheirOwnerAndStepperLoops) {
    int32_t own = KLTextureManager::AllocateEntry(), a = KLTextureManager::AllocateEntry(),
            b = KLTextureManager::AllocateEntry();
    EXPECT_EQ(KLTextureManager::CreateAnimation(kTexAnimLoop, own, 10.0f), 0);
    EXPECT_EQ(KLTextureManager::CreateAnimation(kTexAnimLoop, own, 10.0f), 1);
    KLTextureManager::AddAnimationFrame(own, a);
    KLTextureManager::AddAnimationFrame(own, b);
    EXPECT_EQ(KLTextureManager::GetEntry(own)->animation->lastFrame, 2u);
    KLTextureManager::Release(own);
    EXPECT_EQ(KLTextureManager::IsUsable(a), 0);
    EXPECT_EQ(KLTextureManager::IsUsable(b), 0);

    int32_t full = KLTextureManager::AllocateEntry();
    KLTextureManager::CreateAnimation(kTexAnimPingPong | kTexAnimLoop, full, 10.0f);
    EXPECT_EQ(KLTextureManager::GetEntry(full)->animation->mode, uint32_t(kTexAnimModePingPong));
    for (int i = 0; i < 130; ++i) KLTextureManager::AddAnimationFrame(full, full);
    EXPECT_EQ(KLTextureManager::GetEntry(full)->animation->frameCount, kTextureAnimMaxFrames);
    EXPECT_EQ(KLTextureManager::GetEntry(full)->animation->lastFrame, kTextureAnimMaxFrames - 1);
    KLTextureManager::Release(full);

    EngineTimeCounter = 1000;
    TextureAnimStepper s;
    s.Init(3, 2);
    EngineTimeCounter = 1250;
    s.Step(100, 4);
    EXPECT_EQ(s.currentFrame, 2);
}

using TextureLoading = RenderDeviceTest;

TEST_F(TextureLoading, P32LoadsSharesByNameAndKeysTheMagentaColour) {
    WriteFile("models/room1/textures/rock.p32", MakeP32(2, 1, {255, 0, 255, 255}, {0, 0, 0, 255}));
    int32_t h = KLTextureManager::LoadTexture("rock", nullptr, 0);
    ASSERT_NE(h, 0);
    EXPECT_EQ(KLTextureManager::LoadTexture("rock", nullptr, 0), h);
    EXPECT_EQ(KLTextureManager::GetEntry(h)->refs.load(), 2);
    int32_t normal = KLTextureManager::LoadTexture("rock", nullptr, kTexNormalMap);
    EXPECT_NE(normal, 0);
    EXPECT_NE(normal, h);
    EXPECT_EQ(Level0Texel(h, 0), 0x00000000u) << "the key colour becomes fully transparent";
    EXPECT_EQ(Level0Texel(h, 1), 0xFF000001u) << "opaque black gets blue 1";
    EXPECT_TRUE(KLTextureManager::HasAlpha(h));
    // A name that carries another format's extension (a map's ".dds") is read from the ".p32" of its name.
    WriteFile("textures/deck/plate.p32", MakeP32(2, 1));
    const int32_t plate = KLTextureManager::LoadTexture("textures\\deck\\plate.dds", nullptr, 0);
    EXPECT_NE(plate, 0);
    EXPECT_EQ(KLTextureManager::LoadTexture("textures\\deck\\other.dds", nullptr, 0), 0);
}

TEST_F(TextureLoading, MipChainSiblingWinsOverP32) {
    WriteFile("models/room1/textures/wall.p32", MakeP32(4, 4));
    WriteFile("models/room1/textures/wall.mmp", MakeMipChain(4, 4, 3, {10, 20, 30, 255}));
    int32_t h = KLTextureManager::LoadTexture("wall", nullptr, 0);
    ASSERT_NE(h, 0);
    EXPECT_EQ(KLTextureManager::GetEntry(h)->levels, 3u);
    EXPECT_EQ(Level0Texel(h), 0xFF1E140Au);
}

// Texel (x, y) of a level read back through the device's surface loader as A8R8G8B8.
uint32_t DecodedTexel(GfxDevice* device, GfxTexture* texture, uint32_t level, uint32_t x, uint32_t y) {
    GfxSurface* level0 = nullptr;
    GfxSurface* plain = nullptr;
    GfxSurfaceDesc d;
    uint32_t v = 0xDEADu;
    if (texture->GetSurfaceLevel(level, &level0) == kGfxOk && level0->GetDesc(&d) == kGfxOk &&
        device->CreateOffscreenPlainSurface(d.width, d.height, kGfxFmtA8R8G8B8, kGfxPoolSystemMem, &plain) == kGfxOk &&
        D3DXLoadSurfaceFromSurface(plain, nullptr, nullptr, level0, nullptr, nullptr, kGfxDefault, 0) == kGfxOk) {
        GfxLockedRect rect;
        if (plain->LockRect(&rect, nullptr, 0) == kGfxOk) {
            memcpy(&v, static_cast<uint8_t*>(rect.bits) + size_t(y) * rect.pitch + x * 4, 4);
            plain->UnlockRect();
        }
    }
    if (plain) plain->Release();
    if (level0) level0->Release();
    return v;
}

bool NearColour(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

TEST_F(TextureLoading, BlockCompressedTargetCompressesLevelZeroAndFiltersTheRest) {
    const TexelSettingsRecord saved = TexelSettings;
    TexelSettings.reducedMipFormat = 1;
    TexelSettings.reducedFormat = kGfxFmtDXT1;
    WriteFile("models/room1/textures/slab.mmp", MakeMipChain(32, 32, 3, {10, 20, 200, 255}));
    WriteFile("models/room1/textures/chip.mmp", MakeMipChain(16, 16, 1, {10, 20, 200, 255}));
    const int32_t slab = KLTextureManager::LoadTexture("slab", nullptr, 0);
    const int32_t chip = KLTextureManager::LoadTexture("chip", nullptr, 0);
    TexelSettings = saved;
    ASSERT_NE(slab, 0);
    ASSERT_NE(chip, 0);

    VLTexture* t = static_cast<VLTexture*>(KLTextureManager::GetEntry(slab)->texture);
    EXPECT_EQ(t->GetFormat(), kGfxFmtDXT1);
    EXPECT_EQ(KLTextureManager::GetEntry(slab)->levels, 3u);
    ASSERT_NE(t->GetDeviceTexture(), nullptr) << "made at once for the surface loader";
    EXPECT_EQ(t->GetDeviceTexture()->GetLevelCount(), 3u);
    // Palette entries are blue, green, red: the texels are red 200, green 20, blue 10 within DXT1's precision.
    for (uint32_t level = 0; level < 3; ++level)
        EXPECT_TRUE(NearColour(DecodedTexel(m_device, t->GetDeviceTexture(), level, 1, 2), 0xC8140Au, 8)) << level;
    // 256 pixels or fewer stay 32-bit.
    EXPECT_EQ(static_cast<VLTexture*>(KLTextureManager::GetEntry(chip)->texture)->GetFormat(), kGfxFmtA8R8G8B8);
}

TEST_F(TextureLoading, ContainerWrappedImageTakesItsAlphaFlags) {
    struct Case { uint32_t alpha; uint8_t flags; uint32_t want, notWant; };
    const Case cases[] = {{249, 0, kTexHasAlpha, 0}, {250, 0, 0, kTexHasAlpha}, {0, 0x10, kTexOneBitAlpha, 0}};
    int n = 0;
    for (const Case& c : cases) {
        std::string name = "box" + std::to_string(n++);
        WriteFile("models/room1/textures/" + name + ".tga", WithContainer(MakeTestImage(2, 2), c.flags, c.alpha));
        int32_t h = KLTextureManager::LoadTexture(name.c_str(), nullptr, 0);
        ASSERT_NE(h, 0) << name;
        uint32_t f = KLTextureManager::GetEntry(h)->flags;
        EXPECT_EQ(f & c.want, c.want) << name;
        EXPECT_EQ(f & c.notWant, 0u) << name;
        EXPECT_EQ(KLTextureManager::GetEntry(h)->width, 2);
    }
}

TEST_F(TextureLoading, DamagedFilesAndUnsafeNamesAreRefused) {
    auto shortP32 = MakeP32(4, 4);
    shortP32.resize(shortP32.size() - 3);
    auto shortChain = MakeMipChain(4, 4, 3);
    shortChain.resize(shortChain.size() - 1);
    auto badChain = MakeMipChain(4, 4, 1);
    badChain[6 + 4] = 7;  // palette count neither 0 nor 256
    auto badContainer = WithContainer(MakeTestImage(2, 2), 0, 255);
    badContainer.resize(20);
    struct Case { const char* file; std::vector<uint8_t> bytes; const char* name; };
    const Case cases[] = {
        {"models/room1/textures/odd.p32", MakeP32(100, 64), "odd"},
        {"models/room1/textures/cut.p32", shortP32, "cut"},
        {"models/room1/textures/tiny.p32", std::vector<uint8_t>(10, 0), "tiny"},
        {"models/room1/textures/chain.mmp", shortChain, "chain"},
        {"models/room1/textures/pal.mmp", badChain, "pal"},
        {"models/room1/textures/head.tga", badContainer, "head"},
        {"models/room1/textures/notimg.tga", std::vector<uint8_t>(40, 1), "notimg"},
    };
    for (const Case& c : cases) {
        WriteFile(c.file, c.bytes);
        EXPECT_EQ(KLTextureManager::LoadTexture(c.name, nullptr, 0), 0) << c.name;
    }
    WriteFile("models/room1/textures/one.p32", MakeP32(1, 1));
    EXPECT_NE(KLTextureManager::LoadTexture("one", nullptr, 0), 0);
    for (const char* name : {"..\\one", "\\one", "/one", "c:one", "a\\..\\one"})
        EXPECT_EQ(KLTextureManager::LoadTexture(name, nullptr, 0), 0) << name;
}

// Files fuzzing found faults with (2 selector bytes, then the file), named ".tga", through the device's own image
// loader: a JPEG with overflowing Huffman tables (its signature sends it to the JPEG decoder, which refuses it) and
// a 17-byte "TGA" claiming 9149 x 9727 pixels (refused from its header). Neither makes an entry.
TEST_F(TextureLoading, FuzzFoundImagesAreRefusedFromTheirHeaders) {
    VLImageLoader = VLImageLoaderHooks();
    int n = 0;
    for (const char* file : {"render_texture-jpeg-dht-via-tga-repro", "render_texture-container-tga-17B-9149x9727.bin"}) {
        SCOPED_TRACE(file);
        std::vector<uint8_t> bytes = RegressionInput("render_texture", file, 2);
        ASSERT_FALSE(bytes.empty());
        const std::string name = "found" + std::to_string(n++);
        WriteFile("models/room1/textures/" + name + ".tga", bytes);
        ConsoleCapture console;
        EXPECT_EQ(KLTextureManager::LoadTexture(name.c_str(), nullptr, 0), 0);
        EXPECT_TRUE(console.Saw("damaged image file")) << console.Take();
    }
}

TEST_F(TextureLoading, RefusedPlainFileLetsTheShortFormLoad) {
    WriteFile("textures/ab.p32", MakeP32(100, 64));
    WriteFile("textures/abXXX000.p32", MakeP32(2, 2));
    const int32_t h = KLTextureManager::LoadTexture("ab", nullptr, 0);
    ASSERT_NE(h, 0);
    EXPECT_EQ(KLTextureManager::GetEntry(h)->width, 2);
}

TEST_F(TextureLoading, MemoryLimitCountsTheChainsOwnFormat) {
    const TexelSettingsRecord saved = TexelSettings;
    // A 64 x 64 chain needs 21845 bytes in A8R8G8B8 and 10922 in a 16-bit format.
    TexelSettings.textureMemoryLimit = 16000;
    WriteFile("models/room1/textures/wide.mmp", MakeMipChain(64, 64, 1));
    EXPECT_EQ(KLTextureManager::LoadTexture("wide", nullptr, 0), 0);
    TexelSettings.reducedMipFormat = 1;
    TexelSettings.reducedFormat = kGfxFmtR5G6B5;
    EXPECT_NE(KLTextureManager::LoadTexture("wide", nullptr, 0), 0);
    TexelSettings = saved;
}

TEST(TextureNames, ShortFormPadsTheFilePart) {
    EXPECT_EQ(ShortTextureName("ab"), "textures\\abXXX000.p32");
    EXPECT_EQ(ShortTextureName("dir\\abcdefg"), "textures\\dir\\abcdefg000.p32");
}
