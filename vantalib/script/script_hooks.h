#pragma once
// The seam between the movie side and the bytecode interpreter, the table of event names, and
// the player's debug writer. The hooks start as the bytecode interpreter; tests may replace them.
#include "vantalib/script/as_value.h"
#include "vantalib/script/string_pool.h"

#include <cstdint>

namespace vantalib {

class CActionBuffer;
class CASEnvironment;
class CASObjectInterface;

struct CScriptHooks {
    // Runs a whole action buffer in an environment, from offset 0 to its length, with an empty
    // with-stack (the clip's RunActionBuffer around it restores the value stack).
    void (*runActionBuffer)(CActionBuffer& buffer, CASEnvironment& environment);
    // Calls a function value with `self` as this and no arguments; result may be null.
    void (*callFunction)(const CASValue& function, CASValue* result, CASEnvironment& environment,
                         CASObjectInterface* self);
};
extern CScriptHooks ScriptHooks;

// Event ids of clip events and their names.
enum CEventId : uint8_t {
    kEventInvalid = 0,
    kEventPress = 1,
    kEventRelease = 2,
    kEventReleaseOutside = 3,
    kEventRollOver = 4,
    kEventRollOut = 5,
    kEventDragOver = 6,
    kEventDragOut = 7,
    kEventKeyPress = 8,
    kEventInitialize = 9,
    kEventLoad = 10,
    kEventUnload = 11,
    kEventEnterFrame = 12,
    kEventMouseDown = 13,
    kEventMouseUp = 14,
    kEventMouseMove = 15,
    kEventKeyDown = 16,
    kEventKeyUp = 17,
    kEventData = 18,
    kEventIdCount = 19,
};

// The name of an event id ("onLoad", ...); an empty handle outside 0..18. The handles are made
// on first use and kept until exit.
const CPooledString& GetEventName(int id);

// The player's formatted debug output: written through the console only while the engine's
// debug output is on.
void PlayerDebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vantalib
