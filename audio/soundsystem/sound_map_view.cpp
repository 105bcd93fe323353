#include "audio/soundsystem/sound_map_view.h"

#include <cmath>
#include <cstring>

#include "audio/soundsystem/sound_lookups.h"
#include "world/map.h"
#include "world/sections/map_data_store.h"

namespace {

float F(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

constexpr float kSideDirection[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
constexpr int kWallKind = 1, kDoorKind = 2, kContentKind = 5;

const std::vector<ZWSoundEntry>* List(const ZWMap& map, int group, int list) {
    if (group < 0 || group >= SoundGroupCount(map) || list < 0 || list > 1 || !map.m_mapDataStore) return nullptr;
    return &map.m_mapDataStore->sounds[group][list];
}

}  // namespace

int SoundGroupCount(const ZWMap& map) {
    const int n = map.m_soundGroupCount;
    return n < 0 ? 0 : (n > kZWSoundGroups ? kZWSoundGroups : n);
}

const ZWSoundGroup* GetSoundGroup(const ZWMap& map, int group) {
    return group >= 0 && group < SoundGroupCount(map) ? &map.m_soundGroups[group] : nullptr;
}

int SoundListCount(const ZWMap& map, int group, int list) {
    const std::vector<ZWSoundEntry>* l = List(map, group, list);
    return l ? int(l->size()) : 0;
}

const ZWSoundEntry* GetSoundListEntry(const ZWMap& map, int group, int list, int index) {
    const std::vector<ZWSoundEntry>* l = List(map, group, list);
    return l && index >= 0 && size_t(index) < l->size() ? &(*l)[size_t(index)] : nullptr;
}

const char* SoundEntryName(const ZWSoundEntry& e) { return (e.flags & kSoundHashOnly) ? "Hash" : e.name; }

int ResolveSound(const ZWMap& map, int32_t packedId, ZWSoundRef* out, int second) {
    *out = {};
    out->bankSound = -1;
    out->speaker = -1;
    if (packedId < 0) return 0;
    const int group = int(uint32_t(packedId) >> 16), index = int(packedId & 0xFFFF);
    const ZWSoundEntry* e = GetSoundListEntry(map, group, second ? 1 : 0, index);
    if (!e) return 0;
    out->group = group;
    out->index = index;
    out->record = e;
    out->bank = int32_t(map.m_soundGroups[group].bankHandle);
    if (out->bank < 0 || out->bank > 255) out->bank = 0;
    // A record the bank skips has no bank sound of its own (its compact index would name the next kept one).
    out->bankSound = second || IsSkippedSoundEntry(e->flags) ? -1 : CompactIndex(index, map.m_mapDataStore->sounds[group][0]);
    out->flags = e->flags;
    out->kind = SoundKindOf(e->flags);
    out->speaker = int32_t(e->values[1]);
    out->name = SoundEntryName(*e);
    return 1;
}

int CueCount(const ZWMap& map) { return map.m_soundTables.namedTables.Count() > 0 ? map.m_soundTables.namedTables.Count() : 0; }

int FindCue(const ZWMap& map, const char* name) {
    if (!name) return -1;
    for (int i = 0; i < CueCount(map); ++i) {
        const ZWNamedTable7* t = map.m_soundTables.namedTables.At(i);
        if (t && std::strncmp(t->name, name, sizeof t->name) == 0 && std::strlen(name) < sizeof t->name) return i;
    }
    return -1;
}

const char* CueName(const ZWMap& map, int cue) {
    const ZWNamedTable7* t = map.m_soundTables.namedTables.At(cue);
    return t ? t->name : nullptr;
}

int CueEntryCount(const ZWMap& map, int cue) {
    const ZWNamedTable7* t = map.m_soundTables.namedTables.At(cue);
    return t && t->entries.Count() > 0 ? t->entries.Count() : 0;
}

int GetCueEntry(const ZWMap& map, int cue, int entry, ZWCueEntry* out) {
    const ZWNamedTable7* t = map.m_soundTables.namedTables.At(cue);
    const ZWSoundTableEntry7* e = t ? t->entries.At(entry) : nullptr;
    if (!e) return 0;
    *out = {int32_t(e->words[0]), int32_t(e->words[1]), F(e->words[2]), F(e->words[3]),
            F(e->words[4]),       F(e->words[5]),       e->words[6]};
    return 1;
}

int MusicSetCount(const ZWMap& map) { return map.m_soundTables.music.Count() > 0 ? map.m_soundTables.music.Count() : 0; }

int MusicRecordCount(const ZWMap& map, int set) {
    const ZWMusicRecord* m = map.m_soundTables.music.At(set);
    return m && m->levels.Count() > 0 ? m->levels.Count() : 0;
}

int GetMusicRecord(const ZWMap& map, int set, int record, ZWMusicRecordView* out) {
    const ZWMusicRecord* m = map.m_soundTables.music.At(set);
    const ZWSoundTableEntry7* e = m ? m->levels.At(record) : nullptr;
    if (!e) return 0;
    *out = {F(e->words[0]), F(e->words[1]), int32_t(e->words[2]), e->words[3], int32_t(e->words[4]),
            F(e->words[5]), F(e->words[6])};
    return 1;
}

int RegionMusicSet(const ZWMap&, int) { return -1; }

int AreaMusicSet(const ZWMap& map) {
    const int area = map.GetCurrentArea();
    if (area < 0 || area >= kZWMaxAreas) return -1;
    const int set = map.m_areaMusic[area];
    return set >= 0 && set < MusicSetCount(map) ? set : -1;
}

int DuckingCategoryCount(const ZWMap& map) {
    return map.m_soundTables.ducking.Count() > 0 ? map.m_soundTables.ducking.Count() : 0;
}

const ZWDuckingCategory* GetDuckingCategory(const ZWMap& map, int index) { return map.m_soundTables.ducking.At(index); }

int DuckingPriority(const ZWDuckingCategory& c) { return int(c.value); }

float DuckingFadeTime(const ZWDuckingCategory& c) { return std::isfinite(c.level) && c.level > 0.0f ? c.level : 0.0f; }

int DuckingNameIs(const ZWDuckingCategory& c, const char* text) {
    return text && std::strlen(text) <= sizeof c.name && std::strncmp(c.name, text, sizeof c.name) == 0 ? 1 : 0;
}

int SpeakerCount(const ZWMap& map) { return map.m_speakerNames.Count() > 0 ? map.m_speakerNames.Count() : 0; }

const char* SpeakerName(const ZWMap& map, int index, char out[33]) {
    const ZWName32* n = map.m_speakerNames.At(index);
    if (!n) return nullptr;
    std::memcpy(out, n->name, 32);
    out[32] = 0;
    return out;
}

int EmitterCount(ZWMap& map) {
    const int area = map.GetCurrentArea();
    if (area < 0 || area >= kZWMaxAreas || !map.m_sounds.data[area]) return 0;
    return map.m_sounds.count[area] > 0 ? map.m_sounds.count[area] : 0;
}

int GetEmitter(ZWMap& map, int index, ZWEmitterView* out) {
    if (index < 0 || index >= EmitterCount(map)) return 0;
    const ZWSoundRecord* s = map.m_sounds.At(map.GetCurrentArea(), index);
    if (!s) return 0;
    *out = {s->position, F(s->fileValues[0]), F(s->fileValues[1]), int32_t(s->fileValues[2]), s->fileValues[3],
            s->level, s->uid};
    return 1;
}

int GetAssetAcoustics(ZWMap& map, int32_t reference, int kind, float out[4]) {
    const int32_t ref = reference & 0xFFFF;
    if (reference < 0 || ref == 0xFFFF || ref == 0xFFFE || !map.m_mapDataStore) return 0;
    const int group = int(uint32_t(reference) >> 16);
    ZWAssetGroup* g = map.GetAssetGroup(group);
    const ZWAsset* asset = map.GetAssetOfKind(kind, reference);
    const int index = g && asset ? g->IndexOfAsset(asset) : -1;
    const std::vector<ZWAssetExtra>& extras = map.m_mapDataStore->assetExtras[group];
    if (index < 0 || size_t(index) >= extras.size()) return 0;
    const uint32_t* w = extras[size_t(index)].words;
    // Stored low gain, high gain, low corner, high corner; handed out high corner, low corner, high gain, low gain.
    const float v[4] = {F(w[7]), F(w[6]), F(w[5]), F(w[4])};
    for (float f : v)
        if (!std::isfinite(f)) return 0;
    std::memcpy(out, v, sizeof v);
    return 1;
}

int GetContentAcoustics(ZWMap& map, int content, float out[4]) {
    const ZWContent* c = map.GetContent(content);
    return c ? GetAssetAcoustics(map, c->assetRef, kContentKind, out) : 0;
}

int GetConnectedAcoustics(ZWMap& map, int item, float out[4]) {
    const ZWConnectedContent* c = map.GetConnectedContent(item);
    return c ? GetAssetAcoustics(map, int32_t(c->words1[0]), kContentKind, out) : 0;
}

int32_t EdgeFirstAsset(const ZWEdge& e) { return e.linkWord; }
int32_t EdgeSecondAsset(const ZWEdge& e) { return e.assetRef; }

int GetEdgeDescView(ZWMap& map, int edge, ZWEdgeDescView* out) {
    const ZWEdge* e = map.GetEdge(edge);
    const ZWEdgeDesc* d = e ? map.GetEdgeDesc(e) : nullptr;
    if (!d) return 0;
    *out = {};
    out->disabled = (d->flags & kZWDoorInUse) ? 0 : 1;
    const int leaves = int(d->leafCount < 6 ? d->leafCount : 6);
    bool allOpen = leaves > 0, allClosed = leaves > 0;
    for (int k = 0; k < leaves; ++k) {
        const float o = std::isfinite(d->opening[k]) ? (d->opening[k] < 0 ? 0 : (d->opening[k] > 1 ? 1 : d->opening[k])) : 0;
        const bool held = (d->heldMask >> k) & 1u;
        out->openings[out->openingCount++] = held ? 0.0f : 1.0f - o;
        allOpen = allOpen && (held || o >= 1.0f);
        allClosed = allClosed && !held && o <= 0.0f;
    }
    out->state = d->IsShut() || allClosed ? 1 : (allOpen ? 0 : 2);
    out->position[0] = 0.5f * (d->startCentre.x + d->endCentre.x);
    out->position[1] = 0.5f * (d->startCentre.y + d->endCentre.y);
    out->direction[0] = kSideDirection[d->direction & 3u][0];
    out->direction[1] = kSideDirection[d->direction & 3u][1];
    return 1;
}
