#include "editorlink/exports/map_query_exports.h"

#include <cstring>

#include "editorlink/exports/connection_exports.h"
#include "editorlink/exports/export_values.h"
#include "game/editor_words.h"
#include "world/map.h"
#include "world/map_records.h"
#include "world/map_streaming.h"
#include "world/sections/word_stream.h"
#include "world/streaming/mesher.h"
#include "world/streaming/packfile_streaming.h"

int32_t g_ZWHiddenEdgeDisplay = 0;

namespace {

void Put3(float* out, float x, float y, float z) {
    if (!out) return;
    out[0] = x, out[1] = y, out[2] = z;
}

uint8_t ColourByte(float v) {
    const float scaled = v * 255.0f;
    if (!(scaled > 0.0f)) return 0;
    return scaled >= 255.0f ? 255 : uint8_t(scaled);
}
void SetLightColour(ZWLight& l, float r, float g, float b, float intensity) {
    const float colour[4] = {r, g, b, intensity};
    l.SetColour(colour);
    EditorRefreshRequests[1] = 1;
}
// Runs f with area made current and back again.
template <class F>
auto InArea(int area, F&& f) {
    ZWMap* m = GetLiveMap();
    const int before = m->GetCurrentArea();
    m->SelectAreaQuiet(area);
    auto r = f();
    m->SelectAreaQuiet(before);
    return r;
}
// The edge part's two end points: its start at the bottom and its end at the top.
int EdgeEnds(int edge, float* start, float* end) {
    Vec3 low, high;
    if (!LiveEdge(edge) || !LiveEdge(edge)->GetEndpoints(low, high)) return 0;
    Put3(start, low.x, low.y, low.z);
    Put3(end, high.x, high.y, high.z);
    return 1;
}

}  // namespace

extern "C" int ZWMapGetArea() { return GetLiveMap() ? GetLiveMap()->GetCurrentArea() : 0; }
extern "C" int ZWMapGetIndexFromUid(uint32_t uid, int table) { return GetLiveMap() ? GetLiveMap()->FindIndexByUid(table, uid) : -1; }

extern "C" uint32_t ZWMapGetLightUid(int i) { return CurrentAreaLight(i) ? CurrentAreaLight(i)->uid : 0u; }
extern "C" int ZWMapGetLightPos(int i, float* out) {
    if (!CurrentAreaLight(i)) return 0;
    PutVec4(out, CurrentAreaLight(i)->position);
    return 1;
}
extern "C" float ZWMapGetLightIntensity(int i) { return CurrentAreaLight(i) ? CurrentAreaLight(i)->Colour()[3] : 0.0f; }
extern "C" void ZWMapSetLightIntensity(int i, float intensity) {
    if (ZWLight* l = CurrentAreaLight(i)) SetLightColour(*l, l->Colour()[0], l->Colour()[1], l->Colour()[2], intensity);
}
extern "C" uint32_t ZWMapGetLightRGB(int i) {
    const ZWLight* l = CurrentAreaLight(i);
    if (!l) return 0;
    const float* c = l->Colour();
    return 0xFF000000u | uint32_t(ColourByte(c[0])) << 16 | uint32_t(ColourByte(c[1])) << 8 | ColourByte(c[2]);
}
extern "C" void ZWMapSetLightRGB(int i, uint32_t rgb) {
    if (ZWLight* l = CurrentAreaLight(i))
        SetLightColour(*l, float((rgb >> 16) & 255u) * 0.003921569f, float((rgb >> 8) & 255u) * 0.003921569f,
                       float(rgb & 255u) * 0.003921569f, l->Colour()[3]);
}
extern "C" float ZWMapGetLightSize(int i) { return CurrentAreaLight(i) ? CurrentAreaLight(i)->radius : 0.0f; }

extern "C" uint32_t ZWMapGetContentUid(int i) { return LiveContent(i) ? LiveContent(i)->uid : 0u; }
extern "C" int ZWMapGetContentPosition(int i, float* out) {
    if (!LiveContent(i)) return 0;
    PutVec4(out, LiveContent(i)->position);
    return 1;
}
extern "C" int ZWMapGetContentOrientation(int i, float* outA, float* outB) {
    if (!LiveContent(i)) return 0;
    PutVec4(outA, LiveContent(i)->orientationA);
    PutVec4(outB, LiveContent(i)->orientationB);
    return 1;
}

extern "C" uint32_t ZWMapGetConnectedContentUid(int i) { return LiveConnectedContent(i) ? LiveConnectedContent(i)->uid : 0u; }
extern "C" int ZWMapGetConnectedContentOrientation(int i, float* outA, float* outB) {
    if (!LiveConnectedContent(i)) return 0;
    PutVec4(outA, LiveConnectedContent(i)->vectors[0]);
    PutVec4(outB, LiveConnectedContent(i)->vectors[1]);
    return 1;
}
extern "C" int ZWMapGetConnectedContentPosition(int i, float* out, int end) {
    const ZWConnectedContent* c = LiveConnectedContent(i);
    if (!c) return 0;
    // The item's length is its value B.
    const float half = WordAsFloat(c->words2[3]) * 0.5f;
    const float s = end == 1 ? half : end == 2 ? -half : 0.0f;
    PutVec4(out, Vec4{c->position.x + c->vectors[0].x * s, c->position.y + c->vectors[0].y * s,
                  c->position.z + c->vectors[0].z * s, c->position.w});
    return 1;
}

extern "C" int ZWMapGetEdgeCount() { return GetLiveMap() ? GetLiveMap()->GetEdgeCount() : 0; }
extern "C" int ZWMapGetEdgeCountForArea(int area) {
    if (!GetLiveMap() || area < 0 || area >= kZWMaxAreas) return 0;
    return InArea(area, [] { return GetLiveMap()->GetEdgeCount(); });
}
extern "C" uint32_t ZWMapGetEdgeUid(int i) { return LiveEdge(i) ? LiveEdge(i)->uid : 0u; }
extern "C" int ZWMapGetEdgeParent(int i) { return LiveEdge(i) ? LiveEdge(i)->rectIndex : -1; }
extern "C" int ZWMapGetEdgeAsset(int i) { return LiveEdge(i) ? LiveEdge(i)->assetRef : -1; }
extern "C" int ZWMapGetEdgeVectors(int i, float* start, float* end) { return GetLiveMap() ? EdgeEnds(i, start, end) : 0; }
extern "C" int ZWMapGetEdgeVectorsForArea(int area, int i, float* start, float* end) {
    if (!GetLiveMap() || area < 0 || area >= kZWMaxAreas) return 0;
    return InArea(area, [&] { return EdgeEnds(i, start, end); });
}

extern "C" int ZWMapGetRectangleCount() { return GetLiveMap() ? GetLiveMap()->GetRectCount() : 0; }
extern "C" uint32_t ZWMapGetRectangleUid(int i) { return LiveRect(i) ? LiveRect(i)->uid : 0u; }
extern "C" int ZWMapGetRectangleAsset(int i, int slot) {
    return LiveRect(i) && (slot == 0 || slot == 1) ? LiveRect(i)->assetRef[slot] : -1;
}
extern "C" int ZWMapGetRectangleRegion(int i) { return LiveRect(i) ? LiveRect(i)->region : -1; }
extern "C" int ZWMapGetRectangleVectors(int i, float* outA, float* outB) {
    const ZWRect* r = LiveRect(i);
    if (!r) return 0;
    Put3(outA, r->x1, r->y1, r->top);
    Put3(outB, r->x2, r->y2, r->base);
    return 1;
}
extern "C" int ZWMapRectAtPoint(const float* p) {
    ZWMap* m = GetLiveMap();
    if (!m || !p) return -1;
    return m->FindRectAtPoint(MakeVec3(p[0], p[1], p[2]), m->m_defaultRangeLow, m->m_defaultRangeHigh);
}
extern "C" int ZWMapRegionAtPoint(const float* p) {
    const int rect = ZWMapRectAtPoint(p);
    return rect >= 0 ? GetLiveMap()->GetRectRegion(rect) : -1;
}

extern "C" int ZWMapGetRegionLightCount(int region) {
    ZWMap* m = GetLiveMap();
    ZWRegion* r = m && region >= -1 && region < m->GetRegionCount() ? m->GetRegion(region) : nullptr;
    return r ? r->lights.Count() : 0;
}
extern "C" int ZWMapGetRegionLightIndex(int region, int i) {
    ZWMap* m = GetLiveMap();
    ZWRegion* r = m && region >= -1 && region < m->GetRegionCount() ? m->GetRegion(region) : nullptr;
    const int32_t* index = r ? r->lights.At(i) : nullptr;
    return index ? *index : -1;
}
extern "C" int ZWMapGetRegionMeshed(int region) {
    ZWMap* m = GetLiveMap();
    ZWRegion* r = m && region >= 0 && region < m->GetRegionCount() ? m->GetRegion(region) : nullptr;
    return r ? int(r->modelsCreated) : 0;
}

extern "C" void ZWMapRemesh() {
    if (ZWMap* m = GetLiveMap()) m->RefreshAllRegions();
}

extern "C" int ZWMapGetRegionModels(int region, uint32_t* out, int capacity) {
    ZWMap* m = GetLiveMap();
    ZWRegion* r = m && region >= 0 && region < m->GetRegionCount() ? m->GetRegion(region) : nullptr;
    if (!r || !out || capacity <= 0) return 0;
    int n = 0;
    for (int i = 0; i < r->items.Count() && n < capacity; ++i)
        if (const ZWRegionItem* item = r->items.At(i); item && item->value > 0) out[n++] = uint32_t(item->value);
    return n;
}

extern "C" void ZWMapUpdateMesher(ZWExportVector viewpoint) {
    ZWMap* m = GetLiveMap();
    if (!m || m->GetCurrentArea() < 0) return;
    uint32_t first = 0;
    std::memcpy(&first, &viewpoint.v[0], sizeof first);
    int32_t wanted[kZWResidentRegionMax];
    const int n = CollectWantedRegions(*m, wanted, kZWResidentRegionMax);
    int32_t regions[kZWResidentRegionMax];
    int count = 0;
    const int at = first == 0xFFFFFFFFu ? -1 : ZWMapRegionAtPoint(viewpoint.v);
    if (at >= 0) regions[count++] = at;
    for (int i = 0; i < n && count < kZWResidentRegionMax; ++i)
        if (wanted[i] != at) regions[count++] = wanted[i];
    m->UpdatePackfiles(count, regions);
    m->UpdateCreateRegionModels();
    ZWRequeueAllDeferredJobs();
}

extern "C" int ZWMapGetHiddenEdgeDisplay() { return g_ZWHiddenEdgeDisplay ? 1 : 0; }
extern "C" void ZWMapSetHiddenEdgeDisplay(int on) { g_ZWHiddenEdgeDisplay = on ? 1 : 0; }
// The content and connected-content switches are bits 0 and 2 of the map's display flags, which the picking reads.
namespace {
uint32_t DisplayFlags() { return GetLiveMap() ? GetLiveMap()->m_editorPicking.displayFlags : 0u; }
void SetDisplayBit(uint32_t bit, int on) {
    if (ZWMap* m = GetLiveMap()) m->m_editorPicking.displayFlags = on ? (DisplayFlags() | bit) : (DisplayFlags() & ~bit);
}
}  // namespace
extern "C" int ZWMapGetContentDisplay() { return int(DisplayFlags() & 1u); }
extern "C" void ZWMapSetContentDisplay(int on) { SetDisplayBit(1u, on); }
extern "C" int ZWMapGetConnectedContentDisplay() { return int(DisplayFlags() & 4u); }
extern "C" void ZWMapSetConnectedContentDisplay(int on) { SetDisplayBit(4u, on); }
