#include "character/sequence_proxy_layer.h"

#include "character/character_controller.h"
#include "physics/physics_lock.h"

void SequenceProxyLayerEvent(CharacterController* controller, int32_t value, bool actorDead) {
    if (!controller || (value != 0 && actorDead)) return;
    PhysicsWriteScope lock;
    controller->SetProxyCollisionLayer(value != 0);
}
