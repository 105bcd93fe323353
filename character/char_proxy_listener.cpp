#include "character/char_proxy_listener.h"

#include <algorithm>

#include "platform/physics/phys_body.h"
#include "platform/physics/phys_types.h"

ProxyMarkedContactFn ProxyMarkedContactCallback = nullptr;
ProxyKeyframedContactFn ProxyKeyframedContactCallback = nullptr;
ProxyFlaggedContactFn ProxyFlaggedContactCallback = nullptr;
ProxyCharacterInteractionFn ProxyCharacterInteractionCallback = nullptr;
ProxyObjectInteractionFn ProxyObjectInteractionCallback = nullptr;
SqueezeHookFn SqueezeHook = nullptr;
KeyframedFloorHookFn KeyframedFloorHook = nullptr;

namespace {

int NeverSqueezed(int32_t /*actorHandle*/, const PhysProxyContact& /*first*/, const PhysProxyContact& /*second*/) {
    return 0;
}

void NoMovingFloor(PhysRigidBody* /*floor*/, const PhysProxyContact& /*point*/, Vec4& /*extraVelocity*/) {}

// What the listener needs of the two sides of a contact point.
struct ContactBodies {
    PhysRigidBody* body[2];
    bool marked[2];
    bool keyframedContact[2];
    bool flagged[2];
};

ContactBodies ReadBodies(const PhysProxyContact& point) {
    ContactBodies b{};
    for (int i = 0; i < 2; ++i) {
        PhysRigidBody* body = point.sides[i].body;
        b.body[i] = body;
        if (!body) continue;
        b.marked[i] = body->HasProperty(kProxyMarkedBodyKey) != 0;
        b.keyframedContact[i] = body->HasProperty(kProxyKeyframedContactKey) != 0;
        b.flagged[i] = body->HasProperty(kProxyFlaggedContactKey) != 0;
    }
    return b;
}

// The shape key of the marked side (A before B); false when neither body is marked.
bool MarkedKey(const PhysProxyContact& point, const ContactBodies& b, int32_t& key) {
    for (int i = 0; i < 2; ++i) {
        if (b.marked[i]) {
            key = point.sides[i].shapeKey;
            return true;
        }
    }
    return false;
}

}  // namespace

void ClearProxyContactCallbacks() {
    ProxyMarkedContactCallback = nullptr;
    ProxyKeyframedContactCallback = nullptr;
    ProxyFlaggedContactCallback = nullptr;
    ProxyCharacterInteractionCallback = nullptr;
    ProxyObjectInteractionCallback = nullptr;
}

void InstallProxyHooks() {
    ClearProxyContactCallbacks();
    SqueezeHook = NeverSqueezed;
    KeyframedFloorHook = NoMovingFloor;
}

CharProxyListener::CharProxyListener(PhysCharacterProxy* proxy) : proxy(proxy) {}

void CharProxyListener::ContactPointAdded(const PhysProxyContact& point) {
    ++contactCount;
    if (!ProxyMarkedContactCallback) return;
    const ContactBodies b = ReadBodies(point);
    int32_t key = 0;
    if (MarkedKey(point, b, key)) {
        touchingMarked = 1;
        markedShapeKey = key;
        ProxyMarkedContactCallback(point, context);
        return;
    }
    PhysRigidBody* target = b.keyframedContact[0] ? b.body[0] : b.keyframedContact[1] ? b.body[1] : nullptr;
    if (target) {
        // A fixed body reports nothing; only a keyframed one is a keyframed-body contact.
        if (target->GetMotionType() == kPhysMotionKeyframed && ProxyKeyframedContactCallback)
            ProxyKeyframedContactCallback(point, target, context);
        return;
    }
    if ((b.flagged[0] || b.flagged[1]) && ProxyFlaggedContactCallback) ProxyFlaggedContactCallback(context, point, b.body[1]);
}

void CharProxyListener::ContactPointRemoved(const PhysProxyContact& point) {
    --contactCount;
    --interactionCount;
    interactionCount = std::min(interactionCount, contactCount);
    contactCount = std::max(contactCount, 0);
    interactionCount = std::max(interactionCount, 0);
    if (!ProxyMarkedContactCallback || touchingMarked != 1) return;
    int32_t key = 0;
    if (MarkedKey(point, ReadBodies(point), key) && key == markedShapeKey) {
        touchingMarked = 0;
        markedShapeKey = 0;
    }
}

void CharProxyListener::CharacterInteraction(PhysCharacterProxy* self, PhysCharacterProxy* other,
                                             const PhysProxyContact& contact) {
    if (!ProxyCharacterInteractionCallback || interactionCount >= contactCount) return;
    ++interactionCount;
    // The other character's context is that of its proxy's first listener; a proxy without one of
    // ours counts as a character without a registered context.
    intptr_t otherContext = -1;
    if (other)
        if (auto* listener = dynamic_cast<CharProxyListener*>(other->ListenerAt(0))) otherContext = listener->context;
    ProxyCharacterInteractionCallback(self, other, contact, context, otherContext);
}

void CharProxyListener::ObjectInteraction(PhysCharacterProxy* self, const PhysObjectInteractionInput& input,
                                          PhysObjectInteractionOutput& output) {
    if (!ProxyObjectInteractionCallback || interactionCount >= contactCount) return;
    ++interactionCount;
    ProxyObjectInteractionCallback(self, input, output, context);
}
