#pragma once
// The tactic manager: the one tactic table (270 entries, packed, creation order; its storage is the AI manager's,
// GetTacticTable) and the factory of the 13 tactic kinds. Each kind's objects come from its class pool (Script and
// ScriptOnly from two instances of one class); any other kind is a plain CTactic with the base operations.
// Main thread; ReleaseAll also at level set-up and clear under the AI level lock.
#include <cstdint>

#include "ai/ai_tactic.h"

class CTeamManager;

struct CTacticManager {
    // A new tactic of the kind serving the team, as the table's new last entry (its team manager set, then Init);
    // null, with the table untouched, when the table is full or the kind's pool has no storage.
    static CTactic* CreateTactic(int32_t kind, CTeamManager* team);
    // The table's side of CreateTactic for a tactic just made from its pool: null (an empty pool) stays out of the
    // table and is neither initialised nor counted.
    static CTactic* Enter(CTactic* made, CTeamManager* team);
    // Back to the pool of its kind; a kind outside 1..13 is deleted. The table is the caller's.
    static void ReleaseTactic(CTactic* tactic);
    // When the tactic is in the table and serves the team: every live actor's controller that it commands and that
    // it lets go of forgets it, it loses all its members, is released and leaves the table.
    static void ReleaseTacticOfTeam(CTactic* tactic, CTeamManager* team);
    // Every entry released, the count 0 (level set-up and clear).
    static void ReleaseAll();
    // One AI step: the tactics of the NPC characters (character order, at most kMaxUpdatesPerStep distinct ones),
    // then the clean-up of the tactics nothing uses.
    static void Update();

    static constexpr int kMaxUpdatesPerStep = 16;
    static int32_t Count();
    static CTactic* Entry(int32_t i);
    // Distinct tactics the last Update ran, and tactics its clean-up released.
    static int32_t LastUpdatedCount();
    static uint32_t CleanedUpCount();
};

// The manager's passes for the AI update (g_AITacticManagerHooks) and its line at the game's shut-down ("AI: tactics:
// N made, M cleaned up, at most K updated in a step"). 1 on success; the game calls it at start-up.
int InstallTacticManager();
