#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "app/core/random.h"
#include "character/character_controller.h"
#include "character/character_placement.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_filter.h"
#include "platform/physics/phys_phantoms.h"
#include "platform/physics/phys_proxy.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"
#include "tests/character/character_test_graphs.h"
#include "tests/character/character_test_support.h"

namespace {

constexpr float kCharacterPlacementPi = 3.14159265358979f;

void ExpectPlacementVec(const Vec4& got, const Vec4& want, float tolerance, const std::string& label) {
    EXPECT_NEAR(got.x, want.x, tolerance) << label;
    EXPECT_NEAR(got.y, want.y, tolerance) << label;
    EXPECT_NEAR(got.z, want.z, tolerance) << label;
}

Vec4 V(float x, float y, float z) { return Vec4{x, y, z, 0.0f}; }

// A world of fixed boxes (no filter unless given), taken down with its bodies.
class SmallWorld {
public:
    explicit SmallWorld(PhysGroupFilter* filter = nullptr) {
        world = PhysWorld::Create(PhysWorldSettings{});
        if (filter) world->SetCollisionFilter(filter);
    }
    ~SmallWorld() { PhysWorld::Destroy(world); }
    PhysRigidBody* Add(PhysShape* shape, const Vec4& at, uint32_t filterInfo = 0, const Vec4& rotation = {0, 0, 0, 1}) {
        PhysBodyDesc d;
        d.shape = shape;
        d.motion = kPhysMotionFixed;
        d.position = MakeVec3(at.x, at.y, at.z);
        d.rotation = rotation;
        d.filterInfo = filterInfo;
        PhysRigidBody* b = PhysRigidBody::Create(d);
        shape->Release();
        world->AddBody(b);
        b->Release();
        return b;
    }
    // A slab whose top face is at height top over x, y in [-half, half] around (cx, cy).
    PhysRigidBody* Slab(float cx, float cy, float half, float top, uint32_t filterInfo = 0) {
        return Add(PhysCreateBox(MakeVec3(half, half, 0.5f), 0.0f), V(cx, cy, top - 0.5f), filterInfo);
    }
    PhysWorld* world;
};

Vec4 Rotation(const Vec4& axis, float angle) { return BhvQuatFromAxisAngle(MakeVec3(axis.x, axis.y, axis.z), angle); }

// A character proxy on a capsule phantom in the world, standing at `at`.
struct ProxyInWorld {
    ProxyInWorld(PhysWorld* world, const Vec4& at) {
        shape = PhysCreateCapsule(MakeVec3(0, 0, 0.4f), MakeVec3(0, 0, 1.4f), 0.4f);
        PhysTransform t{};
        t.position = MakeVec3(at.x, at.y, at.z);
        t.rotation = Vec4{0, 0, 0, 1};
        phantom = PhysSimpleShapePhantom::Create(shape, t, 0);
        world->AddPhantom(phantom);
        PhysCharacterProxyDesc desc;
        desc.position = MakeVec3(at.x, at.y, at.z);
        desc.shapePhantom = phantom;
        proxy = PhysCharacterProxy::Create(desc);
    }
    ~ProxyInWorld() {
        if (proxy) proxy->Release();
        if (phantom && phantom->World()) phantom->World()->RemovePhantom(phantom);
        if (phantom) phantom->Release();
        shape->Release();
    }
    PhysShape* shape = nullptr;
    PhysSimpleShapePhantom* phantom = nullptr;
    PhysCharacterProxy* proxy = nullptr;
};

}  // namespace

// --- Ray casters -------------------------------------------------------------------------------

TEST(CharacterRayCasts, FootRaysRejectSteepSurfacesAndMissesWriteNothing) {
    struct Case {
        const char* what;
        float upDot;  // of the hit face's normal
        bool hit;
    };
    const Case cases[] = {
        {"flat floor", 1.0f, true},
        {"steep ramp", 0.2f, true},
        {"just a foothold", 0.11f, true},
        {"nearly a wall", 0.05f, false},
    };
    for (const Case& k : cases) {
        SmallWorld w;
        // A box tilted about y so that its top face's normal n has the given z; the ray runs
        // along -n onto that face's centre (0.5 n), meeting it at 0.8.
        const float tilt = std::acos(k.upDot);
        w.Add(PhysCreateBox(MakeVec3(2.0f, 2.0f, 0.5f), 0.0f), V(0, 0, 0), 0, Rotation(V(0, 1, 0), tilt));
        characterRaycastInterface caster(w.world);
        const Vec4 n = V(std::sin(tilt), 0.0f, k.upDot);
        const Vec4 from = V(2.5f * n.x, 0.0f, 2.5f * n.z), to = V(0, 0, 0);
        float fraction = -7.0f;
        Vec4 normal = V(9, 9, 9);
        EXPECT_EQ(caster.castRay(from, to, fraction, normal), k.hit) << k.what;
        if (k.hit) {
            EXPECT_NEAR(normal.z, k.upDot, 1e-3f) << k.what;
            EXPECT_NEAR(fraction, 0.8f, 1e-4f) << k.what;
        } else {
            EXPECT_EQ(fraction, -7.0f) << k.what;
            EXPECT_EQ(normal.x, 9.0f) << k.what;
        }
    }
    characterRaycastInterface none(nullptr);
    float f = 0.0f;
    Vec4 n{};
    EXPECT_FALSE(none.castRay(V(0, 0, 1), V(0, 0, -1), f, n)) << "no world";
}

TEST(CharacterRayCasts, ConvexTranslateHitsArePulledBackByTheRadiusNeverBelowZero) {
    constexpr float kRadius = 0.05f;
    struct Case {
        float startAbove;  // above the child's top face
        float length;
    };
    // Rays meet the child's core, the radius inside its faces: a start within the radius is
    // closer to the hit than the radius.
    const Case cases[] = {{1.0f, 2.0f}, {0.5f, 1.0f}, {0.2f, 4.0f}, {0.01f, 1.0f}, {0.0f, 0.5f}, {-0.02f, 1.0f}, {-0.04f, 0.2f}};
    for (const Case& k : cases) {
        SmallWorld w;
        PhysShape* box = PhysCreateBox(MakeVec3(1.0f, 1.0f, 0.5f), kRadius);
        PhysShape* moved = PhysCreateConvexTranslate(box, MakeVec3(0.0f, 0.0f, -0.5f));
        box->Release();
        ASSERT_NE(moved, nullptr);
        w.Add(moved, V(0, 0, 0));
        // A plain box of the same size beside it: its hits are not pulled back.
        w.Add(PhysCreateBox(MakeVec3(1.0f, 1.0f, 0.5f), kRadius), V(10, 0, -0.5f));

        const Vec4 from = V(0, 0, k.startAbove), to = V(0, 0, k.startAbove - k.length);
        PhysClosestRayCollector raw;
        w.world->CastRay(PhysRayInput{MakeVec3(from.x, from.y, from.z), MakeVec3(to.x, to.y, to.z), 0}, raw);
        ASSERT_TRUE(raw.HasHit());
        const float want = std::fmax(0.0f, raw.Hit().fraction - kRadius / k.length);
        if (k.startAbove < 0.0f) {
            EXPECT_EQ(want, 0.0f) << "the start lies within the radius";
        }

        float fraction = -1.0f;
        Vec4 normal{};
        bool hit = false;
        CharacterControllerRayCast caster(4, w.world);
        EXPECT_TRUE(caster.castRay(from, to, hit, fraction, normal));
        EXPECT_TRUE(hit);
        EXPECT_NEAR(fraction, want, 1e-5f) << "caster, start " << k.startAbove;
        EXPECT_GE(fraction, 0.0f);

        characterRaycastInterface foot(w.world);
        fraction = -1.0f;
        EXPECT_TRUE(foot.castRay(from, to, fraction, normal));
        EXPECT_NEAR(fraction, want, 1e-5f) << "foot ray, start " << k.startAbove;

        const Vec4 plainFrom = V(10, 0, k.startAbove + 1.0f), plainTo = V(10, 0, k.startAbove - k.length);
        PhysClosestRayCollector plainRaw;
        w.world->CastRay(PhysRayInput{MakeVec3(10, 0, plainFrom.z), MakeVec3(10, 0, plainTo.z), 0}, plainRaw);
        ASSERT_TRUE(plainRaw.HasHit());
        EXPECT_TRUE(caster.castRay(plainFrom, plainTo, hit, fraction, normal));
        EXPECT_FLOAT_EQ(fraction, plainRaw.Hit().fraction) << "a plain box keeps its fraction";
    }
}

TEST(CharacterRayCasts, ListChildrenAndLayersDecideTheHit) {
    // A list whose second child is a convex translate: the hit's shape key names it.
    {
        SmallWorld w;
        PhysShape* a = PhysCreateSphere(0.5f);
        PhysShape* box = PhysCreateBox(MakeVec3(0.5f, 0.5f, 0.5f), 0.1f);
        PhysShape* b = PhysCreateConvexTranslate(box, MakeVec3(3.0f, 0.0f, 0.0f));
        box->Release();
        PhysShape* children[] = {a, b};
        PhysShape* list = PhysCreateList(children, 2);
        a->Release();
        b->Release();
        w.Add(list, V(0, 0, 0));
        CharacterControllerRayCast caster(4, w.world);
        PhysClosestRayCollector raw;
        w.world->CastRay(PhysRayInput{MakeVec3(3, 0, 2), MakeVec3(3, 0, -2), 0}, raw);
        ASSERT_TRUE(raw.HasHit());
        bool hit = false;
        float fraction = 0.0f;
        Vec4 normal{};
        caster.castRay(V(3, 0, 2), V(3, 0, -2), hit, fraction, normal);
        EXPECT_NEAR(fraction, raw.Hit().fraction - 0.1f / 4.0f, 1e-5f);
        PhysClosestRayCollector rawSphere;
        w.world->CastRay(PhysRayInput{MakeVec3(0, 0, 2), MakeVec3(0, 0, -2), 0}, rawSphere);
        caster.castRay(V(0, 0, 2), V(0, 0, -2), hit, fraction, normal);
        EXPECT_FLOAT_EQ(fraction, rawSphere.Hit().fraction) << "the sphere child is not pulled back";
    }
    // The layer is the caster's filter info: a layer the filter keeps apart is not hit.
    {
        PhysGroupFilter* filter = new PhysGroupFilter();
        filter->DisableCollisionsBetween(17, 1);
        SmallWorld w(filter);
        filter->Release();
        w.Slab(0, 0, 5, 0, 1);
        CharacterController c;
        c.physicsWorld = w.world;
        float fraction = -1.0f;
        Vec4 normal{};
        EXPECT_TRUE(c.CastRayWithLayer(4, V(0, 0, 1), V(0, 0, -1), fraction, normal));
        EXPECT_NEAR(fraction, 0.5f, 1e-5f);
        ExpectPlacementVec(normal, V(0, 0, 1), 1e-5f, "floor normal");
        fraction = -1.0f;
        EXPECT_FALSE(c.CastRayWithLayer(17, V(0, 0, 1), V(0, 0, -1), fraction, normal));
        EXPECT_EQ(fraction, -1.0f);
        c.physicsWorld = nullptr;
        EXPECT_FALSE(c.CastRayWithLayer(4, V(0, 0, 1), V(0, 0, -1), fraction, normal)) << "no world";
    }
}

TEST(CharacterRayCasts, PenetrationRaysMeetOnlyOtherBodiesInTheBoxPhantom) {
    constexpr int32_t kGroup = 5;
    PhysGroupFilter* filter = new PhysGroupFilter();
    SmallWorld w(filter);
    filter->Release();
    // Walls across the ray at x = 1 (inside the box), x = 3 (the character's own body, inside),
    // x = 6 (outside the box).
    w.Add(PhysCreateBox(MakeVec3(0.1f, 1.0f, 1.0f), 0.0f), V(3, 0, 0), PhysGroupFilter::CalcFilterInfo(1, kGroup));
    w.Add(PhysCreateBox(MakeVec3(0.1f, 1.0f, 1.0f), 0.0f), V(6, 0, 0), PhysGroupFilter::CalcFilterInfo(1));
    PhysRigidBody* inside = w.Add(PhysCreateBox(MakeVec3(0.1f, 1.0f, 1.0f), 0.0f), V(1, 0, 0), PhysGroupFilter::CalcFilterInfo(1));
    PhysAabbPhantom* box = PhysAabbPhantom::Create(MakeVec3(-0.5f, -2, -2), MakeVec3(4.0f, 2, 2), 0);
    ASSERT_NE(box, nullptr);
    w.world->AddPhantom(box);

    RagdollPenetrationRaycastInterface caster(w.world, kGroup);
    Vec4 point{}, normal{};
    ASSERT_TRUE(caster.castRay(box, V(0, 0, 0), V(8, 0, 0), point, normal));
    ExpectPlacementVec(point, V(0.9f, 0, 0), 1e-4f, "the wall inside the box");
    ExpectPlacementVec(normal, V(-1, 0, 0), 1e-4f, "facing the ray");

    w.world->RemoveBody(inside);
    point = V(7, 7, 7);
    EXPECT_FALSE(caster.castRay(box, V(0, 0, 0), V(8, 0, 0), point, normal))
        << "its own group's body and the body outside the box are not met";
    ExpectPlacementVec(point, V(7, 7, 7), 0, "a miss writes nothing");
    EXPECT_FALSE(caster.castRay(nullptr, V(0, 0, 0), V(8, 0, 0), point, normal)) << "no phantom";
    w.world->RemovePhantom(box);
    box->Release();
}

TEST(CharacterRayCasts, EveryCharacterSharesOneFootRayInterface) {
    SmallWorld a, b;
    characterRaycastInterface* first = SharedCharacterRaycastInterface(a.world);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->World(), a.world);
    EXPECT_EQ(SharedCharacterRaycastInterface(b.world), first);
    EXPECT_EQ(first->World(), b.world) << "follows the live world";
    EXPECT_EQ(SharedCharacterRaycastInterface(nullptr), first);
    EXPECT_EQ(first->World(), b.world);
    first->SetWorld(nullptr);
}

// --- Ground probes -----------------------------------------------------------------------------

TEST(CharacterProbes, GroundAheadFindsAStepBetweenATenthAndElevenTenthsAboveTheRoot) {
    struct Case {
        const char* what;
        float groundTop;  // height of the ground 0.75 ahead (the root stands at 0); NaN: none
        float waterAbovePelvis;
        bool want;
    };
    const float none = std::numeric_limits<float>::quiet_NaN();
    // The ray runs from 1.1 down to 0.1 above the root: it finds a step to climb, not the floor.
    const Case cases[] = {
        {"level ground", 0.0f, -1.0f, false},
        {"a drop", -0.5f, -1.0f, false},
        {"a kerb", 0.05f, -1.0f, false},
        {"a step", 0.15f, -1.0f, true},
        {"a ramp's top", 0.5f, -1.0f, true},
        {"a high ledge", 1.05f, -1.0f, true},
        {"nothing ahead", none, -1.0f, false},
        {"a ledge in shallow water", 0.5f, 0.07f, true},
        {"a ledge in deep water", 0.5f, 0.08f, false},
    };
    for (const Case& k : cases) {
        SmallWorld w;
        w.Slab(0, 0, 0.3f, 0.0f);  // what the character stands on
        // Ahead along the heading's forward (+x after a quarter turn).
        if (!std::isnan(k.groundTop)) w.Slab(0.75f, 0, 0.2f, k.groundTop);
        CharacterController c;
        c.physicsWorld = w.world;
        c.SetHeading(-kCharacterPlacementPi / 2, false);  // forward (0, 1) turned clockwise to (1, 0)
        ExpectPlacementVec(c.forwardAxis, V(1, 0, 0), 1e-5f, "forward");
        CharacterStepInput input{};
        input.waterAbovePelvis = k.waterAbovePelvis;
        EXPECT_EQ(c.ProbeGroundAhead(input), k.want) << k.what;
    }
}

TEST(CharacterProbes, GroundBelowKeepsTheFallGraceWhileWalkingOn) {
    struct Case {
        int32_t graphSet, state;
        float speed;
        bool supported, ground;
        int32_t graceBefore, graceAfter;
    };
    const Case cases[] = {
        {0, 2, 0.0f, false, true, 0, 2},     // jogging: no speed needed
        {0, 45, 0.2f, false, true, 1, 2},
        {0, 108, 0.2f, false, true, 0, 2},
        {0, 45, 0.15f, false, true, 2, 1},   // too slow: only counts down
        {0, 0, 1.0f, false, true, 2, 1},     // another state
        {0, 2, 0.0f, true, true, 2, 1},      // supported: counts down, no ray
        {0, 2, 0.0f, false, false, 1, 0},    // a drop: nothing below
        {0, 2, 0.0f, false, false, 0, 0},    // never below 0
        {1, 2, 0.0f, false, true, 2, 2},     // not the player: untouched
    };
    for (const Case& k : cases) {
        SmallWorld w;
        if (k.ground) w.Slab(0, 0, 1.0f, -0.8f);
        BhvRef<BhvGraph> g = PlayerVariableGraph({"Speed"});
        CharacterController c;
        c.behaviourGraph = g.Get();
        c.SetVariableFloat(2, k.speed);
        c.physicsWorld = w.world;
        c.graphSet = k.graphSet;
        c.currentState = k.state;
        c.supportedNow = k.supported;
        c.fallGraceSteps = k.graceBefore;
        c.ProbeGroundBelow();
        EXPECT_EQ(c.fallGraceSteps, k.graceAfter) << "set " << k.graphSet << " state " << k.state << " speed " << k.speed;
        c.behaviourGraph = nullptr;
    }
}

TEST(CharacterProbes, BelowTheHeldBodyByItsDepthProperty) {
    struct Case {
        bool hasProperty;
        float depth, extra, groundBelow;
        bool want;
    };
    const Case cases[] = {
        {true, 0.6f, 0.0f, 0.5f, true},
        {true, 0.6f, 0.0f, 0.7f, false},
        {true, 0.6f, 0.2f, 0.7f, true},
        {true, 0.59f, 1.0f, 0.1f, false},  // below 0.6: never probed
        {false, 0.0f, 1.0f, 0.1f, false},
    };
    for (const Case& k : cases) {
        SmallWorld w;
        w.Slab(0, 0, 1.0f, -k.groundBelow);
        // Held outside the world, so only the ground answers the ray.
        PhysBodyDesc d;
        d.shape = PhysCreateSphere(0.1f);
        d.motion = kPhysMotionKeyframed;
        PhysRigidBody* held = PhysRigidBody::Create(d);
        d.shape->Release();
        ASSERT_NE(held, nullptr);
        if (k.hasProperty) held->SetProperty(154, PhysPropertyValue::Float(k.depth));
        CharacterController c;
        c.physicsWorld = w.world;
        EXPECT_FALSE(c.ProbeBelowHeldBody(k.extra)) << "no held body";
        c.heldWaterBody = held;
        EXPECT_EQ(c.ProbeBelowHeldBody(k.extra), k.want) << k.depth << " + " << k.extra << " over " << k.groundBelow;
        c.heldWaterBody = nullptr;
        held->Release();
    }
}

TEST(CharacterProbes, OverhangIsZeroOnlyWithSomethingAheadOfThePelvis) {
    std::string error;
    BhvRef<BhvResource> file = LoadBehaviourDataFile(BehaviourDataPath(kPlayerRagdollFile), error);
    ASSERT_TRUE(file) << error;
    BhvRagdollInstance* ragdoll = file->FindObject<BhvRagdollInstance>();
    ASSERT_NE(ragdoll, nullptr);
    const int16_t pelvis = int16_t(ragdoll->BoneOfBody(0));  // the root body
    ASSERT_GE(pelvis, 0);
    BhvRagdollDriver driver;
    driver.SetRagdoll(ragdoll);
    BhvRef<BhvGraph> g = PlayerVariableGraph({"Overhang"});

    struct Case {
        const char* what;
        bool wall, variable, pelvisSet;
        float want;
    };
    const Case cases[] = {
        {"a wall ahead", true, true, true, 0.0f},
        {"open ground", false, true, true, 1.0f},
        {"no pelvis bone", true, true, false, 1.0f},
    };
    for (const Case& k : cases) {
        // The probe layer passes through the character's own bodies (layer 5 here).
        PhysGroupFilter* filter = new PhysGroupFilter();
        filter->DisableCollisionsBetween(17, 5);
        SmallWorld w(filter);
        filter->Release();
        ASSERT_EQ(ragdoll->AddToWorld(w.world), 1);
        for (PhysRigidBody* b : ragdoll->RigidBodies()) b->SetCollisionFilterInfo(PhysGroupFilter::CalcFilterInfo(5, 3));
        CharacterController c;
        c.physicsWorld = w.world;
        c.behaviourGraph = g.Get();
        c.behaviourCharacter.ragdollDriver = &driver;
        c.pelvisBone = k.pelvisSet ? pelvis : -1;
        c.SetVariableFloat(7, 0.5f);
        const Vec3 p = ragdoll->BodyOfBone(pelvis)->GetCenterOfMassWorld();
        // Forward is +y at the identity rotation; the wall stands 0.8 ahead.
        if (k.wall) w.Add(PhysCreateBox(MakeVec3(2.0f, 0.1f, 2.0f), 0.0f), V(p.x, p.y + 0.8f, p.z), PhysGroupFilter::CalcFilterInfo(1));
        c.ProbeOverhang();
        EXPECT_EQ(c.GetVariableFloat(7), k.want) << k.what;
        ragdoll->RemoveFromWorld();
        c.behaviourGraph = nullptr;
        c.behaviourCharacter.ragdollDriver = nullptr;
    }
    CharacterController bare;
    bare.ProbeOverhang();  // no graph, no ragdoll: nothing to write, nothing read
    driver.SetRagdoll(nullptr);
}

// --- Heading, frame axes and aim point ---------------------------------------------------------

TEST(CharacterPlacement, HeadingSetsTheRotationAboutUpAndTheFrameAxesFollow) {
    struct Case {
        float angle;
        Vec4 forward, right;
    };
    const float h = std::sqrt(0.5f);
    const Case cases[] = {
        {0.0f, V(0, 1, 0), V(1, 0, 0)},
        {kCharacterPlacementPi / 2, V(-1, 0, 0), V(0, 1, 0)},
        {-kCharacterPlacementPi / 2, V(1, 0, 0), V(0, -1, 0)},
        {kCharacterPlacementPi / 4, V(-h, h, 0), V(h, h, 0)},
        {3.0f, V(-std::sin(3.0f), std::cos(3.0f), 0), V(std::cos(3.0f), std::sin(3.0f), 0)},
    };
    for (const Case& k : cases) {
        CharacterController c;
        c.behaviourCharacter.worldFromModel.translation = V(1, 2, 3);
        c.facingDelta = 40.0f;
        c.desiredFacing = V(1, 0, 0);
        c.SetHeading(k.angle, true);
        const std::string label = "angle " + std::to_string(k.angle);
        EXPECT_EQ(c.headingChanged, 1);
        EXPECT_NEAR(c.GetHeadingAngle(), k.angle, 1e-5f) << label;
        ExpectPlacementVec(c.forwardAxis, k.forward, 1e-5f, label + " forward");
        ExpectPlacementVec(c.rightAxis, k.right, 1e-5f, label + " right");
        ExpectPlacementVec(c.upAxisWorld, V(0, 0, 1), 1e-5f, label + " up");
        ExpectPlacementVec(c.bodyAxis, V(0, 0, 1), 1e-5f, label + " body without a ragdoll");
        ExpectPlacementVec(c.facing, k.forward, 1e-5f, label + " facing");
        for (int i = 0; i < 4; ++i) EXPECT_EQ(c.frameAxes[i].w, 0.0f);
        ExpectPlacementVec(c.frameAxes[1], k.forward, 1e-5f, label + " frame forward");
        ExpectPlacementVec(c.rootPosition, V(1, 2, 3), 0, label + " root");
        EXPECT_EQ(c.facingDelta, 0.0f);
        ExpectPlacementVec(c.desiredFacing, c.facing, 0, label + " no turn left");
    }
    CharacterController keep;
    keep.facingDelta = 40.0f;
    keep.SetHeading(1.0f, false);
    EXPECT_EQ(keep.facingDelta, 40.0f) << "without resetTurn the turn stays";

    CharacterController zero;
    zero.SetHeading(0.0f, false);
    const Vec4 q = zero.behaviourCharacter.worldFromModel.rotation;
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_EQ(zero.GetHeadingAngle(), 0.0f);
}

TEST(CharacterPlacement, FrameAxesComeFromTheCharacterDataAxes) {
    BhvRef<BhvCharacterSetup> setup = BhvMake<BhvCharacterSetup>();
    setup->characterData = BhvMake<BhvCharacterData>();
    setup->characterData->modelForwardMS = V(1, 0, 0);
    setup->characterData->modelRightMS = V(0, -1, 0);
    setup->characterData->modelUpMS = V(0, 0, 1);
    CharacterController c;
    c.behaviourCharacter.setup = setup;
    c.SetHeading(kCharacterPlacementPi / 2, false);
    ExpectPlacementVec(c.forwardAxis, V(0, 1, 0), 1e-5f, "forward");
    ExpectPlacementVec(c.rightAxis, V(1, 0, 0), 1e-5f, "right");
    ExpectPlacementVec(c.frameAxes[0], V(1, 0, 0), 1e-5f, "frame right");
    c.behaviourCharacter.setup = BhvRef<BhvCharacterSetup>();
}

TEST(CharacterPlacement, AimPointByStateCoverAndGraphSet) {
    struct Case {
        const char* what;
        int32_t graphSet, state;
        float coverHeight;  // NaN: the graph lacks "CoverHeight"
        float wantLift;     // game units above the root (negative z)
    };
    const float none = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"standing", 0, 0, 0.0f, 100.0f},
        {"low cover", 0, 54, 0.0f, 50.0f},
        {"low cover without the variable", 0, 54, none, 50.0f},
        {"high cover", 0, 54, 1.0f, 100.0f},
        {"swimming", 0, 8, 0.0f, 50.0f},
        {"swimming state 115", 0, 115, 0.0f, 50.0f},
        {"low cover state 446", 0, 446, 0.0f, 50.0f},
        {"a soldier standing", 1, 0, 0.0f, 100.0f},
        {"the pyra", 3, 0, 0.0f, 0.0f},
        {"the robot in cover", 4, 54, 0.0f, 0.0f},
        {"the pyra head", 11, 8, 0.0f, 0.0f},
        {"ragdolled without a pelvis body", 0, 7, 1.0f, 0.0f},
    };
    for (const Case& k : cases) {
        BhvRef<BhvGraph> g = PlayerVariableGraph(std::isnan(k.coverHeight) ? std::vector<const char*>{}
                                                                           : std::vector<const char*>{"CoverHeight"});
        CharacterController c;
        c.behaviourGraph = g.Get();
        if (!std::isnan(k.coverHeight)) c.SetVariableFloat(108, k.coverHeight);
        c.graphSet = k.graphSet;
        c.currentState = k.state;
        c.behaviourCharacter.worldFromModel.translation = V(1.0f, -2.0f, 0.5f);
        c.UpdateFrameAxes();
        ExpectPlacementVec(c.aimPoint, V(100.0f, -200.0f, -50.0f - k.wantLift), 1e-3f, k.what);
        c.behaviourGraph = nullptr;
    }
}

// --- World-from-model overrides, root motion, keeping upright ----------------------------------

TEST(CharacterPlacement, OverridesReplaceRotationAndFinitePositions) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        bool forceRot, forcePos;
        Vec4 forced;
        int32_t flags;
        bool modPos;  // the graph has "Mod_Pos_X/Y/Z"
        Vec4 wantTranslation;
        bool wantRotated;
    };
    const Case cases[] = {
        {"nothing forced", false, false, V(5, 5, 5), 0, true, V(1, 2, 3), false},
        {"rotation only", true, false, V(5, 5, 5), 0, true, V(1, 2, 3), true},
        {"position", false, true, V(5, 6, 7), 0, true, V(5, 6, 7), false},
        {"a NaN position is ignored", false, true, V(5, nan, 7), 0, true, V(1, 2, 3), false},
        {"an infinite position is ignored", true, true, V(inf, 6, 7), 0, true, V(1, 2, 3), true},
        {"the graph's position", false, true, V(5, 6, 7), 0x400, true, V(-1, -2, -3), false},
        {"the graph's position without the variables", false, false, V(5, 6, 7), 0x400, false, V(1, 2, 3), false},
        {"the flag off", false, false, V(5, 6, 7), 0x200, true, V(1, 2, 3), false},
    };
    const Vec4 forcedRotation = Rotation(V(0, 0, 1), 1.0f);
    for (const Case& k : cases) {
        BhvRef<BhvGraph> g = k.modPos ? PlayerVariableGraph({"Mod_Pos_X", "Mod_Pos_Y", "Mod_Pos_Z"})
                                      : PlayerVariableGraph({"Mod_Pos_X"});
        CharacterController c;
        c.behaviourGraph = g.Get();
        c.SetVariableFloat(82, -1.0f);
        c.SetVariableFloat(83, -2.0f);
        c.SetVariableFloat(84, -3.0f);
        BhvQsTransform& t = c.behaviourCharacter.worldFromModel;
        t.translation = Vec4{1, 2, 3, 0.25f};
        c.forceRotation = k.forceRot;
        c.forcedRotation = forcedRotation;
        c.forcePosition = k.forcePos;
        c.forcedPosition = k.forced;
        c.behaviourFlags = k.flags;
        c.ApplyWorldFromModelOverrides();
        ExpectPlacementVec(t.translation, k.wantTranslation, 0, k.what);
        EXPECT_EQ(t.translation.w, 0.25f) << k.what << ": w kept";
        EXPECT_EQ(t.rotation.w, k.wantRotated ? forcedRotation.w : 1.0f) << k.what;
        c.behaviourGraph = nullptr;
    }
}

TEST(CharacterPlacement, RootMotionIsTheMoveInThePreviousFrameAndTheTurnAngle) {
    struct Case {
        const char* what;
        float previousHeading;
        Vec4 previousAt, at;
        float turnAngle;
        int32_t flags;
        Vec4 wantMove;
        float wantTurn;
    };
    const Case cases[] = {
        {"straight ahead", 0.0f, V(0, 0, 0), V(0, 1, 0), 0.0f, 0, V(0, 1, 0), 0.0f},
        {"facing -x, moving +x", kCharacterPlacementPi / 2, V(1, 1, 0), V(2, 1, 0.5f), 0.3f, 0, V(0, -1, 0.5f), 0.3f},
        {"the turn dropped by flag 0x08", kCharacterPlacementPi, V(0, 0, 0), V(0, 2, 0), 0.3f, 0x08, V(0, -2, 0), 0.0f},
    };
    for (const Case& k : cases) {
        CharacterController c;
        c.previousWorldFromModel.translation = k.previousAt;
        c.previousWorldFromModel.rotation = Rotation(V(0, 0, 1), k.previousHeading);
        c.previousWorldFromModel.scale = Vec4{2, 2, 2, 0};
        c.behaviourCharacter.worldFromModel.translation = k.at;
        c.behaviourCharacter.worldFromModel.rotation = Rotation(V(0, 0, 1), 2.0f);  // not passed on
        c.behaviourCharacter.worldFromModel.scale = Vec4{1, 2, 4, 0};
        c.turnAngle = k.turnAngle;
        c.behaviourFlags = k.flags;
        const BhvQsTransform m = c.ComputeRootMotion();
        ExpectPlacementVec(m.translation, k.wantMove, 1e-5f, k.what);
        ExpectPlacementVec(m.scale, V(0.5f, 1, 2), 1e-6f, k.what);
        EXPECT_EQ(m.scale.w, 1.0f);
        const Vec4 want = Rotation(V(0, 0, 1), k.wantTurn);
        EXPECT_NEAR(m.rotation.z, want.z, 1e-6f) << k.what;
        EXPECT_NEAR(m.rotation.w, want.w, 1e-6f) << k.what;
        EXPECT_EQ(c.turnAngle, k.wantTurn) << k.what;
        EXPECT_EQ(c.rootMotion.translation.x, m.translation.x);
    }
}

TEST(CharacterPlacement, KeepUprightTurnsATiltedRotationAboutUpAtTheSameAngle) {
    struct Case {
        Vec4 axis;
        float angle;
        bool changed;
        float wantHeading;
    };
    const Case cases[] = {
        {V(0, 0, 1), 1.0f, false, 1.0f},
        {V(0, 0, -1), 1.0f, false, -1.0f},
        {V(0.02f, 0, 1), 1.0f, false, 1.0f},         // about 1.1 degrees off: kept
        {V(0.1f, 0, 1), 1.0f, true, 1.0f},           // about 5.7 degrees
        {V(0.3f, 0.2f, -1), 0.5f, true, -0.5f},      // an axis pointing down turns the other way
        {V(1, 0, 0), 0.4f, true, 0.4f},              // lying on its side
        {V(0, 0, 1), 0.0f, false, 0.0f},             // the identity: no axis
    };
    for (const Case& k : cases) {
        const float len = std::sqrt(k.axis.x * k.axis.x + k.axis.y * k.axis.y + k.axis.z * k.axis.z);
        const Vec4 before = Rotation(V(k.axis.x / len, k.axis.y / len, k.axis.z / len), k.angle);
        CharacterController c;
        c.behaviourCharacter.worldFromModel.rotation = before;
        c.KeepUpright();
        const Vec4 q = c.behaviourCharacter.worldFromModel.rotation;
        const std::string label = "axis " + std::to_string(k.axis.x) + " " + std::to_string(k.axis.z);
        if (!k.changed) {
            EXPECT_EQ(q.x, before.x) << label;
            EXPECT_EQ(q.z, before.z) << label;
            EXPECT_EQ(q.w, before.w) << label;
            continue;
        }
        EXPECT_NEAR(q.x, 0.0f, 1e-6f) << label;
        EXPECT_NEAR(q.y, 0.0f, 1e-6f) << label;
        EXPECT_NEAR(c.GetHeadingAngle(), k.wantHeading, 1e-5f) << label;
        ExpectPlacementVec(c.upAxis, V(0, 0, 1), 0, "the up axis never changes");
    }
}

TEST(CharacterPlacement, SettlingAfterGetUpCountsAndLowersTheRootOntoTheProxy) {
    SmallWorld w;
    ProxyInWorld standing(w.world, V(0, 0, 1.0f));
    PhysCharacterProxy* proxy = standing.proxy;
    ASSERT_NE(proxy, nullptr);
    struct Case {
        const char* what;
        int32_t state, counterBefore, counterAfter;
        float rootZ, wantZ;
    };
    const Case cases[] = {
        {"standing, counting", 0, 5, 6, 1.5f, 1.0f},
        {"standing, counted out", 0, 50, 0, 1.5f, 1.5f},
        {"standing, never got up", 0, 0, 0, 1.5f, 1.5f},
        {"another state counts without lowering", 3, 5, 6, 1.5f, 1.5f},
        {"state 8 restarts and lowers", 8, 20, 0, 1.5f, 1.0f},
        {"below the proxy stays", 8, 20, 0, 0.5f, 0.5f},
    };
    for (const Case& k : cases) {
        CharacterController c;
        c.proxy = proxy;
        c.currentState = k.state;
        c.settleCounter = k.counterBefore;
        c.behaviourCharacter.worldFromModel.translation = V(0, 0, k.rootZ);
        c.footIkErrorSum = 0.3f;
        c.SettleAfterGetUp();
        EXPECT_EQ(c.settleCounter, k.counterAfter) << k.what;
        EXPECT_FLOAT_EQ(c.behaviourCharacter.worldFromModel.translation.z, k.wantZ) << k.what;
        // Lowering the root onto the proxy starts the foot-IK error afresh.
        EXPECT_FLOAT_EQ(c.footIkErrorSum, k.wantZ < k.rootZ ? 0.0f : 0.3f) << k.what;
        c.proxy = nullptr;
    }
    // Tilted while standing: set upright at once.
    CharacterController tilted;
    tilted.behaviourCharacter.worldFromModel.rotation = Rotation(V(1, 0, 0), 0.5f);
    tilted.SettleAfterGetUp();
    EXPECT_NEAR(tilted.behaviourCharacter.worldFromModel.rotation.x, 0.0f, 1e-6f);
}

// --- Reset -------------------------------------------------------------------------------------

class CharacterResetTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        file = LoadBehaviourDataFile(BehaviourDataPath(kPlayerRagdollFile), error);
        ASSERT_TRUE(file) << error;
        ragdoll = file->FindObject<BhvRagdollInstance>();
        ASSERT_NE(ragdoll, nullptr);
        ASSERT_EQ(ragdoll->AddToWorld(w.world), 1);
        driver.SetRagdoll(ragdoll);
        c.physicsWorld = w.world;
        c.behaviourCharacter.ragdollDriver = &driver;
    }
    void TearDown() override {
        c.behaviourCharacter.ragdollDriver = nullptr;
        driver.SetRagdoll(nullptr);
        if (ragdoll) ragdoll->RemoveFromWorld();
    }
    std::vector<Vec3> BodyPositions() {
        std::vector<Vec3> out;
        for (PhysRigidBody* b : ragdoll->RigidBodies()) out.push_back(b->GetPosition());
        return out;
    }
    SmallWorld w;
    BhvRef<BhvResource> file;
    BhvRagdollInstance* ragdoll = nullptr;
    BhvRagdollDriver driver;
    CharacterController c;
};

TEST_F(CharacterResetTest, PutsTheRootTheProxyAndEveryRagdollBodyAtTheNewPlace) {
    ProxyInWorld standing(w.world, V(9, 9, 9));
    ASSERT_NE(standing.proxy, nullptr);
    PhysShape* stand = PhysCreateCapsule(MakeVec3(0, 0, 0.3f), MakeVec3(0, 0, 1.5f), 0.3f);
    c.proxy = standing.proxy;
    c.proxyPhantom = standing.phantom;
    c.proxyShapes[0] = stand;
    c.proxyShapeIndex = 3;
    standing.proxy->SetLinearVelocity(MakeVec3(1, 2, 3));

    struct Place {
        Vec4 at;
        float angle;
    };
    const Place places[] = {{V(0, 0, 0), 0.0f}, {V(3, -4, 1.5f), 1.2f}, {V(-10, 2, 0.25f), -2.5f}};
    std::vector<Vec3> previous;
    Place last{};
    for (const Place& p : places) {
        c.airborneTime = c.descentTime = c.ragdollTime = c.speedScale = c.turnAngle = 1.0f;
        c.forcePosition = c.forceRotation = 1;
        c.fallGraceSteps = 2;
        c.behaviourFlags = c.behaviourInfoFlags = 0x400;
        c.stanceToggle = 0.0f;
        c.pendingEvent = 12;
        c.stateTime = 3.0f;
        // A respawned character keeps none of its water, fall, timing or manipulation history.
        c.lastWaterDepth = c.waterDropTotal = c.waterDropTime = c.waterHeightVelocity = 0.5f;
        c.surfaceRiseRate = c.surfaceSampleHeight = c.surfaceSampleTime = 0.5f;
        c.lastFreePosition = V(1, 2, 3);
        c.behaviourBit30Timer = 0.4f;
        c.behaviourBit30Fired = 1;
        c.manipulationRangeLow[7] = 0.3f, c.manipulationRangeHigh[19] = 0.2f;
        c.misalignTime = 2.0f;
        c.stateTimeState = 45;
        c.pelvisPosition = c.previousPelvisPosition = V(1, 1, 1);
        c.currentState = 7;
        c.Reset(p.angle, p.at);
        const std::string label = "at " + std::to_string(p.at.x) + " angle " + std::to_string(p.angle);

        const BhvQsTransform& t = c.behaviourCharacter.worldFromModel;
        ExpectPlacementVec(t.translation, p.at, 0, label + " root");
        EXPECT_NEAR(c.GetHeadingAngle(), p.angle, 1e-5f) << label;
        ExpectPlacementVec(c.rootPosition, p.at, 0, label + " frame axes refreshed");
        ExpectPlacementVec(c.forwardAxis, V(-std::sin(p.angle), std::cos(p.angle), 0), 1e-5f, label + " forward");
        const Vec3 proxyAt = standing.proxy->GetPosition();
        ExpectPlacementVec(Vec4{proxyAt.x, proxyAt.y, proxyAt.z, 0}, p.at, 1e-6f, label + " proxy");
        EXPECT_EQ(standing.proxy->GetLinearVelocity().x, 0.0f);
        EXPECT_EQ(standing.proxy->GetLinearVelocity().z, 0.0f);
        EXPECT_EQ(standing.phantom->Shape(), stand) << label;
        EXPECT_EQ(c.proxyShapeIndex, 0);
        EXPECT_EQ(c.behaviourCharacter.raycastInterface, SharedCharacterRaycastInterface(nullptr));
        EXPECT_EQ(c.airborneTime + c.descentTime + c.ragdollTime + c.speedScale + c.turnAngle, 0.0f) << label;
        EXPECT_EQ(c.forcePosition + c.forceRotation, 0);
        EXPECT_EQ(c.fallGraceSteps, 0);
        EXPECT_EQ(c.behaviourFlags | c.behaviourInfoFlags, 0);
        EXPECT_EQ(c.stanceToggle, 1.0f);
        EXPECT_EQ(c.pendingEvent, -1);
        EXPECT_EQ(c.stateTime, 0.0f);
        EXPECT_EQ(c.lastWaterDepth + c.waterDropTotal + c.waterDropTime + c.waterHeightVelocity, 0.0f) << label;
        EXPECT_EQ(c.surfaceRiseRate + c.surfaceSampleHeight + c.surfaceSampleTime, 0.0f);
        EXPECT_EQ(Vec3Length(Vec3FromVec4(c.lastFreePosition)), 0.0f);
        EXPECT_EQ(c.behaviourBit30Timer, -1.0f);
        EXPECT_EQ(c.behaviourBit30Fired, 0);
        EXPECT_EQ(c.manipulationRangeLow[7], -1.0f);
        EXPECT_EQ(c.manipulationRangeHigh[19], 1.0f);
        EXPECT_EQ(c.misalignTime, 0.0f);
        EXPECT_EQ(c.stateTimeState, -1) << "the state time starts again at the next step";
        // The state is read from the graph at once: without one no machine gives a state.
        EXPECT_EQ(c.currentState, -1) << label;
        EXPECT_EQ(c.previousState, 7) << label;
        EXPECT_EQ(Vec3Length(Vec3FromVec4(c.pelvisPosition)) + Vec3Length(Vec3FromVec4(c.previousPelvisPosition)), 0.0f);

        // Every body on the ragdoll's reference pose at the new world-from-model.
        BhvPose reference(ragdoll->Skeleton());
        std::vector<BhvQsTransform> world(size_t(ragdoll->BoneCount()));
        ragdoll->GetPoseWorldSpace(world.data());
        for (int32_t b = 0; b < ragdoll->BoneCount(); ++b) {
            const BhvQsTransform want = BhvCompose(t, reference.ModelBone(b));
            ExpectPlacementVec(world[size_t(b)].translation, want.translation, 1e-4f, label + " bone " + std::to_string(b));
        }
        // And nothing left at the old place: each body moved with the root.
        const std::vector<Vec3> now = BodyPositions();
        if (!previous.empty()) {
            const Vec4 turn = Rotation(V(0, 0, 1), p.angle - last.angle);
            for (size_t i = 0; i < now.size(); ++i) {
                const Vec3 rel = MakeVec3(previous[i].x - last.at.x, previous[i].y - last.at.y, previous[i].z - last.at.z);
                const Vec3 moved = BhvQuatRotate(turn, rel);
                ExpectPlacementVec(Vec4{now[i].x, now[i].y, now[i].z, 0}, V(p.at.x + moved.x, p.at.y + moved.y, p.at.z + moved.z),
                          1e-4f, label + " body " + std::to_string(i));
            }
        }
        previous = now;
        last = p;
    }
    c.proxy = nullptr;
    c.proxyPhantom = nullptr;
    c.proxyShapes[0] = nullptr;
    stand->Release();
}

TEST_F(CharacterResetTest, BodyAxisRunsFromThePelvisBodyToTheHeadBody) {
    const int32_t pelvis = ragdoll->BoneOfBody(0);
    int32_t head = -1;
    for (int32_t b = 0; b < ragdoll->RigidBodyCount(); ++b) {
        const Vec3 at = ragdoll->RigidBody(b)->GetPosition();
        if (head < 0 || at.z > ragdoll->RigidBody(ragdoll->BodyIndexOfBone(head))->GetPosition().z) head = ragdoll->BoneOfBody(b);
    }
    ASSERT_GE(pelvis, 0);
    ASSERT_NE(head, pelvis);
    c.pelvisBone = int16_t(pelvis);
    c.headBone = int16_t(head);
    c.Reset(0.7f, V(1, 1, 0));
    const Vec3 a = ragdoll->BodyOfBone(pelvis)->GetPosition(), b = ragdoll->BodyOfBone(head)->GetPosition();
    Vec4 d = V(b.x - a.x, b.y - a.y, b.z - a.z);
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    ASSERT_GT(len, 0.0f);
    ExpectPlacementVec(c.bodyAxis, V(d.x / len, d.y / len, d.z / len), 1e-5f, "body axis");
    ExpectPlacementVec(c.frameAxes[3], c.bodyAxis, 0, "frame body axis");
    EXPECT_EQ(c.frameAxes[3].w, 0.0f);

    // Ragdolled: the aim point is on the pelvis body, in game units.
    c.currentState = 7;
    c.UpdateAimPoint();
    ExpectPlacementVec(c.aimPoint, V(a.x * 100, a.y * 100, -a.z * 100), 1e-3f, "aim on the pelvis");

    BhvQsTransform out;
    std::vector<BhvQsTransform> pose(size_t(ragdoll->BoneCount()));
    EXPECT_TRUE(c.GetRagdollPoseModelSpace(out, pose.data()));
    ExpectPlacementVec(out.translation, V(1, 1, 0), 0, "the world-from-model");
    BhvPose reference(ragdoll->Skeleton());
    ExpectPlacementVec(pose[size_t(pelvis)].translation, reference.ModelBone(pelvis).translation, 1e-4f, "model space");
    EXPECT_FALSE(c.GetRagdollPoseModelSpace(out, nullptr)) << "no pose given";
    c.currentState = 0;
    EXPECT_FALSE(c.GetRagdollPoseModelSpace(out, pose.data())) << "not in state 7";
}

TEST(CharacterReset, ADeadSoldierDrawsDeathPoseOneOrTwo) {
    BhvRef<BhvGraph> g = BhvMake<BhvGraph>();
    g->Data().AddVariable("Death_Pose", kBhvVariableFloat, 0);
    FillBehaviourNameLists(kGraphSetTerroristDead);
    g->Link(BehaviourEventNameList(kGraphSetTerroristDead), BehaviourVariableNameList(kGraphSetTerroristDead), nullptr);
    // The pose is drawn from the place the body is laid at, not from the shared generator: over a row of places
    // both poses come up, the same place gives the same pose again, and the shared state is left alone.
    const uint32_t saved = RandomState.load();
    bool seen[3] = {false, false, false};
    for (int x = 0; x < 40 && !(seen[1] && seen[2]); ++x) {
        float poses[2] = {};
        for (float& pose : poses) {
            CharacterController c;
            c.graphSet = kGraphSetTerroristDead;
            c.behaviourGraph = g.Get();
            c.Reset(0.5f, V(float(x), 2.0f, 0));
            pose = c.GetVariableFloat(122);
            c.behaviourGraph = nullptr;
        }
        EXPECT_EQ(poses[0], poses[1]) << "place " << x;
        ASSERT_TRUE(poses[0] == 1.0f || poses[0] == 2.0f) << poses[0];
        seen[int(poses[0])] = true;
    }
    EXPECT_TRUE(seen[1] && seen[2]);
    EXPECT_EQ(RandomState.load(), saved) << "no shared draw";
    // Other sets draw nothing.
    CharacterController soldier;
    soldier.graphSet = kGraphSetTerrorist;
    RandomState = 77;
    soldier.Reset(0.0f, V(0, 0, 0));
    EXPECT_EQ(RandomState.load(), 77u);
    RandomState = saved;
}

TEST(CharacterReset, TheAuthoredPlayerGraphStaysActiveThroughAReset) {
    AuthoredCharacter player;
    std::string error;
    ASSERT_TRUE(player.Load(kGraphSetPlayer, kPlayerGraphFile, error)) << error;
    player.Activate();
    player.Update(1.0f / 30.0f);
    // With the player's ragdoll, whose skeleton the generated pose is mapped onto.
    BhvRef<BhvResource> file = LoadBehaviourDataFile(BehaviourDataPath(kPlayerRagdollFile), error);
    ASSERT_TRUE(file) << error;
    BhvRagdollInstance* ragdoll = file->FindObject<BhvRagdollInstance>();
    ASSERT_NE(ragdoll, nullptr);
    SmallWorld w;
    ASSERT_EQ(ragdoll->AddToWorld(w.world), 1);
    BhvRagdollDriver driver;
    driver.SetRagdoll(ragdoll);
    player.controller.physicsWorld = w.world;
    player.controller.behaviourCharacter.ragdollDriver = &driver;
    player.controller.Reset(kCharacterPlacementPi, V(4, 5, 6));
    for (PhysRigidBody* b : ragdoll->RigidBodies()) {
        const Vec3 p = b->GetPosition();
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        EXPECT_LT(std::fabs(p.x - 4) + std::fabs(p.y - 5) + std::fabs(p.z - 6), 4.0f) << "a body stands with the character";
    }
    player.controller.behaviourCharacter.ragdollDriver = nullptr;
    player.controller.physicsWorld = nullptr;
    driver.SetRagdoll(nullptr);
    ragdoll->RemoveFromWorld();
    EXPECT_TRUE(player.root->IsActive());
    ExpectPlacementVec(player.controller.behaviourCharacter.worldFromModel.translation, V(4, 5, 6), 0, "placed");
    ExpectPlacementVec(player.controller.facing, V(0, -1, 0), 1e-5f, "turned round");
    player.Update(1.0f / 30.0f);
}
