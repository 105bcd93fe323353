#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "editorlink/commit_chain.h"
#include "editorlink/commits/commit_builder.h"
#include "editorlink/logic_commits.h"
#include "editorlink/rect_commits.h"
#include "game/acts.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "world/uid_table.h"

namespace {

uint32_t LogicCommitsBits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// The demo act's settings (reverb 8100, HDR 8101, AO 8102, water 8103 and fog keyed by rectangle 1 in area 0),
// triggers (4001 without a block, 4002 with flag 2, 4201 with flag 0x4000; 4101 of area 1), zone 8006 and state block 8008 edited
// through the chain with the builder's bytes.
class LogicCommits : public ::testing::Test {
protected:
    void SetUp() override {
        map.reset(new ZWMap);
        MapLoadActivating = 1;
        const std::vector<uint8_t> act = ZWMakeDemoActFile();
        ASSERT_EQ(ZWLoadActData(*map, act.data(), act.size()).code, kZWMapDataOk);
        map->SelectArea(0);
        SetCommitPlayArea(0);
    }
    void TearDown() override {
        SetCommitPlayArea(-2);
        map->ClearContents();
    }
    // Every kind of these families is taken by its applier, never the fallback; the area stays as it was.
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
    ZWRect* Rect(uint32_t uid) { return map->GetRect(map->FindIndexByUid(kUidRect, uid)); }
    AreaTrigger* Trigger(uint32_t uid) { return map->m_triggers.At(0, map->FindIndexByUid(kUidTrigger, uid)); }
    std::unique_ptr<ZWMap> map;
};

ZWMessage Reverb(uint32_t kind, uint32_t uid, uint32_t target, uint32_t first) {
    ZWMessageWriter w(CommitId(kind, 0));
    w.U32(uid).U32(target).U32(0);
    for (uint32_t k = 0; k < 26; ++k) w.U32(first + k);
    return w.Frame();
}

TEST_F(LogicCommits, SettingsDeletesLowerLaterReferencesAndTheirOwnUidTable) {
    Apply(Reverb(0x4000022au, 8901, 2, 100));
    Apply(Reverb(0x4000022au, 8902, 3, 200));
    Apply(Reverb(0x4000022au, 8902, 3, 300));          // a uid in use: nothing
    Apply(Cut(Reverb(0x4000022au, 8903, 3, 0), 112));  // short: nothing
    ASSERT_EQ(map->m_reverbs.count[0], 3);
    EXPECT_EQ(map->m_reverbs.At(0, 2)->words[0], 200u);
    // The same uid in area 1 is a record of its own; deleting area 0's leaves it in its table.
    map->SelectArea(1);
    ZWMessage other = Reverb(0x4000022au, 8901, 2, 500);
    StoreLE32(other.data(), CommitId(0x4000022au, 1));
    ASSERT_EQ(ApplyCommitMessage(*map, other.data(), other.size()), 1);
    const int areaOneIndex = map->FindIndexByUid(kUidReverb, 8901);
    map->SelectArea(0);
    ASSERT_GE(areaOneIndex, 0);
    Rect(1)->reverbIndex = 0, Rect(2)->reverbIndex = 1, Rect(3)->reverbIndex = 2;
    Apply(Reverb(0x4000022bu, 8902, 99, 700));  // an update keeps words 1 and 2
    EXPECT_EQ(map->m_reverbs.At(0, 2)->targetUid, 3u);
    EXPECT_EQ(map->m_reverbs.At(0, 2)->words[25], 725u);
    Apply(CommitWords(0x4000022cu, 0, {8901}));
    EXPECT_EQ(map->m_reverbs.count[0], 2);
    EXPECT_EQ(Rect(1)->reverbIndex, 0);
    EXPECT_EQ(Rect(2)->reverbIndex, -1);  // pointed at the removed entry
    EXPECT_EQ(Rect(3)->reverbIndex, 1);
    EXPECT_EQ(map->FindIndexByUid(kUidReverb, 8901), -1);
    EXPECT_EQ(map->FindIndexByUid(kUidReverb, 8902), 1);
    Apply(Reverb(0x4000022bu, 8902, 0, 900));  // edits the entry that moved, not its old slot
    EXPECT_EQ(map->m_reverbs.At(0, 1)->words[0], 900u);
    map->SelectArea(1);
    EXPECT_EQ(map->FindIndexByUid(kUidReverb, 8901), areaOneIndex);
    map->SelectArea(0);
}

TEST_F(LogicCommits, HdrAoAndWaterAddsUpdatesAndChangedFlags) {
    struct Case {
        const char* what;
        ZWMessage message;
        std::function<bool(ZWMap&)> check;
    };
    ZWMessageWriter hdr(CommitId(0x40000250u, 0));
    hdr.U32(8101).U32(4).U32(1);
    for (int k = 0; k < 9; ++k) hdr.F32(float(k) + 0.5f);
    ZWMessageWriter water(CommitId(0x40000291u, 0));
    water.U32(8950).U32(2);
    for (uint32_t k = 1; k <= 28; ++k) water.U32(k * 10);
    const Case cases[] = {
        {"HDR update sets its words and the changed flag", hdr.Frame(),
         [](ZWMap& m) {
             const ZWHDRSettings* h = m.m_hdrSettings.At(0, m.FindIndexByUid(kUidHDR, 8101));
             return h && h->targetUid == 4 && h->regionWord == 1 && h->values[8] == 8.5f && h->runtime == 1;
         }},
        {"AO update with 0.5 enables", CommitWords(0x400003f6u, 0, {8102, 3, 0, LogicCommitsBits(0.5f)}),
         [](ZWMap& m) {
             const ZWAOSettings* a = m.m_aoSettings.At(0, m.FindIndexByUid(kUidAOSettings, 8102));
             return a && a->word1 == 1 && a->targetUid == 3 && a->word2 == 1;
         }},
        {"AO update with 0.0 disables", CommitWords(0x400003f6u, 0, {8102, 3, 0, LogicCommitsBits(0.0f)}),
         [](ZWMap& m) { return m.m_aoSettings.At(0, m.FindIndexByUid(kUidAOSettings, 8102))->word1 == 0; }},
        {"AO update of uid 0 changes nothing", CommitWords(0x400003f6u, 0, {0, 9, 9, LogicCommitsBits(1.0f)}),
         [](ZWMap& m) { return m.m_aoSettings.At(0, 0)->targetUid == 3; }},
        {"water add copies words 1-28 and the rectangle", water.Frame(),
         [](ZWMap& m) {
             const ZWWaterParams* w = m.m_waterParams.At(0, m.FindIndexByUid(kUidWaterParams, 8950));
             uint32_t word28;
             std::memcpy(&word28, reinterpret_cast<const uint8_t*>(w) + 28 * 4, 4);
             return w && w->rectUid == 2 && word28 == 280u && LogicCommitsBits(w->params1[0]) == 10u;
         }},
        {"water delete lowers the region index", CommitWords(0x40000293u, 0, {8103}),
         // The act's rooms 2 and 3 hold the next two water records (8105, 8106) and the flooded passage the one after
         // (8190); every later index moves down one.
         [](ZWMap& m) {
             return m.FindIndexByUid(kUidWaterParams, 8103) == -1 && m.FindIndexByUid(kUidWaterParams, 8105) == 0 &&
                    m.FindIndexByUid(kUidWaterParams, 8106) == 1 && m.FindIndexByUid(kUidWaterParams, 8190) == 2 &&
                    m.FindIndexByUid(kUidWaterParams, 8950) == 3;
         }},
    };
    for (const Case& c : cases) {
        Apply(c.message);
        EXPECT_TRUE(c.check(*map)) << c.what;
    }
}

TEST_F(LogicCommits, FogAndRegionListsFindEntriesByRegion) {
    // Rectangle 4 is put in rectangle 1's region: its uid names the same region as the key 1.
    ASSERT_TRUE(Rect(1) && Rect(4));
    Rect(4)->region = Rect(1)->region;
    ASSERT_NE(Rect(1)->region, -1);
    const int fogs = map->m_fogParams.count[0];
    ASSERT_EQ(FindFogParams(*map, 1), 0);
    float words[9] = {0, 11, 22, 33, 0, 55, 66, 77, 88};
    Apply(CommitFogParams(0x40000390u, 0, 4, words));
    EXPECT_EQ(map->m_fogParams.count[0], fogs);
    const ZWFogParams* f = map->m_fogParams.At(0, 0);
    EXPECT_EQ(f->rectUid, 4u);  // the key becomes the new uid
    EXPECT_EQ(f->params1[1], 22.0f);
    EXPECT_NE(f->params1[0], 11.0f);  // 0x40000390 leaves word 1
    EXPECT_EQ(f->params2[3], 88.0f);
    Apply(CommitFogParams(0x400003d7u, 0, 1, words));
    EXPECT_EQ(f->params1[0], 11.0f);
    Apply(CommitFogParams(0x40000391u, 0, 77777, words));  // an update finds nothing: no entry
    EXPECT_EQ(map->m_fogParams.count[0], fogs);
    Apply(Cut(CommitFogParams(0x400003d6u, 0, 77777, words), 28));  // short
    EXPECT_EQ(map->m_fogParams.count[0], fogs);

    KLTArrayOf<uint32_t>& dirt = map->m_rectRefLists[kZWDirtEnabledList][0];
    const int before = dirt.Count();
    Apply(CommitWords(0x400002c7u, 0, {1, 1}));
    Apply(CommitWords(0x400002c7u, 0, {1, 2}));
    Apply(CommitWords(0x400002c7u, 0, {0, 4}));  // removes key 1, of the same region
    ASSERT_EQ(dirt.Count(), before + 1);
    EXPECT_EQ(*dirt.At(before), 2u);
    Apply(CommitWords(0x400003fcu, 0, {1, 3}));
    EXPECT_EQ(*map->m_rectRefLists[kZWResetSelectionList][0].At(map->m_rectRefLists[kZWResetSelectionList][0].Count() - 1), 3u);

    KLTArrayOf<uint32_t>& levels = map->m_rectValueList[0];
    const int pairs = levels.Count();
    Apply(CommitWords(0x4000038eu, 0, {2, 3}));
    Apply(CommitWords(0x4000038eu, 0, {5, 3}));
    ASSERT_EQ(levels.Count(), pairs + 2);
    EXPECT_EQ(*levels.At(pairs + 1), 5u);

    const int names = map->m_regionNames[0].Count();
    int corridor = 0;
    while (corridor < names && map->m_regionNames[0].At(corridor)->rectUid != 1) ++corridor;
    ASSERT_LT(corridor, names);
    Apply(CommitNamed(0x400002e5u, 0, {4}, std::string(40, 'n').c_str(), 48));
    ASSERT_EQ(map->m_regionNames[0].Count(), names);  // "Corridor" of rectangle 1 renamed
    const ZWRegionName* n = map->m_regionNames[0].At(corridor);
    EXPECT_EQ(std::string(n->name), std::string(31, 'n'));
    EXPECT_EQ(n->rectUid, 4u);
    EXPECT_EQ(n->word, uint32_t(corridor));
    Apply(CommitNamed(0x400002e5u, 0, {77777}, "Annex", 32));  // no entry of its region: appended
    ASSERT_EQ(map->m_regionNames[0].Count(), names + 1);
    EXPECT_EQ(map->m_regionNames[0].At(names)->word, uint32_t(names));
}

TEST_F(LogicCommits, DirtSettingsTakeTheirWordsFromTheirOwnOffsets) {
    Apply(CommitNamed(0x4000025au, -1, {}, "moss", 16, {7150}));
    Apply(CommitNamed(0x4000025au, -1, {}, "again", 16, {7150}));  // uid in use
    const int i = map->FindIndexByUidAnyArea(kUidDirtSettings, 7150);
    ASSERT_GE(i, 0);
    ASSERT_EQ(map->m_dirtSettings.Count(), i + 1);
    ZWDirtSetting* d = map->m_dirtSettings.At(i);
    EXPECT_STREQ(reinterpret_cast<const char*>(&d->words[1]), "moss");
    const uint32_t word0 = d->words[5], word2 = d->words[7];
    ZWMessageWriter w(CommitId(0x4000025bu, -1));
    w.U32(7150);
    for (uint32_t k = 1; k < 88; ++k) w.U32(1000 + k);  // offset 4 * k holds 1000 + k
    const ZWMessage update = w.Frame();
    Apply(Cut(update, 348));  // short of word 76: nothing
    EXPECT_EQ(d->words[5 + 1], map->m_dirtSettings.At(i)->words[5 + 1]);
    EXPECT_NE(d->words[5 + 1], 1001u);
    Apply(update);
    d = map->m_dirtSettings.At(i);
    EXPECT_EQ(d->words[5 + 1], 1001u);
    EXPECT_EQ(d->words[5 + 3], 1002u);
    EXPECT_EQ(d->words[5 + 75], 1074u);
    EXPECT_EQ(d->words[5 + 77], 1075u);
    EXPECT_EQ(d->words[5 + 88], 1086u);
    EXPECT_EQ(d->words[5 + 76], 1087u);  // the last payload word
    EXPECT_EQ(d->words[5], word0);
    EXPECT_EQ(d->words[7], word2);
}

TEST_F(LogicCommits, TriggerBoxesAddsAndDeletes) {
    const uint32_t wordB = 77;
    Apply(CommitAddTrigger(0, {10, 10, 10, 1}, {0, 5, 0, 2}, "Hatch", 4301));
    Apply(CommitAddTrigger(0, {0, 0, 0, 0}, {50, 50, -50, 0}, "Vent", 4302, &wordB));
    const uint32_t dup = map->m_duplicateAdds;
    Apply(CommitAddTrigger(0, {0, 0, 0, 0}, {1, 1, 1, 0}, "Again", 4301));
    EXPECT_EQ(map->m_duplicateAdds, dup + 1);
    const AreaTrigger* t = Trigger(4301);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->boxMin.x, 0.0f); EXPECT_EQ(t->boxMin.y, 5.0f); EXPECT_EQ(t->boxMin.z, -10.0f);
    EXPECT_EQ(t->boxMax.x, 20.0f); EXPECT_EQ(t->boxMax.y, 25.0f); EXPECT_EQ(t->boxMax.z, 10.0f);
    EXPECT_STREQ(t->name, "Hatch");
    EXPECT_EQ(t->word2, 0u);
    EXPECT_EQ(t->linkWord, -1);
    EXPECT_EQ(Trigger(4302)->word2, 77u);
    Apply(CommitUpdateTrigger(0, 4002, {100, 100, -50, 0}, {0, 0, -400, 0}, "UpperDeck2"));
    const AreaTrigger* upper = Trigger(4002);
    EXPECT_EQ(upper->boxMin.x, 0.0f); EXPECT_EQ(upper->boxMax.z, -50.0f);
    ASSERT_NE(upper->extraBlock, nullptr);  // made again at the new centre
    EXPECT_EQ(static_cast<const float*>(upper->extraBlock)[0], 50.0f);
    EXPECT_STREQ(upper->name, "UpperDeck2");
    // A delete re-indexes the later triggers of this area only.
    const int i4201 = map->FindIndexByUid(kUidTrigger, 4201);
    map->SelectArea(1);
    const int i4101 = map->FindIndexByUid(kUidTrigger, 4101);  // area 1's
    map->SelectArea(0);
    const int count = map->m_triggers.count[0];
    Apply(CommitWords(0x400002e2u, 0, {4001}));
    EXPECT_EQ(map->m_triggers.count[0], count - 1);
    EXPECT_EQ(map->FindIndexByUid(kUidTrigger, 4001), -1);
    EXPECT_EQ(map->FindIndexByUid(kUidTrigger, 4201), i4201 - 1);
    EXPECT_EQ(Trigger(4201)->uid, 4201u);
    map->SelectArea(1);
    EXPECT_EQ(map->FindIndexByUid(kUidTrigger, 4101), i4101);
    map->SelectArea(0);
    Apply(CommitWords(0x400002e2u, 0, {4001}));  // gone: nothing
    EXPECT_EQ(map->m_triggers.count[0], count - 1);
}

// The checkpoint words go only into the six-word block of flag 2, the marker words only into the two-word block:
// a commit that does not fit the trigger's block changes nothing (a six-word write into a two-word block would
// overrun it).
TEST_F(LogicCommits, TriggerBlocksTakeOnlyTheCommitsThatFitThem) {
    Apply(CommitWords(0x400002abu, 0, {4001, 0x402}));   // flag 2 and 0x400: the six-word block
    Apply(CommitWords(0x400002abu, 0, {4201, 0x4400}));  // 0x400 alone: the two-word block (-1, 0)
    const AreaTrigger* both = Trigger(4001);
    ASSERT_NE(both->extraBlock, nullptr);
    EXPECT_EQ(static_cast<const float*>(both->extraBlock)[0], 400.0f);  // the box centre
    struct Case {
        uint32_t trigger, kind;
        std::vector<uint32_t> words;
        std::vector<uint32_t> expect;  // the block after, empty: no block
    };
    const uint32_t marker[2] = {0xFFFFFFFFu, 0};
    const std::vector<uint32_t> markerBlock(marker, marker + 2);
    const Case cases[] = {
        {4201, 0x400003bau, {1, 2, 3, 4, 5}, markerBlock},
        {4201, 0x400003d5u, {1, 2, 3, 4, 5, 6}, markerBlock},
        {4201, 0x400003edu, {7, 8}, {7, 8}},
        {4002, 0x400003bau, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 0}},
        {4002, 0x400003d5u, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        {4002, 0x400003edu, {7, 8}, {1, 2, 3, 4, 5, 6}},
        {4001, 0x400003edu, {7, 8}, {LogicCommitsBits(400.0f), LogicCommitsBits(200.0f), LogicCommitsBits(-100.0f), 0}},  // both flags: six words kept
        {4001, 0x400003d5u, {9, 9, 9, 9, 9, 9}, {9, 9, 9, 9, 9, 9}},
    };
    for (const Case& c : cases) {
        ZWMessageWriter w(CommitId(c.kind, 0));
        w.U32(c.trigger);
        for (uint32_t v : c.words) w.U32(v);
        Apply(w.Frame());
        const AreaTrigger* t = Trigger(c.trigger);
        ASSERT_NE(t, nullptr);
        ASSERT_NE(t->extraBlock, nullptr) << std::hex << c.kind << " on " << std::dec << c.trigger;
        EXPECT_EQ(std::vector<uint32_t>(static_cast<const uint32_t*>(t->extraBlock),
                                        static_cast<const uint32_t*>(t->extraBlock) + c.expect.size()),
                  c.expect)
            << std::hex << c.kind << " on " << std::dec << c.trigger;
    }
    EXPECT_EQ(static_cast<const uint32_t*>(Trigger(4001)->extraBlock)[0], 9u);
    // Clearing flag 2 with 0x400 kept leaves the two-word block, so the map writer has the block it writes.
    Apply(CommitWords(0x400002abu, 0, {4001, 0x400}));
    ASSERT_NE(Trigger(4001)->extraBlock, nullptr);
    EXPECT_EQ(static_cast<const uint32_t*>(Trigger(4001)->extraBlock)[0], 0xFFFFFFFFu);
    Apply(CommitWords(0x400002abu, 0, {4001, 0}));
    EXPECT_EQ(Trigger(4001)->extraBlock, nullptr);
}

TEST_F(LogicCommits, ScriptsKeepTheirTextsAndRefuseUnsafeNames) {
    ZWAreaHeader& h = map->m_areaHeaders[0];
    const int scripts = h.scriptRecords.Count();
    Apply(CommitAddScript(0, 2, "deck_b.lua", 8960));
    Apply(CommitAddScript(0, 2, "../deck_c.lua", 8961));  // not a data-folder name
    Apply(CommitAddScript(0, 2, "deck_d.lua", 8960));     // uid in use
    ASSERT_EQ(h.scriptRecords.Count(), scripts + 1);
    const ZWScriptRecord* s = h.scriptRecords.At(map->FindIndexByUid(kUidScriptRecord, 8960));
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->name, "deck_b.lua");
    EXPECT_STREQ(s->text, "");
    EXPECT_EQ(s->value, 2u);
    Apply(CommitSetScript(0, 8960, 3, "deck_e.lua", "alarm=1"));
    s = h.scriptRecords.At(map->FindIndexByUid(kUidScriptRecord, 8960));
    EXPECT_STREQ(s->name, "deck_e.lua");
    EXPECT_STREQ(s->text, "alarm=1");
    EXPECT_EQ(s->value, 3u);
    Apply(CommitSetScript(0, 8960, 3, "/etc/passwd", "x"));
    EXPECT_STREQ(h.scriptRecords.At(map->FindIndexByUid(kUidScriptRecord, 8960))->name, "deck_e.lua");
    Apply(CommitAddScript(0, 1, "deck_f.lua", 8962));
    Apply(CommitWords(0x4000020fu, 0, {8960}));
    EXPECT_EQ(h.scriptRecords.Count(), scripts + 1);
    EXPECT_EQ(map->FindIndexByUid(kUidScriptRecord, 8960), -1);
    EXPECT_STREQ(h.scriptRecords.At(map->FindIndexByUid(kUidScriptRecord, 8962))->name, "deck_f.lua");
}

TEST_F(LogicCommits, ZonesAndStateBlocks) {
    KLTArrayOf<ZWZone>& zones = map->m_zones[0];
    const int n = zones.Count();
    Apply(CommitZone(0x4000022fu, 0, "Bilge", 8970, {5, 0, 7}));
    ZWMessage overlong = CommitZone(0x40000330u, 0, "Long", 8971, {1, 2});
    StoreLE32(overlong.data() + 8 + 32, 3);  // three members claimed, two sent
    Apply(overlong);
    ASSERT_EQ(zones.Count(), n + 1);
    const ZWZone* z = zones.At(map->FindIndexByUid(kUidZone, 8970));
    ASSERT_EQ(z->items.Count(), 2);
    EXPECT_EQ(*z->items.At(0), 5u); EXPECT_EQ(*z->items.At(1), 7u);
    Apply(CommitZone(0x40000230u, 0, "Ignored", 8970, {}));
    EXPECT_STREQ(zones.At(map->FindIndexByUid(kUidZone, 8970))->name, "<Deleted>");
    Apply(CommitZone(0x40000230u, 0, "Bilge2", 8970, {9}));
    EXPECT_STREQ(zones.At(map->FindIndexByUid(kUidZone, 8970))->name, "Bilge2");
    Apply(CommitWords(0x400003a2u, 0, {8006}));
    EXPECT_EQ(map->FindIndexByUid(kUidZone, 8006), -1);
    EXPECT_EQ(zones.At(map->FindIndexByUid(kUidZone, 8970))->uid, 8970u);

    KLTArrayOf<ZWListSet>& blocks = map->m_stateBlocks[0];
    Apply(CommitNamed(0x4000023au, 0, {}, "door", 32, {8980}));
    Apply(CommitNamed(0x4000023au, 0, {}, "DOOR", 32, {8981}));
    Apply(CommitNamed(0x4000023au, 0, {}, "door", 32, {8982}));
    Apply(CommitNamed(0x4000023au, 0, {}, "door", 32, {0}));  // uid 0: nothing
    const char* expect[] = {"door", "DOOR.1", "door.2"};
    for (uint32_t k = 0; k < 3; ++k)
        EXPECT_STREQ(blocks.At(map->FindIndexByUid(kUidStateBlock, 8980 + k))->name, expect[k]);
    const std::vector<uint32_t> state = {8980, 0, 0, 42, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ZWMessageWriter add(CommitId(0x4000023bu, 0));
    for (uint32_t v : state) add.U32(v);
    Apply(add.Frame());
    Apply(CommitWords(0x4000023bu, 0, {8980, 3, 0, 99}));
    Apply(CommitWords(0x4000023bu, 0, {8980, 4, 0, 99}));  // list 4: nothing
    const ZWListSet* b = blocks.At(map->FindIndexByUid(kUidStateBlock, 8980));
    ASSERT_EQ(b->entries[0].Count(), 1);
    EXPECT_EQ(b->entries[0].At(0)->words[0], 42u);
    EXPECT_EQ(b->entries[0].At(0)->words[12], 12u);
    ASSERT_EQ(b->values[1].Count(), 1);
    Apply(CommitWords(0x4000023cu, 0, {8980, 3, 1, 55}));  // index outside: nothing
    Apply(CommitWords(0x4000023cu, 0, {8980, 3, 0, 56}));
    EXPECT_EQ(*b->values[1].At(0), 56u);
    Apply(CommitWords(0x4000023du, 0, {8980, 0, 0}));
    EXPECT_EQ(b->entries[0].Count(), 0);
}

uint32_t Word(const void* record, int w) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + 4 * w, 4);
    return v;
}

TEST_F(LogicCommits, ReflectorsKeepContentIndexesAndOtherAreasUids) {
    const int before = map->m_reflectors.count[0];  // the demo room's reflector 8104
    ZWMessageWriter add(CommitId(0x400002f9u, 0));
    add.U32(8990).U32(2).Vec({1, 2, 3, 4}).Vec({5, 6, 7, 8});
    Apply(add.Frame());
    ZWMessageWriter add2(CommitId(0x400002f9u, 0));
    add2.U32(8991).U32(3).Vec({}).Vec({});
    Apply(add2.Frame());
    ASSERT_EQ(map->m_reflectors.count[0], before + 2);
    const ZWReflector* r = map->m_reflectors.At(0, map->FindIndexByUid(kUidReflector, 8990));
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, "<default>");
    EXPECT_EQ(r->params[0], 0.2f); EXPECT_EQ(r->params[1], 0.95f);
    EXPECT_EQ(r->params[2], 5.0f); EXPECT_EQ(r->params[5], 1.0f);
    EXPECT_EQ(Word(r, 3), 1u); EXPECT_EQ(Word(r, 4), 1u);
    EXPECT_EQ(r->floats[7], 8.0f);
    struct Case {
        uint32_t kind, value;
        int word;
    };
    const Case cases[] = {{0x400002fau, LogicCommitsBits(0.3f), 0}, {0x400002ffu, LogicCommitsBits(0.8f), 1}, {0x40000300u, LogicCommitsBits(2.0f), 2},
                          {0x40000301u, 4, 3},          {0x40000302u, 2, 4},          {0x400002fbu, LogicCommitsBits(0.5f), 5},
                          {0x400002feu, 1, 24},         {0x40000309u, 1, 25},         {0x4000030au, 3, 26},
                          {0x4000030bu, LogicCommitsBits(1.0f), 27}};
    for (const Case& c : cases) {
        Apply(CommitWords(c.kind, 0, {8990, c.value}));
        EXPECT_EQ(Word(map->m_reflectors.At(0, map->FindIndexByUid(kUidReflector, 8990)), c.word), c.value)
            << std::hex << c.kind;
    }
    Apply(CommitNamed(0x400002fcu, 0, {8990}, std::string(40, 'm').c_str(), 48));
    EXPECT_EQ(std::string(map->m_reflectors.At(0, map->FindIndexByUid(kUidReflector, 8990))->name), std::string(31, 'm'));
    // Content items at the three reflectors: deleting the middle one leaves 0, -1 and 1.
    ASSERT_GE(map->GetContentCount(), 3);
    const int mid = map->FindIndexByUid(kUidReflector, 8990);
    for (int k = 0; k < 3; ++k) map->GetContent(k)->reflector = mid - 1 + k;
    Apply(CommitWords(0x40000303u, 0, {8990}));
    EXPECT_EQ(map->GetContent(0)->reflector, mid - 1);
    EXPECT_EQ(map->GetContent(1)->reflector, -1);
    EXPECT_EQ(map->GetContent(2)->reflector, mid);
    EXPECT_EQ(map->FindIndexByUid(kUidReflector, 8991), mid);
    // Removing all of area 0's leaves area 1's uids where they were.
    map->SelectArea(1);
    ZWMessageWriter other(CommitId(0x400002f9u, 1));
    other.U32(8995).U32(11).Vec({}).Vec({});
    const ZWMessage m = other.Frame();
    ASSERT_EQ(ApplyCommitMessage(*map, m.data(), m.size()), 1);
    const int otherIndex = map->FindIndexByUid(kUidReflector, 8995);
    map->SelectArea(0);
    ASSERT_GE(otherIndex, 0);
    Apply(CommitWords(0x400002fdu, 0, {}));
    EXPECT_EQ(map->m_reflectors.count[0], 0);
    EXPECT_EQ(map->FindIndexByUid(kUidReflector, 8991), -1);
    EXPECT_EQ(map->GetContent(0)->reflector, -1);
    map->SelectArea(1);
    EXPECT_EQ(map->FindIndexByUid(kUidReflector, 8995), otherIndex);
    map->SelectArea(0);
}

TEST_F(LogicCommits, ConstraintWordsByKind) {
    const int before = map->m_constraints.count[0];  // the demo's mover 8004
    ZWMessageWriter add(CommitId(0x40000369u, 0));
    add.U32(8996).U32(2).U32(3).U32(4).U32(6).U32(7).Vec({9, 10, 11, 12}).Vec({13, 14, 15, 16}).Vec({17, 18, 19, 20});
    add.U32(5);  // type: the payload ends here, 76 bytes
    Apply(add.Frame());
    ZWMessageWriter withExtra(CommitId(0x40000369u, 0));
    withExtra.U32(8997).U32(0).U32(0).U32(0).U32(0).U32(0).Vec({}).Vec({}).Vec({}).U32(6).U32(97);
    Apply(withExtra.Frame());
    ASSERT_EQ(map->m_constraints.count[0], before + 2);
    auto at = [&](uint32_t uid) { return map->m_constraints.At(0, map->FindIndexByUid(kUidConstraint, uid)); };
    const ZWConstraint* c = at(8996);
    ASSERT_NE(c, nullptr);
    const uint32_t expect[][2] = {{2, 2}, {3, 3}, {4, 4}, {5, 0xFFFFFFFFu}, {6, 6}, {7, 7}, {8, 0}, {9, LogicCommitsBits(9)},
                                  {20, LogicCommitsBits(20)}, {25, 0xFFFFFFFFu}, {26, 0xFFFFFFFFu}, {29, LogicCommitsBits(0.1f)},
                                  {30, LogicCommitsBits(50.0f)}, {31, LogicCommitsBits(1.0f)}, {32, LogicCommitsBits(800.0f)}, {41, 5}, {97, 0}};
    for (const auto& e : expect) EXPECT_EQ(Word(c, int(e[0])), e[1]) << "word " << e[0];
    EXPECT_EQ(Word(at(8997), 97), 97u);
    // Type 6 truncates C and D; type 12 E; other types keep the floats. 0x4000036b leaves A, B and H.
    struct Case {
        uint32_t kind, type;
        float cValue;
        uint32_t word27, word29, word25, word26, word32;
    };
    const Case cases[] = {
        {0x4000036bu, 6, 2.7f, 2, LogicCommitsBits(3.5f), 0xFFFFFFFFu, 0xFFFFFFFFu, LogicCommitsBits(800.0f)},
        {0x4000036bu, 5, 2.7f, LogicCommitsBits(2.7f), LogicCommitsBits(3.5f), 0xFFFFFFFFu, 0xFFFFFFFFu, LogicCommitsBits(800.0f)},
        {0x4000036bu, 6, 3.0e9f, 0, LogicCommitsBits(3.5f), 0xFFFFFFFFu, 0xFFFFFFFFu, LogicCommitsBits(800.0f)},
        {0x40000375u, 12, 1.0f, LogicCommitsBits(1.0f), 3, 40, 0xFFFFFFFFu, 44},
        {0x400003b2u, 5, 1.0f, LogicCommitsBits(1.0f), LogicCommitsBits(3.5f), 40, 48, 44},
    };
    for (const Case& k : cases) {
        ZWMessageWriter w(CommitId(k.kind, 0));
        w.U32(8997).U32(k.type).U32(1).F32(k.cValue).F32(0).F32(3.5f).F32(0).F32(0).F32(0).F32(0).U32(40).U32(44).U32(48);
        ZWMessage m = w.Frame();
        const uint32_t length = k.kind == 0x4000036bu ? 40 : k.kind == 0x40000375u ? 48 : 52;
        m.resize(8 + length);
        StoreLE32(m.data() + 4, length);
        Apply(m);
        const ZWConstraint* d = at(8997);
        EXPECT_EQ(Word(d, 27), k.word27) << std::hex << k.kind << " type " << std::dec << k.type;
        EXPECT_EQ(Word(d, 29), k.word29) << std::hex << k.kind << " type " << std::dec << k.type;
        EXPECT_EQ(Word(d, 25), k.word25) << std::hex << k.kind;
        EXPECT_EQ(Word(d, 26), k.word26) << std::hex << k.kind;
        EXPECT_EQ(Word(d, 32), k.word32) << std::hex << k.kind;
        EXPECT_EQ(Word(d, 41), k.type);
    }
    // A motor commit always clears word 24.
    ZWConstraint* d = map->m_constraints.At(0, map->FindIndexByUid(kUidConstraint, 8997));
    std::memset(reinterpret_cast<uint8_t*>(d) + 24 * 4, 0xAB, 4);
    Apply(CommitWords(0x400003b8u, 0, {8997, 44, 43, 45, 46, 21, 22, 23, 47}));
    d = at(8997);
    EXPECT_EQ(Word(d, 24), 0u);
    EXPECT_EQ(Word(d, 44), 44u); EXPECT_EQ(Word(d, 43), 43u); EXPECT_EQ(Word(d, 47), 47u); EXPECT_EQ(Word(d, 21), 21u);
    Apply(Cut(CommitWords(0x400003f8u, 0, {8997, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}), 64));
    EXPECT_EQ(Word(at(8997), 25), 40u);  // short of the block: nothing
    Apply(CommitWords(0x400003f8u, 0, {8997, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(Word(at(8997), 25), 1u); EXPECT_EQ(Word(at(8997), 40), 16u);
    // Deleting the first of the added two leaves the second one place lower, found by its uid.
    const int second = map->FindIndexByUid(kUidConstraint, 8997);
    Apply(CommitWords(0x4000036eu, 0, {8996}));
    EXPECT_EQ(map->FindIndexByUid(kUidConstraint, 8996), -1);
    EXPECT_EQ(map->FindIndexByUid(kUidConstraint, 8997), second - 1);
    EXPECT_EQ(at(8997)->uid, 8997u);
}

TEST_F(LogicCommits, PaintersKeepTheirGridSizes) {
    ZWRect* rect = Rect(2);
    ASSERT_NE(rect, nullptr);
    auto painter = [](uint32_t kind, uint32_t uid, uint32_t columns, uint32_t rows, uint32_t block, int bytes) {
        ZWMessageWriter w(CommitId(kind, 0));
        w.U32(0).U32(uid).U32(columns).U32(rows).U32(block);
        std::vector<uint8_t> data(static_cast<size_t>(bytes));
        for (int k = 0; k < bytes; ++k) data[size_t(k)] = uint8_t(k + 1);
        if (bytes) w.Bytes(data.data(), data.size());
        ZWMessage m = w.Frame();
        m.resize(8 + 20 + size_t(bytes));  // exactly the data, no padding
        StoreLE32(m.data() + 4, uint32_t(20 + bytes));
        return m;
    };
    Apply(painter(0x4000020au, 2, 3, 5, 1, 14));  // one byte short of 3 x 5: nothing
    EXPECT_EQ(rect->dataBlock[1], nullptr);
    Apply(painter(0x4000020au, 2, 4, 4, 1, 16));
    Apply(painter(0x4000020au, 2, 3, 5, 1, 15));  // the second grid replaces the first
    const uint8_t* b = static_cast<const uint8_t*>(rect->dataBlock[1]);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(LoadLE32(b + 4), 5u);  // rows
    EXPECT_EQ(LoadLE32(b + 8), 3u);  // columns
    EXPECT_EQ(b[20 + 14], 15);
    EXPECT_EQ(b[20 + 15], 0);  // padding
    Apply(painter(0x4000020bu, 2, 0, 0, 1, 40));  // more data than the grid: its 15 bytes
    b = static_cast<const uint8_t*>(rect->dataBlock[1]);
    EXPECT_EQ(b[20 + 14], 15);
    EXPECT_EQ(b[20 + 15], 0);
    Apply(painter(0x4000020bu, 2, 0, 0, 0, 40));  // block 0 is empty: nothing
    EXPECT_EQ(rect->dataBlock[0], nullptr);
    Apply(CommitWords(0x4000020cu, 0, {2, 1}));
    EXPECT_EQ(rect->dataBlock[1], nullptr);

    KLTArrayOf<uint8_t>& walls = map->m_wallPainters[0];
    auto wall = [](uint32_t kind, uint32_t keyA, uint32_t keyB, uint32_t columns, uint32_t rows, uint8_t fill) {
        ZWMessageWriter w(CommitId(kind, 0));
        w.U32(0).U32(keyA).U32(keyB).U32(columns).U32(rows);
        const std::vector<uint8_t> data(size_t(columns * rows != 0 ? columns * rows : 8), fill);
        return w.Bytes(data.data(), data.size()).Frame();
    };
    Apply(wall(0x4000021cu, 1, 2, 2, 3, 0xA1));
    Apply(wall(0x4000021cu, 1, 2, 1, 1, 0xA2));  // the same keys: a second entry
    Apply(wall(0x4000021cu, 5, 6, 4, 1, 0xA3));
    ASSERT_EQ(walls.Count(), (24 + 8) + (24 + 4) + (24 + 4));
    Apply(wall(0x4000021du, 1, 2, 0, 0, 0xB1));  // the first entry, its own 6 bytes
    EXPECT_EQ(*walls.At(24 + 5), 0xB1);
    EXPECT_EQ(*walls.At(24 + 6), 0);
    EXPECT_EQ(*walls.At(32 + 24), 0xA2);
    Apply(CommitWords(0x4000021eu, 0, {1, 2}));  // removes the first; the others move to the front
    ASSERT_EQ(walls.Count(), 28 + 28);
    EXPECT_EQ(LoadLE32(walls.At(0)), 28u);
    EXPECT_EQ(*walls.At(24), 0xA2);
    EXPECT_EQ(LoadLE32(walls.At(28 + 8)), 5u);
    EXPECT_EQ(*walls.At(28 + 24), 0xA3);
    ZWMessage big = wall(0x4000021cu, 7, 8, 1, 1, 0);
    StoreLE32(big.data() + 8 + 12, 0x10000), StoreLE32(big.data() + 8 + 16, 0x10000);  // 4 GB claimed
    Apply(big);
    EXPECT_EQ(walls.Count(), 56);
}

TEST_F(LogicCommits, CommentsSoundSettingsAndTints) {
    const int comments = UidTableTripleCount(57);
    Apply(CommitNamed(0x4000026eu, 0, {}, "Moved the crate", 32));  // 32 bytes: nothing
    EXPECT_EQ(UidTableTripleCount(57), comments);
    Apply(CommitNamed(0x40000331u, -1, {}, "Lit room 2", 32, {0, 8999, 1}));
    EXPECT_EQ(UidTableFind(57, -1, 8999), 0);
    Apply(CommitWords(0x4000038cu, -1, {1, 2, 3}));
    Apply(CommitWords(0x4000039cu, -1, {4, 5}));  // short: nothing
    EXPECT_EQ(map->m_soundTables.settings.waterTransmission[2], 3u);
    EXPECT_EQ(map->m_soundTables.settings.frequencyFilter[0], 0u);
    Apply(CommitWords(0x40000320u, -1, {7, 7, 7}));  // no change, consumed
    struct Case {
        uint32_t uid, recordKind, skip;
        void* const* block;  // the tailBlock the commit should fill, null: none changes
    };
    ZWRect* rect = Rect(3);
    ZWContent* item = map->GetContent(0);
    ASSERT_TRUE(rect && item);
    const Case cases[] = {
        {3, 2, 0, nullptr},           // kind 2 names no record family
        {3, 1, 1, nullptr},           // the skip flag
        {3, 1, 0, &rect->tailBlock},  // the rectangle
        {item->uid, 7, 0, &item->tailBlock},
    };
    for (const Case& c : cases) {
        const void* rectBefore = rect->tailBlock;
        const void* itemBefore = item->tailBlock;
        Apply(CommitWords(0x40000403u, 0, {c.uid, c.recordKind, c.skip, 11, 22, 33}));
        if (!c.block) {
            EXPECT_EQ(rect->tailBlock, rectBefore) << c.recordKind;
            EXPECT_EQ(item->tailBlock, itemBefore) << c.recordKind;
            continue;
        }
        ASSERT_NE(*c.block, nullptr) << c.recordKind;
        EXPECT_EQ(Word(*c.block, 0), 11u);
        EXPECT_EQ(Word(*c.block, 2), 33u);
    }
}

}  // namespace
