#pragma once
// Keyboard, mouse and joypads, pad vibration, the "joy:" record and replay file, and the input
// action map with its action sets and bindings. The main thread owns all of it, except the
// vibration calls, which any thread may make.
#include <cstdint>

#include "app/input_keys.h"
#include "platform/window/window.h"

enum : int32_t {
    kPadCount = 4,          // pads the game addresses; slots up to kPlatformPadSlots are polled
    kPadButtonCount = 20,
    kPadHalfAxisCount = 8,
    kInputDeviceCount = 8,
    kPlayerActionCount = 24,
};

// Pad buttons, each an 8-bit value (digital buttons 0 or 255, the triggers analogue).
enum PadButton : int32_t {
    kPadA, kPadB, kPadX, kPadY, kPadLeftShoulder, kPadRightShoulder, kPadBack, kPadStart,
    kPadLeftStick, kPadRightStick, kPadDpadUp, kPadDpadDown, kPadDpadLeft, kPadDpadRight,
    kPadGuide, kPadLeftTrigger, kPadRightTrigger, kPadMisc, kPadSpare1, kPadSpare2,
};
// Half-axes: each stick direction as its own 8-bit magnitude.
enum PadHalfAxis : int32_t {
    kPadLeftXNeg, kPadLeftXPos, kPadLeftYUp, kPadLeftYDown,
    kPadRightXNeg, kPadRightXPos, kPadRightYUp, kPadRightYDown,
};

struct PadState {
    uint8_t attached;
    uint8_t buttons[kPadButtonCount];
    uint8_t previous[kPadButtonCount];   // buttons of the previous poll, for edges
    uint8_t halfAxes[kPadHalfAxisCount];
    float vibrationLeft, vibrationRight;
    uint32_t vibrationEndTick;           // RealTimeTicks at which a timed vibration stops; 0 none
};

extern PadState PadStates[kPlatformPadSlots];
extern int32_t ActivePadIndex;           // the pad a call naming pad -1 means
extern int32_t PadsPolledThisFrame;      // set by PollJoypads; cleared by whoever consumed it

// Polls one slot (0..7) keeping the previous buttons; 1 when a pad is attached there.
int UpdatePadState(int slot, int flags = 0);
void PollJoypads(int firstPad, int lastPad);
bool PadButtonPressed(int slot, int button);    // down now, up at the previous poll
bool PadButtonReleased(int slot, int button);

// Keyboard: eight tables of one byte per key number (non-zero while down); table 0 is the
// keyboard, the others are kept for further input devices.
extern uint8_t KeyStateTables[kInputDeviceCount][kKeyCount];
inline uint8_t (&KeyboardState)[kKeyCount] = KeyStateTables[0];
extern uint8_t PreviousKeyboardState[kKeyCount];
// Previous := current; current := the keys the event stream holds down now.
void PollKeyboard();

// Per action, one state byte per input device (non-zero while the action is down there).
extern uint8_t PlayerActionTable[kInputDeviceCount][kPlayerActionCount];

// Mouse button words use 0x10 left, 0x20 right, 0x40 middle.
void ReadWindowMouseState(uint32_t* buttons, int32_t* dx, int32_t* dy, int32_t* wheel);
// The pointer's last position in window pixels and the held buttons, without taking the movement.
void ReadWindowMousePointer(int32_t* x, int32_t* y, uint32_t* buttons);
void TakeRawMouseState(uint32_t* buttons, int32_t* dx, int32_t* dy);
uint32_t ReadMouseState(int32_t* dx, int32_t* dy, int32_t* wheel);

// Keeps the pointer in the window and hands over its unbounded movement (on: play, where the mouse turns the view)
// or gives it back to the desktop and the menus (off). Does nothing when already so, and headless.
void CaptureMouse(int on);

// Feeds one platform event into the keyboard, mouse and pad state.
void InputHandleEvent(const PlatformEvent& event);
// Forgets every key, button and movement (focus loss, tests).
void InputClearDeviceState();

// Vibration: strengths 0..1 (clamped); pad -1 is the active pad.
void SetPadVibration(float left, float right, int pad = -1);
void StartPadVibrationTimed(float left, float right, float seconds);
void StopPadVibration();
// Stops timed vibrations whose time is up and refreshes the motors; once per frame.
void UpdatePadVibration();
// Vibration requests by bit (0x40000, 0x80000 and 0x200000 for the water powers' shots), raised by the player's
// state callbacks and turned into vibrations by the player's feedback step.
extern uint32_t PadVibrationRequests;
extern int32_t InputVibrationEnable;
extern uint32_t PadVibrationRequest;

struct InputPointerAndMouseSettings {
    float deadZoneX, deadZoneY;          // 0.1..0.9 of full stick travel
    float mouseSensitivity[2];
    uint8_t mouseButtonFlags[2];
};
extern InputPointerAndMouseSettings InputPointerAndMouseState;
// The values InputPointerAndMouseState starts with and the options' reset restores.
constexpr float kDefaultPointerDeadZone = 0.25f;
constexpr float kDefaultMouseSensitivity = 1.0f;

// "joy:" file: records pads 0..3 every frame, or replays them when the file already exists.
int OpenJoyFile(const char* path);
void CloseJoyFile();
// Recording: appends the pads; replay: overwrites them with the next recorded frame. Once per
// frame after the pads are polled.
void StepJoyFile();
int JoyFileMode();   // 0 none, 1 recording, 2 replaying
// While held, a replay waits at its next frame and the pads stay as polled: the game holds it until what it
// replays into is ready (the player's character steps), so a recording starts at the same point on every run.
// A replay also waits while the replay clock is held, so its frames are the world clock's frames.
void HoldJoyReplay(int hold);
// The piloted pad (app/joy_pilot.h): a replay whose frames are read one line at a time from IN (a pipe the pilot
// writes) and recorded into OUT, a "joy:" recording that replays the same run. It holds and waits as a replay does
// (JoyFileMode() is 2). A bad line or the end of IN ends it with a message. 1 when both are open.
int OpenJoyPilot(const char* in, const char* out);
// The pilot's state line, printed before each frame it reads (the frame's number in the recording): filled by the
// game's root, which sees the world the line describes.
extern void (*JoyPilotStateLine)(uint32_t frame);

// --- Input actions -------------------------------------------------------------------------

constexpr int32_t kActionSetCount = 32;
constexpr int32_t kActionsPerSet = 48;
constexpr int32_t kControlSchemeCount = 2;   // 0 joypad, 1 keyboard and mouse
constexpr int32_t kSourceNone = 250;
constexpr int32_t kSourceMouse = 30, kSourceMouseLR = 31, kSourceMouseUD = 32;
constexpr int32_t kSourceMouseButton1 = 33, kSourceMouseButton2 = 34, kSourceMouseButton3 = 35;
constexpr int32_t kSourceMovementKeys = 37, kSourceArrows = 38, kSourceFirstKey = 39, kSourceLastKey = 249;
// 0 left stick, 1 right stick, 2 d-pad as a stick, 3..22 pad buttons 0..19.
constexpr int32_t kSourceLeftStick = 0, kSourceRightStick = 1, kSourceDpad = 2, kSourceFirstPadButton = 3;
constexpr int32_t SourceForKey(int32_t key) { return key + 38; }

// Press states of a binding.
enum : int32_t { kActionPressed = 0, kActionHeld = 1, kActionReleased = 2, kActionUp = 3, kActionInvalid = 5 };
enum : uint32_t { kBindingHeldAcrossSwitch = 0x10 };

struct InputValue {
    int32_t pad;
    float x, y, z;
};

struct InputActionDef {
    const char* name;
    int32_t source[kControlSchemeCount];
};

// A binding's callback: event 0 pressed, 1 held, 2 released; the set and the action the binding reports.
using InputActionCallback = void (*)(int eventType, int set, int action);

struct InputBinding {
    char name[32];
    int32_t source[kControlSchemeCount];
    int32_t pad;           // -1: the active pad
    int32_t state;
    uint32_t flags;
    int32_t down;
    InputActionCallback callback;  // null: none
    int32_t reportedAction;        // the action the callback is told (its own row unless set otherwise)
};

struct InputActionSet {
    InputBinding bindings[kActionsPerSet];
    int32_t count;
    char name[32];
    int32_t inUse;
};

struct InputActionMap {
    float padIdleTime[kPadCount];
    uint32_t enabledSets;
    float pressWindow;
    int32_t mouseDx, mouseDy, mouseWheel;
    uint32_t mouseButtons;
    uint32_t rawMouseButtons;
    float mouseFactor;
    int32_t controlScheme;
    int32_t moveKeys[4];          // left, right, forward, back
    uint32_t disabledSets;
    InputActionSet sets[kActionSetCount];
    // Rebinding: the row waiting for a key in the play set.
    int32_t remapPending, remapRow, remapActive;
    int32_t sensitiveLevel;

    // Empties every set and restores the field defaults.
    void Reset();
    // Fills the first free set; its number 1..32, 0 when none is free or the input is bad.
    int CreateActionSet(const char* name, const InputActionDef* actions, int count);
    int FindActionSet(const char* name) const;
    void EnableActionSet(int set, int enabled);

    float GetMouseButtonValue(int32_t kind) const;
    static int IsBindableKeyKind(int32_t kind);
    void SetMouseFactor(float factor) { mouseFactor = factor; }
    void GetMoveKeys(int32_t* left, int32_t* right, int32_t* forward, int32_t* back) const;
    void SetMoveKeys(int32_t left, int32_t right, int32_t forward, int32_t back);
    void GetMouseState(int32_t* dx, int32_t* dy, int32_t* wheel, uint32_t* buttons) const;
    void SetControlScheme(int32_t scheme) { controlScheme = scheme; }
    void PollMouse();
    float GetPadIdleTime(int pad) const;
    int IsActionSetEnabled(int set) const;
    void SetDefaultPressWindow() { pressWindow = 0.3f; }
    const char* GetActionSetName(int set) const;

    // The first source kind being pressed: mouse buttons 1-3, then bindable keys; 250 when none.
    int32_t ScanPressedSource() const;

    // Rebinding through the play set's keyboard slot.
    void BeginRemap(int row);
    int WaitForRemapKey();
    int FindUnmappedAction() const;
    const char* GetKeyNameForAction(int row) const;
    int32_t FindBoundCode(int set, const char* action) const;

    const InputActionSet* Set(int set) const;   // null outside 1..32 or when not in use
    InputActionSet* Set(int set);
};
using InputMap = InputActionMap;

extern InputActionMap g_InputActionMap;

// Set numbers the game keeps in the input map.
struct InputActionSetNumbers {
    int32_t playSet;
    int32_t deviceSet;
    int32_t frontEndSet;
    int32_t activeSets[3];
    int32_t playActionSets[4];
    int32_t invertLook;
};
extern InputActionSetNumbers InputActionSets;
extern int32_t CurrentActionSet;

// The four movement keys in the order forward, back, left, right.
struct MovementKeys { int32_t forward, back, left, right; };
MovementKeys MovementKeyBindings();
void ResetInputBindings();

InputValue ReadInputSource(const InputActionMap* map, int32_t kind);
void ReadInputSource(InputValue* result, const InputActionMap* map, int32_t kind);

int GetActionState(int set, const InputActionMap* map, int action);
int GetActionState(int set, int action);
void GetActionValue(int set, const InputActionMap* map, InputValue* out, int action);
InputValue GetActionValue(int set, int action);
int FindInputActionByName(int set, const char* name, const InputActionMap* map);
void FlagActiveActions(int set);
// Gives the binding of a set a callback, run by the bindings' update while the set is enabled, reporting
// reportedAction (-1: its own row). 0 for a bad set or row.
int SetActionCallback(int set, int action, InputActionCallback callback, int reportedAction = -1);
// The bindings' update of UpdateInput on the current device state: press states, callbacks, pad idle times and
// the player action table.
void UpdateActionBindings(float frameTicks);
// Button 0..38 names action button of the current action set; state 0 pressed, 1 held, 2 released.
int IsInputActionInState(int button, int state);
void SetPlayActionSetsEnabled(int enabled);

// The per-frame input update: keyboard, pads, "joy:" file, mouse, pending rebinding, bindings,
// pad idle times and the player action table. frameTicks is the frame's step in 1/30 s.
void UpdateInput(float frameTicks);
