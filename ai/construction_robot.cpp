// The construction robot's controller: a fixed arm that rests until the player comes within its reach and bearing
// window, then turns toward him, winds up, strikes and recovers; its red beam lights him while the arm is lined up.
// The arm itself is the character's behaviour graph, driven by four variables and the strike's state requests.
#include <cmath>

#include "ai/actors/actor.h"
#include "ai/actors/ai_controller.h"
#include "app/core/console.h"
#include "app/engine_frame.h"
#include "character/character_controller.h"
#include "physics/physics_lock.h"
#include "player/player_queries.h"
#include "player/player_record.h"

namespace {

constexpr float kDegrees = 57.29577951f;
// Behaviour variables of the arm's graph by id (the graph's keys 143 to 146 are one more): "Rotation" the yaw,
// "Forwards" the reach (-1..1), "Down" the height blend, then the first-aim flag.
constexpr int32_t kVarArmYaw = 142;
constexpr int32_t kVarArmReach = 143;
constexpr int32_t kVarArmHeight = 144;
constexpr int32_t kVarArmFlag = 145;
// Behaviour requests of the claw and the arm's lift: open, close, strike down, back up.
constexpr int32_t kStateOpenClaw = 326;
constexpr int32_t kStateCloseClaw = 327;
constexpr int32_t kStateTopDown = 328;
constexpr int32_t kStateTopUp = 329;
constexpr uint32_t kWindUpTicks = 100;
constexpr float kLineUpError = 5.0f;
constexpr float kBeamError = 8.0f;
constexpr float kHandDrop = 100.0f;
constexpr float kHeightBias = 100.0f;

float Wrap(float a) { return a > 180.0f ? a - 360.0f : a < -180.0f ? a + 360.0f : a; }
float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
float StepToward(float from, float to, float rate) { return from + Clamp(to - from, -rate, rate); }

const char* BotStateName(int32_t s) {
    static const char* const names[] = {"start", "aim", "wind-up", "strike", "recover", "idle"};
    return s >= 0 && s <= BotState_Idle ? names[s] : "?";
}

}  // namespace

void CConstructionBotAIController::Init() {
    CAIController::Init();
    m_eBotState = BotState_Start;
    m_uBotTime = 0;
    m_bBotReady = 0;
    m_vTargetPos = m_vTargetDir = m_vRestFacing = m_vHandPos = m_vHandTarget = Vec4{};
    m_fTargetDist = m_fTargetYaw = m_fTargetHeight = m_fBaseYaw = 0.0f;
    m_fYaw = m_fYawTarget = 0.0f;
    m_fReach = m_fReachTarget = 0.0f;
    m_fHeight = m_fHeightTarget = 0.7f;
    m_fIdleHeight = 0.7f;
    m_fIdleReach = 0.0f;
    m_fStrikeRange = 800.0f;
    m_fHeightSpan = 500.0f;
    m_fReachRate = 1.0f / 30.0f;
    m_fYawRate = 2.0f;
    m_fHeightRate = 1.0f / 30.0f;
    m_fYawMax = 70.0f, m_fYawMin = -70.0f;
    m_fReachRange = 800.0f;
    m_fGraphFlag = 1.0f;
    m_iStrikeTime = 200;
    m_iRecoverTime = 400;
    m_iHandBone = -1;
    m_fBeamAngle = 45.0f;
    m_bBeamOn = 0;
    m_iStrikes = m_iBeamSwitches = 0;
}

void CConstructionBotAIController::Destroy() { CAIController::Destroy(); }

void CConstructionBotAIController::TrackTarget(const Vec3& pawnPosition, const Vec3& targetPosition) {
    m_vTargetPos = Vec4{targetPosition.x, targetPosition.y, targetPosition.z, 0.0f};
    const Vec3 d = Vec3Sub(targetPosition, pawnPosition);
    m_fTargetDist = Vec3Length(d);
    if (!(m_fTargetDist >= 0.0f)) m_fTargetDist = 0.0f;
    m_fTargetHeight = -d.z;
    const float h = std::sqrt(d.x * d.x + d.y * d.y);
    m_vTargetDir = h > 0.0f ? Vec4{d.x / h, d.y / h, 0.0f, 0.0f} : Vec4{};
    // Brought into -180..180: the sum of two such angles would otherwise leave the bearing window for a bearing
    // that lies inside it.
    m_fTargetYaw = Wrap(m_fBaseYaw + std::atan2(m_vTargetDir.y, m_vTargetDir.x) * kDegrees);
}

void CConstructionBotAIController::ReadHand() {
    m_vHandPos = Vec4{};
    if (!m_pCharacter || m_iHandBone < 0 || m_iHandBone >= m_pCharacter->GetBoneCount()) return;
    const Vec4 p = m_pCharacter->GetPoseBonePosition(m_iHandBone, true);
    m_vHandPos = Vec4{p.x, p.y, -p.z, p.w};
}

bool CConstructionBotAIController::IsTargetInReach() const {
    return m_fTargetDist <= m_fReachRange && m_fTargetYaw >= m_fYawMin && m_fTargetYaw <= m_fYawMax;
}

float CConstructionBotAIController::YawError() const { return std::fabs(Wrap(m_fTargetYaw - m_fYaw)); }

void CConstructionBotAIController::SetAimTargets() {
    m_fYawTarget = Clamp(m_fTargetYaw, m_fYawMin, m_fYawMax);
    const bool inStrike = m_fTargetDist > 0.0f && m_fTargetDist <= m_fStrikeRange;
    m_fReachTarget = Clamp(inStrike ? m_fTargetDist / m_fStrikeRange : m_fIdleReach, 0.0f, 1.0f);
    m_fGraphFlag = 0.0f;
    const float h = m_fTargetHeight - kHeightBias;
    if (std::fabs(h) > m_fHeightSpan) m_fHeightTarget = h > 0.0f ? 0.0f : 1.0f;
    else m_fHeightTarget = 0.5f - h / m_fHeightSpan * 0.5f;
}

void CConstructionBotAIController::StepState(uint32_t now) {
    const int32_t before = m_eBotState;
    auto handTarget = [this] { m_vHandTarget = Vec4{m_vHandPos.x, m_vHandPos.y, m_vHandPos.z - kHandDrop, 0.0f}; };
    switch (m_eBotState) {
    case BotState_Start:
    case BotState_Idle:
        if (m_eBotState == BotState_Start) {
            // The pawn's place comes from its body once the character is attached (the update stops short without
            // one), so the rest pose is taken at the first update with a character.
            if (!m_bBotReady && m_pPawn) {
                const Vec3 f = m_pPawn->m_vFacing;
                m_vRestFacing = Vec4{f.x, f.y, f.z, 0.0f};
                float base = 90.0f - std::atan2(f.y, f.x) * kDegrees;
                if (base > 180.0f) base = std::fmod(base, 180.0f) - 180.0f;
                else if (base < -180.0f) base = std::fmod(base, 180.0f) + 180.0f;
                m_fBaseYaw = base;
                m_eBotState = BotState_Idle;
                if (m_pCharacter) {
                    // Out of ragdoll: the body back in the physics world (the pools' stop-ragdoll step).
                    PhysicsWriteScope write;
                    m_pCharacter->AddToWorld();
                    const int32_t bone = m_pCharacter->FindBone("Robot_Hand");
                    m_iHandBone = int16_t(bone >= 0 && bone < 0x7fff ? bone : -1);
                }
                m_bBotReady = 1;
                SetCharacterState(kStateTopUp);
                SetCharacterState(kStateOpenClaw);
            }
        }
        if (IsTargetInReach()) {
            m_eBotState = BotState_Aim;
        } else {
            m_fYawTarget = 0.0f;
            m_fHeightTarget = m_fIdleHeight;
            m_fReachTarget = m_fIdleReach;
        }
        break;
    case BotState_Aim:
        if (!IsTargetInReach()) {
            m_eBotState = BotState_Idle;
            break;
        }
        SetAimTargets();
        handTarget();
        if (YawError() < kLineUpError && m_fTargetDist <= m_fStrikeRange) {
            m_eBotState = BotState_WindUp;
            m_uBotTime = now + kWindUpTicks;
        }
        break;
    case BotState_WindUp:
        handTarget();
        if (now >= m_uBotTime) {
            m_eBotState = BotState_Strike;
            SetCharacterState(kStateCloseClaw);
            SetCharacterState(kStateTopDown);
            m_uBotTime = now + uint32_t(m_iStrikeTime);
            ++m_iStrikes;
        }
        break;
    case BotState_Strike:
        handTarget();
        if (now >= m_uBotTime) {
            m_eBotState = BotState_Recover;
            SetCharacterState(kStateTopUp);
            SetCharacterState(kStateOpenClaw);
            m_uBotTime = now + uint32_t(m_iRecoverTime);
        }
        break;
    case BotState_Recover:
        if (now >= m_uBotTime) {
            m_eBotState = BotState_Idle;
            m_uBotTime = 0;
        }
        break;
    default: break;
    }
    if (m_eBotState != before && m_pPawn)
        ConsolePrint("AI: robot %d arm %s (yaw %.1f to %.1f, reach %.2f, height %.2f, player at %.0f, bearing %.1f, "
                     "hand at %.0f %.0f %.0f)\n",
                     int(m_pPawn->m_iId), BotStateName(m_eBotState), m_fYaw, m_fYawTarget, m_fReach, m_fHeight,
                     m_fTargetDist, m_fTargetYaw, m_vHandPos.x, m_vHandPos.y, m_vHandPos.z);
}

void CConstructionBotAIController::UpdateBeam() {
    const int32_t was = m_bBeamOn;
    const bool aiming = m_eBotState == BotState_Aim || m_eBotState == BotState_WindUp || m_eBotState == BotState_Strike;
    const float error = YawError();
    if (aiming && error <= kBeamError && m_fTargetDist <= m_fStrikeRange) {
        m_bBeamOn = 1;
        m_fBeamAngle = 6.0f - 0.375f * error;
    } else {
        m_bBeamOn = 0;
    }
    if (m_bBeamOn != was) {
        ++m_iBeamSwitches;
        if (m_pPawn)
            ConsolePrint("AI: robot %d beam %s (cone %.1f, yaw error %.1f, player at %.0f)\n", int(m_pPawn->m_iId),
                         m_bBeamOn ? "on" : "off", m_fBeamAngle, error, m_fTargetDist);
    }
}

void CConstructionBotAIController::MoveArm() {
    m_fYaw = Wrap(m_fYaw + Clamp(Wrap(m_fYawTarget - m_fYaw), -m_fYawRate, m_fYawRate));
    m_fReach = StepToward(m_fReach, m_fReachTarget, m_fReachRate);
    m_fHeight = StepToward(m_fHeight, m_fHeightTarget, m_fHeightRate);
}

void CConstructionBotAIController::WriteArmVariables() {
    if (!m_pCharacter) return;
    // SetVariableFloat skips a variable the graph lacks.
    m_pCharacter->SetVariableFloat(kVarArmYaw, m_fYaw);
    m_pCharacter->SetVariableFloat(kVarArmReach, (m_fReach - 0.5f) * 2.0f);
    m_pCharacter->SetVariableFloat(kVarArmHeight, m_fHeight);
    m_pCharacter->SetVariableFloat(kVarArmFlag, m_fGraphFlag);
}

void CConstructionBotAIController::Update() {
    CAIController::Update();
    if (!m_pCharacter || !m_pPawn) return;
    TrackTarget(m_pPawn->GetPosition(), GetPlayerPosition(g_Player));
    ReadHand();
    StepState(GameClock.load());
    UpdateBeam();
    MoveArm();
    WriteArmVariables();
}
