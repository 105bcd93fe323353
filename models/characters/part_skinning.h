#pragma once
// The part models of a lent character posed from its skeleton: each part instance becomes a mesh skin (kind 4)
// whose bone list is bound by name to the behaviour character's bones, and every frame, after the physics step
// has sampled the character's pose, each bone's skin pose is written from where the bone is now against where
// it is in the bind pose, so the renderer's palette carries the part with the bone. Main thread, under the frame
// lock (the renderer reads the poses in the same frame).
#include <cstdint>
#include <vector>

#include "platform/behaviour/bhv_transform.h"
#include "render/scene/model_instance.h"

class CharacterController;

// The skin pose of one bone: the move that carries a vertex of the bind pose to where the bone has it now. Both
// transforms are the bone's in the character's model space (physics axes, metres); the pose is in centimetres,
// its translation split into the bone's place now (the base position) and the turn about it (the dual part).
SkeletonBonePose SkinBonePose(const BhvQsTransform& current, const BhvQsTransform& bind);

// Binds the part instances to the character's skeleton (once per part and character) and writes the skin pose
// of every bone from the character's current model-space samples (the bind pose until it has them).
void PoseCharacterParts(CharacterController& character, const std::vector<int32_t>& parts);
// The part goes back to its own skin: its bone list is dropped (called as it is unbound or deleted).
void ForgetPartSkin(int32_t handle);
// The character goes: its skin pose and every bone list bound to it are dropped.
void ForgetCharacterSkin(const CharacterController* character);

// What the posing did since the last reset: part poses written, the farthest a palette entry moved a bone's bind
// place and the most it raised one (centimetres), with those bones' names, and the most it lowered the pelvis (a
// crouch, as in low cover).
struct PartSkinStats {
    int64_t partPoses = 0;
    float largestMove = 0.0f;
    char largestMoveBone[64] = {};
    float largestRise = 0.0f;
    char largestRiseBone[64] = {};
    float largestPelvisDrop = 0.0f;
};
PartSkinStats GetPartSkinStats();
void ResetPartSkinStats();
// The farthest the character's part palettes moved a bone's bind place since its skin was made (centimetres); 0 for
// a character without one.
float LargestPartMove(const CharacterController* character);
