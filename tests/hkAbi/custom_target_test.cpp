// The custom target record: its keyed values, release, and the body's position and axis.
#include "hkAbi/custom_target.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/hkAbi/hkabi_test_support.h"

TEST(CustomTarget, KeyedValuesStopAtTenAndAnswerByTheFirstKey) {
    BhvRef<hkABICustomTarget> t = BhvMake<hkABICustomTarget>();
    EXPECT_EQ(t->ReferenceCount(), 1);
    EXPECT_EQ(t->senseStamp, -1);
    EXPECT_EQ(t->holderBone, 255);
    EXPECT_EQ(t->propertyKey, -1);
    EXPECT_FALSE(t->IsValid());
    t->addFloat(7, 1.5f);
    t->addInt(7, 3);  // a second entry of the same key
    t->addFloat(9, -2.0f);
    EXPECT_EQ(t->getFloat(7), 1.5f) << "the first of two equal keys";
    EXPECT_EQ(t->getFloat(9), -2.0f);
    EXPECT_EQ(t->getFloat(8), 0.0f) << "an absent key";
    EXPECT_EQ(t->intValues[1], 3);
    EXPECT_EQ(t->floatValues[1], 0.0f);
    EXPECT_TRUE(t->hasKey(9));
    EXPECT_FALSE(t->hasKey(8));
    for (int i = 0; i < 10; ++i) t->addInt(100 + i, i);
    EXPECT_EQ(t->valueCount, 10);
    t->addFloat(999, 1.0f);  // the eleventh is refused
    EXPECT_EQ(t->valueCount, 10);
    EXPECT_FALSE(t->hasKey(999));
    EXPECT_TRUE(t->hasKey(106)) << "the last one that fitted";
    EXPECT_FALSE(t->hasKey(107));
    t->clearValues();
    EXPECT_FALSE(t->hasKey(7));
    EXPECT_EQ(t->valueCount, 0);
}

TEST(CustomTarget, ReleaseEmptiesTheGrabButKeepsPartnerVectorsAndValues) {
    BhvRef<hkABICustomTarget> t = BhvMake<hkABICustomTarget>(), partner = BhvMake<hkABICustomTarget>();
    TestWorld w;
    PhysRigidBody* body = w.Box(V(1, 2, 3), 0.5f, 0.5f, 0.5f);
    t->rigidBody = body;
    t->partner = partner.Get();
    t->held = t->consumed = true;
    t->senseStamp = 4;
    t->holderBone = 3;
    t->propertyKey = 130;
    t->bodyPosition = V(9, 9, 9);
    t->addFloat(1, 2.0f);
    t->setHeld(true);
    EXPECT_TRUE(t->IsValid());
    t->release();
    EXPECT_EQ(t->rigidBody, nullptr);
    EXPECT_FALSE(t->held || t->consumed);
    EXPECT_EQ(t->senseStamp, -1);
    EXPECT_EQ(t->holderBone, 255);
    EXPECT_EQ(t->partner, partner.Get());
    EXPECT_EQ(t->propertyKey, 130);
    EXPECT_EQ(t->bodyPosition.x, 9.0f);
    EXPECT_EQ(t->getFloat(1), 2.0f);
}

TEST(CustomTarget, PositionAndAxisComeFromTheBodyOnlyWhenAskedAndPresent) {
    BhvRef<hkABICustomTarget> t = BhvMake<hkABICustomTarget>();
    t->bodyPosition = V(4, 5, 6);
    t->bodyOrientation = V(0, 1, 0, 0);
    EXPECT_EQ(t->getPosition(true).x, 4.0f) << "no body: the stored copy";
    EXPECT_EQ(t->getAxis(true).y, 1.0f);

    // Rotations about n = (0, 0.6, 0.8), each given as q and as -q: the axis is n for 1.2 radians
    // and -n for 5.5 (a turn of 0.78 the other way), with the scalar part scaled along (never below 0).
    TestWorld w;
    const struct {
        float angle, sign;
    } cases[] = {{1.2f, 1.0f}, {5.5f, -1.0f}};
    for (const auto& k : cases)
        for (float given : {1.0f, -1.0f}) {
            const float s = std::sin(k.angle / 2) * given, c = std::cos(k.angle / 2) * given;
            t->rigidBody = w.Add(PhysCreateBox(MakeVec3(0.5f, 0.5f, 0.5f), 0.0f), V(1, 2, 3), 0, V(0, 0.6f * s, 0.8f * s, c));
            SCOPED_TRACE(::testing::Message() << k.angle << (given < 0 ? " negated" : ""));
            EXPECT_NEAR(t->getPosition(true).z, 3.0f, 1e-5f);
            EXPECT_EQ(t->getPosition(false).x, 4.0f);
            const Vec4 axis = t->getAxis(true);
            EXPECT_NEAR(axis.x, 0.0f, 1e-4f);
            EXPECT_NEAR(axis.y, 0.6f * k.sign, 1e-4f);
            EXPECT_NEAR(axis.z, 0.8f * k.sign, 1e-4f);
            EXPECT_NEAR(axis.w, std::fabs(std::cos(k.angle / 2) / std::sin(k.angle / 2)), 1e-3f);
            EXPECT_EQ(t->getAxis(false).y, 1.0f);
        }

    t->rigidBody = w.Box(V(9, 0, 0), 0.5f, 0.5f, 0.5f);  // no rotation: no axis
    const Vec4 none = t->getAxis(true);
    EXPECT_EQ(none.x + none.y + none.z + none.w, 0.0f);
}
