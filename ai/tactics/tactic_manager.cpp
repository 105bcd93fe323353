#include "ai/tactics/tactic_manager.h"

#include <new>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_manager.h"
#include "ai/object_pool.h"
#include "ai/tactics/tactic_kinds.h"
#include "ai/tactics/tactic_search.h"
#include "ai/tactics/team_tactic_orders.h"
#include "app/core/console.h"
#include "game/game_flow.h"

namespace {

// One pool per kind; Script and ScriptOnly are two pools of one class size.
template <class T>
struct KindPool {
    static TypedObjectPool<T> pool;
    static CTactic* Make() { return pool.Create(); }
};
template <class T>
TypedObjectPool<T> KindPool<T>::pool;
static_assert(sizeof(CTacticScript) == sizeof(CTacticScriptOnly), "one pool class for both script kinds");

struct KindEntry {
    ObjectPool* pool;
    CTactic* (*make)();
};
template <class T>
constexpr KindEntry KindOf() {
    return {&KindPool<T>::pool, &KindPool<T>::Make};
}
// By Tactic_* kind; kind 0 and any kind outside the table is a plain CTactic.
const KindEntry kKinds[Tactic_Count] = {
    {nullptr, nullptr},
    KindOf<CTacticGuard>(),
    KindOf<CTacticPatrol>(),
    KindOf<CTacticCombat>(),
    KindOf<CTacticSearch>(),
    KindOf<CTacticDoorEntry>(),
    KindOf<CTacticCapture>(),
    KindOf<CTacticIncidental>(),
    KindOf<CTacticScript>(),
    KindOf<CTacticEscape>(),
    KindOf<CTacticRangedCombat>(),
    KindOf<CTacticScriptOnly>(),
    KindOf<CTacticPassenger>(),
    KindOf<CTacticWaterCombat>(),
};

const KindEntry* EntryOfKind(int32_t kind) {
    return kind > Tactic_None && kind < Tactic_Count ? &kKinds[kind] : nullptr;
}

CTactic* MakeOfKind(int32_t kind) {
    const KindEntry* k = EntryOfKind(kind);
    return k ? k->make() : new (std::nothrow) CTactic;
}

int32_t s_lastUpdated = 0;
int32_t s_mostUpdated = 0;
uint32_t s_made = 0;
uint32_t s_cleanedUp = 0;

// The game's shut-down: what the tactic table did over the run.
void ShutdownStep(void*) {
    ConsolePrint("AI: tactics: %u made, %u cleaned up, at most %d updated in a step\n", s_made, s_cleanedUp,
                 int(s_mostUpdated));
    const CTacticGuard::Counts& g = CTacticGuard::s_counts;
    ConsolePrint("AI: guard tactics: %u posts taken (%u walks to a post), %u investigations, %u returns to a post, "
                 "%u cover orders, %u search orders\n",
                 g.postsTaken, g.walksToPost, g.investigations, g.returns, g.coverOrders, g.searchOrders);
    ConsolePrint("AI: patrol tactics: %u points of interest reached\n", CTacticPatrol::s_uRunArrivals);
    const CTacticCombat::EngageCounts& e = CTacticCombat::s_engage;
    ConsolePrint("AI: combat engagements: %u members engaged, %u aims, %u fire orders, %u back-off steps, %u moves, "
                 "%u reports of the enemy lost, %u fire checks facing the target\n",
                 e.engaged, e.aims, e.fires, e.backOffs, e.moves, e.lost, e.facing);
    // The next game in this process counts its own.
    s_made = s_cleanedUp = 0;
    s_mostUpdated = 0;
    CTacticGuard::s_counts = {};
    CTacticPatrol::s_uRunArrivals = 0;
    CTacticCombat::s_engage = {};
}

void RemoveEntry(AITacticTable& table, int32_t i) {
    for (int32_t k = i; k + 1 < table.count; ++k) table.entries[k] = table.entries[k + 1];
    table.entries[--table.count] = nullptr;
}

int32_t IndexOf(const AITacticTable& table, const CTactic* tactic) {
    for (int32_t i = 0; i < table.count; ++i)
        if (table.entries[i] == tactic) return i;
    return -1;
}

bool AnyControllerPointsTo(const CTactic* tactic) {
    CActorManager* actors = GetActorManager();
    LiveActorIterator it;
    for (CActor* a = actors->FirstLiveActor(it); a; a = actors->NextLiveActor(it))
        if (a->m_pController && a->m_pController->m_pTactic == tactic) return true;
    return false;
}

bool InUse(const CTactic* tactic) {
    if (tactic->GetMemberCount() > 0) return true;
    const CTeamManager* team = tactic->GetTeamManager();
    if (team && team->m_pTactic == tactic) return true;
    return AnyControllerPointsTo(tactic);
}

}  // namespace

CTactic* CTacticManager::CreateTactic(int32_t kind, CTeamManager* team) {
    if (GetTacticTable().count >= kTacticTableSize) return nullptr;
    return Enter(MakeOfKind(kind), team);
}

CTactic* CTacticManager::Enter(CTactic* tactic, CTeamManager* team) {
    AITacticTable& table = GetTacticTable();
    // An empty pool leaves the table as it was: the caller keeps no tactic and asks again later.
    if (!tactic) return nullptr;
    if (table.count >= kTacticTableSize) {
        ReleaseTactic(tactic);
        return nullptr;
    }
    tactic->SetTeamManager(team);
    tactic->Init();
    table.entries[table.count++] = tactic;
    ++s_made;
    return tactic;
}

void CTacticManager::ReleaseTactic(CTactic* tactic) {
    if (!tactic) return;
    if (const KindEntry* k = EntryOfKind(tactic->GetKind())) {
        k->pool->Free(tactic);
        return;
    }
    delete tactic;
}

void CTacticManager::ReleaseTacticOfTeam(CTactic* tactic, CTeamManager* team) {
    if (!tactic || !team) return;
    AITacticTable& table = GetTacticTable();
    const int32_t index = IndexOf(table, tactic);
    if (index < 0 || tactic->GetTeamManager() != team) return;
    CActorManager* actors = GetActorManager();
    LiveActorIterator it;
    for (CActor* a = actors->FirstLiveActor(it); a; a = actors->NextLiveActor(it)) {
        CAIController* c = a->m_pController;
        if (c && c->m_pTactic == tactic && tactic->CanRelease(c->m_pPawn)) c->m_pTactic = nullptr;
    }
    tactic->RemoveAllMembers();
    if (team->m_pTactic == tactic) team->m_pTactic = nullptr;
    ReleaseTactic(tactic);
    RemoveEntry(table, index);
}

void CTacticManager::ReleaseAll() {
    AITacticTable& table = GetTacticTable();
    for (int32_t i = 0; i < table.count && i < kTacticTableSize; ++i) {
        ReleaseTactic(table.entries[i]);
        table.entries[i] = nullptr;
    }
    table.count = 0;
    // The level's told state changes start again with the next level.
    CTacticRangedCombat::ResetCounters();
    CTacticCombat::s_uStageChanges = 0;
    CTacticWaterCombat::s_uStageChanges = 0;
    CTacticPatrol::s_uArrivals = 0;
    CTacticSearch::s_uSetUps = CTacticSearch::s_uPointsSpotted = CTacticSearch::s_uCompletions = 0;
}

void CTacticManager::Update() {
    RunDoorEntryOrders();
    RunTeamTacticOrders();
    CTactic* updated[kMaxUpdatesPerStep];
    int32_t count = 0;
    CActorManager* actors = GetActorManager();
    for (int slot = 0; slot < actors->LiveCount() && count < kMaxUpdatesPerStep; ++slot) {
        CActor* actor = actors->LiveActorAt(slot);
        if (!actor || !actor->m_pController || !actor->m_pController->m_bHasCharacter || actor->IsDead()) continue;
        CTactic* tactic = actor->m_pController->m_pTactic;
        if (!tactic) continue;
        bool seen = false;
        for (int32_t i = 0; i < count && !seen; ++i) seen = updated[i] == tactic;
        if (seen) continue;
        updated[count++] = tactic;
        tactic->Update();
    }
    s_lastUpdated = count;
    if (count > s_mostUpdated) s_mostUpdated = count;

    AITacticTable& table = GetTacticTable();
    for (int32_t i = 0; i < table.count;) {
        CTactic* tactic = table.entries[i];
        if (tactic && InUse(tactic)) {
            ++i;
            continue;
        }
        if (tactic) {
            tactic->RemoveAllMembers();
            ReleaseTactic(tactic);
            ++s_cleanedUp;
        }
        RemoveEntry(table, i);
    }
}

int32_t CTacticManager::Count() { return GetTacticTable().count; }

CTactic* CTacticManager::Entry(int32_t i) {
    const AITacticTable& table = GetTacticTable();
    return i >= 0 && i < table.count ? table.entries[i] : nullptr;
}

int32_t CTacticManager::LastUpdatedCount() { return s_lastUpdated; }
uint32_t CTacticManager::CleanedUpCount() { return s_cleanedUp; }

int InstallTacticManager() {
    g_AITacticManagerHooks.update = &CTacticManager::Update;
    g_AITacticManagerHooks.releaseAll = &CTacticManager::ReleaseAll;
    g_AITacticManagerHooks.searchMemberTarget = [](const CTactic& t, const CActor& member) {
        return t.GetKind() == Tactic_Search ? static_cast<const CTacticSearch&>(t).GetMemberTarget(&member) : -1;
    };
    // After the AI manager's own shut-down lines (InstallAIManager registers first).
    return RegisterGameFlowStep(kStepsGameShutdown, ShutdownStep, nullptr);
}
