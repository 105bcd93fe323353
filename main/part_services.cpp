#include "main/part_services.h"

#include <mutex>
#include <unordered_map>
#include <vector>

#include "app/core/console.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "physics/body_records.h"
#include "physics/door_bodies.h"
#include "physics/part_hooks.h"
#include "physics/physics_world.h"
#include "render/lighting/effects/glass_panes.h"
#include "world/map.h"
#include "world/regions/door_motion.h"

namespace {

constexpr uint32_t kContentHidden = 0x4;
constexpr uint32_t kDoorStatePartGone = 9;

// Damageable content, least form: every item starts at full health (1); damage found inside the
// physics step waits for the game update, where an item that reaches 0 is destroyed: hidden, its
// model hidden and its body retired.
struct Damage {
    int32_t content;
    float amount;
};
std::mutex s_damageLock;
std::vector<Damage> s_damage;
std::unordered_map<int32_t, float> s_health;  // main thread

float ContentHealth(int32_t content) {
    std::lock_guard<std::mutex> lock(s_damageLock);
    auto it = s_health.find(content);
    float health = it == s_health.end() ? 1.0f : it->second;
    for (const Damage& d : s_damage)
        if (d.content == content) health -= d.amount;
    return health > 0.0f ? health : 0.0f;
}

void DamageContent(int32_t content, float amount, const Vec4*) {
    if (!(amount > 0.0f)) return;
    std::lock_guard<std::mutex> lock(s_damageLock);
    s_damage.push_back({content, amount});
}

void ApplyDamagePhase(const GameFrameContext&, void*) {
    std::vector<Damage> queued;
    {
        std::lock_guard<std::mutex> lock(s_damageLock);
        queued.swap(s_damage);
    }
    ZWMap* map = GetPhysicsMap();
    for (const Damage& d : queued) {
        auto it = s_health.emplace(d.content, 1.0f).first;
        if (it->second <= 0.0f) continue;
        it->second -= d.amount;
        ZWContent* item = map ? map->GetContent(d.content) : nullptr;
        if (it->second > 0.0f || !item) continue;
        ConsolePrint("Content %d destroyed\n", d.content);
        item->attributes |= kContentHidden;
        if (item->modelInstance) {
            SetModelInstanceHidden(ModelInstanceHandle(item->modelInstance), 1);
            RetireBodyRecordByHandle(item->modelInstance);
        }
    }
}

void ResetDamage(void*) {
    std::lock_guard<std::mutex> lock(s_damageLock);
    s_damage.clear();
    s_health.clear();
}

// The door logic hears that a part is gone and places the remaining parts again.
void DoorPartGone(ZWMap* map, int32_t door, int32_t) {
    ZWEdgeDesc* d = map ? map->m_edgeDescs.At(door) : nullptr;
    if (!d) return;
    ZWDoorStoreState(*d, kDoorStatePartGone);
    ZWDoorSetFlags(*d, kDoorPlacementPending);
}

// A window hit cracks the glass of the pane's model where it struck.
void WindowPaneHit(uint32_t model, const Vec3& point, float damage, int shatter) {
    HitModelGlassPanes(int32_t(model), point, damage, 1.0f, shatter);
}

}  // namespace

void InstallPhysicsPartServices() {
    g_PhysicsPartHooks.contentHealth = ContentHealth;
    g_PhysicsPartHooks.damageContent = DamageContent;
    g_PhysicsPartHooks.doorPartGone = DoorPartGone;
    g_PhysicsPartHooks.windowPaneHit = WindowPaneHit;
    RegisterGamePhaseHook(kPhaseUpdateHazards, ApplyDamagePhase, nullptr);
    RegisterGameFlowStep(kStepsResetPlaySession, ResetDamage, nullptr);
}
