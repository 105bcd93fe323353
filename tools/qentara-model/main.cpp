// qentara-model: writes model files in their three forms through the engine's own format code, and the demo
// act's content models.
//   qentara-model box OUT [--form packed|skinned|plain|split] [--zup] [--size X Y Z] [--texture NAME]
//                         [--tint R G B] [--bones N] [--strip] [--marker X Y Z DX DY DZ]...
//       a box standing on its base (markers: a point and a direction each, packed forms only); OUT is the file (".ngm", ".xbm", ...) or, for the split form, the name
//       without extension (".hdr", ".vtx" and ".xbx" are written)
//   qentara-model texture OUT W H AARRGGBB AARRGGBB [CELL]   a paletted ".p32" checker
//   qentara-model caustics OUTDIR [SIZE]                     the 32 caustic frames textures\caustics\c01..c32
//   qentara-model particles OUTDIR                           the particle sprites textures\particles\steam, dust, splash
//   qentara-model lightfx OUTDIR                             the light effects' noise and flare textures
//   qentara-model info FILE                                  what a model file holds
//   qentara-model demo OUTDIR                                the demo act's content models and textures
//   qentara-model creator-kit OUTDIR BODY.csf                the character creator's kit (models, skeletons,
//                                                            morphs, images, the preset head "guard_v2")
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/host_file.h"
#include "tools/qentara-model/creator_kit.h"
#include "tools/qentara-model/model_shapes.h"
#include "models/files/model_formats.h"
#include "tools/tool_args.h"


namespace {

const ToolArgs kArgs{"qentara-model"};

const char kUsage[] =
    "usage: qentara-model box OUT [--form packed|skinned|plain|split] [--zup] [--size X Y Z]\n"
    "                             [--texture NAME] [--tint R G B] [--bones N] [--strip]\n"
    "                             [--marker X Y Z DX DY DZ]...\n"
    "       qentara-model texture OUT W H AARRGGBB AARRGGBB [CELL]\n"
    "       qentara-model cube OUT.dds [EDGE] (grey | AARRGGBB x 6 in the order +x -x +y -y +z -z)\n"
    "       qentara-model caustics OUTDIR [SIZE]\n"
    "       qentara-model particles OUTDIR\n"
    "       qentara-model lightfx OUTDIR\n"
    "       qentara-model info FILE\n"
    "       qentara-model demo OUTDIR\n"
    "       qentara-model creator-kit OUTDIR BODY.csf\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return kToolUsageError;
}

int Box(int argc, char** argv) {
    if (argc < 1) return Usage();
    std::string out = argv[0];
    ShapeOptions o;
    std::vector<ModelFileMarker> markers;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // The n values of option a; null (reported) when fewer follow.
        auto values = [&](int n, const char* names) -> char** {
            if (i + n >= argc) {
                kArgs.Fail("%s needs %s", a.c_str(), names);
                return nullptr;
            }
            i += n;
            return argv + i - n + 1;
        };
        if (a == "--form") {
            char** v = values(1, "a form: packed, skinned, plain or split");
            if (!v) return kToolUsageError;
            const std::string form = v[0];
            if (form == "packed") o.form = kModelFormPackedStatic;
            else if (form == "skinned") o.form = kModelFormPackedSkinned;
            else if (form == "plain") o.form = kModelFormPlain;
            else if (form == "split") o.form = kModelFormSplit;
            else return kArgs.Fail("form \"%s\" is not one of packed, skinned, plain and split", v[0]);
        } else if (a == "--zup") {
            o.zUp = true;
        } else if (a == "--size") {
            char** v = values(3, "X Y Z");
            if (!v) return kToolUsageError;
            const char* names[3] = {"X", "Y", "Z"};
            for (int k = 0; k < 3; ++k)
                if (!kArgs.Float(names[k], v[k], 0.01f, 100000.0f, &o.size[k])) return kToolUsageError;
        } else if (a == "--texture") {
            char** v = values(1, "a texture NAME");
            if (!v) return kToolUsageError;
            o.texture = v[0];
        } else if (a == "--tint") {
            char** v = values(3, "R G B");
            if (!v) return kToolUsageError;
            const char* names[3] = {"R", "G", "B"};
            for (int k = 0; k < 3; ++k) {
                uint32_t t = 0;
                if (!kArgs.Unsigned(names[k], v[k], 0, 255, &t)) return kToolUsageError;
                o.tint[k] = uint8_t(t);
            }
        } else if (a == "--bones") {
            char** v = values(1, "a bone count N");
            uint32_t bones = 0;
            if (!v || !kArgs.Unsigned("N", v[0], 0, 256, &bones)) return kToolUsageError;
            o.bones = int32_t(bones);
        } else if (a == "--strip") {
            o.strip = true;
        } else if (a == "--marker") {
            char** v = values(6, "X Y Z DX DY DZ");
            if (!v) return kToolUsageError;
            if (markers.size() >= kModelFileMarkerLimit) return kArgs.Fail("more than %u markers", kModelFileMarkerLimit);
            const char* names[6] = {"X", "Y", "Z", "DX", "DY", "DZ"};
            ModelFileMarker m;
            for (int k = 0; k < 6; ++k)
                if (!kArgs.Float(names[k], v[k], -100000.0f, 100000.0f, k < 3 ? &m.point[k] : &m.direction[k - 3]))
                    return kToolUsageError;
            markers.push_back(m);
        } else {
            kArgs.Fail("unknown option %s", argv[i]);
            return Usage();
        }
    }
    if (!markers.empty() && o.form != kModelFormPackedStatic && o.form != kModelFormPackedSkinned)
        return kArgs.Fail("markers are kept by the packed forms only");
    ModelFileData d = MakeBoxModel(o);
    d.markers = markers;
    return WriteModelFiles(out, d) ? 0 : 1;
}

int Texture(int argc, char** argv) {
    if (argc < 5 || argc > 6) return Usage();
    uint32_t w = 0, h = 0, a = 0, b = 0, cell = 8;
    if (!kArgs.Unsigned("W", argv[1], 1, 4096, &w) || !kArgs.Unsigned("H", argv[2], 1, 4096, &h) ||
        !kArgs.Colour("AARRGGBB", argv[3], &a) || !kArgs.Colour("AARRGGBB", argv[4], &b) ||
        (argc > 5 && !kArgs.Unsigned("CELL", argv[5], 1, 4096, &cell)))
        return kToolUsageError;
    return WriteBytes(argv[0], MakeCheckerTexture(uint16_t(w), uint16_t(h), a, b, uint16_t(cell))) ? 0 : 1;
}

// An environment probe cube: DXT1, six flat faces with their mip chains.
int Cube(int argc, char** argv) {
    int at = 1;
    uint32_t edge = 64;
    if (argc > 1 && std::string(argv[1]) != "grey" && std::strlen(argv[1]) < 8) {
        if (!kArgs.Unsigned("EDGE", argv[1], 4, 2048, &edge)) return kToolUsageError;
        at = 2;
    }
    uint32_t colours[6];
    if (argc == at + 1 && std::string(argv[at]) == "grey") {
        for (uint32_t& c : colours) c = 0xFF808080u;
    } else if (argc == at + 6) {
        for (int f = 0; f < 6; ++f)
            if (!kArgs.Colour("AARRGGBB", argv[at + f], &colours[f])) return kToolUsageError;
    } else {
        return Usage();
    }
    const std::vector<uint8_t> bytes = MakeProbeCube(edge, colours);
    if (bytes.empty()) {
        std::fprintf(stderr, "qentara-model: EDGE %u is not a power of two\n", edge);
        return kToolUsageError;
    }
    return WriteBytes(argv[0], bytes) ? 0 : 1;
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
    for (size_t i = 0; i < d.markers.size(); ++i)
        std::printf("marker %zu: (%g %g %g) towards (%g %g %g)\n", i, d.markers[i].point[0], d.markers[i].point[1],
                    d.markers[i].point[2], d.markers[i].direction[0], d.markers[i].direction[1],
                    d.markers[i].direction[2]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && IsToolHelpArgument(argv[1])) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 3) return Usage();
    std::string command = argv[1];
    if (command == "box") return Box(argc - 2, argv + 2);
    if (command == "texture") return Texture(argc - 2, argv + 2);
    if (command == "cube") return Cube(argc - 2, argv + 2);
    if (command == "info" && argc == 3) return Info(argv[2]);
    if (command == "caustics" && (argc == 3 || argc == 4)) {
        uint32_t size = 64;
        if (argc == 4 && !kArgs.Unsigned("SIZE", argv[3], 4, 1024, &size)) return kToolUsageError;
        return WriteCausticTextures(argv[2], uint16_t(size)) ? 0 : 1;
    }
    if (command == "particles" && argc == 3) return WriteParticleTextures(argv[2]) ? 0 : 1;
    if (command == "lightfx" && argc == 3) return WriteLightEffectTextures(argv[2]) ? 0 : 1;
    if (command == "demo" && argc == 3) return WriteDemoModels(argv[2]) ? 0 : 1;
    if (command == "creator-kit" && argc == 4) return WriteCreatorKit(argv[2], argv[3]) ? 0 : 1;
    return Usage();
}
