#include "models/characters/cutscene_clips.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "app/core/console.h"
#include "app/core/file_layer.h"
#include "app/core/byte_io.h"
#include "app/core/hash.h"
#include "models/characters/character_loading.h"
#include "world/game_map.h"
#include "world/graphs/graph_elements.h"
#include "world/map_records.h"
#include "world/sections/sequence_key_kinds.h"
#include "world/uid_table.h"

CutsceneClipServices g_CutsceneClipServices = {};

namespace {

const char kLoadJobName[] = "LoadCutSceneHKX";

ClipNameTable s_bodyNames = {};
ClipNameTable s_facialNames = {};
uint32_t s_bodyHashes[kClipNameCapacity] = {};
uint32_t s_facialHashes[kClipNameCapacity] = {};

void IndexNames(const ClipNameTable& table, uint32_t* hashes) {
    for (int32_t i = 0; i < table.count; ++i) hashes[i] = HashFileName(table.names[i]);
}

int32_t FindHash(const ClipNameTable& table, const uint32_t* hashes, uint32_t hash) {
    for (int32_t i = 0; i < table.count; ++i)
        if (hashes[i] == hash) return i;
    return -1;
}

// The cut-scene slots that carry a job key the cancelled job was to load.
int s_cancelledKeys[kClipJobKeys] = {};
int CancelLoadJob(const char*, uint32_t key) {
    if (key < uint32_t(kClipJobKeys)) s_cancelledKeys[key] = 1;
    return 1;
}

// Whether a clip name begins with '_' (a cut-scene clip): body clips by request id, facial clips by their id
// among the facial names of pool kinds 0, 9 and 10.
bool IsBodyCutsceneClip(int32_t id) {
    const int32_t i = id - kBodyClipFirstRequest;
    return i >= 0 && i < s_bodyNames.count && s_bodyNames.names[i][0] == '_';
}
bool IsFacialCutsceneClip(int32_t poolKind, int32_t id) {
    const int32_t i = id - kFacialClipFirstId;
    return (poolKind == 0 || poolKind == 9 || poolKind == 10) && i >= 0 && i < s_facialNames.count &&
           s_facialNames.names[i][0] == '_';
}

void AddEntry(CutsceneClipEntry* out, int& n, int max, int32_t poolKind, int32_t id, int facial) {
    if (n >= max || id == -1) return;
    for (int i = 0; i < n; ++i)
        if (out[i].poolKind == poolKind && out[i].clipId == id && out[i].facial == facial) return;
    out[n++] = CutsceneClipEntry{poolKind, id, facial};
}

// The graph's character controls (type 70) and their "Lip Sync" mode.
constexpr int kGSCharControl = 70, kGSLipSyncMode = 24;

uint32_t PayloadWord(const ZWSequenceKey* key, uint32_t at) {
    if (!key->data || at + 4 > key->size) return 0xFFFFFFFFu;
    uint32_t w;
    std::memcpy(&w, key->data + at, 4);
    return w;
}

// The region's sequences (by the region of their rectangle; -1: those without one): the clips of their enabled
// Character tracks' enabled keys.
int CollectMapEntries(CharacterLoader& loader, int32_t region, CutsceneClipEntry* out, int max) {
    QenMap* map = loader.map;
    if (!map || map->GetCurrentArea() < 0) return 0;
    const KLTCompactArray& list = map->m_sequences[map->GetCurrentArea()];
    int n = 0;
    for (int q = 0; q < list.Count() && n < max; ++q) {
        auto* seq = static_cast<ZWSequence*>(list.At(q, sizeof(ZWSequence)));
        const int rect = seq->valueA != 0 && seq->valueA != 0xFFFFFFFFu ? map->FindIndexByUid(kUidRect, seq->valueA) : -1;
        if ((rect < 0 ? -1 : map->GetRectRegion(rect)) != region) continue;
        for (int t = 0; t < seq->tracks.Count(); ++t) {
            const ZWSequenceTrack* track = seq->tracks.At(t);
            if (track->type != uint32_t(kTrackCharacter) || (track->flags & (kZWTrackMuted | kZWTrackMutedToo))) continue;
            const int32_t npc = track->targetUid && track->targetUid != 0xFFFFFFFFu
                                    ? map->FindIndexByUidAnyArea(kUidGameMapWide, track->targetUid)
                                    : -1;
            if (npc == -1) continue;
            int32_t pool = GetCharacterPoolKind(npc);
            if (pool == 2) pool = 1;
            else if (pool == 6) pool = 12;
            else if (pool == 7) pool = 13;
            if (pool == kNoPool) continue;
            for (int k = 0; k < track->keys.Count(); ++k) {
                const ZWSequenceKey* key = track->keys.At(k);
                if (key->flags & 0x02u) continue;  // disabled
                int32_t id = -1;
                switch (key->kind) {
                case 0: id = int32_t(PayloadWord(key, 0)); if (IsBodyCutsceneClip(id)) AddEntry(out, n, max, pool, id, 0); break;
                case 7: id = int32_t(PayloadWord(key, 0)); if (IsFacialCutsceneClip(pool, id)) AddEntry(out, n, max, pool, id, 1); break;
                case 8: id = int32_t(PayloadWord(key, 16)); if (IsFacialCutsceneClip(pool, id)) AddEntry(out, n, max, pool, id, 1); break;
                case 18: id = FindBodyClipByHash(PayloadWord(key, 0)); if (IsBodyCutsceneClip(id)) AddEntry(out, n, max, pool, id, 0); break;
                case 19: case 20:
                    id = FindFacialClipByHash(PayloadWord(key, key->kind == 19 ? 0 : 16));
                    if (IsFacialCutsceneClip(pool, id)) AddEntry(out, n, max, pool, id, 1);
                    break;
                default: break;
                }
            }
        }
    }
    // The region's active "Lip Sync" controls (type 70, mode 24): the character's facial clip.
    const ZWRegion* r = map->GetRegion(region);
    const int lipSync = GSSubKindRow(kGSCharControl, kGSLipSyncMode);
    for (int k = 0; r && lipSync >= 0 && k < r->graphElements.Count() && n < max; ++k) {
        const auto* slot = static_cast<GSElement* const*>(
            map->m_graphElements[map->GetCurrentArea()].At(*r->graphElements.At(k), sizeof(void*)));
        const GSElement* e = slot ? *slot : nullptr;
        if (!e || e->kind != kGSCharControl || (e->flags & kGSDisabled) || !e->params) continue;
        auto word = [&](int row, int field) {
            const int at = GSParamOffset(row, field);
            return at >= 0 && uint32_t(at) + 4 <= e->paramSize ? LoadLE32(e->params + at) : 0xFFFFFFFFu;
        };
        if (int32_t(word(kGSCharControl, GSSelectorField(kGSCharControl))) != kGSLipSyncMode) continue;
        const uint32_t uid = word(lipSync, 0);
        const int32_t npc = uid && uid != 0xFFFFFFFFu ? map->FindIndexByUidAnyArea(kUidGameMapWide, uid) : -1;
        int32_t pool = npc == -1 ? kNoPool : GetCharacterPoolKind(npc);
        if (pool == 2) pool = 1;
        else if (pool == 6) pool = 12;
        else if (pool == 7) pool = 13;
        const int32_t id = int32_t(word(lipSync, 3));
        if (pool != kNoPool && IsFacialCutsceneClip(pool, id)) AddEntry(out, n, max, pool, id, 1);
    }
    return n;
}

int CollectEntries(CharacterLoader& loader, int32_t region, CutsceneClipEntry* out, int max) {
    if (g_CutsceneClipServices.collectRegion) return g_CutsceneClipServices.collectRegion(loader, region, out, max);
    return CollectMapEntries(loader, region, out, max);
}

bool Contains(int count, const int32_t* list, int32_t region) {
    for (int i = 0; i < count; ++i)
        if (list[i] == region) return true;
    return false;
}

CutsceneClipSlot* FindSlot(CutsceneClipState& s, const CutsceneClipEntry& e) {
    for (CutsceneClipSlot& slot : s.slots)
        if (slot.clipId != -1 && slot.clipId == e.clipId && slot.poolKind == e.poolKind &&
            ((slot.flags & kClipSlotFacial) != 0) == (e.facial != 0))
            return &slot;
    return nullptr;
}

// Whether a member of the pool kind that is not in its ragdoll plays a cut-scene (body or facial).
bool PoolPlaysCutscene(CharacterLoader& loader, int32_t kind, int facial) {
    if (kind < 0 || kind >= kPoolKinds || !g_CutsceneClipServices.playsCutscene) return false;
    for (int32_t i = 0; i < loader.poolSizes[kind]; ++i) {
        const PoolMember& m = loader.pools[kind][i];
        if (m.character && !m.ragdoll && g_CutsceneClipServices.playsCutscene(m.character, facial)) return true;
    }
    return false;
}

void ForEachMember(CharacterLoader& loader, int32_t kind, void (*fn)(CharacterController*, int32_t, int),
                   int32_t clip, int facial) {
    if (!fn || kind < 0 || kind >= kPoolKinds) return;
    for (int32_t i = 0; i < loader.poolSizes[kind]; ++i)
        if (loader.pools[kind][i].character) fn(loader.pools[kind][i].character, clip, facial);
}

}  // namespace

CutsceneClipState::CutsceneClipState() { Clear(); }

void CutsceneClipState::Clear() {
    for (CutsceneClipSlot& s : slots) s = CutsceneClipSlot{0, -1, 0, 0, kClipNoJob};
    nextJobKey = 0;
    previousCount = 0;
}

void ParseClipNameList(const uint8_t* bytes, size_t size, ClipNameTable& table) {
    table.count = 0;
    size_t i = 0;
    while (bytes && i < size && table.count < kClipNameCapacity) {
        const size_t start = i;
        bool slash = false;
        while (i < size && bytes[i] != '\n' && bytes[i] != '\r' && bytes[i] != 0) slash |= bytes[i++] == '/';
        const size_t length = i - start;
        if (i < size) ++i;  // the line end
        if (length == 0 || slash || length >= size_t(kClipNameLength)) continue;
        std::memcpy(table.names[table.count], bytes + start, length);
        table.names[table.count][length] = 0;
        ++table.count;
    }
}

void ReadClipNameList(const char* fileName, ClipNameTable& table) {
    std::vector<uint8_t> bytes;
    table.count = 0;
    if (EngineFileReadWhole(fileName, bytes) == 1) ParseClipNameList(bytes.data(), bytes.size(), table);
}

const ClipNameTable& BodyClipNames() { return s_bodyNames; }
const ClipNameTable& FacialClipNames() { return s_facialNames; }

void ReadCutsceneClipLists() {
    ReadClipNameList("CutsceneAnimations.txt", s_bodyNames);
    ReadClipNameList("CutsceneFacialAnimations.txt", s_facialNames);
    IndexNames(s_bodyNames, s_bodyHashes);
    IndexNames(s_facialNames, s_facialHashes);
    if (g_CharacterLoaderServices.indexBodyClips) {
        const char* names[kClipNameCapacity];
        for (int32_t i = 0; i < s_bodyNames.count; ++i) names[i] = s_bodyNames.names[i];
        g_CharacterLoaderServices.indexBodyClips(names, s_bodyNames.count);
    }
    if (g_CharacterLoaderServices.indexFacialClips)
        g_CharacterLoaderServices.indexFacialClips(&s_facialNames.names[0][0], s_facialNames.count);
}

int32_t FindBodyClipByHash(uint32_t hash) {
    const int32_t i = FindHash(s_bodyNames, s_bodyHashes, hash);
    return i < 0 ? -1 : kBodyClipFirstRequest + i;
}

int32_t FindFacialClipByHash(uint32_t hash) {
    const int32_t i = FindHash(s_facialNames, s_facialHashes, hash);
    return i < 0 ? -1 : kFacialClipFirstId + i;
}

int CollectRegionCutsceneClips(CharacterLoader& loader, int32_t region, CutsceneClipEntry* out, int max) {
    return CollectEntries(loader, region, out, max);
}

void UpdateCutsceneCharacters(CharacterLoader& loader, int regionCount, const int32_t* regions) {
    if (g_CutsceneClipServices.playing && !g_CutsceneClipServices.playing()) return;
    StepCutsceneSlots(loader, regionCount, regions);
}

void StepCutsceneSlots(CharacterLoader& loader, int regionCount, const int32_t* regions) {
    if (regionCount < 0 || !regions) regionCount = 0;
    if (regionCount > 48) regionCount = 48;
    CutsceneClipState& s = loader.cutscenes;
    CutsceneClipEntry entries[kCutsceneSlots];
    // Slots are filled under the slot lock, since the load job scans them; a busy lock retries next frame, and
    // so does the whole step, so that the previous list still tells which regions are new.
    if (!s.slotLock.TryEnter()) return;
    bool filled = false;
    for (int r = 0; r < regionCount; ++r) {
        if (Contains(s.previousCount, s.previousRegions, regions[r])) continue;
        const int n = CollectEntries(loader, regions[r], entries, kCutsceneSlots);
        for (int i = 0; i < n; ++i) {
            if (CutsceneClipSlot* slot = FindSlot(s, entries[i])) {
                ++slot->references;
                continue;
            }
            for (CutsceneClipSlot& slot : s.slots) {
                if (slot.clipId != -1) continue;
                slot = CutsceneClipSlot{entries[i].poolKind, entries[i].clipId, entries[i].facial ? kClipSlotFacial : 0u,
                                        1, s.nextJobKey};
                filled = true;
                break;
            }
        }
    }
    if (filled) {
        if (loader.map) loader.map->AddNamedCallback(kLoadJobName, LoadCutsceneCharactersJob, uint32_t(s.nextJobKey));
        s.nextJobKey = (s.nextJobKey + 1) % kClipJobKeys;
    }
    for (int r = 0; r < s.previousCount; ++r) {
        if (Contains(regionCount, regions, s.previousRegions[r])) continue;
        const int n = CollectEntries(loader, s.previousRegions[r], entries, kCutsceneSlots);
        for (int i = 0; i < n; ++i)
            if (CutsceneClipSlot* slot = FindSlot(s, entries[i]); slot && slot->references > 0) --slot->references;
    }
    // Unloading: the answer per pool kind and clip sort is computed once in this pass (-1 not asked yet).
    int8_t plays[kPoolKinds][2];
    std::memset(plays, -1, sizeof plays);
    for (CutsceneClipSlot& slot : s.slots) {
        if (slot.clipId == -1 || slot.references != 0 || !(slot.flags & kClipSlotLoaded)) continue;
        const int facial = (slot.flags & kClipSlotFacial) ? 1 : 0;
        if (slot.poolKind < 0 || slot.poolKind >= kPoolKinds) continue;
        int8_t& answer = plays[slot.poolKind][facial];
        if (answer < 0) answer = PoolPlaysCutscene(loader, slot.poolKind, facial) ? 1 : 0;
        if (answer) continue;
        ForEachMember(loader, slot.poolKind, g_CutsceneClipServices.unloadClip, slot.clipId, facial);
        slot.clipId = -1;
        slot.flags = 0;
        slot.jobKey = kClipNoJob;
    }
    s.slotLock.Leave();
    s.previousCount = regionCount;
    for (int r = 0; r < regionCount; ++r) s.previousRegions[r] = regions[r];
}

int LoadCutsceneCharactersJob(const char*, uint32_t jobKey) {
    CharacterLoader& loader = GetCharacterLoader();
    CutsceneClipState& s = loader.cutscenes;
    ScopedLock lock(s.slotLock);
    for (CutsceneClipSlot& slot : s.slots) {
        if (slot.clipId == -1 || (slot.flags & kClipSlotLoaded) || slot.jobKey != int32_t(jobKey)) continue;
        const int facial = (slot.flags & kClipSlotFacial) ? 1 : 0;
        ForEachMember(loader, slot.poolKind, g_CutsceneClipServices.loadClip, slot.clipId, facial);
        slot.flags |= kClipSlotLoaded;
        const int32_t at = slot.clipId - (facial ? kFacialClipFirstId : kBodyClipFirstRequest);
        const ClipNameTable& names = facial ? s_facialNames : s_bodyNames;
        ConsolePrint("Characters: clip \"%s\" loaded into pool %d\n", at >= 0 && at < names.count ? names.names[at] : "",
                     slot.poolKind);
    }
    return 1;
}

int AreRegionCutsceneClipsLoaded(CharacterLoader& loader, int32_t region) {
    CutsceneClipEntry entries[kCutsceneSlots];
    const int n = CollectEntries(loader, region, entries, kCutsceneSlots);
    int count = 0;
    for (const CutsceneClipSlot& slot : loader.cutscenes.slots) {
        if (slot.clipId == -1) continue;
        for (int i = 0; i < n; ++i) {
            if (slot.clipId != entries[i].clipId || slot.poolKind != entries[i].poolKind) continue;
            if (((slot.flags & kClipSlotFacial) != 0) != (entries[i].facial != 0)) continue;
            if (slot.references > 0 && (slot.flags & kClipSlotLoaded)) ++count;
            else return 0;
        }
    }
    return count >= n ? 1 : 0;
}

void ShutdownCutsceneClips(CharacterLoader& loader) {
    CutsceneClipState& s = loader.cutscenes;
    std::memset(s_cancelledKeys, 0, sizeof s_cancelledKeys);
    // A job already taken by the model thread still loads its slots; the slots of cancelled jobs are freed.
    for (;;) {
        if (loader.map) loader.map->RemoveNamedCallbacks(kLoadJobName, CancelLoadJob);
        bool waiting = false;
        {
            ScopedLock lock(s.slotLock);
            for (CutsceneClipSlot& slot : s.slots) {
                if (slot.clipId == -1 || (slot.flags & kClipSlotLoaded)) continue;
                if (slot.jobKey >= 0 && slot.jobKey < kClipJobKeys && s_cancelledKeys[slot.jobKey]) {
                    slot.clipId = -1;
                    slot.flags = 0;
                } else {
                    waiting = true;
                }
            }
        }
        if (!waiting) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    StepCutsceneSlots(loader, 0, nullptr);
}
