#include "ai/controller_alert.h"

#include <gtest/gtest.h>

#include "ai/actors/actor.h"
#include "ai/event_memory.h"

namespace {

struct Alert {
    float suspicion, minSuspicion;
    int32_t status, minStatus;
    float hold;
    void Step(float dt) { UpdateAlertValues({suspicion, minSuspicion, status, minStatus, hold}, dt); }
};

AIEvent MakeEvent(int kind, int description, CActor* instigator, float x = 0) {
    AIEvent e;
    const Vec3 p = MakeVec3(x, 0, 0);
    return *MakeAIEvent(&e, kind, description, &p, nullptr, 0, nullptr, instigator);
}

}  // namespace

TEST(ControllerAlert, SuspicionRaisesAndHoldsTheAlertStatus) {
    const float dt = 1.0f / 30.0f, decay = 8 * dt;
    const struct {
        float suspicion, hold;
        int32_t status;
        int32_t status1;
        float suspicion1, hold1;
    } cases[] = {
        {20.0f, 0.0f, AlertStatus_Relaxed, AlertStatus_Relaxed, 20.0f - decay, -decay},
        {20.001f, 0.0f, AlertStatus_Relaxed, AlertStatus_Cautious, 20.001f - decay, 3.0f - decay},
        {20.001f, 1.0f, AlertStatus_Relaxed, AlertStatus_Relaxed, 20.001f - decay, 1.0f - decay},  // held
        {45.0f, 1.0f, AlertStatus_Relaxed, AlertStatus_Cautious, 20.0f - decay, 3.0f - decay},     // at once
        {45.0f, 0.0f, AlertStatus_Panic, AlertStatus_Panic, 30.0f, -decay},  // never rises, clamped
        {0.0f, 0.0f, AlertStatus_Alert, AlertStatus_Cautious, 0.0f, 3.0f - decay},  // falls to the floor
    };
    for (const auto& c : cases) {
        Alert a = {c.suspicion, 0.0f, c.status, AlertStatus_Relaxed, c.hold};
        a.Step(dt);
        EXPECT_EQ(a.status, c.status1) << c.suspicion << " " << c.status;
        EXPECT_NEAR(a.suspicion, c.suspicion1, 1e-4) << c.suspicion;
        EXPECT_NEAR(a.hold, c.hold1, 1e-4) << c.suspicion;
    }
    // Alert sets the floor to Cautious; the status never falls below it, and suspicion never below its own floor.
    Alert a = {21.0f, 5.0f, AlertStatus_Cautious, AlertStatus_Relaxed, 0.0f};
    a.Step(dt);
    EXPECT_EQ(a.status, AlertStatus_Alert);
    EXPECT_EQ(a.minStatus, AlertStatus_Cautious);
    for (int k = 0; k < 300; ++k) a.Step(dt);
    EXPECT_EQ(a.status, AlertStatus_Alert);  // suspicion held at 5 keeps it
    EXPECT_FLOAT_EQ(a.suspicion, 5.0f);
    a.minSuspicion = 0;
    for (int k = 0; k < 300; ++k) a.Step(dt);
    EXPECT_EQ(a.status, AlertStatus_Cautious);
}

TEST(ControllerAlert, BehaviourByActorTypes) {
    const struct {
        int32_t pawn, other;
        BehaviourToGroup b;
    } cases[] = {
        {ActorType_Cindral, ActorType_Cindral, BehaviourToGroup_Friend},
        {ActorType_Cindral, ActorType_Player, BehaviourToGroup_Hostile},
        {ActorType_Cindral, ActorType_Swarmlet, BehaviourToGroup_Neutral},
        {ActorType_Player, ActorType_Engineer, BehaviourToGroup_Friend},
        {ActorType_Engineer, ActorType_Cindral, BehaviourToGroup_Hostile},
        {ActorType_Player, ActorType_Pyra, BehaviourToGroup_Neutral},
        {ActorType_Passenger, ActorType_Bullet, BehaviourToGroup_Hostile},
        {ActorType_Passenger, ActorType_Ostren, BehaviourToGroup_Friend},
        {ActorType_GunTurret, ActorType_Player, BehaviourToGroup_Neutral},
    };
    for (const auto& c : cases) EXPECT_EQ(BehaviourBetweenTypes(c.pawn, c.other), c.b) << c.pawn << " " << c.other;
}

TEST(EventMemory, AgesPushesOutTheOldestAndAnswersItsQueries) {
    CActor shooter, other;
    AIEventMemory m = {};
    m.Clear();
    EXPECT_FALSE(m.HasRecentBulletHit());
    EXPECT_EQ(m.GetFreshThreatSource(), nullptr);
    EXPECT_EQ(m.CountFreshEventsOfKind(nullptr, 0), 0);

    m.Push(MakeEvent(Event_TakenDamage, EventDesc_HitByBullet, &shooter));
    m.m_aEntries[0].age = 0.99f;
    EXPECT_TRUE(m.HasRecentBulletHit());
    m.m_aEntries[0].age = 1.0f;
    EXPECT_FALSE(m.HasRecentBulletHit());  // not below 1
    m.Age(0.125f);
    EXPECT_FLOAT_EQ(m.m_aEntries[0].age, 2.0f);  // 0.125 s is one unit

    m.Push(MakeEvent(Event_HearThreatening, EventDesc_GunShot, &shooter));
    m.Push(MakeEvent(Event_HearThreatening, EventDesc_FootstepRun, &other));
    EXPECT_EQ(m.GetFreshThreatSource(), &other);  // the newest
    EXPECT_EQ(m.CountFreshEventsOfKind(&shooter, Event_HearThreatening), 1);
    EXPECT_EQ(m.CountRecentEventsBy(&shooter, EventDesc_HitByBullet, 3.0f), 1);
    EXPECT_EQ(m.CountRecentEventsBy(&shooter, EventDesc_HitByBullet, 2.0f), 0);

    // A seventeenth event pushes out the oldest, handled or not.
    for (int k = 0; k < 14; ++k) m.Push(MakeEvent(Event_SeeShadows, EventDesc_Sound, nullptr));
    EXPECT_EQ(m.m_aEntries[15].event.description, EventDesc_GunShot);
    m.Push(MakeEvent(Event_SeeShadows, EventDesc_Sound, nullptr));
    EXPECT_EQ(m.m_aEntries[15].event.description, EventDesc_FootstepRun);
    EXPECT_EQ(m.CountRecentEventsBy(&shooter, EventDesc_HitByBullet, 99.0f), 0);

    m.Clear();
    EXPECT_EQ(m.GetFreshThreatSource(), nullptr);
    EXPECT_EQ(m.CountFreshEventsOfKind(nullptr, Event_SeeShadows), 0);
    for (const AIEventMemoryEntry& e : m.m_aEntries) EXPECT_TRUE(e.processed);
}
