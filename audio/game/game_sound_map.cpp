// The game sound system's reads of the map: character records, speech sets and environment records.
#include "audio/game/game_sound_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "audio/game/world_emitters.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/sections/map_data_store.h"

namespace {

QenMap* GameMap(ZWMap& map) { return dynamic_cast<QenMap*>(&map); }

float Float(uint32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

}  // namespace

int CharacterRecordCount(ZWMap& map) {
    const QenMap* m = GameMap(map);
    return m ? int(m->m_npcs.size()) : 0;
}

int FindCharacterRecord(ZWMap& map, const char* name) {
    const QenMap* m = GameMap(map);
    if (!m || !name) return -1;
    for (size_t i = 0; i < m->m_npcs.size(); ++i) {
        const char* n = m->m_npcs[i].Name();
        if (strnlen(n, 32) < 32 && std::strcmp(n, name) == 0) return int(i);
    }
    return -1;
}

int CharacterSpeechSet(ZWMap& map, int record) {
    const QenMap* m = GameMap(map);
    if (!m || record < 0 || size_t(record) >= m->m_npcs.size()) return -1;
    return int32_t(m->m_npcs[size_t(record)].words[kCharacterSpeechSetWord]);
}

int32_t CharacterSurfaceIndex(ZWMap& map, int record, int which) {
    const QenMap* m = GameMap(map);
    if (!m || record < 0 || size_t(record) >= m->m_npcs.size() || which < 0 || which > kSurfaceGroup3) return -1;
    return int32_t(m->m_npcs[size_t(record)].words[kCharacterSurfaceWord + which]);
}

int32_t CharacterShoeSurface(ZWMap& map, int record) {
    const QenMap* m = GameMap(map);
    if (!m || record < 0 || size_t(record) >= m->m_npcs.size()) return -1;
    return int32_t(m->m_npcs[size_t(record)].words[kCharacterShoeWord]);
}

int SpeechSetCount(const ZWMap& map) { return map.m_soundTables.cueLists.Count(); }

int SpeechLineCount(const ZWMap& map, int set) {
    const ZWCueList* s = map.m_soundTables.cueLists.At(set);
    return s ? s->entries.Count() : 0;
}

int GetSpeechLine(const ZWMap& map, int set, int line, ZWSpeechLine* out) {
    const ZWCueList* s = map.m_soundTables.cueLists.At(set);
    const ZWSoundTableEntry8* e = s ? s->entries.At(line) : nullptr;
    if (!e) return 0;
    const uint32_t* w = e->words;
    *out = {int32_t(w[0]), int32_t(w[1]), int32_t(w[2]), Float(w[3]), Float(w[4]), Float(w[5]), Float(w[6]), w[7]};
    return 1;
}

int GetEnvironmentSets(ZWMap& map, int rect, float dry[12], float flooded[12]) {
    const int area = map.GetCurrentArea();
    int index = -1;
    if (const ZWRect* r = map.GetRect(rect)) {
        index = r->reverbIndex;
        if (index < 0)
            if (const ZWRegion* g = r->region >= 0 ? map.GetRegion(r->region) : nullptr) index = g->reverbIndex;
    }
    const ZWReverb* e = map.m_reverbs.At(area, index);
    if (!e) e = map.m_reverbs.At(area, 0);
    if (!e) return 0;
    for (int i = 0; i < 12; ++i) {
        dry[i] = Float(e->words[i]);
        flooded[i] = Float(e->words[12 + i]);
    }
    return 1;
}

int MineTriggerRadius(const ZWAsset& asset, float* radius) {
    const float r = asset.doorParams[0];
    if (!(asset.flags & 0x20000u) || !std::isfinite(r) || !(r > 0.0f)) return 0;
    *radius = r;
    return 1;
}

int GetWaterSoundSettings(const ZWMap& map, QenWaterSoundSettings* out) {
    const float* t = map.m_soundTuning5;
    out->nearBase = t[3], out->nearScale = t[4], out->farBase = t[5], out->farScale = t[9];
    out->underWaterReference = t[6], out->waterReference = t[7], out->flowReference = t[8];
    for (int k = 0; k < 3; ++k) out->depth[k] = t[10 + k], out->level[k] = t[13 + k];
    return 1;
}

// --- Materials and collision sounds ----------------------------------------------------------------------------

int SoundMaterialCount(const ZWMap& map) { return map.m_soundTables.cueIds.Count(); }

const char* SoundMaterialName(const ZWMap& map, int i) {
    const ZWCueName* m = map.m_soundTables.cueIds.At(i);
    return m && strnlen(m->name, sizeof m->name) < sizeof m->name ? m->name : nullptr;
}

int FindSoundMaterial(const ZWMap& map, const char* name, int32_t* id) {
    if (!name) return 0;
    for (int i = 0; i < SoundMaterialCount(map); ++i) {
        const char* n = SoundMaterialName(map, i);
        if (n && strcasecmp(n, name) == 0) {
            if (id) *id = int32_t(map.m_soundTables.cueIds.At(i)->value);
            return 1;
        }
    }
    return 0;
}

int CollisionSoundRecordCount(const ZWMap& map) { return map.m_soundTables.sixWordTable.Count(); }

int GetCollisionSoundRecord(const ZWMap& map, int i, QenCollisionSoundRecord* out) {
    const ZWSoundTableEntry6* e = map.m_soundTables.sixWordTable.At(i);
    if (!e || !out) return 0;
    *out = {int32_t(e->words[0]), int32_t(e->words[1]), int32_t(e->words[2]), int32_t(e->words[3]),
            int32_t(e->words[4]), Float(e->words[5])};
    return 1;
}

void GetCollisionSoundSettings(const ZWMap& map, float out[kCollisionSoundSettings]) {
    std::memcpy(out, map.m_soundTuning1, sizeof map.m_soundTuning1);
    std::memcpy(out + 7, map.m_soundTuning2, sizeof map.m_soundTuning2);
    std::memcpy(out + 13, map.m_soundTuning3, sizeof map.m_soundTuning3);
}

namespace {

const ZWAsset* AssetOfId(ZWMap& map, int kind, int32_t assetId, const ZWAssetExtra** extra) {
    if (assetId < 0) return nullptr;
    const int group = int(uint32_t(assetId) >> 16);
    ZWAssetGroup* g = map.GetAssetGroup(group);
    if (!g) return nullptr;
    const int index = g->GetAssetIndexOfKind(kind, assetId & 0xFFFF);
    const ZWAsset* a = index >= 0 ? g->GetAsset(index) : nullptr;
    if (a && extra) {
        const ZWMapDataStore* store = map.m_mapDataStore;
        *extra = store && size_t(index) < store->assetExtras[group].size() ? &store->assetExtras[group][size_t(index)]
                                                                          : nullptr;
    }
    return a;
}

}  // namespace

const char* AssetImpactSurface(ZWMap& map, int kind, int32_t assetId) {
    const ZWAssetExtra* extra = nullptr;
    if (!AssetOfId(map, kind, assetId, &extra) || !extra) return nullptr;
    return SoundMaterialName(map, int32_t(extra->words[1]));
}

int ContentAssetBaseName(ZWMap& map, const ZWContent& c, char* out, int size) {
    const ZWAsset* a = c.assetCache ? c.assetCache : AssetOfId(map, (c.flags & 0x8u) ? 2 : 5, c.assetRef, nullptr);
    if (!a || !out || size < 1) return 0;
    const int n = int(strnlen(a->name, sizeof a->name));
    int base = 0;
    for (int i = 0; i < n; ++i)
        if (a->name[i] == '\\' || a->name[i] == '/') base = i + 1;
    const int len = std::min(n - base, size - 1);
    std::memcpy(out, a->name + base, size_t(len));
    out[len] = 0;
    return 1;
}

int AssetRollingMode(ZWMap& map, int kind, int32_t assetId) {
    const ZWAsset* a = AssetOfId(map, kind, assetId, nullptr);
    return a ? int((a->flags >> 2) & 3u) : -1;
}
