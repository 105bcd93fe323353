#include "render/services/shallow_water.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/core/console.h"

namespace {

constexpr int32_t kMaxWaterGridSide = 4096;
constexpr float kMaxWaterSpeed = 1000.0f;  // units per second a cell's water may move at
constexpr float kWaterStepEnd = 1e-5f;

struct WaterLanes {
    __m128 fullWet, minDepth, rampSlope, gravity, zero, half, k1, k2, minSpread, maxSpeed, one;
};

WaterLanes MakeLanes(const WaterSolverRecord& r) {
    return WaterLanes{_mm_set1_ps(r.fullWet),        _mm_set1_ps(r.minDepth), _mm_set1_ps(r.rampSlope),
                      _mm_set1_ps(r.gravity),        _mm_setzero_ps(),        _mm_set1_ps(0.5f),
                      _mm_set1_ps(r.k1),             _mm_set1_ps(r.k2),       _mm_set1_ps(r.minSpeedSpread),
                      _mm_set1_ps(kMaxWaterSpeed),   _mm_set1_ps(1.0f)};
}

// Clamps the momenta of src (in place), and writes velocities and wave celerities; copies the state into dst
// when given. Covers every cell of the interior and one border cell on each side. Returns the largest
// |u| + c + |v| of the open cells.
float PrepareCells(WaterSolverRecord& r, int32_t src, int32_t dst, const WaterLanes& k, float flowScale,
                   float flowConstant) {
    WaterGridFields& g = r.grid;
    const int32_t stride = WaterGridStride(r);
    __m128 largest = k.zero;
    const __m128 flowS = _mm_set1_ps(flowScale), flowC = _mm_set1_ps(flowConstant);
    for (int32_t y = kWaterGridBorder - 1; y < r.rows + kWaterGridBorder + 1; ++y) {
        const int32_t row = y * stride;
        for (int32_t x = 0; x < stride; x += 4) {
            const int32_t i = row + x;
            __m128 h = _mm_load_ps(g.depth[src] + i);
            __m128 mx = _mm_load_ps(g.momentumX[src] + i);
            __m128 my = _mm_load_ps(g.momentumY[src] + i);
            const __m128 limit = _mm_mul_ps(k.maxSpeed, VectorMax(h, k.zero));
            const __m128 negLimit = _mm_sub_ps(k.zero, limit);
            mx = VectorMin(VectorMax(mx, negLimit), limit);
            my = VectorMin(VectorMax(my, negLimit), limit);
            const __m128 safe = VectorMax(h, k.minDepth);
            const __m128 wet = VectorMin(k.fullWet, _mm_mul_ps(VectorMax(_mm_sub_ps(h, k.minDepth), k.zero), k.rampSlope));
            const __m128 scale = _mm_div_ps(wet, safe);
            const __m128 u = _mm_mul_ps(mx, scale);
            const __m128 v = _mm_mul_ps(my, scale);
            const __m128 c = VectorSqrt(_mm_mul_ps(_mm_mul_ps(wet, safe), k.gravity));
            _mm_store_ps(g.momentumX[src] + i, mx);
            _mm_store_ps(g.momentumY[src] + i, my);
            if (dst >= 0) {
                _mm_store_ps(g.depth[dst] + i, h);
                _mm_store_ps(g.momentumX[dst] + i, mx);
                _mm_store_ps(g.momentumY[dst] + i, my);
            }
            _mm_store_ps(g.velocityX + i, u);
            _mm_store_ps(g.velocityY + i, v);
            _mm_store_ps(g.waveSpeed + i, c);
            const __m128 open = g.wall ? _mm_cmplt_ps(_mm_load_ps(g.wall + i), k.half) : _mm_cmpeq_ps(k.zero, k.zero);
            const __m128 speed = _mm_add_ps(_mm_add_ps(VectorAbs(u), c), VectorAbs(v));
            largest = VectorMax(largest, _mm_and_ps(open, speed));
            if (flowScale != 0.0f || flowConstant != 0.0f) {
                _mm_store_ps(g.flowX + i, _mm_add_ps(_mm_load_ps(g.flowX + i),
                                                     _mm_and_ps(open, _mm_add_ps(_mm_mul_ps(u, flowS), flowC))));
                _mm_store_ps(g.flowY + i, _mm_add_ps(_mm_load_ps(g.flowY + i),
                                                     _mm_and_ps(open, _mm_add_ps(_mm_mul_ps(v, flowS), flowC))));
            }
        }
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, largest);
    return std::fmax(std::fmax(lanes[0], lanes[1]), std::fmax(lanes[2], lanes[3]));
}

// minmod(a, b): the smaller slope when both have one sign, else 0.
inline __m128 MinMod(__m128 a, __m128 b, __m128 zero) {
    const __m128 same = _mm_cmpgt_ps(_mm_mul_ps(a, b), zero);
    const __m128 small = VectorSelect(_mm_cmplt_ps(VectorAbs(a), VectorAbs(b)), a, b);
    return _mm_and_ps(same, small);
}

// Fluxes of the state in buffer src (velocities and celerities already prepared from it) over every face in one
// direction, added with factor a = dt / cell size to buffer dst. offset is 1 for x faces, the stride for y faces.
void FluxPass(WaterSolverRecord& r, int32_t src, int32_t dst, const WaterLanes& k, __m128 a, bool alongX,
              bool limited) {
    WaterGridFields& g = r.grid;
    const int32_t stride = WaterGridStride(r);
    const int32_t offset = alongX ? 1 : stride;
    const float* h = g.depth[src];
    const float* un = alongX ? g.velocityX : g.velocityY;
    const float* ut = alongX ? g.velocityY : g.velocityX;
    float* dh = g.depth[dst];
    float* dn = alongX ? g.momentumX[dst] : g.momentumY[dst];
    float* dt = alongX ? g.momentumY[dst] : g.momentumX[dst];
    // x faces: every face of the interior rows (the border columns are wall, so faces at the row ends carry
    // nothing); y faces: the faces from the top border row to the bottom border row.
    const int32_t firstRow = kWaterGridBorder;
    const int32_t endRow = alongX ? r.rows + kWaterGridBorder : r.rows + kWaterGridBorder + 1;
    for (int32_t y = firstRow; y < endRow; ++y) {
        for (int32_t x = 0; x < stride; x += 4) {
            const int32_t iR = y * stride + x;
            const int32_t iL = iR - offset;
            const float* faceWall = alongX ? g.faceWallX : g.faceWallY;
            __m128 hL = _mm_loadu_ps(h + iL), hR = _mm_load_ps(h + iR);
            const __m128 bL = _mm_loadu_ps(g.bed + iL), bR = _mm_load_ps(g.bed + iR);
            __m128 uL = _mm_loadu_ps(un + iL), uR = _mm_load_ps(un + iR);
            __m128 tL = _mm_loadu_ps(ut + iL), tR = _mm_load_ps(ut + iR);
            __m128 cL = _mm_loadu_ps(g.waveSpeed + iL), cR = _mm_load_ps(g.waveSpeed + iR);
            const __m128 m = faceWall ? _mm_load_ps(faceWall + iR)
                                      : VectorMax(_mm_loadu_ps(g.wall + iL), _mm_load_ps(g.wall + iR));
            const __m128 open = _mm_sub_ps(k.one, m);
            if (limited && faceWall) {
                // Slopes over the faces beyond each side; a closed face there gives no slope.
                const int32_t iLL = iL - offset, iRR = iR + offset;
                const __m128 openLL = _mm_cmplt_ps(_mm_loadu_ps(faceWall + iL), k.half);
                const __m128 openRR = _mm_cmplt_ps(_mm_loadu_ps(faceWall + iRR), k.half);
                const __m128 openF = _mm_cmplt_ps(m, k.half);
                auto slopes = [&](const float* f, __m128 vL, __m128 vR, __m128& sLo, __m128& sHi) {
                    const __m128 dC = _mm_and_ps(openF, _mm_sub_ps(vR, vL));
                    const __m128 dLo = _mm_and_ps(openLL, _mm_sub_ps(vL, _mm_loadu_ps(f + iLL)));
                    const __m128 dHi = _mm_and_ps(openRR, _mm_sub_ps(_mm_loadu_ps(f + iRR), vR));
                    sLo = _mm_mul_ps(k.half, MinMod(dLo, dC, k.zero));
                    sHi = _mm_mul_ps(k.half, MinMod(dC, dHi, k.zero));
                };
                // The surface's slope moves the face depths (so water at rest stays at rest), held
                // within each cell's own depth so that neither face goes dry below zero.
                {
                    const __m128 eL = _mm_add_ps(hL, bL), eR = _mm_add_ps(hR, bR);
                    const __m128 eLL = _mm_add_ps(_mm_loadu_ps(h + iLL), _mm_loadu_ps(g.bed + iLL));
                    const __m128 eRR = _mm_add_ps(_mm_loadu_ps(h + iRR), _mm_loadu_ps(g.bed + iRR));
                    const __m128 dC = _mm_and_ps(openF, _mm_sub_ps(eR, eL));
                    const __m128 dLo = _mm_and_ps(openLL, _mm_sub_ps(eL, eLL));
                    const __m128 dHi = _mm_and_ps(openRR, _mm_sub_ps(eRR, eR));
                    __m128 slL = _mm_mul_ps(k.half, MinMod(dLo, dC, k.zero));
                    __m128 slR = _mm_mul_ps(k.half, MinMod(dC, dHi, k.zero));
                    slL = VectorMin(VectorMax(slL, _mm_sub_ps(k.zero, hL)), hL);
                    slR = VectorMin(VectorMax(slR, _mm_sub_ps(k.zero, hR)), hR);
                    hL = _mm_add_ps(hL, slL);
                    hR = _mm_sub_ps(hR, slR);
                }
                __m128 a0, a1;
                slopes(un, uL, uR, a0, a1);
                uL = _mm_add_ps(uL, a0);
                uR = _mm_sub_ps(uR, a1);
                slopes(ut, tL, tR, a0, a1);
                tL = _mm_add_ps(tL, a0);
                tR = _mm_sub_ps(tR, a1);
                slopes(g.waveSpeed, cL, cR, a0, a1);
                cL = VectorMax(k.zero, _mm_add_ps(cL, a0));
                cR = VectorMax(k.zero, _mm_sub_ps(cR, a1));
            }

            const __m128 bMax = VectorMax(bL, bR);
            const __m128 hLs = VectorMax(k.zero, _mm_sub_ps(_mm_add_ps(hL, bL), bMax));
            const __m128 hRs = VectorMax(k.zero, _mm_sub_ps(_mm_add_ps(hR, bR), bMax));

            const __m128 uStar = _mm_add_ps(_mm_mul_ps(k.k1, _mm_add_ps(uL, uR)), _mm_sub_ps(cL, cR));
            const __m128 cStar = VectorAbs(_mm_add_ps(_mm_mul_ps(k.k1, _mm_add_ps(cL, cR)),
                                                      _mm_mul_ps(k.k2, _mm_sub_ps(uL, uR))));
            const __m128 sL = VectorMin(VectorMin(_mm_sub_ps(uL, cL), _mm_sub_ps(uStar, cStar)), k.zero);
            const __m128 sR = VectorMax(VectorMax(_mm_add_ps(uR, cR), _mm_add_ps(uStar, cStar)), k.zero);
            const __m128 w = _mm_div_ps(k.one, VectorMax(_mm_sub_ps(sR, sL), k.minSpread));
            const __m128 sLR = _mm_mul_ps(sL, sR);

            const __m128 qL = _mm_mul_ps(hLs, uL), qR = _mm_mul_ps(hRs, uR);
            const __m128 halfG = _mm_mul_ps(k.half, k.gravity);
            const __m128 pLs = _mm_mul_ps(halfG, _mm_mul_ps(hLs, hLs));
            const __m128 pRs = _mm_mul_ps(halfG, _mm_mul_ps(hRs, hRs));
            const __m128 fh = _mm_mul_ps(
                _mm_add_ps(_mm_sub_ps(_mm_mul_ps(sR, qL), _mm_mul_ps(sL, qR)), _mm_mul_ps(sLR, _mm_sub_ps(hRs, hLs))), w);
            const __m128 fn = _mm_mul_ps(
                _mm_add_ps(_mm_sub_ps(_mm_mul_ps(sR, _mm_add_ps(_mm_mul_ps(qL, uL), pLs)),
                                      _mm_mul_ps(sL, _mm_add_ps(_mm_mul_ps(qR, uR), pRs))),
                           _mm_mul_ps(sLR, _mm_sub_ps(qR, qL))),
                w);
            const __m128 ft = _mm_mul_ps(
                _mm_add_ps(_mm_sub_ps(_mm_mul_ps(sR, _mm_mul_ps(qL, tL)), _mm_mul_ps(sL, _mm_mul_ps(qR, tR))),
                           _mm_mul_ps(sLR, _mm_sub_ps(_mm_mul_ps(hRs, tR), _mm_mul_ps(hLs, tL)))),
                w);
            // Each side's normal momentum flux: the full pressure of its own depth on a closed face, else the
            // flux plus the bed-slope term of the reconstruction.
            const __m128 pL = _mm_mul_ps(halfG, _mm_mul_ps(hL, hL));
            const __m128 pR = _mm_mul_ps(halfG, _mm_mul_ps(hR, hR));
            const __m128 fnL = _mm_add_ps(_mm_mul_ps(m, pL), _mm_mul_ps(open, _mm_add_ps(fn, _mm_sub_ps(pL, pLs))));
            const __m128 fnR = _mm_add_ps(_mm_mul_ps(m, pR), _mm_mul_ps(open, _mm_add_ps(fn, _mm_sub_ps(pR, pRs))));
            const __m128 mass = _mm_mul_ps(a, _mm_mul_ps(open, fh));
            const __m128 tang = _mm_mul_ps(a, _mm_mul_ps(open, ft));

            _mm_store_ps(dh + iR, _mm_add_ps(_mm_load_ps(dh + iR), mass));
            _mm_store_ps(dn + iR, _mm_add_ps(_mm_load_ps(dn + iR), _mm_mul_ps(a, fnR)));
            _mm_store_ps(dt + iR, _mm_add_ps(_mm_load_ps(dt + iR), tang));
            _mm_storeu_ps(dh + iL, _mm_sub_ps(_mm_loadu_ps(dh + iL), mass));
            _mm_storeu_ps(dn + iL, _mm_sub_ps(_mm_loadu_ps(dn + iL), _mm_mul_ps(a, fnL)));
            _mm_storeu_ps(dt + iL, _mm_sub_ps(_mm_loadu_ps(dt + iL), tang));
        }
    }
}

// Wall cells hold no water whatever the passes wrote into them.
void ClearWallCells(WaterSolverRecord& r, int32_t buffer) {
    WaterGridFields& g = r.grid;
    if (!g.wall) return;
    const int32_t n = WaterGridStride(r) * (r.rows + 2 * kWaterGridBorder);
    for (int32_t i = 0; i < n; i += 4) {
        const __m128 keep = _mm_cmplt_ps(_mm_load_ps(g.wall + i), _mm_set1_ps(0.5f));
        _mm_store_ps(g.depth[buffer] + i, _mm_and_ps(keep, _mm_load_ps(g.depth[buffer] + i)));
        _mm_store_ps(g.momentumX[buffer] + i, _mm_and_ps(keep, _mm_load_ps(g.momentumX[buffer] + i)));
        _mm_store_ps(g.momentumY[buffer] + i, _mm_and_ps(keep, _mm_load_ps(g.momentumY[buffer] + i)));
    }
}

bool HasFields(const WaterSolverRecord& r) {
    const WaterGridFields& g = r.grid;
    return r.columns > 0 && r.rows > 0 && (r.columns & 3) == 0 && r.strideMinus4 == r.columns && g.depth[0] &&
           g.depth[1] && g.momentumX[0] && g.momentumX[1] && g.momentumY[0] && g.momentumY[1] && g.velocityX &&
           g.velocityY && g.waveSpeed && g.bed && (g.wall || (g.faceWallX && g.faceWallY)) && g.flowX && g.flowY && (r.bufferIndex & ~1) == 0;
}

}  // namespace

int CreateWaterSolverGrid(WaterSolverRecord& record, int32_t columns, int32_t rows) {
    if (columns < 1 || rows < 1 || columns > kMaxWaterGridSide || rows > kMaxWaterGridSide) return 0;
    ReleaseWaterSolverGrid(record);
    const int32_t padded = (columns + 3) & ~3;
    const int32_t stride = padded + 4;
    const size_t cells = size_t(stride) * size_t(rows + 2 * kWaterGridBorder);
    constexpr int kFields = 13;
    const size_t bytes = cells * sizeof(float) * kFields;
    void* block = std::aligned_alloc(16, bytes);
    if (!block) return 0;
    std::memset(block, 0, bytes);
    float* f = static_cast<float*>(block);
    WaterGridFields& g = record.grid;
    g = WaterGridFields{};
    float** slots[kFields] = {&g.depth[0], &g.depth[1], &g.momentumX[0], &g.momentumX[1], &g.momentumY[0],
                              &g.momentumY[1], &g.velocityX, &g.velocityY, &g.waveSpeed, &g.bed, &g.wall,
                              &g.flowX, &g.flowY};
    for (int i = 0; i < kFields; ++i) *slots[i] = f + cells * size_t(i);
    record.storage = block;
    record.bufferIndex = 0;
    record.columns = padded;
    record.strideMinus4 = padded;
    record.rows = rows;
    for (int32_t y = 0; y < rows + 2 * kWaterGridBorder; ++y)
        for (int32_t x = 0; x < stride; ++x) {
            const bool inside = y >= kWaterGridBorder && y < rows + kWaterGridBorder && x >= kWaterGridBorder &&
                                x < columns + kWaterGridBorder;
            if (!inside) g.wall[size_t(y) * stride + x] = 1.0f;
        }
    return 1;
}

void ReleaseWaterSolverGrid(WaterSolverRecord& record) {
    if (record.storage) std::free(record.storage);
    record.storage = nullptr;
    record.grid = WaterGridFields{};
    record.columns = record.rows = record.strideMinus4 = 0;
}

__m128 ShallowWaterStep(WaterSolverRecord& record, float remainingTime) {
    WaterGridFields& g = record.grid;
    if (!HasFields(record) || !(record.courant > 0.0f && record.courant <= kWaterMaxCourant) ||
        !(record.cellSize > 0.0f) || !(remainingTime >= 0.0f)) {
        if (g.active)
            ConsolePrint("Water: grid step refused (Courant number %.3f, limit %.3f, cell size %.3f)\n",
                         double(record.courant), double(kWaterMaxCourant), double(record.cellSize));
        g.active = 0;
        return _mm_setzero_ps();
    }
    const int32_t mode = g.mode == 2 ? 2 : 1;
    ++g.stepCount[mode - 1];
    const WaterLanes k = MakeLanes(record);
    const int32_t cur = record.bufferIndex, other = cur ^ 1;

    // The flow fields take this step's velocities once dt is known; the prepare pass only finds the speed.
    const float largest = PrepareCells(record, cur, other, k, 0.0f, 0.0f);
    float dt = largest > 0.0f ? record.cellSize / largest * record.courant : remainingTime;
    dt = std::fmin(dt, remainingTime);
    if (g.flowFactor != 0.0f || g.flowConstant != 0.0f) {
        WaterGridFields& f = g;
        const int32_t stride = WaterGridStride(record);
        for (int32_t y = kWaterGridBorder; y < record.rows + kWaterGridBorder; ++y)
            for (int32_t x = kWaterGridBorder; x < record.columns + kWaterGridBorder; ++x) {
                const int32_t i = y * stride + x;
                if (f.wall && f.wall[i] >= 0.5f) continue;
                f.flowX[i] += f.velocityX[i] * (f.flowFactor * dt) + f.flowConstant * dt;
                f.flowY[i] += f.velocityY[i] * (f.flowFactor * dt) + f.flowConstant * dt;
            }
    }
    const float ratio = dt / record.cellSize;
    if (mode == 1) {
        const __m128 a = _mm_set1_ps(ratio);
        FluxPass(record, cur, other, k, a, true, false);
        FluxPass(record, cur, other, k, a, false, false);
        ClearWallCells(record, other);
        record.bufferIndex = other;
    } else {
        const __m128 half = _mm_set1_ps(ratio * record.k1);
        FluxPass(record, cur, other, k, half, true, false);
        FluxPass(record, cur, other, k, half, false, false);
        ClearWallCells(record, other);
        PrepareCells(record, other, -1, k, 0.0f, 0.0f);
        const __m128 a = _mm_set1_ps(ratio);
        const bool limited = g.limitedSecondStage != 0;
        FluxPass(record, other, cur, k, a, true, limited);
        FluxPass(record, other, cur, k, a, false, limited);
        ClearWallCells(record, cur);
    }
    g.lastStep = dt;
    return _mm_set_ss(dt);
}

int32_t RunWaterGridSimulation(WaterSolverRecord& record, float frameTime) {
    WaterGridFields& g = record.grid;
    g.remainingTime = frameTime;
    int32_t steps = 0;
    while (g.active) {
        const float dt = _mm_cvtss_f32(ShallowWaterStep(record, g.remainingTime));
        if (!g.active) break;
        ++steps;
        g.remainingTime -= dt;
        if (g.remainingTime <= kWaterStepEnd || dt <= 0.0f) {
            g.remainingTime = 0.0f;
            break;
        }
    }
    return steps;
}

double WaterGridTotalDepth(const WaterSolverRecord& record) {
    if (!record.grid.depth[record.bufferIndex & 1]) return 0.0;
    const float* h = record.grid.depth[record.bufferIndex & 1];
    double total = 0.0;
    for (int32_t y = 0; y < record.rows; ++y)
        for (int32_t x = 0; x < record.columns; ++x) total += h[WaterCellIndex(record, x, y)];
    return total;
}
