#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "script_fixture.h"
#include "script/script_value_block.h"

namespace {

using ValueBlock = ScriptFixture;

TEST(ScriptValueBlock, PacksValuesOnFourByteBoundaries) {
    ScriptValueBlock b;
    b.Clear();
    b.AddInt(7);
    b.AddFloat(2.5f);
    b.AddString("hello");
    EXPECT_EQ(b.count, 3);
    EXPECT_EQ(b.offsets[0], 0);
    EXPECT_EQ(b.offsets[1], 4);
    EXPECT_EQ(b.offsets[2], 8);
    EXPECT_EQ(b.used, 16);

    const struct {
        const char* text;
        int32_t bytes;
    } strings[] = {{"abc", 4}, {"abcd", 8}, {"", 4}};
    for (const auto& s : strings) {
        b.Clear();
        b.AddString(s.text);
        EXPECT_EQ(b.used, s.bytes) << s.text;
    }
    const uint16_t three[] = {'a', 'b', 'c', 0}, one[] = {0x20AC, 0};
    b.Clear();
    b.AddWideString(three);
    EXPECT_EQ(b.used, 8);
    b.AddWideString(one);
    EXPECT_EQ(b.used, 12);
    EXPECT_EQ(b.GetWideString(1)[0], 0x20AC);

    b.Clear();
    b.AddString("a\tb\nc\x01");
    EXPECT_STREQ(b.GetString(0), "a b\nc ");
    b.AddString(nullptr);
    b.AddWideString(nullptr);
    EXPECT_EQ(b.count, 1);
    EXPECT_EQ(b.used, 8);
}

TEST(ScriptValueBlock, MissingValuesReadAsTheirKindsDefault) {
    ScriptValueBlock b;
    b.Clear();
    b.AddInt(-1);
    b.AddVector(Vec4{1, 2, 3, 4});
    EXPECT_EQ(b.GetInt(3), 0);
    EXPECT_FALSE(b.GetBool(3));
    EXPECT_EQ(b.GetFloat(3), 0.0f);
    EXPECT_STREQ(b.GetString(3), "");
    EXPECT_EQ(b.GetWideString(3)[0], 0);
    Vec4 v = b.GetVector(3);
    EXPECT_EQ(v.x + v.y + v.z + v.w, 0.0f);
    ScriptObjectRef ref = b.GetObjectRef(3);
    EXPECT_EQ(ref.handle, 0u);
    EXPECT_EQ(ref.type, 0);
    ScriptTableRef table;
    EXPECT_FALSE(b.GetTableRef(3, table));
    // A value read as a longer kind than it holds gives zeros, never the bytes after it.
    EXPECT_EQ(b.GetVector(0).y, 0.0f);
    EXPECT_EQ(b.GetVector(1).z, 3.0f);
}

TEST_F(ValueBlock, RefusesValuesPastEightOrCutsStringsToTheRoomLeft) {
    ScriptValueBlock b;
    b.Clear();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(b.AddInt(i), 1);
    EXPECT_EQ(b.AddInt(8), 0);
    EXPECT_EQ(LastMessage(1), "Script value block full: integer value refused");
    EXPECT_EQ(b.AddString("x"), 0);
    EXPECT_EQ(b.count, 8);

    std::string longText(5000, 'q');
    b.Clear();
    b.AddInt(1);
    EXPECT_EQ(b.AddString(longText.c_str()), 1);
    EXPECT_EQ(b.used, kScriptValueBytes);
    EXPECT_EQ(std::string(b.GetString(1)), std::string(1019, 'q'));
    EXPECT_EQ(LastMessage(1), "Script value block full: string of 5000 characters cut to 1019");
    EXPECT_EQ(b.AddInt(2), 0);
    EXPECT_EQ(b.AddString("y"), 0);

    std::vector<uint16_t> wide(3000, 'w');
    wide.push_back(0);
    b.Clear();
    EXPECT_EQ(b.AddWideString(wide.data()), 1);
    EXPECT_EQ(b.used, kScriptValueBytes);
    const uint16_t* back = b.GetWideString(0);
    int n = 0;
    while (back[n]) ++n;
    EXPECT_EQ(n, 511);
}

TEST(ScriptSignature, CountsTheLettersOfEachSide) {
    const struct {
        const char* signature;
        int32_t args, results;
    } cases[] = {{"v v", 0, 0}, {"v f", 0, 1}, {"p v", 1, 0}, {"v, i", 0, 1}, {"iss t", 3, 1},
                 {"iibfffzz p", 8, 1}, {"zz z", 2, 1}, {"Sx tb", 2, 2}, {"", 0, 0}};
    for (const auto& c : cases) {
        int32_t args = -1, results = -1;
        CountSignature(c.signature, &args, &results);
        EXPECT_EQ(args, c.args) << c.signature;
        EXPECT_EQ(results, c.results) << c.signature;
    }
}

TEST(ScriptValueBlock, FillsFromAnArgumentListByTheArgumentLetters) {
    ScriptValueBlock b;
    FillValueBlock("pf v", b, static_cast<const ScriptObjectRef*>(nullptr), 1.5);
    EXPECT_EQ(b.count, 1);
    EXPECT_EQ(b.GetFloat(0), 1.5f);

    ScriptObjectRef ref = {42, 7, 3, 0};
    FillValueBlock("ibsp zz", b, -5, 1, "text", &ref);
    ASSERT_EQ(b.count, 4);
    EXPECT_EQ(b.GetInt(0), -5);
    EXPECT_TRUE(b.GetBool(1));
    EXPECT_STREQ(b.GetString(2), "text");
    EXPECT_EQ(b.GetObjectRef(3).handle, 42u);
    EXPECT_EQ(b.GetObjectRef(3).type, 7);
    EXPECT_EQ(b.GetObjectRef(3).userValue, 3);

    // Promoted arguments (float, bool, char) and the table and thread letters, after a filled block.
    const float f = 0.25f;
    const char c = 'A';
    lua_State* thread = reinterpret_cast<lua_State*>(&ref);
    ScriptTableRef table = {thread, -3, 0};
    FillValueBlock("fbitx", b, f, true, c, &table, thread);
    ASSERT_EQ(b.count, 5);
    EXPECT_EQ(b.GetFloat(0), 0.25f);
    EXPECT_TRUE(b.GetBool(1));
    EXPECT_EQ(b.GetInt(2), 'A');
    ScriptTableRef back = {};
    std::memcpy(&back, b.GetValue(3), sizeof back);
    EXPECT_EQ(back.state, thread);
    EXPECT_EQ(back.index, -3);
    EXPECT_EQ(b.GetThread(4), thread);

    char name[8];
    EXPECT_EQ(CopyNameBounded("overlong", name, sizeof name), 7);
    EXPECT_STREQ(name, "overlon");
    EXPECT_EQ(CopyNameBounded(nullptr, name, sizeof name), 0);
    EXPECT_STREQ(name, "");
}

TEST_F(ValueBlock, TableReferencesReadAndWriteFields) {
    ASSERT_EQ(Run("t = { speed = 4, pos = {1, 2, 3} } n = 5"), 1);
    lua_State* s = L();
    lua_getglobal(s, "t");
    ScriptTableRef ref = {s, lua_gettop(s), 0};
    float speed = 0;
    EXPECT_TRUE(ScriptTableRef::GetNumberField(ref, "speed", speed));
    EXPECT_EQ(speed, 4.0f);
    EXPECT_FALSE(ScriptTableRef::GetNumberField(ref, "missing", speed));
    Vec4 v;
    EXPECT_TRUE(ScriptTableRef::GetVectorField("pos", ref, v));
    EXPECT_EQ(v.z, 3.0f);
    EXPECT_TRUE(ScriptTableRef::SetVectorField(ref, "dir", Vec4{4, 5, 6, 9}));
    EXPECT_TRUE(ScriptTableRef::GetVectorField("dir", ref, v));
    EXPECT_EQ(v.y, 5.0f);
    EXPECT_EQ(v.w, 0.0f);
    EXPECT_EQ(lua_gettop(s), ref.index);

    lua_getglobal(s, "n");
    ScriptValueBlock b;
    b.Clear();
    b.AddTableRef(s, lua_gettop(s));
    b.AddTableRef(s, ref.index);
    ScriptTableRef out;
    EXPECT_FALSE(b.GetTableRef(0, out));
    EXPECT_TRUE(b.GetTableRef(1, out));
    EXPECT_FALSE(ScriptTableRef::CreateSubTable(ScriptTableRef{s, lua_gettop(s), 0}, "x"));
    lua_settop(s, 0);
}

}  // namespace
