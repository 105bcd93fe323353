#include "world/map_records.h"

#include <cmath>
#include <cstring>

#include "app/core/console.h"
#include "app/core/engine_heap.h"

const ZWAsset g_ZWEmptyAsset = {};
const ZWAssetPart g_ZWEmptyAssetPart = {};

size_t ZWNameLen(const char* field, size_t fieldSize) {
    if (!field) return 0;
    size_t n = 0;
    while (n < fieldSize && field[n]) ++n;
    return n;
}

void ZWCopyName(char* dest, size_t destSize, const char* field, size_t fieldSize) {
    if (!dest || destSize == 0) return;
    size_t n = ZWNameLen(field, fieldSize);
    if (n > destSize - 1) n = destSize - 1;
    if (n) std::memcpy(dest, field, n);
    dest[n] = 0;
}

void ZWSetName(char* field, size_t fieldSize, const char* text) {
    if (!field || fieldSize == 0) return;
    std::memset(field, 0, fieldSize);
    if (!text) return;
    size_t n = std::strlen(text);
    if (n > fieldSize - 1) n = fieldSize - 1;
    std::memcpy(field, text, n);
}

void ZWRegion::ResetLinks() {
    KLTArrayOf<int32_t>* lists[] = {&lights,   &cameras,         &edgeRefs,        &doorEdges,      &constraints,
                                    &presetRefs, &content,       &connectedContent, &triggers,      &splines,
                                    &sounds,   &particleSystems, &dirtRecords,     &reflectors,     &graphElements,
                                    &sequences};
    for (KLTArrayOf<int32_t>* list : lists) list->Clear();
    resourceIds.Clear();
    lightmapNumbers.Clear();
    lightmapNameHashes.Clear();
    objectDescs.Clear();
    reverbIndex = hdrIndex = aoIndex = waterParamsIndex = fogIndex = -1;
    rectGroup = -1;
    regionName = -1;
    flags = 0;
    value = 0;
    variant = 0;
    variantChanged = 0;
}

int ZWRegion::FindFreeItem(uint32_t kind) const {
    for (int i = 0; i < items.Count(); ++i) {
        const ZWRegionItem* item = items.At(i);
        if (item && (item->flags & 0xF) == kind && item->value <= 0) return i;
    }
    return -1;
}

int ZWRegion::AppendItem(uint32_t kind, int32_t itemValue, uint32_t user) {
    if (itemValue > 0) {
        ZWRegionItem item = {};
        item.value = itemValue;
        item.user = user;
        item.weight = 1.0f;
        item.flags = (kind & 0xF) | kZWRegionItemSetBits;
        if (items.PushBack(item) < 0) ConsolePrint("ZWRegion::AppendItem: out of memory\n");
    }
    return items.Count() - 1;
}

int ZWRegion::AppendParticleSystem(int32_t index) { return particleSystems.PushBack(index); }

ZWBoundsItem* ZWRegion::GetBoundsItem(int i) const { return boundsTree.At(i); }

void ZWBoundsItem::FreeLists() {
    edges.Free();
    contacts.Free();
    for (auto& n : neighbours) n.Free();
    for (auto& b : buckets) b.Free();
    statics.Free();
}

void ZWRegion::FreeArrays() {
    for (int i = 0; i < boundsTree.Count(); ++i)
        if (ZWBoundsItem* item = boundsTree.At(i)) item->FreeLists();
    KLTArray* arrays[] = {&rects,       &items,         &lights,          &cameras,      &edgeRefs,
                          &doorEdges,   &constraints,   &presetRefs,      &content,      &connectedContent,
                          &triggers,    &splines,       &sounds,          &particleSystems, &dirtRecords,
                          &reflectors,  &graphElements, &boundsTree,      &smallRecords, &sequences,
                          &resourceIds, &lightmapNumbers, &lightmapNameHashes, &list32,
                          &contacts,    &collisionPoints, &collisionIndices, &collisionDescs, &collisionLinks,
                          &objectDescs};
    for (KLTArray* a : arrays) a->Free();
    batches.Free(), batchCounts.Free(), pointCounts.Free(), indexCounts.Free();
    EngineHeapFree(extraBlock);
    extraBlock = nullptr, extraSize = 0;
    for (OwnedArray& owned : ownedArrays) {
        EngineHeapFree(owned.data);
        owned = {};
    }
}

int ZWRect::ContainsPoint(const Vec3& p) const {
    if ((p.x - x2) * (p.x - x1) > 0.0f) return 0;
    if ((p.y - y2) * (p.y - y1) > 0.0f) return 0;
    return (p.z - base) * (p.z - top) <= 0.0f ? 1 : 0;
}

void ZWRect::FreeOwnedBlocks() {
    EngineHeapFree(dataBlock[0]);
    EngineHeapFree(dataBlock[1]);
    EngineHeapFree(tailBlock);
    dataBlock[0] = dataBlock[1] = nullptr;
    tailBlock = nullptr;
}

void ZWEdge::SetDataBlob(uint32_t width, uint32_t heightRows, const void* bytes) {
    EngineHeapFree(dataBlock);
    dataBlock = nullptr;
    if (width == 0 || heightRows == 0) return;
    uint64_t size = (uint64_t(width) * heightRows + 3) & ~uint64_t(3);
    if (size > 0x7FFFFFFFu) {
        ConsolePrint("ZWEdge::SetDataBlob: block of %u x %u bytes is too large\n", width, heightRows);
        return;
    }
    uint8_t* block = static_cast<uint8_t*>(EngineHeapAlloc(sizeof(ZWEdgeBlobHeader) + size));
    if (!block) {
        ConsolePrint("ZWEdge::SetDataBlob: out of memory for %u x %u bytes\n", width, heightRows);
        return;
    }
    ZWEdgeBlobHeader header = {width, heightRows};
    std::memcpy(block, &header, sizeof(header));
    if (bytes) std::memcpy(block + sizeof(header), bytes, size_t(width) * heightRows);
    dataBlock = block;
}

void ZWEdge::FreeOwnedBlocks() {
    EngineHeapFree(dataBlock);
    EngineHeapFree(tailBlock);
    dataBlock = nullptr;
    tailBlock = nullptr;
}

void ZWContent::Init(const Vec4& orientB, int32_t asset, int32_t regionWord, uint32_t attrs, const Vec4& pos,
                     const Vec4& orientA) {
    indexedValues.Init();
    flags &= kZWContentKeptFlags;
    assetRef = asset;
    region = regionWord;
    attributes = (attributes & ~0xFFu) | (attrs & 0xFFu);
    modelInstance = 0;
    position = savedPosition = pos;
    orientationA = savedOrientationA = orientA;
    orientationB = savedOrientationB = orientB;
    runtime = secondFlags = 0;
    std::memset(slotRounds, 0, sizeof(slotRounds));
    std::memset(words1, 0, sizeof(words1));
    std::memset(words2, 0, sizeof(words2));
    std::memset(fileValues, 0, sizeof(fileValues));
    wordAfterPairs = 0;
    std::memset(liveValues, 0, sizeof(liveValues));
    std::memset(savedValues, 0, sizeof(savedValues));
    std::memset(runtimeBlock1, 0, sizeof(runtimeBlock1));
    storedLinearVelocity = storedAngularVelocity = Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    assetCache = &g_ZWEmptyAsset;
    reflector = -1;
    envProbe = 0;
    indexWords[0] = indexWords[1] = indexWords[2] = -1;
    word3 = 0;
    word4 = 0;
    wetness = 0.0f;
    wetBumpStart = 0;
    attributes |= (1u << 8) | (1u << 9) | (1u << 28);
    attributes &= ~((1u << 10) | (1u << 27) | (1u << 29));
    parts.SetCount(0);
}

int ZWContent::SetIndexedValue(int i, int32_t value) {
    if (i < 0) return 0;
    if (indexedValues.ElementSize() == 0) indexedValues.Init();
    int old = indexedValues.Count() > 0 ? indexedValues.Count() : 0;
    if (i >= old) {
        if (!indexedValues.Resize(i + 1)) return 0;
        for (int k = old; k < i; ++k) *indexedValues.At(k) = -1;
    }
    *indexedValues.At(i) = value;
    return 1;
}

void ZWContent::FreeOwnedBlocks() {
    EngineHeapFree(fixedPairs.data);
    fixedPairs = {};
    parts.Free();
    parts = {};
    indexedValues.Free();
    indexedValues = {};
    EngineHeapFree(tailBlock);
    tailBlock = nullptr;
}

void ZWContent::CopyFrom(const ZWContent& source) {
    if (&source != this) std::memcpy(static_cast<void*>(this), &source, sizeof(ZWContent));
}

void ZWConnectedContent::FreeOwnedBlocks() {
    EngineHeapFree(ownedArray.data);
    ownedArray = {};
    EngineHeapFree(ownedBlock);
    ownedBlock = nullptr;
}

void ZWBezier::FreeOwnedBlocks() {
    if ((pointSizeWord >> 28) == kKLStorageHeap) EngineHeapFree(points);
    points = nullptr;
    pointCount = 0;
    pointSizeWord = 0;
}

float& ZWWaterParams::Word(int i) {
    // Words 1..16 and 18..29 are parameters; others map onto the first parameter slot.
    if (i >= 1 && i <= 16) return params1[i - 1];
    if (i >= 18 && i <= 29) return params2[i - 18];
    return params1[0];
}

const ZWAssetPart* ZWAsset::GetPart(int slot) const {
    if (slot < 0 || slot >= kZWAssetParts || !parts[slot]) return &g_ZWEmptyAssetPart;
    return parts[slot];
}

int32_t ZWAsset::GetTableEntry(int column, int row) const {
    if (!variants || column < 0 || column >= variantWidth || row < 0 || row >= kZWAssetTableRows) return 0;
    return variants[size_t(row) * size_t(variantWidth) + size_t(column)];
}

const char* ZWAsset::FileName() const {
    const char* file = name;
    for (size_t k = 0; k < ZWNameLen(name); ++k)
        if (name[k] == '\\') file = name + k + 1;
    return file;
}

int ZWAssetGroup::FindAssetByName(const char* wanted) const {
    if (!wanted) return -1;
    for (int i = 0; i < assets.Count(); ++i) {
        const ZWAsset* a = assets.At(i);
        const char* file = a->FileName();
        if (std::strncmp(file, wanted, kZWNameLength - size_t(file - a->name)) == 0) return i;
    }
    return -1;
}

int ZWAssetGroup::IndexOfAsset(const ZWAsset* asset) const {
    const ZWAsset* first = assets.begin();
    if (!first || !asset || asset < first || asset >= first + assets.Count()) return -1;
    return int(asset - first);
}

int ZWLightmapIndex::Find(const KLTArrayOf<ZWAreaTrailerRecord>& list, uint32_t uid) {
    for (int i = 0; i < list.Count(); ++i)
        if (list.At(i)->words[0] == uid) return i;
    return -1;
}

int ZWLightmapIndex::Get(const KLTArrayOf<ZWAreaTrailerRecord>& list, uint32_t uid, uint32_t* page, float values[6]) {
    const int i = Find(list, uid);
    if (i < 0) return 0;
    const ZWAreaTrailerRecord& e = *list.At(i);
    if (page) *page = e.words[1];
    if (values) std::memcpy(values, e.words + 2, 6 * sizeof(float));
    return 1;
}

// --- Map camera record fields ---

namespace {

// Memory word n of a camera record (f0 the uid, f1..f8 the values, f9..f12 the position, f13..f20
// the vectors, f21..f57 the parameter run).
uint32_t* CameraWord(ZWCameraRecord& r, int n) {
    if (n == 0) return &r.uid;
    if (n <= 8) return &r.words[n - 1];
    if (n <= 12) return reinterpret_cast<uint32_t*>(&r.position) + (n - 9);
    if (n <= 20) return reinterpret_cast<uint32_t*>(&r.vectors[0]) + (n - 13);
    return &r.fileWords[n - 21];
}
float ReadFloat(const ZWCameraRecord& r, int n) {
    float v;
    std::memcpy(&v, CameraWord(const_cast<ZWCameraRecord&>(r), n), 4);
    return v;
}
void WriteFloat(ZWCameraRecord& r, int n, float v) { std::memcpy(CameraWord(r, n), &v, 4); }
// Sixteen bytes from four words; the last byte is always the NUL, so a longer name is cut.
void ReadName(const ZWCameraRecord& r, int n, char out[16]) {
    for (int k = 0; k < 4; ++k) std::memcpy(out + 4 * k, CameraWord(const_cast<ZWCameraRecord&>(r), n + k), 4);
    out[15] = 0;
}
void WriteName(ZWCameraRecord& r, int n, const char* name) {
    char bytes[16] = {};
    if (name) std::memcpy(bytes, name, strnlen(name, 15));
    for (int k = 0; k < 4; ++k) std::memcpy(CameraWord(r, n + k), bytes + 4 * k, 4);
}
void ReadTrack(const ZWCameraRecord& r, int first, ZWMapCameraTrack& t) {
    ReadName(r, first, t.spline);
    ReadName(r, first + 4, t.curve);
    t.value1 = ReadFloat(r, first + 8);
    t.value2 = ReadFloat(r, first + 9);
    t.seconds = ReadFloat(r, first + 10);
}
void WriteTrack(ZWCameraRecord& r, int first, const ZWMapCameraTrack& t) {
    WriteName(r, first, t.spline);
    WriteName(r, first + 4, t.curve);
    WriteFloat(r, first + 8, t.value1);
    WriteFloat(r, first + 9, t.value2);
    WriteFloat(r, first + 10, t.seconds);
}

}  // namespace

ZWMapCameraFields ZWReadMapCameraFields(const ZWCameraRecord& r) {
    ZWMapCameraFields f = {};
    f.fovDegrees = ReadFloat(r, 2);
    f.distance = ReadFloat(r, 4);
    f.yawMax = ReadFloat(r, 6);
    f.yawMin = ReadFloat(r, 7);
    f.pitchMax = ReadFloat(r, 25);
    f.pitchMin = ReadFloat(r, 26);
    ReadTrack(r, 28, f.position);
    ReadTrack(r, 39, f.target);
    ReadName(r, 50, f.fovCurve);
    return f;
}

void ZWWriteMapCameraFields(ZWCameraRecord& r, const ZWMapCameraFields& f) {
    WriteFloat(r, 2, f.fovDegrees);
    WriteFloat(r, 4, f.distance);
    WriteFloat(r, 6, f.yawMax);
    WriteFloat(r, 7, f.yawMin);
    WriteFloat(r, 25, f.pitchMax);
    WriteFloat(r, 26, f.pitchMin);
    WriteTrack(r, 28, f.position);
    WriteTrack(r, 39, f.target);
    WriteName(r, 50, f.fovCurve);
}

Vec3 ZWMapCameraLook(const ZWCameraRecord& r) {
    const Vec3 side = MakeVec3(r.vectors[0].x, r.vectors[0].y, r.vectors[0].z);
    const Vec3 up = MakeVec3(r.vectors[1].x, r.vectors[1].y, r.vectors[1].z);
    const Vec3 look = Vec3Cross(side, up);
    const float l = Vec3Length(look);
    return l > 1e-6f && std::isfinite(l) ? Vec3Scale(look, 1.0f / l) : MakeVec3(1.0f, 0.0f, 0.0f);
}

void ZWMapCameraBasis(const Vec3& forward, Vec4& side, Vec4& up) {
    Vec3 f = forward;
    const float fl = Vec3Length(f);
    f = fl > 1e-6f ? Vec3Scale(f, 1.0f / fl) : MakeVec3(1.0f, 0.0f, 0.0f);
    Vec3 s = MakeVec3(f.y, -f.x, 0.0f);
    const float sl = Vec3Length(s);
    s = sl > 1e-6f ? Vec3Scale(s, 1.0f / sl) : MakeVec3(0.0f, -1.0f, 0.0f);  // straight up or down: face +x
    Vec3 u = Vec3Normalise(Vec3Cross(f, s));
    side = Vec4{s.x, s.y, s.z, 0.0f};
    up = Vec4{u.x, u.y, u.z, 0.0f};
}
