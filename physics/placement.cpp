#include "physics/placement.h"

#include "physics/content_body_models.h"
#include "world/map.h"

namespace {

PlacementLightLookup s_lights = nullptr;

constexpr uint32_t kContentBreakableSetFlag = 1u << 3;
constexpr int kAssetListDoors = 2;
constexpr int kAssetListContent = 5;

// The light of an object when its slot still holds the object's generation.
PlacementLight* LightOf(const ZWParticleSystemInstance* object) {
    if (!object || !s_lights || object->systemSlot < 1 || object->systemSlot > kMaxLightSlots) return nullptr;
    PlacementLight* light = s_lights(object->systemSlot);
    return light && uint32_t(light->id) == object->systemId ? light : nullptr;
}

}  // namespace

void SetContentPosition(ZWContent* content, const Vec4& position) {
    if (content) content->position = position;
}

void SetContentOrientation(const Vec4& forward, const Vec4& up, ZWContent* content) {
    if (!content) return;
    content->orientationA = up;
    content->orientationB = forward;
}

void ApplyContentTransformToModel(ZWContent* content) {
    if (!content || !content->modelInstance) return;
    MoveContentModel(content->modelInstance, content->position, content->orientationB, content->orientationA);
}

const ZWAsset* GetContentAssetCached(ZWMap* map, ZWContent* content) {
    if (!content) return nullptr;
    // A new item's cache holds the map's shared empty record until resolved here.
    if (content->assetCache && content->assetCache != &g_ZWEmptyAsset) return content->assetCache;
    if (!map) return nullptr;
    int32_t ref = content->assetRef;
    int group = int((uint32_t(ref) >> 16) & 0xFFFFu);
    if (ref < 0 || group >= kZWAssetGroups) return nullptr;
    int kind = (content->attributes & kContentBreakableSetFlag) ? kAssetListDoors : kAssetListContent;
    const ZWAsset* asset = GetAssetOfKind(kind, ref & 0xFFFF, map->GetAssetGroup(group));
    if (asset) content->assetCache = asset;
    return asset;
}

const ZWAsset* GetAssetOfKind(int kind, int slot, const ZWAssetGroup* group) {
    if (!group || kind <= 0) return nullptr;
    return group->GetAsset(group->GetAssetIndexOfKind(kind, slot));
}

int32_t GetAreaItem(int area, ZWMap* map, int i, void** address) {
    if (address) *address = nullptr;
    if (!map) return -1;
    ZWRegion* region = map->GetRegion(area);
    ZWRegionItem* item = region ? region->items.At(i) : nullptr;
    if (!item) return -1;
    if (address) *address = item;
    return item->value;
}

void SetPlacementLightLookup(PlacementLightLookup lookup) { s_lights = lookup; }

// A light with the fixed flag keeps its state.
void SetDynamicLightEnabled(PlacementLight* light, int on) {
    if (!light || (light->flags & kLightFixedFlag)) return;
    light->Enable(on);
}

void SetAttachedLightEnabled(ZWParticleSystemInstance* object, int on) {
    if (!object) return;
    if (on) object->flags &= ~1u;
    else object->flags |= 1u;
    if (PlacementLight* light = LightOf(object)) SetDynamicLightEnabled(light, on);
}

void SetAttachedLightPosition(ZWParticleSystemInstance* object, const Vec4& position) {
    if (!object) return;
    object->worldPosition = position;
    if (PlacementLight* light = LightOf(object)) {
        light->position = position;
        light->Touch();
    }
}

void SetAttachedLightPlacement(const Vec4& position, ZWParticleSystemInstance* object, const Vec4& direction) {
    if (!object) return;
    object->worldPosition = position;
    object->directionMin = direction;
    if (PlacementLight* light = LightOf(object)) {
        light->position = position;
        light->direction = direction;
        light->Touch();
    }
}
