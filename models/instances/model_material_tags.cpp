#include "models/instances/model_material_tags.h"

#include <algorithm>
#include <new>

#include "models/instances/model_parts.h"

namespace {

bool LiveWithParts(const ModelInstanceRecord* r) { return r && !(GetModelFlags(r) & kModelFlagFree) && r->parts; }

ModelInstanceRecord* LiveRecord(ModelInstanceHandle handle) {
    ModelInstanceRecord* r = handle > 0 ? ResolveModelInstance(handle) : nullptr;
    return LiveWithParts(r) ? r : nullptr;
}

enum class Stamp { Never, Always, OnChange };

// Applies f to the extension of every part; f returns whether it changed a value.
template <class F>
int ForParts(ModelInstanceHandle handle, Stamp stamp, F&& f) {
    ModelInstanceRecord* r = LiveRecord(handle);
    if (!r) return 0;
    for (int32_t i = 0; i < r->partCount; ++i) {
        QenMaterialExtension* e = QenMaterialExtension::GetOrCreate(i, handle);
        if (!e) continue;
        const bool changed = f(*e);
        if (stamp == Stamp::Always || (stamp == Stamp::OnChange && changed)) e->Touch();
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

QenMaterialExtension* QenMaterialExtension::GetOrCreate(int32_t part, ModelInstanceHandle handle) {
    if (handle <= 0 || part < 0 || part >= GetModelInstancePartCount(handle)) return nullptr;
    ModelInstanceRecord* r = LiveRecord(handle);
    if (!r || part >= r->partCount) return nullptr;
    KLMaterial& m = r->parts[part].render.material;
    KLMaterialExtension* held = m.GetExtension(kExtensionSlotGame);
    // Game models carry only this extension in the game slot; anything else there is replaced.
    auto* e = dynamic_cast<QenMaterialExtension*>(held);
    if (!e) {
        e = new (std::nothrow) QenMaterialExtension;
        if (!e) return nullptr;
        // Its life is that of the material slot; only the hero light is per-update state.
        e->word |= kMaterialExtensionKeep;
        m.SetExtension(e, kExtensionSlotGame);
    }
    return e;
}

int AttachModelHeroLight(ModelInstanceHandle handle, const LightRecord* light) {
    return ForParts(handle, Stamp::Always, [&](QenMaterialExtension& e) { return Put(e.heroLight, light); });
}

int SetModelClipDitherFade(ModelInstanceHandle handle, float a, float b) {
    return ForParts(handle, Stamp::Never, [&](QenMaterialExtension& e) {
        e.dither[2] = a;
        e.dither[3] = b;
        return false;
    });
}

int SetModelClipDither(ModelInstanceHandle handle, int on) {
    ModelInstanceRecord* r = LiveRecord(handle);
    if (!r) return 0;
    for (int32_t i = 0; i < r->partCount; ++i) {
        QenMaterialExtension* e = QenMaterialExtension::GetOrCreate(i, handle);
        if (!e) break;
        const uint32_t flags = on ? (e->flags | kQenExtClipDither) : (e->flags & ~kQenExtClipDither);
        if (Put(e->flags, flags)) e->Touch();
    }
    return 1;
}

int SetModelWaterValues(ModelInstanceHandle handle, const float values[8]) {
    return ForParts(handle, Stamp::Never, [&](QenMaterialExtension& e) {
        std::copy(values, values + 8, e.water);
        return false;
    });
}

int SetModelMaterialExtensionValue(ModelInstanceHandle handle, int32_t edge) {
    return ForParts(handle, Stamp::Always, [&](QenMaterialExtension& e) { return Put(e.edgeIndex, edge); });
}

int SetModelRectangleIndex(ModelInstanceHandle handle, int32_t rectangle) {
    return ForParts(handle, Stamp::Always, [&](QenMaterialExtension& e) { return Put(e.rectangleIndex, rectangle); });
}

int SetModelHighlightRecord(ModelInstanceHandle handle, const void* record) {
    return ForParts(handle, Stamp::Always, [&](QenMaterialExtension& e) {
        e.highlightSource = kHighlightRecord;
        return Put(e.highlightRecord, record);
    });
}

int SetModelConnectedContentIndex(ModelInstanceHandle handle, int32_t index) {
    return ForParts(handle, Stamp::Always, [&](QenMaterialExtension& e) { return Put(e.connectedIndex, index); });
}

int SetModelContentIndex(ModelInstanceHandle handle, int32_t index) {
    return ForParts(handle, Stamp::Always, [&](QenMaterialExtension& e) { return Put(e.contentIndex, index); });
}

int SetModelContentHighlight(int32_t source, ModelInstanceHandle handle, int32_t content) {
    return ForParts(handle, Stamp::OnChange, [&](QenMaterialExtension& e) {
        e.contentIndex = content;
        return Put(e.highlightSource, source);
    });
}

int SetModelScanHidden(ModelInstanceHandle handle, int32_t value) {
    return ForParts(handle, Stamp::OnChange, [&](QenMaterialExtension& e) { return Put(e.scanHidden, value); });
}

int SetModelDeviceTag(ModelInstanceHandle handle, int32_t tag) {
    ModelInstanceRecord* r = LiveRecord(handle);
    if (!r) return 0;
    auto put = [&](QenMaterialExtension& e) { return Put(e.deviceTag, tag); };
    ForParts(handle, Stamp::OnChange, put);
    const int32_t children = std::clamp(r->childCount, 0, kMaxMergedChildren);
    for (int32_t c = 0; c < children; ++c) {
        const ModelInstanceHandle child = ModelInstanceHandle(r->children[c]);
        if (child != handle) ForParts(child, Stamp::OnChange, put);
    }
    return 1;
}

int SetModelUidTag(ModelInstanceHandle handle, uint32_t uid) {
    return ForParts(handle, Stamp::Never, [&](QenMaterialExtension& e) { return Put(e.uid, uid); });
}

int SetModelItemIndex(ModelInstanceHandle handle, int32_t item) {
    return ForParts(handle, Stamp::Never, [&](QenMaterialExtension& e) { return Put(e.itemIndex, item); });
}

int SetModelPartWaterLevels(ModelInstanceHandle handle, int32_t part, const QenWaterLevelRecord* record) {
    QenMaterialExtension* e = QenMaterialExtension::GetOrCreate(part, handle);
    if (!e) return 0;
    if (Put(e->waterLevels, record)) e->Touch();
    return 1;
}

int SetModelPartWaterGlow(ModelInstanceHandle handle, int32_t part, const float colour[4]) {
    QenMaterialExtension* e = QenMaterialExtension::GetOrCreate(part, handle);
    if (!e) return 0;
    if (colour) std::copy(colour, colour + 4, e->glow);
    if (!(e->flags & kQenExtDeviceMarked) && Put(e->flags, e->flags | kQenExtWaterGlow)) e->Touch();
    return 1;
}

int SetModelPartDeviceMarked(ModelInstanceHandle handle, int32_t part) {
    QenMaterialExtension* e = QenMaterialExtension::GetOrCreate(part, handle);
    if (!e) return 0;
    if (Put(e->flags, e->flags | kQenExtDeviceMarked)) e->Touch();
    return 1;
}

const QenMaterialExtension* GetModelMaterialTag(ModelInstanceHandle handle, int32_t part) {
    ModelInstanceRecord* r = LiveRecord(handle);
    if (!r || part < 0 || part >= r->partCount) return nullptr;
    return dynamic_cast<const QenMaterialExtension*>(r->parts[part].render.material.GetExtension(kExtensionSlotGame));
}
