#pragma once
// The pixels of a screenshot the game wrote, read through the null device's image loader.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"

// A JPEG file's pixels (bytes B, G, R, A; rows pitch bytes apart) handed to use, read through the image loader;
// false when the file does not decode.
template <typename F>
bool WithJpegPixels(const std::string& path, F use) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    GfxSystem* system = GfxCreateNullSystem();
    GfxPresentParameters pp;
    GfxDevice* device = nullptr;
    GfxTexture* texture = nullptr;
    bool read = false;
    if (!bytes.empty() && system->CreateDevice(0, kGfxDevTypeHal, nullptr, 0, &pp, &device) == kGfxOk &&
        D3DXCreateTextureFromFileInMemoryEx(device, bytes.data(), uint32_t(bytes.size()), 0, 0, 1, 0, kGfxFmtA8R8G8B8,
                                            kGfxPoolManaged, kGfxDefault, kGfxDefault, 0, nullptr, nullptr,
                                            &texture) == kGfxOk) {
        GfxSurfaceDesc d;
        texture->GetLevelDesc(0, &d);
        GfxLockedRect r;
        if (texture->LockRect(0, &r, nullptr, kGfxLockReadOnly) == kGfxOk) {
            use(static_cast<const uint8_t*>(r.bits), uint32_t(r.pitch), d.width, d.height);
            texture->UnlockRect(0);
            read = true;
        }
        texture->Release();
    }
    if (device) device->Release();
    system->Release();
    return read;
}
