#include "render/jpeg_decoder_stream.h"

#include <algorithm>
#include <cstring>

uint32_t jpeg_decoder_memory_stream::read(uint8_t* buffer, uint32_t n, bool* endOfStream) {
    if (!buffer) return 0;
    const size_t left = m_size - m_position;
    const size_t count = std::min<size_t>(n, left);
    if (count) std::memcpy(buffer, m_data + m_position, count);
    m_position += count;
    if (endOfStream && left < n) *endOfStream = true;
    return uint32_t(count);
}
