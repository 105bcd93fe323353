#include <algorithm>
#include <cmath>

#include "water/water_construction.h"
#include "world/map.h"

WaterRegionShape GatherWaterRegionShape(ZWMap& map, int region) {
    WaterRegionShape shape;
    ZWRegion* reg = map.GetRegion(region);
    if (!reg) return shape;
    for (int i = 0; i < map.GetRectCount(); ++i) {
        const ZWRect* r = map.GetRect(i);
        if (!r || map.GetRectRegion(i) != region) continue;
        float lo = -std::max(r->top, r->base), hi = -std::min(r->top, r->base);
        shape.rects.push_back({r->MinX(), r->MaxX(), r->MinY(), r->MaxY(), lo, hi, r->flags});
    }
    for (int i = 0; i < map.GetEdgeCount(); ++i) {
        const ZWEdge* e = map.GetEdge(i);
        if (!e || !e->rect || map.GetRectRegion(e->rectIndex) != region || e->side < 0 || e->side > 3) continue;
        const ZWRect& r = *e->rect;
        int other = e->neighbourRect >= 0 ? map.GetRectRegion(e->neighbourRect) : -1;
        float line = e->side == 0 ? r.MinX() : e->side == 1 ? r.MinY() : e->side == 2 ? r.MaxX() : r.MaxY();
        if (e->neighbourRect >= 0 && other == region) {
            // An inner join of two of the region's rectangles.
            float lo = (e->side == 0 || e->side == 2) ? r.MinY() : r.MinX();
            shape.seams.push_back({e->offset + lo, e->GetEnd(), line, float(e->side & 1)});
        } else if (other >= 0 && other != region && e->pairedEdge >= 0) {
            // A door or window to another region: every one is an opening, whether or not
            // either side is flooded, so that a closed door walls its span.
            Vec3 low, high;
            map.GetEdgeAssetSpan(i, 0.0f, low, high);
            bool alongY = (e->side & 1) == 0;
            WaterOpening o;
            float a = e->GetStart(), b = e->GetEnd();
            if (e->assetRef != -1 && std::isfinite(low.x) && std::fabs(low.x) < kWaterMaxExtent) {
                a = alongY ? std::min(low.y, high.y) : std::min(low.x, high.x);
                b = alongY ? std::max(low.y, high.y) : std::max(low.x, high.x);
            }
            o.start = a;
            o.end = b;
            o.line = line;
            float h0 = -e->GetBottom(), h1 = -e->GetTop();
            o.sill = o.sillCopy = std::min(h0, h1);
            o.top = std::max(h0, h1);
            o.axis = alongY ? 0 : 1;
            o.edge = e;
            shape.openings.push_back(o);
        }
    }
    for (int k = 0; k < reg->content.Count(); ++k) {
        const ZWContent* item = map.GetContent(*reg->content.At(k));
        if (!item) continue;
        float value = 0.0f;
        if (item->fixedPairs.data && item->fixedPairs.count > 0) value = item->fixedPairs.data[0].value;
        shape.items.push_back({item->position.x, item->position.y, item->position.z, item->flags, value});
    }
    return shape;
}
