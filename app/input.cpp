#include "app/input.h"
#include "app/joy_file.h"
#include "app/joy_pilot.h"

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/host_file.h"
#include "app/engine_frame.h"
#include "app/core/sync.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

PadState PadStates[kPlatformPadSlots];
int32_t ActivePadIndex = 0;
int32_t PadsPolledThisFrame = 0;
uint8_t KeyStateTables[kInputDeviceCount][kKeyCount];
uint8_t PreviousKeyboardState[kKeyCount];
uint8_t PlayerActionTable[kInputDeviceCount][kPlayerActionCount];
int32_t InputVibrationEnable = 1;
uint32_t PadVibrationRequest = 0;
InputPointerAndMouseSettings InputPointerAndMouseState = {0.25f, 0.25f, {1.0f, 1.0f}, {0, 0}};

namespace {

// Where one reader last took the mouse from.
struct MouseMark {
    int32_t x, y, wheel;
};

// State the event stream keeps between polls.
struct LiveInput {
    uint8_t keys[kKeyCount];
    int32_t mouseX, mouseY, wheelTotal;
    uint32_t windowButtons;      // bits 1 left, 2 right, 4 middle
    int32_t rawDx, rawDy;
    uint32_t rawLatched;         // raw buttons pressed since the last take, same bits
    // Remembered by the readers.
    MouseMark windowLast, readLast;
};
LiveInput g_live;

// The movement since the reader's mark, which then moves to the mouse as it is now.
void TakeMouseMovement(MouseMark& last, int32_t* dx, int32_t* dy, int32_t* wheel) {
    if (dx) *dx = g_live.mouseX - last.x;
    if (dy) *dy = g_live.mouseY - last.y;
    if (wheel) *wheel = g_live.wheelTotal - last.wheel;
    last = {g_live.mouseX, g_live.mouseY, g_live.wheelTotal};
}

CriticalSection g_vibrationLock;

uint32_t ButtonBit(int button) { return button == 1 ? 1u : button == 2 ? 2u : button == 3 ? 4u : 0u; }
uint32_t EngineButtons(uint32_t bits) {
    return ((bits & 1) ? 0x10u : 0u) | ((bits & 2) ? 0x20u : 0u) | ((bits & 4) ? 0x40u : 0u);
}

uint8_t HalfAxis(int16_t value, bool negative) {
    int v = negative ? -int(value) : int(value);
    if (v <= 0) return 0;
    return uint8_t(std::min(255, v * 255 / 32767));
}

int ResolvePad(int pad) { return pad < 0 ? ActivePadIndex : pad; }

void ApplyMotors(int slot) {
    if (slot < 0 || slot >= kPlatformPadSlots) return;
    const PadState& p = PadStates[slot];
    float l = InputVibrationEnable ? p.vibrationLeft : 0.0f;
    float r = InputVibrationEnable ? p.vibrationRight : 0.0f;
    // The motors are refreshed every frame, so a short duration stops them if frames stop.
    PlatformPadRumble(slot, uint16_t(l * 65535.0f), uint16_t(r * 65535.0f), (l > 0 || r > 0) ? 250 : 0);
}

} // namespace

void InputHandleEvent(const PlatformEvent& e) {
    switch (e.kind) {
    case PlatformEvent::KeyDown:
    case PlatformEvent::KeyUp: {
        int32_t key = KeyNumberFromScancode(e.scancode);
        if (key > 0 && key < kKeyCount) g_live.keys[key] = e.kind == PlatformEvent::KeyDown ? 0x80 : 0;
        break;
    }
    case PlatformEvent::MouseMove:
        g_live.mouseX = e.x;
        g_live.mouseY = e.y;
        g_live.rawDx += e.dx;
        g_live.rawDy += e.dy;
        break;
    case PlatformEvent::MouseButtonDown:
        g_live.windowButtons |= ButtonBit(e.button);
        g_live.rawLatched |= ButtonBit(e.button);
        break;
    case PlatformEvent::MouseButtonUp:
        g_live.windowButtons &= ~ButtonBit(e.button);
        break;
    case PlatformEvent::MouseWheel:
        g_live.wheelTotal += e.wheel;
        break;
    case PlatformEvent::FocusLost:
        // Keys released while another window has focus never arrive.
        std::memset(g_live.keys, 0, sizeof g_live.keys);
        g_live.windowButtons = 0;
        break;
    case PlatformEvent::PadRemoved:
        if (e.pad >= 0 && e.pad < kPlatformPadSlots) std::memset(&PadStates[e.pad], 0, sizeof(PadState));
        break;
    default:
        break;
    }
}

void CaptureMouse(int on) {
    static int s_captured = 0;
    on = on ? 1 : 0;
    if (on == s_captured) return;
    if (PlatformSetRawMouse(on) || !on) s_captured = on;
}

void InputClearDeviceState() {
    std::memset(&g_live, 0, sizeof g_live);
    std::memset(KeyStateTables, 0, sizeof KeyStateTables);
    std::memset(PreviousKeyboardState, 0, sizeof PreviousKeyboardState);
    std::memset(PadStates, 0, sizeof PadStates);
    std::memset(PlayerActionTable, 0, sizeof PlayerActionTable);
}

void PollKeyboard() {
    std::memcpy(PreviousKeyboardState, KeyboardState, kKeyCount);
    std::memcpy(KeyboardState, g_live.keys, kKeyCount);
}

void ReadWindowMouseState(uint32_t* buttons, int32_t* dx, int32_t* dy, int32_t* wheel) {
    if (buttons) *buttons = EngineButtons(g_live.windowButtons);
    TakeMouseMovement(g_live.windowLast, dx, dy, wheel);
}

void ReadWindowMousePointer(int32_t* x, int32_t* y, uint32_t* buttons) {
    if (x) *x = g_live.mouseX;
    if (y) *y = g_live.mouseY;
    if (buttons) *buttons = EngineButtons(g_live.windowButtons);
}

void TakeRawMouseState(uint32_t* buttons, int32_t* dx, int32_t* dy) {
    if (buttons) *buttons = EngineButtons(g_live.rawLatched | g_live.windowButtons);
    if (dx) *dx = g_live.rawDx;
    if (dy) *dy = g_live.rawDy;
    g_live.rawDx = g_live.rawDy = 0;
    g_live.rawLatched = 0;
}

uint32_t ReadMouseState(int32_t* dx, int32_t* dy, int32_t* wheel) {
    TakeMouseMovement(g_live.readLast, dx, dy, wheel);
    return EngineButtons(g_live.windowButtons);
}

int UpdatePadState(int slot, int) {
    if (slot < 0 || slot >= kPlatformPadSlots) return 0;
    PadState& p = PadStates[slot];
    std::memcpy(p.previous, p.buttons, sizeof p.buttons);
    PlatformPadRaw raw;
    if (!PlatformReadPad(slot, &raw)) {
        p.attached = 0;
        std::memset(p.buttons, 0, sizeof p.buttons);
        std::memset(p.halfAxes, 0, sizeof p.halfAxes);
        return 0;
    }
    p.attached = 1;
    // SDL button order: A, B, X, Y, back, guide, start, left stick, right stick, left shoulder,
    // right shoulder, d-pad up, down, left, right.
    static const int8_t kFromSdl[kPlatformPadButtons] = {
        kPadA, kPadB, kPadX, kPadY, kPadBack, kPadGuide, kPadStart, kPadLeftStick, kPadRightStick,
        kPadLeftShoulder, kPadRightShoulder, kPadDpadUp, kPadDpadDown, kPadDpadLeft, kPadDpadRight};
    std::memset(p.buttons, 0, sizeof p.buttons);
    for (int b = 0; b < kPlatformPadButtons; ++b) p.buttons[kFromSdl[b]] = raw.buttons[b] ? 255 : 0;
    p.buttons[kPadLeftTrigger] = HalfAxis(raw.axes[4], false);
    p.buttons[kPadRightTrigger] = HalfAxis(raw.axes[5], false);
    p.halfAxes[kPadLeftXNeg] = HalfAxis(raw.axes[0], true);
    p.halfAxes[kPadLeftXPos] = HalfAxis(raw.axes[0], false);
    p.halfAxes[kPadLeftYUp] = HalfAxis(raw.axes[1], true);
    p.halfAxes[kPadLeftYDown] = HalfAxis(raw.axes[1], false);
    p.halfAxes[kPadRightXNeg] = HalfAxis(raw.axes[2], true);
    p.halfAxes[kPadRightXPos] = HalfAxis(raw.axes[2], false);
    p.halfAxes[kPadRightYUp] = HalfAxis(raw.axes[3], true);
    p.halfAxes[kPadRightYDown] = HalfAxis(raw.axes[3], false);
    return 1;
}

void PollJoypads(int firstPad, int lastPad) {
    firstPad = std::max(firstPad, 0);
    lastPad = std::min(lastPad, int(kPlatformPadSlots) - 1);
    for (int i = firstPad; i <= lastPad; ++i) UpdatePadState(i);
    PadsPolledThisFrame = 1;
}

bool PadButtonPressed(int slot, int button) {
    if (slot < 0 || slot >= kPlatformPadSlots || button < 0 || button >= kPadButtonCount) return false;
    return PadStates[slot].buttons[button] && !PadStates[slot].previous[button];
}

bool PadButtonReleased(int slot, int button) {
    if (slot < 0 || slot >= kPlatformPadSlots || button < 0 || button >= kPadButtonCount) return false;
    return !PadStates[slot].buttons[button] && PadStates[slot].previous[button];
}

void SetPadVibration(float left, float right, int pad) {
    int slot = ResolvePad(pad);
    if (slot < 0 || slot >= kPlatformPadSlots) return;
    ScopedLock lock(g_vibrationLock);
    PadStates[slot].vibrationLeft = std::clamp(left, 0.0f, 1.0f);
    PadStates[slot].vibrationRight = std::clamp(right, 0.0f, 1.0f);
    PadStates[slot].vibrationEndTick = 0;
    ApplyMotors(slot);
}

void StartPadVibrationTimed(float left, float right, float seconds) {
    if (!(seconds > 0.0f)) return;
    int slot = ResolvePad(-1);
    if (slot < 0 || slot >= kPlatformPadSlots) return;
    ScopedLock lock(g_vibrationLock);
    PadStates[slot].vibrationLeft = std::clamp(left, 0.0f, 1.0f);
    PadStates[slot].vibrationRight = std::clamp(right, 0.0f, 1.0f);
    uint32_t ticks = uint32_t(std::min(seconds, 3600.0f) * 100.0f + 0.5f);
    PadStates[slot].vibrationEndTick = RealTimeTicks.load() + std::max(ticks, 1u);
    ApplyMotors(slot);
}

void StopPadVibration() {
    int slot = ResolvePad(-1);
    if (slot < 0 || slot >= kPlatformPadSlots) return;
    ScopedLock lock(g_vibrationLock);
    PadStates[slot].vibrationLeft = PadStates[slot].vibrationRight = 0.0f;
    PadStates[slot].vibrationEndTick = 0;
    ApplyMotors(slot);
}

uint32_t PadVibrationRequests = 0;

void UpdatePadVibration() {
    ScopedLock lock(g_vibrationLock);
    uint32_t now = RealTimeTicks.load();
    for (int i = 0; i < kPlatformPadSlots; ++i) {
        PadState& p = PadStates[i];
        if (p.vibrationEndTick && int32_t(now - p.vibrationEndTick) >= 0) {
            p.vibrationLeft = p.vibrationRight = 0.0f;
            p.vibrationEndTick = 0;
        }
        if (p.attached) ApplyMotors(i);
    }
}

// --- "joy:" file (app/joy_file.h) ----------------------------------------------------------

namespace {

static_assert(kJoyPads == uint32_t(kPadCount) && kJoyButtons == size_t(kPadButtonCount) &&
              kJoyHalfAxes == size_t(kPadHalfAxisCount));
constexpr uint64_t kMaxJoyFileBytes = 64u << 20;

struct JoyFile {
    int mode = 0;
    FILE* out = nullptr;
    std::vector<uint8_t> data;
    ByteReader reader;
    uint32_t frame = 0;
    uint8_t lastButtons[kPadCount][kPadButtonCount] = {};   // replayed buttons of the previous frame
    char path[260] = {};
    FILE* pilot = nullptr;   // a piloted replay's line source; its frames are recorded into out
};
JoyFile g_joy;
int g_joyReplayHeld = 0;

void WriteJoyFrame() {
    ByteWriter w;
    w.U32(g_joy.frame++);
    for (int i = 0; i < kPadCount; ++i) {
        w.U8(PadStates[i].attached);
        w.Bytes(PadStates[i].buttons, kPadButtonCount);
        w.Bytes(PadStates[i].halfAxes, kPadHalfAxisCount);
    }
    if (std::fwrite(w.Bytes().data(), 1, w.Size(), g_joy.out) != w.Size() || (g_joy.pilot && std::fflush(g_joy.out))) {
        ConsolePrint("Writing joypad file %s failed; recording stopped\n", g_joy.path);
        CloseJoyFile();
    }
}

bool CreateJoyRecording(const char* path) {
    std::snprintf(g_joy.path, sizeof g_joy.path, "%s", path);
    g_joy.out = std::fopen(path, "wb");
    if (!g_joy.out) {
        ConsolePrint("Cannot create joypad file %s\n", path);
        return false;
    }
    ByteWriter w;
    w.U32(kJoyMagic);
    w.U32(kJoyVersion);
    w.U32(kPadCount);
    std::fwrite(w.Bytes().data(), 1, w.Size(), g_joy.out);
    return true;
}

// One line of the pilot, at most kJoyPilotMaxLine + 1 characters kept (a longer one is refused whole); false at
// the end of its stream before any character.
bool ReadPilotLine(std::string& line) {
    line.clear();
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(g_joy.pilot)) != EOF) {
        any = true;
        if (c == '\n') return true;
        if (line.size() <= kJoyPilotMaxLine) line.push_back(char(c));
    }
    return any;
}

// A piloted frame: the state line, then pad 0 from the pilot's next line (the other pads detached, as a script's
// recording has them), recorded as the replay would have read it.
void StepJoyPilot() {
    if (JoyPilotStateLine) JoyPilotStateLine(g_joy.frame);
    std::string line, why;
    if (!ReadPilotLine(line)) {
        ConsolePrint("Joypad pilot: its input ended after %u frames; recorded into %s\n", g_joy.frame, g_joy.path);
        CloseJoyFile();
        return;
    }
    uint8_t buttons[kJoyButtons] = {}, axes[kJoyHalfAxes] = {};
    if (!ParseJoyPilotLine(line.data(), line.size(), buttons, axes, why)) {
        ConsolePrint("Joypad pilot: frame %u: %s; the pilot ends (recorded into %s)\n", g_joy.frame, why.c_str(),
                     g_joy.path);
        CloseJoyFile();
        return;
    }
    for (int i = 0; i < kPadCount; ++i) {
        PadState& p = PadStates[i];
        std::memcpy(p.previous, g_joy.lastButtons[i], kPadButtonCount);
        p.attached = i == 0 ? 1 : 0;
        if (i == 0) {
            std::memcpy(p.buttons, buttons, kPadButtonCount);
            std::memcpy(p.halfAxes, axes, kPadHalfAxisCount);
        } else {
            std::memset(p.buttons, 0, kPadButtonCount);
            std::memset(p.halfAxes, 0, kPadHalfAxisCount);
        }
        std::memcpy(g_joy.lastButtons[i], p.buttons, kPadButtonCount);
    }
    WriteJoyFrame();
}

} // namespace

void (*JoyPilotStateLine)(uint32_t frame) = nullptr;

int OpenJoyPilot(const char* in, const char* out) {
    CloseJoyFile();
    if (!in || !*in || !out || !*out) return 0;
    // The recording first: the pilot waits on IN's other end until the game has it.
    if (!CreateJoyRecording(out)) {
        g_joy = JoyFile();
        return 0;
    }
    g_joy.pilot = std::fopen(in, "rb");
    if (!g_joy.pilot) {
        ConsolePrint("Joypad pilot: cannot read %s\n", in);
        CloseJoyFile();
        return 0;
    }
    g_joy.mode = 2;
    ReplayClockMode.store(1);
    ConsolePrint("Joypad pilot: frames from %s, recorded into %s\n", in, out);
    return 1;
}

void HoldJoyReplay(int hold) { g_joyReplayHeld = hold ? 1 : 0; }

int OpenJoyFile(const char* path) {
    CloseJoyFile();
    if (!path || !*path) return 0;
    std::snprintf(g_joy.path, sizeof g_joy.path, "%s", path);
    const int read = ReadHostFile(path, g_joy.data, kMaxJoyFileBytes);
    if (read == 0) {
        ConsolePrint("Joypad file %s %s\n", path, errno == EFBIG ? "is too large to replay" : "cannot be read");
        g_joy = JoyFile();
        return 0;
    }
    if (read == 1) {
        g_joy.reader = ByteReader(g_joy.data.data(), g_joy.data.size());
        uint32_t magic = 0, version = 0, pads = 0;
        if (!g_joy.reader.U32(magic) || !g_joy.reader.U32(version) || !g_joy.reader.U32(pads) ||
            magic != kJoyMagic || version != kJoyVersion || pads != uint32_t(kPadCount)) {
            ConsolePrint("Joypad file %s is not a joypad recording\n", path);
            g_joy = JoyFile();
            return 0;
        }
        g_joy.mode = 2;
        ReplayClockMode.store(1);
        ConsolePrint("Replaying joypads from %s\n", path);
        return 1;
    }
    // A new recording is written frame by frame as the pads are read: a stream, not a whole file.
    if (!CreateJoyRecording(path)) {
        g_joy = JoyFile();
        return 0;
    }
    g_joy.mode = 1;
    ConsolePrint("Recording joypads to %s\n", path);
    return 1;
}

void CloseJoyFile() {
    if (g_joy.out) std::fclose(g_joy.out);
    if (g_joy.pilot) std::fclose(g_joy.pilot);
    g_joy = JoyFile();
}

int JoyFileMode() { return g_joy.mode; }

void StepJoyFile() {
    if (g_joy.mode == 1) {
        WriteJoyFrame();
    } else if (g_joy.mode == 2 && !g_joyReplayHeld && !(ReplayClockMode.load() && ReplayClockHeld)) {
        // A replayed frame is a frame of the world's clock: while the clock waits (her first step after a load),
        // so does the replay, and a recording meets the same world at each of its frames on every run.
        if (g_joy.pilot) {
            StepJoyPilot();
            return;
        }
        uint32_t frame = 0;
        if (g_joy.reader.Remaining() < kJoyFrameBytes || !g_joy.reader.U32(frame)) {
            if (g_joy.reader.Remaining()) ConsolePrint("Joypad file %s ends in a partial frame\n", g_joy.path);
            ConsolePrint("Joypad replay of %s finished after %u frames\n", g_joy.path, g_joy.frame);
            CloseJoyFile();
            return;
        }
        for (int i = 0; i < kPadCount; ++i) {
            PadState& p = PadStates[i];
            // Edges come from the replayed frames, not from the live pads polled before.
            std::memcpy(p.previous, g_joy.lastButtons[i], kPadButtonCount);
            g_joy.reader.U8(p.attached);
            g_joy.reader.ReadBytes(p.buttons, kPadButtonCount);
            g_joy.reader.ReadBytes(p.halfAxes, kPadHalfAxisCount);
            std::memcpy(g_joy.lastButtons[i], p.buttons, kPadButtonCount);
        }
        ++g_joy.frame;
    }
}
