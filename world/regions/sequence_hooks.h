#pragma once
// The sequence player lives above the map (cameras and sequences); the map's per-frame sequence
// update and its link resolution reach it through this table, filled at start-up. A null entry
// leaves the sequences standing.
class ZWMap;
struct ZWSequence;

struct ZWSequenceHooksTable {
    // One step of a playing sequence by dt (negative: a reverse step).
    void (*advance)(ZWSequence* sequence, ZWMap* map, float dt);
};
extern ZWSequenceHooksTable g_ZWSequenceHooks;
