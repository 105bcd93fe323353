#include "main/region_model_services.h"

#include "models/instances/model_instance_table.h"
#include "models/instances/model_transforms.h"
#include "world/map.h"

namespace {

ModelInstanceRecord* Live(uint32_t handle) {
    return handle && IsModelInstanceAlive(handle) ? GetModelInstance(handle) : nullptr;
}

int IsLive(uint32_t handle) { return Live(handle) ? 1 : 0; }

int Bounds(uint32_t handle, Vec3& lo, Vec3& hi) {
    const ModelInstanceRecord* r = Live(handle);
    if (!r) return 0;
    lo = MakeVec3(r->boxMin[0], r->boxMin[1], r->boxMin[2]);
    hi = MakeVec3(r->boxMax[0], r->boxMax[1], r->boxMax[2]);
    return 1;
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
    if (!Live(handle) || !GetModelInstancePivotWorld(handle, p)) return 0;
    out = MakeVec3(p.x, p.y, p.z);
    return 1;
}

// Objects are filed by their bounding sphere.
int Placement(uint32_t handle, Vec3& a, Vec3& b) {
    Vec4 s;
    if (!SphereWorld(handle, s) || !(s.w > 0.0f)) return 0;
    a = MakeVec3(s.x, s.y, s.z);
    b = MakeVec3(s.w, 0, 0);
    return 1;
}

}  // namespace

void InstallRegionModelServices() {
    g_ZWModelServices.isLive = IsLive;
    g_ZWModelServices.getBounds = Bounds;
    g_ZWModelServices.setUserData = UserData;
    g_ZWModelServices.getWorldCentre = WorldCentre;
    g_ZWModelServices.getPivotWorld = PivotWorld;
    g_ZWModelServices.getPlacement = Placement;
}
