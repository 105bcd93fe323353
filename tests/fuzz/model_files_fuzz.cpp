// The model file readers and the model builders. The first byte selects the form: 0 through the kind detection
// and the builders (packed or plain), with the box the doors read of it and the texture binding of a kept pack
// entry, 1 split files (two 32-bit sizes, then the ".hdr", ".vtx" and ".xbx" bytes),
// 2 the plain reader alone, 3 the packed reader alone. What loads is read back and deleted; what the readers alone
// take is written again and must read back to the same model.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "models/asset_pack_models.h"
#include "models/files/model_formats.h"
#include "models/files/model_loading.h"
#include "models/instances/model_markers.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "models/instances/vertex_formats.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/qentara-model/model_shapes.h"
#include "world/regions/asset_packs.h"

namespace {

void Exercise(ModelInstanceHandle h) {
    ModelInstanceRecord* r = GetModelInstance(h);
    if (!r) return;
    std::vector<FullVertex> vertices(size_t(r->vertexCount));
    std::vector<uint16_t> indices(size_t(r->indexCount));
    GetModelInstanceVertices(h, vertices.data());
    GetModelInstanceIndices(h, indices.data());
    GetModelInstanceTriangleCount(h);
    Vec4 c;
    GetModelInstanceCentre(c, h, 1);
    ModelInstanceHandle clone = CloneModelInstance(h, 1);
    if (GetModelInstanceMarkers(clone).size() != GetModelInstanceMarkers(h).size()) std::abort();
    DeleteModelInstance(clone);
    DeleteModelInstance(h);
}

// What the reader took, the writer writes and the reader reads back to the same model: a second write gives the
// same bytes.
void CheckRoundTrip(const ModelFileData& d, std::vector<uint8_t> (*write)(const ModelFileData&),
                    int (*read)(const uint8_t*, size_t, const char*, ModelFileData&, std::string&)) {
    const std::vector<uint8_t> bytes = write(d);
    ModelFileData back;
    std::string error;
    if (!read(bytes.data(), bytes.size(), "round trip", back, error) || write(back) != bytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const int table = InitModelInstanceTable(64);
    (void)table;
    const uint8_t selector = data[0] % 4;
    ++data;
    --size;
    ModelFileData d;
    std::string error;
    ModelLoadRequest q;
    q.name = "fuzz";
    q.force = 1;
    switch (selector) {
    case 0: {
        Vec3 lo, hi;
        ReadModelImageBox(data, size, lo, hi);
        // The binding writes into the pack's own copy of the entry.
        std::vector<uint8_t> entry(data, data + size);
        if (!g_ZWAssetPackHooks.bindModelTextures) InstallAssetPackModelHooks();
        g_ZWAssetPackHooks.bindModelTextures(entry.data(), uint32_t(entry.size()));
        q.data = data;
        q.size = size;
        Exercise(CreateModelInstanceFromModel(q));
        break;
    }
    case 1: {
        if (size < 8) return 0;
        size_t a = LoadLE32(data), b = LoadLE32(data + 4);
        data += 8;
        size -= 8;
        if (a > size || b > size - a) return 0;
        q.data = data;
        q.size = a;
        q.vertexBlock = data + a;
        q.vertexBlockSize = b;
        q.indexBlock = data + a + b;
        q.indexBlockSize = size - a - b;
        // A split load goes through the plain reader with its blocks given.
        Exercise(ReadPlainModel(q));
        break;
    }
    case 2:
        if (ReadPlainModelFile(data, size, "fuzz", d, error)) CheckRoundTrip(d, WritePlainModelFile, ReadPlainModelFile);
        break;
    default:
        if (ReadPackedModelFile(data, size, "fuzz", d, error)) CheckRoundTrip(d, WritePackedModelFile, ReadPackedModelFile);
        break;
    }
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    ShapeOptions o;
    o.texture = "none";
    o.form = kModelFormPackedStatic;
    seeds.Add("packed", {0}, WritePackedModelFile(MakeBoxModel(o)));
    seeds.Add("packed-reader", {3}, WritePackedModelFile(MakeBoxModel(o)));
    ModelFileData marked = MakeBoxModel(o);
    marked.markers = {{{0, 30, 0}, {0, 0, -1}}, {{30, 0, 0}, {1, 0, 0}}};
    seeds.Add("packed-markers", {0}, WritePackedModelFile(marked));
    seeds.Add("packed-reader-markers", {3}, WritePackedModelFile(marked));
    o.form = kModelFormPackedSkinned;
    o.bones = 3;
    seeds.Add("skinned", {0}, WritePackedModelFile(MakeBoxModel(o)));
    o.form = kModelFormPlain;
    o.bones = 2;
    o.zUp = true;
    seeds.Add("plain-bone-skin", {0}, WritePlainModelFile(MakeBoxModel(o)));
    o.bones = 0;
    o.strip = true;
    seeds.Add("plain-strips", {2}, WritePlainModelFile(MakeBoxModel(o)));
    ModelFileData prepared = MakeBoxModel(o);
    prepared.skinKind = kPreparedSkinKind;
    prepared.skin.resize(prepared.vertices.size());
    prepared.boneNameBlock.assign(28 + 132, 0);
    StoreLE32(prepared.boneNameBlock.data() + 4, 1);
    seeds.Add("plain-prepared-skin", {0}, WritePlainModelFile(prepared));
    o.form = kModelFormSplit;
    std::vector<uint8_t> h, v, x;
    WriteSplitModelFiles(MakeBoxModel(o), h, v, x);
    ByteWriter split;
    split.U32(uint32_t(h.size()));
    split.U32(uint32_t(v.size()));
    split.Bytes(h.data(), h.size());
    split.Bytes(v.data(), v.size());
    split.Bytes(x.data(), x.size());
    seeds.Add("split", {1}, split.Bytes());
}
