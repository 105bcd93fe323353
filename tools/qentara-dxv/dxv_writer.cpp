#include "tools/qentara-dxv/dxv_writer.h"

#include <cstring>

#include "app/core/byte_io.h"
#include "app/core/hash.h"

namespace {

uint16_t To565(uint32_t argb) {
    const uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

}  // namespace

void DxvSolidBlock(uint32_t argb, uint32_t format, uint8_t* out) {
    uint8_t* colour = out;
    if (format != 1) {
        const uint8_t a = uint8_t(argb >> 24);
        out[0] = a;
        out[1] = a;
        std::memset(out + 2, 0, 6);
        colour = out + 8;
    }
    const uint16_t c = To565(argb);
    colour[0] = uint8_t(c);
    colour[1] = uint8_t(c >> 8);
    colour[2] = uint8_t(c);
    colour[3] = uint8_t(c >> 8);
    std::memset(colour + 4, 0, 4);
}

std::vector<uint8_t> BuildDxvVideo(const DxvVideoDesc& d, DxvBlockColour colour, const void* user) {
    const uint32_t blockBytes = d.format == 1 ? 8 : 16;
    const uint32_t bw = (d.width + 3) / 4, bh = (d.height + 3) / 4;
    const uint32_t exact = bw * bh * blockBytes;
    const uint32_t frameSize = d.frameSize ? d.frameSize : exact;
    ByteWriter w;
    for (uint32_t v : {d.version, kDxvWriterHeaderBytes, d.frames, d.fps, d.format, d.width, d.height, frameSize, 0u})
        w.U32(v);
    w.Zeros(kDxvWriterHeaderBytes - w.Size());
    std::vector<uint8_t> frame(std::max(frameSize, exact));
    for (uint32_t f = 0; f < d.frames; ++f) {
        for (uint32_t by = 0; by < bh; ++by)
            for (uint32_t bx = 0; bx < bw; ++bx)
                DxvSolidBlock(colour(f, bx, by, user), d.format, frame.data() + (size_t(by) * bw + bx) * blockBytes);
        w.Bytes(frame.data(), frameSize);
    }
    return std::move(w.Bytes());
}

uint32_t DxvSolidColour(uint32_t, uint32_t, uint32_t, const void* user) { return *static_cast<const uint32_t*>(user); }

uint32_t DxvPatternColour(uint32_t frame, uint32_t bx, uint32_t by, const void*) {
    if (bx == 0 && by == 0) {
        // Red in steps of 8 and green in steps of 4 survive the 5:6:5 colour exactly.
        return 0xFF000000u | ((frame & 31) << 3 << 16) | (((frame >> 5) & 63) << 2 << 8);
    }
    return ((bx + frame) / 2) % 2 ? 0xFFE0E040u : 0xFF2040C0u;
}

uint32_t DxvTintedPatternColour(uint32_t frame, uint32_t bx, uint32_t, const void* user) {
    return ((bx + frame) / 2) % 2 ? *static_cast<const uint32_t*>(user) : 0xFF202020u;
}

int32_t DxvBlockFrame(const uint8_t* block, uint32_t format) {
    const uint8_t* colour = format == 1 ? block : block + 8;
    const uint16_t c = uint16_t(colour[0] | (colour[1] << 8));
    if ((c & 0x1F) != 0) return -1;
    return int32_t((c >> 11) | (((c >> 5) & 63) << 5));
}

std::vector<uint8_t> BuildDxvIndex(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& videos) {
    ByteWriter w;
    w.U32(uint32_t(videos.size()));
    uint32_t offset = 4 + uint32_t(videos.size()) * 12;
    for (const auto& [name, bytes] : videos) {
        w.U32(HashFileName((name + ".dxv").c_str()));
        w.U32(offset);
        w.U32(uint32_t(bytes.size()));
        offset += uint32_t(bytes.size());
    }
    for (const auto& v : videos) w.Bytes(v.second.data(), v.second.size());
    return std::move(w.Bytes());
}
