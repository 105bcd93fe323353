// 32 characters of a 25-bone skeleton, each on its own shallow clone of one behaviour graph of
// three state machines and 40 states whose moving state blends a walk and a run clip by a "Speed"
// variable, with foot IK on rolling ground over the whole graph, updated and generated for 300 steps
// with their raised events handed back, against sampling and blending the same two clips into
// plain arrays with no graph (ratio_to_plain_blend). The baseline does the sampling and blending
// the graph must do as well, so it cannot lose: the ratio is what the graph, its machines,
// transitions, events, output tracks and foot IK cost on top.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/behaviour/bhv_character.h"
#include "platform/behaviour/bhv_clip.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_modifiers.h"
#include "platform/behaviour/bhv_penetration.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "tests/platform/behaviour/bhv_test_skeletons.h"

namespace {

constexpr int32_t kCharacters = 32;
constexpr int32_t kSteps = 300;
constexpr float kStep = 1.0f / 30.0f;
constexpr float kTwoPi = 6.28318531f;

// A looping cycle: every bone swings about x, the root bobs; the root motion strides along +y.
BhvRef<BhvAnimation> MakeCycle(const BhvSkeleton& s, float seconds, float stride, float amplitude) {
    const int32_t bones = s.BoneCount();
    const int32_t frames = int32_t(std::lround(seconds * BhvAnimation::kSampleRate)) + 1;
    std::vector<BhvQsTransform> samples(size_t(frames * bones));
    BhvRef<BhvAnimation> a = BhvMake<BhvAnimation>();
    for (int32_t f = 0; f < frames; ++f) {
        const float phase = kTwoPi * float(f) / float(frames - 1);
        for (int32_t b = 0; b < bones; ++b) {
            BhvQsTransform t = s.referencePose[size_t(b)];
            t.rotation = BhvQuatFromAxisAngle(MakeVec3(1, 0, 0), amplitude * std::sin(phase + 0.4f * float(b)));
            if (b == 0) t.translation.z += 0.03f * std::cos(2.0f * phase);
            samples[size_t(f * bones + b)] = t;
        }
        BhvQsTransform motion;
        motion.translation = Vec4{0.0f, stride * float(f) / float(frames - 1), 0.0f, 0.0f};
        a->referenceFrames.push_back(motion);
    }
    a->duration = float(frames - 1) / BhvAnimation::kSampleRate;
    a->trackCount = bones;
    a->EncodeKeys(samples, frames, bones);
    a->Finish();
    return a;
}

BhvRef<BhvClipGenerator> MakeClip(const BhvRef<BhvAnimation>& animation, const char* name, int32_t mode) {
    BhvRef<BhvAnimationBinding> binding = BhvMake<BhvAnimationBinding>();
    binding->animation = animation;
    BhvRef<BhvClipGenerator> clip = BhvMake<BhvClipGenerator>();
    clip->name = name;
    clip->mode = mode;
    clip->animationControl = BhvMake<BhvAnimationControl>(binding);
    return clip;
}

// A machine whose every state is reached from any other by its own event, blending over 0.2 s.
BhvRef<BhvStateMachine> MakeMachine(BhvGraphData& data, const char* name, int32_t states,
                                    const std::vector<BhvRef<BhvGenerator>>& generators,
                                    std::vector<int32_t>& stateEvents) {
    BhvRef<BhvStateMachine> machine = BhvMake<BhvStateMachine>();
    machine->name = name;
    for (int32_t i = 0; i < states; ++i) {
        const std::string stateName = std::string(name) + "_" + std::to_string(i);
        machine->AddState(stateName.c_str(), i, generators[size_t(i) % generators.size()].Get());
        BhvTransitionInfo to;
        to.eventId = data.AddEvent(stateName.c_str());
        to.toStateId = i;
        BhvRef<BhvBlendingTransitionEffect> blend = BhvMake<BhvBlendingTransitionEffect>();
        blend->duration = 0.2f;
        to.transitionEffect = blend;
        machine->AddWildcardTransition(to);
        stateEvents.push_back(to.eventId);
    }
    return machine;
}

// Gently rolling ground, probed by vertical rays (the foot IK casts along the world's up).
class RollingGround final : public BhvRaycastInterface {
public:
    bool castRay(const Vec4& from, const Vec4& to, float& fraction, Vec4& normal) override {
        const float h = 0.08f * std::sin(0.7f * from.x + 0.9f * from.y);
        if (from.z < h || to.z > h || from.z == to.z) return false;
        fraction = (from.z - h) / (from.z - to.z);
        normal = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
        return true;
    }
};

// Both legs of the humanoid, with the gains the game gives its foot IK.
BhvRef<BhvFootIkModifier> MakeFootIk(const BhvSkeleton& s) {
    BhvRef<BhvFootIkModifier> ik = BhvMake<BhvFootIkModifier>();
    ik->name = "FootIKModifier";
    ik->gains.onOffGain = 0.2f;
    ik->gains.groundAscendingGain = 0.35f;
    ik->gains.groundDescendingGain = 0.3f;
    ik->gains.footPlantedGain = 1.0f;
    ik->gains.footRaisedGain = 0.2f;
    ik->gains.footUnlockGain = 0.0f;
    for (const char* side : {"L", "R"}) {
        BhvFootIkModifier::Leg leg;
        leg.hipIndex = s.FindBone((std::string("Bip01 ") + side + " Thigh").c_str());
        leg.kneeIndex = s.FindBone((std::string("Bip01 ") + side + " Calf").c_str());
        leg.ankleIndex = s.FindBone((std::string("Bip01 ") + side + " Foot").c_str());
        ik->legs.push_back(leg);
    }
    return ik;
}

struct Scene {
    BhvRef<BhvSkeleton> skeleton = MakeHumanoidSkeleton();
    BhvRef<BhvAnimation> walk = MakeCycle(*skeleton, 1.0f, 1.4f, 0.5f);
    BhvRef<BhvAnimation> run = MakeCycle(*skeleton, 0.6f, 2.4f, 0.9f);
    BhvRef<BhvGraph> graph = BhvMake<BhvGraph>();
    RollingGround ground;
    int32_t speedVariable = -1;
    std::vector<int32_t> mainEvents, locomotionEvents, gestureEvents;
    std::vector<std::unique_ptr<BhvCharacter>> characters;
    std::vector<std::unique_ptr<BhvGeneratorOutput>> outputs;

    Scene() {
        BhvRegisterBuiltInClasses();
        BhvGraphData& data = graph->Data();
        speedVariable = data.AddVariable("Speed", kBhvVariableFloat);
        const int32_t footstep = data.AddEvent("Footstep");

        // Locomotion: 16 states, the first blending walk and run; the others play one clip each.
        BhvRef<BhvBlenderGenerator> move = BhvMake<BhvBlenderGenerator>();
        move->name = "Move";
        move->variableIndex = speedVariable;
        BhvBlenderChild walkChild, runChild;
        walkChild.generator = MakeClip(walk, "WalkClip", BhvClipGenerator::kModeLooping);
        walkChild.value = 0.0f;
        runChild.generator = MakeClip(run, "RunClip", BhvClipGenerator::kModeLooping);
        runChild.value = 1.0f;
        BhvClipTrigger step;
        step.localTime = 0.5f;
        step.eventId = footstep;
        static_cast<BhvClipGenerator*>(walkChild.generator.Get())->triggers.push_back(step);
        move->children = {walkChild, runChild};
        std::vector<BhvRef<BhvGenerator>> locomotionStates{move};
        for (int32_t i = 1; i < 16; ++i)
            locomotionStates.push_back(MakeClip(i % 2 ? walk : run, "LocomotionClip", BhvClipGenerator::kModeLooping));
        BhvRef<BhvStateMachine> locomotion = MakeMachine(data, "Locomotion", 16, locomotionStates, locomotionEvents);

        // Gestures: 8 single-play states.
        std::vector<BhvRef<BhvGenerator>> gestureStates;
        for (int32_t i = 0; i < 8; ++i)
            gestureStates.push_back(MakeClip(i % 2 ? run : walk, "GestureClip", BhvClipGenerator::kModeSinglePlay));
        BhvRef<BhvStateMachine> gestures = MakeMachine(data, "Gesture", 8, gestureStates, gestureEvents);

        // Main: 16 states; locomotion first, gestures second, then clips.
        std::vector<BhvRef<BhvGenerator>> mainStates{locomotion, gestures};
        for (int32_t i = 2; i < 16; ++i)
            mainStates.push_back(MakeClip(i % 2 ? walk : run, "MainClip", BhvClipGenerator::kModeLooping));
        BhvRef<BhvStateMachine> main = MakeMachine(data, "Main", 16, mainStates, mainEvents);
        graph->SetRootGenerator(
            BhvModifierGenerator::Make("RootModifierGenerator", MakeFootIk(*skeleton).Get(), main.Get()).Get());

        BhvRef<BhvCharacterSetup> setup = BhvMake<BhvCharacterSetup>();
        setup->animationSkeleton = skeleton;
        for (int32_t i = 0; i < kCharacters; ++i) {
            auto character = std::make_unique<BhvCharacter>();
            character->setup = setup;
            character->raycastInterface = &ground;
            character->SetBehavior(graph->CloneShallow().Get());
            BhvGraph* g = character->Behavior();
            g->Activate(character->MakeContext(nullptr));
            g->SetVariableFloat(speedVariable, float(i) / float(kCharacters));
            characters.push_back(std::move(character));
            outputs.push_back(std::make_unique<BhvGeneratorOutput>(skeleton->BoneCount(), 0, g->GraphTrackCount(),
                                                                   0, 0, 0));
        }
    }
};

Scene& GetScene() {
    static Scene scene;
    return scene;
}

// One step of every character as its controller runs it: variables, update, the raised events
// handed back, generate.
void StepGraphs(Scene& scene, int32_t step) {
    for (int32_t i = 0; i < kCharacters; ++i) {
        BhvCharacter& character = *scene.characters[size_t(i)];
        BhvGraph& graph = *character.Behavior();
        const BhvContext context = character.MakeContext(nullptr);
        const float speed = 0.5f + 0.5f * std::sin(0.02f * float(step) + float(i));
        graph.SetVariableFloat(scene.speedVariable, speed);
        // Now and then a character turns to a gesture or another locomotion state and back.
        const int32_t phase = (step + 7 * i) % 90;
        if (phase == 30) graph.HandleInternalEvent(context, BhvEvent{scene.locomotionEvents[size_t(1 + i % 15)], nullptr});
        if (phase == 45) graph.HandleInternalEvent(context, BhvEvent{scene.locomotionEvents[0], nullptr});
        if (phase == 60) graph.HandleInternalEvent(context, BhvEvent{scene.mainEvents[1], nullptr});
        if (phase == 75) graph.HandleInternalEvent(context, BhvEvent{scene.mainEvents[0], nullptr});
        graph.Update(context, kStep);
        BhvEvent e;
        for (int32_t pending = character.eventQueue.Count(); pending > 0 && character.eventQueue.Dequeue(e); --pending)
            graph.HandleInternalEvent(context, e);
        BhvGeneratorOutput& output = *scene.outputs[size_t(i)];
        output.ClearForStep();
        graph.Generate(context, output, true, 0.0f, false);
        character.worldFromModel = output.WorldFromModel();
    }
}

// The baseline: both clips sampled at their own times into plain arrays and blended bone by bone.
double BlendPlain(Scene& scene, int32_t step, std::vector<BhvQsTransform>& a, std::vector<BhvQsTransform>& b,
                  std::vector<BhvQsTransform>& out) {
    const int32_t bones = scene.skeleton->BoneCount();
    double sum = 0.0;
    for (int32_t i = 0; i < kCharacters; ++i) {
        const float speed = 0.5f + 0.5f * std::sin(0.02f * float(step) + float(i));
        const float t = float(step) * kStep;
        scene.walk->SampleTracks(std::fmod(t, scene.walk->duration), a.data(), bones);
        scene.run->SampleTracks(std::fmod(t, scene.run->duration), b.data(), bones);
        for (int32_t k = 0; k < bones; ++k) out[size_t(k)] = BhvBlend(a[size_t(k)], b[size_t(k)], speed);
        sum += double(out[size_t(bones - 1)].rotation.w);
    }
    return sum;
}

void BM_CharacterGraphSteps(benchmark::State& state) {
    Scene& scene = GetScene();
    const size_t bones = size_t(scene.skeleton->BoneCount());
    std::vector<BhvQsTransform> a(bones), b(bones), out(bones);
    double graphSeconds = 0.0, plainSeconds = 0.0;
    int32_t step = 0;
    for (auto _ : state) {
        for (int32_t s = 0; s < kSteps; ++s, ++step) {
            auto start = std::chrono::steady_clock::now();
            StepGraphs(scene, step);
            auto mid = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(BlendPlain(scene, step, a, b, out));
            auto end = std::chrono::steady_clock::now();
            graphSeconds += std::chrono::duration<double>(mid - start).count();
            plainSeconds += std::chrono::duration<double>(end - mid).count();
        }
        benchmark::DoNotOptimize(scene.outputs[0]->Pose()[bones - 1]);
    }
    const double characterSteps = double(state.iterations()) * kSteps * kCharacters;
    state.counters["us_per_character_step"] = benchmark::Counter(graphSeconds / characterSteps * 1e6);
    state.counters["plain_us_per_character_step"] = benchmark::Counter(plainSeconds / characterSteps * 1e6);
    state.counters["ratio_to_plain_blend"] = benchmark::Counter(plainSeconds > 0 ? graphSeconds / plainSeconds : 0.0);
}
BENCHMARK(BM_CharacterGraphSteps)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
