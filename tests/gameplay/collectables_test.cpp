// Collectables read from their XML: groups and members, collecting along the group chain, the completion awards
// (each once), the panels' queue, the refused over-full group and the bad document, and the checkpoint section.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gameplay/collectables.h"
#include "gameplay/rewards_install.h"
#include "script/game/game_function_owners.h"
#include "tests/support/regression_inputs.h"
#include "world/sections/demo_act.h"

namespace {

struct Recorder {
    std::vector<int32_t> scored;
    std::vector<std::pair<int32_t, int32_t>> panels;  // mode, id
    std::vector<std::string> unlocked;
    int medalSounds = 0;
};
Recorder* g_rec = nullptr;

// Ids 10 and 20 are groups; the completion awards 6037, 6041 and 6019 are records of the map as the game's are.
const char kDoc[] =
    "<collectable_group><type>JOURNAL</type><owner>Marra</owner><id>10</id>\n"
    "  <collectable><id>11</id><score>100</score><flags>17</flags><title>First</title></collectable>\n"
    "  <collectable><id>12</id><score>0</score><flags>17</flags></collectable>\n"
    "</collectable_group>\n"
    "<COLLECTABLE_GROUP><type>EBOOK</type><owner>Lio</owner><id>20</id>\n"
    "  <collectable><type>EMAIL</type><id>21</id><score>50</score><flags>1</flags><from>a</from><to>b</to></collectable>\n"
    "</COLLECTABLE_GROUP>\n"
    "<collectable><type>ITEM</type><id>30</id><score>200</score><flags>1</flags>"
    "<asset><group>props</group><name>crate</name></asset></collectable>\n"
    "<collectable><type>MEDAL</type><id>40</id><flags>1</flags></collectable>\n"
    "<collectable><type>MEDAL</type><id>41</id><flags>1</flags></collectable>\n"
    "<collectable><type>MEDAL</type><id>42</id><flags>1</flags></collectable>\n"
    "<collectable><type>JOURNAL</type><id>6037</id></collectable>\n"
    "<collectable><type>JOURNAL</type><id>6041</id></collectable>\n"
    "<collectable><type>JOURNAL</type><id>6019</id></collectable>\n"
    "<collectable><type>NOTE</type><id>50</id><score>9</score></collectable>\n";

class Collectables : public ::testing::Test {
protected:
    void SetUp() override {
        g_rec = &rec;
        saved = g_QenCollectableHooks;
        g_QenCollectableHooks = {[](const CollectableRecord& r) { g_rec->scored.push_back(r.id); },
                                 [](int32_t mode, int32_t id) { g_rec->panels.push_back({mode, id}); },
                                 [](const char* name) { g_rec->unlocked.push_back(name); },
                                 [] { ++g_rec->medalSounds; }};
        c.ClearMaps();
        c.SetCurrentMap(0);
        ASSERT_EQ(c.LoadMapBuffer(0, kDoc, sizeof kDoc - 1, "test.xml"), 1);
    }
    void TearDown() override {
        g_QenCollectableHooks = saved;
        c.ClearMaps();
        g_rec = nullptr;
    }
    const CollectableRecord& R(int32_t id) { return *c.FindById(id); }
    int Count(const std::vector<int32_t>& v, int32_t id) { return int(std::count(v.begin(), v.end(), id)); }

    QenCollectables& c = QenCollectables::Get();
    QenCollectableHooks saved{};
    Recorder rec;
};

TEST_F(Collectables, ReadsGroupsMembersAndTheirInheritedFields) {
    ASSERT_EQ(c.GetCount(), 13);
    const CollectableRecord& g = R(10);
    EXPECT_EQ(g.group, -1);
    ASSERT_EQ(g.memberCount, 2);
    EXPECT_EQ(c.GetRecord(g.members[0])->id, 11);
    EXPECT_EQ(R(11).group, c.FindIndex(10));
    // A member keeps the group's type and owner unless it names its own.
    EXPECT_EQ(R(12).type, kCollectableJournal);
    EXPECT_STREQ(R(12).owner, "Marra");
    EXPECT_EQ(R(21).type, kCollectableEmail);
    EXPECT_STREQ(R(21).owner, "Lio");
    EXPECT_STREQ(R(21).from, "a");
    EXPECT_STREQ(R(21).to, "b");
    EXPECT_STREQ(R(30).assetGroup, "props");
    EXPECT_EQ(R(30).sequence, -1);
    // An unknown type ends the record's reading: no id, no score.
    EXPECT_EQ(c.GetRecord(12)->type, 0u);
    EXPECT_EQ(c.GetRecord(12)->id, 0);
    EXPECT_EQ(c.FindIndex(50), -1);
    EXPECT_EQ(c.GetRecord(99), nullptr);
}

TEST_F(Collectables, CollectedOutOfOrderTheAwardsComeOnce) {
    // The keycard first, then the second journal member, the medals, the e-mail, the first member, and again.
    for (int32_t id : {30, 12, 40, 41, 21, 11, 11, 42, 30}) c.Award(id, 1);
    c.Collect(12);
    // The group follows its member: state 3 with the next sequence number.
    EXPECT_EQ(R(12).state, kCollectableCollected);
    EXPECT_EQ(R(10).state, kCollectableGroupStarted);
    EXPECT_GT(R(10).sequence, R(11).sequence);
    // Scored records with a score: once each through Award (the repeated Collect of 12 scores nothing: score 0).
    EXPECT_EQ(Count(rec.scored, 11), 1);
    EXPECT_EQ(Count(rec.scored, 30), 1);
    EXPECT_EQ(Count(rec.scored, 21), 1);
    EXPECT_EQ(Count(rec.scored, 12), 0);
    // 6041 when every item is collected (the keycard, first); 6037 for the first story record outside set 0x10
    // (the keycard again); 6019 once both flag-0x10 members are; each once.
    EXPECT_TRUE(c.IsCollected(6041) && c.IsCollected(6037) && c.IsCollected(6019));
    for (int32_t id : {6037, 6041, 6019})
        EXPECT_EQ(std::count(rec.panels.begin(), rec.panels.end(), std::make_pair(1, id)), 1) << id;
    // Two of three medals: "Honour"; all three: "Celebrated"; every story record: "Private Eye".
    EXPECT_GE(std::count(rec.unlocked.begin(), rec.unlocked.end(), "Honour"), 1);
    EXPECT_NE(std::find(rec.unlocked.begin(), rec.unlocked.end(), "Celebrated"), rec.unlocked.end());
    EXPECT_NE(std::find(rec.unlocked.begin(), rec.unlocked.end(), "Private Eye"), rec.unlocked.end());
    EXPECT_EQ(rec.medalSounds, 3);
    // The found list holds each flagged id once.
    EXPECT_EQ(Count(c.Found(), 11), 1);
    EXPECT_EQ(Count(c.Found(), 12), 1);
}

TEST_F(Collectables, HonourNeedsHalfTheMedalsRoundedUp) {
    c.Collect(40);
    EXPECT_TRUE(rec.unlocked.empty());
    c.Collect(41);
    EXPECT_EQ(rec.unlocked, std::vector<std::string>{"Honour"});
}

TEST_F(Collectables, QueuedPanelsShowTheLastFirstAndSortPutsTheLatestFirst) {
    c.Award(30, 2);
    c.Award(21, 2);
    EXPECT_EQ(c.PanelQueue(), (std::vector<int32_t>{30, 21}));
    EXPECT_EQ(c.ShowNextQueuedPanel(), 1);
    EXPECT_EQ(rec.panels.back(), std::make_pair(0, 21));
    EXPECT_TRUE(c.PanelQueue().empty());
    EXPECT_EQ(c.ShowNextQueuedPanel(), 0);
    c.Collect(40);
    ASSERT_EQ(c.Sort(kCollectableItem | kCollectableMedal | kCollectableEbook, nullptr, false), 3);
    EXPECT_EQ(c.Sorted(0).id, 40);
    // By state (4 before the e-mail's group at 3), then the later collection first.
    EXPECT_EQ(c.Sorted(1).id, 30);
    EXPECT_EQ(c.Sorted(2).id, 20);
    EXPECT_EQ(c.Sorted(5).id, 0);   // past the end: the empty record
}

TEST_F(Collectables, AnOverFullGroupKeepsThirtyTwoMembersAndSaysSo) {
    std::string doc = "<collectable_group><type>FACTFILE</type><id>1</id>";
    for (int i = 0; i < 35; ++i) doc += "<collectable><id>" + std::to_string(100 + i) + "</id></collectable>";
    doc += "</collectable_group>";
    ConsoleCapture console;
    ASSERT_EQ(c.LoadMapBuffer(0, doc.data(), doc.size(), "full.xml"), 1);
    EXPECT_EQ(c.GetCount(), 33);
    EXPECT_EQ(R(1).memberCount, CollectableRecord::kMaxMembers);
    EXPECT_EQ(c.FindIndex(132), -1);
    EXPECT_TRUE(console.Saw("Collectables: group 1 holds 32 members; 3 more refused"));
}

// The panels' "FactfileIconFrame": 2 plus the factfiles of other groups before the first factfile of the record's
// group, counted in the table's order (a group's own record is of the top level); 0 for no record.
TEST_F(Collectables, TheFactfileIconFrameCountsTheOtherGroupsFactfilesBeforeItsGroup) {
    const char doc[] =
        "<collectable><type>JOURNAL</type><id>1</id></collectable>\n"
        "<collectable_group><type>FACTFILE</type><id>10</id>\n"
        "  <collectable><id>11</id></collectable><collectable><id>12</id></collectable></collectable_group>\n"
        "<collectable><type>FACTFILE</type><id>20</id></collectable>\n"
        "<collectable_group><type>FACTFILE</type><id>30</id><collectable><id>31</id></collectable></collectable_group>\n";
    c.ClearMaps();
    c.SetCurrentMap(0);
    ASSERT_EQ(c.LoadMapBuffer(0, doc, sizeof doc - 1, "facts.xml"), 1);
    InstallGameplayRewards();
    const auto frame = [](int index) { return g_ScriptGameOwners.collectables.value("FactfileIconFrame", index, 0); };
    const struct {
        int32_t id;
        int expected;
    } kCases[] = {{1, 2}, {10, 2}, {20, 2}, {30, 2}, {11, 3}, {12, 3}, {31, 7}};
    for (const auto& k : kCases) EXPECT_EQ(frame(c.FindIndex(k.id)), k.expected) << k.id;
    EXPECT_EQ(frame(c.GetCount()), 0);
    EXPECT_EQ(frame(-1), 0);
}

TEST_F(Collectables, ABadDocumentIsRefusedWithItsMessageAndLeavesAnEmptyTable) {
    const char bad[] = "<collectable><id>1</id><title>unclosed</collectable";
    ConsoleCapture console;
    EXPECT_EQ(c.LoadMapBuffer(0, bad, sizeof bad - 1, "bad.xml"), 0);
    EXPECT_TRUE(console.Saw("XML bad.xml: parse error"));
    EXPECT_EQ(c.GetCount(), 0);
    EXPECT_FALSE(c.IsCollected(1));
    c.Collect(1);  // nothing to collect
    EXPECT_TRUE(rec.scored.empty());
}

TEST_F(Collectables, TheSectionRestoresStatesSequencesAndFoundList) {
    for (int32_t id : {21, 11}) c.Collect(id);
    std::vector<uint8_t> bytes;
    c.WriteSection(bytes);
    const int32_t counter = c.Counter();
    c.Reset();
    EXPECT_FALSE(c.IsCollected(11));
    ASSERT_EQ(QenCollectables::CheckSection(bytes.data(), uint32_t(bytes.size())), 1);
    c.ReadSection(bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(c.Counter(), counter);
    EXPECT_EQ(R(11).state, kCollectableCollected);
    EXPECT_EQ(R(10).state, kCollectableGroupStarted);
    EXPECT_EQ(R(20).sequence, R(21).sequence + 1);
    EXPECT_EQ(c.Found(), (std::vector<int32_t>{21, 11}));
    // Cut, or a record count past the bytes: refused.
    ConsoleCapture console;
    for (uint32_t cut : {0u, 4u, uint32_t(bytes.size() - 2)})
        EXPECT_EQ(QenCollectables::CheckSection(bytes.data(), cut), 0) << cut;
    std::vector<uint8_t> huge = bytes;
    huge[3] = 0x7F;
    EXPECT_EQ(QenCollectables::CheckSection(huge.data(), uint32_t(huge.size())), 0);
}

TEST(DemoCollectables, TheDemoActsDocumentHoldsItsTwoCollectables) {
    QenCollectables& c = QenCollectables::Get();
    c.ClearMaps();
    const char* xml = ZWDemoCollectablesXml();
    ASSERT_EQ(c.LoadMapBuffer(0, xml, std::strlen(xml), "Act1Collectables.xml"), 1);
    c.SetCurrentMap(0);
    ASSERT_EQ(c.GetCount(), 3);
    EXPECT_EQ(c.FindById(7001)->score, 1000);
    EXPECT_EQ(c.FindById(7001)->group, c.FindIndex(7000));
    EXPECT_EQ(c.FindById(7002)->type, kCollectableItem);
    c.ClearMaps();
}

}  // namespace
