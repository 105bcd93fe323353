// Replacement global allocation operators (placeholder until the engine heap lands).
#include <cstdlib>
#include <cstring>
#include <new>

void* operator new(size_t size) {
    void* p = std::aligned_alloc(16, (size + 15) & ~size_t(15));
    if (!p) throw std::bad_alloc();
    std::memset(p, 0, size);
    return p;
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
