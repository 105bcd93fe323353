#pragma once
// Services of the cameras and sequences that the sound code meets, kept in the sound layer until the camera's ray
// routine and the sequence player take them over: the three hit hooks the ray routine calls, one per kind of hit
// (the game's sound system fills them), and the sequence player's finish callback that a voice stream started by
// a sequence key is handed (the sound layer calls it when the stream finishes or fails to open).
#include <cstdint>

#include "app/core/maths.h"

struct CameraHitHooksTable {
    void (*content)(const Vec4& point);
    void (*character)(const Vec4& point);
    void (*other)(const Vec4& point);
};
extern CameraHitHooksTable CameraHitHooks;

using SequenceCompletionFn = void (*)(uint32_t stream);
extern SequenceCompletionFn SequenceCompletionCallback;
