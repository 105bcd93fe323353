#pragma once
// Loading behaviour files: the root-level container every file's root object is, the resource a
// load gives (it holds every object of the file) and the process-wide loader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/behaviour/bhv_file.h"
#include "platform/behaviour/bhv_object.h"

// One top-level object of a file under a name.
struct BhvNamedVariant {
    std::string name;
    std::string className;  // the object's class, as written
    BhvRef<BhvObject> variant;
    void Describe(BhvFieldVisitor& v);  // "name", "className", "variant"
};

class BhvRootLevelContainer : public BhvObject {
public:
    BHV_DECLARE_CLASS(BhvRootLevelContainer)
    void Describe(BhvFieldVisitor& v) override;  // "namedVariants"

    std::vector<BhvNamedVariant> namedVariants;

    // Adds a variant under a name; its class name is the object's own.
    void Add(const char* name, BhvObject* object);
    // Searches by each object's exact class name.
    BhvObject* FindObjectByClass(const char* className) const;
    void FindObjectsByClass(const char* className, std::vector<BhvObject*>& out) const;
    BhvObject* FindObjectByName(const char* name) const;

    template <class T>
    T* FindObject() const { return dynamic_cast<T*>(FindObjectByClass(T::kClassName)); }
    template <class T>
    std::vector<T*> FindObjects() const {
        std::vector<BhvObject*> found;
        FindObjectsByClass(T::kClassName, found);
        std::vector<T*> out;
        for (BhvObject* o : found)
            if (T* t = dynamic_cast<T*>(o)) out.push_back(t);
        return out;
    }
};

// What one load gives: every object of the file, alive as long as the resource is. When the last
// reference goes, each object's Cleanup runs (last object first) and the objects are released;
// objects still held elsewhere live on.
class BhvResource : public BhvObject {
public:
    BHV_DECLARE_CLASS(BhvResource)  // never stored in a file; not registered

    BhvResource(std::string name, BhvFileContents contents);
    ~BhvResource() override;

    const std::string& Name() const { return m_name; }
    BhvRootLevelContainer* Contents() const { return m_root; }
    const std::vector<BhvRef<BhvObject>>& Objects() const { return m_objects; }
    uint32_t UnknownFieldCount() const { return m_unknownFields; }

    // The root container's first variant of the class, or all of them.
    template <class T>
    T* FindObject() const { return m_root ? m_root->FindObject<T>() : nullptr; }
    template <class T>
    std::vector<T*> FindObjects() const { return m_root ? m_root->FindObjects<T>() : std::vector<T*>{}; }

private:
    std::string m_name;
    std::vector<BhvRef<BhvObject>> m_objects;
    BhvRootLevelContainer* m_root = nullptr;
    uint32_t m_unknownFields = 0;
};

// The one behaviour-file loader of the program. Files come through the engine file layer.
class BhvLoader {
public:
    static BhvLoader& Get();

    // The loaded file, or null when it is missing (silently) or refused (with a message naming
    // the file and the cause).
    BhvRef<BhvResource> Load(const char* path);
    // The same from bytes in memory; name is used in messages.
    BhvRef<BhvResource> LoadFromMemory(const uint8_t* data, size_t size, const char* name);
};

// Writes a root container and everything it reaches as a behaviour file: 1, or 0 with a message.
int BhvWriteRootContainer(BhvRootLevelContainer& root, std::vector<uint8_t>& out);
// The same into a file at a plain file-system path.
int BhvWriteRootContainerFile(BhvRootLevelContainer& root, const char* path);
