#include "platform/window/window.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <stdlib.h>

namespace {

SDL_Window* g_window = nullptr;
bool g_initialised = false;
// What PlatformInit started, in its calls' groups: the library counts a subsystem's users per call (video,
// pads and audio each count the events once), so each group is quit as it was started.
uint32_t g_subsystemGroups[3] = {};
SDL_GameController* g_pads[kPlatformPadSlots] = {};
SDL_TimerID g_timer = 0;
void (*g_timerCallback)(void*) = nullptr;
void* g_timerUser = nullptr;
uint32_t g_timerInterval = 10;
char g_error[256] = "";

void SetError(const char* what) {
    std::snprintf(g_error, sizeof g_error, "%s: %s", what, SDL_GetError());
}

Uint32 TimerThunk(Uint32, void*) {
    if (g_timerCallback) g_timerCallback(g_timerUser);
    return g_timerInterval;
}

int FindPadSlot(SDL_JoystickID id) {
    for (int i = 0; i < kPlatformPadSlots; ++i)
        if (g_pads[i] && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(g_pads[i])) == id) return i;
    return -1;
}

int OpenPad(int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex)) return -1;
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    int slot = FindPadSlot(id);
    if (slot >= 0) return slot;
    for (int i = 0; i < kPlatformPadSlots; ++i) {
        if (g_pads[i]) continue;
        g_pads[i] = SDL_GameControllerOpen(deviceIndex);
        return g_pads[i] ? i : -1;
    }
    return -1;
}

} // namespace

int PlatformInit() {
    if (g_initialised) return 1;
    // The window class: read by the video drivers when they start; a value the user set wins.
    setenv("SDL_VIDEO_X11_WMCLASS", kPlatformWindowClass, 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", kPlatformWindowClass, 0);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        SetError("SDL_Init");
        return 0;
    }
    g_subsystemGroups[0] = SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER;
    // Pads and audio are optional: a machine without them still runs.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_HAPTIC) == 0)
        g_subsystemGroups[1] = SDL_INIT_GAMECONTROLLER | SDL_INIT_HAPTIC;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) g_subsystemGroups[2] = SDL_INIT_AUDIO;
    g_initialised = true;
    return 1;
}

void PlatformShutdown() {
    if (!g_initialised) return;
    PlatformStopTimer();
    for (auto& pad : g_pads) {
        if (pad) SDL_GameControllerClose(pad);
        pad = nullptr;
    }
    PlatformDestroyWindow();
    // Only what was started here: the sound engine's output holds the audio subsystem for the process, and a
    // forced quit would close its device under it (the next game in the process would play into nothing).
    for (int i = 2; i >= 0; --i) {
        if (g_subsystemGroups[i]) SDL_QuitSubSystem(g_subsystemGroups[i]);
        g_subsystemGroups[i] = 0;
    }
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
    g_initialised = false;
}

const char* PlatformLastError() { return g_error; }

bool PlatformIsHeadless() {
    if (!g_initialised) return true;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver) return true;
    return std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0;
}

static bool g_openGLWindow = false;

void PlatformRequestOpenGLWindow(int on) { g_openGLWindow = on != 0; }

int PlatformCreateWindow(const char* title, int width, int height, int fullscreen, int x, int y) {
    if (!g_initialised) return 0;
    if (g_window) PlatformDestroyWindow();
    Uint32 flags = SDL_WINDOW_SHOWN;
    if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN;
    int px = x < 0 ? int(SDL_WINDOWPOS_CENTERED) : x;
    int py = y < 0 ? int(SDL_WINDOWPOS_CENTERED) : y;
    // A video driver without OpenGL (the dummy one) still gets its plain window.
    if (g_openGLWindow) g_window = SDL_CreateWindow(title, px, py, width, height, flags | SDL_WINDOW_OPENGL);
    if (!g_window) g_window = SDL_CreateWindow(title, px, py, width, height, flags);
    if (!g_window) {
        SetError("SDL_CreateWindow");
        return 0;
    }
    return 1;
}

void PlatformDestroyWindow() {
    if (g_window) SDL_DestroyWindow(g_window);
    g_window = nullptr;
}

void PlatformHideWindow() {
    if (g_window) SDL_HideWindow(g_window);
}

void PlatformShowCursor(int show) {
    if (g_initialised) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

int PlatformSetRawMouse(int on) {
    if (!g_initialised) return 0;
    return SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) == 0 ? 1 : 0;
}

void* PlatformNativeWindow() { return g_window; }

void PlatformWarpMouse(void* window, int x, int y) {
    SDL_Window* w = window ? static_cast<SDL_Window*>(window) : g_window;
    if (w) SDL_WarpMouseInWindow(w, x, y);
}

int PlatformPollEvent(PlatformEvent* out) {
    if (!g_initialised || !out) return 0;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        *out = PlatformEvent();
        switch (e.type) {
        case SDL_QUIT:
            out->kind = PlatformEvent::Quit;
            return 1;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) out->kind = PlatformEvent::Quit;
            else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) out->kind = PlatformEvent::FocusGained;
            else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) out->kind = PlatformEvent::FocusLost;
            else continue;
            return 1;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            out->kind = e.type == SDL_KEYDOWN ? PlatformEvent::KeyDown : PlatformEvent::KeyUp;
            out->scancode = e.key.keysym.scancode;
            out->repeat = e.key.repeat;
            return 1;
        case SDL_TEXTINPUT:
            out->kind = PlatformEvent::TextInput;
            std::snprintf(out->path, sizeof out->path, "%s", e.text.text);
            return 1;
        case SDL_MOUSEMOTION:
            out->kind = PlatformEvent::MouseMove;
            out->x = e.motion.x;
            out->y = e.motion.y;
            out->dx = e.motion.xrel;
            out->dy = e.motion.yrel;
            return 1;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            out->kind = e.type == SDL_MOUSEBUTTONDOWN ? PlatformEvent::MouseButtonDown : PlatformEvent::MouseButtonUp;
            // SDL numbers middle 2 and right 3; the engine numbers right 2 and middle 3.
            out->button = e.button.button == SDL_BUTTON_LEFT ? 1 : e.button.button == SDL_BUTTON_RIGHT ? 2
                        : e.button.button == SDL_BUTTON_MIDDLE ? 3 : int(e.button.button);
            out->x = e.button.x;
            out->y = e.button.y;
            return 1;
        case SDL_MOUSEWHEEL:
            out->kind = PlatformEvent::MouseWheel;
            out->wheel = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            return 1;
        case SDL_DROPFILE:
            out->kind = PlatformEvent::DropFile;
            if (e.drop.file) {
                std::snprintf(out->path, sizeof out->path, "%s", e.drop.file);
                SDL_free(e.drop.file);
            }
            return 1;
        case SDL_CONTROLLERDEVICEADDED:
            out->pad = OpenPad(e.cdevice.which);
            if (out->pad < 0) continue;
            out->kind = PlatformEvent::PadAdded;
            return 1;
        case SDL_CONTROLLERDEVICEREMOVED: {
            int slot = FindPadSlot(e.cdevice.which);
            if (slot < 0) continue;
            SDL_GameControllerClose(g_pads[slot]);
            g_pads[slot] = nullptr;
            out->kind = PlatformEvent::PadRemoved;
            out->pad = slot;
            return 1;
        }
        default:
            continue;
        }
    }
    return 0;
}

int PlatformPushEvent(const PlatformEvent& event) {
    if (!g_initialised) return 0;
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    switch (event.kind) {
    case PlatformEvent::Quit:
        e.type = SDL_QUIT;
        break;
    case PlatformEvent::KeyDown:
    case PlatformEvent::KeyUp:
        e.type = event.kind == PlatformEvent::KeyDown ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = event.kind == PlatformEvent::KeyDown ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = SDL_Scancode(event.scancode);
        e.key.keysym.sym = SDL_GetKeyFromScancode(SDL_Scancode(event.scancode));
        e.key.windowID = g_window ? SDL_GetWindowID(g_window) : 0;
        break;
    case PlatformEvent::MouseMove:
        e.type = SDL_MOUSEMOTION;
        e.motion.x = event.x;
        e.motion.y = event.y;
        e.motion.xrel = event.dx;
        e.motion.yrel = event.dy;
        e.motion.windowID = g_window ? SDL_GetWindowID(g_window) : 0;
        break;
    case PlatformEvent::MouseButtonDown:
    case PlatformEvent::MouseButtonUp:
        e.type = event.kind == PlatformEvent::MouseButtonDown ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.state = event.kind == PlatformEvent::MouseButtonDown ? SDL_PRESSED : SDL_RELEASED;
        e.button.button = Uint8(event.button == 2 ? SDL_BUTTON_RIGHT : event.button == 3 ? SDL_BUTTON_MIDDLE : SDL_BUTTON_LEFT);
        e.button.clicks = 1;
        e.button.x = event.x;
        e.button.y = event.y;
        e.button.windowID = g_window ? SDL_GetWindowID(g_window) : 0;
        break;
    case PlatformEvent::MouseWheel:
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = event.wheel;
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        e.wheel.windowID = g_window ? SDL_GetWindowID(g_window) : 0;
        break;
    case PlatformEvent::FocusGained:
    case PlatformEvent::FocusLost:
        e.type = SDL_WINDOWEVENT;
        e.window.event = event.kind == PlatformEvent::FocusGained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
        e.window.windowID = g_window ? SDL_GetWindowID(g_window) : 0;
        break;
    default:
        return 0;
    }
    return SDL_PushEvent(&e) == 1 ? 1 : 0;
}

int PlatformStartTimer(uint32_t intervalMs, void (*callback)(void*), void* user) {
    if (!g_initialised || !callback || g_timer) return 0;
    g_timerCallback = callback;
    g_timerUser = user;
    g_timerInterval = intervalMs ? intervalMs : 1;
    g_timer = SDL_AddTimer(g_timerInterval, TimerThunk, nullptr);
    if (!g_timer) {
        SetError("SDL_AddTimer");
        return 0;
    }
    return 1;
}

void PlatformStopTimer() {
    if (g_timer) SDL_RemoveTimer(g_timer);
    g_timer = 0;
}

uint64_t PlatformPerformanceCounter() { return SDL_GetPerformanceCounter(); }
uint64_t PlatformPerformanceFrequency() { return SDL_GetPerformanceFrequency(); }
void PlatformSleep(uint32_t ms) { SDL_Delay(ms); }

int PlatformSetGamma(float gamma) {
    if (!g_window) return 0;
    Uint16 ramp[256];
    SDL_CalculateGammaRamp(gamma, ramp);
    return SDL_SetWindowGammaRamp(g_window, ramp, ramp, ramp) == 0 ? 1 : 0;
}

void PlatformMessageBox(const char* title, const char* text, int warning) {
    if (!PlatformIsHeadless() &&
        SDL_ShowSimpleMessageBox(warning ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION, title, text, g_window) == 0)
        return;
    std::fprintf(stderr, "%s: %s\n", title ? title : "", text ? text : "");
}

int PlatformGetScancodeName(int scancode, char* out, int size) {
    if (!out || size <= 0 || scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return 0;
    const char* name = SDL_GetScancodeName(SDL_Scancode(scancode));
    if (!name || !*name) return 0;
    std::snprintf(out, size_t(size), "%s", name);
    return 1;
}

int PlatformGetDisplayModes(PlatformDisplayMode* out, int max) {
    if (!g_initialised || !out || max <= 0) return 0;
    int n = SDL_GetNumDisplayModes(0);
    int count = 0;
    for (int i = 0; i < n && count < max; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) != 0) continue;
        out[count++] = {mode.w, mode.h, mode.refresh_rate};
    }
    return count;
}

int PlatformGetDisplaySizeMm(float* widthMm, float* heightMm) {
    if (!g_initialised || !widthMm || !heightMm) return 0;
    float hdpi = 0, vdpi = 0;
    SDL_DisplayMode mode;
    if (SDL_GetDisplayDPI(0, nullptr, &hdpi, &vdpi) != 0 || hdpi <= 0 || vdpi <= 0) return 0;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return 0;
    *widthMm = float(mode.w) / hdpi * 25.4f;
    *heightMm = float(mode.h) / vdpi * 25.4f;
    return 1;
}

int PlatformGetUsableDisplaySize(int* width, int* height) {
    if (!g_initialised || !width || !height) return 0;
    SDL_Rect r;
    if (SDL_GetDisplayUsableBounds(0, &r) != 0 || r.w <= 0 || r.h <= 0) return 0;
    *width = r.w;
    *height = r.h;
    return 1;
}

int PlatformGetAudioDeviceCount() {
    if (!g_initialised || !SDL_WasInit(SDL_INIT_AUDIO)) return 0;
    int n = SDL_GetNumAudioDevices(0);
    return n < 0 ? 0 : n;
}

const char* PlatformGetAudioDeviceName(int index) {
    if (index < 0 || index >= PlatformGetAudioDeviceCount()) return nullptr;
    return SDL_GetAudioDeviceName(index, 0);
}

int PlatformReadPad(int slot, PlatformPadRaw* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    if (slot < 0 || slot >= kPlatformPadSlots || !g_pads[slot]) return 0;
    SDL_GameController* pad = g_pads[slot];
    if (!SDL_GameControllerGetAttached(pad)) return 0;
    out->attached = 1;
    for (int a = 0; a < kPlatformPadAxes; ++a)
        out->axes[a] = SDL_GameControllerGetAxis(pad, SDL_GameControllerAxis(a));
    for (int b = 0; b < kPlatformPadButtons; ++b)
        out->buttons[b] = SDL_GameControllerGetButton(pad, SDL_GameControllerButton(b)) ? 1 : 0;
    return 1;
}

int PlatformPadRumble(int slot, uint16_t low, uint16_t high, uint32_t ms) {
    if (slot < 0 || slot >= kPlatformPadSlots || !g_pads[slot]) return 0;
    return SDL_GameControllerRumble(g_pads[slot], low, high, ms) == 0 ? 1 : 0;
}
