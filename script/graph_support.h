#pragma once
// What the graph runner and the sequence keys ask of the scripting core beyond game variables: the
// debug line of a graph "Debug" element and the script text test (no result, 0, until its function
// arrives). The element dispatch and the family rows are the graph actions' (script/game/graphs).
#include <cstdint>

class ZWMap;

namespace GSActions {
// "GSDbg: [region owner] text" on the script message list at level 0 (a hidden list shows it).
void DebugPrint(const char* text, int region, uint32_t owner);
}
int TestScriptText(int32_t value, const char* text);
