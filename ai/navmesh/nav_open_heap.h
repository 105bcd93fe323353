#pragma once
// The open set of the mesh's A* searches: a binary heap of node indices ordered by f, the lower
// index first on equal f, so it picks exactly what a scan of the nodes in index order picks.
// Entries carry their f, so ordering reads no node. The storage is the caller's: one entry and
// one position per node.
#include <cstdint>

class NavOpenHeap {
public:
    struct Entry {
        float f;
        int32_t n;
    };

    NavOpenHeap(Entry* heap, int32_t* at) : m_heap(heap), m_at(at) {}

    bool Empty() const { return m_size == 0; }
    void Push(int n, float f) {
        m_heap[m_size] = Entry{f, n};
        m_at[n] = m_size++;
        Up(m_at[n]);
    }
    // The node's f fell or stayed: restore its place.
    void Lowered(int n, float f) {
        m_heap[m_at[n]].f = f;
        Up(m_at[n]);
    }
    int Pop() {
        int top = m_heap[0].n;
        m_heap[0] = m_heap[--m_size];
        m_at[m_heap[0].n] = 0;
        if (m_size > 0) Down(0);
        return top;
    }

private:
    static bool Before(const Entry& a, const Entry& b) { return a.f < b.f || (a.f == b.f && a.n < b.n); }
    void Place(int i, const Entry& e) {
        m_heap[i] = e;
        m_at[e.n] = i;
    }
    void Up(int i) {
        Entry e = m_heap[i];
        while (i > 0) {
            int parent = (i - 1) / 2;
            if (!Before(e, m_heap[parent])) break;
            Place(i, m_heap[parent]);
            i = parent;
        }
        Place(i, e);
    }
    void Down(int i) {
        Entry e = m_heap[i];
        for (;;) {
            int l = 2 * i + 1, r = l + 1, best = -1;
            if (l < m_size && Before(m_heap[l], e)) best = l;
            if (r < m_size && Before(m_heap[r], best < 0 ? e : m_heap[l])) best = r;
            if (best < 0) break;
            Place(i, m_heap[best]);
            i = best;
        }
        Place(i, e);
    }

    Entry* m_heap;
    int32_t* m_at;
    int m_size = 0;
};
