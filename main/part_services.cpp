#include "main/part_services.h"

#include <vector>

#include "app/core/console.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "gameplay/damageable_content.h"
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

constexpr uint32_t kDoorStatePartGone = 9;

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
    g_PhysicsPartHooks.doorPartGone = DoorPartGone;
    g_PhysicsPartHooks.windowPaneHit = WindowPaneHit;
    // The content's health and damage: the damageable content (gameplay/damageable_content.cpp).
    InstallDamageableContent();
}
