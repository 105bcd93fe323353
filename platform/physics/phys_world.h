#pragma once
// The physics world of the kit: bodies, shape phantoms, the group filter, fixed-length steps and
// the queries (ray casts, linear shape casts, closest points).
//
// Threads: a world is changed (add, remove, step, filter) by one thread at a time with no query
// running; queries may run on many threads at once while nothing changes it. The caller keeps to
// this (the game through its physics world lock).
#include <cstdint>
#include <vector>

#include "platform/physics/phys_body.h"
#include "platform/physics/phys_constraints.h"
#include "platform/physics/phys_filter.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_types.h"

struct PhysWorldNative;

struct PhysWorldSettings {
    Vec3 gravity = {0.0f, 0.0f, -9.81f, 0.0f};
    // Contact points are kept for shapes closer than this (metres).
    float collisionTolerance = 0.1f;
    // Bodies that move out of this box are fixed where they are, with a message.
    Vec3 broadPhaseMin = {-2500.0f, -2500.0f, -2500.0f, 0.0f};
    Vec3 broadPhaseMax = {2500.0f, 2500.0f, 2500.0f, 0.0f};
    int solverIterations = 4;
    float solverTau = 0.6f;
    float solverDamping = 1.0f;
};

// --- Queries --------------------------------------------------------------------------------

struct PhysRayInput {
    Vec3 from;
    Vec3 to;
    uint32_t filterInfo;
};

struct PhysRayHit {
    float fraction;  // along from -> to
    Vec3 normal;     // world space, facing the ray
    PhysRigidBody* body;
    int32_t shapeKey;  // triangle of a mesh or child of a list, -1 otherwise
};

// Receives the hits of a ray cast in no particular order. EarlyOutFraction bounds the search:
// hits beyond it need not be reported.
class PhysRayCollector {
public:
    virtual ~PhysRayCollector() = default;
    virtual void AddRayHit(const PhysRayHit& hit) = 0;
    virtual float EarlyOutFraction() const { return 1.0f; }
};

class PhysClosestRayCollector : public PhysRayCollector {
public:
    void AddRayHit(const PhysRayHit& hit) override {
        if (!m_has || hit.fraction < m_hit.fraction) m_hit = hit, m_has = true;
    }
    float EarlyOutFraction() const override { return m_has ? m_hit.fraction : 1.0f; }
    bool HasHit() const { return m_has; }
    const PhysRayHit& Hit() const { return m_hit; }
    void Reset() { m_has = false; }

private:
    PhysRayHit m_hit = {};
    bool m_has = false;
};

// Keeps up to kMaxHits hits, sorted by fraction on request.
class PhysAllRayCollector : public PhysRayCollector {
public:
    static constexpr int kMaxHits = 64;
    void AddRayHit(const PhysRayHit& hit) override {
        if (m_count < kMaxHits) m_hits[m_count++] = hit;
    }
    int HitCount() const { return m_count; }
    const PhysRayHit& HitAt(int i) const { return m_hits[i]; }
    void SortByFraction();
    void Reset() { m_count = 0; }

private:
    PhysRayHit m_hits[kMaxHits];
    int m_count = 0;
};

struct PhysCdPoint {
    Vec3 position;  // on the other body's surface
    Vec3 normal;    // from the other body towards the query shape
    float distance; // negative when penetrating
    PhysRigidBody* body;
    int32_t shapeKey = -1;  // triangle index of a mesh, -1 otherwise
};

class PhysCdPointCollector {
public:
    virtual ~PhysCdPointCollector() = default;
    virtual void AddCdPoint(const PhysCdPoint& point) = 0;
};

class PhysClosestCdPointCollector : public PhysCdPointCollector {
public:
    explicit PhysClosestCdPointCollector(float startDistance = 3.40282e+38f) : m_best(startDistance) {}
    void AddCdPoint(const PhysCdPoint& p) override {
        if (p.distance < m_best) m_best = p.distance, m_point = p, m_has = true;
    }
    bool HasHit() const { return m_has; }
    const PhysCdPoint& Point() const { return m_point; }

private:
    float m_best;
    PhysCdPoint m_point = {};
    bool m_has = false;
};

struct PhysCastHit {
    float fraction;  // of the path from -> to at first contact
    Vec3 position;
    Vec3 normal;
    PhysRigidBody* body;
    int32_t shapeKey = -1;  // triangle index of a mesh, -1 otherwise
};

// Receives the first hit of a linear cast on every body it meets, in no particular order; hits
// beyond EarlyOutFraction need not be reported.
class PhysCastCollector {
public:
    virtual ~PhysCastCollector() = default;
    virtual void AddCastHit(const PhysCastHit& hit) = 0;
    virtual float EarlyOutFraction() const { return 1.0f; }
};

// --- The world -----------------------------------------------------------------------------

class btPersistentManifold;

class PhysWorld {
public:
    static PhysWorld* Create(const PhysWorldSettings& settings);
    // Removes every constraint, body and phantom (their world references are dropped) and frees the world.
    static void Destroy(PhysWorld* world);
    PhysWorld(const PhysWorld&) = delete;
    PhysWorld& operator=(const PhysWorld&) = delete;

    const PhysWorldSettings& Settings() const { return m_settings; }
    void SetGravity(const Vec3& g);
    Vec3 GetGravity() const;

    // Takes a reference on the filter; every pair is checked again.
    void SetCollisionFilter(PhysGroupFilter* filter);
    PhysGroupFilter* GetCollisionFilter() const { return m_filter; }

    // The world takes a reference. 0 for a body in a world already (or null).
    int AddBody(PhysRigidBody* body, int activate = 1);
    int AddBodies(PhysRigidBody* const* bodies, int count, int activate = 1);
    // The body's constraints leave first; entity listeners are told; the world's reference is
    // dropped. 0 when not in this world.
    int RemoveBody(PhysRigidBody* body);
    int RemoveBodies(PhysRigidBody* const* bodies, int count);
    // Phantoms (phys_phantoms.h): the world takes a reference; 0 for one in a world already.
    int AddPhantom(PhysSimpleShapePhantom* phantom);
    int RemovePhantom(PhysSimpleShapePhantom* phantom);
    int AddPhantom(PhysAabbPhantom* phantom);
    int RemovePhantom(PhysAabbPhantom* phantom);
    // Checks every pair of the body again after its filter info or motion changed.
    void UpdateCollisionFilterOnEntity(PhysRigidBody* body);
    // The same for a phantom after its filter info changed.
    void UpdateCollisionFilterOnPhantom(PhysSimpleShapePhantom* phantom);

    // The world takes a reference; constraint listeners are told. 0 when the instance is in a
    // world already or broken, or a body of it is not in this world.
    int AddConstraint(PhysConstraintInstance* instance);
    // Constraint listeners are told; the world's reference is dropped. 0 when not in this world.
    int RemoveConstraint(PhysConstraintInstance* instance);
    int ConstraintCount() const;
    PhysConstraintInstance* ConstraintAt(int i) const;
    // Not owned; 1 when added, 0 when null or there already.
    int AddConstraintListener(PhysConstraintListener* listener);
    void RemoveConstraintListener(PhysConstraintListener* listener);

    int BodyCount() const;
    // What the broad phase carries into a step, as words: each stage's list of proxies in order (a proxy's id
    // and the bits of its bounds), then its count of updates done. Two worlds driven alike give equal words.
    std::vector<uint64_t> BroadPhaseState() const;
    PhysRigidBody* BodyAt(int i) const;
    // Shape phantoms in the world.
    int PhantomCount() const;

    // One step of dt seconds (dt > 0): keyframed bodies move by their velocities, the solver
    // runs, then broken constraints, phantom volumes and contact listeners are told what changed.
    // 0 for a bad dt.
    int Step(float dt);

    // Queries: readers, safe from many threads at once while nothing changes the world.
    // Rays hit rigid bodies (not phantoms or phantom volumes) whose filter info the filter lets
    // meet the ray's. A ray of zero length hits nothing. The number of hits reported.
    int CastRay(const PhysRayInput& input, PhysRayCollector& collector) const;
    // Sweeps a convex shape (sphere, box, cylinder, capsule, hull) from one transform to a new
    // position; the first hit, 1, or 0 when the path is free.
    int LinearCast(PhysShape* shape, const PhysTransform& from, const Vec3& to, uint32_t filterInfo,
                   PhysCastHit* out) const;
    // The same sweep, each body's first hit handed to the collector; the number reported.
    int LinearCast(PhysShape* shape, const PhysTransform& from, const Vec3& to, uint32_t filterInfo,
                   PhysCastCollector& collector) const;
    // Closest points of every body within maxDistance of the shape at the transform.
    int GetClosestPoints(PhysShape* shape, const PhysTransform& at, uint32_t filterInfo, float maxDistance,
                         PhysCdPointCollector& collector) const;

    PhysWorldNative* Native() const { return m_native; }

private:
    PhysWorld() = default;
    ~PhysWorld();
    void UpdatePhantomVolumes();
    void ReportContacts();
    void ReportPoints(btPersistentManifold* manifold, PhysRigidBody* b0, PhysRigidBody* b1);
    void TellContactListeners(const PhysContactEvent& event, bool added);
    void DropPairsOf(PhysRigidBody* body);
    void RemoveConstraintsOf(PhysRigidBody* body);
    void PrepareConstraints(float dt);
    void CheckBrokenConstraints();

    PhysWorldSettings m_settings;
    PhysWorldNative* m_native = nullptr;
    PhysGroupFilter* m_filter = nullptr;
};

// Converts kit errors nowhere: reports of the kit go to this function when set (else dropped).
using PhysErrorReport = void (*)(const char* text);
void PhysSetErrorReport(PhysErrorReport report);
void PhysReportError(const char* format, ...) __attribute__((format(printf, 1, 2)));
