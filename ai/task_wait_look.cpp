// The executors that make a non-player character wait, look, turn, scan, listen, celebrate, rest, cower, attack
// while burning, or hand an investigation on to the movement executor. Each follows the executor protocol: state 0
// on the first call, 1 while running, 2 on the last; at 0 and 2 they answer "in progress" at once unless noted.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>

#include "ai/actors/actor.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_geometry.h"
#include "ai/ai_manager.h"
#include "ai/ai_object_set.h"
#include "ai/ai_task_list.h"
#include "ai/target_list.h"
#include "ai/team_event_queue.h"
#include "app/engine_frame.h"
#include "character/character_controller.h"
#include "world/map.h"

namespace {

// The character's behaviour states and requests the rest and cower tasks use.
constexpr int32_t kStateIdle = 0;
constexpr int32_t kStateCower = 420, kStateRest = 421;
constexpr int32_t kRequestCower = 331, kRequestRest = 332, kRequestLeave = 72;
constexpr int32_t kTaskAnimationListen = 42;
constexpr float kLookTurnAngle = 0.785f;
constexpr float kLookSettledAngle = 0.05f;
// The character's step turns a pawn on the spot only while it faces more than this away from its move direction;
// its turning states.
constexpr float kTurnStickAngle = 0.5f;
constexpr int32_t kTurningStates[] = {5, 6, 36, 37};
constexpr float kFacingAngle = 0.5f;

bool IdleRunning(int32_t state) { return state == 1; }

int32_t IdleCharacterState(const CAIController& c) { return c.m_pCharacter ? c.m_pCharacter->currentState : -1; }
bool IdleHasCharacter(const CAIController& c) { return c.m_pCharacter && IdleCharacterState(c) != -1; }

Vec3 IdleUnit(const Vec3& v) {
    const float l = Vec3Length(v);
    return l > 0.0f ? Vec3Scale(v, 1.0f / l) : v;
}

// Yaw from a to b in the floor plane, wrapped into -pi..pi.
float IdleYaw(const Vec3& a, const Vec3& b) {
    float d = std::atan2(b.y, b.x) - std::atan2(a.y, a.x);
    while (d > kPi) d -= 2.0f * kPi;
    while (d < -kPi) d += 2.0f * kPi;
    return d;
}

Vec3 IdleTaskPoint(const AITask& task) {
    return task.targetActor ? task.targetActor->GetPosition() : Vec3FromVec4(task.targetPosition);
}

bool IdleCrouching(const CAIController& c) { return c.m_bCrouch && c.m_fCrouchTime > 0.0f; }

// An animation written straight into the pawn, with the refusals of the idle resets.
void ResetStance(CAIController& c, int32_t wanted, int32_t noOp) {
    CActor* p = c.m_pPawn;
    if (!p || p->m_eType == ActorType_PyraHead || p->m_eType == ActorType_Player || p->m_eAnimation == noOp) return;
    p->m_fAnimationTime = AITime;
    if (p->IsDead()) return;
    const int32_t a = p->m_eAnimation;
    if (a == AN_Death || a == AN_RollLeft || a == AN_Roll_Right) return;
    if (a == AN_Grenade && c.FindTask(Task_Grenade)) return;
    p->m_eAnimation = wanted;
}

void StandReset(CAIController& c) { ResetStance(c, IdleCrouching(c) ? AN_CrouchIdle : AN_Stand, AN_Stand); }
void TurnAnimation(CAIController& c) { ResetStance(c, AN_Turn, AN_Turn); }

void IdleEndLook(CActor& p) {
    p.SetLookAtBlendTarget(1.0f);
    p.SetLookAtDirection(p.m_vFacing);
}

// A look held for the task's seconds: the time counts down each AI frame, and at its end the look lets go.
int32_t IdleLookFor(AITask& task, CActor& p) {
    task.value -= AIFrameTime;
    if (!(task.value < 0.0f)) return TaskResult_InProgress;
    IdleEndLook(p);
    return TaskResult_Succeeded;
}

void ApplyTaskAnimation(CAIController& c, const AITask& task) {
    if (c.m_pPawn && task.animation != kTaskAnimationListen && task.animation != c.m_pPawn->m_eAnimation)
        c.m_pPawn->SetAnimation(task.animation);
}

// Rest and cower: the character asked into its state while the time runs, then back to its idle state.
int32_t HoldState(CAIController& c, AITask& task, int32_t state, int32_t request, int32_t held) {
    if (state == 0) StandReset(c);
    if (!IdleRunning(state)) return TaskResult_InProgress;
    if (task.value > 0.0f) {
        if (IdleCharacterState(c) != held) c.SetCharacterState(request);
        if (IdleCharacterState(c) == held) task.value -= AIFrameTime;
        return TaskResult_InProgress;
    }
    if (IdleCharacterState(c) != kStateIdle) c.SetCharacterState(kRequestLeave);
    return IdleCharacterState(c) == kStateIdle ? TaskResult_Succeeded : TaskResult_InProgress;
}

// The freshest sighting of a target by any living, embodied member of the controller's team (99999.9 none).
float TeamFreshestSighting(const CAIController& c) {
    float best = 99999.9f;
    const CTeamManager* team = c.m_pTeam;
    for (int i = 0; team && i < team->m_iMemberCount; ++i) {
        const CActor* m = team->m_apMembers[i];
        const CAIController* mc = m ? m->m_pController : nullptr;
        if (!mc || !mc->m_pCharacter || m->IsDead() || !mc->m_pTargets) continue;
        for (int k = 0; k < mc->m_pTargets->count; ++k)
            if (const ActorSlotEntry* e = mc->m_pTargets->entries[k]) best = std::fmin(best, e->timeSinceSeen);
    }
    return best;
}

}  // namespace

int32_t CAIController::DoWait(AITask& task, int32_t state) {
    if (!IdleRunning(state)) return TaskResult_InProgress;
    int32_t target = 0;
    std::memcpy(&target, &m_afScanPitch[0], sizeof target);
    if (m_eWaitMode == 1) {
        // Waiting on a map content object while it stays known.
        if (!m_pKnownObjects || !m_pKnownObjects->Contains(target)) {
            m_eWaitMode = 0;
        } else if (ZWMap* map = GetLiveMap(); map && m_pPawn) {
            if (const ZWContent* content = map->GetContent(target))
                m_pPawn->SetMoveDirection(Vec3Sub(Vec3FromVec4(content->position), m_pPawn->GetHeadPosition()), true);
        }
    } else if (m_eWaitMode == 2) {
        // Waiting until the region has a navigation mesh of its own.
        if (g_AIServiceHooks.regionHasMesh && g_AIServiceHooks.regionHasMesh(target)) m_eWaitMode = 0;
    }
    if (m_eWaitMode == 0) {
        task.value -= AIFrameTime;
        if (task.value <= 0.0f) return TaskResult_Succeeded;
    }
    ApplyTaskAnimation(*this, task);
    return TaskResult_InProgress;
}

int32_t CAIController::DoWaitSuspicious(AITask& task, int32_t state) {
    const int32_t result = DoWait(task, state);
    if (result == TaskResult_Succeeded && m_pPawn && m_pTeam) {
        TeamEvent e = {};
        e.sender = m_pPawn;
        e.kind = TeamEvent_ItWasNothing;
        e.delivery = 2;
        e.instigator = m_pPawn;
        e.position = m_pPawn->GetPosition();
        m_pTeam->m_EventQueue.Post(e);
    }
    return result;
}

int32_t CAIController::DoLookAt(AITask& task, int32_t state) {
    if (!IdleRunning(state) || !IdleHasCharacter(*this) || !m_pPawn) return TaskResult_InProgress;
    CActor& p = *m_pPawn;
    const Vec3 point = IdleTaskPoint(task);
    const Vec3 toPoint = Vec3Sub(point, p.GetPosition());
    const float yaw = IdleYaw(p.m_vFacing, toPoint);
    if (m_iLookAtPhase != 2) m_iLookAtPhase = std::fabs(yaw) > kLookTurnAngle ? 2 : 3;
    if (m_iLookAtPhase == 2) {
        TurnAnimation(*this);
        p.SetMoveDirection(toPoint, false);
        // The turn settles where the step lets go of its stick: within that, once out of its turning states, the
        // head's look covers the rest.
        const float left = std::fabs(IdleYaw(p.m_vFacing, toPoint));
        const int32_t s = IdleCharacterState(*this);
        const bool turning = std::find(std::begin(kTurningStates), std::end(kTurningStates), s) != std::end(kTurningStates);
        if (left < kLookSettledAngle || (left <= kTurnStickAngle && !turning)) m_iLookAtPhase = 3;
        return TaskResult_InProgress;
    }
    StandReset(*this);
    p.SetLookAtDirection(IdleUnit(Vec3Sub(point, p.GetEyePoint())));
    p.SetLookAtBlendTarget(0.0f);
    return IdleLookFor(task, p);
}

int32_t CAIController::DoHeadOnlyLookAt(AITask& task, int32_t state) {
    if (!IdleRunning(state) || !IdleHasCharacter(*this) || !m_pPawn) return TaskResult_InProgress;
    CActor& p = *m_pPawn;
    p.SetLookAtDirection(IdleUnit(Vec3Sub(IdleTaskPoint(task), p.GetHeadPosition())));
    p.SetLookAtBlendTarget(0.0f);
    return IdleLookFor(task, p);
}

int32_t CAIController::DoScan(AITask&, int32_t state) {
    if (!IdleRunning(state) || !m_pPawn) return TaskResult_InProgress;
    CActor& p = *m_pPawn;
    const bool inList = m_iScanIndex >= 0 && m_iScanIndex <= m_iScanLast && m_iScanIndex < 5;
    const float wanted = inList ? m_afScanPitch[m_iScanIndex] : 0.0f;
    if (p.m_fPitchTarget != wanted) p.SetPitchTarget(wanted);
    bool complete = false;
    if (p.m_fPitch == p.m_fPitchTarget) {
        if (m_iScanIndex > m_iScanLast) complete = true;
        else p.SetLookAtBlendTarget(0.0f);
        ++m_iScanIndex;
    }
    if (complete || GetCurrentTarget()) {
        p.SetLookAtBlendTarget(1.0f);
        p.SetPitchTarget(0.0f);
        return TaskResult_Succeeded;
    }
    return TaskResult_InProgress;
}

int32_t CAIController::DoTurnTowards(AITask& task, int32_t state) {
    if (!IdleRunning(state) || !m_pPawn) return TaskResult_InProgress;
    CActor& p = *m_pPawn;
    const Vec3 wanted = Vec3Sub(IdleTaskPoint(task), p.GetPosition());
    const Vec3 facingBefore = p.m_vFacing;
    p.SetMoveDirection(wanted, false);
    TurnAnimation(*this);
    return std::fabs(IdleYaw(facingBefore, wanted)) <= kFacingAngle ? TaskResult_Succeeded : TaskResult_InProgress;
}

int32_t CAIController::DoRunToInvestigate(AITask& task, int32_t state) {
    return IdleRunning(state) ? DoInvestigate(task, state, 1) : TaskResult_InProgress;
}
int32_t CAIController::DoRangedInvestigate(AITask& task, int32_t state) {
    return IdleRunning(state) ? DoInvestigate(task, state, 3) : TaskResult_InProgress;
}
int32_t CAIController::DoCautiouslyInvestigate(AITask& task, int32_t state) {
    if (TeamFreshestSighting(*this) < 1.0f) return TaskResult_Aborted;
    return DoInvestigate(task, state, 2);
}
int32_t CAIController::DoSWATInvestigate(AITask& task, int32_t state) {
    if (TeamFreshestSighting(*this) < 1.0f) return TaskResult_Aborted;
    return DoInvestigate(task, state, 4);
}

int32_t CAIController::DoStandAim(AITask& task, int32_t state) {
    if (!IdleRunning(state) || !IdleHasCharacter(*this) || !m_pPawn) return TaskResult_InProgress;
    CActor& p = *m_pPawn;
    LeaveCover();
    RemoveTasksOfKind(Task_TakeCover);
    if (p.IsSwimming()) ResetStance(*this, AN_SwimTarget, -1);
    else ResetStance(*this, IdleCrouching(*this) ? AN_CrouchTarget : AN_StandTarget, -1);
    const Vec3 aim = IdleTaskPoint(task);
    const Vec3 d = Vec3Sub(aim, p.GetPosition());
    p.SetMoveDirection(IdleUnit(MakeVec3(d.x, d.y, 0.0f)), true);
    p.SetLookAtBlendTarget(0.0f);
    p.SetLookAtDirection(IdleUnit(Vec3Sub(aim, p.GetHeadPosition())));
    return IdleLookFor(task, p);
}

int32_t CAIController::DoOnFireAttack(AITask&, int32_t state) {
    if (state == 0) {
        m_aPath.clear();
        ReleaseServiceRequest(m_aiServices[0]);
        m_aiServices[0] = -1;
        m_uPathTime = GameClock.load() + 100;
        return TaskResult_InProgress;
    }
    if (state == 2) {
        m_aPath.clear();
        return TaskResult_InProgress;
    }
    if (!m_pPawn) return TaskResult_InProgress;
    if (!m_pPawn->IsOnFire()) {
        m_pPawn->SetAnimation(m_pTargets && m_pTargets->count > 0 ? AN_StandTarget : AN_Stand);
        return TaskResult_Succeeded;
    }
    if (m_pPawn->m_eAnimation != AN_OnFire) m_pPawn->SetAnimation(AN_OnFire);
    // A path towards the current target from the path service, asked again a quarter second after each answer.
    const ActorSlotEntry* target = m_pTargets ? m_pTargets->GetCurrent() : nullptr;
    if (target && target->actor && GameClock.load() >= m_uPathTime && g_AIServiceHooks.requestPath &&
        g_AIServiceHooks.takePath) {
        int32_t& id = m_aiServices[0];
        if (id < 0) {
            id = g_AIServiceHooks.requestPath(*this, m_pPawn->GetPosition(), Vec3FromVec4(target->groundPoint));
        } else if (g_AIServiceHooks.takePath(*this, id)) {
            ReleaseServiceRequest(id);
            id = -1;
            m_uPathTime = GameClock.load() + 25;
        }
    }
    return TaskResult_InProgress;
}

int32_t CAIController::DoSetBreachingCharge(AITask&, int32_t state) {
    return IdleRunning(state) ? TaskResult_Succeeded : TaskResult_InProgress;
}
int32_t CAIController::DoDetonateBreachingCharge(AITask&, int32_t state) {
    return IdleRunning(state) ? TaskResult_Succeeded : TaskResult_InProgress;
}

int32_t CAIController::DoListen(AITask& task, int32_t state) {
    if (!IdleRunning(state)) return TaskResult_InProgress;
    task.value -= AIFrameTime;
    if (task.value < 0.0f) {
        StandReset(*this);
        return TaskResult_Succeeded;
    }
    if (!task.targetActor || !m_pPawn) {
        StandReset(*this);
        return TaskResult_Failed;
    }
    const Vec3 toSpeaker = IdleUnit(Vec3Sub(task.targetActor->GetPosition(), m_pPawn->GetPosition()));
    if (std::fabs(YawDifference(m_pPawn->m_vFacing, toSpeaker)) > kFacingAngle && !HasTaskKind(Task_TurnTowards)) {
        AITask turn = {};
        const Vec4 second = {toSpeaker.x, toSpeaker.y, toSpeaker.z, 0.0f};
        MakeAITask(&turn, 90, Task_TurnTowards, nullptr, 0.0f, &second, task.targetActor, 0, false, task.order - 1,
                   kTaskAnimationListen, nullptr);
        AddTask(turn, false);
        return TaskResult_InProgress;
    }
    if (m_pPawn->m_eAnimation != AN_Listen) m_pPawn->SetAnimation(AN_Listen);
    return TaskResult_InProgress;
}

int32_t CAIController::DoCelebrate(AITask& task, int32_t state) {
    if (!IdleRunning(state)) return TaskResult_InProgress;
    task.value -= AIFrameTime;
    if (task.value < 0.0f) {
        StandReset(*this);
        return TaskResult_Succeeded;
    }
    if (m_pPawn && task.animation != kTaskAnimationListen && task.animation != m_pPawn->m_eAnimation)
        m_pPawn->SetAnimation(task.animation);
    return TaskResult_InProgress;
}

int32_t CAIController::DoRest(AITask& task, int32_t state) { return HoldState(*this, task, state, kRequestRest, kStateRest); }
int32_t CAIController::DoCower(AITask& task, int32_t state) {
    return HoldState(*this, task, state, kRequestCower, kStateCower);
}
