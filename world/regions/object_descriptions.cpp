// Object descriptions of the bodies of assets and content items, door-leaf openings, centres
// and texture frames, and the environment maps of reflective model parts.
#include "world/regions/object_descriptions.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/core/file_layer.h"
#include "app/core/hash.h"
#include "world/map.h"
#include "world/regions/region_small_ops.h"

namespace {

constexpr uint32_t kDefaultMaterial = 0;

int MotionOf(uint32_t flags) {
    uint32_t m = flags & 3u;
    return m == 2 ? 1 : m == 3 ? 2 : 0;
}

int ShapeOf(uint32_t flags, int motion) {
    uint32_t s = flags & 0xCu;
    if (s == 4) return 1;
    if (s == 8) return 2;
    if (s == 0xC) return motion ? 3 : 5;
    return 0;
}

}  // namespace

void ComputeObjectHalfExtents(int shape, const ZWAsset* asset, ZWObjectDescription& d, int useVariant, int variant) {
    if (shape == 3 || shape == 5) {
        for (int a = 0; a < 3; ++a) d.half[a] = asset ? asset->shapeHalf[a] : 0.0f;
        for (int k = 0; k < 2; ++k) d.shapeVectors[k] = asset ? asset->shapeVectors[k] : Vec4{};
        return;
    }
    d.half[0] = d.half[1] = d.half[2] = 0.0f;
    if (!asset || !g_ZWModelServices.assetModel || !g_ZWModelServices.getBounds) return;
    uint32_t model = g_ZWModelServices.assetModel(asset, useVariant, variant);
    Vec3 lo, hi;
    if (!model || !g_ZWModelServices.getBounds(model, lo, hi)) return;
    d.half[0] = (hi.x - lo.x) * 0.5f * 0.01f;
    d.half[1] = (hi.y - lo.y) * 0.5f * 0.01f;
    d.half[2] = (hi.z - lo.z) * 0.5f * 0.01f;
}

void ZWMap::SetupObjectFromAsset(const ZWAsset* asset, void* description) {
    if (asset && description) SetupObjectDescription(asset, *static_cast<ZWObjectDescription*>(description));
}

void ZWMap::SetupObjectDescription(const ZWAsset* asset, ZWObjectDescription& d) {
    if (!asset) return;
    d.asset = asset;
    d.motion = MotionOf(asset->flags);
    d.shape = ShapeOf(asset->flags, d.motion);
    d.mass = asset->mass < 1.0f ? 1.0f : asset->mass;
    d.material = kDefaultMaterial;
    d.friction = 0.5f;
    ComputeObjectHalfExtents(d.shape, asset, d, 0, -1);
}

void ZWMap::ApplyContentToObject(int i, ZWObjectDescription& d) {
    const ZWContent* c = GetContent(i);
    if (!c) return;
    std::memcpy(d.placement, &c->position, sizeof(float) * 4);
    std::memcpy(d.placement + 4, &c->orientationA, sizeof(float) * 4);
    std::memcpy(d.placement + 8, &c->orientationB, sizeof(float) * 4);
    std::memcpy(d.second, c->runtimeBlock1, sizeof(d.second));
    d.ownerKind = d.kind = 5;
    d.ownerUid = c->uid;
    d.refs[0] = uint32_t(c->assetRef), d.refs[1] = uint32_t(c->region), d.refs[2] = c->attributes;
    bool physics = (c->attributes & 8u) != 0;
    if (physics || (c->flags & 0x10u)) d.motion = 1;
    if (c->flags & 0x20u) d.motion = 2;
    if (d.motion && d.shape == 5) d.shape = 3;
    if (physics && d.asset) {
        d.motion = 2;
        d.shape = 1;
        d.kind = 2;
        ComputeObjectHalfExtents(1, d.asset, d, 1, 0);
    }
}

void UpdateDoorLeafOpenings(ZWEdgeDesc& door) {
    if ((door.flags & 8u) && !(door.flags & 0x800u)) return;
    float step = door.doorParam0 * ((door.flags & 0x800u) ? 0.01f : 0.05f);
    for (uint32_t k = 0; k < door.leafCount && k < 6; ++k) {
        if (door.heldMask & (1u << k)) continue;
        float& o = door.opening[k];
        float t = door.targetOpening[k];
        if (o < t) o = o + step >= t ? t : o + step;
        else if (o > t) o = o - step <= t ? t : o - step;
    }
}

void GetDoorLeafCentre(const ZWEdgeDesc& door, const int32_t* modelHandles, Vec3& out, int leaf) {
    out = MakeVec3(0, 0, 0);
    uint32_t kind = door.kind;
    if (kind == 1 || kind == 3 || kind == 5 || kind == 6 || !(door.flags & 0x1000u) || !modelHandles || leaf < 0 ||
        leaf >= 6 || modelHandles[leaf] <= 0)
        return;
    Vec3 lo, hi;
    if (!g_ZWModelServices.getBounds || !g_ZWModelServices.getBounds(uint32_t(modelHandles[leaf]), lo, hi)) return;
    float dx = door.endCentre.x - door.startCentre.x, dy = door.endCentre.y - door.startCentre.y,
          dz = door.endCentre.z - door.startCentre.z;
    float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (len > 0.0f) dx /= len, dy /= len, dz /= len;
    float px = -dy, py = dx;
    float m = (door.flags & 4u) ? -1.0f : 1.0f;
    float hx = (hi.x - lo.x) * 0.5f, hy = (hi.y - lo.y) * 0.5f;
    out = MakeVec3((door.startCentre.x + door.endCentre.x) * 0.5f + dx * hx * m + px * hy * m,
                   (door.startCentre.y + door.endCentre.y) * 0.5f + dy * hx * m + py * hy * m,
                   (door.startCentre.z + door.endCentre.z) * 0.5f + dz * hx * m);
}

void SetDoorLeafFrames(int state, uint32_t instance) {
    struct Row {
        int mode, low, high, reset;
    };
    static const Row kTable[7] = {{1, 0, 0, 0}, {1, 32, 32, 0}, {3, 0, 32, 0}, {3, 32, 0, 0},
                                  {2, 32, 1, 0}, {1, 64, 64, 0}, {3, 64, 33, 1}};
    if (state < 0 || state > 6 || !g_ZWModelServices.getPartCount || !g_ZWModelServices.getPart ||
        !g_ZWModelServices.setPart)
        return;
    int parts = g_ZWModelServices.getPartCount(instance);
    for (int p = 0; p < parts; ++p) {
        ZWModelPartState part = {};
        if (!g_ZWModelServices.getPart(instance, p, part) || part.frameCount <= 1) continue;
        Row row = kTable[state];
        if (part.frameCount > 7) {
            if ((state == 5 || state == 6) && part.frameCount < row.high) row = {1, 0, 0, 0};
            else if (state == 5 && part.current < row.low) return;
        } else if (state == 1 || state == 3 || state == 4) {
            row = {1, 1, 1, 0};
        } else if (state == 5 || state == 6) {
            int v = part.frameCount == 2 ? 0 : 2;
            row = {1, v, v, 0};
        }
        part.mode = row.mode, part.low = row.low, part.high = row.high;
        if (row.reset) part.current = 0;
        int lo = row.low < row.high ? row.low : row.high, hi = row.low < row.high ? row.high : row.low;
        if (part.current < lo) part.current = lo;
        if (part.current > hi) part.current = hi;
        g_ZWModelServices.setPart(instance, p, part);
    }
}

void SetDoorFrames(const ZWEdgeDesc& door, int state, const int32_t* modelHandles) {
    if (!modelHandles) return;
    for (uint32_t k = 0; k < door.leafCount && k < 6; ++k) {
        if ((door.heldMask & (1u << k)) || modelHandles[k] <= 0) continue;
        if (g_ZWModelServices.isLive && !g_ZWModelServices.isLive(uint32_t(modelHandles[k]))) continue;
        SetDoorLeafFrames(state, uint32_t(modelHandles[k]));
    }
}

int ZWMakeEnvMapName(uint32_t uid, char* out, uint32_t size) {
    int n = std::snprintf(out, size, "textures\\EnvMaps\\%x.dds", uid);
    return n > 0 && uint32_t(n) < size;
}

uint32_t ZWMap::FindNearestEnvMap(int r, const Vec3& p) {
    ZWRegion* region = GetRegion(r);
    if (!region) return 0;
    uint32_t best = 0;
    float bestD = 0.0f;
    for (int k = 0; k < region->cameras.Count(); ++k) {
        ZWCameraRecord* c = m_cameras.At(m_currentArea, *region->cameras.At(k));
        if (!c || !(c->words[0] & kZWProbeRecordFlag)) continue;
        uint32_t& cache = c->fileWords[kZWProbeCacheWord];
        if (cache == 0) {
            char name[64];
            bool exists = ZWMakeEnvMapName(c->uid, name, sizeof(name)) &&
                          (g_ZWModelServices.fileExists ? g_ZWModelServices.fileExists(name) != 0 : EngineFileExists(name));
            cache = exists ? 1 : 2;
        }
        if (cache != 1) continue;
        float dx = c->position.x - p.x, dy = c->position.y - p.y, dz = c->position.z - p.z;
        float d = dx * dx + dy * dy + dz * dz;
        if (!best || d < bestD) best = c->uid, bestD = d;
    }
    return best;
}

void ZWMap::AssignEnvMaps(uint32_t handle, int r, const Vec3& p) {
    if (!g_ZWModelServices.getPartCount || !g_ZWModelServices.getPart || !g_ZWModelServices.setPart) return;
    const uint32_t kDynamic[4] = {HashFileName("dynamic_env"), HashFileName("dynamic_env_blur01"),
                                         HashFileName("dynamic_env_blur02"), HashFileName("dynamic_env_blur03")};
    int parts = g_ZWModelServices.getPartCount(handle);
    uint32_t nearest = 0;
    bool found = false;
    for (int k = 0; k < parts; ++k) {
        ZWModelPartState part = {};
        if (!g_ZWModelServices.getPart(handle, k, part) || part.envMapId != 0) continue;
        bool dynamic = false;
        for (uint32_t h : kDynamic) dynamic |= part.textureHash == h;
        if (!dynamic) continue;
        if (!found) nearest = FindNearestEnvMap(r, p), found = true;
        part.envMapId = nearest;
        g_ZWModelServices.setPart(handle, k, part);
    }
}
