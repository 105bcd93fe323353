#include "vantalib/script/string_pool.h"

#include "vantalib/script/player_containers.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace vantalib {

namespace {

uint32_t Even(uint32_t v) { return (v + 1) & ~1u; }

}  // namespace

CStringPool& CreateStringPool() {
    static CStringPool pool;
    g_stringPool = &pool;
    return pool;
}

CStringPool::CStringPool() {
    m_buffers[0] = static_cast<uint8_t*>(std::calloc(kInitialHeap, 1));
    m_buffers[1] = static_cast<uint8_t*>(std::calloc(kInitialHeap, 1));
    m_capacity = (m_buffers[0] && m_buffers[1]) ? kInitialHeap : 0;
    GrowTables(kInitialIds);
    m_freeTop = -2;
    g_stringPoolAlive = true;
}

CStringPool::~CStringPool() {
    // Only the process's pool ending stops the releases; a pool of its own (a test's) does not.
    if (this == g_stringPool) g_stringPoolAlive = false;
    std::free(m_slots);
    std::free(m_freeIds);
    std::free(m_buffers[0]);
    std::free(m_buffers[1]);
}

bool CStringPool::GrowTables(int32_t newSize) {
    if (newSize > kMaxIds) newSize = kMaxIds;
    if (newSize <= m_tableSize) return false;
    auto* slots = static_cast<Slot*>(std::realloc(m_slots, size_t(newSize) * sizeof(Slot)));
    if (slots) m_slots = slots;
    auto* freeIds = static_cast<int32_t*>(std::realloc(m_freeIds, size_t(newSize) * sizeof(int32_t)));
    if (freeIds) m_freeIds = freeIds;
    if (!slots || !freeIds) return false;
    const int32_t old = m_tableSize;
    for (int32_t id = old; id < newSize; ++id) m_slots[id] = Slot{0, 0, 0, 0, 0};
    m_tableSize = newSize;
    // Before the first fill the stack is built from the whole table at once.
    if (m_freeTop != -2)
        for (int32_t id = old; id < newSize; ++id) m_freeIds[++m_freeTop] = id;
    return true;
}

bool CStringPool::GrowHeap(uint32_t capacity) {
    // The capacity stays even, so the even-aligned top never passes it.
    if (capacity > kMaxHeap) capacity = kMaxHeap;
    capacity = Even(capacity);
    if (capacity <= m_capacity) return false;
    auto* active = static_cast<uint8_t*>(std::realloc(m_buffers[m_active], capacity));
    if (!active) return false;
    m_buffers[m_active] = active;
    // The other buffer's bytes are dead until the next compaction writes it whole.
    std::free(m_buffers[1 - m_active]);
    m_buffers[1 - m_active] = static_cast<uint8_t*>(std::malloc(capacity));
    if (!m_buffers[1 - m_active]) {
        m_buffers[1 - m_active] = static_cast<uint8_t*>(std::malloc(m_capacity));
        return false;
    }
    m_capacity = capacity;
    return true;
}

// Compaction runs only when it regains a good part of the heap, so that its cost is paid by the
// bytes released since the last one; otherwise the heap doubles, up to the cap.
bool CStringPool::MakeRoom(uint32_t n) {
    if (m_top + n <= m_capacity) return true;
    if (m_top - m_liveBytes >= m_capacity / 4) {
        Compact();
        if (m_top + n <= m_capacity) return true;
    }
    uint32_t want = m_capacity > kMaxHeap / 2 ? kMaxHeap : 2 * m_capacity;
    if (want < m_top + n + kMinHeapGrowth) want = m_top + n + kMinHeapGrowth;
    if (want > kMaxHeap) want = kMaxHeap;
    if (m_top + n <= want && GrowHeap(want)) return true;
    const uint32_t garbage = m_top - m_liveBytes;
    if (garbage >= n && garbage >= m_capacity / 8) Compact();
    return m_top + n <= m_capacity;
}

int32_t CStringPool::Refuse(const char* unit, uint32_t limit) {
    if (m_hooks.refused) m_hooks.refused(unit, limit);
    return -1;
}

int32_t CStringPool::AllocateId(uint32_t n) {
    if (m_freeTop == -2) {
        for (int32_t id = 0; id < m_tableSize; ++id) m_freeIds[id] = id;
        m_freeTop = m_tableSize - 1;
    }
    if (m_freeTop < 0) {
        const int32_t grown = m_tableSize + (m_tableSize / 2 > kMinIdGrowth ? m_tableSize / 2 : kMinIdGrowth);
        if (!GrowTables(grown) || m_freeTop < 0) return Refuse("strings", kMaxIds);
    }
    if (!MakeRoom(n)) return Refuse("bytes", kMaxHeap);
    const int32_t id = m_freeIds[m_freeTop--];
    m_slots[id] = Slot{m_top, 0, 1, uint16_t(n), 0};
    m_top = Even(m_top + n);
    m_liveBytes += Even(n);
    ++m_liveIds;
    return id;
}

uint32_t CStringPool::Shares(int32_t id) const { return IsLiveId(id) ? m_slots[id].shares : 0; }

void CStringPool::FreeId(int32_t id) {
    Slot& slot = m_slots[id];
    if (Even(slot.offset + slot.size) == m_top) m_top = slot.offset;
    m_liveBytes -= Even(slot.size);
    slot = Slot{0, 0, 0, 0, 0};
    m_freeIds[++m_freeTop] = id;
    --m_liveIds;
}

void CStringPool::ShrinkId(int32_t id, uint32_t n) {
    if (!IsLiveId(id) || n == 0 || n > m_slots[id].size) return;
    m_liveBytes -= Even(m_slots[id].size) - Even(n);
    m_slots[id].size = uint16_t(n);
    m_slots[id].info &= kInfoInterned;
}

void CStringPool::Touch(int32_t id) {
    if (IsLiveId(id)) m_slots[id].info &= kInfoInterned;
}

void CStringPool::Reserve(uint32_t n) {
    if (m_capacity - m_top >= n) return;
    MakeRoom(n);
}

void CStringPool::Compact() {
    uint8_t* from = m_buffers[m_active];
    uint8_t* to = m_buffers[1 - m_active];
    if (m_top == 0 || !to) return;
    uint32_t top = 0;
    for (int32_t id = 0; id < m_tableSize; ++id) {
        Slot& slot = m_slots[id];
        if (slot.shares == 0) continue;
        std::memcpy(to + top, from + slot.offset, slot.size);
        slot.offset = top;
        top = Even(top + slot.size);
    }
    m_active = 1 - m_active;
    m_top = top;
    m_liveBytes = top;
    if (m_capacity - m_top < kMinFreeAfterCompact) GrowHeap(m_top + kMinFreeAfterCompact);
    if (m_tableSize < m_liveIds + kMinIdGrowth) GrowTables(m_liveIds + kMinIdGrowth);
}

void CStringPool::Learn(int32_t id, bool wide) {
    Slot& slot = m_slots[id];
    const uint8_t* p = m_buffers[m_active] + slot.offset;
    const int32_t bytes = int32_t(slot.size) - (wide ? 2 : 1);
    uint32_t h = 5381;
    for (int32_t i = bytes - 1; i >= 0; --i) h = (h * 33) ^ p[i];
    uint16_t info = kInfoKnown | (slot.info & kInfoInterned);
    const int32_t n = wide ? bytes / 2 : bytes;
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t c = wide ? reinterpret_cast<const uint16_t*>(p)[i] : p[i];
        if (i == 0 && c == '_') info |= kStartsWithUnderscore;
        if (c == ':') info |= kHasColon;
        else if (c == '.') info |= kHasDot;
        else if (c == '/') info |= kHasSlash;
    }
    slot.hash = h;
    slot.info = info;
}

bool CStringPool::Holds(const void* p) const {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return b >= m_buffers[m_active] && b < m_buffers[m_active] + m_capacity;
}

// --- CPooledString ---------------------------------------------------------------------------

namespace {

struct Source {
    const void* p;
    bool wide;
};

uint32_t CodeAt(const Source& s, int32_t i) {
    return s.wide ? static_cast<const uint16_t*>(s.p)[i] : static_cast<const uint8_t*>(s.p)[i];
}

template <typename C>
int32_t TextLength(const C* text, int32_t length) {
    if (!text) return 0;
    if (length >= 0) return length;
    int32_t n = 0;
    while (text[n] != 0 && n <= kMaxPooledStringLength) ++n;
    return n;
}

}  // namespace

const uint16_t* CPooledString::WideCharAddress(int32_t i) const {
    if (!IsWide() || i < 0 || i > Length() || !HasString()) return nullptr;
    return static_cast<const uint16_t*>(Text()) + i;
}

template <typename Get>
bool CPooledString::Store(int32_t n, bool reuseWhenShorter, Get&& get) {
    if (n <= 0) {
        Release();
        return true;
    }
    if (n > kMaxPooledStringLength) return false;
    CStringPool& pool = StringPool();
    const bool wide = IsWide();
    const uint32_t bytes = wide ? uint32_t(2 * n + 2) : uint32_t(n + 1);
    pool.ChargeBuild(bytes);
    int32_t id = Id();
    const bool inPlace = reuseWhenShorter && HasString() && n < Length() && pool.Shares(id) == 1;
    if (!inPlace) {
        id = pool.AllocateId(bytes);
        if (id < 0) return false;
    }
    // Codes are fetched only now: an allocation may have moved every string.
    const Source src = get();
    uint8_t* dst = pool.Address(id);
    int32_t written = 0;
    for (int32_t i = 0; written < n; ++i) {
        const uint32_t code = CodeAt(src, i);
        if (!wide && code > 255) continue;
        if (wide) reinterpret_cast<uint16_t*>(dst)[written] = uint16_t(code);
        else dst[written] = uint8_t(code);
        ++written;
    }
    if (wide) reinterpret_cast<uint16_t*>(dst)[n] = 0;
    else dst[n] = 0;
    if (inPlace) {
        pool.ShrinkId(id, bytes);
    } else {
        if (HasString()) pool.ReleaseId(Id());
        m_handle = (m_handle & kWideFlag) | uint32_t(id);
    }
    return true;
}

namespace {

// Text that lives in the pool is copied out first, since an allocation may move it.
template <typename C>
std::vector<C> DetachIfPooled(const C* text, int32_t n, bool& detached) {
    detached = text && n > 0 && StringPool().Holds(text);
    return detached ? std::vector<C>(text, text + n) : std::vector<C>();
}

}  // namespace

bool CPooledString::Assign(const char* text, int32_t length) {
    const int32_t n = TextLength(text, length);
    if (n > kMaxPooledStringLength) return false;
    bool detached = false;
    std::vector<char> copy = DetachIfPooled(text, n, detached);
    const char* from = detached ? copy.data() : text;
    return Store(n, true, [&] { return Source{from, false}; });
}

bool CPooledString::AssignWide(const uint16_t* text, int32_t length) {
    const int32_t total = TextLength(text, length);
    if (total > kMaxPooledStringLength) return false;
    int32_t n = total;
    if (!IsWide()) {
        n = 0;
        for (int32_t i = 0; i < total; ++i) n += text[i] <= 255;
    }
    bool detached = false;
    std::vector<uint16_t> copy = DetachIfPooled(text, total, detached);
    const uint16_t* from = detached ? copy.data() : text;
    return Store(n, true, [&] { return Source{from, true}; });
}

bool CPooledString::MakeUnique() {
    if (!HasString()) return true;
    CStringPool& pool = StringPool();
    if (pool.Shares(Id()) <= 1) return true;
    const uint32_t size = pool.Size(Id());
    pool.ChargeBuild(size);
    const int32_t id = pool.AllocateId(size);
    if (id < 0) return false;
    std::memcpy(pool.Address(id), pool.Address(Id()), size);
    pool.ReleaseId(Id());
    m_handle = (m_handle & kWideFlag) | uint32_t(id);
    return true;
}

bool CPooledString::AssignInt(int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return Assign(text);
}

bool CPooledString::AppendText(const char* text, int32_t length) {
    const int32_t add = TextLength(text, length);
    if (add == 0) return true;
    const int32_t old = Length();
    if (old + add > kMaxPooledStringLength) return false;
    bool detached = false;
    std::vector<char> copy = DetachIfPooled(text, add, detached);
    const char* from = detached ? copy.data() : text;
    std::vector<uint16_t> joined(size_t(old + add));
    for (int32_t i = 0; i < old; ++i) joined[i] = uint16_t(CharAt(i));
    for (int32_t i = 0; i < add; ++i) joined[old + i] = uint8_t(from[i]);
    return Store(old + add, false, [&] { return Source{joined.data(), true}; });
}

bool CPooledString::AppendWideText(const uint16_t* text, int32_t length) {
    const int32_t add = TextLength(text, length);
    if (add == 0) return true;
    const int32_t old = Length();
    if (old + add > kMaxPooledStringLength) return false;
    std::vector<uint16_t> joined(size_t(old + add));
    for (int32_t i = 0; i < old; ++i) joined[i] = uint16_t(CharAt(i));
    for (int32_t i = 0; i < add; ++i) joined[old + i] = text[i];
    int32_t n = old + add;
    if (!IsWide()) {
        n = old;
        for (int32_t i = 0; i < add; ++i) n += text[i] <= 255;
    }
    return Store(n, false, [&] { return Source{joined.data(), true}; });
}

bool CPooledString::Append(const CPooledString& other) {
    const int32_t add = other.Length();
    if (add == 0) return true;
    if (Length() + add > kMaxPooledStringLength) return false;
    if (other.IsWide() && !MakeWide()) return false;
    std::vector<uint16_t> codes(static_cast<size_t>(add));
    for (int32_t i = 0; i < add; ++i) codes[i] = uint16_t(other.CharAt(i));
    return AppendWideText(codes.data(), add);
}

int CPooledString::Compare(const CPooledString& other) const {
    const int32_t a = Length(), b = other.Length();
    if (!IsWide() && !other.IsWide()) {
        const int r = std::strcmp(CStr(), other.CStr());
        return r < 0 ? -1 : r > 0 ? 1 : 0;
    }
    for (int32_t i = 0;; ++i) {
        const uint32_t x = i < a ? CharAt(i) : 0, y = i < b ? other.CharAt(i) : 0;
        if (x != y) return int(x) - int(y);
        if (x == 0) return 0;
    }
}

int CPooledString::Compare(const char* text) const {
    const char* t = text ? text : "";
    if (!IsWide()) {
        const int r = std::strcmp(CStr(), t);
        return r < 0 ? -1 : r > 0 ? 1 : 0;
    }
    const int32_t a = Length();
    for (int32_t i = 0;; ++i) {
        const uint32_t x = i < a ? CharAt(i) : 0, y = uint8_t(t[i]);
        if (x != y) return int(x) - int(y);
        if (x == 0) return 0;
    }
}

int CPooledString::CompareNoCase(const CPooledString& other) const {
    if (!IsWide() && !other.IsWide()) return strcasecmp(CStr(), other.CStr());
    const int32_t a = Length(), b = other.Length();
    for (int32_t i = 0;; ++i) {
        uint32_t x = i < a ? CharAt(i) : 0, y = i < b ? other.CharAt(i) : 0;
        if (x < 256) x = uint32_t(std::tolower(int(x)));
        if (y < 256) y = uint32_t(std::tolower(int(y)));
        if (x != y) return int(x) - int(y);
        if (x == 0) return 0;
    }
}

bool CPooledString::EqualsNoCase(const char* text) const {
    CPooledString other(text);
    return CompareNoCase(other) == 0;
}

bool CPooledString::FindChar(uint32_t code, int32_t start, int32_t& position) const {
    const int32_t n = Length();
    const void* text = Text();
    for (int32_t i = start < 0 ? 0 : start; i < n; ++i) {
        const uint32_t c = IsWide() ? static_cast<const uint16_t*>(text)[i] : static_cast<const uint8_t*>(text)[i];
        if (c == code) {
            position = i;
            return true;
        }
    }
    return false;
}

bool CPooledString::Find(const CPooledString& needle, int32_t start, int32_t& position) const {
    const int32_t n = Length(), m = needle.Length();
    if (start < 0) start = 0;
    const Source text{Text(), IsWide()}, pattern{needle.Text(), needle.IsWide()};
    for (int32_t i = start; i + m <= n; ++i) {
        int32_t k = 0;
        while (k < m && CodeAt(text, i + k) == CodeAt(pattern, k)) ++k;
        if (k == m) {
            position = i;
            return true;
        }
    }
    return false;
}

bool CPooledString::Find(const char* needle, int32_t start, int32_t& position) const {
    CPooledString s(needle);
    return Find(s, start, position);
}

bool CPooledString::Keep(int32_t count, int32_t start) {
    const int32_t n = Length();
    if (start < 0 || count < 0 || start + count > n) return false;
    if (count == 0) {
        // An id never holds a zero-length text.
        Release();
        return true;
    }
    if (count == n) return true;
    if (!MakeUnique()) return false;
    uint8_t* p = StringPool().Address(Id());
    if (IsWide()) {
        auto* w = reinterpret_cast<uint16_t*>(p);
        std::memmove(w, w + start, size_t(count) * 2);
        w[count] = 0;
        StringPool().ShrinkId(Id(), uint32_t(2 * count + 2));
    } else {
        std::memmove(p, p + start, size_t(count));
        p[count] = 0;
        StringPool().ShrinkId(Id(), uint32_t(count + 1));
    }
    return true;
}

bool CPooledString::Resize(int32_t length) {
    const int32_t n = Length();
    if (length < 0 || length > kMaxPooledStringLength) return false;
    if (length == 0) {
        Release();
        return true;
    }
    if (length <= n) return Keep(length, 0);
    std::vector<uint16_t> codes(size_t(length), 0);
    for (int32_t i = 0; i < n; ++i) codes[i] = uint16_t(CharAt(i));
    // Padding codes are 0, which a narrow store would keep as well.
    const bool wide = IsWide();
    const uint32_t bytes = wide ? uint32_t(2 * length + 2) : uint32_t(length + 1);
    StringPool().ChargeBuild(bytes);
    const int32_t id = StringPool().AllocateId(bytes);
    if (id < 0) return false;
    uint8_t* dst = StringPool().Address(id);
    for (int32_t i = 0; i <= length; ++i) {
        const uint16_t c = i < length ? codes[i] : 0;
        if (wide) reinterpret_cast<uint16_t*>(dst)[i] = c;
        else dst[i] = uint8_t(c);
    }
    if (HasString()) StringPool().ReleaseId(Id());
    m_handle = (m_handle & kWideFlag) | uint32_t(id);
    return true;
}

void CPooledString::ChangeCase(bool upper) {
    if (!HasString() || !MakeUnique()) return;
    StringPool().Touch(Id());
    uint8_t* p = StringPool().Address(Id());
    if (!p) return;
    const uint32_t from = upper ? 'a' : 'A', shift = 'a' - 'A';
    const int32_t n = Length();
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t c = IsWide() ? reinterpret_cast<uint16_t*>(p)[i] : p[i];
        if (c < from || c > from + 25) continue;
        const uint32_t changed = upper ? c - shift : c + shift;
        if (IsWide()) reinterpret_cast<uint16_t*>(p)[i] = uint16_t(changed);
        else p[i] = uint8_t(changed);
    }
}

bool CPooledString::MakeWide() {
    if (IsWide()) return true;
    const int32_t n = Length();
    CPooledString wide = MakeEmpty(true);
    if (n > 0) {
        StringPool().Reserve(uint32_t(2 * n + 2));
        if (!wide.Store(n, false, [&] { return Source{Text(), false}; })) return false;
    }
    *this = std::move(wide);
    return true;
}

bool CPooledString::MakeNarrow() {
    if (!IsWide()) return true;
    const int32_t total = Length();
    int32_t n = 0;
    for (int32_t i = 0; i < total; ++i) n += CharAt(i) <= 255;
    CPooledString narrow;
    if (n > 0) {
        StringPool().Reserve(uint32_t(n + 1));
        if (!narrow.Store(n, false, [&] { return Source{Text(), true}; })) return false;
    }
    *this = std::move(narrow);
    return true;
}

std::string ToPrintable(const CPooledString& text) {
    std::string out;
    const int32_t n = text.Length();
    out.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t c = text.CharAt(i);
        out += char(c <= 255 ? c : '?');
    }
    return out;
}

bool ContainsScriptPrefix(const CPooledString& name, int32_t& position) {
    static const CPooledString kPrefix("script_");
    return name.Find(kPrefix, 0, position);
}

namespace {

// Interned texts match by width as well as by text.
struct InternKeyTraits {
    static uint32_t Hash(const CPooledString& key) { return PooledStringKeyTraits::Hash(key); }
    static bool Equal(const CPooledString& a, const CPooledString& b) {
        return a.IsWide() == b.IsWide() && a.Compare(b) == 0;
    }
};

}  // namespace

void InternText(CPooledString& text) {
    // The table holds a share of each text, so an interned text never changes in place. Past its
    // size it starts again; the texts it lets go are no longer marked.
    constexpr int32_t kMaxInterned = 4096;
    using Table = CHashMap<CPooledString, bool, InternKeyTraits>;
    static auto* table = new Table;
    if (!text.HasString() || !g_stringPoolAlive) return;
    CStringPool& pool = StringPool();
    if (pool.IsInterned(text.Id())) return;
    const int32_t n = text.Length();
    for (int32_t i = 0; i < n; ++i)
        if (text.CharAt(i) == 0) return;
    Table::Position at;
    if (table->FindPosition(text, at)) {
        text = table->At(at).key;
        return;
    }
    if (table->Count() >= kMaxInterned) {
        table->ForEach([&](const CPooledString& key, bool) { pool.SetInterned(key.Id(), false); });
        table->Clear();
    }
    if (table->Insert(text, true)) pool.SetInterned(text.Id(), true);
}

CPooledString InternedName(const char* text) {
    CPooledString name(text);
    InternText(name);
    return name;
}

}  // namespace vantalib
