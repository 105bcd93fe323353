#include <gtest/gtest.h>

#include "vantalib/script/as_value.h"
#include "vantalib/script/player_containers.h"
#include "vantalib/script/string_pool.h"

using namespace vantalib;

TEST(PlayerArray, GrowsFreesAndMovesByThePlayersRules) {
    CArray<CASValue> a;
    a.Append(CASValue(1));
    EXPECT_EQ(a.Capacity(), 4);  // an empty array grows to 4
    a.Append(CASValue(2));
    a.Append(CASValue(3));
    a.Append(CASValue(4));
    a.Append(CASValue(5));
    EXPECT_EQ(a.Capacity(), 10);  // a full one to 2 (count + 1)
    a.EraseAt(0);
    ASSERT_EQ(a.Count(), 4);
    EXPECT_EQ(a[0].ToNumber(), 2.0f);
    EXPECT_EQ(a[1].ToNumber(), 3.0f);
    a.InsertAt(1, CASValue("x"));
    EXPECT_TRUE(a[1].ToString().Equals("x"));
    EXPECT_EQ(a[2].ToNumber(), 3.0f);
    EXPECT_FALSE(a.InsertAt(9, CASValue(0)));  // outside 0..count changes nothing
    EXPECT_FALSE(a.EraseAt(-1));
    EXPECT_EQ(a.Count(), 5);
    a.Resize(40);
    EXPECT_EQ(a.Capacity(), 80);  // 2n when it held elements
    EXPECT_EQ(a[39].GetType(), kASUndefined);
    a.Resize(0);
    EXPECT_EQ(a.Capacity(), 0);
    EXPECT_EQ(a.Data(), nullptr);
    a.Append(CASValue(7));
    EXPECT_EQ(a.Capacity(), 4);
    // Appending an element of the same array while it grows.
    CArray<CASValue> b;
    for (int i = 0; i < 4; ++i) b.Append(CASValue("same"));
    b.Append(b[0]);
    EXPECT_TRUE(b[4].ToString().Equals("same"));
}

TEST(PlayerHashMap, GrowsFrom32To128BucketsAndKeepsEveryEntry) {
    CHashMap<int32_t, int32_t, FixedKeyTraits<int32_t>> map;
    map.Insert(0, 0);
    EXPECT_EQ(map.BucketCount(), 32);
    for (int32_t k = 1; k < 64; ++k) map.Insert(k, k * 10);
    EXPECT_EQ(map.BucketCount(), 32);
    map.Insert(64, 640);  // 65 > 2 × 32: 97 rounded up
    EXPECT_EQ(map.BucketCount(), 128);
    for (int32_t k = 0; k <= 64; ++k) {
        int32_t v = -1;
        ASSERT_TRUE(map.Get(k, v)) << k;
        EXPECT_EQ(v, k * 10);
    }
    int visited = 0;
    for (auto p = map.First(); !(p == map.End()); p = map.Next(p)) ++visited;
    EXPECT_EQ(visited, 65);
    map.Clear();
    EXPECT_EQ(map.Count(), 0);
    EXPECT_FALSE(map.Contains(3));
    EXPECT_TRUE(map.First() == map.End());
}

TEST(PlayerHashMap, HashesAndBucketsKeysAsTheFormatSays) {
    CPooledString a("a");
    EXPECT_EQ(PooledStringKeyTraits::Hash(a), 177604u);  // 5381 × 33 xor 97
    EXPECT_EQ(PooledStringKeyTraits::Hash(CPooledString()), 5381u);

    CHashMap<int32_t, int32_t, IntKeyTraits> ints;
    ints.Insert(37, 1);
    CHashMap<int32_t, int32_t, FixedKeyTraits<int32_t>> fixed;
    fixed.Insert(1, 1);
    CHashMap<int32_t, int32_t, IntKeyTraits>::Position pi;
    CHashMap<int32_t, int32_t, FixedKeyTraits<int32_t>>::Position pf;
    ASSERT_TRUE(ints.FindPosition(37, pi));
    ASSERT_TRUE(fixed.FindPosition(1, pf));
    EXPECT_EQ(pi.bucket, 5);
    EXPECT_EQ(pf.bucket, 4);
}

TEST(PlayerHashMap, EraseOfTheMiddleEntryKeepsTheOthersInOrder) {
    CHashMap<int32_t, int32_t, IntKeyTraits> map;
    for (int32_t k : {5, 37, 69}) map.Insert(k, k);  // one bucket of 32
    ASSERT_TRUE(map.Erase(37));
    EXPECT_FALSE(map.Erase(37));
    EXPECT_EQ(map.Count(), 2);
    EXPECT_EQ(map.BucketCount(), 32);
    auto p = map.First();
    EXPECT_EQ(map.At(p).key, 5);
    p = map.Next(p);
    EXPECT_EQ(map.At(p).key, 69);
    EXPECT_TRUE(map.Next(p) == map.End());
}

TEST(PlayerHashMap, StringKeysMatchNarrowAndWideTextAlike) {
    CHashMap<CPooledString, int32_t, PooledStringKeyTraits> map;
    map.Insert(CPooledString("onLoad"), 1);
    const uint16_t wide[] = {'o', 'n', 'L', 'o', 'a', 'd', 0};
    int32_t v = 0;
    EXPECT_TRUE(map.Get(CPooledString("onLoad"), v));
    EXPECT_EQ(v, 1);
    EXPECT_FALSE(map.Get(CPooledString("onload"), v));
    // A wide key of the same codes compares equal when it reaches the same bucket.
    EXPECT_TRUE(CPooledString(wide).Equals(CPooledString("onLoad")));
}
