#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/hash.h"
#include "app/core/host_file.h"
#include "editorlink/assetbuild/asset_build_log.h"
#include "editorlink/assetbuild/pack_writer.h"
#include "world/streaming/asset_packfiles.h"
#include "tests/world/streaming/packfile_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string TakeLog(int channel) {
    std::vector<char> buffer(kZWAssetLogSize);
    ZWAssetBuildHasString(channel, buffer.data());
    return buffer.data();
}

// A temporary asset root holding the crate's converted files: its model and texture from the packfile tool's
// writer, a physical representation, a skeleton and numbered animations.
class PackWriter : public PackfileFixture {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qentara-packwriter-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = std::string(pattern) + "/";
        SetAssetRoot(root);
        ClearAssetBuildLog();
        source = DemoPieceSource(Piece(0));
        const std::vector<uint8_t> image = ZWWritePackfile(source);
        std::string error;
        ASSERT_EQ(ZWParsePackfile(image.data(), image.size(), reference, error), 1) << error;
        // The model file is the asset record without its 260-byte head, the texture file the entry's image.
        const uint32_t record = reference.assetArea + reference.recordOffsets[0];
        const uint32_t end = reference.assetArea + reference.trailingOffset;
        model.assign(image.begin() + record + 260, image.begin() + end);
        texture.assign(image.begin() + reference.textures[0].dataOffset,
                       image.begin() + reference.textures[0].dataOffset + reference.textures[0].size);
        Write("models/crate/crate.ngm", model);
        Write("models/crate/textures/crate_d.nmp", texture);
        AssetBuildLists().Clear();
        AssetBuildLists().AddModel("models\\crate\\crate.ght", 1);
        const int t = AssetBuildLists().AddTexture("models\\crate\\textures\\crate_d.tga", 0);
        AssetBuildLists().AddUser(t, 0);
        originalReference = image;
    }
    void TearDown() override {
        AssetBuildLists().Clear();
        SetAssetRoot("");
        ClearAssetBuildLog();
        fs::remove_all(root);
        PackfileFixture::TearDown();
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path p = root + name;
        fs::create_directories(p.parent_path());
        ASSERT_EQ(WriteHostFileAtomic(p.c_str(), bytes.data(), bytes.size()), 1);
    }
    std::vector<uint8_t> Read(const std::string& path) {
        std::vector<uint8_t> out;
        EXPECT_EQ(ReadHostFile(path.c_str(), out, 1u << 26), 1) << path;
        return out;
    }
    std::string Final(int target) {
        std::string p = PackFinalPath("1a2b3c4d", target);
        std::replace(p.begin(), p.end(), '\\', '/');
        return p;
    }
    static uint32_t Word(const std::vector<uint8_t>& b, size_t at) { return at + 4 <= b.size() ? LoadLE32(&b[at]) : 0xDEADu; }

    std::string root;
    ZWPackSource source;
    ZWPackLayout reference;
    std::vector<uint8_t> model, texture, originalReference;
};

TEST_F(PackWriter, ThePcPackHoldsItsSectionsAndTheRegionReaderLoadsTheSameMesh) {
    Write("models/crate/crate.mopp", std::vector<uint8_t>(10, 1));
    Write("models/crate/crate.hull", std::vector<uint8_t>(70, 2));
    Write("models/crate/animation/crate.csf", std::vector<uint8_t>(6, 3));
    Write("models/crate/animation/crate_001_idle.bca", std::vector<uint8_t>(9, 4));
    Write("models/crate/animation/crate_003_spin.bca", std::vector<uint8_t>(9, 5));  // after the gap: not packed
    WritePackFiles("1a2b3c4d", 1u, false);
    const std::string log = TakeLog(1);
    EXPECT_NE(log.find(" > PhysRep models\\crate\\crate.hull added (70 bytes - type 2)"), std::string::npos) << log;
    EXPECT_NE(log.find("*** Pack file created " + root + "packFiles2\\1a\\1a2b3c4d.pcPack"), std::string::npos) << log;

    const std::vector<uint8_t> pack = Read(Final(0));
    ASSERT_GE(pack.size(), 16u);
    EXPECT_EQ(Word(pack, 0), kZWPackMagic);
    EXPECT_EQ(Word(pack, 4), 1u);
    EXPECT_EQ(Word(pack, 8), 1u | 2u << 16) << "the mopp and the hull both count";
    EXPECT_EQ(Word(pack, 12), 1u | 1u << 16) << "one skeleton, one animation";
    const size_t modelEntry = 16 + 260 + ((texture.size() + 3) & ~size_t(3));
    EXPECT_EQ(Word(pack, modelEntry), uint32_t(model.size()));
    EXPECT_STREQ(reinterpret_cast<const char*>(&pack[modelEntry + 4]), "models\\crate\\crate.ght");
    const size_t physRep = modelEntry + 260 + model.size();
    EXPECT_EQ(Word(pack, physRep), 2u);
    EXPECT_EQ(Word(pack, physRep + 4), 0u);
    EXPECT_EQ(Word(pack, physRep + 256), 70u);
    const size_t skeleton = physRep + 256 + 128;  // (70 + 67) & ~63
    EXPECT_EQ(Word(pack, skeleton), 0u);
    EXPECT_EQ(Word(pack, skeleton + 4), 8u);
    const size_t animation = skeleton + 8 + 8;
    EXPECT_EQ(Word(pack, animation + 4), 12u);
    EXPECT_EQ(pack.size(), animation + 8 + 12);

    // The landed reader takes the pack and finds the mesh the packfile tool's pack holds.
    ZWPackLayout layout;
    std::string error;
    ASSERT_EQ(ZWParsePackfile(pack.data(), pack.size(), layout, error), 1) << error;
    auto tables = std::make_unique<ZWPackfileTables>();
    auto other = std::make_unique<ZWPackfileTables>();
    ASSERT_EQ(tables->LoadPackfileImage(3, 1, "crate.dat", 2, 1, pack.data(), pack.size()), 1);
    ASSERT_EQ(other->LoadPackfileImage(3, 1, "crate.dat", 2, 1, originalReference.data(), originalReference.size()), 1);
    ZWAssetMesh a, b;
    ASSERT_EQ(tables->GetAssetMesh(0x10000u, 3, a), 1);
    ASSERT_EQ(other->GetAssetMesh(0x10000u, 3, b), 1);
    ASSERT_EQ(a.vertexCount, b.vertexCount);
    EXPECT_EQ(a.indexCount, b.indexCount);
    EXPECT_EQ(a.partCount, b.partCount);
    EXPECT_EQ(std::memcmp(a.vertices, b.vertices, size_t(a.vertexCount) * a.vertexStride), 0);
    ZWPackBlob record;
    ASSERT_EQ(tables->GetTrailingRecord(3, 1, 0, record), 1);
    EXPECT_EQ(record.size, 70u);
    fs::path tmp = root + "packFiles2/tmp";
    EXPECT_TRUE(fs::is_empty(tmp)) << "no temporary file stays";
}

TEST_F(PackWriter, TargetsThreeAndFivePadTheirHeadsAndIndexArrays) {
    Write("models/crate/crate.p2m", model);
    Write("models/crate/crate.gcm", model);
    Write("models/crate/textures/crate_d.mip", texture);
    Write("models/crate/textures/crate_d.gmp", texture);
    Write("models/crate/animation/crate.csf", std::vector<uint8_t>(6, 3));
    WritePackFiles("1a2b3c4d", (1u << 3) | (1u << 5), false);
    const struct {
        int target;
        size_t header, head, align, indexPad;
    } cases[] = {{3, 16, 272, 16, 16}, {5, 32, 288, 32, 32}};
    for (const auto& c : cases) {
        const std::vector<uint8_t> pack = Read(Final(c.target));
        ASSERT_GT(pack.size(), c.header) << c.target;
        EXPECT_EQ(Word(pack, 12), 1u) << c.target;
        const size_t textureData = ((texture.size() + c.align - 1) / c.align) * c.align;
        const size_t modelData = ((model.size() + c.align - 1) / c.align) * c.align;
        EXPECT_EQ(Word(pack, c.header), uint32_t(textureData)) << c.target;
        const size_t modelEntry = c.header + c.head + textureData;
        EXPECT_EQ(Word(pack, modelEntry), uint32_t(modelData)) << c.target;
        const size_t skeleton = modelEntry + c.head + modelData;
        EXPECT_EQ(Word(pack, skeleton + 4), uint32_t(c.align)) << c.target;
        EXPECT_EQ(pack.size(), skeleton + c.indexPad + c.align) << c.target;
    }
}

TEST_F(PackWriter, MissingFilesAreLoggedAndWrittenEmpty) {
    fs::remove(root + "models/crate/textures/crate_d.nmp");
    AssetBuildLists().AddModel("models\\crate\\crateL1.ght", 0);
    AssetBuildLists().AddUser(0, 1);
    AssetBuildLists().AddModel("<placeholder>", 0);
    Write("models/crate/crate.mopp", {});
    WritePackFiles("1a2b3c4d", 1u, false);
    const std::string log = TakeLog(1);
    EXPECT_NE(log.find("*Error* reading texture models\\crate\\textures\\crate_d.nmp used in\n"
                       "       models\\crate\\crate.ght\n       models\\crate\\crateL1.ght\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("crateL1.ngm"), std::string::npos) << "a model that is not required is quiet";
    const std::vector<uint8_t> pack = Read(Final(0));
    EXPECT_EQ(Word(pack, 16), 0u);
    EXPECT_EQ(Word(pack, 8), 3u | 1u << 16);
    const size_t physRep = 16 + 260 + (260 + ((model.size() + 3) & ~size_t(3))) + 260 + 260;
    EXPECT_EQ(Word(pack, physRep), 1u);
    EXPECT_EQ(Word(pack, physRep + 256), 0u) << "an empty mopp is a 64-byte record of zeros";
    EXPECT_EQ(pack.size(), physRep + 256 + 64);
    ZWPackLayout layout;
    std::string error;
    EXPECT_EQ(ZWParsePackfile(pack.data(), pack.size(), layout, error), 1) << error;
}

TEST_F(PackWriter, AFailedMoveLeavesNoTemporaryFileAndKeepsTheFinalPath) {
    // A folder in the final path's place cannot be replaced by the move.
    fs::create_directories(Final(0) + "/held");
    WritePackFiles("1a2b3c4d", 1u, false);
    EXPECT_NE(TakeLog(1).find("[***] Failed to rename tmp packfile"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(root + "packFiles2/tmp"));
    EXPECT_TRUE(fs::is_directory(Final(0) + "/held"));
    // Plain names with folder parts are refused.
    WritePackFiles("../1a2b3c4d", 1u, false);
    EXPECT_NE(TakeLog(1).find("refused"), std::string::npos);
}

TEST(PackNames, TheBuildWritesThePathTheStreamingOpens) {
    SetAssetRoot("");
    char streamed[64];
    ZWAssetPackfileName("crate_01.ght", streamed, sizeof streamed);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", HashFileName("crate_01.ght"));
    // The streaming names ".pcpack" and opens the ".pcPack" that replaces a four-character extension.
    const std::string opened = std::string(streamed, std::strlen(streamed) - 7) + ".pcPack";
    EXPECT_EQ(PackFinalPath(hex, 0), opened);
}

TEST(AssetBuildLog, ChannelsFillDropAndHandOut) {
    ClearAssetBuildLog();
    std::vector<char> buffer(kZWAssetLogSize, 'x');
    EXPECT_EQ(ZWAssetBuildHasString(1, buffer.data()), 0);
    EXPECT_EQ(buffer[0], 0);
    AssetBuildLog(1, "first %d", 1);
    AssetBuildLog(0, "loader");
    EXPECT_EQ(ZWAssetBuildHasString(1, buffer.data()), 'f');
    EXPECT_STREQ(buffer.data(), "first 1\n");
    EXPECT_EQ(ZWAssetBuildHasString(1, buffer.data()), 0) << "taken";
    EXPECT_STREQ(buffer.data(), "");
    for (int channel : {-1, 2, 1 << 20}) {
        buffer[0] = 'x';
        EXPECT_EQ(ZWAssetBuildHasString(channel, buffer.data()), 0);
        EXPECT_EQ(buffer[0], 0);
    }
    // A full channel drops messages; a long message never passes the buffer.
    const std::string line(1000, 'a');
    for (int i = 0; i < 80; ++i) AssetBuildLog(1, "%s", line.c_str());
    AssetBuildLog(1, "%s", std::string(70000, 'b').c_str());
    ZWAssetBuildHasString(1, buffer.data());
    const size_t n = std::strlen(buffer.data());
    EXPECT_LE(n, kZWAssetLogLimit + 1001);
    EXPECT_EQ(std::string(buffer.data()).find('b'), std::string::npos);
    EXPECT_STREQ(TakeLog(0).c_str(), "loader\n");
    AssetBuildLog(1, "%s", std::string(70000, 'c').c_str());
    EXPECT_EQ(TakeLog(1).size(), kZWAssetLogSize - 1);
}

}  // namespace
