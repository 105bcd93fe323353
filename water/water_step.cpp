// The grid step around the solver: the sub-step on the grid's own buffers, doors and windows on
// the grid sides, the three border operations through which touching grids exchange water, and
// the save-heights pass that publishes one frame of saved values for every reader.
#include <algorithm>
#include <cmath>

#include "render/services/shallow_water.h"
#include "water/water_grid.h"
#include "world/map.h"
#include "world/regions/door_motion.h"

namespace {

void StoreRelaxed(float* p, float v) { std::atomic_ref<float>(*p).store(v, std::memory_order_relaxed); }

constexpr float kDryDepth = 1e-10f;

}  // namespace

float WaterGridSubStep(WaterGrid& g, float T) {
    if (g.flat || !g.depth[0] || !(T > 0.0f)) return 0.0f;
    WaterSolverRecord r;
    r.bufferIndex = g.current & 1;
    r.columns = g.rowPad;
    r.strideMinus4 = g.rowPad;
    r.rows = g.rows;
    r.cellSize = g.cellSize;
    r.courant = std::clamp(g.stepFactor, 0.01f, kWaterMaxCourant);
    r.gravity = g.gravity;
    r.minDepth = kDryDepth;
    r.rampSlope = 2e10f;
    WaterGridFields& f = r.grid;
    for (int b = 0; b < 2; ++b) {
        f.depth[b] = g.depth[b];
        f.momentumX[b] = g.flowX[b];
        f.momentumY[b] = g.flowY[b];
    }
    f.velocityX = g.velocityX;
    f.velocityY = g.velocityY;
    f.waveSpeed = g.waveSpeed;
    f.bed = g.ground;
    f.faceWallX = g.wallX;
    f.faceWallY = g.wallY;
    // The solver's flow fields are the drift offsets, advanced below with their own factors.
    f.flowX = g.driftX;
    f.flowY = g.driftY;
    f.mode = g.visibility == 1 ? 1 : 2;
    f.limitedSecondStage = 1;
    f.active = 1;
    float dt = _mm_cvtss_f32(ShallowWaterStep(r, T));
    if (!(dt > 0.0f)) return 0.0f;
    g.current = r.bufferIndex;
    for (int32_t y = 0; y < g.rows; ++y)
        for (int32_t x = 0; x < g.cols; ++x) {
            int64_t i = g.Index(x, y);
            g.driftX[i] += (g.velocityX[i] * g.cameraFade + g.tint.x) * dt;
            g.driftY[i] += (g.velocityY[i] * g.cameraFade + g.tint.y) * dt;
        }
    if (g.visibility == 1) ++g.subStepsHidden;
    else ++g.subStepsVisible;
    g.lastSubStepTime = dt;
    return dt;
}

namespace {

constexpr uint32_t kDoorWindow = 2, kDoorNoLeaves = 3, kDoorPushOut = 6;

// Doors and windows of these kinds give the frame and the gap from their own points.
bool HasOwnSpans(uint32_t kind) { return kind == 1 || kind == 2 || kind == 3 || kind == 5 || kind == 6; }

// The slot of the second leaf point: the push-out door keeps its other side's first leaf in slot 3.
uint32_t SecondLeafSlot(const ZWEdgeDesc& door) { return door.kind == kDoorPushOut ? 3u : 1u; }
bool TwoLeaves(const ZWEdgeDesc& door) { return door.leafCount != 1; }

bool DoorPassesWater(const ZWEdgeDesc& door) {
    if (door.kind == kDoorWindow) return (door.state & 1u) != 0;  // a window passes water only once broken
    if (door.flags & kZWDoorIgnoreOpenings) return false;
    if (door.opening[0] > 0.001f) return true;
    return TwoLeaves(door) && door.opening[SecondLeafSlot(door)] > 0.001f;
}

// The frame corners and gap points of a door or window along the side (x for a side along x, else y): the frame
// between the two corners (swapped under flag 4), the gap between the first leaf point and the second one (the
// second corner for a door of one leaf); a door without leaves, and an open window, has its frame as its gap.
void DoorSpans(const ZWEdgeDesc& door, bool alongX, bool open, float frame[2], float gap[2]) {
    auto along = [&](const Vec4& p) { return alongX ? p.x : p.y; };
    const bool swapped = (door.flags & kZWDoorSidesSwapped) != 0;
    frame[0] = along(swapped ? door.startCentre : door.endCentre);
    frame[1] = along(swapped ? door.endCentre : door.startCentre);
    if (door.kind == kDoorNoLeaves || (door.kind == kDoorWindow && open)) {
        gap[0] = frame[0], gap[1] = frame[1];
        return;
    }
    gap[0] = along(door.leafPositions[0]);
    gap[1] = TwoLeaves(door) ? along(door.leafPositions[SecondLeafSlot(door)]) : frame[1];
}

void TakeOpening(const ZWEdgeDesc& door, WaterOpening& o) {
    o.takenOpen = int8_t(DoorPassesWater(door));
    o.takenSpans = HasOwnSpans(door.kind) ? 1 : 0;
    if (o.takenSpans) DoorSpans(door, o.axis != 0, o.takenOpen != 0, o.takenFrame, o.takenGap);
}

}  // namespace

void WaterGrid::TakeOpeningStates(ZWMap* map) {
    for (uint32_t i = 0; i < openingCount; ++i) {
        WaterOpening& o = openings[i];
        const ZWEdgeDesc* door = map && o.edge ? map->GetEdgeDesc(o.edge) : nullptr;
        if (door) TakeOpening(*door, o);
        else o.takenOpen = -1;
    }
}

void WaterGrid::ApplyOpening(ZWMap* map, WaterOpening& o) {
    const ZWEdgeDesc* door = nullptr;
    if (map && o.edge) door = map->GetEdgeDesc(o.edge);
    if (!door) return;  // an edge without a door or window record leaves the build's walls
    o.cachedAsset = reinterpret_cast<const ZWAsset*>(door);
    if (o.takenOpen < 0) TakeOpening(*door, o);
    const bool alongX = o.axis != 0;
    const float lo = alongX ? originX : originY;
    auto cell = [&](float v) { return int32_t(std::trunc((v - lo) * invCellSize)); };
    const int32_t sideLength = alongX ? cols : rows;
    int32_t f0, f1, g0, g1;
    if (o.takenSpans) {
        f0 = cell(o.takenFrame[0]), f1 = cell(o.takenFrame[1]);
        g0 = cell(o.takenGap[0]), g1 = cell(o.takenGap[1]);
        if (f0 > f1) std::swap(f0, f1);
        if (g0 > g1) std::swap(g0, g1);
        // One cell wider at each end: the low end while not below 0, the high end while below the side length.
        if (f0 >= 0) --f0;
        if (g0 >= 0) --g0;
        if (f1 < sideLength) ++f1;
        if (g1 < sideLength) ++g1;
        g0 = std::max(g0, f0);
        g1 = std::min(g1, f1);
    } else {
        f0 = cell(o.start) - 1, f1 = cell(o.end) + 1;
        g0 = f0, g1 = f1;
    }
    const int32_t line = int32_t(std::trunc((o.line - (alongX ? originY : originX)) * invCellSize));
    const bool open = o.takenOpen != 0;
    const int side = alongX ? (line == rows ? 3 : 2) : (line == cols ? 1 : 0);
    g0 = std::clamp(g0, 0, sideLength);
    g1 = std::clamp(g1, 0, sideLength);
    if (!open) {
        sideState[side] = 0;
        // A flat grid has no faces to wall.
        if (!flat && wallX && line >= 0 && line <= (alongX ? rows : cols) && f1 > f0) {
            for (int32_t t = std::max(f0, 0); t <= f1 && t < sideLength; ++t) {
                if (alongX) wallY[Index(t, line)] = 1.0f;
                else wallX[Index(line, t)] = 1.0f;
            }
        }
    } else {
        sideState[side] = 2;
    }
    sideFirst[side] = g0;
    sideLast[side] = g1;
    sideOuterFirst[side] = f0;
    sideOuterLast[side] = f1;
    sideSill[side] = o.sill;
    sideTop[side] = o.top;
}

void WaterGrid::CopyBorders() {
    if (flat || !depth[0]) return;
    float* d = depth[current];
    // The depth ring is the step's own; the ground ring is read by queries (relaxed atomics).
    auto copy = [&](int32_t tx, int32_t ty, int32_t fx, int32_t fy) {
        d[Index(tx, ty)] = d[Index(fx, fy)];
        StoreGround(Index(tx, ty), ground[Index(fx, fy)]);
    };
    for (int32_t y = -1; y <= rows - 1; ++y) copy(cols, y, cols - 1, y);
    for (int32_t x = -1; x <= cols; ++x) copy(x, rows, x, rows - 1);
    for (int32_t y = -1; y <= rows - 1; ++y) copy(-1, y, 0, y);
    for (int32_t x = -1; x <= cols; ++x) copy(x, -1, x, 0);
}

void WaterGrid::MatchBorderHeights() {
    if (flat || !depth[0]) return;
    float* d = depth[current];
    float* mx = flowX[current];
    float* my = flowY[current];
    double sum = 0.0;
    auto match = [&](int32_t ex, int32_t ey, int32_t ox, int32_t oy, int32_t ix, int32_t iy) {
        int64_t E = Index(ex, ey), O = Index(ox, oy), I = Index(ix, iy);
        if (ground[O] == ground[I] || !(d[E] > 0.001f)) return;
        float sO = d[O] + ground[O], sI = d[I] + ground[I];
        if (ground[I] > sO || ground[O] > sI) return;
        float nd = std::max((sO + sI) * 0.5f - ground[E], 0.001f);
        float k = nd / d[E];
        mx[E] *= k;
        my[E] *= k;
        sum += double(nd) - d[E];
        d[E] = nd;
    };
    for (int32_t y = 0; y < rows; ++y) {
        match(0, y, -1, y, std::min(1, cols - 1), y);
        match(cols - 1, y, cols, y, std::max(cols - 2, 0), y);
    }
    for (int32_t x = 0; x < cols; ++x) {
        match(x, 0, x, -1, x, std::min(1, rows - 1));
        match(x, rows - 1, x, rows, x, std::max(rows - 2, 0));
    }
    borderCorrection = -float(sum / (double(cols) * rows));
}

int WaterGrid::ExchangeBoundary(WaterGrid& b, int mode) {
    WaterGrid& a = *this;
    if (a.flat && b.flat) return 1;
    auto offset = [&](float bo, float ao) {
        float h = bo > ao ? 0.5f : -0.5f;
        return int32_t(std::trunc((bo - ao) / a.cellSize + h));
    };
    int32_t dx = offset(b.originX, a.originX), dy = offset(b.originY, a.originY);
    if (!(dx <= a.cols && dx + b.cols >= 0 && dy <= a.rows && dy + b.rows >= 0)) return 0;
    if (!(b.floor <= a.top && a.floor <= b.top)) return 0;
    int32_t xlo = std::max(0, dx), xhi = std::min(a.cols, dx + b.cols);
    int32_t ylo = std::max(0, dy), yhi = std::min(a.rows, dy + b.rows);

    // A cell's four values, or a flat grid's constants.
    struct Cell {
        float d, g, mx, my;
    };
    auto read = [](const WaterGrid& g, int32_t x, int32_t y) {
        if (g.flat) return Cell{g.flatDepth, g.flatGround, g.flatVelocityX * g.flatDepth, g.flatVelocityY * g.flatDepth};
        int64_t i = g.Index(x, y);
        return Cell{g.depth[g.current][i], g.ground[i], g.flowX[g.current][i], g.flowY[g.current][i]};
    };
    auto write = [](WaterGrid& g, int32_t x, int32_t y, const Cell& c) {
        if (g.flat) return;
        int64_t i = g.Index(x, y);
        g.depth[g.current][i] = c.d;
        g.StoreGround(i, c.g);
        g.flowX[g.current][i] = c.mx;
        g.flowY[g.current][i] = c.my;
    };
    bool sentAB = false, sentBA = false;

    if (xlo == xhi && ylo == yhi) {
        if (mode == 0) return 0;
        // A corner of a: exchange the corner cells through the diagonal ghosts.
        bool atX0 = xlo == 0, atX1 = xlo == a.cols, atY0 = ylo == 0, atY1 = ylo == a.rows;
        if ((atX0 || atX1) && (atY0 || atY1)) {
            int32_t ax = atX0 ? 0 : a.cols - 1, ay = atY0 ? 0 : a.rows - 1;
            int32_t bx = ax + (atX0 ? -1 : 1) - dx, by = ay + (atY0 ? -1 : 1) - dy;
            // A flat grid answers its constants anywhere and takes nothing; its faces count as walls.
            bool wall = a.GetWallX(atX0 ? 0 : a.cols, ay) || a.GetWallY(ax, atY0 ? 0 : a.rows);
            if (!wall && (b.flat || b.Inside(bx, by))) {
                Cell ca = read(a, ax, ay), cb = read(b, bx, by);
                write(b, bx + (atX0 ? 1 : -1), by + (atY0 ? 1 : -1), ca);
                write(a, ax + (atX0 ? -1 : 1), ay + (atY0 ? -1 : 1), cb);
            }
        }
    } else {
        bool vertical = xlo == xhi;
        int aSide = vertical ? (xlo == a.cols ? 1 : 0) : (ylo == a.rows ? 3 : 2);
        int bSide = aSide ^ 1;
        int32_t shift = vertical ? dy : dx;  // a's cell index minus b's along the line
        // The opening on this line: a's, or b's when lower or when a has none.
        int state = 0, first = 0, last = -1, outerFirst = 0, outerLast = -1;
        float sill = 0.0f, top = 1e10f;
        if (a.sideState[aSide] != 0) {
            state = a.sideState[aSide];
            first = a.sideFirst[aSide];
            last = a.sideLast[aSide];
            outerFirst = a.sideOuterFirst[aSide];
            outerLast = a.sideOuterLast[aSide];
            sill = a.sideSill[aSide];
            top = a.sideTop[aSide];
        }
        if (b.sideState[bSide] != 0 && (state == 0 || b.sideSill[bSide] < sill)) {
            state = b.sideState[bSide];
            first = b.sideFirst[bSide] + shift;
            last = b.sideLast[bSide] + shift;
            outerFirst = b.sideOuterFirst[bSide] + shift;
            outerLast = b.sideOuterLast[bSide] + shift;
            sill = b.sideSill[bSide];
            top = b.sideTop[bSide];
        }
        if (state != 0 && (a.flat || b.flat)) top = sill + 2.0f * (top - sill);
        auto meanAbove = [](const WaterGrid& g, float level) { return g.floor + g.meanDepth > level; };
        if (state == 2 && (a.meanDepth > 3000.0f || b.meanDepth > 3000.0f) &&
            (meanAbove(a, top + 1000.0f) || meanAbove(b, top + 1000.0f)))
            state = 1;
        float limit = top + 10.0f;
        if (a.meanSurface > limit && b.meanSurface > limit) limit = 1e10f;
        int32_t lo = vertical ? ylo : xlo, hi = vertical ? yhi : xhi;
        for (int32_t i = lo; i < hi; ++i) {
            int32_t j = i - shift;
            int32_t ax = vertical ? (aSide == 1 ? a.cols - 1 : 0) : i, ay = vertical ? i : (aSide == 3 ? a.rows - 1 : 0);
            int32_t bx = vertical ? (aSide == 1 ? 0 : b.cols - 1) : j, by = vertical ? j : (aSide == 3 ? 0 : b.rows - 1);
            int32_t aFaceX = vertical ? (aSide == 1 ? a.cols : 0) : ax, aFaceY = vertical ? ay : (aSide == 3 ? a.rows : 0);
            int32_t bFaceX = vertical ? (aSide == 1 ? 0 : b.cols) : bx, bFaceY = vertical ? by : (aSide == 3 ? 0 : b.rows);
            auto faceOf = [&](WaterGrid& g, int32_t fx, int32_t fy) -> float* {
                if (g.flat) return nullptr;
                return vertical ? &g.wallX[g.Index(fx, fy)] : &g.wallY[g.Index(fx, fy)];
            };
            float* fa = faceOf(a, aFaceX, aFaceY);
            float* fb = faceOf(b, bFaceX, bFaceY);
            if ((state == 1 || state == 2) && i >= outerFirst && i <= outerLast) {
                if (fa) *fa = 1.0f;
                if (fb) *fb = 1.0f;
            }
            bool bothOpen = (!fa || *fa == 0.0f) && (!fb || *fb == 0.0f);
            if (!bothOpen && state != 2) continue;
            Cell ca = read(a, ax, ay), cb = read(b, bx, by);
            bool opened = false;
            if (state == 2 && i >= first && i <= last) {
                if (ca.g + ca.d > sill || cb.g + cb.d > sill) {
                    if (fa) *fa = 0.0f;
                    if (fb) *fb = 0.0f;
                    opened = true;
                    for (Cell* c : {&ca, &cb}) {
                        if (c->g + c->d > limit) {
                            float nd = std::max(limit - c->g, 0.0f);
                            float k = c->d > 0.0f ? nd / c->d : 0.0f;
                            c->d = nd;
                            c->mx *= k;
                            c->my *= k;
                        }
                    }
                }
            }
            if (ca.d > 0.01f && ca.g + ca.d > cb.g) sentAB = true;
            if (cb.d > 0.01f && cb.g + cb.d > ca.g) sentBA = true;
            if (ca.d < 0.01f && ca.g > cb.g + cb.d + 10.0f) ca.g = cb.g + cb.d + 10.0f;
            if (cb.d < 0.01f && cb.g > ca.g + ca.d + 10.0f) cb.g = ca.g + ca.d + 10.0f;
            if (bothOpen || opened) {
                int32_t bgx = vertical ? (aSide == 1 ? -1 : b.cols) : bx, bgy = vertical ? by : (aSide == 3 ? -1 : b.rows);
                int32_t agx = vertical ? (aSide == 1 ? a.cols : -1) : ax, agy = vertical ? ay : (aSide == 3 ? a.rows : -1);
                write(b, bgx, bgy, ca);
                write(a, agx, agy, cb);
            }
        }
    }
    if ((b.enabled || b.flat) && sentBA && !a.flat) a.wakeRequest = 1;
    if ((a.enabled || a.flat) && sentAB && !b.flat) b.wakeRequest = 1;
    if ((a.flat || b.flat) && (a.wakeRequest || b.wakeRequest)) a.correctionHold = b.correctionHold = 1;
    return a.wakeRequest || b.wakeRequest ? 1 : 0;
}

void WaterGrid::SaveHeights(float t, float sloshX, float sloshY) {
    if (flat) {
        pendingFlatVelocityX = sloshFactor * sloshX;
        pendingFlatVelocityY = sloshFactor * sloshY;
        flatCentreX += pendingFlatVelocityX * t;
        flatCentreY += pendingFlatVelocityY * t;
        // A flat grid keeps its one saved frame: only its velocity waits to be published.
        savedPending.store(savedLive.load(std::memory_order_relaxed), std::memory_order_release);
        return;
    }
    if (!depth[0]) return;
    float L = levelChange;
    if (L > 0.0f) enabled = 1;
    if (!enabled) return;
    if (L != 0.0f) correctionHold = 1;
    if (volume > sizeX * sizeY * 2000.0f) correctionHold = 0;
    if (correctionHold) volumeCorrection = 0.0f;

    int32_t next = 1 - savedLive.load(std::memory_order_relaxed);
    float* sd = savedDepthBuffer[next];
    float* sg = savedGround[next];
    float* svx = savedVelocityX[next];
    float* svy = savedVelocityY[next];
    float* d = depth[current];
    float* mx = flowX[current];
    float* my = flowY[current];
    double sum = 0.0, surfaceSum = 0.0;
    int64_t wet = 0;
    int32_t loX = 1 << 30, hiX = -1, loY = 1 << 30, hiY = -1;
    float loS = 1e20f, hiS = -1e20f;
    for (int32_t y = -1; y <= rows; ++y) {
        for (int32_t x = -1; x <= cols; ++x) {
            int64_t i = Index(x, y);
            StoreRelaxed(sd + i, d[i]);
            StoreRelaxed(sg + i, ground[i]);
            StoreRelaxed(svx + i, velocityX[i]);
            StoreRelaxed(svy + i, velocityY[i]);
            if (!Inside(x, y)) continue;
            float v = d[i];
            if (v > 0.001f) v += volumeCorrection;
            v += L;
            if (!(v > 0.001f)) {
                v = 0.001f;
            } else if (v > 0.1f) {
                float s = ground[i] + v;
                surfaceSum += s;
                ++wet;
                loX = std::min(loX, x);
                hiX = std::max(hiX, x);
                loY = std::min(loY, y);
                hiY = std::max(hiY, y);
                loS = std::min(loS, s);
                hiS = std::max(hiS, s);
                mx[i] = (mx[i] / v + sloshFactor * sloshX) * v;
                my[i] = (my[i] / v + sloshFactor * sloshY) * v;
            }
            d[i] = v;
            sum += v;
        }
    }
    savedPending.store(next, std::memory_order_release);
    levelChange = 0.0f;
    if (loX < hiX && loY < hiY) {
        waterBoundsMin = {originX + float(loX) * cellSize, originY + float(loY) * cellSize, loS, 0.0f};
        waterBoundsMax = {originX + float(hiX) * cellSize, originY + float(hiY) * cellSize, hiS, 0.0f};
    } else {
        waterBoundsMin = waterBoundsMax = {};
        enabled = 0;
    }
    correctionHold = 0;
    volume = float(sum * double(cellSize) * cellSize);
    meanDepth = volume / (sizeX * sizeY);
    meanSurface = wet ? float(surfaceSum / double(wet)) : kWaterNoSurface;
    gravity = kWaterGravity / std::max(1.0f, meanDepth * 0.00033333333f);
    for (float& h : halfGravity) h = gravity * 0.5f;
    ComputeNormals(sd);
}

void WaterGrid::PublishSavedFrame() {
    PublishTotals();
    const int32_t pending = savedPending.exchange(-1, std::memory_order_acq_rel);
    if (pending < 0) return;
    if (flat) {
        flatVelocityX = pendingFlatVelocityX;
        flatVelocityY = pendingFlatVelocityY;
    }
    savedLive.store(pending, std::memory_order_release);
}

void WaterGrid::ComputeNormals(const float* sd) {
    if (flat || !normals || !sd) return;
    const float c = cellSize;
    auto s = [&](int32_t x, int32_t y) {
        int64_t i = Index(x, y);
        return sd[i] + ground[i];
    };
    for (int32_t y = 0; y <= rows; ++y)
        for (int32_t x = 0; x <= cols; ++x) {
            float A = s(x, y) - s(x - 1, y - 1), B = s(x - 1, y) - s(x, y - 1);
            float nx = c * (B - A), ny = -c * (A + B), nz = 2.0f * c * c;
            float len = std::sqrt(nx * nx + ny * ny + nz * nz);
            float* n = normals + Index(x, y) * 4;
            n[0] = nx / len;
            n[1] = ny / len;
            n[2] = nz / len;
            n[3] = 0.0f;
        }
}
