#include "models/drawing/depth_sorted_sprites.h"

#include <algorithm>
#include <vector>

namespace {

std::vector<DepthSortedSprite> g_sortedSprites;
int g_sortedSpritesOverflow = 0;

uint32_t BillboardFlags(uint32_t blendMode) {
    constexpr uint32_t kAdditive = 0x1, kModulate2x = 0x2, kNoDepthWrites = 0x8;
    return kNoDepthWrites | ((blendMode & 1) ? kAdditive : 0) | ((blendMode & 2) ? kModulate2x : 0);
}

}  // namespace

int QueueDepthSortedSprite(const DepthSortedSprite& sprite) {
    if (g_sortedSprites.capacity() == 0) g_sortedSprites.reserve(kDepthSortedSpriteCapacity);
    if (int32_t(g_sortedSprites.size()) >= kDepthSortedSpriteCapacity) {
        g_sortedSpritesOverflow = 1;
        return 1;
    }
    const auto at = std::upper_bound(g_sortedSprites.begin(), g_sortedSprites.end(), sprite.distanceSquared,
                                     [](float d, const DepthSortedSprite& s) { return d > s.distanceSquared; });
    g_sortedSprites.insert(at, sprite);
    return 1;
}

int32_t DepthSortedSpriteCount() { return int32_t(g_sortedSprites.size()); }

int DepthSortedSpritesOverflowed() { return g_sortedSpritesOverflow; }

const DepthSortedSprite* DepthSortedSpriteAt(int32_t index) {
    return index >= 0 && index < int32_t(g_sortedSprites.size()) ? &g_sortedSprites[size_t(index)] : nullptr;
}

int32_t DrawDepthSortedSprites() {
    int32_t drawn = 0;
    for (const DepthSortedSprite& s : g_sortedSprites) {
        const float half = s.size * 0.5f;
        if (!(half > 0.0f)) continue;
        DrawBillboard(s.position, half, half, s.texture, s.colour, 0.0f, BillboardFlags(s.blendMode));
        ++drawn;
    }
    ClearDepthSortedSprites();
    return drawn;
}

void ClearDepthSortedSprites() {
    g_sortedSprites.clear();
    g_sortedSpritesOverflow = 0;
}

void InstallDepthSortedSprites() {
    QueueDepthSortedSpriteHook = [](const DepthSortedSprite& s) { QueueDepthSortedSprite(s); };
}
