// The actors' own random streams: what an actor draws while it handles an event comes from its stream, seeded from
// its id and the level's seed, so another actor added, or draws elsewhere, do not move it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "app/core/random.h"
#include "game/acts.h"

namespace {

// Draws three numbers whenever an event reaches it.
class DrawingController : public CAIController {
public:
    void OnEvent(const AIEvent*) override {
        for (int i = 0; i < 3; ++i) drawn.push_back(RandomInt(-1));
    }
    std::vector<int> drawn;
};

struct StreamRun {
    std::vector<std::vector<int>> drawn;  // per actor, in creation order
    uint32_t shared = 0;                  // the shared state after the run
};

// A level of `actors` NPCs on the chapter, each sent `rounds` events in turn; between the events the shared
// generator is drawn `sharedDraws` times, as the renderer or the sound would.
StreamRun RunLevel(int32_t chapter, int actors, int rounds, int sharedDraws) {
    const int32_t savedChapter = ChapterNumber;
    ChapterNumber = chapter;
    CActorManager* table = GetActorManager();
    table->Reset();
    std::vector<std::unique_ptr<DrawingController>> brains;
    std::vector<CActor*> pawns;
    for (int i = 0; i < actors; ++i) {
        brains.push_back(std::make_unique<DrawingController>());
        pawns.push_back(table->CreateNpcActor(ActorType_Cindral, "soldier", i, brains.back().get()));
    }
    RandomState = 0x12345678u;
    AIEvent event = {};
    MakeAIEvent(&event, Event_HearThreatening, EventDesc_BulletClose, nullptr, nullptr, 100.0f, nullptr, nullptr);
    for (int r = 0; r < rounds; ++r)
        for (CActor* a : pawns) {
            for (int k = 0; k < sharedDraws; ++k) (void)RandomInt(-1);
            SendEventToActor(a, &event);
        }
    StreamRun run;
    for (const auto& b : brains) run.drawn.push_back(b->drawn);
    run.shared = RandomState.load();
    table->Reset();
    ChapterNumber = savedChapter;
    return run;
}

TEST(ActorRandomStreams, AnActorsDrawsHangOnItsIdAndLevelAloneNotOnOtherActorsOrSharedDraws) {
    const StreamRun two = RunLevel(10, 2, 3, 0);
    ASSERT_EQ(two.drawn.size(), 2u);
    ASSERT_EQ(two.drawn[0].size(), 9u);
    EXPECT_NE(two.drawn[0], two.drawn[1]) << "actors 101 and 102 draw different numbers";
    EXPECT_EQ(two.shared, 0x12345678u) << "the events' draws left the shared generator alone";
    struct Case {
        const char* what;
        int actors, sharedDraws;
    };
    const Case cases[] = {
        {"a third actor drawing between them", 3, 0},
        {"the shared generator drawn before every event", 2, 5},
        {"both", 4, 7},
    };
    for (const Case& c : cases) {
        const StreamRun run = RunLevel(10, c.actors, 3, c.sharedDraws);
        EXPECT_EQ(run.drawn[0], two.drawn[0]) << c.what;
        EXPECT_EQ(run.drawn[1], two.drawn[1]) << c.what;
    }
    // The same level set up again draws the same numbers; another chapter's level others.
    EXPECT_EQ(RunLevel(10, 2, 3, 0).drawn, two.drawn);
    EXPECT_NE(RunLevel(20, 2, 3, 0).drawn[0], two.drawn[0]);
}

}  // namespace
