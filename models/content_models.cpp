#include "models/content_models.h"

#include <algorithm>
#include <vector>

#include "app/core/console.h"
#include "app/core/engine_locks.h"
#include "app/core/hash.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "models/asset_pack_models.h"
#include "models/drawing/depth_sorted_sprites.h"
#include "models/drawing/model_part_drawing.h"
#include "models/drawing/model_submission.h"
#include "models/files/model_loading.h"
#include "models/instances/model_hooks.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "models/instances/model_update.h"
#include "models/instances/vertex_formats.h"
#include "render/batch/scene_submission.h"
#include "render/shader/model_hooks.h"
#include "render/texture_table.h"
#include "render/view.h"
#include "world/map.h"
#include "world/regions/asset_packs.h"
#include "world/regions/region_small_ops.h"
#include "world/sections/map_data_store.h"
#include "world/streaming/asset_packfiles.h"

namespace {

constexpr int32_t kContentAssetKind = 5;
constexpr uint32_t kContentDoorLeaf = 0x800u;

// The level's own instance of each content model (by model key), hidden and placed nowhere: every content item's
// model is a clone of it. A clone dies with its source, so were one item's model the source of another's, a region
// releasing the first would take the second's model from under its item, its region and its body.
std::vector<std::pair<uint32_t, ModelInstanceHandle>> g_contentModelSources;

// Whether an entry still names the level's source: a table made anew since (a test's, a new game's) does not.
bool IsHeldSource(uint32_t key, ModelInstanceHandle h) {
    const ModelInstanceRecord* r = GetModelInstance(h);
    return r && r->modelKey == key && !(GetModelFlags(r) & kModelFlagCloneOf);
}

// The level's source of the model with that key, while it lives.
ModelInstanceHandle HeldContentModelSource(uint32_t key) {
    for (auto it = g_contentModelSources.begin(); it != g_contentModelSources.end(); ++it) {
        if (it->first != key) continue;
        if (IsHeldSource(it->first, it->second)) return it->second;
        g_contentModelSources.erase(it);
        return 0;
    }
    return 0;
}

ModelInstanceHandle ContentModelSource(const char* name) {
    const uint32_t key = HashFileName(name);
    if (ModelInstanceHandle h = HeldContentModelSource(key)) return h;
    ModelInstanceHandle h = LoadModelFile(1, name, kTexFullMipChain);
    const ModelInstanceRecord* r = h > 0 ? GetModelInstance(h) : nullptr;
    // A load that gave a clone of some other owner's instance is no source of the level's.
    if (!r || (GetModelFlags(r) & kModelFlagCloneOf)) {
        if (h > 0) DeleteModelInstance(h);
        return 0;
    }
    SetModelInstanceHidden(h, 1);
    g_contentModelSources.push_back({key, h});
    return h;
}

void ReleaseContentModelSources() {
    for (const auto& [key, h] : g_contentModelSources)
        if (IsHeldSource(key, h)) DeleteModelInstance(h);
    g_contentModelSources.clear();
}

// The model name of asset `index` of group `g`: the path the act's global block keeps for it, else its short name.
const char* ModelNameOf(ZWMap& map, int g, int index, const ZWAsset& asset) {
    ZWMapDataStore* store = map.m_mapDataStore;
    if (store && g >= 0 && g < kZWAssetGroups && index >= 0) {
        const auto& extras = store->assetExtras[g];
        if (size_t(index) < extras.size() && extras[size_t(index)].path[0]) return extras[size_t(index)].path;
    }
    return asset.name;
}

// The model name of a content asset.
const char* AssetModelName(ZWMap& map, int32_t reference, const ZWAsset& asset) {
    ZWAssetGroup* group = map.GetAssetGroup(reference >> 16);
    int index = group ? group->GetAssetIndexOfKind(kContentAssetKind, reference & 0xFFFF) : -1;
    return ModelNameOf(map, reference >> 16, index, asset);
}

void OnGameInit(void*) {
    InitModelInstanceTable(kModelInstanceGameCapacity);
    // The renderer warms the shaders of new instances up while the game runs.
    SetModelPrecompileEnabled(1);
    g_ModelCentimetreSwitch = 0;
    g_fModelMoveThreshold = 1e-12f;
    g_fModelSignificantMoveThreshold = 1.44f;
    // During play shader keys compare by hash, features and parameters.
    FullShaderKeyCompare = 0;
    TintedPartsWriteAlpha = 1;
}

void OnGameShutdown(void*) {
    ReportModelUpdateCounts();
    if (ZWMap* map = GetLiveMap()) {
        ReleaseContentModels(*map);
        ZWFreeAssetPackState(*map);
    }
    ReleaseModelVertexDeclarations();
    SetModelPrecompileEnabled(0);
    FreeModelInstanceTable();
}

void OnStartOfPlay(void*) {
    ZWMap* map = GetLiveMap();
    if (!map) return;
    ScopedLock lock(MapLock);
    if (map->GetCurrentArea() < 0) map->SelectArea(0);
    LoadLevelAssetPacks(*map);
    CreateContentModels(*map);
    // Until the game's cameras set a view, the frame looks at the area's content from above and behind.
    if (CurrentView.changeStamp == 0) SetContentOverviewView(*map);
}

// Every update of the regions: the items whose packfile came back get their models again.
void RemakeStep(const GameFrameContext&, void*) {
    ZWMap* map = GetLiveMap();
    if (map && GameFlags.play) RemakeReturnedContentModels(*map);
}

void OnPlayEnds(void*) {
    ZWMap* map = GetLiveMap();
    if (!map) return;
    ScopedLock lock(MapLock);
    ReleaseContentModels(*map);
}

}  // namespace

int SetContentOverviewView(ZWMap& map) {
    Vec3 lo = MakeVec3(1e30f, 1e30f, 1e30f), hi = MakeVec3(-1e30f, -1e30f, -1e30f);
    int items = 0;
    for (int i = 0; i < map.GetContentCount(); ++i) {
        const ZWContent* c = map.GetContent(i);
        if (!c || !c->modelInstance) continue;
        lo = MakeVec3(std::min(lo.x, c->position.x), std::min(lo.y, c->position.y), std::min(lo.z, c->position.z));
        hi = MakeVec3(std::max(hi.x, c->position.x), std::max(hi.y, c->position.y), std::max(hi.z, c->position.z));
        ++items;
    }
    if (!items) return 0;
    const Vec3 centre = Vec3Scale(Vec3Add(lo, hi), 0.5f);
    const float extent = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z, 2.0f});
    const Vec3 eye = Vec3Add(centre, MakeVec3(-0.35f * extent, -1.1f * extent, -0.8f * extent));
    return SetViewCamera(eye, centre, MakeVec3(0.0f, 0.0f, -1.0f));
}

void PlaceContentModelInstance(ModelInstanceHandle h, const Vec4& place, const Vec4& forward, const Vec4& up) {
    // An item's place is its model's middle: the instance turns about its own centre, which lands on the place.
    Vec4 centre;
    if (GetModelInstanceCentre(centre, h, 0)) SetModelInstancePivot(h, centre);
    SetModelInstanceOrientation(h, forward.x, forward.y, forward.z, 0.0f, up.x, up.y, up.z, 0.0f);
    SetModelInstancePivotPosition(h, place);
}

ModelInstanceHandle CreateContentModel(ZWMap& map, int content) {
    ZWContent* c = map.GetContent(content);
    // A door leaf's object (flag 0x800) is drawn by the leaf's own model, which the door moves.
    if (!c || c->modelInstance || (c->flags & kContentDoorLeaf)) return 0;
    ZWAsset* asset = map.GetAssetOfKind(kContentAssetKind, c->assetRef);
    if (!asset || !asset->name[0]) return 0;
    // Content is seen from afar and at grazing angles: its textures get their full mip chain.
    const char* name = AssetModelName(map, c->assetRef, *asset);
    const ModelInstanceHandle source = ContentModelSource(name);
    ModelInstanceHandle h = source ? CloneModelInstance(source, 1) : LoadModelFile(0, name, kTexFullMipChain);
    if (!h) return 0;
    if (source) SetModelInstanceHidden(h, 0);
    PlaceContentModelInstance(h, c->position, c->orientationA, c->orientationB);
    c->modelInstance = uint32_t(h);
    // The owner of a probe reflects it.
    if (c->envProbe) SetModelInstanceReflectiveProbeKey(h, -1, c->uid);
    if (g_ModelAnimationHooks.contentModelMade)
        g_ModelAnimationHooks.contentModelMade(h, AssetModelName(map, c->assetRef, *asset));
    Vec4 size;
    if (GetModelInstanceBoundsSize(h, size) && asset->size[0] == 0.0f && asset->size[1] == 0.0f &&
        asset->size[2] == 0.0f) {
        asset->size[0] = size.x;
        asset->size[1] = size.y;
        asset->size[2] = size.z;
    }
    return h;
}

int CreateContentModels(ZWMap& map) {
    // Declarations need the device; without one parts carry none until the next start.
    InitModelVertexDeclarations();
    int made = 0, missing = 0, probes = 0;
    for (int i = 0; i < map.GetContentCount(); ++i) {
        const ZWContent* c = map.GetContent(i);
        if (!c) continue;
        if ((c->flags & kZWContentOwnsEnvProbe) && !c->envProbe && map.LoadContentEnvProbe(i, c->region)) ++probes;
        // A pooled item (out of play) gets its model when play takes it again.
        if (c->modelInstance || (c->flags & kContentDoorLeaf) || c->spawnState == kZWContentPooled) continue;
        const ZWAsset* asset = map.GetAssetOfKind(kContentAssetKind, c->assetRef);
        if (!asset || !asset->name[0]) continue;
        if (CreateContentModel(map, i)) ++made;
        else ++missing;
    }
    // Every item has its model now: none waits for its packfile.
    ZWForgetPackfileContent(map);
    ConsolePrint("Models: %d content item%s of area %d drawn as model instances (%d live instances)%s\n", made,
                 made == 1 ? "" : "s", map.GetCurrentArea(), LiveModelInstanceCount(),
                 missing ? ", some assets have no model file" : "");
    if (probes) ConsolePrint("Models: %d environment probe%s of area %d queued\n", probes, probes == 1 ? "" : "s",
                             map.GetCurrentArea());
    return made;
}

int RemakeReturnedContentModels(ZWMap& map) {
    std::vector<int> returned;
    if (!ZWTakeReturnedPackfileContent(map, returned)) return 0;
    int made = 0;
    ScopedLock lock(MapLock);
    for (int i : returned) {
        const ZWContent* c = map.GetContent(i);
        // An item play took into its pool, or one made again meanwhile, waits no more.
        if (!c || c->modelInstance || c->spawnState == kZWContentPooled) continue;
        if (!CreateContentModel(map, i)) continue;
        map.FileReturnedContentModel(i);
        ++made;
    }
    ConsolePrint("Models: %d content item%s made again as %s packfile came back\n", made, made == 1 ? "" : "s",
                 made == 1 ? "its" : "their");
    return made;
}

int ReleaseContentModels(ZWMap& map) {
    int released = 0;
    for (int i = 0; i < map.GetContentCount(); ++i) {
        ZWContent* c = map.GetContent(i);
        if (c && c->envProbe) ReleaseRecordEnvProbe(*c);
        if (!c || !c->modelInstance) continue;
        DeleteModelInstance(ModelInstanceHandle(c->modelInstance));
        c->modelInstance = 0;
        ++released;
    }
    ReleaseContentModelSources();
    return released;
}

ModelInstanceHandle LoadAssetModelCopy(ZWMap& map, int32_t reference) {
    const ZWAsset* asset = reference >= 0 ? map.GetAssetOfKind(kContentAssetKind, reference) : nullptr;
    if (!asset || !asset->name[0]) return 0;
    ModelInstanceHandle h = LoadModelFile(0, AssetModelName(map, reference, *asset), kTexFullMipChain);
    if (h) SetModelInstanceHidden(h, 0);
    return h;
}

ModelInstanceHandle FindAssetModel(ZWMap& map, const ZWAsset* asset) {
    if (!asset || !asset->name[0]) return 0;
    for (int g = 0; g < kZWAssetGroups; ++g) {
        int index = map.GetAssetGroup(g)->IndexOfAsset(asset);
        if (index < 0) continue;
        const uint32_t key = HashFileName(ModelNameOf(map, g, index, *asset));
        if (ModelInstanceHandle h = HeldContentModelSource(key)) return h;
        ModelInstanceHandle plain = FindModelInstanceOfModel(key);
        return plain ? ModelInstanceHandleFromRecord(GetModelInstance(plain)) : 0;
    }
    return 0;
}

int InstallModelHooks() {
    InstallAssetPackModelHooks();
    int ok = RegisterGameFlowStep(kStepsGameInit, OnGameInit, nullptr);
    ok &= RegisterGameFlowStep(kStepsStartOfPlay, OnStartOfPlay, nullptr);
    ok &= RegisterGameFlowStep(kStepsMenuBackground, OnStartOfPlay, nullptr);  // the act behind the main menu
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, OnPlayEnds, nullptr);
    ok &= RegisterGameFlowStep(kStepsReturnToMainMenu, OnPlayEnds, nullptr);
    ok &= RegisterGameFlowStep(kStepsGameShutdown, OnGameShutdown, nullptr);
    ok &= RegisterGamePhaseHook(kPhaseUpdateRegions, RemakeStep, nullptr);
    ok &= RegisterGamePhaseHook(kPhaseCalcBatchMem, [](const GameFrameContext&, void*) { RunModelUpdateStep(); },
                                nullptr);
    // Every frame the live instances are submitted to the frame's batch lists.
    SceneModelSubmitHook = [] { SubmitFrameModelInstances(); };
    InstallDepthSortedSprites();
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, [](void*) { ClearDepthSortedSprites(); }, nullptr);
    // The renderer's instance lists: a reflecting instance casts shadows again, an override keeps its record.
    RenderServiceHooks.clearShadowExcluded = [](uint32_t h) {
        SetModelInstanceShadowExcluded(ModelInstanceHandle(h), 0);
    };
    RenderServiceHooks.resolveInstanceRecord = [](uint32_t h) -> void* {
        return static_cast<ModelInstance*>(GetModelInstance(ModelInstanceHandle(h)));
    };
    return ok;
}
