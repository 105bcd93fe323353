#pragma once
// The listener every character proxy carries: it counts the proxy's contact points, remembers
// whether the proxy touches a marked body (and which part of it), and forwards marked, keyframed,
// flagged, character and object contacts to the process-wide callbacks the game's sound system
// registers for the player. Until those are registered a listener only counts.
//
// Also the two process-wide hooks of the proxy step that the game flow fills once at start-up.
//
// Threads: the physics step (the world lock's writer) calls the listener and the callbacks.
#include <cstdint>

#include "app/core/maths.h"
#include "platform/physics/phys_proxy.h"

class PhysRigidBody;

// Body property keys the listener reads.
constexpr uint32_t kProxyKeyframedContactKey = 200;  // reported as a keyframed-body contact
constexpr uint32_t kProxyFlaggedContactKey = 201;    // reported through the flagged-contact callback
constexpr uint32_t kProxyMarkedBodyKey = 202;        // a marked body

// Callback slots, null while unset. context is the listener's context (-1 for any character
// but the registered player).
using ProxyMarkedContactFn = void (*)(const PhysProxyContact& point, intptr_t context);
using ProxyKeyframedContactFn = void (*)(const PhysProxyContact& point, PhysRigidBody* body, intptr_t context);
using ProxyFlaggedContactFn = void (*)(intptr_t context, const PhysProxyContact& point, PhysRigidBody* bodyB);
using ProxyCharacterInteractionFn = void (*)(PhysCharacterProxy* proxy, PhysCharacterProxy* other,
                                             const PhysProxyContact& contact, intptr_t context,
                                             intptr_t otherContext);
using ProxyObjectInteractionFn = void (*)(PhysCharacterProxy* proxy, const PhysObjectInteractionInput& input,
                                          PhysObjectInteractionOutput& output, intptr_t context);
extern ProxyMarkedContactFn ProxyMarkedContactCallback;
extern ProxyKeyframedContactFn ProxyKeyframedContactCallback;
extern ProxyFlaggedContactFn ProxyFlaggedContactCallback;
extern ProxyCharacterInteractionFn ProxyCharacterInteractionCallback;
extern ProxyObjectInteractionFn ProxyObjectInteractionCallback;

// Empties the five callback slots. Start-up runs it once, before any character exists; making a
// listener leaves the slots alone, so callbacks registered for the player outlive every character
// made after them.
void ClearProxyContactCallbacks();

// Whether the character (its actor's handle) is squeezed between the two contacts: 1 or 0.
using SqueezeHookFn = int (*)(int32_t actorHandle, const PhysProxyContact& first, const PhysProxyContact& second);
extern SqueezeHookFn SqueezeHook;
// Adds the velocity of the moving object that owns a floor body to the character's extra velocity;
// nothing for a body no moving object owns.
using KeyframedFloorHookFn = void (*)(PhysRigidBody* floor, const PhysProxyContact& point, Vec4& extraVelocity);
extern KeyframedFloorHookFn KeyframedFloorHook;

// Start-up: clears the callback slots and installs the squeeze hook (never squeezed: actors do not
// yet judge it) and the keyframed-floor hook (no moving objects are registered yet).
void InstallProxyHooks();

class CharProxyListener : public PhysCharacterProxyListener {
public:
    explicit CharProxyListener(PhysCharacterProxy* proxy);
    ~CharProxyListener() override = default;
    CharProxyListener(const CharProxyListener&) = delete;
    CharProxyListener& operator=(const CharProxyListener&) = delete;

    void ContactPointAdded(const PhysProxyContact& point) override;
    void ContactPointRemoved(const PhysProxyContact& point) override;
    void CharacterInteraction(PhysCharacterProxy* proxy, PhysCharacterProxy* other,
                              const PhysProxyContact& contact) override;
    void ObjectInteraction(PhysCharacterProxy* proxy, const PhysObjectInteractionInput& input,
                           PhysObjectInteractionOutput& output) override;

    PhysCharacterProxy* proxy;
    intptr_t context = -1;
    // Words the game's callbacks and the drivers keep for themselves.
    int32_t callbackWords[4] = {};
    int32_t contactCount = 0;
    int32_t interactionCount = 0;  // never above contactCount
    int32_t touchingMarked = 0;    // 0 or 1
    int32_t markedShapeKey = 0;
    Vec4 moveDirection{};  // the character's horizontal facing, (x, y, 0, 0), set by its turning driver
};
