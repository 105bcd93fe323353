#pragma once
// OpenGL backend: the device. It is the null device (every call checked, every state and system-memory copy kept
// the same way) with the work carried out in OpenGL 4.5: resources get GL copies on first use and are uploaded
// when their system-memory copy was written; render targets live in GL and are read back on request; state is
// applied when a draw needs it. Render targets are stored top row first, so rendering flips y (see gl_shader.h).
// Files: gl_device.cpp (life, present, reset, copies, queries), gl_resources.cpp (formats, textures, buffers,
// framebuffers), gl_draw.cpp (state, programs, draws), gl_shader.cpp (translation), gl_system.cpp (system).
#include <epoxy/gl.h>

#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/gfx/gl_context.h"
#include "platform/gfx/gl_shader.h"
#include "platform/gfx/null_device.h"

namespace gfx_gl {

using gfx_null::BackendObject;
using gfx_null::DrawCall;
using gfx_null::NullBuffer;
using gfx_null::NullQuery;
using gfx_null::NullSurface;
using gfx_null::NullTextureBase;

class GlDevice;

// GL names of objects freed on any thread, deleted on the device's thread at its next draw or present. Shared with
// the objects, so one that outlives its device drops its names.
struct GlGarbage {
    CriticalSection lock;
    std::vector<std::pair<GLenum, GLuint>> names;
    std::vector<uint32_t> shaders;
    bool images = false;
    void Discard(GLenum kind, GLuint name);
};

// How a format is held in GL, and how its system-memory bytes are read and written.
struct GlFormat {
    uint32_t format = 0;
    GLenum internal = 0, pixelFormat = 0, pixelType = 0;
    bool compressed = false, depth = false, stencil = false;
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
};
// Null for a format the backend does not hold.
const GlFormat* FindGlFormat(uint32_t format);

// The GL copy of a texture (every face and level) or of a surface of its own.
struct GlImage final : BackendObject {
    std::shared_ptr<GlGarbage> bin;
    GLuint name = 0;
    GLenum target = GL_TEXTURE_2D;
    const GlFormat* format = nullptr;
    uint32_t width = 0, height = 0, levels = 1, faces = 1;
    std::vector<uint8_t> dirty; // per face * levels + level: the system-memory copy is newer
    bool anyDirty = false;
    // Every stencil value of the image is 0: a clear of it to 0 wrote it all and nothing wrote the stencil
    // since. A clear of the depth alone then clears both, and a clear of the stencil alone to 0 is left out (a
    // software rasteriser clears one of the two packed values pixel by pixel, both at once as a fill).
    bool stencilZero = false;
    ~GlImage() override;
};

struct GlBuffer final : BackendObject {
    std::shared_ptr<GlGarbage> bin;
    GLuint name = 0;
    uint32_t size = 0;
    uint32_t dirtyBegin = 0, dirtyEnd = 0; // bytes of the system-memory copy not yet uploaded
    ~GlBuffer() override;
};

struct GlShader final : BackendObject {
    std::shared_ptr<GlGarbage> bin;
    uint32_t id = 0;
    TranslatedShader code;
    ~GlShader() override;
};

struct GlQuery final : BackendObject {
    std::shared_ptr<GlGarbage> bin;
    GLuint name = 0;
    bool counted = false;   // a GL query was run for the last begin/end pair
    ~GlQuery() override;
};

class GlDevice final : public gfx_null::NullDevice {
public:
    GlDevice(GfxSystem* system, const GfxPresentParameters& pp, const GfxCaps& caps, GlContext* context);
    ~GlDevice() override;
    // Makes the GL objects the device draws with; false with the reason.
    bool Start(std::string* why);

    GfxResult Reset(GfxPresentParameters* pp) override;
    GfxResult Present(const GfxRect* src, const GfxRect* dst, void* window, const void* dirty) override;
    GfxResult CreateVertexShader(const uint32_t* function, GfxVertexShader** out) override;
    GfxResult CreatePixelShader(const uint32_t* function, GfxPixelShader** out) override;
    GfxResult GetFrontBufferData(uint32_t chain, GfxSurface* dst) override;
    GfxInspection* GetInspection() override { return nullptr; }

    void SurfaceWritten(NullSurface* s) override;
    void SurfaceReading(NullSurface* s) override;
    void BufferWritten(NullBuffer* b, uint32_t offset, uint32_t size) override;
    bool QueryAnswer(NullQuery* q, bool flush, uint32_t* value) override;
    void BeginOcclusion(NullQuery* q) override;
    void EndOcclusion(NullQuery* q) override;

    void Forget(NullQuery* q) override;

protected:
    void ApplyClear(uint32_t count, const GfxRect* rects, uint32_t flags, uint32_t color, float z,
                    uint32_t stencil) override;
    // The bound depth surface's image when it holds a stencil, else null.
    GlImage* BoundStencilImage();
    void ApplyStretch(NullSurface* src, const GfxRect& sr, NullSurface* dst, const GfxRect& dr, uint32_t filter) override;
    void ApplyDepthCopy(NullSurface* src, NullSurface* dst) override;
    GfxResult ApplyReadTarget(NullSurface* rt, NullSurface* dst) override;
    void ApplyColorFill(NullSurface* s, const GfxRect& r, uint32_t color) override;
    GfxResult Submit(const DrawCall& call) override;

private:
    struct Program {
        GLuint name = 0;
        const TranslatedShader* vs = nullptr;
        const TranslatedShader* ps = nullptr;
    };
    // A surface's GL image, level and layer (cube face); created and brought up to date.
    GlImage* SurfaceImage(NullSurface* s, GLint* level, GLint* layer);
    GlImage* TextureImage(NullTextureBase* t);
    GlImage* MakeImage(uint32_t format, uint32_t w, uint32_t h, uint32_t levels, uint32_t faces);
    void Upload(GlImage* image, const std::vector<NullSurface*>& surfaces);
    GlBuffer* BufferObject(NullBuffer* b);
    void Attach(GLuint fbo, GLenum point, NullSurface* s);
    // The framebuffer of the bound render targets and depth surface.
    void BindTargets();
    void ReleaseFramebuffers();
    void CollectGarbage();
    // Reads a GL-held surface into its system-memory copy, or into an image of its size and format.
    void Download(NullSurface* s);
    bool ReadInto(NullSurface* s, gfx_null::Image* into);
    GLuint ScratchFramebuffer(int which, NullSurface* s, bool depth);

    // Draws (gl_draw.cpp).
    void ApplyRenderStates();
    void ApplyViewport();
    void ApplySamplers();
    void ApplyFixedBlock(bool fixedVertex);
    bool ApplyVertexLayout(const DrawCall& call, const Program& program, uint32_t* upBase);
    void ApplyConstants(const Program& program);
    bool UniformBindingsCurrent(const Program& program) const;
    GfxResult SubmitDraw(const DrawCall& call);
    Program* ProgramFor(uint32_t vsId, const TranslatedShader* vs, uint32_t psId, const TranslatedShader* ps);
    GLuint Link(const TranslatedShader& vs, const TranslatedShader& ps, std::string* log);
    uint32_t StreamUpload(GLuint buffer, uint32_t* head, uint32_t capacity, const void* data, uint32_t size, uint32_t align);
    template <class Iface>
    GfxResult MakeShader(const uint32_t* function, uint32_t stage, Iface** out);
    void InvalidateGlState();

    GlContext* m_context;
    std::thread::id m_thread;
    std::shared_ptr<GlGarbage> m_bin = std::make_shared<GlGarbage>();

    GLuint m_vao = 0;
    GLuint m_samplers[kGfxPixelSamplers + kGfxVertexSamplers] = {};
    uint32_t m_samplerApplied[kGfxPixelSamplers + kGfxVertexSamplers][kGfxSamplerStateCount] = {};
    GLuint m_boundTextures[kGfxPixelSamplers + kGfxVertexSamplers] = {};
    GLuint m_streamVertices = 0, m_streamIndices = 0, m_streamUniforms = 0;
    uint32_t m_streamVertexHead = 0, m_streamIndexHead = 0, m_streamUniformHead = 0;
    // Each start-over of the uniform stream gives the buffer new storage, and a binding into the old storage
    // reads the new: the round each uniform binding (vertex constants, pixel constants, fixed block) was
    // written in, against the stream's round.
    uint32_t m_uniformRound = 0;
    uint32_t m_bindingRound[3] = {~0u, ~0u, ~0u};
    GLint m_uniformAlign = 256;
    std::map<std::tuple<GLuint, GLuint, GLuint, GLuint, GLuint, GLint, GLint>, GLuint> m_framebuffers;
    GLuint m_scratch[2] = {};
    GLuint m_boundFramebuffer = 0;
    uint32_t m_targetCount = 1;

    std::map<std::pair<uint32_t, uint32_t>, Program> m_programs;
    uint32_t m_nextShaderId = 16;
    TranslatedShader m_fixedVs[2], m_fixedPs, m_fallbackVs, m_magentaPs;
    const Program* m_program = nullptr;
    uint32_t m_layoutKey[4] = {};
    bool m_layoutValid = false;

    // Present: the gamma pass into the front image, then the window.
    GLuint m_presentProgram = 0, m_gammaTexture = 0, m_front = 0, m_frontFbo = 0;
    uint32_t m_frontWidth = 0, m_frontHeight = 0;
    GfxGammaRamp m_gammaApplied;
    bool m_gammaValid = false;
    bool m_gammaIdentity = true;   // the applied ramp keeps every value
    bool m_frontCopied = false;    // the front image is the back buffer's copy, its alpha not made opaque
    GLint m_windowAlphaBits = -1;  // the window's alpha bits, -1 until asked
    void DrawFrontImage(GlImage* back);
    bool m_presentedOnce = false;

    NullQuery* m_activeQuery = nullptr;
    bool m_anisotropy = false;

    // A developer's measure, on when QENTARA_GL_DRAW_TIMES is a number of frames N: each draw is timed between two
    // glFinish calls (so a deferred rasteriser's work lands on the draw that made it), kept by pixel shader and
    // target size, and every N presents the 40 costliest are printed ("gfx: draw times ..."); with
    // QENTARA_GL_SHADER_DUMP a folder, each of those shaders' GLSL is written there once (ps_ID.glsl). With
    // QENTARA_GL_PASS_TIMES=N instead, each pass (the draws between two changes of the bound render targets) is
    // timed as a whole ("gfx: pass times ..."), kept by its first pixel shader and its target size: from the end of
    // the pass before (the frame's own work between them included) to the rasteriser's end of it.
    struct DrawTimeEntry {
        double seconds = 0.0;
        double threadSeconds = 0.0;  // by pass: the calling thread's processor time in it, before the finish
        uint32_t draws = 0;
        uint64_t vertices = 0;
    };
    struct DrawTimes {
        uint32_t every = 0, frames = 0;
        bool byPass = false;
        uint32_t passPs = 0, passWidth = 0, passHeight = 0, passDraws = 0;
        uint64_t passVertices = 0;
        std::chrono::steady_clock::time_point passStart;
        double passThreadStart = 0.0;
        double presentSeconds = 0.0;
        std::map<std::tuple<uint32_t, uint32_t, uint32_t>, DrawTimeEntry> entries;
        std::map<uint32_t, std::string> bodies;  // kept only with a dump folder
        std::map<uint32_t, std::string> names;   // the shaders' labels (GfxNameShader), printed after their numbers
        std::string dumpFolder;
        std::vector<uint32_t> dumped;
    } m_drawTimes;
    void ReportDrawTimes();
    void EndTimedPass();

    // A developer's measure, on when QENTARA_GL_FRAME_EVENTS is a number of milliseconds M: each present prints
    // what in its frame is not the scene's steady cost ("gfx: frame N events: ..."): shader pairs linked, textures
    // and buffers made and uploaded, and the draws whose own work on the calling thread took M ms or more (a
    // rasteriser building a shader variant for a new state does it there), each with its pixel shader and target.
    struct FrameEvents {
        double slowMs = 0.0;  // 0: off
        uint32_t links = 0, images = 0, buffers = 0, uploads = 0, slowDraws = 0;
        uint64_t uploadBytes = 0, bufferBytes = 0;
        double linkMs = 0.0, uploadMs = 0.0, slowDrawMs = 0.0;
        std::string slow;  // "ps ID WxH MS" of the slow draws, the first few
    } m_events;
    void PrintFrameEvents();
    static double ThreadMs() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
    }
};

} // namespace gfx_gl
