#pragma once
// The actor's model set-up, run once its torso model exists (the character streaming's creation job, on the
// background model thread): the torso is no longer marked a clone, and the soldiers' models (Cindral and engineer
// pawns) carry a dark tint on every part, the torso's and those of the parts its skeleton places, so their parts
// are drawn after the opaque scene (the forward list) and write their alpha. Takes the global frame lock for the
// instance table; logs how many instances took the tint.
class CActor;

// Tint byte of the soldiers' parts (red, green and blue alike).
constexpr int kSoldierModelTint = 25;

void ShowActorModel(CActor& actor);
