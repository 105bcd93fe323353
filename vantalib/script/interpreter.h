#pragma once
// The bytecode interpreter: runs a range of an action buffer against a clip's environment.
// Bytecode comes from outside: every read is bounded by the action and the range, every stack
// access is checked, branches must stay inside the range, and one top-level run (with every call
// it makes) has a budget of actions. A damaged action, an underflow or a spent budget ends the
// run with a message; the movie plays on.
#include "vantalib/script/action_buffer.h"
#include "vantalib/script/as_object.h"

#include <cstdint>

namespace vantalib {

// Actions one top-level run may execute, its calls included.
inline constexpr int64_t kActionBudget = 2000000;
// Nested script calls deeper than this end the run.
inline constexpr int32_t kMaxCallDepth = 64;
// Values the stack of one environment may hold.
inline constexpr int32_t kMaxStackValues = 16384;
// Texts of Push and ConstantPool are cut to this many codes.
inline constexpr int32_t kMaxActionTextCodes = 2047;
inline constexpr int32_t kMaxWithDepth = 8;

void ActionInterpreter(CActionBuffer& buffer, CASEnvironment& environment, int32_t start, int32_t length,
                       CASValue* result, const CWithStack& with, bool function2);

// Charges work of native loops (sorts, joins) to the running budget; false once the run is stopped.
bool ChargeActions(int64_t units);
// True while the current run is being stopped (a fault or a spent budget).
bool ActionRunStopped();
// Stops the current run with a message.
void StopActionRun(const char* format, ...) __attribute__((format(printf, 1, 2)));

// While a hold lives, every run shares one budget: a movie frame's queue of frame actions, which
// may queue further frame actions as they run, cannot go on for ever. Holds nest; the outermost
// one starts a fresh budget.
class CActionBudgetHold {
public:
    CActionBudgetHold();
    ~CActionBudgetHold();
    CActionBudgetHold(const CActionBudgetHold&) = delete;
    CActionBudgetHold& operator=(const CActionBudgetHold&) = delete;
};

// The movie version of the environment target's definition (7 when there is none).
int32_t MovieVersionOf(CASEnvironment& environment);

// The hooks through which the movie side runs actions and calls handlers.
void RunActionBufferHook(CActionBuffer& buffer, CASEnvironment& environment);
void CallFunctionHook(const CASValue& function, CASValue* result, CASEnvironment& environment,
                      CASObjectInterface* self);

}  // namespace vantalib
