#include "water/water_windows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "water/water_grid.h"
#include "water/water_grid_manager.h"
#include "world/map.h"

namespace {

std::vector<WaterWindow> g_windows;

// trunc of a float as an index, kept far inside the integer range (a huge or non-finite value gives a bound
// every loop refuses).
int64_t TruncIndex(float v) {
    if (!std::isfinite(v)) return v > 0.0f ? int64_t(1) << 40 : -(int64_t(1) << 40);
    return int64_t(std::clamp(double(v), -1e12, 1e12));
}

struct V3 {
    double x, y, z;
};
V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 Add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 Scale(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 Corner(const WaterWindow& w, int k) { return {w.corner[k][0], w.corner[k][1], w.corner[k][2]}; }

// Saved depth and ground of the cell at interior column i and row j (flat grids: their constants).
float CellDepth(const WaterGrid& g, int64_t i, int64_t j) {
    return g.flat ? g.flatDepth : g.SavedDepthAt((j + 2) * g.Stride() + (i + 2));
}
float CellGround(const WaterGrid& g, int64_t i, int64_t j) {
    return g.flat ? g.flatGround : g.GroundAt((j + 2) * g.Stride() + (i + 2));
}
bool HasCells(const WaterGrid& g) { return g.flat || (g.savedDepthBuffer[0] && g.ground); }

struct Crossing {
    double a, b;
};

// The crossings sorted by a, one within 0.001 of another dropped.
void InsertCrossing(std::vector<Crossing>& list, Crossing c) {
    for (const Crossing& e : list)
        if (std::fabs(e.a - c.a) < 0.001) return;
    auto at = std::find_if(list.begin(), list.end(), [&](const Crossing& e) { return c.a < e.a; });
    list.insert(at, c);
}

uint32_t Word(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

}  // namespace

std::vector<WaterWindow>& WaterWindows() { return g_windows; }

WaterWindow* CreateWaterWindow(int32_t key) {
    WaterWindow w;
    w.key = key;
    w.mesh = new (std::nothrow) WaterWindowMesh;
    g_windows.push_back(w);
    return &g_windows.back();
}

WaterWindow* FindWaterWindow(int32_t key) {
    for (WaterWindow& w : g_windows)
        if (w.key == key) return &w;
    return nullptr;
}

void SetWaterWindowQuad(int32_t key, const float corners[16]) {
    WaterWindow* w = FindWaterWindow(key);
    if (!w) return;
    std::memcpy(w->corner, corners, sizeof w->corner);
    for (int c = 0; c < 3; ++c) {
        w->boundsMin[c] = 1e20f;
        w->boundsMax[c] = -1e20f;
    }
    for (const auto& p : w->corner) {
        const float v[3] = {p[0], p[1], -p[2]};
        for (int c = 0; c < 3; ++c) {
            w->boundsMin[c] = std::min(w->boundsMin[c], v[c]);
            w->boundsMax[c] = std::max(w->boundsMax[c], v[c]);
        }
    }
    w->boundsMin[3] = w->boundsMax[3] = 0.0f;
}

void MarkWaterWindowsForExpiry() {
    for (WaterWindow& w : g_windows)
        if (w.countdown == 0) w.countdown = kWaterWindowExpiryFrames;
}

void UpdateWaterWindows(const QenWaterGridManager* grids) {
    size_t kept = 0;
    for (size_t i = 0; i < g_windows.size(); ++i) {
        WaterWindow& w = g_windows[i];
        if (w.countdown != 0 && w.countdown-- == 1) {
            delete w.mesh;
            w.mesh = nullptr;
            continue;
        }
        if (kept != i) g_windows[kept] = w;
        ++kept;
    }
    g_windows.resize(kept);
    if (!grids) return;
    for (WaterWindow& w : g_windows) BuildWaterWindowMesh(w, grids);
}

int32_t BuildWaterWindowMesh(WaterWindow& w, const QenWaterGridManager* grids) {
    w.clearOfWater = w.submerged = 0;
    const V3 p0 = Corner(w, 0), p1 = Corner(w, 1), p2 = Corner(w, 2), p3 = Corner(w, 3);
    const double width = std::sqrt(Dot(Sub(p3, p0), Sub(p3, p0))), height = std::sqrt(Dot(Sub(p1, p0), Sub(p1, p0)));
    const bool camera = w.key == kCameraWaterWindow;
    if (!(width > 1e-6 && height > 1e-6) || !std::isfinite(width) || !std::isfinite(height) || !w.mesh) {
        if (camera) w.clearOfWater = 1;
        return 0;
    }
    const V3 u = Scale(Sub(p3, p0), 1.0 / width), v = Scale(Sub(p1, p0), 1.0 / height), n = Cross(u, v);
    std::vector<V3> out;
    out.reserve(64);
    // The camera window: under, across or clear of the water at its centre.
    bool dry = false;
    if (camera) {
        const V3 c = Scale(Add(Add(p0, p1), Add(p2, p3)), 0.25);
        const double r = std::sqrt(Dot(Sub(p2, p0), Sub(p2, p0))) * 0.5 + 2.0;
        int32_t gi = -1, cx = 0, cy = 0;
        const WaterGrid* g = nullptr;
        if (grids && grids->FindCellAtPoint({float(c.x), float(c.y), float(-c.z), 0.0f}, gi, cx, cy))
            g = grids->Grid(gi);
        if (!g || !HasCells(*g) || cx < 0 || cy < 0 || cx > g->cols || cy > g->rows) {
            w.clearOfWater = 1;
            dry = true;
        } else {
            const double d = CellDepth(*g, cx, cy), s = d + CellGround(*g, cx, cy);
            if (d > 0.01 && s > -c.z + r) {
                w.submerged = 1;
            } else if (!(d > 0.01 && !(s < -c.z - r))) {
                w.clearOfWater = 1;
                dry = true;
            }
        }
    }
    const float* lo = w.boundsMin;
    const float* hi = w.boundsMax;
    auto boxMeets = [&](const WaterGrid& g) {
        return g.originX <= hi[0] && g.originY <= hi[1] && g.floor <= hi[2] && lo[0] <= g.originX + g.sizeX &&
               lo[1] <= g.originY + g.sizeY && lo[2] <= g.waterBoundsMax.z;
    };
    const uint32_t gridCount = grids ? grids->GridCount() : 0;
    // A wall in a plane of constant x or y: one column (or row) of the grid gives the waterline.
    const bool alongY = !camera && w.corner[0][0] == w.corner[3][0];
    const bool alongX = !camera && !alongY && w.corner[0][1] == w.corner[3][1];
    if (alongY || alongX) {
        const double fixedCoord = alongY ? p0.x : p0.y;
        const double lowAlong = std::min(alongY ? p0.y : p0.x, alongY ? p3.y : p3.x);
        const double highAlong = std::max(alongY ? p0.y : p0.x, alongY ? p3.y : p3.x);
        for (uint32_t k = 0; k < gridCount; ++k) {
            const WaterGrid* g = grids->Grid(int(k));
            if (!g || !(g->enabled.load(std::memory_order_relaxed) || g->flat) || !HasCells(*g) || !boxMeets(*g))
                continue;
            const double cs = g->cellSize;
            if (!(cs > 0.0)) continue;
            const double fixedOrigin = alongY ? g->originX : g->originY, alongOrigin = alongY ? g->originY : g->originX;
            const int64_t fixedCount = alongY ? g->cols : g->rows, alongCount = alongY ? g->rows : g->cols;
            int64_t i = TruncIndex(float((fixedCoord - fixedOrigin) / cs));
            if (i < 0 || i > fixedCount) continue;
            if (i == fixedCount) i = fixedCount - 1;
            if (i < 0) continue;
            const int64_t first = std::min(alongCount, std::max<int64_t>(0, TruncIndex(float((lowAlong - alongOrigin) / cs)) - 1));
            const int64_t last = std::min(alongCount, std::max<int64_t>(0, 1 + TruncIndex(float((highAlong - alongOrigin) / cs))));
            for (int64_t j = first; j <= last; ++j) {
                const int64_t col = alongY ? i : j, row = alongY ? j : i;
                const double s = double(CellDepth(*g, col, row)) + double(CellGround(*g, col, row));
                const double top = std::clamp(-s, std::min(p1.z, p0.z), std::max(p1.z, p0.z));
                const double along = std::clamp(alongOrigin + double(j) * cs, lowAlong, highAlong);
                if (!((top - p0.z) * (top - p0.z) > 0.001) || out.size() + 2 > size_t(kWaterWindowVertices)) continue;
                const V3 t = alongY ? V3{p0.x, along, top} : V3{along, p0.y, top};
                const V3 b = alongY ? V3{p0.x, along, p0.z} : V3{along, p0.y, p0.z};
                out.push_back(t);
                out.push_back(b);
            }
        }
    } else {
        const V3 lift = Scale(n, 0.05);
        if (camera && dry) {
            out = {Add(p0, lift), Add(p0, lift), Add(p2, lift), Add(p2, lift)};
        } else if (camera && w.submerged) {
            out = {Add(p1, lift), Add(p0, lift), Add(p2, lift), Add(p3, lift)};
        } else {
            std::vector<Crossing> list;
            for (uint32_t k = 0; k < gridCount && list.size() < size_t(kWaterWindowCrossings); ++k) {
                const WaterGrid* g = grids->Grid(int(k));
                if (!g || !g->enabled.load(std::memory_order_relaxed) || !HasCells(*g)) continue;
                if (!(g->waterBoundsMin.x <= hi[0] && g->waterBoundsMin.y <= hi[1] && g->waterBoundsMin.z <= hi[2] &&
                      lo[0] <= g->waterBoundsMax.x && lo[1] <= g->waterBoundsMax.y && lo[2] <= g->waterBoundsMax.z))
                    continue;
                const double cs = g->cellSize;
                if (!(cs > 0.0)) continue;
                const int64_t c0 = std::max<int64_t>(0, TruncIndex(float((lo[0] - g->originX) / cs)) - 1);
                const int64_t c1 = std::min<int64_t>(g->cols - 1, 1 + TruncIndex(float((hi[0] - g->originX) / cs)));
                const int64_t j0 = std::max<int64_t>(0, TruncIndex(float((lo[1] - g->originY) / cs)) - 1);
                const int64_t j1 = std::min<int64_t>(g->rows - 1, 1 + TruncIndex(float((hi[1] - g->originY) / cs)));
                auto point = [&](int64_t c, int64_t j) {
                    return V3{g->originX + double(c) * cs, g->originY + double(j) * cs,
                              double(g->baseZ) - CellGround(*g, c, j) - CellDepth(*g, c, j)};
                };
                for (int64_t c = c0; c < c1 && list.size() < size_t(kWaterWindowCrossings); ++c) {
                    for (int64_t j = j0; j < j1 && list.size() < size_t(kWaterWindowCrossings); ++j) {
                        const V3 q[4] = {point(c, j), point(c, j + 1), point(c + 1, j + 1), point(c + 1, j)};
                        Crossing found[4];
                        int crossings = 0, clampedLow = 0, clampedHigh = 0;
                        for (int e = 0; e < 4; ++e) {
                            const V3 s0 = q[e], s1 = q[(e + 1) & 3];
                            const double d0 = Dot(Sub(s0, p0), n), d1 = Dot(Sub(s1, p0), n);
                            if (!(d0 * d1 < 0.0)) continue;
                            const double t = std::fabs(d0) / (std::fabs(d0) + std::fabs(d1));
                            const V3 x = Add(s0, Scale(Sub(s1, s0), t));
                            double along = Dot(Sub(x, p0), u);
                            if (along < 0.0) along = 0.0, ++clampedLow;
                            if (along > width) along = width, ++clampedHigh;
                            found[crossings++] = {along, Dot(Sub(x, p0), v)};
                        }
                        if (crossings != 2 || clampedLow > 1 || clampedHigh > 1) continue;
                        for (int e = 0; e < 2 && list.size() < size_t(kWaterWindowCrossings); ++e)
                            if (std::isfinite(found[e].a) && std::isfinite(found[e].b)) InsertCrossing(list, found[e]);
                    }
                }
            }
            if (!list.empty() && list.front().a > 0.0 && list.front().b > 0.999 &&
                list.size() < size_t(kWaterWindowCrossings))
                list.insert(list.begin(), Crossing{0.0, 1.0});
            if (!list.empty() && list.back().a < 1.0 && list.back().b > 0.999 &&
                list.size() < size_t(kWaterWindowCrossings))
                list.push_back(Crossing{1.0, 1.0});
            for (const Crossing& c : list) {
                const V3 base = Add(Add(p0, Scale(u, c.a)), lift);
                out.push_back(Add(base, Scale(v, c.b)));
                out.push_back(base);
            }
            // A camera window whose waterline was not found (its plane through the cells' corners, every
            // crossing held to one edge) would keep the last frame's strip, perhaps the whole quad under water:
            // it gets the strip of no area instead.
            if (camera && out.size() < 3) out = {Add(p0, lift), Add(p0, lift), Add(p2, lift), Add(p2, lift)};
        }
    }
    const int32_t count = int32_t(out.size());
    if (count < 3) return 0;
    WaterWindowMesh& m = *w.mesh;
    m.indices[0] = 0;
    for (int32_t i = 0; i < count; ++i) {
        m.indices[i + 1] = uint16_t(i);
        WaterWindowVertex& x = m.vertices[i];
        x = WaterWindowVertex{{float(out[i].x), float(out[i].y), float(out[i].z)},
                              {float(n.x), float(n.y), float(n.z)},
                              {0.0f, 0.0f},
                              0xFFFFFFFFu};
    }
    m.indices[count + 1] = uint16_t(count - 1);
    m.vertexCount = count;
    return count;
}

void FreeWaterWindows() {
    for (WaterWindow& w : g_windows) {
        delete w.mesh;
        w.mesh = nullptr;
    }
    g_windows.clear();
    g_windows.shrink_to_fit();
}

void ResetWaterWindows() {
    FreeWaterWindows();
    CreateWaterWindow(kCameraWaterWindow);
}

int32_t ComputeEdgeAssetHash(const ZWEdgeDesc& d) {
    uint32_t h = kWaterHashSeed;
    const float words[6] = {d.startCentre.x, d.startCentre.y, d.startCentre.z, d.endCentre.x, d.endCentre.y, d.endCentre.z};
    for (float f : words) h = HashFourBytes(h, Word(f));
    // Key 1 is the camera's window.
    return int32_t(h == uint32_t(kCameraWaterWindow) ? h + 1 : h);
}

void RenewWaterWindows(ZWMap& map, const int32_t* regions, int count) {
    MarkWaterWindowsForExpiry();
    if (WaterWindow* camera = FindWaterWindow(kCameraWaterWindow)) camera->countdown = 0;
    for (int i = 0; i < map.GetEdgeCount(); ++i) {
        const ZWEdge* e = map.GetEdge(i);
        if (!e || !e->rect || e->neighbourRect < 0 || e->pairedEdge < 0 || e->assetRef == -1) continue;
        const int region = map.GetRectRegion(e->rectIndex), other = map.GetRectRegion(e->neighbourRect);
        if (region < 0 || other < 0 || other == region) continue;
        if (std::find(regions, regions + count, region) == regions + count) continue;
        const ZWEdgeDesc* d = map.GetEdgeDesc(e);
        if (!d || d->kind != 2 || d->opening[0] != 0.0f) continue;
        const int32_t key = ComputeEdgeAssetHash(*d);
        if (WaterWindow* w = FindWaterWindow(key)) {
            w->countdown = 0;
            continue;
        }
        Vec3 c[4];
        map.GetEdgeAssetPlacement(i, c);
        // P0 the start's bottom, P1 its top, P2 the end's top, P3 the end's bottom.
        const Vec3 q[4] = {c[2], c[0], c[1], c[3]};
        float corners[16];
        for (int k = 0; k < 4; ++k) {
            corners[k * 4 + 0] = q[k].x;
            corners[k * 4 + 1] = q[k].y;
            corners[k * 4 + 2] = q[k].z;
            corners[k * 4 + 3] = 0.0f;
        }
        CreateWaterWindow(key);
        SetWaterWindowQuad(key, corners);
    }
}
