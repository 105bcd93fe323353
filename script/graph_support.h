#pragma once
// What the graph runner and the sequence keys ask of the scripting core beyond game variables: the
// debug line of a graph "Debug" element, the script text test, the numbered script functions of the
// element families and the second element dispatcher. The last three answer "no result" (0) until
// the functions they stand for arrive.
#include <cstdint>

class ZWMap;

// "GSDbg: [region owner] text" on the script message list at level 0 (a hidden list shows it).
void PrintScriptDebugText(const char* text, int region, uint32_t owner);
int TestScriptText(int32_t value, const char* text);
int CallScriptFunctionTable(int id, void* element, ZWMap* map, int firstRun);
int RunGraphElementByType(void* params, ZWMap* map, int type, void* element, int firstRun);
