// qentara-model: writes model files in their three forms through the engine's own format code, and the demo
// act's content models.
//   qentara-model box OUT [--form packed|skinned|plain|split] [--zup] [--size X Y Z] [--texture NAME]
//                         [--tint R G B] [--bones N] [--strip]
//       a box standing on its base; OUT is the file (".ngm", ".xbm", ...) or, for the split form, the name
//       without extension (".hdr", ".vtx" and ".xbx" are written)
//   qentara-model texture OUT W H AARRGGBB AARRGGBB [CELL]   a paletted ".p32" checker
//   qentara-model info FILE                                  what a model file holds
//   qentara-model demo OUTDIR                                the demo act's content models and textures
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/host_file.h"
#include "tools/qentara-model/model_shapes.h"
#include "models/files/model_formats.h"


namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: qentara-model box OUT [--form packed|skinned|plain|split] [--zup] [--size X Y Z]\n"
                 "                             [--texture NAME] [--tint R G B] [--bones N] [--strip]\n"
                 "       qentara-model texture OUT W H AARRGGBB AARRGGBB [CELL]\n"
                 "       qentara-model info FILE\n"
                 "       qentara-model demo OUTDIR\n");
    return 2;
}

int Box(int argc, char** argv) {
    if (argc < 1) return Usage();
    std::string out = argv[0];
    ShapeOptions o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--form") {
            const char* f = next();
            if (!f) return Usage();
            std::string form = f;
            if (form == "packed") o.form = kModelFormPackedStatic;
            else if (form == "skinned") o.form = kModelFormPackedSkinned;
            else if (form == "plain") o.form = kModelFormPlain;
            else if (form == "split") o.form = kModelFormSplit;
            else return Usage();
        } else if (a == "--zup") {
            o.zUp = true;
        } else if (a == "--size") {
            for (float& s : o.size) {
                const char* v = next();
                if (!v) return Usage();
                s = std::strtof(v, nullptr);
            }
        } else if (a == "--texture") {
            const char* v = next();
            if (!v) return Usage();
            o.texture = v;
        } else if (a == "--tint") {
            for (uint8_t& t : o.tint) {
                const char* v = next();
                if (!v) return Usage();
                t = uint8_t(std::strtoul(v, nullptr, 10));
            }
        } else if (a == "--bones") {
            const char* v = next();
            if (!v) return Usage();
            o.bones = std::atoi(v);
            if (o.bones < 0 || o.bones > 256) return Usage();
        } else if (a == "--strip") {
            o.strip = true;
        } else {
            return Usage();
        }
    }
    return WriteModelFiles(out, MakeBoxModel(o)) ? 0 : 1;
}

int Texture(int argc, char** argv) {
    if (argc < 5) return Usage();
    int w = std::atoi(argv[1]), h = std::atoi(argv[2]);
    if (w < 1 || h < 1 || w > 4096 || h > 4096) return Usage();
    uint32_t a = uint32_t(std::strtoul(argv[3], nullptr, 16)), b = uint32_t(std::strtoul(argv[4], nullptr, 16));
    uint16_t cell = argc > 5 ? uint16_t(std::atoi(argv[5])) : 8;
    return WriteBytes(argv[0], MakeCheckerTexture(uint16_t(w), uint16_t(h), a, b, cell)) ? 0 : 1;
}

int Info(const char* path) {
    std::vector<uint8_t> bytes;
    ModelFileData d;
    std::string error;
    int ok = 0;
    std::string p = path;
    if (p.size() > 4 && p.compare(p.size() - 4, 4, ".hdr") == 0) {
        std::string base = p.substr(0, p.size() - 4);
        std::vector<uint8_t> vtx, xbx;
        if (ReadHostFile(path, bytes, 1u << 30) == 1 && ReadHostFile((base + ".vtx").c_str(), vtx, 1u << 30) == 1 &&
            ReadHostFile((base + ".xbx").c_str(), xbx, 1u << 30) == 1)
            ok = ReadSplitModelFiles(bytes.data(), bytes.size(), vtx.data(), vtx.size(), xbx.data(), xbx.size(), path,
                                     d, error);
        else error = "cannot read the split files";
    } else if (ReadHostFile(path, bytes, 1u << 30) != 1) {
        error = "cannot read the file";
    } else {
        int32_t kind = DetectModelKind(bytes.data(), bytes.size());
        if (kind == kModelKindRefused) error = "packed kind 2 is refused";
        else if (kind == kModelKindPlain) ok = ReadPlainModelFile(bytes.data(), bytes.size(), path, d, error);
        else ok = ReadPackedModelFile(bytes.data(), bytes.size(), path, d, error);
    }
    if (!ok) {
        std::fprintf(stderr, "qentara-model: %s: %s\n", path, error.c_str());
        return 1;
    }
    static const char* forms[] = {"packed static", "packed skinned", "", "plain", "split"};
    std::printf("%s: %zu parts, %zu vertices, %zu indices, %zu bones, box (%g %g %g)-(%g %g %g)\n", forms[d.form],
                d.parts.size(), d.vertices.size(), d.indices.size(),
                d.boneNames.size() + (d.skinKind && d.skinKind != kPreparedSkinKind ? d.skinKind : 0), d.boxMin[0],
                d.boxMin[1], d.boxMin[2], d.boxMax[0], d.boxMax[1], d.boxMax[2]);
    if (d.form == kModelFormPlain || d.form == kModelFormSplit)
        std::printf("axes: %s\n", (d.plainFlags & 1u) ? "engine (Y up)" : "Z up");
    for (size_t i = 0; i < d.parts.size(); ++i)
        std::printf("part %zu: %s %u primitives from index %u, texture \"%s\"\n", i,
                    (d.parts[i].renderFlags & 1u) ? "strip" : "list", d.parts[i].primitives, d.parts[i].firstIndex,
                    d.parts[i].diffuse.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    std::string command = argv[1];
    if (command == "box") return Box(argc - 2, argv + 2);
    if (command == "texture") return Texture(argc - 2, argv + 2);
    if (command == "info" && argc == 3) return Info(argv[2]);
    if (command == "demo" && argc == 3) return WriteDemoModels(argv[2]) ? 0 : 1;
    return Usage();
}
