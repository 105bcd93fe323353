#pragma once
// Checks of a capture of the game's sound output (interleaved 32-bit floats, as SDL's disk driver writes what the
// engine hands it): the emitter's band on its side at its level, the music's bass fading in and never gapping,
// no sample-to-sample step, the movie's tone, and the override music's chord crossfading with the music's bass.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// What one of the emitter's console lines reports (its start, then each turn to the other side).
struct EmitterReport {
    int side;    // 1 right, -1 left
    float gain;
};

struct CaptureExpectations {
    uint32_t channels = 2;
    uint32_t rate = 44100;
    float emitterHz = 1500.0f;
    std::vector<EmitterReport> emitterLines = {{1, 1.0f}};  // in the order the console printed them
    float emitterAmplitude = 0.5f;  // of the sound as written
    float bassHz = 110.0f;
    float movieHz = 440.0f;
    float fadeSeconds = 2.0f;
    float loopSeconds = 6.0f;
    // The override music's lowest note (its chord has no bass) and how long its crossfade with the music may take.
    float alertHz = 523.0f;
    float crossfadeSeconds = 1.2f;
    // Ended once it is up, the override music fades out over its end fade, then the music fades back in over its
    // return fade.
    float alertEndSeconds = 3.0f;
    float returnSeconds = 3.0f;
    uint64_t alertEndFrame = 0;  // the output frame of the game's end order (its console line)
    // The door's machinery: a 2 kHz burst at the output frame of each "Sound: machinery 0 start" line, louder
    // right of centre (empty: not checked). Counting bursts alone counted the water ambience's start and the steam's
    // noise, which reach the door's band too.
    std::vector<uint64_t> doorStarts;
    float doorHz = 2000.0f;
    // Output frames [from, to) where another sound of the emitter's band plays (the console's named-sound lines).
    std::vector<std::pair<uint64_t, uint64_t>> sameBand;
};

// Lines of the report, each "ok: ..." or "FAIL: ..."; true when every check held.
bool CheckCapture(const std::vector<float>& samples, const CaptureExpectations& e, std::vector<std::string>* report);

// A stretch of the capture where a sound the console reported is to be heard: its band, from the output frame the
// console gave for `seconds`. The band is a tone's (the amplitude of a sine at hz) or, for a sound of noise,
// everything above hz (the RMS after a second-order high-pass). Heard when the band's level there (in the louder of
// the two front channels) is above the floor and at least `ratio` times its level over the same length just before.
struct SoundWindow {
    std::string name;
    float hz = 0.0f;
    bool above = false;  // the noise above hz, not the tone at hz
    uint64_t frame = 0;
    float seconds = 0.5f;
    float floor = 0.002f;
    float ratio = 1.5f;
};
// One report line per window; true when every window was heard.
bool CheckSoundWindows(const std::vector<float>& samples, uint32_t channels, uint32_t rate,
                       const std::vector<SoundWindow>& windows, std::vector<std::string>* report);
