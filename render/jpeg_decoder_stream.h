#pragma once
// Input of the JPEG decoder, and its memory form.
#include <cstddef>
#include <cstdint>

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
