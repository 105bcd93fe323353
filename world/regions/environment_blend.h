#pragma once
// The four blend steps of the map's environment transition: the active 90-word record C moves toward the map's
// target record T over the transition fraction f (0 to 1) held beside T. All blends are linear. The midway step
// writes T (words 4..11 of C are kept in it before C becomes T).
#include "app/core/environment_settings.h"

constexpr float kEnvironmentUnset = 1e23f;

void BlendEnvironmentMidway(EnvironmentSettings& c, EnvironmentSettings& target, float fraction);
void BlendEnvironmentPair(EnvironmentSettings& c, const EnvironmentSettings& target, float b);
void BlendEnvironmentMode(EnvironmentSettings& c, const EnvironmentSettings& target, float b);
void BlendEnvironmentGroups(EnvironmentSettings& c, const EnvironmentSettings& target, float b);
