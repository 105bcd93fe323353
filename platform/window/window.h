#pragma once
// The window and input stand-in: one window, its event queue, keyboard, mouse, joypads with rumble,
// a periodic timer, the gamma ramp and message boxes. Nothing here prints; callers report failures.
#include <cstdint>

// SDL scan codes are passed through unchanged; the engine maps them to its own key numbers.
struct PlatformEvent {
    enum Kind : int32_t {
        None = 0,
        Quit,            // window closed or the process asked to end
        KeyDown,
        KeyUp,
        MouseMove,       // x, y: window position; dx, dy: relative movement
        MouseButtonDown, // button 1 left, 2 right, 3 middle
        MouseButtonUp,
        MouseWheel,      // wheel: notches, positive away from the user
        FocusGained,
        FocusLost,
        DropFile,        // path
        PadAdded,        // pad: slot
        PadRemoved,
        TextInput,       // path holds the UTF-8 text
    };
    int32_t kind = None;
    int32_t scancode = 0;
    int32_t repeat = 0;
    int32_t x = 0, y = 0, dx = 0, dy = 0;
    int32_t wheel = 0;
    int32_t button = 0;
    int32_t pad = -1;
    char path[260] = {};
};

struct PlatformDisplayMode {
    int32_t width, height, refreshRate;
};

// Raw joypad reading: SDL game-controller axes (-32768..32767; triggers 0..32767) and buttons.
enum { kPlatformPadSlots = 8, kPlatformPadAxes = 6, kPlatformPadButtons = 15 };
struct PlatformPadRaw {
    int32_t attached;
    int16_t axes[kPlatformPadAxes];   // left x, left y, right x, right y, left trigger, right trigger
    uint8_t buttons[kPlatformPadButtons];
};

// The window class the window is registered under.
constexpr const char* kPlatformWindowClass = "Velloran";

// Initialises video, events, timer and game controllers; 1 on success, 0 on failure (PlatformLastError).
int PlatformInit();
void PlatformShutdown();
const char* PlatformLastError();
// True when no real display is in use (no video, or the dummy or offscreen driver).
bool PlatformIsHeadless();

// x, y below 0 centre the window. 1 on success.
int PlatformCreateWindow(const char* title, int width, int height, int fullscreen, int x, int y);
// Windows made after this can carry an OpenGL context (when the video driver has OpenGL).
void PlatformRequestOpenGLWindow(int on);
void PlatformDestroyWindow();
void PlatformHideWindow();
void PlatformShowCursor(int show);
// Relative mode delivers unbounded movement (the raw-mouse stand-in).
int PlatformSetRawMouse(int on);
// Moves the pointer inside the given window (null: the main window).
void PlatformWarpMouse(void* window, int x, int y);
void* PlatformNativeWindow();   // the SDL_Window, for code that draws with SDL directly

// Takes the next event; 1 when one was taken.
int PlatformPollEvent(PlatformEvent* out);
// Queues a synthetic key or mouse event as if it came from the system; 1 on success.
int PlatformPushEvent(const PlatformEvent& event);

// Periodic timer on its own thread; one at a time. 1 on success.
int PlatformStartTimer(uint32_t intervalMs, void (*callback)(void* user), void* user);
void PlatformStopTimer();

uint64_t PlatformPerformanceCounter();
uint64_t PlatformPerformanceFrequency();
void PlatformSleep(uint32_t ms);

// gamma 1.0 is linear; 0 when the display refuses a ramp.
int PlatformSetGamma(float gamma);
// Shows a modal box, or writes to stderr when no display is in use.
void PlatformMessageBox(const char* title, const char* text, int warning);

// Key name of an SDL scan code; 0 when the key has none.
int PlatformGetScancodeName(int scancode, char* out, int size);

int PlatformGetDisplayModes(PlatformDisplayMode* out, int max);
// Physical size of the main display in millimetres, 0 when unknown.
int PlatformGetDisplaySizeMm(float* widthMm, float* heightMm);
// The part of the main display a window may cover (without panels and docks), in pixels; 0 when unknown.
int PlatformGetUsableDisplaySize(int* width, int* height);

int PlatformGetAudioDeviceCount();
const char* PlatformGetAudioDeviceName(int index);

// Joypad slots 0..7; reading a slot without a pad gives attached 0.
int PlatformReadPad(int slot, PlatformPadRaw* out);
// Motor speeds 0..65535 for a duration in ms (0 stops). 1 when the pad took it.
int PlatformPadRumble(int slot, uint16_t low, uint16_t high, uint32_t ms);
