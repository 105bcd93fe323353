#include "editorlink/decal_placement.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "app/core/byte_io.h"
#include "editorlink/net_frame.h"
#include "editorlink/net_link.h"

EditorDecalServicesTable g_EditorDecalServices = {};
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

uint32_t Bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}
void PushVec(std::vector<uint32_t>& w, const Vec4& v) {
    for (float f : {v.x, v.y, v.z, v.w}) w.push_back(Bits(f));
}

Vec3 Xyz(const Vec4& v) { return {v.x, v.y, v.z}; }
Vec4 W0(const Vec3& v) { return {v.x, v.y, v.z, 0.0f}; }
Vec3 Cross(const Vec3& a, const Vec3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 Row(const Matrix4& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

bool ModelMatrices(int32_t model, Matrix4& toWorld, Matrix4& toModel) {
    Matrix4Identity(toWorld);
    if (!g_EditorDecalServices.modelMatrix || !g_EditorDecalServices.modelMatrix(model, toWorld)) return false;
    return Matrix4Invert(toWorld, toModel, kMatrixAffine) != 0;
}

int32_t DecalModel(uint32_t key) { return g_EditorDecalServices.decalModel ? g_EditorDecalServices.decalModel(key) : -1; }

int BatchCount() { return g_EditorDecalServices.staticBatchCount ? g_EditorDecalServices.staticBatchCount() : 0; }

void Queue(uint32_t decalKey) {
    EditorDecalState& d = g_EditorDecal;
    if (!g_EditorDecalServices.queueStaticBatchEntry || BatchCount() >= kEditorDecalPreviewLimit) return;
    g_EditorDecalServices.queueStaticBatchEntry(
        {d.position, d.anchor, d.direction, d.scale, d.setRow, d.entryIndex, d.targetModel, decalKey});
}

void SetDisplay(float value) {
    if (g_EditorDecalServices.setDecalDisplayValue)
        g_EditorDecalServices.setDecalDisplayValue(g_EditorDecal.lastCommandWord, g_EditorDecal.decalKey, value);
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

void Orient(const ZWDecalInput& in, const Matrix4& camera) {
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
        const Vec4 into = {-d.direction.x, -d.direction.y, -d.direction.z, 0.0f};
        if (g_EditorDecalServices.fitDecalToModel) g_EditorDecalServices.fitDecalToModel(d.targetModel, d.anchor, into);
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
        if (g_EditorDecalServices.removeDecalFromSet) g_EditorDecalServices.removeDecalFromSet(d.lastCommandWord, d.decalKey, 0);
        w = {d.decalKey, d.pickWords[1], d.pickWords[2], d.setKey, d.setTag, d.pickedId, d.pickWords[0]};
        PushVec(w, d.anchor);
        PushVec(w, d.direction);
        PushVec(w, d.position);
        w.push_back(Bits(d.scale));
        Report(0x2000000Au, w);
        Queue(d.decalKey);
    } else {
        w = {d.pickWords[1], d.pickWords[2], d.setKey, d.setTag, d.pickedId, d.pickWords[0]};
        PushVec(w, d.anchor);
        PushVec(w, d.direction);
        PushVec(w, d.position);
        w.push_back(Bits(d.scale));
        Report(0x40000308u, w);
        Queue(g_EditorDecalServices.nextDecalKey ? g_EditorDecalServices.nextDecalKey() : 0u);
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
    const EditorDecalServicesTable& s = g_EditorDecalServices;
    switch (id) {
    case 0x10000012u:
        d.requestedMode = int32_t(word(0)), d.setKey = word(4), d.setTag = word(8), d.scale = 1.0f;
        break;
    case 0x10000013u:
        d.setKey = word(0), d.setTag = word(4);
        d.setRow = s.findDecalSet ? s.findDecalSet(d.setKey) : -1;
        d.entryIndex = s.findSetEntry && d.setRow >= 0 ? s.findSetEntry(d.setRow, d.setTag) : -1;
        break;
    case 0x10000014u:
        d.decalKey = word(0), d.newDecal = 1, d.requestedMode = 1;
        SetDisplay(0.5f);
        break;
    case 0x10000015u:
        if (s.removeDecalFromSet) s.removeDecalFromSet(word(0), word(4), 1);
        break;
    case 0x10000016u:
        d.decalKey = word(0), d.newDecal = 1, d.requestedMode = 2;
        SetDisplay(0.5f);
        d.targetModel = DecalModel(d.decalKey);
        d.scale = real(56);
        break;
    case 0x10000017u: d.miscValue = word(0); break;
    case 0x10000018u: {
        d.targetModel = DecalModel(word(0));
        Matrix4 toWorld, toModel;
        ModelMatrices(d.targetModel, toWorld, toModel);
        const Vec3 p = {real(8), real(12), real(16)}, dir = {real(24), real(28), real(32)};
        const Vec3 eye = Vec3TransformPoint(p, toWorld);
        const Vec3 target = Vec3TransformPoint({p.x + dir.x * 50.0f, p.y + dir.y * 50.0f, p.z + dir.z * 50.0f}, toWorld);
        if (s.aimDecalCamera) s.aimDecalCamera(eye, target, {0.0f, 0.0f, -1.0f});
        break;
    }
    case 0x10000019u:
        d.requestedMode = 2;
        d.targetModel = DecalModel(word(0));
        break;
    case 0x1000002Au: {
        const int area = int32_t(word(0));
        const uint32_t answer = area == currentArea && s.canEditDecals && s.canEditDecals(area) ? 1u : 0u;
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
    const EditorDecalServicesTable& s = g_EditorDecalServices;
    ZWDecalInput in = {};
    if (s.updateInput) s.updateInput(in);
    Matrix4 camera;
    Matrix4Identity(camera);
    switch (d.phase) {
    case 0:
        d.phase = d.requestedMode;
        return;
    case 1: {
        if (s.cameraMatrix) s.cameraMatrix(camera);
        ZWDecalPick hit = {-1, 0, {}, {}, {}};
        if (s.pickOnModel && s.pickOnModel(camera, hit) && hit.model >= 0) {
            d.targetModel = hit.model, d.pickedId = hit.pickedId;
            std::memcpy(d.pickWords, hit.words, sizeof d.pickWords);
            d.position = hit.position;
            Queue(d.decalKey);
        }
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
                if (s.fitDecalToModel) s.fitDecalToModel(d.targetModel, d.anchor, d.direction);
            }
        }
        if (d.requestedMode == 0) Cancelled();
        return;
    }
    case 2: {
        if (s.cameraMatrix) s.cameraMatrix(camera);
        Queue(d.decalKey);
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
