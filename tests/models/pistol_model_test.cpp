// The player's pistol as the model tool makes it: a model on the two bones of its own skeleton and a shot clip, which
// a content instance of the model takes as its animation 1 without playing it; asked, it plays from its start once,
// kicking the slide back along the barrel while the grip stays, and does not loop.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "anim/bone.h"
#include "anim/model_anim_accessors.h"
#include "anim/model_anim_states.h"
#include "anim/model_anim_step.h"
#include "anim/skeleton.h"
#include "anim/skeleton_cache.h"
#include "app/core/file_layer.h"
#include "app/core/host_file.h"
#include "models/files/model_formats.h"
#include "models/files/model_loading.h"
#include "models/instances/model_transforms.h"
#include "render/services/model_animation.h"
#include "tests/models/model_fixture.h"
#include "tests/support/temp_folder.h"
#include "tools/qentara-model/model_shapes.h"

namespace {

class PistolModel : public ModelTableTest {
protected:
    void SetUp() override {
        ModelTableTest::SetUp();
        ASSERT_TRUE(WritePistolModels(folder.Path()));
        SetDataRoot(folder.Path().c_str());
        UnmountPacks();
        g_ModelCentimetreSwitch = 0;
        InstallModelAnimHooks();
        ASSERT_EQ(CreateModelAnimTable(), 1);
    }
    void TearDown() override {
        DestroyModelAnimTable();
        ResetSkeletonCache();
        g_ModelCentimetreSwitch = 1;
        ModelTableTest::TearDown();
    }
    // The slide's and the grip's bone places in the pose at the time t of the clip.
    void PoseAt(ModelInstanceHandle h, float t, float& slide, float& grip) {
        ASSERT_EQ(SetModelAnimationTime(h, t), 1);
        UpdateModelInstancePose(h, 0.0f);
        KinSkeleton* s = GetModelSkeleton(h);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->boneCount, 2);
        grip = s->bones[0]->translationAbsolute.x;
        slide = s->bones[1]->translationAbsolute.x;
    }
    TempFolder folder{"qentara_pistol_model"};
};

TEST_F(PistolModel, ItsSlideAndGripLieOnTheBonesOfItsOwnSkeleton) {
    std::vector<uint8_t> bytes;
    ASSERT_EQ(ReadHostFile(folder.Path("assets/props/LP5.ngm").c_str(), bytes, 1u << 20), 1);
    ModelFileData d;
    std::string error;
    ASSERT_EQ(ReadPackedModelFile(bytes.data(), bytes.size(), "LP5", d, error), 1) << error;
    EXPECT_EQ(d.form, kModelFormPackedSkinned);
    EXPECT_EQ(d.boneNames, (std::vector<std::string>{"LP5 Grip", "LP5 Slide"}));
    // The slide (the first box, 20 long, above y = 7) on bone 1; the grip (below y = 8, behind the middle) on bone 0.
    ASSERT_EQ(d.vertices.size(), 48u);
    for (size_t v = 0; v < d.vertices.size(); ++v) {
        const float y = d.vertices[v].position[1];
        EXPECT_EQ(d.vertices[v].bones[0], v < 24 ? 1 : 0) << v;
        if (v < 24) EXPECT_GE(y, 7.0f) << v;
        else EXPECT_LE(y, 8.0f) << v;
    }
}

TEST_F(PistolModel, TheShotClipWaitsAsAnimationOnePlaysOnceAndKicksTheSlideBack) {
    const ModelInstanceHandle h = LoadModelFile(1, "assets\\props\\LP5", 0);
    ASSERT_GT(h, 0);
    ASSERT_EQ(AnimateContentModel(h, "assets\\props\\LP5"), 1);
    const ModelAnimState* s = GetModelAnimState(h);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->currentAnimation, -1) << "taken, not played";
    EXPECT_EQ(LoopingContentModelCount(), 0) << "not a looping content model";
    EXPECT_EQ(PlayModelAnimation(h, 2, 0.0f), 0) << "one clip only";
    ASSERT_EQ(PlayModelAnimation(h, 1, 0.0f), 1);
    EXPECT_NEAR(GetModelAnimationRemaining(h), kLp5ShotClipLength, 1e-4f);
    const struct {
        float t, slide;
    } poses[] = {{0.0f, 0.0f},
                 {kLp5SlideBackAt * 0.5f, -kLp5SlideTravel * 0.5f},
                 {kLp5SlideBackAt, -kLp5SlideTravel},
                 {(kLp5SlideBackAt + kLp5ShotClipLength) * 0.5f, -kLp5SlideTravel * 0.5f},
                 {kLp5ShotClipLength, 0.0f}};
    for (const auto& p : poses) {
        float slide = 1.0f, grip = 1.0f;
        PoseAt(h, p.t, slide, grip);
        EXPECT_NEAR(slide, p.slide, 1e-3f) << "at " << p.t;
        EXPECT_NEAR(grip, 0.0f, 1e-5f) << "the grip stays, at " << p.t;
    }
    // Played again from its start at the next shot.
    ASSERT_EQ(PlayModelAnimation(h, 1, 0.0f), 1);
    EXPECT_NEAR(GetModelAnimationRemaining(h), kLp5ShotClipLength, 1e-4f);
}

// The game places the pistol (in her hand) every frame: a pose after a move, with the shot clip playing or not, keeps
// it where it was put. The clip's root motion, which nobody starts for such an item, put it at the origin.
TEST_F(PistolModel, APlacedPistolStaysWhereTheGamePutsItThroughItsShotClip) {
    const ModelInstanceHandle h = LoadModelFile(1, "assets\\props\\LP5", 0);
    ASSERT_GT(h, 0);
    ASSERT_EQ(AnimateContentModel(h, "assets\\props\\LP5"), 1);
    const Vec4 places[] = {{240.0f, 297.0f, -78.0f, 1.0f}, {-35.0f, 12.0f, -140.0f, 1.0f}};
    for (const Vec4& at : places) {
        for (const bool shot : {false, true}) {
            ASSERT_EQ(SetModelInstancePosition(h, at), 1);
            if (shot) ASSERT_EQ(PlayModelAnimation(h, 1, 0.0f), 1);
            for (const float ticks : {0.0f, 1.0f, 2.0f}) {
                UpdateModelInstancePose(h, ticks);
                Vec4 p{};
                ASSERT_EQ(GetModelInstancePosition(h, p), 1);
                EXPECT_NEAR(p.x, at.x, 1e-3f) << "shot " << shot << ", ticks " << ticks;
                EXPECT_NEAR(p.y, at.y, 1e-3f) << "shot " << shot << ", ticks " << ticks;
                EXPECT_NEAR(p.z, at.z, 1e-3f) << "shot " << shot << ", ticks " << ticks;
            }
        }
    }
}

}  // namespace
