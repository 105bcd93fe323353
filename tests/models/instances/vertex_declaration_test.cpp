// The vertex declaration a render item takes from its vertex-format flags, and the draw path's layout choice.
#include "models/instances/vertex_formats.h"
#include "render/batch/batch_services.h"
#include "render/scene/model_part_render_record.h"
#include "render/shader/vertex_format.h"
#include "tests/render/batch/batch_fixture.h"

namespace {

class VertexDeclarations : public BatchPathTest {
protected:
    void SetUp() override {
        BatchPathTest::SetUp();
        ASSERT_EQ(InitModelVertexDeclarations(), 1);
    }
    void TearDown() override {
        ReleaseModelVertexDeclarations();
        BatchPathTest::TearDown();
    }
};

TEST_F(VertexDeclarations, FlagsChooseByTheRowOrder) {
    const struct { uint32_t flags, format; } cases[] = {
        {0x0, 0x1},     {0x1, 0x1},     {0x5, 0x1},  // no normal: position alone
        {0x2, 0x7},     {0x202, 0x7},   // a normal without a texture bit, and bit 9 without bit 7
        {0x8A, 0x87},   {0xC7, 0xC7},   {0x2C7, 0x2C7}, {0x287, 0x287},
        {0x5F, 0x4B},   {0x47, 0x47},   // the tangent rows come before the colour row
        {0x1A, 0x17},   {0xB, 0xB},     {0x7, 0x7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        KLVertexFormat* expected = SelectVertexDeclaration(c.format);
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(SelectVertexDeclaration(c.flags), expected);
        KLPartDrawBlock d;
        d.layoutFlags = 0xDEAD;
        SelectVertexDeclaration(c.flags, d);
        EXPECT_EQ(d.layoutFlags, c.flags);
        EXPECT_EQ(d.vertexLayout, expected);
    }
}

TEST_F(VertexDeclarations, TheDrawPathTakesTheGeometrysFlags) {
    ASSERT_NE(BatchServiceHooks.chooseVertexLayout, nullptr);
    KLPartGeometry g;
    g.formatFlags = 0xF;  // two texture sets: the light map is on the second
    g.vertexFormat = SelectVertexDeclaration(0x7);
    KLPartDrawBlock d;
    d.geometry = &g;
    ChooseVertexLayout(0, d);
    EXPECT_EQ(d.layoutFlags, 0xFu);
    EXPECT_EQ(d.vertexLayout, SelectVertexDeclaration(0xB));
    // Geometry made without flags keeps its own declaration.
    g.formatFlags = 0;
    ChooseVertexLayout(0, d);
    EXPECT_EQ(d.layoutFlags, 0u);
    EXPECT_EQ(d.vertexLayout, g.vertexFormat);
    ReleaseModelVertexDeclarations();
    EXPECT_EQ(BatchServiceHooks.chooseVertexLayout, nullptr);
}

}  // namespace
