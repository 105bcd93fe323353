#pragma once
// The climb-state wiring of the player's graphs: which (graph, state) pairs of the climbing graphs
// get a behaviour-info modifier with which control bits, the Climb_Idle spring, water force and
// entry callback, the pull-up exit, and the callbacks those modifiers carry. Variables are named
// by their number N (index N - 1 in the behaviour utilities).
//
// Threads: set-up and callbacks run on the main thread (the character's set-up or behaviour step,
// character write lock); nothing here keeps state of its own.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/behaviour/bhv_node.h"

class CharacterController;
class hkABISetBehaviorInfoModifier;
class hkABICallBackModifier;
class hkABISpringSystemModifier;
struct Vec4;

// What a set-up routine did with its pairs: served (the pair exists and took the modifier) and
// missing (the loaded graphs lack it). The traversal set-up sums them into its report line.
struct TraversalSetupCount {
    int32_t served = 0;
    int32_t missing = 0;
    std::vector<std::string> missingPairs;  // "GRAPH" "STATE" of each missing pair, in set-up order
    // Each pair the routine asked for, served or not, in set-up order (repeats kept); a state
    // "PREFIX..." stands for the states whose names begin with PREFIX.
    std::vector<std::pair<std::string, std::string>> asked;
    void Serve(const char* graph, const char* state) {
        ++served;
        asked.emplace_back(graph, state ? state : "");
    }
    void Miss(const char* graph, const char* state) {
        ++missing;
        missingPairs.push_back(std::string("\"") + graph + "\" \"" + (state ? state : "") + "\"");
        asked.emplace_back(graph, state ? state : "");
    }
    void Add(const TraversalSetupCount& o) {
        served += o.served;
        missing += o.missing;
        missingPairs.insert(missingPairs.end(), o.missingPairs.begin(), o.missingPairs.end());
        asked.insert(asked.end(), o.asked.begin(), o.asked.end());
    }
};

// Injects the modifier into the pair when the controller's graphs hold it, and counts the pair.
void InjectCounted(CharacterController& controller, const char* graph, const char* state, BhvModifier* modifier,
                   TraversalSetupCount& count);

// The set-up routines (the player's controller); each gives its count.
TraversalSetupCount InjectClimbStateModifiers(CharacterController& controller);
TraversalSetupCount InjectClimbPullupModifier(CharacterController& controller);
TraversalSetupCount InjectClimbIdleCallback(CharacterController& controller);
TraversalSetupCount InjectClimbIdleSpring(CharacterController& controller);
TraversalSetupCount InjectClimbIdleWaterForceCounted(CharacterController& controller);

// The climb-state callbacks (activate, then modify, of the groups that carry them).
void ClimbStateCallBack(hkABISetBehaviorInfoModifier* modifier, const BhvContext& context);
void ClimbStateModifyCallBack(hkABISetBehaviorInfoModifier* modifier, const BhvContext& context,
                              BhvGeneratorOutput& output);
void ClimbSettleCallBack(hkABISetBehaviorInfoModifier* modifier, const BhvContext& context, bool leapTest);
void LeapCancelCallBack(const BhvContext& context, int32_t variable);
void PullupExitCallBack(hkABISetBehaviorInfoModifier* modifier, const BhvContext& context);
void ClimbIdleEnterCallBack(hkABICallBackModifier* modifier, const BhvContext& context);
void ClimbIdleSpringKickCallBack(hkABISpringSystemModifier* modifier, const BhvContext& context);
void ClimbIdleSpringGateCallBack(bool& enabled, hkABISpringSystemModifier* modifier, const BhvContext& context,
                                 BhvGeneratorOutput& output);
void ClimbIdleSpringCallBack(hkABISpringSystemModifier* modifier, const BhvContext& context,
                             BhvGeneratorOutput& output, Vec4& force);

// Variable N of the context's graph (0 when it lacks it; not written then).
float ClimbVar(const BhvContext& context, int32_t number);
int32_t ClimbVarInt(const BhvContext& context, int32_t number);
void SetClimbVar(const BhvContext& context, int32_t number, float value);
void SetClimbVarInt(const BhvContext& context, int32_t number, int32_t value);
bool HasClimbVar(const BhvContext& context, int32_t number);
