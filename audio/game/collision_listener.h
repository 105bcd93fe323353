#pragma once
// The collision sound listener: every physics body that should sound when it hits something carries one. The
// first contact of two bodies files one kept impact request; a lasting contact files roll or scrape requests one
// after another (a pair holds at most one pending request); content takes impact damage at speed 12 or when the
// bodies penetrate. It never plays a sound itself: its callbacks run inside the physics step, on the step's worker.
//
// The pair record lives in the contact's user-data slot. A character body finds its registry entry in a body
// property of its own (kBodyKeySoundCharacter): the body's user data belongs to the physics records.
#include <cstdint>

#include "platform/physics/phys_body.h"
#include "platform/physics/phys_proxy.h"

class ZWMap;
struct CharacterController;

constexpr uint32_t kBodyKeySoundCharacter = 205;
constexpr float kImpactDamageSpeed = 12.0f;
constexpr float kImpactDamagePenetration = -0.2f;

// Side kinds of a pair.
enum CollisionSideKind : int32_t {
    kSideObject = 0,     // a body with its own record (property 202)
    kSideContent = 1,    // a content body (property 200)
    kSideCharacter = 2,  // a character body (property 201 only)
    kSideDoorPart = 3,   // property 203
};

struct CollisionSoundPair {
    uint32_t id;
    uint32_t values[2];
    int32_t request;  // the last kept request filed, 0 none
    int32_t impactPlayed;
    PhysRigidBody* bodyA;
    PhysRigidBody* bodyB;
    int32_t kindA, kindB;
};

// A character body's registry entry (character null: free).
struct QenCharacterBodyEntry {
    CharacterController* character;
    uint8_t bodyIndex;
};
constexpr int kCharacterBodyEntries = 512, kRagdollBodyEntries = 4096;

class QenSoundObjectCollisionListener : public PhysContactListener, public PhysEntityListener {
public:
    // Adds the property key with value 1, listens to the body's contacts and its deletion, callback delay 0.
    QenSoundObjectCollisionListener(PhysRigidBody* body, uint32_t key);
    ~QenSoundObjectCollisionListener() override;

    void ManifoldPointAdded(PhysContactPoint& point) override;
    void ManifoldPointRemoved(PhysContactPoint& point) override;
    void ContactPointCallback(PhysContactPoint& point) override;
    void ContactProcess(PhysContactPoint* points, int count) override;
    void EntityRemoved(PhysRigidBody*) override {}
    void EntityDeleted(PhysRigidBody* body) override;

    PhysRigidBody* Body() const { return m_body; }
    uint32_t PairCounter() const { return m_counter; }

private:
    PhysRigidBody* m_body;
    uint32_t m_counter = 0;
};

// Constructs a listener for the body (the seam the physics bodies call); its lifetime is the body's.
void AttachImpactSoundListener(PhysRigidBody* body, uint32_t key);
// The kind-1 impact request of a loose body's hit: the impact set "Bullet" on the body's material (the volume is
// the records' own).
void QueueBodyImpactSound(PhysRigidBody* body, float volume);

// A listener on every ragdoll body of the character that has none yet, each body entered in a registry (the
// 4096 entries when flag is set, else the 512) and found again through body property kBodyKeySoundCharacter;
// the walk stops when the registry is full. Call with the world held as writer. The number of bodies entered.
int AttachCharacterCollisionListeners(CharacterController* character, int flag);
// Entries in use of the registry flag selects. A body's entry is freed when the body is deleted.
int CharacterBodyEntryCount(int flag);

// What a character's contact does beside its sound waits for the game thread: the step's worker files it, and
// RunCharacterContactEffects carries it out after the step (the actors and the decals are the game thread's).
enum CharacterContactEffectKind : int32_t {
    kEffectContentImpact = 0,  // the character hit a content item: the actor is hurt, the item may be damaged
    kEffectBloodDecal = 1,     // a ragdoll hit an object: the actor is hurt and a hurting hit leaves blood
};
struct CharacterContactEffect {
    int32_t kind;
    const CharacterController* character;  // only compared until the game thread finds its actor
    int32_t content;                       // the content item (content impacts)
    uint32_t surface;                      // the model instance a decal goes on, 0 none
    Vec4 position;                         // game units
    Vec4 normal;                           // game axes, unit
    float speed;                           // the contact's separating speed (absolute)
    // Content impacts: the striking item's mass (kg, 0 when it does not move), its speed into the character (metres
    // a second, 0 when it does not move toward it) and that direction (game axes, unit).
    float strikerMass;
    float strikerSpeed;
    Vec4 strikeDirection;
};
constexpr int kCharacterContactEffects = 64;
constexpr float kBloodDecalSpeed = 0.1f;
constexpr int kStaticBatchLimit = 100;
constexpr int32_t kActorTypeAntagonistHead = 14;
// Any thread; 0 when the queue is full (the effect is lost).
int QueueCharacterContactEffect(const CharacterContactEffect& e);
// The game thread, after the step: the queued effects in order. The number carried out.
int RunCharacterContactEffects();
void ClearCharacterContactEffects();
int PendingCharacterContactEffects();

// A character's contact with a body as the character contact handling reports it: physics units, either body null
// for the character's own side (its proxy).
struct QenCharacterContact {
    Vec4 point;
    Vec4 normal;
    PhysRigidBody* bodies[2];
    float speed;  // the contact speed, metres per second
};
// A moving body (a content item) against a character's bone: kind-1 request of the bone's surface and the item's
// material. Request id, 0 when nothing was filed.
int32_t QueueBodyImpactOf(const QenCharacterContact& contact, const CharacterController* character);
// A ragdoll bone (a registered character body) against a content item, in a rectangle with a region: the bone's
// surface, the item's material, the character's mass and the speed of its main body.
int32_t QueueRagdollImpactOf(const QenCharacterContact& contact);
// The character contact handling's five callbacks, installed with a character's listeners in the proxy listener's
// process-wide slots. A context names the player's character (-1 any other): marked contacts end its power swim,
// keyframed and pushing bodies sound on its bone, a ragdoll body's contact sounds on the content it meets, and two
// characters touching sound of their bones. They run in the physics step and only file requests.
namespace CharacterContactSounds {
void MarkedContact(const PhysProxyContact& point, intptr_t context);
void KeyframedContact(const PhysProxyContact& point, PhysRigidBody* body, intptr_t context);
void FlaggedContact(intptr_t context, const PhysProxyContact& point, PhysRigidBody* body);
void CharactersMeet(PhysCharacterProxy* proxy, PhysCharacterProxy* other, const PhysProxyContact& contact,
                    intptr_t context, intptr_t otherContext);
void ObjectPushes(PhysCharacterProxy* proxy, const PhysObjectInteractionInput& input,
                  PhysObjectInteractionOutput& output, intptr_t context);
}  // namespace CharacterContactSounds

// The surface of a region's static body (a rectangle's floor or ceiling, an edge's wall, a content piece) as the
// impact sounds name it: its impact surface name (null without one) and the model instance a decal on it goes on
// (0 none). False for a body that is not a region's or without a map.
bool StaticBodySurface(PhysRigidBody* body, const char** surface, uint32_t* decalSurface);

// The map the listener reads (null: the physics integration's map).
void SetCollisionSoundMap(ZWMap* map);
// Live pair records and listeners (tests, the console).
int CollisionSoundPairCount();
int CollisionSoundListenerCount();
