// The scene loader over a file with the bytes, with every handler registered (no device: texture records fail
// and are skipped). What loads is released, its instances deleted. Then the round trip: records made from the same
// bytes (under a tag of the target's own, whose handler notes what it is handed) are written by the scene writer,
// and the loader hands back every record the writer took, in order, with the same header values and payload.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/file_layer.h"
#include "models/files/model_formats.h"
#include "models/scenes/scene_files.h"
#include "models/scenes/scene_writer.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/qentara-font/font_baker.h"
#include "tools/qentara-model/model_shapes.h"

namespace {

struct Handed {
    SceneRecordHeader header;
    std::vector<uint8_t> payload;
};
std::vector<Handed> g_handed;

int32_t NoteRecord(const SceneRecordHeader& header, const uint8_t* payload, SceneRecord&) {
    g_handed.push_back({header, std::vector<uint8_t>(payload, payload + header.payloadSize)});
    return 1;
}

struct Written {
    std::string name;
    SceneRecordOptions options;
    std::vector<uint8_t> payload;
};

void CheckRoundTrip(const uint8_t* data, size_t size) {
    static const int32_t slot = RegisterSceneRecordHandler(SceneTag("FZR"), NoteRecord, 1);
    if (!slot) std::abort();
    FuzzCursor in(data, size);
    const uint32_t flags = in.Word();
    SceneFileWriter writer(flags, 20 + 4 * (in.Byte() % 4u));
    std::vector<Written> taken;
    const int records = in.Byte() % 6;
    for (int k = 0; k < records; ++k) {
        Written r;
        const std::vector<uint8_t> name = in.Take(in.Byte() % 40u);
        r.name.assign(name.begin(), std::find(name.begin(), name.end(), uint8_t(0)));
        r.options.reference = in.Word();
        r.options.value = in.Word();
        r.options.modelFlags = in.Word();
        r.options.group = uint16_t(in.Word());
        r.options.textureValue = uint16_t(in.Word());
        r.options.recordFlags = in.Word();
        r.options.extension = in.Byte() % 9u;
        r.payload = in.Take(in.Byte() % 64u);
        bool fits = r.name.size() <= 31;
        for (size_t i = 1; i < r.name.size(); ++i) fits = fits && !((uint8_t(r.name[i]) ^ uint8_t(r.name[0])) & 0x80);
        if (writer.Add("FZR", r.name.c_str(), r.payload, r.options) != fits) std::abort();
        if (fits) taken.push_back(std::move(r));
    }
    const std::vector<uint8_t> file = writer.Finish();
    FuzzWriteFile(FuzzScratchFolder() + "/trip.ngf", file.data(), file.size());
    g_handed.clear();
    SceneRecord* scene = nullptr;
    if (!NgfSceneLoader("trip.ksf", &scene) || !scene || scene->flags != flags) std::abort();
    if (g_handed.size() != taken.size()) std::abort();
    for (size_t k = 0; k < taken.size(); ++k) {
        const SceneRecordHeader& h = g_handed[k].header;
        const Written& w = taken[k];
        if (h.tag != SceneTag("FZR") || h.payloadSize != w.payload.size() ||
            h.totalSize != kSceneRecordHeaderBytes + w.options.extension + w.payload.size() ||
            h.reference != w.options.reference || h.value != w.options.value || h.modelFlags != w.options.modelFlags ||
            h.group != w.options.group || h.textureValue != w.options.textureValue ||
            h.recordFlags != w.options.recordFlags || w.name != h.name || g_handed[k].payload != w.payload)
            std::abort();
    }
    ResetSceneTable();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int table = InitModelInstanceTable(256);
    (void)table;
    static const bool root = [] {
        SetDataRoot(FuzzScratchFolder().c_str());
        return true;
    }();
    (void)root;
    FuzzWriteFile(FuzzScratchFolder() + "/fuzz.ngf", data, size);
    SceneRecord* scene = nullptr;
    NgfSceneLoader("fuzz.ksf", &scene);
    if (g_CurrentScene) {
        for (int32_t i = 0; i < g_CurrentScene->modelCount; ++i) GetSceneModel(0, i, g_CurrentScene);
        for (int32_t n = 0; n < 8; ++n) GetSceneString(g_CurrentScene, n, 1);
    }
    // The instances the scene made go with it, and the table is empty for the next input.
    for (int32_t i = 0; i < GetSceneCount(); ++i) {
        if (SceneRecord* s = GetSceneByIndex(i)) for (ModelInstanceHandle h : s->models) DeleteModelInstance(h);
    }
    ResetSceneTable();
    ResetArcs();
    CheckRoundTrip(data, size);
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    ShapeOptions o;
    const std::vector<uint8_t> box = WritePackedModelFile(MakeBoxModel(o));
    SceneFileWriter w(0x10, 24);
    SceneRecordOptions group;
    group.group = 1;
    w.Add("MDL", "box", box, group);
    SceneRecordOptions lod;
    lod.reference = 1;
    w.Add("LOD", "box_lod", box, lod);
    ByteWriter strings;
    for (uint32_t v : {0u, 0u, 0u, 1u, 0u, 0u, 4u}) strings.U32(v);
    strings.Bytes("ab~\0cd", 7);
    w.Add("STR", "strings", strings.Bytes());
    w.Add("DID", "data", {0, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4});
    SceneRecordOptions sound;
    sound.value = 3;
    sound.extension = 4;
    w.Add("SND", "sound", {}, sound);
    w.Add("FNT", "fonts\\f", WriteFontRecord(1, 20, std::vector<BakedGlyph>(kBakedGlyphCount)));
    w.Add("LLN", "arc", std::vector<uint8_t>(72, 0));
    w.Add("OCC", "occ", std::vector<uint8_t>(824, 0));
    w.Add("PTL", "ptl", std::vector<uint8_t>(336 + 428, 0));
    seeds.Add("scene", w.Finish());
}
