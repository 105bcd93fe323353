#pragma once
// Where the running game uses the engine sound layer: the engine frame starts the sound work
// thread, game initialisation starts the engine and opens the streams pack, the "UpdateSoundTasks"
// phase runs the voice update passes and drains the animation events. main/main.cpp installs them.
#include <cstdint>

void InstallAudioHooks();
// The window's pause and resume reach the engine's pause hook, which pauses and resumes the voices.
void InstallAudioPauseHook();

// Game initialisation's audio step: the engine, the streams pack, then the demo sound.
void AudioGameInitStep(void* user);
// The per-frame voice passes of the "UpdateSoundTasks" phase.
void UpdateSoundTasks();

// Plays the demo: sound 0 of "sfx\Demo.mhw" and the music stream "sfx\Music\Demo". 1 when both
// started; files that are missing leave the game silent.
int StartAudioDemo(uint32_t* voice, uint32_t* stream);
