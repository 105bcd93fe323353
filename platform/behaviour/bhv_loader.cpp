#include "platform/behaviour/bhv_loader.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "app/core/console.h"
#include "app/core/file_layer.h"

void BhvNamedVariant::Describe(BhvFieldVisitor& v) {
    v.String("name", name);
    v.String("className", className);
    v.Ref("variant", variant);
}

void BhvRootLevelContainer::Describe(BhvFieldVisitor& v) {
    BhvObject::Describe(v);
    v.RecordArray("namedVariants", namedVariants);
}

void BhvRootLevelContainer::Add(const char* name, BhvObject* object) {
    BhvNamedVariant entry;
    entry.name = name ? name : "";
    entry.className = object ? object->ClassName() : "";
    entry.variant = BhvRef<BhvObject>::Share(object);
    namedVariants.push_back(std::move(entry));
}

BhvObject* BhvRootLevelContainer::FindObjectByClass(const char* className) const {
    for (const BhvNamedVariant& e : namedVariants)
        if (e.variant && std::strcmp(e.variant->ClassName(), className) == 0) return e.variant.Get();
    return nullptr;
}

void BhvRootLevelContainer::FindObjectsByClass(const char* className, std::vector<BhvObject*>& out) const {
    for (const BhvNamedVariant& e : namedVariants)
        if (e.variant && std::strcmp(e.variant->ClassName(), className) == 0) out.push_back(e.variant.Get());
}

BhvObject* BhvRootLevelContainer::FindObjectByName(const char* name) const {
    for (const BhvNamedVariant& e : namedVariants)
        if (e.name == name) return e.variant.Get();
    return nullptr;
}

BhvResource::BhvResource(std::string name, BhvFileContents contents)
    : m_name(std::move(name)), m_objects(std::move(contents.objects)), m_unknownFields(contents.unknownFieldCount) {
    if (contents.rootIndex < m_objects.size())
        m_root = dynamic_cast<BhvRootLevelContainer*>(m_objects[contents.rootIndex].Get());
}

BhvResource::~BhvResource() {
    for (size_t i = m_objects.size(); i-- > 0;) m_objects[i]->Cleanup();
    BhvReleaseObjects(m_objects);
}

BhvLoader& BhvLoader::Get() {
    static BhvLoader loader;
    return loader;
}

BhvRef<BhvResource> BhvLoader::LoadFromMemory(const uint8_t* data, size_t size, const char* name) {
    const char* shown = name && *name ? name : "(memory)";
    BhvFileContents contents;
    if (!BhvFileReader().Read(data, size, shown, contents, BhvRootLevelContainer::kClassName)) return nullptr;
    if (contents.unknownFieldCount)
        ConsolePrint("Behaviour file %s: %u unknown fields skipped\n", shown, contents.unknownFieldCount);
    return BhvMake<BhvResource>(shown, std::move(contents));
}

BhvRef<BhvResource> BhvLoader::Load(const char* path) {
    if (!path || !*path) return nullptr;
    const uint32_t size = EngineFileOpen(path);
    if (size == 0) return nullptr;
    if (size > kBhvFileMaxBytes) {
        EngineFileClose();
        ConsolePrint("Behaviour file %s refused: %u bytes, over the limit of 64 MiB\n", path, size);
        return nullptr;
    }
    std::vector<uint8_t> bytes(size);
    const uint32_t got = EngineFileRead(bytes.data(), size);
    EngineFileClose();
    if (got != size) {
        ConsolePrint("Behaviour file %s refused: %u of its %u bytes could be read\n", path, got, size);
        return nullptr;
    }
    return LoadFromMemory(bytes.data(), bytes.size(), path);
}

int BhvWriteRootContainer(BhvRootLevelContainer& root, std::vector<uint8_t>& out) {
    return BhvFileWriter().Write(root, out);
}

int BhvWriteRootContainerFile(BhvRootLevelContainer& root, const char* path) {
    std::vector<uint8_t> bytes;
    if (!BhvWriteRootContainer(root, bytes)) return 0;
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        ConsolePrint("Behaviour file %s could not be created\n", path);
        return 0;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !written) {
        ConsolePrint("Behaviour file %s could not be written whole\n", path);
        return 0;
    }
    return 1;
}
