#pragma once
// A test over the test classes: registers them, and fails when the test leaves an object of the every-field class
// alive.
#include <gtest/gtest.h>

#include "tests/platform/behaviour/bhv_test_classes.h"

class BhvTestClassesTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTestBehaviourClasses();
        m_liveBefore = TestEveryFieldObject::Live();
    }
    void TearDown() override { EXPECT_EQ(TestEveryFieldObject::Live(), m_liveBefore) << "objects left behind"; }

private:
    int m_liveBefore = 0;
};
