#pragma once
// Small WebM files built element by element (for the reader's edge cases and the fuzz seeds), and the reader
// over bytes in memory.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "audio/video/webm_reader.h"

using Bytes = std::vector<uint8_t>;

namespace webm {

inline void PutId(Bytes& out, uint64_t id) {
    int n = 1;
    while (n < 8 && (id >> (8 * n))) ++n;
    for (int i = n - 1; i >= 0; --i) out.push_back(uint8_t(id >> (8 * i)));
}
// An EBML number of `len` bytes (0: the shortest).
inline void PutSize(Bytes& out, uint64_t v, int len = 0) {
    if (!len) {
        len = 1;
        while (len < 8 && v >= (uint64_t(1) << (7 * len)) - 1) ++len;
    }
    const uint64_t marked = v | (uint64_t(1) << (7 * len));
    for (int i = len - 1; i >= 0; --i) out.push_back(uint8_t(marked >> (8 * i)));
}
inline Bytes El(uint64_t id, const Bytes& payload) {
    Bytes out;
    PutId(out, id);
    PutSize(out, payload.size());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}
// A master of unknown size.
inline Bytes Unknown(uint64_t id, const Bytes& payload) {
    Bytes out;
    PutId(out, id);
    out.push_back(0x01);
    for (int i = 0; i < 7; ++i) out.push_back(0xFF);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline Bytes Uint(uint64_t id, uint64_t v) {
    Bytes p;
    int n = 1;
    while (n < 8 && (v >> (8 * n))) ++n;
    for (int i = n - 1; i >= 0; --i) p.push_back(uint8_t(v >> (8 * i)));
    return El(id, p);
}
inline Bytes Str(uint64_t id, const std::string& s) { return El(id, Bytes(s.begin(), s.end())); }
inline Bytes Float(uint64_t id, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    Bytes p;
    for (int i = 7; i >= 0; --i) p.push_back(uint8_t(u >> (8 * i)));
    return El(id, p);
}

inline Bytes Header(const std::string& docType = "webm") {
    return El(0x1A45DFA3, Cat({Uint(0x4286, 1), Uint(0x42F7, 1), docType.empty() ? Bytes{} : Str(0x4282, docType),
                               Uint(0x4285, 2)}));
}
inline Bytes VideoTrack(uint64_t number, uint32_t w, uint32_t h, uint64_t type = 1) {
    return El(0xAE, Cat({Uint(0xD7, number), Uint(0x83, type), Str(0x86, "V_VP8"), El(0xE0, Cat({Uint(0xB0, w), Uint(0xBA, h)}))}));
}
inline Bytes AudioTrack(uint64_t number, const Bytes& codecPrivate, double rate = 44100.0, uint64_t channels = 2) {
    return El(0xAE, Cat({Uint(0xD7, number), Uint(0x83, 2), Str(0x86, "A_VORBIS"), El(0x63A2, codecPrivate),
                         El(0xE1, Cat({Float(0xB5, rate), Uint(0x9F, channels)}))}));
}
inline Bytes Info(uint64_t scale = 1000000) { return El(0x1549A966, Uint(0x2AD7B1, scale)); }
inline Bytes Tracks(std::initializer_list<Bytes> entries) { return El(0x1654AE6B, Cat(entries)); }
// A block's body: track, timecode, flags, then the lacing head and frames as given.
inline Bytes BlockBody(uint64_t track, int16_t timecode, uint8_t flags, const Bytes& rest) {
    Bytes b;
    PutSize(b, track);
    b.push_back(uint8_t(uint16_t(timecode) >> 8));
    b.push_back(uint8_t(timecode));
    b.push_back(flags);
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}
inline Bytes Simple(uint64_t track, int16_t timecode, const Bytes& frame) {
    return El(0xA3, BlockBody(track, timecode, 0x80, frame));
}
inline Bytes Cluster(uint64_t timecode, std::initializer_list<Bytes> blocks) {
    return El(0x1F43B675, Cat({Uint(0xE7, timecode), Cat(blocks)}));
}
inline Bytes File(const Bytes& header, const Bytes& segmentBody) { return Cat({header, El(0x18538067, segmentBody)}); }
// One video track of 16 x 16 and the clusters given.
inline Bytes SimpleFile(std::initializer_list<Bytes> clusters) {
    return File(Header(), Cat({Info(), Tracks({VideoTrack(1, 16, 16)}), Cat(clusters)}));
}

// The reader over bytes in memory.
struct Memory {
    Bytes bytes;
    size_t pos = 0;
    static int Read(void* dst, size_t n, void* user) {
        auto* m = static_cast<Memory*>(user);
        if (n > m->bytes.size() - m->pos) {
            m->pos = m->bytes.size();
            return 0;
        }
        std::memcpy(dst, m->bytes.data() + m->pos, n);
        m->pos += n;
        return 1;
    }
    static int Seek(int64_t offset, int origin, void* user) {
        auto* m = static_cast<Memory*>(user);
        const int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(m->pos) : int64_t(m->bytes.size());
        const int64_t to = base + offset;
        if (to < 0 || to > int64_t(m->bytes.size())) return -1;
        m->pos = size_t(to);
        return 0;
    }
    static int64_t Tell(void* user) { return int64_t(static_cast<Memory*>(user)->pos); }
    WebmIo Io() { return WebmIo{Read, Seek, Tell, this}; }
};

// Every packet of a file until the end (1 per packet) or damage; the result of the last ReadPacket.
struct Frame {
    int track;
    int64_t timestamp;
    uint32_t size;
};
inline int ReadAll(WebmReader* r, std::vector<Frame>* frames) {
    for (;;) {
        WebmPacket* p = nullptr;
        const int rc = r->ReadPacket(&p);
        if (rc != 1) return rc;
        for (uint32_t f = 0; f < p->frameCount; ++f) frames->push_back({p->track, p->timestamp, p->frames[f].size});
        WebmReader::FreePacket(p);
    }
}

}  // namespace webm
