// qentara-scene demo OUTDIR      writes OUTDIR/scenes/hud.ngf: a crate model, its TGA texture, a string table, a
//                                sound, a data block and the HUD overlay's three texture runs (groups 2, 3, 4);
//                                and OUTDIR/scenes/minimap.ngf, the HUD map's markers: the player arrow and the
//                                focus ring (two models) and six marker textures
// qentara-scene ght OUT.ght [VERSION [MATERIALS [HALF]]]   writes a box as a geometry source
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/core/byte_io.h"
#include "models/files/model_formats.h"
#include "models/geometry/geometry_source.h"
#include "models/scenes/scene_writer.h"
#include "tools/qentara-model/model_shapes.h"
#include "tools/tool_args.h"

namespace {

const ToolArgs kArgs{"qentara-scene"};

// The usage on stderr with the usage-error status, or on stdout with 0 when asked for.
int Usage(FILE* to = stderr) {
    std::fprintf(to, "usage: qentara-scene demo OUTDIR | ght OUT.ght [VERSION [MATERIALS [HALF]]]\n"
                     "       VERSION 1..11 (9), MATERIALS 1..31 (1), HALF the box's half size (50)\n");
    return to == stdout ? 0 : kToolUsageError;
}

std::vector<uint8_t> StringTable(const std::vector<std::string>& strings) {
    ByteWriter text;
    std::vector<int32_t> offsets;
    for (const std::string& s : strings) {
        offsets.push_back(int32_t(text.Size()));
        text.Bytes(s.c_str(), s.size() + 1);
    }
    ByteWriter w;
    w.U32(0); w.U32(0); w.U32(0);
    w.U32(uint32_t(strings.size() - 1));
    w.U32(0);
    for (int32_t o : offsets) w.I32(o);
    w.Bytes(text.Bytes().data(), text.Size());
    return std::move(w.Bytes());
}

// An uncompressed 32-bit TGA checker of two B, G, R, A colours.
std::vector<uint8_t> CheckerTga(uint16_t side, uint32_t a, uint32_t b, uint16_t cell) {
    ByteWriter w;
    w.Zeros(2);
    w.U8(2);
    w.Zeros(9);
    w.U16(side);
    w.U16(side);
    w.U8(32);
    w.U8(8);
    for (uint16_t y = 0; y < side; ++y)
        for (uint16_t x = 0; x < side; ++x) w.U32(((x / cell + y / cell) & 1) ? a : b);
    return std::move(w.Bytes());
}

// A 32-bit TGA whose B, G, R, A texel comes from the function of (x, y) in 0..1.
template <typename F>
std::vector<uint8_t> ShapeTga(uint16_t side, F texel) {
    ByteWriter w;
    w.Zeros(2);
    w.U8(2);
    w.Zeros(9);
    w.U16(side);
    w.U16(side);
    w.U8(32);
    w.U8(8);
    for (uint16_t y = 0; y < side; ++y)
        for (uint16_t x = 0; x < side; ++x) w.U32(texel((x + 0.5f) / side, (y + 0.5f) / side));
    return std::move(w.Bytes());
}

uint32_t Argb(float a, uint32_t rgb) {
    const float c = a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a);
    return (uint32_t(c * 255.0f) << 24) | (rgb & 0xFFFFFFu);
}

// The HUD overlay's runs: A (letterbox, crosshair corner, splashes, damage image, arrow, fade; 1 and 4 to 6
// unused), B (the seven prompt icons), C (the seven crosshair pieces), each a texture group of its own.
void AddHudRuns(SceneFileWriter& w) {
    const auto solid = [](uint32_t argb) { return [argb](float, float) { return argb; }; };
    const auto blob = [](uint32_t rgb) {
        return [rgb](float x, float y) {
            const float d = std::sqrt((x - 0.5f) * (x - 0.5f) + (y - 0.5f) * (y - 0.5f)) * 2.0f;
            return Argb(1.0f - d, rgb);
        };
    };
    // The corner splash has its corner at the texture's top right.
    const auto cornerSplash = [](float x, float y) {
        const float d = std::sqrt((1.0f - x) * (1.0f - x) + y * y);
        return Argb(1.0f - d, 0xFF2020);
    };
    // The damage image is red towards the borders, clear in the middle.
    const auto damage = [](float x, float y) {
        const float e = std::max(std::fabs(x - 0.5f), std::fabs(y - 0.5f)) * 2.0f;
        return Argb((e - 0.4f) * 1.6f, 0xD01010);
    };
    const auto arrow = [](float x, float y) { return Argb(std::fabs(x - 0.5f) * 2.0f < y ? 0.9f : 0.0f, 0xFF3030); };
    // The crosshair: a dot, a ring, ticks and the corner brackets of kind 0 (the top-right one as is).
    const auto dot = [](float x, float y) {
        return Argb((x - 0.5f) * (x - 0.5f) + (y - 0.5f) * (y - 0.5f) < 0.02f ? 1.0f : 0.0f, 0xFFFFFF);
    };
    const auto ring = [](float x, float y) {
        const float d = std::sqrt((x - 0.5f) * (x - 0.5f) + (y - 0.5f) * (y - 0.5f)) * 2.0f;
        return Argb(d > 0.6f && d < 0.85f ? 0.8f : 0.0f, 0xFFFFFF);
    };
    const auto tick = [](float, float y) { return Argb(std::fabs(y - 0.5f) < 0.12f ? 0.9f : 0.0f, 0xFFFFFF); };
    const auto bracket = [](float x, float y) { return Argb(y < 0.25f || x > 0.75f ? 0.9f : 0.0f, 0xFFFFFF); };
    std::vector<std::vector<uint8_t>> runA = {
        ShapeTga(8, solid(0xFF000000u)),   ShapeTga(8, solid(0x00000000u)), ShapeTga(8, bracket),
        ShapeTga(32, cornerSplash),        ShapeTga(8, solid(0x00000000u)), ShapeTga(8, solid(0x00000000u)),
        ShapeTga(8, solid(0x00000000u)),   ShapeTga(64, damage),            ShapeTga(32, blob(0xFF2020)),
        ShapeTga(32, arrow),               ShapeTga(8, solid(0xFF000000u))};
    SceneRecordOptions o;
    o.group = 2;
    for (size_t i = 0; i < runA.size(); ++i) w.Add("TXT", ("scenes\\hud_a" + std::to_string(i)).c_str(), runA[i], o);
    o.group = 3;
    for (int i = 0; i < 7; ++i)
        w.Add("TXT", ("scenes\\hud_prompt" + std::to_string(i)).c_str(), CheckerTga(16, 0xFFFFFFFFu, 0xFF40C0FFu, 4), o);
    o.group = 4;
    for (int i = 0; i < 7; ++i)
        w.Add("TXT", ("scenes\\hud_cross" + std::to_string(i)).c_str(),
              i == 0 ? ShapeTga(16, dot) : i == 6 ? ShapeTga(16, ring) : ShapeTga(16, tick), o);
}

// The HUD map's marker scene, in file order: textures 0 marked item (a white ring), 1 the models' skin (white),
// 2 ammunition (a filled dot), 3 and 4 the objective's two layers (a cross, a square frame), 5 air pocket (three
// bubbles); models 0 the arrow (a flat wedge-long box) and 1 the focus ring (a flat square). Both are thin along
// the model's z, which the map's yaw-only turn keeps vertical: seen from above they show their broad faces.
std::vector<uint8_t> MiniMapScene() {
    const auto radius = [](float x, float y) { return std::sqrt((x - 0.5f) * (x - 0.5f) + (y - 0.5f) * (y - 0.5f)) * 2.0f; };
    const auto ring = [&](float x, float y) { return Argb(radius(x, y) > 0.6f && radius(x, y) < 0.9f ? 1.0f : 0.0f, 0xFFFFFF); };
    const auto dot = [&](float x, float y) { return Argb(radius(x, y) < 0.7f ? 1.0f : 0.0f, 0xFFFFFF); };
    const auto cross = [](float x, float y) {
        return Argb(std::fabs(x - 0.5f) < 0.1f || std::fabs(y - 0.5f) < 0.1f ? 1.0f : 0.0f, 0xFFFFFF);
    };
    const auto frame = [](float x, float y) {
        const float e = std::max(std::fabs(x - 0.5f), std::fabs(y - 0.5f)) * 2.0f;
        return Argb(e > 0.75f && e < 0.95f ? 1.0f : 0.0f, 0xFFFFFF);
    };
    const auto bubbles = [](float x, float y) {
        const float c[3][3] = {{0.35f, 0.65f, 0.25f}, {0.65f, 0.5f, 0.2f}, {0.45f, 0.25f, 0.15f}};
        for (const auto& b : c)
            if ((x - b[0]) * (x - b[0]) + (y - b[1]) * (y - b[1]) < b[2] * b[2]) return Argb(1.0f, 0xFFFFFF);
        return Argb(0.0f, 0xFFFFFF);
    };
    SceneFileWriter w(0x10);
    const char* names[6] = {"scenes\\minimap_item", "scenes\\minimap_skin", "scenes\\minimap_ammo",
                            "scenes\\minimap_objective2", "scenes\\minimap_objective1", "scenes\\minimap_air"};
    w.Add("TXT", names[0], ShapeTga(32, ring));
    w.Add("TXT", names[1], ShapeTga(8, [](float, float) { return 0xFFFFFFFFu; }));
    w.Add("TXT", names[2], ShapeTga(32, dot));
    w.Add("TXT", names[3], ShapeTga(32, cross));
    w.Add("TXT", names[4], ShapeTga(32, frame));
    w.Add("TXT", names[5], ShapeTga(32, bubbles));
    ShapeOptions o;
    o.form = kModelFormPackedStatic;
    o.texture = names[1];
    o.strip = true;
    o.size[0] = 40.0f, o.size[1] = 120.0f, o.size[2] = 4.0f;
    w.Add("MDL", "scenes\\minimap_arrow", WritePackedModelFile(MakeBoxModel(o)));
    o.size[0] = 100.0f, o.size[1] = 100.0f, o.size[2] = 2.0f;
    w.Add("MDL", "scenes\\minimap_ring", WritePackedModelFile(MakeBoxModel(o)));
    return w.Finish();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && IsToolHelpArgument(argv[1])) return Usage(stdout);
    if (argc < 3) return Usage();
    const std::string command = argv[1];
    if (command == "demo" && argc == 3) {
        const std::string out = argv[2];
        ShapeOptions o;
        o.form = kModelFormPackedStatic;
        o.texture = "scenes\\hud_crate";
        o.strip = true;
        SceneFileWriter w(0x10);
        SceneRecordOptions texture;
        texture.group = 1;
        w.Add("TXT", "scenes\\hud_crate", CheckerTga(32, 0xFF3060C0u, 0xFFE0E0E0u, 8), texture);
        SceneRecordOptions model;
        model.group = 1;
        w.Add("MDL", "scenes\\hud_crate", WritePackedModelFile(MakeBoxModel(o)), model);
        w.Add("STR", "hud", StringTable({"Qentara", "Objective: reach the ~s", "Paused"}));
        SceneRecordOptions sound;
        sound.value = 1;
        w.Add("SND", "select", {}, sound);
        w.Add("DID", "layout", {0, 0, 0, 0, 4, 0, 0, 0, 16, 16, 200, 40});
        AddHudRuns(w);
        if (!WriteBytes(out + "/scenes/hud.ngf", w.Finish())) {
            std::fprintf(stderr, "qentara-scene: cannot write %s/scenes/hud.ngf\n", out.c_str());
            return 1;
        }
        if (!WriteBytes(out + "/scenes/minimap.ngf", MiniMapScene())) {
            std::fprintf(stderr, "qentara-scene: cannot write %s/scenes/minimap.ngf\n", out.c_str());
            return 1;
        }
        return 0;
    }
    if (command == "ght" && argc <= 6) {
        // The versions the geometry reader knows.
        uint32_t version = 9, materials = 1;
        float half = 50.0f;
        if ((argc > 3 && !kArgs.Unsigned("VERSION", argv[3], 1, 11, &version)) ||
            (argc > 4 && !kArgs.Unsigned("MATERIALS", argv[4], 1, 31, &materials)) ||
            (argc > 5 && !kArgs.Float("HALF", argv[5], 0.01f, 1e6f, &half)))
            return kToolUsageError;
        if (!WriteBytes(argv[2], WriteGeometrySource(MakeBoxGeometrySource(uint16_t(version), 6, materials, half)))) {
            std::fprintf(stderr, "qentara-scene: cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    return Usage();
}
