// The map's content in the running game: the background content queue's items are made through the
// map and the model runtime and placed inside the physics step; the device view's tags reach the
// models' game material extensions.
#include "main/content_queue_services.h"

#include <algorithm>
#include <vector>

#include "anim/model_anim_states.h"
#include "app/core/console.h"
#include "app/core/engine_locks.h"
#include "camera/sequence/object_keys.h"
#include "game/game_flow.h"
#include "gameplay/damageable_content.h"
#include "models/content_models.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_material_tags.h"
#include "models/instances/model_parts.h"
#include "physics/body_records.h"
#include "physics/content_bodies.h"
#include "physics/content_body_models.h"
#include "physics/physics_characters.h"
#include "render/texture_table.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/streaming/bg_content_queue.h"
#include "world/streaming/preset_runtime.h"
#include "world/uid_table.h"

namespace {

// What the game kept of an item's play: its damage record and its place in the hidden list. A pooled item has
// neither, and comes back from the pool as a new item would.
void ForgetPlayOfContent(ZWMap& map, int content) {
    DamageableContent::Get().Remove(&map, content);
    std::vector<int>& hidden = g_ContentInventories.hidden;
    hidden.erase(std::remove(hidden.begin(), hidden.end(), content), hidden.end());
}

int SpawnContent(ZWMap& map, int32_t asset, const Vec4& position, const Vec4& v2, const Vec4& v3, uint32_t) {
    // The request names the asset itself; content items name it by its place in the kind list.
    ZWAssetGroup* group = map.GetAssetGroup(asset >> 16);
    const int ordinal = group ? group->GetKindOrdinal(asset & 0xFFFF) : -1;
    if (ordinal < 0) return -1;
    bool reused = false;
    const int c = map.SpawnContentItem((asset & ~0xFFFF) | ordinal, position, v2, v3, &reused);
    if (c < 0) return -1;
    if (reused) ForgetPlayOfContent(map, c);
    CreateContentModel(map, c);
    return c;
}

// The items play made go back to the pool when play ends or starts again from the checkpoint: their bodies retired
// (under the physics lock, outside the queue's, as the step takes them in that order), then, under the queue's lock,
// out of their regions and their models deleted.
void ReturnSpawnedContentToPool(void*) {
    ZWMap* map = GetLiveMap();
    if (!map) return;
    std::vector<int> spawned;
    for (int i = 0; i < map->GetContentCount(); ++i)
        if (map->GetContent(i)->spawnState == kZWContentSpawned) spawned.push_back(i);
    if (spawned.empty()) return;
    for (int i : spawned)
        if (const uint32_t model = map->GetContent(i)->modelInstance; int32_t(model) > 0) RetireBodyRecordByHandle(model);
    {
        ScopedLock lock(GetBGContentQueue().Lock());
        for (int i : spawned)
            if (const uint32_t model = map->PoolSpawnedContent(i)) DeleteModelInstance(ModelInstanceHandle(model));
    }
    for (int i : spawned) ForgetPlayOfContent(*map, i);
    ConsolePrint("Content: %d item%s play made back in the pool (%d pooled)\n", int(spawned.size()),
                 spawned.size() == 1 ? "" : "s", map->PooledContentCount());
}

void InstallContentBodyServices() {
    // Items the background queue made: placed with their model; movable ones get their body before the next step.
    g_BGContentServices.onContentPlaced = [](ZWMap& map, int content, uint32_t handle) {
        if (const ZWContent* c = map.GetContent(content); c && handle) {
            MoveContentModel(handle, c->position, c->orientationA, c->orientationB);
            map.OnGameRegionModelAdded(uint32_t(content), 0, handle);
        }
    };
    g_BGContentServices.createContentBody = [](ZWMap&, int content, int32_t layer) { GetOrCreateContentBody(content, layer); };
}

void PlaceCreatedBeforeStep() {
    if (ZWMap* map = GetLiveMap()) GetBGContentQueue().PlaceCreated(*map);
}

}  // namespace

// What the content runtime and the presets ask of the models' animations and visibility and of
// the content bodies' collision layers.
void InstallContentModelServices() {
    g_BGContentServices.resetAnimation = [](uint32_t h) { ResetModelAnimation(int32_t(h)); };
    g_PresetRuntimeServices.setModelHidden = [](uint32_t h, int hidden) {
        SetModelInstanceHidden(ModelInstanceHandle(h), hidden);
    };
    g_PresetRuntimeServices.playModelAnimation = [](uint32_t h, uint32_t animation, float time) {
        PlayModelAnimation(int32_t(h), int32_t(animation), time);
    };
    g_PresetRuntimeServices.modelAnimationRemaining = [](uint32_t h) { return GetModelAnimationRemaining(int32_t(h)); };
    g_PresetRuntimeServices.setContentCollisionLayer = [](QenMap&, int content, int mode) {
        SetContentCollisionLayer(content, mode);
    };
}

int InstallContentQueueServices() {
    InstallContentModelServices();
    g_BGContentServices.spawnContent = SpawnContent;
    g_BGContentServices.hideModel = [](uint32_t h) { SetModelInstanceHidden(ModelInstanceHandle(h), 1); };
    g_BGContentServices.showModel = [](uint32_t h) { SetModelInstanceHidden(ModelInstanceHandle(h), 0); };
    g_BGContentServices.deleteModel = [](uint32_t h) { DeleteModelInstance(ModelInstanceHandle(h)); };
    // A released region's items leave play: hidden, their model hidden and their body retired.
    g_BGContentServices.hideContentItem = [](ZWMap& map, int content) { TakeContentOutOfPlay(map, content); };
    g_PhysicsStepHooks.completeBackgroundContent = PlaceCreatedBeforeStep;
    InstallContentBodyServices();
    int ok = RegisterGameFlowStep(kStepsResetPlaySession, ReturnSpawnedContentToPool, nullptr);
    ok &= RegisterGameFlowStep(kStepsRespawnAtCheckpoint, ReturnSpawnedContentToPool, nullptr);
    // The device view's tags go into the game material extension of the models' materials.
    QenDeviceTagHooks& tags = g_QenDeviceTagHooks;
    // The map's uid keeps its own field; a uid of an edge of the current area also names the edge.
    tags.setUid = [](uint32_t h, uint32_t uid) {
        SetModelUidTag(ModelInstanceHandle(h), uid);
        if (const int edge = UidTableFind(kUidEdge, UidTableGetArea(), uid); edge >= 0)
            SetModelMaterialExtensionValue(ModelInstanceHandle(h), edge);
    };
    tags.setItemIndex = [](uint32_t h, int32_t i) { SetModelItemIndex(ModelInstanceHandle(h), i); };
    tags.setContentIndex = [](uint32_t h, int32_t i) { SetModelContentIndex(ModelInstanceHandle(h), i); };
    tags.setConnectedIndex = [](uint32_t h, int32_t i) { SetModelConnectedContentIndex(ModelInstanceHandle(h), i); };
    tags.setRegionTag = [](uint32_t h, const void* r) { SetModelHighlightRecord(ModelInstanceHandle(h), r); };
    // Tag kinds 1 content, 2 damageable, 4 pick-up are highlight sources 1 map content, 2 pulse, 4 scannable.
    tags.setContentKind = [](int32_t k, uint32_t h, int32_t c) { SetModelContentHighlight(k, ModelInstanceHandle(h), c); };
    tags.setDamageKind = [](uint32_t h, int32_t k) { SetModelScanHidden(ModelInstanceHandle(h), k); };
    tags.extensionValue = [](uint32_t h) {
        const QenMaterialExtension* tag = GetModelMaterialTag(ModelInstanceHandle(h), 0);
        return tag ? tag->uid : 0u;
    };
    tags.firstPartTextureFlagged = [](uint32_t h, uint32_t flag) {
        const int32_t texture = GetModelInstancePartTexture(ModelInstanceHandle(h), 0);
        return texture > 0 ? KLTextureManager::IsFlagged(texture, flag) : -1;
    };
    return InstallBGContentQueue() && ok;
}
