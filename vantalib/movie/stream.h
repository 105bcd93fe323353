#pragma once
// The stream a compiled movie is read from, and its memory form. Typed reads and writes are
// little-endian; a read at the end of the stream copies what is left and keeps the rest of its
// destination. The stream notes such short reads and the first damage a reader reports, so the
// loader can refuse a truncated or inconsistent movie.
#include "vantalib/movie/geometry.h"
#include "vantalib/script/string_pool.h"

#include <cstddef>
#include <cstdint>

namespace vantalib {

class CStream {
public:
    virtual ~CStream() = default;
    virtual void ReadS8(int8_t& dst);
    virtual void ReadS16(int16_t& dst);
    virtual void ReadS32(int32_t& dst);
    // Reads up to count bytes; returns the number read.
    virtual uint32_t Read(void* dst, uint32_t count) = 0;
    virtual void ReadU8(uint8_t& dst);
    virtual void ReadU16(uint16_t& dst);
    virtual void ReadU32(uint32_t& dst);
    virtual void ReadFloat(float& dst);
    virtual uint32_t GetSize() const = 0;
    virtual uint32_t GetPosition() const = 0;

    uint32_t Remaining() const {
        const uint32_t size = GetSize(), pos = GetPosition();
        return pos < size ? size - pos : 0;
    }
    // Set once a read came up short.
    bool HadShortRead() const { return m_shortRead; }
    // Notes the first damage a reader finds (a static text) with the position it was found at.
    void NoteDamage(const char* what);
    const char* GetDamage() const { return m_damage; }
    uint32_t GetDamagePosition() const { return m_damagePosition; }
    // Notes why a reader refuses a record it could read (a static text): the movie stops there and
    // keeps what came before, as at a code this player does not read.
    void NoteStop(const char* why) {
        if (!m_stop) m_stop = why;
    }
    const char* GetStop() const { return m_stop; }

protected:
    bool m_shortRead = false;

private:
    const char* m_damage = nullptr;
    uint32_t m_damagePosition = 0;
    const char* m_stop = nullptr;
};

// One block of memory, read from and written to. Writing past the block grows it (the stream
// then owns the new block); the size is the capacity of the block, not the bytes written.
class CRAMStream : public CStream {
public:
    CRAMStream() = default;
    // Over an existing block that the caller keeps.
    CRAMStream(const void* data, uint32_t size);
    CRAMStream(const CRAMStream&) = delete;
    CRAMStream& operator=(const CRAMStream&) = delete;
    ~CRAMStream() override;

    uint32_t Read(void* dst, uint32_t count) override;
    uint32_t GetSize() const override { return m_size; }
    uint32_t GetPosition() const override { return m_position; }

    virtual void WriteS8(int8_t v) { WriteU8(uint8_t(v)); }
    virtual void WriteS16(int16_t v) { WriteU16(uint16_t(v)); }
    virtual void WriteS32(int32_t v) { WriteU32(uint32_t(v)); }
    virtual void WriteU8(uint8_t v) { Write(&v, 1); }
    virtual void WriteU16(uint16_t v);
    virtual void WriteU32(uint32_t v);
    virtual void WriteFloat(float v);
    virtual uint32_t Write(const void* src, uint32_t count);

    void SetPosition(uint32_t position) { m_position = position; }
    const uint8_t* GetData() const { return m_data; }

private:
    uint32_t m_position = 0;
    uint32_t m_size = 0;
    uint8_t* m_data = nullptr;
    bool m_ownsData = false;
};

// Reads a 32-bit count of items of at least minBytes each; false (damage noted) when the count
// exceeds what the rest of the stream can hold.
bool ReadCount(CStream& stream, uint32_t& count, uint32_t minBytes, const char* damage);

// Rectangles are four floats (xmin, ymin, xmax, ymax), matrices six (a, b, tx, c, d, ty), colour
// transforms eight (multiplier and addend of red, green, blue, alpha).
void ReadRect(CStream& stream, CRect& rect);
void WriteRect(CRAMStream& stream, const CRect& rect);
void ReadMatrix(CStream& stream, CMatrix& matrix);
void WriteMatrix(CRAMStream& stream, const CMatrix& matrix);
void ReadCxform(CStream& stream, CCxform& cxform);
void WriteCxform(CRAMStream& stream, const CCxform& cxform);
// Colours are four bytes: red, green, blue, alpha.
void ReadColour(CStream& stream, CRGBA& colour);
void WriteColour(CRAMStream& stream, const CRGBA& colour);

// The result of reading a string of the compiled form.
enum PlayerStringRead {
    kStringDamaged = -1,  // a kind above 1, a count beyond the data or the longest text
    kStringAbsent = 0,    // count 0xFFFFFFFF: the field keeps its value
    kStringRead = 1,
};

// One string: a kind byte (0 8-bit, 1 16-bit characters), a 32-bit character count
// (0xFFFFFFFF: absent), then the characters.
PlayerStringRead ReadPlayerString(CStream& stream, CPooledString& string);
// Writes a string in the same form; null writes an absent one.
void WritePlayerString(CRAMStream& stream, const CPooledString* string);

}  // namespace vantalib
