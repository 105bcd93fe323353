#include "vantalib/script/string_pool.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace vantalib {

namespace {

// Cleared when the pool is destroyed at exit: handles in static storage that die later release
// nothing.
constinit bool g_poolAlive = false;

uint32_t Even(uint32_t v) { return (v + 1) & ~1u; }

}  // namespace

CStringPool::CStringPool() {
    m_buffers[0] = static_cast<uint8_t*>(std::calloc(kInitialHeap, 1));
    m_buffers[1] = static_cast<uint8_t*>(std::calloc(kInitialHeap, 1));
    m_capacity = (m_buffers[0] && m_buffers[1]) ? kInitialHeap : 0;
    GrowTables(kInitialIds);
    m_freeTop = -2;
    g_poolAlive = true;
}

CStringPool::~CStringPool() {
    g_poolAlive = false;
    std::free(m_offsets);
    std::free(m_sizes);
    std::free(m_freeIds);
    std::free(m_buffers[0]);
    std::free(m_buffers[1]);
}

CStringPool& StringPool() {
    static CStringPool pool;
    return pool;
}

bool CStringPool::GrowTables(int32_t newSize) {
    if (newSize <= m_tableSize) return true;
    auto* offsets = static_cast<uint32_t*>(std::realloc(m_offsets, size_t(newSize) * sizeof(uint32_t)));
    if (offsets) m_offsets = offsets;
    auto* sizes = static_cast<uint16_t*>(std::realloc(m_sizes, size_t(newSize) * sizeof(uint16_t)));
    if (sizes) m_sizes = sizes;
    auto* freeIds = static_cast<int32_t*>(std::realloc(m_freeIds, size_t(newSize) * sizeof(int32_t)));
    if (freeIds) m_freeIds = freeIds;
    if (!offsets || !sizes || !freeIds) return false;
    const int32_t old = m_tableSize;
    for (int32_t id = old; id < newSize; ++id) {
        m_offsets[id] = 0;
        m_sizes[id] = 0;
    }
    m_tableSize = newSize;
    // Before the first fill the stack is built from the whole table at once.
    if (m_freeTop != -2)
        for (int32_t id = old; id < newSize; ++id) m_freeIds[++m_freeTop] = id;
    return true;
}

bool CStringPool::GrowHeap(uint32_t k) {
    // The capacity stays even, so the even-aligned top never passes it.
    k = Even(k);
    const uint32_t capacity = m_capacity + k;
    for (uint8_t*& buffer : m_buffers) {
        auto* grown = static_cast<uint8_t*>(std::realloc(buffer, capacity));
        if (!grown) return false;
        std::memset(grown + m_capacity, 0, k);
        buffer = grown;
    }
    m_capacity = capacity;
    return true;
}

int32_t CStringPool::AllocateId(uint32_t n) {
    if (m_freeTop == -2) {
        for (int32_t id = 0; id < m_tableSize; ++id) m_freeIds[id] = id;
        m_freeTop = m_tableSize - 1;
    }
    if (m_freeTop < 0 && !GrowTables(m_tableSize + kIdGrowth)) return -1;
    if (m_freeTop < 0) return -1;
    if (m_top + n > m_capacity) {
        Compact();
        if (m_top + n >= m_capacity && !GrowHeap(n > kMinHeapGrowth ? n : kMinHeapGrowth)) return -1;
    }
    const int32_t id = m_freeIds[m_freeTop--];
    m_offsets[id] = m_top;
    m_sizes[id] = uint16_t(n);
    m_top = Even(m_top + n);
    ++m_liveIds;
    return id;
}

void CStringPool::ReleaseId(int32_t id) {
    if (id < 0 || id >= m_tableSize || m_sizes[id] == 0) return;
    if (Even(m_offsets[id] + m_sizes[id]) == m_top) m_top = m_offsets[id];
    m_offsets[id] = 0;
    m_sizes[id] = 0;
    m_freeIds[++m_freeTop] = id;
    --m_liveIds;
}

void CStringPool::ShrinkId(int32_t id, uint32_t n) {
    if (id >= 0 && id < m_tableSize && m_sizes[id] != 0 && n > 0 && n <= m_sizes[id]) m_sizes[id] = uint16_t(n);
}

void CStringPool::Reserve(uint32_t n) {
    if (m_capacity - m_top >= n) return;
    Compact();
    if (m_capacity - m_top < n) GrowHeap(n > kMinHeapGrowth ? n : kMinHeapGrowth);
}

void CStringPool::Compact() {
    if (m_top == 0) return;
    uint8_t* from = m_buffers[m_active];
    uint8_t* to = m_buffers[1 - m_active];
    uint32_t top = 0;
    for (int32_t id = 0; id < m_tableSize; ++id) {
        if (m_sizes[id] == 0) continue;
        std::memmove(to + top, from + m_offsets[id], m_sizes[id]);
        m_offsets[id] = top;
        top = Even(top + m_sizes[id]);
    }
    m_active = 1 - m_active;
    m_top = top;
    if (m_capacity - m_top < kMinFreeAfterCompact) GrowHeap(kMinFreeAfterCompact - (m_capacity - m_top));
    if (m_tableSize < m_liveIds + kIdGrowth) GrowTables(m_liveIds + kIdGrowth);
}

uint8_t* CStringPool::Address(int32_t id) const {
    if (id < 0 || id >= m_tableSize || m_sizes[id] == 0) return nullptr;
    return m_buffers[m_active] + m_offsets[id];
}

uint32_t CStringPool::Size(int32_t id) const {
    return (id < 0 || id >= m_tableSize) ? 0 : m_sizes[id];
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

CPooledString& CPooledString::operator=(CPooledString&& other) noexcept {
    if (this != &other) {
        Release();
        m_handle = other.m_handle;
        other.m_handle = (other.m_handle & kWideFlag) | kNoString;
    }
    return *this;
}

int32_t CPooledString::Length() const {
    const uint32_t size = HasString() ? StringPool().Size(Id()) : 0;
    if (size == 0) return 0;
    return IsWide() ? int32_t(size / 2) - 1 : int32_t(size) - 1;
}

uint32_t CPooledString::CharAt(int32_t i) const {
    if (i < 0 || i >= Length()) return 0;
    const uint8_t* p = StringPool().Address(Id());
    return IsWide() ? reinterpret_cast<const uint16_t*>(p)[i] : p[i];
}

const void* CPooledString::Text() const { return HasString() ? StringPool().Address(Id()) : nullptr; }

const char* CPooledString::CStr() const {
    if (IsWide()) return nullptr;
    const void* t = Text();
    return t ? static_cast<const char*>(t) : "";
}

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
    int32_t id = Id();
    const bool inPlace = reuseWhenShorter && HasString() && n < Length();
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

bool CPooledString::Copy(const CPooledString& source) {
    if (this == &source) return true;
    if (source.IsWide() != IsWide()) {
        Release();
        m_handle = source.IsWide() ? (kNoString | kWideFlag) : kNoString;
    }
    const int32_t n = source.Length();
    if (n == 0) {
        Release();
        return true;
    }
    StringPool().Reserve(StringPool().Size(source.Id()));
    return Store(n, true, [&] { return Source{source.Text(), source.IsWide()}; });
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
    for (int32_t i = start < 0 ? 0 : start; i < n; ++i) {
        if (CharAt(i) == code) {
            position = i;
            return true;
        }
    }
    return false;
}

bool CPooledString::Find(const CPooledString& needle, int32_t start, int32_t& position) const {
    const int32_t n = Length(), m = needle.Length();
    if (start < 0) start = 0;
    for (int32_t i = start; i + m <= n; ++i) {
        int32_t k = 0;
        while (k < m && CharAt(i + k) == needle.CharAt(k)) ++k;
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
    const int32_t id = StringPool().AllocateId(wide ? uint32_t(2 * length + 2) : uint32_t(length + 1));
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
    uint8_t* p = HasString() ? StringPool().Address(Id()) : nullptr;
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

void CPooledString::Release() {
    if (HasString() && g_poolAlive) StringPool().ReleaseId(Id());
    m_handle = (m_handle & kWideFlag) | kNoString;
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
    return name.Find("script_", 0, position);
}

uint32_t PooledStringKeyTraits::Hash(const CPooledString& key) {
    uint32_t h = 5381;
    const uint8_t* p = static_cast<const uint8_t*>(key.Text());
    if (!p) return h;
    const int32_t bytes = key.IsWide() ? 2 * key.Length() : key.Length();
    for (int32_t i = bytes - 1; i >= 0; --i) h = (h * 33) ^ p[i];
    return h;
}

}  // namespace vantalib
