// State tests on the global behaviour state, the transition tests on the active state machines,
// the rule whether an event may be sent now, and the proxy shape an event needs.
#include <cstdint>
#include <span>

#include "character/behaviour_numbers.h"
#include "character/character_controller.h"
#include "character/character_state_sets.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "platform/physics/phys_phantoms.h"

namespace {

constexpr CharacterStateSet kCoverStates{{54, 75}, {78, 83}, {90, 93}, {446, 449}, {509, 516}};
constexpr CharacterStateSet kSwimmingStates{
    {8, 12},    {18, 19},   {25, 25},   {27, 27},   {29, 29},   {34, 35},   {41, 41},   {104, 104},
    {114, 116}, {154, 157}, {178, 179}, {201, 201}, {349, 355}, {357, 357}, {360, 360}, {396, 406},
    {454, 454}, {459, 461}, {473, 488}, {491, 494}};
constexpr CharacterStateSet kUnderwaterWeaponStates{{394, 397}, {399, 402}, {459, 459}, {473, 481}, {491, 494}};
constexpr CharacterStateSet kSurfaceWeaponStates{{460, 461}, {482, 482}, {484, 486}};
constexpr CharacterStateSet kSneakingStates{{48, 53}, {126, 126}, {133, 136}, {455, 458}, {501, 502}};
constexpr CharacterStateSet kRollingStates{{139, 151}, {337, 338}, {340, 341}};
// The swimming aim states: the cameras' forced pitch applies there.
constexpr CharacterStateSet kStateGroup3{{394, 397}, {399, 402}, {459, 459}, {473, 481}, {491, 494}};
constexpr CharacterStateSet kCoverSprintStates{{333, 333}};
constexpr CharacterStateSet kTurn180TriggerStates{{477, 480}};
constexpr CharacterStateSet kTurningOnSpotStates{{5, 6}, {36, 37}};

constexpr int32_t kStateSneakWalk = 49;
constexpr int32_t kStateTeeterWalkMain = 381;

constexpr int32_t kEventCrouchCycle = 21;
constexpr int32_t kEventCrouchForward = 22;

constexpr int32_t kVariableMoveForwards = 10;
constexpr int32_t kVariableMoveBackwards = 11;

// While this bit of "Behavior_Flags" is set (or in a jump) only the events that end the motion pass.
constexpr int32_t kBehaviourFlagLockEvents = 0x2000000;
constexpr int32_t kEventsPassingTheLock[] = {9, 10, 239, 240, 241, 393, 440, 441, 442, 529};

constexpr float kRagdollTimeCap = 1000000.0f;

// Calls f(machine index, from-state id, to-state id) for every running transition of every active
// machine whose record resolves, until f returns true; true when it did.
template <class F>
bool ForEachActiveTransition(const CharacterController& c, F&& f) {
    for (int32_t j = 0; j < c.stateMachines.Count(); ++j) {
        const BhvStateMachine* m = *c.stateMachines.At(j);
        if (!m || !m->IsActive()) continue;
        for (const BhvStateMachine::ActiveTransitionInfo& record : m->ActiveTransitions()) {
            const BhvTransitionInfo* t = m->ResolveTransition(record, c.behaviourGraph);
            if (t && f(j, record.fromStateId, t->toStateId)) return true;
        }
    }
    return false;
}

uint8_t InGroup(int32_t state, const CharacterStateSet& group, uint8_t* out) {
    return CharacterFlag(group.Has(state), out);
}

}  // namespace

uint8_t CharacterController::IsInCover(uint8_t* out) const { return InGroup(currentState, kCoverStates, out); }
uint8_t CharacterController::IsSwimming(uint8_t* out) const { return InGroup(currentState, kSwimmingStates, out); }
uint8_t CharacterController::IsInUnderwaterWeaponState(uint8_t* out) const {
    return InGroup(currentState, kUnderwaterWeaponStates, out);
}
uint8_t CharacterController::IsInSurfaceWeaponState(uint8_t* out) const {
    return InGroup(currentState, kSurfaceWeaponStates, out);
}
uint8_t CharacterController::IsSneaking(uint8_t* out) const { return InGroup(currentState, kSneakingStates, out); }
uint8_t CharacterController::IsRolling(uint8_t* out) const { return InGroup(currentState, kRollingStates, out); }
uint8_t CharacterController::IsInStateGroup3(uint8_t* out) const { return InGroup(currentState, kStateGroup3, out); }
uint8_t CharacterController::IsCoverSprinting(uint8_t* out) const {
    return InGroup(currentState, kCoverSprintStates, out);
}
uint8_t CharacterController::IsInTurn180Trigger(uint8_t* out) const {
    return InGroup(currentState, kTurn180TriggerStates, out);
}
uint8_t CharacterController::IsTurningOnSpot(uint8_t* out) const {
    return InGroup(currentState, kTurningOnSpotStates, out);
}

// The driver's ragdoll counts as on while nothing pulls it onto the animation: powered (limp or
// dying) or simulating freely. The rigid-body controls keep an animated character animated.
uint8_t CharacterController::IsRagdolling(uint8_t* out) const {
    if (const BhvRagdollDriver* d = behaviourCharacter.ragdollDriver)
        if (d->GetMode() == BhvRagdollDriver::kModePowered || d->GetMode() == BhvRagdollDriver::kModeFree)
            return CharacterFlag(true, out);
    return CharacterFlag(currentState == kStateRagdoll, out);
}

uint8_t CharacterController::IsAnyTransitionActive(uint8_t* out) const {
    for (int32_t j = 0; j < stateMachines.Count(); ++j) {
        const BhvStateMachine* m = *stateMachines.At(j);
        if (m && m->IsActive() && !m->ActiveTransitions().empty()) return CharacterFlag(true, out);
    }
    return CharacterFlag(false, out);
}

// Only the first machine with a running transition is asked.
uint8_t CharacterController::IsInUninterruptibleTransition(uint8_t* out) const {
    for (int32_t j = 0; j < stateMachines.Count(); ++j) {
        const BhvStateMachine* m = *stateMachines.At(j);
        if (!m || !m->IsActive() || m->ActiveTransitions().empty()) continue;
        for (const BhvStateMachine::ActiveTransitionInfo& record : m->ActiveTransitions()) {
            const BhvTransitionInfo* t = m->ResolveTransition(record, behaviourGraph);
            if (t && (t->flags & BhvTransitionInfo::kFlagUninterruptibleWhilePlaying)) return CharacterFlag(true, out);
        }
        return CharacterFlag(false, out);
    }
    return CharacterFlag(false, out);
}

int CharacterController::IsTransitionLeavingStates(const int32_t* statesData, int32_t count) const {
    const std::span<const int32_t> states = CharacterList(statesData, count);
    return ForEachActiveTransition(*this, [&](int32_t j, int32_t from, int32_t) {
        return InCharacterList(states, FindGlobalState(j, from));
    });
}

int CharacterController::IsTransitionEnteringStates(const int32_t* statesData, int32_t count) const {
    const std::span<const int32_t> states = CharacterList(statesData, count);
    return ForEachActiveTransition(*this, [&](int32_t j, int32_t, int32_t to) {
        return InCharacterList(states, FindGlobalState(j, to));
    });
}

int CharacterController::IsTransitionTouchingStates(const int32_t* statesData, int32_t count) const {
    const std::span<const int32_t> states = CharacterList(statesData, count);
    return ForEachActiveTransition(*this, [&](int32_t j, int32_t from, int32_t to) {
        return InCharacterList(states, FindGlobalState(j, from)) || InCharacterList(states, FindGlobalState(j, to));
    });
}

// Transitions carry the graph's own event ids: the listed events are mapped to them first.
int CharacterController::IsNewestTransitionByEvents(const int32_t* eventsData, int32_t count) const {
    const std::span<const int32_t> events = CharacterList(eventsData, count);
    for (int32_t j = 0; j < stateMachines.Count(); ++j) {
        const BhvStateMachine* m = *stateMachines.At(j);
        if (!m || !m->IsActive() || m->ActiveTransitions().empty()) continue;
        const BhvTransitionInfo* t = m->ResolveTransition(m->ActiveTransitions().back(), behaviourGraph);
        if (!t) continue;
        for (int32_t e : events) {
            const int32_t mapped = e < 0 || !behaviourGraph ? e : behaviourGraph->EventIdToInternal(e);
            if (t->eventId == mapped) return 1;
        }
    }
    return 0;
}

uint8_t CharacterController::IsStanceToggleOff(uint8_t* out) const {
    return CharacterFlag(stanceToggle == 0.0f, out);
}

int CharacterController::CanChangeState(int32_t event) const {
    if (eventPhase == 2) return 1;
    if (!(behaviourFlags & kBehaviourFlagLockEvents) && currentState != kStateJump && currentState != kStateJumpPistol)
        return 1;
    return InCharacterList(kEventsPassingTheLock, event) ? 1 : 0;
}

int CharacterController::ClassifyRequest(int32_t event) const {
    if (event == -1) return kProxyShapeNoChange;
    if (const char* name = GetEventName(event); name && name[0] == '_') return 15;
    const bool coverHigh = GetVariableFloat(kVariableCoverHeight) >= 0.5f;
    const int coverHeightChoice = coverHigh ? 4 : 5;
    const int stanceChoice = IsStanceToggleOff() ? 7 : 6;
    switch (event) {
    case 0: case 1: case 2: case 6: case 8: case 12: case 17: case 28: case 31: case 32: case 33:
    case 135: case 136: case 137: case 138: case 253:
        return 0;
    case 3: case 4: case 5:
        return IsInCover() ? coverHeightChoice : 0;
    case 9:
        return proxyShapeIndex;
    case 10: case 248: case 249:
        return waterLevelClass == 2 ? 1 : 0;
    case 11: case 68: case 194:
        return 13;
    case 13: case 243: case 244: case 245: case 246: case 528: case 543: case 544: case 545:
        return 17;
    case 14: case 18: case 78: case 195: case 289:
        return 1;
    case 15: case 16: case 534: case 139:
        return stanceChoice;
    case 20: case 21:
        return 3;
    case 23: case 24: case 25:
        return 2;
    case 29: case 30:
        return currentState == kStateSneakIdle || currentState == kStateSneakWalk ? 14 : 0;
    case 75:
        return coverHigh ? 6 : 7;
    case 93: case 315:
        return 14;
    case 102: case 103: case 134: case 153: case 154: case 155: case 156: case 161: case 203: case 204: case 236:
    case 284: case 285:
        return coverHeightChoice;
    case 108: case 548:
        if (graphSet != kGraphSetPlayer) return kProxyShapeNoChange;
        return IsInCover() ? coverHeightChoice : stanceChoice;
    case 127:
        return currentState == kStateTeeterWalkMain ? kProxyShapeNoChange : 8;
    case 140:
        return IsInCover() ? coverHeightChoice : stanceChoice;
    case 157: case 196: case 330:
        return 9;
    case 158: case 197: case 562:
        return 10;
    case 159: case 199: case 564:
        return 12;
    case 160: case 198: case 563:
        return 11;
    case 250: case 251: case 316: case 485: case 486: case 546: case 547:
        return 16;
    case 252:
        return currentState == kStateBreaststroke ? 1 : 0;
    case 607: case 608: case 609: case 610:
        return 4;
    default:
        return kProxyShapeNoChange;
    }
}

// An index outside the slots or naming an empty slot changes nothing.
int CharacterController::SetProxyShape(int32_t shapeIndex) {
    if (shapeIndex < 0 || shapeIndex >= kProxyShapeSlots || !proxyShapes[shapeIndex]) return 0;
    if (proxyPhantom && !proxyPhantom->SetShape(proxyShapes[shapeIndex])) return 0;
    proxyShapeIndex = shapeIndex;
    return 1;
}

void CharacterController::UpdateRagdollTimers(float dt) {
    if (currentState == kStateRagdoll) {
        ragdollTime += dt;
        timeSinceRagdoll = 0.0f;
        ragdollSubmergedTime = submergedMask != 0 ? ragdollSubmergedTime + dt : 0.0f;
        return;
    }
    ragdollTime = 0.0f;
    timeSinceRagdoll += dt;
    if (timeSinceRagdoll > kRagdollTimeCap) timeSinceRagdoll = kRagdollTimeCap;
    ragdollSubmergedTime = 0.0f;
}

int CharacterController::ChooseCrouchEvent() const {
    if (GetVariableFloat(kVariableMoveBackwards) > 0.2f) return kEventCrawl;
    if (GetVariableFloat(kVariableMoveForwards) > 0.5f) return kEventCrouchForward;
    return kEventCrouchCycle;
}
