#pragma once
// The player's own growable array and hash map, on which the value stacks, member and variable
// tables, dictionaries, display lists and the string pool's tables are built. Storage comes from
// the C library allocator; elements are moved into a new block when the capacity changes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace vantalib {

template <typename T>
class CArray {
public:
    CArray() = default;
    CArray(const CArray& other) { CopyFrom(other); }
    CArray(CArray&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_count(std::exchange(other.m_count, 0)),
          m_capacity(std::exchange(other.m_capacity, 0)) {}
    CArray& operator=(const CArray& other) {
        if (this != &other) CopyFrom(other);
        return *this;
    }
    CArray& operator=(CArray&& other) noexcept {
        if (this != &other) {
            Free();
            m_data = std::exchange(other.m_data, nullptr);
            m_count = std::exchange(other.m_count, 0);
            m_capacity = std::exchange(other.m_capacity, 0);
        }
        return *this;
    }
    ~CArray() { Free(); }

    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return m_capacity; }
    bool Empty() const { return m_count == 0; }
    T* Data() { return m_data; }
    const T* Data() const { return m_data; }
    T& operator[](int32_t i) { return m_data[i]; }
    const T& operator[](int32_t i) const { return m_data[i]; }
    // The element's address; null outside 0..count-1.
    T* At(int32_t i) { return i >= 0 && i < m_count ? m_data + i : nullptr; }
    const T* At(int32_t i) const { return i >= 0 && i < m_count ? m_data + i : nullptr; }
    T& Last() { return m_data[m_count - 1]; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }

    // Sets the count to n: elements beyond n are destroyed, new ones value-initialised. A larger
    // capacity becomes 2n when the array held elements, else n; n = 0 frees the storage.
    bool Resize(int32_t n) {
        if (n < 0) return false;
        if (n == 0) {
            Free();
            return true;
        }
        if (n > m_capacity && !Reallocate(m_count > 0 ? GrowTo(n) : n)) return false;
        while (m_count > n) Destroy(m_data[--m_count]);
        while (m_count < n) new (m_data + m_count++) T();
        return true;
    }
    // Appends a copy; a full array grows to 2 (count + 1), an empty one to 4.
    [[gnu::always_inline]] bool Append(const T& value) {
        if (m_count == m_capacity) return AppendGrowing(value);
        new (m_data + m_count++) T(value);
        return true;
    }
    [[gnu::always_inline]] bool Append(T&& value) {
        if (m_count == m_capacity) return AppendGrowing(std::move(value));
        new (m_data + m_count++) T(std::move(value));
        return true;
    }
    // Inserts at i (0..count); a position outside that changes nothing and fails.
    bool InsertAt(int32_t i, const T& value) {
        if (i < 0 || i > m_count) return false;
        T copy(value);
        if (!Resize(m_count + 1)) return false;
        for (int32_t k = m_count - 1; k > i; --k) m_data[k] = std::move(m_data[k - 1]);
        m_data[i] = std::move(copy);
        return true;
    }
    // Destroys element i and moves the tail down; a position outside the array does nothing.
    bool EraseAt(int32_t i) {
        if (i < 0 || i >= m_count) return false;
        for (int32_t k = i; k + 1 < m_count; ++k) m_data[k] = std::move(m_data[k + 1]);
        Destroy(m_data[--m_count]);
        return true;
    }
    // Destroys the last k elements (all of them when k exceeds the count).
    void Pop(int32_t k = 1) {
        while (k-- > 0 && m_count > 0) Destroy(m_data[--m_count]);
    }
    void CopyFrom(const CArray& other) {
        if (this == &other) return;
        Free();
        if (other.m_count == 0 || !Reallocate(other.m_count)) return;
        for (int32_t i = 0; i < other.m_count; ++i) new (m_data + i) T(other.m_data[i]);
        m_count = other.m_count;
    }
    // Destroys every element and frees the storage.
    void Free() {
        while (m_count > 0) Destroy(m_data[--m_count]);
        std::free(m_data);
        m_data = nullptr;
        m_capacity = 0;
    }

private:
    // Appends to a full array, out of line so that the common append stays small.
    [[gnu::noinline]] bool AppendGrowing(const T& value) {
        // The value may live in this array: copy it before the storage moves.
        T copy(value);
        return Reserve() && (new (m_data + m_count++) T(std::move(copy)), true);
    }
    [[gnu::noinline]] bool AppendGrowing(T&& value) {
        T moved(std::move(value));
        return Reserve() && (new (m_data + m_count++) T(std::move(moved)), true);
    }
    // Elements are exactly T (made by placement new), so a virtual destructor is called directly.
    static void Destroy(T& element) {
        if constexpr (std::is_class_v<T>) element.T::~T();
    }
    static int32_t GrowTo(int32_t n) { return n > INT32_MAX / 2 ? INT32_MAX : 2 * n; }
    bool Reserve() { return Reallocate(m_count > 0 ? GrowTo(m_count + 1) : 4); }
    bool Reallocate(int32_t capacity) {
        if (capacity < m_count) return false;
        T* block = static_cast<T*>(std::malloc(size_t(capacity) * sizeof(T)));
        if (!block) return false;
        for (int32_t i = 0; i < m_count; ++i) {
            new (block + i) T(std::move(m_data[i]));
            Destroy(m_data[i]);
        }
        std::free(m_data);
        m_data = block;
        m_capacity = capacity;
        return true;
    }

    T* m_data = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
};

// djb2 with xor over bytes, the hash of every fixed-size key.
inline uint32_t HashKeyBytes(const uint8_t* bytes, size_t n, uint32_t h = 5381) {
    for (size_t i = 0; i < n; ++i) h = (h * 33) ^ bytes[i];
    return h;
}

// Integral keys hashed over their little-endian bytes, first byte first.
template <typename K>
struct FixedKeyTraits {
    static uint32_t Hash(const K& key) {
        static_assert(std::is_integral_v<K> || std::is_enum_v<K>);
        uint8_t bytes[sizeof(K)];
        auto v = static_cast<std::make_unsigned_t<K>>(key);
        for (size_t i = 0; i < sizeof(K); ++i) bytes[i] = uint8_t(uint64_t(v) >> (8 * i));
        return HashKeyBytes(bytes, sizeof(K));
    }
    static bool Equal(const K& a, const K& b) { return a == b; }
};

// Integer-keyed maps hash a key to itself.
struct IntKeyTraits {
    static uint32_t Hash(int32_t key) { return uint32_t(key); }
    static bool Equal(int32_t a, int32_t b) { return a == b; }
};

// Changes whenever any hash map adds, removes or moves entries, or goes: a value's address kept
// from a lookup stays the value of that key while the count is the same.
inline constinit uint64_t g_hashMapLayoutCount = 0;

// Hash map of buckets, each a growable array of {key, value} entries searched in order.
// Insert appends without looking for the key; callers that replace find first.
template <typename K, typename V, typename Traits>
class CHashMap {
public:
    struct Entry {
        K key;
        V value;
    };
    CHashMap() = default;
    CHashMap(const CHashMap& other) = default;
    CHashMap(CHashMap&& other) noexcept
        : m_entryCount(other.m_entryCount), m_mask(other.m_mask), m_buckets(std::move(other.m_buckets)) {
        other.m_entryCount = 0;
        other.m_mask = 0;
        ++g_hashMapLayoutCount;
    }
    CHashMap& operator=(const CHashMap& other) {
        if (this != &other) {
            m_entryCount = other.m_entryCount;
            m_mask = other.m_mask;
            m_buckets = other.m_buckets;
            ++g_hashMapLayoutCount;
        }
        return *this;
    }
    CHashMap& operator=(CHashMap&& other) noexcept {
        if (this != &other) {
            m_entryCount = std::exchange(other.m_entryCount, 0);
            m_mask = std::exchange(other.m_mask, 0);
            m_buckets = std::move(other.m_buckets);
            ++g_hashMapLayoutCount;
        }
        return *this;
    }
    ~CHashMap() { ++g_hashMapLayoutCount; }
    struct Position {
        const CHashMap* map = nullptr;
        int32_t bucket = 0;
        int32_t index = 0;
        bool operator==(const Position& o) const {
            return map == o.map && bucket == o.bucket && index == o.index;
        }
    };

    int32_t Count() const { return m_entryCount; }
    int32_t BucketCount() const { return m_buckets.Count(); }
    uint32_t Mask() const { return m_mask; }

    bool Insert(const K& key, const V& value) {
        const int32_t entries = m_entryCount + 1;
        int32_t wanted = m_buckets.Count();
        if (wanted == 0) wanted = 32;
        else if (2 * wanted < entries) wanted = int32_t(int64_t(entries) * 3 / 2);
        if (wanted != m_buckets.Count() && !Rehash(wanted)) return false;
        ++g_hashMapLayoutCount;
        if (!m_buckets[int32_t(Traits::Hash(key) & m_mask)].Append(Entry{key, value})) return false;
        m_entryCount = entries;
        return true;
    }
    V* Find(const K& key) {
        Entry* e = FindEntry(key);
        return e ? &e->value : nullptr;
    }
    const V* Find(const K& key) const { return const_cast<CHashMap*>(this)->Find(key); }
    bool Contains(const K& key) const { return Find(key) != nullptr; }
    // Copies the value of the key into out; false (out unchanged) when absent.
    bool Get(const K& key, V& out) const {
        const V* v = Find(key);
        if (!v) return false;
        out = *v;
        return true;
    }
    // Overwrites the value of a present key; false when absent.
    bool Set(const K& key, const V& value) {
        V* v = Find(key);
        if (!v) return false;
        *v = value;
        return true;
    }
    // Overwrites or inserts.
    bool Put(const K& key, const V& value) { return Set(key, value) || Insert(key, value); }
    bool FindPosition(const K& key, Position& out) const {
        if (m_buckets.Empty()) return false;
        const int32_t b = int32_t(Traits::Hash(key) & m_mask);
        const CArray<Entry>& bucket = m_buckets[b];
        for (int32_t i = 0; i < bucket.Count(); ++i) {
            if (Traits::Equal(bucket[i].key, key)) {
                out = Position{this, b, i};
                return true;
            }
        }
        return false;
    }
    // Removes the first entry of the key; the bucket array keeps its size.
    bool Erase(const K& key) {
        if (m_buckets.Empty()) return false;
        CArray<Entry>& bucket = m_buckets[int32_t(Traits::Hash(key) & m_mask)];
        for (int32_t i = 0; i < bucket.Count(); ++i) {
            if (Traits::Equal(bucket[i].key, key)) {
                ++g_hashMapLayoutCount;
                bucket.EraseAt(i);
                --m_entryCount;
                return true;
            }
        }
        return false;
    }

    // Positions run over the buckets in order and the entries of each bucket in order.
    Position First() const { return Normalise(Position{this, 0, 0}); }
    Position End() const { return Position{this, m_buckets.Count(), 0}; }
    Position Next(Position p) const {
        ++p.index;
        return Normalise(p);
    }
    Entry& At(const Position& p) { return m_buckets[p.bucket][p.index]; }
    const Entry& At(const Position& p) const { return m_buckets[p.bucket][p.index]; }
    template <typename F>
    void ForEach(F&& f) const {
        for (const CArray<Entry>& bucket : m_buckets)
            for (const Entry& e : bucket) f(e.key, e.value);
    }
    template <typename F>
    void ForEach(F&& f) {
        for (CArray<Entry>& bucket : m_buckets)
            for (Entry& e : bucket) f(e.key, e.value);
    }

    void Clear() {
        ++g_hashMapLayoutCount;
        m_buckets.Free();
        m_entryCount = 0;
        m_mask = 0;
    }

private:
    Entry* FindEntry(const K& key) {
        if (m_buckets.Empty()) return nullptr;
        CArray<Entry>& bucket = m_buckets[int32_t(Traits::Hash(key) & m_mask)];
        for (Entry& e : bucket)
            if (Traits::Equal(e.key, key)) return &e;
        return nullptr;
    }
    Position Normalise(Position p) const {
        while (p.bucket < m_buckets.Count() && p.index >= m_buckets[p.bucket].Count()) {
            ++p.bucket;
            p.index = 0;
        }
        if (p.bucket >= m_buckets.Count()) return End();
        return p;
    }
    bool Rehash(int32_t wanted) {
        ++g_hashMapLayoutCount;
        int32_t count = 4;
        while (count < wanted && count < (1 << 30)) count *= 2;
        CArray<CArray<Entry>> buckets;
        if (!buckets.Resize(count)) return false;
        const uint32_t mask = uint32_t(count - 1);
        for (CArray<Entry>& old : m_buckets)
            for (Entry& e : old)
                if (!buckets[int32_t(Traits::Hash(e.key) & mask)].Append(std::move(e))) return false;
        m_buckets = std::move(buckets);
        m_mask = mask;
        return true;
    }

    int32_t m_entryCount = 0;
    uint32_t m_mask = 0;
    CArray<CArray<Entry>> m_buckets;
};

}  // namespace vantalib
