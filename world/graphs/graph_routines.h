#pragma once
// The pure routines the graph-script handlers, the sequence keys and the script object commands share:
// comparisons, direction angles and the light flicker step, and the value references of Value texts.
#include <cstddef>
#include <cstdint>

#include "app/core/maths.h"

// 1 for a = b (0), a <> b (1), a <= b (2), a >= b (3), a < b (4), a > b (5); any other operator,
// "Assign" (6) included, gives false.
bool EvaluateComparison(int kind, float a, float b);

// An angle of at most 360 is itself; above 360 it codes a range first * 1e6 + second * 1e3 (second
// taken past 360 when it is below first) and gives a random angle inside it.
float RandomAngleFromRange(float angle);
// Forward: +X turned by the direction about +Z, then by the elevation (degrees; 90 straight down, as
// up is -z); side: the turned Y axis, turned by the twist about forward. Side and twist may be null.
void EulerDegreesToAxes(Vec3* forward, Vec3* side, float direction, float elevation, const float* twist);

// One switch of a flickering light: mask 1 writes red, green and blue, mask 2 the intensity; the
// toggle flips and the next switch time moves on by the period, shaped by balance and randomness.
// Returns 1 when the light's colour was written.
int LightFlickerStep(float light[4], const float colour[4], uint32_t* toggle, float* nextTime, const float saved[4],
                     int mask, float balance, float randomness, float period);

// Copies text (at most size bytes, need not be terminated) into out (outSize, always terminated,
// cut when full): each "&<ref>" becomes the reference's value read through read, printed "%1.3f".
size_t GSExpandDebugText(const char* text, size_t size, char* out, size_t outSize, float (*read)(const char* ref, void* user),
                         void* user);

struct AreaTrigger;
struct GSElement;
struct GSLink;

// The trigger's context icon becomes the kind's bit (1: 0x2, 2: 0x20, 3: 0x40, 4: 0x80, 5: 0x200,
// 6: 0x100, 7: 0x8, 8: 0x400, 9..13: 0x800..0x8000; other kinds none), the other icon bits cleared
// (bits 0, 2, 4 and the top 16 kept); a change also sets bit 28. The trigger's own flag setter
// makes or frees the extra data of the centre and word flags.
void SetTriggerContextIcon(AreaTrigger* trigger, int kind);
// The trigger's type 0..13 ("Normal", "Checkpoint", ... "No Climb Zone") is the same bit of the same word: type 1
// the checkpoint bit 0x2 with its centre block, 7 the hack-game bit 0x8, 8 the content-destroy bit 0x400 with its
// word, 11 the dark-region bit 0x2000; type 0 none. A type outside 0..13 leaves the trigger as it was.
void SetTriggerRegionType(AreaTrigger* trigger, int type);

// An element record back to empty: no parameter block, kind 0, no activations, no links (links it
// owns keep their storage for its next use).
void ResetGSElement(GSElement* e);

// Link index of the element: its entry, the next free entry at the count while there is room, else none.
GSLink* GetGraphLink(int index, GSElement* e);

class ZWMap;

// The centre of the rectangle's box (x, y, and top to base), its fourth component as the last call left
// it; (1e23, 1e23, 1e23, 0) for uid 0, all bits set or a rectangle not found. The vector is one slot that
// every call overwrites (main thread).
const Vec4* GetRectangleCentre(ZWMap* map, uint32_t rectUid);

// The name of asset index (low 16 bits) of asset group (high bits) for references below 0x800000;
// "<None>" for any other reference or an entry that is not there.
const char* GetAssetName(uint32_t packed, ZWMap* map);

// The region's value word: kept in the region record and handed to every model instance its items name
// (handles above 0) as the instance's user word. Region -1, or one the map does not have, changes nothing.
void SetRegionModelUserData(int region, ZWMap* map, uint32_t value);

// The map's environment block: the 28 values of a water-parameter record (the sixteen before its run-time word,
// then the twelve after it) in the map's current and target live records. The current record eases toward the
// target every game update; a region change puts the new region's values in the target.
constexpr int kEnvironmentValues = 28;
// The values of the region whose settings are live (the map's default record when it has none, its index is out
// of range or no region is live yet) into the current block and, with alsoTarget, the target block.
void LoadEnvironmentBlock(ZWMap* map, int alsoTarget);
// Value index of both blocks; an index outside 0..27 or a value that is no number changes nothing.
void SetEnvironmentValue(int index, float value, ZWMap* map);
// Value index of the current block; 0 outside 0..27.
float GetEnvironmentValue(ZWMap* map, int index);

// The map's blend value: how far every surface blends toward the map's override settings (0 none). Setting it
// refreshes every region's surfaces; a value that is no number changes nothing.
void SetMapBlendValue(ZWMap* map, float value);
float GetMapBlendValue(const ZWMap* map);
