// The background content queue in the running game: its items are made through the map and the
// model runtime, placed inside the physics step, and the queue walks once per game update.
#include "main/content_queue_services.h"

#include "models/content_models.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "physics/physics_characters.h"
#include "world/map.h"
#include "world/streaming/bg_content_queue.h"

namespace {

int SpawnContent(ZWMap& map, int32_t asset, const Vec4& position, const Vec4& v2, const Vec4& v3, uint32_t) {
    // The request names the asset itself; content items name it by its place in the kind list.
    ZWAssetGroup* group = map.GetAssetGroup(asset >> 16);
    const int ordinal = group ? group->GetKindOrdinal(asset & 0xFFFF) : -1;
    if (ordinal < 0) return -1;
    const int c = map.AddContent(v3, (asset & ~0xFFFF) | ordinal, 0, position, v2, 0);
    if (c < 0) return -1;
    map.GetContent(c)->uid = map.NewContentUid(c);
    CreateContentModels(map);
    return c;
}

void PlaceCreatedInStep() {
    if (ZWMap* map = GetLiveMap()) GetBGContentQueue().PlaceCreated(*map);
}

}  // namespace

int InstallContentQueueServices() {
    g_BGContentServices.spawnContent = SpawnContent;
    g_BGContentServices.hideModel = [](uint32_t h) { SetModelInstanceHidden(ModelInstanceHandle(h), 1); };
    g_BGContentServices.deleteModel = [](uint32_t h) { DeleteModelInstance(ModelInstanceHandle(h)); };
    g_PhysicsStepHooks.completeBackgroundContent = PlaceCreatedInStep;
    return InstallBGContentQueue();
}
