// The sound library's own kinds of chain position 12: sound groups (uid table 43) with their sounds (44) and
// streams (45), the area sound-group bitmap, sound pairs and types, character sound types and groups, generic
// sound types, the global sound settings and the subtitle names. The groups' entries live in the map's data
// store, where the sound system reads them.
#include <cmath>
#include <cstring>
#include <string>

#include "app/core/console.h"
#include "editorlink/commit_records.h"
#include "editorlink/library_commits.h"
#include "world/sections/map_data_store.h"
#include "world/sections/word_stream.h"
#include "world/uid_table.h"

using namespace commit_records;

namespace {

constexpr uint32_t kByHash = 0x100u, kPlaceholder = 0x200u;

// Copies text into a fixed field, cut to the field minus one and terminated.
void SetField(char* field, size_t width, const std::string& text) {
    std::memset(field, 0, width);
    std::memcpy(field, text.data(), text.size() < width - 1 ? text.size() : width - 1);
}

int GroupOf(ZWMap& map, uint32_t uid) {
    const int g = map.FindIndexByUid(kUidSoundGroup, uid);
    return g >= 0 && g < map.m_soundGroupCount && g < kZWSoundGroups ? g : -1;
}

// The entry of a sound (list 0) or stream (list 1) uid of group g.
ZWSoundEntry* EntryOf(ZWMap& map, int g, int list, uint32_t uid) {
    ZWMapDataStore* store = map.m_mapDataStore;
    const int v = map.FindIndexByUid(list == 0 ? kUidSoundEntry : kUidStreamEntry, uid);
    if (!store || g < 0 || v < 0 || (v >> 16) != g) return nullptr;
    std::vector<ZWSoundEntry>& entries = store->sounds[g][list];
    const size_t e = size_t(v & 0xFFFF);
    return e < entries.size() ? &entries[e] : nullptr;
}

void SetFlags(ZWSoundEntry& e, uint32_t flags, uint32_t keep) { e.flags = flags | (e.flags & keep); }

void Groups(ZWMap& map, const ZWCommit& c, uint32_t kind) {
    ZWMapDataStore* store = ZWGetMapDataStore(map);
    if (!store) return;
    if (kind == 0x40000222u) {  // Add Sound Group: name, uid
        if (!c.Has(36)) return;
        const uint32_t uid = c.Word(32);
        if (!RealUid(uid) || map.FindIndexByUid(kUidSoundGroup, uid) >= 0) {
            ++map.m_duplicateAdds;
            return;
        }
        const int g = ZWAddSoundGroup(map, FieldText(c, 0, 32).c_str());
        if (g < 0) {
            ConsolePrint("Editor link: the map holds %d sound groups, no more\n", kZWSoundGroups);
            return;
        }
        UidTableAdd(kUidSoundGroup, uid, g);
        return;
    }
    if (kind == 0x40000228u) {  // Set Area Sound Group Bitmap: only an area of the map's slots
        const uint32_t area = c.Word(0);
        if (!c.Has(20) || area >= uint32_t(kZWMaxAreas)) return;
        for (int k = 0; k < kZWSoundGroups / 32; ++k) map.m_areaSoundGroups[area][k] = c.Word(4 + 4 * uint32_t(k));
        map.m_areaSoundGroups[area][0] |= 1u;
        return;
    }
    if (kind == 0x40000372u) {  // Resetting Sound Asset Uids: group by group, sounds then streams
        if (!c.Has(4)) return;
        // The old uids leave the entries: else they would still find them, and the editor's next add of one
        // would be refused as a uid in use.
        DropWholeUidTable(kUidSoundEntry);
        DropWholeUidTable(kUidStreamEntry);
        uint32_t uid = c.Word(0);
        for (int g = 0; g < map.m_soundGroupCount && g < kZWSoundGroups; ++g)
            for (int list = 0; list < 2; ++list)
                for (size_t e = 0; e < store->sounds[g][list].size(); ++e)
                    UidTableAdd(list == 0 ? kUidSoundEntry : kUidStreamEntry, uid++, (g << 16) | int(e));
        return;
    }
    const uint32_t groupUid = kind == 0x40000338u ? c.Word(32) : c.Word(0);
    const int g = GroupOf(map, groupUid);
    if (g < 0) return;
    ZWSoundGroup& group = map.m_soundGroups[g];
    switch (kind) {
    case 0x40000338u: if (c.Has(36)) SetField(group.name, sizeof group.name, FieldText(c, 0, 32)); break;
    case 0x40000321u: if (c.Has(8)) group.value = c.Word(4); break;
    case 0x40000223u: case 0x4000027fu: {  // Add Sound / Add Stream to Group
        const bool stream = kind == 0x4000027fu;
        if (!c.Has(stream ? 272 : 264)) return;
        // The entry keeps only the file name after the path's last backslash (a sound its hash alone), so the
        // editor's full path is taken as it is; a stream's name is opened later and must be a data name.
        const std::string path = FieldText(c, 4, 256);
        if (stream && !SafeName(path.substr(path.rfind('\\') + 1), "stream name")) return;
        const uint32_t uid = c.Word(stream ? 268 : 260);
        if (!RealUid(uid) || map.FindIndexByUid(stream ? kUidStreamEntry : kUidSoundEntry, uid) >= 0) {
            ++map.m_duplicateAdds;
            return;
        }
        const int e = stream ? ZWAddStreamToGroup(map, g, path.c_str()) : ZWAddSoundToGroup(map, g, path.c_str());
        if (e < 0) return;
        if (stream) {
            ZWSoundEntry& entry = store->sounds[g][1][size_t(e)];
            SetFlags(entry, c.Word(260), kByHash | kPlaceholder);
            entry.values[0] = c.Word(264);
        }
        UidTableAdd(stream ? kUidStreamEntry : kUidSoundEntry, uid, (g << 16) | e);
        break;
    }
    case 0x4000022du:
        if (c.Has(12))
            if (ZWSoundEntry* e = EntryOf(map, g, 0, c.Word(4))) SetFlags(*e, c.Word(8), kByHash | kPlaceholder);
        break;
    case 0x40000281u: case 0x40000280u: case 0x400003c0u: case 0x400003bfu: {  // new name
        const bool stream = kind == 0x40000280u || kind == 0x400003bfu;
        const bool withS = kind == 0x400003c0u || kind == 0x400003bfu;
        if (!c.Has(withS ? 276 : 272)) return;
        ZWSoundEntry* e = EntryOf(map, g, stream ? 1 : 0, c.Word(4));
        if (!e) return;
        const std::string path = FieldText(c, 8, 256);
        if (!SafeName(path, stream ? "stream path" : "sound path")) return;
        SetField(e->name, sizeof e->name, path);
        e->hash = 0;
        e->flags &= ~kByHash;
        SetFlags(*e, c.Word(264), kPlaceholder);
        e->values[0] = c.Word(268);
        if (withS) e->values[1] = c.Word(272);
        break;
    }
    default: break;  // the subtitle kinds only look the group up
    }
}

// The sound type lists: an entry holds its own index and its name; a name from "<" marks it deleted.
bool AllDeleted(const KLTArrayOf<ZWCueName>& list) {
    for (const ZWCueName& e : list)
        if (e.name[0] != '<') return false;
    return true;
}

template <class T>
int FindByName(const KLTArrayOf<T>& list, const std::string& name) {
    char field[sizeof(T::name)];
    SetField(field, sizeof field, name);
    for (int i = 0; i < list.Count(); ++i)
        if (std::strncmp(list.At(i)->name, field, sizeof field) == 0) return i;
    return -1;
}

// Grows a list with default entries until it holds index; refused (false) past the cap.
template <class T, class Init>
bool GrowTo(KLTArrayOf<T>& list, int32_t index, int cap, Init init) {
    if (index < 0 || index >= cap) {
        if (index >= cap) ConsolePrint("Editor link: list index %d refused (the list holds at most %d)\n", index, cap);
        return false;
    }
    while (list.Count() <= index) {
        T* t = list.PushBack();
        if (!t) return false;
        init(*t);
    }
    return true;
}

void FreeCueList(ZWCueList& l) { l.entries.Free(), l.values.Free(); }

void Types(ZWMap& map, const ZWCommit& c, uint32_t kind) {
    ZWSoundTables& t = map.m_soundTables;
    const int32_t index = int32_t(c.Word(0));
    switch (kind) {
    case 0x40000224u: case 0x4000039du: {  // Set Sound Pair
        if (!c.Has(kind == 0x40000224u ? 24 : 28)) return;
        if (!GrowTo(t.sixWordTable, index, kZWSoundListCap, [](ZWSoundTableEntry6& e) { e = {}; })) return;
        ZWSoundTableEntry6& e = *t.sixWordTable.At(index);
        for (int k = 0; k < 6; ++k) e.words[k] = k < 5 || kind == 0x4000039du ? c.Word(4 + 4 * uint32_t(k)) : 0;
        break;
    }
    case 0x40000243u: if (c.Has(4) && t.sixWordTable.At(index)) t.sixWordTable.RemoveAt(index); break;
    case 0x40000225u: case 0x40000270u: {  // Add Sound Type, Add Character Sound Type
        KLTArrayOf<ZWCueName>& list = kind == 0x40000225u ? t.cueIds : t.cueNames;
        if (!c.Has(5)) return;
        const std::string name = FieldText(c, 4, 32);
        if (kind == 0x40000270u && FindByName(list, name) >= 0) return;
        if (list.Count() >= kZWSoundListCap) return;
        ZWCueName* e = list.PushBack();
        if (!e) return;
        e->value = uint32_t(list.Count() - 1);
        SetField(e->name, sizeof e->name, name);
        break;
    }
    case 0x40000273u: case 0x40000274u: {  // Update Sound Type, Update Character Sound Type
        KLTArrayOf<ZWCueName>& list = kind == 0x40000273u ? t.cueIds : t.cueNames;
        ZWCueName* e = list.At(index);
        if (!c.Has(5) || !e) return;
        e->value = uint32_t(index);
        SetField(e->name, sizeof e->name, FieldText(c, 4, 32));
        if (!AllDeleted(list)) return;
        list.Clear();
        if (kind == 0x40000273u) t.sixWordTable.Clear();
        break;
    }
    case 0x4000026fu: {  // Add Character Sound Group
        if (!c.Has(5)) return;
        const std::string name = FieldText(c, 4, 32);
        if (FindByName(t.cueLists, name) >= 0 || t.cueLists.Count() >= kZWSoundListCap) return;
        ZWCueList* g = t.cueLists.PushBack();
        if (!g) return;
        std::memset(static_cast<void*>(g), 0, sizeof *g);
        g->entries.Init(), g->values.Init();
        g->value = uint32_t(t.cueLists.Count() - 1);
        SetField(g->name, sizeof g->name, name);
        break;
    }
    case 0x40000275u: {  // Update Character Sound Group
        ZWCueList* g = t.cueLists.At(index);
        if (!c.Has(5) || !g) return;
        g->value = uint32_t(index);
        SetField(g->name, sizeof g->name, FieldText(c, 4, 32));
        for (const ZWCueList& l : t.cueLists)
            if (l.name[0] != '<') return;
        for (ZWCueList& l : t.cueLists) FreeCueList(l);
        t.cueLists.Clear();
        break;
    }
    default: break;  // the retired kinds
    }
}

void CharacterSounds(ZWMap& map, const ZWCommit& c, uint32_t kind) {
    KLTArrayOf<ZWCueList>& groups = map.m_soundTables.cueLists;
    if (kind == 0x40000400u) {  // Add Response Time: group name at 0, slot 28, time 32
        if (!c.Has(36)) return;
        ZWCueList* g = groups.At(FindByName(groups, FieldText(c, 0, 28)));
        if (!g || !GrowTo(g->values, int32_t(c.Word(28)), kZWSoundListCap, [](uint32_t& v) { v = 0; })) return;
        *g->values.At(int32_t(c.Word(28))) = c.Word(32);
        return;
    }
    const int32_t index = int32_t(c.Word(0));
    if (!c.Has(kind == 0x400002e1u ? 8 : kind == 0x400002d9u ? 56 : kind == 0x40000324u ? 60 : 64)) return;
    ZWCueList* g = groups.At(FindByName(groups, FieldText(c, 4, 28)));
    if (!g) return;
    if (kind == 0x400002e1u) {
        if (g->entries.At(index)) g->entries.RemoveAt(index);
        return;
    }
    const uint32_t fresh[8] = {0xFFFFFFFFu, 0xFFFFFFFFu, 100, FloatAsWord(1.0f), FloatAsWord(100.0f), FloatAsWord(1000.0f), 0, 0};
    if (!GrowTo(g->entries, index, kZWSoundListCap, [&](ZWSoundTableEntry8& e) { std::memcpy(e.words, fresh, 32); }))
        return;
    ZWSoundTableEntry8& e = *g->entries.At(index);
    for (int k = 0; k < 6; ++k) e.words[k] = c.Word(32 + 4 * uint32_t(k));
    e.words[6] = kind == 0x400002d9u ? 0 : c.Word(56);
    e.words[7] = kind == 0x400003a3u ? c.Word(60) : 0;
}

void GenericTypes(ZWMap& map, const ZWCommit& c, uint32_t kind) {
    KLTArrayOf<ZWNamedTable7>& types = map.m_soundTables.namedTables;
    if (!c.Has(1)) return;
    const std::string name = FieldText(c, 0, 28);
    const int ti = FindByName(types, name);
    if (kind == 0x4000033bu) {
        if (ti >= 0 || types.Count() >= kZWSoundListCap) return;
        ZWNamedTable7* t = types.PushBack();
        if (!t) return;
        std::memset(static_cast<void*>(t), 0, sizeof *t);
        t->entries.Init();
        SetField(t->name, sizeof t->name, name);
        return;
    }
    ZWNamedTable7* t = types.At(ti);
    if (!t) return;
    const bool seven = kind == 0x400003a4u || kind == 0x400003a5u;
    switch (kind) {
    case 0x4000033cu:
        t->entries.Free();
        types.RemoveAt(ti);
        break;
    case 0x4000033du: case 0x400003a4u: {
        if (!c.Has(seven ? 56 : 52) || t->entries.Count() >= kZWSoundListCap) return;
        ZWSoundTableEntry7* e = t->entries.PushBack();
        if (!e) return;
        for (int k = 0; k < 7; ++k) e->words[k] = k < 6 || seven ? c.Word(28 + 4 * uint32_t(k)) : 0;
        break;
    }
    case 0x4000033eu: case 0x400003a5u: {
        if (!c.Has(seven ? 60 : 56)) return;
        int32_t e = int32_t(c.Word(28));
        if (e < 0) return;
        if (e >= t->entries.Count()) {  // past the end: appended
            if (t->entries.Count() >= kZWSoundListCap || !t->entries.PushBack()) return;
            e = t->entries.Count() - 1;
        }
        ZWSoundTableEntry7& entry = *t->entries.At(e);
        for (int k = 0; k < 7; ++k) entry.words[k] = k < 6 || seven ? c.Word(32 + 4 * uint32_t(k)) : 0;
        break;
    }
    case 0x4000033fu: {
        const int32_t e = int32_t(c.Word(28));
        ZWSoundTableEntry7* entry = t->entries.At(e);
        if (c.Has(36) && entry && entry->words[0] == c.Word(32)) t->entries.RemoveAt(e);
        break;
    }
    default: break;
    }
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }
float AtLeast(float v, float low) { return v < low ? low : v; }

// The settings blocks are the map's sound tuning, which the sound system reads as it plays (collision, drags-on,
// rolls-over, character, water); each value clamped as it is stored (values count from 1). A value that is no
// finite number keeps the one before: the sound's volumes and distances are made from these.
void Settings(ZWMap& map, const ZWCommit& c, uint32_t kind) {
    enum Rule { kStored, kUnit, kAtLeast0, kAtLeast1 };
    auto put = [&](float* block, int n, Rule rule) {
        const float v = c.Float(4 * uint32_t(n - 1));
        if (!std::isfinite(v)) return;
        block[n - 1] = rule == kUnit ? Clamp01(v) : rule == kAtLeast0 ? AtLeast(v, 0.0f)
                                                  : rule == kAtLeast1 ? AtLeast(v, 1.0f) : v;
    };
    switch (kind) {
    case 0x4000026au:
        if (!c.Has(28)) return;
        for (int n = 1; n <= 7; ++n) put(map.m_soundTuning1, n, n == 1 ? kUnit : kAtLeast0);
        break;
    case 0x4000026bu:
        if (!c.Has(24)) return;
        for (int n = 1; n <= 6; ++n) put(map.m_soundTuning2, n, n <= 2 ? kAtLeast1 : kAtLeast0);
        break;
    case 0x4000026cu:
        if (!c.Has(24)) return;
        for (int n = 1; n <= 6; ++n) put(map.m_soundTuning3, n, kAtLeast0);
        break;
    case 0x40000286u:
        if (!c.Has(100)) return;
        for (int n = 1; n <= 25; ++n) {
            const bool stored = (n >= 8 && n <= 11) || (n >= 14 && n <= 17) || (n >= 20 && n <= 23);
            put(map.m_soundTuning4, n, stored ? kStored : kUnit);
        }
        break;
    case 0x40000287u: case 0x40000367u: {
        const int count = kind == 0x40000287u ? 10 : 16;
        if (!c.Has(4 * uint32_t(count))) return;
        for (int n = 1; n <= count; ++n)
            put(map.m_soundTuning5, n, n > 10 ? kStored : (n >= 4 && n <= 6) ? kUnit : kAtLeast0);
        break;
    }
    default: break;
    }
}

// Subtitle names by index: an add past the end appends a zeroed entry.
void Subtitles(ZWMap& map, const ZWCommit& c, uint32_t kind) {
    KLTArrayOf<ZWSubtitleName>& list = map.m_soundTables.subtitles;
    const int32_t index = int32_t(c.Word(0));
    if (!c.Has(4) || index == -1) return;
    ZWSubtitleName* e = list.At(index);
    switch (kind) {
    case 0x400003c1u: case 0x400003c2u:
        if (!c.Has(5)) return;
        if (!e && kind == 0x400003c1u && index >= 0 && list.Count() < kZWSoundListCap) {
            e = list.PushBack();
            if (e) std::memset(e, 0, sizeof *e);
        }
        if (e) SetField(e->name, sizeof e->name, FieldText(c, 4, 32));
        break;
    case 0x400003c3u: if (e) list.RemoveAt(index); break;
    default: break;
    }
}

}  // namespace

void DropWholeUidTable(int table) {
    for (int32_t area = -1; area < kZWMaxAreas; ++area) UidTableDropArea(table, area);
}

bool ApplySoundGroupKinds(ZWMap& map, const ZWCommit& c, uint32_t kind) {
    const uint32_t k = kind & 0x7FFFu;
    void (*family)(ZWMap&, const ZWCommit&, uint32_t) = nullptr;
    switch (k) {
    case 0x222: case 0x338: case 0x321: case 0x228: case 0x223: case 0x27f: case 0x22d: case 0x281: case 0x280:
    case 0x3c0: case 0x3bf: case 0x289: case 0x290: case 0x372: family = Groups; break;
    case 0x224: case 0x39d: case 0x243: case 0x225: case 0x273: case 0x270: case 0x274: case 0x26f: case 0x275:
    case 0x271: case 0x272: case 0x2a1: family = Types; break;
    case 0x2d9: case 0x324: case 0x3a3: case 0x2e1: case 0x400: family = CharacterSounds; break;
    case 0x33b: case 0x33c: case 0x33d: case 0x3a4: case 0x33e: case 0x3a5: case 0x33f: family = GenericTypes; break;
    case 0x26a: case 0x26b: case 0x26c: case 0x286: case 0x287: case 0x367: family = Settings; break;
    case 0x3c1: case 0x3c2: case 0x3c3: family = Subtitles; break;
    default: return false;
    }
    family(map, c, kind);
    return true;
}
