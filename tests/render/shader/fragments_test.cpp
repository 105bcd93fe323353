#include "tests/render/shader/shader_fixture.h"

#include <cstring>

#include "app/core/hash.h"
#include "tests/support/regression_inputs.h"

namespace {

TEST(Fragment, ImageReadsBackWithItsChecksum) {
    const std::vector<uint8_t> image = TextureFragment();
    KLShaderFragment f;
    ByteReader r(image.data(), image.size());
    ASSERT_TRUE(f.Parse("tex.frg", r, 99));
    EXPECT_EQ(r.Pos(), image.size());
    EXPECT_EQ(f.key, 99u);
    EXPECT_STREQ(f.name, "tex.frg");
    EXPECT_EQ(f.vertex.entryCount, 2);
    EXPECT_STREQ(f.vertex.functionName, "");
    EXPECT_STREQ(f.pixel.entries[2].suffix, " = float4( 1.0f, 1.0f, 1.0f, 1.0f )");
    EXPECT_EQ(f.checksum, FragmentChecksum(image.data(), image.size(), image.size()));
    EXPECT_EQ(f.changed, f.checksum != 0 ? 1 : 0);

    struct Case {
        std::vector<uint8_t> bytes;
        size_t read;
        uint32_t sum;
    } sums[] = {
        {{}, 0, 0},
        {{1, 0, 0, 0}, 4, 1},
        {{1, 0, 0, 0, 2, 0, 0, 0}, 8, (1u << 5) ^ 2u},
        {{1, 0, 0, 0, 2}, 5, (1u << 5) ^ 2u},        // a final partial word is zero-padded
        {{1, 0, 0, 0, 2, 3}, 5, (1u << 5) ^ 0x302u},  // ...with the file's own bytes where it has them
        {{0, 0, 0, 0x80, 0, 0, 0, 0}, 8, 0x10u},      // rotate, not shift
    };
    for (const Case& c : sums) EXPECT_EQ(FragmentChecksum(c.bytes.data(), c.read, c.bytes.size()), c.sum);
}

TEST(Fragment, DamagedImagesAreRefusedWholeNeverOverrun) {
    const std::vector<uint8_t> image = VertexColourFragment();
    // Every cut of a good image runs past its data somewhere.
    for (size_t cut = 0; cut < image.size(); ++cut) {
        KLShaderFragment f;
        ByteReader r(image.data(), cut);
        EXPECT_FALSE(f.Parse("cut.frg", r, 1)) << cut;
        EXPECT_EQ(f.vertex.entryCount, 0);
        EXPECT_STREQ(f.description, "");
    }
    // An entry count outside 0..32 or a string longer than the file.
    ByteWriter many;
    many.U32(0);
    many.I32(33);
    ByteWriter negative;
    negative.U32(0);
    negative.I32(-1);
    ByteWriter longString;
    longString.U32(0xFFFFFFF0u);
    for (ByteWriter* w : {&many, &negative, &longString}) {
        w->Zeros(64);
        KLShaderFragment f;
        ByteReader r(w->Bytes().data(), w->Size());
        EXPECT_FALSE(f.Parse("bad.frg", r, 1));
    }
}

// Fragment strings are pasted into generated HLSL: each may hold only its own kind of text.
TEST(Fragment, OnlyWhatAFragmentMayHoldIsAccepted) {
    struct Case { const char* what; TestEntry entry; const char* function; const char* source; bool accepted; };
    const TestEntry good{kEntryInput, "uv", "texCoord0", "float2", "", "", "TEXCOORD0"};
    auto with = [&](auto change) { TestEntry e = good; change(e); return e; };
    const Case cases[] = {
        {"a good entry", good, "F", "void F( float2 uv ) {}\n", true},
        {"no function", good, "", "", true},
        {"register binding", with([](TestEntry& e) { e.semantic = "register(c12)"; }), "F", "", true},
        {"indexed semantic", with([](TestEntry& e) { e.semantic = "TEXCOORD13"; }), "F", "", true},
        {"size by number", with([](TestEntry& e) { e.size = "4"; }), "F", "", true},
        {"size by define", with([](TestEntry& e) { e.size = "_NumOmniLights"; }), "F", "", true},
        {"initialiser", with([](TestEntry& e) { e.suffix = " = float2( 0.5f, 1 )"; }), "F", "", true},
        {"type with code", with([](TestEntry& e) { e.type = "float2 x; struct"; }), "F", "", false},
        {"local not a name", with([](TestEntry& e) { e.local = "u[v"; }), "F", "", false},
        {"empty local", with([](TestEntry& e) { e.local = ""; }), "F", "", false},
        {"interface not a name", with([](TestEntry& e) { e.iface = "tex coord"; }), "F", "", false},
        {"size of code", with([](TestEntry& e) { e.size = "2 ]"; }), "F", "", false},
        {"unknown semantic", with([](TestEntry& e) { e.semantic = "WHATEVER"; }), "F", "", false},
        {"semantic with code", with([](TestEntry& e) { e.semantic = "COLOR0; }"; }), "F", "", false},
        {"bad register", with([](TestEntry& e) { e.semantic = "register(q1)"; }), "F", "", false},
        {"suffix over lines", with([](TestEntry& e) { e.suffix = " = 1;\n}"; }), "F", "", false},
        {"argument flag", with([](TestEntry& e) { e.arg = 2; }), "F", "", false},
        {"kind", with([](TestEntry& e) { e.kind = 7; }), "F", "", false},
        {"function not a name", good, "F(", "", false},
        {"source with control bytes", good, "F", "void F() {}\x01\n", false},
        {"source outside ASCII", good, "F", "void F() {} // \xe0\x99\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> image = FragmentImage({c.function, {c.entry}, c.source}, {});
        KLShaderFragment f;
        ByteReader r(image.data(), image.size());
        EXPECT_EQ(f.Parse("t.frg", r, 1), c.accepted);
    }
    // A zero byte inside a counted string, and a description over two lines.
    std::vector<uint8_t> image = FragmentImage({"F", {good}, ""}, {});
    const size_t at = std::string(image.begin(), image.end()).find("float2");
    image[at + 2] = 0;
    for (const std::vector<uint8_t>& bytes : {image, FragmentImage({"F", {good}, ""}, {}, "two\nlines")}) {
        KLShaderFragment f;
        ByteReader r(bytes.data(), bytes.size());
        EXPECT_FALSE(f.Parse("t.frg", r, 1));
    }
}

// The fragment fuzzing found crashing the HLSL front end (a damaged sprite fragment: a zero byte in a sampler name,
// bytes outside ASCII in a function) is refused as damaged and never compiled.
TEST_F(ShaderBuilderTest, FuzzFoundFragmentIsRefusedAsDamaged) {
    for (const auto& [file, skip] : {std::pair<const char*, size_t>{"fragment-glslang-segv.sprite.frg", 0},
                                     std::pair<const char*, size_t>{"fragment-glslang-segv.bin", 1}}) {
        SCOPED_TRACE(file);
        std::vector<uint8_t> bytes = RegressionInput("fragment", file, skip);
        ASSERT_FALSE(bytes.empty());
        WriteFragmentFile("sprite.frg", bytes);
        ConsoleCapture console;
        EXPECT_EQ(KLShaderBuilder::LoadFragment("sprite.frg"), 0);
        EXPECT_TRUE(console.Saw("Fragment file fragments\\windows\\sprite.frg is damaged, not loaded")) << console.Take();
    }
    EXPECT_EQ(KLShaderBuilder::GetFragmentCount(), 0);
}

TEST_F(ShaderBuilderTest, FragmentsLoadOnceUnderStableIds) {
    WriteWorkingSet();
    EXPECT_EQ(KLShaderBuilder::LoadFragment("pos.frg"), 1);
    EXPECT_EQ(KLShaderBuilder::LoadFragment("tex.frg"), 2);
    std::filesystem::remove(m_dir / "fragments" / "windows" / "pos.frg");
    EXPECT_EQ(KLShaderBuilder::LoadFragment("pos.frg"), 1);   // read once
    EXPECT_EQ(KLShaderBuilder::LoadFragment("POS.FRG"), 1);   // found by hash, case-blind
    EXPECT_EQ(KLShaderBuilder::LoadFragment("p.osfrg"), 1);   // '.' does not count: the same key
    EXPECT_EQ(KLShaderBuilder::LoadFragment("missing.frg"), 0);
    WriteFragmentFile("empty.frg", {});
    EXPECT_EQ(KLShaderBuilder::LoadFragment("empty.frg"), 0);
    std::vector<uint8_t> cut = TextureFragment();
    cut.resize(cut.size() / 2);
    WriteFragmentFile("cut.frg", cut);
    EXPECT_EQ(KLShaderBuilder::LoadFragment("cut.frg"), 0);
    EXPECT_EQ(KLShaderBuilder::GetFragmentCount(), 2);
    EXPECT_EQ(KLShaderBuilder::GetFragment(0), nullptr);
    EXPECT_EQ(KLShaderBuilder::GetFragment(3), nullptr);
    EXPECT_EQ(KLShaderBuilder::GetFragment(1)->key, HashFileName("pos.frg"));
}

TEST_F(ShaderBuilderTest, ReloadKeepsIdsAndFlagsOnlyEditedFragments) {
    WriteWorkingSet();
    for (const char* f : {"pos.frg", "tex.frg", "vcol.frg", "write.frg"}) KLShaderBuilder::LoadFragment(f);
    KLShaderBuilder::ReloadFragments();
    for (int id = 1; id <= 4; ++id) EXPECT_EQ(KLShaderBuilder::GetFragment(id)->changed, 0) << id;

    WriteFragmentFile("vcol.frg", WriteFragment());
    std::filesystem::remove(m_dir / "fragments" / "windows" / "tex.frg");
    KLShaderBuilder::ReloadFragments();
    EXPECT_EQ(KLShaderBuilder::GetFragmentCount(), 4);
    EXPECT_EQ(KLShaderBuilder::GetFragment(1)->changed, 0);
    EXPECT_EQ(KLShaderBuilder::GetFragment(2)->changed, 0);  // unreadable: the old record stays
    EXPECT_STREQ(KLShaderBuilder::GetFragment(2)->name, "tex.frg");
    EXPECT_EQ(KLShaderBuilder::GetFragment(3)->changed, 1);
    EXPECT_STREQ(KLShaderBuilder::GetFragment(3)->pixel.functionName, "Write");
    EXPECT_EQ(KLShaderBuilder::LoadFragment("write.frg"), 4);
}

TEST_F(ShaderBuilderTest, IncludeTextsUpTo8191Bytes) {
    WriteBytes(m_dir / "fragments" / "windows" / "v.fx", std::vector<uint8_t>(8191, 'v'));
    WriteBytes(m_dir / "fragments" / "windows" / "p.fx", std::vector<uint8_t>(8192, 'p'));
    EXPECT_EQ(KLShaderBuilder::LoadVertexHeader("v.fx"), 1);
    EXPECT_EQ(std::strlen(KLShaderBuilder::VertexIncludeText()), 8191u);
    EXPECT_EQ(KLShaderBuilder::LoadPixelHeader("p.fx"), 0);  // assertion, text unchanged
    EXPECT_STREQ(KLShaderBuilder::PixelIncludeText(), "");
    EXPECT_EQ(KLShaderBuilder::LoadPixelHeader("none.fx"), 0);
}

TEST_F(ShaderBuilderTest, FullFragmentTableRefusesThe257th) {
    const std::vector<uint8_t> image = WriteFragment();
    for (int i = 0; i < kMaxShaderFragments; ++i) {
        const std::string name = "f" + std::to_string(i) + ".frg";
        WriteFragmentFile(name, image);
        ASSERT_EQ(KLShaderBuilder::LoadFragment(name.c_str()), i + 1);
    }
    WriteFragmentFile("last.frg", image);
    EXPECT_EQ(KLShaderBuilder::LoadFragment("last.frg"), 0);
    EXPECT_EQ(KLShaderBuilder::GetFragmentCount(), kMaxShaderFragments);
}

}  // namespace
