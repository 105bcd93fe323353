#pragma once
// What the game's sound system reads of the map beyond the view of the sound-system interface:
//
// | game sound system        | the map                                                                          |
// |--------------------------|----------------------------------------------------------------------------------|
// | character records        | the game map's NPC definitions (`QenMap::m_npcs`): the name after the first two words; word 107 the speech-set index (-1 none) |
// | speech sets              | `m_soundTables.cueLists`: 8-word lines {cue index, packed sound id, weight, volume, near, far, repeat delay, flags} |
// | environment records      | `m_reverbs` of the current area, by the rectangle's `reverbIndex`, else its region's, else record 0: words 0..11 the dry I3DL2 set, 12..23 the flooded set (Room, RoomHF, Reflections and Reverb in hundreds of mB; Diffusion and Density as fractions) |
// | area sound zones         | none: no section of the map holds them, so every zone scale is 1                 |
// | mine trigger radius      | a mine asset's (flag 0x20000) first door parameter (`ZWAsset::doorParams[0]`), game units |
// | fear-effect sets         | `m_soundTriples` (three floats each)                                              |
// | water-sound settings     | `m_soundTuning5`: 3, 4, 5, 9 near base, near scale, far base, far scale; 6..8 R0, R1, R3; 10..12 D1..D3; 13..15 F1..F3 |
#include <cstdint>

class ZWMap;
struct ZWAsset;

constexpr int kCharacterSpeechSetWord = 107;  // kQenNpcSpeechSetWord of the game map

int CharacterRecordCount(ZWMap& map);
// Index of the first character record whose name equals the text; -1 when none.
int FindCharacterRecord(ZWMap& map, const char* name);
// The record's speech set; -1 outside the records or when it names none.
int CharacterSpeechSet(ZWMap& map, int record);

struct ZWSpeechLine {
    int32_t cue;
    int32_t soundId;
    int32_t weight;
    float volume;
    float nearDistance;
    float farDistance;
    float repeatDelay;
    uint32_t flags;  // bit 0: played as a stream
};
int SpeechSetCount(const ZWMap& map);
int SpeechLineCount(const ZWMap& map, int set);
int GetSpeechLine(const ZWMap& map, int set, int line, ZWSpeechLine* out);

// The dry and flooded sets of the environment record of a rectangle of the current area (the I3DL2 order:
// Room, RoomHF, RoomRolloffFactor, DecayTime, DecayHFRatio, Reflections, ReflectionsDelay, Reverb, ReverbDelay,
// Diffusion, Density, HFReference, in stored units); 0 when the area has no record.
int GetEnvironmentSets(ZWMap& map, int rect, float dry[12], float flooded[12]);
// The sum over the region's rectangles of width x depth x height (game units cubed).
float RegionVolume(ZWMap& map, int region);

struct QenWaterSoundSettings;
// The map's water-sound settings (always 1).
int GetWaterSoundSettings(const ZWMap& map, QenWaterSoundSettings* out);

// 1 and the trigger radius of a mine asset (flag 0x20000) with a positive one; 0 otherwise.
int MineTriggerRadius(const ZWAsset& asset, float* radius);
