#include "platform/physics/phys_shapes.h"

#include <LinearMath/btConvexHullComputer.h>

#include <atomic>
#include <cfloat>
#include <cmath>

#include "platform/physics/phys_native.h"

namespace {

std::atomic<int32_t> s_liveShapes{0};
bool PositiveSize(float v) { return std::isfinite(v) && v > 0.0f; }

// The convex radius stays inside the shape; Bullet needs some margin on boxes and cylinders.
float Margin(float convexRadius, float limit) {
    float m = std::isfinite(convexRadius) && convexRadius > 0.0f ? convexRadius : 0.0f;
    return m < limit ? m : limit;
}

// A rotation taking +z onto the unit direction d.
btQuaternion RotationFromZ(const btVector3& d) {
    btVector3 z(0, 0, 1);
    btScalar c = z.dot(d);
    if (c > 0.99999f) return btQuaternion::getIdentity();
    if (c < -0.99999f) return btQuaternion(btVector3(1, 0, 0), SIMD_PI);
    btVector3 axis = z.cross(d).normalized();
    return btQuaternion(axis, btAcos(c));
}

// Volume of a convex point set by a fan of tetrahedra over its hull faces.
float HullVolume(const btVector3* points, int count) {
    btConvexHullComputer hull;
    if (hull.compute(&points[0].x(), sizeof(btVector3), count, 0.0f, 0.0f) < 0) return 0.0f;
    btVector3 origin(0, 0, 0);
    for (int i = 0; i < hull.vertices.size(); ++i) origin += hull.vertices[i];
    if (hull.vertices.size() > 0) origin /= btScalar(hull.vertices.size());
    double volume = 0.0;
    for (int f = 0; f < hull.faces.size(); ++f) {
        const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
        int a = first->getSourceVertex();
        const btConvexHullComputer::Edge* e = first->getNextEdgeOfFace();
        int b = e->getSourceVertex();
        e = e->getNextEdgeOfFace();
        while (e != first) {
            int c = e->getSourceVertex();
            btVector3 pa = hull.vertices[a] - origin, pb = hull.vertices[b] - origin, pc = hull.vertices[c] - origin;
            volume += std::fabs(double(pa.dot(pb.cross(pc)))) / 6.0;
            b = c;
            e = e->getNextEdgeOfFace();
        }
    }
    return float(volume);
}

bool g_weldCallbackInstalled = false;

bool WeldContact(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int partId0, int index0,
                 const btCollisionObjectWrapper* w1, int partId1, int index1) {
    (void)partId0, (void)index0;
    const btCollisionShape* s1 = w1->getCollisionObject()->getCollisionShape();
    if (s1 && s1->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE &&
        static_cast<const btBvhTriangleMeshShape*>(s1)->getTriangleInfoMap())
        btAdjustInternalEdgeContacts(cp, w1, w0, partId1, index1,
                                     BT_TRIANGLE_CONVEX_DOUBLE_SIDED | BT_TRIANGLE_CONCAVE_DOUBLE_SIDED);
    return true;
}

// Inertia of a solid box filling the local bounds (what Bullet's own convex shapes use).
btVector3 BoxInertia(btScalar mass, const btVector3& lo, const btVector3& hi) {
    btVector3 e = hi - lo;
    btScalar x2 = e.x() * e.x(), y2 = e.y() * e.y(), z2 = e.z() * e.z();
    return btVector3(y2 + z2, x2 + z2, x2 + y2) * (mass / 12.0f);
}

// A segment swept by a sphere whose radius is the margin: convex, with ends that can be moved
// without the shape changing identity (Bullet's own capsules keep their axis fixed).
class SegmentCapsule : public btConvexInternalShape {
public:
    SegmentCapsule(const btVector3& a, const btVector3& b, btScalar radius) {
        m_shapeType = CUSTOM_CONVEX_SHAPE_TYPE;
        m_ends[0] = a;
        m_ends[1] = b;
        m_collisionMargin = radius;
    }
    const btVector3& End(int i) const { return m_ends[i]; }
    void SetEnd(int i, const btVector3& v) { m_ends[i] = v; }

    btVector3 localGetSupportingVertexWithoutMargin(const btVector3& dir) const override {
        return m_ends[0].dot(dir) >= m_ends[1].dot(dir) ? m_ends[0] : m_ends[1];
    }
    void batchedUnitVectorGetSupportingVertexWithoutMargin(const btVector3* dirs, btVector3* out, int n) const override {
        for (int i = 0; i < n; ++i) out[i] = localGetSupportingVertexWithoutMargin(dirs[i]);
    }
    void getAabb(const btTransform& t, btVector3& lo, btVector3& hi) const override {
        btVector3 a = t(m_ends[0]), b = t(m_ends[1]);
        btVector3 r(m_collisionMargin, m_collisionMargin, m_collisionMargin);
        lo = a;
        lo.setMin(b);
        hi = a;
        hi.setMax(b);
        lo -= r;
        hi += r;
    }
    void calculateLocalInertia(btScalar mass, btVector3& inertia) const override {
        btVector3 lo, hi;
        getAabb(btTransform::getIdentity(), lo, hi);
        inertia = BoxInertia(mass, lo, hi);
    }
    const char* getName() const override { return "Capsule"; }

private:
    btVector3 m_ends[2];
};

// A convex child moved by a translation, convex itself: support points and margin are the child's.
// The core form leaves the child's convex radius out (what rays meet; see PhysShapeNative).
class TranslatedConvex : public btConvexInternalShape {
public:
    TranslatedConvex(const btConvexShape* child, const btVector3& offset, bool core)
        : m_child(child), m_offset(offset), m_core(core) {
        m_shapeType = CUSTOM_CONVEX_SHAPE_TYPE;
    }
    const btVector3& Offset() const { return m_offset; }

    btVector3 localGetSupportingVertex(const btVector3& dir) const override {
        return (m_core ? m_child->localGetSupportingVertexWithoutMargin(dir) : m_child->localGetSupportingVertex(dir)) +
               m_offset;
    }
    btVector3 localGetSupportingVertexWithoutMargin(const btVector3& dir) const override {
        return m_child->localGetSupportingVertexWithoutMargin(dir) + m_offset;
    }
    void batchedUnitVectorGetSupportingVertexWithoutMargin(const btVector3* dirs, btVector3* out, int n) const override {
        m_child->batchedUnitVectorGetSupportingVertexWithoutMargin(dirs, out, n);
        for (int i = 0; i < n; ++i) out[i] += m_offset;
    }
    btScalar getMargin() const override { return m_core ? 0.0f : m_child->getMargin(); }
    void setMargin(btScalar) override {}
    void getAabb(const btTransform& t, btVector3& lo, btVector3& hi) const override {
        m_child->getAabb(t * btTransform(btQuaternion::getIdentity(), m_offset), lo, hi);
    }
    // The child's inertia moved to the frame's origin (the body turns about its origin).
    void calculateLocalInertia(btScalar mass, btVector3& inertia) const override {
        m_child->calculateLocalInertia(mass, inertia);
        const btVector3& d = m_offset;
        inertia += btVector3(d.y() * d.y() + d.z() * d.z(), d.x() * d.x() + d.z() * d.z(), d.x() * d.x() + d.y() * d.y()) * mass;
    }
    const char* getName() const override { return "ConvexTranslate"; }

private:
    const btConvexShape* m_child;
    btVector3 m_offset;
    bool m_core;
};

float CapsuleVolume(float radius, float length) {
    return kPi * radius * radius * length + 4.0f / 3.0f * kPi * radius * radius * radius;
}

}  // namespace

struct PhysShapeFactory {
    static PhysShape* Make(PhysShapeType type, PhysShapeNative* native) {
        ++s_liveShapes;
        return new PhysShape(type, native);
    }
    static void SetVolume(PhysShape* s, PhysShape* child, PhysPhantomCallback* callback) {
        s->m_child = child;
        s->m_callback = callback;
    }
};

PhysShape::~PhysShape() {
    if (m_child) {
        m_child->Release();  // the volume borrowed the child's Bullet shape
    } else if (m_native) {
        delete m_native->shape;
        delete m_native->child;
        delete m_native->rayShape;
        delete m_native->meshArray;
        delete m_native->weldInfo;
    }
    if (m_native)
        for (PhysShape* part : m_native->parts) part->Release();
    delete m_native;
    --s_liveShapes;
}

int PhysShape::AddRef() { return m_refs.fetch_add(1) + 1; }

int PhysShape::Release() {
    int n = m_refs.fetch_sub(1) - 1;
    if (n == 0) delete this;
    return n;
}

float PhysShape::Volume() const { return m_native ? m_native->volume : 0.0f; }

int PhysShape::SetRadius(float radius) {
    if (!PositiveSize(radius)) return 0;
    if (m_type == kPhysShapeSphere) {
        static_cast<btSphereShape*>(m_native->shape)->setUnscaledRadius(radius);
        m_native->volume = 4.0f / 3.0f * kPi * radius * radius * radius;
        return 1;
    }
    if (m_type != kPhysShapeCapsule) return 0;
    auto* capsule = static_cast<SegmentCapsule*>(m_native->shape);
    capsule->setMargin(radius);
    m_native->volume = CapsuleVolume(radius, (capsule->End(1) - capsule->End(0)).length());
    return 1;
}

float PhysShape::Radius() const {
    if (m_type == kPhysShapeSphere) return static_cast<btSphereShape*>(m_native->shape)->getRadius();
    if (m_type == kPhysShapeCapsule) return m_native->shape->getMargin();
    return 0.0f;
}

float PhysShape::ConvexRadius() const {
    switch (m_type) {
    case kPhysShapeSphere:
    case kPhysShapeCapsule:
        return Radius();
    case kPhysShapeBox:
    case kPhysShapeConvexHull:
    case kPhysShapeConvexTranslate:
        return m_native->shape->getMargin();
    case kPhysShapeCylinder:
        return (m_native->child ? m_native->child : m_native->shape)->getMargin();
    default:
        return 0.0f;
    }
}

Vec3 PhysShape::Vertex(int i) const {
    if (m_type != kPhysShapeCapsule || i < 0 || i > 1) return MakeVec3(0, 0, 0);
    return FromBt(static_cast<SegmentCapsule*>(m_native->shape)->End(i));
}

int PhysShape::SetVertex(int i, const Vec3& v) {
    if (m_type != kPhysShapeCapsule || i < 0 || i > 1 || !Vec3IsFinite(v)) return 0;
    auto* capsule = static_cast<SegmentCapsule*>(m_native->shape);
    capsule->SetEnd(i, ToBt(v));
    m_native->volume = CapsuleVolume(capsule->getMargin(), (capsule->End(1) - capsule->End(0)).length());
    return 1;
}

int PhysShape::ChildCount() const {
    return m_type == kPhysShapeList || m_type == kPhysShapeConvexTranslate ? int(m_native->parts.size()) : 0;
}

PhysShape* PhysShape::ChildAt(int i) const {
    return i >= 0 && i < ChildCount() ? m_native->parts[size_t(i)] : nullptr;
}

Vec3 PhysShape::Translation() const {
    if (m_type != kPhysShapeConvexTranslate) return MakeVec3(0, 0, 0);
    return FromBt(static_cast<TranslatedConvex*>(m_native->shape)->Offset());
}

void PhysShape::GetAabb(const PhysTransform& at, float tolerance, Vec3* lo, Vec3* hi) const {
    btVector3 l, h;
    m_native->shape->getAabb(ToBt(at), l, h);
    btVector3 grow(tolerance, tolerance, tolerance);
    if (lo) *lo = FromBt(l - grow);
    if (hi) *hi = FromBt(h + grow);
}

int PhysShape::TriangleCount() const { return m_type == kPhysShapeMesh ? int(m_native->meshIndices.size() / 3) : 0; }

float PhysInnerRadius(const PhysShape* shape) {
    const btCollisionShape* s = shape && shape->Native() ? shape->Native()->shape : nullptr;
    if (!s) return 0.0f;
    btScalar reach = BT_LARGE_FLOAT;
    if (s->isConvex()) {
        const auto* c = static_cast<const btConvexShape*>(s);
        for (int x = -1; x <= 1; ++x)
            for (int y = -1; y <= 1; ++y)
                for (int z = -1; z <= 1; ++z) {
                    if (!x && !y && !z) continue;
                    const btVector3 d = btVector3(btScalar(x), btScalar(y), btScalar(z)).normalized();
                    reach = std::fmin(reach, d.dot(c->localGetSupportingVertex(d)));
                }
    } else {
        btVector3 lo, hi;
        s->getAabb(btTransform::getIdentity(), lo, hi);
        for (int i = 0; i < 3; ++i) reach = std::fmin(reach, std::fmin(hi[i], -lo[i]));
    }
    return reach > 0.0f && std::isfinite(reach) ? float(reach) : 0.0f;
}

int PhysLiveShapeCount() { return s_liveShapes.load(); }

PhysShape* PhysCreateSphere(float radius) {
    if (!PositiveSize(radius)) {
        PhysReportError("Sphere shape refused: radius %g\n", double(radius));
        return nullptr;
    }
    auto* n = new PhysShapeNative;
    n->shape = new btSphereShape(radius);
    n->volume = 4.0f / 3.0f * kPi * radius * radius * radius;
    return PhysShapeFactory::Make(kPhysShapeSphere, n);
}

PhysShape* PhysCreateBox(const Vec3& h, float convexRadius) {
    if (!PositiveSize(h.x) || !PositiveSize(h.y) || !PositiveSize(h.z)) {
        PhysReportError("Box shape refused: half extents %g %g %g\n", double(h.x), double(h.y), double(h.z));
        return nullptr;
    }
    auto* n = new PhysShapeNative;
    auto* box = new btBoxShape(ToBt(h));
    float smallest = std::fmin(h.x, std::fmin(h.y, h.z));
    // btBoxShape keeps its margin inside the half extents when it is set after construction.
    box->setMargin(Margin(convexRadius, smallest * 0.5f));
    n->shape = box;
    n->volume = 8.0f * h.x * h.y * h.z;
    return PhysShapeFactory::Make(kPhysShapeBox, n);
}

PhysShape* PhysCreateCylinder(const Vec3& a, const Vec3& b, float radius, float convexRadius) {
    btVector3 axis = ToBt(b) - ToBt(a);
    float length = axis.length();
    if (!Vec3IsFinite(a) || !Vec3IsFinite(b) || !PositiveSize(radius) || !PositiveSize(length)) {
        PhysReportError("Cylinder shape refused\n");
        return nullptr;
    }
    auto* n = new PhysShapeNative;
    float half = length * 0.5f;
    auto* cyl = new btCylinderShapeZ(btVector3(radius, radius, half));
    cyl->setMargin(Margin(convexRadius, std::fmin(radius, half) * 0.5f));
    btVector3 centre = (ToBt(a) + ToBt(b)) * 0.5f;
    btQuaternion turn = RotationFromZ(axis / length);
    if (centre.length2() < 1e-12f && turn == btQuaternion::getIdentity()) {
        n->shape = cyl;
    } else {
        auto* compound = new btCompoundShape(false, 1);
        compound->addChildShape(btTransform(turn, centre), cyl);
        n->shape = compound;
        n->child = cyl;
    }
    n->volume = kPi * radius * radius * length;
    return PhysShapeFactory::Make(kPhysShapeCylinder, n);
}

PhysShape* PhysCreateCapsule(const Vec3& a, const Vec3& b, float radius) {
    if (!Vec3IsFinite(a) || !Vec3IsFinite(b) || !PositiveSize(radius)) {
        PhysReportError("Capsule shape refused\n");
        return nullptr;
    }
    auto* n = new PhysShapeNative;
    n->shape = new SegmentCapsule(ToBt(a), ToBt(b), radius);
    n->volume = CapsuleVolume(radius, (ToBt(b) - ToBt(a)).length());
    return PhysShapeFactory::Make(kPhysShapeCapsule, n);
}

PhysShape* PhysCreateConvexHull(const Vec3* points, int count, float convexRadius) {
    if (!points || count < 4) {
        PhysReportError("Convex hull refused: %d points\n", count);
        return nullptr;
    }
    std::vector<btVector3> pts;
    pts.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        if (!Vec3IsFinite(points[i])) {
            PhysReportError("Convex hull refused: point %d is not finite\n", i);
            return nullptr;
        }
        pts.push_back(ToBt(points[i]));
    }
    float volume = HullVolume(pts.data(), count);
    if (!(volume > 0.0f)) {
        PhysReportError("Convex hull refused: the points span no volume\n");
        return nullptr;
    }
    auto* n = new PhysShapeNative;
    auto* hull = new btConvexHullShape(&pts[0].x(), count, sizeof(btVector3));
    // The radius grows the hull outwards, so it has no limit from the points.
    hull->setMargin(Margin(convexRadius, FLT_MAX));
    hull->optimizeConvexHull();
    n->shape = hull;
    n->volume = volume;
    return PhysShapeFactory::Make(kPhysShapeConvexHull, n);
}

PhysShape* PhysCreateMesh(const PhysMeshDesc& d) {
    if (!d.vertices || d.vertexCount < 3 || !d.indices || !d.stripLengths || d.stripCount < 1 || d.indexCount < 3) {
        PhysReportError("Mesh refused: %d vertices, %d indices, %d strips\n", d.vertexCount, d.indexCount, d.stripCount);
        return nullptr;
    }
    auto* n = new PhysShapeNative;
    n->meshVertices.resize(size_t(d.vertexCount));
    for (int i = 0; i < d.vertexCount; ++i) {
        float x = d.vertices[3 * i], y = d.vertices[3 * i + 1], z = d.vertices[3 * i + 2];
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
            PhysReportError("Mesh refused: vertex %d is not finite\n", i);
            delete n;
            return nullptr;
        }
        n->meshVertices[size_t(i)] = btVector3(x, y, z);
    }
    int at = 0;
    for (int s = 0; s < d.stripCount; ++s) {
        int len = d.stripLengths[s];
        if (len < 3 || len > d.indexCount - at) {
            PhysReportError("Mesh refused: strip %d of %d indices does not fit\n", s, len);
            delete n;
            return nullptr;
        }
        for (int k = 0; k < len; ++k) {
            int32_t v = d.indices[at + k];
            if (v < 0 || v >= d.vertexCount) {
                PhysReportError("Mesh refused: index %d names vertex %d of %d\n", at + k, v, d.vertexCount);
                delete n;
                return nullptr;
            }
        }
        for (int k = 0; k + 2 < len; ++k) {
            int32_t i0 = d.indices[at + k], i1 = d.indices[at + k + 1], i2 = d.indices[at + k + 2];
            if (k & 1) std::swap(i0, i1);
            const btVector3 &p0 = n->meshVertices[size_t(i0)], &p1 = n->meshVertices[size_t(i1)],
                            &p2 = n->meshVertices[size_t(i2)];
            if ((p1 - p0).cross(p2 - p0).length2() < 1e-14f) continue;  // strips restart with degenerate triangles
            n->meshIndices.push_back(i0);
            n->meshIndices.push_back(i1);
            n->meshIndices.push_back(i2);
        }
        at += len;
    }
    if (n->meshIndices.empty()) {
        PhysReportError("Mesh refused: no triangle has an area\n");
        delete n;
        return nullptr;
    }
    n->meshArray = new btTriangleIndexVertexArray(int(n->meshIndices.size() / 3), n->meshIndices.data(), 3 * sizeof(int32_t),
                                                  d.vertexCount, n->meshVertices[0].m_floats, sizeof(btVector3));
    auto* mesh = new btBvhTriangleMeshShape(n->meshArray, true, true);
    mesh->setMargin(Margin(d.convexRadius, 0.04f));
    n->shape = mesh;
    if (d.twoSidedWelding) {
        n->weldInfo = new btTriangleInfoMap;
        btGenerateInternalEdgeInfo(mesh, n->weldInfo);
        if (!g_weldCallbackInstalled) {
            gContactAddedCallback = WeldContact;
            g_weldCallbackInstalled = true;
        }
    }
    return PhysShapeFactory::Make(kPhysShapeMesh, n);
}

PhysShape* PhysCreatePhantomVolume(PhysShape* bounding, PhysPhantomCallback* callback) {
    if (!bounding || !callback || bounding->Type() == kPhysShapePhantomVolume || bounding->Type() == kPhysShapeMesh) {
        PhysReportError("Phantom volume refused: it needs a convex bounding shape and a callback\n");
        return nullptr;
    }
    auto* n = new PhysShapeNative;
    n->shape = bounding->Native()->shape;
    bounding->AddRef();
    PhysShape* s = PhysShapeFactory::Make(kPhysShapePhantomVolume, n);
    PhysShapeFactory::SetVolume(s, bounding, callback);
    return s;
}

PhysShape* PhysCreateConvexTranslate(PhysShape* child, const Vec3& translation) {
    if (!child || child->Type() == kPhysShapePhantomVolume || !child->Native()->shape->isConvex() || !Vec3IsFinite(translation)) {
        PhysReportError("Convex translate refused: it needs a convex child and a finite translation\n");
        return nullptr;
    }
    auto* n = new PhysShapeNative;
    auto* convex = static_cast<btConvexShape*>(child->Native()->shape);
    n->shape = new TranslatedConvex(convex, ToBt(translation), false);
    // A sphere or capsule is all radius: rays meet it whole.
    PhysShapeType t = child->Type();
    if (t != kPhysShapeSphere && t != kPhysShapeCapsule && convex->getMargin() > 0.0f)
        n->rayShape = new TranslatedConvex(convex, ToBt(translation), true);
    n->volume = child->Volume();
    child->AddRef();
    n->parts.push_back(child);
    return PhysShapeFactory::Make(kPhysShapeConvexTranslate, n);
}

PhysShape* PhysCreateList(PhysShape* const* children, int count) {
    if (!children || count < 1) {
        PhysReportError("List shape refused: %d children\n", count);
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        PhysShapeType t = children[i] ? children[i]->Type() : kPhysShapeList;
        if (t == kPhysShapeList || t == kPhysShapeMesh || t == kPhysShapePhantomVolume) {
            PhysReportError("List shape refused: child %d is missing, a list, a mesh or a phantom volume\n", i);
            return nullptr;
        }
    }
    auto* n = new PhysShapeNative;
    auto* compound = new btCompoundShape(true, count);
    for (int i = 0; i < count; ++i) {
        compound->addChildShape(btTransform::getIdentity(), children[i]->Native()->shape);
        children[i]->AddRef();
        n->parts.push_back(children[i]);
        n->volume += children[i]->Volume();
    }
    n->shape = compound;
    return PhysShapeFactory::Make(kPhysShapeList, n);
}
