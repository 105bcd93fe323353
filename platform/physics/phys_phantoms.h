#pragma once
// Phantoms of the physics kit: a shape or a box placed in the world that collides with nothing
// but answers queries at its place, and the collectors those queries fill. Every query looks at
// the world as it is when asked: a phantom that moved or changed its shape, or a body that moved
// into it, is seen at once, without a world step.
//
// Threads: as the world's (phys_world.h): moving a phantom, changing its shape or filter info and
// adding it to a world are changes; its queries are readers.
#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/physics/phys_world.h"

// --- Collectors ---------------------------------------------------------------------------

// Keeps every point of a closest-points query.
class PhysAllCdPointCollector : public PhysCdPointCollector {
public:
    void AddCdPoint(const PhysCdPoint& point) override { m_points.push_back(point); }
    int Count() const { return int(m_points.size()); }
    bool HasHit() const { return !m_points.empty(); }
    const PhysCdPoint& At(int i) const { return m_points[size_t(i)]; }
    // Nearest (most penetrating) first; points at the same distance keep their order.
    void SortByDistance();
    void Reset() { m_points.clear(); }

private:
    std::vector<PhysCdPoint> m_points;
};

// Keeps the first hit on every body a linear cast meets.
class PhysAllCastCollector : public PhysCastCollector {
public:
    void AddCastHit(const PhysCastHit& hit) override { m_hits.push_back(hit); }
    int Count() const { return int(m_hits.size()); }
    bool HasHit() const { return !m_hits.empty(); }
    const PhysCastHit& At(int i) const { return m_hits[size_t(i)]; }
    // Nearest first; hits at the same fraction keep their order.
    void SortByFraction();
    void Reset() { m_hits.clear(); }

private:
    std::vector<PhysCastHit> m_hits;
};

// A pair of a penetration query: the querying phantom meets this body's shape (or the child or
// triangle of it named by the shape key) with some depth.
struct PhysCdBodyPair {
    PhysRigidBody* body;
    int32_t shapeKey;  // list child or mesh triangle; -1 for a single convex shape
};

// Receives the pairs of a penetration query, one for each body and shape key; the query stops
// once the collector sets its early-out flag.
class PhysCdBodyPairCollector {
public:
    virtual ~PhysCdBodyPairCollector() = default;
    virtual void AddCdBodyPair(const PhysCdBodyPair& pair) = 0;
    bool EarlyOut() const { return m_earlyOut; }

protected:
    bool m_earlyOut = false;
};

// Takes the first pair and stops the query.
class PhysFirstCdBodyPairCollector : public PhysCdBodyPairCollector {
public:
    void AddCdBodyPair(const PhysCdBodyPair& pair) override {
        m_pair = pair;
        m_earlyOut = true;
    }
    bool HasHit() const { return m_earlyOut; }
    const PhysCdBodyPair& Pair() const { return m_pair; }
    void Reset() { m_earlyOut = false; }

private:
    PhysCdBodyPair m_pair = {};
};

// Takes every pair.
class PhysAllCdBodyPairCollector : public PhysCdBodyPairCollector {
public:
    void AddCdBodyPair(const PhysCdBodyPair& pair) override { m_pairs.push_back(pair); }
    int Count() const { return int(m_pairs.size()); }
    const PhysCdBodyPair& At(int i) const { return m_pairs[size_t(i)]; }
    void Reset() { m_pairs.clear(); }

private:
    std::vector<PhysCdBodyPair> m_pairs;
};

// --- Simple shape phantom -----------------------------------------------------------------------

// A convex or list shape at a transform. It meets the bodies (not phantoms or phantom volumes)
// that the world's filter lets meet its filter info.
class PhysSimpleShapePhantom {
public:
    // Null with a message for a missing shape or a phantom volume.
    static PhysSimpleShapePhantom* Create(PhysShape* shape, const PhysTransform& transform, uint32_t filterInfo);
    PhysSimpleShapePhantom(const PhysSimpleShapePhantom&) = delete;
    PhysSimpleShapePhantom& operator=(const PhysSimpleShapePhantom&) = delete;

    int AddRef();
    int Release();
    PhysWorld* World() const { return m_world; }
    PhysShape* Shape() const { return m_shape; }
    // Switches to another shape (the phantom's reference moves to it); its overlaps are those of
    // the new shape at once. 1, or 0 for a missing shape or a phantom volume (nothing changes).
    int SetShape(PhysShape* shape);

    uint32_t GetCollisionFilterInfo() const { return m_filterInfo; }
    // Queries use the new info at once; PhysWorld::UpdateCollisionFilterOnPhantom re-checks the
    // pairs the world keeps for it.
    void SetCollisionFilterInfo(uint32_t info);

    PhysTransform GetTransform() const;
    void SetTransform(const PhysTransform& t);
    void SetPosition(const Vec3& p);

    // Bodies whose bounds come within the world's collision tolerance of the phantom's.
    int OverlapCount() const;
    // Closest points to every body within the world's collision tolerance; the number reported.
    int GetClosestPoints(PhysCdPointCollector& collector) const;
    // Pairs with the bodies the shape penetrates, until the collector's early out; the number
    // reported.
    int GetPenetrations(PhysCdBodyPairCollector& collector) const;
    // Sweeps the shape from the phantom's transform to a new position (the phantom stays where
    // it is): every body's first hit to the collector, or the first hit overall into *out (1, or
    // 0 when the path is free). A list shape cannot be swept (0).
    int LinearCast(const Vec3& to, PhysCastCollector& collector) const;
    int LinearCast(const Vec3& to, PhysCastHit* out) const;

    struct Native;
    Native* NativePart() const { return m_native; }
    void SetWorld(PhysWorld* world) { m_world = world; }

private:
    PhysSimpleShapePhantom() = default;
    ~PhysSimpleShapePhantom();
    void UpdateBounds();

    Native* m_native = nullptr;
    PhysShape* m_shape = nullptr;
    PhysWorld* m_world = nullptr;
    uint32_t m_filterInfo = 0;
    std::atomic<int32_t> m_refs{1};
};

// --- Axis-aligned box phantom -------------------------------------------------------------------

// A box of the world (no shape) that knows the bodies whose bounds overlap it and casts rays
// against those bodies only. It has no part in collisions; a world holds a reference while the
// phantom is in it.
class PhysAabbPhantom {
public:
    // Null with a message when a corner is not finite or min exceeds max on an axis.
    static PhysAabbPhantom* Create(const Vec3& min, const Vec3& max, uint32_t filterInfo);
    PhysAabbPhantom(const PhysAabbPhantom&) = delete;
    PhysAabbPhantom& operator=(const PhysAabbPhantom&) = delete;

    int AddRef();
    int Release();
    PhysWorld* World() const { return m_world; }

    // 1, or 0 for a box refused as by Create (the old box stays).
    int SetAabb(const Vec3& min, const Vec3& max);
    Vec3 GetMin() const { return m_min; }
    Vec3 GetMax() const { return m_max; }
    uint32_t GetCollisionFilterInfo() const { return m_filterInfo; }
    void SetCollisionFilterInfo(uint32_t info) { m_filterInfo = info; }

    // Bodies (not phantom volumes) whose bounds overlap the box and that the filter lets meet
    // the phantom: the first `capacity` of them into out (may be null), the number of them all.
    int GetOverlappingBodies(PhysRigidBody** out, int capacity) const;
    // A ray cast as the world's (the ray's filter info against each body) that meets only the
    // overlapping bodies; the number of hits reported.
    int CastRay(const PhysRayInput& input, PhysRayCollector& collector) const;
    // Rays as CastRay, ray i's hits into collectors[i], with the bodies gathered once for them all
    // (the world must not change while it runs); the number of hits reported.
    int CastRays(const PhysRayInput* inputs, PhysRayCollector* const* collectors, int count) const;

    void SetWorld(PhysWorld* world) { m_world = world; }

private:
    PhysAabbPhantom() = default;
    ~PhysAabbPhantom() = default;

    Vec3 m_min = {};
    Vec3 m_max = {};
    PhysWorld* m_world = nullptr;
    uint32_t m_filterInfo = 0;
    std::atomic<int32_t> m_refs{1};
};
