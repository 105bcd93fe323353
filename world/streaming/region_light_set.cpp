#include "world/streaming/region_light_set.h"

#include <cmath>
#include <cstring>

#include "render/light_set.h"
#include "world/map.h"
#include "world/streaming/light_runtime.h"

RegionLightSet g_RegionLightSet;
RegionBeamDrawer g_RegionBeamDrawer = nullptr;
int32_t g_RegionProjectedTextures = 0;

namespace {

KLLight g_pool[kRegionLightPool];

KLLight* TakePooledLight() {
    for (KLLight& l : g_pool)
        if (l.flags & 1u) return &l;
    return nullptr;
}

constexpr uint32_t kLightChangedBit = 0x1;

ZWLight* AreaLight(ZWMap& map, int index) { return map.m_lights.At(map.GetCurrentArea(), index); }

bool Contains(int count, const int32_t* list, int32_t v) {
    for (int i = 0; i < count; ++i)
        if (list[i] == v) return true;
    return false;
}

}  // namespace

KLLight* RegionLightPool() { return g_pool; }

int32_t RegionLightsInUse() {
    int32_t n = 0;
    for (const KLLight& l : g_pool) n += (l.flags & 1u) ? 0 : 1;
    return n;
}

void PublishRegionLights() {
    // While the light editor owns the lights the window holds still.
    if (IsLightLocked()) return;
    for (int32_t i = 0; i < kRegionLightPool; ++i) {
        const KLLight& pooled = g_pool[i];
        LightRecord& record = g_LightSet.records[kFirstRegionLightRecord + i];
        if (pooled.flags & kLightFlagOff) {
            // A light that went back to the pool goes dark with a new stamp, so the lists that hold it drop it.
            if (!(record.flags & kLightFlagOff)) {
                record.flags |= kLightFlagOff;
                record.changeStamp = NextLightStamp();
            }
            continue;
        }
        // Copied only when it changed: the stamps stay put and the per-object lists are not rebuilt.
        // The shadow map the shadow code bound to the record stays with it.
        if ((record.flags & kLightFlagOff) || record.changeStamp != pooled.changeStamp || record.id != pooled.id) {
            const uint32_t shadow = record.id == pooled.id ? record.shadowObject : 0u;
            record = static_cast<const LightRecord&>(pooled);
            record.shadowObject = shadow;
        }
    }
}

void GiveBackRegionLights(RegionLightSet& set) {
    set.Reset();
    PublishRegionLights();
}

void RegionLightSet::Init() {
    mode = -1;
    spare = 0;
    mainPosition = mainDirection = {};
    mainFlags = 0;
    map = nullptr;
    currentCount = 0;
    Reset();
    initialised = 0;
    frustumTest = 0;
    view.Clear();
    groupMask = 0;
    filter = nullptr;
    for (KLLight*& b : beams) b = nullptr;
    for (float& a : average) a = 0.0f;
}

void RegionLightSet::Reset() {
    mode = -1;
    mainFlags = 0;
    for (KLLight& l : g_pool) l.flags |= 1u;
    for (int32_t& s : slots) s = kRegionSlotFree;
    for (KLLight*& b : beams) b = nullptr;
    if (map) {
        for (int i = 0; i < LightRuntimeCount(); ++i) GetLightRuntime(i)->references = 0;
        for (int k = 0; k < currentCount; ++k) {
            ZWRegion* r = map->GetRegion(current[k]);
            for (int j = 0; r && j < r->lights.Count(); ++j)
                if (ZWLightRuntime* rt = GetLightRuntime(*r->lights.At(j))) {
                    rt->flags &= kZWLightDirty;
                    rt->pooled = nullptr;
                }
        }
    }
    currentCount = 0;
}

int RegionLightSet::FindSlot(int region) const {
    for (int i = 0; i < kRegionLightSlots; ++i)
        if (slots[i] == region) return i;
    return -1;
}

void RegionLightSet::AddRegion(int region) {
    if (FindSlot(region) < 0)
        for (int32_t& s : slots)
            if (s == kRegionSlotFree) {
                s = region;
                break;
            }
    ZWRegion* r = map ? map->GetRegion(region) : nullptr;
    for (int j = 0; r && j < r->lights.Count(); ++j)
        if (ZWLightRuntime* rt = GetLightRuntime(*r->lights.At(j))) {
            rt->flags |= kZWLightDirty;
            ++rt->references;
        }
}

void RegionLightSet::RemoveRegion(int region) {
    int s = FindSlot(region);
    if (s >= 0) slots[s] = kRegionSlotFree;
    ZWRegion* r = map ? map->GetRegion(region) : nullptr;
    for (int j = 0; r && j < r->lights.Count(); ++j)
        if (ZWLightRuntime* rt = GetLightRuntime(*r->lights.At(j))) {
            rt->flags |= kZWLightRemove;
            --rt->references;
        }
}

void RegionLightSet::SetActiveRegions(int count, const int32_t* regions) {
    if (!map) return;
    if (count < 0) count = 0;
    if (count > kRegionLightSlots) count = kRegionLightSlots;
    int32_t removed[kRegionLightSlots];
    int removedCount = 0;
    for (int k = 0; k < currentCount; ++k)
        if (FindSlot(current[k]) >= 0 && !Contains(count, regions, current[k])) {
            RemoveRegion(current[k]);
            removed[removedCount++] = current[k];
        }
    for (int k = 0; k < count; ++k)
        if (FindSlot(regions[k]) < 0 && !Contains(currentCount, current, regions[k])) {
            AddRegion(regions[k]);
            map->OnRegionActivated(regions[k]);
        }
    UpdateLights(removedCount, removed);
    UpdateLights(count, regions);
    int32_t copy[kRegionLightSlots];
    std::memcpy(copy, regions, sizeof(int32_t) * size_t(count));
    std::memcpy(current, copy, sizeof(int32_t) * size_t(count));
    currentCount = count;
    if (!initialised) {
        mode = 0;
        initialised = 1;
    }
}

void RegionLightSet::UpdateLights(int /*count*/, const int32_t* /*regions*/) {
    if (!map) return;
    float sums[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float intensity = 0.1f;
    mainFlags &= ~1u;
    for (int ri = -1; ri < map->GetRegionCount(); ++ri) {
        ZWRegion* region = map->GetRegion(ri);
        if (!region) continue;
        for (int j = 0; j < region->lights.Count(); ++j) {
            int index = *region->lights.At(j);
            ZWLight* light = AreaLight(*map, index);
            ZWLightRuntime* rt = GetLightRuntime(index);
            if (!light || !rt) continue;
            // A light a script changed (bit 0 of its state word) is read again into its renderer light.
            if (light->state & kLightChangedBit) {
                light->state &= ~kLightChangedBit;
                rt->flags |= kZWLightDirty;
            }
            bool off = (light->state & kZWLightOff) || (light->flags & kZWLightOff);
            if (groupMask && !(groupMask & rt->groupBits)) off = true;
            if (light->region == ri) {
                if (region->variant && rt->variant && rt->variant != region->variant) off = true;
                else if (!off && !rt->pooled) rt->flags |= kZWLightDirty;
            }
            bool changed = uint32_t(off) != rt->lastOff;
            rt->lastOff = off;
            if ((rt->flags & kZWLightRemove) || off || changed) {
                rt->flags &= ~kZWLightRemove;
                if (rt->references > 0 && !off) {
                    rt->flags |= kZWLightDirty;
                } else if (rt->pooled) {
                    RemoveBeamLight(rt->pooled);
                    rt->pooled->flags |= 1u;
                    rt->pooled = nullptr;
                }
            }
            if (rt->references <= 0) continue;
            const float* colour = light->Colour();
            if (!off) {
                intensity += colour[3];
                for (int c = 0; c < 3; ++c) sums[c] += colour[3] * colour[c];
                sums[3] += colour[3];
                if (light->flags & kZWLightMain) {
                    mainPosition = light->position;
                    const Vec4* pair = reinterpret_cast<const Vec4*>(light->values5);
                    mainDirection = pair[0];
                    mainFlags |= 1u;
                }
            }
            if (frustumTest) {
                Vec3 c = MakeVec3(light->position.x, light->position.y, light->position.z);
                bool outside = false;
                for (int p = 0; p < view.count && !outside; ++p)
                    outside = PlaneDistance(view.planes[p].plane, c) < -light->radius;
                if (outside) continue;
            }
            if (filter) filter(*light, ri, rt->filterValue);
            if (!(rt->flags & kZWLightDirty) || off) continue;
            rt->flags &= ~kZWLightDirty;
            bool fresh = false;
            if (!rt->pooled) {
                rt->pooled = TakePooledLight();
                fresh = rt->pooled != nullptr;
            }
            KLLight* k = rt->pooled;
            if (!k) continue;
            const Vec4* pair = reinterpret_cast<const Vec4*>(light->values5);
            const float* spec = light->SecondColour();
            int32_t kind = light->kind == 2 ? kKLLightArea : light->kind == 3 ? kKLLightShaped : kKLLightPoint;
            if (fresh) {
                k->SetKind(kind, 0);
                k->InitKind(kind);
            }
            // A published record names its map light by uid.
            k->id = int32_t(light->uid);
            k->SetPlacement(light->position, {spec[0], spec[1], spec[2], spec[3]},
                            {colour[0], colour[1], colour[2], colour[3]}, pair[0], light->innerRadius, light->radius);
            if (kind == kKLLightPoint && (light->flags & kZWLightShapeVector)) {
                k->shape[0] = k->shape[1] = 0.0f;
                k->shape[2] = k->shape[3] = 1.0f;
            }
            if (kind == kKLLightArea) {
                k->SetAuxWord((light->flags & kZWLightCaustics) ? kKLLightAuxCaustics : 0u);
                const int32_t cast = (light->flags & kZWLightCastsShadow) ? 2 : 0;
                if (k->shadowCast != cast) {
                    k->shadowCast = cast;
                    k->shadowUpdate = 1;
                    k->shadowDirection = {0.0f, 0.0f, 1.0f, 0.0f};
                    k->Touch();
                }
                if (light->flags & kZWLightBeam) AddBeamLight(k);
            }
            if (kind == kKLLightShaped) {
                k->axis1 = pair[1];
                k->shape[0] = light->radius;
            }
            uint32_t f = k->flags & 1u;
            if (off) f |= kKLLightSwitchedOff;
            if (light->flags & kZWLightFlag200) f |= kKLLightFlag100;
            if (light->flags & kZWLightRendererBit7) f |= kKLLightFlag80;
            k->flags = f;
            k->Validate();
            k->Enable(1);
        }
    }
    for (int c = 0; c < 4; ++c) average[c] = sums[c] / intensity;
}

void RegionLightSet::AddBeamLight(KLLight* light) {
    for (KLLight* b : beams)
        if (b == light) return;
    for (KLLight*& b : beams)
        if (!b) {
            b = light;
            return;
        }
}

void RegionLightSet::RemoveBeamLight(KLLight* light) {
    for (KLLight*& b : beams)
        if (b == light) b = nullptr;
}

void RegionLightSet::DrawBeams() {
    for (KLLight* b : beams)
        if (b && g_RegionBeamDrawer) g_RegionBeamDrawer(*b);
}
