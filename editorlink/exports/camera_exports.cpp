#include "editorlink/exports/camera_exports.h"

#include <cmath>
#include <vector>

#include "editorlink/editor_exports.h"
#include "editorlink/exports/connection_exports.h"
#include "editorlink/exports/map_query_exports.h"
#include "models/instances/model_parts.h"
#include "models/instances/vertex_formats.h"
#include "world/map.h"
#include "world/spatial/editor_view.h"

namespace {

float* Put(float* out, const Vec3& v) {
    if (out) out[0] = v.x, out[1] = v.y, out[2] = v.z, out[3] = 0.0f;
    return out;
}
Vec3 In(const float* v) { return v ? MakeVec3(v[0], v[1], v[2]) : MakeVec3(0, 0, 0); }
const ZWEditorView* View() { return GetLiveMap() ? &GetLiveMap()->m_editorView : nullptr; }

}  // namespace

extern "C" void ZWSetFreeCamera(const float* position, const float* target, float fieldOfView) {
    if (GetLiveMap() && position && target) GetLiveMap()->SetFreeCamera(In(position), fieldOfView, In(target));
}

extern "C" float ZWSetCamera(const float* position, float* offset, float yaw, float pitch, float distance,
                             float fieldOfView, float aspect) {
    ZWMap* map = GetLiveMap();
    if (!map || !position || !offset) return distance;
    ZWEditorView& v = map->m_editorView;
    if (!g_ZWEditorViewMode) {
        v.nearClip = 10.0f, v.farClip = 100000.0f;
        return distance;
    }
    // The orbit frame: the view direction from yaw about the up axis and pitch towards it (game up is -z), its up
    // and its side.
    const float y = yaw * 0.017453292f, p = pitch * 0.017453292f;
    const Vec3 view = MakeVec3(std::cos(p) * std::cos(y), std::cos(p) * std::sin(y), std::sin(p));
    const Vec3 worldUp = MakeVec3(0.0f, 0.0f, -1.0f);
    Vec3 up = Vec3Sub(worldUp, Vec3Scale(view, Vec3Dot(worldUp, view)));
    up = Vec3LengthSquared(up) > 1e-12f ? Vec3Scale(up, 1.0f / std::sqrt(Vec3LengthSquared(up))) : MakeVec3(1, 0, 0);
    const Vec3 side = Vec3Cross(up, view);
    const Vec3 o = In(offset);
    Vec3 local = MakeVec3(Vec3Dot(side, o), Vec3Dot(up, o), Vec3Dot(view, o));
    if (local.z > 100.0f) {
        distance += 100.0f * std::tan(fieldOfView * 0.017453292f * 0.5f);
        local.z -= 100.0f;
        const Vec3 w = Vec3Add(Vec3Add(Vec3Scale(side, local.x), Vec3Scale(up, local.y)), Vec3Scale(view, local.z));
        offset[0] = w.x, offset[1] = w.y, offset[2] = w.z;
    }
    v.nearClip = 100.0f, v.farClip = 10000000.0f;
    const float fov = fieldOfView * 0.017453292f;
    // The game camera looks at the centre of the rectangle under the position, else one unit below it.
    const Vec3 focus = In(position);
    Vec3 target = Vec3Add(focus, MakeVec3(0.0f, 0.0f, 1.0f));
    if (const ZWRect* r = map->GetRect(ZWMapRectAtPoint(position)))
        target = MakeVec3((r->x1 + r->x2) * 0.5f, (r->y1 + r->y2) * 0.5f, (r->base + r->top) * 0.5f);
    map->SetFreeCamera(focus, fieldOfView, target);
    const Vec3 eye = Vec3Sub(focus, Vec3Scale(view, distance));
    map->SetEditorLook(Vec4{focus.x, focus.y, focus.z, 1.0f}, Vec4{eye.x, eye.y, eye.z, 1.0f},
                       Vec4{up.x, up.y, up.z, 0.0f}, fov, aspect);
    // The picking view: the same eye and focus, the offset in its own axes.
    const Vec4 eye4 = Vec4{eye.x, eye.y, eye.z, 1.0f};
    map->SetEditorCamera(eye4, focus, up, fov, aspect, MakeVec3(0, 0, 0));
    const Vec3 shift = In(offset);
    map->SetEditorCamera(eye4, focus, up, fov, aspect,
                         MakeVec3(Vec3Dot(v.side, shift), Vec3Dot(v.up, shift), Vec3Dot(v.forward, shift)));
    return distance;
}

extern "C" float ZWMapGetRealCameraDistance() {
    const ZWEditorView* v = View();
    if (!v) return 0.0f;
    const Vec3 eye = MakeVec3(v->eye.x, v->eye.y, v->eye.z);
    return Vec3Dot(Vec3Sub(eye, v->cameraPoint), v->forward) * v->scale * 0.01f;
}

extern "C" float* ZWMapGetCameraPos(float* out) { return View() ? Put(out, View()->cameraPoint) : out; }
extern "C" float* ZWMapGetCameraFwd(float* out) { return View() ? Put(out, View()->forward) : out; }
extern "C" float* ZWMapGetCameraSide(float* out) { return View() ? Put(out, View()->side) : out; }
extern "C" float* ZWMapGetCameraUp(float* out) { return View() ? Put(out, View()->up) : out; }

extern "C" void ZWMapMatchOffsetToNewFocus(const float* oldFocus, const float* newFocus, float* offset) {
    const ZWEditorView* v = View();
    if (!v || !oldFocus || !newFocus || !offset) return;
    const Vec3 d = Vec3Sub(In(newFocus), In(oldFocus));
    offset[0] += Vec3Dot(v->side, d);
    offset[1] += Vec3Dot(v->up, d);
    offset[2] += Vec3Dot(v->forward, d);
}

extern "C" void ZWMapTransform(float* point, float width, float height) {
    if (!point || !GetLiveMap()) return;
    Vec4 p = {point[0], point[1], point[2], point[3]};
    GetLiveMap()->ProjectToScreen(p, width, height);
    point[0] = p.x, point[1] = p.y, point[2] = p.z, point[3] = p.w;
}

extern "C" void ZWMapGetRay(const float* pixel, float width, float height, float* outStart, float* outDirection) {
    if (!pixel || !GetLiveMap()) return;
    Vec3 origin, direction;
    ZWEditorScreenRay(*GetLiveMap(), pixel[0], pixel[1], width, height, origin, direction);
    Put(outStart, origin);
    Put(outDirection, direction);
}

extern "C" float ZWMapGetScreenRayNearestPointOnInfiniteLine(float pixelX, float pixelY, float width, float height,
                                                             const float* linePoint, const float* lineDirection,
                                                             float* outDistance) {
    if (!GetLiveMap() || !linePoint || !lineDirection) return 0.0f;
    Vec3 origin, ray;
    ZWEditorScreenRay(*GetLiveMap(), pixelX, pixelY, width, height, origin, ray);
    const Vec3 p = In(linePoint), d = In(lineDirection);
    // Closest points of the line p + s d and the ray origin + t ray.
    const Vec3 w = Vec3Sub(p, origin);
    const float a = Vec3Dot(d, d), b = Vec3Dot(d, ray), c = Vec3Dot(ray, ray), e = Vec3Dot(d, w), f = Vec3Dot(ray, w);
    const float denominator = a * c - b * b;
    float s = 0.0f, t = 0.0f;
    if (std::fabs(denominator) > 1e-12f) {
        s = (b * f - c * e) / denominator;
        t = (a * f - b * e) / denominator;
    } else if (a > 0.0f) {
        s = -e / a;  // parallel: the line's point nearest to the ray's start
    }
    if (t < 0.0f) {
        t = 0.0f;
        s = a > 0.0f ? -e / a : 0.0f;
    }
    const Vec3 onLine = Vec3Add(p, Vec3Scale(d, s)), onRay = Vec3Add(origin, Vec3Scale(ray, t));
    if (outDistance) *outDistance = std::sqrt(Vec3DistanceSquared(onLine, onRay));
    return s;
}

int RayTriangleIntersect(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& start, const Vec3& direction,
                         float* t) {
    const Vec3 e1 = Vec3Sub(b, a), e2 = Vec3Sub(c, a);
    const Vec3 p = Vec3Cross(direction, e2);
    const float det = Vec3Dot(e1, p);
    if (det > -0.00001f && det < 0.00001f) return 0;
    const float inv = 1.0f / det;
    const Vec3 s = Vec3Sub(start, a);
    const float u = Vec3Dot(s, p) * inv;
    if (u < 0.0f || u > 1.0f) return 0;
    const Vec3 q = Vec3Cross(s, e1);
    const float v = Vec3Dot(direction, q) * inv;
    if (v < 0.0f || u + v > 1.0f) return 0;
    const float hit = Vec3Dot(e2, q) * inv;
    if (t) *t = hit;
    return hit > 0.00001f ? 1 : 0;
}

int ZWPickModelTriangles(const Vec3& start, const Vec3& direction, const ZWMeshPartTriangles& part,
                         const Vec3& position, const Vec3& axisX, const Vec3& axisY, const Vec3& axisZ,
                         float* distance) {
    if (!part.positions || !part.indices || part.triangleCount <= 0 || part.vertexCount <= 0) return 0;
    Matrix4 world = {{{axisX.x, axisX.y, axisX.z, 0.0f},
                      {axisY.x, axisY.y, axisY.z, 0.0f},
                      {axisZ.x, axisZ.y, axisZ.z, 0.0f},
                      {position.x, position.y, position.z, 1.0f}}};
    Matrix4 inverse;
    if (!Matrix4Invert(world, inverse)) return 0;
    const Vec3 from = Vec3TransformPoint(start, inverse), along = Vec3TransformNormal(direction, inverse);
    const bool first = !distance || *distance == 0.0f;
    float nearest = 1e23f;
    bool hit = false;
    for (int k = 0; k < part.triangleCount; ++k) {
        const uint16_t* tri = part.indices + 3 * k;
        if (tri[0] >= part.vertexCount || tri[1] >= part.vertexCount || tri[2] >= part.vertexCount) continue;
        const Vec3 a = In(part.positions + 3 * tri[0]), b = In(part.positions + 3 * tri[1]),
                   c = In(part.positions + 3 * tri[2]);
        // Triangles facing away from the ray are skipped.
        if (Vec3Dot(Vec3Cross(Vec3Sub(b, a), Vec3Sub(c, a)), along) > 0.0f) continue;
        float t = 0.0f;
        if (!RayTriangleIntersect(a, b, c, from, along, &t)) continue;
        if (first) return 1;
        hit = true;
        if (t < nearest) nearest = t;
    }
    if (hit) *distance = nearest;
    return hit ? 1 : 0;
}

int GetMeshPartTriangles(int32_t modelInstance, int32_t part, std::vector<float>& positions,
                         std::vector<uint16_t>& triangles) {
    positions.clear();
    triangles.clear();
    const ModelInstanceRecord* r = GetModelInstance(modelInstance);
    if (!r || !r->modelParts || part < 0 || part >= r->partCount || r->vertexCount <= 0 || r->indexCount <= 0)
        return 0;
    const ModelPart p = r->modelParts[part];
    const int32_t vertexCount = r->vertexCount, indexCount = r->indexCount;
    std::vector<FullVertex> vertices(static_cast<size_t>(vertexCount));
    std::vector<uint16_t> indices(static_cast<size_t>(indexCount));
    if (!GetModelInstanceVertices(modelInstance, vertices.data()) ||
        !GetModelInstanceIndices(modelInstance, indices.data()))
        return 0;
    const uint64_t first = PartStartIndex(p), n = PartIndexCount(p);
    if (first + n > uint64_t(indexCount)) return 0;
    const uint16_t* run = indices.data() + first;
    // A model's front faces wind clockwise about their normal; the pick takes them counter-clockwise, so that the
    // faces it keeps are the ones a ray sees.
    auto add = [&](uint16_t a, uint16_t b, uint16_t c) {
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount || a == b || b == c || a == c) return;
        triangles.insert(triangles.end(), {a, c, b});
    };
    if (p.drawFlags & kPartDrawStrip) {
        // Every second triangle of a strip turns the other way.
        for (uint64_t i = 0; i + 2 < n; ++i)
            (i & 1) ? add(run[i + 1], run[i], run[i + 2]) : add(run[i], run[i + 1], run[i + 2]);
    } else {
        for (uint64_t i = 0; i + 2 < n; i += 3) add(run[i], run[i + 1], run[i + 2]);
    }
    positions.reserve(size_t(vertexCount) * 3);
    for (const FullVertex& v : vertices) positions.insert(positions.end(), {v.position[0], v.position[1], v.position[2]});
    return triangles.empty() ? 0 : 1;
}

int ZWPickModelPart(const Vec3& start, const Vec3& direction, int32_t modelInstance, int32_t part,
                    const Vec3& position, const Vec3& axisX, const Vec3& axisY, const Vec3& axisZ, float* distance) {
    std::vector<float> positions;
    std::vector<uint16_t> triangles;
    if (!GetMeshPartTriangles(modelInstance, part, positions, triangles)) return 0;
    const ZWMeshPartTriangles mesh = {positions.data(), int(positions.size() / 3), triangles.data(),
                                      int(triangles.size() / 3)};
    return ZWPickModelTriangles(start, direction, mesh, position, axisX, axisY, axisZ, distance);
}
