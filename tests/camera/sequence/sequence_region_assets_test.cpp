#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/core/byte_io.h"
#include "camera/sequence/sequence_keys.h"
#include "camera/sequence/sequence_player.h"
#include "world/map.h"
#include "world/uid_table.h"
#include "world/sections/sequence_key_kinds.h"

namespace {

// Region preloading takes the textures of the Override Texture keys of the Content tracks and of the dirt sets of
// the Blend Dirt keys of the Game tracks of the sequences the region lists, each once, numbered over all groups,
// the preload hook's first; no reference of -1, nothing of another track type or key kind or of a sequence the
// region does not list.
TEST(SequenceRegionAssets, OverrideTextureKeysOfTheRegionsSequences) {
    std::unique_ptr<ZWMap> map(new ZWMap);
    map->SelectAreaQuiet(0);
    ASSERT_TRUE(map->SetRegionCount(1));
    map->GetAssetGroup(2)->baseIndex = 100;
    // Dirt set 555 names texture 0x00020006.
    ZWDirtSetting* dirt = map->m_dirtSettings.PushBack();
    ASSERT_NE(dirt, nullptr);
    dirt->words[0] = 555, dirt->words[1] = 0x00020006u;
    UidTableAdd(kUidDirtSettings, 555, 0);
    const struct {
        uint32_t track, kind, texture;
        bool listed;
    } kKeys[] = {
        {kTrackContent, 11, 0x00020005u, true}, {kTrackContent, 11, 0x00020005u, true},
        {kTrackContent, 11, 0x00030001u, true}, {kTrackContent, 11, 0xFFFFFFFFu, true},
        {kTrackContent, 10, 0x00020009u, true}, {kTrackCamera, 11, 0x00020008u, true},
        {kTrackContent, 11, 0x00020007u, false},
        {kTrackGame, 15, 555, true}, {kTrackGame, 15, 556, true},
    };
    std::vector<ZWSequence*> made;
    for (const auto& k : kKeys) {
        ZWSequence* s = static_cast<ZWSequence*>(map->m_sequences[0].AddZeroed(1, sizeof(ZWSequence)));
        ASSERT_NE(s, nullptr);
        ZWSequenceTrack* t = s->tracks.PushBack();
        t->type = k.track;
        ZWSequenceKey* key = t->keys.PushBack();
        key->kind = uint8_t(k.kind);
        uint8_t payload[64] = {};
        StoreLE32(payload + (k.track == kTrackGame ? 0 : 4), k.texture);
        key->SetData(int(k.track), payload, sizeof payload);
        if (k.listed) map->GetRegion(0)->sequences.PushBack(map->m_sequences[0].Count() - 1);
    }
    SetSequencePreloadHook([](ZWSequence*, ZWMap*, KLTArrayOf<uint32_t>& set) {
        for (uint32_t v : set)
            if (v == 7) return;
        set.PushBack(7);
    });
    KLTArrayOf<uint32_t> set = {};
    set.PushBack(0x00030001u);  // already held
    SequenceCollectRegionAssets(map.get(), 0, set);
    SetSequencePreloadHook(nullptr);
    const std::vector<uint32_t> got(set.begin(), set.end());
    set.Free();
    EXPECT_EQ(got, (std::vector<uint32_t>{0x00030001u, 7, 0x00020005u + 100, 0x00020006u + 100}));
    UidTableClearAll();
    for (int i = 0; i < map->m_sequences[0].Count(); ++i)
        static_cast<ZWSequence*>(map->m_sequences[0].At(i, sizeof(ZWSequence)))->FreeTracks();
}

}  // namespace
