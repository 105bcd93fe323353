#include <cstring>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <memory>

#include "app/core/byte_io.h"
#include "app/core/console_handler.h"
#include "app/core/hash.h"
#include "app/core/host_file.h"
#include "app/core/pack_file.h"
#include "app/registry.h"
#include "tests/support/regression_inputs.h"
#include "tests/support/temp_folder.h"
#include "tests/world/streaming/packfile_fixture.h"
#include "world/streaming/mesher.h"

namespace {

// The demo wall with a size-0 texture entry, an empty second record, a record table and both blob parts.
ZWPackSource FullSource() {
    ZWPackSource s = DemoPieceSource(DemoPackPieces()[0]);
    ZWPackSourceTexture none;
    none.name = "textures\\none";
    s.textures.push_back(none);
    ZWPackSourceAsset empty;
    empty.empty = true;
    s.assets.push_back(empty);
    s.recordTable = true;
    s.tableRecords = {{1, 2, 3}, {}, std::vector<uint8_t>(70, 9)};
    s.blobsA = {{11, {1, 2}}, {12, {3, 4, 5}}};
    s.blobsB = {{21, {6}}};
    return s;
}

class RegionPackfiles : public PackfileFixture {};

TEST_F(RegionPackfiles, LoadKeepsTexturesAssetsAndTrailingSection) {
    auto tables = std::make_unique<ZWPackfileTables>();
    const ZWPackSource source = FullSource();
    const std::vector<uint8_t> image = Image(source);
    ASSERT_EQ(tables->LoadPackfileImage(3, 1, "walls.dat", 2, 1, image.data(), image.size()), 1);

    EXPECT_TRUE(tables->IsLoaded(3, 1));
    EXPECT_EQ(tables->AssetCount(3, 1), 2);
    EXPECT_EQ(tables->PackfilesLoaded(), 1);
    EXPECT_EQ(tables->TextureEntries(), 1);  // the size-0 entry makes none
    EXPECT_EQ(tables->TotalTextureBytes(), int32_t(source.textures[0].image.size()));
    int count = 0;
    const int32_t* list = tables->TextureList(3, 1, &count);
    ASSERT_EQ(count, 2);
    EXPECT_GT(list[0], 0);
    EXPECT_EQ(list[1], 0);
    EXPECT_EQ(KLTextureManager::GetEntry(list[0])->width, 64);

    ZWAssetMesh mesh;
    ASSERT_EQ(tables->GetAssetMesh(0x10000u, 3, mesh), 1);
    EXPECT_EQ(mesh.vertexStride, kZWPackVertexSize);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mesh.vertices) & 15u, 0u);
    const ZWPackSourceAsset& a = source.assets[0];
    ASSERT_EQ(mesh.vertexCount, int32_t(a.vertices.size()));
    const ZWPackVertex* v = static_cast<const ZWPackVertex*>(mesh.vertices);
    for (size_t i = 0; i < a.vertices.size(); ++i) {
        EXPECT_EQ(v[i].position[0], a.vertices[i].position[0]);
        EXPECT_EQ(v[i].position[2], a.vertices[i].position[2]);
        EXPECT_EQ(v[i].position[3], 0.0f);
        EXPECT_EQ(v[i].normal[1], a.vertices[i].normal[1]);
        EXPECT_EQ(v[i].uv[0], a.vertices[i].uv[0]);
    }
    ASSERT_EQ(mesh.indexCount, int32_t(a.indices.size()));
    EXPECT_EQ(0, std::memcmp(mesh.indices, a.indices.data(), a.indices.size() * 2));
    ASSERT_NE(mesh.Part(0), nullptr);
    EXPECT_EQ(mesh.Part(0)->stride, kZWPackPartPlain);
    EXPECT_EQ(mesh.Part(0)->textures[0], list[0]);

    ZWMesherAsset m;
    ASSERT_EQ(tables->GetMesherAsset(3, 0x10000u, m), 1);
    EXPECT_EQ(m.vertexCount, mesh.vertexCount);
    EXPECT_EQ(m.parts[0].textures[0], list[0]);
    EXPECT_EQ(m.max.x, 100.0f);

    // Reference 0, the empty record, a number past the count and an index never loaded give nothing.
    for (uint32_t ref : {0u, 0x10001u, 0x10002u, 0x20000u}) EXPECT_EQ(tables->GetAssetMesh(ref, 3, mesh), 0) << ref;

    ZWPackBlob blob;
    ASSERT_EQ(tables->GetTrailingRecord(3, 1, 0, blob), 1);
    EXPECT_EQ(blob.size, 3u);
    EXPECT_EQ(blob.data[2], 3);
    EXPECT_EQ(tables->GetTrailingRecord(3, 1, 1, blob), 0);
    ASSERT_EQ(tables->GetTrailingRecord(3, 1, 2, blob), 1);
    EXPECT_EQ(blob.size, 70u);
    ASSERT_EQ(tables->GetTrailingA(3, 1, 1, blob), 1);
    EXPECT_EQ(blob.value, 12u);
    EXPECT_EQ(blob.size, 3u);
    EXPECT_EQ(blob.data[0], 3);
    ASSERT_EQ(tables->GetTrailingB(3, 1, 0, blob), 1);
    EXPECT_EQ(blob.value, 21u);
    EXPECT_EQ(blob.data[0], 6);
    EXPECT_EQ(tables->GetTrailingA(3, 1, 2, blob), 0);

    EXPECT_EQ(Line(*tables, 2), "Loading packfile  3 1 walls.pcPack...");
    EXPECT_EQ(Line(*tables, 1).rfind("Loaded packfile 3 1 walls.pcPack. Time: ", 0), 0u);
    EXPECT_EQ(tables->CurrentFile(), "");

    // With a trailing section the block is only moved; its blobs stay readable.
    const uint32_t size = tables->AssetBlockSize(3, 1);
    tables->ReleaseAssetBlock(3, 1);
    EXPECT_EQ(tables->AssetBlockSize(3, 1), size);
    EXPECT_EQ(tables->GetTrailingA(3, 1, 0, blob), 1);
    EXPECT_EQ(blob.value, 11u);

    const int32_t handle = list[0];
    tables->UnloadPackfile(3, 1);
    EXPECT_EQ(Line(*tables, 1), "Unloading packfile 3 1.");
    EXPECT_EQ(tables->PackfilesLoaded(), 0);
    EXPECT_EQ(tables->AssetBlockBytes(), 0);
    EXPECT_EQ(tables->TotalTextureBytes(), 0);
    EXPECT_EQ(tables->TextureEntries(), 0);
    EXPECT_EQ(tables->RowCapacity(3), 0);
    EXPECT_EQ(KLTextureManager::IsUsable(handle), 0);
}

TEST_F(RegionPackfiles, ReleasingTheAssetBlockOfAPlainPackfileLeavesAnEmptyBlock) {
    auto tables = std::make_unique<ZWPackfileTables>();
    const std::vector<uint8_t> image = PieceImage(1);
    ASSERT_EQ(tables->LoadPackfileImage(0, 1, "floor.dat", 2, 1, image.data(), image.size()), 1);
    const int32_t before = tables->AssetBlockBytes();
    tables->ReleaseAssetBlock(0, 1);
    EXPECT_EQ(tables->AssetBlockSize(0, 1), 16u);
    EXPECT_EQ(tables->AssetBlockBytes(), 16);
    EXPECT_GT(before, 16);
    ZWAssetMesh mesh;
    EXPECT_EQ(tables->GetAssetMesh(0x10000u, 0, mesh), 0);
    tables->UnloadPackfile(0, 1);
    EXPECT_EQ(tables->AssetBlockBytes(), 0);
}

// Every damage is refused whole: nothing loaded, no texture made, the red error line.
TEST_F(RegionPackfiles, DamagedPackfilesAreRefusedWhole) {
    const std::vector<uint8_t> good = Image(FullSource());
    ZWPackLayout layout;
    std::string error;
    ASSERT_EQ(ZWParsePackfile(good.data(), good.size(), layout, error), 1) << error;
    const size_t rec = layout.assetArea + layout.recordOffsets[0];
    const size_t mesh = rec + kZWPackRecordHeaderSize;
    const size_t part = mesh + kZWPackMeshHeaderSize;
    const size_t indices = part + kZWPackPartPlain + 4 * kZWPackFileVertexSize;
    const size_t trailing = layout.assetArea + layout.trailingOffset;
    using Edit = std::function<void(std::vector<uint8_t>&)>;
    auto word = [](size_t at, uint32_t v) { return Edit([=](std::vector<uint8_t>& b) { StoreLE32(b.data() + at, v); }); };
    struct Case {
        const char* what;
        Edit edit;
    };
    const Case cases[] = {
        {"cut inside the header", [](std::vector<uint8_t>& b) { b.resize(12); }},
        {"no pack magic", word(0, 0)},
        {"texture count past the file", word(4, 0x01000000u)},
        {"texture size past the file", word(16, 0x7FFFFFF0u)},
        {"texture name without its end", [](std::vector<uint8_t>& b) { std::memset(b.data() + 20, 'a', 256); }},
        {"asset count past the file", word(8, 0x1000FFFFu)},
        {"unknown mesh type", word(mesh + 8, 3)},
        {"wrong mesh header size", word(mesh, 32844)},
        {"vertex count past the file", word(mesh + 24, 0x00FFFFFFu)},
        {"part of the wrong layout", word(part, kZWPackPartExtended)},
        {"part vertices past the mesh", word(part + 8, 5)},
        {"part strip past the mesh", word(part + 16, 400)},
        {"strip index past its part", [=](std::vector<uint8_t>& b) { b[indices] = 4; b[indices + 1] = 0; }},
        {"table record past the file", word(trailing + 256, 0x7FFFFFF0u)},
        {"blob past the file", [=](std::vector<uint8_t>& b) { StoreLE32(b.data() + b.size() - 5, 1000); }},
        {"cut in the last blob", [](std::vector<uint8_t>& b) { b.pop_back(); }},
    };
    ConsoleCapture console;
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.edit(bytes);
        ZWPackfileTables tables;
        EXPECT_EQ(tables.LoadPackfileImage(1, 1, "bad.dat", 2, 1, bytes.data(), bytes.size()), 0) << c.what;
        EXPECT_FALSE(tables.IsLoaded(1, 1)) << c.what;
        EXPECT_EQ(tables.PackfilesLoaded(), 0) << c.what;
        EXPECT_EQ(tables.TextureEntries(), 0) << c.what;
        EXPECT_EQ(KLTextureManager::HighWater() <= 2 || !KLTextureManager::IsUsable(3), true) << c.what;
        int result = 0;
        EXPECT_EQ(Line(tables, 1, &result), "Error loading packfile 1 1 bad.pcPack!") << c.what;
        EXPECT_EQ(result, 2) << c.what;
        EXPECT_EQ(tables.IsRowLoading(1), 0) << c.what;
        EXPECT_EQ(tables.RowCapacity(1), 0) << c.what;  // a row left without packfiles goes
        EXPECT_EQ(tables.CurrentFile(), "") << c.what;
    }
    EXPECT_TRUE(console.Saw("packfile 1 1 \"bad.pcPack\""));

    // Two parts reading one strip: the strips of the parts add up past the index array. The writer refuses such
    // a source, so the file is a good one with a second, empty strip stretched over the first.
    ZWPackSource shared = DemoPieceSource(Piece(0));
    shared.assets[0].parts.push_back(shared.assets[0].parts[0]);
    EXPECT_TRUE(ZWWritePackfile(shared).empty());
    shared.assets[0].parts[1].indexCount = 0;
    std::vector<uint8_t> bytes = Image(shared);
    ASSERT_EQ(ZWParsePackfile(bytes.data(), bytes.size(), layout, error), 1) << error;
    const uint32_t type = shared.assets[0].type;
    const size_t second = layout.assetArea + layout.recordOffsets[0] + kZWPackRecordHeaderSize + kZWPackMeshHeaderSize +
                          (type == 0 ? kZWPackPartPlain : type == 1 ? kZWPackPartExtended : kZWPackPartIndexed);
    StoreLE32(bytes.data() + second + 16, uint32_t(shared.assets[0].parts[0].indexCount));
    ZWPackfileTables tables;
    EXPECT_EQ(tables.LoadPackfileImage(1, 1, "bad.dat", 2, 1, bytes.data(), bytes.size()), 0);
    EXPECT_TRUE(console.Saw("part strips add up past the index count"));
}

TEST_F(RegionPackfiles, RowsGrowKeepingTheirEntriesAndGoWhenEmpty) {
    auto tables = std::make_unique<ZWPackfileTables>();
    const std::vector<uint8_t> a = PieceImage(0), b = PieceImage(1);
    ASSERT_EQ(tables->LoadPackfileImage(2, 1, "a.dat", 3, 1, a.data(), a.size()), 1);
    ASSERT_EQ(tables->LoadPackfileImage(2, 2, "b.dat", 3, 1, b.data(), b.size()), 1);
    EXPECT_EQ(tables->RowCapacity(2), 3);
    ASSERT_EQ(tables->LoadPackfileImage(2, 5, "a.dat", 8, 1, a.data(), a.size()), 1);
    EXPECT_EQ(tables->RowCapacity(2), 8);
    EXPECT_TRUE(tables->IsLoaded(2, 1));
    EXPECT_TRUE(tables->IsLoaded(2, 2));
    EXPECT_EQ(tables->PackfilesLoaded(), 3);
    // The same texture name is shared: one texture, three references.
    EXPECT_EQ(tables->TextureList(2, 1, nullptr)[0], tables->TextureList(2, 5, nullptr)[0]);

    const std::string last = Line(*tables, 1);
    tables->UnloadPackfile(2, 4);
    tables->UnloadPackfile(2, 40);
    tables->UnloadPackfile(9, 0);
    EXPECT_EQ(Line(*tables, 1), last);

    for (int i : {1, 2, 5}) tables->UnloadPackfile(2, i);
    EXPECT_EQ(tables->RowCapacity(2), 0);
    ASSERT_EQ(tables->LoadPackfileImage(2, 0, "a.dat", 1, 1, a.data(), a.size()), 1);
    EXPECT_EQ(tables->RowCapacity(2), 1);
}

TEST_F(RegionPackfiles, AssetKindsConvertAdjustOrKeepTheirVertices) {
    ZWPackSource s = DemoPieceSource(Piece(1));  // floor: x, y 0..100, z 0
    s.assets.push_back(s.assets[0]);
    s.assets.push_back(s.assets[0]);
    ZWPackFileVertex* v = s.assets[0].vertices.data();
    v[0].position[2] = -10.0f;                                  // on the border
    v[1].position[0] = 50.0f, v[1].position[1] = 50.0f;          // inside
    v[1].position[2] = -10.0f;
    v[2].position[2] = 5.0f;
    s.assets[0].boundsMin[2] = -10.0f;
    const std::vector<uint8_t> image = Image(s);
    struct Case {
        int kind;
        uint32_t strides[3];
    };
    const Case cases[] = {{1, {64, 64, 64}}, {2, {64, 64, 88}}, {3, {64, 64, 64}}, {5, {88, 88, 88}}, {8, {88, 88, 88}}};
    for (const Case& c : cases) {
        ZWPackfileTables tables;
        ASSERT_EQ(tables.LoadPackfileImage(0, 1, "k.dat", 2, c.kind, image.data(), image.size()), 1);
        for (uint32_t r = 0; r < 3; ++r) {
            ZWAssetMesh mesh;
            ASSERT_EQ(tables.GetAssetMesh(0x10000u | r, 0, mesh), 1);
            EXPECT_EQ(mesh.vertexStride, c.strides[r]) << c.kind << " " << r;
            ZWMesherAsset m;
            EXPECT_EQ(tables.GetMesherAsset(0, 0x10000u | r, m), c.strides[r] == 64 ? 1 : 0);
        }
        ZWAssetMesh mesh;
        tables.GetAssetMesh(0x10000u, 0, mesh);
        if (c.kind == 3) {
            const ZWPackVertex* out = static_cast<const ZWPackVertex*>(mesh.vertices);
            EXPECT_FLOAT_EQ(out[0].position[2], 0.0f);   // -10 x 0.2 + 2
            EXPECT_FLOAT_EQ(out[1].position[2], 0.0f);   // -10 + 2, clamped
            EXPECT_FLOAT_EQ(out[2].position[2], 7.0f);
            EXPECT_FLOAT_EQ(out[3].position[2], 2.0f);
            EXPECT_FLOAT_EQ(mesh.header->boundsMin[2], 0.0f);
            EXPECT_FLOAT_EQ(mesh.header->boundsMax[2], 2.0f);
        } else if (c.kind == 1) {
            EXPECT_FLOAT_EQ(static_cast<const ZWPackVertex*>(mesh.vertices)[2].position[2], 5.0f);
        }
    }
}

// Type-2 vertices are never converted, whatever their stride (64 included): they are handed out where the file put
// them, and the mesher, which reads only converted 64-byte vertices, does not take them.
TEST_F(RegionPackfiles, TypeTwoMeshesKeepTheirOwnLayoutWhateverTheirStride) {
    for (uint32_t stride : {16u, 64u, 72u}) {
        ZWPackSource s = DemoPieceSource(Piece(0));
        s.textures.clear();
        ZWPackSourceAsset& a = s.assets[0];
        a = {};
        a.type = 2;
        a.type2Stride = stride;
        a.vertexBytes.resize(3 * stride);
        for (size_t i = 0; i < a.vertexBytes.size(); ++i) a.vertexBytes[i] = uint8_t(i * 7);
        a.indices = {0, 1, 2};
        ZWPackPart part = {};
        part.vertexCount = 3;
        part.indexCount = 3;
        a.parts.push_back(part);
        const std::vector<uint8_t> image = Image(s);
        ZWPackfileTables tables;
        ASSERT_EQ(tables.LoadPackfileImage(0, 1, "t2.dat", 2, 1, image.data(), image.size()), 1) << stride;
        ZWAssetMesh mesh;
        ASSERT_EQ(tables.GetAssetMesh(0x10000u, 0, mesh), 1);
        EXPECT_FALSE(mesh.converted) << stride;
        EXPECT_EQ(mesh.vertexStride, stride);
        EXPECT_EQ(std::memcmp(mesh.vertices, a.vertexBytes.data(), a.vertexBytes.size()), 0) << stride;
        ZWMesherAsset m;
        EXPECT_EQ(tables.GetMesherAsset(0, 0x10000u, m), 0) << stride;
    }
    // A packfile the writer made from a valid source: a type-2 mesh of stride 64 behind a mesh header of 84 bytes,
    // its vertices (bytes 0, 1, 2, ...) 12 bytes short of a 16-byte boundary in the asset block.
    const std::vector<uint8_t> file =
        RegressionInput("region_packfile", "region_packfile-type2-stride64-h12.pcpack", 1);
    ASSERT_FALSE(file.empty());
    ZWPackfileTables tables;
    ASSERT_EQ(tables.LoadPackfileImage(0, 1, "h12.dat", 2, 1, file.data(), file.size()), 1);
    ZWAssetMesh mesh;
    ASSERT_EQ(tables.GetAssetMesh(0x10000u, 0, mesh), 1);
    EXPECT_FALSE(mesh.converted);
    const uint8_t* v = static_cast<const uint8_t*>(mesh.vertices);
    for (int i = 0; i < 3 * 64; ++i) ASSERT_EQ(v[i], uint8_t(i)) << i;
    ZWMesherAsset m;
    EXPECT_EQ(tables.GetMesherAsset(0, 0x10000u, m), 0);
}

TEST_F(RegionPackfiles, FilesOpenUnderThePcPackNameAndUnsafeNamesAreRefused) {
    TempFolder folder("packfiles");
    std::filesystem::create_directories(folder.Path("packs"));
    const std::vector<uint8_t> image = PieceImage(0);
    ASSERT_EQ(WriteHostFileAtomic(folder.Path("packs/walls.pcPack").c_str(), image.data(), image.size()), 1);
    SetDataRoot(folder.Path().c_str());
    auto tables = std::make_unique<ZWPackfileTables>();
    for (int whole : {1, 0}) {
        ASSERT_EQ(tables->LoadPackfile(0, 1 + whole, "packs\\walls.dat", 3, whole, 1), 1) << whole;
        EXPECT_EQ(Line(*tables, 2), "Loading packfile  0 " + std::to_string(1 + whole) + " packs\\walls.pcPack...");
    }
    int result = 0;
    ConsoleCapture console;
    EXPECT_EQ(tables->LoadPackfile(0, 2, "packs\\missing.dat", 3, 1, 1), 0);
    EXPECT_EQ(Line(*tables, 1, &result), "Error loading packfile 0 2 packs\\missing.pcPack!");
    EXPECT_EQ(result, 2);
    EXPECT_FALSE(tables->IsLoaded(0, 2));  // what was there went first
    EXPECT_TRUE(console.Saw("packfile 0 2 \"packs\\missing.pcPack\": not found"));
    ASSERT_EQ(WriteHostFileAtomic(folder.Path("packs/empty.pcPack").c_str(), image.data(), 0), 1);
    EXPECT_EQ(tables->LoadPackfile(0, 2, "packs\\empty.dat", 3, 1, 1), 0);
    EXPECT_TRUE(console.Saw("packfile 0 2 \"packs\\empty.pcPack\": the file is empty"));

    std::filesystem::create_directories(folder.Path("inner"));
    SetDataRoot(folder.Path("inner").c_str());
    for (const char* name : {"..\\packs\\walls.dat", "\\packs\\walls.dat", "/packs/walls.dat", "C:packs\\walls.dat"}) {
        EXPECT_EQ(tables->LoadPackfile(1, 1, name, 2, 1, 1), 0) << name;
        EXPECT_EQ(Line(*tables, 1, &result).rfind("Error loading packfile 1 1 ", 0), 0u) << name;
        EXPECT_FALSE(tables->IsLoaded(1, 1)) << name;
    }
}

TEST_F(RegionPackfiles, TextureReferencesReadTheNamedPackfileInWholeFileMode) {
    TempFolder folder("packrefs");
    const std::vector<uint8_t> source = PieceImage(2);
    const char* sourceName = "packFiles2\\aa\\aaaaaaaa.pcpack";
    ZWPackSource s = DemoPieceSource(Piece(0));
    s.textures[0].reference = true;
    s.textures[0].name = "textures\\borrowed";
    s.textures[0].refHash = HashFileName(sourceName);
    s.textures[0].refEntry = 0;
    s.assets[0].parts[0].textureHash[0] = HashFileName("textures\\borrowed");
    const std::vector<uint8_t> user = Image(s);
    PackWriter pack;
    ASSERT_TRUE(pack.Add(sourceName, source.data(), uint32_t(source.size())));
    ASSERT_TRUE(pack.Add("user.pcPack", user.data(), uint32_t(user.size())));
    ASSERT_TRUE(pack.WriteFile(folder.Path("QENTA.dat").c_str(), false));
    SetDataRoot(folder.Path().c_str());
    ASSERT_EQ(MountMainPack("QENTA.dat"), 1);

    ZWPackfileTables tables;
    ASSERT_EQ(tables.LoadPackfile(0, 1, "user.dat", 3, 1, 1), 1);
    const int32_t borrowed = tables.TextureList(0, 1, nullptr)[0];
    ASSERT_GT(borrowed, 0);
    EXPECT_EQ(KLTextureManager::GetKey(borrowed), HashFileName("textures\\borrowed"));
    EXPECT_EQ(tables.TextureBytes(0, 1), uint32_t(DemoPieceSource(Piece(2)).textures[0].image.size()));
    ZWAssetMesh mesh;
    ASSERT_EQ(tables.GetAssetMesh(0x10000u, 0, mesh), 1);
    EXPECT_EQ(mesh.Part(0)->textures[0], borrowed);
    // Read as a stream, a reference makes no texture.
    KLTextureManager::Release(borrowed);
    tables.UnloadPackfile(0, 1);
    ASSERT_EQ(tables.LoadPackfile(0, 2, "user.dat", 3, 0, 1), 1);
    EXPECT_EQ(tables.TextureList(0, 2, nullptr)[0], 0);
}

TEST_F(RegionPackfiles, TextureDumpListsEachTextureOnceOverEveryRow) {
    auto tables = std::make_unique<ZWPackfileTables>();
    const std::vector<uint8_t> wall = PieceImage(0), floor = PieceImage(1);
    // Rows far past the number of packfiles loaded are walked too.
    ASSERT_EQ(tables->LoadPackfileImage(127, 1, "w.dat", 2, 1, wall.data(), wall.size()), 1);
    ASSERT_EQ(tables->LoadPackfileImage(100, 1, "w.dat", 2, 1, wall.data(), wall.size()), 1);
    ASSERT_EQ(tables->LoadPackfileImage(0, 1, "f.dat", 2, 1, floor.data(), floor.size()), 1);
    std::string text;
    tables->DumpTextures(text);
    char expected[256];
    std::snprintf(expected, sizeof expected, "%8.8x 64x64 4096\r\n%8.8x 64x64 4096\r\n\r\nTotal texels 8192   total textures 2\r\n",
                  HashFileName(Piece(1).texture), HashFileName(Piece(0).texture));
    EXPECT_EQ(text, expected);
    EXPECT_EQ(FormatTextureDump(*tables), std::string("#!notepad.exe!#ZWDump\r\n") + expected);

    RegisterPackfileConsoleCommands();
    RegisterPackfileConsoleCommands();
    ConsoleCapture console;
    EXPECT_EQ(RunConsoleLine(0, "zw.dumptextures ?"), 1);
    EXPECT_TRUE(console.Saw("\nUsage: zw.dumptextures\n Dumps a list of ZWMesher texture hashes and sizes\n\n"));
}

TEST_F(RegionPackfiles, StatusRingKeepsTheLastSixteenLines) {
    ZWPackfileTables tables;
    for (int i = 0; i < 20; ++i) tables.WriteLine("line %d", i);
    EXPECT_EQ(Line(tables, 1), "line 19");
    EXPECT_EQ(Line(tables, 15), "line 5");
    EXPECT_EQ(Line(tables, 0), "");
    EXPECT_EQ(Line(tables, 16), "");
    tables.WriteLine("%cc;255,0,0,0,0,0%cred", 7, 7);
    int result = 0;
    EXPECT_EQ(Line(tables, 1, &result), "red");
    EXPECT_EQ(result, 2);
}

}  // namespace

namespace {

// The tables take the map's own lock: a thread holding it keeps every table change out.
TEST_F(RegionPackfiles, TablesShareTheMapsPackfileLock) {
    CriticalSection mapLock;
    auto tables = std::make_unique<ZWPackfileTables>();
    tables->SetLock(&mapLock);
    EXPECT_EQ(&tables->Lock(), &mapLock);
    const std::vector<uint8_t> image = PieceImage(0);
    ASSERT_EQ(tables->LoadPackfileImage(0, 1, "w.dat", 2, 1, image.data(), image.size()), 1);
    std::atomic<int> stage{0};
    std::thread holder([&] {
        mapLock.Enter();
        stage = 1;
        while (stage.load() != 2) std::this_thread::yield();
        mapLock.Leave();
    });
    while (stage.load() != 1) std::this_thread::yield();
    EXPECT_FALSE(tables->Lock().TryEnter());
    std::atomic<bool> unloaded{false};
    std::thread unloader([&] {
        tables->UnloadPackfile(0, 1);
        unloaded = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(unloaded.load());
    stage = 2;
    holder.join();
    unloader.join();
    EXPECT_FALSE(tables->IsLoaded(0, 1));
}

}  // namespace

namespace {

TEST_F(RegionPackfiles, HighDetailTexturesReplaceThePackfilesImage) {
    TempFolder folder("hires");
    std::filesystem::create_directories(folder.Path("HiRes/textures"));
    const std::vector<uint8_t> tga = MakeTga(2, 2, {0xFFFFFFFFu, 0xFF000000u, 0xFF000000u, 0xFFFFFFFFu});
    ASSERT_EQ(WriteHostFileAtomic(folder.Path("HiRes/textures/demo_wall.nmp").c_str(), tga.data(), tga.size()), 1);
    SetDataRoot(folder.Path().c_str());
    const std::vector<uint8_t> image = PieceImage(0);
    for (int hires : {0, 1}) {
        HIRESTEXTURES = hires;
        ZWPackfileTables tables;
        ASSERT_EQ(tables.LoadPackfileImage(0, 1, "w.dat", 2, 1, image.data(), image.size()), 1);
        EXPECT_EQ(KLTextureManager::GetEntry(tables.TextureList(0, 1, nullptr)[0])->width, hires ? 2 : 64);
    }
    HIRESTEXTURES = 0;
}

}  // namespace
