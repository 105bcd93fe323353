#include "app/core/pack_file.h"

#include "app/core/byte_io.h"
#include "app/core/hash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <zlib.h>

namespace {

std::vector<uint8_t> SamplePack() {
    PackWriter w;
    EXPECT_EQ(w.Add("models\\crate.ngm", "crate-bytes", 11), 1);
    EXPECT_EQ(w.Add("textures\\rock.tga", "rock", 4), 1);
    EXPECT_EQ(w.Add("empty.txt", "", 0), 1);
    std::vector<uint8_t> image;
    EXPECT_EQ(w.Build(image), 1);
    return image;
}

std::string ReadEntry(const PackFile& pack, const char* name) {
    const PackIndexEntry* e = pack.Find(HashFileName(name));
    if (!e) return "<missing>";
    std::string s(e->size, '\0');
    EXPECT_EQ(pack.Read(*e, 0, s.data(), e->size), e->size);
    return s;
}

std::vector<uint8_t> ZpackOf(const std::vector<uint8_t>& plain) {
    std::vector<uint8_t> z;
    EXPECT_EQ(ZpackDeflate(plain, z), 1);
    return z;
}

class PackFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qentara_pack_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Write(const char* name, const std::vector<uint8_t>& bytes) {
        const std::string path = dir + "/" + name;
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        return path;
    }
    std::string dir;
};

}  // namespace

TEST(PackFile, LayoutIsCountThenTwelveByteEntriesThenData) {
    const std::vector<uint8_t> image = SamplePack();
    ByteReader r(image.data(), image.size());
    uint32_t count = 0, hash = 0, offset = 0, size = 0;
    r.U32(count);
    r.U32(hash);
    r.U32(offset);
    r.U32(size);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(hash, HashFileName("models\\crate.ngm"));
    EXPECT_EQ(offset, 4u + 3 * 12);
    EXPECT_EQ(size, 11u);
    EXPECT_EQ(image.size(), 4u + 3 * 12 + 11 + 4);
}

TEST_F(PackFileOnDisk, RoundTripsPlainAndCompressedPacks) {
    const std::vector<uint8_t> image = SamplePack();
    const std::string plainPath = Write("QENTA.dat", image);
    const std::string zpackPath = Write("QENTA.dat.zpack", ZpackOf(image));
    for (bool zpack : {false, true}) {
        SCOPED_TRACE(zpack ? "zpack" : "plain");
        PackFile pack;
        ASSERT_EQ(zpack ? pack.OpenZpackFile(zpackPath.c_str()) : pack.OpenFile(plainPath.c_str()), 1)
            << pack.LastError();
        EXPECT_EQ(pack.EntryCount(), 3u);
        EXPECT_EQ(ReadEntry(pack, "MODELS/Crate.ngm"), "crate-bytes");
        EXPECT_EQ(ReadEntry(pack, "textures\\rock.tga"), "rock");
        EXPECT_EQ(ReadEntry(pack, "empty.txt"), "");
        EXPECT_EQ(ReadEntry(pack, "textures\\moss.tga"), "<missing>");
        const PackIndexEntry* e = pack.Find(HashFileName("models\\crate.ngm"));
        char tail[32] = {};
        EXPECT_EQ(pack.Read(*e, 6, tail, sizeof tail), 5u);
        EXPECT_STREQ(tail, "bytes");
        EXPECT_EQ(pack.Read(*e, 11, tail, 1), 0u);
    }
}

TEST_F(PackFileOnDisk, MissingFileIsNotFound) {
    PackFile pack;
    EXPECT_EQ(pack.OpenFile((dir + "/none.dat").c_str()), -1);
    EXPECT_EQ(pack.OpenZpackFile((dir + "/none.dat.zpack").c_str()), -1);
    EXPECT_FALSE(pack.IsOpen());
}

TEST(PackFile, RejectsDamagedImagesWithReason) {
    const std::vector<uint8_t> good = SamplePack();
    std::vector<uint8_t> truncatedIndex(good.begin(), good.begin() + 20);
    std::vector<uint8_t> pastEnd = good;
    StoreLE32(pastEnd.data() + 4 + 12 + 8, 1000);  // second entry's size
    std::vector<uint8_t> wrapsOffset = good;
    StoreLE32(wrapsOffset.data() + 4 + 4, 0xFFFFFFF0u);  // offset + size wraps in 32 bits
    std::vector<uint8_t> hugeCount = good;
    StoreLE32(hugeCount.data(), 0xFFFFFFFFu);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"short count", {1, 0}, "entry count"},
        {"truncated index", truncatedIndex, "truncated"},
        {"huge count", hugeCount, "truncated"},
        {"entry past end", pastEnd, "past the end"},
        {"offset wraps", wrapsOffset, "past the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PackFile pack;
        EXPECT_EQ(pack.OpenMemory(c.bytes, "test.dat"), 0);
        EXPECT_FALSE(pack.IsOpen());
        EXPECT_EQ(pack.EntryCount(), 0u);
        EXPECT_NE(std::string(pack.LastError()).find(c.reason), std::string::npos) << pack.LastError();
    }
}

TEST(PackFile, RejectsDamagedCompressedImagesWithReason) {
    const std::vector<uint8_t> plain = SamplePack();
    const std::vector<uint8_t> good = ZpackOf(plain);
    std::vector<uint8_t> badMagic = good;
    badMagic[0] ^= 0xFF;
    std::vector<uint8_t> badStream = good;
    for (size_t i = kZpackHeaderSize + 2; i < badStream.size(); ++i) badStream[i] ^= 0x5A;
    std::vector<uint8_t> shortStream(good.begin(), good.end() - 6);
    StoreLE32(shortStream.data() + 8, uint32_t(shortStream.size() - kZpackHeaderSize));
    std::vector<uint8_t> sizeMismatch = good;
    StoreLE32(sizeMismatch.data() + 8, uint32_t(good.size()));
    std::vector<uint8_t> claimsMore = good;
    StoreLE32(claimsMore.data() + 4, uint32_t(plain.size() + 10));
    std::vector<uint8_t> bomb = good;
    StoreLE32(bomb.data() + 4, 0xF0000000u);
    std::vector<uint8_t> damagedInside = plain;
    StoreLE32(damagedInside.data(), 50);
    damagedInside = ZpackOf(damagedInside);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"short header", {0xAC, 0x79}, "header is truncated"},
        {"bad magic", badMagic, "magic"},
        {"damaged stream", badStream, "inflate failed"},
        {"stream cut short", shortStream, "inflate failed"},
        {"compressed size mismatch", sizeMismatch, "compressed size"},
        {"inflated size larger than stream", claimsMore, "inflate failed"},
        {"impossible inflated size", bomb, "impossible"},
        {"damaged plain pack inside", damagedInside, "truncated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> out;
        std::string error;
        const int inflated = ZpackInflate(c.bytes.data(), c.bytes.size(), out, error);
        PackFile pack;
        const int opened = inflated ? pack.OpenMemory(out, "test.dat") : 0;
        EXPECT_EQ(opened, 0);
        const std::string reason = inflated ? pack.LastError() : error;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

TEST(PackWriter, RefusesTwoNamesWithOneHash) {
    PackWriter w;
    EXPECT_EQ(w.Add("Sfx\\Door.wav", "a", 1), 1);
    EXPECT_EQ(w.Add("sfx/door.WAV", "b", 1), 0);
    EXPECT_NE(std::string(w.LastError()).find("same name hash"), std::string::npos);
    EXPECT_EQ(w.Count(), 1u);
}
