#include <cstring>

#include "app/core/byte_io.h"
#include "world/streaming/region_packfiles.h"

namespace {

void Pad(ByteWriter& w) {
    while (w.Size() & 3) w.U8(0);
}

void WritePart(ByteWriter& w, ZWPackPart part, uint32_t stride) {
    part.stride = stride;
    ByteWriter p;
    p.U32(part.stride);
    p.I32(part.firstVertex);
    p.I32(part.vertexCount);
    p.I32(part.firstIndex);
    p.I32(part.indexCount);
    p.U32(part.formatFlags);
    for (int i = 0; i < 4; ++i) p.I32(0);  // handles are made at load
    p.U32(part.colour);
    p.F32(part.shading[0]);
    p.F32(part.shading[1]);
    p.U32(part.flags[0]);
    p.U32(part.flags[1]);
    p.F32(part.value);
    for (uint32_t r : part.reserved) p.U32(r);
    for (uint32_t h : part.textureHash) p.U32(h);
    p.Zeros(stride - p.Size());
    w.Bytes(p.Bytes().data(), p.Size());
}

void WriteAsset(ByteWriter& w, const ZWPackSourceAsset& a) {
    const size_t start = w.Size();
    uint32_t first = 0;
    std::memcpy(&first, a.header, 4);
    if (a.empty) {
        w.Zeros(kZWPackRecordHeaderSize);
        return;
    }
    w.U32(first ? first : 1);
    w.Bytes(a.header + 4, kZWPackRecordHeaderSize - 4);
    const uint32_t headerSize = a.type < 2 ? kZWPackMeshHeaderSize : uint32_t(sizeof(ZWPackMeshHeader));
    const uint32_t vertexCount =
        a.type < 2 ? uint32_t(a.vertices.size()) : (a.type2Stride ? uint32_t(a.vertexBytes.size() / a.type2Stride) : 0);
    w.U32(headerSize);
    w.U32(0);
    w.U32(a.type);
    w.Zeros(12);
    w.U32(vertexCount);
    w.U32(uint32_t(a.indices.size()));
    w.U32(uint32_t(a.parts.size()));
    w.U32(uint32_t(a.type2Records.size() / kZWPackType2RecordSize));
    for (float f : a.boundsMin) w.F32(f);
    for (float f : a.boundsMax) w.F32(f);
    w.U32(0);
    w.U32(a.type == 2 ? a.type2Stride : 0);
    w.Zeros(headerSize - sizeof(ZWPackMeshHeader));
    const uint32_t stride = a.type == 0 ? kZWPackPartPlain : a.type == 1 ? kZWPackPartExtended : kZWPackPartIndexed;
    for (const ZWPackPart& p : a.parts) WritePart(w, p, stride);
    if (a.type < 2) {
        for (const ZWPackFileVertex& v : a.vertices) {
            for (float f : v.position) w.F32(f);
            for (float f : v.normal) w.F32(f);
            for (uint32_t x : v.words6) w.U32(x);
            for (float f : v.uv) w.F32(f);
            for (uint32_t x : v.words12) w.U32(x);
            for (float f : v.extra) w.F32(f);
        }
    } else {
        w.Bytes(a.vertexBytes.data(), size_t(vertexCount) * a.type2Stride);
        w.Bytes(a.type2Records.data(), a.type2Records.size() / kZWPackType2RecordSize * kZWPackType2RecordSize);
    }
    for (uint16_t i : a.indices) w.U16(i);
    (void)start;
    Pad(w);
}

void WriteBlobs(ByteWriter& w, const std::vector<ZWPackSourceBlob>& blobs) {
    for (const ZWPackSourceBlob& b : blobs) w.U32(b.value);
    for (const ZWPackSourceBlob& b : blobs) w.U32(uint32_t(b.bytes.size()));
    for (const ZWPackSourceBlob& b : blobs) w.Bytes(b.bytes.data(), b.bytes.size());
}

// The reader's checks of a mesh (ZWParsePackfile), so that nothing is written that it would refuse.
bool AssetFits(const ZWPackSourceAsset& a) {
    if (a.empty) return true;
    if (a.type > 2) return false;
    uint64_t vertexCount = a.vertices.size();
    if (a.type == 2) {
        if (a.type2Stride < 12 || (a.type2Stride & 3) || a.vertexBytes.size() % a.type2Stride ||
            a.type2Records.size() % kZWPackType2RecordSize)
            return false;
        vertexCount = a.vertexBytes.size() / a.type2Stride;
    }
    if (vertexCount > 0xFFFFFFFFu || a.indices.size() > 0xFFFFFFFFu || a.parts.size() > 0xFFFFFFFFu) return false;
    uint64_t strips = 0;
    for (const ZWPackPart& p : a.parts) {
        if (p.firstVertex < 0 || p.vertexCount < 0 || p.firstIndex < 0 || p.indexCount < 0) return false;
        if (uint64_t(p.firstVertex) + uint64_t(p.vertexCount) > vertexCount) return false;
        if (uint64_t(p.firstIndex) + uint64_t(p.indexCount) > a.indices.size()) return false;
        strips += uint64_t(p.indexCount);
        if (strips > a.indices.size()) return false;
        for (int32_t i = 0; i < p.indexCount; ++i)
            if (a.indices[size_t(p.firstIndex + i)] >= uint64_t(p.vertexCount)) return false;
    }
    return true;
}

}  // namespace

std::vector<uint8_t> ZWWritePackfile(const ZWPackSource& s) {
    if (s.assets.size() > 0xFFFF || s.blobsA.size() > 0xFFFF || s.blobsB.size() > 0xFFFF || s.tableRecords.size() > 63)
        return {};
    if (!s.recordTable && !s.tableRecords.empty()) return {};
    for (const ZWPackSourceTexture& t : s.textures)
        if (t.name.size() >= kZWPackTextureNameSize) return {};
    for (const ZWPackSourceAsset& a : s.assets)
        if (!AssetFits(a)) return {};
    ByteWriter w;
    w.U32(kZWPackMagic);
    w.U32(uint32_t(s.textures.size()));
    w.U32(uint32_t(s.assets.size()) | (s.recordTable ? 0x10000u : 0u));
    w.U32(uint32_t(s.blobsA.size()) | (uint32_t(s.blobsB.size()) << 16));
    for (const ZWPackSourceTexture& t : s.textures) {
        w.U32(t.reference ? kZWPackReferenceSize : uint32_t(t.image.size()));
        char name[kZWPackTextureNameSize] = {};
        std::strncpy(name, t.name.c_str(), sizeof name - 1);
        w.Bytes(name, sizeof name);
        if (t.reference) {
            w.U32(0);
            w.U32(t.refHash);
            w.U32(t.refEntry);
        } else {
            w.Bytes(t.image.data(), t.image.size());
        }
        Pad(w);
    }
    for (const ZWPackSourceAsset& a : s.assets) WriteAsset(w, a);
    if (s.recordTable) {
        const size_t table = w.Size();
        w.Zeros(kZWPackTrailingTableWords * 4);
        for (size_t k = 0; k < s.tableRecords.size(); ++k) {
            const std::vector<uint8_t>& r = s.tableRecords[k];
            if (r.empty()) continue;
            w.PatchU32(table + 4 * k, 1);
            const size_t at = w.Size();
            w.U32(uint32_t(r.size()));
            w.Bytes(r.data(), r.size());
            w.Zeros((r.size() + 67) / 64 * 64 - (w.Size() - at));
        }
    }
    WriteBlobs(w, s.blobsA);
    WriteBlobs(w, s.blobsB);
    return std::move(w.Bytes());
}
