#include "main/character_sound_services.h"

#include "app/core/console.h"
#include "audio/animation_events.h"
#include "audio/engine/audio_engine.h"
#include "audio/game/collision_listener.h"
#include "audio/game/game_sound_owners.h"
#include "audio/game/qen_sound_system.h"
#include "audio/game/sound_requests.h"
#include "character/anim_state_events.h"
#include "character/char_proxy_listener.h"
#include "character/character_controller.h"
#include "character/character_hooks.h"
#include "hkAbi/ragdoll_hits.h"
#include "models/characters/character_loading.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "ai/actor_contacts.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/target_list.h"
#include "ai/team_event_queue.h"
#include "physics/physics_characters.h"
#include "platform/physics/phys_body.h"

namespace {

using Limb = CharacterController::RagdollBoneSet::Limb;

const CharacterController* C(const CharacterController* c) { return c; }

// --- The characters' side ---

int32_t SoundBone(const CharacterController* c) { return c->ragdollBones.head >= 0 ? c->ragdollBones.head : c->ragdollBones.pelvis; }
int32_t BodyBone(const CharacterController* c) { return c->ragdollBones.pelvis; }

// The ragdoll body of the bone, world position in physics units.
int BodyPosition(const CharacterController* c, int bone, Vec4* out) {
    bool has = false;
    const Vec4 p = C(c)->GetBoneBodyPosition(bone, &has);
    if (!has) return 0;
    *out = p;
    return 1;
}

int InState(const CharacterController* c, int state) { return c->currentState == state ? 1 : 0; }
int InCover(const CharacterController* c) { return c->IsInCover() ? 1 : 0; }

float Mass(const CharacterController* c) {
    float m = 0.0f;
    for (float b : c->ragdollBodyMasses) m += b;
    return m;
}

// The sound's bones are the ragdoll's: the bone positions come from its bodies.
int32_t Bones(const CharacterController* c) { return c->GetRagdollBoneCount(); }
int32_t RagdollBodies(const CharacterController* c) {
    BhvRagdollInstance* r = c->GetRagdollInstance();
    return r ? r->RigidBodyCount() : 0;
}
PhysRigidBody* RagdollBody(const CharacterController* c, int32_t body) {
    BhvRagdollInstance* r = c->GetRagdollInstance();
    return r && body >= 0 && body < r->RigidBodyCount() ? r->RigidBody(body) : nullptr;
}
int32_t BoneOfBody(const CharacterController* c, int32_t body) {
    const BhvRagdollInstance* r = c->GetRagdollInstance();
    for (int32_t bone = 0; r && bone < r->BoneCount(); ++bone)
        if (r->BodyIndexOfBone(bone) == body) return bone;
    return -1;
}
int32_t Owner(const CharacterController* c) { return c->ownerNumber; }
int RagdollOn(const CharacterController* c) { return c->IsRagdolling() ? 1 : 0; }
void PowerSwimImpact(CharacterController* c, const Vec4& normal) { c->OnPowerSwimImpact(normal); }
int BoneBodyVelocity(const CharacterController* c, int bone, Vec4* out) {
    const PhysRigidBody* body = c->GetRagdollBodyOfBone(bone);
    if (!body) return 0;
    const Vec3 v = body->GetLinearVelocity();
    *out = Vec4{v.x, v.y, v.z, 0.0f};
    return 1;
}
// Two characters meeting: the sound of the impact, and the pair for their actors' contact reactions (taken by the AI
// update on the main thread).
void CharactersTouch(PhysCharacterProxy* proxy, PhysCharacterProxy* other, const PhysProxyContact& contact,
                     intptr_t context, intptr_t otherContext) {
    CharacterContactSounds::CharactersMeet(proxy, other, contact, context, otherContext);
    NoteCharacterContact(proxy, other);
}

// Every ragdoll body sounds when it hits something; a pool member's bodies go in the larger registry. With them the
// contact handling's callbacks are installed, and the player's proxy listener names its character, so that the
// player's contacts are reported.
void RagdollMade(CharacterController* c, int pooled) {
    AttachCharacterCollisionListeners(c, pooled);
    AttachRagdollContactHits(*c);
    ProxyMarkedContactCallback = CharacterContactSounds::MarkedContact;
    ProxyKeyframedContactCallback = CharacterContactSounds::KeyframedContact;
    ProxyFlaggedContactCallback = CharacterContactSounds::FlaggedContact;
    ProxyCharacterInteractionCallback = CharactersTouch;
    ProxyObjectInteractionCallback = CharacterContactSounds::ObjectPushes;
    if (c->GetGraphSet() == kGraphSetPlayer && c->proxyListener) c->proxyListener->context = reinterpret_cast<intptr_t>(c);
}

// The pools' reset gives every member and the player their listeners again: a body that has one keeps it, so only
// bodies made since get one (the player's in the loader's registry, the members' in the pools').
void InstallSoundListeners(CharacterController* c) {
    AttachCharacterCollisionListeners(c, c == GetPlayerCharacterController() ? 0 : 1);
    AttachRagdollContactHits(*c);
}

uint32_t Flags(const CharacterController* c) { return uint32_t(c->behaviourFlags); }

// The locomotion's speed variable: the stick's share of a full run.
constexpr int32_t kVarSpeed = 2;
float Speed(const CharacterController* c) { return c->GetVariableFloat(kVarSpeed); }

int FacingOf(const CharacterController* c, Vec4* out) {
    *out = c->facing;
    return 1;
}

float Variable(const CharacterController* c, int v) { return c->GetVariableFloat(v); }

int Pair(const CharacterController* c, int pair, int32_t out[2]) {
    if (pair != 0 && pair != 1) return 0;
    const int limb = pair == 0 ? Limb::kHand : Limb::kFoot;
    out[0] = c->ragdollBones.limbs[limb][0];
    out[1] = c->ragdollBones.limbs[limb][1];
    return 1;
}

// --- The actor table's side ---

CActorManager& Actors() { return *GetActorManager(); }

CActor* Player() { return Actors().GetPlayer(); }
CActor* ByHandle(int32_t handle) { return Actors().GetActor(handle); }

// The player's character rides on its actor record; a non-player's is the one lent to its brain.
CharacterController* CharacterOf(CActor* a) {
    if (a->character && a->character->controller) return a->character->controller;
    return a->m_pController ? a->m_pController->m_pCharacter : nullptr;
}
CAIController* ControllerOf(CActor* a) { return a->m_pController; }
int PositionOf(const CActor* a, Vec4* out) {
    *out = Vec4{a->m_vPosition.x, a->m_vPosition.y, a->m_vPosition.z, 0.0f};
    return 1;
}
int Dead(const CActor* a) { return a->IsDead() ? 1 : 0; }
float Air(const CActor* a) { return a->m_fBreath; }
int32_t Type(const CActor* a) { return a->m_eType; }
int32_t Weapon(const CActor* a) { return a->m_iWeaponKind; }
int32_t RunningId(const CActor* a) { return a->m_iId; }
int32_t OwnerId(const CActor* a) { return a->handle; }
// The player's actor carries its character; the others' are lent to their brains.
CActor* ActorOfCharacter(const CharacterController* c) {
    CActor* player = Player();
    if (player && player->character && player->character->controller == c) return player;
    return Actors().FindActorByCharacter(c);
}
float ImpactDamage(CActor* a, float speed) { return a->ApplyImpactDamage(speed); }
float CollisionDamage(CActor* a, const Vec4& point, const Vec4& direction, float speed, float mass, int32_t content) {
    return a->TakeCollisionDamage(MakeVec3(point.x, point.y, point.z), MakeVec3(direction.x, direction.y, direction.z),
                                  speed, mass, content);
}
int ActorRagdollOn(const CActor& a) {
    const CharacterController* c = CharacterOf(const_cast<CActor*>(&a));
    return c && c->IsRagdolling() ? 1 : 0;
}

// The actor's last sound-event code lives beside its character's animation-event counter; a new code starts a new
// run of repeats (the same code keeps its count, so a step reported once an update can still be a repeat).
void SetSoundEventState(CActor* a, int32_t code) {
    CharacterController* c = CharacterOf(a);
    if (!c) return;
    if (c->actor.lastAnimEventCode != uint32_t(code)) c->actor.animEventRepeatCount = 0.0f;
    c->actor.lastAnimEventCode = uint32_t(code);
}

// --- The reporters ---

// An animation event: counted by the animation-event queue and queued as the character's sound event.
int ReportAnimationEvent(uint32_t code, int32_t repeat, int32_t owner, CharacterController* c) {
    TriggerAnimationEvent(code, repeat, owner, c);
    return QueueCharacterSoundEvent(int32_t(code), repeat, owner, c);
}

// The physics step's behaviour-state change of a character.
void ReportBehaviourState(int32_t state, int32_t repeat, int32_t, void* character) {
    auto* c = static_cast<CharacterController*>(character);
    if (c) QueueCharacterSoundEvent(state, repeat, c->ownerNumber, c);
}

// The sound system's event record as the AI's: it names the actor that is not told (ignore) and the maker (source).
AIEvent* ToAIEvent(const SoundAIEvent& e, AIEvent* out) {
    const Vec3 at = MakeVec3(e.position.x, e.position.y, e.position.z);
    MakeAIEvent(out, e.kind, e.desc, &at, &e.direction, e.radius, const_cast<CActor*>(e.ignore),
                const_cast<CActor*>(e.source));
    return out;
}

}  // namespace

// An actor's speech line (its NPC record the owner); with onlyWhenFree, only while its "On Fire" line is free.
static void ActorSpeak(const CActor& a, const char* cue, int onlyWhenFree) {
    const int32_t owner = a.m_pController ? a.m_pController->m_iNpcRecord : -1;
    if (owner < 0) return;
    QenSoundSystem& s = GameSoundSystem();
    if (onlyWhenFree && s.GetOwnerCueVoice("On Fire", owner) != 0) return;
    // One line per line begun: the cue already playing for him, or a neighbour's same cue heard for his, is none.
    const int32_t playing = s.GetOwnerCueVoice(cue, owner);
    const int32_t voice = s.PlayActorSpeech(owner, cue, 0, 1, 0, 0);
    if (voice > 0 && playing == 0 && s.GetOwnerCueVoice(cue, owner) == voice)
        ConsolePrint("Sound: speech \"%s\" of %s (owner %d)\n", cue, a.m_szName, int(owner));
}

// The team chatter on the speaker's NPC record, the voice owner of its speech.
static int32_t ChatterOwner(const CActor& a) { return a.m_pController ? a.m_pController->m_iNpcRecord : -1; }
static int32_t ChatterCueVoice(const CActor& a, const char* cue) {
    const int32_t owner = ChatterOwner(a);
    return owner < 0 ? 0 : GameSoundSystem().GetOwnerCueVoice(cue, owner);
}
static int ChatterSpeaking(const CActor& a) {
    const int32_t owner = ChatterOwner(a);
    return owner >= 0 && GameSoundSystem().IsOwnerSpeaking(owner);
}
static int32_t ChatterSpeak(const CActor& a, const char* cue) {
    const int32_t owner = ChatterOwner(a);
    const int32_t voice = owner < 0 ? 0 : GameSoundSystem().PlayActorSpeech(owner, cue, 0, 1, 0, 0);
    if (voice > 0)
        ConsolePrint("Sound: chatter \"%s\" of owner %d, output frame %llu\n", cue, int(owner),
                     static_cast<unsigned long long>(AudioMixedFrames()));
    return voice;
}

void InstallCharacterSoundServices() {
    QenSoundCharacterHooksTable& h = g_QenSoundCharacterHooks;
    h.soundBone = SoundBone;
    h.swimBone = BodyBone;
    h.bodyBone = BodyBone;
    h.boneModelPosition = BodyPosition;
    h.ragdollBodyTranslation = BodyPosition;
    h.isInState = InState;
    h.isInCover = InCover;
    h.mass = Mass;
    h.flags = Flags;
    h.speed = Speed;
    h.facing = FacingOf;
    h.behaviourVariable = Variable;
    h.bonePair = Pair;
    h.boneCount = Bones;
    h.ragdollBodyCount = RagdollBodies;
    h.ragdollBody = RagdollBody;
    h.ragdollBoneOfBody = BoneOfBody;
    h.ownerNumber = Owner;
    h.isRagdollActive = RagdollOn;
    h.powerSwimImpact = PowerSwimImpact;
    h.boneBodyVelocity = BoneBodyVelocity;
    g_CharacterMadeHooks.ragdollMade = RagdollMade;
    g_CharacterLoaderServices.installSoundListeners = InstallSoundListeners;

    QenSoundAIHooksTable& a = g_QenSoundAIHooks;
    a.getPlayer = Player;
    a.getActor = ByHandle;
    a.findActorById = ByHandle;
    a.character = CharacterOf;
    a.controller = ControllerOf;
    a.position = PositionOf;
    a.isDead = Dead;
    a.air = Air;
    a.type = Type;
    a.weapon = Weapon;
    a.runningId = RunningId;
    a.actorId = OwnerId;
    a.setSoundEventState = SetSoundEventState;
    a.actorOfCharacter = ActorOfCharacter;
    a.applyImpactDamage = ImpactDamage;
    a.takeCollisionDamage = CollisionDamage;
    // The stun the actor update counts down.
    a.stun = [](const CActor* actor) { return actor ? actor->m_fCountdown : 0.0f; };
    // The actor table's live slots and its AI events: a sound's noise is broadcast as the AI's own event.
    a.liveCount = [] { return GetActorManager()->LiveCount(); };
    a.liveActor = [](int slot) { return GetActorManager()->LiveActorAt(slot); };
    a.findActorByName = [](const char* name) { return GetActorManager()->FindActorByName(name); };
    a.broadcastEvent = [](const SoundAIEvent& e) {
        AIEvent event;
        GetActorManager()->BroadcastEvent(ToAIEvent(e, &event));
    };
    a.onEvent = [](CAIController* c, const AIStimulus& s) {
        AIEvent event;
        if (c) c->OnEvent(ToAIEvent(s.event, &event));
    };
    // The controllers' investigation and known targets, the actors' ragdolls, death countdowns and hit zones.
    a.controllerActorId = [](const CAIController* c) { return c && c->m_pPawn ? c->m_pPawn->handle : -1; };
    a.isInvestigating = [](const CAIController* c) { return c && c->IsInvestigating() ? 1 : 0; };
    a.knowsEnemy = [](const CAIController* c, const CActor* enemy) {
        return c && c->m_pTargets && c->m_pTargets->Contains(enemy) ? 1 : 0;
    };
    a.isRagdoll = [](const CActor* actor) { return ActorRagdollOn(*actor); };
    a.isCountingDown = [](const CActor* actor) { return actor->IsCountdownActive() ? 1 : 0; };
    a.nearestHitBone = [](const CActor* actor, const Vec4& point, float* distance) {
        return actor->FindNearestHitZone(MakeVec3(point.x, point.y, point.z), distance);
    };
    g_ActorHooks.ragdollActive = ActorRagdollOn;
    g_ActorDamageHooks.speak = ActorSpeak;
    g_TeamChatterHooks = {ChatterCueVoice, ChatterSpeaking, ChatterSpeak};

    SetAnimationEventTrigger(ReportAnimationEvent);
    SetBehaviourStateCallback(ReportBehaviourState);
}
