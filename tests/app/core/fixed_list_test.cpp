#include "app/core/fixed_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using List = FixedList<int, 5>;

std::vector<int> Entries(const List& list) { return std::vector<int>(list.begin(), list.end()); }

void Fill(List& list, std::initializer_list<int> items) {
    list.Clear();
    for (int i : items) ASSERT_EQ(list.Add(i), 1);
}

TEST(FixedList, FullListRefusesAndKeepsItsEntries) {
    List list;
    Fill(list, {1, 2, 3, 4, 5});
    EXPECT_TRUE(list.Full());
    EXPECT_EQ(list.Add(6), 0);
    EXPECT_EQ(Entries(list), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(list.At(-1), nullptr);
    EXPECT_EQ(list.At(5), nullptr);
    ASSERT_NE(list.At(4), nullptr);
    EXPECT_EQ(*list.At(4), 5);
    EXPECT_EQ(list.RemoveAt(5), 0);
    EXPECT_EQ(list.RemoveAt(-1), 0);
    EXPECT_EQ(list.Remove(2), 1);
    EXPECT_EQ(list.Add(6), 1) << "a removal makes room";
    EXPECT_EQ(Entries(list), (std::vector<int>{1, 3, 4, 5, 6}));
}

TEST(FixedList, RemoveTakesEveryEqualEntryAndKeepsTheOrder) {
    List list;
    Fill(list, {7, 1, 7, 2});
    EXPECT_EQ(list.Find(7), 0);
    EXPECT_EQ(list.Remove(7), 2);
    EXPECT_EQ(list.Remove(7), 0);
    EXPECT_EQ(list.Find(7), -1);
    EXPECT_EQ(Entries(list), (std::vector<int>{1, 2}));
    EXPECT_EQ(list.RemoveIf([](int i) { return i > 1; }), 1);
    EXPECT_EQ(Entries(list), (std::vector<int>{1}));
}

// Each case: while entry `at` is visited, `change` runs on the list; the walk must visit exactly `seen`.
TEST(FixedList, WalksSurviveChangesMadeByTheirEntries) {
    struct Case {
        const char* what;
        bool reverse;
        int at;
        std::function<void(List&)> change;
        std::vector<int> seen;
        std::vector<int> after;
    };
    const Case cases[] = {
        {"entry removes itself", false, 2, [](List& l) { l.Remove(2); }, {1, 2, 3, 4}, {1, 3, 4}},
        {"entry removes the next", false, 2, [](List& l) { l.Remove(3); }, {1, 2, 4}, {1, 2, 4}},
        {"entry removes an earlier one", false, 3, [](List& l) { l.Remove(1); }, {1, 2, 3, 4}, {2, 3, 4}},
        {"entry removes the last", false, 1, [](List& l) { l.Remove(4); }, {1, 2, 3}, {1, 2, 3}},
        {"entry clears the list", false, 2, [](List& l) { l.Clear(); }, {1, 2}, {}},
        {"entry adds one", false, 1, [](List& l) { l.Add(9); }, {1, 2, 3, 4}, {1, 2, 3, 4, 9}},
        {"backwards, entry removes itself", true, 3, [](List& l) { l.Remove(3); }, {4, 3, 2, 1}, {1, 2, 4}},
        {"backwards, entry removes the next", true, 3, [](List& l) { l.Remove(2); }, {4, 3, 1}, {1, 3, 4}},
        {"backwards, entry removes a visited one", true, 2, [](List& l) { l.Remove(4); }, {4, 3, 2, 1}, {1, 2, 3}},
        {"backwards, entry clears the list", true, 3, [](List& l) { l.Clear(); }, {4, 3}, {}},
        {"backwards, entry adds one", true, 4, [](List& l) { l.Add(9); }, {4, 3, 2, 1}, {1, 2, 3, 4, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        List list;
        Fill(list, {1, 2, 3, 4});
        std::vector<int> seen;
        auto visit = [&](int i) {
            seen.push_back(i);
            if (i == c.at) c.change(list);
        };
        if (c.reverse) list.ForEachReverse(visit);
        else list.ForEach(visit);
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(Entries(list), c.after);
    }
}

TEST(FixedList, NestedWalksBothFollowARemoval) {
    List list;
    Fill(list, {1, 2, 3, 4});
    std::vector<int> outer, inner;
    list.ForEach([&](int i) {
        outer.push_back(i);
        if (i != 1) return;
        list.ForEach([&](int j) {
            inner.push_back(j);
            if (j == 2) list.Remove(3);
        });
    });
    EXPECT_EQ(inner, (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(outer, (std::vector<int>{1, 2, 4}));
}

}  // namespace
