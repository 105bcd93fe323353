#pragma once
// What the player's voice lines and modal exit use of the sound system and the hacking game, through one table the
// composition root fills; a null entry does nothing (its query answers as the comment says). Main thread.
#include <cstdint>

struct PlayerLineServicesTable {
    // The map's sound group by name and a sound of the group by name; -1 none.
    int32_t (*findSoundGroup)(const char* name);
    int32_t (*findSoundInGroup)(int32_t group, const char* name);
    // A voice stream by packed id ((group << 16) | sound), no owner, no callback.
    void (*playVoiceStream)(uint32_t packedId, float volume);
    // A script voice stream by path, without position; its handle, 0 when it did not start.
    int32_t (*playScriptVoiceStream)(const char* path);
    // The running hacking game is told to exit.
    void (*exitHackingGame)();
};
extern PlayerLineServicesTable g_PlayerLineServices;

inline constexpr const char* kPlayerDialogueGroup = "Act 1 Dialogue v.2";
inline constexpr const char* kPlayerFirstLine = "C7_021.wav";
inline constexpr const char* kPlayerRemoteTargetLine = "C7_022.wav";
inline constexpr uint32_t kLineRemoteTargetPlayed = 0x1u;
inline constexpr uint32_t kLineFirstPlayed = 0x2u;

// Leaves the hacking-game and device states; nothing unless the device's hacking-game word is set.
void ExitPlayerModalState();
