// "ContentObject": a placed content item of the current area, its rigid body when it has one and
// its model instance. Script vectors use the physics convention, so body values pass unchanged;
// record values convert between script and world units.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "anim/model_anim_states.h"
#include "physics/body_records.h"
#include "physics/physics_lock.h"
#include "physics/placement.h"
#include "platform/physics/phys_body.h"
#include "render/scene/model_instance.h"
#include "script/classes/content_objects.h"
#include "script/classes/placed_objects.h"
#include "script/classes/script_classes.h"
#include "world/map.h"
#include "world/streaming/bg_content_queue.h"

namespace {

constexpr uint32_t kContentNoPickup = 0x1;
constexpr uint32_t kContentNoComponents = 0x10004;
constexpr uint32_t kPartEmissive = 0x400;
constexpr int kMaxComponents = 5;

ZWContent* Content(const ScriptValueBlock& a) { return ResolveScriptHandle<ZWContent>(a, kScriptObjectContent); }
ZWContent* Meshed(const ScriptValueBlock& a) {
    ZWContent* c = Content(a);
    return c && c->modelInstance ? c : nullptr;
}
// Orientation vectors cross with only z negated.
Vec4 FlipZ(const Vec4& v) { return Vec4{v.x, v.y, -v.z, v.w}; }

PhysRigidBody* Body(const ScriptValueBlock& a, ZWContent* c) {
    if (!c || a.GetObjectRef(0).userValue != 0) return nullptr;
    ZWMap* map = ScriptMap();
    int index = map ? map->GetContentIndex(c) : -1;
    if (index < 0 || (index & 0x800000) || index >= map->GetContentCount()) return nullptr;
    return GetContentRigidBody(index);
}

// Moves the model to the record's placement and refreshes the item's cached map rectangle.
void PlaceModel(ZWContent* c) {
    ApplyContentTransformToModel(c);
    ZWMap* map = ScriptMap();
    int index = map ? map->GetContentIndex(c) : -1;
    if (index >= 0) map->GetContentRect(c->region, index);
}

ModelInstance* Model(const ZWContent* c) {
    return c && c->modelInstance ? GetModelInstanceTable().Resolve(c->modelInstance) : nullptr;
}
bool IsEmissivePart(const ModelInstancePart& p) { return p.data && (p.data->flagsValue & kPartEmissive); }

void ContentGetOrigin(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWContent* c = Meshed(a)) r.AddVector(WorldToScript(c->savedPosition));
}
void ContentGetPosition(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWContent* c = Meshed(a);
    if (!c) return;
    // No animation record carries a tracked bone number, so an item without a body answers its
    // live position.
    if (PhysRigidBody* b = Body(a, c)) r.AddVector(Vec4FromVec3(b->GetPosition()));
    else r.AddVector(WorldToScript(c->position));
}
void ContentSetPosition(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWContent* c = Meshed(a);
    Vec4 v = a.GetVector(1);
    if (!c || !IsFiniteScriptVector(v)) return;
    if (PhysRigidBody* b = Body(a, c)) {
        PhysicsWriteScope write;
        b->SetPosition(Vec3FromVec4(v));
        b->Activate();
        b->SetLinearVelocity(MakeVec3(0, 0, 0));
        return;
    }
    SetContentPosition(c, ScriptToWorld(v));
    PlaceModel(c);
}
void ContentSetOrientation(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWContent* c = Meshed(a);
    Vec4 first = a.GetVector(1), second = a.GetVector(2);
    if (!c || !IsFiniteScriptVector(first) || !IsFiniteScriptVector(second)) return;
    if (PhysRigidBody* b = Body(a, c)) {
        Vec4 rotation;
        if (!BuildRotationFromAxes(Vec3FromVec4(first), Vec3FromVec4(second), rotation)) return;
        PhysicsWriteScope write;
        b->SetTransform(PhysTransform{b->GetPosition(), rotation});
        return;
    }
    // The record's first axis slot takes the first vector.
    SetContentOrientation(FlipZ(second), FlipZ(first), c);
    PlaceModel(c);
}
void ContentGetOrientation(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWContent* c = Meshed(a);
    if (!c) return;
    if (PhysRigidBody* b = Body(a, c)) {
        Vec4 q = b->GetRotation();
        r.AddVector(Vec4FromVec3(PhysRotationAxis(q, 0)));
        r.AddVector(Vec4FromVec3(PhysRotationAxis(q, 1)));
        return;
    }
    r.AddVector(FlipZ(c->orientationA));
    r.AddVector(FlipZ(c->orientationB));
}
void ContentGetAll(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWContent* c = Content(a);
    ScriptTableRef t;
    if (!c || !a.GetTableRef(1, t)) return;
    Vec3 d = Vec3Cross(Vec3FromVec4(c->orientationA), Vec3FromVec4(c->orientationB));
    ScriptTableRef::SetVectorField(t, "vPosition", c->position);
    ScriptTableRef::SetVectorField(t, "vDirection", Vec4FromVec3(d));
}
void ContentIsEmissive(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWContent* c = Meshed(a);
    if (!c) return;
    ModelInstance* m = Model(c);
    bool any = false;
    for (int i = 0; m && m->parts && i < m->partCount && !any; ++i) any = IsEmissivePart(m->parts[i]);
    r.AddInt(any ? 1 : 0);
}
void ContentGetEmissive(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWContent* c = Meshed(a);
    if (!c) return;
    ModelInstance* m = Model(c);
    Vec4 colour = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; m && m->parts && i < m->partCount; ++i)
        if (IsEmissivePart(m->parts[i])) {
            const float* k = m->parts[i].render.material.colour;
            auto byte = [](float f) { return float(std::lround(f * 255.0f) & 0xFF) / 255.0f; };
            colour = Vec4{byte(k[0]), byte(k[1]), byte(k[2]), 0.0f};
            break;
        }
    r.AddVector(colour);
}
void ContentSetEmissive(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWContent* c = Meshed(a);
    Vec4 v = a.GetVector(1);
    if (!c || !IsFiniteScriptVector(v)) return;
    const uint8_t rgb[3] = {EmissiveChannel(v.x), EmissiveChannel(v.y), EmissiveChannel(v.z)};
    ModelInstance* m = Model(c);
    for (int i = 0; m && m->parts && i < m->partCount; ++i)
        if (IsEmissivePart(m->parts[i])) m->parts[i].render.material.SetColourBytes(rgb[0], rgb[1], rgb[2]);
}
void ContentGetMass(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWContent* c = Meshed(a);
    if (!c) return;
    PhysRigidBody* b = Body(a, c);
    bool moving = b && (b->GetMotionType() == kPhysMotionBoxInertia || b->GetMotionType() == kPhysMotionSphereInertia);
    r.AddFloat(moving ? b->GetMass() : 0.0f);
}
void ContentSetMass(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWContent* c = Content(a);
    float m = a.GetFloat(1);
    // A mass of 0 or less would give the body an infinite inverse mass.
    if (!(m > 0.0f) || !IsFiniteScriptNumber(m)) return;
    if (PhysRigidBody* b = Body(a, c)) {
        PhysicsWriteScope write;
        b->SetMass(m);
    }
}
void ContentGetMassCentre(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWContent* c = Content(a);
    if (!c) return;
    if (PhysRigidBody* b = Body(a, c)) r.AddVector(Vec4FromVec3(b->GetCenterOfMassWorld()));
    else r.AddVector(WorldToScript(c->position));
}

// Impulses and velocity writes wake the body first.
template <class Op>
void OnBody(const ScriptValueBlock& a, ZWContent* c, Op op) {
    if (PhysRigidBody* b = Body(a, c)) {
        PhysicsWriteScope write;
        b->Activate();
        op(*b);
    }
}
void ContentLinearImpulse(ScriptValueBlock& a, ScriptValueBlock&) {
    Vec4 v = a.GetVector(1);
    if (!IsFiniteScriptVector(v)) return;
    OnBody(a, Meshed(a), [&](PhysRigidBody& b) { b.ApplyLinearImpulse(Vec3FromVec4(v)); });
}
void ContentAngularImpulse(ScriptValueBlock& a, ScriptValueBlock&) {
    Vec4 v = a.GetVector(1);
    if (!IsFiniteScriptVector(v)) return;
    OnBody(a, Content(a), [&](PhysRigidBody& b) { b.ApplyAngularImpulse(Vec3FromVec4(v)); });
}
void ContentPointImpulse(ScriptValueBlock& a, ScriptValueBlock&) {
    Vec4 v = a.GetVector(1), p = a.GetVector(2);
    if (!IsFiniteScriptVector(v) || !IsFiniteScriptVector(p)) return;
    OnBody(a, Content(a), [&](PhysRigidBody& b) { b.ApplyPointImpulse(Vec3FromVec4(v), Vec3FromVec4(p)); });
}
void ContentIsDynamic(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWContent* c = Content(a)) r.AddInt(Body(a, c) ? 1 : 0);
}
void ContentGetLinearVelocity(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWContent* c = Content(a);
    if (!c) return;
    PhysRigidBody* b = Body(a, c);
    r.AddVector(b ? Vec4FromVec3(b->GetLinearVelocity()) : Vec4{0.0f, 0.0f, 0.0f, 0.0f});
}
void ContentGetAngularVelocity(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWContent* c = Content(a);
    if (!c) return;
    PhysRigidBody* b = Body(a, c);
    r.AddVector(b ? Vec4FromVec3(b->GetAngularVelocity()) : Vec4{0.0f, 0.0f, 0.0f, 0.0f});
}
void ContentSetLinearVelocity(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWContent* c = Content(a);
    Vec4 v = a.GetVector(1);
    if (!c || !IsFiniteScriptVector(v)) return;
    c->storedLinearVelocity = ScriptToWorld(v);
    OnBody(a, c, [&](PhysRigidBody& b) { b.SetLinearVelocity(Vec3FromVec4(v)); });
}
void ContentSetAngularVelocity(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWContent* c = Content(a);
    Vec4 v = a.GetVector(1);
    if (!c || !IsFiniteScriptVector(v)) return;
    c->storedAngularVelocity = ScriptToWorld(v);
    OnBody(a, c, [&](PhysRigidBody& b) { b.SetAngularVelocity(Vec3FromVec4(v)); });
}
void ContentGetAnimTimeLeft(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWContent* c = Content(a);
    if (c) r.AddFloat(c->modelInstance ? GetModelAnimationRemaining(int32_t(c->modelInstance)) : 0.0f);
}
void ContentPlayAnim(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWContent* c = Content(a);
    int32_t n = a.GetInt(1);
    if (c && c->modelInstance && n >= 1) PlayModelAnimation(int32_t(c->modelInstance), n, 0.0f);
}
void ContentSetPickup(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWContent* c = Content(a);
    if (!c) return;
    if (a.GetBool(1)) c->flags &= ~kContentNoPickup;
    else c->flags |= kContentNoPickup;
}
void ContentIsPickupEnabled(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWContent* c = Content(a)) r.AddInt((c->flags & kContentNoPickup) ? 0 : 1);
}
void ContentToString(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWContent* c = Content(a);
    ZWMap* map = ScriptMap();
    if (!c || !map) return;
    int index = map->GetContentIndex(c);
    if (!IsContentInAnyRegion(map, index)) return;
    char text[32];
    std::snprintf(text, sizeof text, "Content_%d", index);
    r.AddString(text);
}
void ContentStoreComponent(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWContent* container = Content(a);
    ZWContent* item = nullptr;
    ScriptObjectRef ref = a.GetObjectRef(1);
    if (a.count >= 2 && ref.type == kScriptObjectContent)
        item = static_cast<ZWContent*>(GetScriptObjectRecord(ScriptMap(), ref.handle, ref.type, ref.userValue));
    r.AddInt(container && item && StoreContentComponent(ScriptMap(), container, item) ? 1 : 0);
}
void ContentIsMeshed(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWContent* c = Content(a);
    r.AddInt(c && int32_t(c->modelInstance) > 0 ? 1 : 0);
}
void ContentSetDynamic(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWContent* c = Content(a);
    if (c && c->modelInstance) SetContentBodyMotion(c->modelInstance, a.GetBool(1) ? 1 : 2);
}

}  // namespace

bool BuildRotationFromAxes(const Vec3& first, const Vec3& second, Vec4& out) {
    // The first axis leads; the second loses its part along the first, so two axes that are not
    // quite perpendicular still make a rotation. Parallel or zero axes make none.
    Vec3 x = Vec3Normalise(first);
    Vec3 y = Vec3Sub(second, Vec3Scale(x, Vec3Dot(second, x)));
    y = Vec3Normalise(y);
    if (Vec3LengthSquared(x) < 0.5f || Vec3LengthSquared(y) < 0.5f) return false;
    out = PhysRotationFromAxes(x, y, Vec3Cross(x, y));
    return true;
}

uint8_t EmissiveChannel(float value) {
    // int(value x 255) kept to its low 8 bits, computed without leaving the range of the type:
    // every finite float is exact in a double, and so is the remainder by 256.
    float scaled = value * 255.0f;
    if (!std::isfinite(scaled)) return 0;
    double m = std::fmod(std::trunc(double(scaled)), 256.0);
    if (m < 0.0) m += 256.0;
    return uint8_t(m);
}

bool IsContentInAnyRegion(ZWMap* map, int index) {
    if (!map || index < 0) return false;
    for (int r = 0; r < map->GetRegionCount(); ++r) {
        ZWRegion* region = map->GetRegion(r);
        if (!region) continue;
        for (int k = 0; k < region->content.Count(); ++k)
            if (*region->content.At(k) == index) return true;
    }
    return false;
}

int ContentComponentCount(const ZWContent& c) {
    uint16_t n;
    std::memcpy(&n, c.runtimeBlock1, sizeof n);
    return n;
}
int ContentComponent(const ZWContent& c, int i) {
    if (i < 0 || i >= ContentComponentCount(c) || i >= kMaxComponents) return -1;
    uint16_t v;
    std::memcpy(&v, c.runtimeBlock1 + 2 + 2 * i, sizeof v);
    return v;
}

bool StoreContentComponent(ZWMap* map, ZWContent* container, ZWContent* item) {
    // No item is held by a component store yet, so only the container's own list is consulted.
    int ci = map ? map->GetContentIndex(container) : -1, ii = map ? map->GetContentIndex(item) : -1;
    // An item is no component of itself.
    if (ci < 0 || ii < 0 || ci == ii) return false;
    if ((container->flags | item->flags) & kContentNoComponents) return false;
    int n = ContentComponentCount(*container);
    for (int k = 0; k < n && k < kMaxComponents; ++k)
        if (ContentComponent(*container, k) == ii) return true;
    if (n >= kMaxComponents) return false;
    const uint16_t v = uint16_t(ii), count = uint16_t(n + 1);
    std::memcpy(container->runtimeBlock1 + 2 + 2 * n, &v, sizeof v);
    std::memcpy(container->runtimeBlock1, &count, sizeof count);
    // The component leaves play: its model is hidden.
    if (item->modelInstance && g_BGContentServices.hideModel) g_BGContentServices.hideModel(item->modelInstance);
    return true;
}

void RegisterContentClass(lua_State* L) {
    static const ScriptClassFunc funcs[] = {
        QEN_SCRIPT_FUNC("GetOrigin", "Content_GetOrigin", "p z", ContentGetOrigin),
        QEN_SCRIPT_FUNC("GetPosition", "Content_GetPosition", "p z", ContentGetPosition),
        QEN_SCRIPT_FUNC("SetPosition", "Content_SetPosition", "pz v", ContentSetPosition),
        QEN_SCRIPT_FUNC("SetOrientation", "Content_SetOrientation", "pzz v", ContentSetOrientation),
        QEN_SCRIPT_FUNC("GetOrientation", "Content_GetOrientation", "p zz", ContentGetOrientation),
        QEN_SCRIPT_FUNC("GetAll", "Content_GetAll", "pt v", ContentGetAll),
        QEN_SCRIPT_FUNC("IsEmissive", "Content_IsEmissive", "p b", ContentIsEmissive),
        QEN_SCRIPT_FUNC("GetEmissive", "Content_GetEmissiveColour", "p z", ContentGetEmissive),
        QEN_SCRIPT_FUNC("SetEmissive", "Content_SetEmissiveColour", "pz v", ContentSetEmissive),
        QEN_SCRIPT_FUNC("GetMass", "Content_GetMass", "p f", ContentGetMass),
        QEN_SCRIPT_FUNC("SetMass", "Content_SetMass", "pf v", ContentSetMass),
        QEN_SCRIPT_FUNC("GetMassCentre", "Content_GetCentreOfMass", "p z", ContentGetMassCentre),
        QEN_SCRIPT_FUNC("DoLinearImpulse", "Content_ApplyLinearImpulse", "pz v", ContentLinearImpulse),
        QEN_SCRIPT_FUNC("DoAngularImpulse", "Content_ApplyAngularImpulse", "pz v", ContentAngularImpulse),
        QEN_SCRIPT_FUNC("DoPointImpulse", "Content_ApplyPointImpulse", "pzz v", ContentPointImpulse),
        QEN_SCRIPT_FUNC("IsDynamic", "Content_IsDynamic", "p b", ContentIsDynamic),
        QEN_SCRIPT_FUNC("GetLinearVelocity", "Content_GetLinearVelocity", "p z", ContentGetLinearVelocity),
        QEN_SCRIPT_FUNC("SetLinearVelocity", "Content_SetLinearVelocity", "pz v", ContentSetLinearVelocity),
        QEN_SCRIPT_FUNC("GetAngularVelocity", "Content_GetAngularVelocity", "p z", ContentGetAngularVelocity),
        QEN_SCRIPT_FUNC("SetAngularVelocity", "Content_SetAngularVelocity", "pz v", ContentSetAngularVelocity),
        QEN_SCRIPT_FUNC("GetAnimTimeLeft", "Content_GetAnimTimeLeft", "p f", ContentGetAnimTimeLeft),
        QEN_SCRIPT_FUNC("PlayAnim", "Content_PlayAnim", "pi v", ContentPlayAnim),
        QEN_SCRIPT_FUNC("SetPickup", "Content_SetPickup", "pb v", ContentSetPickup),
        QEN_SCRIPT_FUNC("IsPickupEnabled", "Content_IsPickupEnabled", "p b", ContentIsPickupEnabled),
        QEN_SCRIPT_FUNC("ToString", "Content_ToString", "p s", ContentToString),
        QEN_SCRIPT_FUNC("StoreComponent", "Content_StoreComponent", "pp b", ContentStoreComponent),
        QEN_SCRIPT_FUNC("IsMeshed", "Content_IsMeshed", "p b", ContentIsMeshed),
        QEN_SCRIPT_FUNC("SetDynamic", "Content_SetDynamic", "pb v", ContentSetDynamic),
    };
    RegisterScriptClassFuncs(L, "ContentObject", funcs, int(sizeof funcs / sizeof funcs[0]), nullptr, 0);
}
