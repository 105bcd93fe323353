#include "models/instances/model_material_tags.h"

#include <new>

#include "models/instances/model_parts.h"

namespace {

bool Live(const ModelInstanceRecord* r) { return r && !(GetModelFlags(r) & kModelFlagFree) && r->parts; }

QenMaterialExtension* ExtensionOf(KLMaterial& m) {
    auto* e = static_cast<QenMaterialExtension*>(m.GetExtension(kExtensionSlotGame));
    if (e) return e;
    e = new (std::nothrow) QenMaterialExtension;
    if (e) m.SetExtension(e, kExtensionSlotGame);
    return e;
}

// Applies f to every material's extension; f returns whether it changed a value.
template <class F>
int ForMaterials(ModelInstanceHandle handle, F&& f) {
    if (handle <= 0) return 0;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    if (!Live(r)) return 0;
    for (int32_t i = 0; i < r->partCount; ++i) {
        KLMaterial& m = r->parts[i].render.material;
        QenMaterialExtension* e = ExtensionOf(m);
        if (e && f(*e)) m.Touch();
    }
    return 1;
}

template <class T>
bool Put(T& field, T value) {
    if (field == value) return false;
    field = value;
    return true;
}

}  // namespace

int SetModelMaterialExtensionValue(ModelInstanceHandle handle, uint32_t uid) {
    return ForMaterials(handle, [&](QenMaterialExtension& e) { return Put(e.uid, uid); });
}

int SetModelMaterialContentIndex(ModelInstanceHandle handle, int32_t content) {
    return ForMaterials(handle, [&](QenMaterialExtension& e) { return Put(e.contentIndex, content); });
}

int SetModelMaterialConnectedIndex(ModelInstanceHandle handle, int32_t connected) {
    return ForMaterials(handle, [&](QenMaterialExtension& e) { return Put(e.connectedIndex, connected); });
}

int SetModelMaterialItemIndex(ModelInstanceHandle handle, int32_t item) {
    return ForMaterials(handle, [&](QenMaterialExtension& e) { return Put(e.itemIndex, item); });
}

int SetModelMaterialRegionTag(ModelInstanceHandle handle, const void* regionRecord) {
    return ForMaterials(handle, [&](QenMaterialExtension& e) {
        const bool a = Put(e.regionRecord, regionRecord);
        return Put(e.objectKind, int32_t(3)) || a;
    });
}

int SetModelMaterialContentKind(int32_t kind, ModelInstanceHandle handle, int32_t content) {
    return ForMaterials(handle, [&](QenMaterialExtension& e) {
        const bool a = Put(e.contentIndex, content);
        return Put(e.objectKind, kind) || a;
    });
}

int SetModelMaterialDamageKind(ModelInstanceHandle handle, int32_t kind) {
    return ForMaterials(handle, [&](QenMaterialExtension& e) { return Put(e.damageKind, kind); });
}

const QenMaterialExtension* GetModelMaterialTag(ModelInstanceHandle handle, int32_t part) {
    ModelInstanceRecord* r = handle > 0 ? ResolveModelInstance(handle) : nullptr;
    if (!Live(r) || part < 0 || part >= r->partCount) return nullptr;
    return static_cast<const QenMaterialExtension*>(r->parts[part].render.material.GetExtension(kExtensionSlotGame));
}
