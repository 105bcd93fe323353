#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "app/engine_frame.h"
#include "camera/sequence/graph_runner.h"
#include "camera/sequence/sequence_services.h"
#include "script/game/graphs/graph_actions.h"
#include "script/game/graphs/graph_handlers.h"
#include "script/script_sound.h"
#include "script/game_variables.h"
#include "world/graphs/graph_elements.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

namespace {

std::vector<std::string>& Printed() {
    static std::vector<std::string> lines;
    return lines;
}
void Print(const char* text, int, uint32_t) { Printed().push_back(text); }
// The 3D sounds started: cue and far distance.
std::vector<std::pair<uint32_t, float>>& Played() {
    static std::vector<std::pair<uint32_t, float>> sounds;
    return sounds;
}

// The demo act's area 0 as the map writer writes it: its "LampFlicker" graph is inlined for its two callers
// and, run by the graph pass, flickers both lamps of room 3 and says so once.
TEST(DemoGraphs, LampFlickerInlinesTwiceAndFlickersBothLamps) {
    const std::vector<uint8_t> act = ZWMakeDemoActFile();
    auto map = std::make_unique<ZWMap>();
    ASSERT_EQ(ZWLoadActData(*map, act.data(), act.size()).code, kZWMapDataOk);
    map->SelectAreaQuiet(0);
    GSLinkGraph(map.get(), 0);
    GSGraph& g = *GetAreaGraph(0);
    ASSERT_EQ(g.Count() - g.recordCount, 4);
    auto element = [&](uint32_t uid) { return g.At(map->FindIndexByUid(kUidGraphElement, uid)); };
    for (uint32_t uid = 1; uid <= 4; ++uid) ASSERT_NE(element(uid), nullptr) << uid;
    EXPECT_EQ(LoadLE32(element(2)->params), 3002u);
    EXPECT_EQ(LoadLE32(element(4)->params), 3004u);
    EXPECT_EQ(element(2)->links[0].target, element(2054));  // the Debug element behind the first call

    InstallGraphHandlers();
    GSActions::InstallGraphActions();
    const ScriptSoundSystemTable savedSound = g_ScriptSoundSystem;
    g_ScriptSoundSystem.playScriptSound3D = [](uint32_t cue, int, float, const ScriptVoice3DParams& p) {
        Played().push_back({cue, p.falloff[1]});
        return int(Played().size());
    };
    Played().clear();
    g_SequenceServices.accessGameVariable = AccessGameVariable;
    g_SequenceServices.printDebugText = Print;
    Printed().clear();
    const int32_t savedClock = EngineClockCentis;
    auto red = [&](uint32_t uid) {
        const ZWLight* l = map->m_lights.At(0, map->FindIndexByUid(kUidLight, uid));
        return l ? l->Colour()[0] : -1.0f;
    };
    std::vector<float> seen[2];
    for (int frame = 0; frame < 120; ++frame) {
        EngineClockCentis = 5000 + frame * 3;  // 3.6 s at 1/30 s a frame
        RunGraphScripts(&g, map.get(), -2);
        seen[0].push_back(red(3002));
        seen[1].push_back(red(3004));
    }
    EngineClockCentis = savedClock;
    for (const std::vector<float>& s : seen) {
        int switches = 0;
        for (size_t i = 1; i < s.size(); ++i) switches += s[i] != s[i - 1];
        EXPECT_GE(switches, 6);
        EXPECT_NEAR(*std::min_element(s.begin(), s.end()), 0.3f, 1e-5f);
        EXPECT_NEAR(*std::max_element(s.begin(), s.end()), 0.6f, 1e-5f);
    }
    int said = 0;
    for (const std::string& line : Printed()) said += line == "LampFlicker: lamp 3002 flickers";
    EXPECT_EQ(said, 1);
    // The enabled vent starts its hiss once: the machinery group's "steam_start.wav", heard to 2500.
    EXPECT_EQ(Played(), (std::vector<std::pair<uint32_t, float>>{{4u << 16 | 3u, 2500.0f}}));
    g_ScriptSoundSystem = savedSound;
    GSActions::ClearNamedSounds();
    g_GSObjectRoutines = {};
    g_SequenceServices.accessGameVariable = nullptr;
    g_SequenceServices.printDebugText = nullptr;
    GSResetGraphs();
    map->ClearContents();
}

}  // namespace
