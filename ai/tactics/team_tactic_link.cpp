// What the teams need of the tactics: a new tactic of a kind in the tactic table, its kind, its members.
#include "ai/actors/actor.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_manager.h"
#include "ai/tactics/team_manager.h"

namespace {
// The tactics' storage, one per table slot; the table is emptied with each level.
CTactic s_tacticStore[kTacticTableSize];
}  // namespace

CTactic* NewTeamTactic(CTeamManager&, int32_t kind) {
    AITacticTable& table = GetTacticTable();
    if (table.count < 0 || table.count >= kTacticTableSize) return nullptr;
    CTactic* t = &s_tacticStore[table.count];
    t->m_eKind = kind;
    table.entries[table.count++] = t;
    return t;
}

int32_t TacticKindOf(const CTactic* tactic) { return tactic ? tactic->m_eKind : Tactic_None; }

void AddTacticMember(CTactic* tactic, CActor* actor) {
    if (actor && actor->m_pController) actor->m_pController->m_pTactic = tactic;
}

bool TacticCanRelease(const CTactic*, const CActor*) { return true; }

void TacticOnTeamEvent(CTactic*, const TeamEvent&) {}
