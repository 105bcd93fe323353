#pragma once
// The render list's character step: the lent characters' models (each actor's torso and the parts its skeleton
// places) are drawn by it, not by the frame's submitter, which leaves them (kModelFlagOwnPass) once they are
// marked as the character is built.
#include <cstdint>

struct QenGameView;

// Marks a character's models (its torso and parts) for the character step.
void MarkCharacterModelsOwnPass(const int32_t* handles, int count);
// The characters of the regions the views saw: of each active actor with a model (not the player) that stands in one
// and, but for the types without one (Ostren, bullets, grenades, turrets), is lent a character, the models that are
// shown and in the view, with kind 0 (kind 1, without the view test, for a Pyra's head).
void SubmitViewCharacters(const QenGameView& view);
