// Particle-system starts: effects started by definition name, placed instances restarted, and the
// least form of the particle-system manager that keeps the system records.
#include "world/regions/particle_starts.h"

#include <cstring>

#include "app/core/console.h"
#include "app/core/hash.h"
#include "app/core/sync.h"
#include "world/map.h"

ZWParticleSystemHooks g_ZWParticleSystemHooks = {};

namespace {

// Ids start far above the light table's generations: the lighting and physics code look an instance's
// handle up as an attached light by (generation, slot), and a system must never match a scene light.
constexpr uint32_t kFirstSystemId = 0x40000000u;

struct RecordingManager {
    CriticalSection lock;  // the particle lock
    ZWParticleSystemRecord records[kZWParticleSlots + 1] = {};  // slots 1..1024
    uint32_t nextId = kFirstSystemId;
    int starts = 0;
};

RecordingManager& Manager() {
    static RecordingManager m;
    return m;
}

ZWParticleSystemRecord* LeastRecord(ZWParticleSystemHandle h) {
    if (h.slot < 1 || h.slot > uint32_t(kZWParticleSlots) || h.id == 0) return nullptr;
    ZWParticleSystemRecord& r = Manager().records[h.slot];
    return r.id == h.id ? &r : nullptr;
}

constexpr float kTwoAngles = 180.0f;

}  // namespace

int ZWCreateParticleSystem(const ZWParticleSystemDesc& desc, ZWParticleSystemHandle& out) {
    out = {};
    if (g_ZWParticleSystemHooks.create) return g_ZWParticleSystemHooks.create(desc, out);
    RecordingManager& m = Manager();
    ScopedLock lock(m.lock);
    for (uint32_t slot = 1; slot <= uint32_t(kZWParticleSlots); ++slot) {
        ZWParticleSystemRecord& r = m.records[slot];
        if (r.id) continue;
        r = {};
        r.id = m.nextId++;
        if (m.nextId == 0) m.nextId = kFirstSystemId;
        r.state = 1;
        r.clipUpper = kZWParticleNoClipUpper, r.clipLower = kZWParticleNoClipLower;
        r.flags = kZWParticleEnabled;
        r.desc = desc;
        ++m.starts;
        out = {r.id, slot};
        return 1;
    }
    return 0;
}

void ZWReleaseParticleSystem(uint32_t id, uint32_t slot, int immediate) {
    if (g_ZWParticleSystemHooks.release) return g_ZWParticleSystemHooks.release(id, slot, immediate);
    RecordingManager& m = Manager();
    ScopedLock lock(m.lock);
    if (ZWParticleSystemRecord* r = LeastRecord({id, slot})) *r = {};
}

ZWParticleSystemRecord* ZWGetParticleSystem(ZWParticleSystemHandle h) {
    if (g_ZWParticleSystemHooks.record) return g_ZWParticleSystemHooks.record(h);
    return LeastRecord(h);
}

namespace {

int SetLink(uint32_t id, uint32_t slot, ZWParticleSystemHandle child, uint32_t value, int which) {
    if (slot < 1 || slot > uint32_t(kZWParticleSlots)) return 0;
    ScopedLock lock(Manager().lock);
    ZWParticleSystemRecord* p = ZWGetParticleSystem({id, slot});
    ZWParticleSystemRecord* c = ZWGetParticleSystem(child);
    if (!p || p->id != id || !c) return 0;
    p->children[which] = child;
    p->linkValues[which] = value;
    c->flags |= kZWParticleChild;
    return 1;
}

}  // namespace

int ParticleSystemTable::SetLinkA(uint32_t id, uint32_t slot, ZWParticleSystemHandle child, uint32_t value) {
    return SetLink(id, slot, child, value, 0);
}

int ParticleSystemTable::SetLinkB(uint32_t id, uint32_t slot, ZWParticleSystemHandle child, uint32_t value) {
    return SetLink(id, slot, child, value, 1);
}

void ZWAttachChildParticleSystem(ZWParticleSystemHandle parent, ZWParticleSystemHandle child, int which,
                                 uint32_t value) {
    if (which == 0) ParticleSystemTable::SetLinkA(parent.id, parent.slot, child, value);
    if (which == 1) ParticleSystemTable::SetLinkB(parent.id, parent.slot, child, value);
}

int ZWParticleSystemStarts() { return Manager().starts; }

int ZWLiveParticleSystemCount() {
    RecordingManager& m = Manager();
    ScopedLock lock(m.lock);
    int n = 0;
    for (int slot = 1; slot <= kZWParticleSlots; ++slot) n += m.records[slot].id ? 1 : 0;
    return n;
}

void ZWResetParticleSystems() {
    RecordingManager& m = Manager();
    ScopedLock lock(m.lock);
    for (ZWParticleSystemRecord& r : m.records) r = {};
    m.starts = 0;
}

const ZWParticleSystemDef* ZWMap::FindEffectLayerByName(const char* name) {
    if (!name || !name[0]) return nullptr;
    const uint32_t hash = HashFileName(name);
    for (int k = 0; k < m_particleSystemDefs.Count(); ++k)
        if (const ZWParticleSystemDef* d = m_particleSystemDefs.At(k); d->nameHash == hash) return d;
    return nullptr;
}

namespace {

// Copies a definition into a description with its two asset references resolved; 0 when a
// reference names an asset that resolves to nothing.
int DescribeDefinition(ZWMap& map, const ZWParticleSystemDef& def, ZWParticleSystemDesc& d) {
    d = {};
    std::memcpy(d.definition, def.words, sizeof d.definition);
    d.nameHash = def.nameHash;
    for (int k = 0; k < 2; ++k) {
        const int32_t ref = int32_t(def.words[k]);
        d.assets[k] = -1;
        if (ref == -1) continue;
        const int32_t id = map.ResolveAssetRef(ref);
        if (!id) return 0;
        d.assets[k] = id;
    }
    return 1;
}

// The rectangle under the system's position gives its clip heights.
void ClipToRect(ZWMap& map, ZWParticleSystemRecord& r) {
    const Vec3 p = MakeVec3(r.desc.position.x, r.desc.position.y, r.desc.position.z);
    if (const ZWRect* rect = map.GetRect(map.FindRectAtFocus(p))) r.clipUpper = rect->top, r.clipLower = rect->base;
}

void StartChildren(ZWMap& map, ZWParticleSystemHandle parent, const char* first, uint32_t firstValue,
                   const char* second, uint32_t secondValue) {
    ZWParticleSystemHandle child;
    map.CreateParticleSystemByName(first, firstValue, child);
    ParticleSystemTable::SetLinkA(parent.id, parent.slot, child, firstValue);
    map.CreateParticleSystemByName(second, secondValue, child);  // child now names the second system
    ParticleSystemTable::SetLinkB(parent.id, parent.slot, child, secondValue);
    if (ZWParticleSystemRecord* c = ZWGetParticleSystem(child)) {
        c->childAngles[0] = c->childAngles[1] = kTwoAngles;
        c->childValues[0] = c->childValues[1] = 0.0f;
    }
}

}  // namespace

void ZWMap::CreateParticleSystemByName(const char* name, uint32_t value, ZWParticleSystemHandle& out) {
    out = {};
    const ZWParticleSystemDef* def = value ? FindEffectLayerByName(name) : nullptr;
    ZWParticleSystemDesc d;
    if (!def || !DescribeDefinition(*this, *def, d)) return;
    d.value = value;
    ZWCreateParticleSystem(d, out);
}

void BuildProjectileSpawn(ParticleStartRecord& out, const Vec4& position, const Vec4& a, const Vec4& b, const Vec4& c,
                          const Vec4& d, const Vec4& e, int32_t count) {
    out = ParticleStartRecord{position, a, b, c, d, e, count};
}

ZWParticlePlacement PlacementOfStart(const ParticleStartRecord& record) {
    ZWParticlePlacement p = {};
    p.position = record.position;
    p.spread = record.a;
    p.directionMin = record.b;
    p.directionMax = record.c;
    p.acceleration = record.d;
    p.angles[0] = record.e.x;
    p.angles[1] = record.e.y;
    p.count = uint32_t(record.count);
    return p;
}

void ZWMap::StartParticleSystem(const char* name, const ZWParticlePlacement& placement, const char* firstChild,
                                uint32_t firstValue, float firstFloat, const char* secondChild, uint32_t secondValue,
                                float secondFloat, ZWParticleSystemHandle& out) {
    out = {};
    const ZWParticleSystemDef* def = FindEffectLayerByName(name);
    ZWParticleSystemDesc d;
    if (!def || !DescribeDefinition(*this, *def, d)) return;
    d.position = placement.position, d.spread = placement.spread;
    d.directionMin = placement.directionMin, d.directionMax = placement.directionMax;
    d.acceleration = placement.acceleration;
    d.angles[0] = placement.angles[0], d.angles[1] = placement.angles[1];
    d.count = int32_t(placement.count);
    d.childValues[0] = firstValue, d.childValues[1] = secondValue;
    d.childFloats[0] = firstFloat, d.childFloats[1] = secondFloat;
    ZWParticleSystemHandle h;
    ZWCreateParticleSystem(d, h);
    if (ZWParticleSystemRecord* r = ZWGetParticleSystem(h)) {
        r->state = 2;
        ClipToRect(*this, *r);
    }
    StartChildren(*this, h, firstChild, firstValue, secondChild, secondValue);
    out = h;
}

int ZWMap::GetParticleSystemInstance(int i, ZWParticleSystemDesc& out) {
    const ZWParticleSystemInstance* p = m_particleSystems.At(m_currentArea, i);
    char name[kZWNameLength];
    if (!p) return 0;
    ZWCopyName(name, sizeof name, p->systemName);
    const ZWParticleSystemDef* def = FindEffectLayerByName(name);
    if (!def || !DescribeDefinition(*this, *def, out)) return 0;
    out.position = p->position, out.spread = p->spread;
    out.directionMin = p->directionMin, out.directionMax = p->directionMax;
    out.acceleration = p->acceleration;
    out.angles[0] = p->angles[0], out.angles[1] = p->angles[1];
    out.count = int32_t(p->particleCount);
    out.childValues[0] = p->emissionCount, out.childValues[1] = p->burstCount;
    out.childFloats[0] = p->emissionPercent, out.childFloats[1] = p->burstPercent;
    return 1;
}

void ZWMap::RestartParticleSystemInstance(int i, ZWParticleSystemHandle& out) {
    out = {};
    ZWParticleSystemInstance* p = m_particleSystems.At(m_currentArea, i);
    if (!p) return;
    if (p->systemSlot) ZWReleaseParticleSystem(p->systemId, p->systemSlot, 1);
    p->systemId = p->systemSlot = 0;
    ZWParticleSystemDesc d;
    if (!GetParticleSystemInstance(i, d)) return;
    if (d.count == -1) d.count = 0;
    ZWParticleSystemHandle h;
    ZWCreateParticleSystem(d, h);
    p->systemId = h.id, p->systemSlot = h.slot;
    if (ZWParticleSystemRecord* r = ZWGetParticleSystem(h)) {
        r->state = 1;
        if (r->attachments[0] || r->attachments[1] || r->attachments[2]) ClipToRect(*this, *r);
        if (r->mode != 1 && !(r->flags2 & kZWParticleLocked)) {
            if (p->flags & 1u) {
                r->flags &= ~kZWParticleEnabled;
                r->control[1] = r->control[0];
                r->mode = 0;
            } else {
                r->flags |= kZWParticleEnabled;
                r->control[1] = 0.0f;
            }
        }
    }
    char first[kZWNameLength], second[kZWNameLength];
    ZWCopyName(first, sizeof first, p->emissionName);
    ZWCopyName(second, sizeof second, p->burstName);
    StartChildren(*this, h, first, p->emissionCount, second, p->burstCount);
    out = h;
}

int ZWMap::FindEffectGroup(const char* name) const {
    if (!name) return -1;
    for (size_t g = 0; g < m_effectGroups.size(); ++g)
        if (std::strncmp(m_effectGroups[g].name, name, kZWNameLength) == 0) return int(g);
    return -1;
}

const ZWEffectGroup* ZWMap::GetEffectGroup(int group) const {
    return group >= 0 && size_t(group) < m_effectGroups.size() ? &m_effectGroups[size_t(group)] : nullptr;
}

int ZWMap::AddEffectGroup(const char* name, const ZWParticleSystemInstance* layers, int count) {
    ZWEffectGroup g{};
    ZWCopyName(g.name, sizeof g.name, name ? name : "");
    if (layers && count > 0) g.layers.assign(layers, layers + count);
    m_effectGroups.push_back(std::move(g));
    return int(m_effectGroups.size()) - 1;
}
