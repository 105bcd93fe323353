#include "main/water_sound_services.h"

#include <strings.h>

#include <cmath>

#include <vector>

#include "app/core/console.h"
#include "app/core/hash.h"
#include "audio/game/game_sound_owners.h"
#include "audio/game/qen_sound_system.h"
#include "audio/game/sound_requests.h"
#include "audio/game/world_emitters.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "script/classes/game_objects.h"
#include "water/water_arcs.h"
#include "water/water_game.h"
#include "water/water_grid_manager.h"
#include "water/water_powers.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data_store.h"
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

// The demo's water sounds by name: the act file brings the "WaterSounds" group's bank sounds back as the hash of
// "Hash" (it keeps bank sounds by hash only), so the ambience, which finds its 29 sounds by name, would find none.
// A group of 29 such entries gets the hashes of the demo's names in its bank's order, once a map.
const ZWMap* g_namedMap = nullptr;
void GiveBackWaterSoundNames() {
    ZWMap* map = GetLiveMap();
    if (!map || map == g_namedMap) return;
    g_namedMap = map;
    ZWMapDataStore* store = ZWGetMapDataStore(*map);
    if (!store) return;
    for (int g = 0; g < map->m_soundGroupCount && g < kZWSoundGroups; ++g) {
        if (strncasecmp(map->m_soundGroups[g].name, "WaterSounds", kZWNameLength) != 0) continue;
        std::vector<ZWSoundEntry>& list = store->sounds[g][0];
        const uint32_t unnamed = HashFileName("Hash");
        if (list.size() != 29) return;
        for (const ZWSoundEntry& e : list)
            if (e.hash != unnamed) return;
        const char* const* names = ZWDemoWaterSoundNames();
        for (size_t i = 0; i < list.size(); ++i) list[i].hash = HashFileName(names[i]);
        return;
    }
}

// Once a play: the first update in which a sector of the water ambience has a voice.
bool g_heard = false;
void ReportAmbience(const GameFrameContext&, void*) {
    GiveBackWaterSoundNames();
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
    g_namedMap = nullptr;
}

// The arc emitters' hum starts and stops with them, through the tracked-sound requests of the same slot.
void ArcEmitterStarted(int32_t slot, const Vec4& position) { QueueTrackedSoundStart(slot, position); }
void ArcEmitterStopped(int32_t slot) { QueueTrackedSoundStop(slot); }
// A level script's emitter: reach strength x the kind's, random bolts anywhere above it (up is -z), half as steep,
// striking characters of every region.
int32_t ScriptStartArcEmitter(float x, float y, float z, int32_t kind, float strength) {
    return StartWaterArcEmitter(GetWaterArcs(), {x, y, z, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, -1, kind, std::fabs(strength),
                                0.5f, MakeVec3(0.0f, 0.0f, -1.0f));
}
int ScriptStopArcEmitter(int32_t slot) { return StopWaterArcEmitter(GetWaterArcs(), slot); }

}  // namespace

int InstallWaterSoundServices() {
    g_WaterArcSoundHooks.emitterStarted = ArcEmitterStarted;
    g_WaterArcSoundHooks.emitterStopped = ArcEmitterStopped;
    g_ScriptArcEmitterHooks = {ScriptStartArcEmitter, ScriptStopArcEmitter};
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
