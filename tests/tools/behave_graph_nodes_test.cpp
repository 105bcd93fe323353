// Node clauses of graph descriptions: modifiers on states, conditions and effects on transitions
// and shared records, compiled, written, loaded and run in the behaviour runtime.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/behaviour/bhv_character.h"
#include "platform/behaviour/bhv_clip.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_loader.h"
#include "platform/behaviour/bhv_modifiers.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "tests/support/behave_files.h"
#include "tests/support/bhv_test_nodes.h"
#include "tools/qentara-behave/behave_graph_text.h"

namespace {

using Files = std::map<std::string, std::string>;

const char* const kBehaveGraphNodesEvents = "0 Back\n1 Aim\n2 Reach\n3 Block\n4 Swim\n5 Dive\n";

const char* const kGraph =
    "graph Nodes_Test\n"
    "names events events.txt\n"
    "record Hand TestNodeTarget { bone 7 offset ( 0 0 10 0 ) }\n"
    "machine Root start Idle\n"
    "  state Idle clip idle\n"
    "  state Aim clip aim modifier BhvLookAtModifier Look { limitAngleDegrees 45 headIndex 6 }\n"
    "  state Reach clip reach modifier TestNodeModifier Left_Reach {\n"
    "      target @Hand  # the record, shared\n"
    "      weight 0.5\n"
    "  } modifier TestNodeModifier { target @Hand enable false name \"Right Reach\" }\n"
    "  state Blocked clip idle\n"
    "  state Swim machine Water start Float modifier BhvLookAtModifier {\n"
    "      isOn true\n"
    "  }\n"
    "    state Float clip float\n"
    "    state Deep clip deep\n"
    "  end\n"

    "  wildcard -> Swim on Swim\n"
    "  transition Idle -> Aim on Aim flags 4 condition TestNodeCondition { target @Hand } effect BhvBlendingTransitionEffect {\n"
    "      duration 0.5\n"
    "  }\n"
    "  transition Idle -> Reach on Reach condition TestNodeCondition { pass true }\n"
    "  transition Idle -> Blocked on Block condition TestNodeCondition { pass false }\n"
    "  transition Idle -> Swim on Dive nested Deep\n"
    "  wildcard -> Idle on Back effect BhvBlendingTransitionEffect { name \"Quick\" duration 0.1 }\n"
    "end\n";

Files BaseFiles() { return {{"g/events.txt", kBehaveGraphNodesEvents}, {"g/nodes.graph", kGraph}}; }

BhvStateMachine::StateInfo* State(BhvStateMachine* m, const char* name) {
    for (BhvStateMachine::StateInfo& s : m->states)
        if (s.name == name) return &s;
    return nullptr;
}

class BehaveGraphNodes : public ::testing::Test {
protected:
    void SetUp() override {
        BhvRegisterBuiltInClasses();
        RegisterTestNodeClasses();
    }
};

TEST_F(BehaveGraphNodes, ClausesMakeNodesThatLoadAndRun) {
    const Files files = BaseFiles();
    BehaveGraphSet set;
    ASSERT_EQ(BehaveCompileGraph("g/nodes.graph", BehaveMemoryFiles(files), set), 1) << set.error;
    std::vector<uint8_t> bytes;
    ASSERT_EQ(BehaveWriteGraphBytes(set.graphs[0], bytes), 1);
    BhvRef<BhvResource> r = BhvLoader::Get().LoadFromMemory(bytes.data(), bytes.size(), "nodes");
    ASSERT_TRUE(r);
    BhvGraph* graph = r->FindObject<BhvGraph>();
    ASSERT_NE(graph, nullptr);
    auto* root = static_cast<BhvStateMachine*>(graph->RootGenerator());

    // The record is written once and every field naming it holds that one object.
    std::vector<const BhvObject*> targets;
    for (const BhvRef<BhvObject>& o : r->Objects())
        if (std::string(o->ClassName()) == TestNodeTarget::kClassName) targets.push_back(o.Get());
    ASSERT_EQ(targets.size(), 1u);
    const auto* hand = static_cast<const TestNodeTarget*>(targets[0]);
    EXPECT_EQ(hand->bone, 7);
    EXPECT_FLOAT_EQ(hand->offset.z, 10.0f);

    // One modifier: a modifier generator around the state's clip.
    auto* aim = dynamic_cast<BhvModifierGenerator*>(State(root, "Aim")->generator.Get());
    ASSERT_NE(aim, nullptr);
    EXPECT_EQ(aim->name, "");
    auto* look = dynamic_cast<BhvLookAtModifier*>(aim->modifier.Get());
    ASSERT_NE(look, nullptr);
    EXPECT_EQ(look->name, "Look");
    EXPECT_FLOAT_EQ(look->limitAngleDegrees, 45.0f);
    EXPECT_EQ(look->headIndex, 6);
    auto* aimClip = dynamic_cast<BhvClipGenerator*>(aim->generator.Get());
    ASSERT_NE(aimClip, nullptr);
    EXPECT_EQ(aimClip->animationName, "aim");

    // Two modifiers: a modifier list in the modifier generator, in clause order.
    auto* reach = dynamic_cast<BhvModifierGenerator*>(State(root, "Reach")->generator.Get());
    ASSERT_NE(reach, nullptr);
    auto* list = dynamic_cast<BhvModifierList*>(reach->modifier.Get());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->modifiers.size(), 2u);
    auto* left = dynamic_cast<TestNodeModifier*>(list->modifiers[0].Get());
    auto* right = dynamic_cast<TestNodeModifier*>(list->modifiers[1].Get());
    ASSERT_TRUE(left && right);
    EXPECT_EQ(left->name, "Left_Reach");
    EXPECT_FLOAT_EQ(left->weight, 0.5f);
    EXPECT_TRUE(left->enable);
    EXPECT_EQ(right->name, "Right Reach");
    EXPECT_FALSE(right->enable);
    EXPECT_EQ(left->target.Get(), hand);
    EXPECT_EQ(right->target.Get(), hand);
    EXPECT_EQ(dynamic_cast<BhvClipGenerator*>(State(root, "Idle")->generator.Get())->animationName, "idle");
    // Around a nested machine, which keeps its states.
    auto* swim = dynamic_cast<BhvModifierGenerator*>(State(root, "Swim")->generator.Get());
    ASSERT_NE(swim, nullptr);
    EXPECT_TRUE(dynamic_cast<BhvLookAtModifier*>(swim->modifier.Get())->isOn);
    auto* water = dynamic_cast<BhvStateMachine*>(swim->generator.Get());
    ASSERT_NE(water, nullptr);
    EXPECT_EQ(water->name, "Water");
    EXPECT_NE(State(water, "Float"), nullptr);

    // The condition and the effect on the transition; the flags stay.
    const BhvTransitionInfo& toAim = State(root, "Idle")->transitions.at(0);
    auto* condition = dynamic_cast<TestNodeCondition*>(toAim.condition.Get());
    ASSERT_NE(condition, nullptr);
    EXPECT_EQ(condition->target.Get(), hand);
    auto* effect = dynamic_cast<BhvBlendingTransitionEffect*>(toAim.transitionEffect.Get());
    ASSERT_NE(effect, nullptr);
    EXPECT_FLOAT_EQ(effect->duration, 0.5f);
    EXPECT_EQ(toAim.flags, 4);
    ASSERT_EQ(root->wildcardTransitions.size(), 2u);
    EXPECT_EQ(root->wildcardTransitions[1].transitionEffect->name, "Quick");
    EXPECT_FALSE(root->wildcardTransitions[1].condition);

    // Run: the conditions gate their transitions and the modifiers run inside their state.
    struct Case {
        const char* what;
        std::vector<const char*> events;
        const char* state;
        const char* waterState = "Float";
    };
    const Case cases[] = {
        {"a passing condition", {"Aim"}, "Aim"},
        {"a failing condition", {"Block"}, "Idle"},
        {"a condition passing by its field", {"Reach"}, "Reach"},
        {"the effect of a wildcard", {"Reach", "Back"}, "Idle"},
        {"into the state around a nested machine", {"Swim"}, "Swim"},
        {"through the modifier into a state below its start", {"Dive"}, "Swim", "Deep"},
    };
    BhvNameList events;
    for (const char* e : {"Back", "Aim", "Reach", "Block", "Swim", "Dive"}) events.Append(e);
    graph->Link(&events, nullptr, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BhvCharacter character;
        character.SetBehavior(graph);
        const BhvContext context = character.MakeContext(nullptr);
        graph->Activate(context);
        for (const char* e : c.events) {
            graph->HandleEvent(context, BhvEvent{events.Find(e), nullptr});
            graph->Update(context, 1.0f);
        }
        EXPECT_EQ(root->FindStateById(root->CurrentStateId())->name, c.state);
        if (std::string(c.state) == "Swim") {
            EXPECT_EQ(water->FindStateById(water->CurrentStateId())->name, c.waterState);
        }
        graph->Deactivate(context);
    }
    // The enabled modifier of the last run's Reach state was updated, the disabled one not.
    EXPECT_GT(left->activations, 0);
    EXPECT_GT(left->updates, 0);
    EXPECT_EQ(right->updates, 0);

    // The same description compiles to the same bytes again.
    BehaveGraphSet again;
    ASSERT_EQ(BehaveCompileGraph("g/nodes.graph", BehaveMemoryFiles(files), again), 1) << again.error;
    std::vector<uint8_t> bytesAgain;
    ASSERT_EQ(BehaveWriteGraphBytes(again.graphs[0], bytesAgain), 1);
    EXPECT_EQ(bytes, bytesAgain);
}

TEST_F(BehaveGraphNodes, DamagedClausesAreRefusedWithFileAndLine) {
    struct Case {
        const char* text;  // the description's lines after its graph clause, events and record
        const char* error;
    };
    const char* const head =
        "graph A\nnames events events.txt\nrecord Hand TestNodeTarget { bone 7 }\nmachine R start I\n";
    const Case cases[] = {
        {" state I clip a modifier NoSuchClass { }\nend\n", "g/nodes.graph:5: 'NoSuchClass' is not a registered class"},
        {" state I clip a modifier BhvClipGenerator { }\nend\n", "g/nodes.graph:5: BhvClipGenerator is not a modifier"},
        {" state I clip a modifier BhvLookAtModifier {\n   headIndex 2\n   lookWhere 3\n }\nend\n",
         "g/nodes.graph:7: 'lookWhere' is not a field of BhvLookAtModifier"},
        {" state I clip a modifier BhvLookAtModifier { limitAngleDegrees \"wide\" }\nend\n",
         "g/nodes.graph:5: field 'limitAngleDegrees' of BhvLookAtModifier wants a float"},
        {" state I clip a modifier BhvLookAtModifier { targetWS ( 1 2 3 ) }\nend\n",
         "g/nodes.graph:5: field 'targetWS' of BhvLookAtModifier wants 4 numbers ( x y z w )"},
        {" state I clip a modifier TestNodeModifier { target @Foot }\nend\n",
         "g/nodes.graph:5: field 'target' refers to @Foot, which is not defined above"},
        {" state I clip a modifier TestNodeModifier { target Hand }\nend\n",
         "g/nodes.graph:5: field 'target' of TestNodeModifier wants @NAME or none"},
        {" state I clip a modifier BhvLookAtModifier Look { name \"Other\" }\nend\n",
         "g/nodes.graph:5: the name of Look is given twice"},
        {" state I clip a modifier BhvLookAtModifier\nend\n",
         "g/nodes.graph:5: expected: modifier CLASS [NAME] { field value ... }"},
        {" state I clip a modifier BhvLookAtModifier One Two { }\nend\n",
         "g/nodes.graph:5: expected: modifier CLASS [NAME] { field value ... }"},
        {" state I clip a modifier BhvLookAtModifier { } loop\nend\n",
         "g/nodes.graph:5: 'loop' where a node clause belongs"},
        {" state I clip a modifier BhvLookAtModifier { }}\nend\n",
         "g/nodes.graph:5: '}' after the '}' of the fields"},
        {" state I clip a modifier BhvLookAtModifier { isOn true\nend\n", "g/nodes.graph:5: '{' is not closed"},
        {" state I clip a\n transition I -> I on Back condition BhvLookAtModifier { }\nend\n",
         "g/nodes.graph:6: BhvLookAtModifier is not a condition"},
        {" state I clip a\n transition I -> I on Back effect TestNodeCondition { }\nend\n",
         "g/nodes.graph:6: TestNodeCondition is not a transition effect"},
        {" state I clip a\n transition I -> I on Back condition TestNodeCondition { } condition TestNodeCondition { }\nend\n",
         "g/nodes.graph:6: a transition takes one condition"},
        {" state I clip a\n transition I -> I on Back condition TestNodeCondition Named { }\nend\n",
         "g/nodes.graph:6: expected: condition CLASS { field value ... }"},
        {" state I clip a\n wildcard -> I on Back blend 0.2 effect BhvBlendingTransitionEffect { }\nend\n",
         "g/nodes.graph:6: an effect replaces the blend: give one of them"},
        {" state I clip a\n wildcard -> I on Back effect BhvBlendingTransitionEffect { } blend 0.2\nend\n",
         "g/nodes.graph:6: 'blend' where a node clause belongs"},
        {" state I clip a modifier TestNodeModifier { target @Hand }\n record Foot TestNodeTarget { }\nend\n",
         "g/nodes.graph:6: a record stands at graph level, outside machines"},
        {" state I clip a\nend\n", "g/nodes.graph:3: record Hand is not used"},
        {" state I clip a modifier TestNodeModifier { target @Hand }\nend\nrecord Hand TestNodeTarget { }\n",
         "g/nodes.graph:7: record Hand stands twice (line 3)"},
        {" state I clip a modifier TestNodeModifier { target @Hand }\nend\nrecord Foot TestNodeTarget\n",
         "g/nodes.graph:7: expected: record NAME CLASS { field value ... }"},
        {" state I clip a modifier TestNodeModifier { target @Hand }\nend\nrecord F(o) TestNodeTarget { }\n",
         "g/nodes.graph:7: record name 'F(o)' is not one word"},
        {" state I clip a modifier TestNodeModifier { target @Hand }\nend\nrecord Foot BhvLookAtModifier { }\n"
         "record Toe TestNodeCondition { target @Foot }\n",
         "g/nodes.graph:8: field 'target' of TestNodeCondition cannot hold @Foot, a BhvLookAtModifier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Files files = BaseFiles();
        files["g/nodes.graph"] = std::string(head) + c.text;
        BehaveGraphSet set;
        EXPECT_EQ(BehaveCompileGraph("g/nodes.graph", BehaveMemoryFiles(files), set), 0);
        EXPECT_EQ(set.error, c.error);
        EXPECT_TRUE(set.graphs.empty());
    }
}

}  // namespace

namespace {

// A machine whose wildcards on one event are gated by `when` clauses on the graph's variables: the first that
// passes is taken, and the last, with no clause, takes the event otherwise.
const char* const kWhenGraph =
    "graph When_Test\n"
    "names events events.txt\n"
    "names variables variables.txt\n"
    "machine Root start Idle\n"
    "  state Idle clip idle\n"
    "  state Deep clip a\n"
    "  state Caught clip a\n"
    "  state Dry clip a\n"
    "  state Shallow clip a\n"
    "  state Other clip a\n"
    "  wildcard -> Deep on Swim when Depth >= 2.5\n"
    "  wildcard -> Caught on Swim flags 4 when Mode = 1\n"
    "  wildcard -> Dry on Swim when Wet != 1\n"
    "  wildcard -> Other on Swim\n"
    "  wildcard -> Shallow on Dive when Depth < -1\n"
    "  wildcard -> Deep on Dive when Mode > 3\n"
    "  wildcard -> Caught on Dive when Mode <= -2\n"
    "  wildcard -> Other on Dive\n"
    "end\n";
const char* const kWhenVariables = "0 Mode int\n1 Depth float\n2 Wet bool 1\n3 Where pointer\n";

}  // namespace

TEST_F(BehaveGraphNodes, WhenClausesTakeTheirTransitionByTheGraphsVariable) {
    Files files = BaseFiles();
    files["g/variables.txt"] = kWhenVariables;
    files["g/nodes.graph"] = kWhenGraph;
    BehaveGraphSet set;
    ASSERT_EQ(BehaveCompileGraph("g/nodes.graph", BehaveMemoryFiles(files), set), 1) << set.error;
    std::vector<uint8_t> bytes;
    ASSERT_EQ(BehaveWriteGraphBytes(set.graphs[0], bytes), 1);
    BhvRef<BhvResource> r = BhvLoader::Get().LoadFromMemory(bytes.data(), bytes.size(), "when");
    ASSERT_TRUE(r);
    BhvGraph* graph = r->FindObject<BhvGraph>();
    ASSERT_NE(graph, nullptr);
    auto* root = static_cast<BhvStateMachine*>(graph->RootGenerator());
    ASSERT_EQ(root->wildcardTransitions.size(), 8u);
    EXPECT_EQ(root->wildcardTransitions[1].flags, 4);
    EXPECT_FALSE(root->wildcardTransitions[3].condition);

    struct Case {
        const char* event;
        int32_t mode;
        float depth;
        int32_t wet;
        const char* state;
    };
    const Case cases[] = {
        {"Swim", 0, 2.5f, 1, "Deep"},     // >= at its bound, before the later clauses that also pass
        {"Swim", 1, 2.4f, 1, "Caught"},   // an int variable equal
        {"Swim", 0, 0.0f, 0, "Dry"},      // a bool variable unequal
        {"Swim", 2, 0.0f, 1, "Other"},    // none passes: the plain wildcard
        {"Dive", 0, -1.5f, 1, "Shallow"}, // a float below
        {"Dive", 0, -1.0f, 1, "Other"},   // not below at its bound
        {"Dive", 4, 0.0f, 1, "Deep"},     // an int above
        {"Dive", 3, 0.0f, 1, "Other"},    // not above at its bound
        {"Dive", -2, 0.0f, 1, "Caught"},  // at most, at its bound
    };
    BhvNameList events;
    for (const char* e : {"Back", "Aim", "Reach", "Block", "Swim", "Dive"}) events.Append(e);
    graph->Link(&events, nullptr, nullptr);
    const int32_t mode = graph->FindVariableByName("Mode"), depth = graph->FindVariableByName("Depth"),
                  wet = graph->FindVariableByName("Wet");
    ASSERT_TRUE(mode >= 0 && depth >= 0 && wet >= 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.event) + " " + c.state);
        BhvCharacter character;
        character.SetBehavior(graph);
        const BhvContext context = character.MakeContext(nullptr);
        graph->Activate(context);
        graph->SetVariableWord(mode, c.mode);
        graph->SetVariableFloat(depth, c.depth);
        graph->SetVariableWord(wet, c.wet);
        graph->HandleEvent(context, BhvEvent{events.Find(c.event), nullptr});
        graph->Update(context, 1.0f);
        EXPECT_EQ(root->FindStateById(root->CurrentStateId())->name, c.state);
        graph->Deactivate(context);
    }

    // A condition on a variable the graph lacks, or on a pointer, never passes; nor one outside a graph.
    BhvCharacter character;
    character.SetBehavior(graph);
    const BhvContext context = character.MakeContext(nullptr);
    BhvVariableCondition missing, pointer;
    missing.variableIndex = graph->VariableCount();
    missing.comparison = BhvVariableCondition::kNotEqual;
    pointer.variableIndex = graph->FindVariableByName("Where");
    pointer.comparison = BhvVariableCondition::kEqual;
    EXPECT_FALSE(missing.IsTrue(context));
    EXPECT_FALSE(pointer.IsTrue(context));
    EXPECT_FALSE(missing.IsTrue(BhvContext{}));

    // Refused clauses.
    const struct {
        const char* line;
        const char* error;
    } refused[] = {
        {"  wildcard -> Idle on Swim when Mode = 1 condition TestNodeCondition { }", "a transition takes one condition"},
        {"  wildcard -> Idle on Swim when Nothing = 1", "unknown variable 'Nothing'"},
        {"  wildcard -> Idle on Swim when Where = 1", "variable 'Where' is a pointer"},
        {"  wildcard -> Idle on Swim when Mode == 1", "expected: when VARIABLE OP VALUE (OP one of = != < <= > >=)"},
        {"  wildcard -> Idle on Swim when Mode = one", "expected: when VARIABLE OP VALUE (a number)"},
        {"  wildcard -> Idle on Swim when Mode =", "expected: when VARIABLE OP VALUE"},
        {"  transition Idle -> Deep on Swim when Mode = 1 when Depth > 0", "a transition takes one condition"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.line);
        files["g/nodes.graph"] = std::string("graph W\nnames events events.txt\nnames variables variables.txt\n"
                                             "machine Root start Idle\n  state Idle clip idle\n  state Deep clip a\n") +
                                 c.line + "\nend\n";
        BehaveGraphSet bad;
        EXPECT_EQ(BehaveCompileGraph("g/nodes.graph", BehaveMemoryFiles(files), bad), 0);
        EXPECT_EQ(bad.error, std::string("g/nodes.graph:7: ") + c.error);
    }
}
