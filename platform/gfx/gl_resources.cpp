// OpenGL backend: formats, the GL copies of textures, surfaces and buffers, and framebuffers.
#include <algorithm>
#include <cstring>

#include "app/core/console.h"
#include "platform/gfx/gfx_format.h"
#include "platform/gfx/gl_device.h"

namespace gfx_gl {

namespace {

constexpr GLint kR = GL_RED, kG = GL_GREEN, kB = GL_BLUE, kA = GL_ALPHA, k0 = GL_ZERO, k1 = GL_ONE;

// The system-memory layouts match GL's packed types: A8R8G8B8 is B, G, R, A in memory (GL_BGRA bytes), the 16-bit
// formats are GL's _REV packings read as BGRA, DXT blocks are S3TC blocks, D24S8 is depth above the stencil byte.
const GlFormat kFormats[] = {
    {kGfxFmtA8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, false, false, false, {kR, kG, kB, kA}},
    {kGfxFmtX8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, false, false, false, {kR, kG, kB, k1}},
    {kGfxFmtA8B8G8R8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false, false, false, {kR, kG, kB, kA}},
    {kGfxFmtR5G6B5, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false, false, false, {kR, kG, kB, k1}},
    {kGfxFmtX1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false, false, false, {kR, kG, kB, k1}},
    {kGfxFmtA1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false, false, false, {kR, kG, kB, kA}},
    {kGfxFmtA4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false, false, false, {kR, kG, kB, kA}},
    {kGfxFmtA2R10G10B10, GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, false, false, false, {kR, kG, kB, kA}},
    {kGfxFmtA8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, false, false, false, {k0, k0, k0, kR}},
    {kGfxFmtL8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, false, false, false, {kR, kR, kR, k1}},
    {kGfxFmtV8U8, GL_RG8_SNORM, GL_RG, GL_BYTE, false, false, false, {kR, kG, k1, k1}},
    {kGfxFmtA16B16G16R16F, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, false, false, false, {kR, kG, kB, kA}},
    {kGfxFmtR32F, GL_R32F, GL_RED, GL_FLOAT, false, false, false, {kR, k1, k1, k1}},
    {kGfxFmtG32R32F, GL_RG32F, GL_RG, GL_FLOAT, false, false, false, {kR, kG, k1, k1}},
    {kGfxFmtA32B32G32R32F, GL_RGBA32F, GL_RGBA, GL_FLOAT, false, false, false, {kR, kG, kB, kA}},
    {kGfxFmtDXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, true, false, false, {kR, kG, kB, kA}},
    {kGfxFmtDXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true, false, false, {kR, kG, kB, kA}},
    {kGfxFmtDXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true, false, false, {kR, kG, kB, kA}},
    // Depth: sampled depth textures give the depth in every channel.
    {kGfxFmtD16, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, false, true, false, {kR, kR, kR, kR}},
    {kGfxFmtD24X8, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, false, true, false, {kR, kR, kR, kR}},
    {kGfxFmtD24S8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, false, true, true, {kR, kR, kR, kR}},
    {kGfxFmtINTZ, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, false, true, true, {kR, kR, kR, kR}},
    {kGfxFmtRAWZ, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, false, true, true, {kR, kR, kR, kR}},
    {kGfxFmtDF24, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, false, true, false, {kR, kR, kR, kR}},
    {kGfxFmtDF16, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, false, true, false, {kR, kR, kR, kR}},
};

// Where a surface lies in its texture: face and level.
bool LevelOf(NullTextureBase* t, NullSurface* s, uint32_t* face, uint32_t* level) {
    for (size_t i = 0; i < t->surfaces.size(); ++i)
        if (t->surfaces[i] == s) {
            *face = uint32_t(i) / t->levels;
            *level = uint32_t(i) % t->levels;
            return true;
        }
    return false;
}

NullTextureBase* ContainerOf(NullSurface* s) { return dynamic_cast<NullTextureBase*>(s->Container()); }

} // namespace

const GlFormat* FindGlFormat(uint32_t format) {
    for (const GlFormat& f : kFormats)
        if (f.format == format) return &f;
    return nullptr;
}

void GlGarbage::Discard(GLenum kind, GLuint name) {
    if (!name) return;
    ScopedLock l(lock);
    names.emplace_back(kind, name);
    if (kind == GL_TEXTURE) images = true;
}

GlImage::~GlImage() { bin->Discard(GL_TEXTURE, name); }
GlBuffer::~GlBuffer() { bin->Discard(GL_BUFFER, name); }
GlQuery::~GlQuery() { bin->Discard(GL_QUERY, name); }

GlShader::~GlShader() {
    ScopedLock l(bin->lock);
    bin->shaders.push_back(id);
}

void GlDevice::CollectGarbage() {
    std::vector<std::pair<GLenum, GLuint>> garbage;
    std::vector<uint32_t> shaders;
    bool images;
    {
        ScopedLock l(m_bin->lock);
        garbage.swap(m_bin->names);
        shaders.swap(m_bin->shaders);
        images = m_bin->images;
        m_bin->images = false;
    }
    // Framebuffers name the textures they draw into; a texture that goes takes them all with it.
    if (images) ReleaseFramebuffers();
    for (auto& g : garbage) {
        if (g.first == GL_TEXTURE) glDeleteTextures(1, &g.second);
        else if (g.first == GL_BUFFER) glDeleteBuffers(1, &g.second);
        else if (g.first == GL_QUERY) glDeleteQueries(1, &g.second);
    }
    for (uint32_t id : shaders)
        for (auto it = m_programs.begin(); it != m_programs.end();) {
            if (it->first.first == id || it->first.second == id) {
                if (m_program == &it->second) m_program = nullptr;
                glDeleteProgram(it->second.name);
                it = m_programs.erase(it);
            } else {
                ++it;
            }
        }
}

void GlDevice::ReleaseFramebuffers() {
    for (auto& f : m_framebuffers) glDeleteFramebuffers(1, &f.second);
    m_framebuffers.clear();
    m_boundFramebuffer = 0;
    m_dirty |= gfx_null::kDirtyTargets;
}

GlImage* GlDevice::MakeImage(uint32_t format, uint32_t w, uint32_t h, uint32_t levels, uint32_t faces) {
    const GlFormat* f = FindGlFormat(format);
    if (!f) {
        ConsolePrint("gfx: format %u has no OpenGL form\n", format);
        return nullptr;
    }
    auto* image = new GlImage;
    image->bin = m_bin;
    image->format = f;
    image->width = w;
    image->height = h;
    image->levels = levels;
    image->faces = faces;
    image->target = faces == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    if (m_events.slowMs > 0.0) ++m_events.images;
    glCreateTextures(image->target, 1, &image->name);
    glTextureStorage2D(image->name, GLsizei(levels), f->internal, GLsizei(w), GLsizei(h));
    glTextureParameteriv(image->name, GL_TEXTURE_SWIZZLE_RGBA, f->swizzle);
    if (f->depth) glTextureParameteri(image->name, GL_TEXTURE_COMPARE_MODE, GL_NONE);
    image->dirty.assign(size_t(levels) * faces, 0);
    return image;
}

void GlDevice::Upload(GlImage* image, const std::vector<NullSurface*>& surfaces) {
    if (!image->anyDirty) return;
    image->anyDirty = false;
    image->stencilZero = false;
    const double uploadStart = m_events.slowMs > 0.0 ? ThreadMs() : 0.0;
    struct Timed {
        GlDevice* d;
        double start;
        ~Timed() {
            if (d->m_events.slowMs > 0.0) d->m_events.uploadMs += ThreadMs() - start;
        }
    } timed{this, uploadStart};
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (size_t i = 0; i < image->dirty.size() && i < surfaces.size(); ++i) {
        if (!image->dirty[i]) continue;
        image->dirty[i] = 0;
        gfx_null::Image& im = surfaces[i]->image;
        if (m_events.slowMs > 0.0) {
            ++m_events.uploads;
            m_events.uploadBytes += im.Size();
        }
        const GLint level = GLint(i % image->levels), face = GLint(i / image->levels);
        const GlFormat* f = image->format;
        if (f->compressed) {
            const GLsizei bytes = GLsizei(size_t(im.pitch) * GfxFormatRows(im.format, im.height));
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            if (image->faces == 6)
                glCompressedTextureSubImage3D(image->name, level, 0, 0, face, GLsizei(im.width), GLsizei(im.height), 1,
                                              f->internal, bytes, im.ReadData());
            else
                glCompressedTextureSubImage2D(image->name, level, 0, 0, GLsizei(im.width), GLsizei(im.height),
                                              f->internal, bytes, im.ReadData());
            continue;
        }
        const uint32_t bpp = std::max(1u, GfxGetFormatInfo(im.format).bitsPerPixel / 8);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(im.pitch / bpp));
        if (image->faces == 6)
            glTextureSubImage3D(image->name, level, 0, 0, face, GLsizei(im.width), GLsizei(im.height), 1, f->pixelFormat,
                                f->pixelType, im.ReadData());
        else
            glTextureSubImage2D(image->name, level, 0, 0, GLsizei(im.width), GLsizei(im.height), f->pixelFormat,
                                f->pixelType, im.ReadData());
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

GlImage* GlDevice::TextureImage(NullTextureBase* t) {
    auto* image = static_cast<GlImage*>(t->backend.get());
    if (!image) {
        image = MakeImage(t->format, t->width, t->height, t->levels, t->faces);
        if (!image) return nullptr;
        t->backend.reset(image);
        // Contents given before the first use (a managed texture filled at load) go up now.
        std::fill(image->dirty.begin(), image->dirty.end(), 1);
        image->anyDirty = true;
    }
    Upload(image, t->surfaces);
    return image;
}

GlImage* GlDevice::SurfaceImage(NullSurface* s, GLint* level, GLint* layer) {
    *level = 0;
    *layer = -1;
    if (NullTextureBase* t = ContainerOf(s)) {
        uint32_t face = 0, l = 0;
        if (!LevelOf(t, s, &face, &l)) return nullptr;
        *level = GLint(l);
        if (t->faces == 6) *layer = GLint(face);
        return TextureImage(t);
    }
    auto* image = static_cast<GlImage*>(s->backend.get());
    if (!image) {
        image = MakeImage(s->image.format, s->image.width, s->image.height, 1, 1);
        if (!image) return nullptr;
        s->backend.reset(image);
        // A plain surface's zeroed contents become GL's; render targets start as GL has them.
        image->dirty[0] = !(s->Usage() & (kGfxUsageRenderTarget | kGfxUsageDepthStencil));
        image->anyDirty = image->dirty[0] != 0;
    }
    Upload(image, {s});
    return image;
}

void GlDevice::SurfaceWritten(NullSurface* s) {
    if (NullTextureBase* t = ContainerOf(s)) {
        auto* image = static_cast<GlImage*>(t->backend.get());
        uint32_t face = 0, level = 0;
        if (image && LevelOf(t, s, &face, &level)) {
            image->dirty[face * t->levels + level] = 1;
            image->anyDirty = true;
        }
        return;
    }
    auto* image = static_cast<GlImage*>(s->backend.get());
    if (image) {
        image->dirty[0] = 1;
        image->anyDirty = true;
    }
}

void GlDevice::SurfaceReading(NullSurface* s) {
    // Render targets are drawn in GL: a lockable one is read back first (on the device's thread only).
    if ((s->Usage() & kGfxUsageRenderTarget) && std::this_thread::get_id() == m_thread) Download(s);
}

void GlDevice::Download(NullSurface* s) { ReadInto(s, &s->image); }

bool GlDevice::ReadInto(NullSurface* s, gfx_null::Image* into) {
    GLint level = 0, layer = -1;
    GlImage* image = SurfaceImage(s, &level, &layer);
    if (!image || image->format->compressed) return false;
    const uint32_t bpp = std::max(1u, GfxGetFormatInfo(into->format).bitsPerPixel / 8);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, GLint(into->pitch / bpp));
    glGetTextureSubImage(image->name, level, 0, 0, layer < 0 ? 0 : layer, GLsizei(into->width), GLsizei(into->height), 1,
                         image->format->pixelFormat, image->format->pixelType, GLsizei(into->Size()), into->Overwrite());
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    return true;
}

void GlDevice::BufferWritten(NullBuffer* b, uint32_t offset, uint32_t size) {
    auto* buffer = static_cast<GlBuffer*>(b->backend.get());
    if (!buffer || size == 0) return;
    const uint32_t end = offset + size;
    if (buffer->dirtyBegin == buffer->dirtyEnd) {
        buffer->dirtyBegin = offset;
        buffer->dirtyEnd = end;
    } else {
        buffer->dirtyBegin = std::min(buffer->dirtyBegin, offset);
        buffer->dirtyEnd = std::max(buffer->dirtyEnd, end);
    }
}

GlBuffer* GlDevice::BufferObject(NullBuffer* b) {
    auto* buffer = static_cast<GlBuffer*>(b->backend.get());
    if (!buffer) {
        buffer = new GlBuffer;
        buffer->bin = m_bin;
        buffer->size = uint32_t(b->bytes.size());
        if (m_events.slowMs > 0.0) {
            ++m_events.buffers;
            m_events.bufferBytes += buffer->size;
        }
        glCreateBuffers(1, &buffer->name);
        glNamedBufferStorage(buffer->name, GLsizeiptr(buffer->size), b->bytes.data(), GL_DYNAMIC_STORAGE_BIT);
        b->backend.reset(buffer);
        return buffer;
    }
    if (buffer->dirtyEnd > buffer->dirtyBegin) {
        const uint32_t end = std::min(buffer->dirtyEnd, buffer->size);
        if (end > buffer->dirtyBegin)
            glNamedBufferSubData(buffer->name, GLintptr(buffer->dirtyBegin), GLsizeiptr(end - buffer->dirtyBegin),
                                 b->bytes.data() + buffer->dirtyBegin);
        buffer->dirtyBegin = buffer->dirtyEnd = 0;
    }
    return buffer;
}

void GlDevice::Attach(GLuint fbo, GLenum point, NullSurface* s) {
    if (!s) {
        glNamedFramebufferTexture(fbo, point == GL_DEPTH_ATTACHMENT ? GL_DEPTH_STENCIL_ATTACHMENT : point, 0, 0);
        return;
    }
    GLint level = 0, layer = -1;
    GlImage* image = SurfaceImage(s, &level, &layer);
    if (!image) return;
    if (image->format->stencil && point == GL_DEPTH_ATTACHMENT) point = GL_DEPTH_STENCIL_ATTACHMENT;
    if (layer >= 0) glNamedFramebufferTextureLayer(fbo, point, image->name, level, layer);
    else glNamedFramebufferTexture(fbo, point, image->name, level);
}

void GlDevice::BindTargets() {
    GLuint names[5] = {};
    GLint level0 = 0, layer0 = -1;
    for (uint32_t i = 0; i < kGfxMaxRenderTargets; ++i) {
        if (!m_renderTargets[i]) continue;
        GLint level = 0, layer = -1;
        GlImage* image = SurfaceImage(m_renderTargets[i], &level, &layer);
        names[i] = image ? image->name : 0;
        if (i == 0) { level0 = level; layer0 = layer; }
    }
    if (m_depth) {
        GLint level = 0, layer = -1;
        GlImage* image = SurfaceImage(m_depth, &level, &layer);
        names[4] = image ? image->name : 0;
    }
    // Levels and faces of targets other than 0 take part in the key through their surfaces' names only: the
    // renderer binds level 0 of its extra targets.
    auto key = std::make_tuple(names[0], names[1], names[2], names[3], names[4], level0, layer0);
    auto it = m_framebuffers.find(key);
    GLuint fbo;
    if (it == m_framebuffers.end()) {
        glCreateFramebuffers(1, &fbo);
        GLenum buffers[kGfxMaxRenderTargets];
        uint32_t n = 0;
        for (uint32_t i = 0; i < kGfxMaxRenderTargets; ++i) {
            Attach(fbo, GL_COLOR_ATTACHMENT0 + i, m_renderTargets[i]);
            buffers[i] = m_renderTargets[i] ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
            if (m_renderTargets[i]) n = i + 1;
        }
        if (m_depth) Attach(fbo, GL_DEPTH_ATTACHMENT, m_depth);
        glNamedFramebufferDrawBuffers(fbo, GLsizei(n ? n : 1), buffers);
        const GLenum status = glCheckNamedFramebufferStatus(fbo, GL_DRAW_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE) ConsolePrint("gfx: render targets incomplete (0x%x)\n", status);
        m_framebuffers[key] = fbo;
    } else {
        fbo = it->second;
    }
    m_targetCount = 0;
    for (uint32_t i = 0; i < kGfxMaxRenderTargets; ++i)
        if (m_renderTargets[i]) m_targetCount = i + 1;
    if (fbo != m_boundFramebuffer) {
        EndTimedPass();
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        m_boundFramebuffer = fbo;
    }
}

GLuint GlDevice::ScratchFramebuffer(int which, NullSurface* s, bool depth) {
    GLuint& fbo = m_scratch[which];
    if (!fbo) glCreateFramebuffers(1, &fbo);
    Attach(fbo, GL_COLOR_ATTACHMENT0, depth ? nullptr : s);
    Attach(fbo, GL_DEPTH_ATTACHMENT, depth ? s : nullptr);
    glNamedFramebufferReadBuffer(fbo, depth ? GL_NONE : GL_COLOR_ATTACHMENT0);
    GLenum buffer = depth ? GL_NONE : GL_COLOR_ATTACHMENT0;
    glNamedFramebufferDrawBuffers(fbo, 1, &buffer);
    return fbo;
}

} // namespace gfx_gl
