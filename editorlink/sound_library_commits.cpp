// Map-wide sound lists of the sound library applier (chain position 12): music groups (uid table 49), ducking
// categories, 2D area sounds and achievements; and the 2D region sounds of the selected area. The library's own
// groups, entries, types and settings are in sound_group_commits.cpp.
#include <cstdio>
#include <cstring>

#include "editorlink/commit_chain.h"
#include "editorlink/library_commits.h"
#include "editorlink/placed_commits.h"
#include "world/map.h"
#include "world/sections/word_stream.h"
#include "world/uid_table.h"

namespace {

// A name field of the payload, cut to 31 characters; empty past the payload.
void PayloadName(char out[kZWNameLength], const ZWCommit& c, uint32_t at, uint32_t width, size_t* fullLength = nullptr) {
    std::memset(out, 0, kZWNameLength);
    size_t len = 0;
    const char* src = c.Has(at) ? reinterpret_cast<const char*>(c.payload + at) : nullptr;
    const size_t avail = src ? (c.size - at < width ? c.size - at : width) : 0;
    while (len < avail && src[len]) ++len;
    if (fullLength) *fullLength = len;
    std::memcpy(out, src ? src : "", len < kZWNameLength - 1 ? len : kZWNameLength - 1);
}

template <class T>
int FindNamed(const KLTArrayOf<T>& list, const char* name) {
    for (int i = 0; i < list.Count(); ++i)
        if (std::strncmp(list.At(i)->name, name, kZWNameLength) == 0) return i;
    return -1;
}

void MusicStream(ZWSoundTableEntry7& s, const ZWCommit& c, uint32_t at) {
    const float a = c.Float(at), b = c.Float(at + 4);
    if (a >= 0.0f && a <= 1.0f) s.words[0] = FloatAsWord(a);
    if (b >= 0.0f && b <= 1.0f) s.words[1] = FloatAsWord(b);
    for (int k = 2; k < 7; ++k) s.words[k] = c.Word(at + 4 * uint32_t(k));
}

// Removal of entry i of a word list.
template <class T>
void RemoveWordEqual(KLTArrayOf<T>& list, uint32_t value) {
    for (int i = 0; i < list.Count(); ++i)
        if (uint32_t(*list.At(i)) == value) {
            list.RemoveAt(i);
            return;
        }
}

void Music(ZWMap& map, const ZWCommit& c, uint32_t kind) {
    KLTArrayOf<ZWMusicRecord>& music = map.m_soundTables.music;
    if (kind == 0x4000029au) {  // Add Music Group: name, uid
        if (!c.Has(36)) return;
        char name[kZWNameLength];
        PayloadName(name, c, 0, 32);
        const uint32_t uid = c.Word(32);
        if (uid == 0 || uid == 0xFFFFFFFFu || FindNamed(music, name) >= 0 || map.FindIndexByUid(kUidStream, uid) >= 0)
            return;
        ZWMusicRecord* g = music.PushBack();
        if (!g) return;
        std::memcpy(g->name, name, sizeof name);
        g->levels.Init();
        g->values.Init();
        UidTableAdd(kUidStream, uid, music.Count() - 1);
        return;
    }
    const uint32_t uid = c.Word(0);
    const int gi = map.FindIndexByUid(kUidStream, uid);
    ZWMusicRecord* g = music.At(gi);
    if (!c.Has(4) || !g) return;
    switch (kind) {
    case 0x4000029bu: {  // Delete Music Group: renamed "<deleted>N", its streams dropped; the indexes stay
        std::snprintf(g->name, sizeof g->name, "<deleted>%d", gi);
        while (g->levels.Count() > 0) g->levels.RemoveAt(g->levels.Count() - 1);
        for (const ZWMusicRecord& m : music)
            if (m.name[0] != '<') return;
        // No live group is left: the list is emptied. Its uids and the area music entries go with it, else the
        // next groups added at those indexes would be edited and played through them.
        for (ZWMusicRecord& m : music) m.levels.Free(), m.values.Free();
        music.Clear();
        DropWholeUidTable(kUidStream);
        for (int32_t& m : map.m_areaMusic) m = -1;
        break;
    }
    case 0x4000029cu: {
        if (!c.Has(32)) return;
        ZWSoundTableEntry7* s = g->levels.PushBack();
        if (!s) return;
        *s = {{FloatAsWord(0.0f), FloatAsWord(1.0f), 0xFFFFFFFFu, 0, 1, FloatAsWord(3.0f), FloatAsWord(1.0f)}};
        MusicStream(*s, c, 4);
        break;
    }
    case 0x4000029du:
        if (c.Has(36))
            if (ZWSoundTableEntry7* s = g->levels.At(int32_t(c.Word(4)))) MusicStream(*s, c, 8);
        break;
    case 0x4000029eu: if (c.Has(8) && g->levels.At(int32_t(c.Word(4)))) g->levels.RemoveAt(int32_t(c.Word(4))); break;
    case 0x4000029fu: PayloadName(g->name, c, 4, 32); break;
    case 0x400002a0u: {
        const int32_t area = int32_t(c.Word(4));
        if (c.Has(8) && area >= 0 && area < kZWMaxAreas) map.m_areaMusic[area] = gi;
        break;
    }
    case 0x40000355u: if (c.Has(8)) g->values.PushBack(c.Word(4)); break;
    case 0x40000356u: if (c.Has(8)) RemoveWordEqual(g->values, c.Word(4)); break;
    default: break;
    }
}

void Ducking(ZWMap& map, const ZWCommit& c, uint32_t kind) {
    KLTArrayOf<ZWDuckingCategory>& list = map.m_soundTables.ducking;
    if (!c.Has(32)) return;
    char name[kZWNameLength];
    PayloadName(name, c, 0, 32);
    const int i = FindNamed(list, name);
    if (kind == 0x40000358u) {
        if (i >= 0) return;
        ZWDuckingCategory* d = list.PushBack();
        if (!d) return;
        std::memcpy(d->name, name, sizeof name);
        d->lists[0].Init(), d->lists[1].Init(), d->pairs.Init();
        return;
    }
    ZWDuckingCategory* d = list.At(i);
    if (!d) return;
    const int32_t index = int32_t(c.Word(32));
    // Sounds are list 0, streams list 1.
    KLTArrayOf<uint32_t>* words = (kind >= 0x40000362u && kind <= 0x40000364u) ? &d->lists[1] : &d->lists[0];
    switch (kind) {
    case 0x40000359u: if (c.Has(40)) d->value = c.Word(32), std::memcpy(&d->level, c.payload + 36, 4); break;
    case 0x4000035au:
        d->lists[0].Free(), d->lists[1].Free(), d->pairs.Free();
        list.RemoveAt(i);
        break;
    case 0x4000036fu: if (c.Has(33)) PayloadName(d->name, c, 32, 32); break;
    case 0x4000035bu: case 0x40000362u: if (c.Has(36)) words->PushBack(c.Word(32)); break;
    case 0x4000035cu: case 0x40000363u: if (c.Has(36) && words->At(index)) words->RemoveAt(index); break;
    case 0x4000035du: case 0x40000364u:
        if (c.Has(40))
            if (uint32_t* w = words->At(index)) *w = c.Word(36);
        break;
    case 0x4000035eu: if (c.Has(40)) d->pairs.PushBack(uint64_t(c.Word(32)) | uint64_t(c.Word(36)) << 32); break;
    case 0x4000035fu:
        if (c.Has(44))
            if (uint64_t* p = d->pairs.At(index)) *p = uint64_t(c.Word(36)) | uint64_t(c.Word(40)) << 32;
        break;
    case 0x40000360u: if (c.Has(36) && d->pairs.At(index)) d->pairs.RemoveAt(index); break;
    default: break;
    }
}

void AreaSounds(ZWMap& map, const ZWCommit& c, uint32_t kind) {
    KLTArrayOf<ZWStreamCueGroup>& list = map.m_soundTables.streamCues;
    const int32_t index = int32_t(c.Word(0));
    if (!c.Has(4) || index == -1) return;
    ZWStreamCueGroup* e = list.At(index);
    switch (kind) {
    case 0x400003acu: case 0x400003adu:
        if (!c.Has(24)) return;
        if (!e && kind == 0x400003acu && index >= 0) {
            e = list.PushBack();
            if (!e) return;
            e->values.Init();
            e->words[0] = e->words[1] = 0xFFFFFFFFu;
            e->extra[1] = FloatAsWord(-1.0f);
        }
        if (e)
            for (int k = 0; k < 5; ++k) e->words[k] = c.Word(4 + 4 * uint32_t(k));
        break;
    case 0x400003aeu:
        if (!e) return;
        e->values.Free();
        list.RemoveAt(index);
        break;
    case 0x400003bbu: {
        if (!c.Has(8) || !e) return;
        for (const uint32_t& v : e->values)
            if (v == c.Word(4)) return;
        e->values.PushBack(c.Word(4));
        break;
    }
    case 0x400003bcu: if (c.Has(8) && e) RemoveWordEqual(e->values, c.Word(4)); break;
    default: break;
    }
}

// 2D region sounds of the selected area: its area items (words 1-5 their five values, the rectangle keys their
// keys, the float their weight).
void RegionSounds(ZWMap& map, const ZWCommit& c, uint32_t kind) {
    const int area = map.GetCurrentArea();
    const int32_t index = int32_t(c.Word(0));
    if (area < 0 || area >= kZWMaxAreas || !c.Has(4) || index == -1) return;
    KLTArrayOf<ZWAreaItem>& list = map.m_areaItems[area];
    ZWAreaItem* e = list.At(index);
    switch (kind) {
    case 0x400003cdu: case 0x400003ceu:
        if (!c.Has(24)) return;
        if (!e && kind == 0x400003cdu && index >= 0) {
            e = list.PushBack();
            if (!e) return;
            e->keys.Init();
            e->weight = -1.0f;
        }
        if (e)
            for (int k = 0; k < 5; ++k) e->values[k] = c.Word(4 + 4 * uint32_t(k));
        break;
    case 0x400003cfu:
        if (!e) return;
        e->keys.Free();
        list.RemoveAt(index);
        break;
    case 0x400003d0u: if (c.Has(8) && e) ZWMap::FindOrAddKeyedRecord(*e, c.Word(4)); break;
    case 0x400003d1u:
        if (!c.Has(8) || !e) return;
        for (int k = 0; k < e->keys.Count(); ++k)
            if (e->keys.At(k)->key == c.Word(4)) {
                e->keys.RemoveAt(k);
                break;
            }
        break;
    default: break;
    }
}

// Achievements: the long form names in 232 bytes, the short one in 32; a name of 32 characters or more is not
// stored.
void Achievements(ZWMap& map, const ZWCommit& c, uint32_t kind) {
    KLTArrayOf<ZWNamedValue>& list = map.m_soundTables.namedValues;
    if (kind == 0x4000038au) {
        if (c.Has(4)) map.m_soundTables.namedValueWord = c.Word(0);
        return;
    }
    const bool atIndex = kind == 0x400003e4u || kind == 0x400003e8u;
    const uint32_t width = (kind == 0x400003e7u || kind == 0x400003e8u) ? 32 : kind == 0x40000389u ? 232 : 232;
    const uint32_t nameAt = atIndex ? 4 : 0;
    if (!c.Has(nameAt + (kind == 0x40000389u ? 1 : width + 8))) return;
    char name[kZWNameLength];
    size_t full = 0;
    PayloadName(name, c, nameAt, width, &full);
    const bool fits = full < kZWNameLength;
    const int i = atIndex ? int32_t(c.Word(0)) : (fits ? FindNamed(list, name) : -1);
    ZWNamedValue* a = list.At(i);
    if (kind == 0x40000389u) {
        if (a) list.RemoveAt(i);
        return;
    }
    if (!a && (kind == 0x40000387u || kind == 0x400003e7u)) {
        a = list.PushBack();
        if (!a) return;
        std::memset(a, 0, sizeof *a);
    }
    if (!a) return;
    if (fits) std::memcpy(a->name, name, sizeof name);
    a->values[0] = c.Word(nameAt + width), a->values[1] = c.Word(nameAt + width + 4);
}

}  // namespace

void ApplySoundLibraryCommit(ZWMap& map, const ZWCommit& c, uint32_t* kindWord) {
    const uint32_t kind = *kindWord, k = kind & 0x7FFFu;
    void (*family)(ZWMap&, const ZWCommit&, uint32_t) = nullptr;
    if ((k >= 0x29a && k <= 0x2a0) || k == 0x355 || k == 0x356) family = Music;
    else if ((k >= 0x358 && k <= 0x360) || (k >= 0x362 && k <= 0x364) || k == 0x36f) family = Ducking;
    else if ((k >= 0x3ac && k <= 0x3ae) || k == 0x3bb || k == 0x3bc) family = AreaSounds;
    else if (k >= 0x3cd && k <= 0x3d1) family = RegionSounds;
    else if ((k >= 0x387 && k <= 0x38a) || k == 0x3e4 || k == 0x3e7 || k == 0x3e8) family = Achievements;
    if ((kind >> 28) != 4) return;
    if (!family) {
        if (ApplySoundGroupKinds(map, c, kind)) *kindWord = 0;
        return;
    }
    *kindWord = 0;
    family(map, c, kind);
}
