#include "frontend/flash/flash_input.h"

#include "frontend/flash/flash_movie.h"

namespace {

QenFlashInputHandler* g_handler = nullptr;
bool g_suspended = false;

// Keyboard scan codes of the keys the table's entries name.
constexpr int32_t kScanUp = 0xC8, kScanDown = 0xD0, kScanLeft = 0xCB, kScanRight = 0xCD, kScanEnter = 0x1C,
                  kScanBackspace = 0x0E;

int32_t Pad(int32_t button) { return kSourceFirstPadButton + button; }
int32_t Key(int32_t scan) { return SourceForKey(scan); }

// Each action: its name, its pad source and its keyboard source; the keyboard source of the table's key.
const InputActionDef kActions[kFlashActionCount] = {
    {"Button1", {Pad(kPadA), Key(0x2C)}},            // Z
    {"Button2", {Pad(kPadB), Key(0x2D)}},            // X
    {"Button3", {Pad(kPadX), Key(0x1F)}},            // S
    {"Button4", {Pad(kPadY), Key(0x1E)}},            // A
    {"LShoulder", {Pad(kPadLeftShoulder), Key(0x10)}},   // Q
    {"RShoulder", {Pad(kPadRightShoulder), Key(0x11)}},  // W
    {"LTrigger", {Pad(kPadLeftTrigger), Key(0x02)}},     // 1
    {"RTrigger", {Pad(kPadRightTrigger), Key(0x03)}},    // 2
    {"LPadButton", {Pad(kPadLeftStick), Key(0x2E)}},     // C
    {"RPadButton", {Pad(kPadRightStick), Key(0x2F)}},    // V
    {"Start", {Pad(kPadStart), Key(kScanEnter)}},
    {"Back", {Pad(kPadBack), Key(kScanBackspace)}},
    {"DPadUp", {Pad(kPadDpadUp), Key(kScanUp)}},
    {"DPadDown", {Pad(kPadDpadDown), Key(kScanDown)}},
    {"DPadLeft", {Pad(kPadDpadLeft), Key(kScanLeft)}},
    {"DPadRight", {Pad(kPadDpadRight), Key(kScanRight)}},
    {"LStick", {kSourceLeftStick, kSourceLeftStick}},
    {"RStick", {kSourceRightStick, kSourceRightStick}},
    {"Pointer", {kSourceMouse, kSourceMouse}},
    {"Movement", {kSourceMovementKeys, kSourceMovementKeys}},
};
// Rows after the 20 actions: each action's other device, so the pad and the keyboard both work whatever the
// control scheme, and Escape for "Back".
struct Alias {
    const char* name;
    int32_t action;
    int32_t source;
};
const Alias kAliases[] = {
    {"Button2Key", kFlashActionButton2, Key(0x2D)},       {"Button3Key", kFlashActionButton3, Key(0x1F)},
    {"Button4Key", kFlashActionButton4, Key(0x1E)},       {"LShoulderKey", kFlashActionLShoulder, Key(0x10)},
    {"RShoulderKey", kFlashActionRShoulder, Key(0x11)},   {"LTriggerKey", kFlashActionLTrigger, Key(0x02)},
    {"RTriggerKey", kFlashActionRTrigger, Key(0x03)},     {"LPadButtonKey", kFlashActionLPadButton, Key(0x2E)},
    {"RPadButtonKey", kFlashActionRPadButton, Key(0x2F)}, {"StartKey", kFlashActionStart, Key(kScanEnter)},
    {"BackKey", kFlashActionBack, Key(kScanBackspace)},   {"BackEscape", kFlashActionBack, Key(kKeyEscape)},
    {"DPadUpKey", kFlashActionDPadUp, Key(kScanUp)},      {"DPadDownKey", kFlashActionDPadDown, Key(kScanDown)},
    {"DPadLeftKey", kFlashActionDPadLeft, Key(kScanLeft)}, {"DPadRightKey", kFlashActionDPadRight, Key(kScanRight)},
};

// Each takes the FlashLock for its one call.
void SetKey(int32_t code, bool down);
void SetNumber(const char* name, int32_t value);

}  // namespace

FlashInputOutput g_FlashInputOutput = {SetFlashKeyState, SetFlashGlobalNumber};

namespace {

void SetKey(int32_t code, bool down) {
    if (g_FlashInputOutput.key) g_FlashInputOutput.key(code, down);
}

void SetNumber(const char* name, int32_t value) {
    if (g_FlashInputOutput.number) g_FlashInputOutput.number(name, value);
}

}  // namespace

FlashInputScope g_FlashInputScope;

QenFlashInputHandler::QenFlashInputHandler() { InitKeyTable(); }

void QenFlashInputHandler::InitKeyTable() {
    static const int32_t kCodes[20] = {38, 40, 37, 39, 90, 88, 83, 65, 81, 87, 49, 50, 67, 86, 13, 8, 36, 35, 46, 34};
    for (int i = 0; i < 20; ++i) m_keys[i] = kCodes[i];
}

void QenFlashInputHandler::OnInputAction(int32_t action, int32_t eventType, int32_t actionSet) {
    if (actionSet != InputActionSets.frontEndSet || actionSet == 0 || eventType == kActionUp) return;
    if (action == kFlashActionLStick || action == kFlashActionRStick || action == kFlashActionMovement) {
        const InputValue v = GetActionValue(actionSet, action);
        if (action == kFlashActionLStick) EmulateStickKeys(v.x, v.y);
        const bool right = action == kFlashActionRStick;
        SetNumber(right ? "RStickX" : "LStickX", int32_t(v.x * 255.0f));
        SetNumber(right ? "RStickY" : "LStickY", int32_t(v.y * -255.0f));
        return;
    }
    if (eventType != kActionPressed && eventType != kActionReleased) return;
    // Actions 0-11 are entries 4-15; the d-pad's four (12-15) are entries 0-3.
    if (action >= 0 && action <= 11) SetKey(m_keys[action + 4], eventType == kActionPressed);
    else if (action >= 12 && action <= 15) SetKey(m_keys[action - 12], eventType == kActionPressed);
}

void QenFlashInputHandler::EmulateStickKeys(float x, float y) {
    const bool held[4] = {x <= -0.5f, x >= 0.5f, y <= -0.5f, y >= 0.5f};
    static const int kEntries[4] = {18, 19, 17, 16};  // Delete, Page Down, End, Home
    for (int i = 0; i < 4; ++i) {
        if (held[i] && !m_stickLatch[i]) {
            SetKey(m_keys[kEntries[i]], true);
            m_stickLatch[i] = 1;
        } else if (!held[i] && m_stickLatch[i]) {
            SetKey(m_keys[kEntries[i]], false);
            m_stickLatch[i] = 0;
        }
    }
}

void QenFlashInputHandler::ReleaseAll() {
    for (int i = 4; i <= 15; ++i) SetKey(m_keys[i], false);
    for (int i = 0; i <= 3; ++i) SetKey(m_keys[i], false);
    for (const char* name : {"LStickX", "LStickY", "RStickX", "RStickY"}) SetNumber(name, 0);
}

void FlashInputCallback(int eventType, int actionSet, int action) {
    if (g_suspended || !g_handler) return;
    if (g_FlashInputScope.begin) g_FlashInputScope.begin();
    g_handler->OnInputAction(action, eventType, actionSet);
    if (g_FlashInputScope.end) g_FlashInputScope.end();
}

QenFlashInputHandler* CreateFlashInputHandler() {
    if (!g_handler) g_handler = new QenFlashInputHandler;
    return g_handler;
}

QenFlashInputHandler* GetFlashInputHandler() { return g_handler; }

void DestroyFlashInputHandler() {
    delete g_handler;
    g_handler = nullptr;
    g_suspended = false;
}

void SuspendFlashInput() { g_suspended = true; }

void ResumeFlashInput() {
    if (g_suspended && g_handler) g_handler->ReleaseAll();
    g_suspended = false;
}

bool FlashInputSuspended() { return g_suspended; }

void ReleaseFlashInput() {
    if (g_handler) g_handler->ReleaseAll();
}

int CreateFlashFrontEndActionSet() {
    InputActionMap& m = g_InputActionMap;
    if (const int set = m.FindActionSet("FrontEnd")) return InputActionSets.frontEndSet = set;
    InputActionDef defs[kFlashActionCount + std::size(kAliases)];
    for (int i = 0; i < kFlashActionCount; ++i) defs[i] = kActions[i];
    for (size_t i = 0; i < std::size(kAliases); ++i) {
        // The alias reads the other device in either scheme.
        const int32_t pad = kActions[kAliases[i].action].source[0];
        defs[kFlashActionCount + i] = InputActionDef{kAliases[i].name, {kAliases[i].source, pad}};
    }
    const int set = m.CreateActionSet("FrontEnd", defs, int(std::size(defs)));
    if (!set) return 0;
    m.EnableActionSet(set, 0);
    // Every action but "Button1" and the pointer reaches the movies.
    for (int i = 0; i < kFlashActionCount; ++i)
        if (i != kFlashActionButton1 && i != kFlashActionPointer) SetActionCallback(set, i, FlashInputCallback);
    for (size_t i = 0; i < std::size(kAliases); ++i)
        SetActionCallback(set, kFlashActionCount + int(i), FlashInputCallback, kAliases[i].action);
    InputActionSets.frontEndSet = set;
    return set;
}

void EnableFlashFrontEndActionSet(bool enabled) {
    const int set = g_InputActionMap.FindActionSet("FrontEnd");
    if (!set || set != InputActionSets.frontEndSet) return;
    const bool was = g_InputActionMap.IsActionSetEnabled(set) != 0;
    if (was == enabled) return;
    g_InputActionMap.EnableActionSet(set, enabled ? 1 : 0);
    if (enabled) FlagActiveActions(set);
}
