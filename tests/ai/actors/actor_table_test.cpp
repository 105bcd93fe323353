#include "ai/actors/actor_lists.h"
#include "ai/actors/actor_manager.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_manager.h"
#include "ai/tactics/team_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/hash.h"
#include "character/character_controller.h"
#include "ai/tactics/boss_body.h"
#include "game/checkpoint.h"
#include "game/game_flow.h"

namespace {

class ActorTable : public ::testing::Test {
protected:
    void SetUp() override {
        GetActorManager()->Reset();
        ReleaseAllControllers();
        InstallPyraClasses();  // the end boss's types, as the game's start-up makes them
    }
    void TearDown() override {
        GetActorManager()->Reset();
        ReleaseAllControllers();
        g_ActorCharacterHooks = {};
        g_AIClassFactory = savedFactory;
    }
    CActorManager& m = *GetActorManager();
    const AIClassFactory savedFactory = g_AIClassFactory;
};

// Unposed behaviour characters: the table compares their addresses, a controller reads their water state.
CharacterController* FakeCharacter(int i) {
    static CharacterController bodies[8];
    return &bodies[i];
}

// The team the NPCs belong to: a controller takes events only while its team is active.
CTeamManager* ActiveTeam() {
    static CCindralTeamManager team;
    team.Init();
    team.m_bActivation = CTeamManager::kTeamActive;
    return &team;
}

// An actor of a type without a controller class (a bullet, a grenade) is made bare.
CActor* Npc(CActorManager& m, int32_t type, const char* name, int32_t record, bool bodied = true) {
    if (ControllerKindOfActorType(type) < 0) return m.CreateActor(type, name);
    CActor* a = CreateNpcActor(type, name, record);
    if (a && bodied) a->m_pController->SetCharacter(FakeCharacter(record & 7));
    if (a) a->m_pController->SetTeam(ActiveTeam());
    return a;
}

}  // namespace

TEST(AIEnumerations, NamesComeFromTheirTablesAndNeverRunPast) {
    struct Case {
        const char* (*name)(int32_t);
        int32_t value;
        const char* expected;
    } cases[] = {
        {ActorTypeName, 12, "ActorType_ConstructionBot"}, {ActorTypeName, 13, "ActorType_GunTurret"},
        {ActorTypeName, 14, "ActorType_PyraHead"},        {ActorTypeName, 15, "?"},
        {ActorTypeName, -1, "?"},                         {ObjectTypeName, 9, "ObjectType_ConstructionBotAI"},
        {ObjectTypeName, 10, "ObjectType_GunTurretAI"},   {ObjectTypeName, 11, "ObjectType_PyraHeadAI"},
        {ObjectTypeName, 12, "?"},                        {TaskName, 43, "Task_Cower"},
        {TaskName, 44, "?"},                              {ANName, 41, "AN_None"},
        {ANName, 38, "AN_Roll_Right"},                    {ANName, 42, "?"},
        {StatusName, 0, "?"},                             {StatusName, 1, "Status_Starting"},
        {StatusName, 5, "Status_UserAborted"},            {StatusName, 6, "?"},
        {EventDescName, 31, "EventDesc_LookWithCamera"},  {BehaviourToGroupName, 2, "BehaviourToGroup_Hostile"},
        {CommTypeName, 25, "CommType_SearchTheArea"},     {TacticName, 13, "Tactic_WaterCombat"},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.name(c.value), c.expected) << c.value;
    char small[8];
    CopyBoundedName(small, "a name far longer than eight");
    EXPECT_STREQ(small, "a name ");
    CopyBoundedName(small, nullptr);
    EXPECT_STREQ(small, "");
}

TEST_F(ActorTable, RunningIdsStartAtThePlayerAndNeverRepeat) {
    CActor* guard = m.CreateActor(ActorType_Cindral, "guard");
    CActor* player = m.CreateActor(ActorType_Player, "Marra");
    ASSERT_NE(guard, nullptr);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->m_iId, 100);
    EXPECT_EQ(guard->m_iId, 101);
    EXPECT_EQ(m.CreateActor(ActorType_Ostren), nullptr) << "a type without a class";
    EXPECT_EQ(m.CreateActor(15), nullptr);
    EXPECT_EQ(m.CreateActor(ActorType_Bullet)->m_iId, 102) << "failed creations take no id";
    m.RemoveActor(guard);
    EXPECT_EQ(m.CreateActor(ActorType_Player)->m_iId, 103) << "a second player takes the next id";
    m.RemoveActor(player);
    EXPECT_EQ(m.CreateActor(ActorType_Player)->m_iId, 100) << "a player made again is 100 again";
    while (m.LiveCount() < CActorManager::kActorCount) ASSERT_NE(m.CreateActor(ActorType_Passenger), nullptr);
    EXPECT_EQ(m.CreateActor(ActorType_Passenger), nullptr);
    const int32_t next = m.NextId();
    m.Reset();
    ReleaseAllControllers();
    EXPECT_EQ(m.NextId(), 101);
    EXPECT_GT(next, 600);
    EXPECT_EQ(m.CreateActor(ActorType_Player)->m_iId, 100);
}

TEST_F(ActorTable, RemovalKeepsTheSlotsPackedAndEveryHandleFindsItsActor) {
    CActor* a[5];
    for (int i = 0; i < 5; ++i) a[i] = Npc(m, ActorType_Cindral, "guard", 10 + i);
    m.RemoveActor(a[2]);
    EXPECT_EQ(m.LiveCount(), 4);
    EXPECT_EQ(m.LiveActorAt(2), a[3]);
    EXPECT_EQ(m.LiveActorAt(3), a[4]);
    EXPECT_EQ(m.LiveActorAt(4), nullptr);
    EXPECT_EQ(m.LiveActorAt(511), nullptr);
    for (int i : {0, 1, 3, 4}) EXPECT_EQ(m.GetActor(10 + i), a[i]);
    EXPECT_EQ(m.GetActor(12), nullptr);
    EXPECT_EQ(m.GetSlotOfId(a[4]->m_iId), 3);
    EXPECT_FALSE(m.IsLiveActor(nullptr));
    m.RemoveActor(nullptr);
    EXPECT_EQ(m.LiveCount(), 4);
}

TEST_F(ActorTable, LookupsByHandleIdNameCharacterAndPlayer) {
    CActor* guard = Npc(m, ActorType_Cindral, "Guard", 3);
    CActor* far = Npc(m, ActorType_Cindral, "Far", 2048);
    CActor* bare = m.CreateActor(ActorType_Incidental, "Bare");
    CActor* first = m.CreateActor(ActorType_Player, "Marra");
    CActor* second = m.CreateActor(ActorType_Player, "Marra2");
    ASSERT_TRUE(guard && bare && first && second);
    EXPECT_EQ(far, nullptr) << "an NPC record past the handle slots makes no controller";
    EXPECT_EQ(m.GetActor(-1), nullptr);
    EXPECT_EQ(m.GetActor(3), guard);
    EXPECT_EQ(m.FindActorByName("guard"), guard) << "names compare without regard to case";
    EXPECT_EQ(m.FindActorIdByName("guard"), -1) << "ids by name compare exactly";
    EXPECT_EQ(m.FindActorIdByName("Guard"), guard->m_iId);
    EXPECT_EQ(m.FindActorByName(nullptr), nullptr);
    EXPECT_EQ(m.FindActorById(guard->m_iId), guard);
    EXPECT_EQ(m.FindActorById(99), nullptr);
    EXPECT_EQ(m.GetPlayer(), first) << "the lower slot";
    EXPECT_EQ(m.FindActorByCharacter(FakeCharacter(3)), guard);
    EXPECT_EQ(m.FindActorByCharacter(nullptr), nullptr);
    // A detached controller: its slot still holds the actor, the lookup does not answer it.
    CAIController* c = guard->m_pController;
    guard->m_pController = nullptr;
    EXPECT_EQ(m.GetActor(3), nullptr);
    guard->m_pController = c;
    // Two controllers of one NPC record: the higher slot holds the handle.
    CActor* twin = Npc(m, ActorType_Cindral, "Twin", 3);
    EXPECT_EQ(m.GetActor(3), twin);
    // A handle past the slots is found by scanning.
    twin->m_pController->m_iNpcRecord = 2048;
    m.RebuildHandleTable();
    EXPECT_EQ(m.GetActor(2048), twin);
    EXPECT_EQ(m.GetActor(3), guard);
}

TEST_F(ActorTable, RegionIndexFollowsTheActorsAfterMoves) {
    CActor* a = Npc(m, ActorType_Cindral, "a", 0);
    CActor* b = Npc(m, ActorType_Cindral, "b", 1);
    CActor* c = Npc(m, ActorType_Passenger, "c", 2);
    CActor* bullet = m.CreateActor(ActorType_Bullet);
    CActor* player = m.CreateActor(ActorType_Player);
    a->m_iRegion = b->m_iRegion = 4, c->m_iRegion = 7, bullet->m_iRegion = player->m_iRegion = 4;
    CActor* out[CActorManager::kRegionActorMax];
    struct Step {
        CActor* mover;
        int32_t to;
        int32_t region;
        std::vector<CActor*> expected;  // highest slot first
    } steps[] = {
        {nullptr, 0, 4, {b, a}},
        {nullptr, 0, 7, {c}},
        {a, 7, 7, {c, a}},
        {a, 7, 4, {b}},
        {b, -1, 4, {}},
        {c, -1, -1, {}},
    };
    for (const Step& s : steps) {
        if (s.mover) s.mover->m_iRegion = s.to;
        m.RebuildRegionIndex();
        const int n = m.CollectRegionActors(s.region, out);
        EXPECT_EQ(std::vector<CActor*>(out, out + n), s.expected) << "region " << s.region;
    }
    // At most 64 in one region.
    for (int i = 0; i < 70; ++i) Npc(m, ActorType_Cindral, "crowd", 100 + i)->m_iRegion = 3;
    m.RebuildRegionIndex();
    EXPECT_EQ(m.CollectRegionActors(3, out), 64);
    EXPECT_EQ(GetRegionActorList(3)->count, kRegionActorListSize);
    EXPECT_EQ(GetRegionActorList(-2), nullptr);
}

TEST_F(ActorTable, OwnIteratorsNestWithoutDisturbingEachOther) {
    for (int i = 0; i < 6; ++i) m.CreateActor(ActorType_Cindral);
    int pairs = 0;
    LiveActorIterator outer, inner;
    for (CActor* a = m.FirstLiveActor(outer); a; a = m.NextLiveActor(outer))
        for (CActor* b = m.FirstLiveActor(inner); b; b = m.NextLiveActor(inner)) pairs += a != b;
    EXPECT_EQ(pairs, 30);
    EXPECT_EQ(outer.slot, CActorManager::kActorCount);
}

TEST_F(ActorTable, PendingRequestsWaitForTheirClipAndGoWithTheirActors) {
    static bool clipReady;
    clipReady = false;
    g_ActorCharacterHooks.findCutsceneClip = [](CActor&, int32_t, const char*) { return clipReady ? 1 : 0; };
    CActor* clip = Npc(m, ActorType_Cindral, "clip", 0);
    CActor* plain = Npc(m, ActorType_Cindral, "plain", 1);
    CActor* dead = Npc(m, ActorType_Cindral, "dead", 2);
    CActor* idle = Npc(m, ActorType_Cindral, "idle", 3);
    CActor* unbodied = Npc(m, ActorType_Cindral, "unbodied", 4, false);
    dead->m_fHealth = 0.0f;
    idle->m_bActive = 0;
    m.AddPendingRequest(clip->m_iId, 730, "_Cutscene_Walk");
    m.AddPendingRequest(clip->m_iId, 731, "_Other") ;
    m.AddPendingRequest(plain->m_iId, 12, "Wave");
    m.AddPendingRequest(dead->m_iId, 12, "Wave");
    m.AddPendingRequest(idle->m_iId, 12, "Wave");
    m.AddPendingRequest(unbodied->m_iId, 12, "Wave");
    m.AddPendingRequest(999, 12, "Wave");
    EXPECT_EQ(m.PendingRequestCount(), 6) << "one entry per running id";
    EXPECT_FALSE(m.ApplyPendingRequests(false));
    EXPECT_EQ(m.PendingRequestCount(), 2) << "the clip's and the unbodied actor's stay";
    EXPECT_EQ(plain->m_bScriptControlled, 1);
    EXPECT_EQ(plain->m_iPendingReaction, 12);
    EXPECT_EQ(clip->m_bScriptControlled, 0);
    EXPECT_TRUE(m.HasPendingRequest(clip->m_iId));
    clipReady = true;
    EXPECT_FALSE(m.ApplyPendingRequests(false));
    EXPECT_EQ(clip->m_iPendingReaction, 730);
    EXPECT_TRUE(m.ApplyPendingRequests(true)) << "outside every active region an unbodied actor's request goes";
    m.AddPendingRequest(plain->m_iId, 5);
    m.RemoveActor(plain);
    EXPECT_EQ(m.PendingRequestCount(), 0) << "a removed actor's requests go with it";
}

TEST_F(ActorTable, BroadcastReachesEmbodiedNonFriendlyActorsWithinHearing) {
    CActor* player = m.CreateActor(ActorType_Player, "Marra");
    player->SetPosition(MakeVec3(0, 0, 0), true);
    struct Case {
        const char* what;
        Vec3 at;
        bool bodied;
        int32_t kind;
        float radius;
        bool heard;
    } cases[] = {
        {"at the radius", MakeVec3(300, 0, 0), true, Event_HearThreatening, 300.0f, true},
        {"past the radius", MakeVec3(300.5f, 0, 0), true, Event_HearNonThreatening, 300.0f, false},
        {"radius 0 at the point", MakeVec3(0, 0, 0), true, Event_HearThreatening, 0.0f, true},
        {"seeing is not limited", MakeVec3(9000, 0, 0), true, Event_SeeThreatening, 10.0f, true},
        {"no body hears nothing", MakeVec3(0, 0, 0), false, Event_SeeThreatening, 10.0f, false},
    };
    int record = 0;
    for (const Case& c : cases) {
        CActor* a = Npc(m, ActorType_Cindral, c.what, record++, c.bodied);
        a->SetPosition(c.at, true);
        AIEvent e;
        const Vec3 origin = MakeVec3(0, 0, 0);
        m.BroadcastEvent(MakeAIEvent(&e, c.kind, EventDesc_GunShot, &origin, nullptr, c.radius, nullptr, player));
        EXPECT_EQ(a->m_pController->eventsHeard, c.heard ? 1 : 0) << c.what;
        EXPECT_EQ(e.subject, nullptr);
        m.RemoveActor(a);
    }
    // A guard's own shot: neither the shooter nor its friends hear it; the player is no AI listener.
    CActor* shooter = Npc(m, ActorType_Cindral, "shooter", 20);
    CActor* friendly = Npc(m, ActorType_Cindral, "friend", 21);
    AIEvent e;
    m.BroadcastEvent(MakeAIEvent(&e, Event_SeeThreatening, EventDesc_GunShot, nullptr, nullptr, 0, shooter, shooter));
    EXPECT_EQ(shooter->m_pController->eventsHeard + friendly->m_pController->eventsHeard, 0);
    m.BroadcastEvent(MakeAIEvent(&e, Event_SeeThreatening, EventDesc_Alarm, nullptr, nullptr, 0, shooter, nullptr));
    EXPECT_EQ(friendly->m_pController->eventsHeard, 1);
    EXPECT_EQ(friendly->m_pController->lastEventDesc, EventDesc_Alarm);
}

// Four threads look actors up by handle while the main thread creates and removes 10,000: every actor a reader
// reaches still answers the handle it was looked up by. A level holds no more NPCs than the controller table, whose
// entries are freed only at the level's end: when it is full the level ends as the game ends one (every actor
// removed, then the controllers) under the readers, and the churn goes on in the next, so the readers always have
// actors to reach.
TEST_F(ActorTable, HandleReadersOnFourThreadsSeeOnlyLiveActors) {
    std::atomic<bool> done{false};
    std::atomic<int64_t> found{0}, wrong{0};
    std::atomic<int> started{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            started.fetch_add(1);
            for (uint32_t i = uint32_t(t); !done.load(); ++i) {
                const int h = int(i % 64);
                const bool hit = m.ReadActor(h, [&](CActor& a) {
                    if (!a.m_pController || a.m_pController->m_iNpcRecord != h || a.m_eType != ActorType_Cindral)
                        wrong.fetch_add(1);
                });
                found.fetch_add(hit);
                (void)m.GetActor(h);
            }
        });
    std::vector<CActor*> live;
    // The churn starts once every reader runs and goes on until one has reached a live actor: on two cores shared
    // with other work the main thread could otherwise make and remove all 10,000 before a reader was scheduled.
    while (started.load() < 4) std::this_thread::yield();
    int made = 0, levels = 1;
    for (int i = 0; made < 10000 || (found.load() == 0 && made < 1000000); ++i) {
        if (GetControllerTable().count == kControllerTableSize) {
            m.RemoveAllActors();
            ReleaseAllControllers();
            live.clear();
            ++levels;
        }
        if (live.size() >= 48) {
            m.RemoveActor(live[size_t(i * 7) % live.size()]);
            live.erase(live.begin() + long(size_t(i * 7) % live.size()));
        }
        CActor* a = Npc(m, ActorType_Cindral, "reader target", i % 64);
        if (!a) break;
        live.push_back(a);
        ++made;
    }
    done.store(true);
    for (std::thread& r : readers) r.join();
    EXPECT_GE(made, 10000) << "an actor was refused on level " << levels;
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(found.load(), 0);
}

namespace {

struct Snapshot {
    int count;
    std::vector<float> health;
    std::vector<Vec3> place;
    bool operator==(const Snapshot& o) const {
        if (count != o.count || health != o.health || place.size() != o.place.size()) return false;
        for (size_t i = 0; i < place.size(); ++i)
            if (std::memcmp(&place[i], &o.place[i], 12) != 0) return false;
        return true;
    }
};

Snapshot Take(CActorManager& m) {
    Snapshot s{m.LiveCount(), {}, {}};
    for (CActor& a : m.Actors()) s.health.push_back(a.m_fHealth), s.place.push_back(a.m_vPosition);
    return s;
}

std::vector<uint8_t> Block(std::initializer_list<std::pair<int32_t, int>> records,
                           int32_t count = std::numeric_limits<int32_t>::min()) {
    std::vector<uint8_t> b(4, 0);
    const int32_t n = count != std::numeric_limits<int32_t>::min() ? count : int32_t(records.size());
    std::memcpy(b.data(), &n, 4);
    for (const auto& [type, size] : records) {
        std::vector<int32_t> words(size_t(size) / 4, 0);
        words[0] = type;
        b.insert(b.end(), reinterpret_cast<uint8_t*>(words.data()),
                 reinterpret_cast<uint8_t*>(words.data()) + size_t(size));
    }
    return b;
}

void SetWord(std::vector<uint8_t>& b, size_t offset, int word, int32_t v) { std::memcpy(&b[offset + 4 * word], &v, 4); }

// Bullets in flight are taken out when a cut-scene starts (the game flow's step), the other actors stay.
TEST_F(ActorTable, EnteringACutsceneRemovesTheBulletsInFlight) {
    ASSERT_TRUE(InstallAIManager());
    CActor* guard = Npc(m, ActorType_Cindral, "guard", 1);
    m.CreateActor(ActorType_Bullet);
    m.CreateActor(ActorType_Bullet);
    CActor* player = m.CreateActor(ActorType_Player);
    m.CreateActor(ActorType_Bullet);
    ASSERT_EQ(m.LiveCount(), 5);
    SetCutsceneState(1);
    SetCutsceneState(0);
    EXPECT_EQ(m.LiveCount(), 2);
    for (int i = 0; i < m.LiveCount(); ++i) EXPECT_NE(m.LiveActorAt(i)->m_eType, ActorType_Bullet);
    EXPECT_EQ(m.FindActorById(guard->m_iId), guard);
    EXPECT_EQ(m.FindActorById(player->m_iId), player);
}

}  // namespace

TEST_F(ActorTable, SaveRecordsReadBackEqual) {
    CActor* player = m.CreateActor(ActorType_Player, "Marra");
    player->character = nullptr;
    static ActorCharacterRecord record{};
    player->character = &record;
    CActor* guard = Npc(m, ActorType_Cindral, "Guard", 4);
    CActor* head = Npc(m, ActorType_PyraHead, "Head", 5);
    m.CreateActor(ActorType_Bullet);
    guard->SetPosition(MakeVec3(120, -40, 300), true);
    guard->SetFacing(0.0f, 1.0f, 0.0f, true, true);
    guard->m_fHealth = 0.5f, guard->m_fBreath = 0.25f, guard->m_afInjury[1] = 0.75f, guard->m_eAnimation = AN_Swim;
    guard->m_bSaveBit = 1, guard->m_bRespawnEnabled = 1, guard->m_iRespawnsLeft = 4, guard->m_bLooted = 1;
    guard->m_bScriptControlled = 1, guard->m_iActiveRequest = 17, guard->m_fCountdown = 3.0f;
    player->SetPosition(MakeVec3(5, 6, 7), true);
    void* block = nullptr;
    size_t size = 0;
    ASSERT_TRUE(m.WriteSaveRecords(&block, &size));
    EXPECT_EQ(size, 4u + 92 + 92 + 96 + 8);
    Vec4 start{};
    ASSERT_TRUE(CActorManager::FindPlayerSaveRecord(block, size, &start));
    EXPECT_EQ(start.x, 5.0f);
    EXPECT_FLOAT_EQ(start.w, std::atan2(player->m_vFacing.y, player->m_vFacing.x));
    EXPECT_FALSE(CActorManager::FindPlayerSaveRecord(block, size - 4, &start)) << "a block cut short";
    // Changed after the save, then restored.
    guard->SetPosition(MakeVec3(0, 0, 0), true);
    guard->m_fHealth = 1.0f, guard->m_eAnimation = AN_Stand, guard->m_bLooted = 0, guard->m_iRespawnsLeft = 0;
    guard->m_bScriptControlled = 0, guard->m_iActiveRequest = 0, guard->m_fCountdown = 0.0f;
    head->m_fHealth = 0.1f;
    const int bullets = m.LiveCount();
    std::string why;
    ASSERT_TRUE(m.ReadSaveRecords(size, block, &why)) << why;
    CActorManager::FreeSaveBlock(block);
    EXPECT_EQ(m.LiveCount(), bullets) << "8-byte records make nothing";
    EXPECT_EQ(m.RestoredFromSave(), 1);
    EXPECT_EQ(guard->m_vPosition.x, 120.0f);
    EXPECT_EQ(guard->m_vPosition.z, 300.0f);
    EXPECT_NEAR(guard->m_vFacing.y, 1.0f, 1e-6f);
    EXPECT_EQ(guard->m_fHealth, 0.5f);
    EXPECT_EQ(guard->m_fBreath, 0.25f);
    EXPECT_EQ(guard->m_afInjury[1], 0.75f);
    EXPECT_EQ(guard->m_eAnimation, AN_Swim);
    EXPECT_EQ(guard->m_bLooted, 1);
    EXPECT_EQ(guard->m_iRespawnsLeft, 4);
    EXPECT_EQ(guard->m_bScriptControlled, 1);
    EXPECT_EQ(guard->m_iActiveRequest, 17);
    EXPECT_EQ(guard->m_fCountdown, 3.0f);
    EXPECT_EQ(guard->m_iHitReaction, 10);
    EXPECT_EQ(head->m_fHealth, 1.0f);
    EXPECT_EQ(player->m_vPosition.y, 6.0f);
}

TEST_F(ActorTable, BadSaveBlocksAreRefusedWholeWithTheirReason) {
    CActor* guard = Npc(m, ActorType_Cindral, "Guard", 4);
    guard->m_fHealth = 0.5f;
    const uint32_t hash = HashFileName("Guard");
    const auto good = [&] {
        std::vector<uint8_t> b = Block({{ActorType_Cindral, 92}, {ActorType_Bullet, 8}});
        SetWord(b, 4, 1, int32_t(hash));
        SetWord(b, 4, 7, 0);  // health 0.0f
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        size_t size;
        const char* reason;  // null: accepted
    };
    std::vector<Case> cases;
    cases.push_back({"a Cindral and a bullet", good(), 104, nullptr});
    cases.push_back({"the same cut to 100 bytes", good(), 100, "runs past the block's end"});
    cases.push_back({"the same with 4 bytes over", good(), 104, "the actor records make 104 bytes, the block is 108"});
    cases.back().block.resize(108), cases.back().size = 108;
    cases.push_back({"a count past the size", Block({{ActorType_Bullet, 8}}, 3), 12, "starts past the block's end"});
    cases.push_back({"a count past the cap", Block({}, 100000), 4, "counts 100000 records"});
    cases.push_back({"a negative count", Block({}, -1), 4, "counts -1 records"});
    cases.push_back({"a type past the actor types", Block({{15, 8}}), 12, "type 15 is no actor type"});
    cases.push_back({"a negative type", Block({{-3, 8}}), 12, "type -3 is no actor type"});
    cases.push_back({"a block shorter than its count", Block({}), 2, "shorter than its count"});
    {
        std::vector<uint8_t> b = good();
        SetWord(b, 4, 13, 42);
        cases.push_back({"animation state 42", b, 104, "animation state 42 is not 0..41"});
        b = good();
        SetWord(b, 4, 17, kMaxBehaviourRequest);
        cases.push_back({"a request index out of range", b, 104, "behaviour request 4096 out of range"});
        b = good();
        SetWord(b, 4, 17, -2);
        cases.push_back({"a request index below -1", b, 104, "behaviour request -2 out of range"});
    }
    for (const Case& c : cases) {
        GetActorManager()->Reset();
        ReleaseAllControllers();
        guard = Npc(m, ActorType_Cindral, "Guard", 4);
        guard->m_fHealth = 0.5f;
        const Snapshot before = Take(m);
        std::string why;
        const bool ok = m.ReadSaveRecords(c.size, c.block.data(), &why);
        EXPECT_EQ(ok, c.reason == nullptr) << c.what << ": " << why;
        if (c.reason) {
            EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
            EXPECT_TRUE(Take(m) == before) << c.what << ": a refused block changes nothing";
            EXPECT_EQ(m.RestoredFromSave(), 0) << c.what;
        } else {
            EXPECT_EQ(guard->m_fHealth, 0.0f) << c.what;
        }
    }
    EXPECT_FALSE(m.ReadSaveRecords(4, nullptr));
    EXPECT_FALSE(CActorManager::FindPlayerSaveRecord(nullptr, 4, nullptr));
}

// The player's set-up writes its running id into every registered camera target, also those registered after it.
TEST_F(ActorTable, PlayerSetUpReachesEveryCameraTarget) {
    int32_t chase = 0, gun = 0, late = 0, gone = 0;
    ASSERT_EQ(RegisterPlayerCameraTarget(&chase), 1);
    ASSERT_EQ(RegisterPlayerCameraTarget(&gun), 1);
    ASSERT_EQ(RegisterPlayerCameraTarget(&gone), 1);
    UnregisterPlayerCameraTarget(&gone);
    CActor* player = m.CreateActor(ActorType_Player, "Marra");
    PlayerActorSetup(*player);
    EXPECT_EQ(chase, 100);
    EXPECT_EQ(gun, 100);
    EXPECT_EQ(gone, 0);
    EXPECT_EQ(PlayerCameraTargetId(), 100);
    ASSERT_EQ(RegisterPlayerCameraTarget(&late), 1);
    EXPECT_EQ(late, 100);
    EXPECT_EQ(RegisterPlayerCameraTarget(nullptr), 0);
    for (int32_t* t : {&chase, &gun, &late}) UnregisterPlayerCameraTarget(t);
}

// A region is clear of actors until a placed and living actor of a counted kind stands in one of the regions asked
// about: the player, bullets, grenades and gun turrets never count, nor actors elsewhere.
TEST_F(ActorTable, RegionsAreClearUntilACountedLivingActorStandsInOne) {
    struct Case {
        const char* what;
        int32_t type;
        int32_t region;
        int32_t present;
        float health;
        bool clear;
    };
    const Case cases[] = {
        {"a guard in the second region", ActorType_Cindral, 5, 1, 1.0f, false},
        {"a guard in the first region", ActorType_Cindral, 2, 1, 1.0f, false},
        {"a guard outside every region", ActorType_Cindral, -1, 1, 1.0f, true},
        {"a guard in another region", ActorType_Cindral, 6, 1, 1.0f, true},
        {"a dead guard", ActorType_Cindral, 5, 1, 0.0f, true},
        {"a guard not placed", ActorType_Cindral, 5, 0, 1.0f, true},
        {"a passenger", ActorType_Passenger, 5, 1, 1.0f, false},
        {"a bullet", ActorType_Bullet, 5, 1, 1.0f, true},
        {"a grenade", ActorType_Grenade, 5, 1, 1.0f, true},
        {"a gun turret", ActorType_GunTurret, 5, 1, 1.0f, true},
        {"a construction robot", ActorType_ConstructionBot, 2, 1, 1.0f, false},
    };
    const int32_t regions[] = {2, 5};
    EXPECT_TRUE(AreRegionsClearOfActors(regions, 2));
    for (const Case& c : cases) {
        CActor* a = Npc(m, c.type, c.what, 7);
        ASSERT_NE(a, nullptr) << c.what;
        a->m_iRegion = c.region, a->present = c.present, a->m_fHealth = c.health;
        EXPECT_EQ(AreRegionsClearOfActors(regions, 2), c.clear) << c.what;
        EXPECT_TRUE(AreRegionsClearOfActors(regions, 0)) << c.what;
        m.RemoveActor(a);
    }
    CActor* player = m.CreateActor(ActorType_Player);
    player->m_iRegion = 5, player->present = 1;
    EXPECT_TRUE(AreRegionsClearOfActors(regions, 2)) << "the player";
}

// A hit on the player goes to the HUD's reports: from the damage's position, along its direction with the
// attacker, or both; other actors' hits and ignored hits report nothing. The result is the health change.
TEST_F(ActorTable, HitsOnThePlayerAreReportedFromTheirPointAndAlongTheirDirection) {
    static std::vector<Vec3> from, along;
    static std::vector<const CActor*> attackers;
    from.clear(), along.clear(), attackers.clear();
    const ActorHooks saved = g_ActorHooks;
    g_ActorHooks.playerHitFromPosition = [](const Vec3& p) { from.push_back(p); };
    g_ActorHooks.playerHitAlongDirection = [](const Vec3& d, const CActor* s) {
        along.push_back(d);
        attackers.push_back(s);
    };
    CActor* player = m.CreateActor(ActorType_Player, "Marra");
    CActor* guard = m.CreateActor(ActorType_Cindral, "guard");
    const Vec3 at = MakeVec3(100, 200, -50), dir = MakeVec3(0, 1, 0);
    struct Case {
        CActor* actor;
        float amount;
        const Vec3* position;
        const Vec3* direction;
        float change;
        size_t from, along;
    } cases[] = {
        {player, 0.25f, &at, nullptr, -0.25f, 1, 0},  {player, 0.25f, nullptr, &dir, -0.25f, 1, 1},
        {player, 0.0f, &at, &dir, 0.0f, 1, 1},        {guard, 0.5f, &at, &dir, -0.5f, 1, 1},
        // 0.25 was left: the change is what health lost (the amount, as first written, is not the change).
        {player, 0.25f, nullptr, nullptr, -0.25f, 1, 1}, {player, 0.5f, &at, &dir, -0.25f, 2, 2},
        {player, 0.5f, &at, &dir, 0.0f, 2, 2},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(c.actor->TakeDamage(c.amount, kDamageDirect, guard, c.position, c.direction), c.change);
        EXPECT_EQ(from.size(), c.from);
        EXPECT_EQ(along.size(), c.along);
    }
    EXPECT_TRUE(player->IsDead()) << "the last hit is ignored: the player is dead";
    PlayerInvulnerable = true;
    EXPECT_FALSE(player->IsDead()) << "never dead while invulnerable";
    EXPECT_TRUE(guard->IsDead() || guard->m_fHealth > 0.0f);
    PlayerInvulnerable = false;
    EXPECT_EQ(from[0].y, 200.0f);
    EXPECT_EQ(along[1].y, 1.0f);
    EXPECT_EQ(attackers[1], guard);
    g_ActorHooks = saved;
}

// A physical impact hurts only a living non-player humanoid whose ragdoll is active, from speed 10, and at most a
// quarter of its health (speed 40 and above).
TEST_F(ActorTable, ImpactDamageHurtsOnlyARagdolledHumanoidFromSpeedTen) {
    static bool ragdoll;
    const ActorHooks saved = g_ActorHooks;
    g_ActorHooks.ragdollActive = [](const CActor&) { return ragdoll ? 1 : 0; };
    struct Case {
        int32_t type;
        bool ragdoll;
        float health, speed, change;
    } cases[] = {
        {ActorType_Cindral, true, 1.0f, 9.99f, 0.0f},      {ActorType_Cindral, true, 1.0f, 10.0f, -0.0625f},
        {ActorType_Engineer, true, 1.0f, 100.0f, -0.25f},  {ActorType_Incidental, true, 1.0f, 20.0f, -0.125f},
        {ActorType_Passenger, true, 1.0f, 40.0f, -0.25f},  {ActorType_Cindral, false, 1.0f, 20.0f, 0.0f},
        {ActorType_Player, true, 1.0f, 20.0f, 0.0f},       {ActorType_Bullet, true, 1.0f, 20.0f, 0.0f},
        {ActorType_Pyra, true, 1.0f, 20.0f, 0.0f},         {ActorType_Cindral, true, 0.0f, 20.0f, 0.0f},
        {ActorType_Cindral, true, 1.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (const Case& c : cases) {
        CActor* a = m.CreateActor(c.type, "hit");
        ASSERT_NE(a, nullptr);
        a->m_fHealth = c.health;
        ragdoll = c.ragdoll;
        EXPECT_FLOAT_EQ(a->ApplyImpactDamage(c.speed), c.change) << "type " << c.type << " speed " << c.speed;
        EXPECT_FLOAT_EQ(a->m_fHealth, c.health + c.change);
        m.RemoveActor(a);
    }
    g_ActorHooks.ragdollActive = nullptr;
    CActor* a = m.CreateActor(ActorType_Cindral, "no hook");
    EXPECT_EQ(a->ApplyImpactDamage(30.0f), 0.0f) << "no ragdoll answer: no ragdoll";
    g_ActorHooks = saved;
}

// The combo points of an impact (the score's kind 29): the water power's target earns them at every impact of its
// ragdoll, even one too slow to hurt, and a soldier the impact kills earns them once more; anyone else earns none.
TEST_F(ActorTable, ImpactsOfTheWaterPowersTargetAndImpactKillsEarnComboPoints) {
    static bool targeted;
    static std::vector<int32_t> events;
    const ActorHooks saved = g_ActorHooks;
    const ActorDamageHooks savedDamage = g_ActorDamageHooks;
    g_ActorHooks.ragdollActive = [](const CActor&) { return 1; };
    g_ActorDamageHooks.waterPowerTarget = [](const CActor&) { return targeted ? 1 : 0; };
    g_ActorDamageHooks.score = [](int32_t event, const CActor&, float value) {
        EXPECT_EQ(value, 25.0f);
        events.push_back(event);
    };
    const struct Case {
        int32_t type;
        bool targeted;
        float health, speed;
        int combos;
    } cases[] = {
        {ActorType_Cindral, true, 1.0f, 5.0f, 1},     // too slow to hurt: the target's points alone
        {ActorType_Cindral, true, 0.1f, 40.0f, 2},    // the target killed: both
        {ActorType_Cindral, false, 0.1f, 40.0f, 1},   // killed, not the target
        {ActorType_Cindral, false, 1.0f, 40.0f, 0},   // hurt, alive
        {ActorType_Engineer, false, 0.1f, 40.0f, 0},  // only a Cindral's death counts
        {ActorType_Engineer, true, 1.0f, 40.0f, 1},
        {ActorType_Player, true, 1.0f, 40.0f, 0},     // no impact damage at all
    };
    for (const Case& c : cases) {
        CActor* a = m.CreateActor(c.type, "hit");
        ASSERT_NE(a, nullptr);
        a->m_fHealth = c.health;
        targeted = c.targeted;
        events.clear();
        a->ApplyImpactDamage(c.speed);
        EXPECT_EQ(int(events.size()), c.combos) << "type " << c.type << " health " << c.health;
        for (int32_t e : events) EXPECT_EQ(e, kActorScoreImpactCombo);
        m.RemoveActor(a);
    }
    g_ActorDamageHooks = savedDamage;
    g_ActorHooks = saved;
}

TEST_F(ActorTable, BaseOperationsOfTheActor) {
    CActor* guard = m.CreateActor(ActorType_Cindral);
    EXPECT_EQ(guard->m_vPosition.x, 540.0f) << "a Cindral pawn starts at its Init place";
    EXPECT_EQ(guard->m_fDistanceA, 200.0f);
    guard->SetMoveDirection(std::nanf(""), 2.0f, 3.0f, false);
    EXPECT_EQ(guard->m_vMoveDirection.x, 0.0f);
    EXPECT_EQ(guard->m_vMoveDirection.y, 2.0f);
    EXPECT_EQ(guard->m_vMoveDirection.z, 0.0f);
    guard->SetStatusEffect(3, 0.5f);
    EXPECT_EQ(guard->m_aStatusEffects[3].m_iCountdown, 100);
    guard->m_aStatusEffects[3].m_iCountdown = 7;
    guard->SetStatusEffect(3, 0.9f);
    EXPECT_EQ(guard->m_aStatusEffects[3].m_iCountdown, 7) << "on twice changes nothing";
    EXPECT_TRUE(guard->IsExposedToKinds());
    guard->RecordExposure(2, MakeVec3(1, 2, 3), 0.4f, 9, 100);
    guard->RecordExposure(2, MakeVec3(4, 5, 6), 0.8f, 10, 120);
    EXPECT_EQ(guard->m_aStatusEffects[2].m_iSourceId, 9) << "within the interval only the first counts";
    EXPECT_TRUE(guard->IsExposedToKind2());
    guard->ClearExposures();
    EXPECT_FALSE(guard->IsExposedToKind2());
    for (int32_t t = 0; t <= 14; ++t) {
        CActor probe;
        probe.m_eType = t;
        const bool humanoid = t <= 10 && t != 2 && t != 7 && t != 8;
        EXPECT_EQ(probe.IsHumanoid(), humanoid) << t;
        EXPECT_EQ(probe.IsCharacterActor(), t != 2 && t != 7 && t != 8 && t != 13) << t;
    }
}

// The checkpoint's AI section holds the actor block: a blob restores it; a blob written before actors were saved
// (an empty section) leaves the actors as they are; a blob whose actor block is bad is refused whole.
TEST_F(ActorTable, TheCheckpointCarriesTheActorBlock) {
    ClearCheckpointSections();
    SetCheckpointMapIdentity(5, 6);
    CActor* guard = Npc(m, ActorType_Cindral, "Guard", 4);
    guard->m_fHealth = 0.25f;
    std::vector<uint8_t> old;
    ASSERT_EQ(WriteCheckpointBlob(old), 1) << "no actor section yet";
    ASSERT_EQ(InstallActorCheckpointSection(), 1);
    std::vector<uint8_t> blob;
    ASSERT_EQ(WriteCheckpointBlob(blob), 1);
    guard->m_fHealth = 1.0f;
    ASSERT_EQ(ReadCheckpointBlob(blob.data(), uint32_t(blob.size())), 1);
    EXPECT_EQ(guard->m_fHealth, 0.25f);
    guard->m_fHealth = 0.75f;
    ASSERT_EQ(ReadCheckpointBlob(old.data(), uint32_t(old.size())), 1) << "an older checkpoint stays readable";
    EXPECT_EQ(guard->m_fHealth, 0.75f);
    // The actor block's animation word set to 42, the blob's hash made right: the blob is refused.
    const uint32_t offset = LoadLE32(blob.data() + 24 + 8 * kSectionAI);
    StoreLE32(blob.data() + offset + 4 + 4 * 13, 42);
    StoreLE32(blob.data(), CheckpointBlobHash(blob.data(), uint32_t(blob.size())));
    EXPECT_EQ(ReadCheckpointBlob(blob.data(), uint32_t(blob.size())), 0);
    EXPECT_EQ(guard->m_fHealth, 0.75f);
    // The block's digest leaves out the place and yaw of a record a read puts back on a spawn point of its NPC record
    // (a living NPC not under script control), and only those.
    const auto actorsDigest = [] {
        std::vector<uint8_t> b;
        EXPECT_EQ(WriteCheckpointBlob(b), 1);
        const std::string d = CheckpointBlockDigest(b);
        return d.substr(d.find("actors "));
    };
    struct Case {
        const char* what;
        float health;
        uint8_t scripted;
        bool placeCounts;
    };
    const Case cases[] = {{"alive", 1.0f, 0, false}, {"dead", 0.0f, 0, true}, {"under script control", 1.0f, 1, true}};
    for (const Case& c : cases) {
        guard->m_fHealth = c.health, guard->m_bScriptControlled = c.scripted;
        guard->SetPosition(MakeVec3(10, 20, 0), true);
        const std::string before = actorsDigest();
        guard->SetPosition(MakeVec3(15, 20, 0), true);
        guard->SetFacing(0.0f, 1.0f, 0.0f, true, true);
        EXPECT_EQ(actorsDigest() != before, c.placeCounts) << c.what;
        guard->m_fBreath = 0.5f;
        EXPECT_NE(actorsDigest(), before) << c.what << ": the other words count";
        guard->m_fBreath = 1.0f;
    }
    ClearCheckpointSections();
}
