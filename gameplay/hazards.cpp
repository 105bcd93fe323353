#include "gameplay/hazards.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ai/actors/actor_manager.h"
#include "app/core/console.h"
#include "app/engine_frame.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "gameplay/fires.h"
#include "player/player_character.h"
#include "render/lighting/game/game_render_list.h"
#include "render/lighting/particles/psys_game.h"
#include "render/shader/screen_quads.h"
#include "water/screen_water_effects.h"
#include "world/fires.h"
#include "world/game_map.h"

namespace {

bool HazardSystemLive(const ZWParticleSystemHandle& h) { return h.slot && ZWIsParticleSystemLive(h); }

// The box the running system shows: its emitter's box, or the sphere its particles filled when that is larger.
int HazardSystemBox(const ZWParticleSystemHandle& h, Vec4& centre, Vec4& half, float& intensity) {
    const ZWParticleSystemRecord* r = ZWGetParticleSystem(h);
    if (!r) return 0;
    int32_t state = 0, live = 0;
    const int known = PSysSystemState(int32_t(h.id), int32_t(h.slot), &state, &live);
    const float radius = known ? PSysSystemRadius(int32_t(h.id), int32_t(h.slot)) : 0.0f;
    intensity = known ? float(live) : 1.0f;
    float box[3];
    for (int k = 0; k < 3; ++k) {
        float v;
        std::memcpy(&v, &r->desc.definition[kPSysDefinitionFirstWord + 23 + k], 4);  // the emission box
        box[k] = std::isfinite(v) ? std::fabs(v) : 0.0f;
    }
    centre = Vec4{r->desc.position.x, r->desc.position.y, r->desc.position.z, 0.0f};
    half = Vec4{std::max(box[0], radius), std::max(box[1], radius), std::max(box[2], radius), 0.0f};
    return 1;
}

// The system's mode mask word: the manager's as its last pass left it, else its description's (0 every mode).
uint32_t HazardSystemModeMask(const ZWParticleSystemHandle& h) {
    int32_t mask = 0;
    if (PSysSystemModeMask(int32_t(h.id), int32_t(h.slot), &mask)) return uint32_t(mask);
    const ZWParticleSystemRecord* r = ZWGetParticleSystem(h);
    return r ? r->desc.definition[kPSysDefinitionFirstWord + psysdesc::kViewMask / 4] : 0u;
}

bool HazardHeld(const ZWParticleSystemHandle& h) {
    const ZWParticleSystemRecord* r = ZWGetParticleSystem(h);
    return r && !(r->flags & kZWParticleEnabled);
}

}  // namespace

int32_t HazardEffectKind(int32_t kind) {
    static const int32_t effects[kHazardKinds + 1] = {-1, 1, 2, 3, 4, 9};
    return kind >= 0 && kind <= kHazardKinds ? effects[kind] : -1;
}

HazardList& HazardList::Get() {
    static HazardList s;
    return s;
}

int HazardList::AddHazard(float amount, int32_t kind, int32_t region, int32_t instance, uint32_t key,
                          ZWParticleSystemHandle system) {
    if (kind < 0 || kind > kHazardKinds || !std::isfinite(amount)) {
        ConsolePrint("Hazard: instance %d (uid %u) refused: kind %d, amount %g\n", int(instance), unsigned(key), int(kind),
                     double(amount));
        return 0;
    }
    if (!system.slot) return 0;
    // List changes take the game's shared object-list lock.
    ScopedLock lock(GameObjectLock);
    // An instance started again (its region came back) keeps its one record, on its new system.
    for (HazardVolume* old : m_list)
        if (old->key == key) {
            old->amount = amount, old->kind = kind, old->region = region, old->system = system;
            return 1;
        }
    auto* h = new HazardVolume;
    h->amount = amount, h->kind = kind, h->region = region, h->key = key, h->system = system;
    m_list.push_back(h);
    return 1;
}

void HazardList::RemoveHazard(uint32_t key) {
    ScopedLock lock(GameObjectLock);
    auto it = std::find_if(m_list.begin(), m_list.end(), [&](HazardVolume* h) { return h->key == key; });
    if (it == m_list.end()) return;
    delete *it;
    m_list.erase(it);
}

void HazardList::SetHazardEnabled(int enabled, uint32_t key) {
    for (HazardVolume* h : m_list) {
        if (h->key != key) continue;
        h->enabled = enabled ? 1 : 0;
        if (!enabled) h->half = h->centre = Vec4{};
    }
}

void HazardList::Clear() {
    ScopedLock lock(GameObjectLock);
    for (HazardVolume* h : m_list) delete h;
    m_list.clear();
    washes = 0;
    harms = 0;
}

int HazardList::Rebuild(ZWMap& map) {
    Clear();
    const int area = map.GetCurrentArea();
    int made = 0, refused = 0;
    for (int i = 0; i < map.m_particleSystems.count[area]; ++i) {
        const ZWParticleSystemInstance* p = map.m_particleSystems.At(area, i);
        if (!p || p->damage == 0) continue;
        if (AddHazard(p->damageF, p->damage, p->region, i, p->uid, {p->systemId, p->systemSlot})) ++made;
        else if (p->systemSlot) ++refused;
    }
    if (made || refused) ConsolePrint("Hazards: %d volumes, %d refused\n", made, refused);
    return made;
}

void HazardList::UpdateHazardActivity(HazardVolume& h, uint32_t mask) {
    if (!HazardSystemLive(h.system)) {
        h.system = {}, h.enabled = 0;
        return;
    }
    if (HazardHeld(h.system)) {
        h.enabled = 0;
        return;
    }
    h.enabled = 1;
    Vec4 c, half;
    float intensity = 0.0f;
    if (HazardSystemBox(h.system, c, half, intensity) && intensity <= 10000.0f &&
        std::fabs(half.x * half.y * half.z) > std::fabs(h.half.x * h.half.y * h.half.z))
        h.centre = c, h.half = half;
    // A system kept out of the scene's mode (drawn only above or only under water) does no harm in it.
    const uint32_t modes = HazardSystemModeMask(h.system);
    if (modes != 0 && !(modes & mask)) h.enabled = 0;
}

Vec3 PlayerHazardMargins(float variable61) {
    return variable61 > 0.9f ? MakeVec3(85, 85, 77) : MakeVec3(65, 65, 77);
}

int32_t HazardList::ApplyHazard(HazardVolume& h, CActor& a, int* inside) {
    if (inside) *inside = 0;
    Vec3 c, ah;
    if (!a.GetVectorPairIfSet(c, ah)) return -1;
    const Vec3 hc = MakeVec3(h.centre.x, h.centre.y, h.centre.z);
    const Vec3 d = MakeVec3(std::fabs(c.x - hc.x), std::fabs(c.y - hc.y), std::fabs(c.z - hc.z));
    const int32_t effect = HazardEffectKind(h.kind);
    const int32_t tick = int32_t(GameTickCount.load());
    if (d.x < h.half.x + ah.x && d.y < h.half.y + ah.y && d.z < h.half.z + ah.z) {
        if (inside) *inside = 1;
        a.RecordExposure(effect, hc, h.amount, h.source, tick);
        // The actor's own update deals the harm, the record's level once an interval: said once an actor, when its
        // record of this hazard's effect has dealt it (kinds 1 to 4; the spray, kind 5, floods).
        const ActorStatusEffect& e = a.m_aStatusEffects[effect];
        if (h.kind >= 1 && h.kind <= 4 && h.amount > 0.0f && e.m_bOn && e.m_iState > 0 &&
            Vec3Length(Vec3Sub(e.m_vSourcePosition, hc)) < 1e-3f) {
            const int32_t handle = a.GetHandle();
            if (std::find(h.hurt.begin(), h.hurt.end(), handle) == h.hurt.end()) {
                h.hurt.push_back(handle);
                ++harms;
                ConsolePrint("Hazard: instance uid %u (kind %d, strength %.2f) hurts actor %d%s: health %.2f\n",
                             unsigned(h.key), int(h.kind), double(h.amount), int(handle),
                             a.m_eType == ActorType_Player ? " (the player)" : "", double(a.m_fHealth));
            }
        }
        if (h.kind == 1)
            if (QenMap* map = dynamic_cast<QenMap*>(GetLiveMap())) {
                const Vec4 at{hc.x, hc.y, hc.z, 0.0f};
                map->SetOnFire(at, nullptr, a.GetHandle(), 0, 0);
            }
        return effect;
    }
    if (h.kind != 1 && h.kind != 5) return -1;
    const float s = h.kind == 1 ? 1.2f : 1.0f;
    Vec3 m = ah;
    if (a.m_eType == ActorType_Player) m = PlayerHazardMargins(PlayerBehaviourVariable(61));
    if (d.x < h.half.x * s + m.x && d.y < h.half.y * s + m.y && d.z < h.half.z * s + m.z) {
        a.RecordExposure(effect, hc, 0.0f, h.source, tick);
        return effect;
    }
    return -1;
}

void HazardList::UpdateHazards() {
    const uint32_t mask = SceneModeMask();
    CActorManager* actors = GetActorManager();
    CActor* player = actors->GetPlayer();
    for (size_t i = 0; i < m_list.size(); ++i) {
        HazardVolume& h = *m_list[i];
        UpdateHazardActivity(h, mask);
        if (!h.enabled || h.kind == 0) continue;
        LiveActorIterator it;
        for (CActor* a = actors->FirstLiveActor(it); a; a = actors->NextLiveActor(it)) {
            if (a->m_fHealth <= 0.0f || (h.region >= 0 && a->m_iRegion != h.region)) continue;
            ApplyHazard(h, *a);
            if (a != player || h.kind != 5) continue;
            // The screen wash while the camera stands inside the spray.
            const Vec3 p = GetCameraPosition();
            if (std::fabs(p.x - h.centre.x) < h.half.x && std::fabs(p.y - h.centre.y) < h.half.y &&
                std::fabs(p.z - h.centre.z) < h.half.z) {
                StartScreenWash();
                ++washes;
            }
        }
    }
}

void HazardList::DrawHazards() const {
    for (const HazardVolume* h : m_list) {
        if (!h->enabled) continue;
        const Vec4 lo{h->centre.x - h->half.x, h->centre.y - h->half.y, h->centre.z - h->half.z, 0.0f};
        const Vec4 hi{h->centre.x + h->half.x, h->centre.y + h->half.y, h->centre.z + h->half.z, 0.0f};
        DrawFireDebugBox(lo, hi, 0x80FF00FFu);
    }
}

namespace {

void UpdateHazardsPhase(const GameFrameContext&, void*) { HazardList::Get().UpdateHazards(); }

void RebuildHazards(void*) {
    if (ZWMap* map = GetLiveMap()) HazardList::Get().Rebuild(*map);
}

void ClearHazards(void*) { HazardList::Get().Clear(); }

void DrawHazardsDebug() { HazardList::Get().DrawHazards(); }

void AddHazardHook(float amount, int32_t kind, int32_t region, int32_t instance, uint32_t key, uint32_t id,
                   uint32_t slot) {
    HazardList& list = HazardList::Get();
    const int before = list.Count();
    if (list.AddHazard(amount, kind, region, instance, key, {id, slot}) && list.Count() > before)
        ConsolePrint("Hazards: instance %d (uid %u) is a hazard of kind %d, strength %.2f\n", int(instance),
                     unsigned(key), int(kind), double(amount));
}
void RemoveHazardHook(uint32_t key) { HazardList::Get().RemoveHazard(key); }
void SetHazardEnabledHook(int enabled, uint32_t key) { HazardList::Get().SetHazardEnabled(enabled, key); }

}  // namespace

int InstallHazards() {
    g_GameRenderServices.drawHazardsDebug = DrawHazardsDebug;
    g_QenFireHooks.addHazard = AddHazardHook;
    g_QenFireHooks.removeHazard = RemoveHazardHook;
    g_QenFireHooks.setHazardEnabled = SetHazardEnabledHook;
    int ok = RegisterGamePhaseHook(kPhaseUpdateHazards, UpdateHazardsPhase, nullptr);
    ok &= RegisterGameFlowStep(kStepsStartOfPlay, RebuildHazards, nullptr);
    ok &= RegisterGameFlowStep(kStepsRespawnAtCheckpoint, RebuildHazards, nullptr);
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, ClearHazards, nullptr);
    ok &= RegisterGameFlowStep(kStepsReturnToMainMenu, ClearHazards, nullptr);
    ok &= RegisterGameFlowStep(kStepsGameShutdown, ClearHazards, nullptr);
    return ok;
}
