// The rewards' place in the running game: collectables read with each act and reached by the pick-ups, the
// device, the HUD map, the graphs, the links and the scripts; the statistics tracker's game-update step, act
// hooks, checkpoint section and the scripts' act scores; the exertion meter's game-update step.
#include "gameplay/rewards_install.h"

#include <cstdio>
#include <cstring>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "app/core/console.h"
#include "frontend/hudmap/hud_map.h"
#include "frontend/zept/zept_state.h"
#include "game/achievements.h"
#include "game/acts.h"
#include "game/checkpoint.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "gameplay/collectables.h"
#include "gameplay/score_events.h"
#include "gameplay/score_feats.h"
#include "gameplay/stats_tracker.h"
#include "physics/links/link_services.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "script/classes/exertion.h"
#include "script/game/game_function_owners.h"
#include "script/game/graphs/graph_action_fields.h"
#include "script/game/graphs/graph_actions.h"
#include "world/fires.h"
#include "world/streaming/preset_runtime.h"

namespace {

constexpr int kRowTriggerCollectable = 425;

QenCollectables& C() { return QenCollectables::Get(); }
QenStatsTracker& T() { return QenStatsTracker::Get(); }

// --- Collectables ---

void ScoreCollectable(const CollectableRecord& r) {
    const int32_t before = GameScore().totalScore;
    QenScore::ScoreCollectable(r.score);
    ConsolePrint("Collectables: %d \"%s\" collected: score %d, act score %d -> %d\n", int(r.id), r.title,
                 int(r.score), int(before), int(GameScore().totalScore));
}
void ShowPanel(int32_t mode, int32_t id) { g_Player.ShowCollectablePanel(mode == 1, id); }
void Unlock(const char* name) { UnlockAchievement(name); }

bool IsCollectable(int32_t id) { return C().FindIndex(id) >= 0; }
bool IsCollected(int32_t id) { return C().IsCollected(id); }
int32_t CollectAnswer(int32_t id) {
    CollectableRecord* r = C().FindById(id);
    if (!r) return -1;
    C().Collect(id);
    return r->state;
}
int ZeptIsCollected(uint32_t id) { return C().IsCollected(int32_t(id)) ? 1 : 0; }
void ZeptCollect(uint32_t id) { C().Collect(int32_t(id)); }
void ZeptShowPanel(uint32_t id) { g_Player.ShowCollectablePanel(false, int32_t(id)); }

// One counted event of the map (a cable 19 broken, a breach 20 opened): a destroyed object, whose feat raises the
// destroyed count, its combo event and, from the 50th, the destroyer's medal; and the collection's own count.
void CountMapCollection(int kind) {
    QenScore::OnObjectDestroyed(kind);
    C().CountCollection(kind);
}

// The panels' keyed queries.
constexpr struct {
    const char* name;
    uint32_t mask;
} kSelections[] = {{"All", 0xFFFFFFFFu}, {"Database", 23}, {"Journal", 1}, {"Log", 6},
                   {"Factfile", 8},      {"Item", 16},     {"Medal", 32}};

int SelectionValue(const char* key, const char* prefix, bool collected) {
    const size_t n = std::strlen(prefix);
    if (std::strncmp(key, prefix, n) != 0) return -2;
    for (const auto& s : kSelections)
        if (std::strcmp(key + n, s.name) == 0) return collected ? C().FlaggedCollected(s.mask) : C().FlaggedCount(s.mask);
    return -1;
}

// 2 plus the factfiles of other groups before the first factfile of record i's group (the table's order, a group's
// own record counted with the top level, group -1); 0 without a record i.
int FactfileIconFrame(int i) {
    const CollectableRecord* r = C().GetRecord(i);
    if (!r) return 0;
    int before = 0;
    for (int k = 0; k < C().GetCount(); ++k) {
        const CollectableRecord* f = C().GetRecord(k);
        if (!(f->type & kCollectableFactFile)) continue;
        if (f->group == r->group) break;
        ++before;
    }
    return 2 + before;
}

int CollectableValue(const char* key, int i, int sub) {
    if (!key) return -1;
    const CollectableRecord* r = C().GetRecord(i);
    if (!std::strcmp(key, "NumSorted")) return C().SortedCount();
    if (!std::strcmp(key, "SortedIdx")) return i >= 0 && i < C().SortedCount() ? C().FindIndex(C().Sorted(i).id) : -1;
    if (!std::strcmp(key, "SortedStatus")) return C().Sorted(i).state;
    if (!std::strcmp(key, "NumJournalEntries")) return C().JournalCount();
    if (!std::strcmp(key, "JournelEntryIdx")) {
        const CollectableRecord* j = C().Journal(i);
        return j ? C().FindIndex(j->id) : -1;
    }
    if (!std::strcmp(key, "ItemStatus")) return r ? r->state : -1;
    if (!std::strcmp(key, "NumSubItems")) return r ? r->memberCount : -1;
    if (!std::strcmp(key, "SubItemIdx")) return r && sub >= 0 && sub < r->memberCount ? r->members[sub] : -1;
    if (!std::strcmp(key, "CollectableIdxFromID")) return C().FindIndex(i);
    if (!std::strcmp(key, "FactfileIconFrame")) return FactfileIconFrame(i);
    int v = SelectionValue(key, "CollectedItems", true);
    if (v == -2) v = SelectionValue(key, "TotalItems", false);
    return v == -2 ? -1 : v;
}

const char* CollectableText(const char* key, int i) {
    if (!key) return nullptr;
    if (!std::strcmp(key, "SortedTitle")) return i >= 0 && i < C().SortedCount() ? C().Sorted(i).title : nullptr;
    const CollectableRecord* r = C().GetRecord(i);
    if (!r) return nullptr;
    if (!std::strcmp(key, "CollectableTitle")) return r->title;
    if (!std::strcmp(key, "CollectableBody")) return r->body;
    if (!std::strcmp(key, "CollectableExtra1")) return r->from;
    if (!std::strcmp(key, "CollectableExtra2")) return r->to;
    if (!std::strcmp(key, "CollectableAssetGroup")) return r->assetGroup;
    if (!std::strcmp(key, "CollectableAssetName")) return r->assetName;
    if (!std::strcmp(key, "CollectableType")) {
        static constexpr const char* kNames[] = {"Journal", "Email", "Ebook", "Factfile", "Item", "Medal"};
        for (int b = 0; b < 6; ++b)
            if (r->type & (1u << b)) return kNames[b];
    }
    return nullptr;
}

bool ScriptIsCollected(int id) { return C().IsCollected(id); }
void ScriptSort(int selection, const char* owner, bool medal) { C().Sort(uint32_t(selection), owner, medal); }
void ScriptSetRead(int index) { C().MarkKnown(index); }
void ScriptCollectAll() { C().CollectAll(); }

// The graph row "Trigger Collectable": collect the value's id; for an id of 1 or more open its panel with the
// element's prompt. The rows of the gameplay owner that are not the rewards' go to the owner before them.
int (*s_previousGameplayRow)(int, GSElement*, ZWMap*) = nullptr;
int GameplayRow(int row, GSElement* e, ZWMap* map) {
    using namespace GSActions;
    if (row == kRowTriggerCollectable) {
        const int32_t id = WordValue(e, row, 1);
        const int32_t prompt = Int(e, row, 2);
        C().Collect(id);
        if (id >= 1) g_Player.ShowCollectablePanel(prompt == 1, id);
        return kTrue;
    }
    if (s_previousGameplayRow) return s_previousGameplayRow(row, e, map);
    if (row == 205) return Compare(e, row, 2, 3, 0.0f);
    return e && e->kind >= 64 && e->kind < 128 ? kTrue : kFalse;
}

// The act's document beside its map data: "Act1.dat" reads "Act1Collectables.xml".
void LoadActCollectables(void*) {
    char path[160];
    if (!ActDocumentPath("Collectables.xml", path, sizeof path)) return;
    const int32_t map = CurrentActMapIndex();
    C().SetCurrentMap(map);
    if (C().LoadMap(map, path) == -1) ConsolePrint("Collectables: %s not found: the act has none\n", path);
}

void ResetCollectables(void*) { C().Reset(); }

// --- Statistics tracker ---

bool PlayerInPlay() {
    CActorManager* m = GetActorManager();
    CActor* p = m ? m->GetPlayer() : nullptr;
    return p && p->HasController() && p->GetCharacter() && !p->IsDead();
}
float PlayerWaterDepth() {
    CActorManager* m = GetActorManager();
    CActor* p = m ? m->GetPlayer() : nullptr;
    return p ? p->GetWaterDepth() : 0.0f;
}

void TrackerUpdate(const GameFrameContext& frame, void*) { T().Update(frame.scaledTicks); }
void ExertionUpdate(const GameFrameContext& frame, void*) { UpdateExertion(g_ExertionState, frame.scaledTicks); }
void GameInit(void*) {
    T().Reset();
    ResetExertionState(g_ExertionState);
}
void ClearPendingScores(void*) { T().ClearPending(); }
void NewPlayThrough(void*) {
    T().ResetPlay();
    // The play timer counts this play-through alone: an ended act stopped it, and the menu's time is no play.
    T().timer = {};
    if (ChapterSelectFlag == 0) T().StartTimer();
    ConsolePrint("Stats: a new play-through: the statistics and act records start over\n");
}
// The play timer holds still while play is paused.
void PlayPaused(void*) {
    QenStatsTracker& t = T();
    if (!t.timer.running) return;
    t.TickTimer();
    t.StopTimer();
    ConsolePrint("Stats: play timer paused at %.0f ms\n", double(t.timer.elapsed));
}
void PlayResumed(void*) {
    QenStatsTracker& t = T();
    if (t.timer.running) return;
    t.StartTimer();
    ConsolePrint("Stats: play timer resumed at %.0f ms\n", double(t.timer.elapsed));
}
void ActStarted(int32_t act) { T().BeginAct(act - 1); }
void ActEnded() { T().EndAct(); }
void AwardMedal(int32_t id) { C().Award(id, 1); }

// The scripts' act scores: the record an ended act left, the act now played and its seconds of play.
bool ScriptActScores(int act, ScriptActScore* out) {
    const ActRecord* r = T().FindActRecord(act);
    if (!r) return false;
    *out = {r->combat, r->takedowns, r->interaction, r->destruction, r->bonus, r->total};
    return true;
}
int ScriptCurrentAct() { return int(T().act); }
float ScriptActTime() { return GameScore().stats.actSeconds; }

int WriteStats(ByteWriter& out, void*) {
    T().WriteSection(out);
    return 1;
}
int CheckStats(const uint8_t* data, uint32_t size, void*) { return QenStatsTracker::CheckSection(data, size); }
void ApplyStats(const uint8_t* data, uint32_t size, void*) { T().ReadSection(data, size); }
// The digest of what a read gives back: all but the play timer's two counter readings, which are the saving
// process's clock (the read keeps the elapsed time and starts the timer from its own now).
uint32_t StatsSectionDigest(const uint8_t* data, uint32_t size) {
    if (!QenStatsTracker::CheckSection(data, size)) return CheckpointBytesHash(data, size);
    const uint32_t readings = size - QenStatsTracker::kSectionBaseSize + 2320u + 36u;
    const uint32_t h = CheckpointBytesHash(data, readings);
    return CheckpointBytesHash(data + readings + 8, size - readings - 8, h);
}

int WriteCollectables(ByteWriter& out, void*) {
    std::vector<uint8_t> bytes;
    C().WriteSection(bytes);
    out.Bytes(bytes.data(), bytes.size());
    return 1;
}
int CheckCollectables(const uint8_t* data, uint32_t size, void*) { return QenCollectables::CheckSection(data, size); }
void ApplyCollectables(const uint8_t* data, uint32_t size, void*) { C().ReadSection(data, size); }

}  // namespace

void InstallGameplayRewards() {
    g_QenCollectableHooks = {ScoreCollectable, ShowPanel, Unlock, nullptr};
    g_PlayerServices.isCollectable = IsCollectable;
    g_PlayerServices.isCollected = IsCollected;
    g_PlayerServices.collect = CollectAnswer;
    g_PlayerServices.exertion = [] {
        const ExertionState& e = g_ExertionState;
        return e.scripted ? e.scriptedExertion : e.smoothedExertion;
    };
    g_ZeptServices.isCollected = ZeptIsCollected;
    g_ZeptServices.collect = ZeptCollect;
    g_ZeptServices.showCollectablePanel = ZeptShowPanel;
    g_MiniMapServices.isCollected = ZeptIsCollected;
    g_LinkGameplayHooks.countCollection = CountMapCollection;
    g_PresetRuntimeServices.countCollection = CountMapCollection;
    ScriptGameOwners::Collectables& sc = g_ScriptGameOwners.collectables;
    sc.isCollected = ScriptIsCollected;
    sc.sort = ScriptSort;
    sc.setRead = ScriptSetRead;
    sc.value = CollectableValue;
    sc.text = CollectableText;
    ScriptGameOwners::Scoring& score = g_ScriptGameOwners.scoring;
    score.collectAll = ScriptCollectAll;
    score.actScores = ScriptActScores;
    score.currentAct = ScriptCurrentAct;
    score.actTime = ScriptActTime;
    if (g_GSActionOwners.gameplayRow != GameplayRow) s_previousGameplayRow = g_GSActionOwners.gameplayRow;
    g_GSActionOwners.gameplayRow = GameplayRow;
    g_QenFireHooks.addBurningEnemyScore = [](int32_t actor) { T().AddBurningTarget(actor); };

    g_QenStatsPlayReader = {PlayerInPlay, PlayerWaterDepth};
    g_QenStatsHooks.awardMedal = AwardMedal;
    g_ActHooks.started = ActStarted;
    g_ActHooks.ended = ActEnded;
    g_ActHooks.openAct = [] { return T().actOpen ? T().act : int32_t(-1); };
    T().Construct();
    ResetExertionState(g_ExertionState);
    RegisterGameFlowStep(kStepsGameInit, GameInit, nullptr);
    RegisterGameFlowStep(kStepsStartOfPlay, LoadActCollectables, nullptr);
    RegisterGameFlowStep(kStepsResetPlaySession, ResetCollectables, nullptr);
    RegisterGameFlowStep(kStepsResetPlaySession, ClearPendingScores, nullptr);
    RegisterGameFlowStep(kStepsNewPlayThrough, NewPlayThrough, nullptr);
    RegisterGameFlowStep(kStepsPlayPaused, PlayPaused, nullptr);
    RegisterGameFlowStep(kStepsPlayResumed, PlayResumed, nullptr);
    RegisterGamePhaseHook(kPhaseUpdatePlay, TrackerUpdate, nullptr);
    RegisterGamePhaseHook(kPhaseUpdatePlay, ExertionUpdate, nullptr);
    RegisterCheckpointSection(kSectionStats, {WriteStats, CheckStats, ApplyStats, nullptr});
    SetCheckpointSectionDigest(kSectionStats, StatsSectionDigest);
    RegisterCheckpointSection(kSectionCollectables, {WriteCollectables, CheckCollectables, ApplyCollectables, nullptr});
}
