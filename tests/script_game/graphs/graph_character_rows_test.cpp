// The character rows the AI brain answers, on the demo act's captain as the level's start makes him (his controller's
// task list, targets and event memory, his team): the watches read what the brain keeps, the controls change it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/actor_health.h"
#include "ai/ai_manager.h"
#include "ai/ai_task_list.h"
#include "ai/event_memory.h"
#include "ai/target_list.h"
#include "ai/tactics/tactic_manager.h"
#include "ai/tactics/team_manager.h"
#include "app/core/byte_io.h"
#include "character/character_controller.h"
#include "world/game_map.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "script/game/graphs/graph_actions.h"
#include "script/game/graphs/graph_character_rows.h"
#include "tests/ai/demo_area.h"
#include "world/graphs/graph_elements.h"
#include "world/graphs/graph_types.h"
#include "world/uid_table.h"

namespace {

constexpr uint32_t kCaptainUid = 0x7A11;

// Public: the case table's arrangements reach into the fixture.
class CharacterBrainRows : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(LoadDemoAreaWithTeams(*map));
        AIBeginLevel();
        CActorManager* actors = GetActorManager();
        marra = actors->FindActorById(100);
        captain = actors->FindActorById(102);
        ASSERT_TRUE(marra && captain && captain->m_pController);
        c = captain->m_pController;
        ASSERT_TRUE(c->m_pTasks && c->m_pTargets && c->m_pEvents) << "the level's start made the brain's parts";
        savedUid = captain->uid;
        captain->uid = kCaptainUid;
        UidTableAdd(kUidGameMapWide, kCaptainUid, 0);
    }
    void TearDown() override {
        UidTableRemove(kUidGameMapWide, kCaptainUid, 0);
        if (captain) {
            captain->uid = savedUid;
            if (captain->m_pController) captain->m_pController->m_pCharacter = nullptr, captain->m_pController->m_bHasCharacter = 0;
        }
        AIEndLevel();
        AIShutdown();
        g_ZWLiveMap = nullptr;
        GSParamArenaReset();
    }
    GSElement Make(int kind) {
        GSElement e = {};
        e.uid = 1;
        e.kind = int16_t(kind);
        e.paramSize = GSGetKindBlockSize(kind);
        e.params = GSParamArenaAlloc(e.paramSize);
        StoreLE32(e.params + GSParamOffset(0, 0), kCaptainUid);
        return e;
    }
    static void SetInt(GSElement& e, int row, int field, int32_t v) { StoreLE32(e.params + GSParamOffset(row, field), uint32_t(v)); }
    static void SetText(GSElement& e, int row, int field, const char* t) {
        std::strcpy(reinterpret_cast<char*>(e.params + GSParamOffset(row, field)), t);
    }
    int Watch(int row, const char* value = nullptr, int comparison = 0) {
        GSElement e = Make(0);
        if (value && comparison) SetInt(e, row, 2, comparison), SetText(e, row, 3, value);
        else if (value) SetText(e, row, 2, value);
        return GSActions::RunFamilyRow(row, &e, map.get(), 0);
    }
    int Control(int row, const char* value = nullptr, int mode = -1) {
        GSElement e = Make(70);
        if (value) SetText(e, row, 2, value);
        if (mode >= 0) SetInt(e, row, 2, mode);
        return GSActions::RunFamilyRow(row, &e, map.get(), 1);
    }
    void PushEvent(int32_t kind, CActor* by) {
        AIEvent ev = {};
        ev.kind = kind;
        ev.description = EventDesc_FootstepRun;
        ev.instigator = by;
        c->m_pEvents->Push(ev);
    }
    AITask Task(int32_t kind) {
        AITask t;
        MakeAITask(&t, 0, kind, nullptr, 5.0f, nullptr, nullptr, 0, false, 2, kAITaskKeepAnimation, nullptr);
        return t;
    }
    std::unique_ptr<QenMap> map = std::make_unique<QenMap>();
    CActor* marra = nullptr;
    CActor* captain = nullptr;
    CAIController* c = nullptr;
    uint32_t savedUid = 0;
};

}  // namespace

// Each watch against the brain's state the AI update keeps: tasks, targets, events, stun, suspicion, the character's
// flag word and the respawn count.
TEST_F(CharacterBrainRows, TheWatchesReadWhatTheBrainKeeps) {
    CharacterController character;
    const struct {
        const char* what;
        void (*arrange)(CharacterBrainRows&, CharacterController&);
        int row;
        const char* value;
        int comparison;
        int result;
    } kCases[] = {
        {"no task", nullptr, 138, nullptr, 0, 2},
        {"firing first", [](CharacterBrainRows& t, CharacterController&) { AITask f = t.Task(Task_Fire); t.c->AddTask(f, false); },
         138, nullptr, 0, 1},
        {"a wait before the fire", [](CharacterBrainRows& t, CharacterController&) {
             AITask w = t.Task(Task_Wait); w.order = 1; t.c->AddTask(w, false); }, 138, nullptr, 0, 2},
        {"unseen, unheard", nullptr, 142, nullptr, 0, 2},
        {"heard her run", [](CharacterBrainRows& t, CharacterController&) { t.PushEvent(Event_HearThreatening, t.marra); },
         143, nullptr, 0, 1},
        {"hearing is not sight", nullptr, 142, nullptr, 0, 2},
        {"a sight of someone else", [](CharacterBrainRows& t, CharacterController&) { t.PushEvent(Event_SeeThreatening, t.captain); },
         142, nullptr, 0, 2},
        {"she is a known target", [](CharacterBrainRows& t, CharacterController&) {
             t.c->m_pTargets->UpdateTarget(t.marra, true, 0, nullptr, nullptr, nullptr, true); }, 142, nullptr, 0, 1},
        {"not stunned", nullptr, 144, nullptr, 0, 2},
        {"stunned", [](CharacterBrainRows& t, CharacterController&) { t.captain->m_fCountdown = 3.0f; }, 144, nullptr, 0, 1},
        {"stunned and alive: death type 3", nullptr, 152, "3", 0, 1},
        {"no death type 5 alive", nullptr, 152, "5", 0, 2},
        {"suspicion without a tactic is 0", [](CharacterBrainRows& t, CharacterController&) {
             t.c->m_fSuspicion = 12.0f; t.c->m_pTactic = nullptr; }, 145, "0", 2, 1},
        {"suspicion under a tactic", [](CharacterBrainRows& t, CharacterController&) {
             if (CTactic* k = CTacticManager::CreateTactic(Tactic_Script, t.c->m_pTeam)) k->AddMember(t.captain); },
         145, "12", 2, 1},
        {"no character: not climbing", nullptr, 146, nullptr, 0, 2},
        {"climbing", [](CharacterBrainRows& t, CharacterController& ch) {
             ch.behaviourFlags = 0x80 | 0x100; t.c->m_pCharacter = &ch; t.c->m_bHasCharacter = 1; }, 146, nullptr, 0, 1},
        {"not teetering", nullptr, 149, nullptr, 0, 2},
        {"teetering", [](CharacterBrainRows&, CharacterController& ch) { ch.behaviourFlags = 0x400000; }, 149, nullptr, 0, 1},
        {"dry", nullptr, 140, nullptr, 0, 2},
        {"a bone under water", [](CharacterBrainRows&, CharacterController& ch) { ch.submergedMask = 4; }, 140, nullptr, 0, 1},
        {"out of cover", nullptr, 137, nullptr, 0, 2},
        {"the brain's cover flag", [](CharacterBrainRows& t, CharacterController&) { t.c->m_bInCover = 1; }, 137, nullptr, 0, 1},
        {"two respawns, three asked", [](CharacterBrainRows&, CharacterController&) { GetActorManager()->RespawnCount() = 2; },
         154, "3", 0, 2},
        {"two respawns, two asked", nullptr, 154, "2", 0, 1},
        {"0 resets and holds", nullptr, 154, "0", 0, 1},
        {"after the reset", nullptr, 154, "1", 0, 2},
        {"unhurt since his update", nullptr, 147, nullptr, 0, 2},
        {"hurt since his update", [](CharacterBrainRows& t, CharacterController&) { t.captain->ChangeHealth(-0.25f, 1); },
         147, nullptr, 0, 1},
        {"his next update takes the health", [](CharacterBrainRows& t, CharacterController&) { UpdateActorBody(*t.captain); },
         147, nullptr, 0, 2},
        {"no kill yet", nullptr, 152, "0", 0, 2},
        {"electrocuted: death type 0", [](CharacterBrainRows& t, CharacterController&) {
             t.captain->TakeDamage(1.0f, kDamageElectric); }, 152, "0", 0, 1},
        {"not blown up: death type 4", nullptr, 152, "4", 0, 2},
        {"not shot: death type 2", nullptr, 152, "2", 0, 2},
        {"drowned", [](CharacterBrainRows& t, CharacterController&) {
             t.captain->m_fHealth = 0.0f; t.captain->m_fBreath = -0.1f; }, 152, "5", 0, 1},
        {"dead is not stunned", nullptr, 152, "3", 0, 2},
    };
    for (const auto& k : kCases) {
        if (k.arrange) k.arrange(*this, character);
        EXPECT_EQ(Watch(k.row, k.value, k.comparison), k.result) << k.what;
    }
    EXPECT_EQ(GetActorManager()->RespawnCount(), 0);
    c->m_bInCover = 0;
    c->m_pTactic = nullptr;
    CTacticManager::ReleaseAll();
}

// The controls change the brain: move tasks and the engaged rule, the cleared list, animation modes under the guard,
// the aim and suspicion factors, the points of interest and respawns.
TEST_F(CharacterBrainRows, TheControlsDriveTheBrain) {
    const float far[4] = {5000, 5000, 0, 0};
    auto target = [&](int row) {
        GSElement e = Make(70);
        std::memcpy(e.params + GSParamOffset(row, 2), far, sizeof far);
        return GSActions::RunFamilyRow(row, &e, map.get(), 1);
    };
    // Engaged with her (seen now), "Target Pos" holds him where he is at once; "(i.Enemy)" gives the task anyway.
    c->m_pTasks->Clear();
    c->m_pTargets->UpdateTarget(marra, true, 0, nullptr, nullptr, nullptr, true);
    c->m_pTargets->current = 0;
    ASSERT_NE(c->m_pTargets->GetCurrent(), nullptr);
    c->m_pTargets->GetCurrent()->timeSinceSeen = 0.2f;
    EXPECT_EQ(target(165), 1);
    EXPECT_EQ(c->m_pTasks->m_iTaskCount, 0);
    EXPECT_EQ(target(175), 2);
    const int slot = c->m_pTasks->FindTaskIndex(Task_MoveTo);
    ASSERT_GE(slot, 0);
    const AITask& move = c->m_pTasks->m_aTasks[slot];
    EXPECT_FLOAT_EQ(move.targetPosition.x, 5000.0f);
    EXPECT_EQ(move.order, 3);
    EXPECT_EQ(move.parameter, 6);
    EXPECT_EQ(move.animation, kAITaskKeepAnimation);
    // Seen long ago: the plain row gives the task too.
    c->m_pTasks->Clear();
    c->m_pTargets->GetCurrent()->timeSinceSeen = 3.0f;
    EXPECT_EQ(target(165), 2);
    EXPECT_TRUE(c->m_pTasks->HasTaskKind(Task_MoveTo));
    // "Move" places him and clears his list; crouched, the stand state is the crouch idle.
    c->m_bCrouch = 1, c->m_fCrouchTime = 1.0f;
    captain->m_eAnimation = AN_Run;
    const float here[4] = {720, 140, 0, 0};
    GSElement move166 = Make(70);
    std::memcpy(move166.params + GSParamOffset(166, 2), here, sizeof here);
    EXPECT_EQ(GSActions::RunFamilyRow(166, &move166, map.get(), 1), 1);
    EXPECT_EQ(c->m_pTasks->m_iTaskCount, 0);
    EXPECT_EQ(captain->m_eAnimation, AN_CrouchIdle);
    c->m_bCrouch = 0, c->m_fCrouchTime = 0.0f;

    // Animation modes from the stand, and the guard.
    const struct {
        const char* what;
        int32_t from;
        int mode;
        int32_t state;
    } kModes[] = {
        {"Stand", AN_Run, 0, AN_Stand},
        {"Cautious", AN_Stand, 2, AN_SneakStrafe},
        {"SWAT", AN_Stand, 6, AN_SWATStrafe},
        {"StandTarget", AN_Stand, 7, AN_StandTarget},
        {"Cower", AN_Stand, 8, AN_Cower},
        {"Aggressive", AN_Stand, 3, AN_PanicRun},
        {"a roll is never replaced", AN_RollLeft, 8, AN_RollLeft},
        {"dying takes no cower", AN_Death, 8, AN_Death},
        {"dying takes the ragdoll", AN_Death, 4, AN_Ragdoll},
    };
    CharacterController character;
    c->m_pCharacter = &character, c->m_bHasCharacter = 1;
    for (const auto& m : kModes) {
        captain->m_eAnimation = m.from;
        EXPECT_EQ(Control(174, nullptr, m.mode), 1) << m.what;
        EXPECT_EQ(captain->m_eAnimation, m.state) << m.what;
    }
    captain->m_eAnimation = AN_Stand;
    EXPECT_EQ(Control(174, nullptr, 6), 1);
    EXPECT_EQ(captain->m_eMoveAnimation, AN_SWATStrafe) << "the cautious and SWAT modes are the base state";
    // A grenade throw stays while its task runs.
    captain->m_eAnimation = AN_Grenade;
    AITask g = Task(Task_Grenade);
    c->AddTask(g, false);
    c->m_pTasks->m_aTasks[c->m_pTasks->FindTaskIndex(Task_Grenade)].started = 1;
    GSActions::SetGuardedAnimationState(*captain, AN_Stand);
    EXPECT_EQ(captain->m_eAnimation, AN_Grenade);
    GSActions::SetGuardedAnimationState(*captain, AN_Ragdoll);
    EXPECT_EQ(captain->m_eAnimation, AN_Ragdoll);
    c->m_pTasks->Clear();
    // Without a live character the ragdoll waits as his pending reaction.
    c->m_pCharacter = nullptr, c->m_bHasCharacter = 0;
    captain->m_eAnimation = AN_Stand;
    captain->m_iPendingReaction = -1;
    EXPECT_EQ(Control(174, nullptr, 4), 1);
    EXPECT_EQ(captain->m_eAnimation, AN_Stand);
    EXPECT_EQ(captain->m_iPendingReaction, 9);

    // Factors, suspicion (only under a tactic, within the brain's range), points of interest and respawns.
    EXPECT_EQ(Control(167, "0.25"), 1);
    EXPECT_FLOAT_EQ(c->m_fAccuracy, 0.25f);
    for (const auto& [value, rate] : {std::pair{"3.7", 3}, std::pair{"3000000000", 3}, std::pair{"-2", -2}}) {
        EXPECT_EQ(Control(168, value), 1);
        EXPECT_EQ(c->m_iRateOfFire, rate) << value << " (a number past the word keeps the last)";
    }
    c->m_pTactic = nullptr;
    c->m_fSuspicion = 1.0f;
    EXPECT_EQ(Control(180, "20"), 1);
    EXPECT_FLOAT_EQ(c->m_fSuspicion, 1.0f) << "no tactic";
    CTactic* script = CTacticManager::CreateTactic(Tactic_Script, c->m_pTeam);
    ASSERT_NE(script, nullptr);
    script->AddMember(captain);
    EXPECT_EQ(Control(180, "45"), 1);
    EXPECT_FLOAT_EQ(c->m_fSuspicion, 30.0f);
    GSElement turn = Make(70);
    const float heading[2] = {90.0f, 0.0f};  // degrees: along +y
    std::memcpy(turn.params + GSParamOffset(179, 2), heading, sizeof heading);
    EXPECT_EQ(GSActions::RunFamilyRow(179, &turn, map.get(), 1), 1);
    EXPECT_NEAR(captain->m_vMoveDirection.x, 0.0f, 1e-5f);
    EXPECT_NEAR(captain->m_vMoveDirection.y, 1.0f, 1e-5f);
    EXPECT_EQ(Control(182), 1);
    for (uint8_t used : c->m_abSlotUsable) EXPECT_EQ(used, 0);
    // A team without its points has no marker slot to switch on; not patrolling, he is at no marker.
    GSElement poi = Make(70);
    SetInt(poi, 183, 2, 7001), SetText(poi, 183, 3, "1");
    EXPECT_EQ(GSActions::RunFamilyRow(183, &poi, map.get(), 1), 1);
    for (uint8_t used : c->m_abSlotUsable) EXPECT_EQ(used, 0);
    EXPECT_EQ(Watch(151), 2);
    captain->m_bActive = 0;
    EXPECT_EQ(Control(178, "0"), 1);
    EXPECT_EQ(captain->m_bActive, 1) << "Allow Spawn sets him active whatever its value";
    // "Ammo": the rounds of a kind in the player's weapon (her first item of class 1); kind 0 of the row is his own.
    const PlayerServicesTable services = g_PlayerServices;
    static ItemDef pistol = {};
    pistol.words[kItemDefClassWord] = 1;
    g_PlayerServices.itemDefinition = [](int32_t item) -> const ItemDef* { return item == 7 ? &pistol : nullptr; };
    g_Player.inventory.Clear(&g_Player);
    g_Player.inventory.Add(-1, 3);  // not a weapon
    const int32_t gun = g_Player.inventory.Add(-1, 7);
    captain->m_iAmmoKind = 4;
    const struct {
        int32_t kindParam;
        const char* value;
        int kind, rounds;
    } kAmmo[] = {{3, "12.9", 2, 12}, {0, "5", 4, 5}, {3, "300", 2, 255}, {3, "-1", 2, 0}, {12, "7", 0, 0}};
    for (const auto& k : kAmmo) {
        GSElement ammo = Make(70);
        SetInt(ammo, 170, 2, k.kindParam), SetText(ammo, 170, 3, k.value);
        EXPECT_EQ(GSActions::RunFamilyRow(170, &ammo, map.get(), 1), 1);
        EXPECT_EQ(int(g_Player.inventory.At(gun)->loaded[k.kind]), k.rounds) << k.kindParam << " " << k.value;
    }
    g_Player.inventory.Clear(&g_Player);
    g_PlayerServices = services;
    captain->m_bRespawnEnabled = 0;
    EXPECT_EQ(Control(187), 1);
    EXPECT_EQ(captain->m_bRespawnEnabled, 1);
    CTeamManager* team = c->m_pTeam;
    ASSERT_NE(team, nullptr) << "the captain leads a team of the act";
    EXPECT_EQ(Control(190, "0"), 1);
    EXPECT_EQ(team->m_bRespawnEnabled, 0);
    for (int i = 0; i < team->m_iMemberCount; ++i) EXPECT_EQ(team->m_apMembers[i]->m_bRespawnEnabled, 0) << i;
    EXPECT_EQ(Control(190, "1"), 1);
    EXPECT_EQ(team->m_bRespawnEnabled, 1);
    EXPECT_EQ(captain->m_bRespawnEnabled, 1);
    c->m_pTactic = nullptr;
    CTacticManager::ReleaseAll();
}
