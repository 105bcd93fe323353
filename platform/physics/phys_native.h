#pragma once
// Inside the stand-in only: the Bullet objects behind the kit's types.
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>

#include <algorithm>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "platform/physics/phys_phantoms.h"
#include "platform/physics/phys_world.h"

inline btVector3 ToBt(const Vec3& v) { return btVector3(v.x, v.y, v.z); }
inline btQuaternion ToBt(const Vec4& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline btTransform ToBt(const PhysTransform& t) { return btTransform(ToBt(t.rotation), ToBt(t.position)); }
inline Vec3 FromBt(const btVector3& v) { return MakeVec3(v.x(), v.y(), v.z()); }
inline Vec4 FromBt(const btQuaternion& q) { return Vec4{q.x(), q.y(), q.z(), q.w()}; }
inline PhysTransform FromBt(const btTransform& t) { return PhysTransform{FromBt(t.getOrigin()), FromBt(t.getRotation())}; }

struct PhysShapeNative {
    btCollisionShape* shape = nullptr;
    // Meshes own their triangles.
    std::vector<btVector3> meshVertices;
    std::vector<int32_t> meshIndices;
    btTriangleIndexVertexArray* meshArray = nullptr;
    btTriangleInfoMap* weldInfo = nullptr;
    // Compound shapes own their children.
    btCollisionShape* child = nullptr;
    // Shapes a convex translate or a list is made of, one reference each.
    std::vector<PhysShape*> parts;
    // Rays meet a convex translate without its convex radius, which their callers pull the hit
    // back by; owned, null where rays meet the shape itself.
    btCollisionShape* rayShape = nullptr;
    float volume = 0.0f;
};

struct PhysBodyNative {
    btRigidBody* body = nullptr;
    // The last transform RepeatTransform built and the bits of the place and turn it was built from: the
    // same bits build the same transform, so a point re-placed each step skips the turn's normalising.
    bool repeatKept = false;
    float repeatFrom[7] = {};
    btTransform repeatBuilt;
    // What the last broad-phase update of that transform left: the world, shape and contact threshold it
    // was made with, the bounds it gave the proxy and the padded bounds its leaf was found to hold. A repeat
    // that finds them all unchanged gives the proxy those bounds again.
    bool repeatUpdateKept = false;
    const void* repeatWorld = nullptr;
    const btCollisionShape* repeatShape = nullptr;
    btScalar repeatThreshold = 0;
    btVector3 repeatSetMin, repeatSetMax;
    btDbvtVolume repeatPadded;
};

class PhysCharacterProxy;

struct PhysSimpleShapePhantom::Native {
    btPairCachingGhostObject ghost;
    // The character proxy that moves this phantom, if any, and its leaf in the world's tree of
    // proxy phantoms (there while both the proxy and the world are).
    std::atomic<PhysCharacterProxy*> proxy{nullptr};
    btDbvt* proxyTree = nullptr;
    btDbvtNode* proxyLeaf = nullptr;
};

// Marks the ghosts of the kit's shape phantoms among other ghosts in the same broad phase.
constexpr int kPhysShapePhantomTag = 0x5048;

// A shape phantom's wrapper from its Bullet object; null for bodies and foreign ghosts.
inline PhysSimpleShapePhantom* ShapePhantomOf(const btCollisionObject* o) {
    return o && o->getInternalType() == btCollisionObject::CO_GHOST_OBJECT && o->getUserIndex2() == kPhysShapePhantomTag
               ? static_cast<PhysSimpleShapePhantom*>(o->getUserPointer())
               : nullptr;
}

// A body's wrapper from its Bullet object; null for ghosts and foreign objects.
inline PhysRigidBody* BodyOf(const btCollisionObject* o) {
    return o && o->getInternalType() == btCollisionObject::CO_RIGID_BODY ? static_cast<PhysRigidBody*>(o->getUserPointer())
                                                                          : nullptr;
}
// The filter info of a body or phantom, kept in the Bullet object's user index.
inline uint32_t FilterInfoOf(const btCollisionObject* o) { return uint32_t(o->getUserIndex()); }

// The shape a ray meets on a body.
inline const btCollisionShape* RayShapeOf(const PhysRigidBody* body) {
    const PhysShapeNative* n = body->Shape()->Native();
    return n->rayShape ? n->rayShape : n->shape;
}

// Hands the hits of one body's ray test to a kit collector, bounded by its early out.
struct PhysRayResult : btCollisionWorld::RayResultCallback {
    PhysRayCollector* collector;
    PhysRigidBody* body;
    const btCollisionObject* object;
    int hits = 0;
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal : object->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        PhysRayHit hit;
        hit.fraction = r.m_hitFraction;
        hit.normal = FromBt(n.length2() > 0 ? n.normalized() : n);
        hit.body = body;
        hit.shapeKey = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        collector->AddRayHit(hit);
        ++hits;
        m_closestHitFraction = collector->EarlyOutFraction();
        return m_closestHitFraction;
    }
};

// A pair of bodies, ordered by the bodies' serials so that events go out in the same order on every run.
struct PhysPairKey {
    const PhysRigidBody* a;
    const PhysRigidBody* b;
    bool operator<(const PhysPairKey& o) const {
        return a->Serial() < o.a->Serial() || (a == o.a && b->Serial() < o.b->Serial());
    }
    bool operator==(const PhysPairKey& o) const { return a == o.a && b == o.b; }
};

// The order in which a query meets the objects of the broad phase. The trees' shapes follow the timing of
// insertions and of their incremental optimisation, so their traversal order differs between runs; queries hand
// objects on by their bounds instead (then by serial), so that whatever depends on the order of results (a proxy's
// planes, the first of equal hits) is the same on every run.
inline bool PhysQueryOrder(const btCollisionObject* x, const btCollisionObject* y) {
    const btBroadphaseProxy* p = x->getBroadphaseHandle();
    const btBroadphaseProxy* q = y->getBroadphaseHandle();
    if (p && q) {
        for (int i = 0; i < 3; ++i)
            if (p->m_aabbMin[i] != q->m_aabbMin[i]) return p->m_aabbMin[i] < q->m_aabbMin[i];
        for (int i = 0; i < 3; ++i)
            if (p->m_aabbMax[i] != q->m_aabbMax[i]) return p->m_aabbMax[i] < q->m_aabbMax[i];
    }
    const PhysRigidBody* a = BodyOf(x);
    const PhysRigidBody* b = BodyOf(y);
    if (a && b) return a->Serial() < b->Serial();
    if (a || b) return a != nullptr;
    return p && q ? p->m_uniqueId < q->m_uniqueId : x < y;
}

// The objects a query met, handed on in the query order: the usual handful without an allocation, which casts from
// several threads at once would otherwise contend for.
class PhysQueryObjects {
public:
    void Add(btCollisionObject* o) {
        if (m_count < kInline && m_heap.empty()) {
            m_inline[m_count++] = o;
            return;
        }
        if (m_heap.empty()) m_heap.assign(m_inline, m_inline + m_count);
        m_heap.push_back(o);
        ++m_count;
    }
    void Sort() { std::sort(begin(), end(), PhysQueryOrder); }
    btCollisionObject** begin() { return m_heap.empty() ? m_inline : m_heap.data(); }
    btCollisionObject** end() { return begin() + m_count; }

private:
    static constexpr int kInline = 64;
    btCollisionObject* m_inline[kInline];
    std::vector<btCollisionObject*> m_heap;
    int m_count = 0;
};

// Calls f(leaf) for every leaf of the tree whose bounds meet the box, as the tree's own box walk finds them but in
// no set order (callers sort what they gather). A node's bounds are tested on the three axes at once, one branch a
// node rather than one an axis: the walks of the world's queries pass many nodes for each leaf they meet.
template <class F>
inline void PhysForEachLeafInBox(const btDbvt& tree, const btDbvtVolume& box, F&& f) {
    if (!tree.m_root) return;
#if defined(__SSE__)
    const __m128 lo = _mm_loadu_ps(&box.Mins().m_floats[0]);
    const __m128 hi = _mm_loadu_ps(&box.Maxs().m_floats[0]);
    auto meets = [&](const btDbvtVolume& v) {
        // As Bullet's test: closed on every axis, false where a bound is not a number. The fourth lane is not a bound.
        const __m128 in = _mm_and_ps(_mm_cmple_ps(_mm_loadu_ps(&v.Mins().m_floats[0]), hi),
                                     _mm_cmpge_ps(_mm_loadu_ps(&v.Maxs().m_floats[0]), lo));
        return (_mm_movemask_ps(in) & 7) == 7;
    };
#else
    auto meets = [&](const btDbvtVolume& v) { return Intersect(v, box); };
#endif
    // A depth-first walk holds at most the tree's depth plus one nodes; deeper trees spill to the heap.
    constexpr int kInline = 128;
    const btDbvtNode* inlineStack[kInline];
    std::vector<const btDbvtNode*> spill;
    int top = 0;
    inlineStack[top++] = tree.m_root;
    while (top > 0 || !spill.empty()) {
        const btDbvtNode* n;
        if (!spill.empty()) {
            n = spill.back();
            spill.pop_back();
        } else {
            n = inlineStack[--top];
        }
        if (!meets(n->volume)) continue;
        if (n->isleaf()) {
            f(n);
        } else if (top + 2 <= kInline && spill.empty()) {
            inlineStack[top++] = n->childs[0];
            inlineStack[top++] = n->childs[1];
        } else {
            spill.push_back(n->childs[0]);
            spill.push_back(n->childs[1]);
        }
    }
}

// The solver meets contacts in the dispatcher's manifold order, which is the order in which the broad phase found
// the pairs: it follows the trees' shapes, and so the history of insertions, not the scene. After each narrow phase
// the manifolds are put in the query order of their bodies (then by their first point), so that a body touching two
// others at once comes out the same on every run.
class PhysOrderedDispatcher : public btCollisionDispatcher {
public:
    using btCollisionDispatcher::btCollisionDispatcher;
    void OrderManifolds();
};

// Bullet solves the awake islands in batches of a least size, each batch's contacts and joints sorted by island with
// an unstable sort, and a joint's own iteration count raises every contact of its batch; the island tags follow the
// bodies' world indices and the batches the islands' order, so a body's result followed the world's history. Here
// the awake islands are solved in groups of equal iteration count (their joints' highest, or the world's), each
// group's contacts in the dispatcher's order and its joints in the kit's solve order.
class PhysDynamicsWorld : public btDiscreteDynamicsWorld {
public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
    void performDiscreteCollisionDetection() override {
        btDiscreteDynamicsWorld::performDiscreteCollisionDetection();
        static_cast<PhysOrderedDispatcher*>(getDispatcher())->OrderManifolds();
    }
    void solveConstraints(btContactSolverInfo& info) override;
    // Bullet's swept collision asks the pair filter, as (other body, swept body), whether a swept body may stop
    // on another; these two passes (the contacts found ahead of the swept bodies, and their stop where a sweep
    // meets a body) are the only askers while they run, so the filter knows it is a sweep.
    void createPredictiveContacts(btScalar dt) override {
        sweeping = true;
        btDiscreteDynamicsWorld::createPredictiveContacts(dt);
        sweeping = false;
    }
    void integrateTransforms(btScalar dt) override {
        sweeping = true;
        btDiscreteDynamicsWorld::integrateTransforms(dt);
        sweeping = false;
    }
    bool sweeping = false;
    // Every joint of the world in the order the solver takes them, set before each step.
    std::vector<btTypedConstraint*> solveOrder;

private:
    // Per island tag: the iterations its group is solved with, 0 while it sleeps. Then the step's groups.
    std::vector<int> m_islandIterations;
    std::vector<int> m_groups;
    btAlignedObjectArray<btCollisionObject*> m_groupBodies;
    btAlignedObjectArray<btPersistentManifold*> m_groupManifolds;
    btAlignedObjectArray<btTypedConstraint*> m_groupJoints;
};

struct PhysWorldNative {
    btDefaultCollisionConfiguration config;
    PhysOrderedDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    PhysDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    btGhostPairCallback ghostCallback;
    struct Filter : btOverlapFilterCallback {
        PhysWorld* owner = nullptr;
        bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override;
    } filter;
    // Bodies in insertion order (the world's body index) and phantoms.
    std::vector<PhysRigidBody*> bodies;
    std::vector<PhysSimpleShapePhantom*> phantoms;
    std::vector<PhysAabbPhantom*> aabbPhantoms;
    // Constraint instances in insertion order and the world's constraint listeners.
    std::vector<PhysConstraintInstance*> constraints;
    std::vector<PhysConstraintListener*> constraintListeners;
    // Pairs overlapping a phantom volume after the last step (volume body, other body), sorted.
    std::vector<PhysPairKey> volumePairs;
    // Pairs in contact after the last step, sorted by key, each with its last contact (bodies[0]
    // is the manifold's first body).
    struct ContactPair {
        PhysPairKey key;
        PhysContactEvent event;
        bool operator<(const ContactPair& o) const { return key < o.key; }
    };
    std::vector<ContactPair> contactPairs;
    // The point listeners' records: one per manifold that has points a listener heard of, one per
    // such point (kept in the point's persistent user data; Bullet frees it through its destroyed
    // callback when the manifold drops the point).
    struct ManifoldRecord {
        PhysRigidBody* bodies[2];
        void* userData = nullptr;
        int points = 0;
        int countdown = 0;  // steps to the next contact-point callback
    };
    struct PointRecord {
        PhysWorldNative* world;
        const btPersistentManifold* manifold;
        ManifoldRecord* contact;
        PhysContactPoint last;  // as last reported, bodies[0] the manifold's first body
        int countdown[2];       // steps to each side's next contact-point callback
    };
    std::map<const btPersistentManifold*, ManifoldRecord> manifoldRecords;
    bool dying = false;
    // The phantoms of character proxies by their shapes' bounds, which proxies meet each other through:
    // phantoms never pair in the broad phase, and the broad phase's trees also hold every body.
    btDbvt proxyTree;
    // Queries that run the narrow phase share the dispatcher's pools.
    mutable std::mutex queryLock;
    bool reportedBorder = false;
};

// Puts the phantom's leaf in its world's tree of proxy phantoms at its present bounds, or takes it
// out when the phantom has left the world or moves no proxy. The writer's thread only.
inline void PhysSyncProxyLeaf(PhysSimpleShapePhantom* phantom) {
    PhysSimpleShapePhantom::Native& n = *phantom->NativePart();
    btDbvt* tree = phantom->World() && n.proxy.load(std::memory_order_acquire) ? &phantom->World()->Native()->proxyTree
                                                                               : nullptr;
    if (n.proxyLeaf && n.proxyTree != tree) {
        n.proxyTree->remove(n.proxyLeaf);
        n.proxyLeaf = nullptr;
        n.proxyTree = nullptr;
    }
    if (!tree) return;
    btVector3 lo, hi;
    n.ghost.getCollisionShape()->getAabb(n.ghost.getWorldTransform(), lo, hi);
    btDbvtVolume volume = btDbvtVolume::FromMM(lo, hi);
    if (n.proxyLeaf) {
        // Leaves are kept a little larger than their phantoms, so that a walking proxy's leaf moves
        // every few steps rather than every step; queries test the phantom's own bounds besides.
        tree->update(n.proxyLeaf, volume, 0.1f);
    } else {
        n.proxyTree = tree;
        n.proxyLeaf = tree->insert(volume, phantom);
    }
}
