// The facial controller on the build's facial data: empty it answers the face blend's rest value, set up it holds
// its own character, an active clone of the facial graph and the facial skeleton's reference pose.
#include <gtest/gtest.h>

#include "anim/facial_blend.h"
#include "app/core/file_layer.h"
#include "character/character_controller.h"
#include "character/facial_controller.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_object.h"
#include "tests/support/regression_inputs.h"

namespace {

constexpr char kFolder[] = "havokbehaviour\\Marra_Facial";
constexpr char kGraph[] = "Marra_Facial.hkx";
constexpr char kSkeleton[] = "Characters\\Marra_Skeleton_Facial.hkx";
constexpr Vec4 kUp{0.0f, 0.0f, 1.0f, 0.0f};

void ExpectRest(const Vec4& v) {
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.5f);
    EXPECT_EQ(v.w, 0.0f);
}

class FacialControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        BhvRegisterBuiltInClasses();
        SetDataRoot(QENTARA_DEMO_DIR);
        InstallFacialControllerServices();
    }
    void TearDown() override {
        g_FacialControllerServices = {};
        SetDataRoot("");
    }
};

TEST_F(FacialControllerTest, AnEmptyControllerAnswersTheRestValueAndDoesNothing) {
    FacialController face;
    ConstructFacialController(face);
    EXPECT_FALSE(IsFacialControllerReady(face));
    ExpectRest(GetFacialBoneTranslation(face, 0));
    EXPECT_EQ(SendBehaviourEventOnce(face, 3, nullptr), 0);
    RestartFacialController(face);
    EXPECT_EQ(face.graph, nullptr);
    EXPECT_EQ(g_FacialControllerServices.hasSkeleton(&face), 0);
    EXPECT_EQ(g_FacialControllerServices.findBone(&face, "Head"), -1);
    ExpectRest(g_FacialControllerServices.boneTranslation(&face, 0));
}

TEST_F(FacialControllerTest, SetUpOnTheFacialDataItIsReadyAtTheReferencePose) {
    CharacterController character;
    FacialController& face = character.facialController;
    ConstructFacialController(face);
    ASSERT_EQ(SetUpFacialController(face, kFolder, kGraph, kSkeleton, kUp), 1);
    ASSERT_TRUE(IsFacialControllerReady(face));
    ASSERT_NE(face.graph, nullptr);
    EXPECT_TRUE(face.graph->IsActive());
    EXPECT_EQ(face.behaviourCharacter.Behavior(), face.graph);

    // Bones by exact name; the head stands at the spine anchor plus the neck and head offsets.
    const int32_t head = g_FacialControllerServices.findBone(&face, "Head");
    ASSERT_GE(head, 0);
    EXPECT_EQ(g_FacialControllerServices.findBone(&face, "head"), -1);
    EXPECT_GE(g_FacialControllerServices.findBone(&face, "Tracking_Sector_14"), 0);
    EXPECT_EQ(g_FacialControllerServices.hasSkeleton(&face), 1);
    const Vec4 t = GetFacialBoneTranslation(face, head);
    EXPECT_NEAR(t.x, 0.0f, 1e-5f);
    EXPECT_NEAR(t.y, 0.0f, 1e-5f);
    EXPECT_NEAR(t.z, 1.54f, 1e-5f);
    ExpectRest(GetFacialBoneTranslation(face, int32_t(face.pose.size())));

    // The pose passes leave the pose; an event waits once however often it is sent.
    const std::vector<BhvQsTransform> before = face.pose;
    FacialControllerPoseStep(face, face.pose.data(), int32_t(face.pose.size()), 1.0f / 30.0f);
    FacialControllerFinishStep(face);
    EXPECT_EQ(GetFacialBoneTranslation(face, head).z, before[size_t(head)].translation.z);
    EXPECT_EQ(SendBehaviourEventOnce(face, 2, nullptr), 1);
    EXPECT_EQ(SendBehaviourEventOnce(face, 2, nullptr), 1);
    EXPECT_EQ(face.behaviourCharacter.eventQueue.Count(), 1);

    SetFacialControllerPosition(face, Vec4{2.0f, 1.2f, 0.0f, 0.0f});
    EXPECT_EQ(face.behaviourCharacter.worldFromModel.translation.x, 2.0f);

    // The character's reset restarts the facial graph: active again, still ready.
    character.RestartFacialController();
    EXPECT_TRUE(face.graph->IsActive());
    EXPECT_TRUE(IsFacialControllerReady(face));

    // A second controller steps a graph of its own.
    FacialController other;
    ConstructFacialController(other);
    ASSERT_EQ(SetUpFacialController(other, kFolder, kGraph, kSkeleton, kUp), 1);
    EXPECT_NE(other.graph, face.graph);

    ReleaseFacialController(face);
    EXPECT_FALSE(IsFacialControllerReady(face));
    ExpectRest(GetFacialBoneTranslation(face, head));
}

TEST_F(FacialControllerTest, AMissingFileLeavesItEmpty) {
    struct Case {
        const char* graph;
        const char* skeleton;
        const char* message;
    };
    const Case cases[] = {
        {kGraph, "Characters\\No_Such_Skeleton.hkx", "Facial controller: no skeleton in"},
        {"No_Such_Graph.hkx", kSkeleton, "behavior file not found"},
    };
    for (const Case& k : cases) {
        ConsoleCapture console;
        FacialController face;
        ConstructFacialController(face);
        EXPECT_EQ(SetUpFacialController(face, kFolder, k.graph, k.skeleton, kUp), 0) << k.message;
        EXPECT_FALSE(IsFacialControllerReady(face)) << k.message;
        EXPECT_TRUE(console.Saw(k.message)) << console.Take();
        ExpectRest(GetFacialBoneTranslation(face, 0));
    }
}

}  // namespace
