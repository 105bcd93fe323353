#pragma once
// The behaviour utilities every game node, traversal callback and set-up routine shares: the
// globals made with the physics world, the collision filter, state machines by name and the
// injection of game modifiers into named states, behaviour variables and control bits, the shared
// random generator and the vector check; the geometry of nodes and callbacks (axes, bone
// transforms, rays, probe grids, the stick); and the ragdoll set-up with its body-part maps. The
// loading utilities of the same namespace are the character set-up's (character/behaviour_utils.h).
//
// Vectors are physics units with z up; the fourth component is carried, 0 where a result is made.
// Variables are addressed by index i, which is the variable numbered i + 1 in the graph's variable
// id map (the controller's variable id).
//
// Threads: the main thread, inside a character's set-up or behaviour step (the character write
// lock); nothing here locks. The random state and the globals have no lock of their own.
#include <cstdint>
#include <vector>

#include "app/core/maths.h"
#include "character/behaviour_utils.h"
#include "character/body_part_map.h"
#include "platform/behaviour/bhv_node.h"
#include "platform/behaviour/bhv_ragdoll.h"

class BhvCharacter;
class BhvGeneratorOutput;
class BhvLoader;
class BhvModifier;
class BhvRootLevelContainer;
class BhvStateMachine;
class CharacterController;
class PhysGroupFilter;
class PhysRigidBody;
class PhysWorld;

// A world transform: the three axes of its rotation (the images of x, y and z) and its translation.
struct BehaviourTransform {
    Vec4 rows[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    Vec4 translation{0, 0, 0, 0};
};

// A grid of probe points and the same points plus an offset (equal lengths).
struct ProbeGrid {
    std::vector<Vec4> points;
    std::vector<Vec4> ends;
};

namespace hkABIBehavUtils {

// --- Globals and the collision filter ---

// The world's group filter with the game's 32-layer matrix, installed in the physics world made
// just before; the world creation keeps the result.
PhysGroupFilter* createGroupFilter();
// The animation cache, the shared random generator and the packfile loader, made once with the
// first physics world (a later world keeps them: clips stay bound to the cached files). The loader.
BhvLoader* createGlobals();

// --- State machines and injection ---

// The first machine of the controller's table whose name hashes as name does (HashFileName: case
// and '.' and '\' do not count); null when none.
BhvStateMachine* findStateMachine(const char* name, CharacterController* controller);
// That machine's first state named exactly stateName: its stateId, or -1.
int32_t findStateId(CharacterController* controller, const char* machineName, const char* stateName);
bool isStateMachineActive(const char* machineName, CharacterController* controller);
bool isStateMachineActiveFromContext(const BhvContext& context, const char* machineName);
// The state's generator runs inside a new modifier generator whose modifier is a new list holding
// the modifier (references are taken; the caller keeps its own). A missing machine or state
// changes nothing; a second injection into one state wraps the first (the later one outermost).
void injectModifier(CharacterController* controller, const char* machineName, const char* stateName,
                    BhvModifier* modifier);

// --- Variables and control bits ---

// Control bits: variable 65, latched 66 (auxiliary: 67 and 68). A latched bit changes only by a
// latching call; a latching call that clears a bit still latches it. Bits outside 0..31 do nothing.
void setControlBit(const BhvContext& context, int32_t bit, bool set, bool latch);
// Nothing when the character's graph lacks variable 67 or 68.
void setAuxControlBit(const BhvContext& context, int32_t bit, bool set, bool latch);
bool testControlBit(const BhvContext& context, int32_t bit);
// Variable 87 (the current behaviour state) exists and equals the state (one of the states).
bool isInState(const BhvContext& context, int32_t state);
bool isInAnyState(const BhvContext& context, const int32_t* states, int32_t count);
// The controller in the character graph's pointer variable 176; null when the graph lacks it or
// it is of another kind.
CharacterController* getController(const BhvContext& context);
// The controller's ragdoll map (animation false) or animation map; null without a controller.
BodyPartMap* getBodyPartMap(const BhvContext& context, bool animation);
// Variables 99-101 = first, 96-98 = second, then control bit 23 set without latching.
void storeTargetVectors(const Vec4& first, const BhvContext& context, const Vec4& second);
// Words of the context's graph; a variable it lacks reads 0 and is not written.
int32_t getVariableInt(int32_t index, const BhvContext& context);
float getVariableFloat(int32_t index, const BhvContext& context);
void setVariableInt(int32_t index, const BhvContext& context, int32_t value);
void setVariableFloat(int32_t index, const BhvContext& context, float value);
// The variable's slot in the character's graph, or -1; whether that graph defines it.
int32_t getVariableSlot(int32_t index, const BhvContext& context);
bool hasVariable(int32_t index, const BhvContext& context);

// --- Checks and the random generator ---

// False for a component that is infinite or not a number (the vector becomes all zeros) and, with
// the length check, for a zero-length vector (kept); the text under tag goes to the debug hook.
bool checkVector(Vec4& vector, const char* tag, bool lengthCheck);
// Advances the shared generator (x * 1664525 + 1013904223 from 180673) and gives a + u * (b - a)
// for u = x / 2^32: a value in [a, b).
float randomRange(float a, float b);
// The generator's state (tests and benches).
uint32_t BehaviourRandomState();
void SetBehaviourRandomState(uint32_t state);

// --- Geometry ---

// The character data's model-space forward, right and up axes (the defaults without data).
void getModelAxes(const BhvContext& context, Vec4& forward, Vec4& right, Vec4& up);
// The same turned by the pose's world-from-model rotation.
void getWorldAxes(const BhvContext& context, const BhvGeneratorOutput& output, Vec4& forward, Vec4& right, Vec4& up);
// The world-from-model of a pose being generated: the character's, with the output's own motion.
BhvQsTransform getWorldFromModel(const BhvContext& context, const BhvGeneratorOutput& output);
// A bone's world transform: bone below 0 the world-from-model; with useAnimatedPose its model-space
// pose bone under the world-from-model; else the frame of the ragdoll body the bone maps to
// (valid false, with the world-from-model, when there is none).
BehaviourTransform getBoneTransform(const BhvGeneratorOutput& output, const BhvContext& context, int32_t bone,
                                    bool useAnimatedPose, bool* valid = nullptr);
Vec4 getBonePosition(const BhvGeneratorOutput& output, const BhvContext& context, int32_t bone, bool useAnimatedPose);
// Sets the pose's world-from-model to a world transform (the inverse of getWorldFromModel).
void setWorldFromModel(const BhvContext& context, BhvGeneratorOutput& output, const BhvQsTransform& worldFromModel);
// The bones of the animation skeleton that the output's pose holds (the smaller count), and those of
// the character's ragdoll (0 without one).
int32_t animationBoneCount(const BhvContext& context, const BhvGeneratorOutput& output);
int32_t ragdollBoneCount(const BhvContext& context);
// The model-space pose of those animation bones from the output's local pose, into out (room for
// capacity bones, the caller's scratch): the bones written, 0 without a skeleton or pose.
int32_t computeModelPose(const BhvContext& context, const BhvGeneratorOutput& output, BhvQsTransform* out,
                         int32_t capacity);
// The ragdoll body a bone of the ragdoll skeleton maps to; null when none.
PhysRigidBody* getRagdollBody(const BhvContext& context, int32_t bone);
// A hold's angle check: true when the direction from the anchor bone's body (its centre of mass plus
// the offset, turned with the model) to the held body's centre of mass lies more than maxAngle from
// the turned reference; false without the anchor's body.
bool heldBodyBeyondAngle(const BhvContext& context, const BhvGeneratorOutput& output, int32_t anchorBone,
                         const PhysRigidBody* held, const Vec4& offset, const Vec4& reference, float maxAngle);
void getBoneRotation(const BhvGeneratorOutput& output, const BhvContext& context, int32_t bone, bool useAnimatedPose,
                     Vec4 rows[3]);
// The world's up (against gravity); the project's world up without a world.
Vec4 getWorldUp(const BhvContext& context);

// A closest-hit ray with the layer as filter info: on a hit the fraction (pulled back by a convex
// translate's radius over the ray length, at least 0) and normal; a miss leaves both.
bool castRay(const Vec4& from, uint32_t layer, PhysWorld* world, const Vec4& to, float& fraction, Vec4& normal);
// Layer 21 from the character's root plus w0 forward + w1 right + w2 up (world axes) along
// direction: hit point and normal (zero on a miss).
bool castRayFromCharacter(const BhvContext& context, const BhvGeneratorOutput& output, const Vec4& direction,
                          const float weights[3], bool useAnimatedPose, Vec4& hitPoint, Vec4& hitNormal);
// The same from a bone to an end point.
bool castRayFromBone(int32_t bone, const BhvContext& context, const BhvGeneratorOutput& output, const Vec4& end,
                     const float weights[3], bool useAnimatedPose, Vec4& hitPoint, Vec4& hitNormal);
// From a bone to P + e0 D + e1 (U x D) + e2 U, U the world's up.
bool castRayAlongAxes(const Vec4& direction, const BhvContext& context, const BhvGeneratorOutput& output,
                      const Vec4& base, const float startWeights[3], int32_t bone, bool useAnimatedPose,
                      const float endWeights[3], Vec4& hitPoint, Vec4& hitNormal);

// Points (F.x + i x-step, F.y + j y-step, F.z) for i 0..2 and j 0..n (x-step |L.x - F.x| / 2,
// y-step |L.y - F.y| / n; only i or j 0 along an axis whose step is below 0.001), and each plus
// the offset. A step count below 1 makes no points.
void buildProbeGrid(const Vec4& first, const Vec4& last, int32_t steps, const Vec4& offset, ProbeGrid& grid);
// The grid from the second corner to the first, in the frame at P (x along up x D, y along -D, z
// up), one ray a point to its offset point: true at the first hit, or with allHit false at the
// first miss (true when every ray hits). No points: false.
bool probeGrid(int32_t steps, const Vec4& firstCorner, const Vec4& secondCorner, PhysWorld* world, uint32_t layer,
               const Vec4& position, const Vec4& direction, const Vec4& offset, bool allHit);
// Nine vertical rays on layer 21 from the base height to the top height, 0.25 to 0.75 ahead of P
// along D and up to 0.25 to either side: true when none hits.
bool isSpaceClear(float topHeight, PhysWorld* world, const Vec4& position, const Vec4& direction, float baseHeight);

// normalise(a C + b (C x up)); (1, 0, 0) unless C has length and a is not 0, or b is not 0.
Vec4 rotateStickDirection(const Vec4& cameraForward, float a, float b);
// The movement input (variables 63, 64) over the camera forward (70-72).
Vec4 getStickDirection(const BhvContext& context);
// The same; (1, 0, 0) only when both inputs are 0.
Vec4 getStickWorldDirection(const BhvContext& context, const BhvGeneratorOutput& output);
// Degrees, -180..180: 0 for input (1, 0), 90 for (0, 1); 0 without the variables.
float getStickAngle(const BhvContext& context);
// The body's signed axis in the plane of n with the largest z; its first axis without one.
Vec4 pickAxisInPlane(const Vec4& normal, const PhysRigidBody* body);
// The body's signed axis above the direction from the middle of A and B to the body and on the
// side of (A - B) x up, nearest that direction; (0, 0, 1) without a body. second = B.
Vec4 pickAxisToward(const PhysRigidBody* body, const Vec4& a, const Vec4& b, Vec4& second);

// --- Ragdoll set-up ---

// The container's first ragdoll instance made the character's own (bodies of its own), handed to
// its driver when it has one, with the container's skeleton mappers installed in its setup; null
// without one.
BhvRef<BhvRagdollInstance> attachRagdoll(const BhvRootLevelContainer* container, BhvCharacter& character);
// The same from an instance already taken from its file, mappers left as they are.
BhvRef<BhvRagdollInstance> attachRagdollInstance(const BhvRagdollInstance* data, BhvCharacter& character);
// Sets the character data's model axes, then the ragdoll map from the ragdoll instance's skeleton
// and the animation map from the setup's animation skeleton by the names of the kind (0..10; any
// other kind names nothing: every entry -1). Names are found in the skeletons case-blind.
void buildBodyPartMaps(BhvCharacter& character, BodyPartMap& ragdoll, BodyPartMap& animation, int32_t kind);
void setRagdollFilterInfo(BhvRagdollInstance* ragdoll, uint16_t group, uint32_t bits);
// The key with the character's whole address, on each listed body (every body without a list)
// that does not carry the key yet; a body mapped from several bones once.
void tagRagdollBodies(BhvCharacter& character, uint32_t key, const int16_t* bones, int32_t count);
void clearRagdollJointFriction(BhvRagdollInstance* ragdoll);
void cloneRagdollMotors(BhvRagdollInstance* ragdoll);
// Appends 147 to 159: the properties the controller takes off a body it lets go.
void listBodyPropertyKeys(std::vector<int32_t>& keys);

}  // namespace hkABIBehavUtils

// Start-up: the controller's and the physics world's seams of the behaviour utilities.
void InstallBehaviourUtilityHooks();
