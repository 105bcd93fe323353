#include "render/env_probe.h"

#include <algorithm>

KLEnvProbe::~KLEnvProbe() { delete textureObject; }

void SetEnvProbeUpdateInterval(KLEnvProbe* probe, int32_t value) {
    if (probe) probe->updateInterval = std::clamp(value, 1, 50);
}
