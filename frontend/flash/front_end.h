#pragma once
// The front end in the running game: the movies it opens at game initialisation (the HUD, the shared message
// box, the main menu), their update in "Update4" and their drawing from the HUD hook, the keys and pad buttons
// the movies receive, the script functions movies call, the message box, and the main-menu and pause handlers
// of the front-end state machine.
#include <cstdint>

#include "game/movie_names.h"

constexpr const char* kMainMenuMovieName = "flash\\mainmenu";
constexpr const char* kMessageBoxMovieName = "flash\\MessageBox";
// The main menu draws on layer 1, into a 640 x 480 target of its own.
constexpr int32_t kMainMenuLayer = 1;

// The texture the movies show for the video under key 42 (a texture-table handle, 0 none): set when a sequence
// plays a video for the movies, cleared when it stops it.
constexpr uint32_t kFlashVideoTextureKey = 42;
extern int32_t CurrentFlashVideoTexture;

// Registers the steps, the phase hook, the HUD hook, the state handlers, the script functions and the console
// command "qenta.flashinfo". 1, or 0 when a registration failed.
int InstallFlashFrontEnd();
void UninstallFlashFrontEnd();

// --- Message boxes -----------------------------------------------------------------------------

// A request for the shared box: texts are cut to their fields. Empty buttons are left out. A wide request (the
// scripts' boxes) carries UTF-16 texts and reaches the box movie as such; a narrow one its 8-bit texts.
struct MessageBoxRequest {
    char title[1024];
    char buttons[3][1024];
    uint16_t wideTitle[1024];
    uint16_t wideButtons[3][256];
    int32_t wide;
    int32_t buttonCount;
    int32_t ownerSlot;
    int32_t keepOwnerRunning;
    int32_t pending;
};
// Records the request for the next update; dropped (0) when no movie owns it (owner -1).
int ShowMessageBox(const char* title, const char* button1, const char* button2, const char* button3,
                   int32_t ownerSlot, int32_t keepOwnerRunning);
// The same with UTF-16 texts (null or empty buttons left out).
int ShowWideMessageBox(const uint16_t* title, const uint16_t* const buttons[3], int32_t ownerSlot,
                       int32_t keepOwnerRunning);
// The box's choice: the owner gets SetMsgBoxChoice(0, choice) at its next update and plays on.
void SetMessageBoxChoice(int32_t choice);
// Closes the box (its closing animation unless instant); the owner stays frozen until it is shown or resumed.
void CancelMessageBox(bool instant);
// Shows a recorded request: the box movie gets ShowMessageBox(title, buttons..., count).
void ShowPendingMessageBox();
const MessageBoxRequest& CurrentMessageBox();
bool MessageBoxOpen();

// --- Pause ---------------------------------------------------------------------------------------

// The 12-bit mask of the slots the pause menu paused.
uint32_t PausedFlashSlots();
// Pauses the playing slots and records them; the number paused.
int PauseFlashMovies();
// Resumes the recorded slots that are still in use; the number resumed.
int ResumePausedFlashMovies();

// Key events to the movies (Flash key codes), as the input handler sends them.
void SendFlashKey(int32_t code, bool down);
// The input handler's step: keyboard and pad edges to key events, the sticks to the joypad globals.
void UpdateFlashInput();
