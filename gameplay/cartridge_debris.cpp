#include "gameplay/cartridge_debris.h"

#include <cmath>

#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"

namespace {

constexpr int kMaxCartridges = 8;
PhysRigidBody* s_bodies[kMaxCartridges] = {};
int s_next = 0;

}  // namespace

PhysRigidBody* AddDebrisBox(const Vec3& halfExtents, float mass, const Vec3& position, const Vec3& velocity) {
    PhysWorld* world = GetPhysicsWorld();
    if (!world || !std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) return nullptr;
    PhysShape* box = PhysCreateBox(halfExtents, 0.0f);
    if (!box) return nullptr;
    PhysBodyDesc d;
    d.shape = box;
    d.motion = kPhysMotionBoxInertia;
    d.position = MakeVec3(position.x * 0.01f, position.y * 0.01f, -position.z * 0.01f);
    d.mass = mass;
    d.quality = kPhysQualityDebrisSimple;
    d.restitution = 0.3f;
    d.leavesAtBorder = true;
    PhysRigidBody* body = PhysRigidBody::Create(d);
    box->Release();
    if (!body) return nullptr;
    PhysicsWriteScope write;
    world->AddBody(body, 1);
    body->SetLinearVelocity(MakeVec3(velocity.x * 0.01f, velocity.y * 0.01f, -velocity.z * 0.01f));
    return body;
}

void RemoveDebrisBox(PhysRigidBody*& body) {
    if (!body) return;
    if (PhysWorld* w = body->World()) w->RemoveBody(body);
    body->Release();
    body = nullptr;
}

namespace {

// A new piece takes the place of the oldest.
int KeepDebris(PhysRigidBody* body) {
    if (!body) return 0;
    PhysicsWriteScope write;
    RemoveDebrisBox(s_bodies[s_next]);
    s_bodies[s_next] = body;
    s_next = (s_next + 1) % kMaxCartridges;
    return 1;
}

}  // namespace

int SpawnCartridgeDebris(const Vec3& position, const Vec3& velocity) {
    // A pistol case: 1 x 1 x 2 cm, 10 g.
    return KeepDebris(AddDebrisBox(MakeVec3(0.005f, 0.005f, 0.01f), 0.01f, position, velocity));
}

int SpawnMagazineDebris(const Vec3& position, const Vec3& velocity) {
    // A pistol magazine: 1.5 x 3 x 10 cm, 80 g.
    return KeepDebris(AddDebrisBox(MakeVec3(0.0075f, 0.015f, 0.05f), 0.08f, position, velocity));
}

int32_t CartridgeDebrisCount() {
    int32_t n = 0;
    // A piece that fell out of the world's extent has left it and no longer counts.
    for (PhysRigidBody* b : s_bodies) n += b && b->IsInWorld() ? 1 : 0;
    return n;
}

void ClearCartridgeDebris() {
    PhysicsWriteScope write;
    for (PhysRigidBody*& b : s_bodies) RemoveDebrisBox(b);
    s_next = 0;
}
