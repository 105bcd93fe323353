#pragma once
// The FBX import kit: imports a scene file and shows the first mesh node (searched breadth-first from the root)
// as polygons of corners with their layer values, and the node's materials with their colours and file textures.
#include <cstdint>
#include <string>
#include <vector>

struct FbxVec3 {
    float x = 0, y = 0, z = 0;
};

struct FbxCorner {
    // Corners with the same key share every layer value (control point, UV, normal, tangent, binormal).
    uint32_t key = 0;
    FbxVec3 position;
    FbxVec3 normal;
    float uv[2] = {};
    float uv2[2] = {};
    FbxVec3 tangent{1, 0, 0};
    FbxVec3 binormal{0, 1, 0};
    bool hasNormal = false, hasUv = false, hasUv2 = false, hasTangent = false;
};

struct FbxPolygon {
    int32_t material = 0;  // index into the node's materials
    std::vector<FbxCorner> corners;
};

struct FbxTexture {
    std::string fileName;  // as stored, with its directory
    float uOffset = 0, vOffset = 0, uScale = 1, vScale = 1;
    bool wrap = true;
    int32_t uvChannel = 0;
};

// The texture properties of a material, in the order the importer's callers use.
enum FbxTextureProperty : int32_t {
    kFbxDiffuseColor,
    kFbxReflectionColor,
    kFbxNormalMap,
    kFbxBump,
    kFbxSpecularFactor,
    kFbxShininessExponent,
    kFbxEmissiveColor,
    kFbxTexturePropertyCount,
};

struct FbxMaterial {
    bool phong = false;
    FbxVec3 diffuse, ambient, specular, emissive;
    float transparency = 0;
    float shininess = 0, specularFactor = 0, reflectionFactor = 0;
    // The last file texture connected to each property, and how many are.
    FbxTexture textures[kFbxTexturePropertyCount];
    int32_t textureCounts[kFbxTexturePropertyCount] = {};
};

struct FbxMeshScene {
    bool hasMesh = false;
    std::vector<FbxPolygon> polygons;
    std::vector<FbxMaterial> materials;
    // Embedded texture files: name (no directory) and bytes.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> embedded;
};

// Imports the file (format detected from its contents); false when it cannot be read as a scene. Imports are
// serialised by the kit's lock, and each import has its own importer.
bool FbxImportMeshScene(const char* path, FbxMeshScene& out);
