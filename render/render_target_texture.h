#pragma once
// A render target with its own texture object, as the render code keeps them in its records.
#include <cstdint>

#include "render/render_target.h"
#include "render/texture_object.h"

// A render target with an embedded texture object. Destruction takes the texture object first, then the
// target (members go in reverse order).
struct KLRenderTargetWithTexture {
    KLRenderTargetWithTexture() = default;
    KLRenderTargetWithTexture(const KLRenderTargetWithTexture& other) { *this = other; }
    // The target and the texture object by their own assignments; the first word and the seven words copied,
    // the second word cleared.
    KLRenderTargetWithTexture& operator=(const KLRenderTargetWithTexture& other);

    KLRenderTargetBase target;
    uint32_t word0 = 0;
    uint32_t word1 = 0;  // cleared on copy
    KLTextureObject texture;
    uint32_t words[7] = {};
};
