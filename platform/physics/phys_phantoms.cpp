#include "platform/physics/phys_phantoms.h"

#include <algorithm>
#include <cmath>

#include "platform/physics/phys_native.h"

namespace {

// Calls f(body, object) for every body (not a phantom volume) whose shape's bounds overlap the
// box and that the world's filter lets meet the info, until f returns false. Objects keep(object)
// refuses are left out before the objects are put in order (keep must not depend on that order).
template <class F, class Keep>
void ForEachBodyInBox(const PhysWorld& world, const btVector3& lo, const btVector3& hi, uint32_t info, F&& f,
                      Keep&& keep) {
    PhysQueryObjects objects;
    const btDbvtVolume box = btDbvtVolume::FromMM(lo, hi);
    for (const btDbvt& set : world.Native()->broadphase.m_sets)
        PhysForEachLeafInBox(set, box, [&](const btDbvtNode* leaf) {
            auto* o = static_cast<btCollisionObject*>(static_cast<btDbvtProxy*>(leaf->data)->m_clientObject);
            if (keep(o)) objects.Add(o);
        });
    objects.Sort();
    const PhysGroupFilter* filter = world.GetCollisionFilter();
    for (btCollisionObject* o : objects) {
        PhysRigidBody* body = BodyOf(o);
        if (!body || body->Shape()->Type() == kPhysShapePhantomVolume) continue;
        if (filter && !filter->IsCollisionEnabled(info, body->GetCollisionFilterInfo())) continue;
        btVector3 bodyLo, bodyHi;
        o->getCollisionShape()->getAabb(o->getWorldTransform(), bodyLo, bodyHi);
        if (!TestAabbAgainstAabb2(lo, hi, bodyLo, bodyHi)) continue;
        if (!f(body, o)) return;
    }
}

template <class F>
void ForEachBodyInBox(const PhysWorld& world, const btVector3& lo, const btVector3& hi, uint32_t info, F&& f) {
    ForEachBodyInBox(world, lo, hi, info, f, [](const btCollisionObject*) { return true; });
}

// True when the segment from a to b meets the box grown by pad on every side (slabs, axis by axis).
bool SegmentMeetsBox(const btVector3& a, const btVector3& b, const btVector3& lo, const btVector3& hi, btScalar pad) {
    btScalar t0 = 0.0f, t1 = 1.0f;
    for (int i = 0; i < 3; ++i) {
        const btScalar l = lo[i] - pad, h = hi[i] + pad, d = b[i] - a[i];
        if (std::fabs(d) < 1e-12f) {
            if (a[i] < l || a[i] > h) return false;
            continue;
        }
        btScalar tl = (l - a[i]) / d, th = (h - a[i]) / d;
        if (tl > th) std::swap(tl, th);
        t0 = std::max(t0, tl), t1 = std::min(t1, th);
        if (t0 > t1) return false;
    }
    return true;
}

// The shape keys on the body's side of the points where the query object penetrates it, each once.
struct PenetrationKeys : btCollisionWorld::ContactResultCallback {
    const btCollisionObject* query;
    std::vector<int32_t> keys;
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                             const btCollisionObjectWrapper*, int, int index1) override {
        if (cp.getDistance() >= 0.0f) return 0;
        int32_t key = w0->getCollisionObject() == query ? index1 : index0;
        if (key < 0) key = -1;
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
        return 0;
    }
};

}  // namespace

void PhysAllCdPointCollector::SortByDistance() {
    std::stable_sort(m_points.begin(), m_points.end(),
                     [](const PhysCdPoint& a, const PhysCdPoint& b) { return a.distance < b.distance; });
}

void PhysAllCastCollector::SortByFraction() {
    std::stable_sort(m_hits.begin(), m_hits.end(),
                     [](const PhysCastHit& a, const PhysCastHit& b) { return a.fraction < b.fraction; });
}

// --- Simple shape phantom -----------------------------------------------------------------------

PhysSimpleShapePhantom* PhysSimpleShapePhantom::Create(PhysShape* shape, const PhysTransform& transform,
                                                       uint32_t filterInfo) {
    if (!shape || shape->Type() == kPhysShapePhantomVolume) {
        PhysReportError("Shape phantom refused: no shape\n");
        return nullptr;
    }
    auto* p = new PhysSimpleShapePhantom;
    p->m_native = new Native;
    p->m_shape = shape;
    shape->AddRef();
    p->m_filterInfo = filterInfo;
    btPairCachingGhostObject& g = p->m_native->ghost;
    g.setCollisionShape(shape->Native()->shape);
    g.setWorldTransform(ToBt(transform));
    g.setCollisionFlags(g.getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    g.setUserPointer(p);
    g.setUserIndex(int(filterInfo));
    g.setUserIndex2(kPhysShapePhantomTag);
    return p;
}

PhysSimpleShapePhantom::~PhysSimpleShapePhantom() {
    delete m_native;
    if (m_shape) m_shape->Release();
}

int PhysSimpleShapePhantom::AddRef() { return m_refs.fetch_add(1) + 1; }

int PhysSimpleShapePhantom::Release() {
    int n = m_refs.fetch_sub(1) - 1;
    if (n == 0) delete this;
    return n;
}

// The broad phase keeps the phantom's bounds for the other objects' pairs; its own queries
// read the shape and transform directly.
void PhysSimpleShapePhantom::UpdateBounds() {
    if (!m_world) return;
    m_world->Native()->world.updateSingleAabb(&m_native->ghost);
    if (m_native->proxyLeaf) PhysSyncProxyLeaf(this);
}

int PhysSimpleShapePhantom::SetShape(PhysShape* shape) {
    if (!shape || shape->Type() == kPhysShapePhantomVolume) return 0;
    shape->AddRef();
    m_shape->Release();
    m_shape = shape;
    m_native->ghost.setCollisionShape(shape->Native()->shape);
    UpdateBounds();
    return 1;
}

void PhysSimpleShapePhantom::SetCollisionFilterInfo(uint32_t info) {
    m_filterInfo = info;
    m_native->ghost.setUserIndex(int(info));
}

PhysTransform PhysSimpleShapePhantom::GetTransform() const { return FromBt(m_native->ghost.getWorldTransform()); }

void PhysSimpleShapePhantom::SetTransform(const PhysTransform& t) {
    m_native->ghost.setWorldTransform(ToBt(t));
    UpdateBounds();
}

void PhysSimpleShapePhantom::SetPosition(const Vec3& p) {
    PhysTransform t = GetTransform();
    t.position = p;
    SetTransform(t);
}

int PhysSimpleShapePhantom::OverlapCount() const {
    if (!m_world) return 0;
    Vec3 lo, hi;
    m_shape->GetAabb(GetTransform(), m_world->Settings().collisionTolerance, &lo, &hi);
    int count = 0;
    ForEachBodyInBox(*m_world, ToBt(lo), ToBt(hi), m_filterInfo, [&](PhysRigidBody*, btCollisionObject*) {
        ++count;
        return true;
    });
    return count;
}

int PhysSimpleShapePhantom::GetClosestPoints(PhysCdPointCollector& collector) const {
    if (!m_world) return 0;
    return m_world->GetClosestPoints(m_shape, GetTransform(), m_filterInfo, m_world->Settings().collisionTolerance,
                                     collector);
}

int PhysSimpleShapePhantom::GetPenetrations(PhysCdBodyPairCollector& collector) const {
    if (!m_world || collector.EarlyOut()) return 0;
    PhysWorldNative& n = *m_world->Native();
    const btCollisionObject* ghost = &m_native->ghost;
    btVector3 lo, hi;
    ghost->getCollisionShape()->getAabb(ghost->getWorldTransform(), lo, hi);
    int count = 0;
    std::lock_guard<std::mutex> lock(n.queryLock);
    ForEachBodyInBox(*m_world, lo, hi, m_filterInfo, [&](PhysRigidBody* body, btCollisionObject* o) {
        PenetrationKeys test;
        test.query = ghost;
        test.m_closestDistanceThreshold = 0.0f;
        n.world.contactPairTest(const_cast<btCollisionObject*>(ghost), o, test);
        for (int32_t key : test.keys) {
            collector.AddCdBodyPair(PhysCdBodyPair{body, key});
            ++count;
            if (collector.EarlyOut()) return false;
        }
        return true;
    });
    return count;
}

int PhysSimpleShapePhantom::LinearCast(const Vec3& to, PhysCastCollector& collector) const {
    if (!m_world) return 0;
    return m_world->LinearCast(m_shape, GetTransform(), to, m_filterInfo, collector);
}

int PhysSimpleShapePhantom::LinearCast(const Vec3& to, PhysCastHit* out) const {
    if (!m_world) return 0;
    return m_world->LinearCast(m_shape, GetTransform(), to, m_filterInfo, out);
}

// --- Axis-aligned box phantom -------------------------------------------------------------------

namespace {

bool GoodBox(const Vec3& lo, const Vec3& hi) {
    return Vec3IsFinite(lo) && Vec3IsFinite(hi) && lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z;
}

}  // namespace

PhysAabbPhantom* PhysAabbPhantom::Create(const Vec3& lo, const Vec3& hi, uint32_t filterInfo) {
    if (!GoodBox(lo, hi)) {
        PhysReportError("Box phantom refused: its corners are not finite or not ordered\n");
        return nullptr;
    }
    auto* p = new PhysAabbPhantom;
    p->m_min = lo;
    p->m_max = hi;
    p->m_filterInfo = filterInfo;
    return p;
}

int PhysAabbPhantom::AddRef() { return m_refs.fetch_add(1) + 1; }

int PhysAabbPhantom::Release() {
    int n = m_refs.fetch_sub(1) - 1;
    if (n == 0) delete this;
    return n;
}

int PhysAabbPhantom::SetAabb(const Vec3& lo, const Vec3& hi) {
    if (!GoodBox(lo, hi)) return 0;
    m_min = lo;
    m_max = hi;
    return 1;
}

int PhysAabbPhantom::GetOverlappingBodies(PhysRigidBody** out, int capacity) const {
    if (!m_world) return 0;
    int count = 0;
    ForEachBodyInBox(*m_world, ToBt(m_min), ToBt(m_max), m_filterInfo, [&](PhysRigidBody* body, btCollisionObject*) {
        if (out && count < capacity) out[count] = body;
        ++count;
        return true;
    });
    return count;
}

int PhysAabbPhantom::CastRay(const PhysRayInput& in, PhysRayCollector& collector) const {
    btVector3 from = ToBt(in.from), to = ToBt(in.to);
    if (!m_world || !Vec3IsFinite(in.from) || !Vec3IsFinite(in.to) || (to - from).length2() < 1e-20f) return 0;
    const PhysGroupFilter* filter = m_world->GetCollisionFilter();
    btTransform fromT(btQuaternion::getIdentity(), from), toT(btQuaternion::getIdentity(), to);
    int hits = 0;
    ForEachBodyInBox(*m_world, ToBt(m_min), ToBt(m_max), m_filterInfo, [&](PhysRigidBody* body, btCollisionObject* o) {
        if (filter && !filter->IsCollisionEnabled(in.filterInfo, body->GetCollisionFilterInfo())) return true;
        PhysRayResult cb;
        cb.collector = &collector;
        cb.body = body;
        cb.object = o;
        cb.m_closestHitFraction = collector.EarlyOutFraction();
        btCollisionWorld::rayTestSingle(fromT, toT, o, RayShapeOf(body), o->getWorldTransform(), cb);
        hits += cb.hits;
        return true;
    }, [&](const btCollisionObject* o) {
        // A ray meets nothing far outside a shape's bounds: bodies off the ray are left out before the
        // sort and the exact tests. The convex cast reports a hit within a centimetre of a shape, so the
        // bounds grow by five.
        btVector3 lo, hi;
        o->getCollisionShape()->getAabb(o->getWorldTransform(), lo, hi);
        return SegmentMeetsBox(from, to, lo, hi, 0.05f);
    });
    return hits;
}

namespace {

// A body of a box phantom with its shape's bounds, met by several rays.
struct PhantomBody {
    btCollisionObject* object;
    PhysRigidBody* body;
    btVector3 lo, hi;
};

}  // namespace

int PhysAabbPhantom::CastRays(const PhysRayInput* in, PhysRayCollector* const* collectors, int count) const {
    if (!m_world || count <= 0) return 0;
    // The bodies CastRay would meet, gathered once and put in the query order: a ray then meets those of
    // them its own tests keep, in the same order, so each ray's hits are CastRay's.
    thread_local std::vector<PhantomBody> bodies;
    bodies.clear();
    const btVector3 boxLo = ToBt(m_min), boxHi = ToBt(m_max);
    const PhysGroupFilter* filter = m_world->GetCollisionFilter();
    const btDbvtVolume box = btDbvtVolume::FromMM(boxLo, boxHi);
    for (const btDbvt& set : m_world->Native()->broadphase.m_sets)
        PhysForEachLeafInBox(set, box, [&](const btDbvtNode* leaf) {
            auto* o = static_cast<btCollisionObject*>(static_cast<btDbvtProxy*>(leaf->data)->m_clientObject);
            if (PhysRigidBody* body = BodyOf(o)) bodies.push_back(PhantomBody{o, body, {}, {}});
        });
    size_t kept = 0;
    for (PhantomBody& b : bodies) {
        if (b.body->Shape()->Type() == kPhysShapePhantomVolume) continue;
        if (filter && !filter->IsCollisionEnabled(m_filterInfo, b.body->GetCollisionFilterInfo())) continue;
        b.object->getCollisionShape()->getAabb(b.object->getWorldTransform(), b.lo, b.hi);
        if (!TestAabbAgainstAabb2(boxLo, boxHi, b.lo, b.hi)) continue;
        bodies[kept++] = b;
    }
    bodies.resize(kept);
    std::sort(bodies.begin(), bodies.end(),
              [](const PhantomBody& a, const PhantomBody& b) { return PhysQueryOrder(a.object, b.object); });

    int hits = 0;
    for (int r = 0; r < count; ++r) {
        const btVector3 from = ToBt(in[r].from), to = ToBt(in[r].to);
        if (!Vec3IsFinite(in[r].from) || !Vec3IsFinite(in[r].to) || (to - from).length2() < 1e-20f) continue;
        PhysRayCollector& collector = *collectors[r];
        const btTransform fromT(btQuaternion::getIdentity(), from), toT(btQuaternion::getIdentity(), to);
        for (const PhantomBody& b : bodies) {
            // CastRay's cull of bodies off the ray (bounds grown by five centimetres) and its filter.
            if (!SegmentMeetsBox(from, to, b.lo, b.hi, 0.05f)) continue;
            if (filter && !filter->IsCollisionEnabled(in[r].filterInfo, b.body->GetCollisionFilterInfo())) continue;
            PhysRayResult cb;
            cb.collector = &collector;
            cb.body = b.body;
            cb.object = b.object;
            cb.m_closestHitFraction = collector.EarlyOutFraction();
            btCollisionWorld::rayTestSingle(fromT, toT, b.object, RayShapeOf(b.body), b.object->getWorldTransform(), cb);
            hits += cb.hits;
        }
    }
    return hits;
}
