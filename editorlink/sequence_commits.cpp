// Sequences with their tracks and keys (chain position 20), in the area the chain selected. A sequence is found
// through uid table 26; a uid, track index or key index that finds nothing changes nothing.
#include <cstring>
#include <string>
#include <utility>

#include "camera/sequence/game_keys.h"
#include "editorlink/commit_chain.h"
#include "editorlink/commit_records.h"
#include "editorlink/logic_commits.h"
#include "world/map.h"
#include "world/sections/sequence_key_kinds.h"
#include "world/uid_table.h"

namespace {

using commit_records::FieldText;
using commit_records::RealUid;

constexpr uint32_t kKeyDataOffset = 24;
constexpr uint32_t kKeyDataBytes = 240;

// The keys whose data names a file the player opens later (a full-screen movie, a Flash video, a content item's
// video): where the name lies in the data and its width.
struct FileNameField {
    uint32_t type, kind, at, width;
};
constexpr FileNameField kFileNames[] = {
    {kTrackGame, 0, 0, 128}, {kTrackGame, 42, 8, 32}, {kTrackContent, 10, 8, 36},
};

// A key's file name in the payload's key data must be a data-folder name (an empty one names nothing).
bool KeyNamesAreSafe(uint32_t type, uint32_t kind, const ZWCommit& c) {
    for (const FileNameField& f : kFileNames)
        if (f.type == type && f.kind == kind) {
            const std::string name = FieldText(c, kKeyDataOffset + f.at, f.width);
            if (!name.empty() && !commit_records::SafeName(name, "sequence key file name")) return false;
        }
    return true;
}

KLTCompactArray& Sequences(ZWMap& map) { return map.m_sequences[map.GetCurrentArea()]; }

ZWSequence* FindSequence(ZWMap& map, uint32_t uid, int* index = nullptr) {
    const int i = RealUid(uid) ? map.FindIndexByUid(kUidSequence, uid) : -1;
    if (index) *index = i;
    return static_cast<ZWSequence*>(Sequences(map).At(i, sizeof(ZWSequence)));
}

ZWSequenceTrack* Track(ZWSequence* s, uint32_t index) { return s ? s->tracks.At(int32_t(index)) : nullptr; }

// The registered pause sequence points into its area's list: its index there before an add or a delete moves the
// list, -1 when it is not in this list.
int PauseSequenceIndex(ZWMap& map) {
    KLTCompactArray& list = Sequences(map);
    for (int i = 0; i < list.Count(); ++i)
        if (list.At(i, sizeof(ZWSequence)) == g_PauseSequence) return i;
    return -1;
}
// After the move: the same sequence at its new index (deleted: none).
void KeepPauseSequence(ZWMap& map, int index) {
    if (index >= 0) g_PauseSequence = static_cast<ZWSequence*>(Sequences(map).At(index, sizeof(ZWSequence)));
}

void FreeKeys(ZWSequenceTrack& t) {
    for (ZWSequenceKey& k : t.keys) k.FreeData();
    t.keys.Free();
}

void AddSequence(ZWMap& map, const ZWCommit& c) {
    const uint32_t uid = c.Word(64);
    if (!c.Has(68) || !RealUid(uid) || map.FindIndexByUid(kUidSequence, uid) >= 0) return;
    if (Sequences(map).Count() >= kZWCommitListCap) return;
    const int pause = PauseSequenceIndex(map);
    auto* s = static_cast<ZWSequence*>(Sequences(map).AddZeroed(1, sizeof(ZWSequence)));
    KeepPauseSequence(map, pause);
    if (!s) return;
    ZWSetName(s->name, sizeof s->name, FieldText(c, 0, sizeof s->name).c_str());
    s->uid = uid;
    s->state.waitCondition = -1;
    UidTableAdd(kUidSequence, uid, Sequences(map).Count() - 1);
}

void DeleteSequence(ZWMap& map, const ZWCommit& c) {
    int i = -1;
    ZWSequence* s = FindSequence(map, c.Word(0), &i);
    if (!s) return;
    const int pause = PauseSequenceIndex(map);
    if (pause == i) g_PauseSequence = nullptr;
    s->FreeTracks();
    UidTableRemoveAndReindex(kUidSequence, s->uid, map.GetCurrentArea(), 1);
    Sequences(map).RemoveAt(i, sizeof(ZWSequence));
    if (pause > i) KeepPauseSequence(map, pause - 1);
}

void EditTrack(ZWSequenceTrack& t, const ZWCommit& c) {
    t.letter = FieldText(c, 8, 64).c_str()[0];
    t.type = c.Word(72) & 0xFFu;
    t.targetUid = c.Word(76), t.qualifier = c.Word(80), t.lightMask = c.Word(84);
    t.flags = (t.flags & ~kZWTrackMuted) | (c.Word(88) & kZWTrackMuted);
    if (c.Has(100)) t.loopStart = c.Float(92), t.loopLength = c.Float(96);
}

// Both tracks exchange everything but their loop values (F3, F4), which stay with their positions.
void SwapTracks(ZWSequenceTrack& a, ZWSequenceTrack& b) {
    if (&a == &b) return;
    std::swap(a.letter, b.letter);
    std::swap(a.type, b.type);
    std::swap(a.targetUid, b.targetUid);
    std::swap(a.qualifier, b.qualifier);
    std::swap(a.lightMask, b.lightMask);
    const uint32_t fa = a.flags & kZWTrackMuted, fb = b.flags & kZWTrackMuted;
    a.flags = (a.flags & ~kZWTrackMuted) | fb;
    b.flags = (b.flags & ~kZWTrackMuted) | fa;
    std::swap(a.keys, b.keys);
}

void KeyKinds(ZWSequenceTrack& t, const ZWCommit& c, uint32_t kind) {
    if (kind == 0x4000027cu) {  // Add Key
        if (!c.Has(12) || t.keys.Count() >= kZWCommitListCap) return;
        ZWSequenceKey* k = t.keys.PushBack();
        if (k) k->start = k->end = c.Float(8);
        return;
    }
    ZWSequenceKey* k = t.keys.At(int32_t(c.Word(8)));
    if (!k) return;
    if (kind == 0x4000027eu) {  // Delete Key
        k->FreeData();
        t.keys.RemoveAt(int32_t(c.Word(8)));
        return;
    }
    // Edit Key carries the whole key data field and the flags word; a shorter one changes nothing.
    if (!c.Has(kind == 0x40000284u ? 24 : kKeyDataOffset + kKeyDataBytes + 4)) return;
    if (kind == 0x4000027du && !KeyNamesAreSafe(t.type, c.Word(12) & 0xFFu, c)) return;
    k->kind = uint8_t(c.Word(12));
    k->start = c.Float(16), k->end = c.Float(20);
    if (kind == 0x40000284u) return;  // Edit Key Time: data and flag unchanged
    // The data its kind's descriptor sizes, from the key data field (a size past the field's 240 bytes has zeros
    // after them).
    k->SetData(int(t.type), c.payload + kKeyDataOffset, kKeyDataBytes);
    k->flags = uint8_t((k->flags & ~kZWKeyDisabled) | (c.Word(kKeyDataOffset + kKeyDataBytes) & kZWKeyDisabled));
}

}  // namespace

void ApplySequenceCommit(ZWMap& map, const ZWCommit& c, uint32_t* kindWord) {
    const uint32_t kind = *kindWord;
    switch (kind) {
    case 0x40000276u: case 0x40000277u: case 0x40000278u: case 0x400002ebu: case 0x40000376u: case 0x40000279u:
    case 0x4000027au: case 0x4000027bu: case 0x40000285u: case 0x4000027cu: case 0x4000027du: case 0x40000284u:
    case 0x4000027eu: break;
    default: return;
    }
    *kindWord = 0;
    if (map.GetCurrentArea() < 0) return;
    if (kind == 0x40000276u) return AddSequence(map, c);
    if (kind == 0x40000278u) return DeleteSequence(map, c);
    ZWSequence* s = FindSequence(map, c.Word(0));
    if (!s) return;
    switch (kind) {
    case 0x40000277u:  // Rename
        if (c.Has(5)) ZWSetName(s->name, sizeof s->name, FieldText(c, 4, sizeof s->name).c_str());
        return;
    case 0x400002ebu:  // Clear: the tracks and the player's key order
        s->FreeTracks();
        return;
    case 0x40000376u:
        if (c.Has(8)) s->valueA = c.Word(4);
        return;
    case 0x40000279u: {  // Add Track
        if (!c.Has(5) || s->tracks.Count() >= kZWCommitListCap) return;
        ZWSequenceTrack* t = s->tracks.PushBack();
        if (!t) return;
        t->letter = FieldText(c, 4, c.size - 4).c_str()[0];
        t->target = -1;
        return;
    }
    case 0x4000027au:
        if (ZWSequenceTrack* t = Track(s, c.Word(4)); t && c.Has(92)) EditTrack(*t, c);
        return;
    case 0x4000027bu:
        if (ZWSequenceTrack* t = Track(s, c.Word(4))) {
            FreeKeys(*t);
            s->tracks.RemoveAt(int32_t(c.Word(4)));
        }
        return;
    case 0x40000285u: {
        ZWSequenceTrack *a = Track(s, c.Word(4)), *b = Track(s, c.Word(8));
        if (a && b && c.Has(12)) SwapTracks(*a, *b);
        return;
    }
    default:
        if (ZWSequenceTrack* t = Track(s, c.Word(4)); t && c.Has(12)) KeyKinds(*t, c, kind);
        return;
    }
}
