#pragma once
// Where the running game uses the sound layer: the engine frame starts the sound work thread, game
// initialisation starts the engine and opens the streams pack, the act's load and the start of play bind
// the sound system to the map (its sound groups' banks loaded), the "UpdateSoundTasks" phase runs the sound
// system's update (or, without map sound data, the engine's voice passes), the play-session reset resets the
// level's sounds, movies pause and resume them, and physics parts play their cues. main/main.cpp installs them.
#include <cstdint>

struct ZWCameraView;
class ZWSoundSystem;

void InstallAudioHooks();
// The window's pause and resume reach the engine's pause hook, which pauses and resumes the voices.
void InstallAudioPauseHook();
// The sound system's seams and flow steps: the map's bank hooks, the movies' pause, the physics parts' cues
// and listener, the bind at the act's load and the start of play (after the steps that select the act's area),
// the level reset at the play-session reset, and "qenta.soundinfo".
void InstallSoundSystemHooks();

// Game initialisation's audio step: the engine and the streams pack.
void AudioGameInitStep(void* user);
// The "UpdateSoundTasks" phase.
void UpdateSoundTasks();
// The display options' subtitles switch as the sound system's subtitle mode, applied by that phase: switched on,
// the mode lists dialogue (kSubtitleModeDialogue) unless a mode is on already; switched off, the mode is cleared.
void ApplySubtitleOption(ZWSoundSystem& s);
// The listener's camera record: the current view of the camera the frame draws, or, while no camera object
// draws, the renderer's current view (position, a point ahead along its forward axis, its up axis). 0 before
// any view was set.
int SoundListenerView(ZWCameraView* out);
