// Shapes, their fills and the shape pool, and bitmap characters, read from movies the builder makes and
// drawn through the recording renderer.
#include "player_fixture.h"
#include "tests/support/regression_inputs.h"
#include "vantalib/characters/bitmap.h"
#include "vantalib/characters/shape.h"
#include "vantalib/characters/shape_pool.h"
#include "vantalib/host/movie_host.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace player_test;

namespace {

class Shapes : public PlayerFixture {
protected:
    // The calls one display of the movie makes, without the frame's begin and end.
    std::vector<std::string> Draw(const std::string& body) {
        Play("movie 100 100\n" + body + "show\n");
        return DisplayCalls();
    }
    CDefineShape* ShapeOf(int32_t id) {
        CCHARACTERDEF* d = definition ? definition->GetCharacter(id) : nullptr;
        return d ? static_cast<CDefineShape*>(d->AsShape()) : nullptr;
    }
    static size_t Count(const std::vector<std::string>& calls, const std::string& prefix) {
        return size_t(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }
};

constexpr const char* kSquare = "  vertices 0 0 100 0 0 100 100 100\n";

}  // namespace

TEST_F(Shapes, BodiesFillsAndHitsFollowTheRecord) {
    const struct {
        const char* name;
        std::string body;
        size_t vertexBuffers, lists;
        std::vector<std::string> fills;  // the fill call of each drawn list
    } cases[] = {
        {"no vertices: groups and fills are read, nothing is made", "shape 1\n  group 0 3 0 1 2\n  fill solid 1 2 3 4\n",
         0, 0, {}},
        {"fill -1 with a line part adds no list",
         std::string("shape 1\n") + kSquare + "  group -1 0 1 2 lines 1 2 0 0 1\n  group 0 0 1 2 3 lines 1 2 0 0 1\n"
             "  fill solid 9 9 9 255\n",
         1, 1, {"SetFillColour 0 9 9 9 255"}},
        {"0x40 repeats its bitmap",
         std::string("bitmap 7 texture 4 8 8\nshape 1\n") + kSquare + "  group 0 0 1 2 3\n  fill bitmap 7 type 0x40\n", 1, 1,
         {"SetFillBitmap 0 texture 4 clamp 0 extra 0 matrix 1 0 0 0 1 0"}},
        {"0x41 clamps it", std::string("bitmap 7 texture 4 8 8\nshape 1\n") + kSquare + "  group 0 0 1 2 3\n  fill bitmap 7 type 0x41\n",
         1, 1, {"SetFillBitmap 0 texture 4 clamp 1 extra 0 matrix 1 0 0 0 1 0"}},
        {"a missing bitmap fills white", std::string("shape 1\n") + kSquare + "  group 0 0 1 2 3\n  fill bitmap 7\n", 1, 1,
         {"SetFillColour 0 255 255 255 255"}},
        {"a gradient is its texture, clamped",
         std::string("shape 1\n") + kSquare + "  group 0 0 1 2 3\n  fill gradient texture 3 64 1 matrix 2 0 1 0 2 1\n", 1, 1,
         {"SetFillBitmap 0 texture 3 clamp 1 extra 0 matrix 2 0 1 0 2 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        renderer.vertexBuffers.clear();
        renderer.indexLists.clear();
        const std::vector<std::string> calls = Draw(c.body + "place 1 depth 1\n");
        ASSERT_TRUE(definition) << Joined();
        EXPECT_EQ(renderer.vertexBuffers.size(), c.vertexBuffers);
        EXPECT_EQ(renderer.indexLists.size(), c.lists);
        std::vector<std::string> fills;
        for (const std::string& call : calls)
            if (call.rfind("SetFill", 0) == 0) fills.push_back(call);
        EXPECT_EQ(fills, c.fills);
        EXPECT_EQ(Count(calls, "DrawTriangles"), c.fills.size());
    }
    CDefineShape* shape = ShapeOf(1);
    ASSERT_NE(shape, nullptr);
    EXPECT_TRUE(shape->HitTest(0, 0));
    EXPECT_TRUE(shape->HitTest(100, 100));
    EXPECT_FALSE(shape->HitTest(100.5f, 50));
}

TEST_F(Shapes, ATwoListShapeDrawsInTheProtocolsOrderAndSkipsAListWithoutFill) {
    const std::vector<std::string> calls = Draw(std::string("shape 1\n") + kSquare +
                                                "  group 0 0 1 2\n  group 5 1 2 3\n  group 1 1 2 3\n"
                                                "  fill solid 255 0 0 255\n  fill solid 0 0 255 255\n"
                                                "place 1 depth 1 at 2 3 alpha 0.5\n");
    EXPECT_EQ(calls, (std::vector<std::string>{"SetMatrix 1 0 40 0 1 60", "SetBounds 0 0 100 100", "SetBlendMode 0",
                                               "IsBoundsVisible", "SetColourTransform 0.5 0", "SetVertexBuffer 1",
                                               "SetFillColour 0 255 0 0 127", "DrawTriangles 2",
                                               "SetFillColour 0 0 0 255 127", "DrawTriangles 4"}));
    EXPECT_EQ(renderer.indexLists, (std::vector<std::vector<uint32_t>>{{0, 1, 2}, {1, 2, 3}, {1, 2, 3}}));
    EXPECT_EQ(renderer.vertexBuffers[0], (std::vector<float>{0, 0, 100, 0, 0, 100, 100, 100}));
}

TEST_F(Shapes, DestructionReleasesEveryHandleThroughTheCurrentRenderer) {
    Draw(std::string("shape 1\n") + kSquare + "  group 0 0 1 2\n  group 0 1 2 3\nshape 2\nplace 1 depth 1\n");
    ASSERT_TRUE(definition);
    EXPECT_EQ(renderer.live.size(), 3u);
    root.Reset();
    definition.Reset();
    EXPECT_TRUE(renderer.live.empty());
    // The shape without geometry hands back its vertex buffer handle 0.
    EXPECT_EQ(std::count(renderer.released.begin(), renderer.released.end(), RenderHandle(0)), 1);
}

TEST_F(Shapes, ThePoolOpensABlockPastItsCellsAndFreesItWithItsLastShape) {
    const ShapePoolStats before = GetShapePoolStats();
    std::vector<CDefineShape*> shapes;
    // Fill every block there is, then one more.
    const int32_t free = before.blocks * kShapePoolCells - before.usedCells;
    for (int32_t i = 0; i < free; ++i) shapes.push_back(new CDefineShape);
    EXPECT_EQ(GetShapePoolStats().blocks, before.blocks);
    auto* last = new CDefineShape;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(GetShapePoolStats().blocks, before.blocks + 1);
    delete last;
    EXPECT_EQ(GetShapePoolStats().blocks, before.blocks);
    for (CDefineShape* s : shapes) delete s;
    EXPECT_EQ(GetShapePoolStats().usedCells, before.usedCells);
}

TEST_F(Shapes, AMovieStopsAtAVertexOutsideItsListAndAtAnUnknownFill) {
    const struct {
        const char* name;
        std::string body;
        const char* message;
    } cases[] = {
        {"index V", std::string("shape 2\n") + kSquare + "  group 0 0 1 4\n", "names a vertex outside its vertex list"},
        {"a negative index", std::string("shape 2\n") + kSquare + "  group 0 -1 1 2\n", "names a vertex outside"},
        {"an unknown fill", std::string("shape 2\n") + kSquare + "  group 0 0 1 2\n  fill type 0x30\n", "a type this player does not know"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Messages().clear();
        renderer.indexLists.clear();
        definition = Load("movie 10 10\nshape 1\n" + c.body + "shape 3\nshow\n");
        ASSERT_TRUE(definition) << "what came before is kept";
        EXPECT_NE(definition->GetCharacter(1), nullptr);
        EXPECT_EQ(definition->GetCharacter(2), nullptr);
        EXPECT_EQ(definition->GetCharacter(3), nullptr) << "nothing after the refused record is read";
        EXPECT_NE(Joined().find("tag 2 at byte"), std::string::npos) << Joined();
        EXPECT_NE(Joined().find(c.message), std::string::npos) << Joined();
        EXPECT_TRUE(renderer.indexLists.empty());
    }
}

TEST_F(Shapes, CountsBeyondTheDataRefuseTheMovie) {
    // shape 1, bounds, then a vertex count of 0x10000000 with nothing behind it.
    for (const char* raw : {"01000000 00000000 00000000 00000000 00000000 00000010",
                            "01000000 00000000 00000000 00000000 00000000 00000000 ffffff7f",
                            "01000000 00000000 00000000 00000000 00000000 00000000 01000000 ffffff0f"}) {
        Messages().clear();
        EXPECT_FALSE(Load(std::string("movie 10 10\nraw 2 ") + raw + "\nshow\n")) << raw;
        EXPECT_NE(Joined().find("movie damaged"), std::string::npos) << Joined();
    }
}

TEST_F(Shapes, BitmapsAreTextureReferencesThatFillsShare) {
    definition = Load(std::string("movie 10 10\nbitmap 5 code 8\nbitmap 6 texture 2 16 8\nshape 1\n") + kSquare +
                      "  group 0 0 1 2 3\n  fill bitmap 6\n  fill bitmap 6 type 0x43\nshow\n");
    ASSERT_TRUE(definition) << Joined();
    auto* tables = dynamic_cast<CDefineBitmap*>(definition->GetCharacter(5));
    ASSERT_NE(tables, nullptr) << "code 8 is a plain character";
    EXPECT_EQ(tables->GetBitmapInfo(), nullptr);
    auto* bitmap = dynamic_cast<CDefineBitmap*>(definition->GetBitmap(6));
    ASSERT_NE(bitmap, nullptr);
    CBITMAPINFO* info = bitmap->GetBitmapInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->textureIndex, 2);
    EXPECT_EQ(info->width, 16);
    EXPECT_EQ(info->height, 8);
    EXPECT_EQ(info->GetRefCount(), 3) << "the definition and the two fills";
    // A code-8 record is its id alone: the shape right after it reads.
    EXPECT_NE(definition->GetCharacter(1), nullptr);
}

TEST_F(Shapes, AFillMatrixThatIsNoNumberDrawsWhite) {
    // Fuzzing found a gradient whose matrix read as NaN going to the renderer as it stood.
    const std::vector<uint8_t> body = RegressionInput("flash_characters", "gradient-matrix-not-a-number", 1);
    ASSERT_FALSE(body.empty());
    CRAMStream stream(body.data(), uint32_t(body.size()));
    CRef<CDefineShape> shape(new CDefineShape(kTagDefineShape2));
    ASSERT_EQ(shape->Read(stream), kReadOk);
    CRef<CCHARACTER> character(shape->CreateInstance(nullptr, 10));
    renderer.calls.clear();
    shape->Display(character.Get());
    EXPECT_EQ(Count(renderer.calls, "SetFillBitmap"), 0u);
    EXPECT_EQ(Count(renderer.calls, "SetFillColour 0 255 255 255 255"), 1u) << "the gradient list";
    EXPECT_EQ(Count(renderer.calls, "DrawTriangles"), 1u);
    const std::vector<std::string> bitmap =
        Draw(std::string("bitmap 7 texture 4 8 8\nshape 1\n") + kSquare + "  group 0 0 1 2 3\n  fill bitmap 7 matrix nan 0 0 0 1 0\n"
             "place 1 depth 1\n");
    EXPECT_EQ(Count(bitmap, "SetFillBitmap"), 0u);
    EXPECT_EQ(Count(bitmap, "SetFillColour 0 255 255 255 255"), 1u);
}
