#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "app/core/byte_io.h"
#include "world/graphs/graph_types.h"

namespace {

// The rows the sequence runner was first built against; the full table must hold them unchanged.
struct Row {
    int16_t row;
    int16_t types[4];
};
constexpr Row kRows[] = {
    // Kind rows.
    {0, {2, 15, 134, 155}},
    {1, {16, 15, 194, 207}},
    {3, {8, 9, 8, 0}},
    {4, {10, 15, 254, 256}},
    {5, {8, 0, 0, 0}},
    {6, {8, 0, 0, 0}},
    {7, {8, 0, 0, 0}},
    {8, {17, 15, 214, 220}},
    {9, {18, 15, 244, 246}},
    {10, {21, 0, 0, 0}},
    {11, {15, 274, 281, 0}},
    {12, {25, 15, 284, 293}},
    {13, {19, 15, 384, 386}},
    {64, {10, 15, 264, 267}},
    {66, {11, 0, 0, 0}},
    {67, {11, 0, 0, 0}},
    {68, {12, 0, 0, 0}},
    {69, {8, 8, 14, 0}},
    {70, {2, 15, 164, 193}},
    {71, {17, 15, 224, 237}},
    {128, {1, 0, 0, 0}},
    {130, {1, 1, 1, 1}},
    // Content Watch: In Region, In Trigger, Playing Animation, Bullet Damaged, Environment Damaged,
    // Health, Is Visible.
    {194, {18, 0, 0, 0}},
    {197, {4, 0, 0, 0}},
    {199, {41, 0, 0, 0}},
    {203, {34, 0, 0, 0}},
    {204, {45, 0, 0, 0}},
    {205, {9, 8, 0, 0}},
    {206, {8, 0, 0, 0}},
    // Door Watch: Position, Position (by index).
    {214, {9, 8, 0, 0}},
    {216, {9, 8, 8, 0}},
    // Door Control: Set Pos, Damage, Weld, Malfunction, Blast, Set Forward, Set Pos (with door index).
    {224, {8, 0, 0, 0}},
    {229, {8, 0, 0, 0}},
    {230, {8, 0, 0, 0}},
    {231, {8, 0, 0, 0}},
    {232, {31, 8, 0, 0}},
    {233, {8, 0, 0, 0}},
    {234, {8, 8, 0, 0}},
    // Water Watch: Level.
    {244, {9, 8, 0, 0}},
    // Sequence Control: Seek.
    {266, {8, 0, 0, 0}},
    // Proximity Watch.
    {274, {2, 5, 9, 8}},
    {275, {2, 2, 9, 8}},
    {276, {2, 16, 9, 8}},
    {277, {16, 5, 9, 8}},
    {278, {16, 16, 9, 8}},
    {279, {37, 5, 9, 8}},
    {280, {37, 2, 9, 8}},
};

TEST(GraphParamLayout, RunnerRowsEqualTheFullTable) {
    for (const Row& r : kRows)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(kGSRowTable[r.row][i], r.types[i]) << "row " << r.row << " slot " << i;
}

// Block bytes of every kind, as the element table lists them.
TEST(GraphParamLayout, BlockSizesOfEveryKind) {
    const struct {
        int kind;
        uint32_t bytes;
    } kSizes[] = {{0, 44},   {1, 44},   {2, 8},    {3, 68},   {4, 8},    {5, 36},   {6, 32},   {7, 40},
                  {8, 76},   {9, 44},   {10, 2500}, {11, 60}, {12, 132}, {13, 132}, {14, 12},  {15, 8},
                  {16, 32},  {17, 72},  {18, 8},   {19, 48},  {20, 132}, {64, 40},  {65, 232}, {66, 4},
                  {67, 4},   {68, 4},   {69, 68},  {70, 48},  {71, 72},  {72, 132}, {73, 72},  {74, 196},
                  {75, 132}, {76, 24},  {77, 56},  {78, 32},  {79, 44},  {80, 516}, {81, 32},  {82, 0},
                  {83, 36},  {85, 152}, {86, 40},  {87, 36},  {128, 128}, {129, 0}, {130, 512}};
    for (const auto& s : kSizes) EXPECT_EQ(GSGetKindBlockSize(s.kind), s.bytes) << "kind " << s.kind;
    EXPECT_EQ(GSKindMaxBlockSize(85), 120u);  // without Light Control's 32 run-time bytes
    for (int kind : {131, 200, 32767, -1}) EXPECT_EQ(GSGetKindBlockSize(kind), 4u) << kind;
    EXPECT_STREQ(GSKindName(84), "-");
    EXPECT_STREQ(GSKindName(200), "-");
}

TEST(GraphParamLayout, SelectorPicksTheSubKindRowOrTheFirst) {
    // Light Control: Light, selector; Flicker (row 524) is Colour, Value, Value, Value behind it.
    EXPECT_EQ(GSSubKindRow(85, 0), 524);
    EXPECT_EQ(GSSubKindRow(85, 1), 525);
    for (int bad : {2, -1, 0x7FFFFFFF, int(0x80000000)}) EXPECT_EQ(GSSubKindRow(85, bad), 524) << bad;
    EXPECT_EQ(GSSubKindRow(5, 0), -1);
    EXPECT_EQ(GSSubKindRow(131, 0), -1);
    const int expected[] = {0, 4, 8, 24, 56, 88};
    for (int f = 0; f < 6; ++f) EXPECT_EQ(GSParamOffset(524, f), expected[f]) << f;
    EXPECT_EQ(GSParamOffset(524, 6), -1);
    // A block whose selector is out of range is read and sized with the first sub-kind.
    uint8_t block[152] = {};
    StoreLE32(block + 4, 9);
    EXPECT_EQ(GSElementRow(85, block, sizeof block), 524);
    EXPECT_EQ(GSFieldsSize(block, sizeof block, kGSRowTable[85]), 4u + 4u + 112u);
    StoreLE32(block + 4, 1);
    EXPECT_EQ(GSFieldsSize(block, sizeof block, kGSRowTable[85]), 4u + 4u + 32u);
    EXPECT_EQ(GSFirstFieldSize(block, sizeof block, kGSRowTable[85]), 4u);
    // Misc Controls' Set Placeholder Text: four texts behind the selector at the first slot.
    EXPECT_EQ(GSParamOffset(446, 4), 4 + 3 * 128);
    EXPECT_EQ(kGSRowTable[80][3], 0);
}

TEST(GraphParamLayout, ValidityOfStoredValues) {
    const struct {
        int type;
        int32_t value;
        int valid;
    } kCases[] = {
        {3, 11, 1}, {3, 12, 0}, {3, -1, 0}, {14, 7, 1}, {9, 6, 1}, {9, 7, 0}, {6, 38, 1}, {6, 39, 0},
        {29, 0, 0}, {54, 5, 0}, {0, 0, 0},  {60, 0, 0}, {8, 0, 1},  {16, 5, 0}, {16, -1, 0},
    };
    for (const auto& c : kCases) {
        uint8_t v[4];
        StoreLE32(v, uint32_t(c.value));
        EXPECT_EQ(GSParamIsValid(nullptr, c.type, v), c.valid) << "type " << c.type << " value " << c.value;
        EXPECT_EQ(GSParamIsInvalid(nullptr, c.type, v), !c.valid);
    }
}

TEST(GraphParamLayout, TypeTableNamesAndTexts) {
    EXPECT_EQ(GSParamTypeSize(8), 32);
    EXPECT_EQ(GSParamTypeSize(21), 2500);
    EXPECT_EQ(GSParamTypeSize(60), 0);
    EXPECT_TRUE(GSParamTypeIsText(8));
    EXPECT_FALSE(GSParamTypeIsText(5));
    EXPECT_STREQ(kGSParamTypeTable[9].longName, "Comparison");
    EXPECT_STREQ(GSSubKindName(524), "Flicker");
    EXPECT_STREQ(GSSubKindName(499), "");  // Misc Watch numbers no sub-kind 5
    EXPECT_STREQ(GSKindShortName(85), "Lgt Ctl");
}

}  // namespace
