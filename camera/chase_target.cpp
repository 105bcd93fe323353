#include "camera/chase_target.h"

#include "app/input.h"
#include "ai/actors/actor_manager.h"
#include "world/water_surface.h"

ChaseControllerHooks g_ChaseControllerHooks = {};

namespace {

// x and y the stick or the mouse's movement; z the mouse wheel's notches.
Vec3 ActionStick(int action) {
    InputValue v = GetActionValue(CurrentActionSet, action);
    return MakeVec3(v.x, v.y, v.z);
}

}  // namespace

bool ChaseWorld::Actor(int32_t actorId, ChaseTargetState* out) {
    const CActor* actor = GetActorManager()->FindActorById(actorId);
    if (!actor || !out) return false;
    out->position = actor->GetPosition();
    out->facing = actor->m_vFacing;
    out->velocity = actor->m_vVelocity;
    out->region = actor->m_iRegion;
    out->dead = actor->IsDead() ? 1 : 0;
    return true;
}

float ChaseWorld::WaterSurface(ZWMap* map, const Vec3& point) {
    return map ? QueryWaterSurfaceHeight(*map, point) : kNoWaterSurface;
}

Vec3 ChaseWorld::Look() { return ActionStick(1); }
Vec3 ChaseWorld::Move() { return ActionStick(0); }
int ChaseWorld::ControlScheme() { return g_InputActionMap.controlScheme; }

ChaseWorld& GameChaseWorld() {
    static ChaseWorld world;
    return world;
}

bool ReadTargetController(ChaseWorld& world, int32_t actorId, ChaseTargetState* actor, ChaseControllerState* controller) {
    ChaseTargetState a = {};
    ChaseControllerState c = {};
    if (!world.Actor(actorId, &a)) return false;
    if (!g_ChaseControllerHooks.readController || !g_ChaseControllerHooks.readController(actorId, &c)) return false;
    if (actor) *actor = a;
    if (controller) *controller = c;
    return true;
}
