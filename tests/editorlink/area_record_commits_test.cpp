#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "camera/sequence/game_keys.h"
#include "editorlink/commit_chain.h"
#include "editorlink/commits/commit_builder.h"
#include "editorlink/game_data_commits.h"
#include "editorlink/logic_commits.h"
#include "editorlink/rect_commits.h"
#include "game/acts.h"
#include "world/game_map.h"
#include "world/graphs/graph_elements.h"
#include "world/graphs/graph_types.h"
#include "world/sections/demo_act.h"
#include "world/sections/graph_elements.h"
#include "world/sections/map_data.h"
#include "world/sections/map_data_store.h"
#include "world/sections/word_stream.h"
#include "world/streaming/preset_runtime.h"
#include "world/uid_table.h"

namespace {

uint32_t Bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}
float Float(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// The demo act's sequences, graph-script elements (2050-2056, 2150-2157), map material 1 and damage preset 0
// edited through the chain with the builder's bytes; the records these tests add take uids 2680-2699.
class AreaRecordCommits : public ::testing::Test {
protected:
    void SetUp() override {
        map.reset(new QenMap);
        MapLoadActivating = 1;
        const std::vector<uint8_t> act = ZWMakeDemoActFile();
        ASSERT_EQ(ZWLoadActData(*map, act.data(), act.size()).code, kZWMapDataOk);
        MapLoadActivating = 0;
        map->SelectArea(0);
        SetCommitPlayArea(0);
    }
    void TearDown() override {
        ResetPresetRuntime();
        g_PauseSequence = nullptr;
        SetCommitPlayArea(-2);
        map->ClearContents();
    }
    // Every kind of these families is taken by its applier or the game data, never reported; the area stays.
    void Apply(const ZWMessage& m) {
        ResetCommitFallbackReports();
        ASSERT_EQ(ApplyCommitMessage(*map, m.data(), m.size()), 1);
        EXPECT_EQ(CommitFallbackReports(), 0) << std::hex << LoadLE32(m.data());
        EXPECT_EQ(map->GetCurrentArea(), 0);
    }
    static ZWMessage Cut(const ZWMessage& m, uint32_t bytes) {
        ZWMessage out(m.begin(), m.begin() + 8 + bytes);
        StoreLE32(out.data() + 4, bytes);
        return out;
    }
    ZWSequence* Sequence(uint32_t uid) {
        return static_cast<ZWSequence*>(
            map->m_sequences[0].At(map->FindIndexByUid(kUidSequence, uid), sizeof(ZWSequence)));
    }
    GSGraph& Graph() { return *GSMapAreaGraph(*map, 0); }
    size_t ElementCount() { return size_t(Graph().recordCount); }
    GSElement* Element(uint32_t uid) {
        const int i = map->FindIndexByUid(kUidGraphElement, uid);
        return i >= 0 && size_t(i) < ElementCount() && Graph().elements[size_t(i)].uid == uid ? &Graph().elements[size_t(i)]
                                                                                             : nullptr;
    }
    // An element's links as stored: target, then the four link bytes as one word.
    static std::vector<uint32_t> Links(const GSElement* e) {
        std::vector<uint32_t> out;
        for (int k = 0; e && k < e->linkCount; ++k) out.insert(out.end(), {e->links[k].targetUid, LoadLE32(e->links[k].bytes)});
        return out;
    }
    std::unique_ptr<QenMap> map;
};

ZWMessage AddSequence(uint32_t uid, const char* name) { return CommitNamed(0x40000276u, 0, {}, name, 64, {uid}); }
// Edit Track: letter, type byte, W0-W2, flag, F3, F4 (100 bytes).
ZWMessage EditTrack(uint32_t uid, uint32_t track, const char* letter, uint32_t type, uint32_t w0, uint32_t flag,
                    float f3, float f4) {
    return CommitNamed(0x4000027au, 0, {uid, track}, letter, 64, {type, w0, w0 + 1, w0 + 2, flag, Bits(f3), Bits(f4)});
}
// Edit Key: kind, times, the 240-byte key data field (its first bytes 1, 2, 3 ...) and the flags word.
ZWMessage EditKey(uint32_t uid, uint32_t track, uint32_t key, uint32_t kind, float time, uint32_t flags) {
    ZWMessageWriter w(CommitId(0x4000027du, 0));
    w.U32(uid).U32(track).U32(key).U32(kind).F32(time).F32(time + 1);
    std::vector<uint8_t> data(240);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i + 1);
    w.Bytes(data.data(), data.size());
    return w.U32(flags).Frame();
}

TEST_F(AreaRecordCommits, TheChainHasAnApplierAtEveryPosition) {
    for (int position = 1; position <= kZWCommitChainLength; ++position)
        EXPECT_NE(GetCommitApplier(position), nullptr) << position;
}

TEST_F(AreaRecordCommits, SequencesAddRenameAndDeleteReindexTheirTable) {
    const int before = map->m_sequences[0].Count();
    Apply(AddSequence(2680, "Alarm"));
    Apply(AddSequence(2681, "Bridge"));
    Apply(AddSequence(2682, "Cargo"));
    Apply(AddSequence(2681, "Twice"));               // a uid in use: nothing
    Apply(Cut(AddSequence(2683, "Short"), 66));       // no uid word: nothing
    ASSERT_EQ(map->m_sequences[0].Count(), before + 3);
    ASSERT_NE(Sequence(2680), nullptr);
    EXPECT_STREQ(Sequence(2680)->name, "Alarm");
    EXPECT_EQ(Sequence(2680)->state.waitCondition, -1);
    const std::string longName(80, 'n');
    Apply(CommitNamed(0x40000277u, 0, {2682}, longName.c_str(), 80));
    EXPECT_EQ(std::string(Sequence(2682)->name), std::string(63, 'n'));
    Apply(CommitWords(0x40000376u, 0, {2681, 3}));
    EXPECT_EQ(Sequence(2681)->valueA, 3u);
    Apply(CommitWords(0x40000376u, 0, {2699, 3}));  // no such sequence: consumed
    // Deleting the first of the three leaves the others one place down, and their uids find them there; the
    // registered pause sequence follows its sequence through the moves, and goes with it.
    g_PauseSequence = Sequence(2682);
    Apply(CommitWords(0x40000278u, 0, {2680}));
    EXPECT_EQ(g_PauseSequence, Sequence(2682));
    Apply(AddSequence(2683, "Deck"));
    EXPECT_EQ(g_PauseSequence, Sequence(2682));
    Apply(CommitWords(0x40000278u, 0, {2683}));
    ASSERT_EQ(map->m_sequences[0].Count(), before + 2);
    EXPECT_STREQ(g_PauseSequence->name, std::string(63, 'n').c_str());
    g_PauseSequence = Sequence(2681);
    Apply(CommitWords(0x40000278u, 0, {2681}));
    EXPECT_EQ(g_PauseSequence, nullptr);
    Apply(AddSequence(2681, "Bridge"));
    EXPECT_EQ(map->FindIndexByUid(kUidSequence, 2680), -1);
    EXPECT_EQ(map->FindIndexByUid(kUidSequence, 2682), before);
    EXPECT_EQ(map->FindIndexByUid(kUidSequence, 2681), before + 1);
    EXPECT_STREQ(Sequence(2682)->name, std::string(63, 'n').c_str());
}

TEST_F(AreaRecordCommits, TracksTakeTheirEditsAndSwapAllButTheirLoops) {
    Apply(AddSequence(2684, "Tracks"));
    Apply(CommitNamed(0x40000279u, 0, {2684}, "Camera", 8));
    Apply(CommitNamed(0x40000279u, 0, {2684}, "Light", 8));
    ZWSequence* s = Sequence(2684);
    ASSERT_EQ(s->tracks.Count(), 2);
    EXPECT_EQ(s->tracks.At(0)->letter, 'C');
    EXPECT_EQ(s->tracks.At(1)->type, 0u);
    Apply(EditTrack(2684, 0, "Obj", 3, 10, 1, 0.5f, 2.0f));
    Apply(Cut(EditTrack(2684, 1, "Snd", 4, 20, 0, 7.0f, 8.0f), 96));  // 96 bytes: F3 and F4 stay
    Apply(EditTrack(2684, 2, "X", 5, 30, 1, 1, 1));                    // no track 2: nothing
    const ZWSequenceTrack &a = *s->tracks.At(0), &b = *s->tracks.At(1);
    EXPECT_EQ(a.letter, 'O');
    EXPECT_EQ(a.type, 3u);
    EXPECT_EQ(a.targetUid, 10u);
    EXPECT_EQ(a.lightMask, 12u);
    EXPECT_EQ(a.flags & kZWTrackMuted, 1u);
    EXPECT_EQ(a.loopLength, 2.0f);
    EXPECT_EQ(b.type, 4u);
    EXPECT_EQ(b.loopStart, 0.0f);
    Apply(CommitWords(0x4000027cu, 0, {2684, 0, Bits(1.5f)}));  // a key on track 0
    // Swap: everything but the loop values moves; swapping a track with itself or past the list changes nothing.
    Apply(CommitWords(0x40000285u, 0, {2684, 0, 1}));
    EXPECT_EQ(a.letter, 'S');
    EXPECT_EQ(a.type, 4u);
    EXPECT_EQ(a.flags & kZWTrackMuted, 0u);
    EXPECT_EQ(a.keys.Count(), 0);
    EXPECT_EQ(a.loopStart, 0.5f);
    EXPECT_EQ(b.letter, 'O');
    EXPECT_EQ(b.keys.Count(), 1);
    EXPECT_EQ(b.loopStart, 0.0f);
    Apply(CommitWords(0x40000285u, 0, {2684, 1, 1}));
    Apply(CommitWords(0x40000285u, 0, {2684, 1, 2}));
    EXPECT_EQ(b.letter, 'O');
    EXPECT_EQ(a.letter, 'S');
    // Deleting track 0 moves track 1 (with its key) down.
    Apply(CommitWords(0x4000027bu, 0, {2684, 0}));
    ASSERT_EQ(s->tracks.Count(), 1);
    EXPECT_EQ(s->tracks.At(0)->letter, 'O');
    EXPECT_EQ(s->tracks.At(0)->keys.Count(), 1);
    // Clear frees every track.
    Apply(CommitWords(0x400002ebu, 0, {2684}));
    EXPECT_EQ(s->tracks.Count(), 0);
}

TEST_F(AreaRecordCommits, KeysTakeTheDataTheirDescriptorSizes) {
    Apply(AddSequence(2685, "Keys"));
    Apply(CommitNamed(0x40000279u, 0, {2685}, "C", 8));
    Apply(EditTrack(2685, 0, "C", 1, 0, 0, 0, 0));  // a camera track: kind 0 ("Activate") has 16 bytes
    Apply(CommitWords(0x4000027cu, 0, {2685, 0, Bits(2.0f)}));
    Apply(CommitWords(0x4000027cu, 0, {2685, 0, Bits(3.0f)}));
    ZWSequenceTrack& t = *Sequence(2685)->tracks.At(0);
    ASSERT_EQ(t.keys.Count(), 2);
    EXPECT_EQ(t.keys.At(0)->start, 2.0f);
    EXPECT_EQ(t.keys.At(0)->end, 2.0f);
    // Edit Key Time keeps the data empty; Edit Key copies the descriptor's 16 bytes and bit 1 of the flags word.
    Apply(CommitWords(0x40000284u, 0, {2685, 0, 0, 7, Bits(4.0f), Bits(5.0f)}));
    EXPECT_EQ(t.keys.At(0)->kind, 7);
    EXPECT_EQ(t.keys.At(0)->end, 5.0f);
    EXPECT_EQ(t.keys.At(0)->data, nullptr);
    Apply(EditKey(2685, 0, 1, 0, 6.0f, 0x3));
    ZWSequenceKey& k = *t.keys.At(1);
    ASSERT_EQ(k.size, ZWSequenceKeySize(1, 0));
    ASSERT_NE(k.data, nullptr);
    EXPECT_EQ(k.data[0], 1);
    EXPECT_EQ(k.data[15], 16);
    EXPECT_EQ(k.flags & kZWKeyDisabled, kZWKeyDisabled);
    EXPECT_EQ(k.end, 7.0f);
    // A short Edit Key changes nothing; a kind outside its type's list, or a track type past 11, stores no data.
    Apply(Cut(EditKey(2685, 0, 1, 0, 9.0f, 0), 260));
    EXPECT_EQ(k.start, 6.0f);
    Apply(EditKey(2685, 0, 1, 200, 6.0f, 0));
    EXPECT_EQ(k.data, nullptr);
    EXPECT_EQ(k.size, 0u);
    Apply(EditKey(2685, 0, 1, 0, 6.0f, 0));
    ASSERT_NE(k.data, nullptr);
    Apply(EditTrack(2685, 0, "C", 12, 0, 0, 0, 0));
    Apply(EditKey(2685, 0, 1, 0, 6.0f, 0));
    EXPECT_EQ(k.data, nullptr);
    EXPECT_EQ(k.flags & kZWKeyDisabled, 0);
    // A key whose data names a file (a Game track's movie, kind 0) takes only a data-folder name.
    Apply(EditTrack(2685, 0, "G", 10, 0, 0, 0, 0));
    auto movie = [&](const char* file) {
        ZWMessage m = EditKey(2685, 0, 1, 0, 8.0f, 0);
        std::memset(m.data() + 8 + 24, 0, 240);
        std::memcpy(m.data() + 8 + 24, file, std::strlen(file));
        return m;
    };
    Apply(movie("../../etc/intro"));
    Apply(movie("/tmp/intro"));
    EXPECT_EQ(k.start, 6.0f);
    Apply(movie("fmv\\intro"));
    EXPECT_EQ(k.start, 8.0f);
    ASSERT_NE(k.data, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(k.data), "fmv\\intro");
    // Keys outside the list change nothing; a delete moves the later keys down.
    Apply(CommitWords(0x4000027eu, 0, {2685, 0, 2}));
    Apply(CommitWords(0x4000027eu, 0, {2685, 0, 0}));
    ASSERT_EQ(t.keys.Count(), 1);
    EXPECT_EQ(t.keys.At(0)->start, 8.0f);
}

TEST_F(AreaRecordCommits, GraphElementTypesAndTheirBlocks) {
    InitParamTypeSizes();
    struct Case {
        uint32_t uid, code, type;
    } cases[] = {
        {2686, 0x10000u | 65u, 65}, {2687, 0x21u, 129}, {2688, 0x92u, 0}, {2689, 0x10000u | 131u, 0},
    };
    for (const Case& c : cases) {
        Apply(CommitWords(0x40000327u, 0, {c.uid, 0, 0, 0xFFFFFFFFu, c.code, 77}));
        const GSElement* e = Element(c.uid);
        ASSERT_NE(e, nullptr) << c.uid;
        EXPECT_EQ(uint32_t(e->kind), c.type) << c.uid;
        EXPECT_EQ(e->flags, kGSStoredFlags) << c.uid;
        EXPECT_EQ(e->rectUid, 77u) << c.uid;
        EXPECT_EQ(e->paramSize, GSGetKindBlockSize(int(c.type))) << c.uid;
    }
    const size_t count = ElementCount();
    Apply(CommitWords(0x40000327u, 0, {0x9998, 0, 0, 0, 0x21, 0}));       // the ignored uid
    Apply(Cut(CommitWords(0x40000327u, 0, {2690, 0, 0, 0, 0x21, 0}), 20));  // short
    EXPECT_EQ(ElementCount(), count);
    // Set data without the marker: more than the block grows it to the data's length.
    const uint32_t size = GSGetKindBlockSize(129);
    std::vector<uint8_t> bytes(size + 8, 0xAB);
    Apply(ZWMessageWriter(CommitId(0x4000032du, 0)).U32(2687).Bytes(bytes.data(), bytes.size()).Frame());
    EXPECT_EQ(Element(2687)->paramSize, size + 8);
    EXPECT_EQ(Element(2687)->blockFormat, 0u);
    // Less data, still past the type's size: the block is taken anew at the new length, none of the old bytes kept.
    std::vector<uint8_t> fewer(size + 4, 0xCD);
    Apply(ZWMessageWriter(CommitId(0x4000032du, 0)).U32(2687).Bytes(fewer.data(), fewer.size()).Frame());
    EXPECT_EQ(Element(2687)->paramSize, size + 4);
    EXPECT_EQ(Element(2687)->storedSize, size + 4);
    EXPECT_EQ(Element(2687)->params[size + 3], 0xCD);
    // An update of the same type keeps the data; another type gives a zeroed block of its size.
    Apply(CommitWords(0x40000328u, 0, {2687, 0, 0, 8, 0x21, 5}));
    EXPECT_EQ(Element(2687)->paramSize, size + 4);
    EXPECT_EQ(Element(2687)->params[0], 0xCD);
    Apply(CommitWords(0x40000328u, 0, {2687, 0, 0, 8, 0x10000u | 65u, 5}));
    EXPECT_EQ(Element(2687)->paramSize, GSGetKindBlockSize(65));
    EXPECT_EQ(Element(2687)->params[0], 0);
    // With the marker and a positive mode: a length word, the data cut to the block; a length the payload does
    // not hold (or a negative one) changes nothing.
    const uint32_t block = Element(2687)->paramSize;
    std::vector<uint8_t> data(block + 16, 0x5C);
    auto marked = [&](int32_t length, size_t n) {
        return ZWMessageWriter(CommitId(0x4000032du, 0)).U32(2687).U32(0x78115038u).U32(2).U32(uint32_t(length))
            .Bytes(data.data(), n).Frame();
    };
    Apply(marked(int32_t(block) + 16, block + 16));
    EXPECT_EQ(Element(2687)->paramSize, block);
    EXPECT_EQ(Element(2687)->params[block - 1], 0x5C);
    EXPECT_EQ(Element(2687)->blockFormat, 2u);
    std::fill(data.begin(), data.end(), 0x11);
    Apply(marked(64, 32));
    Apply(marked(-4, 32));
    EXPECT_EQ(Element(2687)->params[0], 0x5C);
    // Links: added, updated by target, deleted by index.
    Apply(CommitWords(0x4000032bu, 0, {2686, 2687, 0x04030201u}));
    Apply(CommitWords(0x4000032bu, 0, {2686, 2688, 0x01u}));
    Apply(CommitWords(0x4000032eu, 0, {2686, 2688, 0x02u}));
    Apply(CommitWords(0x4000032eu, 0, {2686, 2699, 0x03u}));  // no link to 2699: nothing
    EXPECT_EQ(Links(Element(2686)), (std::vector<uint32_t>{2687, 0x04030201u, 2688, 0x02u}));
    Apply(CommitWords(0x4000032cu, 0, {2686, 2}));
    Apply(CommitWords(0x4000032cu, 0, {2686, 0}));
    EXPECT_EQ(Links(Element(2686)), (std::vector<uint32_t>{2688, 0x02u}));
    Apply(CommitWords(0x4000032au, 0, {2686, 1, 2}));  // the description is not kept
    // The section written now holds the edited elements.
    ZWWordWriter sizing;
    ZWWriteAreaGraphElements(sizing, *map, 0, false);
    std::vector<uint8_t> section(sizing.Size());
    ZWWordWriter w(section.data(), section.size());
    ZWWriteAreaGraphElements(w, *map, 0, false);
    ASSERT_GE(section.size(), 4u);
    EXPECT_EQ(LoadLE32(section.data()), uint32_t(ElementCount()));
}

TEST_F(AreaRecordCommits, DeletingAnElementMovesTheLastIntoItsSlot) {
    for (uint32_t uid : {2691u, 2692u, 2693u}) Apply(CommitWords(0x40000327u, 0, {uid, 0, 0, 0, 0x21, 0}));
    const int first = map->FindIndexByUid(kUidGraphElement, 2691);
    const int last = int(ElementCount()) - 1;
    ASSERT_EQ(map->FindIndexByUid(kUidGraphElement, 2693), last);
    Apply(CommitWords(0x40000329u, 0, {2691}));
    EXPECT_EQ(map->FindIndexByUid(kUidGraphElement, 2691), -1);
    EXPECT_EQ(map->FindIndexByUid(kUidGraphElement, 2693), first);
    EXPECT_EQ(Graph().elements[size_t(first)].uid, 2693u);
    EXPECT_EQ(map->FindIndexByUid(kUidGraphElement, 2692), first + 1);
    EXPECT_EQ(int(ElementCount()), last);
    // The demo's own elements are still found where they are.
    ASSERT_NE(Element(2050), nullptr);
    EXPECT_EQ(Element(2050)->kind, 5);
}

// Add Decal Template: key, name, textures, diffuse rate, count and five 32-byte blocks (U start, U end, V start,
// V end, size x, y, z, key).
ZWMessage AddTemplate(int area, uint32_t key, uint32_t count) {
    ZWMessageWriter w(CommitId(0x4000030cu, area));
    w.U32(key);
    Name32(w, "scorch");
    w.U32(11).U32(12).U32(13).U32(0).F32(0.25f).U32(count);
    for (uint32_t k = 0; k < 5; ++k)
        w.F32(0.1f * float(k)).F32(0.5f).F32(0.2f).F32(0.6f).F32(10.0f + float(k)).F32(20).F32(30).U32(100 + k);
    return w.Frame();
}

TEST_F(AreaRecordCommits, DecalTemplatesAndTheirSubTemplates) {
    const int before = map->m_decalTemplates.Count();
    Apply(AddTemplate(-1, 2694, 2));
    Apply(AddTemplate(-1, 2695, 6));              // more than five sub-templates: nothing
    Apply(Cut(AddTemplate(-1, 2696, 2), 216));     // short: nothing
    Apply(AddTemplate(-1, 1, 2));                  // a key in use: nothing
    Apply(AddTemplate(5, 2697, 1));                // a template commit naming an area: nothing
    ASSERT_EQ(map->m_decalTemplates.Count(), before + 1);
    ZWMapMaterial* m = map->m_decalTemplates.At(map->FindDecalTemplate(2694));
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->name, "scorch");
    EXPECT_EQ(m->textures[2], 13);
    EXPECT_EQ(Float(m->fades[0]), 0.25f);
    EXPECT_EQ(m->level, 2u);
    EXPECT_EQ(m->valueE[4], 104u);  // every block stored, two counted
    EXPECT_EQ(Float(m->rangeC[1]), 0.5f);
    EXPECT_EQ(Float(m->rangeB[1]), 0.2f);
    EXPECT_EQ(m->halfExtents[3][0], 13.0f);
    // Sub-templates: the third takes the defaults; the sixth is refused; the last one is never removed.
    Apply(CommitWords(0x40000313u, -1, {2694, 555}));
    ASSERT_EQ(m->level, 3u);
    EXPECT_EQ(m->valueE[2], 555u);
    EXPECT_EQ(Float(m->rangeA[2]), 0.0f);
    EXPECT_EQ(Float(m->rangeD[2]), 1.0f);
    EXPECT_EQ(m->halfExtents[2][1], 2.0f);
    EXPECT_EQ(m->halfExtents[2][3], 0.0f);
    Apply(CommitWords(0x40000313u, -1, {2694, 556}));
    Apply(CommitWords(0x40000313u, -1, {2694, 557}));
    Apply(CommitWords(0x40000313u, -1, {2694, 558}));
    EXPECT_EQ(m->level, 5u);
    Apply(CommitWords(0x40000315u, -1, {2694, 556, Bits(0.75f)}));
    Apply(CommitWords(0x4000031bu, -1, {2694, 556, Bits(9.0f)}));
    Apply(CommitWords(0x40000316u, -1, {2694, 999, Bits(0.75f)}));  // no such sub-template
    EXPECT_EQ(Float(m->rangeA[3]), 0.75f);
    EXPECT_EQ(m->halfExtents[3][2], 9.0f);
    Apply(CommitWords(0x40000314u, -1, {2694, 100}));  // the first goes, the later ones move down
    EXPECT_EQ(m->level, 4u);
    EXPECT_EQ(m->valueE[0], 101u);
    EXPECT_EQ(m->valueE[2], 556u);
    EXPECT_EQ(Float(m->rangeA[2]), 0.75f);
    for (uint32_t key : {101u, 555u, 556u, 557u}) Apply(CommitWords(0x40000314u, -1, {2694, key}));
    EXPECT_EQ(m->level, 1u);
    EXPECT_EQ(m->valueE[0], 557u);
    // The single words; Death Type changes nothing.
    Apply(CommitNamed(0x4000030fu, -1, {2694}, "soot_with_a_name_longer_than_its_field", 40));
    Apply(CommitWords(0x40000311u, -1, {2694, 22}));
    Apply(CommitWords(0x400003cbu, -1, {2694, Bits(0.5f)}));
    Apply(CommitWords(0x40000378u, -1, {2694, 1}));
    Apply(CommitWords(0x40000307u, -1, {2694, 9}));
    EXPECT_STREQ(m->name, "soot_with_a_name_longer_than_it");
    EXPECT_EQ(m->textures[1], 22);
    EXPECT_EQ(Float(m->fades[1]), 0.5f);
    EXPECT_EQ(m->fades[2], 1u);
    Apply(CommitWords(0x4000030eu, -1, {1}));
    EXPECT_EQ(map->m_decalTemplates.Count(), before);
    EXPECT_EQ(map->FindDecalTemplate(1), -1);
    EXPECT_GE(map->FindDecalTemplate(2694), 0);
}

ZWMessage Decal(uint32_t kind, int area, uint32_t index, uint32_t first) {
    ZWMessageWriter w(CommitId(kind, area));
    w.U32(index);
    if (kind == 0x4000031eu) w.U32(0);
    for (uint32_t k = 0; k < 18; ++k) w.U32(k == 0 ? 0 : first + k);
    return w.Frame();
}

TEST_F(AreaRecordCommits, PlacedDecalsOfEachArea) {
    for (uint32_t first : {100u, 200u, 300u}) Apply(Decal(0x4000031cu, 0, 0, first));
    Apply(Cut(Decal(0x4000031cu, 0, 0, 400), 72));  // short: nothing
    KLTArrayOf<ZWAreaLink>& decals = map->m_placedDecals[0];
    ASSERT_EQ(decals.Count(), 3);
    EXPECT_EQ(decals.At(2)->words[3], 303u);
    EXPECT_EQ(decals.At(2)->words[17], 317u);
    Apply(Decal(0x4000031eu, 0, 1, 500));
    Apply(Decal(0x4000031eu, 0, 3, 600));  // outside the list
    EXPECT_EQ(decals.At(1)->words[5], 505u);
    // Area 1's list is its own.
    const ZWMessage other = Decal(0x4000031cu, 1, 0, 700);
    ASSERT_EQ(ApplyCommitMessage(*map, other.data(), other.size()), 1);
    EXPECT_EQ(map->m_placedDecals[1].Count(), 1);
    for (uint32_t index : {0xFFFFFFFFu, 3u, 0u}) Apply(CommitWords(0x4000031du, 0, {index}));
    ASSERT_EQ(decals.Count(), 2);
    EXPECT_EQ(decals.At(0)->words[5], 505u);
    EXPECT_EQ(decals.At(1)->words[5], 305u);
    EXPECT_EQ(map->m_placedDecals[1].Count(), 1);
    // The decals on a content item go with it; one on a connected-content item of that uid stays.
    decals.At(0)->words[3] = 2001;
    decals.At(1)->words[0] = 7, decals.At(1)->words[3] = 2001;
    Apply(CommitDeleteContent(0, 2001));
    ASSERT_EQ(decals.Count(), 1);
    EXPECT_EQ(decals.At(0)->words[0], 7u);
}

// Note added / updated: position, kind, words A, D, E, B, C, F, uid, text.
ZWMessage Note(uint32_t kind, const Vec4& at, uint32_t noteKind, uint32_t word, uint32_t uid, const char* text) {
    ZWMessageWriter w(CommitId(kind, 0));
    w.Vec(at).U32(noteKind);
    for (uint32_t k = 0; k < 6; ++k) w.U32(word + k);
    w.U32(uid);
    if (text) w.Bytes(text, std::strlen(text) + 1);
    return w.Frame();
}
ZWMessage Icon(uint32_t uid, uint32_t op, uint32_t type, const char* text) {
    ZWMessageWriter w(CommitId(0x40000404u, 0));
    w.U32(uid).U32(op).U32(type).F32(10).F32(20).F32(-30).U32(text ? 1 : 0);
    if (text) w.Bytes(text, std::strlen(text) + 1);
    return w.Frame();
}

TEST_F(AreaRecordCommits, NotesAreUpdatedByKindAndPlace) {
    Apply(Note(0x40000252u, {100, 100, 0, 0}, 3, 10, 2680, "first"));
    Apply(Note(0x40000252u, {100, 100, 0, 0}, 3, 10, 2681, "second"));
    Apply(Note(0x40000252u, {400, 100, 0, 0}, 3, 10, 2682, nullptr));  // 48 bytes: no text
    Apply(Note(0x40000252u, {400, 100, 0, 0}, 3, 10, 2682, "again"));   // a uid in use
    KLTArrayOf<ZWNote>& notes = map->m_editorNotes[0];
    ASSERT_EQ(notes.Count(), 3);
    EXPECT_EQ(notes.At(2)->text, nullptr);
    EXPECT_EQ(notes.At(0)->wordA, 10u);
    EXPECT_EQ(notes.At(0)->wordD, 11u);
    EXPECT_EQ(notes.At(0)->wordF, 15u);
    EXPECT_EQ(map->FindIndexByUid(kUidNote, 2681), 1);
    // 0.5 away and of the same kind: both notes there are rewritten; 1.5 away or another kind: left alone.
    Apply(Note(0x40000253u, {100.5f, 100, 0, 0}, 3, 50, 0, "moved"));
    Apply(Note(0x40000253u, {401.5f, 100, 0, 0}, 3, 60, 0, "far"));
    Apply(Note(0x40000253u, {400, 100, 0, 0}, 4, 70, 0, "kind"));
    EXPECT_STREQ(notes.At(0)->text, "moved");
    EXPECT_STREQ(notes.At(1)->text, "moved");
    EXPECT_EQ(notes.At(1)->position.x, 100.5f);
    EXPECT_EQ(notes.At(1)->wordC, 54u);
    EXPECT_EQ(notes.At(1)->uid, 2681u);
    EXPECT_EQ(notes.At(2)->text, nullptr);
    EXPECT_EQ(notes.At(2)->wordA, 10u);
}

TEST_F(AreaRecordCommits, IconsShareTheNotesTableWithoutMovingTheirEntries) {
    Apply(Note(0x40000252u, {0, 0, 0, 0}, 1, 0, 2683, "note"));
    Apply(Note(0x40000252u, {0, 0, 0, 0}, 1, 0, 2684, "note"));
    const uint32_t counter = g_ContentUidCounter;
    Apply(Icon(0, 1, 7, "fresh"));
    Apply(Icon(2685, 1, 8, nullptr));
    Apply(Icon(2686, 1, 9, "third"));
    auto* icons = static_cast<KLTArrayOf<ZWIcon>*>(&map->m_notes[0]);
    ASSERT_EQ(icons->Count(), 3);
    const uint32_t fresh = icons->At(0)->uid;
    EXPECT_EQ(fresh, g_ContentUidBase | counter);
    EXPECT_EQ(map->FindIndexByUid(kUidNote, fresh), 0);
    EXPECT_STREQ(icons->At(0)->text, "fresh");
    EXPECT_EQ(icons->At(0)->position.w, 0.0f);
    EXPECT_EQ(icons->At(1)->text, nullptr);
    Apply(Icon(2685, 2, 12, "named"));
    EXPECT_EQ(icons->At(1)->value, 12u);
    EXPECT_STREQ(icons->At(1)->text, "named");
    Apply(Icon(2699, 2, 12, "none"));  // no such icon
    Apply(Icon(2685, 4, 12, "op"));    // no such operation
    // Deleting the first icon moves the later icons' entries down and leaves the notes' where they were.
    Apply(Icon(fresh, 3, 0, nullptr));
    ASSERT_EQ(icons->Count(), 2);
    EXPECT_EQ(map->FindIndexByUid(kUidNote, fresh), -1);
    EXPECT_EQ(map->FindIndexByUid(kUidNote, 2685), 0);
    EXPECT_EQ(map->FindIndexByUid(kUidNote, 2686), 1);
    EXPECT_EQ(map->FindIndexByUid(kUidNote, 2684), 1);
    Apply(Icon(2686, 2, 13, nullptr));
    EXPECT_EQ(icons->At(1)->value, 13u);
    EXPECT_EQ(icons->At(1)->text, nullptr);
}

TEST_F(AreaRecordCommits, LightmapEntriesByUid) {
    auto entry = [](uint32_t uid, uint32_t op, uint32_t bytes) {
        return Cut(CommitWords(0x40000405u, 0, {uid, op, 5, Bits(0.5f), 1, 2, 3, 0x10007, 0x20008, Bits(4), Bits(6)}),
                   bytes);
    };
    Apply(entry(2687, 0, 36));
    Apply(entry(2688, 0, 44));
    Apply(entry(2689, 0, 28));
    Apply(entry(2690, 0, 24));  // short: nothing
    Apply(entry(2690, 2, 44));  // no such operation
    KLTArrayOf<ZWLightmapInfo>& list = map->m_lightmapInfo[0];
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.At(0)->halves[0], 7u);
    EXPECT_EQ(list.At(0)->halves[1], 8u);
    EXPECT_EQ(list.At(0)->x, 0.0f);
    EXPECT_EQ(list.At(0)->y, 1.0f);
    EXPECT_EQ(list.At(1)->x, 4.0f);
    EXPECT_EQ(list.At(1)->y, 6.0f);
    EXPECT_EQ(list.At(2)->halves[0], 0u);
    EXPECT_EQ(list.At(2)->words[2], 3u);
    Apply(CommitWords(0x40000405u, 0, {2687, 0, 9}));  // a set too short for its words
    EXPECT_EQ(list.At(0)->word, 5u);
    Apply(entry(2687, 1, 8));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.At(0)->uid, 2688u);
}

ZWMessage Preset(std::initializer_list<uint32_t> words) { return CommitWords(0x40000407u, -1, words); }

TEST_F(AreaRecordCommits, DamagePresetsGrowTheirTableAndStages) {
    ASSERT_EQ(map->m_presets.size(), 1u);
    ZWMessageWriter add(CommitId(0x40000407u, -1));
    add.U32(2).U32(0).U32(5).Bytes("Glass", 5);
    Apply(add.Frame());
    ASSERT_EQ(map->m_presets.size(), 3u);
    EXPECT_EQ(map->m_presets[2].name, "Glass");
    ZWMessageWriter longer(CommitId(0x40000407u, -1));
    longer.U32(1).U32(0).U32(64).Bytes("Metal", 5);  // a name length past the payload
    Apply(longer.Frame());
    Apply(Preset({uint32_t(kGameDataListCap), 0, 0}));  // past the cap
    EXPECT_EQ(map->m_presets.size(), 3u);
    EXPECT_TRUE(map->m_presets[1].name.empty());
    // Templates: a shorter list than the one there changes nothing; a count the payload lacks neither.
    ZWPreset& p = map->m_presets[2];
    Apply(Preset({2, 2, 2, 5, 2001, 7, 3001}));
    Apply(Preset({2, 2, 1, 5, 2001}));
    Apply(Preset({2, 2, 3, 5, 2001, 7, 3001}));
    ASSERT_EQ(p.slots.size(), 2u);
    EXPECT_EQ(p.slots[1].key, 3001u);
    // Stages: the stage key's upper half the stage, the lower half the place in its chain.
    Apply(Preset({2, 3, 0x00010000u, 2, Bits(40.0f)}));
    ASSERT_EQ(p.events.size(), 2u);
    EXPECT_EQ(p.events[1].kind, 2);
    EXPECT_EQ(p.events[1].value1, 40.0f);
    EXPECT_EQ(p.events[1].actions.size(), 2u);
    Apply(Preset({2, 9, 0x00010001u, 1, Bits(5.0f), 6, 7}));
    Apply(Preset({2, 9, 0x00010003u, 1, Bits(5.0f), 6, 7}));  // two past the chain's end: nothing
    ASSERT_NE(p.GetEvent(0x00010001u), nullptr);
    EXPECT_EQ(p.GetEvent(0x00010001u)->value3, 7u);
    EXPECT_EQ(p.GetEvent(0x00010002u), nullptr);
    Apply(Preset({2, 5, 0x00010000u, 1, 21, 22}));
    Apply(Preset({2, 5, 0x00010000u, 2, 31, 32}));  // event index past the events
    Apply(Preset({2, 10, 0x00010001u, 0, 41, 42, 43}));
    Apply(Preset({2, 6, 0x00010000u, 3, Bits(60.0f)}));
    EXPECT_EQ(p.events[1].actions[1].param1, 22u);
    EXPECT_EQ(p.GetEvent(0x00010001u)->actions[0].param2, 43u);
    EXPECT_EQ(p.events[1].kind, 3);
    EXPECT_EQ(p.events[1].value1, 60.0f);
    // The demo preset's start queues its follow-up event, which points into its stages: a stage edit drops it.
    StartCurrentAreaContent(*map);
    ASSERT_EQ(GetPendingPresetEventCount(), 1);
    Apply(Preset({0, 4, 0x00000001u}));
    EXPECT_EQ(GetPendingPresetEventCount(), 0);
    // Delete Stage: s and k each within their bounds; the last stage's chain of one link keeps its head.
    Apply(Preset({2, 4, 0x00020000u}));
    Apply(Preset({2, 4, 0x00010002u}));
    EXPECT_EQ(p.events[1].ChainLength(), 2);
    Apply(Preset({2, 4, 0x00010001u}));
    EXPECT_EQ(p.events[1].ChainLength(), 1);
    EXPECT_EQ(p.events[1].kind, 3);
    Apply(Preset({2, 4, 0x00000000u}));
    ASSERT_EQ(p.events.size(), 1u);
    EXPECT_EQ(p.events[0].kind, 3);
    Apply(Preset({2, 7, 1, 5, 2001}));  // Rescan: consumed
    Apply(Preset({2, 11, 0}));          // no such operation
}

TEST_F(AreaRecordCommits, DeletingAPresetLowersItsReferences) {
    ZWMessageWriter add(CommitId(0x40000407u, -1));
    add.U32(1).U32(0).U32(4).Bytes("Wood", 4);
    Apply(add.Frame());
    ZWPresetRef* ref = map->m_presetRefs.At(0, 0);
    ASSERT_NE(ref, nullptr);
    ASSERT_EQ(ref->presetIndex, 0);
    ASSERT_EQ(map->m_presetIds.Count(), 1);
    Apply(Preset({5, 1}));  // no preset 5
    EXPECT_EQ(map->m_presets.size(), 2u);
    Apply(Preset({0, 1}));
    ASSERT_EQ(map->m_presets.size(), 1u);
    EXPECT_EQ(map->m_presets[0].name, "Wood");
    EXPECT_EQ(ref->presetIndex, -1);
    EXPECT_EQ(map->m_presetIds.Count(), 0);
    EXPECT_EQ(map->FindIndexByUidAnyArea(kUidPresetId, 7201), -1);
}

}  // namespace
