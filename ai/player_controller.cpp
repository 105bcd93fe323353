// The player's controller and its reaction to AI events: a head-only look toward what she hears, sees or is hit by,
// and toward where the camera looks.
#include "ai/player_controller.h"

#include <cmath>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_manager.h"
#include "ai/ai_task_list.h"
#include "app/core/console.h"
#include "character/character_controller.h"
#include "game/game_flow.h"

namespace {

constexpr int32_t kLookBlockVariable = 61;    // above kLookBlockValue the character's graph holds the head
constexpr float kLookBlockValue = 0.05f;
constexpr float kWithinFacingCosine = 0.34202f;  // cos 70 degrees
constexpr int32_t kSneakIdleState = 48;

bool InRange(int32_t s, int32_t lo, int32_t hi) { return s >= lo && s <= hi; }

bool NormalLookState(int32_t s) {
    switch (s) {
    case 0: case 1: case 2: case 8: case 12: case 48: case 49: case 96: case 97: case 104: case 360: return true;
    default: return InRange(s, 370, 375);
    }
}

// The camera's look also follows her in the sneak idle only while the character marks it; no character marks it
// (see docs/GAPS.md), so that state refuses the camera's look.
bool CameraLookState(int32_t s) {
    if (s == kSneakIdleState) return false;
    return s == 0 || s == 1 || s == 45 || InRange(s, 370, 375);
}

// The level's first look of each kind is worth a line: the player's controller hears the AI.
void NoteLook(CPlayerController& c, const AIEvent& e, const PlayerLookRule& rule) {
    const uint8_t bit = rule.camera ? 2 : 1;
    if (c.looksNoted & bit) return;
    c.looksNoted |= bit;
    const Vec3 from = c.m_pPawn ? c.m_pPawn->GetPosition() : e.position;
    ConsolePrint("AI: the player's head looks at %s (%s) %.0f units away, for %.2f s (order %d)\n",
                 EventDescName(e.description), EventName(e.kind), double(Vec3Length(Vec3Sub(e.position, from))),
                 double(rule.seconds), int(rule.order));
}

}  // namespace

bool FindPlayerLookRule(const AIEvent& e, PlayerLookRule& out) {
    out = {AIFrameTime, 0, false, false};
    switch (e.kind) {
    case Event_HearThreatening:
        if (e.description == EventDesc_FloodWave) return false;
        out.seconds = 2.0f, out.order = 20;
        return true;
    case Event_SeeThreatening: out.order = 15; return true;
    case Event_SeeNonThreatening:
        switch (e.description) {
        case EventDesc_BulletImpact: out.order = 1; return true;
        case EventDesc_SeenInteractableObject: out = {10.0f, 30, false, true}; return true;
        case EventDesc_LookWithCamera: out = {10.0f, 50, true, false}; return true;
        default: return false;
        }
    case Event_TakenDamage:
        if (e.description != EventDesc_BulletImpact) return false;
        out.seconds = 1.0f, out.order = 10;
        return true;
    case Event_NearlyTakenDamage: out.seconds = 1.5f, out.order = 20; return true;
    default: return false;
    }
}

bool IsPlayerLookStateAllowed(const CharacterController* c, bool camera) {
    if (!c) return false;
    float v = 0.0f;
    if (c->GetVariableFloat(kLookBlockVariable, v) && v > kLookBlockValue) return false;
    return camera ? CameraLookState(c->currentState) : NormalLookState(c->currentState);
}

bool CanPlayerLookAt(const CAIController& c, int32_t order, bool camera) {
    if (!IsPlayerLookStateAllowed(c.m_pCharacter, camera)) return false;
    const AITask* first = c.m_pTasks ? c.m_pTasks->GetTaskSlot(0) : nullptr;
    return !first || first->order >= order;
}

void CPlayerController::OnEvent(const AIEvent* event) {
    if (!event || !m_pPawn || CutsceneActive) return;
    PlayerLookRule rule;
    if (!FindPlayerLookRule(*event, rule) || !CanPlayerLookAt(*this, rule.order, rule.camera)) return;
    if (rule.withinFacing) {
        const Vec3 to = Vec3Sub(event->position, m_pPawn->GetPosition());
        const float l = Vec3Length(to);
        if (!(l > 0.0f) || Vec3Dot(Vec3Scale(to, 1.0f / l), m_pPawn->m_vFacing) <= kWithinFacingCosine) return;
    }
    AITask t = {};
    const Vec4 at = {event->position.x, event->position.y, event->position.z, 0.0f};
    MakeAITask(&t, 0, Task_HeadOnlyLookAt, &at, rule.seconds, nullptr, nullptr, 0, true, rule.order,
               kAITaskKeepAnimation, nullptr);
    AddTask(t, false);
    ++looksTaken;
    if (rule.camera) ++cameraLooksTaken;
    NoteLook(*this, *event, rule);
}

void PrintPlayerLooks() {
    const AIControllerTable& table = GetControllerTable();
    for (int i = 0; i < table.count && i < kControllerTableSize; ++i) {
        const CAIController* c = table.entries[i];
        if (!c || c->m_eKind != ObjectType_PlayerController) continue;
        const auto& p = static_cast<const CPlayerController&>(*c);
        ConsolePrint("AI: the player's head looks: %d events taken, %d of them the camera's\n", int(p.looksTaken),
                     int(p.cameraLooksTaken));
        return;
    }
}
