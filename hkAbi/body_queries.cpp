#include "hkAbi/body_queries.h"

#include "hkAbi/node_vectors.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"

using namespace hkabi;

hkABISphereQuery::~hkABISphereQuery() {
    if (m_sphere) m_sphere->Release();
}

const PhysAllCdPointCollector& hkABISphereQuery::Run(const PhysWorld& world, const Vec4& centre, float range,
                                                     uint32_t filterInfo) {
    m_points.Reset();
    const float radius = 0.1f * range;
    if (!(radius > 0.0f) || !IsFinite3(centre)) return m_points;
    if (!m_sphere) m_sphere = PhysCreateSphere(radius);
    else if (m_sphere->Radius() != radius) m_sphere->SetRadius(radius);
    if (!m_sphere) return m_points;
    world.GetClosestPoints(m_sphere, PhysTransform{Vec3FromVec4(centre), PhysIdentityRotation()}, filterInfo, 0.9f * range,
                           m_points);
    m_points.SortByDistance();
    return m_points;
}

bool HasNonZeroProperty(const PhysRigidBody* body, int32_t key) {
    return body && body->HasProperty(uint32_t(key)) && body->GetProperty(uint32_t(key)).bits != 0;
}

bool HasBodyLink(const PhysRigidBody* body) {
    const uintptr_t data = body ? reinterpret_cast<uintptr_t>(body->GetUserData()) : 0;
    return data != 0 && data != ~uintptr_t(0);
}

PhysRigidBody* LinkedBody(const PhysWorld* world, const PhysRigidBody* body) {
    if (!world || !HasBodyLink(body)) return nullptr;
    const void* link = body->GetUserData();
    for (int i = 0; i < world->BodyCount(); ++i)
        if (world->BodyAt(i) == link) return world->BodyAt(i);
    return nullptr;
}

bool NearestChildCentre(const PhysRigidBody* body, const Vec4& point, Vec4& localCentre) {
    const PhysShape* shape = body ? body->Shape() : nullptr;
    if (!shape || shape->Type() != kPhysShapeList) return false;
    const PhysTransform frame = body->GetTransform();
    float best = 0.0f;
    bool any = false;
    for (int c = 0; c < shape->ChildCount(); ++c) {
        const PhysShape* child = shape->ChildAt(c);
        if (!child || child->Type() != kPhysShapeConvexTranslate) continue;
        Vec3 lo, hi;
        child->GetAabb(frame, 0.0f, &lo, &hi);
        const Vec4 centre = Scale(Add(V4(lo), V4(hi)), 0.5f);
        const float d = LengthSquared(Sub(centre, point));
        if (!any || d < best) {
            best = d;
            any = true;
            localCentre = InverseTransformPoint(FromPhysTransform(frame), centre);
        }
    }
    return any;
}
