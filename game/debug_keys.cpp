#include "game/debug_keys.h"

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/input.h"
#include "game/game_update.h"

namespace {

void DebugKeysPhase(const GameFrameContext&, void*) { ServeDebugKeys(); }

KSLConsoleInt s_debugAI("qenta.debugai", 0);
AIDebugDisplay s_aiDisplay;

bool Pressed(int32_t key) { return KeyboardState[key] && !PreviousKeyboardState[key]; }

}  // namespace

AIDebugDisplay& GetAIDebugDisplay() { return s_aiDisplay; }
bool AIDebugDisplayOn() { return s_debugAI.value != 0; }

void StepAIDebugMode(int32_t step) {
    s_aiDisplay.mode = ((s_aiDisplay.mode + (step < 0 ? -1 : 1)) % 3 + 3) % 3;
    s_aiDisplay.selection = -1;
    ConsolePrint("AI debug display mode %d\n", int(s_aiDisplay.mode));
}

int ServeAIDebugKeys() {
    int pressed = 0;
    if (Pressed(kKeyAIDebugDown)) StepAIDebugMode(-1), pressed = 1;
    if (Pressed(kKeyAIDebugUp)) StepAIDebugMode(1), pressed = 1;
    if (Pressed(kKeyAIDebugClear)) s_aiDisplay.selection = -1, pressed = 1;
    return pressed;
}

int ServeDebugKeys() {
    int flipped = 0;
    for (const DebugKey& k : kDebugKeys) {
        if (!KeyboardState[k.key] || PreviousKeyboardState[k.key]) continue;
        auto* v = dynamic_cast<KSLConsoleInt*>(FindConsoleHandler(k.variable));
        if (!v) continue;
        v->value = v->value ? 0 : 1;
        ConsolePrint("%s %d\n", k.variable, int(v->value));
        ++flipped;
    }
    return flipped;
}

void InstallDebugKeys() {
    UnregisterGamePhaseHook(kPhaseUpdateAlways, DebugKeysPhase, nullptr);
    RegisterGamePhaseHook(kPhaseUpdateAlways, DebugKeysPhase, nullptr);
}
