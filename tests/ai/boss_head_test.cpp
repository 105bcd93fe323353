// The end boss's head: its commands and mode deadlines by table, the burst series that opens the hints in their
// cycle, the damage rules, the checkpoint reset, and what the fight presents (HUD hints, sounds, light set-ups,
// taunt movies) on recording stand-ins of the presentation's owners.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/core/console_handler.h"
#include "ai/actors/actor.h"
#include "ai/actors/actor_bullets.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_debug_draw.h"
#include "ai/ai_manager.h"
#include "ai/tactics/boss_body.h"
#include "ai/tactics/boss_head.h"
#include "ai/tactics/boss_presentation.h"
#include "ai/tactics/boss_tuning.h"
#include "app/core/console.h"
#include "app/core/hash.h"
#include "character/character_controller.h"
#include "app/engine_frame.h"
#include "game/game_ray_cast.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "player/player_targeting.h"
#include "render/texture_table.h"
#include "render/volumetric_light.h"
#include "render/lighting/particles/psys.h"
#include "render/lighting/particles/psys_game.h"
#include "world/game_map.h"
#include "world/map.h"

extern ZWMap* g_ZWLiveMap;

namespace {

struct Recorded {
    std::vector<std::string> hints;  // label, with "!" when sent direct
    std::vector<std::pair<int, int>> sounds;
    std::vector<std::string> videos;  // "name@key" (looping "~")
    std::vector<uint32_t> stopped;
    std::string shown[2];  // what the two taunt screens show
    int taunt = -1;         // the taunt number the voice answers
    int charge = 0, chargeStops = 0;
    std::vector<int> trackedKinds;  // kind x 100 + first parameter
};
Recorded* s_rec = nullptr;

void RecordHint(const char* label, int direct) { s_rec->hints.push_back(std::string(label) + (direct ? "!" : "")); }
int RecordSound(int32_t op, int32_t arg, const Vec4&) {
    s_rec->sounds.push_back({op, arg});
    return op == kPyraSoundTaunt ? s_rec->taunt : 0;
}
int RecordCharge(int32_t kind, int32_t, const Vec4&, const Vec4&, float p1, float) {
    s_rec->trackedKinds.push_back(kind * 100 + int(p1));
    return ++s_rec->charge, 3;
}
void RecordChargeStop(int) { ++s_rec->chargeStops; }
int RecordPlay(const char* name, uint32_t key, int looping) {
    s_rec->videos.push_back(std::string(name) + "@" + std::to_string(key) + (looping ? "~" : ""));
    s_rec->shown[key & 1] = name;
    return 1;
}
int RecordName(uint32_t key, char* out, int size) {
    const std::string& n = s_rec->shown[key & 1];
    std::snprintf(out, size_t(size), "%s", n.c_str());
    return n.empty() ? 0 : 1;
}
void RecordStop(uint32_t key) {
    s_rec->stopped.push_back(key);
    s_rec->shown[key & 1].clear();
}

// Every ray meets the player's character where it aims: the head sees its target.
int SeeingRay(const Vec3& start, const Vec3& direction, float length, uint32_t, const void*, int, GameRayHit* out) {
    *out = {};
    out->kind = kGameRayHitCharacter;
    out->start = start;
    out->point = Vec3Add(start, Vec3Scale(direction, length));
    out->fraction = 0.5f;
    out->distance = length * 0.5f;
    return 1;
}

std::string s_console;
void Collect(int, const char* text, int) { s_console += text; }

class BossHead : public ::testing::Test {
protected:
    void SetUp() override {
        GetActorManager()->Reset();
        m_factory = g_AIClassFactory;
        InstallPyraClasses();
        m_hooks = g_BossPresentation;
        s_rec = &rec;
        g_BossPresentation = {RecordHint, RecordSound, RecordCharge, nullptr, RecordChargeStop,
                              RecordPlay, RecordName, RecordStop, nullptr, nullptr};
        m_forward = SetConsoleForwardHook(Collect);
        s_console.clear();
        AIFrameTime = 1.0f / 30.0f;
        GameClock.store(10000);
        pawn = CreateNpcActor(ActorType_PyraHead, kPyraHeadActorName, 0);
        ASSERT_TRUE(pawn);
        head = PyraHeadOf(pawn);
        ASSERT_TRUE(head);
        head->m_bHasCharacter = 1;
        pawn->SetPosition(MakeVec3(0, 0, -300), true);
        pawn->SetFacing(MakeVec3(1, 0, 0), true, false);
        ASSERT_TRUE(PyraHeadSetDifficulty(*head, 1));
    }
    void TearDown() override {
        SetGameRayCastHook(nullptr);
        if (head) head->m_bHasCharacter = 0;
        ReleaseAllControllers();
        GetActorManager()->Reset();
        g_BossPresentation = m_hooks;
        g_AIClassFactory = m_factory;
        SetConsoleForwardHook(m_forward);
        s_rec = nullptr;
    }
    PyraHeadState& S() { return head->m_Head; }
    CPyraHeadPawn& Pawn() { return *head->Pawn(); }
    void Advance(uint32_t ticks) { GameClock.store(GameClock.load() + ticks); }
    Recorded rec;
    BossPresentationHooks m_hooks = {};
    AIClassFactory m_factory = {};
    ConsoleForwardHook m_forward = nullptr;
    CActor* pawn = nullptr;
    CPyraHeadAIController* head = nullptr;
};

TEST_F(BossHead, CommandsLeaveTheirModeAndEnterTheirOwn) {
    struct Case {
        int32_t from;
        int32_t command;
        int32_t mode;
        int32_t state;     // the last behaviour state requested, -1 none
        const char* hints;  // the HUD labels sent, in order
    };
    const Case cases[] = {
        {1, 0, 3, 504, ""},            {13, 0, 13, -1, ""},         {14, 0, 14, -1, ""},
        {3, 1, 13, -1, ""},            {1, 2, 11, 480, "hint2!"},   {11, 2, 11, -1, ""},
        {5, 3, 2, 505, ""},            {11, 3, 2, 505, "off"}, {11, 0, 3, 504, "off"},
        {6, 4, 6, -1, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("from " + std::to_string(k.from) + " command " + std::to_string(k.command));
        rec.hints.clear();
        head->m_iCharacterState = -1;
        S().m_eMode = k.from;
        S().m_bAwaitNext = 1;
        PyraHeadCommand(*head, k.command);
        EXPECT_EQ(S().m_eMode, k.mode);
        EXPECT_EQ(S().m_bAwaitNext, 0);
        EXPECT_EQ(head->m_iCharacterState, k.state);
        std::string hints;
        for (const std::string& h : rec.hints) hints += (hints.empty() ? "" : " ") + h;
        EXPECT_EQ(hints, k.hints);
    }
}

// While stunned the head marks its target point for the player (marker 2), each update where it stands now; leaving
// the stun hides the marker, and the head's end clears every boss marker.
TEST_F(BossHead, TheStunnedHeadsTargetIsMarkedForThePlayer) {
    pawn->m_bOwnPosition = 0;
    head->Update();  // its start
    PyraHeadCommand(*head, 2);
    ASSERT_EQ(S().m_eMode, 11);
    // Marked where the target stands as the update begins (its rail then carries it on toward the rail's middle).
    for (int u = 0; u < 3; ++u) {
        const Vec3 target = PyraHeadTargetPoint(*head);
        Advance(1);
        head->Update();
        EXPECT_EQ(g_BossHintMarkers[2].shown, 1);
        EXPECT_EQ(g_BossHintMarkers[2].target.kind, kAimTargetHint);
        EXPECT_FLOAT_EQ(g_BossHintMarkers[2].target.point.x, target.x);
        EXPECT_FLOAT_EQ(g_BossHintMarkers[2].target.point.y, target.y);
        EXPECT_FLOAT_EQ(g_BossHintMarkers[2].target.point.z, target.z);
    }
    const Vec3 target = g_BossHintMarkers[2].target.point;
    EXPECT_NE(s_console.find("AI: boss head target marker shown at ("), std::string::npos) << s_console;
    PyraHeadCommand(*head, 3);
    EXPECT_EQ(g_BossHintMarkers[2].shown, 0) << "hidden as it leaves the stun";
    SetBossHintMarker(0, target, 1);
    head->Destroy();
    for (const BossHintMarker& m : g_BossHintMarkers) EXPECT_EQ(m.shown, 0);
}

TEST_F(BossHead, ModeDeadlinesLeadToTheNextMode) {
    struct Case {
        int32_t mode;
        int32_t inSight;
        uint32_t scanTicks;  // since the sweep started
        int32_t next;
    };
    const Case cases[] = {
        {3, 0, 0, 4},   {4, 0, 0, 5},   {5, 1, 0, 7},  {5, 0, 499, 5}, {5, 0, 500, 6}, {6, 1, 0, 7},
        {6, 0, 900, 6}, {7, 1, 0, 8},   {7, 0, 0, 5},  {8, 0, 0, 9},   {9, 1, 0, 7},   {9, 0, 0, 5},
        {10, 1, 0, 7},  {10, 0, 0, 5},  {11, 0, 0, 10}, {13, 0, 0, 14}, {14, 0, 0, 4},  {12, 0, 0, 12},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("mode " + std::to_string(k.mode) + " sight " + std::to_string(k.inSight));
        S().m_eMode = k.mode;
        S().m_bTargetInSight = k.inSight;
        S().m_uSweepStart = GameClock.load() - k.scanTicks;
        const int32_t cannon = S().m_bUseCannon;
        PyraHeadModeExpired(*head);
        EXPECT_EQ(S().m_eMode, k.next);
        // The gun and the cannon take turns at each 7 -> 8.
        EXPECT_EQ(S().m_bUseCannon, k.mode == 7 && k.next == 8 ? !cannon : cannon);
        if (k.next != 12 && k.next != 3) {
            EXPECT_EQ(S().m_uModeTime, GameClock.load() + uint32_t(PyraHeadModeDuration(S(), 0, k.next)));
        }
    }
    EXPECT_NE(s_console.find("AI: boss head mode 7 -> 8"), std::string::npos) << s_console;
}

TEST_F(BossHead, DurationsComeFromTheDifficultysRecord) {
    const PyraHeadSettings& r = PyraHead(3);
    EXPECT_FALSE(PyraHeadSetDifficulty(*head, 0));
    EXPECT_FALSE(PyraHeadSetDifficulty(*head, 6));
    ASSERT_TRUE(PyraHeadSetDifficulty(*head, 3));
    struct Case {
        int variant;
        int32_t mode;
        int32_t ticks;
    };
    const auto ticks = [&](int i) { return int32_t(r.F(i) * 100.0f); };
    const Case cases[] = {{0, 11, ticks(12)}, {1, 10, ticks(9)}, {0, 4, ticks(0)}, {1, 9, ticks(11)},
                          {0, 3, 200},        {1, 3, 0},         {0, 6, 28},       {1, 14, 700},
                          {0, 14, 200},       {0, 13, 200},      {0, 1, 0},        {1, 12, 0}};
    for (const Case& k : cases)
        EXPECT_EQ(PyraHeadModeDuration(S(), k.variant, k.mode), k.ticks) << k.variant << " " << k.mode;
    S().m_eMode = 1;
    PyraHeadCommand(*head, 2);
    EXPECT_EQ(S().m_uModeTime, GameClock.load() + uint32_t(ticks(12)));
}

TEST_F(BossHead, FiveCannonBurstsOpenTheHintsInTheirCycle) {
    SetGameRayCastHook(SeeingRay);
    const int expected[3][2] = {{1, 1}, {1, 0}, {0, 1}};
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        rec.hints.clear();
        S().m_eMode = 9;
        S().m_bUseCannon = 1;
        S().m_bTargetInSight = 1;
        S().m_iBurst = 0, S().m_iShot = 0, S().m_bAwaitNext = 0;
        int steps = 0;
        while (!S().m_bAwaitNext && steps < 20) PyraHeadModeStep(*head), ++steps;
        EXPECT_EQ(steps, 5);  // one cannon shot a burst
        EXPECT_EQ(S().m_iBurst, 0);
        EXPECT_EQ(Pawn().m_bHintLeft, expected[round % 3][0]);
        EXPECT_EQ(Pawn().m_bHintRight, expected[round % 3][1]);
        ASSERT_FALSE(rec.hints.empty());
        EXPECT_EQ(rec.hints.back(), "hint1!");
        // The deadline closes them and queues "off", and the target in sight brings the pause before an attack.
        PyraHeadModeExpired(*head);
        EXPECT_EQ(Pawn().m_bHintLeft + Pawn().m_bHintRight, 0);
        EXPECT_EQ(rec.hints.back(), "off");
        EXPECT_EQ(S().m_eMode, 7);
    }
    int cannonShots = 0;
    for (auto& s : rec.sounds) cannonShots += s.first == kPyraSoundCannon && s.second == 1;
    EXPECT_GT(cannonShots, 0);
}

// The head's shots fly straight at its own values: the gun's rounds (ammunition kind 3) at 5000 units a second wet
// or dry, the cannon's (kind 4) at the record's floats 19 and 20, unslowed under water; neither is a projectile,
// though the head's weapon kind is 7.
TEST_F(BossHead, TheHeadsShotsFlyAtTheirOwnSpeeds) {
    SetGameRayCastHook(SeeingRay);
    PyraHeadSettings edited = PyraDefaultHead(1);
    const float fast = 6000.0f, wet = 3000.0f;
    std::memcpy(&edited.w[19], &fast, sizeof fast);
    std::memcpy(&edited.w[20], &wet, sizeof wet);
    const struct {
        int cannon;
        float speed, waterSpeed;
    } cases[] = {{0, 5000.0f, 5000.0f}, {1, 10000.0f, 10000.0f}};  // the tool's record: 10000 both
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cannon);
        S().m_eMode = 9;
        S().m_bUseCannon = c.cannon;
        S().m_bTargetInSight = 1;
        S().m_iBurst = 0, S().m_iShot = 0, S().m_bAwaitNext = 0;
        PyraHeadModeStep(*head);
        const CBullet* b = nullptr;
        LiveActorIterator it;
        for (CActor* a = GetActorManager()->FirstLiveActor(it); a; a = GetActorManager()->NextLiveActor(it))
            if (a->m_eType == ActorType_Bullet && static_cast<CBullet*>(a)->m_pShooter == pawn) b = static_cast<CBullet*>(a);
        ASSERT_TRUE(b) << "no shot";
        EXPECT_EQ(b->m_iWeaponKindShot, 7);
        EXPECT_EQ(b->m_iAmmoKindShot, c.cannon ? 4 : 3);
        EXPECT_FLOAT_EQ(b->m_fSpeed, c.speed);
        EXPECT_FLOAT_EQ(b->m_fWaterSpeed, c.waterSpeed);
        EXPECT_FLOAT_EQ(b->m_fWaterAcceleration, 0.0f);
        EXPECT_FALSE(b->IsProjectile());
        EXPECT_NEAR(b->m_fFlightTime, Vec3Length(Vec3Sub(b->m_vHitPoint, b->m_vStart)) / c.speed, 1e-5f);
        GetActorManager()->Reset();
        pawn = CreateNpcActor(ActorType_PyraHead, kPyraHeadActorName, 0);
        ASSERT_TRUE(pawn);
        head = PyraHeadOf(pawn);
        ASSERT_TRUE(head);
        head->m_bHasCharacter = 1;
        ASSERT_TRUE(PyraHeadSetDifficulty(*head, 1));
    }
    const CActor::BulletFlight gun = HeadBulletFlight(edited, 3), cannon = HeadBulletFlight(edited, 4);
    EXPECT_EQ(gun.speed, 5000.0f);
    EXPECT_EQ(cannon.speed, fast);
    EXPECT_EQ(cannon.waterSpeed, wet);
    EXPECT_EQ(cannon.waterAcceleration, 0.0f);
}

TEST_F(BossHead, TheGunsBurstSeriesEndsWhenTheTargetIsLost) {
    S().m_eMode = 9;
    S().m_bUseCannon = 0;
    S().m_bTargetInSight = 0;
    for (int shot = 0; shot < 25; ++shot) PyraHeadModeStep(*head);
    EXPECT_EQ(S().m_eMode, 5);  // the laser scan starts again
    EXPECT_EQ(S().m_iShot, 0);
    EXPECT_EQ(S().m_iBurst, 1);
    int gun = 0, scanStart = 0;
    for (auto& s : rec.sounds) gun += s.first == kPyraSoundGunFire, scanStart += s.first == kPyraSoundScan && s.second == 1;
    EXPECT_EQ(gun, 25);
    EXPECT_EQ(scanStart, 1);
}

TEST_F(BossHead, DamageCommandsTheHeadAndEndsAfterAHit) {
    pawn->m_fHealth = 1.0f;
    // A non-positive hit while stunned shows hint3; outside the stun the head taunts.
    S().m_eMode = 11;
    EXPECT_EQ(PyraHeadPawnDamage(*pawn, 0.0f, -1), 0.0f);
    EXPECT_EQ(rec.hints.back(), "hint3");
    S().m_eMode = 7;
    rec.sounds.clear();
    PyraHeadPawnDamage(*pawn, -1.0f, -1);
    ASSERT_FALSE(rec.sounds.empty());
    EXPECT_EQ(rec.sounds.back(), std::make_pair(int(kPyraSoundTaunt), 3));
    // A positive hit sends it searching with "finish" and, having hurt, ends all damage.
    S().m_eMode = 11;
    EXPECT_LT(PyraHeadPawnDamage(*pawn, 0.25f, -1), 0.0f);
    EXPECT_EQ(S().m_eMode, 2);
    EXPECT_EQ(rec.hints.back(), "finish");
    EXPECT_EQ(S().m_bFinished, 1);
    const float health = pawn->m_fHealth;
    EXPECT_EQ(PyraHeadPawnDamage(*pawn, 0.25f, -1), 0.0f);
    EXPECT_EQ(pawn->m_fHealth, health);
    // The next tracking command opens it again.
    PyraHeadCommand(*head, 0);
    EXPECT_EQ(S().m_bFinished, 0);
}

TEST_F(BossHead, ImpactsHurtOnlyWhileStunned) {
    struct Case {
        int32_t mode;
        int open;
    };
    for (const Case k : {Case{11, 1}, Case{7, 0}, Case{11, 1}, Case{2, 0}}) {
        S().m_eMode = k.mode;
        PyraHeadUpdateImmunity(*pawn);
        float range = 0.0f;
        EXPECT_EQ(PyraHeadDamageWindow(*pawn, &range), k.open) << k.mode;
        if (k.open) {
            EXPECT_EQ(range, 250.0f);
            EXPECT_FLOAT_EQ(pawn->m_aStatusEffects[0].m_fScale, 1.0f / float(PyraHead(1).I(31)));
        }
    }
}

TEST_F(BossHead, AnObjectThrownIntoAnOpenHintStunsTheHead) {
    S().m_eMode = 7;
    PyraHeadSetHints(*head, 0, 1);
    const Vec3 right = PyraHeadHintPoint(*head, 1), left = PyraHeadHintPoint(*head, 0);
    EXPECT_EQ(PyraHeadOnContentHit(*pawn, left), 0);  // the left hint is closed
    EXPECT_EQ(S().m_eMode, 7);
    EXPECT_EQ(PyraHeadOnContentHit(*pawn, Vec3Add(right, MakeVec3(0, 150, 0))), 0);
    EXPECT_EQ(PyraHeadOnContentHit(*pawn, Vec3Add(right, MakeVec3(0, 60, 0))), 1);
    EXPECT_EQ(S().m_eMode, 11);
    EXPECT_EQ(rec.charge, 1);
    // The stun's deadline leads to mode 10 and ends the charge loop and the stun with "off".
    rec.hints.clear();
    PyraHeadModeExpired(*head);
    EXPECT_EQ(S().m_eMode, 10);
    EXPECT_EQ(rec.chargeStops, 1);
    ASSERT_FALSE(rec.hints.empty());
    EXPECT_EQ(rec.hints.back(), "off");
}

TEST_F(BossHead, SearchCommandsLightTheSparksLeftThenRight) {
    S().m_eMode = 3;
    PyraHeadCommand(*head, 3);
    EXPECT_NE(S().m_auSparkTime[0], 0u);
    EXPECT_EQ(S().m_auSparkTime[1], 0u);
    S().m_eMode = 3;
    PyraHeadCommand(*head, 3);
    EXPECT_NE(S().m_auSparkTime[1], 0u);
}

TEST_F(BossHead, ResetOfACheckpointChoosesTheStartMode) {
    struct Case {
        int32_t kind;
        int32_t startMode;
    };
    for (const Case k : {Case{0, 17}, Case{1, 1}, Case{12, 12}, Case{5, 3}, Case{-4, 3}}) {
        S().m_eMode = 9;
        S().m_iDifficulty = 4;
        S().m_bFinished = 1;
        S().m_iHintCycle = 2;
        head->Reset(k.kind);
        EXPECT_EQ(S().m_eStartMode, k.startMode) << k.kind;
        EXPECT_EQ(S().m_eMode, 0);
        EXPECT_EQ(S().m_iDifficulty, 0);
        EXPECT_EQ(S().m_bFinished, 0);
        EXPECT_EQ(S().m_iHintCycle, 0);
        EXPECT_EQ(S().m_fRailTarget, 2000.0f);
    }
    // The first update with the pawn placed by its body starts in the saved mode.
    head->Reset(12);
    pawn->m_bOwnPosition = 0;
    head->Update();
    EXPECT_EQ(S().m_eMode, 12);
    EXPECT_EQ(S().m_eStartMode, 17);
}

TEST_F(BossHead, TauntMoviesPlayOnBothScreensAndRestoreTheirVideos) {
    struct Case {
        int number;
        const char* name;
    };
    for (const Case k : {Case{7, "FMV\\T07"}, Case{12, "FMV\\T12"}, Case{0, "FMV\\T00"}, Case{99, "FMV\\T99"}}) {
        char name[16];
        FormatTauntMovieName(k.number, name, int(sizeof name));
        EXPECT_STREQ(name, k.name);
    }
    EXPECT_FALSE(PyraHeadQueueTauntVideo(0, 0)) << "key 0 is no video key";
    EXPECT_TRUE(PyraHeadQueueTauntVideo(4, 0));
    EXPECT_TRUE(PyraHeadQueueTauntVideo(4, 1));
    EXPECT_FALSE(PyraHeadQueueTauntVideo(5, 0));  // only two screens
    rec.shown[0] = "screen_idle";
    rec.taunt = 7;
    S().m_eMode = 1;
    PyraHeadCommand(*head, 2);  // the stun's taunt starts the movies
    const uint32_t key0 = 4u << 16, key1 = 4u << 16 | 1u;
    ASSERT_EQ(rec.videos.size(), 2u);
    EXPECT_EQ(rec.videos[0], "FMV\\T07@" + std::to_string(key0));
    EXPECT_EQ(rec.videos[1], "FMV\\T07@" + std::to_string(key1));
    EXPECT_EQ(rec.stopped, std::vector<uint32_t>{key0});  // the idle video made way
    EXPECT_EQ(S().m_bVideosPlaying, 1);
    // When the movies end the saved video comes back, looping.
    rec.shown[0].clear(), rec.shown[1].clear();
    pawn->m_bOwnPosition = 0;
    head->Update();
    EXPECT_EQ(rec.videos.back(), "screen_idle@" + std::to_string(key0) + "~");
    EXPECT_EQ(S().m_bVideosPlaying, 0);
    // A taunt that answers no number plays nothing.
    rec.videos.clear();
    PyraHeadPlayTaunts(*head, -1);
    EXPECT_TRUE(rec.videos.empty());
}

// Each taunt screen's part (the content's model part of the queued material) shows the movie's video key in place of
// its diffuse texture; a queued content without a model, or a part the model lacks, is passed over.
TEST_F(BossHead, TheTauntScreensPartsTakeTheMoviesVideoKey) {
    ASSERT_EQ(InitModelInstanceTable(256), 1);
    const ModelInstanceHandle model = CreateModelInstance();
    ASSERT_GT(model, 0);
    ModelInstanceRecord* r = ResolveModelInstance(model);
    StoreModelFlags(r, 0);
    ASSERT_EQ(AllocateModelParts(r, 2), 1);
    PublishModelInstance(model);
    QenMap map;
    map.SelectArea(0);
    const int screen = map.AddContent({0, 1, 0, 0}, 0, 0, {0, 0, 0, 0}, {1, 0, 0, 0}, 0);
    const int bare = map.AddContent({0, 1, 0, 0}, 0, 0, {0, 0, 0, 0}, {1, 0, 0, 0}, 0);
    ASSERT_GE(screen, 0);
    ASSERT_GE(bare, 0);
    map.GetContent(screen)->modelInstance = uint32_t(model);
    map.GetContent(bare)->modelInstance = 0;
    ZWMap* const live = g_ZWLiveMap;
    struct Restore {
        ZWMap* live;
        ~Restore() { g_ZWLiveMap = live; }
    } restore{live};
    g_ZWLiveMap = &map;
    const struct {
        int content, material;
        uint32_t shown;  // the part's video key after the taunt, 0 none
    } cases[] = {{screen, 1, uint32_t(screen) << 16 | 1u}, {bare, 0, 0}, {screen, 5, 0}};
    for (const auto& k : cases) {
        S().m_iVideoCount = 0;
        ASSERT_TRUE(PyraHeadQueueTauntVideo(k.content, k.material));
        const int before = g_BossPresentationCounts.screens;
        PyraHeadPlayTaunts(*head, 3);
        EXPECT_EQ(g_BossPresentationCounts.screens - before, k.shown ? 1 : 0) << k.content << " " << k.material;
        if (k.shown) {
            EXPECT_EQ(GetModelInstancePartMaterial(model, k.material)->diffuse.videoTexture, k.shown);
        }
    }
    EXPECT_EQ(GetModelInstancePartMaterial(model, 0)->diffuse.videoTexture, 0u) << "the other part keeps its texture";
    DeleteModelInstance(model);
}

TEST_F(BossHead, TheHeadSoundsItsMachineryAndHintsAsItRuns) {
    SetGameRayCastHook(SeeingRay);
    pawn->m_bOwnPosition = 0;
    head->Update();  // start: idle
    EXPECT_EQ(S().m_eMode, 1);
    PyraHeadCommand(*head, 0);
    std::vector<int32_t> modes;
    for (int frame = 0; frame < 3000 && modes.size() < 8; ++frame) {
        const int32_t before = S().m_eMode;
        Advance(5);
        head->Update();
        if (S().m_eMode != before) modes.push_back(S().m_eMode);
    }
    // Track, wait, scan, then the target in sight: pause, wind-up, bursts.
    const std::vector<int32_t> want = {4, 5, 7, 8, 9};
    ASSERT_GE(modes.size(), want.size());
    EXPECT_EQ(std::vector<int32_t>(modes.begin(), modes.begin() + 5), want);
    int deployment = 0, turret = 0;
    for (auto& s : rec.sounds) {
        deployment += s.first == kPyraSoundHeadMachinery && s.second == kPyraDeploymentStart;
        turret += s.first == kPyraSoundHeadMachinery && s.second == kPyraTurretActivate;
    }
    EXPECT_GE(deployment, 1);
    EXPECT_GE(turret, 1);
    EXPECT_NE(s_console.find("AI: boss head mode 3 -> 4"), std::string::npos);
    EXPECT_NE(s_console.find("Boss: hint hint1"), std::string::npos);
}

}  // namespace

namespace {

// The body's own sounds through the same owners: its protection opening and closing, a lost arm, its turn, the
// stun's loop.
TEST_F(BossHead, TheBodysProtectionLostArmAndTurnSoundThroughThePresentation) {
    CActor* actor = CreateNpcActor(ActorType_Pyra, "Pyra", 1);
    ASSERT_NE(actor, nullptr);
    auto* body = static_cast<CPyraPawn*>(actor);
    ASSERT_NE(body->m_pPyraController, nullptr);
    rec.sounds.clear();
    body->SetProtection(false);
    body->SetProtection(true);
    body->DestroyArm(2);
    // A turn toward a new yaw sounds as moving, and still again once the yaw is reached.
    CPyraAIController& brain = *body->m_pPyraController;
    brain.m_eMode = PyraMode_Searching;
    brain.m_fYaw = brain.m_fYawTarget = 90.0f;
    brain.m_fYawTarget = 90.0f + 0.5f * PyraPhase(brain.m_iPhase).YawStep();
    brain.UpdateBody();
    brain.UpdateBody();
    const std::vector<std::pair<int, int>> want = {{kPyraSoundProtection, 1}, {kPyraSoundProtection, 0},
                                                   {kPyraSoundArmDestroyed, 2}, {kPyraSoundBodyTurn, 1},
                                                   {kPyraSoundBodyTurn, 0}};
    std::vector<std::pair<int, int>> body_sounds;
    for (auto& s : rec.sounds)
        if (s.first == kPyraSoundProtection || s.first == kPyraSoundArmDestroyed || s.first == kPyraSoundBodyTurn)
            body_sounds.push_back(s);
    EXPECT_EQ(body_sounds, want);
    // Stunned, the body's loop is a tracked sound of kind 2 (parameter 1), stopped when the stun ends.
    rec.trackedKinds.clear();
    brain.EnterMode(PyraMode_Searching, PyraMode_Stunned, false);
    EXPECT_EQ(rec.trackedKinds, std::vector<int>{201});
    EXPECT_EQ(brain.m_iStunSound, 3);
    const int stops = rec.chargeStops;
    brain.EndStun();
    EXPECT_EQ(rec.chargeStops, stops + 1);
    EXPECT_EQ(brain.m_iStunSound, -1);
}

// The body's overlay while the debug-draw flag is set: seven health lines coloured by the protection, then the
// phase, mode, time to the attack, accuracy and rotation.
TEST_F(BossHead, TheBodysDebugOverlayShowsItsArmsPhaseAndMode) {
    CActor* actor = CreateNpcActor(ActorType_Pyra, "Pyra", 1);
    ASSERT_NE(actor, nullptr);
    auto* body = static_cast<CPyraPawn*>(actor);
    body->m_afArmHealth[3] = 0.25f;
    body->m_bProtected = 0;
    CPyraAIController& brain = *body->m_pPyraController;
    brain.m_iPhase = 2;
    brain.m_eMode = PyraMode_Tracking;
    brain.m_uModeTime = GameClock.load() + 150;
    AIDebugRecord record;
    AIDebugRecord* before = AIDebugRecordInto(&record);
    const int32_t flag = g_PyraDebugDraw;
    g_PyraDebugDraw = 0;
    body->Render();
    EXPECT_TRUE(record.texts.empty());
    g_PyraDebugDraw = 1;
    body->Render();
    EXPECT_TRUE(record.texts.empty()) << "a developer's overlay: not without the AI debug display";
    RunConsoleLine(0, "qenta.debugai 1");
    body->Render();
    RunConsoleLine(0, "qenta.debugai 0");
    g_PyraDebugDraw = flag;
    AIDebugRecordInto(before);
    ASSERT_EQ(record.texts.size(), 12u);
    EXPECT_EQ(record.texts[3].text, "Arm 4: 0.25");
    EXPECT_EQ(record.texts[3].colour, 0xc0ff0000u);
    EXPECT_EQ(record.texts[6].text.rfind("Body:", 0), 0u);
    EXPECT_EQ(record.texts[6].y - record.texts[5].y, 24.0f);
    EXPECT_EQ(record.texts[7].text, "Phase: 2");
    EXPECT_EQ(record.texts[8].text, "Mode: PyraMode_Tracking");
    EXPECT_EQ(record.texts[9].text, "Time2Attack: 1.50s");
}

}  // namespace

namespace {

// A stream of three long-lived particles on the real particle manager, made as the map makes its systems.
PyraHeadEffect StartTestEffect() {
    using namespace psysdesc;
    PSysDesc d;
    d.SetI32(kCount, 3);
    d.SetF32(kRate, 1000.0f);
    d.SetI32(kTexture1, -1);
    d.SetI32(kTexture2, -1);
    d.SetI32(kLifeMin, 50), d.SetI32(kLifeMax, 50);
    d.SetF32(kSizeMin, 1.0f), d.SetF32(kSizeMax, 1.0f);
    d.SetF32(kScale, 1.0f);
    d.SetV3(kAxisA, {1, 0, 0, 0});
    d.SetV3(kAxisB, {0, 1, 0, 0});
    d.SetI32(kViewMask, 3);
    ZWParticleSystemDesc w = {};
    for (int k = 0; 4 * k + 4 <= kPSysDescBytes && kPSysDefinitionFirstWord + k < 154; ++k)
        w.definition[kPSysDefinitionFirstWord + k] = uint32_t(d.I32(4 * k));
    w.assets[0] = w.assets[1] = -1;
    w.count = 3;
    ZWParticleSystemHandle h;
    if (ZWCreateParticleSystem(w, h) != 1) return {};
    return {1u, {h.id, h.slot}};
}

void ParticlePass() {
    static const PSysClipPlane all = {{-1e7f, 0, 0, 0}, {1, 0, 0, 0}};
    KLPSysMgr::Update(0.01f, {0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, 1, &all, nullptr, 0);
    KLPSysMgr::WaitForUpdate();
}

int32_t EffectState(const PyraHeadEffect& e, Vec4* at = nullptr) {
    int32_t state = -1, live = 0;
    if (!PSysSystemState(int32_t(e.handle[0]), int32_t(e.handle[1]), &state, &live)) return -1;
    if (at) *at = KLPSysMgr::Slot(int32_t(e.handle[1]))->position;
    return state;
}

// The head's running effects on the particle manager: a shot's trail flies on 166.67 an update along its velocity
// and stops when its distance runs out; the sparks follow their side's point while they burn and the steam its hint
// point; the release stops every one by its handle, and each ends once its particles are gone.
// Its rail carries it: each update it moves toward the rail target by its step (the speed rising by 75 a second
// to at most 120 while 150 or more remain), never past the target, along the rail's line.
TEST_F(BossHead, ItsRailCarriesItTowardItsTargetAtItsSpeedAndNoFarther) {
    pawn->m_bOwnPosition = 0;  // its place is its body's
    head->Update();  // its start: the rail from where it stands, along its facing (+x)
    ASSERT_EQ(S().m_eMode, 1);
    const float dt = AIFrameTime;
    const struct {
        float start, target;
        int updates;
    } cases[] = {{0, 2000, 60}, {1500, 500, 60}, {950, 1000, 60}, {700, 700, 10}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.start);
        pawn->SetPosition(Vec3Add(S().m_vRailOrigin, MakeVec3(k.start, 0, 0)), true);
        S().m_fRailTarget = k.target;
        S().m_fRailSpeed = 0.0f;
        float expected = k.start, speed = 0.0f;
        for (int u = 0; u < k.updates; ++u) {
            Advance(1);
            head->Update();
            const float remaining = std::fabs(k.target - expected);
            speed = remaining >= 150.0f ? std::min(speed + 75.0f * dt, 120.0f) : std::max(speed - 75.0f * dt, 0.0f);
            if (remaining > 0.0f) speed = std::max(speed, 10.0f);
            if (remaining > 0.5f) expected += (k.target > expected ? 1.0f : -1.0f) * std::min(speed * dt, remaining);
            const Vec3 at = Vec3Sub(pawn->m_vPosition, S().m_vRailOrigin);
            ASSERT_NEAR(at.x, expected, 0.01f) << u;
            ASSERT_NEAR(at.y, 0.0f, 1e-4f);
            ASSERT_NEAR(at.z, 0.0f, 1e-4f);
        }
        EXPECT_LE(std::fabs(pawn->m_vPosition.x - S().m_vRailOrigin.x - k.target), std::fabs(k.start - k.target));
    }
    EXPECT_NEAR(pawn->m_vPosition.x - S().m_vRailOrigin.x, 700.0f, 1e-3f) << "at its target it stays";
}

TEST_F(BossHead, ItsTrailSparksAndSteamFollowTheirPointsAndStopByTheirHandles) {
    const ZWParticleSystemHooks hooks = g_ZWParticleSystemHooks;
    void (*sync)(int) = PSysOwnerSyncHook;
    void (*released)(int32_t, int32_t) = PSysReleasedHook;
    KLPSysMgr::Shutdown();
    KLPSysMgr::Start();
    InstallParticleSystems();
    struct Restore {
        ZWParticleSystemHooks hooks;
        void (*sync)(int);
        void (*released)(int32_t, int32_t);
        ~Restore() {
            KLPSysMgr::Shutdown();
            g_ZWParticleSystemHooks = hooks;
            PSysOwnerSyncHook = sync;
            PSysReleasedHook = released;
        }
    } restore{hooks, sync, released};
    pawn->m_bOwnPosition = 0;
    head->Update();  // its start: idle in mode 1
    ASSERT_EQ(S().m_eMode, 1);
    const PyraHeadEffect trail = S().m_aTrails[3][0] = StartTestEffect();
    S().m_avTrailPoint[3] = MakeVec3(0, 0, -300);
    S().m_avTrailVelocity[3] = MakeVec3(0, 1, 0);
    S().m_afTrailDistance[3] = 400.0f;
    const PyraHeadEffect spark = S().m_aSparks[1][0] = StartTestEffect();
    S().m_abSparksOn[1] = 1;
    S().m_auSparkTime[1] = GameClock.load() + 50u;
    const PyraHeadEffect steam = S().m_aHintEffects[0] = StartTestEffect();
    ASSERT_NE(trail.handle[1], 0u);
    ParticlePass();

    const struct {
        float trailY;   // after the update
        bool trailRuns;
    } steps[] = {{166.66667f, true}, {333.33334f, true}, {333.33334f, false}};
    for (const auto& k : steps) {
        pawn->SetPosition(Vec3Add(pawn->m_vPosition, MakeVec3(10, 0, 0)), true);
        // Its rail holds it where it was put (the rail would carry it on after its effects were placed).
        S().m_fRailTarget = Vec3Dot(Vec3Sub(pawn->m_vPosition, S().m_vRailOrigin), S().m_vRailAxis);
        Advance(1);
        head->Update();
        ParticlePass();
        Vec4 at = {};
        if (k.trailRuns) {
            ASSERT_EQ(EffectState(trail, &at), kPSysRunning);
            EXPECT_NEAR(at.y, k.trailY, 0.01f);
            EXPECT_NEAR(at.z, -300.0f, 0.01f);
        } else {
            EXPECT_EQ(S().m_aTrails[3][0].key, 0u) << "its slot cleared";
        }
        ASSERT_EQ(EffectState(steam, &at), kPSysRunning);
        const Vec3 hint = PyraHeadHintPoint(*head, 0);
        EXPECT_NEAR(at.x, hint.x, 0.01f);
        EXPECT_NEAR(at.y, hint.y, 0.01f);
        EXPECT_NEAR(at.z, hint.z, 0.01f);
        ASSERT_EQ(EffectState(spark, &at), kPSysRunning);
        EXPECT_NEAR(at.x, pawn->m_vPosition.x - 40.0f, 0.01f) << "40 behind the body on the right, facing +x";
        EXPECT_NEAR(at.z, pawn->m_vPosition.z - 40.0f, 0.01f);
    }
    // The trail that ran out was stopped: it ends with its last particles.
    int32_t state = 0;
    for (int i = 0; i < 10 && (state = EffectState(trail)) != kPSysFree; ++i) ParticlePass();
    EXPECT_EQ(state, kPSysFree);
    head->FreeEffects();
    for (const PyraHeadEffect& e : {spark, steam}) {
        for (int i = 0; i < 10 && (state = EffectState(e)) != kPSysFree; ++i) ParticlePass();
        EXPECT_EQ(state, kPSysFree) << e.handle[1];
    }
    EXPECT_EQ(S().m_aSparks[1][0].key, 0u);
    EXPECT_EQ(S().m_aHintEffects[0].key, 0u);
}

// The two panels are parts 0 and 1 of the fifth model bound to the head's character (its set's panels): a tint saves
// the part's tint and word once, the pulse reddens it each update, a restore brings both back; nothing else of any
// model is touched, and without a character nothing is.
TEST_F(BossHead, ItsPanelsPulseRedWhileTintedAndGetTheirTintAndWordBack) {
    ASSERT_EQ(InitModelInstanceTable(256), 1);
    std::vector<ModelInstanceHandle> models;
    for (int i = 0; i < 5; ++i) {
        ModelInstanceHandle h = CreateModelInstance();
        ASSERT_GT(h, 0);
        ModelInstanceRecord* r = ResolveModelInstance(h);
        StoreModelFlags(r, 0);
        ASSERT_EQ(AllocateModelParts(r, 2), 1);
        PublishModelInstance(h);
        models.push_back(h);
    }
    const ModelInstanceHandle panels = models[4];
    ASSERT_EQ(SetModelInstancePartTint(panels, 0, 10, 20, 30, 0), 1);
    auto tint = [](ModelInstanceHandle h, int part) {
        uint8_t t[3] = {};
        uint32_t word = 0;
        EXPECT_EQ(GetModelInstancePartTint(h, part, t, &word), 1);
        return std::vector<uint32_t>{t[0], t[1], t[2], word};
    };
    const std::vector<uint32_t> before0 = tint(panels, 0), before1 = tint(panels, 1), other = tint(models[0], 0);
    ASSERT_EQ(before0[0], 10u);
    ASSERT_NE(before0[3], before1[3]) << "the tinted flag in the word";

    CharacterController character;
    for (ModelInstanceHandle h : models) character.BindPartModel(h);
    head->SetCharacter(&character);
    struct Case {
        const char* what;
        std::function<void()> act;
        int updates;          // head updates after it, each pulsing 0.1
        bool tinted0, tinted1;
    };
    const Case cases[] = {
        {"stunned: panel 1 tinted", [&] { head->Command(2); }, 3, false, true},
        {"the stun left: panel 1 restored", [&] { head->Command(0); }, 1, false, false},
        {"mode 12: both tinted", [&] {
             PyraHeadSetMode(*head, S().m_eMode, 12);
             S().m_uModeTime = GameClock.load() + 1000u;  // held in mode 12 while it pulses
         }, 2, true, true},
        {"tinted again after bursts: still the first save", [&] {
             S().m_eMode = 9, S().m_bUseCannon = 1, S().m_iBurst = 4, S().m_iShot = 0, S().m_bAwaitNext = 0;
             PyraHeadModeStep(*head);
         }, 1, true, true},
        {"the deadline: both restored", [&] { PyraHeadModeExpired(*head); }, 1, false, false},
        {"vent, then its effects freed", [&] { PyraHeadSetMode(*head, S().m_eMode, 14); head->FreeEffects(); }, 1, false,
         false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        k.act();
        for (int i = 0; i < k.updates; ++i) Advance(1), head->Update();
        const uint32_t red = uint32_t(std::min(std::max(S().m_fPulse, 0.0f), 1.0f) * 255.0f);
        const std::vector<uint32_t> now0 = tint(panels, 0), now1 = tint(panels, 1);
        const std::vector<uint32_t> pulsed = {red, 0u, 0u};
        if (k.tinted0) {
            EXPECT_EQ(std::vector<uint32_t>(now0.begin(), now0.begin() + 3), pulsed);
        } else {
            EXPECT_EQ(now0, before0);
        }
        if (k.tinted1) {
            EXPECT_EQ(std::vector<uint32_t>(now1.begin(), now1.begin() + 3), pulsed);
        } else {
            EXPECT_EQ(now1, before1);
        }
        EXPECT_EQ(S().m_aiTintedPart[0], k.tinted0 ? 0 : -1);
        EXPECT_EQ(S().m_aiTintedPart[1], k.tinted1 ? 1 : -1);
        for (int m = 0; m < 4; ++m) EXPECT_EQ(tint(models[size_t(m)], 0), other) << "model " << m;
    }
    // Without a character no model is reached.
    head->SetCharacter(nullptr);
    head->m_bHasCharacter = 1;
    PyraHeadSetMode(*head, S().m_eMode, 12);
    EXPECT_EQ(S().m_aiTintedPart[0], -1);
    EXPECT_EQ(tint(panels, 0), before0);
    PyraHeadModeExpired(*head);
    for (ModelInstanceHandle h : models) character.UnbindPartModel(h), DeleteModelInstance(h);
}

// The beam light carries the smoke texture while it stands, holding one reference, which it gives back when freed.
TEST_F(BossHead, ItsBeamLightIsDrawnWithTheSmokeTextureItHoldsWhileItStands) {
    const int32_t smoke = KLTextureManager::AllocateEntry();
    ASSERT_GT(smoke, 0);
    KLTextureManager::SetKey(smoke, HashFileName("textures\\RaySmoke"));
    const int32_t refs = KLTextureManager::GetEntry(smoke)->refs.load();
    const int32_t modes[][2] = {{4, 5}, {5, 10}, {7, 8}, {8, 2}};
    for (const auto& m : modes) {
        SCOPED_TRACE(std::to_string(m[0]) + " -> " + std::to_string(m[1]));
        S().m_eMode = m[0];
        PyraHeadSetMode(*head, m[0], m[1]);
        const bool lit = m[1] == 5 || m[1] == 8;
        ASSERT_EQ(S().m_aiBeamLight[0] >= 0, lit);
        EXPECT_EQ(KLTextureManager::GetEntry(smoke)->refs.load(), refs + (lit ? 1 : 0));
        if (!lit) continue;
        const VolumetricLight* l = GetVolumetricLight(uint32_t(S().m_aiBeamLight[1]), S().m_aiBeamLight[0]);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->texture, smoke);
        head->Update();  // the light's set-up each update keeps it
        EXPECT_EQ(l->texture, smoke);
    }
    // Its effects freed at the level's end, the lit beam is let go without the turret's deactivation sound.
    PyraHeadSetMode(*head, S().m_eMode, 8);
    ASSERT_GE(S().m_aiBeamLight[0], 0);
    const int32_t machinery = g_BossPresentationCounts.soundsOf[kPyraSoundHeadMachinery];
    head->FreeEffects();
    EXPECT_LT(S().m_aiBeamLight[0], 0);
    EXPECT_EQ(g_BossPresentationCounts.soundsOf[kPyraSoundHeadMachinery], machinery);
    EXPECT_EQ(KLTextureManager::GetEntry(smoke)->refs.load(), refs);
    KLTextureManager::FreeEntry(smoke);
}

}  // namespace
