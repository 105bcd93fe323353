#pragma once
// A colour layer at a fraction of the bound render target's size, for screen quads that cover much of the window
// with a smooth picture: they draw into the layer, and one quad lays the layer over the target. Main thread.
#include <cstdint>

// Binds the layer (the bound target's size over divisor each way, cleared to transparent black) in place of the
// bound render target. False, with nothing changed, when no render target is bound, the divisor is below 2 or
// the layer cannot be made.
bool BeginScreenLayer(uint32_t divisor);
// Binds the target that was bound before the layer again and returns the layer's texture handle, 0 when no layer
// was begun.
int32_t EndScreenLayer();
// Drops the layer's texture and target (the renderer's shut-down and device loss).
void ReleaseScreenLayer();
