#include "models/geometry/ght_cache.h"

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/file_layer.h"
#include "app/core/host_file.h"
#include "models/geometry/geometry_source.h"
#include "world/map_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMaxCacheBytes = uint64_t(256) << 20;

const char* const kKind1Suffixes[] = {"_01", "_02", "_03", "_04", "_05", "_06", "_07", "_08",
                                      "_09", "_10", "_11", "_12", "_13", "_14", "_15", "_16"};
const char* const kKind2Suffixes[] = {"_f",    "_j",      "_d01",      "_d02",      "_d03",
                                      "_d04",  "_d05",    "_d06",      "_cut",      "_transp",
                                      "_transp02", "_transp03", "_transp04", "_transp05", "_transp06"};
const char* const kKind6Suffixes[] = {"_s", "_b", "_f", "_e"};
const char* const kKind7Suffixes[] = {"_l", "_c", "_r", "_tl", "_tc", "_tr", "_bl", "_bc", "_br"};

template <size_t N>
const char* Pick(const char* const (&table)[N], int32_t variant) {
    return variant >= 0 && size_t(variant) < N ? table[variant] : nullptr;
}

// Data names use '\'; the host wants '/'.
std::string HostPath(const std::string& name) {
    std::string out = name;
    for (char& c : out) if (c == '\\') c = '/';
    return out;
}

bool ModifiedTime(const std::string& path, fs::file_time_type& out) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    out = fs::last_write_time(path, ec);
    return !ec;
}

}  // namespace

std::string BuildGhtTextureName(const char* baseName, int32_t variant, const ZWAsset& asset, int32_t levelOfDetail) {
    std::string out = baseName ? baseName : "";
    const char* suffix = "";
    switch (asset.kind) {
    case 1: case 3: case 4: suffix = Pick(kKind1Suffixes, variant); break;
    case 2: suffix = Pick(kKind2Suffixes, variant); break;
    case 5: case 8: suffix = variant == 0 ? "" : nullptr; break;
    case 6: suffix = Pick(kKind6Suffixes, variant); break;
    case 7: suffix = Pick(kKind7Suffixes, variant); break;
    default: break;
    }
    if (!suffix) return std::string();
    out += suffix;
    if (levelOfDetail != 0) out += "L" + std::to_string((asset.flags & 0x20000000u) ? 2 : levelOfDetail);
    out += ".ght";
    return out;
}

std::string BuildGhtCachePath(const char* sourcePath) {
    const std::string path = sourcePath ? sourcePath : "";
    const size_t cut = path.find_last_of("\\/");
    if (cut == std::string::npos) return "info\\" + path;
    return path.substr(0, cut + 1) + "info" + path[cut] + path.substr(cut + 1);
}

int32_t IsGhtCacheStale(const char* sourcePath, const char* cachePath) {
    fs::file_time_type source, cache;
    if (!sourcePath || !ModifiedTime(HostPath(sourcePath), source)) return 0;
    if (!cachePath || !ModifiedTime(HostPath(cachePath), cache)) return 1;
    return source > cache ? 1 : 0;
}

std::vector<uint8_t> WriteGhtCache(const PackedGeometry& g) {
    ByteWriter w;
    w.U32(kGhtCacheMagic);
    for (float f : g.minimum) w.F32(f);
    for (float f : g.maximum) w.F32(f);
    w.U32(uint32_t(g.ranges.size()));
    for (const PackedPartNames& n : g.names) w.Bytes(n.names, sizeof(n.names));
    w.U32(uint32_t(g.vertices.size()));
    w.U32(uint32_t(g.triangles.size()));
    for (const PackedVertex& v : g.vertices) {
        for (float f : v.position) w.F32(f);
        for (float f : v.normal) w.F32(f);
        for (float f : v.uv) w.F32(f);
    }
    for (const PackedTriangle& t : g.triangles) for (uint16_t i : t.index) w.U16(i);
    for (const PackedPartRange& r : g.ranges) { w.I32(r.first); w.I32(r.count); }
    return std::move(w.Bytes());
}

bool ReadGhtCache(const uint8_t* data, size_t size, PackedGeometry& out, std::string* why) {
    auto reject = [&](const char* reason) {
        if (why) *why = reason;
        return false;
    };
    if (size < 36) return reject("shorter than its header");
    ByteReader r(data, size);
    uint32_t magic = 0, parts = 0, vertices = 0, triangles = 0;
    PackedGeometry g;
    r.U32(magic);
    for (float& f : g.minimum) r.F32(f);
    for (float& f : g.maximum) r.F32(f);
    r.U32(parts);
    if (magic != kGhtCacheMagic) return reject("not a geometry cache");
    if (parts < 1 || parts > kGhtCacheMaxParts) return reject("part count outside 1..31");
    if (size < 48 + 224 * uint64_t(parts)) return reject("names are short");
    g.names.resize(parts);
    for (PackedPartNames& n : g.names) {
        r.ReadBytes(n.names, sizeof(n.names));
        for (auto& name : n.names) name[31] = 0;
    }
    r.U32(vertices);
    r.U32(triangles);
    if (size < 48 + 232 * uint64_t(parts) + 32 * uint64_t(vertices) + 6 * uint64_t(triangles)) {
        return reject("blocks are short");
    }
    g.vertices.resize(vertices);
    for (PackedVertex& v : g.vertices) {
        for (float& f : v.position) r.F32(f);
        for (float& f : v.normal) r.F32(f);
        for (float& f : v.uv) r.F32(f);
    }
    g.triangles.resize(triangles);
    for (PackedTriangle& t : g.triangles) {
        for (uint16_t& i : t.index) {
            r.U16(i);
            if (i >= vertices) return reject("a triangle names a vertex beyond the vertex count");
        }
    }
    g.ranges.resize(parts);
    for (PackedPartRange& range : g.ranges) {
        r.I32(range.first);
        r.I32(range.count);
        if (range.first < 0 || range.count < 0 || int64_t(range.first) + range.count > int64_t(triangles)) {
            return reject("a part range lies outside the triangles");
        }
    }
    if (r.Failed()) return reject("blocks are short");
    out = std::move(g);
    return true;
}

void PackGeometrySource(const GeometrySource& source, PackedGeometry& out) {
    out.vertices.resize(source.vertices.size());
    for (size_t i = 0; i < source.vertices.size(); ++i) {
        const GhtVertex& in = source.vertices[i];
        PackedVertex& v = out.vertices[i];
        std::memcpy(v.position, in.position, sizeof(v.position));
        std::memcpy(v.normal, in.normal, sizeof(v.normal));
        GetSourceVertexUV(source, uint32_t(i), 0, 0, v.uv[0], v.uv[1]);
        for (int a = 0; a < 3; ++a) {
            if (in.position[a] < out.minimum[a]) out.minimum[a] = in.position[a];
            if (in.position[a] > out.maximum[a]) out.maximum[a] = in.position[a];
        }
    }
    out.minimum[3] = out.maximum[3] = 0;
    out.triangles.clear();
    out.triangles.reserve(source.faces.size());
    // One part per material, as many as a cache holds: a source without materials packs to one part without
    // texture names, and the last part also takes the faces of the materials past the limit (with its own
    // material's names), so that every source gives a cache its reader takes.
    const size_t materials = source.materials.size();
    const size_t parts = std::clamp<size_t>(materials, 1, kGhtCacheMaxParts);
    out.ranges.assign(parts, PackedPartRange{0, 0});
    for (size_t p = 0; p < parts; ++p) {
        out.ranges[p].first = int32_t(out.triangles.size());
        for (const GhtFace& f : source.faces) {
            if (f.material != p && !(p + 1 == parts && f.material > p)) continue;
            out.triangles.push_back(PackedTriangle{{f.index[0], f.index[1], f.index[2]}});
        }
        out.ranges[p].count = int32_t(out.triangles.size()) - out.ranges[p].first;
    }
    out.names.assign(parts, PackedPartNames{});
    for (size_t p = 0; p < parts && p < materials; ++p) {
        for (int s = 0; s < kGhtTextureSlots; ++s) {
            std::snprintf(out.names[p].names[s], 32, "%.31s", source.materials[p].slots[s].fileName);
        }
    }
}

int32_t LoadPackedGeometry(const char* sourcePath, PackedGeometry& out) {
    if (!sourcePath) return 1;
    const std::string cachePath = BuildGhtCachePath(sourcePath) + ".ghtcache";
    if (!IsGhtCacheStale(sourcePath, cachePath.c_str())) {
        std::vector<uint8_t> bytes;
        // The cache beside a host source is read from the host; shipped data (no source) from the file layer.
        int got = ReadHostFile(HostPath(cachePath).c_str(), bytes, kMaxCacheBytes);
        if (got != 1) got = EngineFileReadWhole(cachePath.c_str(), bytes);
        std::string why;
        PackedGeometry cached;
        std::memcpy(cached.minimum, out.minimum, sizeof(out.minimum));
        std::memcpy(cached.maximum, out.maximum, sizeof(out.maximum));
        if (got == 1 && ReadGhtCache(bytes.data(), bytes.size(), cached, &why)) {
            out = std::move(cached);
            return 0;
        }
        if (got == 1) ConsolePrint("Geometry cache %s rejected (%s); reading the source\n", cachePath.c_str(), why.c_str());
    }
    ModelSource source;
    OpenModelSource(source, HostPath(sourcePath).c_str());
    if (IsModelSourceEmpty(source)) return 1;
    GeometrySource geometry;
    const bool read = ReadGeometrySource(geometry, source);
    CloseModelSource(source);
    if (!read) return 1;
    PackedGeometry packed;
    std::memcpy(packed.minimum, out.minimum, sizeof(out.minimum));
    std::memcpy(packed.maximum, out.maximum, sizeof(out.maximum));
    PackGeometrySource(geometry, packed);
    FreeGeometrySource(geometry);

    const std::string hostCache = HostPath(cachePath);
    std::error_code ec;
    fs::create_directories(fs::path(hostCache).parent_path(), ec);
    const std::vector<uint8_t> bytes = WriteGhtCache(packed);
    // A cache its reader would refuse is not written: it would be read, refused and rewritten at every load.
    PackedGeometry check;
    std::string why;
    if (ReadGhtCache(bytes.data(), bytes.size(), check, &why))
        WriteHostFileAtomic(hostCache.c_str(), bytes.data(), bytes.size());
    else
        ConsolePrint("Geometry cache %s not written (%s)\n", cachePath.c_str(), why.c_str());
    out = std::move(packed);
    return 0;
}

int32_t GetPackedModelBounds(ZWAsset& asset, ZWAssetGeometry& geometry) {
    PackedGeometry packed;
    const char* suffix = "";
    switch (asset.kind) {
    case 1: case 3: case 4: suffix = "_01"; break;
    case 2: suffix = "_f"; break;
    case 6: suffix = "_s"; break;
    case 7: suffix = "_l"; break;
    default: break;
    }
    char base[kZWNameLength + 1] = {};
    std::memcpy(base, asset.name, kZWNameLength);
    const std::string name = base[0] ? std::string(base) + suffix + ".ght" : std::string();
    bool loaded = false;
    if (!name.empty() && name[0] != '<') {
        const std::string root = GetDataRoot();
        const std::string path = root.empty() ? name : root + "\\" + name;
        loaded = LoadPackedGeometry(path.c_str(), packed) == 0;
    }
    for (int a = 0; a < 3; ++a) {
        geometry.centre[a] = (packed.minimum[a] + packed.maximum[a]) * 0.5f;
        geometry.size[a] = packed.maximum[a] - packed.minimum[a];
    }
    geometry.centre[3] = 0;
    geometry.diagonal = std::sqrt(geometry.size[0] * geometry.size[0] + geometry.size[1] * geometry.size[1] +
                                  geometry.size[2] * geometry.size[2]);
    // The part names and count are not kept.
    packed.names.clear();
    geometry.geometry = std::move(packed);
    if (loaded) std::memcpy(asset.size, geometry.size, sizeof(asset.size));
    return 1;
}
