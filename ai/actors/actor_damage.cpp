// Damage of a numbered kind and the health change every damage entry ends in.
#include <cmath>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "app/engine_frame.h"

ActorDamageHooks g_ActorDamageHooks{};
uint32_t CombatEventFlags = 0;

namespace {

// The kind the health change in progress reports to the death hooks (-1 a plain Damage call).
int32_t s_kindInFlight = -1;

bool GroupA(int32_t kind) { return kind == 0 || kind == 1 || kind == 2 || kind == 8; }
bool GroupB(int32_t kind) { return kind == 3 || kind == 4 || kind == 5 || kind == 10 || kind == 12; }

const char* InjuryCue(float amount) {
    if (amount < 0.1f) return "Injury (Low Level)";
    return amount < 0.5f ? "Injury (Mid Level)" : "Injury (High Level)";
}

void Speak(const CActor& a, const char* cue, int onlyWhenFree) {
    if (g_ActorDamageHooks.speak) g_ActorDamageHooks.speak(a, cue, onlyWhenFree);
}

// The medals of a soldier's impact kill: one asleep or stunned, one by the player's own doing.
constexpr int32_t kMedalImpactOnSleeper = 6038, kMedalImpactByPlayer = 6017;

void Score(int32_t event, const CActor& victim, float value) {
    if (g_ActorDamageHooks.score) g_ActorDamageHooks.score(event, victim, value);
}

float BaseDamageOfKind(const CActor& actor, float amount, int32_t kind) {
    const bool player = actor.m_eType == ActorType_Player;
    switch (kind) {
    case kDamageImpact: {
        if (amount < 100.0f) return 0.0f;
        const float s = amount < 7000.0f ? amount : 7000.0f;
        return s * s * 2.0408164e-8f * (player ? 0.8f : 1.0f);
    }
    case kDamageSonic: case 6: case 9: case 11: return 0.0f;
    case kDamageKill: return actor.m_fHealth * (player ? 0.8f : 1.0f);
    case kDamageFull: return 1.0f;
    default: return amount;
    }
}

}  // namespace

float CActor::Damage(float amount, CActor*) {
    if (IsDead() || m_bScriptControlled || amount == 0.0f) return 0.0f;
    const float before = m_fHealth;
    ApplyHealthChange(-amount, GameClock.load(), s_kindInFlight);
    return m_fHealth - before;
}

void SendEventToTeamMates(const CActor& actor, const AIEvent* event) {
    const CTeamManager* team = actor.m_pController ? actor.m_pController->m_pTeam : nullptr;
    CActorManager* actors = GetActorManager();
    if (!team || !actors) return;
    LiveActorIterator it;
    for (CActor* a = actors->FirstLiveActor(it); a; a = actors->NextLiveActor(it))
        if (a != &actor && a->m_pController && a->m_pController->m_pTeam == team) a->m_pController->OnEvent(event);
}

float CActor::TakeDamage(float amount, int32_t kind, const CActor* attacker, const Vec3* position,
                         const Vec3* direction) {
    if (!(amount > 0.0f) || IsDead()) return 0.0f;
    const bool player = m_eType == ActorType_Player;
    // A source behind the camera hurts the player a quarter as much.
    Vec3 view{};
    if (player && position && g_ActorDamageHooks.cameraView && g_ActorDamageHooks.cameraView(view)) {
        float vx = view.x, vy = view.y;
        if (vx == 0.0f && vy == 0.0f) vx = 1.0f;
        if (vx * (position->x - m_vPosition.x) + vy * (position->y - m_vPosition.y) < 0.0f) amount *= 0.25f;
    }
    // The impact raises the countdown; the medal of a sleeper's impact kill asks whether it ran before.
    const bool countingBefore = IsCountdownActive();
    if (kind == kDamageImpact) RaiseCountdown(8.0f);
    const float base = BaseDamageOfKind(*this, amount, kind);
    const bool recorded = kind >= 0 && kind < kActorStatusKinds;
    if (!IsOnFire() && !IsExposedToKind2() && kind != kDamageKill) Speak(*this, InjuryCue(base), 1);
    if (recorded && m_aStatusEffects[kind].m_bImmune) return 0.0f;
    for (float& v : m_afInjury)
        if (base > v) v = base;
    const bool lethal = !(player && PlayerInvulnerable) && base >= m_fHealth;
    float applied = base;
    if (recorded) {
        const ActorStatusEffect& r = m_aStatusEffects[kind];
        if (r.m_bUseBoneTest && position) {
            float d = 0.0f;
            const int32_t zone =
                g_ActorDamageHooks.nearestHitZone ? g_ActorDamageHooks.nearestHitZone(*this, *position, &d) : -1;
            if (zone < 0 || d >= r.m_fBoneDistance) applied = 0.0f;
        }
        if (applied > r.m_fScale) applied = r.m_fScale;
    }
    s_kindInFlight = kind;
    const float change = Damage(applied, const_cast<CActor*>(attacker));
    s_kindInFlight = -1;
    // The HUD shows where the player's hit came from.
    if (player && change != 0.0f) {
        if (position && g_ActorHooks.playerHitFromPosition) g_ActorHooks.playerHitFromPosition(*position);
        if (direction && g_ActorHooks.playerHitAlongDirection) g_ActorHooks.playerHitAlongDirection(*direction, attacker);
    }
    const bool alive = !IsDead();
    if (applied != 0.0f) {
        if (player && alive) CombatEventFlags |= GroupB(kind) ? 0x80u : GroupA(kind) ? 0x100u : 0u;
        if (player && !alive && !lethal) CombatEventFlags |= GroupB(kind) ? 0x1000u : GroupA(kind) ? 0x2000u : 0u;
        if (m_eType == ActorType_Cindral && !alive && !lethal)
            CombatEventFlags |= GroupB(kind) ? 0x8000000u : GroupA(kind) ? 0x10000000u : 0u;
    }
    if ((kind == kDamageElectric || kind == kDamageElectricWater || kind == kDamageShock) && alive)
        Speak(*this, "Electrocution", 0);
    const Vec3 d = direction ? *direction : MakeVec3(0.0f, 0.0f, 1.0f);
    if (kind == kDamageSonic) {
        if (lethal) return change;
        if ((m_eType == ActorType_Cindral || m_eType == ActorType_Engineer) && m_pController) {
            AIEvent ev;
            const Vec3 zero{};
            const Vec4 dir{d.x, d.y, d.z, 0.0f};
            MakeAIEvent(&ev, Event_TeammateHurt, EventDesc_HitByBullet, &zero, &dir, 10000.0f, this, this);
            SendEventToTeamMates(*this, &ev);
        }
    }
    if (kind == kDamageKill && alive && g_ActorDamageHooks.hitReaction) g_ActorDamageHooks.hitReaction(*this, 16, d, 1);
    // A soldier this hit killed scores his kill: every killing hit is one predicted lethal (the amount is never more
    // than the prediction's), so the prediction stops only the team's event and the hit reaction above.
    if (m_eType != ActorType_Cindral || alive) return change;
    CActorManager* actors = GetActorManager();
    const CActor* me = actors ? actors->GetPlayer() : nullptr;
    const bool byPlayer = !attacker || attacker == me;
    switch (kind) {
    case kDamageFire:
        if (byPlayer) Score(kActorScoreKillOfKind, *this, 27.0f);
        break;
    case kDamageImpact:
        if (!byPlayer) break;
        Score(kActorScoreKillOfKind, *this, 26.0f);
        m_iReactionState = 3;
        if (countingBefore) Score(kActorScoreMedal, *this, float(kMedalImpactOnSleeper));
        if (attacker && attacker == me) Score(kActorScoreMedal, *this, float(kMedalImpactByPlayer));
        break;
    case kDamageKill:
        Score(kActorScoreExplosionKill, *this, 0.0f);
        if (m_pController) m_iReactionState = 5;
        break;
    case kDamageElectric: case kDamageElectricWater:
        Score(kActorScoreKillOfKind, *this, 28.0f);
        m_iReactionState = 2;
        break;
    case kDamageShock:
        Score(kActorScoreShockKill, *this, 0.0f);
        m_iReactionState = 5;
        break;
    default: break;
    }
    return change;
}

float CActor::ApplyImpactDamage(float speed) {
    const bool humanoid = IsHumanoid() && m_eType != ActorType_Player;
    if (!humanoid || IsDead() || !g_ActorHooks.ragdollActive || !g_ActorHooks.ragdollActive(*this)) return 0.0f;
    // The water power's target thrown about earns its combo points at every impact.
    if (g_ActorDamageHooks.waterPowerTarget && g_ActorDamageHooks.waterPowerTarget(*this) && g_ActorDamageHooks.score)
        g_ActorDamageHooks.score(kActorScoreImpactCombo, *this, 25.0f);
    if (!(speed >= 10.0f)) return 0.0f;
    const float amount = (speed < 40.0f ? speed : 40.0f) * 0.025f * 0.25f;
    const float lost = Damage(amount, nullptr);
    // A soldier the impact killed earns its combo points.
    if (IsDead() && m_eType == ActorType_Cindral && g_ActorDamageHooks.score)
        g_ActorDamageHooks.score(kActorScoreImpactCombo, *this, 25.0f);
    return lost;
}
