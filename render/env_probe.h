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
    float position[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t key = 0;  // what materials ask the probe by
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // the colour multiplier of parts it serves
};
// Stores the value clamped to 1..50.
void SetEnvProbeUpdateInterval(KLEnvProbe* probe, int32_t value);
