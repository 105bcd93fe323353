// The importer over Assimp, built as a module of its own that the kit opens on the first import.
#include "platform/fbx/fbx_import.h"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <deque>
#include <map>
#include <mutex>

namespace {

std::mutex& ImportLock() {
    static std::mutex lock;
    return lock;
}

FbxVec3 ToVec(const aiVector3D& v) { return {v.x, v.y, v.z}; }
FbxVec3 ToVec(const aiColor3D& c) { return {c.r, c.g, c.b}; }

void ReadTextures(const aiMaterial* m, aiTextureType type, FbxTextureProperty property, FbxMaterial& out) {
    const unsigned count = m->GetTextureCount(type);
    for (unsigned i = 0; i < count; ++i) {
        aiString path;
        aiTextureMapMode mode[2] = {aiTextureMapMode_Wrap, aiTextureMapMode_Wrap};
        unsigned uvIndex = 0;
        if (m->GetTexture(type, i, &path, nullptr, &uvIndex, nullptr, nullptr, mode) != AI_SUCCESS) continue;
        FbxTexture& t = out.textures[property];
        t.fileName = path.C_Str();
        t.wrap = mode[0] == aiTextureMapMode_Wrap;
        t.uvChannel = int32_t(uvIndex);
        aiUVTransform transform;
        if (m->Get(AI_MATKEY_UVTRANSFORM(type, i), transform) == AI_SUCCESS) {
            t.uOffset = transform.mTranslation.x;
            t.vOffset = transform.mTranslation.y;
            t.uScale = transform.mScaling.x;
            t.vScale = transform.mScaling.y;
        }
        ++out.textureCounts[property];
    }
}

FbxMaterial ReadMaterial(const aiMaterial* m) {
    FbxMaterial out;
    aiColor3D c;
    if (m->Get(AI_MATKEY_COLOR_DIFFUSE, c) == AI_SUCCESS) out.diffuse = ToVec(c);
    if (m->Get(AI_MATKEY_COLOR_AMBIENT, c) == AI_SUCCESS) out.ambient = ToVec(c);
    if (m->Get(AI_MATKEY_COLOR_EMISSIVE, c) == AI_SUCCESS) out.emissive = ToVec(c);
    if (m->Get(AI_MATKEY_COLOR_SPECULAR, c) == AI_SUCCESS) { out.specular = ToVec(c); out.phong = true; }
    float f = 0;
    if (m->Get(AI_MATKEY_OPACITY, f) == AI_SUCCESS) out.transparency = 1.0f - f;
    if (m->Get(AI_MATKEY_SHININESS, f) == AI_SUCCESS) { out.shininess = f; out.phong = true; }
    if (m->Get(AI_MATKEY_SHININESS_STRENGTH, f) == AI_SUCCESS) out.specularFactor = f;
    if (m->Get(AI_MATKEY_REFLECTIVITY, f) == AI_SUCCESS) out.reflectionFactor = f;
    ReadTextures(m, aiTextureType_DIFFUSE, kFbxDiffuseColor, out);
    ReadTextures(m, aiTextureType_REFLECTION, kFbxReflectionColor, out);
    ReadTextures(m, aiTextureType_NORMALS, kFbxNormalMap, out);
    ReadTextures(m, aiTextureType_HEIGHT, kFbxBump, out);
    ReadTextures(m, aiTextureType_SPECULAR, kFbxSpecularFactor, out);
    ReadTextures(m, aiTextureType_SHININESS, kFbxShininessExponent, out);
    ReadTextures(m, aiTextureType_EMISSIVE, kFbxEmissiveColor, out);
    return out;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) bool QentaraFbxImportMeshScene(const char* path,
                                                                                  FbxMeshScene* result) {
    if (!path || !result) return false;
    FbxMeshScene& out = *result;
    std::lock_guard<std::mutex> guard(ImportLock());
    Assimp::Importer importer;
    // Identical corners are joined so that shared corners come back with one key; polygons stay whole.
    const aiScene* scene = importer.ReadFile(path, aiProcess_JoinIdenticalVertices);
    if (!scene || !scene->mRootNode || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE && !scene->mNumMeshes)) return false;

    for (unsigned i = 0; i < scene->mNumTextures; ++i) {
        const aiTexture* t = scene->mTextures[i];
        if (t->mHeight != 0 || !t->pcData) continue;  // only compressed files keep a file form
        std::string name = t->mFilename.C_Str();
        const size_t slash = name.find_last_of("/\\");
        if (slash != std::string::npos) name = name.substr(slash + 1);
        if (name.empty()) continue;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(t->pcData);
        out.embedded.emplace_back(name, std::vector<uint8_t>(bytes, bytes + t->mWidth));
    }

    std::deque<const aiNode*> queue{scene->mRootNode};
    const aiNode* node = nullptr;
    while (!queue.empty() && !node) {
        const aiNode* n = queue.front();
        queue.pop_front();
        if (n->mNumMeshes) { node = n; break; }
        for (unsigned i = 0; i < n->mNumChildren; ++i) queue.push_back(n->mChildren[i]);
    }
    if (!node) return true;
    out.hasMesh = true;

    std::map<unsigned, int32_t> localMaterial;
    uint32_t keyBase = 0;
    for (unsigned mi = 0; mi < node->mNumMeshes; ++mi) {
        if (node->mMeshes[mi] >= scene->mNumMeshes) continue;
        const aiMesh* mesh = scene->mMeshes[node->mMeshes[mi]];
        auto found = localMaterial.find(mesh->mMaterialIndex);
        int32_t material = 0;
        if (found == localMaterial.end()) {
            material = int32_t(out.materials.size());
            localMaterial[mesh->mMaterialIndex] = material;
            out.materials.push_back(mesh->mMaterialIndex < scene->mNumMaterials
                                        ? ReadMaterial(scene->mMaterials[mesh->mMaterialIndex])
                                        : FbxMaterial{});
        } else {
            material = found->second;
        }
        for (unsigned fi = 0; fi < mesh->mNumFaces; ++fi) {
            const aiFace& face = mesh->mFaces[fi];
            FbxPolygon polygon;
            polygon.material = material;
            for (unsigned k = 0; k < face.mNumIndices; ++k) {
                const unsigned v = face.mIndices[k];
                if (v >= mesh->mNumVertices) continue;
                FbxCorner c;
                c.key = keyBase + v;
                c.position = ToVec(mesh->mVertices[v]);
                if (mesh->mNormals) { c.normal = ToVec(mesh->mNormals[v]); c.hasNormal = true; }
                if (mesh->mTextureCoords[0]) {
                    c.uv[0] = mesh->mTextureCoords[0][v].x;
                    c.uv[1] = mesh->mTextureCoords[0][v].y;
                    c.hasUv = true;
                }
                if (mesh->mTextureCoords[1]) {
                    c.uv2[0] = mesh->mTextureCoords[1][v].x;
                    c.uv2[1] = mesh->mTextureCoords[1][v].y;
                    c.hasUv2 = true;
                }
                if (mesh->mTangents && mesh->mBitangents) {
                    c.tangent = ToVec(mesh->mTangents[v]);
                    c.binormal = ToVec(mesh->mBitangents[v]);
                    c.hasTangent = true;
                }
                polygon.corners.push_back(c);
            }
            out.polygons.push_back(std::move(polygon));
        }
        keyBase += mesh->mNumVertices;
    }
    return true;
}
