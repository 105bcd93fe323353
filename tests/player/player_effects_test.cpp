// The player's bubbles started, paused and released with their conditions, the splashes of limbs striking the water,
// the torch and mask lights, and the muzzle effects following the weapon.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/world_axes.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_world.h"
#include "player/player_effects.h"
#include "tests/character/character_test_graphs.h"
#include "tests/player/player_test_support.h"

namespace {

// Particle systems as the services see them: handle {serial 1, slot i + 1}.
struct RecordedSystem {
    std::string name;
    bool paused = false, released = false, deferred = false;
    Vec3 at{};
    float rate = -1.0f;
    bool oriented = false;
};
std::vector<RecordedSystem>* s_systems = nullptr;
std::vector<std::string>* s_effects = nullptr;
RecordedSystem* Sys(const ParticleHandle& h) {
    if (h.serial != 1 || h.slot < 1 || size_t(h.slot) > s_systems->size()) return nullptr;
    RecordedSystem& s = (*s_systems)[size_t(h.slot - 1)];
    return s.released ? nullptr : &s;
}

}  // namespace

class PlayerEffectsTest : public PlayerFixture {
public:
    void SetUp() override {
        PlayerFixture::SetUp();
        s_systems = &systems;
        s_effects = &effects;
        PlayerServicesTable& s = g_PlayerServices;
        s.startParticles = [](const char* name, const Vec3& at, ParticleHandle& out) {
            RecordedSystem r;
            r.name = name;
            r.at = at;
            s_systems->push_back(r);
            out = {1, int32_t(s_systems->size())};
        };
        s.particlesLive = [](const ParticleHandle& h) { return Sys(h) != nullptr; };
        s.pauseParticles = [](const ParticleHandle& h, bool p) { Sys(h)->paused = p; };
        s.particlesPaused = [](const ParticleHandle& h) { return Sys(h)->paused; };
        s.moveParticles = [](const ParticleHandle& h, const Vec3& at, float rate, const Vec3* a, const Vec3*, float) {
            RecordedSystem* r = Sys(h);
            r->at = at;
            if (rate >= 0.0f) r->rate = rate;
            r->oriented = a != nullptr;
        };
        s.releaseParticles = [](const ParticleHandle& h, bool deferred) {
            Sys(h)->deferred = deferred;
            Sys(h)->released = true;
        };
        s.spawnEffect = [](int32_t e, const Vec3& at) {
            s_effects->push_back("effect " + std::to_string(e) + " z " + std::to_string(int(at.z)));
        };
        s.addBlastField = [](int32_t kind, const Vec3&, float, float, float) {
            s_effects->push_back("blast " + std::to_string(kind));
        };
        s.waterQuery = [](const Vec3&, int32_t) { return s_waterQuery; };
        s.waterSurface = [](const Vec3&) { return -50.0f; };
        s.limbContactMask = [](const CActor*) { return s_contacts; };
        log.waterDepth = -1.0f;
        PlayerControllerWords().mode = 2;
        actor->m_vFacing = MakeVec3(1.0f, 0.0f, 0.0f);
        actor->m_fBreath = 1.0f;
        actor->m_fHealth = 1.0f;
    }
    void TearDown() override {
        s_systems = nullptr;
        s_effects = nullptr;
        PlayerFixture::TearDown();
    }
    // Systems started by that name.
    int Started(const std::string& name) const {
        int n = 0;
        for (const RecordedSystem& s : systems) n += s.name == name;
        return n;
    }
    const RecordedSystem& Emitter(int i) const { return systems[size_t(g_Player.bubbleEmitters[i].slot - 1)]; }
    std::vector<RecordedSystem> systems;
    std::vector<std::string> effects;
    static inline float s_waterQuery = 5.0f;
    static inline uint32_t s_contacts = 0;
};

TEST_F(PlayerEffectsTest, BreathBurstsComeSoonerAsTheAirRunsOutAndNeverPauseWithoutAir) {
    Player& p = g_Player;
    struct Case {
        float air;
        int32_t state;
        bool burst;
        float timerAfter;  // the breath timer once a burst was due
    } cases[] = {
        {1.0f, 10, false, 0.0f},   // full air: no burst is due
        {0.05f, 10, true, 2.5f},   // below 0.1: every 2.5 s in state 10
        {0.05f, 12, false, 2.5f},  // due, but only state 10 lets it out
        {0.35f, 10, true, 3.4f},
        {0.0f, 9, true, 0.0f},     // out of air while diving: at once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.air * 100.0f + float(c.state));
        p.ReleaseBubbles();
        systems.clear();
        p.bubbleTimer = 0.0f;
        actor->m_fBreath = c.air;
        character.currentState = c.state;
        p.UpdateBubbles(0.0f);
        EXPECT_EQ(p.bubblesActive, 1);
        EXPECT_EQ(Started("Breath_Bubbles") + Started("Breath_Bubbles_Small"), c.burst ? 2 : 0);
        if (c.burst) { EXPECT_FALSE(Emitter(1).paused); }
        if (c.timerAfter > 0.0f) { EXPECT_FLOAT_EQ(p.bubbleTimer, c.timerAfter); }
    }
    // The breath leaves her mouth, 10 ahead of the point she sees from along her look.
    const ActorHooks savedHooks = g_ActorHooks;
    g_ActorHooks.viewBone = [](const CActor&, Vec3* out) {
        *out = MakeVec3(30.0f, 40.0f, -160.0f);
        return true;
    };
    actor->m_vLook = MakeVec3(0.0f, 1.0f, 0.0f);
    p.UpdateBubbles(0.0f);
    EXPECT_FLOAT_EQ(Emitter(1).at.x, 30.0f);
    EXPECT_FLOAT_EQ(Emitter(1).at.y, 50.0f);
    EXPECT_FLOAT_EQ(Emitter(1).at.z, -160.0f);
    g_ActorHooks = savedHooks;
    // Out of air the breath keeps coming after the burst's second; with air it stops.
    p.UpdateBubbles(1.5f);
    EXPECT_FALSE(Emitter(1).paused);
    actor->m_fBreath = 0.8f;
    character.currentState = 10;
    p.UpdateBubbles(1.5f);
    EXPECT_TRUE(Emitter(1).paused);
}

TEST_F(PlayerEffectsTest, SwimBubblesFollowTheLimbsByState) {
    Player& p = g_Player;
    struct Case {
        int32_t state;
        int resumed;  // swim emitters emitting
        float rate;
    } cases[] = {
        {10, 4, 1.5f},    // still: the slow rate
        {12, 2, 15.0f},   // on a ladder: two limbs, the climbing rate
        {201, 4, 45.0f},  // fast x 1.5
        {524, 0, -1.0f},  // no emission
        {77, 4, 3.0f},    // any other: the default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        p.ReleaseBubbles();
        systems.clear();
        character.currentState = c.state;
        p.UpdateBubbles(0.0f);
        EXPECT_EQ(Started("Swim_Bubbles"), 4);
        int resumed = 0;
        for (int i = 2; i < 6; ++i) {
            if (Emitter(i).paused || Emitter(i).rate < 0.0f) continue;  // paused, or left as started
            ++resumed;
            EXPECT_FLOAT_EQ(Emitter(i).rate, c.rate);
        }
        EXPECT_EQ(resumed, c.resumed);
    }
}

TEST_F(PlayerEffectsTest, LeavingTheWaterPausesEveryEmitterAndReleaseClearsThem) {
    Player& p = g_Player;
    actor->m_fBreath = 0.05f;
    character.currentState = 10;
    p.UpdateBubbles(0.0f);
    ASSERT_EQ(systems.size(), 6u);
    PlayerControllerWords().mode = 0;
    log.waterDepth = 10.0f;
    p.UpdateBubbles(0.1f);
    EXPECT_EQ(p.bubblesActive, 0);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(Emitter(i).paused) << i;
    p.ReleaseBubbles();
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(systems[size_t(i)].released);
        EXPECT_EQ(systems[size_t(i)].deferred, i >= 2) << i;  // the swim emitters wait for the deferred release
        EXPECT_EQ(p.bubbleEmitters[i].slot, 0);
    }
    // A dead player breathes no bubbles.
    PlayerControllerWords().mode = 2;
    log.waterDepth = -1.0f;
    actor->m_fHealth = 0.0f;
    p.UpdateBubbles(0.1f);
    EXPECT_EQ(p.bubblesActive, 0);
}

TEST_F(PlayerEffectsTest, ALimbSplashesOnceWhenItStrikesDeepEnoughWater) {
    Player& p = g_Player;
    p.splashEffectLight = 11;
    p.splashEffectHeavy = 12;
    actor->m_vVelocity = MakeVec3(0.0f, 0.0f, 25.0f);  // falling at 7.5 m/s
    s_contacts = 0x3;
    s_waterQuery = 5.0f;
    p.UpdateContacts();
    EXPECT_EQ(effects, (std::vector<std::string>{"effect 11 z 112", "blast 4", "effect 12 z -50"}));
    effects.clear();
    p.UpdateContacts();  // still in contact: no second splash
    EXPECT_TRUE(effects.empty());
    // Shallow water ends the step before the mask is taken: the strike is still new next frame.
    s_contacts = 0;
    p.UpdateContacts();
    s_contacts = 0x1;
    s_waterQuery = 1.0f;
    p.UpdateContacts();
    EXPECT_TRUE(effects.empty());
    EXPECT_EQ(p.contactMask, 0u);
    s_waterQuery = 5.0f;
    p.UpdateContacts();
    EXPECT_EQ(effects, std::vector<std::string>{"effect 11 z 112"});
}

// The swim bubbles and the splashes stand at the bodies of her ragdoll's hands and feet (the game's ragdoll data),
// moving with them, not at fixed heights by the actor.
TEST_F(PlayerEffectsTest, TheLimbsAreTheRagdollsHandAndFootBodies) {
    CharacterController::ClearRagdollTemplates();
    std::string error;
    BhvRef<BhvResource> file = LoadBehaviourDataFile(BehaviourDataPath(kPlayerRagdollFile), error);
    ASSERT_TRUE(file) << error;
    PhysWorld* world = PhysWorld::Create(PhysWorldSettings{});
    auto rag = std::make_unique<CharacterController>();
    rag->graphSet = kGraphSetPlayer;
    rag->physicsWorld = world;
    ASSERT_EQ(rag->SetUpRagdollFrom(file->FindObject<BhvRagdollInstance>()), 1);
    using RB = CharacterController::RagdollBoneSet;
    const int32_t bones[4] = {rag->ragdollBones.limbs[RB::kHand][0], rag->ragdollBones.limbs[RB::kHand][1],
                              rag->ragdollBones.limbs[RB::kFoot][0], rag->ragdollBones.limbs[RB::kFoot][1]};
    Vec3 expected[4];
    for (int i = 0; i < 4; ++i) {
        PhysRigidBody* b = bones[i] >= 0 ? rag->GetRagdollBodyOfBone(bones[i]) : nullptr;
        ASSERT_NE(b, nullptr) << i;
        PhysTransform t;
        t.position = MakeVec3(1.0f + 0.25f * float(i), 2.0f, 0.5f * float(i));  // metres, z up
        t.rotation = Vec4{0, 0, 0, 1};
        b->SetTransform(t);
        b->SetLinearVelocity(MakeVec3(0.0f, 0.0f, -1.0f));
        expected[i] = PhysicsToGame(t.position);
    }
    rag->currentState = 10;
    rag->waterState.waterMode = 2;
    CharacterController* const own = actor->character->controller;
    actor->character->controller = rag.get();
    Player& p = g_Player;
    p.UpdateBubbles(0.0f);
    for (int i = 0; i < 4; ++i) {
        const Vec3 at = Emitter(2 + i).at;
        EXPECT_NEAR(at.x, expected[i].x, 0.01f) << i;
        EXPECT_NEAR(at.y, expected[i].y, 0.01f) << i;
        EXPECT_NEAR(at.z, expected[i].z, 0.01f) << i;
        EXPECT_TRUE(Emitter(2 + i).oriented) << i << ": along the body's motion";
    }
    // A light splash rises 120 over the second foot's body.
    p.splashEffectLight = 11;
    actor->m_vVelocity = MakeVec3(0.0f, 0.0f, 25.0f);
    s_contacts = 0x1;
    s_waterQuery = 5.0f;
    p.UpdateContacts();
    EXPECT_EQ(effects, std::vector<std::string>{"effect 11 z " + std::to_string(int(expected[3].z + 120.0f))});
    s_contacts = 0;
    p.ReleaseBubbles();
    actor->character->controller = own;
    rag.reset();
    PhysWorld::Destroy(world);
    CharacterController::ClearRagdollTemplates();
}

TEST_F(PlayerEffectsTest, TheTorchGivesItsSecondLightToTheTorchSlotsAndKeepsTheFirstOff) {
    Player& p = g_Player;
    TorchLightPair& t = g_PlayerTorch;
    actor->torchOn = 1;
    p.UpdateTorch();
    for (KLLight* s : g_TorchLightSlots) EXPECT_EQ(s, &t.light1);
    EXPECT_EQ(t.registered, 0);
    EXPECT_TRUE(t.light0.flags & kLightFlagOff);
    EXPECT_FLOAT_EQ(t.light1.outerRadius, 200.0f);
    actor->torchOn = 0;
    p.UpdateTorch();
    for (KLLight* s : g_TorchLightSlots) EXPECT_EQ(s, nullptr);
    // Another actor's torch: placed and registered once while enabled, not at all while disabled.
    TorchLightPair npc;
    npc.enabled = 0;
    PlaceTorch(*actor, npc, MakeVec3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(npc.registered, 0);
    npc.enabled = 1;
    PlaceTorch(*actor, npc, MakeVec3(0.0f, 0.0f, 0.0f));
    PlaceTorch(*actor, npc, MakeVec3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(npc.registered, 1);
    int listed = 0;
    for (KLLight* l : ActiveLights) listed += l == &npc.light0;
    EXPECT_EQ(listed, 1);
    UnregisterActiveLight(&npc.light0);
}

TEST_F(PlayerEffectsTest, TheTorchFadeStaysWithinItsLimitsAndTheMaskColourBlends) {
    TorchLightPair t;
    for (int i = 0; i < 40; ++i) UpdateTorchFade(t, false);
    EXPECT_FLOAT_EQ(t.fade, 1.0f);
    for (int i = 0; i < 40; ++i) UpdateTorchFade(t, true);
    EXPECT_FLOAT_EQ(t.fade, 0.5f);
    MaskLightPair m = {};
    BlendMaskLightColour(m, false, 1.0f, 0.0f, 0.0f, 0.3f);
    EXPECT_FLOAT_EQ(m.colour.x, 0.01f);
    EXPECT_FLOAT_EQ(m.colour.w, 1.0f);
    EXPECT_LT(m.lights[0].changeStamp, m.lights[1].changeStamp);
    BlendMaskLightColour(m, true, 0.2f, 0.3f, 0.4f, 0.5f);
    EXPECT_FLOAT_EQ(m.lights[1].colour.w, 0.5f);
    PlaceMaskLights(m, MakeVec3(0.0f, 0.0f, 0.0f), MakeVec3(1.0f, 0.0f, 0.0f), MakeVec3(0.0f, 1.0f, 0.0f));
    EXPECT_FLOAT_EQ(m.lights[0].position.y, -7.0f);
    EXPECT_FLOAT_EQ(m.lights[1].position.y, 7.0f);
    EXPECT_FLOAT_EQ(m.lights[0].outerRadius, 30.0f);
    // At F - s * mask_x + f * mask_z + (f x s) * mask_y and F + s * mask_x + ...: the third axis is facing cross
    // side, so a swapped cross product moves both lights the other way along it.
    struct Case {
        Vec3 face, facing, side, at0, at1;
    } cases[] = {
        {MakeVec3(0, 0, 0), MakeVec3(1, 0, 0), MakeVec3(0, 1, 0), MakeVec3(-2, -7, -3), MakeVec3(-2, 7, -3)},
        {MakeVec3(10, 20, -150), MakeVec3(0, 1, 0), MakeVec3(-1, 0, 0), MakeVec3(17, 18, -153), MakeVec3(3, 18, -153)},
        {MakeVec3(0, 0, 0), MakeVec3(0, 0, -1), MakeVec3(0, 1, 0), MakeVec3(-3, -7, 2), MakeVec3(-3, 7, 2)},
    };
    for (const Case& c : cases) {
        PlaceMaskLights(m, c.face, c.facing, c.side);
        const Vec3 want[2] = {c.at0, c.at1};
        for (int i = 0; i < 2; ++i) {
            const Vec4& at = m.lights[i].position;
            EXPECT_NEAR(at.x, want[i].x, 1e-4f) << "light " << i << " facing " << c.facing.x << c.facing.y << c.facing.z;
            EXPECT_NEAR(at.y, want[i].y, 1e-4f) << "light " << i << " facing " << c.facing.x << c.facing.y << c.facing.z;
            EXPECT_NEAR(at.z, want[i].z, 1e-4f) << "light " << i << " facing " << c.facing.x << c.facing.y << c.facing.z;
        }
    }
}

TEST_F(PlayerEffectsTest, MuzzleEffectsFollowTheWeaponAndStaleHandlesAreLeftAlone) {
    Player& p = g_Player;
    GiveItems(true);
    p.StartMuzzleFlash();
    ASSERT_EQ(systems.size(), 3u);
    systems[1].released = true;  // its slot went to another system
    actor->m_vPosition = MakeVec3(100.0f, 0.0f, 0.0f);
    p.UpdateMuzzleEffects();
    EXPECT_FLOAT_EQ(systems[0].at.x, 140.0f);
    EXPECT_FLOAT_EQ(systems[1].at.x, 40.0f);
    EXPECT_FLOAT_EQ(systems[2].at.x, 140.0f);
    p.ReleaseMuzzleEffects();
    EXPECT_TRUE(systems[0].released && systems[2].released);
}
