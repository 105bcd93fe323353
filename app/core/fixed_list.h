#pragma once
// A list of at most N entries kept in order of addition, in a fixed array: hook tables and the fixed
// registries. Add reports a full list (0) and changes nothing; the caller says so. Every index is
// checked. Not locked: a list shared between threads is guarded by its owner's lock.
//
// Walks (ForEach, ForEachReverse) visit the entries present when the walk began, in order. An entry may
// add, remove or clear entries of the same list while it is visited: an entry removed before its turn is
// not visited, one added during the walk is first visited by the next walk, and none is visited twice
// or skipped. Walks may nest.
#include <utility>

template <class T, int N>
class FixedList {
    static_assert(N > 0, "a fixed list holds at least one entry");

public:
    static constexpr int kCapacity = N;

    constexpr FixedList() = default;
    FixedList(const FixedList&) = delete;
    FixedList& operator=(const FixedList&) = delete;

    int Count() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    bool Full() const { return m_count >= N; }

    // The entry at index i (0 is the oldest); null outside the list.
    T* At(int i) { return i >= 0 && i < m_count ? &m_items[i] : nullptr; }
    const T* At(int i) const { return i >= 0 && i < m_count ? &m_items[i] : nullptr; }
    const T* begin() const { return m_items; }
    const T* end() const { return m_items + m_count; }

    // 1 when added at the end; 0 when the list is full.
    int Add(const T& item) {
        if (m_count >= N) return 0;
        m_items[m_count++] = item;
        return 1;
    }

    // Index of the first entry equal to item (or that match accepts); -1 when none.
    int Find(const T& item) const {
        return FindIf([&item](const T& e) { return e == item; });
    }
    template <class Match>
    int FindIf(Match&& match) const {
        for (int i = 0; i < m_count; ++i)
            if (match(m_items[i])) return i;
        return -1;
    }

    // Removes the entry at i, keeping the order of the rest: 1, or 0 for an index outside the list.
    int RemoveAt(int i) {
        // m_count never exceeds N; saying so lets the compiler see the array bound.
        if (i < 0 || i >= m_count || m_count > N) return 0;
        for (int j = i + 1; j < m_count; ++j) m_items[j - 1] = std::move(m_items[j]);
        m_items[--m_count] = T();
        for (Walk* w = m_walks; w; w = w->outer) {
            if (i < w->next || (w->reverse && i == w->next)) --w->next;
            if (!w->reverse && i < w->end) --w->end;
        }
        return 1;
    }
    // Removes every entry equal to item (or that match accepts); the number removed.
    int Remove(const T& item) {
        return RemoveIf([&item](const T& e) { return e == item; });
    }
    template <class Match>
    int RemoveIf(Match&& match) {
        int removed = 0;
        for (int i = m_count - 1; i >= 0; --i)
            if (match(m_items[i])) removed += RemoveAt(i);
        return removed;
    }
    void Clear() {
        while (m_count > 0) RemoveAt(m_count - 1);
    }

    // Calls visit(entry) for each entry, oldest first.
    template <class Visit>
    void ForEach(Visit&& visit) {
        Walk walk(*this, 0, m_count, false);
        while (walk.next < walk.end) visit(m_items[walk.next++]);
    }
    // Calls visit(entry) for each entry, newest first (what started last is taken down first).
    template <class Visit>
    void ForEachReverse(Visit&& visit) {
        Walk walk(*this, m_count - 1, 0, true);
        while (walk.next >= 0) visit(m_items[walk.next--]);
    }

private:
    // A walk in progress: the index it visits next and, going forward, where it stops. Removals
    // move both so that the walk goes on with the entry that followed.
    struct Walk {
        Walk(FixedList& list, int first, int stop, bool backwards)
            : owner(list), outer(list.m_walks), next(first), end(stop), reverse(backwards) {
            list.m_walks = this;
        }
        ~Walk() { owner.m_walks = outer; }
        Walk(const Walk&) = delete;
        Walk& operator=(const Walk&) = delete;

        FixedList& owner;
        Walk* outer;
        int next;
        int end;
        bool reverse;
    };

    T m_items[N] = {};
    int m_count = 0;
    Walk* m_walks = nullptr;
};
