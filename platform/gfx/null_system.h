#pragma once
// Null backend: adapter enumeration, capabilities and device creation. The OpenGL backend's system builds on it.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/gfx/gfx_format.h"
#include "platform/gfx/null_device.h"

namespace gfx_null {

class NullSystem : public GfxSystem {
public:
    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override {
        uint32_t n = --m_refs;
        if (n == 0) delete this;
        return n;
    }
    uint32_t GetAdapterCount() override { return 1; }
    GfxResult GetAdapterIdentifier(uint32_t adapter, uint32_t, GfxAdapterIdentifier* id) override {
        if (adapter != 0 || !id) return Invalid("GetAdapterIdentifier adapter out of range");
        *id = GfxAdapterIdentifier();
        std::snprintf(id->driver, sizeof(id->driver), "%s", "qentara_null");
        std::snprintf(id->description, sizeof(id->description), "%s", "Qentara null graphics adapter");
        std::snprintf(id->deviceName, sizeof(id->deviceName), "%s", "null0");
        id->vendorId = 0x51E7;
        id->deviceId = 1;
        static const uint8_t kIdentity[16] = {0x51, 0xE7, 0x4E, 0x55, 0x4C, 0x4C, 0x00, 0x01,
                                              0x9A, 0x3C, 0x27, 0x64, 0x0B, 0xD2, 0x15, 0x80};
        std::memcpy(id->deviceIdentifier, kIdentity, 16);
        return kGfxOk;
    }
    static const GfxDisplayMode* Modes(uint32_t& n) {
        static const GfxDisplayMode kModes[] = {{640, 480, 60, kGfxFmtX8R8G8B8},   {800, 600, 60, kGfxFmtX8R8G8B8},
                                                {1024, 768, 60, kGfxFmtX8R8G8B8},  {1280, 720, 60, kGfxFmtX8R8G8B8},
                                                {1280, 1024, 60, kGfxFmtX8R8G8B8}, {1920, 1080, 60, kGfxFmtX8R8G8B8}};
        n = 6;
        return kModes;
    }
    uint32_t GetAdapterModeCount(uint32_t adapter, uint32_t format) override {
        uint32_t n;
        Modes(n);
        return adapter == 0 && (format == kGfxFmtX8R8G8B8 || format == kGfxFmtA8R8G8B8) ? n : 0;
    }
    GfxResult EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t mode, GfxDisplayMode* out) override {
        uint32_t n;
        const GfxDisplayMode* m = Modes(n);
        if (!out || mode >= GetAdapterModeCount(adapter, format)) return Invalid("EnumAdapterModes mode out of range");
        *out = m[mode];
        out->format = format;
        return kGfxOk;
    }
    GfxResult GetAdapterDisplayMode(uint32_t adapter, GfxDisplayMode* mode) override {
        if (adapter != 0 || !mode) return Invalid("GetAdapterDisplayMode adapter out of range");
        *mode = {1920, 1080, 60, kGfxFmtX8R8G8B8};
        return kGfxOk;
    }
    GfxResult CheckDeviceFormat(uint32_t adapter, uint32_t, uint32_t, uint32_t usage, uint32_t rtype, uint32_t format) override {
        if (adapter != 0) return Invalid("CheckDeviceFormat adapter out of range");
        GfxFormatInfo fi = GfxGetFormatInfo(format);
        if (!fi.known || format == kGfxFmtVertexData || format == kGfxFmtIndex16 || format == kGfxFmtIndex32)
            return kGfxErrNotAvailable;
        if (rtype != kGfxRtypeTexture && rtype != kGfxRtypeCubeTexture && rtype != kGfxRtypeSurface) return kGfxErrNotAvailable;
        if (usage & kGfxUsageDepthStencil) return fi.depth ? kGfxOk : kGfxErrNotAvailable;
        if (fi.depth) return kGfxErrNotAvailable;
        if (usage & kGfxUsageRenderTarget) return fi.blockBytes || format == kGfxFmtL8 || format == kGfxFmtV8U8 ? kGfxErrNotAvailable : kGfxOk;
        return kGfxOk;
    }
    GfxResult GetDeviceCaps(uint32_t adapter, uint32_t, GfxCaps* caps) override {
        if (adapter != 0 || !caps) return Invalid("GetDeviceCaps adapter out of range");
        *caps = Caps();
        return kGfxOk;
    }
    static GfxCaps Caps() {
        GfxCaps c;
        c.maxTextureWidth = c.maxTextureHeight = 8192;
        c.maxPrimitiveCount = 0xFFFFF;
        c.maxVertexIndex = 0xFFFFFF;
        c.maxStreams = kGfxMaxStreams;
        c.maxStreamStride = 255;
        c.vertexShaderVersion = 0xFFFE0300;
        c.pixelShaderVersion = 0xFFFF0300;
        c.maxVertexShaderConst = kGfxVsFloatRegs;
        c.numSimultaneousRTs = kGfxMaxRenderTargets;
        c.maxAnisotropy = 16;
        c.maxUserClipPlanes = kGfxMaxClipPlanes;
        c.maxSimultaneousTextures = 8;
        return c;
    }
    GfxResult CreateDevice(uint32_t adapter, uint32_t deviceType, void*, uint32_t, GfxPresentParameters* pp,
                           GfxDevice** device) override {
        if (!device) return Invalid("CreateDevice without an out pointer");
        *device = nullptr;
        if (adapter != 0 || deviceType != kGfxDevTypeHal || !pp) return Invalid("CreateDevice adapter, type or parameters");
        GfxFormatInfo fi = GfxGetFormatInfo(pp->backBufferFormat);
        if (pp->backBufferFormat != kGfxFmtUnknown && (!fi.known || fi.depth || fi.blockBytes || fi.bitsPerPixel != 32))
            return Invalid("CreateDevice back-buffer format");
        if (pp->enableAutoDepthStencil && !GfxIsDepthFormat(pp->autoDepthStencilFormat))
            return Invalid("CreateDevice depth format");
        NullDevice* d = MakeDevice(*pp);
        if (!d) return kGfxErrNotAvailable;
        *pp = d->PresentParameters();
        *device = d;
        return kGfxOk;
    }

protected:
    virtual ~NullSystem() = default;
    // The device of this backend, on checked parameters; null when it cannot be made.
    virtual NullDevice* MakeDevice(const GfxPresentParameters& pp) { return new NullDevice(this, pp, Caps()); }

private:
    std::atomic<uint32_t> m_refs{1};
};

} // namespace gfx_null
