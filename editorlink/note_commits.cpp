// The editor's notes, icons and lightmap entries of the area the chain selected (chain position 26). Notes and
// icons share uid table 13; each delete re-indexes only its own list's entries.
#include <cstring>
#include <string>

#include "app/core/engine_heap.h"
#include "editorlink/commit_chain.h"
#include "editorlink/commit_records.h"
#include "editorlink/logic_commits.h"
#include "world/map.h"
#include "world/uid_table.h"

namespace {

using commit_records::FieldText;
using commit_records::RealUid;

constexpr uint32_t kNoteTextAt = 48;
constexpr uint32_t kIconTextAt = 28;
constexpr uint32_t kMaxText = 4096;

// A heap copy of the payload's text from byte at (to its terminator or the payload's end, at most kMaxText
// characters); null when the payload holds none there. ok is false when memory ran out.
char* CopyText(const ZWCommit& c, uint32_t at, bool& ok) {
    ok = true;
    if (!c.Has(at + 1)) return nullptr;
    const std::string text = FieldText(c, at, kMaxText);
    char* copy = static_cast<char*>(EngineHeapAlloc(uint32_t(text.size()) + 1));
    if (!copy) {
        ok = false;
        return nullptr;
    }
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

KLTArrayOf<ZWIcon>* Icons(KLTArray& list) {
    if (list.ElementSize() == 0) list.Init(sizeof(ZWIcon));
    return list.ElementSize() == sizeof(ZWIcon) ? static_cast<KLTArrayOf<ZWIcon>*>(&list) : nullptr;
}

// The entry of a uid in one list of table 13. The table's index is checked against the list (the other list's
// entries share the table, and the map's own note messages lower every index of the area on a delete): a stale
// index is looked up in the list and registered again.
template <class T>
int OwnIndex(ZWMap& map, KLTArrayOf<T>& list, uint32_t uid) {
    if (!RealUid(uid) || map.FindIndexByUid(kUidNote, uid) < 0) return -1;
    const int i = map.FindIndexByUid(kUidNote, uid);
    if (list.At(i) && list.At(i)->uid == uid) return i;
    for (int k = 0; k < list.Count(); ++k)
        if (list.At(k)->uid == uid) {
            UidTableRemoveAndReindex(kUidNote, uid, map.GetCurrentArea(), 0);
            UidTableAdd(kUidNote, uid, k);
            return k;
        }
    return -1;
}

// Removes entry i of one list of table 13: its uid leaves the table and the later entries of the same list, in
// this area, have their indices lowered; the other list's entries keep theirs.
template <class T>
void RemoveEntry(ZWMap& map, KLTArrayOf<T>& list, int i) {
    T* e = list.At(i);
    const int area = map.GetCurrentArea();
    UidTableRemoveAndReindex(kUidNote, e->uid, area, 0);
    EngineHeapFree(e->text);
    list.RemoveAt(i);
    for (int k = i; k < list.Count(); ++k) {
        const uint32_t uid = list.At(k)->uid;
        if (UidTableRemoveAndReindex(kUidNote, uid, area, 0) == 1) UidTableAdd(kUidNote, uid, k);
    }
}

void NoteFields(ZWNote& n, const ZWCommit& c) {
    n.position = commit_records::V4(c, 0);
    n.kind = c.Word(16);
    n.wordA = c.Word(20), n.wordD = c.Word(24), n.wordE = c.Word(28);
    n.wordB = c.Word(32), n.wordC = c.Word(36), n.wordF = c.Word(40);
}

void NoteKinds(ZWMap& map, const ZWCommit& c, uint32_t kind) {
    KLTArrayOf<ZWNote>& notes = map.m_editorNotes[map.GetCurrentArea()];
    if (!c.Has(44)) return;
    if (kind == 0x40000252u) {  // Note added
        const uint32_t uid = c.Word(44);
        if (!c.Has(48) || !RealUid(uid) || map.FindIndexByUid(kUidNote, uid) >= 0 || notes.Count() >= kZWCommitListCap)
            return;
        bool ok = true;
        char* text = CopyText(c, kNoteTextAt, ok);
        ZWNote* n = ok ? notes.PushBack() : nullptr;
        if (!n) {
            EngineHeapFree(text);
            return;
        }
        NoteFields(*n, c);
        n->uid = uid;
        n->text = text;
        UidTableAdd(kUidNote, uid, notes.Count() - 1);
        return;
    }
    // Note updated: every note of the kind within distance 1 of the position.
    const Vec4 p = commit_records::V4(c, 0);
    for (ZWNote& n : notes) {
        const float dx = n.position.x - p.x, dy = n.position.y - p.y, dz = n.position.z - p.z;
        if (n.kind != c.Word(16) || !(dx * dx + dy * dy + dz * dz < 1.0f)) continue;
        bool ok = true;
        char* text = CopyText(c, kNoteTextAt, ok);
        if (!ok) return;
        const uint32_t uid = n.uid;
        EngineHeapFree(n.text);
        NoteFields(n, c);
        n.uid = uid;
        n.text = text;
    }
}

void IconKinds(ZWMap& map, const ZWCommit& c) {
    KLTArrayOf<ZWIcon>* icons = Icons(map.m_notes[map.GetCurrentArea()]);
    const uint32_t op = c.Word(4);
    if (!icons || !c.Has(28) || op < 1 || op > 3) return;
    uint32_t uid = c.Word(0);
    ZWIcon* icon = nullptr;
    if (op == 1) {
        if (uid == 0) uid = g_ContentUidBase | g_ContentUidCounter++;
        if (!RealUid(uid) || map.FindIndexByUid(kUidNote, uid) >= 0 || icons->Count() >= kZWCommitListCap) return;
        if (!(icon = icons->PushBack())) return;
        icon->uid = uid;
        UidTableAdd(kUidNote, uid, icons->Count() - 1);
    } else {
        const int i = OwnIndex(map, *icons, uid);
        if (i < 0) return;
        if (op == 3) return RemoveEntry(map, *icons, i);
        icon = icons->At(i);
    }
    icon->position = {c.Float(12), c.Float(16), c.Float(20), 0.0f};
    icon->value = c.Word(8);
    bool ok = true;
    char* text = c.Word(24) != 0 ? CopyText(c, kIconTextAt, ok) : nullptr;
    if (!ok) return;
    EngineHeapFree(icon->text);
    icon->text = text;
}

void LightmapKinds(ZWMap& map, const ZWCommit& c) {
    KLTArrayOf<ZWLightmapInfo>& list = map.m_lightmapInfo[map.GetCurrentArea()];
    const uint32_t uid = c.Word(0), op = c.Word(4);
    int i = -1;
    for (int k = 0; k < list.Count() && i < 0; ++k)
        if (list.At(k)->uid == uid) i = k;
    if (op == 1) {
        if (c.Has(8) && i >= 0) list.RemoveAt(i);
        return;
    }
    if (op != 0 || !c.Has(28)) return;
    ZWLightmapInfo* e = list.At(i);
    if (!e) {
        if (list.Count() >= kZWCommitListCap || !(e = list.PushBack())) return;
    }
    e->uid = uid;
    e->word = c.Word(8);
    e->value = c.Float(12);
    for (int k = 0; k < 3; ++k) e->words[k] = c.Word(16 + 4 * uint32_t(k));
    e->x = c.Has(44) ? c.Float(36) : 0.0f;
    e->y = c.Has(44) ? c.Float(40) : 1.0f;
    if (c.Has(36)) e->halves[0] = uint16_t(c.Word(28)), e->halves[1] = uint16_t(c.Word(32));
}

}  // namespace

void ApplyNoteCommit(ZWMap& map, const ZWCommit& c, uint32_t* kindWord) {
    const uint32_t kind = *kindWord;
    if (kind != 0x40000252u && kind != 0x40000253u && kind != 0x40000404u && kind != 0x40000405u) return;
    *kindWord = 0;
    const int area = map.GetCurrentArea();
    if (area < 0 || area >= kZWMaxAreas) return;
    if (kind == 0x40000404u) IconKinds(map, c);
    else if (kind == 0x40000405u) LightmapKinds(map, c);
    else NoteKinds(map, c, kind);
}
