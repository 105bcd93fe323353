#pragma once
// The developer keys, read in every state of the game ("Update Always"): each flips a console switch of the
// overlays, which start off. F3 the statistics line ("dedevirud.showstats"), F4 the script message list
// ("qenta.showluamessages"), F8 the AI's controller display ("qenta.debugai"). In play (UpdatePlay) F5 and F6 step
// that display's mode down and up and F7 clears its selected actor.
#include <cstdint>

struct DebugKey {
    int32_t key;           // key number (scan set 1)
    const char* variable;  // an integer console variable
};
inline constexpr DebugKey kDebugKeys[] = {
    {0x3D, "dedevirud.showstats"}, {0x3E, "qenta.showluamessages"}, {0x42, "qenta.debugai"}};
inline constexpr int32_t kKeyAIDebugDown = 0x3F, kKeyAIDebugUp = 0x40, kKeyAIDebugClear = 0x41;

// The AI's controller display: drawn while "qenta.debugai" is on, in mode 0, 1 or 2, for the live actor of the
// selection index (-1 none).
struct AIDebugDisplay {
    int32_t mode = 0;
    int32_t selection = -1;
};
AIDebugDisplay& GetAIDebugDisplay();
bool AIDebugDisplayOn();
// One step of the mode (-1 down, +1 up), wrapping within 0..2; the selection is cleared.
void StepAIDebugMode(int32_t step);
// The play keys, read by the game update's UpdatePlay: F5, F6 step the mode, F7 clears the selection; 1 when one
// was pressed since the last update.
int ServeAIDebugKeys();

// Registers the keys' phase step (again after a reset of the phase hooks: never twice).
void InstallDebugKeys();
// Flips the console variable of each debug key pressed since the previous update; the number flipped.
int ServeDebugKeys();
