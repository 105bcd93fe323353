#include "app/input.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

InputActionMap g_InputActionMap;
InputActionSetNumbers InputActionSets = {0, 0, 0, {0, 0, 0}, {0, 0, 0, 0}, 0};
int32_t CurrentActionSet = 0;

namespace {

constexpr float kSin45 = 0.70710678f;

void CopyName(char (&dst)[32], const char* src) { std::snprintf(dst, sizeof dst, "%s", src ? src : ""); }

float KeyValue(int32_t kind) {
    if (kind < kSourceFirstKey || kind > kSourceLastKey) return 0.0f;
    return KeyboardState[kind - 38] ? 1.0f : 0.0f;
}

float DeadZone(float v, float zone) {
    float a = std::fabs(v);
    if (a <= zone) return 0.0f;
    return std::copysign((a - zone) / (1.0f - zone), v);
}

// Composed two-axis value from four directions, each 0 or 1.
void Compose(InputValue& r, float left, float right, float forward, float back) {
    r.x = right - left;
    r.y = forward - back;
    if (r.x != 0.0f && r.y != 0.0f) {
        r.x *= kSin45;
        r.y *= kSin45;
    }
}

int ResolvePadSlot(int32_t pad) {
    int p = pad < 0 ? ActivePadIndex : pad;
    return p >= 0 && p < kPlatformPadSlots ? p : -1;
}

InputValue ReadSource(const InputActionMap* map, int32_t kind, int32_t pad) {
    InputValue r = {0, 0.0f, 0.0f, 0.0f};
    if (!map) return r;
    int slot = ResolvePadSlot(pad);
    if (kind >= kSourceLeftStick && kind < kSourceMouse) {
        if (slot < 0) return r;
        r.pad = slot;
        const PadState& p = PadStates[slot];
        const InputPointerAndMouseSettings& s = InputPointerAndMouseState;
        if (kind == kSourceLeftStick || kind == kSourceRightStick) {
            const uint8_t* h = p.halfAxes + (kind == kSourceLeftStick ? 0 : 4);
            r.x = DeadZone((h[1] - h[0]) / 255.0f, s.deadZoneX);
            r.y = DeadZone((h[2] - h[3]) / 255.0f, s.deadZoneY);
        } else if (kind == kSourceDpad) {
            Compose(r, p.buttons[kPadDpadLeft] ? 1.0f : 0.0f, p.buttons[kPadDpadRight] ? 1.0f : 0.0f,
                    p.buttons[kPadDpadUp] ? 1.0f : 0.0f, p.buttons[kPadDpadDown] ? 1.0f : 0.0f);
        } else if (kind - kSourceFirstPadButton < kPadButtonCount) {
            r.x = p.buttons[kind - kSourceFirstPadButton] / 255.0f;
        }
        return r;
    }
    switch (kind) {
    case kSourceMouse:
        r.x = float(map->mouseDx) * map->mouseFactor;
        r.y = float(map->mouseDy) * map->mouseFactor;
        r.z = float(map->mouseWheel);
        break;
    case kSourceMouseLR:
        r.x = float(map->mouseDx) * map->mouseFactor;
        break;
    case kSourceMouseUD:
        r.y = float(map->mouseDy) * map->mouseFactor;
        break;
    case kSourceMouseButton1:
    case kSourceMouseButton2:
    case kSourceMouseButton3:
        r.x = map->GetMouseButtonValue(kind);
        break;
    case kSourceMovementKeys: {
        float v[4];
        for (int i = 0; i < 4; ++i) {
            int32_t k = map->moveKeys[i];
            v[i] = (k >= kSourceMouseButton1 && k <= kSourceMouseButton3) ? map->GetMouseButtonValue(k) : KeyValue(k);
        }
        Compose(r, v[0], v[1], v[2], v[3]);
        break;
    }
    case kSourceArrows:
        Compose(r, KeyValue(SourceForKey(0xCB)), KeyValue(SourceForKey(0xCD)), KeyValue(SourceForKey(0xC8)),
                KeyValue(SourceForKey(0xD0)));
        break;
    default:
        r.x = KeyValue(kind);
        break;
    }
    return r;
}

bool IsNonZero(const InputValue& v) { return v.x != 0.0f || v.y != 0.0f || v.z != 0.0f; }

int32_t BindingSource(const InputActionMap& map, const InputBinding& b) {
    int scheme = map.controlScheme >= 0 && map.controlScheme < kControlSchemeCount ? map.controlScheme : 0;
    return b.source[scheme];
}

bool IsMoveAction(const char* name, int* slot) {
    static const char* const kNames[4] = {"Left", "Right", "Forward", "Back"};
    for (int i = 0; i < 4; ++i)
        if (std::strcmp(name, kNames[i]) == 0) { *slot = i; return true; }
    return false;
}

} // namespace

void InputActionMap::Reset() {
    float idle[kPadCount];
    std::memcpy(idle, padIdleTime, sizeof idle);
    std::memset(this, 0, sizeof *this);
    std::memcpy(padIdleTime, idle, sizeof idle);
    pressWindow = 0.5f;
    mouseFactor = 1.0f;
    moveKeys[0] = 68;
    moveKeys[1] = 70;
    moveKeys[2] = 55;
    moveKeys[3] = 69;
    remapRow = -1;
}

int InputActionMap::CreateActionSet(const char* name, const InputActionDef* actions, int count) {
    if (!name || count < 0 || count > kActionsPerSet || (count && !actions)) return 0;
    for (int i = 0; i < kActionSetCount; ++i) {
        InputActionSet& s = sets[i];
        if (s.inUse) continue;
        std::memset(&s, 0, sizeof s);
        CopyName(s.name, name);
        s.inUse = 1;
        s.count = count;
        for (int a = 0; a < count; ++a) {
            InputBinding& b = s.bindings[a];
            CopyName(b.name, actions[a].name);
            for (int c = 0; c < kControlSchemeCount; ++c) {
                int32_t k = actions[a].source[c];
                b.source[c] = k >= 0 && k < kSourceNone ? k : kSourceNone;
            }
            b.pad = -1;
            b.state = kActionUp;
            b.reportedAction = a;
        }
        return i + 1;
    }
    return 0;
}

int InputActionMap::FindActionSet(const char* name) const {
    if (!name) return 0;
    for (int i = 0; i < kActionSetCount; ++i)
        if (sets[i].inUse && std::strcmp(sets[i].name, name) == 0) return i + 1;
    return 0;
}

void InputActionMap::EnableActionSet(int set, int enabled) {
    if (set < 1 || set > kActionSetCount) return;
    uint32_t bit = 1u << (set - 1);
    if (enabled) {
        enabledSets |= bit;
        disabledSets &= ~bit;
    } else {
        enabledSets &= ~bit;
        disabledSets |= bit;
    }
}

float InputActionMap::GetMouseButtonValue(int32_t kind) const {
    static const uint32_t kBits[3] = {0x10, 0x20, 0x40};
    if (kind < kSourceMouseButton1 || kind > kSourceMouseButton3) return 0.0f;
    return (mouseButtons & kBits[kind - kSourceMouseButton1]) ? 1.0f : 0.0f;
}

int InputActionMap::IsBindableKeyKind(int32_t kind) {
    if (kind >= 250) return 0;
    if (kind < 127) return 1;
    // Key numbers 0x59..0xD3 that the keyboard numbering leaves without a key.
    static const int16_t kRefused[][2] = {
        {127, 137}, {141, 149}, {151, 152}, {154, 158}, {160, 160}, {162, 162}, {165, 178},
        {180, 181}, {190, 190}, {192, 193}, {196, 197}, {201, 201}, {203, 211}, {213, 213},
        {215, 215}, {218, 218}, {220, 220}, {223, 234}, {236, 236}, {240, 240}, {242, 242}, {244, 244}};
    for (const auto& r : kRefused)
        if (kind >= r[0] && kind <= r[1]) return 0;
    return 1;
}

void InputActionMap::GetMoveKeys(int32_t* left, int32_t* right, int32_t* forward, int32_t* back) const {
    if (left) *left = moveKeys[0];
    if (right) *right = moveKeys[1];
    if (forward) *forward = moveKeys[2];
    if (back) *back = moveKeys[3];
}

void InputActionMap::SetMoveKeys(int32_t left, int32_t right, int32_t forward, int32_t back) {
    moveKeys[0] = left;
    moveKeys[1] = right;
    moveKeys[2] = forward;
    moveKeys[3] = back;
}

void InputActionMap::GetMouseState(int32_t* dx, int32_t* dy, int32_t* wheel, uint32_t* buttons) const {
    if (dx) *dx = mouseDx;
    if (dy) *dy = mouseDy;
    if (wheel) *wheel = mouseWheel;
    if (buttons) *buttons = mouseButtons;
}

void InputActionMap::PollMouse() {
    ReadWindowMouseState(&mouseButtons, &mouseDx, &mouseDy, &mouseWheel);
    TakeRawMouseState(&rawMouseButtons, &mouseDx, &mouseDy);
}

float InputActionMap::GetPadIdleTime(int pad) const {
    return pad >= 0 && pad < kPadCount ? padIdleTime[pad] : 0.0f;
}

int InputActionMap::IsActionSetEnabled(int set) const { return (enabledSets >> ((set - 1) & 31)) & 1; }

const char* InputActionMap::GetActionSetName(int set) const {
    if (set < 1 || set > kActionSetCount) return nullptr;
    return sets[set - 1].name;
}

const InputActionSet* InputActionMap::Set(int set) const {
    if (set < 1 || set > kActionSetCount || !sets[set - 1].inUse) return nullptr;
    return &sets[set - 1];
}

InputActionSet* InputActionMap::Set(int set) {
    return const_cast<InputActionSet*>(static_cast<const InputActionMap*>(this)->Set(set));
}

int32_t InputActionMap::ScanPressedSource() const {
    for (int32_t k = kSourceMouseButton1; k <= kSourceMouseButton3; ++k)
        if (GetMouseButtonValue(k) > 0.0f) return k;
    for (int32_t k = kSourceFirstKey; k <= kSourceLastKey; ++k)
        if (IsBindableKeyKind(k) && KeyValue(k) > 0.0f) return k;
    return kSourceNone;
}

void InputActionMap::BeginRemap(int row) {
    const InputActionSet* s = Set(InputActionSets.playSet);
    if (!s || row < 0 || row >= s->count) return;
    remapPending = 1;
    remapActive = 1;
    remapRow = row;
}

int InputActionMap::WaitForRemapKey() {
    if (!remapPending) return 0;
    InputActionSet* s = Set(InputActionSets.playSet);
    if (!s || remapRow < 0 || remapRow >= s->count) {
        remapPending = remapActive = 0;
        return 0;
    }
    int32_t kind = ScanPressedSource();
    // Escape (kind 39) cancels nothing and binds nothing: it stays the menu key.
    if (kind == kSourceNone || kind == SourceForKey(kKeyEscape)) return 0;
    InputBinding& b = s->bindings[remapRow];
    b.source[1] = kind;
    int slot;
    if (IsMoveAction(b.name, &slot)) {
        int32_t keys[4];
        std::memcpy(keys, moveKeys, sizeof keys);
        keys[slot] = kind;
        SetMoveKeys(keys[0], keys[1], keys[2], keys[3]);
    }
    remapPending = 0;
    remapActive = 0;
    b.flags |= kBindingHeldAcrossSwitch;
    return 1;
}

int InputActionMap::FindUnmappedAction() const {
    const InputActionSet* s = Set(InputActionSets.playSet);
    if (!s) return -1;
    for (int i = 0; i < s->count; ++i)
        if (s->bindings[i].source[1] == kSourceNone) return i;
    return -1;
}

const char* InputActionMap::GetKeyNameForAction(int row) const {
    const InputActionSet* s = Set(InputActionSets.playSet);
    if (!s || row < 0 || row >= s->count) return GetInputCodeName(kSourceNone);
    return GetInputCodeName(s->bindings[row].source[1]);
}

int32_t InputActionMap::FindBoundCode(int set, const char* action) const {
    int index = FindInputActionByName(set, action, this);
    const InputActionSet* s = Set(set);
    if (!s || index < 0) return kSourceNone;
    return s->bindings[index].source[1];
}

MovementKeys MovementKeyBindings() {
    const InputActionMap& m = g_InputActionMap;
    return {m.moveKeys[2], m.moveKeys[3], m.moveKeys[0], m.moveKeys[1]};
}

void ResetInputBindings() { g_InputActionMap.SetMoveKeys(68, 70, 55, 69); }

InputValue ReadInputSource(const InputActionMap* map, int32_t kind) { return ReadSource(map, kind, -1); }

void ReadInputSource(InputValue* result, const InputActionMap* map, int32_t kind) {
    if (result) *result = ReadSource(map, kind, -1);
}

int GetActionState(int set, const InputActionMap* map, int action) {
    const InputActionSet* s = map ? map->Set(set) : nullptr;
    if (!s || action < 0 || action >= s->count) return kActionInvalid;
    if (!map->IsActionSetEnabled(set)) return kActionUp;
    const InputBinding& b = s->bindings[action];
    if (b.flags & kBindingHeldAcrossSwitch) return kActionUp;
    return b.state;
}

int GetActionState(int set, int action) { return GetActionState(set, &g_InputActionMap, action); }

void GetActionValue(int set, const InputActionMap* map, InputValue* out, int action) {
    if (!out) return;
    *out = {0, 0.0f, 0.0f, 0.0f};
    const InputActionSet* s = map ? map->Set(set) : nullptr;
    if (!s || action < 0 || action >= s->count || !map->IsActionSetEnabled(set)) return;
    const InputBinding& b = s->bindings[action];
    int32_t kind = BindingSource(*map, b);
    if (kind == kSourceNone) return;
    *out = ReadSource(map, kind, b.pad);
}

InputValue GetActionValue(int set, int action) {
    InputValue v;
    GetActionValue(set, &g_InputActionMap, &v, action);
    return v;
}

int FindInputActionByName(int set, const char* name, const InputActionMap* map) {
    const InputActionSet* s = map ? map->Set(set) : nullptr;
    if (!s || !name) return -1;
    for (int i = 0; i < s->count; ++i)
        if (std::strcmp(s->bindings[i].name, name) == 0) return i;
    return -1;
}

void FlagActiveActions(int set) {
    InputActionMap& m = g_InputActionMap;
    InputActionSet* s = m.Set(set);
    if (!s || !m.IsActionSetEnabled(set)) return;
    for (int i = 0; i < s->count; ++i) {
        InputBinding& b = s->bindings[i];
        int32_t kind = BindingSource(m, b);
        if (kind != kSourceNone && IsNonZero(ReadSource(&m, kind, b.pad))) b.flags |= kBindingHeldAcrossSwitch;
    }
}

int IsInputActionInState(int button, int state) {
    if (button < 0 || button > 38 || state < 0 || state > 2) return 0;
    return GetActionState(CurrentActionSet, button) == state ? 1 : 0;
}

void SetPlayActionSetsEnabled(int enabled) {
    for (int32_t set : InputActionSets.playActionSets)
        if (set) g_InputActionMap.EnableActionSet(set, enabled);
}

int SetActionCallback(int set, int action, InputActionCallback callback, int reportedAction) {
    InputActionSet* s = g_InputActionMap.Set(set);
    if (!s || action < 0 || action >= s->count) return 0;
    s->bindings[action].callback = callback;
    s->bindings[action].reportedAction = reportedAction < 0 ? action : reportedAction;
    return 1;
}

void UpdateInput(float frameTicks) {
    InputActionMap& m = g_InputActionMap;
    PollKeyboard();
    PollJoypads(0, kPlatformPadSlots - 1);
    StepJoyFile();
    m.PollMouse();
    if (m.remapPending) m.WaitForRemapKey();
    UpdateActionBindings(frameTicks);
}

void UpdateActionBindings(float frameTicks) {
    InputActionMap& m = g_InputActionMap;
    bool padActive[kPadCount] = {};
    for (int n = 1; n <= kActionSetCount; ++n) {
        InputActionSet* s = m.Set(n);
        if (!s) continue;
        bool enabled = m.IsActionSetEnabled(n);
        for (int i = 0; i < s->count; ++i) {
            InputBinding& b = s->bindings[i];
            int32_t kind = BindingSource(m, b);
            InputValue v = kind == kSourceNone ? InputValue{0, 0, 0, 0} : ReadSource(&m, kind, b.pad);
            int down = IsNonZero(v) ? 1 : 0;
            // A binding held when its set was switched on fires nothing until it is let go.
            const bool heldAcross = (b.flags & kBindingHeldAcrossSwitch) != 0;
            if (down) {
                b.state = b.down ? kActionHeld : kActionPressed;
                if (enabled && kind < kSourceMouse && v.pad >= 0 && v.pad < kPadCount) padActive[v.pad] = true;
            } else {
                b.state = b.down ? kActionReleased : kActionUp;
                b.flags &= ~kBindingHeldAcrossSwitch;
            }
            b.down = down;
            if (enabled && b.callback && !heldAcross && b.state != kActionUp)
                b.callback(b.state, n, b.reportedAction);
        }
    }
    for (int p = 0; p < kPadCount; ++p) m.padIdleTime[p] = padActive[p] ? 0.0f : m.padIdleTime[p] + frameTicks / 30.0f;

    std::memset(PlayerActionTable[0], 0, kPlayerActionCount);
    if (const InputActionSet* play = m.Set(InputActionSets.playSet)) {
        int count = std::min(play->count, int(kPlayerActionCount));
        for (int i = 0; i < count; ++i) {
            int st = GetActionState(InputActionSets.playSet, &m, i);
            PlayerActionTable[0][i] = (st == kActionPressed || st == kActionHeld) ? 255 : 0;
        }
    }
}
