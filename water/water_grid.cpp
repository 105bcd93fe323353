#include "water/water_grid.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/core/console.h"
#include "water/water_visuals.h"

namespace {

std::atomic<int64_t> g_liveBlocks{0}, g_liveBytes{0}, g_failures{0}, g_failedBytes{0};

// Each block carries its size in a 16-byte header so that the statistics can give it back.
constexpr size_t kHeader = 16;

}  // namespace

void* WaterAllocDefault(size_t size) {
    void* raw = size <= SIZE_MAX - kHeader ? std::aligned_alloc(16, (size + kHeader + 15) & ~size_t(15)) : nullptr;
    if (!raw) {
        g_failures.fetch_add(1);
        g_failedBytes.fetch_add(int64_t(size));
        return nullptr;
    }
    std::memset(raw, 0, size + kHeader);
    std::memcpy(raw, &size, sizeof size);
    g_liveBlocks.fetch_add(1);
    g_liveBytes.fetch_add(int64_t(size));
    return static_cast<char*>(raw) + kHeader;
}

void WaterFreeDefault(void* block) {
    if (!block) return;
    char* raw = static_cast<char*>(block) - kHeader;
    size_t size;
    std::memcpy(&size, raw, sizeof size);
    g_liveBlocks.fetch_sub(1);
    g_liveBytes.fetch_sub(int64_t(size));
    std::free(raw);
}

WaterAllocFn WaterAlloc = WaterAllocDefault;
WaterFreeFn WaterFree = WaterFreeDefault;

WaterAllocStats GetWaterAllocStats() {
    return {g_liveBlocks.load(), g_liveBytes.load(), g_failures.load(), g_failedBytes.load()};
}

int32_t WaterCellOf(float value, float origin) {
    float c = (value - origin) * kWaterInvCellSize;
    if (!(c > -2e9f && c < 2e9f)) return c > 0 ? INT32_MAX : INT32_MIN;  // NaN counts as far below
    return int32_t(c);
}

uint32_t WaterCandidateCells(float minX, float maxX, float minY, float maxY) {
    auto count = [](float span) -> uint32_t {
        float n = span * 0.05f + 0.5f;
        if (!(n > 0.0f)) return 0;
        return n >= 4e9f ? 0xFFFFFFF0u : uint32_t(n);
    };
    uint32_t nx = count(maxX - minX), ny = count(maxY - minY);
    return (((nx + 6u) & ~3u) + 4u) * (ny + 4u);
}

WaterGrid::WaterGrid() {
    WaterAlloc = WaterAlloc ? WaterAlloc : WaterAllocDefault;
    WaterFree = WaterFree ? WaterFree : WaterFreeDefault;
}

WaterGrid::~WaterGrid() { FreeBuffers(); }

void WaterGrid::FreeBuffers() {
    WaterFree(block);
    block = nullptr;
    WaterFree(openings);
    openings = nullptr;
    openingCount = 0;
    depth[0] = depth[1] = nullptr;
    savedDepthBuffer[0] = savedDepthBuffer[1] = savedVelocityX[0] = savedVelocityX[1] = nullptr;
    savedVelocityY[0] = savedVelocityY[1] = nullptr;
    savedGround[0] = savedGround[1] = nullptr;
    flowX[0] = flowX[1] = flowY[0] = flowY[1] = nullptr;
    velocityX = velocityY = waveSpeed = ground = normals = wallX = wallY = driftX = driftY = nullptr;
    particleCount = nullptr;
}

int WaterGrid::AllocateBuffers() {
    int64_t n = Entries();
    if (cols <= 0 || rows <= 0 || n > kWaterGridMaxEntries) {
        ConsolePrint("Water: a grid of %d x %d cells is beyond the grid bound\n", cols, rows);
        return 0;
    }
    size_t bytes = size_t(105 * n);
    auto* b = static_cast<char*>(WaterAlloc(bytes));
    if (!b) return 0;
    block = b;
    auto f = [&](int64_t units) { return reinterpret_cast<float*>(b + units * n); };
    depth[0] = f(0);
    flowX[0] = f(4);
    flowY[0] = f(8);
    depth[1] = f(12);
    flowX[1] = f(16);
    flowY[1] = f(20);
    velocityX = f(24);
    velocityY = f(28);
    waveSpeed = f(32);
    ground = f(36);
    wallX = f(40);
    wallY = f(44);
    savedDepthBuffer[0] = f(48);
    savedDepthBuffer[1] = f(77);
    savedVelocityX[0] = f(81);
    savedVelocityX[1] = f(85);
    savedVelocityY[0] = f(89);
    savedVelocityY[1] = f(93);
    savedGround[0] = f(97);
    savedGround[1] = f(101);
    normals = f(52);
    particleCount = reinterpret_cast<uint8_t*>(b + 68 * n);
    driftX = f(69);
    driftY = f(73);
    return 1;
}

void WaterGrid::MarkBorderWalls() {
    if (flat || !wallX) return;
    // Every face that does not touch the interior is closed, so the ghost ring only ever feeds the
    // interior and nothing runs off into the padding.
    for (int32_t y = -2; y < rows + 2; ++y)
        for (int32_t x = -2; x < rowPad + 2; ++x) {
            bool innerX = x >= 0 && x <= cols && y >= 0 && y < rows;
            bool innerY = x >= 0 && x < cols && y >= 0 && y <= rows;
            wallX[Index(x, y)] = innerX ? 0.0f : 1.0f;
            wallY[Index(x, y)] = innerY ? 0.0f : 1.0f;
        }
    for (int32_t x = 0; x <= cols; ++x) {
        wallY[Index(x, 0)] = 1.0f;
        wallY[Index(x, rows)] = 1.0f;
    }
    for (int32_t y = 0; y <= rows; ++y) {
        wallX[Index(0, y)] = 1.0f;
        wallX[Index(cols, y)] = 1.0f;
    }
}

int WaterGrid::BuildFlat() {
    int64_t n = Entries();
    if (n > kWaterGridMaxEntries) {
        ConsolePrint("Water: a grid of %d x %d cells is beyond the grid bound\n", cols, rows);
        return 0;
    }
    auto* b = static_cast<char*>(WaterAlloc(size_t(8 * n)));
    if (!b) return 0;
    block = b;
    driftX = reinterpret_cast<float*>(b);
    driftY = reinterpret_cast<float*>(b + 4 * n);
    flatDepth = top - floor;
    flatGround = floor;
    flatVelocityX = flatVelocityY = 0.0f;
    enabled = 0;
    flat = 1;
    waterBoundsMin = {originX, originY, floor, 0.0f};
    waterBoundsMax = {originX + sizeX, originY + sizeY, top, 0.0f};
    meanDepth = top - floor;
    volume = sizeX * sizeY * (top - floor);
    flatCentreX = originX + sizeX * 0.5f;
    flatCentreY = originY + sizeY * 0.5f;
    PublishTotals();
    return 1;
}

int WaterGrid::Build(int flatGrid, const WaterCandidate* candidates, int candidateCount, const WaterSeam* seams,
                     int seamCount, const WaterOpening* regionOpenings, int regionOpeningCount, float level) {
    FreeBuffers();
    cellSize = kWaterCellSize;
    invCellSize = kWaterInvCellSize;
    cameraFade = 1.0f;
    floor = 1e10f;
    top = -1e10f;
    enabled = 1;
    wakeRequest = 0;
    correctionHold = 0;
    visibility = 2;
    flat = flatGrid ? 1 : 0;
    std::fill(std::begin(sideState), std::end(sideState), 0);
    if (candidateCount <= 0) return 0;

    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    for (int i = 0; i < candidateCount; ++i) {
        const WaterCandidate& c = candidates[i];
        minX = std::min(minX, c.minX);
        minY = std::min(minY, c.minY);
        maxX = std::max(maxX, c.maxX);
        maxY = std::max(maxY, c.maxY);
        floor = std::min(floor, c.floor);
        top = std::max(top, c.top);
    }
    float spanX = (maxX - minX + 0.1f) * 0.05f, spanY = (maxY - minY + 0.1f) * 0.05f;
    // The cell counts, refused in 64 bits before any buffer is sized from them.
    if (!(spanX >= 0.0f && spanY >= 0.0f && spanX < 1e7f && spanY < 1e7f) ||
        (int64_t(spanX) + 7) * (int64_t(spanY) + 4) > kWaterGridMaxEntries) {
        ConsolePrint("Water: a grid of extents %g x %g is beyond the grid bound\n", double(maxX - minX),
                     double(maxY - minY));
        cols = rows = 0;
        enabled = 0;
        return 0;
    }
    cols = int32_t(spanX);
    rows = int32_t(spanY);
    rowPad = ((cols + 3) + 3) & ~3;
    sizeX = float(cols) * cellSize;
    sizeY = float(rows) * cellSize;
    originX = minX;
    originY = minY;
    baseZ = 0.0f;

    if (flat && BuildFlat()) return 1;
    if (flat || cols <= 0 || rows <= 0 || !AllocateBuffers()) {
        enabled = 0;
        return 0;
    }

    // Ground of each candidate's cells.
    for (int i = 0; i < candidateCount; ++i) {
        const WaterCandidate& c = candidates[i];
        int32_t x0 = std::max(0, WaterCellOf(c.minX + 0.1f, originX)), x1 = std::min(cols, WaterCellOf(c.maxX + 0.1f, originX));
        int32_t y0 = std::max(0, WaterCellOf(c.minY + 0.1f, originY)), y1 = std::min(rows, WaterCellOf(c.maxY + 0.1f, originY));
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) ground[Index(x, y)] = c.floor;
    }
    // Ground ghosts: columns, then rows, then the ring's corners.
    for (int32_t y = -1; y <= rows; ++y) {
        ground[Index(-1, y)] = ground[Index(0, y)];
        ground[Index(cols, y)] = ground[Index(cols - 1, y)];
    }
    for (int32_t x = -1; x <= cols; ++x) {
        ground[Index(x, -1)] = ground[Index(x, 0)];
        ground[Index(x, rows)] = ground[Index(x, rows - 1)];
    }
    ground[Index(-1, -1)] = ground[Index(0, 0)];
    ground[Index(cols, -1)] = ground[Index(cols - 1, 0)];
    ground[Index(-1, rows)] = ground[Index(0, rows - 1)];
    ground[Index(cols, rows)] = ground[Index(cols - 1, rows - 1)];

    // Depth from the level, the drift offsets, the volume and the mean surface.
    double interior = 0.0, surfaceSum = 0.0;
    int64_t wet = 0;
    float k = -0.5f;
    for (int32_t y = -1; y <= rows; ++y) {
        for (int32_t x = -1; x <= cols; ++x) {
            int64_t i = Index(x, y);
            float d = std::max(level - ground[i] + 0.001f, 0.001f);
            if (!(d < 1e9f)) d = 0.001f;  // a non-finite level leaves the cell dry
            depth[0][i] = d;
            flowX[0][i] = flowY[0][i] = velocityX[i] = velocityY[i] = 0.0f;
            if (Inside(x, y)) interior += d;
            if (d > 0.01f) {
                surfaceSum += double(d) + ground[i];
                ++wet;
            }
            driftX[i] = originX - cellSize * 0.5f;
            driftY[i] = originY + k * cellSize;
            k += 1.0f;
        }
        k += 1.0f;
    }
    volume = float(interior * double(cellSize) * cellSize);
    meanDepth = volume / (sizeX * sizeY);
    meanSurface = wet ? float(surfaceSum / double(wet)) : kWaterNoSurface;
    PublishInitialDepths();

    current = 0;
    stepFactor = 0.5f;
    gravity = kWaterGravity;
    MarkBorderWalls();

    // Walls along every candidate's outline, faces clamped to the grid.
    auto wallYAt = [&](int32_t x, int32_t y, float v) {
        if (x >= 0 && x <= cols && y >= 0 && y <= rows) wallY[Index(x, y)] = v;
    };
    auto wallXAt = [&](int32_t x, int32_t y, float v) {
        if (x >= 0 && x <= cols && y >= 0 && y <= rows) wallX[Index(x, y)] = v;
    };
    for (int i = 0; i < candidateCount; ++i) {
        const WaterCandidate& c = candidates[i];
        int32_t x0 = WaterCellOf(c.minX, originX), x1 = WaterCellOf(c.maxX, originX);
        int32_t y0 = WaterCellOf(c.minY, originY), y1 = WaterCellOf(c.maxY, originY);
        for (int32_t x = std::max(x0, -1); x < std::min(x1, cols + 1); ++x) {
            wallYAt(x, y0, 1.0f);
            wallYAt(x, y1, 1.0f);
        }
        for (int32_t y = std::max(y0, -1); y < std::min(y1, rows + 1); ++y) {
            wallXAt(x0, y, 1.0f);
            wallXAt(x1, y, 1.0f);
        }
    }
    // Seams open their faces again.
    for (int i = 0; i < seamCount; ++i) {
        const WaterSeam& s = seams[i];
        bool alongX = s.axis != 0.0f;  // axis 1: the seam line is a y
        float lo = alongX ? originX : originY;
        int32_t line = WaterCellOf(s.line, alongX ? originY : originX);
        int32_t limit = alongX ? rows : cols, spanLimit = alongX ? cols : rows;
        if (line < 0 || line > limit || !(s.end > 0.0f) || s.end < s.start) continue;
        int32_t a = std::max(0, WaterCellOf(s.start, lo)), b = std::min(spanLimit, WaterCellOf(s.end, lo));
        for (int32_t t = a; t <= b; ++t) {
            if (alongX) wallY[Index(t, line)] = 0.0f;
            else wallX[Index(line, t)] = 0.0f;
        }
    }

    built = 1;
    // Openings on the grid's sides, one a side (the lower sill wins).
    WaterOpening kept[4];
    int have[4] = {};
    for (int i = 0; i < regionOpeningCount; ++i) {
        const WaterOpening& o = regionOpenings[i];
        bool alongX = o.axis != 0;
        int32_t line = WaterCellOf(o.line, alongX ? originY : originX);
        int32_t last = alongX ? rows : cols, span = alongX ? cols : rows;
        int side;
        if (line == 0) side = 0;
        else if (line == last) side = 1;
        else continue;
        float lo = alongX ? originX : originY;
        int32_t s = std::max(0, WaterCellOf(o.start, lo)), e = std::min(span, WaterCellOf(o.end, lo));
        if (!(e > 0) || s >= span) continue;
        int slot = (alongX ? 2 : 0) + side;
        if (have[slot] && !(o.sill < kept[slot].sill)) continue;
        kept[slot] = o;
        kept[slot].side = side;
        have[slot] = 1;
    }
    int count = have[0] + have[1] + have[2] + have[3];
    if (count) {
        openings = static_cast<WaterOpening*>(WaterAlloc(sizeof(WaterOpening) * size_t(count)));
        if (openings) {
            for (int slot = 0; slot < 4; ++slot)
                if (have[slot]) openings[openingCount++] = kept[slot];
        } else {
            ConsolePrint("Water: no memory for the openings of a grid; its sides stay closed\n");
        }
    }

    for (float& v : halfGravity) v = gravity * 0.5f;
    for (int l = 0; l < 4; ++l) {
        stepOne[l] = 1.0f;
        stepHalf[l] = 0.5f;
        stepQuarter[l] = 0.25f;
        stepZero[l] = 0.0f;
        stepTiny[l] = 1e-10f;
        stepHuge[l] = 2e10f;
    }
    particleHeads[0] = particleHeads[1] = -1;
    return 1;
}

void WaterGrid::ReleaseVisuals() {
    // The surface mesh stays for the frames the renderer may still read it, then the visuals free it;
    // particle systems are let go by their owner (none are attached yet).
    if (visuals && visualHandle) {
        auto* node = static_cast<WaterMeshNode*>(visualHandle);
        node->removalCountdown = kWaterMeshRemovalFrames;
        node->grid = nullptr;
    }
    visualHandle = nullptr;
    visuals = nullptr;
    std::fill(std::begin(particleSystems), std::end(particleSystems), 0u);
}

float WaterGrid::GetCellValue(int32_t x, int32_t y) const {
    return flat ? flatDepth : depth[current][Index(x, y)];
}
float WaterGrid::GetStaticCellValue(int32_t x, int32_t y) const { return flat ? flatGround : ground[Index(x, y)]; }
float WaterGrid::GetFlowX(int32_t x, int32_t y) const {
    return flat ? flatVelocityX * flatDepth : flowX[current][Index(x, y)];
}
float WaterGrid::GetFlowY(int32_t x, int32_t y) const {
    return flat ? flatVelocityY * flatDepth : flowY[current][Index(x, y)];
}
int WaterGrid::GetWallX(int32_t x, int32_t y) const { return flat ? 1 : wallX[Index(x, y)] != 0.0f; }
int WaterGrid::GetWallY(int32_t x, int32_t y) const { return flat ? 1 : wallY[Index(x, y)] != 0.0f; }
void WaterGrid::SetDepth(int32_t x, int32_t y, float v) {
    if (!flat) depth[current][Index(x, y)] = v;
}
void WaterGrid::SetFlowX(int32_t x, int32_t y, float v) {
    if (!flat) flowX[current][Index(x, y)] = v;
}
void WaterGrid::SetFlowY(int32_t x, int32_t y, float v) {
    if (!flat) flowY[current][Index(x, y)] = v;
}
void WaterGrid::SetGround(int32_t x, int32_t y, float v) {
    if (!flat) ground[Index(x, y)] = v;
}
void WaterGrid::SetWallX(int32_t x, int32_t y, float v) {
    if (!flat) wallX[Index(x, y)] = v;
}
void WaterGrid::SetWallY(int32_t x, int32_t y, float v) {
    if (!flat) wallY[Index(x, y)] = v;
}
void WaterGrid::SetVelocityX(int32_t x, int32_t y, float v) {
    if (flat) return;
    int64_t i = Index(x, y);
    velocityX[i] = v;
    flowX[current][i] = depth[current][i] * v;
}
void WaterGrid::SetVelocityY(int32_t x, int32_t y, float v) {
    if (flat) return;
    int64_t i = Index(x, y);
    velocityY[i] = v;
    flowY[current][i] = depth[current][i] * v;
}
float WaterGrid::GetRiseSpeed(int32_t x, int32_t y) const {
    if (flat || !(lastSubStepTime > 0.0f)) return 0.0f;
    int64_t i = Index(x, y);
    return (depth[current][i] - depth[current ^ 1][i]) / lastSubStepTime;
}

void WaterGrid::SampleCell(float dx, float dy, float& outSurface, float& outGround) const {
    if (flat) {
        outSurface = flatDepth + flatGround;
        outGround = flatGround;
        return;
    }
    if (!savedDepthBuffer[0] || !(dx >= 0.0f && dy >= 0.0f && dx < sizeX && dy < sizeY)) {
        outSurface = outGround = 0.0f;
        return;
    }
    int32_t x = std::min(int32_t((dx + cellSize * 0.5f) * invCellSize), cols - 1);
    int32_t y = std::min(int32_t((dy + cellSize * 0.5f) * invCellSize), rows - 1);
    int64_t i = Index(x, y);
    outSurface = SavedDepthAt(i);
    outGround = GroundAt(i);
}

double WaterGrid::ComputeVolume() const {
    if (flat) return double(volume);
    double sum = 0.0;
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < cols; ++x) sum += depth[current][Index(x, y)];
    return sum * double(cellSize) * cellSize;
}

namespace {
float LoadRelaxed(const float* p) { return std::atomic_ref<float>(*const_cast<float*>(p)).load(std::memory_order_relaxed); }
}  // namespace

float WaterGrid::GroundAt(int64_t i) const { return LoadRelaxed(savedGround[savedLive.load(std::memory_order_acquire)] + i); }
void WaterGrid::StoreGround(int64_t i, float v) { std::atomic_ref<float>(ground[i]).store(v, std::memory_order_relaxed); }
float WaterGrid::SavedDepthAt(int64_t i) const { return LoadRelaxed(savedDepthBuffer[savedLive.load(std::memory_order_acquire)] + i); }
float WaterGrid::SavedVelocityXAt(int64_t i) const { return LoadRelaxed(savedVelocityX[savedLive.load(std::memory_order_acquire)] + i); }
float WaterGrid::SavedVelocityYAt(int64_t i) const { return LoadRelaxed(savedVelocityY[savedLive.load(std::memory_order_acquire)] + i); }

void WaterGrid::PublishInitialDepths() {
    savedPending.store(-1);
    PublishTotals();
    if (!savedDepthBuffer[0]) return;
    size_t bytes = size_t(Entries()) * sizeof(float);
    for (int b = 0; b < 2; ++b) {
        std::memcpy(savedDepthBuffer[b], depth[current], bytes);
        std::memcpy(savedGround[b], ground, bytes);
        std::memset(savedVelocityX[b], 0, bytes);
        std::memset(savedVelocityY[b], 0, bytes);
    }
}
