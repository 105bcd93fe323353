#include "physics/content_body_models.h"

#include "models/content_models.h"
#include "models/instances/model_transforms.h"
#include "physics/content_bodies.h"
#include "world/map.h"
#include "world/streaming/mesher.h"

namespace {

int CentreOffset(uint32_t handle, Vec4* out) { return GetModelInstanceCentre(*out, ModelInstanceHandle(handle), 0); }

void PivotToCentre(uint32_t handle) {
    Vec4 centre = {};
    if (!GetModelInstanceCentre(centre, ModelInstanceHandle(handle), 0)) return;
    centre.w = 0.0f;
    SetModelInstancePivot(ModelInstanceHandle(handle), centre);
}

// The geometry of the model the asset's items are cloned from, about its origin; triangles that
// name only the vertices kept.
int AssetGeometry(ZWMap* map, const ZWAsset* asset, float* vertices, int maxVertices, int32_t* indices, int maxIndices,
                  int* indexCount) {
    *indexCount = 0;
    const ModelInstanceHandle model = map ? FindAssetModel(*map, asset) : 0;
    ZWMesherCollisionOutput out;
    const Vec4 origin = {};
    if (!model || !MakeCollisionFromModelInstance(out, model, &origin)) return 0;
    const int n = out.vertexCount < maxVertices ? out.vertexCount : maxVertices;
    for (int i = 0; i < 3 * n; ++i) vertices[i] = out.vertices[i];
    int k = 0;
    for (int t = 0; t + 2 < out.indexCount && k + 3 <= maxIndices; t += 3) {
        if (out.indices[t] >= uint32_t(n) || out.indices[t + 1] >= uint32_t(n) || out.indices[t + 2] >= uint32_t(n)) continue;
        for (int j = 0; j < 3; ++j) indices[k++] = int32_t(out.indices[t + j]);
    }
    *indexCount = k;
    FreeCollisionOutput(out);
    return n;
}

}  // namespace

void MoveContentModel(uint32_t handle, const Vec4& position, const Vec4& forward, const Vec4& up) {
    const ModelInstanceHandle h = ModelInstanceHandle(handle);
    SetModelInstanceOrientation(h, forward.x, forward.y, forward.z, 0.0f, up.x, up.y, up.z, 0.0f);
    SetModelInstancePivotPosition(h, position);
}

void InstallContentBodyModelServices() {
    ContentBodyHooks& h = g_ContentBodyHooks;
    h.moveModel = MoveContentModel;
    h.modelCentreOffset = CentreOffset;
    h.setPivotToCentre = PivotToCentre;
    h.assetGeometry = AssetGeometry;
}
