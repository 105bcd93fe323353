#pragma once
// Commits of an area's settings and logic: environment settings and the region-keyed lists (chain position 14),
// the map-wide dirt settings (15), painters (16, painter_commits.cpp), scripts (17), triggers (18), state blocks (21), zones (22), reflectors (25,
// reflector_commits.cpp), constraints (27) and the journal comments, two sound settings blocks and record tints
// (23, comment_commits.cpp); graph-script elements (19, graph_script_commits.cpp), sequences (20,
// sequence_commits.cpp), decal templates and placed decals (24, decal_commits.cpp), the editor's notes, icons and
// lightmap entries (26, note_commits.cpp).
// Every kind of these families is consumed, whatever its payload: a short payload, a uid that names no record or
// an index outside its list changes nothing.
#include <cstdint>

class ZWMap;
struct ZWCommit;

void ApplyEnvironmentCommit(ZWMap& map, const ZWCommit& commit, uint32_t* kindWord);
void ApplyDirtSettingsCommit(ZWMap& map, const ZWCommit& commit, uint32_t* kindWord);
void ApplyPainterCommit(ZWMap& map, const ZWCommit& commit, uint32_t* kindWord);
void ApplyScriptCommit(ZWMap& map, const ZWCommit& commit, uint32_t* kindWord);
void ApplyTriggerCommit(ZWMap& map, const ZWCommit& commit, uint32_t* kindWord);
void ApplyStateBlockCommit(ZWMap& map, const ZWCommit& commit, uint32_t* kindWord);
void ApplyZoneCommit(ZWMap& map, const ZWCommit& commit, uint32_t* kindWord);
void ApplyCommentAndSettingsCommit(ZWMap& map, const ZWCommit& commit, uint32_t* kindWord);
void ApplyReflectorCommit(ZWMap& map, const ZWCommit& commit, uint32_t* kindWord);
void ApplyConstraintCommit(ZWMap& map, const ZWCommit& commit, uint32_t* kindWord);
void ApplyGraphScriptCommit(ZWMap& map, const ZWCommit& commit, uint32_t* kindWord);
void ApplySequenceCommit(ZWMap& map, const ZWCommit& commit, uint32_t* kindWord);
void ApplyDecalCommit(ZWMap& map, const ZWCommit& commit, uint32_t* kindWord);
void ApplyNoteCommit(ZWMap& map, const ZWCommit& commit, uint32_t* kindWord);

// Removes the current area's placed decals that sit on a record (kind 0 content, 7 connected content, and the
// record's uid); the number removed.
int RemovePlacedDecalsOf(ZWMap& map, uint32_t recordKind, uint32_t uid);

// Bound of the lists and sub-lists these commits grow (sequences, tracks, keys, elements, links, decals, notes).
constexpr int kZWCommitListCap = 4096;

// Two region keys (rectangle uids of the current area) name the same region: the same rectangle (also when
// neither is found), or two found rectangles of one region.
bool SameRegionByRectUid(ZWMap& map, uint32_t a, uint32_t b);
// The first fog entry of the current area whose key names the same region as key; -1 none.
int FindFogParams(ZWMap& map, uint32_t key);

// Where the region-keyed lists live in the map: the regions with dirt enabled and the regions that reset the
// selection set on exit are the two rectangle-reference lists (region flags 1 and 4 after the link pass), the
// lockdown levels the (rectangle uid, value) pairs.
constexpr int kZWDirtEnabledList = 0;
constexpr int kZWResetSelectionList = 1;
