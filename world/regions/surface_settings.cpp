// Surface environment settings: the blend of a record towards the map's override, the builders of
// rectangle sides, edges and content parts, and the refresh that pushes them to a region's models.
#include "world/regions/surface_settings.h"

#include <cstdlib>
#include <cstring>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "world/map.h"
#include "world/regions/region_kinds.h"
#include "world/sections/map_data_store.h"
#include "world/regions/environment_blend.h"

ZWSurfaceModelOps g_ZWSurfaceModelOps = {};

namespace {

float Get(const EnvironmentSettings& s, int i) { return s.Float(i); }
void Set(EnvironmentSettings& s, int i, float v) { std::memcpy(&s.values[i], &v, 4); }
// value = b × target + (1 - b) × value
void Toward(EnvironmentSettings& s, int i, float target, float b) { Set(s, i, b * target + (1.0f - b) * Get(s, i)); }
void TowardRun(EnvironmentSettings& s, const EnvironmentSettings& t, int first, int n, float b) {
    for (int k = 0; k < n; ++k) Toward(s, first + k, Get(t, first + k), b);
}

bool Compatible(uint32_t a, uint32_t b) { return a == b || (a & 0xFFFFu) == 0 || (b & 0xFFFFu) == 0; }

bool ScalesMatch(const EnvironmentSettings& s, const EnvironmentSettings& o) {
    for (int k = 0; k < 4; ++k) {
        const float d = Get(o, kEnvScales + k);
        const float ratio = Get(s, kEnvScales + k) / (d == 0.0f ? 1.0f : d);
        if (!(ratio > 0.75f && ratio < 1.25f)) return false;
    }
    return true;
}

// The record's cross-fade against the override's, by the two modes.
void CrossFade(ZWMap& map, EnvironmentSettings& s, const EnvironmentSettings& o, float b) {
    const int32_t w = int32_t(o.values[kEnvMode]), A = int32_t(s.values[kEnvMode]);
    auto copyTarget = [&] { std::memcpy(&s.values[kEnvCurrent], &o.values[kEnvCurrent], 16); };
    if (w == A) return BlendEnvironmentPair(s, o, b);
    if (A == 0 && w == 1) return StartSettingsFade(map, s, b);
    if (A == 1 && w == 0) return SetSettingsFadeOut(s, b);
    if (A == 1 && w > 1) return BlendEnvironmentMode(s, o, b);
    if (A > 1 && w == 1) return BlendEnvironmentGroups(s, o, b);
    // Two halves: the first fades the old mode out, the second the new one in.
    if (A == 0) {
        if (b >= 0.5f) {
            copyTarget();
            return BlendEnvironmentMode(s, o, 2.0f * b - 1.0f);
        }
        return StartSettingsFade(map, s, 2.0f * b);
    }
    if (b >= 0.5f && w != 0) {
        s.values[kEnvMode] = uint32_t(w);
        std::memcpy(&s.values[kEnvPrevious], &s.values[kEnvCurrent], 16);
        return BlendEnvironmentMode(s, o, 2.0f * b - 1.0f);
    }
    if (b >= 0.5f) {
        s.values[kEnvMode] = uint32_t(-1);
        return Set(s, kEnvAmount, 2.0f - 2.0f * b);
    }
    BlendEnvironmentGroups(s, o, 2.0f * b);
}

int32_t SignedLow16(uint32_t w) { return int16_t(w & 0xFFFFu); }

}  // namespace

void FadeSurfaceSettings(EnvironmentSettings& s, const ZWMap& map) {
    const float a = map.m_blend[0];
    if (a == 1.0f) return;
    const int words[5] = {kEnvFades, kEnvFades + 1, kEnvLayerMix, kEnvFurtherFade[0], kEnvFurtherFade[1]};
    const float goals[5] = {0.0f, 1.0f, 1.0f, 0.0f, 0.0f};
    for (int k = 0; k < 5; ++k) Set(s, words[k], a * Get(s, words[k]) + (1.0f - a) * goals[k]);
}

void StartSettingsFade(const ZWMap& map, EnvironmentSettings& s, float amount) {
    s.values[kEnvMode] = uint32_t(-1);
    std::memcpy(&s.values[kEnvCurrent], &map.m_surfaceSettings.settings.values[kEnvCurrent], 16);
    Set(s, kEnvAmount, amount);
}

void SetSettingsFadeOut(EnvironmentSettings& s, float amount) {
    s.values[kEnvMode] = uint32_t(-1);
    Set(s, kEnvAmount, 1.0f - amount);
}

void ZWMap::BlendSurfaceSettings(EnvironmentSettings& s) {
    FadeSurfaceSettings(s, *this);
    ZWSurfaceSettingsState& st = m_surfaceSettings;
    const float b = st.blend;
    if (b == 0.0f) return;
    st.overrideKind = (st.overrideKind & 0xFFFFu) | (s.values[kEnvKind] & kEnvFixedPhase);
    const EnvironmentSettings& o = st.settings;
    if (s.values[kEnvTexture] == 0) {
        // An unset record becomes the override, keeping its own texture transform.
        std::memcpy(st.saved, &s.values[kEnvTransform], sizeof st.saved);
        s = o;
        std::memcpy(&s.values[kEnvTransform], st.saved, sizeof st.saved);
        Set(s, kEnvFades, 0.0f), Set(s, kEnvFades + 1, 1.0f), Set(s, kEnvLayerMix, 1.0f);
        Set(s, kEnvFurtherFade[0], 0.0f), Set(s, kEnvFurtherFade[1], 0.0f);
        s.values[kEnvMode] = 0;
    }
    const uint32_t kind = s.values[kEnvKind];
    if (s.values[kEnvId] != st.overrideId || !Compatible(kind, st.overrideKind) || !ScalesMatch(s, o)) {
        // Not the previewed record: it fades through neutral into the override.
        EnvironmentSettings target = o;
        BlendEnvironmentMidway(s, target, b);
        return;
    }
    if (kind == st.overrideKind) {
        TowardRun(s, o, kEnvExtension, 4, b);
    } else if (kind & 0xFFFFu) {
        Toward(s, kEnvLayerMix, 1.0f, b);
    } else {
        s.values[kEnvKind] = st.overrideKind;
        std::memcpy(&s.values[kEnvExtension], &o.values[kEnvExtension], 12 * 4);
        Set(s, kEnvLayerMix, Get(o, kEnvLayerMix) * b + (1.0f - b));
    }
    TowardRun(s, o, kEnvScales, 4, b);
    TowardRun(s, o, kEnvGroups, 24, b);
    TowardRun(s, o, kEnvFades, 4, b);
    for (int w : kEnvFurtherFade) Set(s, w, Get(s, w) * (1.0f - b));
    CrossFade(*this, s, o, b);
}

int32_t ZWMap::ResolveAssetRef(int32_t reference) {
    if (reference == -1 || uint32_t(reference) >= 0x800000u) return 0;
    const int group = int(uint32_t(reference) >> 16), slot = int(reference & 0xFFFF);
    const ZWMapDataStore* store = m_mapDataStore;
    if (!store || group >= kZWAssetGroups || size_t(slot) >= store->textures[group].size()) return 0;
    const char* path = store->textures[group][size_t(slot)].path;
    if (!path[0]) return 0;
    // Without a model layer (tools, tests) a present entry stands for itself.
    return g_ZWSurfaceModelOps.findTexture ? g_ZWSurfaceModelOps.findTexture(path) : reference + 1;
}

// 1 when it stopped right after the defaults (plain, or no override), 0 when the record is complete.
int ZWMap::BuildDirtSettings(EnvironmentSettings& out, uint32_t uid, int plain) {
    const ZWDirtSetting* d =
        plain || uid == 0 || uid == 0xFFFFFFFFu ? nullptr : m_dirtSettings.At(FindIndexByUidAnyArea(kUidDirtSettings, uid));
    InitEnvironmentSettings(out);
    if (d) {
        // The record keeps its image from its sixth word; the image's last word is not stored.
        std::memcpy(out.values, &d->words[5], 89 * 4);
        out.values[kEnvId] = uid;
    } else if (plain || m_surfaceSettings.blend == 0.0f) {
        return 1;
    }
    const float su = Get(out, kEnvUFromX), sv = Get(out, kEnvUFromY);
    for (int k = 0; k < 8; ++k) Set(out, kEnvTransform + k, 0.0f);
    Set(out, kEnvUFromX, su), Set(out, kEnvVFromY, sv);
    out.values[kEnvKind] |= kEnvFixedPhase;
    for (int k = 0; k < 4; ++k) Set(out, kEnvClip + k, kEnvNoClip);
    // The defaults name no texture: such a surface stays unset and takes the override's.
    out.values[kEnvTexture] = d ? uint32_t(ResolveAssetRef(int32_t(out.values[kEnvTextureRef]))) : 0u;
    return 0;
}

void ZWMap::BuildRectSideSettings(EnvironmentSettings& out, int rect, int side, int plain) {
    const ZWRect* r = GetRect(rect);
    const int k = side ? 1 : 0;
    if (BuildDirtSettings(out, r ? r->dirtRef[k] : 0, plain)) {
        if (!plain) BlendSurfaceSettings(out);
        return;
    }
    float su = Get(out, kEnvUFromX), sv = Get(out, kEnvVFromY);
    if (k) su = -su, sv = -sv;
    Set(out, kEnvUFromX, su), Set(out, kEnvVFromY, sv);
    if (r) {
        const uint32_t f = r->mappingFlags[k];
        if (f & 0x10000u) Set(out, kEnvClip + 0, (r->MaxX() - 5.0f) * su);
        if (f & 0x20000u) Set(out, kEnvClip + 1, (r->MinX() + 5.0f) * su);
        if (f & 0x40000u) Set(out, kEnvClip + 2, (r->MinY() + 5.0f) * sv);
        if (f & 0x80000u) Set(out, kEnvClip + 3, (r->MaxY() - 5.0f) * sv);
    }
    if (!plain) BlendSurfaceSettings(out);
}

void ZWMap::BuildContentPartSettings(EnvironmentSettings& out, int item, int part, int plain) {
    uint32_t dirt = 0;
    if (item >= kZWConnectedContentPart) {
        if (const ZWConnectedContent* c = GetConnectedContent(item - kZWConnectedContentPart)) dirt = c->words1[1];
    } else if (ZWContent* c = GetContent(item); c && part >= 0 && part < 32) {
        if (c->parts.Count() < part + 1) c->parts.AddZeroed(part + 1 - c->parts.Count(), 8);
        if (const uint32_t* entry = static_cast<const uint32_t*>(c->parts.At(part, 8))) dirt = entry[0];
    }
    const int early = BuildDirtSettings(out, dirt, plain);
    if (!early) {
        for (int k = 0; k < 8; ++k) Set(out, kEnvTransform + k, 0.0f);
        const int index = item >= kZWConnectedContentPart ? item - kZWConnectedContentPart : item;
        Set(out, kEnvUOffset, float(index) * 50.0f);
    }
    if (!plain) BlendSurfaceSettings(out);
}

void ZWMap::BuildEdgeSettings(EnvironmentSettings& out, int edge, int part, int plain) {
    ZWEdge* e = GetEdge(edge);
    // The edge's file words 13..16: dirt reference and flags of the wall, then of the upper piece.
    const uint32_t dirt = !e ? 0 : part == 0 ? e->words4[0] : part == 2 ? e->words4[2] : 0;
    if (BuildDirtSettings(out, dirt, plain) || !e) {
        if (!plain) BlendSurfaceSettings(out);
        return;
    }
    float su = Get(out, kEnvUFromX);
    const float sv = Get(out, kEnvVFromY);
    Vec3 c0 = {}, c1 = {};
    float start = e->GetStart(), end = e->GetEnd();
    int s = e->side & 3;
    if (part == 1 || part == 2) s ^= 2;
    if (e->GetEndpoints(c0, c1)) {
        const float* d = kSideDirection[s];
        if (d[1] * (c1.x - c0.x) - (c1.y - c0.y) * d[0] > 0.0f) {
            const float t = start;
            start = end, end = t;
            su = -su;
        }
    }
    for (int k = 0; k < 8; ++k) Set(out, kEnvTransform + k, 0.0f);
    Set(out, (s & 1) ? kEnvUFromX : kEnvUFromY, su);
    Set(out, kEnvVFromZ, sv);
    const uint32_t flags = part == 0 ? e->words4[1] : part == 2 ? e->words4[3] : 0;
    const ZWRect* ref = part == 0 ? GetRect(e->rectIndex) : GetRect(e->neighbourRect);
    const uint32_t kind = out.values[kEnvKind] & 0xFFFFu;
    if (ref && kind >= 2 && kind <= 7)
        for (int k = 0; k < 3; ++k)
            Set(out, kEnvHeights + k, (ref->top - 100.0f * Get(out, kEnvHeights + k) - float(SignedLow16(flags))) * sv);
    const ZWRect* own = e->rect ? e->rect : GetRect(e->rectIndex);
    if (flags & 0x10000u) Set(out, kEnvClip + 0, start * su);
    if (flags & 0x20000u) Set(out, kEnvClip + 1, end * su);
    if (flags & 0x40000u) Set(out, kEnvClip + 2, own ? e->GetTop() * sv : 0.0f);
    if (flags & 0x80000u) Set(out, kEnvClip + 3, own ? (own->base + e->baseOffset) * sv : 0.0f);
    if (part == 2) {
        out.values[kEnvKind] |= kEnvFixedPhase;
        for (int k = 0; k < 8; ++k) Set(out, kEnvTransform + k, 0.0f);
        Set(out, kEnvUOffset, float(edge) * 50.0f);
    }
    if (!plain) BlendSurfaceSettings(out);
}

void ZWMap::RefreshRegionSurfaces(int r) {
    ZWRegion* region = r >= 0 ? GetRegion(r) : nullptr;
    if (!region || !region->state) return;
    void (*apply)(uint32_t, int, const EnvironmentSettings&) = g_ZWSurfaceModelOps.apply;
    if (!apply) return;
    const int plain = m_surfaceSettings.dirtSettingsWord == 0 || !(region->flags & 1u) ? 1 : 0;
    EnvironmentSettings s;
    if (!m_wallMode)
        for (int k = 0; k < region->edgeRefs.Count(); ++k) {
            const int index = int(uint32_t(*region->edgeRefs.At(k)) & ((1u << 30) - 1));
            const ZWEdge* e = GetEdge(index);
            if (!e || !e->modelInstance || (e->linkWord == -1 && e->assetLink2 == -1)) continue;
            BuildEdgeSettings(s, index, 0, plain);
            apply(e->modelInstance, -1, s);
            if (e->assetRef == -1) continue;
            BuildEdgeSettings(s, index, 2, plain);
            const ZWEdgeDesc* door = GetEdgeDesc(e);
            ZWRegion* owner = door && (door->flags & 0x1000u) ? GetRegion(door->region) : nullptr;
            for (uint32_t leaf = 0; owner && leaf < door->leafCount && leaf < 6; ++leaf)
                if (const ZWRegionItem* item = owner->GetItem(door->firstRegionItem + int(leaf)); item && item->value > 0)
                    apply(uint32_t(item->value), -1, s);
        }
    for (int k = 0; k < region->rects.Count(); ++k) {
        const int index = *region->rects.At(k);
        const ZWRect* rect = GetRect(index);
        for (int side = 0; rect && side < 2; ++side) {
            if (!rect->modelHandle[side]) continue;
            BuildRectSideSettings(s, index, side, plain);
            apply(rect->modelHandle[side], -1, s);
        }
    }
    for (int k = 0; k < region->content.Count(); ++k) {
        const int index = *region->content.At(k);
        const ZWContent* c = GetContent(index);
        if (!c || !c->modelInstance) continue;
        const int parts = c->parts.Count() < 32 ? c->parts.Count() : 32;
        for (int j = 0; j < parts; ++j) {
            BuildContentPartSettings(s, index, j, plain);
            apply(c->modelInstance, parts == 1 ? -1 : j, s);
        }
    }
    for (int k = 0; k < region->connectedContent.Count(); ++k) {
        const int index = *region->connectedContent.At(k);
        const ZWConnectedContent* c = GetConnectedContent(index);
        if (!c || !c->modelInstance) continue;
        BuildContentPartSettings(s, index + kZWConnectedContentPart, 0, plain);
        apply(c->modelInstance, -1, s);
    }
}

void ZWMap::RefreshAllRegions() {
    for (int r = 0; r < GetRegionCount(); ++r) RefreshRegionSurfaces(r);
}

void ZWMap::SetOverrideBlend(float value) {
    m_surfaceSettings.blend = value;
    RefreshAllRegions();
}

void ZWMap::SetSurfaceOverride(const EnvironmentSettings& settings) {
    m_surfaceSettings.settings = settings;
    m_surfaceSettings.overrideId = settings.values[kEnvId];
    m_surfaceSettings.overrideKind = settings.values[kEnvKind];
}

namespace {

// "zw.surfaceoverride UID BLEND": every surface of the live map blends towards dirt-settings record
// UID by BLEND; a blend of 0 ends the preview.
int SurfaceOverrideCommand(const char* args, void*) {
    ZWMap* map = GetLiveMap();
    char* end = nullptr;
    const unsigned long uid = args ? std::strtoul(args, &end, 0) : 0;
    const float blend = end && end != args ? std::strtof(end, nullptr) : 0.0f;
    if (!map || !args || end == args || !(blend >= 0.0f && blend <= 1.0f)) {
        ConsolePrint("zw.surfaceoverride UID BLEND: blends every surface towards dirt settings UID (BLEND 0..1)\n");
        return 1;
    }
    EnvironmentSettings s;
    map->BuildDirtSettings(s, uint32_t(uid), 0);
    map->SetSurfaceOverride(s);
    map->SetOverrideBlend(blend);
    ConsolePrint("Surface override: dirt settings %lu at %.2f\n", uid, double(blend));
    return 1;
}

int ParticleSystemsCommand(const char*, void*) {
    ConsolePrint("Particle systems: %d started, %d live\n", ZWParticleSystemStarts(), ZWLiveParticleSystemCount());
    return 1;
}

}  // namespace

void RegisterSurfaceSettingsCommands() {
    static KSLConsoleCallback override("zw.surfaceoverride", SurfaceOverrideCommand);
    static KSLConsoleCallback particles("zw.particlesystems", ParticleSystemsCommand);
}
