// The region packfile reader. The first byte selects the asset kind the packfile is loaded with (kind = byte % 9),
// which chooses how its vertices are converted; the rest is the packfile. What loads is walked as the mesher and
// the map's model creation read it (every asset, part, whole vertex, strip index and trailing blob), then unloaded.
// Only converted meshes go to the mesher, whose vertices must lie inside their asset's record.
// Then the round trip: a packfile source made from the same bytes (meshes of each type, an empty record, the record
// table, both blob parts) is written by the writer, and what it writes loads and reads back to the same values.
#include <cstring>
#include <vector>

#include "render/deferred_objects.h"
#include "render/device_user.h"
#include "render/texture_table.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/null_device_support.h"
#include "tools/qentara-packfile/demo_packfiles.h"
#include "world/streaming/mesher.h"
#include "world/streaming/region_packfiles.h"

namespace {

bool Start() {
    GfxSystem* system = nullptr;
    GfxDevice* device = nullptr;
    if (CreateNullDevice(64, 64, kGfxFmtA8R8G8B8, 0, &system, &device) != kGfxOk) std::abort();
    MainDevice.device = device;
    return true;
}

volatile float g_sink;

// Every byte of the vertex, so that a vertex handed out past its record is read.
void ReadVertex(const uint8_t* v, uint32_t stride) {
    float word;
    for (uint32_t at = 0; at + 4 <= stride; at += 4) {
        std::memcpy(&word, v + at, 4);
        g_sink = g_sink + word;
    }
}

void Walk(const ZWPackfileTables& tables) {
    for (uint32_t asset = 0; asset < 0x10000u; ++asset) {
        ZWAssetMesh mesh;
        if (!tables.GetAssetMesh(0x10000u | asset, 0, mesh)) {
            if (int(asset) >= tables.AssetCount(0, 1)) break;
            continue;
        }
        const uint8_t* v = static_cast<const uint8_t*>(mesh.vertices);
        for (int p = 0; p < mesh.partCount; ++p) {
            const ZWPackPart* part = mesh.Part(p);
            for (int i = 0; i < part->indexCount; ++i) {
                const uint16_t index = mesh.indices[part->firstIndex + i];
                ReadVertex(v + size_t(part->firstVertex + index) * mesh.vertexStride, mesh.vertexStride);
            }
        }
        ZWMesherAsset m;
        if (tables.GetMesherAsset(0, 0x10000u | asset, m) != (mesh.converted ? 1 : 0)) std::abort();
        for (int32_t k = 0; k < m.vertexCount; ++k)
            ReadVertex(reinterpret_cast<const uint8_t*>(m.vertices + k), sizeof(ZWMesherVertex));
    }
    ZWPackBlob blob;
    for (int k = 0; tables.GetTrailingA(0, 1, k, blob); ++k) g_sink = g_sink + (blob.size ? blob.data[blob.size - 1] : 0);
    for (int k = 0; tables.GetTrailingB(0, 1, k, blob); ++k) g_sink = g_sink + (blob.size ? blob.data[0] : 0);
    for (int k = 0; k < 63; ++k)
        if (tables.GetTrailingRecord(0, 1, k, blob) && blob.size) g_sink = g_sink + blob.data[blob.size - 1];
}

void Same(const void* a, const void* b, size_t n) {
    if (n && std::memcmp(a, b, n) != 0) std::abort();
}

ZWPackSourceAsset MakeAsset(FuzzCursor& in) {
    ZWPackSourceAsset a;
    const uint8_t kind = in.Byte();
    if (kind % 4 == 3) {
        a.empty = true;
        return a;
    }
    a.type = kind % 4;
    uint32_t vertices = in.Byte() % 6;
    if (a.type < 2) {
        a.vertices.resize(vertices);
        for (ZWPackFileVertex& v : a.vertices) in.Fill(v);
    } else {
        a.type2Stride = 12 + 4 * (in.Byte() % 16u);
        a.vertexBytes = in.Take(size_t(vertices) * a.type2Stride);
        a.type2Records = in.Take(kZWPackType2RecordSize * (in.Byte() % 3u));
    }
    in.Fill(a.boundsMin);
    in.Fill(a.boundsMax);
    // Parts over consecutive vertex and strip ranges, each strip index inside its part.
    const int parts = in.Byte() % 4;
    int32_t firstVertex = 0;
    for (int p = 0; p < parts; ++p) {
        ZWPackPart part = {};
        in.Fill(part.formatFlags);
        in.Fill(part.colour);
        in.Fill(part.shading);
        in.Fill(part.flags);
        in.Fill(part.value);
        in.Fill(part.reserved);
        part.firstVertex = firstVertex;
        part.vertexCount = int32_t(in.Byte() % (vertices - uint32_t(firstVertex) + 1));
        firstVertex += part.vertexCount;
        part.firstIndex = int32_t(a.indices.size());
        part.indexCount = part.vertexCount ? in.Byte() % 8 : 0;
        for (int32_t i = 0; i < part.indexCount; ++i) a.indices.push_back(uint16_t(in.Byte() % part.vertexCount));
        a.parts.push_back(part);
    }
    return a;
}

void CheckMesh(const ZWPackfileTables& tables, uint32_t ref, const ZWPackSourceAsset& a, int assetKind) {
    ZWAssetMesh mesh;
    if (tables.GetAssetMesh(ref, 0, mesh) != (a.empty ? 0 : 1)) std::abort();
    if (a.empty) return;
    const ZWPackMeshHeader& h = *mesh.header;
    const bool converted = a.type < 2 && assetKind != 5;
    if (h.type != a.type || mesh.converted != converted || mesh.partCount != int32_t(a.parts.size()) ||
        mesh.indexCount != int32_t(a.indices.size()))
        std::abort();
    Same(h.boundsMin, a.boundsMin, sizeof a.boundsMin);
    Same(h.boundsMax, a.boundsMax, sizeof a.boundsMax);
    const uint8_t* v = static_cast<const uint8_t*>(mesh.vertices);
    if (a.type == 2) {
        if (mesh.vertexStride != a.type2Stride || size_t(mesh.vertexCount) * a.type2Stride != a.vertexBytes.size()) std::abort();
        Same(v, a.vertexBytes.data(), a.vertexBytes.size());
        Same(v + a.vertexBytes.size(), a.type2Records.data(), a.type2Records.size());
    } else {
        if (mesh.vertexCount != int32_t(a.vertices.size())) std::abort();
        if (mesh.vertexStride != (converted ? kZWPackVertexSize : kZWPackFileVertexSize)) std::abort();
        for (size_t k = 0; k < a.vertices.size(); ++k) {
            const ZWPackFileVertex& fv = a.vertices[k];
            if (!converted) {
                Same(v + k * kZWPackFileVertexSize, &fv, sizeof fv);
                continue;
            }
            ZWPackVertex got;
            std::memcpy(&got, v + k * kZWPackVertexSize, sizeof got);
            Same(got.position, fv.position, 12);
            Same(got.normal, fv.normal, 12);
            Same(got.uv, fv.uv, 16);
            Same(got.extra, fv.extra, 16);
        }
    }
    Same(mesh.indices, a.indices.data(), 2 * a.indices.size());
    for (size_t p = 0; p < a.parts.size(); ++p) {
        const ZWPackPart& got = *mesh.Part(int(p));
        ZWPackPart want = a.parts[p];
        want.stride = mesh.partStride;
        Same(&got, &want, sizeof want);
    }
}

void CheckBlobs(const ZWPackfileTables& tables, const ZWPackSource& s) {
    for (int part = 0; part < 2; ++part) {
        const std::vector<ZWPackSourceBlob>& blobs = part ? s.blobsB : s.blobsA;
        for (size_t k = 0; k <= blobs.size(); ++k) {
            ZWPackBlob blob;
            const int found = part ? tables.GetTrailingB(0, 1, int(k), blob) : tables.GetTrailingA(0, 1, int(k), blob);
            if (found != (k < blobs.size() ? 1 : 0)) std::abort();
            if (!found) continue;
            if (blob.value != blobs[k].value || blob.size != blobs[k].bytes.size()) std::abort();
            Same(blob.data, blobs[k].bytes.data(), blob.size);
        }
    }
}

void CheckRoundTrip(const uint8_t* data, size_t size) {
    FuzzCursor in(data, size);
    ZWPackSource s;
    const int assetKind = (in.Byte() & 1) ? 5 : 0;  // 0 converts meshes of types 0 and 1, 5 keeps them as stored
    const int assets = 1 + in.Byte() % 4;
    for (int g = 0; g < assets; ++g) s.assets.push_back(MakeAsset(in));
    s.recordTable = in.Byte() & 1;
    if (s.recordTable) {
        s.tableRecords.resize(in.Byte() % 5);
        for (std::vector<uint8_t>& r : s.tableRecords) r = in.Take(in.Byte() % 90);
    }
    for (std::vector<ZWPackSourceBlob>* blobs : {&s.blobsA, &s.blobsB}) {
        blobs->resize(in.Byte() % 4);
        for (ZWPackSourceBlob& b : *blobs) {
            in.Fill(b.value);
            b.bytes = in.Take(in.Byte() % 40);
        }
    }
    const std::vector<uint8_t> file = ZWWritePackfile(s);
    ZWPackfileTables tables;
    if (file.empty() || !tables.LoadPackfileImage(0, 1, "trip.dat", 2, assetKind, file.data(), file.size())) std::abort();
    if (tables.AssetCount(0, 1) != int32_t(s.assets.size())) std::abort();
    for (size_t g = 0; g < s.assets.size(); ++g) CheckMesh(tables, 0x10000u | uint32_t(g), s.assets[g], assetKind);
    CheckBlobs(tables, s);
    for (int k = 0; k < 63; ++k) {
        ZWPackBlob record;
        const bool present = k < int(s.tableRecords.size()) && !s.tableRecords[size_t(k)].empty();
        if (tables.GetTrailingRecord(0, 1, k, record) != (present ? 1 : 0)) std::abort();
        if (!present) continue;
        if (record.size != s.tableRecords[size_t(k)].size()) std::abort();
        Same(record.data, s.tableRecords[size_t(k)].data(), record.size);
    }
    // The trailing blobs outlive the release of the asset block.
    tables.ReleaseAssetBlock(0, 1);
    CheckBlobs(tables, s);
    tables.UnloadPackfile(0, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = Start();
    (void)started;
    if (size < 1) return 0;
    CheckRoundTrip(data + 1, size - 1);
    ZWPackfileTables tables;
    if (tables.LoadPackfileImage(0, 1, "fuzz.dat", 2, data[0] % 9, data + 1, size - 1)) {
        Walk(tables);
        std::string dump;
        tables.DumpTextures(dump);
        tables.ReleaseAssetBlock(0, 1);
        Walk(tables);
        tables.UnloadPackfile(0, 1);
    }
    KLTextureManager::ResetTable();
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    for (const DemoPackPiece& piece : DemoPackPieces())
        seeds.Add(std::string("piece_") + piece.asset, {uint8_t(piece.kind)}, ZWWritePackfile(DemoPieceSource(piece)));
    // Every section at once: two textures (one empty), an empty record, a type-2 mesh, the record table and both
    // blob parts; small textures keep the seed short.
    ZWPackSource s = DemoPieceSource(DemoPackPieces()[0]);
    s.textures[0].image = MakeTga(2, 2, {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u});
    ZWPackSourceTexture none;
    none.name = "none";
    s.textures.push_back(none);
    ZWPackSourceAsset empty;
    empty.empty = true;
    s.assets.push_back(empty);
    ZWPackSourceAsset indexed;
    indexed.type = 2;
    indexed.type2Stride = 16;
    indexed.vertexBytes.assign(3 * 16, 0);
    indexed.type2Records.assign(128, 7);
    indexed.indices = {0, 1, 2};
    ZWPackPart part = {};
    part.vertexCount = 3;
    part.indexCount = 3;
    indexed.parts.push_back(part);
    s.assets.push_back(indexed);
    s.recordTable = true;
    s.tableRecords = {{1, 2, 3}, {}, std::vector<uint8_t>(70, 9)};
    s.blobsA = {{11, {1, 2}}, {12, {3, 4, 5}}};
    s.blobsB = {{21, {6}}};
    seeds.Add("all_sections", {3}, ZWWritePackfile(s));
    // A type-2 mesh whose stride is that of a converted vertex, its vertices off a 16-byte boundary.
    ZWPackSource wide = DemoPieceSource(DemoPackPieces()[0]);
    wide.textures.clear();
    wide.assets.assign(1, indexed);
    wide.assets[0].type2Stride = kZWPackVertexSize;
    wide.assets[0].vertexBytes.assign(3 * kZWPackVertexSize, 5);
    wide.assets[0].type2Records.clear();
    seeds.Add("type2_stride64", {1}, ZWWritePackfile(wide));
}
