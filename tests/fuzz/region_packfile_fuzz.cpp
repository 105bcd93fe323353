// The region packfile reader. The first byte selects the asset kind the packfile is loaded with (kind = byte % 9),
// which chooses how its vertices are converted; the rest is the packfile. What loads is walked as the mesher and
// the map's model creation read it (every asset, part, vertex, strip index and trailing blob), then unloaded.
#include <cstring>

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
                float x;
                std::memcpy(&x, v + size_t(part->firstVertex + index) * mesh.vertexStride, 4);
                g_sink = g_sink + x;
            }
        }
        ZWMesherAsset m;
        tables.GetMesherAsset(0, 0x10000u | asset, m);
    }
    ZWPackBlob blob;
    for (int k = 0; tables.GetTrailingA(0, 1, k, blob); ++k) g_sink = g_sink + (blob.size ? blob.data[blob.size - 1] : 0);
    for (int k = 0; tables.GetTrailingB(0, 1, k, blob); ++k) g_sink = g_sink + (blob.size ? blob.data[0] : 0);
    for (int k = 0; k < 63; ++k)
        if (tables.GetTrailingRecord(0, 1, k, blob) && blob.size) g_sink = g_sink + blob.data[blob.size - 1];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = Start();
    (void)started;
    if (size < 1) return 0;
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
}
