#include "main/water_sound_services.h"

#include <cmath>

#include <vector>

#include "app/core/console.h"
#include "audio/game/game_sound_owners.h"
#include "audio/game/qen_sound_system.h"
#include "audio/game/sound_requests.h"
#include "audio/game/world_emitters.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "water/water_arcs.h"
#include "water/water_game.h"
#include "water/water_grid_manager.h"
#include "water/water_powers.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/water_surface.h"

namespace {

const QenWaterGridManager& Water() { return GetWaterGridManager(); }

CriticalSection* GridLock() { return &WaterGridLock; }
float Surface(const Vec4& p) { return Water().GetSurfaceHeight(p); }
int Flowing(int region) { return IsRegionWaterFlowing(Water(), region) ? 1 : 0; }
float Flow(int region) { return GetRegionWaterFlow(Water(), region); }
// The region's water value is the volume-weighted turbulence of its record.
float Value(int region) { return GetRegionWaterTurbulence(Water(), region); }
int SourceCount(int region) { return GetRegionWaterGridCount(Water(), region); }

// A region's flow source i is its water sample i: the part's volume as the strength, its turbulence as
// the level, the two corners of its water box (heights upward) as the end points and their middle.
int Source(int region, int i, QenFlowSource* out) {
    WaterRegionSample s;
    if (!GetRegionWaterSample(Water(), region, i, s) || s.boxMin.x == s.boxMax.x) return 0;
    out->strength = s.volume;
    out->level = s.turbulence;
    out->ends[0] = s.boxMin;
    out->ends[1] = s.boxMax;
    out->position = Vec4{(s.boxMin.x + s.boxMax.x) * 0.5f, (s.boxMin.y + s.boxMax.y) * 0.5f,
                         -(s.boxMin.z + s.boxMax.z) * 0.5f, 0.0f};
    return 1;
}
int Box(int region, float out[8]) { return GetRegionWaterBounds(Water(), out, region); }

// Once a play: the first update in which a sector of the water ambience has a voice.
bool g_heard = false;
void ReportAmbience(const GameFrameContext&, void*) {
    if (g_heard || !GameFlags.inGame) return;
    const QenSoundSystem& sound = GameSoundSystem();
    for (int k = 0; k < kWaterSectors; ++k) {
        const QenWaterSector& s = sound.WaterSector(k);
        if (s.variant == kNoVariant || !(s.voices[0] || s.voices[1])) continue;
        ConsolePrint("Sound: water ambience sector %d variant %d\n", k, s.variant);
        g_heard = true;
        return;
    }
}
void StartOfPlayStep(void*) {
    g_heard = false;
}


}  // namespace

int InstallWaterSoundServices() {
    // The arc emitters hum through tracked sounds of their own, which take their bolts' electrified records.
    g_WaterArcSoundHooks.emitterStarted = GameSound::StartWaterArcHum;
    g_WaterArcSoundHooks.emitterStopped = GameSound::StopWaterArcHum;
    g_WaterArcSoundHooks.boltStarted = [](int32_t bolt, const Vec4& at) { GameSoundSystem().PlayLightSound(bolt, at); };
    g_WaterArcSoundHooks.touchWaterArc = [](int32_t record, const Vec4& at) { GameSoundSystem().TouchWaterArc(record, at); };
    g_WaterArcSoundHooks.linkTrackedSounds = GameSound::LinkWaterArcRecords;
    QenSoundWaterHooksTable& w = g_QenSoundWaterHooks;
    w.gridLock = GridLock;
    w.surfaceHeight = Surface;
    w.isRegionWaterFlowing = Flowing;
    w.regionWaterFlow = Flow;
    w.regionWaterValue = Value;
    w.flowSourceCount = SourceCount;
    w.flowSource = Source;
    w.regionWaterBox = Box;
    w.acceptsImpactDamage = [](int content) { return GetWaterPowerSystem().AcceptsImpactDamage(content) ? 1 : 0; };
    int ok = RegisterGamePhaseHook(kPhaseUpdateAlways, ReportAmbience, nullptr);
    ok &= RegisterGameFlowStep(kStepsStartOfPlay, StartOfPlayStep, nullptr);
    return ok;
}
