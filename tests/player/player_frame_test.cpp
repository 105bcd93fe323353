// The player's frame: the fixed order of its steps on the timeline and where a frozen frame, a missing actor, a
// world not yet resident and a dead player stop it; the countdown; the camera kick of a hit, the death callback
// and the resumed play input; and the ceiling and head-line probes on a generated act.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/core/timeline.h"
#include "app/input.h"
#include "camera/camera_shake.h"
#include "game/checkpoint.h"
#include "game/game_ray_cast.h"
#include "physics/body_records.h"
#include "player/player_input.h"
#include "tests/player/player_test_support.h"
#include "tests/character/character_test_graphs.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/physics/phys_world.h"
#include "platform/physics/phys_body.h"
#include "app/core/world_axes.h"
#include "world/device_items.h"
#include "world/sections/map_data_store.h"
#include "world/spatial/map_ray.h"
#include "world/streaming/door_scanners.h"

namespace {

std::vector<std::string> MarkersOfThisThread() {
    std::vector<std::string> names;
    ThreadTimeline* t = ThreadTimeline::Current();
    ThreadTimeline::Marker m;
    for (int i = 0; t && t->GetMarker(i, &m); ++i) names.push_back(m.name);
    return names;
}

// Every step of a frame that runs to its end, with both aim modes on, in the frame's order.
const std::vector<std::string> kAllSteps = {
    "Player:Hints", "Player:Countdown", "Player:CarriedLight", "Player:WaterMotion", "Player:PendingDoor",
    "Player:Torch", "Player:Targets", "Player:LootPanel", "Player:CameraForward",
    "Player:CoverAimTime", "Player:CoverIdle", "Player:WaterTimers", "Player:SwimCover", "Player:Input",
    "Player:PlacedDevices", "Player:ThrowableAim", "Player:PowerAim", "Player:PowerShotAim",
    "Player:DamageOverTime", "Player:HealthRegen", "Player:WeaponReady", "Player:MarkerFades", "Player:AimTarget",
    "Player:ReachQueries", "Player:WaterPowers", "Player:LookEvent", "Player:StateVibration",
    "Player:HeldItemEvents", "Player:PickupSounds", "Player:BreathingMask", "Player:Bubbles", "Player:NearestAlly",
    "Player:AirGauge", "Player:RestoreState", "Player:Contacts", "Player:FloatingCoverHints", "Player:UseTimeout"};

// The steps up to and including the named one.
std::vector<std::string> StepsThrough(const char* last) {
    auto end = std::find(kAllSteps.begin(), kAllSteps.end(), last);
    EXPECT_NE(end, kAllSteps.end()) << last;
    return std::vector<std::string>(kAllSteps.begin(), end == kAllSteps.end() ? end : end + 1);
}

class PlayerFrameTest : public PlayerFixture {
public:
    void SetUp() override {
        PlayerFixture::SetUp();
        MakeActionSets();
        savedWorldReady = WorldReadyFlag;
        WorldReadyFlag = 1;
        g_Player.modeFlags = kModeThrowAim | kModeThrowPath;
        ThreadTimeline::SetOn(true);
    }
    void TearDown() override {
        ThreadTimeline::SetOn(false);
        WorldReadyFlag = savedWorldReady;
        g_ScannerBeams.inUseCount = 0;
        g_InputActionMap.Reset();
        PlayerFixture::TearDown();
    }
    // One frame between two marks of the test's own: the frame's steps, the test's mark again after them.
    std::vector<std::string> Frame() {
        ThreadTimeline::NewFrame();
        ThreadTimeline::Mark("Test");
        g_Player.Update(1.0f);
        std::vector<std::string> m = MarkersOfThisThread();
        EXPECT_FALSE(m.empty());
        EXPECT_EQ(m.front(), "Test");
        EXPECT_EQ(m.back(), "Test") << "the enclosing phase resumes after the frame";
        if (m.size() < 2) return {};
        return std::vector<std::string>(m.begin() + 1, m.end() - 1);
    }
    int32_t savedWorldReady = 0;
};

TEST_F(PlayerFrameTest, TheStepsRunInTheirFixedOrderAndStopWhereTheFrameSays) {
    EXPECT_EQ(Frame(), kAllSteps);
    struct Case {
        const char* name;
        void (*set)(PlayerFrameTest&);
        std::vector<std::string> steps;
    };
    std::vector<std::string> notPaused = kAllSteps;
    notPaused.erase(std::find(notPaused.begin(), notPaused.end(), "Player:ReachQueries"));
    std::vector<std::string> plain = kAllSteps;
    for (const char* aim : {"Player:ThrowableAim", "Player:PowerShotAim"})
        plain.erase(std::find(plain.begin(), plain.end(), aim));
    std::vector<std::string> dead = StepsThrough("Player:BreathingMask");
    dead.push_back("Player:Death");
    const Case cases[] = {
        {"frozen: the hints only", [](PlayerFrameTest&) { FrontEndWords.playerFreeze = 1; }, {"Player:Hints"}},
        {"no actor: up to the pending door", [](PlayerFrameTest&) { g_Player.actor = nullptr; },
         StepsThrough("Player:PendingDoor")},
        {"world not ready: up to the torch", [](PlayerFrameTest&) { WorldReadyFlag = 0; },
         StepsThrough("Player:Torch")},
        {"paused last frame: no reach queries", [](PlayerFrameTest&) { FrontEndWords.pausedLastFrame = 1; },
         notPaused},
        {"no aim modes: no aim steps", [](PlayerFrameTest&) { g_Player.modeFlags = 0; }, plain},
        {"dead: up to the death step", [](PlayerFrameTest& t) { t.actor->m_fHealth = 0.0f; }, dead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrontEndWords = {};
        WorldReadyFlag = 1;
        g_Player.actor = actor;
        actor->m_fHealth = 1.0f;
        g_Player.modeFlags = kModeThrowAim | kModeThrowPath;
        c.set(*this);
        const uint32_t flags = g_Player.modeFlags;
        // Twice: a dead player stops at the death step every frame (the death's own steps clear the mode flags,
        // which the aim steps read; given them back, the frame is the same).
        EXPECT_EQ(Frame(), c.steps);
        g_Player.modeFlags = flags;
        EXPECT_EQ(Frame(), c.steps);
    }
}

TEST_F(PlayerFrameTest, StepsAfterAStopChangeNothing) {
    // A frozen frame runs no timer; a frame without a resident world leaves the aim spring and the air gauge.
    g_Player.timedValue = 1;
    g_Player.timedValueLeft = g_Player.timedValueTotal = 1.0f;
    FrontEndWords.playerFreeze = 1;
    Frame();
    EXPECT_EQ(g_Player.timedValueLeft, 1.0f);
    EXPECT_EQ(powers.colourScale, -2.0f) << "the colour was not touched";
    FrontEndWords.playerFreeze = 0;
    WorldReadyFlag = 0;
    g_Player.airGauge = 0.5f;
    g_Player.cameraForward = Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    Frame();
    EXPECT_LT(g_Player.timedValueLeft, 1.0f) << "the countdown runs before the stop";
    EXPECT_EQ(g_Player.airGauge, 0.5f);
    EXPECT_EQ(g_Player.cameraForward.x, 0.0f);
    WorldReadyFlag = 1;
    Frame();
    EXPECT_GT(g_Player.airGauge, 0.5f);
    EXPECT_EQ(g_Player.cameraForward.x, 1.0f) << "no camera: (1, 0, 0)";
}

TEST_F(PlayerFrameTest, TheCountdownHoldsWhileAScannerChecksAndHurtsAtItsEnd) {
    g_Player.timedValue = 3;
    g_Player.timedValueTotal = 2.0f;
    g_Player.timedValueLeft = 1.0f;
    // An access check under way (a beam of mode 1) holds the countdown; its colour still shows.
    g_ScannerBeams.inUseCount = 1;
    g_ScannerBeams.inUse[0] = 0;
    g_ScannerBeams.beams[0].mode = 1;
    g_Player.Update(3.0f);
    EXPECT_EQ(g_Player.timedValueLeft, 1.0f);
    EXPECT_FLOAT_EQ(powers.colourScale, 0.5f);
    g_ScannerBeams.inUseCount = 0;
    g_Player.Update(15.0f);  // half a second
    EXPECT_NEAR(g_Player.timedValueLeft, 0.5f, 1e-5f);
    EXPECT_NEAR(powers.colourScale, 0.75f, 1e-5f);
    EXPECT_EQ(actor->m_fHealth, 1.0f);
    g_Player.Update(30.0f);
    EXPECT_EQ(g_Player.timedValueLeft, 0.0f);
    EXPECT_EQ(powers.colourScale, 1.0f);
    EXPECT_TRUE(actor->IsDead()) << "a kind-3 countdown at its end deals a full hit";
    g_Player.timedValue = 0;
    g_Player.Update(1.0f);
    EXPECT_EQ(powers.colourScale, -1.0f) << "no countdown: no colour";
}

// --- The death callback and the resumed input ------------------------------------------------------

int s_streamStops = 0;

TEST_F(PlayerFrameTest, ThePlayersDeathCallbackGoesToTheDeathStateOnce) {
    g_PlayerServices.stopStreamsOnDeath = [] { ++s_streamStops; };
    const float savedCheckpoint = CurrentCheckpointNumber;
    struct Row {
        float checkpoint;
        int32_t earlyStage;
    };
    for (const Row r : {Row{1.0f, 0}, Row{1.2f, 1}, Row{2.5f, 1}}) {
        SCOPED_TRACE(r.checkpoint);
        s_streamStops = 0;
        FrontEndState = kStatePlay;
        FrontEndWords = {};
        CurrentCheckpointNumber = r.checkpoint;
        actor->m_fHealth = 0.5f;
        actor->deathCallback = [](CActor&) { Player::OnPlayerDeath(); };
        actor->ChangeHealth(-0.25f, 100);
        EXPECT_EQ(FrontEndState, kStatePlay) << "alive";
        actor->ChangeHealth(-0.5f, 200);
        EXPECT_EQ(FrontEndState, kStateDeath);
        EXPECT_EQ(FrontEndWords.deathEarlyStage, r.earlyStage);
        EXPECT_FLOAT_EQ(FrontEndWords.deathRestartTime, float(GameClock.load()) / 100.0f + 2.0f);
        EXPECT_EQ(s_streamStops, 1);
        actor->ChangeHealth(-0.5f, 300);
        actor->TakeDamage(1.0f, kDamageDirect);
        EXPECT_EQ(s_streamStops, 1) << "a dead actor does not die again";
    }
    CurrentCheckpointNumber = savedCheckpoint;
    FrontEndState = kStatePlay;
}

int s_movieResumes = 0;

TEST_F(PlayerFrameTest, ResumedPlayInputGoesBackToPlayAndKeepsHeldActions) {
    s_movieResumes = 0;
    g_PlayerServices.resumePlayMovies = [] { ++s_movieResumes; };
    FrontEndState = kStatePauseFirst;
    g_Player.interactionMode = 4;
    Player::ResumePlayInput();
    EXPECT_EQ(FrontEndState, kStatePlay);
    EXPECT_EQ(g_Player.interactionMode, 3);
    EXPECT_EQ(s_movieResumes, 1);
}

// --- The camera kick of a hit --------------------------------------------------------------------------

class PlayerCameraKickTest : public PlayerMapFixture {};

TEST_F(PlayerCameraKickTest, TheKickIsScaledByTheCameraShownAndTurnedIntoItsView) {
    struct Row {
        const char* name;
        bool gun;
        uint32_t modeFlags;
        Vec3 impulse;
        float yaw, pitch;  // the buffeting's velocities after one kick of strength 1
    };
    // The camera looks along +y: a hit from behind it (+y) pitches the view, one from the side turns it.
    const Row rows[] = {
        {"chase camera, from behind", false, 0, MakeVec3(0.0f, 1.0f, 0.0f), 0.0f, -15.0f},
        {"chase camera, weapon raised", false, kModeWeaponRaised, MakeVec3(0.0f, 1.0f, 0.0f), 0.0f, -5.0f},
        {"chase camera, from ahead", false, 0, MakeVec3(0.0f, -1.0f, 0.0f), 0.0f, 15.0f},
        {"chase camera, from the left", false, 0, MakeVec3(-1.0f, 0.0f, 0.0f), 15.0f, 0.0f},
        {"chase camera, from the right", false, 0, MakeVec3(1.0f, 0.0f, 0.0f), -15.0f, 0.0f},
        {"gun camera, from behind", true, 0, MakeVec3(0.0f, 1.0f, 0.0f), 0.0f, -10.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_GE(r.gun ? UseGunCam(*map) : Use3rdPersonCam(*map, 0.0f), 0);
        ZWCameraObject* camera = GetCurrentGameCamera(*map);
        ASSERT_NE(camera, nullptr);
        camera->SetPosition(MakeVec3(100.0f, 100.0f, -150.0f));
        camera->SetTarget(MakeVec3(100.0f, 300.0f, -150.0f));
        auto* buffeting = dynamic_cast<QenCameraBuffeting*>(camera->FindFragment(QenCameraBuffeting::kFragmentId));
        ASSERT_NE(buffeting, nullptr);
        buffeting->active = 0;
        g_Player.modeFlags = r.modeFlags;
        g_Player.AddCameraKick(r.impulse, 1.0f);
        EXPECT_EQ(buffeting->active, 1);
        EXPECT_NEAR(buffeting->yawVelocity, r.yaw, 1e-4f);
        EXPECT_NEAR(buffeting->pitchVelocity, r.pitch, 1e-4f);
        EXPECT_FLOAT_EQ(buffeting->springRate, 0.1f);
    }
    // A second kick adds to the running motion.
    ZWCameraObject* camera = GetCurrentGameCamera(*map);
    auto* buffeting = dynamic_cast<QenCameraBuffeting*>(camera->FindFragment(QenCameraBuffeting::kFragmentId));
    g_Player.AddCameraKick(MakeVec3(0.0f, 1.0f, 0.0f), 1.0f);
    EXPECT_NEAR(buffeting->pitchVelocity, -20.0f, 1e-4f);
}

// Her character given the authored ragdoll for a test, its bodies placed by hand; her own character back at the end.
class HerRagdoll {
public:
    explicit HerRagdoll(CActor& a) : actor(a) {
        CharacterController::ClearRagdollTemplates();
        std::string error;
        file = LoadBehaviourDataFile(BehaviourDataPath(kPlayerRagdollFile), error);
        world = PhysWorld::Create(PhysWorldSettings{});
        rag.graphSet = kGraphSetPlayer;
        rag.physicsWorld = world;
        ready = file && rag.SetUpRagdollFrom(file->FindObject<BhvRagdollInstance>()) == 1;
        own = actor.character->controller;
        actor.character->controller = &rag;
    }
    ~HerRagdoll() {
        actor.character->controller = own;
        owned.reset();  // the ragdoll's bodies go before their world
        PhysWorld::Destroy(world);
        CharacterController::ClearRagdollTemplates();
    }
    bool Put(int32_t bone, const Vec3& at) {
        PhysRigidBody* b = bone >= 0 ? rag.GetRagdollBodyOfBone(bone) : nullptr;
        if (b) b->SetTransform(At(at));
        return b != nullptr;
    }
    void PutAll(const Vec3& at) {
        for (int i = 0; i < rag.GetRagdollInstance()->RigidBodyCount(); ++i) rag.GetRagdollInstance()->RigidBody(i)->SetTransform(At(at));
    }
    static PhysTransform At(const Vec3& at) {
        PhysTransform t;
        t.position = GameToPhysics(at);
        t.rotation = Vec4{0, 0, 0, 1};
        return t;
    }
    CActor& actor;
    BhvRef<BhvResource> file;
    PhysWorld* world = nullptr;
    std::unique_ptr<CharacterController> owned = std::make_unique<CharacterController>();
    CharacterController& rag = *owned;
    CharacterController* own = nullptr;
    bool ready = false;
};

struct LookEvent {
    int32_t kind, code;
    Vec3 point;
};
std::vector<LookEvent> s_lookEvents;

TEST_F(PlayerCameraKickTest, TheLookEventPointsAMetreFromTheHeadAlongTheView) {
    s_lookEvents.clear();
    g_PlayerServices.controllerEvent = [](CActor*, int32_t kind, int32_t code, const Vec3& p) {
        s_lookEvents.push_back({kind, code, p});
    };
    ASSERT_GE(Use3rdPersonCam(*map, 0.0f), 0);
    ZWCameraObject* camera = GetCurrentGameCamera(*map);
    ASSERT_NE(camera, nullptr);
    actor->m_vPosition = MakeVec3(200.0f, 200.0f, 0.0f);
    camera->SetPosition(MakeVec3(100.0f, 100.0f, -150.0f));
    camera->SetTarget(MakeVec3(100.0f, 300.0f, -150.0f));
    g_Player.SendLookEvent();
    ASSERT_EQ(s_lookEvents.size(), 1u);
    EXPECT_EQ(s_lookEvents[0].kind, 4);
    EXPECT_EQ(s_lookEvents[0].code, 31);
    EXPECT_NEAR(s_lookEvents[0].point.x, 200.0f, 1e-3f);
    EXPECT_NEAR(s_lookEvents[0].point.y, 300.0f, 1e-3f);
    EXPECT_NEAR(s_lookEvents[0].point.z, -170.0f, 1e-3f) << "from the head, 1.7 m up";
    // With her ragdoll the point is a metre from her head's body (the second tracked bone).
    {
        HerRagdoll her(*actor);
        ASSERT_TRUE(her.ready);
        her.PutAll(MakeVec3(200.0f, 200.0f, -100.0f));
        ASSERT_TRUE(her.Put(her.rag.headBone, MakeVec3(250.0f, 180.0f, -160.0f)));
        g_Player.SendLookEvent();
        ASSERT_EQ(s_lookEvents.size(), 2u);
        EXPECT_NEAR(s_lookEvents[1].point.x, 250.0f, 1e-2f);
        EXPECT_NEAR(s_lookEvents[1].point.y, 280.0f, 1e-2f);
        EXPECT_NEAR(s_lookEvents[1].point.z, -160.0f, 1e-2f);
    }
    // A view shorter than sqrt(10) sends nothing.
    camera->SetTarget(MakeVec3(101.0f, 101.0f, -151.0f));
    g_Player.SendLookEvent();
    EXPECT_EQ(s_lookEvents.size(), 2u);
}

TEST_F(PlayerCameraKickTest, TheSelectedContentTargetIsALookEventAtItsPlace) {
    g_PlayerServices.controllerEvent = [](CActor*, int32_t kind, int32_t code, const Vec3& p) {
        s_lookEvents.push_back({kind, code, p});
    };
    // Content 7 stands at (10, 20, -30); no other content has a place.
    g_PlayerServices.contentPosition = [](int32_t content, Vec3& out) {
        out = MakeVec3(10.0f, 20.0f, -30.0f);
        return content == 7;
    };
    // Edge 5's door record lies between (0, 10, -990) and (20, 30, -1010); no other edge has one.
    g_PlayerServices.doorMidpoint = [](int32_t edge, Vec3& out) {
        out = MakeVec3(10.0f, 20.0f, -1000.0f);
        return edge == 5;
    };
    struct Case {
        const char* what;
        TargetEntry entry;
        int32_t count, selected;
        bool sent;
    } cases[] = {
        {"a content item", {0, 7, 0}, 1, 0, true},
        {"an ammunition pick-up", {4, 7, 0}, 2, 1, true},
        {"a content item without a place", {0, 8, 0}, 1, 0, false},
        {"a door", {2, 5, 0}, 1, 0, true},
        {"an edge without a door record", {2, 7, 0}, 1, 0, false},
        {"a hacking trigger", {1, 7, 0}, 1, 0, false},
        {"a dead body", {3, 7, 0}, 1, 0, false},
        {"an entry past the front buffer's count", {0, 7, 0}, 1, 1, false},
    };
    for (const Case& k : cases) {
        s_lookEvents.clear();
        g_Player.targetListCurrent = 1;
        for (TargetEntry& e : g_Player.targetLists[1]) e = k.entry;
        g_Player.targetCounts[1] = k.count;
        g_Player.targetSelected = k.selected;
        g_Player.SendTargetLookEvent();
        ASSERT_EQ(s_lookEvents.size(), k.sent ? 1u : 0u) << k.what;
        if (!k.sent) continue;
        EXPECT_EQ(s_lookEvents[0].kind, 4) << k.what;
        EXPECT_EQ(s_lookEvents[0].code, 30) << k.what;
        EXPECT_EQ(s_lookEvents[0].point.y, 20.0f) << k.what;
        // A door's event stands at her height (her second tracked bone's), not its record's.
        if (k.entry.kind == 2) EXPECT_NE(s_lookEvents[0].point.z, -1000.0f) << k.what;
        else EXPECT_EQ(s_lookEvents[0].point.z, -30.0f) << k.what;
    }
}

// --- The ceiling and head-line probes on a generated act ------------------------------------------------

// Four rooms side by side, floors at 0 (up is -z), written with the map-data writers and read back: a low one
// (180 of headroom under its ceiling), a high one (300), an open one (150 without a ceiling, 300 stacked over it)
// and a low open one (100 open under 90 with a ceiling), and a lamp hanging 230 up in the high room.
class PlayerProbeTest : public PlayerFixture {
public:
    static constexpr float kLowX = 200.0f, kHighX = 600.0f, kOpenX = 1000.0f, kLowOpenX = 1400.0f;

    void SetUp() override {
        PlayerFixture::SetUp();
        auto source = std::make_unique<ZWMap>();
        source->m_currentArea = 0;
        UidTableSetArea(0);
        ZWAssetGroup* g = source->GetAssetGroup(0);
        ZWSetName(g->name, sizeof g->name, "ProbeTest");
        AddAsset(*source, "probe\\wall", 1);
        AddAsset(*source, "probe\\lamp", 5);
        Room(*source, 1, 0, 0, -180, true);
        Room(*source, 2, 400, 0, -300, true);
        Room(*source, 3, 800, 0, -150, false);
        Room(*source, 4, 800, -150, -450, true);
        Room(*source, 5, 1200, 0, -100, false);
        Room(*source, 6, 1200, -100, -190, true);
        const int c = source->AddContent(Vec4{0, 0, -1, 0}, 0, 0, Vec4{kHighX, 200.0f, -230.0f, 0}, Vec4{1, 0, 0, 0}, 0);
        source->GetContent(c)->uid = 900;
        UidTableAdd(kUidContent, 900, c);
        std::vector<uint8_t> bytes = ZWSaveActData(*source);
        source->ClearContents();
        source.reset();
        map = std::make_unique<ZWMap>();
        ASSERT_EQ(ZWLoadActData(*map, bytes.data(), bytes.size()).code, kZWMapDataOk);
        map->SelectArea(0);
        ASSERT_EQ(GetLiveMap(), map.get());
        lamp = map->FindIndexByUid(kUidContent, 900);
        ASSERT_GE(lamp, 0);
        map->GetContent(lamp)->modelInstance = 77;
        SetGameRayCastHook(CastThroughTheAct);
    }
    void TearDown() override {
        SetGameRayCastHook(nullptr);
        ClearBodyRecords();
        if (map) map->ClearContents();
        map.reset();
        PlayerFixture::TearDown();
    }

    static void AddAsset(ZWMap& m, const char* path, int kind) {
        ZWAssetGroup* g = m.GetAssetGroup(0);
        ZWMapDataStore* store = ZWGetMapDataStore(m);
        ZWAsset* a = g->assets.PushBack();
        const char* slash = std::strrchr(path, '\\');
        ZWSetName(a->name, sizeof a->name, slash ? slash + 1 : path);
        a->kind = kind;
        ZWAssetExtra extra;
        ZWSetName(extra.path, sizeof extra.path, path);
        store->assetExtras[0].push_back(extra);
        store->assetGroupCount = 1;
    }
    // A room of 400 x 400 at x0 with its floor at base and its top at top; without a ceiling it opens into the
    // room stacked on it.
    static void Room(ZWMap& m, uint32_t uid, float x0, float base, float top, bool ceiling) {
        const int i = m.AddRect();
        ZWRect* r = m.GetRect(i);
        r->uid = uid;
        r->x1 = x0, r->y1 = 0.0f, r->x2 = x0 + 400.0f, r->y2 = 400.0f;
        r->base = base, r->top = top;
        r->assetRef[0] = ceiling ? 0 : -1;
        r->assetRef[1] = 0;
        UidTableAdd(kUidRect, uid, i);
    }
    // The physics world's stand-in: the act's rectangles and walls, and the lamp within 30 units of the line.
    static int CastThroughTheAct(const Vec3& start, const Vec3& direction, float length, uint32_t, const void*, int,
                                 GameRayHit* out) {
        ZWMap* m = GetLiveMap();
        GameRayHit hit{};
        hit.objectWords[0] = hit.objectWords[1] = -1;
        const Vec3 end = Vec3Add(start, Vec3Scale(direction, length));
        ZWMapRay ray{start, end, 0};
        ZWMapRayHit mapHit{};
        float t = m->CastRay(ray, mapHit);
        hit.kind = t < 1.0f ? kGameRayHitStatic : kGameRayHitNone;
        for (int i = 0; i < m->GetContentCount(); ++i) {
            const Vec4 p = m->GetContent(i)->position;
            const float dx = p.x - start.x, dy = p.y - start.y, along = (start.z - p.z) / length;
            if (dx * dx + dy * dy < 900.0f && along >= 0.0f && along < t) {
                t = along;
                hit.kind = kGameRayHitContent;
                hit.objectWords[0] = i;
            }
        }
        hit.fraction = std::min(t, 1.0f);
        if (out) *out = hit;
        return hit.kind != kGameRayHitNone;
    }
    void StandAt(float x) {
        actor->m_vPosition = MakeVec3(x, 200.0f, 0.0f);
        actor->m_vFacing = MakeVec3(0.0f, 1.0f, 0.0f);
    }

    std::unique_ptr<ZWMap> map;
    int lamp = -1;
};

TEST_F(PlayerProbeTest, TheCeilingProbeCountsTheStackedSpansOverHandsAndFeet) {
    struct Row {
        const char* name;
        float x;
        bool low;
    };
    const Row rows[] = {
        {"a ceiling at 180", kLowX, true},
        {"a ceiling at 300", kHighX, false},
        {"150 open into 300 more", kOpenX, false},
        {"100 open into 90 more", kLowOpenX, true},
        {"outside the act", -1000.0f, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        StandAt(r.x);
        EXPECT_EQ(g_Player.IsLowCeiling(), r.low);
        // The character's request follows the probe, and the controller's vent byte is set out of a low ceiling.
        g_Player.characterInput.ClearFrame();
        g_Player.FillCharacterInput(0.0f, 0.0f, 0.0f, 0.0f, false);
        EXPECT_EQ(g_Player.characterInput.lowCeiling, r.low ? 1 : 0);
        WritePlayerVentByte();
        EXPECT_EQ(PlayerWords().outOfVent, r.low ? 0 : 1);
    }
    g_Player.actor = nullptr;
    EXPECT_FALSE(g_Player.IsLowCeiling());
}

TEST_F(PlayerProbeTest, TheHeadLineIsBlockedUnlessABodilessItemHangsOverTheHead) {
    struct Row {
        const char* name;
        float x;
        bool lampHasBody;
        bool blocked;
    };
    const Row rows[] = {
        {"the low ceiling 10 over the head", kLowX, false, true},
        {"nothing within a metre of the head", kOpenX, false, true},
        {"the lamp without a body", kHighX, false, false},
        {"the lamp with a body", kHighX, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ClearBodyRecords();
        if (r.lampHasBody) {
            PhysicsObjectDesc desc{};
            desc.modelHandle = 77;
            desc.contentIndex = lamp;
            ASSERT_NE(CreatePhysicsBodyRecord(
                          kBodyRecordKindContent,
                          [](PhysicsBodyRecord* rec, const PhysicsObjectDesc* d) {
                              rec->modelHandle = d->modelHandle;
                              rec->contentIndex = d->contentIndex;
                              return 1;
                          },
                          nullptr, nullptr, nullptr, &desc),
                      nullptr);
        }
        StandAt(r.x);
        EXPECT_EQ(g_Player.IsHeadLineBlocked(), r.blocked);
    }
}

// With her ragdoll the probes stand at its bodies: the hands', the feet's 20 back along her facing and 20 up, and the
// head line starts at the head's body. Standing in the open hall, a hand or a foot reaching into the low room finds
// its ceiling; her head's body under the lamp is not blocked.
TEST_F(PlayerProbeTest, WithHerRagdollTheProbesAndTheHeadLineStartAtItsBodies) {
    HerRagdoll her(*actor);
    ASSERT_TRUE(her.ready);
    using RB = CharacterController::RagdollBoneSet;
    const CharacterController& c = her.rag;
    const struct Row {
        const char* name;
        int32_t bone;
        Vec3 at;
        bool low, headBlocked;
    } rows[] = {
        {"every body in the open hall", -1, MakeVec3(kOpenX, 200.0f, -100.0f), false, true},
        {"a hand in the low room", c.ragdollBones.limbs[RB::kHand][0], MakeVec3(kLowX, 200.0f, -120.0f), true, true},
        {"a foot there, 20 ahead", c.ragdollBones.limbs[RB::kFoot][1], MakeVec3(kLowX, 220.0f, -5.0f), true, true},
        {"the head under the lamp", c.ragdollBones.head, MakeVec3(kHighX, 200.0f, -170.0f), false, false},
    };
    StandAt(kOpenX);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        her.PutAll(MakeVec3(kOpenX, 200.0f, -100.0f));
        if (r.bone >= 0) { ASSERT_TRUE(her.Put(r.bone, r.at)); }
        EXPECT_EQ(g_Player.IsLowCeiling(), r.low);
        EXPECT_EQ(g_Player.IsHeadLineBlocked(), r.headBlocked);
    }
}

// --- The detonate hint ---------------------------------------------------------------------------------

class PlayerDetonateHintTest : public PlayerMapFixture {
public:
    void SetUp() override {
        PlayerMapFixture::SetUp();
        savedTicks = GameTicks.load();
        savedWorldReady = WorldReadyFlag;
        WorldReadyFlag = 1;
    }
    void TearDown() override {
        GameTicks.store(savedTicks);
        WorldReadyFlag = savedWorldReady;
        PlayerMapFixture::TearDown();
    }
    // Two of the act's items held as stuck devices feeding ammunition kind 7 (the first one first in the list).
    void HoldTwoDevices() {
        // Only these two: the act's own placed device is let go.
        for (int i = 0; i < map->GetContentCount(); ++i) map->GetContent(i)->flags &= ~kContentHeldByPlayer;
        for (uint32_t uid : {2001u, 2002u}) {
            ZWContent* c = map->GetContent(map->FindIndexByUid(kUidContent, uid));
            ASSERT_NE(c, nullptr);
            c->flags |= kContentHeldByPlayer | kContentFeedsAmmo7;
        }
        g_Player.RebuildHeldItems();
        ASSERT_EQ(g_Player.heldItems.Count(), 2);
        actor->m_iAmmoKind = 7;
    }
    uint32_t savedTicks = 0;
    int32_t savedWorldReady = 0;
};

// The hint arms ten ticks ahead once she stands beyond the first device's blast (100 x its item's blast radius + 50,
// measured across the floor); within it it stays unarmed. The device is one of the act's item contents.
TEST_F(PlayerDetonateHintTest, TheHintArmsOnceSheStandsBeyondTheFirstDevicesBlast) {
    for (int i = 0; i < map->GetContentCount(); ++i) map->GetContent(i)->flags &= ~kContentHeldByPlayer;
    ZWContent* device = map->GetContent(map->FindIndexByUid(kUidContent, 2441));
    ASSERT_NE(device, nullptr);
    device->flags |= kContentHeldByPlayer | kContentFeedsAmmo7;
    g_Player.RebuildHeldItems();
    actor->m_iAmmoKind = 7;
    const float radius = 2.0f;  // metres: the blast reaches 250 across the floor
    log.items.resize(4096);     // every item the act's contents name
    for (ItemDef& d : log.items) std::memcpy(&d.words[kItemDefBlastRadiusWord], &radius, sizeof radius);
    TutorialHints& hint = g_Player.sonicRoundsHint;
    hint.detonateHintEnabled = 1;
    GameTicks.store(1000);
    const struct {
        float dx, dz;
        int32_t timer;
    } rows[] = {
        {249.0f, 0.0f, 0},     // within the blast
        {249.0f, -900.0f, 0},  // within it across the floor, far above it
        {250.0f, 0.0f, 1010},  // at its edge: armed
    };
    for (const auto& r : rows) {
        hint.detonateHintTimer = 0;
        actor->m_vPosition = MakeVec3(device->position.x + r.dx, device->position.y, device->position.z + r.dz);
        g_Player.Update(1.0f);
        EXPECT_EQ(hint.detonateHintTimer, r.timer) << r.dx << " " << r.dz;
    }
    device->flags &= ~(kContentHeldByPlayer | kContentFeedsAmmo7);
}

TEST_F(PlayerDetonateHintTest, TheHintShowsWhileADeviceRemainsForTenSeconds) {
    HoldTwoDevices();
    TutorialHints& hint = g_Player.sonicRoundsHint;
    hint.detonateHintEnabled = 1;
    GameTicks.store(1000);
    hint.detonateHintTimer = 1010;
    g_Player.Update(1.0f);
    EXPECT_EQ(hint.detonateHintTimer, 1010) << "not yet its time";
    GameTicks.store(1011);
    g_Player.Update(1.0f);
    EXPECT_EQ(hint.detonateHintTimer, -1000 - 1011) << "shown: stamped with the time it showed";
    // Shown for 1000 ticks even while both devices remain, then hidden.
    GameTicks.store(2011);
    g_Player.Update(1.0f);
    EXPECT_EQ(hint.detonateHintTimer, -2011);
    GameTicks.store(2012);
    g_Player.Update(1.0f);
    EXPECT_EQ(hint.detonateHintTimer, 0);
    // Armed again, it shows again; each show and hide is one call on the tutorial clip.
    hint.detonateHintTimer = 2013;
    GameTicks.store(2014);
    g_Player.Update(1.0f);
    EXPECT_LT(hint.detonateHintTimer, 0);
    const std::string call = std::string(kHudMovieName) + " gotoAndStop 0";  // the recorder writes texts as 0
    EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), call), 3) << "Detonate, Off, Detonate";
    for (uint32_t uid : {2001u, 2002u}) map->GetContent(map->FindIndexByUid(kUidContent, uid))->flags &= ~kContentFeedsAmmo7;
    actor->m_iAmmoKind = 7;
    g_Player.ammoForcedAvailable = 0;
    hint.detonateHintTimer = -1000 - 2014;
    g_Player.Update(1.0f);
    EXPECT_EQ(hint.detonateHintTimer, -1000 - 2014) << "the ammunition is no longer fed by a device: the step rests";
}

}  // namespace
