#include "editorlink/decal_placement.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "app/core/byte_io.h"
#include "camera/camera_slots.h"
#include "camera/game_cameras.h"
#include "camera/net_camera.h"
#include "editorlink/net_frame.h"
#include "editorlink/net_link.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_transforms.h"
#include "physics/decal_layer.h"
#include "render/view.h"
#include "world/map.h"
#include "world/sections/word_stream.h"
#include "world/streaming/world_decals.h"

EditorDecalState g_EditorDecal = {};

namespace {

EditorReportSink g_sink = nullptr;

constexpr float kDegrees = 0.017453292f;

void Report(uint32_t id, const std::vector<uint32_t>& words) {
    std::vector<uint8_t> payload(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i) StoreLE32(payload.data() + 4 * i, words[i]);
    const std::vector<uint8_t> m = ZWNetMakeFrame(id, payload.data(), uint32_t(payload.size()));
    if (g_sink) g_sink(m.data(), m.size());
    else ZWNetQueueToEditor(m.size(), int64_t(m.size()), m.data());
}

void ReportMode(uint32_t mode) { Report(0x20000009u, {mode}); }

void PushVec(std::vector<uint32_t>& w, const Vec4& v) {
    for (float f : {v.x, v.y, v.z, v.w}) w.push_back(FloatAsWord(f));
}

Vec3 Xyz(const Vec4& v) { return MakeVec3(v.x, v.y, v.z); }
Vec4 W0(const Vec3& v) { return {v.x, v.y, v.z, 0.0f}; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return MakeVec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
Vec3 Row(const Matrix4& m, int r) { return MakeVec3(m.m[r][0], m.m[r][1], m.m[r][2]); }

bool ModelMatrices(int32_t model, Matrix4& toWorld, Matrix4& toModel) {
    Matrix4Identity(toWorld);
    if (model <= 0 || !IsModelInstanceAlive(model) || !GetModelInstanceMatrix(model, &toWorld)) return false;
    return Matrix4Invert(toWorld, toModel, kMatrixAffine) != 0;
}

// The decal layer's input of this frame.
struct DecalInput {
    int confirm, cancel, toggle, hold;
    float moveA, moveB;
};
DecalInput ReadInput() {
    GameDecalLayer().UpdateInput(0);
    const QenDecalInputState& s = g_QenDecalInput;
    return {s.pressed[0], s.pressed[1], s.pressed[2], s.held, s.axis[0], s.axis[1]};
}

// The view's world matrix: rows right, up, view direction, position.
Matrix4 CameraMatrix() { return CurrentView.inverseView; }

// Along the view ray from the camera's position row; the pick words carry the surface kind, its side and its
// region.
bool PickOnModel(const Matrix4& camera) {
    ZWDecalSurface s;
    const float* eye = camera.m[3];
    const float* view = camera.m[2];
    if (!GameDecalLayer().PickSurface(eye[0], eye[1], eye[2], view[0], view[1], view[2], s) || s.model < 0) return false;
    EditorDecalState& d = g_EditorDecal;
    d.targetModel = s.model, d.pickedId = uint32_t(s.uid);
    d.pickWords[0] = uint32_t(s.kind), d.pickWords[1] = uint32_t(s.side), d.pickWords[2] = uint32_t(s.region);
    d.position = {s.point.x, s.point.y, s.point.z, d.angle * kDegrees};
    d.normal = {s.normal.x, s.normal.y, s.normal.z, 0.0f};
    return true;
}

// The set's material and its entry: the position of the tag among the material's variant ids.
void SelectSet(uint32_t setKey, uint32_t setTag) {
    EditorDecalState& d = g_EditorDecal;
    d.setRow = FindWorldMaterialById(int32_t(setKey));
    g_DecalEditSelection.currentMaterial = d.setRow;
    g_DecalEditSelection.selectedVariant = int32_t(setTag);
    d.entryIndex = d.setRow >= 0 ? FindMaterialVariantIndex() : -1;
}

// The model instance of a decal of the selected set, -1 when none.
int32_t DecalModel(uint32_t key) {
    g_DecalEditSelection.currentMaterial = g_EditorDecal.setRow;
    g_DecalEditSelection.currentKey = int32_t(key);
    return GetCurrentDecalInstance();
}

// Any vector at right angles to n, turned about n by the angle (radians).
Vec3 UpAbout(const Vec3& n, const Vec3& seed, float angle) {
    Vec3 up = Vec3Sub(seed, Vec3Scale(n, Vec3Dot(seed, n)));
    if (Vec3LengthSquared(up) < 1e-8f) {
        const Vec3 axis = std::fabs(n.x) < 0.9f ? MakeVec3(1, 0, 0) : MakeVec3(0, 1, 0);
        up = Vec3Sub(axis, Vec3Scale(n, Vec3Dot(axis, n)));
    }
    up = Vec3Normalise(up);
    const Vec3 side = Vec3Cross(n, up);
    return Vec3Add(Vec3Scale(up, std::cos(angle)), Vec3Scale(side, std::sin(angle)));
}

// The decal as a request of the world decals' queue, while fewer than 100 wait: the preview lives one frame, the
// final decal keeps its key. Placed, it lies at the anchor in the model's frame; before, at the pick in the world.
void Queue(uint32_t decalKey, int oneFrame) {
    EditorDecalState& d = g_EditorDecal;
    if (QueuedDecalRequests() >= kEditorDecalPreviewLimit) return;
    const float angle = d.angle * kDegrees;
    const int32_t kind = d.entryIndex >= 0 && d.entryIndex < kDecalKinds ? d.entryIndex : 0;
    Vec4 centre = d.position, normal = d.normal;
    Vec3 seed = MakeVec3(1, 0, 0);
    if (d.anchored) centre = d.anchor, normal = d.direction, seed = Xyz(d.up);
    const Vec3 n = Vec3LengthSquared(Xyz(normal)) > 0.0f ? Vec3Normalise(Xyz(normal)) : MakeVec3(0, 0, -1);
    const Vec3 up = UpAbout(n, seed, angle);
    QueueStaticBatchEntry(W0(up), W0(n), {centre.x, centre.y, centre.z, 1.0f}, d.scale, d.setRow, kind, d.targetModel,
                          0, d.anchored, oneFrame, oneFrame ? -1 : int32_t(decalKey));
}

// The decal's display value in its set: the life of the set's decal with the key.
void SetDisplay(float value) {
    const EditorDecalState& d = g_EditorDecal;
    g_DecalEditSelection.currentKey = int32_t(d.decalKey);
    SetCurrentDecalLife(FindWorldMaterialById(int32_t(d.lastCommandWord)), value);
}

// Takes the decal with the key out of the set; with renumbering every larger key goes down by one.
void RemoveDecalFromSet(uint32_t setKey, uint32_t key, int renumber) {
    RemoveMapDecal(FindWorldMaterialById(int32_t(setKey)), int32_t(key), renumber ? 0 : 1);
}

// Fits the anchor and direction to the target model's surface (model frame).
void Fit() {
    EditorDecalState& d = g_EditorDecal;
    Vec4 up = d.up;
    if (FitDecalToModel(d.targetModel, d.anchor, d.direction, &up)) d.up = up;
}

// The editor's free camera looks from eye at target.
void AimDecalCamera(const Vec3& eye, const Vec3& target, const Vec3& up) {
    ZWMap* map = GetLiveMap();
    auto* camera = map ? dynamic_cast<QenNetCamera*>(GetCameraObject(*map, g_GameCameraSlots.net)) : nullptr;
    if (camera) camera->SetViewFrame(up, target, eye, true);
}

// Idle again after a cancel: a decal that was being placed anew shows as before.
void Cancelled() {
    EditorDecalState& d = g_EditorDecal;
    d.phase = 0;
    if (d.newDecal) {
        d.newDecal = 0;
        SetDisplay(1.0f);
    }
}

// The position from the anchor on the model, turned about the direction by the angle (w holds the angle).
void RebuildPosition() {
    EditorDecalState& d = g_EditorDecal;
    Matrix4 toWorld, toModel;
    Vec3 p = Xyz(d.anchor);
    if (ModelMatrices(d.targetModel, toWorld, toModel)) p = Vec3TransformPoint(p, toWorld);
    d.position = {p.x, p.y, p.z, d.angle * kDegrees};
}

void Orient(const DecalInput& in, const Matrix4& camera) {
    EditorDecalState& d = g_EditorDecal;
    if (std::fabs(in.moveA) < 0.01f && std::fabs(in.moveB) < 0.01f) return;
    if (!in.hold) {
        // The anchor moves across the model along the tangents of the camera's right and up axes.
        Matrix4 toWorld, toModel;
        ModelMatrices(d.targetModel, toWorld, toModel);
        const Vec3 dir = Xyz(d.direction);
        const Vec3 right = Vec3TransformNormal(Row(camera, 0), toModel), up = Vec3TransformNormal(Row(camera, 1), toModel);
        const Vec3 t1 = Cross(right, dir), t2 = Cross(up, dir);
        d.anchor.x += t1.x * in.moveA + t2.x * in.moveB;
        d.anchor.y += t1.y * in.moveA + t2.y * in.moveB;
        d.anchor.z += t1.z * in.moveA + t2.z * in.moveB;
        d.direction = {-d.direction.x, -d.direction.y, -d.direction.z, 0.0f};
        Fit();
    } else {
        d.angle += in.moveB * 3.0f;
        d.scale += in.moveA * 0.25f;
    }
    RebuildPosition();
}

void Finish() {
    EditorDecalState& d = g_EditorDecal;
    d.phase = 0;
    d.requestedMode = 0;
    std::vector<uint32_t> w;
    if (d.newDecal) {
        d.newDecal = 0;
        RemoveDecalFromSet(d.lastCommandWord, d.decalKey, 0);
        w = {d.decalKey, d.pickWords[1], d.pickWords[2], d.setKey, d.setTag, d.pickedId, d.pickWords[0]};
        PushVec(w, d.anchor);
        PushVec(w, d.direction);
        PushVec(w, d.position);
        w.push_back(FloatAsWord(d.scale));
        Report(0x2000000Au, w);
        Queue(d.decalKey, 0);
    } else {
        w = {d.pickWords[1], d.pickWords[2], d.setKey, d.setTag, d.pickedId, d.pickWords[0]};
        PushVec(w, d.anchor);
        PushVec(w, d.direction);
        PushVec(w, d.position);
        w.push_back(FloatAsWord(d.scale));
        Report(0x40000308u, w);
        Queue(uint32_t(NextFreeDecalKey()), 0);
    }
}

}  // namespace

void ResetEditorDecal() {
    g_EditorDecal = {};
    g_EditorDecal.targetModel = -1;
    g_EditorDecal.setRow = g_EditorDecal.entryIndex = -1;
    g_EditorDecal.scale = 1.0f;
}

void SetEditorReportSink(EditorReportSink sink) { g_sink = sink; }

void SendEditorReport(uint32_t id, const std::vector<uint32_t>& words) { Report(id, words); }

int EditorDecalCommand(uint32_t id, const uint8_t* payload, uint32_t size, int currentArea) {
    if (!((id >= 0x10000012u && id <= 0x10000019u) || id == 0x1000002Au)) return 0;
    auto word = [&](uint32_t at) { return uint64_t(at) + 4 <= size ? LoadLE32(payload + at) : 0u; };
    auto real = [&](uint32_t at) {
        const uint32_t w = word(at);
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    };
    EditorDecalState& d = g_EditorDecal;
    // Each command names its fields: one shorter than its last field changes nothing.
    static const struct {
        uint32_t id, bytes;
    } kSizes[] = {{0x10000012u, 12}, {0x10000013u, 8}, {0x10000014u, 4}, {0x10000015u, 8}, {0x10000016u, 60},
                  {0x10000017u, 4},  {0x10000018u, 36}, {0x10000019u, 4}, {0x1000002Au, 4}};
    for (const auto& s : kSizes)
        if (s.id == id && size < s.bytes) return 1;
    d.lastCommandWord = word(4);
    switch (id) {
    case 0x10000012u:
        d.requestedMode = int32_t(word(0)), d.setKey = word(4), d.setTag = word(8), d.scale = 1.0f;
        break;
    case 0x10000013u:
        d.setKey = word(0), d.setTag = word(4);
        SelectSet(d.setKey, d.setTag);
        break;
    case 0x10000014u:
        d.decalKey = word(0), d.newDecal = 1, d.requestedMode = 1;
        SetDisplay(0.5f);
        break;
    case 0x10000015u:
        RemoveDecalFromSet(word(0), word(4), 1);
        break;
    case 0x10000016u:
        d.decalKey = word(0), d.newDecal = 1, d.requestedMode = 2;
        SetDisplay(0.5f);
        d.targetModel = DecalModel(d.decalKey);
        if (std::isfinite(real(56))) d.scale = real(56);  // a scale that is no number keeps the last one
        break;
    case 0x10000017u: d.miscValue = word(0); break;
    case 0x10000018u: {
        d.targetModel = DecalModel(word(0));
        Matrix4 toWorld, toModel;
        ModelMatrices(d.targetModel, toWorld, toModel);
        const Vec3 p = MakeVec3(real(8), real(12), real(16)), dir = MakeVec3(real(24), real(28), real(32));
        const Vec3 eye = Vec3TransformPoint(p, toWorld);
        const Vec3 target = Vec3TransformPoint(MakeVec3(p.x + dir.x * 50.0f, p.y + dir.y * 50.0f, p.z + dir.z * 50.0f), toWorld);
        AimDecalCamera(eye, target, MakeVec3(0.0f, 0.0f, -1.0f));
        break;
    }
    case 0x10000019u:
        d.requestedMode = 2;
        d.targetModel = DecalModel(word(0));
        break;
    case 0x1000002Au: {
        const int area = int32_t(word(0));
        const uint32_t answer = area == currentArea && GameDecalLayer().IsAreaLive(area) ? 1u : 0u;
        if (!answer) d.requestedMode = 0;
        Report(0x1000002Bu, {answer});
        break;
    }
    default: break;
    }
    return 1;
}

void EditorDecalSync(float) {
    EditorDecalState& d = g_EditorDecal;
    const DecalInput in = ReadInput();
    const Matrix4 camera = CameraMatrix();
    switch (d.phase) {
    case 0:
        d.phase = d.requestedMode;
        return;
    case 1: {
        if (PickOnModel(camera)) Queue(d.decalKey, 1);
        if (in.confirm) d.requestedMode = 2, ReportMode(2);
        else if (in.cancel) d.requestedMode = 0, ReportMode(0);
        if (d.requestedMode == 2) {
            if (d.targetModel < 0) {
                d.requestedMode = 0;
                ReportMode(0);
            } else {
                d.phase = 2;
                Matrix4 toWorld, toModel;
                ModelMatrices(d.targetModel, toWorld, toModel);
                d.anchor = W0(Vec3TransformPoint(Xyz(d.position), toModel));
                d.direction = W0(Vec3TransformNormal(Row(camera, 2), toModel));
                d.anchored = 1;
                d.up = {};
                Fit();
            }
        }
        if (d.requestedMode == 0) Cancelled();
        return;
    }
    case 2: {
        Queue(d.decalKey, 1);
        if (in.confirm) d.requestedMode = 3, ReportMode(0);
        else if (in.toggle) d.requestedMode = 1, ReportMode(1);
        else if (in.cancel) d.requestedMode = 0, ReportMode(0);
        Orient(in, camera);
        if (d.requestedMode == 1) d.phase = 1;
        else if (d.requestedMode == 3) Finish();
        else if (d.requestedMode == 0) Cancelled();
        return;
    }
    default:
        d.phase = 0;
        return;
    }
}
