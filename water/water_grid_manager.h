#pragma once
// The one owner of the level's simulated water: a record per region around the player with the
// region's grids, the grid table (the grids of one record lie next to each other), the per-region
// water table and the cell index that point queries read. Once a game update it brings the grids in
// line with the active regions: new or reshaped regions get a record and their grids, records not
// seen this frame are pruned when the record lock is free, and the cell index is rebuilt into the
// buffer queries do not read, then flipped.
#include <atomic>
#include <cstdint>
#include <vector>

#include "app/core/sync.h"
#include "water/water_construction.h"

class ZWMap;

constexpr int kWaterMaxRecords = 32;
constexpr int kWaterMaxActiveRegions = 32;
constexpr int kWaterCellIndexSlots = 8;
// The cell index covers at most this many 100-unit cells; larger extents are refused.
constexpr int64_t kWaterMaxIndexCells = int64_t(1) << 22;

// The part of a region water record the manager keeps today.
struct WaterRegionRecordHead {
    int32_t regionId = -1;
    uint32_t lastSeenFrame = 0;
    uint32_t shapeHash = 0;
    int32_t firstGrid = 0;
    int32_t gridCount = 0;
    int32_t flooded = 0;
    float startVolume = 0.0f, startDepth = 0.0f;  // at creation
};

// Volume of the record's grids and the mean depth over their area.
void MeasureWaterRecord(const class QenWaterGridManager& m, const WaterRegionRecordHead& rec, double& volume,
                        double& depth);

struct WaterRegionTableEntry {
    float level = 0.0f;
    int32_t hasGrids = 0;
};

struct WaterCellIndexBuffer {
    uint8_t* cells = nullptr;  // width x height cells of 8 slots: grid index + 1, 0 empty
    int32_t width = 0, height = 0;
    Vec4 origin = {};
};

class QenWaterGridManager {
public:
    QenWaterGridManager();
    ~QenWaterGridManager();
    QenWaterGridManager(const QenWaterGridManager&) = delete;
    QenWaterGridManager& operator=(const QenWaterGridManager&) = delete;

    // The regions that should have water this frame (at most 32 are kept).
    void SetActiveRegions(void* visuals, int count, const int32_t* ids, const int32_t* values);
    // The per-frame reconciliation over the active regions of the map.
    void Update(ZWMap* map);
    // Drops all water.
    void Reset();

    // A record for region r from its shape: 1 when made (with or without grids), 0 when the
    // record table is full or the region has no area.
    int AddRegionRecord(int region, uint32_t hash, const WaterRegionShape& shape, int32_t value);
    // Prunes records older than the frame when the record lock is free; 1 when something went.
    int PruneRecords();
    // Rebuilds the cell index into the idle buffer and flips it; 0 when refused.
    int RebuildCellIndex();
    // Grids whose cell-index cell holds the point, at most 8; their indices into the grid table.
    int FindGridsAtPoint(float x, float y, int32_t out[kWaterCellIndexSlots]) const;

    WaterRegionTableEntry& RegionEntry(int region);
    uint32_t Frame() const { return m_frame; }
    uint32_t GridCount() const { return m_gridCount; }
    WaterGrid* Grid(int i) const { return i >= 0 && uint32_t(i) < m_gridCount ? m_grids[i] : nullptr; }
    int RecordCount() const { return int(m_recordCount); }
    const WaterRegionRecordHead& Record(int i) const { return m_records[i]; }
    float VolumeTarget() const { return m_volumeTarget; }
    int FailedGrids() const { return m_failedGrids; }
    CriticalSection& RecordLock() { return m_recordLock; }
    void BeginFrame() { ++m_frame; }

private:
    void ReleaseGrid(WaterGrid* g, bool keepVolume);

    float m_quality = 1.0f;
    uint32_t m_frame = 0;
    void* m_visuals = nullptr;
    float m_volumeTarget = 0.0f;
    CriticalSection m_recordLock;
    WaterRegionRecordHead m_records[kWaterMaxRecords];
    uint32_t m_recordCount = 0;
    uint32_t m_publishedRecordCount = 0;
    WaterGrid* m_grids[kWaterMaxGrids] = {};
    uint32_t m_gridCount = 0;
    int32_t m_activeIds[kWaterMaxActiveRegions] = {};
    int32_t m_activeValues[kWaterMaxActiveRegions] = {};
    uint32_t m_activeCount = 0;
    Vec4 m_boundsMin = {}, m_boundsMax = {};
    WaterCellIndexBuffer m_index[2];
    std::atomic<uint32_t> m_live{0};
    std::vector<WaterRegionTableEntry> m_regionTable;
    int m_failedGrids = 0;
};

// The shape hash of region r: its rectangles' extents, heights and flags.
uint32_t ComputeRegionShapeHash(ZWMap& map, int region);
