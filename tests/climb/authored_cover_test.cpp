// The cover animations in the authored player graph: every file the surface clamp may choose is the clip of a cover
// state (so the character's binding loads it and the clamp finds it), and the entry states play the band the clamp
// writes and end in the cover idle of their side.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "hkAbi/cover_modifiers.h"
#include "platform/behaviour/bhv_clip.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "tests/character/character_test_graphs.h"

namespace {

std::set<std::string> ClipNames(BhvGraph* graph) {
    std::vector<BhvClipGenerator*> clips;
    BhvGraph::CollectNodesOfClass(graph->RootGenerator(), clips);
    std::set<std::string> names;
    for (const BhvClipGenerator* c : clips) names.insert(c->animationName);
    return names;
}

TEST(AuthoredCover, EveryFileTheClampMayChooseIsAClipOfTheGraph) {
    AuthoredGraph graph;
    std::string error;
    ASSERT_TRUE(LoadAuthoredGraph(kPlayerGraphFile, graph, error)) << error;
    const std::set<std::string> clips = ClipNames(graph.root);
    std::set<std::string> chosen;
    for (const bool low : {true, false}) {
        for (int32_t kind = 0; kind < 4; ++kind)
            for (const float d : {0.3f, 1.0f, 3.0f}) chosen.insert(ChooseCoverEntryAnimation(kind, d, low, false).file);
        for (const float d : {0.5f, 1.5f, 3.0f, 5.0f}) chosen.insert(ChooseCoverToCoverAnimation(d, low).file);
        for (const int32_t side : {0, 1}) chosen.insert(ChooseCoverCornerAnimation(side, low).file);
    }
    EXPECT_EQ(chosen.size(), 36u);
    for (const std::string& file : chosen) EXPECT_TRUE(clips.count(file)) << file << " is no clip of the graph";
}

TEST(AuthoredCover, TheEntryStatesPlayTheBandAndEndInTheIdleOfTheirSide) {
    AuthoredGraph graph;
    std::string error;
    ASSERT_TRUE(LoadAuthoredGraph(kPlayerGraphFile, graph, error)) << error;
    auto* root = dynamic_cast<BhvStateMachine*>(graph.root->RootGenerator());
    ASSERT_NE(root, nullptr);
    // The graph numbers its events by its own name list.
    const std::vector<std::string>& events = graph.root->Data().eventNames;
    const auto out = std::find(events.begin(), events.end(), "Out");
    ASSERT_NE(out, events.end());
    const int32_t kEventOut = int32_t(out - events.begin());
    const struct {
        int32_t state, kind, idle;
    } cases[] = {{54, 1, 58}, {55, 2, 59}, {56, 0, 58}, {57, 3, 59}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        const BhvStateMachine::StateInfo* s = root->FindStateById(c.state);
        ASSERT_NE(s, nullptr);
        bool ends = false;
        for (const BhvTransitionInfo& t : s->transitions) ends |= t.eventId == kEventOut && t.toStateId == c.idle;
        EXPECT_TRUE(ends) << "no Out into " << c.idle;
        const auto* blend = dynamic_cast<const BhvBlenderGenerator*>(s->generator.Get());
        ASSERT_NE(blend, nullptr);
        // The clamp writes 0, 2 or 4 by band; each value weights the low cover's clip of that band alone.
        for (const float d : {0.3f, 1.0f, 3.0f}) {
            const CoverAnimationChoice choice = ChooseCoverEntryAnimation(c.kind, d, true, false);
            const float value = float(choice.band * 2);
            std::vector<float> weights(blend->children.size());
            blend->ComputeWeights(value, weights.data());
            int32_t playing = 0;
            for (size_t i = 0; i < weights.size(); ++i) {
                if (weights[i] == 0.0f) continue;
                ++playing;
                const auto* clip = dynamic_cast<const BhvClipGenerator*>(blend->children[i].generator.Get());
                ASSERT_NE(clip, nullptr);
                EXPECT_EQ(clip->animationName, choice.file);
                EXPECT_EQ(weights[i], 1.0f);
                EXPECT_EQ(clip->mode, BhvClipGenerator::kModeSinglePlay);
                ASSERT_EQ(clip->triggers.size(), 1u);
                EXPECT_EQ(clip->triggers[0].eventId, kEventOut);
            }
            EXPECT_EQ(playing, 1) << "band " << choice.band;
        }
    }
}

}  // namespace
