#pragma once
// Fixed node pools for the renderer's per-frame lists: N nodes chained in a free list, allocated from the front
// and freed to the back (first-in first-out reuse). A pool used by several threads sets its lock flag and then
// takes its critical section around both operations.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/core/sync.h"

template <typename T>
struct KLTNode {
    KLTNode* next = nullptr;
    KLTNode* previous = nullptr;
    T value{};
    uint8_t free = 0;  // 1 while on the free list
};

template <typename T>
class KLTNodeArrayInterface {
public:
    virtual ~KLTNodeArrayInterface() = default;
    // Null when every node is in use.
    virtual KLTNode<T>* AllocNode() = 0;
    // A node that is already free or not of this pool is ignored.
    virtual void FreeNode(KLTNode<T>* node) = 0;
};

template <typename T, int N>
class KLTNodeArray : public KLTNodeArrayInterface<T> {
public:
    static_assert(N > 0);

    KLTNodeArray() {
        for (KLTNode<T>& node : m_nodes) AppendFree(&node);
    }
    KLTNodeArray(const KLTNodeArray&) = delete;
    KLTNodeArray& operator=(const KLTNodeArray&) = delete;

    KLTNode<T>* AllocNode() override {
        Guard guard(*this);
        KLTNode<T>* node = m_firstFree;
        if (!node) return nullptr;
        m_firstFree = node->next;
        if (m_firstFree) m_firstFree->previous = nullptr;
        else m_lastFree = nullptr;
        node->next = node->previous = nullptr;
        node->free = 0;
        return node;
    }

    void FreeNode(KLTNode<T>* node) override {
        if (!Owns(node)) return;
        Guard guard(*this);
        if (node->free) return;
        AppendFree(node);
    }

    bool Owns(const KLTNode<T>* node) const {
        if (!node || node < m_nodes || node >= m_nodes + N) return false;
        return (reinterpret_cast<const uint8_t*>(node) - reinterpret_cast<const uint8_t*>(m_nodes)) %
                   sizeof(KLTNode<T>) == 0;
    }
    int FreeCount() {
        Guard guard(*this);
        int count = 0;
        for (KLTNode<T>* node = m_firstFree; node; node = node->next) ++count;
        return count;
    }

    CriticalSection m_lock;
    int32_t m_lockFlag = 0;  // set by the owner of a shared pool

private:
    class Guard {
    public:
        explicit Guard(KLTNodeArray& array) : m_array(array.m_lockFlag ? &array : nullptr) {
            if (m_array) m_array->m_lock.Enter();
        }
        ~Guard() {
            if (m_array) m_array->m_lock.Leave();
        }

    private:
        KLTNodeArray* m_array;
    };

    void AppendFree(KLTNode<T>* node) {
        node->next = nullptr;
        node->previous = m_lastFree;
        node->free = 1;
        if (m_lastFree) m_lastFree->next = node;
        else m_firstFree = node;
        m_lastFree = node;
    }

    KLTNode<T> m_nodes[N];
    KLTNode<T>* m_firstFree = nullptr;
    KLTNode<T>* m_lastFree = nullptr;
};

// A list whose nodes come from a node array.
template <typename T>
struct KLTNodeList {
    KLTNode<T>* first = nullptr;
    KLTNode<T>* last = nullptr;
    KLTNodeArrayInterface<T>* array = nullptr;
};

// Takes a node from the list's pool, copies the value into it and appends it: 1, or 0 when the pool is empty.
template <typename T>
int AppendToNodeList(KLTNodeList<T>& list, const T& value) {
    if (!list.array) return 0;
    KLTNode<T>* node = list.array->AllocNode();
    if (!node) return 0;
    node->value = value;
    node->next = nullptr;
    node->previous = list.last;
    if (list.last) list.last->next = node;
    else list.first = node;
    list.last = node;
    return 1;
}
