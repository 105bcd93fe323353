#pragma once
// The particle systems and cues the pistol, the devices and the taser start: by name at a game point, their
// handles in the player record. Main thread.
#include <cstdint>

#include "app/core/maths.h"
#include "player/player_record.h"

namespace player_particles {

// Starts the named system at a point with a unit direction; an empty handle when it did not start.
ParticleHandle Start(const char* name, const Vec3& position, const Vec3& direction);
bool Live(const ParticleHandle& h);
// A live system stops emitting and is released; the handle is emptied either way.
void Stop(ParticleHandle& h);
void Move(const ParticleHandle& h, const Vec3& position);
// Flags added to a live system's flag word; its emission restarts from its start time.
void Rewind(const ParticleHandle& h, uint32_t flags);
// A cue at a point (null: 2D); 0 when it did not play.
uint32_t Cue(const char* name, const Vec3* position = nullptr);
// A playing voice stops; the voice word becomes -1 (or 0 with zeroIsNone).
void StopVoice(int32_t& voice, bool zeroIsNone = false);
bool VoicePlaying(int32_t voice);
// The share of its sound a voice has played (0..1): 1 for one that ended or never was, 0 for a playing one the
// sound system cannot tell.
float VoiceProgress(int32_t voice);
// The running instances of a cue; -1 without the sound system's count.
int32_t CueInstances(const char* name);
// Whether an instance of the cue plays; without the sound system's count, whether the voice still plays.
bool CuePlaying(const char* name, int32_t voice);
void StopCue(const char* name);

}  // namespace player_particles
