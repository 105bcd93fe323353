#pragma once
// The built-in global object every movie's scripts see, its global functions, the property
// numbers of the GetProperty and SetProperty actions, and the game's hooks: the joypad values,
// the joypad button bits and the "script_" bridge to the game functions.
#include "vantalib/script/as_object.h"

#include <cstdint>

namespace vantalib {

// Builds the object with its members when none exists; the creation holds one reference.
CASObject* EnsureGlobalObject();
// The object, null when none exists.
CASObject* GlobalObject();
// Each movie root calls it when it is destroyed: when nothing but the creation holds the object,
// its reference goes and the next use builds a new object. While anything else holds it (a run in
// progress, a value a script kept) it stays the global object with its reference: a release per
// root would free it under its holders once more than one root existed.
void ReleaseGlobalObject();

// Property numbers 0..21 name "_x" ... "_ymouse"; others read undefined and write nothing.
void GetPropertyByNumber(CASObjectInterface* target, int32_t number, CASValue& result);
void SetPropertyByNumber(int32_t number, CASObjectInterface* target, const CASValue& value);
// The name of a property number, null outside 0..21.
const CPooledString* PropertyName(int32_t number);

// The trace function: "[FLASH] text" through the player's debug output, an object's own
// "toString" function first.
void Trace(CASEnvironment& environment, const CASValue& value);
// Where trace output goes besides the debug output (tests and the demo read it); null for none.
using CTraceSink = void (*)(const char* text);
void SetTraceSink(CTraceSink sink);

// The game's writes: a number member of the global object (the stick values), and the button bit
// of a key code (kept process-wide).
void SetGlobalNumber(const char* name, int32_t value);
void SetJoypadButtonBit(int32_t code, bool down);
uint32_t GetJoypadButtons();

// The clip a global clip function acts on: the call's this when it is a display character, else
// the environment's target.
class CMovie;
CMovie* CallClip(const CASFunctionCall& call);
// localToGlobal / globalToLocal: maps the point object's "x" and "y" through the clip's world matrix (or its
// inverse) in place; nothing without a clip or a point.
void MapPointThroughClip(CMovie* clip, CASObjectInterface* point, bool inverse);

}  // namespace vantalib
