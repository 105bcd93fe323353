#pragma once
// Small renderer records and services that sit between the bigger pieces: a render target with its own
// texture, the hand-over of the overlay text's vertex buffers, the environment-probe base, the lighting code's
// value-list lookup and the JPEG decoder's memory input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/deferred_objects.h"
#include "render/render_target.h"
#include "render/texture_object.h"

// A render target with an embedded texture object. Destruction takes the texture object first, then the
// target (members go in reverse order).
struct KLRenderTargetWithTexture {
    KLRenderTargetWithTexture() = default;
    KLRenderTargetWithTexture(const KLRenderTargetWithTexture& other) { *this = other; }
    // The target and the texture object by their own assignments; the first word and the seven words copied,
    // the second word cleared.
    KLRenderTargetWithTexture& operator=(const KLRenderTargetWithTexture& other);

    KLRenderTargetBase target;
    uint32_t word0 = 0;
    uint32_t word1 = 0;  // cleared on copy
    KLTextureObject texture;
    uint32_t words[7] = {};
};

// The overlay text's pending vertex buffers, in order: each is put on the vertex-buffer queue unless it is
// already there and loses one reference (plain decrement); the list is then empty.
void FlushPendingTextBuffers(std::vector<VLVertexBuffer*>& pending);

// Base of the lighting code's environment probes. Deleting a probe destroys and frees the texture object it
// holds.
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

// The lighting code's global list of 32-bit values; the lighting code points it at its storage.
struct KLLightValueList {
    const uint32_t* values = nullptr;
    int32_t count = 0;
};
extern KLLightValueList LightValueList;
// Position of the value in the list; 0 when it is absent (and for a value at position 0).
int32_t FindInLightList(uint32_t value);

// Input of the JPEG decoder.
class jpeg_decoder_stream {
public:
    virtual ~jpeg_decoder_stream() = default;
    // Copies up to n bytes into buffer: the count copied; sets *endOfStream when fewer than n were left.
    virtual uint32_t read(uint8_t* buffer, uint32_t n, bool* endOfStream) = 0;
};

// Reads from a memory block that outlives the stream.
class jpeg_decoder_memory_stream : public jpeg_decoder_stream {
public:
    jpeg_decoder_memory_stream(const uint8_t* data, size_t size) : m_data(data), m_size(data ? size : 0) {}
    uint32_t read(uint8_t* buffer, uint32_t n, bool* endOfStream) override;
    size_t position() const { return m_position; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};
