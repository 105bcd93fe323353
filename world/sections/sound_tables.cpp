#include "world/sections/sound_tables.h"

#include <cmath>
#include <cstring>

#include "app/core/console.h"
#include "world/map.h"

namespace {

void FreeNested(ZWCueList& r) { r.entries.Free(), r.values.Free(); }
void FreeNested(ZWMusicRecord& r) { r.levels.Free(), r.values.Free(); }
void FreeNested(ZWNamedTable7& r) { r.entries.Free(); }
void FreeNested(ZWDuckingCategory& r) { r.lists[0].Free(), r.lists[1].Free(), r.pairs.Free(); }
void FreeNested(ZWStreamCueGroup& r) { r.values.Free(); }
template <class T>
void FreeNested(T&) {}

template <class T>
uint32_t CountOf(const KLTArrayOf<T>& a) {
    return a.Count() > 0 ? uint32_t(a.Count()) : 0;
}

class Reader {
public:
    Reader(ZWWordReader& r, ZWMap* map) : m_r(r), m_t(map ? &map->m_soundTables : nullptr) {}

    void Section(int s) {
        switch (s) {
        case 5: CueNames(m_t ? &m_t->cueIds : nullptr); break;
        case 6: Fixed(m_t ? &m_t->sixWordTable : nullptr); break;
        case 9:
            CueNames(m_t ? &m_t->cueNames : nullptr);
            CueLists();
            break;
        case 10: Music(); break;
        case 11: NamedTables(); break;
        case 12: Ducking(); break;
        case 13: NamedValues(); break;
        case 14: StreamCues(); break;
        default: m_r.Fail(); break;
        }
    }

private:
    // Sets a list's count to n: records past n give back their nested lists, records kept keep
    // what the stream does not carry, new records start zeroed.
    template <class T>
    bool Size(KLTArrayOf<T>& list, uint32_t n) {
        for (int i = int(n); i < list.Count(); ++i) FreeNested(*list.At(i));
        if (!n) {
            list.Clear();
            return true;
        }
        if (ZWSetListCount(list, n)) return true;
        ConsolePrint("Map data: out of memory for a sound table of %u entries\n", n);
        m_r.Fail();
        return false;
    }
    // A counted list of fixed entries into list (null: skipped).
    template <class T>
    bool Fixed(KLTArrayOf<T>* list) {
        constexpr uint32_t words = sizeof(T) / 4;
        uint32_t n = m_r.Count(words);
        if (!m_r.Ok()) return false;
        if (!list) return m_r.Skip(uint64_t(n) * words);
        if (!Size(*list, n)) return false;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t w[words];
            m_r.Words(w, words);
            std::memcpy(static_cast<void*>(list->At(int(i))), w, sizeof w);
        }
        return m_r.Ok();
    }
    // A 32-byte name that may fill its field.
    void FullName(char* out) {
        const uint8_t* p = m_r.PaddedBytes(kZWNameLength);
        if (p && out) std::memcpy(out, p, kZWNameLength);
    }

    void CueNames(KLTArrayOf<ZWCueName>* list) {
        uint32_t n = m_r.Count(8);
        if (!m_r.Ok() || (list && !Size(*list, n))) return;
        for (uint32_t i = 0; i < n && m_r.Ok(); ++i) {
            uint32_t value = m_r.U32();
            char name[28] = {};
            m_r.Name(name, sizeof name);
            if (!list || !m_r.Ok()) continue;
            ZWCueName& e = *list->At(int(i));
            e.value = value;
            std::memcpy(e.name, name, sizeof name);
        }
    }

    void CueLists() {
        uint32_t n = m_r.Count(10);
        if (!m_r.Ok()) return;
        KLTArrayOf<ZWCueList>* list = m_t ? &m_t->cueLists : nullptr;
        if (list) {
            for (ZWCueList& r : *list) FreeNested(r);
            list->Clear();
            if (!Size(*list, n)) return;
        }
        for (uint32_t i = 0; i < n && m_r.Ok(); ++i) {
            ZWCueList* r = list ? list->At(int(i)) : nullptr;
            uint32_t value = m_r.U32();
            char name[28] = {};
            m_r.Name(name, sizeof name);
            if (r) r->value = value, std::memcpy(r->name, name, sizeof name);
            Fixed(r ? &r->entries : nullptr);
            Fixed(r ? &r->values : nullptr);
        }
    }

    void Music() {
        uint32_t n = m_r.Count(10);
        KLTArrayOf<ZWMusicRecord>* list = m_t ? &m_t->music : nullptr;
        if (!m_r.Ok() || (list && !Size(*list, n))) return;
        for (uint32_t i = 0; i < n && m_r.Ok(); ++i) {
            ZWMusicRecord* r = list ? list->At(int(i)) : nullptr;
            FullName(r ? r->name : nullptr);
            uint32_t k = m_r.Count(7);
            if (!m_r.Ok() || (r && !Size(r->levels, k))) return;
            for (uint32_t e = 0; e < k; ++e) {
                uint32_t w[7];
                m_r.Words(w, 7);
                if (!r || !m_r.Ok()) continue;
                ZWSoundTableEntry7& entry = *r->levels.At(int(e));
                // A level or second value that is not a number keeps the entry's value.
                for (int v = 0; v < 7; ++v) {
                    float f;
                    std::memcpy(&f, &w[v], 4);
                    if (v >= 2 || !std::isnan(f)) entry.words[v] = w[v];
                }
            }
            Fixed(r ? &r->values : nullptr);
        }
    }

    void NamedTables() {
        uint32_t n = m_r.Count(8);
        KLTArrayOf<ZWNamedTable7>* list = m_t ? &m_t->namedTables : nullptr;
        if (!m_r.Ok() || (list && !Size(*list, n))) return;
        for (uint32_t i = 0; i < n && m_r.Ok(); ++i) {
            ZWNamedTable7* r = list ? list->At(int(i)) : nullptr;
            char name[28] = {};
            m_r.Name(name, sizeof name);
            if (r) std::memcpy(r->name, name, sizeof name);
            Fixed(r ? &r->entries : nullptr);
        }
    }

    void Ducking() {
        uint32_t n = m_r.Count(13);
        KLTArrayOf<ZWDuckingCategory>* list = m_t ? &m_t->ducking : nullptr;
        if (!m_r.Ok() || (list && !Size(*list, n))) return;
        for (uint32_t i = 0; i < n && m_r.Ok(); ++i) {
            ZWDuckingCategory* r = list ? list->At(int(i)) : nullptr;
            char name[kZWNameLength] = {};
            m_r.Name(name, sizeof name);
            uint32_t value = m_r.U32();
            float level = m_r.F32();
            if (r) std::memcpy(r->name, name, sizeof name), r->value = value, r->level = level;
            Fixed(r ? &r->lists[0] : nullptr);
            Fixed(r ? &r->lists[1] : nullptr);
            Fixed(r ? &r->pairs : nullptr);
        }
    }

    void NamedValues() {
        uint32_t word = m_r.U32();
        uint32_t n = m_r.Count(10);
        KLTArrayOf<ZWNamedValue>* list = m_t ? &m_t->namedValues : nullptr;
        if (!m_r.Ok() || (list && !Size(*list, n))) return;
        if (m_t) m_t->namedValueWord = word;
        for (uint32_t i = 0; i < n && m_r.Ok(); ++i) {
            const uint8_t* name = m_r.PaddedBytes(kZWNameLength);
            uint32_t values[2];
            m_r.Words(values, 2);
            ZWNamedValue* r = list && m_r.Ok() ? list->At(int(i)) : nullptr;
            if (!r) continue;
            // A name that fills its field is not taken: the record keeps its own.
            if (std::memchr(name, 0, kZWNameLength)) std::memcpy(r->name, name, kZWNameLength);
            std::memcpy(r->values, values, sizeof values);
        }
    }

    void StreamCues() {
        uint32_t n = m_r.Count(6);
        KLTArrayOf<ZWStreamCueGroup>* list = m_t ? &m_t->streamCues : nullptr;
        if (!m_r.Ok() || (list && !Size(*list, n))) return;
        for (uint32_t i = 0; i < n && m_r.Ok(); ++i) {
            uint32_t w[5];
            m_r.Words(w, 5);
            uint32_t k = m_r.Count(1);
            ZWStreamCueGroup* r = list && m_r.Ok() ? list->At(int(i)) : nullptr;
            if (!r) {
                m_r.Skip(k);
                continue;
            }
            std::memcpy(r->words, w, sizeof w);
            const float minusOne = -1.0f;
            r->extra[0] = 0;
            std::memcpy(&r->extra[1], &minusOne, 4);
            r->values.Clear();
            for (uint32_t v = 0; v < k; ++v) {
                uint32_t value = m_r.U32();
                bool seen = false;
                for (uint32_t x : r->values) seen = seen || x == value;
                if (!seen && r->values.PushBack(value) < 0) {
                    ConsolePrint("Map data: out of memory for a stream cue group\n");
                    m_r.Fail();
                    return;
                }
            }
        }
    }

    ZWWordReader& m_r;
    ZWSoundTables* m_t;
};

template <class T>
void WriteFixed(ZWWordWriter& w, const KLTArrayOf<T>& list) {
    uint32_t n = CountOf(list);
    w.U32(n);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t words[sizeof(T) / 4];
        std::memcpy(words, static_cast<const void*>(list.At(int(i))), sizeof words);
        w.Words(words, sizeof(T) / 4);
    }
}

void WriteCueNames(ZWWordWriter& w, const KLTArrayOf<ZWCueName>& list) {
    w.U32(CountOf(list));
    for (const ZWCueName& e : list) w.U32(e.value), w.Name(e.name, sizeof e.name);
}

}  // namespace

bool ZWIsSoundTableSection(int s) { return s == 5 || s == 6 || (s >= 9 && s <= 14); }

void ZWReadSoundTable(ZWWordReader& r, ZWMap* map, int s) { Reader(r, map).Section(s); }

void ZWWriteSoundTable(ZWWordWriter& w, ZWMap& map, int s) {
    const ZWSoundTables& t = map.m_soundTables;
    switch (s) {
    case 5: WriteCueNames(w, t.cueIds); break;
    case 6: WriteFixed(w, t.sixWordTable); break;
    case 9:
        WriteCueNames(w, t.cueNames);
        w.U32(CountOf(t.cueLists));
        for (const ZWCueList& r : t.cueLists) {
            w.U32(r.value);
            w.Name(r.name, sizeof r.name);
            WriteFixed(w, r.entries);
            WriteFixed(w, r.values);
        }
        break;
    case 10:
        w.U32(CountOf(t.music));
        for (const ZWMusicRecord& r : t.music) {
            w.PaddedBytes(r.name, sizeof r.name);
            WriteFixed(w, r.levels);
            WriteFixed(w, r.values);
        }
        break;
    case 11:
        w.U32(CountOf(t.namedTables));
        for (const ZWNamedTable7& r : t.namedTables) {
            w.Name(r.name, sizeof r.name);
            WriteFixed(w, r.entries);
        }
        break;
    case 12:
        w.U32(CountOf(t.ducking));
        for (const ZWDuckingCategory& r : t.ducking) {
            w.Name(r.name, sizeof r.name);
            w.U32(r.value);
            w.F32(r.level);
            WriteFixed(w, r.lists[0]);
            WriteFixed(w, r.lists[1]);
            WriteFixed(w, r.pairs);
        }
        break;
    case 13:
        w.U32(t.namedValueWord);
        w.U32(CountOf(t.namedValues));
        for (const ZWNamedValue& r : t.namedValues) w.Name(r.name, sizeof r.name), w.Words(r.values, 2);
        break;
    case 14:
        w.U32(CountOf(t.streamCues));
        for (const ZWStreamCueGroup& r : t.streamCues) {
            w.Words(r.words, 5);
            WriteFixed(w, r.values);
        }
        break;
    default: break;
    }
}

void ZWFreeSoundTables(ZWSoundTables& t) {
    auto release = [](auto& list) {
        for (auto& r : list) FreeNested(r);
        list.Free();
    };
    release(t.cueIds);
    release(t.sixWordTable);
    release(t.cueNames);
    release(t.cueLists);
    release(t.music);
    release(t.namedTables);
    release(t.ducking);
    release(t.namedValues);
    release(t.streamCues);
    release(t.subtitles);
    t.settings = {};
    t.namedValueWord = 0;
}
