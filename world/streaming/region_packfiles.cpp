#include "world/streaming/region_packfiles.h"

#include <algorithm>
#include <cctype>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/core/engine_heap.h"
#include "app/core/file_layer.h"
#include "app/core/hash.h"
#include "app/core/thread.h"
#include "app/registry.h"
#include "render/texture_files.h"
#include "render/texture_table.h"
#include "world/streaming/mesher.h"

// The loaded block keeps the file's words as they are: the engine runs on little-endian hosts only.
static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(ZWMesherAssetPart) <= offsetof(ZWPackPart, textureHash) - 4);
static_assert(sizeof(ZWMesherVertex) == sizeof(ZWPackVertex));

namespace {

constexpr uint32_t kRedTag = 0x07;
constexpr size_t kDumpLimit = 256 * 1024;

uint64_t Pad4(uint64_t v) { return (v + 3) & ~uint64_t(3); }

uint32_t PartStrideOf(uint32_t type) {
    return type == 0 ? kZWPackPartPlain : type == 1 ? kZWPackPartExtended : kZWPackPartIndexed;
}

// Where the pieces of one asset record lie, from the record start.
struct RecordLayout {
    bool empty = false;
    uint32_t type = 0, headerSize = 0;
    uint32_t vertexCount = 0, indexCount = 0, partCount = 0, recordCount = 0, fileStride = 0;
    uint64_t parts = 0, vertices = 0, records = 0, indices = 0, end = 0;
    uint32_t partStride = 0;
};

// Reads the record at off of an asset area of n bytes; false with the reason when it does not fit.
bool ReadRecord(ByteReader r, size_t off, RecordLayout& out, std::string& error) {
    char text[160];
    auto fail = [&](const char* what) {
        std::snprintf(text, sizeof text, "asset record at %zu: %s", off, what);
        error = text;
        return false;
    };
    uint32_t first = 0;
    if (!r.Seek(off) || !r.U32(first)) return fail("past the end of the file");
    if (first == 0) {
        out = {};
        out.empty = true;
        out.end = kZWPackRecordHeaderSize;
        if (off + kZWPackRecordHeaderSize > r.Size()) return fail("empty record cut short");
        return true;
    }
    if (!r.Seek(off + kZWPackRecordHeaderSize) || r.Remaining() < sizeof(ZWPackMeshHeader))
        return fail("mesh header cut short");
    uint32_t w[18];
    for (uint32_t& v : w) r.U32(v);
    out = {};
    out.headerSize = w[0];
    out.type = w[2];
    out.vertexCount = w[6];
    out.indexCount = w[7];
    out.partCount = w[8];
    out.recordCount = w[9];
    out.fileStride = w[17];
    if (out.type > 2) return fail("unknown mesh type");
    if (out.headerSize < sizeof(ZWPackMeshHeader) || (out.headerSize & 3)) return fail("bad mesh header size");
    if (out.type < 2 && out.headerSize != kZWPackMeshHeaderSize) return fail("bad mesh header size");
    if (out.type == 2 && (out.fileStride < 12 || (out.fileStride & 3))) return fail("bad vertex stride");
    out.partStride = PartStrideOf(out.type);
    const uint64_t vertexStride = out.type < 2 ? kZWPackFileVertexSize : out.fileStride;
    out.parts = uint64_t(kZWPackRecordHeaderSize) + out.headerSize;
    out.vertices = out.parts + uint64_t(out.partCount) * out.partStride;
    out.records = out.vertices + uint64_t(out.vertexCount) * vertexStride;
    out.indices = out.records + (out.type == 2 ? uint64_t(out.recordCount) * kZWPackType2RecordSize : 0);
    out.end = Pad4(out.indices + uint64_t(out.indexCount) * 2);
    if (off + out.end > r.Size()) return fail("counts run past the end of the file");
    // Parts: their layout word and their vertex and strip ranges, every strip index inside its part. Each
    // part has a strip of its own, so the strips add up to at most the index count (and the check stays linear).
    uint64_t strips = 0;
    for (uint32_t p = 0; p < out.partCount; ++p) {
        const size_t at = off + size_t(out.parts) + size_t(p) * out.partStride;
        r.Seek(at);
        uint32_t pw[5];
        for (uint32_t& v : pw) r.U32(v);
        if (pw[0] != out.partStride) return fail("part record of the wrong layout");
        const uint64_t fv = pw[1], nv = pw[2], fi = pw[3], ni = pw[4];
        if (int32_t(pw[1]) < 0 || int32_t(pw[2]) < 0 || fv + nv > out.vertexCount) return fail("part vertices out of range");
        if (int32_t(pw[3]) < 0 || int32_t(pw[4]) < 0 || fi + ni > out.indexCount) return fail("part strip out of range");
        strips += ni;
        if (strips > out.indexCount) return fail("part strips add up past the index count");
        r.Seek(off + size_t(out.indices) + size_t(fi) * 2);
        for (uint64_t i = 0; i < ni; ++i) {
            uint16_t index = 0;
            r.U16(index);
            if (index >= nv) return fail("strip index past its part's vertices");
        }
    }
    return !r.Failed() || fail("cut short");
}

// The trailing section: the optional record table, then parts A and B.
struct TrailingLayout {
    uint64_t partA = 0;  // from the section start
    uint64_t partB = 0;
    uint64_t end = 0;
};

// Walks part A or B (n entries) at off: its value words, size words and blobs.
bool WalkBlobs(ByteReader& r, uint64_t off, uint32_t n, uint64_t& end) {
    if (off + uint64_t(n) * 8 > r.Size()) return false;
    uint64_t total = 0;
    r.Seek(size_t(off + uint64_t(n) * 4));
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t size = 0;
        r.U32(size);
        total += size;
    }
    end = off + uint64_t(n) * 8 + total;
    return end <= r.Size();
}

// rewritten: the table holds offsets and -1 (a loaded block) rather than presence words (the file).
bool ReadTrailing(const uint8_t* p, size_t n, uint32_t tableFlag, uint32_t countA, uint32_t countB, bool rewritten,
                  TrailingLayout& out, std::string& error) {
    ByteReader r(p, n);
    uint64_t at = 0;
    if (tableFlag) {
        if (n < kZWPackTrailingTableWords * 4) {
            error = "trailing record table cut short";
            return false;
        }
        if (rewritten) {
            r.Seek(63 * 4);
            uint32_t end = 0;
            r.U32(end);
            at = end;
        } else {
            uint64_t pos = kZWPackTrailingTableWords * 4;
            for (int k = 0; k < 63; ++k) {
                uint32_t present = 0;
                r.Seek(size_t(k) * 4);
                r.U32(present);
                if (!present) continue;
                uint32_t length = 0;
                if (pos + 4 > n || !r.Seek(size_t(pos)) || !r.U32(length)) {
                    error = "trailing record past the end of the file";
                    return false;
                }
                const uint64_t span = (uint64_t(length) + 67) / 64 * 64;
                if (pos + 4 + length > n || pos + span > n) {
                    error = "trailing record past the end of the file";
                    return false;
                }
                pos += span;
            }
            at = pos;
        }
    }
    out.partA = at;
    if (!WalkBlobs(r, at, countA, out.partB) || !WalkBlobs(r, out.partB, countB, out.end)) {
        error = "trailing blobs past the end of the file";
        return false;
    }
    return true;
}

void CopyName(char* out, size_t size, const char* in) { std::snprintf(out, size, "%s", in ? in : ""); }

// Sets the part stride where the mesher's asset view has one; without it only one part can be read.
template <class A>
bool SetPartStride(A& asset, int32_t stride) {
    if constexpr (requires { asset.partStride = stride; }) {
        asset.partStride = stride;
        return true;
    } else {
        return asset.partCount <= 1;
    }
}

}  // namespace

int ZWParsePackfile(const uint8_t* data, size_t size, ZWPackLayout& out, std::string& error) {
    out = {};
    if (!data || size < 16) {
        error = "shorter than its header";
        return 0;
    }
    if (size > 0x7FFFFFF0u) {
        error = "larger than a packfile can be";
        return 0;
    }
    ByteReader r(data, size);
    uint32_t w[4];
    for (uint32_t& v : w) r.U32(v);
    if (w[0] != kZWPackMagic) {
        error = "not a packfile (no 0xFF11EE00 magic)";
        return 0;
    }
    out.textureCount = w[1];
    out.assetCount = w[2] & 0xFFFFu;
    out.tableFlag = w[2] >> 16;
    out.countA = w[3] & 0xFFFFu;
    out.countB = w[3] >> 16;
    if (uint64_t(out.textureCount) * kZWPackTextureEntryHeader > size - 16) {
        error = "more texture entries than the file holds";
        return 0;
    }
    out.textures.resize(out.textureCount);
    for (ZWPackLayout::Texture& t : out.textures) {
        uint32_t s = 0;
        r.U32(s);
        const uint8_t* name = r.Take(kZWPackTextureNameSize);
        if (!name || s > r.Remaining()) {
            error = "texture entry past the end of the file";
            return 0;
        }
        if (!std::memchr(name, 0, kZWPackTextureNameSize)) {
            error = "texture name without its end";
            return 0;
        }
        std::memcpy(t.name, name, kZWPackTextureNameSize);
        t.dataOffset = uint32_t(r.Pos());
        t.size = s;
        if (!r.Seek(size_t(Pad4(r.Pos() + s)))) {
            error = "texture entry past the end of the file";
            return 0;
        }
    }
    out.assetArea = uint32_t(r.Pos());
    ByteReader area(data + out.assetArea, size - out.assetArea);
    if (uint64_t(out.assetCount) * kZWPackRecordHeaderSize > area.Size()) {
        error = "more asset records than the file holds";
        return 0;
    }
    out.recordOffsets.resize(out.assetCount);
    uint64_t off = 0;
    for (uint32_t g = 0; g < out.assetCount; ++g) {
        RecordLayout rec;
        if (!ReadRecord(area, size_t(off), rec, error)) return 0;
        out.recordOffsets[g] = uint32_t(off);
        off += rec.end;
    }
    out.trailingOffset = uint32_t(off);
    TrailingLayout trailing;
    if (!ReadTrailing(area.Data() + off, area.Size() - size_t(off), out.tableFlag, out.countA, out.countB, false,
                      trailing, error))
        return 0;
    return 1;
}

int32_t CreatePackfileTexture(const void* data, uint32_t size, const char* name) {
    if (HIRESTEXTURES && name && name[0] && IsSafeTextureName(name)) {
        char path[kZWPackTextureNameSize + 16];
        std::snprintf(path, sizeof path, "HiRes\\%s.nmp", name);
        std::vector<uint8_t> image;
        if (EngineFileExists(path) && EngineFileReadWhole(path, image) == 1)
            return KLTextureManager::LoadContainerTexture(uint32_t(image.size()), image.data(), name, 0);
    }
    if (!data || size == 0) return 0;
    return KLTextureManager::LoadContainerTexture(size, data, name, 0);
}

// ---------------------------------------------------------------------------------------------
// The tables.

namespace {
CriticalSection g_liveLock;
ZWPackfileTables* g_live = nullptr;

// A packfile read whole and checked, kept while consecutive texture references name it.
struct ReferencedPackfile {
    uint32_t hash = 0;
    bool ok = false;
    std::vector<uint8_t> bytes;
    ZWPackLayout layout;
};

bool ReadReferenced(uint32_t hash, ReferencedPackfile& out) {
    out = {};
    out.hash = hash;
    const uint32_t size = OpenPackFileByHash(hash);
    if (size == 0) return false;
    out.bytes.resize(size);
    uint32_t done = 0;
    while (done < size) {
        const uint32_t chunk = std::min<uint32_t>(size - done, kFileReadChunk);
        ScopedLock lock(PackfileReadLock);
        const uint32_t got = EngineFileRead(out.bytes.data() + done, chunk);
        if (got == 0) break;
        done += got;
    }
    EngineFileClose();
    std::string error;
    out.ok = done == size && ZWParsePackfile(out.bytes.data(), out.bytes.size(), out.layout, error);
    return out.ok;
}

// Reads the opened file whole; false when the buffer cannot be had or the read comes up short.
bool ReadOpenFile(uint32_t size, int wholeFile, std::vector<uint8_t>& out) {
    try {
        out.resize(size);
    } catch (...) {
        return false;
    }
    uint32_t done = 0;
    if (wholeFile) {
        while (done < size) {
            const uint32_t chunk = std::min<uint32_t>(size - done, kFileReadChunk);
            ScopedLock lock(PackfileReadLock);
            const uint32_t got = EngineFileRead(out.data() + done, chunk);
            if (got == 0) break;
            done += got;
        }
    } else {
        done = EngineFileRead(out.data(), size);
    }
    return done == size;
}

// Kind 3 ground pieces sit on the floor: their low edges are pulled up and the whole piece raised by 2.
float AdjustHeight(float z, bool edge) {
    if (edge && z < 0.0f) z *= 0.2f;
    z += 2.0f;
    return z < 0.0f ? 0.0f : z;
}

void ConvertRecord(uint8_t* rec, const RecordLayout& l, int assetKind, int recordIndex) {
    ZWPackMeshHeader* h = reinterpret_cast<ZWPackMeshHeader*>(rec + kZWPackRecordHeaderSize);
    h->converted = 0;
    if (l.type == 2) {
        h->vertexStride = l.fileStride;
        return;
    }
    uint8_t* area = rec + l.vertices;
    if (assetKind == 3) {
        for (uint32_t v = 0; v < l.vertexCount; ++v) {
            ZWPackFileVertex fv;
            std::memcpy(&fv, area + size_t(v) * kZWPackFileVertexSize, sizeof fv);
            const bool edge = std::fabs(fv.position[0] - h->boundsMin[0]) <= 10.0f ||
                              std::fabs(fv.position[0] - h->boundsMax[0]) <= 10.0f ||
                              std::fabs(fv.position[1] - h->boundsMin[1]) <= 10.0f ||
                              std::fabs(fv.position[1] - h->boundsMax[1]) <= 10.0f;
            if (edge && fv.position[2] < 0.0f) fv.position[2] *= 0.2f;
            fv.position[2] += 2.0f;
            if (fv.position[2] < 0.0f) fv.position[2] = 0.0f;
            std::memcpy(area + size_t(v) * kZWPackFileVertexSize, &fv, sizeof fv);
        }
        h->boundsMin[2] = AdjustHeight(h->boundsMin[2], true);
        h->boundsMax[2] = AdjustHeight(h->boundsMax[2], true);
    }
    const bool convert = !(assetKind == 5 || assetKind == 8 || (assetKind == 2 && recordIndex >= 2));
    if (!convert) {
        h->vertexStride = kZWPackFileVertexSize;
        return;
    }
    // In place, 88 to 64 bytes, from the first 16-byte boundary; each file vertex is read whole before
    // its slot is written, and a write never reaches a vertex not yet read.
    uint8_t* dst = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(area) + 15) & ~uintptr_t(15));
    for (uint32_t v = 0; v < l.vertexCount; ++v) {
        ZWPackFileVertex fv;
        std::memcpy(&fv, area + size_t(v) * kZWPackFileVertexSize, sizeof fv);
        ZWPackVertex out = {};
        std::memcpy(out.position, fv.position, 12);
        std::memcpy(out.normal, fv.normal, 12);
        std::memcpy(out.uv, fv.uv, 16);
        std::memcpy(out.extra, fv.extra, 16);
        std::memcpy(dst + size_t(v) * kZWPackVertexSize, &out, sizeof out);
    }
    h->vertexStride = kZWPackVertexSize;
    h->converted = kZWPackVerticesConverted;
}

// Fills the part records' texture handles from the packfile's own texture entries, by name hash.
void BindPartTextures(uint8_t* rec, const RecordLayout& l, const ZWPackLayout& layout, const int32_t* list) {
    for (uint32_t p = 0; p < l.partCount; ++p) {
        ZWPackPart* part = reinterpret_cast<ZWPackPart*>(rec + l.parts + size_t(p) * l.partStride);
        for (int s = 0; s < 4; ++s) {
            part->textures[s] = 0;
            if (!part->textureHash[s]) continue;
            for (uint32_t t = 0; t < layout.textureCount; ++t)
                if (list[1 + t] && HashFileName(layout.textures[t].name) == part->textureHash[s]) {
                    part->textures[s] = list[1 + t];
                    break;
                }
        }
    }
}

void RewriteTable(uint8_t* table, size_t n) {
    uint32_t pos = kZWPackTrailingTableWords * 4;
    for (int k = 0; k < 63; ++k) {
        uint32_t present = LoadLE32(table + k * 4);
        if (!present) {
            StoreLE32(table + k * 4, 0xFFFFFFFFu);
            continue;
        }
        const uint32_t length = LoadLE32(table + pos);
        StoreLE32(table + k * 4, pos);
        pos += (length + 67) / 64 * 64;
    }
    if (n >= 64 * 4) StoreLE32(table + 63 * 4, pos);
}

}  // namespace

ZWPackfileTables::ZWPackfileTables() {
    ScopedLock lock(g_liveLock);
    if (!g_live) g_live = this;
}

ZWPackfileTables::~ZWPackfileTables() {
    for (int row = 0; row < kZWPackRows; ++row)
        for (int i = m_rows[row].capacity - 1; i >= 0 && m_rows[row].slots; --i) UnloadPackfile(row, i);
    for (Row& r : m_rows) {
        EngineHeapFree(r.slots);
        r.slots = nullptr;
    }
    ScopedLock lock(g_liveLock);
    if (g_live == this) g_live = nullptr;
}

ZWPackfileTables* ZWPackfileTables::Live() {
    ScopedLock lock(g_liveLock);
    return g_live;
}

void ZWPackfileTables::WriteLine(const char* format, ...) {
    ScopedLock lock(m_ringLock);
    va_list args;
    va_start(args, format);
    std::vsnprintf(m_ring[m_ringIndex], kZWMesherLineLength, format, args);
    va_end(args);
    m_ringIndex = (m_ringIndex + 1) % kZWMesherRingLines;
    m_ring[m_ringIndex][0] = 0;
}

int ZWPackfileTables::GetOutput(int age, char* buffer, size_t size) const {
    if (!buffer || size == 0) return 0;
    ScopedLock lock(m_ringLock);
    const int line = ((m_ringIndex - age) % kZWMesherRingLines + kZWMesherRingLines) % kZWMesherRingLines;
    const char* text = m_ring[line];
    int result = 1;
    if (uint8_t(text[0]) == kRedTag) {
        const char* end = std::strchr(text + 1, char(kRedTag));
        if (end) {
            text = end + 1;
            result = 2;
        }
    }
    CopyName(buffer, size, text);
    return result;
}

std::string ZWPackfileTables::CurrentFile() const {
    ScopedLock lock(m_ringLock);
    return m_currentFile;
}

int ZWPackfileTables::Fail(int row, int index, const char* file, const char* reason) {
    WriteLine("%cc;255,0,0,0,0,0%cError loading packfile %d %d %s!", char(kRedTag), char(kRedTag), row, index, file);
    ConsolePrint("packfile %d %d \"%s\": %s\n", row, index, file, reason);
    return 0;
}

const ZWPackfileTables::Slot* ZWPackfileTables::FindSlot(int row, int index) const {
    if (row < 0 || row >= kZWPackRows || index < 0) return nullptr;
    const Row& r = m_rows[row];
    if (!r.slots || index >= r.capacity) return nullptr;
    return &r.slots[index];
}

int ZWPackfileTables::IsLoaded(int row, int index) const {
    ScopedLock lock(*m_lock);
    const Slot* s = FindSlot(row, index);
    return s && s->block && s->textureList ? 1 : 0;
}

int ZWPackfileTables::RowCapacity(int row) const {
    ScopedLock lock(*m_lock);
    return row >= 0 && row < kZWPackRows ? m_rows[row].capacity : 0;
}

int ZWPackfileTables::IsRowLoading(int row) const {
    return row >= 0 && row < kZWPackRows ? m_rows[row].loading.load() : 0;
}

const int32_t* ZWPackfileTables::TextureList(int row, int index, int* count) const {
    ScopedLock lock(*m_lock);
    const Slot* s = FindSlot(row, index);
    if (count) *count = s && s->textureList ? s->textureList[0] : 0;
    return s && s->textureList ? s->textureList + 1 : nullptr;
}

int32_t ZWPackfileTables::AssetCount(int row, int index) const {
    ScopedLock lock(*m_lock);
    const Slot* s = FindSlot(row, index);
    return s ? s->assetCount : 0;
}

uint32_t ZWPackfileTables::AssetBlockSize(int row, int index) const {
    ScopedLock lock(*m_lock);
    const Slot* s = FindSlot(row, index);
    return s ? s->blockSize : 0;
}

uint32_t ZWPackfileTables::TextureBytes(int row, int index) const {
    ScopedLock lock(*m_lock);
    const Slot* s = FindSlot(row, index);
    return s ? s->textureBytes : 0;
}

int ZWPackfileTables::LoadPackfile(int row, int index, const char* name, int capacity, int wholeFile, int assetKind) {
    return LoadFrom(row, index, name, capacity, wholeFile, assetKind, nullptr, 0);
}

int ZWPackfileTables::LoadPackfileImage(int row, int index, const char* name, int capacity, int assetKind,
                                        const uint8_t* data, size_t size) {
    return LoadFrom(row, index, name, capacity, -1, assetKind, data, size);
}

// wholeFile -1: the image is given (data, size) rather than read.
int ZWPackfileTables::LoadFrom(int row, int index, const char* name, int capacity, int wholeFile, int assetKind,
                               const uint8_t* data, size_t size) {
    if (row < 0 || row >= kZWPackRows || index < 0 || index > 0xFFFF || !name) return 0;
    Row& r = m_rows[row];
    r.loading.store(1);
    {
        ScopedLock lock(m_ringLock);
        CopyName(m_currentFile, sizeof m_currentFile, name);
    }
    // Every way out: the current-file line emptied, the loading flag cleared, and a row left without
    // any packfile gives its slots back.
    struct EndLoad {
        ZWPackfileTables& tables;
        int row;
        ~EndLoad() { tables.EndLoading(row); }
    } endLoad{*this, row};
    int32_t* previous = nullptr;
    {
        // Row slots grow (old entries kept), then whatever was at the index goes.
        ScopedLock lock(*m_lock);
        const int wanted = std::max(capacity, index + 1);
        if (r.capacity < wanted) {
            Slot* slots = static_cast<Slot*>(EngineHeapAlloc(sizeof(Slot) * size_t(wanted)));
            if (!slots) return 0;
            if (r.slots) std::memcpy(slots, r.slots, sizeof(Slot) * size_t(r.capacity));
            EngineHeapFree(r.slots);
            r.slots = slots;
            r.capacity = wanted;
        }
        UnloadLocked(row, index, &previous);
    }
    ReleaseTextureList(previous);

    std::string file = name;
    if (file.size() >= 4) file.resize(file.size() - 4);
    file += ".pcPack";
    const uint64_t start = ReadPerformanceCounter();
    WriteLine("Loading packfile  %d %d %s...", row, index, file.c_str());
    if (!ZWIsSafePackfileName(file.c_str())) return Fail(row, index, file.c_str(), "the name is refused");

    std::vector<uint8_t> bytes;
    if (wholeFile >= 0) {
        const uint32_t fileSize = EngineFileOpen(file.c_str());
        if (fileSize == 0)
            return Fail(row, index, file.c_str(), EngineFileExists(file.c_str()) ? "the file is empty" : "not found");
        const bool read = ReadOpenFile(fileSize, wholeFile, bytes);
        EngineFileClose();
        if (!read) {
            // Out of memory for the file: stop quietly.
            if (bytes.size() != fileSize) return 0;
            return Fail(row, index, file.c_str(), "short read");
        }
        data = bytes.data();
        size = bytes.size();
    }

    ZWPackLayout layout;
    std::string error;
    if (!ZWParsePackfile(data, size, layout, error)) return Fail(row, index, file.c_str(), error.c_str());

    // Textures, shared by name hash with what the texture table already holds.
    Slot slot = {};
    slot.assetCount = int32_t(layout.assetCount);
    slot.textureCount = int32_t(layout.textureCount);
    slot.countA = int32_t(layout.countA);
    slot.countB = int32_t(layout.countB);
    slot.tableFlag = int32_t(layout.tableFlag);
    slot.textureList = static_cast<int32_t*>(EngineHeapAlloc(4 + 4 * size_t(layout.textureCount)));
    if (!slot.textureList) return 0;
    slot.textureList[0] = int32_t(layout.textureCount);
    int32_t entries = 0;
    ReferencedPackfile referenced;
    for (uint32_t t = 0; t < layout.textureCount; ++t) {
        const ZWPackLayout::Texture& e = layout.textures[t];
        int32_t handle = KLTextureManager::FindByKeyAndAddRef(HashFileName(e.name));
        if (handle) {
            ++entries;
        } else if (e.size == kZWPackReferenceSize) {
            if (wholeFile == 1) {
                const uint32_t hash = LoadLE32(data + e.dataOffset + 4), number = LoadLE32(data + e.dataOffset + 8);
                if (referenced.hash != hash || referenced.bytes.empty()) ReadReferenced(hash, referenced);
                if (referenced.ok && number < referenced.layout.textureCount) {
                    const ZWPackLayout::Texture& source = referenced.layout.textures[number];
                    if (source.size != 0 && source.size != kZWPackReferenceSize)
                        handle = CreatePackfileTexture(referenced.bytes.data() + source.dataOffset, source.size, e.name);
                    if (handle) {
                        slot.textureBytes += source.size;
                        ++entries;
                    }
                }
            }
        } else if (e.size != 0) {
            handle = CreatePackfileTexture(data + e.dataOffset, e.size, e.name);
            if (handle) {
                slot.textureBytes += e.size;
                ++entries;
            }
        }
        slot.textureList[1 + t] = handle;
    }

    // The asset block: G, the record offsets, the trailing offset, then the asset area as stored.
    const size_t areaSize = size - layout.assetArea;
    const size_t head = size_t(layout.assetCount) * 4 + 8;
    slot.blockSize = uint32_t(areaSize + head);
    slot.block = static_cast<uint8_t*>(EngineHeapAlloc(slot.blockSize));
    if (!slot.block) {
        // Out of memory: nothing is kept, the textures taken so far are given back.
        ReleaseTextureList(slot.textureList);
        return 0;
    }
    if (areaSize) std::memcpy(slot.block + head, data + layout.assetArea, areaSize);
    StoreLE32(slot.block, layout.assetCount);
    ByteReader area(slot.block + head, areaSize);
    for (uint32_t g = 0; g < layout.assetCount; ++g) {
        StoreLE32(slot.block + 4 + 4 * g, uint32_t(head + layout.recordOffsets[g]));
        RecordLayout rec;
        ReadRecord(area, layout.recordOffsets[g], rec, error);
        if (rec.empty) continue;
        uint8_t* at = slot.block + head + layout.recordOffsets[g];
        ConvertRecord(at, rec, assetKind, int(g));
        BindPartTextures(at, rec, layout, slot.textureList);
    }
    StoreLE32(slot.block + 4 + 4 * layout.assetCount, uint32_t(head + layout.trailingOffset));
    if (layout.tableFlag)
        RewriteTable(slot.block + head + layout.trailingOffset, areaSize - layout.trailingOffset);

    const int ok = Install(row, index, capacity, slot, entries);
    if (ok && layout.assetCount)
        WriteLine("Loaded packfile %d %d %s. Time: %.2fs", row, index, file.c_str(),
                  double(ReadPerformanceCounter() - start) / double(ReadPerformanceFrequency()));
    return ok;
}

void ZWPackfileTables::EndLoading(int row) {
    {
        ScopedLock lock(m_ringLock);
        m_currentFile[0] = 0;
    }
    ScopedLock lock(*m_lock);
    Row& r = m_rows[row];
    r.loading.store(0);
    for (int i = 0; i < r.capacity; ++i)
        if (r.slots[i].block || r.slots[i].textureList) return;
    EngineHeapFree(r.slots);
    r.slots = nullptr;
    r.capacity = 0;
}

int ZWPackfileTables::Install(int row, int index, int capacity, Slot& slot, int32_t entries) {
    int32_t* previous = nullptr;
    const int ok = InstallLocked(row, index, capacity, slot, entries, &previous);
    ReleaseTextureList(previous);
    return ok;
}

int ZWPackfileTables::InstallLocked(int row, int index, int capacity, Slot& slot, int32_t entries, int32_t** previous) {
    ScopedLock lock(*m_lock);
    Row& r = m_rows[row];
    const int wanted = std::max(capacity, index + 1);
    if (r.capacity < wanted) {
        // The row went while the file was read (every index unloaded): make it again.
        Slot* slots = static_cast<Slot*>(EngineHeapAlloc(sizeof(Slot) * size_t(wanted)));
        if (!slots) {
            *previous = slot.textureList;
            EngineHeapFree(slot.block);
            return 0;
        }
        if (r.slots) std::memcpy(slots, r.slots, sizeof(Slot) * size_t(r.capacity));
        EngineHeapFree(r.slots);
        r.slots = slots;
        r.capacity = wanted;
    }
    UnloadLocked(row, index, previous);
    r.slots[index] = slot;
    m_assetBytes.fetch_add(int32_t(slot.blockSize));
    m_textureBytes.fetch_add(int32_t(slot.textureBytes));
    m_textureEntries.fetch_add(entries);
    m_packfilesLoaded.fetch_add(1);
    return 1;
}

void ZWPackfileTables::UnloadPackfile(int row, int index) {
    int32_t* list = nullptr;
    {
        ScopedLock lock(*m_lock);
        UnloadLocked(row, index, &list);
    }
    ReleaseTextureList(list);
}

// Texture releases take the global frame lock: never while the packfile lock is held for them, so the
// main thread, which holds the frame lock, never waits on a thread that waits on it.
void ZWPackfileTables::ReleaseTextureList(int32_t* list) {
    if (!list) return;
    for (int32_t t = 0; t < list[0]; ++t)
        if (list[1 + t]) KLTextureManager::Release(list[1 + t]);
    EngineHeapFree(list);
}

void ZWPackfileTables::UnloadLocked(int row, int index, int32_t** released) {
    if (row < 0 || row >= kZWPackRows || index < 0) return;
    Row& r = m_rows[row];
    if (!r.slots || index >= r.capacity) return;
    Slot& s = r.slots[index];
    if (!s.block || !s.textureList) return;
    WriteLine("Unloading packfile %d %d.", row, index);
    for (int32_t t = 0; t < s.textureList[0]; ++t)
        if (s.textureList[1 + t]) m_textureEntries.fetch_sub(1);
    m_textureBytes.fetch_sub(int32_t(s.textureBytes));
    m_assetBytes.fetch_sub(int32_t(s.blockSize));
    m_packfilesLoaded.fetch_sub(1);
    EngineHeapFree(s.block);
    *released = s.textureList;
    s = {};
    if (r.loading.load()) return;
    for (int i = 0; i < r.capacity; ++i)
        if (r.slots[i].block || r.slots[i].textureList) return;
    EngineHeapFree(r.slots);
    r.slots = nullptr;
    r.capacity = 0;
}

void ZWPackfileTables::ReleaseAssetBlock(int row, int index) {
    ScopedLock lock(*m_lock);
    if (row < 0 || row >= kZWPackRows || index < 0) return;
    Row& r = m_rows[row];
    if (!r.slots || index >= r.capacity) return;
    Slot& s = r.slots[index];
    if (!s.block) return;
    if (!s.tableFlag && !s.countA && !s.countB) {
        uint8_t* empty = static_cast<uint8_t*>(EngineHeapAlloc(16));
        if (!empty) return;
        EngineHeapFree(s.block);
        s.block = empty;
        s.released = 1;
        m_assetBytes.fetch_sub(int32_t(s.blockSize) - 16);
        s.blockSize = 16;
        return;
    }
    uint8_t* copy = static_cast<uint8_t*>(EngineHeapAlloc(s.blockSize));
    if (!copy) return;
    std::memcpy(copy, s.block, s.blockSize);
    EngineHeapFree(s.block);
    s.block = copy;
}

int ZWPackfileTables::GetAssetMesh(uint32_t assetRef, int row, ZWAssetMesh& out) const {
    out = {};
    if (assetRef == 0) return 0;
    ScopedLock lock(*m_lock);
    const Slot* s = FindSlot(row, int(assetRef >> 16));
    if (!s || !s->block || s->blockSize < 8) return 0;
    const uint32_t asset = assetRef & 0xFFFFu;
    const uint32_t count = LoadLE32(s->block);
    if (asset >= count) return 0;
    uint8_t* rec = s->block + LoadLE32(s->block + 4 + 4 * asset);
    if (LoadLE32(rec) == 0) return 0;
    const ZWPackMeshHeader* h = reinterpret_cast<const ZWPackMeshHeader*>(rec + kZWPackRecordHeaderSize);
    const uint32_t partStride = PartStrideOf(h->type);
    const uint8_t* parts = rec + kZWPackRecordHeaderSize + h->size;
    const uint8_t* vertices = parts + size_t(h->partCount) * partStride;
    const uint32_t fileStride = h->type < 2 ? kZWPackFileVertexSize : h->fileStride;
    const uint8_t* indices = vertices + size_t(h->vertexCount) * fileStride +
                             (h->type == 2 ? size_t(h->recordCount) * kZWPackType2RecordSize : 0);
    out.header = h;
    out.parts = parts;
    out.partCount = int32_t(h->partCount);
    out.partStride = partStride;
    out.vertexStride = h->vertexStride;
    out.converted = h->type < 2 && h->converted == kZWPackVerticesConverted;
    out.vertices = out.converted
                       ? reinterpret_cast<const uint8_t*>((reinterpret_cast<uintptr_t>(vertices) + 15) & ~uintptr_t(15))
                       : vertices;
    out.vertexCount = int32_t(h->vertexCount);
    out.indices = reinterpret_cast<const uint16_t*>(indices);
    out.indexCount = int32_t(h->indexCount);
    return 1;
}

int ZWPackfileTables::GetMesherAsset(int row, uint32_t assetRef, ZWMesherAsset& out) const {
    out = {};
    ZWAssetMesh mesh;
    if (!GetAssetMesh(assetRef, row, mesh) || !mesh.converted) return 0;
    out.parts = reinterpret_cast<const ZWMesherAssetPart*>(mesh.parts + 4);
    out.partCount = mesh.partCount;
    out.vertices = static_cast<const ZWMesherVertex*>(mesh.vertices);
    out.vertexCount = mesh.vertexCount;
    out.indices = mesh.indices;
    out.indexCount = mesh.indexCount;
    out.min = {mesh.header->boundsMin[0], mesh.header->boundsMin[1], mesh.header->boundsMin[2], 0.0f};
    out.max = {mesh.header->boundsMax[0], mesh.header->boundsMax[1], mesh.header->boundsMax[2], 0.0f};
    out.hasBounds = out.min.x <= out.max.x && out.min.y <= out.max.y && out.min.z <= out.max.z;
    if (!SetPartStride(out, int32_t(mesh.partStride))) {
        out = {};
        return 0;
    }
    return 1;
}

namespace {
// Blob k of one part: n value words, n size words, the blobs.
int BlobAt(const uint8_t* at, uint32_t n, int k, ZWPackBlob& out) {
    if (k < 0 || uint32_t(k) >= n) return 0;
    const uint8_t* sizes = at + 4 * size_t(n);
    size_t offset = 8 * size_t(n);
    for (int i = 0; i < k; ++i) offset += LoadLE32(sizes + 4 * i);
    out.value = LoadLE32(at + 4 * size_t(k));
    out.size = LoadLE32(sizes + 4 * size_t(k));
    out.data = at + offset;
    return 1;
}
}  // namespace

int ZWPackfileTables::GetTrailingA(int row, int index, int k, ZWPackBlob& out) const {
    out = {};
    ScopedLock lock(*m_lock);
    const Slot* s = FindSlot(row, index);
    if (!s || !s->block || s->released || k < 0 || k >= s->countA) return 0;
    const uint32_t at = LoadLE32(s->block + 4 + 4 * size_t(s->assetCount));
    TrailingLayout t;
    std::string error;
    if (!ReadTrailing(s->block + at, s->blockSize - at, s->tableFlag, s->countA, s->countB, true, t, error)) return 0;
    return BlobAt(s->block + at + t.partA, uint32_t(s->countA), k, out);
}

int ZWPackfileTables::GetTrailingB(int row, int index, int k, ZWPackBlob& out) const {
    out = {};
    ScopedLock lock(*m_lock);
    const Slot* s = FindSlot(row, index);
    if (!s || !s->block || s->released || k < 0 || k >= s->countB) return 0;
    const uint32_t at = LoadLE32(s->block + 4 + 4 * size_t(s->assetCount));
    TrailingLayout t;
    std::string error;
    if (!ReadTrailing(s->block + at, s->blockSize - at, s->tableFlag, s->countA, s->countB, true, t, error)) return 0;
    return BlobAt(s->block + at + t.partB, uint32_t(s->countB), k, out);
}

int ZWPackfileTables::GetTrailingRecord(int row, int index, int k, ZWPackBlob& out) const {
    out = {};
    ScopedLock lock(*m_lock);
    const Slot* s = FindSlot(row, index);
    if (!s || !s->block || s->released || !s->tableFlag || k < 0 || k >= 63) return 0;
    const uint8_t* table = s->block + LoadLE32(s->block + 4 + 4 * size_t(s->assetCount));
    const uint32_t offset = LoadLE32(table + 4 * size_t(k));
    if (offset == 0xFFFFFFFFu) return 0;
    out.size = LoadLE32(table + offset);
    out.data = table + offset + 4;
    return 1;
}

void ZWPackfileTables::DumpTextures(std::string& text) const {
    ScopedLock lock(*m_lock);
    std::vector<int32_t> seen;
    std::unordered_set<int32_t> known;
    // Every row that has tables: the loaded total can pass the number of rows in use.
    for (int row = 0; row < kZWPackRows; ++row) {
        const Row& r = m_rows[row];
        for (int i = 0; r.slots && i < r.capacity; ++i) {
            const int32_t* list = r.slots[i].textureList;
            for (int32_t t = 0; list && t < list[0]; ++t)
                if (list[1 + t] && known.insert(list[1 + t]).second) seen.push_back(list[1 + t]);
        }
    }
    int64_t texels = 0;
    char line[64];
    for (int32_t handle : seen) {
        const KLTextureEntry* e = KLTextureManager::GetEntry(handle);
        const int w = e ? e->width : 0, h = e ? e->height : 0;
        std::snprintf(line, sizeof line, "%8.8x %dx%d %d\r\n", e ? e->key : 0u, w, h, w * h);
        text += line;
        texels += int64_t(w) * h;
    }
    std::snprintf(line, sizeof line, "\r\nTotal texels %d   total textures %d\r\n", int(texels), int(seen.size()));
    text += line;
}

std::string FormatTextureDump(const ZWPackfileTables& tables) {
    std::string text = "#!notepad.exe!#ZWDump\r\n";
    tables.DumpTextures(text);
    if (text.size() >= kDumpLimit) text.resize(kDumpLimit - 1);
    return text;
}

extern "C" int ZWMapGetMesherOutput(int age, char* buffer) {
    ZWPackfileTables* tables = ZWPackfileTables::Live();
    return tables ? tables->GetOutput(age, buffer, kZWMesherLineLength) : 0;
}

namespace {
int DumpTexturesCommand(const char* args, void*) {
    const char* a = args ? args : "";
    while (*a == ' ' || *a == '\t') ++a;
    if (a[0] == '?') {
        ConsolePrint("\nUsage: zw.dumptextures\n Dumps a list of ZWMesher texture hashes and sizes\n\n");
        return 1;
    }
    ZWPackfileTables* tables = ZWPackfileTables::Live();
    if (!tables) return 1;
    ConsolePrint("%s", FormatTextureDump(*tables).c_str());
    return 1;
}
}  // namespace

void RegisterPackfileConsoleCommands() { static KSLConsoleCallback command("zw.dumptextures", DumpTexturesCommand); }
