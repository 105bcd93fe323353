#include "models/asset_pack_models.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/hash.h"
#include "models/files/model_loading.h"
#include "models/geometry/ght_cache.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "render/texture_table.h"
#include "world/map.h"
#include "world/regions/asset_packs.h"

namespace {

void BuildModelName(const ZWAsset& asset, int partSet, int variant, char* out, size_t size) {
    // Part set 1 is the asset's lower level of detail.
    const std::string name = BuildGhtTextureName(asset.name, variant, asset, partSet);
    std::snprintf(out, size, "%s", name.size() < size ? name.c_str() : "");
}

int32_t CreateModel(const uint8_t* data, uint32_t size, const char* name) {
    ModelLoadRequest request;
    request.data = data;
    request.size = size;
    request.name = name;
    // The pack entry's bytes go when the pack is unloaded: the instance keeps its own copy.
    request.force = 1;
    const ModelInstanceHandle h = CreateModelInstanceFromModel(request);
    if (h <= 0) return 0;
    SetModelInstanceHidden(h, 1);
    return int32_t(h);
}

void DeleteModel(int32_t handle) { DeleteModelInstance(ModelInstanceHandle(handle)); }

int32_t FindTexture(uint32_t key) { return KLTextureManager::FindByKey(key); }

// The texture name fields of a packed part record: diffuse, chrome, bump, the fourth, and for the skinned layout
// the fifth in the record's tail.
struct NameField {
    uint32_t offset, size;
};
constexpr NameField kPartNameFields[5] = {{32, 32}, {84, 36}, {124, 36}, {192, 32}, {268, 32}};

// Each texture name of each part of a packed model becomes the 1-based index of the live texture-table entry of
// its hash (0 when none), in place, as its first word. An empty field, or one whose first word is already a
// handle number, is left as it is; images that do not read as packed models are left whole.
void BindModelTextures(uint8_t* data, uint32_t size) {
    const int32_t kind = DetectModelKind(data, size);
    if (kind != kModelKindPackedStatic && kind != kModelKindPackedSkinned) return;
    ModelFileData checked;
    std::string error;
    if (!ReadPackedModelFile(data, size, "", checked, error)) return;
    const bool skinned = kind == kModelKindPackedSkinned;
    const uint32_t stride = skinned ? kSkinnedPartSize : kModelPartV0Size;
    const uint32_t parts = uint32_t(checked.parts.size());
    if (uint64_t(kModelHeaderV0Size) + uint64_t(parts) * stride > size) return;
    for (uint32_t p = 0; p < parts; ++p) {
        uint8_t* record = data + kModelHeaderV0Size + size_t(p) * stride;
        for (int f = 0; f < (skinned ? 5 : 4); ++f) {
            uint8_t* field = record + kPartNameFields[f].offset;
            // Empty, or (besides the diffuse, always a name) a handle number as the packed reader takes it.
            if (!field[0] || (f > 0 && LoadLE32(field) <= 0xFFFFFFu)) continue;
            char name[40] = {};
            std::memcpy(name, field, kPartNameFields[f].size);
            name[kPartNameFields[f].size] = 0;
            const int32_t index = KLTextureManager::FindByKey(HashFileName(name));
            std::memset(field, 0, kPartNameFields[f].size);
            StoreLE32(field, uint32_t(index > 0 ? index : 0));
        }
    }
}

int PackedModelBox(const uint8_t* data, uint32_t size, Vec3& minimum, Vec3& maximum) {
    return ReadModelImageBox(data, size, minimum, maximum);
}

}  // namespace

void InstallAssetPackModelHooks() {
    g_ZWAssetPackHooks.buildModelName = BuildModelName;
    g_ZWAssetPackHooks.createModelInstance = CreateModel;
    g_ZWAssetPackHooks.deleteModelInstance = DeleteModel;
    g_ZWAssetPackHooks.findTextureByKey = FindTexture;
    g_ZWAssetPackHooks.bindModelTextures = BindModelTextures;
    g_ZWAssetPackHooks.packedModelBox = PackedModelBox;
    InstallAssetPackHooks();
}

int LoadLevelAssetPacks(ZWMap& map) {
    const uint32_t mode = map.m_services.packMode;
    if (mode != 1 && mode != 2) return 0;
    const ZWAssetPackCounts before = ZWCountAssetPacks(map);
    for (int g = 0; g < kZWAssetGroups; ++g) {
        ZWAssetGroup* group = map.GetAssetGroup(g);
        if (!group || !group->name[0] || group->assets.Count() <= 0) continue;
        if (mode == 1) {
            map.LoadAssetPack(g, 0);
            continue;
        }
        const int n = group->assets.Count() + ZWAssetGroupExtraCount(map, g);
        for (int i = 0; i < n; ++i) map.LoadAssetPack(g, i);
    }
    const ZWAssetPackCounts after = ZWCountAssetPacks(map);
    const ZWAssetPackState* state = map.m_assetPacks;
    ConsolePrint("Asset packs: %d loaded (%d assets, %d models, %d textures, %zu skeletons and animations)\n",
                 after.packs - before.packs, after.loadedAssets, after.models, after.textures,
                 state ? state->animationObjects.size() : size_t(0));
    return after.packs - before.packs;
}
