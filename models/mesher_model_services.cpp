#include "models/mesher_model_services.h"

#include <algorithm>
#include <vector>

#include "models/files/model_loading.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "models/instances/vertex_formats.h"
#include "world/streaming/mesher.h"

namespace {

// Jobs fill instances from two workers while the main thread reads the table: every change holds its lock.
struct TableLock {
    TableLock() { LockModelInstanceTable(); }
    ~TableLock() { UnlockModelInstanceTable(); }
};

int32_t Create() { return CreateModelInstance(); }

// A reserved instance that no job filled still carries the free flag its slot had before, which makes
// DeleteModelInstance pass it by: the flag goes first so the slot returns to the free list. The mesher gives each
// reserved instance back once (its handle is negated or cleared as it goes).
void Delete(int32_t handle) {
    if (handle <= 0) return;
    {
        TableLock lock;
        ModelInstanceRecord* r = ResolveModelInstance(handle);
        if (r && ModelRecordIndex(handle) != 0 && (GetModelFlags(r) & kModelFlagFree)) ClearModelFlags(r, kModelFlagFree);
    }
    DeleteModelInstance(handle);
}

int InitModel(int32_t handle, int32_t parts, int32_t vertices, int32_t indices, uint32_t flags, uint32_t modelId) {
    TableLock lock;
    if (InitEmptyModelInstance(handle, parts, vertices, indices, flags, modelId) != handle) return 0;
    GetModelInstance(handle)->indexCount = indices;
    return 1;
}

int AppendPart(int32_t handle, const ZWMesherVertex* vertices, int32_t vertexCount, const uint16_t* indices,
               int32_t indexCount, const ZWMesherAssetPart& material) {
    TableLock lock;
    ModelInstanceRecord* r = GetModelInstance(handle);
    if (!r || vertexCount <= 0 || indexCount <= 0) return 0;
    std::vector<MeshVertex> source(static_cast<size_t>(vertexCount));
    for (int32_t i = 0; i < vertexCount; ++i) {
        MeshVertex& m = source[size_t(i)];
        for (int k = 0; k < 3; ++k) m.position[k] = vertices[i].position[k], m.normal[k] = vertices[i].normal[k];
        m.uv0[0] = vertices[i].uv[0], m.uv0[1] = vertices[i].uv[1];
        m.uv1[0] = vertices[i].uv[2], m.uv1[1] = vertices[i].uv[3];
        for (int k = 0; k < 4; ++k) m.tangent[k] = vertices[i].extra[k];
    }
    std::vector<uint8_t> packed(size_t(vertexCount) * r->stride);
    Vec4 lo = {}, hi = {};
    if (!PackMeshVertices(packed.data(), hi, r->formatFlags, vertexCount, source.data(), lo)) return 0;
    if (!AppendModelInstancePart(handle, vertexCount, packed.data(), r->formatFlags, indexCount, indices,
                                 material.textures, uint32_t(material.value)))
        return 0;
    ModelPart& p = r->modelParts[r->partCount - 1];
    p.scalars[0] = material.shading[0] != 0.0f ? material.shading[0] : p.scalars[0];
    p.scalars[1] = material.shading[1] != 0.0f ? material.shading[1] : p.scalars[1];
    p.renderFlags = material.flags[0];
    p.paramA = material.flags[1];
    p.paramB = material.colour;
    SyncModelPartRenderData(r, r->partCount - 1);
    return 1;
}

void SetBounds(int32_t handle, const Vec4& lo, const Vec4& hi) {
    TableLock lock;
    ModelInstanceRecord* r = GetModelInstance(handle);
    if (!r) return;
    r->boxMin[0] = lo.x, r->boxMin[1] = lo.y, r->boxMin[2] = lo.z;
    r->boxMax[0] = hi.x, r->boxMax[1] = hi.y, r->boxMax[2] = hi.z;
    UpdateModelInstanceSphere(handle);
}

void SetOwnerTag(int32_t handle, uint32_t tag) {
    TableLock lock;
    SetModelInstanceCallerWord(handle, tag);
}

void SetShadowExcluded(int32_t handle, int on) {
    TableLock lock;
    SetModelInstanceShadowExcluded(handle, on);
}

// The world box of an instance: its model box carried through the instance's matrix.
int GetBounds(int32_t handle, Vec4& lo, Vec4& hi) {
    TableLock lock;
    ModelInstanceRecord* r = GetModelInstance(handle);
    if (!r) return 0;
    lo = Vec4{1e20f, 1e20f, 1e20f, 0.0f};
    hi = Vec4{-1e20f, -1e20f, -1e20f, 0.0f};
    for (int k = 0; k < 8; ++k) {
        const Vec4 local = {(k & 1) ? r->boxMax[0] : r->boxMin[0], (k & 2) ? r->boxMax[1] : r->boxMin[1],
                            (k & 4) ? r->boxMax[2] : r->boxMin[2], 1.0f};
        Vec4 world;
        TransformPointByModelInstance(r, world, local);
        lo = Vec4{std::min(lo.x, world.x), std::min(lo.y, world.y), std::min(lo.z, world.z), 0.0f};
        hi = Vec4{std::max(hi.x, world.x), std::max(hi.y, world.y), std::max(hi.z, world.z), 0.0f};
    }
    return 1;
}

int ReadGeometry(int32_t handle, int32_t part, Vec4* positions, int32_t* vertexCount, uint32_t* indices,
                 int32_t* indexCount, Vec4* origin) {
    TableLock lock;
    ModelInstanceRecord* r = GetModelInstance(handle);
    if (!r || !r->modelParts || r->partCount <= 0 || r->vertexCount <= 0) return 0;
    if (part >= r->partCount || part < -1) return 0;
    if (origin) *origin = r->position;
    const int32_t first = part < 0 ? 0 : part, last = part < 0 ? r->partCount : part + 1;
    int32_t vertexTotal = 0, indexTotal = 0;
    for (int32_t k = first; k < last; ++k) {
        const ModelPart& p = r->modelParts[k];
        const int32_t n = int32_t(PartIndexCount(p));
        vertexTotal += int32_t(PartVertexCount(p));
        indexTotal += n + (indexTotal > 0 ? 3 : 0);
    }
    if (!positions || !indices) {
        *vertexCount = vertexTotal;
        *indexCount = indexTotal;
        return 1;
    }
    std::vector<Vec4> all(size_t(r->vertexCount));
    std::vector<uint16_t> raw(size_t(r->indexFill > 0 ? r->indexFill : r->indexCount));
    if (raw.empty() || !GetModelInstanceVertexPositions(handle, all.data()) ||
        !GetModelInstanceIndices(handle, raw.data()))
        return 0;
    int32_t v = 0, i = 0;
    for (int32_t k = first; k < last; ++k) {
        const ModelPart& p = r->modelParts[k];
        const int32_t base = PartFirstVertex(p), count = int32_t(PartVertexCount(p));
        const uint32_t start = PartStartIndex(p), n = uint32_t(PartIndexCount(p));
        if (base < 0 || base + count > r->vertexCount || start + n > raw.size()) return 0;
        const int32_t offset = v;
        for (int32_t j = 0; j < count && v < *vertexCount; ++j) positions[v++] = all[size_t(base + j)];
        if (n == 0) continue;
        // Parts are joined with repeated indices; one more keeps the next part's winding.
        if (i > 0 && i + 3 <= *indexCount) {
            const uint32_t next = uint32_t(uint16_t(raw[start] - uint16_t(base))) + uint32_t(offset);
            const bool odd = i & 1;
            indices[i] = indices[i - 1], ++i;
            indices[i++] = next;
            if (odd) indices[i++] = next;
        }
        // The read-back adds each part's first vertex in 16 bits; taking it off again gives the part's own index.
        for (uint32_t j = 0; j < n && i < *indexCount; ++j)
            indices[i++] = uint32_t(uint16_t(raw[start + j] - uint16_t(base))) + uint32_t(offset);
    }
    *vertexCount = v;
    *indexCount = i;
    return 1;
}

}  // namespace

void InstallMesherModelServices() {
    g_ZWMesherModelServices.createInstance = Create;
    g_ZWMesherModelServices.deleteInstance = Delete;
    g_ZWMesherModelServices.initModel = InitModel;
    g_ZWMesherModelServices.appendPart = AppendPart;
    g_ZWMesherModelServices.setBounds = SetBounds;
    g_ZWMesherModelServices.setOwnerTag = SetOwnerTag;
    g_ZWMesherModelServices.setShadowExcluded = SetShadowExcluded;
    g_ZWMesherModelServices.readGeometry = ReadGeometry;
    g_ZWMesherModelServices.getBounds = GetBounds;
}
