#include "player/player_controls.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/core/console.h"
#include "app/input.h"
#include "app/registry.h"
#include "player/player_input.h"

namespace {

constexpr PlayerActionRef In(int32_t a) { return {kSetInGame, a}; }
constexpr PlayerActionRef Swim(int32_t a) { return {kSetSwim, a}; }
constexpr PlayerActionRef Hk(int32_t a) { return {kSetHKABI, a}; }
constexpr PlayerActionRef Remote(int32_t a) { return {kSetRemoteDevice, a}; }

template <typename... A>
constexpr PlayerControlRow Row(const char* does, A... actions) {
    return {does, {actions...}, int32_t(sizeof...(A)), "", ""};
}
template <typename... A>
constexpr PlayerControlRow RowNotes(const char* does, const char* keyNote, const char* padNote, A... actions) {
    return {does, {actions...}, int32_t(sizeof...(A)), keyNote, padNote};
}

// Every named action of the player's sets stands in exactly one row; the last two rows hold those that do nothing yet.
const PlayerControlRow kRows[] = {
    Row("Move; the camera's view sets the way; balance on a beam", In(kInMovement), Hk(kHkMovement),
        Hk(kHkTeeterBalance)),
    Row("Turn the camera (the mouse wheel zooms it in and out); look round in a device camera", In(kInLook),
        Remote(0)),
    RowNotes("Walk (hold)", "", "the left stick part way", In(kInWalk)),
    Row("Swim faster under water (hold)", Swim(kSwimSpeedBurst)),
    Row("Sneak on or off", In(kInStealthMode), Hk(kHkFloatingCoverStealth)),
    Row("Jump; catch the ledge above; vault low cover; swing; swim up; under water, surface; dive off floating cover",
        In(kInVaultOverCover), Hk(kHkJump), Hk(kHkSwing), Swim(kSwimResurface), Swim(kSwimToSurface),
        Hk(kHkFloatingCoverDive)),
    Row("Roll aside; in cover, move to the next cover", In(kInEvasion), In(kInLateralCover)),
    Row("Take cover at a wall; let go of a ladder or ledge; grab or leave floating cover; dive", In(kInCover),
        Hk(kHkClimbRelease), Hk(kHkLadderRelease), Hk(kHkFloatingCoverGrab), Hk(kHkFloatingCoverRelease),
        Swim(kSwimDive)),
    Row("Use; take an item; grab a ladder or a hold; climb onto floating cover", In(kInAction),
        In(kInOpenLootPanelOrTakeItem), Hk(kHkClimbGrab), Hk(kHkLadderGrab), Hk(kHkFloatingCoverAscend)),
    Row("Turn about on a ladder or ledge", Hk(kHkClimb180)),
    Row("Aim (hold); with the powers raised, aim and charge the power", In(kInAiming), Hk(kHkAiming),
        In(kInWaterPower)),
    Row("Fire (hold to charge the pistol); set off a device from its camera", In(kInActivateItem),
        Hk(kHkActivateItem), Remote(1)),
    Row("Reload", In(kInReload)),
    Row("Next or previous ammunition (right or left)", In(kInCycleAmmo)),
    Row("Raise the water powers (hold the key; the pad button switches them)", In(kInToggleWaterPowers)),
    Row("Next water power, with the powers raised", In(kInAssignWaterPower)),
    Row("The power's second effect", In(kInWPSecondary)),
    Row("Taser takedown", In(kInTase)),
    Row("Torch on or off", In(kInTorch)),
    Row("Set off the placed devices", In(kInTriggerDynamicDevice), In(kInTriggerDynamicDevice2)),
    Row("Raise or put away the hand-held device (the ZEPT)", In(kInZEPT)),
    Row("Close the loot panel; leave the device while it shows no view", In(kInCancelZEPT), In(kInCloseLootPanel)),
    Row("Camera back behind the player", In(kInResetGameCamera)),
    Row("Pause; back out of a menu", In(kInPause), In(kInInGameMenuBack)),
    Row("Choose in a menu", In(kInInGameMenuSelect)),
    // Read by the player, but the character has no input for them yet.
    Row("Not passed on to the character yet: sprint, tread water, the swim dodge, turn and surface boost",
        In(kInSprint), Swim(kSwimTread), Swim(kSwimEvasion), Swim(kSwimTurn), Swim(kSwimSurfaceSwimBoost)),
    Row("Not read by the game yet: inventory, drop, crouch, grab, peer, radial menus, device remote, quick swims",
        In(kInInventory), In(kInDropItem), In(kInCrouch), In(kInGrab), In(kInPeer), In(kInAssignItem),
        In(kInRadialAmmo), In(kInRadialTools), In(kInRadialToolsTap), In(kInZEPTRemote), In(kInDpadMovement),
        In(kInControlCamera), Swim(kSwimSpeedBurstQuick), Swim(kSwimBrace),
        Swim(kSwimBarrelRollLeft), Swim(kSwimBarrelRollRight)),
};

constexpr int32_t kRowCount = int32_t(sizeof kRows / sizeof kRows[0]);

const char* const kPadNames[kPadButtonCount] = {
    "A",        "B",          "X",          "Y",           "LB",    "RB", "Back", "Start", "LS press", "RS press",
    "D-pad up", "D-pad down", "D-pad left", "D-pad right", "Guide", "LT", "RT",   "Misc",  "Paddle 1", "Paddle 2",
};

const InputActionSet* LiveSet(int32_t position) {
    return g_InputActionMap.Set(PlayerActionSetNumber(position));
}

// The action's source in the scheme: the input map's binding when its set exists, else the default table's.
int32_t SourceOf(const PlayerActionRef& a, int32_t scheme) {
    if (const InputActionSet* s = LiveSet(a.set))
        return a.action >= 0 && a.action < s->count ? s->bindings[a.action].source[scheme] : kSourceNone;
    int32_t count = 0;
    const InputActionDef* defs = PlayerDefaultActions(a.set, &count);
    return defs && a.action >= 0 && a.action < count ? defs[a.action].source[scheme] : kSourceNone;
}

std::string KeyName(int32_t key) {
    char name[64];
    return GetKeyboardKeyName(name, key, sizeof name) ? std::string(name) : std::string();
}

bool SameName(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

void Trim(std::string& s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    s.erase(0, i);
}

}  // namespace

int32_t PlayerControlRowCount() { return kRowCount; }

const PlayerControlRow* PlayerControlRowAt(int32_t i) { return i >= 0 && i < kRowCount ? &kRows[i] : nullptr; }

bool IsUnusedControlRow(int32_t i) { return i >= kRowCount - 2 && i < kRowCount; }

std::string ControlSourceName(int32_t kind, int32_t scheme) {
    if (kind < 0 || kind >= kSourceNone) return "";
    if (scheme == 0) {
        if (kind == kSourceLeftStick) return "Left stick";
        if (kind == kSourceRightStick) return "Right stick";
        if (kind == kSourceDpad) return "D-pad";
        const int32_t b = kind - kSourceFirstPadButton;
        return b >= 0 && b < kPadButtonCount ? kPadNames[b] : "";
    }
    switch (kind) {
    case kSourceMouse: return "Mouse";
    case kSourceMouseLR: return "Mouse left and right";
    case kSourceMouseUD: return "Mouse up and down";
    case kSourceMouseButton1: return "Left mouse button";
    case kSourceMouseButton2: return "Right mouse button";
    case kSourceMouseButton3: return "Middle mouse button";
    case kSourceArrows: return "Arrow keys";
    case kSourceMovementKeys: {
        const MovementKeys m = MovementKeyBindings();
        std::string keys;
        for (int32_t k : {m.forward, m.left, m.back, m.right}) {
            const std::string name = k >= kSourceMouseButton1 && k <= kSourceMouseButton3 ? ControlSourceName(k, 1)
                                                                                           : KeyName(k - 38);
            keys += (keys.empty() ? "" : " ") + (name.empty() ? std::string("?") : name);
        }
        return keys;
    }
    default: break;
    }
    return kind >= kSourceFirstKey && kind <= kSourceLastKey ? KeyName(kind - 38) : "";
}

int32_t ControlSourceFromName(const char* name, int32_t scheme) {
    if (!name || !*name) return -1;
    if (std::strcmp(name, "-") == 0) return kSourceNone;
    if (scheme == 0) {
        for (int32_t k = kSourceLeftStick; k < kSourceFirstPadButton + kPadButtonCount; ++k)
            if (SameName(ControlSourceName(k, 0).c_str(), name)) return k;
        return -1;
    }
    for (int32_t k = kSourceMouse; k <= kSourceArrows; ++k) {
        const std::string n = ControlSourceName(k, 1);
        if (!n.empty() && SameName(n.c_str(), name)) return k;
    }
    for (int32_t k = kSourceFirstKey; k <= kSourceLastKey; ++k) {
        const std::string n = KeyName(k - 38);
        if (!n.empty() && SameName(n.c_str(), name)) return k;
    }
    return -1;
}

std::string PlayerControlText(int32_t row, int32_t scheme) {
    if (row < 0 || row >= kRowCount || scheme < 0 || scheme >= kControlSchemeCount) return "";
    std::string text;
    const PlayerControlRow& r = kRows[row];
    for (int32_t i = 0; i < r.count; ++i) {
        const std::string name = ControlSourceName(SourceOf(r.actions[i], scheme), scheme);
        if (name.empty() || (" / " + text + " / ").find(" / " + name + " / ") != std::string::npos) continue;
        text += (text.empty() ? "" : " / ") + name;
    }
    if (text.empty()) text = scheme == 0 ? kRows[row].padNote : kRows[row].keyNote;
    return text;
}

std::string PlayerControlsMarkdown() {
    std::string out = "| Key | Pad | What it does |\n|---|---|---|\n";
    for (int32_t r = 0; r < kRowCount; ++r) {
        std::string key = PlayerControlText(r, 1), pad = PlayerControlText(r, 0);
        out += "| " + (key.empty() ? std::string("-") : key) + " | " + (pad.empty() ? std::string("-") : pad) +
               " | " + kRows[r].does + " |\n";
    }
    return out;
}

int ApplyStoredBindings(const RegistryStore& store) {
    int changed = 0;
    for (int32_t p = 0; p < kPlayerActionSetCount; ++p) {
        InputActionSet* set = g_InputActionMap.Set(PlayerActionSetNumber(p));
        if (!set) continue;
        for (int32_t a = 0; a < set->count; ++a) {
            if (!set->bindings[a].name[0]) continue;
            char name[kRegistryNameChars], value[kRegistryTextChars];
            std::snprintf(name, sizeof name, "%s.%s", PlayerActionSetName(p), set->bindings[a].name);
            if (store.GetString(kControlsRegistryKey, name, value, sizeof value) != 1) continue;
            const char* comma = std::strchr(value, ',');
            std::string halves[kControlSchemeCount] = {comma ? std::string(comma + 1) : std::string(),
                                                       comma ? std::string(value, size_t(comma - value)) : value};
            for (int32_t scheme = 0; scheme < kControlSchemeCount; ++scheme) {
                std::string& half = halves[scheme];
                Trim(half);
                if (half.empty()) continue;
                const int32_t kind = ControlSourceFromName(half.c_str(), scheme);
                if (kind < 0) {
                    ConsolePrint("Controls: \"%s\" of %s names no %s input; kept\n", half.c_str(), name,
                                 scheme == 0 ? "pad" : "keyboard or mouse");
                    continue;
                }
                if (set->bindings[a].source[scheme] == kind) continue;
                set->bindings[a].source[scheme] = kind;
                ++changed;
            }
        }
    }
    return changed;
}

int StoreChangedBindings(RegistryStore& store) {
    for (int32_t p = 0; p < kPlayerActionSetCount; ++p) {
        const InputActionSet* set = LiveSet(p);
        int32_t count = 0;
        const InputActionDef* defs = PlayerDefaultActions(p, &count);
        if (!set || !defs) continue;
        for (int32_t a = 0; a < set->count && a < count; ++a) {
            const InputBinding& b = set->bindings[a];
            if (!b.name[0]) continue;
            char name[kRegistryNameChars], old[kRegistryTextChars];
            std::snprintf(name, sizeof name, "%s.%s", PlayerActionSetName(p), b.name);
            const bool stored = store.GetString(kControlsRegistryKey, name, old, sizeof old) == 1;
            if (!stored && b.source[0] == defs[a].source[0] && b.source[1] == defs[a].source[1]) continue;
            std::string key = ControlSourceName(b.source[1], 1), pad = ControlSourceName(b.source[0], 0);
            const std::string value = (key.empty() ? "-" : key) + ", " + (pad.empty() ? "-" : pad);
            if (!store.SetString(kControlsRegistryKey, name, value.c_str())) return 0;
        }
    }
    return 1;
}

int LoadBindingsFromFile(const char* path) {
    if (!path || !*path) return 0;
    RegistryStore store;
    if (store.Load(path) != 1) return 0;
    const int changed = ApplyStoredBindings(store);
    if (changed) ConsolePrint("Controls: %d bindings from the settings file\n", changed);
    return 1;
}

int SaveBindingsToFile(const char* path) {
    if (!path || !*path) return 0;
    RegistryStore store;
    if (store.Load(path) == 0) return 0;  // damaged: the user's other settings are not overwritten
    return StoreChangedBindings(store) && store.Save(path);
}

