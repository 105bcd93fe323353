#pragma once
// The limb pass of characters assembled by the character creator. Their limb bones run with
// lockTranslation: the main chain keeps the character's own bind translations while the alternate
// chain follows the animation. After each pose the pass raises or lowers the pelvis by the
// difference between the character's bind pelvis height and a reference height, then bends both
// arms and legs with the chain solver so that hands and feet end where the animation put them,
// with the animation's hand and foot rotations and its elbow and knee bend planes. One variant
// per bone naming of creator skeletons: "BodyGenerator01:" bones (roll bones and cuff controls in
// the arms) and "Bip01" bones (twist bones corrected after the solve).
//
// Runs on the thread that poses the skeleton; touches only that skeleton; allocates nothing.
#include <cstdint>

class KinSkeleton;

constexpr float kBodyGeneratorPelvisHeight = 37.239887f;
constexpr float kBipedPelvisHeight = 36.417473f;
// Below this animated pelvis height the correction fades out, by kLimbPelvisFadeRate per unit.
constexpr float kLowPelvisHeight = 25.0f;
constexpr float kLimbPelvisFadeRate = 0.2f;

// The two variants on a posed skeleton: 1 when processed, 0 (nothing changed) when the skeleton
// lacks a bone of the variant's tables.
int SolveBipedLimbsOnSkeleton(KinSkeleton* skeleton);
int SolveBodyGeneratorLimbsOnSkeleton(KinSkeleton* skeleton);

// The pelvis weight of the pass: 1 at or above kLowPelvisHeight, fading to 0 five units below.
float LimbPelvisWeight(float pelvisHeight);

// --- The pass on animation states of model instances ----------------------------------------

struct ModelAnimState;

// The creator marks a built character: sets the state's limb-pass flag and lockTranslation on every
// bone but bone 0 whose name begins with "Bip01". 1, or 0 for a stale handle or no animation state.
int EnableLimbPass(int32_t handle);
// The pose update's pass after each pose of a flagged state; ticks are not used.
void SolveBipedLimbs(ModelAnimState& state, int32_t ticks);
void SolveBodyGeneratorLimbs(ModelAnimState& state, int32_t ticks);
// Poses a creator character at once without advancing time, then runs the "BodyGenerator01:"
// pass when the flag is set: 1, or 0 for index 0 or a free slot. Used while a character is built.
int PoseCreatorModel(int32_t index);
// Makes the animation states' pose update run the limb pass of flagged states.
void InstallLimbPass();
