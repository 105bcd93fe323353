#include "main/door_model_services.h"

#include "app/core/console.h"
#include "app/core/engine_locks.h"
#include "audio/game/qen_sound_system.h"
#include "audio/soundsystem/sound_lookups.h"
#include "audio/soundsystem/sound_map_view.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "main/demo_alert_music.h"
#include "models/files/model_loading.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "world/map.h"
#include "world/regions/door_motion.h"
#include "world/sections/map_data_store.h"

namespace {

constexpr int kDoorKind = 2;
constexpr int kMaxDoorAssets = 64;

ModelInstanceRecord* Live(uint32_t handle) {
    return handle && IsModelInstanceAlive(ModelInstanceHandle(handle)) ? GetModelInstance(ModelInstanceHandle(handle))
                                                                       : nullptr;
}

int WorldMatrix(uint32_t handle, Matrix4& out) {
    ModelInstanceRecord* r = Live(handle);
    return r && ComputeModelInstanceMatrix(r, &out) ? 1 : 0;
}

void Orient(uint32_t handle, const Vec3& f, const Vec3& u) {
    if (Live(handle))
        SetModelInstanceOrientation(ModelInstanceHandle(handle), f.x, f.y, f.z, 0.0f, u.x, u.y, u.z, 0.0f);
}

void Place(uint32_t handle, const Vec3& p) {
    if (Live(handle)) SetModelInstancePivotPosition(ModelInstanceHandle(handle), Vec4{p.x, p.y, p.z, 0.0f});
}

void Pivot(uint32_t handle, const Vec3& p) {
    if (Live(handle)) SetModelInstancePivot(ModelInstanceHandle(handle), Vec4{p.x, p.y, p.z, 0.0f});
}

void PlaceContent(ZWMap& map, int index) {
    const ZWContent* c = map.GetContent(index);
    if (!c || !Live(c->modelInstance)) return;
    const ModelInstanceHandle h = ModelInstanceHandle(c->modelInstance);
    SetModelInstanceOrientation(h, c->orientationA.x, c->orientationA.y, c->orientationA.z, 0.0f, c->orientationB.x,
                                c->orientationB.y, c->orientationB.z, 0.0f);
    // A leaf's object is placed by its leaf's model; any other item's place is its model's pivot, its centre.
    if (c->flags & 0x800u) SetModelInstancePosition(h, c->position);
    else SetModelInstancePivotPosition(h, c->position);
}

// The leaf models of the door assets: one loaded model per asset in part slot 0, kept hidden (the
// edges show their clones).
struct DoorAssetModel {
    ZWAsset* asset;
    ZWAssetPart part;
};
DoorAssetModel g_doorModels[kMaxDoorAssets];
int g_doorModelCount = 0;

const char* ModelName(ZWMap& map, int g, int index, const ZWAsset& asset) {
    const ZWMapDataStore* store = map.m_mapDataStore;
    if (store && index >= 0 && size_t(index) < store->assetExtras[g].size() &&
        store->assetExtras[g][size_t(index)].path[0])
        return store->assetExtras[g][size_t(index)].path;
    return asset.name;
}

void LoadDoorModels(void*) {
    ZWMap* map = GetLiveMap();
    if (!map) return;
    ScopedLock lock(MapLock);
    int made = 0;
    for (int g = 0; g < kZWAssetGroups; ++g) {
        ZWAssetGroup* group = map->GetAssetGroup(g);
        for (int i = 0; i < group->assets.Count() && g_doorModelCount < kMaxDoorAssets; ++i) {
            ZWAsset* asset = group->assets.At(i);
            if (asset->kind != kDoorKind || asset->parts[0] || !asset->name[0] || asset->name[0] == '<') continue;
            const ModelInstanceHandle h = LoadModelFile(0, ModelName(*map, g, i, *asset), 0);
            if (!h) continue;
            SetModelInstanceHidden(h, 1);
            DoorAssetModel& d = g_doorModels[g_doorModelCount++];
            d.asset = asset;
            d.part = {};
            d.part.words[0] = uint32_t(h);
            asset->parts[0] = &d.part;
            Vec4 size;
            if (GetModelInstanceBoundsSize(h, size) && asset->size[0] == 0.0f && asset->size[1] == 0.0f &&
                asset->size[2] == 0.0f)
                asset->size[0] = size.x, asset->size[1] = size.y, asset->size[2] = size.z;
            ++made;
        }
    }
    const int doors = map->GetDoorCount();
    if (made)
        ConsolePrint("Doors: %d door asset%s with leaf models, %d door%s\n", made, made == 1 ? "" : "s", doors,
                     doors == 1 ? "" : "s");
}

void ReleaseDoorModels(void*) {
    for (int k = 0; k < g_doorModelCount; ++k) {
        DoorAssetModel& d = g_doorModels[k];
        ZWMap* map = GetLiveMap();
        bool owned = false;
        for (int g = 0; map && d.asset && g < kZWAssetGroups && !owned; ++g)
            owned = map->GetAssetGroup(g)->IndexOfAsset(d.asset) >= 0;
        if (owned && d.asset->parts[0] == &d.part) d.asset->parts[0] = nullptr;
        if (Live(d.part.words[0])) DeleteModelInstance(ModelInstanceHandle(d.part.words[0]));
        d = {};
    }
    g_doorModelCount = 0;
}

// The doors' motion on the console, after the map's region phase has moved the doors of this frame: a
// new target ("opening", "closing") and every stop or change of state of the first set-up door of the
// current area. What moves the doors is the level's own logic (the demo act's graph script).
float g_lastTarget = -1.0f;
uint32_t g_lastState = 0xFFFFFFFFu;
int g_wasMoving = 0;

// The demo door sounds as a moving object (record = the door's index) of the group "Demo Machinery": started
// when a new target is set, placed at its first leaf while it moves, stopped when the leaf comes to rest.
Vec4 LeafPosition(const ZWDoor& d) {
    const Vec4& l = d.leafPositions[0];
    if (l.x != 0.0f || l.y != 0.0f || l.z != 0.0f) return l;
    return {(d.startCentre.x + d.endCentre.x) * 0.5f, (d.startCentre.y + d.endCentre.y) * 0.5f,
            (d.startCentre.z + d.endCentre.z) * 0.5f, 0.0f};
}

// The group's first three bank sounds (the act file keeps bank sounds by hash only, so they are taken by place).
int RegisterDoorSound(ZWMap& map, int door, const ZWDoor& d) {
    const int group = FindSoundGroup(map, "Demo Machinery");
    if (group < 0 || SoundListCount(map, group, 0) < 3) return 0;
    const ZWMovingObjectSound sound = {LeafPosition(d), int32_t(group << 16 | 0), int32_t(group << 16 | 1),
                                       int32_t(group << 16 | 2), 0.8f, 300.0f, 3000.0f};
    SetMovingObjectSound(door, &sound);
    return 1;
}

void ReportDoorMotion(const GameFrameContext&, void*) {
    DemoAlertUpdate();
    ZWMap* map = GetLiveMap();
    if (!map || map->GetCurrentArea() < 0) return;
    int door = -1;
    for (int d = 0; d < map->GetDoorCount() && door < 0; ++d)
        if (ZWDoorFlags(*map->GetDoor(d)) & kZWDoorSetUp) door = d;
    if (door < 0) return;
    ZWDoor* d = map->GetDoor(door);
    const float target = d->targetOpening[0] > 0.5f ? 1.0f : 0.0f;
    if (g_lastTarget >= 0.0f && target != g_lastTarget) {
        ConsolePrint("Doors: door %d %s\n", door, target > 0.0f ? "opening" : "closing");
        if (target > 0.0f) DemoAlertOnDoorOpening();
        if (GetMovingObjectSound(door, nullptr) || RegisterDoorSound(*map, door, *d)) GameSoundSystem().StartMachinerySound(door);
    }
    g_lastTarget = target;
    const int moving = d->opening[0] != d->targetOpening[0];
    if (moving) GameSoundSystem().MoveMachinerySound(door, LeafPosition(*d));
    else if (g_wasMoving) GameSoundSystem().StopMachinerySound(door);
    const uint32_t state = ZWDoorState(*d);
    if ((g_wasMoving && !moving) || state != g_lastState) {
        ConsolePrint("Doors: door %d %s, opening %.2f, leaf level %u, state %u\n", door,
                     d->opening[0] >= 1.0f   ? "open"
                     : d->opening[0] <= 0.0f ? "shut"
                                             : "moving",
                     d->opening[0], ZWLeafLevel(d->opening[0]), state);
    }
    g_wasMoving = moving;
    g_lastState = state;
}

void ResetReport(void*) {
    for (int k = 0; k < kMovingObjectSounds; ++k) SetMovingObjectSound(k, nullptr);
    g_lastTarget = -1.0f;
    g_lastState = 0xFFFFFFFFu;
    g_wasMoving = 0;
    DemoAlertReset();
}

}  // namespace

int InstallDoorModelServices() {
    g_ZWDoorModelServices.getWorldMatrix = WorldMatrix;
    g_ZWDoorModelServices.setOrientation = Orient;
    g_ZWDoorModelServices.setPosition = Place;
    g_ZWDoorModelServices.setPivot = Pivot;
    g_ZWDoorModelServices.placeContentModel = PlaceContent;
    int ok = RegisterGameFlowStep(kStepsStartOfPlay, LoadDoorModels, nullptr);
    ok &= RegisterGameFlowStep(kStepsMenuBackground, LoadDoorModels, nullptr);
    ok &= RegisterGameFlowStep(kStepsStartOfPlay, ResetReport, nullptr);
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, ReleaseDoorModels, nullptr);
    ok &= RegisterGameFlowStep(kStepsReturnToMainMenu, ReleaseDoorModels, nullptr);
    ok &= RegisterGameFlowStep(kStepsGameShutdown, ReleaseDoorModels, nullptr);
    return ok & RegisterGamePhaseHook(kPhaseUpdateRegions, ReportDoorMotion, nullptr);
}
