#pragma once
// The three model file forms as data: packed (one file with a fixed header, static or skinned), plain (a small
// header giving the sizes of its blocks) and split (the plain blocks in ".hdr", ".vtx" and ".xbx" files). The
// readers check every count, offset and size against the bytes there are; the writers make the same bytes
// back. Values are as stored: the load transform is the loader's.
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kPackedModelMarker = 0xF000BA70u;
constexpr uint32_t kPlainModelTag = 0xF000BAAAu;
constexpr uint32_t kPreparedSkinKind = 0xBBBBCCCCu;
constexpr uint32_t kSplitExtendedMarker = 0xFDABEDu;
constexpr uint32_t kModelHeaderV0Size = 32848;
constexpr uint32_t kModelPartV0Size = 268;
constexpr uint32_t kSkinnedPartSize = 316;
constexpr uint32_t kPackedVertexSize = 88;
constexpr uint32_t kPlainVertexSize = 40;
constexpr uint32_t kPlainPartMinSize = 140;
constexpr uint32_t kPlainPartSize = 160;
constexpr uint32_t kSplitPartSize = 96;
constexpr uint32_t kSkinRecordSize = 24;
constexpr uint32_t kPartSkinRecordSize = 36;
constexpr uint32_t kBoneRecordSize = 128;
constexpr uint32_t kPackedMaxBones = 256;
constexpr uint32_t kBoneNameSize = 128;
// Packed forms: an optional block after the indices, the tag, a count and count records of a point and a
// direction (three floats each) in the model's space.
constexpr uint32_t kModelMarkerBlockTag = 0x524B524Du;  // "MRKR"
constexpr uint32_t kModelMarkerRecordSize = 24;
constexpr uint32_t kModelFileMarkerLimit = 256;

enum ModelFileForm : int32_t { kModelFormPackedStatic = 0, kModelFormPackedSkinned = 1, kModelFormPlain = 3,
                               kModelFormSplit = 4 };
// Kind detection: the packed kind of the marker word, 2 refused, anything else plain.
enum ModelKindResult : int32_t { kModelKindPackedStatic = 0, kModelKindPackedSkinned = 1, kModelKindRefused = 2,
                                 kModelKindPlain = 3 };
int32_t DetectModelKind(const uint8_t* data, size_t size);

// A texture field of a packed part: its bytes as stored (a name, or a handle number in the first word).
struct ModelTextureField {
    std::string name;
    uint32_t firstWord = 0;
};

struct ModelFilePart {
    int32_t baseVertex = 0;  // signed 24 bits
    uint32_t vertexCount = 0, firstIndex = 0, primitives = 0;
    uint32_t renderFlags = 0;    // bit 0x1 triangle strip
    uint32_t materialFlags = 0;  // packed forms only
    uint8_t tint[3] = {};        // red, green, blue
    std::string diffuse;
    uint32_t frameCount = 0;
    float uv[2][4] = {{0, 0, 1, 1}, {0, 0, 1, 1}};
    ModelTextureField chrome, bump, fourth;
    float chromeAmount = 0.0f;
    float vector[4] = {};
    uint32_t paramA = 0, paramB = 0;
    uint32_t paletteSize = 0;
    uint16_t palette[16] = {};
    bool extended = true;  // split form: the chrome and bump fields are valid
    uint8_t partSkin[kPartSkinRecordSize] = {};
    // Indices this part draws: a strip's primitive count, three per list triangle.
    uint64_t IndexCount() const { return (renderFlags & 1u) ? uint64_t(primitives) : uint64_t(primitives) * 3u; }
};

// Every vertex field any form stores (the packed vertex holds all of them).
struct ModelFileVertex {
    float position[3] = {};
    float normal[3] = {};
    uint32_t colour = 0xFFFFFFFFu;
    uint32_t paletteIndex = 0;  // plain forms: the second colour word
    float uv0[2] = {};
    float uv1[2] = {};
    uint16_t bones[4] = {};
    float weights[4] = {};
    float tangent[4] = {};
};

struct ModelFileMarker {
    float point[3] = {};
    float direction[3] = {};
};

struct ModelFileSkinRecord {
    uint16_t bones[4] = {};
    float weights[4] = {};
};

struct ModelFileData {
    int32_t form = kModelFormPlain;
    uint32_t userWord = 0;  // plain forms: 0 stored as -1 on load; absent = 0
    bool hasUserWord = false;
    float boxMin[3] = {}, boxMax[3] = {};
    float pivot[3] = {};
    bool hasPivot = false;
    std::vector<std::string> boneNames;  // packed models
    std::vector<ModelFilePart> parts;
    std::vector<ModelFileVertex> vertices;
    std::vector<uint16_t> indices;
    std::vector<ModelFileMarker> markers;  // packed forms
    // Plain and split forms.
    uint32_t plainFlags = 0;  // bit 0: engine axes (Y up); clear: Z up
    uint32_t partRecordSize = kPlainPartSize;
    uint32_t headerSize = 52;  // written header size; bytes past the user word are zero
    uint32_t skinKind = 0;    // 0 none, kPreparedSkinKind, else the bone count of a bone skin
    std::vector<ModelFileSkinRecord> skin;
    std::vector<uint8_t> boneNameBlock;  // prepared skin
    std::vector<uint8_t> boneRecords;    // bone skin: skinKind x 128 bytes
    std::vector<uint8_t> items12, items8, items32;
};

// Readers: 1, or 0 with the reason in error. name is only for the messages.
int ReadPackedModelFile(const uint8_t* data, size_t size, const char* name, ModelFileData& out, std::string& error);
int ReadPlainModelFile(const uint8_t* data, size_t size, const char* name, ModelFileData& out, std::string& error);
int ReadSplitModelFiles(const uint8_t* hdr, size_t hdrSize, const uint8_t* vtx, size_t vtxSize, const uint8_t* xbx,
                        size_t xbxSize, const char* name, ModelFileData& out, std::string& error);
// The draw ranges of every part, and every index they draw, inside the blocks: 1, or 0 with the reason.
int CheckModelFileRanges(const ModelFileData& data, std::string& error);

// Writers of the same layouts.
std::vector<uint8_t> WritePackedModelFile(const ModelFileData& data);
std::vector<uint8_t> WritePlainModelFile(const ModelFileData& data);
void WriteSplitModelFiles(const ModelFileData& data, std::vector<uint8_t>& hdr, std::vector<uint8_t>& vtx,
                          std::vector<uint8_t>& xbx);
