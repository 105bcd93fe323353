#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/core/byte_io.h"
#include "editorlink/commit_chain.h"
#include "editorlink/commits/commit_builder.h"
#include "game/acts.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

namespace {

std::vector<int> g_areas;
std::vector<uint32_t> g_fallbackKinds;

// Takes a kind that no real applier has and notes the area it was applied in.
constexpr uint32_t kProbeKind = 0x40000123u;
// A map-wide kind that no applier of this build takes.
constexpr uint32_t kProbeMapWideKind = 0x40000235u;
void ProbeApplier(ZWMap& map, const ZWCommit& c, uint32_t* kind) {
    if (*kind != kProbeKind && *kind != kProbeMapWideKind) return;
    g_areas.push_back(map.GetCurrentArea());
    (void)c;
    *kind = 0;
}
void RecordFallback(ZWMap&, const ZWCommit& c) { g_fallbackKinds.push_back(CommitKind(c.id)); }

class CommitChain : public ::testing::Test {
protected:
    void SetUp() override {
        g_areas.clear();
        g_fallbackKinds.clear();
        map.reset(new ZWMap);
        map->SelectAreaQuiet(2);
        // The probe takes the last position for the test; the game's applier there comes back afterwards.
        m_saved = GetCommitApplier(27);
        SetCommitApplier(27, ProbeApplier);
        SetCommitFallback(RecordFallback);
    }
    void TearDown() override {
        SetCommitApplier(27, m_saved);
        SetCommitFallback(nullptr);
        map->ClearContents();
    }
    void Apply(uint32_t id) {
        const auto m = ZWNetMessageOf(id);
        EXPECT_EQ(map->GetCurrentArea(), 2);
        ApplyCommitMessage(*map, m.data(), m.size());
        EXPECT_EQ(map->GetCurrentArea(), 2) << "the area current before is current again";
    }
    static std::vector<uint8_t> ZWNetMessageOf(uint32_t id) { return ZWMessageWriter(id).U32(0).Frame(); }
    std::unique_ptr<ZWMap> map;
    ZWCommitApplier m_saved = nullptr;
};

TEST_F(CommitChain, TheAreaFieldNamesTheSlot) {
    struct Case {
        uint32_t id;
        int area;  // the map's area the applier saw; -2 for none
    } cases[] = {
        {kProbeKind | 0x07FF0000u, -1},  // 0x7ff: the map-wide slot 0
        {kProbeKind, 0},                 // area 0 lives in slot 1
        {kProbeKind | 0x00050000u, 5},
        {kProbeKind | 0x03FE0000u, 0x3FE},
        {kProbeKind | 0x03FF0000u, -2},  // slot 1024 and above: dropped
        {kProbeKind | 0x07FE0000u, -2},
        {kProbeKind | 0x08058000u, 5},   // bits 15 and 27 change nothing
        {kProbeMapWideKind | 0x00050000u, -1}, // a map-wide kind applies to slot 0 whatever its area
    };
    for (const Case& c : cases) {
        g_areas.clear();
        Apply(c.id);
        if (c.area == -2) {
            EXPECT_TRUE(g_areas.empty()) << std::hex << c.id;
        } else {
            ASSERT_EQ(g_areas.size(), 1u) << std::hex << c.id;
            EXPECT_EQ(g_areas[0], c.area) << std::hex << c.id;
        }
    }
    EXPECT_TRUE(g_fallbackKinds.empty()) << "a dropped message never reaches the fallback";
}

TEST_F(CommitChain, KindsNoApplierTakesReachTheFallbackOncePerMessage) {
    Apply(0x40000294u);  // an item-definition kind: the game data's
    Apply(CommitId(0x40000204u, 0));  // Delete Rectangle of a uid no rectangle has: consumed
    ASSERT_EQ(g_fallbackKinds.size(), 1u);
    EXPECT_EQ(g_fallbackKinds[0], 0x40000294u);
    // The least fallback reports each kind once.
    SetCommitFallback(nullptr);
    ResetCommitFallbackReports();
    Apply(0x40000295u);
    Apply(0x40000295u);
    Apply(0x40000296u);
    EXPECT_EQ(CommitFallbackReports(), 2);
    // A message shorter than its length word says changes nothing.
    auto m = ZWNetMessageOf(0x40000297u);
    StoreLE32(m.data() + 4, 8);
    ApplyCommitMessage(*map, m.data(), m.size());
    EXPECT_EQ(CommitFallbackReports(), 2);
}

TEST(CommitCategories, EachKindHasItsRowsCategory) {
    struct Case {
        uint32_t kind;
        int category;
    } cases[] = {
        {0x4000010a, 0}, {0x4000000e, 0}, {0x40000123, 0}, {0x40000109, 1}, {0x40000201, 1}, {0x400003dd, 1},
        {0x400003fc, 1}, {0x40000242, 2}, {0x400003b4, 2}, {0x40000245, 3}, {0x40000247, 3}, {0x40000115, 4},
        {0x400003f7, 4}, {0x40000212, 5}, {0x40000214, 5}, {0x40000215, 6}, {0x4000037a, 6}, {0x40000243, 7},
        {0x4000039d, 7}, {0x40000117, 8}, {0x40000409, 8}, {0x4000022a, 9}, {0x4000022c, 9}, {0x4000025a, 10},
        {0x40000265, 10}, {0x4000020d, 11}, {0x400003ed, 11}, {0x40000263, 12}, {0x40000406, 12}, {0x4000026a, 13},
        {0x4000039c, 13}, {0x4000026f, 14}, {0x40000400, 14}, {0x40000276, 15}, {0x40000376, 15}, {0x40000291, 16},
        {0x400003d7, 16}, {0x40000294, 17}, {0x40000299, 17}, {0x40000334, 17}, {0x4000029a, 18}, {0x40000356, 18},
        {0x4000030c, 19}, {0x40000378, 19}, {0x4000031c, 20}, {0x4000031e, 20}, {0x400002f9, 21}, {0x4000030b, 21},
        {0x4000033b, 22}, {0x400003a5, 22}, {0x40000358, 23}, {0x4000036f, 23}, {0x40000369, 24}, {0x400003f9, 24},
        {0x40000387, 25}, {0x400003e8, 25}, {0x400003ac, 26}, {0x400003bc, 26}, {0x400003c1, 27}, {0x400003c3, 27},
        {0x400003cd, 28}, {0x400003d1, 28},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetCommitCategoryOfKind(c.kind), c.category) << std::hex << c.kind;
        // Only the kind counts: the area field and bits 15 and 27 do not.
        EXPECT_EQ(GetCommitCategoryOfKind(c.kind | 0x0FFF8000u), c.category) << std::hex << c.kind;
    }
    EXPECT_EQ(GetCommitCategoryOfKind(0x10000201u), 0);
    const auto m = ZWMessageWriter(0x40000201u).Frame();
    EXPECT_EQ(GetCommitCategory(m.data(), m.size()), 1);
}

TEST(CommitCategories, TheMapWideListHasTwoHundredAndFiveKinds) {
    int n = 0;
    for (uint32_t k = 0; k < 0x8000; ++k) n += IsMapWideCommitKind(0x40000000u | k);
    EXPECT_EQ(n, 205);
    EXPECT_TRUE(IsMapWideCommitKind(0x40000117u | 0x00050000u));
    EXPECT_FALSE(IsMapWideCommitKind(0x40000201u));
}

}  // namespace
