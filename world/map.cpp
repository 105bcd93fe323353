#include "world/map.h"

#include "world/regions/asset_packs.h"
#include "world/regions/door_motion.h"
#include "world/sections/map_effects.h"

#include <cstring>

#include "app/core/console.h"
#include "app/core/engine_heap.h"

QenMapGameHooksTable QenMapGameHooks = {};
ZWMapServicesTable g_ZWMapServices = {};

namespace {
uint32_t g_generatedEdgeUid = kZWFirstGeneratedEdgeUid;

const char* const kLanguageCodes[] = {"EN", "FR", "IT", "DE", "ES", "JP", "KR", "CHT", "RU"};

void SetFloats(float* dest, std::initializer_list<float> values) {
    for (float v : values) *dest++ = v;
}
}  // namespace

ZWMap* g_ZWLiveMap = nullptr;
ZWMap* GetLiveMap() { return g_ZWLiveMap; }
uint32_t NextGeneratedEdgeUid() { return g_generatedEdgeUid++; }
void ResetGeneratedEdgeUids() { g_generatedEdgeUid = kZWFirstGeneratedEdgeUid; }

ZWMap::ZWMap() {
    SetConstructionDefaults();
    InitCameraTable();
    Reset();
}

ZWMap::~ZWMap() {
    for (int slot = 1; slot <= kZWCameraSlots; ++slot) DeleteCamera(slot);
    StopModelBuilder();
    FinishRegionStaging();
    if (g_ZWStreamingHooks.mapDestroyed) g_ZWStreamingHooks.mapDestroyed(*this);
    ClearContents();
    FreeStorage();
    ZWMapDataStoreFree(m_mapDataStore);
    m_mapDataStore = nullptr;
    if (g_ZWLiveMap == this) g_ZWLiveMap = nullptr;
}

void ZWMap::FreeStorage() {
    auto freeColumn = [](auto& column) {
        for (int a = 0; a < kZWMaxAreas; ++a) {
            EngineHeapFree(column.data[a]);
            column.data[a] = nullptr;
            column.count[a] = column.capacity[a] = 0;
        }
    };
    freeColumn(m_presetRefs);
    freeColumn(m_content);
    freeColumn(m_connectedContent);
    freeColumn(m_lights);
    freeColumn(m_triggers);
    freeColumn(m_cameras);
    freeColumn(m_splines);
    freeColumn(m_beziers);
    freeColumn(m_sounds);
    freeColumn(m_reverbs);
    freeColumn(m_waterSources);
    freeColumn(m_soundSources);
    freeColumn(m_hdrSettings);
    freeColumn(m_aoSettings);
    freeColumn(m_particleSystems);
    freeColumn(m_waterParams);
    freeColumn(m_fogParams);
    freeColumn(m_dirtInfo);
    freeColumn(m_reflectors);
    freeColumn(m_constraints);
    for (int a = 0; a < kZWMaxAreas; ++a) {
        ZWAreaHeader& h = m_areaHeaders[a];
        h.rects.Free();
        h.edgeLinks.Free();
        h.scriptRecords.Free();
        h.edges.Free();
        h.pairList.Free();
        h.pairEdges.Free();
        h.rectList.pieces.Free();
        KLTArray* lists[] = {&m_zones[a],          &m_stateBlocks[a],    &m_notes[a],           &m_textLists[0][a],
                             &m_textLists[1][a],   &m_rectRefLists[0][a], &m_rectRefLists[1][a], &m_rectValueList[a],
                             &m_regionNames[a],    &m_referenceList[a],  &m_valueLists[0][a],   &m_valueLists[1][a],
                             &m_areaBytes[a],      &m_trailerRecords[a], &m_areaItems[a],     &m_wallPainters[a],
                             &m_placedDecals[a],   &m_editorNotes[a],    &m_lightmapInfo[a]};
        for (KLTArray* list : lists) list->Free();
        m_sequences[a].Free();
        m_graphElements[a].Free();
        for (ZWSelectionSet& set : m_selectionSets[a]) EngineHeapFree(set.name);
        m_selectionSets[a].Free();
    }
    for (ZWRegion& region : m_regions) region.FreeArrays();
    for (KLTArrayOf<int32_t>& sources : m_regionWaterSources) sources.Free();
    m_mapRegion.FreeArrays();
    for (ZWAssetGroup& group : m_assetGroups) {
        group.assets.Free();
        group.activeAssets.Free();
    }
    for (KLTArray& table : m_stringTables) table.Free();
    for (int i = 0; i < GetRectGroupCount(); ++i) static_cast<KLTArray*>(m_rectGroups.At(i))->Free();
    m_joinedContent.Free();
    KLTArray* tables[] = {&m_list32,       &m_languages,        &m_nameList,   &m_dirtSettings, &m_particleSystemDefs,
                          &m_paramBlocks,  &m_speakerNames,     &m_presetIds,  &m_edgeDescs,    &m_regions,
                          &m_regionWaterSources, &m_mapRegionWaterSources, &m_regionStates, &m_rectGroups,
                          &m_decalTemplates, &m_namedCallbacks};
    for (KLTArray* table : tables) table->Free();
    ZWFreeRegionServiceState(m_services);
    ZWFreeRegionStagingState(m_staging);
    for (IdBitSet& set : m_idSets) set.inserted.Free();
    ZWPackfileStreamState& st = m_streaming;
    PackfileSet* sets[] = {&st.wanted, &st.unload, &st.passWanted, &st.failed};
    for (PackfileSet* set : sets) set->Free();
    TextureRequestList* textures[] = {&st.wantedTextures, &st.loadedTextures, &st.passTextures};
    for (TextureRequestList* list : textures) list->Free();
    KLTArray* streamLists[] = {&st.explicitRegions, &st.textureReleases, &st.basePackfiles, &st.extraPackfiles,
                               &m_modelBuilder.characterBuilds};
    for (KLTArray* list : streamLists) list->Free();
    m_rectGrid.words.Free();
}

void ZWMap::SetConstructionDefaults() {
    std::memset(m_usedAreas, 0xFF, sizeof m_usedAreas);
    m_liveRegion = kNoLiveRegion;
    m_liveAmbientOcclusion = 0;
    ZWWaterParams* water[] = {&m_mapWaterParams, &m_liveWaterParams[0], &m_liveWaterParams[1], &m_defaultWaterParams};
    for (ZWWaterParams* w : water) {
        *w = {};
        SetFloats(w->params1, {0.85f, 0.7f, 0.25f, 160.0f, 1.0f, 60.0f});
        // Words 9..16 are params1[8..15]; words 17..20: runtime word then params2[0..2].
        SetFloats(w->params1 + 8, {2000.0f, 0.2f, 0.8f, 1.0f, 0.5f, 0.1f, 0.2f, 0.2f});
        w->runtime = 0;  // word 17 holds 0.0
        SetFloats(w->params2, {1.0f, 1.0f, 1.0f});
    }
    ZWHDRSettings* hdr[] = {&m_mapHDR, &m_liveHDR[0], &m_liveHDR[1], &m_defaultHDR};
    for (ZWHDRSettings* h : hdr) {
        *h = {};
        SetFloats(h->values, {0.1f, 0.0f, 0.9f, 9.0f, 0.85f, 0.7f, 3.0f, 0.29f, 0.5f});
    }
    ZWFogParams* fog[] = {&m_liveFog[0], &m_liveFog[1], &m_defaultFog};
    for (ZWFogParams* f : fog) {
        *f = {};
        SetFloats(f->params2, {1.0f, 1.0f, 1.0f, 1.0f});
    }
    SetFloats(m_soundTuning1, {0.4f, 60.0f, 100.0f, 200.0f, 5000.0f, 25.0f, 100.0f});
    SetFloats(m_soundTuning2, {10.0f, 10.0f, 500.0f, 5000.0f, 25.0f, 100.0f});
    SetFloats(m_soundTuning3, {1.0f, 1.0f, 500.0f, 5000.0f, 25.0f, 100.0f});
    SetFloats(m_soundTuning4, {0.35f, 0.5f, 0.2f, 0.05f, 0.1f, 0.3f, 0.5f});
    for (int k = 0; k < 3; ++k) SetFloats(m_soundTuning4 + 7 + 6 * k, {10.0f, 60.0f, 300.0f, 30.0f, 0.7f, 0.8f});
    SetFloats(m_soundTuning5, {400.0f, 400.0f, 800.0f, 0.5f, 0.5f, 0.5f, 1.0f, 2.0f, 0.0f, 10.0f, 33.0f, 65.0f, 120.0f,
                               0.3f, 0.6f, 0.8f});
    SetFloats(m_soundTriples[0], {4000.0f, -6.0f, -16.0f});
    SetFloats(m_soundTriples[1], {8000.0f, -4.0f, -24.0f});
    InitEnvironmentSettings(m_environment[0]);
    InitEnvironmentSettings(m_environment[1]);
    InitEnvironmentSettings(m_surfaceSettings.settings);
}

void ZWMap::Destroy() { ZWFreeMapEffects(*this); }

void ZWMap::MarkZoneDeleted(int i) {
    ZWZone* zone = m_currentArea >= 0 ? m_zones[m_currentArea].At(i) : nullptr;
    if (zone) ZWSetName(zone->name, sizeof(zone->name), "<Deleted>");
}

void ZWMap::RemoveZone(int i) {
    if (m_currentArea < 0) return;
    ZWZone* zone = m_zones[m_currentArea].At(i);
    if (!zone) return;
    UidTableRemoveAndReindex(kUidZone, zone->uid, m_currentArea, 1);
    zone->items.Free();
    m_zones[m_currentArea].RemoveAt(i);
}

void ZWMap::ClearContents() {
    ScopedWriteLock write(m_contentLock);
    // Asset pack models go before the asset groups they belong to.
    ZWFreeAssetPackState(*this);
    ZWMapDataStoreClear(*this);
    m_blend[0] = 1.0f;
    m_blend[1] = 0.0f;
    m_surfaceSettings.blend = 0.0f;
    m_screenFade = 0;
    m_fogColour = {};
    ResetGeneratedEdgeUids();
    // Door leaves and security units draw their uids from the content counter on every load: it
    // restarts with the map, so a reloaded level gives them the same uids and a long run of
    // restarts never reaches the uids of the level's own items. The base (an editor user's
    // prefix) stays.
    g_ContentUidCounter = 1;
    m_list32.Clear();
    for (auto& bucket : m_services.contentRects) bucket.Clear();
    m_services.movedContent.Clear();
    m_services.variantList.Clear();
    m_services.buildingRegion = -1;

    m_cameraRequest.region = -1;
    m_cameraRequest.point = {};
    m_cameraRequest.state = 1;

    for (KLTArray& table : m_stringTables) table.Clear();
    m_nameList.Clear();
    if (m_languages.Count() <= 0) {
        for (const char* code : kLanguageCodes) {
            ZWName32 name = {};
            ZWSetName(name.name, sizeof(name.name), code);
            m_languages.PushBack(name);
        }
    }

    // Areas never marked hold nothing to free and have zero counts already.
    for (int a = NextUsedArea(-1); a >= 0; a = NextUsedArea(a)) {
        ZWAreaHeader& h = m_areaHeaders[a];
        for (ZWRect& rect : h.rects) rect.FreeOwnedBlocks();
        h.rects.Clear();
        h.edgeLinks.Clear();
        h.pairList.Clear();
        EngineHeapFree(h.wallSegments);
        h.wallSegments = nullptr;
        h.wallSegmentCount = 0;
        h.scriptRecords.Free();
        h.rebuild = 1;
        for (int e = 0; e < h.edges.Count(); ++e) h.edges.At(e)->FreeOwnedBlocks();
        h.edges.Clear();
        for (ZWZone& zone : m_zones[a]) {
            zone.items.Free();
            std::memset(zone.name, 0, sizeof(zone.name));
        }
        m_zones[a].Clear();
        for (ZWSelectionSet& set : m_selectionSets[a]) EngineHeapFree(set.name);
        m_selectionSets[a].Clear();
        m_stateBlocks[a].Clear();
        m_areaItems[a].Clear();
        m_sequences[a].Clear();
        if (g_ZWMapServices.releaseGraphElement) {
            // Graph elements hold a runtime object in their first pointer-sized slot of the
            // runtime's choosing; the runtime releases it.
            for (int g = 0; g < m_graphElements[a].Count(); ++g)
                g_ZWMapServices.releaseGraphElement(m_graphElements[a].At(g, sizeof(void*)));
        }
        m_graphElements[a].Clear();
        ZWFreeNoteTexts(m_notes[a]);
        m_notes[a].Clear();
        m_textLists[0][a].Clear();
        m_textLists[1][a].Clear();
        m_rectRefLists[0][a].Clear();
        m_rectRefLists[1][a].Clear();
        m_rectValueList[a].Clear();
        m_regionNames[a].Clear();
        m_valueLists[0][a].Clear();
        m_valueLists[1][a].Clear();
        m_areaBytes[a].Clear();
        m_trailerRecords[a].Clear();
        m_wallPainters[a].Clear();
        m_placedDecals[a].Clear();
        for (ZWNote& note : m_editorNotes[a]) {
            EngineHeapFree(note.text);
            note.text = nullptr;
        }
        m_editorNotes[a].Clear();
        m_lightmapInfo[a].Clear();
        for (int r = m_referenceList[a].Count() - 1; r >= 0; --r)
            UidTableRemoveAndReindex(kUidRectRef, *m_referenceList[a].At(r), a, 1);
        m_referenceList[a].Clear();
        for (int t = 0; t < m_triggers.count[a] && m_triggers.data[a]; ++t) {
            AreaTrigger& trigger = m_triggers.data[a][t];
            trigger.flags = 0;
            EngineHeapFree(trigger.extraBlock);
            trigger.extraBlock = nullptr;
        }
        for (int c = 0; c < m_content.count[a] && m_content.data[a]; ++c) m_content.data[a][c].FreeOwnedBlocks();
        for (int c = 0; c < m_connectedContent.count[a] && m_connectedContent.data[a]; ++c)
            m_connectedContent.data[a][c].FreeOwnedBlocks();
        for (int b = 0; b < m_beziers.count[a] && m_beziers.data[a]; ++b) m_beziers.data[a][b].FreeOwnedBlocks();
        m_areaRectGroup[a] = -1;
        auto zeroCount = [a](auto& column) { column.count[a] = 0; };
        zeroCount(m_presetRefs);
        zeroCount(m_content);
        zeroCount(m_connectedContent);
        zeroCount(m_lights);
        zeroCount(m_triggers);
        zeroCount(m_cameras);
        zeroCount(m_splines);
        zeroCount(m_beziers);
        zeroCount(m_sounds);
        zeroCount(m_reverbs);
        zeroCount(m_waterSources);
        zeroCount(m_soundSources);
        zeroCount(m_hdrSettings);
        zeroCount(m_aoSettings);
        zeroCount(m_particleSystems);
        zeroCount(m_waterParams);
        zeroCount(m_fogParams);
        zeroCount(m_dirtInfo);
        zeroCount(m_reflectors);
        zeroCount(m_constraints);
    }
    std::memset(m_usedAreas, 0, sizeof m_usedAreas);
    MarkAreaUsed(m_currentArea);
    m_decalTemplates.Clear();
    m_dirtSettings.Clear();
    m_particleSystemDefs.Clear();
    m_effectGroups.clear();
    m_paramBlocks.Clear();
    m_speakerNames.Clear();
    m_presetIds.Clear();
    for (int i = 0; i < GetRectGroupCount(); ++i) static_cast<KLTArray*>(m_rectGroups.At(i))->Free();
    m_rectGroups.Clear();
    m_joinedContent.entries.Clear();
    g_ZWMapUpdateRequest = {};
    for (int32_t& music : m_areaMusic) music = -1;
    std::memset(m_areaAssetGroups, 0, sizeof m_areaAssetGroups);
    std::memset(m_areaSoundGroups, 0, sizeof m_areaSoundGroups);

    UidTableClearAll();
}

void ZWMap::EnableParticleSystem(int i, int on) {
    ZWParticleSystemInstance* instance = m_particleSystems.At(m_currentArea, i);
    if (!instance) return;
    if (on) instance->flags &= ~1u;
    else instance->flags |= 1u;
    // Only a system that still runs in the instance's slot is switched with it.
    ZWParticleSystemRecord* running = instance->systemSlot >= 1 && instance->systemSlot <= uint32_t(kZWParticleSlots)
                                          ? ZWGetParticleSystem({instance->systemId, instance->systemSlot})
                                          : nullptr;
    if (!running) return;
    if (on) running->flags |= kZWParticleEnabled;
    else running->flags &= ~kZWParticleEnabled;
    if (g_ZWParticleSystemHooks.hold)
        g_ZWParticleSystemHooks.hold({instance->systemId, instance->systemSlot}, on ? 0 : 1);
    if (g_ZWMapServices.setAttachedLightEnabled) g_ZWMapServices.setAttachedLightEnabled(instance, on);
}

int ZWMap::NextUsedArea(int after) const {
    int a = after < 0 ? 0 : after + 1;
    while (a < kZWMaxAreas) {
        const uint32_t bits = m_usedAreas[a >> 5] >> (a & 31);
        if (bits) return a + __builtin_ctz(bits);
        a = (a | 31) + 1;
    }
    return -1;
}

ZWAreaHeader* ZWMap::GetAreaHeader(int area) {
    if (area < 0 || area >= kZWMaxAreas) return nullptr;
    MarkAreaUsed(area);
    return &m_areaHeaders[area];
}

void ZWMap::SelectAreaQuiet(int area) {
    if (area < -1 || area >= kZWMaxAreas) {
        ConsolePrint("ZWMap::SelectArea: area %d is outside 0..%d\n", area, kZWMaxAreas - 1);
        return;
    }
    m_currentArea = area;
    MarkAreaUsed(area);
    UidTableSetArea(area);
    // The area's graph-script element array must own its storage: one that does not is emptied (an owned one keeps
    // its block, which the graph linking refills).
    if (area >= 0 && m_graphElements[area].StorageKind() != 9) m_graphElements[area] = {};
    m_areaWord = uint32_t(-1);
}

void ZWMap::SelectArea(int area) {
    if (area == m_currentArea) return;
    if (area < -1 || area >= kZWMaxAreas) {
        ConsolePrint("ZWMap::SelectArea: area %d is outside 0..%d\n", area, kZWMaxAreas - 1);
        return;
    }
    ResetAreas();
    SelectAreaQuiet(area);
    RebuildEdges();
    if (QenMapGameHooks.areaChanged) QenMapGameHooks.areaChanged(area);
}

void ZWMap::ResetAreas() {
    UnloadAllRegions();
    ResetAreaRecords();
}

void ZWMap::ResetAreaRecords() {
    m_mapRegion.ResetLinks();
    m_mapRegionWaterSources.Clear();
    for (int r = 0; r < m_regionCount; ++r) {
        if (ZWRegion* region = m_regions.At(r)) region->ResetLinks();
        if (KLTArrayOf<int32_t>* list = m_regionWaterSources.At(r)) list->Clear();
    }
}

int ZWMap::SetRegionCount(int count) {
    if (count < 0) return 0;
    int old = m_regions.Count() > 0 ? m_regions.Count() : 0;
    if (count > old) {
        if (!m_regions.Resize(count) || !m_regionWaterSources.Resize(count)) {
            ConsolePrint("ZWMap::SetRegionCount: out of memory for %d regions\n", count);
            m_regions.Resize(old);
            m_regionWaterSources.Resize(old);
            return 0;
        }
        for (int r = old; r < count; ++r) m_regions.At(r)->ResetLinks();
    }
    m_regionCount = count;
    return 1;
}

ZWRegion* ZWMap::GetRegion(int r) {
    if (r == kZWRegionMapWide) return &m_mapRegion;
    if (r < 0 || r >= m_regionCount) return nullptr;
    return m_regions.At(r);
}

ZWRegion* ZWMap::GetAreaUnchecked(int r) { return r == -1 ? &m_mapRegion : m_regions.begin() + r; }

KLTArrayOf<int32_t>* ZWMap::GetRegionWaterSources(int r) {
    if (r == kZWRegionMapWide) return &m_mapRegionWaterSources;
    if (r < 0 || r >= m_regionCount) return nullptr;
    return m_regionWaterSources.At(r);
}

uint32_t ZWMap::IsRegionActive(int r) {
    if (r < 0 || r >= m_regionCount) return 0;
    ZWRegion* region = m_regions.At(r);
    return region ? region->state : 0;
}

namespace {
int ListCount(const KLTArray& list) { return list.Count() > 0 ? list.Count() : 0; }
int ListEntry(const KLTArrayOf<int32_t>& list, int i) {
    const int32_t* p = list.At(i);
    return p ? *p : -1;
}
}  // namespace

int ZWMap::GetRegionRectCount(int r) {
    ZWRegion* region = GetRegion(r);
    return region ? ListCount(region->rects) : 0;
}

int ZWMap::GetRegionRect(int r, int i) {
    ZWRegion* region = GetRegion(r);
    return region ? ListEntry(region->rects, i) : -1;
}

int ZWMap::GetRegionListCount(int r) {
    ZWRegion* region = GetRegion(r);
    return region ? ListCount(region->edgeRefs) : 0;
}

int ZWMap::GetRegionListEntry(int r, int i, int32_t* out) {
    ZWRegion* region = GetRegion(r);
    const int32_t* p = region ? region->edgeRefs.At(i) : nullptr;
    if (!p) return 0;
    if (out) *out = *p;
    return 1;
}

int ZWMap::GetRegionRefCount(int r) {
    ZWRegion* region = GetRegion(r);
    return region ? ListCount(region->content) : 0;
}

int ZWMap::GetRegionRefEntry(int r, int i) {
    ZWRegion* region = GetRegion(r);
    return region ? ListEntry(region->content, i) : -1;
}

int ZWMap::GetRegionLinkEntry(int r, int i) {
    ZWRegion* region = GetRegion(r);
    return region ? ListEntry(region->connectedContent, i) : -1;
}

int ZWMap::GetAreaTriggerCount(int r) {
    ZWRegion* region = GetRegion(r);
    return region ? ListCount(region->triggers) : 0;
}

AreaTrigger* ZWMap::GetAreaTrigger(int r, int i) {
    ZWRegion* region = GetRegion(r);
    return region ? m_triggers.At(m_currentArea, ListEntry(region->triggers, i)) : nullptr;
}

ZWLight* ZWMap::GetAreaLight(int r, int i) {
    ZWRegion* region = GetRegion(r);
    return region ? m_lights.At(m_currentArea, ListEntry(region->lights, i)) : nullptr;
}

int ZWMap::GetAreaMappedEntry(int r, int i) {
    ZWRegion* region = GetRegion(r);
    return region ? ListEntry(region->edgeRefs, ListEntry(region->doorEdges, i)) : -1;
}

const int32_t* ZWMap::GetRegionGraphList(int r, int* outCount) {
    ZWRegion* region = GetRegion(r);
    int n = region ? ListCount(region->graphElements) : 0;
    if (outCount) *outCount = n;
    return n ? region->graphElements.begin() : nullptr;
}

ZWRegionItem* ZWMap::GetAreaItems(int r, int* outCount) {
    ZWRegion* region = GetRegion(r);
    if (!region || !region->state) {
        if (outCount) *outCount = 0;
        return nullptr;
    }
    if (outCount) *outCount = ListCount(region->items);
    return region->items.begin();
}

ZWEdgeLink* ZWMap::GetRegionSubRecord(int i) {
    ZWAreaHeader* h = CurrentHeader();
    return h ? h->edgeLinks.At(i) : nullptr;
}

uint32_t ZWMap::FindLargestAreaRect(int r) {
    if (r == -1) return 0;
    ZWRegion* region = GetRegion(r);
    if (!region) return 0;
    uint32_t best = 0;
    float bestArea = -1.0f;
    for (int k = 0; k < ListCount(region->rects); ++k) {
        ZWRect* rect = GetRect(*region->rects.At(k));
        if (!rect) continue;
        float dx = rect->x2 - rect->x1, dy = rect->y2 - rect->y1;
        float area = (dx < 0 ? -dx : dx) * (dy < 0 ? -dy : dy);
        if (area > bestArea) {
            bestArea = area;
            best = rect->uid;
        }
    }
    return best;
}

int ZWMap::SetRegionReferencePoint(const Vec4& point, int r, uint32_t flags) {
    ZWRegion* region = r != -1 ? GetRegion(r) : nullptr;
    if (region) {
        Vec3 offset = MakeVec3(region->referencePoint.x - point.x, region->referencePoint.y - point.y,
                               region->referencePoint.z - point.z);
        region->referencePoint = point;
        if (Vec3LengthSquared(offset) > 0.0f) {
            for (int k = 0; k < ListCount(region->content); ++k) {
                ZWContent* item = GetContent(*region->content.At(k));
                if (!item || !item->modelInstance) continue;
                if (g_ZWMapServices.translateModelInstance)
                    g_ZWMapServices.translateModelInstance(item->modelInstance, offset);
                if (g_ZWMapServices.isModelInstanceAnimated && g_ZWMapServices.updateModelInstancePose &&
                    g_ZWMapServices.isModelInstanceAnimated(item->modelInstance))
                    g_ZWMapServices.updateModelInstancePose(item->modelInstance, 1);
            }
        }
        m_cameraRequest.offset = Vec4{offset.x, offset.y, offset.z, 0.0f};
    }
    if (m_cameraRequest.state == 0) m_cameraRequest.state = 2;
    if (flags & 1) {
        m_cameraRequest.region = r;
        m_cameraRequest.point = point;
        m_cameraRequest.state = 1;
    }
    return 1;
}

int ZWMap::GetAreaRegionIndex(uint32_t rectUid) {
    if (rectUid == 0 || rectUid == 0xFFFFFFFFu) return -1;
    ZWRect* rect = GetRect(FindIndexByUid(kUidRect, rectUid));
    if (!rect || rect->region < 0 || rect->region >= m_regionCount) return -1;
    ZWRegion* region = m_regions.At(rect->region);
    return region ? region->regionName : -1;
}

const char* ZWMap::GetAreaRegionName(uint32_t rectUid) {
    int index = GetAreaRegionIndex(rectUid);
    if (index == -1) return "<No Name>";
    if (m_currentArea < 0) return nullptr;
    ZWRegionName* name = m_regionNames[m_currentArea].At(index);
    if (!name) return nullptr;
    // Names come from data and may fill the field; keep the last byte a terminator.
    name->name[kZWNameLength - 1] = 0;
    return name->name;
}

ZWRect* ZWMap::GetRect(int i) {
    ZWAreaHeader* h = CurrentHeader();
    return h ? h->rects.At(i) : nullptr;
}

int ZWMap::GetRectCount() {
    ZWAreaHeader* h = CurrentHeader();
    return h ? ListCount(h->rects) : 0;
}

ZWEdge* ZWMap::GetEdge(int i) {
    ZWAreaHeader* h = CurrentHeader();
    return h ? h->edges.At(i) : nullptr;
}

int ZWMap::GetEdgeCount() {
    ZWAreaHeader* h = CurrentHeader();
    return h && h->edges.Count() > 0 ? h->edges.Count() : 0;
}

ZWEdgeDesc* ZWMap::GetEdgeDesc(const ZWEdge* edge) {
    if (!edge || edge->doorRecord == -1) return nullptr;
    return m_edgeDescs.At(edge->doorRecord);
}

int ZWMap::GetEdgeMaterial(int edge, int rectIndex) {
    ZWAreaHeader* h = CurrentHeader();
    ZWRect* rect = GetRect(rectIndex);
    if (!h || !rect) return -1;
    if (m_wallMode) {
        if (edge == -1) return rect->firstWall;
        if (edge < 0 || edge >= h->wallSegmentCount || !h->wallSegments) return -1;
        const ZWWallSegment& seg = h->wallSegments[edge];
        return seg.rectA == rectIndex ? seg.nextA : seg.nextB;
    }
    int side = -1;
    if (edge != -1) {
        ZWEdge* e = GetEdge(edge);
        if (!e) return -1;
        if (e->nextEdge != -1) return e->nextEdge;
        side = e->side;
        if (side < 0 || side > 3) return -1;
    }
    // A side without edges passes the walk on to the next side.
    for (int s = side + 1; s <= 3; ++s)
        if (rect->sideHead[s] != -1) return rect->sideHead[s];
    return -1;
}

int ZWMap::AddRect() {
    ZWAreaHeader* h = CurrentHeader();
    ZWRect* rect = h ? h->rects.PushBack() : nullptr;
    if (!rect) {
        ConsolePrint("ZWMap::AddRect: no current area or out of memory\n");
        return -1;
    }
    rect->base = -300.0f;
    rect->assetRef[0] = rect->assetRef[1] = -1;
    rect->region = rect->above = rect->below = -1;
    rect->reverbIndex = rect->hdrIndex = rect->aoIndex = -1;
    rect->firstWall = -1;
    for (int32_t& head : rect->sideHead) head = -1;
    return h->rects.Count() - 1;
}

int ZWMap::AddEdge() {
    ZWAreaHeader* h = CurrentHeader();
    ZWEdge* edge = h ? h->edges.AddZeroed() : nullptr;
    if (!edge) {
        ConsolePrint("ZWMap::AddEdge: no current area or out of memory\n");
        return -1;
    }
    edge->rectIndex = edge->pairedEdge = edge->neighbourRect = -1;
    edge->linkWord = edge->assetRef = edge->assetLink2 = -1;
    edge->doorRecord = -1;
    edge->nextEdge = -1;
    edge->wetBump[3] = 0xFFFFFFu;
    return h->edges.Count() - 1;
}

int ZWMap::FindIndexByUid(int table, uint32_t uid) {
    if (uid == 0 || uid == 0xFFFFFFFFu || table < 1 || table > kUidTableLast) return -1;
    if (table > kUidTableLastPerArea) return FindIndexByUidAnyArea(table, uid);
    return UidTableFind(table, UidTableGetArea(), uid);
}

int ZWMap::FindIndexByUidAnyArea(int table, uint32_t uid) {
    if (uid == 0 || uid == 0xFFFFFFFFu || table < 1 || table > kUidTableLast) return -1;
    return UidTableFind(table, -1, uid);
}

void ZWMap::ClearUidTables() { UidTableClearAll(); }


void ZWMap::UpdateLiveEnvironmentSettings(int region) {
    const int area = m_currentArea;
    // Nothing is live before an area is chosen: the first update is the first one in the act's rooms.
    if (area < 0) return;
    const ZWRegion* r = GetRegion(region);
    // The region's own record of the current area, else the map's default of that kind.
    auto pick = [&](const auto& column, int32_t index, const auto& fallback) {
        const auto* own = r && index >= 0 ? column.At(area, index) : nullptr;
        return own ? own : &fallback;
    };
    const ZWWaterParams* water = pick(m_waterParams, r ? r->waterParamsIndex : -1, m_defaultWaterParams);
    const ZWFogParams* fog = pick(m_fogParams, r ? r->fogIndex : -1, m_defaultFog);
    const ZWHDRSettings* hdr = pick(m_hdrSettings, r ? r->hdrIndex : -1, m_defaultHDR);
    if (region != m_liveRegion) {
        // The values only: the second record keeps its own uid, runtime word and rectangle.
        auto take = [](ZWWaterParams& to, const ZWWaterParams& from) {
            std::memcpy(to.params1, from.params1, sizeof to.params1);
            std::memcpy(to.params2, from.params2, sizeof to.params2);
        };
        take(m_liveWaterParams[1], *water);
        // The first update of a map starts at the region's values instead of fading in from the defaults.
        if (m_liveRegion == kNoLiveRegion) take(m_liveWaterParams[0], *water);
        m_liveFog[0] = m_liveFog[1] = *fog;
        m_liveHDR[0] = m_liveHDR[1] = *hdr;
        // The region's own ambient-occlusion record, else one that a rectangle of the region names.
        int32_t aoIndex = r ? r->aoIndex : -1;
        for (int k = 0; r && aoIndex < 0 && k < GetRectCount(); ++k)
            if (const ZWRect* rect = GetRect(k); rect && rect->region == region) aoIndex = rect->aoIndex;
        const ZWAOSettings* ao = aoIndex >= 0 ? m_aoSettings.At(area, aoIndex) : nullptr;
        m_liveAmbientOcclusion = ao && ao->word1 != 0 ? 1 : 0;
        m_liveRegion = region;
        // The sequences' "current region" is the one the view stands in.
        m_sequenceKeyState.currentRegion = region;
    }
    ZWWaterParams& live = m_liveWaterParams[0];
    const ZWWaterParams& target = m_liveWaterParams[1];
    for (int i = 0; i < 16; ++i) live.params1[i] = 0.98f * live.params1[i] + 0.02f * target.params1[i];
    for (int i = 0; i < 12; ++i) live.params2[i] = 0.98f * live.params2[i] + 0.02f * target.params2[i];
}
