// The player's bubbles (breath from the mouth, more and sooner as the air runs out; swim bubbles from hands and feet),
// the splashes of limbs striking the water, the torch and mask lights, and the pistol's muzzle effects.
#include "player/player_effects.h"

#include <algorithm>
#include <cmath>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "camera/camera_object.h"
#include "camera/game_cameras.h"
#include "character/character_controller.h"
#include "ai/actors/actor_manager.h"
#include "app/core/world_axes.h"
#include "models/instances/model_material_tags.h"
#include "physics/physics_lock.h"
#include "platform/physics/phys_body.h"
#include "models/instances/model_transforms.h"
#include "player/player_character.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "world/map.h"

KSLConsoleInt g_HeroLightPreset("qenta.herolightpreset", -1);
KSLConsoleV4 g_HeroLightOffset("qenta.herolightoffet", -15.0f, 70.0f, 20.0f, 0.0f);
KSLConsoleV4 g_HeroLightColour("qenta.herolightcolour", 0.0f, 0.1f, 0.5f, 1.0f);
KSLConsoleV4 g_HeroLightRadius("qenta.herolighradius", 0.0f, 200.0f, 0.0f, 0.0f);
KSLConsoleFloat g_MaskX("qenta.mask_x", 7.0f);
KSLConsoleFloat g_MaskY("qenta.mask_y", -3.0f);
KSLConsoleFloat g_MaskZ("qenta.mask_z", -2.0f);
KSLConsoleFloat g_MaskRadius0("qenta.mask_radius0", 0.0f);
KSLConsoleFloat g_MaskRadius1("qenta.mask_radius1", 30.0f);
KSLConsoleFloat g_MaskGlowDensity("qenta.mask_glowdensity", 0.4f);

TorchLightPair g_PlayerTorch;
MaskLightPair g_PlayerMaskLights = {};
KLLight* g_TorchLightSlots[3] = {};

namespace {

Vec4 V4(const Vec3& v, float w = 0.0f) { return Vec4{v.x, v.y, v.z, w}; }
// Game axes: up is -z.
const Vec3 kUp = {0.0f, 0.0f, -1.0f, 0.0f};

// The head's place, 170 units above the actor's feet, until the characters give their bones.
Vec3 HeadOf(const CActor& a) { return MakeVec3(a.m_vPosition.x, a.m_vPosition.y, a.m_vPosition.z - 170.0f); }

bool Live(const ParticleHandle& h) {
    return h.slot != 0 && g_PlayerServices.particlesLive && g_PlayerServices.particlesLive(h);
}
void Pause(const ParticleHandle& h, bool paused) {
    if (Live(h) && g_PlayerServices.pauseParticles) g_PlayerServices.pauseParticles(h, paused);
}
bool Paused(const ParticleHandle& h) {
    return !Live(h) || (g_PlayerServices.particlesPaused && g_PlayerServices.particlesPaused(h));
}
void Start(const char* name, const Vec3& at, ParticleHandle& h) {
    h = ParticleHandle{};
    if (g_PlayerServices.startParticles) g_PlayerServices.startParticles(name, at, h);
}
void Move(const ParticleHandle& h, const Vec3& at, float rate = -1.0f, const Vec3* a = nullptr,
          const Vec3* b = nullptr, float size = 0.0f) {
    if (Live(h) && g_PlayerServices.moveParticles) g_PlayerServices.moveParticles(h, at, rate, a, b, size);
}

// The breath factor: more bubbles as the air runs out.
float BreathFactor(float a) {
    if (a < 0.0f || a > 1.0f) return 0.0f;
    if (a < 0.1f) return 0.5f;
    if (a < 0.2f) return 0.4f;
    if (a < 0.3f) return 0.3f;
    if (a < 0.4f) return 0.2f;
    if (a < 0.5f) return 0.1f;
    return 0.0f;
}

struct SwimRow {
    float rate;
    bool emit;
    int limbs;
    bool orient;
    bool limbOffset;
};

SwimRow SwimRowOf(const Player& p, int32_t state, const CharacterController* c) {
    const float fast = p.bubbleSwimRates[0], slow = p.bubbleSwimRates[1], other = p.bubbleSwimRates[2],
                climb = p.bubbleSwimRates[3];
    switch (state) {
    case 9: return {slow, true, 4, true, true};
    case 10: {
        // The character's swim-hold byte and brace test read clear until the swimming character gives them.
        const bool moving = p.characterInput.moveX != 0.0f || p.characterInput.moveY != 0.0f;
        return {moving ? fast : slow, true, 4, true, false};
    }
    case 12: return {climb, true, 2, false, false};
    case 34: case 35: return {fast, true, 4, true, false};
    case 201: return {fast * 1.5f, true, 4, true, false};
    case 349: case 350: case 353: case 354: case 399: case 400: return {climb, true, 4, true, false};
    case 360: return {fast * 0.4f, true, 4, true, true};
    case 396: return {slow, true, 4, true, false};
    case 524: return {other, false, 4, true, false};
    default: return {c && c->IsInStates104Or116() ? fast : other, true, 4, true, false};
    }
}

// The four limbs (two hands, two feet) in game units with their motion: the bodies of the character's ragdoll
// mapped to its hand and foot bones; a limb without one stands at the actor's side, moving with the actor.
void LimbPoints(const CActor& a, const CharacterController* c, Vec3 at[4], Vec3 motion[4]) {
    const Vec3 f = Vec3LengthSquared(a.m_vFacing) > 0.0f ? a.m_vFacing : MakeVec3(1.0f, 0.0f, 0.0f);
    const Vec3 s = Vec3Normalise(Vec3Cross(f, kUp));
    const float side[4] = {-20.0f, 20.0f, -12.0f, 12.0f}, lift[4] = {110.0f, 110.0f, 8.0f, 8.0f};
    using Limb = CharacterController::RagdollBoneSet;
    const int32_t bones[4] = {c ? c->ragdollBones.limbs[Limb::kHand][0] : -1, c ? c->ragdollBones.limbs[Limb::kHand][1] : -1,
                              c ? c->ragdollBones.limbs[Limb::kFoot][0] : -1, c ? c->ragdollBones.limbs[Limb::kFoot][1] : -1};
    PhysicsReadScope read;
    for (int i = 0; i < 4; ++i) {
        if (const PhysRigidBody* body = bones[i] >= 0 ? c->GetRagdollBodyOfBone(bones[i]) : nullptr) {
            at[i] = PhysicsToGame(body->GetPosition());
            motion[i] = PhysicsToGame(body->GetLinearVelocity());
            continue;
        }
        at[i] = Vec3Add(a.m_vPosition, Vec3Add(Vec3Scale(s, side[i]), MakeVec3(0.0f, 0.0f, -lift[i])));
        motion[i] = Vec3Scale(a.m_vVelocity, 30.0f);
    }
}

}  // namespace

// --- Lights ---

TorchLightPair::TorchLightPair() : registered(0), fade(0.0f), nearTrigger(0), enabled(1) {
    light0.Clear();
    light1.Clear();
}

void SetMaskLightsEnabled(MaskLightPair& pair, bool on) {
    for (int i = 0; i < 2; ++i) {
        KLLight& l = pair.lights[i];
        pair.enabled[i] = on ? 1 : 0;
        if (on) {
            if (!l.registered) l.SetActive(1);
        } else if (l.registered) {
            l.SetActive(0);
        }
    }
}

void SetMaskIndicator(MaskLightPair& pair, int32_t content, float air, int32_t tanks) {
    pair.indicatorContent = content;
    pair.indicatorAir = air;
    pair.indicatorTanks = tanks;
}

void PlaceMaskLights(MaskLightPair& pair, const Vec3& face, const Vec3& facing, const Vec3& side) {
    const Vec3 c = Vec3Cross(facing, side);
    const Vec3 common = Vec3Add(face, Vec3Add(Vec3Scale(facing, g_MaskZ.value), Vec3Scale(c, g_MaskY.value)));
    const Vec3 at[2] = {Vec3Sub(common, Vec3Scale(side, g_MaskX.value)), Vec3Add(common, Vec3Scale(side, g_MaskX.value))};
    for (int i = 0; i < 2; ++i) {
        KLLight& l = pair.lights[i];
        if (l.kind == 0) {
            l.InitKind(kLightOmni);
            l.colour = Vec4{1.0f, 1.0f, 1.0f, 1.0f};
            l.innerRadius = 0.0f;
            l.outerRadius = 10.0f;
            l.Validate();
        }
        l.position = V4(at[i], 1.0f);
        l.SetRadii(g_MaskRadius0.value, g_MaskRadius1.value);
        l.volumeSoftness = g_MaskGlowDensity.value;
        l.flags |= kLightFlagSpecular;
        l.Touch();
    }
}

void BlendMaskLightColour(MaskLightPair& pair, bool snap, float r, float g, float b, float a) {
    if (snap) {
        pair.colour = Vec4{r, g, b, a};
    } else {
        pair.colour.x += (r - pair.colour.x) * 0.01f;
        pair.colour.y += (g - pair.colour.y) * 0.01f;
        pair.colour.z += (b - pair.colour.z) * 0.01f;
        pair.colour.w = 1.0f;
    }
    if (!IsLightLocked()) {
        for (KLLight& l : pair.lights) l.colour = pair.colour;
    }
    for (KLLight& l : pair.lights) l.changeStamp = NextLightStamp();
}

Vec3 GetTorchAnchor(const CActor& actor) {
    // The player's character is her link's; a non-player's is its controller's.
    const bool body = (actor.character && actor.character->controller) || actor.GetCharacter();
    return body ? HeadOf(actor) : MakeVec3(0.0f, 0.0f, 0.0f);
}

void UpdateTorchFade(TorchLightPair& pair, bool nearTrigger) {
    pair.nearTrigger = nearTrigger ? 1 : 0;
    const float low = g_HeroLightColour.value[2];
    if (nearTrigger) {
        if (pair.fade > low) pair.fade = std::max(pair.fade - 0.05f, low);
    } else if (pair.fade < 1.0f) {
        pair.fade = std::min(pair.fade + 0.05f, 1.0f);
    }
}

void SetUpTorchLights(TorchLightPair& pair, const Vec4& at, const Vec4& presetColour) {
    const float* c = g_HeroLightColour.value;
    const float m = std::max(presetColour.x, c[3]);
    const Vec4 colours[2] = {{m, m, m, pair.fade * c[1]}, {m, m, m, pair.fade * c[2]}};
    KLLight* lights[2] = {&pair.light0, &pair.light1};
    for (int i = 0; i < 2; ++i) {
        KLLight& l = *lights[i];
        l.id = 0x700700;
        if (!IsLightLocked()) {
            l.kind = kLightOmni;
            l.flags = 0;
            l.changeStamp = LightCounter.load();
        }
        l.SetPlacement(at, Vec4{0.0f, 0.0f, 0.0f, 0.0f}, colours[i], Vec4{0.0f, 0.0f, 1.0f, 0.0f},
                       g_HeroLightRadius.value[0], g_HeroLightRadius.value[1]);
        l.axis1 = Vec4{1.0f, 0.0f, 0.0f, 0.0f};
        l.axis2 = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
        l.flags &= ~kLightFlagSpecular;
    }
}

namespace {
Vec4 TorchPoint(const CActor& actor, const Vec3& camera) {
    const Vec3 anchor = GetTorchAnchor(actor);
    Vec3 d = Vec3Sub(anchor, camera);
    d = Vec3LengthSquared(d) > 0.0f ? Vec3Normalise(d) : MakeVec3(1.0f, 0.0f, 0.0f);
    Vec3 r = Vec3Cross(d, kUp);
    r = Vec3LengthSquared(r) > 0.0f ? Vec3Normalise(r) : MakeVec3(0.0f, 1.0f, 0.0f);
    const Vec3 u = Vec3Cross(r, d);
    const float* o = g_HeroLightOffset.value;
    return V4(Vec3Add(anchor, Vec3Add(Vec3Scale(r, o[0]), Vec3Add(Vec3Scale(u, o[1]), Vec3Scale(d, o[2])))), 1.0f);
}
Vec3 CameraPosition() {
    ZWMap* map = GetLiveMap();
    const ZWCameraObject* camera = map ? GetCurrentGameCamera(*map) : nullptr;
    return camera ? camera->GetPosition() : MakeVec3(0.0f, 0.0f, 0.0f);
}
}  // namespace

void PlaceTorch(const CActor& actor, TorchLightPair& pair, const Vec3& camera) {
    if (!pair.enabled) return;
    SetUpTorchLights(pair, TorchPoint(actor, camera), Vec4{0.0f, 0.0f, 0.0f, 0.0f});
    pair.light0.Touch();
    pair.light0.Enable(1);
    if (!pair.registered) {
        RegisterActiveLight(&pair.light0);
        pair.registered = 1;
    }
}

void Player::UpdateTorch() {
    if (!actor) return;
    TorchLightPair& t = g_PlayerTorch;
    static int32_t s_shown = 0;
    if (actor->torchOn != s_shown) {
        s_shown = actor->torchOn;
        ConsolePrint("Player: torch %s\n", s_shown ? "on" : "off");
    }
    if (!actor->torchOn) {
        t.light0.Enable(0);
        if (t.registered) UnregisterActiveLight(&t.light0);
        t.light0.registered = 0;
        t.registered = 0;
        for (KLLight*& s : g_TorchLightSlots) s = nullptr;
    } else if (t.enabled) {
        for (KLLight*& s : g_TorchLightSlots) s = &t.light1;
        UpdateTorchFade(t, false);
        SetUpTorchLights(t, TorchPoint(*actor, CameraPosition()), Vec4{0.0f, 0.0f, 0.0f, 0.0f});
        t.light0.Enable(0);
        if (t.registered) UnregisterActiveLight(&t.light0);
        t.registered = 0;
        // The slots' light lights her own models this frame (the game model compiler's hero light, which takes its
        // place through each model's world matrix: her models share one, so the place is given in their space).
        const CharacterController* c = PlayerCharacter();
        Matrix4 world, inverse;
        if (c && !c->BoundPartModels().empty() &&
            GetModelInstanceMatrix(ModelInstanceHandle(c->BoundPartModels().front()), &world)) {
            static LightRecord s_heroLight;
            s_heroLight = *g_TorchLightSlots[0];
            Matrix4Invert(world, inverse, kMatrixAffine);
            const Vec3 p = Vec3TransformPoint(MakeVec3(s_heroLight.position.x, s_heroLight.position.y,
                                                       s_heroLight.position.z), inverse);
            s_heroLight.position = Vec4{p.x, p.y, p.z, 1.0f};
            for (int32_t h : c->BoundPartModels()) AttachModelHeroLight(ModelInstanceHandle(h), &s_heroLight);
        }
    }
    // The actor's light update: the mask lights at the face, their colour following the actor's health.
    const Vec3 f = Vec3LengthSquared(actor->m_vFacing) > 0.0f ? actor->m_vFacing : MakeVec3(1.0f, 0.0f, 0.0f);
    PlaceMaskLights(g_PlayerMaskLights, HeadOf(*actor), f, Vec3Normalise(Vec3Cross(f, kUp)));
    BlendMaskLightColour(g_PlayerMaskLights, false, 1.0f - actor->m_fHealth, actor->m_fHealth, 0.2f, 1.0f);
}

// --- Bubbles and splashes ---

void Player::StopBubbles() {
    for (const ParticleHandle& h : bubbleEmitters) Pause(h, true);
    bubblesActive = 0;
}

void Player::ReleaseBubbles() {
    for (int i = 0; i < 6; ++i) {
        ParticleHandle& h = bubbleEmitters[i];
        Pause(h, true);
        if (Live(h) && g_PlayerServices.releaseParticles) g_PlayerServices.releaseParticles(h, i >= 2);
        h = ParticleHandle{};
    }
    bubblesActive = 0;
}

bool Player::IsUnderwaterWithLinkedContent() const {
    if (!actor || actor->contentIndex < 0 || !g_PlayerServices.contentUid) return false;
    return g_PlayerServices.contentUid(actor->contentIndex) != 0 && IsUnderWater();
}

void Player::UpdateBubbles(float dt) {
    const CharacterController* c = PlayerCharacter();
    if (!actor || !c) return;
    const bool under = IsUnderWater();
    if ((PlayerWords().mode != 2 && !under) || actor->IsDead()) {
        if (bubblesActive) StopBubbles();
        return;
    }
    bubblesActive = 1;
    const float a = actor->m_fBreath;
    const float f = a <= 0.0f ? 0.5f : BreathFactor(a);
    int32_t n = int32_t(float(breathCountBase) * f);
    const Vec3 forward = Vec3LengthSquared(actor->m_vLook) > 0.0f ? actor->m_vLook : actor->m_vFacing;
    // The mouth: 10 ahead of the point she sees from (her head's body).
    const Vec3 mouth = Vec3Add(actor->GetViewOrigin(), Vec3Scale(forward, 10.0f));
    bubbleTimer -= dt;
    bubbleBurstTimer -= dt;
    const int32_t state = PlayerBehaviourState();
    bool burst = a <= 0.0f && state == 9;
    if (!burst && bubbleTimer <= 0.0f && n > 0) {
        bubbleTimer = 4.0f - 3.0f * f;
        n += breathCountExtra;
        burst = state == 10;
    }
    static const char* const kBreath[2] = {"Breath_Bubbles_Small", "Breath_Bubbles"};
    for (int i = 0; i < 2; ++i) {
        ParticleHandle& h = bubbleEmitters[i];
        if (burst) {
            if (h.slot == 0) Start(kBreath[i], mouth, h);
            Pause(h, false);
            bubbleBurstTimer = 1.0f;
        } else {
            Pause(h, true);
        }
        if (Live(h) && !Paused(h)) {
            Move(h, mouth);
            if (bubbleBurstTimer <= 0.0f && a > 0.0f) Pause(h, true);
        }
    }
    const SwimRow row = SwimRowOf(*this, state, c);
    Vec3 at[4], motion[4];
    LimbPoints(*actor, c, at, motion);
    if (row.limbOffset) {
        const float v = PlayerBehaviourVariable(10);
        const float turn = (v - 0.5f) * 3.14159265f;
        const Vec3 l = Vec3LengthSquared(actor->m_vLook) > 0.0f ? actor->m_vLook : actor->m_vFacing;
        const Vec3 w = MakeVec3(l.x * std::cos(turn) - l.y * std::sin(turn), l.x * std::sin(turn) + l.y * std::cos(turn),
                                l.z);
        at[0] = Vec3Add(at[0], Vec3Scale(w, 50.0f));
        motion[0] = Vec3Add(motion[0], Vec3Scale(w, 50.0f));
    }
    for (int i = 0; i < 4; ++i)
        if (bubbleEmitters[2 + i].slot == 0) Start("Swim_Bubbles", at[i], bubbleEmitters[2 + i]);
    for (int i = 0; i < 4; ++i) {
        const ParticleHandle& h = bubbleEmitters[2 + i];
        if (!row.emit) {
            Pause(h, true);
            continue;
        }
        if (i >= row.limbs || !Live(h)) continue;
        Pause(h, false);
        if (row.orient && Vec3LengthSquared(motion[i]) > 0.0f) {
            const float len = std::sqrt(Vec3LengthSquared(motion[i]));
            const Vec3 d = Vec3Normalise(motion[i]);
            Vec3 s = Vec3Cross(d, kUp);
            s = Vec3LengthSquared(s) > 0.0f ? Vec3Normalise(s) : MakeVec3(0.0f, 1.0f, 0.0f);
            Move(h, at[i], row.rate, &d, &s, 0.2f * len);
        } else {
            Move(h, at[i], row.rate);
        }
    }
}

void Player::UpdateContacts() {
    const CharacterController* c = PlayerCharacter();
    if (!actor || !c) return;
    const uint32_t now = g_PlayerServices.limbContactMask ? g_PlayerServices.limbContactMask(actor) : 0u;
    // The character proxy's velocity in physics units a second (z up).
    const float vz = -actor->m_vVelocity.z * 30.0f / 100.0f;
    Vec3 at[4], motion[4];
    LimbPoints(*actor, c, at, motion);
    const auto water = [&](const Vec3& p) {
        return g_PlayerServices.waterQuery ? g_PlayerServices.waterQuery(p, 1) : -1e8f;
    };
    if ((now & 0x1u) && !(contactMask & 0x1u) && vz <= -3.0f) {
        if (water(at[1]) < 1.2f) return;
        if (g_PlayerServices.spawnEffect && splashEffectLight >= 0)
            g_PlayerServices.spawnEffect(splashEffectLight, MakeVec3(at[3].x, at[3].y, at[3].z + 120.0f));
    }
    if ((now & 0x2u) && !(contactMask & 0x2u) && vz <= -6.0f) {
        Vec3 p = at[0];
        const float w = water(p);
        if (w < 1.2f) return;
        if (g_PlayerServices.waterSurface) {
            const float s = g_PlayerServices.waterSurface(p);
            if (s != -1e8f) p.z = s;
        }
        if (g_PlayerServices.addBlastField) g_PlayerServices.addBlastField(4, p, 200.0f, 5000.0f, 10000.0f);
        if (g_PlayerServices.spawnEffect && splashEffectHeavy >= 0) g_PlayerServices.spawnEffect(splashEffectHeavy, p);
    }
    contactMask = now;
}

// --- Muzzle effects ---

namespace {
// The muzzle point and its forward axis: the shot's muzzle while the character's hand holds the weapon, else the
// weapon's content when it is placed, else the actor's hand.
bool MuzzleFrame(const Player& p, Vec3& at, Vec3& forward) {
    const int32_t entry = p.FindItemKind1();
    if (!p.actor || entry < 0) return false;
    const CActor& a = *p.actor;
    if (Vec3 up; p.WeaponInHandFrame(at, forward, up)) {
        at = Player::GetMuzzlePoint(at, forward, up, a.m_iWeaponKind);
        return true;
    }
    forward = Vec3LengthSquared(a.m_vLook) > 0.0f ? a.m_vLook : a.m_vFacing;
    const Inventory::Entry* e = p.inventory.At(entry);
    if (e && e->content >= 0 && g_PlayerServices.contentPosition && g_PlayerServices.contentPosition(e->content, at))
        return true;
    at = Vec3Add(MakeVec3(a.m_vPosition.x, a.m_vPosition.y, a.m_vPosition.z - 130.0f), Vec3Scale(forward, 40.0f));
    return true;
}
}  // namespace

void Player::StartMuzzleFlash() {
    Vec3 at, forward;
    if (!MuzzleFrame(*this, at, forward)) return;
    static const char* const kFlash[3] = {"Pistol_Muzzle_Flash", "Pistol_Muzzle_Smoke", "Pistol_Muzzle_Sparks"};
    for (int i = 0; i < 3; ++i) {
        if (Live(pistolEffects[i]) && g_PlayerServices.releaseParticles)
            g_PlayerServices.releaseParticles(pistolEffects[i], true);
        Start(kFlash[i], at, pistolEffects[i]);
    }
}

void Player::UpdateMuzzleEffects() {
    Vec3 at, forward;
    if (!MuzzleFrame(*this, at, forward)) return;
    for (int i = 0; i < 3; ++i) Move(pistolEffects[i], at);
    const float h = std::atan2(forward.y, forward.x);
    const Vec3 horizontal = MakeVec3(std::cos(h), std::sin(h), 0.0f);
    for (int i = 6; i < 10; ++i) {
        if (i >= 8) {
            Move(pistolEffects[i], at);
            continue;
        }
        // Tilted 45 degrees up (first) or down (second), then turned a quarter round.
        const float t = i == 6 ? 0.7071f : -0.7071f;
        const Vec3 tilted = MakeVec3(horizontal.x * 0.7071f, horizontal.y * 0.7071f, t);
        const Vec3 turned = MakeVec3(-tilted.y, tilted.x, tilted.z);
        Move(pistolEffects[i], at, -1.0f, &turned, &kUp, 0.0f);
    }
}

void Player::ReleaseMuzzleEffects() {
    for (ParticleHandle& h : pistolEffects) {
        if (Live(h) && g_PlayerServices.releaseParticles) g_PlayerServices.releaseParticles(h, true);
        h = ParticleHandle{};
    }
}
