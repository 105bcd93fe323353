#pragma once
// Game variables by reference text, the one access through which graph elements and sequence keys
// read and write their numeric parameters:
//   a literal number ("1.5", "-2", ".25");
//   "v:" name, a graph variable: a name beginning "$" is bound to the element's owner, "&" to no
//        owner, any other to the element's rectangle (the context object);
//   "a:" / "t:" hex uid, the count of an Accumulator or the seconds left of a Timer element;
//   "g:" region ":" script ":" type [component] ":" variable, a script variable (b, f, i, v with
//        x, y, z or w);
//   "f:" region ":" script ":" function, a script function (write: called with the value; read: its
//        float result);
//   "m:waterLevel", the flat water level of the context object's region.
// The context (owner, object) travels with every call. Main thread only.
#include <cstdint>

class ByteWriter;

constexpr int kGraphVariableSlots = 512;
constexpr int kGraphVariableNameSize = 64;
constexpr float kGameVariableRead = 1e23f;

enum GameVariableKind {
    kGameVarInvalid = -1, kGameVarLiteral = 0, kGameVarScript = 1, kGameVarFunction = 2, kGameVarGraph = 3,
    kGameVarAccumulator = 4, kGameVarTimer = 5, kGameVarMap = 6,
};

struct GameVariableRef {
    int kind = kGameVarInvalid;
    int index = 0;        // graph element index (a:, t:) or region (g:, f:)
    char script[64] = {};
    char name[64] = {};   // variable or function name, the graph variable's name, the map word
    int type = 0;         // g: 1 boolean, 2 float, 3 integer, 4 vector
    int component = 0;    // g: vector component 0..3
};

// Parses a reference; an invalid text (an unknown form, a reference that ends early, a name of 64
// characters or more, a region outside -1 .. the map's region count, an element that is no
// Accumulator or Timer) gives kind -1.
GameVariableRef ParseGameVariableRef(const char* reference);

// With the value 1e23 reads the reference (0 for an invalid one); otherwise writes it and returns 1
// when the form can be written, 0 when not (a literal, an invalid reference, a value that is not
// finite, a new name in a full table).
float AccessGameVariable(const char* reference, float value, uint32_t owner, uint32_t object);
float ReadGameVariable(const char* reference, uint32_t owner, uint32_t object);
float WriteGameVariable(const char* reference, float value, uint32_t owner, uint32_t object);
// Operator 6 ("Assign") writes x and gives 1; 0..5 give 1 when x compares so with the reference's
// value (x on the left), else 2.
int CompareOrAssignGameVariable(const char* reference, int op, float x, uint32_t owner, uint32_t object);

// Digits with an optional leading "-" and one ".": parsing stops at the first other character.
float ParseDecimalLiteral(const char* text);
// The entry of a graph variable, appended with 0 when new; -1 when the table is full (said once a
// level) or the name is empty or too long.
int FindOrAddGraphVariable(const char* name, uint32_t owner, uint32_t object);
// 1 and the value when the variable exists; never adds.
int FindGraphVariable(const char* name, uint32_t owner, uint32_t object, float* value);
// Sets the owner-less "&tutorialFinished" to 1; 1.
int MarkTutorialFinished();
int GraphVariableCount();
// Empties the table (a new level's graphs).
void ClearGraphVariables();

// The checkpoint section: u32 count, then per entry u32 owner, f32 value, 64-byte name.
void SaveGraphVariables(ByteWriter& out);
// 1 when the bytes are a whole section: a count of at most 512, 4 + 72 x count bytes, every name
// terminated within its 64 bytes.
int CheckGraphVariables(const uint8_t* data, uint32_t size);
// Clears the table, then takes a checked section's entries; 0 (the table left empty) for bytes the
// check refuses.
int LoadGraphVariables(const uint8_t* data, uint32_t size);
// Registers the section with the checkpoints (start-up).
int InstallGraphVariableSection();
