#pragma once
// A null graphics system and one device on it, made and released the same way by every test that draws.
// Inline, not in the support library: that library is linked after each test program's own libraries and
// does not depend on the graphics device layer.
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_inspection.h"

// Makes the system and a windowed device with a width x height back buffer. *pp, when given, receives the
// present parameters the device was made with. kGfxOk, or the device's failure.
inline GfxResult CreateNullDevice(uint32_t width, uint32_t height, uint32_t format, uint32_t flags, GfxSystem** system,
                                  GfxDevice** device, GfxPresentParameters* pp = nullptr) {
    *system = GfxCreateNullSystem();
    GfxPresentParameters made;
    made.backBufferWidth = width;
    made.backBufferHeight = height;
    made.backBufferFormat = format;
    GfxResult r = (*system)->CreateDevice(0, kGfxDevTypeHal, nullptr, flags, &made, device);
    if (pp) *pp = made;
    return r;
}

// Releases the device, then the system; either may be null. Both are null afterwards.
inline void ReleaseNullDevice(GfxSystem*& system, GfxDevice*& device) {
    if (device) device->Release();
    if (system) system->Release();
    device = nullptr;
    system = nullptr;
}
