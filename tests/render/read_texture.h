#pragma once
// Reads a render texture's level 0 back as A8R8G8B8 pixels (width x height, rows top down); empty when the texture
// or the copy cannot be read.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gfx/gfx.h"
#include "render/device_user.h"
#include "render/texture_object.h"
#include "render/texture_table.h"

inline std::vector<uint32_t> ReadTexturePixels(KLTextureObject& texture, int32_t width, int32_t height) {
    std::vector<uint32_t> pixels;
    GfxDevice* device = MainDevice.device;
    auto* vl = dynamic_cast<VLTexture*>(texture.GetTexture());
    GfxTexture* t = vl ? vl->GetDeviceTexture() : nullptr;
    GfxSurface *level = nullptr, *copy = nullptr;
    if (!device || !t || t->GetSurfaceLevel(0, &level) != kGfxOk) return pixels;
    GfxLockedRect r;
    if (device->CreateOffscreenPlainSurface(uint32_t(width), uint32_t(height), kGfxFmtA8R8G8B8, kGfxPoolSystemMem,
                                            &copy) == kGfxOk &&
        device->GetRenderTargetData(level, copy) == kGfxOk && copy->LockRect(&r, nullptr, kGfxLockReadOnly) == kGfxOk) {
        pixels.resize(size_t(width) * size_t(height));
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(&pixels[size_t(y) * size_t(width)], static_cast<uint8_t*>(r.bits) + size_t(y) * r.pitch,
                        size_t(width) * 4);
        copy->UnlockRect();
    }
    if (copy) copy->Release();
    level->Release();
    return pixels;
}
