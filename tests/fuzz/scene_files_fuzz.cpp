// The scene loader over a file with the bytes, with every handler registered (no device: texture records fail
// and are skipped). What loads is released, its instances deleted.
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
