#include "tools/qentara-joy/joy_script.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "app/core/byte_io.h"
#include "app/joy_file.h"

namespace {

// Pad button numbers of the recording, by the script's names.
struct ButtonName {
    const char* name;
    int index;
};
const ButtonName kButtons[] = {
    {"A", 0}, {"B", 1}, {"X", 2}, {"Y", 3}, {"LB", 4}, {"RB", 5}, {"Back", 6}, {"Start", 7}, {"LS", 8},
    {"RS", 9}, {"Up", 10}, {"Down", 11}, {"Left", 12}, {"Right", 13}, {"Guide", 14}, {"LT", 15}, {"RT", 16},
};
// Half-axes: left x-, x+, y up, y down; then the right stick's.
constexpr int kLeftAxes = 0, kRightAxes = 4;

struct Span {
    int frames = 0;
    float stick[2][2] = {};  // left, right: x, y
    uint8_t hold[kJoyButtons] = {};
    uint8_t tap[kJoyButtons] = {};
};

int FindButton(const std::string& name) {
    for (const ButtonName& b : kButtons)
        if (name == b.name) return b.index;
    return -1;
}

bool Number(const std::string& text, float lo, float hi, float& out) {
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (text.empty() || *end || !std::isfinite(v) || v < lo || v > hi) return false;
    out = v;
    return true;
}

uint8_t Magnitude(float v) { return uint8_t(std::lround(std::fabs(v) * 255.0f)); }

void WriteStick(const float s[2], uint8_t* axes) {
    axes[0] = s[0] < 0.0f ? Magnitude(s[0]) : 0;
    axes[1] = s[0] > 0.0f ? Magnitude(s[0]) : 0;
    axes[2] = s[1] > 0.0f ? Magnitude(s[1]) : 0;
    axes[3] = s[1] < 0.0f ? Magnitude(s[1]) : 0;
}

bool ParseLine(const std::string& line, Span& span, std::string& why) {
    std::istringstream in(line);
    std::string word;
    float seconds = 0.0f;
    if (!(in >> word) || !Number(word, 0.0f, 3600.0f, seconds)) {
        why = "a span begins with its length in seconds (0 to 3600)";
        return false;
    }
    span.frames = int(std::lround(seconds * kJoyScriptFramesPerSecond));
    while (in >> word) {
        if (word == "left" || word == "right") {
            float* s = span.stick[word == "left" ? 0 : 1];
            std::string x, y;
            if (!(in >> x >> y) || !Number(x, -1.0f, 1.0f, s[0]) || !Number(y, -1.0f, 1.0f, s[1])) {
                why = word + " takes two values from -1 to 1";
                return false;
            }
        } else if (word == "hold" || word == "tap") {
            uint8_t* set = word == "hold" ? span.hold : span.tap;
            std::string name;
            int count = 0;
            while (in.peek() != EOF) {
                const std::streampos at = in.tellg();
                if (!(in >> name)) break;
                const int b = FindButton(name);
                if (b < 0) {
                    if (count == 0) {
                        why = "no button \"" + name + "\"";
                        return false;
                    }
                    in.clear();
                    in.seekg(at);
                    break;
                }
                set[b] = 255;
                ++count;
            }
            if (count == 0) {
                why = word + " names at least one button";
                return false;
            }
        } else {
            why = "\"" + word + "\" is not left, right, hold or tap";
            return false;
        }
    }
    return true;
}

}  // namespace

bool BuildJoyRecording(const std::string& script, std::vector<uint8_t>& out, std::string& error) {
    ByteWriter w;
    w.U32(kJoyMagic);
    w.U32(kJoyVersion);
    w.U32(kJoyPads);
    std::istringstream lines(script);
    std::string line;
    uint32_t frame = 0;
    for (int number = 1; std::getline(lines, line); ++number) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        Span span;
        std::string why;
        if (!ParseLine(line, span, why)) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
        if (uint32_t(span.frames) > kJoyScriptMaxFrames - frame) {
            error = "line " + std::to_string(number) + ": the script runs past an hour";
            return false;
        }
        for (int f = 0; f < span.frames; ++f) {
            w.U32(frame++);
            uint8_t buttons[kJoyButtons];
            uint8_t axes[kJoyHalfAxes] = {};
            for (size_t b = 0; b < kJoyButtons; ++b) buttons[b] = span.hold[b] | (f == 0 ? span.tap[b] : 0);
            WriteStick(span.stick[0], axes + kLeftAxes);
            WriteStick(span.stick[1], axes + kRightAxes);
            w.U8(1);
            w.Bytes(buttons, kJoyButtons);
            w.Bytes(axes, kJoyHalfAxes);
            w.Zeros((kJoyPads - 1) * kJoyPadBytes);
        }
    }
    out = std::move(w.Bytes());
    return true;
}
