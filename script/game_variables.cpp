#include "script/game_variables.h"

#include <cstring>
#include <strings.h>

namespace {

struct GraphVariable {
    char name[64];
    uint32_t owner;
    float value;
};
GraphVariable s_variables[kGraphVariableSlots];
int s_count = 0;

}  // namespace

float ParseDecimalLiteral(const char* text) {
    float sign = 1.0f, sum = 0.0f, scale = 0.1f;
    bool fraction = false;
    if (*text == '-') sign = -1.0f, ++text;
    for (; *text; ++text) {
        if (*text >= '0' && *text <= '9') {
            const float digit = float(*text - '0');
            if (fraction) sum += digit * scale, scale *= 0.1f;
            else sum = sum * 10.0f + digit;
        } else if (*text == '.' && !fraction) {
            fraction = true;
        } else {
            break;
        }
    }
    return sign * sum;
}

int FindOrAddGraphVariable(const char* name, uint32_t owner, uint32_t object) {
    const uint32_t key = name[0] == '$' ? owner : name[0] == '&' ? 0u : object;
    for (int i = 0; i < s_count; ++i)
        if (s_variables[i].owner == key && strcasecmp(s_variables[i].name, name) == 0) return i;
    if (s_count >= kGraphVariableSlots) return -1;
    GraphVariable& v = s_variables[s_count];
    std::strncpy(v.name, name, sizeof v.name - 1);
    v.name[sizeof v.name - 1] = 0;
    v.owner = key;
    v.value = 0.0f;
    return s_count++;
}

int GraphVariableCount() { return s_count; }

void ClearGraphVariables() { s_count = 0; }

float AccessGameVariable(const char* reference, float value, uint32_t owner, uint32_t object) {
    if (!reference) return 0.0f;
    const bool read = value == kGameVariableRead;
    const char c = reference[0];
    if ((c >= '0' && c <= '9') || c == '-' || c == '.') return read ? ParseDecimalLiteral(reference) : 0.0f;
    if (c == 'v' && reference[1] == ':') {
        const int i = FindOrAddGraphVariable(reference + 2, owner, object);
        if (i < 0) return 0.0f;
        if (read) return s_variables[i].value;
        s_variables[i].value = value;
        return 1.0f;
    }
    return 0.0f;
}
