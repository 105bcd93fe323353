#include "frontend/hud/region_water.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/core/sync.h"
#include "water/water_grid_manager.h"
#include "world/map.h"
#include "world/water_surface.h"

int (*g_RegionOpeningSource)(const ZWMap& map, int region, std::vector<RegionOpening>& out) = nullptr;
int (*g_RegionOfUid)(const ZWMap& map, uint32_t uid) = nullptr;

namespace {

constexpr float kGravity = 980.0f;
constexpr float kNoGridHeight = 1e10f;

bool Valid(const RegionWaterTable& t, int region) { return region >= 0 && size_t(region) < t.records.size(); }

// The flow of one opening in a step: sqrt(head g) r^2 pi / area dt. A region without floor area takes no flow
// (every step would divide by its zero area and spread infinities to its neighbours).
float Flow(float head, float radius, float area, float dt) {
    if (!(area > 0.0f)) return 0.0f;
    return std::sqrt(head * kGravity) * radius * radius * kPi / area * dt;
}

}  // namespace

int MapRegionOpenings(const ZWMap& constMap, int region, std::vector<RegionOpening>& out) {
    out.clear();
    // The map's look-ups are not const; nothing here writes.
    ZWMap& map = const_cast<ZWMap&>(constMap);
    const KLTArrayOf<int32_t>* list = region >= 0 ? map.GetRegionWaterSources(region) : nullptr;
    const int area = map.GetCurrentArea();
    for (int k = 0; list && k < list->Count(); ++k) {
        const ZWWaterSource* s = map.m_waterSources.At(area, *list->At(k));
        if (!s || !std::isfinite(s->position.x) || !std::isfinite(s->position.y) || !std::isfinite(s->position.z))
            continue;
        RegionOpening o;
        o.flags = WaterSourceFlags(*s);
        o.bottom = s->position.z;
        float r;
        std::memcpy(&r, &s->fileValue2, 4);
        o.radius = r > 0.0f && r < 1e6f ? r : 100.0f;
        o.topOffset = std::isfinite(s->position.w) ? s->position.w : 0.0f;
        std::memcpy(o.linkedRegions, &s->vector, sizeof o.linkedRegions);
        out.push_back(o);
    }
    return int(out.size());
}

int MapRegionOfRectUid(const ZWMap& map, uint32_t uid) {
    return uid ? const_cast<ZWMap&>(map).GetRectAreaByUid(uid) : -1;
}

RegionWaterTable& GameRegionWater() {
    static RegionWaterTable table;
    return table;
}

void BuildRegionWaterLevels(RegionWaterTable& table, std::vector<RegionWaterLevel> records,
                            std::vector<std::vector<RegionOpening>> openings) {
    openings.resize(records.size());
    for (size_t i = 0; i < records.size(); ++i)
        for (const RegionOpening& o : openings[i])
            if ((o.flags & kOpeningOpen) && OpeningKind(o.flags) == 4)
                records[i].level = std::max(records[i].level, o.topOffset - o.bottom);
    table.records = std::move(records);
    table.openings = std::move(openings);
    for (int i = 0; i < 30; ++i) StepRegionWaterLevels(table, 0.1f);
}

void BuildRegionWaterLevels(RegionWaterTable& table, ZWMap* map) {
    FreeRegionWaterLevels(table);
    table.map = map;
    if (!map) return;
    const int count = map->GetRegionCount();
    std::vector<RegionWaterLevel> records(size_t(std::max(count, 0)));
    std::vector<std::vector<RegionOpening>> openings(records.size());
    for (int r = 0; r < count; ++r) {
        RegionWaterLevel& w = records[size_t(r)];
        w = {0.0f, 0.0f, 1e20f, 0, 0};
        for (int k = 0; k < map->GetRegionRectCount(r); ++k) {
            const ZWRect* rect = map->GetRect(map->GetRegionRect(r, k));
            if (!rect) continue;
            if (!w.tag && rect->word2) w.tag = int32_t(rect->word2);
            if (rect->flags & 0x3) continue;
            w.area += std::fabs(rect->x2 - rect->x1) * std::fabs(rect->y2 - rect->y1);
            w.floor = std::min({w.floor, -rect->top, -rect->base});
        }
        w.level = w.floor;
        if (g_RegionOpeningSource) g_RegionOpeningSource(*map, r, openings[size_t(r)]);
    }
    BuildRegionWaterLevels(table, std::move(records), std::move(openings));
    table.map = map;
}

void StepRegionWaterLevels(RegionWaterTable& table, float dt, QenWaterGridManager* grids) {
    for (size_t i = 0; i < table.records.size(); ++i) {
        RegionWaterLevel& w = table.records[i];
        const int region = int(i);
        if (w.coupled && grids) {
            const float h = GetRegionWaterHeight(*grids, region);
            if (h != kNoGridHeight) w.level = h;
        }
        const float start = w.level;
        float L = start;
        int open = 0;
        for (RegionOpening& o : table.openings[i]) {
            const uint32_t kind = OpeningKind(o.flags);
            if (kind == 11) {
                float sum = 0.0f;
                int n = 0;
                for (uint32_t uid : o.linkedRegions) {
                    const int other = uid && table.map && g_RegionOfUid ? g_RegionOfUid(*table.map, uid) : -1;
                    if (Valid(table, other)) sum += table.records[size_t(other)].level, ++n;
                }
                if (!n) {
                    o.flags &= ~kOpeningOpen;
                } else {
                    o.topOffset = 0.01f;
                    o.bottom = -(sum / float(n));
                }
            }
            if (!(o.flags & kOpeningOpen)) continue;
            ++open;
            if (!(o.flags & kOpeningOutflow)) {
                const float target = o.topOffset - o.bottom;
                if (L >= target) continue;
                const float head = target - L;
                if (kind == 0 || kind == 11) L += std::min(Flow(head, o.radius, w.area, dt), head);
                else if (kind == 2 && !w.coupled) L += Flow(head, o.radius, w.area, dt);
            } else {
                if (kind == 1 && w.coupled) continue;
                if (L > -o.bottom) L = std::max(L - Flow(L + o.bottom, o.radius, w.area, dt), -o.bottom);
            }
        }
        w.level = L;
        if (w.coupled && grids) SetRegionWaterGridLevel(*grids, region, !open || L == kNoGridHeight ? 0.0f : L - start, L);
    }
}

void UpdateRegionWaterLevels(RegionWaterTable& table, QenWaterGridManager& grids, float seconds) {
    if (seconds == 0.0f) return;
    ScopedLock lock(WaterGridLock);
    // The heights of the grids' step just waited for (the water's update would take them only after this step).
    for (int i = 0; i < grids.RecordCount(); ++i) grids.UpdateRegionWaterHeight(i);
    for (size_t i = 0; i < table.records.size(); ++i)
        table.records[i].coupled = grids.RegionEntry(int(i)).hasGrids ? 1 : 0;
    StepRegionWaterLevels(table, seconds, &grids);
}

void SizeRegionOpening(RegionWaterTable& table, int region, int opening, float top, float seconds) {
    if (!Valid(table, region) || opening < 0 || size_t(opening) >= table.openings[size_t(region)].size()) return;
    RegionOpening& o = table.openings[size_t(region)][size_t(opening)];
    const RegionWaterLevel& w = table.records[size_t(region)];
    o.topOffset = top;
    const float target = top - o.bottom;
    // A region without floor area cannot fill: its opening keeps radius 0.
    if (w.level > target || seconds <= 0.0f || !(w.area > 0.0f)) {
        if (!(w.area > 0.0f)) o.radius = 0.0f;
        return;
    }
    o.radius = std::sqrt(std::sqrt((target - w.level) * 0.0010204081f) * (w.area / seconds) * 0.63661975f);
}

float GetRegionWaterLevel(const RegionWaterTable& table, int region) {
    return Valid(table, region) ? table.records[size_t(region)].level : 0.0f;
}
void SetRegionWaterLevel(RegionWaterTable& table, int region, float level) {
    if (Valid(table, region)) table.records[size_t(region)].level = level;
}
void SetRegionWaterLevelByTag(RegionWaterTable& table, int32_t tag, float level) {
    for (RegionWaterLevel& w : table.records)
        if (w.tag == tag) {
            w.level = level;
            return;
        }
}
int IsRegionWaterCoupled(const RegionWaterTable& table, int region) {
    return Valid(table, region) ? table.records[size_t(region)].coupled : 0;
}
void SetRegionWaterCoupled(RegionWaterTable& table, int region, int on) {
    if (Valid(table, region)) table.records[size_t(region)].coupled = on ? 1 : 0;
}
int32_t GetRegionWaterTag(const RegionWaterTable* table, int region) {
    return table && Valid(*table, region) ? table->records[size_t(region)].tag : 0;
}
void FreeRegionWaterLevels(RegionWaterTable& table) {
    table.records.clear();
    table.openings.clear();
}
void ResetRegionWaterLevels(RegionWaterTable& table) {
    FreeRegionWaterLevels(table);
    table.map = nullptr;
    table.traceRegion = -1;
}
