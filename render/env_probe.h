#pragma once
// Base of the lighting code's environment probes.
#include <cstdint>

#include "render/texture_object.h"

// Deleting a probe destroys and frees the texture object it holds.
class KLEnvProbe {
public:
    KLEnvProbe() = default;
    KLEnvProbe(const KLEnvProbe&) = delete;
    KLEnvProbe& operator=(const KLEnvProbe&) = delete;
    virtual ~KLEnvProbe();

    KLTextureObject* textureObject = nullptr;  // owned
    int32_t textureHandle = 0;
    int32_t updateInterval = 1;
};
// Stores the value clamped to 1..50.
void SetEnvProbeUpdateInterval(KLEnvProbe* probe, int32_t value);
