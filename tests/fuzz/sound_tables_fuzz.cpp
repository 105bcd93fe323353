// The map's sound data through the sound system. The first byte picks the reader: 0 the act container, 1 the
// global block read over the demo act (the sound tables, groups, speakers and music live there); the rest is the
// input. What loads is bound to a sound system over the null engine layer, whose every bank sound is the map's
// group banks' (each group's kept sounds, through CompactIndex) and which aborts on a sound outside them, a
// stream id outside the groups, a path outside "sfx\" or a 3D value that is not finite. The system then runs 30
// updates with the listener walked through the act's rectangles, plays every cue, a script sound and a voice
// stream of every group, and starts, overrides and ends music. The system is the game's: its reverb follows the
// act's environment records with the listener's region half flooded, and every cue of every speech set is spoken by
// every character record, each standing as a fake actor near the listener (the reverb aborts on a value that is
// not finite). The world's sources run too: every particle-system instance of the area with its sound definition is
// registered, switched and updated, a moving object whose sound record is read from the input's last 24 bytes starts,
// moves and stops, and the water ambience runs over the act's water-sound settings and thresholds with two flow
// sources at the listener (the engine aborts on a volume, pitch or distance that is not finite). Contacts of the
// first materials' pairs play impacts, scrapes and rolls with contact values read from the input's first 20 bytes
// (over the act's materials, collision-sound records and their 19 settings), bullets hit each material and the
// character records' bone surfaces, fires of the same values burn, and the breathing and injury vocals run over
// the act's breathing profiles and thresholds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/engine_frame.h"
#include "audio/game/qen_sound_system.h"
#include "game/game_flow.h"
#include "game/region_lists.h"
#include "audio/soundsystem/sound_lookups.h"
#include "audio/soundsystem/sound_system.h"
#include "camera/camera_object.h"
#include "game/acts.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/sound/null_sound_engine.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "world/sections/map_data_store.h"

struct CActor {
    int32_t id;
    Vec4 position;
};
struct CAIController {};
struct CharacterController {};

namespace {

CActor g_fakeActors[4];
int g_floodedRegion = -1;
float g_floodedFlow = 0.0f;

// Four actors with the ids of the first character records, 300 units apart along x from the listener.
void InstallFakeOwners(const Vec3& at) {
    for (int i = 0; i < 4; ++i) g_fakeActors[i] = {i, {at.x + 300.0f * float(i), at.y, at.z, 0.0f}};
    g_QenSoundAIHooks = {};
    g_QenSoundAIHooks.liveCount = [] { return 4; };
    g_QenSoundAIHooks.liveActor = [](int i) { return &g_fakeActors[i & 3]; };
    g_QenSoundAIHooks.findActorById = [](int32_t id) { return id >= 0 && id < 4 ? &g_fakeActors[id] : nullptr; };
    g_QenSoundAIHooks.getPlayer = [] { return &g_fakeActors[1]; };
    g_QenSoundAIHooks.controller = [](CActor* a) { return reinterpret_cast<CAIController*>(a); };
    g_QenSoundAIHooks.character = [](CActor* a) { return reinterpret_cast<CharacterController*>(a); };
    g_QenSoundAIHooks.position = [](const CActor* a, Vec4* out) {
        *out = a->position;
        return 1;
    };
    g_QenSoundCharacterHooks = {};
    g_QenSoundCharacterHooks.ragdollBodyTranslation = [](const CharacterController* c, int, Vec4* out) {
        const Vec4& p = reinterpret_cast<const CActor*>(c)->position;
        *out = Vec4{p.x / 100.0f, p.y / 100.0f, -p.z / 100.0f, 0.0f};
        return 1;
    };
    // Three bones a unit apart, the first two a pair.
    g_QenSoundCharacterHooks.boneModelPosition = [](const CharacterController* c, int bone, Vec4* out) {
        const Vec4& p = reinterpret_cast<const CActor*>(c)->position;
        *out = Vec4{p.x / 100.0f + float(bone) * 0.01f, p.y / 100.0f, -p.z / 100.0f, 0.0f};
        return bone >= 0 && bone < 3 ? 1 : 0;
    };
    g_QenSoundCharacterHooks.boneCount = [](const CharacterController*) { return 3; };
    g_QenSoundCharacterHooks.bonePair = [](const CharacterController*, int pair, int32_t out[2]) {
        out[0] = 0, out[1] = 1;
        return pair == 0 ? 1 : 0;
    };
    g_QenSoundWaterHooks = {};
    g_QenSoundWaterHooks.isRegionWaterFlowing = [](int region) { return region == g_floodedRegion ? 1 : 0; };
    g_QenSoundWaterHooks.regionWaterFlow = [](int region) { return region == g_floodedRegion ? g_floodedFlow : 0.0f; };
}

// Two flow sources of the flooded region, at the listener and 600 units along x.
Vec3 g_listener = {};
int FlowSource(int region, int i, QenFlowSource* out) {
    if (region != g_floodedRegion || i < 0 || i > 1) return 0;
    *out = {};
    out->strength = g_floodedFlow * float(i + 1);
    out->level = 0.5f * float(i + 1);
    out->ends[0] = out->ends[1] = Vec4{g_listener.x + 600.0f * float(i), g_listener.y, -g_listener.z, 0.0f};
    return 1;
}

void InstallFakeWater() {
    g_QenSoundWaterHooks.regionWaterValue = [](int region) { return region == g_floodedRegion ? 1.0f : 0.0f; };
    g_QenSoundWaterHooks.flowSourceCount = [](int region) { return region == g_floodedRegion ? 2 : 0; };
    g_QenSoundWaterHooks.flowSource = FlowSource;
    g_QenSoundWaterHooks.surfaceHeight = [](const Vec4&) { return -g_listener.z - 10.0f; };
    WaterSimulationSwitches[0] = WaterSimulationSwitches[1] = 1;
}

void RegisterParticleSounds(QenSoundSystem& sys, ZWMap& map, int on) {
    for (int r = -1; r < map.GetRegionCount(); ++r) {
        const ZWRegion* region = map.GetRegion(r);
        for (int j = 0; region && j < region->particleSystems.Count(); ++j) {
            sys.AddParticleSystemSound(j, r);
            sys.SetParticleSystemSoundOn(*region->particleSystems.At(j), on);
        }
    }
}

void SpeakEverySet(QenSoundSystem& sys, ZWMap& map) {
    for (int owner = 0; owner < std::min(CharacterRecordCount(map), 4); ++owner)
        for (int set = 0; set < SpeechSetCount(map); ++set)
            for (int line = 0; line < SpeechLineCount(map, set); ++line) {
                ZWSpeechLine l;
                if (!GetSpeechLine(map, set, line, &l)) continue;
                const char* cue = CueName(map, l.cue);
                if (!cue) continue;
                sys.PlayActorSpeech(owner, cue, 0, 1, line & 1, 0);
                sys.GetOwnerCueVoice(cue, owner);
            }
    sys.UpdateSpeechVoices();
    for (int c = 0; c < CueCount(map); ++c) sys.StopOwnerCue(CueName(map, c), 0);
}

// Each group's bank is engine bank group + 2 with the group's kept sounds; the interface bank holds four.
void BindBanks(ZWMap& map) {
    g_NullSoundEngine = {};
    g_NullSoundEngine.checking = 1;
    g_NullSoundEngine.map = &map;
    g_NullSoundEngine.bankSounds[kNullInterfaceBank] = 4;
    for (int g = 0; g < SoundGroupCount(map); ++g) {
        const std::vector<ZWSoundEntry>& list = map.m_mapDataStore->sounds[g][0];
        int kept = 0;
        for (int i = 0; i < int(list.size()); ++i)
            if (!IsSkippedSoundEntry(list[size_t(i)].flags)) {
                if (CompactIndex(i, list) != kept) std::abort();
                if (ExpandSoundIndex(kept, list) != i) std::abort();
                ++kept;
            }
        map.m_soundGroups[g].bankHandle = kept ? uint32_t(g + 2) : 0;
        g_NullSoundEngine.bankSounds[g + 2] = kept;
    }
}

// Contact values: speed, mass, relative speed, angular speed, friction; fixed ones for a short input.
void ContactValues(const uint8_t* data, size_t size, float v[5]) {
    const float fixed[5] = {6.0f, 40.0f, 1.0f, 2.0f, 0.5f};
    std::memcpy(v, fixed, sizeof fixed);
    if (size >= 20) std::memcpy(v, data, 20);
}

void PlayContacts(QenSoundSystem& sys, ZWMap& map, const uint8_t* data, size_t size, const Vec3& at) {
    float v[5];
    ContactValues(data, size, v);
    const Vec4 p = {at.x + 50.0f, at.y, at.z, 0.0f};
    const int n = std::min(SoundMaterialCount(map), 6);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const char* a = SoundMaterialName(map, i);
            const char* b = SoundMaterialName(map, j);
            sys.PlayImpactSound(a, b, v[0], v[1], p);
            sys.PlayScrapeSound(a, b, v[2], p, v[1], v[4]);
            sys.PlayRollSound(a, b, v[1], p, v[3], v[4]);
            sys.ClearImpactVoices();
        }
    for (int i = -1; i <= n; ++i) {
        const QenBulletHit hit = {i, p, {v[0], v[2], v[3], 0.0f}, i, i < 4 ? i : -1, i - 1};
        sys.PlayBulletImpact(i, hit, hit.actor, p);
        sys.PlayBulletHit(hit);
    }
    sys.PlayBulletWaterImpact({v[0], v[1], v[2], 0.0f}, p);
    sys.PlaySplash(v[0], v[1], p);
    sys.AddFireEmitter(1, v[1], v[3], 0, p.x, p.y, p.z, 0.0f);
    sys.QueueFireMove(1, v[2], p.x, p.y + v[4], p.z, 0.0f);
    sys.UpdateFires();
    sys.UpdateFires();
    for (int owner = 0; owner < 4; ++owner) {
        sys.StartLoopTimer(owner, owner);
        sys.PlayInjurySound(owner, -v[4], v[4] - 0.5f);
        sys.QueueCharacterImpact({v[0], v[1], v[2], 0.0f}, owner, {v[3], 0, 0, 0}, {0, v[4], 0, 0}, (owner + 1) & 3);
    }
    sys.UpdateBreathing();
    float profile[4];
    for (int k = 0; k < 4; ++k) sys.BreathingProfile(k, profile);
}

void Run(ZWMap& map, const uint8_t* data, size_t size) {
    if (map.GetCurrentArea() < 0) map.SelectArea(0);
    BindBanks(map);
    ResetNullSoundEngine();
    std::unique_ptr<QenSoundSystem> sys(new QenSoundSystem);
    sys->Init(&map);
    sys->SetState(kSoundRunning);
    sys->SetUpLevelLists();
    sys->SetSubtitleMode(2);
    const int rects = map.GetRectCount();
    ZWMovingObjectSound mover = {};
    if (size >= 24) {
        int32_t w[6];
        std::memcpy(w, data + size - 24, sizeof w);
        mover.start = w[0], mover.loop = w[1], mover.stop = w[2];
        std::memcpy(&mover.volume, &w[3], 4);
        std::memcpy(&mover.nearDistance, &w[4], 4);
        std::memcpy(&mover.farDistance, &w[5], 4);
    }
    SetMovingObjectSound(0, &mover);
    RegisterParticleSounds(*sys, map, 1);
    if (QenMap* game = dynamic_cast<QenMap*>(&map)) {
        game->m_npcs.resize(4);
        for (int i = 0; i < 4; ++i) game->m_npcs[size_t(i)].words[kCharacterSpeechSetWord] = uint32_t(i - 1);
    }
    for (int step = 0; step < 30; ++step) {
        ZWCameraView v = {};
        if (const ZWRect* r = rects > 0 ? map.GetRect(step % rects) : nullptr) {
            v.position = MakeVec3(0.5f * (r->x1 + r->x2), 0.5f * (r->y1 + r->y2), 0.5f * (r->base + r->top));
        }
        v.target = Vec3Add(v.position, MakeVec3(0.0f, 100.0f, 0.0f));
        v.up = MakeVec3(0.0f, 0.0f, -1.0f);
        TimerTickCount.fetch_add(3);
        GameTickCount.fetch_add(3);
        if (step == 5)
            for (int c = 0; c < CueCount(map); ++c) {
                const char* name = CueName(map, c);
                Sound3DParams p = {};
                p.position = v.position;
                p.outerRadius = 1000.0f;
                sys->PlayCue(name, 0, 1, nullptr, 1.0f, 0, 0, 0, 0);
                sys->PlayCue(name, 1, 0, &p, 0.5f, 0, 0, 1, 1);
            }
        if (step == 8)
            for (int g = 0; g < SoundGroupCount(map); ++g) {
                Sound3DParams p = {};
                p.position = v.position;
                p.outerRadius = 500.0f;
                sys->PlayScriptSound3D(int32_t(g << 16), 0, 1.0f, p);
                int slot = 0;
                sys->PlayStreamInSlot(int32_t(g << 16), &slot, 0, &p, 1.0f, 1, 0, 1);
                sys->PlayCue2D(1.0f, int32_t(g << 16 | 1), 0);
            }
        if (step == 12 && MusicSetCount(map) > 0) {
            ZWMusicRecordView r;
            if (sys->FindMusicRecord(0, 0.5f, &r) >= 0) {
                sys->SetThreatValue(0.7f);
                sys->StartMusic(nullptr, r, 0, 0);
                const int slot = sys->PlayOverrideMusic(r.soundId, nullptr, 0.8f, 0);
                sys->EndOverrideMusic(slot, kFadeOutThenIn, 1.0f);
                sys->StartMusic(&r, r, 0, 1);
            }
        }
        if (step == 0) InstallFakeOwners(v.position), InstallFakeWater();
        g_listener = v.position;
        if (step == 3) sys->StartMachinerySound(0);
        if (step > 3) sys->MoveMachinerySound(0, Vec4{v.position.x + 100.0f, v.position.y, v.position.z, 0.0f});
        if (step == 18) sys->StopMachinerySound(0), RegisterParticleSounds(*sys, map, 0);
        if (step == 2) {
            g_floodedRegion = map.GetRegionAtFocus(v.position);
            const int32_t flooded[1] = {g_floodedRegion};
            SetActiveRegions(flooded, g_floodedRegion < 0 ? 0 : 1);
        }
        g_floodedFlow = 0.5f * map.GetRegionVolume(g_floodedRegion) + float(step);
        if (step == 10) SpeakEverySet(*sys, map);
        if (step == 22) PlayContacts(*sys, map, data, size, v.position);
        sys->Update(&v, step == 20, step == 15, 0);
        sys->UpdateMachinerySounds();
    }
    SetMovingObjectSound(0, nullptr);
    ClearRegionLists();
    g_QenSoundAIHooks = {};
    g_QenSoundCharacterHooks = {};
    g_QenSoundWaterHooks = {};
    g_floodedRegion = -1;
    sys->GetDuckingDebugText();
    for (int i = 0; i < sys->GetNumSubtitles(); ++i) {
        char name[64];
        sys->GetSubtitleName(i, name, sizeof name);
        sys->GetSubtitleSpeaker(i);
    }
    sys->ResetLevel();
    sys->StopAllMusic();
    sys->Init(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ZWMap* map = new QenMap;
    static const std::vector<uint8_t> demo = ZWMakeDemoActFile();
    if (size < 1) return 0;
    MapLoadActivating = 1;
    const uint8_t* input = data + 1;
    const size_t n = size - 1;
    bool loaded = false;
    if (data[0] % 2 == 0) {
        loaded = ZWLoadActData(*map, input, n).code == kZWMapDataOk;
    } else {
        if (ZWLoadActData(*map, demo.data(), demo.size()).code != kZWMapDataOk) std::abort();
        loaded = ZWLoadGlobalData(*map, input, n).code == kZWMapDataOk;
    }
    MapLoadActivating = 0;
    if (loaded) Run(*map, input, n);
    map->ClearContents();
    return 0;
}

// The demo act, and its global block (the sound tables and groups) alone.
void FuzzWriteSeeds(FuzzSeeds& seeds) {
    std::unique_ptr<ZWMap> map(new QenMap);
    const std::vector<uint8_t> act = ZWMakeDemoActFile();
    if (ZWLoadActData(*map, act.data(), act.size()).code != kZWMapDataOk) std::abort();
    std::vector<uint8_t> global(ZWGetGlobalDataSize(*map));
    if (ZWSaveGlobalData(*map, global.data(), global.size()) != global.size()) std::abort();
    seeds.Add("act", {0}, act);
    seeds.Add("global", {1}, global);
    map->ClearContents();
}
