#pragma once
// Model-part render records: every part of a model instance carries one, with the material the render compilers
// turn into batches, values copied from the instance and the part at each set-up, and for each of seven render
// passes the batch (or array of batches) of its last compile. Set-up and compiles run on the batch builder's
// tasks, one model group per task; a record is touched by one task at a time.
#include <cstdint>

#include "render/shader/material.h"

class KLRenderBatch;
class KLRenderCompiler;
class KLTransformState;
class VLIndexBuffer;
class VLVertexBuffer;
struct KLSkinBoneList;
struct KLVertexFormat;
struct ModelInstance;
struct ModelInstancePart;

constexpr int32_t kModelRenderPasses = 7;
constexpr uint16_t kPartSetupDone = 0x1;

// Bone indices of a skinned part.
struct KLPartBoneList {
    uint32_t count = 0;
    const uint16_t* indices = nullptr;
};

// A part's geometry block: its streams and the triangle strip it draws.
struct KLPartGeometry {
    KLVertexFormat* vertexFormat = nullptr;
    VLVertexBuffer* vertexBuffer = nullptr;
    VLIndexBuffer* indexBuffer = nullptr;
    uint32_t stream = 0;
    uint32_t stride = 0;
    int32_t baseVertex = 0;
    uint32_t vertexCount = 0;
    uint32_t startIndex = 0;
    uint32_t indexCount = 0;
    KLPartBoneList bones;
    uint32_t formatFlags = 0;  // the vertex-format flags of the streams; 0 when its maker gives none
};

// A part's mesh flags, as its model file gives them: bit 0 a triangle strip; 0x100 and 0x800 keep the part out of
// the shadow casters' draws (which draw strips only).
constexpr uint32_t kMeshPartStrip = 0x1u, kMeshPartNoCaster = 0x100u | 0x800u;

// Whether a part of these mesh flags is drawn into a shadow map.
inline bool IsShadowCasterMeshPart(uint32_t meshFlags) {
    return (meshFlags & kMeshPartStrip) && !(meshFlags & kMeshPartNoCaster);
}

// A part of the model data, as the set-up reads it.
struct ModelPartRecord {
    uint32_t colourWords[3] = {};  // top byte: red, green, blue; low 24 bits: signed values
    uint32_t value = 0;
    int32_t diffuseTexture = -1;
    int32_t normalMap = -1;
    int32_t thirdTexture = -1;
    int32_t layerTexture = -1;
    float layerFactor = 1.0f;
    int8_t addressing[2] = {};
    float textureScale[2] = {1.0f, 1.0f};
    float textureOffset[2] = {};
    float normalMapParameters[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float lightValue = 0.0f;
    float factorValue = 0.0f;
    float specularPower = 5.0f;
    float glossValue = 0.0f;
    uint32_t flagsValue = 0;
    uint32_t modeWord = 0;
    uint32_t specialFlag = 0;
    int32_t blendMode = 0;
    uint32_t meshFlags = kMeshPartStrip;
    uint8_t materialKind = 0;  // the part's material kind (3: the bump-mapped kind)
    const KLPartGeometry* geometry = nullptr;
    void* owner = nullptr;  // the model runtime's per-part drawing block, read by its render compiler
};

// What the compile reads of the part's draw: its source tag, the vertex layout the lighting code chose from
// the instance flags, and the geometry.
struct KLPartDrawBlock {
    uint32_t sourceWord = 0;
    uint32_t partIndex = 0;
    uint32_t layoutFlags = 0;               // bit 3: the second texture-coordinate set carries the light map
    KLVertexFormat* vertexLayout = nullptr;  // the declaration holder
    uint32_t drawKind = 5;                   // triangle strip
    int32_t values[3] = {};
    uint32_t partValue = 0;
    const KLPartGeometry* geometry = nullptr;
    void* owner = nullptr;  // copied from the part's model data at each set-up
};

// What the compile reads of the instance: the skin sources, the part's bone indices and the skinning kind.
struct KLPartInstanceBlock {
    const void* skeleton = nullptr;       // kind 3
    KLSkinBoneList* boneList = nullptr;   // kind 4
    const KLPartBoneList* bones = nullptr;
    int32_t skinningKind = 0;
    int32_t instanceKind = 0;
    uint32_t runtimeValue = 0;
    float colours[2][4] = {};
};

struct ModelPartRenderRecord {
    ModelPartRenderRecord() = default;
    // CopyModelPartRenderRecord: the copy compiles its own batches.
    ModelPartRenderRecord(const ModelPartRenderRecord& other);
    ModelPartRenderRecord& operator=(const ModelPartRenderRecord&) = delete;
    ~ModelPartRenderRecord();

    uint16_t flags = 0;
    uint8_t ownedPasses = 0;    // bit p: pass p's array belongs to this record
    uint8_t presentPasses = 0;  // bit p: pass p points at batches (owned or shared)
    KLMaterial material;
    KLPartDrawBlock draw;
    KLPartInstanceBlock instance;
    const void* shadingBlock = nullptr;
    KLTransformState* transformState = nullptr;  // of the thread compiling the part, stored before each compile
    KLRenderBatch* passes[kModelRenderPasses] = {};
};

// Construction: material, cleared values, draw kind 5, no passes.
void InitModelPartRenderRecord(ModelPartRenderRecord& record);
// Flags 0, the material copy-constructed, source tag and draw values copied; no passes.
void CopyModelPartRenderRecord(ModelPartRenderRecord& destination, const ModelPartRenderRecord& source);
// Copies the instance's links into the record and, unless the part was set up already, fills the material from
// the part's model data.
void SetupModelPartRenderRecord(ModelPartRenderRecord& record, ModelInstance& instance, ModelInstancePart& part,
                                int32_t index);
// Compiles the record's batch of the pass (a single batch is made when the slot is empty) on the thread's
// transform state. A pass outside 0..6 is refused with a message.
void CompileModelPartPass(ModelPartRenderRecord& record, int32_t threadIndex, int32_t pass, KLRenderCompiler* compiler);

// Pass storage. Arrays are refused (null, the pass left empty) when count batches would not fit 32 bits.
KLRenderBatch* AllocModelPartPassBatches(ModelPartRenderRecord& record, uint32_t count, int32_t pass);
void ShareModelPartPassBatches(ModelPartRenderRecord& record, int32_t pass, KLRenderBatch* batches);
void DropSharedModelPartPass(ModelPartRenderRecord& record, int32_t pass);
void ReleaseModelPartPass(ModelPartRenderRecord& record, int32_t pass);
// Every pass: owned arrays destroyed, shared ones dropped, single batches freed. The number of passes that had
// a slot.
int32_t FreeModelPartBatches(ModelPartRenderRecord& record);
// The batch of a pass, null for an empty slot or a pass outside 0..6.
KLRenderBatch* GetModelPartPassBatch(const ModelPartRenderRecord& record, int32_t pass);

inline void MarkModelPartForSetup(uint16_t& flags) { flags &= uint16_t(~kPartSetupDone); }
inline void SetModelPartMeshLink(ModelPartRenderRecord& record, const KLPartGeometry* link) {
    record.draw.geometry = link;
}
inline const KLPartDrawBlock& GetModelPartSourceTag(const ModelPartRenderRecord& record) { return record.draw; }
// 1 with the instance's parts, 0 (nothing written) for a null instance.
int GetModelInstanceParts(ModelInstance* instance, ModelInstancePart** parts, int32_t* count);

// Switches of the part set-up: colour by part count, and show the normal map in place of the diffuse texture.
extern int32_t ColourBatchesSwitch;
extern int32_t ShowNormalMapsValue;
// "dedevirud.shownormalmaps N" and "qenta.toggle_colour_batches": set their switch, then every part of every
// live instance is set up again.
int ShowNormalMapsCommand(const char* args, void* user);
int ToggleColourBatchesCommand(const char* args, void* user);
