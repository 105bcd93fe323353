#pragma once
// Exports of an editor host for the link and the game's control: the connection status, the editor mode and
// view words, the utilities folder, the local commit list and its flags, the history rebuild.
#include <cstdint>

extern "C" {
// 0x10000 | download progress while the history is awaited, 0x20000 | replay progress while it is replayed,
// then 0x100000.
uint32_t ZWGetConnectionStatus();
int ZWGetGameMode();
int QenSetEditorMode(int value);
int ZWSetInfoLevel(int level);
int QenSetRegionDisplayFlags(int flags);
// The utilities folder and its converter folder ("convertDlls" inside it); a text too long, a network share or
// a remote path leaves both as they were.
void ZWSetUtilsLocation(const char* folder);
int ZWCommitGetMessageCount();
// The local commit list stays empty: an empty text, the position unchanged.
const char* ZWCommitGetMessageDescription(int* position);
void ZWCommitSetMessageChecked(int position, int checked);
int ZWCommitGetMessageChecked(int position);
// Under the map access lock: both history lists replayed from an empty map, lights refreshed.
void ZWMapReplayHistory();
void ZWStop();
// Makes the area current (regions refreshed, edges rebuilt) when it is not; then respawns for an area other than 0.
void ZWMapSetArea(int area);
// In editor view mode only: the game's region override becomes (region, 0, 10).
void ZWMapSetRegionOverride(int region);
// Wakes the rigid body of the body record with that handle.
void ZWShakeShip(uint32_t body);
// The three activate-state words; each change presses its input action once at the next game update.
void ZWActivateStates(int a, int b, int c);
}

// Each frame (the editor link's update phase): presses action 3, 1 or 2 for a changed word a, b or c in both
// input action tables, and action 11 of the second table with it.
void ApplyActivateStates();
// The words last applied (tests).
void ZWActivateStatesApplied(int out[3]);

// The status word from its parts: 64-bit arithmetic, progress capped at 65535.
uint32_t ZWConnectionStatusOf(int historyPending, int replayRunning, uint32_t replayProgress, uint64_t held,
                              uint64_t expected);

constexpr int kZWCommitFlagCount = 65536;
constexpr int kZWFolderField = 256;

// The editor view word (1 while the editor drives the camera) and the info level the debug read-outs show.
extern int32_t g_ZWEditorViewMode;
extern int32_t g_ZWInfoLevel;
extern int32_t g_ZWRegionDisplayFlags;
// "" until set: the asset build then uses the data folder's "utils".
const char* ZWUtilsFolder();
const char* ZWConverterFolder();
// Back to unset: the editor's session ends with the link.
void ZWResetUtilsLocation();
// A local folder: no "\\" or "//" share prefix, no "host:" remote form, no URL scheme.
bool ZWIsLocalFolder(const char* folder);
