#include "models/region_model_services.h"

#include <string>

#include "app/core/file_layer.h"
#include "app/core/hash.h"
#include "app/engine_frame.h"
#include "models/content_models.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "render/texture_table.h"
#include "world/map.h"
#include "world/regions/edge_models.h"
#include "world/spatial/editor_view.h"

namespace {

ModelInstanceRecord* Live(uint32_t handle) {
    return handle && IsModelInstanceAlive(ModelInstanceHandle(handle)) ? GetModelInstance(ModelInstanceHandle(handle))
                                                                       : nullptr;
}

int IsLive(uint32_t handle) { return Live(handle) ? 1 : 0; }

int IsPublished(uint32_t handle) {
    const ModelInstanceRecord* r = Live(handle);
    const uint32_t flags = r ? GetModelFlags(r) : 0;
    return (flags & kModelFlagPublished) && !(flags & kModelFlagFree) ? 1 : 0;
}

// A content item's object state is its model instance's flag word (0x10000 hidden); an item without a live model
// has none.
uint32_t ContentObjectState(ZWMap* map, int content) {
    const ZWContent* c = map ? map->m_content.At(map->GetCurrentArea(), content) : nullptr;
    const ModelInstanceRecord* r = c ? Live(c->modelInstance) : nullptr;
    return r ? GetModelFlags(r) : 0u;
}

int Bounds(uint32_t handle, Vec3& lo, Vec3& hi) {
    const ModelInstanceRecord* r = Live(handle);
    if (!r) return 0;
    lo = MakeVec3(r->boxMin[0], r->boxMin[1], r->boxMin[2]);
    hi = MakeVec3(r->boxMax[0], r->boxMax[1], r->boxMax[2]);
    return 1;
}

void UpdateSphere(uint32_t handle) {
    if (Live(handle)) UpdateModelInstanceSphere(ModelInstanceHandle(handle));
}

void UserData(uint32_t handle, uint32_t word) {
    if (ModelInstanceRecord* r = Live(handle)) r->userWord = word;
}

// The world position of the instance's bounding-sphere centre; its radius in w.
int SphereWorld(uint32_t handle, Vec4& out) {
    ModelInstanceRecord* r = Live(handle);
    if (!r) return 0;
    Vec4 local = {r->sphere.x, r->sphere.y, r->sphere.z, 1.0f};
    TransformPointByModelInstance(r, out, local);
    out.w = r->sphere.w;
    return 1;
}

int WorldCentre(uint32_t handle, Vec3& out) {
    Vec4 s;
    if (!SphereWorld(handle, s)) return 0;
    out = MakeVec3(s.x, s.y, s.z);
    return 1;
}

int PivotWorld(uint32_t handle, Vec3& out) {
    Vec4 p;
    if (!Live(handle) || !GetModelInstancePivotWorld(ModelInstanceHandle(handle), p)) return 0;
    out = MakeVec3(p.x, p.y, p.z);
    return 1;
}

int PartCount(uint32_t handle) { return Live(handle) ? GetModelInstancePartCount(ModelInstanceHandle(handle)) : 0; }

ModelInstanceRecord* WithPart(uint32_t handle, int part) {
    ModelInstanceRecord* r = Live(handle);
    return r && r->modelParts && r->parts && part >= 0 && part < r->partCount ? r : nullptr;
}

// The environment map a part asks for, else the one its material is bound to.
uint32_t PartEnvMap(const ModelInstancePart& part) {
    return part.probeKey ? part.probeKey : part.render.material.GetProbeKey();
}

// The texture is the part's environment texture (the one a dynamic environment names); the frame range and mode
// are its material's texture stepper.
int GetPart(uint32_t handle, int part, ZWModelPartState& out) {
    ModelInstanceRecord* r = WithPart(handle, part);
    if (!r) return 0;
    const ModelPart& p = r->modelParts[part];
    const ModelInstancePart& rp = r->parts[part];
    const KLMaterialTextureStepper& s = rp.render.material.stepper;
    const int32_t env = p.textures[kPartTexEnvironment];
    out.textureHash = env > 0 ? KLTextureManager::GetKey(env) : 0;
    out.envMapId = PartEnvMap(rp);
    out.frameCount = p.frameCount;
    out.mode = s.mode, out.low = s.firstFrame, out.high = s.lastFrame, out.current = s.currentFrame;
    return 1;
}

// The texture and frame count are the model's; the frame range, mode and environment map are stored. A new range
// or mode plays from now rather than catching up on the time the stepper stood still.
void SetPart(uint32_t handle, int part, const ZWModelPartState& in) {
    ModelInstanceRecord* r = WithPart(handle, part);
    if (!r) return;
    ModelInstancePart& rp = r->parts[part];
    KLMaterial& m = rp.render.material;
    KLMaterialTextureStepper& s = m.stepper;
    const bool range = s.mode != in.mode || s.firstFrame != in.low || s.lastFrame != in.high;
    if (range || s.currentFrame != in.current) {
        if (range) s.lastStepTime = EngineTimeCounter;
        s.mode = in.mode, s.firstFrame = in.low, s.lastFrame = in.high, s.currentFrame = in.current;
        m.Touch();
    }
    if (in.envMapId != PartEnvMap(rp)) rp.probeKey = in.envMapId;
}

// Objects are filed by their bounding sphere.
int Placement(uint32_t handle, Vec3& a, Vec3& b) {
    Vec4 s;
    if (!SphereWorld(handle, s) || !(s.w > 0.0f)) return 0;
    a = MakeVec3(s.x, s.y, s.z);
    b = MakeVec3(s.w, 0, 0);
    return 1;
}

// Model entry m of an asset (the list the edge models are cloned from) when it names a live instance.
uint32_t EntryModel(const ZWAsset& asset, int m) {
    if (m < 0 || m >= kZWAssetModelEntries) return 0;
    uint32_t h = asset.GetPart(m)->words[0];
    return Live(h) ? h : 0;
}

// With a variant, the entry of that slot, else the last of the list; the first entry when that one is empty.
// Without entries, the model loaded from the asset's file, which is the one model every slot of it shows.
uint32_t AssetModel(const ZWAsset* asset, int useVariant, int slot) {
    if (!asset) return 0;
    uint32_t h = 0;
    if (useVariant) {
        h = EntryModel(*asset, slot);
    } else {
        for (int m = 0; m < kZWAssetModelEntries && asset->GetPart(m)->words[0]; ++m)
            if (uint32_t e = EntryModel(*asset, m)) h = e;
    }
    if (!h) h = EntryModel(*asset, 0);
    if (!h)
        if (ZWMap* map = GetLiveMap()) h = uint32_t(FindAssetModel(*map, asset));
    return h;
}

int FileExists(const char* path) { return path && EngineFileExists(path) ? 1 : 0; }

// A surface's built settings become the dirt extension of the instance's parts.
void ApplySurfaceSettings(uint32_t handle, int part, const EnvironmentSettings& settings) {
    if (handle == 0 || settings.values[kEnvTexture] == 0) return;
    SetModelInstanceProceduralTexture(ModelInstanceHandle(handle), part, &settings);
}

// A texture entry's path as the streaming loaded it, else its bare name (no folder, no extension).
int32_t FindSurfaceTexture(const char* path) {
    if (int32_t h = KLTextureManager::FindLoaded(HashFileName(path))) return h;
    std::string name = path;
    const size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.erase(dot);
    return name.empty() ? 0 : KLTextureManager::FindLoaded(HashFileName(name.c_str()));
}

}  // namespace

void InstallRegionModelServices() {
    g_ZWModelServices.isLive = IsLive;
    g_ZWModelServices.getBounds = Bounds;
    g_ZWModelServices.updateBoundingSphere = UpdateSphere;
    g_ZWModelServices.setUserData = UserData;
    g_ZWModelServices.getWorldCentre = WorldCentre;
    g_ZWModelServices.getPivotWorld = PivotWorld;
    g_ZWModelServices.getPartCount = PartCount;
    g_ZWModelServices.getPart = GetPart;
    g_ZWModelServices.setPart = SetPart;
    g_ZWModelServices.getPlacement = Placement;
    g_ZWModelServices.assetModel = AssetModel;
    g_ZWModelServices.fileExists = FileExists;
    g_ZWSurfaceModelOps.apply = ApplySurfaceSettings;
    g_ZWSurfaceModelOps.findTexture = FindSurfaceTexture;
    g_ZWModelServices.isPublished = IsPublished;
    g_ZWRayItemServices.contentObjectState = ContentObjectState;
}
