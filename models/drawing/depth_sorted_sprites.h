#pragma once
// The model runtime's depth-sorted transparent list: the sprites the instances' sprite nodes queue in a frame, kept
// far to near (1500 entries, made on first use) and drawn back to front as camera-facing billboards once the
// frame's models are drawn. A sprite that finds the list full is dropped and the overflow flag set. Main thread.
#include <cstdint>

#include "render/shader/screen_quads.h"

constexpr int32_t kDepthSortedSpriteCapacity = 1500;

// Sorts the sprite in by its squared distance (an equal one after those already queued); returns 1.
int QueueDepthSortedSprite(const DepthSortedSprite& sprite);
int32_t DepthSortedSpriteCount();
int DepthSortedSpritesOverflowed();
// The sprite at a place of the list, 0 the farthest; null outside the list.
const DepthSortedSprite* DepthSortedSpriteAt(int32_t index);
// Draws the list far to near (a sprite's position is in view space, its size its width and height; blend mode 0
// alpha, 1 additive, 2 modulated twice, 3 both; no depth writes) and empties it with its overflow flag. Returns the
// sprites drawn.
int32_t DrawDepthSortedSprites();
void ClearDepthSortedSprites();
// The instance sprites' queue is this list.
void InstallDepthSortedSprites();
