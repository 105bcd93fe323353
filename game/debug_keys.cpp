#include "game/debug_keys.h"

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/input.h"
#include "game/game_update.h"

namespace {

void DebugKeysPhase(const GameFrameContext&, void*) { ServeDebugKeys(); }

}  // namespace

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
