// OpenGL backend: the state a draw needs, the programs of shader pairs and fixed-function set-ups, and the draws.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/core/console.h"
#include "platform/gfx/gfx_format.h"
#include "platform/gfx/gl_device.h"

#include <chrono>

namespace gfx_gl {

GLuint LinkSources(const char* vertex, const char* pixel, std::string* log);

namespace {

// Ids of the built-in stages; translated shaders count from 16.
constexpr uint32_t kFixedVsId = 1, kFixedPretransformedVsId = 2, kFixedPsId = 3, kFallbackVsId = 4, kMagentaPsId = 5;

GLenum CompareFunc(uint32_t f) {
    static const GLenum k[9] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return f < 9 ? k[f] : GL_ALWAYS;
}

GLenum BlendFactor(uint32_t b) {
    static const GLenum k[16] = {GL_ONE, GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA,
                                 GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_DST_COLOR,
                                 GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA_SATURATE, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                                 GL_CONSTANT_COLOR, GL_ONE_MINUS_CONSTANT_COLOR};
    return b < 16 ? k[b] : GL_ONE;
}

GLenum BlendOp(uint32_t op) {
    static const GLenum k[6] = {GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
    return op < 6 ? k[op] : GL_FUNC_ADD;
}

GLenum StencilOp(uint32_t op) {
    static const GLenum k[9] = {GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return op < 9 ? k[op] : GL_KEEP;
}

GLenum Primitive(uint32_t type) {
    static const GLenum k[7] = {GL_POINTS, GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN};
    return type < 7 ? k[type] : GL_TRIANGLES;
}

GLint Address(uint32_t a) {
    switch (a) {
    case kGfxAddressMirror: return GL_MIRRORED_REPEAT;
    case kGfxAddressClamp: return GL_CLAMP_TO_EDGE;
    case kGfxAddressBorder: return GL_CLAMP_TO_BORDER;
    case 5: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
    }
}

float AsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// GL attribute format of a declaration type: size, type, normalised.
struct AttributeFormat {
    GLint size;
    GLenum type;
    GLboolean normalized;
};
AttributeFormat DeclFormat(uint32_t t) {
    switch (t) {
    case kGfxDeclFloat1: return {1, GL_FLOAT, GL_FALSE};
    case kGfxDeclFloat2: return {2, GL_FLOAT, GL_FALSE};
    case kGfxDeclFloat3: return {3, GL_FLOAT, GL_FALSE};
    case kGfxDeclColor: return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};
    case kGfxDeclUbyte4: return {4, GL_UNSIGNED_BYTE, GL_FALSE};
    case kGfxDeclShort2: return {2, GL_SHORT, GL_FALSE};
    case kGfxDeclShort4: return {4, GL_SHORT, GL_FALSE};
    case kGfxDeclUbyte4N: return {4, GL_UNSIGNED_BYTE, GL_TRUE};
    case kGfxDeclShort2N: return {2, GL_SHORT, GL_TRUE};
    case kGfxDeclShort4N: return {4, GL_SHORT, GL_TRUE};
    case kGfxDeclUshort2N: return {2, GL_UNSIGNED_SHORT, GL_TRUE};
    case kGfxDeclUshort4N: return {4, GL_UNSIGNED_SHORT, GL_TRUE};
    case kGfxDeclUdec3: return {4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE};
    case kGfxDeclDec3N: return {4, GL_INT_2_10_10_10_REV, GL_TRUE};
    case kGfxDeclFloat16_2: return {2, GL_HALF_FLOAT, GL_FALSE};
    case kGfxDeclFloat16_4: return {4, GL_HALF_FLOAT, GL_FALSE};
    default: return {4, GL_FLOAT, GL_FALSE};
    }
}

// The elements of a flexible vertex format: position, blend weights, normal, point size, colours, texture sets.
std::vector<GfxVertexElement> FvfElements(uint32_t fvf) {
    std::vector<GfxVertexElement> e;
    uint16_t at = 0;
    auto add = [&](uint8_t type, uint8_t usage, uint8_t index) {
        e.push_back({0, at, type, kGfxDeclMethodDefault, usage, index});
        at = uint16_t(at + GfxDeclTypeSize(type));
    };
    const uint32_t position = fvf & 0x400E;
    if (position == 0x4) add(kGfxDeclFloat4, kGfxUsagePositionT, 0);
    else if (position) {
        add(kGfxDeclFloat3, kGfxUsagePosition, 0);
        if (position >= 0x6 && position <= 0xE) at = uint16_t(at + 4 * ((position - 0x4) / 2));
    }
    if (fvf & 0x10) add(kGfxDeclFloat3, kGfxUsageNormal, 0);
    if (fvf & 0x20) add(kGfxDeclFloat1, kGfxUsagePSize, 0);
    if (fvf & 0x40) add(kGfxDeclColor, kGfxUsageColor, 0);
    if (fvf & 0x80) add(kGfxDeclColor, kGfxUsageColor, 1);
    const uint32_t sets = (fvf >> 8) & 0xF;
    for (uint32_t k = 0; k < sets && k < 8; ++k) {
        static const uint8_t kSizes[4] = {kGfxDeclFloat2, kGfxDeclFloat3, kGfxDeclFloat4, kGfxDeclFloat1};
        add(kSizes[(fvf >> (16 + 2 * k)) & 3], kGfxUsageTexCoord, uint8_t(k));
    }
    return e;
}

} // namespace

uint32_t GlDevice::StreamUpload(GLuint buffer, uint32_t* head, uint32_t capacity, const void* data, uint32_t size,
                                uint32_t align) {
    uint32_t at = (*head + align - 1) / align * align;
    if (size > capacity) size = capacity;
    if (at + size > capacity) {
        glNamedBufferData(buffer, capacity, nullptr, GL_STREAM_DRAW);
        at = 0;
        if (buffer == m_streamUniforms) ++m_uniformRound;
    }
    glNamedBufferSubData(buffer, at, size, data);
    *head = at + size;
    return at;
}

void GlDevice::ApplyRenderStates() {
    const uint32_t* rs = m_renderStates;
    if (rs[kGfxRsZEnable]) glEnable(GL_DEPTH_TEST);
    else glDisable(GL_DEPTH_TEST);
    glDepthFunc(CompareFunc(rs[kGfxRsZFunc]));
    glDepthMask(rs[kGfxRsZWriteEnable] ? GL_TRUE : GL_FALSE);
    static const GLenum kFill[4] = {GL_FILL, GL_POINT, GL_LINE, GL_FILL};
    glPolygonMode(GL_FRONT_AND_BACK, kFill[rs[kGfxRsFillMode] < 4 ? rs[kGfxRsFillMode] : 3]);
    // Rendering flips y, so Direct3D's clockwise front faces are GL's counter-clockwise ones.
    if (rs[kGfxRsCullMode] == kGfxCullCW || rs[kGfxRsCullMode] == kGfxCullCCW) {
        glEnable(GL_CULL_FACE);
        glCullFace(rs[kGfxRsCullMode] == kGfxCullCW ? GL_FRONT : GL_BACK);
    } else {
        glDisable(GL_CULL_FACE);
    }
    if (rs[kGfxRsAlphaBlendEnable]) glEnable(GL_BLEND);
    else glDisable(GL_BLEND);
    auto factors = [](uint32_t src, uint32_t dst, GLenum* s, GLenum* d) {
        *s = BlendFactor(src);
        *d = BlendFactor(dst);
        if (src == 12) *d = GL_ONE_MINUS_SRC_ALPHA;
        if (src == 13) { *s = GL_ONE_MINUS_SRC_ALPHA; *d = GL_SRC_ALPHA; }
    };
    GLenum src, dst, srcA, dstA;
    factors(rs[kGfxRsSrcBlend], rs[kGfxRsDestBlend], &src, &dst);
    const bool separate = rs[206] != 0;
    if (separate) factors(rs[kGfxRsSrcBlendAlpha], rs[kGfxRsDestBlendAlpha], &srcA, &dstA);
    else { srcA = src; dstA = dst; }
    glBlendFuncSeparate(src, dst, srcA, dstA);
    glBlendEquationSeparate(BlendOp(rs[kGfxRsBlendOp]), BlendOp(separate ? rs[kGfxRsBlendOpAlpha] : rs[kGfxRsBlendOp]));
    float factor[4];
    GfxColorToFloats(rs[193], factor);
    glBlendColor(factor[0], factor[1], factor[2], factor[3]);
    static const uint32_t kMasks[4] = {kGfxRsColorWriteEnable, kGfxRsColorWriteEnable1, kGfxRsColorWriteEnable2,
                                       kGfxRsColorWriteEnable3};
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t m = rs[kMasks[i]];
        glColorMaski(i, (m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
    }
    if (rs[kGfxRsStencilEnable]) glEnable(GL_STENCIL_TEST);
    else glDisable(GL_STENCIL_TEST);
    const bool twoSided = rs[185] != 0;
    glStencilFuncSeparate(GL_FRONT, CompareFunc(rs[56]), GLint(rs[57] & 255), rs[58]);
    glStencilOpSeparate(GL_FRONT, StencilOp(rs[53]), StencilOp(rs[54]), StencilOp(rs[55]));
    glStencilFuncSeparate(GL_BACK, CompareFunc(rs[twoSided ? 189 : 56]), GLint(rs[57] & 255), rs[58]);
    glStencilOpSeparate(GL_BACK, StencilOp(rs[twoSided ? 186 : 53]), StencilOp(rs[twoSided ? 187 : 54]),
                        StencilOp(rs[twoSided ? 188 : 55]));
    glStencilMaskSeparate(GL_FRONT_AND_BACK, rs[59]);
    // Depth bias is in depth units; the slope-scaled part multiplies the slope as in GL.
    const float bias = AsFloat(rs[kGfxRsDepthBias]), slope = AsFloat(rs[175]);
    if (bias != 0.0f || slope != 0.0f) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(slope, bias * 16777215.0f);
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
    for (uint32_t i = 0; i < kGfxMaxClipPlanes; ++i) {
        if (rs[152] & (1u << i)) glEnable(GL_CLIP_DISTANCE0 + i);
        else glDisable(GL_CLIP_DISTANCE0 + i);
    }
    const float point = AsFloat(rs[154]);
    glPointSize(point > 0.0f ? point : 1.0f);
}

void GlDevice::ApplyViewport() {
    glViewport(GLint(m_viewport.x), GLint(m_viewport.y), GLsizei(m_viewport.width), GLsizei(m_viewport.height));
    glDepthRangef(m_viewport.minZ, m_viewport.maxZ);
    if (m_renderStates[kGfxRsScissorTestEnable]) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(m_scissor.left, m_scissor.top, std::max(0, m_scissor.right - m_scissor.left),
                  std::max(0, m_scissor.bottom - m_scissor.top));
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
}

void GlDevice::ApplySamplers() {
    for (uint32_t u = 0; u < std::size(m_samplers); ++u) {
        const uint32_t* s = m_samplerStates[u];
        uint32_t* applied = m_samplerApplied[u];
        if (std::memcmp(s, applied, sizeof(uint32_t) * kGfxSamplerStateCount) == 0) continue;
        const GLuint g = m_samplers[u];
        glSamplerParameteri(g, GL_TEXTURE_WRAP_S, Address(s[kGfxSampAddressU]));
        glSamplerParameteri(g, GL_TEXTURE_WRAP_T, Address(s[kGfxSampAddressV]));
        glSamplerParameteri(g, GL_TEXTURE_WRAP_R, Address(s[kGfxSampAddressW]));
        float border[4];
        GfxColorToFloats(s[kGfxSampBorderColor], border);
        glSamplerParameterfv(g, GL_TEXTURE_BORDER_COLOR, border);
        const bool magLinear = s[kGfxSampMagFilter] >= kGfxFilterLinearTex;
        const bool minLinear = s[kGfxSampMinFilter] >= kGfxFilterLinearTex;
        glSamplerParameteri(g, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
        GLint min;
        switch (s[kGfxSampMipFilter]) {
        case kGfxFilterNoneTex: min = minLinear ? GL_LINEAR : GL_NEAREST; break;
        case kGfxFilterPointTex: min = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST; break;
        default: min = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR; break;
        }
        glSamplerParameteri(g, GL_TEXTURE_MIN_FILTER, min);
        glSamplerParameterf(g, GL_TEXTURE_LOD_BIAS, AsFloat(s[kGfxSampMipLodBias]));
        glSamplerParameterf(g, GL_TEXTURE_MIN_LOD, float(s[kGfxSampMaxMipLevel]));
        if (m_anisotropy) {
            const bool aniso = s[kGfxSampMinFilter] == kGfxFilterAnisoTex || s[kGfxSampMagFilter] == kGfxFilterAnisoTex;
            glSamplerParameterf(g, GL_TEXTURE_MAX_ANISOTROPY_EXT, aniso ? float(std::clamp(s[kGfxSampMaxAnisotropy], 1u, 16u)) : 1.0f);
        }
        std::memcpy(applied, s, sizeof(uint32_t) * kGfxSamplerStateCount);
    }
}

void GlDevice::ApplyFixedBlock(bool fixedVertex) {
    FixedBlock b;
    std::memset(&b, 0, sizeof b);
    const float w = float(std::max(1u, m_viewport.width)), h = float(std::max(1u, m_viewport.height));
    b.pixel[0] = 1.0f / w;
    b.pixel[1] = 1.0f / h;
    b.pixel[2] = float(m_viewport.x);
    b.pixel[3] = float(m_viewport.y);
    b.viewport[0] = w;
    b.viewport[1] = h;
    b.viewport[2] = float(m_renderStates[152] & 63);
    b.alpha[0] = float(m_renderStates[kGfxRsAlphaRef] & 255);
    b.alpha[1] = float(m_renderStates[kGfxRsAlphaFunc]);
    b.alpha[2] = m_renderStates[kGfxRsAlphaTestEnable] ? 1.0f : 0.0f;
    std::memcpy(b.clip, m_clipPlanes, sizeof b.clip);
    if (fixedVertex) {
        // Row vectors: v * world * view * projection; the rows become GLSL's columns.
        GfxMatrix m = m_transforms[kGfxTsWorld];
        for (uint32_t t : {kGfxTsView, kGfxTsProjection}) {
            GfxMatrix r;
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) {
                    float v = 0;
                    for (int k = 0; k < 4; ++k) v += m.m[i][k] * m_transforms[t].m[k][j];
                    r.m[i][j] = v;
                }
            m = r;
        }
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) b.wvp[i * 4 + j] = m.m[i][j];
    }
    const uint32_t* st = m_stageStates[0];
    b.stage[0] = float(st[1]);
    b.stage[1] = float(st[2] & 7);
    b.stage[2] = float(st[3] & 7);
    b.stage[3] = float(st[4]);
    b.stage2[0] = float(st[5] & 7);
    b.stage2[1] = float(st[6] & 7);
    b.stage2[2] = m_textureBases[0] ? 1.0f : 0.0f;
    GfxColorToFloats(m_renderStates[kGfxRsTextureFactor], b.textureFactor);
    const uint32_t at = StreamUpload(m_streamUniforms, &m_streamUniformHead, 4 << 20, &b, sizeof b, uint32_t(m_uniformAlign));
    glBindBufferRange(GL_UNIFORM_BUFFER, kFixedBinding, m_streamUniforms, at, sizeof b);
    m_bindingRound[2] = m_uniformRound;
}

bool GlDevice::UniformBindingsCurrent(const Program& program) const {
    const TranslatedShader* stages[2] = {program.vs, program.ps};
    for (int k = 0; k < 2; ++k)
        if (stages[k] && stages[k]->blockBytes && m_bindingRound[k] != m_uniformRound) return false;
    return m_bindingRound[2] == m_uniformRound;
}

void GlDevice::ApplyConstants(const Program& program) {
    const TranslatedShader* stages[2] = {program.vs, program.ps};
    const uint32_t dirty[2] = {gfx_null::kDirtyVsConstants, gfx_null::kDirtyPsConstants};
    std::vector<uint8_t> block;
    for (int k = 0; k < 2; ++k) {
        const TranslatedShader* t = stages[k];
        if (!t || !t->blockBytes ||
            (!(m_dirty & dirty[k]) && m_program == &program && m_bindingRound[k] == m_uniformRound))
            continue;
        block.assign(t->blockBytes, 0);
        const float* f = k == 0 ? m_vsF : m_psF;
        const int32_t* in = k == 0 ? m_vsI : m_psI;
        const int32_t* bo = k == 0 ? m_vsB : m_psB;
        const uint32_t floats = k == 0 ? kGfxVsFloatRegs : kGfxPsFloatRegs;
        for (const RegisterCopy& c : t->copies)
            for (uint32_t r = 0; r < c.regs; ++r) {
                const uint32_t reg = c.reg + r;
                uint8_t* to = block.data() + c.offset + size_t(r) * c.stride;
                if (c.set == 2 && reg < floats) std::memcpy(to, f + reg * 4, c.bytes);
                else if (c.set == 1 && reg < kGfxIntRegs) std::memcpy(to, in + reg * 4, c.bytes);
                else if (c.set == 0 && reg < kGfxBoolRegs) {
                    const uint32_t v = bo[reg] != 0;
                    std::memcpy(to, &v, 4);
                }
            }
        const uint32_t at = StreamUpload(m_streamUniforms, &m_streamUniformHead, 4 << 20, block.data(),
                                         uint32_t(block.size()), uint32_t(m_uniformAlign));
        glBindBufferRange(GL_UNIFORM_BUFFER, k == 0 ? kVsConstantsBinding : kPsConstantsBinding, m_streamUniforms, at,
                          GLsizeiptr(block.size()));
        m_bindingRound[k] = m_uniformRound;
    }
}

GLuint GlDevice::Link(const TranslatedShader& vs, const TranslatedShader& ps, std::string* log) {
    const std::string v = VertexProgramSource(vs), p = PixelProgramSource(ps, vs);
    return LinkSources(v.c_str(), p.c_str(), log);
}

GlDevice::Program* GlDevice::ProgramFor(uint32_t vsId, const TranslatedShader* vs, uint32_t psId, const TranslatedShader* ps) {
    auto key = std::make_pair(vsId, psId);
    auto it = m_programs.find(key);
    if (it != m_programs.end()) return &it->second;
    Program p;
    std::string log;
    const double linkStart = m_events.slowMs > 0.0 ? ThreadMs() : 0.0;
    p.name = Link(*vs, *ps, &log);
    if (m_events.slowMs > 0.0) {
        ++m_events.links;
        m_events.linkMs += ThreadMs() - linkStart;
    }
    p.vs = vs;
    p.ps = ps;
    if (!p.name) {
        // Code GL does not take draws magenta too, with GL's message once per pair.
        ConsolePrint("gfx: a shader pair does not build in OpenGL (%s); it draws magenta\n", log.c_str());
        p.ps = &m_magentaPs;
        p.name = Link(*vs, m_magentaPs, &log);
        if (!p.name) {
            p.vs = &m_fallbackVs;
            p.name = Link(m_fallbackVs, m_magentaPs, &log);
        }
    }
    return &m_programs.emplace(key, p).first->second;
}

bool GlDevice::ApplyVertexLayout(const DrawCall& call, const Program& program, uint32_t* upBase) {
    std::vector<GfxVertexElement> fvf;
    const std::vector<GfxVertexElement>* elements = m_decl ? &m_decl->elements : nullptr;
    if (!elements) {
        fvf = FvfElements(m_fvf);
        elements = &fvf;
    }
    const bool up = call.upVertices != nullptr;
    uint32_t mask = 0;
    const bool fixed = program.vs == &m_fixedVs[0] || program.vs == &m_fixedVs[1];
    for (const VertexInput& in : program.vs->attributes) {
        const GfxVertexElement* found = nullptr;
        for (const GfxVertexElement& e : *elements)
            if (e.usage == in.usage && e.usageIndex == in.index) found = &e;
        if (!found && in.index == 0 && (in.usage == kGfxUsagePosition || in.usage == kGfxUsagePositionT))
            for (const GfxVertexElement& e : *elements)
                if ((e.usage == kGfxUsagePosition || e.usage == kGfxUsagePositionT) && e.usageIndex == 0) found = &e;
        if (in.location >= 16) continue;
        if (!found) {
            glDisableVertexArrayAttrib(m_vao, in.location);
            const float white = fixed && in.usage == kGfxUsageColor ? 1.0f : 0.0f;
            glVertexAttrib4f(in.location, white, white, white, 1.0f);
            continue;
        }
        mask |= 1u << in.location;
        glEnableVertexArrayAttrib(m_vao, in.location);
        AttributeFormat f = DeclFormat(found->type);
        if (in.integer && f.type != GL_FLOAT && f.type != GL_HALF_FLOAT && f.size != GL_BGRA &&
            f.type != GL_UNSIGNED_INT_2_10_10_10_REV && f.type != GL_INT_2_10_10_10_REV)
            glVertexArrayAttribIFormat(m_vao, in.location, f.size, f.type, found->offset);
        else
            glVertexArrayAttribFormat(m_vao, in.location, f.size, f.type, f.normalized, found->offset);
        glVertexArrayAttribBinding(m_vao, in.location, found->stream);
    }
    for (uint32_t loc = 0; loc < 16; ++loc) {
        bool used = false;
        for (const VertexInput& in : program.vs->attributes) used |= in.location == loc;
        if (!used) glDisableVertexArrayAttrib(m_vao, loc);
    }
    (void)mask;
    if (up) {
        const uint32_t bytes = call.span * call.upStride;
        const uint32_t at = StreamUpload(m_streamVertices, &m_streamVertexHead, 4 << 20,
                                         call.upVertices + size_t(call.firstVertex) * call.upStride, bytes, 16);
        glVertexArrayVertexBuffer(m_vao, 0, m_streamVertices, at, GLsizei(call.upStride));
        glVertexArrayBindingDivisor(m_vao, 0, 0);
        *upBase = call.firstVertex;
        return true;
    }
    for (uint32_t s = 0; s < kGfxMaxStreams; ++s) {
        const gfx_null::Stream& st = m_streams[s];
        bool used = false;
        for (const GfxVertexElement& e : *elements) used |= e.stream == s;
        if (!used || !st.buffer) continue;
        GlBuffer* b = BufferObject(st.buffer);
        glVertexArrayVertexBuffer(m_vao, s, b->name, st.offset, GLsizei(st.stride));
        glVertexArrayBindingDivisor(m_vao, s, (st.freq & kGfxStreamInstanceData) ? (st.freq & 0x3FFFFFFFu) : 0);
    }
    return true;
}

GfxResult GlDevice::Submit(const DrawCall& call) {
    if (m_events.slowMs <= 0.0) return SubmitDraw(call);
    const double start = ThreadMs();
    const GfxResult r = SubmitDraw(call);
    const double ms = ThreadMs() - start;
    if (ms >= m_events.slowMs) {
        ++m_events.slowDraws;
        m_events.slowDrawMs += ms;
        if (m_events.slowDraws <= 6) {
            const NullSurface* target = m_renderTargets[0];
            const auto* ps = m_ps ? static_cast<GlShader*>(m_ps->backend.get()) : nullptr;
            char text[160];
            std::snprintf(text, sizeof text, "; ps %u%s%.48s%s %ux%u %.1f ms", ps ? ps->id : 0u,
                          m_ps && !m_ps->name.empty() ? " (" : "", m_ps ? m_ps->name.c_str() : "",
                          m_ps && !m_ps->name.empty() ? ")" : "", target ? target->image.width : 0u,
                          target ? target->image.height : 0u, ms);
            m_events.slow += text;
        }
    }
    return r;
}

GfxResult GlDevice::SubmitDraw(const DrawCall& call) {
    CollectGarbage();
    // The pair: translated shaders, or the built-in stages for the parts without one.
    const TranslatedShader* vs;
    const TranslatedShader* ps;
    uint32_t vsId, psId;
    bool pretransformed = call.pretransformed || (!m_decl && (m_fvf & 0x400E) == 0x4);
    if (m_decl)
        for (const GfxVertexElement& e : m_decl->elements) pretransformed |= e.usage == kGfxUsagePositionT;
    // Screen positions skip vertex processing, a vertex shader's too: the pixel shader gets the vertices' values.
    auto* vsObject = m_vs && !pretransformed ? static_cast<GlShader*>(m_vs->backend.get()) : nullptr;
    auto* psObject = m_ps ? static_cast<GlShader*>(m_ps->backend.get()) : nullptr;
    if (vsObject) {
        vs = &vsObject->code;
        vsId = vsObject->id;
    } else {
        vs = &m_fixedVs[pretransformed ? 1 : 0];
        vsId = pretransformed ? kFixedPretransformedVsId : kFixedVsId;
    }
    if (psObject) {
        ps = &psObject->code;
        psId = psObject->id;
    } else {
        ps = &m_fixedPs;
        psId = kFixedPsId;
    }
    if (!vs->ok) {
        vs = &m_fallbackVs;
        vsId = kFallbackVsId;
        ps = &m_magentaPs;
        psId = kMagentaPsId;
    } else if (!ps->ok) {
        ps = &m_magentaPs;
        psId = kMagentaPsId;
    }
    Program* program = ProgramFor(vsId, vs, psId, ps);
    if (!program->name) return kGfxOk;
    const bool fixedVertex = program->vs == &m_fixedVs[0] || program->vs == &m_fixedVs[1];

    if ((m_dirty & gfx_null::kDirtyTargets) || !m_boundFramebuffer) BindTargets();
    if (m_renderStates[kGfxRsStencilEnable])
        if (GlImage* stencil = BoundStencilImage()) stencil->stencilZero = false;
    if (m_dirty & gfx_null::kDirtyRenderStates) ApplyRenderStates();
    if (m_dirty & (gfx_null::kDirtyViewport | gfx_null::kDirtyTargets | gfx_null::kDirtyRenderStates)) ApplyViewport();
    if (m_dirty & gfx_null::kDirtySamplers) ApplySamplers();
    for (uint32_t u = 0; u < kGfxPixelSamplers + kGfxVertexSamplers; ++u) {
        GlImage* image = m_textureBases[u] ? TextureImage(m_textureBases[u]) : nullptr;
        const GLuint name = image ? image->name : 0;
        if (name == m_boundTextures[u]) continue;
        glBindTextureUnit(u < kGfxPixelSamplers ? u : kVertexSamplerUnit0 + u - kGfxPixelSamplers, name);
        m_boundTextures[u] = name;
    }
    if (m_program != program) glUseProgram(program->name);
    uint32_t upBase = 0;
    const bool layoutChanged = m_program != program || !m_layoutValid || call.upVertices ||
                               (m_dirty & (gfx_null::kDirtyStreams | gfx_null::kDirtyShaders));
    if (layoutChanged) ApplyVertexLayout(call, *program, &upBase);
    else
        for (uint32_t s = 0; s < kGfxMaxStreams; ++s)
            if (m_streams[s].buffer) {
                auto* b = static_cast<GlBuffer*>(m_streams[s].buffer->backend.get());
                if (b && b->dirtyEnd > b->dirtyBegin) BufferObject(m_streams[s].buffer);
            }
    m_layoutValid = !call.upVertices;
    // An upload that starts the uniform stream over leaves the bindings made before it reading the new storage:
    // those are made again (the second round has the whole stream to itself).
    for (int round = 0; round < 2; ++round) {
        ApplyConstants(*program);
        if (m_program != program || m_bindingRound[2] != m_uniformRound ||
            (m_dirty & ~(gfx_null::kDirtyStreams | gfx_null::kDirtySamplers | gfx_null::kDirtyVsConstants |
                         gfx_null::kDirtyPsConstants)))
            ApplyFixedBlock(fixedVertex);
        if (UniformBindingsCurrent(*program)) break;
    }
    m_program = program;

    const GLenum mode = Primitive(call.type);
    const GLsizei instances = GLsizei(std::max(1u, call.instances));
    std::chrono::steady_clock::time_point drawStart;
    if (m_drawTimes.every && !m_drawTimes.byPass) {
        glFinish();
        drawStart = std::chrono::steady_clock::now();
    }
    if (call.kind == GfxDrawRecord::kDraw) {
        glDrawArraysInstanced(mode, GLint(call.firstVertex), GLsizei(call.vertices), instances);
    } else if (call.kind == GfxDrawRecord::kDrawUp) {
        glDrawArrays(mode, 0, GLsizei(call.vertices));
    } else if (call.kind == GfxDrawRecord::kDrawIndexed) {
        GlBuffer* ib = BufferObject(m_indices);
        glVertexArrayElementBuffer(m_vao, ib->name);
        const uint32_t size = m_indices->format == kGfxFmtIndex32 ? 4 : 2;
        glDrawElementsInstancedBaseVertex(mode, GLsizei(call.vertices), size == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                          reinterpret_cast<const void*>(uintptr_t(call.startIndex) * size), instances,
                                          call.baseVertex);
    } else {
        const uint32_t size = call.upIndexFormat == kGfxFmtIndex32 ? 4 : 2;
        const uint32_t at = StreamUpload(m_streamIndices, &m_streamIndexHead, 1 << 20, call.upIndices,
                                         call.vertices * size, 4);
        glVertexArrayElementBuffer(m_vao, m_streamIndices);
        glDrawElementsBaseVertex(mode, GLsizei(call.vertices), size == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                 reinterpret_cast<const void*>(uintptr_t(at)), -GLint(upBase));
    }
    if (m_drawTimes.byPass) {
        DrawTimes& t = m_drawTimes;
        if (!t.passDraws++) {
            const NullSurface* target = m_renderTargets[0];
            t.passPs = psId;
            t.passWidth = target ? target->image.width : 0u;
            t.passHeight = target ? target->image.height : 0u;
        }
        t.passVertices += uint64_t(call.vertices) * uint64_t(instances);
        if (!t.dumpFolder.empty() && !t.bodies.count(psId)) t.bodies[psId] = ps->body;
        if (psObject && psId == psObject->id && !m_ps->name.empty() && !t.names.count(psId)) t.names[psId] = m_ps->name;
    } else if (m_drawTimes.every) {
        glFinish();
        const NullSurface* target = m_renderTargets[0];
        DrawTimeEntry& e = m_drawTimes.entries[{psId, target ? target->image.width : 0u, target ? target->image.height : 0u}];
        e.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - drawStart).count();
        ++e.draws;
        e.vertices += uint64_t(call.vertices) * uint64_t(instances);
        if (!m_drawTimes.dumpFolder.empty() && !m_drawTimes.bodies.count(psId)) m_drawTimes.bodies[psId] = ps->body;
        if (psObject && psId == psObject->id && !m_ps->name.empty() && !m_drawTimes.names.count(psId)) m_drawTimes.names[psId] = m_ps->name;
    }
    m_dirty = call.upVertices ? uint32_t(gfx_null::kDirtyStreams) : 0u;
    return kGfxOk;
}

} // namespace gfx_gl
