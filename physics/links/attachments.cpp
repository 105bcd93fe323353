#include "physics/links/attachments.h"

#include <cmath>

#include "app/core/world_axes.h"
#include "physics/content_bodies.h"
#include "physics/links/link_frames.h"
#include "physics/links/link_services.h"
#include "physics/links/link_system.h"
#include "physics/physics_lock.h"
#include "physics/placement.h"
#include "platform/physics/phys_body.h"
#include "render/lighting/particles/psys_game.h"
#include "world/map.h"
#include "world/regions/particle_starts.h"

ContentForceHooks g_ContentForceHooks = {};

namespace {

constexpr uint32_t kLightChanged = 0x1u;
constexpr uint32_t kLightOffByAttachment = 0x11u;
constexpr uint32_t kSourceEnabled = 0x2u;
constexpr uint32_t kHeldBySecondFlags = 0x4u;
constexpr int kFixedBoneSlots = 19;

Vec3 AttachmentVec3(const Vec4& v) { return MakeVec3(v.x, v.y, v.z); }
Vec3 AttachmentVec3(const uint32_t* words) {
    float f[3];
    std::memcpy(f, words, sizeof f);
    return MakeVec3(f[0], f[1], f[2]);
}

ZWMap* Map() { return LinkMap(); }

// A source's direction vector in the links' axes (z negated) and back.
Vec3 SourceDirection(const ZWWaterSource& s) { return GameDirectionToPhysics(AttachmentVec3(s.vector)); }

int Resolve(int32_t table, uint32_t uid) {
    if (table == kLinkTableWorld && (uid == 0 || uid == 0xFFFFFFFFu)) return 0;
    return ResolveLinkRef(Map(), table, uid);
}

void MarkHeld(ZWMap* map, int32_t table, uint32_t uid) {
    if (table != kLinkTableContent) return;
    ZWContent* c = map->GetContent(ResolveLinkRef(map, table, uid));
    if (c && IndexOfHeldItem(uid) >= 0) c->secondFlags |= kHeldBySecondFlags;
}

// The running systems started from a placed instance, its own and its two children, go to its new place and axes
// with the next particle pass.
void MoveInstanceSystems(const ZWParticleSystemInstance& p) {
    const ZWParticleSystemHandle own = {p.systemId, p.systemSlot};
    const ZWParticleSystemRecord* r = ZWGetParticleSystem(own);
    if (!r) return;
    const ZWParticleSystemHandle systems[3] = {own, r->children[0], r->children[1]};
    for (const ZWParticleSystemHandle& h : systems) {
        if (!ZWIsParticleSystemLive(h)) continue;
        PSysRequestMove(int32_t(h.id), int32_t(h.slot), p.position);
        PSysRequestAxes(int32_t(h.id), int32_t(h.slot), p.directionMin, p.directionMax);
    }
}

void WriteB(ZWMap* map, const LinkAttachment& e, int b, const Vec3& position, const LinkFrame& axes) {
    const int area = map->GetCurrentArea();
    switch (e.tableB) {
    case kLinkTableContent:
        if (ZWContent* c = map->GetContent(b)) {
            c->position = Vec4{position.x, position.y, position.z, 0.0f};
            c->orientationA = Vec4{axes.r[0].x, axes.r[0].y, axes.r[0].z, 0.0f};
            c->orientationB = Vec4{axes.r[1].x, axes.r[1].y, axes.r[1].z, 0.0f};
            if (g_ContentBodyHooks.moveModel && c->modelInstance)
                g_ContentBodyHooks.moveModel(c->modelInstance, c->position, c->orientationA, c->orientationB);
        }
        break;
    case kLinkTableLight:
        if (ZWLight* l = map->m_lights.At(area, b)) {
            l->flags |= kLightChanged;
            l->position = Vec4{position.x, position.y, position.z, l->position.w};
        }
        break;
    case kLinkTableSource:
        if (ZWWaterSource* s = map->m_waterSources.At(area, b)) {
            s->position = Vec4{position.x, position.y, position.z, 0.0f};
            float length = Vec3Length(AttachmentVec3(s->vector));
            if (std::fabs(std::sqrt(s->runtimeScale * s->runtimeScale) - length) > 1.0f) s->runtimeScale = length;
            Vec3 d = Vec3Scale(Vec3Normalise(Vec3Cross(axes.r[0], axes.r[1])), s->runtimeScale);
            d = PhysicsDirectionToGame(d);
            s->vector = Vec4{d.x, d.y, d.z, 0.0f};
        }
        break;
    case kLinkTableParticles:
        if (ZWParticleSystemInstance* p = map->m_particleSystems.At(area, b)) {
            p->position = Vec4{position.x, position.y, position.z, 0.0f};
            p->directionMin = Vec4{axes.r[0].x, axes.r[0].y, axes.r[0].z, 0.0f};
            p->directionMax = Vec4{axes.r[1].x, axes.r[1].y, axes.r[1].z, 0.0f};
            SetAttachedLightPosition(p, p->position);
            MoveInstanceSystems(*p);
        }
        break;
    default: break;
    }
}

int StepAttachment(LinkAttachment& e) {
    ZWMap* map = Map();
    const int a = Resolve(e.tableA, e.uidA);
    if (a < 0) return 0;
    ZWPhysicsLink* record = GetLinkRecord(map, e.record);
    if (e.tableA == kLinkTableContent && IsContentHidden(map, a)) {
        if (!record) {
            MarkHeld(map, e.tableB, e.uidB);
            return 1;
        }
        record->flags |= kLinkGoneA | kLinkBroken;
    }
    ObjectPlacement pa;
    if (!GetObjectPlacement(a, e.tableA, 0, &pa)) return 0;
    LinkFrame fa = FrameOfAxes(pa.forward, pa.up);
    const int b = Resolve(e.tableB, e.uidB);
    if (b >= 0) {
        Vec3 position = Vec3Add(pa.position, OutOfFrame(fa, AttachmentVec3(e.relativePosition)));
        LinkFrame axes = MultiplyFrames(LoadFrame(e.relativeRotation), fa);
        WriteB(map, e, b, position, axes);
    }
    if (!record) return e.tableB == kLinkTableContent && IsContentHidden(map, b) ? 1 : 0;
    const bool gone = (record->flags & kLinkGoneA) != 0;
    const bool switchOff = (record->flags & kLinkOption100) != 0;
    const int area = map->GetCurrentArea();
    switch (int32_t(record->kind)) {
    case kLinkAttachLight:
        if (!gone) return 0;
        if (switchOff)
            if (ZWLight* l = map->m_lights.At(area, b)) l->flags |= kLightOffByAttachment;
        return 1;
    case kLinkAttachParticles:
        if (!gone) return 0;
        if (switchOff)
            if (ZWParticleSystemInstance* p = map->m_particleSystems.At(area, b)) SetAttachedLightEnabled(p, 0);
        return 1;
    case kLinkAttachSource:
        if (!gone) return 0;
        if (switchOff)
            if (ZWWaterSource* s = map->m_waterSources.At(area, b)) s->word &= ~kSourceEnabled;
        return 1;
    case kLinkContentForce: return gone ? 1 : 0;
    default: return 0;
    }
}

// A body's placement in game units and axes (forward its first axis, up from its second as the content bodies
// turn them).
ObjectPlacement BodyPlacement(const PhysRigidBody& body) {
    const PhysTransform t = body.GetTransform();
    const Vec3 forward = PhysicsDirectionToGame(PhysRotationAxis(t.rotation, 0));
    const Vec3 side = PhysicsDirectionToGame(PhysRotationAxis(t.rotation, 1));
    return ObjectPlacement{PhysicsToGame(t.position), forward, Vec3Cross(side, forward)};
}

// 1 when the entry ends: its body left the world, or B is gone.
int StepBodyAttachment(LinkBodyAttachment& e) {
    ZWMap* map = Map();
    const int b = Resolve(e.tableB, e.uidB);
    if (!e.body || b < 0 || (e.tableB == kLinkTableContent && IsContentHidden(map, b))) return 1;
    ObjectPlacement pa;
    {
        PhysicsReadScope read;
        if (!e.body->World()) return 1;
        pa = BodyPlacement(*e.body);
    }
    const LinkFrame fa = FrameOfAxes(pa.forward, pa.up);
    LinkAttachment as{};
    as.tableB = e.tableB;
    WriteB(map, as, b, Vec3Add(pa.position, OutOfFrame(fa, AttachmentVec3(e.relativePosition))),
           MultiplyFrames(LoadFrame(e.relativeRotation), fa));
    return 0;
}

void EndBodyAttachment(LinkBodyAttachment& e) {
    if (!e.body) return;
    PhysicsWriteScope write;
    e.body->Release();
    e.body = nullptr;
}

int StepWatch(LinkDeviceWatch& w) {
    ZWMap* map = Map();
    int32_t state = 0;
    uint8_t flags = 0;
    if (g_LinkPlayerHooks.device && g_LinkPlayerHooks.device(w.device, &state, &flags)) {
        if (state != w.state || (flags & 1u)) {
            MarkHeld(map, w.table, w.uid);
            return 1;
        }
    }
    return IsContentHidden(map, ResolveLinkRef(map, w.table, w.uid)) ? 1 : 0;
}

}  // namespace

int GetObjectPlacement(int index, int32_t table, int stored, ObjectPlacement* out) {
    ZWMap* map = Map();
    if (!map || !out) return 0;
    const int area = map->GetCurrentArea();
    switch (table) {
    case kLinkTableContent: {
        const ZWContent* c = map->GetContent(index);
        if (!c) return 0;
        *out = stored ? ObjectPlacement{AttachmentVec3(c->savedPosition), AttachmentVec3(c->savedOrientationA), AttachmentVec3(c->savedOrientationB)}
                      : ObjectPlacement{AttachmentVec3(c->position), AttachmentVec3(c->orientationA), AttachmentVec3(c->orientationB)};
        return 1;
    }
    case kLinkTableLight: {
        const ZWLight* l = map->m_lights.At(area, index);
        if (!l) return 0;
        *out = {AttachmentVec3(l->position), AttachmentVec3(l->values5), AttachmentVec3(l->values5 + 4)};
        return 1;
    }
    case kLinkTableSource: {
        ZWWaterSource* s = map->m_waterSources.At(area, index);
        if (!s) return 0;
        out->position = AttachmentVec3(s->position);
        Vec3 d = Vec3Normalise(SourceDirection(*s));
        s->runtimeScale = Vec3Length(AttachmentVec3(s->vector));
        if (Vec3LengthSquared(d) == 0.0f) {
            out->forward = MakeVec3(1, 0, 0), out->up = MakeVec3(0, 1, 0);
            s->runtimeScale = 0.0f;
        } else {
            BuildBasisFromDirection(d, out->forward, out->up);
        }
        return 1;
    }
    case kLinkTableParticles: {
        const ZWParticleSystemInstance* p = map->m_particleSystems.At(area, index);
        if (!p) return 0;
        *out = {AttachmentVec3(p->position), AttachmentVec3(p->directionMin), AttachmentVec3(p->directionMax)};
        return 1;
    }
    case kLinkTableWorld:
        *out = {MakeVec3(0, 0, 0), MakeVec3(1, 0, 0), MakeVec3(0, 1, 0)};
        return 1;
    default: return 0;
    }
}

int BuildAttachment(int recordIndex, int32_t tableA, uint32_t uidA, int32_t tableB, uint32_t uidB) {
    ZWMap* map = Map();
    const ZWPhysicsLink* record = GetLinkRecord(map, recordIndex);
    ObjectPlacement pa, pb;
    int a = Resolve(tableA, uidA), b = Resolve(tableB, uidB);
    if (a < 0 || !GetObjectPlacement(a, tableA, 1, &pa)) return 0;
    if (b < 0 || !GetObjectPlacement(b, tableB, 1, &pb)) return 0;
    if (record) {
        pa = {LinkPlacedPosition(*record, 0), LinkPlacedAxis(*record, 0, 0), LinkPlacedAxis(*record, 0, 1)};
        pb = {LinkPlacedPosition(*record, 1), LinkPlacedAxis(*record, 1, 0), LinkPlacedAxis(*record, 1, 1)};
    }
    LinkFrame fa = FrameOfAxes(pa.forward, pa.up), fb = FrameOfAxes(pb.forward, pb.up);
    LinkAttachment e = {};
    e.record = recordIndex;
    e.tableA = tableA, e.uidA = uidA, e.tableB = tableB, e.uidB = uidB;
    Vec3 rel = IntoFrame(fa, Vec3Sub(pb.position, pa.position));
    e.relativePosition = Vec4{rel.x, rel.y, rel.z, 0.0f};
    StoreFrame(MultiplyFrames(fb, TransposeFrame(fa)), e.relativeRotation);
    return g_QenLinkSystem.attachments.PushBack(e) >= 0 ? 1 : 0;
}

int AttachToBody(int32_t id, PhysRigidBody* body, int32_t tableB, uint32_t uidB) {
    const int b = Resolve(tableB, uidB);
    ObjectPlacement pa, pb;
    if (!body || b < 0 || !GetObjectPlacement(b, tableB, 0, &pb)) return 0;
    {
        PhysicsWriteScope write;
        if (!body->World()) return 0;
        pa = BodyPlacement(*body);
        body->AddRef();
    }
    const LinkFrame fa = FrameOfAxes(pa.forward, pa.up), fb = FrameOfAxes(pb.forward, pb.up);
    LinkBodyAttachment e = {};
    e.id = id, e.body = body, e.tableB = tableB, e.uidB = uidB;
    const Vec3 rel = IntoFrame(fa, Vec3Sub(pb.position, pa.position));
    e.relativePosition = Vec4{rel.x, rel.y, rel.z, 0.0f};
    StoreFrame(MultiplyFrames(fb, TransposeFrame(fa)), e.relativeRotation);
    if (g_QenLinkSystem.bodyAttachments.PushBack(e) >= 0) return 1;
    EndBodyAttachment(e);
    return 0;
}

int DetachFromBody(int32_t tableB, uint32_t uidB) {
    KLTArrayOf<LinkBodyAttachment>& list = g_QenLinkSystem.bodyAttachments;
    int ended = 0;
    for (int k = list.Count() - 1; k >= 0; --k) {
        LinkBodyAttachment* e = list.At(k);
        if (e->tableB != tableB || e->uidB != uidB) continue;
        EndBodyAttachment(*e);
        list.RemoveAt(k);
        ++ended;
    }
    return ended;
}

bool IsAttachedToBody(int32_t tableB, uint32_t uidB) {
    for (const LinkBodyAttachment& e : g_QenLinkSystem.bodyAttachments)
        if (e.tableB == tableB && e.uidB == uidB) return true;
    return false;
}

void QenLinkSystem::StepAttachments() {
    for (int k = 0; k < attachments.Count();) {
        if (StepAttachment(*attachments.At(k))) attachments.RemoveAt(k);
        else ++k;
    }
    for (int k = 0; k < bodyAttachments.Count();) {
        if (StepBodyAttachment(*bodyAttachments.At(k))) {
            EndBodyAttachment(*bodyAttachments.At(k));
            bodyAttachments.RemoveAt(k);
        } else {
            ++k;
        }
    }
    for (int k = 0; k < watches.Count();) {
        if (StepWatch(*watches.At(k))) watches.RemoveAt(k);
        else ++k;
    }
}

void AddDeviceWatch(int deviceIndex, uint32_t contentUid) {
    int32_t state = 0;
    uint8_t flags = 0;
    if (g_LinkPlayerHooks.device) g_LinkPlayerHooks.device(deviceIndex, &state, &flags);
    g_QenLinkSystem.watches.PushBack(LinkDeviceWatch{deviceIndex, state, kLinkTableContent, contentUid});
}

void ApplyContentForces(Vec4* out, void* character, int characterId, int bone, PhysRigidBody* body) {
    if (out) *out = Vec4{0, 0, 0, 0};
    if (characterId < 0 || bone < 0 || !body) return;
    ZWMap* map = Map();
    const Vec3 at = PhysicsToGame(body->GetPosition());
    for (const LinkAttachment& e : g_QenLinkSystem.attachments) {
        const ZWPhysicsLink* l = GetLinkRecord(map, e.record);
        if (!l || int32_t(l->kind) != kLinkContentForce || e.tableA != kLinkTableContent) continue;
        const ZWContent* a = map->GetContent(ResolveLinkRef(map, e.tableA, e.uidA));
        if (!a) continue;
        bool empty = e.uidB == 0 || e.uidB == 0xFFFFFFFFu;
        if (!empty && !(e.tableB == kLinkTableWorld && e.uidB == uint32_t(characterId))) continue;
        const Vec3 target = AttachmentVec3(a->position);
        int chosen = -1;
        const int selector = LinkParamInt(*l, 3);
        if (selector <= 0) {
            float best = 3.4028235e38f;
            int bones = g_ContentForceHooks.boneCount ? g_ContentForceHooks.boneCount(character) : 0;
            for (int i = 0; i < bones; ++i) {
                Vec3 p;
                if (!g_ContentForceHooks.bonePosition(character, i, &p)) continue;
                float d = Vec3DistanceSquared(p, target);
                if (d <= best) best = d, chosen = i;
            }
        } else if (selector <= kFixedBoneSlots && g_ContentForceHooks.fixedSlotBone) {
            chosen = g_ContentForceHooks.fixedSlotBone(character, selector);
        }
        if (chosen != bone) continue;
        const float inner = LinkParamFloat(*l, 1), outer = LinkParamFloat(*l, 2);
        Vec3 d = Vec3Sub(target, at);
        float distance = Vec3Length(d);
        if (!(distance > 0.0f && distance < outer && outer > inner)) continue;
        float c = distance < inner ? inner : (distance > outer ? outer : distance);
        float w = (c - inner) / (outer - inner);
        float strength = LinkParamFloat(*l, 4) * ((l->flags & kLinkOption200) ? 1.0f - w : w);
        Vec3 impulse = Vec3Scale(GameDirectionToPhysics(Vec3Scale(d, 1.0f / distance)), strength * 0.01f);
        if (!std::isfinite(impulse.x + impulse.y + impulse.z)) continue;
        body->Activate();
        body->ApplyLinearImpulse(impulse);
    }
}
