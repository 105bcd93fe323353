// A round that strikes a rope's link: the rope takes it in the next world step, pushed along the shot and worn by
// the bullet's damage; a round that wears the rope out cuts it at the struck link.
#include <gtest/gtest.h>

#include "ai/actors/actor_bullets.h"
#include "anim/body_hits.h"
#include "ai/actors/actor_manager.h"
#include "ai/ai_controller_table.h"
#include "game/game_ray_cast.h"
#include "main/weapon_services.h"
#include "physics/content_bodies.h"
#include "physics/physics_queries.h"
#include "player/player_services.h"
#include "tests/physics/links/link_fixture.h"

namespace {

class BulletRope : public LinkFixture {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        savedHooks = g_ActorBulletHooks;
        savedPlayer = g_PlayerServices;
        // The bullets' services as the game installs them.
        g_ActorBulletHooks = {};
        ASSERT_EQ(InstallWeaponServices(), 1);
        GetActorManager()->Reset();
        ReleaseAllControllers();
        ClearBulletCounts();
        shooter = GetActorManager()->CreateActor(ActorType_Player, "shooter");
    }
    void TearDown() override {
        GetActorManager()->Reset();
        ReleaseAllControllers();
        ClearBulletCounts();
        g_ActorBulletHooks = savedHooks;
        g_PlayerServices = savedPlayer;
        LinkFixture::TearDown();
    }
    // A breakable rope of six links hanging along x at z -300.
    QenRope* HangRope(float health) {
        const Vec3 points[3] = {MakeVec3(0, 0, -300), MakeVec3(200, 0, -300), MakeVec3(400, 0, -300)};
        if (!map->m_splines.At(0, 0)) Spline(5100, points, 3);
        ZWConstraint* l = Link(810 + uint32_t(map->m_constraints.count[0]), kLinkRope, MakeVec3(0, 0, -300));
        Ref(l, 0, kUidSpline, 5100);
        l->flags = kLinkOption100;
        ParamInt(l, 1, 6);
        ParamInt(l, 2, -1);
        Param(l, 3, health);
        Param(l, 5, 1.0f);
        Param(l, 8, 0.5f);
        Activate(l);
        return FindRopeByRecord(Index(l));
    }
    ActorBulletHooks savedHooks{};
    PlayerServicesTable savedPlayer{};
    CActor* shooter = nullptr;
};

TEST_F(BulletRope, TheRopeTakesTheRoundInTheNextStepAndIsCutWhenWornOut) {
    const struct {
        float health, after;
        bool cut;
    } cases[] = {
        {1.0f, 0.91f, false},  // a plain round's 0.1 is a weak hit: 0.09 off
        {0.05f, 0.0f, true},
    };
    for (const auto& c : cases) {
        g_QenLinkSystem.Clear();
        map->m_constraints.count[0] = 0;
        ClearBulletCounts();
        QenRope* rope = HangRope(c.health);
        ASSERT_NE(rope, nullptr);
        PhysRigidBody* link = rope->bodies[3];
        const Vec3 p = link->GetPosition();
        const Vec3 at = MakeVec3(p.x * 100.0f, p.y * 100.0f, -p.z * 100.0f);
        // The game's own ray (the bullets' filter) finds the link and calls it a rope.
        const Vec3 muzzle = MakeVec3(at.x, at.y - 300.0f, at.z), d = MakeVec3(0, 1, 0);
        GameRayHit hit{};
        ASSERT_EQ(PhysicsGameRayCast(muzzle, d, 600.0f, 11, nullptr, 1, &hit), 1);
        ASSERT_EQ(hit.kind, kGameRayHitRope);
        const int index = GetRopeBodyIndex(rope, static_cast<PhysRigidBody*>(hit.object));
        ASSERT_GE(index, 0);
        const float before = static_cast<PhysRigidBody*>(hit.object)->GetLinearVelocity().y;
        shooter->m_iAmmoKind = 0;
        ASSERT_TRUE(shooter->FireBullet(muzzle, muzzle, d, hit));
        EXPECT_EQ(GetBulletCounts().ropeHits, 1);
        EXPECT_EQ(PendingRopeHitCount(), 1) << "the physics world is not touched outside its step";
        EXPECT_FLOAT_EQ(rope->health, c.health);
        Step();
        EXPECT_EQ(PendingRopeHitCount(), 0);
        EXPECT_NEAR(rope->health, c.after, 1e-5f) << c.health;
        if (!c.cut) {
            EXPECT_GT(static_cast<PhysRigidBody*>(hit.object)->GetLinearVelocity().y, before + 1.0f);
        }
        // A cut asked for in the step is made by the next one: two ropes hang where one did.
        Step();
        g_QenLinkSystem.UpdateRopes(0.0f);
        EXPECT_EQ(g_QenLinkSystem.ropes.Count(), c.cut ? 2 : 1) << c.health;
    }
}

}  // namespace

namespace {

// A round that strikes a loose body: the world is not touched outside its step; the next step pushes the body along
// the shot.
TEST_F(BulletRope, ALooseBodyTakesTheRoundInTheNextStep) {
    InstallBodyHitQueue();
    const int crate = Content(5200, MakeVec3(0, 0, -300));
    PhysRigidBody* body = GetContentRigidBody(crate);
    ASSERT_NE(body, nullptr);
    const Vec3 p = body->GetPosition();
    const Vec3 at = MakeVec3(p.x * 100.0f, p.y * 100.0f, -p.z * 100.0f);
    const Vec3 muzzle = MakeVec3(at.x, at.y - 300.0f, at.z), d = MakeVec3(0, 1, 0);
    GameRayHit hit{};
    ASSERT_EQ(PhysicsGameRayCast(muzzle, d, 600.0f, 11, nullptr, 1, &hit), 1);
    ASSERT_EQ(hit.object, body);
    shooter->m_iAmmoKind = 0;
    ASSERT_TRUE(shooter->FireBullet(muzzle, muzzle, d, hit));
    EXPECT_EQ(QueuedBodyHitCount(), 1);
    EXPECT_EQ(body->GetLinearVelocity().y, 0.0f) << "the physics world is not touched outside its step";
    Step();
    EXPECT_EQ(QueuedBodyHitCount(), 0);
    EXPECT_GT(body->GetLinearVelocity().y, 0.1f) << "pushed along the shot";
    ClearBodyHits();
}

}  // namespace
