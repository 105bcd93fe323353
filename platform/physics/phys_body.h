#pragma once
// Rigid bodies of the physics kit. A body is reference counted (count 1 at creation); a world
// holds a further reference while the body is in it. Changes to a body in a world are made by
// the one thread that may change the world at that moment.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/physics/phys_types.h"

struct PhysBodyNative;

struct PhysBodyDesc {
    PhysShape* shape = nullptr;
    int32_t motion = kPhysMotionFixed;
    Vec3 position = {0, 0, 0, 0};
    Vec4 rotation = {0, 0, 0, 1};
    // Dynamic bodies: the mass in kg; 0 or less takes density x the shape's volume. The inertia
    // always comes from the shape's volume.
    float mass = 0.0f;
    // Dynamic bodies: the inertia is that of this mass when it is positive (a body that turns like
    // a heavier or lighter one of its shape); 0 takes the body's own mass.
    float inertiaMass = 0.0f;
    float density = 1000.0f;
    float friction = 0.5f;
    float restitution = 0.4f;
    float linearDamping = 0.0f;
    float angularDamping = 0.05f;
    int32_t quality = -1;  // -1: from the motion type
    float maxLinearVelocity = 200.0f;
    float maxAngularVelocity = 200.0f;
    // Past the world's extent the body is taken out of the world (debris nobody keeps track of) instead of being
    // fixed where it is.
    bool leavesAtBorder = false;
    uint32_t filterInfo = 0;
    void* userData = nullptr;
};

// Told about contacts of a body: once per pair of bodies when they first touch after a world
// step, and once when they no longer touch (after a step, or when either leaves the world), on
// the stepping thread.
struct PhysContactEvent {
    PhysRigidBody* bodies[2];  // [0] is the body the listener is attached to
    int32_t shapeKeys[2];      // the part of each side's shape: triangle or child index, -1 for a whole shape
    Vec3 position;
    Vec3 normal;               // from bodies[1] towards bodies[0]
    float separatingVelocity;  // along the normal; negative while approaching
    float impulse;             // N s the solver applied along the normal over the pair's points this step
};
// One point of a contact's manifold, as a point listener sees it (bodies[0] its own body). The
// user-data slot belongs to the contact (the pair's manifold) and is shared by every point and
// both sides' listeners; it starts null and is the listener's to fill and clear.
struct PhysContactPoint {
    PhysRigidBody* bodies[2];
    Vec3 position;
    Vec3 normal;               // from bodies[1] towards bodies[0]
    float separatingVelocity;  // along the normal, as it was before the step solved the contact; negative approaching
    float distance;            // separating distance, metres; negative while the bodies penetrate
    uint8_t friction;          // encoded: PhysDecodeFriction
    void** userData;
};

// The 8-bit friction value of a contact point: steps of 0.01 from 0.
uint8_t PhysEncodeFriction(float friction);
float PhysDecodeFriction(uint8_t encoded);
extern const float kPhysFrictionTable[256];

class PhysContactListener {
public:
    virtual ~PhysContactListener() = default;
    // Once per pair when the bodies first touch after a step.
    virtual void ContactPointAdded(const PhysContactEvent& /*event*/) {}
    // The pair's last contact as it was seen; impulse and separating velocity are 0.
    virtual void ContactPointRemoved(const PhysContactEvent& /*event*/) {}
    // Per manifold point: when the point appears, and when it goes (the manifold lost it, or the
    // pair or either body left the world).
    virtual void ManifoldPointAdded(PhysContactPoint& /*point*/) {}
    virtual void ManifoldPointRemoved(PhysContactPoint& /*point*/) {}
    // A point's callback: in the step it appears and then once every callback delay of the
    // listening body's steps (every step at delay 0).
    virtual void ContactPointCallback(PhysContactPoint& /*point*/) {}
    // Every step, over the manifold's current points.
    virtual void ContactProcess(PhysContactPoint* /*points*/, int /*count*/) {}
};

// A property value: one 64-bit word read as an integer, a float or a pointer.
struct PhysPropertyValue {
    uint64_t bits = 0;
    constexpr PhysPropertyValue() = default;
    constexpr PhysPropertyValue(uint64_t word) : bits(word) {}
    static PhysPropertyValue Float(float f) {
        uint32_t w;
        std::memcpy(&w, &f, sizeof w);
        return PhysPropertyValue(w);
    }
    static PhysPropertyValue Pointer(const void* p) { return PhysPropertyValue(uint64_t(reinterpret_cast<uintptr_t>(p))); }
    int64_t AsInt() const { return int64_t(bits); }
    float AsFloat() const {
        uint32_t w = uint32_t(bits);
        float f;
        std::memcpy(&f, &w, sizeof f);
        return f;
    }
    void* AsPointer() const { return reinterpret_cast<void*>(uintptr_t(bits)); }
};

// Told when a body leaves its world and when it is deleted.
class PhysEntityListener {
public:
    virtual ~PhysEntityListener() = default;
    virtual void EntityRemoved(PhysRigidBody* /*body*/) {}
    virtual void EntityDeleted(PhysRigidBody* /*body*/) {}
};

class PhysRigidBody {
public:
    // The property list grows as keys are added; beyond this many keys an add is refused with a
    // message (a body carries a few dozen at most).
    static constexpr int kMaxProperties = 256;
    static constexpr int kMaxListeners = 4;

    // Null with a message for a missing shape, a phantom volume on a moving body or bad numbers.
    static PhysRigidBody* Create(const PhysBodyDesc& desc);
    PhysRigidBody(const PhysRigidBody&) = delete;
    PhysRigidBody& operator=(const PhysRigidBody&) = delete;

    int AddRef();
    int Release();

    PhysWorld* World() const { return m_world; }
    bool IsInWorld() const { return m_world != nullptr; }
    PhysShape* Shape() const { return m_shape; }
    // Bodies are numbered as they are made: an order of bodies that does not follow their addresses.
    uint64_t Serial() const { return m_serial; }

    Vec3 GetPosition() const;
    Vec4 GetRotation() const;
    PhysTransform GetTransform() const;
    void SetTransform(const PhysTransform& t);
    void SetPosition(const Vec3& p);
    // For a fixed body that stands exactly where SetTransform(t) puts it: what SetPosition to its own
    // place and then SetTransform(t) leave, without working the transform out again: the broad phase
    // hears of one update. 0, with nothing done, when the body stands elsewhere or the first of those
    // sets could move it in the broad phase (it rests among the unmoved bodies, or its leaf holds its
    // bounds with no room for rounding); the caller then makes both sets itself.
    int RepeatTransform(const PhysTransform& t);
    Vec3 GetCenterOfMassWorld() const;

    Vec3 GetLinearVelocity() const;
    Vec3 GetAngularVelocity() const;
    void SetLinearVelocity(const Vec3& v);
    void SetAngularVelocity(const Vec3& v);
    // Impulses in N s; dynamic bodies only (others ignore them).
    void ApplyLinearImpulse(const Vec3& impulse);
    void ApplyPointImpulse(const Vec3& impulse, const Vec3& point);
    // An angular impulse (N m s, world axes): the angular velocity changes by the inverse
    // world inertia times it.
    void ApplyAngularImpulse(const Vec3& impulse);

    float GetMass() const { return m_mass; }
    // A new mass (positive and finite, else ignored); the inertia follows from the shape and the
    // new mass (an inertia mass of the description is dropped).
    void SetMass(float mass);
    float GetInertiaMass() const { return m_inertiaMass > 0.0f ? m_inertiaMass : m_mass; }
    int32_t GetMotionType() const { return m_motion; }
    // Changes the motion type in place; a body in a world is activated when asked and its
    // filter refreshed against every other body when fullFilterCheck is set.
    void SetMotionType(int32_t motion, int activate, int fullFilterCheck);
    int32_t GetQuality() const { return m_quality; }
    void SetQuality(int32_t quality);

    void Activate();
    bool IsActive() const;

    uint32_t GetCollisionFilterInfo() const { return m_filterInfo; }
    // Takes effect on new pairs; PhysWorld::UpdateCollisionFilterOnEntity re-checks old ones.
    void SetCollisionFilterInfo(uint32_t info) { m_filterInfo = info; }

    float GetFriction() const;
    void SetFriction(float f);
    float GetRestitution() const;
    void SetRestitution(float r);
    float GetMaxLinearVelocity() const { return m_maxLinear; }
    void SetMaxLinearVelocity(float v) { m_maxLinear = v; }
    // Radians per second; applied after every step (0 or less: no limit).
    float GetMaxAngularVelocity() const { return m_maxAngular; }
    void SetMaxAngularVelocity(float w) { m_maxAngular = w; }

    void* GetUserData() const { return m_userData; }
    void SetUserData(void* data) { m_userData = data; }

    // Integer-keyed properties. Set stores or replaces the value; Add stores it only when the key
    // is absent (a present value is kept). Both give 1, or 0 with a message when the list is full.
    int SetProperty(uint32_t key, PhysPropertyValue value);
    int AddProperty(uint32_t key, PhysPropertyValue value);
    int HasProperty(uint32_t key) const {
        return key < kKeyBits ? int((m_keyBits[key / 64] >> (key % 64)) & 1u) : int(FindProperty(key) >= 0);
    }
    // The stored value; 0 when the key is not set.
    PhysPropertyValue GetProperty(uint32_t key) const;
    // 1 when the key was there, -1 when not.
    int RemoveProperty(uint32_t key);
    void ClearProperties() {
        m_properties.clear();
        for (uint64_t& w : m_keyBits) w = 0;
    }
    int PropertyCount() const { return int(m_properties.size()); }

    // 1 when added, 0 when the table is full or it was there.
    int AddContactListener(PhysContactListener* listener);
    void RemoveContactListener(PhysContactListener* listener);
    int AddEntityListener(PhysEntityListener* listener);
    void RemoveEntityListener(PhysEntityListener* listener);

    // Steps between two contact-point callbacks of a point of this body's contacts (0: every step).
    void SetContactPointCallbackDelay(uint16_t steps) { m_callbackDelay = steps; }
    uint16_t GetContactPointCallbackDelay() const { return m_callbackDelay; }

    PhysBodyNative* Native() const { return m_native; }
    // Internal: bookkeeping kept by the world.
    void SetWorld(PhysWorld* world) { m_world = world; }
    PhysContactListener* const* ContactListeners(int* count) const {
        *count = m_contactCount;
        return m_contactListeners;
    }
    PhysEntityListener* const* EntityListeners(int* count) const {
        *count = m_entityCount;
        return m_entityListeners;
    }
    void ApplyMassProperties();

private:
    PhysRigidBody() = default;
    ~PhysRigidBody();

    PhysBodyNative* m_native = nullptr;
    PhysShape* m_shape = nullptr;
    PhysWorld* m_world = nullptr;
    int32_t m_motion = kPhysMotionFixed;
    int32_t m_quality = 0;
    float m_mass = 0.0f;
    float m_inertiaMass = 0.0f;
    float m_maxLinear = 200.0f;
    float m_maxAngular = 200.0f;
    bool m_leavesAtBorder = false;
    uint32_t m_filterInfo = 0;
    void* m_userData = nullptr;
    struct Property {
        uint32_t key;
        PhysPropertyValue value;
    };
    int FindProperty(uint32_t key) const;
    void MarkKey(uint32_t key, bool held) {
        if (key >= kKeyBits) return;
        const uint64_t bit = uint64_t(1) << (key % 64);
        m_keyBits[key / 64] = held ? m_keyBits[key / 64] | bit : m_keyBits[key / 64] & ~bit;
    }
    std::vector<Property> m_properties;
    // The keys below kKeyBits held, as bits: most asks are for small keys, and most of them for absent ones.
    static constexpr uint32_t kKeyBits = 256;
    uint64_t m_keyBits[kKeyBits / 64] = {};
    PhysContactListener* m_contactListeners[kMaxListeners] = {};
    int m_contactCount = 0;
    PhysEntityListener* m_entityListeners[kMaxListeners] = {};
    int m_entityCount = 0;
    uint16_t m_callbackDelay = 0;
    std::atomic<int32_t> m_refs{1};
    uint64_t m_serial = 0;
    friend class PhysWorld;
};

// Live bodies (for leak checks in tests).
int PhysLiveBodyCount();

// The hard-keyframe utility: sets a keyframed (or dynamic) body's velocities so that one step of
// 1 / invDt seconds brings it to the target transform.
void PhysApplyHardKeyframe(PhysRigidBody* body, const Vec3& targetPosition, const Vec4& targetRotation, float invDt);
