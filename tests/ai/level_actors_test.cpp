#include "ai/level_actors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ai/actor_content_objects.h"
#include "ai/actors/actor_manager.h"
#include "ai/ai_controller_table.h"
#include "ai/gun_turret.h"
#include "ai/ai_manager.h"
#include "ai/difficulty_accuracy.h"
#include "ai/tactics/boss_body.h"
#include "ai/tactics/team_manager.h"
#include "character/anim_state_events.h"
#include "character/character_controller.h"
#include "gameplay/item_table.h"
#include "tests/ai/demo_area.h"
#include "tests/support/regression_inputs.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/streaming/bg_content_queue.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

extern ZWMap* g_ZWLiveMap;

namespace {

// The demo act read from its file as the live map, its area's team managers made as its load makes them; the level
// is set up by each test after it changed the records.
class LevelActors : public ::testing::Test {
public:
    void SetUp() override { ASSERT_TRUE(LoadDemoAreaWithTeams(*m_map)); }
    void TearDown() override {
        AIEndLevel();
        AIShutdown();
        g_ZWLiveMap = nullptr;
    }
    QenCharacterDef& Npc(const char* name) {
        for (QenCharacterDef& d : m_map->m_npcs)
            if (std::strcmp(d.Name(), name) == 0) return d;
        ADD_FAILURE() << name;
        return m_map->m_npcs[0];
    }
    static char* NameField(QenCharacterDef& d) { return reinterpret_cast<char*>(d.words + 2); }
    std::unique_ptr<QenMap> m_map = std::make_unique<QenMap>();
};

TEST_F(LevelActors, TheDemoActsTeamGivesItsTwoSoldiersControllersOnRoomTwosFloorFacingTheDoor) {
    AIBeginLevel();
    CActorManager* actors = GetActorManager();
    // The player, the two soldiers, room 3's turret and its construction robot (below; the fifth since the robot
    // stands in the act).
    ASSERT_EQ(actors->LiveCount(), 5);
    CActor* player = actors->FindActorById(100);
    ASSERT_NE(player, nullptr);
    EXPECT_STREQ(player->m_szName, "Marra");
    EXPECT_EQ(player->m_eType, ActorType_Player);
    ASSERT_NE(player->m_pController, nullptr);
    EXPECT_EQ(player->m_pController->m_eKind, ObjectType_PlayerController);
    EXPECT_EQ(player->m_pController->m_pPawn, player);
    const CTeamManager* team = TeamManagerList(kTeamListCindral).at(0);
    // The soldiers' team is the one entry of the soldiers' list; the act has no engineers.
    ASSERT_NE(GetCindralTeamManagerSlot(0), nullptr);
    EXPECT_EQ(*GetCindralTeamManagerSlot(0), team);
    for (const int i : {-1, 1}) EXPECT_EQ(GetCindralTeamManagerSlot(i), nullptr) << i;
    EXPECT_EQ(GetEngineerTeamManagerSlot(0), nullptr);
    const struct {
        int32_t id;
        const char* name;
        Vec3 at;
    } soldiers[] = {{101, "Guard", MakeVec3(700, 320, 0)}, {102, "Guard Captain", MakeVec3(740, 120, 0)}};
    for (const auto& s : soldiers) {
        CActor* a = actors->FindActorById(s.id);
        ASSERT_NE(a, nullptr) << s.name;
        EXPECT_STREQ(a->m_szName, s.name);
        EXPECT_EQ(a->m_eType, ActorType_Cindral) << s.name;
        const Vec3 p = a->GetPosition();
        EXPECT_EQ(p.x, s.at.x) << s.name;
        EXPECT_EQ(p.y, s.at.y) << s.name;
        EXPECT_EQ(p.z, 0.0f) << s.name << ": on the floor";
        EXPECT_EQ(m_map->GetRegionAtFocus(MakeVec3(p.x, p.y, p.z - 10.0f)), 1) << s.name << ": in room 2";
        EXPECT_EQ(a->m_vFacing.x, -1.0f) << s.name;
        EXPECT_EQ(a->m_vFacing.y, 0.0f) << s.name;
        const CAIController* c = a->m_pController;
        ASSERT_NE(c, nullptr) << s.name;
        EXPECT_EQ(c->m_eKind, ObjectType_CindralAI);
        EXPECT_EQ(c->m_pPawn, a);
        EXPECT_EQ(c->m_pFactionPawn, a);
        EXPECT_EQ(c->m_pTeam, team);
        EXPECT_TRUE(team->HasMember(a));
        EXPECT_FALSE(c->m_bHasCharacter) << "the character streaming lends the character later";
        EXPECT_EQ(actors->GetActor(c->m_iNpcRecord), a) << "its handle is its NPC record";
        EXPECT_TRUE(IsNpcInScriptLists(c->m_iNpcRecord));
    }
    // Room 3's turret: a turret pawn with the factory's turret controller, linked both ways, high over room 3's door
    // facing across the room, its head and base found in the act's asset group "Act3_additions".
    auto* turret = dynamic_cast<CGunTurretPawn*>(actors->FindActorById(103));
    ASSERT_NE(turret, nullptr);
    EXPECT_STREQ(turret->m_szName, "Room Turret");
    EXPECT_EQ(turret->m_eType, ActorType_GunTurret);
    auto* brain = dynamic_cast<CGunTurretAIController*>(turret->m_pController);
    ASSERT_NE(brain, nullptr);
    EXPECT_EQ(brain->m_eKind, ObjectType_GunTurretAI);
    EXPECT_EQ(turret->m_pTurretController, brain);
    EXPECT_EQ(brain->m_pPawn, turret);
    EXPECT_EQ(brain->m_eTurretState, TurretState_Tracking);
    const Vec3 at = turret->GetPosition();
    EXPECT_EQ(at.x, 945.0f);
    EXPECT_EQ(at.y, 300.0f);
    EXPECT_EQ(at.z, -155.0f);
    EXPECT_NEAR(turret->m_vFacing.x, 0.7071f, 1e-4f);
    EXPECT_EQ(turret->m_vFacing.y, 0.0f);
    EXPECT_NEAR(turret->m_vFacing.z, 0.7071f, 1e-4f) << "looking down into the room";
    ZWMap& map = *m_map;
    EXPECT_EQ(turret->m_hHeadAsset, FindTurretAsset(map, "Act3_additions", "Turret_head"));
    EXPECT_EQ(turret->m_hBaseAsset, FindTurretAsset(map, "Act3_additions", "Turret_base"));
    EXPECT_GE(turret->m_hHeadAsset, 0x10000) << "not in the first group";
    EXPECT_EQ(turret->m_hBaseAsset, turret->m_hHeadAsset + 1);
    EXPECT_EQ(FindTurretAsset(map, "Act3_additions", "Turret_gun"), -1);
    EXPECT_EQ(FindTurretAsset(map, "DemoAssets", "Turret_head"), -1);
    // Room 3's construction robot: its pawn bound to the robot controller both ways, on the floor in the room's
    // north-east corner facing east, waiting for its character to take its rest pose.
    auto* robot = dynamic_cast<CConstructionBotPawn*>(actors->FindActorById(104));
    ASSERT_NE(robot, nullptr);
    EXPECT_STREQ(robot->m_szName, "Construction Robot");
    EXPECT_EQ(robot->m_eType, ActorType_ConstructionBot);
    ASSERT_NE(robot->m_pController, nullptr);
    EXPECT_EQ(robot->m_pController->m_eKind, ObjectType_ConstructionBotAI);
    EXPECT_EQ(robot->m_pBotController, robot->m_pController);
    EXPECT_EQ(robot->m_pController->m_pPawn, robot);
    const Vec3 base = robot->GetPosition();
    EXPECT_EQ(base.x, 1150.0f);
    EXPECT_EQ(base.y, 360.0f);
    EXPECT_EQ(base.z, 0.0f);
    EXPECT_EQ(m_map->GetRegionAtFocus(MakeVec3(base.x, base.y, base.z - 10.0f)), 1) << "in room 3, not the hall's region";
    EXPECT_EQ(robot->m_vFacing.x, 1.0f);
    EXPECT_EQ(robot->m_vFacing.y, 0.0f);
    EXPECT_EQ(robot->m_pBotController->m_eBotState, BotState_Start);
    EXPECT_EQ(GetControllerTable().count, 5);
}

// The robot fixture's construction robot, made by the level set-up: its pawn keeps its second link to the robot
// controller beside m_pController (the set-up binds the controller itself, not through the actor table's NPC
// creation, and left the link empty), on the floor in room 1's corner waiting for its character.
TEST_F(LevelActors, TheLevelsRobotPawnIsLinkedToItsRobotControllerBothWays) {
    TearDown();
    static const std::vector<uint8_t> fixture = ZWMakeRobotFixtureActFile();
    ASSERT_FALSE(fixture.empty());
    m_map = std::make_unique<QenMap>();
    ASSERT_TRUE(LoadDemoAreaWithTeams(*m_map, &fixture));
    AIBeginLevel();
    CConstructionBotPawn* robot = nullptr;
    for (CActor& a : GetActorManager()->Actors())
        if (a.m_eType == ActorType_ConstructionBot) robot = dynamic_cast<CConstructionBotPawn*>(&a);
    ASSERT_NE(robot, nullptr);
    EXPECT_STREQ(robot->m_szName, "Construction Robot");
    ASSERT_NE(robot->m_pController, nullptr);
    EXPECT_EQ(robot->m_pController->m_eKind, ObjectType_ConstructionBotAI);
    ASSERT_EQ(robot->m_pBotController, robot->m_pController);
    EXPECT_EQ(robot->m_pController->m_pPawn, robot);
    EXPECT_EQ(robot->m_pBotController->m_eBotState, BotState_Start);
    const Vec3 at = robot->GetPosition();
    EXPECT_EQ(at.x, 40.0f);
    EXPECT_EQ(at.y, 40.0f);
    // Its start's facing, north-west into room 1, came through the act's file whole: a facing word the file does not
    // keep left (-0.71, 0), which the pawn took as (-1, 0).
    EXPECT_NEAR(robot->m_vFacing.x, -0.7071f, 1e-4f);
    EXPECT_NEAR(robot->m_vFacing.y, 0.7071f, 1e-4f);
    // A controller of another kind gives no robot link.
    CAIController other;
    other.m_eKind = ObjectType_CindralAI;
    robot->BindBotController(&other);
    EXPECT_EQ(robot->m_pBotController, nullptr);
    robot->BindBotController(robot->m_pController);
    EXPECT_EQ(robot->m_pBotController, robot->m_pController);
}

uint32_t s_shownModel = 0;

// Room 3's turret asks the content queue for its base 180 back along its mount axis, in room 3's corner under the
// ceiling, shows each part's model as it takes it, and keeps its head 55 out along its view with the head's two
// axes across the view, whichever way it looks.
TEST_F(LevelActors, TheTurretsBaseHangsInRoomThreeAndItsHeadFollowsItsView) {
    AIBeginLevel();
    auto* turret = dynamic_cast<CGunTurretPawn*>(GetActorManager()->FindActorById(103));
    ASSERT_NE(turret, nullptr);
    auto* brain = static_cast<CGunTurretAIController*>(turret->m_pTurretController);
    ASSERT_NE(brain, nullptr);
    // Nothing is asked for while the turret's region has no physics; once it stands (the region model creation sets
    // the word), the pawn's first update asks for both parts before the controller has run.
    BGContentQueue& queue = GetBGContentQueue();
    queue.Clear();
    ZWRegion* region = m_map->GetRegion(turret->m_iRegion);
    ASSERT_NE(region, nullptr);
    region->physicsReady = 0;
    UpdateGunTurretPawn(*turret);
    EXPECT_EQ(queue.Count(), 0) << "parts asked for before the region's physics stands";
    region->physicsReady = 1;
    UpdateGunTurretPawn(*turret);
    EXPECT_NEAR(brain->m_fMountPitch, -45.0f, 1e-3f) << "the mount axis from the record's start";
    // Armed at its head's request (weapon kind 8), it takes the act's muzzle effect and asks for its flash object
    // in the same update: the actor step asks only for those of actors with a character.
    ASSERT_EQ(queue.Count(), 3);
    EXPECT_EQ(turret->m_iWeaponKind, 8);
    int32_t effect = -1;
    ASSERT_TRUE(FindMuzzleFlashEffect(effect));
    EXPECT_EQ(turret->m_iMuzzleFlashEffect, effect);
    int flashes = 0;
    for (int i = 0; i < queue.Count(); ++i)
        if (queue.At(i)->callback == OnMuzzleFlashSpawned && queue.At(i)->ownerKey == 103) ++flashes;
    EXPECT_EQ(flashes, 1);
    UpdateGunTurretPawn(*turret);
    EXPECT_EQ(queue.Count(), 3) << "each asked for once while pending";
    const Vec3 at = turret->GetPosition();
    const BGContentRequest* base = nullptr;
    for (int i = 0; i < queue.Count(); ++i)
        if (queue.At(i)->callback == OnTurretBaseCreated) base = queue.At(i);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->ownerKey, 103);
    const Vec3 b = Vec3FromVec4(base->position);
    EXPECT_NEAR(Vec3Length(Vec3Sub(b, at)), 180.0f, 1e-2f);
    EXPECT_LT(b.z, at.z) << "the base hangs above the turret";
    EXPECT_GT(b.z, -300.0f) << "under room 3's ceiling";
    EXPECT_GT(b.x, 800.0f) << "on room 3's side of the door wall, not in room 2";
    const int rect = m_map->FindRectAtFocus(b);
    ASSERT_GE(rect, 0);
    EXPECT_EQ(m_map->GetRect(rect)->uid, 3u);

    // Each part's model is shown as the turret takes it; the parts stay out of play (not live).
    BGContentServices saved = g_BGContentServices;
    g_BGContentServices.showModel = [](uint32_t h) { s_shownModel = h; };
    const struct {
        void (*callback)(BGContentRequest*);
        int content;
        uint32_t model;
        int32_t CGunTurretPawn::*field;
    } parts[] = {{OnTurretHeadCreated, 0, 71, &CGunTurretPawn::m_iHeadContent},
                 {OnTurretBaseCreated, 1, 72, &CGunTurretPawn::m_iBaseContent}};
    for (const auto& part : parts) {
        ZWContent* c = m_map->GetContent(part.content);
        ASSERT_NE(c, nullptr);
        c->modelInstance = part.model;
        BGContentRequest r = {};
        r.ownerKey = 103, r.state = kBGPlaced, r.contentUid = int32_t(c->uid);
        s_shownModel = 0;
        part.callback(&r);
        EXPECT_EQ(turret->*part.field, part.content);
        EXPECT_EQ(s_shownModel, part.model);
    }
    g_BGContentServices = saved;

    const struct {
        const char* what;
        Vec3 view;
    } views[] = {{"level along +x", MakeVec3(1, 0, 0)},
                 {"down 45 degrees", MakeVec3(0.70710678f, 0, 0.70710678f)},
                 {"steeply down and aside", MakeVec3(0.36f, -0.48f, 0.8f)},
                 {"up towards the ceiling", MakeVec3(0.6f, 0, -0.8f)}};
    for (const auto& v : views) {
        turret->SetFacing(v.view, true, true);
        UpdateGunTurretPawn(*turret);
        const ZWContent* head = m_map->GetContent(turret->m_iHeadContent);
        ASSERT_NE(head, nullptr);
        const Vec3 expected = Vec3Add(at, Vec3Scale(v.view, 55.0f));
        EXPECT_NEAR(head->position.x, expected.x, 1e-3f) << v.what;
        EXPECT_NEAR(head->position.y, expected.y, 1e-3f) << v.what;
        EXPECT_NEAR(head->position.z, expected.z, 1e-3f) << v.what;
        EXPECT_NEAR(Vec3Dot(Vec3FromVec4(head->orientationA), v.view), 0.0f, 1e-4f) << v.what;
        EXPECT_NEAR(Vec3Dot(Vec3FromVec4(head->orientationB), v.view), 0.0f, 1e-4f) << v.what;
    }
    queue.Clear();
}

// An actor's asset list (what the character loader keeps loaded for it): the model asset of each carried item with
// stock, found by the item's slot among its group's content assets, once; nothing for an item out of stock, and
// nothing at all without a controller.
TEST_F(LevelActors, AnActorsAssetListHoldsItsCarriedItemsModelsOnce) {
    AIBeginLevel();
    InstallItemLookups();
    CActor* guard = GetActorManager()->FindActorById(101);
    ASSERT_NE(guard, nullptr);
    ASSERT_NE(guard->m_pController, nullptr);
    guard->BuildInventory();
    ASSERT_TRUE(guard->m_bInventoryBuilt);
    const ZWAssetGroup* g = m_map->GetAssetGroup(0);
    ASSERT_NE(g, nullptr);
    // The soldiers' shotgun's model: the asset at the item's slot among group 0's content (kind 5) assets.
    const ItemDef* gun = g_ActorItemServices.item(guard->m_aInventory[0].m_iItemDef);
    ASSERT_NE(gun, nullptr);
    int32_t shotgun = -1;
    for (int i = 0, slot = 0; i < g->assets.Count() && shotgun < 0; ++i)
        if (g->assets.At(i)->kind == 5 && uint32_t(slot++) == gun->words[0]) shotgun = i;
    ASSERT_GE(shotgun, 0);
    std::vector<int32_t> assets;
    guard->CollectAssets(assets);
    guard->CollectAssets(assets);
    EXPECT_EQ(assets, std::vector<int32_t>{shotgun}) << "the shotgun's model; the shells have none";
    for (ActorInventoryEntry& e : guard->m_aInventory) e.m_iCount = 0;
    assets.clear();
    guard->CollectAssets(assets);
    EXPECT_TRUE(assets.empty());
    guard->m_aInventory[0].m_iCount = 1;
    CAIController* brain = guard->m_pController;
    guard->m_pController = nullptr;
    guard->CollectAssets(assets);
    EXPECT_TRUE(assets.empty()) << "no controller";
    guard->m_pController = brain;
}

// Records the level set-up passes by, each with what the log says.
// The character an actor drives answers as driven while the actor holds it: its animation-state events reach the
// trigger with their repeat counts, and a character handed back or replaced answers no more.
int s_animCode = 0, s_animRepeat = -1;
TEST_F(LevelActors, ACharacterIsDrivenWhileItsActorHoldsIt) {
    AIBeginLevel();
    CActorManager* actors = GetActorManager();
    CActor* guard = actors->FindActorById(101);
    ASSERT_NE(guard, nullptr);
    ASSERT_NE(guard->m_pController, nullptr);
    CharacterController first, second;
    ASSERT_EQ(first.FindActor(), nullptr);
    const AnimationEventTrigger saved = GetAnimationEventTrigger();
    SetAnimationEventTrigger([](uint32_t code, int32_t repeat, int32_t, CharacterController*) {
        s_animCode = int(code), s_animRepeat = repeat;
        return 1;
    });
    guard->m_pController->SetCharacter(&first);
    EXPECT_NE(first.FindActor(), nullptr);
    EXPECT_EQ(actors->FindActorByCharacter(&first), guard);
    for (const int repeat : {0, 1}) {
        OnAnimStateEvent(&first, 614);  // the idle cough, code 439
        EXPECT_EQ(s_animCode, 439);
        EXPECT_EQ(s_animRepeat, repeat);
    }
    guard->m_pController->SetCharacter(&second);
    EXPECT_EQ(first.FindActor(), nullptr) << "replaced";
    EXPECT_NE(second.FindActor(), nullptr);
    guard->m_pController->SetCharacter(nullptr);
    EXPECT_EQ(second.FindActor(), nullptr) << "handed back";
    s_animCode = 0;
    OnAnimStateEvent(&first, 614);
    EXPECT_EQ(s_animCode, 0) << "no actor drives it";
    SetAnimationEventTrigger(saved);
}

TEST_F(LevelActors, PlaceholderUnteamedAndOverlongRecordsMakeNoActor) {
    const struct {
        const char* what;
        void (*change)(LevelActors&);
        int soldiers;
        const char* message;
    } cases[] = {
        {"a placeholder name", [](LevelActors& t) { std::strcpy(NameField(t.Npc("Guard Captain")), "<Captain>"); }, 1,
         nullptr},
        {"a name filling its field",
         [](LevelActors& t) { std::memset(NameField(t.Npc("Guard Captain")), 'C', 32); }, 1,
         "AI: NPC record 2: its name fills all 32 bytes of its field without an end; no actor"},
        {"no team lists it",
         [](LevelActors& t) { t.m_map->CurrentGameArea()->teams[0].npcs = {9101}; }, 1, nullptr},
        {"its team is a placeholder",
         [](LevelActors& t) { std::strcpy(t.m_map->CurrentGameArea()->teams[0].name, "<Deck Guards>"); }, 0, nullptr},
        {"the longest name that fits", [](LevelActors& t) { std::memset(NameField(t.Npc("Guard Captain")), 'C', 31); },
         2, nullptr},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        c.change(*this);
        ConsoleCapture console;
        AIBeginLevel();
        // The player, room 3's turret and its robot (three since the robot stands in the act).
        EXPECT_EQ(GetActorManager()->LiveCount(), 3 + c.soldiers) << c.what;
        EXPECT_NE(GetActorManager()->FindActorById(100), nullptr) << c.what;
        if (c.message) { EXPECT_TRUE(console.Saw(c.message)) << c.what << "\n" << console.Take(); }
    }
}

TEST_F(LevelActors, TheRecordsSettingsReachThePawnAndItsController) {
    QenCharacterDef& d = Npc("Guard");
    const auto put = [&](int word, float v) { std::memcpy(&d.words[word], &v, sizeof v); };
    d.words[38] = 2;  // alert
    put(39, 12.5f);   // suspicion
    put(52, 0.75f);   // accuracy
    put(55, 1.5f);    // sight
    put(56, 0.5f);    // hearing
    put(60, 0.2f);    // fire mode: double tap
    d.words[63] = 3;  // respawn on, flag A
    d.words[68] = 4;  // respawns left
    d.words[73] = 1;  // engagement
    put(43, 0.5f);    // health
    put(44, 0.25f);   // injury
    put(45, 0.125f);
    AIBeginLevel();
    const CActor* a = GetActorManager()->FindActorById(101);
    ASSERT_NE(a, nullptr);
    const CAIController* c = a->m_pController;
    EXPECT_EQ(c->m_eAlertStatus, 2);
    EXPECT_EQ(c->m_eMinAlertStatus, 1);
    EXPECT_EQ(c->m_fSuspicion, 12.5f);
    EXPECT_EQ(c->m_fMinSuspicion, 12.5f);
    // The record's accuracy times the difficulty's accuracy factor (the demo act's normal level: 1.0).
    EXPECT_FLOAT_EQ(c->m_fAccuracy, 0.75f * GetDifficultyAccuracyFactor());
    EXPECT_EQ(c->m_eFireMode, FireMode_DoubleTap);
    EXPECT_EQ(c->m_iEngageMode, 1);
    EXPECT_EQ(a->m_fNpcSettingA, 1.5f);
    EXPECT_EQ(a->m_fNpcSettingB, 0.5f);
    EXPECT_TRUE(a->m_bRespawnEnabled && a->m_bRespawnFlagA);
    EXPECT_EQ(a->m_iRespawnsLeft, 4);
    EXPECT_EQ(a->m_fHealth, 0.5f);
    EXPECT_EQ(a->m_afInjury[0], 0.25f);
    EXPECT_EQ(a->m_afInjury[1], 0.125f);
    EXPECT_EQ(a->m_bActive, 1);
    TearDown();
    SetUp();
    Npc("Guard").words[46] |= 1u;  // the state flags' absent bit
    AIBeginLevel();
    ASSERT_NE(GetActorManager()->FindActorById(101), nullptr);
    EXPECT_EQ(GetActorManager()->FindActorById(101)->m_bActive, 0);
}

// The act's records as the map tool writes them: every pawn starts relaxed, unsuspicious, whole and present (the
// records once held filler there: the turret and the player read alert 1100480512, 19.0's bits).
TEST_F(LevelActors, TheActsRecordsStartEveryPawnRelaxedAndWhole) {
    AIBeginLevel();
    const struct {
        int32_t id;
        const char* name;
    } pawns[] = {{100, "Marra"}, {101, "Guard"}, {102, "Guard Captain"}, {103, "Room Turret"}};
    for (const auto& p : pawns) {
        const CActor* a = GetActorManager()->FindActorById(p.id);
        ASSERT_NE(a, nullptr) << p.name;
        EXPECT_STREQ(a->m_szName, p.name);
        ASSERT_NE(a->m_pController, nullptr) << p.name;
        const CAIController* c = a->m_pController;
        EXPECT_EQ(c->m_eAlertStatus, 0) << p.name;
        EXPECT_EQ(c->m_eMinAlertStatus, 0) << p.name;
        EXPECT_EQ(c->m_fSuspicion, 0.0f) << p.name;
        EXPECT_EQ(a->m_fHealth, 1.0f) << p.name;
        EXPECT_EQ(a->m_afInjury[0], 0.0f) << p.name;
        EXPECT_EQ(a->m_afInjury[1], 0.0f) << p.name;
        EXPECT_EQ(a->m_bActive, 1) << p.name;
    }
}

TEST(ControllerTable, MakesTheClassOfEachKindAndReleasesThemTogether) {
    ReleaseAllControllers();
    const AIClassFactory savedFactory = g_AIClassFactory;
    InstallPyraClasses();  // the end boss's kinds 8 and 11, as the game's start-up makes them
    const struct {
        int32_t kind;
        bool made;
    } kinds[] = {{0, true},  {1, true},  {2, false}, {3, false}, {4, true},  {5, true},  {6, true},
                 {7, false}, {8, true},  {9, true},  {10, true}, {11, true}, {12, false}, {-1, false}};
    int count = 0;
    for (const auto& k : kinds) {
        CAIController* c = CreateController(k.kind);
        EXPECT_EQ(c != nullptr, k.made) << k.kind;
        if (!c) continue;
        ++count;
        EXPECT_EQ(c->m_eKind, k.kind) << "stored after Init";
        EXPECT_EQ(GetControllerTable().entries[count - 1], c) << "the first free entry";
    }
    EXPECT_EQ(GetControllerTable().count, count);
    while (GetControllerTable().count < kControllerTableSize) ASSERT_NE(CreateController(ObjectType_CindralAI), nullptr);
    EXPECT_EQ(CreateController(ObjectType_CindralAI), nullptr) << "the 513th";
    EXPECT_EQ(GetControllerTable().count, kControllerTableSize);

    // An actor's controller goes with the table; the actor is let go of it.
    ReleaseAllControllers();
    CActor* a = CreateNpcActor(ActorType_Cindral, "Guard", 5);
    ASSERT_NE(a, nullptr);
    ReleaseAllControllers();
    EXPECT_EQ(a->m_pController, nullptr);
    EXPECT_EQ(GetControllerTable().count, 0);
    for (CAIController* e : GetControllerTable().entries) EXPECT_EQ(e, nullptr);
    GetActorManager()->Reset();
    g_AIClassFactory = savedFactory;
}

}  // namespace

// A checkpoint's restore puts a living soldier back on his record's spawn point facing its way, resets his
// controller, and the restored leader (the captain) starts his team over; a soldier under script control or a dead
// one keeps the saved place, and the player keeps hers.
TEST_F(LevelActors, ARestoredSoldierStandsOnHisSpawnPointAndHisLeaderStartsTheTeamOver) {
    AIBeginLevel();
    const ActorCharacterHooks saved = g_ActorCharacterHooks;
    InstallLevelActorRestore();
    g_ActorCharacterHooks.restartTeam = RestartTeamOfRestoredLeader;
    CActorManager* actors = GetActorManager();
    CActor* player = actors->FindActorById(100);
    CActor* guard = actors->FindActorById(101);
    CActor* captain = actors->FindActorById(102);
    ASSERT_TRUE(player && guard && captain);
    CTeamManager* team = guard->m_pController->m_pTeam;
    ASSERT_NE(team, nullptr);
    struct Case {
        const char* what;
        bool guardDead, captainScripted;
        Vec3 guardAt, captainAt;  // after the restore
    };
    const Vec3 guardSaved = MakeVec3(520, 60, 0), captainSaved = MakeVec3(600, 300, 0);
    const Case cases[] = {
        {"the guard alive, the captain scripted", false, true, MakeVec3(700, 320, 0), captainSaved},
        {"the guard dead, the captain free", true, false, guardSaved, MakeVec3(740, 120, 0)},
    };
    for (const Case& c : cases) {
        guard->m_fHealth = c.guardDead ? 0.0f : 1.0f;
        captain->m_bScriptControlled = c.captainScripted;
        guard->SetPosition(guardSaved, true);
        captain->SetPosition(captainSaved, true);
        guard->SetFacing(0.0f, 1.0f, 0.0f, true, true);
        player->SetPosition(MakeVec3(150, 250, 0), true);
        void* block = nullptr;
        size_t size = 0;
        ASSERT_TRUE(actors->WriteSaveRecords(&block, &size));
        CAIController& g = *guard->m_pController;
        g.m_fSuspicion = 25.0f, g.m_eAlertStatus = AlertStatus_Alert;
        team->m_bActivation = CTeamManager::kTeamActive;
        SetTeamTactic(*team, Tactic_Guard);
        player->SetPosition(MakeVec3(0, 0, 0), true);
        std::string why;
        ASSERT_TRUE(actors->ReadSaveRecords(size, block, &why)) << why;
        CActorManager::FreeSaveBlock(block);
        for (const auto& [a, at] : {std::pair{guard, c.guardAt}, std::pair{captain, c.captainAt}}) {
            EXPECT_EQ(a->GetPosition().x, at.x) << c.what << ": " << a->m_szName;
            EXPECT_EQ(a->GetPosition().y, at.y) << c.what << ": " << a->m_szName;
        }
        EXPECT_EQ(player->GetPosition().x, 150.0f) << c.what;
        if (!c.guardDead) { EXPECT_NEAR(guard->m_vFacing.x, -1.0f, 1e-6f) << c.what << ": the spawn point's facing"; }
        EXPECT_EQ(g.m_fSuspicion, 0.0f) << c.what;
        EXPECT_EQ(g.m_eAlertStatus, AlertStatus_Relaxed) << c.what;
        EXPECT_TRUE(team->HasMember(guard) && team->HasMember(captain)) << c.what << ": the reset rejoins the team";
        EXPECT_EQ(team->Activation(), CTeamManager::kTeamInactive) << c.what << ": the leader's restore";
        // The act's soldiers patrol now (their records name the patrol; they named no tactic and the team started
        // over with none): the team starts over with its leader's.
        EXPECT_EQ(TacticKindOf(team->m_pTactic), Tactic_Patrol) << c.what << ": the leader's record names the patrol";
    }
    g_ActorCharacterHooks = saved;
}
