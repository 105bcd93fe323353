#include "player/player_guards.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/player/player_test_support.h"
#include "world/map.h"

namespace {

class GuardTest;
GuardTest* g_guardTest = nullptr;

// The demo act with the game's cameras, the chase camera current: the camera test of the draws passes.
class GuardTest : public PlayerMapFixture {
public:
    void SetUp() override {
        PlayerMapFixture::SetUp();
        Use3rdPersonCam(*map, 0.0f);
        g_guardTest = this;
    }
    void TearDown() override {
        g_guardTest = nullptr;
        PlayerMapFixture::TearDown();
    }
    // The actor holds the entry of a quick slot (0 pistol, 1 ZEPT, 2 throwable).
    void Hold(int32_t slot) {
        Inventory& inv = g_Player.inventory;
        if (inv.entryCount == 0) {
            GiveItems(false);
            inv.quickSlots[2] = inv.Add(-1, 2);
        }
        inv.currentQuickSlot = slot;
        actor->heldItem = inv.QuickSlotEntry(slot);
    }
    void Loaded(int n) { g_Player.inventory.entries[0].loaded[0] = uint8_t(n); }
};

ControllerWords PlayerGuardsW() { return PlayerControllerWords(); }
Player& P() { return g_Player; }
RecordedWaterPowers& Powers() { return g_guardTest->powers; }
CharacterController& C() { return g_guardTest->character; }

struct GuardCase {
    const char* name;
    PlayerTransitionGuard guard;
    int32_t state;      // the character's behaviour state
    void (*setup)();    // record fields, words and powers; null for none
    int expected;
};
#define G(name) #name, PlayerGuards::name

const GuardCase kGuardCases[] = {
    // Constants.
    {G(Always), 0, nullptr, 1},
    {G(Never), 0, nullptr, 0},
    // The behaviour state alone (and no uninterruptible transition: the stand-in has no graph).
    {G(InBehaviourState108), 108, nullptr, 1},
    {G(InBehaviourState214), 214, nullptr, 1},
    {G(InBehaviourState314), 314, nullptr, 1},
    {G(InBehaviourState483), 482, nullptr, 0},
    {G(InBehaviourStates143To146), 146, nullptr, 1},
    {G(InBehaviourStates54To57), 53, nullptr, 0},
    {G(InBehaviourStates58To61), 61, nullptr, 1},
    {G(InCharacterStateGroup3), 473, nullptr, 1},
    {G(InCharacterStateGroup4), 0, nullptr, 0},
    {G(InCharacterStateGroup5), 0, nullptr, 0},
    {G(InHolsterCycleBehaviour), 24, nullptr, 1},
    {G(InSprintBehaviour), 333, nullptr, 1},
    {G(InSurfaceBehaviour), 484, nullptr, 1},
    {G(InSwimBehaviourA), 491, nullptr, 1},
    {G(InSwimCoverBehaviour), 104, nullptr, 1},
    {G(InTreadwaterBehaviour), 19, nullptr, 1},
    {G(IsDrawComplete), 45, nullptr, 1},
    {G(IsDrawComplete), 120, nullptr, 0},
    {G(IsFalling), 457, nullptr, 1},
    {G(IsHolsterCycleDone), 27, nullptr, 1},
    {G(IsHolsterDone), 487, nullptr, 1},
    {G(IsHolsterDone), 122, nullptr, 0},
    {G(IsInWaterBehaviour), 201, nullptr, 1},
    {G(IsPowerIdleSettled), 110, nullptr, 1},
    {G(IsRagdolling), 46, nullptr, 1},
    {G(IsReadyForAmmoChange), 333, nullptr, 1},
    {G(IsReadyToFire), 496, nullptr, 1},
    {G(IsReloadFinished), 498, nullptr, 0},
    {G(IsSettledIn0Or107Or346Or436), 436, nullptr, 1},
    {G(IsSettledIn0Or346), 346, nullptr, 1},
    {G(IsSettledIn0Or346Or439), 439, nullptr, 1},
    {G(IsSettledIn2), 2, nullptr, 1},
    {G(IsSettledNot106), 106, nullptr, 0},
    {G(IsTyphoonReady), 113, nullptr, 1},
    {G(CanStartTyphoon), 107, nullptr, 1},
    {G(IsCoverExitDone), 77, nullptr, 0},
    {G(IsInCover), 0, nullptr, 0},
    {G(NotInBehaviourState232), 232, nullptr, 0},
    {G(NotInBehaviourState314), 0, nullptr, 1},
    {G(NotInBehaviourState34), 34, nullptr, 0},
    {G(NotInBehaviourState460Or461), 461, nullptr, 0},
    {G(NotInBehaviourStates143To146), 0, nullptr, 1},
    {G(NotInBehaviourStates54To57), 55, nullptr, 0},
    {G(NotInBehaviourStates82To83), 82, nullptr, 0},
    {G(NotInCharacterStateGroup4), 0, nullptr, 1},
    {G(NotInCharacterStateGroup5), 0, nullptr, 1},
    {G(NotInCover), 0, nullptr, 1},
    {G(NotInFixedStateList), 0, nullptr, 1},
    {G(NotInHolsterBehaviour), 30, nullptr, 0},
    {G(NotInSprintBehaviour), 333, nullptr, 0},
    {G(NotInSwimCoverBehaviour), 0, nullptr, 1},
    {G(NotInTreadwaterBehaviour), 8, nullptr, 0},
    {G(NotInWaterBehaviour), 0, nullptr, 1},
    {G(NotPowerIdleSettled), 0, nullptr, 0},
    {G(NotRagdolling), 7, nullptr, 0},
    {G(NotFalling), 0, nullptr, 1},
    // The character's words and tests.
    {G(CanDiveFromTreadwater), 8, [] { PlayerGuardsW().surfaceOffset = 0.9f; }, 1},
    {G(CanDiveFromTreadwater), 8, [] { PlayerGuardsW().surfaceOffset = 0.9f, PlayerGuardsW().mode = 2; }, 0},
    {G(InControllerMode2), 0, [] { PlayerGuardsW().mode = 2; }, 1},
    {G(NotInControllerMode2), 0, [] { PlayerGuardsW().mode = 2; }, 0},
    {G(IsBelowSurfaceLimit), 0, [] { PlayerGuardsW().surfaceOffset = -0.5f; }, 1},
    {G(IsClimbing), 0, [] { PlayerGuardsW().flags = kCharacterFlagClimbing; }, 1},
    {G(NotClimbing), 0, [] { PlayerGuardsW().flags = kCharacterFlagClimbing; }, 0},
    {G(IsOnLadder), 0, [] { PlayerGuardsW().flags = kCharacterFlagLadder; }, 1},
    {G(NotOnLadder), 0, nullptr, 1},
    {G(IsControllerToggleOff), 0, [] { C().stanceToggle = 0.0f; }, 1},
    {G(IsCoverLost), 0, [] { PlayerGuardsW().coverLost = 1; }, 1},
    {G(NotCoverLost), 0, nullptr, 1},
    // At a depth of exactly 0.3 the first holds and the second does not.
    {G(IsDeepEnoughToTread), 0, [] { PlayerGuardsW().waterDepth = 0.3f; }, 1},
    {G(IsShallowEnoughToStand), 0, [] { PlayerGuardsW().waterDepth = 0.3f; }, 0},
    // The vent byte is set out of a vent, as the character starts; the guards' names read it the other way round.
    {G(IsInVentArea), 0, nullptr, 1},
    {G(NotInVentArea), 0, nullptr, 0},
    {G(IsInVentArea), 0, [] { PlayerGuardsW().outOfVent = 0; }, 0},
    {G(NotInVentArea), 0, [] { PlayerGuardsW().outOfVent = 0; }, 1},
    {G(IsNearSurface), 0, [] { PlayerGuardsW().submersionDepth = 2.0f, PlayerGuardsW().surfaceOffset = 0.5f; }, 0},
    {G(IsSequenceControlled), 0, [] { PlayerGuardsW().sequenceControl = 1; }, 1},
    {G(IsCutsceneActive), 0, [] { PlayerGuardsW().sequenceControl = 1, P().sequenceMovedPlayer = 1; }, 1},
    {G(NotCutsceneActive), 0, [] { PlayerGuardsW().sequenceControl = 1; }, 1},
    {G(IsPhysicsContact), 0, nullptr, 0},
    {G(NoPhysicsContact), 0, nullptr, 1},
    {G(IsSurfacingContact), 0, nullptr, 0},
    {G(IsWaterBraceNeeded), 0, [] { C().waterPushVector = Vec4{2, 0, 0, 0}; }, 1},
    {G(NotWaterBraceNeeded), 1, [] { C().waterPushVector = Vec4{2, 0, 0, 0}; }, 1},
    {G(IsBehaviourVariable155Full), 0, nullptr, 0},
    {G(IsMoveInput), 0, nullptr, 0},
    // The player record.
    {G(IsAmmoSwitchPending), 0, [] { P().ammoSwitchRequest = 1; }, 1},
    {G(NotAmmoSwitchPending), 0, [] { P().ammoSwitchRequest = 1; }, 0},
    {G(HasPistolCharge), 0, [] { P().pistolCharge = 0.3f; }, 1},
    {G(HasPowerFlag2), 0, [] { P().modeFlags = 0x4; }, 1},
    {G(HasPowerFlag3), 0, [] { P().modeFlags = 0x8; }, 1},
    {G(HasPowerFlag4), 0, [] { P().modeFlags = 0x10; }, 1},
    {G(HasPowerFlag6), 0, [] { P().modeFlags = 0x40; }, 1},
    {G(HasPowerFlag7), 0, [] { P().modeFlags = 0x80; }, 1},
    {G(NotPowerFlag3), 0, [] { P().modeFlags = 0x8; }, 0},
    {G(HasRemoteTarget), 0, [] { P().remoteTargetValid = 1; }, 1},
    {G(IsCoverAimTimeOver), 0, [] { P().coverAimTime = 5.5f; }, 1},
    {G(IsCoverAimAllowed), 0, nullptr, 1},
    {G(NotCoverAimAllowed), 0, nullptr, 0},
    {G(IsFireAllowed), 0, [] { P().fireEnable = 1; }, 1},
    {G(IsIdleTimerZero), 0, nullptr, 1},
    {G(IsPotshotTimerZero), 0, [] { P().potshotTimer = 0.1f; }, 0},
    {G(IsSwimCoverTimerZero), 0, nullptr, 1},
    {G(InDeepSwimBehaviour), 492, [] { P().swimRequestFlags[1] = 1; }, 1},
    {G(NotInDeepSwimBehaviour), 492, nullptr, 1},
    {G(WaterPowersActive), 0, [] { P().modeFlags = kModeWaterPowers; }, 1},
    {G(WaterPowersInactive), 0, [] { P().modeFlags = kModeWaterPowers; }, 0},
    {G(TaserTimeUp), 0, [] { g_PlayerStateMachine.words[kWordTaserEndTime] = int32_t(GameTicks.load() + 100); }, 0},
    // Items in the inventory and in hand.
    {G(HasPistol), 0, [] { g_guardTest->GiveItems(false); }, 1},
    {G(CanSwitchWeapon), 437, [] { g_guardTest->Hold(0), g_guardTest->Loaded(5); }, 1},
    {G(CanSwitchWeapon), 437, [] { g_guardTest->Hold(0); }, 0},  // an empty clip
    {G(HasContent), 0, [] { g_guardTest->Hold(0); }, 1},
    {G(HasNoContent), 0, [] { g_guardTest->GiveItems(false); }, 1},
    {G(HoldsItemKind10), 0, [] { g_guardTest->Hold(1); }, 1},
    {G(IsHoldingPistol), 0, [] { g_guardTest->Hold(0); }, 1},
    {G(NotHoldingPistol), 0, [] { g_guardTest->Hold(0); }, 0},
    {G(IsHoldingThrowable), 0, [] { g_guardTest->Hold(2); }, 1},
    {G(IsQuickSlotPistol), 0, [] { g_guardTest->GiveItems(false), g_PlayerStateMachine.pendingQuickSlot = 0; }, 1},
    {G(IsQuickSlotPistol), 0, [] { g_guardTest->Hold(0), g_PlayerStateMachine.pendingQuickSlot = 0; }, 0},
    {G(NotQuickSlotPistol), 0, [] { g_guardTest->GiveItems(false), g_PlayerStateMachine.pendingQuickSlot = 1; }, 1},
    {G(IsQuickSlotThrowable), 0, [] { g_guardTest->Hold(1), g_PlayerStateMachine.pendingQuickSlot = 2; }, 1},
    {G(IsClipEmpty), 0, [] { g_guardTest->Hold(0); }, 1},
    {G(NotClipEmpty), 0, [] { g_guardTest->Hold(0), g_guardTest->Loaded(5); }, 1},
    {G(CanFastReload), 0, [] { g_guardTest->Hold(0), g_guardTest->Loaded(5), P().inventory.stock[0] = 12; }, 1},
    {G(CanFastReload), 0, [] { g_guardTest->Hold(0), g_guardTest->Loaded(5); }, 0},  // nothing in stock
    {G(CanReload), 0, [] { g_guardTest->Hold(0), g_guardTest->Loaded(5), P().inventory.stock[0] = 12; }, 1},
    {G(HasOtherAmmoMode), 0, nullptr, 0},
    {G(IsNotChargeAmmo), 0, nullptr, 1},
    {G(CanDrawPistol), 0, [] { g_guardTest->GiveItems(false); }, 1},
    {G(CanDrawPistol), 393, [] { g_guardTest->GiveItems(false); }, 0},
    {G(CanDrawPistol), 8, [] { g_guardTest->GiveItems(false), P().swimRequestFlags[0] = 1; }, 0},
    {G(CanDrawPistol), 0, [] { g_guardTest->GiveItems(false), P().inputFlags = kInputNoPistol; }, 0},
    {G(CanOpenZept), 0, [] { g_guardTest->GiveItems(false); }, 1},
    {G(CanOpenZept), 8, [] { g_guardTest->GiveItems(false), g_ServiceLog->waterDepth = -0.1f; }, 0},
    {G(CanHolster), 45, nullptr, 1},
    {G(CanHolster), 45, [] { CutsceneActive = 1; }, 0},
    {G(CanHolsterInSwimCover), 104, [] { PlayerGuardsW().swimCover = 1; }, 1},
    {G(CanSpawn), 0, nullptr, 1},
    {G(CanSpawn), 0, [] { FrontEndWords.renderReady = 0x01000000u; }, 0},
    {G(CanSpawn), 0, [] { FrontEndWords.spawnHold = 1, FrontEndState = 41; }, 0},
    {G(CanToggleWaterPowers), 0, [] { Powers().enabled = 1; }, 1},
    {G(CanPotshotWhileClimbing), 0, nullptr, 0},
    {G(IsCameraSlotChanged), 0, nullptr, 1},
    {G(IsCameraRayBlocked), 0, nullptr, 0},
    {G(NotCameraRayBlocked), 0, nullptr, 1},
    // The water powers.
    {G(ArePowersAvailable), 0, [] { Powers().enabled = 1; }, 1},
    {G(CanMaelstromActivate), 0,
     [] { Powers().power = 1, Powers().level = 1, Powers().energy = 0.6f, Powers().settings[1].energyHigh = 0.5f; }, 1},
    {G(CanMaelstromOneShot), 0, [] { Powers().power = 1, Powers().energy = 0.2f, Powers().settings[1].energyLow = 0.3f; },
     0},
    {G(HasEnergyForMode), 0, nullptr, 1},  // no power costs nothing
    {G(HasEnergyForMode), 0, [] { Powers().power = 2, Powers().energy = 0.4f, Powers().settings[2].energyHigh = 0.5f; },
     0},
    {G(HasEnergyForMode), 0,
     [] {
         Powers().power = 1, Powers().energy = 0.4f, Powers().charge = 0.5f;
         Powers().settings[1] = {2.0f, 0.0f, 0.3f, 0.5f};
     },
     1},
    {G(LacksEnergyForMode), 0, [] { Powers().power = 2, Powers().energy = 0.4f, Powers().settings[2].energyHigh = 0.5f; },
     1},
    {G(IsEnergyBelowMaelstromMinimum), 0, nullptr, 0},  // no power is never below a minimum
    {G(IsEnergyBelowMaelstromMinimum), 0,
     [] { Powers().power = 1, Powers().energy = 0.1f, Powers().settings[1].energyHigh = 0.5f; }, 1},
    {G(HasOverload), 0, [] { Powers().power = 2, Powers().overload = 1.0f, Powers().settings[2].overloadTime = 2.0f; }, 1},
    {G(HasOverload), 0, [] { Powers().overload = 1.0f; }, 0},
    {G(HasPowerCandidate), 0, [] { Powers().candidate = 3; }, 1},
    {G(HasPowerEnergy), 0, [] { Powers().energy = 0.0f; }, 0},
    {G(IsMaelstromMode), 0, [] { Powers().power = 1; }, 1},
    {G(IsTyphoonMode), 0, [] { Powers().power = 3; }, 1},
    // Game-wide words.
    {G(HasNoHackGameTarget), 0, nullptr, 1},
    {G(IsHackGameIdle), 0, [] { HackingGame.mode = 5; }, 1},
    {G(IsHackGameRunning), 0, [] { HackingGame.mode = 2; }, 1},
    {G(IsHackGameSucceeded), 0, [] { HackingGame.success = 1; }, 1},
    {G(IsZeptOpen), 0, [] { g_ZeptDevice.open = 1; }, 1},
    {G(NotZeptOpen), 0, nullptr, 1},
    {G(NotZeptViewActive), 0, [] { g_ZeptDevice.viewActive = 1; }, 0},
    {G(IsDeepInWater), 0, [] { g_ServiceLog->waterDepth = -2.0f; }, 1},
    {G(IsDeepInWater), 0, [] { g_ServiceLog->waterDepth = -1.0f; }, 0},
    {G(IsDeepInWater), 0, [] { g_ServiceLog->waterDepth = 1e8f; }, 0},  // dry: far above any surface
};
#undef G

// Every guard's name.
std::set<std::string> AllGuardNames() {
    std::set<std::string> names;
#define QENTARA_GUARD_NAME(n) names.insert(#n);
    QENTARA_PLAYER_GUARDS(QENTARA_GUARD_NAME)
#undef QENTARA_GUARD_NAME
    return names;
}

}  // namespace

TEST_F(GuardTest, EveryGuardOnItsCharacterRecordAndPowers) {
    std::set<std::string> covered;
    for (const GuardCase& c : kGuardCases) {
        // Each row from the fixture's start.
        TearDown();
        SetUp();
        character.currentState = c.state;
        if (c.setup) c.setup();
        EXPECT_EQ(c.guard(), c.expected) << c.name << " in behaviour state " << c.state;
        EXPECT_EQ(PlayerGuards::FindGuard(c.name), c.guard) << c.name;
        covered.insert(c.name);
    }
    EXPECT_EQ(covered, AllGuardNames()) << "every guard has a row";
}

// The water brace guard arms the brace timer whenever the push is strong, even when it answers 0.
TEST_F(GuardTest, TheBraceGuardArmsItsTimerEvenWhenItRefuses) {
    character.currentState = 1;
    character.waterPushVector = Vec4{0, 1.5f, 0, 0};
    EXPECT_EQ(PlayerGuards::IsWaterBraceNeeded(), 0);
    EXPECT_EQ(g_Player.braceTimer, 1.0f);
    character.currentState = 436;
    character.waterPushVector = Vec4{};
    EXPECT_EQ(PlayerGuards::IsWaterBraceNeeded(), 1) << "the timer still runs";
}

// Without a player actor the guards that read the character, the actor or its items answer 0; HasNoContent and
// NotCutsceneActive answer 1, and the guards that read only words answer from them.
TEST_F(GuardTest, WithoutAPlayerActorTheCharacterGuardsAnswerZero) {
    g_Player.actor = nullptr;
    const std::set<std::string> answerOne = {
        "Always", "HasNoContent", "NotCutsceneActive", "HasEnergyForMode", "HasNoHackGameTarget", "HasPowerEnergy",
        "IsHackGameIdle", "IsCoverAimAllowed", "IsIdleTimerZero", "IsPotshotTimerZero", "IsSwimCoverTimerZero",
        "NotAmmoSwitchPending", "NotCameraRayBlocked", "NotInDeepSwimBehaviour", "NotPowerFlag3", "NotQuickSlotPistol",
        "NotZeptOpen", "NotZeptViewActive", "TaserTimeUp", "WaterPowersInactive", "IsCameraSlotChanged"};
    std::set<std::string> ones;
#define QENTARA_GUARD_ANSWER(n) \
    if (PlayerGuards::n()) ones.insert(#n);
    QENTARA_PLAYER_GUARDS(QENTARA_GUARD_ANSWER)
#undef QENTARA_GUARD_ANSWER
    EXPECT_EQ(ones, answerOne);
}

// The aim is off her own cover unless she is in cover against a content item's surface and the aim ray hits it.
TEST_F(GuardTest, TheAimIsOnHerOwnCoverWhenItsRayHitsTheItemSheCoversBehind) {
    struct Case {
        int32_t state, kind, id, aimed;
        bool off;
    } cases[] = {
        {55, kCoverSourceContent, 7, 7, false},  // her own cover
        {55, kCoverSourceContent, 7, 8, true},   // another item
        {55, kCoverSourceEdge, 7, 7, true},      // a wall edge of the same index
        {1, kCoverSourceContent, 7, 7, true},    // not in cover
        {55, kCoverSourceContent, 7, -1, true},  // the ray hit nothing
    };
    for (const Case& k : cases) {
        TearDown();
        SetUp();
        character.currentState = k.state;
        CoverSenseResult& r = character.coverBlock.senseResults[kCoverSenseContinual];
        r.surface = 1, r.surfaceKind = k.kind, r.surfaceId = k.id;
        g_Player.aimHit.objectWords[0] = k.aimed;
        EXPECT_EQ(g_Player.IsAimOffOwnCover(), k.off) << k.state << " " << k.kind << " " << k.aimed;
    }
    character.coverBlock.senseResults[kCoverSenseContinual].surface = 0;
    EXPECT_TRUE(g_Player.IsAimOffOwnCover()) << "no cover link";
}
