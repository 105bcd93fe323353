// The rows the game's machine is built from until the full transition tables: the spawn, the pistol drawn and
// holstered standing, the ZEPT opened and closed standing, and the falls, ragdolls and aborts that lead back to
// Default. Each state's attributes and each transition (in its priority order among those given) are rows of the
// full tables; a transition whose target is not listed here is left out with it.
#include <iterator>

#include "player/player_callbacks.h"
#include "player/player_guards.h"
#include "player/player_state_machine.h"

namespace {

using namespace PlayerGuards;
using namespace PlayerCallbacks;

enum : int32_t {
    kWaiting = 0,
    kDefault = 1,
    kRagdoll = 2,
    kStoodWeaponDraw = 6,
    kStoodWeaponIsDrawn = 11,
    kStoodWeaponHolster = 25,
    kRestoreWeaponIsDrawnFromFall = 31,
    kAbort = 307,
    kAbortZept = 308,
    kAbortWeaponStopDrawn = 312,
    kAbortChangeItem = 318,
    kAccessingZeptIdle = 322,
    kUsingZeptIdle = 323,
    kClosingZeptIdle = 325,
    kFalling = 356,
};
constexpr int32_t kAuto = kPlayerAutomatic;

const PlayerStateRow kStates[] = {
    {kWaiting, kOnFootContext, 0, nullptr, nullptr},
    {kDefault, kOnFootContext, 0, nullptr, nullptr},
    {kRagdoll, kRagdollContext, 0, nullptr, nullptr},
    {kStoodWeaponDraw, kOnFootContext, 1, DrawPistol, SelectPendingQuickSlot},
    {kStoodWeaponIsDrawn, kOnFootContext, 1, nullptr, nullptr},
    {kStoodWeaponHolster, kOnFootContext, 1, HolsterPistol, SelectPendingQuickSlot},
    {kRestoreWeaponIsDrawnFromFall, kOnFootContext, 1, RestorePistolFromFall, nullptr},
    {kAbort, kAnyContext, 0, nullptr, LeaveAbort},
    {kAbortZept, kAnyContext, 0, CloseZeptForAbort, nullptr},
    {kAbortWeaponStopDrawn, kAnyContext, 1, UseChaseCamera, nullptr},
    {kAbortChangeItem, kAnyContext, 0, AbortChangeItem, nullptr},
    {kAccessingZeptIdle, kOnFootContext, 0, OpenZept, nullptr},
    {kUsingZeptIdle, kOnFootContext, 0, nullptr, nullptr},
    {kClosingZeptIdle, kOnFootContext, 0, StartClosingZeptIdle, SelectQuickSlotOne},
    {kFalling, kFallingContext, 0, nullptr, nullptr},
};

const PlayerTransitionRow kTransitions[] = {
    {kWaiting, kAuto, kDefault, {CanSpawn}},
    {kDefault, kActionHolster, kStoodWeaponDraw, {HasPistol, CanDrawPistol}},
    {kDefault, kActionToggleZEPT, kAccessingZeptIdle, {CanOpenZept}},
    {kRagdoll, kAuto, kRestoreWeaponIsDrawnFromFall,
     {NotRagdolling, NotInFixedStateList, IsHoldingPistol, WaterPowersInactive}},
    {kRagdoll, kAuto, kDefault, {NotRagdolling}},
    {kStoodWeaponDraw, kAuto, kStoodWeaponIsDrawn, {IsDrawComplete}},
    {kStoodWeaponIsDrawn, kActionQuickslotChange, kStoodWeaponHolster, {}},
    {kStoodWeaponHolster, kAuto, kDefault, {IsHolsterDone}},
    {kRestoreWeaponIsDrawnFromFall, kAuto, kStoodWeaponIsDrawn, {}},
    {kAccessingZeptIdle, kAuto, kUsingZeptIdle, {IsHolsterCycleDone}},
    {kUsingZeptIdle, kActionToggleZEPT, kClosingZeptIdle, {}},
    {kUsingZeptIdle, kActionCancelZEPT, kClosingZeptIdle, {NotZeptViewActive}},
    {kClosingZeptIdle, kAuto, kDefault, {NotInHolsterBehaviour}},
    {kFalling, kAuto, kAbortZept, {IsZeptOpen}},
    {kFalling, kAuto, kRestoreWeaponIsDrawnFromFall,
     {NotFalling, IsHoldingPistol, WaterPowersInactive, NotClimbing, NotOnLadder}},
    {kFalling, kAuto, kDefault, {NotFalling, NotClimbing, NotOnLadder}},
    {kAbort, kAuto, kFalling, {IsFalling}},
    {kAbort, kAuto, kAbortWeaponStopDrawn, {IsHoldingPistol}},
    {kAbort, kAuto, kAbortZept, {IsZeptOpen}},
    {kAbort, kAuto, kRagdoll, {IsRagdolling}},
    {kAbort, kAuto, kDefault, {}},
    {kAbortZept, kAuto, kRagdoll, {IsRagdolling}},
    {kAbortZept, kAuto, kDefault, {}},
    {kAbortWeaponStopDrawn, kAuto, kAbortChangeItem, {NotRagdolling}},
    {kAbortWeaponStopDrawn, kAuto, kRagdoll, {IsRagdolling}},
    {kAbortChangeItem, kAuto, kRagdoll, {IsRagdolling}},
    {kAbortChangeItem, kAuto, kDefault, {}},
};

}  // namespace

const PlayerTables& GamePlayerTables() {
    static const PlayerTables tables{kStates, int32_t(std::size(kStates)), kTransitions,
                                     int32_t(std::size(kTransitions))};
    return tables;
}
