#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/behaviour/bhv_character.h"
#include "platform/behaviour/bhv_events.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_loader.h"
#include "platform/behaviour/bhv_state_machine.h"

namespace {

// A generator with a local clock: writes its `value` into bone 0's x and moves the root by
// `speed` per second of update; queues `endEventId` (internal id) once its clock passes `endTime`.
class TestClipGenerator final : public BhvGenerator {
public:
    BHV_DECLARE_CLASS(TestClipGenerator)
    void Describe(BhvFieldVisitor& v) override {
        BhvGenerator::Describe(v);
        v.Float("value", value);
        v.Float("speed", speed);
        v.Float("endTime", endTime);
        v.Int32("endEventId", endEventId);
    }
    void Finish() override {
        localTime = 0.0f;
        activations = 0;
        deactivations = 0;
        m_step = 0.0f;
    }

    float value = 0.0f;
    float speed = 0.0f;
    float endTime = -1.0f;
    int32_t endEventId = -1;

    float localTime = 0.0f;
    int32_t activations = 0;
    int32_t deactivations = 0;

    void Activate(const BhvContext&) override {
        localTime = 0.0f;
        ++activations;
    }
    void Deactivate(const BhvContext&) override { ++deactivations; }
    void Update(const BhvContext& context, float dt) override {
        const float before = localTime;
        localTime += dt;
        m_step = dt;
        if (endEventId >= 0 && before < endTime && localTime >= endTime && context.character)
            context.character->RaiseEvent(endEventId);
    }
    void Generate(const BhvContext&, BhvGeneratorOutput& out, float) override {
        out.Pose()[0].translation.x = value;
        out.MarkWritten(BhvGeneratorOutput::kTrackPose);
        out.WorldFromModel().translation.x += speed * m_step;
    }

private:
    float m_step = 0.0f;
};

// True while the graph variable at `variableIndex` is non-zero.
class TestFlagCondition final : public BhvCondition {
public:
    BHV_DECLARE_CLASS(TestFlagCondition)
    void Describe(BhvFieldVisitor& v) override { v.Int32("variableIndex", variableIndex); }
    int32_t variableIndex = 0;
    bool IsTrue(const BhvContext& context) const override {
        int32_t word = 0;
        return context.graph && context.graph->GetVariableWord(variableIndex, word) && word != 0;
    }
};

// Adds `add` to bone 0's x of whatever it wraps.
class TestAddModifier final : public BhvModifier {
public:
    BHV_DECLARE_CLASS(TestAddModifier)
    void Describe(BhvFieldVisitor& v) override {
        BhvModifier::Describe(v);
        v.Float("add", add);
    }
    float add = 0.0f;
    void Modify(const BhvContext&, BhvGeneratorOutput& out) override { out.Pose()[0].translation.x += add; }
};

// Writes twice the float at `from` into `to` of the graph it runs in, on every modify.
class TestDoubleModifier final : public BhvModifier {
public:
    BHV_DECLARE_CLASS(TestDoubleModifier)
    int32_t from = 0, to = 0;
    float seen = 0.0f;
    void Modify(const BhvContext& context, BhvGeneratorOutput&) override {
        if (!context.graph || !context.graph->GetVariableFloat(from, seen)) return;
        context.graph->SetVariableFloat(to, 2.0f * seen);
    }
};

BhvRef<TestClipGenerator> Clip(const char* name, float value, float speed = 0.0f) {
    BhvRef<TestClipGenerator> c = BhvMake<TestClipGenerator>();
    c->name = name;
    c->value = value;
    c->speed = speed;
    return c;
}

BhvTransitionInfo Transition(int32_t eventId, int32_t toStateId, int32_t flags = 0,
                             BhvTransitionEffect* effect = nullptr, BhvCondition* condition = nullptr) {
    BhvTransitionInfo t;
    t.eventId = eventId;
    t.toStateId = toStateId;
    t.flags = flags;
    t.transitionEffect = BhvRef<BhvTransitionEffect>::Share(effect);
    t.condition = BhvRef<BhvCondition>::Share(condition);
    return t;
}

BhvRef<BhvBlendingTransitionEffect> Blend(float duration) {
    BhvRef<BhvBlendingTransitionEffect> e = BhvMake<BhvBlendingTransitionEffect>();
    e->name = "Blend";
    e->duration = duration;
    return e;
}

// Graph-internal event ids of the locomotion graph.
enum : int32_t { kWalk, kIdle, kRun, kJump, kStop, kLoop, kEventCount };
// State ids.
enum : int32_t { kIdleState = 10, kWalkState = 20, kRunState = 30 };

// Idle --Walk--> Walk (blend 0.5 s, uninterruptible) --Run--> Run (only while "CanRun");
// Walk --Stop--> Idle; wildcard Idle --> Idle; Walk --Loop--> Walk (re-entry).
struct LocomotionGraph {
    BhvRef<BhvGraph> graph;
    BhvStateMachine* machine = nullptr;
    TestClipGenerator* idle = nullptr;
    TestClipGenerator* walk = nullptr;
    TestClipGenerator* run = nullptr;
    int32_t canRun = -1;  // variable index
};

LocomotionGraph MakeLocomotionGraph() {
    LocomotionGraph g;
    g.graph = BhvMake<BhvGraph>();
    g.graph->name = "Locomotion";
    BhvGraphData& data = g.graph->Data();
    for (const char* e : {"Walk", "Idle", "Run", "Jump", "Stop", "Loop"}) data.AddEvent(e);
    g.canRun = data.AddVariable("CanRun", kBhvVariableBool, 0);
    data.AddVariable("Speed", kBhvVariableFloat, 0);

    BhvRef<BhvStateMachine> m = BhvMake<BhvStateMachine>();
    m->name = "Locomotion_SM";
    BhvRef<TestClipGenerator> idle = Clip("IdleClip", 1.0f);
    BhvRef<TestClipGenerator> walk = Clip("WalkClip", 2.0f, 1.5f);
    BhvRef<TestClipGenerator> run = Clip("RunClip", 3.0f, 4.0f);
    m->AddState("Idle", kIdleState, idle.Get());
    m->AddState("Walk", kWalkState, walk.Get());
    m->AddState("Run", kRunState, run.Get());
    m->startStateId = kIdleState;
    BhvRef<BhvBlendingTransitionEffect> blend = Blend(0.5f);
    BhvRef<TestFlagCondition> canRun = BhvMake<TestFlagCondition>();
    canRun->variableIndex = g.canRun;
    m->AddTransition(kIdleState, Transition(kWalk, kWalkState,
                                            BhvTransitionInfo::kFlagUninterruptibleWhilePlaying, blend.Get()));
    m->AddTransition(kWalkState, Transition(kRun, kRunState, 0, nullptr, canRun.Get()));
    m->AddTransition(kWalkState, Transition(kStop, kIdleState));
    m->AddTransition(kWalkState, Transition(kLoop, kWalkState));
    m->AddWildcardTransition(Transition(kIdle, kIdleState));
    g.graph->SetRootGenerator(m.Get());
    g.machine = m.Get();
    g.idle = idle.Get();
    g.walk = walk.Get();
    g.run = run.Get();
    return g;
}

class BhvGraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        BhvRegisterBuiltInClasses();
        BhvClassRegistry::Get().Register<TestClipGenerator>();
        BhvClassRegistry::Get().Register<TestFlagCondition>();
        BhvClassRegistry::Get().Register<TestAddModifier>();
        BhvClassRegistry::Get().Register<TestDoubleModifier>();
    }

    // A character bound to a graph, with an output of `bones` bones.
    struct Character {
        BhvCharacter character;
        BhvGeneratorOutput output{2, 0, 0, 0, 0, 0};
        BhvContext context;
        explicit Character(BhvGraph* graph) {
            character.SetBehavior(graph);
            context = character.MakeContext(nullptr);
        }
        void Step(float dt) {
            output.ClearForStep();
            character.Behavior()->Update(context, dt);
            character.Behavior()->Generate(context, output, true, 0.0f, false);
        }
        void Send(int32_t eventId) { character.Behavior()->HandleEvent(context, BhvEvent{eventId, nullptr}); }
    };
};

TEST_F(BhvGraphTest, StateMachineTakesTheFirstMatchingTransitionOfItsStateElseAWildcard) {
    LocomotionGraph g = MakeLocomotionGraph();
    Character c(g.graph.Get());
    g.graph->Activate(c.context);
    ASSERT_TRUE(g.machine->IsActive());
    EXPECT_EQ(g.machine->CurrentStateId(), kIdleState);
    EXPECT_EQ(g.idle->activations, 1);

    struct Case {
        int32_t event;
        float stepAfter;  // update time after the event (0: none)
        int32_t expectedState;
    } cases[] = {
        {kJump, 0.1f, kIdleState},  // no transition of Idle or wildcard matches
        {kRun, 0.1f, kIdleState},   // Run is a transition of Walk only
        {kWalk, 0.6f, kWalkState},  // blends 0.5 s, then Walk alone
        {kRun, 0.1f, kWalkState},   // condition "CanRun" fails
        {kIdle, 0.1f, kIdleState},  // no transition of Walk: the wildcard
        {-1, 0.1f, kIdleState},     // an unmapped event moves nothing
    };
    for (const Case& k : cases) {
        c.Send(k.event);
        if (k.stepAfter > 0.0f) c.Step(k.stepAfter);
        EXPECT_EQ(g.machine->CurrentStateId(), k.expectedState) << "event " << k.event;
    }
    c.Send(kWalk);
    c.Step(0.6f);
    g.graph->SetVariableWord(g.canRun, 1);
    c.Send(kRun);
    EXPECT_EQ(g.machine->CurrentStateId(), kRunState);
    EXPECT_EQ(g.run->activations, 1);
}
TEST_F(BhvGraphTest, BlendedTransitionKeepsBothStatesAndIgnoresEventsUntilItsEffectEnds) {
    LocomotionGraph g = MakeLocomotionGraph();
    Character c(g.graph.Get());
    g.graph->Activate(c.context);
    g.graph->PrepareStateMachines();
    c.Send(kWalk);

    ASSERT_EQ(g.machine->ActiveTransitions().size(), 1u);
    const BhvStateMachine::ActiveTransitionInfo record = g.machine->ActiveTransitions().back();
    EXPECT_EQ(record.fromStateIndex, 0);  // Idle's list
    EXPECT_EQ(record.transitionIndex, 0);
    EXPECT_EQ(record.machineId, g.machine->MachineId());
    EXPECT_EQ(record.fromStateId, kIdleState);
    const BhvTransitionInfo* t = g.machine->ResolveTransition(record, g.graph.Get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->eventId, kWalk);
    EXPECT_EQ(t->toStateId, kWalkState);
    EXPECT_TRUE(g.machine->IsInUninterruptibleTransition());

    // Both states are active and stepped; the pose is halfway at half the duration.
    c.Step(0.25f);
    EXPECT_EQ(g.idle->deactivations, 0);
    EXPECT_EQ(g.walk->activations, 1);
    EXPECT_FLOAT_EQ(g.idle->localTime, 0.25f);
    EXPECT_FLOAT_EQ(g.walk->localTime, 0.25f);
    EXPECT_NEAR(c.output.Pose()[0].translation.x, 1.5f, 1e-5f);

    // The wildcard to Idle is ignored while the uninterruptible blend plays.
    c.Send(kIdle);
    EXPECT_EQ(g.machine->CurrentStateId(), kWalkState);
    EXPECT_EQ(g.machine->ActiveTransitions().size(), 1u);

    c.Step(0.25f);  // the effect has run its course
    EXPECT_TRUE(g.machine->ActiveTransitions().empty());
    EXPECT_EQ(g.idle->deactivations, 1);
    EXPECT_FALSE(g.machine->IsInUninterruptibleTransition());
    c.Send(kIdle);
    EXPECT_EQ(g.machine->CurrentStateId(), kIdleState);
}

TEST_F(BhvGraphTest, BlendingEffectBlendsASubstitutedFromOutputIntoItsToState) {
    BhvRef<TestClipGenerator> from = Clip("From", 0.0f);
    BhvRef<TestClipGenerator> to = Clip("To", 4.0f);
    BhvRef<BhvBlendingTransitionEffect> effect = Blend(1.0f);
    BhvCharacter character;
    const BhvContext context = character.MakeContext(nullptr);
    effect->Setup(from.Get(), to.Get());
    effect->Activate(context);
    ASSERT_EQ(effect->ActiveChildCount(), 2);
    EXPECT_EQ(effect->ActiveChild(0), from.Get());
    EXPECT_EQ(effect->ActiveChild(1), to.Get());
    effect->Update(context, 0.25f);
    EXPECT_FLOAT_EQ(effect->BlendWeight(), 0.25f);

    BhvGeneratorOutput substituted(2, 3, 0, 0, 0, 0);
    substituted.Pose()[0].translation.x = 2.0f;
    substituted.MarkWritten(BhvGeneratorOutput::kTrackPose);
    substituted.PoweredBoneWeights()[1] = 0.8f;
    substituted.MarkWritten(BhvGeneratorOutput::kTrackPoweredRagdollBoneWeights, 1.0f);
    BhvGeneratorOutput out(2, 3, 0, 0, 0, 0);
    effect->GenerateWithFromOutput(context, substituted, out);
    EXPECT_FLOAT_EQ(out.Pose()[0].translation.x, 2.0f + (4.0f - 2.0f) * 0.25f);
    // A track only the from-state wrote is kept and fades out with the blend.
    EXPECT_TRUE(out.IsWritten(BhvGeneratorOutput::kTrackPoweredRagdollBoneWeights));
    EXPECT_FLOAT_EQ(out.PoweredBoneWeights()[1], 0.8f);
    EXPECT_FLOAT_EQ(out.Header(BhvGeneratorOutput::kTrackPoweredRagdollBoneWeights).onFraction, 0.75f);

    effect->Update(context, 0.75f);
    EXPECT_TRUE(effect->IsDone());
    effect->Deactivate(context);
    EXPECT_EQ(effect->ActiveChildCount(), 0);
}

TEST_F(BhvGraphTest, ImmediateTransitionsStayListedUntilTheNextUpdateNewestLast) {
    LocomotionGraph g = MakeLocomotionGraph();
    Character c(g.graph.Get());
    g.graph->Activate(c.context);
    c.Send(kWalk);
    c.Step(0.6f);
    g.graph->SetVariableWord(g.canRun, 1);
    c.Send(kLoop);  // Walk's third transition: re-enters Walk
    c.Send(kIdle);  // the wildcard
    const auto& list = g.machine->ActiveTransitions();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].fromStateIndex, 1);
    EXPECT_EQ(list[0].transitionIndex, 2);
    EXPECT_EQ(list[1].fromStateIndex, -1);
    EXPECT_EQ(list[1].transitionIndex, 0);
    EXPECT_EQ(list[1].fromStateId, kWalkState);
    EXPECT_EQ(g.machine->ResolveTransition(list[1], g.graph.Get())->toStateId, kIdleState);
    // Re-entry deactivated and activated Walk again; leaving deactivated it.
    EXPECT_EQ(g.walk->activations, 2);
    EXPECT_EQ(g.walk->deactivations, 2);
    c.Step(1.0f / 30.0f);
    EXPECT_TRUE(list.empty());
}

// Outer: Ground (holds the locomotion machine) --Jump--> Air. The inner machine steps only while
// Ground is the outer state.
struct NestedGraph {
    BhvRef<BhvGraph> graph;
    BhvStateMachine* outer = nullptr;
    BhvStateMachine* inner = nullptr;
    LocomotionGraph inside;
};

NestedGraph MakeNestedGraph() {
    NestedGraph n;
    n.inside = MakeLocomotionGraph();
    n.graph = n.inside.graph;
    n.inner = n.inside.machine;
    BhvRef<BhvStateMachine> outer = BhvMake<BhvStateMachine>();
    outer->name = "Main_SM";
    outer->AddState("Ground", 1, n.inner);
    outer->AddState("Air", 2, Clip("AirClip", 9.0f).Get());
    outer->startStateId = 1;
    outer->AddTransition(1, Transition(kJump, 2));
    outer->AddTransition(2, Transition(kStop, 1));
    n.graph->SetRootGenerator(outer.Get());
    n.outer = outer.Get();
    return n;
}

TEST_F(BhvGraphTest, NestedMachinesGetEventsOnTheActivePathAndReportTheirOwnState) {
    NestedGraph n = MakeNestedGraph();
    Character c(n.graph.Get());
    n.graph->Activate(c.context);
    EXPECT_TRUE(n.inner->IsActive());
    c.Send(kWalk);  // the outer machine has no Walk transition: the inner one takes it
    c.Step(0.6f);
    EXPECT_EQ(n.outer->CurrentStateId(), 1);
    EXPECT_EQ(n.inner->CurrentStateId(), kWalkState);
    c.Send(kJump);
    EXPECT_EQ(n.outer->CurrentStateId(), 2);
    EXPECT_FALSE(n.inner->IsActive());
    c.Send(kIdle);  // the inner machine is off the active path
    EXPECT_EQ(n.inner->CurrentStateId(), kWalkState);
    c.Send(kStop);  // back to Ground: the inner machine restarts in its start state
    EXPECT_TRUE(n.inner->IsActive());
    EXPECT_EQ(n.inner->CurrentStateId(), kIdleState);
}

TEST_F(BhvGraphTest, QueuedEndEventReachesTheGraphOnlyWhenHandedBack) {
    LocomotionGraph g = MakeLocomotionGraph();
    g.walk->endTime = 0.2f;
    g.walk->endEventId = kStop;
    Character c(g.graph.Get());
    g.graph->Activate(c.context);
    c.Send(kWalk);
    c.Step(0.6f);  // the blend ends and Walk passes its end time in the same update
    EXPECT_TRUE(c.character.eventQueue.Contains(kStop));
    EXPECT_EQ(g.machine->CurrentStateId(), kWalkState);
    BhvEvent e;
    while (c.character.eventQueue.Dequeue(e)) g.graph->HandleInternalEvent(c.context, e);
    EXPECT_EQ(g.machine->CurrentStateId(), kIdleState);
}

TEST_F(BhvGraphTest, GenerateWritesTheAbsoluteWorldFromModel) {
    LocomotionGraph g = MakeLocomotionGraph();
    Character c(g.graph.Get());
    c.character.worldFromModel.translation = Vec4{1.0f, 2.0f, 3.0f, 0.0f};
    g.graph->Activate(c.context);
    c.Send(kWalk);
    c.Step(0.6f);
    c.Step(0.5f);  // Walk alone moves 1.5 per second
    const Vec4& t = c.output.WorldFromModel().translation;
    EXPECT_NEAR(t.x, 1.75f, 1e-5f);
    EXPECT_NEAR(t.y, 2.0f, 1e-5f);
    EXPECT_NEAR(t.z, 3.0f, 1e-5f);
    EXPECT_TRUE(c.output.IsWritten(BhvGeneratorOutput::kTrackWorldFromModel));
    EXPECT_EQ(c.character.generatedPose, &c.output);
}

TEST_F(BhvGraphTest, ModifierGeneratorRunsItsModifierOnTheChildOutputWhenEnabled) {
    LocomotionGraph g = MakeLocomotionGraph();
    BhvRef<TestAddModifier> add = BhvMake<TestAddModifier>();
    add->add = 0.5f;
    BhvRef<BhvModifierList> list = BhvMake<BhvModifierList>();
    list->AddModifier(add.Get());
    BhvStateMachine::StateInfo* idle = g.machine->FindStateById(kIdleState);
    idle->generator = BhvModifierGenerator::Make("IdleWrap", list.Get(), idle->generator.Get());
    Character c(g.graph.Get());
    g.graph->Activate(c.context);
    c.Step(0.1f);
    EXPECT_FLOAT_EQ(c.output.Pose()[0].translation.x, 1.5f);
    add->enable = false;
    c.Step(0.1f);
    EXPECT_FLOAT_EQ(c.output.Pose()[0].translation.x, 1.0f);
}

TEST_F(BhvGraphTest, LinkedNamesAnswerToTheirLastPositionAndUnknownNamesAreAppended) {
    // Variable lists as the game fills them: the empty text where a set names nothing.
    BhvNameList variables;
    for (int32_t id = 0; id < 196; ++id) {
        const char* n = id == 38 || id == 49 ? "Underwater_Idle" : (id == 39 || id == 41 ? "TwistH" : "");
        variables.Append(n);
    }
    BhvNameList events;
    for (int32_t id = 0; id < 614; ++id) events.Append(id == 65 || id == 239 ? "Land" : "");
    BhvNameList attributes;

    BhvRef<BhvGraph> graph = BhvMake<BhvGraph>();
    BhvGraphData& d = graph->Data();
    const int32_t twist = d.AddVariable("TwistH", kBhvVariableFloat);
    const int32_t mystery = d.AddVariable("Story_Only", kBhvVariableInt32);
    const int32_t underwater = d.AddVariable("Underwater_Idle", kBhvVariableFloat);
    const int32_t land = d.AddEvent("Land");
    const int32_t extra = d.AddEvent("Story_Event");
    graph->Link(&events, &variables, &attributes);

    struct Case {
        int32_t variableId;
        int32_t expectedIndex;
    } cases[] = {{49, underwater}, {38, -1}, {41, twist}, {39, -1}, {196, mystery}, {-1, -1}, {500, -1}};
    for (const Case& k : cases) EXPECT_EQ(graph->VariableIndexOfId(k.variableId), k.expectedIndex) << k.variableId;
    EXPECT_EQ(variables.Count(), 197);
    EXPECT_EQ(variables.Name(196), "Story_Only");
    // Keyed by id + 1.
    ASSERT_GT(graph->VariableIdMap().externalToInternal.size(), 50u);
    EXPECT_EQ(graph->VariableIdMap().externalToInternal[50], underwater);
    EXPECT_EQ(graph->VariableIdMap().internalToExternal[size_t(underwater)], 49);

    EXPECT_EQ(graph->EventIdToInternal(239), land);
    EXPECT_EQ(graph->EventIdToInternal(65), -1);
    EXPECT_EQ(graph->EventIdToInternal(614), extra);
    EXPECT_EQ(graph->EventInternalToId(land), 239);

    // A second graph linked against the grown lists gets the same ids.
    BhvRef<BhvGraph> second = BhvMake<BhvGraph>();
    second->Data().AddVariable("Story_Only", kBhvVariableInt32);
    second->Link(&events, &variables, &attributes);
    EXPECT_EQ(second->VariableIndexOfId(196), 0);
    EXPECT_EQ(variables.Count(), 197);
}

TEST_F(BhvGraphTest, LinkedGraphTakesEventsByTheGameIdsAndSeesItsOwnIdsInside) {
    LocomotionGraph g = MakeLocomotionGraph();
    BhvNameList events;
    for (int32_t id = 0; id < 10; ++id) events.Append(id == 1 ? "Walk" : (id == 7 ? "Stop" : ""));
    g.graph->Link(&events, nullptr, nullptr);
    Character c(g.graph.Get());
    g.graph->Activate(c.context);
    c.Send(kWalk);  // internal 0 is game id 0 (""): not Walk
    EXPECT_EQ(g.machine->CurrentStateId(), kIdleState);
    c.Send(1);
    EXPECT_EQ(g.machine->CurrentStateId(), kWalkState);
    c.Step(0.6f);
    c.Send(7);
    EXPECT_EQ(g.machine->CurrentStateId(), kIdleState);
    // A node's queued internal id comes back as the game id through the graph's map.
    c.character.RaiseEvent(kStop);
    BhvEvent e;
    ASSERT_TRUE(c.character.eventQueue.Dequeue(e, &g.graph->EventIdMap()));
    EXPECT_EQ(e.id, 7);
}

TEST_F(BhvGraphTest, PointerVariableRoundTripsA64BitAddressWithoutAWordView) {
    BhvRef<BhvGraph> graph = BhvMake<BhvGraph>();
    const int32_t word = graph->Data().AddVariable("Speed", kBhvVariableFloat);
    const int32_t pointer = graph->Data().AddVariable("Char_Control_Ptr", kBhvVariablePointer);
    void* address = reinterpret_cast<void*>(uintptr_t(0x00007f12345678a0ull));
    static_assert(sizeof(void*) == 8);
    ASSERT_TRUE(graph->SetVariablePointer(pointer, address));
    void* back = nullptr;
    ASSERT_TRUE(graph->GetVariablePointer(pointer, back));
    EXPECT_EQ(back, address);
    int32_t w = 0;
    EXPECT_FALSE(graph->GetVariableWord(pointer, w));
    EXPECT_FALSE(graph->SetVariableWord(pointer, 1));
    EXPECT_FALSE(graph->SetVariablePointer(word, address));
    EXPECT_TRUE(graph->SetVariableFloat(word, 2.5f));
    float f = 0.0f;
    EXPECT_TRUE(graph->GetVariableFloat(word, f));
    EXPECT_EQ(f, 2.5f);
    // A variable added later starts at its initial word; the others keep their values.
    const int32_t later = graph->Data().AddVariable("Later", kBhvVariableInt32, 7);
    EXPECT_TRUE(graph->GetVariableWord(later, w));
    EXPECT_EQ(w, 7);
    EXPECT_TRUE(graph->SetVariableWord(later, 8));
    EXPECT_TRUE(graph->GetVariablePointer(pointer, back));
    EXPECT_EQ(back, address);
    EXPECT_TRUE(graph->GetVariableFloat(word, f));
    EXPECT_EQ(f, 2.5f);
}

TEST_F(BhvGraphTest, VariablesAreDiscardedOnDeactivateUnlessTheModeMaintainsThem) {
    for (int32_t mode : {BhvGraph::kVariableModeDiscardWhenInactive, BhvGraph::kVariableModeMaintainValuesWhenInactive}) {
        LocomotionGraph g = MakeLocomotionGraph();
        g.graph->variableMode = mode;
        Character c(g.graph.Get());
        g.graph->Activate(c.context);
        g.graph->SetVariableWord(g.canRun, 1);
        g.graph->Deactivate(c.context);
        g.graph->Activate(c.context);
        int32_t word = -1;
        ASSERT_TRUE(g.graph->GetVariableWord(g.canRun, word));
        EXPECT_EQ(word, mode == BhvGraph::kVariableModeMaintainValuesWhenInactive ? 1 : 0) << "mode " << mode;
    }
}

TEST(BhvEventQueue, RingMapsExternalIdsInAndOutAndKeepsOrderWhenPutBack) {
    BhvEventIdMap keyed;
    keyed.externalToInternal = {-1, 2, -1, 0};  // key = external id + 1: 0 -> 2, 2 -> 0
    keyed.internalToExternal = {2, -1, 0};
    BhvEventIdMap direct = keyed;
    direct.direct = true;  // index = external id: 1 -> 2, 3 -> 0

    BhvEventQueue q(3);
    int payload = 0;
    EXPECT_TRUE(q.EnqueueExternal(0, &payload, &keyed));
    EXPECT_TRUE(q.EnqueueExternal(3, nullptr, &direct));
    EXPECT_TRUE(q.EnqueueExternal(-5, nullptr, &keyed));  // negative: unmapped
    EXPECT_FALSE(q.Enqueue(BhvEvent{1, nullptr}));         // full: dropped
    EXPECT_EQ(q.Count(), 3);
    EXPECT_TRUE(q.Contains(2));
    EXPECT_TRUE(q.Contains(0));
    EXPECT_TRUE(q.Contains(-1));
    EXPECT_FALSE(q.Contains(1));
    EXPECT_EQ(keyed.ToInternal(7), -1);  // beyond the map

    // Take each from the front and put it back: order and length are kept across the wrap.
    for (int32_t i = 0; i < q.Count(); ++i) {
        BhvEvent e;
        ASSERT_TRUE(q.Dequeue(e));
        ASSERT_TRUE(q.PutBack(e));
    }
    BhvEvent e;
    ASSERT_TRUE(q.Dequeue(e, &keyed));
    EXPECT_EQ(e.id, 0);  // internal 2 -> external 0
    EXPECT_EQ(e.payload, &payload);
    ASSERT_TRUE(q.Dequeue(e, &keyed));
    EXPECT_EQ(e.id, 2);
    ASSERT_TRUE(q.Dequeue(e, &keyed));
    EXPECT_EQ(e.id, -1);
    EXPECT_FALSE(q.Dequeue(e));
    q.Enqueue(BhvEvent{1, nullptr});
    q.Clear();
    EXPECT_EQ(q.Count(), 0);
    EXPECT_EQ(q.ReadPosition(), 0);
}

// Root: modifier generator (root modifiers) over Main_SM; Main_SM's Ground holds the locomotion
// machine, Air a modifier generator over a reference generator whose graph has "Swim_SM".
struct SearchGraph {
    NestedGraph nested;
    BhvRef<BhvGraph> referenced;
    BhvRef<BhvModifierGenerator> root;
};

SearchGraph MakeSearchGraph() {
    SearchGraph s;
    s.nested = MakeNestedGraph();
    s.referenced = BhvMake<BhvGraph>();
    BhvRef<BhvStateMachine> swim = BhvMake<BhvStateMachine>();
    swim->name = "Swim_SM";
    swim->AddState("Tread", 0, Clip("TreadClip", 4.0f).Get());
    s.referenced->SetRootGenerator(swim.Get());
    BhvRef<BhvReferenceGenerator> ref = BhvMake<BhvReferenceGenerator>();
    ref->name = "SwimReference";
    ref->behaviorName = "swim.qbh";
    ref->SetBehavior(s.referenced.Get());
    BhvRef<TestAddModifier> airModifier = BhvMake<TestAddModifier>();
    airModifier->name = "WalkClip";  // same name as a clip found later: find-by-name takes the first
    BhvStateMachine::StateInfo* air = s.nested.outer->FindStateById(2);
    air->generator = BhvModifierGenerator::Make("AirWrap", airModifier.Get(), ref.Get());
    BhvRef<BhvModifierList> rootList = BhvMake<BhvModifierList>();
    rootList->name = "RootModifierSequence";
    s.root = BhvModifierGenerator::Make("RootModifierGenerator", rootList.Get(), s.nested.outer);
    s.nested.graph->SetRootGenerator(s.root.Get());
    return s;
}

TEST_F(BhvGraphTest, NodeSearchYieldsEveryStateMachineInDepthFirstOrder) {
    SearchGraph s = MakeSearchGraph();
    std::vector<BhvStateMachine*> machines;
    BhvGraph::CollectNodesOfClass(s.root.Get(), machines);
    std::vector<std::string> names;
    for (BhvStateMachine* m : machines) names.push_back(m->name);
    EXPECT_EQ(names, (std::vector<std::string>{"Main_SM", "Locomotion_SM", "Swim_SM"}));

    std::vector<BhvNode*> all;
    BhvGraph::CollectNodes(s.root.Get(), all);
    std::vector<std::string> order;
    for (BhvNode* n : all) order.push_back(n->name);
    EXPECT_EQ(order, (std::vector<std::string>{"RootModifierGenerator", "RootModifierSequence", "Main_SM",
                                               "Locomotion_SM", "IdleClip", "WalkClip", "RunClip", "AirWrap",
                                               "WalkClip", "SwimReference", "Swim_SM", "TreadClip"}));
    EXPECT_EQ(BhvGraph::FindNodeByName(s.root.Get(), "WalkClip"), s.nested.inside.walk);
    EXPECT_EQ(BhvGraph::FindNodeByName(s.root.Get(), "walkclip"), nullptr);
    EXPECT_EQ(BhvGraph::FindNodeByName(s.root.Get(), "TreadClip")->name, "TreadClip");

    // The preparation gives each machine its index as machine id.
    s.nested.graph->PrepareStateMachines();
    EXPECT_EQ(s.nested.graph->MachineById(1), s.nested.inner);
    EXPECT_EQ(s.nested.graph->MachineById(3), nullptr);
}

TEST_F(BhvGraphTest, ActiveNodeNamesStopAt255AndCountTheRest) {
    BhvRef<BhvGraph> graph = BhvMake<BhvGraph>();
    BhvRef<BhvModifierList> list = BhvMake<BhvModifierList>();
    list->name = "Many";
    for (int32_t i = 0; i < 299; ++i) {
        BhvRef<TestAddModifier> m = BhvMake<TestAddModifier>();
        m->name = "M" + std::to_string(i);
        list->AddModifier(m.Get());
    }
    graph->SetRootGenerator(BhvModifierGenerator::Make("Root", list.Get(), Clip("Clip", 0.0f).Get()).Get());
    Character c(graph.Get());
    int32_t left = -1;
    const char* names[300];
    EXPECT_EQ(graph->GetActiveNodeNames(names, 300, &left), 0);  // inactive: none
    graph->Activate(c.context);
    const char* sentinel = "untouched";
    for (const char*& n : names) n = sentinel;
    EXPECT_EQ(graph->GetActiveNodeNames(names, 300, &left), 255);
    EXPECT_EQ(left, 302 - 255);  // root, list, 299 modifiers, clip
    EXPECT_STREQ(names[0], "Root");
    EXPECT_STREQ(names[1], "Many");
    EXPECT_STREQ(names[254], "M252");
    for (int32_t i = 255; i < 300; ++i) EXPECT_EQ(names[i], sentinel);
    EXPECT_EQ(graph->GetActiveNodeNames(names, 10, &left), 10);
    EXPECT_EQ(left, 292);
}

TEST_F(BhvGraphTest, ShallowClonesStepIndependently) {
    SearchGraph s = MakeSearchGraph();
    BhvGraph* graph = s.nested.graph.Get();
    graph->variableMode = BhvGraph::kVariableModeMaintainValuesWhenInactive;
    BhvRef<BhvGraph> clone = graph->CloneShallow();
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->data.Get(), graph->data.Get());
    EXPECT_EQ(clone->variableMode, BhvGraph::kVariableModeMaintainValuesWhenInactive);

    std::vector<BhvStateMachine*> theirs;
    BhvGraph::CollectNodesOfClass(clone->RootGenerator(), theirs);
    ASSERT_EQ(theirs.size(), 3u);
    BhvStateMachine* cloneInner = theirs[1];
    EXPECT_NE(cloneInner, s.nested.inner);
    EXPECT_NE(theirs[2], static_cast<BhvNode*>(s.referenced->RootGenerator()));
    // Stored data copied, conditions shared.
    ASSERT_EQ(cloneInner->states.size(), 3u);
    const BhvTransitionInfo& run = cloneInner->FindStateById(kWalkState)->transitions[0];
    EXPECT_EQ(run.condition.Get(), s.nested.inner->FindStateById(kWalkState)->transitions[0].condition.Get());
    // Effects carry running state: each clone has its own, with the stored duration.
    const BhvTransitionInfo& walk = cloneInner->FindStateById(kIdleState)->transitions[0];
    auto* effect = dynamic_cast<BhvBlendingTransitionEffect*>(walk.transitionEffect.Get());
    ASSERT_NE(effect, nullptr);
    EXPECT_NE(effect, s.nested.inner->FindStateById(kIdleState)->transitions[0].transitionEffect.Get());
    EXPECT_EQ(effect->duration, 0.5f);
    auto* cloneWalk = static_cast<TestClipGenerator*>(cloneInner->FindStateById(kWalkState)->generator.Get());
    EXPECT_NE(cloneWalk, s.nested.inside.walk);
    EXPECT_EQ(cloneWalk->speed, 1.5f);
    EXPECT_EQ(cloneWalk->name, "WalkClip");

    Character walker(graph);
    Character idler(clone.Get());
    graph->Activate(walker.context);
    clone->Activate(idler.context);
    walker.Send(kWalk);
    graph->SetVariableWord(s.nested.inside.canRun, 1);
    for (int32_t i = 0; i < 20; ++i) {
        walker.Step(1.0f / 30.0f);
        idler.Step(1.0f / 30.0f);
    }
    EXPECT_EQ(s.nested.inner->CurrentStateId(), kWalkState);
    EXPECT_EQ(cloneInner->CurrentStateId(), kIdleState);
    EXPECT_TRUE(cloneInner->ActiveTransitions().empty());
    int32_t word = -1;
    clone->GetVariableWord(s.nested.inside.canRun, word);
    EXPECT_EQ(word, 0);
    EXPECT_NEAR(s.nested.inside.walk->localTime, 20.0f / 30.0f, 1e-5f);
    EXPECT_EQ(cloneWalk->localTime, 0.0f);
    auto* cloneIdle = static_cast<TestClipGenerator*>(cloneInner->FindStateById(kIdleState)->generator.Get());
    EXPECT_NEAR(cloneIdle->localTime, 20.0f / 30.0f, 1e-5f);
    EXPECT_FLOAT_EQ(walker.output.Pose()[0].translation.x, 2.0f);
    EXPECT_FLOAT_EQ(idler.output.Pose()[0].translation.x, 1.0f);

    // The referenced graph was cloned too: jumping in the clone steps only the clone's swim machine.
    idler.Send(kJump);
    EXPECT_TRUE(theirs[2]->IsActive());
    auto* swim = static_cast<BhvStateMachine*>(s.referenced->RootGenerator());
    EXPECT_FALSE(swim->IsActive());
}

TEST_F(BhvGraphTest, WrittenAndReadGraphRunsLikeTheOriginal) {
    LocomotionGraph g = MakeLocomotionGraph();
    BhvRootLevelContainer root;
    root.Add("Locomotion", g.graph.Get());
    std::vector<uint8_t> bytes;
    ASSERT_EQ(BhvWriteRootContainer(root, bytes), 1);
    BhvRef<BhvResource> resource = BhvLoader::Get().LoadFromMemory(bytes.data(), bytes.size(), "locomotion");
    ASSERT_TRUE(resource);
    std::vector<uint8_t> again;
    ASSERT_EQ(BhvWriteRootContainer(*resource->Contents(), again), 1);
    EXPECT_EQ(again, bytes);

    BhvGraph* graph = resource->FindObject<BhvGraph>();
    ASSERT_NE(graph, nullptr);
    auto* machine = dynamic_cast<BhvStateMachine*>(graph->RootGenerator());
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(machine->wildcardTransitions.size(), 1u);
    Character c(graph);
    graph->Activate(c.context);
    EXPECT_EQ(machine->CurrentStateId(), kIdleState);
    c.Send(kWalk);
    c.Step(0.25f);
    EXPECT_NEAR(c.output.Pose()[0].translation.x, 1.5f, 1e-5f);
    c.Step(0.3f);
    c.Send(kRun);  // "CanRun" is still 0
    EXPECT_EQ(machine->CurrentStateId(), kWalkState);
    graph->SetVariableWord(graph->FindVariableByName("CanRun"), 1);
    c.Send(kRun);
    EXPECT_EQ(machine->CurrentStateId(), kRunState);
}
}  // namespace

// A referenced graph works on the variables of the graph that runs it, matched by name whatever
// their places: it reads the parent's value and what it writes reaches the parent; a variable the
// parent lacks, or holds with another type, stays the referenced graph's own.
TEST_F(BhvGraphTest, AReferencedGraphReadsAndWritesTheVariablesOfTheGraphThatRunsIt) {
    BhvRef<BhvGraph> child = BhvMake<BhvGraph>();
    const int32_t childOnly = child->Data().AddVariable("Own", kBhvVariableFloat);
    const int32_t childTo = child->Data().AddVariable("Out", kBhvVariableFloat);
    const int32_t childFrom = child->Data().AddVariable("In", kBhvVariableFloat);
    const int32_t childTyped = child->Data().AddVariable("Kind", kBhvVariableFloat);
    BhvRef<TestDoubleModifier> twice = BhvMake<TestDoubleModifier>();
    twice->from = childFrom;
    twice->to = childTo;
    child->SetRootGenerator(BhvModifierGenerator::Make("Twice", twice.Get(), Clip("ChildClip", 1.0f).Get()).Get());

    BhvRef<BhvGraph> parent = BhvMake<BhvGraph>();
    const int32_t parentFrom = parent->Data().AddVariable("In", kBhvVariableFloat);
    const int32_t parentTyped = parent->Data().AddVariable("Kind", kBhvVariableInt32);
    const int32_t parentTo = parent->Data().AddVariable("Out", kBhvVariableFloat);
    BhvRef<BhvReferenceGenerator> ref = BhvMake<BhvReferenceGenerator>();
    ref->name = "ChildReference";
    ref->SetBehavior(child.Get());
    parent->SetRootGenerator(ref.Get());

    Character c(parent.Get());
    parent->Activate(c.context);
    ASSERT_TRUE(parent->SetVariableFloat(parentFrom, 1.5f));
    ASSERT_TRUE(parent->SetVariableWord(parentTyped, 7));
    ASSERT_TRUE(child->SetVariableFloat(childOnly, 4.0f));
    ASSERT_TRUE(child->SetVariableFloat(childTyped, 0.25f));
    c.Step(1.0f / 30);
    EXPECT_EQ(twice->seen, 1.5f) << "the parent's value is read";
    float out = 0.0f;
    ASSERT_TRUE(parent->GetVariableFloat(parentTo, out));
    EXPECT_EQ(out, 3.0f) << "the write reaches the parent";
    float own = 0.0f, typed = 0.0f;
    ASSERT_TRUE(child->GetVariableFloat(childOnly, own));
    ASSERT_TRUE(child->GetVariableFloat(childTyped, typed));
    EXPECT_EQ(own, 4.0f);
    EXPECT_EQ(typed, 0.25f) << "an int of the parent does not overwrite a float";
    int32_t kind = 0;
    ASSERT_TRUE(parent->GetVariableWord(parentTyped, kind));
    EXPECT_EQ(kind, 7);
}
