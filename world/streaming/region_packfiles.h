#pragma once
// Region packfiles: the textures and asset meshes of one pack group, loaded into per-row tables
// (row = pack group 0..127, index = packfile within the row), read by the mesher jobs and the
// map's model creation. Also the status-line ring the editor reads as the mesher output.
//
// File (little-endian):
//   u32 magic 0xFF11EE00, u32 T texture entries, u32 G assets (bits 0-15) | trailing-table flag (16-31),
//   u32 count A (bits 0-15) | count B (bits 16-31),
//   T x { u32 S, char name[256], S bytes of image (0 none, 12 a reference), pad to 4 }
//   G asset records, then the trailing section, to the end of the file.
// Asset record: 260-byte header (first word 0: empty record, nothing follows), then the mesh
// header (ZWPackMeshHeader, H bytes), P part records, the vertices and 16-bit strip indices,
// padded to 4. Loading keeps the records in one 16-byte-aligned block and rewrites the vertices
// of mesh types 0 and 1 in place as 64-byte vertices.
//
// Every count of a file is checked against the file before anything is made from it: a damaged
// packfile is refused whole and nothing of it is kept.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/core/sync.h"
#include "world/pack_names.h"

struct ZWMesherAsset;

constexpr int kZWPackRows = 128;
// The first word of every packfile; a file without it is refused.
constexpr uint32_t kZWPackMagic = 0xFF11EE00u;
constexpr uint32_t kZWPackRecordHeaderSize = 260;
constexpr uint32_t kZWPackMeshHeaderSize = 32848;  // mesh types 0 and 1
constexpr uint32_t kZWPackFileVertexSize = 88;
constexpr uint32_t kZWPackVertexSize = 64;
constexpr uint32_t kZWPackPartPlain = 268, kZWPackPartExtended = 316, kZWPackPartIndexed = 272;
constexpr uint32_t kZWPackTextureNameSize = 256;
constexpr uint32_t kZWPackTextureEntryHeader = 4 + kZWPackTextureNameSize;
constexpr uint32_t kZWPackReferenceSize = 12;
constexpr uint32_t kZWPackType2RecordSize = 128;
constexpr uint32_t kZWPackTrailingTableWords = 64;
constexpr int kZWMesherRingLines = 16;
constexpr int kZWMesherLineLength = 128;
// The mesh header word (offset 12) the loader sets: the vertices were rewritten as 64-byte vertices. Only such
// meshes go to the mesher; type-2 meshes keep their own layout whatever their stride.
constexpr uint32_t kZWPackVerticesConverted = 1;

// The mesh header at record + 260, as stored.
struct ZWPackMeshHeader {
    uint32_t size;           // H: bytes of the mesh header
    uint32_t vertexStride;   // in memory: 64 once converted, 88 when kept as stored; 0 in the file
    uint32_t type;           // 0, 1 or 2
    uint32_t converted;      // in memory: kZWPackVerticesConverted or 0; not read from the file
    uint32_t reserved[2];
    uint32_t vertexCount;    // V
    uint32_t indexCount;     // I
    uint32_t partCount;      // P
    uint32_t recordCount;    // type 2: 128-byte records
    float boundsMin[3];
    float boundsMax[3];
    uint32_t reserved2;
    uint32_t fileStride;     // type 2: vertex stride in bytes
};
static_assert(sizeof(ZWPackMeshHeader) == 72);

// The leading words of a part record (268, 316 or 272 bytes; the rest is zero). Word 0 repeats
// the record's stride. From byte 4 lie the ranges and material the mesher reads (the layout of
// ZWMesherAssetPart); the texture words hold 0 in the file and the texture handles after loading,
// made from the texture names whose hashes lie at byte 128.
struct ZWPackPart {
    uint32_t stride;
    int32_t firstVertex, vertexCount;
    int32_t firstIndex, indexCount;  // a triangle strip
    uint32_t formatFlags;
    int32_t textures[4];             // handles, set at load
    uint32_t colour;
    float shading[2];
    uint32_t flags[2];
    float value;
    uint32_t reserved[16];
    uint32_t textureHash[4];         // at 128: HashFileName of a texture entry name of the packfile, 0 none
};
static_assert(sizeof(ZWPackPart) == 144 && sizeof(ZWPackPart) <= kZWPackPartPlain);

// The 64-byte vertex of a loaded mesh of type 0 or 1 (88-byte file vertex words 0-2, 3-5, 8-11, 18-21).
struct ZWPackVertex {
    float position[4];
    float normal[4];
    float uv[4];
    float extra[4];
};
static_assert(sizeof(ZWPackVertex) == 64);

// The 88-byte file vertex (22 words).
struct ZWPackFileVertex {
    float position[3];
    float normal[3];
    uint32_t words6[2];
    float uv[4];
    uint32_t words12[6];
    float extra[4];
};
static_assert(sizeof(ZWPackFileVertex) == 88);

// One asset of a loaded packfile (ZWPackfileTables::GetAssetMesh).
struct ZWAssetMesh {
    const ZWPackMeshHeader* header = nullptr;
    const uint8_t* parts = nullptr;  // partCount records of partStride bytes
    int32_t partCount = 0;
    uint32_t partStride = 0;
    const void* vertices = nullptr;  // 16-byte aligned when converted, else where the file put them
    int32_t vertexCount = 0;
    uint32_t vertexStride = 0;       // 64 converted, 88 kept as stored, the file's stride for type 2
    bool converted = false;          // 64-byte vertices (types 0 and 1 only), as the mesher reads them
    const uint16_t* indices = nullptr;
    int32_t indexCount = 0;
    const ZWPackPart* Part(int i) const {
        return i >= 0 && i < partCount ? reinterpret_cast<const ZWPackPart*>(parts + size_t(i) * partStride) : nullptr;
    }
};

// A blob of trailing part A or B.
struct ZWPackBlob {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t value = 0;
};

// Where the pieces of a packfile lie, found by ZWParsePackfile (offsets from the start of the file).
struct ZWPackLayout {
    uint32_t textureCount = 0;
    uint32_t assetCount = 0;
    uint32_t tableFlag = 0;
    uint32_t countA = 0, countB = 0;
    struct Texture {
        uint32_t dataOffset, size;
        char name[kZWPackTextureNameSize];
    };
    std::vector<Texture> textures;
    uint32_t assetArea = 0;                // start of the asset records
    std::vector<uint32_t> recordOffsets;   // from assetArea; a record of 260 bytes is empty
    uint32_t trailingOffset = 0;           // from assetArea
};

// Checks a whole packfile image: every count, size, range and strip index against the file. 1 and
// the layout, or 0 with the reason in error.
int ZWParsePackfile(const uint8_t* data, size_t size, ZWPackLayout& out, std::string& error);

// Makes a texture handle from a texture entry's image; the image of "HiRes\<name>.nmp" takes its
// place while the high-detail textures setting is on and that file exists. 0 when no texture loads.
int32_t CreatePackfileTexture(const void* data, uint32_t size, const char* name);

// The per-row packfile tables of one map (owned by its mesher), with the map's packfile lock.
class ZWPackfileTables {
public:
    ZWPackfileTables();
    ~ZWPackfileTables();
    ZWPackfileTables(const ZWPackfileTables&) = delete;
    ZWPackfileTables& operator=(const ZWPackfileTables&) = delete;

    // The map's packfile lock, shared with the streaming step: the main thread only tries it. Loading
    // and unloading take it around every change of the tables; the file read happens outside it.
    // SetLock makes the tables use the map's own lock (null: their own again); set it before any load.
    CriticalSection& Lock() const { return *m_lock; }
    void SetLock(CriticalSection* lock) { m_lock = lock ? lock : &m_ownLock; }

    // Loads a packfile: name ends in a four-character extension that ".pcPack" replaces; capacity is the
    // number of index slots the row needs; wholeFile 1 reads it whole through the packs (references to
    // other packfiles' textures resolved), 0 as a stream; assetKind is the pack group's asset kind.
    // A missing or damaged file or a refused name writes the red error line and keeps nothing. 1 loaded.
    int LoadPackfile(int row, int index, const char* name, int capacity, int wholeFile, int assetKind);
    // Same from an image in memory (the fuzz target and the tests use it); texture references give 0.
    int LoadPackfileImage(int row, int index, const char* name, int capacity, int assetKind,
                          const uint8_t* data, size_t size);
    void UnloadPackfile(int row, int index);
    // After the map made its models: frees the asset block when the packfile has no trailing section,
    // else moves it into a block of exactly its size.
    void ReleaseAssetBlock(int row, int index);

    // Asset reference: bits 16-31 packfile index, bits 0-15 asset number. 1 and the mesh; 0 for
    // reference 0, an empty slot, an empty record or an asset number past the count.
    int GetAssetMesh(uint32_t assetRef, int row, ZWAssetMesh& out) const;
    // The mesher's view of the same asset: only meshes with 64-byte vertices; 0 otherwise.
    int GetMesherAsset(int row, uint32_t assetRef, ZWMesherAsset& out) const;
    // Blob k of trailing part A or B: 1 and the blob, 0 out of range.
    int GetTrailingA(int row, int index, int k, ZWPackBlob& out) const;
    int GetTrailingB(int row, int index, int k, ZWPackBlob& out) const;
    // Entry k of the trailing record table (64 words): the record's bytes (after its length word).
    int GetTrailingRecord(int row, int index, int k, ZWPackBlob& out) const;

    // Texture statistics of every row that has tables: "%8.8x %dx%d %d\r\n" per distinct texture,
    // then "\r\nTotal texels %d   total textures %d\r\n".
    void DumpTextures(std::string& text) const;

    int IsLoaded(int row, int index) const;
    int RowCapacity(int row) const;
    int IsRowLoading(int row) const;
    // The texture handles of a loaded packfile (count 0 when none).
    const int32_t* TextureList(int row, int index, int* count) const;
    int32_t AssetCount(int row, int index) const;
    uint32_t AssetBlockSize(int row, int index) const;
    uint32_t TextureBytes(int row, int index) const;

    // Totals.
    int32_t PackfilesLoaded() const { return m_packfilesLoaded.load(); }
    int32_t AssetBlockBytes() const { return m_assetBytes.load(); }
    int32_t TotalTextureBytes() const { return m_textureBytes.load(); }
    int32_t TextureEntries() const { return m_textureEntries.load(); }

    // Status ring: printf-style into the line at the write index, which then advances and empties the next line.
    void WriteLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Copies line (write index - age) mod 16 into buffer: 1, or 2 when it began with a colour tag
    // (0x07 ... 0x07), which is skipped.
    int GetOutput(int age, char* buffer, size_t size) const;
    // The name of the packfile being loaded, empty when none.
    std::string CurrentFile() const;

    // The tables the console command and the editor's output export read: the first made, until it goes.
    static ZWPackfileTables* Live();

    struct Slot {
        int32_t assetCount, textureCount, countA, countB, tableFlag;
        int32_t released;      // the asset block was given back after the map made its models
        uint32_t blockSize, textureBytes;
        int32_t* textureList;  // word 0 = n, words 1..n handles
        uint8_t* block;        // asset block
    };

private:
    struct Row {
        std::atomic<int32_t> loading{0};
        int32_t capacity = 0;
        Slot* slots = nullptr;
    };
    const Slot* FindSlot(int row, int index) const;
    int LoadFrom(int row, int index, const char* name, int capacity, int wholeFile, int assetKind,
                 const uint8_t* data, size_t size);
    int Install(int row, int index, int capacity, Slot& slot, int32_t entries);
    int InstallLocked(int row, int index, int capacity, Slot& slot, int32_t entries, int32_t** previous);
    // Empties the slot; its texture list is handed out to be released once the lock is left.
    void UnloadLocked(int row, int index, int32_t** released);
    static void ReleaseTextureList(int32_t* list);
    void EndLoading(int row);
    int Fail(int row, int index, const char* file, const char* reason);

    mutable CriticalSection m_ownLock;
    CriticalSection* m_lock = &m_ownLock;
    Row m_rows[kZWPackRows];
    std::atomic<int32_t> m_packfilesLoaded{0}, m_assetBytes{0}, m_textureBytes{0}, m_textureEntries{0};
    mutable CriticalSection m_ringLock;
    char m_currentFile[kZWMesherLineLength] = {};
    char m_ring[kZWMesherRingLines][kZWMesherLineLength] = {};
    int m_ringIndex = 0;
};

// The editor's mesher output: line (index - age) of the live tables' ring; 0 when there are none.
extern "C" int ZWMapGetMesherOutput(int age, char* buffer);

// Registers "zw.dumptextures" with the console (idempotent); start-up calls it.
void RegisterPackfileConsoleCommands();
// The text the command prints: the viewer marker, "ZWDump" and the dump, at most 256 KiB.
std::string FormatTextureDump(const ZWPackfileTables& tables);

// Writing packfiles (the packfile tool and the tests): the same layout the reader checks.
struct ZWPackSourceTexture {
    std::string name;
    std::vector<uint8_t> image;  // empty: no texture
    bool reference = false;      // a 12-byte reference to entry refEntry of the packfile with name hash refHash
    uint32_t refHash = 0, refEntry = 0;
};
struct ZWPackSourceAsset {
    bool empty = false;
    uint32_t type = 0;                        // 0 or 1: 88-byte vertices; 2: vertexBytes of type2Stride each
    std::vector<ZWPackPart> parts;            // stride word set by the writer
    std::vector<ZWPackFileVertex> vertices;   // types 0 and 1
    std::vector<uint8_t> vertexBytes;         // type 2
    uint32_t type2Stride = 0;
    std::vector<uint8_t> type2Records;        // type 2: 128 bytes each
    std::vector<uint16_t> indices;
    float boundsMin[3] = {}, boundsMax[3] = {};
    char header[kZWPackRecordHeaderSize] = {};  // the record header; word 0 is set to 1 when zero
};
struct ZWPackSourceBlob {
    uint32_t value = 0;
    std::vector<uint8_t> bytes;
};
struct ZWPackSource {
    std::vector<ZWPackSourceTexture> textures;
    std::vector<ZWPackSourceAsset> assets;
    bool recordTable = false;
    std::vector<std::vector<uint8_t>> tableRecords;  // up to 63; an empty one is absent
    std::vector<ZWPackSourceBlob> blobsA, blobsB;
};
// The file image; empty when a count does not fit its field or the reader would refuse the file (a mesh type past
// 2, a type-2 stride under 12 or not a multiple of 4, vertex or record bytes not whole vertices or records, a part
// range or strip index outside its mesh, a texture name of 256 bytes or more, table records without the table).
std::vector<uint8_t> ZWWritePackfile(const ZWPackSource& source);
