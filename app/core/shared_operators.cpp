// The global allocation operators of a shared object of the game. The host process owns the real ones, and the
// standard library's compiled code frees with them what the object's inline code allocated (and the reverse), so
// these hand out the C library's blocks, zero-filled as the engine's code expects of new. A release of an engine
// heap block (a host that runs the engine's operators, or an EngineHeapAlloc block) goes back to the engine heap.
// Kept local to the object by its export list.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/core/engine_heap.h"

namespace {

void* Allocate(size_t size, size_t alignment) noexcept {
    if (size == 0) size = 1;
    if (alignment <= alignof(std::max_align_t)) return std::calloc(1, size);
    const size_t rounded = (size + alignment - 1) & ~(alignment - 1);
    if (rounded < size) return nullptr;
    void* p = std::aligned_alloc(alignment, rounded);
    if (p) std::memset(p, 0, rounded);
    return p;
}

void* AllocateOrThrow(size_t size, size_t alignment) {
    for (;;) {
        if (void* p = Allocate(size, alignment)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void Release(void* p) noexcept {
    if (!p) return;
    if (EngineIsHeapBlock(p)) EngineHeapFree(p);
    else std::free(p);
}

}  // namespace

void* operator new(size_t size) { return AllocateOrThrow(size, 16); }
void* operator new[](size_t size) { return AllocateOrThrow(size, 16); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 16); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 16); }
void* operator new(size_t size, std::align_val_t al) { return AllocateOrThrow(size, size_t(al)); }
void* operator new[](size_t size, std::align_val_t al) { return AllocateOrThrow(size, size_t(al)); }
void* operator new(size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
    return Allocate(size, size_t(al));
}
void* operator new[](size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
    return Allocate(size, size_t(al));
}

void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
