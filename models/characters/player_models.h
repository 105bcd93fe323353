#pragma once
// The player's own models (body, head, arms and the pistol in her grip), skinned to her biped's bones: loaded at
// the start of play and bound by bone name to the player character's skeleton as its part models, so that they
// are posed, placed and drawn each frame as a lent character's parts are; released at the end of play.
#include <cstdint>

class CActor;
class CharacterController;
struct QenGameView;
struct ReflectionCandidateList;

// Loads the models and binds them to the player's character; the number that loaded (each that did not is said).
int32_t LoadPlayerModels(CharacterController* player);
void ReleasePlayerModels();
// The body: the player actor's model, 0 without one.
int32_t PlayerModelHandle();
// Whether the handle is one of the player's attachment models (the weapon in hand).
bool IsPlayerAttachmentModel(int32_t handle);
// Whether the player is seen from the view: characters drawn in it, her actor ("Marra") shown, her body loaded
// and her actor in a region a game view saw.
bool IsPlayerInView(const QenGameView& view);
// The render list's player step: her models (kind 0) and, unless her attachments are hidden, her attachment (kind
// 1), while she is in view.
void SubmitPlayerModels(const QenGameView& view);
// Whether the actor stands in a region a game view saw: an actor over no rectangle is seen, and so is every actor
// while no view holds its regions yet.
bool IsActorInSeenRegion(const CActor& actor);
// The water views' characters (kind 16): the player's models while her actor stands in a seen region, and each
// loaded character's model (its torso and the parts attached to it) whose actor does.
int32_t AddCharacterReflectionCandidates(ReflectionCandidateList& list);
