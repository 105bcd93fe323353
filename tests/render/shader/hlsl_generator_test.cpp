#include "tests/render/shader/shader_fixture.h"

#include <memory>

#include "render/shader/hlsl_generator.h"

namespace {

struct Parsed {
    std::unique_ptr<KLShaderFragment> f = std::make_unique<KLShaderFragment>();
};

Parsed Make(const char* name, const TestStage& vs, const TestStage& ps) {
    Parsed p;
    const std::vector<uint8_t> image = FragmentImage(vs, ps);
    ByteReader r(image.data(), image.size());
    EXPECT_TRUE(p.f->Parse(name, r, 0));
    return p;
}

size_t Count(const std::string& s, const std::string& piece) {
    size_t n = 0;
    for (size_t at = s.find(piece); at != std::string::npos; at = s.find(piece, at + 1)) ++n;
    return n;
}

TEST(HlslGenerator, EmptyDescriptionGivesTheBareStructure) {
    auto g = std::make_unique<KLShaderSourceGenerator>();
    const std::string vs = g->GenerateVertex("// include\n");
    EXPECT_EQ(vs,
              "//#define DEOPTIMIZE\n#define _UFX 0\n#define _X360 0\n#define _PS3 0\n//static variable/defines\n"
              "\n//vertex_fragment_h.fx include file\n// include\n\n//shader constants\n"
              "struct VS_INPUT\n{\n};\nstruct VS_OUTPUT\n{\n};\nVS_OUTPUT main( VS_INPUT vIn )\n{\n"
              "//locals\n//functions\n//outputs\n\tVS_OUTPUT vOut;\n\treturn vOut;\n}\n");
    const std::string ps = g->GeneratePixel("");
    EXPECT_NE(ps.find("struct PS_INPUT\n{\n};\nstruct PS_OUTPUT\n{};\nPS_OUTPUT main( PS_INPUT vIn )"), std::string::npos) << ps;
}

TEST(HlslGenerator, SharedConstantsOnceSourcesOnceCallsPerListing) {
    Parsed a = Make("a.frg", {"FA", {{kEntryConstantLocal, "m", "g_m", "float4"}}, "void FA( float4 m ) {}"}, {});
    Parsed b = Make("b.frg", {"FB", {{kEntryConstantLocal, "n", "g_m", "float4"}}, "void FB( float4 n ) {}"}, {});
    auto g = std::make_unique<KLShaderSourceGenerator>();
    g->AddFragment(a.f.get());
    g->AddFragment(b.f.get());
    g->AddFragment(a.f.get());
    const std::string vs = g->GenerateVertex("");
    EXPECT_EQ(Count(vs, "float4 g_m;\n"), 1u) << vs;
    EXPECT_EQ(Count(vs, "//[SOURCECODE:a.frg]"), 1u);
    EXPECT_EQ(Count(vs, "\tFA( m );\n"), 2u);
    EXPECT_EQ(Count(vs, "\tFB( n );\n"), 1u);
}

TEST(HlslGenerator, OutputsWithoutSemanticsTakeInterpolatorsInOrder) {
    TestStage vs{"F", {}, ""};
    static const char* names[] = {"o0", "o1", "o2", "o3", "o4", "o5", "o6", "o7", "o8", "o9", "o10"};
    for (const char* n : names) vs.entries.push_back({kEntryOutput, n, n, "float4", "", "", "", 1});
    vs.entries.push_back({kEntryOutput, "h", "h", "float4", "", "", "POSITION", 1});
    Parsed f = Make("many.frg", vs, {});
    auto g = std::make_unique<KLShaderSourceGenerator>();
    g->AddFragment(f.f.get());
    const std::string src = g->GenerateVertex("");
    const char* expect[] = {"COLOR0", "COLOR1", "TEXCOORD0", "TEXCOORD1", "TEXCOORD2", "TEXCOORD3",
                            "TEXCOORD4", "TEXCOORD5", "TEXCOORD6", "TEXCOORD7", "COLOR0"};
    for (int i = 0; i < 11; ++i)
        EXPECT_NE(src.find(std::string("\tfloat4 ") + names[i] + " : " + expect[i] + ";\n"), std::string::npos) << names[i];
    const std::string ps = g->GeneratePixel("");
    EXPECT_NE(ps.find("\tfloat4 o10 : COLOR0;\n"), std::string::npos);
    EXPECT_EQ(ps.find(" h : POSITION"), std::string::npos);  // the position stays in the vertex stage
    EXPECT_NE(src.find("\tfloat4 h : POSITION;\n"), std::string::npos);
}

TEST(HlslGenerator, ConstantArraySizedByAZeroDefineIsLeftOut) {
    Parsed f = Make("lights.frg", {},
                    {"L", {{kEntryConstant, "g_lights", "g_lights", "float4", "_NumLights", "", "", 0},
                           {kEntryLocal, "c", "", "float4", "", "", "", 1}}, "void L( float4 c ) {}"});
    for (int n : {0, 3}) {
        auto g = std::make_unique<KLShaderSourceGenerator>();
        g->AddDefine("_NumLights", n);
        g->AddFragment(f.f.get());
        g->GenerateVertex("");
        const std::string ps = g->GeneratePixel("");
        EXPECT_NE(ps.find("#define _NumLights " + std::to_string(n) + "\n"), std::string::npos);
        EXPECT_EQ(ps.find("float4 g_lights[ _NumLights ];\n") != std::string::npos, n != 0) << ps;
    }
}

TEST(HlslGenerator, MergeRulesByKind) {
    // (kind already listed, new kind) -> merged count and the kind left in the first slot.
    struct Case {
        int32_t first, second;
        int32_t count, firstKind, elsewhere0, elsewhere1;
    } cases[] = {
        {kEntryInput, kEntryInput, 1, kEntryInput, 0, -1},
        {kEntryOutput, kEntryInput, 1, kEntryInput, 0, -1},
        {kEntryPassThrough, kEntryInput, 1, kEntryPassThrough, 0, -1},
        {kEntryInput, kEntryPassThrough, 1, kEntryPassThrough, 0, -1},
        {kEntryLocal, kEntryConstantLocal, 1, kEntryConstantLocal, 0, -1},
        {kEntryInput, kEntryOutput, 2, kEntryInput, 0, 1},
        {kEntryOutput, kEntryLocal, 2, kEntryOutput, 1, 0},
        {kEntryOutput, kEntryComputed, 2, kEntryOutput, 1, 0},
        {kEntryInput, kEntryLocal, 1, kEntryInput, 0, -1},
    };
    for (const Case& c : cases) {
        Parsed f = Make("m.frg", {"", {{c.first, "x", "x", "float4", "", "", "", 0}, {c.second, "x", "y", "float4", "", "", "", 0}}}, {});
        auto g = std::make_unique<KLShaderSourceGenerator>();
        g->AddFragment(f.f.get());
        g->GenerateVertex("");
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
        ASSERT_EQ(g->MergedCount(), c.count);
        EXPECT_EQ(g->Merged(0).kind, c.firstKind);
        EXPECT_EQ(g->Merged(0).declaredElsewhere, c.elsewhere0);
        if (c.count > 1) {
            EXPECT_EQ(g->Merged(1).declaredElsewhere, c.elsewhere1);
        }
    }
}

TEST(HlslGenerator, InterpolatorAllocation) {
    struct Case {
        uint32_t mask;
        int32_t n;
        int32_t first;
        uint32_t after;
    } cases[] = {
        {0x0, 1, 0, 0x1},   {0x1, 1, 1, 0x3},     {0x3, 1, 2, 0x7},    {0x0, 2, 0, 0x3},
        {0x1, 2, 1, 0x7},   {0x0, 3, 0, 0x7},     {0x5, 2, 3, 0x1D},   {0x0, 0, 0, 0x0},
        {0x7, 0, 3, 0x7},   {0x3FF, 1, 0, 0x3FF}, {0x0, 11, 0, 0x0},   {0x0, -2, 0, 0x0},
    };
    for (const Case& c : cases) {
        uint32_t mask = c.mask;
        EXPECT_EQ(AllocateInterpolators(mask, c.n), c.first) << c.mask << " " << c.n;
        EXPECT_EQ(mask, c.after) << c.mask << " " << c.n;
    }
    EXPECT_STREQ(InterpolatorName(15), "TEXCOORD13");
    EXPECT_EQ(InterpolatorName(16), nullptr);
    EXPECT_EQ(InterpolatorNumber("TEXCOORD7"), 9);
    EXPECT_EQ(InterpolatorNumber("POSITION"), -1);
}

TEST(HlslGenerator, SemanticArraysNeverMarkPastTheNames) {
    Parsed f = Make("wide.frg", {"F", {{kEntryOutput, "w", "w", "float4", "40", "", "TEXCOORD10", 1}}, ""}, {});
    auto g = std::make_unique<KLShaderSourceGenerator>();
    g->AddFragment(f.f.get());
    g->GenerateVertex("");
    EXPECT_EQ(g->InterpolatorMask(), 0xF000u);
}

}  // namespace
