// The water powers' outside inputs: the editor link's two messages (the first byte picks the message and the
// record index, the rest is the message) and the script functions' values (the first four bytes of the message as
// an integer for "Game_ToggleWaterPower" and "Game_SetWaterPowers"). A refused message changes no record; the
// selected power stays within 1..5 whatever a script asks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "water/water_powers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint32_t records[5][120];
    static uint32_t config[16];
    static WaterPowerSystem powers;
    if (size < 1) return 0;
    const uint8_t* msg = data + 1;
    const size_t n = size - 1;
    uint32_t beforeRecords[5][120], beforeConfig[16];
    std::memcpy(beforeRecords, records, sizeof records);
    std::memcpy(beforeConfig, config, sizeof config);
    const int32_t index = int32_t(int8_t(data[0])) >> 1;
    int r;
    if (data[0] & 1) r = SetPlayerWaterPower(index, msg, n, records);
    else r = SetPlayerWaterPowersConfig(msg, n, config);
    if (r == 0 && (std::memcmp(beforeRecords, records, sizeof records) || std::memcmp(beforeConfig, config, sizeof config)))
        std::abort();
    int32_t value = 0;
    if (n >= 4) std::memcpy(&value, msg, 4);
    powers.SetWaterPowerTarget(value & 1);
    powers.ScriptTogglePower(value);
    powers.ScriptTogglePower(int32_t(data[0]) - 2);
    if (powers.Power() < 1 || powers.Power() > 5) std::abort();
    (void)powers.ScriptIsPowerOn(value);
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    std::vector<uint8_t> config(64, 0), record(480, 0);
    const float f = 0.5f;
    for (size_t i = 0; i < 64; i += 4) std::memcpy(&config[i], &f, 4);
    for (size_t i = 0; i < 480; i += 4) std::memcpy(&record[i], &f, 4);
    seeds.Add("config", {0}, config);
    seeds.Add("record_2", {uint8_t(2 << 1 | 1)}, record);
    seeds.Add("record_past_table", {uint8_t(5 << 1 | 1)}, record);
    seeds.Add("record_short", {uint8_t(1 << 1 | 1)}, std::vector<uint8_t>(record.begin(), record.begin() + 476));
    seeds.Add("toggle_large", {0}, FuzzWords({0x7FFFFFFF}));
}
