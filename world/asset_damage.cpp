#include "world/asset_damage.h"

#include <cmath>

#include "world/map.h"
#include "world/sections/map_data_store.h"
#include "world/sections/word_stream.h"

namespace {

float Finite(float f) { return std::isfinite(f) && f > 0.0f ? f : 0.0f; }

}  // namespace

int ReadAssetDamageValues(ZWMap& map, int32_t assetRef, AssetDamageValues& out, const ZWAsset** asset) {
    out = {};
    if (asset) *asset = nullptr;
    if (assetRef < 0 || assetRef >= 0x800000) return 0;
    const int group = assetRef >> 16;
    ZWAssetGroup* g = map.GetAssetGroup(group);
    ZWMapDataStore* store = ZWGetMapDataStore(map);
    const int index = g ? g->GetAssetIndexOfKind(5, assetRef & 0xFFFF) : -1;
    if (!store || index < 0 || size_t(index) >= store->assetExtras[group].size()) return 0;
    if (asset) *asset = g->GetAsset(index);
    const uint32_t* w = store->assetExtras[group][size_t(index)].words + (kAssetDamageWord - 65);
    out.damageType = int32_t(w[0]);
    // Map data is outside input: a value that is not a finite positive number counts as 0.
    out.health = Finite(WordAsFloat(w[1]));
    out.massFactor = Finite(WordAsFloat(w[2]));
    out.blastRadius = Finite(WordAsFloat(w[3]));
    out.blastForce = Finite(WordAsFloat(w[4]));
    out.debrisGroup = w[5];
    return out.damageType != 0;
}

int WriteAssetDamageValues(ZWMap& map, int group, int assetIndex, const AssetDamageValues& v) {
    ZWMapDataStore* store = ZWGetMapDataStore(map);
    if (!store || group < 0 || group >= kZWAssetGroups || assetIndex < 0 ||
        size_t(assetIndex) >= store->assetExtras[group].size())
        return 0;
    uint32_t* w = store->assetExtras[group][size_t(assetIndex)].words + (kAssetDamageWord - 65);
    w[0] = uint32_t(v.damageType), w[1] = FloatAsWord(v.health), w[2] = FloatAsWord(v.massFactor);
    w[3] = FloatAsWord(v.blastRadius), w[4] = FloatAsWord(v.blastForce), w[5] = v.debrisGroup;
    return 1;
}

int ReadAssetEdgeBreakValues(ZWMap& map, int32_t assetRef, AssetEdgeBreakValues& out) {
    out = {};
    if (assetRef < 0 || assetRef >= 0x800000) return 0;
    const int group = assetRef >> 16;
    ZWAssetGroup* g = map.GetAssetGroup(group);
    const int index = g ? g->GetAssetIndexOfKind(2, assetRef & 0xFFFF) : -1;
    const ZWAsset* asset = index >= 0 ? g->GetAsset(index) : nullptr;
    if (!asset) return 0;
    out.assetFlags = asset->flags;
    ZWMapDataStore* store = ZWGetMapDataStore(map);
    if (!store || size_t(index) >= store->assetExtras[group].size()) return 1;
    const uint32_t* w = store->assetExtras[group][size_t(index)].words;
    out.strength = Finite(WordAsFloat(w[kAssetDamageWord + 1 - 65]));
    out.debrisGroup = w[kAssetDamageWord + 5 - 65];
    const float scale = Finite(WordAsFloat(w[kAssetEdgeScaleWord - 65]));
    out.strengthScale = scale > 0.0f ? scale : 1.0f;
    // Not finite: refuses the break (a non-zero value).
    for (int s = 0; s < 2; ++s) {
        const float p = WordAsFloat(w[kAssetEdgeScaleWord + 1 + s - 65]);
        out.breakPermission[s] = std::isfinite(p) ? p : 1.0f;
    }
    return 1;
}

int WriteAssetEdgeBreakValues(ZWMap& map, int group, int assetIndex, const AssetEdgeBreakValues& v) {
    ZWMapDataStore* store = ZWGetMapDataStore(map);
    if (!store || group < 0 || group >= kZWAssetGroups || assetIndex < 0 ||
        size_t(assetIndex) >= store->assetExtras[group].size())
        return 0;
    uint32_t* w = store->assetExtras[group][size_t(assetIndex)].words;
    w[kAssetDamageWord + 1 - 65] = FloatAsWord(v.strength);
    w[kAssetDamageWord + 5 - 65] = v.debrisGroup;
    w[kAssetEdgeScaleWord - 65] = FloatAsWord(v.strengthScale);
    w[kAssetEdgeScaleWord + 1 - 65] = FloatAsWord(v.breakPermission[0]);
    w[kAssetEdgeScaleWord + 2 - 65] = FloatAsWord(v.breakPermission[1]);
    return 1;
}
