// The demo act's characters in the running game, started in this process: the pools make the player's character
// once a world, as pool 0's member, set up and announced; leaving for the main menu takes the world down with her and
// the pools, and the next start of play builds them again as the first did; the loader makes no character of its own;
// the behaviour character pools are built once a world and the guard of room 2 comes and goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "app/core/engine_locks.h"
#include "app/core/pack_file.h"
#include "app/startup.h"
#include "camera/sequence/object_keys.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/difficulty_accuracy.h"
#include "character/character_controller.h"
#include "character/character_loader.h"
#include "game/acts.h"
#include "game/front_end_states.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "gameplay/item_table.h"
#include "main/game_root.h"
#include "models/characters/character_loading.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_transforms.h"
#include "physics/physics_world.h"
#include "script/game/game_functions.h"
#include "script/script_value_block.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "platform/physics/phys_world.h"
#include "tests/main/demo_game_start.h"
#include "world/game_map.h"
#include "world/sections/demo_act.h"
#include "world/streaming/asset_packfiles.h"
#include "world/streaming/packfile_streaming.h"
#include "world/streaming/region_packfiles.h"

namespace {

// What one start of play holds ten updates in.
struct PlaySeen {
    int characters = -1;
    int playerPresent = -1;
    BhvGraph* templates[2] = {};
    int bodies = -1, phantoms = -1;
    Vec4 pelvis{};  // the player's pelvis body, physics units
    int ragdollsMapped = 0;  // characters whose ragdoll the behaviour utilities set up
    const CharacterController* player = nullptr;
    int pooled = -1;  // whether she is pool 0's member
};
PlaySeen g_plays[2];
int g_play = 0, g_updates = 0;
Vec4 g_laterPelvis{};  // fifty updates later in the second play

Vec4 PlayerPelvis() {
    const CharacterController* c = GetPlayerCharacterController();
    return c ? c->GetBoneBodyPosition(c->pelvisBone) : Vec4{};
}

// A soldier lying dead beside the player, for one search: the player's interaction search offers the body while it
// has loot, the loot is the guard kit's shells (the shotgun is no loot), and a looted body is offered no more. The
// soldier is given back as it was.
struct LootSeen {
    int offeredBefore = -1, usableBefore = -1, takes = 0, unitsTaken = 0, usableAfter = -1, offeredAfter = -1;
    int32_t firstItem = -1;
    // Her reserves by ammunition type after the loot is given to her, and after a box of her rounds, each less
    // what she carried before.
    int32_t lootedStock[Inventory::kAmmoKinds] = {}, boxStock[Inventory::kAmmoKinds] = {};
};
LootSeen g_loot;

// An item given to her that is not ammunition (the act's key card): her entries at once and some updates later,
// with the entry that holds it then and whether its content item is out of play.
struct GivenSeen {
    int32_t item = -1;
    int entriesBefore = -1, entriesAtOnce = -1, entriesLater = -1, entry = -1, contentHidden = -1, updates = 0;
};
GivenSeen g_given;

void GiveTheKeyCard() {
    const auto* map = dynamic_cast<const QenMap*>(GetLiveMap());
    if (!map || !g_Player.actor) return;
    g_given.item = FindItemByName(*map, "Key card");
    g_given.entriesBefore = g_Player.inventory.entryCount;
    g_Player.GiveItem(g_given.item, 0, 0);
    g_given.entriesAtOnce = g_Player.inventory.entryCount;
}

void SeeTheKeyCardTaken() {
    ZWMap* map = GetLiveMap();
    const Inventory& inv = g_Player.inventory;
    ++g_given.updates;
    g_given.entriesLater = inv.entryCount;
    for (int32_t e = 0; e < inv.entryCount; ++e)
        if (inv.entries[e].item == g_given.item && g_given.item >= 0) g_given.entry = e;
    const int32_t content = g_given.entry >= 0 ? inv.entries[g_given.entry].content : -1;
    if (map && content >= 0 && map->GetContent(content)) g_given.contentHidden = g_ContentInventories.Hidden(content) ? 1 : 0;
}

bool Offered(CActor* player, int32_t handle) {
    TargetEntry targets[4] = {};
    const int32_t n = g_PlayerServices.findInteractionTargets(player, targets, 4);
    for (int32_t i = 0; i < n; ++i)
        if (targets[i].kind == kTargetPerson && targets[i].id == handle) return true;
    return false;
}

void LootASoldier() {
    CActor* player = GetActorManager()->GetPlayer();
    CActor* soldier = nullptr;
    for (CActor& a : GetActorManager()->Actors())
        if (&a != player && a.m_pController && a.GetHandle() >= 0 && a.m_eType == ActorType_Cindral) soldier = &a;
    const PlayerServicesTable& s = g_PlayerServices;
    if (!player || !soldier || !s.findInteractionTargets || !s.lootUsableCount || !s.takeLootEntry || !s.markLooted)
        return;
    const Vec3 position = soldier->m_vPosition;
    const float health = soldier->m_fHealth;
    // Its inventory as a body built in play holds it (the soldiers of these 90 frames are never lent a character).
    const bool built = soldier->m_bInventoryBuilt != 0;
    const std::vector<ActorInventoryEntry> inventory = soldier->m_aInventory;
    soldier->BuildInventory();
    const int32_t handle = soldier->GetHandle();
    soldier->m_vPosition = Vec3Add(player->m_vPosition, MakeVec3(60.0f, 0.0f, 0.0f));
    soldier->m_fHealth = 0.0f;
    g_loot.offeredBefore = Offered(player, handle);
    g_loot.usableBefore = s.lootUsableCount(handle);
    int32_t item = -1, units = 0, data = 0;
    Inventory& stock = g_Player.inventory;
    int32_t carried[Inventory::kAmmoKinds];
    std::copy(std::begin(stock.stock), std::end(stock.stock), carried);
    const uint32_t everPickedUp = stock.ammoEverPickedUp;
    while (g_loot.takes < 10 && s.takeLootEntry(handle, false, item, units, data)) {
        if (g_loot.takes++ == 0) g_loot.firstItem = item;
        g_loot.unitsTaken += units;
        for (int32_t u = 0; u < units; ++u) g_Player.GiveItem(item, 0, data);
    }
    for (int k = 0; k < Inventory::kAmmoKinds; ++k) g_loot.lootedStock[k] = stock.stock[k] - carried[k];
    if (const auto* map = dynamic_cast<const QenMap*>(GetLiveMap())) {
        g_Player.GiveItem(FindItemByName(*map, "Pistol rounds"), 0, 0);
        for (int k = 0; k < Inventory::kAmmoKinds; ++k)
            g_loot.boxStock[k] = stock.stock[k] - carried[k] - g_loot.lootedStock[k];
    }
    std::copy(std::begin(carried), std::end(carried), stock.stock);
    stock.ammoEverPickedUp = everPickedUp;
    g_loot.usableAfter = s.lootUsableCount(handle);
    s.markLooted(handle);
    g_loot.offeredAfter = Offered(player, handle);
    if (built) soldier->m_aInventory = inventory;
    else soldier->ClearInventory();
    soldier->m_bLooted = 0;
    soldier->m_fHealth = health;
    soldier->m_vPosition = position;
}

// The act's "crate" asset holds a packfile of its own in this run (the demo's packs hold none for content): a patch
// pack beside the main pack. In the second play its packfile is made present, then unloaded as the streaming does:
// its items lose their models, which the packfile's return makes again, each where its item stands.
struct PackfileSeen {
    int items = 0, releasedAtUnload = 0, waitingAtUnload = -1, madeAgain = 0, placed = 0, filed = 0, waitingAfter = -1;
};
PackfileSeen g_packfile;
std::vector<int> g_crates;
int g_crateRow = -1, g_crateIndex = -1;

const char* const kCrateAsset = "crate";

bool WriteCratePackfilePatch(TempFolder& folder) {
    char variant[64], file[64];
    ZWAssetVariantName(kCrateAsset, 5, variant, sizeof variant);
    ZWAssetPackfileName(variant, file, sizeof file);
    const std::vector<uint8_t> image = ZWWritePackfile(ZWPackSource{});
    PackWriter pack;
    return pack.Add(file, image.data(), uint32_t(image.size())) && pack.WriteFile(folder.Path("QENTA.pat").c_str(), false);
}

void UnloadTheCratesPackfile() {
    ZWMap* map = GetLiveMap();
    ZWPackfileTables* tables = map && g_ZWPackfileServices.tables ? g_ZWPackfileServices.tables(*map) : nullptr;
    if (!tables) return;
    g_crates.clear();
    for (int i = 0; i < map->GetContentCount(); ++i) {
        const ZWContent* c = map->GetContent(i);
        const ZWAsset* a = c ? map->GetAssetOfKind(5, c->assetRef) : nullptr;
        if (!a || std::strcmp(a->name, kCrateAsset) != 0 || !c->modelInstance) continue;
        g_crates.push_back(i);
        g_crateRow = c->assetRef >> 16;
        g_crateIndex = map->GetAssetGroup(g_crateRow)->IndexOfAsset(a) + 1;
    }
    g_packfile.items = int(g_crates.size());
    if (g_crates.empty()) return;
    // As the builder loads it for a region that wants it, and the streaming unloads it.
    ScopedLock lock(map->PackfileLock());
    if (!tables->IsLoaded(g_crateRow, g_crateIndex)) ZWMapLoadPackfile(*map, *tables, g_crateRow, g_crateIndex);
    ZWMapUnloadPackfile(*map, *tables, g_crateRow, g_crateIndex);
    for (int i : g_crates) g_packfile.releasedAtUnload += map->GetContent(i)->modelInstance == 0;
    g_packfile.waitingAtUnload = ZWPackfileContentWaiting(*map);
    ZWMapLoadPackfile(*map, *tables, g_crateRow, g_crateIndex);
}

void SeeTheCratesAgain() {
    ZWMap* map = GetLiveMap();
    if (!map) return;
    for (int i : g_crates) {
        const ZWContent* c = map->GetContent(i);
        const ModelInstanceRecord* r = GetModelInstance(ModelInstanceHandle(c->modelInstance));
        if (!r) continue;
        ++g_packfile.madeAgain;
        // An item's place is its model's middle.
        Vec4 centre;
        g_packfile.placed += GetModelInstanceCentre(centre, ModelInstanceHandle(c->modelInstance), 1) &&
                             Vec3Length(Vec3Sub(Vec3FromVec4(centre), Vec3FromVec4(c->position))) < 0.5f;
        const ZWRegion* region = c->region >= 0 ? map->GetRegion(c->region) : nullptr;
        g_packfile.filed += !region || !region->loaded || map->FindAreaItem(c->region, int32_t(c->modelInstance)) >= 0;
    }
    g_packfile.waitingAfter = ZWPackfileContentWaiting(*map);
}

// The scripts read the player's record and her interaction targets as the game keeps them.
int ScriptRow(const char* name) {
    ScriptValueBlock args, results;
    args.Clear();
    results.Clear();
    RunGameScriptFunction(FindGameScriptFunctionRow(name), args, results);
    return results.count > 0 ? results.GetInt(0) : -1;
}
struct RecordSeen {
    int hasDevice = -1, powersMode = -1, powersModeOwn = -2, nearest = -1, nearestOwn = -2;
};
RecordSeen g_record;
void ReadPlayerRecord() {
    g_record.hasDevice = ScriptRow("script_MarraHasZEPT");
    g_record.powersMode = ScriptRow("script_IsWaterPowersMode");
    g_record.powersModeOwn = (g_Player.modeFlags & kModeWaterPowers) ? 1 : 0;
    g_record.nearest = ScriptRow("script_NumNearestObjects");
    g_record.nearestOwn = g_Player.targetCounts[g_Player.targetListCurrent & 1];
}

// The NPC records as the game read them from the act file, and what the AI took from them. The words that nothing
// reads hold 0 (the act's records once held a filler of half their word number in every word from 12 on: a
// respawning captain, a 29.5-s reaction, 2750-m sight); the soldiers' settings read back as designed through the
// controllers' own read.
bool ReadNpcWord(int word) {
    static const int read[] = {16, 17, 18, 19, 20, 21, 52, 54, 55, 56, 59, 60, 61, 62, 63, 68, 69, 70, 71, 73, 74, 75,
                               76, 77, 80, 84, 102, 103, 104, 105, 106};
    if (word < 12 || (word >= 38 && word <= 51) || word == 107) return true;  // uid to sub-kind, state, sets
    return std::find(std::begin(read), std::end(read), word) != std::end(read);
}
struct NpcRecordsSeen {
    int records = 0, unreadWords = 0, soldiers = 0;
    std::string firstUnread;
    struct Soldier {
        float sight, hearing, reaction, accuracy, triggerSkill, tolerance;
        int respawn, respawnsLeft, respawnUnlimited, combatFlag;
    } seen[2] = {};
};
NpcRecordsSeen g_npcRecords;
void ReadNpcRecords() {
    const auto* map = dynamic_cast<const QenMap*>(GetLiveMap());
    if (!map) return;
    g_npcRecords.records = int(map->m_npcs.size());
    for (size_t r = 0; r < map->m_npcs.size(); ++r)
        for (int w = 0; w < 108; ++w)
            if (!ReadNpcWord(w) && map->m_npcs[r].words[w] != 0 && g_npcRecords.unreadWords++ == 0)
                g_npcRecords.firstUnread = "record " + std::to_string(r) + " word " + std::to_string(w);
    for (CActor& a : GetActorManager()->Actors()) {
        if (a.m_eType != ActorType_Cindral || !a.m_pController || g_npcRecords.soldiers >= 2) continue;
        const CAIController& c = *a.m_pController;
        g_npcRecords.seen[g_npcRecords.soldiers++] = {a.m_fNpcSettingA, a.m_fNpcSettingB, a.m_fNpcRandomValue,
                                                      c.m_fAccuracy / GetDifficultyAccuracyFactor(), a.m_fNpcSettingC,
                                                      a.m_fNpcSettingD, a.m_bRespawnEnabled, a.m_iRespawnsLeft,
                                                      a.m_bRespawnUnlimited, a.m_bNpcCombatFlag};
    }
}

void InPlay(const GameFrameContext&, void*) {
    ++g_updates;
    if (g_play == 2 && g_updates == 50) g_laterPelvis = PlayerPelvis();
    if (g_play == 2 && g_updates == 55) LootASoldier(), ReadPlayerRecord();
    if (g_play == 2 && g_updates == 56) GiveTheKeyCard();
    if (g_play == 2 && g_updates > 56 && g_given.entry < 0) SeeTheKeyCardTaken();
    if (g_play == 2 && g_updates == 40) UnloadTheCratesPackfile();
    if (g_play == 2 && g_updates == 44) SeeTheCratesAgain();
    if (g_play == 2 && g_updates == 30) ReadNpcRecords();
    if (g_play > 1 || g_updates != 10) return;
    PlaySeen& s = g_plays[g_play];
    s.pelvis = PlayerPelvis();
    s.characters = LoadedCharacterCount();
    for (int32_t i = 0; i < s.characters; ++i) {
        CharacterController* c = LoadedCharacterAt(i);
        BhvRagdollInstance* r = c ? c->GetRagdollInstance() : nullptr;
        PhysRigidBody* pelvis = r && c->ragdollPartMap.pelvis >= 0 ? r->BodyOfBone(c->ragdollPartMap.pelvis) : nullptr;
        if (pelvis && c->ragdollPartMap.spine.size() == 2 && c->animationPartMap.spine.size() == 3 &&
            pelvis->GetProperty(5120).AsPointer() == &c->behaviourCharacter)
            ++s.ragdollsMapped;
    }
    s.playerPresent = GameFlags.playerPresent;
    s.player = GetPlayerCharacterController();
    s.pooled = GetCharacterLoader().pools[0][0].character == s.player && s.player ? 1 : 0;
    for (int g = 0; g < 2; ++g) s.templates[g] = CharacterController::BehaviourGraphTemplate(g);
    if (PhysWorld* w = GetPhysicsWorld()) {
        s.bodies = w->BodyCount();
        s.phantoms = w->PhantomCount();
    }
    if (g_play++ == 0) {
        ReturnToMainMenu();
        RequestStartGame(ChapterNumber);
    }
    g_updates = 0;
}

int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(DemoCharacters, ThePoolsMakeThePlayerOnceAndTheNextStartOfPlayPutsHerBack) {
    TempFolder folder("qentara_demo_characters");
    // A repeated run in this process sees only its own game.
    for (PlaySeen& s : g_plays) s = {};
    g_play = g_updates = 0;
    g_laterPelvis = {};
    g_loot = {};
    g_given = {};
    g_record = {};
    g_packfile = {};
    g_npcRecords = {};
    ASSERT_TRUE(PrepareDemoGameFolder(folder, QENTARA_DEMO_DIR));
    ASSERT_TRUE(WriteCratePackfilePatch(folder));
    InstallGameSubsystems();
    ASSERT_TRUE(RegisterGamePhaseHook(kPhaseUpdatePlay, InPlay, nullptr));
    const char* argv[] = {"qentara", "-nodialog", "-frames:90"};
    ASSERT_EQ(RunDemoGame(3, argv), 0);
    ASSERT_EQ(g_play, 2) << "play did not start twice";

    std::ifstream in(folder.Path("qentara.log"));
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Made once a world by her pool (the loader made her anew at each start of play, and a soldier of room 2 beside
    // her that no actor drove: one line each per play before). The main menu between the plays took the first world
    // down with the pools on it (they had lived on into the menu's act with the world), so the second play's world
    // made her again: two lines, each play's own, where one told the pools kept.
    EXPECT_EQ(Occurrences(log, "Characters: player set up: graph set 0, 34 bones, 17 ragdoll bodies, 413 of 413 states\n"), 2)
        << log;
    EXPECT_EQ(Occurrences(log, " set up: graph set "), 2) << log;
    EXPECT_EQ(Occurrences(log, "Physics: the world ended with the level: 0 bodies and "), 1) << log;
    EXPECT_EQ(Occurrences(log, "not set up"), 0) << log;
    // The crate's packfile took its items' models and its return gave them back, each at its item's place and in
    // its region's items.
    EXPECT_GT(g_packfile.items, 0);
    EXPECT_EQ(g_packfile.releasedAtUnload, g_packfile.items);
    EXPECT_EQ(g_packfile.waitingAtUnload, g_packfile.items);
    EXPECT_EQ(g_packfile.madeAgain, g_packfile.items);
    EXPECT_EQ(g_packfile.placed, g_packfile.items);
    EXPECT_EQ(g_packfile.filed, g_packfile.items);
    EXPECT_EQ(g_packfile.waitingAfter, 0);
    EXPECT_EQ(Occurrences(log, "Models: " + std::to_string(g_packfile.items) + " content item" +
                                   (g_packfile.items == 1 ? " made again as its" : "s made again as their") +
                                   " packfile came back\n"),
              1)
        << log;
    for (const PlaySeen& s : g_plays) {
        EXPECT_EQ(s.characters, 1) << "the player's only";
        EXPECT_EQ(s.playerPresent, 1);
        EXPECT_EQ(s.ragdollsMapped, 1) << "her ragdoll set up with its body-part maps";
        EXPECT_NE(s.player, nullptr);
        EXPECT_EQ(s.pooled, 1) << "she is pool 0's member";
    }
    // Each play's world has its own character for her and its own soldiers' graph template (the same character and
    // template were reused while the pools outlived the level's end).
    EXPECT_NE(g_plays[0].templates[1], nullptr);
    EXPECT_NE(g_plays[1].templates[1], nullptr) << "the soldiers' graph template made again";
    EXPECT_EQ(g_plays[1].templates[0], g_plays[0].templates[0]) << "the player's graph template is reused";
    EXPECT_EQ(g_plays[1].bodies, g_plays[0].bodies) << "the bodies of the first play are gone";
    EXPECT_EQ(g_plays[1].phantoms, g_plays[0].phantoms) << "the phantoms of the first play are gone";
    EXPECT_GT(g_plays[0].pelvis.z, 0.5f) << "the pelvis body stands at the pelvis";
    // Held where the reset put it until the first step, then driven by the idle pose.
    EXPECT_NEAR(g_plays[1].pelvis.z, g_plays[0].pelvis.z, 0.01f);
    EXPECT_NEAR(g_laterPelvis.z, g_plays[1].pelvis.z, 1e-4f) << "the world step leaves the ragdoll where it stands";
    EXPECT_EQ(LoadedCharacterCount(), 0) << "released at shut-down";
    EXPECT_EQ(GetPlayerCharacterController(), nullptr);
    EXPECT_EQ(g_record.hasDevice, 1) << "her starting set holds the device";
    EXPECT_EQ(g_record.powersMode, g_record.powersModeOwn);
    EXPECT_EQ(g_record.nearest, g_record.nearestOwn);
    // The act's five records (the guard, Marra, the captain, room 3's turret and its robot: five since the robot
    // stands in the act) hold nothing where nothing reads, and both soldiers read their designer's settings: 40 m of
    // sight and 25 m of hearing, the normal aim, no respawn, the best trigger skill, cover after two hits, the
    // reload drill.
    EXPECT_EQ(g_npcRecords.records, 5);
    EXPECT_EQ(g_npcRecords.unreadWords, 0) << g_npcRecords.firstUnread;
    ASSERT_EQ(g_npcRecords.soldiers, 2);
    for (const NpcRecordsSeen::Soldier& s : g_npcRecords.seen) {
        EXPECT_FLOAT_EQ(s.sight, kDemoNpcSight);
        EXPECT_FLOAT_EQ(s.hearing, kDemoNpcHearing);
        EXPECT_GE(s.reaction, 0.8f * kDemoNpcReaction);
        EXPECT_LE(s.reaction, 1.2f * kDemoNpcReaction);
        EXPECT_FLOAT_EQ(s.accuracy, kDemoNpcAccuracy);
        EXPECT_FLOAT_EQ(s.triggerSkill, kDemoSoldierTriggerSkill);
        EXPECT_FLOAT_EQ(s.tolerance, kDemoSoldierTolerance);
        EXPECT_EQ(s.respawn, 0) << "a dead soldier stays dead";
        EXPECT_EQ(s.respawnsLeft, int(kDemoNpcRespawnsLeft));
        EXPECT_EQ(s.respawnUnlimited, 0);
        EXPECT_EQ(s.combatFlag, 1);
    }
    EXPECT_EQ(g_loot.offeredBefore, 1) << "a dead soldier with loot in reach is a person target";
    EXPECT_EQ(g_loot.usableBefore, 1) << "the kit's shells; the shotgun is no loot";
    EXPECT_EQ(g_loot.takes, 1);
    EXPECT_EQ(g_loot.unitsTaken, 16);
    EXPECT_GE(g_loot.firstItem, 0);
    // The guard's 16 shells are 16 rounds of the shotgun's type and none of her pistol's; a box of her rounds is 7.
    for (int k = 0; k < Inventory::kAmmoKinds; ++k) {
        EXPECT_EQ(g_loot.lootedStock[k], k == int(kDemoShellType) ? 16 : 0) << "type " << k;
        EXPECT_EQ(g_loot.boxStock[k], k == 0 ? 7 : 0) << "type " << k;
    }
    EXPECT_EQ(g_loot.usableAfter, 0);
    EXPECT_EQ(g_loot.offeredAfter, 0) << "a looted body is offered no more";
    // A given item that is not ammunition is made at her place by the background queue, out of play, and taken as
    // it is made: not in her inventory at once, in it a few updates later.
    ASSERT_GE(g_given.item, 0);
    EXPECT_EQ(g_given.entriesAtOnce, g_given.entriesBefore);
    EXPECT_EQ(g_given.entriesLater, g_given.entriesBefore + 1);
    ASSERT_GE(g_given.entry, g_given.entriesBefore) << "no entry of the key card\n" << log;
    EXPECT_EQ(g_given.contentHidden, 1);
    EXPECT_LE(g_given.updates, 10);
    EXPECT_NE(log.find("Player: picked up Key card\n"), std::string::npos) << log;
    // The pools are built once a world, at each start of play after the main menu (twice here), from every pool's
    // behaviour data (42 with the construction robot's one); the two soldiers of room 2 that the level set-up makes
    // join their records at each start with room 3's turret and its robot (four since the robot stands in the act),
    // and a guard that was built is taken apart again.
    EXPECT_EQ(Occurrences(log, "Characters: 43 behaviour characters pooled\n"), 2) << log;
    EXPECT_EQ(Occurrences(log, "did not load"), 0) << log;
    EXPECT_EQ(Occurrences(log, "Characters: 4 level actors joined to their records\n"), 2) << log;
    const int built = Occurrences(log, "Characters: NPC 9101 \"Guard\" built: 5 parts\n");
    EXPECT_EQ(Occurrences(log, "Characters: NPC 9101 released"), built) << log;
    if (built > 0) { EXPECT_LT(log.find("\"Guard\" built"), log.find("NPC 9101 released")) << log; }
    // The release that empties the table leaves no texture or model instance of the guard's behind.
    const std::regex released(R"(NPC 9101 released \(textures (\d+) -> (\d+), model instances (\d+) -> (\d+); )"
                              R"(the builds added (\d+) and (\d+), the releases took (\d+) and (\d+)\))");
    int lines = 0;
    for (std::sregex_iterator m(log.begin(), log.end(), released), end; m != end; ++m, ++lines) {
        const auto n = [&](int i) { return std::stoi((*m)[i].str()); };
        EXPECT_GT(n(5), 0) << m->str();
        EXPECT_EQ(n(5), n(7)) << m->str();
        EXPECT_EQ(n(6), n(8)) << m->str();
        EXPECT_EQ(n(1) - n(2), n(7)) << m->str();
        EXPECT_EQ(n(3) - n(4), n(8)) << m->str();
    }
    EXPECT_EQ(lines, built) << log;
}
