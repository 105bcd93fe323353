#pragma once
// The developer keys, read in every state of the game ("Update Always"): each flips a console switch of the
// overlays, which start off. F3 the statistics line ("dedevirud.showstats"), F4 the script message list
// ("qenta.showluamessages").
#include <cstdint>

struct DebugKey {
    int32_t key;           // key number (scan set 1)
    const char* variable;  // an integer console variable
};
inline constexpr DebugKey kDebugKeys[] = {{0x3D, "dedevirud.showstats"}, {0x3E, "qenta.showluamessages"}};

// Registers the keys' phase step (again after a reset of the phase hooks: never twice).
void InstallDebugKeys();
// Flips the console variable of each debug key pressed since the previous update; the number flipped.
int ServeDebugKeys();
