#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "placed_object_fixture.h"
#include "script/lua_manager.h"
#include "script/script_runner.h"
#include "script/script_sound.h"
#include "world/map.h"
#include "world/regions/door_motion.h"

namespace {

float F(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

std::vector<std::string> g_doorSounds;

class DoorClass : public PlacedObjectFixture {
protected:
    void SetUp() override {
        PlacedObjectFixture::SetUp();
        for (int k = 0; k < 2; ++k) {
            int e = map->AddEdge();
            ASSERT_EQ(e, k);
            map->GetEdge(e)->uid = 0x7000u + uint32_t(k);
            map->GetEdge(e)->doorRecord = -1;
        }
        ZWEdgeDesc d = {};
        d.flags = kZWDoorInUse;
        d.leafCount = 2;
        d.edge = 1;
        d.region = -1;
        d.doorParam0 = 1.0f;
        map->GetEdge(1)->doorRecord = map->m_edgeDescs.PushBack(d);
        door = map->GetDoor(0);
        ASSERT_TRUE(door);
        g_doorSounds.clear();
        g_ScriptSoundSystem = {};
        g_ScriptSoundSystem.playDoorSound = [](int d, int action, int leaf) {
            g_doorSounds.push_back(std::to_string(d) + ":" + std::to_string(action) + ":" + std::to_string(leaf));
        };
        g_ZWMapUpdateRequest = {41, 0};
        Handle("door", kScriptObjectDoor, 1);
        Handle("wall", kScriptObjectDoor, 0);  // an edge without a door
        Handle("far", kScriptObjectDoor, 2);   // past the edge count
    }
    void TearDown() override {
        g_ScriptSoundSystem = {};
        PlacedObjectFixture::TearDown();
    }
    std::string Sounds() {
        std::string s;
        for (const std::string& x : g_doorSounds) s += (s.empty() ? "" : " ") + x;
        g_doorSounds.clear();
        return s;
    }
    ZWEdgeDesc* door = nullptr;
};

TEST_F(DoorClass, TargetsSpeedAndFlags) {
    RunCases({
        {"", "true false false", "door:IsDoor(), wall:IsDoor(), far:IsDoor()"},
        {"door:SetTarget(7, 1) door:SetTarget(0, 1)", "0 0 nil", "door:GetTarget(1), door:GetPosition(1), door:GetTarget(7)"},
        {"door:SetTarget(1, 1.5) door:SetTarget(2, 0/0)", "1 0", "door:GetTarget(1), door:GetTarget(2)"},
        {"door:SetSpeed(-3)", "0", "door:GetSpeed()"},
        {"door:SetSpeed(2) door:SetSpeed(1/0)", "2", "door:GetSpeed()"},
        {"door:SetScripted(true) door:SetContextual(true)", "true true false true",
         "door:IsScripted(), door:IsContextual(), door:IsLocked(), door:IsTraversal()"},
        {"door:SetContextual()", "false", "door:IsContextual()"},
        {"door:SetDynamic(3)", "Door_u7001", "tostring(door)"},
        {"", "nil nil nil", "wall:GetSpeed(), wall:ToString(), DoorObject.GetSpeed(light)"},
    });
    EXPECT_EQ(ZWDoorFlags(*door), kZWDoorInUse | kZWDoorScripted);
    EXPECT_EQ(Sounds(), "0:0:0");  // the one change of direction: leaf 1 opening
}

TEST_F(DoorClass, ALockedDoorHoldsItsOpeningsAndLockingTwiceChangesNothing) {
    Run("door:SetTarget(1, 1)");
    EXPECT_EQ(map->UpdateDoors(), 1);
    const float opening = door->opening[0];
    EXPECT_GT(opening, 0.0f);
    Sounds();
    Run("door:SetLocked(true)");
    EXPECT_EQ(Sounds(), "0:6:-1");
    Run("door:SetLocked(true)");
    EXPECT_EQ(Sounds(), "");
    EXPECT_EQ(Eval("door:IsLocked()"), "true");
    for (int k = 0; k < 5; ++k) map->UpdateDoors();
    EXPECT_EQ(door->opening[0], opening);
    // Unlocking asks for its sound while the lock holds: silent; then the door moves on.
    Run("door:SetLocked(false)");
    EXPECT_EQ(Sounds(), "");
    map->UpdateDoors();
    EXPECT_GT(door->opening[0], opening);
}

TEST_F(DoorClass, BlockingTraversalClosesTheDoorAndRequestsAMapUpdate) {
    Run("door:SetTarget(1, 1) door:SetTarget(2, 1)");
    map->UpdateDoors();
    Sounds();
    Run("door:SetTraversal(true)");
    EXPECT_EQ(door->targetOpening[0], 1.0f);
    EXPECT_EQ(g_ZWMapUpdateRequest.stamp, 0u);
    Run("door:SetTraversal(false)");
    EXPECT_EQ(Sounds(), "0:3:-1");
    EXPECT_EQ(door->targetOpening[0], 0.0f);
    EXPECT_EQ(door->targetOpening[1], 0.0f);
    EXPECT_EQ(Eval("door:IsTraversal()"), "false");
    EXPECT_EQ(g_ZWMapUpdateRequest.stamp, 42u);
    for (int k = 0; k < 40; ++k) map->UpdateDoors();
    EXPECT_EQ(door->opening[0], 0.0f);
    // A blocked door is silent.
    Run("door:SetTarget(1, 1)");
    EXPECT_EQ(Sounds(), "");
}

class ScriptObjectClass : public PlacedObjectFixture {
protected:
    void SetUp() override {
        PlacedObjectFixture::SetUp();
        g_ScriptRunner.enabled = 1;  // loading asks for a running runner
        a = AddScript("alpha", 0, "ScriptVersion = \"1.51\" count = 1 function Tick() end");
        b = AddScript("beta", 1, "ScriptVersion = \"1.51\" shared = {n = 1}");
        empty = AddScript("gamma", 1, "");
        AddScript("omega", -1, "ScriptVersion = \"1.51\"");  // map-wide
        RegionTable(0);
        RegionTable(1);
        Handle("alpha", kScriptObjectScript, 0);
        Handle("beta", kScriptObjectScript, 1);
        Handle("missing", kScriptObjectScript, 7);
    }
    ZWScriptRecord *a = nullptr, *b = nullptr, *empty = nullptr;
};

TEST_F(ScriptObjectClass, LoadEnableAndClock) {
    RunCases({
        {"", "false false", "ScriptObject.Load(1, 'alpha'), ScriptObject.Load(-2, 'alpha')"},
        {"", "true alpha 0", "ScriptObject.Load(0, 'alpha'), alpha:GetName(), alpha:GetRegion()"},
        {"", "false", "ScriptObject.Load(1, 'gamma')"},
        {"", "true false", "ScriptObject.Load(-1, 'omega'), ScriptObject.Load(2, 'omega')"},
        {"alpha:SetTime(-2)", "0", "alpha:GetTime()"},
        {"alpha:SetTime(4.5) alpha:SetTime(0/0)", "4.5", "alpha:GetTime()"},
        {"", "true nil nil", "ScriptObject.IsEnabled(0, 'alpha'), ScriptObject.IsEnabled(-1, 'alpha'), "
                             "ScriptObject.IsEnabled(0, '')"},
        {"alpha:Disable()", "false", "ScriptObject.IsEnabled(0, 'alpha')"},
        {"ScriptObject.SetEnabled(-1, 'alpha', true)", "false", "ScriptObject.IsEnabled(0, 'alpha')"},
        {"ScriptObject.SetEnabled(0, 'alpha', true)", "true", "ScriptObject.IsEnabled(0, 'alpha')"},
        {"", "nil nil nil", "missing:GetName(), missing:GetTime(), ScriptObject.GetName(door)"},
    });
    EXPECT_EQ(ScriptFlags(*empty) & kScriptFailed, kScriptFailed);
    EXPECT_EQ(ScriptFlags(*a) & kScriptLoaded, kScriptLoaded);
}

TEST_F(ScriptObjectClass, VariablesOfOtherScriptsAndRegions) {
    ASSERT_EQ(ScriptRunner::LoadScriptRecord(g_ScriptRunner, 0, a), 1);
    ASSERT_EQ(ScriptRunner::LoadScriptRecord(g_ScriptRunner, 1, b), 1);
    RunCases({
        {"", "1 nil", "ScriptObject.GetScriptVar(0, 'alpha', 'count'), ScriptObject.GetScriptVar(0, 'alpha', 'absent')"},
        {"", "nil", "ScriptObject.GetScriptVar(0, 'nobody', 'count')"},
        {"ScriptObject.SetScriptVar(0, 'alpha', 'count', 5)", "1", "ScriptObject.GetScriptVar(0, 'alpha', 'count')"},
        {"t = {7} ScriptObject.SetScriptVar(0, 'alpha', 'count', t) t[1] = 8", "8",
         "ScriptObject.GetScriptVar(0, 'alpha', 'count')[1]"},
        {"", "1 table table", "beta:GetScriptVarsTable().shared.n, type(beta:GetRegionVarsTable()), "
                              "type(alpha:GetScriptVarsTable())"},
    });
}

TEST_F(ScriptObjectClass, CallbacksAreScheduledOnTheScriptsClock) {
    RunCases({
        {"", "true", "alpha:SetCallback('Tick', 2, true)"},
        {"", "false", "alpha:SetCallback('', 1, false)"},
        {"", "false", "alpha:SetCallback('Tick', 0/0, false)"},
    });
    EXPECT_NE(LastMessage(0).find("SetCallback failed"), std::string::npos);
    ASSERT_EQ(g_ScriptRunner.delayedCallCount, 1);
    EXPECT_EQ(g_ScriptRunner.delayedCalls[0].dueTime, 2.0f);
    Run("alpha:ClearCallbacks()");
    EXPECT_EQ(g_ScriptRunner.delayedCallCount, 0);
}

TEST_F(ScriptObjectClass, ACallbackThatAsksForItselfAtOnceRunsOncePerUpdate) {
    ZWScriptRecord* loop = AddScript("loop", 0, "ScriptVersion = \"1.51\" "
                                                "function Again() n = n + 1 Script:SetCallback('Again', 0, true) end "
                                                "if bOnLoad then n = 0 Script:SetCallback('Again', 0, true) end");
    ASSERT_EQ(ScriptRunner::LoadScriptRecord(g_ScriptRunner, 0, loop), 1);
    Update({0});
    Update({0});
    EXPECT_EQ(IntVar(0, "loop", "n"), 2);
    EXPECT_EQ(g_ScriptRunner.delayedCallCount, 1);
}

class DirtMapClass : public PlacedObjectFixture {
protected:
    void SetUp() override {
        PlacedObjectFixture::SetUp();
        // "Dirty" 0 and "Clean" 10 everywhere; of the two "Rust" records the later is the one scripts see.
        const struct {
            const char* name;
            float value;
        } records[] = {{"Dirty", 0}, {"Rust", 2}, {"Clean", 10}, {"Rust", 0}, {"XXXXXXXXXXXXXXXX", 3}};
        for (const auto& r : records) {
            ZWDirtSetting d = {};
            d.words[0] = 100u + uint32_t(map->m_dirtSettings.Count());
            char name[17] = {};
            std::strncpy(name, r.name, 16);
            std::memcpy(&d.words[1], name, 16);  // the last one fills its field: no terminator
            for (int w = 5; w < 94; ++w) std::memcpy(&d.words[w], &r.value, 4);
            map->m_dirtSettings.PushBack(d);
        }
        const float strength = 5.0f;
        std::memcpy(&map->m_dirtSettings.At(3)->words[56], &strength, 4);
    }
    float Word(int record, int w) { return F(map->m_dirtSettings.At(record)->words[w]); }
};

TEST_F(DirtMapClass, FieldsByNameAndIndex) {
    RunCases({
        {"DirtMap.SetFrequency('Rust', 4, 1.5)", "1.5 nil", "DirtMap.GetFrequency('Rust', 4), DirtMap.GetFrequency('Rust', 5)"},
        {"DirtMap.SetCombineScale('Rust', 3, 4, 6, 7)", "6 7", "DirtMap.GetCombineScale('Rust', 3, 4)"},
        {"", "nil nil", "DirtMap.GetCombineScale('Rust', 4, 1)"},
        {"DirtMap.SetEffectColour('Rust', 1, {1, 2, 3})", "0", "DirtMap.GetEffectBaseNrm('Rust')"},
        {"DirtMap.SetEffectFxNrm('Rust', 0.5)", "0.5", "DirtMap.GetEffectFxNrm('Rust')"},
        {"DirtMap.SetEdgeColour('Rust', 2, {1, 1, 1}, 0.25)", "1,1,1 0.25", "DirtMap.GetEdgeColour('Rust', 2)"},
        {"DirtMap.SetProcTexFuzzy('Rust', 0/0) DirtMap.SetProcTexLevel('Rust', 3, 9)", "0 9",
         "DirtMap.GetProcTexFuzzy('Rust'), DirtMap.GetProcTexLevel('Rust', 3)"},
        {"", "nil nil", "DirtMap.GetFrequency('Nobody', 1), DirtMap.GetFrequency('XXXXXXXXXXXXXXXX', 1)"},
    });
    EXPECT_EQ(Word(3, 20), 1.5f);
    EXPECT_EQ(Word(1, 20), 2.0f);  // the earlier record of the name is not the one scripts see
    EXPECT_EQ(Word(3, 40), 6.0f);
    EXPECT_EQ(Word(3, 44), 7.0f);
    EXPECT_EQ(Word(3, 53), 1.0f);
    EXPECT_EQ(Word(3, 56), 0.0f);  // the colour's w replaced the normal strength
}

TEST_F(DirtMapClass, BlendingClampsItsFactor) {
    Run("DirtMap.BlendMaps('Dirty', 'Clean', 'Rust', 2.0)");
    EXPECT_EQ(Word(3, 9), 10.0f);
    EXPECT_EQ(Word(3, 93), 10.0f);
    EXPECT_EQ(Word(3, 81), 0.0f);  // the float before the base texture levels stays
    EXPECT_EQ(Word(3, 5), 0.0f);   // and so do the four leading words
    Run("DirtMap.BlendMaps('Dirty', 'Clean', 'Rust', -1.0)");
    EXPECT_EQ(Word(3, 9), 0.0f);
    Run("DirtMap.BlendMaps('Dirty', 'Clean', 'Rust', 0.25)");
    EXPECT_EQ(Word(3, 50), 2.5f);
    Run("DirtMap.BlendMaps('Dirty', 'Nobody', 'Rust', 1)");
    EXPECT_EQ(Word(3, 50), 2.5f);
}

}  // namespace
