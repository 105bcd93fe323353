#pragma once
// Lip-sync dialogue: a voice stream that a character speaks on screen while its behaviour graph runs a talking
// animation whose mouth variable follows the stream's progress. At most 16 lines run at once.
#include <atomic>
#include <cstdint>

#include "audio/game/game_sound_owners.h"

constexpr int kLipSyncLines = 16;

struct LipSyncLine {
    int32_t owner;           // actor running id, -1 free
    uint32_t stream;         // stream handle, 0 none
    int32_t event;           // behaviour event of the talking animation, -1 free
    std::atomic<int32_t> playing;  // set by the stream's start callback
};

// The program's lines.
LipSyncLine* GameLipSyncLines();

// The stream handle, or 0 when the line is refused or cannot start (its entry is freed again).
uint32_t PlayLipSyncDialogue(LipSyncLine* lines, int32_t actorId, int32_t event, int32_t packedId,
                             const char* streamName, int32_t ownerKey);
void ResetLipSyncLines(LipSyncLine* lines);
// Entry index freed, or all 16 with index -1.
void ResetLipSyncLine(int index, LipSyncLine* lines);
// 1 after marking the line of that stream playing; 0 when no line holds it yet (the start is then remembered
// for the line that is being started). Called by the stream system, from any thread.
int OnLipSyncStreamStarted(uint32_t stream);
// The behaviour graph's per-step callback of the talking event.
void UpdateLipSync(CharacterController* behaviour);
// Whether the actor speaks a lip-sync line.
int IsLipSyncSpeaker(int32_t actorId);
// Frees every line whose stream has gone, whether or not it ever started (once per frame).
void SweepLipSyncLines();
