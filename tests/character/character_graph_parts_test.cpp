// The parts the graph set-ups build in code: the get-up pose matcher, the cover modifiers on the
// authored player and soldier, and the binding of cut-scene clips from the pool folder.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/core/file_layer.h"
#include "app/core/hash.h"
#include "character/behaviour_utils.h"
#include "character/character_controller.h"
#include "platform/behaviour/bhv_animation.h"
#include "platform/behaviour/bhv_clip.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_loader.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "tests/character/character_test_graphs.h"
#include "tests/character/character_test_support.h"
#include "tests/support/temp_folder.h"
#include "tools/qentara-behave/behave_anim.h"

namespace {

using Notes = std::vector<std::pair<float, const char*>>;

// An animation file written by the data tool's clip writer: a one-bone animation of the given
// length with its annotations on one track.
bool WriteAnimationFile(const std::string& path, float seconds, const Notes& notes) {
    BhvRegisterBuiltInClasses();
    BhvRef<BhvAnimation> animation = BhvMake<BhvAnimation>();
    const int32_t frames = int32_t(seconds * BhvAnimation::kSampleRate + 0.5f) + 1;
    if (!animation->EncodeKeys(std::vector<BhvQsTransform>(size_t(frames), BhvIdentityTransform()), frames, 1))
        return false;
    if (!notes.empty()) {
        BhvAnnotationTrack& track = animation->annotationTracks.emplace_back();
        track.trackName = "Bip01";
        for (const auto& [time, text] : notes) track.annotations.push_back(BhvAnnotation{time, text});
    }
    BhvRef<BhvSkeleton> skeleton = BhvMake<BhvSkeleton>();
    std::string error;
    return WriteClipFile(animation, *skeleton, path.c_str(), error);
}

// Loose files come from the folder while it lives.
class DataRoot {
public:
    explicit DataRoot(const std::string& folder) : m_saved(GetDataRoot()) { SetDataRoot(folder.c_str()); }
    ~DataRoot() { SetDataRoot(m_saved.c_str()); }

private:
    std::string m_saved;
};

BhvClipGenerator* ClipAt(const BhvPoseMatchingGenerator& matcher, size_t i) {
    return i < matcher.children.size() ? dynamic_cast<BhvClipGenerator*>(matcher.children[i].Get()) : nullptr;
}

}  // namespace

// --- Get-up pose matcher ------------------------------------------------------------------------

TEST(CharacterGetUpPoseMatcher, ClipsPerFileAndAnnotation) {
    TempFolder folder("getup");
    ASSERT_FALSE(folder.Path().empty());
    std::filesystem::create_directories(folder.Path("pool"));
    ASSERT_TRUE(WriteAnimationFile(folder.Path("pool/getupa_WN.hkx"), 1.0f, {}));
    ASSERT_TRUE(WriteAnimationFile(folder.Path("pool/getupb_WN.hkx"), 1.2f, {{0.3f, "hkGetupYes"}}));
    ASSERT_TRUE(WriteAnimationFile(folder.Path("pool/getupc_WN.hkx"), 1.5f, {{0.2f, "hkGetupYes"}, {0.5f, "Start"}}));
    DataRoot root(folder.Path());

    CharacterController controller;
    controller.graphSet = kGraphSetPlayer;
    controller.ragdollBones.poseMatching[0] = 2;
    controller.ragdollBones.poseMatching[1] = 9;
    controller.ragdollBones.poseMatching[2] = 5;
    controller.ragdollBones.pelvis = 2;

    struct Case {
        const char* what;
        std::vector<const char*> files;
        std::vector<const char*> clips;
        // Per expected child: the clip name, the crop and whether it plays the whole animation.
        std::vector<std::pair<const char*, float>> children;
    };
    const Case cases[] = {
        {"two files without annotations: one whole clip each, in file order",
         {"GetUpA.hkx", "GetUpB.hkx"}, {"aClip", "bClip"}, {{"aClip", 0.0f}, {"bClip", 0.0f}}},
        {"a no-start mark and a start at 0.5 s: one clip from there", {"GetUpC.hkx"}, {"cClip"}, {{"cClip", 0.5f}}},
        {"a missing file adds nothing", {"Absent.hkx", "GetUpA.hkx"}, {"x", "aClip"}, {{"aClip", 0.0f}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        BhvRef<BhvPoseMatchingGenerator> m = controller.CreateGetUpPoseMatcher(
            "pool", k.files.data(), k.clips.data(), int32_t(k.files.size()), 0);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->name, "PoseMatchingGenerator");
        EXPECT_FLOAT_EQ(m->blendSpeed, 2.0f);
        EXPECT_FLOAT_EQ(m->minSwitchTimeNoError, 0.2f);
        EXPECT_FLOAT_EQ(m->minSwitchTimeFullError, 0.1f);
        EXPECT_EQ(m->flags, BhvPoseMatchingGenerator::kFlagSmoothGeneratorWeights);
        EXPECT_EQ(m->rootBoneIndex, 2);
        EXPECT_EQ(m->otherBoneIndex, 9);
        EXPECT_EQ(m->anotherBoneIndex, 5);
        EXPECT_EQ(m->pelvisIndex, 2);
        ASSERT_EQ(m->children.size(), k.children.size());
        for (size_t i = 0; i < k.children.size(); ++i) {
            const BhvClipGenerator* clip = ClipAt(*m, i);
            ASSERT_NE(clip, nullptr);
            EXPECT_EQ(clip->name, k.children[i].first);
            EXPECT_FLOAT_EQ(clip->cropStartAmountLocalTime, k.children[i].second);
            EXPECT_EQ(clip->mode, BhvClipGenerator::kModeSinglePlay);
            ASSERT_TRUE(clip->animationControl);
            ASSERT_NE(clip->animationControl->Animation(), nullptr);
            // The whole-animation clip keeps the loaded control, eased out; a cropped one gets its own.
            EXPECT_EQ(clip->animationControl->Status(), k.children[i].second == 0.0f
                                                            ? BhvAnimationControl::kEasedOut
                                                            : BhvAnimationControl::kEasedIn);
            ASSERT_EQ(clip->triggers.size(), 1u);
            const BhvClipTrigger& end = clip->triggers[0];
            EXPECT_EQ(end.eventId, 0) << "the player's \"Back_To_Idle\"";
            EXPECT_FLOAT_EQ(end.localTime, 0.0f);
            EXPECT_TRUE(end.relativeToEndOfClip);
            EXPECT_FALSE(end.acyclic);
            EXPECT_FALSE(end.isAnnotation);
        }
    }
}

TEST(CharacterGetUpPoseMatcher, EndEventInTheGraphsOwnNumbering) {
    // Clips raise their graph's own event ids. The set-up builds the pose matcher before it links
    // the graph, so the end event is entered by its name and linking maps it to the game's id.
    TempFolder folder("getup_event");
    ASSERT_FALSE(folder.Path().empty());
    ASSERT_TRUE(WriteAnimationFile(folder.Path("up_WN.hkx"), 1.0f, {}));
    DataRoot root(folder.Path());
    FillBehaviourNameLists(kGraphSetTerrorist);
    BhvRef<BhvGraph> graph = BhvMake<BhvGraph>();
    graph->Data().AddEvent("Jog");
    graph->Data().AddEvent("Turn_Left");
    CharacterController controller;
    controller.graphSet = kGraphSetTerrorist;
    controller.behaviourGraph = graph.Get();
    const char* file = "Up.hkx";
    const char* name = "upClip";
    BhvRef<BhvPoseMatchingGenerator> m = controller.CreateGetUpPoseMatcher(nullptr, &file, &name, 1, 1);
    ASSERT_TRUE(m && ClipAt(*m, 0));
    const int32_t internal = ClipAt(*m, 0)->triggers.at(0).eventId;
    EXPECT_EQ(internal, 2) << "\"Walk\" after the graph's own two events";
    graph->Link(BehaviourEventNameList(kGraphSetTerrorist), BehaviourVariableNameList(kGraphSetTerrorist), nullptr);
    EXPECT_EQ(graph->EventInternalToId(internal), 1);
    // Once linked, the id map answers.
    BhvRef<BhvPoseMatchingGenerator> linked = controller.CreateGetUpPoseMatcher(nullptr, &file, &name, 1, 2);
    ASSERT_TRUE(linked && ClipAt(*linked, 0));
    EXPECT_EQ(ClipAt(*linked, 0)->triggers.at(0).eventId, 0) << "\"Jog\" is the graph's event 0";
}

TEST(CharacterGetUpPoseMatcher, AuthoredGetUpFromTheFrontHasTwoStarts) {
    AuthoredCharacter player;
    std::string error;
    ASSERT_TRUE(player.Load(kGraphSetPlayer, kPlayerGraphFile, error)) << error;
    DataRoot root(BehaviourDataPath(""));
    const char* files[] = {"upFromFront.hkx", "upFromBack.hkx"};
    const char* names[] = {"getUpFromDieForwardClipGen", "getUpFromDieBackwardClipGen"};
    BhvRef<BhvPoseMatchingGenerator> m = player.controller.CreateGetUpPoseMatcher(
        "havokbehaviour\\animationpool\\marra_dovra", files, names, 2, 0);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->children.size(), 3u) << "two starts from the front, the whole get-up from the back";
    const char* want[] = {"getUpFromDieForwardClipGen", "getUpFromDieForwardClipGen", "getUpFromDieBackwardClipGen"};
    const float crops[] = {0.0f, 0.4f, 0.0f};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const BhvClipGenerator* clip = ClipAt(*m, i);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->name, want[i]);
        EXPECT_NEAR(clip->cropStartAmountLocalTime, crops[i], 1e-6f);
        ASSERT_EQ(clip->triggers.size(), 1u);
        EXPECT_EQ(player.root->EventInternalToId(clip->triggers[0].eventId), 0) << "\"Back_To_Idle\"";
    }
}

// --- Cover modifiers ------------------------------------------------------------------------------

namespace {

// The modifier lists hung by that name on states of the machine.
std::vector<BhvModifierList*> HungLists(CharacterController& c, const char* machine, const char* listName) {
    std::vector<BhvModifierList*> out;
    if (BhvStateMachine* m = c.FindStateMachine(machine))
        for (BhvStateMachine::StateInfo& s : m->states)
            if (auto* wrap = dynamic_cast<BhvModifierGenerator*>(s.generator.Get()); wrap && wrap->name == listName)
                if (auto* list = dynamic_cast<BhvModifierList*>(wrap->modifier.Get())) out.push_back(list);
    return out;
}

std::vector<std::string> ModifierNames(const BhvModifierList& list) {
    std::vector<std::string> out;
    for (const BhvRef<BhvModifier>& m : list.modifiers) out.push_back(m->name);
    return out;
}

}  // namespace

TEST(CharacterCoverModifiers, ListsOnTheAuthoredPlayerAndSoldier) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* what;
        int32_t graphSet;
        const char* file;
        const char* machine;
        float firstDistance;
        uint8_t switches;
        Names lists[5];  // trigger, transition, continual, cover-to-cover, external corner
    };
    const char* const listNames[5] = {"cTriggerCoverModifierList", "cTransitionModifierList", "cContinualModifierList",
                                      "cCoverToCoverModifierList", "cExternalCornerCoverModifierList"};
    const Case cases[] = {
        {"soldier", kGraphSetTerrorist, kSoldierGraphFile, "Terrorist", 0.35f, 1,
         {{"pcInitialCoverSensingModifier", "pcTriggerCoverModifier"},
          {"pcEnterCoverModifier"},
          {"pcContinualCoverSensingModifier", "pcContinualCoverModifier"},
          {},
          {}}},
        {"player", kGraphSetPlayer, kPlayerGraphFile, "Qenta_Main_Graph", 0.23f, 0,
         {{"pcInitialCoverSensingModifier", "pcTriggerCoverModifier"},
          {"pcEnterCoverModifier"},
          {"pcContinualCoverSensingModifier", "pcContinualCoverModifier", "pcCoverToCoverSensingModifier",
           "pcExternalCornerCoverSensingModifier"},
          {"pcCoverToCoverModifier"},
          {"pcExternalCornerCoverModifier"}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        AuthoredCharacter c;
        std::string error;
        ASSERT_TRUE(c.Load(k.graphSet, k.file, error)) << error;
        CoverBlock& block = c.controller.coverBlock;
        for (uint8_t& b : block.resultInUse) b = 1;
        c.controller.SetUpCoverModifiers();
        EXPECT_EQ(block.resultInUse[kCoverSenseInitial], 0);
        EXPECT_EQ(block.resultInUse[kCoverSenseContinual], 1) << "the continual result holds no in-use state";
        EXPECT_EQ(block.resultInUse[kCoverSenseCoverToCover], 0);
        EXPECT_EQ(block.resultInUse[kCoverSenseExternalCorner], 0);
        EXPECT_FLOAT_EQ(block.clampDistances[0], k.firstDistance);
        EXPECT_FLOAT_EQ(block.clampDistances[1], 0.45f);

        BhvModifierList* hung[5] = {};
        for (int32_t l = 0; l < 5; ++l) {
            SCOPED_TRACE(listNames[l]);
            const std::vector<BhvModifierList*> lists = HungLists(c.controller, k.machine, listNames[l]);
            if (k.lists[l].empty()) {
                EXPECT_TRUE(lists.empty()) << "an empty list wraps nothing";
                continue;
            }
            ASSERT_FALSE(lists.empty()) << "some listed state of " << k.machine << " is wrapped";
            for (BhvModifierList* list : lists) EXPECT_EQ(list, lists[0]) << "one list for every state";
            EXPECT_EQ(ModifierNames(*lists[0]), k.lists[l]);
            hung[l] = lists[0];
        }
        if (::testing::Test::HasFatalFailure()) return;

        auto* initial = dynamic_cast<hkABISurfaceClampFindSurfaceModifer*>(hung[0]->modifiers[0].Get());
        auto* trigger = dynamic_cast<hkABISurfaceClampTriggerWallSidleModifier*>(hung[0]->modifiers[1].Get());
        auto* enter = dynamic_cast<hkABISurfaceClampModifier*>(hung[1]->modifiers[0].Get());
        auto* continual = dynamic_cast<hkABISurfaceClampFindSurfaceModifer*>(hung[2]->modifiers[0].Get());
        auto* continualClamp = dynamic_cast<hkABISurfaceClampModifier*>(hung[2]->modifiers[1].Get());
        ASSERT_TRUE(initial && trigger && enter && continual && continualClamp);
        EXPECT_EQ(initial->coverBlock, &block);
        EXPECT_EQ(initial->sensingMode, kCoverSenseInitial);
        EXPECT_FLOAT_EQ(initial->probeVector.z, 0.2f);
        EXPECT_FLOAT_EQ(initial->directionVector.y, 1.0f);
        EXPECT_FLOAT_EQ(initial->firstAngle, 1.0471976f);
        EXPECT_FLOAT_EQ(initial->secondAngle, 0.5235988f);
        EXPECT_EQ(initial->flag, 1);
        EXPECT_EQ(initial->switches[0], k.switches);
        EXPECT_EQ(initial->switches[1], k.switches);
        EXPECT_EQ(trigger->flag, 0);
        EXPECT_EQ(trigger->sensingModifier.Get(), initial);
        EXPECT_EQ(enter->flag, 1);
        EXPECT_EQ(enter->sensingModifier.Get(), initial) << "the enter clamp follows the initial sensing";
        const float enterAngles[4] = {-1.5707964f, 0.0f, 0.0f, 1.5707964f};
        for (int32_t a = 0; a < 4; ++a) EXPECT_FLOAT_EQ(enter->angles[a], enterAngles[a]);
        EXPECT_EQ(enter->firstByte, 0);
        EXPECT_FLOAT_EQ(enter->limits[0], -1.0f);
        EXPECT_EQ(continual->sensingMode, kCoverSenseContinual);
        EXPECT_FLOAT_EQ(continual->probeVector.z, 0.2f);
        EXPECT_FLOAT_EQ(continual->firstAngle, 1.5707964f) << "the constructor's angles";
        EXPECT_EQ(continualClamp->flag, 0);
        EXPECT_EQ(continualClamp->sensingModifier.Get(), continual);
        if (k.graphSet == kGraphSetPlayer) {
            auto* c2cSensing = dynamic_cast<hkABISurfaceClampFindSurfaceModifer*>(hung[2]->modifiers[2].Get());
            auto* cornerSensing = dynamic_cast<hkABISurfaceClampFindSurfaceModifer*>(hung[2]->modifiers[3].Get());
            auto* c2c = dynamic_cast<hkABISurfaceClampModifier*>(hung[3]->modifiers[0].Get());
            auto* corner = dynamic_cast<hkABISurfaceClampModifier*>(hung[4]->modifiers[0].Get());
            ASSERT_TRUE(c2cSensing && cornerSensing && c2c && corner);
            EXPECT_EQ(c2cSensing->sensingMode, kCoverSenseCoverToCover);
            EXPECT_EQ(cornerSensing->sensingMode, kCoverSenseExternalCorner);
            EXPECT_EQ(c2cSensing->flag, 0);
            EXPECT_EQ(c2c->sensingModifier.Get(), c2cSensing);
            EXPECT_EQ(corner->sensingModifier.Get(), cornerSensing);
            EXPECT_EQ(c2c->flag, 1);
            EXPECT_EQ(corner->flag, 1);
        }
    }
}

// --- Cut-scene clip binding -------------------------------------------------------------------------

class CharacterCutsceneBinding : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.Path().empty());
        std::filesystem::create_directories(folder.Path("pool"));
        ASSERT_TRUE(WriteAnimationFile(folder.Path("pool/_cs_one_WN.hkx"), 0.5f, {}));
        std::string error;
        ASSERT_TRUE(player.Load(kGraphSetPlayer, kPlayerGraphFile, error)) << error;
        cutscene = player.controller.FindStateMachine("_Cutscene");
        ASSERT_NE(cutscene, nullptr);
        savedPool = GetAnimationPoolFolder(player.controller.animationPool);
        SetAnimationPoolFolder("pool", player.controller.animationPool);
    }
    void TearDown() override { SetAnimationPoolFolder(savedPool.c_str(), player.controller.animationPool); }

    BhvStateMachine::StateInfo* State(const char* name) {
        for (BhvStateMachine::StateInfo& s : cutscene->states)
            if (s.name == name) return &s;
        return nullptr;
    }
    static BhvRef<BhvClipGenerator> Clip(const char* animation) {
        BhvRef<BhvClipGenerator> clip = BhvMake<BhvClipGenerator>();
        clip->name = animation;
        clip->animationName = animation;
        return clip;
    }
    static uint32_t Key(const char* file) { return HashFileName((std::string("pool\\") + file).c_str()); }

    TempFolder folder{"cutscene"};
    AuthoredCharacter player;
    BhvStateMachine* cutscene = nullptr;
    std::string savedPool;
};

// A clip event's request prepares its clips: bound from the pool folder when they are there; refused (0) while one
// is missing and for an event that names no state of the "_Cutscene" machine.
TEST_F(CharacterCutsceneBinding, ARequestPreparesItsClipsOrIsRefused) {
    DataRoot root(folder.Path());
    CharacterController& c = player.controller;
    BhvRef<BhvStateMachine> inner = BhvMake<BhvStateMachine>();
    inner->name = "TwoClips";
    BhvRef<BhvClipGenerator> one = Clip("_CS_One"), two = Clip("_CS_Two"), alone = Clip("_CS_One");
    inner->AddState("First", 0, one.Get());
    inner->AddState("Second", 1, two.Get());
    ASSERT_NE(State("_CSE01"), nullptr);
    ASSERT_NE(State("_CSE02"), nullptr);
    State("_CSE01")->generator = inner;
    State("_CSE02")->generator = alone;
    State("_CSE02")->name = "_CSE02b";  // no state of the event's exact name
    const struct {
        const char* what;
        int32_t eventId;
        uint8_t want;
    } cases[] = {
        {"one of two clips missing", player.EventId("_CSE01"), 0},
        {"no state of that name", player.EventId("_CSE02"), 0},
        {"event -1", -1, 0},
        {"name without '_'", player.EventId("Manipulate"), 0},
    };
    for (const auto& k : cases) EXPECT_EQ(c.FindCutsceneClip(k.eventId), k.want) << k.what;
    EXPECT_TRUE(one->animationControl) << "what is there is bound";
    EXPECT_FALSE(alone->animationControl);
    ASSERT_TRUE(WriteAnimationFile(folder.Path("pool/_cs_two_WN.hkx"), 0.5f, {}));
    EXPECT_EQ(c.FindCutsceneClip(player.EventId("_CSE01")), 1);
    EXPECT_EQ(c.IsCutsceneClipReady(player.EventId("_CSE01")), 1);
    const BhvAnimationControl* bound = two->animationControl.Get();
    EXPECT_EQ(c.FindCutsceneClip(player.EventId("_CSE01")), 1);
    EXPECT_EQ(two->animationControl.Get(), bound) << "a ready state is left as it is";
    c.UnbindCutsceneClip(player.EventId("_CSE01"));
    // A character without a face has no facial clips to prepare.
    EXPECT_EQ(c.FindFacialCutsceneClip(0), 0);
}

TEST_F(CharacterCutsceneBinding, BindsOnceAndReleasesWithTheLastUser) {
    DataRoot root(folder.Path());
    CharacterController& c = player.controller;
    // "_CSE01" plays "_CS_One" and "_CS_Two" through an inner machine; "_CSE02" plays "_CS_One" too.
    BhvRef<BhvStateMachine> inner = BhvMake<BhvStateMachine>();
    inner->name = "TwoClips";
    BhvRef<BhvClipGenerator> one = Clip("_CS_One"), two = Clip("_CS_Two"), shared = Clip("_CS_One");
    inner->AddState("First", 0, one.Get());
    inner->AddState("Second", 1, two.Get());
    ASSERT_NE(State("_CSE01"), nullptr);
    ASSERT_NE(State("_CSE02"), nullptr);
    State("_CSE01")->generator = inner;
    State("_CSE02")->generator = shared;
    const int32_t first = player.EventId("_CSE01"), second = player.EventId("_CSE02");
    const int32_t base = hkABIBehavUtils::AnimationCacheCount();

    c.BindCutsceneClip(second);
    ASSERT_TRUE(shared->animationControl);
    EXPECT_EQ(hkABIBehavUtils::AnimationCacheCount(), base + 1);

    // "_CS_Two" is not there yet: one clip bound, one not, and the event is not ready.
    c.BindCutsceneClip(first);
    ASSERT_TRUE(one->animationControl);
    EXPECT_FALSE(two->animationControl);
    EXPECT_EQ(hkABIBehavUtils::AnimationCacheCount(), base + 1) << "\"_CS_One\" is loaded once for both users";
    EXPECT_EQ(c.IsCutsceneClipReady(first), 0);

    ASSERT_TRUE(WriteAnimationFile(folder.Path("pool/_cs_two_WN.hkx"), 0.5f, {}));
    const BhvAnimationControl* oneControl = one->animationControl.Get();
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "bound" : "bound again");
        c.BindCutsceneClip(first);
        EXPECT_TRUE(two->animationControl);
        EXPECT_EQ(one->animationControl.Get(), oneControl) << "a bound clip is left alone";
        EXPECT_EQ(hkABIBehavUtils::AnimationCacheCount(), base + 2);
        EXPECT_EQ(c.IsCutsceneClipReady(first), 1);
    }

    c.UnbindCutsceneClip(first);
    EXPECT_FALSE(one->animationControl);
    EXPECT_FALSE(two->animationControl);
    EXPECT_EQ(c.IsCutsceneClipReady(first), 0);
    EXPECT_NE(hkABIBehavUtils::findCachedAnimation(Key("_cs_one_wn.hkx")), nullptr) << "\"_CSE02\" still uses it";
    EXPECT_EQ(hkABIBehavUtils::findCachedAnimation(Key("_cs_two_wn.hkx")), nullptr);
    c.UnbindCutsceneClip(second);
    EXPECT_FALSE(shared->animationControl);
    EXPECT_EQ(hkABIBehavUtils::findCachedAnimation(Key("_cs_one_wn.hkx")), nullptr) << "gone with its last user";
    EXPECT_EQ(hkABIBehavUtils::AnimationCacheCount(), base);
}

TEST_F(CharacterCutsceneBinding, EventsThatBindNothing) {
    DataRoot root(folder.Path());
    CharacterController& c = player.controller;
    // A state named like an event without '_', and a '_' event whose state name differs in case.
    ASSERT_GE(player.EventId("Manipulate"), 0);
    BhvRef<BhvClipGenerator> plain = Clip("_CS_One"), cased = Clip("_CS_One");
    cutscene->AddState("Manipulate", 9000, plain.Get());
    ASSERT_NE(State("_CSE03"), nullptr);
    State("_CSE03")->name = "_cse03";
    State("_cse03")->generator = cased;
    const int32_t base = hkABIBehavUtils::AnimationCacheCount();
    for (const int32_t event : {-1, player.EventId("Manipulate"), player.EventId("_CSE03"), 1 << 20}) {
        SCOPED_TRACE(event);
        c.BindCutsceneClip(event);
        EXPECT_FALSE(plain->animationControl);
        EXPECT_FALSE(cased->animationControl);
        EXPECT_EQ(hkABIBehavUtils::AnimationCacheCount(), base);
    }
    // Unbinding such an event keeps a bound clip bound.
    plain->animationControl = BhvMake<BhvAnimationControl>();
    c.UnbindCutsceneClip(player.EventId("Manipulate"));
    EXPECT_TRUE(plain->animationControl);
}
