#pragma once
// Ragdoll hit reactions and keyframe blending: hits put pending impulses on a bone and empty
// placeholders on its neighbours, which leave the driven set while their slots live; bodies that turn
// keyframed again have their velocities scaled by a factor that ramps to 1, so the return does not snap.
#include <cstdint>
#include <vector>

#include "app/core/maths.h"

class BhvRagdollDriver;
class BhvRagdollInstance;
class CharacterController;
struct BodyPartMap;
struct RagdollHitReaction;
struct RagdollKeyframeBlend;

// The hit goes into the bone's first free slot and spreads over rings of neighbours; false when the bone
// is 20 or above or both its slots live.
bool RagdollAddHit(RagdollHitReaction& table, const BodyPartMap& map, int32_t bone, const Vec4& point,
                   const Vec4& impulse, float duration, float value, int32_t rings);
bool RagdollAddHit(CharacterController& controller, int32_t bone, const Vec4& point, const Vec4& impulse,
                   float duration, float value, int32_t rings);
// Placeholders in the first free slot of every bone up to rings steps away; never the hit bone itself.
void SpreadRagdollHit(const BodyPartMap& map, RagdollHitReaction& table, int32_t bone, float duration, int32_t rings);
// The neighbour table of the first 20 ragdoll bones (255 = none).
void BuildRagdollNeighbours(const BodyPartMap& map, uint8_t out[20][4]);

void RagdollHitUpdate(float dt, const BhvRagdollDriver* driver, BhvRagdollInstance* ragdoll,
                      std::vector<int16_t>* driven, RagdollHitReaction& table);
void RagdollKeyframeBlendUpdate(RagdollKeyframeBlend& table, BhvRagdollInstance* ragdoll, float dt);

void SetBoneDriven(const BhvRagdollInstance* ragdoll, int32_t bone, std::vector<int16_t>* driven, bool flag);
void SetAllBonesDriven(std::vector<int16_t>* driven, const BhvRagdollInstance* ragdoll, bool flag);
void SetArmDriven(const BodyPartMap& map, std::vector<int16_t>* driven, const BhvRagdollInstance* ragdoll, int side,
                  bool flag);

// The controller's post-step work: both tables stepped against its ragdoll.
void StepRagdollHitTables(CharacterController& controller, float dt);

// Every ragdoll body of the character (those of the first 20 bones) takes a listener that turns the first contact of
// a pair whose impulse is not negligible (squared above 1e-6) into a hit of that bone: the contact's impulse at its
// point, for 0.01 s, value 0.3, one ring. A body that has one keeps it; the listener goes with its body. The number
// of bodies that took one.
int AttachRagdollContactHits(CharacterController& controller);
// The contacts the listeners turned into hits since the last reset, and those the bones' hit reactions took.
struct RagdollContactHitCounts {
    int32_t contacts, taken;
};
RagdollContactHitCounts TakeRagdollContactHitCounts();
