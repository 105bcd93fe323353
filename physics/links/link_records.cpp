#include "physics/links/link_records.h"

#include "world/map.h"
#include "world/uid_table.h"

ZWPhysicsLink* GetLinkRecord(ZWMap* map, int i) { return map ? map->m_constraints.At(map->GetCurrentArea(), i) : nullptr; }

int GetLinkRecordCount(ZWMap* map) {
    if (!map) return 0;
    int a = map->GetCurrentArea();
    return a >= 0 && a < kZWMaxAreas && map->m_constraints.data[a] ? map->m_constraints.count[a] : 0;
}

int ResolveLinkRef(ZWMap* map, int32_t table, uint32_t uid) {
    if (!map || uid == 0 || uid == 0xFFFFFFFFu || table < 1 || table > kUidTableLast) return -1;
    return map->FindIndexByUid(table, uid);
}

int ResolveLinkPart(ZWMap* map, const ZWPhysicsLink& l, int n) {
    return n >= 0 && n < 3 ? ResolveLinkRef(map, l.refTable[n], l.refUid[n]) : -1;
}

bool IsContentHidden(ZWMap* map, int content) {
    const ZWContent* c = map ? map->GetContent(content) : nullptr;
    return c && (c->attributes & 0x4u);
}

ZWSpline* GetLinkSpline(ZWMap* map, int index) { return map ? map->m_splines.At(map->GetCurrentArea(), index) : nullptr; }

Vec3 SplinePointAt(const ZWSpline& spline, float fraction) {
    Vec3 p;
    spline.GetPointAtFraction(fraction, p);
    p.w = 0.0f;
    return p;
}

int LinkRegion(ZWMap* map, const ZWPhysicsLink& l) {
    if (!map) return -1;
    int rect = l.rectUid != 0 && l.rectUid != 0xFFFFFFFFu ? map->FindIndexByUid(kUidRect, l.rectUid) : -1;
    if (rect >= 0) return map->GetRectRegion(rect);
    return map->GetRegionAtFocus(MakeVec3(l.position.x, l.position.y, l.position.z));
}
