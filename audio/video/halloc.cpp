#include "audio/video/halloc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct HBlock {
    HBlock* next;        // next sibling, or the end marker
    HBlock** backLink;   // the pointer that points at this block; its own `next` while in no list
    HBlock* firstChild;  // most recently attached child, or the end marker
};
// Data starts at a distance that keeps it aligned for any type.
constexpr size_t kHeader = (sizeof(HBlock) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                           alignof(std::max_align_t);

// Shared by every list; relinking may write its back link, nothing reads it.
HBlock g_end = {nullptr, nullptr, nullptr};

void* RuntimeAlloc(void* block, size_t size) {
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, size);
}

HAllocFn g_alloc = RuntimeAlloc;

HBlock* HeaderOf(void* data) { return reinterpret_cast<HBlock*>(static_cast<char*>(data) - kHeader); }
void* DataOf(HBlock* b) { return reinterpret_cast<char*>(b) + kHeader; }

void MakeSingle(HBlock* b) {
    b->next = &g_end;
    b->backLink = &b->next;
}

void Unlink(HBlock* b) {
    if (b->next) b->next->backLink = b->backLink;
    *b->backLink = b->next;
    MakeSingle(b);
}

void LinkUnder(HBlock* b, HBlock* parent) {
    b->next = parent->firstChild;
    parent->firstChild->backLink = &b->next;
    parent->firstChild = b;
    b->backLink = &parent->firstChild;
}

void FreeChildren(HBlock* b) {
    HBlock* c = b->firstChild;
    while (c != &g_end) {
        HBlock* next = c->next;
        FreeChildren(c);
        g_alloc(c, 0);
        c = next;
    }
    b->firstChild = &g_end;
}

HBlock* NewBlock(size_t size) {
    if (size > SIZE_MAX - kHeader) return nullptr;
    auto* b = static_cast<HBlock*>(g_alloc(nullptr, size + kHeader));
    if (!b) return nullptr;
    MakeSingle(b);
    b->firstChild = &g_end;
    return b;
}

}  // namespace

void HSetAllocFunction(HAllocFn fn) { g_alloc = fn ? fn : RuntimeAlloc; }

void* HAllocRoot() {
    HBlock* b = NewBlock(1);
    return b ? DataOf(b) : nullptr;
}

void* HAllocZeroed(void* parent, size_t size) {
    if (size == 0) return nullptr;
    HBlock* b = NewBlock(size);
    if (!b) return nullptr;
    std::memset(DataOf(b), 0, size);
    if (parent) LinkUnder(b, HeaderOf(parent));
    return DataOf(b);
}

void* HMalloc(size_t size) {
    if (size == 0) return nullptr;
    HBlock* b = NewBlock(size);
    return b ? DataOf(b) : nullptr;
}

void* HRealloc(void* block, size_t size) {
    if (!block) return HMalloc(size);
    if (size == 0) {
        HFree(block);
        return nullptr;
    }
    if (size > SIZE_MAX - kHeader) return nullptr;
    HBlock* old = HeaderOf(block);
    const bool single = old->backLink == &old->next;
    auto* b = static_cast<HBlock*>(g_alloc(old, size + kHeader));
    if (!b) return nullptr;
    if (b != old) {
        // The block moved: everything that pointed at the old header follows it.
        if (single) b->backLink = &b->next;
        else *b->backLink = b;
        if (b->next != &g_end) b->next->backLink = &b->next;
        if (b->firstChild != &g_end) b->firstChild->backLink = &b->firstChild;
    }
    return DataOf(b);
}

void HAttach(void* block, void* newParent) {
    if (!block) return;
    HBlock* b = HeaderOf(block);
    Unlink(b);
    if (newParent) LinkUnder(b, HeaderOf(newParent));
}

void HFree(void* block) {
    if (!block) return;
    HBlock* b = HeaderOf(block);
    FreeChildren(b);
    Unlink(b);
    g_alloc(b, 0);
}
