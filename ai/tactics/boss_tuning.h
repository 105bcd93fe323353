#pragma once
// The end boss's tuning: plain float records the level map holds (QenMap::m_bossPhases, m_bossDamage, m_bossHead)
// and the level editor replaces. These are typed views of the map's words and the values a new map starts with.
#include <cstddef>
#include <cstdint>

class QenMap;

constexpr int kPyraPhaseRecords = 5;  // phases 0..4 (phase 5 reads record 4)
constexpr int kPyraHeadRecords = 6;   // by head difficulty, 1..5 in use

// One phase of the body fight (28 floats, 112 bytes; times in seconds).
struct PyraPhaseSettings {
    float f[28];
    float YawStep() const { return f[0]; }        // degrees per update
    float SwingStep() const { return f[2]; }      // arm swing per update
    float PitchStep() const { return f[3]; }      // pitch per update
    float WindUp(int mode) const;                 // modes 2..12 (the four move modes share one pair)
    float Recovery(int mode) const;
    float AimErrorHold() const { return f[20]; }  // seconds after the player moves
    float AimErrorMax() const { return f[21]; }   // degrees
};
static_assert(sizeof(PyraPhaseSettings) == 112);

// The body's damage per hit (16 floats, 64 bytes).
struct PyraDamageSettings {
    float f[16];
    float Body(bool prot) const { return prot ? f[0] : f[1]; }
    float Arm(bool prot) const { return prot ? f[2] : f[3]; }
    float WeakSpot(bool prot) const { return prot ? f[4] : f[5]; }
    float ContactPause() const { return f[6]; }    // seconds
    float ContactDamage() const { return f[7]; }   // to a character the body touches
    float BulletSpeed() const { return f[8]; }     // units a second, dry and wet
    float CannonSpread() const { return f[10]; }   // degrees, +-
};
static_assert(sizeof(PyraDamageSettings) == 64);

// One head difficulty (32 words, 128 bytes): floats 0..13 mode times, 19..20 x 0.01 and words 21, 22 bullet
// parameters, float 23 gun spread, float 25 cannon spread, int words 27/28 hit counts, int word 31 stun divisor.
// The body's bullets slow under water by this (units a second squared).
constexpr float kPyraBulletWaterSlowing = -300.0f;

struct PyraHeadSettings {
    uint32_t w[32];
    float F(int i) const;
    int32_t I(int i) const { return int32_t(w[i]); }
};
static_assert(sizeof(PyraHeadSettings) == 128);

// The map's records as typed views (the map of the game in play when null); a phase or difficulty outside the
// block reads its nearest record. Without a map the defaults below are read.
const PyraPhaseSettings& PyraPhase(int phase, const QenMap* map = nullptr);
const PyraDamageSettings& PyraDamage(const QenMap* map = nullptr);
const PyraHeadSettings& PyraHead(int difficulty, const QenMap* map = nullptr);

// The records a map made by the project's tools starts with.
PyraPhaseSettings PyraDefaultPhase(int phase);
PyraDamageSettings PyraDefaultDamage();
PyraHeadSettings PyraDefaultHead(int difficulty);
// Writes the defaults into every boss record of the map.
void PyraWriteDefaultTuning(QenMap& map);

// The level editor's replacements of the records: "Set Pyra Phase %i" (an index word, then 112 bytes), "Set Pyra
// Damage" (64 bytes) and "Set Pyra Head Settings" (an index word then 128 bytes, or the whole block of 768 bytes).
// A message whose index lies outside its block, whose payload is not exactly its size, whose floats are not finite
// or whose head hit counts and stun divisor are not positive is refused with a console line and changes nothing.
// 1 when the record was replaced.
int SetPyraPhaseSettings(QenMap& map, const uint8_t* payload, size_t size);
int SetPyraDamageSettings(QenMap& map, const uint8_t* payload, size_t size);
int SetPyraHeadSettings(QenMap& map, const uint8_t* payload, size_t size, bool indexed);
