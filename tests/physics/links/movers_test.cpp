// Movers along track segments, attachments and content forces, and the link section of checkpoints.
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/core/engine_heap.h"
#include "app/core/hash.h"
#include "app/core/world_axes.h"
#include "game/game_flow.h"
#include "physics/links/attachments.h"
#include "physics/links/joint_links.h"
#include "physics/links/link_checkpoint.h"
#include "physics/links/movers.h"
#include "render/lighting/particles/psys.h"
#include "render/lighting/particles/psys_game.h"
#include "tests/physics/links/link_fixture.h"
#include "world/game_map.h"
#include "world/sections/demo_act.h"

namespace {

class Movers : public LinkFixture {
protected:
    // A straight segment along +x from `from`, 100 units, 1 s with no easing; C the next one.
    ZWConstraint* Track(uint32_t uid, const Vec3& from, uint32_t next, const Vec4& axis2 = {0, -1, 0, 0}) {
        ZWConstraint* s = Link(uid, kLinkTrack, from);
        s->axis1 = {0, 0, -1, 0}, s->axis2 = axis2;
        Param(s, 1, 0.0f), Param(s, 2, 100.0f);
        s->moveTime = 1.0f;
        if (next) Ref(s, 2, kUidConstraint, next);
        return s;
    }
    // Mover 700 carrying content 11 (keyframed) from segment `first`.
    ZWConstraint* Mover(uint32_t first, uint32_t flags, int* content = nullptr) {
        int c = Content(11, MakeVec3(0, 0, -100), 2);
        if (content) *content = c;
        ZWConstraint* m = Link(700, kLinkTrackChain, MakeVec3(0, 0, -100));
        Ref(m, 0, kUidContent, 11), Ref(m, 2, kUidConstraint, first);
        m->flags = flags;
        return m;
    }
    void Reset() { g_QenLinkSystem.ResetLinkRecords(); }
    float ContentX(int c) { return map->GetContent(c)->position.x; }
    // n world sub-steps of the movers (hundredths of a second each: dt x 100 truncated).
    void Run(int n, float dt = 0.1f) {
        for (int i = 0; i < n; ++i) {
            PhysicsWriteScope write;
            g_QenLinkSystem.StepMovers(dt);
        }
    }
};

TEST_F(Movers, ProfileEasesAndTimeAtFractionInvertsIt) {
    QenMover m = {};
    m.total = 300, m.accel = 50, m.decel = 50, m.cruise = 200;
    EXPECT_FLOAT_EQ(MoveProfile(-1, m, 0, 1), 0.0f);
    EXPECT_FLOAT_EQ(MoveProfile(300, m, 0, 1), 1.0f);
    float previous = 0.0f;
    for (int t = 0; t <= 300; t += 10) {
        float v = MoveProfile(float(t), m, 0, 1);
        EXPECT_GE(v, previous - 1e-5f) << t;
        previous = v;
    }
    EXPECT_NEAR(MoveProfile(150, m, 0, 1), 0.5f, 1e-4f);
    ZWConstraint r = {};
    r.moveTime = 3.0f, r.accelTime = 0.5f, r.decelTime = 0.5f;
    int32_t t = TimeAtFraction(r, 0.5f);
    EXPECT_NEAR(t, 150, 1);
    EXPECT_EQ(TimeAtFraction(ZWConstraint{}, 0.5f), 0);  // no time at all
}

TEST_F(Movers, NonLoopingStopsAtItsEndOnceAndPingPongGoesBackOnResume) {
    Track(601, MakeVec3(0, 0, -100), 0);
    int c = 0;
    ZWConstraint* m = Mover(601, kLinkOption100, &c);
    Reset();
    Activate(m);
    ASSERT_NE(FindMoverOf(Index(m)), nullptr);
    Run(5);
    EXPECT_NEAR(ContentX(c), 50.0f, 0.5f);
    Run(10);
    EXPECT_EQ(m->arrivals, 1);
    EXPECT_TRUE(m->flags & kMoverPaused);
    EXPECT_TRUE(m->flags & kMoverReverse);
    EXPECT_NEAR(ContentX(c), 100.0f, 0.5f);
    Run(5);
    EXPECT_NEAR(ContentX(c), 100.0f, 0.5f);  // it holds while paused
    m->flags &= ~kMoverPaused;               // resume: back towards the start
    Run(5);
    EXPECT_NEAR(ContentX(c), 50.0f, 0.5f);
    // Without 0x100 it stays at the end and counts one arrival.
    g_QenLinkSystem.Clear();
    m->flags = 0;
    Reset();
    Activate(m);
    Run(20);
    EXPECT_EQ(m->arrivals, 1);
    EXPECT_NEAR(ContentX(c), 100.0f, 0.5f);
}

TEST_F(Movers, TotalZeroNeverMovesAndLoopForwardStopsAtTheStartInReverse) {
    ZWConstraint* s = Track(601, MakeVec3(0, 0, -100), 0);
    int c = 0;
    ZWConstraint* m = Mover(601, kMoverLoopForward, &c);
    s->moveTime = 0.0f;
    Reset();
    Activate(m);
    Run(20);
    EXPECT_FLOAT_EQ(ContentX(c), 0.0f);
    EXPECT_EQ(m->arrivals, 0);
    // Forward it loops; set running in reverse it stops at the start.
    s->moveTime = 1.0f;
    g_QenLinkSystem.Clear();
    Reset();
    Activate(m);
    Run(25);
    EXPECT_EQ(m->arrivals, 2);
    EXPECT_FALSE(m->flags & kMoverPaused);
    m->flags |= kMoverReverse;
    Run(20);
    EXPECT_TRUE(m->flags & kMoverPaused);
    EXPECT_NEAR(ContentX(c), 0.0f, 0.5f);
}

TEST_F(Movers, OvershootCarriesOnAndARingIsWalkedOnceAndWraps) {
    // Three segments in a ring: +x, then +y, then back along -x... closing on the first.
    Track(601, MakeVec3(0, 0, -100), 602);
    Track(602, MakeVec3(100, 0, -100), 603, {1, 0, 0, 0});
    Track(603, MakeVec3(100, 100, -100), 601, {0, 1, 0, 0});
    int c = 0;
    ZWConstraint* m = Mover(601, kLinkOption200, &c);
    Reset();
    Activate(m);
    QenMover* mover = FindMoverOf(Index(m));
    ASSERT_NE(mover, nullptr);
    // The walk back from 601 comes round at 602: the path is 602, 603, 601, starting on 601.
    ASSERT_EQ(mover->path.Count(), 3);
    EXPECT_EQ(mover->start, 2);
    Run(13);  // 1.3 s: past the path's end, wrapped, 0.3 s into 602
    EXPECT_EQ(mover->current, 0);
    EXPECT_EQ(m->arrivals, 1);
    EXPECT_NEAR(map->GetContent(c)->position.y, 30.0f, 0.5f);
    EXPECT_NEAR(map->GetContent(c)->position.x, 100.0f, 0.5f);
    Run(20);  // on through 603 and into 601 again
    EXPECT_EQ(mover->current, 2);
    EXPECT_EQ(m->arrivals, 1);
    EXPECT_NEAR(ContentX(c), 30.0f, 0.5f);
}

TEST_F(Movers, OrientationAlongASplineKeepsTheContentsRotation) {
    const Vec3 points[3] = {MakeVec3(0, 0, -100), MakeVec3(100, 50, -100), MakeVec3(200, 0, -100)};
    Spline(5000, points, 3);
    ZWConstraint* s = Link(601, kLinkSplineTrack, MakeVec3(0, 0, -100));
    Ref(s, 1, kUidSpline, 5000);
    s->flags = kLinkOption800;
    s->moveTime = 2.0f;
    int c = 0;
    ZWConstraint* m = Mover(601, 0, &c);
    Reset();
    EXPECT_TRUE(s->flags & kLinkOption400);
    Activate(m);
    for (int i = 0; i < 15; ++i) {
        Run(1);
        const ZWContent* item = map->GetContent(c);
        Vec3 f = MakeVec3(item->orientationA.x, item->orientationA.y, item->orientationA.z);
        Vec3 u = MakeVec3(item->orientationB.x, item->orientationB.y, item->orientationB.z);
        EXPECT_NEAR(Vec3Length(f), 1.0f, 1e-3f);
        EXPECT_NEAR(Vec3Length(u), 1.0f, 1e-3f);
        EXPECT_NEAR(Vec3Dot(f, u), 0.0f, 1e-3f);
    }
    EXPECT_GT(ContentX(c), 50.0f);
}

// --- Attachments ------------------------------------------------------------------------------

class Attachments : public LinkFixture {
protected:
    int AddLight(uint32_t uid, const Vec3& at) {
        int a = 0;
        ++map->m_lights.count[a];
        map->m_lights.GrowToCount(a, 16);
        ZWLight* l = map->m_lights.At(a, map->m_lights.count[a] - 1);
        *l = {};
        l->uid = uid;
        l->position = {at.x, at.y, at.z, 0};
        UidTableAdd(kUidLight, uid, map->m_lights.count[a] - 1);
        return map->m_lights.count[a] - 1;
    }
    ZWConstraint* Attach(uint32_t kind, int32_t tableB, uint32_t uidB, uint32_t flags = 0) {
        ZWConstraint* l = Link(900, kind, MakeVec3(0, 0, -100));
        Ref(l, 0, kUidContent, 11), Ref(l, 1, tableB, uidB);
        l->flags = flags;
        g_QenLinkSystem.ResetLinkRecords();
        return l;
    }
};

TEST_F(Attachments, ALightFollowsItsItemAndGoesOffOnlyWithTheOption) {
    for (uint32_t flags : {0u, kLinkOption100}) {
        g_QenLinkSystem.Clear();
        map->ClearContents();
        map->SelectAreaQuiet(0);
        ClearBodyRecords();
        int c = Content(11, MakeVec3(0, 0, -100));
        int light = AddLight(31, MakeVec3(0, 50, -150));
        ZWConstraint* l = Attach(kLinkAttachLight, kUidLight, 31, flags);
        Activate(l);
        ASSERT_EQ(g_QenLinkSystem.attachments.Count(), 1);
        map->GetContent(c)->position.x = 200;  // the item moves: the light keeps its offset
        g_QenLinkSystem.StepAttachments();
        EXPECT_NEAR(map->m_lights.At(0, light)->position.x, 200.0f, 1e-3f);
        EXPECT_NEAR(map->m_lights.At(0, light)->position.y, 50.0f, 1e-3f);
        Hide(c);
        g_QenLinkSystem.StepAttachments();
        EXPECT_EQ(g_QenLinkSystem.attachments.Count(), 0);
        EXPECT_EQ((map->m_lights.At(0, light)->flags & 0x11u) == 0x11u, flags != 0) << flags;
    }
}

// A placed particle-system instance follows its item, and so does the system running from it, at the next pass
// of the particle manager (the game's, with the map's hooks).
TEST_F(Attachments, AParticleInstanceAndItsRunningSystemFollowTheItem) {
    const ZWParticleSystemHooks savedHooks = g_ZWParticleSystemHooks;
    void (*savedSync)(int) = PSysOwnerSyncHook;
    void (*savedReleased)(int32_t, int32_t) = PSysReleasedHook;
    KLPSysMgr::Start();
    InstallParticleSystems();
    ZWParticleSystemDef* def = map->m_particleSystemDefs.PushBack();
    def->words[0] = def->words[1] = 0xFFFFFFFFu;
    def->nameHash = HashFileName("steam");
    int c = Content(11, MakeVec3(0, 0, -100));
    ++map->m_particleSystems.count[0];
    map->m_particleSystems.GrowToCount(0, 16);
    const int i = map->m_particleSystems.count[0] - 1;
    ZWParticleSystemInstance* p = map->m_particleSystems.At(0, i);
    *p = {};
    p->uid = 41;
    p->position = {0, 50, -150, 0};
    p->directionMin = {1, 0, 0, 0}, p->directionMax = {0, 1, 0, 0};
    std::snprintf(p->systemName, sizeof p->systemName, "steam");
    UidTableAdd(kUidParticleSystem, 41, i);
    ZWParticleSystemHandle running;
    map->RestartParticleSystemInstance(i, running);
    ASSERT_NE(running.slot, 0u);
    ZWConstraint* l = Attach(kLinkAttachParticles, kUidParticleSystem, 41);
    Activate(l);
    ASSERT_EQ(g_QenLinkSystem.attachments.Count(), 1);
    map->GetContent(c)->position.x = 200;
    g_QenLinkSystem.StepAttachments();
    EXPECT_NEAR(p->position.x, 200.0f, 1e-3f);
    EXPECT_NEAR(p->position.y, 50.0f, 1e-3f);
    UpdateParticleSystemsForFrame(0.01f);
    KLPSysMgr::WaitForUpdate();
    const PSysInstance* s = KLPSysMgr::Slot(int32_t(running.slot));
    ASSERT_NE(s, nullptr);
    EXPECT_NEAR(s->position.x, 200.0f, 1e-3f) << "the running system is moved with its instance";
    EXPECT_NEAR(s->position.y, 50.0f, 1e-3f);
    KLPSysMgr::Shutdown();
    g_ZWParticleSystemHooks = savedHooks;
    PSysOwnerSyncHook = savedSync;
    PSysReleasedHook = savedReleased;
}

TEST_F(Attachments, NoPlacementNoAttachmentAndFollowerMarksBrokenButStays) {
    int c = Content(11, MakeVec3(0, 0, -100));
    Content(12, MakeVec3(100, 0, -100));
    ZWConstraint* l = Attach(kLinkAttachFollow, 1, 77);  // B a rectangle: no placement kind
    Activate(l);
    EXPECT_EQ(g_QenLinkSystem.attachments.Count(), 0);
    l->refTable[1] = kUidContent, l->refUid[1] = 12;
    g_QenLinkSystem.QueueDeactivation(Index(l));
    Process();
    g_QenLinkSystem.ResetLinkRecords();
    Activate(l);
    ASSERT_EQ(g_QenLinkSystem.attachments.Count(), 1);
    map->GetContent(c)->position.y = 40;
    g_QenLinkSystem.StepAttachments();
    EXPECT_NEAR(map->GetContent(1)->position.y, 40.0f, 1e-3f);
    Hide(c);
    g_QenLinkSystem.StepAttachments();
    EXPECT_TRUE(l->flags & kLinkBroken);
    EXPECT_EQ(g_QenLinkSystem.attachments.Count(), 1);
}

TEST_F(Attachments, ContentForceActsOnlyBetweenItsDistances) {
    g_ContentForceHooks.boneCount = [](void*) { return 1; };
    g_ContentForceHooks.bonePosition = [](void*, int, Vec3* out) {
        *out = MakeVec3(100, 0, -100);
        return 1;
    };
    Content(11, MakeVec3(0, 0, -100));
    int body = Content(12, MakeVec3(100, 0, -100));
    struct Case {
        float inner, outer;
        bool pulls;
    } cases[] = {{10, 300, true}, {300, 300, false}, {400, 200, false}, {10, 50, false}};
    for (const Case& k : cases) {
        g_QenLinkSystem.Clear();
        map->m_constraints.count[0] = 0;
        ZWConstraint* l = Attach(kLinkContentForce, kLinkTableWorld, 0);
        Param(l, 1, k.inner), Param(l, 2, k.outer), ParamInt(l, 3, 0), Param(l, 4, 50.0f);
        Activate(l);
        PhysRigidBody* b = GetContentRigidBody(body);
        b->SetLinearVelocity(MakeVec3(0, 0, 0));
        Vec4 out = {1, 1, 1, 1};
        ApplyContentForces(&out, nullptr, 0, 0, b);
        EXPECT_EQ(out.x, 0.0f);
        EXPECT_EQ(b->GetLinearVelocity().x < -0.01f, k.pulls) << k.inner << " " << k.outer;
    }
    g_ContentForceHooks = {};
}

// --- Checkpoints --------------------------------------------------------------------------------

class LinkSections : public Movers {
protected:
    std::vector<uint8_t> Save() {
        uint8_t* block = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(WriteLinkSection(&block, &size), 1);
        std::vector<uint8_t> bytes(block, block + size);
        EngineHeapFree(block);
        return bytes;
    }
};

TEST_F(LinkSections, BadSectionsAreRefusedAndChangeNothing) {
    ZWConstraint* l = Link(900, kLinkBallSocket, MakeVec3(0, 0, 0));
    l->flags = 0x123u;
    std::vector<uint8_t> good = Save();
    ASSERT_EQ(good.size(), 24u);
    std::vector<uint8_t> shortBlock(good.begin(), good.end() - 1), longBlock = good;
    longBlock.push_back(0);
    std::vector<uint8_t> huge = good;
    // 4 + 20 x 0x0CCCCCCD wraps to 24 in 32 bits.
    huge[0] = 0xCD, huge[1] = 0xCC, huge[2] = 0xCC, huge[3] = 0x0C;
    good[4] = 0xFF;  // the entry's flags word
    for (const std::vector<uint8_t>* bad : {&shortBlock, &longBlock, &huge}) {
        EXPECT_EQ(ReadLinkSection(bad->data(), uint32_t(bad->size())), 0);
        EXPECT_EQ(l->flags, 0x123u);
    }
    EXPECT_EQ(ReadLinkSection(nullptr, 24), 0);
    EXPECT_EQ(ReadLinkSection(good.data(), 3), 0);
    const uint8_t empty[4] = {0, 0, 0, 0};
    EXPECT_EQ(ReadLinkSection(empty, 4), 1);
}

TEST_F(LinkSections, UnknownUidsAreSkippedAndRopesComeBackCutWithoutTheirSound) {
    const Vec3 points[3] = {MakeVec3(0, 0, -300), MakeVec3(200, 0, -300), MakeVec3(400, 0, -300)};
    Spline(5000, points, 3);
    ZWConstraint* rope = Link(900, kLinkRope, MakeVec3(0, 0, -300));
    Ref(rope, 0, kUidSpline, 5000);
    rope->flags = kLinkOption100 | kLinkOption800;
    ParamInt(rope, 1, 6), ParamInt(rope, 2, -1), Param(rope, 3, 1.0f), Param(rope, 5, 1.0f);
    Activate(rope);
    QenRope* r = FindRopeByRecord(Index(rope));
    ASSERT_NE(r, nullptr);
    HitRope(r->bodies[3], 1.0f, Vec4{0, 0, 0, 0});
    Step();
    std::vector<uint8_t> saved = Save();
    // An entry of a record that no longer exists in front.
    std::vector<uint8_t> bytes = {2, 0, 0, 0, 0x39, 0x30, 0, 0};
    bytes.insert(bytes.end(), 16, 0);
    bytes.insert(bytes.end(), saved.begin() + 4, saved.end());
    g_QenLinkSystem.Clear();
    rope->flags = kLinkOption100 | kLinkOption800;
    ParamInt(rope, 2, -1);
    EXPECT_EQ(ReadLinkSection(bytes.data(), uint32_t(bytes.size())), 1);
    EXPECT_EQ(LinkParamInt(*rope, 2), 3);
    EXPECT_FALSE(rope->flags & kLinkOption800);
    EXPECT_TRUE(rope->flags & kLinkRopeDamaged);
    // Rebuilt and cut at the saved index (the region test is the map's: queue it here).
    g_QenLinkSystem.QueueActivation(Index(rope));
    Process();
    Step();
    EXPECT_EQ(g_QenLinkSystem.ropes.Count(), 3);  // the whole rope breaks at the end of the step
    g_QenLinkSystem.UpdateRopes(0.0f);
    EXPECT_EQ(g_QenLinkSystem.ropes.Count(), 2);
}

TEST_F(LinkSections, AMoverSavedHalfwayResumesThere) {
    Track(601, MakeVec3(0, 0, -100), 0);
    int c = 0;
    ZWConstraint* m = Mover(601, 0, &c);
    Reset();
    Activate(m);
    Run(5);
    const float halfway = ContentX(c);
    EXPECT_NEAR(halfway, 50.0f, 0.5f);
    std::vector<uint8_t> saved = Save();
    g_QenLinkSystem.Clear();
    map->GetContent(c)->position.x = 0;
    m->elapsed = 0;
    ASSERT_EQ(ReadLinkSection(saved.data(), uint32_t(saved.size())), 1);
    GameFlags.loadingCheckpoint = 1;
    g_QenLinkSystem.ResetLinkRecords();
    GameFlags.loadingCheckpoint = 0;
    g_QenLinkSystem.QueueActivation(Index(m));
    Process();
    Run(1, 0.0f);
    EXPECT_NEAR(ContentX(c), halfway, 0.5f);
}

TEST(LinkSectionRoundTrip, EveryRecordOfAGeneratedActComesBack) {
    QenMap map;
    int n = 0;
    for (uint32_t seed = 1; seed < 64 && n < 1; ++seed) {
        ASSERT_EQ(ZWBuildRandomAct(map, seed, 1, 24), 1);
        map.SelectAreaQuiet(0);
        n = map.m_constraints.count[0];
    }
    ASSERT_GT(n, 0);
    ResetPhysicsWorldForTests();
    StartPhysicsWorld(&map);
    ASSERT_EQ(GetLinkRecordCount(&map), n);
    for (int i = 0; i < n; ++i) {
        ZWConstraint* l = GetLinkRecord(&map, i);
        l->flags = 0x10300u + uint32_t(i), l->elapsed = 0.25f * float(i), l->arrivals = i;
        SetLinkParamInt(*l, 2, i - 1);
    }
    uint8_t* block = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(WriteLinkSection(&block, &size), 1);
    EXPECT_EQ(size, 4u + 20u * uint32_t(n));
    for (int i = 0; i < n; ++i) {
        ZWConstraint* l = GetLinkRecord(&map, i);
        l->flags = 0, l->elapsed = 0, l->arrivals = 0;
        SetLinkParamInt(*l, 2, 99);
    }
    EXPECT_EQ(ReadLinkSection(block, size), 1);
    EngineHeapFree(block);
    for (int i = 0; i < n; ++i) {
        const ZWConstraint* l = GetLinkRecord(&map, i);
        EXPECT_EQ(l->flags, 0x10300u + uint32_t(i));
        EXPECT_FLOAT_EQ(l->elapsed, 0.25f * float(i));
        EXPECT_EQ(l->arrivals, i);
        EXPECT_EQ(LinkParamInt(*l, 2), i - 1);
    }
    g_QenLinkSystem.Clear();
    ResetPhysicsWorldForTests();
    map.ClearContents();
}

}  // namespace
