// Sections of the per-area block whose records hold lists of their own: the map materials
// (section 3, map-wide), list sets (23), sequences (24), named string pairs (25) and area
// items (36).
#include <cstring>

#include "app/core/console.h"
#include "app/core/engine_heap.h"
#include "app/core/hash.h"
#include "world/map.h"
#include "world/sections/area_records.h"

namespace {

constexpr uint32_t kKeySizeFollows = 0x80000000u;
constexpr uint32_t kDefaultPayload = 240;

char* CopyText(const uint8_t* bytes, size_t n) {
    size_t length = strnlen(reinterpret_cast<const char*>(bytes), n);
    char* text = static_cast<char*>(EngineHeapAlloc(length + 1));
    if (!text) return nullptr;
    std::memcpy(text, bytes, length);
    text[length] = 0;
    return text;
}

// A text of a named string pair: byte length, then the bytes, which must end in a NUL.
const uint8_t* Text(ZWWordReader& r, uint32_t& length) {
    size_t at = r.Offset();
    length = r.U32();
    const uint8_t* bytes = r.PaddedBytes(length);
    if (bytes && length && !std::memchr(bytes, 0, length)) {
        r.FailAt(at);
        return nullptr;
    }
    return bytes;
}
void WriteText(ZWWordWriter& w, const char* text) {
    size_t n = text ? std::strlen(text) : 0;
    uint32_t length = uint32_t((n + 1 + 3) & ~size_t(3));
    w.U32(length);
    w.PaddedBytes(text, n);  // the padding holds the terminator
    if (((n + 3) & ~size_t(3)) != length) w.U32(0);
}

void FreeListSet(ZWListSet& s) {
    s.entries[0].Free(), s.entries[1].Free(), s.values[0].Free(), s.values[1].Free();
}
void FreeScript(ZWScriptRecord& s) {
    EngineHeapFree(s.name);
    EngineHeapFree(s.text);
    s.name = s.text = nullptr;
}

bool NoMemory(ZWWordReader& r, const char* what) {
    ConsolePrint("Map data: out of memory for %s\n", what);
    r.Fail();
    return false;
}

void ReadMaterials(ZWWordReader& r, ZWMap* map) {
    uint32_t n = r.Count(57);
    if (!r.Ok()) return;
    KLTArrayOf<ZWMapMaterial>* list = map ? &map->m_decalTemplates : nullptr;
    if (list) {
        list->Clear();
        if (n && !list->Resize(int(n))) {
            NoMemory(r, "map materials");
            return;
        }
    }
    for (uint32_t i = 0; i < n && r.Ok(); ++i) {
        ZWMapMaterial m = {};
        m.id = r.U32();
        r.Name(m.name, sizeof m.name);
        for (int32_t& t : m.textures) t = r.I32();
        r.U32();  // unused
        r.Words(m.fades, 3);
        m.level = r.U32();
        for (int k = 0; k < 5; ++k) {
            m.rangeA[k] = r.U32(), m.rangeC[k] = r.U32(), m.rangeB[k] = r.U32(), m.rangeD[k] = r.U32();
            for (int a = 0; a < 3; ++a) m.halfExtents[k][a] = r.F32();
            m.valueE[k] = r.U32();
        }
        if (list && r.Ok()) *list->At(int(i)) = m;
    }
}
void WriteMaterials(ZWWordWriter& w, ZWMap& map) {
    uint32_t n = map.m_decalTemplates.Count() > 0 ? uint32_t(map.m_decalTemplates.Count()) : 0;
    w.U32(n);
    for (const ZWMapMaterial& m : map.m_decalTemplates) {
        w.U32(m.id);
        w.Name(m.name, sizeof m.name);
        for (int32_t t : m.textures) w.I32(t);
        w.U32(0);
        w.Words(m.fades, 3);
        w.U32(m.level);
        for (int k = 0; k < 5; ++k) {
            w.U32(m.rangeA[k]), w.U32(m.rangeC[k]), w.U32(m.rangeB[k]), w.U32(m.rangeD[k]);
            for (int a = 0; a < 3; ++a) w.F32(m.halfExtents[k][a]);
            w.U32(m.valueE[k]);
        }
    }
}

template <class T>
bool ReadList(ZWWordReader& r, KLTArrayOf<T>* list) {
    constexpr uint32_t words = sizeof(T) == sizeof(ZWListSetEntry) ? 11 : 1;
    uint32_t n = r.Count(words);
    if (!r.Ok()) return false;
    if (!list) return r.Skip(uint64_t(n) * words);
    list->Clear();
    if (n && !list->Resize(int(n))) return NoMemory(r, "a list set");
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t w[11];
        r.Words(w, words);
        if constexpr (sizeof(T) == sizeof(ZWListSetEntry)) {
            ZWListSetEntry& e = *list->At(int(i));
            std::memcpy(e.words, w, 8 * 4);
            std::memcpy(e.words + 9, w + 8, 3 * 4);
        } else {
            *list->At(int(i)) = w[0];
        }
    }
    return r.Ok();
}

void ReadListSets(ZWWordReader& r, ZWMap* map, int area, uint32_t n) {
    if (!r.CheckCount(n, 13)) return;
    KLTArrayOf<ZWListSet>* sets = map ? &map->m_stateBlocks[area] : nullptr;
    if (sets && n && !sets->Resize(int(n))) {
        NoMemory(r, "list sets");
        return;
    }
    for (uint32_t i = 0; i < n && r.Ok(); ++i) {
        ZWListSet* s = sets ? sets->At(int(i)) : nullptr;
        uint32_t uid = r.U32();
        char name[kZWNameLength] = {};
        r.Name(name, sizeof name);
        if (s) s->uid = uid, std::memcpy(s->name, name, sizeof name);
        for (int k = 0; k < 2 && r.Ok(); ++k) ReadList(r, s ? &s->entries[k] : nullptr);
        for (int k = 0; k < 2 && r.Ok(); ++k) ReadList(r, s ? &s->values[k] : nullptr);
        if (s && r.Ok()) UidTableAdd(kUidStateBlock, uid, int(i));
    }
}
void WriteListSets(ZWWordWriter& w, ZWMap& map, int area) {
    for (const ZWListSet& s : map.m_stateBlocks[area]) {
        w.U32(s.uid);
        w.Name(s.name, sizeof s.name);
        for (const KLTArrayOf<ZWListSetEntry>& list : s.entries) {
            w.U32(list.Count() > 0 ? uint32_t(list.Count()) : 0);
            for (const ZWListSetEntry& e : list) w.Words(e.words, 8), w.Words(e.words + 9, 3);
        }
        for (const KLTArrayOf<uint32_t>& list : s.values) {
            w.U32(list.Count() > 0 ? uint32_t(list.Count()) : 0);
            for (uint32_t v : list) w.U32(v);
        }
    }
}

void ReadSequences(ZWWordReader& r, ZWMap* map, int area) {
    uint32_t n = r.Count(19);
    if (!r.Ok()) return;
    KLTCompactArray* list = map ? &map->m_sequences[area] : nullptr;
    if (list && n && !list->AddZeroed(int(n), sizeof(ZWSequence))) {
        NoMemory(r, "sequences");
        return;
    }
    for (uint32_t i = 0; i < n && r.Ok(); ++i) {
        ZWSequence* s = list ? static_cast<ZWSequence*>(list->At(int(i), sizeof(ZWSequence))) : nullptr;
        uint32_t uid = r.U32(), value = r.U32();
        char name[64] = {};
        r.Name(name, sizeof name);
        uint32_t tracks = r.Count(24);
        if (!r.Ok()) return;
        if (s) {
            s->uid = uid, s->valueA = value;
            s->state.waitCondition = -1;
            std::memcpy(s->name, name, sizeof name);
            if (tracks && !s->tracks.Resize(int(tracks))) {
                NoMemory(r, "sequence tracks");
                return;
            }
        }
        for (uint32_t t = 0; t < tracks && r.Ok(); ++t) {
            r.Skip(16);  // reserved
            uint32_t w[8];
            r.Words(w, 7);
            uint32_t keys = r.Count(3);
            if (!r.Ok()) return;
            ZWSequenceTrack* track = s ? s->tracks.At(int(t)) : nullptr;
            if (track) {
                track->type = w[0] & 0xFFu;
                track->targetUid = w[1], track->qualifier = w[2], track->lightMask = w[3];
                track->flags = w[4] & kZWTrackMuted;
                std::memcpy(&track->loopStart, &w[5], 4);
                std::memcpy(&track->loopLength, &w[6], 4);
                track->target = -1;
                if (keys && !track->keys.Resize(int(keys))) {
                    NoMemory(r, "sequence keys");
                    return;
                }
            }
            for (uint32_t k = 0; k < keys && r.Ok(); ++k) {
                uint32_t kind = r.U32();
                uint32_t payload = (kind & kKeySizeFollows) ? r.U32() : kDefaultPayload;
                uint32_t time = r.U32(), duration = r.U32();
                // The payload takes whole words; bytes of a size past the last whole word are not there.
                payload &= ~3u;
                const uint8_t* bytes = r.PaddedBytes(payload);
                if (!track || !r.Ok()) continue;
                ZWSequenceKey& key = *track->keys.At(int(k));
                key.kind = uint8_t(kind);
                key.flags = uint8_t((kind >> 8) & 2u);
                std::memcpy(&key.start, &time, 4);
                std::memcpy(&key.end, &duration, 4);
                if (!key.SetData(int(track->type), bytes, payload)) {
                    NoMemory(r, "a sequence key");
                    return;
                }
            }
        }
        if (s && r.Ok()) UidTableAdd(kUidSequence, uid, int(i));
    }
}
void WriteSequences(ZWWordWriter& w, ZWMap& map, int area, bool empty) {
    const KLTCompactArray& list = map.m_sequences[area];
    uint32_t n = empty || list.Count() < 0 ? 0 : uint32_t(list.Count());
    w.U32(n);
    for (uint32_t i = 0; i < n; ++i) {
        const ZWSequence& s = *static_cast<const ZWSequence*>(list.At(int(i), sizeof(ZWSequence)));
        w.U32(s.uid);
        w.U32(s.valueA);
        char name[64];
        std::memcpy(name, s.name, sizeof name);
        name[63] = 0;
        w.Name(name, sizeof name);
        w.U32(s.tracks.Count() > 0 ? uint32_t(s.tracks.Count()) : 0);
        for (const ZWSequenceTrack& t : s.tracks) {
            w.Words(nullptr, 16);
            int type = t.type <= 11 ? int(t.type) : 0;
            w.U32(uint32_t(type));
            const uint32_t target[3] = {t.targetUid, t.qualifier, t.lightMask};
            w.Words(target, 3);
            w.U32(t.flags & kZWTrackMuted);
            uint32_t loop[2];
            std::memcpy(&loop[0], &t.loopStart, 4);
            std::memcpy(&loop[1], &t.loopLength, 4);
            w.Words(loop, 2);
            w.U32(t.keys.Count() > 0 ? uint32_t(t.keys.Count()) : 0);
            for (const ZWSequenceKey& k : t.keys) {
                bool valid = false;
                uint32_t size = ZWSequenceKeySize(type, k.kind, &valid);
                int kind = valid ? k.kind : 0;
                if (!valid) size = ZWSequenceKeySize(type, 0);
                w.U32(uint32_t(kind) | uint32_t(k.flags & 2u) << 8 | kKeySizeFollows);
                w.U32((size + 3) & ~3u);
                uint32_t times[2];
                std::memcpy(&times[0], &k.start, 4);
                std::memcpy(&times[1], &k.end, 4);
                w.Words(times, 2);
                w.PaddedBytes(valid && k.data && k.size == size ? k.data : nullptr, size);
            }
        }
    }
}

void ReadScripts(ZWWordReader& r, ZWMap* map, int area) {
    uint32_t n = r.Count(4);
    if (!r.Ok()) return;
    KLTArrayOf<ZWScriptRecord>* list = map ? &map->m_areaHeaders[area].scriptRecords : nullptr;
    if (list && n && !list->Resize(int(n))) {
        NoMemory(r, "named string pairs");
        return;
    }
    for (uint32_t i = 0; i < n && r.Ok(); ++i) {
        uint32_t key = r.U32(), value = r.U32(), lengths[2];
        const uint8_t* name = Text(r, lengths[0]);
        const uint8_t* text = Text(r, lengths[1]);
        if (!list || !r.Ok()) continue;
        ZWScriptRecord& s = *list->At(int(i));
        s.key = key, s.value = value;
        s.runtime[0] = s.runtime[1] = 0;  // the runner's run time and flags start cleared
        s.name = CopyText(name, lengths[0]);
        s.text = CopyText(text, lengths[1]);
        if (!s.name || !s.text) {
            NoMemory(r, "a named string pair");
            return;
        }
        UidTableAdd(kUidScriptRecord, key, int(i));
    }
}
void WriteScripts(ZWWordWriter& w, ZWMap& map, int area, bool empty) {
    const KLTArrayOf<ZWScriptRecord>& list = map.m_areaHeaders[area].scriptRecords;
    uint32_t n = empty || list.Count() <= 0 ? 0 : uint32_t(list.Count());
    w.U32(n);
    for (uint32_t i = 0; i < n; ++i) {
        const ZWScriptRecord& s = *list.At(int(i));
        // A pair without a key is keyed by its value and the hash of its name.
        w.U32(s.key ? s.key : s.value ^ HashFileName(s.name ? s.name : ""));
        w.U32(s.value);
        WriteText(w, s.name);
        WriteText(w, s.text);
    }
}

void ReadAreaItems(ZWWordReader& r, ZWMap* map, int area) {
    uint32_t n = r.Count(6);
    if (!r.Ok()) return;
    KLTArrayOf<ZWAreaItem>* list = map ? &map->m_areaItems[area] : nullptr;
    if (list && n && !list->Resize(int(n))) {
        NoMemory(r, "area items");
        return;
    }
    for (uint32_t i = 0; i < n && r.Ok(); ++i) {
        uint32_t values[5];
        r.Words(values, 5);
        uint32_t keys = r.Count(1);
        ZWAreaItem* item = list && r.Ok() ? list->At(int(i)) : nullptr;
        if (!item) {
            r.Skip(keys);
            continue;
        }
        std::memcpy(item->values, values, sizeof values);
        item->runtime = item->word10 = 0;
        item->weight = -1.0f;
        for (uint32_t k = 0; k < keys; ++k) {
            uint32_t key = r.U32();
            if (r.Ok() && !ZWMap::FindOrAddKeyedRecord(*item, key)) {
                NoMemory(r, "area item keys");
                return;
            }
        }
    }
}
void WriteAreaItems(ZWWordWriter& w, ZWMap& map, int area, bool empty) {
    const KLTArrayOf<ZWAreaItem>& list = map.m_areaItems[area];
    uint32_t n = empty || list.Count() <= 0 ? 0 : uint32_t(list.Count());
    w.U32(n);
    for (uint32_t i = 0; i < n; ++i) {
        const ZWAreaItem& item = *list.At(int(i));
        w.Words(item.values, 5);
        w.U32(item.keys.Count() > 0 ? uint32_t(item.keys.Count()) : 0);
        for (const ZWAreaItemKey& e : item.keys) w.U32(e.key);
    }
}

}  // namespace

void ZWSequenceKey::FreeData() {
    EngineHeapFree(data);
    data = nullptr;
    size = 0;
}

int ZWSequenceKey::SetData(int type, const uint8_t* bytes, uint32_t n) {
    FreeData();
    uint32_t want = ZWSequenceKeySize(type, kind);
    if (!want) return 1;
    data = static_cast<uint8_t*>(EngineHeapAlloc(want));
    if (!data) return 0;
    std::memset(data, 0, want);
    // A payload shorter in the file than its descriptor fills only what it has.
    if (bytes) std::memcpy(data, bytes, n < want ? n : want);
    size = want;
    return 1;
}

void ZWSequence::FreeTracks() {
    for (ZWSequenceTrack& t : tracks) {
        for (ZWSequenceKey& k : t.keys) k.FreeData();
        t.keys.Free();
    }
    tracks.Free();
    state.keyOrder.Free();
}

float ZWReadSkipTarget(ZWSequence& sequence) {
    uint32_t word;
    std::memcpy(&word, &sequence.state.skipTarget, 4);
    if (word == kZWSkipTargetNone) sequence.state.skipTarget = 0.0f;
    return sequence.state.skipTarget;
}

void ZWReleaseAreaLists(ZWMap& map, int area) {
    if (area < 0 || area >= kZWMaxAreas) return;
    for (ZWListSet& s : map.m_stateBlocks[area]) FreeListSet(s);
    map.m_stateBlocks[area].Clear();
    KLTCompactArray& sequences = map.m_sequences[area];
    for (int i = 0; i < sequences.Count(); ++i)
        static_cast<ZWSequence*>(sequences.At(i, sizeof(ZWSequence)))->FreeTracks();
    sequences.Clear();
    for (ZWScriptRecord& s : map.m_areaHeaders[area].scriptRecords) FreeScript(s);
    map.m_areaHeaders[area].scriptRecords.Clear();
    for (ZWAreaItem& item : map.m_areaItems[area]) item.keys.Free();
    map.m_areaItems[area].Clear();
}

void ZWReadAreaListSection(ZWWordReader& r, ZWMap* map, int area, int s, uint32_t n) {
    switch (s) {
    case 3: ReadMaterials(r, map); break;
    case 23: ReadListSets(r, map, area, n); break;
    case 24: ReadSequences(r, map, area); break;
    case 25: ReadScripts(r, map, area); break;
    case 36: ReadAreaItems(r, map, area); break;
    default: r.Fail(); break;
    }
}

void ZWWriteAreaListSection(ZWWordWriter& w, ZWMap& map, int area, int s, bool empty) {
    switch (s) {
    case 3: WriteMaterials(w, map); break;
    case 23:
        if (!empty) WriteListSets(w, map, area);
        break;
    case 24: WriteSequences(w, map, area, empty); break;
    case 25: WriteScripts(w, map, area, empty); break;
    case 36: WriteAreaItems(w, map, area, empty); break;
    default: break;
    }
}
