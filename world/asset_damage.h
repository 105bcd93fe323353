#pragma once
// The damage values a content asset carries (asset words 83..88 of the map data, kept with the asset's other words):
// the damage type, health, mass factor, the blast radius and force that replace the defaults under asset flag
// 0x20000, and the uid of the debris group its breaking throws. A damage type of 0 is no damageable asset.
#include <cstdint>

class ZWMap;
struct ZWAsset;

struct AssetDamageValues {
    int32_t damageType = 0;  // 1, 3, 4, 6 explode; 2 glass; 5 breaks without effect
    float health = 0.0f;     // 0: indestructible
    float massFactor = 0.0f;
    float blastRadius = 0.0f;
    float blastForce = 0.0f;
    uint32_t debrisGroup = 0;  // uid in table 53, 0 none
};
constexpr int kAssetDamageWord = 83;  // the first of the six words

// The values of the kind-5 asset of a content reference; 0 when it has no damage type (out is zeroed then too).
// asset (may be null) receives the asset record.
int ReadAssetDamageValues(ZWMap& map, int32_t assetRef, AssetDamageValues& out, const ZWAsset** asset = nullptr);
// Stores the values of the asset at an index of its group; 0 when there is no such asset.
int WriteAssetDamageValues(ZWMap& map, int group, int assetIndex, const AssetDamageValues& values);

// The break values of a door or window asset (kind list 2), in the same asset words: word 84 the maximum strength,
// word 88 the debris group its breaking throws, word 89 the strength scale (0 reads 1), words 90 and 91 one
// break-permission value per side (exactly 0 lets the part break out of the wall as a body). Bits 6 and 9 of the
// asset's flags: a solid object that never breaks, and unbreakable.
struct AssetEdgeBreakValues {
    float strength = 0.0f;
    float strengthScale = 1.0f;
    float breakPermission[2] = {};
    uint32_t debrisGroup = 0;
    uint32_t assetFlags = 0;
};
constexpr int kAssetEdgeScaleWord = 89;
constexpr uint32_t kAssetEdgeNeverBreaks = 1u << 6, kAssetEdgeUnbreakable = 1u << 9;
// 0 when the edge asset reference names no door or window asset (out keeps its defaults then).
int ReadAssetEdgeBreakValues(ZWMap& map, int32_t assetRef, AssetEdgeBreakValues& out);
int WriteAssetEdgeBreakValues(ZWMap& map, int group, int assetIndex, const AssetEdgeBreakValues& values);
