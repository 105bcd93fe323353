#pragma once
// Uid tables: 57 typed hashes (numbers 1..57; 0 is never used) that turn a record's uid into
// its current array index. A bucket holds (uid, area, index) triples. Tables 1..37 are per
// area: lookups match the table area. Tables 38..57 match any area. The tables are global and
// unguarded: only the thread that owns the map changes them. Each table keeps the buckets it has
// filled and the areas it was given triples for, so clears cost what was added, not the capacity.
#include <cstdint>

#include "app/core/engine_array.h"

constexpr int kUidTableCount = 58;
constexpr int kUidTableBuckets = 1024;
constexpr int kUidTableLastPerArea = 37;
constexpr int kUidTableLast = 57;

enum UidTableKind {
    kUidRect = 1,
    kUidEdgeLink = 2,
    kUidContent = 5,
    kUidConnectedContent = 6,
    kUidLight = 7,
    kUidSound = 8,
    kUidTrigger = 9,
    kUidCamera = 10,
    kUidSpline = 11,
    kUidWaterSource = 12,
    kUidNote = 13,
    kUidParticleSystem = 14,
    kUidGraphElement = 16,
    kUidReflector = 17,
    kUidReverb = 19,
    kUidZone = 20,
    kUidStateBlock = 22,
    kUidHDR = 23,
    kUidWaterParams = 24,
    kUidSequence = 26,
    kUidScriptRecord = 27,
    kUidBezier = 28,
    kUidSoundSource = 30,  // the editor's sound sources (table 12 holds the water sources)
    kUidSelectionSet = 31,  // the editor's selection sets (table 35 holds the rectangle references)
    kUidParticleSystemDef = 29,
    kUidConstraint = 32,
    kUidPresetRef = 33,
    kUidEdge = 34,
    kUidRectRef = 35,
    kUidGameText = 36,
    kUidGameItemText = 37,
    kUidGameMapWide = 38,
    kUidAssetGroup = 39,
    kUidAsset = 40,
    kUidSoundGroup = 43,
    kUidSoundEntry = 44,
    kUidSoundType = 45,
    kUidStreamEntry = 45,  // the sound groups' streams
    kUidDirtSettings = 47,
    kUidStream = 49,
    kUidPresetId = 54,
    kUidParamBlock = 55,
    kUidAOSettings = 56,
    kUidAudioEffect = 57,
};

// Bucket of a uid: (uid ^ (uid >> 10)) & 0x3FF, logical shift.
inline int UidBucket(uint32_t uid) { return int((uid ^ (uid >> 10)) & 0x3FFu); }

// The area that per-area lookups match and that additions store.
int32_t UidTableGetArea();
void UidTableSetArea(int32_t area);
// Diagnostics: the last table number and uid looked up, added or removed.
int UidTableLastTable();
uint32_t UidTableLastUid();

// Record index of the most recent triple (uid, area); area -1 matches any. -1 when none or
// when the table number is outside 0..57.
int UidTableFind(int table, int32_t area, uint32_t uid);
// Appends (uid, table area, index); no duplicate check. 1, or 0 for a bad table or no memory.
int UidTableAdd(int table, uint32_t uid, int32_t index);
// Removes (uid, table area) and hands its index to movedUid's triple (delete by moving the
// last record into the hole). 1 when removed, -1 when not found, 0 for a bad table.
int UidTableRemove(int table, uint32_t uid, uint32_t movedUid);
// Removes (uid, area) (any area when -1); with adjust, indices above the removed one in that
// area (every area when -1) drop by one. 1 when removed, -1 when not found, 0 for a bad table.
int UidTableRemoveAndReindex(int table, uint32_t uid, int32_t area, int adjust);
// Removes every triple of the area from one table.
void UidTableDropArea(int table, int32_t area);
// Empties every bucket of tables 0..57; storage is kept.
void UidTableClearAll();
// Number of triples in a table (diagnostics and tests).
int UidTableTripleCount(int table);
