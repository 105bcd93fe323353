#include "editorlink/logic_commits.h"

#include <cctype>
#include <cstring>
#include <string>

#include "app/core/engine_heap.h"
#include "app/core/environment_settings.h"
#include "editorlink/commit_chain.h"
#include "editorlink/commit_records.h"
#include "world/map.h"
#include "world/uid_table.h"

namespace {

using commit_records::Append;
using commit_records::FieldText;
using commit_records::RealUid;
using commit_records::SafeName;
using commit_records::V4;

constexpr int kSettingsGranule = 16;
constexpr int kTriggerGranule = 16;
constexpr uint32_t kCentreBlockFlag = 0x2u;
constexpr uint32_t kMarkerBlockFlag = 0x400u;
constexpr int kNameChars = kZWNameLength - 1;

// The settings records are runs of 32-bit words; the editor names their fields by word number.
template <class T>
void SetWord(T& record, int w, uint32_t value) {
    static_assert(sizeof(T) % 4 == 0);
    if (w >= 0 && size_t(w) * 4 < sizeof(T)) std::memcpy(reinterpret_cast<uint8_t*>(&record) + 4 * w, &value, 4);
}
template <class T>
uint32_t GetWord(const T& record, int w) {
    uint32_t v = 0;
    if (w >= 0 && size_t(w) * 4 < sizeof(T)) std::memcpy(&v, reinterpret_cast<const uint8_t*>(&record) + 4 * w, 4);
    return v;
}
// Record words first..last from the payload run starting at byte at.
template <class T>
void CopyWords(T& record, int first, int last, const ZWCommit& c, uint32_t at) {
    for (int w = first; w <= last; ++w) SetWord(record, w, c.Word(at + 4 * uint32_t(w - first)));
}

// A uid an add may take: a real uid not yet in the table (a second triple of one uid would leave a later commit
// editing whichever the table finds).
bool FreshUid(ZWMap& map, int table, uint32_t uid) {
    if (!RealUid(uid)) return false;
    if (map.FindIndexByUid(table, uid) >= 0) {
        ++map.m_duplicateAdds;
        return false;
    }
    return true;
}

// References to entry i of a removed list: later entries move down one place, the removed one becomes -1.
void LowerReference(int32_t& ref, int i) {
    if (ref > i) --ref;
    else if (ref == i) ref = -1;
}

// Removes settings entry i of the current area, its uid (table 0: none) and the references to it.
template <class T>
void DeleteSettingsEntry(ZWMap& map, ZWAreaColumn<T>& column, int table, int i, int32_t ZWRect::*rectField,
                         int32_t ZWRegion::*regionField) {
    const int a = map.GetCurrentArea();
    T* record = column.At(a, i);
    if (!record) return;
    if (table) UidTableRemoveAndReindex(table, GetWord(*record, 0), a, 1);
    const int n = column.count[a];
    for (int k = i; k + 1 < n; ++k) column.data[a][k] = column.data[a][k + 1];
    column.data[a][n - 1] = {};
    --column.count[a];
    if (rectField)
        for (int r = 0; r < map.GetRectCount(); ++r)
            if (ZWRect* rect = map.GetRect(r)) LowerReference(rect->*rectField, i);
    for (int r = 0; r < map.m_regionCount; ++r)
        if (ZWRegion* region = map.GetRegion(r)) LowerReference(region->*regionField, i);
}

template <class T>
T* Entry(ZWMap& map, ZWAreaColumn<T>& column, int table, uint32_t uid, int* index = nullptr) {
    const int i = RealUid(uid) ? map.FindIndexByUid(table, uid) : -1;
    if (index) *index = i;
    return column.At(map.GetCurrentArea(), i);
}

void ApplyReverb(ZWMap& map, const ZWCommit& c, uint32_t kind) {
    int i = -1;
    if (kind == 0x4000022cu) {
        if (Entry(map, map.m_reverbs, kUidReverb, c.Word(0), &i))
            DeleteSettingsEntry(map, map.m_reverbs, kUidReverb, i, &ZWRect::reverbIndex, &ZWRegion::reverbIndex);
        return;
    }
    if (!c.Has(116)) return;
    ZWReverb* r = nullptr;
    if (kind == 0x4000022au) {
        if (!FreshUid(map, kUidReverb, c.Word(0)) || !(r = Append(map, map.m_reverbs, kSettingsGranule))) return;
        r->uid = c.Word(0), r->targetUid = c.Word(4), r->regionWord = c.Word(8);
        UidTableAdd(kUidReverb, r->uid, commit_records::LastIndex(map, map.m_reverbs));
    } else if (!(r = Entry(map, map.m_reverbs, kUidReverb, c.Word(0)))) {
        return;
    }
    CopyWords(*r, 3, 28, c, 12);
}

void ApplyHdr(ZWMap& map, const ZWCommit& c, uint32_t kind) {
    int i = -1;
    if (kind == 0x40000251u) {
        if (Entry(map, map.m_hdrSettings, kUidHDR, c.Word(0), &i))
            DeleteSettingsEntry(map, map.m_hdrSettings, kUidHDR, i, &ZWRect::hdrIndex, &ZWRegion::hdrIndex);
        return;
    }
    if (!c.Has(48)) return;
    ZWHDRSettings* h = nullptr;
    if (kind == 0x4000024fu) {
        if (!FreshUid(map, kUidHDR, c.Word(0)) || !(h = Append(map, map.m_hdrSettings, kSettingsGranule))) return;
        h->uid = c.Word(0);
        UidTableAdd(kUidHDR, h->uid, commit_records::LastIndex(map, map.m_hdrSettings));
    } else if (!(h = Entry(map, map.m_hdrSettings, kUidHDR, c.Word(0)))) {
        return;
    } else {
        h->runtime = 1;  // changed
    }
    h->targetUid = c.Word(4), h->regionWord = c.Word(8);
    CopyWords(*h, 1, 9, c, 12);
}

void ApplyAo(ZWMap& map, const ZWCommit& c, uint32_t kind) {
    int i = -1;
    if (kind == 0x400003f7u) {
        if (Entry(map, map.m_aoSettings, kUidAOSettings, c.Word(0), &i))
            DeleteSettingsEntry(map, map.m_aoSettings, kUidAOSettings, i, &ZWRect::aoIndex, &ZWRegion::aoIndex);
        return;
    }
    if (!c.Has(16)) return;
    ZWAOSettings* s = nullptr;
    if (kind == 0x400003f5u) {
        if (!FreshUid(map, kUidAOSettings, c.Word(0)) || !(s = Append(map, map.m_aoSettings, kSettingsGranule)))
            return;
        s->uid = c.Word(0);
        UidTableAdd(kUidAOSettings, s->uid, commit_records::LastIndex(map, map.m_aoSettings));
    } else if (!(s = Entry(map, map.m_aoSettings, kUidAOSettings, c.Word(0)))) {
        return;
    } else {
        s->word2 = 1;  // changed
    }
    s->targetUid = c.Word(4), s->regionWord = c.Word(8);
    s->word1 = c.Float(12) != 0.0f ? 1u : 0u;
}

// Words 1-28 of a water record are the editor's run; 29 is the game's and 30 the rectangle uid.
void ApplyWater(ZWMap& map, const ZWCommit& c, uint32_t kind) {
    int i = -1;
    if (kind == 0x40000293u) {
        if (Entry(map, map.m_waterParams, kUidWaterParams, c.Word(0), &i))
            DeleteSettingsEntry(map, map.m_waterParams, kUidWaterParams, i, nullptr, &ZWRegion::waterParamsIndex);
        return;
    }
    if (!c.Has(120)) return;
    ZWWaterParams* w = nullptr;
    if (kind == 0x40000291u) {
        if (!FreshUid(map, kUidWaterParams, c.Word(0)) || !(w = Append(map, map.m_waterParams, kSettingsGranule)))
            return;
        w->uid = c.Word(0), w->rectUid = c.Word(4);
        UidTableAdd(kUidWaterParams, w->uid, commit_records::LastIndex(map, map.m_waterParams));
        CopyWords(*w, 1, 28, c, 8);
        map.ResolveLinks();
        return;
    }
    if ((w = Entry(map, map.m_waterParams, kUidWaterParams, c.Word(0)))) CopyWords(*w, 1, 28, c, 8);
}

void ApplyFog(ZWMap& map, const ZWCommit& c, uint32_t kind) {
    const uint32_t key = c.Word(0);
    int i = FindFogParams(map, key);
    if (kind == 0x40000392u) {
        if (i >= 0) DeleteSettingsEntry(map, map.m_fogParams, 0, i, nullptr, &ZWRegion::fogIndex);
        return;
    }
    const bool withWord1 = kind == 0x400003d6u || kind == 0x400003d7u;
    const bool add = kind == 0x40000390u || kind == 0x400003d6u;
    if (!c.Has(withWord1 ? 32 : 28)) return;
    ZWFogParams* f = map.m_fogParams.At(map.GetCurrentArea(), i);
    bool appended = false;
    if (!f) {
        if (!add || !(f = Append(map, map.m_fogParams, kSettingsGranule))) return;
        appended = true;
    }
    f->rectUid = key;
    uint32_t at = 4;
    if (withWord1) SetWord(*f, 1, c.Word(at)), at += 4;
    for (int w : {2, 3, 5, 6, 7, 8}) SetWord(*f, w, c.Word(at)), at += 4;
    if (appended) map.ResolveLinks();
}

// Dirt-enable and reset-on-exit lists: flag set appends the key, flag 0 removes the first key of its region.
void SetRegionKey(ZWMap& map, KLTArrayOf<uint32_t>& list, uint32_t add, uint32_t key) {
    if (add) {
        list.PushBack(key);
        return;
    }
    for (int k = 0; k < list.Count(); ++k)
        if (SameRegionByRectUid(map, *list.At(k), key)) {
            list.RemoveAt(k);
            return;
        }
}

void SetLockdownLevel(KLTArrayOf<uint32_t>& pairs, uint32_t level, uint32_t uid) {
    for (int k = 0; k + 1 < pairs.Count(); k += 2)
        if (*pairs.At(k) == uid) {
            *pairs.At(k + 1) = level;
            return;
        }
    pairs.PushBack(uid);
    pairs.PushBack(level);
}

void SetRegionName(ZWMap& map, KLTArrayOf<ZWRegionName>& names, uint32_t uid, const std::string& name) {
    int i = 0;
    while (i < names.Count() && !SameRegionByRectUid(map, names.At(i)->rectUid, uid)) ++i;
    ZWRegionName* entry = i < names.Count() ? names.At(i) : names.PushBack();
    if (!entry) return;
    std::memset(entry, 0, sizeof *entry);
    ZWSetName(entry->name, sizeof entry->name, name.substr(0, kNameChars).c_str());
    entry->rectUid = uid;
    entry->word = uint32_t(i);
}

// Triggers.

// The box from two corners (all four words each; x, y, z ordered and widened to 20 units, z downward), the name,
// the second link -1 and the extra block made again from the flags.
void SetTriggerBox(AreaTrigger& t, const Vec4& a, const Vec4& b, const std::string& name, uint32_t flags) {
    const float pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z};
    InitNamedBox(t, pa, pb, name.substr(0, kNameChars).c_str(), t.flags);
    t.boxMin.w = a.w, t.boxMax.w = b.w;
    t.ResetFlags(flags);
}

void DeleteTrigger(ZWMap& map, int i) {
    const int a = map.GetCurrentArea();
    AreaTrigger* t = map.m_triggers.At(a, i);
    if (!t) return;
    UidTableRemoveAndReindex(kUidTrigger, t->uid, a, 1);
    EngineHeapFree(t->extraBlock);
    const int n = map.m_triggers.count[a];
    for (int k = i; k + 1 < n; ++k) map.m_triggers.data[a][k] = map.m_triggers.data[a][k + 1];
    map.m_triggers.data[a][n - 1] = {};
    --map.m_triggers.count[a];
    map.ResolveLinks();
}

// State blocks.

bool SameNameNoCase(const char* a, const std::string& b) {
    const size_t n = strnlen(a, kNameChars);
    if (n != b.size()) return false;
    for (size_t k = 0; k < n; ++k)
        if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k])))
            return false;
    return true;
}

// The name, or with ".1", ".2" ... (the last character counting on) the first that no block of the list has;
// empty when the suffixes run out. A suffix that would pass 31 characters shortens the name before it.
std::string UniqueBlockName(const KLTArrayOf<ZWListSet>& blocks, std::string name) {
    name = name.substr(0, kNameChars);
    auto taken = [&](const std::string& n) {
        for (int k = 0; k < blocks.Count(); ++k)
            if (SameNameNoCase(blocks.At(k)->name, n)) return true;
        return false;
    };
    if (!taken(name)) return name;
    name = name.substr(0, kNameChars - 2) + ".1";
    while (taken(name)) {
        if (static_cast<unsigned char>(name.back()) == 0xFF) return {};
        name.back() = char(static_cast<unsigned char>(name.back()) + 1);
    }
    return name;
}

void SetState(ZWListSetEntry& e, const ZWCommit& c) {
    for (int w = 0; w < 13; ++w) e.words[w] = c.Word(12 + 4 * uint32_t(w));
}

}  // namespace

bool SameRegionByRectUid(ZWMap& map, uint32_t a, uint32_t b) {
    const int ia = RealUid(a) ? map.FindIndexByUid(kUidRect, a) : -1;
    const int ib = RealUid(b) ? map.FindIndexByUid(kUidRect, b) : -1;
    if (ia == ib) return true;
    if (ia < 0 || ib < 0) return false;
    const ZWRect* ra = map.GetRect(ia);
    const ZWRect* rb = map.GetRect(ib);
    return ra && rb && ra->region != -1 && ra->region == rb->region;
}

int FindFogParams(ZWMap& map, uint32_t key) {
    const int a = map.GetCurrentArea();
    for (int i = 0; map.m_fogParams.At(a, i); ++i)
        if (SameRegionByRectUid(map, map.m_fogParams.At(a, i)->rectUid, key)) return i;
    return -1;
}

void ApplyEnvironmentCommit(ZWMap& map, const ZWCommit& c, uint32_t* kindWord) {
    const uint32_t kind = *kindWord;
    const uint32_t k = kind & 0x7FFFu;
    const bool taken = (k >= 0x22a && k <= 0x22c) || (k >= 0x24f && k <= 0x251) || (k >= 0x3f5 && k <= 0x3f7) ||
                       (k >= 0x291 && k <= 0x293) || (k >= 0x390 && k <= 0x392) || k == 0x3d6 || k == 0x3d7 ||
                       k == 0x2c7 || k == 0x3fc || k == 0x38e || k == 0x2e5;
    if ((kind >> 28) != 4 || !taken) return;
    *kindWord = 0;
    const int a = map.GetCurrentArea();
    if (a < 0 || a >= kZWMaxAreas) return;
    if (k >= 0x22a && k <= 0x22c) return ApplyReverb(map, c, kind);
    if (k >= 0x24f && k <= 0x251) return ApplyHdr(map, c, kind);
    if (k >= 0x3f5 && k <= 0x3f7) return ApplyAo(map, c, kind);
    if (k >= 0x291 && k <= 0x293) return ApplyWater(map, c, kind);
    if ((k >= 0x390 && k <= 0x392) || k == 0x3d6 || k == 0x3d7) return ApplyFog(map, c, kind);
    if (!c.Has(8)) return;
    if (k == 0x2c7) return SetRegionKey(map, map.m_rectRefLists[kZWDirtEnabledList][a], c.Word(0), c.Word(4));
    if (k == 0x3fc) return SetRegionKey(map, map.m_rectRefLists[kZWResetSelectionList][a], c.Word(0), c.Word(4));
    if (k == 0x38e) return SetLockdownLevel(map.m_rectValueList[a], c.Word(0), c.Word(4));
    SetRegionName(map, map.m_regionNames[a], c.Word(0), FieldText(c, 4, c.size - 4));
}

// Dirt settings are map-wide (uid table 47). Settings word n of an entry is its record word 5 + n.
void ApplyDirtSettingsCommit(ZWMap& map, const ZWCommit& c, uint32_t* kindWord) {
    const uint32_t kind = *kindWord;
    if (kind != 0x4000025au && kind != 0x4000025bu) return;
    *kindWord = 0;
    if (kind == 0x4000025au) {
        if (!c.Has(20) || !FreshUid(map, kUidDirtSettings, c.Word(16))) return;
        ZWDirtSetting d = {};
        d.words[0] = c.Word(16);
        char name[16] = {};
        const std::string text = FieldText(c, 0, 16).substr(0, 15);
        std::memcpy(name, text.data(), text.size());
        std::memcpy(&d.words[1], name, sizeof name);
        EnvironmentSettings settings;
        InitEnvironmentSettings(settings);
        std::memcpy(&d.words[5], settings.values, 89 * 4);
        d.words[5] = 1;  // present, as a loaded entry
        const int i = map.m_dirtSettings.PushBack(d);
        if (i >= 0) UidTableAdd(kUidDirtSettings, d.words[0], i);
        return;
    }
    const uint32_t uid = c.Word(0);
    if (!c.Has(352) || !RealUid(uid)) return;
    ZWDirtSetting* d = map.m_dirtSettings.At(map.FindIndexByUidAnyArea(kUidDirtSettings, uid));
    if (!d) return;
    d->words[5 + 1] = c.Word(4);
    for (int n = 3; n <= 75; ++n) d->words[5 + n] = c.Word(8 + 4 * uint32_t(n - 3));
    for (int n = 77; n <= 88; ++n) d->words[5 + n] = c.Word(300 + 4 * uint32_t(n - 77));
    d->words[5 + 76] = c.Word(348);
}

void ApplyScriptCommit(ZWMap& map, const ZWCommit& c, uint32_t* kindWord) {
    const uint32_t kind = *kindWord;
    if (kind != 0x4000020du && kind != 0x400002c0u && kind != 0x4000020fu) return;
    *kindWord = 0;
    ZWAreaHeader* h = map.CurrentHeader();
    if (!h) return;
    if (kind == 0x4000020du) {  // Add Script
        if (!c.Has(72) || !FreshUid(map, kUidScriptRecord, c.Word(68))) return;
        const std::string name = FieldText(c, 4, 64);
        if (!SafeName(name, "script name")) return;
        ZWScriptRecord s = {};
        s.key = c.Word(68), s.value = c.Word(0);
        const bool made = ZWMap::CopyStringFieldA(s, name.c_str()) && ZWMap::CopyStringFieldB(s, "");
        const int i = made ? h->scriptRecords.PushBack(s) : -1;
        if (i < 0) {
            EngineHeapFree(s.name), EngineHeapFree(s.text);
            return;
        }
        UidTableAdd(kUidScriptRecord, s.key, i);
        return;
    }
    const uint32_t uid = c.Word(0);
    const int i = RealUid(uid) ? map.FindIndexByUid(kUidScriptRecord, uid) : -1;
    ZWScriptRecord* s = h->scriptRecords.At(i);
    if (!s) return;
    if (kind == 0x4000020fu) {  // Delete Script
        EngineHeapFree(s->name), EngineHeapFree(s->text);
        s->name = s->text = nullptr;
        map.DeleteAreaRecord32(i);
        return;
    }
    if (!c.Has(72)) return;  // Set Script
    const std::string name = FieldText(c, 8, 64);
    if (!SafeName(name, "script name")) return;
    // Both copies are made before either text changes, so a refused copy leaves the script whole.
    ZWScriptRecord fresh = {};
    if (!ZWMap::CopyStringFieldA(fresh, name.c_str()) ||
        !ZWMap::CopyStringFieldB(fresh, FieldText(c, 72, c.size - 72).c_str())) {
        EngineHeapFree(fresh.name), EngineHeapFree(fresh.text);
        return;
    }
    EngineHeapFree(s->name), EngineHeapFree(s->text);
    s->value = c.Word(4), s->name = fresh.name, s->text = fresh.text;
}

void ApplyTriggerCommit(ZWMap& map, const ZWCommit& c, uint32_t* kindWord) {
    const uint32_t kind = *kindWord;
    switch (kind) {
    case 0x40000210u: case 0x40000211u: case 0x400002abu: case 0x400003bau: case 0x400003d5u: case 0x400003edu:
    case 0x400002e2u: break;
    default: return;
    }
    *kindWord = 0;
    const int a = map.GetCurrentArea();
    if (a < 0 || a >= kZWMaxAreas) return;
    if (kind == 0x40000210u) {  // Add Trigger
        if (!c.Has(68)) return;
        const uint32_t uid = c.Word(64);
        if (!FreshUid(map, kUidTrigger, uid)) return;
        AreaTrigger* t = Append(map, map.m_triggers, kTriggerGranule);
        if (!t) return;
        t->region = -1;
        SetTriggerBox(*t, V4(c, 0), V4(c, 16), FieldText(c, 32, 32), 0);
        map.ResolveLinks();
        t = map.m_triggers.At(a, map.m_triggers.count[a] - 1);
        t->uid = uid;
        UidTableAdd(kUidTrigger, uid, map.m_triggers.count[a] - 1);
        if (c.Has(72)) t->word2 = c.Word(68);
        return;
    }
    const uint32_t uid = c.Word(0);
    const int i = RealUid(uid) ? map.FindIndexByUid(kUidTrigger, uid) : -1;
    AreaTrigger* t = map.m_triggers.At(a, i);
    if (!t) return;
    switch (kind) {
    case 0x40000211u:  // Update Trigger
        if (c.Has(68)) SetTriggerBox(*t, V4(c, 4), V4(c, 20), FieldText(c, 36, 32), t->flags);
        break;
    case 0x400002abu:  // Update trigger region info
        if (c.Has(8)) t->SetFlags(c.Word(4));
        break;
    case 0x400003bau:
    case 0x400003d5u: {
        // Checkpoint data goes only into the six-word block of flag 2 (kept also when 0x400 is set).
        const uint32_t n = kind == 0x400003bau ? 5 : 6;
        if (!c.Has(4 + 4 * n) || !(t->flags & kCentreBlockFlag)) break;
        uint32_t words[6] = {};
        for (uint32_t k = 0; k < n; ++k) words[k] = c.Word(4 + 4 * k);
        t->SetCentreData(words);
        break;
    }
    case 0x400003edu:
        // The two marker words fit only the two-word block: with flag 2 set the block is the six-word one.
        if (!c.Has(12) || !(t->flags & kMarkerBlockFlag) || (t->flags & kCentreBlockFlag)) break;
        if (!t->extraBlock) t->extraBlock = EngineHeapAlloc(8);
        if (t->extraBlock) {
            const uint32_t words[2] = {c.Word(4), c.Word(8)};
            std::memcpy(t->extraBlock, words, 8);
        }
        break;
    case 0x400002e2u: DeleteTrigger(map, i); break;
    default: break;
    }
}

void ApplyStateBlockCommit(ZWMap& map, const ZWCommit& c, uint32_t* kindWord) {
    const uint32_t kind = *kindWord;
    if (kind < 0x4000023au || kind > 0x4000023du) return;
    *kindWord = 0;
    const int a = map.GetCurrentArea();
    if (a < 0 || a >= kZWMaxAreas) return;
    KLTArrayOf<ZWListSet>& blocks = map.m_stateBlocks[a];
    if (kind == 0x4000023au) {  // Add State Block
        if (!c.Has(36) || !FreshUid(map, kUidStateBlock, c.Word(32))) return;
        const std::string name = UniqueBlockName(blocks, FieldText(c, 0, 32));
        if (name.empty() && !FieldText(c, 0, 32).empty()) return;
        ZWListSet* s = blocks.PushBack();
        if (!s) return;
        std::memset(static_cast<void*>(s), 0, sizeof *s);
        s->uid = c.Word(32);
        ZWSetName(s->name, sizeof s->name, name.c_str());
        UidTableAdd(kUidStateBlock, s->uid, blocks.Count() - 1);
        return;
    }
    const uint32_t uid = c.Word(0), list = c.Word(4);
    ZWListSet* s = RealUid(uid) ? blocks.At(map.FindIndexByUid(kUidStateBlock, uid)) : nullptr;
    if (!s || list > 3) return;
    const bool full = list < 2;
    KLTArrayOf<ZWListSetEntry>* states = full ? &s->entries[list] : nullptr;
    KLTArrayOf<uint32_t>* values = full ? nullptr : &s->values[list - 2];
    if (kind == 0x4000023bu) {  // Add State to
        if (!c.Has(full ? 64 : 16)) return;
        if (full) {
            if (ZWListSetEntry* e = states->PushBack()) SetState(*e, c);
        } else {
            values->PushBack(c.Word(12));
        }
        return;
    }
    if (!c.Has(12)) return;
    const int index = int(c.Word(8));
    if (index < 0 || index >= (full ? states->Count() : values->Count())) return;
    if (kind == 0x4000023du) {  // Delete State from
        if (full) states->RemoveAt(index);
        else values->RemoveAt(index);
        return;
    }
    if (!c.Has(full ? 64 : 16)) return;  // Update State
    if (full) SetState(*states->At(index), c);
    else *values->At(index) = c.Word(12);
}

void ApplyZoneCommit(ZWMap& map, const ZWCommit& c, uint32_t* kindWord) {
    const uint32_t kind = *kindWord;
    if (kind != 0x4000022fu && kind != 0x40000330u && kind != 0x40000230u && kind != 0x400003a2u) return;
    *kindWord = 0;
    const int a = map.GetCurrentArea();
    if (a < 0 || a >= kZWMaxAreas) return;
    KLTArrayOf<ZWZone>& zones = map.m_zones[a];
    if (kind == 0x400003a2u) {  // Delete Zone
        const uint32_t uid = c.Word(0);
        if (RealUid(uid) && zones.At(map.FindIndexByUid(kUidZone, uid)))
            map.RemoveZone(map.FindIndexByUid(kUidZone, uid));
        return;
    }
    // The N member words must lie inside the payload.
    if (!c.Has(40)) return;
    const uint32_t n = c.Word(32);
    if (uint64_t(40) + 4 * uint64_t(n) > c.size) return;
    const uint32_t uid = c.Word(36);
    ZWZone* z = nullptr;
    if (kind == 0x40000230u) {  // Update Zone
        const int i = RealUid(uid) ? map.FindIndexByUid(kUidZone, uid) : -1;
        if (!(z = zones.At(i))) return;
        if (n == 0) {
            map.MarkZoneDeleted(i);
            return;
        }
    } else {
        if (!FreshUid(map, kUidZone, uid) || !(z = zones.PushBack())) return;
        std::memset(static_cast<void*>(z), 0, sizeof *z);
        z->uid = uid;
        UidTableAdd(kUidZone, uid, zones.Count() - 1);
    }
    ZWSetName(z->name, sizeof z->name, FieldText(c, 0, 32).substr(0, kNameChars).c_str());
    z->items.Clear();
    for (uint32_t k = 0; k < n; ++k)
        if (const uint32_t w = c.Word(40 + 4 * k)) z->items.PushBack(w);
}
