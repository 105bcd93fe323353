// The pull-up from the hang onto the ledge, played by the authored player graph on a physics scene shaped
// as the demo's gallery: the hanging root 1.025 below the ledge's top, the face 0.525 ahead (triangles of the
// face and the top meeting at the edge, as the map's collision has them), a grab body 0.1 above the edge.
// The whole character step runs (the state's blend in from the hang, gravity once the climb wiring lets go,
// the proxy against the face), so a pull-up that reaches the edge with its feet below the top drops back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "character/behaviour_numbers.h"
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
        FaceAndTop(kFace, kHallFloor, kTop);
        Lip(MakeVec3(0.0f, kFace, kTop + 0.1f));
        CatchWithPlayer(Vec4{0.0f, 0.0f, kHallFloor, 0.0f}, 2.60f);
    }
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

namespace {

constexpr int32_t kTreadWater = 8;
constexpr int32_t kSwimUnderwater = 12;
constexpr int32_t kEventUnderwater = 78;
constexpr int32_t kSwimCatClimb = 227;
constexpr float kSwimFace = 0.6f;  // the face ahead of the swimmer's root

// How the swimmer comes to the ledge: the events asked of the graph (ten steps each), the stick and the camera's
// heading (degrees from +y towards +x) from the last event on, the ledge's top, the lip's place along it, the depth of
// a pit in the floor along the foot of the face (none: 0), and how many steps the catch button is held.
struct SwimApproach {
    const char* name;
    std::initializer_list<int32_t> events;
    int32_t state;
    float stickUp, heading, top, lipX, pit;
    int catchSteps;
};

// A face with a ledge on it in front of the player in the water (the scene has no water: a floor holds her where the
// water would, and the swim state is asked of the graph as the water state asks it); the lip's grab body on the edge.
struct SwimScene : LedgeScene {
    explicit SwimScene(const SwimApproach& a) {
        PhysicsWriteScope lock;
        FixedBox(MakeVec3(0, 0, -0.5f - a.pit), MakeVec3(20, 20, 0.5f));
        if (a.pit > 0.0f) {  // the floor stops 0.85 short of the face
            const float edge = kSwimFace - 0.85f;
            FixedBox(MakeVec3(0, 0.5f * (edge - 20.0f), -0.5f), MakeVec3(20, 0.5f * (edge + 20.0f), 0.5f));
        }
        FaceAndTop(kSwimFace, -a.pit, a.top);
        Lip(MakeVec3(a.lipX, kSwimFace, a.top + 0.1f));
        MakePlayer(Vec4{0.0f, 0.0f, 0.0f, 0.0f});
        if (!character->IsSetUp()) return;
        const float h = a.heading * (3.14159265f / 180.0f);
        for (int32_t e : a.events) {
            character->RequestEvent(e);
            if (e == *(a.events.end() - 1)) {
                input.stickUp = a.stickUp;
                input.cameraForward[0] = std::sin(h);
                input.cameraForward[1] = std::cos(h);
                input.cameraRight[0] = std::cos(h);
                input.cameraRight[1] = -std::sin(h);
            }
            for (int i = 0; i < 10; ++i) StepUnlocked();
        }
    }
};

}  // namespace

// From the tread, and from the swim under water, the catch button over a ledge in reach catches it: the catch marks a
// catch from the water, so the climbing graph climbs out of the water ("Swim_Cat_Climb", whose positioner holds her
// 1.3 under the ledge's grab body and 0.95 back from it) rather than into the walk's catch, and from there climbs
// straight out onto the ledge (not through the hang), where she stands. The scene's lip is within the sensor's reach
// of the model origin (the scene's pose gives the head bone no height, where the game's does). Under water, where the
// floor holds her root 0.55 lower, that is a low ledge over a pit (the catch wants a metre clear below the lip on her
// side); and since her lying shape keeps her origin 1.1 from a face she comes to head-on, beyond the sensor's reach
// ahead, she swims along the face at 45 degrees with the button held until the lip comes in reach, and lets go of the
// stick once caught.
TEST(PullUp, TheCatchFromTheSwimClimbsOutOfTheWaterOntoTheLedge) {
    const SwimApproach kCases[] = {
        {"treading water", {kEventTreadwater}, kTreadWater, 0.0f, 0.0f, 1.1f, 0.0f, 0.0f, 5},
        {"swimming under water", {kEventTreadwater, kEventUnderwater}, kSwimUnderwater, 1.0f, 45.0f, 0.55f, 0.6f, 0.5f, 60},
    };
    for (const SwimApproach& k : kCases) {
        SCOPED_TRACE(k.name);
        SwimScene scene(k);
        ASSERT_TRUE(scene.character && scene.character->IsSetUp()) << "no behaviour data (build demo_behaviour)";
        ASSERT_EQ(scene.character->currentState, k.state);
        bool swimClimb = false, walkCatch = false, fell = false;
        Vec4 held{0.0f, 0.0f, -10.0f, 0.0f};
        for (int i = 0; i < 200; ++i) {
            scene.input.buttons[2] = i < k.catchSteps ? 1 : 0;  // the catch button (bit 4 of the button flags)
            scene.Step();
            const int32_t s = scene.character->currentState;
            if (s == kSwimCatClimb) swimClimb = true, held = scene.Root(), scene.input.stickUp = 0.0f;
            walkCatch = walkCatch || s == 211;
            fell = fell || s == kFall || s == 229 || s == kClimbIdle;
        }
        EXPECT_TRUE(swimClimb) << "the catch from the water never climbed out of it";
        EXPECT_FALSE(walkCatch) << "the catch from the water took the walk's catch";
        EXPECT_NEAR(held.z, k.top + 0.1f - 1.3f, 0.02f) << "the swim climb holds her root 1.3 under the grab body";
        EXPECT_NEAR(held.y, kSwimFace - 0.95f, 0.02f) << "and 0.95 back from it";
        EXPECT_FALSE(fell) << "she hung from the ledge, let go of it or fell";
        const Vec4 end = scene.Root();
        EXPECT_EQ(scene.character->currentState, kIdle);
        EXPECT_GT(end.y, kSwimFace + 0.15f) << "she stands on the ledge, not at its foot";
        EXPECT_NEAR(end.z, k.top, 0.05f) << "her feet on the ledge's top";
    }
}
