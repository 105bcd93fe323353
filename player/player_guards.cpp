#include "player/player_guards.h"

#include <cmath>
#include <cstring>

#include "app/core/world_axes.h"
#include "app/engine_frame.h"
#include "app/input.h"
#include "camera/camera_object.h"
#include "camera/game_cameras.h"
#include "character/char_proxy_listener.h"
#include "character/character_controller.h"
#include "character/character_state_sets.h"
#include "ai/actors/actor_manager.h"
#include "game/game_flow.h"
#include "game/game_ray_cast.h"
#include "physics/physics_lock.h"
#include "player/player_character.h"
#include "player/player_record.h"
#include "world/game_map.h"
#include "world/map.h"

namespace {

// The behaviour-state sets the guards compare with (inclusive ranges).
constexpr CharacterStateSet kDrawOnLand{{0, 2}, {8, 8}, {48, 53}, {104, 104}, {214, 214}, {222, 223}, {346, 346},
                                        {356, 356}, {436, 437}, {439, 439}, {506, 507}};
constexpr CharacterStateSet kHolster{{0, 2}, {45, 45}, {48, 49}, {104, 104}, {107, 108}, {356, 356}, {396, 397},
                                     {436, 437}, {481, 482}, {485, 486}};
constexpr CharacterStateSet kOpenZept{{0, 2}, {8, 11}, {48, 49}, {346, 346}, {360, 360}, {436, 436}, {439, 439}};
constexpr CharacterStateSet kStartTyphoon{{0, 2}, {48, 49}, {107, 107}, {356, 356}, {436, 436}};
constexpr CharacterStateSet kSwitchHeld{{58, 61}, {82, 83}, {104, 104}, {107, 107}, {214, 214}, {222, 223},
                                        {437, 437}};
constexpr CharacterStateSet kSwitchAtRest{{0, 2}, {48, 49}, {356, 356}, {396, 396}, {436, 436}, {482, 482},
                                          {506, 507}};
constexpr CharacterStateSet kToggleWaterPowers{{0, 2}, {48, 49}, {346, 346}, {356, 356}, {436, 436}, {439, 439}};
constexpr CharacterStateSet kSurface{{460, 461}, {482, 482}, {484, 486}};
constexpr CharacterStateSet kSwimA{{459, 459}, {491, 494}};
constexpr CharacterStateSet kTreadwater{{8, 8}, {11, 11}, {18, 19}, {482, 482}, {485, 486}};
constexpr CharacterStateSet kDeepSwim{{459, 459}, {492, 492}, {494, 494}};
constexpr CharacterStateSet kDrawComplete{{0, 2},     {48, 49},   {58, 59},   {121, 121}, {124, 124}, {128, 128},
                                          {130, 130}, {132, 132}, {134, 134}, {136, 136}, {138, 138}, {394, 394},
                                          {396, 397}, {437, 437}, {481, 482}, {485, 486}, {496, 496}};
constexpr CharacterStateSet kFalling{{334, 341}, {455, 458}};
constexpr CharacterStateSet kHolsterDone{{123, 123}, {126, 126}, {128, 128}, {130, 130}, {132, 132}, {134, 134},
                                         {136, 136}, {138, 138}, {393, 393}, {437, 437}, {487, 487}};
constexpr CharacterStateSet kHolsterDoneSettled{{0, 2}, {8, 8}, {11, 11}, {48, 51}, {346, 346}, {356, 356},
                                                {436, 436}};
constexpr CharacterStateSet kInWater{{8, 12},    {18, 19},   {34, 34},   {41, 41},   {104, 104}, {114, 114},
                                     {116, 116}, {190, 192}, {201, 201}, {360, 360}, {393, 402}, {459, 461},
                                     {473, 487}, {491, 494}};
constexpr CharacterStateSet kPowerIdle{{0, 2}, {107, 107}, {109, 112}};
constexpr CharacterStateSet kReadyForAmmo{{0, 2},     {45, 45},   {48, 49},   {58, 61},   {104, 104}, {107, 108},
                                          {214, 214}, {333, 333}, {356, 356}, {396, 397}, {436, 437}, {481, 482},
                                          {485, 486}};
constexpr CharacterStateSet kReadyToFire{{45, 45},   {66, 67},   {72, 73},   {82, 83},   {104, 104}, {108, 108},
                                         {116, 116}, {397, 397}, {481, 481}, {485, 486}, {496, 496}};
constexpr CharacterStateSet kReloading{{92, 95}, {158, 158}, {398, 398}, {484, 484}, {498, 503}};
constexpr CharacterStateSet kHolsterCycle{{26, 27}};
constexpr CharacterStateSet k0Or107Or346Or436{{0, 0}, {107, 107}, {346, 346}, {436, 436}};
constexpr CharacterStateSet k0Or346{{0, 0}, {346, 346}};
constexpr CharacterStateSet k0Or346Or439{{0, 0}, {346, 346}, {439, 439}};
constexpr CharacterStateSet kOnly2{{2, 2}};
constexpr CharacterStateSet kTyphoonReady{{107, 108}, {113, 113}};

const CharacterController* C() { return PlayerCharacter(); }
int32_t S() { return PlayerBehaviourState(); }
PlayerCharacterWords W() { return PlayerWords(); }
const PlayerWaterPowers& P() { return *g_Player.waterPowers; }
bool Uninterruptible(const CharacterController& c) { return c.IsInUninterruptibleTransition() != 0; }
// In the set and no uninterruptible behaviour transition playing.
bool Settled(const CharacterStateSet& set) {
    const CharacterController* c = C();
    return c && set.Has(c->currentState) && !Uninterruptible(*c);
}
bool InState(int32_t state) { return C() && S() == state; }
bool InSet(const CharacterStateSet& set) { return C() && set.Has(S()); }
bool ActorHasController() { return g_Player.actor && g_Player.actor->character; }

// The carried item the actor holds (its content record); -1 none.
int32_t HeldEntry() {
    const CActor* a = g_Player.actor;
    return a && g_Player.inventory.At(a->heldItem) ? a->heldItem : -1;
}
const ItemDef* AmmoDef(int32_t kind) { return g_Player.AmmoModeDef(kind); }
int32_t ClipSize(const ItemDef& d) { return int32_t(d.words[kItemDefClipSizeWord]); }
int32_t LoadedCount(int32_t entry, int32_t kind) {
    const Inventory::Entry* e = g_Player.inventory.At(entry);
    return e && kind >= 0 && kind < Inventory::kAmmoKinds ? e->loaded[kind] : 0;
}

bool PowerSettings(int32_t power, WaterPowerModeSettings& out) { return P().Settings(power, out); }

// The camera bound to the camera id's slot, or to a current camera slot.
const void* CameraBySlot(ZWMap& map, int32_t slot) {
    return slot >= 1 && slot <= kZWCameraSlots ? map.GetCameraBySlot(slot) : nullptr;
}

bool Busy(uint32_t flags) { return (flags & kCharacterFlagsBusy) != 0; }
bool SequenceHoldsHolster() { return W().sequenceControl != 0 && HackingGame.mode != 32; }

}  // namespace

namespace PlayerGuards {

bool CharacterHasContact(const CharacterController& c) { return c.proxyListener && c.proxyListener->contactCount > 0; }

bool CharacterProbeHits(const CharacterController& c, float reach) {
    if (!c.physicsWorld) return false;
    const Vec4& root = c.rootPosition;
    const Vec4 to{root.x, root.y, root.z - reach, 0.0f};
    float fraction = 1.0f;
    Vec4 normal{};
    PhysicsReadScope read;
    return c.CastRayWithLayer(4, root, to, fraction, normal);
}

int32_t GetPendingQuickSlotContent() {
    const Inventory& inv = g_Player.inventory;
    const int32_t slot = g_PlayerStateMachine.pendingQuickSlot;
    if (slot == -1) return -1;
    const int32_t entry = inv.QuickSlotEntry(slot);
    if (entry < 0 || entry == inv.QuickSlotEntry(inv.currentQuickSlot)) return -1;
    return entry;
}

int Always() { return 1; }
int Never() { return 0; }
int ArePowersAvailable() { return P().Enabled() != 0; }

int CanDiveFromTreadwater() {
    const CharacterController* c = C();
    if (!c || W().mode == 2) return 0;
    return (W().surfaceOffset > 0.0f && !CharacterProbeHits(*c, 0.6f)) || W().surfaceOffset > 0.8f;
}

int CanDrawPistol() {
    if (!HasPistol() || !IsCameraSlotChanged() || (g_Player.inputFlags & kInputNoPistol)) return 0;
    const CharacterController* c = C();
    if (!c) return 0;
    const int32_t s = c->currentState;
    if (IsInWaterBehaviour()) {
        if (s == 393 || s == 487) return 0;
        if (g_Player.swimRequestFlags[0] || g_Player.swimRequestFlags[1]) return 0;
        if (c->IsInStateEx(8, true, false, false)) return 0;
    } else if (!kDrawOnLand.Has(s)) {
        return 0;
    }
    return !Uninterruptible(*c) && !Busy(W().flags);
}

int CanFastReload() {
    const int32_t entry = HeldEntry();
    const int32_t kind = g_Player.actor ? g_Player.actor->m_iAmmoKind : -1;
    const ItemDef* def = AmmoDef(kind);
    if (entry < 0 || !def) return 0;
    const int32_t loaded = LoadedCount(entry, kind), clip = ClipSize(*def);
    return loaded != clip && g_Player.inventory.stock[kind] > 0 && loaded < clip;
}

int CanHolster() {
    const CharacterController* c = C();
    if (!c || SequenceHoldsHolster() || (CutsceneActive && g_ZeptDevice.active == 0) || Busy(W().flags2)) return 0;
    return kHolster.Has(c->currentState) && !Uninterruptible(*c);
}

int CanHolsterInSwimCover() {
    const CharacterController* c = C();
    if (!c || SequenceHoldsHolster() || (CutsceneActive && g_ZeptDevice.active == 0) || Busy(W().flags2)) return 0;
    return c->currentState == 104 && W().swimCover != 0;
}

int CanMaelstromActivate() {
    WaterPowerModeSettings m;
    return P().Power() == 1 && P().PowerLevel() == 1 && PowerSettings(1, m) && P().Energy() >= m.energyHigh;
}

int CanMaelstromOneShot() {
    WaterPowerModeSettings m;
    return P().Power() == 1 && P().PowerLevel() == 0 && PowerSettings(1, m) && P().Energy() >= m.energyLow;
}

int CanOpenZept() {
    if (g_Player.FindItemKind10() < 0 || !IsCameraSlotChanged() || (g_Player.inputFlags & kInputNoZept)) return 0;
    const CharacterController* c = C();
    if (!c || !kOpenZept.Has(c->currentState) || Uninterruptible(*c)) return 0;
    const float depth = g_PlayerServices.actorWaterDepth ? g_PlayerServices.actorWaterDepth(g_Player.actor) : 0.0f;
    return c->currentState != 8 || !(depth < -0.05f);
}

int CanPotshotWhileClimbing() {
    ZWMap* map = GetLiveMap();
    const auto* camera = map ? static_cast<const ZWCameraObject*>(CameraBySlot(*map, g_GameCameraSlots.thirdPerson))
                             : nullptr;
    return camera && camera->TestFlags(0x80u);
}

int CanReload() { return IsReadyForAmmoChange() && CanFastReload(); }

int CanSpawn() {
    if (FrontEndWords.spawnHold && (FrontEndState != kStatePlay || FrontEndWords.secondHold)) return 0;
    return C() && (FrontEndWords.renderReady >> 24) == 0;
}

int CanStartTyphoon() { return Settled(kStartTyphoon); }

int CanSwitchWeapon() {
    const CharacterController* c = C();
    if (!c || Uninterruptible(*c) || c->IsInFixedStateList(false, false, true) || !IsCoverAimAllowed()) return 0;
    const int32_t entry = HeldEntry();
    if (entry < 0) return 0;
    const int32_t kind = g_Player.actor->m_iAmmoKind;
    const ItemDef* def = AmmoDef(kind);
    if (def && ClipSize(*def) != 0 && LoadedCount(entry, kind) == 0) return 0;
    const int32_t s = c->currentState;
    if (kSwitchHeld.Has(s)) return 1;
    return kSwitchAtRest.Has(s) && !(W().flags & 0x20000000u) && !c->IsAnyTransitionActive();
}

int CanToggleWaterPowers() { return P().Enabled() != 0 && Settled(kToggleWaterPowers); }

int HasContent() { return !HasNoContent(); }
int HasNoContent() { return HeldEntry() < 0; }

int HasEnergyForMode() {
    const int32_t mode = P().Power();
    WaterPowerModeSettings m;
    // No power costs nothing; a power without its settings record likewise.
    if (mode == kWaterPowerNone || !PowerSettings(mode, m)) return 1;
    float needed = m.energyHigh;
    if (mode == 3 && P().Overload() <= 0.0f) needed = m.energyLow;
    if (mode == 1 && (m.chargeTime <= 0.0f || P().Charge() / m.chargeTime < 0.5f)) needed = m.energyLow;
    return P().Energy() >= needed;
}

int HasNoHackGameTarget() { return HackingGame.target < 0; }
int HasOtherAmmoMode() { return g_Player.GetNextAmmoMode() != 9; }

int HasOverload() {
    const int32_t mode = P().Power();
    WaterPowerModeSettings m;
    if (mode == kWaterPowerNone || !PowerSettings(mode, m)) return 0;
    return m.overloadTime > 0.0f && P().Overload() / m.overloadTime > 0.0f;
}

int HasPistol() { return g_Player.FindItemKind1() >= 0; }
int HasPistolCharge() { return g_Player.pistolCharge * (2.0f / 3.0f) > 0.0f; }
int HasPowerCandidate() { return P().CandidateId() != -1; }
int HasPowerEnergy() { return P().Energy() > 0.0f; }
int HasPowerFlag2() { return ActorHasController() && (g_Player.modeFlags & 0x4u); }
int HasPowerFlag3() { return ActorHasController() && (g_Player.modeFlags & 0x8u); }
int HasPowerFlag4() { return ActorHasController() && (g_Player.modeFlags & 0x10u); }
int HasPowerFlag6() { return ActorHasController() && (g_Player.modeFlags & 0x40u); }
int HasPowerFlag7() { return (g_Player.modeFlags & 0x80u) != 0; }
int HasRemoteTarget() { return g_Player.remoteTargetValid != 0; }

int HoldsItemKind10() {
    const int32_t held = HeldEntry();
    return held >= 0 && held == g_Player.FindItemKind10();
}

int InBehaviourState108() { return InState(108); }
int InBehaviourState214() { return InState(214); }
int InBehaviourState314() { return InState(314); }
int InBehaviourState483() { return InState(483); }
int InBehaviourStates143To146() { return C() && S() >= 143 && S() <= 146; }
int InBehaviourStates54To57() { return C() && S() >= 54 && S() <= 57; }
int InBehaviourStates58To61() { return C() && S() >= 58 && S() <= 61; }
int InCharacterStateGroup3() { return C() && C()->IsInStateGroup3(); }
int InCharacterStateGroup4() { return C() && C()->IsSneaking(); }
int InCharacterStateGroup5() { return C() && C()->IsRolling(); }
int InControllerMode2() { return C() && W().mode == 2; }
int InDeepSwimBehaviour() { return g_Player.swimRequestFlags[1] != 0 && InSet(kDeepSwim); }
int InHolsterCycleBehaviour() { return InState(22) || InState(24); }
int InSprintBehaviour() { return InState(333); }
int InSurfaceBehaviour() { return InSet(kSurface); }
int InSwimBehaviourA() { return InSet(kSwimA); }
int InSwimCoverBehaviour() { return InState(104); }
int InTreadwaterBehaviour() { return InSet(kTreadwater); }
int IsAmmoSwitchPending() { return g_Player.ammoSwitchRequest != 0; }

int IsBehaviourVariable155Full() {
    return PlayerHasBehaviourVariable(155) && PlayerBehaviourVariable(155) > 0.99f;
}

int IsBelowSurfaceLimit() { return C() && W().surfaceOffset < -0.3f; }

int IsCameraRayBlocked() {
    ZWMap* map = GetLiveMap();
    const ZWCameraObject* camera = map ? GetCurrentGameCamera(*map) : nullptr;
    const CActor* a = g_Player.actor;
    if (!camera || !a) return 0;
    const Vec3 from = camera->GetPosition();
    const Vec3 d = Vec3Sub(a->GetPosition(), from);
    const float length = Vec3Length(d);
    if (!(length > 1.0f)) return 0;
    GameRayHit hit{};
    return GameRayCast(from, Vec3Scale(d, 1.0f / length), length, 11, &hit) ? 1 : 0;
}

int IsCameraSlotChanged() {
    ZWMap* map = GetLiveMap();
    if (!map) return 0;
    const void* current = map->GetCamera(map->m_defaultCameraId);
    const void* first = CameraBySlot(*map, map->m_activeCameraSlot);
    const void* second = map->GetActiveCameraAlt();
    return first != current && second != current;
}

int IsClimbing() { return C() && (W().flags & kCharacterFlagClimbing); }

int IsClipEmpty() {
    const int32_t entry = HeldEntry();
    const ItemDef* def = entry >= 0 ? AmmoDef(g_Player.actor->m_iAmmoKind) : nullptr;
    return def && ClipSize(*def) != 0 && LoadedCount(entry, g_Player.actor->m_iAmmoKind) == 0;
}

int IsControllerToggleOff() { return C() && C()->stanceToggle == 0.0f; }
int IsCoverAimAllowed() { return g_Player.IsInCoverAimWindow() && g_Player.IsAimOffOwnCover(); }
int IsCoverAimTimeOver() { return g_Player.coverAimTime > 5.0f; }

int IsCoverExitDone() {
    const CharacterController* c = C();
    return c && !c->IsInCover() && !(c->currentState >= 76 && c->currentState <= 79);
}

int IsCoverLost() { return C() && W().coverLost != 0; }
int IsCutsceneActive() { return C() && W().sequenceControl != 0 && g_Player.sequenceMovedPlayer != 0; }

int IsDeepEnoughToTread() {
    return C() && W().waterDepth >= 0.3f && (!(W().flags & kCharacterFlagSupported) || W().submersionDepth >= 1.2f);
}

// The guard asks for a depth below the surface greater than 1.5; the actor's water depth is its head's height above
// the surface, negative under water (the under-water cues start below -0.05), so the same test is a height below
// -1.5. Read as a height above 1.5 it held on dry land.
int IsDeepInWater() {
    if (!C() || !g_PlayerServices.actorWaterDepth) return 0;
    return g_PlayerServices.actorWaterDepth(g_Player.actor) < -1.5f;
}

int IsDrawComplete() {
    const CharacterController* c = C();
    if (!c) return 0;
    if (kDrawComplete.Has(c->currentState)) return 1;
    return c->currentState == 45 && !c->IsAnyTransitionActive();
}

int IsEnergyBelowMaelstromMinimum() {
    const int32_t mode = P().Power();
    WaterPowerModeSettings m;
    // No power is never below a minimum.
    if (mode == kWaterPowerNone || !PowerSettings(mode, m)) return 0;
    return P().Energy() < m.energyHigh;
}

int IsFalling() { return InSet(kFalling); }
int IsFireAllowed() { return g_Player.fireBlock == 0 && g_Player.fireEnable != 0; }
int IsHackGameIdle() { return HackingGame.mode == 0 || HackingGame.mode == 5; }
int IsHackGameRunning() { return !IsHackGameIdle(); }
int IsHackGameSucceeded() { return HackingGame.success != 0; }

int IsHoldingPistol() {
    const int32_t held = HeldEntry();
    return held >= 0 && g_Player.EntryItemClass(held) == 1;
}

int IsHoldingThrowable() {
    const int32_t held = HeldEntry();
    const int32_t cls = held >= 0 ? g_Player.EntryItemClass(held) : 1;
    return held >= 0 && cls != 1 && cls != 10;
}

int IsHolsterCycleDone() { return Settled(kHolsterCycle); }

int IsHolsterDone() {
    const CharacterController* c = C();
    if (!c) return 0;
    return kHolsterDone.Has(c->currentState) || (kHolsterDoneSettled.Has(c->currentState) && !Uninterruptible(*c));
}

int IsIdleTimerZero() { return g_Player.aimIdleTimer == 0.0f; }
int IsInCover() { return C() && C()->IsInCover(); }
// The tables' two vent guards are named the other way round from what they test: the byte is set out of a vent, so
// "IsInVentArea" holds in the open (a roll there is the ordinary roll, stealth there is plain stealth).
int IsInVentArea() { return C() && W().outOfVent != 0; }
int IsInWaterBehaviour() { return InSet(kInWater); }
int IsMaelstromMode() { return P().Power() == 1; }

int IsMoveInput() {
    const InputValue v = GetActionValue(InputActionSets.playSet, 0);
    return v.x != 0.0f || v.y != 0.0f;
}

int IsNearSurface() { return C() && (W().submersionDepth <= 1.5f || W().surfaceOffset < 0.2f); }
int IsNotChargeAmmo() { return g_Player.actor && g_Player.actor->m_iAmmoKind != 1; }
int IsOnLadder() { return C() && (W().flags & kCharacterFlagLadder); }
int IsPhysicsContact() { return C() && CharacterHasContact(*C()); }
int IsPotshotTimerZero() { return g_Player.potshotTimer == 0.0f; }
int IsPowerIdleSettled() { return Settled(kPowerIdle); }

int IsQuickSlotPistol() {
    const int32_t entry = GetPendingQuickSlotContent();
    return entry >= 0 && g_Player.EntryItemClass(entry) == 1;
}

int IsQuickSlotThrowable() {
    const int32_t entry = GetPendingQuickSlotContent();
    const int32_t cls = entry >= 0 ? g_Player.EntryItemClass(entry) : 1;
    return entry >= 0 && cls != 1 && cls != 10;
}

int IsRagdolling() {
    const CharacterController* c = C();
    if (!c) return 0;
    return c->currentState == 7 || c->currentState == 46 || c->IsInFixedStateList(true, true, true);
}

int IsReadyForAmmoChange() { return Settled(kReadyForAmmo); }
int IsReadyToFire() { return Settled(kReadyToFire); }

int IsReloadFinished() {
    const CharacterController* c = C();
    return c && !kReloading.Has(c->currentState) && !Uninterruptible(*c);
}

int IsSequenceControlled() { return C() && W().sequenceControl != 0; }
int IsSettledIn0Or107Or346Or436() { return Settled(k0Or107Or346Or436); }
int IsSettledIn0Or346() { return Settled(k0Or346); }
int IsSettledIn0Or346Or439() { return Settled(k0Or346Or439); }
int IsSettledIn2() { return Settled(kOnly2); }

int IsSettledNot106() {
    const CharacterController* c = C();
    return c && c->currentState != 106 && !Uninterruptible(*c);
}

int IsShallowEnoughToStand() {
    return C() && W().waterDepth < 0.3f && ((W().flags & kCharacterFlagSupported) || W().submersionDepth < 1.2f);
}

int IsSurfacingContact() { return C() && CharacterProbeHits(*C(), 0.6f); }
int IsSwimCoverTimerZero() { return g_Player.swimAimTimer == 0.0f; }
int IsTyphoonMode() { return P().Power() == 2 || P().Power() == 3; }
int IsTyphoonReady() { return Settled(kTyphoonReady); }

int IsWaterBraceNeeded() {
    const CharacterController* c = C();
    if (!c) return 0;
    const Vec4& push = c->waterPushVector;
    const bool pushed = push.x * push.x + push.y * push.y + push.z * push.z > 1.0f;
    // The brace timer is armed whatever the answer.
    if (pushed) g_Player.braceTimer = 1.0f;
    const int32_t s = c->currentState;
    if (s == 436 || s == 437) return !IsMoveInput() && (pushed || g_Player.braceTimer > 0.0f);
    if (s == 0 || s == 346 || s == 439) return !Uninterruptible(*c) && !IsMoveInput() && pushed;
    return 0;
}

int IsZeptOpen() { return g_ZeptDevice.open != 0; }
int LacksEnergyForMode() { return !HasEnergyForMode(); }
int NoPhysicsContact() { return C() && !CharacterHasContact(*C()); }
int NotAmmoSwitchPending() { return g_Player.ammoSwitchRequest == 0; }
int NotCameraRayBlocked() { return !IsCameraRayBlocked(); }
int NotClimbing() { return C() && !(W().flags & kCharacterFlagClimbing); }
int NotClipEmpty() { return g_Player.actor && !IsClipEmpty(); }
int NotCoverAimAllowed() { return !IsCoverAimAllowed(); }
int NotCoverLost() { return C() && W().coverLost == 0; }
int NotCutsceneActive() { return !IsCutsceneActive(); }
int NotFalling() { return C() && !IsFalling(); }
int NotHoldingPistol() { return g_Player.actor && !IsHoldingPistol(); }
int NotInBehaviourState232() { return C() && S() != 232; }
int NotInBehaviourState314() { return C() && S() != 314; }
int NotInBehaviourState34() { return C() && S() != 34; }
int NotInBehaviourState460Or461() { return C() && S() != 460 && S() != 461; }
int NotInBehaviourStates143To146() { return C() && !InBehaviourStates143To146(); }
int NotInBehaviourStates54To57() { return C() && !InBehaviourStates54To57(); }
int NotInBehaviourStates82To83() { return C() && S() != 82 && S() != 83; }
int NotInCharacterStateGroup4() { return C() && !InCharacterStateGroup4(); }
int NotInCharacterStateGroup5() { return C() && !InCharacterStateGroup5(); }
int NotInControllerMode2() { return C() && W().mode != 2; }
int NotInCover() { return C() && !C()->IsInCover(); }

int NotInDeepSwimBehaviour() {
    if (g_Player.swimRequestFlags[1] == 0) return 1;
    return C() && !InDeepSwimBehaviour();
}

int NotInFixedStateList() { return C() && !C()->IsInFixedStateList(true, false, false); }
int NotInHolsterBehaviour() { return C() && !(S() >= 26 && S() <= 33); }
int NotInSprintBehaviour() { return C() && S() != 333; }
int NotInSwimCoverBehaviour() { return C() && S() != 104; }
int NotInTreadwaterBehaviour() { return C() && !InTreadwaterBehaviour(); }
int NotInVentArea() { return C() && W().outOfVent == 0; }
int NotInWaterBehaviour() { return C() && !IsInWaterBehaviour(); }
int NotOnLadder() { return C() && !(W().flags & kCharacterFlagLadder); }
int NotPowerFlag3() { return !(g_Player.modeFlags & 0x8u); }
int NotPowerIdleSettled() { return C() && !IsPowerIdleSettled(); }
int NotQuickSlotPistol() { return !IsQuickSlotPistol(); }
int NotRagdolling() { return C() && !IsRagdolling(); }
int NotWaterBraceNeeded() { return C() && !IsWaterBraceNeeded(); }
int NotZeptOpen() { return g_ZeptDevice.open == 0; }
int NotZeptViewActive() { return g_ZeptDevice.viewActive == 0; }

int TaserTimeUp() {
    return int32_t(GameTicks.load() - uint32_t(g_PlayerStateMachine.words[kWordTaserEndTime])) >= 0;
}

int WaterPowersActive() { return (g_Player.modeFlags & kModeWaterPowers) != 0; }
int WaterPowersInactive() { return (g_Player.modeFlags & kModeWaterPowers) == 0; }

PlayerTransitionGuard FindGuard(const char* name) {
    struct Named {
        const char* name;
        PlayerTransitionGuard guard;
    };
#define QENTARA_NAMED_PLAYER_GUARD(n) {#n, &n},
    static const Named kGuards[] = {QENTARA_PLAYER_GUARDS(QENTARA_NAMED_PLAYER_GUARD)};
#undef QENTARA_NAMED_PLAYER_GUARD
    if (!name) return nullptr;
    for (const Named& g : kGuards)
        if (std::strcmp(g.name, name) == 0) return g.guard;
    return nullptr;
}

}  // namespace PlayerGuards
