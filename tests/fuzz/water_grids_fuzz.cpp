// Builds the water grids of a fuzzed region: rectangles (extents, heights, flags), seams, door and
// window openings, content items and level markers, and the region's level, all read with the
// bounded byte reader so that any value may be anything (NaN, infinities, huge extents). Every grid
// made is then read through its accessors over all its cells and sampled at a few points. The same
// region then goes into a grid manager with fuzzed map items (any kind, flags, place, radius and
// direction) and is stepped three water frames on the task workers, its surface meshes made and aged by
// the visuals, then queried at fuzzed points.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/task.h"
#include "tests/fuzz/fuzz_support.h"
#include "water/water_construction.h"
#include "water/water_frame.h"
#include "water/water_grid_manager.h"
#include "water/water_items.h"
#include "water/water_visuals.h"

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
    uint8_t n = 0, flags = 0, misc = 0;
    in.U8(n);
    for (int i = 0; i < n % 24 && !in.Failed(); ++i) {
        WaterShapeRect r{Value(in), Value(in), Value(in), Value(in), Value(in), Value(in), 0};
        in.U8(flags);
        r.flags = flags;
        shape.rects.push_back(r);
    }
    in.U8(n);
    for (int i = 0; i < n % 16 && !in.Failed(); ++i) {
        in.U8(misc);
        shape.seams.push_back({Value(in), Value(in), Value(in), float(misc & 1)});
    }
    in.U8(n);
    for (int i = 0; i < n % 8 && !in.Failed(); ++i) {
        WaterOpening o;
        in.U8(misc);
        o.axis = misc & 1;
        o.start = Value(in), o.end = Value(in), o.line = Value(in), o.sill = Value(in), o.top = Value(in);
        shape.openings.push_back(o);
    }
    in.U8(n);
    for (int i = 0; i < n % 8 && !in.Failed(); ++i) {
        in.U8(misc);
        WaterShapeItem item{Value(in), Value(in), Value(in), (misc & 1 ? kWaterLevelMarkerFlag : 0u) | (misc >> 7),
                            misc & 2 ? kWaterFloodedMarker : Value(in)};
        shape.items.push_back(item);
    }
    float level = Value(in);
    in.U8(misc);
    WaterRegionGrids grids = BuildRegionWaterGrids(shape, level, misc & 1);
    volatile float sink = 0.0f;
    for (auto& g : grids.grids) {
        for (int y = 0; y < g->rows && y < 64; ++y)
            for (int x = 0; x < g->cols && x < 64; ++x)
                sink = sink + g->GetCellValue(x, y) + g->GetStaticCellValue(x, y) + float(g->GetWallX(x, y));
        float s, gr;
        g->SampleCell(g->sizeX * 0.5f, g->sizeY * 0.5f, s, gr);
        g->SampleCell(-5.0f, 1e9f, s, gr);
        sink = sink + s + gr;
    }

    // The region stepped with its items and queried.
    std::vector<WaterMapItem> items;
    in.U8(n);
    for (int i = 0; i < n % 6 && !in.Failed(); ++i) {
        WaterMapItem it;
        in.U8(misc);
        it.flags = (uint32_t(misc & 0xF) << 16) | ((misc >> 4) & 3u);
        it.x = Value(in), it.y = Value(in), it.z = Value(in), it.radius = Value(in);
        it.dirX = Value(in), it.dirY = Value(in), it.timer = Value(in);
        items.push_back(it);
    }
    Vec4 points[3];
    for (Vec4& p : points) p = {Value(in), Value(in), Value(in), 0.0f};
    // The visuals give each grid its surface mesh and run the mesh stage ahead of the step.
    static QenWaterVisuals visuals;
    if (!visuals.meshTasks) visuals.meshTasks = new KSLTaskList("QenWaterVisualsMesh", 256, 0, 0);
    QenWaterGridManager m;
    m.SetActiveRegions(&visuals, 0, nullptr, nullptr);
    m.RegionEntry(1).level = level;
    if (m.AddRegionRecord(1, 1, shape, 0) != 1) return 0;
    m.RebuildCellIndex();
    // Stepping is kept to regions of a few grids so that one input stays quick under the sanitizers.
    for (int f = 0; f < 3 && m.GridCount() <= 8; ++f) {
        for (uint32_t i = 0; i < m.GridCount(); ++i)
            for (const WaterMapItem& it : items) sink = sink + ApplyWaterMapItem(*m.Grid(int(i)), it, m);
        for (const WaterMapItem& it : items)
            if (it.Kind() == 7) m.ApplyFountain(it);
        m.StartJobs(&visuals, 1.0f / 30.0f);
        WaitForWaterAll();
    }
    Vec4 hit;
    for (const Vec4& p : points) {
        sink = sink + m.GetSurfaceHeight(p) + m.GetWaterVelocityAt(p).x;
        m.IntersectSegmentWithWater(p, points[0], hit);
    }
    m.Reset();
    visuals.DestroyMeshes();
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    auto num = [](ByteWriter& w, int16_t v) {
        w.U8(0);
        w.U16(uint16_t(v));
    };
    {
        // Two rooms (tenths of their extents) with a door between them and a marker.
        ByteWriter w;
        w.U8(2);
        for (int16_t x0 : {0, 30}) {
            num(w, x0), num(w, int16_t(x0 + 30)), num(w, 0), num(w, 20), num(w, 0), num(w, 30);
            w.U8(0);
        }
        w.U8(1);
        w.U8(0), num(w, 0), num(w, 20), num(w, 30);
        w.U8(1);
        w.U8(0), num(w, 5), num(w, 15), num(w, 30), num(w, 1), num(w, 20);
        w.U8(1);
        w.U8(1), num(w, 10), num(w, 10), num(w, 0), num(w, 12);
        num(w, 12);
        w.U8(1);
        // A source and a current, and the points asked.
        w.U8(2);
        w.U8(0x22), num(w, 10), num(w, 10), num(w, -10), num(w, 8), num(w, 0), num(w, 0), num(w, 0);
        w.U8(0x21), num(w, 40), num(w, 10), num(w, -5), num(w, 10), num(w, 5), num(w, 0), num(w, 0);
        num(w, 10), num(w, 10), num(w, -5), num(w, 45), num(w, 10), num(w, -20), num(w, 100), num(w, 100), num(w, 0);
        seeds.Add("two_rooms", w.Bytes());
    }
    {
        // One room over the cell budget and a flooded one.
        ByteWriter w;
        w.U8(1);
        num(w, 0), num(w, 100), num(w, 0), num(w, 40), num(w, 0), num(w, 30);
        w.U8(0);
        w.U8(0), w.U8(0), w.U8(1);
        w.U8(3), num(w, 5), num(w, 5), num(w, 0);
        num(w, 10);
        w.U8(0);
        seeds.Add("split_flooded", w.Bytes());
    }
}
