// The pooled characters' cut-scene clip services as start-up installs them, on a character whose face is set up
// from the demo's facial files: a facial clip request binds and releases the face's "_Cutscene" clips, a body
// request of the same number leaves the face alone, and the face counts as playing a cut-scene only while its
// "_Cutscene" machine runs.
#include <gtest/gtest.h>

#include <vector>

#include "app/core/file_layer.h"
#include "character/character_controller.h"
#include "character/facial_behaviour.h"
#include "models/characters/character_loading.h"
#include "models/characters/cutscene_clips.h"
#include "platform/behaviour/bhv_object.h"

namespace {

constexpr int32_t kPoseAlert = 38;  // "_Pose_Alert", the one state of the face's "_Cutscene" machine

TEST(CutsceneClipServices, FacialRequestsReachTheFaceOfTheCharacter) {
    BhvRegisterBuiltInClasses();
    SetDataRoot(QENTARA_DEMO_DIR);
    ResetFacialSetupCache();
    SetFacialAnimationDirectory("havokbehaviour\\animationpool\\marra_dovra_facial", 0);
    RegisterFacialEventNames(nullptr, 0);
    InstallCutsceneClipServices();
    const CutsceneClipServices& s = g_CutsceneClipServices;

    CharacterController c;
    FacialBehaviour& face = c.facialBehaviour;
    face.setup("havokbehaviour\\Marra_Facial", "Marra_Facial.hkx", "Characters\\Marra_Skeleton_Facial.hkx",
               Vec4{0.0f, 0.0f, 1.0f, 0.0f});
    ASSERT_TRUE(face.graph);
    CharacterController faceless;

    s.loadClip(&c, kPoseAlert, 0);
    EXPECT_FALSE(face.areCutsceneClipsLoaded(kPoseAlert)) << "a body clip request is not the face's";
    s.loadClip(&c, kPoseAlert, 1);
    EXPECT_TRUE(face.areCutsceneClipsLoaded(kPoseAlert));
    s.loadClip(&faceless, kPoseAlert, 1);
    EXPECT_EQ(s.playsCutscene(&faceless, 1), 0);

    EXPECT_EQ(s.playsCutscene(&c, 1), 0) << "the idle face";
    ASSERT_EQ(SendBehaviourEventOnce(face, kPoseAlert, nullptr), 1);
    for (int i = 0; i < 3; ++i) {
        face.update(nullptr, nullptr, 0, 1.0f / 30.0f);
        face.dispatchEvents();
    }
    EXPECT_EQ(s.playsCutscene(&c, 1), 1) << "the face plays its cut-scene clip";
    EXPECT_EQ(s.playsCutscene(&c, 0), 0) << "the body does not";

    s.unloadClip(&c, kPoseAlert, 1);
    EXPECT_FALSE(face.areCutsceneClipsLoaded(kPoseAlert));

    g_CutsceneClipServices = CutsceneClipServices{};
    face.release();
    ResetFacialSetupCache();
    SetDataRoot("");
}

}  // namespace
