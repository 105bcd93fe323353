// The team event queue on the demo act's area 0: soldiers of two recording teams post, the queue merges duplicates,
// purges and turns away what a full queue cannot take, relays to the neighbouring running team, delivers one event a
// second in priority order (0.01 s after it became current) and has its speaker say the kind's chatter line, one
// cooldown per line and never while the speaker is saying another line.
#include "ai/team_event_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_manager.h"
#include "ai/ai_tactic.h"
#include "ai/tactics/service_manager.h"
#include "character/character_controller.h"
#include "tests/ai/demo_area.h"
#include "world/water_surface.h"

namespace {

class RecordingTeam : public CTeamManager {
public:
    RecordingTeam() : CTeamManager(kTeamListCindral) {}
    void OnTeamEvent(const TeamEvent& e) override { got.push_back(e); }
    std::vector<TeamEvent> got;
};

class ScriptOnlyTactic : public CTactic {
public:
    int32_t GetKind() const override { return Tactic_ScriptOnly; }
};

// The speech the chatter reaches: what was said, by whom, and the speakers still saying a line or in pain.
struct Speech {
    std::vector<std::string> said;  // "name:cue"
    std::vector<const CActor*> busy, inPain;
    float surface = -1e6f;  // the water's surface height (game z is negative up): far below everything
};
Speech* g_speech = nullptr;

bool Holds(const std::vector<const CActor*>& v, const CActor* a) {
    for (const CActor* x : v)
        if (x == a) return true;
    return false;
}

class TeamEventQueueTest : public ::testing::Test {
public:  // the cases' set-ups reach the fixture
    void SetUp() override {
        ASSERT_TRUE(LoadDemoAreaWithTeams(*m_map));
        AIEndLevel();
        AIBeginLevel();
        g_speech = &speech;
        m_hooks = g_TeamChatterHooks;
        g_TeamChatterHooks.cueVoice = [](const CActor& a, const char* cue) {
            return std::string(cue).rfind("Injury", 0) == 0 && Holds(g_speech->inPain, &a) ? int32_t(7) : 0;
        };
        g_TeamChatterHooks.speaking = [](const CActor& a) { return Holds(g_speech->busy, &a) ? 1 : 0; };
        g_TeamChatterHooks.speak = [](const CActor& a, const char* cue) {
            g_speech->said.push_back(std::string(a.m_szName) + ":" + cue);
            return int32_t(1);
        };
        m_surface = g_WaterSurfaceHooks.surfaceHeight;
        g_WaterSurfaceHooks.surfaceHeight = [](ZWMap&, const Vec3&) { return g_speech->surface; };
        const char* names[4] = {"Alpha", "Bravo", "Charlie", "Delta"};
        for (int i = 0; i < 4; ++i) {
            CActor* a = CreateNpcActor(ActorType_Cindral, names[i], 70 + i);
            ASSERT_NE(a, nullptr);
            a->SetPosition(MakeVec3(600.0f + 20.0f * float(i), 200, 0), true);
            a->m_iRegion = 1;
            a->m_pController->SetCharacter(&bodies[i]);
            a->m_pController->m_pTeam = i < 2 ? &teamA : &teamB;
            soldiers[i] = a;
        }
        for (RecordingTeam* t : {&teamA, &teamB}) {
            t->m_EventQueue.Reset();
            t->m_EventQueue.owner = t;
            t->m_bActivation.store(CTeamManager::kTeamActive);
        }
        player = GetActorManager()->GetPlayer();
        ASSERT_NE(player, nullptr);
    }
    void TearDown() override {
        g_TeamChatterHooks = m_hooks;
        g_WaterSurfaceHooks.surfaceHeight = m_surface;
        for (CActor* a : soldiers)
            if (a && a->m_pController) a->m_pController->m_pTeam = nullptr, a->m_pController->m_pTactic = nullptr;
        for (RecordingTeam* t : {&teamA, &teamB}) t->m_bActivation.store(CTeamManager::kTeamInactive);
        g_speech = nullptr;
        GetAIServiceManager().WaitAndFreeAll();
        AIEndLevel();
        AIShutdown();
        g_ZWLiveMap = nullptr;
    }
    TeamEvent Event(CActor* speaker, int32_t kind, CActor* target, Vec3 at, int32_t priority = 5) {
        TeamEvent e = {speaker, kind, 0, target, nullptr, 0, 0, 0, at};
        e.priority = priority;
        return e;
    }
    // Runs the queue for n frames of dt.
    void Run(CTeamEventQueue& q, int n, float dt = kDt) {
        for (int i = 0; i < n; ++i) q.Update(dt);
    }
    static constexpr float kDt = 0.125f;  // exact in binary: eight frames are exactly the 1 s lifetime

    std::unique_ptr<QenMap> m_map = std::make_unique<QenMap>();
    CharacterController bodies[4];
    CActor* soldiers[4] = {};
    CActor* player = nullptr;
    RecordingTeam teamA, teamB;
    Speech speech;
    TeamChatterHooks m_hooks = {};
    float (*m_surface)(ZWMap&, const Vec3&) = nullptr;
};

}  // namespace

TEST_F(TeamEventQueueTest, PostingMergesDuplicatesPurgesChatterAndIgnoresSilencedSpeakers) {
    CActor* a = soldiers[0];
    CActor* b = soldiers[1];
    CActor* other = soldiers[2];
    const Vec3 p = MakeVec3(100, 100, 0);
    struct Case {
        const char* what;
        std::vector<TeamEvent> posts;
        int kept;                    // events left queued
        std::vector<int32_t> kinds;  // their kinds in order
    };
    auto at = [](float x) { return MakeVec3(x, 100, 0); };
    const Case cases[] = {
        {"same kind, same target, both of priority 5: the second is dropped wherever it is",
         {Event(a, TeamEvent_EnemySpotted, player, at(100)), Event(b, TeamEvent_EnemySpotted, player, at(900))},
         1, {TeamEvent_EnemySpotted}},
        {"same kind, different targets 9 units apart: the second is dropped",
         {Event(a, TeamEvent_EnemyLost, player, at(100)), Event(b, TeamEvent_EnemyLost, other, at(109))},
         1, {TeamEvent_EnemyLost}},
        {"10 units apart: both stay",
         {Event(a, TeamEvent_EnemyLost, player, at(100)), Event(b, TeamEvent_EnemyLost, other, at(110))},
         2, {TeamEvent_EnemyLost, TeamEvent_EnemyLost}},
        {"at exactly (0, 0, 0) with another target: never a duplicate by position",
         {Event(a, TeamEvent_UnderFire, player, {}), Event(b, TeamEvent_UnderFire, other, {})},
         2, {TeamEvent_UnderFire, TeamEvent_UnderFire}},
        {"two null targets are the same target",
         {Event(a, TeamEvent_HeardSomething, nullptr, at(100)), Event(b, TeamEvent_HeardSomething, nullptr, at(800))},
         1, {TeamEvent_HeardSomething}},
        {"different kinds about the same target both stay",
         {Event(a, TeamEvent_EnemySpotted, player, p), Event(a, TeamEvent_UnderFire, player, p)},
         2, {TeamEvent_EnemySpotted, TeamEvent_UnderFire}},
        {"a more urgent duplicate replaces the queued one",
         {Event(a, TeamEvent_EnemySpotted, player, p, 5), Event(b, TeamEvent_BeenHit, player, at(500)),
          Event(b, TeamEvent_EnemySpotted, player, p, 3)},
         2, {TeamEvent_BeenHit, TeamEvent_EnemySpotted}},
        {"an urgent post purges its speaker's queued chatter (value above 30)",
         {Event(a, TeamEvent_SeenSomeone, nullptr, at(100), 40), Event(b, TeamEvent_HeardSomeone, nullptr, at(300), 40),
          Event(a, TeamEvent_UnderFire, player, at(500), 10)},
         2, {TeamEvent_HeardSomeone, TeamEvent_UnderFire}},
        {"a purge needs the new value below 20",
         {Event(a, TeamEvent_SeenSomeone, nullptr, at(100), 40), Event(a, TeamEvent_UnderFire, player, at(500), 20)},
         2, {TeamEvent_SeenSomeone, TeamEvent_UnderFire}},
    };
    for (const Case& c : cases) {
        CTeamEventQueue& q = teamA.m_EventQueue;
        q.Reset();
        for (const TeamEvent& e : c.posts) q.Post(e);
        ASSERT_EQ(q.count, c.kept) << c.what;
        for (int i = 0; i < q.count; ++i) EXPECT_EQ(q.events[i].kind, c.kinds[size_t(i)]) << c.what << ", event " << i;
        for (int i = 0; i < q.count; ++i) {
            EXPECT_FLOAT_EQ(q.events[i].lifetime, 1.0f) << c.what;
            EXPECT_FLOAT_EQ(q.events[i].deliveryDelay, 0.01f) << c.what;
        }
    }

    // A queued event with its hold flag set survives the purge.
    CTeamEventQueue& q = teamA.m_EventQueue;
    q.Reset();
    q.Post(Event(a, TeamEvent_SeenSomeone, nullptr, MakeVec3(100, 100, 0), 40));
    q.events[0].hold = 1;
    q.Post(Event(a, TeamEvent_UnderFire, player, MakeVec3(500, 100, 0), 10));
    EXPECT_EQ(q.count, 2);

    // A dead or stunned speaker, or one under a script-only tactic, is not heard.
    ScriptOnlyTactic script;
    struct Silenced {
        const char* what;
        void (*apply)(CActor&, CTactic*);
        void (*undo)(CActor&);
    };
    const Silenced silenced[] = {
        {"dead", [](CActor& s, CTactic*) { s.m_fHealth = 0.0f; }, [](CActor& s) { s.m_fHealth = 1.0f; }},
        {"counting down", [](CActor& s, CTactic*) { s.m_fCountdown = 2.0f; }, [](CActor& s) { s.m_fCountdown = 0.0f; }},
        {"script-only", [](CActor& s, CTactic* t) { s.m_pController->m_pTactic = t; },
         [](CActor& s) { s.m_pController->m_pTactic = nullptr; }},
    };
    for (const Silenced& s : silenced) {
        q.Reset();
        s.apply(*a, &script);
        q.Post(Event(a, TeamEvent_EnemySpotted, player, p));
        EXPECT_EQ(q.count, 0) << s.what;
        EXPECT_EQ(q.posted, 0u) << s.what;
        s.undo(*a);
    }
    q.Reset();
    PostTeamEvent(&teamA, Event(a, TeamEvent_Count, player, p));
    PostTeamEvent(nullptr, Event(a, TeamEvent_EnemySpotted, player, p));
    EXPECT_EQ(q.count, 0) << "a kind outside 0..29 or no team";
}

TEST_F(TeamEventQueueTest, AFullQueueDropsTheThirtyThirdUnlessItIsMoreUrgent) {
    CTeamEventQueue& q = teamA.m_EventQueue;
    // 32 events of different kinds, targets and places fill every slot.
    auto nth = [&](int i) { return Event(soldiers[0], i % 30, i < 30 ? nullptr : player, MakeVec3(100.0f * float(i + 1), 0, 0)); };
    for (int i = 0; i < kTeamEventQueueSize; ++i) q.Post(nth(i));
    ASSERT_EQ(q.count, kTeamEventQueueSize);
    EXPECT_EQ(q.dropped, 0u);
    const TeamEvent last = q.events[kTeamEventQueueSize - 1];

    // The 33rd of the same priority value is dropped and counted; nothing beyond the 32 slots is written.
    q.Post(Event(soldiers[1], TeamEvent_Grenade, soldiers[2], MakeVec3(-5000, 0, 0)));
    EXPECT_EQ(q.count, kTeamEventQueueSize);
    EXPECT_EQ(q.dropped, 1u);
    for (int i = 0; i < q.count; ++i) EXPECT_NE(q.events[i].instigator, soldiers[2]) << "slot " << i;

    // A more urgent one replaces the waiting event of the largest value, the latest posted among equals.
    q.Post(Event(soldiers[1], TeamEvent_Grenade, soldiers[2], MakeVec3(-5000, 0, 0), 1));
    EXPECT_EQ(q.count, kTeamEventQueueSize);
    EXPECT_EQ(q.dropped, 2u);
    EXPECT_EQ(q.events[kTeamEventQueueSize - 1].priority, 1);
    EXPECT_EQ(q.events[kTeamEventQueueSize - 1].instigator, soldiers[2]);
    for (int i = 0; i < q.count - 1; ++i) EXPECT_FALSE(q.events[i].position.x == last.position.x) << "slot " << i;

    // The current event is never the one pushed out: with every other slot more urgent it stays.
    q.Reset();
    for (int i = 0; i < kTeamEventQueueSize; ++i) {
        TeamEvent e = nth(i);
        e.priority = i == 0 ? 9 : 2;
        q.Post(e);
    }
    q.current = 0;
    q.Post(Event(soldiers[1], TeamEvent_Grenade, soldiers[2], MakeVec3(-5000, 0, 0), 4));
    EXPECT_EQ(q.count, kTeamEventQueueSize);
    EXPECT_EQ(q.events[0].priority, 9) << "the current one stays";
    EXPECT_EQ(q.dropped, 1u);
}

TEST_F(TeamEventQueueTest, OneEventASecondIsDeliveredInPriorityOrderTheFrameAfterItBecameCurrent) {
    CTeamEventQueue& q = teamA.m_EventQueue;
    CActor* a = soldiers[0];
    q.Post(Event(a, TeamEvent_EnemyLost, player, MakeVec3(100, 0, 0), 5));        // A
    q.Post(Event(a, TeamEvent_UnderFire, player, MakeVec3(300, 0, 0), 3));        // B
    q.Post(Event(a, TeamEvent_ItWasNothing, nullptr, MakeVec3(500, 0, 0), 5));    // C
    struct Frame {
        int frame;         // frames run so far
        int delivered;     // events the team has had
        int32_t current;   // the kind current, -1 none
    };
    const Frame frames[] = {
        {1, 0, TeamEvent_UnderFire},     // B, the smallest value, becomes current; handed over next frame
        {2, 1, TeamEvent_UnderFire},
        {8, 1, TeamEvent_UnderFire},     // current for 7/8 s
        {9, 1, TeamEvent_EnemyLost},     // 1 s: B goes, A (earliest of the equals) current in the same frame
        {10, 2, TeamEvent_EnemyLost},
        {17, 2, TeamEvent_ItWasNothing},
        {18, 3, TeamEvent_ItWasNothing},
        {25, 3, -1},
    };
    int run = 0;
    for (const Frame& f : frames) {
        Run(q, f.frame - run);
        run = f.frame;
        EXPECT_EQ(int(teamA.got.size()), f.delivered) << "after frame " << f.frame;
        EXPECT_EQ(q.current >= 0 ? q.events[q.current].kind : -1, f.current) << "after frame " << f.frame;
    }
    ASSERT_EQ(teamA.got.size(), 3u);
    EXPECT_EQ(teamA.got[0].kind, TeamEvent_UnderFire);
    EXPECT_EQ(teamA.got[1].kind, TeamEvent_EnemyLost);
    EXPECT_EQ(teamA.got[2].kind, TeamEvent_ItWasNothing);
    EXPECT_EQ(q.count, 0);
    EXPECT_EQ(q.delivered, 3u);
    // Events wait without ageing: one posted into an idle queue still gets its full second.
    q.Post(Event(a, TeamEvent_BeenHit, player, MakeVec3(100, 0, 0)));
    Run(q, 8);
    EXPECT_EQ(q.count, 1) << "made current in the first frame: 7/8 s old";
    Run(q, 1);
    EXPECT_EQ(q.count, 0);
    EXPECT_EQ(teamA.got.size(), 4u);

}

TEST_F(TeamEventQueueTest, ARelayReachesTheOtherRunningTeamsOfTheRegionOnceAndIsNeverSpoken) {
    CActor* a = soldiers[0];
    TeamEvent e = Event(a, TeamEvent_EnemySpotted, player, MakeVec3(100, 0, 0));
    e.relay = 1;
    struct Case {
        const char* what;
        void (*apply)(TeamEventQueueTest&);
        int copies;
    };
    const Case cases[] = {
        {"both members of the running team of the region: one copy (one per team and target)",
         [](TeamEventQueueTest&) {}, 1},
        {"the other team not running", [](TeamEventQueueTest& t) { t.teamB.m_bActivation.store(CTeamManager::kTeamActivating); }, 0},
        {"its members in another region",
         [](TeamEventQueueTest& t) { t.soldiers[2]->m_iRegion = 2, t.soldiers[3]->m_iRegion = 0; }, 0},
        {"its members of another actor type",
         [](TeamEventQueueTest& t) { t.soldiers[2]->m_eType = t.soldiers[3]->m_eType = ActorType_Passenger; }, 0},
        {"one inactive member, the other a candidate", [](TeamEventQueueTest& t) { t.soldiers[2]->m_bActive = 0; }, 1},
    };
    for (const Case& c : cases) {
        for (RecordingTeam* t : {&teamA, &teamB}) t->m_EventQueue.Reset(), t->got.clear();
        teamB.m_bActivation.store(CTeamManager::kTeamActive);
        for (int i = 2; i < 4; ++i) soldiers[i]->m_iRegion = 1, soldiers[i]->m_eType = ActorType_Cindral, soldiers[i]->m_bActive = 1;
        c.apply(*this);
        teamA.m_EventQueue.Post(e);
        EXPECT_EQ(teamA.m_EventQueue.count, 1) << c.what << ": the speaker's own team";
        ASSERT_EQ(teamB.m_EventQueue.count, c.copies) << c.what;
        if (!c.copies) continue;
        const TeamEvent& copy = teamB.m_EventQueue.events[0];
        EXPECT_EQ(copy.sender, a) << c.what;
        EXPECT_EQ(copy.delivery, TeamEvent::kRelayedCopy) << c.what;
        EXPECT_EQ(copy.relay, 0) << c.what;
        EXPECT_TRUE(copy.relayMember == soldiers[2] || copy.relayMember == soldiers[3]) << c.what;
        EXPECT_EQ(copy.instigator, player) << c.what;
    }
    // The copy is delivered to the receiving team but never spoken; the speaker's own team hears the line.
    Run(teamB.m_EventQueue, 3);
    Run(teamA.m_EventQueue, 3);
    EXPECT_EQ(teamB.got.size(), 1u);
    EXPECT_EQ(teamA.got.size(), 1u);
    EXPECT_EQ(speech.said, (std::vector<std::string>{"Alpha:EnemySpotted"}));
}

TEST_F(TeamEventQueueTest, ChatterSaysTheKindsLineOnceWithItsCooldownAndNeverTwoAtOnceForOneSpeaker) {
    // The line of each kind and the kinds that share one cooldown.
    struct Line {
        int32_t kind;
        const char* cue;
        int slot;
    };
    const Line lines[] = {
        {TeamEvent_EnemySpotted, "EnemySpotted", 0}, {TeamEvent_EnemyDown, "EnemyDown", 1},
        {TeamEvent_EnemyLost, "EnemyLost", 2},       {TeamEvent_EnemyChangedRegion, nullptr, -1},
        {TeamEvent_SeenSomethingQuiet, "SeenSomething", 3}, {TeamEvent_SeenSomething, "SeenSomething", 3},
        {TeamEvent_HeardSomethingQuiet, "HeardSomething", 4}, {TeamEvent_HeardSomething, "HeardSomething", 4},
        {TeamEvent_SeenSomeone, "SeenSomeone", 5},   {TeamEvent_HeardSomeone, "HeardSomeone", 6},
        {TeamEvent_CheckingOut, "CheckingOut", 7},   {TeamEvent_ItWasNothing, "ItWasNothing", 8},
        {TeamEvent_BackToNormal, nullptr, -1},       {TeamEvent_EscapeOver, nullptr, -1},
        {TeamEvent_UnderFire, "UnderFire", 9},       {TeamEvent_BeenHit, "BeenHit", 10},
        {TeamEvent_CoverMe, nullptr, -1},            {TeamEvent_SearchComplete, "SearchComplete", 12},
        {TeamEvent_Grenade, "Grenade", 11},          {TeamEvent_SearchTheArea, nullptr, -1},
        {TeamEvent_OrderSearch, "Order Search", 13}, {TeamEvent_EnemyPosKnown, "EnemyPosKnown", 14},
        {30, nullptr, -1},                           {-1, nullptr, -1},
    };
    for (const Line& l : lines) {
        int slot = 99;
        const char* cue = TeamChatterLine(l.kind, &slot);
        EXPECT_EQ(cue ? std::string(cue) : std::string("-"), l.cue ? std::string(l.cue) : std::string("-")) << l.kind;
        EXPECT_EQ(slot, l.slot) << l.kind;
    }

    CTeamEventQueue& q = teamA.m_EventQueue;
    CActor* a = soldiers[0];
    CActor* b = soldiers[1];
    auto post = [&](CActor* s, int32_t kind, float x) { q.Post(Event(s, kind, nullptr, MakeVec3(x, 0, 0))); };
    // Said in the frame the event became current, once, although it stays current for a second.
    post(a, TeamEvent_SeenSomethingQuiet, 100);
    Run(q, 1);
    EXPECT_EQ(speech.said, (std::vector<std::string>{"Alpha:SeenSomething"}));
    Run(q, 7);
    EXPECT_EQ(speech.said.size(), 1u);
    // The urgent kind shares the line's cooldown: within 3 s it stays silent but reaches the team.
    post(b, TeamEvent_SeenSomething, 300);
    Run(q, 2);
    EXPECT_EQ(speech.said.size(), 1u);
    EXPECT_EQ(teamA.got.back().kind, TeamEvent_SeenSomething);
    Run(q, 6);
    // Past 3 s the line is free again.
    Run(q, 10);
    post(b, TeamEvent_SeenSomething, 500);
    Run(q, 8);
    EXPECT_EQ(speech.said.back(), "Bravo:SeenSomething");

    struct Silent {
        const char* what;
        void (*apply)(TeamEventQueueTest&, CActor*);
    };
    const Silent silent[] = {
        {"under water deeper than 0.05", [](TeamEventQueueTest& t, CActor*) { t.speech.surface = 170.06f; }},
        {"its pain line plays", [](TeamEventQueueTest& t, CActor* s) { t.speech.inPain.push_back(s); }},
        {"it is saying another line", [](TeamEventQueueTest& t, CActor* s) { t.speech.busy.push_back(s); }},
        {"without a character", [](TeamEventQueueTest&, CActor* s) { s->m_pController->m_bHasCharacter = 0; }},
    };
    for (const Silent& s : silent) {
        q.Reset();
        speech.said.clear();
        s.apply(*this, a);
        post(a, TeamEvent_UnderFire, 100);
        Run(q, 2);
        EXPECT_TRUE(speech.said.empty()) << s.what;
        EXPECT_EQ(q.cooldowns[9], 3.0f - kDt) << s.what << ": the cooldown is still consumed";
        // Free again at once, the line waits for its cooldown; after it, said.
        speech = Speech{};
        a->m_pController->m_bHasCharacter = 1;
        Run(q, 6);
        post(a, TeamEvent_UnderFire, 100);
        Run(q, 2);
        EXPECT_TRUE(speech.said.empty()) << s.what << ": within the 3 s";
        Run(q, 16);
        post(a, TeamEvent_UnderFire, 100);
        Run(q, 1);
        EXPECT_EQ(speech.said, (std::vector<std::string>{"Alpha:UnderFire"})) << s.what;
    }
    // Just at the depth limit the speaker is heard.
    q.Reset();
    speech = Speech{};
    speech.surface = 170.04f;
    post(a, TeamEvent_BeenHit, 100);
    Run(q, 1);
    EXPECT_EQ(speech.said, (std::vector<std::string>{"Alpha:BeenHit"}));
}
