// OpenGL backend: the system (the null system's enumeration and checks, with the GL renderer as its adapter) and
// the choice of backend.
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include <epoxy/gl.h>

#include "app/core/console.h"
#include "platform/gfx/gl_context.h"
#include "platform/gfx/gl_device.h"
#include "platform/gfx/null_system.h"

namespace gfx_gl {
namespace {

class GlSystem final : public gfx_null::NullSystem {
public:
    explicit GlSystem(std::unique_ptr<GlContext> context) : m_context(std::move(context)) {
        m_renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        m_version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        m_vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    }
    ~GlSystem() override = default;

    GfxResult GetAdapterIdentifier(uint32_t adapter, uint32_t, GfxAdapterIdentifier* id) override {
        if (adapter != 0 || !id) return gfx_null::Invalid("GetAdapterIdentifier adapter out of range");
        *id = GfxAdapterIdentifier();
        std::snprintf(id->driver, sizeof(id->driver), "OpenGL %s", m_version.c_str());
        std::snprintf(id->description, sizeof(id->description), "%s", m_renderer.c_str());
        std::snprintf(id->deviceName, sizeof(id->deviceName), "%s", "gl0");
        // The identity keys the shader cache: FNV-1a over the vendor, renderer and version, twice seeded.
        const std::string text = m_vendor + "|" + m_renderer + "|" + m_version;
        for (int half = 0; half < 2; ++half) {
            uint64_t h = half ? 0x84222325cbf29ce4ull : 0xcbf29ce484222325ull;
            for (char c : text) h = (h ^ uint8_t(c)) * 0x100000001b3ull;
            std::memcpy(id->deviceIdentifier + 8 * half, &h, 8);
        }
        id->vendorId = 0x51E7;
        id->deviceId = 2;
        return kGfxOk;
    }

    GfxResult GetDeviceCaps(uint32_t adapter, uint32_t type, GfxCaps* caps) override {
        const GfxResult r = NullSystem::GetDeviceCaps(adapter, type, caps);
        if (r == kGfxOk) *caps = GlCaps();
        return r;
    }

protected:
    // A framebuffer draws straight into a texture's level.
    static GfxCaps GlCaps() {
        GfxCaps c = Caps();
        c.drawIntoTextures = 1;
        return c;
    }
    gfx_null::NullDevice* MakeDevice(const GfxPresentParameters& pp) override {
        m_context->MakeCurrent();
        auto* device = new GlDevice(this, pp, GlCaps(), m_context.get());
        std::string why;
        if (!device->Start(&why)) {
            ConsolePrint("gfx: the OpenGL device cannot start: %s\n", why.c_str());
            device->Release();
            return nullptr;
        }
        return device;
    }

private:
    std::unique_ptr<GlContext> m_context;
    std::string m_renderer, m_version, m_vendor;
};

GfxSystem* MakeGlSystem(void* window, std::string* why) {
    auto context = std::make_unique<GlContext>();
    if (!context->Create(window, why)) return nullptr;
    const char* kind = context->Kind();
    auto* system = new GlSystem(std::move(context));
    ConsolePrint("gfx: OpenGL %s on %s (%s)\n", reinterpret_cast<const char*>(glGetString(GL_VERSION)),
                 reinterpret_cast<const char*>(glGetString(GL_RENDERER)), kind);
    return system;
}

} // namespace
} // namespace gfx_gl

GfxSystem* GfxCreateGlSystem(void* window) {
    std::string why;
    GfxSystem* system = gfx_gl::MakeGlSystem(window, &why);
    if (!system) ConsolePrint("gfx: no OpenGL context: %s\n", why.c_str());
    return system;
}

GfxSystem* GfxCreateSystem(uint32_t backend, void* window) {
    if (backend != kGfxBackendOpenGL) return GfxCreateNullSystem();
    std::string why;
    if (GfxSystem* system = gfx_gl::MakeGlSystem(window, &why)) return system;
    ConsolePrint("No OpenGL context could be made (%s): drawing on the null device, nothing is shown\n", why.c_str());
    return GfxCreateNullSystem();
}

int GfxBackendName(uint32_t backend, char* out, uint32_t size) {
    if (!out || size == 0) return 0;
    if (backend != kGfxBackendOpenGL) {
        std::snprintf(out, size, "%s", "No output");
        return 1;
    }
    // Asked once: a surfaceless context tells the renderer's name.
    static std::once_flag once;
    static std::string name;
    std::call_once(once, [] {
        gfx_gl::GlContext probe;
        std::string why;
        if (probe.Create(nullptr, &why)) name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    });
    std::snprintf(out, size, "%s", name.empty() ? "OpenGL (not available)" : name.c_str());
    return name.empty() ? 0 : 1;
}
