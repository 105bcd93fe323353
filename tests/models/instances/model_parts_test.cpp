#include <chrono>
#include <cstring>
#include <future>

#include "models/files/model_loading.h"
#include "models/instances/vertex_formats.h"
#include "tests/models/model_fixture.h"

namespace {

using ModelParts = ModelTableTest;

TEST_F(ModelParts, TintSetsTheTintedFlagUnlessBlack) {
    ModelInstanceHandle h = MakeInstance(2);
    struct Case {
        uint8_t r, g, b;
        bool tinted;
    } cases[] = {{0, 0, 0, false}, {0, 0, 1, true}, {5, 5, 5, true}};
    for (const Case& c : cases) {
        ASSERT_EQ(SetModelInstancePartTint(h, 1, c.r, c.g, c.b, 0), 1);
        ModelPart& p = GetModelInstance(h)->modelParts[1];
        EXPECT_EQ((p.drawFlags & kPartDrawTinted) != 0, c.tinted);
        EXPECT_EQ(p.startIndex >> 24, c.b);
        // Read back as set, the word with it.
        uint8_t rgb[3] = {};
        uint32_t word = 0;
        ASSERT_EQ(GetModelInstancePartTint(h, 1, rgb, &word), 1);
        EXPECT_EQ(rgb[0], c.r);
        EXPECT_EQ(rgb[1], c.g);
        EXPECT_EQ(rgb[2], c.b);
        EXPECT_EQ(word, p.drawFlags);
    }
    uint8_t rgb[3] = {};
    EXPECT_EQ(GetModelInstancePartTint(h, 2, rgb, nullptr), 0) << "a part out of range";
    EXPECT_EQ(GetModelInstancePartTint(h, -1, rgb, nullptr), 0) << "no part";
    ModelInstanceHandle gone = MakeInstance(1);
    ASSERT_EQ(DeleteModelInstance(gone), 1);
    EXPECT_EQ(GetModelInstancePartTint(gone, 0, rgb, nullptr), 0) << "a stale handle";
    // An instance built but not published takes a tint only with force.
    ModelInstanceHandle built = CreateModelInstance();
    StoreModelFlags(ResolveModelInstance(built), 0);
    AllocateModelParts(ResolveModelInstance(built), 1);
    EXPECT_EQ(SetModelInstancePartTint(built, 0, 9, 9, 9, 0), 0);
    EXPECT_EQ(SetModelInstancePartTint(built, 0, 9, 9, 9, 1), 1);
    EXPECT_EQ(SetModelInstancePartTint(built, -1, 1, 1, 1, 1), 1);
    EXPECT_EQ(ResolveModelInstance(built)->modelParts[0].firstVertex >> 24, 9u);
    // Once the table is freed (the program's shut-down) a handle kept since tints nothing and reads nothing.
    FreeModelInstanceTable();
    EXPECT_EQ(SetModelInstancePartTint(h, 1, 1, 2, 3, 0), 0);
    EXPECT_EQ(GetModelInstancePartTint(h, 1, rgb, nullptr), 0);
    ASSERT_EQ(InitModelInstanceTable(capacity), 1);
}

TEST_F(ModelParts, TextureSwapsRestoreTheFirstTexture) {
    ModelInstanceHandle h = MakeInstance(1);
    GetModelInstance(h)->modelParts[0].textures[kPartTexDiffuse] = 11;
    SetModelInstancePartTexture(h, 0, 21);
    SetModelInstancePartTexture(h, 0, 22);
    EXPECT_EQ(GetModelInstancePartTexture(h, 0), 22);
    SetModelInstancePartTexture(h, 0, 0);
    EXPECT_EQ(GetModelInstancePartTexture(h, 0), 11);
    EXPECT_EQ(SetModelInstancePartTexture(h, 3, 5), 0);
}

TEST_F(ModelParts, LayersFillUpAndMaterialsFallBackToPartZero) {
    ModelInstanceHandle h = MakeInstance(3);
    KLMaterial* m = GetModelInstancePartMaterial(h, 0);
    EXPECT_EQ(GetModelInstancePartMaterial(h, 7), m);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(AddTextureLayer(m->normal, 40 + i), i);
    uint32_t counter = m->changeCounter;
    EXPECT_EQ(AddTextureLayer(m->normal, 99), -1);
    EXPECT_EQ(m->changeCounter, counter + 1);
    EXPECT_EQ(m->normal.textures[2], 42);
    EXPECT_EQ(GetModelInstanceTriangleCount(h), 0);
}

TEST_F(ModelParts, TrailingNumbersCountUpWithinTheirDigits) {
    struct Case {
        const char* in;
        const char* out;
        int ok;
    } cases[] = {{"door09", "door10", 1}, {"a99", "a00", 1}, {"frame1", "frame2", 1}, {"door", "door", 0}};
    for (const Case& c : cases) {
        char name[32];
        std::strcpy(name, c.in);
        EXPECT_EQ(IncrementTrailingNumber(name), c.ok) << c.in;
        EXPECT_STREQ(name, c.out);
    }
    SetTextureSearchDirectory("models\\room2\\");
    EXPECT_STREQ(g_TextureSearchDirectory, "models\\room2");
    SetTextureSearchDirectory("models\\room1");
}

TEST_F(ModelParts, HiddenAndShadowBitsReachTheRenderersView) {
    ModelInstanceHandle h = MakeInstance(1);
    SetModelInstanceShadowExcluded(h, 1);
    SetModelInstanceHidden(h, 1);
    ModelInstanceRecord* r = GetModelInstance(h);
    EXPECT_EQ(r->flags, GetModelFlags(r));
    EXPECT_NE(IsModelInstanceHidden(h), 0u);
    EXPECT_EQ(SetModelInstanceHidden(0, 1), 1);
    EXPECT_EQ(SetModelInstanceSkinned(0, 1), 0);
}

TEST(VertexFormats, StridesAndCodes) {
    struct Case {
        uint32_t flags, stride, fvf;
    } cases[] = {{0x7, 32, 0x112}, {0x47, 48, 0x80212}, {0x8B, 64, 0x2011E}, {0x97, 60, 0x11E}, {0x17, 36, 0x112}};
    for (const Case& c : cases) {
        EXPECT_EQ(GetVertexStride(c.flags), c.stride) << std::hex << c.flags;
        EXPECT_EQ(GetVertexFvf(c.flags), c.fvf) << std::hex << c.flags;
    }
    EXPECT_EQ(NormaliseVertexFlags(0x88), 0x84u);
    EXPECT_EQ(NormaliseVertexFlags(0x3), 0x7u);
}

TEST(VertexFormats, PackedVerticesUnpackToTheSameValues) {
    FullVertex v = {};
    v.position[0] = 1, v.position[1] = 2, v.position[2] = 3;
    v.normal[1] = 1;
    v.uv0[0] = 0.5f;
    v.colour = 0xFF112233u;
    v.bones[0] = 0, v.bones[1] = 7;
    v.weights[0] = 0.0f, v.weights[1] = 1.0f;
    uint32_t flags = kVfPosition | kVfNormal | kVfTex1 | kVfColour | kVfSkin;
    std::vector<uint8_t> bytes(GetVertexStride(flags));
    uint8_t* cursor = bytes.data();
    Vec4 min = {9, 9, 9, 0}, max = {-9, -9, -9, 0};
    PackVertices(&v, &cursor, min, max, 1, flags);
    EXPECT_EQ(size_t(cursor - bytes.data()), bytes.size());
    FullVertex back;
    UnpackVertex(bytes.data(), flags, back);
    EXPECT_EQ(back.colour, v.colour);
    // The non-zero weight moves to the front with its bone.
    EXPECT_EQ(back.bones[0], 7);
    EXPECT_EQ(back.weights[0], 1.0f);
    EXPECT_EQ(min.z, 3.0f);
    const int16_t bones[4] = {9, 3, 0, 0};
    const float weights[4] = {0.5f, 0.5f, 0, 0};
    EXPECT_EQ(PackSortedBoneIndices(bones, weights), 0x0903u);
}

TEST(SortedDrawList, LargestKeyFirstAndOverflowIsFlagged) {
    InitSortedDrawList(3);
    for (float key : {5.0f, 9.0f, 5.0f}) {
        SortedDrawNode* n = NewSortedNode();
        n->key = key;
        n->value = float(g_SortedDrawList.count);
        InsertSortedNode(n);
    }
    SortedDrawNode* n = g_SortedDrawList.head;
    EXPECT_EQ(n->key, 9.0f);
    EXPECT_EQ(n->next->value, 3.0f);  // the later 5 ahead of the earlier one
    EXPECT_EQ(n->next->next->value, 1.0f);
    QueueInstanceForSortedDraw(1, 1.0f);
    EXPECT_EQ(g_SortedDrawList.overflow, 1);
    InitSortedDrawList(kSortedDrawListDefaultCapacity);
}

TEST_F(ModelParts, DynamicPartsAppendAndReadBack) {
    ModelInstanceHandle h = CreateModelInstance();
    ASSERT_EQ(InitEmptyModelInstance(h, 2, 30, 40, kVfTex1, 5), h);
    PublishModelInstance(h);
    ModelInstanceRecord* r = GetModelInstance(h);
    ASSERT_NE(r, nullptr);
    std::vector<uint8_t> vertices(30 * r->stride);
    for (int i = 0; i < 30; ++i) {
        float x = float(i);
        std::memcpy(vertices.data() + i * r->stride, &x, 4);
    }
    std::vector<uint16_t> indices = {0, 1, 2, 3};
    ASSERT_EQ(AppendModelInstancePart(h, 10, vertices.data(), kVfTex1, 4, indices.data(), nullptr, 0), 1);
    ASSERT_EQ(AppendModelInstancePart(h, 20, vertices.data() + 10 * r->stride, kVfTex1, 4, indices.data(), nullptr, 0), 1);
    EXPECT_EQ(PartFirstVertex(r->modelParts[1]), 10);
    EXPECT_EQ(AppendModelInstancePart(h, 1, vertices.data(), kVfTex1, 1, indices.data(), nullptr, 0), 0);  // full
    r->indexCount = 8;
    std::vector<uint16_t> back(8);
    ASSERT_EQ(GetModelInstanceIndices(h, back.data()), 1);
    EXPECT_EQ(back[4], 10);
    EXPECT_EQ(back[7], 13);
    std::vector<Vec4> positions(30);
    ASSERT_EQ(GetModelInstanceVertexPositions(h, positions.data()), 1);
    EXPECT_EQ(positions[29].x, 29.0f);
    // A write past the buffer is refused.
    EXPECT_EQ(WriteModelInstanceVertices(r, 25, 10, vertices.data()), 0);
}

TEST(DynamicMesh, DegenerateLocksFailCleanly) {
    ModelDynamicMesh mesh;
    void* v = reinterpret_cast<void*>(1);
    EXPECT_EQ(LockDynamicMeshBuffers(&mesh, &v, nullptr), 0);
    EXPECT_EQ(v, nullptr);
    mesh.vertexCount = 4;
    mesh.stride = 32;
    mesh.slotCount = 2;
    ASSERT_EQ(LockDynamicMeshBuffers(&mesh, &v, nullptr), 1);
    EXPECT_NE(v, nullptr);
    UnlockDynamicMeshBuffers(&mesh);
    EXPECT_EQ(mesh.position, 1);
    ReleaseDynamicBuffers(&mesh);
    EXPECT_EQ(LockDynamicMeshBuffers(nullptr, &v, nullptr), 0);
}

// An opened ring is written without the dynamic geometry lock: another thread locks another ring meanwhile (it
// would wait for ever if the open held the lock) and moves on to its next slot, the bytes written land in the slot
// (a ring of one slot locks the same buffer again), and closing gives the slot back. A failed open holds nothing.
TEST(DynamicMesh, AnOpenedRingIsWrittenOutsideTheLock) {
    ModelDynamicMesh a, b, bad;
    for (ModelDynamicMesh* m : {&a, &b}) m->vertexCount = 4, m->stride = 16;
    a.slotCount = 1;
    b.slotCount = 2;
    void* v = nullptr;
    ASSERT_EQ(OpenDynamicMeshBuffers(&bad, &v, nullptr), 0);
    EXPECT_EQ(v, nullptr);
    ASSERT_EQ(OpenDynamicMeshBuffers(&a, &v, nullptr), 1);
    ASSERT_NE(v, nullptr);
    std::memset(v, 0x5A, 64);
    auto other = std::async(std::launch::async, [&] {
        void* w = nullptr;
        if (!LockDynamicMeshBuffers(&b, &w, nullptr)) return 0;
        UnlockDynamicMeshBuffers(&b);
        return 1;
    });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the open held the lock";
    EXPECT_EQ(other.get(), 1);
    EXPECT_EQ(b.position, 1);
    CloseDynamicMeshBuffers(&a);
    EXPECT_EQ(a.lockState, 0u);
    void* back = nullptr;
    ASSERT_EQ(LockDynamicMeshBuffers(&a, &back, nullptr), 1);
    EXPECT_EQ(back, v);
    EXPECT_EQ(static_cast<const uint8_t*>(back)[63], 0x5A);
    UnlockDynamicMeshBuffers(&a);
    ReleaseDynamicBuffers(&a);
    ReleaseDynamicBuffers(&b);
}

}  // namespace
