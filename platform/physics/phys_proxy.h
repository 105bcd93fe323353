#pragma once
// The character proxy of the physics kit: moves a character's shape phantom through the world by
// its own solver over the world's closest-point and linear-cast queries. Each integration collects
// the contact planes near the phantom's shape, treats planes steeper than the slope limit as walls
// while the proxy stands on a floor, recovers from penetration, solves the velocity closest to the
// wanted one that leaves every plane, moves by casts of the shape with re-solves at new hits, pushes
// dynamic bodies it runs into and tells its listeners what its contact manifold gained and lost.
//
// Threads: a proxy is integrated and moved by the thread that may change the world (the writer);
// CheckSupport and the getters are readers.
#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/physics/phys_phantoms.h"
#include "platform/physics/phys_world.h"

class PhysCharacterProxy;

// One side of a proxy contact: the body or the phantom of another proxy it belongs to, and the
// sub-shape touched (a mesh triangle, -1 for a whole shape).
struct PhysProxyContactSide {
    PhysRigidBody* body;
    PhysSimpleShapePhantom* phantom;
    int32_t shapeKey;
};

// A point of the proxy's contact manifold. Side 0 is the proxy's own phantom, side 1 what it touches.
struct PhysProxyContact {
    Vec3 position;   // on side 1's surface
    Vec3 normal;     // unit, from side 1 towards the proxy
    float distance;  // negative when penetrating
    PhysProxyContactSide sides[2];
};

// A plane of the proxy's solver: the proxy may not move against the normal faster than the
// plane's own velocity allows (plus the gap distance closes in one step).
struct PhysProxyPlane {
    Vec3 normal;
    float distance;
    Vec3 velocity;
};

struct PhysStepInfo {
    float startTime;
    float endTime;
    float deltaTime;
    float invDeltaTime;
};

enum PhysSupportState : int32_t {
    kPhysSupportUnsupported = 0,
    kPhysSupportSliding = 1,
    kPhysSupportSupported = 2,
};

// What CheckSupport found. supportMotion is the motion type of the first supporting body (another
// proxy counts as keyframed), -1 when nothing supports the proxy.
struct PhysSurfaceInfo {
    int32_t state;
    Vec3 normal;
    Vec3 velocity;
    int32_t supportMotion;
};

struct PhysObjectInteractionInput {
    Vec3 position;  // the contact point
    Vec3 normal;    // from the body towards the proxy
    PhysRigidBody* body;
    float bodyMass;
    Vec3 bodyVelocity;
    float time;     // the step's delta time
};

struct PhysObjectInteractionOutput {
    Vec3 impulse;   // N s on the body at the contact point; a listener may change it
};

// Slots in the order the proxy calls them within one integration.
class PhysCharacterProxyListener {
public:
    virtual ~PhysCharacterProxyListener() = default;
    // The solver's planes before solving; a listener may change them or add up to the proxy's
    // userPlanes planes of its own.
    virtual void ProcessConstraints(PhysCharacterProxy* /*proxy*/, const std::vector<PhysProxyContact>& /*manifold*/,
                                    std::vector<PhysProxyPlane>& /*planes*/) {}
    virtual void ContactPointAdded(const PhysProxyContact& /*point*/) {}
    virtual void ContactPointRemoved(const PhysProxyContact& /*point*/) {}
    virtual void CharacterInteraction(PhysCharacterProxy* /*proxy*/, PhysCharacterProxy* /*other*/,
                                      const PhysProxyContact& /*contact*/) {}
    virtual void ObjectInteraction(PhysCharacterProxy* /*proxy*/, const PhysObjectInteractionInput& /*input*/,
                                   PhysObjectInteractionOutput& /*output*/) {}
};

struct PhysCharacterProxyDesc {
    Vec3 position = {0, 0, 0, 0};
    Vec3 velocity = {0, 0, 0, 0};
    // Share of a moving surface's sideways velocity the proxy takes on while touching it.
    float dynamicFriction = 1.0f;
    // A sideways speed against a surface below this share of the speed into it is stopped.
    float staticFriction = 0.0f;
    Vec3 up = {0, 0, 1, 0};
    PhysSimpleShapePhantom* shapePhantom = nullptr;  // in a world; the proxy takes a reference
    // The gap the proxy keeps to surfaces; planes within it form the manifold (metres).
    float keepDistance = 0.05f;
    // Planes listeners may add to the solver's.
    int userPlanes = 4;
    // The largest impulse per second the proxy gives a dynamic body it pushes (N).
    float characterStrength = 3.40282e+38f;
    // Weight the proxy puts on a dynamic body it stands on (kg; 0 puts none).
    float characterMass = 0.0f;
    // Dynamic bodies no heavier than this (kg) are no surfaces to the proxy: it neither stands on them nor is
    // stopped or lifted out of them, and pushes them as it moves into them (0: every body is a surface).
    float lightBodyMass = 0.0f;
    // Steeper planes (radians from up) are walls while the proxy stands on a floor.
    float maxSlope = 1.5707964f;
    float penetrationRecoverySpeed = 1.0f;  // m/s
};

class PhysCharacterProxy {
public:
    // Null with a message without a phantom in a world or with non-finite settings.
    static PhysCharacterProxy* Create(const PhysCharacterProxyDesc& desc);
    PhysCharacterProxy(const PhysCharacterProxy&) = delete;
    PhysCharacterProxy& operator=(const PhysCharacterProxy&) = delete;

    int AddRef();
    int Release();

    PhysSimpleShapePhantom* ShapePhantom() const { return m_phantom; }
    // The phantom's position; a non-finite one is ignored.
    Vec3 GetPosition() const;
    void SetPosition(const Vec3& p);
    // The fourth component always reads 0.
    Vec3 GetLinearVelocity() const { return m_velocity; }
    void SetLinearVelocity(const Vec3& v) { m_velocity = MakeVec3(v.x, v.y, v.z); }

    float GetCharacterStrength() const { return m_desc.characterStrength; }
    void SetCharacterStrength(float s) { m_desc.characterStrength = s; }
    float GetCharacterMass() const { return m_desc.characterMass; }
    void SetCharacterMass(float m) { m_desc.characterMass = m; }
    const PhysCharacterProxyDesc& Desc() const { return m_desc; }

    // Moves the proxy over the step by its velocity; the solved velocity becomes the proxy's.
    // Start points (within keepDistance) go to startCollector; every surface the move runs into
    // (cast hits, and surfaces ahead reached at the kept distance) goes to castCollector with the
    // time it was met as a fraction of the step in place of the distance, so that a sort by
    // distance is a sort by time. Refused (0, nothing moved, the refusal counted) for a dt
    // of 0 or less, a non-finite step, velocity, position or gravity; else 1.
    int Integrate(const PhysStepInfo& step, const Vec3& gravity, PhysCdPointCollector& startCollector,
                  PhysCdPointCollector& castCollector);
    int RefusedIntegrations() const { return m_refused; }

    // Classifies the surfaces within keepDistance against the direction (usually down).
    void CheckSupport(const Vec3& direction, PhysSurfaceInfo& out) const;

    // The contact manifold after the last integration. It holds a reference on every body and
    // phantom it touches until their removal has been reported, so a body taken out of the world
    // and dropped meanwhile is still whole when the listeners hear of it.
    const std::vector<PhysProxyContact>& Manifold() const { return m_manifold; }

    // 1 when added, 0 when null or there already.
    int AddListener(PhysCharacterProxyListener* listener);
    void RemoveListener(PhysCharacterProxyListener* listener);
    // The listeners in the order they were added; null outside 0..ListenerCount() - 1.
    int ListenerCount() const { return int(m_listeners.size()); }
    PhysCharacterProxyListener* ListenerAt(int i) const {
        return i >= 0 && i < ListenerCount() ? m_listeners[size_t(i)] : nullptr;
    }

private:
    PhysCharacterProxy() = default;
    ~PhysCharacterProxy();

    PhysCharacterProxyDesc m_desc;
    PhysSimpleShapePhantom* m_phantom = nullptr;
    Vec3 m_velocity = {0, 0, 0, 0};
    std::vector<PhysProxyContact> m_manifold;
    std::vector<PhysCharacterProxyListener*> m_listeners;
    int m_refused = 0;
    std::atomic<int32_t> m_refs{1};
};

// Live proxies (for leak checks in tests).
int PhysLiveProxyCount();
