// OpenGL backend: the device's life, shaders, reset, present with the gamma ramp, the operations on memory and the
// queries.
#include "platform/gfx/gl_device.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/core/console.h"
#include "platform/gfx/gfx_format.h"
#include "platform/gfx/shader_compiler.h"

namespace gfx_gl {

namespace {

const char kPresentVertex[] =
    "#version 450\n"
    "void main() {\n"
    "    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);\n"
    "    gl_Position = vec4(p, 0.0, 1.0);\n}\n";
// The back buffer through the gamma ramp: each 8-bit channel value picks its ramp entry.
const char kPresentPixel[] =
    "#version 450\n"
    "layout(binding = 0) uniform sampler2D qx_back;\n"
    "layout(binding = 1) uniform sampler2D qx_ramp;\n"
    "layout(location = 0) out vec4 qx_colour;\n"
    "void main() {\n"
    "    vec4 c = texelFetch(qx_back, ivec2(gl_FragCoord.xy), 0);\n"
    "    ivec3 i = ivec3(floor(clamp(c.rgb, 0.0, 1.0) * 255.0 + 0.5));\n"
    "    qx_colour = vec4(texelFetch(qx_ramp, ivec2(i.r, 0), 0).r, texelFetch(qx_ramp, ivec2(i.g, 1), 0).r,\n"
    "                     texelFetch(qx_ramp, ivec2(i.b, 2), 0).r, 1.0);\n}\n";

// The compile or link status of a shader or program; its log appended on failure.
bool Built(GLuint object, bool program, std::string* log) {
    GLint ok = 0;
    (program ? glGetProgramiv : glGetShaderiv)(object, program ? GL_LINK_STATUS : GL_COMPILE_STATUS, &ok);
    if (ok) return true;
    char text[2048] = {};
    (program ? glGetProgramInfoLog : glGetShaderInfoLog)(object, sizeof text - 1, nullptr, text);
    *log += text;
    return false;
}

GLuint CompileStage(GLenum kind, const char* source, std::string* log) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    if (Built(s, false, log)) return s;
    glDeleteShader(s);
    return 0;
}

} // namespace

GLuint LinkSources(const char* vertex, const char* pixel, std::string* log) {
    GLuint vs = CompileStage(GL_VERTEX_SHADER, vertex, log);
    GLuint ps = vs ? CompileStage(GL_FRAGMENT_SHADER, pixel, log) : 0;
    if (!vs || !ps) {
        if (vs) glDeleteShader(vs);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, ps);
    glLinkProgram(p);
    glDeleteShader(vs);
    glDeleteShader(ps);
    if (Built(p, true, log)) return p;
    glDeleteProgram(p);
    return 0;
}

GlDevice::GlDevice(GfxSystem* system, const GfxPresentParameters& pp, const GfxCaps& caps, GlContext* context)
    : NullDevice(system, pp, caps), m_context(context), m_thread(std::this_thread::get_id()) {
    m_fixedVs[0] = FixedVertexShader(false);
    m_fixedVs[1] = FixedVertexShader(true);
    m_fixedPs = FixedPixelShader();
    m_fallbackVs = FallbackVertexShader();
    m_magentaPs = MagentaPixelShader();
    if (const char* every = std::getenv("QENTARA_GL_DRAW_TIMES")) m_drawTimes.every = uint32_t(std::max(0, std::atoi(every)));
    if (const char* every = std::getenv("QENTARA_GL_PASS_TIMES"); every && !m_drawTimes.every) {
        m_drawTimes.every = uint32_t(std::max(0, std::atoi(every)));
        m_drawTimes.byPass = m_drawTimes.every != 0;
    }
    if (const char* folder = std::getenv("QENTARA_GL_SHADER_DUMP")) m_drawTimes.dumpFolder = folder;
    if (const char* ms = std::getenv("QENTARA_GL_FRAME_EVENTS")) m_events.slowMs = std::max(0.0, std::atof(ms));
}

void GlDevice::PrintFrameEvents() {
    FrameEvents& e = m_events;
    if (e.links || e.images || e.buffers || e.uploads || e.slowDraws)
        ConsolePrint("gfx: frame %u events: links %u %.2f ms, textures made %u, uploads %u %llu bytes %.2f ms, buffers "
                     "made %u %llu bytes, slow draws %u %.2f ms%s\n",
                     GetPresentCount(), e.links, e.linkMs, e.images, e.uploads, (unsigned long long)e.uploadBytes,
                     e.uploadMs, e.buffers, (unsigned long long)e.bufferBytes, e.slowDraws, e.slowDrawMs,
                     e.slow.c_str());
    const double keep = e.slowMs;
    e = FrameEvents{};
    e.slowMs = keep;
}

namespace {
// The calling thread's processor time: a pass's own work on the frame thread, apart from its wait for the rasteriser.
double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
}  // namespace

void GlDevice::EndTimedPass() {
    DrawTimes& t = m_drawTimes;
    if (!t.byPass) return;
    const double thread = ThreadSeconds();
    glFinish();
    const auto end = std::chrono::steady_clock::now();
    if (t.passDraws) {
        DrawTimeEntry& e = t.entries[{t.passPs, t.passWidth, t.passHeight}];
        e.seconds += std::chrono::duration<double>(end - t.passStart).count();
        if (t.passThreadStart > 0.0) e.threadSeconds += thread - t.passThreadStart;
        ++e.draws;
        e.vertices += t.passVertices;
    }
    t.passPs = t.passDraws = 0;
    t.passVertices = 0;
    t.passStart = end;
    t.passThreadStart = ThreadSeconds();
}

void GlDevice::ReportDrawTimes() {
    DrawTimes& t = m_drawTimes;
    std::vector<std::pair<std::tuple<uint32_t, uint32_t, uint32_t>, DrawTimeEntry>> rows(t.entries.begin(), t.entries.end());
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second.seconds > b.second.seconds; });
    double drawn = 0.0;
    for (const auto& r : rows) drawn += r.second.seconds;
    const double perFrame = 1000.0 / double(std::max(1u, t.frames));
    ConsolePrint("gfx: %s times over %u frames: %s %.1f ms a frame, present %.1f ms\n", t.byPass ? "pass" : "draw",
                 t.frames, t.byPass ? "passes" : "draws", drawn * perFrame, t.presentSeconds * perFrame);
    for (size_t i = 0; i < rows.size() && i < 40; ++i) {
        const auto& [key, e] = rows[i];
        const uint32_t ps = std::get<0>(key);
        char thread[64] = "";
        if (t.byPass) std::snprintf(thread, sizeof thread, ", the frame thread %.2f ms", e.threadSeconds * perFrame);
        char name[32] = "copies";
        if (ps == 1) std::snprintf(name, sizeof name, "stretches");
        if (ps > 1 || !t.byPass) std::snprintf(name, sizeof name, "ps %u", ps);
        std::string label = name;
        if (auto n = t.names.find(ps); n != t.names.end() && (ps > 1 || !t.byPass)) label += " (" + n->second + ")";
        ConsolePrint("gfx:   %s%s into %u x %u: %.2f ms a frame%s, %.1f %s, %.0f vertices a frame\n",
                     t.byPass ? "passes from " : "", label.c_str(), std::get<1>(key), std::get<2>(key), e.seconds * perFrame,
                     thread, double(e.draws) / std::max(1u, t.frames), t.byPass ? "passes" : "draws",
                     double(e.vertices) / std::max(1u, t.frames));
        auto shader = t.bodies.find(ps);
        if (shader != t.bodies.end() &&
            std::find(t.dumped.begin(), t.dumped.end(), ps) == t.dumped.end()) {
            t.dumped.push_back(ps);
            const std::string path = t.dumpFolder + "/ps_" + std::to_string(ps) + ".glsl";
            if (FILE* f = std::fopen(path.c_str(), "w")) {
                std::fputs(shader->second.c_str(), f);
                std::fclose(f);
            }
        }
    }
    t.entries.clear();
    t.frames = 0;
    t.presentSeconds = 0.0;
}

GlDevice::~GlDevice() {
    m_context->MakeCurrent();
    // Objects that outlive the device keep no GL names of it.
    ClearBindings();
    CollectGarbage();
    for (auto& p : m_programs) glDeleteProgram(p.second.name);
    ReleaseFramebuffers();
    glDeleteFramebuffers(2, m_scratch);
    glDeleteSamplers(GLsizei(std::size(m_samplers)), m_samplers);
    GLuint buffers[3] = {m_streamVertices, m_streamIndices, m_streamUniforms};
    glDeleteBuffers(3, buffers);
    glDeleteVertexArrays(1, &m_vao);
    glDeleteProgram(m_presentProgram);
    glDeleteTextures(1, &m_gammaTexture);
    glDeleteTextures(1, &m_front);
    glDeleteFramebuffers(1, &m_frontFbo);
}

bool GlDevice::Start(std::string* why) {
    glCreateVertexArrays(1, &m_vao);
    glBindVertexArray(m_vao);
    glCreateSamplers(GLsizei(std::size(m_samplers)), m_samplers);
    for (uint32_t u = 0; u < std::size(m_samplers); ++u) {
        glBindSampler(u < kGfxPixelSamplers ? u : kVertexSamplerUnit0 + u - kGfxPixelSamplers, m_samplers[u]);
        for (uint32_t k = 0; k < kGfxSamplerStateCount; ++k) m_samplerApplied[u][k] = 0xFFFFFFFFu;
    }
    // Streaming buffers for user-pointer draws and constant blocks, written front to back and orphaned at the end.
    GLuint buffers[3];
    glCreateBuffers(3, buffers);
    m_streamVertices = buffers[0];
    m_streamIndices = buffers[1];
    m_streamUniforms = buffers[2];
    glNamedBufferData(m_streamVertices, 4 << 20, nullptr, GL_STREAM_DRAW);
    glNamedBufferData(m_streamIndices, 1 << 20, nullptr, GL_STREAM_DRAW);
    glNamedBufferData(m_streamUniforms, 4 << 20, nullptr, GL_STREAM_DRAW);
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &m_uniformAlign);
    if (m_uniformAlign < 16) m_uniformAlign = 16;
    m_anisotropy = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") || epoxy_gl_version() >= 46;
    glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    glFrontFace(GL_CCW);
    std::string log;
    m_presentProgram = LinkSources(kPresentVertex, kPresentPixel, &log);
    if (!m_presentProgram) {
        *why = "the present program does not build: " + log;
        return false;
    }
    glCreateTextures(GL_TEXTURE_2D, 1, &m_gammaTexture);
    glTextureStorage2D(m_gammaTexture, 1, GL_R16, 256, 3);
    glCreateFramebuffers(1, &m_frontFbo);
    m_context->SetSwapInterval(m_pp.presentationInterval == 1 ? 1 : 0);
    InvalidateGlState();
    if (glGetError() != GL_NO_ERROR) {
        *why = "OpenGL refused the device's objects";
        return false;
    }
    return true;
}

void GlDevice::InvalidateGlState() {
    m_dirty = gfx_null::kDirtyAll;
    std::fill(std::begin(m_boundTextures), std::end(m_boundTextures), 0xFFFFFFFFu);
    m_boundFramebuffer = 0;
    m_program = nullptr;
    m_layoutValid = false;
}

GfxResult GlDevice::Reset(GfxPresentParameters* pp) {
    ScopedLock l(m_deviceLock);
    if (m_activeQuery) {
        glEndQuery(GL_SAMPLES_PASSED);
        m_activeQuery = nullptr;
    }
    GfxResult r = NullDevice::Reset(pp);
    if (r == kGfxOk) {
        CollectGarbage();
        ReleaseFramebuffers();
        InvalidateGlState();
        m_context->SetSwapInterval(m_pp.presentationInterval == 1 ? 1 : 0);
    }
    return r;
}

template <class Iface>
GfxResult GlDevice::MakeShader(const uint32_t* function, uint32_t stage, Iface** out) {
    GfxResult r = stage == 0 ? NullDevice::CreateVertexShader(function, reinterpret_cast<GfxVertexShader**>(out))
                             : NullDevice::CreatePixelShader(function, reinterpret_cast<GfxPixelShader**>(out));
    if (r != kGfxOk) return r;
    auto* shader = static_cast<gfx_null::NullShader<Iface>*>(*out);
    auto* gl = new GlShader;
    gl->bin = m_bin;
    {
        ScopedLock l(m_deviceLock);
        gl->id = m_nextShaderId++;
    }
    // Code the translator cannot take is drawn with the magenta fallback, and said so once per shader.
    if (!TranslateShader(shader->code.data(), uint32_t(shader->code.size()), &gl->code))
        ConsolePrint("gfx: a %s shader cannot be translated (%s); it draws magenta\n", stage == 0 ? "vertex" : "pixel",
                     gl->code.error.c_str());
    shader->backend.reset(gl);
    return kGfxOk;
}

GfxResult GlDevice::CreateVertexShader(const uint32_t* function, GfxVertexShader** out) {
    return MakeShader<GfxVertexShader>(function, 0, out);
}

GfxResult GlDevice::CreatePixelShader(const uint32_t* function, GfxPixelShader** out) {
    return MakeShader<GfxPixelShader>(function, 1, out);
}

// ---- present

GfxResult GlDevice::Present(const GfxRect* src, const GfxRect* dst, void* window, const void* dirty) {
    ScopedLock l(m_deviceLock);
    if (src || dst || window || dirty) return gfx_null::Invalid("Present takes no rectangles, window or region");
    if (m_lost) return kGfxErrDeviceLost;
    CollectGarbage();
    const auto presentStart = std::chrono::steady_clock::now();
    EndTimedPass();
    if (m_drawTimes.every) glFinish();
    GLint level = 0, layer = -1;
    GlImage* back = SurfaceImage(m_backBuffer, &level, &layer);
    const uint32_t w = m_backBuffer->image.width, h = m_backBuffer->image.height;
    if (!m_front || m_frontWidth != w || m_frontHeight != h) {
        if (m_front) glDeleteTextures(1, &m_front);
        glCreateTextures(GL_TEXTURE_2D, 1, &m_front);
        glTextureStorage2D(m_front, 1, GL_RGBA8, GLsizei(w), GLsizei(h));
        glNamedFramebufferTexture(m_frontFbo, GL_COLOR_ATTACHMENT0, m_front, 0);
        m_frontWidth = w;
        m_frontHeight = h;
    }
    if (!m_gammaValid || std::memcmp(&m_gammaApplied, &m_gamma, sizeof m_gamma) != 0) {
        uint16_t rows[3][256];
        std::memcpy(rows[0], m_gamma.red, sizeof rows[0]);
        std::memcpy(rows[1], m_gamma.green, sizeof rows[1]);
        std::memcpy(rows[2], m_gamma.blue, sizeof rows[2]);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTextureSubImage2D(m_gammaTexture, 0, 0, 0, 256, 3, GL_RED, GL_UNSIGNED_SHORT, rows);
        m_gammaApplied = m_gamma;
        m_gammaValid = true;
        m_gammaIdentity = true;
        for (int i = 0; i < 256; ++i)
            m_gammaIdentity = m_gammaIdentity && m_gamma.red[i] == i * 257 && m_gamma.green[i] == i * 257 &&
                              m_gamma.blue[i] == i * 257;
    }
    if (m_windowAlphaBits < 0) {
        m_windowAlphaBits = 0;
        if (m_context->HasWindow())
            glGetNamedFramebufferAttachmentParameteriv(0, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE,
                                                       &m_windowAlphaBits);
    }
    // The front image is what a person sees: the back buffer through the gamma ramp. A ramp that keeps every
    // value (the ramp of a device nobody set one on) leaves the colours as they are and only makes the alpha
    // opaque: the front image is then a copy of the back buffer (of the front image's own format) whose alpha is
    // made opaque when it is read, shown as it is by a window without alpha.
    m_frontCopied = m_gammaIdentity && back && back->format && back->format->internal == GL_RGBA8 &&
                    m_windowAlphaBits == 0;
    if (m_frontCopied) {
        glCopyImageSubData(back->name, back->target, level, 0, 0, std::max(layer, 0), m_front, GL_TEXTURE_2D, 0, 0, 0,
                           0, GLsizei(w), GLsizei(h), 1);
    } else {
        DrawFrontImage(back);
    }
    if (m_context->HasWindow()) {
        int dw = 0, dh = 0;
        m_context->DrawableSize(&dw, &dh);
        // The window's first row is at the bottom.
        glBlitNamedFramebuffer(m_frontFbo, 0, 0, 0, GLint(w), GLint(h), 0, dh, dw, 0, GL_COLOR_BUFFER_BIT,
                               (uint32_t(dw) == w && uint32_t(dh) == h) ? GL_NEAREST : GL_LINEAR);
        m_context->Swap();
    } else {
        glFlush();
    }
    InvalidateGlState();
    for (uint32_t u = 0; u < std::size(m_samplers); ++u) m_samplerApplied[u][0] = 0xFFFFFFFFu;
    m_presentedOnce = true;
    if (m_drawTimes.every) {
        glFinish();
        m_drawTimes.presentSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - presentStart).count();
        if (++m_drawTimes.frames >= m_drawTimes.every) ReportDrawTimes();
    }
    if (m_events.slowMs > 0.0) PrintFrameEvents();
    FinishPresent();
    return kGfxOk;
}

void GlDevice::DrawFrontImage(GlImage* back) {
    const uint32_t w = m_frontWidth, h = m_frontHeight;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_frontFbo);
    glViewport(0, 0, GLsizei(w), GLsizei(h));
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    for (uint32_t i = 0; i < 6; ++i) glDisable(GL_CLIP_DISTANCE0 + i);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glUseProgram(m_presentProgram);
    glBindTextureUnit(0, back ? back->name : 0);
    glBindTextureUnit(1, m_gammaTexture);
    glBindSampler(0, 0);
    glBindSampler(1, 0);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindSampler(0, m_samplers[0]);
    glBindSampler(1, m_samplers[1]);
}

GfxResult GlDevice::GetFrontBufferData(uint32_t chain, GfxSurface* dstIface) {
    ScopedLock l(m_deviceLock);
    auto* dst = static_cast<NullSurface*>(dstIface);
    if (chain != 0 || !dst) return gfx_null::Invalid("GetFrontBufferData needs swap chain 0 and a surface");
    if (!m_presentedOnce) return kGfxErrNotAvailable;
    if (dst->Pool() != kGfxPoolSystemMem || dst->image.format != kGfxFmtA8R8G8B8 || dst->image.width != m_frontWidth ||
        dst->image.height != m_frontHeight)
        return gfx_null::Invalid("GetFrontBufferData needs a system-memory A8R8G8B8 surface of the presented size");
    if (dst->Locked()) return gfx_null::Invalid("GetFrontBufferData destination is locked");
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, GLint(dst->image.pitch / 4));
    uint8_t* bits = dst->image.Overwrite();
    glGetTextureImage(m_front, 0, GL_BGRA, GL_UNSIGNED_BYTE, GLsizei(dst->image.Size()), bits);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (m_frontCopied)
        for (uint32_t y = 0; y < m_frontHeight; ++y)
            for (uint32_t x = 0; x < m_frontWidth; ++x) bits[size_t(y) * dst->image.pitch + x * 4 + 3] = 0xFF;
    return kGfxOk;
}

// ---- operations on memory

void GlDevice::ApplyClear(uint32_t count, const GfxRect* rects, uint32_t flags, uint32_t color, float z, uint32_t stencil) {
    CollectGarbage();
    BindTargets();
    const GfxRect clip = ClipRect();
    float rgba[4];
    GfxColorToFloats(color, rgba);
    // Clears write every channel, depth and stencil bit whatever the masks.
    for (uint32_t i = 0; i < kGfxMaxRenderTargets; ++i) glColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMaskSeparate(GL_FRONT_AND_BACK, 0xFF);
    glEnable(GL_SCISSOR_TEST);
    const uint32_t regions = count ? count : 1;
    if (GlImage* s = (flags & (kGfxClearZBuffer | kGfxClearStencil)) ? BoundStencilImage() : nullptr) {
        const bool whole = !count && clip.left <= 0 && clip.top <= 0 && clip.right >= GLint(s->width) &&
                           clip.bottom >= GLint(s->height);
        const bool toZero = (flags & kGfxClearStencil) && (stencil & 255) == 0;
        if (s->stencilZero && (stencil & 255) == 0 && (flags & kGfxClearZBuffer)) flags |= kGfxClearStencil;
        else if (s->stencilZero && toZero) flags &= ~kGfxClearStencil;
        if (flags & kGfxClearStencil) s->stencilZero = (s->stencilZero || whole) && (stencil & 255) == 0;
    }
    for (uint32_t k = 0; k < regions; ++k) {
        GfxRect r = clip;
        if (count) {
            r.left = std::max(rects[k].left, clip.left); r.top = std::max(rects[k].top, clip.top);
            r.right = std::min(rects[k].right, clip.right); r.bottom = std::min(rects[k].bottom, clip.bottom);
        }
        if (r.right <= r.left || r.bottom <= r.top) continue;
        glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
        if (flags & kGfxClearTarget)
            for (uint32_t i = 0; i < kGfxMaxRenderTargets; ++i)
                if (m_renderTargets[i] && !GfxIsCompressedFormat(m_renderTargets[i]->image.format))
                    glClearBufferfv(GL_COLOR, GLint(i), rgba);
        const bool depth = (flags & kGfxClearZBuffer) != 0, sten = (flags & kGfxClearStencil) != 0;
        if (depth && sten) glClearBufferfi(GL_DEPTH_STENCIL, 0, z, GLint(stencil & 255));
        else if (depth) glClearBufferfv(GL_DEPTH, 0, &z);
        else if (sten) {
            GLint s = GLint(stencil & 255);
            glClearBufferiv(GL_STENCIL, 0, &s);
        }
    }
    m_dirty |= gfx_null::kDirtyRenderStates | gfx_null::kDirtyViewport;
}

void GlDevice::ApplyStretch(NullSurface* src, const GfxRect& sr, NullSurface* dst, const GfxRect& dr, uint32_t filter) {
    CollectGarbage();
    const bool same = sr.right - sr.left == dr.right - dr.left && sr.bottom - sr.top == dr.bottom - dr.top;
    // Timed by passes, a blit is a pass of its own ("copies" or "stretches into" its destination's size), apart
    // from the draws before and after it.
    DrawTimes& t = m_drawTimes;
    if (t.byPass) {
        EndTimedPass();
        t.passDraws = 1;
        t.passPs = same ? 0 : 1;
        t.passWidth = dst->image.width;
        t.passHeight = dst->image.height;
    }
    GLuint read = ScratchFramebuffer(0, src, false), draw = ScratchFramebuffer(1, dst, false);
    glDisable(GL_SCISSOR_TEST);
    glBlitNamedFramebuffer(read, draw, sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom,
                           GL_COLOR_BUFFER_BIT, filter == kGfxTexfLinear && !same ? GL_LINEAR : GL_NEAREST);
    m_dirty |= gfx_null::kDirtyViewport;
    if (t.byPass) EndTimedPass();
}

GlImage* GlDevice::BoundStencilImage() {
    if (!m_depth) return nullptr;
    GLint level = 0, layer = -1;
    GlImage* image = SurfaceImage(m_depth, &level, &layer);
    return image && image->format && image->format->stencil && image->levels == 1 && image->faces == 1 ? image
                                                                                                       : nullptr;
}

void GlDevice::ApplyDepthCopy(NullSurface* src, NullSurface* dst) {
    CollectGarbage();
    GLuint read = ScratchFramebuffer(0, src, true), draw = ScratchFramebuffer(1, dst, true);
    GLint level = 0, layer = -1;
    if (GlImage* to = SurfaceImage(dst, &level, &layer)) to->stencilZero = false;
    glDisable(GL_SCISSOR_TEST);
    const GLint w = GLint(src->image.width), h = GLint(src->image.height);
    GLbitfield bits = GL_DEPTH_BUFFER_BIT;
    const GlFormat* f = FindGlFormat(src->image.format);
    if (f && f->stencil) bits |= GL_STENCIL_BUFFER_BIT;
    glBlitNamedFramebuffer(read, draw, 0, 0, w, h, 0, 0, w, h, bits, GL_NEAREST);
    m_dirty |= gfx_null::kDirtyViewport;
}

GfxResult GlDevice::ApplyReadTarget(NullSurface* rt, NullSurface* dst) {
    return ReadInto(rt, &dst->image) ? kGfxOk : kGfxErrInvalidCall;
}

void GlDevice::ApplyColorFill(NullSurface* s, const GfxRect& r, uint32_t color) {
    CollectGarbage();
    GLuint fbo = ScratchFramebuffer(1, s, false);
    float rgba[4];
    GfxColorToFloats(color, rgba);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_SCISSOR_TEST);
    glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
    glClearNamedFramebufferfv(fbo, GL_COLOR, 0, rgba);
    m_dirty |= gfx_null::kDirtyRenderStates | gfx_null::kDirtyViewport;
}

// ---- occlusion queries: one GL query counts at a time

void GlDevice::BeginOcclusion(NullQuery* q) {
    NullDevice::BeginOcclusion(q);
    auto* gl = static_cast<GlQuery*>(q->backend.get());
    if (!gl) {
        gl = new GlQuery;
        gl->bin = m_bin;
        glGenQueries(1, &gl->name);
        q->backend.reset(gl);
    }
    if (m_activeQuery == q) {
        glEndQuery(GL_SAMPLES_PASSED);
        m_activeQuery = nullptr;
    }
    // A second query begun while one counts answers 0.
    gl->counted = !m_activeQuery && !m_lost;
    if (!gl->counted) return;
    glBeginQuery(GL_SAMPLES_PASSED, gl->name);
    m_activeQuery = q;
}

void GlDevice::EndOcclusion(NullQuery* q) {
    NullDevice::EndOcclusion(q);
    if (m_activeQuery != q) return;
    glEndQuery(GL_SAMPLES_PASSED);
    m_activeQuery = nullptr;
}

void GlDevice::Forget(NullQuery* q) {
    if (m_activeQuery == q) {
        if (std::this_thread::get_id() == m_thread) glEndQuery(GL_SAMPLES_PASSED);
        m_activeQuery = nullptr;
    }
    NullDevice::Forget(q);
}

bool GlDevice::QueryAnswer(NullQuery* q, bool flush, uint32_t* value) {
    if (!NullDevice::QueryAnswer(q, flush, value)) return false;
    if (q->type != kGfxQueryOcclusion) return true;
    auto* gl = static_cast<GlQuery*>(q->backend.get());
    *value = 0;
    if (gl && gl->counted && std::this_thread::get_id() == m_thread) {
        GLuint samples = 0;
        glGetQueryObjectuiv(gl->name, GL_QUERY_RESULT, &samples);
        *value = samples;
    }
    return true;
}

} // namespace gfx_gl
