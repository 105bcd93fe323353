#include "models/drawing/model_flares.h"

#include "app/core/sync.h"
#include "models/instances/model_transforms.h"
#include "models/instances/vertex_formats.h"
#include "render/view.h"

void (*ModelFlareCallback)(const ModelFlarePoint& flare, const Vec4& world) = nullptr;
void (*ModelFlareDrawHook)(const Vec4& position, const uint32_t words[4], float value) = nullptr;

namespace {

static_assert(sizeof(ModelFlarePoint) == 64, "a flare node is 64 bytes");

// Scene loads attach points on the builder thread while the frame updates others.
CriticalSection g_flareLock;
ModelFlarePoint g_nodes[kModelFlareNodes];
ModelFlarePoint* g_free = nullptr;
int32_t g_freeCount = 0;
bool g_made = false;

void MakeFreeList() {
    if (g_made) return;
    for (int32_t i = kModelFlareNodes - 1; i >= 0; --i) {
        g_nodes[i].next = g_free;
        g_free = &g_nodes[i];
    }
    g_freeCount = kModelFlareNodes;
    g_made = true;
}

void QueueFlare(const ModelFlarePoint& f, const Vec4& world) {
    const Matrix4& c = CurrentView.inverseView;
    const float dx = world.x - c.m[3][0], dy = world.y - c.m[3][1], dz = world.z - c.m[3][2];
    const uint32_t words[4] = {f.words[0], f.words[1], f.words[2], uint32_t(f.texture)};
    QueueFlareForSortedDraw(world, words, f.value, dx * dx + dy * dy + dz * dz);
}

}  // namespace

int AttachModelFlarePoint(ModelInstanceHandle handle, const Vec4& colour, const Vec4& position, float size,
                          int32_t texture, const uint32_t words[3], float value) {
    ModelInstanceRecord* r = GetModelInstance(handle);
    if (!r) return 0;
    ScopedLock lock(g_flareLock);
    MakeFreeList();
    if (!g_free) return 0;
    ModelFlarePoint* f = g_free;
    g_free = f->next;
    --g_freeCount;
    *f = ModelFlarePoint();
    f->colour = colour;
    f->position = position;
    f->size = size;
    f->texture = texture;
    if (words)
        for (int i = 0; i < 3; ++i) f->words[i] = words[i];
    f->value = value;
    // Appended: points keep the order they were attached in.
    ModelFlarePoint** at = reinterpret_cast<ModelFlarePoint**>(&r->flarePoints);
    while (*at) at = &(*at)->next;
    *at = f;
    return 1;
}

int UpdateModelInstanceFlarePoints(ModelInstanceHandle handle) {
    ModelInstanceRecord* r = GetModelInstance(handle);
    if (!r || !r->flarePoints) return 0;
    Matrix4 world;
    ComputeModelInstanceMatrix(r, &world);
    ScopedLock lock(g_flareLock);
    int handed = 0;
    for (const ModelFlarePoint* f = static_cast<const ModelFlarePoint*>(r->flarePoints); f; f = f->next) {
        const Vec3 p = Vec3TransformPoint(MakeVec3(f->position.x, f->position.y, f->position.z), world);
        if (!IsSphereInViewFrustum(p, f->size > 0.0f ? f->size : 0.0f)) continue;
        const Vec4 at = {p.x, p.y, p.z, 1.0f};
        if (ModelFlareCallback)
            ModelFlareCallback(*f, at);
        else
            QueueFlare(*f, at);
        ++handed;
    }
    return handed;
}

void ReleaseModelFlarePoints(ModelInstanceRecord* r) {
    if (!r || !r->flarePoints) return;
    ScopedLock lock(g_flareLock);
    ModelFlarePoint* f = static_cast<ModelFlarePoint*>(r->flarePoints);
    r->flarePoints = nullptr;
    while (f) {
        ModelFlarePoint* next = f->next;
        f->next = g_free;
        g_free = f;
        ++g_freeCount;
        f = next;
    }
}

int32_t FreeModelFlareNodes() {
    ScopedLock lock(g_flareLock);
    MakeFreeList();
    return g_freeCount;
}
