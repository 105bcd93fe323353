#pragma once
// A readable joypad script into a "joy:" recording of pad 0 (the other three pads stay detached). One span per
// line, 30 frames a second:
//   SECONDS [left X Y] [right X Y] [hold BUTTON...] [tap BUTTON...]
// sticks from -1 to 1 (x right, y up), buttons held over the whole span or tapped on its first frame only
// (A B X Y LB RB Back Start LS RS Up Down Left Right LT RT). '#' starts a comment; a blank line is nothing.
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kJoyScriptFramesPerSecond = 30;
// A whole script lasts at most an hour (some 13 MB of recording).
inline constexpr uint32_t kJoyScriptMaxFrames = 3600u * kJoyScriptFramesPerSecond;

// The recording's bytes; false with a message naming the line when the script is bad.
bool BuildJoyRecording(const std::string& script, std::vector<uint8_t>& out, std::string& error);
