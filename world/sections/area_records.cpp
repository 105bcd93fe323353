#include "world/sections/area_records.h"

#include <cstring>
#include <type_traits>

#include "app/core/console.h"
#include "app/core/engine_heap.h"
#include "world/map.h"

namespace {

constexpr int kMaxRecordWords = 98;
constexpr int kMaxFileWords = 47;

// A fixed-size record section: file word i is record field fields[i]; fields absent from the
// file are zero after reading, then fix() applies the reader's defaults and clamps.
struct FixedLayout {
    const uint8_t* fields;
    int words;
    int uidTable;  // 0: the records are not registered
    void (*fix)(uint32_t* record);
};

// Field lists, in file order.
constexpr uint8_t kDirtInfoFields[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
constexpr uint8_t kReflectorFields[] = {6, 7, 3, 0, 1, 2, 5, 8, 9, 10, 11, 12, 13, 14, 15, 24, 4, 25, 26, 27};
constexpr uint8_t kSoundFields[] = {0, 14, 1, 2, 3, 4, 6, 7, 8, 9, 10};
constexpr uint8_t kWaterSourceFields[] = {0, 16, 2, 3, 4, 5, 7, 9, 10, 11, 12, 13};
constexpr uint8_t kCameraFields[] = {0,  55, 2,  5,  4,  8,  9,  10, 11, 13, 14, 15, 17, 18, 19, 6,
                                     7,  25, 26, 27, 28, 29, 30, 31, 39, 40, 41, 42, 32, 33, 34, 35,
                                     43, 44, 45, 46, 50, 51, 52, 53, 36, 37, 38, 47, 48, 49};
constexpr uint8_t kReverbFields[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                     15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28};
constexpr uint8_t kHDRFields[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr uint8_t kAOFields[] = {0, 2, 3, 1};
constexpr uint8_t kConstraintFields[] = {0,  97, 2,  3,  6,  4,  7,  5,  8,  9,  10, 11, 12, 13, 14, 15,
                                         16, 17, 18, 19, 20, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35,
                                         36, 37, 38, 39, 40, 41, 42, 21, 22, 23, 44, 43, 45, 46, 47};
constexpr uint8_t kWaterParamsFields[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                          15, 16, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
constexpr uint8_t kFogFields[] = {0, 1, 2, 3, 5, 6, 7, 8};


void FixSound(uint32_t* r) { r[10] = FloatAsWord(FloatClamp(WordAsFloat(r[10]), 0.0f, 1.0f)); }
void FixWaterSource(uint32_t* r) { r[8] = FloatAsWord(1.0f); }
void FixConstraint(uint32_t* r) {
    uint32_t& kind = r[41];
    uint32_t& flags = r[42];
    flags &= ~0x5Fu;
    if (kind == 4 || kind == 5 || kind == 10) {
        flags &= ~0xF0000u;
        if (flags & 0x1000u) flags |= 0x10000u;
        if (flags & 0x2000u) flags |= 0x20000u;
    }
    if (kind == 12) r[7] = 38;
    if (kind == 4 || kind == 5) {
        r[6] = 58;
        r[3] = FloatAsWord(0.0f);
    }
    if (kind == 10) {
        // Parameter words 4..6 holding the editor's defaults mean no sound reference.
        const float defaults[3] = {0.1f, 50.0f, 1.0f};
        for (int k = 0; k < 3; ++k)
            if (r[29 + k] == FloatAsWord(defaults[k])) r[29 + k] = 0xFFFFFFFFu;
    }
    std::memcpy(&r[48], &r[3], 12);
}
void FixFog(uint32_t* r) {
    if (WordAsFloat(r[2]) == 0.0f) r[3] = FloatAsWord(50000.0f);
}

template <size_t N>
constexpr FixedLayout Layout(const uint8_t (&fields)[N], int uidTable, void (*fix)(uint32_t*) = nullptr) {
    return {fields, int(N), uidTable, fix};
}

template <class T>
void SizeColumn(ZWWordReader& r, ZWAreaColumn<T>& c, int area, uint32_t n) {
    c.count[area] = int32_t(n);
    if (!c.GrowToCount(area, 16)) {
        c.count[area] = 0;
        ConsolePrint("Map data: out of memory for %u records\n", n);
        r.Fail();
        return;
    }
    if (c.data[area] && n) std::memset(static_cast<void*>(c.data[area]), 0, sizeof(T) * size_t(n));
}

template <class T>
void ReadFixed(ZWWordReader& r, ZWAreaColumn<T>* column, int area, uint32_t n, const FixedLayout& l) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % 4 == 0 && sizeof(T) / 4 <= kMaxRecordWords);
    if (!r.CheckCount(n, uint32_t(l.words))) return;
    if (column) SizeColumn(r, *column, area, n);
    for (uint32_t i = 0; i < n && r.Ok(); ++i) {
        uint32_t file[kMaxFileWords];
        r.Words(file, size_t(l.words));
        if (!column || !r.Ok()) continue;
        uint32_t record[sizeof(T) / 4] = {};
        for (int k = 0; k < l.words; ++k) record[l.fields[k]] = file[k];
        if (l.fix) l.fix(record);
        std::memcpy(static_cast<void*>(column->data[area] + i), record, sizeof(T));
        if (l.uidTable) UidTableAdd(l.uidTable, file[0], int(i));
    }
}

template <class T>
void WriteFixed(ZWWordWriter& w, const ZWAreaColumn<T>& column, int area, const FixedLayout& l) {
    int n = column.count[area] > 0 && column.data[area] ? column.count[area] : 0;
    for (int i = 0; i < n; ++i) {
        uint32_t record[sizeof(T) / 4];
        std::memcpy(record, static_cast<const void*>(column.data[area] + i), sizeof(T));
        for (int k = 0; k < l.words; ++k) w.U32(record[l.fields[k]]);
    }
}

template <class T>
uint32_t ColumnCount(const ZWAreaColumn<T>& c, int area) {
    return c.count[area] > 0 && c.data[area] ? uint32_t(c.count[area]) : 0;
}
template <class A>
uint32_t ListCount(const A& a) {
    return a.Count() > 0 ? uint32_t(a.Count()) : 0;
}

void ReadWordList(ZWWordReader& r, KLTArrayOf<uint32_t>* list) {
    uint32_t n = r.Count(1);
    if (!r.Ok()) return;
    if (list) {
        list->Clear();
        uint32_t* out = n ? list->Resize(int(n)) : nullptr;
        if (n && !out) {
            ConsolePrint("Map data: out of memory for a list of %u words\n", n);
            r.Fail();
            return;
        }
        r.Words(out, n);
    } else {
        r.Skip(n);
    }
}
void WriteWordList(ZWWordWriter& w, const KLTArrayOf<uint32_t>& list, bool empty) {
    uint32_t n = empty ? 0 : ListCount(list);
    w.U32(n);
    for (uint32_t i = 0; i < n; ++i) w.U32(*list.At(int(i)));
}

void ReadBeziers(ZWWordReader& r, ZWMap* map, int area, uint32_t n) {
    if (!r.CheckCount(n, 12)) return;
    if (map) {
        for (int b = 0; b < map->m_beziers.count[area] && map->m_beziers.data[area]; ++b)
            map->m_beziers.data[area][b].FreeOwnedBlocks();
        SizeColumn(r, map->m_beziers, area, n);
    }
    for (uint32_t i = 0; i < n && r.Ok(); ++i) {
        uint32_t uid = r.U32();
        char name[kZWNameLength];
        r.Name(name, sizeof name);
        uint32_t a = r.U32(), b = r.U32();
        uint32_t points = r.Count(2);
        const uint8_t* pairs = r.PaddedBytes(uint64_t(points) * 8);
        if (!map || !r.Ok()) continue;
        ZWBezier& z = map->m_beziers.data[area][i];
        z.uid = uid;
        std::memcpy(z.name, name, sizeof name);
        z.fileValue1 = a;
        z.fileValue2 = b;
        if (points) {
            z.pointCount = int32_t(points);
            if (!ZWMap::GrowList16(z)) {
                r.Fail();
                return;
            }
            for (uint32_t p = 0; p < points; ++p)
                z.points[p] = {WordAsFloat(LoadLE32(pairs + 8 * p)), WordAsFloat(LoadLE32(pairs + 8 * p + 4)), 0.0f, 0.0f};
        }
        UidTableAdd(kUidBezier, uid, int(i));
    }
}
void WriteBeziers(ZWWordWriter& w, ZWMap& map, int area) {
    uint32_t n = ColumnCount(map.m_beziers, area);
    for (uint32_t i = 0; i < n; ++i) {
        const ZWBezier& z = map.m_beziers.data[area][i];
        uint32_t points = z.points && z.pointCount > 0 ? uint32_t(z.pointCount) : 0;
        w.U32(z.uid);
        w.Name(z.name, kZWNameLength);
        w.U32(z.fileValue1);
        w.U32(z.fileValue2);
        w.U32(points);
        for (uint32_t p = 0; p < points; ++p) w.F32(z.points[p].x), w.F32(z.points[p].y);
    }
}

void ReadZones(ZWWordReader& r, ZWMap* map, int area, uint32_t n) {
    if (!r.CheckCount(n, 10)) return;
    KLTArrayOf<ZWZone>* zones = map ? &map->m_zones[area] : nullptr;
    if (zones) {
        for (ZWZone& z : *zones) z.items.Free();
        zones->Clear();
        if (n && !zones->Resize(int(n))) {
            ConsolePrint("Map data: out of memory for %u zones\n", n);
            r.Fail();
            return;
        }
    }
    for (uint32_t i = 0; i < n && r.Ok(); ++i) {
        uint32_t uid = r.U32();
        uint32_t items = r.U32();
        // A zone name may fill its field: 31 characters are kept.
        const uint8_t* name = r.PaddedBytes(kZWNameLength);
        if (!r.CheckCount(items, 1)) return;
        ZWZone* z = zones ? zones->At(int(i)) : nullptr;
        if (!z) {
            r.Skip(items);
            continue;
        }
        z->uid = uid;
        std::memcpy(z->name, name, kZWNameLength);
        z->name[kZWNameLength - 1] = 0;
        uint32_t* out = items ? z->items.Resize(int(items)) : nullptr;
        if (items && !out) {
            ConsolePrint("Map data: out of memory for %u zone items\n", items);
            r.Fail();
            return;
        }
        r.Words(out, items);
        UidTableAdd(kUidZone, uid, int(i));
    }
}
void WriteZones(ZWWordWriter& w, ZWMap& map, int area) {
    for (const ZWZone& z : map.m_zones[area]) {
        uint32_t items = ListCount(z.items);
        w.U32(z.uid);
        w.U32(items);
        w.Name(z.name, kZWNameLength);
        for (uint32_t k = 0; k < items; ++k) w.U32(*z.items.At(int(k)));
    }
}

void ReadRegionNames(ZWWordReader& r, ZWMap* map, int area) {
    uint32_t n = r.Count(10);
    KLTArrayOf<ZWRegionName>* names = map ? &map->m_regionNames[area] : nullptr;
    if (names && r.Ok()) {
        names->Clear();
        if (n && !names->Resize(int(n))) {
            ConsolePrint("Map data: out of memory for %u region names\n", n);
            r.Fail();
            return;
        }
    }
    for (uint32_t i = 0; i < n && r.Ok(); ++i) {
        uint32_t a = r.U32();
        char name[kZWNameLength];
        r.Name(name, sizeof name);
        uint32_t b = r.U32();
        ZWRegionName* e = names && r.Ok() ? names->At(int(i)) : nullptr;
        if (!e) continue;
        std::memset(e->name, 0, sizeof e->name);
        std::memcpy(e->name, name, ZWNameLen(name) + 1);
        e->rectUid = a;
        e->word = b;
    }
}
void WriteRegionNames(ZWWordWriter& w, ZWMap& map, int area, bool empty) {
    const KLTArrayOf<ZWRegionName>& names = map.m_regionNames[area];
    uint32_t n = empty ? 0 : ListCount(names);
    w.U32(n);
    for (uint32_t i = 0; i < n; ++i) {
        const ZWRegionName& e = *names.At(int(i));
        w.U32(e.rectUid);
        w.Name(e.name, kZWNameLength);
        w.U32(e.word);
    }
}

void ReadAreaBytes(ZWWordReader& r, ZWMap* map, int area) {
    size_t at = r.Offset();
    uint32_t length = r.U32();
    uint64_t stored = (uint64_t(length) + 3) & ~uint64_t(3);
    const uint8_t* bytes = r.PaddedBytes(length);
    if (!r.Ok()) return;
    if (stored > 0x7FFFFFF0u) {
        r.FailAt(at);
        return;
    }
    if (!map) return;
    KLTArrayOf<uint8_t>& out = map->m_areaBytes[area];
    out.Clear();
    uint8_t* p = stored ? out.Resize(int(stored)) : nullptr;
    if (stored && !p) {
        ConsolePrint("Map data: out of memory for %u link bytes\n", length);
        r.Fail();
        return;
    }
    if (stored) std::memcpy(p, bytes, size_t(stored));
}
void WriteAreaBytes(ZWWordWriter& w, ZWMap& map, int area, bool empty) {
    const KLTArrayOf<uint8_t>& bytes = map.m_areaBytes[area];
    // The stored length is a whole number of words; a shorter array is padded with zeros.
    uint32_t n = empty ? 0 : ListCount(bytes);
    w.U32((n + 3) & ~3u);
    if (n) w.PaddedBytes(bytes.At(0), n);
}

void ReadTrailer(ZWWordReader& r, ZWMap* map, int area) {
    uint32_t n = r.Count(8);
    if (!r.Ok()) return;
    KLTArrayOf<ZWAreaTrailerRecord>* list = map ? &map->m_trailerRecords[area] : nullptr;
    if (list) {
        if (int(n) > list->Count() ? !list->Resize(int(n)) : false) {
            ConsolePrint("Map data: out of memory for %u trailer records\n", n);
            r.Fail();
            return;
        }
        list->count = int32_t(n);
    }
    for (uint32_t i = 0; i < n && r.Ok(); ++i) {
        uint32_t words[8];
        r.Words(words, 8);
        ZWAreaTrailerRecord* t = list && r.Ok() ? list->At(int(i)) : nullptr;
        if (t) std::memcpy(t->words, words, sizeof words);
    }
}
void WriteTrailer(ZWWordWriter& w, ZWMap& map, int area, bool empty) {
    const KLTArrayOf<ZWAreaTrailerRecord>& list = map.m_trailerRecords[area];
    uint32_t n = empty ? 0 : ListCount(list);
    w.U32(n);
    for (uint32_t i = 0; i < n; ++i) w.Words(list.At(int(i))->words, 8);
}

void ReadPresetIds(ZWWordReader& r, ZWMap* map) {
    uint32_t n = r.Count(1);
    if (!r.Ok()) return;
    if (!map) {
        r.Skip(n);
        return;
    }
    KLTArrayOf<uint32_t>& ids = map->m_presetIds;
    ids.Clear();
    uint32_t* out = n ? ids.Resize(int(n)) : nullptr;
    if (n && !out) {
        ConsolePrint("Map data: out of memory for %u preset identifiers\n", n);
        r.Fail();
        return;
    }
    r.Words(out, n);
    for (uint32_t i = 0; i < n; ++i) UidTableAdd(kUidPresetId, out[i], int(i));
}

void ReadPresetRefs(ZWWordReader& r, ZWMap* map, int area, uint32_t n) {
    if (!r.CheckCount(n, 2)) return;
    if (map) SizeColumn(r, map->m_presetRefs, area, n);
    for (uint32_t i = 0; i < n && r.Ok(); ++i) {
        uint32_t uid = r.U32(), preset = r.U32();
        if (!map || !r.Ok()) continue;
        ZWPresetRef& p = map->m_presetRefs.data[area][i];
        p.uid = uid;
        p.presetUid = preset;
        p.presetIndex = preset == 0 || preset == 0xFFFFFFFFu ? -1 : map->FindIndexByUidAnyArea(kUidPresetId, preset);
        UidTableAdd(kUidPresetRef, uid, int(i));
    }
}

void ReadAreaMusic(ZWWordReader& r, ZWMap* map) {
    uint32_t words[kZWMaxAreas];
    r.Words(words, kZWMaxAreas);
    if (map && r.Ok()) std::memcpy(map->m_areaMusic, words, sizeof words);
}

const FixedLayout kDirtInfo = Layout(kDirtInfoFields, 0);
const FixedLayout kReflector = Layout(kReflectorFields, 0);
const FixedLayout kSound = Layout(kSoundFields, kUidSound, FixSound);
const FixedLayout kWaterSource = Layout(kWaterSourceFields, kUidWaterSource, FixWaterSource);
const FixedLayout kCamera = Layout(kCameraFields, kUidCamera);
const FixedLayout kReverb = Layout(kReverbFields, kUidReverb);
const FixedLayout kHDR = Layout(kHDRFields, kUidHDR);
const FixedLayout kAO = Layout(kAOFields, kUidAOSettings);
const FixedLayout kConstraint = Layout(kConstraintFields, kUidConstraint, FixConstraint);
const FixedLayout kWaterParams = Layout(kWaterParamsFields, kUidWaterParams);
const FixedLayout kFog = Layout(kFogFields, 0, FixFog);

}  // namespace

bool ZWIsHeaderCountedRecordSection(int s) {
    switch (s) {
    case 4: case 5: case 9: case 10: case 14: case 17: case 18: case 19: case 20: case 21: case 22: case 23:
    case 40:
        return true;
    default: return false;
    }
}

bool ZWIsAreaRecordSection(int s) {
    switch (s) {
    case 3: case 12: case 16: case 24: case 25: case 31: case 32: case 33: case 36: case 37: case 38: case 41:
    case 42:
        return true;
    default: return ZWIsHeaderCountedRecordSection(s);
    }
}

void ZWReadAreaRecordSection(ZWWordReader& r, ZWMap* map, int area, int s, uint32_t n) {
    switch (s) {
    case 4: ReadFixed(r, map ? &map->m_dirtInfo : nullptr, area, n, kDirtInfo); break;
    case 5: ReadFixed(r, map ? &map->m_reflectors : nullptr, area, n, kReflector); break;
    case 9: ReadFixed(r, map ? &map->m_sounds : nullptr, area, n, kSound); break;
    case 10: ReadFixed(r, map ? &map->m_waterSources : nullptr, area, n, kWaterSource); break;
    case 12: ReadWordList(r, map ? &map->m_valueLists[0][area] : nullptr); break;
    case 14: ReadFixed(r, map ? &map->m_cameras : nullptr, area, n, kCamera); break;
    case 16: ReadAreaBytes(r, map, area); break;
    case 17: ReadFixed(r, map ? &map->m_reverbs : nullptr, area, n, kReverb); break;
    case 18: ReadFixed(r, map ? &map->m_hdrSettings : nullptr, area, n, kHDR); break;
    case 19: ReadFixed(r, map ? &map->m_aoSettings : nullptr, area, n, kAO); break;
    case 20: ReadFixed(r, map ? &map->m_constraints : nullptr, area, n, kConstraint); break;
    case 21: ReadBeziers(r, map, area, n); break;
    case 22: ReadZones(r, map, area, n); break;
    case 3: case 23: case 24: case 25: case 36: ZWReadAreaListSection(r, map, area, s, n); break;
    case 31: ReadFixed(r, map ? &map->m_waterParams : nullptr, area, r.Count(30), kWaterParams); break;
    case 32: ReadFixed(r, map ? &map->m_fogParams : nullptr, area, r.Count(8), kFog); break;
    case 33: ReadAreaMusic(r, map); break;
    case 37: ReadRegionNames(r, map, area); break;
    case 38: ReadPresetIds(r, map); break;
    case 40: ReadPresetRefs(r, map, area, n); break;
    case 41: ReadWordList(r, map ? &map->m_valueLists[1][area] : nullptr); break;
    case 42: ReadTrailer(r, map, area); break;
    default: r.Fail(); break;
    }
}

void ZWWriteAreaRecordSection(ZWWordWriter& w, ZWMap& map, int area, int s, bool empty) {
    if (empty && ZWIsHeaderCountedRecordSection(s)) return;
    switch (s) {
    case 4: WriteFixed(w, map.m_dirtInfo, area, kDirtInfo); break;
    case 5: WriteFixed(w, map.m_reflectors, area, kReflector); break;
    case 9: WriteFixed(w, map.m_sounds, area, kSound); break;
    case 10: WriteFixed(w, map.m_waterSources, area, kWaterSource); break;
    case 12: WriteWordList(w, map.m_valueLists[0][area], empty); break;
    case 14: WriteFixed(w, map.m_cameras, area, kCamera); break;
    case 16: WriteAreaBytes(w, map, area, empty); break;
    case 17: WriteFixed(w, map.m_reverbs, area, kReverb); break;
    case 18: WriteFixed(w, map.m_hdrSettings, area, kHDR); break;
    case 19: WriteFixed(w, map.m_aoSettings, area, kAO); break;
    case 20: WriteFixed(w, map.m_constraints, area, kConstraint); break;
    case 21: WriteBeziers(w, map, area); break;
    case 22: WriteZones(w, map, area); break;
    case 3: case 23: case 24: case 25: case 36: ZWWriteAreaListSection(w, map, area, s, empty); break;
    case 31:
    case 32: {
        bool water = s == 31;
        uint32_t n = empty ? 0 : (water ? ColumnCount(map.m_waterParams, area) : ColumnCount(map.m_fogParams, area));
        w.U32(n);
        if (!n) break;
        if (water) WriteFixed(w, map.m_waterParams, area, kWaterParams);
        else WriteFixed(w, map.m_fogParams, area, kFog);
        break;
    }
    case 33:
        for (int32_t music : map.m_areaMusic) w.I32(music);
        break;
    case 37: WriteRegionNames(w, map, area, empty); break;
    case 38: WriteWordList(w, map.m_presetIds, false); break;
    case 40: {
        // The reference is written as the uid of the identifier it resolved to, 0 for none.
        uint32_t n = ColumnCount(map.m_presetRefs, area);
        for (uint32_t i = 0; i < n; ++i) {
            const ZWPresetRef& p = map.m_presetRefs.data[area][i];
            const uint32_t* id = map.m_presetIds.At(p.presetIndex);
            w.U32(p.uid);
            w.U32(id ? *id : 0);
        }
        break;
    }
    case 41: WriteWordList(w, map.m_valueLists[1][area], empty); break;
    case 42: WriteTrailer(w, map, area, empty); break;
    default: break;
    }
}

uint32_t ZWAreaRecordHeaderCount(ZWMap& map, int area, int s) {
    switch (s) {
    case 4: return ColumnCount(map.m_dirtInfo, area);
    case 5: return ColumnCount(map.m_reflectors, area);
    case 9: return ColumnCount(map.m_sounds, area);
    case 10: return ColumnCount(map.m_waterSources, area);
    case 14: return ColumnCount(map.m_cameras, area);
    case 17: return ColumnCount(map.m_reverbs, area);
    case 18: return ColumnCount(map.m_hdrSettings, area);
    case 19: return ColumnCount(map.m_aoSettings, area);
    case 20: return ColumnCount(map.m_constraints, area);
    case 21: return ColumnCount(map.m_beziers, area);
    case 22: return ListCount(map.m_zones[area]);
    case 23: return ListCount(map.m_stateBlocks[area]);
    case 40: return ColumnCount(map.m_presetRefs, area);
    default: return 0;
    }
}
