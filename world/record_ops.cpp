// Small record operations that readers and editor commits set record fields through.
#include <cstring>

#include "app/core/console.h"
#include "app/core/engine_heap.h"
#include "world/map.h"

void ZWEdge::Set(float off, float len, float base, float h, ZWRect* r, int32_t index, int32_t s) {
    offset = off, length = len, baseOffset = base, height = h;
    rect = r;
    rectIndex = index;
    side = s;
    uid = 0;
    rectUid = r ? r->uid : 0;
}

int ZWListSet::GetEntry(int k, int j, uint32_t* out) const {
    if (!out) return 0;
    if (k == 0 || k == 1) {
        const ZWListSetEntry* e = entries[k].At(j);
        if (!e) return 0;
        std::memcpy(out, e->words, 8 * 4);
        std::memcpy(out + 8, e->words + 9, 3 * 4);
        return 11;
    }
    if (k == 2 || k == 3) {
        const uint32_t* v = values[k - 2].At(j);
        if (!v) return 0;
        *out = *v;
        return 1;
    }
    return 0;
}

int ZWListSet::SetEntry(int k, int j, const uint32_t* words) {
    if (!words) return 0;
    if (k == 0 || k == 1) {
        ZWListSetEntry* e = entries[k].At(j);
        if (!e) return 0;
        std::memcpy(e->words, words, 8 * 4);
        std::memcpy(e->words + 9, words + 8, 3 * 4);
        return 11;
    }
    if (k == 2 || k == 3) {
        uint32_t* v = values[k - 2].At(j);
        if (!v) return 0;
        *v = *words;
        return 1;
    }
    return 0;
}

int ZWRegion::AddLight(int32_t light) { return lights.PushBack(light); }

int ZWMap::SetRectDataBlob(int i, int b, uint32_t rows, uint32_t rowSize, const void* bytes) {
    ZWRect* rect = GetRect(i);
    if (!rect || b < 0 || b > 1) return 0;
    EngineHeapFree(rect->dataBlock[b]);
    rect->dataBlock[b] = nullptr;
    if (!rows) return 1;
    const uint64_t size = (uint64_t(rows) * rowSize + 3) & ~uint64_t(3);
    if (size > 0x7FFFFFF0u) return 0;
    uint8_t* block = static_cast<uint8_t*>(EngineHeapAlloc(20 + size_t(size)));
    if (!block) {
        ConsolePrint("Map data: out of memory for a rectangle data block\n");
        return 0;
    }
    const uint32_t head[5] = {rect->uid, rows, rowSize, 0, 0};
    std::memcpy(block, head, 20);
    if (bytes) std::memcpy(block + 20, bytes, size_t(size));
    else std::memset(block + 20, 0, size_t(size));
    rect->dataBlock[b] = block;
    return 1;
}

int32_t ZWContent::GetPartAssetRef(int i) const {
    const void* entry = i >= 0 && i < parts.Count() ? parts.At(i, 8) : nullptr;
    int32_t ref = -1;
    if (entry) std::memcpy(&ref, entry, 4);
    return ref;
}

int ZWContent::SetPair(int i, uint32_t key, float value) {
    if (i < 0 || i >= kZWContentFixedPairs) return 0;
    if (!fixedPairs.data) {
        fixedPairs.data = static_cast<ZWContentPair*>(EngineHeapAlloc(sizeof(ZWContentPair) * kZWContentFixedPairs));
        if (!fixedPairs.data) return 0;
        std::memset(fixedPairs.data, 0, sizeof(ZWContentPair) * kZWContentFixedPairs);
        fixedPairs.count = 0;
        fixedPairs.capacity = kZWContentFixedPairs;
    }
    for (int k = fixedPairs.count; k < i; ++k) fixedPairs.data[k] = {};
    if (i >= fixedPairs.count) fixedPairs.count = i + 1;
    fixedPairs.data[i] = {key, value};
    return 1;
}

int ZWMap::SetConnectedContentVectors(int i, const Vec4& first, const Vec4& second) {
    ZWConnectedContent* c = m_connectedContent.At(m_currentArea, i);
    if (!c) return 0;
    c->vectors[0] = first;
    c->vectors[1] = second;
    return 1;
}

int ZWMap::SetVectors232(int i, const Vec4& first, const Vec4& second) {
    ZWCameraRecord* c = m_cameras.At(m_currentArea, i);
    if (!c) return 0;
    c->vectors[0] = first;
    c->vectors[1] = second;
    return 1;
}

int ZWMap::GrowList16(ZWBezier& record) {
    const int n = record.pointCount > 0 ? record.pointCount : 0;
    const int capacity = (n + 15) & ~15;
    if ((record.pointSizeWord >> 28) == kKLStorageHeap) EngineHeapFree(record.points);
    record.points = nullptr;
    record.pointSizeWord = 0;
    if (!n) return 1;
    record.points = static_cast<Vec4*>(EngineHeapAlloc(sizeof(Vec4) * size_t(capacity)));
    if (!record.points) {
        record.pointCount = 0;
        ConsolePrint("Map data: out of memory for %d curve points\n", n);
        return 0;
    }
    std::memset(static_cast<void*>(record.points), 0, sizeof(Vec4) * size_t(capacity));
    record.pointSizeWord = (kKLStorageHeap << 28) | uint32_t(sizeof(Vec4));
    return 1;
}

int AreaTrigger::SetCentreData(const uint32_t words[6]) {
    if (!(flags & 2u) || !words) return 0;
    if (!extraBlock) extraBlock = EngineHeapAlloc(24);
    if (!extraBlock) return 0;
    std::memcpy(extraBlock, words, 24);
    return 1;
}

void InitNamedBox(AreaTrigger& t, const float a[3], const float b[3], const char* name, uint32_t flags) {
    float lo[3], hi[3];
    // An unordered pair (a NaN end) keeps its order, so the box reads back as it was written.
    for (int k = 0; k < 3; ++k) lo[k] = b[k] < a[k] ? b[k] : a[k], hi[k] = b[k] < a[k] ? a[k] : b[k];
    for (int k = 0; k < 2; ++k)
        if (hi[k] - lo[k] < 20.0f) hi[k] = lo[k] + 20.0f;
    if (hi[2] - lo[2] < 20.0f) lo[2] = hi[2] - 20.0f;
    t.boxMin = {lo[0], lo[1], lo[2], 0.0f};
    t.boxMax = {hi[0], hi[1], hi[2], 0.0f};
    ZWCopyName(t.name, sizeof t.name, name ? name : "");
    t.linkWord = -1;
    t.SetFlags(flags);
}

void ZWLight::SetVectorPair(const Vec4& a, const Vec4& b) {
    std::memcpy(values5, &a, 16);
    std::memcpy(values5 + 4, &b, 16);
    savedVectors[0] = a;
    savedVectors[1] = b;
}

void ZWLight::SetColour(const float colour[4]) {
    std::memcpy(values5 + 8, colour, 16);
    std::memcpy(savedColour, colour, 16);
}

void ZWLight::SetSecondColour(const float colour[4]) {
    std::memcpy(values5 + 12, colour, 16);
    std::memcpy(savedSecondColour, colour, 16);
}

namespace {
// Defaults are compared by their bits, so -0.0 is kept as written.
uint32_t FloatBits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}
// The optional block of a particle-system instance, made with its defaults on first need.
uint32_t* OptionalBlock(ZWParticleSystemInstance& p) {
    if (!p.soundBlock) {
        uint32_t* b = static_cast<uint32_t*>(EngineHeapAlloc(24));
        if (!b) return nullptr;
        const float one = 1.0f;
        b[0] = b[1] = b[2] = 0xFFFFFFFFu;
        std::memcpy(&b[3], &one, 4);
        b[4] = b[5] = 0;
        p.soundBlock = b;
    }
    p.flags |= 8u;
    return static_cast<uint32_t*>(p.soundBlock);
}
}  // namespace

int ZWParticleSystemInstance::SetAssetRef(int k, int32_t reference) {
    if (k < 0 || k > 2) return 0;
    if (!soundBlock && reference == -1) return 1;
    uint32_t* b = OptionalBlock(*this);
    if (!b) return 0;
    b[k] = uint32_t(reference);
    return 1;
}

int ZWParticleSystemInstance::SetScale(float scale) {
    if (!soundBlock && FloatBits(scale) == FloatBits(1.0f)) return 1;
    uint32_t* b = OptionalBlock(*this);
    if (!b) return 0;
    std::memcpy(&b[3], &scale, 4);
    return 1;
}

int ZWParticleSystemInstance::SetOffset(int k, float offset) {
    if (k < 0 || k > 1) return 0;
    if (!soundBlock && FloatBits(offset) == 0) return 1;
    uint32_t* b = OptionalBlock(*this);
    if (!b) return 0;
    std::memcpy(&b[4 + k], &offset, 4);
    return 1;
}
