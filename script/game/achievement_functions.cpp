// Rows 145-178: achievement states, the ammunition and water-power menus, the flashlight and the
// mask, the loading percentage, data tracking, and the hacking mini-game's values.
#include <cstdio>
#include <cstring>

#include "game/achievements.h"
#include "game/game_flow.h"
#include "script/game/game_function_areas.h"
#include "script/game/game_function_owners.h"
#include "player/player_services.h"
#include "script/game/game_functions.h"
#include "world/map.h"
#include "world/uid_table.h"

namespace {

const ScriptGameOwners::Player& P() { return g_ScriptGameOwners.player; }
bool HasUser() { return AchievementTable.currentUser >= 0; }
bool Record(ScriptPlayerRecord* r) {
    *r = {};
    return P().record && P().record(r);
}
bool Actor(ScriptPlayerActor* a) {
    *a = {};
    return P().actor && P().actor(a);
}
ScriptHackState Hack() {
    ScriptHackState h{};
    if (P().hacking) P().hacking(&h);
    return h;
}

void IsUnlocked(ScriptValueBlock& a, ScriptValueBlock& r) {
    const char* name = a.GetString(0);
    if (std::strcmp(name, "Challenge Mode") == 0) {
        r.AddInt(GameOptions.challengeMode ? 1 : 0);
        return;
    }
    r.AddInt(IsAchievementUnlocked(name) ? 1 : 0);
}
void SetUnlocked(ScriptValueBlock& a, ScriptValueBlock&) { UnlockAchievement(a.GetString(0)); }
void EmptyWide(ScriptValueBlock&, ScriptValueBlock& r) {
    static const uint16_t kEmpty[1] = {0};
    r.AddWideString(kEmpty);
}
void NumUnlocked(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(HasUser() ? UnlockedAchievements() : 0); }
void Total(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(HasUser() ? AchievementTable.count : 0); }
void BioScan(ScriptValueBlock&, ScriptValueBlock& r) {
    r.AddInt(g_ScriptGameFunctionState.startMode == 0 || IsAchievementUnlocked("BIO Scan") ? 1 : 0);
}
void SiteScan(ScriptValueBlock&, ScriptValueBlock& r) {
    r.AddInt(g_ScriptGameFunctionState.startMode == 0 || IsAchievementUnlocked("SITE Scan") ? 1 : 0);
}
void Resume(ScriptValueBlock&, ScriptValueBlock&) {
    if (g_ScriptGameOwners.flow.resumeAfterAchieveWarning) g_ScriptGameOwners.flow.resumeAfterAchieveWarning();
}
void AmmoMenu(ScriptValueBlock&, ScriptValueBlock& r) {
    ScriptPlayerRecord p;
    r.AddInt(Record(&p) && p.radialMenuMode == 1 ? 1 : 0);
}
void AmmoType(ScriptValueBlock&, ScriptValueBlock& r) {
    ScriptPlayerActor a;
    r.AddInt(Actor(&a) ? a.ammoKind : 0);
}
void AmmoInClip(ScriptValueBlock& a, ScriptValueBlock& r) {
    int32_t clip = 0, max = 0;
    const int kind = a.GetInt(0);
    int v = 0;
    if (P().ammoDefinition && P().ammoDefinition(kind, &clip, &max) && clip > 0 && P().ammoInClip) {
        v = P().ammoInClip(kind);
        if (v < 0) v = 0;
    }
    r.AddInt(v);
}
void AmmoMaxInClip(ScriptValueBlock& a, ScriptValueBlock& r) {
    int32_t clip = 0, max = 0;
    r.AddInt(P().ammoDefinition && P().ammoDefinition(a.GetInt(0), &clip, &max) ? clip : 0);
}
void WaterPowerMenu(ScriptValueBlock&, ScriptValueBlock& r) {
    ScriptPlayerRecord p;
    r.AddInt(Record(&p) && p.radialMenuMode == 3 ? 1 : 0);
}
void WaterPowerType(ScriptValueBlock&, ScriptValueBlock& r) {
    ScriptPlayerRecord p;
    r.AddInt(Record(&p) ? p.waterPower : 0);
}
void Flashlight(ScriptValueBlock&, ScriptValueBlock& r) {
    ScriptPlayerActor a;
    r.AddInt(Actor(&a) && a.flashlightOn ? 1 : 0);
}
void MaskUnlocked(ScriptValueBlock&, ScriptValueBlock& r) {
    ScriptPlayerActor a;
    // A mask carried from the start was never placed: its uid is the carried item's mark, known without the table.
    ZWMap* map = GetLiveMap();
    const bool v = Actor(&a) && a.maskUid != 0 && a.maskUid != -1 &&
                   (IsCarriedItemUid(uint32_t(a.maskUid)) ||
                    (map && map->FindIndexByUid(kUidContent, uint32_t(a.maskUid)) >= 0));
    r.AddInt(v ? 1 : 0);
}
void PercentLoad(ScriptValueBlock&, ScriptValueBlock& r) {
    const auto& f = g_ScriptGameOwners.flow;
    const uint32_t pending = f.pendingLoads ? f.pendingLoads() : 0;
    r.AddInt(LoadingPercent(g_ScriptGameFunctionState.loadPeak, pending));
}
void ToggleTracking(ScriptValueBlock&, ScriptValueBlock& r) {
    ScriptGameFunctionState& s = g_ScriptGameFunctionState;
    if (s.trackingState != 0 && (s.trackingFlags & 2u)) {
        s.trackingState = 2;
        if (g_ScriptGameOwners.flow.flushDataTracking) g_ScriptGameOwners.flow.flushDataTracking();
        s.trackingState = 0;
        r.AddInt(0);
        return;
    }
    r.AddInt(s.trackingState != 0 ? 1 : 0);
}
void IsTracking(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(g_ScriptGameFunctionState.trackingState); }
void HackStatus(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(Hack().status); }
void HackTimeLeft(ScriptValueBlock&, ScriptValueBlock& r) { r.AddFloat(Hack().timeLeft); }
void HackAbortTime(ScriptValueBlock&, ScriptValueBlock& r) { r.AddFloat(Hack().difficulty < 0.0f ? -1.0f : 1.0f); }
void HackMaxTime(ScriptValueBlock&, ScriptValueBlock& r) { r.AddFloat(Hack().maxTime); }
void AddFormatted(ScriptValueBlock& r, float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%1.3f", double(value));
    r.AddString(text);
}
void HackWaveLength(ScriptValueBlock&, ScriptValueBlock& r) {
    const float w = Hack().waveLength;
    AddFormatted(r, w != 0.0f ? 100.0f / w : 0.0f);
}
void HackAmplitude(ScriptValueBlock&, ScriptValueBlock& r) { AddFormatted(r, Hack().amplitude); }
void HackSweetSpot(ScriptValueBlock&, ScriptValueBlock& r) { r.AddFloat(Hack().sweetSpot * (1.0f / 30.0f)); }
void HackWaveComplete(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(Hack().completedWaves); }
void HackMaxWaves(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(Hack().maxWaves); }
void HackCurrentWave(ScriptValueBlock&, ScriptValueBlock& r) {
    const ScriptHackState h = Hack();
    r.AddInt(h.maxWaves - h.remainingWaves);
}
void HackDifficulty(ScriptValueBlock&, ScriptValueBlock& r) { r.AddFloat(Hack().difficulty); }

}  // namespace

int LoadingPercent(uint32_t& peak, uint32_t pending) {
    if (peak + 10u < pending) peak = pending;
    if (peak == 0) return 0;
    // Pending work above the peak (by up to ten) counts as none done, never as a negative share.
    const uint32_t done = pending >= peak ? 0u : uint32_t((uint64_t(peak - pending) * 100u) / peak);
    const uint32_t percent = done * 100u / 80u;
    return int(percent > 100u ? 100u : percent);
}

const GameFuncImpl kAchievementImpls[kAchievementCount] = {
    IsUnlocked, SetUnlocked, EmptyWide, EmptyWide, NumUnlocked, Total, BioScan, SiteScan, GameFunctionZero, Resume,  // 145-154
    Resume, AmmoMenu, AmmoType, AmmoInClip, AmmoMaxInClip, WaterPowerMenu, WaterPowerType, Flashlight,
    MaskUnlocked, PercentLoad,                                                                            // 155-164
    ToggleTracking, IsTracking, GameFunctionNothing, HackStatus, HackTimeLeft, HackAbortTime, HackMaxTime, HackWaveLength,
    HackAmplitude, HackSweetSpot,                                                                         // 165-174
    HackWaveComplete, HackMaxWaves, HackCurrentWave, HackDifficulty,                                      // 175-178
};
