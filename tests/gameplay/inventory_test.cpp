// The player's inventory on the demo act's item table as the map tool writes it: the pick-up rules into entries and
// reserves, the quick slots and the reload, the magazine filled from clips, recipes, and the casing's five parts.
#include <gtest/gtest.h>

#include <lua.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/acts.h"
#include "world/uid_table.h"
#include "camera/sequence/object_keys.h"
#include "app/core/byte_io.h"
#include "gameplay/inventory.h"
#include "gameplay/inventory_persistence.h"
#include "gameplay/item_table.h"
#include "game/checkpoint.h"
#include "player/player_callbacks.h"
#include "player/player_checkpoint.h"
#include "player/player_guards.h"
#include "ai/actor_content_objects.h"
#include "ai/actors/actor.h"
#include "player/player_record.h"
#include "script/game/game_function_owners.h"
#include "script/game/game_functions.h"
#include "script/lua_manager.h"
#include "tests/support/lua_result.h"
#include "script/script_runner.h"
#include "script/script_services.h"
#include "world/device_items.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/streaming/bg_content_queue.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

extern ZWMap* g_ZWLiveMap;

namespace {

using namespace InventoryOps;

class InventoryTest : public ::testing::Test {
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
        saved = g_PlayerServices;
        g_ZWLiveMap = demo.get();
        InstallItemTable();
        InstallInventory();
        inv().Clear(&g_Player);
        g_Player.actor = nullptr;
        g_Player.spareAirTanks = 0;
        g_Player.UpdateAmmoModeDefs();
        // Every item of the shared act in play, as a level starts (a take of another test takes one out).
        g_ContentInventories.Clear();
        savedRecreate = g_RecreateInventoryItem;
        ResetRecreations();
        queued.clear();
        refuse = false;
        g_RecreateInventoryItem = [](int32_t asset, uint32_t user) {
            if (refuse) return false;
            queued.push_back({asset, user});
            return true;
        };
    }
    void TearDown() override {
        g_PlayerServices = saved;
        g_RecreateInventoryItem = savedRecreate;
        ResetRecreations();
        g_ZWLiveMap = nullptr;
        inv().Clear(&g_Player);
    }
    static Inventory& inv() { return g_Player.inventory; }
    static int32_t Item(const char* name) {
        const int32_t i = FindItemByName(*demo, name);
        EXPECT_GE(i, 0) << name;
        return i;
    }
    // An entry of an item never placed, with a stack count.
    static int32_t Entry(const char* name, int32_t count) {
        const int32_t e = inv().Add(-1, Item(name));
        inv().entries[e].count = count;
        return e;
    }
    // A block as the reader takes it: records {asset, attached, item, stack}, then the slot and the reserves.
    struct Record {
        int32_t asset, attached, item, stack;
    };
    static std::vector<uint8_t> Block(uint32_t flags, const std::vector<Record>& records, int32_t reserve0,
                                      int32_t named = -1) {
        ByteWriter w;
        w.I32(named >= 0 ? named : int32_t(records.size()));
        w.U32(flags);
        for (const Record& r : records) {
            w.I32(r.asset);
            w.I32(r.attached);
            w.I32(r.item);
            w.Zeros(20);
            w.I32(r.stack);
            w.Zeros(8);
        }
        w.I32(2);
        for (int t = 0; t < 9; ++t) {
            w.I32(t == 0 ? reserve0 : t);
            w.I32(t == 0 ? 1 : 0);
        }
        return w.Bytes();
    }
    static std::unique_ptr<QenMap> demo;
    struct Queued {
        int32_t asset;
        uint32_t user;
    };
    static std::vector<Queued> queued;
    static bool refuse;
    PlayerServicesTable saved{};
    RecreateItemFn savedRecreate = nullptr;
};
std::unique_ptr<QenMap> InventoryTest::demo;
std::vector<InventoryTest::Queued> InventoryTest::queued;
bool InventoryTest::refuse = false;

TEST_F(InventoryTest, PickUpsGoIntoReservesOrEntriesByTheirClass) {
    struct Case {
        const char* what;
        const char* item;
        int32_t reserveBefore;  // of the item's ammunition type (0 otherwise)
        bool allowed;
        int32_t entries, entryCount;  // entries afterwards, and the new entry's stack count
        int32_t reserveAfter;
        int32_t capsules;
    } cases[] = {
        {"ammunition of the held weapon", "Pistol rounds", 5, true, 0, 0, 12, 0},
        {"ammunition of another mode", "Heavy round box", 0, true, 0, 0, 6, 0},
        {"a full reserve", "Pistol rounds", 48, false, 0, 0, 48, 0},
        {"a type no weapon of hers fires", "Cartridge_RF", 0, false, 0, 0, 0, 0},
        {"a new weapon", "Pistol", 0, true, 1, 0, 0, 0},
        {"the hand-held device", "ZEPT", 0, true, 1, 1, 0, 0},
        {"the breath mask", "Breathing mask", 0, true, 1, 1, 0, 0},
        {"an air capsule", "Air capsule", 0, true, 0, 0, 0, 1},
        {"another weapon kind", "Soldier shotgun", 0, true, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        inv().Clear(&g_Player);
        g_Player.spareAirTanks = 0;
        const int32_t item = Item(c.item);
        const ItemDef* d = LiveItemAt(item);
        ASSERT_NE(d, nullptr);
        const int32_t type = ItemClass(*d) == kItemClassAmmunition ? int32_t(d->words[kItemDefAmmoTypeWord]) : 0;
        inv().stock[type] = c.reserveBefore;
        const char* why = nullptr;
        EXPECT_EQ(CanPickUp(inv(), item, &why), c.allowed);
        if (c.allowed) {
            int taken = 0;
            const int32_t e = PickUp(inv(), -1, item, taken);
            EXPECT_EQ(e >= 0, c.entries == 1);
            EXPECT_EQ(taken, e >= 0 ? 0 : 1);
            if (e >= 0) { EXPECT_EQ(inv().entries[e].count, c.entryCount); }
            if (ItemClass(*d) == kItemClassAirCapsule) ++g_Player.spareAirTanks;  // PickUpContent's count
        } else {
            EXPECT_NE(why, nullptr);
        }
        EXPECT_EQ(inv().entryCount, c.entries);
        EXPECT_EQ(inv().stock[type], c.reserveAfter);
        EXPECT_EQ(g_Player.spareAirTanks, c.capsules);
    }
}

// A soldier's dropped weapon is a content item of the shotgun item's own asset: the player's pick-up finds its
// item, "Soldier shotgun", and takes it out of the world (a weapon kind of no entry of hers).
TEST_F(InventoryTest, ADroppedSoldiersWeaponIsPickedUpAsContent) {
    // The item's own asset (group 0, its slot of the kind-5 list), which the soldiers' weapon objects are made of.
    const ItemDef* gun = LiveItemAt(Item("Soldier shotgun"));
    ASSERT_NE(gun, nullptr);
    const int32_t slot = int32_t(gun->words[0]);
    ASSERT_GE(slot, 0);
    // The act's first content item stands in for the made object (the shared act is left as it was).
    const int content = 0;
    ZWContent* item = demo->GetContent(content);
    ASSERT_NE(item, nullptr);
    const int32_t asset = item->assetRef;
    item->assetRef = slot;
    static int hidden;
    hidden = -1;
    g_PlayerServices.contentItem = [](int32_t c) {
        const ZWContent* x = demo->GetContent(c);
        return x ? demo->AssetItemIndex(demo->GetAssetOfKind(5, x->assetRef)) : -1;
    };
    g_PlayerServices.hideContent = [](int32_t c) { hidden = c; };
    EXPECT_EQ(g_PlayerServices.contentItem(content), Item("Soldier shotgun"));
    EXPECT_EQ(PickUpContent(inv(), content), -1) << "no entry: not her weapon kind";
    EXPECT_EQ(hidden, content) << "taken out of the world";
    EXPECT_EQ(inv().entryCount, 0);
    item->assetRef = asset;
}

// A dropped entry's own item goes to the drop point and back into play; what it carries with it (a weapon's clip)
// comes back as a new item of its asset there (it was lost with the entry).
TEST_F(InventoryTest, ADroppedEntrysCarriedItemComesBackAsANewItemOfItsAsset) {
    const BGContentServices savedQueue = g_BGContentServices;
    static std::vector<std::pair<int32_t, Vec4>> s_spawned;  // asset (group << 16 | index), position
    s_spawned.clear();
    g_BGContentServices.spawnContent = [](ZWMap&, int32_t asset, const Vec4& at, const Vec4& a, const Vec4& b, uint32_t) {
        EXPECT_EQ(a.x * b.y, 1.0f) << "the identity orientation";
        s_spawned.push_back({asset, at});
        return -1;
    };
    static int shown;
    shown = -1;
    g_PlayerServices.showContent = [](int32_t c) { shown = c; };
    const Vec3 at = MakeVec3(120.0f, -40.0f, -65.0f);
    const int32_t e = inv().Add(1, Item("Pistol"));
    inv().entries[e].count = 1;
    inv().entries[e].attached = 2;
    const ZWContent* clip = demo->GetContent(2);
    ASSERT_NE(clip, nullptr);
    const ZWAssetGroup* group = demo->GetAssetGroup(clip->assetRef >> 16);
    ASSERT_NE(group, nullptr);
    const int32_t clipAsset = (clip->assetRef & ~0xFFFF) | group->GetAssetIndexOfKind(5, clip->assetRef & 0xFFFF);
    const Vec4 kept = demo->GetContent(1)->position;
    EXPECT_EQ(DropItem(inv(), e, false, at), 1);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(demo->GetContent(1)->position.x, at.x);
    ASSERT_EQ(s_spawned.size(), 1u);
    EXPECT_EQ(s_spawned[0].first, clipAsset);
    EXPECT_EQ(s_spawned[0].second.y, at.y);
    EXPECT_EQ(inv().entryCount, 0);
    // Without a carried item nothing is made.
    inv().entries[inv().Add(1, Item("Pistol"))].count = 1;
    DropItem(inv(), 0, false, at);
    EXPECT_EQ(s_spawned.size(), 1u);
    demo->GetContent(1)->position = kept;
    g_BGContentServices = savedQueue;
}

// "Weapons" "LP5" is her weapon object: asked of the background queue once, at her place, keyed by her running id
// for the actors' weapon-attach callback; a second give while it is pending asks nothing more.
TEST_F(InventoryTest, AScriptsLp5IsAskedOfTheQueueAsHerWeaponObject) {
    QenMap& map = *demo;
    ZWAssetGroup* assets = map.GetAssetGroup(0);
    ASSERT_NE(assets, nullptr);
    ASSERT_GE(assets->assets.Count(), 3);
    const std::string group(assets->name, strnlen(assets->name, sizeof assets->name));
    ZWAsset* lp5 = assets->assets.At(2);
    const std::string asset(lp5->name, strnlen(lp5->name, sizeof lp5->name));
    ZWSetName(assets->name, sizeof assets->name, "Weapons");
    ZWSetName(lp5->name, sizeof lp5->name, "LP5");
    CActor actor{};
    actor.m_iId = 41;
    actor.SetPosition(MakeVec3(kDemoPlayerStartX, kDemoPlayerStartY, 0.0f), true);
    g_Player.actor = &actor;
    BGContentQueue& queue = GetBGContentQueue();
    queue.Clear();
    const ScriptGameOwners savedOwners = g_ScriptGameOwners;
    ResetScriptRunner(g_ScriptRunner, nullptr);
    g_ScriptRunner.map = &map;
    ASSERT_EQ(LuaManager::Init(), 1);
    EXPECT_EQ(RunScriptForResult("lp5.lua", "r = tostring(Inventory.GiveItem('Weapons', 'LP5')) .. "
                                            "tostring(Inventory.GiveItemWithParam('Weapons', 'LP5', 3))"),
              "falsefalse");
    ASSERT_EQ(queue.Count(), 1);
    const BGContentRequest* r = queue.At(0);
    EXPECT_EQ(r->ownerKey, 41);
    EXPECT_EQ(r->callback, &OnHeldContentCreated);
    EXPECT_EQ(r->asset, 2);
    EXPECT_EQ(r->region, map.GetRegionAtFocus(MakeVec3(kDemoPlayerStartX, kDemoPlayerStartY, 0.0f)));
    EXPECT_FLOAT_EQ(r->position.x, kDemoPlayerStartX);
    int32_t flash = -1;
    EXPECT_EQ(actor.m_iMuzzleFlashEffect, FindMuzzleFlashEffect(flash) ? flash : -1);
    queue.Clear();
    LuaManager::Shutdown();
    ResetScriptRunner(g_ScriptRunner, nullptr);
    g_ScriptGameOwners = savedOwners;
    g_Player.actor = nullptr;
    ZWSetName(assets->name, sizeof assets->name, group.c_str());
    ZWSetName(lp5->name, sizeof lp5->name, asset.c_str());
}

// The scripts' Inventory.GiveItem names an item by its asset: the box of pistol rounds fills the reserve and tells
// the HUD, the key card is made at her place by the background queue with the parameter as its collectable word,
// an asset without an item gives nothing; the answer is false every time.
TEST_F(InventoryTest, AScriptGivesTheItemOfAnAsset) {
    QenMap& map = *demo;
    // The two items' assets (those the game map's item table gives them) under the names the act's builder gives
    // them; the act file read back names every such box after its model, "security_cam".
    ZWAssetGroup* assets = map.GetAssetGroup(0);
    ASSERT_NE(assets, nullptr);
    std::vector<std::pair<ZWAsset*, std::string>> renamed;
    for (const auto& [item, name] : {std::pair{"Pistol rounds", "ammo_box"}, std::pair{"Key card", "key_card"}})
        for (int i = 0; i < assets->assets.Count(); ++i)
            if (ZWAsset* a = assets->assets.At(i); map.AssetItemIndex(a) == Item(item)) {
                renamed.push_back({a, std::string(a->name, strnlen(a->name, sizeof a->name))});
                ZWSetName(a->name, sizeof a->name, name);
                break;
            }
    ASSERT_EQ(renamed.size(), 2u);
    const std::string group(assets->name, strnlen(assets->name, sizeof assets->name));
    CActor actor{};
    g_Player.actor = &actor;
    static std::string s_hud;
    static std::vector<std::pair<int32_t, uint32_t>> s_spawns;  // item, user word
    s_hud.clear();
    s_spawns.clear();
    g_PlayerServices.callMovie = [](const char*, const char*, const char* function, const char*,
                                    const PlayerCallValue* v, int32_t n) {
        s_hud += std::string(function) + " " + std::to_string(n > 0 ? v[0].number : -1) + ";";
    };
    g_PlayerServices.queueItemSpawn = [](int32_t item, const Vec3&, int32_t, uint32_t word) {
        s_spawns.push_back({item, word});
        return true;
    };
    const ScriptGameOwners savedOwners = g_ScriptGameOwners;
    ResetScriptRunner(g_ScriptRunner, nullptr);
    g_ScriptRunner.map = &map;
    ASSERT_EQ(LuaManager::Init(), 1);
    const int32_t before = inv().stock[0];
    const std::string g = "[[" + group + "]]";
    EXPECT_EQ(RunScriptForResult("give.lua", "r = tostring(Inventory.GiveItem(" + g + ", 'ammo_box')) .. "
                                             "tostring(Inventory.GiveItemWithParam(" + g + ", 'key_card', 7002)) .. "
                                             "tostring(Inventory.GiveItem(" + g + ", 'plain_wall'))"),
              "falsefalsefalse");
    EXPECT_EQ(inv().stock[0], before + 7);
    EXPECT_EQ(s_hud, "AmmoPickedUp 7;");
    ASSERT_EQ(s_spawns.size(), 1u);
    EXPECT_EQ(s_spawns[0].first, Item("Key card"));
    EXPECT_EQ(s_spawns[0].second, 7002u);
    LuaManager::Shutdown();
    ResetScriptRunner(g_ScriptRunner, nullptr);
    g_ScriptGameOwners = savedOwners;
    g_Player.actor = nullptr;
    for (auto& [a, name] : renamed) ZWSetName(a->name, sizeof a->name, name.c_str());
}

// The act's box of pistol rounds taken as the player's targets offer it: its cartridges go into the reserve once; the
// update after, whose target list (the one before the take) still offers it, takes nothing more.
TEST_F(InventoryTest, APickUpTakenOutOfPlayIsNotTakenAgain) {
    const int content = demo->FindIndexByUid(kUidContent, 2013);
    ASSERT_GE(content, 0);
    g_PlayerServices.contentItem = [](int32_t c) {
        const ZWContent* x = demo->GetContent(c);
        return x ? demo->AssetItemIndex(demo->GetAssetOfKind(5, x->assetRef)) : -1;
    };
    g_PlayerServices.hideContent = [](int32_t c) { HideContentItem(demo.get(), c, 0, 0); };
    ASSERT_EQ(g_PlayerServices.contentItem(content), Item("Pistol rounds"));
    const ItemDef* d = LiveItemAt(Item("Pistol rounds"));
    const int32_t type = int32_t(d->words[kItemDefAmmoTypeWord]);
    inv().stock[type] = 5;
    PickUpContent(inv(), content);
    const int32_t once = inv().stock[type];
    EXPECT_GT(once, 5) << "taken";
    EXPECT_TRUE(g_ContentInventories.Hidden(content)) << "and out of play";
    EXPECT_EQ(PickUpContent(inv(), content), -1);
    EXPECT_EQ(inv().stock[type], once) << "not taken again";
    ShowContentItem(demo.get(), content, 0);
}

TEST_F(InventoryTest, QuickSlotsFollowRemovedEntriesStacksAndTheHolster) {
    for (int i = 0; i < 4; ++i) Entry("ZEPT", 1);
    for (int s = 0; s < 4; ++s) ASSERT_EQ(AssignQuickSlot(inv(), s, s), 1);
    RemoveEntry(inv(), 1);
    EXPECT_EQ(inv().entryCount, 3);
    const int32_t expected[4] = {0, -1, 1, 2};
    for (int s = 0; s < 4; ++s) EXPECT_EQ(inv().quickSlots[s], expected[s]) << s;

    // A stack of 3 sits in two slots; a single item moves.
    inv().Clear(&g_Player);
    const int32_t stack = Entry("ZEPT", 3), single = Entry("ZEPT", 1);
    AssignQuickSlot(inv(), stack, 0);
    AssignQuickSlot(inv(), stack, 2);
    EXPECT_EQ(inv().quickSlots[0], stack);
    EXPECT_EQ(inv().quickSlots[2], stack);
    AssignQuickSlot(inv(), single, 1);
    AssignQuickSlot(inv(), single, 3);
    EXPECT_EQ(inv().quickSlots[1], -1);
    EXPECT_EQ(inv().quickSlots[3], single);
    EXPECT_EQ(AssignQuickSlot(inv(), single, 4), 0);

    // Selecting the active slot again or slot 4 does nothing; the holster twice puts away and takes out again.
    SelectQuickSlot(inv(), 2);
    SelectQuickSlot(inv(), 2);
    SelectQuickSlot(inv(), 4);
    EXPECT_EQ(inv().currentQuickSlot, 2);
    Holster(inv());
    EXPECT_EQ(inv().currentQuickSlot, -1);
    Holster(inv());
    EXPECT_EQ(inv().currentQuickSlot, 2);

    // Releasing a stack of 2 keeps it with 1.
    inv().entries[stack].count = 2;
    EXPECT_EQ(ReleaseItem(inv(), stack), 0);
    EXPECT_EQ(inv().entries[stack].count, 1);
    EXPECT_EQ(ReleaseItem(inv(), stack), 1);
    EXPECT_EQ(inv().entryCount, 1);
}

TEST_F(InventoryTest, ReloadFillsTheMagazineFromTheReserve) {
    const int32_t w = Entry("Pistol", 0);
    inv().stock[0] = 10;
    inv().entries[w].loaded[0] = 5;
    Reload(inv(), 0, w);  // capacity 12
    EXPECT_EQ(inv().entries[w].loaded[0], 12);
    EXPECT_EQ(inv().stock[0], 3);
    Reload(inv(), 2, w);  // the heavy rounds' pairing holds 6; none carried
    EXPECT_EQ(inv().entries[w].loaded[2], 0);
}

TEST_F(InventoryTest, ClipsAndRecipesCombine) {
    // A weapon with a clip of its type: min(clip, capacity - loaded) moves; an empty clip's entry goes.
    struct Clip {
        const char* clip;
        int32_t type, cartridges, loaded;
        int32_t loadedAfter, clipAfter;  // -1: the clip's entry is gone
    } clips[] = {
        {"Pistol rounds", 0, 12, 10, 12, 10},
        {"Pistol rounds", 0, 2, 5, 7, -1},
        {"Heavy round box", 2, 6, 3, 6, 3},
        {"Pistol rounds", 0, 4, 12, 12, 4},  // a full magazine: nothing to combine
    };
    for (const Clip& c : clips) {
        SCOPED_TRACE(c.clip + std::string(" ") + std::to_string(c.loaded));
        inv().Clear(&g_Player);
        const int32_t w = Entry("Pistol", 0), clip = Entry(c.clip, c.cartridges);
        inv().entries[w].loaded[c.type] = uint8_t(c.loaded);
        const bool can = c.loadedAfter != c.loaded;
        EXPECT_EQ(CanCombine(inv(), clip, w), can);
        EXPECT_EQ(Combine(inv(), clip, w), can ? w : -1);
        EXPECT_EQ(inv().entries[w].loaded[c.type], c.loadedAfter);
        EXPECT_EQ(inv().entryCount, c.clipAfter < 0 ? 1 : 2);
        if (c.clipAfter >= 0) { EXPECT_EQ(inv().entries[clip].count, c.clipAfter); }
    }

    // A recipe: a definition whose components are exactly the two items, in either order.
    QenMap& map = *demo;
    const int32_t charge = Item("Charge"), trigger = Item("Remote trigger");
    ItemDef bomb = map.m_items[size_t(Item("Satchel charge"))];
    std::strcpy(reinterpret_cast<char*>(bomb.words + kItemDefNameWord), "Rigged charge");
    bomb.list = {uint32_t(trigger), uint32_t(charge)};
    map.m_items.push_back(bomb);
    const int32_t rigged = int32_t(map.m_items.size()) - 1;
    struct Recipe {
        const char *a, *b;
        int32_t result;
    } recipes[] = {{"Charge", "Remote trigger", rigged}, {"Remote trigger", "Charge", rigged}, {"Charge", "ZEPT", -1}};
    for (const Recipe& r : recipes) {
        SCOPED_TRACE(std::string(r.a) + " + " + r.b);
        inv().Clear(&g_Player);
        const int32_t a = Entry(r.a, 1), b = Entry(r.b, 1);
        EXPECT_EQ(FindRecipe(inv().entries[a].item, inv().entries[b].item), r.result);
        const int32_t e = Combine(inv(), a, b);
        if (r.result < 0) {
            EXPECT_EQ(e, -1);
            EXPECT_EQ(inv().entryCount, 2);
        } else {
            ASSERT_EQ(inv().entryCount, 1);
            EXPECT_EQ(e, 0);
            EXPECT_EQ(inv().entries[0].item, r.result);
        }
    }
    map.m_items.pop_back();
}

// A recipe's result and the parts of a broken item are placed at the player (the queue takes the asset itself,
// at her place, in the region under her) and picked up, out of play in her hands; unplaced, they are carried alone.
TEST_F(InventoryTest, NewItemsArePlacedAtThePlayerAndPickedUp) {
    QenMap& map = *demo;
    const BGContentServices savedQueue = g_BGContentServices;
    static std::vector<std::pair<int32_t, Vec4>> s_spawned;
    static int32_t s_next;
    static std::vector<int32_t> s_hidden;
    s_spawned.clear(), s_hidden.clear();
    s_next = 3;
    g_BGContentServices.spawnContent = [](ZWMap&, int32_t asset, const Vec4& at, const Vec4& a, const Vec4& b, uint32_t) {
        EXPECT_EQ(a.x * b.y, 1.0f) << "the identity orientation";
        s_spawned.push_back({asset, at});
        return s_next++;
    };
    g_PlayerServices.hideContent = [](int32_t c) { s_hidden.push_back(c); };
    const int32_t charge = Item("Charge"), trigger = Item("Remote trigger");
    ItemDef bomb = map.m_items[size_t(Item("Satchel charge"))];
    bomb.list = {uint32_t(trigger), uint32_t(charge)};
    map.m_items.push_back(bomb);
    const int32_t rigged = int32_t(map.m_items.size()) - 1;
    // The act's charge, trigger and the new result name no asset: the map's list gives them the first three listed.
    ASSERT_GE(map.m_assetItems.size(), 3u);
    const size_t links = map.m_assetItems.size();
    const int32_t asset = int32_t(map.m_assetItems[0].first);
    for (const auto& [a, item] : {std::pair{0, rigged}, std::pair{1, charge}, std::pair{2, trigger}})
        map.m_assetItems.push_back({map.m_assetItems[size_t(a)].first, item});
    const ZWRect* room = map.GetRect(0);
    ASSERT_NE(room, nullptr);
    CActor actor{};
    actor.m_vPosition = MakeVec3((room->x1 + room->x2) * 0.5f, (room->y1 + room->y2) * 0.5f, room->top + 10.0f);
    g_Player.actor = &actor;
    const int32_t keptRegion = map.GetContent(3)->region;
    map.GetContent(3)->region = -2;

    const int32_t e = Combine(inv(), Entry("Charge", 1), Entry("Remote trigger", 1));
    ASSERT_EQ(inv().entryCount, 1);
    EXPECT_EQ(inv().entries[e].item, rigged);
    EXPECT_EQ(inv().entries[e].content, 3) << "the placed item is the entry's";
    ASSERT_EQ(s_spawned.size(), 1u);
    EXPECT_EQ(s_spawned[0].first, asset);
    EXPECT_EQ(s_spawned[0].second.x, actor.m_vPosition.x);
    EXPECT_EQ(s_spawned[0].second.z, actor.m_vPosition.z);
    EXPECT_EQ(map.GetContent(3)->region, map.GetRegionAtFocus(actor.m_vPosition));
    EXPECT_EQ(s_hidden, std::vector<int32_t>{3}) << "picked up: out of play";

    // Broken apart, both parts are placed and picked up in turn.
    BreakApart(inv(), e);
    ASSERT_EQ(s_spawned.size(), 3u);
    EXPECT_EQ(s_hidden, (std::vector<int32_t>{3, 4, 5}));
    ASSERT_EQ(inv().entryCount, 2);
    EXPECT_EQ(inv().entries[0].content, 4);
    EXPECT_EQ(inv().entries[1].content, 5);

    // A casing whose parts with it are a definition's components becomes that item.
    inv().Clear(&g_Player);
    const int32_t card = Item("Key card");
    int32_t cardContent = -1;
    for (int32_t i = 0; i < map.GetContentCount() && cardContent < 0; ++i)
        if (map.AssetItemIndex(map.GetAssetOfKind(5, map.GetContent(i)->assetRef)) == card) cardContent = i;
    ASSERT_GT(cardContent, 0);
    ItemDef kit = map.m_items[size_t(Item("Demolition kit"))];
    kit.list = {uint32_t(card), uint32_t(Item("Demolition kit"))};
    map.m_items.push_back(kit);
    const int32_t keyed = int32_t(map.m_items.size()) - 1;
    map.m_assetItems.push_back({map.m_assetItems[0].first, keyed});
    ZWContent* box = map.GetContent(0);
    const ZWContent keptBox = *box;
    std::memset(box->liveValues, 0, sizeof box->liveValues);
    const int32_t casing = inv().Add(0, Item("Demolition kit"));
    inv().entries[casing].count = 1;
    const int32_t part = inv().Add(cardContent, card);
    inv().entries[part].count = 1;
    const int32_t made = AddPartToContainer(inv(), part, casing);
    ASSERT_EQ(inv().entryCount, 1) << "the casing and the part are gone";
    EXPECT_EQ(made, 0);
    EXPECT_EQ(inv().entries[0].item, keyed);
    EXPECT_EQ(inv().entries[0].content, s_next - 1) << "placed and picked up";
    *box = keptBox;
    map.m_items.pop_back();
    map.m_assetItems.pop_back();

    // Without the player there is nowhere to place it: the result is carried without an item.
    g_Player.actor = nullptr;
    inv().Clear(&g_Player);
    const int32_t alone = Combine(inv(), Entry("Charge", 1), Entry("Remote trigger", 1));
    EXPECT_EQ(inv().entries[alone].content, -1);
    EXPECT_EQ(s_spawned.size(), 4u);
    map.GetContent(3)->region = keptRegion;
    map.m_assetItems.resize(links);
    map.m_items.pop_back();
    g_BGContentServices = savedQueue;
}

TEST_F(InventoryTest, ACasingRefusesASixthPart) {
    // The casing and its parts stand on the act's content records (the parts' own records are not read).
    QenMap& map = *demo;
    ASSERT_GE(map.GetContentCount(), 7);
    ZWContent* box = map.GetContent(0);
    const uint32_t kept[4] = {box->liveValues[0], box->liveValues[1], box->liveValues[2], box->liveValues[3]};
    std::memset(box->liveValues, 0, sizeof box->liveValues);
    const int32_t casing = inv().Add(0, Item("Demolition kit"));
    inv().entries[casing].count = 1;
    for (int32_t part = 1; part <= 6; ++part) {
        SCOPED_TRACE(part);
        const int32_t e = inv().Add(part, Item("Charge"));
        inv().entries[e].count = 1;
        const int32_t at = AddPartToContainer(inv(), e, casing);
        EXPECT_EQ(at, part <= 5 ? casing : -1);
        EXPECT_EQ(CasingPartCount(*box), part <= 5 ? part : 5);
        EXPECT_EQ(inv().entryCount, part <= 5 ? 1 : 2);  // a refused part keeps its entry
        if (part > 5) RemoveEntry(inv(), e);
    }
    // Put in order by kind: the same five, each once.
    int32_t seen = 0;
    for (int32_t i = 0; i < 5; ++i) seen |= 1 << CasingPart(*box, i);
    EXPECT_EQ(seen, 0x3E);
    std::memcpy(box->liveValues, kept, sizeof kept);
}

TEST_F(InventoryTest, ABlockRestoresTheInventoryIntoAFreshState) {
    const int32_t w = Entry("Pistol", 0), z = Entry("ZEPT", 1);
    inv().stock[0] = 20;
    inv().entries[w].loaded[0] = 5;
    inv().ammoEverPickedUp = 0x5u;
    AssignQuickSlot(inv(), w, 0);
    const std::vector<uint8_t> block = WriteBlock(inv(), kStartWithWeapon | kStartWithDevice);
    ASSERT_EQ(block.size(), kBlockFixedBytes + 2 * kItemRecordBytes);
    const Inventory before = inv();

    inv().Clear(&g_Player);
    std::string error;
    ASSERT_EQ(ReadBlock(inv(), block.data(), block.size(), &error), block.size()) << error;
    EXPECT_TRUE(InventoryRebuilt());
    EXPECT_TRUE(queued.empty()) << "items never placed come back at once";
    ASSERT_EQ(inv().entryCount, 2) << "the records gave the weapon and the device: the flags add none";
    for (int32_t e : {w, z}) {
        EXPECT_EQ(inv().entries[e].item, before.entries[e].item);
        EXPECT_EQ(inv().entries[e].count, before.entries[e].count);
    }
    EXPECT_EQ(inv().stock[0], 25) << "the magazine's cartridges come back as reserve";
    EXPECT_EQ(inv().entries[w].loaded[0], 0);
    EXPECT_EQ(inv().ammoEverPickedUp, 0x5u);
    EXPECT_EQ(inv().currentQuickSlot, -1);
    EXPECT_EQ(StartingItemFlags(), kStartWithWeapon | kStartWithDevice);
}

TEST_F(InventoryTest, ARestoreWithAMissingAssetRebuildsTheRestAndReportsIt) {
    const int32_t card = Item("Key card"), zept = Item("ZEPT");
    const int32_t cardAsset = int32_t(LiveItemAt(card)->words[0]), missing = 0x0000FFF0;
    // The key card's entry is there at once, in its record's place, without content until the queue makes it (the
    // entries waited for it before: a checkpoint's block written meanwhile lost it); the queue's failure to make it
    // takes the entry away again.
    struct Case {
        const char* what;
        bool refused;  // the content queue refuses every request
        int32_t made;  // the content the queue's completion gives (-1 none made)
        size_t lost;
        int32_t entries;
    } cases[] = {{"an asset not in the act", false, 3, 1, 2},
                 {"and the card never made", false, -1, 2, 1},
                 {"and a full queue", true, -1, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        inv().Clear(&g_Player);
        queued.clear();
        refuse = c.refused;
        const std::vector<uint8_t> block = Block(0, {{cardAsset, -1, -1, 1}, {missing, -1, -1, 1}, {-1, -1, zept, 1}}, 7);
        ASSERT_EQ(ReadBlock(inv(), block.data(), block.size()), block.size());
        ASSERT_GE(LostRecreations().size(), 1u);
        EXPECT_EQ(LostRecreations()[0], c.refused ? cardAsset : missing);
        EXPECT_TRUE(InventoryRebuilt());
        if (!c.refused) {
            ASSERT_EQ(inv().entryCount, 2) << "the entries are there at once";
            EXPECT_EQ(inv().entries[0].item, card);
            EXPECT_EQ(inv().entries[0].content, -1) << "the key card is still being made";
            // Written meanwhile, the block still names the card's asset in its record.
            const std::vector<uint8_t> meanwhile = WriteBlock(inv(), 0);
            int32_t named = 0;
            ASSERT_GE(meanwhile.size(), 12u);
            std::memcpy(&named, meanwhile.data() + 8, sizeof named);
            EXPECT_EQ(named, cardAsset);
            ASSERT_EQ(queued.size(), 1u);
            EXPECT_EQ(queued[0].asset, cardAsset);
            OnItemRecreated(queued[0].user, c.made);
            OnItemRecreated(queued[0].user, 4);  // a second completion of the same request changes nothing
        }
        EXPECT_EQ(LostRecreations().size(), c.lost);
        ASSERT_EQ(inv().entryCount, c.entries);
        EXPECT_EQ(inv().entries[c.entries - 1].item, zept);
        if (c.made >= 0) {
            EXPECT_EQ(inv().entries[0].item, card);
            EXPECT_EQ(inv().entries[0].content, c.made);
        }
        EXPECT_EQ(inv().stock[0], 7);
    }
}

TEST_F(InventoryTest, DamagedBlocksAreClampedOrRefused) {
    const int32_t pistol = Item("Pistol"), zept = Item("ZEPT");
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        size_t taken;  // 0: refused, the inventory unchanged
        int32_t entries, reserve0;
    } cases[] = {
        {"short", std::vector<uint8_t>(83, 0), 0, 1, 3},
        {"more items named than bytes", Block(0, {{-1, -1, zept, 1}}, 5, 1000), kBlockFixedBytes + kItemRecordBytes, 1, 5},
        {"a negative reserve", Block(0, {}, -40), kBlockFixedBytes, 0, 0},
        {"a huge reserve", Block(0, {}, 1 << 30), kBlockFixedBytes, 0, kMaxReserveCount},
        {"two weapons", Block(0, {{-1, -1, pistol, 0}, {-1, -1, pistol, 0}}, 1), kBlockFixedBytes + 2 * kItemRecordBytes,
         1, 1},
        {"a negative stack", Block(0, {{-1, -1, zept, -5}}, 1), kBlockFixedBytes + kItemRecordBytes, 1, 1},
        // Both at once: the device, and the pistol, whose definition names its model's asset, whose content the
        // queue makes anew (the entries waited for it before, 0 until then).
        {"starting items without records", Block(kStartWithWeapon | kStartWithDevice, {}, 1), kBlockFixedBytes, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        inv().Clear(&g_Player);
        Entry("ZEPT", 1);
        inv().stock[0] = 3;
        std::string error;
        EXPECT_EQ(ReadBlock(inv(), c.block.data(), c.block.size(), &error), c.taken);
        EXPECT_EQ(error.empty(), c.taken != 0);
        EXPECT_EQ(inv().entryCount, c.entries);
        EXPECT_EQ(inv().stock[0], c.reserve0);
        for (int32_t e = 0; e < inv().entryCount; ++e) EXPECT_GE(inv().entries[e].count, 0);
    }
}

// Through the game's save path: the player's section in a checkpoint blob carries the inventory's block, and a
// restore into a fresh inventory gives the same entries (items never placed come back at once), the reserve with
// the magazine's cartridges in it, and the picked-up flags; the section is 224 bytes and 44 a carried item.
TEST_F(InventoryTest, TheCheckpointRestoresTheInventoryIntoAFreshState) {
    ClearCheckpointSections();
    SetCheckpointMapIdentity(1, 2);
    ASSERT_EQ(InstallPlayerCheckpoint(), 1);
    // No objectives or collectables in the section (other suites of this process may have left theirs).
    std::memset(&g_Player.objectives, 0, sizeof g_Player.objectives);
    g_Player.objectives.currentObjective = -1;
    std::memset(&g_Player.collectables, 0, sizeof g_Player.collectables);
    g_Player.collectables.head = -1;
    const QenInventory* set = nullptr;
    for (const QenInventory& i : demo->m_inventories)
        if (std::string(i.name) == kPlayerStartingSet) set = &i;
    ASSERT_NE(set, nullptr);
    GiveStartingSet(inv(), *set);
    inv().ammoEverPickedUp = 0x1u;
    const int32_t w = FindWeaponEntry(inv());
    ASSERT_GE(w, 0);
    inv().entries[w].loaded[0] = 9;  // three shots fired
    const Inventory before = inv();
    std::vector<uint8_t> blob;
    ASSERT_EQ(WriteCheckpointBlob(blob), 1);
    EXPECT_EQ(LastPlayerSectionBytes(), 224u + 44u * uint32_t(before.entryCount));

    inv().Clear(&g_Player);
    ASSERT_EQ(ReadCheckpointBlob(blob.data(), uint32_t(blob.size())), 1);
    ClearCheckpointSections();
    EXPECT_TRUE(InventoryRebuilt());
    ASSERT_EQ(inv().entryCount, before.entryCount);
    for (int32_t e = 0; e < before.entryCount; ++e) {
        EXPECT_EQ(inv().entries[e].item, before.entries[e].item) << e;
        EXPECT_EQ(inv().entries[e].count, before.entries[e].count) << e;
    }
    EXPECT_EQ(inv().stock[0], before.stock[0] + 9) << "the magazine comes back as reserve";
    EXPECT_EQ(inv().entries[FindWeaponEntry(inv())].loaded[0], 0);
    EXPECT_EQ(inv().ammoEverPickedUp, 0x1u);
    EXPECT_EQ(StartingItemFlags(), kStartWithWeapon | kStartWithDevice);
}

// The act's starting set "Player Default": the pistol in slot 0 with a magazine filled from the set's two clips,
// the ZEPT in slot 1, the mask, the spare air tank counted, the starting-item flags of what it gave.
TEST_F(InventoryTest, TheStartingSetIsPlayerDefault) {
    const int32_t set = FindInventorySet(kPlayerStartingSet);
    ASSERT_GE(set, 0);
    g_Player.spareAirTanks = 0;
    EXPECT_EQ(GiveStartingSet(inv(), demo->m_inventories[size_t(set)]), 5);
    ASSERT_EQ(inv().entryCount, 3);
    const int32_t pistol = inv().QuickSlotEntry(0), zept = inv().QuickSlotEntry(1);
    ASSERT_GE(pistol, 0);
    ASSERT_GE(zept, 0);
    EXPECT_EQ(inv().entries[pistol].item, Item("Pistol"));
    EXPECT_EQ(inv().entries[zept].item, Item("ZEPT"));
    EXPECT_EQ(inv().entries[pistol].loaded[0], 12);
    EXPECT_EQ(inv().stock[0], 12);
    EXPECT_EQ(inv().equipFlags & 0x4u, 0x4u) << "the mask";
    EXPECT_EQ(g_Player.spareAirTanks, 1);
    EXPECT_EQ(StartingItemFlags(), kStartWithWeapon | kStartWithDevice);
    EXPECT_EQ(inv().currentQuickSlot, -1) << "nothing in hand";
}

// The pistol's shots spend the inventory's magazine; a reload moves the reserve into it; with both empty the
// trigger dry-fires.
TEST_F(InventoryTest, ThePistolFiresFromTheMagazineAndReloadsFromTheReserve) {
    CActor actor{};
    actor.m_iAmmoKind = 0;
    actor.m_iWeaponKind = 7;
    g_Player.actor = &actor;
    g_Player.fireEnable = 1;
    g_Player.fireBlock = 0;
    g_Player.refireTimer = 0.0f;
    const int32_t w = Entry("Pistol", 0);
    g_Player.UpdateAmmoModeDefs();
    struct Step {
        const char* what;
        int32_t loaded, reserve;  // before
        bool reload;              // a reload instead of a shot
        int answer;
        int32_t loadedAfter, reserveAfter;
    } steps[] = {
        {"a shot spends one round", 12, 5, false, 1, 11, 5},
        {"a reload tops the magazine up from the reserve", 3, 5, true, 0, 8, 0},
        {"a reload with more in the reserve than room", 10, 20, true, 0, 12, 18},
        {"an empty magazine with rounds in reserve does not fire", 0, 5, false, 0, 0, 5},
        {"an empty magazine and reserve dry-fire", 0, 0, false, 0, 0, 0},
    };
    for (const Step& k : steps) {
        inv().entries[w].loaded[0] = uint8_t(k.loaded);
        inv().stock[0] = k.reserve;
        g_Player.fireEnable = 1;
        g_Player.fireBlock = 0;
        if (k.reload) {
            ASSERT_NE(g_PlayerServices.reloadFromStock, nullptr);
            g_PlayerServices.reloadFromStock(inv(), 0, w);
        } else {
            EXPECT_EQ(g_Player.SpendPistolRound(), k.answer) << k.what;
        }
        EXPECT_EQ(inv().entries[w].loaded[0], k.loadedAfter) << k.what;
        EXPECT_EQ(inv().stock[0], k.reserveAfter) << k.what;
        // The HUD's counts read the same magazine and reserve.
        EXPECT_EQ(g_ScriptGameOwners.player.ammoInClip(0), k.loadedAfter) << k.what;
        EXPECT_EQ(g_ScriptGameOwners.inventory.totalAmmo(0), k.loadedAfter + k.reserveAfter) << k.what;
    }
    int32_t clip = 0, max = 0;
    ASSERT_TRUE(g_ScriptGameOwners.player.ammoDefinition(0, &clip, &max));
    EXPECT_EQ(clip, 12);
    EXPECT_EQ(max, 48);
    EXPECT_FALSE(g_ScriptGameOwners.player.ammoDefinition(9, &clip, &max));
    inv().Clear(&g_Player);
    EXPECT_EQ(g_ScriptGameOwners.player.ammoInClip(0), -1) << "no weapon entry";
    g_Player.actor = nullptr;
}

// The held pistol's reload as the reload states run it: the guards that start one (by the bound button, and by
// themselves when the magazine is empty) read the held entry's magazine and the reserve; the reload tops the
// selected kind's magazine up from its reserve, leaves the other kinds' alone, and her actor's magazine follows.
TEST_F(InventoryTest, TheHeldPistolReloadsItsSelectedKindFromTheReserve) {
    CActor actor{};
    actor.m_iWeaponKind = 7;
    g_Player.actor = &actor;
    const int32_t w = Entry("Pistol", 0);
    actor.heldItem = w;
    g_Player.UpdateAmmoModeDefs();
    struct Case {
        const char* what;
        int32_t kind, loaded, reserve;
        int canReload, clipEmpty;
        int32_t loadedAfter, reserveAfter;
    } cases[] = {
        {"a full magazine does not reload", 0, 12, 10, 0, 0, 12, 10},
        {"a part-spent magazine takes what it lacks", 0, 3, 20, 1, 0, 12, 11},
        {"an empty magazine takes the reserve's last rounds", 0, 0, 5, 1, 1, 5, 0},
        {"an empty magazine and reserve: nothing to reload", 0, 0, 0, 0, 1, 0, 0},
        {"a kind of its own clip (heavy rounds, 6)", 2, 1, 9, 1, 0, 6, 4},
    };
    for (const Case& c : cases) {
        actor.m_iAmmoKind = c.kind;
        actor.m_iMagazineRounds = -1;
        for (int k = 0; k < Inventory::kAmmoKinds; ++k) inv().entries[w].loaded[k] = 0, inv().stock[k] = 0;
        inv().entries[w].loaded[c.kind] = uint8_t(c.loaded);
        inv().stock[c.kind] = c.reserve;
        const int other = c.kind == 0 ? 2 : 0;
        inv().entries[w].loaded[other] = 4;
        inv().stock[other] = 7;
        EXPECT_EQ(PlayerGuards::CanFastReload(), c.canReload) << c.what;
        EXPECT_EQ(PlayerGuards::IsClipEmpty(), c.clipEmpty) << c.what;
        PlayerCallbacks::ReloadAmmunition();
        EXPECT_EQ(inv().entries[w].loaded[c.kind], c.loadedAfter) << c.what;
        EXPECT_EQ(inv().stock[c.kind], c.reserveAfter) << c.what;
        EXPECT_EQ(inv().entries[w].loaded[other], 4) << c.what;
        EXPECT_EQ(inv().stock[other], 7) << c.what;
        EXPECT_EQ(actor.m_iMagazineRounds, c.loadedAfter != c.loaded ? c.loadedAfter : -1) << c.what;
        EXPECT_EQ(PlayerGuards::CanFastReload(), 0) << c.what << ": nothing more to take";
    }
    g_Player.actor = nullptr;
}

// Use and break apart over one table of entries: a consumable heals (at once, and over its seconds) and leaves its
// one component; a two-part item breaks into its parts; a single-component item and a plain one stay as they are.
TEST_F(InventoryTest, UseItemAndBreakApart) {
    QenMap& map = *demo;
    const size_t first = map.m_items.size();
    const int32_t charge = Item("Charge"), trigger = Item("Remote trigger");
    const auto add = [&](const char* name, uint32_t cls, std::vector<uint32_t> list, float heal, float overTime = 0.0f,
                         float seconds = 0.0f) {
        ItemDef d;
        d.words[0] = 0xFFFFFFFFu;
        std::strcpy(reinterpret_cast<char*>(d.words + kItemDefNameWord), name);
        d.words[kItemDefClassWord] = cls;
        d.words[kItemDefSoundWord] = 0xFFFFFFFFu;
        const float healing[3] = {heal, overTime, seconds};
        std::memcpy(&d.words[kItemDefSpecificWord + 2], healing, sizeof healing);
        d.list = std::move(list);
        map.m_items.push_back(d);
        return int32_t(map.m_items.size() - 1);
    };
    const int32_t medkit = add("Med kit", 0, {uint32_t(charge)}, 25.0f);
    const int32_t bandage = add("Bandage", 0, {}, 10.0f);
    const int32_t salve = add("Salve", 0, {}, 10.0f, 30.0f, 3.0f);
    const int32_t tonic = add("Tonic", 0, {}, 0.0f, 30.0f, 0.0f);
    const int32_t rigged = add("Rigged charge", 6, {uint32_t(trigger), uint32_t(charge)}, 0.0f);
    const int32_t single = add("Lone charge", 6, {uint32_t(charge)}, 0.0f);
    struct Case {
        const char* what;
        int32_t item, stack;
        bool use;  // else break apart
        float healthAfter;
        std::vector<int32_t> itemsAfter;  // the entries' items, in order
        float healthLater = 0.0f;          // after 4 s more of the vitals' step; 0: as healthAfter
    } cases[] = {
        {"a salve heals 10% at once and 30% more over 3 s", salve, 1, true, 0.6f, {}, 0.9f},
        {"a restoration without seconds heals nothing over time", tonic, 1, true, 0.5f, {}},
        {"a med kit heals 25% and leaves its charge", medkit, 1, true, 0.75f, {charge}},
        {"a stack of two bandages keeps one", bandage, 2, true, 0.6f, {bandage}},
        {"a charge is not used", charge, 1, true, 0.5f, {charge}},
        {"a rigged charge breaks into its trigger and charge", rigged, 1, false, 0.5f, {trigger, charge}},
        {"one component: nothing to break", single, 1, false, 0.5f, {single}},
        {"a plain item: nothing to break", charge, 1, false, 0.5f, {charge}},
    };
    CActor actor{};
    g_Player.actor = &actor;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        inv().Clear(&g_Player);
        actor.m_fHealth = 0.5f;
        const int32_t e = inv().Add(-1, c.item);
        inv().entries[e].count = c.stack;
        EXPECT_EQ(CanBreakApart(inv(), e), c.item == rigged);
        g_Player.dotSecondsLeft = g_Player.dotRate = 0.0f;
        if (c.use) UseItem(inv(), e);
        else BreakApart(inv(), e);
        EXPECT_FLOAT_EQ(actor.m_fHealth, c.healthAfter);
        for (int step = 0; step < 8; ++step) g_Player.UpdateDamageOverTime(0.5f);
        EXPECT_NEAR(actor.m_fHealth, c.healthLater > 0.0f ? c.healthLater : c.healthAfter, 1e-4f);
        std::vector<int32_t> items;
        for (int32_t i = 0; i < inv().entryCount; ++i) items.push_back(inv().entries[i].item);
        EXPECT_EQ(items, c.itemsAfter);
    }
    g_Player.actor = nullptr;
    map.m_items.resize(first);
}

// Devices on the act's content records: a casing with a charge and a remote trigger is complete, the trigger is
// its modifiable part (a remote one: not modifiable) and the charge its payload; a world container takes items up
// to five, never one flagged 0x10004; noise generators take the five noises in turn.
TEST_F(InventoryTest, DevicesPayloadsNoisesAndWorldContainers) {
    QenMap& map = *demo;
    ASSERT_GE(map.GetContentCount(), 8);
    std::vector<ZWContent> kept;
    for (int32_t i = 0; i < 8; ++i) kept.push_back(*map.GetContent(i));
    ZWContent* box = map.GetContent(0);
    std::memset(box->liveValues, 0, sizeof box->liveValues);
    // Content 0 is the casing's record; its item is the act's own (the crate's asset): read through the entry.
    const int32_t casing = inv().Add(0, Item("Demolition kit"));
    inv().entries[casing].count = 1;
    EXPECT_FALSE(IsDeviceComplete(*box));
    EXPECT_EQ(GetDevicePayload(inv(), casing), nullptr);
    // A world container: five items (contents 1..5), the sixth refused, one already inside accepted again.
    for (int32_t item = 1; item <= 6; ++item) EXPECT_EQ(PlaceIntoWorldContainer(inv(), 7, item), item <= 5) << item;
    EXPECT_TRUE(PlaceIntoWorldContainer(inv(), 7, 3)) << "already a child";
    EXPECT_FALSE(PlaceIntoWorldContainer(inv(), 0, 1)) << "only the container is carried";
    map.GetContent(6)->flags |= 0x10004u;
    std::memset(map.GetContent(6)->liveValues, 0, sizeof map.GetContent(6)->liveValues);
    EXPECT_FALSE(PlaceIntoWorldContainer(inv(), 6, 2)) << "flags 0x10004";
    for (int32_t i = 0; i < 8; ++i) *map.GetContent(i) = kept[size_t(i)];
    // The noise counter: 0..4, then 0 again.
    ResetNoiseSounds();
    std::vector<int32_t> noises;
    for (int i = 0; i < 6; ++i) noises.push_back(NextNoiseSound());
    EXPECT_EQ(noises, (std::vector<int32_t>{0, 1, 2, 3, 4, 0}));
    inv().Clear(&g_Player);
    ItemDef noise = map.m_items[size_t(Item("Charge"))];
    noise.words[kItemDefDeviceSubkindWord] = uint32_t(kNoiseGeneratorKind);
    map.m_items.push_back(noise);
    const int32_t generator = inv().Add(-1, int32_t(map.m_items.size() - 1));
    EXPECT_EQ(GetNoiseSoundCount(inv(), generator), 5);
    EXPECT_STREQ(GetNoiseSoundName(inv(), generator, 4), "Alarm");
    EXPECT_EQ(GetNoiseSoundName(inv(), generator, 5), nullptr);
    EXPECT_TRUE(IsModifiable(inv(), generator)) << "an incomplete noise generator";
    map.m_items.pop_back();
}

// The inventory screen's script functions on the owners the game installs: each entry's class answers its
// attribute, a noise generator is the panel's list of five noises whose chosen one the panel sets, and an entry's
// definition gives its kind and icons.
TEST_F(InventoryTest, TheScreensScriptFunctionsReadAndSetTheInventory) {
    QenMap& map = *demo;
    ASSERT_GE(map.GetContentCount(), 4);
    std::vector<ZWContent> kept;
    for (int32_t i = 0; i < 4; ++i) kept.push_back(*map.GetContent(i));
    ItemDef noise = map.m_items[size_t(Item("Charge"))];
    noise.words[kItemDefDeviceSubkindWord] = uint32_t(kNoiseGeneratorKind);
    map.m_items.push_back(noise);
    // Entries 1..4 on contents 1..4 (a script's entry needs a content record): pistol, charge, key card, generator.
    const int32_t items[] = {Item("Pistol"), Item("Charge"), Item("Key card"), int32_t(map.m_items.size() - 1)};
    for (int32_t i = 0; i < 4; ++i) {
        inv().entries[inv().Add(i + 1, items[i])].count = 1;
        std::memset(map.GetContent(i + 1)->liveValues, 0, sizeof map.GetContent(i + 1)->liveValues);
    }
    const ScriptGameOwners savedOwners = g_ScriptGameOwners;
    ScriptGameOwners::Inventory& o = g_ScriptGameOwners.inventory;
    InstallInventory();
    ResetScriptRunner(g_ScriptRunner, nullptr);
    g_LuaManager.scriptFuncDefCount = 0;
    g_ScriptServices.registerGlobalGameFuncs = RegisterGameScriptFunctions;
    ASSERT_EQ(LuaManager::Init(), 1);
    RegisterGameScriptFunctions();
    const auto run = [](const std::string& text) { return RunScriptForResult("screen.lua", text); };
    struct Case {
        const char* script;  // sets r
        std::string expected;
    } cases[] = {
        {"local b = script_GetInventoryItemAttributeBool r = tostring(b(1, 'isWeapon')) .. tostring(b(2, 'isWeapon')) "
         ".. tostring(b(2, 'isComponent')) .. tostring(b(1, 'isComponent'))",
         "truefalsetruefalse"},
        {"r = script_GetInventoryItemAttributeInt(1, 'weaponType') .. ' ' .. "
         "script_GetInventoryItemAttributeInt(1, 'ammoAmount')",
         "7 1"},  // the ammunition amount is the stack count
        {"r = script_GetInventoryItemAttribute(4, 'modifyType') .. script_GetInventoryItemAttribute(2, 'modifyType')",
         "ListNumber"},
        {"r = tostring(script_GetInventoryItemAttributeBool(4, 'isModifiable')) .. "
         "tostring(script_GetInventoryItemAttributeBool(3, 'isModifiable'))",
         "truefalse"},
        {"r = script_GetModifyListItemLabel(4, 5) .. ' ' .. script_GetModifyAttributeFloat(4, 'listNum') .. ' ' .. "
         "script_GetModifyAttributeFloat(2, 'listNum') .. ' ' .. tostring(script_GetModifyListItemLabel(2, 5))",
         "Alarm 5 0 nil"},
        {"script_SetModifyAttributeFloat(4, 'listVal', 3.7) script_SetModifyAttributeFloat(2, 'listVal', 2) "
         "r = script_GetModifyAttributeFloat(4, 'listVal') .. ' ' .. script_GetModifyAttributeFloat(2, 'listVal')",
         "3 0"},  // truncated; a charge is no list
        {"r = script_GetModifyAttribute(4, 'label') .. '|' .. script_GetModifyAttribute(4, 'units')", "Noise Generator|"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.script), c.expected) << c.script;
    static std::string s_calls;
    s_calls.clear();
    g_PlayerServices.callMovie = [](const char* movie, const char*, const char* function, const char* signature,
                                    const PlayerCallValue* values, int32_t count) {
        s_calls += std::string(movie) + " " + function + " " + signature + " " +
                   std::to_string(count > 0 ? values[0].number : -1);
    };
    run("script_OpenInventory() r = 0");
    EXPECT_EQ(s_calls, "flash\\hud_fullscreen SetInventoryMode b 1");
    EXPECT_EQ(map.GetContent(4)->liveValues[2], 3u) << "the generator's noise is the one the panel set";
    EXPECT_STREQ(GetNoiseSoundName(inv(), 3, int32_t(map.GetContent(4)->liveValues[2])), "Beep 3");
    int32_t kind = -1, sub = -1;
    EXPECT_FALSE(o.triggerDef(1, &kind, &sub)) << "a charge alone has no trigger";
    EXPECT_TRUE(o.itemDef(3, &kind, &sub));
    EXPECT_EQ(kind * 100 + sub, 5 * 100 + kNoiseGeneratorKind);
    LuaManager::Shutdown();
    ResetScriptRunner(g_ScriptRunner, nullptr);
    g_ScriptServices.registerGlobalGameFuncs = nullptr;
    g_ScriptGameOwners = savedOwners;
    for (int32_t i = 0; i < 4; ++i) *map.GetContent(i) = kept[size_t(i)];
    map.m_items.pop_back();
}

}  // namespace
