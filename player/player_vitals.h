#pragma once
// The act's player tuning block: invulnerability, fast regeneration, the regeneration delay and multiplier, the
// character's tuned value, the regeneration rates per difficulty and the four pad vibration presets. The act's
// values until the map data carries the block; the editor link changes them and re-applies them.
#include <cstdint>

struct PlayerTuningBlock {
    int32_t invulnerable;
    uint32_t flags;              // 0x40 fast regeneration
    float regenDelaySeconds;
    float regenMultiplier;
    float characterTuning;       // follows the multiplier: the character's tuned value
    float regenRates[4];         // health per second, by difficulty 0..3
    float vibration[4][3];       // {left, right, seconds}: 0 other kinds, 1 kind 2, 2 kind 3, 3 kinds 7 and 8
};
extern PlayerTuningBlock g_PlayerTuning;
inline constexpr uint32_t kTuningFastRegen = 0x40u;
// The act's own block.
PlayerTuningBlock DefaultPlayerTuning();

// A damage the gameplay systems deal: instant percent, total percent over time, seconds.
struct PlayerDamage {
    float instantPercent;
    float totalPercent;
    float seconds;
};
