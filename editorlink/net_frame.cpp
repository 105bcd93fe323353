#include "editorlink/net_frame.h"

#include <algorithm>
#include <cstring>

#include "app/core/byte_io.h"

bool ZWNetIsKnownId(uint32_t id) {
    switch (id >> 28) {
    case 1: return id >= 0x10000001u && id <= 0x10000034u;
    case 2:
    case 3:
    case 4: return true;
    default: break;
    }
    return id == 0x8886u || id == 0x8887u || id == 0x8888u || id == 0x8889u || id == kZWNetKeepAliveWorld ||
           id == kZWNetKeepAliveEditor;
}

void ZWNetWriteFrame(std::vector<uint8_t>& out, uint32_t id, const void* payload, uint32_t size, bool trailer,
                     uint32_t trailerValue) {
    const size_t at = out.size();
    out.resize(at + 8 + size + (trailer ? 8 : 0));
    StoreLE32(out.data() + at, id);
    StoreLE32(out.data() + at + 4, size);
    if (size && payload) std::memcpy(out.data() + at + 8, payload, size);
    if (trailer) {
        StoreLE32(out.data() + at + 8 + size, kZWNetTrailerMarker);
        StoreLE32(out.data() + at + 12 + size, trailerValue);
    }
}

std::vector<uint8_t> ZWNetMakeFrame(uint32_t id, const void* payload, uint32_t size) {
    std::vector<uint8_t> out;
    ZWNetWriteFrame(out, id, payload, size);
    return out;
}

void ZWNetFrameReader::Clear() {
    m_start = m_held = 0;
    m_afterFrame = false;
    m_error = "";
}

void ZWNetFrameReader::Compact() {
    if (m_start == 0) return;
    std::memmove(m_buffer.data(), m_buffer.data() + m_start, m_held - m_start);
    m_held -= m_start;
    m_start = 0;
}

uint8_t* ZWNetFrameReader::Reserve(size_t want) {
    Compact();
    if (m_held == 0 && m_buffer.size() > (size_t(1) << 20)) std::vector<uint8_t>().swap(m_buffer);
    const size_t needed = m_held + want;
    if (m_buffer.size() < needed) {
        size_t grown = std::max(needed, 2 * m_held) + kZWNetBufferMargin;
        // Past the frame under way (its header in and within the cap) a buffer need not go: the next frame's bytes
        // wait for the next read.
        if (m_held >= 8 && ZWNetPayloadLength(m_buffer.data()) <= m_cap)
            grown = std::min(grown, std::max(needed, Expected()) + kZWNetBufferMargin);
        m_buffer.resize(grown);
    }
    return m_buffer.data() + m_held;
}

void ZWNetFrameReader::Append(const uint8_t* data, size_t size) {
    if (!size) return;
    std::memcpy(Reserve(size), data, size);
    Commit(size);
}

size_t ZWNetFrameReader::Expected() const {
    if (Held() < 8) return 8;
    return 8 + size_t(LoadLE32(m_buffer.data() + m_start + 4));
}

int ZWNetFrameReader::Next(const uint8_t** frame, size_t* total) {
    for (;;) {
        const size_t held = Held();
        const uint8_t* p = m_buffer.data() + m_start;
        // A trailer split from its frame: the frame went out without it; its 8 bytes are passed over.
        if (m_afterFrame && held >= 4 && LoadLE32(p) == kZWNetTrailerMarker) {
            if (held < 8) return kZWNetNeedMore;
            m_start += 8;
            m_afterFrame = false;
            continue;
        }
        if (held < 8) return kZWNetNeedMore;
        m_afterFrame = false;
        const uint32_t id = LoadLE32(p), length = LoadLE32(p + 4);
        if (!ZWNetIsKnownId(id)) {
            m_error = "unknown message id";
            return kZWNetBadFrame;
        }
        if (length % 4 != 0) {
            m_error = "payload length not a whole number of words";
            return kZWNetBadFrame;
        }
        if (length > m_cap) {
            m_error = "message over the size limit";
            return kZWNetBadFrame;
        }
        size_t size = 8 + size_t(length);
        if (held < size) return kZWNetNeedMore;
        // The word behind the payload tells whether a trailer follows; while only part of it is in, the frame
        // waits. A frame that ends exactly at the held bytes goes at once, and a trailer arriving after it is
        // passed over.
        if (held > size && held < size + 4) return kZWNetNeedMore;
        if (held >= size + 4 && LoadLE32(p + size) == kZWNetTrailerMarker) {
            if (held < size + 8) return kZWNetNeedMore;
            size += 8;
        } else if (held == size) {
            m_afterFrame = true;
        }
        *frame = p;
        *total = size;
        m_start += size;
        if (m_start == m_held) m_start = m_held = 0;
        return kZWNetFrame;
    }
}

int ZWNetCheckDatagram(const uint8_t* data, size_t size, uint32_t cap) {
    if (!data || size < 8) return 0;
    const uint32_t id = LoadLE32(data), length = LoadLE32(data + 4);
    if (!ZWNetIsKnownId(id) || length % 4 != 0 || length > cap) return 0;
    if (size == 8 + size_t(length)) return 1;
    return size == 16 + size_t(length) && LoadLE32(data + 8 + length) == kZWNetTrailerMarker;
}

uint32_t ZWNetPayloadLength(const uint8_t* message) { return message ? LoadLE32(message + 4) : 0; }
