// Surface and point queries over the saved frame and the live cell index (any thread), the
// camera's water fade, the quality control with the grids' visibility, and the flow dump.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "app/core/console.h"
#include "render/view.h"
#include "water/water_grid_manager.h"
#include "world/map.h"

namespace {

bool InBox(const WaterGrid& g, float dx, float dy) {
    return !(dx < 0.0f || dy < 0.0f || dx > float(g.cols) * g.cellSize || dy > float(g.rows) * g.cellSize);
}

// Bilinear over the four cells around the point of the value at each entry.
template <class F>
float Bilinear(const WaterGrid& g, float dx, float dy, F value) {
    float fx = (dx + g.cellSize * 0.5f) / g.cellSize, fy = (dy + g.cellSize * 0.5f) / g.cellSize;
    int32_t ix = int32_t(fx), iy = int32_t(fy);
    float tx = (dx + g.cellSize * 0.5f - float(ix) * g.cellSize) / g.cellSize;
    float ty = (dy + g.cellSize * 0.5f - float(iy) * g.cellSize) / g.cellSize;
    float A = value(g.Index(ix - 1, iy - 1)), B = value(g.Index(ix, iy - 1));
    float C = value(g.Index(ix - 1, iy)), D = value(g.Index(ix, iy));
    return ((1 - tx) * A + tx * B) * (1 - ty) + ((1 - tx) * C + tx * D) * ty;
}

bool Finite(const Vec4& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace

float WaterGrid::SampleSurface(float x, float y) const {
    if (flat) return flatDepth + flatGround;
    float dx = x - originX, dy = y - originY;
    if (!savedDepthBuffer[0] || !InBox(*this, dx, dy)) return 0.0f;
    return Bilinear(*this, dx, dy, [&](int64_t i) { return SavedDepthAt(i) + GroundAt(i); });
}

float WaterGrid::SampleDepth(float x, float y) const {
    float dx = x - originX, dy = y - originY;
    if (!InBox(*this, dx, dy)) return 0.0f;
    if (flat) return flatDepth;
    if (!savedDepthBuffer[0]) return 0.0f;
    return Bilinear(*this, dx, dy, [&](int64_t i) { return SavedDepthAt(i); });
}

Vec4 WaterGrid::SampleVelocity(float x, float y) const {
    float dx = x - originX, dy = y - originY;
    if (!InBox(*this, dx, dy)) return {};
    if (flat) return {flatVelocityX, flatVelocityY, 0.0f, 0.0f};
    if (!savedDepthBuffer[0]) return {};
    return {Bilinear(*this, dx, dy, [&](int64_t i) { return SavedVelocityXAt(i); }),
            Bilinear(*this, dx, dy, [&](int64_t i) { return SavedVelocityYAt(i); }), 0.0f, 0.0f};
}

void WaterGrid::SampleFlow(float x, float y, int32_t& cellX, int32_t& cellY, float& outGround, float& outDepth,
                           float& vx, float& vy, int32_t& count) const {
    float dx = x - originX, dy = y - originY;
    if (!InBox(*this, dx, dy)) return;
    if (flat) {
        outGround = flatGround;
        outDepth = flatDepth;
        count = 0;
        vx = flatVelocityX;
        vy = flatVelocityY;
        return;
    }
    if (!savedDepthBuffer[0]) return;
    float fx = (dx + cellSize * 0.5f) * invCellSize, fy = (dy + cellSize * 0.5f) * invCellSize;
    cellX = std::clamp(int32_t(fx), 0, cols - 1);
    cellY = std::clamp(int32_t(fy), 0, rows - 1);
    count = particleCount[Index(cellX, cellY)];
    float tx = fx - float(cellX), ty = fy - float(cellY);
    int64_t a = Index(cellX - 1, cellY - 1), b = Index(cellX, cellY - 1), c = Index(cellX - 1, cellY),
            d = Index(cellX, cellY);
    auto tri = [&](auto v) {
        if (ty < 1.0f - tx) return (1 - tx - ty) * v(a) + tx * v(b) + ty * v(c);
        return (tx + ty - 1) * v(d) + (1 - ty) * v(b) + (1 - tx) * v(c);
    };
    outDepth = tri([&](int64_t i) { return SavedDepthAt(i); });
    outGround = tri([&](int64_t i) { return GroundAt(i); });
    vx = tri([&](int64_t i) { return SavedVelocityXAt(i); });
    vy = tri([&](int64_t i) { return SavedVelocityYAt(i); });
}

int QenWaterGridManager::FindGridsAtPoint(const Vec4& p, int32_t out[16]) const {
    if (m_gridCount == 0 || !Finite(p)) return 0;
    int32_t slots[kWaterCellIndexSlots];
    int n = FindGridsAtPoint(p.x, p.y, slots), kept = 0;
    for (int k = 0; k < n && kept < 16; ++k) {
        const WaterGrid* g = Grid(slots[k]);
        if (!g) continue;
        if (p.x < g->originX || p.x > g->originX + g->sizeX || p.y < g->originY || p.y > g->originY + g->sizeY) continue;
        if (!(-p.z >= g->floor - 10.0f)) continue;
        out[kept++] = slots[k];
    }
    return kept;
}

int QenWaterGridManager::FindGridAtPoint(const Vec4& q) const {
    if (!Finite(q)) return -1;
    int32_t slots[kWaterCellIndexSlots];
    int n = FindGridsAtPoint(q.x, q.y, slots);
    for (int k = 0; k < n; ++k) {
        const WaterGrid* g = Grid(slots[k]);
        if (!g) continue;
        if (q.x < g->originX || q.x > g->originX + g->sizeX || q.y < g->originY || q.y > g->originY + g->sizeY) continue;
        float lo = std::min(g->floor, g->top), hi = std::max(g->floor, g->top);
        if (q.z >= lo && q.z <= hi) return slots[k];
    }
    return -1;
}

int QenWaterGridManager::FindCellAtPoint(const Vec4& q, int32_t& grid, int32_t& cellX, int32_t& cellY) const {
    grid = FindGridAtPoint(q);
    if (grid < 0) return 0;
    const WaterGrid& g = *Grid(grid);
    cellX = int32_t((q.x - g.originX) * g.invCellSize);
    cellY = int32_t((q.y - g.originY) * g.invCellSize);
    return 1;
}

float QenWaterGridManager::GetSurfaceHeight(const Vec4& p) const {
    float best = -1e8f;
    const WaterGrid* bestGrid = nullptr;
    int32_t list[16];
    int n = FindGridsAtPoint(p, list);
    for (int k = 0; k < n; ++k) {
        const WaterGrid& g = *Grid(list[k]);
        float h = g.SampleSurface(p.x, p.y);
        bool take = (h > best && !(bestGrid && !bestGrid->flat && g.flat)) ||
                    (!(h > best) && bestGrid && !g.flat && bestGrid->flat);
        if (take) {
            best = h;
            bestGrid = &g;
        }
    }
    if (bestGrid) return best;
    float depth, floor;
    if (GetRegionWaterLevel({p.x, p.y, -p.z, 0.0f}, depth, floor) >= 0) return depth + floor;
    return best;
}

float QenWaterGridManager::GetWaterSurfaceHeight(int useIndex, const Vec4& p) const {
    float bestFloor = -1e8f, answer = 0.0f;
    if (useIndex) {
        int32_t list[16];
        int n = FindGridsAtPoint(p, list);
        for (int k = 0; k < n; ++k) {
            const WaterGrid& g = *Grid(list[k]);
            if (g.floor > bestFloor) {
                bestFloor = g.floor;
                answer = g.SampleDepth(p.x, p.y);
            }
        }
        return answer;
    }
    for (uint32_t i = 0; i < m_gridCount; ++i) {
        const WaterGrid& g = *m_grids[i];
        if (!g.enabled) continue;
        if (p.x < g.originX || p.x > g.originX + float(g.cols) * g.cellSize || p.y < g.originY ||
            p.y > g.originY + float(g.rows) * g.cellSize)
            continue;
        if (!(-p.z >= g.floor - 10.0f) || !(g.floor > bestFloor)) continue;
        bestFloor = g.floor;
        answer = g.SampleDepth(p.x, p.y);
    }
    return answer;
}

int QenWaterGridManager::GetRegionWaterLevel(const Vec4& q, float& depth, float& floor) const {
    if (!map) return -1;
    depth = floor = 0.0f;
    if (!Finite(q)) return -1;
    int rect = map->FindRectAtPoint(MakeVec3(q.x, q.y, -q.z), map->m_defaultRangeLow, map->m_defaultRangeHigh);
    const ZWRect* rc = rect >= 0 ? map->GetRect(rect) : nullptr;
    if (!rc) return -1;
    int r = map->GetRectRegion(rect);
    auto& self = const_cast<QenWaterGridManager&>(*this);
    if (r < 0 || self.RegionEntry(r).hasGrids || (rc->flags & 7u)) return -1;
    floor = -rc->base;
    depth = self.RegionEntry(r).level - floor;
    return r;
}

bool QenWaterGridManager::AnyGridInBox(float minX, float minY, float maxX, float maxY) const {
    if (m_gridCount == 0 || maxX < m_boundsMin.x || minX > m_boundsMax.x || maxY < m_boundsMin.y || minY > m_boundsMax.y)
        return false;
    for (uint32_t i = 0; i < m_gridCount; ++i) {
        const WaterGrid& g = *m_grids[i];
        if (g.enabled && !(maxX < g.originX || minX > g.originX + g.sizeX || maxY < g.originY || minY > g.originY + g.sizeY))
            return true;
    }
    return false;
}

Vec4 QenWaterGridManager::GetWaterVelocityAt(const Vec4& p) const {
    int32_t list[16];
    int n = FindGridsAtPoint(p, list);
    float bestFloor = -1e8f;
    const WaterGrid* best = nullptr;
    for (int k = 0; k < n; ++k)
        if (Grid(list[k])->floor > bestFloor) {
            best = Grid(list[k]);
            bestFloor = best->floor;
        }
    return best ? best->SampleVelocity(p.x, p.y) : Vec4{};
}

bool QenWaterGridManager::IntersectSegmentWithWater(const Vec4& end, const Vec4& start, Vec4& out) const {
    if (!Finite(end) || !Finite(start)) return false;
    const float sx = start.x, sy = start.y, sh = -start.z;
    const float dx = end.x - sx, dy = end.y - sy, dh = -end.z - sh;
    const float bx0 = std::min(sx, end.x), bx1 = std::max(sx, end.x), by0 = std::min(sy, end.y),
                by1 = std::max(sy, end.y), bh0 = std::min(sh, -end.z), bh1 = std::max(sh, -end.z);
    float hits[32];
    int hitCount = 0;
    for (uint32_t gi = 0; gi < m_gridCount; ++gi) {
        const WaterGrid& g = *m_grids[gi];
        if (g.originX + g.sizeX < bx0 || g.originX > bx1 || g.originY + g.sizeY < by0 || g.originY > by1 ||
            g.top < bh0 || g.floor > bh1)
            continue;
        float tIn = 1e20f, tOut = -1e20f;
        auto candidate = [&](float t, float other, float lo, float hi) {
            if (other >= lo && other <= hi) {
                tIn = std::min(tIn, t);
                tOut = std::max(tOut, t);
            }
        };
        if (dx != 0.0f)
            for (float plane : {g.originX, g.originX + g.sizeX}) {
                float t = (plane - sx) / dx;
                candidate(t, sy + t * dy, g.originY, g.originY + g.sizeY);
            }
        if (dy != 0.0f)
            for (float plane : {g.originY, g.originY + g.sizeY}) {
                float t = (plane - sy) / dy;
                candidate(t, sx + t * dx, g.originX, g.originX + g.sizeX);
            }
        if (!(tOut > 0.0f && tIn < 1.0f)) continue;
        tIn = std::max(tIn, 0.0f);
        tOut = std::min(tOut, 1.0f);
        auto above = [&](float t, int32_t cx, int32_t cy) {
            cx = std::clamp(cx, -1, g.cols);
            cy = std::clamp(cy, -1, g.rows);
            float surface = g.flat ? g.flatDepth + g.flatGround
                                   : g.GroundAt(g.Index(cx, cy)) + g.SavedDepthAt(g.Index(cx, cy));
            return sh + t * dh - surface;
        };
        int32_t cx = int32_t((sx + tIn * dx - g.originX) * g.invCellSize);
        int32_t cy = int32_t((sy + tIn * dy - g.originY) * g.invCellSize);
        float s = above(tIn, cx, cy);
        int stepX = dx >= 0.0f ? 1 : -1, stepY = dy >= 0.0f ? 1 : -1;
        float ix = dx != 0.0f ? 1.0f / dx : 1e10f, iy = dy != 0.0f ? 1.0f / dy : 1e10f;
        if (tOut > tIn) {
            for (int guard = 0; guard < 100000; ++guard) {
                float tx = (float(cx + stepX) * g.cellSize + g.originX - sx) * ix;
                float ty = (float(cy + stepY) * g.cellSize + g.originY - sy) * iy;
                if (dx == 0.0f) tx = 1e20f;
                if (dy == 0.0f) ty = 1e20f;
                float t = std::min(tx, ty);
                if (!(t > -1e19f && t < 1e19f)) break;
                int32_t ncx = int32_t((sx + t * dx - g.originX) * g.invCellSize + 0.01f);
                int32_t ncy = int32_t((sy + t * dy - g.originY) * g.invCellSize + 0.01f);
                if (ncx == cx && ncy == cy) {  // no progress: step the nearer axis by hand
                    if (tx <= ty) ncx += stepX;
                    else ncy += stepY;
                }
                cx = ncx;
                cy = ncy;
                float s2 = above(t, cx, cy);
                if (s2 * s < 0.0f && hitCount < 32) hits[hitCount++] = t;
                s = s2;
                if (!(t < tOut)) break;
            }
        }
    }
    if (!hitCount) return false;
    float t = *std::min_element(hits, hits + hitCount);
    out = {sx + t * dx, sy + t * dy, start.z + t * (end.z - start.z), 0.0f};
    return true;
}

void QenWaterGridManager::UpdateCameraWaterFade(const Vec4& camera) {
    viewPoint = camera;
    tint = {};
    int32_t grid, cx, cy;
    if (!FindCellAtPoint({camera.x, camera.y, -camera.z, 0.0f}, grid, cx, cy)) return;
    const WaterGrid& g = *Grid(grid);
    float surface = g.flat ? g.flatDepth + g.flatGround
                           : g.SavedDepthAt(g.Index(std::clamp(cx, 0, g.cols - 1), std::clamp(cy, 0, g.rows - 1))) +
                                 g.GroundAt(g.Index(std::clamp(cx, 0, g.cols - 1), std::clamp(cy, 0, g.rows - 1)));
    float f = surface + camera.z;
    cameraFade = f < 100.0f ? 1.0f : std::max(0.0f, 1.0f - (f - 100.0f) * 0.0033333334f);
}

// --- Quality, visibility and the dump -------------------------------------------------------------

void QenWaterGridManager::UpdateWaterQuality(double elapsed) {
    if (elapsed > 1.3) quality -= 0.1f;
    else quality += 0.05f;
    quality = std::clamp(quality, 0.0f, 1.0f);
    sprayTuning[0] = 750.0f * quality;
}

bool IsGridInFrustum(const QenWaterGridManager& m, const Vec4 n[6], const Vec4 p[6], int grid) {
    const WaterGrid* g = m.Grid(grid);
    if (!g) return false;
    float hLo = std::min(g->waterBoundsMin.z, g->waterBoundsMax.z), hHi = std::max(g->waterBoundsMin.z, g->waterBoundsMax.z);
    for (int k = 0; k < 6; ++k) {
        Vec4 c = {n[k].x > 0 ? g->waterBoundsMax.x : g->waterBoundsMin.x,
                  n[k].y > 0 ? g->waterBoundsMax.y : g->waterBoundsMin.y, n[k].z > 0 ? -hLo : -hHi, 0.0f};
        if (n[k].x * c.x + n[k].y * c.y + n[k].z * c.z < n[k].x * p[k].x + n[k].y * p[k].y + n[k].z * p[k].z) return false;
    }
    return true;
}

void QenWaterGridManager::UpdateWaterQualityAndVisibility(double frameSteps) {
    if (frameSteps >= 0.0) {
        UpdateWaterQuality(frameSteps);
        lastCounter = 0;
    } else {
        int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
        if (lastCounter != 0) UpdateWaterQuality(double(now - lastCounter) * 30.0 / 1e9);
        lastCounter = now;
    }
    Vec3 normals[6], points[6];
    for (int k = 0; k < 6; ++k) {
        normals[k] = CurrentView.planes[k].normal;
        points[k] = CurrentView.planes[k].point;
    }
    SetViewFrustum(CurrentView.corners, normals, points);
    MarkGridVisibility();
}

void QenWaterGridManager::SetViewFrustum(const Vec3 corners[8], const Vec3 normals[6], const Vec3 points[6]) {
    Vec3 nearCentre = {}, farCentre = {};
    for (int k = 0; k < 4; ++k) {
        nearCentre = Vec3Add(nearCentre, Vec3Scale(corners[k], 0.25f));
        farCentre = Vec3Add(farCentre, Vec3Scale(corners[4 + k], 0.25f));
    }
    const float span = Vec3Length(Vec3Sub(farCentre, nearCentre));
    frustumValid = 0;
    if (!(span > 0.0f) || !std::isfinite(span)) return;
    const float s = 750.0f * quality / span;
    for (int k = 0; k < 6; ++k) {
        frustumNormals[k] = {normals[k].x, normals[k].y, normals[k].z, 0.0f};
        frustumPoints[k] = {points[k].x, points[k].y, points[k].z, 0.0f};
    }
    // The far plane through the far corners moved toward the near face.
    const Vec3 moved = Vec3Add(corners[0], Vec3Scale(Vec3Sub(corners[4], corners[0]), s));
    frustumPoints[kFrustumFar] = {moved.x, moved.y, moved.z, 0.0f};
    frustumValid = 1;
}

void QenWaterGridManager::MarkGridVisibility() {
    for (uint32_t i = 0; i < m_gridCount; ++i)
        m_grids[i]->visibility = !frustumValid || IsGridInFrustum(*this, frustumNormals, frustumPoints, int(i)) ? 2 : 1;
}

int QenWaterGridManager::DumpWaterGrids() {
    FILE* whole = std::fopen("wholesim.dat", "w");
    if (!whole) ConsolePrint("Water: cannot open \"wholesim.dat\"; the whole-simulation dump is skipped\n");
    int written = 0;
    for (uint32_t i = 0; i < m_gridCount; ++i) {
        const WaterGrid& g = *m_grids[i];
        char name[64];
        std::snprintf(name, sizeof name, "Grid%2.2dFrame%2.2d.dat", int(i), dumpCounter);
        FILE* f = std::fopen(name, "w");
        if (!f) ConsolePrint("Water: cannot open \"%s\"; grid %u is not dumped to it\n", name, i);
        for (int32_t j = -1; j <= g.cols; ++j)
            for (int32_t k = -1; k <= g.rows; ++k) {
                char line[256];
                if (g.flat || !g.depth[0]) {
                    std::snprintf(line, sizeof line, "%e %e %e %e %e %e %e %d %d\n", double(g.originX + j * g.cellSize),
                                  double(g.originY + k * g.cellSize), double(g.flatDepth), double(g.flatGround),
                                  double(g.flatDepth + g.flatGround), double(g.flatVelocityX), double(g.flatVelocityY), 1, 1);
                } else {
                    int64_t c = g.Index(j, k);
                    float d = g.SavedDepthAt(c);
                    std::snprintf(line, sizeof line, "%e %e %e %e %e %e %e %d %d\n", double(g.originX + j * g.cellSize),
                                  double(g.originY + k * g.cellSize), double(d), double(g.ground[c]),
                                  double(d + g.ground[c]), double(g.velocityX[c]), double(g.velocityY[c]),
                                  int(g.wallX[c]), int(g.wallY[c]));
                }
                if (f) std::fputs(line, f);
                if (whole) std::fputs(line, whole);
                ++written;
            }
        if (f) std::fclose(f);
    }
    if (whole) std::fclose(whole);
    ++dumpCounter;
    return written;
}

int SampleEdgeForceAtPoint(const QenWaterGridManager& m, const Vec4& point, const ZWEdge& edge, Vec4& out) {
    out = {};
    // The edge's outward normal: sides 0 and 1 face the rectangle's low x and y, 2 and 3 its high ones.
    static const float kNormals[4][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
    if (edge.side < 0 || edge.side > 3 || !std::isfinite(point.x + point.y + point.z)) return 0;
    const float nx = kNormals[edge.side][0], ny = kNormals[edge.side][1];
    const float height = -point.z;
    float push = 0.0f;
    bool water = false;
    // Face 0 is the rectangle's own side (its water pushes outward, +n), face 1 the far side (pushes inward).
    for (int face = 0; face < 2; ++face) {
        const float out1 = face == 0 ? -kEdgeForceSampleOut : kEdgeForceSampleOut;
        const Vec4 at = {point.x + nx * out1, point.y + ny * out1, point.z, 0.0f};
        const float surface = m.GetSurfaceHeight(at);
        const float depth = surface > -1e7f ? surface - height : 0.0f;
        if (!(depth > 0.0f)) continue;
        const Vec4 v = m.GetWaterVelocityAt(at);
        const float against = (v.x * nx + v.y * ny) * (face == 0 ? 1.0f : -1.0f);
        const float p = depth + (std::isfinite(against) && against > 0.0f ? against * kEdgeForceFlowShare : 0.0f);
        push += face == 0 ? p : -p;
        water = true;
    }
    if (!water || !std::isfinite(push)) return 0;
    out = {nx * push, ny * push, 0.0f, 0.0f};
    return 1;
}
