#include "player/player_game.h"

#include <cctype>
#include <cstring>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "camera/camera_object.h"
#include "camera/chase_camera.h"
#include "camera/game_cameras.h"
#include "game/actor_table.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "player/player_character.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "player/player_state_machine.h"
#include "world/map.h"

namespace {

constexpr int kQueueLength = 8;
int32_t s_queue[kQueueLength];
int s_queued = 0;
bool s_spawnAnnounced = false;

void PrintTransitions(uint32_t before) {
    const PlayerStateMachine& m = g_PlayerStateMachine;
    const int32_t made = int32_t(m.TransitionCount() - before);
    const int32_t count = m.HistoryCount();
    for (int32_t i = count - (made < count ? made : count); i < count; ++i) {
        const PlayerTransitionHistoryEntry* e = m.HistoryAt(i);
        ConsolePrint("Player: %s: %s -> %s\n", PlayerStateMachine::GetActionName(e->action),
                     PlayerStateMachine::GetStateName(e->from), PlayerStateMachine::GetStateName(e->to));
    }
}

void RunQueuedActions() {
    PlayerStateMachine& m = g_PlayerStateMachine;
    for (int i = 0; i < s_queued; ++i) {
        const int32_t action = s_queue[i];
        const int32_t from = m.GetState();
        const uint32_t before = m.TransitionCount();
        // The toggle goes the way sequences and graph scripts send it.
        if (action == kActionToggleWaterPowers) ToggleWaterPowersCommand();
        else m.RequestAction(action);
        if (m.TransitionCount() == before)
            ConsolePrint("Player: %s refused in state %s\n", PlayerStateMachine::GetActionName(action),
                         PlayerStateMachine::GetStateName(from));
        else PrintTransitions(before);
    }
    s_queued = 0;
}

void SpawnPlayer() {
    if (g_Player.actor || !g_PlayerServices.spawnPlayerActor) return;
    CActor* actor = g_PlayerServices.spawnPlayerActor();
    if (!actor) return;
    g_Player.actor = actor;
    g_PlayerCharacterWords = {};
}

void ReleasePlayer() {
    if (g_Player.actor && g_PlayerServices.releasePlayerActor) g_PlayerServices.releasePlayerActor(g_Player.actor);
    g_Player.actor = nullptr;
}

int PlayerActionCommand(const char* args, void*) {
    while (args && *args && std::isspace(static_cast<unsigned char>(*args))) ++args;
    if (!args || !*args || std::strcmp(args, "?") == 0) {
        ConsolePrint("qenta.playeraction NAME: asks the player's state machine for an action (Holster, ToggleZEPT, "
                     "QuickslotChange, ...) and prints the transitions it makes or its refusal\n");
        return 1;
    }
    char name[64];
    size_t n = 0;
    while (args[n] && !std::isspace(static_cast<unsigned char>(args[n])) && n + 1 < sizeof name) {
        name[n] = args[n];
        ++n;
    }
    name[n] = 0;
    if (!QueuePlayerAction(name)) ConsolePrint("qenta.playeraction: no action \"%s\" or too many waiting\n", name);
    return 1;
}

KSLConsoleCallback& ActionCommand() {
    static KSLConsoleCallback command("qenta.playeraction", PlayerActionCommand);
    return command;
}

void ResetStep(void*) { ResetPlayerForPlay(); }

// The player is placed again: the machine waits in Abort for the character to settle.
void RespawnStep(void*) {
    g_PlayerStateMachine.Reset();
    g_PlayerStateMachine.SetAbort();
}

void SlotPhase(const GameFrameContext&, void*) { UpdatePlayerSlot(); }

}  // namespace

void UpdatePlayerSlot() {
    SpawnPlayer();
    RunQueuedActions();
    const uint32_t before = g_PlayerStateMachine.TransitionCount();
    g_PlayerStateMachine.GetPlayerNextState();
    PrintTransitions(before);
    const CActor* a = g_Player.actor;
    if (a && !s_spawnAnnounced && g_PlayerStateMachine.GetState() != kStateWaitingForMarraSpawn) {
        s_spawnAnnounced = true;
        ConsolePrint("Player: %s spawned in region %d, state %s\n", a->name, int(a->region),
                     PlayerStateMachine::GetStateName(g_PlayerStateMachine.GetState()));
    }
}

void ResetPlayerForPlay() {
    ReleasePlayer();
    g_Player.ResetRecord();
    g_PlayerStateMachine.Reset();
    g_PlayerCharacterWords = {};
    g_ZeptDevice = {};
    s_queued = 0;
    s_spawnAnnounced = false;
}

int QueuePlayerAction(const char* name) {
    const int32_t action = PlayerStateMachine::FindAction(name);
    if (action < 0 || s_queued >= kQueueLength) return 0;
    s_queue[s_queued++] = action;
    return 1;
}

int InstallPlayer() {
    RegisterConsoleHandler(&ActionCommand());
    int ok = RegisterGameFlowStep(kStepsGameInit, ResetStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsStartOfPlay, ResetStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, ResetStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsReturnToMainMenu, ResetStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsRespawnAtCheckpoint, RespawnStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsGameShutdown, ResetStep, nullptr);
    ok &= RegisterGamePhaseHook(kPhaseUpdatePlayPlayer, SlotPhase, nullptr);
    return ok;
}
