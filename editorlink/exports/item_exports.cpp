#include "editorlink/exports/item_exports.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "editorlink/commits/commit_builder.h"
#include "editorlink/exports/export_values.h"
#include "editorlink/net/net_client.h"
#include "editorlink/net_link.h"
#include "game/editor_words.h"
#include "models/instances/model_markers.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "script/classes/binding_accessors.h"
#include "world/map.h"
#include "world/map_records.h"
#include "world/sections/word_stream.h"
#include "world/uid_table.h"

namespace {

constexpr uint32_t kMoveFlagsMarker = 0x12345678u;
constexpr float kSnapDistanceSquared = 1600.0f;  // 40 units

int ClientLoggedIn() { return ZWNetClientStatus().loggedIn; }

uint32_t Word(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}
Vec4 In(const float* v) { return v ? Vec4{v[0], v[1], v[2], v[3]} : Vec4{}; }
Vec4 Axis(const Vec4& p, const Vec4& a, float s) { return {p.x + a.x * s, p.y + a.y * s, p.z + a.z * s, p.w}; }
float Distance2(const Vec4& a, const Vec4& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

int Index(uint32_t uid, int table) { return GetLiveMap() ? GetLiveMap()->FindIndexByUid(table, uid) : -1; }

// The connected item's length is its value B.
float Length(const ZWConnectedContent& c) { return WordAsFloat(c.words2[3]); }
Vec4 End(const ZWConnectedContent& c, int end) {
    const float half = Length(c) * 0.5f;
    return Axis(c.position, c.vectors[0], end == 1 ? half : end == 2 ? -half : 0.0f);
}

// The edge part's two end points: its start at the bottom and its end at the top.
int EdgeEnds(int i, Vec4& start, Vec4& end) {
    Vec3 low, high;
    if (i < 0 || i >= GetLiveMap()->GetEdgeCount() || !GetLiveMap()->GetEdge(i) || !GetLiveMap()->GetEdge(i)->GetEndpoints(low, high))
        return 0;
    start = {low.x, low.y, low.z, 0.0f};
    end = {high.x, high.y, high.z, 0.0f};
    return 1;
}

int Send(const ZWMessage& m) {
    if (!g_ZWItemCommitSink.loggedIn || !g_ZWItemCommitSink.loggedIn()) return 0;
    if (g_ZWItemCommitSink.send) g_ZWItemCommitSink.send(m.data(), m.size());
    return 1;
}

ZWMessage MoveLight(int area, const ZWLight& l) {
    const float* colour = l.Colour();
    const float params[8] = {l.innerRadius, l.radius, l.kind1Radii[0], l.kind1Radii[1],
                             WordAsFloat(l.values[0]), WordAsFloat(l.values[1]), WordAsFloat(l.values[2]), WordAsFloat(l.values[3])};
    Vec4 v1, v2;
    std::memcpy(&v1, l.values5, 16);
    std::memcpy(&v2, l.values5 + 4, 16);
    return CommitMoveLight(area, l.uid, l.position, v1, v2, colour, params);
}

}  // namespace

// The sender is installed with the live map (ZWNetSetLiveMap).
ZWItemCommitSink g_ZWItemCommitSink = {nullptr, ClientLoggedIn};

extern "C" int ZWMapGetItemPosition(uint32_t uid, int table, int end, float* out) {
    const int i = Index(uid, table);
    if (i < 0) return 0;
    switch (table) {
    case kUidRect:
        if (const ZWRect* r = LiveRect(i)) {
            PutVec4(out, Vec4{(r->x1 + r->x2) * 0.5f, (r->y1 + r->y2) * 0.5f, (r->top + r->base) * 0.5f, 0.0f});
            return 1;
        }
        return 0;
    case kUidContent:
        if (const ZWContent* c = LiveContent(i)) return PutVec4(out, c->position), 1;
        return 0;
    case kUidConnectedContent:
        if (const ZWConnectedContent* c = LiveConnectedContent(i)) return PutVec4(out, End(*c, end)), 1;
        return 0;
    case kUidLight:
        if (const ZWLight* l = CurrentAreaLight(i)) return PutVec4(out, l->position), 1;
        return 0;
    case kUidEdge: {
        Vec4 a, b;
        if (!EdgeEnds(i, a, b)) return 0;
        PutVec4(out, Vec4{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f, 0.0f});
        return 1;
    }
    default: return 0;
    }
}

extern "C" float ZWMapGetItemSize(uint32_t uid, int table) {
    const int i = Index(uid, table);
    if (i < 0) return 500.0f;
    switch (table) {
    case kUidRect:
        if (const ZWRect* r = LiveRect(i)) {
            const float x = r->x2 - r->x1, y = r->y2 - r->y1, z = r->base - r->top;
            return std::sqrt(x * x + y * y + z * z);
        }
        break;
    case kUidContent:
        if (const ZWContent* c = LiveContent(i)) {
            const ZWAsset* a = GetContentAsset(c, GetLiveMap());
            const float s = a ? std::fmax(a->size[0], std::fmax(a->size[1], a->size[2])) : 0.0f;
            return s > 0.0f ? s : 500.0f;
        }
        break;
    case kUidConnectedContent:
        if (const ZWConnectedContent* c = LiveConnectedContent(i)) return Length(*c);
        break;
    case kUidLight:
        if (const ZWLight* l = CurrentAreaLight(i)) return l->radius;
        break;
    case kUidEdge: {
        Vec4 a, b;
        if (EdgeEnds(i, a, b)) return std::sqrt(Distance2(a, b)) * 0.5f;
        break;
    }
    default: break;
    }
    return 500.0f;
}

extern "C" int ZWMapGetItemOrientation(uint32_t uid, int table, float* outA, float* outB) {
    const int i = Index(uid, table);
    if (i < 0) return 0;
    if (table == kUidContent) {
        const ZWContent* c = LiveContent(i);
        if (!c) return 0;
        PutVec4(outA, c->orientationA);
        PutVec4(outB, c->orientationB);
        return 1;
    }
    if (table == kUidConnectedContent) {
        const ZWConnectedContent* c = LiveConnectedContent(i);
        if (!c) return 0;
        PutVec4(outA, c->vectors[0]);
        PutVec4(outB, c->vectors[1]);
        return 1;
    }
    return 0;
}

extern "C" int ZWMapSetItemOrientation(uint32_t uid, int table, int, const float* a, const float* b) {
    const int i = Index(uid, table);
    if (table != kUidContent || i < 0 || !a || !b) return 0;
    ZWContent* c = LiveContent(i);
    if (!c) return 0;
    return GetLiveMap()->SetContentTransform(In(b), In(a), c) ? 1 : 0;
}

void SnapConnectedContent(ZWMap& map, int item, int end) {
    ZWConnectedContent* self = map.m_connectedContent.At(map.GetCurrentArea(), item);
    if (!self) return;
    const int rect = map.FindRectAtPoint(MakeVec3(self->position.x, self->position.y, self->position.z),
                                         map.m_defaultRangeLow, map.m_defaultRangeHigh);
    ZWRegion* region = rect >= 0 ? map.GetRegion(map.GetRectRegion(rect)) : nullptr;
    if (!region) return;
    Vec4 position = self->position;
    float length = Length(*self);
    const Vec4 axis = self->vectors[0];
    for (int k = 0; k < region->connectedContent.Count(); ++k) {
        const int32_t* other = region->connectedContent.At(k);
        if (!other || *other == item) continue;
        const ZWConnectedContent* o = map.m_connectedContent.At(map.GetCurrentArea(), *other);
        if (!o) continue;
        const Vec4 mine[2] = {Axis(position, axis, length * 0.5f), Axis(position, axis, -length * 0.5f)};
        const Vec4 theirs[2] = {End(*o, 1), End(*o, 2)};
        // Closest pair; ties in the order 1-1, 1-2, then this end 2 with the nearer of the other's ends.
        int mineEnd = 1, theirEnd = 1;
        float best = Distance2(mine[0], theirs[0]);
        if (Distance2(mine[0], theirs[1]) < best) best = Distance2(mine[0], theirs[1]), theirEnd = 2;
        const int near2 = Distance2(mine[1], theirs[0]) <= Distance2(mine[1], theirs[1]) ? 1 : 2;
        if (Distance2(mine[1], theirs[near2 - 1]) < best)
            best = Distance2(mine[1], theirs[near2 - 1]), mineEnd = 2, theirEnd = near2;
        const float dot = axis.x * o->vectors[0].x + axis.y * o->vectors[0].y + axis.z * o->vectors[0].z;
        if (!(best < kSnapDistanceSquared) || dot > 0.0f) continue;
        const Vec4 from = mine[mineEnd - 1], to = theirs[theirEnd - 1];
        const Vec4 offset = {to.x - from.x, to.y - from.y, to.z - from.z, 0.0f};
        if (end == 3) {
            position = {position.x + offset.x, position.y + offset.y, position.z + offset.z, position.w};
        } else if (end == theirEnd) {
            const float o1 = axis.x * offset.x + axis.y * offset.y + axis.z * offset.z;
            position = Axis(position, axis, o1 * 0.5f);
            length += end == 1 ? o1 : -o1;
        }
    }
    self->position = position;
    self->words2[3] = Word(length);
}

extern "C" int ZWMapSetItemPosition(uint32_t uid, int table, int end, const float* position, const float* anchor,
                                    int* moved, int noSnap) {
    const int i = Index(uid, table);
    if (i < 0 || !position) return 0;
    const Vec4 p = In(position);
    switch (table) {
    case kUidContent: {
        ZWContent* c = LiveContent(i);
        if (!c) return 0;
        c->position = c->savedPosition = p;
        // The model follows through the content's transform.
        GetLiveMap()->SetContentTransform(c->orientationB, c->orientationA, c);
        return 1;
    }
    case kUidConnectedContent: {
        ZWConnectedContent* c = LiveConnectedContent(i);
        if (!c) return 0;
        c->position = p;
        if (!noSnap) SnapConnectedContent(*GetLiveMap(), i, end);
        (void)anchor;
        if (moved) *moved = 1;
        return 1;
    }
    case kUidLight: {
        ZWLight* l = CurrentAreaLight(i);
        if (!l) return 0;
        l->position = l->savedPosition = p;
        EditorRefreshRequests[1] = 1;
        return 1;
    }
    default: return 0;
    }
}

extern "C" int ZWMapCommitItemChange(uint32_t uid, int table, int, int mode) {
    const int i = Index(uid, table);
    if (i < 0) return -1;
    const int area = GetLiveMap()->GetCurrentArea();
    if (table == kUidContent && mode == 0) {
        const ZWContent* c = LiveContent(i);
        if (!c) return -1;
        return Send(CommitMoveContent(area, c->uid, c->position, MakeVec3(c->orientationA.x, c->orientationA.y, c->orientationA.z),
                                      MakeVec3(c->orientationB.x, c->orientationB.y, c->orientationB.z), kMoveFlagsMarker,
                                      c->flags & ~0x30000u));
    }
    if (table == kUidConnectedContent && mode == 0) {
        const ZWConnectedContent* c = LiveConnectedContent(i);
        if (!c) return -1;
        return Send(CommitMoveConnectedContent(area, c->uid, c->position, c->vectors[0], c->vectors[1], c->words2[2],
                                               WordAsFloat(c->words2[3])));
    }
    if (table == kUidLight && (mode == 0 || mode == 1)) {
        const ZWLight* l = CurrentAreaLight(i);
        if (!l) return -1;
        return Send(MoveLight(area, *l));
    }
    return i;
}

extern "C" int ZWMapCommitItemColour(uint32_t uid, int table, int, int flag) {
    const int i = Index(uid, table);
    if (i < 0) return -1;
    if (table == kUidLight && flag == 0) {
        const ZWLight* l = CurrentAreaLight(i);
        return l ? Send(MoveLight(GetLiveMap()->GetCurrentArea(), *l)) : -1;
    }
    return i;
}

namespace {
uint32_t g_highlighted = 0;
constexpr uint32_t kHighlightContentFlag = 0x100u;
}  // namespace

uint32_t RegionItemUid(ZWMap& map, const ZWRegionItem& item) {
    switch (item.flags & 0xFu) {
    case 1:
    case 2:
    case 4:
    case 5:
    case 8: return item.userWords[kZWRegionItemOwnerUidWord];  // the mesher's models of an edge or a rectangle
    case 3: return item.user;  // an edge part's model keeps the part's uid
    case 6: {
        const ZWContent* c = map.GetContent(int(item.user));
        return c ? c->uid : 0;
    }
    case 7: {
        const ZWConnectedContent* c = map.GetConnectedContent(int(item.user));
        return c ? c->uid : 0;
    }
    default: return 0;
    }
}

uint32_t ZWHighlightedUid() { return g_highlighted; }

namespace {
ZWRegion* HighlightRegion(ZWMap* map, int region) {
    return map && region >= 0 && region < map->GetRegionCount() ? map->GetRegion(region) : nullptr;
}
// The region items a highlight looks at: edge parts' models (kinds 1-3 and 8), rectangles' (4), content (6) and
// connected content (7).
bool IsHighlightKind(uint32_t kind) { return (kind >= 1 && kind <= 4) || kind == 6 || kind == 7 || kind == 8; }
}  // namespace

extern "C" void ZWSetRenderHighlight(int region, uint32_t uid) {
    ZWMap* map = GetLiveMap();
    ZWRegion* r = HighlightRegion(map, region);
    if (!r) return;
    static const float kHighlight[4] = {4.0f, 0.0f, 0.0f, 1.0f}, kFlagged[4] = {1.0f, 0.0f, 1.0f, 0.5f};
    for (int i = 0; i < r->items.Count(); ++i) {
        const ZWRegionItem* item = r->items.At(i);
        if (!item || item->value <= 0) continue;
        const uint32_t kind = item->flags & 0xFu;
        if (!IsHighlightKind(kind)) continue;
        const uint32_t itemUid = RegionItemUid(*map, *item);
        const int32_t handle = item->value;
        const ZWContent* content = kind == 6 ? map->GetContent(int(item->user)) : nullptr;
        if (itemUid && itemUid == uid) SetModelInstanceTintParameters(handle, kHighlight);
        else if (content && (content->flags & kHighlightContentFlag)) SetModelInstanceTintParameters(handle, kFlagged);
        else if (itemUid && itemUid == g_highlighted) RestoreModelInstanceTintParameters(handle);
    }
    g_highlighted = uid;
}

namespace {
std::mutex g_extrasLock;
std::vector<ZWHighlightLine> g_extraLines;
uint32_t g_extrasUid = 0;

Vec3 ToWorld(const Matrix4& m, const Vec4& p) {
    return MakeVec3(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + p.w * m.m[3][0],
                    p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + p.w * m.m[3][1],
                    p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + p.w * m.m[3][2]);
}
}  // namespace

extern "C" void ZWRenderHighlightExtras(int region, uint32_t uid, int flags) {
    std::vector<ZWHighlightLine> lines;
    ZWMap* map = GetLiveMap();
    ZWRegion* r = (flags & 1) ? HighlightRegion(map, region) : nullptr;
    for (int i = 0; r && i < r->items.Count(); ++i) {
        const ZWRegionItem* item = r->items.At(i);
        if (!item || item->value <= 0 || !IsHighlightKind(item->flags & 0xFu)) continue;
        if (RegionItemUid(*map, *item) != uid || uid == 0) continue;
        const std::vector<ModelMarker> markers = GetModelInstanceMarkers(item->value);
        Matrix4 world;
        if (markers.empty() || !GetModelInstanceMatrix(item->value, &world)) continue;
        for (const ModelMarker& k : markers) {
            const Vec4 tip = {k.point.x + 10.0f * k.direction.x, k.point.y + 10.0f * k.direction.y,
                              k.point.z + 10.0f * k.direction.z, 1.0f};
            lines.push_back({{ToWorld(world, {k.point.x, k.point.y, k.point.z, 1.0f}), ToWorld(world, tip)}});
        }
    }
    std::lock_guard<std::mutex> lock(g_extrasLock);
    g_extraLines = std::move(lines);
    g_extrasUid = uid;
}

std::vector<ZWHighlightLine> ZWHighlightExtraLines() {
    std::lock_guard<std::mutex> lock(g_extrasLock);
    return g_extraLines;
}

uint32_t ZWHighlightExtrasUid() {
    std::lock_guard<std::mutex> lock(g_extrasLock);
    return g_extrasUid;
}
