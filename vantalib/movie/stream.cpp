#include "vantalib/movie/stream.h"

#include "app/core/byte_io.h"

#include <cstdlib>
#include <type_traits>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace vantalib {

namespace {

// Reads n bytes over the little-endian bytes of the current value, so a short read keeps
// the upper bytes of the destination.
template <typename T>
void ReadLittle(CStream& s, T& dst) {
    using U = std::make_unsigned_t<T>;
    U value = U(dst);
    uint8_t bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = uint8_t(uint64_t(value) >> (8 * i));
    s.Read(bytes, sizeof(T));
    uint64_t out = 0;
    for (size_t i = 0; i < sizeof(T); ++i) out |= uint64_t(bytes[i]) << (8 * i);
    dst = T(U(out));
}

}  // namespace

void CStream::ReadS8(int8_t& dst) { ReadLittle(*this, dst); }
void CStream::ReadS16(int16_t& dst) { ReadLittle(*this, dst); }
void CStream::ReadS32(int32_t& dst) { ReadLittle(*this, dst); }
void CStream::ReadU8(uint8_t& dst) { ReadLittle(*this, dst); }
void CStream::ReadU16(uint16_t& dst) { ReadLittle(*this, dst); }
void CStream::ReadU32(uint32_t& dst) { ReadLittle(*this, dst); }

void CStream::ReadFloat(float& dst) {
    uint32_t bits;
    std::memcpy(&bits, &dst, 4);
    ReadU32(bits);
    std::memcpy(&dst, &bits, 4);
}

void CStream::NoteDamage(const char* what) {
    if (m_damage) return;
    m_damage = what;
    m_damagePosition = GetPosition();
}

CRAMStream::CRAMStream(const void* data, uint32_t size)
    : m_size(size), m_data(static_cast<uint8_t*>(const_cast<void*>(data))) {}

CRAMStream::~CRAMStream() {
    if (m_ownsData) std::free(m_data);
}

uint32_t CRAMStream::Read(void* dst, uint32_t count) {
    if (m_position >= m_size) {
        if (count) m_shortRead = true;
        return 0;
    }
    if (count >= m_size - m_position) {
        if (count > m_size - m_position) m_shortRead = true;
        count = m_size - m_position;
    }
    if (count == 0) return 0;
    ByteReader reader(m_data, m_size);
    reader.Seek(m_position);
    reader.ReadBytes(dst, count);
    m_position += count;
    return count;
}

void CRAMStream::WriteU16(uint16_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    Write(b, 2);
}

void CRAMStream::WriteU32(uint32_t v) {
    uint8_t b[4];
    StoreLE32(b, v);
    Write(b, 4);
}

void CRAMStream::WriteFloat(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    WriteU32(bits);
}

uint32_t CRAMStream::Write(const void* src, uint32_t count) {
    const uint64_t end = uint64_t(m_position) + count;
    uint64_t capacity = m_size;
    if (m_size == 0 && end <= 65536) {
        capacity = 65536;
    } else {
        if (capacity == 0) capacity = 65536;
        while (end >= capacity) capacity *= 2;
    }
    if (capacity > UINT32_MAX) return 0;
    if (capacity != m_size) {
        auto* block = static_cast<uint8_t*>(std::calloc(size_t(capacity), 1));
        if (!block) return 0;
        if (m_data && m_size) std::memcpy(block, m_data, m_size);
        if (m_ownsData) std::free(m_data);
        m_data = block;
        m_ownsData = true;
        m_size = uint32_t(capacity);
    }
    if (count) std::memcpy(m_data + m_position, src, count);
    m_position += count;
    return count;
}

bool ReadCount(CStream& stream, uint32_t& count, uint32_t minBytes, const char* damage) {
    count = 0;
    stream.ReadU32(count);
    if (stream.HadShortRead()) return false;
    if (count > uint32_t(INT32_MAX) || uint64_t(count) * minBytes > stream.Remaining()) {
        stream.NoteDamage(damage);
        return false;
    }
    return true;
}

namespace {

void ReadFloats(CStream& s, std::initializer_list<float*> fields) {
    for (float* f : fields) s.ReadFloat(*f);
}

void WriteFloats(CRAMStream& s, std::initializer_list<float> fields) {
    for (float f : fields) s.WriteFloat(f);
}

}  // namespace

void ReadRect(CStream& s, CRect& r) { ReadFloats(s, {&r.xmin, &r.ymin, &r.xmax, &r.ymax}); }
void WriteRect(CRAMStream& s, const CRect& r) { WriteFloats(s, {r.xmin, r.ymin, r.xmax, r.ymax}); }
void ReadMatrix(CStream& s, CMatrix& m) { ReadFloats(s, {&m.a, &m.b, &m.tx, &m.c, &m.d, &m.ty}); }
void WriteMatrix(CRAMStream& s, const CMatrix& m) { WriteFloats(s, {m.a, m.b, m.tx, m.c, m.d, m.ty}); }
void ReadCxform(CStream& s, CCxform& c) { ReadFloats(s, {&c.rm, &c.ra, &c.gm, &c.ga, &c.bm, &c.ba, &c.am, &c.aa}); }
void WriteCxform(CRAMStream& s, const CCxform& c) { WriteFloats(s, {c.rm, c.ra, c.gm, c.ga, c.bm, c.ba, c.am, c.aa}); }

void ReadColour(CStream& s, CRGBA& c) {
    for (uint8_t* v : {&c.r, &c.g, &c.b, &c.a}) s.ReadU8(*v);
}

void WriteColour(CRAMStream& s, const CRGBA& c) {
    for (uint8_t v : {c.r, c.g, c.b, c.a}) s.WriteU8(v);
}

PlayerStringRead ReadPlayerString(CStream& stream, CPooledString& string) {
    uint8_t kind = 42;
    uint32_t count = 0xFFFFFFFFu;
    stream.ReadU8(kind);
    stream.ReadU32(count);
    if (stream.HadShortRead()) {
        stream.NoteDamage("a string runs past the end of the data");
        return kStringDamaged;
    }
    if (kind > 1) {
        stream.NoteDamage("a string has an unknown kind");
        return kStringDamaged;
    }
    if (count == 0xFFFFFFFFu) return kStringAbsent;
    if (count > uint32_t(kMaxPooledStringLength) || uint64_t(count) * (kind + 1) > stream.Remaining()) {
        stream.NoteDamage("a string is longer than the data or the longest text");
        return kStringDamaged;
    }
    string = CPooledString::MakeEmpty(kind == 1);
    if (count == 0) return kStringRead;
    if (kind == 1) {
        std::vector<uint16_t> codes(count);
        for (uint32_t i = 0; i < count; ++i) {
            int16_t unit = 0;
            stream.ReadS16(unit);
            codes[i] = uint16_t(unit);
        }
        string.AssignWide(codes.data(), int32_t(count));
    } else {
        std::vector<char> bytes(count);
        stream.Read(bytes.data(), count);
        string.Assign(bytes.data(), int32_t(count));
    }
    return kStringRead;
}

void WritePlayerString(CRAMStream& stream, const CPooledString* string) {
    if (!string) {
        stream.WriteU8(0);
        stream.WriteU32(0xFFFFFFFFu);
        return;
    }
    const int32_t n = string->Length();
    stream.WriteU8(string->IsWide() ? 1 : 0);
    stream.WriteU32(uint32_t(n));
    for (int32_t i = 0; i < n; ++i) {
        if (string->IsWide()) stream.WriteU16(uint16_t(string->CharAt(i)));
        else stream.WriteU8(uint8_t(string->CharAt(i)));
    }
}

}  // namespace vantalib
