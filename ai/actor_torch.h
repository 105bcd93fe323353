#pragma once
// The torches of the non-player humanoids: every actor slot keeps a torch pair (player/player_effects.h), which the
// actor update places at the actor's torch bone each frame (faded near marked triggers, light 0 on and in the
// active-light list) and the frame's actor light pass draws as two volumetric beams. The player's pair is the
// player's own (g_PlayerTorch, placed by her update). Main thread.
#include <cstdint>

class CActor;
struct TorchLightPair;

// The actor's torch this frame: a humanoid other than the player with a character; nothing otherwise.
void PlaceActorTorch(CActor& actor);
// The torch of the actor's slot while the slot's actor placed it; null none.
const TorchLightPair* GetActorTorch(const CActor& actor);
// Torches whose actor left its slot go out (light 0 off and out of the active-light list); with all, every torch
// (the level's end).
void ReleaseActorTorches(bool all);
// The frame's actor light pass (g_GameRenderServices.renderActorLights): the torch beams of every live actor with a
// model, the end-boss head's excepted.
void RenderActorLights();

struct ActorTorchCounts {
    uint32_t placed, released, beamFrames;
};
const ActorTorchCounts& GetActorTorchCounts();
