// libqentaraconvert.so: the project's own converter library for the asset build, loaded at run time from the
// utilities folder's "convertDlls". It reads the project's geometry sources (".ght") with the game's model readers
// and writes the PC model form (the region packfile's asset record, as the packfile writer lays it out), and turns
// TGA or paletted container textures into the PC texture form (a 32-bit TGA, the image a packfile's texture entry
// holds). Failures are raised as ZWConverterFailure with a code that GetExceptionDescription describes; the other
// platforms' converters raise "not supported".
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/hash.h"
#include "app/core/host_file.h"
#include "editorlink/assetbuild/converter_library.h"
#include "models/geometry/geometry_source.h"
#include "tools/qentara-convert/texture_forms.h"
#include "world/streaming/region_packfiles.h"

namespace {

constexpr uint64_t kMaxSourceBytes = 64u << 20;

struct OpenModel {
    GeometrySource geometry;
    struct Texture {
        std::string name;
        int type;
    };
    std::vector<Texture> textures;
};

std::mutex g_lock;
std::set<OpenModel*> g_open;
std::string g_root;

[[noreturn]] void Fail(uint32_t code) { throw ZWConverterFailure{code}; }

std::vector<uint8_t> ReadOrFail(const char* path) {
    std::vector<uint8_t> bytes;
    if (!path || ReadHostFile(path, bytes, kMaxSourceBytes) != 1) Fail(kZWConvertCannotRead);
    return bytes;
}

void ReadGeometryOrFail(const char* path, GeometrySource& geometry) {
    const std::vector<uint8_t> bytes = ReadOrFail(path);
    if (!ReadGeometryBytes(geometry, bytes.data(), bytes.size())) Fail(kZWConvertBadSource);
}

OpenModel* Checked(void* handle) {
    std::lock_guard<std::mutex> lock(g_lock);
    OpenModel* m = static_cast<OpenModel*>(handle);
    if (!g_open.count(m)) Fail(kZWConvertBadHandle);
    return m;
}

// The pack's texture entry name of a texture file: its last component without the extension.
std::string EntryName(const std::string& file) {
    const size_t cut = file.find_last_of("\\/");
    std::string name = cut == std::string::npos ? file : file.substr(cut + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// The geometry as one packfile asset of mesh type 0: one vertex array, one part a material, each part a strip of
// its triangles joined by repeated indices (six a triangle, keeping each one's winding).
ZWPackSourceAsset AssetOf(const GeometrySource& g, const char* name) {
    if (g.vertices.size() > 65535 || g.faces.size() > 65535 * 6) Fail(kZWConvertTooLarge);
    ZWPackSourceAsset a;
    a.type = 0;
    std::snprintf(a.header, sizeof a.header, "%s", name);
    for (int k = 0; k < 3; ++k) a.boundsMin[k] = 1e30f, a.boundsMax[k] = -1e30f;
    for (const GhtVertex& v : g.vertices) {
        ZWPackFileVertex f = {};
        for (int k = 0; k < 3; ++k) {
            f.position[k] = v.position[k];
            f.normal[k] = v.normal[k];
            a.boundsMin[k] = std::min(a.boundsMin[k], v.position[k]);
            a.boundsMax[k] = std::max(a.boundsMax[k], v.position[k]);
        }
        f.uv[0] = f.uv[2] = v.uv[0][0];
        f.uv[1] = f.uv[3] = v.uv[0][1];
        a.vertices.push_back(f);
    }
    if (g.vertices.empty()) for (int k = 0; k < 3; ++k) a.boundsMin[k] = a.boundsMax[k] = 0;
    const size_t materials = std::max<size_t>(g.materials.size(), 1);
    for (size_t m = 0; m < materials; ++m) {
        ZWPackPart part = {};
        part.firstVertex = 0;
        part.vertexCount = int32_t(g.vertices.size());
        part.firstIndex = int32_t(a.indices.size());
        for (const GhtFace& f : g.faces) {
            if (f.material != m && !(m == 0 && f.material >= materials)) continue;
            for (uint16_t i : {f.index[0], f.index[0], f.index[2], f.index[1], f.index[1], f.index[1]}) {
                if (i >= g.vertices.size()) Fail(kZWConvertBadSource);
                a.indices.push_back(i);
            }
        }
        part.indexCount = int32_t(a.indices.size()) - part.firstIndex;
        if (part.indexCount == 0) continue;
        part.formatFlags = 0x1 | 0x2 | 0x4;
        part.colour = 0xFFFFFFFFu;
        part.shading[0] = 1.0f;
        if (m < g.materials.size() && g.materials[m].slots[0].fileName[0])
            part.textureHash[0] = HashFileName(EntryName(g.materials[m].slots[0].fileName).c_str());
        a.parts.push_back(part);
    }
    return a;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void SetRootDllPath(const char* folder) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_root = folder ? folder : "";
}

__attribute__((visibility("default"))) void GetExceptionDescription(uint32_t code, char* text, int size) {
    if (!text || size <= 0) return;
    const char* what = "unknown failure";
    switch (code) {
    case kZWConvertCannotRead: what = "a source file cannot be read"; break;
    case kZWConvertBadSource: what = "the source is damaged or not a form this converter reads"; break;
    case kZWConvertCannotWrite: what = "the output cannot be written"; break;
    case kZWConvertNotSupported: what = "not supported: this converter writes the PC forms only"; break;
    case kZWConvertBadHandle: what = "not an open model or not one of its textures"; break;
    case kZWConvertTooLarge: what = "the source is past the limits of the output form"; break;
    default: break;
    }
    std::snprintf(text, size_t(size), "converter exception %08x: %s", code, what);
}

__attribute__((visibility("default"))) void* JQOpenGHT(const char* modelPath) {
    auto model = std::make_unique<OpenModel>();
    ReadGeometryOrFail(modelPath, model->geometry);
    for (const GhtMaterial& m : model->geometry.materials)
        for (const GhtTextureSlot& slot : m.slots) {
            if (!slot.fileName[0]) continue;
            const std::string name = slot.fileName;
            const bool known = std::any_of(model->textures.begin(), model->textures.end(),
                                           [&](const OpenModel::Texture& t) { return t.name == name; });
            if (!known) model->textures.push_back({name, (slot.flags & 0x80u) ? 2 : 0});
        }
    std::lock_guard<std::mutex> lock(g_lock);
    g_open.insert(model.get());
    return model.release();
}

__attribute__((visibility("default"))) void JQQuickOpenGHT() {}

__attribute__((visibility("default"))) void JQCloseGHT(void* handle) {
    std::lock_guard<std::mutex> lock(g_lock);
    OpenModel* m = static_cast<OpenModel*>(handle);
    if (g_open.erase(m)) delete m;
}

__attribute__((visibility("default"))) int JQGetNumGHTTextures(void* handle) {
    return int(Checked(handle)->textures.size());
}

__attribute__((visibility("default"))) const char* JQGetGHTTextureName(void* handle, int index) {
    OpenModel* m = Checked(handle);
    if (index < 0 || size_t(index) >= m->textures.size()) Fail(kZWConvertBadHandle);
    return m->textures[size_t(index)].name.c_str();
}

__attribute__((visibility("default"))) int JQGetGHTTextureType(void* handle, int index) {
    OpenModel* m = Checked(handle);
    if (index < 0 || size_t(index) >= m->textures.size()) Fail(kZWConvertBadHandle);
    return m->textures[size_t(index)].type;
}

// A TGA source, or the paletted container of the same name with ".p32" when there is no TGA.
__attribute__((visibility("default"))) void JQConvertTexture(const char* source, const char*, const char* destination,
                                                             int platform, int, int* result, int) {
    if (platform != 0 && platform != 1) Fail(kZWConvertNotSupported);
    if (!source || !destination) Fail(kZWConvertCannotRead);
    std::vector<uint8_t> bytes;
    ConvertImage image;
    if (ReadHostFile(source, bytes, kMaxSourceBytes) == 1) {
        if (!ReadTga(bytes, image)) Fail(kZWConvertBadSource);
    } else {
        std::string container = source;
        if (container.size() >= 4) container.replace(container.size() - 4, 4, ".p32");
        bytes = ReadOrFail(container.c_str());
        if (!ReadP32(bytes, image)) Fail(kZWConvertBadSource);
    }
    const std::vector<uint8_t> out = WriteTga32(image);
    if (!WriteHostFileAtomic(destination, out.data(), out.size())) Fail(kZWConvertCannotWrite);
    if (result) *result = 1;
}

__attribute__((visibility("default"))) void JQConvertModelNGPC(const char* modelPath, int, int, int, int,
                                                               const char* outputPath, int) {
    GeometrySource geometry;
    ReadGeometryOrFail(modelPath, geometry);
    ZWPackSource source;
    source.assets.push_back(AssetOf(geometry, geometry.name));
    const std::vector<uint8_t> image = ZWWritePackfile(source);
    ZWPackLayout layout;
    std::string error;
    if (image.empty() || !ZWParsePackfile(image.data(), image.size(), layout, error) || layout.recordOffsets.empty())
        Fail(kZWConvertTooLarge);
    // The model file is the asset record without its 260-byte head.
    const size_t record = size_t(layout.assetArea) + layout.recordOffsets[0] + 260;
    const size_t end = size_t(layout.assetArea) + layout.trailingOffset;
    if (!outputPath || end < record ||
        !WriteHostFileAtomic(outputPath, image.data() + record, end - record))
        Fail(kZWConvertCannotWrite);
}

__attribute__((visibility("default"))) void JQConvertModelPS2(const char*, int, int, int, int, const char*, int) {
    Fail(kZWConvertNotSupported);
}
__attribute__((visibility("default"))) void JQConvertModelX360(const char*, int, int, int, int, const char*, int) {
    Fail(kZWConvertNotSupported);
}
__attribute__((visibility("default"))) void JQConvertModelPSP(const char*, int, int, int, int, const char*, int) {
    Fail(kZWConvertNotSupported);
}
__attribute__((visibility("default"))) void JQConvertModelGCWii(const char*, int, int, int, int, const char*, int) {
    Fail(kZWConvertNotSupported);
}

__attribute__((visibility("default"))) void JQXBMToPS2SetGlobalModelScale(float) {}
__attribute__((visibility("default"))) void JQXBMToPS2SetGlobalModelOffsets(float, float, float) {}

}  // extern "C"
