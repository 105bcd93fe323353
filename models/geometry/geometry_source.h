#pragma once
// Geometry source files (".ght"): the model source (the file's bytes, or an FBX scene imported from the ".fbx" file
// beside it), the reader into an in-memory geometry source, and the conversion of BMP textures to TGA.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct FbxMeshScene;

constexpr int32_t kGhtMaxUvChannels = 16;
constexpr int32_t kGhtTextureSlots = 7;
constexpr int32_t kGhtFbxMaxVertices = 65536;
constexpr int32_t kGhtFbxMaxFaces = 65536;
constexpr int32_t kGhtFbxMaxMaterials = 32;

struct ModelSource {
    uint32_t size = 0;  // file size, 1 for an imported FBX scene, 0 empty
    std::vector<uint8_t> data;
    size_t cursor = 0;
    bool fbx = false;
    std::unique_ptr<FbxMeshScene> scene;
    ModelSource();
    ~ModelSource();
    ModelSource(ModelSource&&) noexcept;
    ModelSource& operator=(ModelSource&&) noexcept;
};

struct GhtVertex {
    float position[3] = {};
    float normal[3] = {};
    float uv[kGhtMaxUvChannels][2] = {};
    float tangent[4] = {};  // x, y, z, handedness
    uint16_t material = 0;  // of the last face that uses the vertex
};

struct GhtFace {
    uint16_t index[3] = {};
    uint16_t material = 0;
};

struct GhtTextureSlot {
    char fileName[128] = {};
    uint32_t words[2] = {};
    uint32_t flags = 0;  // 0x80 normal map; 0x8 and 0x10 set by the FBX import
    float uOffset = 0, vOffset = 0, uScale = 1, vScale = 1;
    uint8_t uvChannel = 0;
};

struct GhtMaterial {
    uint32_t words[15] = {};  // words 0-2, 13 and 14 are stored
    float values[10] = {};    // three colour triples and the opacity
    GhtTextureSlot slots[kGhtTextureSlots];
};

struct GhtBone {
    char name[128] = {};
    uint32_t values[14] = {};
    float matrix[4][3] = {};
};

struct GhtInfluence {
    uint8_t bones[4] = {};
    uint8_t weights[4] = {};
    uint8_t count = 0;
};

struct GeometrySource {
    uint16_t tag = 0, version = 0;
    char name[32] = {};
    uint8_t copied[8] = {};
    uint32_t vertexCount = 0, faceCount = 0, materialCount = 0, uvChannels = 1;
    std::vector<GhtVertex> vertices;
    std::vector<GhtFace> faces;
    uint32_t materialFormat = 0;
    std::vector<GhtMaterial> materials;
    uint32_t offsetWords[4] = {};
    std::vector<uint32_t> vertexWords;
    uint32_t influenceCount = 0, boneCount = 0, skinParameter = 0;
    std::vector<GhtBone> bones;
    std::vector<GhtInfluence> influences;
    uint32_t usedUvChannels = 0;  // bit set of channels named by slots 0, 1, 2 and 6 of used materials
    int32_t usedUvChannelCount = 0;
    // Set when the bytes could not be read whole or broke a rule of the format; the arrays are then empty.
    std::string error;
};

// Fills the source from the ".fbx" beside path when it imports, else from the file itself; empty when neither.
void OpenModelSource(ModelSource& source, const char* path);
bool IsModelSourceEmpty(const ModelSource& source);
void CloseModelSource(ModelSource& source);
// Reads the source (or converts its FBX scene) into geometry; an empty source leaves it untouched. Returns false
// with geometry.error set when the bytes are damaged.
bool ReadGeometrySource(GeometrySource& geometry, ModelSource& source);
// u and v of a channel; v becomes 1 - v for flip mode 0 below version 8 and flip mode 1 from version 8 on.
void GetSourceVertexUV(const GeometrySource& geometry, uint32_t vertex, int32_t flipMode, int32_t channel, float& u,
                       float& v);
void FreeGeometrySource(GeometrySource& geometry);
// 1 when the TGA was written; 0 for an unreadable, damaged or unsupported BMP.
int32_t ConvertBmpToTga(const char* bmpPath, const char* tgaPath);

// Converts an imported mesh scene as a source of version 10 and material format 6; false when it breaks a limit.
bool ConvertFbxScene(const FbxMeshScene& scene, GeometrySource& geometry);
// Reads geometry from the bytes of a ".ght" file.
bool ReadGeometryBytes(GeometrySource& geometry, const uint8_t* data, size_t size);

// Writes geometry as a ".ght" file of its version and material format (the inverse of the reader).
std::vector<uint8_t> WriteGeometrySource(const GeometrySource& geometry);
// A box of 8 shared-corner vertices and 12 faces split over the given number of materials (at least 1), each
// material's diffuse slot naming "box_N.tga"; version 5 has one UV channel and no tangents.
GeometrySource MakeBoxGeometrySource(uint16_t version, uint32_t materialFormat, uint32_t materials, float halfSize);
