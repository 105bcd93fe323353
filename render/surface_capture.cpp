#include "render/surface_capture.h"

#include <atomic>

#include "app/core/console.h"
#include "platform/gfx/gfx.h"

int WriteSurfaceJpegFile(GfxDevice*, GfxSurface* surface, const char* path) {
    return D3DXSaveSurfaceToFile(path, kGfxFileJpg, surface, nullptr, nullptr) == kGfxOk;
}

int WriteImageJpegFile(const uint8_t* rgba, uint32_t width, uint32_t height, const char* path) {
    return GfxWriteJpegFile(path, rgba, width, height) == kGfxOk;
}

int (*SurfaceJpegWriter)(GfxDevice* device, GfxSurface* surface, const char* path) = WriteSurfaceJpegFile;
int (*ImageJpegWriter)(const uint8_t* rgba, uint32_t width, uint32_t height, const char* path) = WriteImageJpegFile;

namespace {

std::atomic<bool> g_noWriterNoted{false};

int NoWriter(const char* path) {
    if (!g_noWriterNoted.exchange(true)) ConsolePrint("No JPEG writer is installed; %s not written\n", path);
    return 0;
}

}  // namespace

int SaveSurfaceAsJpeg(GfxDevice* device, GfxSurface* surface, const char* path) {
    if (!device || !surface || !path) return 0;
    if (!SurfaceJpegWriter) return NoWriter(path);
    return SurfaceJpegWriter(device, surface, path) ? 1 : 0;
}

int SaveImageAsJpeg(const uint8_t* rgba, uint32_t width, uint32_t height, const char* path) {
    if (!rgba || !width || !height || !path) return 0;
    if (!ImageJpegWriter) return NoWriter(path);
    return ImageJpegWriter(rgba, width, height, path) ? 1 : 0;
}
