// The editor link's two water-power messages: the 64-byte configuration and one 480-byte settings record by
// index. Outside bytes: the size must match exactly, every float must be finite, the index must name a record.
#include <cmath>
#include <cstring>

#include "app/core/console.h"
#include "water/water_powers.h"

namespace {

// The float words of a settings record: offsets 64 and 68 are integers (fall-off kinds), the rest floats.
bool IsIntegerWord(int word) { return word == 16 || word == 17; }

bool WordsFinite(const uint8_t* data, size_t words, bool settingsRecord) {
    for (size_t i = 0; i < words; ++i) {
        if (settingsRecord && IsIntegerWord(int(i))) continue;
        float f;
        std::memcpy(&f, data + i * 4, 4);
        if (!std::isfinite(f)) return false;
    }
    return true;
}

uint32_t Word(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

int SetPlayerWaterPowersConfig(const uint8_t* data, size_t size, uint32_t out[16]) {
    if (!data || size != 64) {
        ConsolePrint("Powers: \"%s\" refused: %zu bytes, not 64\n", kEditorMsgWaterPowersConfig, data ? size : 0);
        return 0;
    }
    if (!WordsFinite(data, 16, false)) {
        ConsolePrint("Powers: \"%s\" refused: a value is not a finite number\n", kEditorMsgWaterPowersConfig);
        return 0;
    }
    for (int i = 0; i < 16; ++i) out[i] = Word(data + 4 * i);
    return 1;
}

int SetPlayerWaterPower(int32_t index, const uint8_t* data, size_t size, uint32_t out[5][120]) {
    if (index < 0 || index > 4) {
        ConsolePrint("Powers: \"Set Player Water Power %i\" refused: the records are 0 to 4\n", int(index));
        return 0;
    }
    if (!data || size != 480) {
        ConsolePrint("Powers: \"Set Player Water Power %i\" refused: %zu bytes, not 480\n", int(index),
                     data ? size : 0);
        return 0;
    }
    if (!WordsFinite(data, 120, true)) {
        ConsolePrint("Powers: \"Set Player Water Power %i\" refused: a value is not a finite number\n", int(index));
        return 0;
    }
    for (int i = 0; i < 120; ++i) out[index][i] = Word(data + 4 * i);
    return 1;
}
