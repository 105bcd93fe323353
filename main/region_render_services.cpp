#include "main/region_render_services.h"

#include <cstring>

#include "app/core/hash.h"
#include "anim/model_anim_states.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "models/files/model_loading.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "render/lighting/effects/glass_panes.h"
#include "render/deferred_objects.h"
#include "render/light_removal_queue.h"
#include "render/renderer_init.h"
#include "render/texture_table.h"
#include "render/view.h"
#include "world/fires.h"
#include "world/map.h"
#include "world/regions/region_model_creation.h"
#include "world/regions/region_view.h"
#include "world/streaming/mesher.h"
#include "world/streaming/packfile_streaming.h"
#include "world/streaming/region_mesher_link.h"
#include "world/streaming/world_decals.h"

namespace {

ModelInstanceHandle H(uint32_t handle) { return ModelInstanceHandle(handle); }
bool Live(uint32_t handle) { return handle && IsModelInstanceAlive(H(handle)); }

uint32_t Clone(uint32_t source) {
    if (!Live(source)) return 0;
    const ModelInstanceHandle h = CloneModelInstance(H(source), 0);
    return h > 0 ? uint32_t(h) : 0;
}
void Destroy(uint32_t handle) {
    if (Live(handle)) DeleteModelInstance(H(handle));
}
// A mesher's instance is made hidden while its job fills it; once taken it is shown and drawn.
void Publish(uint32_t handle) {
    if (!Live(handle)) return;
    PublishModelInstance(H(handle));
    SetModelInstanceHidden(H(handle), 0);
}
int LiveInstances() { return LiveModelInstanceCount(); }
void Place(uint32_t handle, const Vec4& position, const Vec4& a, const Vec4& b) {
    if (!Live(handle)) return;
    // The item's place is where the instance's pivot (its centre, set when it was made) lands.
    SetModelInstanceOrientation(H(handle), a.x, a.y, a.z, 0.0f, b.x, b.y, b.z, 0.0f);
    SetModelInstancePivotPosition(H(handle), position);
}
void SetHidden(uint32_t handle, int hidden) {
    if (Live(handle)) SetModelInstanceHidden(H(handle), hidden);
}
void SetOwnerUid(uint32_t handle, uint32_t uid) {
    if (Live(handle)) SetModelInstanceCallerWord(H(handle), uid);
}
void PivotToCentre(uint32_t handle) {
    Vec4 centre;
    if (Live(handle) && GetModelInstanceCentre(centre, H(handle), 0)) SetModelInstancePivot(H(handle), centre);
}
// The page texture and values 2..5 go to the parts' five lighting references, values 6 and 7 to
// their pair.
void SetRegionLighting(uint32_t handle, uint32_t texture, const float values[6]) {
    if (!Live(handle)) return;
    void* references[5] = {reinterpret_cast<void*>(uintptr_t(texture)), nullptr, nullptr, nullptr, nullptr};
    for (int k = 0; k < 4; ++k) {
        uint32_t bits;
        std::memcpy(&bits, &values[k], 4);
        references[k + 1] = reinterpret_cast<void*>(uintptr_t(bits));
    }
    SetModelInstanceRegionLighting(H(handle), references, values[4], values[5]);
}
void SetPartTexture(uint32_t handle, int part, uint32_t texture) {
    if (Live(handle)) SetModelInstancePartTexture(H(handle), part, int32_t(texture));
}
void SetShadowFlags(uint32_t handle, int noOmni, int excluded) {
    if (!Live(handle)) return;
    SetModelInstanceNoOmniShadows(H(handle), noOmni);
    SetModelInstanceShadowExcluded(H(handle), excluded);
}
// A decal the region build places goes to the world decals' queue: projected onto its instance at the next update.
int QueueRegionDecal(const ZWDecalRequest& q) {
    return QueueStaticBatchEntry(q.up, q.normal, q.centre, q.scale, q.material, int32_t(q.kind), int32_t(q.handle),
                                 q.spare, int32_t(q.modelSpace), int32_t(q.oneFrame), q.record) >= 0;
}
uint32_t FindLoadedTexture(const char* name) {
    const int32_t h = KLTextureManager::FindLoaded(HashFileName(name));
    return h > 0 ? uint32_t(h) : 0;
}

// The wanted regions follow the eye of the view the frame draws: the camera bound to the map's default id, else
// the renderer's current view, else the start view.
int ViewRegions(ZWMap& map, int32_t* out, int max) {
    Vec3 eye;
    ZWViewPoint view;
    if (g_ZWViewSource && g_ZWViewSource(map, view)) {
        eye = view.eye;
    } else if (CurrentView.changeStamp) {
        // Before play's camera has a view of its own the renderer's last view may be the front end's, its eye in no
        // room of the act: the act's start view stands for it, rather than every region of the act at once.
        const float* p = CurrentView.inverseView.m[3];
        eye = MakeVec3(p[0], p[1], p[2]);
        if (map.GetRegionAtFocus(eye) < 0 && ZWGetStartView(map, view)) eye = view.eye;
    } else if (ZWGetStartView(map, view)) {
        eye = view.eye;
    } else {
        int n = 0;
        for (int r = 0; r < map.GetRegionCount() && n < max; ++r) out[n++] = r;
        return n;
    }
    return ZWCollectRegionsSeenFrom(map, eye, out, max);
}

// A load is being shown: from its loading states until its first frame of play with the view built.
bool g_loadShown = false;

// The loading screen stays while the act loads (at start-up, from the menus, from a checkpoint) and then until
// every region its view wants is built with its textures on the device, so the first frame after it shows the
// rooms rather than black or models in a void. Regions streamed in later in play do not bring it back.
// Progress: the regions built.
int LoadingScreenHold(int32_t* done, int32_t* total) {
    if (FrontEndState == kStateLoadAndRestart || FrontEndState == kStateLoadReset || FrontEndState == kStateLoadStart) {
        g_loadShown = true;
        *done = 0;
        *total = 1;
        return 1;
    }
    ZWMap* map = GetLiveMap();
    if (!g_loadShown || FrontEndState != kStatePlay || !map || map->GetCurrentArea() < 0) return 0;
    int32_t wanted[kZWResidentRegionMax];
    const int n = CollectWantedRegions(*map, wanted, kZWResidentRegionMax);
    int built = 0;
    for (int i = 0; i < n; ++i) {
        const ZWRegion* region = map->GetRegion(wanted[i]);
        built += region && region->IsLoaded() ? 1 : 0;
    }
    *done = built;
    *total = n > 0 ? n : 1;
    if (built < n) return 1;
    // A texture still streaming in, or waiting for its device object, draws as the default black one.
    {
        ScopedLock lock(map->PackfileLock());
        const ZWPackfileStreamState& s = map->m_streaming;
        for (int i = 0; i < s.wantedTextures.Count(); ++i)
            if (s.loadedTextures.Find(s.wantedTextures.At(i)->key) < 0) return 1;
    }
    if (GetVLQueueStats(kVLQueueTextures).pending > 0) return 1;
    g_loadShown = false;
    return 0;
}

void OnGameInit(void*) {
    g_loadShown = false;
    ZWMap* map = GetLiveMap();
    ZWMesher* mesher = map ? ZWGetMapMesher(map) : nullptr;
    InstallRegionMesherLink(mesher);
    // The game meshes its regions: their walls and surfaces want their pieces' packfiles too.
    if (map) map->m_services.flags |= 3u;
}

void OnPlayEnds(void*) {
    if (ZWMap* map = GetLiveMap()) map->AbortRegionModels();
}

void OnGameShutdown(void*) {
    if (ZWMap* map = GetLiveMap()) map->AbortRegionModels();
    if (ZWMesher* m = GetRegionMesher()) m->WaitForJobs();
    InstallRegionMesherLink(nullptr);
}

// After the streaming step of the same phase: one slice of the region being built.
void RegionModelsPhase(const GameFrameContext&, void*) {
    ZWMap* map = GetLiveMap();
    if (map && map->GetCurrentArea() >= 0) map->UpdateCreateRegionModels();
}

// The attached lights of particle systems whose regions left memory are switched off in their slots.
void LightRemovalsPhase(const GameFrameContext&, void*) {
    static LightRemoval taken[kLightRemovalQueueSize];
    const int n = TakeLightRemovals(taken, kLightRemovalQueueSize);
    for (int i = 0; i < n && g_QenFireHooks.switchLightSlotOff; ++i)
        g_QenFireHooks.switchLightSlotOff(taken[i].lightId, taken[i].slot);
}

}  // namespace

int InstallRegionRenderServices() {
    LoadingScreenHoldHook = LoadingScreenHold;
    g_ZWRegionModelOps = {};
    g_ZWRegionModelOps.clone = Clone;
    // A region's physics job runs on the calling (main) thread: the region is marked ready only after its
    // bodies are in the world, and nothing else touches its flags meanwhile.
    g_ZWRegionModelOps.queuePhysicsJob = [](ZWMap& map, int region) {
        map.RunRegionPhysicsJob(0, region);
        if (ZWRegion* r = map.GetRegion(region)) r->physicsReady = 1;
    };
    g_ZWRegionModelOps.destroy = Destroy;
    g_ZWRegionModelOps.releaseEffects = [](uint32_t handle) {
        RemoveDecalsOfModel(int32_t(handle));
        RemoveModelInstanceGlassPanes(int32_t(handle));
    };
    g_ZWRegionModelOps.stopAnimation = [](uint32_t handle) {
        if (Live(handle)) StopModelAnimation(int32_t(handle));
    };
    g_ZWRegionModelOps.playAnimation = [](uint32_t handle, uint32_t animation, float rate) {
        if (Live(handle)) PlayModelAnimation(int32_t(handle), int32_t(animation), rate);
    };
    g_ZWRegionModelOps.publish = Publish;
    g_ZWRegionModelOps.liveInstances = LiveInstances;
    g_ZWRegionModelOps.place = Place;
    g_ZWRegionModelOps.setHidden = SetHidden;
    g_ZWRegionModelOps.setOwnerUid = SetOwnerUid;
    g_ZWRegionModelOps.setPivotToCentre = PivotToCentre;
    g_ZWRegionModelOps.setRegionLighting = SetRegionLighting;
    g_ZWRegionModelOps.setPartTexture = SetPartTexture;
    g_ZWRegionModelOps.setShadowFlags = SetShadowFlags;
    g_ZWRegionModelOps.findLoadedTexture = FindLoadedTexture;
    g_ZWRegionModelOps.queueDecal = QueueRegionDecal;
    ZWInstallRegionModelCreationHooks();
    SetWantedRegionsSource(ViewRegions);
    int ok = RegisterGameFlowStep(kStepsGameInit, OnGameInit, nullptr);
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, OnPlayEnds, nullptr);
    ok &= RegisterGameFlowStep(kStepsReturnToMainMenu, OnPlayEnds, nullptr);
    ok &= RegisterGameFlowStep(kStepsGameShutdown, OnGameShutdown, nullptr);
    ok &= RegisterGamePhaseHook(kPhaseUpdateRegions, RegionModelsPhase, nullptr);
    ok &= RegisterGamePhaseHook(kPhaseUpdateRegions, LightRemovalsPhase, nullptr);
    return ok;
}
