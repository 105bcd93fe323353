#include "platform/physics/phys_world.h"

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "app/core/console.h"
#include "platform/physics/phys_native.h"

namespace {

PhysErrorReport s_errorReport = nullptr;
bool s_errorReportSet = false;

bool IsVolume(const PhysRigidBody* b) { return b && b->Shape()->Type() == kPhysShapePhantomVolume; }

enum class PointCall { Added, Removed, Callback };

// Both sides' listeners hear of a manifold point, each with its own body first.
void TellPointListeners(const PhysContactPoint& point, PointCall call) {
    for (int side = 0; side < 2; ++side) {
        PhysContactPoint p = point;
        if (side == 1) {
            std::swap(p.bodies[0], p.bodies[1]);
            p.normal = MakeVec3(-p.normal.x, -p.normal.y, -p.normal.z);
        }
        int count = 0;
        PhysContactListener* const* listeners = p.bodies[0]->ContactListeners(&count);
        for (int i = 0; i < count; ++i) {
            if (call == PointCall::Added) listeners[i]->ManifoldPointAdded(p);
            else if (call == PointCall::Removed) listeners[i]->ManifoldPointRemoved(p);
            else listeners[i]->ContactPointCallback(p);
        }
    }
}

// Bullet's destroyed callback for a point's persistent data: the point has left its manifold.
bool PointDestroyed(void* data) {
    auto* r = static_cast<PhysWorldNative::PointRecord*>(data);
    PhysWorldNative* n = r->world;
    if (!n->dying) {
        PhysContactPoint p = r->last;
        p.separatingVelocity = 0.0f;
        TellPointListeners(p, PointCall::Removed);
    }
    if (--r->contact->points <= 0) n->manifoldRecords.erase(r->manifold);
    delete r;
    return true;
}

bool IsConvex(const PhysShape* s) {
    return s && s->Native()->shape->isConvex();
}

uint32_t InfoOf(const btCollisionObject* o) {
    if (PhysRigidBody* b = BodyOf(o)) return b->GetCollisionFilterInfo();
    return uint32_t(o->getUserIndex());
}

// Bodies of both broad-phase trees whose bounds meet a box, in the query order. Phantoms share
// the trees but no query here meets them: they are left out before the sort.
template <class F>
void ForEachInBox(const btDbvtBroadphase& bp, const btVector3& lo, const btVector3& hi, F&& f) {
    PhysQueryObjects met;
    btDbvtVolume volume = btDbvtVolume::FromMM(lo, hi);
    for (const btDbvt& set : bp.m_sets)
        PhysForEachLeafInBox(set, volume, [&](const btDbvtNode* leaf) {
            auto* o = static_cast<btCollisionObject*>(static_cast<btDbvtProxy*>(leaf->data)->m_clientObject);
            if (BodyOf(o)) met.Add(o);
        });
    met.Sort();
    for (btCollisionObject* o : met) f(o);
}

struct CastCallback : btCollisionWorld::ConvexResultCallback {
    const btCollisionObject* object;
    PhysCastHit best = {};
    bool has = false;
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
        if (has && r.m_hitFraction >= best.fraction) return m_closestHitFraction;
        btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal : object->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        best.fraction = r.m_hitFraction;
        best.position = FromBt(r.m_hitPointLocal);
        best.normal = FromBt(n);
        best.shapeKey = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        has = true;
        m_closestHitFraction = r.m_hitFraction;
        return r.m_hitFraction;
    }
};

struct PointCallback : btCollisionWorld::ContactResultCallback {
    const btCollisionObject* query;
    PhysRigidBody* body;
    PhysCdPointCollector* collector;
    int count = 0;
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                             const btCollisionObjectWrapper*, int, int index1) override {
        // The pair test also reports points out to the contact margin: only those within the distance asked for.
        if (cp.getDistance() > m_closestDistanceThreshold) return 0;
        PhysCdPoint p;
        // Points are reported with the query as object A and the body as object B.
        bool queryIsA = w0->getCollisionObject() == query;
        p.position = FromBt(queryIsA ? cp.getPositionWorldOnB() : cp.getPositionWorldOnA());
        p.normal = FromBt(queryIsA ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB);
        p.distance = cp.getDistance();
        p.body = body;
        // A mesh names the triangle, a list the child.
        const int32_t kind = body->Shape()->Type();
        p.shapeKey = kind == kPhysShapeMesh || kind == kPhysShapeList ? (queryIsA ? index1 : index0) : -1;
        collector->AddCdPoint(p);
        ++count;
        return 0;
    }
};

// Which of a pair's bodies the narrow phase takes first, kept in the pair while its algorithm lives.
constexpr int kPairAsFound = 1;
constexpr int kPairSwapped = 2;

// Shape phantoms only need their overlap lists; their closest points are asked for on demand. A pair comes with its
// bodies in the order of their broad-phase ids, which follows the order they came into the world in; the narrow
// phase's points and which body its manifold holds first follow that order, so the bodies are taken in their query
// order instead, chosen when the pair's algorithm is made.
void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info) {
    auto* o0 = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    auto* o1 = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    if (o0->getInternalType() == btCollisionObject::CO_GHOST_OBJECT ||
        o1->getInternalType() == btCollisionObject::CO_GHOST_OBJECT)
        return;
    if (!dispatcher.needsCollision(o0, o1)) return;
    if (!pair.m_algorithm) pair.m_internalTmpValue = PhysQueryOrder(o1, o0) ? kPairSwapped : kPairAsFound;
    if (pair.m_internalTmpValue == kPairSwapped) std::swap(o0, o1);
    btCollisionObjectWrapper w0(nullptr, o0->getCollisionShape(), o0, o0->getWorldTransform(), -1, -1);
    btCollisionObjectWrapper w1(nullptr, o1->getCollisionShape(), o1, o1->getWorldTransform(), -1, -1);
    if (!pair.m_algorithm) pair.m_algorithm = dispatcher.findAlgorithm(&w0, &w1, nullptr, BT_CONTACT_POINT_ALGORITHMS);
    if (!pair.m_algorithm) return;
    btManifoldResult result(&w0, &w1);
    pair.m_algorithm->processCollision(&w0, &w1, info, &result);
}

// The lower of a manifold's bodies in the query order first; then the other; then the first point (two manifolds of
// one pair, a compound's children, differ there).
bool ManifoldOrder(const btPersistentManifold* x, const btPersistentManifold* y) {
    const btCollisionObject* x0 = x->getBody0();
    const btCollisionObject* x1 = x->getBody1();
    const btCollisionObject* y0 = y->getBody0();
    const btCollisionObject* y1 = y->getBody1();
    if (PhysQueryOrder(x1, x0)) std::swap(x0, x1);
    if (PhysQueryOrder(y1, y0)) std::swap(y0, y1);
    if (x0 != y0) return PhysQueryOrder(x0, y0);
    if (x1 != y1) return PhysQueryOrder(x1, y1);
    if (x->getNumContacts() != y->getNumContacts()) return x->getNumContacts() < y->getNumContacts();
    if (x->getNumContacts() > 0) {
        const btVector3& p = x->getContactPoint(0).m_positionWorldOnB;
        const btVector3& q = y->getContactPoint(0).m_positionWorldOnB;
        for (int i = 0; i < 3; ++i)
            if (p[i] != q[i]) return p[i] < q[i];
    }
    return false;
}

template <class T>
bool Erase(std::vector<T*>& v, T* item) {
    auto it = std::find(v.begin(), v.end(), item);
    if (it == v.end()) return false;
    v.erase(it);
    return true;
}

}  // namespace

void PhysSetErrorReport(PhysErrorReport report) {
    s_errorReport = report;
    s_errorReportSet = true;
}

void PhysReportError(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (!s_errorReportSet) ConsolePrint("%s", text);
    else if (s_errorReport) s_errorReport(text);
}

void PhysAllRayCollector::SortByFraction() {
    std::stable_sort(m_hits, m_hits + m_count, [](const PhysRayHit& a, const PhysRayHit& b) { return a.fraction < b.fraction; });
}

bool PhysWorldNative::Filter::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const {
    auto* o0 = static_cast<btCollisionObject*>(p0->m_clientObject);
    auto* o1 = static_cast<btCollisionObject*>(p1->m_clientObject);
    PhysRigidBody* b0 = BodyOf(o0);
    PhysRigidBody* b1 = BodyOf(o1);
    if (!b0 && !b1) return false;  // two phantoms
    // Phantom volumes find what is inside them after each step on their own.
    if (IsVolume(b0) || IsVolume(b1)) return false;
    // Fixed and keyframed bodies do not meet each other.
    if (b0 && b1) {
        bool still0 = b0->GetMotionType() == kPhysMotionFixed || b0->GetMotionType() == kPhysMotionKeyframed;
        bool still1 = b1->GetMotionType() == kPhysMotionFixed || b1->GetMotionType() == kPhysMotionKeyframed;
        if (still0 && still1) return false;
    }
    // A body of moving quality is swept against fixed and keyframed bodies only (walls, floors, doors); bodies of
    // higher quality against every body.
    if (owner && owner->Native()->world.sweeping) {
        if (!b0 || !b1) return false;
        const bool still0 = b0->GetMotionType() == kPhysMotionFixed || b0->GetMotionType() == kPhysMotionKeyframed;
        if (b1->GetQuality() < kPhysQualityCritical && !still0) return false;
    }
    const PhysGroupFilter* f = owner ? owner->GetCollisionFilter() : nullptr;
    return !f || f->IsCollisionEnabled(InfoOf(o0), InfoOf(o1));
}

// --- The world -----------------------------------------------------------------------------

PhysWorld* PhysWorld::Create(const PhysWorldSettings& s) {
    auto* w = new PhysWorld;
    w->m_settings = s;
    w->m_native = new PhysWorldNative;
    PhysWorldNative& n = *w->m_native;
    n.filter.owner = w;
    n.broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&n.filter);
    n.broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&n.ghostCallback);
    n.dispatcher.setNearCallback(NearCallback);
    gContactDestroyedCallback = PointDestroyed;
    n.world.setGravity(ToBt(s.gravity));
    // Fixed bodies only move when told, and then update their own bounds.
    n.world.setForceUpdateAllAabbs(false);
    btContactSolverInfo& info = n.world.getSolverInfo();
    info.m_numIterations = s.solverIterations > 0 ? s.solverIterations : 4;
    info.m_tau = s.solverTau;
    info.m_damping = s.solverDamping;
    // One world per process: the contact tolerance is the kit-wide breaking threshold.
    if (std::isfinite(s.collisionTolerance) && s.collisionTolerance > 0.0f) gContactBreakingThreshold = s.collisionTolerance;
    return w;
}

PhysWorld::~PhysWorld() {
    if (m_filter) m_filter->Release();
    // Points still held by manifolds are dropped silently: nobody is told of a world going away.
    m_native->dying = true;
    btDispatcher* d = m_native->world.getDispatcher();
    for (int i = 0; i < d->getNumManifolds(); ++i) {
        btPersistentManifold* m = d->getManifoldByIndexInternal(i);
        for (int k = 0; k < m->getNumContacts(); ++k) {
            btManifoldPoint& p = m->getContactPoint(k);
            delete static_cast<PhysWorldNative::PointRecord*>(p.m_userPersistentData);
            p.m_userPersistentData = nullptr;
        }
    }
    m_native->manifoldRecords.clear();
    delete m_native;
}

void PhysWorld::Destroy(PhysWorld* world) {
    if (!world) return;
    while (!world->m_native->constraints.empty()) world->RemoveConstraint(world->m_native->constraints.back());
    while (!world->m_native->phantoms.empty()) world->RemovePhantom(world->m_native->phantoms.back());
    while (!world->m_native->aabbPhantoms.empty()) world->RemovePhantom(world->m_native->aabbPhantoms.back());
    while (!world->m_native->bodies.empty()) world->RemoveBody(world->m_native->bodies.back());
    delete world;
}

void PhysWorld::SetGravity(const Vec3& g) { m_native->world.setGravity(ToBt(g)); }
Vec3 PhysWorld::GetGravity() const { return FromBt(m_native->world.getGravity()); }

void PhysWorld::SetCollisionFilter(PhysGroupFilter* filter) {
    if (filter) filter->AddRef();
    if (m_filter) m_filter->Release();
    m_filter = filter;
    btCollisionObjectArray& objects = m_native->world.getCollisionObjectArray();
    for (int i = 0; i < objects.size(); ++i) m_native->world.refreshBroadphaseProxy(objects[i]);
}

int PhysWorld::AddBody(PhysRigidBody* body, int activate) {
    if (!body || body->World()) return 0;
    body->AddRef();
    body->SetWorld(this);
    m_native->bodies.push_back(body);
    btRigidBody* b = body->Native()->body;
    m_native->world.addRigidBody(b);
    if (body->GetMotionType() == kPhysMotionBoxInertia || body->GetMotionType() == kPhysMotionSphereInertia) {
        if (activate) b->activate(true);
        else b->forceActivationState(ISLAND_SLEEPING);
    }
    return 1;
}

int PhysWorld::AddBodies(PhysRigidBody* const* bodies, int count, int activate) {
    int added = 0;
    for (int i = 0; i < count; ++i) added += AddBody(bodies[i], activate);
    return added;
}

int PhysWorld::RemoveBody(PhysRigidBody* body) {
    if (!body || body->World() != this) return 0;
    RemoveConstraintsOf(body);
    m_native->world.removeRigidBody(body->Native()->body);
    Erase(m_native->bodies, body);
    DropPairsOf(body);
    body->SetWorld(nullptr);
    int n = 0;
    PhysEntityListener* const* listeners = body->EntityListeners(&n);
    for (int i = 0; i < n; ++i) listeners[i]->EntityRemoved(body);
    body->Release();
    return 1;
}

int PhysWorld::RemoveBodies(PhysRigidBody* const* bodies, int count) {
    int removed = 0;
    for (int i = 0; i < count; ++i) removed += RemoveBody(bodies[i]);
    return removed;
}

void PhysWorld::DropPairsOf(PhysRigidBody* body) {
    std::vector<PhysPairKey> left;
    auto& vp = m_native->volumePairs;
    for (auto it = vp.begin(); it != vp.end();) {
        if (it->a == body || it->b == body) {
            left.push_back(*it);
            it = vp.erase(it);
        } else {
            ++it;
        }
    }
    std::vector<PhysWorldNative::ContactPair> gone;
    auto& cp = m_native->contactPairs;
    for (auto it = cp.begin(); it != cp.end();) {
        if (it->key.a == body || it->key.b == body) {
            gone.push_back(*it);
            it = cp.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& pair : gone) TellContactListeners(pair.event, false);
    for (const PhysPairKey& k : left) {
        auto* volume = const_cast<PhysRigidBody*>(k.a);
        auto* other = const_cast<PhysRigidBody*>(k.b);
        volume->Shape()->PhantomCallback()->PhantomLeave(volume, other);
    }
}

int PhysWorld::AddPhantom(PhysSimpleShapePhantom* phantom) {
    if (!phantom || phantom->World()) return 0;
    phantom->AddRef();
    phantom->SetWorld(this);
    m_native->phantoms.push_back(phantom);
    m_native->world.addCollisionObject(&phantom->NativePart()->ghost, btBroadphaseProxy::SensorTrigger,
                                       btBroadphaseProxy::AllFilter);
    PhysSyncProxyLeaf(phantom);
    return 1;
}

int PhysWorld::RemovePhantom(PhysSimpleShapePhantom* phantom) {
    if (!phantom || phantom->World() != this) return 0;
    m_native->world.removeCollisionObject(&phantom->NativePart()->ghost);
    Erase(m_native->phantoms, phantom);
    phantom->SetWorld(nullptr);
    PhysSyncProxyLeaf(phantom);
    phantom->Release();
    return 1;
}

int PhysWorld::AddPhantom(PhysAabbPhantom* phantom) {
    if (!phantom || phantom->World()) return 0;
    phantom->AddRef();
    phantom->SetWorld(this);
    m_native->aabbPhantoms.push_back(phantom);
    return 1;
}

int PhysWorld::RemovePhantom(PhysAabbPhantom* phantom) {
    if (!phantom || phantom->World() != this) return 0;
    Erase(m_native->aabbPhantoms, phantom);
    phantom->SetWorld(nullptr);
    phantom->Release();
    return 1;
}

void PhysWorld::UpdateCollisionFilterOnEntity(PhysRigidBody* body) {
    if (!body || body->World() != this) return;
    m_native->world.refreshBroadphaseProxy(body->Native()->body);
}

void PhysWorld::UpdateCollisionFilterOnPhantom(PhysSimpleShapePhantom* phantom) {
    if (!phantom || phantom->World() != this) return;
    m_native->world.refreshBroadphaseProxy(&phantom->NativePart()->ghost);
}

int PhysWorld::BodyCount() const { return int(m_native->bodies.size()); }

PhysRigidBody* PhysWorld::BodyAt(int i) const {
    return i >= 0 && i < BodyCount() ? m_native->bodies[size_t(i)] : nullptr;
}

int PhysWorld::PhantomCount() const { return int(m_native->phantoms.size()); }

int PhysWorld::Step(float dt) {
    if (!(dt > 0.0f) || !std::isfinite(dt)) return 0;
    PhysWorldNative& n = *m_native;
    // Keyframed bodies move by their own velocities; the world then derives the same velocities
    // from the move for the contacts it solves.
    for (PhysRigidBody* body : n.bodies) {
        if (body->GetMotionType() != kPhysMotionKeyframed) continue;
        btRigidBody* b = body->Native()->body;
        btTransform next;
        btTransformUtil::integrateTransform(b->getWorldTransform(), b->getLinearVelocity(), b->getAngularVelocity(), dt, next);
        b->setInterpolationWorldTransform(b->getWorldTransform());
        b->setWorldTransform(next);
    }
    PrepareConstraints(dt);
    n.world.stepSimulation(dt, 0, dt);
    CheckBrokenConstraints();
    const Vec3 lo = m_settings.broadPhaseMin, hi = m_settings.broadPhaseMax;
    std::vector<PhysRigidBody*> leaving;
    for (PhysRigidBody* body : n.bodies) {
        int32_t motion = body->GetMotionType();
        if (motion != kPhysMotionBoxInertia && motion != kPhysMotionSphereInertia) continue;
        btRigidBody* b = body->Native()->body;
        btVector3 v = b->getLinearVelocity();
        float maxV = body->GetMaxLinearVelocity();
        if (maxV > 0.0f && v.length2() > maxV * maxV) b->setLinearVelocity(v * (maxV / v.length()));
        btVector3 w = b->getAngularVelocity();
        if (body->m_maxAngular > 0.0f && w.length2() > body->m_maxAngular * body->m_maxAngular)
            b->setAngularVelocity(w * (body->m_maxAngular / w.length()));
        const btVector3& p = b->getWorldTransform().getOrigin();
        if (p.x() < lo.x || p.y() < lo.y || p.z() < lo.z || p.x() > hi.x || p.y() > hi.y || p.z() > hi.z) {
            if (body->m_leavesAtBorder) {
                leaving.push_back(body);
                continue;
            }
            if (!n.reportedBorder) PhysReportError("A body left the world's extent and was fixed where it is\n");
            n.reportedBorder = true;
            body->SetMotionType(kPhysMotionFixed, 0, 1);
        }
    }
    for (PhysRigidBody* body : leaving) RemoveBody(body);
    UpdatePhantomVolumes();
    ReportContacts();
    return 1;
}

// Bodies inside a phantom volume at the end of the step, found at their new places so that a body
// is reported in the step that moved it in; then the pairs of bodies with contact points.
void PhysWorld::UpdatePhantomVolumes() {
    PhysWorldNative& n = *m_native;
    std::vector<PhysPairKey> now;
    for (PhysRigidBody* volume : n.bodies) {
        if (!IsVolume(volume)) continue;
        btRigidBody* v = volume->Native()->body;
        btVector3 vlo, vhi;
        v->getCollisionShape()->getAabb(v->getWorldTransform(), vlo, vhi);
        for (PhysRigidBody* other : n.bodies) {
            int32_t motion = other->GetMotionType();
            if (other == volume || IsVolume(other) || motion == kPhysMotionFixed) continue;
            btRigidBody* o = other->Native()->body;
            if (m_filter && !m_filter->IsCollisionEnabled(volume->GetCollisionFilterInfo(), other->GetCollisionFilterInfo()))
                continue;
            btVector3 lo, hi;
            o->getCollisionShape()->getAabb(o->getWorldTransform(), lo, hi);
            if (!TestAabbAgainstAabb2(vlo, vhi, lo, hi)) continue;
            struct Inside : btCollisionWorld::ContactResultCallback {
                bool inside = false;
                btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int,
                                         const btCollisionObjectWrapper*, int, int) override {
                    inside |= cp.getDistance() <= 0.0f;
                    return 0;
                }
            } test;
            test.m_closestDistanceThreshold = 0.0f;
            n.world.contactPairTest(v, o, test);
            if (test.inside) now.push_back({volume, other});
        }
    }
    std::sort(now.begin(), now.end());
    std::vector<PhysPairKey> entered, left;
    std::set_difference(now.begin(), now.end(), n.volumePairs.begin(), n.volumePairs.end(), std::back_inserter(entered));
    std::set_difference(n.volumePairs.begin(), n.volumePairs.end(), now.begin(), now.end(), std::back_inserter(left));
    n.volumePairs.swap(now);
    for (const PhysPairKey& k : left) {
        auto* volume = const_cast<PhysRigidBody*>(k.a);
        volume->Shape()->PhantomCallback()->PhantomLeave(volume, const_cast<PhysRigidBody*>(k.b));
    }
    for (const PhysPairKey& k : entered) {
        auto* volume = const_cast<PhysRigidBody*>(k.a);
        volume->Shape()->PhantomCallback()->PhantomEnter(volume, const_cast<PhysRigidBody*>(k.b));
    }
}

// Both sides' listeners hear of a pair's contact, each with its own body first.
void PhysWorld::TellContactListeners(const PhysContactEvent& event, bool added) {
    for (int side = 0; side < 2; ++side) {
        PhysContactEvent e = event;
        if (!added) e.separatingVelocity = e.impulse = 0.0f;
        if (side == 1) {
            std::swap(e.bodies[0], e.bodies[1]);
            std::swap(e.shapeKeys[0], e.shapeKeys[1]);
            e.normal = MakeVec3(-e.normal.x, -e.normal.y, -e.normal.z);
        }
        int count = 0;
        PhysContactListener* const* listeners = e.bodies[0]->ContactListeners(&count);
        for (int i = 0; i < count; ++i) {
            if (added) listeners[i]->ContactPointAdded(e);
            else listeners[i]->ContactPointRemoved(e);
        }
    }
}

void PhysWorld::ReportContacts() {
    PhysWorldNative& n = *m_native;
    using ContactPair = PhysWorldNative::ContactPair;
    std::vector<ContactPair> now;
    btDispatcher* d = n.world.getDispatcher();
    for (int i = 0; i < d->getNumManifolds(); ++i) {
        btPersistentManifold* m = d->getManifoldByIndexInternal(i);
        if (m->getNumContacts() == 0) continue;
        PhysRigidBody* b0 = BodyOf(m->getBody0());
        PhysRigidBody* b1 = BodyOf(m->getBody1());
        if (!b0 || !b1 || IsVolume(b0) || IsVolume(b1)) continue;
        int l0 = 0, l1 = 0;
        b0->ContactListeners(&l0);
        b1->ContactListeners(&l1);
        if (!l0 && !l1) continue;
        const btManifoldPoint* deepest = &m->getContactPoint(0);
        for (int k = 1; k < m->getNumContacts(); ++k)
            if (m->getContactPoint(k).getDistance() < deepest->getDistance()) deepest = &m->getContactPoint(k);
        btRigidBody* r0 = b0->Native()->body;
        btRigidBody* r1 = b1->Native()->body;
        btVector3 at = deepest->getPositionWorldOnB();
        btVector3 normal = deepest->m_normalWorldOnB;
        btVector3 rel = r0->getVelocityInLocalPoint(at - r0->getCenterOfMassPosition()) -
                        r1->getVelocityInLocalPoint(at - r1->getCenterOfMassPosition());
        ContactPair pair;
        pair.key = b0->Serial() < b1->Serial() ? PhysPairKey{b0, b1} : PhysPairKey{b1, b0};
        PhysContactEvent& e = pair.event;
        e.bodies[0] = b0;
        e.bodies[1] = b1;
        e.shapeKeys[0] = deepest->m_index0;
        e.shapeKeys[1] = deepest->m_index1;
        e.position = FromBt(at);
        e.normal = FromBt(normal);
        e.separatingVelocity = rel.dot(normal);
        e.impulse = 0.0f;
        for (int k = 0; k < m->getNumContacts(); ++k) e.impulse += m->getContactPoint(k).getAppliedImpulse();
        now.push_back(pair);
        ReportPoints(m, b0, b1);
    }
    std::stable_sort(now.begin(), now.end());
    now.erase(std::unique(now.begin(), now.end(), [](const ContactPair& a, const ContactPair& b) { return a.key == b.key; }),
              now.end());
    std::vector<ContactPair> fresh, gone;
    std::set_difference(now.begin(), now.end(), n.contactPairs.begin(), n.contactPairs.end(), std::back_inserter(fresh));
    std::set_difference(n.contactPairs.begin(), n.contactPairs.end(), now.begin(), now.end(), std::back_inserter(gone));
    n.contactPairs.swap(now);
    for (const ContactPair& g : gone) TellContactListeners(g.event, false);
    for (const ContactPair& f : fresh) TellContactListeners(f.event, true);
}

// The point listeners of one manifold after a step: new points are added (and get their first
// callback), known ones take their new values and get a callback when their delay has run out, and
// each side's listeners see the manifold's points.
void PhysWorld::ReportPoints(btPersistentManifold* m, PhysRigidBody* b0, PhysRigidBody* b1) {
    PhysWorldNative& n = *m_native;
    btRigidBody* r0 = b0->Native()->body;
    btRigidBody* r1 = b1->Native()->body;
    auto found = n.manifoldRecords.find(m);
    PhysWorldNative::ManifoldRecord* contact = found == n.manifoldRecords.end() ? nullptr : &found->second;
    PhysContactPoint points[4];
    int count = 0;
    // The step has solved the contact already: a point's separating velocity is given as it was before the
    // solver's push (the manifold's impulse over the two bodies' inverse masses taken back out), so that the
    // first step of a landing sees the speed it landed with.
    float impulse = 0.0f;
    for (int k = 0; k < m->getNumContacts(); ++k) impulse += m->getContactPoint(k).getAppliedImpulse();
    const float inverseMass = r0->getInvMass() + r1->getInvMass();
    for (int k = 0; k < m->getNumContacts() && count < 4; ++k) {
        btManifoldPoint& mp = m->getContactPoint(k);
        btVector3 at = mp.getPositionWorldOnB();
        btVector3 rel = r0->getVelocityInLocalPoint(at - r0->getCenterOfMassPosition()) -
                        r1->getVelocityInLocalPoint(at - r1->getCenterOfMassPosition());
        if (!contact) {
            contact = &n.manifoldRecords[m];
            contact->bodies[0] = b0, contact->bodies[1] = b1;
        }
        PhysContactPoint& p = points[count++];
        p.bodies[0] = b0, p.bodies[1] = b1;
        p.position = FromBt(at);
        p.normal = FromBt(mp.m_normalWorldOnB);
        p.separatingVelocity = rel.dot(mp.m_normalWorldOnB) - impulse * inverseMass;
        p.distance = mp.getDistance();
        p.friction = PhysEncodeFriction(mp.m_combinedFriction);
        p.userData = &contact->userData;
        auto* rec = static_cast<PhysWorldNative::PointRecord*>(mp.m_userPersistentData);
        if (!rec) {
            rec = new PhysWorldNative::PointRecord{&n, m, contact, p, {0, 0}};
            ++contact->points;
            mp.m_userPersistentData = rec;
            TellPointListeners(p, PointCall::Added);
        }
        rec->last = p;
        // Each side's callback by its own body's delay.
        for (int side = 0; side < 2; ++side) {
            if (rec->countdown[side] > 0) {
                --rec->countdown[side];
                continue;
            }
            PhysRigidBody* own = side ? b1 : b0;
            rec->countdown[side] = own->GetContactPointCallbackDelay();
            PhysContactPoint q = p;
            if (side == 1) {
                std::swap(q.bodies[0], q.bodies[1]);
                q.normal = MakeVec3(-q.normal.x, -q.normal.y, -q.normal.z);
            }
            int lc = 0;
            PhysContactListener* const* listeners = own->ContactListeners(&lc);
            for (int i = 0; i < lc; ++i) listeners[i]->ContactPointCallback(q);
        }
    }
    for (int side = 0; side < 2 && count; ++side) {
        PhysRigidBody* own = side ? b1 : b0;
        int lc = 0;
        PhysContactListener* const* listeners = own->ContactListeners(&lc);
        if (!lc) continue;
        PhysContactPoint q[4];
        for (int k = 0; k < count; ++k) {
            q[k] = points[k];
            if (side == 1) {
                std::swap(q[k].bodies[0], q[k].bodies[1]);
                q[k].normal = MakeVec3(-q[k].normal.x, -q[k].normal.y, -q[k].normal.z);
            }
        }
        for (int i = 0; i < lc; ++i) listeners[i]->ContactProcess(q, count);
    }
}

// --- Queries -------------------------------------------------------------------------------

int PhysWorld::CastRay(const PhysRayInput& in, PhysRayCollector& collector) const {
    btVector3 from = ToBt(in.from), to = ToBt(in.to);
    if ((to - from).length2() < 1e-20f || !std::isfinite(from.length2()) || !std::isfinite(to.length2())) return 0;
    struct Policy : btDbvt::ICollide {
        PhysQueryObjects met;
        void Process(const btDbvtNode* leaf) override {
            auto* o = static_cast<btCollisionObject*>(static_cast<btDbvtProxy*>(leaf->data)->m_clientObject);
            if (BodyOf(o)) met.Add(o);
        }
    } policy;
    for (const btDbvt& set : m_native->broadphase.m_sets)
        if (set.m_root) btDbvt::rayTest(set.m_root, from, to, policy);
    policy.met.Sort();
    struct Visit {
        const PhysWorld* world;
        btTransform fromT, toT;
        uint32_t info;
        PhysRayCollector* collector;
        int hits = 0;
        void Process(btCollisionObject* o) {
            PhysRigidBody* body = BodyOf(o);
            if (!body || IsVolume(body)) return;
            const PhysGroupFilter* f = world->GetCollisionFilter();
            if (f && !f->IsCollisionEnabled(info, body->GetCollisionFilterInfo())) return;
            PhysRayResult cb;
            cb.collector = collector;
            cb.body = body;
            cb.object = o;
            cb.m_closestHitFraction = collector->EarlyOutFraction();
            btCollisionWorld::rayTestSingle(fromT, toT, o, RayShapeOf(body), o->getWorldTransform(), cb);
            hits += cb.hits;
        }
    } visit;
    visit.world = this;
    visit.fromT = btTransform(btQuaternion::getIdentity(), from);
    visit.toT = btTransform(btQuaternion::getIdentity(), to);
    visit.info = in.filterInfo;
    visit.collector = &collector;
    for (btCollisionObject* o : policy.met) visit.Process(o);
    return visit.hits;
}

int PhysWorld::LinearCast(PhysShape* shape, const PhysTransform& fromT, const Vec3& toP, uint32_t filterInfo,
                          PhysCastHit* out) const {
    // The closest hit: the collector form, each body asked only for hits nearer than the best so far.
    struct Closest : PhysCastCollector {
        void AddCastHit(const PhysCastHit& hit) override {
            if (has && hit.fraction >= best.fraction) return;
            best = hit;
            has = true;
        }
        float EarlyOutFraction() const override { return has ? best.fraction : 1.0f; }
        PhysCastHit best = {};
        bool has = false;
    } closest;
    LinearCast(shape, fromT, toP, filterInfo, closest);
    if (closest.has && out) *out = closest.best;
    return closest.has ? 1 : 0;
}

int PhysWorld::LinearCast(PhysShape* shape, const PhysTransform& fromT, const Vec3& toP, uint32_t filterInfo,
                          PhysCastCollector& collector) const {
    if (!IsConvex(shape) || shape->Type() == kPhysShapePhantomVolume) return 0;
    auto* cast = static_cast<btConvexShape*>(shape->Native()->shape);
    btTransform from = ToBt(fromT);
    btTransform to(from.getBasis(), ToBt(toP));
    btVector3 lo0, hi0, lo1, hi1;
    cast->getAabb(from, lo0, hi0);
    cast->getAabb(to, lo1, hi1);
    lo0.setMin(lo1);
    hi0.setMax(hi1);
    int count = 0;
    ForEachInBox(m_native->broadphase, lo0, hi0, [&](btCollisionObject* o) {
        PhysRigidBody* body = BodyOf(o);
        if (!body || IsVolume(body)) return;
        if (m_filter && !m_filter->IsCollisionEnabled(filterInfo, body->GetCollisionFilterInfo())) return;
        CastCallback cb;
        cb.object = o;
        cb.m_closestHitFraction = collector.EarlyOutFraction();
        btCollisionWorld::objectQuerySingle(cast, from, to, o, o->getCollisionShape(), o->getWorldTransform(), cb, 0.0f);
        if (!cb.has) return;
        cb.best.body = body;
        if (body->Shape()->Type() != kPhysShapeMesh && body->Shape()->Type() != kPhysShapeList) cb.best.shapeKey = -1;
        collector.AddCastHit(cb.best);
        ++count;
    });
    return count;
}

int PhysWorld::GetClosestPoints(PhysShape* shape, const PhysTransform& at, uint32_t filterInfo, float maxDistance,
                                PhysCdPointCollector& collector) const {
    if (!shape || shape->Type() == kPhysShapePhantomVolume || !(maxDistance >= 0.0f)) return 0;
    btCollisionObject query;
    query.setCollisionShape(shape->Native()->shape);
    query.setWorldTransform(ToBt(at));
    btVector3 lo, hi;
    shape->Native()->shape->getAabb(query.getWorldTransform(), lo, hi);
    btVector3 grow(maxDistance, maxDistance, maxDistance);
    int count = 0;
    std::lock_guard<std::mutex> lock(m_native->queryLock);
    ForEachInBox(m_native->broadphase, lo - grow, hi + grow, [&](btCollisionObject* o) {
        PhysRigidBody* body = BodyOf(o);
        if (!body || IsVolume(body)) return;
        if (m_filter && !m_filter->IsCollisionEnabled(filterInfo, body->GetCollisionFilterInfo())) return;
        PointCallback cb;
        cb.query = &query;
        cb.body = body;
        cb.collector = &collector;
        cb.m_closestDistanceThreshold = maxDistance;
        m_native->world.contactPairTest(&query, o, cb);
        count += cb.count;
    });
    return count;
}

namespace {

int IslandOf(const btCollisionObject& a, const btCollisionObject& b) {
    return a.getIslandTag() >= 0 ? a.getIslandTag() : b.getIslandTag();
}

}  // namespace

void PhysDynamicsWorld::solveConstraints(btContactSolverInfo& info) {
    btDispatcher* dispatcher = getDispatcher();
    m_constraintSolver->prepareSolve(getNumCollisionObjects(), dispatcher->getNumManifolds());
    // Puts whole islands to sleep or wakes them, and wakes what an awake keyframed body touches.
    m_islandManager->buildIslands(dispatcher, this);
    const btCollisionObjectArray& objects = getCollisionObjectArray();
    const int count = objects.size();
    m_islandIterations.assign(size_t(count), 0);
    auto iterationsOf = [&](int tag) { return tag >= 0 && tag < count ? m_islandIterations[size_t(tag)] : 0; };
    for (int i = 0; i < count; ++i) {
        const int tag = objects[i]->getIslandTag();
        if (tag >= 0 && tag < count && objects[i]->isActive()) m_islandIterations[size_t(tag)] = info.m_numIterations;
    }
    btTypedConstraint* const* joints = solveOrder.data();
    int jointCount = int(solveOrder.size());
    if (jointCount != m_constraints.size()) {
        // Joints that came in past the kit: the world's own order.
        joints = m_constraints.size() ? &m_constraints[0] : nullptr;
        jointCount = m_constraints.size();
    }
    for (int i = 0; i < jointCount; ++i) {
        const btTypedConstraint* c = joints[i];
        const int tag = IslandOf(c->getRigidBodyA(), c->getRigidBodyB());
        if (!iterationsOf(tag) || !c->isEnabled()) continue;
        m_islandIterations[size_t(tag)] = std::max(m_islandIterations[size_t(tag)], c->getOverrideNumSolverIterations());
    }
    m_groups.clear();
    for (int n : m_islandIterations)
        if (n && std::find(m_groups.begin(), m_groups.end(), n) == m_groups.end()) m_groups.push_back(n);
    std::sort(m_groups.begin(), m_groups.end());
    for (int n : m_groups) {
        m_groupBodies.resize(0);
        m_groupManifolds.resize(0);
        m_groupJoints.resize(0);
        for (int i = 0; i < count; ++i)
            if (iterationsOf(objects[i]->getIslandTag()) == n) m_groupBodies.push_back(objects[i]);
        for (int i = 0; i < dispatcher->getNumManifolds(); ++i) {
            btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
            const btCollisionObject* a = m->getBody0();
            const btCollisionObject* b = m->getBody1();
            if (a->getActivationState() == ISLAND_SLEEPING && b->getActivationState() == ISLAND_SLEEPING) continue;
            if (iterationsOf(IslandOf(*a, *b)) != n || !dispatcher->needsResponse(a, b)) continue;
            m_groupManifolds.push_back(m);
        }
        for (int i = 0; i < jointCount; ++i)
            if (iterationsOf(IslandOf(joints[i]->getRigidBodyA(), joints[i]->getRigidBodyB())) == n)
                m_groupJoints.push_back(joints[i]);
        m_constraintSolver->solveGroup(m_groupBodies.size() ? &m_groupBodies[0] : nullptr, m_groupBodies.size(),
                                       m_groupManifolds.size() ? &m_groupManifolds[0] : nullptr, m_groupManifolds.size(),
                                       m_groupJoints.size() ? &m_groupJoints[0] : nullptr, m_groupJoints.size(), info,
                                       m_debugDrawer, dispatcher);
    }
    m_constraintSolver->allSolved(info, m_debugDrawer);
}

void PhysOrderedDispatcher::OrderManifolds() {
    const int n = m_manifoldsPtr.size();
    if (n < 2) return;
    btPersistentManifold** m = &m_manifoldsPtr[0];
    std::stable_sort(m, m + n, ManifoldOrder);
    // A manifold's index is where the dispatcher finds it when it releases it.
    for (int i = 0; i < n; ++i) m[i]->m_index1a = i;
}

std::vector<uint64_t> PhysWorld::BroadPhaseState() const {
    const btDbvtBroadphase& bp = m_native->broadphase;
    std::vector<uint64_t> out;
    for (int s = 0; s <= btDbvtBroadphase::STAGECOUNT; ++s) {
        for (const btDbvtProxy* p = bp.m_stageRoots[s]; p; p = p->links[1]) {
            out.push_back(uint64_t(uint32_t(p->m_uniqueId)));
            for (const btVector3* v : {&p->m_aabbMin, &p->m_aabbMax})
                for (int k = 0; k < 3; ++k) {
                    uint32_t bits;
                    std::memcpy(&bits, &(*v)[k], sizeof bits);
                    out.push_back(bits);
                }
        }
        out.push_back(~uint64_t(0));
    }
    out.push_back(bp.m_updates_done);
    return out;
}
