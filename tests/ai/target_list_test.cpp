#include "ai/target_list.h"

#include <gtest/gtest.h>

#include "ai/actors/actor.h"
#include "ai/ai_manager.h"

namespace {

class TargetList : public ::testing::Test {
protected:
    void SetUp() override {
        saved = AIFrameTime;
        AIFrameTime = 1.0f / 30.0f;
        list.Init();
        list.owner = &pawn;
        for (int i = 0; i < 9; ++i) {
            others[i].m_vPosition = MakeVec3(100.0f * float(i), 0, 0);
            others[i].m_iRegion = 3;
        }
    }
    void TearDown() override { AIFrameTime = saved; }
    // Think frames of 8 AI frames while the actor is out of sight.
    void Unseen(CActor& a, int thinkFrames) {
        for (int k = 0; k < thinkFrames; ++k) list.UpdateTarget(&a, false, 0, nullptr, nullptr, nullptr, true);
    }

    float saved = 0;
    CActor pawn, others[9];
    ActorSlotList list;
};

}  // namespace

TEST_F(TargetList, SightingsAddUpToEightAndRefreshWithoutGrowing) {
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(list.UpdateTarget(&others[i], true, 2, nullptr, nullptr, nullptr, true));
    EXPECT_FALSE(list.UpdateTarget(&others[8], true, 2, nullptr, nullptr, nullptr, true));  // full
    EXPECT_FALSE(list.Contains(&others[8]));
    EXPECT_FALSE(list.UpdateTarget(&others[0], true, 3, nullptr, nullptr, nullptr, true));  // listed
    EXPECT_EQ(list.count, 8);
    EXPECT_EQ(list.Find(&others[0])->visiblePart, 3);
    EXPECT_FLOAT_EQ(list.Find(&others[0])->aimPoint.z, others[0].GetHeadPosition().z);  // refreshed at the head
    EXPECT_LT(list.Find(&others[0])->aimPoint.z, 0.0f);
    // Unseen actors and dead ones are not added.
    list.Remove(&others[7]);
    EXPECT_FALSE(list.UpdateTarget(&others[8], false, 0, nullptr, nullptr, nullptr, true));
    others[8].m_fHealth = 0;
    EXPECT_FALSE(list.UpdateTarget(&others[8], true, 0, nullptr, nullptr, nullptr, true));
    EXPECT_EQ(list.count, 7);
}

TEST_F(TargetList, LostActorIsTrackedForTwoSecondsThenFreezesAndAges) {
    CActor& a = others[1];
    list.UpdateTarget(&a, true, 2, nullptr, nullptr, nullptr, true);
    // Each think frame advances 8 AI frames: 2 s of tracking is 7.5 think frames.
    a.m_vPosition = MakeVec3(500, 0, 0);
    Unseen(a, 7);
    EXPECT_FLOAT_EQ(list.Find(&a)->seenPosition.x, 500.0f);
    a.m_vPosition = MakeVec3(900, 0, 0);
    Unseen(a, 1);
    EXPECT_LE(list.Find(&a)->trackTime, 0.0f);
    EXPECT_FLOAT_EQ(list.Find(&a)->seenPosition.x, 500.0f);  // frozen
    EXPECT_NEAR(list.Find(&a)->timeSinceSeen, 8 * 8 / 30.0f, 1e-4);
    list.AgeEntries();
    EXPECT_NEAR(list.Find(&a)->timeSinceSeen, 65 / 30.0f, 1e-4);
}

TEST_F(TargetList, ReappearingFarAfterALongTimeIsReported) {
    const struct {
        float distance, unseen, ownerTimer;
        bool far;
    } cases[] = {{801, 21, 0, true}, {799, 21, 0, false}, {801, 19, 19.5f, false}, {801, 19, 10, true}};
    for (const auto& c : cases) {
        CActor& a = others[2];
        list.Clear();
        a.m_vPosition = MakeVec3(0, 0, 0);
        list.UpdateTarget(&a, true, 2, nullptr, nullptr, nullptr, true);
        list.Find(&a)->aimPoint = Vec4{0, 0, 0, 0};
        list.Find(&a)->timeSinceSeen = c.unseen;
        pawn.m_fUpdateTimerA = c.ownerTimer;
        a.m_vPosition = MakeVec3(c.distance, 0, 0);
        bool far = false, region = true;
        list.UpdateTarget(&a, true, 2, nullptr, &far, &region, true);
        EXPECT_EQ(far, c.far) << c.distance << " " << c.unseen;
        EXPECT_FALSE(region);
    }
}

TEST_F(TargetList, MergeCopiesNewerEntriesOnlyAndRemoveKeepsCurrentValid) {
    ActorSlotList mate;
    mate.Init();
    mate.UpdateTarget(&others[1], true, 2, nullptr, nullptr, nullptr, true);
    mate.Find(&others[1])->timeSinceSeen = 4.0f;
    list.UpdateTarget(&others[1], true, 2, nullptr, nullptr, nullptr, true);
    list.Find(&others[1])->timeSinceSeen = 1.0f;
    list.MergeEntry(mate.Find(&others[1]));  // older than ours
    EXPECT_FLOAT_EQ(list.Find(&others[1])->timeSinceSeen, 1.0f);
    list.Find(&others[1])->timeSinceSeen = 9.0f;
    list.MergeEntry(mate.Find(&others[1]));
    EXPECT_FLOAT_EQ(list.Find(&others[1])->timeSinceSeen, 4.0f);
    mate.UpdateTarget(&others[5], true, 2, nullptr, nullptr, nullptr, true);
    list.MergeEntry(mate.Find(&others[5]));
    EXPECT_EQ(list.count, 2);
    for (int i = 2; i < 8; ++i) list.UpdateTarget(&others[i == 5 ? 0 : i], true, 2, nullptr, nullptr, nullptr, true);
    ASSERT_EQ(list.count, 8);
    list.Find(&others[1])->timeSinceSeen = 9.0f;
    list.MergeEntry(mate.Find(&others[1]));  // a full list takes nothing, even for a listed actor
    EXPECT_FLOAT_EQ(list.Find(&others[1])->timeSinceSeen, 9.0f);

    list.SelectActor(&others[5]);
    EXPECT_EQ(list.GetCurrent()->actor, &others[5]);
    list.Remove(&others[5]);
    EXPECT_EQ(list.current, 0);
    EXPECT_EQ(list.count, 7);
    EXPECT_FALSE(list.Contains(&others[5]));
    list.SelectActor(&others[2]);
    others[2].m_fHealth = 0;
    list.ValidateCurrent();
    EXPECT_EQ(list.current, 0);
    EXPECT_TRUE(ActorSlotList::IsFarFromLastKnown(&others[1], list) == false);
    others[1].m_vPosition.x += 81.0f;
    EXPECT_TRUE(ActorSlotList::IsFarFromLastKnown(&others[1], list));
}
