// A bullet flashes at the muzzle, strikes what the shooter's ray hit (showing the strike on what is not a
// character), splashes where it crosses water and sticks a sticky device instead of striking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ai/actor_damage.h"
#include "ai/actors/actor_bullets.h"
#include "ai/actors/actor_manager.h"
#include "ai/ai_controller_table.h"
#include "tests/support/regression_inputs.h"

namespace {

struct BulletLog {
    std::vector<std::string> calls;
    bool water = false;
};
BulletLog* g_log = nullptr;

class BulletTest : public ::testing::Test {
public:
    void SetUp() override {
        saved = g_ActorBulletHooks;
        g_log = &log;
        ActorBulletHooks& h = g_ActorBulletHooks;
        h = {};
        h.pushBody = [](void*, const Vec3&, const Vec3& i, float) {
            g_log->calls.push_back("push " + std::to_string(int(i.x)));
        };
        h.damageContent = [](int32_t c, float, const Vec3&) { g_log->calls.push_back("damage " + std::to_string(c)); };
        h.waterCrossing = [](const Vec3&, const Vec3&, Vec3& out) {
            out = MakeVec3(5, 6, -7);
            return g_log->water ? 1 : 0;
        };
        h.bulletSplash = [](const Vec3& p) { g_log->calls.push_back("splash " + std::to_string(int(p.z))); };
        h.deviceStruck = [](CActor&, int32_t k, const GameRayHit&) {
            g_log->calls.push_back("stick " + std::to_string(k));
            return 1;
        };
        h.muzzleFlash = [](CActor&, const Vec3& m, const Vec3& d) {
            g_log->calls.push_back("flash " + std::to_string(int(m.z)) + " " + std::to_string(int(d.x)));
        };
        h.impact = [](CActor&, const GameRayHit& hit, const Vec3&) {
            g_log->calls.push_back("impact " + std::to_string(hit.kind));
        };
        h.shotHit = [](const CBullet&, const GameRayHit& hit) {
            g_log->calls.push_back("her hit " + std::to_string(hit.kind));
        };
        GetActorManager()->Reset();
        ReleaseAllControllers();
        ClearBulletCounts();
        shooter = GetActorManager()->CreateActor(ActorType_Player, "shooter");
        victim = CreateNpcActor(ActorType_Cindral, "victim", 3);
    }
    void TearDown() override {
        GetActorManager()->Reset();
        ReleaseAllControllers();
        g_ActorBulletHooks = saved;
        g_log = nullptr;
    }
    GameRayHit Hit(int32_t kind, int32_t id) {
        GameRayHit h{};
        h.kind = kind;
        h.point = MakeVec3(500, 0, -50);
        h.objectWords[0] = id;
        static int body;
        h.object = kind == kGameRayHitContent ? &body : nullptr;
        return h;
    }
    ActorBulletHooks saved{};
    BulletLog log;
    CActor* shooter = nullptr;
    CActor* victim = nullptr;
};

TEST_F(BulletTest, TheBulletStrikesWhatTheRayHitAndSplashesInTheWater) {
    const Vec3 m = MakeVec3(0, 0, -100), d = MakeVec3(1, 0, 0);
    const struct {
        int32_t ammo, kind, id;
        bool water;
        std::vector<std::string> calls;
    } cases[] = {
        {0, kGameRayHitContent, 12, false, {"flash -100 1", "damage 12", "her hit 1", "impact 1", "push 20"}},
        {1, kGameRayHitContent, 12, true, {"flash -100 1", "splash -7", "damage 12", "her hit 1", "impact 1", "push 60"}},
        {0, kGameRayHitStatic, -1, false, {"flash -100 1", "impact 3"}},
        {0, kGameRayHitNone, -1, true, {"flash -100 1", "splash -7"}},
        {7, kGameRayHitContent, 12, false, {"flash -100 1", "stick 7"}},  // a device sticks, it shows no strike
        {8, kGameRayHitNone, -1, false, {"flash -100 1"}},  // a device that struck nothing does not stick
    };
    for (const auto& c : cases) {
        log.calls.clear();
        log.water = c.water;
        shooter->m_iAmmoKind = c.ammo;
        EXPECT_TRUE(shooter->FireBullet(m, m, d, Hit(c.kind, c.id))) << c.ammo << " " << c.kind;
        EXPECT_EQ(log.calls, c.calls) << c.ammo << " " << c.kind;
    }
    // A character: the victim loses a plain round's 0.1 on the struck zone (its wound is its own: no strike on a
    // surface); the shooter never hits itself.
    InstallActorDamageHooks();
    victim->SetHitZoneWeight(0, 1.0f);
    shooter->m_iAmmoKind = 0;
    log.calls.clear();
    EXPECT_TRUE(shooter->FireBullet(m, m, d, Hit(kGameRayHitCharacter, 3)));
    EXPECT_EQ(log.calls, (std::vector<std::string>{"flash -100 1", "her hit 2"}));
    EXPECT_EQ(GetBulletCounts().impacts, 3) << "the two content strikes and the wall's";
    EXPECT_FLOAT_EQ(victim->m_fHealth, 0.9f);
    EXPECT_EQ(GetBulletCounts().characterHits, 1);
    // A soldier's hits are not hers.
    log.calls.clear();
    EXPECT_TRUE(victim->FireBullet(m, m, d, Hit(kGameRayHitContent, 12)));
    LiveActorIterator it;
    for (CActor* a = GetActorManager()->FirstLiveActor(it); a; a = GetActorManager()->NextLiveActor(it))
        if (a->m_eType == ActorType_Bullet && static_cast<CBullet*>(a)->m_pShooter == victim)
            static_cast<CBullet*>(a)->Fly(1.0f);
    EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), "damage 12"), 1) << "his flying bullet struck";
    EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), "her hit 1"), 0);
    EXPECT_FALSE(shooter->FireBullet(m, m, MakeVec3(2, 0, 0), Hit(kGameRayHitContent, 1))) << "not a unit direction";
    EXPECT_FALSE(shooter->FireBullet(MakeVec3(NAN, 0, 0), m, d, Hit(kGameRayHitContent, 1)));
}

TEST_F(BulletTest, OnlyTheLongGunsAndThePistolThrowACartridge) {
    int thrown = 0;
    static int* s_thrown;
    s_thrown = &thrown;
    g_ActorBulletHooks.spawnDebris = [](const Vec3&, const Vec3&) {
        ++*s_thrown;
        return 1;
    };
    for (int32_t kind : {0, 3, 4, 5, 6, 7, 8}) {
        shooter->m_iWeaponKind = kind;
        EXPECT_EQ(shooter->EjectCartridge(MakeVec3(0, 0, -140)), kind >= 5 && kind <= 7) << kind;
    }
    EXPECT_EQ(thrown, 3);
}

}  // namespace
