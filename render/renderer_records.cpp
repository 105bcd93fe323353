#include "render/renderer_records.h"

#include <algorithm>
#include <cstring>

KLLightValueList LightValueList;

KLRenderTargetWithTexture& KLRenderTargetWithTexture::operator=(const KLRenderTargetWithTexture& other) {
    if (this == &other) return *this;
    target = other.target;
    word0 = other.word0;
    word1 = 0;
    texture = other.texture;
    std::memcpy(words, other.words, sizeof words);
    return *this;
}

void FlushPendingTextBuffers(std::vector<VLVertexBuffer*>& pending) {
    // Release queues the buffer (once) under the deferred objects' lock and lowers its count.
    for (VLVertexBuffer* buffer : pending)
        if (buffer) buffer->Release();
    pending.clear();
}

KLEnvProbe::~KLEnvProbe() { delete textureObject; }

void SetEnvProbeUpdateInterval(KLEnvProbe* probe, int32_t value) {
    if (probe) probe->updateInterval = std::clamp(value, 1, 50);
}

int32_t FindInLightList(uint32_t value) {
    if (!LightValueList.values) return 0;
    for (int32_t i = 0; i < LightValueList.count; ++i)
        if (LightValueList.values[i] == value) return i;
    return 0;
}

uint32_t jpeg_decoder_memory_stream::read(uint8_t* buffer, uint32_t n, bool* endOfStream) {
    if (!buffer) return 0;
    const size_t left = m_size - m_position;
    const size_t count = std::min<size_t>(n, left);
    if (count) std::memcpy(buffer, m_data + m_position, count);
    m_position += count;
    if (endOfStream && left < n) *endOfStream = true;
    return uint32_t(count);
}
