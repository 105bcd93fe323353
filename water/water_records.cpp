// Region water records: the level table of a region's stepped basins and the one water height
// its volume gives, the per-frame statistics, the region queries, the connection that joins two
// pools of a region, and the map items that drive a region's water.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/core/random.h"
#include "water/spray_pool.h"
#include "water/water_grid_manager.h"
#include "water/water_particles.h"
#include "water/water_items.h"
#include "world/map.h"
#include "world/water_surface.h"

uint32_t HashFourBytes(uint32_t h, uint32_t word) {
    uint8_t b[4];
    std::memcpy(b, &word, 4);
    for (uint8_t v : b) {
        h = h + uint32_t(v) * 0x20001u;
        h = ((h ^ (h >> 2)) * 31u) + v;
    }
    return h;
}

int QenWaterGridManager::BuildRegionWaterLevels(int ri) {
    RegionWaterRecord& r = m_records[ri];
    r.levelCount = 0;
    float lowest = 1e20f, highest = -1e20f;
    for (int k = 0; k < r.gridCount; ++k) {
        const WaterGrid& g = *m_grids[r.firstGrid + k];
        lowest = std::min(lowest, g.floor);
        highest = std::max(highest, g.floor);
    }
    if (r.gridCount == 0) return UpdateRegionWaterHeight(ri);
    float e = lowest;
    while (!(e > highest) && r.levelCount <= 15) {
        int n = r.levelCount;
        r.levelHeight[n] = e;
        r.levelArea[n] = n ? r.levelArea[n - 1] : 0.0f;
        float next = 1e10f;
        for (int k = 0; k < r.gridCount; ++k) {
            const WaterGrid& g = *m_grids[r.firstGrid + k];
            if (g.floor == e) r.levelArea[n] += float(g.rows) * float(g.cols) * g.cellSize * g.cellSize;
            if (g.floor > e) next = std::min(next, g.floor);
        }
        ++r.levelCount;
        e = next;
    }
    return UpdateRegionWaterHeight(ri);
}

int QenWaterGridManager::UpdateRegionWaterHeight(int ri) {
    RegionWaterRecord& r = m_records[ri];
    double V = 0.0;
    for (int k = 0; k < r.gridCount; ++k) V += m_grids[r.firstGrid + k]->volume;
    double depth = 0.0;
    int j = 0;
    for (; j < r.levelCount; ++j) {
        double gap = j + 1 < r.levelCount ? double(r.levelHeight[j + 1]) - r.levelHeight[j] : 1e20;
        double area = r.levelArea[j];
        if (area > 0.0 && V / area > gap) {
            depth += gap;
            V -= area * gap;
            continue;
        }
        if (area > 0.0) depth += V / area;
        break;
    }
    r.waterHeight = float(double(r.levelHeight[0]) + depth);
    return j;
}

void QenWaterGridManager::UpdateRegionWaterLevels(float) {
    for (uint32_t i = 0; i < m_recordCount; ++i) {
        const RegionWaterRecord& r = m_records[i];
        WaterRegionTableEntry& e = RegionEntry(r.regionId);
        if (!e.hasGrids) continue;
        e.level = GetRegionWaterHeight(*this, r.regionId);
        // A change handed to the grids since their last step (the game's region level step, a moved level marker)
        // is still theirs to apply, at the level it was handed with; else they hold where they are.
        bool pending = false;
        for (int k = 0; k < r.gridCount; ++k) pending |= Grid(r.firstGrid + k)->levelChange != 0.0f;
        if (!pending) SetRegionWaterGridLevel(*this, r.regionId, 0.0f, e.level);
    }
}

// --- Queries over the records ------------------------------------------------------------------

namespace {
const RegionWaterRecord* FirstMatch(const QenWaterGridManager& m, int region) {
    for (int i = 0; i < m.RecordCount(); ++i)
        if (m.Record(i).regionId == region) return &m.Record(i);
    return nullptr;
}
const RegionWaterRecord* LastMatch(const QenWaterGridManager& m, int region) {
    const RegionWaterRecord* found = nullptr;
    for (int i = 0; i < m.RecordCount(); ++i)
        if (m.Record(i).regionId == region) found = &m.Record(i);
    return found;
}
}  // namespace

float GetRegionWaterHeight(const QenWaterGridManager& m, int region) {
    const RegionWaterRecord* r = FirstMatch(m, region);
    return r ? r->waterHeight : 0.0f;
}
float GetRegionWaterFlow(const QenWaterGridManager& m, int region) {
    const RegionWaterRecord* r = LastMatch(m, region);
    return r ? r->totalVolume : 0.0f;
}
bool IsRegionWaterFlowing(const QenWaterGridManager& m, int region) {
    for (int i = 0; i < m.RecordCount(); ++i) {
        const RegionWaterRecord& r = m.Record(i);
        if (r.regionId == region && r.totalVolume > 5.0f * r.totalArea) return true;
    }
    return false;
}
float GetRegionWaterTurbulence(const QenWaterGridManager& m, int region) {
    const RegionWaterRecord* r = LastMatch(m, region);
    return r ? r->turbulence : 0.0f;
}
int GetRegionWaterGridCount(const QenWaterGridManager& m, int region) {
    const RegionWaterRecord* r = FirstMatch(m, region);
    return r ? std::min(r->gridCount, 16) : 0;
}
bool IsRegionWaterGridFlagged(const QenWaterGridManager& m, int region) {
    const RegionWaterRecord* r = FirstMatch(m, region);
    if (!r) return false;
    for (int k = 0; k < r->gridCount; ++k)
        if (m.Grid(r->firstGrid + k)->waterFlag) return true;
    return false;
}
void MarkRegionWaterRecord(QenWaterGridManager& m, int region) {
    for (int i = 0; i < m.RecordCount(); ++i)
        if (m.RecordAt(i).regionId == region) m.RecordAt(i).mapMarker = 1;
}
void SetRegionWaterTurbulence(QenWaterGridManager& m, int region, float value) {
    if (!std::isfinite(value)) return;
    for (int i = 0; i < m.RecordCount(); ++i)
        if (m.RecordAt(i).regionId == region) m.RecordAt(i).turbulence = value;
}
void SetRegionWaterGridLevel(QenWaterGridManager& m, int region, float value, float level) {
    const RegionWaterRecord* r = FirstMatch(m, region);
    if (!r) return;
    for (int k = 0; k < r->gridCount; ++k) {
        WaterGrid& g = *m.Grid(r->firstGrid + k);
        g.levelTarget = level;
        g.levelChange = level > g.floor ? value : 0.0f;
    }
}
int GetRegionWaterSample(const QenWaterGridManager& m, int region, int index, WaterRegionSample& out) {
    if (index < 0 || index >= 16) {
        out.volume = out.turbulence = out.total = 0.0f;
        return 0;
    }
    int written = 0;
    for (int i = 0; i < m.PublishedRecordCount() && i < m.RecordCount(); ++i) {
        const RegionWaterRecord& r = m.Record(i);
        if (r.regionId != region) continue;
        if (r.gridCount <= 16 && index < r.gridCount) {
            const WaterGrid* g = m.Grid(r.firstGrid + index);
            if (!g) continue;
            out.volume = g->published.volume;
            out.turbulence = g->published.turbulence;
            out.total = float(g->rows) * float(g->cols) * g->published.turbulence;
            out.boxMin = g->published.boundsMin;
            out.boxMax = g->published.boundsMax;
            written = 1;
            continue;
        }
        if (r.gridCount <= 16) continue;
        // More than 16 grids: the region's extent in 4 x 4 parts, each grid's water box weighted by the
        // share of it that lies in the part.
        float x0 = 1e20f, y0 = 1e20f, x1 = -1e20f, y1 = -1e20f;
        for (int k = r.firstGrid; k < r.firstGrid + r.gridCount; ++k) {
            const WaterGrid* g = m.Grid(k);
            if (!g) continue;
            x0 = std::min(x0, g->originX), y0 = std::min(y0, g->originY);
            x1 = std::max(x1, g->originX + g->sizeX), y1 = std::max(y1, g->originY + g->sizeY);
        }
        const float qx = (x1 - x0) * 0.25f, qy = (y1 - y0) * 0.25f;
        const float px0 = x0 + qx * float(index >> 2), py0 = y0 + qy * float(index & 3);
        const float px1 = px0 + qx, py1 = py0 + qy;
        double sw = 0.0, sv = 0.0, st = 0.0;
        Vec4 lo = {1e20f, 1e20f, 1e20f, 0.0f}, hi = {-1e20f, -1e20f, -1e20f, 0.0f};
        for (int k = r.firstGrid; k < r.firstGrid + r.gridCount; ++k) {
            const WaterGrid* g = m.Grid(k);
            if (!g || g->published.volume == 0.0f) continue;
            const Vec4 &a = g->published.boundsMin, &b = g->published.boundsMax;
            const double area = double(b.x - a.x) * double(b.y - a.y);
            if (!(area > 0.0)) continue;
            const float cx0 = std::max(a.x, px0), cy0 = std::max(a.y, py0);
            const float cx1 = std::min(b.x, px1), cy1 = std::min(b.y, py1);
            if (!(cx1 > cx0 && cy1 > cy0)) continue;
            const double f = double(cx1 - cx0) * double(cy1 - cy0) / area;
            const double w = double(g->rows) * g->cols * f;
            sw += w, sv += double(g->published.volume) * w, st += double(g->published.turbulence) * w;
            lo = {std::min(lo.x, cx0), std::min(lo.y, cy0), std::min(lo.z, std::min(a.z, b.z)), 0.0f};
            hi = {std::max(hi.x, cx1), std::max(hi.y, cy1), std::max(hi.z, std::max(a.z, b.z)), 0.0f};
        }
        if (sw > 0.0) {
            out.volume = float(sv / sw);
            out.turbulence = float(st / sw);
            out.total = float(sw) * out.turbulence;
            out.boxMin = lo;
            out.boxMax = hi;
        } else {
            out.volume = out.turbulence = out.total = 0.0f;
        }
        written = 1;
    }
    if (!written) out.volume = out.turbulence = out.total = 0.0f;
    return written;
}
int GetRegionWaterBounds(const QenWaterGridManager& m, float out[8], int region) {
    const RegionWaterRecord* r = LastMatch(m, region);
    if (!r) return 0;
    if (r->hasBounds) {
        std::memcpy(out, r->boundsMin, 4 * sizeof(float));
        std::memcpy(out + 4, r->boundsMax, 4 * sizeof(float));
    }
    return r->hasBounds;
}
void ResetWaterGridOpeningMarks(QenWaterGridManager& m) {
    for (uint32_t i = 0; i < m.GridCount(); ++i) {
        WaterGrid& g = *m.Grid(int(i));
        for (uint32_t o = 0; o < g.openingCount; ++o) g.openings[o].cachedAsset = nullptr;
    }
}

// --- Connections ---------------------------------------------------------------------------------

void QenWaterGridManager::BuildRegionWaterConnection(int ri) {
    RegionWaterRecord& r = m_records[ri];
    r.presetLevel = RegionEntry(r.regionId).level;
    r.sideACount = r.sideBCount = 0;
    if (!map) return;
    WaterMapItem items[2];
    int count = 0;
    for (const WaterMapItem& it : GatherWaterMapItems(*map, r.regionId))
        if (it.Kind() == 5) {
            if (count < 2) items[count] = it;
            ++count;
        }
    if (count != 2) return;
    struct Line {
        float dist = 1e20f;
        int axis = -1;
        float line = 0.0f, start = 0.0f, end = 0.0f;
    } best[2];
    for (int e = 0; e < map->GetEdgeCount(); ++e) {
        const ZWEdge* edge = map->GetEdge(e);
        if (!edge || !edge->rect || map->GetRectRegion(edge->rectIndex) != r.regionId || edge->pairedEdge < 0) continue;
        int axis = edge->side & 1;  // 0 a line of constant x
        const ZWRect& rc = *edge->rect;
        float line = edge->side == 0 ? rc.MinX() : edge->side == 1 ? rc.MinY() : edge->side == 2 ? rc.MaxX() : rc.MaxY();
        float lo = axis == 0 ? rc.MinY() : rc.MinX();
        float start = lo + edge->offset, end = edge->GetEnd();
        for (int k = 0; k < 2; ++k) {
            int dominant = std::fabs(items[k].dirX) > std::fabs(items[k].dirY) ? 0 : 1;
            if (dominant != axis) continue;
            float d = std::fabs((axis == 0 ? items[k].x : items[k].y) - line);
            if (d < best[k].dist) best[k] = {d, axis, line, start, end};
            else if (d == best[k].dist && axis == best[k].axis && line == best[k].line) {
                best[k].start = std::min(best[k].start, start);
                best[k].end = std::max(best[k].end, end);
            }
        }
    }
    r.connectionItemA = items[0].source;
    r.connectionItemB = items[1].source;
    for (int k = 0; k < 2; ++k) {
        WaterConnectionEntry* side = k == 0 ? r.sideA : r.sideB;
        int32_t& n = k == 0 ? r.sideACount : r.sideBCount;
        n = 0;
        if (best[k].axis < 0) continue;
        for (int gi = 0; gi < r.gridCount && n < 8; ++gi) {
            const WaterGrid& g = *m_grids[r.firstGrid + gi];
            int code = -1;
            if (best[k].axis == 1) {
                bool inRange = g.originX >= best[k].start && g.originX <= best[k].end;
                if (g.originY == best[k].line && inRange) code = 0;
                else if (g.originY + float(g.rows) * g.cellSize == best[k].line && inRange) code = 1;
            } else {
                bool inRange = g.originY >= best[k].start && g.originY <= best[k].end;
                if (g.originX == best[k].line && inRange) code = 2;
                else if (g.originX + float(g.cols) * g.cellSize == best[k].line && inRange) code = 3;
            }
            if (code >= 0) side[n++] = {gi, code};
        }
    }
    const WaterMapItem& d = items[0].dirX * items[0].dirX + items[0].dirY * items[0].dirY >
                                    items[1].dirX * items[1].dirX + items[1].dirY * items[1].dirY
                                ? items[0]
                                : items[1];
    auto value = [&](const WaterConnectionEntry* side, int n) {
        if (!n) return 0.0f;
        static const float normal[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        const float* nv = normal[side[0].edgeCode];
        return nv[0] * d.dirY + nv[1] * d.dirX;
    };
    float A = value(r.sideA, r.sideACount), B = value(r.sideB, r.sideBCount);
    if (std::fabs(A) < std::fabs(B)) A = -B;
    else B = -A;
    r.sideAVelocity = A;
    r.sideBVelocity = B;
}

void QenWaterGridManager::ApplyRegionWaterConnection(int ri) {
    RegionWaterRecord& r = m_records[ri];
    if (!r.sideACount || !r.connectionItemA || !r.connectionItemB) return;
    if (!(WaterItemFlags(*r.connectionItemA) & 2u) || !(WaterItemFlags(*r.connectionItemB) & 2u)) return;
    double length[2] = {}, sum[2] = {};
    auto edgeCells = [](const WaterGrid& g, int code) { return code < 2 ? g.cols : g.rows; };
    auto cellOf = [](const WaterGrid& g, int code, int t, int32_t& x, int32_t& y) {
        x = code < 2 ? t : (code == 2 ? 0 : g.cols - 1);
        y = code < 2 ? (code == 0 ? 0 : g.rows - 1) : t;
    };
    for (int k = 0; k < 2; ++k) {
        const WaterConnectionEntry* side = k == 0 ? r.sideA : r.sideB;
        int n = k == 0 ? r.sideACount : r.sideBCount;
        for (int e = 0; e < n; ++e) {
            const WaterGrid& g = *m_grids[r.firstGrid + side[e].gridOffset];
            int cells = edgeCells(g, side[e].edgeCode);
            length[k] += double(cells) * g.cellSize;
            for (int t = 0; t < cells; ++t) {
                int32_t x, y;
                cellOf(g, side[e].edgeCode, t, x, y);
                float s = g.flat ? g.flatDepth + g.flatGround : g.depth[g.current][g.Index(x, y)] + g.ground[g.Index(x, y)];
                sum[k] += double(s) * g.cellSize;
            }
        }
    }
    if (!(length[0] + length[1] > 0.0)) return;
    float L = float((sum[0] + sum[1]) / (length[0] + length[1]));
    for (int k = 0; k < 2; ++k) {
        const WaterConnectionEntry* side = k == 0 ? r.sideA : r.sideB;
        int n = k == 0 ? r.sideACount : r.sideBCount;
        float v = k == 0 ? r.sideAVelocity : r.sideBVelocity;
        for (int e = 0; e < n; ++e) {
            WaterGrid& g = *m_grids[r.firstGrid + side[e].gridOffset];
            if (g.flat) continue;
            int code = side[e].edgeCode;
            float sv = (code == 0 || code == 2) ? v : -v;
            int cells = edgeCells(g, code);
            for (int t = 0; t <= cells; ++t) {
                int32_t x, y;
                cellOf(g, code, std::min(t, cells), x, y);
                if (code < 2) x = t;  // the next cell along the edge reaches into the ghost ring
                else y = t;
                int64_t i = g.Index(x, y);
                float d = std::max(L - g.ground[i], 0.001f);
                g.depth[g.current][i] = d;
                if (code < 2) {
                    g.velocityY[i] = sv;
                    g.flowY[g.current][i] = d * sv;
                } else {
                    g.velocityX[i] = sv;
                    g.flowX[g.current][i] = d * sv;
                }
            }
        }
    }
}

// --- Roaming points ------------------------------------------------------------------------------
// Their rates and places draw from the water's own generator, as the fountain's do: what the physics step's worker
// draws from the shared one at the same time does not move them, nor do they move gameplay's draws.

void QenWaterGridManager::InitRegionRoamingPoints(int ri) {
    RegionWaterRecord& r = m_records[ri];
    r.roamingCount = 0;
    if (!map) return;
    for (const WaterMapItem& it : GatherWaterMapItems(*map, r.regionId)) {
        if (it.Kind() != 6 || r.roamingCount >= kWaterMaxRoamingPoints) continue;
        WaterRoamingPoint& p = r.roaming[r.roamingCount++];
        p.source = it.source;
        p.timer = 0.0f;
        p.rate = 1.0f / (10.0f + 20.0f * itemRandom.Float());
        p.x = it.x;
        p.y = it.y;
    }
}

void QenWaterGridManager::PlaceRoamingPoint(int ri, WaterRoamingPoint& p, float radius) {
    RegionWaterRecord& r = m_records[ri];
    if (r.gridCount <= 0) return;
    const WaterGrid& g = *m_grids[r.firstGrid + itemRandom.Int(r.gridCount)];
    float left = g.originX, right = g.originX + float(g.cols) * g.cellSize;
    float bottom = g.originY, top = g.originY + float(g.rows) * g.cellSize;
    const bool flat = g.flat || !g.wallX;
    if (flat || g.GetWallX(0, g.rows / 2)) left += radius;
    if (flat || g.GetWallX(g.cols, g.rows / 2)) right -= radius;
    if (flat || g.GetWallY(g.cols / 2, 0)) bottom += radius;
    if (flat || g.GetWallY(g.cols / 2, g.rows)) top -= radius;
    if (left > right) left = right = g.originX + g.sizeX * 0.5f;
    if (bottom > top) bottom = top = g.originY + g.sizeY * 0.5f;
    p.x = left + (right - left) * itemRandom.Float();
    p.y = bottom + (top - bottom) * itemRandom.Float();
}

void QenWaterGridManager::UpdateRegionRoamingPoints(int ri) {
    RegionWaterRecord& r = m_records[ri];
    for (int k = 0; k < r.roamingCount; ++k) {
        WaterRoamingPoint& p = r.roaming[k];
        p.timer += p.rate;
        if (!(p.timer > 1.0f)) continue;
        p.timer = 0.0f;
        p.rate = 1.0f / (10.0f + 20.0f * itemRandom.Float());
        PlaceRoamingPoint(ri, p, p.source ? MakeWaterMapItem(*p.source).radius : 0.0f);
    }
}

int QenWaterGridManager::FindNearestGridAtHeight(float x, float y, float h) const {
    int best = -1;
    float bestDistance = 1e30f;
    for (uint32_t i = 0; i < m_gridCount; ++i) {
        const WaterGrid& g = *m_grids[i];
        if (!(h >= std::min(g.floor, g.top) && h <= std::max(g.floor, g.top))) continue;
        const float dx = std::max({g.originX - x, x - (g.originX + g.sizeX), 0.0f});
        const float dy = std::max({g.originY - y, y - (g.originY + g.sizeY), 0.0f});
        const float d = std::max(dx, dy);
        if (d < bestDistance) {
            bestDistance = d;
            best = int(i);
            if (d == 0.0f) break;
        }
    }
    return best;
}

void QenWaterGridManager::ApplyFountain(const WaterMapItem& it) {
    const float R = it.radius;
    for (int n = 0; n < 10; ++n) {
        float u, v;
        do {
            u = itemRandom.Float() * 2.0f - 1.0f;
            v = itemRandom.Float() * 2.0f - 1.0f;
        } while (u * u + v * v > 1.0f);
        int32_t gi, cx, cy;
        if (!FindCellAtPoint({it.x + u * R, it.y + v * R, -it.z, 0.0f}, gi, cx, cy)) continue;
        WaterGrid& g = *m_grids[gi];
        if (g.flat || !g.depth[0] || !g.Inside(cx, cy)) continue;
        const int64_t i = g.Index(cx, cy);
        g.velocityX[i] += u * R;
        g.velocityY[i] += v * R;
        float* d = g.depth[g.current];
        g.flowX[g.current][i] = d[i] * g.velocityX[i];
        g.flowY[g.current][i] = d[i] * g.velocityY[i];
        const Vec4 P = {it.x + u * R, it.y + v * R, -it.z, 0.0f};
        if (m_sprayPool) SpawnSprayParticle(*m_sprayPool, gi, cx, cy, 80.0f, 0, 1, P, u * R, v * R, itemRandom);
        if (particles)
            particles->SpawnWaterParticle(itemRandom, -1, P.x, P.y, g.SavedDepthAt(i) + g.GroundAt(i) + 20.0f, 0.0f, u * R, v * R,
                             20.0f + 50.0f * itemRandom.Float());
    }
}

// --- Map items -----------------------------------------------------------------------------------

void QenWaterGridManager::ApplyMapItems(int ri) {
    RegionWaterRecord& r = m_records[ri];
    ApplyRegionWaterConnection(ri);
    // Like the fountains, the roaming points move on only in frames that step.
    if (itemStepTime != 0.0f) UpdateRegionRoamingPoints(ri);
    for (int k = 0; k < r.gridCount; ++k) m_grids[r.firstGrid + k]->forcePointCount = 0;
    if (!map) return;
    std::vector<WaterMapItem> items = GatherWaterMapItems(*map, r.regionId);
    // A roaming jet acts where its point has gone, with its point's timer.
    for (WaterMapItem& it : items)
        for (int k = 0; k < r.roamingCount; ++k)
            if (it.Kind() == 6 && r.roaming[k].source == it.source) {
                it.x = r.roaming[k].x;
                it.y = r.roaming[k].y;
                it.timer = r.roaming[k].timer;
            }
    for (int i = 0;; ++i) {
        WaterMapItem extra;
        if (!GetGameWaterItem(i, -playerDepthForItems, extra)) break;
        items.push_back(extra);
    }
    for (int i = 0; GetBlastWaterItem; ++i) {
        WaterMapItem extra;
        if (!GetBlastWaterItem(i, extra)) break;
        items.push_back(extra);
    }
    for (const WaterMapItem& it : items) {
        if (!(it.flags & 2u)) continue;
        if (it.Kind() == 7) {
            if (itemStepTime != 0.0f) ApplyFountain(it);
            continue;
        }
        if (it.Kind() == 3) {
            KeepSpout(it);
            continue;
        }
        for (int k = 0; k < r.gridCount; ++k) {
            WaterGrid& g = *m_grids[r.firstGrid + k];
            volumeAdded += ApplyWaterMapItem(g, it, *this);
        }
    }
}
