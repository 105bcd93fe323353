#include "models/files/model_formats.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/core/byte_io.h"

namespace {

std::string Message(const char* name, const char* what) {
    char text[512];
    std::snprintf(text, sizeof text, "Model: %s - %s", name ? name : "?", what);
    return text;
}

// A zero-terminated name in a fixed field (a full field is a name of the field's length).
std::string FieldName(const uint8_t* p, size_t n) {
    size_t len = 0;
    while (len < n && p[len]) ++len;
    return std::string(reinterpret_cast<const char*>(p), len);
}

void WriteField(ByteWriter& w, const std::string& name, size_t n) {
    size_t len = name.size() < n - 1 ? name.size() : n - 1;
    w.Bytes(name.data(), len);
    w.Zeros(n - len);
}

void WriteTextureField(ByteWriter& w, const ModelTextureField& f, size_t n) {
    if (!f.name.empty() || f.firstWord == 0) {
        WriteField(w, f.name, n);
        return;
    }
    w.U32(f.firstWord);
    w.Zeros(n - 4);
}

ModelTextureField ReadTextureField(const uint8_t* p, size_t n) {
    ModelTextureField f;
    f.firstWord = LoadLE32(p);
    f.name = FieldName(p, n);
    return f;
}

float F32At(const uint8_t* p) {
    uint32_t u = LoadLE32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
uint16_t U16At(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
int32_t Signed24(uint32_t v) { return int32_t(v << 8) >> 8; }

void ReadPackedVertex(const uint8_t* p, ModelFileVertex& v) {
    for (int i = 0; i < 3; ++i) v.position[i] = F32At(p + 4 * i), v.normal[i] = F32At(p + 12 + 4 * i);
    v.colour = LoadLE32(p + 24);
    v.paletteIndex = LoadLE32(p + 28);
    for (int i = 0; i < 2; ++i) v.uv0[i] = F32At(p + 32 + 4 * i), v.uv1[i] = F32At(p + 40 + 4 * i);
    for (int i = 0; i < 4; ++i) {
        v.bones[i] = U16At(p + 48 + 2 * i);
        v.weights[i] = F32At(p + 56 + 4 * i);
        v.tangent[i] = F32At(p + 72 + 4 * i);
    }
}

void ReadPlainVertex(const uint8_t* p, ModelFileVertex& v) {
    for (int i = 0; i < 3; ++i) v.position[i] = F32At(p + 4 * i), v.normal[i] = F32At(p + 12 + 4 * i);
    v.colour = LoadLE32(p + 24);
    v.paletteIndex = LoadLE32(p + 28);
    v.uv0[0] = F32At(p + 32);
    v.uv0[1] = F32At(p + 36);
}

void WritePlainVertex(ByteWriter& w, const ModelFileVertex& v) {
    for (float f : v.position) w.F32(f);
    for (float f : v.normal) w.F32(f);
    w.U32(v.colour);
    w.U32(v.paletteIndex);
    w.F32(v.uv0[0]);
    w.F32(v.uv0[1]);
}

int ReadIndices(ByteReader& r, size_t bytes, std::vector<uint16_t>& out) {
    const uint8_t* p = r.Take(bytes);
    if (!p) return 0;
    out.resize(bytes / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = U16At(p + 2 * i);
    return 1;
}

int ReadSkin(ByteReader& r, size_t count, std::vector<ModelFileSkinRecord>& out) {
    if (count > r.Remaining() / kSkinRecordSize) return 0;
    const uint8_t* p = r.Take(count * kSkinRecordSize);
    if (!p && count) return 0;
    out.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* q = p + i * kSkinRecordSize;
        for (int k = 0; k < 4; ++k) out[i].bones[k] = U16At(q + 2 * k), out[i].weights[k] = F32At(q + 8 + 4 * k);
    }
    return 1;
}

int TakeBlock(ByteReader& r, uint64_t count, uint64_t itemSize, std::vector<uint8_t>& out) {
    if (itemSize && count > r.Remaining() / itemSize) return 0;
    size_t n = size_t(count * itemSize);
    const uint8_t* p = r.Take(n);
    if (!p && n) return 0;
    out.assign(p, p + n);
    return 1;
}

}  // namespace

int32_t DetectModelKind(const uint8_t* data, size_t size) {
    if (!data || size < 12 || LoadLE32(data + 4) != kPackedModelMarker) return kModelKindPlain;
    uint32_t kind = LoadLE32(data + 8);
    if (kind == 0) return kModelKindPackedStatic;
    if (kind == 1) return kModelKindPackedSkinned;
    if (kind == 2) return kModelKindRefused;
    return kModelKindPlain;
}

int ReadPackedModelFile(const uint8_t* data, size_t size, const char* name, ModelFileData& out, std::string& error) {
    out = ModelFileData();
    if (!data || size < kModelHeaderV0Size || LoadLE32(data) != kModelHeaderV0Size) {
        error = Message(name, "structure size is not equal to MODEL_HEADER_V0, INVALID");
        return 0;
    }
    const uint32_t kind = LoadLE32(data + 8);
    if (kind > 1) {
        error = Message(name, "packed kind is neither static nor skinned");
        return 0;
    }
    out.form = kind == 0 ? kModelFormPackedStatic : kModelFormPackedSkinned;
    out.userWord = LoadLE32(data + 16);
    out.hasUserWord = true;
    const uint32_t vertexCount = LoadLE32(data + 24), indexCount = LoadLE32(data + 28);
    const uint32_t partCount = LoadLE32(data + 32), boneCount = LoadLE32(data + 36);
    for (int i = 0; i < 3; ++i) {
        out.boxMin[i] = F32At(data + 40 + 4 * i);
        out.boxMax[i] = F32At(data + 52 + 4 * i);
        out.pivot[i] = F32At(data + 64 + 4 * i);
    }
    out.hasPivot = true;
    if (boneCount > kPackedMaxBones) {
        error = Message(name, "more than 256 bones");
        return 0;
    }
    for (uint32_t b = 0; b < boneCount; ++b) out.boneNames.push_back(FieldName(data + 80 + b * kBoneNameSize, kBoneNameSize));
    const uint32_t partSize = kind == 0 ? kModelPartV0Size : kSkinnedPartSize;
    ByteReader r(data, size);
    r.Seek(kModelHeaderV0Size);
    if (partCount > r.Remaining() / partSize) {
        error = Message(name, "part records run past the end of the file");
        return 0;
    }
    if (kind == 0 && partCount > 0 && LoadLE32(data + kModelHeaderV0Size) != kModelPartV0Size) {
        error = Message(name, "part size is not equal to MODEL_PART_V0, INVALID");
        return 0;
    }
    out.parts.resize(partCount);
    for (uint32_t i = 0; i < partCount; ++i) {
        const uint8_t* p = r.Take(partSize);
        ModelFilePart& part = out.parts[i];
        part.baseVertex = Signed24(LoadLE32(p + 4));
        part.vertexCount = LoadLE32(p + 8) & 0xFFFFFFu;
        part.firstIndex = LoadLE32(p + 12) & 0xFFFFFFu;
        part.primitives = LoadLE32(p + 16);
        part.renderFlags = LoadLE32(p + 20);
        part.materialFlags = LoadLE32(p + 24);
        part.tint[2] = p[28];
        part.tint[1] = p[29];
        part.tint[0] = p[30];
        part.diffuse = FieldName(p + 32, 32);
        part.frameCount = LoadLE32(p + 64);
        for (int k = 0; k < 4; ++k) {
            part.uv[0][k] = F32At(p + 68 + 4 * k);
            part.uv[1][k] = F32At(p + 160 + 4 * k);
            part.vector[k] = F32At(p + 176 + 4 * k);
        }
        part.chrome = ReadTextureField(p + 84, 36);
        part.chromeAmount = F32At(p + 120);
        part.bump = ReadTextureField(p + 124, 36);
        part.fourth = ReadTextureField(p + 192, 32);
        part.paramA = LoadLE32(p + 224);
        part.paramB = LoadLE32(p + 228);
        part.paletteSize = LoadLE32(p + 232);
        if (part.paletteSize > 16) part.paletteSize = 16;
        for (int k = 0; k < 16; ++k) part.palette[k] = U16At(p + 236 + 2 * k);
    }
    if (vertexCount > r.Remaining() / kPackedVertexSize) {
        error = Message(name, "vertices run past the end of the file");
        return 0;
    }
    out.vertices.reserve(vertexCount);
    for (uint32_t i = 0; i < vertexCount; ++i) {
        ModelFileVertex v;
        ReadPackedVertex(r.Take(kPackedVertexSize), v);
        out.vertices.push_back(v);
    }
    if (indexCount > r.Remaining() / 2) {
        error = Message(name, "indices run past the end of the file");
        return 0;
    }
    ReadIndices(r, size_t(indexCount) * 2, out.indices);
    // Bytes after the indices that do not start with the marker tag are left alone, as before the block existed.
    if (r.Remaining() >= 8 && LoadLE32(data + (size - r.Remaining())) == kModelMarkerBlockTag) {
        r.Take(4);
        const uint32_t markerCount = LoadLE32(r.Take(4));
        if (markerCount > kModelFileMarkerLimit || markerCount > r.Remaining() / kModelMarkerRecordSize) {
            error = Message(name, "marker block runs past the end of the file or holds more than 256 markers");
            return 0;
        }
        out.markers.resize(markerCount);
        for (ModelFileMarker& m : out.markers) {
            const uint8_t* p = r.Take(kModelMarkerRecordSize);
            for (int k = 0; k < 3; ++k) m.point[k] = F32At(p + 4 * k), m.direction[k] = F32At(p + 12 + 4 * k);
        }
    }
    return CheckModelFileRanges(out, error) ? 1 : (error = Message(name, error.c_str()), 0);
}

int ReadPlainModelFile(const uint8_t* data, size_t size, const char* name, ModelFileData& out, std::string& error) {
    out = ModelFileData();
    out.form = kModelFormPlain;
    if (!data || size < 32) {
        error = Message(name, "plain header is shorter than 32 bytes");
        return 0;
    }
    const uint32_t headerSize = LoadLE32(data + 4), vbSize = LoadLE32(data + 8), ibSize = LoadLE32(data + 12);
    out.plainFlags = LoadLE32(data + 16);
    const uint32_t partHeaderSize = LoadLE32(data + 24), partRecordSize = LoadLE32(data + 28);
    if (headerSize < 32 || headerSize > size) {
        error = Message(name, "plain header size is outside the file");
        return 0;
    }
    uint32_t counts[3] = {};
    if (headerSize > 32) {
        if (headerSize < 36) {
            error = Message(name, "plain header too short for its skin kind");
            return 0;
        }
        out.skinKind = LoadLE32(data + 32);
        if (out.skinKind != 0 && out.skinKind != kPreparedSkinKind) {
            if (headerSize < 48) {
                error = Message(name, "plain header too short for its bone skin counts");
                return 0;
            }
            for (int i = 0; i < 3; ++i) counts[i] = LoadLE32(data + 36 + 4 * i);
        }
    }
    if (headerSize > 48) {
        if (headerSize < 52) {
            error = Message(name, "plain header too short for its user word");
            return 0;
        }
        out.userWord = LoadLE32(data + 48);
        out.hasUserWord = true;
    }
    if (partHeaderSize < 28 || partRecordSize < kPlainPartMinSize) {
        error = Message(name, "plain part block sizes are too small");
        return 0;
    }
    out.partRecordSize = partRecordSize;
    ByteReader r(data, size);
    r.Seek(headerSize);
    const uint8_t* ph = r.Take(partHeaderSize);
    if (!ph) {
        error = Message(name, "part block header runs past the end of the file");
        return 0;
    }
    const uint32_t partCount = LoadLE32(ph);
    if (partCount < 1) {
        error = Message(name, "no parts");
        return 0;
    }
    for (int i = 0; i < 3; ++i) out.boxMin[i] = F32At(ph + 4 + 4 * i), out.boxMax[i] = F32At(ph + 16 + 4 * i);
    if (partHeaderSize > 47) {
        for (int i = 0; i < 3; ++i) out.pivot[i] = F32At(ph + 32 + 4 * i);
        out.hasPivot = true;
    }
    if (partCount > r.Remaining() / partRecordSize) {
        error = Message(name, "part records run past the end of the file");
        return 0;
    }
    out.parts.resize(partCount);
    for (uint32_t i = 0; i < partCount; ++i) {
        const uint8_t* p = r.Take(partRecordSize);
        ModelFilePart& part = out.parts[i];
        part.baseVertex = Signed24(LoadLE32(p));
        part.vertexCount = LoadLE32(p + 4) & 0xFFFFFFu;
        part.firstIndex = LoadLE32(p + 8) & 0xFFFFFFu;
        part.primitives = LoadLE32(p + 12);
        part.diffuse = FieldName(p + 16, 32);
        part.chrome.name = FieldName(p + 48, 32);
        part.bump.name = FieldName(p + 80, 32);
        part.tint[2] = p[112];
        part.tint[1] = p[113];
        part.tint[0] = p[114];
        part.chromeAmount = F32At(p + 116);
        part.renderFlags = LoadLE32(p + 124);
        part.frameCount = p[128];
        // The second transform is read only when the record holds all of it.
        const bool second = partRecordSize >= 148;
        for (int k = 0; k < 4; ++k) {
            part.uv[0][k] = float(int16_t(U16At(p + 132 + 2 * k))) / 512.0f;
            part.uv[1][k] = second ? float(int16_t(U16At(p + 140 + 2 * k))) / 512.0f : part.uv[0][k];
        }
    }
    if (vbSize > r.Remaining()) {
        error = Message(name, "vertex block runs past the end of the file");
        return 0;
    }
    const uint8_t* vb = r.Take(vbSize);
    out.vertices.resize(vbSize / kPlainVertexSize);
    for (size_t i = 0; i < out.vertices.size(); ++i) ReadPlainVertex(vb + i * kPlainVertexSize, out.vertices[i]);
    if (ibSize > r.Remaining() || !ReadIndices(r, ibSize, out.indices)) {
        error = Message(name, "index block runs past the end of the file");
        return 0;
    }
    if (out.skinKind != 0) {
        if (!ReadSkin(r, out.vertices.size(), out.skin)) {
            error = Message(name, "skin records run past the end of the file");
            return 0;
        }
        if (out.skinKind == kPreparedSkinKind) {
            for (ModelFilePart& part : out.parts) {
                const uint8_t* p = r.Take(kPartSkinRecordSize);
                if (!p) {
                    error = Message(name, "part skin records run past the end of the file");
                    return 0;
                }
                std::memcpy(part.partSkin, p, kPartSkinRecordSize);
            }
            uint32_t n = 0;
            if (!r.U32(n) || uint64_t(n) + 4 > r.Remaining() || !TakeBlock(r, uint64_t(n) + 4, 1, out.boneNameBlock)) {
                error = Message(name, "bone-name block runs past the end of the file");
                return 0;
            }
        } else if (!TakeBlock(r, out.skinKind, kBoneRecordSize, out.boneRecords) ||
                   !TakeBlock(r, counts[0], 12, out.items12) || !TakeBlock(r, counts[1], 8, out.items8) ||
                   !TakeBlock(r, counts[2], 32, out.items32)) {
            error = Message(name, "bone skin runs past the end of the file");
            return 0;
        }
    }
    return CheckModelFileRanges(out, error) ? 1 : (error = Message(name, error.c_str()), 0);
}

int ReadSplitModelFiles(const uint8_t* hdr, size_t hdrSize, const uint8_t* vtx, size_t vtxSize, const uint8_t* xbx,
                        size_t xbxSize, const char* name, ModelFileData& out, std::string& error) {
    out = ModelFileData();
    out.form = kModelFormSplit;
    if (!hdr || hdrSize < 28) {
        error = Message(name, "split header is shorter than 28 bytes");
        return 0;
    }
    const uint32_t partCount = LoadLE32(hdr);
    if (partCount < 1) {
        error = Message(name, "no parts");
        return 0;
    }
    for (int i = 0; i < 3; ++i) out.boxMin[i] = F32At(hdr + 4 + 4 * i), out.boxMax[i] = F32At(hdr + 16 + 4 * i);
    if (partCount > (hdrSize - 28) / kSplitPartSize) {
        error = Message(name, "part records run past the end of the header file");
        return 0;
    }
    out.parts.resize(partCount);
    for (uint32_t i = 0; i < partCount; ++i) {
        const uint8_t* p = hdr + 28 + size_t(i) * kSplitPartSize;
        ModelFilePart& part = out.parts[i];
        part.baseVertex = Signed24(LoadLE32(p));
        part.vertexCount = LoadLE32(p + 4) & 0xFFFFFFu;
        part.firstIndex = LoadLE32(p + 8) & 0xFFFFFFu;
        part.primitives = LoadLE32(p + 12);
        part.renderFlags = LoadLE32(p + 16);
        part.extended = LoadLE32(p + 20) == kSplitExtendedMarker;
        part.diffuse = FieldName(p + 24, 24);
        if (part.extended) {
            part.chrome.name = FieldName(p + 48, 20);
            part.chromeAmount = F32At(p + 68);
            part.bump.name = FieldName(p + 72, 24);
        }
    }
    out.vertices.resize(vtx ? vtxSize / kPlainVertexSize : 0);
    for (size_t i = 0; i < out.vertices.size(); ++i) ReadPlainVertex(vtx + i * kPlainVertexSize, out.vertices[i]);
    out.indices.resize(xbx ? xbxSize / 2 : 0);
    for (size_t i = 0; i < out.indices.size(); ++i) out.indices[i] = U16At(xbx + 2 * i);
    return CheckModelFileRanges(out, error) ? 1 : (error = Message(name, error.c_str()), 0);
}

int CheckModelFileRanges(const ModelFileData& data, std::string& error) {
    const uint64_t vertices = data.vertices.size(), indices = data.indices.size();
    // The smallest and largest index of each block of 256, so that parts sharing long index ranges cost little.
    constexpr size_t kBlock = 256;
    std::vector<uint16_t> blockMin((indices + kBlock - 1) / kBlock, 0xFFFF), blockMax(blockMin.size(), 0);
    for (size_t i = 0; i < indices; ++i) {
        uint16_t v = data.indices[i];
        if (v < blockMin[i / kBlock]) blockMin[i / kBlock] = v;
        if (v > blockMax[i / kBlock]) blockMax[i / kBlock] = v;
    }
    for (size_t i = 0; i < data.parts.size(); ++i) {
        const ModelFilePart& p = data.parts[i];
        char text[160];
        const uint64_t n = p.IndexCount(), first = p.firstIndex;
        if (first + n > indices) {
            std::snprintf(text, sizeof text, "part %zu draws indices past the index block", i);
            error = text;
            return 0;
        }
        uint32_t lo = 0xFFFF, hi = 0;
        uint64_t k = first;
        const uint64_t end = first + n;
        while (k < end) {
            if (k % kBlock == 0 && k + kBlock <= end) {
                lo = blockMin[k / kBlock] < lo ? blockMin[k / kBlock] : lo;
                hi = blockMax[k / kBlock] > hi ? blockMax[k / kBlock] : hi;
                k += kBlock;
                continue;
            }
            uint16_t v = data.indices[size_t(k++)];
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        if (n && (int64_t(p.baseVertex) + lo < 0 || uint64_t(int64_t(p.baseVertex) + hi) >= vertices)) {
            std::snprintf(text, sizeof text, "part %zu draws a vertex outside the vertex block", i);
            error = text;
            return 0;
        }
    }
    return 1;
}

std::vector<uint8_t> WritePackedModelFile(const ModelFileData& d) {
    ByteWriter w;
    const bool skinned = d.form == kModelFormPackedSkinned;
    w.U32(kModelHeaderV0Size);
    w.U32(kPackedModelMarker);
    w.U32(skinned ? 1u : 0u);
    w.U32(0);
    w.U32(d.userWord);
    w.U32(0);
    w.U32(uint32_t(d.vertices.size()));
    w.U32(uint32_t(d.indices.size()));
    w.U32(uint32_t(d.parts.size()));
    w.U32(uint32_t(d.boneNames.size()));
    for (float f : d.boxMin) w.F32(f);
    for (float f : d.boxMax) w.F32(f);
    for (float f : d.pivot) w.F32(f);
    w.U32(0);
    for (uint32_t b = 0; b < kPackedMaxBones; ++b) WriteField(w, b < d.boneNames.size() ? d.boneNames[b] : "", kBoneNameSize);
    for (const ModelFilePart& p : d.parts) {
        w.U32(skinned ? kSkinnedPartSize : kModelPartV0Size);
        w.U32(uint32_t(p.baseVertex) & 0xFFFFFFu);
        w.U32(p.vertexCount);
        w.U32(p.firstIndex);
        w.U32(p.primitives);
        w.U32(p.renderFlags);
        w.U32(p.materialFlags);
        w.U8(p.tint[2]);
        w.U8(p.tint[1]);
        w.U8(p.tint[0]);
        w.U8(0);
        WriteField(w, p.diffuse, 32);
        w.U32(p.frameCount);
        for (float f : p.uv[0]) w.F32(f);
        WriteTextureField(w, p.chrome, 36);
        w.F32(p.chromeAmount);
        WriteTextureField(w, p.bump, 36);
        for (float f : p.uv[1]) w.F32(f);
        for (float f : p.vector) w.F32(f);
        WriteTextureField(w, p.fourth, 32);
        w.U32(p.paramA);
        w.U32(p.paramB);
        w.U32(p.paletteSize);
        for (uint16_t b : p.palette) w.U16(b);
        if (skinned) w.Zeros(kSkinnedPartSize - kModelPartV0Size);
    }
    for (const ModelFileVertex& v : d.vertices) {
        for (float f : v.position) w.F32(f);
        for (float f : v.normal) w.F32(f);
        w.U32(v.colour);
        w.U32(v.paletteIndex);
        for (float f : v.uv0) w.F32(f);
        for (float f : v.uv1) w.F32(f);
        for (uint16_t b : v.bones) w.U16(b);
        for (float f : v.weights) w.F32(f);
        for (float f : v.tangent) w.F32(f);
    }
    for (uint16_t i : d.indices) w.U16(i);
    if (!d.markers.empty()) {
        const size_t n = std::min<size_t>(d.markers.size(), kModelFileMarkerLimit);
        w.U32(kModelMarkerBlockTag);
        w.U32(uint32_t(n));
        for (const ModelFileMarker& m : std::vector<ModelFileMarker>(d.markers.begin(), d.markers.begin() + n)) {
            for (float f : m.point) w.F32(f);
            for (float f : m.direction) w.F32(f);
        }
    }
    return std::move(w.Bytes());
}

std::vector<uint8_t> WritePlainModelFile(const ModelFileData& d) {
    ByteWriter w;
    const uint32_t headerSize = d.headerSize > 52 ? d.headerSize : 52, partHeaderSize = d.hasPivot ? 48 : 32;
    const uint32_t partSize = d.partRecordSize >= kPlainPartMinSize ? d.partRecordSize : kPlainPartSize;
    w.U32(kPlainModelTag);
    w.U32(headerSize);
    w.U32(uint32_t(d.vertices.size() * kPlainVertexSize));
    w.U32(uint32_t(d.indices.size() * 2));
    w.U32(d.plainFlags);
    w.U32(0);
    w.U32(partHeaderSize);
    w.U32(partSize);
    w.U32(d.skinKind);
    const bool boneSkin = d.skinKind != 0 && d.skinKind != kPreparedSkinKind;
    w.U32(boneSkin ? uint32_t(d.items12.size() / 12) : 0);
    w.U32(boneSkin ? uint32_t(d.items8.size() / 8) : 0);
    w.U32(boneSkin ? uint32_t(d.items32.size() / 32) : 0);
    w.U32(d.userWord);
    w.Zeros(headerSize - 52);
    w.U32(uint32_t(d.parts.size()));
    for (float f : d.boxMin) w.F32(f);
    for (float f : d.boxMax) w.F32(f);
    w.U32(0);
    if (d.hasPivot) {
        for (float f : d.pivot) w.F32(f);
        w.U32(0);
    }
    for (const ModelFilePart& p : d.parts) {
        size_t start = w.Size();
        w.U32(uint32_t(p.baseVertex) & 0xFFFFFFu);
        w.U32(p.vertexCount);
        w.U32(p.firstIndex);
        w.U32(p.primitives);
        WriteField(w, p.diffuse, 32);
        WriteField(w, p.chrome.name, 32);
        WriteField(w, p.bump.name, 32);
        w.U8(p.tint[2]);
        w.U8(p.tint[1]);
        w.U8(p.tint[0]);
        w.U8(0);
        w.F32(p.chromeAmount);
        w.U32(0);
        w.U32(p.renderFlags);
        w.U8(uint8_t(p.frameCount));
        w.Zeros(3);
        for (int t = 0; t < 2 && w.Size() - start + 8 <= partSize; ++t)
            for (float f : p.uv[t]) w.I16(int16_t(f * 512.0f));
        w.Zeros(partSize - (w.Size() - start));
    }
    for (const ModelFileVertex& v : d.vertices) WritePlainVertex(w, v);
    for (uint16_t i : d.indices) w.U16(i);
    if (d.skinKind != 0) {
        for (const ModelFileSkinRecord& s : d.skin) {
            for (uint16_t b : s.bones) w.U16(b);
            for (float f : s.weights) w.F32(f);
        }
        if (d.skinKind == kPreparedSkinKind) {
            for (const ModelFilePart& p : d.parts) w.Bytes(p.partSkin, kPartSkinRecordSize);
            uint32_t n = d.boneNameBlock.size() >= 4 ? uint32_t(d.boneNameBlock.size() - 4) : 0;
            w.U32(n);
            w.Bytes(d.boneNameBlock.data(), d.boneNameBlock.size());
            if (d.boneNameBlock.size() < 4) w.Zeros(4 - d.boneNameBlock.size());
        } else {
            w.Bytes(d.boneRecords.data(), d.boneRecords.size());
            w.Bytes(d.items12.data(), d.items12.size());
            w.Bytes(d.items8.data(), d.items8.size());
            w.Bytes(d.items32.data(), d.items32.size());
        }
    }
    return std::move(w.Bytes());
}

void WriteSplitModelFiles(const ModelFileData& d, std::vector<uint8_t>& hdr, std::vector<uint8_t>& vtx,
                          std::vector<uint8_t>& xbx) {
    ByteWriter h, v, x;
    h.U32(uint32_t(d.parts.size()));
    for (float f : d.boxMin) h.F32(f);
    for (float f : d.boxMax) h.F32(f);
    for (const ModelFilePart& p : d.parts) {
        h.U32(uint32_t(p.baseVertex) & 0xFFFFFFu);
        h.U32(p.vertexCount);
        h.U32(p.firstIndex);
        h.U32(p.primitives);
        h.U32(p.renderFlags);
        h.U32(p.extended ? kSplitExtendedMarker : 0u);
        WriteField(h, p.diffuse, 24);
        WriteField(h, p.extended ? p.chrome.name : std::string(), 20);
        h.F32(p.extended ? p.chromeAmount : 0.0f);
        WriteField(h, p.extended ? p.bump.name : std::string(), 24);
    }
    for (const ModelFileVertex& vert : d.vertices) WritePlainVertex(v, vert);
    for (uint16_t i : d.indices) x.U16(i);
    hdr = std::move(h.Bytes());
    vtx = std::move(v.Bytes());
    xbx = std::move(x.Bytes());
}
