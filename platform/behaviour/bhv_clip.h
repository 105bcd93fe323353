#pragma once
// Clip playback and the generators that choose or blend between clips: the animation control
// that binds a clip to its animation, the clip generator, the pose matcher that picks the child
// whose first pose fits the character's current pose, and the blender that weights its children
// by a float graph variable with synchronised cycles.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/behaviour/bhv_animation.h"
#include "platform/behaviour/bhv_node.h"

// Binds a clip to one animation binding and holds its ease state. Shared between characters (a
// shallow-cloned graph keeps the same control), so it carries no playback time of its own; the
// clip generator keeps that. The animation stays alive while a control holds its binding.
class BhvAnimationControl : public BhvObject {
public:
    BHV_DECLARE_CLASS(BhvAnimationControl)
    void Describe(BhvFieldVisitor& v) override;  // "binding", "maxCycles"
    void Finish() override;                      // fully eased in

    enum EaseStatus : int32_t {
        kEasedIn = 0,
        kEasedOut = 1,
        kEasingIn = 2,
        kEasingOut = 3,
    };

    BhvAnimationControl() = default;
    // Starts fully eased in, with no limit on cycles.
    explicit BhvAnimationControl(const BhvRef<BhvAnimationBinding>& binding);

    BhvRef<BhvAnimationBinding> binding;
    int32_t maxCycles = 0;  // 0: no limit

    const BhvAnimation* Animation() const { return binding ? binding->animation.Get() : nullptr; }
    float Duration() const;

    // Start easing in or out over `duration` seconds from the weight the control has now (a turn
    // mid-ease mirrors the progress, so the weight does not jump). A duration of 0 or less ends
    // the ease at once. Both return the seconds the ease will take.
    float EaseIn(float duration);
    float EaseOut(float duration);
    void UpdateEase(float timestep);
    float EaseWeight() const { return m_weight; }
    EaseStatus Status() const { return m_status; }

private:
    float StartEase(float target, float duration);

    float m_weight = 1.0f;
    float m_rate = 0.0f;  // weight change per second while easing
    EaseStatus m_status = kEasedIn;
};

// A clip trigger: raises `eventId` (graph-internal) into the character's event queue when the
// clip's local time passes `localTime` (seconds from the clip's cropped start, or from its end
// when `relativeToEndOfClip`, usually 0 or negative). An acyclic trigger fires in the first cycle
// only. Annotation triggers are made from the animation's annotation tracks when the clip starts
// and are never stored.
struct BhvClipTrigger {
    float localTime = 0.0f;
    int32_t eventId = -1;
    BhvRef<BhvObject> payload;
    bool relativeToEndOfClip = false;
    bool acyclic = false;
    bool isAnnotation = false;
    void Describe(BhvFieldVisitor& v);
};

// Plays its animation control's binding. Local time runs from 0 at the cropped start to
// PlayDuration() at the end; the animation is sampled at `cropStartAmountLocalTime` (held within
// the animation) + local time.
class BhvClipGenerator : public BhvGenerator {
public:
    BHV_DECLARE_CLASS(BhvClipGenerator)
    // adds "animationName", "mode", "playbackSpeed", "cropStartAmountLocalTime",
    // "userControlledTimeFraction", "triggers", "animationControl", "riseVariableIndex", "riseBase"
    void Describe(BhvFieldVisitor& v) override;
    void Finish() override;

    enum Mode : int32_t {
        kModeSinglePlay = 0,      // stops at the end
        kModeLooping = 1,         // wraps to the cropped start
        kModeUserControlled = 2,  // local time = userControlledTimeFraction x PlayDuration()
    };

    std::string animationName;
    int32_t mode = kModeSinglePlay;
    float playbackSpeed = 1.0f;  // negative plays backwards
    float cropStartAmountLocalTime = 0.0f;
    float userControlledTimeFraction = 0.0f;
    std::vector<BhvClipTrigger> triggers;
    BhvRef<BhvAnimationControl> animationControl;  // none: the clip is not bound
    // A single-play clip whose rise is set by a float variable: its extracted vertical motion is
    // scaled so that the whole clip rises by (variable - riseBase); a negative variable gives no
    // vertical motion. -1: the clip's own motion.
    int32_t riseVariableIndex = -1;
    float riseBase = 0.0f;

    void Activate(const BhvContext& context) override;
    // Advances local time, queues the triggers passed and keeps this step's extracted motion.
    void Update(const BhvContext& context, float timestep) override;
    void Deactivate(const BhvContext& context) override;
    // Samples the binding into the pose track (bones without a track, and every bone of an
    // unbound clip, get the reference pose) and writes this step's extracted motion into the
    // world-from-model track.
    void Generate(const BhvContext& context, BhvGeneratorOutput& output, float timeOffset) override;
    float CycleDuration() const override;  // seconds of play for one cycle at the playback speed
    void SetCycleFraction(float fraction) override;
    float CycleFraction() const override;

    float PlayDuration() const;  // animation duration less the crop, 0 when unbound
    float LocalTime() const { return m_localTime; }
    int32_t CyclesCompleted() const { return m_cycle; }
    bool IsActive() const { return m_active; }

private:
    struct ActiveTrigger {
        float time = 0.0f;  // local time, relative-to-end resolved
        int32_t eventId = -1;
        void* payload = nullptr;
        bool acyclic = false;
    };
    void BuildActiveTriggers(const BhvContext& context);
    // Fires every trigger in (from, to] (with `from` too when includeFrom) going forward, or in
    // [to, from) going backward.
    void FireTriggers(const BhvContext& context, float from, float to, bool includeFrom);
    float CropStart() const;  // the crop within [0, duration]
    float AnimationTime(float localTime) const;
    BhvQsTransform MotionBetween(float fromLocal, float toLocal) const;
    // The factor on this step's vertical motion that makes the clip rise by the variable's height.
    float RiseScale(const BhvContext& context) const;

    std::vector<ActiveTrigger> m_activeTriggers;
    BhvQsTransform m_motion;  // extracted motion of the last update
    float m_localTime = 0.0f;
    int32_t m_cycle = 0;
    bool m_active = false;
    bool m_started = false;  // false until the first update after Activate: triggers at the start time fire
    bool m_reportedMismatch = false;
};

// Weighted children generated one after another and blended: the pose and the extracted motion
// are blended by weight; every other track comes from the heaviest child. Holds one output sized
// like the caller's on first use and reused afterwards.
class BhvChildBlend {
public:
    // Generates children[i] with weights[i] > 0 into `output`; false when none has weight.
    bool Generate(const BhvContext& context, BhvGenerator* const* children, const float* weights, int32_t count,
                  BhvGeneratorOutput& output, float timeOffset);

private:
    BhvGeneratorOutput m_scratch;
};

// Chooses, while matching, the child whose first pose best fits the character's current pose
// (its latest generated pose, which the ragdoll driver's post-physics replaces with the simulated
// one; before the first, what the output holds when it is generated). The fit compares the root, other and another
// bones relative to the pelvis, and the world's up seen from the pelvis, so lying on the front and
// on the back are told apart. A better child takes over once the current one has been chosen for
// the minimum switch time, which falls from `minSwitchTimeNoError` to `minSwitchTimeFullError` as
// the current child's error grows to one metre. Weights move toward the chosen child at
// `blendSpeed` per second. On `startPlayingEventId` (or StartPlaying) the chosen child plays; on
// `startMatchingEventId` (or StartMatching) matching resumes with every child back at its start.
class BhvPoseMatchingGenerator : public BhvGenerator {
public:
    BHV_DECLARE_CLASS(BhvPoseMatchingGenerator)
    // adds "blendSpeed", "minSwitchTimeNoError", "minSwitchTimeFullError", "flags", "rootBoneIndex",
    // "otherBoneIndex", "anotherBoneIndex", "pelvisIndex", "startPlayingEventId", "startMatchingEventId",
    // "children"
    void Describe(BhvFieldVisitor& v) override;
    void Finish() override;

    enum : int32_t { kFlagSmoothGeneratorWeights = 4 };
    enum Mode : int32_t { kModeMatch = 0, kModePlay = 1 };

    float blendSpeed = 1.0f;
    float minSwitchTimeNoError = 0.2f;
    float minSwitchTimeFullError = 0.0f;
    int32_t flags = 0;
    int16_t rootBoneIndex = -1;
    int16_t otherBoneIndex = -1;
    int16_t anotherBoneIndex = -1;
    int16_t pelvisIndex = -1;
    int32_t startPlayingEventId = -1;
    int32_t startMatchingEventId = -1;
    std::vector<BhvRef<BhvGenerator>> children;

    void Activate(const BhvContext& context) override;
    void Update(const BhvContext& context, float timestep) override;
    void Deactivate(const BhvContext& context) override;
    void HandleEvent(const BhvContext& context, const BhvEvent& event) override;
    void Generate(const BhvContext& context, BhvGeneratorOutput& output, float timeOffset) override;
    void GetChildren(std::vector<BhvNode*>& out) const override;
    void GetActiveChildren(std::vector<BhvNode*>& out) const override;  // those with weight

    void StartPlaying();
    void StartMatching(const BhvContext& context);
    Mode CurrentMode() const { return m_mode; }
    int32_t ChosenChild() const { return m_chosen; }  // -1 before the first generate
    float ChildWeight(int32_t child) const;           // as blended (smoothed when flagged)

    // What a pose is matched by: the three bones and the up direction in the pelvis's frame.
    struct Features {
        BhvQsTransform bones[3];
        Vec3 up{0.0f, 0.0f, 1.0f, 0.0f};
    };
    // From a local pose of the skeleton; `up` is the world's up in the pose's model space.
    bool ComputeFeatures(const BhvSkeleton& skeleton, const BhvQsTransform* localPose, int32_t boneCount,
                         const Vec3& up, Features& out) const;
    static float FeatureError(const Features& a, const Features& b);

private:
    void ResetChildren(const BhvContext& context);

    BhvChildBlend m_blend;
    BhvGeneratorOutput m_first;  // a child's first pose, while its features are taken
    std::vector<Features> m_childFeatures;
    std::vector<uint8_t> m_haveFeatures;
    std::vector<float> m_weights;       // linear, 0..1
    std::vector<float> m_blendWeights;  // as applied
    std::vector<BhvGenerator*> m_childPointers;
    Mode m_mode = kModeMatch;
    int32_t m_chosen = -1;
    float m_chosenError = 0.0f;
    float m_timeSinceSwitch = 0.0f;
    bool m_active = false;
};

// One child of a blender with the variable value at which it has full weight.
struct BhvBlenderChild {
    BhvRef<BhvGenerator> generator;
    float value = 0.0f;
    void Describe(BhvFieldVisitor& v);
};

// Weights its children by a float graph variable: full weight at a child's value, linear between
// neighbouring values (children in ascending order of value), the first or last child alone
// beyond them. The weighted children run on one shared cycle: each advances by the same fraction
// of its cycle per step, the blended cycle being the weighted mean of theirs.
class BhvBlenderGenerator : public BhvGenerator {
public:
    BHV_DECLARE_CLASS(BhvBlenderGenerator)
    void Describe(BhvFieldVisitor& v) override;  // adds "variableIndex", "children"
    void Finish() override;

    int32_t variableIndex = -1;  // the graph's own index of the float variable; -1 reads 0
    std::vector<BhvBlenderChild> children;

    void Activate(const BhvContext& context) override;
    void Update(const BhvContext& context, float timestep) override;
    void Deactivate(const BhvContext& context) override;
    void Generate(const BhvContext& context, BhvGeneratorOutput& output, float timeOffset) override;
    float CycleDuration() const override;
    void SetCycleFraction(float fraction) override;
    float CycleFraction() const override { return m_fraction; }
    void GetChildren(std::vector<BhvNode*>& out) const override;
    void GetActiveChildren(std::vector<BhvNode*>& out) const override;  // those with weight

    // Weights of the children for a variable value (out has one entry per child).
    void ComputeWeights(float value, float* out) const;
    float ChildWeight(int32_t child) const;

private:
    void RefreshWeights(const BhvContext& context);

    BhvChildBlend m_blend;
    std::vector<float> m_weights;
    std::vector<BhvGenerator*> m_childPointers;
    float m_fraction = 0.0f;
    bool m_active = false;
};
