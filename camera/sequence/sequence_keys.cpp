#include "camera/sequence/sequence_keys.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/maths.h"
#include "camera/sequence/family_handlers.h"
#include "world/game_map.h"
#include "world/map.h"

namespace {

constexpr int kUidCharacter = 38;
constexpr uint32_t kNoUid = 0xFFFFFFFFu;
constexpr int kDebrisKind = 36;
constexpr int kOverrideTextureKind = 11;
constexpr int kBlendDirtKind = 15;  // on Game tracks
constexpr int kContentAssetList = 5;

bool HasUid(uint32_t uid) { return uid != 0 && uid != kNoUid; }

void ResolveIn(ZWMap* map, ZWSequenceTrack* track, int table) {
    track->target = HasUid(track->targetUid) ? map->FindIndexByUid(table, track->targetUid) : -1;
}

void AddOnce(KLTArrayOf<uint32_t>& set, uint32_t value) {
    for (uint32_t v : set)
        if (v == value) return;
    set.PushBack(value);
}

// Quantised start of a key over the sequence's span: 0..8191, whatever the map data holds.
int32_t QuantisedStart(float start, float scale) {
    const float q = start * scale;
    if (!(q >= 0.0f)) return 0;
    return q >= 8191.0f ? 8191 : int32_t(q);
}

bool RefuseOversized(const ZWSequence* sequence) {
    const int tracks = sequence->tracks.Count();
    if (tracks > kMaxSequenceTracks) {
        ConsolePrint("Sequences: \"%.64s\" has %d tracks, at most %d can play; it is not prepared\n", sequence->name,
                     tracks, kMaxSequenceTracks);
        return true;
    }
    for (int t = 0; t < tracks; ++t)
        if (const int keys = sequence->tracks.At(t)->keys.Count(); keys > kMaxTrackKeys) {
            ConsolePrint("Sequences: \"%.64s\" track %d has %d keys, at most %d can play; it is not prepared\n",
                         sequence->name, t, keys, kMaxTrackKeys);
            return true;
        }
    return false;
}

}  // namespace

void SetUpCameraTrack(ZWMap* map, ZWSequence*, ZWSequenceTrack* track) { ResolveIn(map, track, kUidCamera); }
void SetUpContentTrack(ZWMap* map, ZWSequence*, ZWSequenceTrack* track) { ResolveIn(map, track, kUidContent); }
void SetUpDoorTrack(ZWMap* map, ZWSequence*, ZWSequenceTrack* track) { ResolveIn(map, track, kUidEdge); }
void SetUpParticleTrack(ZWMap* map, ZWSequence*, ZWSequenceTrack* track) { ResolveIn(map, track, kUidParticleSystem); }
void SetUpWaterTrack(ZWMap* map, ZWSequence*, ZWSequenceTrack* track) { ResolveIn(map, track, kUidWaterSource); }

void SetUpCharacterTrack(ZWMap* map, ZWSequence*, ZWSequenceTrack* track) {
    track->target = HasUid(track->targetUid) ? map->FindIndexByUidAnyArea(kUidCharacter, track->targetUid) : -1;
}

void SetUpLightTrack(ZWMap* map, ZWSequence* sequence, ZWSequenceTrack* track) {
    if (track->qualifier != kZWRegionLightsMarker) {
        ResolveIn(map, track, kUidLight);
        return;
    }
    const int rect = HasUid(sequence->valueA) ? map->FindIndexByUid(kUidRect, sequence->valueA) : -1;
    track->target = rect < 0 ? -1 : map->GetRectRegion(rect);
}

int PrepareSequence(ZWMap* map, ZWSequence* sequence) {
    map->ClearExplicitRegions();
    KLTArrayOf<int32_t>& order = sequence->state.keyOrder;
    if (order.ElementSize() != sizeof(int32_t)) {
        // Not an owned array of words: its old storage is dropped, its flag bits kept.
        const uint32_t flags = order.sizeWord & ~kKLElementSizeMask & ~kKLStorageMask;
        order.Free();
        order = {};
        order.Init();
        order.sizeWord |= flags;
    }
    order.Clear();
    if (RefuseOversized(sequence)) return 0;
    float latest = 0.0f;
    const int tracks = sequence->tracks.Count();
    for (int t = 0; t < tracks; ++t) {
        ZWSequenceTrack* track = sequence->tracks.At(t);
        RunTrackSetupHook(int(track->type), map, sequence, track);
        for (int k = 0; k < track->keys.Count(); ++k) {
            ZWSequenceKey* key = track->keys.At(k);
            if (key->start > latest) latest = key->start;
            const bool first = !(key->flags & kZWKeyPrepared);
            key->flags |= kZWKeyPrepared;
            SequenceKeyDispatch(track, key->kind, kKeyPrepare, map, sequence, key, first ? 1.0f : 0.0f);
        }
    }
    const float scale = latest > 0.0f ? 8191.0f / latest : 0.0f;
    for (int t = 0; t < tracks; ++t) {
        const ZWSequenceTrack* track = sequence->tracks.At(t);
        for (int k = 0; k < track->keys.Count(); ++k)
            order.PushBack(((QuantisedStart(track->keys.At(k)->start, scale) << 8 | t) << 10) | k);
    }
    if (order.Count() > 0) std::sort(order.begin(), order.end());
    return 1;
}

void RegisterSequenceHandlers() {
    SetSequencePreloadHook(CollectSequenceDebrisAssets);
    InstallEngineSequenceHandlers();
    SetTrackSetupHook(SetUpCharacterTrack, kTrackCharacter);
    RegisterGameFamilyHandlers();
}

void CollectSequenceDebrisAssets(ZWSequence* sequence, ZWMap* map, KLTArrayOf<uint32_t>& set) {
    QenMap* game = dynamic_cast<QenMap*>(map);
    if (!game) return;
    for (int t = sequence->tracks.Count() - 1; t >= 0; --t) {
        const ZWSequenceTrack* track = sequence->tracks.At(t);
        if (track->type != kTrackGame) continue;
        for (int k = track->keys.Count() - 1; k >= 0; --k) {
            const ZWSequenceKey* key = track->keys.At(k);
            if (key->kind != kDebrisKind || !key->data || key->size < 24) continue;
            const uint32_t uid = LoadLE32(key->data + 20);
            if (!HasUid(uid) || map->FindIndexByUidAnyArea(kUidDebrisGroup, uid) < 0) continue;
            const QenDebrisGroup* group = nullptr;
            for (int a = 0; a < kZWMaxAreas && !group; ++a) {
                if (map->m_areaHeaders[a].rects.Count() <= 0) continue;
                if (const QenAreaGameData* area = game->Area(a))
                    for (const QenDebrisGroup& g : area->debris)
                        if (g.uid == uid) group = &g;
            }
            for (size_t e = 0; group && e < group->entries.size(); ++e) {
                const uint32_t ref = group->entries[e].e[0];
                const uint32_t slot = ref & 0xFFFFu;
                if (ref == kNoUid || ref >= 0x800000u || slot == 0xFFFFu || slot == 0xFFFEu) continue;
                const ZWAssetGroup* g = map->GetAssetGroup(int(ref >> 16));
                const int index = g ? g->GetAssetIndexOfKind(kContentAssetList, int(slot)) : -1;
                if (index < 0) continue;
                AddOnce(set, (ref & 0xFFFF0000u) | uint32_t(index));
            }
        }
    }
}

void SequenceCollectRegionAssets(ZWMap* map, int region, KLTArrayOf<uint32_t>& list) {
    const ZWRegion* r = map->GetRegion(region);
    const int area = map->GetCurrentArea();
    if (!r || area < 0) return;
    for (int i = 0; i < r->sequences.Count(); ++i) {
        ZWSequence* s = static_cast<ZWSequence*>(map->m_sequences[area].At(*r->sequences.At(i), sizeof(ZWSequence)));
        if (!s) continue;
        if (SequencePreloadHook hook = GetSequencePreloadHook()) hook(s, map, list);
        for (int t = s->tracks.Count() - 1; t >= 0; --t) {
            const ZWSequenceTrack* track = s->tracks.At(t);
            if (track->type == kTrackGame) {
                // "Blend Dirt": the dirt set's texture, as the region's own dirt references give theirs.
                for (int k = track->keys.Count() - 1; k >= 0; --k) {
                    const ZWSequenceKey* key = track->keys.At(k);
                    if (key->kind != kBlendDirtKind || !key->data || key->size < 4) continue;
                    const int32_t texture = map->ResolveDirtTexture(LoadLE32(key->data));
                    if (texture != -1) AddOnce(list, uint32_t(texture));
                }
            }
            if (track->type != kTrackContent) continue;
            for (int k = track->keys.Count() - 1; k >= 0; --k) {
                const ZWSequenceKey* key = track->keys.At(k);
                if (key->kind != kOverrideTextureKind || !key->data || key->size < 8) continue;
                const uint32_t ref = LoadLE32(key->data + 4);
                if (ref == kNoUid) continue;
                const ZWAssetGroup* g = map->GetAssetGroup(int(ref >> 16));
                AddOnce(list, g ? uint32_t(int32_t(ref) + g->baseIndex) : ref);
            }
        }
    }
}

LightWalk::LightWalk(ZWMap* map, const ZWSequenceTrack* track, const ZWSequenceKey* key, uint32_t event, float time)
    : m_map(map), m_track(track) {
    event &= ~kReverseStep;
    if (!map || track->target < 0 || event == kKeyPrepare || event == kKeyReset) {
        m_done = true;
        return;
    }
    if (event == kKeyUpdate) {
        blend = SmoothStepInRange(KeySpan{key->start, key->end}, time);
        if (time > kNoTimeMarker || blend > 1.0f) m_done = true;
    }
    m_area = map->GetCurrentArea();
    if (track->qualifier == kZWRegionLightsMarker) m_region = map->GetRegion(track->target);
}

int LightWalk::Next() {
    if (m_done) return -1;
    if (m_track->qualifier != kZWRegionLightsMarker) {
        m_done = true;
        return m_map->m_lights.At(m_area, m_track->target) ? m_track->target : -1;
    }
    const uint32_t mask = m_track->lightMask;
    const int count = m_region ? m_region->lights.Count() : 0;
    while (m_at < count) {
        const int light = *m_region->lights.At(m_at++);
        const ZWLight* l = m_map->m_lights.At(m_area, light);
        if (l && (l->fileValue1 & mask)) return light;
    }
    m_done = true;
    return -1;
}
