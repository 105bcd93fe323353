// The lights actors carry, on the demo act's area 0 with its level set up: the set-up from a flash-light preset
// (colour, radii, cone, on flag), each source's light record after the updates (kind, radii, enabled, place), the
// reach cut short by a wall, the fade, the player's record of the light table, the light's release with its actor,
// with its contents and at the level's end, the soldiers' lights when their characters are ready, the robot's beam
// and what a soldier's lamp does to his sight.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "ai/actor_content_objects.h"
#include "ai/actor_health.h"
#include "ai/actor_perception.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/carried_light.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_manager.h"
#include "ai/ai_settings.h"
#include "app/engine_frame.h"
#include "camera/camera_object.h"
#include "camera/camera_slots.h"
#include "camera/game_cameras.h"
#include "game/game_flow.h"
#include "game/game_ray_cast.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "player/player_effects.h"
#include "render/light_record.h"
#include "render/light_set.h"
#include "render/lighting/effects/projector_lights.h"
#include "tests/ai/demo_area.h"

namespace {

// A wall `s_wall` units along any ray (0: nothing is ever hit).
float s_wall = 0.0f;
int WallRay(const Vec3& start, const Vec3& direction, float length, uint32_t, const void*, int, GameRayHit* out) {
    if (!(s_wall > 0.0f) || s_wall >= length) return 0;
    out->kind = kGameRayHitStatic;
    out->fraction = s_wall / length;
    out->point = Vec3Add(start, Vec3Scale(direction, s_wall));
    out->distance = s_wall;
    return 1;
}

class CarriedLights : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadDemoAreaWithTeams(*map));
        AIBeginLevel();
        guard = GetActorManager()->FindActorById(101);
        player = GetActorManager()->FindActorById(100);
        ASSERT_NE(guard, nullptr);
        ASSERT_NE(player, nullptr);
        ResetLightSet();
        SetGameRayCastHook(WallRay);
        s_wall = 0.0f;
        savedFrame = FrameTime;
        FrameTime = 1.0f / 30.0f;
        lightsBefore = CarriedLightCount();
    }
    void TearDown() override {
        SetGameRayCastHook(nullptr);
        FrameTime = savedFrame;
        AIEndLevel();
        EXPECT_EQ(CarriedLightCount(), 0) << "every light goes with the level's actors";
        AIShutdown();
        g_ZWLiveMap = nullptr;
    }
    static QenFlashLightDef Preset(int32_t mode, float angle, float inner, float outer, uint32_t colour, int32_t on,
                                   const char* texture = "") {
        QenFlashLightDef p;
        p.mode = mode, p.f0 = angle, p.f1 = inner, p.f2 = outer, p.colour = colour, p.flag = on;
        p.texture = texture;
        return p;
    }
    static void Run(CActor& a, int frames) {
        for (int i = 0; i < frames; ++i) a.UpdateCarriedLight();
    }
    static bool Enabled(const LightRecord& r) { return !(r.flags & kLightFlagOff); }

    std::unique_ptr<QenMap> map = std::make_unique<QenMap>();
    CActor* guard = nullptr;
    CActor* player = nullptr;
    float savedFrame = 0.0f;
    int32_t lightsBefore = 0;
};

TEST_F(CarriedLights, SetUpFromAPresetTakesItsColourRadiiConeAndSwitch) {
    const struct {
        const char* what;
        QenFlashLightDef preset;
        float inner, outer, level;
        Vec3 colour;
        int32_t on;
    } cases[] = {
        {"green only", Preset(0, 30, 400, 1200, 0x00FF00u, 1), 400, 1200, 1, MakeVec3(0, 1, 0), 1},
        {"the preset's opaque byte is not a colour", Preset(1, 45, 500, 2200, 0xFF80C0FFu, 1), 500, 2200, 1,
         MakeVec3(128 / 255.0f, 192 / 255.0f, 1), 1},
        {"an inner radius past the outer is cut to it", Preset(0, 20, 900, 600, 0xFF0000u, 0), 600, 600, 0,
         MakeVec3(1, 0, 0), 0},
        {"the act's radii that are no distance are the default light's", Preset(0, 45, NAN, -5, 0xFFu, 1), 500, 2200,
         1, MakeVec3(0, 0, 1), 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        guard->SetupCarriedLight(k.preset);
        const CarriedLight* l = guard->m_pCarriedLight;
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->m_pOwner, guard);
        EXPECT_EQ(l->m_eMode, k.preset.mode);
        EXPECT_EQ(l->m_bOn, k.on);
        EXPECT_EQ(Enabled(l->light), k.on != 0);
        EXPECT_EQ(l->m_fLevel, k.level);
        EXPECT_EQ(l->m_fInner, k.inner);
        EXPECT_EQ(l->m_fOuter, k.outer);
        EXPECT_EQ(l->m_fAngle, k.preset.f0);
        EXPECT_EQ(l->light.kind, kLightCircular) << "a projector spot";
        EXPECT_TRUE(l->light.flags & kLightFlagProjecting);
        EXPECT_FLOAT_EQ(l->m_vColour.x, k.colour.x);
        EXPECT_FLOAT_EQ(l->m_vColour.y, k.colour.y);
        EXPECT_FLOAT_EQ(l->m_vColour.z, k.colour.z);
        EXPECT_FLOAT_EQ(l->light.specular.y, k.colour.y);
        EXPECT_EQ(l->m_iSlot, -1) << "a soldier's light takes no record of the table";
        EXPECT_EQ(CarriedLightCount(), lightsBefore + 1) << "a new light replaces the old one";
    }
    // The default light: the head's, cone 45, radii 500 and 2200, white, dark but to be lit.
    guard->SetupDefaultCarriedLight();
    const CarriedLight& d = *guard->m_pCarriedLight;
    EXPECT_EQ(d.m_eMode, kCarriedLightHead);
    EXPECT_EQ(d.m_bOn, 1);
    EXPECT_EQ(d.m_fLevel, 0.0f);
    EXPECT_FALSE(Enabled(d.light));
    EXPECT_EQ(d.m_fInner, 500.0f);
    EXPECT_EQ(d.m_fOuter, 2200.0f);
    EXPECT_EQ(d.m_fAngle, 45.0f);
    EXPECT_FLOAT_EQ(d.m_vColour.z, 1.0f);
}

// Each source after a second of updates: lit or out, the record's radii and where it shines from.
TEST_F(CarriedLights, EachSourcePlacesItsRecordOrCountsAsOut) {
    guard->SetPosition(MakeVec3(100, 200, 0), true);
    guard->m_vFacing = MakeVec3(1, 0, 0);
    guard->m_vLook = MakeVec3(0, 1, 0);
    const Vec3 head = guard->GetHeadPosition();
    const struct {
        const char* what;
        int32_t mode, contentLink;
        bool lit;
        float inner, outer;
        Vec3 at, along;
    } cases[] = {
        {"head: 15 ahead of the head, along the facing", kCarriedLightHead, -1, true, 500, 2210,
         Vec3Add(head, MakeVec3(15, 0, 0)), MakeVec3(1, 0, 0)},
        {"held weapon: from the hand along the view", kCarriedLightHeld, 0, true, 500, 2210, guard->GetGripPosition(),
         guard->GetViewDirection()},
        {"held weapon without a weapon in hand: lit where it was", kCarriedLightHeld, -1, true, 500, 2200,
         MakeVec3(0, 0, 0), MakeVec3(0, 0, 0)},
        {"camera: no first-person view, out", kCarriedLightCamera, -1, false, 500, 2200, {}, {}},
        {"hand-held device: out", kCarriedLightDevice, -1, false, 500, 2200, {}, {}},
        {"controller: a soldier's gives nothing", kCarriedLightController, -1, true, 500, 2200, {}, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        guard->SetupCarriedLight(Preset(k.mode, 45, 500, 2200, 0xFFFFFFu, 1));
        guard->m_iContentLink = k.contentLink;
        Run(*guard, 30);
        const CarriedLight& l = *guard->m_pCarriedLight;
        EXPECT_EQ(Enabled(l.light), k.lit);
        EXPECT_EQ(l.m_fLevel, k.lit ? 1.0f : 0.0f);
        EXPECT_EQ(l.m_fAlpha, l.m_fLevel);
        EXPECT_FLOAT_EQ(l.light.colour.x, k.lit ? 1.0f : 0.0f) << "colour x level squared";
        EXPECT_FLOAT_EQ(l.light.innerRadius, k.inner);
        EXPECT_FLOAT_EQ(l.light.outerRadius, k.outer);
        if (Vec3LengthSquared(k.along) > 0.0f) {
            EXPECT_NEAR(l.light.position.x, k.at.x, 1e-3f);
            EXPECT_NEAR(l.light.position.y, k.at.y, 1e-3f);
            EXPECT_NEAR(l.light.position.z, k.at.z, 1e-3f);
            EXPECT_NEAR(l.light.direction.x, k.along.x, 1e-4f);
            EXPECT_NEAR(l.light.direction.y, k.along.y, 1e-4f);
        }
    }
    guard->m_iContentLink = -1;
}

// A camera light shines from the shown camera's eye along its view while the view is first-person: the device's
// head-mounted camera or a sequence's first-person view; in the chase camera it is out.
TEST_F(CarriedLights, ACameraLightShinesFromTheEyeOnlyInAFirstPersonView) {
    InstallCameraServices();  // the map frees its cameras through them
    ASSERT_TRUE(CreateGameCameras(*map));
    const GameCameraSlots slots = g_GameCameraSlots;
    guard->SetPosition(MakeVec3(100, 200, 0), true);
    guard->m_vFacing = MakeVec3(1, 0, 0);
    s_wall = 300.0f;
    const Vec3 eye = MakeVec3(50, 60, -170), target = MakeVec3(50, 160, -170);
    for (int32_t slot : {slots.zept, slots.thirdPerson}) {
        ZWCameraObject* c = static_cast<ZWCameraObject*>(map->GetCameraBySlot(slot));
        ASSERT_NE(c, nullptr);
        c->SetPosition(eye);
        c->SetTarget(target);
        c->SetUp(MakeVec3(0, 0, -1));
    }
    const struct {
        const char* what;
        int32_t slot, sequenceFirstPerson;
        bool lit;
    } cases[] = {
        {"the device camera shown", slots.zept, 0, true},
        {"the chase camera shown", slots.thirdPerson, 0, false},
        {"a sequence's first-person view through the chase camera", slots.thirdPerson, 1, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        map->AssignCameraId(k.slot, map->m_defaultCameraId);
        GameFlags.firstPersonMode = k.sequenceFirstPerson;
        guard->SetupCarriedLight(Preset(kCarriedLightCamera, 45, 500, 2200, 0xFFFFFFu, 1));
        Run(*guard, 30);
        const CarriedLight& l = *guard->m_pCarriedLight;
        EXPECT_EQ(Enabled(l.light), k.lit);
        if (!k.lit) continue;
        EXPECT_NEAR(l.light.position.x, eye.x, 1e-3f);
        EXPECT_NEAR(l.light.position.y, eye.y, 1e-3f);
        EXPECT_NEAR(l.light.position.z, eye.z, 1e-3f);
        EXPECT_NEAR(l.light.direction.y, 1.0f, 1e-4f) << "along the view, not the owner's facing";
        // Cut to the wall 300 along the view; the record keeps its outer radius 0.01 past the inner one.
        EXPECT_NEAR(l.light.outerRadius, 310.0f, 0.0101f);
    }
    GameFlags.firstPersonMode = 0;
    g_GameCameraSlots = {};
}

// The mask indicator on a content item with a two-part model: the rig and glow part 1 take the colour of the air
// level, the full-air colour while spare tanks are left (dimmed for a soldier out of the water), the two low
// colours in turn by the game clock when the air is nearly out; the debug air overrides the wearer's.
TEST_F(CarriedLights, TheMaskIndicatorColoursByAirAndFlashesWhenTheAirIsNearlyOut) {
    ZWContent* item = map->GetContent(0);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(InitModelInstanceTable(256), 1);
    const ModelInstanceHandle model = CreateModelInstance();
    ModelInstanceRecord* r = ResolveModelInstance(model);
    ASSERT_NE(r, nullptr);
    StoreModelFlags(r, 0);
    ASSERT_EQ(AllocateModelParts(r, 2), 1);
    PublishModelInstance(model);
    const uint32_t savedModel = item->modelInstance;
    item->modelInstance = uint32_t(model);
    item->position = {30, 40, -150, 1};
    const uint32_t savedClock = GameClock.load();
    const struct {
        const char* what;
        bool player;
        float air, debug, debugAir;
        int32_t tanks;
        uint32_t clock;
        uint8_t r, g, b;
        int32_t flashing;
    } cases[] = {
        {"air above half: full", true, 0.9f, 0, 1, 0, 0, 0, 255, 0, 0},
        {"air above a quarter: mid", true, 0.4f, 0, 1, 0, 0, 255, 82, 0, 0},
        {"air above a tenth: low", true, 0.2f, 0, 1, 0, 0, 255, 0, 0, 0},
        {"nearly out, first half of the period", true, 0.05f, 0, 1, 0, 120, 128, 0, 0, 1},
        {"nearly out, second half of the period", true, 0.05f, 0, 1, 0, 130, 255, 0, 0, 1},
        {"spare tanks left: full whatever the air", true, 0.05f, 0, 1, 2, 0, 0, 255, 0, 0},
        {"the debug air overrides air and tanks", true, 0.9f, 1, 0.3f, 2, 0, 255, 82, 0, 0},
        {"a soldier's mask with tanks out of the water: dimmed", false, 1.0f, 0, 1, 1, 0, 0, 77, 0, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        CActor& a = k.player ? *player : *guard;
        g_MaskDebug.value = k.debug;
        g_MaskAir.value = k.debugAir;
        GameClock.store(k.clock);
        a.UpdateHeldLight(0, k.air, k.tanks);
        uint8_t tint[3] = {};
        uint32_t word = 0;
        ASSERT_EQ(GetModelInstancePartTint(model, 1, tint, &word), 1);
        EXPECT_EQ(tint[0], k.r);
        EXPECT_EQ(tint[1], k.g);
        EXPECT_EQ(tint[2], k.b);
        EXPECT_EQ(a.m_LightRig.flashing, k.flashing);
        EXPECT_NEAR(a.m_LightRig.lights[1].colour.x * 255.0f, float(k.r), 0.6f);
        EXPECT_EQ(a.m_LightRig.lights[0].position.z, -150.0f) << "placed at the item";
    }
    g_MaskDebug.value = 0.0f;
    g_MaskAir.value = 1.0f;
    // Switched off, or no item: nothing changes.
    ASSERT_EQ(SetModelInstancePartTint(model, 1, 1, 2, 3, 0), 1);
    g_MaskGlowPart.value = -1.0f;
    player->UpdateHeldLight(0, 0.9f, 0);
    g_MaskGlowPart.value = 1.0f;
    player->UpdateHeldLight(-1, 0.9f, 0);
    uint8_t tint[3] = {};
    uint32_t word = 0;
    ASSERT_EQ(GetModelInstancePartTint(model, 1, tint, &word), 1);
    EXPECT_EQ(tint[1], 2) << "left as it was";
    // The player's body step takes what her mask's update handed over, once.
    g_PlayerMaskLights.indicatorContent = 0;
    g_PlayerMaskLights.indicatorAir = 0.9f;
    g_PlayerMaskLights.indicatorTanks = 0;
    UpdateActorBody(*player);
    ASSERT_EQ(GetModelInstancePartTint(model, 1, tint, &word), 1);
    EXPECT_EQ(tint[1], 255);
    EXPECT_EQ(g_PlayerMaskLights.indicatorContent, -1);
    GameClock.store(savedClock);
    item->modelInstance = savedModel;
    DeleteModelInstance(model);
}

TEST_F(CarriedLights, AWallCutsASoldiersReachAndTheInnerRadiusWithIt) {
    guard->SetupCarriedLight(Preset(kCarriedLightHead, 45, 500, 2200, 0xFFFFFFu, 1));
    const struct {
        float wall, inner, outer;
    } cases[] = {{300, 310, 310}, {1000, 500, 1010}, {0, 500, 2210}, {2199, 500, 2209}};
    for (const auto& k : cases) {
        s_wall = k.wall;
        Run(*guard, 2);
        EXPECT_FLOAT_EQ(guard->m_pCarriedLight->light.innerRadius, k.inner) << k.wall;
        // The record keeps its outer radius at least 0.01 past the inner one.
        EXPECT_NEAR(guard->m_pCarriedLight->light.outerRadius, k.outer, 0.0101f) << k.wall;
    }
}

TEST_F(CarriedLights, AFadeTakesASixthOfASecondAndADeadOwnersLightGoesOut) {
    guard->SetupDefaultCarriedLight();
    CarriedLight& l = *guard->m_pCarriedLight;
    FrameTime = 0.05f;
    Run(*guard, 1);
    EXPECT_NEAR(l.m_fLevel, 1.0f / 3.0f, 1e-5f);
    EXPECT_TRUE(Enabled(l.light)) << "enabled as it leaves 0";
    EXPECT_NEAR(l.light.colour.x, 1.0f / 9.0f, 1e-5f);
    Run(*guard, 2);
    EXPECT_NEAR(l.m_fLevel, 1.0f, 1e-5f);
    // Switched off: dark after 0.15 s, and only then disabled.
    guard->SetCarriedLightOn(0);
    Run(*guard, 2);
    EXPECT_GT(l.m_fLevel, 0.0f);
    EXPECT_TRUE(Enabled(l.light));
    Run(*guard, 1);
    EXPECT_EQ(l.m_fLevel, 0.0f);
    EXPECT_FALSE(Enabled(l.light));
    // Lit again, then its owner dies: out, and a death by the health's path says so too.
    guard->SetCarriedLightOn(1);
    Run(*guard, 3);
    guard->m_fHealth = 0.0f;
    Run(*guard, 3);
    EXPECT_EQ(l.m_bOn, 0);
    EXPECT_FALSE(Enabled(l.light));
    guard->m_fHealth = 1.0f;
    guard->SetCarriedLightOn(1);
    guard->TakeDamage(1.0f, kDamageKill);
    EXPECT_FALSE(guard->IsCarriedLightOn());
}

TEST_F(CarriedLights, ThePlayersLightHoldsTheHighestFreeRecordOfTheTableUntilReleased) {
    g_LightSet.records[159].flags &= ~kLightFlagOff;  // a lit record of the loaded set: not free
    player->SetPosition(MakeVec3(40, 50, 0), true);
    player->SetupCarriedLight(Preset(kCarriedLightHeld, 45, 500, 2200, 0xFFFFFFu, 1));
    CarriedLight& l = *player->m_pCarriedLight;
    ASSERT_EQ(l.m_iSlot, 158);
    const LightRecord& r = g_LightSet.records[158];
    EXPECT_EQ(r.kind, kLightOmni);
    EXPECT_TRUE(Enabled(r));
    // With a weapon in hand the record lights the point it reaches, with radii 50 and 350.
    player->m_iContentLink = 0;
    player->m_vLook = MakeVec3(1, 0, 0);
    s_wall = 200.0f;
    Run(*player, 2);
    EXPECT_EQ(r.innerRadius, 50.0f);
    EXPECT_EQ(r.outerRadius, 350.0f);
    EXPECT_EQ(l.m_bNear, 1) << "the lit point is within 400";
    EXPECT_NEAR(l.m_fNearLevel, 0.0199f, 1e-4f);
    // Out: the record stays the light's, dark at her place, so no other light takes it.
    l.SetEnabled(false);
    EXPECT_TRUE(Enabled(r));
    EXPECT_FLOAT_EQ(r.outerRadius, 0.11f);
    EXPECT_FLOAT_EQ(r.position.x, 40.0f);
    // A second player's light (a new set-up) takes its own; the old one's record is free again.
    player->SetupCarriedLight(Preset(kCarriedLightHeld, 45, 500, 2200, 0xFFFFFFu, 1));
    EXPECT_EQ(player->m_pCarriedLight->m_iSlot, 158);
    EXPECT_TRUE(Enabled(r));
    ReleaseCarriedLightRecords();
    EXPECT_FALSE(Enabled(g_LightSet.records[158]));
    EXPECT_EQ(player->m_pCarriedLight->m_iSlot, -1);
    player->m_iContentLink = -1;
}

// A soldier's light is drawn by the renderer's projector pass: its projector, made by its first update, stands at
// the record's place aimed along it out to its reach, with its cone, its faded colour and its texture, drawn while
// the record is lit; it goes with the light. The player's light is her record of the light table, no projector.
TEST_F(CarriedLights, ASoldiersLightIsAProjectorThatFollowsItsRecord) {
    guard->SetupCarriedLight(Preset(kCarriedLightHead, 40, 500, 2200, 0x00FF00u, 1));
    player->SetupCarriedLight(Preset(kCarriedLightHeld, 45, 500, 2200, 0xFFFFFFu, 1));
    s_wall = 1000.0f;
    Run(*guard, 6);
    Run(*player, 2);
    EXPECT_EQ(player->m_pCarriedLight->m_pProjector, nullptr);
    const CarriedLight& l = *guard->m_pCarriedLight;
    ASSERT_NE(l.m_pProjector, nullptr);
    const ProjectorLight& p = *l.m_pProjector;
    ASSERT_GE(p.Slot(), 0);
    EXPECT_EQ(ProjectorRegistry[p.Slot()], &p);
    EXPECT_TRUE(p.flags & ProjectorLight::kDrawn);
    EXPECT_FALSE(p.beam.enabled) << "no visible cone";
    EXPECT_FLOAT_EQ(p.position.x, l.light.position.x);
    EXPECT_FLOAT_EQ(p.position.z, l.light.position.z);
    EXPECT_NEAR(p.farDistance, 1010.0f, 0.02f) << "the wall's reach";
    const float along = (p.target.x - p.position.x) * l.light.direction.x +
                        (p.target.y - p.position.y) * l.light.direction.y + (p.target.z - p.position.z) * l.light.direction.z;
    EXPECT_NEAR(along, p.farDistance, 0.1f) << "aimed along the record";
    EXPECT_FLOAT_EQ(p.angle, 40.0f);
    EXPECT_FLOAT_EQ(p.colour.y, 1.0f);
    EXPECT_FLOAT_EQ(p.colour.x, 0.0f);
    EXPECT_EQ(p.projectedTexture, l.m_hTexture > 0 ? l.m_hTexture : 0);
    // Switched off: once dark it is no longer drawn.
    guard->SetCarriedLightOn(0);
    Run(*guard, 6);
    EXPECT_FALSE(p.flags & ProjectorLight::kDrawn);
    const int32_t slot = p.Slot();
    GetActorManager()->RemoveActor(guard);
    guard = nullptr;
    EXPECT_EQ(ProjectorRegistry[slot], nullptr) << "freed with its light";
}

TEST_F(CarriedLights, ALightGoesWithItsActorAndWithItsContents) {
    guard->SetupDefaultCarriedLight();
    player->SetupCarriedLight(Preset(kCarriedLightHeld, 45, 500, 2200, 0xFFFFFFu, 1));
    const int32_t slot = player->m_pCarriedLight->m_iSlot;
    ASSERT_GE(slot, 1);
    EXPECT_EQ(CarriedLightCount(), lightsBefore + 2);
    ReleaseAllContents(*player);
    EXPECT_EQ(player->m_pCarriedLight, nullptr);
    EXPECT_EQ(CarriedLightCount(), lightsBefore + 1);
    EXPECT_FALSE(Enabled(g_LightSet.records[slot])) << "the table's record is free again";
    GetActorManager()->RemoveActor(guard);
    guard = nullptr;
    EXPECT_EQ(CarriedLightCount(), lightsBefore);
}

// An actor that goes without being released (one outside the actor table) gives back its carried light and takes
// its lit rig out of the active-light list; a copy of an actor carries no light of its own, so neither frees the
// other's.
TEST_F(CarriedLights, AnActorDestroyedUnreleasedFreesItsLightAndLeavesNoActiveLightBehind) {
    const KLLight* rig[2] = {};
    {
        CActor a;
        a.Init(900);
        a.SetupDefaultCarriedLight();
        ASSERT_NE(a.m_pCarriedLight, nullptr);
        EXPECT_EQ(CarriedLightCount(), lightsBefore + 1);
        a.SetLightRigActive(true);
        rig[0] = &a.m_LightRig.lights[0], rig[1] = &a.m_LightRig.lights[1];
        int listed = 0;
        for (const KLLight* slot : ActiveLights) listed += slot == rig[0] || slot == rig[1];
        EXPECT_EQ(listed, 2);
        const CActor copy = a;
        EXPECT_EQ(copy.m_pCarriedLight, nullptr) << "the light stays its owner's";
        CActor other;
        other.SetupDefaultCarriedLight();
        other = a;
        EXPECT_NE(other.m_pCarriedLight, a.m_pCarriedLight) << "an assigned actor keeps its own light";
        EXPECT_EQ(CarriedLightCount(), lightsBefore + 2);
    }
    EXPECT_EQ(CarriedLightCount(), lightsBefore) << "both lights went with their actors";
    for (const KLLight* slot : ActiveLights) {
        EXPECT_NE(slot, rig[0]);
        EXPECT_NE(slot, rig[1]);
    }
}

// A soldier whose character is ready: his record's preset, else "NPC Default", else the default light from his
// weapon.
TEST_F(CarriedLights, ASoldiersCharacterBringsThePresetHisRecordNames) {
    ASSERT_GE(guard->handle, 0);
    uint32_t& word = map->m_npcs[size_t(guard->handle)].words[kQenNpcFlashLightWord];
    const int32_t lamp = FindFlashLightPreset("Guard Lamp");
    ASSERT_GE(lamp, 0);
    ASSERT_EQ(FindFlashLightPreset(kNpcDefaultLightPreset), -1) << "the demo act has no NPC default";
    word = uint32_t(lamp);
    guard->OnCharacterReady();
    ASSERT_NE(guard->m_pCarriedLight, nullptr);
    EXPECT_EQ(guard->m_pCarriedLight->m_eMode, 1);
    EXPECT_FLOAT_EQ(guard->m_pCarriedLight->m_vColour.x, 128 / 255.0f);
    // No preset named and none by default: the default light, from the weapon, to be lit.
    word = 0xFFFFFFFFu;
    guard->OnCharacterReady();
    EXPECT_EQ(guard->m_pCarriedLight->m_eMode, kCarriedLightHeld);
    EXPECT_EQ(guard->m_pCarriedLight->m_bOn, 1);
    EXPECT_EQ(guard->m_pCarriedLight->m_fOuter, 2200.0f);
    EXPECT_EQ(word, 0xFFFFFFFFu);
    // An act with "NPC Default": the record takes it and keeps its index.
    QenFlashLightDef npc = Preset(0, 30, 300, 900, 0x0000FFu, 0);
    std::snprintf(npc.name, sizeof npc.name, "%s", kNpcDefaultLightPreset);
    map->m_flashLights.push_back(npc);
    guard->OnCharacterReady();
    EXPECT_EQ(word, uint32_t(map->m_flashLights.size() - 1));
    EXPECT_EQ(guard->m_pCarriedLight->m_fOuter, 900.0f);
    EXPECT_EQ(guard->m_pCarriedLight->m_bOn, 0);
    EXPECT_EQ(CarriedLightCount(), lightsBefore + 1) << "each set-up replaced the last";
    // The player's character brings her no light here.
    player->OnCharacterReady();
    EXPECT_EQ(player->m_pCarriedLight, nullptr);
}

TEST_F(CarriedLights, ASoldiersLitLampSeesWhatItsBeamHoldsSteady) {
    guard->SetupCarriedLight(Preset(kCarriedLightHead, 30, 500, 2200, 0xFFFFFFu, 1));
    CarriedLightView view = {};
    ASSERT_TRUE(GetCarriedLight(*guard, &view));
    EXPECT_EQ(view.on, 1);
    EXPECT_EQ(view.range, 2200.0f);
    EXPECT_EQ(view.coneDegrees, 30.0f);
    // Her in his beam 1000 units ahead of him, his view steady: full, counted as the lamp's; off the beam's 30
    // degrees, his view swinging or his lamp off: the rest of the score, uncounted.
    const struct {
        const char* what;
        float sideways;
        bool swinging, on;
        bool lit;
    } cases[] = {
        {"in the beam", 100, false, true, true},
        {"off the beam", 700, false, true, false},
        {"his view swinging", 100, true, true, false},
        {"his lamp off", 100, false, false, false},
    };
    for (const auto& k : cases) {
        guard->SetPosition(MakeVec3(400, 100, 0), true);
        guard->SetFacing(MakeVec3(0, 1, 0), true, false);
        player->SetPosition(MakeVec3(400 + k.sideways, 1100, 0), true);
        player->torchOn = 0;
        guard->m_vPreviousView = k.swinging ? MakeVec3(1, 0, 0) : guard->GetViewDirection();
        guard->SetCarriedLightOn(k.on ? 1 : 0);
        const uint32_t lit = GetSightCounters().lampLit;
        const float score = GetVisibilityScore(guard, player);
        EXPECT_EQ(GetSightCounters().lampLit - lit, k.lit ? 1u : 0u) << k.what;
        if (k.lit) EXPECT_EQ(score, 1.0f) << k.what;
        else EXPECT_LT(score, 1.0f) << k.what;
    }
    guard->SetCarriedLightOn(0);
    ASSERT_TRUE(GetCarriedLight(*guard, &view));
    EXPECT_EQ(view.on, 0);
    guard->ReleaseCarriedLight();
    EXPECT_FALSE(GetCarriedLight(*guard, &view));
}

TEST(CarriedLightOwners, TheRobotsBeamIsMadeWithItAndFollowsItsController) {
    const int32_t before = CarriedLightCount();
    CActor* robot = CreateNpcActor(ActorType_ConstructionBot, "Robot", 0);
    ASSERT_NE(robot, nullptr);
    auto* bot = static_cast<CConstructionBotPawn*>(robot)->m_pBotController;
    ASSERT_NE(bot, nullptr);
    CarriedLight* beam = robot->m_pCarriedLight;
    ASSERT_NE(beam, nullptr);
    EXPECT_EQ(beam->m_eMode, kCarriedLightController);
    EXPECT_EQ(beam->m_bOn, 1);
    EXPECT_FLOAT_EQ(beam->light.colour.x, 1.8f);
    EXPECT_EQ(beam->light.colour.y, 0.0f);
    EXPECT_EQ(beam->m_fInner, 600.0f);
    EXPECT_EQ(beam->m_fOuter, 1000.0f);
    EXPECT_EQ(beam->light.outerRadius, 1000.0f);
    // Each update takes the controller's beam: its cone, from the hand toward the target, and its switch.
    const float saved = FrameTime;
    FrameTime = 1.0f / 30.0f;
    bot->m_bBeamOn = 1;
    bot->m_fBeamAngle = 4.5f;
    bot->m_vHandTarget = Vec4{100, 0, -50, 0};
    bot->m_vTargetPos = Vec4{100, 300, -50, 0};
    for (int i = 0; i < 5; ++i) robot->UpdateCarriedLight();
    EXPECT_TRUE(!(beam->light.flags & kLightFlagOff));
    EXPECT_FLOAT_EQ(beam->light.colour.x, 1.8f);
    EXPECT_EQ(beam->m_fAngle, 4.5f);
    EXPECT_FLOAT_EQ(beam->light.shape[1], 4.5f);
    EXPECT_FLOAT_EQ(beam->light.position.x, 100.0f);
    EXPECT_NEAR(beam->light.direction.y, 1.0f, 1e-5f);
    bot->m_bBeamOn = 0;
    for (int i = 0; i < 5; ++i) robot->UpdateCarriedLight();
    EXPECT_TRUE(beam->light.flags & kLightFlagOff);
    EXPECT_EQ(beam->m_bOn, 1) << "the light stays on: the next switch lights it again";
    bot->m_bBeamOn = 1;
    for (int i = 0; i < 5; ++i) robot->UpdateCarriedLight();
    EXPECT_FALSE(beam->light.flags & kLightFlagOff);
    FrameTime = saved;
    EXPECT_EQ(CarriedLightCount(), before + 1);
    ReleaseAllControllers();
    GetActorManager()->Reset();
    EXPECT_EQ(CarriedLightCount(), before);
}

}  // namespace
