#pragma once
// The AI clock, kept with the actors so that the code below the AI (the player's takedown stamp) reads the same
// clock the AI timers read. The AI manager advances it once an AI step and sets it back at AIStart.
#include <cstdint>

// AIFrameTime: seconds of the current AI step (frame ticks x 1/30; 0.0166 before the first step).
// AITime: seconds over all steps since AIStart. AIFramePhase: 0..7, one step each. AIFrameNumber: steps, never reset.
extern float AIFrameTime;
extern float AITime;
extern int32_t AIFramePhase;
extern int32_t AIFrameNumber;
