#pragma once
// The graphics stand-in as the rest of the engine sees it: the device interface and its records, the format
// rules, the shader compiler and the image loader. Backends and their helpers stay behind it.
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_format.h"
#include "platform/gfx/gfx_types.h"
#include "platform/gfx/shader_compiler.h"
#include "platform/gfx/texture_loader.h"
