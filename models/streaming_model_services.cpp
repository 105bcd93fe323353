#include "models/streaming_model_services.h"

#include <vector>

#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "models/instances/vertex_formats.h"
#include "world/streaming/streaming_model_services.h"

uint32_t g_DecalDrawsSubmitted = 0;

namespace {

// The last mesh read back, kept for the caller until the next read.
struct MeshCache {
    std::vector<FullVertex> vertices;
    std::vector<float> positions, normals;
    std::vector<uint16_t> indices;
    std::vector<StreamingMeshPart> parts;
} g_mesh;

int Alive(int32_t h) { return IsModelInstanceAlive(h); }
int Hidden(int32_t h) { return IsModelInstanceHidden(h) ? 1 : 0; }
int SetHidden(int32_t h, int on) { return SetModelInstanceHidden(h, on); }
uint32_t Flags(int32_t h) {
    ModelInstanceRecord* r = GetModelInstance(h);
    return r ? GetModelFlags(r) : 0;
}
int Matrix(int32_t h, Matrix4& out) { return GetModelInstance(h) && GetModelInstanceMatrix(h, &out) ? 1 : 0; }
int Centre(int32_t h, Vec4& out) { return GetModelInstanceCentre(out, h, 1); }
int Axes(int32_t h, Vec4& forward, Vec4& up) { return GetModelInstanceOrientation(h, forward, up); }

int Mesh(int32_t h, StreamingMesh& out) {
    ModelInstanceRecord* r = GetModelInstance(h);
    if (!r || r->vertexCount <= 0 || r->indexCount <= 0 || !r->modelParts) return 0;
    g_mesh.vertices.resize(size_t(r->vertexCount));
    g_mesh.indices.resize(size_t(r->indexCount));
    if (!GetModelInstanceVertices(h, g_mesh.vertices.data()) || !GetModelInstanceIndices(h, g_mesh.indices.data()))
        return 0;
    g_mesh.positions.resize(size_t(r->vertexCount) * 3);
    g_mesh.normals.resize(size_t(r->vertexCount) * 3);
    for (size_t i = 0; i < g_mesh.vertices.size(); ++i)
        for (int a = 0; a < 3; ++a) {
            g_mesh.positions[i * 3 + size_t(a)] = g_mesh.vertices[i].position[a];
            g_mesh.normals[i * 3 + size_t(a)] = g_mesh.vertices[i].normal[a];
        }
    g_mesh.parts.clear();
    for (int p = 0; p < r->partCount; ++p) {
        const ModelPart& part = r->modelParts[p];
        g_mesh.parts.push_back({PartFirstVertex(part), int32_t(PartVertexCount(part)), int32_t(PartStartIndex(part)),
                                int32_t(PartIndexCount(part)), part.materialKind,
                                (part.drawFlags & kPartDrawStrip) ? 1 : 0});
    }
    out = {g_mesh.positions.data(), g_mesh.normals.data(), g_mesh.indices.data(), r->vertexCount, r->indexCount,
           g_mesh.parts.data(), int32_t(g_mesh.parts.size())};
    return 1;
}

void DrawDecals(const StreamingDecalDraw&) { ++g_DecalDrawsSubmitted; }

void ReleaseRing(void* ring) { ReleaseDynamicBuffers(static_cast<ModelDynamicMesh*>(ring)); }
void ForgetRing(void* ring, int32_t vertices, int32_t indices) {
    auto* r = static_cast<ModelDynamicMesh*>(ring);
    ClearDynamicBufferSlots(r);
    r->vertexCount = vertices;
    r->indexCount = indices;
}

}  // namespace

void InstallStreamingModelServices() {
    StreamingModelServicesTable& s = g_StreamingModelServices;
    s.isAlive = Alive;
    s.isHidden = Hidden;
    s.setHidden = SetHidden;
    s.getFlags = Flags;
    s.getMatrix = Matrix;
    s.getWorldCentre = Centre;
    s.getAxes = Axes;
    s.getMesh = Mesh;
    s.drawDecals = DrawDecals;
    s.releaseDynamicRing = ReleaseRing;
    s.forgetDynamicRing = ForgetRing;
}
