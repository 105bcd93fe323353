#pragma once
// The piloted pad ("-joypilot:IN,OUT"): a program steering the game frame by frame sends pad 0's frames as text
// lines on IN, in place of the frames a "joy:" replay reads, and the game records them into the replay OUT. A line
// holds what a recorded pad frame holds:
//   pad B1 ... B20 A1 ... A8
// twenty button values then eight half-axes (left x-, x+, y up, y down, then the right stick's; app/joy_file.h),
// each 0 to 255, blank-separated; a line ends at its newline. Before each frame it reads the game prints one state
// line ("Pilot: frame N | ..."), the world the pilot steers by.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/joy_file.h"

inline constexpr size_t kJoyPilotMaxLine = 256;

// One line (without its newline). False, with why, when it is not a pad line.
bool ParseJoyPilotLine(const char* text, size_t size, uint8_t buttons[kJoyButtons], uint8_t halfAxes[kJoyHalfAxes],
                       std::string& why);
