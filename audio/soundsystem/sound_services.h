#pragma once
// The finish callback a voice stream may be handed: the sound layer calls it when the stream finishes or fails to
// open.
#include <cstdint>

using SequenceCompletionFn = void (*)(uint32_t stream);
