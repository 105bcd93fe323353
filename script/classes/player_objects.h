#pragma once
// What the player class shares with the tests: the actor an argument names and the summaries of
// the Cindral force.
class CActor;
struct ScriptValueBlock;
struct lua_State;

// The live actor whose running id the PlayerObject argument i holds; null for a missing argument,
// any other value (also another class's handle) and an id no live actor has.
CActor* FindScriptActor(const ScriptValueBlock& args, int i);
// 0, 1 (investigating) or 2 (engaged with the player).
int ComputeCindralAlertLevel();
// World units from the player to the nearest living Cindral character; -1 for none within
// 99999.8 or without a player.
float ComputeCindralProximity();

void RegisterPlayerClass(lua_State* L);
