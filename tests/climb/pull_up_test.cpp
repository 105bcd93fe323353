// The pull-up from the hang onto the ledge, played by the authored player graph on a physics scene shaped
// as the demo's gallery: the hanging root 1.025 below the ledge's top, the face 0.525 ahead (triangles of the
// face and the top meeting at the edge, as the map's collision has them), a grab body 0.1 above the edge.
// The whole character step runs (the state's blend in from the hang, gravity once the climb wiring lets go,
// the proxy against the face), so a pull-up that reaches the edge with its feet below the top drops back.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/climb/ledge_scene.h"

namespace {

constexpr int32_t kIdle = 0;
constexpr int32_t kClimbIdle = LedgeScene::kClimbIdle;
constexpr int32_t kClimbPullup = 215;
constexpr int32_t kFall = 334;
constexpr float kTop = 1.025f;         // the ledge's top above the hanging root
constexpr float kFace = 0.525f;        // the face ahead of the hanging root
constexpr float kHallFloor = -1.475f;  // the hall floor below the hanging root (the gallery's 2.50 less 1.025)

// The player stands on the hall floor facing +y under the lip and catches it as in the demo: the catch
// height 2.60 (the grab body 0.1 above the top, 2.61 above her root, less 0.01) lifts her root by 1.475 into
// the hang, 1.025 below the top.
struct GalleryScene : LedgeScene {
    GalleryScene() {
        PhysicsWriteScope lock;
        // The hall floor, and the gallery: its face at y = 0.525, its top kTop above the hanging root.
        FixedBox(MakeVec3(0, 0, kHallFloor - 0.5f), MakeVec3(20, 20, 0.5f));
        // The gallery as the map's collision has it: triangles of its face and its floor meeting at the edge.
        const float v[] = {-3, kFace, kHallFloor, 3, kFace, kHallFloor, -3, kFace, kTop, 3, kFace, kTop,
                           -3, kFace + 2, kTop, 3, kFace + 2, kTop};
        const int32_t indices[] = {0, 1, 2, 3, 2, 3, 4, 5};
        const int32_t strips[] = {4, 4};
        const PhysMeshDesc mesh{v, 6, indices, 8, strips, 2, 0.0f, 1};
        PhysBodyDesc g;
        g.shape = PhysCreateMesh(mesh);
        g.motion = kPhysMotionFixed;
        Add(g);
        Lip(MakeVec3(0.0f, kFace, kTop + 0.1f));
        CatchWithPlayer(Vec4{0.0f, 0.0f, kHallFloor, 0.0f}, 2.60f);
    }
    void Step() {
        PhysicsWriteScope lock;
        StepUnlocked();
    }
    Vec4 Root() const { return character->behaviourCharacter.worldFromModel.translation; }
};

}  // namespace

TEST(PullUp, FromTheHangTheStickUpPullsHerOntoTheLedgeWhereSheStands) {
    GalleryScene scene;
    ASSERT_TRUE(scene.character && scene.character->IsSetUp()) << "no behaviour data (build demo_behaviour)";
    ASSERT_EQ(scene.character->currentState, kClimbIdle) << "the catch did not end in the hang";
    const float hangZ = scene.Root().z;
    EXPECT_NEAR(hangZ, 0.0f, 0.05f) << "the hang holds the root 1.025 below the top";
    bool pulled = false, fell = false;
    float highestBeforeForward = hangZ, lowestOverEdge = 10.0f;
    scene.input.stickUp = 1.0f;
    for (int i = 0; i < 150; ++i) {  // the stick up for a second, then four seconds of standing
        if (i == 30) scene.input.stickUp = 0.0f;
        scene.Step();
        const int32_t s = scene.character->currentState;
        pulled = pulled || s == kClimbPullup;
        fell = fell || s == kFall;
        const Vec4 r = scene.Root();
        if (r.y < kFace - 0.3f) highestBeforeForward = std::max(highestBeforeForward, r.z);
        // Nearing the face's line the proxy's foot is over the top (or on it): one below it meets the face.
        const Vec3 foot = scene.character->proxy->GetPosition();
        if (foot.y > kFace - 0.35f && foot.y < kFace) lowestOverEdge = std::min(lowestOverEdge, foot.z - kTop);
    }
    EXPECT_TRUE(pulled) << "no pull-up from the hang";
    EXPECT_GT(highestBeforeForward - hangZ, kTop + 0.02f) << "the feet must clear the top before she moves over it";
    EXPECT_GT(lowestOverEdge, -0.01f) << "the feet reach the edge below the top";
    EXPECT_FALSE(fell) << "she dropped back off the face";
    const Vec4 end = scene.Root();
    EXPECT_EQ(scene.character->currentState, kIdle);
    EXPECT_GT(end.y, kFace + 0.3f) << "she stands on the ledge, not at its foot";
    EXPECT_NEAR(end.z, kTop, 0.05f) << "her feet on the ledge's top";
}
