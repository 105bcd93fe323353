// The construction robot's body: anything living that it touches is thrown into ragdoll, hurt and stunned.
#include "ai/actors/actor.h"
#include "ai/actors/ai_controller.h"
#include "ai/actors/carried_light.h"
#include "app/core/console.h"
#include "app/engine_frame.h"

float RobotContactDamage = 0.3f;

namespace {

// The player's pending reaction to the robot's touch: the ragdoll throw.
constexpr int32_t kReactionRagdoll = 9;
constexpr float kContactStun = 4.0f;
constexpr float kRobotBeamInner = 600.0f, kRobotBeamOuter = 1000.0f;

bool ReactsToRobot(int32_t type) {
    switch (type) {
    case ActorType_Player: case ActorType_Cindral: case ActorType_Cassine: case ActorType_Security:
    case ActorType_Swarmlet: case ActorType_Passenger: case ActorType_Incidental: case ActorType_Engineer:
        return true;
    default: return false;
    }
}

// Thrown by an earlier touch (or anything else) and not yet up: the player while her throw waits or her character
// is in its ragdoll, anyone else while its animation is the ragdoll.
bool AlreadyThrown(const CActor& a) {
    if (a.m_eType != ActorType_Player) return a.m_eAnimation == AN_Ragdoll;
    return a.m_iPendingReaction == kReactionRagdoll || a.m_eAnimation == AN_Ragdoll ||
           (g_ActorHooks.ragdollActive && g_ActorHooks.ragdollActive(a));
}

}  // namespace

void CConstructionBotPawn::BindBotController(CAIController* controller) {
    m_pBotController = controller && controller->m_eKind == ObjectType_ConstructionBotAI
                           ? static_cast<CConstructionBotAIController*>(controller)
                           : nullptr;
}

int CConstructionBotPawn::Init(int32_t id) {
    const int r = CActor::Init(id);
    m_pBotController = nullptr;
    // The beam: lit, red and short, its cone, place, aim and switch the controller's (mode 4).
    SetupMachineCarriedLight(kCarriedLightController, 1, MakeVec3(1.8f, 0.0f, 0.0f), kRobotBeamInner, kRobotBeamOuter);
    return r;
}

void CConstructionBotPawn::OnActorContact(CActor* other) {
    // Contacts come every step while the bodies touch: only a living body not yet thrown is thrown and hurt, so one
    // touch hurts once and a body lying against the robot is not worn down to death.
    if (other && other != this && ReactsToRobot(other->m_eType) && !other->IsDead() && !AlreadyThrown(*other)) {
        if (other->m_eType == ActorType_Player) {
            other->m_iPendingReaction = kReactionRagdoll;
        } else {
            other->m_fAnimationTime = float(GameClock.load()) * 0.01f;
            // Stored directly: the animation rules would refuse the throw while the body is knocked down.
            if (other->m_eAnimation != AN_RollLeft && other->m_eAnimation != AN_Roll_Right)
                other->m_eAnimation = AN_Ragdoll;
        }
        const bool thrown = other->m_eType == ActorType_Player || other->m_eAnimation == AN_Ragdoll;
        other->Damage(RobotContactDamage, nullptr);
        const bool stunned = other->m_eType != ActorType_Player && other->m_fHealth > 0.0f;
        if (stunned) other->RaiseCountdown(kContactStun);
        ConsolePrint("AI: robot %d touches %s (%d): %s, hurt to %.2f%s\n", int(m_iId), other->m_szName,
                     int(other->m_iId), thrown ? "thrown" : "not thrown", double(other->m_fHealth),
                     stunned ? ", stunned" : "");
    }
    CActor::OnActorContact(other);
}
