#pragma once
// Bounded word streams of map data. The reader stops at the first problem and remembers its
// byte offset (relative to the start of the whole image); every later read returns zero, so a
// section reader may run to its end without checking each word. The writer either fills a
// caller's buffer of known size or only counts, which is how the size operations are made:
// the count of a dry write is the byte size by construction.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/core/byte_io.h"
#include "app/core/engine_array.h"

// A section word read as the float it stores, and back.
inline float WordAsFloat(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}
inline uint32_t FloatAsWord(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Sets a list's count to n, shrinking or growing it (slots past the old count start zeroed); false only when
// growing runs out of memory, the list then as it was.
template <class T, int G>
bool ZWSetListCount(KLTArrayOf<T, G>& list, uint32_t n) {
    if (n > uint32_t(INT32_MAX)) return false;
    list.Resize(int(n));
    return list.Count() == int(n);
}

class ZWWordReader {
public:
    ZWWordReader(const uint8_t* data, size_t size, size_t baseOffset = 0)
        : m_reader(data, size), m_base(baseOffset) {}

    bool Ok() const { return !m_failed; }
    // Offset of the first problem from the start of the image.
    size_t FailOffset() const { return m_failOffset; }
    size_t Pos() const { return m_reader.Pos(); }
    size_t Offset() const { return m_base + m_reader.Pos(); }
    size_t RemainingWords() const { return m_failed ? 0 : m_reader.Remaining() / 4; }
    size_t RemainingBytes() const { return m_failed ? 0 : m_reader.Remaining(); }
    const uint8_t* Data() const { return m_reader.Data(); }

    void Fail() { FailAt(Offset()); }
    void FailAt(size_t offset) {
        if (m_failed) return;
        m_failed = true;
        m_failOffset = offset;
    }

    uint32_t U32() {
        uint32_t v = 0;
        if (m_failed) return 0;
        if (!m_reader.U32(v)) FailAt(m_base + m_reader.Size());
        return v;
    }
    int32_t I32() { return int32_t(U32()); }
    float F32() {
        uint32_t u = U32();
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    // n words; when they are not all there, those that are, then zeros from the failure on.
    void Words(uint32_t* out, size_t n) {
        if (!m_failed && n <= RemainingWords()) {
            const uint8_t* p = m_reader.Take(n * 4);
            for (size_t i = 0; i < n; ++i) out[i] = LoadLE32(p + 4 * i);
            return;
        }
        for (size_t i = 0; i < n; ++i) out[i] = U32();
    }
    // A count of records that each take at least minWords words: refused when the records
    // cannot fit in what remains.
    uint32_t Count(uint32_t minWords) {
        size_t at = Offset();
        uint32_t n = U32();
        if (!CheckCount(n, minWords)) {
            FailAt(at);
            return 0;
        }
        return n;
    }
    bool CheckCount(uint64_t n, uint32_t minWords) {
        if (m_failed) return false;
        if (minWords == 0) minWords = 1;
        if (n * minWords > RemainingWords()) {
            Fail();
            return false;
        }
        return true;
    }
    // n bytes padded to a whole word; null (and failed) when they are not all there.
    const uint8_t* PaddedBytes(uint64_t n) {
        if (m_failed) return nullptr;
        uint64_t padded = (n + 3) & ~uint64_t(3);
        if (padded > m_reader.Remaining()) {
            Fail();
            return nullptr;
        }
        return m_reader.Take(size_t(padded));
    }
    // A fixed name field that must hold its terminator; the copy is always terminated.
    bool Name(char* out, size_t fieldBytes) {
        size_t at = Offset();
        const uint8_t* p = PaddedBytes(fieldBytes);
        if (!p) {
            if (out) out[0] = 0;
            return false;
        }
        const void* nul = std::memchr(p, 0, fieldBytes);
        if (!nul) {
            FailAt(at);
            if (out) out[0] = 0;
            return false;
        }
        if (out) std::memcpy(out, p, size_t(static_cast<const uint8_t*>(nul) - p) + 1);
        return true;
    }
    bool Skip(uint64_t words) {
        if (m_failed) return false;
        if (words > RemainingWords()) {
            Fail();
            return false;
        }
        m_reader.Skip(size_t(words * 4));
        return true;
    }

private:
    ByteReader m_reader;
    size_t m_base;
    bool m_failed = false;
    size_t m_failOffset = 0;
};

class ZWWordWriter {
public:
    // out null: count only.
    ZWWordWriter(uint8_t* out = nullptr, size_t capacity = 0) : m_out(out), m_capacity(capacity) {}

    size_t Size() const { return m_pos; }
    // False when a buffer was given and the output did not fit (nothing past it was written).
    bool Ok() const { return !m_overflow; }

    void U32(uint32_t v) {
        if (m_out) {
            if (m_pos + 4 <= m_capacity) StoreLE32(m_out + m_pos, v);
            else m_overflow = true;
        }
        m_pos += 4;
    }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void F32(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        U32(u);
    }
    void Words(const uint32_t* w, size_t n) {
        for (size_t i = 0; i < n; ++i) U32(w ? w[i] : 0);
    }
    // n bytes then zero padding to a whole word.
    void PaddedBytes(const void* bytes, size_t n) {
        size_t padded = (n + 3) & ~size_t(3);
        if (m_out) {
            if (m_pos + padded <= m_capacity) {
                if (n && bytes) std::memcpy(m_out + m_pos, bytes, n);
                else if (n) std::memset(m_out + m_pos, 0, n);
                std::memset(m_out + m_pos + n, 0, padded - n);
            } else {
                m_overflow = true;
            }
        }
        m_pos += padded;
    }
    // A name into a fixed field: cut to fieldBytes - 1 characters, zero-filled.
    void Name(const char* text, size_t fieldBytes) {
        char field[256] = {};
        if (fieldBytes > sizeof field) fieldBytes = sizeof field;
        if (text) {
            size_t n = strnlen(text, fieldBytes - 1);
            std::memcpy(field, text, n);
        }
        PaddedBytes(field, fieldBytes);
    }

private:
    uint8_t* m_out;
    size_t m_capacity;
    size_t m_pos = 0;
    bool m_overflow = false;
};
