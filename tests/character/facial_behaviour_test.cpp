// The facial behaviour on the build's facial data: its services on a record set up from the demo's files and on
// one never set up, the names and variable of the linked graph, the face-to-body bone pairs and the transfer of
// the face's motion onto the body, and the set-up's failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "anim/facial_blend.h"
#include "app/core/console_handler.h"
#include "app/core/file_layer.h"
#include "app/core/hash.h"
#include "character/character_controller.h"
#include "character/facial_behaviour.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_loader.h"
#include "platform/behaviour/bhv_object.h"
#include "platform/behaviour/bhv_skeleton.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "tests/support/regression_inputs.h"

namespace {

constexpr char kFolder[] = "havokbehaviour\\Marra_Facial";
constexpr char kGraph[] = "Marra_Facial.hkx";
constexpr char kSkeleton[] = "Characters\\Marra_Skeleton_Facial.hkx";
constexpr char kPool[] = "havokbehaviour\\animationpool\\marra_dovra_facial";
constexpr char kBodySkeleton[] = "havokbehaviour\\marra_m\\characters\\marra06_skeleton_WN.hkx";
constexpr Vec4 kUp{0.0f, 0.0f, 1.0f, 0.0f};
constexpr float kFacialBehaviourStep = 1.0f / 30.0f;

void ExpectNoPosition(const Vec4& v, const char* what) {
    EXPECT_EQ(v.x, 0.0f) << what;
    EXPECT_EQ(v.y, 0.0f) << what;
    EXPECT_EQ(v.z, 0.5f) << what;
    EXPECT_EQ(v.w, 0.0f) << what;
}

void Records(const std::vector<std::string>& names, std::vector<char>& out) {
    out.assign(names.size() * kFacialEventNameStride, 0);
    for (size_t i = 0; i < names.size(); ++i)
        std::strncpy(out.data() + i * kFacialEventNameStride, names[i].c_str(), kFacialEventNameStride - 1);
}

// A body skeleton of named bones, each a child of the one before (the first a root), 10 cm apart.
BhvSkeleton Body(const std::vector<std::string>& names) {
    BhvSkeleton s;
    for (size_t i = 0; i < names.size(); ++i) {
        s.boneNames.push_back(names[i]);
        s.parentIndices.push_back(int16_t(int(i) - 1));
        BhvQsTransform t;
        t.translation = Vec4{0.0f, 0.0f, 0.1f, 0.0f};
        s.referencePose.push_back(t);
    }
    return s;
}

std::vector<BhvQsTransform> ModelReference(const BhvSkeleton& s) {
    const BhvPose pose(&s);
    return pose.ModelPose();
}

void ExpectNear(const BhvQsTransform& a, const BhvQsTransform& b, const char* what) {
    const float* x = &a.translation.x;
    const float* y = &b.translation.x;
    for (const int i : {0, 1, 2, 4, 5, 6, 7}) EXPECT_NEAR(x[i], y[i], 1e-5f) << what << " component " << i;
}

class FacialBehaviourTest : public ::testing::Test {
protected:
    void SetUp() override {
        BhvRegisterBuiltInClasses();
        SetDataRoot(QENTARA_DEMO_DIR);
        ResetFacialSetupCache();
        SetFacialAnimationDirectory(kPool, 0);
        const std::vector<char> none;
        RegisterFacialEventNames(none.data(), 0);
        InstallFacialBehaviourServices();
    }
    void TearDown() override {
        g_FacialControllerServices = {};
        ResetFacialSetupCache();
        RegisterFacialEventNames(nullptr, 0);
        SetDataRoot("");
    }
    static void SetUpFace(FacialBehaviour& face, int32_t kind = 0) {
        face.kind = kind;
        face.characterType = 0;
        face.setup(kFolder, kGraph, kSkeleton, kUp);
    }
    // The player's body skeleton of the demo data.
    const BhvSkeleton* PlayerBody() {
        if (!m_body) m_body = BhvLoader::Get().Load(kBodySkeleton);
        return m_body ? m_body->FindObject<BhvSkeleton>() : nullptr;
    }
    static void Step(FacialBehaviour& face, const BhvSkeleton& body, std::vector<BhvQsTransform>& pose) {
        face.update(&body, pose.data(), int32_t(pose.size()), kFacialBehaviourStep);
        face.dispatchEvents();
    }
    BhvRef<BhvResource> m_body;
};

int g_callbackCalls = 0;
void CountCall(FacialBehaviour*) { ++g_callbackCalls; }
void OtherCall(FacialBehaviour*) {}

TEST_F(FacialBehaviourTest, ServicesOnASetUpRecordAndOnOneNeverSetUp) {
    const std::vector<std::string> extra = {"_Guard_Greet", "Guard_Wave", "Guard_Nod"};
    std::vector<char> records;
    Records(extra, records);
    RegisterFacialEventNames(records.data(), int32_t(extra.size()));

    FacialBehaviour face, empty;
    SetUpFace(face);
    ASSERT_TRUE(face.graph);
    EXPECT_TRUE(face.graph->IsActive());
    EXPECT_EQ(face.character.Behavior(), face.graph.Get());

    // Before the first update there is no pose; beyond the cache and on the empty record neither.
    const int32_t head = g_FacialControllerServices.findBone(&face, "Head");
    ASSERT_GE(head, 0);
    EXPECT_EQ(g_FacialControllerServices.findBone(&face, "head"), -1) << "the blend's bone look-up is exact";
    EXPECT_EQ(g_FacialControllerServices.hasSkeleton(&face), 1);
    EXPECT_EQ(g_FacialControllerServices.hasSkeleton(&empty), 0);
    ExpectNoPosition(face.getBonePosition(head), "before the first update");
    const BhvSkeleton* body = PlayerBody();
    ASSERT_TRUE(body);
    std::vector<BhvQsTransform> pose = ModelReference(*body);
    Step(face, *body, pose);
    EXPECT_NEAR(face.getBonePosition(head).z, 1.54f, 1e-4f) << "the head stands at the anchor, neck and head";
    ExpectNoPosition(face.getBonePosition(int32_t(face.poseCacheCount)), "a bone beyond the cache");
    ExpectNoPosition(face.getBonePosition(-1), "bone -1");
    ExpectNoPosition(empty.getBonePosition(0), "the record never set up");
    ExpectNoPosition(g_FacialControllerServices.boneTranslation(&empty, 0), "the blend's read of it");

    // An event is refused while its transition runs and keeps the first callback; after it, accepted again.
    g_callbackCalls = 0;
    ASSERT_EQ(SendBehaviourEventOnce(face, kFacialEventTest, CountCall), 1);
    Step(face, *body, pose);  // the transition into "Test" starts
    EXPECT_EQ(SendBehaviourEventOnce(face, kFacialEventTest, OtherCall), 0);
    EXPECT_EQ(face.updateCallback, &CountCall);
    for (int i = 0; i < 15; ++i) Step(face, *body, pose);  // the 0.2 s blend ends
    EXPECT_GT(g_callbackCalls, 10) << "the callback runs at every update";
    EXPECT_EQ(SendBehaviourEventOnce(face, kFacialEventTest, nullptr), 1);
    EXPECT_EQ(face.updateCallback, nullptr);
    EXPECT_EQ(SendBehaviourEventOnce(empty, kFacialEventTest, CountCall), 0);

    // Lip sync: a negative value is stored as 0, the rest as given.
    const int32_t lip = face.graph->VariableIndexOfId(kFacialLipSyncVariable);
    ASSERT_GE(lip, 0);
    float value = -1.0f;
    for (const float in : {-0.3f, 1.7f}) {
        face.setLipSync(in);
        ASSERT_TRUE(face.graph->GetVariableFloat(lip, value));
        EXPECT_EQ(value, in < 0.0f ? 0.0f : in) << in;
    }
    empty.setLipSync(0.4f);

    // The animation directory holds under 128 characters, for a type in the table only.
    const std::string d127(127, 'd'), d128(128, 'e');
    EXPECT_EQ(SetFacialAnimationDirectory(d127.c_str(), 5), 1);
    EXPECT_EQ(SetFacialAnimationDirectory(d128.c_str(), 5), 0);
    EXPECT_EQ(FacialAnimationDirectory(5), d127);
    EXPECT_EQ(SetFacialAnimationDirectory("x", kFacialCharacterTypes), 0);
    EXPECT_EQ(SetFacialAnimationDirectory("x", -1), 0);
    EXPECT_STREQ(FacialAnimationDirectory(kFacialCharacterTypes), "");

    // Extra names: the third is event 57; an unknown key and an empty list answer -1.
    EXPECT_EQ(FindFacialEventKey(HashFileName("Guard_Nod")), 57);
    EXPECT_EQ(FindFacialEventKey(HashFileName("Guard_Bow")), -1);

    // The cut-scene machine is "_Cutscene" byte for byte.
    BhvStateMachine* cutscene = face.findCutsceneMachine();
    ASSERT_NE(cutscene, nullptr);
    EXPECT_EQ(cutscene->name, "_Cutscene");
    EXPECT_EQ(empty.findCutsceneMachine(), nullptr);
    for (BhvStateMachine* m : face.stateMachines) EXPECT_NE(m->name, "_cutscene");

    // Clip operations do nothing for -1, a name without '_', a missing state and a number past the list.
    const int32_t alert = 38;  // "_Pose_Alert"
    const BhvNameList* names = FacialEventNames(0);
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(names->Name(55), "_Guard_Greet");  // a '_' name that no state carries
    for (const int32_t n : {-1, 1, 55, names->Count(), 100000}) {
        face.bindCutsceneClips(n);
        EXPECT_FALSE(face.areCutsceneClipsLoaded(n)) << n;
        face.releaseCutsceneClips(n);
    }
    EXPECT_FALSE(face.areCutsceneClipsLoaded(alert));
    face.bindCutsceneClips(alert);
    EXPECT_TRUE(face.areCutsceneClipsLoaded(alert));
    face.releaseCutsceneClips(alert);
    EXPECT_FALSE(face.areCutsceneClipsLoaded(alert));
    EXPECT_FALSE(empty.areCutsceneClipsLoaded(alert));

    // Restart and position; the empty record ignores both.
    face.setWorldPosition(Vec4{2.0f, 1.2f, 0.0f, 0.0f});
    EXPECT_EQ(face.character.worldFromModel.translation.x, 2.0f);
    face.restart();
    EXPECT_TRUE(face.graph->IsActive());
    empty.restart();
    empty.setWorldPosition(Vec4{1.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(empty.character.worldFromModel.translation.x, 0.0f);

    RegisterFacialEventNames(nullptr, 0);
    EXPECT_EQ(FindFacialEventKey(HashFileName("Guard_Nod")), -1);
}

TEST_F(FacialBehaviourTest, LinkedNamesAndTheExtraNames) {
    const std::vector<std::string> extra = {"Guard_Greet", "Idle", "Guard_Nod"};
    std::vector<char> records;
    Records(extra, records);
    RegisterFacialEventNames(records.data(), int32_t(extra.size()));
    FacialBehaviour face;
    SetUpFace(face);
    ASSERT_TRUE(face.graph);
    const BhvNameList* names = FacialEventNames(0);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names->Name(kFacialEventTest), "Test");
    EXPECT_EQ(face.graph->Data().eventNames[size_t(face.graph->EventIdToInternal(kFacialEventTest))], "Test");
    const int32_t lip = face.graph->VariableIndexOfId(kFacialLipSyncVariable);
    ASSERT_GE(lip, 0);
    EXPECT_EQ(face.graph->Data().variableNames[size_t(lip)], "LipSync");
    // An extra name equal to a fixed one is appended empty, for every kind.
    for (int32_t kind = 0; kind < kFacialKinds; ++kind) {
        BhvNameList list;
        for (int32_t n = 0; n < kFacialFixedEvents; ++n) list.Append(FixedFacialEventName(kind, n));
        AppendFacialEventNames(list);
        ASSERT_EQ(list.Count(), 58) << kind;
        EXPECT_EQ(list.Name(55), "Guard_Greet") << kind;
        EXPECT_EQ(list.Name(56), "") << kind;
        EXPECT_EQ(list.Name(57), "Guard_Nod") << kind;
        EXPECT_EQ(list.Find("Idle"), 1) << kind;
    }
}

TEST_F(FacialBehaviourTest, BonePairsByCaseBlindNameAtMost128) {
    struct Case {
        const char* what;
        std::vector<std::string> body;
        std::vector<std::pair<std::string, std::string>> pairs;  // facial bone, body bone
        int32_t spineBody;
    };
    std::vector<std::string> many(129, "Jaw_Rotation");
    many.insert(many.begin(), "Bip01 Spine2");
    const Case cases[] = {
        {"case does not matter", {"Bip01 Spine2", "neck", "Tracking_Sector_1"}, {{"Neck", "neck"}}, 0},
        {"a name two body bones carry", {"root", "Jaw_Rotation", "JAW_ROTATION", "bip01 spine2"},
         {{"Jaw_Rotation", "Jaw_Rotation"}, {"Jaw_Rotation", "JAW_ROTATION"}}, 3},
        {"no spine: anchored at bone 0", {"root", "Head"}, {{"Head", "Head"}}, 0},
    };
    for (const Case& k : cases) {
        FacialBehaviour face;
        SetUpFace(face);
        ASSERT_TRUE(face.graph);
        const BhvSkeleton body = Body(k.body);
        std::vector<BhvQsTransform> pose = ModelReference(body);
        Step(face, body, pose);
        ASSERT_EQ(face.pairCount, uint32_t(k.pairs.size())) << k.what;
        const BhvSkeleton* facial = face.skeleton();
        for (size_t i = 0; i < k.pairs.size(); ++i) {
            EXPECT_EQ(facial->boneNames[size_t(face.bonePairs[i][0])], k.pairs[i].first) << k.what;
            EXPECT_EQ(body.boneNames[size_t(face.bonePairs[i][1])], k.pairs[i].second) << k.what;
        }
        EXPECT_EQ(face.spinePair[1], k.spineBody) << k.what;
        // The next update anchors the face's spine on that body bone.
        Step(face, body, pose);
        const Vec4 at = face.getBonePosition(face.spinePair[0]);
        EXPECT_NEAR(at.z, pose[size_t(k.spineBody)].translation.z, 1e-5f) << k.what;
    }
    FacialBehaviour face;
    SetUpFace(face);
    const BhvSkeleton body = Body(many);
    std::vector<BhvQsTransform> pose = ModelReference(body);
    Step(face, body, pose);
    EXPECT_EQ(face.pairCount, 128u);
    EXPECT_EQ(face.bonePairs[127][1], 128);
}

TEST_F(FacialBehaviourTest, TheBodyJawFollowsTheFacialJawFromTheSecondUpdate) {
    ConsoleCapture console;
    FacialBehaviour face;
    face.reportEvents = 1;
    SetUpFace(face);
    ASSERT_TRUE(face.graph);
    const BhvSkeleton* body = PlayerBody();
    ASSERT_TRUE(body);
    const std::vector<BhvQsTransform> reference = ModelReference(*body);
    ASSERT_EQ(SendBehaviourEventOnce(face, kFacialEventTest, nullptr), 1);
    face.dispatchEvents();

    std::vector<BhvQsTransform> pose = reference;
    Step(face, *body, pose);
    EXPECT_EQ(face.pairCount, 9u) << "the nine face bones below the body's head";
    for (size_t b = 0; b < pose.size(); ++b)
        EXPECT_EQ(std::memcmp(&pose[b], &reference[b], sizeof(BhvQsTransform)), 0) << "the first update moves nothing";

    const BhvSkeleton* facial = face.skeleton();
    const int32_t jawFace = facial->FindBone("Jaw_Rotation"), jawBody = body->FindBone("Jaw_Rotation");
    const int32_t spineBody = body->FindBone("Bip01 Spine2");
    ASSERT_GE(jawFace, 0);
    ASSERT_GE(jawBody, 0);
    EXPECT_EQ(face.spinePair[1], spineBody);
    // The facial reference pose anchored on the body's spine, by the skeleton's own pose.
    BhvPose anchoredReference(facial);
    anchoredReference.SetModelBone(face.spinePair[0], reference[size_t(spineBody)]);
    const BhvQsTransform r = anchoredReference.ModelBone(jawFace);
    for (int i = 0; i < 12; ++i) {  // into the jaw's opening
        pose = reference;
        Step(face, *body, pose);
    }
    BhvQsTransform f = face.poseCache[size_t(jawFace)];
    ExpectNear(BhvCompose(reference[size_t(jawBody)], BhvComposeInverse(r, f)), pose[size_t(jawBody)], "jaw");
    EXPECT_GT(std::fabs(pose[size_t(jawBody)].rotation.x - reference[size_t(jawBody)].rotation.x), 1e-3f)
        << "the test clip opens the jaw";
    const std::string text = console.Take();
    EXPECT_NE(text.find("Faces: player face set up from \"Marra_Facial.hkx\" (89 facial bones, 55 facial events)"),
              std::string::npos) << text;
    EXPECT_NE(text.find("Faces: player face: 9 face bones follow the body"), std::string::npos) << text;
    EXPECT_NE(text.find("Faces: player face event 10 \"Test\""), std::string::npos) << text;
}

TEST_F(FacialBehaviourTest, TwoCharactersShareTheGraphDataNotTheState) {
    FacialBehaviour a, b;
    SetUpFace(a);
    SetUpFace(b);
    ASSERT_TRUE(a.graph && b.graph);
    EXPECT_NE(a.graph.Get(), b.graph.Get());
    EXPECT_EQ(&a.graph->Data(), &b.graph->Data());
    EXPECT_EQ(a.character.Setup(), b.character.Setup()) << "one set-up per character type";
    const BhvSkeleton* body = PlayerBody();
    ASSERT_TRUE(body);
    std::vector<BhvQsTransform> pose = ModelReference(*body);
    ASSERT_EQ(SendBehaviourEventOnce(a, kFacialEventTest, nullptr), 1);
    for (int i = 0; i < 10; ++i) {
        Step(a, *body, pose);
        Step(b, *body, pose);
    }
    ASSERT_FALSE(a.stateMachines.empty());
    const BhvStateMachine* ma = a.stateMachines[0];
    const BhvStateMachine* mb = b.stateMachines[0];
    EXPECT_EQ(ma->states[size_t(ma->CurrentStateIndex())].name, "Test");
    EXPECT_EQ(mb->states[size_t(mb->CurrentStateIndex())].name, "Idle");
}

// Faces of one kind stepped on two threads at once (the characters' steps may run side by side): the shared graph
// data and set-up are only read, each step works on its own thread's scratch, and each body ends exactly as it
// does when the same face is stepped alone.
TEST_F(FacialBehaviourTest, FacesOfOneKindSteppedOnTwoThreadsAtOnceEndAsWhenSteppedAlone) {
    const BhvSkeleton* body = PlayerBody();
    ASSERT_TRUE(body);
    const auto run = [&](FacialBehaviour& face, std::vector<BhvQsTransform>& pose) {
        for (int i = 0; i < 40; ++i) {
            pose = ModelReference(*body);
            Step(face, *body, pose);
        }
    };
    FacialBehaviour alone, a, b;
    for (FacialBehaviour* f : {&alone, &a, &b}) {
        SetUpFace(*f);
        ASSERT_TRUE(f->graph);
        ASSERT_EQ(SendBehaviourEventOnce(*f, kFacialEventTest, nullptr), 1);
    }
    std::vector<BhvQsTransform> reference, pa, pb;
    run(alone, reference);
    std::thread ta([&] { run(a, pa); });
    std::thread tb([&] { run(b, pb); });
    ta.join();
    tb.join();
    ASSERT_EQ(pa.size(), reference.size());
    ASSERT_EQ(pb.size(), reference.size());
    EXPECT_GT(a.pairCount, 0u);
    for (size_t i = 0; i < reference.size(); ++i) {
        ExpectNear(pa[i], reference[i], "first thread");
        ExpectNear(pb[i], reference[i], "second thread");
    }
}

// With the console switch on, the controller's choice of expression is "Test" whatever the body does, and the
// face accepts it once (the one event line), then plays it without restarting it.
TEST_F(FacialBehaviourTest, TheTestSwitchPlaysTestFromEveryBodyState) {
    ConsoleCapture console;
    CharacterController c;
    FacialBehaviour& face = c.facialBehaviour;
    face.reportEvents = 1;
    SetUpFace(face);
    ASSERT_TRUE(face.graph);
    const BhvSkeleton* body = PlayerBody();
    std::vector<BhvQsTransform> pose = ModelReference(*body);
    ASSERT_EQ(RunConsoleLine(0, "qenta.runfacialtest 1.0"), 1);
    int32_t state = 0;
    for (const int32_t bodyState : {7, 11, 201, 34, 460, 104, 336, 3}) {
        c.eventPhase = 0;
        c.previousState = state;
        c.currentState = state = bodyState;
        c.UpdateFacialMode();
        Step(face, *body, pose);
        EXPECT_EQ(face.lastAcceptedEvent, kFacialEventTest) << bodyState;
    }
    ASSERT_EQ(RunConsoleLine(0, "qenta.runfacialtest 0"), 1);
    const BhvStateMachine* root = face.stateMachines[0];
    EXPECT_EQ(root->states[size_t(root->CurrentStateIndex())].name, "Test");
    EXPECT_TRUE(root->ActiveTransitions().empty()) << "no new transition into the state it is in";
    const std::string text = console.Take();
    EXPECT_EQ(text.find("Faces: player face event"), text.rfind("Faces: player face event")) << text;
    EXPECT_NE(text.find("Faces: player face event 10 \"Test\""), std::string::npos) << text;
}

// The demo data gives the chief (kind 1, pool 7) and Pobbin (kind 2, pool 6) their faces under the names their
// rigs load: each gets its own graph and the facial skeleton, binds its pool's clips and poses its face.
TEST_F(FacialBehaviourTest, TheChiefAndPobbinHaveFacesInTheDemoData) {
    struct Case {
        int32_t kind, type;
        const char *folder, *graph, *skeleton, *pool;
    };
    const Case cases[] = {
        {1, 7, "havokbehaviour\\Chief_Quillfort_Facial", "Chief_Quillfort_Facial.hkx",
         "Characters\\Chief_Quillfort_Facial.hkx", "havokbehaviour\\animationpool\\chief_quillfort_facial"},
        {2, 6, "havokbehaviour\\Pobbin_Facial", "Pobbin_Facial_Behaviour.hkx", "Characters\\Pobbin_Facial_Skeleton.hkx",
         "havokbehaviour\\animationpool\\Pobbin_Facial"},
    };
    for (const Case& k : cases) {
        ASSERT_EQ(SetFacialAnimationDirectory(k.pool, k.type), 1) << k.graph;
        ConsoleCapture console;
        FacialBehaviour face;
        face.kind = k.kind;
        face.characterType = k.type;
        face.setup(k.folder, k.graph, k.skeleton, kUp);
        ASSERT_TRUE(face.graph) << k.graph << ": " << console.Take();
        ASSERT_NE(face.skeleton(), nullptr) << k.graph;
        EXPECT_EQ(face.skeleton()->boneNames.size(), 89u) << k.graph;
        const BhvSkeleton* body = PlayerBody();
        ASSERT_NE(body, nullptr);
        std::vector<BhvQsTransform> pose = ModelReference(*body);
        Step(face, *body, pose);
        EXPECT_EQ(face.poseCacheCount, 89u) << k.graph;
    }
}

TEST_F(FacialBehaviourTest, AFileThatDoesNotServeLeavesTheRecordWithoutAGraph) {
    struct Case {
        const char* graph;
        const char* skeleton;
        const char* message;
    };
    const Case cases[] = {
        {kGraph, "Characters\\No_Such_Skeleton.hkx", "holds no facial skeleton"},
        {kGraph, "Behaviors\\Marra_Facial.hkx", "holds no facial skeleton"},  // a file without a skeleton
        {"No_Such_Graph.hkx", kSkeleton, "behavior file not found"},
    };
    for (const Case& k : cases) {
        ResetFacialSetupCache();
        ConsoleCapture console;
        FacialBehaviour face;
        face.kind = 0;
        face.setup(kFolder, k.graph, k.skeleton, kUp);
        EXPECT_FALSE(face.graph) << k.message;
        EXPECT_TRUE(console.Saw(k.message)) << console.Take();
        EXPECT_EQ(FacialEventNames(0), nullptr) << k.message << ": no names without the graph";
        ExpectNoPosition(face.getBonePosition(0), k.message);
        EXPECT_EQ(SendBehaviourEventOnce(face, 1, nullptr), 0) << k.message;
        const BhvSkeleton* body = PlayerBody();
        std::vector<BhvQsTransform> pose = ModelReference(*body);
        face.update(body, pose.data(), int32_t(pose.size()), kFacialBehaviourStep);
        EXPECT_EQ(face.pairCount, 0u);
    }
    // A skeleton that fails leaves the shared set-up of the type as it was.
    FacialBehaviour good, bad;
    SetUpFace(good);
    const BhvCharacterSetup* setup = good.character.Setup();
    const BhvSkeleton* skeleton = good.skeleton();
    bad.setup(kFolder, kGraph, "Characters\\No_Such_Skeleton.hkx", kUp);
    EXPECT_EQ(setup->animationSkeleton.Get(), skeleton);
}

}  // namespace
