#pragma once
// Bounded little-endian reader and writer for every file and wire format.
// Readers never look past their end: a short read fails and leaves the value zero.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const void* data, size_t size) : m_data(static_cast<const uint8_t*>(data)), m_size(size) {}

    size_t Size() const { return m_size; }
    size_t Pos() const { return m_pos; }
    size_t Remaining() const { return m_size - m_pos; }
    bool Failed() const { return m_failed; }
    const uint8_t* Data() const { return m_data; }

    // Moves to an absolute offset; fails (and stays) when past the end.
    bool Seek(size_t pos) {
        if (pos > m_size) { m_failed = true; return false; }
        m_pos = pos;
        return true;
    }
    bool Skip(size_t n) {
        if (n > Remaining()) { m_failed = true; m_pos = m_size; return false; }
        m_pos += n;
        return true;
    }
    bool ReadBytes(void* out, size_t n) {
        if (n > Remaining()) { m_failed = true; if (n) std::memset(out, 0, n); m_pos = m_size; return false; }
        if (n) std::memcpy(out, m_data + m_pos, n);
        m_pos += n;
        return true;
    }
    // Pointer to the next n bytes without copying, or null when fewer remain.
    const uint8_t* Take(size_t n) {
        if (n > Remaining()) { m_failed = true; m_pos = m_size; return nullptr; }
        const uint8_t* p = m_data + m_pos;
        m_pos += n;
        return p;
    }
    bool U8(uint8_t& v) { uint8_t b[1]; bool ok = ReadBytes(b, 1); v = b[0]; return ok; }
    bool U16(uint16_t& v) {
        uint8_t b[2]; bool ok = ReadBytes(b, 2);
        v = uint16_t(b[0] | (b[1] << 8));
        return ok;
    }
    bool U32(uint32_t& v) {
        uint8_t b[4]; bool ok = ReadBytes(b, 4);
        v = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
        return ok;
    }
    bool U64(uint64_t& v) {
        uint32_t lo = 0, hi = 0; bool ok = U32(lo) && U32(hi);
        v = (uint64_t(hi) << 32) | lo;
        return ok;
    }
    bool I16(int16_t& v) { uint16_t u; bool ok = U16(u); v = int16_t(u); return ok; }
    bool I32(int32_t& v) { uint32_t u; bool ok = U32(u); v = int32_t(u); return ok; }
    bool F32(float& v) { uint32_t u; bool ok = U32(u); std::memcpy(&v, &u, 4); return ok; }

private:
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_pos = 0;
    bool m_failed = false;
};

class ByteWriter {
public:
    std::vector<uint8_t>& Bytes() { return m_bytes; }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    size_t Size() const { return m_bytes.size(); }

    void Bytes(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        m_bytes.insert(m_bytes.end(), b, b + n);
    }
    void Zeros(size_t n) { m_bytes.insert(m_bytes.end(), n, 0); }
    void U8(uint8_t v) { m_bytes.push_back(v); }
    void U16(uint16_t v) { U8(uint8_t(v)); U8(uint8_t(v >> 8)); }
    void U32(uint32_t v) { U16(uint16_t(v)); U16(uint16_t(v >> 16)); }
    void U64(uint64_t v) { U32(uint32_t(v)); U32(uint32_t(v >> 32)); }
    void I16(int16_t v) { U16(uint16_t(v)); }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void F32(float v) { uint32_t u; std::memcpy(&u, &v, 4); U32(u); }
    // Overwrites a 32-bit word already written (sizes patched after the fact).
    void PatchU32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) m_bytes[at + i] = uint8_t(v >> (8 * i));
    }

private:
    std::vector<uint8_t> m_bytes;
};

inline uint32_t LoadLE32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void StoreLE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
