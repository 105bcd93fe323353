#pragma once
// The demo act (or the act given) read from its file as the live map, on its area 0, with the area's team managers
// made as its load makes them (the team code and the tactic manager installed, as the game installs them). False when
// the act does not load.
#include <cstdint>
#include <vector>

#include "ai/ai_manager.h"
#include "ai/tactics/tactic_manager.h"
#include "ai/tactics/team_manager.h"
#include "world/game_map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

extern ZWMap* g_ZWLiveMap;

inline bool LoadDemoAreaWithTeams(QenMap& map, const std::vector<uint8_t>* other = nullptr) {
    InstallTeamManagers();
    InstallTacticManager();
    AIStart();
    static const std::vector<uint8_t> demo = ZWMakeDemoActFile();
    const std::vector<uint8_t>& act = other ? *other : demo;
    if (ZWLoadActData(map, act.data(), act.size(), 0).code != kZWMapDataOk) return false;
    map.SelectArea(0);
    g_ZWLiveMap = &map;
    const QenAreaGameData* area = map.CurrentGameArea();
    if (!area) return false;
    for (size_t i = 0; i < area->teams.size(); ++i)
        if (area->teams[i].name[0] != '<') CreateTeamManager(area->teams[i].kind, int(i));
    return true;
}
