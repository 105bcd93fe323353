#pragma once
// What the game's sound system reads of the map beyond the view of the sound-system interface:
//
// | game sound system        | the map                                                                          |
// |--------------------------|----------------------------------------------------------------------------------|
// | character records        | the game map's NPC definitions (`QenMap::m_npcs`): the name after the first two words; words 102..106 the surfaces (the collision sounds), 84 the shoe material, 107 the speech-set index (-1 none) |
// | speech sets              | `m_soundTables.cueLists`: 8-word lines {cue index, packed sound id, weight, volume, near, far, repeat delay, flags} |
// | environment records      | `m_reverbs` of the current area, by the rectangle's `reverbIndex`, else its region's, else record 0: words 0..11 the dry I3DL2 set, 12..23 the flooded set (Room, RoomHF, Reflections and Reverb in hundreds of mB; Diffusion and Density as fractions) |
// | area sound zones         | none: no section of the map holds them, so every zone scale is 1                 |
// | mine trigger radius      | a mine asset's (flag 0x20000) first door parameter (`ZWAsset::doorParams[0]`), game units |
// | fear-effect sets         | `m_soundTriples` (three floats each)                                              |
// | breathing profiles       | `m_soundTuning4` 7 + 6k .. 12 + 6k for profile k (0..2): e, g, h, l, scale selector, scale base |
// | water-sound settings     | `m_soundTuning5`: 3, 4, 5, 9 near base, near scale, far base, far scale; 6..8 R0, R1, R3; 10..12 D1..D3; 13..15 F1..F3 |
#include <cstdint>

#include "app/core/maths.h"

class ZWMap;
struct ZWAsset;
struct ZWContent;

constexpr int kCharacterSpeechSetWord = 107;  // kQenNpcSpeechSetWord of the game map

int CharacterRecordCount(ZWMap& map);
// Index of the first character record whose name equals the text; -1 when none.
int FindCharacterRecord(ZWMap& map, const char* name);
// The record's speech set; -1 outside the records or when it names none.
int CharacterSpeechSet(ZWMap& map, int record);
// The record's five surface materials (words 102..106, its collision sounds: the sound bone, the body, three bone
// groups), as impact surface indices; -1 outside the records.
constexpr int kCharacterSurfaceWord = 102;
enum CharacterSurface { kSurfaceSoundBone, kSurfaceBody, kSurfaceGroup1, kSurfaceGroup2, kSurfaceGroup3 };
int32_t CharacterSurfaceIndex(ZWMap& map, int record, int which);
// The record's shoe material (word 84, a run-time word), an impact surface index; -1 outside the records or when
// it names none.
constexpr int kCharacterShoeWord = 84;  // kQenNpcShoeWord of the game map
int32_t CharacterShoeSurface(ZWMap& map, int record);
struct CharacterController;
// The material name of a bone's surface for the character of a record: the sound bone's, a bone pair's group's
// (pairs 0-2 the first group, 3-4 the second, 5 the third) or the body's; empty when the record names none.
void BoneSurfaceName(ZWMap& map, const CharacterController* c, int32_t record, int bone, char* text, int size);
// The bone of the character nearest to a game point; 1 without a character.
int NearestCharacterBone(const CharacterController* c, float x, float y, float z);
// Two characters touching (point in physics units, the bodies' linear velocities in metres a second): a kind-1
// request of both nearest bones' surfaces in their owners' records (-1: none). Works from the characters alone, so
// the physics step's worker may call it.
int32_t QueueCharactersImpact(ZWMap& map, const Vec4& point, const CharacterController* a, int32_t recordA,
                              const Vec4& velocityA, const Vec4& velocityB, const CharacterController* b,
                              int32_t recordB);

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

struct QenWaterSoundSettings;
// The map's water-sound settings (always 1).
int GetWaterSoundSettings(const ZWMap& map, QenWaterSoundSettings* out);

// 1 and the trigger radius of a mine asset (flag 0x20000) with a positive one; 0 otherwise.
int MineTriggerRadius(const ZWAsset& asset, float* radius);
// A mine by its squared distance from the player and its trigger radius; distanceSquared -1 for none.
struct MineInRange {
    float distanceSquared;
    float radius;
};
// Of the mines whose trigger radius holds the player (strictly inside), the nearer sets the beep; the first on a tie.
MineInRange NearerMine(const MineInRange& best, const MineInRange& mine);
// The beep's ratio: squared distance over the nearest mine's own squared trigger radius; -1 without a mine.
float MineBeepRatio(const MineInRange& mine);

// --- Materials and collision sounds ----------------------------------------------------------------------------
//
// | game sound system        | the map                                                                          |
// |--------------------------|----------------------------------------------------------------------------------|
// | materials                | `m_soundTables.cueIds`: {material id, name}                                      |
// | impact surface names     | the same list's names by position: an asset's material index (asset word 66, `ZWAssetExtra::words[1]`; -1 or beyond the list: none) names its entry |
// | impact-set names         | the material names: a set is played as the pair (set, surface)                   |
// | collision-sound records  | `m_soundTables.sixWordTable`: {material id A, material id B, contact kind, packed sound id, weight, minimum volume (float bits)} |
// | collision-sound settings | `m_soundTuning1` (impact, 7), `m_soundTuning2` (scrape, 6), `m_soundTuning3` (roll, 6): 19 floats |
struct QenCollisionSoundRecord {
    int32_t materialA, materialB;
    int32_t kind;  // 0 impact, 1 scrape, 2 roll
    int32_t soundId;
    int32_t weight;
    float minVolume;
};
constexpr int kCollisionSoundSettings = 19;
enum QenCollisionSetting {
    kImpactEnergyScale, kImpactVolumeDivisor, kImpactDistanceDivisor, kImpactNearScale, kImpactFarScale,
    kImpactNearFloor, kImpactFarFloor,
    kScrapeVolumeDivisor, kScrapeDistanceDivisor, kScrapeNearScale, kScrapeFarScale, kScrapeNearFloor, kScrapeFarFloor,
    kRollVolumeScale, kRollDistanceScale, kRollNearScale, kRollFarScale, kRollNearFloor, kRollFarFloor,
};
int SoundMaterialCount(const ZWMap& map);
// The name of the i-th material (an impact surface name); null outside the list.
const char* SoundMaterialName(const ZWMap& map, int i);
// The id of the material of that name, letter case folded; 0 and no id when none.
int FindSoundMaterial(const ZWMap& map, const char* name, int32_t* id);
int CollisionSoundRecordCount(const ZWMap& map);
int GetCollisionSoundRecord(const ZWMap& map, int i, QenCollisionSoundRecord* out);
void GetCollisionSoundSettings(const ZWMap& map, float out[kCollisionSoundSettings]);
// The impact surface name of an asset (group in bits 16-31 of the id, slot of that kind's list in bits 0-15);
// null when the asset is missing or names no surface.
const char* AssetImpactSurface(ZWMap& map, int kind, int32_t assetId);
// The file name of a content item's asset without its folders ("assets\\props\\crate" gives "crate"), cut to
// size; 0 when the asset is missing.
int ContentAssetBaseName(ZWMap& map, const ZWContent& c, char* out, int size);
// An asset's rolling mode (flag bits 2-3); -1 when the asset is missing.
int AssetRollingMode(ZWMap& map, int kind, int32_t assetId);
