// Builds the strips of fuzzed water windows over fuzzed water: one region's grids from fuzzed rectangles and a
// level, their saved depths and ground overwritten with fuzzed values (any float: NaN, infinities, huge), then
// window quads of any corners (the camera's and walls, some axis aligned) built against them. Every strip must
// stay within its vertex and index room and index only its own vertices.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/core/byte_io.h"
#include "tests/fuzz/fuzz_support.h"
#include "water/water_construction.h"
#include "water/water_grid_manager.h"
#include "water/water_visuals.h"
#include "water/water_windows.h"

namespace {

float Value(ByteReader& in) {
    uint8_t mode = 0;
    in.U8(mode);
    if (mode == 0xFF) {
        float f = 0.0f;
        in.F32(f);
        return f;
    }
    uint16_t v = 0;
    in.U16(v);
    return float(int16_t(v)) * (mode & 1 ? 0.5f : 10.0f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader in(data, size);
    WaterRegionShape shape;
    uint8_t n = 0, misc = 0;
    in.U8(n);
    for (int i = 0; i < n % 4 && !in.Failed(); ++i)
        shape.rects.push_back({Value(in), Value(in), Value(in), Value(in), Value(in), Value(in), 0});
    const float level = Value(in);
    static QenWaterVisuals visuals;
    QenWaterGridManager m;
    m.SetActiveRegions(&visuals, 0, nullptr, nullptr);
    m.RegionEntry(1).level = level;
    if (m.AddRegionRecord(1, 1, shape, 0) != 1 || m.GridCount() > 8) {
        m.Reset();
        return 0;
    }
    // The surfaces: runs of cells given one depth and ground each.
    in.U8(n);
    for (int run = 0; run < n % 16 && !in.Failed(); ++run) {
        in.U8(misc);
        WaterGrid* g = m.Grid(misc % int(std::max(1u, m.GridCount())));
        const float depth = Value(in), ground = Value(in);
        uint16_t first = 0, count = 0;
        in.U16(first), in.U16(count);
        if (!g || g->flat || !g->savedDepthBuffer[0] || !g->ground) continue;
        const int64_t entries = int64_t(g->Stride()) * (g->rows + 4);
        for (int64_t i = first; i < entries && i < int64_t(first) + count; ++i) {
            for (float* b : g->savedDepthBuffer) b[i] = depth;
            for (float* b : g->savedGround) b[i] = ground;
            g->StoreGround(i, ground);
        }
        g->enabled.store(misc & 0x80 ? 0 : 1);
    }
    m.RebuildCellIndex();
    ResetWaterWindows();
    in.U8(n);
    for (int k = 0; k < n % 6 && !in.Failed(); ++k) {
        in.U8(misc);
        const int32_t key = misc & 1 ? kCameraWaterWindow : 100 + k;
        if (key != kCameraWaterWindow) CreateWaterWindow(key);
        float c[16];
        for (float& v : c) v = Value(in);
        // Some quads upright and in a plane of constant x or y, as walls are.
        if (misc & 2) c[12] = c[8] = c[4] = c[0], c[2] = c[14], c[6] = c[10];
        if (misc & 4) c[13] = c[9] = c[5] = c[1], c[2] = c[14], c[6] = c[10];
        SetWaterWindowQuad(key, c);
        WaterWindow* w = FindWaterWindow(key);
        if (!w) continue;
        const int32_t v = BuildWaterWindowMesh(*w, &m);
        if (v < 0 || v > kWaterWindowVertices || (w->mesh && w->mesh->vertexCount > kWaterWindowVertices)) abort();
        if (v >= 3)
            for (int32_t i = 0; i < v + 2; ++i)
                if (w->mesh->indices[i] >= v) abort();
    }
    UpdateWaterWindows(&m);
    FreeWaterWindows();
    m.Reset();
    visuals.DestroyMeshes();
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    auto num = [](ByteWriter& w, int16_t v) {
        w.U8(0);
        w.U16(uint16_t(v));
    };
    auto quad = [&](ByteWriter& w, uint8_t mode, int16_t xa, int16_t ya, int16_t xb, int16_t yb, int16_t bottom,
                    int16_t top) {
        // Corners in tens of units: P0 bottom start, P1 top start, P2 top end, P3 bottom end.
        w.U8(mode);
        for (int16_t v : {xa, ya, int16_t(-bottom), int16_t(0), xa, ya, int16_t(-top), int16_t(0), xb, yb,
                          int16_t(-top), int16_t(0), xb, yb, int16_t(-bottom), int16_t(0)})
            num(w, v);
    };
    {
        // One room 200 x 160, the water 5 deep, a camera quad across the waterline and a wall across the room.
        ByteWriter w;
        w.U8(1);
        num(w, 0), num(w, 20), num(w, 0), num(w, 16), num(w, 0), num(w, 30);
        num(w, 5);
        w.U8(1);
        w.U8(0), num(w, 5), num(w, 0), w.U16(0), w.U16(4000);
        w.U8(2);
        quad(w, 1, 9, 9, 10, 9, 4, 6);
        quad(w, 2, 10, 4, 10, 12, 0, 10);
        seeds.Add("room_camera_wall", w.Bytes());
    }
    {
        // A long room and a camera quad along its length: more crossings than a strip holds.
        ByteWriter w;
        w.U8(1);
        num(w, 0), num(w, 2000), num(w, 0), num(w, 6), num(w, 0), num(w, 30);
        num(w, 5);
        w.U8(0);
        w.U8(1);
        quad(w, 1, 0, 3, 2000, 3, 3, 7);
        seeds.Add("long_waterline", w.Bytes());
    }
}
