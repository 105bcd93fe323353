#pragma once
// Sound transmission casts: a ray from the listener's point B to the sound's point A through the
// physics world, writing into the transmission record, in order along the ray, the walls, floors,
// content items, doors and windows it passes. The local cast keeps to the record's region and
// ends at the first obstacle of another region.
//
// The casts keep no body: hits are turned into ids while the reader side of the world lock is held.
#include <cstdint>

#include "world/sound_queries.h"

class PhysWorld;
struct PhysicsBodyRecord;

// Hits closer than this to the sound (game units) are the sound's own place: the cast ends there.
constexpr float kSoundTransmissionEndSlack = 20.0f;
constexpr uint32_t kSoundTransmissionFilter = 11;

void SoundTransmissionRayCast(PhysWorld* world, SoundTransmissionRecord* record);
void LocalSoundTransmissionRayCast(PhysWorld* world, SoundTransmissionRecord* record);


// Fills the map's sound-query seam with the two casts over the game's world; 1.
int InstallSoundTransmission();
