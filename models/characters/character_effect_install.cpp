// The character effects in the running game: their particle systems are entries of the map's particle-system
// table, started from the map's definitions by name, and each follows a tracker on one ragdoll body of the
// character. The table keeps what a system was started with and where it stands; no emitter draws particles yet,
// so a started system never ends by itself and shows no live particles.
#include <cstring>

#include "anim/position_trackers.h"
#include "app/core/engine_heap.h"
#include "character/character_controller.h"
#include "models/characters/character_effects.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "world/map.h"
#include "world/regions/particle_starts.h"

namespace {

ZWParticleSystemHandle Handle(EffectHandle h) { return ZWParticleSystemHandle{uint32_t(h.id), uint32_t(h.index)}; }

ZWParticleSystemRecord* Record(EffectHandle h) { return h.index > 0 ? ZWGetParticleSystem(Handle(h)) : nullptr; }

// The definition's emission rate word; the table's first control value carries the rate as it changes.
constexpr int kDefinitionRateWord = 9;

EffectHandle Start(const char* name, const ParticleStartRecord& record, float) {
    ZWMap* map = GetLiveMap();
    if (!map || !name) return EffectHandle{0, 0};
    ZWParticlePlacement p = {};
    p.position = record.position;
    p.spread = record.a;
    p.directionMin = record.b;
    p.directionMax = record.c;
    p.acceleration = record.d;
    p.count = uint32_t(record.count);
    ZWParticleSystemHandle h;
    map->StartParticleSystem(name, p, nullptr, 0, 0.0f, nullptr, 0, 0.0f, h);
    ZWParticleSystemRecord* r = ZWGetParticleSystem(h);
    if (!r) return EffectHandle{0, 0};
    std::memcpy(&r->control[0], &r->desc.definition[kDefinitionRateWord], sizeof r->control[0]);
    return EffectHandle{int32_t(h.id), int32_t(h.slot)};
}

int Valid(EffectHandle h) { return Record(h) ? 1 : 0; }

uint32_t Flags(EffectHandle h) {
    const ZWParticleSystemRecord* r = Record(h);
    return r ? r->flags : 0;
}

void SetFlags(EffectHandle h, uint32_t flags) {
    if (ZWParticleSystemRecord* r = Record(h)) r->flags = flags;
}

float Rate(EffectHandle h) {
    const ZWParticleSystemRecord* r = Record(h);
    return r ? r->control[0] : 0.0f;
}

void SetRate(EffectHandle h, float rate) {
    if (ZWParticleSystemRecord* r = Record(h)) r->control[0] = rate;
}

void SetPosition(EffectHandle h, const Vec4& position) {
    if (ZWParticleSystemRecord* r = Record(h)) r->desc.position = position;
}

void SetEmission(EffectHandle h, const Vec3& direction, float speed) {
    ZWParticleSystemRecord* r = Record(h);
    if (!r) return;
    r->desc.directionMin = r->desc.directionMax =
        Vec4{direction.x * speed, direction.y * speed, direction.z * speed, 0.0f};
}

void Release(EffectHandle h) {
    if (Record(h)) ZWReleaseParticleSystem(uint32_t(h.id), uint32_t(h.index), 0);
}

KLPositionTracker* Track(CharacterController* c, int32_t bone, const Vec4& point) {
    BhvRagdollDriver* driver = c ? c->behaviourCharacter.ragdollDriver : nullptr;
    BhvRagdollInstance* ragdoll = driver ? driver->GetRagdoll() : nullptr;
    PhysRigidBody* body = ragdoll && bone >= 0 && ragdoll->BodyIndexOfBone(bone) >= 0 ? ragdoll->BodyOfBone(bone) : nullptr;
    if (!body) return nullptr;
    return CreateTrackerAtPoint(point, body, EngineHeapAlloc(sizeof(QenCharacterPositionTracker)));
}

void DropTracker(KLPositionTracker* t) {
    if (t) GetCharacterTrackerManager().ReleaseTracker(&t);
}

}  // namespace

void InstallCharacterEffectServices() {
    CharacterEffectServices& s = g_CharacterEffectServices;
    s.start = Start;
    s.valid = Valid;
    s.ended = [](EffectHandle) { return 0; };
    s.flags = Flags;
    s.setFlags = SetFlags;
    s.restartPending = [](EffectHandle) { return 0; };
    s.restart = [](EffectHandle) {};
    s.liveParticles = [](EffectHandle) { return int32_t(0); };
    s.rate = Rate;
    s.setRate = SetRate;
    s.setPosition = SetPosition;
    s.setEmission = SetEmission;
    s.release = Release;
    s.track = Track;
    s.dropTracker = DropTracker;
    s.ownerOfModel = CharacterController::ModelInstanceCharacter;
}
