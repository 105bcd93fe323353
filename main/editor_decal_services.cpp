#include "main/editor_decal_services.h"

#include "editorlink/decal_placement.h"
#include "physics/decal_layer.h"
#include "render/view.h"

namespace {

void DecalInput(ZWDecalInput& in) {
    GameDecalLayer().UpdateInput(0);
    const QenDecalInputState& s = g_QenDecalInput;
    in.confirm = s.pressed[0], in.cancel = s.pressed[1], in.toggle = s.pressed[2], in.hold = s.held;
    in.moveA = s.axis[0], in.moveB = s.axis[1];
}

// Along the view ray: the camera's position row and its view-direction row. The pick words carry the
// surface kind, its side and its region.
int DecalPick(const Matrix4& camera, ZWDecalPick& hit) {
    ZWDecalSurface s;
    const float* eye = camera.m[3];
    const float* view = camera.m[2];
    const int found = GameDecalLayer().PickSurface(eye[0], eye[1], eye[2], view[0], view[1], view[2], s);
    if (!found) return 0;
    hit.model = s.model;
    hit.pickedId = uint32_t(s.uid);
    hit.words[0] = uint32_t(s.kind), hit.words[1] = uint32_t(s.side), hit.words[2] = uint32_t(s.region);
    hit.position = {s.point.x, s.point.y, s.point.z, 1.0f};
    hit.normal = {s.normal.x, s.normal.y, s.normal.z, 0.0f};
    return 1;
}

// The renderer's view: its inverse view matrix has the rows right, up, forward and position.
int DecalCamera(Matrix4& out) {
    out = CurrentView.inverseView;
    return 1;
}

int DecalAreaLive(int area) { return GameDecalLayer().IsAreaLive(area); }

}  // namespace

void InstallEditorDecalServices() {
    g_EditorDecalServices.updateInput = DecalInput;
    g_EditorDecalServices.cameraMatrix = DecalCamera;
    g_EditorDecalServices.pickOnModel = DecalPick;
    g_EditorDecalServices.canEditDecals = DecalAreaLive;
}
