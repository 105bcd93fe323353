#pragma once
// The screen effects scripts set, for the screen-effect pass to read: the blur amount and the
// three drowning-tint channels, each 0..1.
struct ScreenEffectValues {
    float blur;
    float drown[3];
};
extern ScreenEffectValues g_ScreenEffectValues;
