// The replaced global allocation operators: every block comes from the engine heap (zero-filled, counted) or the
// calling thread's arena. Linked into executables only (see app/core/CMakeLists.txt): operators replaced inside a
// shared object would pair with the host's in the standard library's own code.
#include <cstddef>
#include <new>

#include "app/core/engine_heap.h"

void* operator new(size_t size) { return EngineOperatorNew(size, 16); }
void* operator new[](size_t size) { return EngineOperatorNew(size, 16); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return EngineOperatorNewNothrow(size, 16); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return EngineOperatorNewNothrow(size, 16); }
void* operator new(size_t size, std::align_val_t al) { return EngineOperatorNew(size, size_t(al)); }
void* operator new[](size_t size, std::align_val_t al) { return EngineOperatorNew(size, size_t(al)); }
void* operator new(size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
    return EngineOperatorNewNothrow(size, size_t(al));
}
void* operator new[](size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
    return EngineOperatorNewNothrow(size, size_t(al));
}

void operator delete(void* p) noexcept { EngineHeapFree(p); }
void operator delete[](void* p) noexcept { EngineHeapFree(p); }
void operator delete(void* p, size_t) noexcept { EngineHeapFree(p); }
void operator delete[](void* p, size_t) noexcept { EngineHeapFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { EngineHeapFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { EngineHeapFree(p); }
void operator delete(void* p, std::align_val_t) noexcept { EngineHeapFree(p); }
void operator delete[](void* p, std::align_val_t) noexcept { EngineHeapFree(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { EngineHeapFree(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { EngineHeapFree(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { EngineHeapFree(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { EngineHeapFree(p); }
