#pragma once
// Vertex formats of model instances (flags, packed layout, stride, FVF code, device declaration), packing and
// unpacking of vertices, geometry read-back, dynamic geometry (appended parts, buffer rings), the distance-sorted
// draw list of translucent items and the bone-palette remapping list.
#include <cstdint>

#include "models/instances/model_instance_table.h"

struct KLVertexFormat;
struct KLPartDrawBlock;

// Vertex format flags.
constexpr uint32_t kVfPosition = 0x1u, kVfNormal = 0x2u, kVfTex1 = 0x4u, kVfTex2 = 0x8u, kVfColour = 0x10u,
                   kVfTangent = 0x40u, kVfSkin = 0x80u, kVfPalette = 0x200u;

// The engine's unpacked vertex.
struct FullVertex {
    float position[3];
    float normal[3];
    uint32_t colour;
    uint32_t paletteIndex;
    float uv0[2];
    float uv1[2];
    int16_t bones[4];
    float weights[4];
    float tangent[4];
};

// The mesher's vertex: position, normal, two texture sets, tangent (56 bytes).
struct MeshVertex {
    float position[3];
    float normal[3];
    float uv0[2];
    float uv1[2];
    float tangent[4];
};

uint32_t GetVertexStride(uint32_t flags);
uint32_t GetVertexFvf(uint32_t flags);
// A part without either texture flag counts as one set; skin with two sets keeps one.
uint32_t NormaliseVertexFlags(uint32_t flags);
// One of the ten declarations by the flag bits, in the order skin (palette, tangent), tangent (second set), colour,
// normal (second set) and position alone; other bits play no part. Null when they are not built.
KLVertexFormat* SelectVertexDeclaration(uint32_t flags);
// A draw's stream description: its layout flags := flags, its declaration the one chosen for them.
void SelectVertexDeclaration(uint32_t flags, KLPartDrawBlock& description);
// Builds the ten declarations on the main device (main thread, once a device exists); 1 when all were made.
int InitModelVertexDeclarations();
// Sets the format's declaration on the main device unless it is the one set last there (forgotten when the device
// changes, with the renderer's state cache); 0 when the format has none.
int SetVertexDeclarationForFormat(uint32_t flags);
void ReleaseModelVertexDeclarations();

// Writes count packed vertices at *cursor (advanced), growing min/max by each position. The destination must
// hold count * GetVertexStride(flags) bytes.
void PackVertices(const FullVertex* source, uint8_t** cursor, Vec4& min, Vec4& max, int32_t count, uint32_t flags);
// The reverse for one vertex.
void UnpackVertex(const uint8_t* packed, uint32_t flags, FullVertex& out);
// 0 (with a message) for a format with colour or skin, or without position and normal.
int PackMeshVertices(uint8_t* destination, Vec4& max, uint32_t flags, int32_t count, const MeshVertex* source,
                     Vec4& min);
uint32_t PackSortedBoneIndices(const int16_t bones[4], const float weights[4]);

// Geometry read-back: 1, or 0 for a bad handle, a free instance or a missing buffer. The outputs hold the
// instance's vertex or index count entries.
int GetModelInstanceVertexPositions(ModelInstanceHandle handle, Vec4* out);
int GetModelInstanceVertices(ModelInstanceHandle handle, FullVertex* out);
int GetModelInstanceIndices(ModelInstanceHandle handle, uint16_t* out);

// Dynamic geometry.
constexpr int32_t kDynamicRingSlots = 128;
struct ModelDynamicMesh {
    int32_t slotCount = 0;
    int32_t position = 0;
    VLVertexBuffer* vertexSlots[kDynamicRingSlots] = {};
    VLIndexBuffer* indexSlots[kDynamicRingSlots] = {};
    uint32_t vertexSlotBytes[kDynamicRingSlots] = {};
    uint32_t indexSlotBytes[kDynamicRingSlots] = {};
    VLVertexBuffer* vertexBuffer = nullptr;
    VLIndexBuffer* indexBuffer = nullptr;
    uint32_t lockState = 0;  // bit 1 vertex buffer locked, bit 2 index buffer locked
    uint32_t hasIndices = 0;
    uint32_t frame = 0;
    int32_t vertexCount = 0, stride = 0, indexCount = 0;
    uint32_t meshFlags = 0;  // 8: 32-bit indices
};
extern uint32_t g_DynamicBufferBytes, g_DynamicBufferFailedBytes;
extern int32_t g_OutOfBufferMemory;

int AppendModelInstancePart(ModelInstanceHandle handle, int32_t vertexCount, const void* vertices, uint32_t flags,
                            int32_t indexCount, const uint16_t* indices, const int32_t textures[4], uint32_t value);
int WriteModelInstanceVertices(ModelInstanceRecord* record, int32_t position, int32_t count, const void* data);
int WriteModelInstanceIndices(ModelInstanceRecord* record, int32_t position, int32_t count, const uint16_t* data);
void ReleaseDynamicBuffers(ModelDynamicMesh* ring);
void ClearDynamicBufferSlots(ModelDynamicMesh* ring);
// Locks the ring's next slot (re-made when its size changed): 1, or 0 with null outputs. A success holds the
// dynamic geometry lock until UnlockDynamicMeshBuffers.
int LockDynamicMeshBuffers(ModelDynamicMesh* ring, void** vertexLock, void** indexLock);
void UnlockDynamicMeshBuffers(ModelDynamicMesh* ring);
// As Lock/UnlockDynamicMeshBuffers, but the dynamic geometry lock is held only while the slot is taken and while it
// is given back, not while the caller writes it: for a ring that one thread at a time writes (parallel builds of
// separate rings then meet only in those two short sections).
int OpenDynamicMeshBuffers(ModelDynamicMesh* ring, void** vertexLock, void** indexLock);
void CloseDynamicMeshBuffers(ModelDynamicMesh* ring);
void ReleaseModelInstanceBuffers(ModelInstanceRecord* record);
void ReleaseVertexBufferRef(VLVertexBuffer* buffer);
void ReleaseIndexBufferRef(VLIndexBuffer* buffer);
VLVertexBuffer* CreateModelVertexBuffer(uint32_t size, uint32_t usage, uint32_t format, uint32_t pool);
VLIndexBuffer* CreateModelIndexBuffer(uint32_t size, uint32_t usage, uint32_t format, uint32_t pool);
extern uint32_t g_ModelIndexBufferUsageBits;

// Sorted draw list.
struct SortedDrawNode {
    float key = 0.0f;
    int32_t kind = 0;  // 1 part set, 2 flare, 4 whole instance
    ModelInstanceRecord* record = nullptr;
    uint32_t partMask = 0;
    Matrix4 matrix = {};
    uint32_t flags = 0;  // top byte: opacity x 255
    ModelInstanceHandle handle = 0;
    Vec4 position = {};
    uint32_t words[4] = {};
    float value = 0.0f;
    SortedDrawNode* next = nullptr;
};
constexpr int32_t kSortedDrawListDefaultCapacity = 1500;
struct SortedDrawList {
    SortedDrawNode* pool = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
    SortedDrawNode* head = nullptr;
    int32_t overflow = 0;
};
extern SortedDrawList g_SortedDrawList;
extern int32_t g_SortedSubmissionSuppressed;
int InitSortedDrawList(int32_t capacity);
void ClearSortedDrawList();
void InsertSortedNode(SortedDrawNode* node);
SortedDrawNode* NewSortedNode();
void QueueInstanceForSortedDraw(ModelInstanceHandle handle, float key);
void QueueFlareForSortedDraw(const Vec4& position, const uint32_t words[4], float value, float key);
void QueueModelInstanceForSortedDraw(ModelInstanceRecord* record, uint32_t partMask, float opacity,
                                     const Matrix4& matrix, uint32_t flags, float key);
void MarkSortedListOverflow();

// Bone-palette remapping list.
void ResetUniqueIdList();
int32_t AddUniqueId(int32_t id);
const int32_t* GetUniqueIdList(int32_t* count);
