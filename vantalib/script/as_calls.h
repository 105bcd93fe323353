#pragma once
// How a name finds its value along the scope chain, where an assignment lands, local variables,
// and the call of native and script functions with their registers and arguments.
#include "vantalib/script/as_object.h"
#include "vantalib/script/as_value.h"

#include <cstdint>

namespace vantalib {

// Names with a path ("a.b.c", "/a:x") go to the clip the path names; the rest along the scope chain.
void LookupVariable(CASEnvironment& environment, const CPooledString& name, CASValue& result,
                    const CWithStack* with = nullptr);
void LookupSimpleVariable(CASEnvironment& environment, const CPooledString& name, CASValue& result,
                          const CWithStack* with = nullptr);
void AssignVariable(CASEnvironment& environment, const CPooledString& name, const CASValue& value,
                    const CWithStack* with = nullptr);
void AssignSimpleVariable(CASEnvironment& environment, const CPooledString& name, const CASValue& value,
                          const CWithStack* with = nullptr);
// The local cell of a name in the current frame or its parents; null when none.
CASValue* FindLocalVariable(const CPooledString& name);
void DeclareLocalVariable(const CPooledString& name);
void SetLocalVariable(const CPooledString& name, const CASValue& value);
void AddLocalVariable(CASASFunction& frame, const CPooledString& name, const CASValue& value);
// A script function is stored as a copy bound to this environment.
void StoreVariableInEnvironment(CASEnvironment& environment, const CPooledString& name, const CASValue& value);

CASObjectInterface* ObjectOfValue(const CASValue& value);
CMovieInterface* TargetOfValue(CASEnvironment& environment, const CASValue& value);

// Argument i of a call, a register reference followed to its value; undefined when it was not
// passed.
const CASValue& CallArgument(const CASFunctionCall& call, int32_t i);

// Calls a native or script function with argumentCount arguments, argument i at stack index
// firstArgument - i of the environment's stack; anything else leaves the result undefined.
void CallFunctionValue(const CASValue& function, CASValue* result, CASEnvironment& environment,
                       CASObjectInterface* self, int32_t argumentCount, int32_t firstArgument);
// The same with no arguments.
void CallFunctionValue(const CASValue& function, CASValue* result, CASEnvironment& environment,
                       CASObjectInterface* self);
// Runs a record (a private copy the caller owns) with the call's arguments.
void CallScriptFunction(CASASFunction& record, const CASFunctionCall& call);

// The game-function bridge every "script_" name reads as.
void FlashScriptBridge(CASFunctionCall* call);

}  // namespace vantalib
