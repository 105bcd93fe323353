// The boss presentation's entry points on the AI side: the console lines and the counts, then the owner's call.
#include "ai/tactics/boss_presentation.h"

#include <cstdio>

#include "app/core/console.h"

BossPresentationHooks g_BossPresentation = {};
BossPresentationCounts g_BossPresentationCounts = {};

void BossHudHint(const char* label) {
    if (!label) return;
    ConsolePrint("Boss: hint %s\n", label);
    ++g_BossPresentationCounts.hints;
    const bool direct = label[0] == 'h' && label[1] == 'i' && label[2] == 'n' && label[3] == 't' &&
                        (label[4] == '1' || label[4] == '2') && !label[5];
    if (g_BossPresentation.hudHint) g_BossPresentation.hudHint(label, direct ? 1 : 0);
}

int BossSound(int32_t op, int32_t arg, const Vec4& at) {
    if (op < 0 || op >= kPyraSoundCount) return op == kPyraSoundTaunt ? -1 : 0;
    ++g_BossPresentationCounts.sounds;
    if (!g_BossPresentation.sound) return op == kPyraSoundTaunt ? -1 : 0;
    return g_BossPresentation.sound(op, arg, at);
}

void FormatTauntMovieName(int number, char* out, int size) {
    if (!out || size <= 0) return;
    std::snprintf(out, size_t(size), number < 10 ? "FMV\\T0%i" : "FMV\\T%i", number);
}
