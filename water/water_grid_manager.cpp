#include "water/water_grid_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/core/console.h"
#include "water/spray_pool.h"
#include "water/water_particles.h"
#include "water/water_visuals.h"
#include "water/water_windows.h"
#include "world/map.h"

QenWaterGridManager::QenWaterGridManager() {
    m_tasks = new KSLTaskList("QenWaterGridManager", 256, 0, 0);
    m_sprayPool = CreateSprayParticlePool(*this);
    m_spawnScratch = static_cast<WaterSpawnScratch*>(WaterAlloc(sizeof(WaterSpawnScratch) * kWaterMaxGrids));
}

QenWaterGridManager::~QenWaterGridManager() {
    if (m_tasks) m_tasks->Wait();
    // The game's droplet pool may already be gone at exit.
    particles = nullptr;
    Reset();
    delete m_tasks;
    delete m_sprayPool;
    WaterFree(m_spawnScratch);
}

void QenWaterGridManager::SetActiveRegions(void* visuals, int count, const int32_t* ids, const int32_t* values) {
    m_visuals = visuals;
    m_activeCount = uint32_t(std::clamp(count, 0, kWaterMaxActiveRegions));
    for (uint32_t i = 0; i < m_activeCount; ++i) {
        m_activeIds[i] = ids[i];
        m_activeValues[i] = values ? values[i] : 0;
    }
}

WaterRegionTableEntry& QenWaterGridManager::RegionEntry(int region) {
    static WaterRegionTableEntry none;
    if (region < 0 || region > 0xFFFF) return none = {};
    if (size_t(region) >= m_regionTable.size()) m_regionTable.resize(size_t(region) + 1);
    return m_regionTable[size_t(region)];
}

int QenWaterGridManager::AddRegionRecord(int region, uint32_t hash, const WaterRegionShape& shape, int32_t value) {
    if (m_recordCount >= uint32_t(kWaterMaxRecords)) return 0;
    bool existed = false;
    for (uint32_t i = 0; i < m_recordCount; ++i)
        if (m_records[i].regionId == region) existed = true;
    WaterRegionTableEntry& entry = RegionEntry(region);
    WaterRegionGrids built =
        BuildRegionWaterGrids(shape, entry.level, existed, int(kWaterMaxGrids) - int(m_gridCount));
    if (!built.made) return 0;
    entry.level = built.level;
    m_failedGrids += built.failedGrids;
    WaterRegionRecordHead& rec = m_records[m_recordCount++];
    rec = {};
    rec.regionId = region;
    rec.lastSeenFrame = m_frame;
    rec.shapeHash = hash;
    rec.firstGrid = int32_t(m_gridCount);
    rec.flooded = built.flooded;
    for (auto& g : built.grids) {
        g->regionValue = value;
        g->visuals = g->flat ? nullptr : m_visuals;
        // A grid without its mesh is still simulated; the visuals count and report it.
        if (g->visuals) g->visualHandle = static_cast<QenWaterVisuals*>(m_visuals)->CreateMesh(g.get());
        if (!g->flat) volumeTarget += g->volume;
        m_grids[m_gridCount++] = g.release();
        ++rec.gridCount;
    }
    rec.lowestFloor = built.regionFloor;
    int ri = int(m_recordCount) - 1;
    BuildRegionWaterConnection(ri);
    InitRegionRoamingPoints(ri);
    BuildRegionWaterLevels(ri);
    if (rec.gridCount > 0) entry.hasGrids = 1;
    double v, d;
    MeasureWaterRecord(*this, rec, v, d);
    rec.startVolume = float(v);
    rec.startDepth = RegionWaterDepth(rec, d);
    return 1;
}

void QenWaterGridManager::ReleaseGrid(WaterGrid* g, bool keepVolume) {
    if (!g) return;
    if (!keepVolume && !g->flat) volumeTarget -= g->volume;
    g->FreeBuffers();
    g->ReleaseVisuals();
    delete g;
}

int QenWaterGridManager::PruneRecords() {
    if (!m_recordLock.TryEnter()) return 0;
    int changed = 0;
    for (uint32_t i = 0; i < m_recordCount;) {
        WaterRegionRecordHead& rec = m_records[i];
        if (rec.lastSeenFrame >= m_frame) {
            ++i;
            continue;
        }
        // Another live record of the region (a reshaped one) keeps the region's water flag.
        bool other = false;
        for (uint32_t k = 0; k < m_recordCount; ++k)
            if (k != i && m_records[k].regionId == rec.regionId && m_records[k].gridCount > 0) other = true;
        if (!other) RegionEntry(rec.regionId).hasGrids = 0;
        int first = rec.firstGrid, n = rec.gridCount;
        for (int k = first; k < first + n; ++k) ReleaseGrid(m_grids[k], false);
        if (particles) particles->RemapGrids(n, first);
        std::memmove(&m_grids[first], &m_grids[first + n], sizeof(WaterGrid*) * (m_gridCount - uint32_t(first + n)));
        m_gridCount -= uint32_t(n);
        std::fill(m_grids + m_gridCount, m_grids + kWaterMaxGrids, nullptr);
        for (uint32_t k = 0; k < m_recordCount; ++k)
            if (m_records[k].firstGrid > first) m_records[k].firstGrid -= n;
        std::memmove(&m_records[i], &m_records[i + 1], sizeof(WaterRegionRecordHead) * (m_recordCount - i - 1));
        --m_recordCount;
        changed = 1;
    }
    m_publishedRecordCount = m_recordCount;
    m_recordLock.Leave();
    return changed;
}

int QenWaterGridManager::RebuildCellIndex() {
    if (m_gridCount == 0) return 0;
    Vec4 lo = {1e30f, 1e30f, 1e30f, 0.0f}, hi = {-1e30f, -1e30f, -1e30f, 0.0f};
    for (uint32_t i = 0; i < m_gridCount; ++i) {
        const WaterGrid& g = *m_grids[i];
        lo.x = std::min(lo.x, g.originX);
        lo.y = std::min(lo.y, g.originY);
        lo.z = std::min(lo.z, g.floor);
        hi.x = std::max(hi.x, g.originX + float(g.cols) * g.cellSize);
        hi.y = std::max(hi.y, g.originY + float(g.rows) * g.cellSize);
        hi.z = std::max(hi.z, g.top);
    }
    m_boundsMin = lo;
    m_boundsMax = hi;
    uint32_t b = 1u - m_live.load();
    WaterCellIndexBuffer& buf = m_index[b];
    WaterFree(buf.cells);
    buf = {};
    // The size in 64 bits: grids lie within the construction's extent bound, so this is a guard
    // against a layout no level reaches.
    int64_t w = int64_t(std::trunc(hi.x * 0.01 + 0.999999)) - int64_t(std::trunc(lo.x) * 0.01);
    int64_t h = int64_t(std::trunc(hi.y * 0.01 + 0.999999)) - int64_t(std::trunc(lo.y) * 0.01);
    if (w <= 0 || h <= 0 || w * h > kWaterMaxIndexCells) {
        ConsolePrint("Water: the grids span %lld x %lld index cells, beyond the index bound\n", (long long)w,
                     (long long)h);
        return 0;
    }
    buf.cells = static_cast<uint8_t*>(WaterAlloc(size_t(w * h * kWaterCellIndexSlots)));
    if (!buf.cells) {
        ConsolePrint("Water: no memory for the cell index\n");
        return 0;
    }
    buf.width = int32_t(w);
    buf.height = int32_t(h);
    buf.origin = {lo.x, lo.y, lo.z, 0.0f};
    for (uint32_t i = 0; i < m_gridCount; ++i) {
        const WaterGrid& g = *m_grids[i];
        int32_t x0 = int32_t((g.originX - lo.x) * 0.01f), x1 = int32_t((g.originX - lo.x + g.sizeX) * 0.01f + 0.99999f);
        int32_t y0 = int32_t((g.originY - lo.y) * 0.01f), y1 = int32_t((g.originY - lo.y + g.sizeY) * 0.01f + 0.99999f);
        for (int32_t y = std::max(0, y0); y < std::min(y1, buf.height); ++y) {
            for (int32_t x = std::max(0, x0); x < std::min(x1, buf.width); ++x) {
                uint8_t* cell = buf.cells + (int64_t(y) * buf.width + x) * kWaterCellIndexSlots;
                int s = 0;
                while (s < kWaterCellIndexSlots && cell[s]) ++s;
                if (s < kWaterCellIndexSlots) cell[s] = uint8_t(i + 1);
                else if (TellWaterLineOnce(kToldIndexCellFull))  // a ninth grid in one cell is left out of it
                    ConsolePrint("Water: index cell (%d, %d) is full; grid %u left out of it\n", x, y, i);
            }
        }
    }
    m_live.store(b);
    return 1;
}

int QenWaterGridManager::FindGridsAtPoint(float x, float y, int32_t out[kWaterCellIndexSlots]) const {
    const WaterCellIndexBuffer& buf = m_index[m_live.load()];
    if (!buf.cells || !std::isfinite(x) || !std::isfinite(y)) return 0;
    float cx = (x - buf.origin.x) * 0.01f, cy = (y - buf.origin.y) * 0.01f;
    if (!(cx >= 0.0f && cy >= 0.0f && cx < float(buf.width) && cy < float(buf.height))) return 0;
    const uint8_t* cell = buf.cells + (int64_t(cy) * buf.width + int64_t(cx)) * kWaterCellIndexSlots;
    int n = 0;
    while (n < kWaterCellIndexSlots && cell[n]) {
        out[n] = int32_t(cell[n]) - 1;
        ++n;
    }
    return n;
}

void QenWaterGridManager::Update(ZWMap* liveMap) {
    map = liveMap;
    ++m_frame;
    int changed = 0;
    if (map) RenewWaterWindows(*map, m_activeIds, int(m_activeCount));
    for (uint32_t i = 0; i < m_activeCount && map; ++i) {
        int r = m_activeIds[i];
        if (r == -1) continue;
        uint32_t hash = ComputeRegionShapeHash(*map, r, hashMode);
        bool found = false;
        for (uint32_t k = 0; k < m_recordCount; ++k) {
            WaterRegionRecordHead& rec = m_records[k];
            if (rec.regionId != r || rec.shapeHash != hash) continue;
            rec.lastSeenFrame = m_frame;
            for (int g = rec.firstGrid; g < rec.firstGrid + rec.gridCount; ++g) {
                m_grids[g]->regionValue = m_activeValues[i];
                m_grids[g]->touched = 0;
            }
            found = true;
            break;
        }
        if (found || m_recordCount >= uint32_t(kWaterMaxRecords)) continue;
        changed |= AddRegionRecord(r, hash, GatherWaterRegionShape(*map, r), m_activeValues[i]);
    }
    changed |= PruneRecords();
    if (changed && m_gridCount > 0) RebuildCellIndex();
    // The items of every record, then its height and statistics. The added volume is gathered
    // over all records (each source's water is kept by the volume bookkeeping).
    volumeAdded = 0.0f;
    // The items' draws, then the wakes' and the step's droplets, start from the frame's own seed: what they
    // throw does not hang on what other threads drew from the shared generator, nor on held frames.
    if (itemStepTime != 0.0f) ++m_itemFrame;
    itemRandom.state = HashFourBytes(HashFourBytes(kWaterHashSeed, m_itemFrame), kWaterItemSeedWord);
    for (uint32_t i = 0; i < m_recordCount; ++i) {
        ApplyMapItems(int(i));
        UpdateRegionWaterHeight(int(i));
        RegionWaterRecord& rec = m_records[i];
        double area = 0.0, volume = 0.0, capacity = 0.0, weighted = 0.0;
        float lo[3] = {1e20f, 1e20f, 1e20f}, hi[3] = {-1e20f, -1e20f, -1e20f};
        bool any = false;
        for (int k = rec.firstGrid; k < rec.firstGrid + rec.gridCount; ++k) {
            const WaterGrid& g = *m_grids[k];
            area += double(g.sizeX) * g.sizeY;
            volume += g.volume;
            capacity += double(g.top - g.floor) * g.sizeX * g.sizeY;
            weighted += double(g.turbulence) * g.volume;
            if (g.waterBoundsMin.x != g.waterBoundsMax.x) {
                any = true;
                const float mn[3] = {g.waterBoundsMin.x, g.waterBoundsMin.y, g.waterBoundsMin.z};
                const float mx[3] = {g.waterBoundsMax.x, g.waterBoundsMax.y, g.waterBoundsMax.z};
                for (int c = 0; c < 3; ++c) {
                    lo[c] = std::min(lo[c], mn[c]);
                    hi[c] = std::max(hi[c], mx[c]);
                }
            }
        }
        float slosh = 0.05f;
        if (area != 0.0 && (capacity - volume) / area >= 200.0) slosh = 0.75f * 0.0f + 0.05f;
        for (int k = rec.firstGrid; k < rec.firstGrid + rec.gridCount; ++k) m_grids[k]->sloshFactor = slosh;
        rec.totalVolume = float(volume);
        rec.totalArea = float(area);
        if (volume != 0.0) rec.turbulence = float(weighted / volume);
        if (any) {
            for (int c = 0; c < 3; ++c) {
                rec.boundsMin[c] = lo[c];
                rec.boundsMax[c] = hi[c];
            }
            rec.boundsMin[3] = rec.boundsMax[3] = 0.0f;
        }
        rec.hasBounds = any ? 1 : 0;
    }
    std::erase_if(emitterStates, [&](const WaterSpoutState& s) { return s.frame != m_frame; });
}

void QenWaterGridManager::Reset() {
    volumeTarget = 0.0f;
    for (int i = int(m_recordCount) - 1; i >= 0; --i) {
        WaterRegionRecordHead& rec = m_records[i];
        RegionEntry(rec.regionId).hasGrids = 0;
        for (int k = rec.firstGrid; k < rec.firstGrid + rec.gridCount; ++k) ReleaseGrid(m_grids[k], true);
        if (particles) particles->RemapGrids(rec.gridCount, rec.firstGrid);
    }
    std::fill(std::begin(m_grids), std::end(m_grids), nullptr);
    m_gridCount = 0;
    for (auto& r : m_records) r = {};
    m_recordCount = m_publishedRecordCount = 0;
    m_activeCount = 0;
    for (auto& b : m_index) {
        WaterFree(b.cells);
        b = {};
    }
    // A region without grids answers the physics' water look-ups from its level here, and a record is built at it:
    // kept, the last play's flood would stand in the next play's dry rooms.
    m_regionTable.clear();
}

void QenWaterGridManager::RestartClocks() {
    sloshPhase = sloshX = sloshY = 0.0f;
    m_itemFrame = 0;
    jobFrame = 0;
}

uint32_t ComputeRegionShapeHash(ZWMap& map, int region, int withEdges) {
    uint32_t h = 0x811C9DC5u;
    auto mix = [&](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x01000193u;
    };
    mix(&region, sizeof region);
    // With edges: the geometry of each edge the region lists (index bits 0-29), in list order.
    for (int i = 0; withEdges && i < map.GetRegionListCount(region); ++i) {
        int32_t entry = -1;
        if (!map.GetRegionListEntry(region, i, &entry)) continue;
        const ZWEdge* e = map.GetEdge(int(uint32_t(entry) & 0x3FFFFFFFu));
        if (!e) continue;
        const float v[4] = {e->offset, e->length, e->baseOffset, e->height};
        mix(v, sizeof v);
    }
    for (int i = 0; i < map.GetRectCount(); ++i) {
        const ZWRect* r = map.GetRect(i);
        if (!r || map.GetRectRegion(i) != region) continue;
        float v[6] = {r->x1, r->y1, r->x2, r->y2, r->top, r->base};
        mix(v, sizeof v);
        mix(&r->flags, sizeof r->flags);
    }
    return h;
}

void MeasureWaterRecord(const QenWaterGridManager& m, const WaterRegionRecordHead& rec, double& volume,
                        double& depth) {
    double area = 0.0;
    volume = 0.0;
    for (int g = rec.firstGrid; g < rec.firstGrid + rec.gridCount; ++g) {
        const WaterGrid* grid = m.Grid(g);
        if (!grid) continue;
        volume += grid->ComputeVolume();
        area += double(grid->sizeX) * grid->sizeY;
    }
    depth = area > 0.0 ? volume / area : 0.0;
}

float RegionWaterDepth(const WaterRegionRecordHead& rec, double meanDepth) {
    return meanDepth < 0.01 ? 0.0f : rec.waterHeight - rec.lowestFloor;
}
