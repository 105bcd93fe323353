#pragma once
// Base of the lighting code's environment probes. A probe holds a cube texture of its surroundings for the
// reflective parts that ask for it by key; the lighting code's cube probe captures and bakes it.
#include <atomic>
#include <cstdint>

#include "render/texture_object.h"

class KLRenderCompiler;

// Deleting a probe destroys and frees the texture object it holds.
class KLEnvProbe {
public:
    KLEnvProbe() = default;
    KLEnvProbe(const KLEnvProbe&) = delete;
    KLEnvProbe& operator=(const KLEnvProbe&) = delete;
    virtual ~KLEnvProbe();

    // Captures the faces from the instances 0..last; 1, or 0 when it cannot. The plain probe captures nothing.
    virtual int32_t Render(const int32_t* handles, int32_t last);
    virtual int32_t GetWidth() const { return 0; }
    virtual int32_t GetHeight() const { return 0; }
    // 1 for a cube.
    virtual int32_t GetTextureType() const { return 0; }
    // A new compiler of the capture's batches (the caller owns it); null for the plain probe.
    virtual KLRenderCompiler* CreateRenderCompiler() const { return nullptr; }
    // Frees the texture object; handle 0.
    void ReleaseTexture();

    KLTextureObject* textureObject = nullptr;  // owned
    int32_t textureHandle = 0;
    int32_t updateInterval = 1;
    float position[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t key = 0;  // what materials ask the probe by: the uid of the record that owns it
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // the parameters: the colour multiplier of parts it serves
    int32_t userWord = 0;  // the owner's: the region whose content owns the probe
    // Set while the texture load is queued; a release then only marks the release pending. The load task
    // clears it on its own thread.
    std::atomic<int32_t> busy{0};
    int32_t releasePending = 0;
};
// Stores the value clamped to 1..50.
void SetEnvProbeUpdateInterval(KLEnvProbe* probe, int32_t value);
