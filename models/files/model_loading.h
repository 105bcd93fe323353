#pragma once
// Model files into model instances: file lookup, kind detection, the packed and plain builders with their load
// transform, textures and skins, the model cache (a model already loaded is cloned), clones, release of an
// instance's model data, empty instances that the mesher fills, and scene meshes turned into plain images.
#include <cstddef>
#include <cstdint>

#include "app/core/maths.h"
#include "models/files/model_formats.h"
#include "models/instances/model_instance_table.h"

// The load transform: positions are scaled and offset; the centimetre switch (on until game initialisation
// turns it off) picks the units of plain files.
extern float g_fModelLoadScale;
extern Vec4 g_ModelLoadOffset;
extern int32_t g_ModelCentimetreSwitch;
extern int32_t g_ModelBumpSwitch;
extern int32_t g_TransformedModelsPresent;

struct ModelLoadRequest {
    const uint8_t* data = nullptr;  // the model file (a split model's ".hdr")
    size_t size = 0;
    uint32_t modelId = 0;  // 0: HashFileName of the name
    uint32_t options = 0;
    const char* name = "";
    const uint8_t* vertexBlock = nullptr;  // split models: ".vtx" and ".xbx"
    size_t vertexBlockSize = 0;
    const uint8_t* indexBlock = nullptr;
    size_t indexBlockSize = 0;
    ModelInstanceHandle existing = 0;  // rebuilt in place when given
    int force = 0;                     // skips the model cache
    const char* textureContext = nullptr;
    uint32_t textureFlags = 0;
};

ModelInstanceHandle CreateModelInstanceFromModel(const ModelLoadRequest& request);
ModelInstanceHandle ReadPackedStaticModel(const ModelLoadRequest& request);
ModelInstanceHandle ReadPackedSkinnedModel(const ModelLoadRequest& request);
ModelInstanceHandle ReadPlainModel(const ModelLoadRequest& request);
// The model-space box (minimum, maximum) an instance made from the packed or plain model image would have, the
// load transform applied, without making one; 1, or 0 when the bytes hold no model that reads.
int ReadModelImageBox(const uint8_t* data, size_t size, Vec3& minimum, Vec3& maximum);
// "%s.ngm", "%s.xbm", "%s.xbs", else the split files; a loaded model is cloned unless force is set.
ModelInstanceHandle LoadModelFile(int force, const char* name, uint32_t textureFlags);
constexpr const char* kDefaultBodyModel = "models\\bodies\\nextgen\\tq3_ng_bodydefault";
ModelInstanceHandle LoadDefaultBodyModel(ModelInstanceHandle handle);

// Option bit 0: the clone gets its own part records.
ModelInstanceHandle CloneModelInstance(ModelInstanceHandle handle, uint32_t options);
// Frees the instance's buffers, parts and animation blocks (called by DeleteModelInstance with the flag word the
// instance had).
void ReleaseModelInstanceResources(ModelInstanceRecord* record, uint32_t flags);
ModelInstanceHandle InitEmptyModelInstance(ModelInstanceHandle handle, int32_t partCount, int32_t vertexCount,
                                           int32_t indexCount, uint32_t materialFlags, uint32_t modelId);

// A scene file's mesh as the scene reader hands it over: positions in (x, z, y) order.
struct SceneMeshPart {
    uint32_t vertexCount = 0, firstIndex = 0, primitives = 0;
    const char* diffuse = "";
    const char* chrome = "";
    const char* bump = "";
    float chromeAmount = 0.0f;
};
struct SceneMeshRecord {
    uint32_t vertexCount = 0;
    const float* positions = nullptr;  // 3 per vertex
    const float* normals = nullptr;
    const float* uvs = nullptr;        // 2 per vertex
    uint32_t indexCount = 0;
    const uint16_t* indices = nullptr;
    uint32_t partCount = 0;
    const SceneMeshPart* parts = nullptr;
    float centre[3] = {};
    // Skin, when skin is given: per vertex four bone indices (shader registers, 3 per bone from 9) and weights,
    // per part its 36-byte skin record, and the bone names.
    const ModelFileSkinRecord* skin = nullptr;
    const uint8_t* partSkins = nullptr;  // kPartSkinRecordSize per part, or null
    uint32_t boneCount = 0;
    const char (*boneNames)[128] = nullptr;
};
constexpr uint32_t kSceneMeshHeaderSize = 64;
// The largest plain image a scene mesh may make.
constexpr size_t kSceneMeshScratchBytes = 1u << 20;
ModelInstanceHandle CreateModelInstanceFromSceneMesh(const SceneMeshRecord& mesh, const char* name);
