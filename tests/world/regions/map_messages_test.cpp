#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../map_fixture.h"
#include "app/core/byte_io.h"
#include "tests/support/regression_inputs.h"
#include "world/sections/map_data_store.h"

namespace {

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out(words.size() * 4);
    size_t i = 0;
    for (uint32_t w : words) StoreLE32(out.data() + 4 * i++, w);
    return out;
}

uint32_t F(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

std::vector<uint8_t> Note(uint32_t op, uint32_t uid, uint32_t value, float x, const char* text) {
    std::vector<uint8_t> m = Words({op, uid, value, F(x), F(2), F(3), text ? 1u : 0u});
    if (text) m.insert(m.end(), text, text + std::strlen(text) + 1);
    return m;
}

}  // namespace

TEST_F(MapFixture, ExtraValuesGoToTheRecordsTailBlock) {
    int r = AddRect(0, 0, 100, 100, 0, 100, 42);
    std::vector<uint8_t> m = Words({0, 42, kUidRect, 0, 7, 8, 9, 0});
    // Short, with a nonzero fourth word, or naming nothing: 0 and nothing changes.
    EXPECT_EQ(map->ApplyExtraValues(m.data(), 31), 0);
    std::vector<uint8_t> bad = Words({0, 42, kUidRect, 1, 7, 8, 9, 0});
    EXPECT_EQ(map->ApplyExtraValues(bad.data(), uint32_t(bad.size())), 0);
    std::vector<uint8_t> none = Words({0, 43, kUidRect, 0, 7, 8, 9, 0});
    EXPECT_EQ(map->ApplyExtraValues(none.data(), uint32_t(none.size())), 0);
    EXPECT_EQ(map->GetRect(r)->tailBlock, nullptr);
    EXPECT_EQ(map->ApplyExtraValues(m.data(), uint32_t(m.size())), 32);
    ASSERT_NE(map->GetRect(r)->tailBlock, nullptr);
    const uint32_t* t = static_cast<const uint32_t*>(map->GetRect(r)->tailBlock);
    EXPECT_EQ(t[0], 7u);
    EXPECT_EQ(t[2], 9u);
    // A connected-content record gets its 12-byte block the same way.
    const int a = map->GetCurrentArea();
    map->m_connectedContent.count[a] = 1;
    ASSERT_TRUE(map->m_connectedContent.GrowToCount(a, 16));
    *map->m_connectedContent.At(a, 0) = {};
    map->m_connectedContent.At(a, 0)->uid = 44;
    UidTableAdd(kUidConnectedContent, 44, 0);
    std::vector<uint8_t> piece = Words({0, 44, kUidConnectedContent, 0, 4, 5, 6, 0});
    EXPECT_EQ(map->ApplyExtraValues(piece.data(), uint32_t(piece.size())), 32);
    const uint32_t* b = static_cast<const uint32_t*>(map->m_connectedContent.At(a, 0)->ownedBlock);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[1], 5u);
    map->m_connectedContent.At(a, 0)->FreeOwnedBlocks();
}

TEST_F(MapFixture, NotesAreAddedUpdatedAndRemovedByMessage) {
    KLTArray& notes = map->m_notes[0];
    auto note = [&](int i) { return static_cast<ZWIcon*>(notes.At(i)); };
    std::vector<uint8_t> add = Note(1, 501, 5, 1.0f, "hello");
    EXPECT_EQ(map->EditNote(&notes, add.data(), uint32_t(add.size())), 1);
    std::vector<uint8_t> add2 = Note(1, 502, 6, 4.0f, nullptr);
    EXPECT_EQ(map->EditNote(&notes, add2.data(), uint32_t(add2.size())), 1);
    ASSERT_EQ(notes.Count(), 2);
    EXPECT_STREQ(note(0)->text, "hello");
    EXPECT_EQ(note(1)->text, nullptr);
    EXPECT_EQ(note(0)->position.y, 2.0f);

    struct Refused {
        std::vector<uint8_t> message;
        uint32_t size;
        int result;
    } refused[] = {
        {Note(2, 777, 1, 9.0f, nullptr), 28, -1},                 // not in the table
        {Note(2, 501, 1, 9.0f, "cut"), 30, -1},                   // text without its end
        {Note(2, 501, 1, 9.0f, nullptr), 27, -1},                 // short
        {Note(2, 0, 1, 9.0f, nullptr), 28, 0},                    // invalid uid comes back
        {Note(1, 501, 1, 9.0f, nullptr), 28, -1},                 // uid already there
        {Note(9, 501, 1, 9.0f, nullptr), 28, -1},                 // unknown operations
        {Note(0, 501, 1, 9.0f, nullptr), 28, -1},
        {Note(0x80000001u, 501, 1, 9.0f, nullptr), 28, -1},
        {Note(2, 501, 1, std::nanf(""), nullptr), 28, -1},         // a coordinate that is no number
        {Note(2, 501, 1, 1.0e9f, nullptr), 28, -1},                // or out of the map's range
        {Note(1, 503, 1, -INFINITY, "far"), 32, -1},
        // The fuzz finds (tests/fuzz/regressions/map_messages, selector byte 1): operations near the sign bit.
        {RegressionInput("map_messages", "map_messages_note_op_overflow", 1), 28, -1},
        {RegressionInput("map_messages", "map_messages-editnote-int-overflow", 1), 34, -1},
    };
    ConsoleCapture console;
    for (Refused& r : refused) {
        ASSERT_GE(r.message.size(), r.size);
        EXPECT_EQ(map->EditNote(&notes, r.message.data(), r.size), r.result);
        EXPECT_EQ(note(0)->position.x, 1.0f);
        EXPECT_STREQ(note(0)->text, "hello");
        EXPECT_EQ(notes.Count(), 2);
    }
    EXPECT_TRUE(console.Saw("ZWMap::EditNote: unknown operation 2147483648 refused"));
    std::vector<uint8_t> update = Note(2, 501, 8, 9.0f, "changed");
    EXPECT_EQ(map->EditNote(&notes, update.data(), uint32_t(update.size())), 1);
    EXPECT_EQ(note(0)->value, 8u);
    EXPECT_STREQ(note(0)->text, "changed");
    std::vector<uint8_t> remove = Note(3, 501, 0, 0, nullptr);
    EXPECT_EQ(map->EditNote(&notes, remove.data(), uint32_t(remove.size())), 1);
    ASSERT_EQ(notes.Count(), 1);
    EXPECT_EQ(note(0)->uid, 502u);
    EXPECT_EQ(map->FindIndexByUid(kUidNote, 502), 0);
    EXPECT_EQ(map->FindIndexByUid(kUidNote, 501), -1);
}

TEST_F(MapFixture, UnreferencedSoundsAreMarked) {
    ZWMapDataStore* store = ZWGetMapDataStore(*map);
    ASSERT_NE(store, nullptr);
    store->sounds[1][0].resize(4);
    store->sounds[1][0][2].flags = 0x200;  // always kept
    // A sequence with a type-7 track whose kind-0 key names sound 1 of group 1.
    ZWSequence* s = static_cast<ZWSequence*>(map->m_sequences[0].AddZeroed(1, sizeof(ZWSequence)));
    ZWSequenceTrack* t = s->tracks.PushBack();
    t->type = 7;
    ZWSequenceKey* k = t->keys.PushBack();
    k->kind = 0;
    uint8_t payload[4];
    StoreLE32(payload, 1u << 16 | 1u);
    k->SetData(7, payload, 4);
    uint32_t mask[4] = {2, 0, 0, 0};
    map->MarkUnusedSoundGroups(mask, 0);
    EXPECT_EQ(store->sounds[1][0][0].flags & 0x10, 0x10u);
    EXPECT_EQ(store->sounds[1][0][1].flags & 0x10, 0u);
    EXPECT_EQ(store->sounds[1][0][2].flags & 0x10, 0u);
    EXPECT_EQ(store->sounds[1][0][3].flags & 0x10, 0x10u);
    // Group 1's bitset follows group 0's one-word set: its word count, then a bit per sound at the sound's compact
    // index (sound 2, always kept, has none): the unused sounds 0 and 3 clear bits 0 and 2.
    ASSERT_GE(map->m_services.soundUsage.Count(), 4);
    EXPECT_EQ(*map->m_services.soundUsage.At(3), 0xAu);
    struct Case {
        uint32_t flags;
        int compact;
    } cases[] = {{0, 0}, {0x80, 0}, {0x4, 0}, {0x4 | 0x8, 1}, {0x10, 1}, {0, 2}};
    std::vector<ZWSoundEntry> entries(6);
    for (size_t i = 0; i < 6; ++i) entries[i].flags = cases[i].flags;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(CompactSoundIndex(entries, i), cases[i].compact) << i;
    EXPECT_EQ(CompactSoundIndex(entries, 6), -1);
    s->FreeTracks();
}
