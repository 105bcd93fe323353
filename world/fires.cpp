#include "world/fires.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/core/hash.h"
#include "app/core/random.h"
#include "app/core/world_axes.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "render/scene/bitmap_font.h"
#include "render/shader/screen_quads.h"
#include "world/game_map.h"
#include "world/uid_table.h"

QenFireHooks g_QenFireHooks = {};
uint32_t g_QenFireDebugDraw = 0;

namespace {

constexpr float kUnderWater = -0.05f;

bool IsFireDefinition(const char* name, int* floating) {
    if (std::strcmp(name, kQenFireDefinition) == 0) return *floating = 0, true;
    if (std::strcmp(name, kQenFloatingFireDefinition) == 0) return *floating = 1, true;
    return false;
}

bool IsFireInstance(const ZWParticleSystemInstance& p) {
    int floating = 0;
    return IsFireDefinition(p.systemName, &floating);
}

bool HasDefinition(ZWMap& map, const char* name) {
    const uint32_t hash = HashFileName(name);
    for (int k = 0; k < map.m_particleSystemDefs.Count(); ++k)
        if (map.m_particleSystemDefs.At(k)->nameHash == hash) return true;
    return false;
}

// Least forms of the fire object, until its subsystem fills the hooks.
void UpdateFire(QenMap& map, QenFire& fire, float seconds, const QenFirePlayerBlock& player) {
    if (g_QenFireHooks.update) return g_QenFireHooks.update(map, fire, seconds, player);
    if (fire.kind == 2) fire.burnTime -= seconds;
    const uint32_t alive = fire.enabled && (fire.kind == 1 || fire.burnTime > 0.0f) ? 1u : 0u;
    for (QenFireParticle& p : fire.particles) p.state[0] = alive;
}

void ReleaseFire(QenFire* fire) {
    if (g_QenFireHooks.release) g_QenFireHooks.release(*fire);
    delete fire;
}

// The map's own start of the definition: one emitter, spread over the spawn's extents.
int StartEmitters(ZWMap& map, const char* definition, QenFireSpawn& spawn) {
    ZWParticlePlacement placement = {};
    placement.position = spawn.position;
    placement.spread = {spawn.extents[0], spawn.extents[1], 0.0f, 0.0f};
    placement.directionMin = placement.directionMax = spawn.direction;
    placement.count = 1;
    ZWParticleSystemHandle h;
    map.StartParticleSystem(definition, placement, nullptr, 0, 0.0f, nullptr, 0, 0.0f, h);
    spawn.systemId = h.id, spawn.systemSlot = h.slot;
    return spawn.emitters = ZWIsParticleSystemLive(h) ? 1 : 0;
}

QenFireSpawn Spawn(const Vec4& position, float extent, float size) {
    QenFireSpawn s = {};
    s.position = position;
    s.extents[0] = s.extents[1] = extent;
    s.size = {size, size, size, 0.0f};
    s.direction = {1.0f, 0.0f, 0.0f, 0.0f};
    return s;
}

// One particle per started emitter, at the spawn point.
void FillParticles(QenFire& fire) {
    fire.particles.assign(size_t(std::max(fire.spawn.emitters, 1)), QenFireParticle{});
    for (QenFireParticle& p : fire.particles) p.position = fire.spawn.position, p.state[0] = 1;
}

bool ActorUnderWater(int32_t actor) {
    return g_QenFireHooks.actorExists && g_QenFireHooks.actorExists(actor) && g_QenFireHooks.actorWaterDepth &&
           g_QenFireHooks.actorWaterDepth(actor) < kUnderWater;
}

// The instance's place in its region's particle list, -1 when the region does not list it.
int PlaceInRegion(ZWMap& map, int i, const ZWParticleSystemInstance& p) {
    const ZWRegion* region = map.GetRegion(p.region);
    if (!region) return -1;
    for (int j = 0; j < region->particleSystems.Count(); ++j)
        if (*region->particleSystems.At(j) == i) return j;
    return -1;
}

QenMap* LiveGameMap() { return dynamic_cast<QenMap*>(GetLiveMap()); }

void FireUpdatePhase(const GameFrameContext& frame, void*) {
    if (QenMap* map = LiveGameMap()) map->UpdateFires(frame.seconds);
}

void ResetFiresStep(void*) {
    if (QenMap* map = LiveGameMap()) map->ResetFireLists();
}

void RemoveAttachedFiresStep(void*) {
    if (QenMap* map = LiveGameMap()) map->RemoveAllAttachedFires();
}

}  // namespace

QenFireLists::~QenFireLists() {
    for (QenFire* f : fires) ReleaseFire(f);
    for (QenParticleLight* l : particleLights) delete l;
}

void QenFireLists::AddParticleLight(float value, uint32_t effect, int32_t region, uint32_t uid, uint32_t generation,
                                    uint32_t slot) {
    if (slot == 0) return;
    auto* l = new QenParticleLight{};
    l->region = region, l->lightValue = value, l->effect = effect, l->uid = uid;
    l->lightGeneration = generation, l->lightSlot = slot;
    ScopedLock lock(particleLightLock);
    particleLights.push_back(l);
}

void QenFireLists::RemoveParticleLight(uint32_t uid) {
    ScopedLock lock(particleLightLock);
    auto it = std::find_if(particleLights.begin(), particleLights.end(), [&](QenParticleLight* l) { return l->uid == uid; });
    if (it == particleLights.end()) return;
    delete *it;
    particleLights.erase(it);
}

void QenFireLists::SetParticleLightOn(int on, uint32_t uid) {
    ScopedLock lock(particleLightLock);
    for (QenParticleLight* l : particleLights) {
        if (l->uid != uid) continue;
        l->enabled = on;
        if (!on) std::memset(l->state, 0, sizeof l->state);
    }
}

void QenFireLists::RemoveBurningEntries(const QenFireParticle* particle) {
    burning.erase(std::remove_if(burning.begin(), burning.end(), [&](const QenBurningEntry& e) { return e.particle == particle; }),
                  burning.end());
}

void QenMap::StartParticleSystemInstance(int i) {
    ZWParticleSystemInstance* p = m_particleSystems.At(m_currentArea, i);
    if (!p) return;
    const ZWRegion* region = GetRegion(p->region);
    if (region && region->variant && p->variant && p->variant != region->variant) return;
    const int j = PlaceInRegion(*this, i, *p);
    if (j < 0) return;
    int floating = 0;
    const bool fire = IsFireDefinition(p->systemName, &floating);
    if (fire && p->systemSlot && HasDefinition(*this, p->systemName)) {
        auto* f = new QenFire;
        f->kind = 1;
        f->region = p->region, f->listPosition = j, f->floating = floating, f->instanceUid = p->uid;
        f->lightGeneration = p->systemId, f->lightSlot = p->systemSlot;
        f->enabled = (p->flags & 1u) ? 0 : 1;
        f->spawn = Spawn(p->position, 15.0f, 1.0f);
        f->spawn.emitters = 1;
        FillParticles(*f);
        m_fireLists.fires.push_back(f);
    }
    if (p->systemSlot) {
        m_fireLists.AddParticleLight(p->lightValue, p->lightEffect, p->region, p->uid, p->systemId, p->systemSlot);
        // The record starts disabled; an instance that is off has its state cleared (it is new).
    }
    if (!fire && g_QenFireHooks.addParticleSound) g_QenFireHooks.addParticleSound(p->region, j);
    if (p->damage != 0 && g_QenFireHooks.addHazard)
        g_QenFireHooks.addHazard(p->damageF, p->damage, p->region, i, p->uid, p->systemId, p->systemSlot);
}

void QenMap::StopParticleSystemInstance(int i) {
    ZWParticleSystemInstance* p = m_particleSystems.At(m_currentArea, i);
    if (!p) return;
    const int j = PlaceInRegion(*this, i, *p);
    if (j < 0) return;
    const bool fire = IsFireInstance(*p);
    if (fire) RemoveMapFires(p->region, j);
    m_fireLists.RemoveParticleLight(p->uid);
    if (!fire && g_QenFireHooks.removeParticleSound) g_QenFireHooks.removeParticleSound(p->region, j);
    if (p->damage != 0 && g_QenFireHooks.removeHazard) g_QenFireHooks.removeHazard(p->uid);
}

void QenMap::EnableParticleSystem(int i, int on) { SwitchParticleSystem(i, on, 0); }

void QenMap::SwitchParticleSystem(int i, int on, int restoring) {
    ZWParticleSystemInstance* p = m_particleSystems.At(m_currentArea, i);
    if (!p) return;
    if (p->damage != 0 && g_QenFireHooks.setHazardEnabled) g_QenFireHooks.setHazardEnabled(on, p->uid);
    auto slotOff = [&] {
        if (restoring && !on && g_QenFireHooks.switchLightSlotOff) g_QenFireHooks.switchLightSlotOff(p->systemId, p->systemSlot);
    };
    if (IsFireInstance(*p)) {
        if (on) p->flags &= ~1u;
        else p->flags |= 1u;
        for (QenFire* f : m_fireLists.fires)
            if (f->instanceUid == p->uid) {
                f->enabled = on ? 1 : 0;
                if (restoring && !on && g_QenFireHooks.switchLightSlotOff)
                    g_QenFireHooks.switchLightSlotOff(f->lightGeneration, f->lightSlot);
                break;
            }
        return;
    }
    if (p->lightEffect) m_fireLists.SetParticleLightOn(on, p->uid);
    ZWMap::EnableParticleSystem(i, on);
    slotOff();
    if (g_QenFireHooks.setParticleSoundOn) g_QenFireHooks.setParticleSoundOn(i, on);
}

int QenMap::IsFireOut(int i) {
    const ZWParticleSystemInstance* p = m_particleSystems.At(m_currentArea, i);
    if (!p || !IsFireInstance(*p)) return 0;
    for (const QenFire* f : m_fireLists.fires) {
        if (f->instanceUid != p->uid) continue;
        if (!f->enabled) return 0;
        for (const QenFireParticle& q : f->particles)
            if (q.state[0]) return 0;
        return 1;
    }
    return 0;
}

int QenMap::IsInstanceOn(int i) {
    const ZWParticleSystemInstance* p = m_particleSystems.At(m_currentArea, i);
    if (!p) return 0;
    if (IsFireInstance(*p)) return (p->flags & 1u) ? 0 : 1;
    const bool validLight = p->systemSlot >= 1 && p->systemSlot <= 1024 && g_QenFireHooks.isLightSlotOn;
    if (validLight) return g_QenFireHooks.isLightSlotOn(p->systemId, p->systemSlot);
    return (p->flags & 1u) ? 0 : 1;
}

void QenMap::StartFreeFire(const Vec4& position, float size, float burnTime, uint32_t flags, int32_t source) {
    if (!HasDefinition(*this, kQenFloatingFireDefinition)) return;
    QenFireSpawn spawn = Spawn(position, 15.0f, size);
    if (StartEmitters(*this, kQenFloatingFireDefinition, spawn) <= 0) return;
    auto* f = new QenFire;
    f->kind = 2, f->burnTime = burnTime, f->factor = 1.0f, f->flags = flags, f->spawn = spawn, f->source = source;
    FillParticles(*f);
    m_fireLists.fires.push_back(f);
}

void QenMap::SetOnFire(const Vec4& position, const uint32_t link[3], int32_t target, int32_t character,
                       uint32_t flags, int32_t source) {
    const bool content = character == -1;
    float burn = 7.0f;
    if (!content) {
        int marra = -1;
        for (size_t k = 0; k < m_npcs.size() && marra < 0; ++k)
            if (std::strncmp(m_npcs[k].Name(), "Marra", 32) == 0) marra = int(k);
        burn = target == marra ? 1.0f : float(20 + ((uint32_t(RandomInt(-1)) & 0xFFFFu) * 20u >> 16));
    }
    for (auto it = m_fireLists.fires.rbegin(); it != m_fireLists.fires.rend(); ++it) {
        QenFire* f = *it;
        if (content && f->target == target && f->character == -1) {
            f->burnTime = std::max(f->burnTime, burn);
            return;
        }
        if (!content && f->target == target && f->character == character) return;
    }
    float size = 30.0f;
    if (content) {
        if (target == 0 || target == -1) return;
        const ZWContent* c = m_content.At(m_currentArea, FindIndexByUid(kUidContent, uint32_t(target)));
        if (!c || !c->modelInstance) return;
        size = g_QenFireHooks.modelRadius ? g_QenFireHooks.modelRadius(c->modelInstance) : 50.0f;
    } else if (ActorUnderWater(target)) {
        return;
    }
    if (!HasDefinition(*this, kQenFloatingFireDefinition)) return;
    QenFireSpawn spawn = Spawn(position, 10.0f, size);
    if (StartEmitters(*this, kQenFloatingFireDefinition, spawn) <= 0) return;
    auto* f = new QenFire;
    f->kind = 2, f->burnTime = burn, f->target = target, f->character = character, f->factor = 0.2f;
    f->flags = flags, f->spawn = spawn, f->source = source;
    if (link) std::memcpy(f->link, link, sizeof f->link);
    FillParticles(*f);
    m_fireLists.fires.push_back(f);
    const QenFireHooks& h = g_QenFireHooks;
    if (content || !h.actorExists || !h.actorExists(target)) return;
    const bool dead = h.actorIsDead && h.actorIsDead(target);
    if (!dead && !(h.actorInCountdown && h.actorInCountdown(target)) && h.playActorSpeech) h.playActorSpeech(target, "On Fire");
    if (!dead && h.actorIsBurnableEnemy && h.actorIsBurnableEnemy(target) && h.addBurningEnemyScore)
        h.addBurningEnemyScore(target);
}

void QenMap::UpdateFires(float seconds) {
    m_fireLists.burning.clear();
    if (g_QenFireHooks.beginPass) g_QenFireHooks.beginPass(*this);
    QenFirePlayerBlock player = {};
    Vec3 body = {};
    if (g_QenFireHooks.playerFireBlock && g_QenFireHooks.playerFireBlock(&body))
        player = {PhysicsToGame(body), 125.0f, 1};
    std::vector<QenFire*>& fires = m_fireLists.fires;
    for (size_t k = 0; k < fires.size();) {
        QenFire* f = fires[k];
        UpdateFire(*this, *f, seconds, player);
        if (f->lightSlot) f->lightLevel = 1.0f;
        // A kind-2 fire goes when its time is up or its actor is under water, with a light or
        // without one.
        const bool burntOut = f->kind == 2 && f->burnTime <= 0.0f;
        const bool drowned = f->kind == 2 && !burntOut && f->character >= 0 && ActorUnderWater(f->target);
        if (burntOut || drowned) {
            for (const QenFireParticle& p : f->particles) m_fireLists.RemoveBurningEntries(&p);
            fires.erase(fires.begin() + ptrdiff_t(k));
            ReleaseFire(f);
            if (drowned) ++k;  // the fire moved into this place waits for the next frame
            continue;
        }
        ++k;
    }
    if ((g_QenFireDebugDraw & 4u) && g_QenFireHooks.debugDraw)
        for (const QenFire* f : fires) g_QenFireHooks.debugDraw(*f);
}

void QenMap::DrawFireSystemsDebug() const {
    constexpr uint32_t kFireColour = 0xFFFF6020u, kParticleColour = 0xFFFFC040u;
    for (const QenFire* f : m_fireLists.fires) {
        const Vec3 at = MakeVec3(f->spawn.position.x, f->spawn.position.y, f->spawn.position.z);
        // A post from the fire's place up its extent (up is -z), and its line of text above it.
        const float height = std::max(f->spawn.extents[1], 50.0f);
        const Vec3 post[2] = {at, MakeVec3(at.x, at.y, at.z - height)};
        DrawDebugPolyline(2, post, 2.0f, kFireColour, 0);
        char text[64];
        std::snprintf(text, sizeof text, "fire %d %.1f s%s", f->kind, f->burnTime, f->enabled ? "" : " off");
        DrawDebugText3D(post[1], text, kFireColour, 1, 1.0f);
        for (const QenFireParticle& p : f->particles) {
            if (!p.state[0]) continue;
            const Vec3 c = MakeVec3(p.position.x, p.position.y, p.position.z);
            const Vec3 cross[4] = {MakeVec3(c.x - 10, c.y, c.z), MakeVec3(c.x + 10, c.y, c.z), MakeVec3(c.x, c.y - 10, c.z),
                                   MakeVec3(c.x, c.y + 10, c.z)};
            DrawDebugPolyline(2, cross, 1.0f, kParticleColour, 0);
            DrawDebugPolyline(2, cross + 2, 1.0f, kParticleColour, 0);
        }
    }
}

void QenMap::ResetFireLists() {
    for (QenFire* f : m_fireLists.fires) ReleaseFire(f);
    m_fireLists.fires.clear();
    m_fireLists.burning.clear();
    m_fireLists.fires.reserve(64);
    m_fireLists.burning.reserve(64);
}

namespace {
template <class Pred>
void RemoveFires(std::vector<QenFire*>& fires, Pred match) {
    for (size_t k = 0; k < fires.size();) {
        if (!match(*fires[k])) {
            ++k;
            continue;
        }
        QenFire* f = fires[k];
        fires.erase(fires.begin() + ptrdiff_t(k));
        ReleaseFire(f);
    }
}
}  // namespace

void QenMap::RemoveAttachedFires(uint32_t key) {
    RemoveFires(m_fireLists.fires, [&](const QenFire& f) { return f.kind == 2 && f.link[0] == key; });
}

void QenMap::RemoveAllAttachedFires() {
    RemoveFires(m_fireLists.fires, [](const QenFire& f) { return f.kind == 2; });
}

void QenMap::RemoveMapFires(int region, int position) {
    RemoveFires(m_fireLists.fires,
                [&](const QenFire& f) { return f.kind == 1 && f.region == region && f.listPosition == position; });
}

void QenMap::MoveMapFire(int region, int position, const Vec4& at) {
    for (QenFire* f : m_fireLists.fires) {
        if (f->kind != 1 || f->region != region || f->listPosition != position) continue;
        for (QenFireParticle& p : f->particles) {
            p.position = at;
            if (p.lightSlot >= 1 && p.lightSlot <= 1024 && g_QenFireHooks.moveLightSlot)
                g_QenFireHooks.moveLightSlot(p.lightGeneration, p.lightSlot, at);
        }
    }
}

QenFire* QenMap::GetFire(int i) {
    return i >= 0 && i < GetFireCount() ? m_fireLists.fires[size_t(i)] : nullptr;
}

void QenMap::ScatterAllFires() {
    if (!g_QenFireHooks.scatter) return;
    for (QenFire* f : m_fireLists.fires) g_QenFireHooks.scatter(*f);
}

int InstallMapFireHooks() {
    int ok = RegisterGamePhaseHook(kPhaseFireUpdate, FireUpdatePhase, nullptr);
    ok &= RegisterGameFlowStep(kStepsStartOfPlay, ResetFiresStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsCutsceneEnter, RemoveAttachedFiresStep, nullptr);
    return ok;
}
