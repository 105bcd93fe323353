#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "editorlink/commit_descriptions.h"
#include "editorlink/commits/commit_builder.h"

namespace {

std::string Describe(const ZWMessage& m) { return DescribeCommitMessage(m.data(), m.size()).text; }

// The same message with its payload cut to bytes (the length word says so).
ZWMessage Cut(const ZWMessage& m, uint32_t bytes) {
    ZWMessage out(m.begin(), m.begin() + 8 + bytes);
    StoreLE32(out.data() + 4, bytes);
    return out;
}

TEST(CommitDescriptions, PrefixAndPayloadRules) {
    const float colour[4] = {1, 1, 1, 1}, params[8] = {};
    const ZWMessage moveLight = CommitMoveLight(2, 0x3001, {100, 200, -50, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, colour, params);
    ZWMessage mapWide = moveLight, composite = moveLight;
    StoreLE32(mapWide.data(), 0x47FF0116u);
    StoreLE32(composite.data(), LoadLE32(composite.data()) | 0x8000u);
    struct Case {
        ZWMessage message;
        std::string text;
    } cases[] = {
        {moveLight, "0001 [A3] Move Light 3001 -> (100 200 -50)"},
        {mapWide, "0001 [F0] Move Light 3001 -> (100 200 -50)"},
        {composite, "0001 [C3] Move Light 3001 -> (100 200 -50)"},
        // Move Content's second number only with the marker.
        {CommitMoveContent(0, 0x2001, {}, {}, {}, 0x12345678u, 0x44), "0001 [A1] Move Content 2001 (44)"},
        {CommitWords(0x4000010au, 0, {0x2001, 0, 0, 0, 0, 0, 0, 0, 0x12345677u, 0, 0, 0, 0x44}),
         "0001 [A1] Move Content 2001 (0)"},
        // Set Rect Desc: the heights as metres below the floor.
        {CommitSetRectDesc(0, 1, 5, 6, 1, -250), "0001 [A1] Set Rect Desc 1 - 5 6 -0.0m 2.5m"},
        {CommitNamed(0x40000216u, 0, {0x5001}, "<none>", 32), "0001 [A1] Delete Spline 5001"},
        {CommitNamed(0x40000216u, 0, {0x5001}, "Path", 32), "0001 [A1] Rename Spline 5001 to Path"},
        // Notes: a 32-byte one, and longer ones with and without their second text.
        {CommitNamed(0x4000026eu, 0, {}, "Look", 32), "0001 [A1] *** Look ***"},
        {CommitNamed(0x4000026eu, 0, {}, "Look", 36, {7, 0}), "0001 [A1] Look \r\n[7]"},
        {CommitNamed(0x4000026eu, 0, {}, "Look", 36, {7, 1, 0x657265}), "0001 [A1] Look \r\nere\r\n[7]"},
        {CommitWords(0x40000119u, 0, {1}), "0001 [A1] "},
        {CommitWords(0x4000000eu, 4, {}), "0001 [A5] 0005 Force sound asset rebuild"},
        // Operation numbers past their names print as numbers.
        {CommitWords(0x4000038fu, -1, {4, 0x20}), "0001 [F0] AssetMgr2 4 20"},
        {CommitWords(0x4000038fu, -1, {1, 0x20}), "0001 [F0] AssetMgr2 Rename Branch 20"},
        {CommitWords(0x400003fbu, -1, {9, 0, 4, 0x6968}), "0001 [F0] StringManager: 9 - hi"},
        {CommitWords(0x400003fbu, -1, {0, 0x80000000u, 4, 0x6968, 0xFFFFFFF0u}), "0001 [F0] StringManager: Add String - hi"},
        {CommitWords(0x40000405u, 0, {0x9, 7}), "0001 [A1] Unknown lightmap operation 7 on 9"},
        {CommitWords(0x40000404u, 0, {0x9, 7}), "0001 [A1] "},
        {CommitWords(0x40000123u, 0, {}), "0001 [A1] Unknown message 40000123"},
        // Game-data kinds through their own bodies.
        {CommitNamed(0x40000232u, 0, {}, "Deck Guards", 32, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}),
         "0001 [A1] Delete team Deck Guards"},
    };
    for (const Case& c : cases) EXPECT_EQ(Describe(c.message), c.text) << std::hex << LoadLE32(c.message.data());
}

// Floats of any bit pattern describe without an out-of-range cast: NaN, infinities and values past every integer.
TEST(CommitDescriptions, NonFiniteAndHugeFloatsDescribeAsNumbers) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct {
        ZWMessage message;
        const char* text;
    } cases[] = {
        {CommitAdjustRectangle(0, 3, {nan, 1e30f, -inf, 0}, {inf, -1e30f, 2.5f, 0}),
         "0001 [A1] Adjust Rectangle 3 (nan 1000000015047466219876688855040.0 -inf) - (inf "
         "-1000000015047466219876688855040.0 2.5)"},
        {CommitSetRectDesc(0, 1, 5, 6, nan, 3e38f), "0001 [A1] Set Rect Desc 1 - 5 6 nanm -3000000005497756017508196500641939456.0m"},
    };
    for (const auto& c : cases) EXPECT_EQ(Describe(c.message), c.text);
}

TEST(CommitDescriptions, TextsAndWordsStopAtThePayloadsEnd) {
    // A text without a terminator stops at the payload's end; a word past it reads as 0 (the area's other number).
    EXPECT_EQ(Describe(Cut(CommitNamed(0x40000215u, 0, {}, "Spline name", 32), 6)), "0001 [A1] Add Spline 'Spline'");
    EXPECT_EQ(Describe(Cut(CommitWords(0x4000021bu, 0, {1, 2, 3}), 4)), "0001 [A1] Set Light Type 1 -> 0 0");
    // The string manager's length word may point anywhere: the third text is read only inside the payload.
    EXPECT_EQ(Describe(CommitWords(0x400003fbu, -1, {1, 0x80000000u, 0xFFFFFFFCu, 0x41})),
              "0001 [F0] StringManager: Update String - A");
    // A message shorter than its header describes as nothing.
    const uint8_t shortMessage[4] = {0x16, 1, 0, 0x40};
    EXPECT_EQ(DescribeCommitMessage(shortMessage, 4).words, 0u);
}

TEST(CommitDescriptions, WordCountWithAndWithoutTheTrailer) {
    ZWMessage m = {0x16, 0x01, 0x00, 0x40, 5, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0};
    EXPECT_EQ(DescribeCommitMessage(m.data(), m.size()).words, 4u);
    const uint8_t trailer[8] = {0x3E, 0x71, 0x7E, 0xDA, 0, 0, 0, 0};
    m.insert(m.end(), trailer, trailer + 8);
    EXPECT_EQ(DescribeCommitMessage(m.data(), m.size()).words, 6u);
    // The trailer word is tested only when it lies inside the list.
    EXPECT_EQ(DescribeCommitMessage(m.data(), 16).words, 4u);
}

TEST(CommitDescriptions, GoldenFileOfEveryKind) {
    std::ifstream in(std::string(QENTARA_FUZZ_REGRESSIONS) + "/../../editorlink/data/commit_descriptions.golden");
    ASSERT_TRUE(in) << "tests/editorlink/data/commit_descriptions.golden is missing";
    std::vector<std::string> golden;
    for (std::string line; std::getline(in, line);) golden.push_back(line);
    const std::vector<std::vector<uint8_t>> seeds = DescriptionSeedCommits();
    ASSERT_EQ(golden.size(), seeds.size());
    EXPECT_EQ(DescribedCommitKinds().size(), 374u);
    for (size_t i = 0; i < seeds.size(); ++i)
        EXPECT_EQ(EscapedDescription(DescribeCommitMessage(seeds[i].data(), seeds[i].size()).text), golden[i])
            << std::hex << LoadLE32(seeds[i].data());
}

}  // namespace
