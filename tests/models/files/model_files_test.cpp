#include <atomic>
#include <cmath>
#include <cstring>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/file_layer.h"
#include "app/core/host_file.h"
#include "models/files/model_formats.h"
#include "models/files/model_loading.h"
#include "models/instances/model_markers.h"
#include "models/instances/vertex_formats.h"
#include "render/deferred_objects.h"
#include "render/texture_table.h"
#include "tests/models/model_fixture.h"
#include "tests/support/regression_inputs.h"
#include "tests/support/temp_folder.h"
#include "tools/qentara-model/model_shapes.h"

namespace {

ShapeOptions Box(int32_t form, int32_t bones = 0, bool zUp = false) {
    ShapeOptions o;
    o.form = form;
    o.bones = bones;
    o.zUp = zUp;
    o.texture = "none";
    o.tint[0] = 10;
    return o;
}

int ReadBack(const ModelFileData& d, ModelFileData& out, std::string& error) {
    if (d.form == kModelFormPackedStatic || d.form == kModelFormPackedSkinned) {
        std::vector<uint8_t> bytes = WritePackedModelFile(d);
        return ReadPackedModelFile(bytes.data(), bytes.size(), "t", out, error);
    }
    if (d.form == kModelFormPlain) {
        std::vector<uint8_t> bytes = WritePlainModelFile(d);
        return ReadPlainModelFile(bytes.data(), bytes.size(), "t", out, error);
    }
    std::vector<uint8_t> h, v, x;
    WriteSplitModelFiles(d, h, v, x);
    return ReadSplitModelFiles(h.data(), h.size(), v.data(), v.size(), x.data(), x.size(), "t", out, error);
}

TEST(ModelFiles, EveryFormRoundTrips) {
    struct Case {
        int32_t form, bones;
        bool zUp;
    } cases[] = {{kModelFormPackedStatic, 0, false}, {kModelFormPackedSkinned, 3, false}, {kModelFormPlain, 0, true},
                 {kModelFormPlain, 0, false},        {kModelFormPlain, 2, true},          {kModelFormSplit, 0, true}};
    for (const Case& c : cases) {
        ModelFileData d = MakeBoxModel(Box(c.form, c.bones, c.zUp)), back;
        std::string error;
        ASSERT_EQ(ReadBack(d, back, error), 1) << error;
        EXPECT_EQ(back.form, c.form);
        ASSERT_EQ(back.parts.size(), d.parts.size());
        EXPECT_EQ(back.vertices.size(), d.vertices.size());
        EXPECT_EQ(back.indices, d.indices);
        EXPECT_EQ(back.parts[1].firstIndex, d.parts[1].firstIndex);
        EXPECT_EQ(back.parts[2].diffuse, "none");
        EXPECT_EQ(back.vertices[5].position[1], d.vertices[5].position[1]);
        EXPECT_EQ(back.boxMax[2], d.boxMax[2]);
        EXPECT_EQ(back.boneNames, d.boneNames);
        EXPECT_EQ(back.skinKind, d.skinKind);
        EXPECT_EQ(back.boneRecords, d.boneRecords);
        if (c.form != kModelFormSplit) {
            EXPECT_EQ(back.parts[0].tint[0], 10);
        }
        if (c.form == kModelFormPlain) {
            EXPECT_EQ(back.plainFlags, d.plainFlags);
        }
    }
}

TEST(ModelFiles, PackedModelsKeepTheirMarkersAndOlderFilesHaveNone) {
    for (int32_t form : {kModelFormPackedStatic, kModelFormPackedSkinned}) {
        ModelFileData d = MakeBoxModel(Box(form, form == kModelFormPackedSkinned ? 2 : 0)), back;
        std::string error;
        ASSERT_EQ(ReadBack(d, back, error), 1) << error;
        EXPECT_TRUE(back.markers.empty());
        d.markers = {{{1, 2, 3}, {0, 0, -1}}, {{-5, 0, 7.5f}, {1, 0, 0}}};
        std::vector<uint8_t> bytes = WritePackedModelFile(d);
        ASSERT_EQ(ReadPackedModelFile(bytes.data(), bytes.size(), "t", back, error), 1) << error;
        ASSERT_EQ(back.markers.size(), 2u);
        EXPECT_EQ(back.markers[1].point[2], 7.5f);
        EXPECT_EQ(back.markers[0].direction[2], -1.0f);
        EXPECT_EQ(back.vertices.size(), d.vertices.size());
        // Bytes after the indices that are not a marker block are left alone.
        std::vector<uint8_t> tail = WritePackedModelFile(MakeBoxModel(Box(form)));
        tail.insert(tail.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9});
        EXPECT_EQ(ReadPackedModelFile(tail.data(), tail.size(), "t", back, error), 1) << error;
        EXPECT_TRUE(back.markers.empty());
    }
    ModelFileData many = MakeBoxModel(Box(kModelFormPackedStatic)), back;
    many.markers.resize(kModelFileMarkerLimit + 10);
    std::vector<uint8_t> bytes = WritePackedModelFile(many);
    std::string error;
    ASSERT_EQ(ReadPackedModelFile(bytes.data(), bytes.size(), "t", back, error), 1) << error;
    EXPECT_EQ(back.markers.size(), size_t(kModelFileMarkerLimit)) << "the writer keeps what the reader takes";
}

TEST(ModelFiles, DamagedFilesFailWithAReason) {
    std::vector<uint8_t> packed = WritePackedModelFile(MakeBoxModel(Box(kModelFormPackedStatic)));
    std::vector<uint8_t> plain = WritePlainModelFile(MakeBoxModel(Box(kModelFormPlain)));
    ModelFileData marked = MakeBoxModel(Box(kModelFormPackedStatic));
    marked.markers.resize(2);
    std::vector<uint8_t> withMarkers = WritePackedModelFile(marked);
    const size_t markerCountAt = withMarkers.size() - 2 * kModelMarkerRecordSize - 4;
    auto patched = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
        StoreLE32(b.data() + at, v);
        return b;
    };
    auto cut = [](std::vector<uint8_t> b, size_t n) {
        b.resize(n);
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool packedForm;
        const char* message;
    } cases[] = {
        {"header size", patched(packed, 0, 100), true, "MODEL_HEADER_V0"},
        {"part size", patched(packed, kModelHeaderV0Size, 200), true, "MODEL_PART_V0"},
        {"part count", patched(packed, 32, 100000), true, "part records"},
        {"vertex count", patched(packed, 24, 0x7FFFFFFF), true, "vertices"},
        {"index count", patched(packed, 28, 5000), true, "indices"},
        {"bone count", patched(packed, 36, 300), true, "256"},
        {"cut short", cut(packed, packed.size() - 2), true, "indices"},
        {"index past the end", patched(packed, kModelHeaderV0Size + 12, 30), true, "past the index block"},
        {"vertex past the end", patched(packed, kModelHeaderV0Size + 4, 20), true, "outside the vertex block"},
        {"vertex before the start", patched(packed, kModelHeaderV0Size + 4, 0xFFFFFF), true, "outside the vertex block"},
        {"marker count", patched(withMarkers, markerCountAt, 3), true, "marker block"},
        {"marker limit", patched(withMarkers, markerCountAt, kModelFileMarkerLimit + 1), true, "256 markers"},
        {"markers cut short", cut(withMarkers, withMarkers.size() - 1), true, "marker block"},
        {"plain header", patched(plain, 4, 0xFFFFFF), false, "header size"},
        {"plain parts", patched(plain, 52, 0), false, "no parts"},
        {"plain part count", patched(plain, 52, 1000), false, "part records"},
        {"plain vertex block", patched(plain, 8, 0x100000), false, "vertex block"},
        {"plain record size", patched(plain, 28, 20), false, "too small"},
        {"plain skin", patched(plain, 32, 5), false, "run past the end"},
    };
    for (const Case& c : cases) {
        ModelFileData d;
        std::string error;
        int ok = c.packedForm ? ReadPackedModelFile(c.bytes.data(), c.bytes.size(), "crate", d, error)
                              : ReadPlainModelFile(c.bytes.data(), c.bytes.size(), "crate", d, error);
        EXPECT_EQ(ok, 0) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find("crate"), std::string::npos) << c.what;
    }
    EXPECT_EQ(DetectModelKind(patched(packed, 8, 2).data(), packed.size()), kModelKindRefused);
    EXPECT_EQ(DetectModelKind(patched(packed, 8, 3).data(), packed.size()), kModelKindPlain);
}

class ModelLoading : public ModelTableTest {
protected:
    void SetUp() override {
        ModelTableTest::SetUp();
        ASSERT_FALSE(folder.Path().empty());
        SetDataRoot(folder.Path().c_str());
        UnmountPacks();
        g_ModelCentimetreSwitch = 0;
    }
    void TearDown() override {
        g_ModelCentimetreSwitch = 1;
        g_fModelLoadScale = 1.0f;
        ModelTableTest::TearDown();
    }
    void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::filesystem::create_directories(std::filesystem::path(folder.Path(name)).parent_path());
        ASSERT_TRUE(WriteHostFileAtomic(folder.Path(name).c_str(), bytes.data(), bytes.size()));
    }
    ModelInstanceHandle Load(const std::vector<uint8_t>& bytes, const char* name = "m") {
        ModelLoadRequest q;
        q.data = bytes.data();
        q.size = bytes.size();
        q.name = name;
        q.force = 1;
        return CreateModelInstanceFromModel(q);
    }
    TempFolder folder{"qentara_models"};
};

TEST_F(ModelLoading, PackedModelBecomesAPublishedInstance) {
    ShapeOptions o = Box(kModelFormPackedStatic);
    o.size[0] = 40, o.size[1] = 80, o.size[2] = 20;
    ModelInstanceHandle h = Load(WritePackedModelFile(MakeBoxModel(o)));
    ModelInstanceRecord* r = GetModelInstance(h);
    ASSERT_NE(r, nullptr);
    EXPECT_NE(GetModelFlags(r) & kModelFlagPublished, 0u);
    EXPECT_EQ(r->partCount, 3);
    EXPECT_EQ(r->vertexCount, 24);
    EXPECT_EQ(r->formatFlags, kVfPosition | kVfNormal | kVfTex1 | kVfColour);
    EXPECT_EQ(r->stride, 36u);
    EXPECT_FLOAT_EQ(r->boxMax[1], 80.0f);
    EXPECT_FLOAT_EQ(r->sphere.y, 40.0f);
    EXPECT_NE(r->modelParts[0].drawFlags & kPartDrawTinted, 0u);
    EXPECT_EQ(r->parts[0].data->geometry->indexCount, 12u);
    EXPECT_EQ(GetModelInstanceTriangleCount(h), 12);
    std::vector<Vec4> positions(24);
    ASSERT_EQ(GetModelInstanceVertexPositions(h, positions.data()), 1);
    EXPECT_FLOAT_EQ(positions[0].x, 20.0f);
    // A skinned packed model carries its bone names and the palette skinning.
    ModelInstanceHandle s = Load(WritePackedModelFile(MakeBoxModel(Box(kModelFormPackedSkinned, 4))), "s");
    ModelInstanceRecord* sr = GetModelInstance(s);
    ASSERT_NE(sr, nullptr);
    EXPECT_EQ(sr->skinningKind, 3);
    EXPECT_EQ(LoadLE32(sr->animation.boneNames + 4), 4u);
    EXPECT_STREQ(reinterpret_cast<const char*>(sr->animation.boneNames + 24 + 132), "bone1");
    EXPECT_EQ(sr->stride, GetVertexStride(0x87));
}

// A model of several hundred vertices: every vertex reaches the buffer in order, scaled, with its uv, and the
// sphere reaches the farthest of them (a vertex of any run, not only the first).
TEST_F(ModelLoading, LargePackedModelsKeepEveryVertexAndTheirFarthestReach) {
    ModelFileData d;
    d.form = kModelFormPackedStatic;
    const int side = 23;  // 529 vertices
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            ModelFileVertex v;
            v.position[0] = float(x), v.position[2] = float(y);
            v.normal[1] = 1.0f;
            v.uv0[0] = float(x) / side, v.uv0[1] = float(y) / side;
            d.vertices.push_back(v);
        }
    d.vertices[517].position[1] = 40.0f;  // in the third run
    for (int y = 0; y + 1 < side; ++y) {
        ModelFilePart part;
        part.renderFlags = 1;
        part.materialFlags = kVfTex1;
        part.firstIndex = uint32_t(d.indices.size());
        part.baseVertex = y * side;
        for (int x = 0; x < side; ++x) d.indices.push_back(uint16_t(x)), d.indices.push_back(uint16_t(x + side));
        part.primitives = part.vertexCount = uint32_t(2 * side);
        d.parts.push_back(part);
    }
    d.boxMax[0] = d.boxMax[2] = float(side - 1);
    g_fModelLoadScale = 2.0f;
    ModelInstanceHandle h = Load(WritePackedModelFile(d));
    ModelInstanceRecord* r = GetModelInstance(h);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->vertexCount, side * side);
    std::vector<FullVertex> back(size_t(side * side));
    ASSERT_EQ(GetModelInstanceVertices(h, back.data()), 1);
    for (size_t i = 0; i < back.size(); ++i) {
        const ModelFileVertex& v = d.vertices[i];
        ASSERT_EQ(back[i].position[0], v.position[0] * 2.0f) << i;
        ASSERT_EQ(back[i].position[1], v.position[1] * 2.0f) << i;
        ASSERT_EQ(back[i].position[2], v.position[2] * 2.0f) << i;
        ASSERT_EQ(back[i].uv0[0], v.uv0[0]) << i;
        ASSERT_EQ(back[i].uv0[1], v.uv0[1]) << i;
    }
    // The box is 44 x 0 x 44 about (22, 0, 22); the raised vertex (x 11, y 22) stands at (22, 80, 44).
    EXPECT_FLOAT_EQ(r->sphere.w, std::sqrt(80.0f * 80.0f + 22.0f * 22.0f));
}

TEST_F(ModelLoading, PlainModelsTakeTheirAxesAndUnits) {
    // The same 60-unit box stored Z up (in hundredths) and with engine axes loads to the same instance.
    for (bool zUp : {true, false}) {
        ModelInstanceHandle h = Load(WritePlainModelFile(MakeBoxModel(Box(kModelFormPlain, 0, zUp))), zUp ? "z" : "y");
        ModelInstanceRecord* r = GetModelInstance(h);
        ASSERT_NE(r, nullptr) << zUp;
        EXPECT_NEAR(r->boxMax[1], 60.0f, 1e-3f) << zUp;
        EXPECT_NEAR(r->boxMin[2], -30.0f, 1e-3f) << zUp;
        // Without a skin the drawn vertex is 36 bytes.
        EXPECT_EQ(r->stride, 36u);
        EXPECT_EQ(r->vertexBuffer->GetLength(), 24u * 36u);
        std::vector<FullVertex> v(24);
        ASSERT_EQ(GetModelInstanceVertices(h, v.data()), 1);
        EXPECT_NEAR(v[0].position[0], 30.0f, 1e-3f);
        EXPECT_NEAR(v[0].normal[0], 1.0f, 1e-6f);
        EXPECT_EQ(r->userWord, 0xFFFFFFFFu);
    }
    // The centimetre switch keeps Z-up units.
    g_ModelCentimetreSwitch = 1;
    ModelInstanceRecord* cm = GetModelInstance(Load(WritePlainModelFile(MakeBoxModel(Box(kModelFormPlain, 0, true))), "c"));
    ASSERT_NE(cm, nullptr);
    EXPECT_NEAR(cm->boxMax[1], 6000.0f, 1e-2f);
    // A bone skin counts its bones into shader registers and marks the hierarchy.
    g_ModelCentimetreSwitch = 0;
    ModelInstanceHandle sk = Load(WritePlainModelFile(MakeBoxModel(Box(kModelFormPlain, 2, true))), "k");
    ModelInstanceRecord* skr = GetModelInstance(sk);
    ASSERT_NE(skr, nullptr);
    EXPECT_EQ(skr->skinningKind, 1);
    EXPECT_EQ(skr->stride, 60u);
    EXPECT_NE(GetModelFlags(skr) & kModelFlagBoneParent, 0u);
    std::vector<FullVertex> v(24);
    GetModelInstanceVertices(sk, v.data());
    EXPECT_TRUE(v[0].bones[0] == 33 || v[0].bones[0] == 36);
}

TEST_F(ModelLoading, FilesAreFoundByFormAndRepeatLoadsClone) {
    ModelFileData split = MakeBoxModel(Box(kModelFormSplit));
    std::vector<uint8_t> h, v, x;
    WriteSplitModelFiles(split, h, v, x);
    Put("assets/vent.hdr", h);
    Put("assets/vent.vtx", v);
    Put("assets/vent.xbx", x);
    Put("assets/crate.ngm", WritePackedModelFile(MakeBoxModel(Box(kModelFormPackedStatic))));
    ModelInstanceHandle vent = LoadModelFile(0, "assets\\vent", 0);
    ASSERT_GT(vent, 0);
    EXPECT_EQ(GetModelInstance(vent)->partCount, 3);
    ModelInstanceHandle a = LoadModelFile(0, "assets\\crate", 0);
    ModelInstanceHandle b = LoadModelFile(0, "assets\\crate", 0);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_NE(GetModelFlags(GetModelInstance(b)) & kModelFlagCloneOf, 0u);
    EXPECT_NE(GetModelFlags(GetModelInstance(b)) & kModelFlagOwnParts, 0u);
    EXPECT_EQ(GetModelInstance(a)->cloneCount, 1);
    EXPECT_EQ(GetModelInstance(b)->vertexBuffer, GetModelInstance(a)->vertexBuffer);
    ModelInstanceHandle forced = LoadModelFile(1, "assets\\crate", 0);
    EXPECT_EQ(GetModelFlags(GetModelInstance(forced)) & kModelFlagCloneOf, 0u);
    ModelInstanceHandle c = CloneModelInstance(a, 0);
    EXPECT_EQ(GetModelInstance(a)->cloneCount, 2);
    // Deleting a clone leaves its source; deleting the source takes its clones first.
    DeleteModelInstance(c);
    EXPECT_EQ(GetModelInstance(a)->cloneCount, 1);
    DeleteModelInstance(a);
    EXPECT_EQ(GetModelInstance(a), nullptr);
    EXPECT_EQ(GetModelInstance(b), nullptr);
    EXPECT_NE(GetModelInstance(forced), nullptr);
    EXPECT_EQ(LoadModelFile(0, "assets\\missing", 0), 0);
}

TEST_F(ModelLoading, DamagedFilesLeaveNoInstance) {
    std::vector<uint8_t> packed = WritePackedModelFile(MakeBoxModel(Box(kModelFormPackedStatic)));
    StoreLE32(packed.data() + kModelHeaderV0Size + 16, 1000);  // primitives past the index block
    int32_t before = LiveModelInstanceCount();
    EXPECT_EQ(Load(packed), 0);
    EXPECT_EQ(LiveModelInstanceCount(), before);
    std::vector<uint8_t> refused = WritePackedModelFile(MakeBoxModel(Box(kModelFormPackedStatic)));
    StoreLE32(refused.data() + 8, 2);
    EXPECT_EQ(Load(refused), 0);
    EXPECT_EQ(LiveModelInstanceCount(), before);
}

// Word 0 of a bone-name block links the instance to an animation state: whatever the file holds there (and however
// short the block), a loaded instance starts linked to none, so it never animates with another instance's state.
TEST_F(ModelLoading, BoneNameBlocksNeverKeepTheFilesLinkWord) {
    for (size_t bytes : {4u, 8u, 27u, 28u, 28u + 132u}) {
        ModelFileData d = MakeBoxModel(Box(kModelFormPlain));
        d.skinKind = kPreparedSkinKind;
        d.skin.resize(d.vertices.size());
        d.boneNameBlock.assign(bytes, 0);
        StoreLE32(d.boneNameBlock.data(), 1);
        ModelInstanceRecord* r = GetModelInstance(Load(WritePlainModelFile(d), ("b" + std::to_string(bytes)).c_str()));
        ASSERT_NE(r, nullptr) << bytes;
        ASSERT_EQ(r->animation.boneNamesSize, bytes);
        EXPECT_EQ(LoadLE32(r->animation.boneNames), 0u) << bytes;
    }
    // The demo door with link word 1 in a bone-name block of 4 bytes (the figure's state in the game).
    const std::vector<uint8_t> door = RegressionInput("model_files", "model_files-linkword1-sliding_door.xbm", 1);
    ASSERT_FALSE(door.empty());
    ModelInstanceHandle h = Load(door, "sliding_door");
    ModelInstanceRecord* r = GetModelInstance(h);
    ASSERT_NE(r, nullptr);
    ASSERT_GE(r->animation.boneNamesSize, 4u);
    EXPECT_EQ(LoadLE32(r->animation.boneNames), 0u);
    ModelInstanceRecord* c = GetModelInstance(CloneModelInstance(h, 1));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(LoadLE32(c->animation.boneNames), 0u);
}

// A clone starts without its source's decals and camera following; with its own parts, a part whose diffuse texture
// lists frames animates on its own cursor.
TEST_F(ModelLoading, ClonesTakeTheirOwnAnimationStateAndNoDecals) {
    ModelInstanceHandle h = Load(WritePackedModelFile(MakeBoxModel(Box(kModelFormPackedStatic))), "anim");
    ModelInstanceRecord* r = GetModelInstance(h);
    ASSERT_NE(r, nullptr);
    const int32_t texture = KLTextureManager::AllocateEntry(), frame = KLTextureManager::AllocateEntry();
    ASSERT_GT(texture, 0);
    KLTextureManager::AddRef(texture);
    ASSERT_EQ(KLTextureManager::CreateAnimation(kTexAnimLoop, texture, 4.0f), 0);
    KLTextureManager::AddAnimationFrame(texture, frame);
    KLTextureManager::AddAnimationFrame(texture, frame);
    r->modelParts[0].textures[kPartTexDiffuse] = texture;
    r->parts[0].render.material.stepper.currentFrame = 2;
    r->decals.set = 5;
    r->followsCamera = 1;
    for (uint32_t options : {0u, 1u}) {
        ModelInstanceRecord* c = GetModelInstance(CloneModelInstance(h, options));
        ASSERT_NE(c, nullptr) << options;
        EXPECT_EQ(c->decals.set, 0) << options;
        EXPECT_EQ(c->followsCamera, 0) << options;
        if (!options) {
            EXPECT_EQ(c->modelParts, r->modelParts);
            continue;
        }
        ASSERT_NE(c->modelParts, r->modelParts);
        EXPECT_EQ(c->modelParts[0].frameCount, 3);
        EXPECT_EQ(c->modelParts[0].frameTime, 25);  // 100 / 4
        const KLMaterialTextureStepper& s = c->parts[0].render.material.stepper;
        EXPECT_EQ(s.lastFrame, 2);
        EXPECT_EQ(s.currentFrame, 0);
        EXPECT_EQ(s.mode, 2);
        EXPECT_EQ(c->modelParts[1].frameCount, 0);  // no frame list
    }
}

// The release leaves a transparency-list instance its buffers and parts, and frees only the placement list of an
// instance drawn at several places.
TEST_F(ModelLoading, MarkersGoToEveryInstanceOfTheModelAndLeaveWithIt) {
    ModelFileData d = MakeBoxModel(Box(kModelFormPackedStatic));
    d.markers = {{{1, 2, 3}, {0, 0, -1}}};
    g_fModelLoadScale = 2.0f;
    ModelInstanceHandle h = Load(WritePackedModelFile(d), "marked");
    ASSERT_GT(h, 0);
    std::vector<ModelMarker> m = GetModelInstanceMarkers(h);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].point.y, 4.0f) << "points take the load scale";
    EXPECT_EQ(m[0].point.w, 1.0f);
    EXPECT_EQ(m[0].direction.z, -1.0f) << "directions do not";
    EXPECT_EQ(m[0].direction.w, 0.0f);
    ModelInstanceHandle clone = CloneModelInstance(h, 0);
    ASSERT_EQ(GetModelInstanceMarkers(clone).size(), 1u);
    EXPECT_TRUE(GetModelInstanceMarkers(Load(WritePackedModelFile(MakeBoxModel(Box(kModelFormPackedStatic))))).empty());
    DeleteModelInstance(clone);
    EXPECT_EQ(GetModelInstanceMarkers(h).size(), 1u) << "the source keeps its own";
    const uint32_t slot = ModelRecordIndex(h);
    DeleteModelInstance(h);
    EXPECT_TRUE(GetModelInstanceMarkers(h).empty());
    // The slot's next instance starts without the deleted one's markers.
    ModelInstanceHandle next = MakeInstance(1);
    ASSERT_EQ(ModelRecordIndex(next), slot);
    EXPECT_TRUE(GetModelInstanceMarkers(next).empty());
    EXPECT_EQ(SetModelInstanceMarkers(next, m.data(), kModelMarkerLimit + 1), 0);
    EXPECT_EQ(SetModelInstanceMarkers(0, m.data(), 1), 0);
}

TEST_F(ModelLoading, ReleaseKeepsWhatTheFlagsAndPlacementsSay) {
    const std::vector<uint8_t> bytes = WritePackedModelFile(MakeBoxModel(Box(kModelFormPackedStatic)));
    struct Case {
        const char* what;
        uint32_t flag;
        int32_t placements;
        bool keepsModelData;
    };
    const Case cases[] = {
        {"plain", 0, 0, false},
        {"transparency list", kModelFlagTransparent, 0, true},
        {"placements", 0, 2, true},
    };
    for (const Case& c : cases) {
        ModelInstanceHandle h = Load(bytes, c.what);
        ModelInstanceRecord* r = GetModelInstance(h);
        ASSERT_NE(r, nullptr) << c.what;
        SetModelFlags(r, c.flag);
        if (c.placements) {
            r->placements = new ModelPlacement[size_t(c.placements)];
            r->placementCount = c.placements;
            ModelInstanceRecord* clone = GetModelInstance(CloneModelInstance(h, 0));
            ASSERT_NE(clone, nullptr);
            EXPECT_NE(clone->placements, r->placements);  // its own copy
            EXPECT_EQ(clone->placementCount, c.placements);
            DeleteModelInstance(ModelInstanceHandleFromRecord(clone));
        }
        ASSERT_EQ(DeleteModelInstance(h), 1);
        EXPECT_EQ(GetModelInstance(h), nullptr) << c.what;
        EXPECT_EQ(r->vertexBuffer != nullptr, c.keepsModelData) << c.what;
        EXPECT_EQ(r->modelParts != nullptr, c.keepsModelData) << c.what;
        EXPECT_EQ(r->placements, nullptr) << c.what;
        EXPECT_EQ(r->placementCount, 0) << c.what;
        ReleaseModelInstanceResources(r, 0);
    }
}

TEST_F(ModelLoading, PackedTextureFieldsTakeOnlyLiveHandles) {
    ModelFileData d = MakeBoxModel(Box(kModelFormPackedStatic));
    d.parts[0].chrome.firstWord = 0x00616263;  // "cba": a short name that reads as a number
    d.parts[0].chrome.name.clear();
    d.parts[0].chromeAmount = 0.5f;
    ModelInstanceHandle h = Load(WritePackedModelFile(d));
    ModelInstanceRecord* r = GetModelInstance(h);
    ASSERT_NE(r, nullptr);
    // No such texture handle is live: the field was taken as a name (which does not load here).
    EXPECT_EQ(r->modelParts[0].textures[kPartTexEnvironment], 0);
    EXPECT_FLOAT_EQ(r->modelParts[0].envStrength, 0.5f);
    EXPECT_EQ(r->modelParts[0].materialKind, 2);
}

TEST_F(ModelLoading, SceneMeshesBeyondTheScratchAreRefused) {
    std::vector<float> positions(3 * 4, 0.0f), normals(3 * 4, 0.0f), uvs(2 * 4, 0.0f);
    positions[3] = 1.0f, positions[7] = 1.0f, positions[9] = 1.0f;
    std::vector<uint16_t> indices = {0, 1, 2, 3};
    SceneMeshPart part;
    part.vertexCount = 4, part.primitives = 4;
    SceneMeshRecord mesh;
    mesh.vertexCount = 4, mesh.positions = positions.data(), mesh.normals = normals.data(), mesh.uvs = uvs.data();
    mesh.indexCount = 4, mesh.indices = indices.data(), mesh.partCount = 1, mesh.parts = &part;
    ModelInstanceHandle h = CreateModelInstanceFromSceneMesh(mesh, "scene");
    ASSERT_GT(h, 0);
    EXPECT_EQ(GetModelInstance(h)->vertexCount, 4);
    mesh.vertexCount = 20000;  // 20000 x 64 bytes would not fit in 1 MiB
    EXPECT_EQ(CreateModelInstanceFromSceneMesh(mesh, "big"), 0);

    // A skinned mesh: its registers become bone numbers (a weightless bone repeats the first), its part keeps its
    // skin record and the instance its bone names.
    mesh.vertexCount = 4;
    std::vector<ModelFileSkinRecord> skin(4);
    for (ModelFileSkinRecord& k : skin) {
        k.bones[0] = 12, k.bones[1] = 15, k.bones[2] = 18;
        k.weights[0] = 0.75f, k.weights[1] = 0.25f;
    }
    uint8_t partSkin[kPartSkinRecordSize];
    for (uint32_t i = 0; i < kPartSkinRecordSize; ++i) partSkin[i] = uint8_t(i + 1);
    const char names[2][128] = {"hip", "knee"};
    mesh.skin = skin.data();
    mesh.partSkins = partSkin;
    mesh.boneCount = 2;
    mesh.boneNames = names;
    ModelInstanceRecord* r = GetModelInstance(CreateModelInstanceFromSceneMesh(mesh, "skinned"));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->skinningKind, 3);
    EXPECT_EQ(r->stride, 60u);
    EXPECT_EQ(std::memcmp(r->modelParts[0].skinRecord, partSkin, kPartSkinRecordSize), 0);
    ASSERT_EQ(r->animation.boneNamesSize, 28u + 2u * 132u);
    EXPECT_EQ(LoadLE32(r->animation.boneNames + 4), 2u);
    EXPECT_STREQ(reinterpret_cast<const char*>(r->animation.boneNames + 28 + 132), "knee");
    ASSERT_NE(r->skinVertexBuffer, nullptr);
    void* p = nullptr;
    ASSERT_EQ(r->skinVertexBuffer->Lock(&p, 0), kGfxOk);
    const uint8_t* b = static_cast<const uint8_t*>(p);
    EXPECT_EQ(uint16_t(b[0] | b[1] << 8), 1u);
    EXPECT_EQ(uint16_t(b[2] | b[2 + 1] << 8), 2u);
    EXPECT_EQ(uint16_t(b[4] | b[4 + 1] << 8), 1u);  // weight 0: the first bone
    EXPECT_EQ(uint16_t(b[6] | b[6 + 1] << 8), 1u);
    r->skinVertexBuffer->Unlock();
}

}  // namespace

namespace {

// Two threads delete the same instances at once while the frame lock is taken and given back: each instance is
// released once and its slot is free once.
TEST_F(ModelLoading, ConcurrentDeletesReleaseOnce) {
    std::vector<uint8_t> bytes = WritePackedModelFile(MakeBoxModel(Box(kModelFormPackedStatic)));
    for (int round = 0; round < 50; ++round) {
        std::vector<ModelInstanceHandle> handles;
        for (int i = 0; i < 8; ++i) handles.push_back(Load(bytes, "race"));
        std::atomic<int> go{0};
        auto worker = [&]() {
            while (!go.load()) std::this_thread::yield();
            for (ModelInstanceHandle h : handles) DeleteModelInstance(h);
        };
        std::thread a(worker), b(worker);
        go = 1;
        a.join();
        b.join();
        ASSERT_EQ(LiveModelInstanceCount(), 0) << round;
    }
    std::set<uint32_t> slots;
    for (int32_t i = 0; i < capacity; ++i) {
        ModelInstanceHandle h = CreateModelInstance();
        ASSERT_GT(h, 0);
        ASSERT_TRUE(slots.insert(uint32_t(h - 1) & 0xFFFu).second);
    }
}

}  // namespace
