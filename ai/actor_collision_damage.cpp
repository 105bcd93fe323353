// What moving things do to the actors beyond their push: a wave that knocks a soldier off its feet is the player's
// feat, and a content item that strikes an actor hurts it. The physics step reports both on its own thread; the
// knock-downs wait in a list that the AI update takes, the strikes in the contact effects the game thread carries
// out after the step, where the actor and the scoring are.
#include <cmath>
#include <mutex>
#include <vector>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/actor_collision_damage.h"
#include "ai/ai_manager.h"
#include "ai/ai_object_set.h"
#include "app/core/console.h"
#include "app/engine_frame.h"
#include "character/character_controller.h"
#include "physics/physics_characters.h"
#include "physics/physics_lock.h"
#include "player/player_record.h"
#include "world/game_map.h"
#include "world/map.h"

namespace {

std::mutex s_sweptLock;
std::vector<void*> s_swept;  // characters the water knocked down since the last AI update

void NoteSweptCharacter(void* character) {
    if (!character) return;
    std::lock_guard<std::mutex> lock(s_sweptLock);
    if (s_swept.size() < 256) s_swept.push_back(character);
}

// Health changes the physics step asks for (a death field's enter): the actors' health and death steps are the main
// thread's, so they wait here for the AI update.
struct StepHealthChange {
    void* character;
    float delta;
};
std::mutex s_healthLock;
std::vector<StepHealthChange> s_healthChanges;

void NoteStepHealthChange(void* character, float delta) {
    if (!character || !std::isfinite(delta)) return;
    std::lock_guard<std::mutex> lock(s_healthLock);
    if (s_healthChanges.size() < 256) s_healthChanges.push_back({character, delta});
}

// Speed limits (metres a second): below the least a strike does nothing, above the most it counts as the most; the
// damage is the speed's share of the most.
constexpr float kPlayerLeastStrike = 5.0f, kPlayerMostStrike = 30.0f, kPlayerIgnoredStrike = 10.0f;
constexpr float kLeastStrike = 2.0f, kMostStrike = 10.0f;
constexpr float kPlayerReactionShare = 0.1f;
constexpr int32_t kCorpseRagdoll = 7;
constexpr int32_t kStateStaggerRight = 430, kStateStaggerLeft = 431;
constexpr float kRagdollPush = 25.0f;  // N s along the strike on the struck bone's body
int s_strikesLogged = 0;

float CharacterMassOf(const CharacterController& c) {
    float m = 0.0f;
    for (float b : c.ragdollBodyMasses) m += b;
    return m;
}

}  // namespace

float CActor::TakeCollisionDamage(const Vec3& point, const Vec3& direction, float speed, float mass, int32_t content) {
    ZWMap* map = GetLiveMap();
    if (!map || content < 0 || content >= map->GetContentCount() || !map->GetContent(content)) return 0.0f;
    if (!Vec3IsFinite(point) || !Vec3IsFinite(direction) || !std::isfinite(speed) || !std::isfinite(mass)) return 0.0f;
    const bool player = m_eType == ActorType_Player;
    CActorManager* actors = GetActorManager();
    // The soldiers know the item touched them, or, when it struck the player, that it is about.
    if (!player && m_pController && m_pController->m_pKnownObjects) {
        m_pController->m_pKnownObjects->NoteContact(content, point.x, point.y, point.z, 0.0f);
    } else if (player && actors) {
        for (CActor& a : actors->Actors())
            if (&a != this && a.IsHumanoid() && a.m_eType != ActorType_Player && a.m_pController &&
                a.m_pController->m_pKnownObjects)
                a.m_pController->m_pKnownObjects->NoteSeen(content);
    }
    float v = std::fabs(speed);
    if (player && v < kPlayerIgnoredStrike) return 0.0f;
    CharacterController* c = GetCharacter();
    if (mass != 0.0f && c) {
        const float own = CharacterMassOf(*c);
        if (own > 0.0f) v = v * std::fabs(mass) / own;
    }
    const float least = player ? kPlayerLeastStrike : kLeastStrike, most = player ? kPlayerMostStrike : kMostStrike;
    if (!(v >= least)) return 0.0f;
    if (v > most) v = most;
    if (c && (!player || v / most >= kPlayerReactionShare)) {
        if (m_iCorpseState == kCorpseRagdoll && c->IsRagdolling()) {
            const int32_t bone = FindNearestHitZone(point, nullptr);
            const Vec3 push = Vec3Scale(direction, kRagdollPush);
            PhysicsWriteScope write;
            c->ApplyBoneImpulse(bone >= 0 ? bone : c->ragdollBones.pelvis, Vec4{push.x, push.y, -push.z, 0.0f});
        } else if (m_pController && !player) {
            // (Her graph has no stagger state of the soldiers' numbers: she shows the hit on the HUD alone.)
            // Staggered away from the side the item came from.
            const Vec3 right = MakeVec3(m_vFacing.y, -m_vFacing.x, 0.0f);
            m_pController->SetCharacterState(Vec3Dot(right, direction) <= 0.0f ? kStateStaggerRight : kStateStaggerLeft);
        }
    }
    if (player) {
        if (g_ActorHooks.playerHitEffect) g_ActorHooks.playerHitEffect(v / most);
        g_Player.lastDamageTime = int32_t(GameTicks.load() ? GameTicks.load() : 1u);
    }
    const float before = m_fHealth;
    const bool aliveBefore = !IsDead();
    const float lost = Damage(v / most, nullptr);
    if (s_strikesLogged++ < 8)
        ConsolePrint("Actors: %s (%d) struck by content %d at %.1f m/s (%.1f kg): health %.2f -> %.2f\n", m_szName,
                     int(m_iId), int(content), double(speed), double(mass), double(before), double(m_fHealth));
    // A soldier the strike killed earns its combo points.
    if (aliveBefore && IsDead() && m_eType == ActorType_Cindral && !(player && PlayerInvulnerable) &&
        g_ActorDamageHooks.score)
        g_ActorDamageHooks.score(kActorScoreContentImpactCombo, *this, 25.0f);
    return lost;
}

void ResetCollisionDamageLog() { s_strikesLogged = 0; }

void CActor::NoteSweptOffFeet() {
    if (m_eType == ActorType_Player || !m_pController) return;
    m_bPickedUpByWater = 1;
    CActor* player = GetActorManager() ? GetActorManager()->GetPlayer() : nullptr;
    if (!player || m_pController->GetBehaviourTo(player) != BehaviourToGroup_Hostile) return;
    if (g_ActorDamageHooks.score) g_ActorDamageHooks.score(kActorScoreSwept, *this, 0.0f);
}

void InstallSweptByWater() {
    g_PhysicsCharacterHooks.sweptByWater = NoteSweptCharacter;
    g_PhysicsCharacterHooks.changeHealth = NoteStepHealthChange;
}

void DropStepHealthChanges() {
    std::lock_guard<std::mutex> lock(s_healthLock);
    s_healthChanges.clear();
}

int TakeStepHealthChanges() {
    std::vector<StepHealthChange> taken;
    {
        std::lock_guard<std::mutex> lock(s_healthLock);
        taken.swap(s_healthChanges);
    }
    CActorManager* m = GetActorManager();
    if (!m) return 0;
    int applied = 0;
    for (const StepHealthChange& h : taken)
        for (CActor& a : m->Actors())
            if (static_cast<const void*>(a.GetCharacter()) == h.character) {
                a.ChangeHealth(h.delta, GameClock.load());
                ++applied;
                break;
            }
    return applied;
}

int TakeSweptByWaterNotices() {
    std::vector<void*> taken;
    {
        std::lock_guard<std::mutex> lock(s_sweptLock);
        taken.swap(s_swept);
    }
    CActorManager* m = GetActorManager();
    if (!m) return 0;
    int noted = 0;
    for (void* character : taken)
        for (CActor& a : m->Actors())
            if (static_cast<const void*>(a.GetCharacter()) == character) {
                a.NoteSweptOffFeet();
                ++noted;
                break;
            }
    return noted;
}
