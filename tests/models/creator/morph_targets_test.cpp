#include "models/creator/morph_targets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

void PutRecord(std::vector<uint8_t>& out, int32_t index, float x, float y, float z) {
    auto put = [&](uint32_t w) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
    };
    auto bits = [](float f) {
        uint32_t b;
        std::memcpy(&b, &f, 4);
        return b;
    };
    put(uint32_t(index));
    put(bits(x));
    put(bits(y));
    put(bits(z));
}

CreatorVertices Vertices(int n) {
    CreatorVertices v(static_cast<size_t>(n), CreatorWorkVertex{});
    for (int i = 0; i < n; ++i) {
        std::memset(&v[size_t(i)], 0, sizeof(CreatorWorkVertex));
        v[size_t(i)].position[0] = float(i);
    }
    return v;
}

MorphTarget OneDelta(int32_t index, float x, float y, float z) { return {{x, y, z, index}, {0, 0, 0, -1}}; }

}  // namespace

TEST(MorphTargets, FileRecordsTerminatorAndIndicesOutsideThePart) {
    std::vector<uint8_t> file;
    PutRecord(file, 1, 1.0f, 2.0f, 3.0f);
    PutRecord(file, 3, -1.0f, 0.0f, 0.5f);
    file.resize(40, 0xEE);  // 8 trailing bytes: ignored
    const MorphTarget t = ParseMorphTarget(file.data(), file.size());
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].index, 1);
    EXPECT_EQ(t[1].dz, 0.5f);
    EXPECT_EQ(t[2].index, -1);
    EXPECT_TRUE(ParseMorphTarget(file.data(), 0).empty());
    EXPECT_EQ(ParseMorphTarget(file.data(), 15).size(), 1u);  // no whole record: the terminator alone

    CreatorVertices v = Vertices(4);
    EXPECT_EQ(ApplyMorphTarget(t, v.data(), v.size(), 0.5f), 2);
    EXPECT_FLOAT_EQ(v[1].position[0], 1.5f);
    EXPECT_FLOAT_EQ(v[1].position[2], 1.5f);
    EXPECT_FLOAT_EQ(v[3].position[0], 2.5f);

    // Records naming vertices the part does not have are skipped; the rest still apply.
    std::vector<uint8_t> bad;
    PutRecord(bad, 4, 9, 9, 9);
    PutRecord(bad, -7, 9, 9, 9);
    PutRecord(bad, 0x7FFFFFFF, 9, 9, 9);
    PutRecord(bad, 0, 0, 1, 0);
    const MorphTarget b = ParseMorphTarget(bad.data(), bad.size());
    CreatorVertices w = Vertices(4);
    EXPECT_EQ(ApplyMorphTarget(b, w.data(), w.size(), 1.0f), 1);
    EXPECT_EQ(w[0].position[1], 1.0f);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(w[size_t(i)].position[1], 0.0f);
}

TEST(MorphTargets, SlidersGiveTheMorphWeights) {
    struct Case {
        int slider;
        float value;
        int j;
        float weight;
    };
    const Case cases[] = {
        {0, 0.0f, 0, 1.0f},  {0, 0.0f, 1, 0.0f},   {0, 0.5f, 0, 0.0f},  {0, 0.5f, 1, 0.0f},   {0, 1.0f, 0, 0.0f},
        {0, 1.0f, 1, 1.0f},  {8, 0.25f, 13, 0.5f}, {8, 0.75f, 17, 0.5f}, {12, 0.3f, 21, 0.0f}, {12, 0.3f, 22, 0.3f},
        {14, 1.0f, 32, 1.0f}, {1, 0.7f, 2, 0.7f},  {25, 0.4f, 46, 0.4f}, {28, 0.0f, 49, 1.0f},
    };
    for (const Case& k : cases) {
        float s[kCreatorFaceSliders];
        for (float& f : s) f = 0.5f;
        s[k.slider] = k.value;
        float j[kCreatorMorphs] = {};
        ApplySliderWeights(s, j);
        EXPECT_FLOAT_EQ(j[k.j], k.weight) << "slider " << k.slider << " at " << k.value << ", j" << k.j;
    }
    float s[kCreatorFaceSliders] = {};
    s[27] = 1.0f;
    s[29] = 1.0f;
    float j[kCreatorMorphs] = {};
    j[16] = j[33] = j[34] = j[35] = 0.25f;
    ApplySliderWeights(s, j);
    EXPECT_EQ(j[54], 1.0f);
    EXPECT_EQ(j[52], 0.0f);
    for (int k : {16, 33, 34, 35}) EXPECT_EQ(j[k], 0.25f) << k;  // no slider drives them
}

TEST(MorphTargets, RebuildAppliesBaseMorphsPerToneHairFactorsAndLeavesTheRefereeBody) {
    CreatorMorphSet set;
    set.head.base = Vertices(3);
    set.hairBase[2] = Vertices(3);
    for (CreatorMorphSet::RigidPart& p : set.rigid) p.base = Vertices(1);
    set.bodyBase[0] = Vertices(2);
    set.head.baseMorph[1] = OneDelta(0, 0, 0, 1);
    set.hairBaseMorph[1][2] = OneDelta(0, 0, 0, 1);
    set.rigid[kRigidLeftEye].hasBase[1] = true;
    set.rigid[kRigidLeftEye].baseOffset[1] = {0, 0, 2};
    for (int t : {0, 1}) set.hairMorphs[t][2][13] = OneDelta(1, 1, 0, 0);
    set.bodyMorphs[0][0] = OneDelta(1, 0, 4, 0);

    float w[kCreatorMorphs] = {};
    w[13] = 0.5f;
    CreatorShapeInput in;
    in.hairStyle = 2;
    in.headOffset = {0, 0, 10};
    in.bodySliders[0] = 0.5f;
    CreatorShapeVertices out;

    in.tone = 0;  // no base morphs, no base offsets
    RebuildShapeVertices(set, in, w, out);
    ASSERT_TRUE(out.faceBuilt && out.bodyBuilt);
    // The head offset is in the vertices' axes: added as it is (negating it again sank the head as the body grew).
    EXPECT_FLOAT_EQ(out.head[0].position[2], 10.0f);
    EXPECT_FLOAT_EQ(out.hair[0].position[2], 10.0f);
    EXPECT_FLOAT_EQ(out.rigid[kRigidLeftEye][0].position[2], 10.0f);
    EXPECT_FLOAT_EQ(out.hair[1].position[0], 1.0f + 1.07f * 0.5f);
    EXPECT_FLOAT_EQ(out.body[1].position[1], 2.0f);

    in.tone = 1;
    RebuildShapeVertices(set, in, w, out);
    EXPECT_FLOAT_EQ(out.head[0].position[2], 11.0f);
    EXPECT_FLOAT_EQ(out.hair[0].position[2], 11.0f);
    EXPECT_FLOAT_EQ(out.rigid[kRigidLeftEye][0].position[2], 12.0f);
    // The base vertices themselves never move.
    EXPECT_EQ(set.head.base[0].position[2], 0.0f);

    in.bodyType = 2;
    out.body.clear();
    RebuildShapeVertices(set, in, w, out);
    EXPECT_FALSE(out.bodyBuilt);
    EXPECT_TRUE(out.body.empty());

    in.presetMode = true;
    out.head.clear();
    RebuildShapeVertices(set, in, w, out);
    EXPECT_FALSE(out.faceBuilt);
    EXPECT_TRUE(out.head.empty());
}

TEST(MorphTargets, TheKitsRigidOffsetsHaveTheirTellingRows) {
    CreatorMorphSet set;
    LoadMorphSetFiles(set);  // no kit files here: every file entry stays empty
    ASSERT_TRUE(set.loaded);
    EXPECT_TRUE(set.head.morphs[1][2].empty());
    for (int p = 0; p < kRigidPartCount; ++p)
        for (int t = 0; t < kCreatorTones; ++t) {
            EXPECT_TRUE(set.rigid[p].hasMorph[t][13]);
            EXPECT_EQ(set.rigid[p].morphs[t][13].y, -0.3f);
            EXPECT_EQ(set.rigid[p].morphs[t][17].y, 0.3f);
            EXPECT_EQ(set.rigid[p].hasBase[t], t >= 1);
        }
    EXPECT_FLOAT_EQ(set.rigid[kRigidRightEye].baseOffset[1].x, -0.06551f);
    EXPECT_FLOAT_EQ(set.rigid[kRigidLeftEye].baseOffset[1].y, 0.2905f);
    EXPECT_FLOAT_EQ(set.rigid[kRigidUpperTeeth].baseOffset[1].z, -0.06609f);
    EXPECT_FLOAT_EQ(set.rigid[kRigidLowerTeeth].baseOffset[1].z, -0.06609f);
    EXPECT_TRUE(set.rigid[kRigidLeftEye].hasMorph[0][24]);
    EXPECT_FALSE(set.rigid[kRigidLeftEye].hasMorph[0][37]);
    EXPECT_TRUE(set.rigid[kRigidUpperTeeth].hasMorph[0][37]);
    EXPECT_FALSE(set.rigid[kRigidUpperTeeth].hasMorph[0][24]);
}
