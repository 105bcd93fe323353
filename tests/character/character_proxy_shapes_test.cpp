#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>

#include "character/character_controller.h"
#include "character/sequence_proxy_layer.h"
#include "physics/physics_world.h"
#include "platform/physics/phys_phantoms.h"
#include "platform/physics/phys_proxy.h"
#include "platform/physics/phys_shapes.h"
#include "tests/platform/physics/phys_test_world.h"

namespace {

constexpr float kCharacterProxyShapesTolerance = 1e-5f;

// The player's frame: up the z axis, facing along a horizontal direction off the axes so that a
// swapped or dropped component shows.
constexpr Vec4 kForward{0.6f, 0.8f, 0.0f, 0.0f};

// Gives back the shapes a test controller made (the set-up that owns them in the game is not part
// of these tests).
void ReleaseShapes(CharacterController& c) {
    for (PhysShape*& s : c.proxyShapes) {
        if (s) s->Release();
        s = nullptr;
    }
}

class ProxyShapes : public PhysTestWorld {
protected:
    void TearDown() override {
        ReleaseShapes(controller);
        if (controller.proxy) controller.proxy->Release();
        if (controller.proxyPhantom) {
            if (controller.proxyPhantom->World()) world->RemovePhantom(controller.proxyPhantom);
            controller.proxyPhantom->Release();
        }
        controller.proxy = nullptr;
        controller.proxyPhantom = nullptr;
        PhysTestWorld::TearDown();
        EXPECT_EQ(PhysLiveProxyCount(), 0);
    }
    // A phantom in the world with a proxy on it, in the given filter info.
    void MakeProxy(uint32_t filterInfo) {
        PhysShape* capsule = PhysCreateCapsule(MakeVec3(0, 0, 0.4f), MakeVec3(0, 0, 1.4f), 0.4f);
        controller.proxyPhantom = PhysSimpleShapePhantom::Create(capsule, PhysIdentityTransform(), filterInfo);
        capsule->Release();
        ASSERT_NE(controller.proxyPhantom, nullptr);
        world->AddPhantom(controller.proxyPhantom);
        PhysCharacterProxyDesc d;
        d.shapePhantom = controller.proxyPhantom;
        d.characterStrength = 110.0f;
        controller.proxy = PhysCharacterProxy::Create(d);
        ASSERT_NE(controller.proxy, nullptr);
    }
    CharacterController controller;
};

void ExpectVertex(const PhysShape* shape, int i, const Vec3& want, const char* label) {
    const Vec3 got = shape->Vertex(i);
    EXPECT_NEAR(got.x, want.x, kCharacterProxyShapesTolerance) << label << " vertex " << i;
    EXPECT_NEAR(got.y, want.y, kCharacterProxyShapesTolerance) << label << " vertex " << i;
    EXPECT_NEAR(got.z, want.z, kCharacterProxyShapesTolerance) << label << " vertex " << i;
}

struct CapsuleCase {
    const char* label;
    std::function<void(CharacterController&)> build;
    int slot;
    Vec3 a, b;
    float radius;
};

TEST_F(ProxyShapes, EachBuilderPlacesItsCapsuleForThePlayersFrame) {
    // Expected end points worked out from the builders' rules with up = (0, 0, 1) and the forward
    // direction (0.6, 0.8, 0); lifted capsules have their lower end (both ends when level) 0.05 up.
    const CapsuleCase cases[] = {
        {"stand", [](CharacterController& c) { c.BuildStandShape(kForward); }, 0, MakeVec3(0.075f, 0.1f, 1.4f),
         MakeVec3(0.075f, 0.1f, 0.45f), 0.4f},
        {"lying", [](CharacterController& c) { c.BuildLyingShape(kForward); }, 1, MakeVec3(0.36f, 0.48f, 0.0f),
         MakeVec3(-0.36f, -0.48f, 0.0f), 0.5f},
        {"lying with height", [](CharacterController& c) { c.BuildLyingShape(Vec4{0.6f, 0.8f, 0.25f, 0.0f}); }, 1,
         MakeVec3(0.36f, 0.48f, 0.25f), MakeVec3(-0.36f, -0.48f, -0.25f), 0.5f},
        {"tilted lying 30", [](CharacterController& c) { c.TiltLyingShape(kForward, 30.0f); }, 1,
         MakeVec3(0.3117691f, 0.4156922f, 1.5f), MakeVec3(-0.3117691f, -0.4156922f, 0.9f), 0.5f},
        {"tilted lying -90", [](CharacterController& c) { c.TiltLyingShape(kForward, -90.0f); }, 1,
         MakeVec3(0.0f, 0.0f, 0.6f), MakeVec3(0.0f, 0.0f, 1.8f), 0.5f},
        {"crawl", [](CharacterController& c) { c.BuildCrawlShape(kForward); }, 2, MakeVec3(0.231f, 0.308f, 0.4f),
         MakeVec3(-0.21f, -0.28f, 0.4f), 0.35f},
        {"low", [](CharacterController& c) { c.BuildLowShape(); }, 3, MakeVec3(0, 0, 0.62f), MakeVec3(0, 0, 0.45f),
         0.4f},
        {"forward stand", [](CharacterController& c) { c.BuildForwardStandShape(); }, 6, MakeVec3(0, 0.3f, 0.6f),
         MakeVec3(0, 0.3f, 1.15f), 0.55f},
        {"forward crouch", [](CharacterController& c) { c.BuildForwardCrouchShape(); }, 7, MakeVec3(0, 0.35f, 0.6f),
         MakeVec3(0, 0.35f, 0.725f), 0.55f},
        {"high lying", [](CharacterController& c) { c.BuildHighLyingShape(Vec4{0.6f, 0.8f, 0.2f, 0.0f}); }, 8,
         MakeVec3(0.36f, 0.48f, 1.33f), MakeVec3(-0.36f, -0.48f, 0.93f), 0.7f},
        {"tall", [](CharacterController& c) { c.BuildTallShape(); }, 13, MakeVec3(0, 0, 1.3f), MakeVec3(0, 0, 0.5f),
         0.5f},
        {"forward low", [](CharacterController& c) { c.BuildForwardLowShape(); }, 14, MakeVec3(0, 0.3f, 0.86f),
         MakeVec3(0, 0.3f, 0.45f), 0.4f},
        {"thin", [](CharacterController& c) { c.BuildThinShape(); }, 15, MakeVec3(0, 0, 1.625f),
         MakeVec3(0, 0, 0.225f), 0.175f},
        {"body axis, ahead",
         [](CharacterController& c) { c.BuildBodyAxisShape(Vec4{0, 0, 1, 0}, 0.0f, 1.0f, 0.0f, kForward); }, 16,
         MakeVec3(0.3f, 0.4f, 1.6f), MakeVec3(0.3f, 0.4f, 0.6f), 0.5f},
        {"body axis, at 90 still ahead",
         [](CharacterController& c) { c.BuildBodyAxisShape(Vec4{0, 0, 1, 0}, 90.0f, 1.0f, 0.0f, kForward); }, 16,
         MakeVec3(0.3f, 0.4f, 1.6f), MakeVec3(0.3f, 0.4f, 0.6f), 0.5f},
        {"body axis, turned back",
         [](CharacterController& c) { c.BuildBodyAxisShape(Vec4{0, 0, 1, 0}, 180.0f, 1.0f, 0.0f, kForward); }, 16,
         MakeVec3(0.06f, 0.08f, 1.6f), MakeVec3(0.06f, 0.08f, 0.6f), 0.5f},
        {"body axis, still and level",
         [](CharacterController& c) { c.BuildBodyAxisShape(Vec4{1, 0, 0, 0}, 0.0f, 0.0f, 1.0f, kForward); }, 16,
         MakeVec3(0.56f, 0.08f, 1.1f), MakeVec3(-0.44f, 0.08f, 1.1f), 0.5f},
        {"mid", [](CharacterController& c) { c.BuildMidShape(); }, 17, MakeVec3(0, 0, 1.35f), MakeVec3(0, 0, 0.5f),
         0.45f},
        {"slim", [](CharacterController& c) { c.BuildSlimShape(); }, 18, MakeVec3(0, 0, 1.45f), MakeVec3(0, 0, 0.4f),
         0.35f},
        {"slim unlifted", [](CharacterController& c) { c.BuildSlimShapeUnlifted(); }, 19, MakeVec3(0, 0, 1.45f),
         MakeVec3(0, 0, 0.35f), 0.35f},
        {"low forward, level ends both lifted", [](CharacterController& c) { c.BuildLowForwardShape(kForward); }, 20,
         MakeVec3(0.12f, 0.16f, 0.55f), MakeVec3(0, 0, 0.55f), 0.5f},
        {"offset 21", [](CharacterController& c) { c.BuildOffsetShapes(kForward); }, 21,
         MakeVec3(-0.06f, -0.08f, 1.4f), MakeVec3(-0.06f, -0.08f, 0.65f), 0.4f},
        {"offset 22", [](CharacterController& c) { c.BuildOffsetShapes(kForward); }, 22,
         MakeVec3(-0.06f, -0.08f, 1.4f), MakeVec3(-0.06f, -0.08f, 0.75f), 0.4f},
        {"offset 23", [](CharacterController& c) { c.BuildOffsetShapes(kForward); }, 23,
         MakeVec3(-0.03f, -0.04f, 1.55f), MakeVec3(-0.03f, -0.04f, 0.6f), 0.25f},
        {"standard", [](CharacterController& c) { c.BuildStandardShape(); }, 29, MakeVec3(0, 0, 1.13f),
         MakeVec3(0, 0, 0.67f), 0.67f},
    };
    for (const CapsuleCase& k : cases) {
        ReleaseShapes(controller);
        k.build(controller);
        const PhysShape* shape = controller.proxyShapes[k.slot];
        ASSERT_NE(shape, nullptr) << k.label;
        ASSERT_EQ(shape->Type(), kPhysShapeCapsule) << k.label;
        ExpectVertex(shape, 0, k.a, k.label);
        ExpectVertex(shape, 1, k.b, k.label);
        EXPECT_NEAR(shape->Radius(), k.radius, kCharacterProxyShapesTolerance) << k.label;
        int filled = 0;
        for (const PhysShape* s : controller.proxyShapes) filled += s != nullptr;
        EXPECT_EQ(filled, k.slot >= 21 && k.slot <= 23 ? 3 : 1) << k.label << ": builds only its own slot";
    }
}

TEST_F(ProxyShapes, CapsulesFollowTheUpAxis) {
    controller.upAxis = Vec4{0.0f, 0.0f, 2.0f, 0.0f};
    controller.BuildTallShape();
    ExpectVertex(controller.proxyShapes[13], 0, MakeVec3(0, 0, 2.6f), "scaled up");
    ExpectVertex(controller.proxyShapes[13], 1, MakeVec3(0, 0, 1.0f), "scaled up");
}

TEST_F(ProxyShapes, RebuildingReleasesNewShapesAndRewritesInPlaceShapes) {
    struct Rebuild {
        const char* label;
        std::function<void(CharacterController&)> first, second;
        int slot;
        bool inPlace;
    };
    const Rebuild cases[] = {
        {"stand", [](CharacterController& c) { c.BuildStandShape(kForward); },
         [](CharacterController& c) { c.BuildStandShape(Vec4{1, 0, 0, 0}); }, 0, false},
        {"offset", [](CharacterController& c) { c.BuildOffsetShapes(kForward); },
         [](CharacterController& c) { c.BuildOffsetShapes(Vec4{1, 0, 0, 0}); }, 22, false},
        {"standard", [](CharacterController& c) { c.BuildStandardShape(); },
         [](CharacterController& c) { c.BuildStandardShape(); }, 29, false},
        {"lying then tilt", [](CharacterController& c) { c.BuildLyingShape(kForward); },
         [](CharacterController& c) { c.TiltLyingShape(kForward, 30.0f); }, 1, true},
        {"body axis", [](CharacterController& c) { c.BuildBodyAxisShape(Vec4{0, 0, 1, 0}, 0, 1, 0, kForward); },
         [](CharacterController& c) { c.BuildBodyAxisShape(Vec4{1, 0, 0, 0}, 180, 1, 0, kForward); }, 16, true},
        {"forward stand", [](CharacterController& c) { c.BuildForwardStandShape(); },
         [](CharacterController& c) { c.BuildForwardStandShape(); }, 6, true},
    };
    for (const Rebuild& k : cases) {
        ReleaseShapes(controller);
        const int liveBefore = PhysLiveShapeCount();
        k.first(controller);
        PhysShape* first = controller.proxyShapes[k.slot];
        ASSERT_NE(first, nullptr) << k.label;
        if (k.inPlace) first->SetRadius(0.9f);  // an in-place rewrite keeps the radius it finds
        first->AddRef();
        k.second(controller);
        PhysShape* second = controller.proxyShapes[k.slot];
        if (k.inPlace) {
            EXPECT_EQ(second, first) << k.label;
            EXPECT_EQ(first->RefCount(), 2) << k.label;
            EXPECT_NEAR(second->Radius(), 0.9f, kCharacterProxyShapesTolerance) << k.label;
        } else {
            EXPECT_NE(second, first) << k.label;
            EXPECT_EQ(first->RefCount(), 1) << k.label << ": the slot let go of its first shape";
        }
        first->Release();
        ReleaseShapes(controller);
        EXPECT_EQ(PhysLiveShapeCount(), liveBefore) << k.label;
    }

    // A controller that goes away gives back every shape its builders made.
    const int liveBefore = PhysLiveShapeCount();
    {
        CharacterController gone;
        gone.upAxis = controller.upAxis;
        gone.BuildStandShape(kForward);
        gone.BuildLyingShape(kForward);
        gone.BuildStandardShape();
        EXPECT_GT(PhysLiveShapeCount(), liveBefore);
    }
    EXPECT_EQ(PhysLiveShapeCount(), liveBefore);
}

TEST_F(ProxyShapes, InPlaceBuildersRewriteTheEndPointsOfTheShapeThere) {
    controller.BuildLyingShape(kForward);
    controller.TiltLyingShape(kForward, 30.0f);
    ExpectVertex(controller.proxyShapes[1], 0, MakeVec3(0.3117691f, 0.4156922f, 1.5f), "tilted");
    ExpectVertex(controller.proxyShapes[1], 1, MakeVec3(-0.3117691f, -0.4156922f, 0.9f), "tilted");
}

TEST_F(ProxyShapes, ProbeSphereIsOneSphereOfRadiusOne) {
    controller.BuildProbeSphere();
    PhysShape* sphere = controller.proxyShapes[28];
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->Type(), kPhysShapeSphere);
    sphere->SetRadius(2.5f);
    const int live = PhysLiveShapeCount();
    controller.BuildProbeSphere();
    EXPECT_EQ(controller.proxyShapes[28], sphere);
    EXPECT_FLOAT_EQ(sphere->Radius(), 1.0f);
    EXPECT_EQ(PhysLiveShapeCount(), live);
}

TEST_F(ProxyShapes, RefusedInputLeavesTheSlotAsItWas) {
    controller.BuildStandShape(kForward);
    PhysShape* before = controller.proxyShapes[0];
    const float nan = std::bit_cast<float>(0x7fc00000u);
    controller.BuildStandShape(Vec4{nan, 0, 0, 0});
    EXPECT_EQ(controller.proxyShapes[0], before);
    controller.BuildCrawlShape(Vec4{nan, 0, 0, 0});
    EXPECT_EQ(controller.proxyShapes[2], nullptr);
}

TEST_F(ProxyShapes, CollisionLayerByGraphSetAndSwitch) {
    struct LayerCase {
        int graphSet;
        bool on;
        uint32_t filterInfo;
        int layer;
    };
    const LayerCase cases[] = {
        {0, true, (7u << 16) | 2u, 2},   {1, true, (7u << 16) | 2u, 2},  {2, true, (7u << 16) | 20u, 20},
        {6, true, (7u << 16) | 20u, 20}, {7, true, (7u << 16) | 20u, 20}, {13, true, (7u << 16) | 2u, 2},
        {0, false, 20u, 20},             {2, false, 20u, 20},
    };
    MakeProxy(0);
    controller.collisionGroup = 7;
    for (const LayerCase& k : cases) {
        controller.graphSet = k.graphSet;
        controller.proxyLayer = -1;
        controller.SetProxyCollisionLayer(k.on);
        EXPECT_EQ(controller.proxyPhantom->GetCollisionFilterInfo(), k.filterInfo) << k.graphSet << " " << k.on;
        EXPECT_EQ(controller.proxyLayer, k.layer) << k.graphSet << " " << k.on;
    }
}

TEST_F(ProxyShapes, CollisionLayerWithoutPhantomKeepsTheLayer) {
    controller.graphSet = 2;
    controller.SetProxyCollisionLayer(true);
    EXPECT_EQ(controller.proxyLayer, 20);
}

TEST_F(ProxyShapes, SwapProxyLayerMovesOnlyFromTheSecondLayer) {
    struct SwapCase {
        uint32_t filterBefore;
        uint8_t result;
        uint32_t filterAfter;
        int layerAfter;
    };
    const uint32_t g = 3u << 16;
    const SwapCase cases[] = {
        {g | 2u, 1, g | 2u, -1},    // already in a: nothing to do
        {g | 30u, 1, g | 2u, 2},    // in b: moved to a
        {g | 20u, 0, g | 20u, -1},  // in neither
        {2u, 0, 2u, -1},            // layer a of another group
    };
    MakeProxy(0);
    controller.collisionGroup = 3;
    for (const SwapCase& k : cases) {
        controller.proxyPhantom->SetCollisionFilterInfo(k.filterBefore);
        controller.proxyLayer = -1;
        EXPECT_EQ(controller.SwapProxyLayer(2, 30), k.result) << std::hex << k.filterBefore;
        EXPECT_EQ(controller.proxyPhantom->GetCollisionFilterInfo(), k.filterAfter) << std::hex << k.filterBefore;
        EXPECT_EQ(controller.proxyLayer, k.layerAfter) << std::hex << k.filterBefore;
    }
}

TEST_F(ProxyShapes, SequenceProxyKeySwitchesCollisionButNeverRevivesADeadActor) {
    struct Case {
        uint32_t filterBefore;
        int32_t value;
        bool actorDead;
        uint32_t filterAfter;
    };
    const uint32_t live = (4u << 16) | 2u;
    const Case cases[] = {
        {live, 0, false, 20u},  // off
        {20u, 1, false, live},  // back on
        {live, 0, true, 20u},   // a dead actor's character is switched off
        {20u, 5, true, 20u},    // but not back on
    };
    MakeProxy(0);
    controller.collisionGroup = 4;
    for (const Case& k : cases) {
        controller.proxyPhantom->SetCollisionFilterInfo(k.filterBefore);
        SequenceProxyLayerEvent(&controller, k.value, k.actorDead);
        EXPECT_EQ(controller.proxyPhantom->GetCollisionFilterInfo(), k.filterAfter) << k.value << " " << k.actorDead;
    }
    SequenceProxyLayerEvent(nullptr, 1, false);
}

TEST_F(ProxyShapes, StrengthByState) {
    const uint32_t unyielding = 0x7F7FFFEEu;
    const uint32_t manipulating = std::bit_cast<uint32_t>(1000.0f);
    const uint32_t plain = std::bit_cast<uint32_t>(110.0f);
    struct StrengthCase {
        int state;
        uint32_t strengthBits;
    };
    const StrengthCase cases[] = {
        {0, plain},         {-1, plain},        {103, plain},       {105, plain},       {104, manipulating},
        {54, unyielding},   {75, unyielding},   {83, unyielding},   {509, unyielding},  {446, unyielding},
        {78, unyielding},   {79, unyielding},   {84, unyielding},   {85, unyielding},   {86, plain},
        {76, plain},        {77, plain},        {527, plain},
    };
    MakeProxy(2);
    for (const StrengthCase& k : cases) {
        controller.currentState = k.state;
        controller.proxy->SetCharacterStrength(-1.0f);
        controller.UpdateProxyStrength();
        EXPECT_EQ(std::bit_cast<uint32_t>(controller.proxy->GetCharacterStrength()), k.strengthBits) << k.state;
    }
}

}  // namespace
