#include <gtest/gtest.h>

#include "vantalib/script/string_pool.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace vantalib;

TEST(PooledString, EmptyTextIsNoStringAndEqualsTheEmptyText) {
    CPooledString s("abc");
    EXPECT_TRUE(s.HasString());
    s.Assign("");
    EXPECT_FALSE(s.HasString());
    EXPECT_EQ(s.Handle(), CPooledString::kNoString);
    EXPECT_EQ(s.Length(), 0);
    EXPECT_TRUE(s.Equals(""));
    EXPECT_TRUE(s.Equals(CPooledString()));
    EXPECT_EQ(CPooledString::MakeEmpty(true).Handle(), 0xFFFFFFFFu);
    s.Assign(nullptr);
    EXPECT_FALSE(s.HasString());
}

TEST(PooledString, CopiesShareTheTextAndTakeTheWidth) {
    const uint16_t wide[] = {'h', 0x20AC, 'i', 0};
    CPooledString w(wide);
    CPooledString copy(w);
    EXPECT_TRUE(copy.IsWide());
    EXPECT_EQ(copy.Handle(), w.Handle());
    EXPECT_EQ(StringPool().Shares(int32_t(w.Handle() & 0x7FFFFFFF)), 2u);
    EXPECT_TRUE(copy.Equals(w));
    w.Release();
    EXPECT_EQ(copy.CharAt(1), 0x20ACu);
    CPooledString narrow("ab");
    narrow = copy;
    EXPECT_TRUE(narrow.IsWide());
    EXPECT_EQ(narrow.Length(), 3);
}

// Whichever handle changes a shared text in place takes an id of its own; the others keep the text.
TEST(PooledString, ChangesInPlaceLeaveTheOtherSharesAlone) {
    const struct {
        const char* name;
        void (*change)(CPooledString&);
        const char* changed;
    } cases[] = {
        {"upper", [](CPooledString& s) { s.ToUpper(); }, "SHARED TEXT"},
        {"keep", [](CPooledString& s) { EXPECT_TRUE(s.Keep(4, 7)); }, "text"},
        {"shorter assign", [](CPooledString& s) { EXPECT_TRUE(s.Assign("sh")); }, "sh"},
        {"cut", [](CPooledString& s) { EXPECT_TRUE(s.Resize(6)); }, "shared"},
        {"append", [](CPooledString& s) { EXPECT_TRUE(s.AppendText("!")); }, "shared text!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPooledString original("shared text");
        CPooledString copy(original);
        const uint32_t hash = PooledStringKeyTraits::Hash(original);
        c.change(copy);
        EXPECT_TRUE(copy.Equals(c.changed));
        EXPECT_TRUE(original.Equals("shared text"));
        EXPECT_NE(copy.Handle(), original.Handle());
        EXPECT_EQ(PooledStringKeyTraits::Hash(original), hash);
        EXPECT_EQ(PooledStringKeyTraits::Hash(copy), PooledStringKeyTraits::Hash(CPooledString(c.changed)));
    }
    // A text changed in place by its only handle is hashed anew.
    CPooledString alone("abc");
    const uint32_t before = PooledStringKeyTraits::Hash(alone);
    alone.ToUpper();
    EXPECT_NE(PooledStringKeyTraits::Hash(alone), before);
    EXPECT_EQ(PooledStringKeyTraits::Hash(alone), PooledStringKeyTraits::Hash(CPooledString("ABC")));
}

TEST(PooledString, OperationsFollowTheirRules) {
    CPooledString s("Hello world");
    int32_t at = -1;
    EXPECT_TRUE(s.Find("world", 0, at));
    EXPECT_EQ(at, 6);
    EXPECT_FALSE(s.Find("world", 7, at));
    EXPECT_TRUE(s.FindChar('o', 5, at));
    EXPECT_EQ(at, 7);
    EXPECT_FALSE(s.FindChar('o', 11, at));
    EXPECT_FALSE(s.Keep(5, 7));  // start + count past the length
    EXPECT_TRUE(s.Keep(5, 6));
    EXPECT_TRUE(s.Equals("world"));
    s.ToUpper();
    EXPECT_TRUE(s.Equals("WORLD"));
    EXPECT_TRUE(s.EqualsNoCase("world"));
    EXPECT_LT(CPooledString("a").Compare(CPooledString("b")), 0);
    EXPECT_EQ(CPooledString("b").Compare(CPooledString("a")), 1);
    EXPECT_TRUE(s.Resize(7));
    EXPECT_EQ(s.Length(), 7);
    EXPECT_EQ(s.CharAt(6), 0u);
    EXPECT_EQ(s.CharAt(99), 0u);
    EXPECT_TRUE(s.Resize(2));
    EXPECT_TRUE(s.Equals("WO"));
    EXPECT_TRUE(s.Keep(0, 0));
    EXPECT_FALSE(s.HasString());

    CPooledString n;
    n.AssignInt(-42);
    EXPECT_TRUE(n.Equals("-42"));
    const uint16_t euro[] = {0x20AC, 0};
    n.AppendWideText(euro);  // narrow: the code is dropped
    EXPECT_TRUE(n.Equals("-42"));
    CPooledString w = CPooledString::MakeEmpty(true);
    w.Assign("x");
    w.Append(CPooledString(euro));
    EXPECT_EQ(w.Length(), 2);
    EXPECT_EQ(w.CharAt(1), 0x20ACu);
    int32_t pos = -1;
    EXPECT_TRUE(ContainsScriptPrefix(CPooledString("a.script_Do"), pos));
    EXPECT_EQ(pos, 2);
}

TEST(PooledString, NarrowingDropsCodesAbove255) {
    const uint16_t text[] = {'a', 0x20AC, 'b', 0};
    CPooledString s(text);
    ASSERT_TRUE(s.MakeNarrow());
    EXPECT_FALSE(s.IsWide());
    EXPECT_TRUE(s.Equals("ab"));
    ASSERT_TRUE(s.MakeWide());
    EXPECT_TRUE(s.IsWide());
    EXPECT_EQ(s.CharAt(1), uint32_t('b'));
}

TEST(PooledString, TextBeyondTheLongestIsRefusedAndTheOldTextStays) {
    CPooledString s("keep");
    const std::string longest(size_t(kMaxPooledStringLength), 'x');
    const std::string tooLong(size_t(kMaxPooledStringLength) + 1, 'x');
    EXPECT_FALSE(s.Assign(tooLong.c_str()));
    EXPECT_TRUE(s.Equals("keep"));
    CPooledString big(longest.c_str());
    EXPECT_EQ(big.Length(), kMaxPooledStringLength);
    EXPECT_FALSE(big.AppendText("y"));
    EXPECT_EQ(big.Length(), kMaxPooledStringLength);
}

TEST(StringPool, ReleaseInReverseOrderReturnsTheBytesAtOnce) {
    CStringPool& pool = StringPool();
    const uint32_t start = pool.HeapUsed();
    {
        std::vector<CPooledString> strings;
        for (int i = 0; i < 4; ++i) strings.emplace_back(("text" + std::to_string(i)).c_str());
        const uint32_t used = pool.HeapUsed();
        EXPECT_GT(used, start);
        // In allocation order nothing comes back until compaction.
        strings[0].Release();
        EXPECT_EQ(pool.HeapUsed(), used);
        for (int i = 3; i >= 1; --i) strings[i].Release();
        EXPECT_LT(pool.HeapUsed(), used);
    }
}

TEST(StringPool, CompactionAndGrowthKeepEveryLiveString) {
    CStringPool& pool = StringPool();
    std::vector<CPooledString> strings;
    std::vector<std::string> texts;
    // More ids than the tables start with and more bytes than one heap buffer.
    for (int i = 0; i < 14000; ++i) {
        texts.push_back("string " + std::to_string(i) + std::string(size_t(i % 40), char('a' + i % 26)));
        strings.emplace_back(texts.back().c_str());
    }
    for (size_t i = 0; i < strings.size(); i += 3) strings[i].Release();
    const uint16_t wide[] = {'w', 0x0416, 0};
    CPooledString w(wide);
    pool.Compact();
    for (int i = 0; i < 20000; ++i) strings.emplace_back(("more " + std::to_string(i)).c_str());
    EXPECT_GE(pool.TableSize(), 14000 + 1024);
    EXPECT_GT(pool.HeapCapacity(), CStringPool::kInitialHeap);
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i % 3 == 0) {
            EXPECT_FALSE(strings[i].HasString());
            continue;
        }
        ASSERT_TRUE(strings[i].Equals(texts[i].c_str())) << i;
    }
    EXPECT_EQ(w.CharAt(1), 0x0416u);
}

// Private pools, so that the figures do not depend on what other tests left in the process's pool.
TEST(StringPool, GrowsByDoublingAndCompactsOnlyWhenMuchIsFree) {
    CStringPool pool;
    std::vector<int32_t> ids;
    auto fill = [&](int32_t id) {
        std::memset(pool.Address(id), uint8_t(id), 999);
        pool.Address(id)[999] = 0;
    };
    // One text in ten released: too little garbage to pay for a compaction, so the heap doubles.
    uint32_t capacity = pool.HeapCapacity();
    for (int growths = 0; growths < 3;) {
        const int32_t id = pool.AllocateId(1000);
        ASSERT_GE(id, 0);
        fill(id);
        ids.push_back(id);
        if (ids.size() % 10 == 0) {
            pool.ReleaseId(ids[ids.size() - 5]);
            ids[ids.size() - 5] = -1;
        }
        if (pool.HeapCapacity() != capacity) {
            EXPECT_GE(pool.HeapCapacity(), 2 * capacity);
            EXPECT_GT(pool.HeapUsed(), pool.LiveBytes());
            capacity = pool.HeapCapacity();
            ++growths;
        }
    }
    // Half of the texts released: the next allocation that does not fit compacts instead.
    for (size_t i = 0; i < ids.size(); i += 2)
        if (ids[i] >= 0) pool.ReleaseId(std::exchange(ids[i], -1));
    for (bool full = false; !full;) {
        full = pool.HeapUsed() + 1000 > pool.HeapCapacity();
        ids.push_back(pool.AllocateId(1000));
        fill(ids.back());
    }
    EXPECT_EQ(pool.HeapCapacity(), capacity);
    EXPECT_EQ(pool.HeapUsed(), pool.LiveBytes());
    for (int32_t id : ids) {
        if (id < 0) continue;
        ASSERT_EQ(pool.Size(id), 1000u);
        ASSERT_EQ(pool.Address(id)[0], uint8_t(id));
        ASSERT_EQ(pool.Address(id)[998], uint8_t(id));
    }
}

TEST(StringPool, RefusesPastItsCapsAndSaysSo) {
    static std::vector<std::string> told;
    told.clear();
    const CStringPoolHooks hooks{nullptr, [](const char* unit, uint32_t limit) {
                                     told.push_back(std::to_string(limit) + " " + unit);
                                 }};
    {
        CStringPool pool;
        pool.SetHooks(hooks);
        uint64_t taken = 0;
        while (pool.AllocateId(60000) >= 0) taken += 60000;
        EXPECT_LE(pool.HeapCapacity(), CStringPool::kMaxHeap);
        EXPECT_GT(taken, CStringPool::kMaxHeap - 2 * 60000);
        EXPECT_EQ(told, std::vector<std::string>{std::to_string(CStringPool::kMaxHeap) + " bytes"});
    }
    told.clear();
    {
        CStringPool pool;
        pool.SetHooks(hooks);
        while (pool.AllocateId(2) >= 0) {}
        EXPECT_EQ(pool.LiveIds(), CStringPool::kMaxIds);
        EXPECT_EQ(told, std::vector<std::string>{std::to_string(CStringPool::kMaxIds) + " strings"});
    }
}

// Building a long text is work charged to the running actions; sharing one is not.
TEST(StringPool, BuildingLongTextsIsChargedAndSharingIsFree) {
    static int64_t charged = 0;
    charged = 0;
    StringPool().SetHooks(CStringPoolHooks{[](int64_t units) { charged += units; }, nullptr});
    const std::string text(1000, 'x');
    CPooledString a(text.c_str());
    EXPECT_EQ(charged, 1001 / CStringPool::kChargeBytes);
    CPooledString b(a), c;
    c = b;
    CPooledString small("small");
    EXPECT_EQ(charged, 1001 / CStringPool::kChargeBytes);
    c.ToUpper();
    EXPECT_EQ(charged, 2 * (1001 / CStringPool::kChargeBytes));
    StringPool().SetHooks(CStringPoolHooks{});
}
