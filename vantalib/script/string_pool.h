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

// What the pool tells the code that runs scripts: the work of building a long text (in units of
// the action budget) and a refusal at the pool's cap. Either may be null.
struct CStringPoolHooks {
    void (*charge)(int64_t units) = nullptr;
    void (*refused)(const char* unit, uint32_t limit) = nullptr;
};

// Ids are shared: a copied handle takes another share of its source's id, and a text changed in
// place is first given an id of its own. The pool keeps, per id, the hash of its bytes and which
// path characters it holds, worked out once on first use.
class CStringPool {
public:
    static constexpr int32_t kInitialIds = 10000;
    static constexpr int32_t kMinIdGrowth = 1024;
    static constexpr int32_t kMaxIds = 1 << 20;
    static constexpr uint32_t kInitialHeap = 300000;
    static constexpr uint32_t kMinHeapGrowth = 10000;
    static constexpr uint32_t kMinFreeAfterCompact = 20000;
    // Each of the two buffers stays within this; an allocation past it is refused.
    static constexpr uint32_t kMaxHeap = 16u << 20;
    // A text of this many bytes or more that is built (not shared) is charged a budget unit for
    // each kChargeBytes.
    static constexpr uint32_t kChargeFrom = 256;
    static constexpr uint32_t kChargeBytes = 64;

    // Path characters an id's text holds, and whether it begins with '_' (NameInfo).
    static constexpr uint32_t kHasColon = 1;
    static constexpr uint32_t kHasDot = 2;
    static constexpr uint32_t kHasSlash = 4;
    static constexpr uint32_t kStartsWithUnderscore = 8;

    CStringPool();
    ~CStringPool();
    CStringPool(const CStringPool&) = delete;
    CStringPool& operator=(const CStringPool&) = delete;

    void SetHooks(const CStringPoolHooks& hooks) { m_hooks = hooks; }

    // Takes an id of one share for n bytes (n >= 2), compacting and growing as needed; -1 when the
    // pool is at its cap (the refusal hook is told) or the C library allocator fails.
    int32_t AllocateId(uint32_t n);
    void AddShare(int32_t id) {
        if (IsLiveId(id)) ++m_slots[id].shares;
    }
    // Drops one share; the last share returns the id, whose bytes come back at once only when they
    // are the last in the heap.
    void ReleaseId(int32_t id) {
        if (!IsLiveId(id)) return;
        if (m_slots[id].shares > 1) --m_slots[id].shares;
        else FreeId(id);
    }
    uint32_t Shares(int32_t id) const;
    // Shrinks the recorded size of an id whose text was cut in place.
    void ShrinkId(int32_t id, uint32_t n);
    // Forgets what was worked out about an id's text after it changed in place.
    void Touch(int32_t id);
    // Makes room for n bytes so that the next allocation of n bytes neither compacts nor grows.
    void Reserve(uint32_t n);
    // Copies every live string, in ascending id order, into the other buffer.
    void Compact();
    // Charges the building of a text of n bytes to the running action budget.
    void ChargeBuild(uint32_t n) const {
        if (n >= kChargeFrom && m_hooks.charge) m_hooks.charge(int64_t(n / kChargeBytes));
    }

    // Address of an id's characters, null for a free or unknown id. Valid until the next
    // allocation (which may compact).
    uint8_t* Address(int32_t id) const {
        return IsLiveId(id) ? m_buffers[m_active] + m_slots[id].offset : nullptr;
    }
    uint32_t Size(int32_t id) const { return IsLiveId(id) ? m_slots[id].size : 0; }
    // The hash of the id's bytes from the last to the first (the terminator excluded); 5381 for none.
    uint32_t Hash(int32_t id, bool wide) {
        if (!IsLiveId(id)) return 5381;
        if (!(m_slots[id].info & kInfoKnown)) Learn(id, wide);
        return m_slots[id].hash;
    }
    // The path characters of the text (kHasColon and the rest).
    uint32_t NameInfo(int32_t id, bool wide) {
        if (!IsLiveId(id)) return 0;
        if (!(m_slots[id].info & kInfoKnown)) Learn(id, wide);
        return m_slots[id].info & kPathBits;
    }
    // Interned ids are the one id of their text and width (InternText).
    bool IsInterned(int32_t id) const { return IsLiveId(id) && (m_slots[id].info & kInfoInterned) != 0; }
    void SetInterned(int32_t id, bool interned) {
        if (IsLiveId(id)) m_slots[id].info = uint16_t(interned ? m_slots[id].info | kInfoInterned : m_slots[id].info & ~kInfoInterned);
    }

    // The same for an id that a handle holds, which stays live while it does: no checks.
    uint8_t* HeldAddress(int32_t id) const { return m_buffers[m_active] + m_slots[id].offset; }
    uint32_t HeldSize(int32_t id) const { return m_slots[id].size; }
    void HeldShare(int32_t id) { ++m_slots[id].shares; }
    void HeldRelease(int32_t id) {
        if (m_slots[id].shares > 1) --m_slots[id].shares;
        else FreeId(id);
    }
    bool HeldInterned(int32_t id) const { return (m_slots[id].info & kInfoInterned) != 0; }
    uint32_t HeldInfo(int32_t id, bool wide) {
        if (!(m_slots[id].info & kInfoKnown)) Learn(id, wide);
        return m_slots[id].info;
    }
    uint32_t HeldHash(int32_t id, bool wide) {
        if (!(m_slots[id].info & kInfoKnown)) Learn(id, wide);
        return m_slots[id].hash;
    }

    int32_t TableSize() const { return m_tableSize; }
    int32_t LiveIds() const { return m_liveIds; }
    uint32_t HeapCapacity() const { return m_capacity; }
    uint32_t HeapUsed() const { return m_top; }
    // Bytes of live strings (each rounded up to even).
    uint32_t LiveBytes() const { return m_liveBytes; }
    // True while p points into the active buffer.
    bool Holds(const void* p) const;

private:
    struct Slot {
        uint32_t offset;  // of the text in the active buffer
        uint32_t hash;
        uint32_t shares;  // 0 for a free id
        uint16_t size;
        uint16_t info;    // bit 15: hash and path characters are known; bit 14: interned
    };
    static constexpr uint16_t kInfoKnown = 0x8000;
    static constexpr uint16_t kInfoInterned = 0x4000;
    static constexpr uint16_t kPathBits = kHasColon | kHasDot | kHasSlash | kStartsWithUnderscore;

    bool IsLiveId(int32_t id) const { return id >= 0 && id < m_tableSize && m_slots[id].shares != 0; }
    void FreeId(int32_t id);
    bool GrowTables(int32_t newSize);
    bool GrowHeap(uint32_t capacity);
    bool MakeRoom(uint32_t n);
    void Learn(int32_t id, bool wide);
    int32_t Refuse(const char* unit, uint32_t limit);

    Slot* m_slots = nullptr;
    int32_t* m_freeIds = nullptr;
    int32_t m_freeTop = -2;         // -2: not filled yet; -1: empty
    int32_t m_tableSize = 0;
    int32_t m_liveIds = 0;
    uint8_t* m_buffers[2] = {nullptr, nullptr};
    int m_active = 0;
    uint32_t m_top = 0;
    uint32_t m_capacity = 0;
    uint32_t m_liveBytes = 0;
    CStringPoolHooks m_hooks;
};

// Cleared when the pool is destroyed at exit: handles in static storage that die later release
// nothing.
inline constinit bool g_stringPoolAlive = false;

// The one pool of the process; created on first use and kept until exit.
inline constinit CStringPool* g_stringPool = nullptr;
CStringPool& CreateStringPool();
inline CStringPool& StringPool() { return g_stringPool ? *g_stringPool : CreateStringPool(); }

// A handle: bit 31 marks 16-bit characters, bits 0-30 the pool id; an id with bit 30 set
// (negative as a 31-bit number) means no string, which behaves as the empty text. A copy shares
// its source's id; whichever handle changes its text in place first takes an id of its own.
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
    CPooledString& operator=(CPooledString&& other) noexcept {
        if (this != &other) {
            Release();
            m_handle = other.m_handle;
            other.m_handle = (other.m_handle & kWideFlag) | kNoString;
        }
        return *this;
    }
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
    // Takes the source's width and a share of its text.
    bool Copy(const CPooledString& source) {
        if (m_handle == source.m_handle) return true;
        const bool has = source.HasString();
        if (has) StringPool().HeldShare(source.Id());
        Release();
        m_handle = has ? source.m_handle : (source.m_handle & kWideFlag) | kNoString;
        return true;
    }
    bool AssignInt(int32_t value);
    bool AppendText(const char* text, int32_t length = -1);
    bool AppendWideText(const uint16_t* text, int32_t length = -1);
    bool Append(const CPooledString& other);

    // Difference of the first differing codes, 0 when equal (narrow pairs answer -1, 0, 1).
    int Compare(const CPooledString& other) const;
    int CompareNoCase(const CPooledString& other) const;
    int Compare(const char* text) const;
    // Two interned texts of one width are equal only when they are one id.
    bool Equals(const CPooledString& other) const {
        if (m_handle == other.m_handle) return true;
        if (HasString() && other.HasString() && ((m_handle ^ other.m_handle) & kWideFlag) == 0 &&
            StringPool().HeldInterned(Id()) && StringPool().HeldInterned(other.Id()))
            return false;
        return Compare(other) == 0;
    }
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
    void Release() {
        if (HasString() && g_stringPoolAlive) StringPool().HeldRelease(Id());
        m_handle = (m_handle & kWideFlag) | kNoString;
    }

private:
    // Only a-z and A-Z change.
    void ChangeCase(bool upper);
    int32_t Id() const { return int32_t(m_handle << 1) >> 1; }
    // Gives the handle an id no other handle shares; false when the pool refuses one.
    bool MakeUnique();
    // Puts n characters of width (1 or 2 bytes) under this handle; codes are read by get(i).
    template <typename Get>
    bool Store(int32_t n, bool reuseWhenShorter, Get&& get);

    uint32_t m_handle = kNoString;

    friend struct PooledStringKeyTraits;
    friend bool HasPathCharacters(const CPooledString& name, uint32_t which);
    friend void InternText(CPooledString& text);
};

inline int32_t CPooledString::Length() const {
    if (!HasString()) return 0;
    const uint32_t size = StringPool().HeldSize(Id());
    return IsWide() ? int32_t(size / 2) - 1 : int32_t(size) - 1;
}

inline uint32_t CPooledString::CharAt(int32_t i) const {
    if (i < 0 || !HasString()) return 0;
    const CStringPool& pool = StringPool();
    const int32_t size = int32_t(pool.HeldSize(Id()));
    if (i >= (IsWide() ? size / 2 : size) - 1) return 0;
    const uint8_t* p = pool.HeldAddress(Id());
    return IsWide() ? reinterpret_cast<const uint16_t*>(p)[i] : p[i];
}

inline const void* CPooledString::Text() const { return HasString() ? StringPool().HeldAddress(Id()) : nullptr; }

inline const char* CPooledString::CStr() const {
    if (IsWide()) return nullptr;
    const void* t = Text();
    return t ? static_cast<const char*>(t) : "";
}

// Gives the text the one interned handle of its text and width, interning it when it is new: the
// names scripts use are then compared by id. Texts holding zero codes are left as they are.
void InternText(CPooledString& text);
// A handle of fixed text, interned, for the names the player looks up.
CPooledString InternedName(const char* text);

// Whether the text holds any of the path characters of the mask (CStringPool::kHasColon ...) or,
// with kStartsWithUnderscore, begins with '_'; known once per id.
inline bool HasPathCharacters(const CPooledString& name, uint32_t which) {
    return name.HasString() && (StringPool().HeldInfo(name.Id(), name.IsWide()) & which) != 0;
}

// The text as 8-bit characters for printing; codes above 255 become '?'.
std::string ToPrintable(const CPooledString& text);

// Whether a name contains "script_", and where.
bool ContainsScriptPrefix(const CPooledString& name, int32_t& position);

// Keys of the string-keyed maps: the hash runs over the stored bytes from the last to the first.
struct PooledStringKeyTraits {
    static uint32_t Hash(const CPooledString& key) {
        return key.HasString() ? StringPool().HeldHash(key.Id(), key.IsWide()) : 5381;
    }
    static bool Equal(const CPooledString& a, const CPooledString& b) { return a.Equals(b); }
};

}  // namespace vantalib
