// The console's team tactic order: "qenta.ai_tactic TEAM KIND [SECONDS]" gives the Cindral team of that number a
// tactic of that kind as its own and its default, as a leader's NPC record naming a tactic kind would (the act's
// soldiers' records name the patrol). Run by the tactic manager's pass once the team's mesh is built.
#include "ai/tactics/team_tactic_orders.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "ai/actors/ai_enums.h"
#include "ai/ai_manager.h"
#include "ai/tactics/team_manager.h"
#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "game/game_flow.h"

namespace {

struct TeamTacticRequest {
    int32_t team;
    int32_t kind;
    float at;  // AI clock seconds
};
std::vector<TeamTacticRequest> s_teamTacticRequests;

// The kinds a team may be ordered to: the standing ones a leader's record names (a search needs its region, a
// fight its target).
bool OrderableKind(int32_t kind) { return kind == Tactic_Guard || kind == Tactic_Patrol; }

int TeamTacticCommand(const char* args, void*) {
    TeamTacticRequest r = {-1, -1, 0.0f};
    if (!args || std::sscanf(args, "%d %d %f", &r.team, &r.kind, &r.at) < 2 || r.team < 0 || !OrderableKind(r.kind) ||
        !std::isfinite(r.at)) {
        ConsolePrint("qenta.ai_tactic TEAM KIND [SECONDS]: the Cindral team of that number takes the tactic of that "
                     "kind (1 guard, 2 patrol) as its own and its default when the AI clock reaches "
                     "SECONDS (at once without)\n");
        return 1;
    }
    s_teamTacticRequests.push_back(r);
    return 1;
}

void ClearTeamTacticRequests(void*) { s_teamTacticRequests.clear(); }

}  // namespace

void RunTeamTacticOrders() {
    for (size_t i = 0; i < s_teamTacticRequests.size();) {
        const TeamTacticRequest r = s_teamTacticRequests[i];
        const std::vector<CTeamManager*>& teams = TeamManagerList(kTeamListCindral);
        CTeamManager* team = size_t(r.team) < teams.size() ? teams[size_t(r.team)] : nullptr;
        if (AITime < r.at || !team || team->Activation() != CTeamManager::kTeamActive) {
            ++i;
            continue;
        }
        s_teamTacticRequests.erase(s_teamTacticRequests.begin() + long(i));
        team->m_eDefaultTacticKind = r.kind;
        SetTeamTactic(*team, r.kind);
        ConsolePrint("AI: team %d ordered from the console to %s\n", r.team, TacticName(r.kind));
    }
}

int InstallTeamTacticOrders() {
    static KSLConsoleCallback command("qenta.ai_tactic", TeamTacticCommand);
    (void)command;
    return RegisterGameFlowStep(kStepsGameShutdown, ClearTeamTacticRequests, nullptr);
}
