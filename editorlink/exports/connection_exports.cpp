#include "editorlink/exports/connection_exports.h"

#include <cstring>

#include "app/input.h"
#include "editorlink/exports/map_access.h"
#include "frontend/hud/hud_overlay.h"
#include "game/game_flow.h"
#include "editorlink/net/world_history.h"
#include "game/editor_words.h"
#include "game/game_update.h"
#include "physics/body_records.h"
#include "world/map.h"

int32_t g_ZWEditorViewMode = 0;
int32_t g_ZWInfoLevel = 0;
int32_t g_ZWRegionDisplayFlags = 0;

namespace {
uint8_t g_commitFlags[kZWCommitFlagCount] = {};  // 0 checked
char g_utilsFolder[kZWFolderField] = "";
char g_converterFolder[kZWFolderField] = "";
int32_t g_activateWords[3] = {};
int32_t g_activateApplied[3] = {};
constexpr int kActivateActions[3] = {3, 1, 2};
}  // namespace

uint32_t ZWConnectionStatusOf(int historyPending, int replayRunning, uint32_t replayProgress, uint64_t held,
                              uint64_t expected) {
    if (!historyPending) return 0x100000u;
    if (replayRunning) return 0x20000u | (replayProgress > 65535u ? 65535u : replayProgress);
    if (!expected) expected = 8;
    uint64_t part = held * 65535u / expected;
    if (part > 65535u) part = 65535u;
    return 0x10000u | uint32_t(part);
}

extern "C" uint32_t ZWGetConnectionStatus() {
    const ZWHistoryState& h = ZWHistory();
    return ZWConnectionStatusOf(h.historyPending, h.replayRunning, h.replayProgress, h.receiveHeld,
                                h.receiveExpected);
}

extern "C" int ZWGetGameMode() { return g_ZWEditorViewMode == 0 ? 1 : 0; }

extern "C" int QenSetEditorMode(int value) {
    EditorModeSwitch = value;
    g_ZWEditorViewMode = value;
    return value;
}

extern "C" int ZWSetInfoLevel(int level) {
    g_HudInfoLevel = level;
    return g_ZWInfoLevel = level;
}
extern "C" int QenSetRegionDisplayFlags(int flags) { return g_ZWRegionDisplayFlags = flags; }

bool ZWIsLocalFolder(const char* folder) {
    if (!folder || !*folder) return false;
    if ((folder[0] == '\\' || folder[0] == '/') && (folder[1] == '\\' || folder[1] == '/')) return false;
    if (std::strstr(folder, "://")) return false;
    // "host:path" names another machine; a drive letter ("C:") is the only colon a local path has.
    const char* colon = std::strchr(folder, ':');
    if (colon && !(colon == folder + 1 && ((folder[0] | 0x20) >= 'a' && (folder[0] | 0x20) <= 'z'))) return false;
    return true;
}

extern "C" void ZWSetUtilsLocation(const char* folder) {
    static const char kSub[] = "\\convertDlls";
    if (!ZWIsLocalFolder(folder) || std::strlen(folder) + sizeof(kSub) > kZWFolderField) return;
    std::strcpy(g_utilsFolder, folder);
    std::strcpy(g_converterFolder, folder);
    std::strcat(g_converterFolder, kSub);
}

void ZWResetUtilsLocation() { g_utilsFolder[0] = g_converterFolder[0] = 0; }

const char* ZWUtilsFolder() { return g_utilsFolder; }
const char* ZWConverterFolder() { return g_converterFolder; }

extern "C" int ZWCommitGetMessageCount() { return 0; }
extern "C" const char* ZWCommitGetMessageDescription(int*) { return ""; }

extern "C" void ZWCommitSetMessageChecked(int position, int checked) {
    if (position < 0 || position >= kZWCommitFlagCount) return;
    g_commitFlags[position] = checked ? 0 : 1;
}

extern "C" int ZWCommitGetMessageChecked(int position) {
    if (position < 0 || position >= kZWCommitFlagCount) return 0;
    return g_commitFlags[position] == 0 ? 1 : 0;
}

// A full rebuild under the map access lock: the play session is reset before the replay and the player put back
// at the checkpoint after it; the lights changed.
extern "C" void ZWMapReplayHistory() {
    ZWMap* map = ZWHistoryMap();
    if (!map) return;
    ZWMapAccessScope lock;
    ResetPlaySession();
    ReplayWholeHistory(*map);
    RespawnAtCheckpoint();
    EditorRefreshRequests[1] = 1;
}

extern "C" void ZWStop() { ResetPlaySession(); }

extern "C" void ZWActivateStates(int a, int b, int c) {
    g_activateWords[0] = a, g_activateWords[1] = b, g_activateWords[2] = c;
}

void ApplyActivateStates() {
    for (int k = 0; k < 3; ++k) {
        if (g_activateWords[k] == g_activateApplied[k]) continue;
        g_activateApplied[k] = g_activateWords[k];
        const int action = kActivateActions[k];
        PlayerActionTable[0][action] = 255;
        PlayerActionTable[1][action] = 255;
        PlayerActionTable[1][11] = 255;
        // The third word also hands the camera back to the game and lets the region go.
        if (k == 2) {
            g_ZWEditorViewMode = 0;
            GameRegionOverride.region = -1;
            GameRegionOverride.count = 10;
        }
    }
}

void ZWActivateStatesApplied(int out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = g_activateApplied[k];
}

extern "C" void ZWMapSetRegionOverride(int region) {
    if (!g_ZWEditorViewMode) return;
    GameRegionOverride = {region, 0, 10};
}

extern "C" void ZWShakeShip(uint32_t body) { ActivateBodyLocked(body); }

extern "C" void ZWMapSetArea(int area) {
    ZWMap* map = GetLiveMap();
    if (!map || area < 0 || area >= kZWMaxAreas) return;
    if (area != map->GetCurrentArea()) {
        map->SelectArea(area);
        map->RebuildEdges();
    }
    if (area != 0) RespawnAtCheckpoint();
}
