// The item table on the demo act as the map tool writes it: its weapons, ammunition, classes and the soldiers'
// cartridges and magazines; the look-ups by name, class, kinds and asset; damaged item sections refused with their
// message, by the section reader and by the act's loader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/acts.h"
#include "gameplay/item_table.h"
#include "tests/support/regression_inputs.h"
#include "world/game_map.h"
#include "world/sections/demo_act.h"
#include "world/sections/item_section.h"
#include "world/sections/map_data.h"
#include "world/sections/word_stream.h"

namespace {

float F(const ItemDef& d, int word) { return WordAsFloat(d.words[word]); }
std::string Name(const ItemDef& d) { return reinterpret_cast<const char*>(d.words + kItemDefNameWord); }

class ItemTable : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        act = ZWMakeDemoActFile();
        demo = Load(act);
    }
    static void TearDownTestSuite() { demo.reset(); }
    static std::unique_ptr<QenMap> Load(const std::vector<uint8_t>& bytes, ZWMapDataStatus* status = nullptr) {
        auto map = std::make_unique<QenMap>();
        MapLoadActivating = 1;
        const ZWMapDataStatus st = ZWLoadActData(*map, bytes.data(), bytes.size());
        MapLoadActivating = 0;
        if (status) *status = st;
        map->SelectArea(0);
        return map;
    }
    const ItemDef& At(int32_t i) {
        const ItemDef* d = ItemAt(demo.get(), i);
        EXPECT_NE(d, nullptr) << i;
        static const ItemDef none;
        return d ? *d : none;
    }
    static std::vector<uint8_t> act;
    static std::unique_ptr<QenMap> demo;
};
std::vector<uint8_t> ItemTable::act;
std::unique_ptr<QenMap> ItemTable::demo;

TEST_F(ItemTable, TheDemoActsSectionCarriesItsWeaponsAmmunitionAndClasses) {
    ASSERT_NE(demo, nullptr);
    const QenMap& m = *demo;
    // Weapons by their ammunition and weapon kinds: range (m), pellets, widest spread, magazine.
    struct Weapon {
        int32_t ammo, weapon;
        const char* name;
        float range;
        uint32_t pellets;
        float spread;
        uint32_t magazine;
    } weapons[] = {{0, 7, "Pistol", 0.0f, 0, 5.0f, 12},
                   {2, 7, "Heavy rounds", 0.0f, 0, 8.0f, 6},
                   {int32_t(kDemoShellType), 6, "Soldier shotgun", 30.0f, 6, 6.0f, 8},
                   {0, 8, "Gun turret", 40.0f, 1, 2.0f, 5}};  // five a burst: room 3's turret
    for (const Weapon& w : weapons) {
        const int32_t i = FindAmmoItem(m, w.ammo, w.weapon);
        ASSERT_GE(i, 0) << w.name;
        const ItemDef& d = At(i);
        EXPECT_EQ(Name(d), w.name);
        EXPECT_EQ(F(d, kItemDefRangeWord), w.range) << w.name;
        EXPECT_EQ(d.words[kItemDefPelletWord], w.pellets) << w.name;
        EXPECT_EQ(F(d, kItemDefSpecificWord + 6), w.spread) << w.name;
        EXPECT_EQ(d.words[kItemDefClipSizeWord], w.magazine) << w.name;
    }
    // Ammunition kind 9 is any: the first weapon of the kind.
    EXPECT_EQ(FindAmmoItem(m, kAnyAmmoKind, 7), FindItemByName(m, "Pistol"));
    EXPECT_EQ(FindAmmoItem(m, 5, 8), -1);
    // Ammunition types and pick-up amounts.
    EXPECT_EQ(Name(At(FindAmmoDefOfType(m, 2))), "Heavy round box");
    EXPECT_EQ(At(FindAmmoDefOfType(m, 2)).words[kItemDefPickUpAmountWord], 6u);
    EXPECT_EQ(FindAmmoDefOfType(m, 8), -1);
    // Her rounds and the soldiers' shells: the cartridges a pick-up and their own type, the type of the weapon that
    // fires them (the word after the type holds no weapon kind in an ammunition record).
    const struct {
        const char* name;
        uint32_t perPickUp, type;
    } ammunition[] = {{"Pistol rounds", 7, 0}, {"Shotgun shells", 1, kDemoShellType}};
    for (const auto& a : ammunition) {
        const int32_t i = FindItemByName(m, a.name);
        ASSERT_GE(i, 0) << a.name;
        EXPECT_EQ(At(i).words[kItemDefPickUpAmountWord], a.perPickUp) << a.name;
        EXPECT_EQ(At(i).words[kItemDefAmmoTypeWord], a.type) << a.name;
        EXPECT_EQ(FindAmmoDefOfType(m, int32_t(a.type)), i) << a.name << ": the first of its type";
    }
    EXPECT_GE(FindAmmoItem(m, int32_t(kDemoShellType), 6), 0) << "the shells fit the shotgun";
    EXPECT_EQ(FindAmmoItem(m, int32_t(kDemoShellType), 7), -1) << "and no mode of her pistol";
    struct Class {
        int32_t itemClass;
        const char* first;
    } classes[] = {{kItemClassAmmunition, "Shotgun shells"}, {kItemClassDevice, "Satchel charge"},
                   {kItemClassMask, "Breathing mask"},       {kItemClassAirCapsule, "Spare air tank"},
                   {kItemClassBossPart, "Pyra grenade"},     {kItemClassHandHeld, "ZEPT"}};
    for (const Class& c : classes) EXPECT_EQ(Name(At(FindFirstItemOfClass(m, c.itemClass))), c.first) << c.itemClass;
    for (const char* name : {"Cartridge_AR", "Cartridge_SS", "Cartridge_AP", "Cartridge_RF", "Cartridge_HE",
                             "Magazine_AP", "Magazine_RF", "Magazine_HE"}) {
        const int32_t i = FindItemByName(m, name);
        ASSERT_GE(i, 0) << name;
        EXPECT_EQ(ItemClass(At(i)), kItemClassAmmunition) << name;
        EXPECT_EQ(At(i).words[kItemDefPickUpAmountWord], 0u) << name << ": spent, it holds nothing";
    }
    // What was read is what is written.
    const std::vector<uint8_t> section = ItemSectionBytes(m.m_items);
    EXPECT_NE(std::search(act.begin(), act.end(), section.begin(), section.end()), act.end());
}

TEST_F(ItemTable, LookUpsSkipPlaceholdersAndMatchNamesWithoutCase) {
    QenMap m;
    m.m_items = demo->m_items;
    // A placeholder ahead of everything, of every class and kind the searches ask for.
    ItemDef placeholder = m.m_items[size_t(FindItemByName(m, "Gun turret"))];
    std::memcpy(placeholder.words + kItemDefNameWord, "<Gun turret>", 13);
    m.m_items.insert(m.m_items.begin(), placeholder);
    struct Case {
        const char* name;
        const char* found;
    } cases[] = {{"gun TURRET", "Gun turret"}, {"PISTOL", "Pistol"}, {"cartridge_he", "Cartridge_HE"},
                 {"<gun turret>", nullptr},   {"Gun", nullptr},       {"Pistol ", nullptr}};
    for (const Case& c : cases) {
        const int32_t i = FindItemByName(m, c.name);
        if (!c.found) {
            EXPECT_EQ(i, -1) << c.name;
            continue;
        }
        ASSERT_GT(i, 0) << c.name;
        EXPECT_EQ(Name(m.m_items[size_t(i)]), c.found);
    }
    EXPECT_EQ(FindAmmoItem(m, 0, 8), FindItemByName(m, "Gun turret"));
    EXPECT_GT(FindFirstItemOfClass(m, kItemClassWeapon), 0);
    EXPECT_EQ(FindItemByName(m, nullptr), -1);
    // By index: the table's own records, nothing outside it.
    EXPECT_EQ(ItemAt(&m, 0), &m.m_items[0]);
    EXPECT_EQ(ItemAt(&m, int32_t(m.m_items.size())), nullptr);
    EXPECT_EQ(ItemAt(&m, -1), nullptr);
    EXPECT_EQ(ItemAt(nullptr, 0), nullptr);
    // An empty table finds nothing.
    m.m_items.clear();
    EXPECT_EQ(FindItemByName(m, "Pistol"), -1);
    EXPECT_EQ(FindFirstItemOfClass(m, kItemClassWeapon), -1);
    EXPECT_EQ(FindAmmoItem(m, kAnyAmmoKind, 7), -1);
    EXPECT_EQ(FindAmmoDefOfType(m, 0), -1);
}

TEST_F(ItemTable, AnAssetsDefinitionGivesItsClassTests) {
    QenMap& m = *demo;
    // The crate asset (group 0, the first of its kind-5 assets) is the act's first definition, a container.
    const int32_t crate = FindItemAssetRef(m, m.GetAssetGroup(0)->name, "crate");
    ASSERT_EQ(crate, 0);
    const ZWAsset* asset = m.GetAssetOfKind(5, crate);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(GetAssetItemRecord(m, asset), &m.m_items[0]);
    EXPECT_TRUE(IsItemAssetOfClass(m, asset, kItemClassContainer));
    EXPECT_FALSE(IsItemAssetOfClass(m, asset, kItemClassWeapon));
    EXPECT_FALSE(CanHoldAsEntry(m, asset));
    EXPECT_FALSE(IsItemAssetOfClass(m, nullptr, kItemClassContainer));
    EXPECT_EQ(GetItemDefOfContent(m, nullptr), nullptr);
    EXPECT_EQ(FindItemAssetRef(m, m.GetAssetGroup(0)->name, "no such asset"), -1);
    // The asset's ordinal among its group's item assets: the figure's box is the second.
    EXPECT_EQ(FindItemAssetRef(m, m.GetAssetGroup(0)->name, "figure_box"), 1);
    // The key card's asset leads back to its definition, of class 4: not an entry of its own.
    const int32_t key = FindItemByName(m, "Key card");
    ASSERT_GE(key, 0);
    const ZWAsset* card = m.GetAssetOfKind(5, int32_t(m.m_items[size_t(key)].words[0]));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(GetAssetItemRecord(m, card), &m.m_items[size_t(key)]);
    EXPECT_TRUE(IsItemAssetOfClass(m, card, kItemClassTrigger));
    EXPECT_FALSE(CanHoldAsEntry(m, card));
    // What the crate's definition would have to be to become an entry: a weapon of kind 7 (not one of kind 3, which
    // characters fire), a hand-held device or a breath mask.
    const ItemDef saved = m.m_items[0];
    struct Entry {
        int32_t itemClass, weaponKind;
        bool entry;
    } entries[] = {{kItemClassWeapon, 7, true},     {kItemClassWeapon, 3, false}, {kItemClassHandHeld, 0, true},
                   {kItemClassMask, 0, true},       {kItemClassAmmunition, 7, false}, {kItemClassStory, 0, false}};
    for (const Entry& e : entries) {
        m.m_items[0].words[kItemDefClassWord] = uint32_t(e.itemClass);
        m.m_items[0].words[kItemDefWeaponKindWord] = uint32_t(e.weaponKind);
        EXPECT_EQ(CanHoldAsEntry(m, asset), e.entry) << e.itemClass << " " << e.weaponKind;
    }
    m.m_items[0] = saved;
}

TEST_F(ItemTable, DamagedSectionsAreRefusedWithTheirMessage) {
    const std::vector<uint8_t> good = ItemSectionBytes(demo->m_items);
    const size_t n = demo->m_items.size();
    ASSERT_GT(n, 2u);
    auto put = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    struct Case {
        const char* what;
        void (*damage)(std::vector<uint8_t>&, size_t n, decltype(put)&);
        const char* message;
    } cases[] = {
        {"a count past the section", [](auto& b, size_t, auto& p) { p(b, 0, 0x0FFFFFFFu); },
         "Item table: 268435455 definitions do not fit in the section"},
        {"the first block's components past the section", [](auto& b, size_t, auto& p) { p(b, 4 + 316, 0x7FFFFFFFu); },
         "Item table: definition 0 has 2147483647 components, more than the section holds"},
        {"a block's components that eat the later blocks", [](auto& b, size_t, auto& p) { p(b, 4 + 316, 120u); },
         "Item table: definition 0 has 120 components, more than the section holds"},
        {"the section cut inside its last block", [](auto& b, size_t, auto&) { b.resize(b.size() - 4); },
         "Item table: definition"},
        {"the section cut to its count", [](auto& b, size_t, auto&) { b.resize(4); }, "definitions do not fit"},
        {"no count at all", [](auto& b, size_t, auto&) { b.clear(); }, "Item table: 0 definitions do not fit"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.damage(bytes, n, put);
        ZWWordReader r(bytes.data(), bytes.size());
        std::vector<ItemDef> items(1);
        std::string message;
        EXPECT_FALSE(ReadItemSection(r, items, &message)) << c.what;
        EXPECT_FALSE(r.Ok()) << c.what;
        EXPECT_TRUE(items.empty()) << c.what;
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    }
    ZWWordReader r(good.data(), good.size());
    std::vector<ItemDef> items;
    EXPECT_TRUE(ReadItemSection(r, items));
    EXPECT_EQ(items.size(), n);
    EXPECT_EQ(r.RemainingBytes(), 0u);

    // In the act, the loader refuses the map data and says what was damaged.
    std::vector<uint8_t> bad = act;
    const auto at = std::search(bad.begin(), bad.end(), good.begin(), good.end());
    ASSERT_NE(at, bad.end());
    put(bad, size_t(at - bad.begin()) + 4 + 316, 0x7FFFFFFFu);
    ConsoleCapture console;
    ZWMapDataStatus status;
    std::unique_ptr<QenMap> refused = Load(bad, &status);
    EXPECT_NE(status.code, kZWMapDataOk);
    EXPECT_TRUE(console.Saw("Item table: definition 0 has 2147483647 components")) << console.Take();
}

}  // namespace
