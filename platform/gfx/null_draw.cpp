// Null backend: draws, checked against the bound declaration, streams and indices, and logged.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gfx/gfx_format.h"
#include "platform/gfx/null_device.h"
#include "platform/gfx/shader_compiler.h"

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

uint32_t NullDevice::DepthTestedPixels(const uint8_t* data, uint32_t stride, uint32_t posOffset, uint32_t first,
                                       uint32_t span, uint32_t pixels) {
    if (!data || !span || !m_depth || !m_renderStates[kGfxRsZEnable]) return pixels;
    float pos[3];
    std::memcpy(pos, data + size_t(first) * stride + posOffset, 12);
    GfxRect r = ClipRect();
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    for (uint32_t v = first; v < first + span; ++v) {
        float xy[2];
        std::memcpy(xy, data + size_t(v) * stride + posOffset, 8);
        minX = std::min(minX, xy[0]), maxX = std::max(maxX, xy[0]);
        minY = std::min(minY, xy[1]), maxY = std::max(maxY, xy[1]);
    }
    auto toInt = [](float f) { return int32_t(std::clamp(std::floor(f + 0.5f), -1e8f, 1e8f)); };
    r.left = std::max(r.left, toInt(minX)), r.right = std::min(r.right, toInt(maxX));
    r.top = std::max(r.top, toInt(minY)), r.bottom = std::min(r.bottom, toInt(maxY));
    uint32_t passed = pixels;
    // Only small areas are tested pixel by pixel; larger ones count whole.
    constexpr int64_t kTestedArea = 4096;
    const int64_t area = int64_t(std::max(0, r.right - r.left)) * std::max(0, r.bottom - r.top);
    bool any = false;
    for (const DepthRect& d : m_depthRects) any |= d.surface == m_depth;
    if (any && area > 0 && area <= kTestedArea) {
        passed = 0;
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) {
                float depth = 1.0f;
                for (const DepthRect& d : m_depthRects)
                    if (d.surface == m_depth && x >= d.rect.left && x < d.rect.right && y >= d.rect.top && y < d.rect.bottom)
                        depth = d.z;
                passed += pos[2] <= depth ? 1u : 0u;
            }
    }
    if (m_renderStates[kGfxRsZWriteEnable] && area > 0) {
        constexpr size_t kKept = 256;
        if (m_depthRects.size() >= kKept) m_depthRects.erase(m_depthRects.begin());
        m_depthRects.push_back({m_depth, r, pos[2]});
    }
    return passed;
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
    // The pixels a draw covers feed the occlusion queries being built and the draw's record; without either it
    // leaves nothing behind.
    const bool logging = m_logFrames.load(std::memory_order_relaxed);
    if (!logging && m_building.empty()) return kGfxOk;
    uint32_t pixels;
    if (call.upVertices) {
        pixels = CountPixels(call.upVertices, call.upStride, call.posOffset, call.firstVertex, call.span, call.pretransformed);
        if (call.pretransformed)
            pixels = DepthTestedPixels(call.upVertices, call.upStride, call.posOffset, call.firstVertex, call.span, pixels);
    } else if (call.pretransformed && m_streams[0].buffer) {
        const uint8_t* data = m_streams[0].buffer->bytes.data() + m_streams[0].offset;
        pixels = CountPixels(data, m_streams[0].stride, call.posOffset, call.firstVertex, call.span, true);
        pixels = DepthTestedPixels(data, m_streams[0].stride, call.posOffset, call.firstVertex, call.span, pixels);
    } else pixels = CountPixels(nullptr, 0, 0, 0, 0, false);
    for (NullQuery* q : m_building) q->pixels += pixels;
    if (!logging) return kGfxOk;
    GfxDrawRecord rec;
    rec.kind = call.kind; rec.primitiveType = call.type; rec.primitiveCount = call.count; rec.vertexCount = call.span;
    rec.instanceCount = call.instances; rec.vertexShader = m_vs; rec.pixelShader = m_ps; rec.declaration = m_decl;
    rec.renderTarget0 = m_renderTargets[0]; rec.depthStencil = m_depth; rec.stateChangesBefore = m_stateChanges;
    rec.pixels = pixels;
    rec.texture0 = m_textures[0];
    for (int i = 0; i < 3; ++i) rec.renderTargets[i] = m_renderTargets[i + 1];
    const uint32_t* rs = m_renderStates;
    rec.alphaBlendEnable = rs[kGfxRsAlphaBlendEnable], rec.srcBlend = rs[kGfxRsSrcBlend];
    rec.destBlend = rs[kGfxRsDestBlend], rec.blendOp = rs[kGfxRsBlendOp];
    rec.separateAlphaBlend = rs[kGfxRsSeparateAlphaBlendEnable], rec.srcBlendAlpha = rs[kGfxRsSrcBlendAlpha];
    rec.destBlendAlpha = rs[kGfxRsDestBlendAlpha], rec.blendOpAlpha = rs[kGfxRsBlendOpAlpha];
    rec.zEnable = rs[kGfxRsZEnable], rec.zWriteEnable = rs[kGfxRsZWriteEnable], rec.zFunc = rs[kGfxRsZFunc];
    rec.stencilEnable = rs[kGfxRsStencilEnable], rec.stencilFunc = rs[kGfxRsStencilFunc];
    rec.stencilRef = rs[kGfxRsStencilRef], rec.stencilPass = rs[kGfxRsStencilPass];
    rec.stencilFail = rs[kGfxRsStencilFail], rec.stencilZFail = rs[kGfxRsStencilZFail];
    rec.colourWriteEnable[0] = rs[kGfxRsColorWriteEnable], rec.colourWriteEnable[1] = rs[kGfxRsColorWriteEnable1];
    rec.colourWriteEnable[2] = rs[kGfxRsColorWriteEnable2], rec.colourWriteEnable[3] = rs[kGfxRsColorWriteEnable3];
    rec.clipPlaneEnable = rs[152];
    rec.scissorEnable = rs[kGfxRsScissorTestEnable], rec.scissor = m_scissor;
    rec.pixelConstants.swap(m_pixelConstantsSet);
    m_pixelConstantsSet.clear();
    CullTriangles(call, rec);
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

namespace gfx_null {

// A draw's triangles through the cull state. Positions are placed on screen from screen coordinates, through the
// fixed function's world, view and projection, or (when the inspection names one) through the bound vertex
// shader's clip-transform constant. Direct3D's rule: the cull mode names the winding, as seen on screen, that is
// dropped; the default drops counter-clockwise triangles.
void NullDevice::CullTriangles(const DrawCall& call, GfxDrawRecord& rec) {
    const uint32_t type = call.type, n = call.count;
    if (type != kGfxPtTriangleList && type != kGfxPtTriangleStrip && type != kGfxPtTriangleFan) return;
    rec.cullMode = m_renderStates[kGfxRsCullMode];
    // The position element of stream 0.
    int32_t posAt = -1;
    uint32_t posFloats = 0;
    bool screen = false;
    if (m_decl) {
        for (const GfxVertexElement& e : m_decl->elements) {
            if (e.stream != 0 || e.usageIndex != 0) continue;
            if (e.usage != kGfxUsagePosition && e.usage != kGfxUsagePositionT) continue;
            if (e.type != kGfxDeclFloat3 && e.type != kGfxDeclFloat4) continue;
            posAt = e.offset;
            posFloats = e.type == kGfxDeclFloat3 ? 3 : 4;
            screen = e.usage == kGfxUsagePositionT;
            break;
        }
    } else if ((m_fvf & 0x400E) == 0x4) {
        posAt = 0, posFloats = 4, screen = true;
    } else if ((m_fvf & 0xE) == 0x2) {
        posAt = 0, posFloats = 3;
    }
    // The transform: none for screen positions, else 4 columns (clip.k = (p, 1) . column k).
    float columns[4][4];
    bool placed = posAt >= 0;
    if (placed && !screen && !m_vs) {
        float wv[4][4], wvp[4][4];
        const GfxMatrix& w = m_transforms[kGfxTsWorld];
        const GfxMatrix& v = m_transforms[kGfxTsView];
        const GfxMatrix& p = m_transforms[kGfxTsProjection];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                wv[r][c] = 0.0f;
                for (int k = 0; k < 4; ++k) wv[r][c] += w.m[r][k] * v.m[k][c];
            }
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                wvp[r][c] = 0.0f;
                for (int k = 0; k < 4; ++k) wvp[r][c] += wv[r][k] * p.m[k][c];
            }
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 4; ++j) columns[k][j] = wvp[j][k];
    } else if (placed && !screen) {
        if (m_clipTransform.empty()) {
            placed = false;
        } else {
            if (!m_vs->clipLooked || m_vs->clipName != m_clipTransform) {
                m_vs->clipLooked = true;
                m_vs->clipName = m_clipTransform;
                m_vs->clipRegister = -1;
                GfxConstantTable* table = nullptr;
                if (GfxGetShaderConstantTable(m_vs->code.data(), uint32_t(m_vs->code.size()), &table) == kGfxOk && table) {
                    const int32_t i = table->FindConstant(m_clipTransform.c_str());
                    const GfxShaderConstantDesc* d = i >= 0 ? table->GetConstantDesc(uint32_t(i)) : nullptr;
                    if (d && d->registerSet == kGfxRegSetFloat4 && d->registerCount >= 4 &&
                        d->registerIndex + 4 <= kGfxVsFloatRegs)
                        m_vs->clipRegister = int32_t(d->registerIndex);
                    table->Release();
                }
            }
            for (int k = 0; k < 4; ++k)
                for (int j = 0; j < 4; ++j)
                    columns[k][j] = m_vs->clipRegister >= 0 ? m_vsF[(m_vs->clipRegister + k) * 4 + j] : float(j == k);
        }
    }
    const uint32_t triangles = n;
    if (!placed) {
        rec.trianglesUnplaced = triangles;
        return;
    }
    // Vertex bytes and the index of each corner.
    const uint8_t* base = nullptr;
    size_t bytes = 0, stride = 0;
    if (call.upVertices) {
        base = call.upVertices, stride = call.upStride;
        bytes = size_t(call.firstVertex + call.span) * stride;
    } else if (m_streams[0].buffer) {
        const Stream& st = m_streams[0];
        if (st.offset <= st.buffer->bytes.size()) {
            base = st.buffer->bytes.data() + st.offset, stride = st.stride;
            bytes = st.buffer->bytes.size() - st.offset;
        }
    }
    const uint32_t isz = call.upIndices ? (call.upIndexFormat == kGfxFmtIndex32 ? 4 : 2)
                                        : (m_indices && m_indices->format == kGfxFmtIndex32 ? 4 : 2);
    auto corner = [&](uint32_t k, int64_t& vertex) {
        if (call.kind == GfxDrawRecord::kDraw || call.kind == GfxDrawRecord::kDrawUp) {
            vertex = int64_t(call.firstVertex) + k;
            return true;
        }
        const uint8_t* idx = call.upIndices ? static_cast<const uint8_t*>(call.upIndices)
                                            : (m_indices ? m_indices->bytes.data() : nullptr);
        const size_t at = (size_t(call.upIndices ? 0 : call.startIndex) + k) * isz;
        if (!idx || (!call.upIndices && at + isz > m_indices->bytes.size())) return false;
        uint32_t i = idx[at] | (uint32_t(idx[at + 1]) << 8);
        if (isz == 4) i |= (uint32_t(idx[at + 2]) << 16) | (uint32_t(idx[at + 3]) << 24);
        vertex = int64_t(call.upIndices ? 0 : call.baseVertex) + i;
        return true;
    };
    // Screen position (x right, y up) of a corner; false when it cannot be placed.
    auto place = [&](uint32_t k, float& x, float& y) {
        int64_t v;
        if (!base || !corner(k, v) || v < 0) return false;
        const size_t at = size_t(v) * stride + size_t(posAt);
        if (posAt + posFloats * 4 > stride || at + posFloats * 4 > bytes) return false;
        float p[4] = {0, 0, 0, 1};
        std::memcpy(p, base + at, posFloats * 4);
        if (screen) {
            x = p[0], y = -p[1];
            return std::isfinite(x) && std::isfinite(y);
        }
        float c[4];
        for (int r = 0; r < 4; ++r) c[r] = p[0] * columns[r][0] + p[1] * columns[r][1] + p[2] * columns[r][2] + p[3] * columns[r][3];
        if (!(c[3] > 0.0f)) return false;
        x = c[0] / c[3], y = c[1] / c[3];
        return std::isfinite(x) && std::isfinite(y);
    };
    for (uint32_t t = 0; t < triangles; ++t) {
        uint32_t k[3];
        if (type == kGfxPtTriangleList) k[0] = 3 * t, k[1] = 3 * t + 1, k[2] = 3 * t + 2;
        else if (type == kGfxPtTriangleFan) k[0] = 0, k[1] = t + 1, k[2] = t + 2;
        else if (t & 1) k[0] = t + 1, k[1] = t, k[2] = t + 2;  // odd strip triangles keep the strip's winding
        else k[0] = t, k[1] = t + 1, k[2] = t + 2;
        float x[3], y[3];
        if (!place(k[0], x[0], y[0]) || !place(k[1], x[1], y[1]) || !place(k[2], x[2], y[2])) {
            ++rec.trianglesUnplaced;
            continue;
        }
        // Positive: counter-clockwise on screen.
        const float area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
        if (area == 0.0f) continue;
        if (area < 0.0f) ++rec.trianglesFront;
        const bool culled = (rec.cullMode == kGfxCullCCW && area > 0.0f) || (rec.cullMode == kGfxCullCW && area < 0.0f);
        ++(culled ? rec.trianglesCulled : rec.trianglesKept);
    }
}

} // namespace gfx_null
