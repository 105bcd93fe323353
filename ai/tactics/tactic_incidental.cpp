#include <cmath>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/tactics/tactic_kinds.h"
#include "character/character_controller.h"
#include "physics/physics_lock.h"

namespace {

// 1 / 0.785: a bearing of 0.785 radians either way spans the look value's 0..1.
constexpr float kLookScale = 1.2738853f;

CActor* FirstPlayer() {
    CActorManager* actors = GetActorManager();
    LiveActorIterator it;
    for (CActor* a = actors->FirstLiveActor(it); a; a = actors->NextLiveActor(it))
        if (a->m_eType == ActorType_Player) return a;
    return nullptr;
}

float Heading(float x, float y) { return std::atan2(y, x); }

}  // namespace

float CTacticIncidental::LookValue(float angle) { return 0.5f - 0.5f * angle * kLookScale; }

void CTacticIncidental::Update() {
    if (m_iMemberCount <= 0) return;
    CActor* m = m_apMembers[0];
    if (!m || !m->m_pController || !m->m_pController->m_bHasCharacter || m->IsDead()) return;
    CActor* player = FirstPlayer();
    if (!player) return;
    CAIController* controller = m->m_pController;
    CharacterController* character = controller->m_pCharacter;

    if (character && character->currentState == 0) {
        if (m_iLookState == kLookStart) {
            m->SetLookAtBlendTarget(0.0f);
            controller->SetCharacterState(kStateLookStart);
            m_iLookState = kLooking;
        } else {
            m->SetLookAtBlendTarget(1.0f);
            m->SetLookAtDirection(m->m_vFacing);
            controller->SetCharacterState(kStateLookEnd);
            if (m_iLookState == kLooking) m_iLookState = kLookFinished;
        }
    }
    if (m_iLookState != kLookStart && m_iLookState != kLooking) return;
    float angle = Heading(player->m_vPosition.x - m->m_vPosition.x, player->m_vPosition.y - m->m_vPosition.y) -
                  Heading(m->m_vFacing.x, m->m_vFacing.y);
    while (angle > kPi) angle -= 2.0f * kPi;
    while (angle < -kPi) angle += 2.0f * kPi;
    if (!character) return;
    PhysicsWriteScope write;
    float old = 0.0f;
    if (character->GetVariableFloat(kLookVariable, old)) character->SetVariableFloat(kLookVariable, LookValue(angle));
}
