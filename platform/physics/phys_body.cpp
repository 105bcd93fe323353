#include "platform/physics/phys_body.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/physics/phys_native.h"

namespace {

std::atomic<int32_t> s_liveBodies{0};
std::atomic<uint64_t> s_nextSerial{1};

bool IsDynamic(int32_t motion) { return motion == kPhysMotionBoxInertia || motion == kPhysMotionSphereInertia; }

bool ValidMotion(int32_t motion) { return motion >= kPhysMotionFixed && motion <= kPhysMotionKeyframed; }

int32_t DefaultQuality(int32_t motion) {
    if (motion == kPhysMotionFixed) return kPhysQualityFixed;
    if (motion == kPhysMotionKeyframed) return kPhysQualityKeyframed;
    return kPhysQualityMoving;
}

}  // namespace

PhysRigidBody* PhysRigidBody::Create(const PhysBodyDesc& d) {
    if (!d.shape || !ValidMotion(d.motion)) {
        PhysReportError("Rigid body refused: no shape or motion type %d\n", d.motion);
        return nullptr;
    }
    bool moving = d.motion != kPhysMotionFixed;
    if (moving && (d.shape->Type() == kPhysShapePhantomVolume || (IsDynamic(d.motion) && d.shape->Type() == kPhysShapeMesh))) {
        PhysReportError("Rigid body refused: a %s shape cannot move freely\n",
                        d.shape->Type() == kPhysShapeMesh ? "mesh" : "phantom volume");
        return nullptr;
    }
    Vec3 p = d.position;
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
        PhysReportError("Rigid body refused: position is not finite\n");
        return nullptr;
    }
    float mass = d.mass;
    if (IsDynamic(d.motion) && !(mass > 0.0f && std::isfinite(mass))) mass = d.density * d.shape->Volume();
    if (IsDynamic(d.motion) && !(mass > 0.0f && std::isfinite(mass))) {
        PhysReportError("Rigid body refused: dynamic body without mass\n");
        return nullptr;
    }
    auto* body = new PhysRigidBody;
    body->m_serial = s_nextSerial.fetch_add(1);
    body->m_shape = d.shape;
    d.shape->AddRef();
    body->m_motion = d.motion;
    body->m_mass = IsDynamic(d.motion) ? mass : 0.0f;
    body->m_inertiaMass = IsDynamic(d.motion) && d.inertiaMass > 0.0f && std::isfinite(d.inertiaMass) ? d.inertiaMass : 0.0f;
    body->m_quality = d.quality >= 0 ? d.quality : DefaultQuality(d.motion);
    body->m_maxLinear = d.maxLinearVelocity;
    body->m_maxAngular = d.maxAngularVelocity;
    body->m_leavesAtBorder = d.leavesAtBorder;
    body->m_filterInfo = d.filterInfo;
    body->m_userData = d.userData;
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, d.shape->Native()->shape);
    info.m_startWorldTransform = btTransform(ToBt(d.rotation).normalized(), ToBt(d.position));
    info.m_friction = d.friction;
    info.m_restitution = d.restitution;
    info.m_linearDamping = d.linearDamping;
    info.m_angularDamping = d.angularDamping;
    body->m_native = new PhysBodyNative;
    body->m_native->body = new btRigidBody(info);
    body->m_native->body->setUserPointer(body);
    if (d.shape->Type() == kPhysShapeMesh && d.shape->Native()->weldInfo)
        body->m_native->body->setCollisionFlags(body->m_native->body->getCollisionFlags() |
                                                btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    body->ApplyMassProperties();
    ++s_liveBodies;
    return body;
}

PhysRigidBody::~PhysRigidBody() {
    // A listener may take itself off the list (and destroy itself) when told.
    PhysEntityListener* told[kMaxListeners];
    const int n = m_entityCount;
    for (int i = 0; i < n; ++i) told[i] = m_entityListeners[i];
    for (int i = 0; i < n; ++i) told[i]->EntityDeleted(this);
    if (m_native) delete m_native->body;
    delete m_native;
    if (m_shape) m_shape->Release();
    --s_liveBodies;
}

int PhysLiveBodyCount() { return s_liveBodies.load(); }

int PhysRigidBody::AddRef() { return m_refs.fetch_add(1) + 1; }

int PhysRigidBody::Release() {
    int n = m_refs.fetch_sub(1) - 1;
    if (n == 0) delete this;
    return n;
}

void PhysRigidBody::ApplyMassProperties() {
    btRigidBody* b = m_native->body;
    int flags = b->getCollisionFlags() & ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT |
                                          btCollisionObject::CF_NO_CONTACT_RESPONSE);
    if (m_shape->Type() == kPhysShapePhantomVolume) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    if (IsDynamic(m_motion)) {
        btVector3 inertia(0, 0, 0);
        m_shape->Native()->shape->calculateLocalInertia(GetInertiaMass(), inertia);
        if (m_motion == kPhysMotionSphereInertia) {
            btScalar m = inertia.x() > inertia.y() ? inertia.x() : inertia.y();
            m = m > inertia.z() ? m : inertia.z();
            inertia.setValue(m, m, m);
        }
        b->setCollisionFlags(flags);
        b->setMassProps(m_mass, inertia);
        if (b->getActivationState() == DISABLE_DEACTIVATION) b->forceActivationState(ACTIVE_TAG);
    } else {
        flags |= m_motion == kPhysMotionKeyframed ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT;
        b->setCollisionFlags(flags);
        b->setMassProps(0.0f, btVector3(0, 0, 0));
        if (m_motion == kPhysMotionKeyframed) b->forceActivationState(DISABLE_DEACTIVATION);
        else b->setLinearVelocity(btVector3(0, 0, 0)), b->setAngularVelocity(btVector3(0, 0, 0));
    }
    b->updateInertiaTensor();
    SetQuality(m_quality);
}

Vec3 PhysRigidBody::GetPosition() const { return FromBt(m_native->body->getWorldTransform().getOrigin()); }
Vec4 PhysRigidBody::GetRotation() const { return FromBt(m_native->body->getWorldTransform().getRotation()); }
PhysTransform PhysRigidBody::GetTransform() const { return FromBt(m_native->body->getWorldTransform()); }

void PhysRigidBody::SetTransform(const PhysTransform& t) {
    btRigidBody* b = m_native->body;
    btTransform bt(ToBt(t.rotation).normalized(), ToBt(t.position));
    b->setWorldTransform(bt);
    b->setInterpolationWorldTransform(bt);
    if (m_world) m_world->Native()->world.updateSingleAabb(b);
}

void PhysRigidBody::SetPosition(const Vec3& p) {
    PhysTransform t = GetTransform();
    t.position = p;
    SetTransform(t);
}

namespace {

bool SameBits3(const btVector3& a, const btVector3& b) { return std::memcmp(&a[0], &b[0], 3 * sizeof(btScalar)) == 0; }

// The broad phase's stage lists, as it keeps them: a proxy is put first.
void UnlinkProxy(btDbvtProxy* item, btDbvtProxy*& list) {
    if (item->links[0]) item->links[0]->links[1] = item->links[1];
    else list = item->links[1];
    if (item->links[1]) item->links[1]->links[0] = item->links[0];
}
void LinkProxyFirst(btDbvtProxy* item, btDbvtProxy*& list) {
    item->links[0] = nullptr;
    item->links[1] = list;
    if (list) list->links[0] = item;
    list = item;
}

bool SameBits(const btTransform& a, const btTransform& b) {
    for (int r = 0; r < 3; ++r)
        if (std::memcmp(&a.getBasis()[r][0], &b.getBasis()[r][0], 3 * sizeof(btScalar)) != 0) return false;
    return std::memcmp(&a.getOrigin()[0], &b.getOrigin()[0], 3 * sizeof(btScalar)) == 0;
}

}  // namespace

int PhysRigidBody::RepeatTransform(const PhysTransform& t) {
    btRigidBody* b = m_native->body;
    if (!b->isStaticObject()) return 0;
    PhysBodyNative& n = *m_native;
    const float from[7] = {t.position.x, t.position.y, t.position.z, t.rotation.x, t.rotation.y, t.rotation.z,
                           t.rotation.w};
    if (!n.repeatKept || std::memcmp(from, n.repeatFrom, sizeof from) != 0) {
        n.repeatBuilt = btTransform(ToBt(t.rotation).normalized(), ToBt(t.position));
        std::memcpy(n.repeatFrom, from, sizeof from);
        n.repeatKept = true;
        n.repeatUpdateKept = false;
    }
    const btTransform& bt = n.repeatBuilt;
    if (!SameBits(b->getWorldTransform(), bt) || !SameBits(b->getInterpolationWorldTransform(), bt)) return 0;
    if (!m_world) return 1;
    // SetPosition to its own place goes through the rotation and back: bounds within rounding of the
    // body's own. The broad phase leaves a moving leaf alone for bounds it holds, records the update (which
    // keeps the body among the moving ones) and keeps no more of it once the second update comes.
    auto* proxy = static_cast<btDbvtProxy*>(b->getBroadphaseHandle());
    if (!proxy || !proxy->leaf || proxy->stage == btDbvtBroadphase::STAGECOUNT) return 0;
    btDbvtBroadphase& bp = m_world->Native()->broadphase;
    if (n.repeatUpdateKept && n.repeatWorld == m_world && n.repeatShape == b->getCollisionShape() &&
        n.repeatThreshold == gContactBreakingThreshold && SameBits3(proxy->m_aabbMin, n.repeatSetMin) &&
        SameBits3(proxy->m_aabbMax, n.repeatSetMax) && proxy->leaf->volume.Contain(n.repeatPadded)) {
        // The update would give the proxy the bounds it holds, inside its leaf: all it changes is the
        // broad phase's count of updates and the proxy's place at the head of the current stage's list.
        ++bp.m_updates_call;
        if (bp.m_stageRoots[bp.m_stageCurrent] != proxy) {
            UnlinkProxy(proxy, bp.m_stageRoots[proxy->stage]);
            proxy->stage = bp.m_stageCurrent;
            LinkProxyFirst(proxy, bp.m_stageRoots[bp.m_stageCurrent]);
        }
        return 1;
    }
    btVector3 lo, hi;
    b->getCollisionShape()->getAabb(bt, lo, hi);
    const btScalar room = gContactBreakingThreshold + btScalar(1e-4) * std::fmax((hi - lo).length(), btScalar(1));
    const btVector3 pad(room, room, room);
    const btDbvtVolume padded = btDbvtVolume::FromMM(lo - pad, hi + pad);
    if (!proxy->leaf->volume.Contain(padded)) return 0;
    m_world->Native()->world.updateSingleAabb(b);  // the second set's update
    n.repeatUpdateKept = proxy->leaf && proxy->stage != btDbvtBroadphase::STAGECOUNT;
    n.repeatWorld = m_world, n.repeatShape = b->getCollisionShape(), n.repeatThreshold = gContactBreakingThreshold;
    n.repeatSetMin = proxy->m_aabbMin, n.repeatSetMax = proxy->m_aabbMax, n.repeatPadded = padded;
    return 1;
}

Vec3 PhysRigidBody::GetCenterOfMassWorld() const { return FromBt(m_native->body->getCenterOfMassPosition()); }
Vec3 PhysRigidBody::GetLinearVelocity() const { return FromBt(m_native->body->getLinearVelocity()); }
Vec3 PhysRigidBody::GetAngularVelocity() const { return FromBt(m_native->body->getAngularVelocity()); }

void PhysRigidBody::SetLinearVelocity(const Vec3& v) {
    if (m_motion == kPhysMotionFixed) return;
    m_native->body->setLinearVelocity(ToBt(v));
    m_native->body->setInterpolationLinearVelocity(ToBt(v));
}

void PhysRigidBody::SetAngularVelocity(const Vec3& v) {
    if (m_motion == kPhysMotionFixed) return;
    m_native->body->setAngularVelocity(ToBt(v));
    m_native->body->setInterpolationAngularVelocity(ToBt(v));
}

void PhysRigidBody::ApplyLinearImpulse(const Vec3& impulse) {
    if (!IsDynamic(m_motion)) return;
    m_native->body->applyCentralImpulse(ToBt(impulse));
}

void PhysRigidBody::ApplyPointImpulse(const Vec3& impulse, const Vec3& point) {
    if (!IsDynamic(m_motion)) return;
    btRigidBody* b = m_native->body;
    b->applyImpulse(ToBt(impulse), ToBt(point) - b->getCenterOfMassPosition());
}

void PhysRigidBody::ApplyAngularImpulse(const Vec3& impulse) {
    if (!IsDynamic(m_motion)) return;
    m_native->body->applyTorqueImpulse(ToBt(impulse));
}

void PhysRigidBody::SetMotionType(int32_t motion, int activate, int fullFilterCheck) {
    if (!ValidMotion(motion) || motion == m_motion) return;
    if (motion != kPhysMotionFixed && m_shape->Type() == kPhysShapePhantomVolume) return;
    if (IsDynamic(motion) && m_shape->Type() == kPhysShapeMesh) return;
    if (IsDynamic(motion) && !(m_mass > 0.0f)) {
        m_mass = 1000.0f * m_shape->Volume();
        if (!(m_mass > 0.0f)) m_mass = 1.0f;
    }
    btRigidBody* b = m_native->body;
    // The world keeps fixed and moving bodies apart, so the body goes out and in again.
    btDiscreteDynamicsWorld* w = m_world ? &m_world->Native()->world : nullptr;
    if (w) w->removeRigidBody(b);
    m_motion = motion;
    if (m_quality == kPhysQualityFixed || m_quality == kPhysQualityKeyframed || m_quality == kPhysQualityMoving)
        m_quality = DefaultQuality(motion);
    ApplyMassProperties();
    if (w) {
        w->addRigidBody(b);
        (void)fullFilterCheck;  // re-adding checks every pair of the body again
    }
    if (activate) Activate();
}

void PhysRigidBody::SetMass(float mass) {
    if (!(mass > 0.0f) || !std::isfinite(mass)) return;
    m_mass = mass;
    m_inertiaMass = 0.0f;
    if (IsDynamic(m_motion)) ApplyMassProperties();
}

void PhysRigidBody::SetQuality(int32_t quality) {
    m_quality = quality;
    btRigidBody* b = m_native->body;
    if (IsDynamic(m_motion) && quality == kPhysQualityMoving) {
        // Stopped where it meets a wall: the sweep starts once a step moves the body by the depth of its shape
        // round its centre and casts the largest sphere there that stays inside it, so it never meets a floor
        // the body rests on, and the centre cannot pass a thin wall's middle in one step.
        const float inner = PhysInnerRadius(m_shape);
        b->setCcdMotionThreshold(inner);
        b->setCcdSweptSphereRadius(inner);
    } else if (IsDynamic(m_motion) && quality >= kPhysQualityCritical && quality <= kPhysQualityBullet) {
        btVector3 centre;
        btScalar radius;
        m_shape->Native()->shape->getBoundingSphere(centre, radius);
        // A sphere or capsule is only its radius thick: a long limb moving less than half its length in a step
        // can still pass through a floor, so its sweep starts at, and is no fatter than, that radius.
        float threshold = radius * 0.5f, swept = radius * 0.4f;
        const PhysShapeType type = m_shape->Type();
        if (type == kPhysShapeSphere || type == kPhysShapeCapsule) {
            const float thickness = m_shape->Radius();
            threshold = std::fmin(threshold, thickness);
            swept = std::fmin(swept, thickness);
        }
        b->setCcdMotionThreshold(threshold);
        b->setCcdSweptSphereRadius(swept);
    } else {
        b->setCcdMotionThreshold(0.0f);
    }
}

void PhysRigidBody::Activate() {
    if (m_motion == kPhysMotionFixed) return;
    if (m_motion == kPhysMotionKeyframed) m_native->body->forceActivationState(DISABLE_DEACTIVATION);
    else m_native->body->activate(true);
}

bool PhysRigidBody::IsActive() const { return m_motion != kPhysMotionFixed && m_native->body->isActive(); }

float PhysRigidBody::GetFriction() const { return m_native->body->getFriction(); }
void PhysRigidBody::SetFriction(float f) { m_native->body->setFriction(f); }
float PhysRigidBody::GetRestitution() const { return m_native->body->getRestitution(); }
void PhysRigidBody::SetRestitution(float r) { m_native->body->setRestitution(r); }

int PhysRigidBody::FindProperty(uint32_t key) const {
    if (key < kKeyBits && !((m_keyBits[key / 64] >> (key % 64)) & 1u)) return -1;
    for (size_t i = 0; i < m_properties.size(); ++i)
        if (m_properties[i].key == key) return int(i);
    return -1;
}

int PhysRigidBody::SetProperty(uint32_t key, PhysPropertyValue value) {
    int i = FindProperty(key);
    if (i >= 0) {
        m_properties[size_t(i)].value = value;
        return 1;
    }
    return AddProperty(key, value);
}

int PhysRigidBody::AddProperty(uint32_t key, PhysPropertyValue value) {
    if (FindProperty(key) >= 0) return 1;
    if (int(m_properties.size()) >= kMaxProperties) {
        PhysReportError("Body property %u refused: the body holds %d properties already\n", key, kMaxProperties);
        return 0;
    }
    m_properties.push_back({key, value});
    MarkKey(key, true);
    return 1;
}

PhysPropertyValue PhysRigidBody::GetProperty(uint32_t key) const {
    int i = FindProperty(key);
    return i >= 0 ? m_properties[size_t(i)].value : PhysPropertyValue();
}

int PhysRigidBody::RemoveProperty(uint32_t key) {
    int i = FindProperty(key);
    if (i < 0) return -1;
    m_properties[size_t(i)] = m_properties.back();
    m_properties.pop_back();
    MarkKey(key, false);
    return 1;
}

namespace {

template <class T>
int AddListener(T** table, int& count, T* listener, int max) {
    if (!listener || count >= max) return 0;
    for (int i = 0; i < count; ++i)
        if (table[i] == listener) return 0;
    table[count++] = listener;
    return 1;
}

template <class T>
void RemoveListener(T** table, int& count, T* listener) {
    for (int i = 0; i < count; ++i)
        if (table[i] == listener) {
            for (int k = i + 1; k < count; ++k) table[k - 1] = table[k];
            table[--count] = nullptr;
            return;
        }
}

}  // namespace

int PhysRigidBody::AddContactListener(PhysContactListener* l) {
    return AddListener(m_contactListeners, m_contactCount, l, kMaxListeners);
}
void PhysRigidBody::RemoveContactListener(PhysContactListener* l) { RemoveListener(m_contactListeners, m_contactCount, l); }
int PhysRigidBody::AddEntityListener(PhysEntityListener* l) {
    return AddListener(m_entityListeners, m_entityCount, l, kMaxListeners);
}
void PhysRigidBody::RemoveEntityListener(PhysEntityListener* l) { RemoveListener(m_entityListeners, m_entityCount, l); }

void PhysApplyHardKeyframe(PhysRigidBody* body, const Vec3& targetPosition, const Vec4& targetRotation, float invDt) {
    if (!body || !(invDt > 0.0f) || !std::isfinite(invDt)) return;
    btTransform now = body->Native()->body->getWorldTransform();
    btTransform target(ToBt(targetRotation).normalized(), ToBt(targetPosition));
    btVector3 linear, angular;
    btTransformUtil::calculateVelocity(now, target, 1.0f / invDt, linear, angular);
    body->SetLinearVelocity(FromBt(linear));
    body->SetAngularVelocity(FromBt(angular));
    body->Activate();
}

const float kPhysFrictionTable[256] = {
#define F4(i) (i) * 0.01f, (i + 1) * 0.01f, (i + 2) * 0.01f, (i + 3) * 0.01f
#define F16(i) F4(i), F4(i + 4), F4(i + 8), F4(i + 12)
    F16(0), F16(16), F16(32), F16(48), F16(64), F16(80), F16(96), F16(112),
    F16(128), F16(144), F16(160), F16(176), F16(192), F16(208), F16(224), F16(240),
#undef F16
#undef F4
};

uint8_t PhysEncodeFriction(float friction) {
    if (!(friction > 0.0f)) return 0;
    float steps = friction * 100.0f + 0.5f;
    return steps >= 255.0f ? uint8_t(255) : uint8_t(steps);
}

float PhysDecodeFriction(uint8_t encoded) { return kPhysFrictionTable[encoded]; }
