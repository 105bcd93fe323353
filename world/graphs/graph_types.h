#pragma once
// The vocabulary of the graph scripts: the 60 parameter types, the element kinds (watches 0..20,
// controls 64..87, the special kinds 128..130) and the 554 parameter rows that lay out every
// element's parameter block. Constant data; the map stores only the values. A kind above 130 or a
// selector value outside its range comes from map data: such a kind has a 4-byte block and no
// fields, such a selector picks its kind's first sub-kind, wherever a table is indexed.
#include <cstdint>

class ZWMap;

constexpr int kGSParamTypes = 60;
constexpr int kGSParamRows = 554;
constexpr int kGSMaxKind = 130;
constexpr int kGSFirstSubKindRow = 134;
constexpr int kGSSelector = 15;  // the sub-kind selector: the next two row words are its row range
constexpr int kGSMaxFields = 9;  // fields of one row with its sub-kind

// Parameter type ids the code names.
enum GSParamTypeId : int {
    kGSTypeNull = 0, kGSTypeName = 1, kGSTypePosition = 5, kGSTypeValue = 8, kGSTypeComparison = 9,
    kGSTypeGraphFunction = 21, kGSTypeDirection = 24, kGSTypeColour = 27, kGSTypeTexture = 28, kGSTypeSound = 30,
    kGSTypeAsset = 38, kGSTypeDepthOfField = 59,
};
// Element kinds the code names.
enum GSKindId : int {
    kGSKindTimer = 5, kGSKindAccumulator = 7, kGSKindGraphFunction = 10, kGSKindParticleWatch = 15,
    kGSKindSoundControl = 74, kGSKindContentControl = 77, kGSKindMiscControls = 80, kGSKindLightControl = 85,
    kGSKindDebug = 128, kGSKindStart = 129, kGSKindNote = 130,
};

struct GSParamTypeInfo {
    uint16_t size;
    uint8_t text;  // a zero-terminated text of that size
    int32_t min, max;
    const char* shortName;
    const char* longName;  // "" when the type has none
};
struct GSKindInfo {
    const char* name;       // "-" for a number that names no kind
    const char* shortName;
    uint16_t extraBytes;    // run-time bytes behind the fields
};

extern const GSParamTypeInfo kGSParamTypeTable[kGSParamTypes];
extern const GSKindInfo kGSKindTable[kGSMaxKind + 1];
extern const int16_t kGSRowTable[kGSParamRows][4];

int GSParamTypeSize(int type);
bool GSParamTypeIsText(int type);
// The editor names of a kind ("-" for no kind) and of a sub-kind row ("" for none).
const char* GSKindName(int kind);
const char* GSKindShortName(int kind);
const char* GSSubKindName(int row);

// The row layouts: BuildParamLayout makes the field offsets of every row once (also called on first use).
struct GSElementTypes {
    static void BuildParamLayout();
};
// A row's fields as GSParamOffset, GSParamType and GSRowFieldCount give them, with each field's type size and
// the end of the last field (0 for a row without fields); for a kind row also GSSelectorField and the sub-kind
// rows [subFirst, subEnd) its selector picks from.
struct GSRowLayout {
    int16_t offsets[kGSMaxFields];
    int16_t types[kGSMaxFields];
    uint16_t sizes[kGSMaxFields];
    int8_t count;
    int8_t selector;  // -1 none
    int16_t subFirst, subEnd;
    uint32_t end;
};
// Every row's layout, in row order (made on the first call of any thread).
const GSRowLayout* GSRowLayouts();
// The layout of a row 0..553, null outside.
inline const GSRowLayout* GSRowLayoutOf(int row) {
    static const GSRowLayout* const rows = GSRowLayouts();
    return row >= 0 && row < kGSParamRows ? rows + row : nullptr;
}
// Byte offset of field n of a row (a kind row 0..130, or a sub-kind row 134..553), -1 when the row
// has no such field. A sub-kind row's fields are its parent's through the selector, then its own.
int GSParamOffset(int row, int field);
// The parameter type of field n of a row, 0 when none.
int GSParamType(int row, int field);
// Number of fields of a row (its parent's through the selector included for a sub-kind row).
int GSRowFieldCount(int row);
// The sub-kind row a kind's selector value picks: first + value inside [first, end), else first; -1
// for a kind without a selector.
int GSSubKindRow(int kind, int value);
// Field index of a kind's selector, -1 when it has none.
int GSSelectorField(int kind);
// The row that lays out an element's whole block: the picked sub-kind row, or the kind row; -1 above
// kind 130.
int GSElementRow(int kind, const uint8_t* block, uint32_t blockSize);

// Field bytes of a kind with its largest sub-kind (no run-time bytes).
uint32_t GSKindMaxBlockSize(int kind);
// The block to allocate for a kind: its largest fields and its run-time bytes; 4 above kind 130.
uint32_t GSGetKindBlockSize(int kind);
// Makes the table of every kind's block size (once; GSGetKindBlockSize also makes it on first use).
void InitParamTypeSizes();
// Byte size of the first count slots of a type list as stored in a block (the stored selector value
// picks the sub-kind row); *slot receives the slot index reached.
uint32_t ComputeParamBlockSize(const uint8_t* block, uint32_t blockSize, const int16_t* types, int count, int* slot);
uint32_t GSFieldsSize(const uint8_t* block, uint32_t blockSize, const int16_t* types);
uint32_t GSFirstFieldSize(const uint8_t* block, uint32_t blockSize, const int16_t* types);

// 1 when a value of the type is acceptable: inside the type's stored range, a known type other than
// 29 and 54, and for uid types a uid that resolves in its table of the map.
int GSParamIsValid(ZWMap* map, int type, const uint8_t* value);
inline int GSParamIsInvalid(ZWMap* map, int type, const uint8_t* value) { return !GSParamIsValid(map, type, value); }
