#include "models/images/jpeg_images.h"

#include "app/core/file_layer.h"
#include "models/images/jpeg_decoder.h"

#include <cstring>

int32_t ReadFileToSlot(const char* path, JpegImageSlot& slot) {
    std::vector<uint8_t> bytes;
    if (!path || EngineFileReadWhole(path, bytes) != 1) return 0;
    slot.bytes = std::move(bytes);
    return 1;
}

bool DecodeJpegInfo(const void* data, size_t size, int32_t& width, int32_t& height, int32_t& components) {
    width = height = components = 0;
    if (!data || !size) return false;
    jpeg_decoder_memory_stream stream(static_cast<const uint8_t*>(data), size);
    JpegDecoder decoder(&stream);
    if (decoder.GetStatus()) return false;
    width = decoder.GetWidth();
    height = decoder.GetHeight();
    components = decoder.GetComponentCount();
    return true;
}

namespace {

// Decodes a side x side image of the wanted component count, all of it, into samples (1 or 3 bytes a pixel).
// The caller's buffer is written only after the whole image decoded, so a failure midway leaves it as it was.
bool DecodeSamples(const void* data, size_t size, int32_t wantComponents, int32_t side, std::vector<uint8_t>& out) {
    if (!data || !size || side <= 0) return false;
    jpeg_decoder_memory_stream stream(static_cast<const uint8_t*>(data), size);
    JpegDecoder decoder(&stream);
    if (decoder.GetStatus() || decoder.GetComponentCount() != wantComponents) return false;
    if (decoder.GetWidth() != side || decoder.GetHeight() != side) return false;
    if (decoder.BeginDecoding() != 0) return false;
    const int32_t step = decoder.GetBytesPerPixel();
    out.assign(size_t(side) * size_t(side) * size_t(wantComponents), 0);
    for (int32_t row = 0; row < side; ++row) {
        const void* line = nullptr;
        uint32_t length = 0;
        if (decoder.Decode(&line, &length) != 0 || length < uint32_t(side * step)) return false;
        const uint8_t* in = static_cast<const uint8_t*>(line);
        uint8_t* dst = out.data() + size_t(row) * size_t(side) * size_t(wantComponents);
        for (int32_t x = 0; x < side; ++x) {
            for (int32_t c = 0; c < wantComponents; ++c) dst[x * wantComponents + c] = in[x * step + c];
        }
    }
    return true;
}

}  // namespace

int32_t DecodeJpegAlpha(const void* data, size_t size, uint8_t* pixels, int32_t side) {
    std::vector<uint8_t> samples;
    if (!pixels || !DecodeSamples(data, size, 1, side, samples)) return 0;
    const size_t count = size_t(side) * size_t(side);
    for (size_t i = 0; i < count; ++i) pixels[i * 4 + 3] = samples[i];
    return 1;
}

int32_t DecodeJpegColour(const void* data, size_t size, uint8_t* pixels, int32_t side) {
    std::vector<uint8_t> samples;
    if (!pixels || !DecodeSamples(data, size, 3, side, samples)) return 0;
    const size_t count = size_t(side) * size_t(side);
    for (size_t i = 0; i < count; ++i) {
        pixels[i * 4 + 0] = samples[i * 3 + 2];
        pixels[i * 4 + 1] = samples[i * 3 + 1];
        pixels[i * 4 + 2] = samples[i * 3 + 0];
    }
    return 1;
}
