#pragma once
// What the sound benches share: the demo act with 60 more emitters of the hum in the listener's region, its groups
// bound to the null engine layer's banks, and a sound system with every list full (32 cue instances, 64 script
// sounds, the voice streams with both music slots).
#include <cstring>
#include <vector>

#include "audio/soundsystem/sound_system.h"
#include "camera/camera_object.h"
#include "game/acts.h"
#include "tests/support/sound/null_sound_engine.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

constexpr int kBenchEmitters = 60;

// The demo act read into the map, area 0 selected.
inline void LoadBenchAct(ZWMap& map) {
    const std::vector<uint8_t> act = ZWMakeDemoActFile();
    MapLoadActivating = 1;
    ZWLoadActData(map, act.data(), act.size());
    MapLoadActivating = 0;
    map.SelectArea(0);
}

inline void AddBenchEmitters(ZWMap& map, const Vec3& eye) {
    auto bits = [](float f) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return w;
    };
    const int region = map.GetRegionAtFocus(eye);
    for (int i = 0; i < kBenchEmitters; ++i) {
        ++map.m_sounds.count[0];
        ZWSoundRecord* s = map.m_sounds.GrowToCount(0, 16) ? map.m_sounds.At(0, map.m_sounds.count[0] - 1) : nullptr;
        if (!s) {
            --map.m_sounds.count[0];
            return;
        }
        std::memset(s, 0, sizeof *s);
        s->uid = uint32_t(9000 + i);
        s->position = {40.0f + float(i % 8) * 45.0f, 40.0f + float(i / 8) * 45.0f, -100.0f, 0.0f};
        s->fileValues[0] = bits(100.0f);
        s->fileValues[1] = bits(2000.0f);
        s->fileValues[2] = uint32_t(1 << 16);
        s->level = 1.0f;
        map.GetRegion(region)->sounds.PushBack(map.m_sounds.count[0] - 1);
    }
    g_NullSoundEngine = {};
    g_NullSoundEngine.bankSounds[kNullInterfaceBank] = 4;
    for (int g = 0; g < SoundGroupCount(map); ++g) {
        map.m_soundGroups[g].bankHandle = uint32_t(g + 2);
        g_NullSoundEngine.bankSounds[g + 2] = SoundListCount(map, g, 0);
    }
}

inline void FillSoundLists(ZWSoundSystem& sys, ZWMap& map, const ZWCameraView& view) {
    ResetNullSoundEngine();
    sys.Init(&map);
    sys.SetState(kSoundRunning);
    sys.Update(&view, 0, 0, 0);  // region music into slot A, the emitters
    for (int i = 0; i < kMaxCueInstances; ++i) {
        Sound3DParams p = {};
        p.position = MakeVec3(100.0f + float(i) * 5.0f, 300.0f, -150.0f);
        sys.PlayCue("Window Break", 1, 0, &p, 1.0f, 0, 0, 1, 0);
    }
    for (int i = 0; i < kScriptSoundSlots; ++i) {
        Sound3DParams p = {};
        p.position = MakeVec3(100.0f + float(i) * 3.0f, 100.0f, -150.0f);
        p.innerRadius = 100.0f;
        p.outerRadius = 2000.0f;
        sys.PlayScriptSound3D(int32_t(1 << 16 | 1), 0, 1.0f, p);
    }
    sys.PlayOverrideMusic(int32_t(2 << 16), nullptr, 1.0f, 0);  // slot B
    for (int i = 0; i < kVoiceStreamSlots; ++i) {
        Sound3DParams p = {};
        p.position = MakeVec3(300.0f, 100.0f + float(i) * 20.0f, -150.0f);
        p.innerRadius = 100.0f;
        p.outerRadius = 2000.0f;
        int slot = 0;
        sys.PlayStreamInSlot(int32_t(1 << 16), &slot, 0, &p, 1.0f, 0, 0, 0);
    }
    sys.Update(&view, 0, 0, 0);
}
