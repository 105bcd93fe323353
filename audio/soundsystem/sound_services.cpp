#include "audio/soundsystem/sound_services.h"

SequenceCompletionFn SequenceCompletionCallback = nullptr;
