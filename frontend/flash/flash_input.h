#pragma once
// The movies' input: the front-end action set's events become key presses of the movies' key object (Windows
// virtual-key codes) and the four stick variables "LStickX", "LStickY", "RStickX", "RStickY" (-255..255). The
// left stick also presses Delete, Page Down, End and Home past half way. Main thread.
#include <cstdint>

#include "app/input.h"
#include "vantalib/characters/renderer.h"

// The front-end set's actions.
enum FlashFrontEndAction : int32_t {
    kFlashActionButton1, kFlashActionButton2, kFlashActionButton3, kFlashActionButton4, kFlashActionLShoulder,
    kFlashActionRShoulder, kFlashActionLTrigger, kFlashActionRTrigger, kFlashActionLPadButton,
    kFlashActionRPadButton, kFlashActionStart, kFlashActionBack, kFlashActionDPadUp, kFlashActionDPadDown,
    kFlashActionDPadLeft, kFlashActionDPadRight, kFlashActionLStick, kFlashActionRStick, kFlashActionPointer,
    kFlashActionMovement, kFlashActionCount
};

class QenFlashInputHandler : public vantalib::CInputHandler {
public:
    QenFlashInputHandler();
    void Update() override {}
    void InitKeyTable();
    // One event of the front-end set (others, and event 3, are ignored).
    void OnInputAction(int32_t action, int32_t eventType, int32_t actionSet);
    // Key entries 4-15, then 0-3, released; the stick variables 0. The stick keys keep their latches.
    void ReleaseAll();
    int32_t KeyCode(int32_t entry) const { return entry >= 0 && entry < 20 ? m_keys[entry] : 0; }

private:
    void EmulateStickKeys(float x, float y);
    int32_t m_keys[20] = {};
    uint32_t m_stickLatch[4] = {};  // Delete, Page Down, End, Home
    uint32_t m_unused = 255;
};

// Run around each event the callback passes on: the front end makes the movie in front the table's current slot,
// so what its key handlers call acts on it.
struct FlashInputScope {
    void (*begin)() = nullptr;
    void (*end)() = nullptr;
};
extern FlashInputScope g_FlashInputScope;

// Where the handler's key events and stick variables go: the movies' key object and globals (tests record them).
struct FlashInputOutput {
    void (*key)(int32_t code, bool down);
    void (*number)(const char* name, int32_t value);
};
extern FlashInputOutput g_FlashInputOutput;

// The binding callback of the front-end set: the handler's event unless Flash input is suspended.
void FlashInputCallback(int eventType, int actionSet, int action);
QenFlashInputHandler* CreateFlashInputHandler();
QenFlashInputHandler* GetFlashInputHandler();
void DestroyFlashInputHandler();
// Flash input is suspended while a full-screen video plays; resuming releases every key first.
void SuspendFlashInput();
void ResumeFlashInput();
bool FlashInputSuspended();
void ReleaseFlashInput();

// Creates the front-end action set in the input map (its number in InputActionSets.frontEndSet), disabled: the
// Part's 20 actions on the pad's buttons and the keyboard's keys, and the keyboard's arrows, Enter, Backspace and
// Escape. Returns the set, 0 when the map has no room.
int CreateFlashFrontEndActionSet();
// Switches the set on or off; switching on flags the held actions so they do not fire.
void EnableFlashFrontEndActionSet(bool enabled);
