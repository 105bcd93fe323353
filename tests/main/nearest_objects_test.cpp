// The nearest objects' answers on the demo act's item table: an item target's inventory test, icon, class tests and
// values through its content's definition, the icons of interactive objects and doors by the door's kind, and a
// person target's usable stock, read without taking anything.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/ai_controller_table.h"
#include "frontend/hud/hud_overlay.h"
#include "game/acts.h"
#include "gameplay/inventory.h"
#include "gameplay/item_table.h"
#include "main/nearest_objects.h"
#include "models/scenes/scene_files.h"
#include "player/player_record.h"
#include "script/game/game_function_owners.h"
#include "world/device_items.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

extern ZWMap* g_ZWLiveMap;

namespace {

class NearestObjects : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::vector<uint8_t> act = ZWMakeDemoActFile();
        demo = std::make_unique<QenMap>();
        MapLoadActivating = 1;
        ZWLoadActData(*demo, act.data(), act.size());
        MapLoadActivating = 0;
        demo->SelectArea(0);
    }
    static void TearDownTestSuite() { demo.reset(); }
    void SetUp() override {
        savedOwners = g_ScriptGameOwners;
        savedPlayer[0] = g_Player.targetListCurrent;
        savedPlayer[1] = g_Player.targetCounts[0];
        g_ZWLiveMap = demo.get();
        InstallItemTable();
        InstallInventory();
        InstallNearestObjects();
        g_Player.inventory.Clear(&g_Player);
        GetActorManager()->Reset();
    }
    void TearDown() override {
        ReleaseAllControllers();
        GetActorManager()->Reset();
        g_Player.inventory.Clear(&g_Player);
        g_Player.targetListCurrent = savedPlayer[0];
        g_Player.targetCounts[0] = savedPlayer[1];
        g_ScriptGameOwners = savedOwners;
        g_ZWLiveMap = nullptr;
    }
    static int32_t Item(const char* name) {
        const int32_t i = FindItemByName(*demo, name);
        EXPECT_GE(i, 0) << name;
        return i;
    }
    static int32_t ContentOfUid(uint32_t uid) {
        for (int i = 0; i < demo->GetContentCount(); ++i)
            if (demo->GetContent(i) && demo->GetContent(i)->uid == uid) return i;
        ADD_FAILURE() << "no content " << uid;
        return -1;
    }
    // The current target buffer holds exactly these entries.
    static void Targets(std::vector<TargetEntry> entries) {
        g_Player.targetListCurrent = 0;
        g_Player.targetCounts[0] = int32_t(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) g_Player.targetLists[0][i] = entries[i];
    }
    static const ScriptGameOwners::Nearest& N() { return g_ScriptGameOwners.nearest; }

    static std::unique_ptr<QenMap> demo;
    ScriptGameOwners savedOwners{};
    int32_t savedPlayer[2] = {};
};
std::unique_ptr<QenMap> NearestObjects::demo;

// The box of pistol rounds in room 2 (content 2013) as each item class: its definition is rewritten case by case.
TEST_F(NearestObjects, AnItemAnswersByItsDefinitionsClassAndHerInventory) {
    const int32_t box = ContentOfUid(2013);
    ASSERT_GE(box, 0);
    const ItemDef* def = GetItemDefOfContent(*demo, demo->GetContent(box));
    ASSERT_NE(def, nullptr);
    ItemDef& d = demo->m_items[size_t(def - demo->m_items.data())];
    const ItemDef original = d;
    ZWContent& content = *demo->GetContent(box);
    const uint32_t savedStory = content.liveValues[1];
    content.liveValues[1] = 41;
    Targets({{kTargetItem, box, 0}, {kTargetCarriedItem, box, 0}});

    // Ammunition goes into her reserve only while a weapon of hers takes its type and the reserve has room.
    const struct Case {
        const char* what;
        int32_t itemClass;
        int32_t ammoType, reserve;
        bool store;
        int flags;  // bits: 1 ammunition, 2 weapon, 4 story, 8 mask, 16 air capsule
        int ammoKind, storyType;
    } cases[] = {
        {"the pistol's rounds", kItemClassAmmunition, 0, 5, true, 1, 0, 0},
        {"the pistol's rounds with a full reserve", kItemClassAmmunition, 0, 48, false, 1, 0, 0},
        {"rounds no weapon of hers fires", kItemClassAmmunition, 3, 0, false, 1, 3, 0},
        {"a weapon", kItemClassWeapon, 0, 0, true, 2, 3, 0},
        {"a story item", kItemClassStory, 0, 0, true, 4, 3, 3},
        {"a mask", kItemClassMask, 0, 0, true, 8, 3, 0},
        {"an air capsule", kItemClassAirCapsule, 0, 0, true, 16, 3, 0},
        {"a trigger", kItemClassTrigger, 0, 0, true, 0, 3, 0},
    };
    const int codes[5] = {21, 22, 23, 25, 26};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d = original;
        d.words[kItemDefClassWord] = uint32_t(c.itemClass);
        d.words[kItemDefAmmoTypeWord] = uint32_t(c.ammoType);  // read for ammunition only
        d.words[kItemDefAmmoKindWord] = 3;  // the pairing's kind (the story item's sub-kind shares the word)
        d.words[kItemDefWeaponKindWord] = 7;
        d.words[kItemDefLargeIconWord] = 0x51;
        g_Player.inventory.Clear(&g_Player);
        g_Player.inventory.Add(-1, Item("Pistol"));
        g_Player.UpdateAmmoModeDefs();
        g_Player.inventory.stock[c.ammoType] = c.reserve;
        for (int position : {0, 1}) {
            EXPECT_EQ(N().canStore(position), c.store) << position;
            EXPECT_EQ(N().icon(position), 0x51) << position;
            for (int b = 0; b < 5; ++b) EXPECT_EQ(N().contentFlag(position, codes[b]), (c.flags >> b & 1) != 0) << codes[b];
            EXPECT_FALSE(N().contentFlag(position, 24));  // "isInventory" is the rows' own (a person)
            EXPECT_EQ(N().contentValue(position, 27), c.ammoKind);
            EXPECT_EQ(N().contentValue(position, 28), 7);
            EXPECT_EQ(N().contentValue(position, 29), 41);
            EXPECT_EQ(N().contentValue(position, 31), c.storyType);
            EXPECT_EQ(N().contentValue(position, 30), 0);
        }
    }
    d = original;
    content.liveValues[1] = savedStory;
    // Outside the buffer, a content without a definition and a person answer nothing of an item.
    int32_t plain = -1;
    for (int i = 0; i < demo->GetContentCount() && plain < 0; ++i)
        if (demo->GetContent(i) && !GetItemDefOfContent(*demo, demo->GetContent(i))) plain = i;
    ASSERT_GE(plain, 0);
    Targets({{kTargetItem, plain, 0}, {kTargetPerson, box, 0}, {kTargetItem, 1 << 20, 0}});
    for (int position : {0, 1, 2, 3, -1}) {
        SCOPED_TRACE(position);
        EXPECT_FALSE(N().canStore(position));
        EXPECT_EQ(N().icon(position), 0);
        EXPECT_FALSE(N().contentFlag(position, 21));
        EXPECT_EQ(N().contentValue(position, 28), 0);
    }
}

// Interactive objects and doors take the interaction table's icons: 68, and 66 for a door of any kind but 2, 72 for
// kind 2 or an edge without a door record. The table is the HUD scene's prompt icons (its second texture run for
// ids 64..70; 71 and 72 hold none); without the scene every icon is 0.
TEST_F(NearestObjects, ObjectsAndDoorsTakeTheInteractionIconsByTheDoorsKind) {
    g_ScriptGameOwners.doors.record = [](int edge, ScriptDoorRecord* out) {
        if (edge != 5 && edge != 6) return false;
        *out = {};
        out->type = edge == 5 ? 1 : 2;
        return true;
    };
    Targets({{kTargetSpecial, 3, 0}, {kTargetEdge, 5, 0}, {kTargetEdge, 6, 0}, {kTargetEdge, 9, 0}});
    HudOverlay hud;
    hud.BindSceneTextures(nullptr);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(N().icon(p), 0) << p;
    // A HUD scene whose prompt run holds the textures 201..207.
    SceneRecord scene;
    scene.groups[kHudRunGroupB].firstTextureIndex = 0;
    scene.groups[kHudRunGroupB].textureCount = kHudRunB;
    for (int i = 0; i < kHudRunB; ++i) scene.textures.push_back(201 + i);
    hud.BindSceneTextures(&scene);
    const int wanted[] = {201 + 68 - 64, 201 + 66 - 64, 0, 0};
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(N().icon(p), wanted[p]) << p;
        EXPECT_FALSE(N().canStore(p)) << p;
    }
    // The script function's table is the same one.
    for (int id : {64, 70, 71, 72, 63})
        EXPECT_EQ(g_ScriptGameOwners.nearest.contextIcon(id), id >= 64 && id <= 70 ? 201 + id - 64 : 0) << id;
    hud.BindSceneTextures(nullptr);
}

// A person's usable stock in its order (ammunition, story items, masks and tanks; not the weapon), each with its
// count; asking never takes it, and past the last one there is nothing.
TEST_F(NearestObjects, APersonsStockIsListedInOrderAndLeftInPlace) {
    CActor* soldier = CreateNpcActor(ActorType_Cindral, "Soldier", 7);
    ASSERT_TRUE(soldier);
    soldier->m_aInventory = {{Item("Soldier shotgun"), -1, 0},
                             {Item("Heavy round box"), 12, 0},
                             {Item("Shotgun shells"), 0, 0},
                             {Item("Breathing mask"), -1, 0}};
    soldier->m_bInventoryBuilt = 1;  // as the level's set-up leaves it, so a use would count down
    Targets({{kTargetPerson, soldier->GetHandle(), 0}, {kTargetItem, ContentOfUid(2013), 0}});
    const struct Case {
        int item;
        bool found;
        int32_t kind, ammoKind, count;
    } cases[] = {
        {0, true, kItemClassAmmunition, 2, 12},
        {1, true, kItemClassMask, 0, 1},
        {2, false, 0, 0, 0},
        {-1, false, 0, 0, 0},
    };
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases) {
            SCOPED_TRACE(c.item);
            int32_t kind = 0, sub = 0, ammo = 0, count = 0;
            ASSERT_EQ(N().externalItem(0, c.item, &kind, &sub, &ammo, &count), c.found);
            if (!c.found) continue;
            EXPECT_EQ(kind, c.kind);
            EXPECT_EQ(ammo, c.ammoKind);
            EXPECT_EQ(count, c.count);
        }
    EXPECT_EQ(soldier->m_aInventory[1].m_iCount, 12);
    int32_t kind, sub, ammo, count;
    EXPECT_FALSE(N().externalItem(1, 0, &kind, &sub, &ammo, &count));  // an item is not a person
    EXPECT_FALSE(N().externalItem(2, 0, &kind, &sub, &ammo, &count));
}

}  // namespace
