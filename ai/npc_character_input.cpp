// A non-player character's step input from its actor's animation request, and the console's walk.
#include "ai/npc_character_input.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_geometry.h"
#include "ai/cover_tasks.h"
#include "ai/ai_manager.h"
#include "ai/ai_tactic.h"
#include "ai/target_list.h"
#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/engine_frame.h"
#include "character/character_controller.h"
#include "character/character_loader.h"
#include "physics/physics_characters.h"

namespace {

constexpr float kNpcStepSeconds = 1.0f / 30.0f;
// The heading a turn on the spot ends within, radians.
constexpr float kWalkTurnDone = 0.5f;

bool InputStateIn(int32_t s, std::initializer_list<int32_t> list) {
    for (const int32_t v : list)
        if (v == s) return true;
    return false;
}
bool InputStateInRange(int32_t s, int32_t lo, int32_t hi) { return s >= lo && s <= hi; }

bool IsInputBusyState(int32_t s) { return InputStateIn(s, {92, 93, 94, 158, 202, 203, 398, 464}); }
bool IsInputCrouchTurnState(int32_t s) { return InputStateInRange(s, 204, 209); }
bool IsInputStrafeState(int32_t s) {
    return InputStateIn(s, {117, 118, 119, 158, 327, 469, 470, 471, 472, 520, 521, 524, 525});
}
bool IsInputRollState(int32_t s) { return InputStateInRange(s, 469, 472); }
bool IsInputAimingState(int32_t s) { return s == 104 || s == 116; }

// Of a vector with z = 0, normalised; zero for a vector without length in the plane.
Vec3 InputFlatUnit(const Vec3& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y);
    return l > 1e-6f ? MakeVec3(v.x / l, v.y / l, 0.0f) : MakeVec3(0, 0, 0);
}
Vec3 InputFlatFromTo(const Vec3& from, const Vec4& to) {
    return InputFlatUnit(MakeVec3(to.x - from.x, to.y - from.y, 0.0f));
}

// The angle between two directions (acos of their dot product, clamped), radians.
float InputAngleBetween(const Vec3& a, const Vec3& b) {
    const float la = Vec3Length(a), lb = Vec3Length(b);
    if (!(la > 0.0f) || !(lb > 0.0f)) return 0.0f;
    float d = Vec3Dot(a, b) / (la * lb);
    d = d > 1.0f ? 1.0f : d < -1.0f ? -1.0f : d;
    return std::acos(d);
}

Vec3 InputStoredAim(const CharacterController& h) {
    return MakeVec3(h.forwardAxis.x, h.forwardAxis.y, -h.forwardAxis.z);
}

float InputWrapPi(float a) {
    if (a > kPi) a -= 2.0f * kPi;
    if (a < -kPi) a += 2.0f * kPi;
    return a;
}

// The leans that waited for the cover's side: counted on the physics step's worker, read at the level's end.
std::atomic<int64_t> s_leanSideWaits{0};

// One build's working state: the record, the requests and the actor's pieces.
struct InputBuild {
    CActor& a;
    CAIController& c;
    CharacterController& h;
    NpcCharacterInput& r;
    NpcStateRequests* requests;
    int32_t s, p;
    bool busy;

    void Request(int32_t state) {
        c.SetCharacterState(state);
        if (requests) requests->Add(state);
    }
    bool HasPath() const { return !c.m_aPath.empty(); }
    void MovePair() {
        r.stickY = a.m_vMoveDirection.y;
        r.stickX = a.m_vMoveDirection.x;
    }
    void FlatMovePair() {
        const Vec3 f = InputFlatUnit(a.m_vMoveDirection);
        r.stickY = f.y;
        r.stickX = f.x;
    }
    void ZeroMovePair() { r.stickY = r.stickX = 0.0f; }
    const ActorSlotEntry* Target() const {
        const ActorSlotEntry* e = c.m_pTargets ? c.m_pTargets->GetCurrent() : nullptr;
        return e && e->actor ? e : nullptr;
    }
    int32_t TacticKind() const { return c.m_pTactic ? c.m_pTactic->GetKind() : Tactic_None; }

    void StrafeLook() {
        const Vec3& look = a.m_vLookAtDirection;
        if (c.FindTask(Task_RunFrom)) {
            r.lookY = look.y, r.lookX = look.x;
            return;
        }
        if (c.IsInvestigating()) {
            const Vec3 f = InputFlatUnit(look);
            r.lookY = f.y, r.lookX = f.x;
            return;
        }
        if (TacticKind() == Tactic_Search && !c.FindTask(Task_TakeCover)) {
            if (g_AITacticManagerHooks.searchMemberTarget && g_AITacticManagerHooks.searchMemberTarget(*c.m_pTactic, a) == 1)
                r.lookY = look.y, r.lookX = look.x;
            return;
        }
        if (const ActorSlotEntry* e = Target()) {
            const Vec3 f = InputFlatFromTo(a.m_vPosition, e->seenPosition);
            r.lookY = f.y, r.lookX = f.x;
            return;
        }
        r.lookY = a.m_vMoveDirection.y, r.lookX = a.m_vMoveDirection.x;
        if (c.FindTask(Task_TakeCover) || c.FindTask(Task_MoveToCover) || c.FindTask(Task_EnterCover)) {
            const Vec3 f = InputFlatFromTo(a.m_vPosition, c.m_vCoverPoint);
            r.lookY = f.y, r.lookX = f.x;
        }
    }

    void Cover() {
        r.stickX = 0.0f;
        bool k = false;
        if (a.IsSwimming()) {
            if (s == 8) Request(194);
            else {
                r.swimCover = 1;
                if (InputAngleBetween(a.m_vMoveDirection, InputStoredAim(h)) > kPi * 0.5f) FlatMovePair();
            }
            return;
        }
        // The cover record held: the direction it protects from and its height (tall from 120). The controller's
        // update looked it up afresh from the held box this frame (on the main thread: this build runs on the
        // physics step's worker, which must not read the region's mesh while it is rebuilt).
        Vec3 d = MakeVec3(0, 0, 0);
        float height = 0.0f;
        const void* cover = nullptr;
        {
            ScopedLock lock(c.m_Lock);
            cover = c.m_pCover;
        }
        const bool held = cover && g_AICoverTaskHooks.coverFacts && g_AICoverTaskHooks.coverFacts(cover, d, height);
        const bool low = held && height < 120.0f;
        const bool reports = h.IsInCover() != 0;
        if (!reports) {
            r.coverMissing = 1;
            // Into the cover, against the side it protects from.
            if (held) r.direction = Vec4{-d.x, -d.y, -d.z, 0.0f}, r.stickY = -d.y, r.stickX = -d.x;
        } else {
            if (c.m_ePeekDirection == 1) r.stickX = -1.0f, k = h.CanPeek(1) != 0;
            else if (c.m_ePeekDirection == 2) r.stickX = 1.0f, k = h.CanPeek(2) != 0;
            if (low) k = reports || c.m_bInCover, r.stickX = 0.0f;
            else if (!k && c.m_ePeekDirection != 0 && c.IsPeekingOut())
                s_leanSideWaits.fetch_add(1, std::memory_order_relaxed);
            if (k) {
                if (c.IsPeekingOut()) {
                    r.peekOut = 1;
                    if (c.FindTask(Task_PeekGrenade)) r.peekGrenade = 1;
                } else {
                    r.stickX = 0.0f;
                }
            }
        }
        // Aiming round the cover's edge: a target off the cover's line to one side leans out toward the peek side.
        const ActorSlotEntry* e = Target();
        if ((s == 67 || s == 73) && !c.IsPeekingOut() && held && e) {
            const Vec3 n = Vec3Scale(d, -1.0f);
            const Vec3 seen = MakeVec3(e->seenPosition.x, e->seenPosition.y, e->seenPosition.z);
            const Vec3 to = Vec3Sub(seen, a.m_vPosition);
            const float len = Vec3Length(to);
            if (len > 1e-6f && Vec3Dot(n, Vec3Scale(to, 1.0f / len)) < 0.98f) {
                const bool left = SideOfLineLeft(seen, a.m_vPosition, n);
                if ((c.m_ePeekDirection == 1 && !left) || (c.m_ePeekDirection == 2 && left)) r.stickX = 1.0f;
            }
        }
        a.coverPeek = k ? 1 : 0;
    }

    void AimAtTarget(bool swimTarget) {
        if (IsInputAimingState(s)) {
            const Vec3& m = a.m_vMoveDirection;
            r.direction = Vec4{m.x, m.y, m.z, 0.0f};
            if (Vec3Dot(InputFlatUnit(a.m_vFacing), m) < 0.8f) r.stickY = 1.0f, r.stickX = 0.0f;
            if (c.m_fTacticTimer > 0.0f) r.aimAtTarget = 1, r.stickY = -1.0f;
            if (c.HasTaskKind(Task_Fire)) r.aimAtTarget = 1;
            return;
        }
        r.aimAtTarget = 1;
        const bool e = (swimTarget && s == 0) || s == 518 || s == 519;
        if (s == 8) Request(194);
        if (!e && !InputStateIn(s, {5, 6, 10, 36, 37, 39, 398, 403, 404, 464, 488}) && !InputStateInRange(s, 100, 103) && !busy) {
            Request(35);
            return;
        }
        const ActorSlotEntry* t = Target();
        const Vec3 v = t ? InputFlatFromTo(a.m_vPosition, t->seenPosition) : InputFlatUnit(a.m_vMoveDirection);
        if (std::fabs(YawDifference(v, a.m_vFacing)) > 0.8f) r.stickY = v.y, r.stickX = v.x;
    }

    void Swim() {
        const Vec3& m = a.m_vMoveDirection;
        if (IsInputAimingState(s)) {
            if (m.z > 0.4f) r.swimDown = 2;
            else if (m.z < -0.4f) r.swimUp = 2;
            else {
                const Vec3 f = InputFlatUnit(m);
                r.direction = Vec4{f.x, f.y, 0.0f, 0.0f};
                r.stickY = 1.0f, r.stickX = 0.0f;
            }
            return;
        }
        if (s == 0) Request(10), busy = true;
        else if (s == 488) Request(35);
        else if (s == 117) Request(10);
        if (!busy) {
            if (c.HasTaskKind(Task_Fire) && TacticKind() == Tactic_WaterCombat) {
                if (s != 454) Request(432);
            } else if (c.FindTask(Task_Surface)) {
                r.surface = 1;
            } else if (h.waterState.waterMode == 1) {
                if (m.z > 0.2f) r.dive = 1;
                if (s != 11) Request(14);
            } else if (s != 12 && InputAngleBetween(m, InputStoredAim(h)) < kPi * 0.5f) {
                Request(s == 454 ? 14 : s == 8 ? 194 : 78);
            }
        }
        r.verticalMove = m.z;
        FlatMovePair();
    }

    // Step 13: the request table. False when the build is done at once.
    bool ByRequest() {
        switch (a.m_eAnimation) {
        case AN_Stand:
            if (!busy) {
                const int32_t tactic = TacticKind();
                const bool combat = IsCombatTactic(c.m_pTactic);
                if (h.waterState.waterMode != 0) {
                    if (s == 0) Request(10);
                    else if (s != 10) Request(194);
                } else if (tactic == Tactic_Search) {
                    if (s != 426) Request(367);
                } else if (c.m_eAlertStatus == AlertStatus_Panic && c.m_pTactic && !combat) {
                    if (s != 427) Request(368);
                } else if (c.m_eAlertStatus == AlertStatus_Alert && c.m_pTactic && !combat) {
                    if (s != 426) Request(367);
                } else if (!InputStateIn(s, {0, 1, 420, 421}) && !c.m_bFiring && !c.m_bReloading) {
                    // The fire wish without a fire task keeps its shot and reload states.
                    Request(0);
                }
            }
            break;
        case AN_Walk2:
            // A walk that starts far off its heading turns on the spot, and the turn goes on while the stick is held:
            // once the body faces within 0.5 rad of the way the stick lets go and the stand request ends the turn.
            if (InputStateIn(s, {5, 6, 36, 37}) && !busy &&
                InputAngleBetween(InputFlatUnit(a.m_vMoveDirection), InputFlatUnit(a.m_vFacing)) < kWalkTurnDone) {
                Request(0);
                ZeroMovePair();
                break;
            }
            if (IsInputStrafeState(s) && !InputStateIn(s, {1, 36, 37, 152, 153, 434}) && !busy) Request(0);
            FlatMovePair();
            break;
        case AN_Run:
            if (!HasPath()) return false;
            if (s == 1) Request(17);
            else if (s == 3 || busy) {
            } else Request(IsInputStrafeState(s) ? 0 : 1);
            MovePair();
            break;
        case AN_Turn:
            if (s != 0 && !InputStateIn(s, {5, 6, 36, 37})) Request(0);
            else if (std::fabs(YawDifference(a.m_vMoveDirection, a.m_vFacing)) > 0.5f) MovePair();
            break;
        case AN_OnFireWalk:
        case AN_OnFireRun:
        case AN_OnFireAttack:
            if (!HasPath()) {
                if (s != 42) Request(164);
                return false;
            }
            if (a.m_eAnimation == AN_OnFireAttack) {
                if (s != 44) Request(193);
            } else if (s != 43) {
                Request(191);
            }
            MovePair();
            break;
        case AN_Strafe:
        case AN_StrafeWalk:
        case AN_SneakStrafe:
        case AN_SWATStrafe:
        case AN_StrafeIdle:
            if (!HasPath() && c.m_fTacticTimer <= 0.0f) return false;
            if (!IsInputStrafeState(s) && s != 8 && s != 39) {
                if (InputStateInRange(s, 100, 103)) Request(5);
                else if (!c.FindTask(Task_Reload)) Request(35);
                break;
            }
            if (a.m_eAnimation == AN_StrafeWalk) {
                if (!InputStateIn(s, {118, 119, 158, 520, 521}) && !busy && !IsInputRollState(s)) Request(138);
            } else if (s == 118 || s == 119) {
                Request(135);
            } else if (!InputStateIn(s, {117, 158, 524, 525}) && !busy && !IsInputRollState(s)) {
                Request(136);
            }
            if (a.m_eAnimation != AN_StrafeIdle) MovePair();
            StrafeLook();
            break;
        case AN_Cover: Cover(); break;
        case AN_StandTarget: AimAtTarget(false); break;
        case AN_SwimTarget: AimAtTarget(true); break;
        case AN_RunTarget:
            if (!HasPath()) return false;
            if (s == 39) Request(17);
            else if (s == 464 || InputStateInRange(s, 100, 103) || busy) {
            } else Request(35);
            break;
        case AN_CrouchIdle:
            if (s == 39 || s == 118) Request(200);
            else if (!IsInputCrouchTurnState(s) && !busy) Request(136);
            h.SetVariableWord(105, 1);
            break;
        case AN_CrouchTarget: {
            if (s == 39 || s == 118) Request(200);
            else if (s == 204 || InputStateInRange(s, 205, 209) || busy) {
            } else Request(136);
            if (IsInputCrouchTurnState(s)) {
                const float look = std::atan2(a.m_vLookAtDirection.x, a.m_vLookAtDirection.y);
                const float face = std::atan2(a.m_vFacing.x, a.m_vFacing.y);
                const float deg = InputWrapPi(look - face) * 180.0f / kPi;
                if (deg < -90.0f) Request(3);
                else if (deg > 90.0f) Request(4);
            }
            h.SetVariableWord(105, 0);
            break;
        }
        case AN_OnFire: {
            if (s == 13) return false;
            const ActorSlotEntry* e = Target();
            if (e && HasPath()) {
                const Vec3 g = MakeVec3(e->groundPoint.x, e->groundPoint.y, e->groundPoint.z);
                if (Vec3Length(Vec3Sub(g, a.m_vGroundPoint)) > 150.0f) {
                    // The path's steering: a direction to steer along, or a point to steer at.
                    Vec3 steer;
                    const bool along = c.GetSteerPoint(steer);
                    const Vec3 d = along ? InputFlatUnit(steer)
                                         : InputFlatFromTo(a.m_vPosition, Vec4{steer.x, steer.y, steer.z, 0.0f});
                    r.stickY = d.y, r.stickX = d.x;
                    if (s == 42 || s == 44) Request(191);
                    else if (s != 43) Request(164);
                } else {
                    if (s == 42 || s == 43) Request(193);
                    else if (s == 44) {
                        const Vec3 d = Vec3Normalise(Vec3Sub(g, a.m_vGroundPoint));
                        r.stickY = d.y, r.stickX = d.x;
                    } else Request(164);
                }
            } else if (s == 43 || s == 44) {
                Request(192);
            } else if (s != 42) {
                Request(164);
            }
            return false;
        }
        case AN_Drown:
            if (s != 41) Request(68);
            ZeroMovePair();
            break;
        case AN_Ragdoll:
            if (s != 7 && s != 348) Request(9);
            ZeroMovePair();
            break;
        case AN_GetUp:
            if (s == 7) r.standUp = 1;
            ZeroMovePair();
            break;
        case AN_Death:
            if (!a.IsSwimming() && a.m_iHitReaction == 9) {
                if (s != 347) {
                    h.SetVariableFloat(121, 9.0f);
                    h.SetVariableFloat(122, float(a.m_iHitDirection));
                }
                Request(247);
            } else {
                Request(9);
            }
            break;
        case AN_PanicRun:
            if (!HasPath()) return false;
            if (s == 409) Request(324);
            else if (!InputStateInRange(s, 414, 416) && !busy) Request(11);
            MovePair();
            break;
        case AN_Cower:
            if (s == 409) Request(141);
            else if (!InputStateInRange(s, 411, 413) && !busy) Request(11);
            break;
        case AN_Plead:
            if (s == 409) Request(323);
            else if (!InputStateIn(s, {407, 408, 410}) && !busy) Request(11);
            break;
        case AN_Swim: Swim(); break;
        case AN_Exhausted:
            if (s != 421) Request(332);
            ZeroMovePair();
            break;
        case AN_CheckBody:
            if (s == 0) {
                if (p == 424) c.m_bInvestigateArrived = 0;
                else Request(365);
            } else if (s != 424) {
                Request(365);
            }
            ZeroMovePair();
            break;
        case AN_Talk:
        case AN_Listen:
            if (s != 425) Request(366);
            ZeroMovePair();
            break;
        case AN_Vault:
            if (s == 327) a.m_eAnimation = c.m_eAfterVaultAnimation;
            else Request(202);
            MovePair();
            break;
        case AN_RollLeft:
        case AN_Roll_Right:
            if (s == 117) Request(a.m_eAnimation == AN_RollLeft ? 160 : 159);
            else if (s != 440 && s != 441) Request(135);
            MovePair();
            break;
        case AN_Grenade:
            if (InputStateIn(s, {39, 117, 119})) Request(422);
            else if (s != 442 && s != 444) Request(421);
            break;
        case AN_ScriptSpecified:
            if (s != 489) Request(541);
            ZeroMovePair();
            break;
        default: break;
        }
        return true;
    }

    // Steps 2 to 12, then 13; false when done at once.
    bool Rules() {
        if (a.m_eAnimation == AN_GetUp && s == 0) {
            if (a.m_eType != ActorType_Player && a.m_eType != ActorType_PyraHead) {
                a.m_fAnimationTime = AITime;
                if (!a.IsDead())
                    a.m_eAnimation = c.m_bCrouch && c.m_fCrouchTime > 0.0f ? AN_CrouchIdle : AN_Stand;
            }
        } else if (s == 76 || s == 77) {
            return false;
        }
        if (!a.IsDead() && InputStateInRange(s, 450, 453)) return false;
        if (InputStateInRange(s, 42, 44) && !c.HasTaskKind(Task_OnFireAttack)) {
            Request(0);
            return false;
        }
        if (IsInputAimingState(s) && (c.m_bWaterCoverFlag || (c.m_pTactic && TacticKind() != Tactic_WaterCombat)))
            r.keepAiming = 1;
        if ((a.m_eAnimation != AN_Cover || c.m_bCoverWorking) && h.IsInCover()) {
            c.m_bCoverWorking = 0;
            if (!a.IsDead() && !a.IsCountdownActive()) {
                r.stickY = -1.0f, r.stickX = 0.0f;
                return false;
            }
        }
        if (a.m_eAnimation != AN_CrouchTarget && a.m_eAnimation != AN_CrouchIdle && IsInputCrouchTurnState(s)) {
            if (s == 204) {
                Request(136);
                return false;
            }
            if (s == 206) {
                Request(72);
                return false;
            }
        }
        if (a.m_eAnimation != AN_Stand && a.m_eAnimation != AN_None && (s == 426 || s == 427)) {
            Request(0);
            return false;
        }
        if ((a.m_eAnimation == AN_RollLeft || a.m_eAnimation == AN_Roll_Right) && s != 440 && s != 441 &&
            (p == 440 || p == 441))
            a.m_eAnimation = c.m_eAfterRollAnimation;
        if (s == 489 && a.m_eAnimation != AN_Ragdoll && a.m_eAnimation != AN_Death && a.m_eAnimation != AN_OnFire)
            return false;
        if (a.IsSwimming() && c.FindTask(Task_Surface)) {
            if (IsInputAimingState(s)) r.swimUp = 2;
            else r.surface = 1;
        }
        // A character under a sequence's control (its "Start Control" key) gets no request of its own.
        if (h.sequenceControl) return true;
        return ByRequest();
    }

    void Final() {
        if (std::isnan(r.stickY) || std::isnan(r.stickX)) r.stickY = r.stickX = 0.0f;
        if (a.m_iPendingReaction != -1) {
            Request(a.m_iPendingReaction);
            a.m_iActiveRequest = a.m_iPendingReaction;
            a.m_iPendingReaction = -1;
            if (!h.sequenceControl) a.m_eAnimation = AN_None;
        }
        r.breath = a.m_fBreath;
        a.lastMoveStick[0] = r.stickX;
        a.lastMoveStick[1] = r.stickY;
        a.m_ePreviousAnimation = a.m_eAnimation;
    }
};

NpcInputStats s_npcInputStats = {};

}  // namespace

void BuildCharacterInput(CActor& actor, NpcCharacterInput& out, NpcStateRequests* requests) {
    out = NpcCharacterInput{};
    if (requests) requests->count = 0;
    CAIController* c = actor.m_pController;
    CharacterController* h = c ? c->m_pCharacter : nullptr;
    if (!h) return;
    InputBuild b{actor, *c, *h, out, requests, h->currentState, h->previousState, false};
    b.busy = IsInputBusyState(b.s) || c->FindTask(Task_Reload);
    if (b.Rules()) b.Final();
}

void WriteNpcStepInput(const CActor& actor, const NpcCharacterInput& r, CharacterStepInput& in) {
    const CharacterController* h = actor.m_pController ? actor.m_pController->m_pCharacter : nullptr;
    in = CharacterStepInput{};
    const float fx = h ? h->forwardAxis.x : 1.0f, fy = h ? h->forwardAxis.y : 0.0f;
    const float l = std::sqrt(fx * fx + fy * fy);
    const float cx = l > 1e-6f ? fx / l : 1.0f, cy = l > 1e-6f ? fy / l : 0.0f;
    // The stick pairs are world directions: the frame they are read in is the world's (forward +y, right +x).
    in.cameraForward[0] = 0.0f, in.cameraForward[1] = 1.0f, in.cameraForward[2] = 0.0f;
    in.cameraRight[0] = 1.0f, in.cameraRight[1] = 0.0f, in.cameraRight[2] = 0.0f;
    in.stepTime = kNpcStepSeconds;
    const bool hasDirection = r.direction.x != 0.0f || r.direction.y != 0.0f || r.direction.z != 0.0f;
    in.aimDirection = hasDirection ? Vec4{r.direction.x, r.direction.y, -r.direction.z, 0.0f}
                                   : Vec4{cx, cy, 0.0f, 0.0f};
    in.stickUp = r.stickY;
    in.stickRight = r.stickX;
    in.verticalStick = r.lookY;
    in.lateralStick = r.lookX;
    in.swimDownAxis = r.verticalMove > 0.0f ? r.verticalMove : 0.0f;
    in.swimUpAxis = r.verticalMove < 0.0f ? -r.verticalMove : 0.0f;
    if (r.swimDown) in.swimDownAxis = 1.0f;
    if (r.swimUp) in.swimUpAxis = 1.0f;
    in.breath = r.breath;
    in.getUpRequest = r.standUp;
    in.coverInput = r.swimCover || r.coverMissing ? 1 : 0;
    // The aim mode holds the turning driver still (no turn request, no yaw), so only the lean-out and the held water
    // aim set it: a soldier asked to aim (aimAtTarget) turns on the spot in his aimed stance toward the stick's way.
    in.aimMode = r.peekOut ? 2 : r.keepAiming ? 1 : 0;
    in.sideInput = r.peekOut;
    in.pushInput = r.peekGrenade;
    in.diveInput = r.dive;
    in.surfaceInput = r.surface;
}

void BuildNpcCharacterStepInput(CActor& actor, CharacterStepInput& input) {
    const auto start = std::chrono::steady_clock::now();
    NpcCharacterInput record;
    BuildCharacterInput(actor, record);
    WriteNpcStepInput(actor, record, input);
    const int64_t ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    ++s_npcInputStats.builds;
    s_npcInputStats.totalNanoseconds += ns;
    if (ns > s_npcInputStats.longestNanoseconds) s_npcInputStats.longestNanoseconds = ns;
}

NpcInputStats GetNpcInputStats() {
    NpcInputStats s = s_npcInputStats;
    s.leanSideWaits = s_leanSideWaits.load(std::memory_order_relaxed);
    return s;
}
void ResetNpcInputStats() {
    s_npcInputStats = {};
    s_leanSideWaits.store(0, std::memory_order_relaxed);
}

// --- The console's walk ---

namespace {

struct ConsoleWalk {
    int32_t actorId;
    float x, y;         // the leg's end
    float next[3][2];   // the legs after it, in order
    int nextCount;
    bool walking;       // past its first leg: no more turns on the spot
    float seconds;
    float walked;
    Vec3 last;
    bool started;
    Vec3 facing;        // at the start
    int32_t states[6];  // the character's states while walking, in the order first seen
    int stateCount;
};
std::vector<ConsoleWalk> s_walks;
constexpr float kWalkArrivalRadius = 30.0f;
constexpr float kWalkTurnFirst = 1.2f;  // radians


int WalkCommand(const char* args, void*) {
    int id = 0, used = 0;
    float at[4][2] = {};
    if (!args || std::sscanf(args, " %d %f %f%n", &id, &at[0][0], &at[0][1], &used) != 3) used = -1;
    int points = used < 0 ? 0 : 1;
    // Further points: legs walked in turn, so that a walk can round a corner.
    for (const char* rest = used < 0 ? nullptr : args + used; rest && points < 4;) {
        int more = 0;
        if (std::sscanf(rest, " %f %f%n", &at[points][0], &at[points][1], &more) != 2) break;
        rest += more, ++points;
    }
    bool finite = points > 0;
    for (int k = 0; k < points; ++k) finite = finite && std::isfinite(at[k][0]) && std::isfinite(at[k][1]);
    if (!finite) {
        ConsolePrint("ai_walk <actor id> <x> <y> [<x> <y>]...: walks an NPC to a floor point (game units), by up to "
                     "three more points after it in turn\n");
        return 1;
    }
    ConsoleWalk walk{id, at[0][0], at[0][1], {}, points - 1, false, 0.0f, 0.0f, {}, false, {}, {}, 0};
    for (int k = 1; k < points; ++k) walk.next[k - 1][0] = at[k][0], walk.next[k - 1][1] = at[k][1];
    for (ConsoleWalk& w : s_walks)
        if (w.actorId == id) {
            w = walk;
            return 1;
        }
    s_walks.push_back(walk);
    return 1;
}
KSLConsoleCallback s_walkCommand("ai_walk", WalkCommand);

}  // namespace

void UpdateConsoleWalks() {
    for (size_t i = 0; i < s_walks.size();) {
        ConsoleWalk& w = s_walks[i];
        CActor* a = GetActorManager()->FindActorById(w.actorId);
        if (!a || !a->m_pController || !a->m_pController->m_pCharacter || a->m_eType == ActorType_Player) {
            ++i;  // waits for its actor and a character
            continue;
        }
        const Vec3 at = a->GetPosition();
        const CharacterController& h = *a->m_pController->m_pCharacter;
        // While it walks, the actor faces the way its body does.
        if (h.facing.x != 0.0f || h.facing.y != 0.0f)
            a->m_vFacing = Vec3Normalise(MakeVec3(h.facing.x, h.facing.y, 0.0f));
        bool seen = false;
        for (int k = 0; k < w.stateCount; ++k) seen |= w.states[k] == h.currentState;
        if (!seen && w.stateCount < 6 && h.currentState >= 0) w.states[w.stateCount++] = h.currentState;
        if (!w.started) {
            w.started = true;
            w.last = at;
            w.facing = a->m_vFacing;
            char legs[96] = {};
            for (int k = 0, used = 0; k < w.nextCount; ++k)
                used += std::snprintf(legs + used, sizeof legs - size_t(used), " then (%.0f, %.0f)",
                                      double(w.next[k][0]), double(w.next[k][1]));
            ConsolePrint("AI: actor %d \"%s\" walks from (%.0f, %.0f) to (%.0f, %.0f)%s\n", int(a->m_iId), a->m_szName,
                         double(at.x), double(at.y), double(w.x), double(w.y), legs);
        }
        w.seconds += FrameTime;
        w.walked += std::sqrt((at.x - w.last.x) * (at.x - w.last.x) + (at.y - w.last.y) * (at.y - w.last.y));
        w.last = at;
        float dx = w.x - at.x, dy = w.y - at.y, d = std::sqrt(dx * dx + dy * dy);
        if (d <= kWalkArrivalRadius && w.nextCount > 0 && !a->IsDead()) {
            // A leg's end: on to the next one without a stop; the walk steers round (a turn on the spot out of a
            // walk does not end).
            w.x = w.next[0][0], w.y = w.next[0][1];
            for (int k = 1; k < w.nextCount; ++k) w.next[k - 1][0] = w.next[k][0], w.next[k - 1][1] = w.next[k][1];
            --w.nextCount;
            w.walking = true;
            dx = w.x - at.x, dy = w.y - at.y, d = std::sqrt(dx * dx + dy * dy);
        }
        if (d <= kWalkArrivalRadius || a->IsDead()) {
            a->m_eAnimation = AN_Stand;
            a->SetMoveDirection(MakeVec3(0, 0, 0), false);
            // Where its own proxy stands, how far its feet are from the floor under it, and its states on the way.
            const Vec3 proxy = h.proxy ? h.proxy->GetPosition() : MakeVec3(0, 0, 0);
            const Vec3 feet = a->GetFootPosition();
            const Vec3 floor = a->GetGroundPoint();
            char states[160] = {};
            int used = 0;
            for (int k = 0; k < w.stateCount && used < int(sizeof states) - 40; ++k) {
                const char* name = h.GetStateName(w.states[k]);
                used += std::snprintf(states + used, sizeof states - size_t(used), "%s%d \"%s\"", k ? ", " : "",
                                      int(w.states[k]), name ? name : "");
            }
            ConsolePrint("AI: actor %d \"%s\" %s at (%.0f, %.0f, %.0f) after %.1f s, %.0f units walked, its proxy at "
                         "(%.0f, %.0f, %.0f), its feet %.0f units from the floor, turned %.0f degrees; states %s\n",
                         int(a->m_iId), a->m_szName, a->IsDead() ? "stopped dead" : "arrived", double(at.x),
                         double(at.y), double(at.z), double(w.seconds), double(w.walked), double(proxy.x * 100.0f),
                         double(proxy.y * 100.0f), double(-proxy.z * 100.0f), double(std::fabs(feet.z - floor.z)),
                         double(std::fabs(YawDifference(w.facing, a->m_vFacing)) * 180.0f / kPi), states);
            s_walks.erase(s_walks.begin() + std::ptrdiff_t(i));
            continue;
        }
        // Far off its heading it turns on the spot first (the turn's stick lets go within 0.5 rad and the stand
        // request ends the turn), then walks.
        const Vec3 along = MakeVec3(dx / d, dy / d, 0.0f);
        const float off = std::fabs(YawDifference(along, a->m_vFacing));
        const bool turning = InputStateIn(h.currentState, {5, 6, 36, 37});
        if (!w.walking && (off > kWalkTurnFirst || (a->m_eAnimation == AN_Turn && off > 0.5f))) a->m_eAnimation = AN_Turn;
        else if (turning) a->m_eAnimation = AN_Stand;  // the stand request ends the turn
        else a->m_eAnimation = AN_Walk2;
        a->SetMoveDirection(along, false);
        ++i;
    }
}

void ResetConsoleWalks() { s_walks.clear(); }
void ForgetStartedConsoleWalks() {
    std::erase_if(s_walks, [](const ConsoleWalk& w) { return w.started; });
}

int InstallNpcCharacterInput() { return RegisterConsoleHandler(&s_walkCommand); }
