// Every key handler of the game's table, registered as the game registers them (RegisterSequenceHandlers), run
// through Prepare, Reset, Start, Update and End on a payload of its kind's size taken from the input: no
// terminators, non-finite numbers, unresolved, dead and out-of-range targets and times around the no-time marker.
// Input: byte 0 the category, byte 1 the kind, byte 2 the target (0 none, 1 the demo's first of the kind, 2 a
// dead index, 3 the region qualifier), byte 3 the camera entry, bytes 4..7 the event times (each an index into
// a table of times), bytes 8..15 the key's start and end; the rest is the payload.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "app/core/byte_io.h"
#include "camera/camera_shake.h"
#include "camera/camera_slots.h"
#include "camera/game_cameras.h"
#include "camera/sequence/family_handlers.h"
#include "camera/sequence/sequence_keys.h"
#include "camera/sequence/sequence_player.h"
#include "tests/fuzz/fuzz_support.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

namespace {

ZWMap& Map() {
    static ZWMap* map = [] {
        InstallCameraServices();
        ZWMap* m = new ZWMap;
        const std::vector<uint8_t> demo = ZWMakeDemoActFile();
        if (ZWLoadActData(*m, demo.data(), demo.size()).code != kZWMapDataOk) std::abort();
        m->SelectAreaQuiet(0);
        m->RebuildEdges();
        RegisterSequenceHandlers();
        g_GameCameraSlots.sequence1 = CreateSequenceCamera(*m, "SequenceCam1");
        g_GameCameraSlots.sequence2 = CreateSequenceCamera(*m, "SequenceCam2");
        g_GameCameraSlots.thirdPerson = CreateSequenceCamera(*m, "Game");
        GetCameraObject(*m, g_GameCameraSlots.sequence1)->AddFragment(new QenCamShake);
        m->AssignCameraId(g_GameCameraSlots.thirdPerson, m->m_defaultCameraId);
        SetUpSequenceCameraEntries(*m);
        return m;
    }();
    return *map;
}

const float kTimes[16] = {0.0f, 0.5f, 1.0f, -1.0f, 4.0f, 1e22f, 1.0000001e22f, kStopPassTime,
                          std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1e-30f, 1e30f, 0.033333335f, 100.0f, -1e23f};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 16) return 0;
    ZWMap& map = Map();
    const int category = data[0] % 12, kind = data[1] % 64;
    bool valid = false;
    ZWSequenceKeySize(category, kind, &valid);
    if (!valid) return 0;
    ZWSequence s = {};
    s.state.waitCondition = -1;
    s.valueA = 1;
    ZWSequenceTrack* t = s.tracks.PushBack();
    t->type = uint32_t(category);
    t->qualifier = data[3] % 6;
    t->lightMask = 0xFFFFFFFFu;
    ZWSequenceKey* key = t->keys.PushBack();
    key->kind = uint8_t(kind);
    float span[2];
    std::memcpy(span, data + 8, 8);
    key->start = span[0];
    key->end = span[1];
    if (!key->SetData(category, data + 16, uint32_t(size - 16))) return 0;
    PrepareSequence(&map, &s);
    switch (data[2] % 4) {
    case 0: t->target = -1; break;
    case 1: break;
    case 2: t->target = 1 << 20; break;
    case 3: t->qualifier = kZWRegionLightsMarker, t->target = data[3] % 8; break;
    }
    SequenceKeyDispatch(t, kind, kKeyReset, nullptr, &s, key, 0.0f);
    const uint32_t events[4] = {kKeyStart, kKeyUpdate, kKeyUpdate | kReverseStep, kKeyEnd};
    for (int i = 0; i < 4; ++i) SequenceKeyDispatch(t, kind, events[i], &map, &s, key, kTimes[data[4 + i] % 16]);
    SequenceKeyDispatch(t, kind, kKeyPrepare, &map, &s, key, 0.0f);
    s.state.skipTarget = 2.0f;
    SequenceKeyDispatch(t, kind, kKeyStart, &map, &s, key, 0.0f);
    s.FreeTracks();
    return 0;
}

// One seed per kind of every category: zero payloads, each a whole kind's size, the demo's first target.
void FuzzWriteSeeds(FuzzSeeds& seeds) {
    for (int category = 1; category < 12; ++category)
        for (int kind = 0; kind < 64; ++kind) {
            bool valid = false;
            const uint32_t n = ZWSequenceKeySize(category, kind, &valid);
            if (!valid) break;
            std::vector<uint8_t> bytes(16 + n, 0);
            bytes[0] = uint8_t(category), bytes[1] = uint8_t(kind), bytes[2] = 1, bytes[4] = 0, bytes[5] = 1;
            bytes[6] = 2, bytes[7] = 5;
            const float span[2] = {0.0f, 2.0f};
            std::memcpy(bytes.data() + 8, span, 8);
            seeds.Add("c" + std::to_string(category) + "k" + std::to_string(kind), bytes);
        }
}
