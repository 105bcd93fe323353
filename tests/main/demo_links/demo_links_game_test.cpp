// The demo act's physics links in the running game, with the whole game started in this process: as rooms 2 and 3
// come in, the mover runs its crate along its two tracks and back to where it started, the rope hangs from the
// ceiling within its length of its anchor, the sign waits still where it was placed until its hinge comes in and then
// swings on it, and when the rooms' region is released its links' bodies leave the world with its collision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/core/world_axes.h"
#include "app/main_loop.h"
#include "app/startup.h"
#include "game/game_update.h"
#include "main/game_root.h"
#include "physics/content_bodies.h"
#include "physics/links/link_system.h"
#include "physics/links/ropes.h"
#include "physics/physics_step.h"
#include "physics/physics_world.h"
#include "physics/region_collision.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_world.h"
#include "tests/main/demo_game_start.h"
#include "world/map.h"
#include "world/uid_table.h"

namespace {

constexpr uint32_t kMoverUid = 8004, kRopeUid = 8010, kHingeUid = 8013, kCrateUid = 2007, kSignUid = 2006;

struct Seen {
    int bodiesBeforeLinks = -1;  // the world's bodies in the update that builds the links, before they are built
    int linkBodies = 0;
    bool built[3] = {};
    bool crateStarted = false;
    Vec3 crateStart = {};
    float crateFarthest = 0.0f;
    int moverArrivals = 0;
    float crateFromStartAfterRound = -1.0f;
    float ropeLength = 0.0f, ropeWorst = 0.0f;
    int ropeChecks = 0, ropeModels = 0;
    float signTurn = 0.0f;
    Vec4 signStartRotation = {};
    Vec3 signStart = {};
    bool signSeen = false;
    float signDriftBeforeHinge = 0.0f;  // metres from its first place while its hinge is not built
    int signMovingBeforeHinge = 0;      // updates it was a moving (not fixed) body then
    float signPivotWorst = -1.0f;       // metres its distance to the pivot changed on the hinge
    bool released = false;
    int bodiesAtRelease = -1, bodiesAfterRelease = -1, regionStatic = 0, regionContentBodies = 0, linksLeft = -1;
    Vec3 crateAtRound = {};
    int updates = 0;
};
Seen g_seen;

ZWConstraint* Record(ZWMap* map, uint32_t uid) {
    return map->m_constraints.At(map->GetCurrentArea(), map->FindIndexByUid(kUidConstraint, uid));
}

void BeforeLinks(const GameFrameContext&, void*) {
    ZWMap* map = GetLiveMap();
    ZWConstraint* mover = map ? Record(map, kMoverUid) : nullptr;
    if (GetPhysicsWorld() && mover && !(mover->flags & kLinkBuilt) && g_seen.bodiesBeforeLinks < 0 &&
        g_QenLinkSystem.QueuedActivationCount() > 0)
        g_seen.bodiesBeforeLinks = GetPhysicsWorld()->BodyCount();
}

void Watch(const GameFrameContext&, void*) {
    ZWMap* map = GetLiveMap();
    if (!map || !GetPhysicsWorld() || g_seen.released) return;
    ++g_seen.updates;
    ZWConstraint* records[3] = {Record(map, kMoverUid), Record(map, kRopeUid), Record(map, kHingeUid)};
    if (!records[0] || !records[1] || !records[2]) return;
    if (PhysRigidBody* sign = GetContentRigidBody(map->FindIndexByUid(kUidContent, kSignUid))) {
        const Vec3 p = sign->GetPosition();
        if (!g_seen.signSeen) g_seen.signStart = p, g_seen.signSeen = true;
        const Vec3 pivot = GameToPhysics(Vec3FromVec4(records[2]->position));
        if (!(records[2]->flags & kLinkBuilt)) {
            g_seen.signDriftBeforeHinge = std::fmax(g_seen.signDriftBeforeHinge, Vec3Length(Vec3Sub(p, g_seen.signStart)));
            g_seen.signMovingBeforeHinge += sign->GetMotionType() != kPhysMotionFixed;
        } else {
            const float hung = Vec3Length(Vec3Sub(g_seen.signStart, pivot));
            g_seen.signPivotWorst = std::fmax(g_seen.signPivotWorst, std::fabs(Vec3Length(Vec3Sub(p, pivot)) - hung));
        }
    }
    for (int k = 0; k < 3; ++k) g_seen.built[k] = g_seen.built[k] || (records[k]->flags & kLinkBuilt);
    if (!g_seen.built[0]) return;
    if (g_seen.linkBodies == 0 && g_seen.bodiesBeforeLinks >= 0)
        g_seen.linkBodies = GetPhysicsWorld()->BodyCount() - g_seen.bodiesBeforeLinks;
    const ZWContent* crate = map->GetContent(map->FindIndexByUid(kUidContent, kCrateUid));
    const Vec3 at = MakeVec3(crate->position.x, crate->position.y, crate->position.z);
    if (!g_seen.crateStarted) g_seen.crateStart = at, g_seen.crateStarted = true;
    g_seen.crateFarthest = std::fmax(g_seen.crateFarthest, Vec3Length(Vec3Sub(at, g_seen.crateStart)));
    g_seen.moverArrivals = records[0]->arrivals;
    if (QenRope* rope = FindRopeByRecord(map->FindIndexByUid(kUidConstraint, kRopeUid)); rope && rope->startBody) {
        g_seen.ropeLength = 2.0f * rope->halfLength * float(LinkParamInt(*records[1], 1));
        for (PhysRigidBody* b : rope->bodies)
            g_seen.ropeWorst = std::fmax(g_seen.ropeWorst, Vec3Length(Vec3Sub(b->GetPosition(), rope->startBody->GetPosition())));
        ++g_seen.ropeChecks;
        int models = 0;
        for (uint32_t h : rope->models) models += h != 0;
        g_seen.ropeModels = std::max(g_seen.ropeModels, models);
    }
    if (PhysRigidBody* sign = GetContentRigidBody(map->FindIndexByUid(kUidContent, kSignUid))) {
        Vec4 q = sign->GetRotation();
        if (g_seen.signStartRotation.w == 0.0f && g_seen.signStartRotation.x == 0.0f) g_seen.signStartRotation = q;
        const Vec4& s = g_seen.signStartRotation;
        float dot = std::fabs(q.x * s.x + q.y * s.y + q.z * s.z + q.w * s.w);
        g_seen.signTurn = std::fmax(g_seen.signTurn, 2.0f * std::acos(std::fmin(1.0f, dot)));
    }
    // There and back (ping-pong: an arrival at each end): then the rooms' region goes.
    if (g_seen.moverArrivals >= 2) {
        g_seen.crateFromStartAfterRound = Vec3Length(Vec3Sub(at, g_seen.crateStart));
        g_seen.crateAtRound = at;
        const int region = map->GetRectRegion(map->FindIndexByUid(kUidRect, 3));
        g_seen.regionStatic = RegionCollisionBodyCount(region);
        // The region's content items give their models back with it, and their bodies go too; an object an actor
        // holds (flag 0x200: the soldiers' weapons in their hands) stays with its holder.
        for (int c = 0; c < map->GetContentCount(); ++c)
            if (GetContentRigidBody(c) && map->GetContent(c)->region == region && !(map->GetContent(c)->flags & 0x200u))
                ++g_seen.regionContentBodies;
        g_seen.bodiesAtRelease = GetPhysicsWorld()->BodyCount();
        map->UnloadRegion(region);
        g_QenLinkSystem.ProcessDeactivations();
        WaitPhysicsStep();
        RequestPhysicsStep(1.0f);  // the retired bodies go in the next sub-step
        WaitPhysicsStep();
        g_seen.bodiesAfterRelease = GetPhysicsWorld()->BodyCount();
        g_seen.linksLeft = g_QenLinkSystem.ropes.Count() + g_QenLinkSystem.anchorBodies.Count() +
                           g_QenLinkSystem.constraints.Count() + g_QenLinkSystem.movers.Count();
        g_seen.released = true;
        QuitFlag.store(1);
    }
}

}  // namespace

TEST(DemoLinksInTheGame, MoverRopeAndSignComeInWithTheirRoomsAndGoWithThem) {
    TempFolder folder("qentara_demo_links");
    ASSERT_TRUE(PrepareDemoGameFolder(folder, QENTARA_DEMO_DIR));
    InstallGameSubsystems();
    ASSERT_TRUE(RegisterGamePhaseHook(kPhaseUpdate4, BeforeLinks, nullptr));
    ASSERT_TRUE(RegisterGamePhaseHook(kPhaseUpdate5, Watch, nullptr));
    const char* argv[] = {"qentara", "-nodialog", "-frames:3000"};
    ASSERT_EQ(RunDemoGame(3, argv), 0);
    QuitFlag.store(0);

    EXPECT_TRUE(g_seen.built[0] && g_seen.built[1] && g_seen.built[2]) << "the links of rooms 2 and 3 were not built";
    // 10 rope links, the rope's anchor and the sign's hinge anchor.
    EXPECT_EQ(g_seen.linkBodies, 12);
    EXPECT_GT(g_seen.crateFarthest, 200.0f) << "the crate runs its 150 + 200 units of track";
    ASSERT_GE(g_seen.moverArrivals, 2) << "the crate did not come back in 3000 frames";
    EXPECT_LT(g_seen.crateFromStartAfterRound, 5.0f)
        << "back at its start after one round: (" << g_seen.crateAtRound.x << ", " << g_seen.crateAtRound.y << ") from ("
        << g_seen.crateStart.x << ", " << g_seen.crateStart.y << ")";
    EXPECT_GT(g_seen.ropeChecks, 10);
    EXPECT_EQ(g_seen.ropeModels, 10) << "a link model for every rope link once its region is in";
    EXPECT_LE(g_seen.ropeWorst, g_seen.ropeLength + 0.05f) << "a rope link is farther from the anchor than the rope is long";
    EXPECT_GT(g_seen.signTurn, 0.2f) << "the sign swings on its hinge";
    // Its region's collision comes in some updates before its hinge: it must not fall meanwhile, nor be a moving body
    // the soldiers' paths stop for, nor be snapped back when the hinge comes.
    EXPECT_LT(g_seen.signDriftBeforeHinge, 0.001f) << "the sign moved before its hinge was built";
    EXPECT_EQ(g_seen.signMovingBeforeHinge, 0) << "the sign was a moving body before its hinge was built";
    EXPECT_GE(g_seen.signPivotWorst, 0.0f);
    EXPECT_LT(g_seen.signPivotWorst, 0.02f) << "the sign left its hinge's pivot";
    ASSERT_TRUE(g_seen.released);
    EXPECT_EQ(g_seen.linksLeft, 0);
    EXPECT_EQ(g_seen.bodiesAfterRelease,
              g_seen.bodiesAtRelease - g_seen.linkBodies - g_seen.regionStatic - g_seen.regionContentBodies)
        << "the released region's link bodies, collision and content bodies left the world";
}
