#pragma once
// The graph-script debug view: the console switch "zw.toggleGSDebug", the one-line description of an
// element and the display text of every parameter type. Display routines return shared static texts,
// valid until the next call of the same routine; every append is bounded (a text is cut, never
// written past).
#include <cstddef>
#include <cstdint>

struct GSElement;
class ZWMap;

constexpr size_t kGSDescribeChars = 512;
extern uint32_t GSDebugFlag;  // bit 0: the debug switch

// Flips the switch, prints "GSDebug On" / "GSDebug Off"; returns 1.
int GSDebugToggle(const char* args, void* user);
// While the switch is on, prints one description line per root of the live map's current area graph.
void GSDescribeRoots(ZWMap* map);
// Appends the element's description to text (capacity `size`, terminated) and returns text.
char* GSDescribeElement(ZWMap* map, char* text, size_t size, const GSElement* element);
// The display text of a value of a parameter type in an element of `kind`; "%c" separators are NUL.
const char* GSFormatParam(const uint8_t* value, ZWMap* map, int type, int kind);
const char* GSDescribeParam(int kind, ZWMap* map, int type, const uint8_t* value);
// Names of map records for the display ("<None>" for a uid of 0 or -1 or one that does not resolve): a trigger
// region's name ("<Unnamed>" when empty), a sequence's, a script's, a spline's, the region holding a rectangle
// ("Region_%x" when it has no name), a character joint's ("<none>", "<no name>"), a preset instance, a
// selection set's; an asset value as "(asset %x:5)".
const char* GSTriggerRegionName(ZWMap* map, uint32_t uid);
const char* GSSequenceName(ZWMap* map, uint32_t uid);
const char* GSScriptName(ZWMap* map, uint32_t uid);
const char* GSSplineName(ZWMap* map, uint32_t uid);
const char* GSRegionName(ZWMap* map, uint32_t rectUid);
const char* GSCharacterJointName(ZWMap* map, uint32_t uid);
const char* GSPresetName(ZWMap* map, uint32_t uid);
const char* GSSelectionSetName(ZWMap* map, uint32_t key);
// "PSys_%d", "Light_%d", "Source_%d" with the record's index + 1, "Content_%d" with the index itself; a
// constraint as "constraint %d[%x]" (index, -1 unresolved, and uid); a function root as "GS" ("<none>",
// "<invalid>" for an element that is no function graph's root).
const char* GSParticleSystemName(ZWMap* map, uint32_t uid);
const char* GSLightName(ZWMap* map, uint32_t uid);
const char* GSWaterSourceName(ZWMap* map, uint32_t uid);
const char* GSContentName(ZWMap* map, uint32_t uid);
const char* GSConstraintName(ZWMap* map, uint32_t uid);
const char* GSFunctionRootName(ZWMap* map, uint32_t uid);
// "(anim %d)" with value + 1, "(inv %d)", "(char %x)".
const char* GSAnimText(int32_t value);
const char* GSInventoryText(int32_t value);
const char* GSCharacterText(uint32_t uid);
const char* GSAssetText(uint32_t value);

// A Value text's form: 0 a number, 1 "g:" script variable, 2 "f:" script function, 4 "a:" naming an
// Accumulator, 5 "t:" naming a Timer, 6 "m:"; -1 anything else (or a text that ends early).
struct GSValueRef {
    int region;             // -1 for "x"
    char script[65];
    char name[65];
    int variableType;       // 1 b, 2 f, 3 i, 4 v
    int component;          // of a vector: x 0 .. w 3
};
int GSParseValueRef(const char* text, size_t size, ZWMap* map, GSValueRef* out);

// The editor link's side of the trace: whether an editor is attached, and the sending of one traced
// activation (action 1 activates, -1 deactivates) with both elements' descriptions. Filled at start-up;
// null entries: no trace.
struct GSEditorTraceHooks {
    int (*connected)();
    void (*send)(const GSElement* from, const GSElement* to, int action, uint32_t flagsBefore, const char* fromText,
                 const char* toText);
};
extern GSEditorTraceHooks g_GSEditorTrace;

// The runner's activation report: with the switch on both elements are described (tabs as "|") to the
// debug hook; with an editor attached, an activation whose source, the source's root or the target's
// root is traced (0x2000) goes to the editor.
void GSDescribeActivation(const GSElement* from, const GSElement* to, int action, uint32_t flagsBefore);

// Registers "zw.toggleGSDebug" and the runner's activation report (start-up).
void InstallGraphDebugView();
