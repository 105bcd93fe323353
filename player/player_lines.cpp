// The player's one-time voice lines, the random line, the hacking game's start request and the exit from the
// hacking-game and device states.
#include "player/player_lines.h"

#include "app/core/random.h"
#include "game/game_flow.h"
#include "player/player_character.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "player/player_state_machine.h"
#include "player/player_states.h"

PlayerLineServicesTable g_PlayerLineServices = {};

namespace {

// The line plays once: its flag is set only when its group was found, so a later call may still play it.
void PlayOnce(Player& p, uint32_t flag, const char* line) {
    if (p.dialogueLinesPlayed & flag) return;
    const PlayerLineServicesTable& s = g_PlayerLineServices;
    const int32_t group = s.findSoundGroup ? s.findSoundGroup(kPlayerDialogueGroup) : -1;
    if (group < 0) return;
    const int32_t sound = s.findSoundInGroup ? s.findSoundInGroup(group, line) : -1;
    if (s.playVoiceStream) s.playVoiceStream((uint32_t(group) << 16) | (uint32_t(sound) & 0xFFFFu), 1.0f);
    p.dialogueLinesPlayed |= flag;
}

bool InBehaviourState26or27() {
    const int32_t s = PlayerBehaviourState();
    return s == 26 || s == 27;
}

}  // namespace

void Player::PlayFirstLine() { PlayOnce(*this, kLineFirstPlayed, kPlayerFirstLine); }

void Player::PlayRemoteTargetLine() { PlayOnce(*this, kLineRemoteTargetPlayed, kPlayerRemoteTargetLine); }

int32_t Player::PlayRandomLine() {
    static const char* const kLines[4] = {"sfx\\streams\\C3_408c", "sfx\\streams\\C3_408d", "sfx\\streams\\C3_408e",
                                          "sfx\\streams\\C3_408f"};
    const int k = RandomInt(4);
    const int32_t handle =
        g_PlayerLineServices.playScriptVoiceStream ? g_PlayerLineServices.playScriptVoiceStream(kLines[k]) : 0;
    VoiceLineFlag = 1;
    return handle;
}

int32_t Player::RaiseHackGame() {
    g_PlayerStateMachine.RequestAction(kActionZEPTHackGame);
    return 1;
}

void ExitPlayerModalState() {
    if (!g_ZeptDevice.hackingGame) return;
    switch (g_PlayerStateMachine.GetState()) {
    case kStateHackingGameActiveIdle:
    case kStateHackingGameActiveCombat:
    case kStateUnderwaterHackingGameActive:
        if (InBehaviourState26or27() && g_ZeptDevice.hackingGameExit && g_PlayerLineServices.exitHackingGame)
            g_PlayerLineServices.exitHackingGame();
        break;
    case kStateUsingZeptIdle:
    case kStateUsingZeptCombat:
        if (!InBehaviourState26or27()) break;
        if (g_ZeptDevice.viewActive && g_PlayerServices.exitZeptView) g_PlayerServices.exitZeptView();
        g_PlayerStateMachine.RequestAction(kActionToggleZEPT);
        break;
    default: break;
    }
}
