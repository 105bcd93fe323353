#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "ai/actor_attach.h"
#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "app/core/byte_io.h"
#include "editorlink/commit_chain.h"
#include "editorlink/commits/commit_builder.h"
#include "editorlink/editor_dispatch.h"
#include "editorlink/placed_commits.h"
#include "editorlink/rect_commits.h"
#include "game/acts.h"
#include "physics/placement.h"
#include "game/editor_words.h"
#include "render/lighting/particles/psys.h"
#include "render/lighting/particles/psys_game.h"
#include "world/map.h"
#include "world/regions/particle_starts.h"
#include "world/streaming/light_runtime.h"
#include "world/water_surface.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "world/uid_table.h"

namespace {

uint32_t Bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

class PlacedCommits : public ::testing::Test {
protected:
    // The door leaves the edge build makes take uids from the game's counter, which every earlier load in this
    // process has advanced: start it as a session does, so they stay below the placed items' uids.
    void SetUp() override {
        savedUidBase = g_ContentUidBase, savedUidCounter = g_ContentUidCounter;
        g_ContentUidBase = 0, g_ContentUidCounter = 1;
        Load();
    }
    void TearDown() override {
        SetCommitPlayArea(-2);
        map->ClearContents();
        g_ContentUidBase = savedUidBase, g_ContentUidCounter = savedUidCounter;
    }
    void Load() {
        if (map) map->ClearContents();
        map.reset(new ZWMap);
        MapLoadActivating = 1;
        const std::vector<uint8_t> act = ZWMakeDemoActFile();
        ASSERT_EQ(ZWLoadActData(*map, act.data(), act.size()).code, kZWMapDataOk);
        map->SelectArea(0);
        SetCommitPlayArea(0);
    }
    // Applies a commit; every kind of these families is taken by its applier, never the fallback.
    void Apply(const ZWMessage& m) {
        ResetCommitFallbackReports();
        ASSERT_EQ(ApplyCommitMessage(*map, m.data(), m.size()), 1);
        EXPECT_EQ(CommitFallbackReports(), 0) << std::hex << LoadLE32(m.data());
    }
    ZWContent* Content(uint32_t uid) { return map->GetContent(map->FindIndexByUid(kUidContent, uid)); }
    ZWLight* Light(uint32_t uid) { return map->m_lights.At(0, map->FindIndexByUid(kUidLight, uid)); }
    ZWSpline* Spline(uint32_t uid) { return map->m_splines.At(0, map->FindIndexByUid(kUidSpline, uid)); }
    // Every record of a column is found by its own uid.
    template <class T>
    void ExpectUidsFound(const ZWAreaColumn<T>& column, int table) {
        for (int i = 0; i < column.count[0]; ++i) EXPECT_EQ(map->FindIndexByUid(table, column.At(0, i)->uid), i) << table;
    }
    std::unique_ptr<ZWMap> map;
    uint32_t savedUidBase = 0, savedUidCounter = 1;
};

// The fields the map data keeps of area 0's placed content items (the door leaves the edge build makes have
// uids of their own each time), lights and splines.
std::vector<std::vector<uint32_t>> Records(ZWMap& m) {
    std::vector<std::vector<uint32_t>> out;
    auto words = [](const void* p, size_t n) {
        std::vector<uint32_t> w(n / 4);
        std::memcpy(w.data(), p, n);
        return w;
    };
    for (int i = 0; i < m.m_content.count[0]; ++i) {
        const ZWContent& c = *m.m_content.At(0, i);
        if (c.uid < 1000) continue;
        std::vector<uint32_t> w = {c.uid, c.lastWord, uint32_t(c.assetRef), c.flags, c.attributes, c.words1[0],
                                   c.words1[1], uint32_t(c.parts.Count()), uint32_t(c.indexedValues.Count())};
        for (const auto& part : {words(&c.position, 12), words(c.fileValues, sizeof c.fileValues),
                                 words(c.liveValues, sizeof c.liveValues)})
            w.insert(w.end(), part.begin(), part.end());
        out.push_back(w);
    }
    for (int i = 0; i < m.m_lights.count[0]; ++i) {
        const ZWLight& l = *m.m_lights.At(0, i);
        std::vector<uint32_t> w = {l.uid, l.kind, l.flags};
        for (const auto& part : {words(&l.position, 12), words(l.Colour(), 16), words(&l.innerRadius, 16),
                                 words(l.values, sizeof l.values), words(l.keptValues, sizeof l.keptValues),
                                 words(l.tailValues, sizeof l.tailValues)})
            w.insert(w.end(), part.begin(), part.end());
        out.push_back(w);
    }
    for (int i = 0; i < m.m_splines.count[0]; ++i) {
        const ZWSpline& s = *m.m_splines.At(0, i);
        std::vector<uint32_t> w = {s.uid, uint32_t(s.knotCount), uint32_t(s.tangentMode)};
        for (int k = 0; k < s.knotCount; ++k) {
            const auto p = words(&s.knots[k].position, 16);
            w.insert(w.end(), p.begin(), p.end());
        }
        out.push_back(w);
    }
    return out;
}

const Vec4 kAt = {1000, 200, 0, 0}, kA = {1, 0, 0, 0}, kB = {0, 0, -1, 0};

TEST_F(PlacedCommits, AddContentEqualsTheMapsOwnAddAndCountsDuplicates) {
    const int before = map->GetContentCount();
    const uint32_t preset = 77;
    Apply(CommitAddContent(0, 3, 5, 0x20, kAt, kA, kB, 2100));
    Apply(CommitAddContent(0, 3, 5, 0x20, kAt, kA, kB, 2101, &preset));
    ASSERT_EQ(map->GetContentCount(), before + 2);
    const ZWContent* viaCommit = Content(2100);
    ASSERT_NE(viaCommit, nullptr);
    EXPECT_EQ(viaCommit->lastWord, 0u);  // 64-byte form: no preset
    EXPECT_EQ(Content(2101)->lastWord, preset);
    const int i = map->AddContent(kB, 3, 5, kAt, kA, 1);
    ZWContent* direct = map->GetContent(i);
    direct->uid = 2100, direct->flags = 0x20;
    for (auto field : {&ZWContent::uid, &ZWContent::flags, &ZWContent::attributes, &ZWContent::lastWord,
                       &ZWContent::word3})
        EXPECT_EQ(viaCommit->*field, direct->*field);
    EXPECT_EQ(viaCommit->assetRef, direct->assetRef);
    EXPECT_EQ(viaCommit->reflector, direct->reflector);
    EXPECT_EQ(std::memcmp(&viaCommit->position, &direct->position, 16 * 6), 0);
    EXPECT_EQ(std::memcmp(viaCommit->fileValues, direct->fileValues, sizeof direct->fileValues), 0);
    EXPECT_EQ(viaCommit->fileValues[kWetClr], 0xFFFFFFu);
    EXPECT_EQ(int32_t(viaCommit->words1[0]), -1);  // no drop asset
    direct->uid = 0;
    map->DeleteContent(i, 1);
    // A second add of a uid only counts.
    const uint32_t duplicates = map->m_duplicateAdds;
    Apply(CommitAddContent(0, 9, 1, 0, {0, 0, 0, 0}, kA, kB, 2100));
    EXPECT_EQ(map->m_duplicateAdds, duplicates + 1);
    EXPECT_EQ(map->GetContentCount(), before + 2);
    EXPECT_EQ(Content(2100)->assetRef, 3);
}

TEST_F(PlacedCommits, MoveContentTakesTheFlagsOnlyWithTheMarker) {
    struct Case {
        uint32_t marker, newFlags, want;
    } cases[] = {{0x12345678u, 0x100, 0x104}, {0x12345678u, 0x20, 0x20}, {0, 0x100, 0xFFFFFFFFu}};
    for (const Case& k : cases) {
        ZWContent* c = Content(2001);
        const uint32_t old = c->flags;
        Apply(CommitMoveContent(0, 2001, {50, 60, -70, 9}, MakeVec3(0, 1, 0), MakeVec3(0, 0, 1), k.marker, k.newFlags));
        c = Content(2001);
        EXPECT_EQ(c->flags, k.want == 0xFFFFFFFFu ? old : k.want) << k.marker;
        EXPECT_EQ(c->position.x, 50.0f);
        EXPECT_EQ(c->savedPosition.z, -70.0f);
        EXPECT_EQ(c->orientationA.y, 1.0f);
        EXPECT_EQ(c->orientationB.z, 1.0f);
        EXPECT_EQ(c->orientationA.w, 0.0f);
        EXPECT_EQ(c->orientationB.w, 0.0f);
        EXPECT_EQ(c->savedOrientationA.y, 1.0f);
    }
}

TEST_F(PlacedCommits, DeleteContentKeepsEveryOtherUidFound) {
    const int before = map->GetContentCount();
    ASSERT_GE(before, 3);
    Apply(CommitDeleteContent(0, map->GetContent(0)->uid));
    EXPECT_EQ(map->GetContentCount(), before - 1);
    ExpectUidsFound(map->m_content, kUidContent);
    // The last item too, and a uid that names nothing.
    Apply(CommitDeleteContent(0, map->GetContent(before - 2)->uid));
    Apply(CommitDeleteContent(0, 0xFFFFFFFFu));
    Apply(CommitDeleteContent(0, 424242));
    EXPECT_EQ(map->GetContentCount(), before - 2);
    ExpectUidsFound(map->m_content, kUidContent);
}

// A record leaving the map, by the editor's delete, the map's own deletion of a list (the rectangle delete's) or the
// edge rebuild's removal of what it made: an actor holding it lets go and drops its references to it, an actor
// holding another record keeps it, and a content link to another record still names that record wherever the
// table moved it (the delete moves the table's last record into the freed place).
TEST_F(PlacedCommits, ARecordLeavingTheMapLeavesNoActorPointingAtIt) {
    const char* const ways[] = {"the editor's delete", "the map's deletion of a list", "the edge rebuild"};
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(ways[way]);
        Load();
        InstallActorContentNotices();
        CActorManager* actors = GetActorManager();
        actors->Reset();
        CActor* holder = actors->CreateActor(ActorType_Player, "Marra");
        CActor* linked = actors->CreateActor(ActorType_Grenade);
        ASSERT_NE(holder, nullptr);
        ASSERT_NE(linked, nullptr);
        // The last record the rebuild keeps (it takes away every record it made, 0x8 or 0x8000 in its flags).
        int last = map->GetContentCount() - 1;
        while (last > 1 && way == 2 && (map->GetContent(last)->flags & 0x8008u)) --last;
        ASSERT_GE(last, 2);
        const uint32_t gone = map->GetContent(0)->uid, kept = map->GetContent(1)->uid;
        const uint32_t followed = map->GetContent(last)->uid;
        holder->m_uHeldContent = gone;
        holder->m_uHeldContent2 = kept;
        holder->m_uMuzzleFlashContent = gone;
        holder->m_iContentLink = 0;
        holder->m_aAttachments.push_back(ActorAttachment{{}, 0, gone, -1, 0});
        holder->m_aAttachments.push_back(ActorAttachment{{}, 1, kept, -1, 0});
        linked->m_iContentLink = last;
        if (way == 0) Apply(CommitDeleteContent(0, gone));
        if (way == 1) {
            const int32_t list[] = {0};
            map->DeleteContentList(list, 1);
        }
        if (way == 2) {
            map->GetContent(0)->flags |= 0x8000u;  // as if the edge build had made it
            map->RebuildEdges();
        }
        EXPECT_EQ(map->FindIndexByUid(kUidContent, gone), -1);
        EXPECT_EQ(holder->m_uHeldContent, 0u);
        EXPECT_EQ(holder->m_uMuzzleFlashContent, 0u);
        EXPECT_EQ(holder->m_iContentLink, -1);
        EXPECT_EQ(holder->FindAttachmentOfUid(gone), -1);
        EXPECT_EQ(holder->m_uHeldContent2, kept);
        EXPECT_GE(holder->FindAttachmentOfUid(kept), 0);
        const ZWContent* at = map->GetContent(linked->m_iContentLink);
        EXPECT_EQ(at ? at->uid : 0u, followed) << "link " << linked->m_iContentLink;
        if (way == 0) {
            // A uid that names nothing changes no actor.
            holder->m_uHeldContent = kept;
            Apply(CommitDeleteContent(0, 424242));
            EXPECT_EQ(holder->m_uHeldContent, kept);
        }
        actors->Reset();
        QenMapGameHooks.contentRemoved = nullptr;
    }
}

// The asset lookup's cache follows an edit of the item's asset.
TEST_F(PlacedCommits, UpdateContentResolvesTheNewAsset) {
    ZWContent* ladder = map->GetContent(map->FindIndexByUid(kUidContent, 2020));
    ZWContent* wall = map->GetContent(map->FindIndexByUid(kUidContent, 2030));
    ASSERT_NE(ladder, nullptr);
    ASSERT_NE(wall, nullptr);
    const ZWAsset* before = GetContentAssetCached(map.get(), ladder);
    const ZWAsset* wallAsset = GetContentAssetCached(map.get(), wall);
    ASSERT_NE(before, nullptr);
    ASSERT_NE(wallAsset, nullptr);
    ASSERT_NE(before, wallAsset);
    Apply(CommitUpdateContent(0, 2020, wall->assetRef));
    EXPECT_EQ(GetContentAssetCached(map.get(), ladder), wallAsset);
}

TEST_F(PlacedCommits, ContentSettingsWriteTheirFields) {
    struct Case {
        const char* name;
        ZWMessage commit;
        uint32_t (*read)(const ZWContent&);
        uint32_t want;
    } cases[] = {
        {"cast shadow off", CommitWords(0x400002e6u, 0, {2001, 0}), [](const ZWContent& c) { return (c.attributes >> 8) & 1u; }, 0},
        {"receive shadow off", CommitWords(0x400002e7u, 0, {2001, 2}), [](const ZWContent& c) { return (c.attributes >> 9) & 1u; }, 0},
        {"origin at cam", CommitWords(0x400002eau, 0, {2001, 3}), [](const ZWContent& c) { return (c.attributes >> 10) & 1u; }, 1},
        {"reflective 9 keeps 3 bits", CommitWords(0x40000304u, 0, {2001, 9}), [](const ZWContent& c) { return (c.attributes >> 27) & 7u; }, 1},
        {"security level", CommitWords(0x40000377u, 0, {2001, 0x1AB}), [](const ZWContent& c) { return (c.attributes >> 19) & 0xFFu; }, 0xAB},
        {"flash", CommitWords(0x400003afu, 0, {2001, 0x7F}), [](const ZWContent& c) { return (c.attributes >> 11) & 0xFFu; }, 0x7F},
        {"reflector", CommitWords(0x40000305u, 0, {2001, 4}), [](const ZWContent& c) { return uint32_t(c.reflector); }, 4},
        {"drop asset", CommitWords(0x40000385u, 0, {2001, 12}), [](const ZWContent& c) { return c.words1[0]; }, 12},
        {"flash label", CommitWords(0x400003beu, 0, {2001, 0x800001}), [](const ZWContent& c) { return c.words1[1]; }, 0x800001},
        {"inventory", CommitWords(0x4000039bu, 0, {2001, 1, 2, 3, 4}), [](const ZWContent& c) { return c.liveValues[3] + c.savedValues[0]; }, 5},
        {"wet bump first form", CommitWords(0x4000039eu, 0, {2001, 0, Bits(2), Bits(3), 0xFF00, 1}),
         [](const ZWContent& c) { return c.fileValues[kWetEnvMod] == Bits(1.0f) ? c.fileValues[kWetClr] : 0u; }, 0xFF00},
        {"wet bump", CommitWords(0x400003bdu, 0, {2001, 0, Bits(2), Bits(0.5f), Bits(3), 0xAA, 6}),
         [](const ZWContent& c) { return c.fileValues[kWetEnvMod] == Bits(0.5f) ? c.fileValues[kWetFlags] : 0u; }, 6},
        {"wet bump time", CommitWords(0x400003c4u, 0, {2001, 0, Bits(4.5f)}), [](const ZWContent& c) { return c.fileValues[kWetTime]; }, Bits(4.5f)},
        {"item type preset", CommitWords(0x40000399u, 0, {2001, 5, 99}), [](const ZWContent& c) { return c.lastWord; }, 99},
        {"preset of table 13 is nothing", CommitWords(0x40000399u, 0, {2001, 13, 98}), [](const ZWContent& c) { return c.lastWord; }, 0},
        {"update content: asset only", CommitUpdateContent(0, 2001, 7), [](const ZWContent& c) { return uint32_t(c.assetRef * 10 + c.indexedValues.Count()); }, 70},
        {"update content: values 0-2", CommitUpdateContent(0, 2001, 7, {5, 6, 7}), [](const ZWContent& c) { return uint32_t(*c.indexedValues.At(2)); }, 7},
        {"dirt: two pairs", CommitContentDirt(0, 2001, 2, {1, 2, 3, 4}), [](const ZWContent& c) { return uint32_t(c.parts.Count()); }, 2},
        {"dirt: none", CommitContentDirt(0, 2001, 0, {}), [](const ZWContent& c) { return uint32_t(c.parts.Count()); }, 0},
        {"dirt: count past the payload", CommitContentDirt(0, 2001, 0x20000000u, {1, 2}), [](const ZWContent& c) { return uint32_t(c.parts.Count()); }, 0},
    };
    for (const Case& k : cases) {
        Load();
        Apply(k.commit);
        EXPECT_EQ(k.read(*Content(2001)), k.want) << k.name;
    }
    // The same field commits for a uid that names no item and with short payloads change nothing.
    Load();
    const std::vector<uint8_t> act = ZWSaveActData(*map);
    for (const Case& k : cases) {
        ZWMessage other = k.commit;
        StoreLE32(other.data() + 8, 31337);
        Apply(other);
        ZWMessage shortOne(k.commit.begin(), k.commit.begin() + 12);
        StoreLE32(shortOne.data() + 4, 4);
        Apply(shortOne);
    }
    EXPECT_EQ(ZWSaveActData(*map), act);
}

TEST_F(PlacedCommits, PresetReferencesAndConnectedContent) {
    const int refs = map->m_presetRefs.count[0];
    Apply(CommitAddPresetRef(0x40000395u, 0, 6001, 0, {1, 2, 3, 0}, kA, kB));
    ASSERT_EQ(map->m_presetRefs.count[0], refs + 1);
    const ZWPresetRef* p = map->m_presetRefs.At(0, refs);
    EXPECT_EQ(p->word, 0x65a96816u);
    EXPECT_EQ(p->presetIndex, -1);
    Apply(CommitAddPresetRef(0x40000396u, 0, 6001, 5, {7, 8, 9, 0}, kA, kB));
    EXPECT_EQ(map->m_presetRefs.At(0, refs)->position.x, 7.0f);
    Apply(CommitWords(0x40000397u, 0, {6001}));
    EXPECT_EQ(map->m_presetRefs.count[0], refs);
    ExpectUidsFound(map->m_presetRefs, kUidPresetRef);
    EXPECT_EQ(map->FindIndexByUid(kUidPresetRef, 6001), -1);

    const int before = map->m_connectedContent.count[0];
    const uint32_t preset = 5;
    Apply(CommitAddConnectedContent(0, 4, 9, kAt, kA, kB, 3, 7001, 100.0f));
    Apply(CommitAddConnectedContent(0, 4, 9, kAt, kA, kB, 3, 7002, 50.0f, &preset));
    ASSERT_EQ(map->m_connectedContent.count[0], before + 2);
    const ZWConnectedContent* a = map->GetConnectedContent(map->FindIndexByUid(kUidConnectedContent, 7001));
    const ZWConnectedContent* b = map->GetConnectedContent(map->FindIndexByUid(kUidConnectedContent, 7002));
    EXPECT_EQ(a->words1[0], 4u);
    EXPECT_EQ(a->words2[0], 9u);
    EXPECT_EQ(a->fileWords[kCContentPresetWord], 0u);
    EXPECT_EQ(b->fileWords[kCContentPresetWord], 5u);
    EXPECT_EQ(b->words2[3], Bits(50.0f));
    Apply(CommitMoveConnectedContent(0, 7001, {5, 5, 5, 0}, kB, kA, 8, 2.0f));
    a = map->GetConnectedContent(map->FindIndexByUid(kUidConnectedContent, 7001));
    EXPECT_EQ(a->position.x, 5.0f);
    EXPECT_EQ(a->words2[2], 8u);
    Apply(CommitWords(0x40000208u, 0, {7001}));
    EXPECT_EQ(map->m_connectedContent.count[0], before + 1);
    ExpectUidsFound(map->m_connectedContent, kUidConnectedContent);
}

TEST_F(PlacedCommits, LightCommits) {
    const uint32_t preset = 44;
    Apply(CommitAddLight(0, 2, 0, 1, 0, {10, 20, -30, 0}, kA, kB, 3900));
    Apply(CommitAddLight(0, 2, 0, 0x20, 0, {10, 20, -30, 0}, kA, kB, 3901, &preset));
    ZWLight* l = Light(3900);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->keptValues[kLightShadowType], 2u);  // flags bit 0
    EXPECT_EQ(l->tailValues[4], 0u);                 // 68-byte form
    EXPECT_EQ(l->radius, 200.0f);                     // parameter 2, the size
    EXPECT_EQ(l->Colour()[3], 1.0f);
    EXPECT_EQ(l->keptValues[kLightHemiFallIn], Bits(200.0f));
    EXPECT_EQ(Light(3901)->tailValues[4], preset);
    EXPECT_EQ(Light(3901)->state & 0x10u, 0x10u);
    Apply(CommitWords(0x40000361u, 0, {3900, 0}));
    EXPECT_EQ(Light(3900)->keptValues[kLightShadowType], 0u);
    Apply(CommitWords(0x4000021bu, 0, {3900, 1, 0x21}));
    EXPECT_EQ(Light(3900)->keptValues[kLightShadowType], 2u);
    EXPECT_EQ(Light(3900)->state & 0x10u, 0x10u);
    Apply(CommitWords(0x4000021bu, 0, {3900, 1, 0}));
    EXPECT_EQ(Light(3900)->state & 0x10u, 0u);
    // Ray cast: word 6 keeps its default, payload 32 and 36 go to words 10 and 9.
    Apply(CommitWords(0x40000288u, 0, {3900, Bits(1), Bits(2), Bits(3), Bits(4), Bits(5), Bits(7), Bits(8), Bits(10), Bits(9)}));
    const float want[10] = {1, 2, 3, 4, 5, 0, 7, 8, 9, 10};
    for (int k = 0; k < 10; ++k) EXPECT_EQ(Light(3900)->rayCast[k], want[k]) << k;
    // Volumetric: the word at 20 is B as an integer and E as a float.
    Apply(CommitWords(0x40000249u, 0, {3900, Bits(0.25f), 0, Bits(3), Bits(4), 6, 0, 0, 0, 9}));
    EXPECT_EQ(Light(3900)->keptValues[kLightVolumetricB], 6u);
    EXPECT_EQ(Light(3900)->keptValues[kLightVolumetricB + 3], Bits(6.0f));
    EXPECT_EQ(Light(3900)->savedValues[4], Bits(0.25f));
    // Move Light writes the fields and their copies, and has the light's renderer light read again.
    const float colour[4] = {0.3f, 0.5f, 1.0f, 2.0f}, params[8] = {10, 300, 3, 4, 5, 6, 7, 8};
    ClearLightRuntime();
    Apply(CommitMoveLight(0, 3001, {200, 200, -250, 0}, kA, kB, colour, params));
    EXPECT_TRUE(GetLightRuntime(map->FindIndexByUid(kUidLight, 3001))->flags & kZWLightDirty);
    l = Light(3001);
    EXPECT_EQ(l->Colour()[1], 0.5f);
    EXPECT_EQ(l->savedColour[2], 1.0f);
    EXPECT_EQ(l->radius, 300.0f);
    EXPECT_EQ(l->savedRadii[1], 300.0f);
    EXPECT_EQ(l->savedValues[3], Bits(8.0f));
    // Delete re-indexes the later lights.
    const int n = map->m_lights.count[0];
    Apply(CommitWords(0x40000241u, 0, {map->m_lights.At(0, 0)->uid}));
    EXPECT_EQ(map->m_lights.count[0], n - 1);
    ExpectUidsFound(map->m_lights, kUidLight);
    // Caustics, each field only when the payload reaches it.
    const uint32_t second = Light(3002)->keptValues[kLightCausticVector + 1];
    const uint32_t causticFloat = Light(3002)->keptValues[kLightCausticFloat];
    Apply(CommitWords(0x400003ffu, 0, {3002, 7, Bits(0.5f)}));
    EXPECT_EQ(Light(3002)->keptValues[kLightCausticInt], 7u);
    EXPECT_EQ(Light(3002)->keptValues[kLightCausticVector], Bits(0.5f));
    EXPECT_EQ(Light(3002)->keptValues[kLightCausticVector + 1], second);
    EXPECT_EQ(Light(3002)->keptValues[kLightCausticFloat], causticFloat);
    Apply(CommitWords(0x400003ffu, 0, {3002, 7, 0, 0, 0, Bits(3.0f)}));
    EXPECT_EQ(Light(3002)->keptValues[kLightCausticFloat], Bits(3.0f));
}

TEST_F(PlacedCommits, PlacedSounds) {
    const int n = map->m_sounds.count[0];
    Apply(CommitAddPlacedSound(0x400002adu, 0, 5, kAt, 1, 2, 3, 0x7c5, 1.5f, 8101));
    Apply(CommitAddPlacedSound(0x400003b3u, 0, 5, kAt, 1, 2, 3, 0x7c5, -0.2f, 8102));
    ASSERT_EQ(map->m_sounds.count[0], n + 2);
    const ZWSoundRecord* a = map->m_sounds.At(0, map->FindIndexByUid(kUidSound, 8101));
    const ZWSoundRecord* b = map->m_sounds.At(0, map->FindIndexByUid(kUidSound, 8102));
    EXPECT_EQ(a->fileValues[3], 0x1f005u);
    EXPECT_EQ(b->fileValues[3], 0x7c5u);
    EXPECT_EQ(a->level, 1.0f);
    EXPECT_EQ(b->level, 0.0f);
    EXPECT_EQ(a->fileValue2, 0u);
    Apply(CommitWords(0x40000242u, 0, {map->m_sounds.At(0, 0)->uid}));
    EXPECT_EQ(map->m_sounds.count[0], n + 1);
    ExpectUidsFound(map->m_sounds, kUidSound);
    // An Update Source naming a water source (uid table 12) moves it; the level marker's region's water follows.
    const int marker = map->FindIndexByUid(kUidWaterSource, 8201);
    ASSERT_GE(marker, 0);
    const Vec4 at = map->m_waterSources.At(0, marker)->position;
    Apply(CommitWords(0x40000246u, 0, {8201, 0, Bits(at.x), Bits(at.y), Bits(-160.0f), 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(map->m_waterSources.At(0, marker)->position.z, -160.0f);
    float level = 0.0f;
    EXPECT_TRUE(GetRegionFlatWaterLevel(*map, map->GetRegionAtFocus(MakeVec3(at.x, at.y, at.z)), &level));
    EXPECT_EQ(level, 160.0f);
}

// A placed instance's move reaches the system the game runs for it with the next particle pass.
TEST_F(PlacedCommits, AMovedParticleInstanceMovesItsRunningSystem) {
    using namespace psysdesc;
    const ZWParticleSystemHooks hooks = g_ZWParticleSystemHooks;
    void (*const sync)(int) = PSysOwnerSyncHook;
    void (*const released)(int32_t, int32_t) = PSysReleasedHook;
    KLPSysMgr::Start();
    InstallParticleSystems();
    PSysDesc image;
    image.SetI32(kCount, 4);
    image.SetF32(kRate, 10.0f);
    image.SetI32(kTexture1, -1), image.SetI32(kTexture2, -1);
    image.SetI32(kLifeMin, 100000), image.SetI32(kLifeMax, 100000);
    image.SetF32(kSizeMin, 1.0f), image.SetF32(kSizeMax, 1.0f), image.SetF32(kScale, 1.0f);
    image.SetV3(kAxisA, {1, 0, 0, 0}), image.SetV3(kAxisB, {0, 1, 0, 0});
    image.SetI32(kViewMask, 3);
    ZWParticleSystemDesc w = {};
    for (int k = 0; 4 * k + 4 <= kPSysDescBytes && kPSysDefinitionFirstWord + k < 154; ++k)
        w.definition[kPSysDefinitionFirstWord + k] = uint32_t(image.I32(4 * k));
    w.assets[0] = w.assets[1] = -1;
    w.position = {1000, 100, -100, 0};
    w.count = 4;
    ZWParticleSystemHandle h;
    ASSERT_EQ(ZWCreateParticleSystem(w, h), 1);
    ZWParticleSystemInstance* p = map->m_particleSystems.At(0, map->FindIndexByUid(kUidParticleSystem, 6001));
    ASSERT_NE(p, nullptr);
    p->systemId = h.id, p->systemSlot = h.slot;
    ZWMessageWriter m(0x40000264u);
    m.U32(6001).Vec({1200, 140, -100, 0});
    for (int k = 0; k < 52; ++k) m.U32(0);  // the words up to the damage pair: 228 bytes
    Apply(m.Frame());
    EXPECT_EQ(p->position.x, 1200.0f);
    const PSysClipPlane all = {{-1e7f, 0, 0, 0}, {1, 0, 0, 0}};
    KLPSysMgr::Update(0.04f, {0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, 1, &all, nullptr, 0);
    KLPSysMgr::WaitForUpdate();
    const PSysInstance* s = KLPSysMgr::Find({int32_t(h.id), int32_t(h.slot)});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->position.x, 1200.0f);
    EXPECT_EQ(s->position.y, 140.0f);
    KLPSysMgr::Shutdown();
    g_ZWParticleSystemHooks = hooks, PSysOwnerSyncHook = sync, PSysReleasedHook = released;
}

TEST_F(PlacedCommits, SplinesAndBezierPaths) {
    Apply(CommitAddSpline(0, "Path", {0, 0, 0, 0}, {100, 0, 0, 0}, 5101));
    ZWSpline* s = Spline(5101);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->knotCount, 2);
    EXPECT_EQ(s->tangentMode, 2);
    EXPECT_EQ(s->totalLength, 100.0f);
    Apply(CommitWords(0x40000218u, 0, {5101, 0xFFFFFFFFu, Bits(100), Bits(100), 0, 0}));
    EXPECT_EQ(Spline(5101)->knotCount, 3);
    Apply(CommitWords(0x40000379u, 0, {5101, Bits(10), Bits(20), Bits(-5)}));
    EXPECT_EQ(Spline(5101)->knots[2].position.y, 120.0f);
    EXPECT_EQ(Spline(5101)->knots[0].position.z, -5.0f);
    Apply(CommitWords(0x4000021au, 0, {5101, 1, 0x300}));
    EXPECT_EQ(Spline(5101)->flags, 8u);
    EXPECT_EQ(Spline(5101)->knots[1].words[0] & 1u, 1u);
    EXPECT_EQ(Spline(5101)->knots[2].words[0] & 1u, 0u);
    Apply(CommitWords(0x4000021au, 0, {5101, 1, 0x308 | 0x400}));
    EXPECT_EQ(Spline(5101)->flags, 0x708u);
    EXPECT_EQ(Spline(5101)->knots[2].words[0] & 1u, 0u);
    // Rotating about z through knot 0 by 90 degrees.
    Apply(CommitWords(0x4000037au, 0, {5101, 0, 2, Bits(90)}));
    EXPECT_NEAR(Spline(5101)->knots[1].position.x, 10.0f, 1e-3f);
    EXPECT_NEAR(Spline(5101)->knots[1].position.y, 120.0f, 1e-3f);
    EXPECT_EQ(Spline(5101)->knots[1].position.w, 0.0f);
    ZWMessage rename = ZWMessageWriter(CommitId(0x40000216u, 0)).U32(5101).Bytes("<none>", 7).Frame();
    Apply(rename);
    EXPECT_EQ(Spline(5101), nullptr);
    ExpectUidsFound(map->m_splines, kUidSpline);
    // Add Spline's preset: 72 bytes take any value, 80 bytes only 256 or more.
    struct Case {
        uint32_t bytes, preset, want;
    } presets[] = {{72, 12, 12}, {80, 12, 0}, {80, 300, 300}};
    for (const Case& k : presets) {
        ZWMessageWriter w(CommitId(0x40000215u, 0));
        Name32(w, "P").Vec({0, 0, 0, 0}).Vec({1, 0, 0, 0}).U32(5102).U32(k.preset);
        if (k.bytes == 80) w.U32(0).U32(0);
        Apply(w.Frame());
        EXPECT_EQ(Spline(5102)->fileValue, k.want) << k.bytes;
        Apply(ZWMessageWriter(CommitId(0x40000216u, 0)).U32(5102).Bytes("<", 2).Frame());
    }
    // Bezier: n keys within the payload, stored (a, b, 0, 0); a count past the payload adds nothing.
    Apply(CommitAddBezier(0x4000024bu, 0, 5201, "Curve", 1, 2, 2, {1, 2, 3, 4}));
    ZWBezier* b = map->m_beziers.At(0, map->FindIndexByUid(kUidBezier, 5201));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->pointCount, 2);
    EXPECT_EQ(b->points[1].y, 4.0f);
    EXPECT_EQ(b->points[1].z, 0.0f);
    const int beziers = map->m_beziers.count[0];
    Apply(CommitAddBezier(0x4000024bu, 0, 5202, "Long", 1, 2, 1000000, {1, 2}));
    Apply(CommitAddBezier(0x4000024cu, 0, 5201, "Curve", 1, 2, 0x40000000u, {1, 2}));
    EXPECT_EQ(map->m_beziers.count[0], beziers);
    EXPECT_EQ(map->m_beziers.At(0, map->FindIndexByUid(kUidBezier, 5201))->pointCount, 2);
    Apply(CommitWords(0x4000024du, 0, {5201}));
    EXPECT_EQ(map->FindIndexByUid(kUidBezier, 5201), -1);
}

TEST_F(PlacedCommits, CamerasKeepTheirUidAndTrackNames) {
    Apply(CommitWords(0x40000212u, 0, {1, 2, 0, 3, Bits(5), Bits(6), Bits(7), 0, Bits(1), 0, 0, 0, Bits(0), Bits(0), Bits(-1), 0, 8201}));
    const int i = map->FindIndexByUid(kUidCamera, 8201);
    ASSERT_GE(i, 0);
    ZWMapCameraFields f = ZWReadMapCameraFields(*map->m_cameras.At(0, i));
    EXPECT_EQ(f.fovDegrees, 45.0f);
    EXPECT_EQ(f.position.value2, 1.0f);
    ZWMessageWriter w(CommitId(0x40000214u, 0));
    w.U32(8201).Bytes("RopeLine", 16).Bytes("Ease", 16).Bytes("TargetLineIsLongerThan15", 16).Bytes("", 16)
        .Bytes("Zoom", 16).F32(1).F32(2).F32(3).F32(4).F32(5).F32(6);
    Apply(w.Frame());
    f = ZWReadMapCameraFields(*map->m_cameras.At(0, i));
    EXPECT_STREQ(f.position.spline, "RopeLine");
    EXPECT_STREQ(f.target.spline, "TargetLineIsLon");
    EXPECT_STREQ(f.fovCurve, "Zoom");
    EXPECT_EQ(f.target.seconds, 6.0f);
    Apply(CommitWords(0x40000213u, 0, {8201, 9, 0, 0, Bits(60), Bits(200)}));  // short: nothing
    Apply(ZWMessageWriter(CommitId(0x40000213u, 0)).U32(8201).U32(9).U32(0).U32(0).F32(60).F32(200).Bytes(
        std::vector<uint8_t>(76, 0).data(), 76).Frame());
    EXPECT_EQ(map->m_cameras.At(0, i)->uid, 8201u);
    EXPECT_EQ(ZWReadMapCameraFields(*map->m_cameras.At(0, i)).fovDegrees, 60.0f);
}

TEST_F(PlacedCommits, AMapWrittenAfterCommitsReadsBackEqual) {
    const float colour[4] = {0.3f, 0.5f, 1.0f, 1.0f}, params[8] = {10, 300, 3, 4, 5, 6, 7, 8};
    Apply(CommitAddContent(0, 3, 5, 0x20, kAt, kA, kB, 2100));
    Apply(CommitWords(0x40000377u, 0, {2100, 3}));
    Apply(CommitContentDirt(0, 2100, 1, {5, 6}));
    Apply(CommitWords(0x400003bdu, 0, {2100, 0, Bits(2), Bits(0.5f), Bits(3), 0xAA, 6}));
    Apply(CommitMoveLight(0, 3001, {210, 190, -250, 0}, kA, kB, colour, params));
    Apply(CommitWords(0x400002e8u, 0, {3001, 0x5}));
    Apply(CommitAddSpline(0, "Path", {0, 0, 0, 0}, {100, 0, 0, 0}, 5101));
    const std::vector<uint8_t> written = ZWSaveActData(*map);
    ZWMap again;
    ASSERT_EQ(ZWLoadActData(again, written.data(), written.size()).code, kZWMapDataOk);
    again.SelectArea(0);
    const auto read = Records(again), made = Records(*map);
    ASSERT_EQ(read.size(), made.size());
    for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i], made[i]) << "record " << i << " uid " << made[i][0];
    const ZWContent* c = again.GetContent(again.FindIndexByUid(kUidContent, 2100));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ((c->attributes >> 19) & 0xFFu, 3u);
    EXPECT_EQ(c->fileValues[kWetClr], 0xAAu);
    EXPECT_EQ(c->fileValues[kWetFlags], 6u);
    EXPECT_EQ(c->parts.Count(), 1);
    const ZWLight* l = again.m_lights.At(0, again.FindIndexByUid(kUidLight, 3001));
    EXPECT_EQ(l->radius, 300.0f);
    EXPECT_EQ(l->keptValues[kLightGroupBitmap], 5u);
    again.ClearContents();
    map->SelectArea(0);
}

TEST_F(PlacedCommits, EachFamilysFollowUpReachesTheGameUpdate) {
    for (int k = 0; k < 6; ++k) EditorRefreshRequests[k] = 0;
    EditorReloadRequest = 0;
    const float colour[4] = {0.3f, 0.5f, 1.0f, 1.0f}, params[8] = {10, 300, 3, 4, 5, 6, 7, 8};
    const ZWMessage light = CommitMoveLight(0, 3001, {200, 200, -250, 0}, kA, kB, colour, params);
    ApplyEditorCommit(*map, light.data(), light.size());
    EXPECT_EQ(EditorRefreshRequests[1], 1);
    EXPECT_EQ(EditorRefreshRequests[3], 1);
    FrameEditorHook(map.get());
    EXPECT_EQ(EditorRefreshRequests[1], 0);
    EXPECT_EQ(EditorRefreshRequests[3], 0);
    const ZWMessage add = CommitAddContent(0, 3, 5, 0, kAt, kA, kB, 2100);
    ApplyEditorCommit(*map, add.data(), add.size());
    EXPECT_EQ(EditorReloadRequest, 1);
    FrameEditorHook(map.get());
    EXPECT_EQ(EditorReloadRequest, 0);
    const ZWMessage spline = CommitAddSpline(0, "Path", {0, 0, 0, 0}, {100, 0, 0, 0}, 5101);
    ApplyEditorCommit(*map, spline.data(), spline.size());
    EXPECT_EQ(EditorRefreshRequests[3], 1);
    FrameEditorHook(map.get());
}

TEST_F(PlacedCommits, MusicDuckingAreaSoundsAndAchievements) {
    ZWSoundTables& t = map->m_soundTables;
    auto named = [](uint32_t kind, const char* name, std::initializer_list<uint32_t> words, uint32_t width = 32) {
        ZWMessageWriter w(CommitId(kind, -1));
        std::vector<char> field(width, 0);
        std::strncpy(field.data(), name, width);
        w.Bytes(field.data(), width);
        for (uint32_t v : words) w.U32(v);
        return w.Frame();
    };
    const int groups = t.music.Count();
    Apply(named(0x4000029au, "Calm", {11}));
    Apply(named(0x4000029au, "Tense", {12}));
    Apply(named(0x4000029au, "Calm", {13}));  // a name a group has: nothing, uid 13 not entered
    ASSERT_EQ(t.music.Count(), groups + 2);
    EXPECT_EQ(map->FindIndexByUid(kUidStream, 13), -1);
    Apply(CommitWords(0x4000029cu, -1, {12, Bits(1.5f), Bits(0.5f), 1, 2, 3, Bits(4), Bits(5)}));
    const ZWSoundTableEntry7* stream = t.music.At(groups + 1)->levels.At(0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->words[0], Bits(0.0f));  // A outside 0..1 keeps its default
    EXPECT_EQ(stream->words[1], Bits(0.5f));
    EXPECT_EQ(stream->words[6], Bits(5.0f));
    Apply(CommitWords(0x400002a0u, -1, {12, 3}));
    EXPECT_EQ(map->m_areaMusic[3], groups + 1);
    // Deleting a group renames it "<deleted>N" and drops its streams; indexes, table 49 and the area table stay.
    Apply(CommitWords(0x4000029bu, -1, {12}));
    ASSERT_EQ(t.music.Count(), groups + 2);
    EXPECT_EQ(std::string(t.music.At(groups + 1)->name), "<deleted>" + std::to_string(groups + 1));
    EXPECT_EQ(t.music.At(groups + 1)->levels.Count(), 0);
    EXPECT_EQ(map->FindIndexByUid(kUidStream, 12), groups + 1);
    EXPECT_EQ(map->m_areaMusic[3], groups + 1);
    EXPECT_STREQ(t.music.At(groups)->name, "Calm");

    const int duck = t.ducking.Count();
    Apply(named(0x40000358u, "Voices", {}));
    Apply(named(0x4000035bu, "Voices", {7}));
    Apply(named(0x4000035bu, "Voices", {8}));
    Apply(named(0x4000035cu, "Voices", {0}));
    Apply(named(0x4000035du, "Voices", {5, 9}));  // an index outside the list: nothing
    ASSERT_EQ(t.ducking.Count(), duck + 1);
    ASSERT_EQ(t.ducking.At(duck)->lists[0].Count(), 1);
    EXPECT_EQ(*t.ducking.At(duck)->lists[0].At(0), 8u);
    Apply(named(0x4000035au, "Voices", {}));
    EXPECT_EQ(t.ducking.Count(), duck);

    const int sounds = t.streamCues.Count();
    Apply(CommitWords(0x400003acu, -1, {uint32_t(sounds + 5), 1, 2, 3, 4, 5}));  // appended at the end
    ASSERT_EQ(t.streamCues.Count(), sounds + 1);
    EXPECT_EQ(t.streamCues.At(sounds)->words[4], 5u);
    Apply(CommitWords(0x400003bbu, -1, {uint32_t(sounds), 77}));
    Apply(CommitWords(0x400003bbu, -1, {uint32_t(sounds), 77}));
    EXPECT_EQ(t.streamCues.At(sounds)->values.Count(), 1);
    Apply(CommitWords(0x400003aeu, -1, {uint32_t(sounds)}));
    EXPECT_EQ(t.streamCues.Count(), sounds);

    const int regionSounds = map->m_areaItems[0].Count();
    Apply(CommitWords(0x400003cdu, 0, {uint32_t(regionSounds + 3), 1, 2, 3, 4, 5}));
    ASSERT_EQ(map->m_areaItems[0].Count(), regionSounds + 1);
    EXPECT_EQ(map->m_areaItems[0].At(regionSounds)->weight, -1.0f);
    Apply(CommitWords(0x400003d0u, 0, {uint32_t(regionSounds), 9}));
    Apply(CommitWords(0x400003d0u, 0, {uint32_t(regionSounds), 9}));
    EXPECT_EQ(map->m_areaItems[0].At(regionSounds)->keys.Count(), 1);
    Apply(CommitWords(0x400003d1u, 0, {uint32_t(regionSounds), 9}));
    EXPECT_EQ(map->m_areaItems[0].At(regionSounds)->keys.Count(), 0);
    Apply(CommitWords(0x400003cfu, 0, {uint32_t(regionSounds)}));
    EXPECT_EQ(map->m_areaItems[0].Count(), regionSounds);

    const int achievements = t.namedValues.Count();
    Apply(named(0x400003e7u, "FirstSteps", {1, 2}));
    Apply(named(0x40000387u, "A name of forty characters, far too long", {3, 4}, 232));
    ASSERT_EQ(t.namedValues.Count(), achievements + 2);
    EXPECT_STREQ(t.namedValues.At(achievements + 1)->name, "");
    EXPECT_EQ(t.namedValues.At(achievements + 1)->values[1], 4u);
    Apply(named(0x40000388u, "FirstSteps", {5, 6}, 232));
    EXPECT_EQ(t.namedValues.At(achievements)->values[0], 5u);
    Apply(named(0x40000389u, "FirstSteps", {}, 232));
    EXPECT_EQ(t.namedValues.Count(), achievements + 1);
}

}  // namespace
