#pragma once
// What the links need of the sound system, the player, the gameplay systems and the models, and the
// least form the links keep of them until those arrive: the link-sound slots (positions kept here, the
// playing left to the sound seam), the score events counted here, and no held items or devices. The
// tracked sounds are the game sound system's own 16 slots, reached through the seam.
#include <cstdint>

#include "app/core/maths.h"

// The game's sound system (21): what a tracked sound or a link sound plays is its own. Its tracked sounds: a slot
// started (-1 when none is free), stopped, moved and read back (1 while the slot is busy).
struct LinkSoundHooks {
    int (*startTracked)(const Vec3& point, const Vec3& direction, int32_t owner, float volume, int loop);
    void (*stopTracked)(int slot);
    int (*placeTracked)(int slot, const Vec3& point, const Vec3& direction);
    int (*trackedPlacement)(int slot, Vec3* point, Vec3* direction);
    void (*linkSoundStarted)(int record, const Vec3& position, const uint32_t sounds[3]);
    void (*linkSoundMoved)(int record, const Vec3& position);
    void (*linkSoundStopped)(int record);
};
extern LinkSoundHooks g_LinkSoundHooks;

// The player (11): its held items and the devices it fixes to content.
struct LinkPlayerHooks {
    int (*indexOfHeldItem)(uint32_t uid);  // -1 when not held
    // Device i of the player's device list: 1 with its state value and flag byte, 0 when none.
    int (*device)(int index, int32_t* state, uint8_t* flags);
};
extern LinkPlayerHooks g_LinkPlayerHooks;

// The gameplay systems (24): one score event of a kind (19: a broken rope).
struct LinkGameplayHooks {
    void (*countCollection)(int kind);
};
extern LinkGameplayHooks g_LinkGameplayHooks;

constexpr int kScoreEventBrokenRope = 19;
constexpr int kTrackedSoundSlots = 16;
constexpr int kLinkSoundSlots = 16;

// Tracked sounds: one of the sound system's 16 slots, holding a point and a direction that the caller may move;
// -1 when all are taken or without the sound system.
int StartTrackedSound(const Vec3& point, const Vec3& direction, int32_t owner, float volume, int loop);
void StopTrackedSound(int slot);
int SetTrackedSoundPlacement(int slot, const Vec3& point, const Vec3& direction);
// 1 while the slot is taken; its placement when asked.
int GetTrackedSound(int slot, Vec3* point, Vec3* direction);

// Link sounds of movers, keyed by record: nothing unless all three references are set.
void StartLinkSound(int record, const Vec3& position, const uint32_t sounds[3]);
void MoveLinkSound(int record, const Vec3& position);
void StopLinkSound(int record);
// 1 while the record's link sound plays.
int IsLinkSoundPlaying(int record);
void ClearLinkSounds();

// The links' own count of their events per kind; each is also handed to g_LinkGameplayHooks (the collectables' count).
void CountCollection(int kind);
int GetCollectionCount(int kind);
void ResetCollectionCounts();

// Player::IndexOfHeldItem; -1 without the player.
int IndexOfHeldItem(uint32_t uid);
