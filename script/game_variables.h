#pragma once
// Game variables by reference text, the one access through which graph elements and sequence keys
// read and write their numeric parameters: a literal number, or a graph variable ("v:" name; a name
// beginning "$" is bound to the element's owner, "&" to no owner, any other to the element's
// rectangle). The script, function, accumulator, timer and map-value forms read 0 until the
// scripting core's references arrive. Main thread only.
#include <cstdint>

constexpr int kGraphVariableSlots = 512;
constexpr float kGameVariableRead = 1e23f;

// With the value 1e23 reads the reference (0 for an invalid one); otherwise writes it and returns 1
// when the form can be written, 0 when not.
float AccessGameVariable(const char* reference, float value, uint32_t owner, uint32_t object);
// Digits with an optional leading "-" and one ".": parsing stops at the first other character.
float ParseDecimalLiteral(const char* text);
// The entry of a graph variable, appended with 0 when new; -1 when the table is full.
int FindOrAddGraphVariable(const char* name, uint32_t owner, uint32_t object);
int GraphVariableCount();
// Empties the table (a new level's graphs).
void ClearGraphVariables();
