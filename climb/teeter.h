#pragma once
// Balancing on a beam: the balance (variable 29, 0.5 centred, 0 and 1 the two sides) and the
// forward lean (165) kept by the balance sensor from the stick, and the console command
// "hkabi.setteeter DIFFICULTY STICKFACTOR" that tunes how fast the balance drifts and how much
// the sideways stick weighs.
//
// Threads: the tuning is written by the console (main thread, or the editor link's console channel)
// and read by the balance callback on the thread that steps the player's graph: both values are
// relaxed atomics. The callback runs in the player's behaviour step (character write lock).
#include "hkAbi/sense_modifiers.h"
#include "platform/behaviour/bhv_node.h"

// The tuning: difficulty 0.25 (the balance drifts by at most difficulty / 4 a second), stick factor 1.
float TeeterDifficulty();
float TeeterStickFactor();
void SetTeeterTuning(float difficulty, float stickFactor);

// The console handler (args: a separator, then the text). One or two finite, non-negative numbers
// set the difficulty and, when given, the stick factor, print the tuning and answer 1; anything
// else prints the usage line, changes nothing and answers 0.
int SetTeeterConsoleCommand(const char* args, void* userData);

// The balance sensor's sensed callback: the lean follows the forward stick at 2 a second, the
// balance drifts back to the centre (or, leaning, toward the side it is on) and the sideways stick
// pushes it; bits 2 and 3 of variable 69 freeze the stick; a target keyed 129 leaves the balance.
void TeeterBalanceCallBack(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                           float stepTime);

// Start-up: "hkabi.setteeter" enters the console's table.
int InstallTeeterTuning();

class hkABICallBackModifier;
class hkABIRBPositionCharModifier;
class hkABIRBSenseModifier;
class hkABISetBehaviorInfoModifier;
class hkABICustomTarget;
class CharacterController;
struct TraversalSetupCount;

// Stepping onto a beam (342, or 462 armed) from the entry sensors, by the state's own wait.
void ToBalanceTeeterCallBack(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                             float stepTime);
bool* TeeterWalkAcceptCallBack(bool* out, hkABISenseBaseModifier* sensor, const BhvContext& context,
                               BhvGeneratorOutput& output);
bool* TeeterJogAcceptCallBack(bool* out, hkABISenseBaseModifier* sensor, const BhvContext& context,
                              BhvGeneratorOutput& output);
// Onto an edge while walking (302, 303, 305) or jogging (303, 306; 399, 400 for the drop off it).
void ToEdgeTeeterCallBackWalk(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                              float stepTime);
void ToEdgeTeeterCallBackJog(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                             float stepTime);
void TeeterEdgeAlignCallBack(hkABIRBPositionCharModifier* positioner, const BhvContext& context,
                             BhvGeneratorOutput& output);
void TeeterNoBalanceCallBack(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                             float stepTime);
// The pull-up onto the edge on the sensor's side: by the balance (beyond 0.99 right, below 0.01
// left), or for an edge keyed 129 by the stick pointing at it.
bool TeeterPullUpTest(const BhvContext& context, hkABISenseBaseModifier* sensor, const BhvGeneratorOutput& output,
                      const Vec4& normal, bool& side, bool useBalance);
void TeeterPullUpCallBack(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                          float stepTime);
void TeeterNoPullUpCallBack(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                            float stepTime);
void TeeterStartCallBack(hkABICallBackModifier* modifier, const BhvContext& context, BhvGeneratorOutput& output);
void TeeterExitCheckCallBack(hkABISetBehaviorInfoModifier* modifier, const BhvContext& context);
void TeeterExitCheckModify(hkABISetBehaviorInfoModifier* modifier, const BhvContext& context,
                           BhvGeneratorOutput& output);
void TeeterReleaseBitsCallBack(hkABISetBehaviorInfoModifier* modifier, const BhvContext& context);
void TeeterReleaseBitsModify(hkABISetBehaviorInfoModifier* modifier, const BhvContext& context,
                             BhvGeneratorOutput& output);
