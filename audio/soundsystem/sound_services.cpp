#include "audio/soundsystem/sound_services.h"

CameraHitHooksTable CameraHitHooks = {};
SequenceCompletionFn SequenceCompletionCallback = nullptr;
