#pragma once
// Packed geometry caches of ".ght" sources: "info\NAME.ght.ghtcache" beside the source, holding the bounds, the
// part texture names, 32-byte vertices, 16-bit triangles grouped by part and the part ranges. A cache older than
// its source, or one that fails any check, is rebuilt from the source.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct GeometrySource;
struct ZWAsset;

constexpr uint32_t kGhtCacheMagic = 0x9E1D0001;
constexpr uint32_t kGhtCacheMaxParts = 31;

struct PackedVertex {
    float position[3];
    float normal[3];
    float uv[2];
};
static_assert(sizeof(PackedVertex) == 32);

struct PackedTriangle {
    uint16_t index[3];
};

struct PackedPartRange {
    int32_t first;
    int32_t count;
};

struct PackedPartNames {
    char names[7][32];
};

struct PackedGeometry {
    float minimum[4] = {1e23f, 1e23f, 1e23f, 0};   // hold the starting extremes on entry to a load
    float maximum[4] = {-1e23f, -1e23f, -1e23f, 0};
    std::vector<PackedVertex> vertices;
    std::vector<PackedTriangle> triangles;
    std::vector<PackedPartRange> ranges;
    std::vector<PackedPartNames> names;
};

// The geometry the map keeps of an asset once loaded.
struct ZWAssetGeometry {
    PackedGeometry geometry;
    float centre[4] = {};
    float size[3] = {};
    float diagonal = 0;
};

// The asset's GHT file name of a variant and level of detail; empty when the variant is not one of its kind.
std::string BuildGhtTextureName(const char* baseName, int32_t variant, const ZWAsset& asset, int32_t levelOfDetail);
// The source path with "info" and a separator inserted before its file name (the caller appends ".ghtcache").
std::string BuildGhtCachePath(const char* sourcePath);
// 1 when the source exists and the cache is missing or older; 0 otherwise (equal times are fresh).
int32_t IsGhtCacheStale(const char* sourcePath, const char* cachePath);

// Bytes of a cache for the geometry, as the loader writes them.
std::vector<uint8_t> WriteGhtCache(const PackedGeometry& geometry);
// Reads cache bytes; false (out unchanged) for a short, foreign or damaged cache, with the reason.
bool ReadGhtCache(const uint8_t* data, size_t size, PackedGeometry& out, std::string* why = nullptr);
// Packs a geometry source: vertices, bounds widened from out's corners, triangles by part, ranges and names.
void PackGeometrySource(const GeometrySource& source, PackedGeometry& out);

// 0 with out filled from a fresh, valid cache or from the source (the cache then rewritten); 1 when neither could
// be read (out unchanged).
int32_t LoadPackedGeometry(const char* sourcePath, PackedGeometry& out);
// Loads the geometry of the asset's first variant from the data root, sets the centre, size and diagonal, and
// the asset's model extents when geometry was read; returns 1.
int32_t GetPackedModelBounds(ZWAsset& asset, ZWAssetGeometry& geometry);
