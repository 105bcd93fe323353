// What the teams need of the tactics: a new tactic of a kind from the tactic factory, its kind, its members.
#include "ai/ai_tactic.h"
#include "ai/tactics/tactic_manager.h"
#include "ai/tactics/team_manager.h"

CTactic* NewTeamTactic(CTeamManager& team, int32_t kind) { return CTacticManager::CreateTactic(kind, &team); }

int32_t TacticKindOf(const CTactic* tactic) { return tactic ? tactic->GetKind() : Tactic_None; }

void AddTacticMember(CTactic* tactic, CActor* actor) {
    if (tactic) tactic->AddMember(actor);
}

bool TacticCanRelease(CTactic* tactic, CActor* actor) { return !tactic || tactic->CanRelease(actor); }

void TacticOnTeamEvent(CTactic* tactic, const TeamEvent& event) {
    if (tactic) tactic->OnTeamEvent(event);
}
