// State blocks place the characters they name: those not in play are made at their points, those alive in play are
// moved there, and "Respawn" only makes the missing ones; the player's own record, uids no definition has and points
// that are no number are passed over.
#include "loader_fixture.h"

#include <cmath>
#include <cstring>

#include "world/map_records.h"
#include "world/sections/word_stream.h"
#include "world/uid_table.h"

using namespace loader_fixture;

namespace {

using StateBlockTest = LoaderTest;

// A definition of the map-wide table, known by its uid.
void AddDefinition(QenMap& map, uint32_t uid, const char* name, int32_t type) {
    QenCharacterDef d;
    d.words[0] = uid;
    std::strncpy(reinterpret_cast<char*>(d.words + 2), name, 31);
    d.words[kNpcActorTypeWord] = uint32_t(type);
    d.words[kQenNpcHealthWord] = FloatAsWord(1.0f);
    map.m_npcs.push_back(d);
    UidTableAdd(kUidGameMapWide, uid, int32_t(map.m_npcs.size() - 1));
}

// A block of the current area: the uids and, entry by entry, the point each stands at.
void AddBlock(QenMap& map, const char* name, std::initializer_list<uint32_t> uids, std::initializer_list<Vec3> points) {
    ZWListSet* b = map.m_stateBlocks[map.GetCurrentArea()].PushBack();
    ASSERT_NE(b, nullptr);
    ZWSetName(b->name, sizeof b->name, name);
    for (uint32_t uid : uids) b->values[0].PushBack(uid);
    for (const Vec3& p : points) {
        ZWListSetEntry e = {};
        const float v[3] = {p.x, p.y, p.z};
        std::memcpy(e.words + 1, v, sizeof v);
        b->entries[1].PushBack(e);
    }
}

TEST_F(StateBlockTest, ABlockMakesOrMovesTheCharactersItNamesAndRespawnOnlyMakesTheMissing) {
    map->SelectArea(0);
    AddDefinition(*map, 9201, "GuardA", ActorType_Cindral);  // record 0
    AddDefinition(*map, 9202, "Marra", ActorType_Player);    // record 1
    AddDefinition(*map, 9203, "GuardB", ActorType_Cindral);  // record 2
    const float nan = std::nanf("");
    AddBlock(*map, "Guards", {9201, 9202, 9999, 9203},
             {MakeVec3(100, 50, 0), MakeVec3(5, 5, 0), MakeVec3(7, 7, 0), MakeVec3(nan, 0, 0)});
    AddBlock(*map, "Respawn", {9201}, {MakeVec3(300, 60, 0)});

    EXPECT_EQ(ApplyStateBlockByName(*map, "gUARDS"), 2);
    CActor* a = ActorOf(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->uid, 9201u);
    EXPECT_FLOAT_EQ(a->m_vPosition.x, 100.0f);
    EXPECT_EQ(ActorOf(1), nullptr) << "the player's record is the player code's";
    ASSERT_NE(ActorOf(2), nullptr) << "made where its pawn starts, its point being no number";
    EXPECT_FLOAT_EQ(ActorOf(2)->m_vPosition.x, 540.0f);

    // Applied again: nothing new, the living guard back at its point.
    a->m_vPosition = MakeVec3(900, 900, 0);
    EXPECT_EQ(ApplyStateBlockByName(*map, "Guards"), 0);
    EXPECT_FLOAT_EQ(a->m_vPosition.x, 100.0f);
    a->m_fHealth = 0.0f;
    a->m_vPosition = MakeVec3(900, 900, 0);
    EXPECT_EQ(ApplyStateBlockByName(*map, "Guards"), 0);
    EXPECT_FLOAT_EQ(a->m_vPosition.x, 900.0f) << "a dead character stays where it fell";

    // "Respawn" leaves the characters in play alone and makes the missing one at its point.
    EXPECT_EQ(ApplyStateBlockByName(*map, "Respawn"), 0);
    GetActorManager()->RemoveActor(a);
    EXPECT_EQ(ApplyStateBlockByName(*map, "respawn"), 1);
    ASSERT_NE(ActorOf(0), nullptr);
    EXPECT_FLOAT_EQ(ActorOf(0)->m_vPosition.x, 300.0f);

    EXPECT_EQ(ApplyStateBlockByName(*map, "Nowhere"), -1);
    EXPECT_EQ(ApplyStateBlockByName(*map, ""), -1);
    for (ZWListSet& b : map->m_stateBlocks[0]) b.entries[1].Free(), b.values[0].Free();
    map->m_stateBlocks[0].Clear();
    UidTableClearAll();
}

// A record of the player's type under another name is passed over like the player's own: the characters after it
// in the block are still made (the actor table refuses an NPC of that type, which used to end the block).
TEST_F(StateBlockTest, ARecordOfThePlayersTypeDoesNotEndTheBlock) {
    map->SelectArea(0);
    AddDefinition(*map, 9301, "Double", ActorType_Player);  // record 0
    AddDefinition(*map, 9302, "GuardC", ActorType_Cindral);  // record 1
    AddBlock(*map, "Guards", {9301, 9302}, {MakeVec3(10, 10, 0), MakeVec3(120, 40, 0)});
    EXPECT_EQ(ApplyStateBlockByName(*map, "Guards"), 1);
    EXPECT_EQ(ActorOf(0), nullptr);
    ASSERT_NE(ActorOf(1), nullptr);
    EXPECT_FLOAT_EQ(ActorOf(1)->m_vPosition.x, 120.0f);
    for (ZWListSet& b : map->m_stateBlocks[0]) b.entries[1].Free(), b.values[0].Free();
    map->m_stateBlocks[0].Clear();
    UidTableClearAll();
}

// What the streaming reads of a made character comes from its record: placed unless marked absent, the view check
// of its lending, its hold value, hold flag and delay; its box (80 x 80 x 180, standing on its point) until a lent
// character's bones give one.
TEST_F(StateBlockTest, AMadeCharacterTakesItsRecordsPresenceViewCheckHoldValuesAndBox) {
    map->SelectArea(0);
    AddDefinition(*map, 9401, "Plain", ActorType_Cindral);   // record 0
    AddDefinition(*map, 9402, "Marked", ActorType_Cindral);  // record 1
    QenCharacterDef& marked = map->m_npcs[1];
    marked.words[kNpcStateFlagsWord] = kNpcAbsentFlag | kNpcViewCheckFlag;
    marked.words[kNpcHoldValueWord] = 7;
    marked.words[kNpcHoldFlagWord] = 1;
    marked.words[kNpcDelayWord] = FloatAsWord(2.5f);
    AddBlock(*map, "Guards", {9401, 9402}, {MakeVec3(100, 50, -10), MakeVec3(200, 50, 0)});
    ASSERT_EQ(ApplyStateBlockByName(*map, "Guards"), 2);
    struct Case { int32_t npc, present, viewCheck, holdValue, holdFlag; float delay; } cases[] = {
        {0, 1, 0, 0, 0, 0.0f}, {1, 0, 1, 7, 1, 2.5f}};
    for (const Case& c : cases) {
        const CActor* a = ActorOf(c.npc);
        ASSERT_NE(a, nullptr) << c.npc;
        EXPECT_EQ(a->present, c.present) << c.npc;
        EXPECT_EQ(a->viewCheck, c.viewCheck) << c.npc;
        EXPECT_EQ(a->holdValue, c.holdValue) << c.npc;
        EXPECT_EQ(a->holdFlag, c.holdFlag) << c.npc;
        EXPECT_FLOAT_EQ(a->delay, c.delay) << c.npc;
    }
    Vec3 centre, half;
    ASSERT_EQ(ActorOf(0)->GetVectorPairIfSet(centre, half), 1);
    EXPECT_FLOAT_EQ(centre.z, -100.0f) << "up is -z: the box's middle 90 over its feet at -10";
    EXPECT_FLOAT_EQ(half.x, 40.0f);
    EXPECT_FLOAT_EQ(half.z, 90.0f);
    for (ZWListSet& b : map->m_stateBlocks[0]) b.entries[1].Free(), b.values[0].Free();
    map->m_stateBlocks[0].Clear();
    UidTableClearAll();
}

}  // namespace
