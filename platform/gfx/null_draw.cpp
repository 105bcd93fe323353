// Null backend: draws, checked against the bound declaration, streams and indices, and logged.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gfx/gfx_format.h"
#include "platform/gfx/null_device.h"

namespace gfx_null {

static uint32_t VerticesOf(uint32_t type, uint32_t prims) {
    switch (type) {
    case kGfxPtPointList: return prims;
    case kGfxPtLineList: return prims * 2;
    case kGfxPtLineStrip: return prims + 1;
    case kGfxPtTriangleList: return prims * 3;
    case kGfxPtTriangleStrip: case kGfxPtTriangleFan: return prims + 2;
    default: return 0;
    }
}

uint32_t NullDevice::CountPixels(const uint8_t* data, uint32_t stride, uint32_t posOffset, uint32_t first, uint32_t span,
                                 bool pretransformed) {
    GfxRect clip = ClipRect();
    if (pretransformed && data && span) {
        float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
        for (uint32_t v = first; v < first + span; ++v) {
            float xy[2];
            std::memcpy(xy, data + size_t(v) * stride + posOffset, 8);
            minX = std::min(minX, xy[0]); maxX = std::max(maxX, xy[0]);
            minY = std::min(minY, xy[1]); maxY = std::max(maxY, xy[1]);
        }
        auto toInt = [](float f) { return int32_t(std::clamp(std::floor(f + 0.5f), -1e8f, 1e8f)); };
        clip.left = std::max(clip.left, toInt(minX)); clip.right = std::min(clip.right, toInt(maxX));
        clip.top = std::max(clip.top, toInt(minY)); clip.bottom = std::min(clip.bottom, toInt(maxY));
    }
    if (clip.right <= clip.left || clip.bottom <= clip.top) return 0;
    return uint32_t(clip.right - clip.left) * uint32_t(clip.bottom - clip.top);
}

GfxResult NullDevice::Draw(DrawCall& call) {
    const uint32_t kind = call.kind, type = call.type, count = call.count, firstVertex = call.firstVertex;
    const uint32_t span = call.span, upStride = call.upStride;
    call.vertices = VerticesOf(type, count);
    if (count == 0 || VerticesOf(type, count) == 0) return Invalid("draw with no primitives or an unknown primitive type");
    if (count > m_caps.maxPrimitiveCount) return Invalid("draw above the primitive limit");
    if (!m_decl && !m_fvf) return Invalid("draw without a vertex declaration");
    uint32_t instances = 1;
    if (m_streams[0].freq & kGfxStreamIndexedData) instances = m_streams[0].freq & 0x3FFFFFFFu;
    // Element layout per stream, and the position element for the pixel count.
    uint32_t need[kGfxMaxStreams] = {};
    bool used[kGfxMaxStreams] = {};
    bool pretransformed = false;
    uint32_t posOffset = 0;
    if (m_decl) {
        for (const GfxVertexElement& e : m_decl->elements) {
            used[e.stream] = true;
            need[e.stream] = std::max(need[e.stream], uint32_t(e.offset) + GfxDeclTypeSize(e.type));
            if (e.stream == 0 && e.usage == kGfxUsagePositionT && e.usageIndex == 0 && e.type == kGfxDeclFloat4) {
                pretransformed = true;
                posOffset = e.offset;
            }
        }
    } else {
        used[0] = true;
        need[0] = 1;
        pretransformed = (m_fvf & 0x400E) == 0x4; // screen positions come first
    }
    if (kind == GfxDrawRecord::kDrawUp || kind == GfxDrawRecord::kDrawIndexedUp) {
        for (uint32_t s = 1; s < kGfxMaxStreams; ++s)
            if (used[s]) return Invalid("user-pointer draw with a declaration on several streams");
        if (need[0] > upStride) return Invalid("user-pointer draw stride below the declaration's size");
    } else {
        for (uint32_t s = 0; s < kGfxMaxStreams; ++s) {
            if (!used[s]) continue;
            const Stream& st = m_streams[s];
            if (!st.buffer) return Invalid("draw with an unbound stream");
            if (st.buffer->locked) return Invalid("draw from a locked vertex buffer");
            if (st.stride == 0 && !(st.freq & kGfxStreamInstanceData)) return Invalid("draw with a zero stride");
            uint64_t elements = (st.freq & kGfxStreamInstanceData) ? uint64_t(instances) : uint64_t(firstVertex) + span;
            if (elements == 0) continue;
            uint64_t end = uint64_t(st.offset) + (elements - 1) * st.stride + need[s];
            if (end > st.buffer->bytes.size()) return Invalid("draw reads past the end of a vertex buffer");
        }
    }
    call.instances = instances;
    call.pretransformed = pretransformed;
    call.posOffset = posOffset;
    if (m_lost) return kGfxOk;
    GfxResult r = Submit(call);
    m_frameStateChanges += m_stateChanges;
    m_stateChanges = 0;
    return r;
}

GfxResult NullDevice::Submit(const DrawCall& call) {
    uint32_t pixels;
    if (call.upVertices)
        pixels = CountPixels(call.upVertices, call.upStride, call.posOffset, call.firstVertex, call.span, call.pretransformed);
    else if (call.pretransformed && m_streams[0].buffer)
        pixels = CountPixels(m_streams[0].buffer->bytes.data() + m_streams[0].offset, m_streams[0].stride, call.posOffset,
                             call.firstVertex, call.span, true);
    else pixels = CountPixels(nullptr, 0, 0, 0, 0, false);
    for (NullQuery* q : m_building) q->pixels += pixels;
    GfxDrawRecord rec;
    rec.kind = call.kind; rec.primitiveType = call.type; rec.primitiveCount = call.count; rec.vertexCount = call.span;
    rec.instanceCount = call.instances; rec.vertexShader = m_vs; rec.pixelShader = m_ps; rec.declaration = m_decl;
    rec.renderTarget0 = m_renderTargets[0]; rec.depthStencil = m_depth; rec.stateChangesBefore = m_stateChanges;
    rec.pixels = pixels;
    rec.texture0 = m_textures[0];
    if (call.upVertices) {
        const uint8_t* first = call.upVertices + size_t(call.firstVertex) * call.upStride;
        rec.upVertices.assign(first, first + size_t(call.span) * call.upStride);
        if (call.upIndices) {
            const uint32_t n = VerticesOf(call.type, call.count);
            rec.upIndices.resize(n);
            for (uint32_t i = 0; i < n; ++i)
                rec.upIndices[i] = call.upIndexFormat == kGfxFmtIndex32
                                       ? static_cast<const uint32_t*>(call.upIndices)[i]
                                       : static_cast<const uint16_t*>(call.upIndices)[i];
        }
    }
    m_log.push_back(std::move(rec));
    return kGfxOk;
}

GfxResult NullDevice::DrawPrimitive(uint32_t type, uint32_t start, uint32_t count) {
    ScopedLock l(m_deviceLock);
    DrawCall call;
    call.kind = GfxDrawRecord::kDraw; call.type = type; call.count = count; call.firstVertex = start;
    call.span = VerticesOf(type, count);
    return Draw(call);
}

// Reads the indices of a draw and finds the vertex range they touch.
static bool ReadIndices(const uint8_t* data, size_t bytes, uint32_t indexSize, uint32_t start, uint32_t n, uint32_t& lo, uint32_t& hi) {
    if (uint64_t(start + uint64_t(n)) * indexSize > bytes) return false;
    lo = 0xFFFFFFFFu;
    hi = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* p = data + size_t(start + i) * indexSize;
        uint32_t v = indexSize == 2 ? uint32_t(p[0] | (p[1] << 8)) : uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return true;
}

GfxResult NullDevice::DrawIndexedPrimitive(uint32_t type, int32_t base, uint32_t minIndex, uint32_t numVertices,
                                           uint32_t startIndex, uint32_t count) {
    ScopedLock l(m_deviceLock);
    if (!m_indices) return Invalid("indexed draw without indices");
    if (m_indices->locked) return Invalid("indexed draw from a locked index buffer");
    uint32_t n = VerticesOf(type, count);
    if (n == 0 || count == 0) return Invalid("indexed draw with no primitives or an unknown primitive type");
    uint32_t isz = m_indices->format == kGfxFmtIndex32 ? 4 : 2;
    uint32_t lo, hi;
    if (!ReadIndices(m_indices->bytes.data(), m_indices->bytes.size(), isz, startIndex, n, lo, hi))
        return Invalid("indexed draw reads past the end of the index buffer");
    if (lo < minIndex || uint64_t(hi) >= uint64_t(minIndex) + numVertices)
        return Invalid("indexed draw has indices outside the vertex range given");
    int64_t first = int64_t(base) + lo;
    if (first < 0) return Invalid("indexed draw with a negative vertex index");
    DrawCall call;
    call.kind = GfxDrawRecord::kDrawIndexed; call.type = type; call.count = count; call.firstVertex = uint32_t(first);
    call.span = hi - lo + 1; call.baseVertex = base; call.startIndex = startIndex;
    return Draw(call);
}

GfxResult NullDevice::DrawPrimitiveUP(uint32_t type, uint32_t count, const void* vertices, uint32_t stride) {
    ScopedLock l(m_deviceLock);
    if (!vertices || stride == 0) return Invalid("user-pointer draw without vertices");
    DrawCall call;
    call.kind = GfxDrawRecord::kDrawUp; call.type = type; call.count = count; call.span = VerticesOf(type, count);
    call.upVertices = static_cast<const uint8_t*>(vertices); call.upStride = stride;
    GfxResult r = Draw(call);
    Bind(m_streams[0].buffer, static_cast<NullVertexBuffer*>(nullptr));
    m_streams[0].offset = m_streams[0].stride = 0;
    m_dirty |= kDirtyStreams;
    return r;
}

GfxResult NullDevice::DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t numVertices, uint32_t count,
                                             const void* indices, uint32_t indexFormat, const void* vertices, uint32_t stride) {
    ScopedLock l(m_deviceLock);
    if (!vertices || !indices || stride == 0) return Invalid("user-pointer draw without vertices or indices");
    if (indexFormat != kGfxFmtIndex16 && indexFormat != kGfxFmtIndex32) return Invalid("user-pointer draw index format");
    uint32_t n = VerticesOf(type, count);
    if (n == 0 || count == 0) return Invalid("user-pointer draw with no primitives or an unknown primitive type");
    uint32_t lo, hi;
    uint32_t isz = indexFormat == kGfxFmtIndex32 ? 4 : 2;
    ReadIndices(static_cast<const uint8_t*>(indices), size_t(n) * isz, isz, 0, n, lo, hi);
    if (lo < minIndex || uint64_t(hi) >= uint64_t(minIndex) + numVertices)
        return Invalid("user-pointer draw has indices outside the vertex range given");
    DrawCall call;
    call.kind = GfxDrawRecord::kDrawIndexedUp; call.type = type; call.count = count; call.firstVertex = lo;
    call.span = hi - lo + 1; call.upVertices = static_cast<const uint8_t*>(vertices); call.upStride = stride;
    call.upIndices = indices; call.upIndexFormat = indexFormat;
    GfxResult r = Draw(call);
    Bind(m_streams[0].buffer, static_cast<NullVertexBuffer*>(nullptr));
    m_streams[0].offset = m_streams[0].stride = 0;
    m_dirty |= kDirtyStreams;
    Bind(m_indices, static_cast<NullIndexBuffer*>(nullptr));
    return r;
}

} // namespace gfx_null
