// The carried light's step of the actor update, and the light's set-up when an actor's character is ready.
#include <algorithm>
#include <cmath>

#include "ai/actor_update.h"
#include "ai/ai_settings.h"
#include "ai/actors/actor.h"
#include "ai/actors/carried_light.h"
#include "app/core/console.h"
#include "app/engine_frame.h"
#include "camera/camera_object.h"
#include "camera/game_cameras.h"
#include "game/game_flow.h"
#include "game/game_ray_cast.h"
#include "models/instances/model_parts.h"
#include "player/player_effects.h"
#include "render/lighting/effects/projector_lights.h"
#include "world/game_map.h"
#include "world/map.h"

namespace {

constexpr uint32_t kCarriedLightRayFilter = 11;
constexpr float kHeadAhead = 15.0f, kReachPast = 10.0f, kAimLength = 2.0f;
// The player's light: near when the lit point is within 400 of the source; the slot's placement radii.
constexpr float kNearDistance = 400.0f, kNearPullBack = 30.0f, kNearSmoothing = 0.01f;
constexpr float kSlotInner = 50.0f, kSlotOuter = 350.0f;

Vec3 UnitOr(const Vec3& v, const Vec3& fallback) {
    return Vec3LengthSquared(v) > 1e-12f ? Vec3Normalise(v) : fallback;
}

// Non-player lights' projectors made and freed, and the frames they were drawn in, over the level.
struct ProjectorCounts {
    int32_t made = 0, unregistered = 0, freed = 0, drawn = 0;
};
ProjectorCounts s_projectors;

void FreeProjector(CarriedLight& l) {
    if (!l.m_pProjector) return;
    ++s_projectors.freed;
    s_projectors.drawn += l.m_pProjector->drawnFrames;
    delete l.m_pProjector;
    l.m_pProjector = nullptr;
}

// A non-player light's projector takes its embedded record: placed at its source along its direction out to its
// outer radius (its reach), its cone, its faded colour and its texture, drawn while the record is enabled. Its beam
// stays off: the lights throw their texture, no visible cone.
void DriveProjector(CarriedLight& l) {
    if (!l.m_pProjector) {
        l.m_pProjector = new ProjectorLight;
        l.m_pfnFreeProjector = FreeProjector;
        ++s_projectors.made;
        if (l.m_pProjector->Slot() < 0) ++s_projectors.unregistered;
    }
    ProjectorLight& p = *l.m_pProjector;
    const Vec4 at = l.light.position;
    const Vec4 d = l.light.direction;
    const float reach = l.light.outerRadius > 1.0f ? l.light.outerRadius : 1.0f;
    p.SetRange(10.0f, reach);
    p.SetAngle(l.m_fAngle);
    p.SetPlacement({at.x, at.y, at.z, 1.0f}, {at.x + d.x * reach, at.y + d.y * reach, at.z + d.z * reach, 1.0f});
    p.SetColour(l.light.colour.x, l.light.colour.y, l.light.colour.z, 1.0f);
    p.SetProjectedTexture(l.m_hTexture > 0 ? l.m_hTexture : 0);
    const bool lit = (l.light.flags & kLightFlagOff) == 0 && l.m_fLevel > 0.0f;
    p.SetEnabled(lit ? 1 : 0);
    p.beam.SetEnabled(0);
}

// The fraction of the ray along the direction for the light's outer radius that is free; 1 when nothing was hit.
float FreeFraction(const Vec3& from, const Vec3& direction, float length) {
    if (!(length > 0.0f) || !Vec3IsFinite(from) || !Vec3IsFinite(direction)) return 1.0f;
    GameRayHit hit = {};
    if (!GameRayCast(from, direction, length, kCarriedLightRayFilter, &hit)) return 1.0f;
    return std::clamp(hit.fraction, 0.0f, 1.0f);
}

// A non-player light reaches as far as the ray went, and 10 past it.
void CutToReach(CarriedLight& l, float fraction) {
    float reach = l.m_fOuter * fraction + kReachPast;
    if (reach < 0.0f) reach = 1.0f;
    l.light.SetRadii(std::min(l.m_fInner, reach), reach);
}

void Aim(CarriedLight& l, const Vec3& source, const Vec3& direction) {
    const Vec3 d = UnitOr(direction, MakeVec3(1.0f, 0.0f, 0.0f));
    l.light.position = {source.x, source.y, source.z, 1.0f};
    const Vec3 at = Vec3Add(source, Vec3Scale(d, kAimLength));
    l.light.BuildAxes({at.x - source.x, at.y - source.y, at.z - source.z, 0.0f});
}

// The cone's box at the end of its reach against the shown camera's view; no view counts as seen.
bool ConeInView(const CarriedLight& l, const Vec3& source, const Vec3& direction) {
    ConvexVolume view;
    if (!GetCurrentViewFrustum(view) || view.count == 0) return true;
    const float radius = std::tan(l.m_fAngle * 0.017453292f) * l.m_fOuter;
    const Vec3 end = Vec3Add(source, Vec3Scale(direction, l.m_fOuter));
    const Vec3 lo = MakeVec3(std::min(source.x, end.x) - radius, std::min(source.y, end.y) - radius,
                             std::min(source.z, end.z) - radius);
    const Vec3 hi = MakeVec3(std::max(source.x, end.x) + radius, std::max(source.y, end.y) + radius,
                             std::max(source.z, end.z) + radius);
    return view.IntersectsBox(lo, hi);
}

// The player's table record follows a lit light: near-wall smoothing and the slot's placement.
void PlaceSlot(CarriedLight& l, const Vec3& source, const Vec3& direction, float fraction) {
    LightRecord* slot = l.Slot();
    if (!slot || !l.m_bOn) return;
    const Vec3 lit = Vec3Add(source, Vec3Scale(direction, l.m_fOuter * fraction - kNearPullBack));
    l.m_bNear = Vec3Length(Vec3Sub(lit, source)) <= kNearDistance ? 1 : 0;
    l.m_fNearLevel += (float(l.m_bNear) - l.m_fNearLevel) * kNearSmoothing;
    slot->SetPlacement({lit.x, lit.y, lit.z, 1.0f}, l.light.specular, l.light.colour, {0.0f, 0.0f, 1.0f, 0.0f},
                       kSlotInner, kSlotOuter);
    slot->Touch();
}

// A held or camera light: the reach tested while its cone is in view; a soldier's cut to it, the player's slot placed.
void ShineAlong(CarriedLight& l, const Vec3& source, const Vec3& direction, bool player) {
    const float fraction = ConeInView(l, source, direction) ? FreeFraction(source, direction, l.m_fOuter) : 1.0f;
    if (!player) CutToReach(l, fraction);
    else PlaceSlot(l, source, direction, fraction);
    Aim(l, source, direction);
}

// The camera's two first-person modes: a sequence's first-person view (the game's first-person mode word) and the
// hand-held device's head-mounted camera bound as the shown one. Null in any other view.
const ZWCameraObject* FirstPersonCamera() {
    ZWMap* map = GetLiveMap();
    const ZWCameraObject* shown = map ? GetCurrentGameCamera(*map) : nullptr;
    if (!shown) return nullptr;
    const int32_t device = g_GameCameraSlots.zept;
    const bool through = device > 0 && map->GetCameraSlot(map->m_defaultCameraId) == device;
    return GameFlags.firstPersonMode != 0 || through ? shown : nullptr;
}

uint8_t ColourByte(float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

}  // namespace

void ReportCarriedLightProjectors() {
    if (s_projectors.made > 0)
        ConsolePrint("AI: carried lights: %d projectors made (%d without a free slot of the 16), %d freed, drawn in %d "
                     "frames\n", s_projectors.made, s_projectors.unregistered, s_projectors.freed, s_projectors.drawn);
    s_projectors = {};
}

void CActor::UpdateCarriedLight() {
    CarriedLight* l = m_pCarriedLight;
    if (!l) return;
    if (IsDead()) l->m_bOn = 0;
    bool lit = l->m_bOn != 0;
    const bool player = m_eType == ActorType_Player;
    if (l->m_pOwner && lit) {
        switch (l->m_eMode) {
        case kCarriedLightHead: {
            const Vec3 facing = UnitOr(m_vFacing, MakeVec3(1.0f, 0.0f, 0.0f));
            const Vec3 source = Vec3Add(GetHeadPosition(), Vec3Scale(facing, kHeadAhead));
            if (!player && l->m_fLevel > 0.0f) CutToReach(*l, FreeFraction(source, facing, l->m_fOuter));
            Aim(*l, source, facing);
            break;
        }
        case kCarriedLightHeld: {
            if (m_iContentLink < 0) break;
            // The weapon's muzzle is where the hand holds it, as the shots leave it.
            const Vec3 source = GetGripPosition();
            const Vec3 direction = UnitOr(GetViewDirection(), UnitOr(m_vFacing, MakeVec3(1.0f, 0.0f, 0.0f)));
            ShineAlong(*l, source, direction, player);
            break;
        }
        case kCarriedLightController: {
            // The robot's controller (the level's set-up binds it as the pawn's controller).
            const auto* bot = dynamic_cast<const CConstructionBotAIController*>(m_pController);
            if (!bot) break;
            const Vec3 at = MakeVec3(bot->m_vHandTarget.x, bot->m_vHandTarget.y, bot->m_vHandTarget.z);
            const Vec3 target = MakeVec3(bot->m_vTargetPos.x, bot->m_vTargetPos.y, bot->m_vTargetPos.z);
            l->m_fAngle = bot->m_fBeamAngle;
            l->light.SetConeRange(0.0f, l->m_fAngle);
            // The controller's switch lights and darkens the record; the light itself stays on.
            lit = bot->m_bBeamOn != 0;
            if (Vec3IsFinite(at) && Vec3IsFinite(target)) Aim(*l, at, Vec3Sub(target, at));
            break;
        }
        case kCarriedLightCamera: {
            // From the eye along the shown view; the owner's facing where the view has no direction.
            const ZWCameraObject* camera = FirstPersonCamera();
            if (!camera) {
                lit = false;
                break;
            }
            const Vec3 source = camera->GetPosition();
            const Vec3 direction = UnitOr(camera->GetForward(0), UnitOr(m_vFacing, MakeVec3(1.0f, 0.0f, 0.0f)));
            ShineAlong(*l, source, direction, player);
            break;
        }
        default:
            // The hand-held device keeps no distance or position of its own the light could follow: out.
            lit = false;
            break;
        }
    }
    // The fade: 0.15 s from dark to full; the record is enabled when it leaves 0 and disabled when it reaches 0.
    const float was = l->m_fLevel;
    l->m_fLevel = std::clamp(l->m_fLevel + (lit ? 1.0f : -1.0f) * FrameTime * kCarriedLightFadeRate, 0.0f, 1.0f);
    if (was == 0.0f && l->m_fLevel > 0.0f) l->SetEnabled(true);
    else if (was > 0.0f && l->m_fLevel == 0.0f) {
        l->SetEnabled(false);
        ConsolePrint("AI: %s (%d) carried light out%s\n", m_szName, int(m_iId), IsDead() ? " (dead)" : "");
    }
    const float k = l->m_fLevel * l->m_fLevel;
    const Vec4 c = {l->m_vColour.x * k, l->m_vColour.y * k, l->m_vColour.z * k, 1.0f};
    l->light.colour = l->light.specular = c;
    l->m_fAlpha = l->m_fLevel;
    l->light.Touch();
    if (!player) DriveProjector(*l);
}

void CActor::OnCharacterReady() {
    m_bOwnPosition = 1;
    if (m_eType == ActorType_Cindral || m_eType == ActorType_Security || m_eType == ActorType_Engineer) {
        auto* map = dynamic_cast<QenMap*>(GetLiveMap());
        const int32_t npc = m_pController ? m_pController->m_iNpcRecord : handle;
        const bool record = map && npc >= 0 && size_t(npc) < map->m_npcs.size();
        int32_t preset = record ? int32_t(map->m_npcs[size_t(npc)].words[kQenNpcFlashLightWord]) : -1;
        // A record naming no preset (or one past the act's list) takes "NPC Default" when the act has one.
        if (!GetFlashLightPreset(preset)) {
            preset = FindFlashLightPreset(kNpcDefaultLightPreset);
            if (record && preset >= 0) map->m_npcs[size_t(npc)].words[kQenNpcFlashLightWord] = uint32_t(preset);
        }
        if (const QenFlashLightDef* p = GetFlashLightPreset(preset)) {
            SetupCarriedLight(*p);
        } else {
            SetupDefaultCarriedLight();
            m_pCarriedLight->m_eMode = kCarriedLightHeld;
        }
        ConsolePrint("AI: %s (%d) carries a light: mode %d, %s, cone %.0f, radii %.0f and %.0f%s\n", m_szName,
                     int(m_iId), int(m_pCarriedLight->m_eMode), m_pCarriedLight->m_bOn ? "on" : "off",
                     double(m_pCarriedLight->m_fAngle), double(m_pCarriedLight->m_fInner),
                     double(m_pCarriedLight->m_fOuter), preset >= 0 ? "" : " (the default light)");
        if (NpcRespawnPoints* points = GetNpcRespawnPoints(npc))
            for (int32_t i = 0; i < points->count && i < kMaxRespawnPoints; ++i) points->points[i].timer.store(0.0f);
    }
    m_iLastHitFrame = int32_t(GameClock.load());
    m_fUpdateValueC = 0.0f;
}

void CActor::UpdateHeldLight(int32_t content, float air, int32_t flags) {
    const int32_t part = int32_t(g_MaskGlowPart.value);
    if (content < 0 || part == -1) return;
    ZWMap* map = GetLiveMap();
    const ZWContent* item = map ? map->GetContent(content) : nullptr;
    if (!item) return;
    const bool debug = g_MaskDebug.value != 0.0f;
    const auto of = [](const KSLConsoleV4& c) { return Vec4{c.value[0], c.value[1], c.value[2], c.value[3]}; };
    Vec4 colour = of(g_MaskColourAirFull);
    bool flashing = false;
    if (flags >= 1 && !debug) {
        // A wearer with spare tanks shows full air; a soldier's mask out of the water glows dimmer.
        if (m_eType != ActorType_Player && GetWaterDepth() >= -0.05f)
            colour = {colour.x * 0.3f, colour.y * 0.3f, colour.z * 0.3f, colour.w * 0.3f};
    } else {
        const float level = debug ? g_MaskAir.value : air;
        if (level > 0.5f) colour = of(g_MaskColourAirFull);
        else if (level > 0.25f) colour = of(g_MaskColourAirMid);
        else if (level > 0.1f) colour = of(g_MaskColourAirLow1);
        else {
            // Flashing between the two low colours, half a period each, by the game clock (hundredths of a second).
            const uint32_t period = uint32_t(std::max(1, int32_t(g_MaskFlashPeriod.value)));
            colour = GameClock.load() % period <= period / 2 ? of(g_MaskColourAirLow0) : of(g_MaskColourAirLow1);
            flashing = true;
        }
    }
    m_LightRig.flashing = flashing ? 1 : 0;
    m_LightRig.orientation = item->orientationA;
    for (KLLight& l : m_LightRig.lights) {
        l.colour = l.specular = colour;
        l.position = {item->position.x, item->position.y, item->position.z, 1.0f};
        l.Touch();
    }
    if (item->modelInstance)
        SetModelInstancePartTint(ModelInstanceHandle(item->modelInstance), part, ColourByte(colour.x),
                                 ColourByte(colour.y), ColourByte(colour.z), 0);
}
