// What the water does to the actors beyond its push: a wave that knocks a soldier off its feet is the player's feat.
// The physics step reports the knock-down on its own thread; the notices wait in a list that the AI update takes on
// the main thread, where the actor and the scoring are.
#include <mutex>
#include <vector>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/actor_collision_damage.h"
#include "ai/ai_manager.h"
#include "physics/physics_characters.h"

namespace {

std::mutex s_sweptLock;
std::vector<void*> s_swept;  // characters the water knocked down since the last AI update

void NoteSweptCharacter(void* character) {
    if (!character) return;
    std::lock_guard<std::mutex> lock(s_sweptLock);
    if (s_swept.size() < 256) s_swept.push_back(character);
}

}  // namespace

void CActor::NoteSweptOffFeet() {
    if (m_eType == ActorType_Player || !m_pController) return;
    CActor* player = GetActorManager() ? GetActorManager()->GetPlayer() : nullptr;
    if (!player || m_pController->GetBehaviourTo(player) != BehaviourToGroup_Hostile) return;
    if (g_ActorDamageHooks.score) g_ActorDamageHooks.score(kActorScoreSwept, *this, 0.0f);
}

void InstallSweptByWater() { g_PhysicsCharacterHooks.sweptByWater = NoteSweptCharacter; }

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
