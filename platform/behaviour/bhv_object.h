#pragma once
// Reference-counted objects of the behaviour runtime, their field descriptions and the class
// registry that makes them by exact class name. Every class the behaviour file can hold
// (built-in and the game's own) is registered once, before any file loads; its `Describe`
// lists its stored fields in one fixed order, which serves the writer, the reader and cloning.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/core/maths.h"
#include "platform/behaviour/bhv_transform.h"

class BhvFieldVisitor;

// Count 1 at creation; destroyed when the count reaches 0.
class BhvObject {
public:
    virtual ~BhvObject();

    void AddReference() const { ++m_referenceCount; }
    void RemoveReference() const;
    int32_t ReferenceCount() const { return m_referenceCount; }

    // The exact registered class name ("BhvStateMachine", or a game class's own name).
    virtual const char* ClassName() const = 0;
    // Visits the stored fields (base class first). Classes without stored fields keep the default.
    virtual void Describe(BhvFieldVisitor& visitor);
    // After every object of a file exists and its fields are read: resets runtime fields.
    virtual void Finish() {}
    // Before the last reference goes away from a loaded resource: drops what Finish made.
    virtual void Cleanup() {}
    // Whether a shallow clone of a graph makes its own copy of this object (it keeps state of the
    // one character the graph runs for) instead of sharing it. Nodes do; other objects opt in.
    virtual bool ClonesWithGraph() const { return false; }

protected:
    BhvObject() = default;
    BhvObject(const BhvObject&) : m_referenceCount(1) {}
    BhvObject& operator=(const BhvObject&) { return *this; }

private:
    mutable int32_t m_referenceCount = 1;
};

// Holds one reference. Adopting a new object (count 1) does not add a reference.
template <class T>
class BhvRef {
public:
    BhvRef() = default;
    BhvRef(std::nullptr_t) {}
    BhvRef(const BhvRef& o) : m_p(o.m_p) { if (m_p) m_p->AddReference(); }
    BhvRef(BhvRef&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    template <class U>
    BhvRef(const BhvRef<U>& o) : m_p(o.Get()) { if (m_p) m_p->AddReference(); }
    ~BhvRef() { if (m_p) m_p->RemoveReference(); }
    BhvRef& operator=(BhvRef o) { std::swap(m_p, o.m_p); return *this; }

    static BhvRef Adopt(T* p) { BhvRef r; r.m_p = p; return r; }
    static BhvRef Share(T* p) { BhvRef r; r.m_p = p; if (p) p->AddReference(); return r; }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    void Reset() { if (m_p) m_p->RemoveReference(); m_p = nullptr; }

private:
    T* m_p = nullptr;
};

template <class T, class... A>
BhvRef<T> BhvMake(A&&... a) { return BhvRef<T>::Adopt(new T(std::forward<A>(a)...)); }

// Field types of the behaviour file; the numbers are stored.
enum BhvFieldType : uint8_t {
    kBhvFieldNone = 0,
    kBhvFieldBool = 1,
    kBhvFieldInt32 = 2,
    kBhvFieldFloat = 3,
    kBhvFieldString = 4,
    kBhvFieldObject = 5,
    kBhvFieldVector = 6,
    kBhvFieldQuaternion = 7,
    kBhvFieldTransform = 8,
    kBhvFieldArray = 9,
    kBhvFieldBytes = 10,
    kBhvFieldInt64 = 11,
    kBhvFieldInt16 = 12,
    kBhvFieldStruct = 13,
};

// A reference field seen through its declared class: Set refuses an object of another class.
class BhvRefSlot {
public:
    virtual ~BhvRefSlot() = default;
    virtual BhvObject* Get() const = 0;
    virtual bool Set(BhvObject* object) = 0;  // adds a reference; false when the class does not fit
};

// An array of structs or of references: sized, then visited element by element.
class BhvArraySlot {
public:
    virtual ~BhvArraySlot() = default;
    virtual uint32_t Count() const = 0;
    virtual void Resize(uint32_t count) = 0;
    // A struct array visits element i's fields; a reference array offers element i as a slot.
    virtual void VisitElement(uint32_t i, BhvFieldVisitor& visitor) = 0;
};

// What `Describe` calls, once per stored field, in a fixed order. The same description drives the
// writer (reads the values), the reader (assigns them) and cloning. Names are stored as given.
class BhvFieldVisitor {
public:
    virtual ~BhvFieldVisitor() = default;

    virtual void Bool(const char* name, bool& v) = 0;
    virtual void Int16(const char* name, int16_t& v) = 0;
    virtual void Int32(const char* name, int32_t& v) = 0;
    virtual void Int64(const char* name, int64_t& v) = 0;
    virtual void Float(const char* name, float& v) = 0;
    virtual void String(const char* name, std::string& v) = 0;
    virtual void Vector(const char* name, Vec4& v) = 0;
    virtual void Quaternion(const char* name, Vec4& v) = 0;
    virtual void Transform(const char* name, BhvQsTransform& v) = 0;
    virtual void Bytes(const char* name, std::vector<uint8_t>& v) = 0;
    virtual void Reference(const char* name, BhvRefSlot& slot) = 0;

    virtual void BoolArray(const char* name, std::vector<uint8_t>& v) = 0;
    virtual void Int16Array(const char* name, std::vector<int16_t>& v) = 0;
    virtual void Int32Array(const char* name, std::vector<int32_t>& v) = 0;
    virtual void FloatArray(const char* name, std::vector<float>& v) = 0;
    virtual void StringArray(const char* name, std::vector<std::string>& v) = 0;
    virtual void VectorArray(const char* name, std::vector<Vec4>& v) = 0;
    virtual void QuaternionArray(const char* name, std::vector<Vec4>& v) = 0;
    virtual void TransformArray(const char* name, std::vector<BhvQsTransform>& v) = 0;
    virtual void ReferenceArray(const char* name, BhvArraySlot& slot) = 0;
    // `visitFields` visits the struct's own fields with the visitor it is given.
    virtual void Struct(const char* name, void (*visitFields)(void* record, BhvFieldVisitor&), void* record) = 0;
    virtual void StructArray(const char* name, BhvArraySlot& slot) = 0;

    // Typed conveniences over the slots above.
    template <class T>
    void Ref(const char* name, BhvRef<T>& ref);
    template <class T>
    void RefArray(const char* name, std::vector<BhvRef<T>>& refs);
    // T has `void Describe(BhvFieldVisitor&)`.
    template <class T>
    void Record(const char* name, T& record) {
        Struct(name, [](void* r, BhvFieldVisitor& v) { static_cast<T*>(r)->Describe(v); }, &record);
    }
    template <class T>
    void RecordArray(const char* name, std::vector<T>& records);
};

template <class T>
class BhvTypedRefSlot final : public BhvRefSlot {
public:
    explicit BhvTypedRefSlot(BhvRef<T>& ref) : m_ref(ref) {}
    BhvObject* Get() const override { return m_ref.Get(); }
    bool Set(BhvObject* object) override {
        if (!object) { m_ref.Reset(); return true; }
        T* typed = dynamic_cast<T*>(object);
        if (!typed) return false;
        m_ref = BhvRef<T>::Share(typed);
        return true;
    }

private:
    BhvRef<T>& m_ref;
};

template <class T>
void BhvFieldVisitor::Ref(const char* name, BhvRef<T>& ref) {
    BhvTypedRefSlot<T> slot(ref);
    Reference(name, slot);
}

template <class T>
void BhvFieldVisitor::RefArray(const char* name, std::vector<BhvRef<T>>& refs) {
    struct Slot final : BhvArraySlot {
        std::vector<BhvRef<T>>& v;
        explicit Slot(std::vector<BhvRef<T>>& r) : v(r) {}
        uint32_t Count() const override { return uint32_t(v.size()); }
        void Resize(uint32_t n) override { v.resize(n); }
        void VisitElement(uint32_t i, BhvFieldVisitor& visitor) override {
            BhvTypedRefSlot<T> slot(v[i]);
            visitor.Reference("", slot);
        }
    } slot(refs);
    ReferenceArray(name, slot);
}

template <class T>
void BhvFieldVisitor::RecordArray(const char* name, std::vector<T>& records) {
    struct Slot final : BhvArraySlot {
        std::vector<T>& v;
        explicit Slot(std::vector<T>& r) : v(r) {}
        uint32_t Count() const override { return uint32_t(v.size()); }
        void Resize(uint32_t n) override { v.resize(n); }
        void VisitElement(uint32_t i, BhvFieldVisitor& visitor) override { v[i].Describe(visitor); }
    } slot(records);
    StructArray(name, slot);
}

// One registered class: its exact name and how to make an empty object of it.
struct BhvClassInfo {
    std::string name;
    BhvObject* (*create)() = nullptr;
};

// Process-wide, filled at start-up before any file loads (not thread-safe against loading).
class BhvClassRegistry {
public:
    static BhvClassRegistry& Get();

    // 1 registered, 0 when the name is taken or empty.
    int Register(const char* name, BhvObject* (*create)());
    const BhvClassInfo* Find(const char* name) const;  // exact, case-sensitive
    const std::vector<BhvClassInfo>& Classes() const { return m_classes; }
    // A new object of the class (count 1), or null for an unknown name.
    BhvObject* Create(const char* name) const;

    template <class T>
    int Register() { return Register(T::kClassName, []() -> BhvObject* { return new T(); }); }

private:
    std::vector<BhvClassInfo> m_classes;
};

// Registers every built-in class of the runtime; called once at start-up (again is harmless).
void BhvRegisterBuiltInClasses();

// Declares a class's name in its body: `BHV_DECLARE_CLASS(BhvStateMachine)`.
#define BHV_DECLARE_CLASS(NAME)                                 \
    static constexpr const char* kClassName = #NAME;            \
    const char* ClassName() const override { return kClassName; }
