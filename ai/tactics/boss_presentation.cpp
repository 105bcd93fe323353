// The boss presentation's entry points on the AI side: the console lines and the counts, then the owner's call.
#include "ai/tactics/boss_presentation.h"

#include <cmath>
#include <cstdio>

#include "ai/ai_debug_draw.h"
#include "ai/tactics/boss_body.h"
#include "app/core/console.h"
#include "app/engine_frame.h"
#include "render/lighting/particles/psys_game.h"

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
    ++g_BossPresentationCounts.soundsOf[op];
    if (!g_BossPresentation.sound) return op == kPyraSoundTaunt ? -1 : 0;
    return g_BossPresentation.sound(op, arg, at);
}

int MoveBossEffect(int32_t id, int32_t slot, const Vec3& at, const Vec3& direction) {
    if (slot <= 0 || !std::isfinite(at.x + at.y + at.z) || !std::isfinite(direction.x + direction.y + direction.z))
        return 0;
    PSysRequestMove(id, slot, Vec4FromVec3(at));
    PSysRequestAxes(id, slot, Vec4FromVec3(direction), Vec4FromVec3(direction));
    return 1;
}

void MarkBossEffect(int32_t id, int32_t slot) {
    if (slot > 0) PSysRequestModeBits(id, slot, 0x10400);
}

void StopBossEffect(int32_t id, int32_t slot) {
    if (slot > 0) PSysRequestStop(id, slot);
}

void ReportBossPresentation() {
    BossPresentationCounts& n = g_BossPresentationCounts;
    if (n.hints || n.sounds || n.lightSetups || n.movies || n.screens) {
        const int32_t* s = n.soundsOf;
        ConsolePrint("Boss: presentation: %d hints, %d sounds (gun %d, cannon %d, scan %d, stun %d, head machinery %d, "
                     "protection %d, arm lost %d, arm strike %d, body turn %d, arm move %d, taunt %d, laugh %d, claw hit "
                     "%d), %d light set-ups, %d taunt movies, %d screens\n",
                     int(n.hints), int(n.sounds), int(s[kPyraSoundGunFire]), int(s[kPyraSoundCannon]),
                     int(s[kPyraSoundScan]), int(s[kPyraSoundStun]), int(s[kPyraSoundHeadMachinery]),
                     int(s[kPyraSoundProtection]), int(s[kPyraSoundArmDestroyed]), int(s[kPyraSoundArmStrike]),
                     int(s[kPyraSoundBodyTurn]), int(s[kPyraSoundArmMove]), int(s[kPyraSoundTaunt]),
                     int(s[kPyraSoundLaugh]), int(s[kPyraSoundHit]), int(n.lightSetups), int(n.movies), int(n.screens));
    }
    n = {};
}

void FormatTauntMovieName(int number, char* out, int size) {
    if (!out || size <= 0) return;
    std::snprintf(out, size_t(size), number < 10 ? "FMV\\T0%i" : "FMV\\T%i", number);
}

void DrawPyraDebugOverlay(const CPyraPawn& body) {
    const uint32_t bar = body.m_bProtected ? 0xc000ff00u : 0xc0ff0000u;
    char line[64];
    float y = 64.0f;
    for (int a = 0; a <= kPyraArms; ++a, y += 24.0f) {
        const float health = a < kPyraArms ? body.m_afArmHealth[a] : body.m_fHealth;
        if (a < kPyraArms) std::snprintf(line, sizeof line, "Arm %d: %.2f", a + 1, double(health));
        else std::snprintf(line, sizeof line, "Body: %.2f", double(health));
        AIDebugDrawScreenText(64.0f, y, line, bar);
    }
    const CPyraAIController* c = body.m_pPyraController;
    if (!c) return;
    const uint32_t now = GameClock.load();
    const float toAttack = c->m_uModeTime && c->m_uModeTime > now ? float(c->m_uModeTime - now) * 0.01f : 0.0f;
    const uint32_t text = 0xc0ffffffu;
    std::snprintf(line, sizeof line, "Phase: %i", c->m_iPhase);
    AIDebugDrawScreenText(64.0f, y, line, text);
    std::snprintf(line, sizeof line, "Mode: %s", PyraModeName(c->m_eMode));
    AIDebugDrawScreenText(64.0f, y += 24.0f, line, text);
    std::snprintf(line, sizeof line, "Time2Attack: %.2fs", double(toAttack));
    AIDebugDrawScreenText(64.0f, y += 24.0f, line, text);
    std::snprintf(line, sizeof line, "Accuracy: %.2f", double(GetPyraAimError().error));
    AIDebugDrawScreenText(64.0f, y += 24.0f, line, text);
    std::snprintf(line, sizeof line, "Rotation: %.2f", double(c->m_fYaw));
    AIDebugDrawScreenText(64.0f, y += 24.0f, line, text);
}
