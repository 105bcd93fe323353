#pragma once
// One stable time step of the two-dimensional shallow-water equations over a region's water grid: HLL fluxes at
// every face, well-balanced face depths over the bed, a wet-dry ramp on shallow cells and a CFL-limited step.
// Four neighbouring cells are handled at once. No memory is allocated during a step.
#include <cstdint>

#include <xmmintrin.h>

// The four-lane operations the step is written with.
inline __m128 VectorSelect(__m128 mask, __m128 ifSet, __m128 ifClear) {
    return _mm_or_ps(_mm_and_ps(mask, ifSet), _mm_andnot_ps(mask, ifClear));
}
inline __m128 VectorSqrt(__m128 v) { return _mm_sqrt_ps(v); }
inline __m128 VectorMin(__m128 a, __m128 b) { return _mm_min_ps(a, b); }
inline __m128 VectorMax(__m128 a, __m128 b) { return _mm_max_ps(a, b); }
inline __m128 VectorAbs(__m128 v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }

// Largest Courant number the unsplit step is stable with: the speed it limits is |u| + c + |v|, so a step at 0.5
// moves no wave further than one cell in x and y together.
constexpr float kWaterMaxCourant = 0.5f;
constexpr int32_t kWaterGridBorder = 2;

// The grid's fields: floats, row-major with a row stride of columns + 4 (2 border cells each side), 16-byte aligned.
struct WaterGridFields {
    float* depth[2] = {};
    float* momentumX[2] = {};
    float* momentumY[2] = {};
    float* velocityX = nullptr;
    float* velocityY = nullptr;
    float* waveSpeed = nullptr;
    float* bed = nullptr;
    float* wall = nullptr;   // 0 open, 1 wall: a wall cell closes all four of its faces
    // Face walls instead of wall cells (both set, wall null): faceWallX at a cell closes the face
    // on its low-x side, faceWallY the face on its low-y side.
    float* faceWallX = nullptr;
    float* faceWallY = nullptr;
    float* flowX = nullptr;  // flow accumulation
    float* flowY = nullptr;
    int32_t mode = 1;        // 1 single stage, 2 two-stage midpoint step
    // Mode 2 only: the full stage reconstructs the face values with minmod-limited slopes of the
    // surface, the velocities and the wave speed (second order in space).
    int32_t limitedSecondStage = 0;
    float remainingTime = 0.0f;
    int32_t active = 0;
    int32_t stepCount[2] = {};  // per mode
    float flowFactor = 0.0f;
    float flowConstant = 0.0f;
    float lastStep = 0.0f;
};

struct WaterSolverRecord {
    int32_t bufferIndex = 0;
    int32_t columns = 0;      // a whole number of groups of four
    int32_t strideMinus4 = 0;
    int32_t rows = 0;
    float cellSize = 1.0f;
    float courant = 0.45f;
    float gravity = 981.0f;   // units per second squared (game units are centimetres)
    // Solver constants.
    float fullWet = 1.0f;     // largest wet factor
    float minDepth = 0.01f;
    float rampSlope = 10.0f;  // wet factor per unit of depth above the minimum
    float k1 = 0.5f;          // star-state weight, and the stage scale of the two-stage step
    float k2 = 0.25f;
    float minSpeedSpread = 1e-6f;
    WaterGridFields grid;
    void* storage = nullptr;  // one block behind all fields when made by CreateWaterSolverGrid
};

inline int32_t WaterGridStride(const WaterSolverRecord& r) { return r.strideMinus4 + 4; }
inline int32_t WaterCellIndex(const WaterSolverRecord& r, int32_t x, int32_t y) {
    return (y + kWaterGridBorder) * WaterGridStride(r) + x + kWaterGridBorder;
}

// Makes the fields of a columns x rows grid (columns padded up to groups of four; the padding and the border are
// wall), every depth, momentum and bed 0, mode 1, inactive. 1, or 0 for a size below 1 or too large.
int CreateWaterSolverGrid(WaterSolverRecord& record, int32_t columns, int32_t rows);
void ReleaseWaterSolverGrid(WaterSolverRecord& record);

// Advances the grid by one step of at most remainingTime; the first lane holds the step used. A record whose
// Courant number is not in (0, kWaterMaxCourant], or that has no fields, is refused: the grid is switched off
// (active 0, with a console message) and the step is 0.
__m128 ShallowWaterStep(WaterSolverRecord& record, float remainingTime);

// The water grid job: while the grid is active, steps until the frame time is used up (1e-5 or less left).
// Returns the steps taken.
int32_t RunWaterGridSimulation(WaterSolverRecord& record, float frameTime);

// Total water (sum of the current depths) over the cells inside the grid.
double WaterGridTotalDepth(const WaterSolverRecord& record);
