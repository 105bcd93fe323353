// Animation-state events: their names per graph set and the handler that turns them into
// animation event codes with repeat counts.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "character/anim_state_events.h"
#include "character/character_controller.h"
#include "platform/behaviour/bhv_graph.h"

namespace {

struct Triggered {
    uint32_t code;
    int32_t repeat;
    int32_t owner;
    CharacterController* controller;
};
std::vector<Triggered> g_triggered;

int Record(uint32_t code, int32_t repeat, int32_t owner, CharacterController* controller) {
    g_triggered.push_back({code, repeat, owner, controller});
    return 1;
}

class AnimStateEvents : public ::testing::Test {
protected:
    void SetUp() override {
        g_triggered.clear();
        SetAnimationEventTrigger(Record);
        c.actor.live = 1;
        c.ownerNumber = 17;
    }
    void TearDown() override { SetAnimationEventTrigger(nullptr); }
    CharacterController c;
};

TEST_F(AnimStateEvents, RepeatCountsRiseForTheSameCodeAndRestartForAnother) {
    const struct {
        std::vector<int32_t> events;
        std::vector<std::pair<uint32_t, int32_t>> expected;  // code and repeat
        uint32_t lastCode;
        float repeatCount;
    } cases[] = {
        {{614, 614}, {{439, 0}, {439, 1}}, 439, 2.0f},
        {{614, 615, 614}, {{439, 0}, {438, 0}, {439, 0}}, 439, 1.0f},
        {{633, 633, 633}, {{392, 0}, {392, 1}, {392, 2}}, 392, 3.0f},
        {{723, 722}, {{194, 0}, {193, 0}}, 193, 1.0f},
        // Without a code (named or not), outside 614..723: nothing, the actor unchanged.
        {{646}, {}, 0, 0.0f},
        {{626, 627, 628, 634, 635, 653, 666, 673, 683, 684, 685, 686}, {}, 0, 0.0f},
        {{613, 724, -1, 0}, {}, 0, 0.0f},
        {{614, 646, 614}, {{439, 0}, {439, 1}}, 439, 2.0f},
    };
    for (const auto& k : cases) {
        g_triggered.clear();
        c.actor.lastAnimEventCode = 0;
        c.actor.animEventRepeatCount = 0.0f;
        for (int32_t e : k.events) OnAnimStateEvent(&c, e);
        ASSERT_EQ(g_triggered.size(), k.expected.size()) << k.events.front();
        for (size_t i = 0; i < k.expected.size(); ++i) {
            EXPECT_EQ(g_triggered[i].code, k.expected[i].first);
            EXPECT_EQ(g_triggered[i].repeat, k.expected[i].second);
            EXPECT_EQ(g_triggered[i].owner, 17);
            EXPECT_EQ(g_triggered[i].controller, &c);
        }
        EXPECT_EQ(c.actor.lastAnimEventCode, k.lastCode);
        EXPECT_EQ(c.actor.animEventRepeatCount, k.repeatCount);
    }
}

TEST_F(AnimStateEvents, NothingIsTriggeredWithoutAnActorAndAMissingTriggerStillCounts) {
    c.actor.live = 0;
    OnAnimStateEvent(&c, 614);
    EXPECT_TRUE(g_triggered.empty());
    EXPECT_EQ(c.actor.animEventRepeatCount, 0.0f);
    OnAnimStateEvent(nullptr, 614);
    EXPECT_TRUE(g_triggered.empty());

    c.actor.live = 1;
    SetAnimationEventTrigger(nullptr);
    OnAnimStateEvent(&c, 614);
    OnAnimStateEvent(&c, 614);
    EXPECT_EQ(c.actor.animEventRepeatCount, 2.0f);
    SetAnimationEventTrigger(Record);
    OnAnimStateEvent(&c, 614);
    ASSERT_EQ(g_triggered.size(), 1u);
    EXPECT_EQ(g_triggered[0].repeat, 2);
}

TEST(AnimStateNames, AreFilledForThePlayerTheSoldierAndTheChiefOnly) {
    EXPECT_EQ(AnimStateNameRow(0), nullptr) << "no table before the loader fills it";
    CharacterController c;
    BhvNameList before;
    c.AppendAnimationStateEvents(before);
    EXPECT_EQ(before.Count(), 0);

    FillAnimStateNames();
    FillAnimStateNames();  // the loader runs again: the same names
    const struct {
        int32_t set, named;
        int32_t id;
        const char* name;
    } cases[] = {
        {0, 108, 614, "AN_STATE_IDLE_COUGH"}, {0, 108, 615, ""}, {0, 108, 646, "AN_STATE_MARRA_WEAPON_SPRINT"},
        {1, 42, 616, "AN_STATE_BANG_ON_WINDOW_LOOP"}, {1, 42, 647, "AN_STATE_BREASTSTROKE"}, {1, 42, 614, ""},
        {1, 42, 673, "AN_STATE_RUN_TARGET"}, {1, 42, 687, "AN_STATE_RUN"}, {1, 42, 688, ""},
        {10, 2, 615, "AN_STATE_QUILLFORT_BANG_CHAIR"}, {10, 2, 616, ""}, {3, 0, 614, ""}, {5, 0, 647, ""},
        {13, 0, 723, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.set);
        c.graphSet = k.set;
        BhvNameList list;
        list.Append("before");
        c.AppendAnimationStateEvents(list);
        ASSERT_EQ(list.Count(), 1 + kAnimStateEventCount);
        int32_t named = 0;
        for (int32_t i = 1; i < list.Count(); ++i) named += list.Name(i).empty() ? 0 : 1;
        EXPECT_EQ(named, k.named);
        EXPECT_EQ(list.Name(1 + k.id - kAnimStateEventFirst), k.name) << k.id;
    }
    EXPECT_EQ(AnimStateNameRow(-1), nullptr);
    EXPECT_EQ(AnimStateNameRow(kGraphSetCount), nullptr);
}

TEST(AnimStateNames, EveryNamedPlayerEventWithACodeMapsToThatCode) {
    const struct {
        int32_t id;
        uint32_t code;
    } cases[] = {{614, 439}, {615, 438}, {616, 422}, {625, 147}, {626, 0}, {629, 148}, {632, 149}, {646, 0},
                 {647, 11}, {658, 158}, {672, 119}, {673, 0}, {687, 3}, {700, 284}, {723, 194}, {613, 0},
                 {724, 0}};
    for (const auto& k : cases) EXPECT_EQ(AnimStateEventCode(k.id), k.code) << k.id;
}

}  // namespace
