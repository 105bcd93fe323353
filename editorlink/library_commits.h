#pragma once
// The map-wide library commits beside the placed records: the sound library's groups, entries, types, settings
// and subtitle names (taken by the sound library applier, chain position 12) and the asset library (13).
#include <cstdint>

class ZWMap;
struct ZWCommit;

// The longest list an editor index may grow (sound pairs, character sounds, response times, type lists,
// subtitles): far above any real library, so a payload index cannot make the map allocate without bound.
constexpr int kZWSoundListCap = 4096;

// Drops every triple of a map-wide uid table, of whatever area it was entered in.
void DropWholeUidTable(int table);

// Applies kind when it is one of the sound library's own kinds (true), whatever its payload.
bool ApplySoundGroupKinds(ZWMap& map, const ZWCommit& commit, uint32_t kind);
void ApplyAssetLibraryCommit(ZWMap& map, const ZWCommit& commit, uint32_t* kindWord);
