#pragma once
// An NPC's weapon as a map content object: asked of the background content queue from the weapon entry of its
// inventory, linked to the right grip when it arrives, let go as a free body when the NPC dies (it stays in the
// world, a pick-up like any other item of its definition) and taken out of play with the actor's other objects when
// the actor goes. Main thread; the queue's callbacks find the actor by running id.
#include <cstdint>

#include "app/core/maths.h"

class CActor;
struct BGContentRequest;
struct PhysRigidBody;

// Once an actor update: a living non-player actor with a character and a built inventory that holds no weapon
// object asks for one (up to seven tries of RequestFirstWeapon), unless a request is pending.
void UpdateWeaponContents(CActor& actor);
// The first weapon (class 1) entry with stock whose object could be asked for: its weapon and ammunition kinds
// become pending; false when none.
bool RequestFirstWeapon(CActor& actor);
// The object of the inventory entry's item asked for (nothing twice while pending); true when queued.
bool RequestWeaponContent(int32_t entry, CActor& actor);
// The queue's answer: failure clears the pending weapon kind so the next update asks again; otherwise the object
// becomes the held weapon (content flag 0x200), its kinds are taken and the hand holds it.
void OnHeldContentCreated(BGContentRequest* request);
// What the hand holds: 0 nothing, 1 the held weapon, 2 the last carried object. False for another mode, a missing
// object, or an object the grip could not take.
bool SelectHeldContent(int32_t mode, CActor& actor);
// A dead actor's weapon leaves its hand: the grip lets go (the body falls), the object is no longer the actor's
// (flag 0x200 cleared) and stays in play. Logs one line; false when it held none.
bool DropHeldWeapon(CActor& actor);
// The last carried object taken out of the actor's list (the throw's object): its uid, -1 with none. When the hand
// held it, the hand is emptied and the object taken out of play; the object keeps flag 0x200.
uint32_t TakeLastCarriedContent(CActor& actor);
// The second held object (a torch, a mask): the asset of m_iWeaponState asked for (nothing twice while pending);
// true when queued.
bool RequestSecondHeldContent(CActor& actor);
// The queue's answer for it: a failure is ignored (the next update asks again); a made object becomes
// m_uHeldContent2, is brought into play and attached under key 2; the lighting then lights the actor's rig.
void OnSecondHeldContentCreated(BGContentRequest* request);
// Each frame of the lighting: the light rig of every live actor with a model, but the end-boss head, whose second
// held object still resolves in the map is lit (in the active-light list); every other live actor's rig is out.
// The rigs lit.
int32_t SubmitLightRigs();
// The content link's body was made again (a restore, an edit): an actor linked to that content, or holding it as
// its weapon in the hand, lets go and takes the new body.
void RelinkContent(int32_t contentIndex, CActor& actor, PhysRigidBody* body);
void RelinkActorsToContent(int32_t contentIndex, PhysRigidBody* body);
// The AI's part of an actor's shutdown: the link and every attachment let go at their grips, the muzzle light and
// bubble effects released.
void ShutdownActorContents(CActor& actor);
// Everything the actor holds or carries let go and taken out of play, its weapon state cleared (level end, the
// character given back). Returns -1.
int32_t ReleaseAllContents(CActor& actor);

// The muzzle-flash object: the asset "MuzzleFlash" of the asset group "Particles" (group << 16 | its index), false
// when the map has no such group or the group no such asset.
bool FindMuzzleFlashEffect(int32_t& reference);
// The actor's muzzle effect becomes the map's "MuzzleFlash" when the map has it (an actor taking its weapon).
void NoteMuzzleFlashEffect(CActor& actor);
// The actor's flash object asked for of the content queue once its muzzle effect is known, unless it has one, a
// request is pending, or the body is a ragdoll. An actor without a character (the gun turret) asks in its own step.
void RequestMuzzleFlashObject(CActor& actor);
// The queue's answer for the flash object: a failure forgets the effect (no further request), a made object becomes
// the actor's flash object (content flag 0x200), hidden until a shot shows it.
void OnMuzzleFlashSpawned(BGContentRequest* request);
// A shot shows the flash object at full opacity, placed 28 behind the muzzle along the aim and turned half round
// about it; false without an object.
bool ShowMuzzleFlashObject(CActor& actor, const Vec3& muzzle, const Vec3& aim, const Vec3& side);
// Each frame: the flash object at opacity 8 x the time left while it runs (0.125 s gives 1).
void FadeMuzzleFlashObject(CActor& actor);
// The actor's render step (g_ActorHooks.renderContents): while the flash lasts its object is submitted as a
// content model. The object is kept hidden in the model table from its making, so only this step draws it.
void RenderActorContents(CActor& actor);
// The frame's pass over the actors (g_GameRenderServices.renderActorLinkedContent): every live actor's render step.
void RenderActorLinkedContent();

// The weapon objects the actors asked for, received and dropped since start-up.
struct ActorContentCounts {
    uint32_t requested, created, failed, dropped;
    uint32_t flashRequested, flashCreated, flashFailed, flashShown, flashDrawn;
    uint32_t secondRequested, secondCreated;
};
const ActorContentCounts& GetActorContentCounts();
