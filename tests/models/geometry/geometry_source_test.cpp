#include <gtest/gtest.h>

#include "app/core/file_layer.h"
#include "app/core/host_file.h"
#include "models/geometry/geometry_source.h"
#include "models/geometry/ght_cache.h"
#include "platform/fbx/fbx_import.h"
#include "tests/support/regression_inputs.h"
#include "tests/support/temp_folder.h"
#include "world/map_records.h"

#include <assimp/Exporter.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(WriteHostFileAtomic(path.c_str(), bytes.data(), bytes.size()), 1);
}

void ExpectSameGeometry(const GeometrySource& a, const GeometrySource& b) {
    ASSERT_EQ(a.vertices.size(), b.vertices.size());
    ASSERT_EQ(a.faces.size(), b.faces.size());
    ASSERT_EQ(a.materials.size(), b.materials.size());
    for (size_t i = 0; i < a.vertices.size(); ++i) {
        EXPECT_EQ(std::memcmp(a.vertices[i].position, b.vertices[i].position, sizeof(float) * 3), 0);
        EXPECT_EQ(std::memcmp(a.vertices[i].uv, b.vertices[i].uv, sizeof(float) * 2 * a.uvChannels), 0);
    }
    for (size_t i = 0; i < a.faces.size(); ++i) {
        EXPECT_EQ(std::memcmp(&a.faces[i], &b.faces[i], sizeof(GhtFace)), 0);
    }
    for (size_t i = 0; i < a.materials.size(); ++i) {
        EXPECT_STREQ(a.materials[i].slots[0].fileName, b.materials[i].slots[0].fileName);
    }
}

}  // namespace

TEST(GeometrySource, FilesOfEveryVersionRoundTrip) {
    struct Case { uint16_t version; uint32_t format; uint32_t materials; };
    for (const Case c : {Case{5, 2, 1}, Case{6, 3, 2}, Case{8, 5, 3}, Case{9, 6, 2}, Case{11, 6, 4}, Case{4, 1, 1}}) {
        SCOPED_TRACE(c.version);
        const GeometrySource box = MakeBoxGeometrySource(c.version, c.format, c.materials, 2.0f);
        const std::vector<uint8_t> bytes = WriteGeometrySource(box);
        GeometrySource read;
        ASSERT_TRUE(ReadGeometryBytes(read, bytes.data(), bytes.size())) << read.error;
        EXPECT_EQ(read.uvChannels, c.version >= 6 ? 2u : 1u);
        if (c.format >= 2) ExpectSameGeometry(box, read);
        // Every face stamps its material into its vertices; the used channels come from slots 0, 1, 2 and 6.
        EXPECT_EQ(read.vertices[read.faces.back().index[0]].material, read.faces.back().material);
        EXPECT_EQ(read.usedUvChannels, c.version >= 6 ? 3u : 1u);
        float u, v;
        GetSourceVertexUV(read, 1, 0, 0, u, v);
        EXPECT_FLOAT_EQ(v, c.version < 8 ? 0.75f : 0.25f);
        GetSourceVertexUV(read, 1, 1, 0, u, v);
        EXPECT_FLOAT_EQ(v, c.version >= 8 ? 0.75f : 0.25f);
    }
}

TEST(GeometrySource, DamagedFilesAreRefused) {
    GeometrySource box = MakeBoxGeometrySource(9, 6, 2, 1.0f);
    const std::vector<uint8_t> good = WriteGeometrySource(box);
    struct Case { const char* name; std::vector<uint8_t> bytes; };
    std::vector<Case> cases;
    auto patched = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> b = good;
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(value >> (8 * i));
        return b;
    };
    cases.push_back({"huge vertex count", patched(44, 0x40000000)});
    cases.push_back({"huge face count", patched(48, 0xFFFFFFFF)});
    cases.push_back({"huge material count", patched(52, 100000)});
    cases.push_back({"17 UV channels", patched(56, 17)});
    const size_t faces = 60 + 8 * (24 + 16 + 16);
    std::vector<uint8_t> badIndex = good;
    badIndex[faces] = 8;  // vertex 8 of 8
    cases.push_back({"face index beyond the vertices", badIndex});
    std::vector<uint8_t> badMaterial = good;
    badMaterial[faces + 6] = 2;
    cases.push_back({"face material beyond the materials", badMaterial});
    cases.push_back({"cut in the materials", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size()) - 200)});
    std::vector<uint8_t> skin = good;
    skin.insert(skin.end(), {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0});
    cases.push_back({"skin section without its bone", skin});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeometrySource read;
        EXPECT_FALSE(ReadGeometryBytes(read, c.bytes.data(), c.bytes.size()));
        EXPECT_FALSE(read.error.empty());
        EXPECT_TRUE(read.vertices.empty());
    }
}

TEST(GhtCache, CacheGivesTheSameGeometryAsTheSourceAndIsRebuiltWhenStale) {
    TempFolder folder("ght_cache");
    const std::string source = folder.Path("door_f.ght");
    WriteFile(source, WriteGeometrySource(MakeBoxGeometrySource(9, 6, 2, 1.5f)));
    const std::string cache = folder.Path("info/door_f.ght.ghtcache");
    EXPECT_EQ(BuildGhtCachePath("a\\b\\door_f.ght"), "a\\b\\info\\door_f.ght");
    EXPECT_EQ(BuildGhtCachePath("door_f.ght"), "info\\door_f.ght");
    EXPECT_EQ(IsGhtCacheStale(source.c_str(), cache.c_str()), 1);

    PackedGeometry fromSource;
    ASSERT_EQ(LoadPackedGeometry(source.c_str(), fromSource), 0);
    ASSERT_TRUE(fs::exists(cache));
    EXPECT_EQ(fs::file_size(cache), 48 + 232 * 2 + 32 * 8 + 6 * 12u);
    EXPECT_EQ(IsGhtCacheStale(source.c_str(), cache.c_str()), 0);
    EXPECT_FLOAT_EQ(fromSource.minimum[0], -1.5f);
    EXPECT_FLOAT_EQ(fromSource.maximum[2], 1.5f);
    ASSERT_EQ(fromSource.ranges.size(), 2u);
    EXPECT_EQ(fromSource.ranges[0].first, 0);
    EXPECT_EQ(fromSource.ranges[1].first, fromSource.ranges[0].count);
    EXPECT_EQ(fromSource.ranges[0].count + fromSource.ranges[1].count, 12);
    EXPECT_STREQ(fromSource.names[1].names[0], "box_1.tga");

    // With the source gone the cache alone answers, the same geometry.
    const std::string moved = folder.Path("door_f.keep");
    fs::rename(source, moved);
    PackedGeometry fromCache;
    ASSERT_EQ(LoadPackedGeometry(source.c_str(), fromCache), 0);
    EXPECT_EQ(WriteGhtCache(fromCache), WriteGhtCache(fromSource));

    // A newer source forces a rebuild even though the cache is valid.
    fs::rename(moved, source);
    WriteFile(source, WriteGeometrySource(MakeBoxGeometrySource(9, 6, 3, 4.0f)));
    fs::last_write_time(source, fs::last_write_time(cache) + std::chrono::seconds(2));
    EXPECT_EQ(IsGhtCacheStale(source.c_str(), cache.c_str()), 1);
    PackedGeometry rebuilt;
    ASSERT_EQ(LoadPackedGeometry(source.c_str(), rebuilt), 0);
    EXPECT_EQ(rebuilt.ranges.size(), 3u);
    EXPECT_FLOAT_EQ(rebuilt.maximum[1], 4.0f);

    fs::remove(source);
    PackedGeometry none;
    fs::remove(cache);
    EXPECT_EQ(LoadPackedGeometry(source.c_str(), none), 1);
}

TEST(GhtCache, DamagedCachesAreRebuiltFromTheSource) {
    TempFolder folder("ght_bad_cache");
    const std::string source = folder.Path("wall_01.ght");
    WriteFile(source, WriteGeometrySource(MakeBoxGeometrySource(9, 6, 2, 1.0f)));
    PackedGeometry good;
    ASSERT_EQ(LoadPackedGeometry(source.c_str(), good), 0);
    const std::vector<uint8_t> bytes = WriteGhtCache(good);
    auto patched = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> b = bytes;
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(value >> (8 * i));
        return b;
    };
    const size_t names = 40 + 224 * 2;
    const size_t triangles = names + 8 + 32 * 8;
    const size_t ranges = triangles + 6 * 12;
    struct Case { const char* name; std::vector<uint8_t> bytes; };
    const Case cases[] = {
        {"foreign magic", patched(0, 0x12345678)},
        {"no parts", patched(36, 0)},
        {"32 parts", patched(36, 32)},
        {"vertex count beyond the file", patched(names, 1000)},
        {"triangle index beyond the vertices", patched(triangles, 0x00090009)},
        {"range beyond the triangles", patched(ranges + 12, 13)},
        {"negative range start", patched(ranges, 0xFFFFFFFF)},
        {"short", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackedGeometry out;
        EXPECT_FALSE(ReadGhtCache(c.bytes.data(), c.bytes.size(), out));
        // Written as the cache, it is rejected and the source read in its place (and the cache made good again).
        WriteFile(folder.Path("info/wall_01.ght.ghtcache"), c.bytes);
        fs::last_write_time(folder.Path("info/wall_01.ght.ghtcache"), fs::last_write_time(source) + std::chrono::seconds(5));
        PackedGeometry loaded;
        ASSERT_EQ(LoadPackedGeometry(source.c_str(), loaded), 0);
        EXPECT_EQ(WriteGhtCache(loaded), bytes);
    }
}

// A cache holds 1..31 parts: a source without materials, or with more than 31, still gets a cache its reader takes
// (one unnamed part; the last part also holding the faces of the materials past it), read in place of the source
// from the next load on.
TEST(GhtCache, SourcesOfAnyMaterialCountGetACacheTheReaderTakes) {
    TempFolder folder("ght_parts");
    struct Case {
        const char* file;
        uint32_t materials;
        size_t parts;
    } cases[] = {{"none.ght", 0, 1}, {"fbx_limit.ght", 32, 31}, {"many.ght", 40, 31}, {"some.ght", 5, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        GeometrySource g = MakeBoxGeometrySource(9, 6, c.materials ? c.materials : 1, 1.0f);
        if (!c.materials) {
            g.materials.clear();
            g.faces.clear();
            g.materialCount = g.faceCount = 0;
        }
        // Spread the faces over every material.
        for (size_t f = 0; f < g.faces.size(); ++f) g.faces[f].material = uint16_t((f * 7) % g.materials.size());
        const std::string source = folder.Path(c.file);
        WriteFile(source, WriteGeometrySource(g));
        PackedGeometry fromSource;
        ASSERT_EQ(LoadPackedGeometry(source.c_str(), fromSource), 0);
        ASSERT_EQ(fromSource.ranges.size(), c.parts);
        ASSERT_EQ(fromSource.names.size(), c.parts);
        EXPECT_EQ(fromSource.triangles.size(), g.faces.size());
        int32_t covered = 0;
        for (const PackedPartRange& r : fromSource.ranges) covered += r.count;
        EXPECT_EQ(covered, int32_t(g.faces.size()));
        size_t beyond = 0;
        for (const GhtFace& f : g.faces) beyond += f.material + 1u >= c.parts ? 1 : 0;
        EXPECT_EQ(size_t(fromSource.ranges.back().count), c.materials ? beyond : 0u);
        const std::string cache = folder.Path(std::string("info/") + c.file + ".ghtcache");
        ASSERT_TRUE(fs::exists(cache));
        const std::vector<uint8_t> bytes = WriteGhtCache(fromSource);
        PackedGeometry back;
        ASSERT_TRUE(ReadGhtCache(bytes.data(), bytes.size(), back));
        // The next load takes the cache: it answers with the source gone.
        fs::remove(source);
        PackedGeometry fromCache;
        ASSERT_EQ(LoadPackedGeometry(source.c_str(), fromCache), 0);
        EXPECT_EQ(WriteGhtCache(fromCache), bytes);
    }
}

// The fuzz finds (tests/fuzz/regressions/geometry_source, selector byte 0): sources of no part and of many parts
// whose caches the reader refused; now each packs to a cache the reader takes.
TEST(GhtCache, RegressionSourcesPackToCachesTheReaderTakes) {
    for (const char* file : {"ght-cache-written-unreadable-0-parts", "ght-cache-written-unreadable-many-parts"}) {
        SCOPED_TRACE(file);
        const std::vector<uint8_t> bytes = RegressionInput("geometry_source", file, 1);
        ASSERT_FALSE(bytes.empty());
        GeometrySource g;
        ASSERT_TRUE(ReadGeometryBytes(g, bytes.data(), bytes.size()));
        PackedGeometry packed;
        PackGeometrySource(g, packed);
        EXPECT_GE(packed.ranges.size(), 1u);
        EXPECT_LE(packed.ranges.size(), size_t(kGhtCacheMaxParts));
        const std::vector<uint8_t> cache = WriteGhtCache(packed);
        PackedGeometry back;
        ASSERT_TRUE(ReadGhtCache(cache.data(), cache.size(), back));
        EXPECT_EQ(WriteGhtCache(back), cache);
    }
}

TEST(GhtCache, VariantNamesFollowTheAssetKind) {
    ZWAsset asset{};
    struct Case { int kind; int variant; int lod; uint32_t flags; const char* name; };
    const Case cases[] = {
        {1, 0, 0, 0, "hull_01.ght"}, {3, 15, 0, 0, "hull_16.ght"}, {4, 16, 0, 0, ""},
        {2, 0, 0, 0, "hull_f.ght"}, {2, 9, 0, 0, "hull_transp.ght"}, {2, 10, 0, 0, "hull_transp02.ght"},
        {2, 15, 0, 0, ""}, {5, 0, 0, 0, "hull.ght"}, {8, 1, 0, 0, ""}, {6, 3, 0, 0, "hull_e.ght"},
        {7, 8, 0, 0, "hull_br.ght"}, {9, 7, 0, 0, "hull.ght"}, {1, 1, 1, 0, "hull_02L1.ght"},
        {1, 1, 1, 0x20000000, "hull_02L2.ght"},
    };
    for (const Case& c : cases) {
        asset.kind = c.kind;
        asset.flags = c.flags;
        EXPECT_EQ(BuildGhtTextureName("hull", c.variant, asset, c.lod), c.name) << c.kind << " " << c.variant;
    }
}

TEST(GhtCache, AssetBoundsComeFromTheFirstVariant) {
    // The asset names a file by its full path: no data root in front of it.
    const std::string savedRoot = GetDataRoot();
    SetDataRoot("");
    TempFolder folder("ght_asset");
    ZWAsset asset{};
    asset.kind = 2;
    std::snprintf(asset.name, sizeof(asset.name), "%s", folder.Path("gate").c_str());
    WriteFile(folder.Path("gate_f.ght"), WriteGeometrySource(MakeBoxGeometrySource(9, 6, 1, 2.0f)));
    ZWAssetGeometry geometry;
    EXPECT_EQ(GetPackedModelBounds(asset, geometry), 1);
    EXPECT_FLOAT_EQ(geometry.size[0], 4.0f);
    EXPECT_FLOAT_EQ(asset.size[2], 4.0f);
    EXPECT_NEAR(geometry.diagonal, std::sqrt(48.0f), 1e-4f);
    EXPECT_EQ(geometry.geometry.triangles.size(), 12u);

    ZWAsset none{};
    std::snprintf(none.name, sizeof(none.name), "<none>");
    ZWAssetGeometry empty;
    EXPECT_EQ(GetPackedModelBounds(none, empty), 1);
    EXPECT_FLOAT_EQ(empty.centre[0], 0.0f);
    EXPECT_LT(empty.size[0], 0.0f);
    EXPECT_FLOAT_EQ(none.size[0], 0.0f);
    SetDataRoot(savedRoot.c_str());
}

TEST(GeometrySource, BmpTexturesBecomeOpaqueTga) {
    TempFolder folder("ght_bmp");
    // A 3 x 2 24-bit BMP: rows of 9 bytes padded to 12, stored bottom-up.
    std::vector<uint8_t> bmp(54 + 24, 0);
    bmp[0] = 'B'; bmp[1] = 'M';
    bmp[10] = 54;
    bmp[18] = 3; bmp[22] = 2; bmp[26] = 1; bmp[28] = 24;
    for (int i = 0; i < 24; ++i) bmp[54 + i] = uint8_t(i + 1);
    WriteFile(folder.Path("wall.bmp"), bmp);
    ASSERT_EQ(ConvertBmpToTga(folder.Path("wall.bmp").c_str(), folder.Path("wall.tga").c_str()), 1);
    std::vector<uint8_t> tga;
    ASSERT_EQ(ReadHostFile(folder.Path("wall.tga").c_str(), tga, 1 << 20), 1);
    ASSERT_EQ(tga.size(), 18u + 3 * 2 * 4);
    EXPECT_EQ(tga[2], 2);
    EXPECT_EQ(tga[12], 3);
    EXPECT_EQ(tga[14], 2);
    EXPECT_EQ(tga[16], 32);
    EXPECT_EQ(tga[17], 8);
    EXPECT_EQ((std::vector<uint8_t>(tga.begin() + 18, tga.begin() + 26)), (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
    EXPECT_EQ(tga[18 + 12], 13);  // the second row starts after the padding
    struct Case { const char* name; size_t at; uint8_t value; };
    for (const Case c : {Case{"8-bit", 28, 8}, Case{"top-down", 25, 0xFF}, Case{"pixels beyond the file", 18, 200}}) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bad = bmp;
        bad[c.at] = c.value;
        if (c.at == 25) { bad[22] = 0xFE; bad[23] = 0xFF; bad[24] = 0xFF; }
        WriteFile(folder.Path("bad.bmp"), bad);
        EXPECT_EQ(ConvertBmpToTga(folder.Path("bad.bmp").c_str(), folder.Path("bad.tga").c_str()), 0);
    }
}

namespace {

// A scene of one node with one mesh: a square and a triangle with UVs, two materials; written as binary FBX.
bool ExportFbxFixture(const std::string& path) {
    aiScene scene;
    scene.mRootNode = new aiNode("root");
    aiNode* child = new aiNode("hull");
    scene.mRootNode->addChildren(1, &child);
    child->mNumMeshes = 2;
    child->mMeshes = new unsigned[2]{0, 1};
    scene.mNumMeshes = 2;
    scene.mMeshes = new aiMesh*[2];
    scene.mNumMaterials = 2;
    scene.mMaterials = new aiMaterial*[2];
    for (unsigned m = 0; m < 2; ++m) {
        aiMaterial* material = new aiMaterial;
        aiString texture(m == 0 ? "maps/hull_diffuse.tga" : "maps/trim.tga");
        material->AddProperty(&texture, AI_MATKEY_TEXTURE_DIFFUSE(0));
        aiColor3D colour(0.25f * float(m + 1), 0.5f, 0.75f);
        material->AddProperty(&colour, 1, AI_MATKEY_COLOR_DIFFUSE);
        scene.mMaterials[m] = material;
    }
    for (unsigned mi = 0; mi < 2; ++mi) {
        aiMesh* mesh = new aiMesh;
        mesh->mMaterialIndex = mi;
        const unsigned corners = mi == 0 ? 4 : 3;
        mesh->mNumVertices = corners;
        mesh->mVertices = new aiVector3D[corners];
        mesh->mNormals = new aiVector3D[corners];
        mesh->mTextureCoords[0] = new aiVector3D[corners];
        mesh->mNumUVComponents[0] = 2;
        for (unsigned i = 0; i < corners; ++i) {
            const float x = (i == 1 || i == 2) ? 1.0f : 0.0f, y = i >= 2 ? 1.0f : 0.0f;
            mesh->mVertices[i] = aiVector3D(x + float(mi) * 3, y, 2.0f);
            mesh->mNormals[i] = aiVector3D(0, 0, 1);
            mesh->mTextureCoords[0][i] = aiVector3D(x, y * 0.5f, 0);
        }
        mesh->mPrimitiveTypes = mi == 0 ? aiPrimitiveType_POLYGON : aiPrimitiveType_TRIANGLE;
        mesh->mNumFaces = 1;
        mesh->mFaces = new aiFace[1];
        mesh->mFaces[0].mNumIndices = corners;
        mesh->mFaces[0].mIndices = new unsigned[corners];
        for (unsigned i = 0; i < corners; ++i) mesh->mFaces[0].mIndices[i] = i;
        scene.mMeshes[mi] = mesh;
    }
    Assimp::Exporter exporter;
    // The ASCII form: Assimp 5.2 cannot read back the binary files its own exporter writes.
    return exporter.Export(&scene, "fbxa", path) == AI_SUCCESS;
}

}  // namespace

TEST(FbxImport, AnFbxBesideTheSourceIsImportedInItsPlace) {
    TempFolder folder("fbx_import");
    const std::string source = folder.Path("hull01.ght");
    WriteFile(source, WriteGeometrySource(MakeBoxGeometrySource(9, 6, 1, 1.0f)));
    ModelSource plain;
    OpenModelSource(plain, source.c_str());
    EXPECT_FALSE(plain.fbx);
    EXPECT_EQ(plain.size, fs::file_size(source));
    CloseModelSource(plain);
    EXPECT_TRUE(IsModelSourceEmpty(plain));

    ASSERT_TRUE(ExportFbxFixture(folder.Path("hull01.fbx")));
    // An embedded texture as the kit extracts it: the ".fbm" folder beside the file.
    fs::create_directories(folder.Path("hull01.fbm"));
    std::vector<uint8_t> bmp(54 + 8, 0);
    bmp[0] = 'B'; bmp[1] = 'M'; bmp[10] = 54; bmp[18] = 2; bmp[22] = 1; bmp[26] = 1; bmp[28] = 24;
    WriteFile(folder.Path("hull01.fbm/wall.bmp"), bmp);
    WriteFile(folder.Path("hull01.fbm/notes.txt"), {1});

    ModelSource source1;
    OpenModelSource(source1, source.c_str());
    ASSERT_TRUE(source1.fbx);
    EXPECT_EQ(source1.size, 1u);
    EXPECT_TRUE(fs::exists(folder.Path("textures/wall.tga")));
    EXPECT_FALSE(fs::exists(folder.Path("textures/notes.tga")));
    GeometrySource g;
    ASSERT_TRUE(ReadGeometrySource(g, source1)) << g.error;
    CloseModelSource(source1);
    EXPECT_EQ(g.version, 10);
    EXPECT_EQ(g.materialFormat, 6u);
    // The exporter gives each mesh a node of its own: the first one found, the square, is converted, as a fan of
    // two faces (0, 1, 2) and (0, 2, 3) over four shared corners.
    ASSERT_EQ(g.faces.size(), 2u);
    EXPECT_EQ(g.vertices.size(), 4u);
    EXPECT_EQ(g.faces[1].index[0], g.faces[0].index[0]);
    EXPECT_EQ(g.faces[1].index[1], g.faces[0].index[2]);
    ASSERT_EQ(g.materials.size(), 1u);
    EXPECT_STREQ(g.materials[0].slots[0].fileName, "hull_diffuse.tga");
    EXPECT_FLOAT_EQ(g.materials[0].values[6], 0.25f);
    // Axis fix-up: z negated, v of the first channel flipped.
    EXPECT_FLOAT_EQ(g.vertices[0].position[2], -2.0f);
    EXPECT_FLOAT_EQ(g.vertices[g.faces[0].index[2]].uv[0][1], 0.5f);

    // A second open leaves the newer ".tga" alone.
    fs::last_write_time(folder.Path("textures/wall.tga"), fs::last_write_time(folder.Path("hull01.fbm/wall.bmp")) + std::chrono::seconds(3));
    const auto stamp = fs::last_write_time(folder.Path("textures/wall.tga"));
    ModelSource again;
    OpenModelSource(again, source.c_str());
    EXPECT_EQ(fs::last_write_time(folder.Path("textures/wall.tga")), stamp);

    // The cache built from the imported scene.
    PackedGeometry packed;
    ASSERT_EQ(LoadPackedGeometry(source.c_str(), packed), 0);
    EXPECT_EQ(packed.triangles.size(), 2u);
    EXPECT_EQ(packed.ranges[0].count, 2);
}

TEST(FbxImport, LimitsOfTheConversionAreChecked) {
    FbxMeshScene scene;
    scene.hasMesh = true;
    scene.materials.resize(33);
    GeometrySource g;
    EXPECT_FALSE(ConvertFbxScene(scene, g));
    scene.materials.resize(1);
    FbxPolygon polygon;
    polygon.material = 3;
    polygon.corners.resize(3);
    scene.polygons.push_back(polygon);
    EXPECT_FALSE(ConvertFbxScene(scene, g));
    scene.polygons[0].material = 0;
    EXPECT_TRUE(ConvertFbxScene(scene, g));
    EXPECT_EQ(g.vertices.size(), 1u);  // three corners with one key share one vertex
    // A pentagon on material 1: a fan of three faces, every face on the polygon's material.
    scene.materials.resize(2);
    FbxPolygon pentagon;
    pentagon.material = 1;
    for (uint32_t k = 0; k < 5; ++k) {
        FbxCorner c;
        c.key = 10 + k;
        c.position.x = float(k);
        pentagon.corners.push_back(c);
    }
    scene.polygons.push_back(pentagon);
    ASSERT_TRUE(ConvertFbxScene(scene, g));
    ASSERT_EQ(g.faces.size(), 4u);
    EXPECT_EQ(g.faces[3].index[0], 1);
    EXPECT_EQ(g.faces[3].index[1], 4);
    EXPECT_EQ(g.faces[3].index[2], 5);
    EXPECT_EQ(g.faces[3].material, 1);
    EXPECT_EQ(g.materials.size(), 2u);
    FbxMeshScene empty;
    EXPECT_FALSE(ConvertFbxScene(empty, g));
    ModelSource missing;
    OpenModelSource(missing, "/nonexistent/hull.ght");
    EXPECT_TRUE(IsModelSourceEmpty(missing));
}
