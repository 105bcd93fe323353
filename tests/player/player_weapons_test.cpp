// The pistol's charge, overload and shot, the placed and stuck devices on the demo act, and the taser takedown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ai/actors/ai_clock.h"
#include "ai/actors/actor_bullets.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_controller_table.h"
#include "ai/tactics/boss_body.h"
#include "app/core/world_axes.h"
#include "app/engine_frame.h"
#include "app/input.h"
#include "camera/camera_shake.h"
#include "camera/camera_slots.h"
#include "character/character_controller.h"
#include "game/game_ray_cast.h"
#include "physics/body_records.h"
#include "physics/content_bodies.h"
#include "physics/links/attachments.h"
#include "physics/links/link_system.h"
#include "physics/physics_lock.h"
#include "physics/physics_queries.h"
#include "physics/physics_step.h"
#include "physics/physics_world.h"
#include "platform/behaviour/bhv_animation.h"
#include "platform/behaviour/bhv_character.h"
#include "platform/behaviour/bhv_loader.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"
#include "player/player_callbacks.h"
#include "player/player_character.h"
#include "player/player_input.h"
#include "player/player_record.h"
#include "player/player_targeting.h"
#include "render/view.h"
#include "tests/character/character_test_graphs.h"
#include "tests/player/player_test_support.h"
#include "world/device_items.h"
#include "world/map.h"
#include "world/map_records.h"
#include "world/regions/region_services.h"
#include "world/streaming/bg_content_queue.h"

namespace {

bool On(int set) { return set > 0 && (g_InputActionMap.enabledSets & (1u << (set - 1))) != 0; }

bool Called(const PlayerServiceLog& log, const std::string& call) {
    return std::find(log.calls.begin(), log.calls.end(), call) != log.calls.end();
}

// A ray that hits a wall 400 ahead (hit), or nothing (or a person of that id, where one is given); the first ray of a
// shot (the range ray) is kept.
bool g_rayHits = true;
int32_t g_rayPerson = -1;
Vec3 g_firstRayStart{}, g_firstRayDirection{};
int g_rays = 0;
int Ray(const Vec3& start, const Vec3& d, float length, uint32_t, const void*, int, GameRayHit* out) {
    *out = GameRayHit{};
    if (g_rays++ == 0) {
        g_firstRayStart = start;
        g_firstRayDirection = d;
    }
    if (!g_rayHits || length < 400.0f) return 0;
    out->kind = g_rayPerson >= 0 ? kGameRayHitCharacter : kGameRayHitStatic;
    out->objectWords[0] = g_rayPerson;
    out->point = Vec3Add(start, Vec3Scale(d, 400.0f));
    out->fraction = 400.0f / length;
    out->distance = 400.0f;
    return 1;
}

class PistolTest : public PlayerFixture {
public:
    void SetUp() override {
        PlayerFixture::SetUp();
        GiveItems(true);
        g_Player.inventory.entries[0].loaded[0] = 12;  // the shots spend the pistol's magazine
        g_Player.fireEnable = 1;
        g_Player.modeFlags |= kModeWeaponReady;
        g_rayHits = true;
        g_rayPerson = -1;
        SetGameRayCastHook(Ray);
    }
    void TearDown() override {
        SetGameRayCastHook(nullptr);
        PlayerFixture::TearDown();
    }
};

// A shot whose own hit is no target takes the target the marker's running animation last began on, while that is a
// living person; the shot spends the marker's flag whatever it strikes.
std::vector<int32_t> g_struck;
TEST_F(PistolTest, AShotAtNoTargetTakesTheMarkersTarget) {
    ASSERT_NE(CreateNpcActor(ActorType_Cindral, "Guard", 7), nullptr);
    ASSERT_NE(CreateNpcActor(ActorType_Cindral, "Other", 8), nullptr);
    CActor* fallen = CreateNpcActor(ActorType_Cindral, "Fallen", 9);
    ASSERT_NE(fallen, nullptr);
    fallen->m_fHealth = 0.0f;
    const ActorBulletHooks savedHooks = g_ActorBulletHooks;
    g_ActorBulletHooks.bulletHit = [](CActor& victim, CBullet&, int32_t, float, int32_t, CActor*) {
        g_struck.push_back(victim.handle);
    };
    const struct {
        const char* what;
        int32_t flag;
        int32_t marked;  // the person the marker's hit names
        float ran;       // seconds the pulse has run
        int32_t aimed;   // the person the shot's own ray meets, -1 a wall
        int32_t struck;  // -1 none
    } cases[] = {
        {"at a wall, the guard marked", 1, 7, 0.1f, -1, 7},
        {"the pulse has run", 1, 7, 0.5f, -1, -1},
        {"no marker", 0, 7, 0.1f, -1, -1},
        {"the marked one is dead", 1, 9, 0.1f, -1, -1},
        {"the shot's own hit is a target", 1, 7, 0.1f, 8, 8},
    };
    for (const auto& c : cases) {
        g_struck.clear();
        g_rayPerson = c.aimed;
        g_Player.markerAnimation = c.flag;
        g_Player.markerAnimationTime = c.ran;
        g_Player.markerAnimationHit = GameRayHit{};
        g_Player.markerAnimationHit.kind = kGameRayHitCharacter;
        g_Player.markerAnimationHit.objectWords[0] = c.marked;
        g_Player.markerAnimationHit.point = MakeVec3(600, 100, -120);
        g_Player.fireEnable = 1;
        g_Player.refireTimer = 0.0f;
        g_Player.firedThisFrame = 0;
        g_Player.FirePistol();
        EXPECT_EQ(g_Player.firedThisFrame, 1) << c.what;
        EXPECT_EQ(g_Player.markerAnimation, 0) << c.what << ": the shot spends the flag";
        EXPECT_EQ(g_struck, c.struck >= 0 ? std::vector<int32_t>{c.struck} : std::vector<int32_t>{}) << c.what;
    }
    g_ActorBulletHooks = savedHooks;
}

// Held with the sonic rounds the charge grows to its cap of 1.5 s, a second more at the cap overloads it, and the
// overload vents for 500 ticks with its cues, in which the pistol cannot fire.
TEST_F(PistolTest, TheChargeCapsOverloadsAndVentsFiveSecondsWithoutAShot) {
    actor->m_iAmmoKind = 1;
    PlayerStateMachine& m = g_PlayerStateMachine;
    m.words[kWordChargedShotPending] = 1;
    for (int i = 0; i < 3; ++i) g_Player.UpdatePistolCharge(0.6f);
    EXPECT_FLOAT_EQ(g_Player.pistolCharge, 1.5f);
    EXPECT_TRUE(Called(log, "cue Sonic_Charge"));
    EXPECT_FLOAT_EQ(g_Player.chargeAtCapTime, 0.6f) << "the step that reached the cap counts";
    g_Player.UpdatePistolCharge(0.3f);
    EXPECT_FLOAT_EQ(g_Player.chargeAtCapTime, 0.9f);
    g_Player.UpdatePistolCharge(0.1f);
    EXPECT_EQ(g_Player.chargeAtCapTime, 0.0f) << "a second at the cap asks for the overload";
    // The overload's way in is the state machine's; its callback vents.
    g_Player.VentOverload();
    EXPECT_EQ(g_Player.pistolCharge, 0.0f);
    EXPECT_FLOAT_EQ(g_Player.pistolChargeLast, 1.5f);
    EXPECT_TRUE(Called(log, "cue MarraPistol_Overload"));
    EXPECT_TRUE(Called(log, "cue MarraPistol_GasStart"));
    const uint32_t start = GameTicks.load();
    EXPECT_EQ(g_Player.ventEndTime, int32_t(start + 500));
    for (uint32_t t : {1u, 250u, 499u}) {
        GameTicks.store(start + t);
        g_Player.UpdatePistolCharge(0.03f);
        EXPECT_FALSE(g_Player.CanFire()) << t;
    }
    EXPECT_FALSE(Called(log, "cue MarraPistol_GasEnd"));
    GameTicks.store(start + 500);
    g_Player.UpdatePistolCharge(0.03f);
    EXPECT_EQ(g_Player.ventEndTime, -1);
    EXPECT_TRUE(Called(log, "cue MarraPistol_GasEnd"));
    EXPECT_TRUE(g_Player.CanFire());
    GameTicks.store(start);
}

// The pistol's sounds as the sound system answers them: each cue a voice numbered by its start, playing until told,
// with the share of its sound played.
struct PistolSounds {
    static inline std::vector<std::string> cues;
    static inline std::vector<float> share;
    static inline std::vector<bool> playing;
    static uint32_t Play(const char* name, const Vec3*) {
        cues.push_back(name);
        share.push_back(0.0f);
        playing.push_back(true);
        return uint32_t(cues.size());
    }
    static int Playing(uint32_t v) { return v >= 1 && v <= cues.size() && playing[v - 1] ? 1 : 0; }
    static float Share(uint32_t v) { return v >= 1 && v <= cues.size() ? share[v - 1] : 1.0f; }
    static int Instances(const char* name) {
        int n = 0;
        for (size_t i = 0; i < cues.size(); ++i) n += cues[i] == name && playing[i];
        return n;
    }
    static int Started(const char* name) { return int(std::count(cues.begin(), cues.end(), std::string(name))); }
};

// The charge's loop starts once the charge cue has played 90 % of its sound, while its tail still plays; the vent's
// gas loop waits while the gas start cue plays, whatever voice the pistol holds.
TEST_F(PistolTest, TheChargeLoopStartsAtNinetyPercentAndTheGasLoopAfterTheGasStart) {
    PistolSounds::cues.clear(), PistolSounds::share.clear(), PistolSounds::playing.clear();
    PlayerServicesTable& s = g_PlayerServices;
    s.playCue = PistolSounds::Play;
    s.voicePlaying = PistolSounds::Playing;
    s.voiceProgress = PistolSounds::Share;
    s.cueInstances = PistolSounds::Instances;
    s.stopVoice = [](uint32_t v) {
        if (v >= 1 && v <= PistolSounds::cues.size()) PistolSounds::playing[v - 1] = false;
    };
    actor->m_iAmmoKind = 1;
    g_PlayerStateMachine.words[kWordChargedShotPending] = 1;
    g_Player.UpdatePistolCharge(0.2f);
    ASSERT_EQ(PistolSounds::Started("Sonic_Charge"), 1);
    for (const float played : {0.5f, 0.89f}) {
        PistolSounds::share[0] = played;
        g_Player.UpdatePistolCharge(0.01f);
        EXPECT_EQ(PistolSounds::Started("Sonic_Loop"), 0) << played;
    }
    PistolSounds::share[0] = 0.9f;
    g_Player.UpdatePistolCharge(0.01f);
    EXPECT_EQ(PistolSounds::Started("Sonic_Loop"), 1) << "at 90 %, the charge still playing";
    g_Player.UpdatePistolCharge(0.01f);
    EXPECT_EQ(PistolSounds::Started("Sonic_Loop"), 1) << "one loop";

    g_Player.VentOverload();
    const size_t gasStart = PistolSounds::cues.size() - 1;
    ASSERT_EQ(PistolSounds::cues[gasStart], "MarraPistol_GasStart");
    // Another voice in the pistol's word (a stale one) does not hide the running gas start.
    PistolSounds::Play("Unrelated", nullptr);
    g_Player.pistolSound = int32_t(PistolSounds::cues.size());
    PistolSounds::playing.back() = false;
    g_Player.UpdatePistolCharge(0.01f);
    EXPECT_EQ(PistolSounds::Started("MarraPistol_GasLoop"), 0) << "the gas start still plays";
    PistolSounds::playing[gasStart] = false;
    g_Player.UpdatePistolCharge(0.01f);
    EXPECT_EQ(PistolSounds::Started("MarraPistol_GasLoop"), 1);
    g_Player.UpdatePistolCharge(0.01f);
    EXPECT_EQ(PistolSounds::Started("MarraPistol_GasLoop"), 1);
}

// A shot kicks the buffeting of the camera the player looks through (the gun camera while aiming); a refused one
// leaves it still.
class PistolCameraTest : public PlayerMapFixture {};
TEST_F(PistolCameraTest, AShotKicksTheCurrentCamerasBuffeting) {
    GiveItems(true);
    g_Player.inventory.entries[0].loaded[0] = 12;
    g_Player.fireEnable = 1;
    g_rayHits = true;  // a refused-shot test may leave the range ray missing
    SetGameRayCastHook(Ray);
    UseGunCam();
    auto* buffeting = dynamic_cast<QenCameraBuffeting*>(
        GetCameraObject(*map, g_GameCameraSlots.gun)->FindFragment(QenCameraBuffeting::kFragmentId));
    ASSERT_NE(buffeting, nullptr);
    for (const uint32_t ready : {0u, uint32_t(kModeWeaponReady)}) {
        buffeting->active = 0;
        g_Player.modeFlags = (g_Player.modeFlags & ~uint32_t(kModeWeaponReady)) | ready;
        g_Player.refireTimer = 0.0f;
        g_Player.FirePistol();
        EXPECT_EQ(buffeting->active, ready ? 1 : 0) << "ready " << ready;
    }
    SetGameRayCastHook(nullptr);
}

// A full charge is not counted towards the overload while the charge is held (word 12), nor before the cap.
TEST_F(PistolTest, AHeldChargeDoesNotGrow) {
    actor->m_iAmmoKind = 1;
    g_PlayerStateMachine.words[kWordChargedShotPending] = 1;
    g_PlayerStateMachine.words[kWordChargeHold] = 1;
    g_Player.UpdatePistolCharge(1.0f);
    EXPECT_EQ(g_Player.pistolCharge, 0.0f);
    g_PlayerStateMachine.words[kWordChargedShotPending] = 0;
    g_PlayerStateMachine.words[kWordChargeHold] = 0;
    g_Player.UpdatePistolCharge(1.0f);
    EXPECT_EQ(g_Player.pistolCharge, 0.0f) << "no charge without a pending charged shot";
}

// The shot's refusals come in their order and leave the fire gate as it was; a sticky device goes without a hit.
TEST_F(PistolTest, TheShotIsRefusedWithoutTheReadyFlagAHitOrTheGate) {
    const struct {
        const char* what;
        uint32_t ready;
        bool rayHits;
        int32_t kind, fireEnable;
        int fired;
    } cases[] = {
        {"ready, a hit", kModeWeaponReady, true, 0, 1, 1},
        {"not ready", 0, true, 0, 1, 0},
        {"nothing in range", kModeWeaponReady, false, 0, 1, 0},
        {"a sticky device at nothing", kModeWeaponReady, false, 7, 1, 1},
        {"the gate shut", kModeWeaponReady, true, 0, 0, 0},
    };
    for (const auto& c : cases) {
        g_Player.modeFlags = (g_Player.modeFlags & ~uint32_t(kModeWeaponReady)) | c.ready;
        g_rayHits = c.rayHits;
        actor->m_iAmmoKind = c.kind;
        g_Player.fireEnable = c.fireEnable;
        g_Player.refireTimer = 0.0f;
        g_Player.firedThisFrame = 0;
        const int32_t shots = g_Player.shotsFired;
        log.calls.clear();
        g_Player.FirePistol();
        EXPECT_EQ(g_Player.firedThisFrame, c.fired) << c.what;
        EXPECT_EQ(g_Player.shotsFired - shots, c.fired) << c.what;
        if (!c.fired) {
            EXPECT_TRUE(log.calls.empty()) << c.what << ": a refused shot is silent";
        }
    }
    // A sticky device fired keeps the devices from firing again until it is spent.
    EXPECT_EQ(g_Player.ammoForcedAvailable, 1);
    actor->m_iAmmoKind = 7;
    g_Player.fireEnable = 1;
    EXPECT_FALSE(g_Player.CanFire());
    // The infinite-ammunition switch fills the pistol's per-kind bytes before anything can refuse the shot, but only
    // for a ready pistol.
    const Inventory::Entry& pistol = *g_Player.inventory.At(actor->heldItem);
    g_InfiniteAmmo = 1;
    g_rayHits = false;
    actor->m_iAmmoKind = 0;
    g_Player.modeFlags &= ~uint32_t(kModeWeaponReady);
    g_Player.FirePistol();
    EXPECT_EQ(pistol.switches[3], 0);
    g_Player.modeFlags |= kModeWeaponReady;
    g_Player.FirePistol();
    EXPECT_EQ(pistol.switches[3], 40) << "refused at nothing in range, filled all the same";
    EXPECT_EQ(pistol.loaded[3], 40);
    g_InfiniteAmmo = 0;
}

// The range ray is as long as the pistol definition's range (metres) x 100: the wall 400 ahead is out of a 2 m
// range and within 5 m; without a range, or without a weapon kind, it is 10000.
TEST_F(PistolTest, TheRangeRayIsTheDefinitionsRange) {
    const struct {
        float metres;
        int32_t weaponKind;
        int fired;
    } cases[] = {{2.0f, 7, 0}, {5.0f, 7, 1}, {0.0f, 7, 1}, {2.0f, 0, 1}};
    actor->m_iAmmoKind = 0;
    for (const auto& c : cases) {
        std::memcpy(&log.items[0].words[kItemDefRangeWord], &c.metres, sizeof c.metres);
        actor->m_iWeaponKind = c.weaponKind;
        g_Player.UpdateAmmoModeDefs();
        ASSERT_NE(g_Player.AmmoModeDef(0), nullptr);
        g_Player.refireTimer = 0.0f;
        g_Player.firedThisFrame = 0;
        g_Player.FirePistol();
        EXPECT_EQ(g_Player.firedThisFrame, c.fired) << c.metres << " m, weapon kind " << c.weaponKind;
    }
}

// Each kind sounds its cue: above water the sonic rounds and the devices have their own, under water every kind
// but the sonic rounds is the underwater gunshot.
TEST_F(PistolTest, TheShotCueFollowsTheKindAndTheWater) {
    const struct {
        int32_t kind;
        float depth;
        const char* cue;
    } cases[] = {
        {0, 0.0f, "cue MarraPistol_Gunshot"},      {1, 0.0f, "cue MarraPistol_Subsonic"},
        {7, 0.0f, "cue MarraPistol_StickyDevice"}, {8, 0.0f, "cue MarraPistol_StickyDevice"},
        {0, -1.0f, "cue Underwater Gunshot"},      {1, -1.0f, "cue underwater sonic round"},
        {7, -1.0f, "cue Underwater Gunshot"},
    };
    for (const auto& c : cases) {
        actor->m_iAmmoKind = c.kind;
        log.waterDepth = c.depth;
        g_Player.fireEnable = 1;
        g_Player.refireTimer = 0.0f;
        g_Player.ammoForcedAvailable = 0;
        log.calls.clear();
        g_Player.FirePistol();
        EXPECT_TRUE(Called(log, c.cue)) << c.kind << " at " << c.depth;
    }
}

// Aimed from the item (the throw path, or the remote aim with a candidate) the shot goes at the powers' candidate,
// else at the raised remote target, else along the camera's view.
TEST_F(PistolTest, AShotAimedFromTheItemGoesAtTheCandidateOrTheRaisedRemoteTarget) {
    const Vec3 candidate = MakeVec3(500, -300, -120), remote = MakeVec3(-200, 800, -60);
    const struct {
        const char* what;
        uint32_t mode;
        int32_t candidateId;
        float rise;
        const Vec3* at;  // null: along the view
    } cases[] = {
        {"remote aim, a candidate", kModeRemoteTarget, 4, 0.0f, &candidate},
        {"throw path, a candidate", kModeThrowPath, 4, 1.0f, &candidate},
        {"remote aim raised, no candidate", kModeRemoteTarget | kModeThrowPath, -1, 0.5f, &remote},
        {"throw path, the remote target not raised", kModeRemoteTarget | kModeThrowPath, -1, 0.0f, nullptr},
    };
    for (const auto& c : cases) {
        g_Player.modeFlags = (g_Player.modeFlags & ~uint32_t(kModeRemoteTarget | kModeThrowPath)) | c.mode;
        powers.candidate = c.candidateId;
        powers.candidateAt = candidate;
        g_Player.remoteTarget = Vec4{remote.x, remote.y, remote.z, 0.0f};
        g_Player.remoteRise = c.rise;
        g_Player.lockActive = 0;
        g_Player.refireTimer = 0.0f;
        g_rays = 0;
        g_Player.FirePistol();
        ASSERT_GE(g_rays, 1) << c.what;
        if (!c.at) {
            // No camera in this fixture: the view is the default (1, 0, 0).
            EXPECT_NEAR(g_firstRayDirection.x, 1.0f, 1e-5f) << c.what;
            continue;
        }
        const Vec3 toTarget = Vec3Normalise(Vec3Sub(*c.at, g_firstRayStart));
        EXPECT_GT(Vec3Dot(toTarget, g_firstRayDirection), 0.9999f) << c.what;
    }
    powers.candidate = -1;
    g_Player.modeFlags &= ~uint32_t(kModeRemoteTarget | kModeThrowPath);
}

TEST(PistolMuzzle, TheMuzzleStandsOffTheItemByTheWeaponKind) {
    const Vec3 p = MakeVec3(10, 20, 30), f = MakeVec3(1, 0, 0), u = MakeVec3(0, 0, -1);
    // up x forward = (0, -1, 0).
    const struct {
        int32_t kind;
        Vec3 at;
    } cases[] = {{3, MakeVec3(19.5f, 20.25f, 24.75f)}, {5, MakeVec3(39, 27, 30)}, {6, MakeVec3(39, 27, 27.5f)},
                 {7, MakeVec3(22, 25, 30)},           {0, p}};
    for (const auto& c : cases) {
        const Vec3 m = Player::GetMuzzlePoint(p, f, u, c.kind);
        EXPECT_NEAR(m.x, c.at.x, 1e-4f) << c.kind;
        EXPECT_NEAR(m.y, c.at.y, 1e-4f) << c.kind;
        EXPECT_NEAR(m.z, c.at.z, 1e-4f) << c.kind;
    }
}

// --- Devices on the demo act: the kit 2443 of remote trigger 2444 and charge 2445, the spare sticky devices ---

struct Blast {
    int32_t kind;
    Vec3 at;
    float radius, force;
};
std::vector<Blast>* g_blasts = nullptr;

class DeviceTest : public PlayerMapFixture {
public:
    void SetUp() override {
        PlayerMapFixture::SetUp();
        g_blasts = &blasts;
        blasts.clear();
        g_PlayerServices.addExplosion = [](int32_t k, const Vec3& p, float r, float f, CActor*) {
            g_blasts->push_back({k, p, r, f});
        };
        // The item table the act's device records name: 7 and 8 the shot items, 9 the kit, 10 its trigger, 11 its
        // charge.
        log.items.resize(12);
        for (int i : {7, 8}) {
            log.items[size_t(i)].words[kItemDefClassWord] = 11;
            SetFloat(i, kItemDefBlastRadiusWord, 2.0f);
            SetFloat(i, kItemDefBlastForceWord, 3e5f);
            SetFloat(i, kItemDefLifetimeWord, 20.0f);
        }
        log.items[9].words[kItemDefClassWord] = 3;
        log.items[10].words[kItemDefClassWord] = 4;
        log.items[10].words[kItemDefDeviceSubkindWord] = 2;
        log.items[11].words[kItemDefClassWord] = 5;
        log.items[11].words[kItemDefDeviceSubkindWord] = 1;
        g_Player.RebuildHeldItems();
    }
    void TearDown() override {
        g_blasts = nullptr;
        ClearBossHintMarkers();
        PlayerMapFixture::TearDown();
    }
    void SetFloat(int item, int word, float v) { std::memcpy(&log.items[size_t(item)].words[word], &v, sizeof v); }
    ZWContent* Uid(uint32_t uid) { return map->GetContent(map->FindIndexByUid(kUidContent, uid)); }
    int32_t Index(uint32_t uid) { return map->FindIndexByUid(kUidContent, uid); }
    // A shot item at the hit stuck to what the hit struck, as the content queue's completion sticks the one it made.
    int32_t Stick(uint32_t uid, const GameRayHit& hit, bool kind8) {
        ZWContent* c = Uid(uid);
        if (!c) return -1;
        c->position = {hit.point.x, hit.point.y, hit.point.z, c->position.w};
        const int32_t id = hit.kind == kGameRayHitCharacter || hit.kind == kGameRayHitContent ? hit.objectWords[0] : -1;
        return g_Player.StickDevice(Index(uid), hit.kind, id, hit.bodyPart, kind8);
    }
    std::vector<Blast> blasts;
};

TEST_F(DeviceTest, TheRemoteKitGoesOffOnTheDetonateCommand) {
    ASSERT_EQ(g_Player.heldItems.Count(), 1) << "the kit is held from the start";
    // The kit filed in a region with its model, and in the content-rectangle cache.
    const int32_t kit = Index(2443), count = map->GetContentCount(), charge = Index(2445), last = count - 1;
    const uint32_t lastUid = map->GetContent(last)->uid;
    Uid(2443)->modelInstance = 4242;
    ASSERT_GE(map->GetRegionCount(), 1);
    map->GetRegion(0)->content.PushBack(kit);
    Uid(2443)->region = 0;
    map->GetContentRect(0, kit);
    const auto cached = [&] {
        for (const ZWContentRectEntry& e : map->m_services.contentRects[kit % kZWContentRectBuckets])
            if (e.content == kit) return true;
        return false;
    };
    const auto filed = [&] {
        for (int r = 0; r < map->GetRegionCount(); ++r)
            for (int32_t i : map->GetRegion(r)->content)
                if (i == kit) return true;
        return false;
    };
    ASSERT_TRUE(cached());
    ASSERT_TRUE(filed());
    g_Player.UpdatePlacedDevices(10.0f);
    EXPECT_TRUE(blasts.empty()) << "a remote trigger waits for the command";
    g_Player.TriggerDevices();
    ASSERT_EQ(blasts.size(), 1u);
    EXPECT_EQ(blasts[0].kind, 0);
    EXPECT_EQ(blasts[0].radius, 600.0f);
    EXPECT_EQ(blasts[0].force, 1.5e7f);
    EXPECT_EQ(g_Player.heldItems.Count(), 0);
    EXPECT_EQ(g_Player.devicesDetonated, 1);
    EXPECT_TRUE(Uid(2443)->flags & 0x1u) << "the kit is gone";
    EXPECT_TRUE(Uid(2445)->flags & 0x1u) << "and its charge";
    // Out of the map where it stood, its record kept: no content index moves.
    EXPECT_FALSE(filed());
    EXPECT_FALSE(cached());
    EXPECT_EQ(Uid(2443)->region, kZWRegionNone);
    EXPECT_EQ(map->GetContentCount(), count);
    EXPECT_EQ(Index(2443), kit);
    EXPECT_EQ(Index(2445), charge);
    EXPECT_EQ(map->GetContent(last)->uid, lastUid);
    g_Player.TriggerDevices();
    EXPECT_EQ(blasts.size(), 1u) << "a spent kit does not go off twice";
}

// The trigger by its subkind: a fuse burns its setting down, a proximity trigger waits for a character nearer than
// its setting, the remote one for the command.
TEST_F(DeviceTest, FuseAndProximityTriggersGoOffByThemselves) {
    const struct {
        uint32_t subkind;
        float setting;
        float step;
        bool nearActor;
        size_t blasts;
    } cases[] = {{0, 2.0f, 1.0f, false, 0}, {0, 2.0f, 2.5f, false, 1}, {0, 0.0f, 0.0f, false, 1},
                 {1, 300.0f, 1.0f, false, 0}, {1, 300.0f, 1.0f, true, 1}, {2, 0.0f, 5.0f, true, 0}};
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        log.items[10].words[kItemDefDeviceSubkindWord] = c.subkind;
        SetFloat(10, kItemDefSettingWord, c.setting);
        if (c.nearActor) {
            CActor* guard = GetActorManager()->CreateActor(ActorType_Cindral, "guard");
            const Vec4 at = Uid(2443)->position;
            guard->m_vPosition = MakeVec3(at.x + 100.0f, at.y, at.z);
        }
        g_Player.UpdatePlacedDevices(c.step);
        EXPECT_EQ(blasts.size(), c.blasts) << c.subkind << " " << c.setting << " " << c.step;
    }
}

// A camera module takes the view and the play sets; the remote device set's trigger sets the kit off and gives
// them back. The charge after the camera module is not fired by the camera.
TEST_F(DeviceTest, ACameraModuleTakesTheViewAndTheRemoteTriggerGivesItBack) {
    ASSERT_EQ(CreatePlayerActionSets(), 1);
    const int inGame = PlayerActionSetNumber(kSetInGame), remote = PlayerActionSetNumber(kSetRemoteDevice);
    // The trigger becomes a camera module (subkind 9) ahead of the charge.
    log.items[10].words[kItemDefClassWord] = 5;
    log.items[10].words[kItemDefDeviceSubkindWord] = 9;
    map->m_activeCameraSlot = 5;
    g_Player.DetonateDevice(Index(2443));
    EXPECT_EQ(map->GetCameraSlot(map->m_defaultCameraId), 5) << "the default camera id goes to the active slot";
    EXPECT_TRUE(blasts.empty()) << "the modules after the camera stay";
    EXPECT_EQ(g_Player.deviceEventValue, Index(2443));
    EXPECT_FALSE(On(inGame));
    EXPECT_TRUE(On(remote));
    EXPECT_FALSE(Uid(2445)->flags & 0x1u) << "the charge is still in place";
    EXPECT_TRUE(Uid(2444)->flags & 0x1u) << "the camera module is spent";
    g_Player.TriggerRemoteDevice();
    EXPECT_EQ(g_Player.deviceEventValue, -1);
    EXPECT_EQ(blasts.size(), 1u) << "the kit's charge goes off";
    EXPECT_TRUE(On(inGame));
    EXPECT_FALSE(On(remote));
    EXPECT_EQ(g_Player.heldItems.Count(), 0);
}

// A fired sticky device (the act's spare shot item 2441 standing in for the item the content queue makes) sticks
// where it struck with a ping, rides on the content it struck, and blasts on the command within reach; a kind-8
// lure makes no blast.
TEST_F(DeviceTest, AStickyDeviceSticksRidesAndBlastsOnCommand) {
    actor->m_vPosition = MakeVec3(0, 0, 0);
    GameRayHit hit{};
    hit.kind = kGameRayHitContent;
    hit.objectWords[0] = Index(2010);
    ZWContent* crate = Uid(2010);
    hit.point = MakeVec3(crate->position.x, crate->position.y, crate->position.z - 10.0f);
    EXPECT_EQ(Stick(2441, hit, false), 1);
    ZWContent* d = Uid(2441);
    EXPECT_TRUE(d->flags & kContentFeedsAmmo7);
    EXPECT_EQ(g_Player.heldItems.Count(), 2);
    crate->position.x += 50.0f;
    static std::vector<int32_t> combos;
    combos.clear();
    g_PlayerServices.comboEvent = [](int32_t kind) { combos.push_back(kind); };
    g_Player.UpdateHeldItemEvents(0.1f);
    EXPECT_FLOAT_EQ(d->position.x, crate->position.x) << "it rides on the crate";
    EXPECT_EQ(combos, std::vector<int32_t>{23}) << "its ping is the sticky rounds' combo event, once";
    g_Player.UpdateHeldItemEvents(0.1f);
    EXPECT_EQ(combos.size(), 1u);
    static std::vector<int32_t> scored;
    scored.clear();
    g_PlayerServices.scoreBlast = [](int32_t kind) { scored.push_back(kind); };
    g_Player.TriggerDevices();
    ASSERT_EQ(blasts.size(), 2u) << "the kit and the device";
    EXPECT_EQ(scored, std::vector<int32_t>{22}) << "the device's blast is scored, the kit's is not";
    EXPECT_EQ(blasts[0].kind, 6);
    EXPECT_FLOAT_EQ(blasts[0].radius, 200.0f);
    EXPECT_FLOAT_EQ(blasts[0].force, 3e7f);
    EXPECT_FALSE(d->flags & kContentHeldByPlayer);
    EXPECT_EQ(Stick(2442, hit, true), 1);
    EXPECT_EQ(g_Player.StickDevice(-1, hit.kind, hit.objectWords[0], -1, false), -1) << "no item, nothing stuck";
    g_Player.TriggerDevices();
    EXPECT_EQ(blasts.size(), 2u) << "a lure does not blast";
    EXPECT_EQ(scored.size(), 1u) << "nor score";
    EXPECT_FALSE(Uid(2442)->flags & kContentHeldByPlayer);
}

// A stuck device's lifetime runs out into its blast; its HUD marker (icon 3, a shot item) counts the seconds left.
TEST_F(DeviceTest, AStuckDevicesLifetimeEndsInItsBlast) {
    GameRayHit hit{};
    hit.kind = kGameRayHitStatic;
    hit.point = MakeVec3(100, 100, -50);
    const int32_t device = Index(2441);
    ASSERT_EQ(Stick(2441, hit, false), 1);
    // The held items' records and items through the live map, as the game's world services give them.
    g_PlayerServices.contentOfUid = [](uint32_t uid) { return GetLiveMap()->FindIndexByUid(kUidContent, uid); };
    g_PlayerServices.contentPosition = [](int32_t, Vec3& out) {
        out = MakeVec3(0, 0, 0);
        return true;
    };
    g_PlayerServices.contentItem = [](int32_t c) {
        const ZWContent* r = GetLiveMap()->GetContent(c);
        return r && r->fixedPairs.count > kContentItemPair ? int32_t(r->fixedPairs.data[kContentItemPair].value) : -1;
    };
    // The marker's icon and text by the held item's uid (the call's sixth value).
    static std::string s_marker;
    static int32_t s_uid;
    s_uid = int32_t(map->GetContent(device)->uid);
    g_PlayerServices.callMovie = [](const char*, const char*, const char* f, const char*, const PlayerCallValue* v,
                                    int32_t n) {
        if (std::string(f) == "SetActiveDevicePos" && n == 7 && v[5].number == s_uid)
            s_marker = std::to_string(v[3].number) + " " + (v[4].text ? v[4].text : "");
    };
    // The markers are shown in play only, where the view projects them (other tests leave the front end and the
    // view elsewhere): an identity view, in which the device at (0, 0, 0) lies ahead.
    FrontEndState = kStatePlay;
    const KLViewState savedView = CurrentView;
    Matrix4Identity(CurrentView.view);
    Matrix4Identity(CurrentView.projection);
    const auto marker = [] {
        s_marker = "none";
        g_Player.UpdateActiveDeviceMarkers();
        return s_marker;
    };
    EXPECT_EQ(HeldDeviceLifetime(device), 2000);
    EXPECT_EQ(marker(), "3 20");
    for (int i = 0; i < 5; ++i) g_Player.UpdateHeldItemEvents(1.0f);
    EXPECT_EQ(marker(), "3 15");
    EXPECT_EQ(HeldDeviceLifetime(Index(2010)), 0) << "a crate is no device";
    for (int i = 0; i < 14; ++i) g_Player.UpdateHeldItemEvents(1.0f);
    EXPECT_TRUE(blasts.empty());
    g_Player.UpdateHeldItemEvents(1.5f);
    g_Player.UpdateHeldItemEvents(0.1f);
    EXPECT_EQ(blasts.size(), 1u);
    CurrentView = savedView;
}

// On the act's map with a live physics world: the crate 2010 given a dynamic 60 cm box body and the two shot items
// the small keyframed bodies the content queue gives a made device, in the layer that meets the static world only.
class StuckDeviceBodyTest : public DeviceTest {
public:
    void SetUp() override {
        DeviceTest::SetUp();
        ResetPhysicsWorldForTests();
        StartPhysicsWorld(map.get());
        ASSERT_NE(GetPhysicsWorld(), nullptr);
        crate = Index(2010);
        // No region collision is built here: the items stand in no region, so a loose body does not wait for it.
        Uid(2010)->region = Uid(2441)->region = Uid(2442)->region = -1;
        Uid(2010)->modelInstance = 9001;
        ASSERT_NE(CreateBoxContentBody(crate, 0.3f, 1, 10.0f), nullptr);
    }
    void TearDown() override {
        g_Player.ResetRecord();  // the devices' holds go before the world
        ClearBodyRecords();
        ResetPhysicsWorldForTests();
        ClearContentShapeCache();
        DeviceTest::TearDown();
    }
    // The shot item at a game point with its body, as the queue's completion leaves it.
    PhysRigidBody* Device(uint32_t uid, const Vec3& at, uint32_t handle) {
        ZWContent* d = Uid(uid);
        d->position = {at.x, at.y, at.z, d->position.w};
        d->modelInstance = handle;
        if (!CreateBoxContentBody(Index(uid), 0.03f, 2, 0.2f)) return nullptr;
        PhysRigidBody* b = GetContentRigidBody(Index(uid));
        PhysicsWriteScope write;
        b->SetCollisionFilterInfo(20);
        GetPhysicsWorld()->UpdateCollisionFilterOnEntity(b);
        return b;
    }
    GameRayHit OnCrate(const Vec3& at) {
        GameRayHit hit{};
        hit.kind = kGameRayHitContent;
        hit.objectWords[0] = crate;
        hit.point = at;
        return hit;
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) {
            RequestPhysicsStep(1.0f);
            WaitPhysicsStep();
            SyncBodyRecords();
            g_Player.UpdateHeldItemEvents(1.0f / 30.0f);
        }
    }
    static Vec3 At(const ZWContent* c) { return MakeVec3(c->position.x, c->position.y, c->position.z); }
    int32_t crate = -1;
};

// A device stuck on a crate's body is held to it by a fixed constraint: its body turns dynamic, and it keeps its
// place on the crate when the crate is pushed and spun. It lets go when it leaves play (its blast), and one stuck
// anew falls free when the crate's body goes.
TEST_F(StuckDeviceBodyTest, ADeviceOnACratesBodyMovesWithItAndFallsWhenTheCratesBodyGoes) {
    PhysWorld* world = GetPhysicsWorld();
    const int32_t joints = world->ConstraintCount();
    const Vec3 top = Vec3Add(At(Uid(2010)), MakeVec3(0, 0, -33));  // on the lid (up is -z)
    PhysRigidBody* body = Device(2441, top, 9002);
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(Stick(2441, OnCrate(top), false), 1);
    EXPECT_EQ(world->ConstraintCount(), joints + 1) << "a fixed constraint holds it";
    EXPECT_EQ(body->GetMotionType(), int32_t(kPhysMotionBoxInertia)) << "carried by the constraint, not keyframed";
    PhysRigidBody* crateBody = GetContentRigidBody(crate);
    const Vec3 crateStart = At(Uid(2010));
    const Vec3 offset = Vec3Sub(At(Uid(2441)), crateStart);
    {
        PhysicsWriteScope write;
        crateBody->SetLinearVelocity(MakeVec3(3.0f, 1.0f, 2.0f));  // a push, as a blast gives
        crateBody->SetAngularVelocity(MakeVec3(0, 0, 3.0f));
    }
    Steps(10);
    const Vec3 crateNow = At(Uid(2010));
    EXPECT_GT(Vec3Length(Vec3Sub(crateNow, crateStart)), 30.0f) << "the crate moved";
    // The lid's offset turns with the crate about the vertical: its length and height are kept.
    const Vec3 now = Vec3Sub(At(Uid(2441)), crateNow);
    EXPECT_NEAR(Vec3Length(now), Vec3Length(offset), 1.5f);
    EXPECT_NEAR(Vec3Dot(now, MakeVec3(0, 0, -1)), Vec3Dot(offset, MakeVec3(0, 0, -1)), 1.5f);
    // Its blast takes it out of play and the constraint with it.
    g_Player.TriggerItem(Index(2441), 2);
    EXPECT_FALSE(Uid(2441)->flags & kContentHeldByPlayer);
    EXPECT_EQ(world->ConstraintCount(), joints);

    // The lure stuck on the crate: the crate's body goes (retired, removed in the next step), the lure falls.
    const Vec3 lid = Vec3Add(At(Uid(2010)), MakeVec3(0, 0, -33));
    PhysRigidBody* lure = Device(2442, lid, 9003);
    ASSERT_NE(lure, nullptr);
    ASSERT_EQ(Stick(2442, OnCrate(lid), true), 1);
    ASSERT_EQ(world->ConstraintCount(), joints + 1);
    {
        PhysicsWriteScope write;
        crateBody->SetLinearVelocity(MakeVec3(0, 0, 0));
        crateBody->SetAngularVelocity(MakeVec3(0, 0, 0));
    }
    RetireBodyRecordByHandle(9001);
    Steps(1);
    EXPECT_EQ(GetContentRigidBody(crate), nullptr);
    EXPECT_EQ(world->ConstraintCount(), joints) << "the constraint left with the crate's body";
    const float z = lure->GetPosition().z;
    Steps(4);
    EXPECT_LT(lure->GetPosition().z, z - 0.02f) << "the lure falls free";
    EXPECT_TRUE(Uid(2442)->flags & kContentHeldByPlayer) << "still the player's, armed";
}

// The fixed hold is listed among the links' constraints under no record, once however often the device is stuck
// anew; the clear at the end of play takes it out of the world with the links' joints (the device then falls
// free), and a device that leaves play unlists its hold.
TEST_F(StuckDeviceBodyTest, TheFixedHoldIsListedWithTheLinksConstraintsUntilPlayEnds) {
    PhysWorld* world = GetPhysicsWorld();
    const int32_t joints = world->ConstraintCount();
    const auto listed = [] {
        int n = 0;
        for (const LinkConstraintEntry& e : g_QenLinkSystem.constraints) n += e.record == kLinkNoRecord ? 1 : 0;
        return n;
    };
    const Vec3 top = Vec3Add(At(Uid(2010)), MakeVec3(0, 0, -33));
    PhysRigidBody* body = Device(2441, top, 9002);
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(Stick(2441, OnCrate(top), false), 1);
    EXPECT_EQ(listed(), 1);
    ASSERT_EQ(Stick(2441, OnCrate(top), false), 1);  // stuck anew: the old hold goes, the new one is listed
    EXPECT_EQ(listed(), 1);
    EXPECT_EQ(world->ConstraintCount(), joints + 1);
    g_QenLinkSystem.Clear();
    EXPECT_EQ(world->ConstraintCount(), joints) << "out of the world with the links' joints";
    Steps(1);
    const float z = body->GetPosition().z;
    Steps(4);
    EXPECT_LT(body->GetPosition().z, z - 0.02f) << "the device falls free";

    PhysRigidBody* lure = Device(2442, Vec3Add(At(Uid(2010)), MakeVec3(0, 0, -33)), 9003);
    ASSERT_NE(lure, nullptr);
    ASSERT_EQ(Stick(2442, OnCrate(At(Uid(2442))), true), 1);
    EXPECT_EQ(listed(), 1);
    g_Player.TriggerItem(Index(2442), 2);
    EXPECT_EQ(listed(), 0) << "unlisted when it leaves play";
    EXPECT_EQ(world->ConstraintCount(), joints);
}

// A device that strikes a body of no content, character or static world (hit kind 4: a door's leaf, a link's
// anchor) is attached to it through the links' body attachments: found by a short ray back into the surface it
// faces away from, its record follows the body as it moves and turns, and it falls free when the body leaves the
// world. A device stuck anew or leaving play ends its attachment; where no such body is found it stays fixed.
TEST_F(StuckDeviceBodyTest, ADeviceOnABodyOfAnotherKindFollowsItByAnAttachment) {
    // The physics world's ray cast, as the game installs it (this binary has none by default).
    struct RayHook {
        RayHook() { SetGameRayCastHook(PhysicsGameRayCast); }
        ~RayHook() { SetGameRayCastHook(nullptr); }
    } rays;
    PhysWorld* world = GetPhysicsWorld();
    PhysRigidBody* leaf = nullptr;
    {
        PhysicsWriteScope write;
        PhysBodyDesc d;
        d.shape = PhysCreateBox(MakeVec3(0.3f, 0.3f, 0.3f), 0.0f);
        d.motion = kPhysMotionBoxInertia;
        d.mass = 10.0f;
        d.position = MakeVec3(4.0f, 2.0f, 1.0f);
        d.filterInfo = kLayerContentBody;
        leaf = PhysRigidBody::Create(d);
        d.shape->Release();
        world->AddBody(leaf);
    }
    // 2 units above its top face (game z -100 is physics z 1; up is -z), facing up.
    const Vec3 top = MakeVec3(400.0f, 200.0f, -132.0f);
    PhysRigidBody* body = Device(2441, top, 9002);
    ASSERT_NE(body, nullptr);
    Uid(2441)->orientationA = {0, 0, -1, 0};
    Uid(2441)->orientationB = {1, 0, 0, 0};
    Uid(2441)->attributes &= ~0x4u;  // shown, as the content queue's completion leaves a made device
    GameRayHit hit{};
    hit.kind = kGameRayHitOtherBody;
    hit.objectWords[0] = -1;
    hit.point = top;
    ASSERT_EQ(Stick(2441, hit, false), 1);
    EXPECT_TRUE(IsAttachedToBody(kLinkTableContent, 2441));
    EXPECT_EQ(body->GetMotionType(), int32_t(kPhysMotionKeyframed)) << "follows its record";
    {
        PhysicsWriteScope write;
        leaf->SetLinearVelocity(MakeVec3(0.0f, 3.0f, 0.0f));
        leaf->SetAngularVelocity(MakeVec3(0.0f, 0.0f, 2.0f));
    }
    for (int i = 0; i < 10; ++i) {
        Steps(1);
        g_QenLinkSystem.StepAttachments();  // the link phase of the game update
    }
    const Vec3 centre = PhysicsToGame(leaf->GetPosition());
    EXPECT_GT(centre.y, 250.0f) << "the body moved";
    const Vec3 now = Vec3Sub(At(Uid(2441)), centre);
    EXPECT_NEAR(now.z, -32.0f, 1.0f) << "still on its top face";
    EXPECT_NEAR(std::hypot(now.x, now.y), 0.0f, 1.0f) << "over its centre";
    // Turned with it: the device's second axis went round with the body's spin.
    const ZWContent* d = Uid(2441);
    EXPECT_GT(std::fabs(d->orientationB.y), 0.3f);
    Steps(1);
    EXPECT_NEAR(PhysicsToGame(body->GetPosition()).y, d->position.y, 1.0f) << "its body follows the record";

    // The body leaves the world: the attachment ends and the device falls free, still armed.
    {
        PhysicsWriteScope write;
        world->RemoveBody(leaf);
    }
    g_QenLinkSystem.StepAttachments();
    EXPECT_FALSE(IsAttachedToBody(kLinkTableContent, 2441));
    Steps(1);
    EXPECT_EQ(body->GetMotionType(), int32_t(kPhysMotionBoxInertia));
    EXPECT_TRUE(Uid(2441)->flags & kContentHeldByPlayer);

    // Where the ray back finds no body of that kind, the device is fixed where it is.
    const Vec3 away = MakeVec3(900.0f, 900.0f, -500.0f);
    PhysRigidBody* lure = Device(2442, away, 9003);
    ASSERT_NE(lure, nullptr);
    Uid(2442)->orientationA = {0, 0, -1, 0};
    hit.point = away;
    ASSERT_EQ(Stick(2442, hit, true), 1);
    EXPECT_FALSE(IsAttachedToBody(kLinkTableContent, 2442));
    EXPECT_EQ(lure->GetMotionType(), int32_t(kPhysMotionFixed));
    g_Player.TriggerItem(Index(2442), 2);
    PhysicsWriteScope write;
    leaf->Release();
}

// Without a body of its own, or on content without one, a device rides on the content's record as before.
TEST_F(StuckDeviceBodyTest, ADeviceWithoutABodyRidesOnTheCratesRecord) {
    const int32_t joints = GetPhysicsWorld()->ConstraintCount();
    const Vec3 top = Vec3Add(At(Uid(2010)), MakeVec3(0, 0, -33));
    ASSERT_EQ(Stick(2441, OnCrate(top), false), 1);
    EXPECT_EQ(GetPhysicsWorld()->ConstraintCount(), joints);
    Uid(2010)->position.x += 40.0f;
    g_Player.UpdateHeldItemEvents(0.1f);
    EXPECT_FLOAT_EQ(Uid(2441)->position.x, top.x + 40.0f);
}

// A character for a guard, with the game's own ragdoll data or without a ragdoll; its bodies placed by hand.
class GuardRagdoll {
public:
    explicit GuardRagdoll(CActor& a, bool withRagdoll = true) : actor(a) {
        record.controller = &rag;
        actor.character = &record;
        if (!withRagdoll) return;
        CharacterController::ClearRagdollTemplates();
        std::string error;
        file = LoadBehaviourDataFile(BehaviourDataPath(kPlayerRagdollFile), error);
        world = PhysWorld::Create(PhysWorldSettings{});
        rag.graphSet = kGraphSetPlayer;
        rag.physicsWorld = world;
        ready = file && rag.SetUpRagdollFrom(file->FindObject<BhvRagdollInstance>()) == 1;
    }
    ~GuardRagdoll() {
        actor.character = nullptr;
        owned.reset();  // the ragdoll's bodies go before their world
        if (world) PhysWorld::Destroy(world);
        CharacterController::ClearRagdollTemplates();
    }
    CActor& actor;
    BhvRef<BhvResource> file;
    PhysWorld* world = nullptr;
    std::unique_ptr<CharacterController> owned = std::make_unique<CharacterController>();
    CharacterController& rag = *owned;
    ActorCharacterRecord record{};
    bool ready = false;
};

// A device that strikes a character is gripped on the ragdoll body nearest to it and rides on that body as it
// moves and turns (the actor's own position no longer carries it); a character without a ragdoll carries it by
// its position.
TEST_F(DeviceTest, ADeviceStuckOnACharacterRidesOnItsNearestRagdollBody) {
    CActor* guard = GetActorManager()->CreateActor(ActorType_Cindral, "guard");
    guard->m_vPosition = MakeVec3(300, 0, 0);
    guard->handle = 7;  // the NPC record it was made for; answered while it has a character
    GameRayHit hit{};
    hit.kind = kGameRayHitCharacter;
    {
        GuardRagdoll ragdoll(*guard);
        ASSERT_TRUE(ragdoll.ready);
        GetActorManager()->RebuildHandleTable();
        hit.objectWords[0] = guard->GetHandle();  // as a ray's hit on a character names it
        ASSERT_EQ(GetActorManager()->GetActor(guard->GetHandle()), guard);
        BhvRagdollInstance* r = ragdoll.rag.GetRagdollInstance();
        ASSERT_NE(r, nullptr);
        PhysRigidBody* head = ragdoll.rag.GetRagdollBodyOfBone(ragdoll.rag.headBone);
        ASSERT_NE(head, nullptr);
        // 6 units in front of the head body's centre (game x is physics x).
        hit.point = Vec3Add(PhysicsToGame(head->GetPosition()), MakeVec3(6, 0, 0));
        const int32_t nearest = guard->FindNearestRagdollBody(hit.point, nullptr);
        ASSERT_EQ(r->RigidBody(nearest), head) << "the head's body is the nearest";
        ASSERT_EQ(Stick(2441, hit, false), 1);
        // The head's body falls and turns a quarter about the vertical: the device goes with it, its offset turned
        // from +x to +y; the actor's own position moving carries nothing.
        const float half = 0.25f * kPi;
        const Vec3 to = MakeVec3(2.0f, 1.0f, 0.2f);
        head->SetTransform({to, Vec4{0, 0, std::sin(half), std::cos(half)}});
        guard->m_vPosition = MakeVec3(900, 0, 0);
        g_Player.UpdateHeldItemEvents(0.1f);
        const Vec3 expected = Vec3Add(PhysicsToGame(to), MakeVec3(0, 6, 0));
        const ZWContent* d = Uid(2441);
        EXPECT_NEAR(d->position.x, expected.x, 0.01f);
        EXPECT_NEAR(d->position.y, expected.y, 0.01f);
        EXPECT_NEAR(d->position.z, expected.z, 0.01f);
        g_Player.TriggerItem(Index(2441), 2);  // spent before the ragdoll goes
    }
    // Without a ragdoll: by the actor's position.
    GuardRagdoll character(*guard, false);
    ASSERT_EQ(character.rag.GetRagdollInstance(), nullptr);
    GetActorManager()->RebuildHandleTable();
    hit.point = MakeVec3(320, 0, -100);
    guard->m_vPosition = MakeVec3(300, 0, 0);
    ASSERT_EQ(Stick(2442, hit, true), 1);
    guard->m_vPosition = MakeVec3(350, 10, 0);
    g_Player.UpdateHeldItemEvents(0.1f);
    EXPECT_FLOAT_EQ(Uid(2442)->position.x, 370.0f);
    EXPECT_FLOAT_EQ(Uid(2442)->position.y, 10.0f);
    EXPECT_FLOAT_EQ(Uid(2442)->position.z, -100.0f);
}

// A device that strikes a character with a ragdoll is held by a grip entry of the character's controller, keyed by
// the animation bone of the ragdoll body nearest to it: its body keyframed in the character's group, carried by the
// bone's pose sample in the character's step (the body records' sync brings the record along). The grip lets go of
// it when it leaves play; when the character is given back to its pool the device falls free, still armed.
TEST_F(StuckDeviceBodyTest, ADeviceStuckOnACharacterIsHeldByTheGripOnItsNearestBodysBone) {
    CActor* guard = GetActorManager()->CreateActor(ActorType_Cindral, "guard");
    guard->m_vPosition = MakeVec3(0, 0, 0);
    guard->handle = 7;
    GuardRagdoll ragdoll(*guard);
    ASSERT_TRUE(ragdoll.ready);
    CharacterController& cc = ragdoll.rag;
    cc.collisionGroup = 5;
    // The pool's setup: the skeletons and mappers of the game's ragdoll file.
    BhvRootLevelContainer* root = ragdoll.file->Contents();
    ASSERT_NE(root, nullptr);
    BhvRef<BhvCharacterSetup> setup = BhvMake<BhvCharacterSetup>();
    setup->animationSkeleton = BhvRef<BhvSkeleton>::Share(dynamic_cast<BhvSkeleton*>(root->FindObjectByName("AnimationSkeleton")));
    setup->ragdollSkeleton = BhvRef<BhvSkeleton>::Share(dynamic_cast<BhvSkeleton*>(root->FindObjectByName("RagdollSkeleton")));
    setup->ragdollToAnimationSkeletonMapper =
        BhvRef<BhvSkeletonMapper>::Share(dynamic_cast<BhvSkeletonMapper*>(root->FindObjectByName("RagdollToAnimation")));
    setup->animationToRagdollSkeletonMapper =
        BhvRef<BhvSkeletonMapper>::Share(dynamic_cast<BhvSkeletonMapper*>(root->FindObjectByName("AnimationToRagdoll")));
    ASSERT_NE(setup->animationSkeleton.Get(), nullptr);
    cc.behaviourCharacter.setup = setup;
    // The reference pose sampled where the character stands, turned about the vertical; the ragdoll's bodies lie
    // in that pose.
    BhvRagdollInstance* r = cc.GetRagdollInstance();
    const Vec4 stand{0, 0, std::sin(0.3f), std::cos(0.3f)};
    const Vec3 standAt = MakeVec3(0.5f, -0.2f, 0.0f);
    cc.behaviourCharacter.worldFromModel.translation = Vec4{standAt.x, standAt.y, standAt.z, 0.0f};
    cc.behaviourCharacter.worldFromModel.rotation = stand;
    for (int32_t i = 0; i < r->RigidBodyCount(); ++i) {
        const PhysTransform t = r->RigidBody(i)->GetTransform();
        r->RigidBody(i)->SetTransform({Vec3Add(standAt, PhysRotate(stand, t.position)), BhvQuatMul(stand, t.rotation)});
    }
    cc.PreparePoseSampling();
    cc.RunPoseSampling();
    ASSERT_GT(cc.GetBoneCount(), 0);
    GetActorManager()->RebuildHandleTable();
    ASSERT_EQ(GetActorManager()->GetActor(guard->GetHandle()), guard);

    PhysRigidBody* head = cc.GetRagdollBodyOfBone(cc.headBone);
    ASSERT_NE(head, nullptr);
    GameRayHit hit{};
    hit.kind = kGameRayHitCharacter;
    hit.objectWords[0] = guard->GetHandle();
    hit.point = Vec3Add(PhysicsToGame(head->GetPosition()), MakeVec3(6, 0, 0));
    const int32_t nearest = guard->FindNearestRagdollBody(hit.point, nullptr);
    ASSERT_EQ(r->RigidBody(nearest), head);
    const int32_t bone = cc.AnimationBoneOfRagdollBody(nearest);
    ASSERT_GE(bone, 0) << "the head's body maps to a bone of the animation skeleton";
    EXPECT_NE(std::string(cc.GetBoneName(bone)).find("Head"), std::string::npos) << cc.GetBoneName(bone);
    PhysRigidBody* body = Device(2441, hit.point, 9002);
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(Stick(2441, hit, false), 1);

    const int32_t key = bone | 0x40000000;
    const CharacterController::GripEntry* e = cc.FindGripEntry(key);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->bone, bone);
    EXPECT_EQ(e->body, body);
    EXPECT_EQ(body->GetMotionType(), int32_t(kPhysMotionKeyframed));
    EXPECT_EQ(body->GetCollisionFilterInfo(), (5u << 16) | 10u) << "in the character's group";
    EXPECT_EQ(body->HasProperty(122), 1);
    EXPECT_EQ(GetPhysicsBodyByHandle(9002)->motionMode, 3) << "driven by the grip, not by its record";

    // The character's steps: it turns a quarter about the vertical and moves; its step samples the pose there and
    // drives its held bodies, the world steps, the records follow their bodies, the upkeep flips the samples.
    // The device's place in the character's model space, which the steps below carry along.
    const Vec3 start = PhysRotate(Vec4{-stand.x, -stand.y, -stand.z, stand.w}, Vec3Sub(GameToPhysics(hit.point), standAt));
    std::vector<BhvQsTransform> model(size_t(cc.GetBoneCount()));
    for (size_t i = 0; i < model.size(); ++i) {
        model[i] = BhvQsTransform{};
        model[i].translation = cc.poseBuffers.modelPositions[i];
        model[i].rotation = cc.poseBuffers.modelRotations[i];
    }
    const float half = 0.25f * kPi;
    const Vec4 quarter{0, 0, std::sin(half), std::cos(half)};
    const struct {
        Vec3 move;
    } steps[] = {{MakeVec3(1.0f, 0.5f, 0.0f)}, {MakeVec3(1.1f, 0.5f, 0.0f)}, {MakeVec3(1.2f, 0.55f, 0.0f)}};
    for (const auto& s : steps) {
        BhvQsTransform at{};
        at.translation = Vec4{s.move.x, s.move.y, s.move.z, 0.0f};
        at.rotation = quarter;
        cc.SamplePose(model.data(), int32_t(model.size()), at);
        for (int32_t i = 0; i < cc.GripEntryCount(); ++i)
            if (CharacterController::GripEntry* g = cc.GripEntryAt(i)) cc.DriveHeldBody(*g, 1.0f / 30.0f);
        Steps(1);
        cc.poseBufferIndex ^= 1;
        const Vec3 expected = PhysicsToGame(Vec3Add(s.move, PhysRotate(quarter, start)));
        const ZWContent* d = Uid(2441);
        EXPECT_NEAR(d->position.x, expected.x, 0.5f) << s.move.x;
        EXPECT_NEAR(d->position.y, expected.y, 0.5f) << s.move.x;
        EXPECT_NEAR(d->position.z, expected.z, 0.5f) << s.move.x;
    }
    EXPECT_TRUE(Uid(2441)->flags & kContentHeldByPlayer);

    // Its blast takes it out of play: the grip gives the body back, in the layer of shot items again (the grip's
    // release would leave the spent device's body in the layer of things let go, where it meets characters).
    g_Player.TriggerItem(Index(2441), 2);
    EXPECT_EQ(cc.FindGripEntry(key)->body, nullptr);
    EXPECT_EQ(body->HasProperty(122), 0);
    EXPECT_EQ(body->GetCollisionFilterInfo(), 20u);
    EXPECT_EQ(GetPhysicsBodyByHandle(9002)->motionMode, 2) << "keyframed on its record";

    // The lure stuck on the head: the character given back to its pool lets go, and the lure falls free.
    hit.point = Vec3Add(PhysicsToGame(head->GetPosition()), MakeVec3(0, 6, 0));
    PhysRigidBody* lure = Device(2442, hit.point, 9003);
    ASSERT_NE(lure, nullptr);
    ASSERT_EQ(Stick(2442, hit, true), 1);
    ASSERT_NE(cc.FindGripEntry(key), nullptr);
    ASSERT_EQ(cc.FindGripEntry(key)->body, lure);
    {
        PhysicsWriteScope write;
        cc.RemoveConstraints();  // the pool's release of a character given back
    }
    EXPECT_EQ(cc.GripEntryCount(), 0);
    Steps(1);
    EXPECT_EQ(lure->GetMotionType(), int32_t(kPhysMotionBoxInertia)) << "falls free";
    EXPECT_EQ(lure->GetCollisionFilterInfo(), 20u) << "meets the static world only, as made";
    const float z = lure->GetPosition().z;
    Steps(4);
    EXPECT_LT(lure->GetPosition().z, z - 0.02f);
    EXPECT_TRUE(Uid(2442)->flags & kContentHeldByPlayer) << "still the player's, armed";
    g_Player.TriggerItem(Index(2442), 2);
}

// A struck sticky device is asked of the background content queue as the first class-11 definition's item, 2 units
// off the surface facing out of it, in the layer that meets the static world only; the queue's walk makes and
// places it and reports back: shown, with the definition's lifetime and its item, the player's request and pending
// word cleared. Without a body of its own it is not stuck. Nothing is asked without a definition, an asset or a
// region, and a report of nothing made only clears the request.
TEST_F(DeviceTest, AStruckStickyDeviceIsMadeThroughTheContentQueue) {
    const BGContentServices saved = g_BGContentServices;
    g_BGContentServices = {};
    static std::vector<uint32_t> s_shown;
    s_shown.clear();
    g_BGContentServices.spawnContent = [](ZWMap& m, int32_t asset, const Vec4& p, const Vec4& a, const Vec4& b,
                                          uint32_t) {
        const ZWAssetGroup* g = m.GetAssetGroup(asset >> 16);
        bool reused = false;
        const int c = m.SpawnContentItem((asset & ~0xFFFF) | g->GetKindOrdinal(asset & 0xFFFF), p, a, b, &reused);
        if (ZWContent* made = m.GetContent(c)) made->modelInstance = 77;
        return c;
    };
    g_BGContentServices.showModel = [](uint32_t h) { s_shown.push_back(h); };
    // The act's model of the device: its place among group 0's content assets, named by the shot items.
    const ZWAssetGroup* group = map->GetAssetGroup(0);
    int32_t slot = -1, index = -1;
    for (int i = 0, k = 0; i < group->assets.Count(); ++i) {
        if (group->assets.At(i)->kind != 5) continue;
        if (std::strcmp(group->assets.At(i)->name, "sticky_device") == 0) slot = k, index = i;
        ++k;
    }
    ASSERT_GE(slot, 0) << "the act has the device's model";
    for (int i : {7, 8}) log.items[size_t(i)].words[0] = uint32_t(slot);
    // No packs here: the model counts as read with the content models, and every region as present.
    map->GetAssetGroup(0)->assets.At(index)->packfileOffset = -1;
    for (int r = 0; r < map->GetRegionCount(); ++r) map->GetRegion(r)->state = 1;
    BGContentQueue& queue = GetBGContentQueue();
    const ZWContent* crate = Uid(2010);
    const Vec3 point = MakeVec3(crate->position.x, crate->position.y, crate->position.z - 10.0f);
    const int32_t before = map->GetContentCount();

    ASSERT_EQ(g_Player.SpawnShotItem(point, MakeVec3(0, 0, -2), kGameRayHitContent, float(Index(2010)), -1.0f,
                                     actor->m_iId, 7), 1);
    EXPECT_EQ(g_Player.shotSpawnPending, 1);
    ASSERT_EQ(queue.Count(), 1);
    const BGContentRequest* r = queue.At(0);
    EXPECT_EQ(r->asset, int32_t(index)) << "the queue asks for the asset itself";
    EXPECT_FLOAT_EQ(r->position.z, point.z - 2.0f);
    EXPECT_FLOAT_EQ(r->vector2.z, -1.0f) << "facing out along the offset";
    EXPECT_EQ(r->live, 1u);
    EXPECT_EQ(r->collisionLayer, 20);
    EXPECT_EQ(r->callbackData, 1u) << "the running ids start at 1";
    for (int step = 0; step < 6 && g_Player.shotSpawnPending; ++step) {
        queue.Update(*map);
        queue.PlaceCreated(*map);
    }
    EXPECT_EQ(g_Player.shotSpawnPending, 0);
    EXPECT_EQ(PendingShotItemRequests(), 0);
    EXPECT_EQ(queue.Count(), 0);
    ASSERT_EQ(map->GetContentCount(), before + 1) << "one item made, after every record of the act";
    const ZWContent* made = map->GetContent(before);
    ASSERT_GT(made->fixedPairs.count, kContentItemPair);
    EXPECT_EQ(made->fixedPairs.data[kContentItemPair].value, 7.0f) << "it names the first class-11 definition";
    EXPECT_EQ(s_shown, std::vector<uint32_t>{77});
    EXPECT_EQ(HeldDeviceLifetime(before), 2000) << "20 s in ticks";
    EXPECT_EQ(g_Player.heldItems.Count(), 1) << "no body: not stuck, only the kit is held";

    // The next request takes the next id; a report of nothing made clears it and makes nothing.
    ASSERT_EQ(g_Player.SpawnShotItem(point, MakeVec3(0, 0, -2), kGameRayHitStatic, -1.0f, -1.0f, actor->m_iId, 8), 1);
    ASSERT_EQ(queue.Count(), 1);
    EXPECT_EQ(queue.At(0)->callbackData, 2u);
    for (int32_t result : {int32_t(kBGNoAsset), int32_t(kBGCancelled)}) {
        g_Player.ShotItemMade(queue.At(0)->callbackData, result, -1);
        EXPECT_EQ(g_Player.shotSpawnPending, 0) << result;
        EXPECT_EQ(PendingShotItemRequests(), 0) << result;
    }
    queue.Clear();
    EXPECT_EQ(map->GetContentCount(), before + 1);

    const struct {
        const char* what;
        uint32_t asset;
        int32_t cls;
        Vec3 at;
    } refused[] = {{"no definition of class 11", uint32_t(slot), 3, point},
                   {"a definition without an asset", 0xFFFFFFFFu, 11, point},
                   {"a point in no region", uint32_t(slot), 11, MakeVec3(-50000, -50000, 0)}};
    for (const auto& c : refused) {
        for (int i : {7, 8}) {
            log.items[size_t(i)].words[0] = c.asset;
            log.items[size_t(i)].words[kItemDefClassWord] = uint32_t(c.cls);
        }
        EXPECT_EQ(g_Player.SpawnShotItem(c.at, MakeVec3(0, 0, -2), kGameRayHitStatic, -1, -1, actor->m_iId, 7), 0)
            << c.what;
        EXPECT_EQ(queue.Count(), 0) << c.what;
    }
    queue.Reset(map.get());
    g_BGContentServices = saved;
}

// The HUD hears of the held kit every frame in play: its count, and its marker hidden while the camera looks away
// or placed where it projects; outside play the count is 0.
TEST_F(DeviceTest, TheHeldDevicesAreMarkedOnTheHud) {
    const auto count = [&](const std::string& call) { return std::count(log.calls.begin(), log.calls.end(), call); };
    const auto starting = [&](const std::string& call) {
        return std::count_if(log.calls.begin(), log.calls.end(), [&](const std::string& c) { return c.rfind(call, 0) == 0; });
    };
    const std::string hud = kHudMovieName;
    // The held items' records through the live map, as the game's world services give them.
    g_PlayerServices.contentOfUid = [](uint32_t uid) { return GetLiveMap()->FindIndexByUid(kUidContent, uid); };
    g_PlayerServices.contentPosition = [](int32_t c, Vec3& out) {
        const ZWContent* r = GetLiveMap()->GetContent(c);
        if (r) out = MakeVec3(r->position.x, r->position.y, r->position.z);
        return r != nullptr;
    };
    g_Player.UpdateActiveDeviceMarkers();
    EXPECT_EQ(count(hud + " SetActiveDeviceCount 1"), 1);
    EXPECT_EQ(starting(hud + " SetActiveDevicePos 0 ") + count(hud + " HideActiveDevice 0"), 1);
    FrontEndState = kStateMainMenu;
    log.calls.clear();
    g_Player.UpdateActiveDeviceMarkers();
    EXPECT_EQ(log.calls, std::vector<std::string>{hud + " SetActiveDeviceCount 0"});
    FrontEndState = kStatePlay;
    g_Player.TriggerDevices();
    log.calls.clear();
    g_Player.UpdateActiveDeviceMarkers();
    EXPECT_EQ(log.calls, std::vector<std::string>{hud + " SetActiveDeviceCount 0"}) << "none after the kit went off";
}

// The boss's markers (its hint points, its stunned head's target) are device markers while the head shows them.
TEST_F(DeviceTest, TheBossMarkersAreMarkedOnTheHudWhileShown) {
    const std::string hud = kHudMovieName;
    FrontEndState = kStatePlay;  // markers are shown in play only
    g_Player.TriggerDevices();  // no held kit: only the boss's markers
    const auto calls = [&] {
        log.calls.clear();
        g_Player.UpdateActiveDeviceMarkers();
        return log.calls.empty() ? std::string() : log.calls[0];
    };
    EXPECT_EQ(calls(), hud + " SetActiveDeviceCount 0");
    SetBossHintMarker(2, MakeVec3(10, 20, -30), 1);
    EXPECT_EQ(g_BossHintMarkers[2].target.kind, kAimTargetHint);
    EXPECT_EQ(calls(), hud + " SetActiveDeviceCount 1");
    SetBossHintMarker(0, MakeVec3(0, 0, 0), 1);
    EXPECT_EQ(calls(), hud + " SetActiveDeviceCount 2");
    SetBossHintMarker(2, MakeVec3(10, 20, -30), 0);
    EXPECT_EQ(calls(), hud + " SetActiveDeviceCount 1");
    SetBossHintMarker(3, MakeVec3(0, 0, 0), 1);  // no such slot
    EXPECT_EQ(calls(), hud + " SetActiveDeviceCount 1");
    ClearBossHintMarkers();
    EXPECT_EQ(calls(), hud + " SetActiveDeviceCount 0");
}

// --- The taser ---

// LeaveTaser knocks the victim out: the damage and the stun kind always, the knock-out stamp unless the victim is of
// the assist type or already in the death state; a victim the damage kills (as 1.0 kills any), or that rolls, keeps
// its animation state; the sound and the two effects only with the takedown device in the first quick slot.
TEST_F(DeviceTest, LeaveTaserKnocksOutTheVictimAndStartsTheEffects) {
    // The end boss's head (type 14) as the game's start-up makes it.
    const AIClassFactory savedFactory = g_AIClassFactory;
    const float savedAiTime = AITime;
    InstallPyraClasses();
    const struct {
        int32_t type;
        float health;
        int32_t animation;
        bool device;
        int32_t animationAfter;
        bool stamped;
    } cases[] = {
        {ActorType_Cindral, 1.0f, 0, true, 0, true},    {ActorType_Cindral, 0.0f, 0, true, 0, true},
        {ActorType_Cindral, 1.0f, 37, false, 37, true}, {14, 1.0f, 0, true, 0, false},
        {ActorType_Cindral, 1.0f, 28, true, 28, false},
    };
    for (const auto& c : cases) {
        CActor* v = GetActorManager()->CreateActor(c.type, "victim");
        v->m_fHealth = c.health;
        v->m_eAnimation = c.animation;
        g_Player.nearestAlly = v;
        g_Player.inventory.Clear(&g_Player);
        if (c.device) g_Player.inventory.quickSlots[0] = g_Player.inventory.Add(Index(2444), 2);
        GameTicks.store(1000);
        AITime = 42.5f;  // the knock-out is stamped with the AI clock, not the game's ticks
        log.calls.clear();
        PlayerCallbacks::LeaveTaser();
        EXPECT_EQ(v->stunKind, 9) << c.type;
        EXPECT_LE(v->m_fHealth, 0.0f);
        EXPECT_EQ(v->m_eAnimation, c.animationAfter) << c.type << " " << c.animation;
        EXPECT_EQ(v->knockOutTime, c.stamped ? 42.5f : 0.0f) << c.type << " " << c.animation;
        EXPECT_EQ(Called(log, "cue MarraPistol_StealthTakedown"), c.device);
        EXPECT_EQ(g_PlayerStateMachine.words[kWordTaserEndTime], 1100);
        GetActorManager()->RemoveActor(v);
    }
    g_Player.nearestAlly = nullptr;
    PlayerCallbacks::LeaveTaser();  // no victim: nothing
    g_AIClassFactory = savedFactory;
    AITime = savedAiTime;
}

// The taser's victim is the nearest living soldier with a character (its controller's) within 200 units; before,
// soldiers never counted: only the player's own pawn link was read as "a character".
TEST_F(DeviceTest, TheNearestAllyIsTheClosestLivingSoldierWithACharacter) {
    actor->m_vPosition = MakeVec3(0, 0, 0);
    CharacterController bodies[3];
    CAIController controllers[3];
    const struct {
        float x, health;
        bool body;
    } cases[] = {
        {150, 1, true},   // the nearest that counts
        {100, 0, true},   // nearer, but dead
        {80, 1, false},   // nearer, without a character
    };
    std::vector<CActor*> made;
    for (int i = 0; i < 3; ++i) {
        CActor* a = GetActorManager()->CreateActor(ActorType_Cindral, "near");
        ASSERT_NE(a, nullptr);
        a->m_vPosition = MakeVec3(cases[i].x, 0, 0);
        a->m_fHealth = cases[i].health;
        controllers[i].m_pPawn = a;
        if (cases[i].body) controllers[i].m_pCharacter = &bodies[i];
        a->m_pController = &controllers[i];
        made.push_back(a);
    }
    g_Player.UpdateNearestAlly();
    EXPECT_EQ(g_Player.nearestAlly, made[0]);
    made[0]->m_vPosition = MakeVec3(201, 0, 0);  // beyond 200: nobody
    g_Player.UpdateNearestAlly();
    EXPECT_EQ(g_Player.nearestAlly, nullptr);
    for (int i = 0; i < 3; ++i) {
        controllers[i].m_pCharacter = nullptr;
        controllers[i].m_pPawn = nullptr;
        made[size_t(i)]->m_pController = nullptr;
        GetActorManager()->RemoveActor(made[size_t(i)]);
    }
}

}  // namespace
