#pragma once
// The process-wide string pool and the one-word string handle into it. Every text the player
// keeps (names, string values, labels) is a CPooledString; the characters live in one of two
// heap buffers that the pool bump-allocates and compacts into each other.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vantalib {

// Longest text a handle holds, in characters.
inline constexpr int32_t kMaxPooledStringLength = 32764;

class CStringPool {
public:
    static constexpr int32_t kInitialIds = 10000;
    static constexpr int32_t kIdGrowth = 1024;
    static constexpr uint32_t kInitialHeap = 300000;
    static constexpr uint32_t kMinHeapGrowth = 10000;
    static constexpr uint32_t kMinFreeAfterCompact = 20000;

    CStringPool();
    ~CStringPool();
    CStringPool(const CStringPool&) = delete;
    CStringPool& operator=(const CStringPool&) = delete;

    // Takes an id for n bytes (n >= 2), compacting and growing as needed; -1 only when the
    // C library allocator fails.
    int32_t AllocateId(uint32_t n);
    // Returns an id; the bytes come back at once only when they are the last in the heap.
    void ReleaseId(int32_t id);
    // Shrinks the recorded size of an id whose text was cut in place.
    void ShrinkId(int32_t id, uint32_t n);
    // Makes room for n bytes so that the next allocation of n bytes neither compacts nor grows.
    void Reserve(uint32_t n);
    // Copies every live string, in ascending id order, into the other buffer.
    void Compact();

    // Address of an id's characters, null for a free or unknown id. Valid until the next
    // allocation (which may compact).
    uint8_t* Address(int32_t id) const;
    uint32_t Size(int32_t id) const;

    int32_t TableSize() const { return m_tableSize; }
    int32_t LiveIds() const { return m_liveIds; }
    uint32_t HeapCapacity() const { return m_capacity; }
    uint32_t HeapUsed() const { return m_top; }
    // True while p points into the active buffer.
    bool Holds(const void* p) const;

private:
    bool GrowTables(int32_t newSize);
    bool GrowHeap(uint32_t k);

    uint32_t* m_offsets = nullptr;  // offset of each id's text in the active buffer
    uint16_t* m_sizes = nullptr;    // 0 for a free id
    int32_t* m_freeIds = nullptr;
    int32_t m_freeTop = -2;         // -2: not filled yet; -1: empty
    int32_t m_tableSize = 0;
    int32_t m_liveIds = 0;
    uint8_t* m_buffers[2] = {nullptr, nullptr};
    int m_active = 0;
    uint32_t m_top = 0;
    uint32_t m_capacity = 0;
};

// The one pool of the process; created on first use and kept until exit.
CStringPool& StringPool();

// A handle: bit 31 marks 16-bit characters, bits 0-30 the pool id; an id with bit 30 set
// (negative as a 31-bit number) means no string, which behaves as the empty text. A handle owns
// its id alone: copies take a new id and copy the characters.
class CPooledString {
public:
    static constexpr uint32_t kWideFlag = 0x80000000u;
    static constexpr uint32_t kNoString = 0x7FFFFFFFu;

    CPooledString() = default;
    explicit CPooledString(const char* text, int32_t length = -1) { Assign(text, length); }
    explicit CPooledString(const uint16_t* text, int32_t length = -1) {
        m_handle = kNoString | kWideFlag;
        AssignWide(text, length);
    }
    CPooledString(const CPooledString& other) { Copy(other); }
    CPooledString(CPooledString&& other) noexcept : m_handle(other.m_handle) {
        other.m_handle = (other.m_handle & kWideFlag) | kNoString;
    }
    CPooledString& operator=(const CPooledString& other) {
        if (this != &other) Copy(other);
        return *this;
    }
    CPooledString& operator=(CPooledString&& other) noexcept;
    ~CPooledString() { Release(); }

    // An empty handle of the given width.
    static CPooledString MakeEmpty(bool wide) {
        CPooledString s;
        if (wide) s.m_handle = kNoString | kWideFlag;
        return s;
    }

    uint32_t Handle() const { return m_handle; }
    bool IsWide() const { return (m_handle & kWideFlag) != 0; }
    bool HasString() const { return Id() >= 0; }
    int32_t Length() const;
    // The code at i; 0 at or past the length.
    uint32_t CharAt(int32_t i) const;
    // Address of the characters (uint8_t or uint16_t codes), null for no string. Valid until
    // the next string operation that allocates.
    const void* Text() const;
    const char* CStr() const;  // narrow text or ""; null for a wide string
    // Address of the 16-bit code at i of a wide string; null when narrow, missing or past the
    // stored length.
    const uint16_t* WideCharAddress(int32_t i) const;

    // From 8-bit text and a length (-1: up to the NUL); bytes are widened into a wide handle.
    bool Assign(const char* text, int32_t length = -1);
    // From 16-bit text; codes above 255 are dropped into a narrow handle.
    bool AssignWide(const uint16_t* text, int32_t length = -1);
    // Takes the source's width and a copy of its characters under a new id.
    bool Copy(const CPooledString& source);
    bool AssignInt(int32_t value);
    bool AppendText(const char* text, int32_t length = -1);
    bool AppendWideText(const uint16_t* text, int32_t length = -1);
    bool Append(const CPooledString& other);

    // Difference of the first differing codes, 0 when equal (narrow pairs answer -1, 0, 1).
    int Compare(const CPooledString& other) const;
    int CompareNoCase(const CPooledString& other) const;
    int Compare(const char* text) const;
    bool Equals(const CPooledString& other) const { return Compare(other) == 0; }
    bool EqualsNoCase(const CPooledString& other) const { return CompareNoCase(other) == 0; }
    bool Equals(const char* text) const { return Compare(text) == 0; }
    bool EqualsNoCase(const char* text) const;

    bool FindChar(uint32_t code, int32_t start, int32_t& position) const;
    bool Find(const CPooledString& needle, int32_t start, int32_t& position) const;
    bool Find(const char* needle, int32_t start, int32_t& position) const;
    // Keeps count characters from start in place; fails when start + count exceeds the length.
    bool Keep(int32_t count, int32_t start);
    // Cuts in place or pads with zero codes under a new id.
    bool Resize(int32_t length);
    void ToUpper() { ChangeCase(true); }
    void ToLower() { ChangeCase(false); }
    bool MakeWide();
    bool MakeNarrow();
    void Release();

private:
    // Only a-z and A-Z change.
    void ChangeCase(bool upper);
    int32_t Id() const { return int32_t(m_handle << 1) >> 1; }
    // Puts n characters of width (1 or 2 bytes) under this handle; codes are read by get(i).
    template <typename Get>
    bool Store(int32_t n, bool reuseWhenShorter, Get&& get);

    uint32_t m_handle = kNoString;
};

// The text as 8-bit characters for printing; codes above 255 become '?'.
std::string ToPrintable(const CPooledString& text);

// Whether a name contains "script_", and where.
bool ContainsScriptPrefix(const CPooledString& name, int32_t& position);

// Keys of the string-keyed maps: the hash runs over the stored bytes from the last to the first.
struct PooledStringKeyTraits {
    static uint32_t Hash(const CPooledString& key);
    static bool Equal(const CPooledString& a, const CPooledString& b) { return a.Equals(b); }
};

}  // namespace vantalib
