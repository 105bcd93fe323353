#pragma once
// What the sound system tells about itself: where a positional sound is heard and seen (its audible gain,
// its pan along the listener's right and the side of the screen it projects to through the current view),
// the emitter start line, and the console command "qenta.soundinfo".
#include <cstdint>

#include "audio/engine/audio_engine.h"

class ZWSoundSystem;
struct ZWEmitterView;

struct SoundPlacement {
    float gain;        // the start gain times the distance curve from the inner to the outer radius
    float pan;         // -1..1 along the listener's right
    const char* side;  // "screen left", "screen right", "off screen left", "off screen right" or "behind"
};
SoundPlacement PlaceSound(const ZWSoundSystem& system, const Sound3DParams& params, float startGain);
// "Sound: emitter UID starts: gain G, pan P (SIDE)"; the side of the listener's right it starts on (1 right,
// -1 left, 0 near the middle).
int ReportEmitterStart(const ZWSoundSystem& system, const ZWEmitterView& emitter, const Sound3DParams& params, float gain);
// "Sound: emitter UID turns: gain G, pan P (SIDE)" once a playing emitter is clearly on the other side of the
// listener (|pan| at least 0.5) than it was last reported on; the side it is reported on now.
int ReportEmitterTurn(const ZWSoundSystem& system, const ZWEmitterView& emitter, const Sound3DParams& params, float gain,
                      int side);
// Registers "qenta.soundinfo" for the one sound system.
int RegisterSoundInfoCommand();
