#pragma once
// Commits of an area's placed objects: content items and their per-record settings (chain position 3),
// connected content (4), placed sounds (5), sound sources (6), particle systems (7, particle_commits.cpp), lights
// (8), map cameras (9), splines (10) and Bezier paths (11).
// Every kind of these families is consumed, whatever its payload: a short payload or a uid that names no record
// changes nothing.
#include <cstdint>

class ZWMap;
struct ZWCommit;

void ApplyContentCommit(ZWMap& map, const ZWCommit& commit, uint32_t* kindWord);
void ApplyConnectedContentCommit(ZWMap& map, const ZWCommit& commit, uint32_t* kindWord);
void ApplyPlacedSoundCommit(ZWMap& map, const ZWCommit& commit, uint32_t* kindWord);
// Sound sources (chain position 6).
void ApplySoundSourceCommit(ZWMap& map, const ZWCommit& commit, uint32_t* kindWord);
void ApplyLightCommit(ZWMap& map, const ZWCommit& commit, uint32_t* kindWord);
void ApplyCameraCommit(ZWMap& map, const ZWCommit& commit, uint32_t* kindWord);
void ApplySplineCommit(ZWMap& map, const ZWCommit& commit, uint32_t* kindWord);
void ApplyBezierCommit(ZWMap& map, const ZWCommit& commit, uint32_t* kindWord);
// Particle-system instances of the area and the map-wide definitions (chain position 7).
void ApplyParticleSystemCommit(ZWMap& map, const ZWCommit& commit, uint32_t* kindWord);
// The editor's record word w (0-69) of an instance: the record's own field where it has one, otherwise its
// editorWords entry. Null outside 0-69.
struct ZWParticleSystemInstance;
uint32_t* ParticleInstanceEditorWord(ZWParticleSystemInstance& instance, int w);
// The sound library's map-wide lists (chain position 12): music groups, ducking categories, 2D area sounds and
// achievements.
void ApplySoundLibraryCommit(ZWMap& map, const ZWCommit& commit, uint32_t* kindWord);

// Where the editor's fields live in the landed records (the lights' kept words: ZWLightKeptWord,
// world/map_records.h).
// Content: wet-bump block in fileValues (str, spd, envMod, clr, flags, ttime); drop asset words1[0]; flash label
// words1[1]; preset lastWord; inventory data liveValues (and savedValues); dirt list the keyed pair list `parts`;
// texture-animation list the fixed pairs.
enum ZWWetBumpWord { kWetStr = 0, kWetSpd = 1, kWetEnvMod = 2, kWetClr = 3, kWetFlags = 4, kWetTime = 5 };
// Connected content: flags words2[1], word C words2[0], word A words2[2], value B words2[3], dirt pair
// valuesGH, wet-bump block fileWords[0..5], preset fileWords[6], texture-animation list the owned array (up to
// 16 pairs; ownedArray.words[0] the count).
constexpr int kCContentPresetWord = 6;
// The largest texture-animation list.
constexpr int kZWTexAnimEntries = 16;
