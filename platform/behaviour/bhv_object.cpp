#include "platform/behaviour/bhv_object.h"

#include <cstring>

BhvObject::~BhvObject() = default;

void BhvObject::RemoveReference() const {
    if (--m_referenceCount == 0) delete this;
}

void BhvObject::Describe(BhvFieldVisitor& visitor) { (void)visitor; }

BhvClassRegistry& BhvClassRegistry::Get() {
    static BhvClassRegistry registry;
    return registry;
}

int BhvClassRegistry::Register(const char* name, BhvObject* (*create)()) {
    if (!name || !*name || !create || Find(name)) return 0;
    m_classes.push_back(BhvClassInfo{name, create});
    return 1;
}

const BhvClassInfo* BhvClassRegistry::Find(const char* name) const {
    if (!name) return nullptr;
    for (const BhvClassInfo& info : m_classes)
        if (info.name == name) return &info;
    return nullptr;
}

BhvObject* BhvClassRegistry::Create(const char* name) const {
    const BhvClassInfo* info = Find(name);
    return info ? info->create() : nullptr;
}
