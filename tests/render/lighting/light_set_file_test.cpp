// The light-set file: either byte order, shorter headers and records, short counts, a save and reload, and the
// damaged images the load refuses with the set unchanged.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/core/host_file.h"
#include "render/light_set.h"
#include "render/lighting/light_set_file.h"

namespace {

class LightSetFile : public ::testing::Test {
protected:
    void SetUp() override {
        ResetLightSet();
        MaxLightsPerObject = 8;
        QuickSpecular = 0;
    }
    // The set's image with a few lights of its own.
    static std::vector<uint8_t> Image() {
        for (int i = 0; i < 4; ++i) {
            LightRecord& l = g_LightSet.records[i];
            l.InitKind(i == 0 ? kLightOmni : kLightCircular);
            l.SetPlacement({float(i) * 100, 50, -200, 1}, {1, 1, 1, 1}, {0.5f, 0.25f, 1, 1}, {0, 0, 1, 0}, 20, 300);
            l.id = 7000 + i;
        }
        uint32_t size = 0;
        const auto* p = static_cast<const uint8_t*>(PrepareLightSetHeader(&size));
        return std::vector<uint8_t>(p, p + size);
    }
    static void Swap(std::vector<uint8_t>& image) {
        for (size_t i = 0; i + 4 <= image.size(); i += 4) std::swap(image[i], image[i + 3]), std::swap(image[i + 1], image[i + 2]);
    }
    static void PutWord(std::vector<uint8_t>& image, size_t offset, uint32_t v) { std::memcpy(&image[offset], &v, 4); }
    // The record bytes without the words a load rewrites (change stamp, attachment, shadow object).
    static std::vector<uint8_t> Comparable(const LightRecord& r) {
        LightRecord c = r;
        c.changeStamp = 0;
        c.attachment = c.shadowObject = 0;
        const auto* p = reinterpret_cast<const uint8_t*>(&c);
        return std::vector<uint8_t>(p, p + sizeof c);
    }
};

TEST_F(LightSetFile, NativeAndSwappedImagesLoadToTheSameSet) {
    std::vector<uint8_t> native = Image();
    std::vector<uint8_t> swapped = native;
    Swap(swapped);
    ASSERT_EQ(LoadLightSet(native.data(), uint32_t(native.size())), 1);
    std::vector<std::vector<uint8_t>> first;
    for (const LightRecord& r : g_LightSet.records) first.push_back(Comparable(r));
    const LightSetHeader header = g_LightSet.header;
    ResetLightSet();
    ASSERT_EQ(LoadLightSet(swapped.data(), uint32_t(swapped.size())), 1);
    for (int i = 0; i < kLightSetRecords; ++i) EXPECT_EQ(Comparable(g_LightSet.records[i]), first[size_t(i)]) << i;
    EXPECT_EQ(std::memcmp(&header, &g_LightSet.header, sizeof header), 0);
    EXPECT_EQ(g_LightSet.records[0].id, 7000);
    EXPECT_EQ(g_LightSet.header.lightMask, 0xFFFFFFFFu);
}

TEST_F(LightSetFile, ShortHeaderAndRecordsAreReadApartAndZeroFilled) {
    const std::vector<uint8_t> full = Image();
    // Header 100 and records of 200 bytes, 10 of them.
    std::vector<uint8_t> image(100 + 10 * 200, 0);
    std::memcpy(image.data(), full.data(), 100);
    PutWord(image, 16, 100);
    PutWord(image, 20, 200);
    PutWord(image, 24, 10);
    for (int i = 0; i < 10; ++i) std::memcpy(&image[100 + size_t(i) * 200], &full[112 + size_t(i) * 240], 200);
    // Records past the count keep their contents but are switched off; a kind 0 record becomes kind 1.
    g_LightSet.records[20].kind = kLightOmni;
    g_LightSet.records[20].flags = 0;
    g_LightSet.records[21].kind = 0;
    ASSERT_EQ(LoadLightSet(image.data(), uint32_t(image.size())), 1);
    const auto* h = reinterpret_cast<const uint8_t*>(&g_LightSet.header);
    for (int b = 100; b < 112; ++b) EXPECT_EQ(h[b], 0) << b;
    const LightRecord& r = g_LightSet.records[0];
    EXPECT_EQ(r.id, 7000);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
    for (int b = 200; b < 240; ++b) EXPECT_EQ(bytes[b], 0) << b;
    EXPECT_EQ(g_LightSet.records[3].id, 7003);
    EXPECT_EQ(g_LightSet.header.recordCount, 256u);
    EXPECT_EQ(g_LightSet.records[20].kind, kLightOmni);
    EXPECT_TRUE(g_LightSet.records[20].flags & kLightFlagOff);
    EXPECT_EQ(g_LightSet.records[21].kind, kLightCircular);
}

TEST_F(LightSetFile, SaveAndReloadKeepEveryRecordByteButTheRewrittenOnes) {
    std::vector<uint8_t> before = Image();
    g_LightSet.records[2].attachment = 5;
    g_LightSet.records[2].shadowObject = 3;
    MaxLightsPerObject = 6;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("qentara_lightset_test_" + std::to_string(::getpid()) + ".klf")).string();
    ASSERT_EQ(SaveLightSet(path.c_str()), 1);
    std::vector<uint8_t> file;
    ASSERT_EQ(ReadHostFile(path.c_str(), file, 1 << 20), 1);
    std::filesystem::remove(path);
    ASSERT_EQ(file.size(), size_t(kLightSetImageSize));
    uint32_t shadowWord = 1;
    std::memcpy(&shadowWord, &file[112 + 2 * 240 + 200], 4);
    EXPECT_EQ(shadowWord, 0u) << "no run-time handle in the file";
    int32_t budget = 0;
    std::memcpy(&budget, &file[44], 4);
    EXPECT_EQ(budget, 2);
    std::vector<std::vector<uint8_t>> saved;
    for (const LightRecord& r : g_LightSet.records) saved.push_back(Comparable(r));
    ResetLightSet();
    MaxLightsPerObject = 8;
    ASSERT_EQ(LoadLightSet(file.data(), uint32_t(file.size())), 1);
    for (int i = 0; i < kLightSetRecords; ++i) EXPECT_EQ(Comparable(g_LightSet.records[i]), saved[size_t(i)]) << i;
    EXPECT_EQ(g_LightSet.records[2].attachment, 0u);
    EXPECT_EQ(MaxLightsPerObject, 6);
}

TEST_F(LightSetFile, DamagedImagesAreRefusedWithTheSetUnchanged) {
    const std::vector<uint8_t> good = Image();
    struct Case {
        const char* what;
        size_t size;  // 0: the whole image
        size_t offset;
        uint32_t value;
        bool swap;
    } cases[] = {
        {"wrong version", 0, 0, 2, false},
        {"record size 0", 0, 20, 0, false},
        {"header past the image", 0, 16, 100000, false},
        {"records past the image", 0, 16, 200, false},
        {"truncated records", 112 + 100 * 240, 0, 1, false},
        {"swapped, claimed size past the image", 0, 4, 100000, true},
        {"short header", 6, 0, 1, false},
    };
    for (const Case& c : cases) {
        ResetLightSet();
        g_LightSet.records[9].id = 4242;
        const LightSet before = g_LightSet;
        std::vector<uint8_t> image = good;
        PutWord(image, c.offset, c.value);
        if (c.size) image.resize(c.size);
        if (c.swap) Swap(image);
        EXPECT_EQ(LoadLightSet(image.data(), uint32_t(image.size())), 0) << c.what;
        EXPECT_EQ(std::memcmp(&before, &g_LightSet, sizeof before), 0) << c.what;
    }
}

// The budget comes back as stored (a stored -2 is 10: only the per-object lists take at most 8) and is saved
// back as the same word; QuickSpecular follows the magic.
TEST_F(LightSetFile, TheBudgetWordComesBackAsStoredAndQuickSpecularFollowsTheMagic) {
    struct Case {
        int32_t word;
        uint32_t magic;
        int32_t budget, quick;
    } cases[] = {{0, kLightSetMagic, 8, 0}, {-2, kLightSetMagicQuickSpecular, 10, 1}, {5, 0x1234u, 3, 1},
                 {100, kLightSetMagic, -92, 0}, {INT32_MIN, kLightSetMagic, INT32_MAX, 0}};
    for (const Case& c : cases) {
        std::vector<uint8_t> image = Image();
        PutWord(image, 44, uint32_t(c.word));
        PutWord(image, 8, c.magic);
        ASSERT_EQ(LoadLightSet(image.data(), uint32_t(image.size())), 1);
        EXPECT_EQ(MaxLightsPerObject, c.budget) << c.word;
        EXPECT_EQ(QuickSpecular, c.quick) << c.word;
        if (c.word != INT32_MIN) {
            PrepareLightSetHeader(nullptr);
            EXPECT_EQ(g_LightSet.header.budgetWord, c.word);
        }
    }
    MaxLightsPerObject = 8;
    QuickSpecular = 0;
}

}  // namespace
