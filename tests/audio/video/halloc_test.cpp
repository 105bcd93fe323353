// The hierarchical allocator, watched through an allocation function that records every block it hands out
// and frees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "audio/video/halloc.h"

namespace {

std::set<void*> g_live;
std::vector<void*> g_freed;
bool g_fail = false;

void* Tracking(void* block, size_t size) {
    if (size == 0) {
        EXPECT_EQ(g_live.erase(block), 1u) << "freed twice or never made";
        g_freed.push_back(block);
        std::free(block);
        return nullptr;
    }
    if (g_fail) return nullptr;
    void* p = std::realloc(block, size);
    if (p) {
        if (block) g_live.erase(block);
        g_live.insert(p);
    }
    return p;
}

class HAllocTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_live.clear();
        g_freed.clear();
        g_fail = false;
        HSetAllocFunction(Tracking);
    }
    void TearDown() override {
        EXPECT_TRUE(g_live.empty());
        HSetAllocFunction(nullptr);
    }
};

}  // namespace

TEST_F(HAllocTest, FreeingARootReleasesTheTreeOnceChildrenFirst) {
    void* root = HAllocRoot();
    ASSERT_NE(root, nullptr);
    void* a = HAllocZeroed(root, 16);
    void* b = HAllocZeroed(root, 1000);
    void* a1 = HAllocZeroed(a, 8);
    void* a2 = HAllocZeroed(a, 8);
    ASSERT_TRUE(a && b && a1 && a2);
    EXPECT_EQ(g_live.size(), 5u);
    const std::vector<uint8_t> zeros(1000, 0);
    EXPECT_EQ(std::memcmp(b, zeros.data(), 1000), 0);
    HFree(root);
    ASSERT_EQ(g_freed.size(), 5u);
    // Depth first from the newest child: b, then a's children newest first, then a, then the root.
    auto at = [](void* data) { return size_t(std::find(g_freed.begin(), g_freed.end(), static_cast<char*>(data) - 32) - g_freed.begin()); };
    EXPECT_LT(at(b), at(a2));
    EXPECT_LT(at(a2), at(a1));
    EXPECT_LT(at(a1), at(a));
    EXPECT_EQ(at(root), 4u);
}

TEST_F(HAllocTest, ResizingKeepsChildrenAndLinks) {
    void* root = HAllocRoot();
    void* parent = HAllocZeroed(root, 8);
    void* sibling = HAllocZeroed(root, 8);
    void* child = HAllocZeroed(parent, 4);
    std::memcpy(parent, "abcdefgh", 8);
    void* grown = HRealloc(parent, 1 << 20);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(std::memcmp(grown, "abcdefgh", 8), 0);
    void* grandchild = HAllocZeroed(child, 4);
    ASSERT_NE(grandchild, nullptr);
    // Moving the block elsewhere and back again must leave every link right.
    HAttach(grown, nullptr);
    HAttach(grown, sibling);
    HFree(sibling);
    EXPECT_EQ(g_live.size(), 1u);
    HFree(root);
}

TEST_F(HAllocTest, FailuresAnswerNullAndKeepTheTree) {
    void* root = HAllocRoot();
    void* block = HAllocZeroed(root, 8);
    EXPECT_EQ(HAllocZeroed(root, 0), nullptr);
    EXPECT_EQ(HMalloc(0), nullptr);
    g_fail = true;
    EXPECT_EQ(HAllocZeroed(root, 8), nullptr);
    EXPECT_EQ(HRealloc(block, 4096), nullptr);
    EXPECT_EQ(HAllocRoot(), nullptr);
    g_fail = false;
    EXPECT_EQ(g_live.size(), 2u);
    HFree(nullptr);
    HAttach(nullptr, root);
    void* loose = HMalloc(5);
    EXPECT_EQ(HRealloc(loose, 0), nullptr);
    void* fresh = HRealloc(nullptr, 3);
    EXPECT_NE(fresh, nullptr);
    HFree(root);
    EXPECT_EQ(g_live.size(), 1u);
    HFree(fresh);
}
