#pragma once
// A service of the sequences that the sound code meets, kept in the sound layer until the sequence player takes it
// over: the sequence player's finish callback that a voice stream started by a sequence key is handed (the sound
// layer calls it when the stream finishes or fails to open).
#include <cstdint>

using SequenceCompletionFn = void (*)(uint32_t stream);
extern SequenceCompletionFn SequenceCompletionCallback;
