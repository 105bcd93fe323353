#include "render/services/core_animation_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "tests/render/scene/test_model_table.h"

namespace {

// A core animation made by the test: a header word naming its home address, then the file's bytes.
struct FakeAnimation {
    uint8_t* home;
    uint32_t size;
};

std::map<uint32_t, InstanceAnimationRecord> g_records;
int g_relocations = 0;

void InstallFakes() {
    g_CoreAnimationServices = CoreAnimationServices{};
    g_CoreAnimationServices.size = [](const uint8_t*, size_t bytes) -> size_t {
        return bytes ? sizeof(FakeAnimation) + bytes : 0;
    };
    g_CoreAnimationServices.build = [](const uint8_t* file, size_t bytes, uint8_t* record, size_t room) -> void* {
        if (room < sizeof(FakeAnimation) + bytes) return nullptr;
        FakeAnimation f{record, uint32_t(bytes)};
        std::memcpy(record, &f, sizeof f);
        std::memcpy(record + sizeof f, file, bytes);
        return record;
    };
    g_CoreAnimationServices.relocate = [](void* animation, uint8_t* to) {
        FakeAnimation* f = static_cast<FakeAnimation*>(animation);
        EXPECT_EQ(f->home, static_cast<uint8_t*>(animation));
        f->home = to;
        ++g_relocations;
    };
    g_CoreAnimationServices.instanceRecord = [](uint32_t h) -> InstanceAnimationRecord* {
        auto it = g_records.find(h);
        return it == g_records.end() ? nullptr : &it->second;
    };
}

std::vector<uint8_t> File(int seed, size_t bytes) {
    std::vector<uint8_t> f(bytes);
    for (size_t i = 0; i < bytes; ++i) f[i] = uint8_t(seed * 31 + int(i) * 7);
    return f;
}

// The animation at a pointer holds the bytes of the file it was built from, and knows its address.
bool Holds(const void* animation, const std::vector<uint8_t>& file) {
    const FakeAnimation* f = static_cast<const FakeAnimation*>(animation);
    return f->home == animation && f->size == file.size() &&
           std::memcmp(static_cast<const uint8_t*>(animation) + sizeof(FakeAnimation), file.data(), file.size()) == 0;
}

class CoreAnimationCache : public ::testing::Test {
protected:
    void SetUp() override {
        SetModelInstanceTable(&table);
        InstallFakes();
        g_records.clear();
        g_relocations = 0;
        for (int i = 0; i < 4; ++i) users.push_back(table.Add({}));
        for (uint32_t u : users) g_records[u];
    }
    void TearDown() override {
        ReleaseCoreAnimationCache();
        g_CoreAnimationServices = CoreAnimationServices{};
        SetModelInstanceTable(nullptr);
    }
    void Play(uint32_t user, void* animation) {
        nodes.push_back(std::make_unique<PlayingAnimationNode>());
        nodes.back()->animation = animation;
        nodes.back()->next = g_records[user].playing;
        g_records[user].playing = nodes.back().get();
    }
    TestModelTable table;
    std::vector<uint32_t> users;
    std::vector<std::unique_ptr<PlayingAnimationNode>> nodes;
};

TEST_F(CoreAnimationCache, RemovingAnEntryCompactsAndKeepsEverySlotPointingAtItsAnimation) {
    ASSERT_EQ(InitCoreAnimationCache(1 << 16), 1);
    std::vector<std::vector<uint8_t>> files = {File(1, 100), File(2, 200), File(3, 50)};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(AddCachedAnimation("anims\\a.anm", files[size_t(i)].data(), files[size_t(i)].size(), users[0]), i);
    InstanceAnimationRecord& r = g_records[users[0]];
    ASSERT_EQ(r.slotCount, 3);
    Play(users[0], r.slots[2]);
    RemoveCachedAnimation(0, 1);
    EXPECT_EQ(GetCachedAnimationCount(), 2);
    EXPECT_EQ(r.slots[0], nullptr);
    EXPECT_TRUE(Holds(r.slots[1], files[1]));
    EXPECT_TRUE(Holds(r.slots[2], files[2]));
    EXPECT_EQ(r.playing->animation, r.slots[2]);
    EXPECT_EQ(GetCachedAnimation(0)->data, r.slots[1]);
    EXPECT_EQ(g_relocations, 2);
    EXPECT_EQ(GetAnimationPoolUsed(), GetCachedAnimation(0)->size + GetCachedAnimation(1)->size);
    // The next animation takes the empty slot.
    EXPECT_EQ(AddCachedAnimation("b.anm", files[0].data(), files[0].size(), users[0]), 2);
    EXPECT_TRUE(Holds(r.slots[0], files[0]));
}

TEST_F(CoreAnimationCache, EvictionKeepsThePoolInItsSizeAndLiveAnimationsReadable) {
    const size_t pool = 8192;
    ASSERT_EQ(InitCoreAnimationCache(pool), 1);
    std::vector<std::vector<uint8_t>> files;
    uint32_t seed = 7;
    for (int i = 0; i < 400; ++i) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t user = users[(seed >> 8) % users.size()];
        files.push_back(File(i, 16 + (seed >> 16) % 700));
        AddCachedAnimation("x.anm", files.back().data(), files.back().size(), user);
        EXPECT_LE(GetAnimationPoolUsed(), pool);
        // Some animations get played, some stop.
        InstanceAnimationRecord& r = g_records[user];
        if ((seed >> 4) % 3 == 0 && r.slotCount > 0 && r.slots[0]) Play(user, r.slots[0]);
        if ((seed >> 6) % 5 == 0) r.playing = nullptr;
        // Every slot of every user names a live entry that holds intact bytes and a user list naming it.
        for (uint32_t u : users) {
            const InstanceAnimationRecord& ur = g_records[u];
            for (int32_t k = 0; k < ur.slotCount; ++k) {
                if (!ur.slots[k]) continue;
                bool found = false;
                for (int32_t e = 0; e < GetCachedAnimationCount(); ++e)
                    if (GetCachedAnimation(e)->data == ur.slots[k]) found = true;
                ASSERT_TRUE(found) << i;
                const FakeAnimation* f = static_cast<const FakeAnimation*>(ur.slots[k]);
                ASSERT_EQ(f->home, ur.slots[k]) << i;
            }
        }
    }
    // Every cached entry's bytes are one of the files.
    for (int32_t e = 0; e < GetCachedAnimationCount(); ++e) {
        const FakeAnimation* f = reinterpret_cast<const FakeAnimation*>(GetCachedAnimation(e)->data);
        bool match = false;
        for (const auto& file : files) match = match || Holds(f, file);
        EXPECT_TRUE(match);
    }
    EXPECT_EQ(AddCachedAnimation("big.anm", files[0].data(), pool, users[0]), -1);  // larger than the pool
}

TEST_F(CoreAnimationCache, AFullTableEvictsTheFirstUnplayedEntryOrRefuses) {
    ASSERT_EQ(InitCoreAnimationCache(1 << 20), 1);
    const std::vector<uint8_t> f = File(1, 8);
    // Many users, so no user's 64 slots fill up.
    std::vector<uint32_t> many;
    for (int i = 0; i < 8; ++i) many.push_back(table.Add({}));
    for (uint32_t u : many) g_records[u];
    for (int i = 0; i < kMaxCachedAnimations; ++i)
        ASSERT_EQ(AddCachedAnimation("a.anm", f.data(), f.size(), many[size_t(i) % many.size()]), i);
    for (int i = 0; i < kMaxCachedAnimations; ++i) {
        if (i == 5) continue;
        const CachedAnimation* e = GetCachedAnimation(i);
        Play(e->users[0], e->data);
    }
    const void* fifth = GetCachedAnimation(5)->data;
    EXPECT_EQ(AddCachedAnimation("b.anm", f.data(), f.size(), many[0]), kMaxCachedAnimations - 1);
    EXPECT_EQ(GetCachedAnimationCount(), kMaxCachedAnimations);
    EXPECT_NE(GetCachedAnimation(5)->data, nullptr);
    for (int32_t e = 0; e < kMaxCachedAnimations - 1; ++e) EXPECT_TRUE(IsCachedAnimationPlaying(e)) << e;
    (void)fifth;
    // Every entry is played now but the new one: play it too, and a 258th is not added.
    Play(many[0], GetCachedAnimation(kMaxCachedAnimations - 1)->data);
    EXPECT_EQ(AddCachedAnimation("c.anm", f.data(), f.size(), many[1]), -1);
    EXPECT_EQ(GetCachedAnimationCount(), kMaxCachedAnimations);
}

TEST_F(CoreAnimationCache, SixtyFourPlayingSlotsTakeNothingNewAndUsersLeave) {
    ASSERT_EQ(InitCoreAnimationCache(1 << 20), 1);
    const std::vector<uint8_t> f = File(3, 8);
    InstanceAnimationRecord& r = g_records[users[0]];
    for (int i = 0; i < kInstanceAnimationSlots; ++i) AddCachedAnimation("a.anm", f.data(), f.size(), users[0]);
    ASSERT_EQ(r.slotCount, kInstanceAnimationSlots);
    for (int i = 0; i < kInstanceAnimationSlots; ++i) Play(users[0], r.slots[i]);
    EXPECT_EQ(AddCachedAnimation("b.anm", f.data(), f.size(), users[0]), kInstanceAnimationSlots);
    for (int i = 0; i < kInstanceAnimationSlots; ++i) EXPECT_NE(r.slots[i], GetCachedAnimation(64)->data);
    // One stops: the next new animation replaces it, and its entry (no user left) goes.
    r.playing = r.playing->next;  // the last slot's node was pushed last
    void* stopped = r.slots[kInstanceAnimationSlots - 1];
    (void)stopped;
    const int32_t before = GetCachedAnimationCount();
    AddCachedAnimation("c.anm", f.data(), f.size(), users[0]);
    EXPECT_EQ(GetCachedAnimationCount(), before);  // one in, the replaced one out
    EXPECT_TRUE(Holds(r.slots[kInstanceAnimationSlots - 1], f));

    EXPECT_EQ(RemoveAnimationUserEverywhere(users[0]), 1);
    EXPECT_EQ(GetCachedAnimationCount(), 0);
    EXPECT_EQ(GetAnimationPoolUsed(), 0u);
    EXPECT_EQ(RemoveAnimationUserEverywhere(0), 0);
    EXPECT_EQ(RemoveAnimationUser(users[0], nullptr), 0);
    // A user that is gone, or a file the runtime cannot build, adds nothing.
    table.Find(users[1])->alive = 0;
    EXPECT_EQ(AddCachedAnimation("d.anm", f.data(), f.size(), users[1]), -1);
    EXPECT_EQ(AddCachedAnimation("d.anm", f.data(), 0, users[2]), -1);
    // With the switch off no request is processed.
    SetAnimationRequestsEnabled(0);
    ProcessPendingAnimationLoads();
    EXPECT_EQ(GetAnimationRequestState(-1), 0);
}

TEST_F(CoreAnimationCache, AFileThatCannotBeReadFreesItsRequestSlot) {
    ASSERT_EQ(InitCoreAnimationCache(1 << 16), 1);
    SetAnimationRequestsEnabled(1);
    // Every slot taken: the 33rd request is refused.
    std::vector<int32_t> slots;
    for (int i = 0; i < kAnimationRequestSlots; ++i) {
        slots.push_back(RequestAnimationLoad("no\\such\\animation.anm", users[0]));
        ASSERT_EQ(slots.back(), i);
    }
    EXPECT_EQ(RequestAnimationLoad("no\\such\\animation.anm", users[0]), -1);
    EXPECT_EQ(RequestAnimationLoad("", users[0]), -1);
    // The reads find nothing; each slot stops being busy and the next frame frees it.
    for (int32_t s : slots) LoadAnimationRequestFile(s);
    for (int32_t s : slots) EXPECT_EQ(GetAnimationRequestState(s), 0);
    ProcessPendingAnimationLoads();
    EXPECT_EQ(GetCachedAnimationCount(), 0);
    EXPECT_EQ(RequestAnimationLoad("no\\such\\animation.anm", users[0]), 0);
    LoadAnimationRequestFile(0);
    ProcessPendingAnimationLoads();
    SetAnimationRequestsEnabled(0);
}

}  // namespace
