// Region resource lists (the assets and lightmap files a region needs before it streams in),
// lightmap names and region variants.
#include <cstdio>
#include <cstring>

#include "app/core/console.h"
#include "app/core/hash.h"
#include "world/map.h"
#include "world/regions/region_kinds.h"

namespace {

constexpr uint32_t kNotAssetRef = 0x800000;
constexpr int kKindWindow = 7;

void AddOnce(KLTArrayOf<uint32_t>& list, uint32_t v) {
    for (uint32_t x : list)
        if (x == v) return;
    if (list.PushBack(v) < 0) ConsolePrint("ZWMap::BuildRegionResources: out of memory\n");
}

bool PassesVariant(uint32_t regionVariant, uint32_t itemVariant) {
    return regionVariant == 0 || itemVariant == 0 || itemVariant == regionVariant;
}

}  // namespace

int ZWMap::MakeLightmapName(uint32_t rectUid, int number, char* out, uint32_t size) {
    if (!out || size == 0) return 0;
    int n = std::snprintf(out, size, "lightmaps\\lightmap_%8.8x_%3.3d", rectUid, number);
    if (n <= 0 || uint32_t(n) >= size) {
        out[0] = 0;
        return 0;
    }
    return 1;
}

// A group-local reference (group << 16 | index within the group) through the group's base.
static uint32_t ResolveThroughBase(ZWMap& map, uint32_t ref) {
    const ZWAssetGroup* g = map.GetAssetGroup(int(ref >> 16));
    return g ? uint32_t(int32_t(ref) + g->baseIndex) : ref;
}

void ZWMap::AddAssetOfKind(int kind, int32_t reference, KLTArrayOf<uint32_t>& list) {
    if (kind <= 0 || reference == -1) return;
    int group = int(uint32_t(reference) >> 16);
    const ZWAssetGroup* g = GetAssetGroup(group);
    if (!g) return;
    int index = g->GetAssetIndexOfKind(kind, int(reference & 0xFFFF));
    if (index < 0) return;
    AddOnce(list, uint32_t(group) << 16 | uint32_t(index));
    const ZWAsset* asset = g->GetAsset(index);
    for (int slot = 0; asset && slot < kZWAssetParts; ++slot) {
        const ZWAssetPart* part = asset->GetPart(slot);
        if (part == &g_ZWEmptyAssetPart) continue;
        uint32_t sub = part->words[1];
        if (sub == 0xFFFFFFFFu || sub >= kNotAssetRef) continue;
        AddOnce(list, ResolveThroughBase(*this, sub));
    }
}

int32_t ZWMap::ResolveDirtTexture(uint32_t uid) {
    if (uid == 0 || uid == 0xFFFFFFFFu) return -1;
    int i = FindIndexByUidAnyArea(kUidDirtSettings, uid);
    const ZWDirtSetting* d = m_dirtSettings.At(i);
    if (!d || d->words[1] == 0xFFFFFFFFu) return -1;
    return int32_t(ResolveThroughBase(*this, d->words[1]));
}

int ZWMap::BuildRegionResources(int r) {
    ZWRegion* region = GetRegion(r);
    if (!region || region->resourceIds.Count() > 0) return 0;
    region->resourceIds.Clear();
    region->lightmapNumbers.Clear();
    region->lightmapNameHashes.Clear();
    KLTArrayOf<uint32_t>& ids = region->resourceIds;
    uint32_t variant = region->variant;
    uint32_t key = FindLargestAreaRect(r);
    int a = m_currentArea;
    auto addDirt = [&](uint32_t uid) {
        int32_t t = ResolveDirtTexture(uid);
        if (t != -1) AddOnce(ids, uint32_t(t));
    };
    // Edges (not in wall mode, where the references name wall segments).
    if ((m_services.flags & 1u) && r != -1 && !m_wallMode)
        for (int k = 0; k < region->edgeRefs.Count(); ++k) {
            const ZWEdge* e = GetEdge(int(uint32_t(*region->edgeRefs.At(k)) & ((1u << 30) - 1)));
            if (!e) continue;
            AddAssetOfKind(kKindWall, e->linkWord, ids);
            AddAssetOfKind(kKindDoor, e->assetRef, ids);
            AddAssetOfKind(kKindWindow, e->assetLink2, ids);
            // File words 13 and 15: the dirt references of the wall and of the upper piece.
            addDirt(e->words4[0]);
            addDirt(e->words4[2]);
        }
    if (m_services.flags & 2u)
        for (int k = 0; k < region->rects.Count(); ++k) {
            const ZWRect* rect = GetRect(*region->rects.At(k));
            if (!rect || (rect->flags & 2u)) continue;
            AddAssetOfKind(kKindCeiling, rect->assetRef[0], ids);
            AddAssetOfKind(kKindFloor, rect->assetRef[1], ids);
            addDirt(rect->dirtRef[0]);
            addDirt(rect->dirtRef[1]);
        }
    for (int k = 0; k < region->content.Count(); ++k) {
        const ZWContent* c = m_content.At(a, *region->content.At(k));
        if (!c || !PassesVariant(variant, c->variant)) continue;
        AddAssetOfKind(kKindContent, c->assetRef, ids);
        // The indexed values are the item's further asset references (-1 fills the gaps); its part
        // entries begin with their dirt reference.
        for (int p = 0; p < c->indexedValues.Count(); ++p) {
            uint32_t ref = uint32_t(*c->indexedValues.At(p));
            if (ref == 0xFFFFFFFFu) continue;
            AddOnce(ids, ref < kNotAssetRef ? ResolveThroughBase(*this, ref) : ref);
        }
        if (c->parts.Count() > 0) addDirt(*static_cast<const uint32_t*>(c->parts.At(0, 8)));
        uint32_t n = 0;
        if (a >= 0 && ZWLightmapIndex::Get(m_trailerRecords[a], c->uid, &n, nullptr)) {
            char name[64];
            AddOnce(region->lightmapNumbers, n);
            if (MakeLightmapName(key, int(n) + 1, name, sizeof(name))) AddOnce(region->lightmapNameHashes, HashFileName(name));
        }
    }
    for (int k = 0; k < region->connectedContent.Count(); ++k) {
        const ZWConnectedContent* c = m_connectedContent.At(a, *region->connectedContent.At(k));
        if (!c || !PassesVariant(variant, c->variant)) continue;
        AddAssetOfKind(kKindConnected, int32_t(c->words1[0]), ids);
        addDirt(c->words1[1]);
    }
    for (int k = 0; k < region->splines.Count(); ++k) {
        const ZWSpline* s = m_splines.At(a, *region->splines.At(k));
        if (!s || (s->flags & 0x10000002u) != 0x10000002u) continue;
        for (int j = 0; j < 2; ++j) {
            int32_t ref = s->fileValues[j] ? int32_t(s->fileValues[j]) : m_services.defaultSplineAssets[j];
            if (ref != -1) AddOnce(ids, ResolveThroughBase(*this, uint32_t(ref)));
        }
    }
    for (int k = 0; k < region->particleSystems.Count(); ++k) {
        const ZWParticleSystemInstance* p = m_particleSystems.At(a, *region->particleSystems.At(k));
        if (!p || !PassesVariant(variant, p->variant)) continue;
        const char* names[3] = {p->systemName, p->emissionName, p->burstName};
        for (int j = 0; j < 3; ++j) {
            char name[kZWNameLength + 1];
            ZWCopyName(name, sizeof(name), names[j]);
            if (!name[0]) continue;
            uint32_t hash = HashFileName(name);
            for (const ZWParticleSystemDef& def : m_particleSystemDefs)
                if (def.nameHash == hash) {
                    for (int w = 0; w < 2; ++w)
                        if (def.words[w] != 0xFFFFFFFFu) AddOnce(ids, def.words[w]);
                    break;
                }
        }
    }
    for (int k = 0; k < region->dirtRecords.Count(); ++k) {
        const ZWDirtInfo* d = m_dirtInfo.At(a, *region->dirtRecords.At(k));
        const ZWDirtSetting* s = d ? m_dirtSettings.At(FindIndexByUidAnyArea(kUidDirtSettings, d->words[0])) : nullptr;
        for (int w = 1; s && w <= 3; ++w)
            if (s->words[w] != 0xFFFFFFFFu) AddOnce(ids, ResolveThroughBase(*this, s->words[w]));
    }
    if (g_ZWRegionHooks.addGraphResources) g_ZWRegionHooks.addGraphResources(this, r, ids);
    if (g_ZWRegionHooks.addSequenceResources) g_ZWRegionHooks.addSequenceResources(this, r, ids);
    if (g_ZWRegionHooks.addDamageableResources) g_ZWRegionHooks.addDamageableResources(this, r, ids);
    for (int k = 0; k < region->constraints.Count(); ++k) {
        const ZWConstraint* c = GetRegionListRecord(r, k);
        if (!c || c->kind != 6) continue;
        for (int w = 0; w < 2; ++w)
            if (c->params[w] != 0xFFFFFFFFu) AddOnce(ids, c->params[w]);
    }
    return 1;
}

uint32_t* ZWMap::UpdateRegionVariantState(int r) {
    ZWRegion* region = GetRegion(r);
    if (!region || region->rects.Count() <= 0) return nullptr;
    const ZWRect* first = GetRect(*region->rects.At(0));
    if (!first) return nullptr;
    KLTArrayOf<uint32_t>& list = m_services.variantList;
    for (int k = 0; k + 2 < list.Count(); k += 3) {
        if (*list.At(k) != first->uid) continue;
        if (*list.At(k + 1) != region->variant) *list.At(k + 1) = region->variant, *list.At(k + 2) = 0;
        return list.At(k + 2);
    }
    uint32_t* t = list.PushBackN(3);
    if (!t) {
        ConsolePrint("ZWMap::UpdateRegionVariantState: out of memory\n");
        return nullptr;
    }
    t[0] = first->uid, t[1] = region->variant, t[2] = 0;
    return t + 2;
}

void ZWMap::SetRegionVariant(int r, uint32_t value) {
    ZWRegion* region = GetRegion(r);
    if (!region) return;
    if (region->variant != value) region->variantChanged = 1;
    region->variant = value;
    UpdateRegionVariantState(r);
}

void ZWMap::SetRegionVariants(int count, const uint32_t* pairs) {
    KLTArrayOf<uint32_t>& list = m_services.variantList;
    if (!pairs || count <= 0) return;
    if (list.Count() <= 0) list.Grow(count * 3);
    for (int p = 0; p < count; ++p) {
        uint32_t key = pairs[2 * p], value = pairs[2 * p + 1];
        bool found = false;
        for (int k = 0; k + 2 < list.Count() && !found; k += 3) {
            if (*list.At(k) != key) continue;
            found = true;
            if (*list.At(k + 1) != value) *list.At(k + 1) = value, *list.At(k + 2) = 1;
            else *list.At(k + 2) = 0;
        }
        if (found) continue;
        uint32_t* t = list.PushBackN(3);
        if (!t) {
            ConsolePrint("ZWMap::SetRegionVariants: out of memory\n");
            return;
        }
        t[0] = key, t[1] = value, t[2] = value ? 1 : 0;
    }
}
