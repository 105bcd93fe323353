#include "physics/death_fields.h"

#include <atomic>

#include "app/core/engine_array.h"
#include "app/core/sync.h"
#include "physics/physics_characters.h"
#include "physics/physics_lock.h"
#include "physics/physics_queries.h"
#include "physics/physics_world.h"
#include "world/map.h"

namespace {

struct DeathField {
    PhysRigidBody* body;
    int32_t content;
    uint32_t key;
};

// The enter event kills the character of an entering character body; leaving changes nothing.
class QenDeathFieldPhantomShape : public PhysPhantomCallback {
public:
    void PhantomEnter(PhysRigidBody*, PhysRigidBody* other) override {
        if (!other || !other->HasProperty(kBodyKeyCharacter)) return;
        void* character = FindCharacterOfBody(other);
        const PhysicsCharacterHooks& h = g_PhysicsCharacterHooks;
        PhysicsActorView actor = {};
        if (!character || !h.findActor || !h.changeHealth || !h.findActor(character, &actor)) return;
        h.changeHealth(character, -actor.health);
    }
    void PhantomLeave(PhysRigidBody*, PhysRigidBody*) override {}
};

QenDeathFieldPhantomShape s_callback;
KLTArrayOf<DeathField> s_fields;
KLTArrayOf<uint32_t> s_pending;
CriticalSection s_lock;
// The field count, changed under s_lock; read without it by the step (removals wait only for fields).
std::atomic<int32_t> s_fieldCount{0};

PhysTransform ContentTransform(const ZWContent& c) {
    Vec3 a = GameDirectionToPhysics(MakeVec3(c.orientationA.x, c.orientationA.y, c.orientationA.z));
    Vec3 b = GameDirectionToPhysics(MakeVec3(c.orientationB.x, c.orientationB.y, c.orientationB.z));
    Vec4 rotation = PhysIdentityRotation();
    if (Vec3IsFiniteNonZero(a) && Vec3IsFiniteNonZero(b)) {
        Vec3 x = Vec3Normalise(b);
        Vec3 z = Vec3Cross(x, Vec3Normalise(a));
        if (Vec3IsFiniteNonZero(z) && Vec3Length(z) > 1e-4f) {
            z = Vec3Normalise(z);
            rotation = PhysRotationFromAxes(x, Vec3Cross(z, x), z);
        }
    }
    return {GameToPhysics(MakeVec3(c.position.x, c.position.y, c.position.z)), rotation};
}

ZWContent* ContentOf(int index) {
    ZWMap* map = GetPhysicsMap() ? GetPhysicsMap() : GetLiveMap();
    return map ? map->GetContent(index) : nullptr;
}

}  // namespace

int CreateDeathField(int content, const ZWAsset* asset, uint32_t key) {
    if (!asset || !(asset->flags & kAssetDeathFieldFlag)) return 0;
    ZWContent* item = ContentOf(content);
    PhysWorld* world = GetPhysicsWorld();
    if (!item || !world) return 0;
    Vec3 half = MakeVec3(asset->size[0] * 0.005f, asset->size[1] * 0.005f, asset->size[2] * 0.005f);
    PhysShape* box = PhysCreateBox(half, 0.01f);
    if (!box) return 0;
    PhysShape* volume = PhysCreatePhantomVolume(box, &s_callback);
    box->Release();
    if (!volume) return 0;
    PhysBodyDesc d;
    d.shape = volume;
    d.motion = kPhysMotionFixed;
    PhysTransform at = ContentTransform(*item);
    d.position = at.position;
    d.rotation = at.rotation;
    d.quality = kPhysQualityMoving;
    d.friction = 0.5f;
    d.filterInfo = kLayerDeathField;
    PhysRigidBody* body = PhysRigidBody::Create(d);
    volume->Release();
    if (!body) return 0;
    {
        PhysicsWriteScope write;
        ScopedLock lock(s_lock);
        DeathField* f = s_fields.PushBack();
        if (!f) {
            body->Release();
            return 0;
        }
        *f = {body, content, key};
        s_fieldCount.store(s_fields.Count());
        world->AddBody(body, 1);
    }
    return 1;
}

void QueueDeathFieldRemoval(uint32_t key) {
    ScopedLock lock(s_lock);
    for (int i = 0; i < s_pending.Count(); ++i)
        if (*s_pending.At(i) == key) return;
    for (int i = 0; i < s_fields.Count(); ++i)
        if (s_fields.At(i)->key == key) {
            s_pending.PushBack(key);
            return;
        }
}

void UpdateDeathFields() {
    if (!s_lock.TryEnter()) return;
    for (int p = 0; p < s_pending.Count(); ++p) {
        uint32_t key = *s_pending.At(p);
        for (int i = 0; i < s_fields.Count(); ++i) {
            DeathField* f = s_fields.At(i);
            if (f->key != key) continue;
            if (PhysWorld* w = f->body->World()) w->RemoveBody(f->body);
            f->body->Release();
            s_fields.RemoveAt(i);
            s_fieldCount.store(s_fields.Count() > 0 ? s_fields.Count() : 0);
            break;
        }
    }
    s_pending.Clear();
    for (int i = 0; i < s_fields.Count(); ++i) {
        DeathField* f = s_fields.At(i);
        if (ZWContent* item = ContentOf(f->content)) f->body->SetTransform(ContentTransform(*item));
    }
    s_lock.Leave();
}

int DeathFieldsInWorld() { return s_fieldCount.load() > 0 ? 1 : 0; }

int DeathFieldCount() {
    ScopedLock lock(s_lock);
    return s_fields.Count() > 0 ? s_fields.Count() : 0;
}

int PendingDeathFieldRemovals() {
    ScopedLock lock(s_lock);
    return s_pending.Count() > 0 ? s_pending.Count() : 0;
}

PhysRigidBody* DeathFieldBody(int i) {
    ScopedLock lock(s_lock);
    DeathField* f = s_fields.At(i);
    return f ? f->body : nullptr;
}

void ClearDeathFields() {
    PhysicsWriteScope write;
    ScopedLock lock(s_lock);
    for (int i = 0; i < s_fields.Count(); ++i) {
        DeathField* f = s_fields.At(i);
        if (PhysWorld* w = f->body->World()) w->RemoveBody(f->body);
        f->body->Release();
    }
    s_fields.Free();
    s_pending.Free();
    s_fieldCount.store(0);
}
