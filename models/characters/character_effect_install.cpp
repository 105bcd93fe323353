// The character effects in the running game: their particle systems are entries of the map's particle-system
// table, started from the map's definitions by name, and each follows a tracker on one ragdoll body of the
// character. The table keeps what a system was started with and where it stands; no emitter draws particles yet,
// so a started system never ends by itself and shows no live particles.
#include <cstring>

#include "anim/position_trackers.h"
#include "app/core/engine_heap.h"
#include "character/behaviour_numbers.h"
#include "character/character_controller.h"
#include "ai/actors/actor_bullets.h"
#include "ai/actors/actor_manager.h"
#include "game/game_update.h"
#include "app/core/console.h"
#include "physics/physics_lock.h"
#include "models/characters/character_effects.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "render/lighting/particles/psys_game.h"
#include "world/map.h"
#include "world/regions/particle_starts.h"

namespace {

ZWParticleSystemHandle Handle(EffectHandle h) { return ZWParticleSystemHandle{uint32_t(h.id), uint32_t(h.index)}; }

ZWParticleSystemRecord* Record(EffectHandle h) { return h.index > 0 ? ZWGetParticleSystem(Handle(h)) : nullptr; }

EffectHandle Start(const char* name, const ParticleStartRecord& record, float) {
    ZWMap* map = GetLiveMap();
    if (!map || !name) return EffectHandle{0, 0};
    ZWParticleSystemHandle h;
    map->StartParticleSystem(name, PlacementOfStart(record), nullptr, 0, 0.0f, nullptr, 0, 0.0f, h);
    ZWParticleSystemRecord* r = ZWGetParticleSystem(h);
    if (!r) return EffectHandle{0, 0};
    return EffectHandle{int32_t(h.id), int32_t(h.slot)};
}

int HasEffectRecord(EffectHandle h) { return Record(h) ? 1 : 0; }

// The system as the manager's last update pass left it: finished (released by that pass) or free counts as
// ended; an armed system waits for a restart.
int Ended(EffectHandle h) {
    int32_t state = 0;
    return PSysSystemState(h.id, h.index, &state, nullptr) && (state == kPSysFinished || state == kPSysFree) ? 1 : 0;
}

int RestartPending(EffectHandle h) {
    int32_t state = 0;
    return PSysSystemState(h.id, h.index, &state, nullptr) && state == kPSysArmed ? 1 : 0;
}

int32_t LiveParticles(EffectHandle h) {
    int32_t live = 0;
    return PSysSystemState(h.id, h.index, nullptr, &live) ? live : 0;
}

uint32_t Flags(EffectHandle h) {
    const ZWParticleSystemRecord* r = Record(h);
    return r ? r->flags : 0;
}

void SetFlags(EffectHandle h, uint32_t flags) {
    if (ZWParticleSystemRecord* r = Record(h)) r->flags = flags;
}

// The emission rate and the place are the manager's: the next update pass takes what is set here.
float Rate(EffectHandle h) { return Record(h) ? PSysSystemRate(h.id, h.index) : 0.0f; }

void SetRate(EffectHandle h, float rate) {
    if (Record(h)) PSysRequestRate(h.id, h.index, rate);
}

void SetPosition(EffectHandle h, const Vec4& position) {
    if (ZWParticleSystemRecord* r = Record(h)) {
        r->desc.position = position;
        PSysRequestMove(h.id, h.index, position);
    }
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
    QenCharacterPositionTracker* t =
        CreateTrackerAtPoint(point, body, EngineHeapAlloc(sizeof(QenCharacterPositionTracker)));
    // The manager keeps it until the purge after its last user lets go.
    return GetCharacterTrackerManager().Adopt(t) ? t : nullptr;
}

void PurgeTrackers(const GameFrameContext&, void*) { PurgePositionTrackers(GetCharacterTrackerManager()); }

void DropTracker(KLPositionTracker* t) {
    if (t) GetCharacterTrackerManager().ReleaseTracker(&t);
}

// The six bones a burnt corpse smokes from.
const char* const kSmokeBones[6] = {"Bip01 Pelvis",     "Bip01 Spine2",     "Bip01 Head",
                                    "Bip01 L UpperArm", "Bip01 R UpperArm", "Bip01 L Thigh"};

// A character's death from a smoking kind of damage: smoke at each of the six bones, at the bone's model-space
// place times 100.
// A dead NPC falls as his ragdoll: the death variant is drawn and his character sent into its ragdoll state.
void FallDead(CActor& actor, CharacterController& c) {
    if (actor.m_eType == ActorType_Player) return;
    {
        RandomStreamScope stream(&actor.m_Random);
        actor.ChooseDeathVariant();
    }
    int sent = 0;
    {
        PhysicsWriteScope write;
        sent = c.RequestEvent(kEventIntoRagdoll);
    }
    ConsolePrint("Characters: %s (%d) died: %s (state %d)\n", actor.m_szName, int(actor.m_iId),
                 sent ? "his character falls as a ragdoll" : "his character refused the ragdoll", int(c.currentState));
}

void ActorDied(CActor& actor, int32_t damageKind) {
    CharacterController* c = actor.m_pController ? actor.m_pController->m_pCharacter : nullptr;
    if (!c) return;
    FallDead(actor, *c);
    if (!IsSmokingDamage(damageKind)) return;
    const std::vector<Vec4>& model = c->poseBuffers.modelPositions;
    const CharacterEffects& effects = GetCharacterEffects();
    const int32_t before = effects.smokeCount;
    int started = 0;
    for (const char* name : kSmokeBones)
        for (int32_t b = 0; b < c->boneCount && size_t(b) < model.size(); ++b) {
            if (std::strcmp(c->GetBoneName(b), name) != 0) continue;
            const Vec4& p = model[size_t(b)];
            started += StartCorpseSmoke(c, b, Vec4{p.x * 100.0f, p.y * 100.0f, p.z * 100.0f, 0.0f});
            break;
        }
    int tracked = 0;
    for (int32_t i = before; i < effects.smokeCount; ++i) tracked += effects.smoke[i].tracker != nullptr;
    ConsolePrint("Characters: %s (%d) killed by damage kind %d smokes from %d bones, %d trackers on its ragdoll\n",
                 actor.m_szName, int(actor.m_iId), int(damageKind), started, tracked);
}

// A bullet under the water surface: blood at the struck bone of a character whose model is bound to its skeleton
// (the player's one model, a lent character's part models).
void UnderwaterHit(CActor& victim, const GameRayHit& hit, float strength) {
    const CharacterController* c = victim.GetCharacter();
    const int32_t model = !c ? 0 : c->modelInstance.handle ? c->modelInstance.handle
                                : c->modelInstance.parts.empty() ? 0 : c->modelInstance.parts.front();
    if (!model) return;
    const int32_t bone = hit.bodyPart >= 0 && hit.bodyPart < c->boneCount ? hit.bodyPart : -1;
    if (StartUnderwaterBlood(strength, model, bone, Vec4{hit.point.x, hit.point.y, hit.point.z, 0.0f}))
        ConsolePrint("Characters: underwater blood on %s at bone %d (%.0f, %.0f, %.0f)\n", victim.m_szName, int(bone),
                     hit.point.x, hit.point.y, hit.point.z);
}

}  // namespace

void InstallCharacterEffectServices() {
    CharacterEffectServices& s = g_CharacterEffectServices;
    s.start = Start;
    s.valid = HasEffectRecord;
    s.ended = Ended;
    s.flags = Flags;
    s.setFlags = SetFlags;
    s.restartPending = RestartPending;
    s.restart = [](EffectHandle h) { PSysRequestRewind(h.id, h.index); };
    s.liveParticles = LiveParticles;
    s.rate = Rate;
    s.setRate = SetRate;
    s.setPosition = SetPosition;
    s.setEmission = SetEmission;
    s.release = Release;
    s.track = Track;
    s.dropTracker = DropTracker;
    UnregisterGamePhaseHook(kPhaseUpdate3_6, PurgeTrackers, nullptr);
    RegisterGamePhaseHook(kPhaseUpdate3_6, PurgeTrackers, nullptr);
    s.ownerOfModel = CharacterController::ModelInstanceCharacter;
    g_ActorHooks.died = ActorDied;
    g_ActorBulletHooks.underwaterHit = UnderwaterHit;
}
