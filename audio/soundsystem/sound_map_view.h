#pragma once
// The sound system's read-only view of the map's sound data, under the names the sound code uses,
// over the tables the map holds. Every accessor checks its indices and answers null, -1 or 0 outside
// them; names of the map data are read within their fields.
//
// | sound system                 | the map                                                                  |
// |------------------------------|--------------------------------------------------------------------------|
// | sound groups and sounds      | `m_soundGroups` (`bankHandle`: engine bank, 0 not loaded) and the group's two `ZWSoundEntry` lists of the map data store: the first holds the bank sounds (known by hash only), the second the named sounds that stream; a packed id names a record of the first list for a voice and of the second for a stream; a sound's second value is its speaker index (-1 none) |
// | cue table                    | `m_soundTables.namedTables`: 28-byte names, 7-word entries {packed sound id, weight, volume, near, far, repeat delay, flags} |
// | speech sets                  | `m_soundTables.cueLists`: 8-word entries, the cue index first          |
// | music sets                   | `m_soundTables.music`: per set 7-word records {low, high, packed sound id, segments, fade mode, fade time, volume}; `m_areaMusic` the area's default set; no region names a set of its own |
// | ducking categories           | `m_soundTables.ducking`: name, value = priority, level = fade time, lists[0] member voice ids, lists[1] member stream ids, pairs {category index, level}; their fades are the sound system's |
// | speakers                     | `m_speakerNames`                                                         |
// | positional emitters          | `m_sounds` (`ZWSoundRecord`): position; fileValues = inner radius, outer radius, packed sound id, flags; level = volume; listed per region in `ZWRegion::sounds`; handles and times are the sound system's |
// | materials, collision sounds  | `m_soundTables.cueIds`, `m_soundTables.sixWordTable`                     |
// | tuning, fear-effect sets     | `m_soundTuning1`..`5`, `m_soundTriples`                                  |
// | region sounds, area ambience | none: no section of the map holds them                                   |
// | an asset's acoustic values   | asset words 69..72 (`ZWAssetExtra::words` 4..7): low-shelf gain, high-shelf gain, low-shelf corner, high-shelf corner |
// | an edge's description        | the edge's door: state 0 every leaf open, 1 shut (or every leaf closed), 2 between; opening values 1 - each leaf's opening; position the middle of its two centres; direction its side's direction (as the door leaves are laid out); disabled while the door is not in use |
#include <cstdint>

#include "app/core/maths.h"

class ZWMap;
struct ZWSoundGroup;
struct ZWSoundEntry;
struct ZWDuckingCategory;
struct ZWAsset;
struct ZWEdge;

// Sound record flags.
constexpr uint32_t kSoundLoops = 0x1;
constexpr uint32_t kSoundMusic = 0x2;
constexpr uint32_t kSoundNoAudio = 0x80;
constexpr uint32_t kSoundHashOnly = 0x100;
constexpr int32_t kSoundKindDialogue = 12;
constexpr int32_t kSoundKindSpeech14 = 14;
constexpr int32_t kSoundKindUnlisted = 15;

inline int32_t SoundKindOf(uint32_t flags) { return int32_t(flags >> 16); }
inline bool IsSpeechKind(int32_t kind) {
    return kind == kSoundKindDialogue || kind == kSoundKindSpeech14 || kind == kSoundKindUnlisted;
}

// A packed sound id resolved: the group, its engine bank, the record and, for the first list, its bank index.
struct ZWSoundRef {
    int32_t group;
    int32_t index;
    const ZWSoundEntry* record;
    int32_t bank;        // engine bank index, 0 when the group's bank is not loaded
    int32_t bankSound;   // CompactIndex of the record, -1 when the bank holds none for it
    uint32_t flags;
    int32_t kind;
    int32_t speaker;     // -1 none
    const char* name;    // the file name, or "Hash"
};

// The group count (0..128).
int SoundGroupCount(const ZWMap& map);
const ZWSoundGroup* GetSoundGroup(const ZWMap& map, int group);
// Entries of list 0 (first) or 1 (second) of a group; 0 outside the groups.
int SoundListCount(const ZWMap& map, int group, int list);
const ZWSoundEntry* GetSoundListEntry(const ZWMap& map, int group, int list, int index);
// Resolves a packed id (group << 16 | index) into the group's first list, or its second list with
// second set: 0 for a negative id, a group at or above the count or an index outside the list.
int ResolveSound(const ZWMap& map, int32_t packedId, ZWSoundRef* out, int second = 0);
// The record's file name, "Hash" when it is known by hash only.
const char* SoundEntryName(const ZWSoundEntry& e);

// Cue table.
struct ZWCueEntry {
    int32_t soundId;
    int32_t weight;
    float volume;
    float nearDistance;
    float farDistance;
    float repeatDelay;
    uint32_t flags;  // bit 0: play as a stream
};
int CueCount(const ZWMap& map);
// Position of the cue in the table by exact name; -1 when absent.
int FindCue(const ZWMap& map, const char* name);
const char* CueName(const ZWMap& map, int cue);
int CueEntryCount(const ZWMap& map, int cue);
int GetCueEntry(const ZWMap& map, int cue, int entry, ZWCueEntry* out);

// Music sets.
struct ZWMusicRecordView {
    float low;
    float high;
    int32_t soundId;
    uint32_t segments;
    int32_t fadeMode;
    float fadeTime;
    float volume;
};
int MusicSetCount(const ZWMap& map);
int MusicRecordCount(const ZWMap& map, int set);
int GetMusicRecord(const ZWMap& map, int set, int record, ZWMusicRecordView* out);
// The music set of a region (-1: none names one) and of the current area (-1 none).
int RegionMusicSet(const ZWMap& map, int region);
int AreaMusicSet(const ZWMap& map);

// Ducking categories.
int DuckingCategoryCount(const ZWMap& map);
const ZWDuckingCategory* GetDuckingCategory(const ZWMap& map, int index);
int DuckingPriority(const ZWDuckingCategory& c);
float DuckingFadeTime(const ZWDuckingCategory& c);
// 1 when the name (32-byte field) equals the text, letter case included.
int DuckingNameIs(const ZWDuckingCategory& c, const char* text);

// Speakers.
int SpeakerCount(const ZWMap& map);
// The name copied, terminated, into a 33-byte buffer; null outside the list.
const char* SpeakerName(const ZWMap& map, int index, char out[33]);

// Positional emitters of the current area.
struct ZWEmitterView {
    Vec4 position;
    float innerRadius;
    float outerRadius;
    int32_t soundId;
    uint32_t flags;
    float volume;
    uint32_t uid;
};
int EmitterCount(ZWMap& map);
int GetEmitter(ZWMap& map, int index, ZWEmitterView* out);

// The four acoustic values of an asset in the order of the transmission values: high-shelf corner,
// low-shelf corner, high-shelf gain, low-shelf gain. 0 (out untouched) without the asset's record.
int GetAssetAcoustics(ZWMap& map, int32_t reference, int kind, float out[4]);
int GetContentAcoustics(ZWMap& map, int content, float out[4]);
int GetConnectedAcoustics(ZWMap& map, int item, float out[4]);
// The edge's first (wall) and second (door or window) asset references.
int32_t EdgeFirstAsset(const ZWEdge& e);
int32_t EdgeSecondAsset(const ZWEdge& e);

struct ZWEdgeDescView {
    int32_t disabled;
    int32_t state;  // 0 every leaf open, 1 shut, 2 between
    int32_t openingCount;
    float openings[6];
    float position[2];
    float direction[2];
};
// 1 and the view when the edge has a door record, else 0.
int GetEdgeDescView(ZWMap& map, int edge, ZWEdgeDescView* out);
