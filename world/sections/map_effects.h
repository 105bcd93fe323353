#pragma once
// Map effects: named groups of particle-system layers, their binary section and the editor's
// text form of a layer ("%d(%d):" kind and version, then the "SrcUid:" line).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "world/sections/map_data_store.h"
#include "world/sections/word_stream.h"

// Three sound references -1, then 1.0, 0 and 0.
void ZWDefaultSoundBlock(uint32_t sound[6]);
// One particle-system record: 57 words, or 63 with the sound block (always inside effects).
void ZWReadParticleRecord(ZWWordReader& r, ZWEffectLayer& layer, bool blockAlways);
void ZWWriteParticleRecord(ZWWordWriter& w, const ZWEffectLayer& layer, bool withSound);
// The effects section; out null only walks it.
void ZWReadMapEffects(ZWWordReader& r, std::vector<ZWMapEffect>* out);
void ZWWriteMapEffects(ZWWordWriter& w, const std::vector<ZWMapEffect>* effects);
// The map's effect groups (what the game spawns by name) made again from its effect table: after the section is
// read and whenever an effect is added or the table freed.
void ZWRefreshEffectGroups(ZWMap& map);
// Moves every layer so that the top layer (largest z, the first of equal ones) is the origin.
void ZWNormaliseEffect(ZWMapEffect& effect);

// The scanner of the editor's text records: see the text form. Returns the characters consumed
// when the whole format matched, else the number of values stored.
int ScanText(const char* text, const char* format, void* const* pointers, int pointerCount);
const char* ParseInteger(const char* text, int base, int32_t* out);
const char* ParseFloat(const char* text, float* out);
// Fills a cleared layer from one line (after its "%d(%d):" prefix) of the given version; 1 when
// every field of the version's form matched, 0 for a malformed line (the layer holds what did).
int ParseEffectLayerLine(ZWEffectLayer& layer, int version, const char* line);

// Adds an effect from its text: lines separated by NUL or newline, each "%d(%d):" then the
// layer. Lines of another kind than 6 make the effect unusable: nothing is added and -1 comes
// back; a line without the prefix or a malformed layer is skipped with a message. Otherwise the
// new effect's index (-1 when no layer is left).
int ZWAddMapEffectFromText(ZWMap& map, const char* name, const char* text, size_t textSize);
int ZWFindMapEffect(ZWMap& map, const char* name);
// Frees every effect's name and layers and empties the table.
void ZWFreeMapEffects(ZWMap& map);
int ZWGetMapEffectLayerCount(ZWMap& map, int index);
const ZWEffectLayer* ZWGetMapEffectLayer(ZWMap& map, int index, int layer);
