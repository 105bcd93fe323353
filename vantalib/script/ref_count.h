#pragma once
// Reference counting of definitions, bitmap infos, characters, objects and functions.
#include <cstdint>
#include <utility>

namespace vantalib {

class CRefCount;
// Deletes an object whose last reference went. Deletions nested deeper than a few dozen (a long
// chain of objects, each holding the next) are put off and done one after another by the
// outermost, so no chain a script builds can exhaust the stack.
void DestroyCounted(CRefCount* object);

// The virtual base of every counted object. An object starts with count 0: the first holder
// takes the first reference. An object whose counted flag is clear is never deleted by a
// release (objects embedded in others).
class CRefCount {
public:
    CRefCount() = default;
    // A copy is a new object: it starts uncounted by anyone.
    CRefCount(const CRefCount& other) : m_counted(other.m_counted) {}
    CRefCount& operator=(const CRefCount&) { return *this; }
    virtual ~CRefCount() = default;

    void AddRef() {
        if (m_counted) ++m_refCount;
    }
    // Drops one reference; at 0 or below a counted object is deleted.
    void DropRef() {
        if (!m_counted) return;
        if (--m_refCount <= 0) DestroyCounted(this);
    }
    int32_t GetRefCount() const { return m_refCount; }
    bool IsCounted() const { return m_counted; }
    void SetCounted(bool counted) { m_counted = counted; }

private:
    int32_t m_refCount = 0;
    bool m_counted = true;
};

// A counted pointer: holds one reference while it points at an object.
template <typename T>
class CRef {
public:
    CRef() = default;
    CRef(T* p) : m_p(p) { Hold(); }  // NOLINT: implicit from a raw pointer by design
    CRef(const CRef& o) : m_p(o.m_p) { Hold(); }
    CRef(CRef&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    template <typename U>
    CRef(const CRef<U>& o) : m_p(o.Get()) { Hold(); }
    ~CRef() { Drop(); }
    CRef& operator=(const CRef& o) { return Reset(o.m_p); }
    CRef& operator=(CRef&& o) noexcept {
        if (this != &o) {
            Drop();
            m_p = std::exchange(o.m_p, nullptr);
        }
        return *this;
    }
    CRef& operator=(T* p) { return Reset(p); }
    // Holds the new object before the old one is dropped, so a self-assignment is safe.
    CRef& Reset(T* p = nullptr) {
        T* old = m_p;
        m_p = p;
        Hold();
        if (old) static_cast<CRefCount*>(old)->DropRef();
        return *this;
    }
    // Lets go without a release: for an embedded (uncounted) object whose owner is already gone, whose flag may
    // no longer be read.
    void Forget() { m_p = nullptr; }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    void Hold() {
        if (m_p) static_cast<CRefCount*>(m_p)->AddRef();
    }
    void Drop() {
        if (m_p) static_cast<CRefCount*>(std::exchange(m_p, nullptr))->DropRef();
    }
    T* m_p = nullptr;
};

}  // namespace vantalib
