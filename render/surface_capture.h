#pragma once
// JPEG files of surfaces and presented images, written through the graphics stand-in's image writer. The
// writer slots start at the stand-in's writers; a null slot reports once that it cannot write and fails.
#include <cstdint>

#include "platform/gfx/gfx.h"

// Writes a surface of the device as a JPEG file: 1, or 0.
extern int (*SurfaceJpegWriter)(GfxDevice* device, GfxSurface* surface, const char* path);
// Writes RGBA8 pixels, rows top to bottom, as a JPEG file: 1, or 0.
extern int (*ImageJpegWriter)(const uint8_t* rgba, uint32_t width, uint32_t height, const char* path);

// The stand-in's writers, the slots' defaults.
int WriteSurfaceJpegFile(GfxDevice* device, GfxSurface* surface, const char* path);
int WriteImageJpegFile(const uint8_t* rgba, uint32_t width, uint32_t height, const char* path);

int SaveSurfaceAsJpeg(GfxDevice* device, GfxSurface* surface, const char* path);
int SaveImageAsJpeg(const uint8_t* rgba, uint32_t width, uint32_t height, const char* path);
