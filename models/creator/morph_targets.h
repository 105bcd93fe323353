#pragma once
// Morph targets of the creator's kit: sparse per-vertex position deltas read from ".mtc" files, the mapping of the
// thirty face sliders onto the 56 morph weights, and the vertex side of a shape rebuild over working vertices.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

inline constexpr int kCreatorFaceSliders = 30;
inline constexpr int kCreatorMorphs = 56;
inline constexpr int kCreatorTones = 4;
inline constexpr const char* kCreatorToneNames[kCreatorTones] = {"white", "chinese", "black", "arab"};
inline constexpr int kCreatorHairStyles = 8;

// One record of a morph target in memory; a target ends with the record whose index is -1.
struct MorphDelta {
    float dx, dy, dz;
    int32_t index;
};
using MorphTarget = std::vector<MorphDelta>;  // with its terminator; an empty vector is no target

// The model runtime's working vertex: 88 bytes, position first. Only the position is changed by morphs.
struct CreatorWorkVertex {
    float position[3];
    float rest[19];
};
static_assert(sizeof(CreatorWorkVertex) == 88);
using CreatorVertices = std::vector<CreatorWorkVertex>;

struct MorphOffset {
    float x, y, z;
};

// The morph target of a ".mtc" file's bytes: 16-byte little-endian records {int32 vertex index, three float32
// deltas}, trailing bytes ignored. No bytes give no target (an empty vector).
MorphTarget ParseMorphTarget(const uint8_t* data, size_t size);
// The same read through the engine's file layer; a missing or empty file gives no target.
MorphTarget LoadMorphTargetFile(const char* path);

// Adds weight x delta to the position of each record's vertex, up to the terminator. Records whose vertex index is
// outside [0, vertex count) are skipped. Returns the number of vertices moved.
int ApplyMorphTarget(const MorphTarget& target, CreatorWorkVertex* vertices, size_t vertexCount, float weight);
// Adds weight x offset to every vertex.
void OffsetVertices(size_t vertexCount, const MorphOffset& offset, float weight, CreatorWorkVertex* vertices);

// The 56 face morph weights from the 30 face sliders. Weights no slider drives (16, 33, 34, 35) keep their values.
void ApplySliderWeights(const float (&sliders)[kCreatorFaceSliders], float (&weights)[kCreatorMorphs]);

// The rigid parts that move as a whole by one vector per morph.
enum CreatorRigidPart { kRigidLeftEye, kRigidRightEye, kRigidLowerTeeth, kRigidUpperTeeth, kRigidPartCount };

// The kit's morph data, shared by every creator of one kit; filled once.
struct CreatorMorphSet {
    struct Part {
        CreatorVertices base;
        MorphTarget morphs[kCreatorTones][kCreatorMorphs];
        MorphTarget baseMorph[kCreatorTones];
    };
    struct RigidPart {
        CreatorVertices base;
        bool hasMorph[kCreatorTones][kCreatorMorphs] = {};
        MorphOffset morphs[kCreatorTones][kCreatorMorphs] = {};
        bool hasBase[kCreatorTones] = {};
        MorphOffset baseOffset[kCreatorTones] = {};
    };
    Part head;
    RigidPart rigid[kRigidPartCount];
    CreatorVertices hairBase[kCreatorHairStyles];
    MorphTarget hairMorphs[kCreatorTones][kCreatorHairStyles][kCreatorMorphs];
    MorphTarget hairBaseMorph[kCreatorTones][kCreatorHairStyles];
    CreatorVertices bodyBase[2];   // shirt body, polo body
    MorphTarget bodyMorphs[2][2];  // [body type][fat, tall]
    bool loaded = false;
};

// Reads every morph file of the kit through the file layer (missing files leave their entries empty) and sets the
// rigid parts' offsets from the kit's table. Base vertices are the caller's. Nothing when the set is loaded.
void LoadMorphSetFiles(CreatorMorphSet& set);

// The shape's inputs and outputs on the vertex side.
struct CreatorShapeInput {
    int32_t tone = 0;       // head index, 0..3 for morphing
    int32_t hairStyle = 0;  // 0..7
    int32_t bodyType = 0;   // 0 shirt, 1 polo, 2 referee (no body morph)
    bool presetMode = false;
    float bodySliders[2] = {};  // fat, tall
    MorphOffset headOffset{};   // game axes (z down), added to the face parts' vertices as it is
};
struct CreatorShapeVertices {
    CreatorVertices body, head, hair, rigid[kRigidPartCount];
    bool bodyBuilt = false, faceBuilt = false;
};

// The vertex side of a rebuild: the body from its base and body morphs (types 0 and 1), and outside preset mode the
// face parts from their bases, the head offset, the tone's base morphs and the weighted face morphs.
void RebuildShapeVertices(const CreatorMorphSet& set, const CreatorShapeInput& in, const float (&weights)[kCreatorMorphs],
                          CreatorShapeVertices& out);
