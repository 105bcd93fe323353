#pragma once
// What the player class shares with the tests: the actor an argument names. The summaries of the Cindral force are
// the AI manager's (CindralAlertLevel, DistanceToNearestCindral).
class CActor;
struct ScriptValueBlock;
struct lua_State;

// The live actor whose running id the PlayerObject argument i holds; null for a missing argument,
// any other value (also another class's handle) and an id no live actor has.
CActor* FindScriptActor(const ScriptValueBlock& args, int i);

void RegisterPlayerClass(lua_State* L);
