#include "tests/render/shader/shader_fixture.h"

#include <cstring>

#include "app/core/hash.h"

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
