#include "render/render_target_texture.h"

#include <cstring>

KLRenderTargetWithTexture& KLRenderTargetWithTexture::operator=(const KLRenderTargetWithTexture& other) {
    if (this == &other) return *this;
    target = other.target;
    word0 = other.word0;
    word1 = 0;
    texture = other.texture;
    std::memcpy(words, other.words, sizeof words);
    return *this;
}
