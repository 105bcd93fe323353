#pragma once
// Collision shapes of the physics kit. Shapes are reference counted (count 1 at creation); a
// body or phantom holds a reference on its shape. Creation refuses bad input (non-finite or
// non-positive sizes, degenerate meshes) with a message and a null result.
#include <atomic>
#include <cstdint>

#include "platform/physics/phys_types.h"

enum PhysShapeType : int32_t {
    kPhysShapeSphere,
    kPhysShapeBox,
    kPhysShapeCylinder,
    kPhysShapeCapsule,
    kPhysShapeConvexHull,
    kPhysShapeMesh,
    kPhysShapePhantomVolume,
    kPhysShapeConvexTranslate,
    kPhysShapeList,
};

struct PhysShapeNative;

// Told when a body starts (enter) or stops (leave) overlapping a phantom volume; each change is
// reported once, after the world step that made it, on the stepping thread.
class PhysPhantomCallback {
public:
    virtual ~PhysPhantomCallback() = default;
    virtual void PhantomEnter(PhysRigidBody* volumeBody, PhysRigidBody* other) = 0;
    virtual void PhantomLeave(PhysRigidBody* volumeBody, PhysRigidBody* other) = 0;
};

class PhysShape {
public:
    PhysShape(const PhysShape&) = delete;
    PhysShape& operator=(const PhysShape&) = delete;

    int AddRef();
    int Release();
    int RefCount() const { return m_refs.load(); }

    PhysShapeType Type() const { return m_type; }
    // Solid volume in cubic metres (meshes and phantom volumes: 0).
    float Volume() const;
    // Sphere and capsule: a new radius (positive, finite), in place; 1, else 0.
    int SetRadius(float radius);
    float Radius() const;
    // The radius that rounds a convex shape: the convex radius of a box, cylinder or hull, the
    // radius of a sphere or capsule, a convex translate's child's; 0 for other shapes.
    float ConvexRadius() const;
    // Capsule only: its two end points (i 0 or 1). SetVertex rewrites one in place (finite, else
    // 0). Queries see a rewritten capsule or sphere at once, the world's pairs of the bodies and
    // phantoms using it at their next move; a list holding it keeps the bounds it had.
    Vec3 Vertex(int i) const;
    int SetVertex(int i, const Vec3& v);
    // The children of a list (in order) and the one child of a convex translate; 0 and null
    // otherwise.
    int ChildCount() const;
    PhysShape* ChildAt(int i) const;
    // Convex translate only: the offset of its child; zero otherwise.
    Vec3 Translation() const;
    // The axis-aligned box of the shape at a transform, grown by the tolerance on every side.
    void GetAabb(const PhysTransform& at, float tolerance, Vec3* lo, Vec3* hi) const;
    // Phantom volume only: the callback, else null.
    PhysPhantomCallback* PhantomCallback() const { return m_callback; }
    // Triangles of a mesh; 0 for other shapes.
    int TriangleCount() const;

    PhysShapeNative* Native() const { return m_native; }

private:
    friend struct PhysShapeFactory;
    PhysShape(PhysShapeType type, PhysShapeNative* native) : m_type(type), m_native(native) {}
    ~PhysShape();

    PhysShapeType m_type;
    PhysShapeNative* m_native;
    PhysPhantomCallback* m_callback = nullptr;
    PhysShape* m_child = nullptr;  // the bounding shape of a phantom volume
    std::atomic<int32_t> m_refs{1};
};

// How deep the shape reaches round its own origin: the radius of the largest sphere there that stays
// inside it (convex shapes: the least reach of 26 directions; others: of their bounds), 0 when the
// origin lies outside.
float PhysInnerRadius(const PhysShape* shape);

PhysShape* PhysCreateSphere(float radius);
// Half extents without the convex radius; the radius rounds the corners inside the box.
PhysShape* PhysCreateBox(const Vec3& halfExtents, float convexRadius);
// A cylinder between the centres of its two end discs.
PhysShape* PhysCreateCylinder(const Vec3& a, const Vec3& b, float radius, float convexRadius);
// A capsule: the segment a-b swept by a sphere of the radius, which is its convex radius.
PhysShape* PhysCreateCapsule(const Vec3& a, const Vec3& b, float radius);
// The hull of the points, grown outwards by the convex radius.
PhysShape* PhysCreateConvexHull(const Vec3* points, int count, float convexRadius);
// A convex shape moved by a translation: convex itself, so it can be cast and used by phantoms.
// Rays meet it without its convex radius (a sphere or capsule child whole): its callers pull a
// hit back by the radius over the ray length to the rounded surface. Adds a reference on the
// child. Refused: a child that is not convex, a non-finite translation.
PhysShape* PhysCreateConvexTranslate(PhysShape* child, const Vec3& translation);
// A shape made of child shapes in their own frames (a convex translate places a child); a ray or
// point on child i carries shape key i. Adds a reference on each child. Refused: no children, or
// a child that is a mesh, a list or a phantom volume.
PhysShape* PhysCreateList(PhysShape* const* children, int count);

// A triangle mesh over triangle strips: strip s takes stripLengths[s] indices in turn from the
// index array, giving stripLengths[s] - 2 triangles with every second one flipped. Vertices are
// three floats each; the shape copies what it needs. Refused: fewer than 3 vertices, a strip
// shorter than 3, indices past the vertex count or past the index array, non-finite vertices,
// or no triangle of non-zero area.
struct PhysMeshDesc {
    const float* vertices;
    int vertexCount;
    const int32_t* indices;
    int indexCount;
    const int32_t* stripLengths;
    int stripCount;
    float convexRadius;
    int twoSidedWelding;  // contacts on inner edges follow the face normals, seen from either side
};
PhysShape* PhysCreateMesh(const PhysMeshDesc& desc);

// A volume that reports bodies entering and leaving the bounding shape instead of colliding
// with them. Adds a reference on the bounding shape; the callback must outlive the shape.
PhysShape* PhysCreatePhantomVolume(PhysShape* bounding, PhysPhantomCallback* callback);

// Shapes alive now (for leak checks in tests).
int PhysLiveShapeCount();
