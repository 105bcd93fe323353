#include "ai/tactics/boss_tuning.h"

#include <cstdio>
#include <cstring>

#include "app/core/console.h"
#include "world/game_map.h"
#include "world/map.h"

namespace {

const QenMap* BossTuningMap(const QenMap* map) { return map ? map : dynamic_cast<const QenMap*>(GetLiveMap()); }

struct BossDefaultSet {
    PyraPhaseSettings phase[kPyraPhaseRecords];
    PyraDamageSettings damage;
    PyraHeadSettings head[kPyraHeadRecords];
    BossDefaultSet() {
        for (int p = 0; p < kPyraPhaseRecords; ++p) phase[p] = PyraDefaultPhase(p);
        damage = PyraDefaultDamage();
        for (int d = 0; d < kPyraHeadRecords; ++d) head[d] = PyraDefaultHead(d);
    }
};
const BossDefaultSet& BossDefaultRecords() {
    static const BossDefaultSet d;
    return d;
}

int BossClampIndex(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

uint32_t BossFloatWord(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Modes 2..12 take floats 4 + 2 (mode - 2), the four move modes (4..7) one pair at 8.
int PyraTimePairOf(int mode) {
    if (mode < 2 || mode > 12) return -1;
    if (mode <= 3) return 4 + 2 * (mode - 2);
    if (mode <= 7) return 8;
    return 10 + 2 * (mode - 8);
}

}  // namespace

float PyraPhaseSettings::WindUp(int mode) const { return PyraTimePairOf(mode) < 0 ? 0.0f : f[PyraTimePairOf(mode)]; }
float PyraPhaseSettings::Recovery(int mode) const { return PyraTimePairOf(mode) < 0 ? 0.0f : f[PyraTimePairOf(mode) + 1]; }

float PyraHeadSettings::F(int i) const {
    float v;
    std::memcpy(&v, &w[i], 4);
    return v;
}

const PyraPhaseSettings& PyraPhase(int phase, const QenMap* map) {
    const int p = BossClampIndex(phase, 0, kPyraPhaseRecords - 1);
    map = BossTuningMap(map);
    if (!map) return BossDefaultRecords().phase[p];
    return *reinterpret_cast<const PyraPhaseSettings*>(map->m_bossPhases[p]);
}

const PyraDamageSettings& PyraDamage(const QenMap* map) {
    map = BossTuningMap(map);
    if (!map) return BossDefaultRecords().damage;
    return *reinterpret_cast<const PyraDamageSettings*>(map->m_bossDamage);
}

const PyraHeadSettings& PyraHead(int difficulty, const QenMap* map) {
    const int d = BossClampIndex(difficulty, 0, kPyraHeadRecords - 1);
    map = BossTuningMap(map);
    if (!map) return BossDefaultRecords().head[d];
    return *reinterpret_cast<const PyraHeadSettings*>(map->m_bossHead[d]);
}

PyraPhaseSettings PyraDefaultPhase(int phase) {
    const float p = float(BossClampIndex(phase, 0, kPyraPhaseRecords - 1));
    PyraPhaseSettings s = {};
    // Later phases turn faster, wait less and aim closer.
    s.f[0] = 2.0f + 0.5f * p;   // yaw step, degrees per update
    s.f[2] = 3.0f;              // arm swing step, degrees per update (a swing is half the angle between arms)
    s.f[3] = 0.05f;             // pitch step
    const float windUp[8] = {1.0f, 0.8f, 1.5f, 0.8f, 1.0f, 1.5f, 1.2f, 1.0f};
    const float recovery[8] = {0.5f, 0.5f, 1.0f, 1.2f, 1.5f, 2.0f, 1.5f, 1.0f};
    for (int i = 0; i < 8; ++i) {
        s.f[4 + 2 * i] = windUp[i] * (1.0f - 0.1f * p);
        s.f[5 + 2 * i] = recovery[i] * (1.0f - 0.1f * p);
    }
    s.f[20] = 2.0f;             // aim-error hold, seconds
    s.f[21] = 15.0f - 2.0f * p;  // largest aim error, degrees
    return s;
}

PyraDamageSettings PyraDefaultDamage() {
    PyraDamageSettings s = {};
    const float v[11] = {0.01f, 0.03f, 0.05f, 0.15f, 0.0f, 0.1f, 1.5f, 0.2f, 4000.0f, 0.0f, 5.0f};
    for (int i = 0; i < 11; ++i) s.f[i] = v[i];
    return s;
}

PyraHeadSettings PyraDefaultHead(int difficulty) {
    const float d = float(BossClampIndex(difficulty, 1, kPyraHeadRecords - 1));
    PyraHeadSettings s = {};
    const float times[14] = {1.0f, 1.0f, 3.0f, 1.0f, 0.5f, 0.5f, 1.5f, 0.5f, 1.0f, 1.0f, 0.3f, 0.3f, 6.0f, 1.0f};
    for (int i = 0; i < 14; ++i) s.w[i] = BossFloatWord(times[i] * (1.2f - 0.1f * d));
    s.w[19] = BossFloatWord(10000.0f);  // the cannon's bullet speed, dry and wet (units a second)
    s.w[20] = BossFloatWord(10000.0f);
    // The spreads are fractions of 45 degrees (a shot turns by up to spread x 45 each way): the gun's 4.5, the
    // cannon's 2.25 degrees.
    s.w[23] = BossFloatWord(0.1f);
    s.w[25] = BossFloatWord(0.05f);
    s.w[27] = uint32_t(8 + 2 * int(d));  // hits of classes 13 and 17 to take the whole health
    s.w[28] = uint32_t(4 + int(d));      // hits of class 15
    s.w[31] = 4;                          // impact damage divisor while stunned
    return s;
}

void PyraWriteDefaultTuning(QenMap& map) {
    for (int p = 0; p < kPyraPhaseRecords; ++p) {
        const PyraPhaseSettings s = PyraDefaultPhase(p);
        std::memcpy(map.m_bossPhases[p], &s, sizeof s);
    }
    const PyraDamageSettings d = PyraDefaultDamage();
    std::memcpy(map.m_bossDamage, &d, sizeof d);
    for (int h = 0; h < kPyraHeadRecords; ++h) {
        const PyraHeadSettings s = PyraDefaultHead(h);
        std::memcpy(map.m_bossHead[h], &s, sizeof s);
    }
}

namespace {

uint32_t BossPayloadWord(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool BossFloatsFinite(const uint8_t* p, int words, uint32_t intWordMask) {
    for (int i = 0; i < words; ++i) {
        if (i < 32 && (intWordMask >> i & 1u)) continue;
        const uint32_t w = BossPayloadWord(p + 4 * i);
        if ((w & 0x7F800000u) == 0x7F800000u) return false;
    }
    return true;
}

// Head words read as integers: the bullet parameters 21 and 22, the hit counts 27 and 28, the stun divisor 31.
constexpr uint32_t kPyraHeadIntWords = 1u << 21 | 1u << 22 | 1u << 27 | 1u << 28 | 1u << 31;

bool BossHeadRecordSound(const uint8_t* p, char* why, size_t whySize) {
    if (!BossFloatsFinite(p, 32, kPyraHeadIntWords)) return std::snprintf(why, whySize, "a value is not a finite number"), false;
    for (int i : {27, 28, 31})
        if (int32_t(BossPayloadWord(p + 4 * i)) <= 0)
            return std::snprintf(why, whySize, "word %d (a count) is %d, not 1 or more", i, int(int32_t(BossPayloadWord(p + 4 * i)))), false;
    return true;
}

}  // namespace

int SetPyraPhaseSettings(QenMap& map, const uint8_t* payload, size_t size) {
    const int32_t index = payload && size >= 4 ? int32_t(BossPayloadWord(payload)) : -1;
    if (index < 0 || index >= kPyraPhaseRecords) {
        ConsolePrint("AI: \"Set Pyra Phase %i\" refused: the phases are 0 to %d\n", int(index), kPyraPhaseRecords - 1);
        return 0;
    }
    if (size != 4 + sizeof(PyraPhaseSettings)) {
        ConsolePrint("AI: \"Set Pyra Phase %i\" refused: %zu bytes, not %zu\n", int(index), size - 4, sizeof(PyraPhaseSettings));
        return 0;
    }
    if (!BossFloatsFinite(payload + 4, 28, 0)) {
        ConsolePrint("AI: \"Set Pyra Phase %i\" refused: a value is not a finite number\n", int(index));
        return 0;
    }
    std::memcpy(map.m_bossPhases[index], payload + 4, sizeof(PyraPhaseSettings));
    return 1;
}

int SetPyraDamageSettings(QenMap& map, const uint8_t* payload, size_t size) {
    if (!payload || size != sizeof(PyraDamageSettings)) {
        ConsolePrint("AI: \"Set Pyra Damage\" refused: %zu bytes, not %zu\n", payload ? size : 0, sizeof(PyraDamageSettings));
        return 0;
    }
    if (!BossFloatsFinite(payload, 16, 0)) {
        ConsolePrint("AI: \"Set Pyra Damage\" refused: a value is not a finite number\n");
        return 0;
    }
    std::memcpy(map.m_bossDamage, payload, sizeof(PyraDamageSettings));
    return 1;
}

int SetPyraHeadSettings(QenMap& map, const uint8_t* payload, size_t size, bool indexed) {
    char why[96] = {};
    if (indexed) {
        const int32_t index = payload && size >= 4 ? int32_t(BossPayloadWord(payload)) : -1;
        if (index < 0 || index >= kPyraHeadRecords) {
            ConsolePrint("AI: \"Set Pyra Head Settings\" refused: record %d, the records are 0 to %d\n", int(index),
                         kPyraHeadRecords - 1);
            return 0;
        }
        if (size != 4 + sizeof(PyraHeadSettings)) {
            ConsolePrint("AI: \"Set Pyra Head Settings\" refused: %zu bytes for record %d, not %zu\n", size - 4,
                         int(index), sizeof(PyraHeadSettings));
            return 0;
        }
        if (!BossHeadRecordSound(payload + 4, why, sizeof why)) {
            ConsolePrint("AI: \"Set Pyra Head Settings\" refused: record %d: %s\n", int(index), why);
            return 0;
        }
        std::memcpy(map.m_bossHead[index], payload + 4, sizeof(PyraHeadSettings));
        return 1;
    }
    const size_t block = sizeof(PyraHeadSettings) * kPyraHeadRecords;
    if (!payload || size != block) {
        ConsolePrint("AI: \"Set Pyra Head Settings\" refused: %zu bytes, not the block's %zu\n", payload ? size : 0, block);
        return 0;
    }
    for (int r = 0; r < kPyraHeadRecords; ++r)
        if (!BossHeadRecordSound(payload + r * sizeof(PyraHeadSettings), why, sizeof why)) {
            ConsolePrint("AI: \"Set Pyra Head Settings\" refused: record %d: %s\n", r, why);
            return 0;
        }
    std::memcpy(map.m_bossHead, payload, block);
    return 1;
}
