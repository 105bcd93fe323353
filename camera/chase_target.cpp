#include "camera/chase_target.h"

#include "app/input.h"

ChaseTargetHooks g_ChaseTargetHooks = {};
ChaseControllerHooks g_ChaseControllerHooks = {};
ChaseWaterHooks g_ChaseWaterHooks = {};
ChaseInputHooks g_ChaseInputHooks = {};

namespace {

// x and y the stick or the mouse's movement; z the mouse wheel's notches.
Vec3 ActionStick(int action) {
    InputValue v = GetActionValue(CurrentActionSet, action);
    return MakeVec3(v.x, v.y, v.z);
}

}  // namespace

bool ReadChaseTarget(int32_t actorId, ChaseTargetState* actor, ChaseControllerState* controller) {
    ChaseTargetState a = {};
    if (!g_ChaseTargetHooks.readActor || !g_ChaseTargetHooks.readActor(actorId, &a)) return false;
    ChaseControllerState c = {};
    if (!g_ChaseControllerHooks.readController || !g_ChaseControllerHooks.readController(actorId, &c)) {
        // No controller yet: the actor itself stands in for it.
        c = {};
        c.behaviourState = -1;
        c.secondaryState = -1;
        c.position = c.rootPosition = c.primaryBone = c.secondaryBone = a.position;
        c.facing = c.moveFacing = a.facing;
        c.side = MakeVec3(a.facing.y, -a.facing.x, 0.0f);
    }
    if (actor) *actor = a;
    if (controller) *controller = c;
    return true;
}

bool ReadTargetController(int32_t actorId, ChaseTargetState* actor, ChaseControllerState* controller) {
    ChaseTargetState a = {};
    ChaseControllerState c = {};
    if (!g_ChaseTargetHooks.readActor || !g_ChaseTargetHooks.readActor(actorId, &a)) return false;
    if (!g_ChaseControllerHooks.readController || !g_ChaseControllerHooks.readController(actorId, &c)) return false;
    if (actor) *actor = a;
    if (controller) *controller = c;
    return true;
}

float ReadWaterSurfaceHeight(const Vec3& point) {
    return g_ChaseWaterHooks.surfaceHeight ? g_ChaseWaterHooks.surfaceHeight(point) : -100000000.0f;
}

Vec3 ReadLookInput() { return g_ChaseInputHooks.look ? g_ChaseInputHooks.look() : ActionStick(1); }
Vec3 ReadMoveInput() { return g_ChaseInputHooks.move ? g_ChaseInputHooks.move() : ActionStick(0); }
int ReadControlScheme() {
    return g_ChaseInputHooks.controlScheme ? g_ChaseInputHooks.controlScheme() : g_InputActionMap.controlScheme;
}
