#include "platform/physics/phys_proxy.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/physics/phys_native.h"

namespace {

std::atomic<int32_t> s_liveProxies{0};

// Planes a little beyond the kept distance stay in the manifold, so that a proxy resting at that
// distance keeps its contacts against rounding.
constexpr float kContactSlack = 0.01f;
// The first cast of a step and up to four re-solves at new hits.
constexpr int kMaxCasts = 5;
constexpr float kEpsilon = 1e-4f;
// Planes closer than this in direction are one plane to the solver.
constexpr float kSameDirection = 0.999f;
// How many times the pushes of the surfaces together the velocity leaving them may take before they count as a squeeze.
constexpr float kSqueezeRatio = 4.0f;
// Boxes of the broad-phase cull of other proxies grow by this much beyond what a query can reach,
// so that rounding in the narrow phase never drops a phantom it would have met.
constexpr float kCullSlack = 0.02f;

bool ProxyFinite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool ProxyFinite(float f) { return std::isfinite(f); }

bool IsDynamic(const PhysRigidBody* b) {
    return b && (b->GetMotionType() == kPhysMotionBoxInertia || b->GetMotionType() == kPhysMotionSphereInertia);
}

// A loose body too light to hold the proxy up: pushed, never a plane of its solver.
bool IsLight(const PhysRigidBody* b, float lightMass) {
    return lightMass > 0.0f && IsDynamic(b) && b->GetMass() <= lightMass;
}

PhysCharacterProxy* ProxyOf(const PhysSimpleShapePhantom* phantom) {
    return phantom ? phantom->NativePart()->proxy.load(std::memory_order_acquire) : nullptr;
}

// The phantom as the proxy uses it: its shape, place and filter info, and the world's queries at
// it. Bodies come from the world's queries; the phantoms of other proxies are met here directly.
struct ProxyPhantom {
    static PhysTransform Transform(const PhysSimpleShapePhantom* p) { return p->GetTransform(); }
    static void Place(PhysSimpleShapePhantom* p, const Vec3& at) { p->SetPosition(at); }

    // Other proxies' phantoms in the same world whose bounds meet the box and that the filter lets
    // meet this one, in the query order.
    static void Others(const PhysSimpleShapePhantom* p, btVector3 lo, btVector3 hi, PhysQueryObjects& out) {
        const btDbvt& tree = p->World()->Native()->proxyTree;
        const PhysGroupFilter* filter = p->World()->GetCollisionFilter();
        btVector3 slack(kCullSlack, kCullSlack, kCullSlack);
        lo -= slack;
        hi += slack;
        PhysForEachLeafInBox(tree, btDbvtVolume::FromMM(lo, hi), [&](const btDbvtNode* leaf) {
            auto* q = static_cast<PhysSimpleShapePhantom*>(leaf->data);
            if (q == p) return;
            const btBroadphaseProxy* bounds = q->NativePart()->ghost.getBroadphaseHandle();
            if (!bounds || !TestAabbAgainstAabb2(lo, hi, bounds->m_aabbMin, bounds->m_aabbMax)) return;
            if (filter && !filter->IsCollisionEnabled(p->GetCollisionFilterInfo(), q->GetCollisionFilterInfo())) return;
            out.Add(&q->NativePart()->ghost);
        });
        // In the query order, not the order the tree hands them on in.
        out.Sort();
    }

    static PhysProxyContact Contact(const PhysSimpleShapePhantom* self, const PhysCdPoint& c, PhysSimpleShapePhantom* other) {
        PhysProxyContact k;
        k.position = c.position;
        k.normal = c.normal;
        k.distance = c.distance;
        k.sides[0] = {nullptr, const_cast<PhysSimpleShapePhantom*>(self), -1};
        k.sides[1] = {c.body, other, c.shapeKey};
        return k;
    }

    // Contact points of the phantom's shape placed at `at` within maxDistance.
    static void Points(const PhysSimpleShapePhantom* p, const PhysTransform& at, float maxDistance,
                       std::vector<PhysProxyContact>& out) {
        // The narrow phase also reports points out to the world's contact tolerance: kept only within reach.
        struct Into : PhysCdPointCollector {
            const PhysSimpleShapePhantom* self;
            std::vector<PhysProxyContact>* out;
            float reach;
            void AddCdPoint(const PhysCdPoint& c) override {
                if (c.distance <= reach) out->push_back(Contact(self, c, nullptr));
            }
        } into;
        into.self = p;
        into.out = &out;
        into.reach = maxDistance;
        PhysWorld* world = p->World();
        world->GetClosestPoints(p->Shape(), at, p->GetCollisionFilterInfo(), maxDistance, into);
        btCollisionObject query;
        query.setCollisionShape(p->Shape()->Native()->shape);
        query.setWorldTransform(ToBt(at));
        btVector3 lo, hi, grow(maxDistance, maxDistance, maxDistance);
        query.getCollisionShape()->getAabb(query.getWorldTransform(), lo, hi);
        PhysQueryObjects others;
        Others(p, lo - grow, hi + grow, others);
        if (others.begin() == others.end()) return;
        PhysWorldNative& n = *world->Native();
        std::lock_guard<std::mutex> lock(n.queryLock);
        for (btCollisionObject* g : others) {
            PhysSimpleShapePhantom* q = ShapePhantomOf(g);
            struct Cb : btCollisionWorld::ContactResultCallback {
                const btCollisionObject* query;
                const PhysSimpleShapePhantom* self;
                PhysSimpleShapePhantom* other;
                std::vector<PhysProxyContact>* out;
                btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                                         const btCollisionObjectWrapper*, int, int) override {
                    if (cp.getDistance() > m_closestDistanceThreshold) return 0;
                    bool queryIsA = w0->getCollisionObject() == query;
                    PhysCdPoint c;
                    c.position = FromBt(queryIsA ? cp.getPositionWorldOnB() : cp.getPositionWorldOnA());
                    c.normal = FromBt(queryIsA ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB);
                    c.distance = cp.getDistance();
                    c.body = nullptr;
                    out->push_back(Contact(self, c, other));
                    return 0;
                }
            } cb;
            cb.query = &query;
            cb.self = p;
            cb.other = q;
            cb.out = &out;
            cb.m_closestDistanceThreshold = maxDistance;
            n.world.contactPairTest(&query, g, cb);
        }
    }

    struct Hit {
        float fraction;
        PhysProxyContact contact;
    };

    // The first hit on every body and proxy phantom of the shape moved from `at` to `to`.
    static void Cast(const PhysSimpleShapePhantom* p, const PhysTransform& at, const Vec3& to, std::vector<Hit>& out) {
        struct Into : PhysCastCollector {
            const PhysSimpleShapePhantom* self;
            std::vector<Hit>* out;
            void AddCastHit(const PhysCastHit& h) override {
                PhysCdPoint c = {h.position, h.normal, 0.0f, h.body, h.shapeKey};
                out->push_back({h.fraction, Contact(self, c, nullptr)});
            }
        } into;
        into.self = p;
        into.out = &out;
        PhysWorld* world = p->World();
        world->LinearCast(p->Shape(), at, to, p->GetCollisionFilterInfo(), into);
        btCollisionShape* shape = p->Shape()->Native()->shape;
        if (!shape->isConvex()) return;
        btTransform from = ToBt(at);
        btTransform end(from.getBasis(), ToBt(to));
        btVector3 lo, hi, lo1, hi1;
        shape->getAabb(from, lo, hi);
        shape->getAabb(end, lo1, hi1);
        lo.setMin(lo1);
        hi.setMax(hi1);
        PhysQueryObjects others;
        Others(p, lo, hi, others);
        for (btCollisionObject* g : others) {
            PhysSimpleShapePhantom* q = ShapePhantomOf(g);
            struct Cb : btCollisionWorld::ConvexResultCallback {
                bool has = false;
                PhysCdPoint c = {};
                float fraction = 1.0f;
                btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool) override {
                    if (has && r.m_hitFraction >= fraction) return m_closestHitFraction;
                    has = true;
                    fraction = r.m_hitFraction;
                    c.position = FromBt(r.m_hitPointLocal);
                    c.normal = FromBt(r.m_hitNormalLocal);
                    m_closestHitFraction = r.m_hitFraction;
                    return r.m_hitFraction;
                }
            } cb;
            btCollisionWorld::objectQuerySingle(static_cast<btConvexShape*>(shape), from, end, g, g->getCollisionShape(),
                                                g->getWorldTransform(), cb, 0.0f);
            if (cb.has) out.push_back({cb.fraction, Contact(p, cb.c, q)});
        }
    }
};

// The manifold keeps what it touches alive until its removal has been reported.
void Hold(const PhysProxyContact& c) {
    if (c.sides[1].body) c.sides[1].body->AddRef();
    if (c.sides[1].phantom) c.sides[1].phantom->AddRef();
}

void Drop(const PhysProxyContact& c) {
    if (c.sides[1].body) c.sides[1].body->Release();
    if (c.sides[1].phantom) c.sides[1].phantom->Release();
}

bool SameKey(const PhysProxyContact& a, const PhysProxyContact& b) {
    return a.sides[1].body == b.sides[1].body && a.sides[1].phantom == b.sides[1].phantom &&
           a.sides[1].shapeKey == b.sides[1].shapeKey;
}

// One point per touched sub-shape: the deepest.
void MergeByKey(std::vector<PhysProxyContact>& points) {
    auto kept = points.begin();
    for (auto at = points.begin(); at != points.end(); ++at) {
        const PhysProxyContact c = *at;
        auto it = std::find_if(points.begin(), kept, [&](const PhysProxyContact& o) { return SameKey(o, c); });
        if (it == kept) *kept++ = c;
        else if (c.distance < it->distance) *it = c;
    }
    points.erase(kept, points.end());
}

// The velocity of what side 1 of a contact belongs to, at the contact point.
Vec3 SurfaceVelocity(const PhysProxyContact& c) {
    if (PhysRigidBody* b = c.sides[1].body) {
        if (b->GetMotionType() == kPhysMotionFixed) return MakeVec3(0, 0, 0);
        Vec3 r = Vec3Sub(c.position, b->GetCenterOfMassWorld());
        return Vec3Add(b->GetLinearVelocity(), Vec3Cross(b->GetAngularVelocity(), r));
    }
    // Another proxy is followed when it moves away but never pushes: two proxies walking into each
    // other would otherwise hand each other their velocities.
    if (PhysCharacterProxy* other = ProxyOf(c.sides[1].phantom)) {
        Vec3 v = other->GetLinearVelocity();
        float towards = Vec3Dot(v, c.normal);
        return towards > 0.0f ? Vec3Sub(v, Vec3Scale(c.normal, towards)) : v;
    }
    return MakeVec3(0, 0, 0);
}

struct Bound {
    Vec3 n;
    float s;  // v . n >= s
};

bool Feasible(const Vec3& v, const std::vector<Bound>& bounds) {
    for (const Bound& b : bounds)
        if (Vec3Dot(v, b.n) < b.s - kEpsilon) return false;
    return ProxyFinite(v);
}

// The velocity nearest to `wanted` that keeps every bound: the best feasible point over every set
// of at most three active bounds (the optimum of this small problem is one of them). `squeezedOut` tells when the
// answer is the squeezed push below, which keeps no bound on purpose.
Vec3 SolveBoundSet(const Vec3& wanted, const std::vector<Bound>& bounds, bool& squeezedOut) {
    squeezedOut = false;
    if (Feasible(wanted, bounds)) return wanted;
    Vec3 best = MakeVec3(0, 0, 0);
    float bestCost = 3.40282e+38f;
    // Only a nearer candidate can win, so the feasibility test is left for those.
    auto consider = [&](const Vec3& v) {
        float cost = Vec3DistanceSquared(v, wanted);
        if (!(cost < bestCost) || !Feasible(v, bounds)) return;
        bestCost = cost, best = v;
    };
    size_t n = bounds.size();
    for (size_t i = 0; i < n; ++i) {
        float r = bounds[i].s - Vec3Dot(wanted, bounds[i].n);
        if (r > 0.0f) consider(Vec3Add(wanted, Vec3Scale(bounds[i].n, r)));
    }
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            const Vec3 &a = bounds[i].n, &b = bounds[j].n;
            float c = Vec3Dot(a, b), det = 1.0f - c * c;
            if (det < 1e-6f) continue;
            float ra = bounds[i].s - Vec3Dot(wanted, a), rb = bounds[j].s - Vec3Dot(wanted, b);
            float x = (ra - c * rb) / det, y = (rb - c * ra) / det;
            consider(Vec3Add(wanted, Vec3Add(Vec3Scale(a, x), Vec3Scale(b, y))));
        }
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            for (size_t k = j + 1; k < n; ++k) {
                const Vec3 &a = bounds[i].n, &b = bounds[j].n, &c = bounds[k].n;
                Vec3 bc = Vec3Cross(b, c), ca = Vec3Cross(c, a), ab = Vec3Cross(a, b);
                float det = Vec3Dot(a, bc);
                if (std::fabs(det) < 1e-6f) continue;
                Vec3 v = Vec3Add(Vec3Add(Vec3Scale(bc, bounds[i].s), Vec3Scale(ca, bounds[j].s)), Vec3Scale(ab, bounds[k].s));
                consider(Vec3Scale(v, 1.0f / det));
            }
    // Surfaces closing on the proxy from nearly opposite sides (a floor and a body pressing from above, two bodies
    // from either side): leaving them all at once can take many times their pushes together, along the narrow gap
    // between them, and shot the proxy out through what lay beyond in one step. Squeezed so (for two equal pushes,
    // normals over 165 degrees apart), it takes their pushes as forces add, and no more.
    float push = 0.0f;
    Vec3 pushed = wanted;
    for (const Bound& b : bounds) {
        const float r = b.s - Vec3Dot(wanted, b.n);
        if (r > 0.0f) push += r, pushed = Vec3Add(pushed, Vec3Scale(b.n, r));
    }
    // Bounds no velocity keeps leave it standing.
    const bool squeezed = bestCost < 3.40282e+38f && bestCost > kSqueezeRatio * kSqueezeRatio * push * push + kEpsilon;
    if (squeezed && ProxyFinite(pushed)) {
        squeezedOut = true;
        return pushed;
    }
    return best;
}

// SolveBoundSet over the bounds with each near-parallel pair merged, in place: the tighter one stands for both. Where
// the answer breaks a merged-away bound (a step's edge met by two pieces a couple of degrees apart: the slide along
// the one kept runs into the other, and every cast of the step stops at once), it is solved over them all.
Vec3 SolveBounds(const Vec3& wanted, std::vector<Bound>& bounds) {
    thread_local std::vector<Bound> all;
    all = bounds;
    bool merged = false;
    for (size_t i = 0; i < bounds.size(); ++i)
        for (size_t j = i + 1; j < bounds.size();) {
            if (Vec3Dot(bounds[i].n, bounds[j].n) > kSameDirection) {
                bounds[i].s = std::max(bounds[i].s, bounds[j].s);
                bounds.erase(bounds.begin() + long(j));
                merged = true;
            } else {
                ++j;
            }
        }
    bool squeezed = false;
    const Vec3 v = SolveBoundSet(wanted, bounds, squeezed);
    if (!merged || squeezed || Feasible(v, all)) return v;
    return SolveBoundSet(wanted, all, squeezed);
}

// The lists of one integration or support check, kept on each thread between calls so that a warm
// step allocates nothing. A call made from inside another on the same thread (a listener checking
// a proxy) takes lists of its own.
struct ProxyScratch {
    std::vector<PhysProxyContact> points, ahead, old, castReported;
    std::vector<PhysProxyPlane> planes;
    std::vector<Bound> bounds;
    std::vector<ProxyPhantom::Hit> hits;
};

class ScratchLease {
public:
    ScratchLease() {
        if (t_pool.size() <= t_depth) t_pool.push_back(std::make_unique<ProxyScratch>());
        m_scratch = t_pool[t_depth++].get();
        m_scratch->points.clear();
        m_scratch->ahead.clear();
        m_scratch->old.clear();
        m_scratch->castReported.clear();
        m_scratch->planes.clear();
        m_scratch->bounds.clear();
        m_scratch->hits.clear();
    }
    ~ScratchLease() { --t_depth; }
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;
    ProxyScratch& operator*() const { return *m_scratch; }

private:
    static thread_local std::vector<std::unique_ptr<ProxyScratch>> t_pool;
    static thread_local size_t t_depth;
    ProxyScratch* m_scratch;
};
thread_local std::vector<std::unique_ptr<ProxyScratch>> ScratchLease::t_pool;
thread_local size_t ScratchLease::t_depth = 0;

}  // namespace

// --- The proxy -------------------------------------------------------------------------------

PhysCharacterProxy* PhysCharacterProxy::Create(const PhysCharacterProxyDesc& d) {
    if (!d.shapePhantom || !d.shapePhantom->World()) {
        PhysReportError("Character proxy refused: it needs a shape phantom in a world\n");
        return nullptr;
    }
    Vec3 up = Vec3Normalise(d.up);
    if (!ProxyFinite(d.position) || !ProxyFinite(d.velocity) || !Vec3IsFiniteNonZero(up) || !(d.keepDistance >= 0.0f) ||
        !ProxyFinite(d.keepDistance) || !(d.maxSlope >= 0.0f) || !ProxyFinite(d.maxSlope) || !(d.penetrationRecoverySpeed >= 0.0f) ||
        !ProxyFinite(d.dynamicFriction) || !ProxyFinite(d.staticFriction) || d.userPlanes < 0 || std::isnan(d.characterStrength) ||
        !ProxyFinite(d.characterMass) || !(d.lightBodyMass >= 0.0f) || !ProxyFinite(d.lightBodyMass)) {
        PhysReportError("Character proxy refused: a setting is out of range or not finite\n");
        return nullptr;
    }
    auto* p = new PhysCharacterProxy;
    p->m_desc = d;
    p->m_desc.up = up;
    p->m_phantom = d.shapePhantom;
    p->m_phantom->AddRef();
    p->SetLinearVelocity(d.velocity);
    p->SetPosition(d.position);
    // A phantom belongs to the first proxy made on it.
    PhysCharacterProxy* none = nullptr;
    if (p->m_phantom->NativePart()->proxy.compare_exchange_strong(none, p, std::memory_order_acq_rel))
        PhysSyncProxyLeaf(p->m_phantom);
    ++s_liveProxies;
    return p;
}

PhysCharacterProxy::~PhysCharacterProxy() {
    PhysCharacterProxy* self = this;
    if (m_phantom->NativePart()->proxy.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel))
        PhysSyncProxyLeaf(m_phantom);
    for (const PhysProxyContact& c : m_manifold) Drop(c);
    m_phantom->Release();
    --s_liveProxies;
}

int PhysLiveProxyCount() { return s_liveProxies.load(); }

int PhysCharacterProxy::AddRef() { return m_refs.fetch_add(1) + 1; }

int PhysCharacterProxy::Release() {
    int n = m_refs.fetch_sub(1) - 1;
    if (n == 0) delete this;
    return n;
}

Vec3 PhysCharacterProxy::GetPosition() const {
    Vec3 p = ProxyPhantom::Transform(m_phantom).position;
    return MakeVec3(p.x, p.y, p.z);
}

void PhysCharacterProxy::SetPosition(const Vec3& p) {
    if (ProxyFinite(p)) ProxyPhantom::Place(m_phantom, MakeVec3(p.x, p.y, p.z));
}

int PhysCharacterProxy::AddListener(PhysCharacterProxyListener* l) {
    if (!l || std::find(m_listeners.begin(), m_listeners.end(), l) != m_listeners.end()) return 0;
    m_listeners.push_back(l);
    return 1;
}

void PhysCharacterProxy::RemoveListener(PhysCharacterProxyListener* l) {
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), l), m_listeners.end());
}

int PhysCharacterProxy::Integrate(const PhysStepInfo& step, const Vec3& gravity, PhysCdPointCollector& startCollector,
                                  PhysCdPointCollector& castCollector) {
    const float dt = step.deltaTime;
    PhysTransform at = ProxyPhantom::Transform(m_phantom);
    if (!(dt > 0.0f) || !ProxyFinite(dt) || !ProxyFinite(step.invDeltaTime) || !ProxyFinite(step.startTime) || !ProxyFinite(step.endTime) ||
        !ProxyFinite(m_velocity) || !ProxyFinite(gravity) || !ProxyFinite(at.position) || !m_phantom->World()) {
        ++m_refused;
        return 0;
    }
    const Vec3 up = m_desc.up;
    const float kd = m_desc.keepDistance;
    const float floorCos = std::cos(m_desc.maxSlope);

    // Start points, one per touched sub-shape, within the kept distance. Surfaces the step could
    // reach besides are planes to the solver only, so that a slanted approach stops at the kept
    // distance too instead of inside it.
    ScratchLease lease;
    ProxyScratch& scratch = *lease;
    std::vector<PhysProxyContact>& points = scratch.points;
    std::vector<PhysProxyContact>& ahead = scratch.ahead;
    ProxyPhantom::Points(m_phantom, at, kd + kContactSlack + Vec3Length(m_velocity) * dt, ahead);
    MergeByKey(ahead);
    for (const PhysProxyContact& c : ahead)
        if (c.distance <= kd + kContactSlack) {
            points.push_back(c);
            startCollector.AddCdPoint({c.position, c.normal, c.distance, c.sides[1].body, c.sides[1].shapeKey});
        }

    // The manifold's changes, removals first.
    // The last manifold's lists become the scratch's, ready for the next call.
    std::vector<PhysProxyContact>& old = scratch.old;
    old.swap(m_manifold);
    m_manifold = points;
    for (const PhysProxyContact& c : m_manifold) Hold(c);
    for (const PhysProxyContact& o : old)
        if (std::none_of(points.begin(), points.end(), [&](const PhysProxyContact& c) { return SameKey(c, o); }))
            for (PhysCharacterProxyListener* l : m_listeners) l->ContactPointRemoved(o);
    for (const PhysProxyContact& c : points)
        if (std::none_of(old.begin(), old.end(), [&](const PhysProxyContact& o) { return SameKey(c, o); }))
            for (PhysCharacterProxyListener* l : m_listeners) l->ContactPointAdded(c);
    for (const PhysProxyContact& o : old) Drop(o);

    // Planes: steep planes that face up become walls while the proxy stands on a floor.
    std::vector<PhysProxyPlane>& planes = scratch.planes;
    bool onFloor = false;
    const float lightMass = m_desc.lightBodyMass;
    for (const PhysProxyContact& c : points)
        onFloor |= !IsLight(c.sides[1].body, lightMass) && Vec3Dot(c.normal, up) >= floorCos - kEpsilon;
    auto planeOf = [&](const PhysProxyContact& c) {
        PhysProxyPlane p = {c.normal, c.distance, SurfaceVelocity(c)};
        float rise = Vec3Dot(p.normal, up);
        if (onFloor && rise > kEpsilon && rise < floorCos - kEpsilon) {
            Vec3 flat = Vec3Normalise(Vec3Sub(p.normal, Vec3Scale(up, rise)));
            if (Vec3IsFiniteNonZero(flat)) p.normal = flat;
        }
        // Surfaces carry the proxy along their sides by the dynamic friction share.
        float vn = Vec3Dot(p.velocity, p.normal);
        Vec3 side = Vec3Sub(p.velocity, Vec3Scale(p.normal, vn));
        p.velocity = Vec3Add(Vec3Scale(p.normal, vn), Vec3Scale(side, m_desc.dynamicFriction));
        return p;
    };
    for (const PhysProxyContact& c : ahead)
        if (!IsLight(c.sides[1].body, lightMass)) planes.push_back(planeOf(c));
    size_t ownPlanes = planes.size();
    for (PhysCharacterProxyListener* l : m_listeners) l->ProcessConstraints(this, m_manifold, planes);
    if (planes.size() > ownPlanes + size_t(m_desc.userPlanes)) planes.resize(ownPlanes + size_t(m_desc.userPlanes));

    // Interactions with other proxies and with the dynamic bodies the wanted velocity pushes.
    const Vec3 wanted = m_velocity;
    for (const PhysProxyContact& c : points) {
        if (c.sides[1].phantom) {
            if (PhysCharacterProxy* other = ProxyOf(c.sides[1].phantom))
                for (PhysCharacterProxyListener* l : m_listeners) l->CharacterInteraction(this, other, c);
            continue;
        }
        PhysRigidBody* body = c.sides[1].body;
        if (!IsDynamic(body)) continue;
        Vec3 bodyVelocity = SurfaceVelocity(c);
        float approach = Vec3Dot(bodyVelocity, c.normal) - Vec3Dot(wanted, c.normal);
        if (!(approach > 0.0f)) continue;
        float limit = m_desc.characterStrength * dt;
        float magnitude = std::min(approach * body->GetMass(), limit);
        PhysObjectInteractionInput in = {c.position, c.normal, body, body->GetMass(), bodyVelocity, dt};
        PhysObjectInteractionOutput out = {Vec3Scale(c.normal, -magnitude)};
        for (PhysCharacterProxyListener* l : m_listeners) l->ObjectInteraction(this, in, out);
        if (ProxyFinite(out.impulse) && Vec3LengthSquared(out.impulse) > 0.0f) {
            body->Activate();
            body->ApplyPointImpulse(out.impulse, c.position);
        }
    }

    // Solve and move: each cast's first blocking hit adds a plane and the rest of the step is solved again.
    std::vector<Bound>& solved = scratch.bounds;
    auto bounds = [&](float timeLeft) -> std::vector<Bound>& {
        std::vector<Bound>& out = solved;
        out.clear();
        float inv = 1.0f / timeLeft;
        for (const PhysProxyPlane& p : planes) {
            float s = Vec3Dot(p.velocity, p.normal);
            if (p.distance > kd) s -= (p.distance - kd) * inv;
            else if (p.distance < 0.0f) s += std::min(-p.distance * inv, m_desc.penetrationRecoverySpeed);
            out.push_back({p.normal, s});
        }
        return out;
    };
    Vec3 position = at.position;
    float timeLeft = dt;
    Vec3 v = SolveBounds(wanted, bounds(timeLeft));
    std::vector<ProxyPhantom::Hit>& hits = scratch.hits;
    std::vector<PhysProxyContact>& castReported = scratch.castReported;
    for (int cast = 0; cast < kMaxCasts && timeLeft > 0.0f; ++cast) {
        Vec3 delta = Vec3Scale(v, timeLeft);
        if (Vec3LengthSquared(delta) < 1e-12f) break;
        // The cast reaches keepDistance further, so that a move ending inside the kept gap is cut short.
        float length = Vec3Length(delta);
        float reach = 1.0f + kd / length;
        hits.clear();
        PhysTransform from = {position, at.rotation};
        ProxyPhantom::Cast(m_phantom, from, Vec3Add(position, Vec3Scale(delta, reach)), hits);
        const ProxyPhantom::Hit* first = nullptr;
        float firstApproach = 0.0f;
        for (ProxyPhantom::Hit& h : hits) {
            h.fraction *= reach;
            if (Vec3Dot(h.contact.normal, delta) > 0.0f) h.contact.normal = Vec3Scale(h.contact.normal, -1.0f);
            // Hits the move runs into, within the path or the kept gap at its end.
            float approach = -Vec3Dot(delta, h.contact.normal);
            if (!(approach > 1e-6f) || h.fraction - kd / approach >= 1.0f) continue;
            float time = (dt - timeLeft + std::min(h.fraction, 1.0f) * timeLeft) / dt;
            const PhysProxyContactSide& s = h.contact.sides[1];
            castCollector.AddCdPoint({h.contact.position, h.contact.normal, time, s.body, s.shapeKey});
            castReported.push_back(h.contact);
            if (IsLight(s.body, lightMass)) continue;
            if (!first || h.fraction < first->fraction) first = &h, firstApproach = approach;
        }
        if (!first) {
            position = Vec3Add(position, delta);
            for (PhysProxyPlane& p : planes) p.distance += Vec3Dot(delta, p.normal);
            timeLeft = 0.0f;
            break;
        }
        float moved = std::max(0.0f, first->fraction - kd / firstApproach);
        Vec3 step = Vec3Scale(delta, moved);
        position = Vec3Add(position, step);
        timeLeft *= 1.0f - moved;
        for (PhysProxyPlane& p : planes) p.distance += Vec3Dot(step, p.normal);
        PhysProxyContact hit = first->contact;
        hit.distance = (first->fraction - moved) * firstApproach;
        planes.push_back(planeOf(hit));
        if (std::none_of(m_manifold.begin(), m_manifold.end(), [&](const PhysProxyContact& c) { return SameKey(c, hit); })) {
            m_manifold.push_back(hit);
            Hold(hit);
            for (PhysCharacterProxyListener* l : m_listeners) l->ContactPointAdded(hit);
        }
        if (timeLeft <= 0.0f) break;
        v = SolveBounds(wanted, bounds(timeLeft));
    }

    // Surfaces ahead that the move reached count as hits of the step, at the time the kept
    // distance was reached, and join the manifold.
    Vec3 moved = Vec3Sub(position, at.position);
    for (const PhysProxyContact& c : ahead) {
        if (c.distance <= kd + kContactSlack) continue;
        float end = c.distance + Vec3Dot(moved, c.normal);
        if (end > kd + kContactSlack) continue;
        float time = c.distance - end > 1e-6f ? std::clamp((c.distance - kd) / (c.distance - end), 0.0f, 1.0f) : 1.0f;
        if (std::none_of(castReported.begin(), castReported.end(), [&](const PhysProxyContact& k) { return SameKey(k, c); }))
            castCollector.AddCdPoint({c.position, c.normal, time, c.sides[1].body, c.sides[1].shapeKey});
        PhysProxyContact reached = c;
        reached.distance = end;
        if (std::none_of(m_manifold.begin(), m_manifold.end(), [&](const PhysProxyContact& k) { return SameKey(k, reached); })) {
            m_manifold.push_back(reached);
            Hold(reached);
            for (PhysCharacterProxyListener* l : m_listeners) l->ContactPointAdded(reached);
        }
    }
    // The velocity kept is the one that leaves the surfaces touched at the end, without the gap
    // closing the step used.
    {
        std::vector<Bound>& touching = solved;
        touching.clear();
        for (const PhysProxyPlane& p : planes) {
            if (p.distance > kd + kContactSlack) continue;
            float s = Vec3Dot(p.velocity, p.normal);
            if (p.distance < 0.0f) s += std::min(-p.distance / dt, m_desc.penetrationRecoverySpeed);
            touching.push_back({p.normal, s});
        }
        v = SolveBounds(v, touching);
    }

    // A floor pressed into and slid along slower than the static friction share: stay with it.
    if (m_desc.staticFriction > 0.0f)
        for (const PhysProxyPlane& p : planes) {
            float pressing = Vec3Dot(p.velocity, p.normal) - Vec3Dot(wanted, p.normal);
            if (Vec3Dot(p.normal, up) < floorCos - kEpsilon || !(pressing > 0.0f)) continue;
            Vec3 rel = Vec3Sub(v, p.velocity);
            Vec3 side = Vec3Sub(rel, Vec3Scale(p.normal, Vec3Dot(rel, p.normal)));
            if (Vec3Length(side) <= m_desc.staticFriction * pressing) v = Vec3Sub(v, side);
            break;
        }

    // The proxy's weight on dynamic bodies under it.
    if (m_desc.characterMass > 0.0f)
        for (const PhysProxyContact& c : points)
            if (IsDynamic(c.sides[1].body) && !IsLight(c.sides[1].body, lightMass) &&
                Vec3Dot(c.normal, up) >= floorCos - kEpsilon) {
                c.sides[1].body->ApplyPointImpulse(Vec3Scale(gravity, m_desc.characterMass * dt), c.position);
                break;
            }

    if (ProxyFinite(position)) ProxyPhantom::Place(m_phantom, position);
    SetLinearVelocity(ProxyFinite(v) ? v : MakeVec3(0, 0, 0));
    return 1;
}

void PhysCharacterProxy::CheckSupport(const Vec3& direction, PhysSurfaceInfo& out) const {
    out = {kPhysSupportUnsupported, MakeVec3(0, 0, 0), MakeVec3(0, 0, 0), -1};
    Vec3 against = Vec3Scale(Vec3Normalise(direction), -1.0f);
    if (!m_phantom->World() || !Vec3IsFiniteNonZero(against)) return;
    ScratchLease lease;
    std::vector<PhysProxyContact>& points = (*lease).points;
    ProxyPhantom::Points(m_phantom, ProxyPhantom::Transform(m_phantom), m_desc.keepDistance + kContactSlack, points);
    const float floorCos = std::cos(m_desc.maxSlope);
    Vec3 normal = MakeVec3(0, 0, 0), velocity = MakeVec3(0, 0, 0);
    int supporting = 0;
    bool steep = false;
    for (const PhysProxyContact& c : points) {
        if (IsLight(c.sides[1].body, m_desc.lightBodyMass)) continue;
        float facing = Vec3Dot(c.normal, against);
        if (facing < floorCos - kEpsilon) {
            steep |= facing > 1e-3f;
            continue;
        }
        if (supporting++ == 0)
            out.supportMotion = c.sides[1].body ? c.sides[1].body->GetMotionType() : int32_t(kPhysMotionKeyframed);
        normal = Vec3Add(normal, c.normal);
        velocity = Vec3Add(velocity, SurfaceVelocity(c));
    }
    if (supporting) {
        out.state = kPhysSupportSupported;
        out.normal = Vec3Normalise(normal);
        out.velocity = Vec3Scale(velocity, 1.0f / float(supporting));
    } else if (steep) {
        out.state = kPhysSupportSliding;
    }
}
