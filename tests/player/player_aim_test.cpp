// The player's aim: the geometry helpers against closed forms, target acquisition's priorities and refusals, the
// target states and marker colours, the aim target's spread ring, jitter and lock, the aim path against the
// ballistic flight, and the remote target over floor and water. The physics world is a ray stand-in of balls
// (targets), walls across x and a floor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "camera/camera_object.h"
#include "camera/camera_slots.h"
#include "game/game_ray_cast.h"
#include "player/player_aim_geometry.h"
#include "player/player_targeting.h"
#include "render/view.h"
#include "ai/ai_controller_table.h"
#include "tests/player/player_test_support.h"
#include "world/map_records.h"

namespace {

struct Ball {
    Vec3 centre;
    float radius;
    int32_t kind;  // ray hit kind: 1 content, 2 character, 4 other body
    int32_t id;
};
struct RayWorld {
    std::vector<Ball> balls;
    std::vector<float> wallsX;  // planes x = X that stop every ray
    float floorZ = 1e9f;        // the floor (up is -z); none far down
    int casts = 0;
};
RayWorld* s_world = nullptr;

int StandInCast(const Vec3& start, const Vec3& dir, float length, uint32_t, const void*, int, GameRayHit* out) {
    RayWorld& w = *s_world;
    ++w.casts;
    float best = length;
    int32_t kind = 0, id = -1;
    for (const Ball& b : w.balls) {
        const Vec3 m = Vec3Sub(start, b.centre);
        const float bq = Vec3Dot(m, dir), c = Vec3Dot(m, m) - b.radius * b.radius;
        const float disc = bq * bq - c;
        if (disc < 0.0f) continue;
        const float t = -bq - std::sqrt(disc);
        if (t >= 0.0f && t < best) best = t, kind = b.kind, id = b.id;
    }
    for (float x : w.wallsX)
        if (dir.x != 0.0f)
            if (const float t = (x - start.x) / dir.x; t >= 0.0f && t < best) best = t, kind = kGameRayHitStatic, id = -1;
    if (dir.z > 0.0f)
        if (const float t = (w.floorZ - start.z) / dir.z; t >= 0.0f && t < best) best = t, kind = kGameRayHitStatic, id = -1;
    GameRayHit h{};
    h.start = start;
    h.kind = kind;
    h.objectWords[0] = id;
    h.objectWords[1] = -1;
    h.bodyPart = -1;
    h.fraction = length > 0.0f ? best / length : 1.0f;
    h.distance = best;
    h.point = Vec3Add(start, Vec3Scale(dir, best));
    if (out) *out = h;
    return kind != 0;
}

// Populations of the test: people as balls of kind 2 (one zone each), damageable objects as kind 1, physics
// objects as kind 4.
std::vector<Ball> s_people, s_damageable, s_physics;
const PlayerAimPopulations kTestPopulations{
    [] { return int32_t(s_people.size()); },
    [](int32_t row, int32_t* id, Vec3* zones, int32_t) {
        *id = s_people[size_t(row)].id;
        zones[0] = s_people[size_t(row)].centre;
        return int32_t(1);
    },
    [] { return int32_t(s_damageable.size()); },
    [](int32_t i, int32_t* content, Vec3* position) {
        *content = s_damageable[size_t(i)].id;
        *position = s_damageable[size_t(i)].centre;
        return 1;
    },
    [] { return int32_t(s_physics.size()); },
    [](int32_t i, int32_t* ids, Vec3* positions, int32_t) {
        ids[0] = s_physics[size_t(i)].id;
        positions[0] = s_physics[size_t(i)].centre;
        return int32_t(1);
    },
    [](const GameRayHit& hit, int32_t id) { return hit.kind == kGameRayHitOtherBody && hit.objectWords[0] == id ? 1 : 0; },
};

// Puts the stand-in world, the test populations and the aim-assist setting in and takes them out again.
class AimWorld {
public:
    AimWorld() : saved_(g_PlayerAimPopulations), savedAssist_(g_PlayerAimAssist) {
        s_world = &world;
        SetGameRayCastHook(StandInCast);
        g_PlayerAimPopulations = kTestPopulations;
        s_people.clear(), s_damageable.clear(), s_physics.clear();
    }
    ~AimWorld() {
        SetGameRayCastHook(nullptr);
        s_world = nullptr;
        g_PlayerAimPopulations = saved_;
        g_PlayerAimAssist = savedAssist_;
    }
    void Refresh() {
        world.balls.clear();
        for (auto* list : {&s_people, &s_damageable, &s_physics})
            for (const Ball& b : *list) world.balls.push_back(b);
    }
    RayWorld world;

private:
    PlayerAimPopulations saved_;
    int32_t savedAssist_;
};

// --- Geometry -----------------------------------------------------------------------------------------------

TEST(PlayerAimGeometry, HelpersAgreeWithTheirClosedForms) {
    // Distance from a line: the perpendicular, 0 on the line and for a non-finite answer.
    EXPECT_FLOAT_EQ(DistanceToLine(MakeVec3(5, 3, 4), MakeVec3(0, 0, 0), MakeVec3(1, 0, 0)), 5.0f);
    EXPECT_EQ(DistanceToLine(MakeVec3(7, 0, 0), MakeVec3(0, 0, 0), MakeVec3(1, 0, 0)), 0.0f);
    EXPECT_EQ(DistanceToLine(MakeVec3(NAN, 0, 0), MakeVec3(0, 0, 0), MakeVec3(1, 0, 0)), 0.0f);

    // A line through a plane: at t, in the plane when parallel, else stepped back by the line.
    const Vec3 hit = IntersectLinePlane(MakeVec3(0, 0, 0), MakeVec3(1, 1, 0), MakeVec3(1, 0, 0), MakeVec3(10, 0, 0), 4.0f);
    EXPECT_NEAR(hit.x, 10.0f, 1e-4f);
    EXPECT_NEAR(hit.y, 10.0f, 1e-4f);
    const Vec3 inPlane = IntersectLinePlane(MakeVec3(10, 2, 0), MakeVec3(0, 1, 0), MakeVec3(1, 0, 0), MakeVec3(10, 0, 0), 4.0f);
    EXPECT_FLOAT_EQ(inPlane.y, 2.0f);
    const Vec3 off = IntersectLinePlane(MakeVec3(3, 2, 0), MakeVec3(0, 1, 0), MakeVec3(1, 0, 0), MakeVec3(10, 0, 0), 4.0f);
    EXPECT_FLOAT_EQ(off.y, -2.0f);

    // The turn of the aim frame: a x b tilted by the angle towards a and away from b, alike, for any angle; with
    // the axis the frame is built around it.
    const Vec3 a = MakeVec3(0, 0, -1), b = MakeVec3(0, -1, 0);  // a x b = (-1, 0, 0)
    for (const float degrees : {0.0f, 3.0f, 20.0f, -7.5f}) {
        const Vec3 r = RotateAimVector(a, b, false, MakeVec3(0, 0, 0), degrees);
        const float t = std::tan(degrees * kPi / 180.0f);
        EXPECT_NEAR(r.z / -r.x, -t, 1e-4f) << degrees;  // towards a = -z
        EXPECT_NEAR(r.y / -r.x, t, 1e-4f) << degrees;   // away from b = -y
        EXPECT_EQ(r.w, 0.0f);
    }
    const Vec3 axis = Vec3Normalise(MakeVec3(1, 1, 0));
    const Vec3 same = RotateAimVector(a, b, true, axis, 0.0f);
    EXPECT_NEAR(same.x, axis.x, 1e-5f);
    EXPECT_NEAR(same.y, axis.y, 1e-5f);
    const Vec3 tilted = RotateAimVector(a, b, true, axis, 10.0f);
    EXPECT_NEAR(std::acos(Vec3Dot(Vec3Normalise(tilted), axis)) * 180.0f / kPi,
                std::atan(std::sqrt(2.0f) * std::tan(10.0f * kPi / 180.0f)) * 180.0f / kPi, 1e-3f);

    // Projection onto the 640 x 480 screen through a look-at and a 90-degree perspective.
    Matrix4 view, projection;
    BuildLookAtMatrix(MakeVec3(1, 0, 0), view, MakeVec3(0, 0, 0), MakeVec3(0, 0, -1));
    BuildAimPerspective(projection, kPi / 2.0f, 4.0f / 3.0f, 1.0f, 30000.0f);
    const ScreenPoint640 centre = ProjectToScreen640(MakeVec3(100, 0, 0), view, projection);
    EXPECT_EQ(centre.valid, 1);
    EXPECT_NEAR(centre.x, 320.0f, 1e-3f);
    EXPECT_NEAR(centre.y, 240.0f, 1e-3f);
    const ScreenPoint640 upLeft = ProjectToScreen640(MakeVec3(100, 50, -50), view, projection);
    EXPECT_NEAR(upLeft.y, 240.0f - 0.5f * 240.0f, 1e-2f) << "up (-z) is up the screen";
    EXPECT_NEAR(std::fabs(upLeft.x - 320.0f), 0.5f * 0.75f * 320.0f, 1e-2f);
    EXPECT_EQ(ProjectToScreen640(MakeVec3(-100, 0, 0), view, projection).valid, 0) << "behind the eye";
    // The centre window of a 1280 x 720 frame: 52 pixels.
    const float inside = 51.0f / 640.0f * 100.0f / 0.75f, outside = 53.0f / 640.0f * 100.0f / 0.75f;
    EXPECT_TRUE(IsNearScreenCentre(MakeVec3(100, -inside, 0), view, projection));
    EXPECT_FALSE(IsNearScreenCentre(MakeVec3(100, -outside, 0), view, projection));
    EXPECT_FALSE(IsNearScreenCentre(MakeVec3(100, 0, 53.0f / 360.0f * 100.0f), view, projection));
    EXPECT_TRUE(IsNearScreenCentre(MakeVec3(-100, 90, 0), view, projection)) << "behind the eye counts as near";

    // The nearest sample, with the samples' z negated; 0 for none.
    const Vec4 samples[3] = {{0, 0, 50, 0}, {10, 0, -100, 0}, {10, 0, 100, 0}};
    EXPECT_EQ(NearestSamplePoint(MakeVec3(10, 0, -100), samples, 3), 2);
    EXPECT_EQ(NearestSamplePoint(MakeVec3(10, 0, -100), samples, 0), 0);
}

// --- Acquisition -------------------------------------------------------------------------------------------

class PlayerAcquisitionTest : public PlayerFixture {};

TEST_F(PlayerAcquisitionTest, PeopleComeFirstThenObjectsAndEveryCandidateMustBeSeenInRange) {
    const Vec3 eye = MakeVec3(0, 0, -150), aim = MakeVec3(1, 0, 0), muzzle = MakeVec3(40, 20, -140);
    struct Row {
        const char* what;
        std::vector<Ball> people, damageable, physics;
        std::vector<float> walls;
        bool found;
        int32_t kind, id;
        Vec3 reference = MakeVec3(0, 0, -150);  // the eye
    };
    const Row rows[] = {
        {"a person wins over an object nearer the line", {{MakeVec3(2000, 80, -150), 10, 2, 7}},
         {{MakeVec3(2000, 5, -150), 10, 1, 3}}, {}, {}, true, kAimTargetPerson, 7},
        {"the nearest person zone to the line", {{MakeVec3(2000, 80, -150), 10, 2, 7}, {MakeVec3(2500, 30, -150), 10, 2, 9}},
         {}, {}, {}, true, kAimTargetPerson, 9},
        {"a person behind a wall loses to an object in the open", {{MakeVec3(2000, 5, -150), 10, 2, 7}},
         {{MakeVec3(800, 60, -150), 10, 1, 3}}, {}, {1500}, true, kAimTargetContent, 3},
        {"a damageable object wins over a physics object", {}, {{MakeVec3(900, 90, -150), 10, 1, 3}},
         {{MakeVec3(900, 5, -150), 10, 4, 11}}, {}, true, kAimTargetContent, 3},
        {"physics objects last", {}, {}, {{MakeVec3(900, 119, -150), 10, 4, 11}}, {}, true, kAimTargetPhysics, 11},
        {"120 off the line is too far", {}, {}, {{MakeVec3(900, 120, -150), 10, 4, 11}}, {}, false, 0, 0},
        {"nearer than 300 to the reference", {}, {}, {{MakeVec3(290, 0, -150), 10, 4, 11}}, {}, false, 0, 0},
        {"farther than 5000", {}, {}, {{MakeVec3(5100, 0, -150), 10, 4, 11}}, {}, false, 0, 0},
        {"behind the muzzle", {}, {}, {{MakeVec3(20, 100, -150), 5, 4, 11}}, {}, false, 0, 0, MakeVec3(-400, 0, -150)},
        {"in front of the muzzle", {}, {}, {{MakeVec3(60, 100, -150), 5, 4, 11}}, {}, true, kAimTargetPhysics, 11,
         MakeVec3(-400, 0, -150)},
        {"hidden by another candidate", {}, {}, {{MakeVec3(900, 40, -150), 60, 4, 11}, {MakeVec3(1800, 0, -150), 10, 4, 12}},
         {}, true, kAimTargetPhysics, 11},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        AimWorld w;
        s_people = r.people, s_damageable = r.damageable, s_physics = r.physics;
        w.Refresh();
        w.world.wallsX = r.walls;
        Vec4 point{};
        int32_t index = -1, kind = 0;
        EXPECT_EQ(g_Player.FindAimTarget(eye, aim, muzzle, r.reference, point, index, kind), r.found);
        if (!r.found) continue;
        EXPECT_EQ(kind, r.kind);
        EXPECT_EQ(index, r.id);
    }
}

TEST_F(PlayerAcquisitionTest, TargetStatesChooseTheMarkerColours) {
    CActor* guard = CreateNpcActor(ActorType_Cindral, "Guard", 7);
    CActor* passenger = CreateNpcActor(ActorType_Passenger, "Passenger", 8);
    CActor* dead = CreateNpcActor(ActorType_Cindral, "Fallen", 9);
    ASSERT_TRUE(guard && passenger && dead);
    dead->m_fHealth = 0.0f;
    struct Row {
        int32_t kind, id;
        int32_t state;
    } rows[] = {{kAimTargetPerson, 7, 0}, {kAimTargetPerson, 8, 2}, {kAimTargetPerson, 9, 3},
                {kAimTargetPerson, 40, 3}, {kAimTargetPhysics, 1000, 3}, {kGameRayHitStatic, -1, 3}};
    for (const Row& r : rows)
        EXPECT_EQ(Player::GetAimTargetState(AimTargetRecord{r.kind, r.id, {}, -1, {}}), r.state)
            << r.kind << " " << r.id;

    // Colours by state, alpha by the fades; a partial update is held at half alpha and grey.
    struct Colour {
        int32_t id;
        bool full;
        float fade0, fade1;
        int32_t coverState;
        uint32_t modeFlags;
        uint32_t colour0, colour1;
    } colours[] = {
        {7, true, 1.0f, 0.4f, 0, 0, 0xFFFF0000u, 0x66FF0000u},
        {8, true, 1.0f, 1.0f, 0, 0, 0xFF00FF00u, 0xFF00FF00u},
        {9, true, 0.5f, 0.0f, 0, 0, 0x7FFFFFFFu, 0x00FFFFFFu},
        {7, false, 1.0f, 0.25f, 0, 0, 0x80808080u, 0x3FFF0000u},
        {7, true, 1.0f, 1.0f, 58, 0, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {7, true, 1.0f, 1.0f, 58, kModeWeaponRaised, 0xFFFF0000u, 0xFFFF0000u},
    };
    for (const Colour& c : colours) {
        character.currentState = c.coverState;
        g_Player.modeFlags = c.modeFlags;
        g_Player.markerFade[0] = c.fade0, g_Player.markerFade[1] = c.fade1;
        g_Player.UpdateMarkerColours(c.full, AimTargetRecord{kAimTargetPerson, c.id, {}, -1, {}});
        EXPECT_EQ(g_Player.markerColours[0], c.colour0) << c.id << " full " << c.full << " cover " << c.coverState;
        EXPECT_EQ(g_Player.markerColours[1], c.colour1) << c.id << " full " << c.full << " cover " << c.coverState;
    }
}

// The marker's animation begins on the first target it is given and again on each one shown red, keeping that
// target's hit; its pulse runs half a second with the frames' steps and starts over on a red target once run.
TEST_F(PlayerAcquisitionTest, TheMarkersAnimationBeginsOnItsTargetAndPulsesAgainOnARedOne) {
    ASSERT_NE(CreateNpcActor(ActorType_Cindral, "Guard", 7), nullptr);
    const int32_t savedSwitch = g_PlayerMarkerAnimationSwitch;
    g_PlayerMarkerAnimationSwitch = 1;
    const struct {
        const char* what;
        float dt;        // the frame's step before the colours
        int32_t target;  // a person's id, -1 a wall
        int32_t kept;    // the id of the hit the animation holds
        float pulse;
    } frames[] = {
        {"the first target, a wall", 0.0f, -1, -1, 1.0f},
        {"red while it runs: the guard is held, the pulse runs on", 0.25f, 7, 7, 0.5f},
        {"run out, on the wall again: the guard is kept", 0.3f, -1, 7, 0.0f},
        {"red once it has run: it begins again", 0.0f, 7, 7, 1.0f},
    };
    for (const auto& f : frames) {
        g_Player.UpdateMarkerFades(f.dt);
        GameRayHit hit{};
        hit.kind = f.target >= 0 ? kGameRayHitCharacter : kGameRayHitStatic;
        hit.objectWords[0] = f.target;
        hit.point = MakeVec3(800, 0, -150);
        g_Player.UpdateMarkerColours(true, AimTargetOfHit(hit), &hit);
        EXPECT_EQ(g_Player.markerAnimation, 1) << f.what;
        EXPECT_EQ(g_Player.markerAnimationHit.objectWords[0], f.kept) << f.what;
        EXPECT_NEAR(g_Player.MarkerPulse(), f.pulse, 1e-5f) << f.what;
    }
    // Switched off, nothing begins.
    g_PlayerMarkerAnimationSwitch = 0;
    g_Player.markerAnimation = 0;
    g_Player.UpdateMarkerColours(true, AimTargetRecord{kAimTargetPerson, 7, {}, -1, {}});
    EXPECT_EQ(g_Player.markerAnimation, 0);
    EXPECT_EQ(g_Player.MarkerPulse(), 0.0f);
    g_PlayerMarkerAnimationSwitch = savedSwitch;
}

TEST_F(PlayerAcquisitionTest, MarkersFadeInWhileTheWeaponIsRaisedAndOutOtherwise) {
    struct Row {
        uint32_t modeFlags;
        int32_t power;
        float fade0, fade1;  // after 1 s from 0.5 each
    } rows[] = {
        {kModeWeaponRaised, kWaterPowerNone, 1.0f, 1.0f},
        {kModeWeaponRaised | kModePotshot, kWaterPowerNone, 0.0f, 0.4f},
        {kModeWeaponRaised | kModeWaterPowers, 1, 0.0f, 0.0f},
        {kModeWeaponRaised | kModeWaterPowers, 3, 1.0f, 1.0f},
        {0, kWaterPowerNone, 0.0f, 0.0f},
    };
    for (const Row& r : rows) {
        g_Player.modeFlags = r.modeFlags;
        powers.power = r.power;
        g_Player.markerFade[0] = g_Player.markerFade[1] = 0.5f;
        for (int i = 0; i < 10; ++i) g_Player.UpdateMarkerFades(0.1f);
        EXPECT_NEAR(g_Player.markerFade[0], r.fade0, 1e-5f) << r.modeFlags << " power " << r.power;
        EXPECT_NEAR(g_Player.markerFade[1], r.fade1, 1e-5f) << r.modeFlags << " power " << r.power;
    }
}

// In cover the camera's forward must lie on the covered side of the cover's side and normal: within their quadrant
// in a right-hand cover state, outside it in a left-hand one; and it must keep to the camera's pitch window, which
// the climbing states leave open.
TEST_F(PlayerAcquisitionTest, TheCoverAimWindowHoldsTheCameraToTheCoveredSideAndItsPitchWindow) {
    // A wall along +y (the segment from (0, 0) to (0, 1) m), its normal +x.
    CoverSenseResult& r = character.coverBlock.senseResults[kCoverSenseContinual];
    r.start = Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    r.end = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
    r.coverNormal = Vec4{1.0f, 0.0f, 0.0f, 0.0f};
    const Vec4 quadrant{-0.6f, -0.8f, 0.0f, 0.0f}, away{1.0f, 0.0f, 0.0f, 0.0f};
    const Vec4 steepUp{0.2f, 0.0f, -0.98f, 0.0f};  // 78.5 degrees up: past the camera's 75
    const struct {
        const char* what;
        int32_t state;
        uintptr_t surface;
        Vec4 forward;
        bool holds;
    } cases[] = {
        {"out of cover, level", 0, 1, away, true},
        {"out of cover, past the pitch window", 0, 1, steepUp, false},
        {"climbing: no pitch window", 214, 1, steepUp, true},
        {"right-hand cover, inside the quadrant", 59, 1, quadrant, true},
        {"right-hand cover, outside it", 59, 1, away, false},
        {"left-hand cover, inside the quadrant", 58, 1, quadrant, false},
        {"left-hand cover, outside it", 58, 1, away, true},
        {"right-hand cover without a continual result", 59, 0, away, true},
    };
    for (const auto& c : cases) {
        character.currentState = c.state;
        r.surface = c.surface;
        g_Player.cameraForward = c.forward;
        EXPECT_EQ(g_Player.IsInCoverAimWindow(), c.holds) << c.what;
    }
}

// --- The aim target ----------------------------------------------------------------------------------------

class PlayerAimTargetTest : public PlayerMapFixture {
public:
    void SetUp() override {
        PlayerMapFixture::SetUp();
        GiveItems(true);
        // The pistol's spread: 4 degrees at its widest and narrowest.
        const float spread = 4.0f;
        std::memcpy(&log.items[0].words[kItemDefSpecificWord + 6], &spread, 4);
        std::memcpy(&log.items[0].words[kItemDefSpecificWord + 8], &spread, 4);
        camera = GetCurrentGameCamera(*map);
        ASSERT_NE(camera, nullptr);
        camera->SetPosition(MakeVec3(0, 0, -150));
        camera->SetTarget(MakeVec3(100, 0, -150));
        actor->m_vPosition = MakeVec3(60, 40, 0);
        actor->m_vFacing = MakeVec3(1, 0, 0);
        // The renderer shows the same camera.
        savedView = CurrentView;
        BuildLookAtMatrix(camera->GetTarget(), CurrentView.view, camera->GetPosition(), camera->GetUp());
        BuildAimPerspective(CurrentView.projection, Fov(), CurrentView.aspect, 1.0f, 30000.0f);
    }
    void TearDown() override {
        CurrentView = savedView;
        PlayerMapFixture::TearDown();
    }
    float Fov() const { return camera->GetFov() > 0.0f ? camera->GetFov() : CurrentView.fieldOfView; }
    // The held water power aims at its anchor (2500, 0, -150) beyond a wall at x 2000.
    void HoldThePowerAtTheAnchor(AimWorld& w) {
        w.world.wallsX = {2000.0f};
        powers.power = 3;
        g_Player.modeFlags = kModeWaterPowers;
        g_Player.waterPowerFirstTrigger = 0.5f;
        g_Player.anchorPoint = Vec4{2500, 0, -150, 0};
        g_Player.anchorKind = 1;
    }
    // The screen half-extents of a turn of the given degrees seen from the camera.
    void ExpectRing(float degrees, float tolerance) const {
        const float yScale = 1.0f / std::tan(Fov() * 0.5f), t = std::tan(degrees * kPi / 180.0f);
        EXPECT_NEAR(g_Player.spreadRadiusY, 0.5f * 240.0f * t * yScale, tolerance);
        EXPECT_NEAR(g_Player.spreadRadiusX, 0.5f * 320.0f * t * yScale / CurrentView.aspect, tolerance);
    }
    ZWCameraObject* camera = nullptr;
    KLViewState savedView;
};

TEST_F(PlayerAimTargetTest, TheSpreadRingAndJitterFollowTheCameraTheMuzzleAndTheDistance) {
    struct Row {
        const char* what;
        int32_t state;   // the character's behaviour state: 58 in cover
        float wallX;     // the wall the aim meets
        float degrees;   // the expected turn of the ring: half the spread, scaled below 1000 units
        float tolerance;
    } rows[] = {
        {"in cover, far: half the spread", 58, 2000.0f, 2.0f, 1e-2f},
        {"in cover, 500 away: scaled by the distance", 58, 500.0f, 1.0f, 1e-2f},
        {"from the muzzle, far", 0, 3000.0f, 2.0f, 0.4f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        AimWorld w;
        w.world.wallsX = {r.wallX};
        character.currentState = r.state;
        ASSERT_EQ(character.IsInCover() != 0, r.state == 58);
        for (int i = 0; i < 20; ++i) {
            g_Player.UpdateAimTarget();
            EXPECT_EQ(g_Player.crosshairX, 320.0f);
            EXPECT_EQ(g_Player.crosshairY, 240.0f);
            const float jitter = 2.0f * r.degrees / 2.0f;  // half the (scaled) spread either way
            EXPECT_LE(std::fabs(g_Player.aimJitterX), jitter + 1e-4f);
            EXPECT_LE(std::fabs(g_Player.aimJitterY), jitter + 1e-4f);
        }
        EXPECT_EQ(g_Player.aimRayHit, 1);
        EXPECT_NEAR(g_Player.aimHit.point.x, r.wallX, 1e-2f);
        EXPECT_EQ(w.world.casts, r.state == 58 ? 20 : 40) << "the muzzle ray is not cast from cover";
        ExpectRing(r.degrees, r.tolerance);
    }
}

TEST_F(PlayerAimTargetTest, APersonInTheOpenIsLockedAndOneBehindCoverIsNot) {
    CActor* guard = CreateNpcActor(ActorType_Cindral, "Guard", 7);
    ASSERT_NE(guard, nullptr);
    struct Row {
        const char* what;
        float personY;  // off the aim line
        std::vector<float> walls;
        int32_t assist;
        int32_t lockActive, lockSeen, lockKind, lockId;
        uint32_t colour;
    } rows[] = {
        {"on the line: locked at once", 0.0f, {}, 0, 1, 0, kGameRayHitCharacter, 7, 0xFFFF0000u},
        {"near the line: found by the search", 60.0f, {3000.0f}, 0, 1, 1, kAimTargetPerson, 7, 0xFFFF0000u},
        {"behind a wall", 60.0f, {1500.0f}, 0, 0, 0, 0, 0, 0xFFFFFFFFu},
        {"aim assist off", 0.0f, {}, 2, 0, 0, 0, 0, 0xFFFF0000u},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        AimWorld w;
        g_PlayerAimAssist = r.assist;
        s_people = {{MakeVec3(2000, r.personY, -150), 15, kGameRayHitCharacter, 7}};
        w.Refresh();
        w.world.wallsX = r.walls;
        g_Player.modeFlags = kModeWeaponRaised;
        g_Player.markerFade[0] = g_Player.markerFade[1] = 1.0f;
        g_Player.lockActive = 0;
        g_Player.UpdateAimTarget();
        EXPECT_EQ(g_Player.lockActive, r.lockActive);
        EXPECT_EQ(g_Player.lockSeen, r.lockSeen);
        if (r.lockActive) {
            EXPECT_EQ(g_Player.lockKind, r.lockKind);
            EXPECT_EQ(g_Player.lockId, r.lockId);
        }
        EXPECT_EQ(g_Player.markerColours[0], r.colour);
    }
}

// From cover, a lock the search finds is dropped, seen flag and all, when the muzzle's ray to it meets the content item
// her cover lies along; another item is locked.
TEST_F(PlayerAimTargetTest, ALockOnTheContentSheTakesCoverAtIsDropped) {
    CoverSenseResult& cover = character.coverBlock.senseResults[kCoverSenseContinual];
    for (const int32_t coverId : {5, 3}) {
        SCOPED_TRACE(coverId);
        AimWorld w;
        w.world.wallsX = {3000.0f};
        s_damageable = {{MakeVec3(2000, 60, -150), 15, kGameRayHitContent, 3}};
        w.Refresh();
        character.currentState = 58;
        cover.surface = 1;
        cover.surfaceKind = kCoverSourceContent;
        cover.surfaceId = coverId;
        g_Player.modeFlags = kModeWeaponRaised;
        g_Player.lockActive = g_Player.lockSeen = 0;
        g_Player.UpdateAimTarget();
        const bool own = coverId == 3;
        EXPECT_EQ(g_Player.lockActive, own ? 0 : 1);
        EXPECT_EQ(g_Player.lockSeen, own ? 0 : 1);
        EXPECT_EQ(g_Player.aimHit.kind, own ? kGameRayHitStatic : kGameRayHitContent) << "the camera's hit is kept";
    }
}

TEST_F(PlayerAimTargetTest, TheHeldWaterPowerAimsAtItsAnchorInRed) {
    AimWorld w;
    HoldThePowerAtTheAnchor(w);
    g_Player.markerFade[0] = 1.0f, g_Player.markerFade[1] = 0.5f;
    g_Player.UpdateAimTarget();
    EXPECT_EQ(w.world.casts, 1) << "one ray instead of the two aim rays";
    EXPECT_NEAR(g_Player.aimHit.point.x, 2000.0f, 1e-2f);
    EXPECT_EQ(g_Player.markerColours[0], 0xFFFF0000u);
    EXPECT_EQ(g_Player.markerColours[1], 0x7FFF0000u);
    // Without an anchor the markers go out.
    g_Player.anchorKind = 0;
    g_Player.UpdateAimTarget();
    EXPECT_EQ(g_Player.markerFade[0], 0.0f);
    EXPECT_EQ(g_Player.markerColours[0] >> 24, 0u);
}

// The aim's rays start at the muzzle: the weapon where her right hand holds it (here the hand of a figure at rest, 30
// ahead, 15 to her right and 130 up, as no pose sample is taken), else 30 ahead and 140 up; the held power's ray to
// its anchor shows it where it meets the wall at x 2000.
TEST_F(PlayerAimTargetTest, TheAimStartsAtTheWeaponInHerHand) {
    AimWorld w;
    HoldThePowerAtTheAnchor(w);
    const auto hitAlong = [](const Vec3& m) {
        const float t = (2000.0f - m.x) / (2500.0f - m.x);
        return MakeVec3(2000.0f, m.y - t * m.y, m.z + t * (-150.0f - m.z));
    };
    CharacterController& c = *actor->character->controller;
    const int32_t savedHand = c.handBones[1];
    for (const bool inHand : {false, true}) {
        SCOPED_TRACE(inHand ? "the weapon in her hand" : "no weapon in her hand");
        c.handBones[1] = inHand ? 3 : -1;
        if (inHand) c.BindPartModel(91);
        g_Player.UpdateAimTarget();
        const Vec3 e = hitAlong(inHand ? MakeVec3(90, 55, -130) : MakeVec3(90, 40, -140));
        EXPECT_NEAR(g_Player.aimHit.point.y, e.y, 1e-2f);
        EXPECT_NEAR(g_Player.aimHit.point.z, e.z, 1e-2f);
    }
    c.UnbindPartModel(91);
    c.handBones[1] = savedHand;
}

// --- The aim path ------------------------------------------------------------------------------------------

class PlayerAimPathTest : public PlayerFixture {};

// The flight's closed form: the launch speed from the pitch, metres a second into game units, gravity down (+z).
Vec3 Flight(const Vec3& start, float yaw, float pitch, float t) {
    const float s = std::sin(pitch * kPi / 180.0f), v = s <= 0.5f ? 10.0f : 10.0f + 5.0f * (s - 0.5f);
    const float y = yaw * kPi / 180.0f;
    return MakeVec3(start.x + 100.0f * std::sin(y) * v * t, start.y - 100.0f * std::cos(y) * v * t,
                    start.z - 100.0f * s * v * t + 490.0f * t * t);
}

TEST_F(PlayerAimPathTest, TheRawPathEndsOnTheBallisticPointOrWhereItStrikes) {
    const Vec3 start = MakeVec3(100, 200, -150);
    struct Row {
        float yaw, pitch, floorZ;
        int32_t count;  // -1: where the floor is crossed
    } rows[] = {{90, 30, 1e9f, 256}, {0, 80, 1e9f, 256}, {200, 10, 1e9f, 256}, {45, 30, 0.0f, -1},
                {90, 0, -149.8f, 1}};
    powers.power = 3;
    for (const Row& r : rows) {
        AimWorld w;
        w.world.floorZ = r.floorZ;
        g_Player.aimYaw = r.yaw, g_Player.aimPitch = r.pitch;
        const float s = std::sin(r.pitch * kPi / 180.0f), v = s <= 0.5f ? 10.0f : 10.0f + 5.0f * (s - 0.5f);
        const Vec3 velocity = MakeVec3(std::sin(r.yaw * kPi / 180.0f) * v, -std::cos(r.yaw * kPi / 180.0f) * v, s * v);
        g_Player.ComputeAimPath(start, true, velocity);
        Vec4 end{};
        ASSERT_TRUE(g_Player.GetAimTargetPoint(end));
        if (r.count == 256) {
            EXPECT_EQ(g_Player.aimPathCount, 256);
            const Vec3 e = Flight(start, r.yaw, r.pitch, 255.0f / 30.0f);
            EXPECT_NEAR(end.x, e.x, 0.05f) << r.yaw << " " << r.pitch;
            EXPECT_NEAR(end.y, e.y, 0.05f) << r.yaw << " " << r.pitch;
            EXPECT_NEAR(end.z, e.z, 0.5f) << r.yaw << " " << r.pitch;
        } else if (r.count == 1) {
            EXPECT_EQ(g_Player.aimPathCount, 1) << "a strike in the first segment keeps the start";
            EXPECT_EQ(end.x, start.x);
        } else {
            // The last kept sample is the one before the floor; the flight after it crosses the floor.
            const int32_t n = g_Player.aimPathCount;
            ASSERT_GT(n, 1);
            ASSERT_LT(n, 256);
            const Vec3 last = Flight(start, r.yaw, r.pitch, float(n - 1) / 30.0f);
            EXPECT_NEAR(end.z, last.z, 0.5f);
            EXPECT_LT(end.z, r.floorZ);
            EXPECT_GE(Flight(start, r.yaw, r.pitch, float(n) / 30.0f).z, r.floorZ);
        }
    }
}

TEST_F(PlayerAimPathTest, AThrowIsResampledEveryHundredUnitsAndTheAimModeSwitchesCleanly) {
    AimWorld w;
    w.world.floorZ = 0.0f;
    powers.power = kWaterPowerNone;
    actor->m_vLook = MakeVec3(0, 1, 0);
    g_Player.SetThrowAimMode(1);
    EXPECT_TRUE(g_Player.modeFlags & kModeThrowPath);
    EXPECT_FLOAT_EQ(g_Player.aimYaw, 180.0f);
    EXPECT_FLOAT_EQ(g_Player.aimPitch, 30.0f);
    g_Player.aimYaw = 100.0f;
    g_Player.SetThrowAimMode(1);
    EXPECT_FLOAT_EQ(g_Player.aimYaw, 100.0f) << "on again changes nothing";
    const Vec3 start = MakeVec3(0, 0, -150);
    const float s = 0.5f, v = 10.0f;
    g_Player.ComputeAimPath(start, false, MakeVec3(std::sin(1.745329f) * v, -std::cos(1.745329f) * v, s * v));
    const int32_t n = g_Player.aimPathCount;
    ASSERT_GT(n, 3);
    EXPECT_EQ(n, int32_t(g_Player.aimPathLength / 100.0f) + 1);
    for (int32_t i = 0; i + 1 < n; ++i) {
        const Vec4 a = g_Player.aimPath[i], b = g_Player.aimPath[i + 1];
        const float d = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
        EXPECT_LE(d, 100.0f + 1e-3f);
        EXPECT_GT(d, 95.0f);
        EXPECT_EQ(b.w, 0.0f);
    }
    // The remote target stands in for the path while remote targeting is on.
    g_Player.modeFlags |= kModeRemoteTarget;
    g_Player.remoteTarget = Vec4{7, 8, 9, 0};
    Vec4 end{};
    ASSERT_TRUE(g_Player.GetAimTargetPoint(end));
    EXPECT_EQ(end.x, 7.0f);
    g_Player.modeFlags &= ~uint32_t(kModeRemoteTarget);
    g_Player.aimPathPhase = 0.5f;
    g_Player.SetThrowAimMode(0);
    EXPECT_EQ(g_Player.aimPathCount, 0);
    EXPECT_EQ(g_Player.aimPathPhase, 0.0f);
    EXPECT_FALSE(g_Player.GetAimTargetPoint(end));
}

// --- The remote target -------------------------------------------------------------------------------------

class PlayerRemoteTargetTest : public PlayerMapFixture {};

TEST_F(PlayerRemoteTargetTest, TheMarkerFollowsTheFloorAndTheWaterAndRisesWhileCharged) {
    struct Row {
        const char* what;
        Vec3 player;
        float trigger;
        float groundAfter;  // remoteGround once the trigger is 0
        float zAfter;       // after 1 s from z 0 in steps of 0.1 s
    } rows[] = {
        // Room 1 has no water: the floor (0).
        {"over room 1's floor", MakeVec3(100, 200, 0), 0.0f, 0.0f, 0.0f},
        // Room 3 holds water 80 deep: 10 under its surface.
        {"over room 3's water", MakeVec3(850, 200, 0), 0.0f, -70.0f, -70.0f},
        // Charged fully: 600 above the ground, climbing at 500 a second.
        {"charged over room 1", MakeVec3(100, 200, 0), 1.0f, 0.0f, -500.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        actor->m_vPosition = r.player;
        actor->m_vFacing = MakeVec3(1, 0, 0);
        g_Player.modeFlags = 0;
        g_Player.SetRemoteTargetMode(1);
        EXPECT_NEAR(g_Player.remoteDistance, kRemoteDistanceMin + 200.0f, 1e-4f);
        EXPECT_NEAR(g_Player.remoteTarget.x, r.player.x + kRemoteDistanceMin + 200.0f, 1e-3f);
        g_Player.remoteTarget.z = 0.0f;
        g_Player.remoteRise = 0.0f;
        g_Player.waterPowerFirstTrigger = 0.0f;
        g_Player.FollowRemoteTarget(0.0f, 0.0f, MakeVec3(1, 0, 0));
        EXPECT_NEAR(g_Player.remoteGround, r.groundAfter, 1e-3f);
        g_Player.waterPowerFirstTrigger = r.trigger;
        for (int i = 0; i < 10; ++i) g_Player.FollowRemoteTarget(0.1f, g_Player.remoteTarget.z, MakeVec3(1, 0, 0));
        EXPECT_NEAR(g_Player.remoteTarget.z, r.zAfter, 0.5f);
        if (r.trigger > 0.0f) {
            EXPECT_FLOAT_EQ(g_Player.remoteRise, 1.0f);
        }
        g_Player.SetRemoteTargetMode(0);
        EXPECT_FALSE(g_Player.modeFlags & kModeRemoteTarget);
    }
}

TEST_F(PlayerRemoteTargetTest, TheMarkerStopsAtItsRangeLimits) {
    actor->m_vPosition = MakeVec3(100, 200, 0);
    actor->m_vFacing = MakeVec3(1, 0, 0);
    g_Player.SetRemoteTargetMode(1);
    // Beyond the maximum with no push: the distance stays the target's own.
    g_Player.remoteTarget = Vec4{100 + kRemoteDistanceMax + 50.0f, 200, 0, 0};
    Vec3 dir = g_Player.SteerRemoteTarget(0.1f);
    EXPECT_NEAR(g_Player.remoteDistance, kRemoteDistanceMax + 50.0f, 1e-2f);
    EXPECT_NEAR(dir.x, 1.0f, 1e-5f);
    EXPECT_NEAR(g_Player.remoteHeading, 0.0f, 1e-4f);
    // Pulled in below the minimum while Movement is not pushed forward: it stays where the player put it.
    g_Player.remoteTarget = Vec4{100 + kRemoteDistanceMin - 40.0f, 200, 0, 0};
    g_Player.SteerRemoteTarget(0.1f);
    EXPECT_NEAR(g_Player.remoteDistance, kRemoteDistanceMin - 40.0f, 1e-2f);
    // Outside remote targeting the marker sits ahead along the facing at the minimum + 200.
    g_Player.SetRemoteTargetMode(0);
    actor->m_vFacing = MakeVec3(0, 1, 0);
    dir = g_Player.SteerRemoteTarget(0.1f);
    EXPECT_NEAR(dir.y, 1.0f, 1e-5f);
    EXPECT_NEAR(g_Player.remoteDistance, kRemoteDistanceMin + 200.0f, 1e-4f);
    EXPECT_NEAR(g_Player.remoteHeading, 90.0f, 1e-3f);
}

// With the mouse (control scheme 1) the marker turns and moves by the mouse's look scaled by the options'
// sensitivity s, 30 / s / 12: at s 2.5 as far as the pad's formula gives, at 1 two and a half times as far.
TEST_F(PlayerRemoteTargetTest, TheMouseSteersItByTheOptionsSensitivity) {
    MakeActionSets();
    g_InputActionMap.EnableActionSet(PlayerActionSetNumber(kSetInGame), 1);
    const InputPointerAndMouseSettings savedMouse = InputPointerAndMouseState;
    actor->m_vPosition = MakeVec3(100, 200, 0);
    actor->m_vFacing = MakeVec3(1, 0, 0);
    g_InputActionMap.SetControlScheme(1);
    g_InputActionMap.mouseDx = 4;
    const float lookX = PlayerActionValue(kSetInGame, kInLook).x;
    ASSERT_NE(lookX, 0.0f) << "the mouse's look";
    auto turned = [&](float sensitivity) {
        InputPointerAndMouseState.mouseSensitivity[0] = InputPointerAndMouseState.mouseSensitivity[1] = sensitivity;
        g_Player.SetRemoteTargetMode(1);
        g_Player.remoteAngle = 0.0f;
        g_Player.SteerRemoteTarget(0.1f);
        const float angle = g_Player.remoteAngle;
        g_Player.SetRemoteTargetMode(0);
        return angle;
    };
    EXPECT_NEAR(turned(2.5f), lookX * 90.0f * 0.1f, 1e-4f);
    EXPECT_NEAR(turned(1.0f), 2.5f * lookX * 90.0f * 0.1f, 1e-4f);
    InputPointerAndMouseState = savedMouse;
    g_InputActionMap.mouseDx = 0;
    g_InputActionMap.SetControlScheme(0);
}

}  // namespace
