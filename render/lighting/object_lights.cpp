#include "render/lighting/object_lights.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "models/instances/model_instance_table.h"
#include "models/instances/model_transforms.h"
#include "render/light_set.h"

namespace {

constexpr float kCornerScale = 0.57735f;  // 1 / sqrt(3): a unit cube's corner on the unit sphere
constexpr float kShapeAngleScale = 0.02f;
constexpr uint32_t kModelFlagAttachedChild = 0x200000u;  // flag bit 21
constexpr uint32_t kAttachedChildGroupMask = 32;
struct VolumePlanes {
    Vec3 points[6];
    Vec3 normals[6];  // unit, outward
};

// Unit length, facing away from the light's direction.
Vec3 OutwardSideNormal(const Vec3& a, const Vec3& b, const Vec3& direction) {
    Vec3 n = Vec3Normalise(Vec3Cross(a, b));
    return Vec3Dot(n, direction) > 0.0f ? Vec3Scale(n, -1.0f) : n;
}

void NearAndFar(const LightRecord& l, VolumePlanes& v) {
    const Vec3 p = Vec3FromVec4(l.position), d = Vec3Normalise(Vec3FromVec4(l.direction));
    v.points[0] = p;
    v.normals[0] = Vec3Scale(d, -1.0f);
    v.points[1] = Vec3Add(p, Vec3Scale(d, l.outerRadius));
    v.normals[1] = d;
}

// Side planes through the light position, each holding two neighbouring corner rays of
// direction + 0.02 (+-S1) + 0.02 (+-S2).
void PerspectiveVolume(const LightRecord& l, const Vec3& s1, const Vec3& s2, VolumePlanes& v) {
    NearAndFar(l, v);
    const Vec3 p = Vec3FromVec4(l.position), d = Vec3Normalise(Vec3FromVec4(l.direction));
    const Vec3 a = Vec3Scale(s1, kShapeAngleScale), b = Vec3Scale(s2, kShapeAngleScale);
    const Vec3 rays[4] = {Vec3Add(Vec3Add(d, a), b), Vec3Add(Vec3Sub(d, a), b), Vec3Sub(Vec3Sub(d, a), b),
                          Vec3Sub(Vec3Add(d, a), b)};
    for (int i = 0; i < 4; ++i) {
        v.points[2 + i] = p;
        v.normals[2 + i] = OutwardSideNormal(rays[i], rays[(i + 1) & 3], d);
    }
}

void ParallelVolume(const LightRecord& l, const Vec3& s1, const Vec3& s2, VolumePlanes& v) {
    NearAndFar(l, v);
    const Vec3 p = Vec3FromVec4(l.position);
    const Vec3 sides[4] = {s1, Vec3Scale(s1, -1.0f), s2, Vec3Scale(s2, -1.0f)};
    for (int i = 0; i < 4; ++i) {
        v.points[2 + i] = Vec3Add(p, sides[i]);
        v.normals[2 + i] = Vec3Normalise(sides[i]);
    }
}

int32_t TestVolumePlanes(const VolumePlanes& v, const Vec3& centre, float radius, const Matrix4* frame,
                         const Matrix4* inverseFrame) {
    if (frame && inverseFrame) {
        // In the frame's space the box centre is the origin and its corners lie on the unit sphere.
        float f = 2.0f;
        for (int i = 0; i < 6; ++i) {
            const Vec3 point = Vec3TransformPoint(v.points[i], *frame);
            const Vec3 normal = Vec3Normalise(Vec3TransformNormal(v.normals[i], *inverseFrame));
            const float e = -Vec3Dot(point, normal);
            if (e > 1.0f) return 0;
            if (e > 0.0f) f = std::min(f, 2.0f * (1.0f - e));
        }
        return 1 + int32_t(127.0f * f);
    }
    if (!(radius > 0.0f)) radius = 1e-3f;
    float c = 2.0f * radius;
    for (int i = 0; i < 6; ++i) {
        const float e = Vec3Dot(Vec3Sub(centre, v.points[i]), v.normals[i]);
        if (e > radius) return 0;
        if (e > 0.0f) c = std::min(c, 2.0f * (radius - e));
    }
    return std::max(1, int32_t(c * 127.5f / radius));
}

// u := normalise(direction x (1, 0, 0)), or with (0, 1, 0) when that cross is short; v := u x direction.
void CircularSides(const LightRecord& l, Vec3& u, Vec3& v) {
    const Vec3 d = Vec3FromVec4(l.direction);
    Vec3 c = Vec3Cross(d, MakeVec3(1, 0, 0));
    if (Vec3LengthSquared(c) < 0.1f) c = Vec3Cross(d, MakeVec3(0, 1, 0));
    u = Vec3Normalise(c);
    v = Vec3Cross(u, d);
}

float SquaredDistanceToBox(const Vec3& p, const Vec3& lo, const Vec3& hi) {
    auto axis = [](float x, float a, float b) {
        const float d = x < a ? a - x : x > b ? x - b : 0.0f;
        return d * d;
    };
    return axis(p.x, lo.x, hi.x) + axis(p.y, lo.y, hi.y) + axis(p.z, lo.z, hi.z);
}

int32_t OmniReach(const LightRecord& l, const Vec3* boxMax, const Vec3* boxMin, const Vec3& centre, float radius) {
    const Vec3 p = Vec3FromVec4(l.position);
    if (boxMax && boxMin) {
        if (SquaredDistanceToBox(p, *boxMin, *boxMax) > l.outerRadius * l.outerRadius) return 0;
        const Vec4& c = l.EffectiveColour();
        const float luminance = 0.3f * c.x + 0.59f * c.y + 0.11f * c.z;
        const Vec3 boxCentre = Vec3Scale(Vec3Add(*boxMax, *boxMin), 0.5f);
        const float divisor = Vec3Length(Vec3Sub(boxCentre, p)) - l.innerRadius;
        // Inside the inner radius the light is at its strongest; a reaching light never ranks 0.
        if (!(divisor > 0.0f)) return 255;
        const float influence = luminance * l.innerRadius * l.outerRadius / divisor;
        if (!(influence >= 1.0f)) return 1;
        return influence >= 255.0f ? 255 : int32_t(influence);
    }
    if (Vec3Length(Vec3Sub(p, centre)) > radius + l.outerRadius) return 0;
    return l.attachment || l.shadowObject ? 255 : 254;
}

struct SortKey {
    uint16_t key;  // influence in the high byte, light index in the low
};

}  // namespace

int32_t LightKindIndex(const LightRecord& light) {
    return light.kind + ((light.flags & kLightFlagProjecting) ? 7 : 0);
}

int32_t LightKindCost(int32_t kindIndex) {
    switch (kindIndex) {
    case 1: case 2: case 3: case 4: case 6:
    case 8: case 9: case 10: case 11: return 7;
    case 5: return 3;
    default: return 0;
    }
}

int32_t TestLightReach(const LightRecord& l, const Vec3* boxMax, const Vec3* boxMin, const Vec3& centre, float radius,
                       const Matrix4* boxFrame, const Matrix4* inverseBoxFrame) {
    if ((l.flags & kLightFlagOff) || l.kind < kLightCircular || l.kind > kLightArray) return 0;
    if (l.kind == kLightOmni) return OmniReach(l, boxMax, boxMin, centre, radius);
    VolumePlanes v;
    Vec3 u, w;
    switch (l.kind) {
    case kLightCircular:
        CircularSides(l, u, w);
        PerspectiveVolume(l, Vec3Scale(u, l.shape[1]), Vec3Scale(w, l.shape[1]), v);
        break;
    case kLightCircularStored:
        CircularSides(l, u, w);
        ParallelVolume(l, Vec3Scale(u, l.shape[1]), Vec3Scale(w, l.shape[1]), v);
        break;
    case kLightRectangular:
        PerspectiveVolume(l, Vec3Scale(Vec3FromVec4(l.axis2), l.shape[3]), Vec3Scale(Vec3FromVec4(l.axis1), l.shape[1]), v);
        break;
    case kLightRectangularStored:
        ParallelVolume(l, Vec3Scale(Vec3FromVec4(l.axis1), l.shape[1]), Vec3Scale(Vec3FromVec4(l.axis2), l.shape[3]), v);
        break;
    default: ParallelVolume(l, Vec3FromVec4(l.axis1), Vec3FromVec4(l.axis2), v); break;
    }
    return TestVolumePlanes(v, centre, radius, boxFrame, inverseBoxFrame);
}

void GatherAffectingLights(ObjectLightList& list, const Vec3* boxMax, const Vec3* boxMin, const Vec4& centre, int force,
                           int32_t budget, uint32_t groupMask, const Matrix4* boxFrame, const Matrix4* inverseBoxFrame,
                           int skip) {
    if (g_LightSet.header.recordCount == 0) g_LightSet.header.recordCount = kLightSetRecords;
    GatherAffectingLightsFrom(g_LightSet.records, LightCounter, list, boxMax, boxMin, centre, force, budget, groupMask,
                              boxFrame, inverseBoxFrame, skip);
}

void GatherAffectingLightsFrom(const LightRecord* records, uint32_t counter, ObjectLightList& list,
                               const Vec3* boxMax, const Vec3* boxMin, const Vec4& centre, int force, int32_t budget,
                               uint32_t groupMask, const Matrix4* boxFrame, const Matrix4* inverseBoxFrame, int skip) {
    const Vec3 c = MakeVec3(centre.x, centre.y, centre.z);
    uint16_t keys[kLightSetRecords];
    int32_t reaching = 0;
    bool changed = false, newer = false;
    for (int32_t i = 0; i < kLightSetRecords; ++i) {
        const LightRecord& l = records[i];
        const uint8_t old = list.influence[i];
        if (skip && (l.flags & kLightFlagSkippable)) {
            keys[i] = uint16_t(i);
            continue;
        }
        uint8_t now = 0;
        if (!(l.flags & kLightFlagOff)) {
            const uint32_t mask = l.groupMask ? l.groupMask : 0xFFFFFFFFu;
            if (mask & groupMask) {
                const bool isNewer = l.changeStamp > list.stamp;
                newer = newer || isNewer;
                now = force || isNewer ? uint8_t(TestLightReach(l, boxMax, boxMin, c, centre.w, boxFrame,
                                                                inverseBoxFrame) & 0xFF)
                                       : old;
            }
        }
        list.influence[i] = now;
        reaching += now != 0;
        keys[i] = uint16_t(now * 256 + i);
        changed = changed || now != old;
    }
    list.stamp = counter;
    const int32_t n = std::min(reaching, budget);
    if (n == list.chosenCount && reaching == list.reachingCount && !changed) {
        if (!newer) return;
    } else {
        list.attachmentCount = list.shadowCount = 0;
        std::sort(keys, keys + kLightSetRecords, [](uint16_t a, uint16_t b) { return a > b; });
        int32_t leading = 0;
        while (leading < kLightSetRecords && (keys[leading] >> 8) != 0) ++leading;
        list.reachingCount = leading;
        list.overflowCount = std::max(0, leading - budget);
        int32_t cost = kObjectLightCostBudget, j = 0;
        for (; j < budget && j < kObjectLightListMax; ++j) {
            if ((keys[j] >> 8) == 0) break;
            const int32_t index = keys[j] & 0xFF;
            const LightRecord& l = records[index];
            const int32_t kindIndex = LightKindIndex(l);
            if (kindIndex == kLightOmni) {
                list.attachmentCount += l.attachment ? 1 : 0;
                list.shadowCount += l.shadowObject ? 1 : 0;
            }
            cost -= LightKindCost(kindIndex);
            if (cost < 0) break;
            list.chosen[j] = uint8_t(index);
        }
        list.chosenCount = j;
    }
    std::fill(list.kindCounts, list.kindCounts + kObjectLightKindIndices, 0);
    for (int32_t j = 0; j < list.chosenCount; ++j) {
        const int32_t k = LightKindIndex(records[list.chosen[j]]);
        if (k >= 0 && k < kObjectLightKindIndices) ++list.kindCounts[k];
    }
}

void UpdateObjectLightList(ObjectLightList& list, int32_t handle) {
    if (list.stamp == LightCounter) return;
    const int32_t budget = std::min(MaxLightsPerObject, 8);
    ModelInstanceRecord* r = GetModelInstance(handle);
    if (!r) return;
    const uint32_t groupMask = r->lightGroupMask;
    ModelInstanceRecord* bounds = r;
    ModelInstanceHandle boundsHandle = handle;
    if ((r->flags & kModelFlagAttachedChild) && groupMask == kAttachedChildGroupMask && r->mergeParent) {
        if (ModelInstanceRecord* parent = GetModelInstance(r->mergeParent)) {
            bounds = parent;
            boundsHandle = r->mergeParent;
        }
    }
    const bool sphere = bounds->skinningKind == kSkinSkeleton || bounds->skinningKind == kSkinMesh;
    Vec4 centre = {};
    if (!GetModelInstanceCentre(centre, boundsHandle, 1)) centre = bounds->position;
    const int force = bounds->lightMovedStamp > list.stamp ? 1 : 0;
    const Vec3 p = Vec3FromVec4(bounds->position);
    const Vec3 boxMax = MakeVec3(bounds->boxMax[0] + p.x, bounds->boxMax[1] + p.y, bounds->boxMax[2] + p.z);
    const Vec3 boxMin = MakeVec3(bounds->boxMin[0] + p.x, bounds->boxMin[1] + p.y, bounds->boxMin[2] + p.z);
    // The box frame: world to a space where the oriented box's centre is the origin and its corners lie on the
    // unit sphere; the inverse carries plane normals.
    Matrix4 world;
    ComputeModelInstanceMatrix(bounds, &world);
    Matrix4 frame, inverse;
    Matrix4Identity(frame);
    Matrix4Identity(inverse);
    const Vec3 localCentre = MakeVec3((bounds->boxMax[0] + bounds->boxMin[0]) * 0.5f,
                                      (bounds->boxMax[1] + bounds->boxMin[1]) * 0.5f,
                                      (bounds->boxMax[2] + bounds->boxMin[2]) * 0.5f);
    const Vec3 worldCentre = Vec3TransformPoint(localCentre, world);
    Vec3 translation = {};
    for (int i = 0; i < 3; ++i) {
        const Vec3 axis = MakeVec3(world.m[i][0], world.m[i][1], world.m[i][2]);
        const float length = Vec3Length(axis);
        const Vec3 unit = length > 0.0f ? Vec3Scale(axis, 1.0f / length) : MakeVec3(i == 0, i == 1, i == 2);
        const float half = std::max((bounds->boxMax[i] - bounds->boxMin[i]) * 0.5f * (length > 0.0f ? length : 1.0f),
                                    0.1f);
        const float s = kCornerScale / half;
        frame.m[0][i] = unit.x * s, frame.m[1][i] = unit.y * s, frame.m[2][i] = unit.z * s;
        inverse.m[0][i] = unit.x / s, inverse.m[1][i] = unit.y / s, inverse.m[2][i] = unit.z / s;
        (&translation.x)[i] = -Vec3Dot(worldCentre, unit) * s;
    }
    frame.m[3][0] = translation.x, frame.m[3][1] = translation.y, frame.m[3][2] = translation.z;
    GatherAffectingLights(list, sphere ? nullptr : &boxMax, sphere ? nullptr : &boxMin, centre, force, budget,
                          groupMask, sphere ? nullptr : &frame, sphere ? nullptr : &inverse, 0);
}

void GatherModelInstanceLights(int32_t handle) {
    ModelInstanceRecord* r = GetModelInstance(handle);
    if (!r) return;
    UpdateObjectLightList(r->lightList, handle);
    ModelLightBlock& block = r->lights;
    const ObjectLightList& list = r->lightList;
    block.count = std::clamp(list.chosenCount, 0, kObjectLightListMax);
    std::memcpy(block.lights, list.chosen, size_t(block.count));
    float ambient[4];
    GetAmbientColour(ambient);
    block.ambient = {ambient[0], ambient[1], ambient[2], 1.0f};
    block.shadowedOmnis = list.shadowCount;
}

void ResetAllObjectLightLists() {
    for (uint32_t slot = 0; slot < g_ModelInstanceTable.highWater; ++slot) {
        ModelInstanceRecord& r = g_ModelInstanceTable.records[slot + 1];
        r.lightMovedStamp = LightCounter + 3;
        std::memset(r.lightList.influence, 0, sizeof r.lightList.influence);
        UpdateObjectLightList(r.lightList, int32_t(slot + 1));
    }
}

int32_t CountUnlistedLights(const ObjectLightList& list, uint8_t* buffer) {
    int32_t n = 0;
    for (int32_t i = 0; i < kLightSetRecords; ++i) {
        if (!list.influence[i]) continue;
        bool chosen = false;
        for (int32_t j = 0; j < list.chosenCount && !chosen; ++j) chosen = list.chosen[j] == i;
        if (chosen) continue;
        if (buffer) buffer[n] = uint8_t(i);
        ++n;
    }
    return n;
}

int32_t CountUnlistedLights(int32_t handle, uint8_t* buffer) {
    const ModelInstanceRecord* r = GetModelInstance(handle);
    return r ? CountUnlistedLights(r->lightList, buffer) : 0;
}

void ClearObjectLightList(ObjectLightList& list) {
    list.chosenCount = list.reachingCount = list.overflowCount = 0;
    std::fill(list.kindCounts, list.kindCounts + kObjectLightKindIndices, 0);
}
