#include "app/joy_pilot.h"

bool ParseJoyPilotLine(const char* text, size_t size, uint8_t buttons[kJoyButtons], uint8_t halfAxes[kJoyHalfAxes],
                       std::string& why) {
    if (!text) {
        why = "no line";
        return false;
    }
    if (size > kJoyPilotMaxLine) {
        why = "the line is longer than " + std::to_string(kJoyPilotMaxLine) + " characters";
        return false;
    }
    if (size && text[size - 1] == '\r') --size;
    size_t at = 0;
    if (size < 3 || text[0] != 'p' || text[1] != 'a' || text[2] != 'd') {
        why = "a line begins with \"pad\"";
        return false;
    }
    at = 3;
    constexpr size_t kValues = kJoyButtons + kJoyHalfAxes;
    for (size_t i = 0; i < kValues; ++i) {
        if (at >= size || text[at] != ' ') {
            why = "a pad line holds " + std::to_string(kValues) + " values, not " + std::to_string(i);
            return false;
        }
        while (at < size && text[at] == ' ') ++at;
        unsigned value = 0;
        size_t digits = 0;
        while (at < size && text[at] >= '0' && text[at] <= '9' && digits < 4) {
            value = value * 10 + unsigned(text[at++] - '0');
            ++digits;
        }
        if (!digits || value > 255 || (at < size && text[at] != ' ')) {
            why = "value " + std::to_string(i + 1) + " is not a number from 0 to 255";
            return false;
        }
        (i < kJoyButtons ? buttons[i] : halfAxes[i - kJoyButtons]) = uint8_t(value);
    }
    while (at < size && text[at] == ' ') ++at;
    if (at != size) {
        why = "a pad line holds " + std::to_string(kValues) + " values, and more follow";
        return false;
    }
    return true;
}
