#pragma once
// The front-end/game state machine: intro movies, main menu, loading, play, pause, scores.
// One step per game update (phase "Update4"); each state number has a handler that may move
// the state on. The front end replaces the handlers of its screens.
#include "game/game_update.h"

using FrontEndStateHandler = void (*)(const GameFrameContext& frame);

// Replaces the handler of a state; null restores the built-in one. 0 for a bad state.
int RegisterFrontEndStateHandler(int32_t state, FrontEndStateHandler handler);
void ResetFrontEndStateHandlers();
// The state machine's own handler of a state (null for none), for handlers that add to it.
FrontEndStateHandler BuiltInFrontEndStateHandler(int32_t state);
// Play started again on the map as it is, after a session reset (ResetPlaySession) that left the map loaded, as an
// editor's reload or full map-data load does: the start-of-play steps and the pending checkpoint as after a load,
// then the player put back at the last checkpoint (RespawnAtCheckpoint); the state becomes play.
void RestartPlayInPlace();
// Runs the current state's handler once.
void UpdateFrontEndStateMachine(const GameFrameContext& frame);

// Starts a game at a chapter from the menus (the main menu then moves to loading).
void RequestStartGame(int32_t chapter);
// Pauses play (state 17) and resumes it (through state 23).
int RequestPause();
int RequestResume();
// Death: the restart from the checkpoint comes once the game clock reaches now + delay.
void EnterDeathState(float restartDelaySeconds);
// Leaves the game for the main menu.
void ReturnToMainMenu();

// The pause sequence registered by "Register Pause Sequence": advanced in state 22 until it
// returns 0, then play resumes.
using PauseSequenceStep = int (*)(const GameFrameContext& frame, void* user);
void SetPauseSequence(PauseSequenceStep step, void* user);

constexpr int kFrontEndSequenceSlots = 4;
constexpr int kFrontEndSequenceNameSize = 256;
extern char FrontEndSequenceNames[kFrontEndSequenceSlots][kFrontEndSequenceNameSize];
void ResetFrontEndSequenceNames();
