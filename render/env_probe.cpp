#include "render/env_probe.h"

#include <algorithm>

KLEnvProbe::~KLEnvProbe() { delete textureObject; }

int32_t KLEnvProbe::Render(const int32_t*, int32_t) { return 0; }

void KLEnvProbe::ReleaseTexture() {
    delete textureObject;
    textureObject = nullptr;
    textureHandle = 0;
}

void SetEnvProbeUpdateInterval(KLEnvProbe* probe, int32_t value) {
    if (probe) probe->updateInterval = std::clamp(value, 1, 50);
}
