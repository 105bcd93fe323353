#include "camera/camera_slots.h"

#include "camera/net_camera.h"
#include "render/view.h"
#include "world/map.h"

namespace {

ZWCameraObject* Cam(void* camera) { return static_cast<ZWCameraObject*>(camera); }

template <class Camera>
int CreateInSlot(ZWMap& map, const char* name) {
    int entry = map.FindFreeCameraSlot();
    if (entry < 0) return 0;
    auto* camera = new Camera;
    map.m_cameraTable[entry + 1] = camera;
    camera->SetName(name);
    camera->Reset();
    return entry + 1;
}

}  // namespace

int CreateCameraObject(ZWMap& map, const char* name) { return CreateInSlot<ZWCameraObject>(map, name); }

int CreateSequenceCamera(ZWMap& map, const char* name) { return CreateInSlot<QenSequenceCamera>(map, name); }

int CreateNetCamera(ZWMap& map) { return CreateInSlot<QenNetCamera>(map, "NetCam"); }

ZWCameraObject* GetCameraObject(const ZWMap& map, int slot) { return Cam(map.GetCameraBySlot(slot)); }

void ApplyCameraToRender(const ZWCameraObject& camera) {
    const ZWCameraView& v = camera.current;
    if (!IsRenderViewOverridden()) CurrentView.fieldOfView = v.fov;
    if (camera.TestFlags(ZWCameraFlags::MatrixDriven))
        SetViewMatrix(v.viewMatrix);
    else
        SetViewCamera(v.position, v.target, v.up);
}

int InstallCameraServices() {
    // A free camera about to be placed shows the frame it is given.
    g_ZWCameraServices.activate = [](void* camera) {
        if (auto* net = dynamic_cast<QenNetCamera*>(Cam(camera))) net->SetMode(QenNetCamera::kFrameMode);
    };
    g_ZWCameraServices.setYaw = [](void* camera, float radians) { Cam(camera)->SetFov(radians); };
    // The frame's up is the view's up negated, as the free camera keeps it.
    g_ZWCameraServices.setViewFrame = [](void* camera, const Vec3& up, const Vec3& lookAt, const Vec3& eye, int force) {
        if (auto* net = dynamic_cast<QenNetCamera*>(Cam(camera))) return net->SetViewFrame(up, lookAt, eye, force != 0);
        Cam(camera)->SetPosition(eye);
        Cam(camera)->SetTarget(lookAt);
        Cam(camera)->SetUp(Vec3Scale(up, -1.0f));
        return 1;
    };
    g_ZWCameraServices.onActivated = [](void* camera, int id, void* previous) {
        Cam(camera)->OnActivated(id, Cam(previous));
    };
    g_ZWCameraServices.update = [](void* camera, float dt) { Cam(camera)->Update(dt); };
    g_ZWCameraServices.destroy = [](void* camera) {
        ZWCameraObject* c = Cam(camera);
        c->RemoveAllFragments();
        delete c;
    };
    g_ZWCameraServices.getFlags = [](void* camera) { return Cam(camera)->requested.flags; };
    g_ZWCameraServices.setFlags = [](void* camera, uint32_t mask, int on) { Cam(camera)->SetFlags(mask, on != 0); };
    g_ZWCameraServices.syncCurrentView = [](void* camera) { Cam(camera)->current.Copy(Cam(camera)->requested); };
    g_ZWCameraServices.applyToRender = [](void* camera) { ApplyCameraToRender(*Cam(camera)); };
    return 1;
}
