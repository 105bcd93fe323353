#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/behaviour/bhv_character.h"
#include "platform/behaviour/bhv_clip.h"
#include "platform/behaviour/bhv_file.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "tests/platform/behaviour/bhv_test_skeletons.h"

namespace {

constexpr float kHalfPi = 1.57079633f;

BhvQsTransform At(float x, float y, float z) {
    BhvQsTransform t;
    t.translation = Vec4{x, y, z, 0.0f};
    return t;
}

// An animation of `seconds` at 30 samples a second; sample(time, track) gives a track's local
// transform, and the extracted motion runs along +y at motionSpeed metres a second.
template <class F>
BhvRef<BhvAnimation> MakeAnimation(float seconds, int32_t tracks, F sample, float motionSpeed = 0.0f) {
    const int32_t frames = int32_t(std::lround(seconds * BhvAnimation::kSampleRate)) + 1;
    std::vector<BhvQsTransform> samples(size_t(frames * tracks));
    BhvRef<BhvAnimation> a = BhvMake<BhvAnimation>();
    for (int32_t f = 0; f < frames; ++f) {
        const float time = float(f) / BhvAnimation::kSampleRate;
        for (int32_t k = 0; k < tracks; ++k) samples[size_t(f * tracks + k)] = sample(time, k);
        a->referenceFrames.push_back(At(0.0f, motionSpeed * time, 0.0f));
    }
    a->duration = seconds;
    a->trackCount = tracks;
    a->EncodeKeys(samples, frames, tracks);
    a->Finish();
    return a;
}

BhvRef<BhvAnimationControl> Bind(const BhvRef<BhvAnimation>& animation) {
    BhvRef<BhvAnimationBinding> binding = BhvMake<BhvAnimationBinding>();
    binding->animation = animation;
    return BhvMake<BhvAnimationControl>(binding);
}

// A root and one child; the clip animation moves the root along x by its own time, so a sampled
// pose tells the animation time it was sampled at.
BhvRef<BhvSkeleton> MakeTwoBoneSkeleton() {
    BhvRef<BhvSkeleton> s = BhvMake<BhvSkeleton>();
    s->boneNames = {"Root", "Child"};
    s->parentIndices = {-1, 0};
    s->referencePose = {At(0, 0, 0), At(0, 0, 1)};
    return s;
}

BhvRef<BhvAnimation> MakeTimeAnimation(float seconds, float motionSpeed = 1.0f) {
    return MakeAnimation(seconds, 2, [](float t, int32_t k) { return k == 0 ? At(t, 0, 0) : At(0, 0, 1); },
                         motionSpeed);
}

BhvRef<BhvClipGenerator> MakeClip(const BhvRef<BhvAnimation>& animation, int32_t mode = BhvClipGenerator::kModeSinglePlay) {
    BhvRef<BhvClipGenerator> clip = BhvMake<BhvClipGenerator>();
    clip->animationName = "clip.hkx";
    clip->mode = mode;
    clip->animationControl = Bind(animation);
    return clip;
}

struct Rig {
    BhvCharacter character;
    BhvRef<BhvGraph> graph = BhvMake<BhvGraph>();
    explicit Rig(const BhvRef<BhvSkeleton>& skeleton) {
        character.setup = BhvMake<BhvCharacterSetup>();
        character.setup->animationSkeleton = skeleton;
    }
    BhvContext Context() { return BhvContext{&character, nullptr, graph.Get()}; }
    // Internal ids of the events queued since the last call.
    std::vector<int32_t> Drain() {
        std::vector<int32_t> ids;
        BhvEvent e;
        while (character.eventQueue.Dequeue(e)) ids.push_back(e.id);
        return ids;
    }
};

TEST(BhvClipGenerator, EndTriggerIsQueuedAsInternalIdAndReachesTheMachineOnlyWhenHandedBack) {
    Rig rig(MakeTwoBoneSkeleton());
    // The graph's own ids differ from the game's: "Back_To_Idle" is the graph's 1 and the game's 0.
    rig.graph->Data().AddEvent("Walk");
    const int32_t backToIdle = rig.graph->Data().AddEvent("Back_To_Idle");
    BhvNameList events;
    events.Append("Back_To_Idle");
    events.Append("Walk");
    rig.graph->Link(&events, nullptr, nullptr);
    ASSERT_EQ(backToIdle, 1);
    ASSERT_EQ(rig.graph->EventInternalToId(backToIdle), 0);

    BhvRef<BhvClipGenerator> play = MakeClip(MakeTimeAnimation(1.0f));
    BhvClipTrigger end;
    end.relativeToEndOfClip = true;
    end.eventId = backToIdle;
    play->triggers.push_back(end);
    BhvRef<BhvStateMachine> machine = BhvMake<BhvStateMachine>();
    machine->AddState("Play", 0, play.Get());
    machine->AddState("Idle", 1, MakeClip(MakeTimeAnimation(1.0f), BhvClipGenerator::kModeLooping).Get());
    BhvTransitionInfo toIdle;
    toIdle.eventId = backToIdle;
    toIdle.toStateId = 1;
    machine->AddTransition(0, toIdle);
    rig.graph->SetRootGenerator(machine.Get());
    rig.character.SetBehavior(rig.graph.Get());

    const BhvContext context = rig.Context();
    rig.graph->Activate(context);
    rig.graph->Update(context, 0.5f);
    EXPECT_EQ(rig.character.eventQueue.Count(), 0);
    rig.graph->Update(context, 0.5f);
    ASSERT_EQ(rig.character.eventQueue.Count(), 1);
    EXPECT_TRUE(rig.character.eventQueue.Contains(backToIdle));
    rig.graph->Update(context, 0.5f);  // at the end already: not raised again
    EXPECT_EQ(rig.character.eventQueue.Count(), 1);
    EXPECT_EQ(machine->CurrentStateId(), 0);  // queued only

    BhvEvent e;
    ASSERT_TRUE(rig.character.eventQueue.Dequeue(e, &rig.graph->EventIdMap()));
    EXPECT_EQ(e.id, 0);  // the game's id on the way out
    rig.graph->HandleEvent(context, e);
    EXPECT_EQ(machine->CurrentStateId(), 1);
}

TEST(BhvClipGenerator, ModesSpeedAndCropSetTheSampledTimeAndMotion) {
    struct Case {
        const char* what;
        int32_t mode;
        float speed;
        float cropStart;
        float userFraction;
        int32_t steps;  // of 0.25 s
        float localTime;
        float sampledTime;
        float lastMotionY;  // extracted motion of the last step (1 m/s along y)
    };
    const Case cases[] = {
        {"single play", BhvClipGenerator::kModeSinglePlay, 1.0f, 0.0f, 0.0f, 3, 0.75f, 0.75f, 0.25f},
        {"double speed stops at the end", BhvClipGenerator::kModeSinglePlay, 2.0f, 0.0f, 0.0f, 3, 1.0f, 1.0f, 0.0f},
        {"half speed", BhvClipGenerator::kModeSinglePlay, 0.5f, 0.0f, 0.0f, 2, 0.25f, 0.25f, 0.125f},
        {"cropped start", BhvClipGenerator::kModeSinglePlay, 1.0f, 0.4f, 0.0f, 2, 0.5f, 0.9f, 0.25f},
        {"cropped clip ends early", BhvClipGenerator::kModeSinglePlay, 1.0f, 0.4f, 0.0f, 3, 0.6f, 1.0f, 0.1f},
        {"looping wraps to the cropped start", BhvClipGenerator::kModeLooping, 1.0f, 0.4f, 0.0f, 3, 0.15f, 0.55f, 0.25f},
        {"backwards from the end", BhvClipGenerator::kModeSinglePlay, -1.0f, 0.0f, 0.0f, 1, 0.75f, 0.75f, -0.25f},
        {"user controlled", BhvClipGenerator::kModeUserControlled, 1.0f, 0.2f, 0.5f, 3, 0.4f, 0.6f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(MakeTwoBoneSkeleton());
        BhvRef<BhvClipGenerator> clip = MakeClip(MakeTimeAnimation(1.0f), c.mode);
        clip->playbackSpeed = c.speed;
        clip->cropStartAmountLocalTime = c.cropStart;
        clip->userControlledTimeFraction = c.userFraction;
        const BhvContext context = rig.Context();
        clip->Activate(context);
        for (int32_t i = 0; i < c.steps; ++i) clip->Update(context, 0.25f);
        EXPECT_NEAR(clip->LocalTime(), c.localTime, 1e-5f);

        BhvGeneratorOutput out(2, 0, 0, 0, 0, 0);
        clip->Generate(context, out, 0.0f);
        EXPECT_TRUE(out.IsWritten(BhvGeneratorOutput::kTrackPose));
        EXPECT_NEAR(out.Pose()[0].translation.x, c.sampledTime, 1e-4f);
        EXPECT_NEAR(out.Pose()[1].translation.z, 1.0f, 1e-5f);
        EXPECT_NEAR(out.WorldFromModel().translation.y, c.lastMotionY, 1e-4f);
    }
}

TEST(BhvClipGenerator, DamagedTimingValuesKeepLocalTimeInsideTheClip) {
    const float nan = std::nanf("");
    const float inf = INFINITY;
    struct Case {
        int32_t mode;
        float speed;
        float cropStart;
    };
    const Case cases[] = {
        {BhvClipGenerator::kModeLooping, nan, 0.0f},   {BhvClipGenerator::kModeLooping, inf, 0.0f},
        {BhvClipGenerator::kModeLooping, 1e30f, 0.0f}, {BhvClipGenerator::kModeLooping, -1e30f, 0.0f},
        {BhvClipGenerator::kModeSinglePlay, inf, 0.0f}, {BhvClipGenerator::kModeLooping, 1.0f, nan},
        {BhvClipGenerator::kModeSinglePlay, 1.0f, -inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " speed " << c.speed << " crop " << c.cropStart);
        Rig rig(MakeTwoBoneSkeleton());
        BhvRef<BhvClipGenerator> clip = MakeClip(MakeTimeAnimation(1.0f), c.mode);
        clip->playbackSpeed = c.speed;
        clip->cropStartAmountLocalTime = c.cropStart;
        const BhvContext context = rig.Context();
        clip->Activate(context);
        for (int32_t i = 0; i < 3; ++i) clip->Update(context, 0.25f);
        EXPECT_TRUE(clip->LocalTime() >= 0.0f && clip->LocalTime() <= clip->PlayDuration());
        BhvGeneratorOutput out(2, 0, 0, 0, 0, 0);
        clip->Generate(context, out, 0.0f);
        EXPECT_TRUE(std::isfinite(out.Pose()[0].translation.x));
    }
}

TEST(BhvClipGenerator, TriggersFireWhenLocalTimePassesThem) {
    struct Case {
        const char* what;
        int32_t mode;
        float cropStart;
        float triggerTime;
        bool relativeToEnd;
        bool acyclic;
        int32_t steps;  // of 0.25 s
        std::vector<int32_t> firingSteps;  // 1-based updates after which the event is queued
    };
    const Case cases[] = {
        {"at a local time", BhvClipGenerator::kModeSinglePlay, 0.0f, 0.3f, false, false, 4, {2}},
        {"at the start, on the first update", BhvClipGenerator::kModeSinglePlay, 0.0f, 0.0f, false, false, 3, {1}},
        {"before the end of a cropped clip", BhvClipGenerator::kModeSinglePlay, 0.4f, -0.25f, true, false, 4, {2}},
        {"every cycle of a loop", BhvClipGenerator::kModeLooping, 0.0f, 0.5f, false, false, 10, {2, 6, 10}},
        {"acyclic: the first cycle only", BhvClipGenerator::kModeLooping, 0.0f, 0.5f, false, true, 10, {2}},
        {"at the end of every cycle", BhvClipGenerator::kModeLooping, 0.0f, 0.0f, true, false, 9, {4, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(MakeTwoBoneSkeleton());
        BhvRef<BhvClipGenerator> clip = MakeClip(MakeTimeAnimation(1.0f), c.mode);
        clip->cropStartAmountLocalTime = c.cropStart;
        BhvClipTrigger trigger;
        trigger.localTime = c.triggerTime;
        trigger.relativeToEndOfClip = c.relativeToEnd;
        trigger.acyclic = c.acyclic;
        trigger.eventId = 7;
        clip->triggers.push_back(trigger);
        const BhvContext context = rig.Context();
        clip->Activate(context);
        std::vector<int32_t> fired;
        for (int32_t step = 1; step <= c.steps; ++step) {
            clip->Update(context, 0.25f);
            for (int32_t id : rig.Drain()) {
                EXPECT_EQ(id, 7);
                fired.push_back(step);
            }
        }
        EXPECT_EQ(fired, c.firingSteps);
    }
}

TEST(BhvClipGenerator, AnnotationsNamingGraphEventsBecomeTriggers) {
    Rig rig(MakeTwoBoneSkeleton());
    rig.graph->Data().AddEvent("Walk");
    const int32_t footstep = rig.graph->Data().AddEvent("Footstep");
    BhvRef<BhvAnimation> animation = MakeTimeAnimation(1.0f);
    BhvAnnotationTrack track;
    track.trackName = "Bip01";
    track.annotations = {{0.2f, "Footstep"}, {0.5f, "NotAnEvent"}, {0.7f, "Footstep"}};
    animation->annotationTracks.push_back(track);
    BhvRef<BhvClipGenerator> clip = MakeClip(animation);
    clip->cropStartAmountLocalTime = 0.3f;  // the first footstep lies before the cropped start

    const BhvContext context = rig.Context();
    clip->Activate(context);
    clip->Update(context, 0.25f);
    EXPECT_TRUE(rig.Drain().empty());
    clip->Update(context, 0.25f);  // local 0.5 = animation 0.8
    EXPECT_EQ(rig.Drain(), std::vector<int32_t>{footstep});
    clip->Update(context, 0.25f);
    EXPECT_TRUE(rig.Drain().empty());
}

TEST(BhvAnimationControl, EasesAndSwitchesAtOnceToEasedOutWhileItsClipStillPlays) {
    BhvRef<BhvAnimation> animation = MakeTimeAnimation(1.0f);
    const int32_t references = animation->ReferenceCount();
    {
        BhvRef<BhvClipGenerator> clip = MakeClip(animation);
        EXPECT_GT(animation->ReferenceCount(), references);
        BhvAnimationControl& control = *clip->animationControl;
        EXPECT_EQ(control.Status(), BhvAnimationControl::kEasedIn);
        EXPECT_EQ(control.EaseWeight(), 1.0f);
        EXPECT_EQ(control.maxCycles, 0);

        EXPECT_EQ(control.EaseOut(0.0f), 0.0f);
        EXPECT_EQ(control.Status(), BhvAnimationControl::kEasedOut);
        EXPECT_EQ(control.EaseWeight(), 0.0f);

        EXPECT_FLOAT_EQ(control.EaseIn(0.5f), 0.5f);
        control.UpdateEase(0.25f);
        EXPECT_EQ(control.Status(), BhvAnimationControl::kEasingIn);
        EXPECT_FLOAT_EQ(control.EaseWeight(), 0.5f);
        EXPECT_FLOAT_EQ(control.EaseOut(1.0f), 0.5f);  // turned mid-ease: no jump in weight
        EXPECT_FLOAT_EQ(control.EaseWeight(), 0.5f);
        control.UpdateEase(0.5f);
        EXPECT_EQ(control.Status(), BhvAnimationControl::kEasedOut);

        // The clip plays its binding whatever the control's ease.
        Rig rig(MakeTwoBoneSkeleton());
        const BhvContext context = rig.Context();
        clip->Activate(context);
        clip->Update(context, 0.5f);
        BhvGeneratorOutput out(2, 0, 0, 0, 0, 0);
        clip->Generate(context, out, 0.0f);
        EXPECT_NEAR(out.Pose()[0].translation.x, 0.5f, 1e-4f);
    }
    EXPECT_EQ(animation->ReferenceCount(), references);  // the last user let go
}

// --- pose matching ------------------------------------------------------------------------------

// The humanoid's reference pose with its root turned: lying on the front or the back, and turned
// about the world's up.
std::vector<BhvQsTransform> LyingPose(const BhvSkeleton& s, float aboutX, float heading) {
    std::vector<BhvQsTransform> pose = s.referencePose;
    const Vec4 lie = BhvQuatFromAxisAngle(MakeVec3(1, 0, 0), aboutX);
    const Vec4 turn = BhvQuatFromAxisAngle(MakeVec3(0, 0, 1), heading);
    pose[0].rotation = BhvQuatMul(turn, lie);
    pose[0].translation = Vec4{0.0f, 0.0f, 0.15f, 0.0f};
    return pose;
}

BhvRef<BhvClipGenerator> MakePoseClip(const BhvRef<BhvSkeleton>& s, float aboutX, int32_t endEvent) {
    const std::vector<BhvQsTransform> first = LyingPose(*s, aboutX, 0.0f);
    BhvRef<BhvClipGenerator> clip = MakeClip(MakeAnimation(1.0f, s->BoneCount(), [&](float t, int32_t k) {
        BhvQsTransform b = first[size_t(k)];
        if (k == 0) b.translation.z += 0.8f * t;  // rises as it plays
        return b;
    }));
    BhvClipTrigger end;
    end.relativeToEndOfClip = true;
    end.eventId = endEvent;
    clip->triggers.push_back(end);
    return clip;
}

TEST(BhvPoseMatchingGenerator, ChoosesTheChildWhoseFirstPoseFitsThenPlaysIt) {
    BhvRef<BhvSkeleton> s = MakeHumanoidSkeleton();
    Rig rig(s);
    BhvRef<BhvPoseMatchingGenerator> matcher = BhvMake<BhvPoseMatchingGenerator>();
    matcher->blendSpeed = 2.0f;
    matcher->minSwitchTimeNoError = 0.2f;
    matcher->minSwitchTimeFullError = 0.1f;
    matcher->flags = BhvPoseMatchingGenerator::kFlagSmoothGeneratorWeights;
    matcher->rootBoneIndex = s->FindBone("Bip01 Pelvis");
    matcher->otherBoneIndex = s->FindBone("Bip01 Head");
    matcher->anotherBoneIndex = s->FindBone("Bip01 R UpperArm");
    matcher->pelvisIndex = s->FindBone("Bip01 Pelvis");
    matcher->startPlayingEventId = 5;
    matcher->children.push_back(MakePoseClip(s, -kHalfPi, 0));  // face down
    matcher->children.push_back(MakePoseClip(s, kHalfPi, 0));   // face up

    const BhvContext context = rig.Context();
    BhvGeneratorOutput out(s->BoneCount(), 0, 0, 0, 0, 0);
    auto lieAs = [&](float aboutX, float heading) {
        std::vector<BhvQsTransform> pose = LyingPose(*s, aboutX, heading);
        for (int32_t i = 0; i < s->BoneCount(); ++i) out.Pose()[i] = pose[size_t(i)];
    };

    struct Case {
        const char* what;
        float aboutX;
        float heading;
        float worldAboutX;  // the character's world-from-model, as a ragdoll's computed one
        int32_t child;
    };
    const Case cases[] = {
        {"on the front", -kHalfPi, 0.0f, 0.0f, 0},
        {"on the back", kHalfPi, 0.0f, 0.0f, 1},
        {"on the front, turned", -kHalfPi + 0.3f, 2.0f, 0.0f, 0},
        {"on the back, turned", kHalfPi - 0.3f, -1.2f, 0.0f, 1},
        {"upright in a model the world lays on its back", 0.0f, 0.0f, kHalfPi, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig.character.worldFromModel.rotation = BhvQuatFromAxisAngle(MakeVec3(1, 0, 0), c.worldAboutX);
        matcher->Activate(context);
        lieAs(c.aboutX, c.heading);
        matcher->Generate(context, out, 0.0f);
        EXPECT_EQ(matcher->ChosenChild(), c.child);
        EXPECT_FLOAT_EQ(matcher->ChildWeight(c.child), 1.0f);
        matcher->Deactivate(context);
    }
    rig.character.worldFromModel = BhvIdentityTransform();

    // A better fit takes over once the current child has held for its minimum switch time (the
    // short one: the current child's error is large), then the weights move at the blend speed.
    matcher->Activate(context);
    lieAs(-kHalfPi, 0.0f);
    matcher->Generate(context, out, 0.0f);
    lieAs(kHalfPi, 0.0f);
    matcher->Generate(context, out, 0.0f);
    EXPECT_EQ(matcher->ChosenChild(), 0);
    matcher->Update(context, 0.05f);
    lieAs(kHalfPi, 0.0f);
    matcher->Generate(context, out, 0.0f);
    EXPECT_EQ(matcher->ChosenChild(), 0);
    matcher->Update(context, 0.06f);
    lieAs(kHalfPi, 0.0f);
    matcher->Generate(context, out, 0.0f);
    EXPECT_EQ(matcher->ChosenChild(), 1);
    matcher->Update(context, 0.1f);  // linear weight 0.2, smoothed 0.104
    lieAs(kHalfPi, 0.0f);
    matcher->Generate(context, out, 0.0f);
    EXPECT_NEAR(matcher->ChildWeight(1), 0.104f, 1e-4f);
    EXPECT_NEAR(matcher->ChildWeight(0), 0.896f, 1e-4f);
    for (int32_t i = 0; i < 5; ++i) matcher->Update(context, 0.1f);
    lieAs(kHalfPi, 0.0f);
    matcher->Generate(context, out, 0.0f);
    EXPECT_FLOAT_EQ(matcher->ChildWeight(1), 1.0f);
    const std::vector<BhvQsTransform> faceUp = LyingPose(*s, kHalfPi, 0.0f);
    EXPECT_NEAR(out.Pose()[0].translation.z, faceUp[0].translation.z, 1e-4f);  // still its first pose

    // The start event plays the chosen child to its end trigger.
    matcher->HandleEvent(context, BhvEvent{5, nullptr});
    EXPECT_EQ(matcher->CurrentMode(), BhvPoseMatchingGenerator::kModePlay);
    rig.Drain();
    matcher->Update(context, 0.5f);
    matcher->Generate(context, out, 0.0f);
    EXPECT_NEAR(out.Pose()[0].translation.z, faceUp[0].translation.z + 0.4f, 1e-4f);
    EXPECT_TRUE(rig.Drain().empty());
    matcher->Update(context, 0.5f);
    EXPECT_EQ(rig.Drain(), std::vector<int32_t>{0});
}

// --- blender ------------------------------------------------------------------------------------

// A looping child whose root holds x = value and moves along y with the fraction of its cycle.
BhvBlenderChild BlendChild(float value, float seconds) {
    BhvBlenderChild child;
    child.value = value;
    child.generator = MakeClip(MakeAnimation(seconds, 2,
                                             [=](float t, int32_t k) {
                                                 return k == 0 ? At(value, t / seconds, 0) : At(0, 0, 1);
                                             }),
                               BhvClipGenerator::kModeLooping);
    return child;
}

TEST(BhvBlenderGenerator, WeightsFollowTheVariableBetweenChildValues) {
    BhvRef<BhvBlenderGenerator> blender = BhvMake<BhvBlenderGenerator>();
    blender->children = {BlendChild(0.0f, 1.0f), BlendChild(1.0f, 0.5f), BlendChild(2.0f, 0.25f)};
    struct Case {
        float value;
        float weights[3];
    };
    const Case cases[] = {
        {-1.0f, {1, 0, 0}},      {0.0f, {1, 0, 0}},   {0.25f, {0.75f, 0.25f, 0}}, {1.0f, {0, 1, 0}},
        {1.5f, {0, 0.5f, 0.5f}}, {2.0f, {0, 0, 1}},   {5.0f, {0, 0, 1}},
    };
    Rig rig(MakeTwoBoneSkeleton());
    const int32_t speed = rig.graph->Data().AddVariable("Speed", kBhvVariableFloat);
    blender->variableIndex = speed;
    rig.graph->SetRootGenerator(blender.Get());
    const BhvContext context = rig.Context();
    rig.graph->Activate(context);
    BhvGeneratorOutput out(2, 0, 0, 0, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_TRUE(rig.graph->SetVariableFloat(speed, c.value));
        rig.graph->Update(context, 0.0f);
        size_t weighted = 0;
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(blender->ChildWeight(i), c.weights[i]);
            weighted += c.weights[i] > 0.0f ? 1 : 0;
        }
        std::vector<BhvNode*> active;
        blender->GetActiveChildren(active);
        EXPECT_EQ(active.size(), weighted);  // the active paths run through weighted children only
        blender->Generate(context, out, 0.0f);
        const float clamped = c.value < 0.0f ? 0.0f : (c.value > 2.0f ? 2.0f : c.value);
        EXPECT_NEAR(out.Pose()[0].translation.x, clamped, 1e-4f);
    }
}

TEST(BhvBlenderGenerator, WeightedChildrenShareOneCycle) {
    Rig rig(MakeTwoBoneSkeleton());
    const int32_t speed = rig.graph->Data().AddVariable("Speed", kBhvVariableFloat);
    BhvRef<BhvBlenderGenerator> blender = BhvMake<BhvBlenderGenerator>();
    blender->variableIndex = speed;
    blender->children = {BlendChild(0.0f, 1.0f), BlendChild(1.0f, 0.5f), BlendChild(2.0f, 0.25f)};
    rig.graph->SetRootGenerator(blender.Get());
    const BhvContext context = rig.Context();
    rig.graph->Activate(context);
    auto fraction = [&](int32_t child) { return blender->children[size_t(child)].generator->CycleFraction(); };

    // Halfway between a 1 s and a 0.5 s cycle: one 0.75 s cycle, both a third through it.
    rig.graph->SetVariableFloat(speed, 0.5f);
    rig.graph->Update(context, 0.25f);
    EXPECT_NEAR(blender->CycleDuration(), 0.75f, 1e-5f);
    EXPECT_NEAR(blender->CycleFraction(), 1.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(fraction(0), 1.0f / 3.0f, 1e-4f);
    EXPECT_NEAR(fraction(1), 1.0f / 3.0f, 1e-4f);
    BhvGeneratorOutput out(2, 0, 0, 0, 0, 0);
    blender->Generate(context, out, 0.0f);
    EXPECT_NEAR(out.Pose()[0].translation.y, 1.0f / 3.0f, 1e-3f);  // in step: the blend keeps the phase

    // The run child joins the cycle where it stands; the walk child drops out.
    rig.graph->SetVariableFloat(speed, 1.5f);
    rig.graph->Update(context, 0.125f);  // cycle 0.375 s: another third
    EXPECT_NEAR(blender->CycleDuration(), 0.375f, 1e-5f);
    EXPECT_NEAR(fraction(1), 2.0f / 3.0f, 1e-4f);
    EXPECT_NEAR(fraction(2), 2.0f / 3.0f, 1e-4f);
    EXPECT_NEAR(fraction(0), 1.0f / 3.0f, 1e-4f);  // not weighted: not stepped
}

}  // namespace

TEST(BhvBlenderGenerator, ClonedGraphsKeepTheirOwnWeightsAndClipTimes) {
    BhvRegisterBuiltInClasses();
    BhvRef<BhvSkeleton> skeleton = MakeTwoBoneSkeleton();
    Rig a(skeleton);
    const int32_t speed = a.graph->Data().AddVariable("Speed", kBhvVariableFloat);
    BhvRef<BhvBlenderGenerator> blender = BhvMake<BhvBlenderGenerator>();
    blender->variableIndex = speed;
    blender->children = {BlendChild(0.0f, 1.0f), BlendChild(1.0f, 0.5f)};
    blender->children[0].generator->name = "Walk";
    a.graph->SetRootGenerator(blender.Get());
    Rig b(skeleton);
    b.graph = a.graph->CloneShallow();

    struct Side {
        Rig& rig;
        float speed;
        int32_t steps;
    };
    Side sides[] = {{a, 0.0f, 3}, {b, 1.0f, 1}};
    for (Side& side : sides) {
        const BhvContext context = side.rig.Context();
        side.rig.graph->Activate(context);
        side.rig.graph->SetVariableFloat(speed, side.speed);
        for (int32_t i = 0; i < side.steps; ++i) side.rig.graph->Update(context, 0.25f);
    }
    auto walk = [](Rig& rig) {
        return static_cast<BhvClipGenerator*>(BhvGraph::FindNodeByName(rig.graph->RootGenerator(), "Walk"));
    };
    auto root = [](Rig& rig) { return static_cast<BhvBlenderGenerator*>(rig.graph->RootGenerator()); };
    ASSERT_NE(walk(a), walk(b));
    EXPECT_NEAR(walk(a)->LocalTime(), 0.75f, 1e-5f);
    EXPECT_NEAR(walk(b)->LocalTime(), 0.0f, 1e-5f);  // not weighted in b: not stepped
    EXPECT_FLOAT_EQ(root(a)->ChildWeight(0), 1.0f);
    EXPECT_FLOAT_EQ(root(b)->ChildWeight(1), 1.0f);
    EXPECT_EQ(walk(a)->animationControl.Get(), walk(b)->animationControl.Get());  // the binding is shared
}

TEST(BhvBlenderGenerator, WrittenAndReadBackRunsAsTheOriginal) {
    BhvRegisterBuiltInClasses();
    BhvRef<BhvBlenderGenerator> original = BhvMake<BhvBlenderGenerator>();
    original->children = {BlendChild(0.0f, 1.0f), BlendChild(1.0f, 0.5f)};
    auto* walk = static_cast<BhvClipGenerator*>(original->children[0].generator.Get());
    walk->cropStartAmountLocalTime = 0.2f;
    BhvClipTrigger trigger;
    trigger.localTime = 0.3f;
    trigger.eventId = 3;
    walk->triggers.push_back(trigger);

    std::vector<uint8_t> bytes;
    ASSERT_EQ(BhvFileWriter().Write(*original, bytes), 1);
    BhvFileContents contents;
    ASSERT_EQ(BhvFileReader().Read(bytes.data(), bytes.size(), "blend.qbhf", contents, "BhvBlenderGenerator"), 1);
    EXPECT_EQ(contents.unknownFieldCount, 0u);
    auto* read = static_cast<BhvBlenderGenerator*>(contents.Root());
    std::vector<uint8_t> again;
    ASSERT_EQ(BhvFileWriter().Write(*read, again), 1);
    EXPECT_EQ(again, bytes);

    struct Run {
        Vec4 root;
        std::vector<int32_t> events;
    };
    auto run = [](BhvBlenderGenerator* blender) {
        Rig rig(MakeTwoBoneSkeleton());
        blender->variableIndex = rig.graph->Data().AddVariable("Speed", kBhvVariableFloat);
        rig.graph->SetRootGenerator(blender);
        const BhvContext context = rig.Context();
        rig.graph->Activate(context);
        rig.graph->SetVariableFloat(blender->variableIndex, 0.5f);
        for (int32_t i = 0; i < 3; ++i) rig.graph->Update(context, 0.25f);
        BhvGeneratorOutput out(2, 0, 0, 0, 0, 0);
        blender->Generate(context, out, 0.0f);
        rig.graph->Deactivate(context);
        return Run{out.Pose()[0].translation, rig.Drain()};
    };
    const Run a = run(original.Get());
    const Run b = run(read);
    EXPECT_EQ(a.events, std::vector<int32_t>{3});
    EXPECT_EQ(b.events, a.events);
    EXPECT_FLOAT_EQ(b.root.x, a.root.x);
    EXPECT_FLOAT_EQ(b.root.y, a.root.y);
    BhvReleaseObjects(contents.objects);
}

// A catch clip of 1 s rising 1.2 at a steady rate, played through with a rise variable: the whole
// play rises by the variable less the base, a negative variable asks for no vertical move, and
// without a variable the clip keeps its own rise. The sideways motion is never scaled.
TEST(BhvClipGenerator, ARiseVariableSetsTheWholeClipsVerticalMotion) {
    struct Case {
        const char* name;
        bool withVariable;
        float height;
        float rise;
    };
    const Case cases[] = {
        {"the catch height above the base", true, 2.6f, 1.475f},
        {"a height below the base goes down", true, 1.0f, -0.125f},
        {"a negative height does not move", true, -1.0f, 0.0f},
        {"no variable keeps the clip's rise", false, 2.6f, 1.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t frames = 31;
        std::vector<BhvQsTransform> samples(size_t(frames * 2), At(0, 0, 0));
        BhvRef<BhvAnimation> a = BhvMake<BhvAnimation>();
        for (int32_t f = 0; f < frames; ++f) {
            const float t = float(f) / BhvAnimation::kSampleRate;
            a->referenceFrames.push_back(At(0.0f, 0.3f * t, 1.2f * t));
        }
        a->duration = 1.0f;
        a->trackCount = 2;
        a->EncodeKeys(samples, frames, 2);
        a->Finish();
        BhvRef<BhvClipGenerator> clip = MakeClip(a);
        Rig rig(MakeTwoBoneSkeleton());
        const int32_t height = rig.graph->Data().AddVariable("ClimbHeight", kBhvVariableFloat);
        if (c.withVariable) {
            clip->riseVariableIndex = height;
            clip->riseBase = 1.125f;
        }
        rig.graph->SetRootGenerator(clip.Get());
        const BhvContext context = rig.Context();
        rig.graph->Activate(context);
        ASSERT_TRUE(rig.graph->SetVariableFloat(height, c.height));
        BhvGeneratorOutput out(2, 0, 0, 0, 0, 0);
        float up = 0.0f, forward = 0.0f;
        for (int32_t step = 0; step < 40; ++step) {  // past the end: a finished clip moves no more
            rig.graph->Update(context, 1.0f / 30.0f);
            clip->Generate(context, out, 0.0f);
            up += out.WorldFromModel().translation.z;
            forward += out.WorldFromModel().translation.y;
        }
        EXPECT_NEAR(up, c.rise, 1e-3f);
        EXPECT_NEAR(forward, 0.3f, 1e-3f);
    }
}
