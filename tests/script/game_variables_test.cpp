// The script forms of the game variable references against a loaded fixture script of region 0.
#include <gtest/gtest.h>

#include <cmath>

#include "script/game_variables.h"
#include "tests/script/script_fixture.h"

namespace {

class GameVariableScripts : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        MakeMap(2);
        RegionTable(0);
        ASSERT_EQ(MasterThread().LoadScript(0, "Fixture",
                                            "ScriptVersion = '1.51' fLevel = 2.5 nCount = 4 bOn = true word = 'abc'\n"
                                            "function Get() return 7.25 end\n"
                                            "function Set(x) fStored = x end",
                                            nullptr),
                  1);
        ScriptVarValue pos = {};
        pos.v = Vec4{4, 5, 6, 0};
        ASSERT_TRUE(WriteScriptVarTyped(0, "Fixture", "pos", kScriptVarVector, pos));
    }
};

TEST_F(GameVariableScripts, ReadAndWriteThroughTheTypedAccessAndTheFunctions) {
    const struct {
        const char* ref;
        float read;
    } kReads[] = {
        {"g:0:Fixture:f:fLevel", 2.5f}, {"g:0:Fixture:i:nCount", 4.0f}, {"g:0:Fixture:b:bOn", 1.0f},
        {"g:0:Fixture:vy:pos", 5.0f},   {"g:0:Fixture:vw:pos", 0.0f},   {"g:0:Fixture:q:fLevel", 0.0f},
        {"g:0:Nobody:f:fLevel", 0.0f},  {"g:1:Fixture:f:fLevel", 0.0f},  // another region's table has no such script
        {"f:0:Fixture:Get", 7.25f},     {"f:0:Fixture:Missing", 0.0f},
    };
    for (const auto& c : kReads) EXPECT_FLOAT_EQ(AccessGameVariable(c.ref, kGameVariableRead, 0, 0), c.read) << c.ref;
    // A type that does not match is said by the typed access and reads 0.
    ScriptLogClear();
    EXPECT_EQ(AccessGameVariable("g:0:Fixture:f:word", kGameVariableRead, 0, 0), 0.0f);
    EXPECT_FALSE(Messages(1).empty());

    EXPECT_EQ(AccessGameVariable("g:0:Fixture:i:nCount", 9.8f, 0, 0), 1.0f);
    EXPECT_EQ(AccessGameVariable("g:0:Fixture:i:nCount", kGameVariableRead, 0, 0), 9.0f);
    EXPECT_EQ(AccessGameVariable("g:0:Fixture:vz:pos", -1.0f, 0, 0), 1.0f);
    ScriptVarValue pos = {};
    ASSERT_TRUE(ReadScriptVarTyped(0, "Fixture", "pos", kScriptVarVector, pos));
    EXPECT_EQ(pos.v.x, 4.0f);  // the other components kept
    EXPECT_EQ(pos.v.z, -1.0f);
    EXPECT_EQ(AccessGameVariable("g:0:Fixture:i:nCount", 1e30f, 0, 0), 0.0f);  // no integer holds it
    EXPECT_EQ(AccessGameVariable("g:0:Fixture:f:fLevel", INFINITY, 0, 0), 0.0f);
    EXPECT_EQ(AccessGameVariable("g:0:Fixture:f:fLevel", kGameVariableRead, 0, 0), 2.5f);

    EXPECT_EQ(AccessGameVariable("f:0:Fixture:Set", 3.5f, 0, 0), 1.0f);
    EXPECT_EQ(AccessGameVariable("g:0:Fixture:f:fStored", kGameVariableRead, 0, 0), 3.5f);
}

}  // namespace
