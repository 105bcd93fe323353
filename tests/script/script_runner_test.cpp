#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "game/checkpoint.h"
#include "script_fixture.h"
#include "script/game/game_functions.h"
#include "script/script_game.h"
#include "water/water_arcs.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

namespace {

class Runner : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        LuaManager::Shutdown();  // scripting is switched on as the game does it
        MakeMap(3);
        ScriptRunner::SetEnabled(g_ScriptRunner, 1);
        g_ScriptRunner.messageLevel = 3;
    }
    void TearDown() override {
        ScriptRunner::SetEnabled(g_ScriptRunner, 0);
        ScriptFixture::TearDown();
    }
    int32_t Var(const char* script, const char* var, int region = 0) { return IntVar(region, script, var); }
};

TEST_F(Runner, LoadsListedScriptsOnceAndDeliversRegionEvents) {
    const std::string events = Fixture("region_events.lua");
    AddScript("Five", 0, events);
    AddScript("Six", 1, events);
    AddScript("Wide", -1, events);
    AddScript("Far", 2, events);

    Update({0}, 0.0f);  // level start: loads, runs the body with fTimeDelta 0
    EXPECT_EQ(Var("Five", "nLoads"), 1);
    EXPECT_EQ(Var("Five", "nUpdates"), 2);  // the body at load, then the update
    EXPECT_EQ(Var("Five", "nEnters"), 1);
    EXPECT_EQ(Var("Wide", "nLoads", -1), 1);
    Update({0});
    Update({0});
    EXPECT_EQ(Var("Five", "nEnters"), 1);
    EXPECT_EQ(Var("Five", "nUpdates"), 4);
    EXPECT_EQ(Var("Wide", "nUpdates", -1), 4);
    EXPECT_EQ(Var("Far", "nLoads", 2), 0);  // its region was never listed
    ScriptVarValue clock = {};
    ReadScriptVarTyped(0, "Five", "fClock", kScriptVarFloat, clock);
    EXPECT_FLOAT_EQ(clock.f, 2.0f / 30.0f);
    EXPECT_FLOAT_EQ(ScriptRunTime(*GetScriptRecord(map.get(), 0)), 2.0f / 30.0f);

    // Leaving for region 1: only listed regions hear of it.
    Update({1});
    EXPECT_EQ(Var("Six", "nEnters", 1), 1);
    EXPECT_EQ(Var("Five", "nExits"), 0);
    Update({0, 1});
    EXPECT_EQ(Var("Five", "nEnters"), 2);
    EXPECT_EQ(Var("Six", "nExits", 1), 1);
    EXPECT_EQ(g_ScriptRunner.enteredRegion, 0);
    EXPECT_EQ(g_ScriptRunner.exitedRegion, 1);

    // Unloading calls "OnScriptUnload" and clears the records; the next update loads again.
    ScriptRunner::UnloadRegionScripts(g_ScriptRunner, 0);
    EXPECT_EQ(ScriptFlags(*GetScriptRecord(map.get(), 0)), 0u);
    EXPECT_EQ(Var("Five", "nLoads"), 0);  // its table went with the region's
    Update({0});
    EXPECT_EQ(Var("Five", "nLoads"), 1);
}

TEST_F(Runner, DisablesScriptsThatFailOrNameARegionObject) {
    ZWScriptRecord* broken = AddScript("Broken", 0, "ScriptVersion = '1.51' x = = 1");
    ZWScriptRecord* empty = AddScript("Empty", 0, "");
    ZWScriptRecord* failing = AddScript("Failing", 0, "ScriptVersion = '1.51' n = (n or 0) + 1 error('no')");
    ZWScriptRecord* trigger = AddScript("DoorApproach", 0, "ScriptVersion = '1.51' ran = 1");
    int t = map->m_triggers.count[0]++;
    ASSERT_TRUE(map->m_triggers.GrowToCount(0, 4));
    ZWSetName(map->m_triggers.At(0, t)->name, kZWNameLength, "DoorApproach");
    map->GetRegion(0)->triggers.PushBack(t);

    Update({0});
    Update({0});
    EXPECT_EQ(ScriptFlags(*broken), kScriptFailed);
    EXPECT_EQ(ScriptFlags(*empty), kScriptFailed);
    EXPECT_EQ(ScriptFlags(*failing), kScriptLoaded | kScriptFailed);
    EXPECT_EQ(ScriptFlags(*trigger), kScriptFailed);
    EXPECT_EQ(Var("Failing", "n"), 1);  // never updated after its error
    EXPECT_EQ(Var("DoorApproach", "ran"), 0);
    const std::vector<std::string> kept = Messages(3);
    EXPECT_NE(std::find(kept.begin(), kept.end(), "Script Broken had errors, disabling it"), kept.end());
}

TEST_F(Runner, DelayedCallsRunOnTheirScriptsOwnClock) {
    AddScript("Timer", 0, Fixture("region_events.lua"));
    Update({0}, 0.0f);
    ZWScriptRecord* record = GetScriptRecord(map.get(), 0);
    SetScriptRunTime(*record, 10.0f);
    EXPECT_EQ(ScriptRunner::AddDelayedCall(g_ScriptRunner, 0, "Ping", 2.0f, 1), 1);
    EXPECT_EQ(ScriptRunner::AddDelayedCall(g_ScriptRunner, 0, std::string(31, 'a').c_str(), 0.0f, 0), 1);
    EXPECT_EQ(ScriptRunner::AddDelayedCall(g_ScriptRunner, 0, std::string(32, 'a').c_str(), 0.0f, 0), 0);
    EXPECT_EQ(ScriptRunner::AddDelayedCall(g_ScriptRunner, 1, "Ping", 0.0f, 0), 0);
    EXPECT_EQ(ScriptRunner::AddDelayedCall(g_ScriptRunner, 0, "", 0.0f, 0), 0);
    EXPECT_EQ(g_ScriptRunner.delayedCalls[0].dueTime, 12.0f);

    Update({0}, 30.0f);  // clock 11: the due one (31 a's, an unknown function) goes, Ping waits
    EXPECT_EQ(g_ScriptRunner.delayedCallCount, 1);
    EXPECT_EQ(Var("Timer", "nPings"), 0);
    Update({0}, 30.0f);
    EXPECT_EQ(g_ScriptRunner.delayedCallCount, 0);
    EXPECT_EQ(Var("Timer", "nPings"), 1);

    for (int i = 0; i < kScriptDelayedCalls; ++i) ScriptRunner::AddDelayedCall(g_ScriptRunner, 0, "Ping", 100.0f, 0);
    EXPECT_EQ(ScriptRunner::AddDelayedCall(g_ScriptRunner, 0, "Ping", 100.0f, 0), 0);
    ScriptRunner::RemoveDelayedCall(g_ScriptRunner, 70);
    ScriptRunner::RemoveDelayedCallsOfScript(g_ScriptRunner, 0);
    EXPECT_EQ(g_ScriptRunner.delayedCallCount, 0);
}

TEST_F(Runner, ScriptStateRoundTripsThroughCheckpoints) {
    AddScript("Saved", 0, "ScriptVersion = '1.51' function OnScriptLoad() nLoads = (nLoads or 0) + 1 end");
    AddScript("Idle", 2, "ScriptVersion = '1.51'");
    for (uint32_t flags : {2u, 0x40000002u, 0x40000000u}) {
        int t = map->m_triggers.count[0]++;
        ASSERT_TRUE(map->m_triggers.GrowToCount(0, 4));
        AreaTrigger* trigger = map->m_triggers.At(0, t);
        trigger->uid = 900 + uint32_t(t);
        trigger->flags = flags;
        UidTableAdd(kUidTrigger, trigger->uid, t);
    }
    Update({0}, 0.0f);
    Update({0}, 3.0f);
    uint8_t* block = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(ScriptRunner::SaveCheckpoint(g_ScriptRunner, &block, &size), 1);
    ASSERT_EQ(size, 12u * 2 + 8u * 2 + 8u);
    std::vector<uint8_t> saved(block, block + size);
    EngineHeapFree(block);
    EXPECT_EQ(LoadLE32(&saved[8]), 500u);
    EXPECT_EQ(LoadLE32(&saved[12]), kScriptLoaded);
    EXPECT_EQ(LoadLE32(&saved[32]), 900u);
    EXPECT_EQ(LoadLE32(&saved[36]), 0u);
    EXPECT_EQ(LoadLE32(&saved[44]), 1u);

    // Damaged sections are refused before anything changes.
    auto damaged = [&](size_t at, uint32_t value, size_t length) {
        std::vector<uint8_t> b(saved);
        b.resize(length);
        if (at + 4 <= b.size()) StoreLE32(&b[at], value);
        return ScriptRunner::LoadCheckpoint(b.data(), g_ScriptRunner, uint32_t(b.size()));
    };
    EXPECT_EQ(damaged(0, 3, saved.size()), 0);
    EXPECT_EQ(damaged(0, 0xFFFFFFFFu, saved.size()), 0);
    EXPECT_EQ(damaged(0, 0, 4), 0);
    EXPECT_EQ(damaged(0, 0x40000002u, saved.size()), 0);  // 12 S + 8 T + 8 would wrap to the size in 32 bits
    EXPECT_EQ(ScriptRunner::LoadCheckpoint(nullptr, g_ScriptRunner, 8), 0);
    EXPECT_FLOAT_EQ(ScriptRunTime(*GetScriptRecord(map.get(), 0)), 0.1f);

    ZWScriptRecord* record = GetScriptRecord(map.get(), 0);
    SetScriptRunTime(*record, 99.0f);
    map->m_triggers.At(0, 0)->flags = 0x40000002u;
    map->m_triggers.At(0, 1)->flags = 2u;
    ASSERT_EQ(ScriptRunner::LoadCheckpoint(saved.data(), g_ScriptRunner, uint32_t(saved.size())), 1);
    EXPECT_FLOAT_EQ(ScriptRunTime(*record), 0.1f);
    EXPECT_EQ(ScriptFlags(*record), 0u);  // loads again, with "OnScriptLoad"
    EXPECT_EQ(map->m_triggers.At(0, 0)->flags, 2u);
    EXPECT_EQ(map->m_triggers.At(0, 1)->flags, 0x40000002u);
    Update({0});
    EXPECT_EQ(ScriptFlags(*record), kScriptLoaded);
    EXPECT_EQ(Var("Saved", "nLoads"), 2);
}

TEST_F(Runner, ScriptsSectionTravelsInTheGamesCheckpointBlob) {
    ClearCheckpointSections();
    ASSERT_EQ(InstallScriptHooks(), 1);
    AddScript("Saved", 0, "ScriptVersion = '1.51'");
    Update({0}, 6.0f);
    std::vector<uint8_t> blob;
    ASSERT_EQ(WriteCheckpointBlob(blob), 1);
    SetScriptRunTime(*GetScriptRecord(map.get(), 0), 5.0f);
    ASSERT_EQ(ReadCheckpointBlob(blob.data(), uint32_t(blob.size())), 1);
    EXPECT_FLOAT_EQ(ScriptRunTime(*GetScriptRecord(map.get(), 0)), 0.2f);
    ClearCheckpointSections();
}

// A respawn reads the checkpoint back while the scripts run: each keeps its one load (its load-time body does not
// run a second time) and takes the saved clock; after scripting was switched off, as a load from the menus does,
// every script loads again from the same section.
TEST_F(Runner, ARespawnKeepsTheRunningScriptsLoadedOnce) {
    ClearCheckpointSections();
    ASSERT_EQ(InstallScriptHooks(), 1);
    AddScript("Saved", 0, "ScriptVersion = '1.51' function OnScriptLoad() nLoads = (nLoads or 0) + 1 end");
    Update({0}, 6.0f);
    ZWScriptRecord* record = GetScriptRecord(map.get(), 0);
    ASSERT_EQ(Var("Saved", "nLoads"), 1);
    std::vector<uint8_t> blob;
    ASSERT_EQ(WriteCheckpointBlob(blob), 1);
    Update({0}, 30.0f);
    ASSERT_EQ(ReadCheckpointBlob(blob.data(), uint32_t(blob.size())), 1);
    EXPECT_EQ(ScriptFlags(*record), kScriptLoaded);
    EXPECT_FLOAT_EQ(ScriptRunTime(*record), 0.2f);
    Update({0}, 3.0f);
    EXPECT_EQ(Var("Saved", "nLoads"), 1);

    ScriptRunner::SetEnabled(g_ScriptRunner, 0);
    ScriptRunner::SetEnabled(g_ScriptRunner, 1);
    ASSERT_EQ(ReadCheckpointBlob(blob.data(), uint32_t(blob.size())), 1);
    EXPECT_EQ(ScriptFlags(*record), 0u);
    Update({0});
    EXPECT_EQ(ScriptFlags(*record), kScriptLoaded);
    EXPECT_EQ(Var("Saved", "nLoads"), 1);  // a fresh state: its first load
    ClearCheckpointSections();
}

TEST_F(Runner, TheDemoActsHeartbeatRunsEveryFrameFromTheMapData) {
    ScriptRunner::SetEnabled(g_ScriptRunner, 0);
    std::vector<uint8_t> act = ZWMakeDemoActFile();
    map.reset(new ZWMap);
    ASSERT_EQ(ZWLoadActData(*map, act.data(), act.size(), -1).code, kZWMapDataOk);
    g_ScriptRunner.messageLevel = 0;
    RegisterGameScriptFunctions();  // as at game start: the heartbeat reports through the game functions
    InitWaterArcs(GetWaterArcs());
    StartLevelScripts(map.get(), 0);
    EXPECT_EQ(map->GetCurrentArea(), 0);
    const std::vector<std::string> loaded = Messages(2);
    ASSERT_GE(loaded.size(), 4u);
    EXPECT_EQ(loaded[loaded.size() - 4], "Demo heartbeat: loaded, scripts version 1.51");
    // The data version is "vXXXX" where the tests run without the data build's file.
    const std::string& data = loaded[loaded.size() - 3];
    EXPECT_EQ(data.rfind("Demo heartbeat: data v", 0), 0u) << data;
    EXPECT_NE(data.find(", health 1, achievements 0"), std::string::npos) << data;
    EXPECT_EQ(loaded[loaded.size() - 2], "Demo heartbeat: menus Left Mouse Button, Space, combo event 36, challenge 0");
    // The water's first emitter slot takes the heartbeat's arc.
    EXPECT_EQ(LastMessage(2), "Demo heartbeat: arc emitter 0 under room 2's water");
    InitWaterArcs(GetWaterArcs());
    for (int frame = 0; frame < 30; ++frame) UpdateMapScripts(map.get(), 1.0f);
    EXPECT_EQ(LastMessage(2), "Demo heartbeat: 30 frames, 0.96667 s");
    EXPECT_TRUE(Messages(0).empty());
    EXPECT_TRUE(Messages(1).empty());
}

}  // namespace
