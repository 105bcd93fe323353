#include "models/creator/morph_targets.h"

#include "app/core/file_layer.h"

#include <cstdio>
#include <cstring>

namespace {

uint32_t ReadLe32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

float ReadLeFloat(const uint8_t* p) {
    const uint32_t bits = ReadLe32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The kit's rigid-part offsets, [tone][group][right eye, left eye, teeth]; groups are the base and the morphs below.
constexpr int kRigidGroups = 11;
constexpr int kRigidGroupMorph[kRigidGroups] = {-1, 13, 17, 24, 25, 26, 32, 37, 39, 40, 44};
// Which parts a group moves: the eyes the base and 13..32, the teeth the base, 13, 17 and 37..44.
constexpr bool kGroupMovesEyes[kRigidGroups] = {true, true, true, true, true, true, true, false, false, false, false};
constexpr bool kGroupMovesTeeth[kRigidGroups] = {true, true, true, false, false, false, false, true, true, true, true};

// Offsets in the kit models' units. Morphs 13 and 17 lift and lower every part alike; the others follow the kit's
// face morphs of the same numbers (eye spacing and depth, jaw and lip shape).
constexpr MorphOffset kRigidOffsets[kCreatorTones][kRigidGroups][3] = {
    {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
     {{0, -0.3f, 0}, {0, -0.3f, 0}, {0, -0.3f, 0}},
     {{0, 0.3f, 0}, {0, 0.3f, 0}, {0, 0.3f, 0}},
     {{-0.12f, 0, 0}, {0.12f, 0, 0}, {0, 0, 0}},
     {{0.12f, 0, 0}, {-0.12f, 0, 0}, {0, 0, 0}},
     {{0, 0, -0.1f}, {0, 0, -0.1f}, {0, 0, 0}},
     {{0, 0, 0.1f}, {0, 0, 0.1f}, {0, 0, 0}},
     {{0, 0, 0}, {0, 0, 0}, {0, -0.15f, 0}},
     {{0, 0, 0}, {0, 0, 0}, {0, 0, -0.12f}},
     {{0, 0, 0}, {0, 0, 0}, {0, 0, 0.12f}},
     {{0, 0, 0}, {0, 0, 0}, {0, 0.15f, 0}}},
    {{{-0.06551f, 0.2918f, -0.4099f}, {0.06563f, 0.2905f, -0.4097f}, {-0.000023f, 0.2925f, -0.06609f}},
     {{0, -0.3f, 0}, {0, -0.3f, 0}, {0, -0.3f, 0}},
     {{0, 0.3f, 0}, {0, 0.3f, 0}, {0, 0.3f, 0}},
     {{-0.11f, 0, 0}, {0.11f, 0, 0}, {0, 0, 0}},
     {{0.11f, 0, 0}, {-0.11f, 0, 0}, {0, 0, 0}},
     {{0, 0, -0.09f}, {0, 0, -0.09f}, {0, 0, 0}},
     {{0, 0, 0.09f}, {0, 0, 0.09f}, {0, 0, 0}},
     {{0, 0, 0}, {0, 0, 0}, {0, -0.14f, 0}},
     {{0, 0, 0}, {0, 0, 0}, {0, 0, -0.11f}},
     {{0, 0, 0}, {0, 0, 0}, {0, 0, 0.11f}},
     {{0, 0, 0}, {0, 0, 0}, {0, 0.14f, 0}}},
    {{{-0.05f, 0.18f, -0.21f}, {0.05f, 0.18f, -0.21f}, {0, 0.2f, 0.12f}},
     {{0, -0.3f, 0}, {0, -0.3f, 0}, {0, -0.3f, 0}},
     {{0, 0.3f, 0}, {0, 0.3f, 0}, {0, 0.3f, 0}},
     {{-0.13f, 0, 0}, {0.13f, 0, 0}, {0, 0, 0}},
     {{0.13f, 0, 0}, {-0.13f, 0, 0}, {0, 0, 0}},
     {{0, 0, -0.1f}, {0, 0, -0.1f}, {0, 0, 0}},
     {{0, 0, 0.1f}, {0, 0, 0.1f}, {0, 0, 0}},
     {{0, 0, 0}, {0, 0, 0}, {0, -0.16f, 0}},
     {{0, 0, 0}, {0, 0, 0}, {0, 0, -0.13f}},
     {{0, 0, 0}, {0, 0, 0}, {0, 0, 0.13f}},
     {{0, 0, 0}, {0, 0, 0}, {0, 0.16f, 0}}},
    {{{-0.03f, 0.1f, -0.15f}, {0.03f, 0.1f, -0.15f}, {0, 0.08f, 0.05f}},
     {{0, -0.3f, 0}, {0, -0.3f, 0}, {0, -0.3f, 0}},
     {{0, 0.3f, 0}, {0, 0.3f, 0}, {0, 0.3f, 0}},
     {{-0.12f, 0, 0}, {0.12f, 0, 0}, {0, 0, 0}},
     {{0.12f, 0, 0}, {-0.12f, 0, 0}, {0, 0, 0}},
     {{0, 0, -0.1f}, {0, 0, -0.1f}, {0, 0, 0}},
     {{0, 0, 0.1f}, {0, 0, 0.1f}, {0, 0, 0}},
     {{0, 0, 0}, {0, 0, 0}, {0, -0.15f, 0}},
     {{0, 0, 0}, {0, 0, 0}, {0, 0, -0.12f}},
     {{0, 0, 0}, {0, 0, 0}, {0, 0, 0.12f}},
     {{0, 0, 0}, {0, 0, 0}, {0, 0.15f, 0}}},
};

bool IsExceptedHeadMorph(int j) { return j == 0 || j == 1 || j == 7 || j == 16 || j == 28 || j == 29; }

void Split(float s, float& low, float& high) {
    if (s < 0.5f) {
        low = (0.5f - s) * 2.0f;
        high = 0.0f;
    } else {
        low = 0.0f;
        high = (s - 0.5f) * 2.0f;
    }
}

void ApplyRigid(const CreatorMorphSet::RigidPart& part, bool has, const MorphOffset& offset, float weight,
                CreatorVertices& out) {
    if (has) OffsetVertices(out.size(), offset, weight, out.data());
    (void)part;
}

}  // namespace

MorphTarget ParseMorphTarget(const uint8_t* data, size_t size) {
    MorphTarget target;
    if (!data || size == 0) return target;
    const size_t count = size / 16;
    target.reserve(count + 1);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* r = data + i * 16;
        target.push_back({ReadLeFloat(r + 4), ReadLeFloat(r + 8), ReadLeFloat(r + 12), int32_t(ReadLe32(r))});
    }
    target.push_back({0, 0, 0, -1});
    return target;
}

MorphTarget LoadMorphTargetFile(const char* path) {
    std::vector<uint8_t> bytes;
    if (!path || EngineFileReadWhole(path, bytes) != 1) return {};
    return ParseMorphTarget(bytes.data(), bytes.size());
}

int ApplyMorphTarget(const MorphTarget& target, CreatorWorkVertex* vertices, size_t vertexCount, float weight) {
    int moved = 0;
    for (const MorphDelta& d : target) {
        if (d.index == -1) break;
        // The file's index is outside data: a record naming no vertex of this part is skipped.
        if (d.index < 0 || size_t(d.index) >= vertexCount || !vertices) continue;
        float* p = vertices[d.index].position;
        p[0] += weight * d.dx;
        p[1] += weight * d.dy;
        p[2] += weight * d.dz;
        ++moved;
    }
    return moved;
}

void OffsetVertices(size_t vertexCount, const MorphOffset& offset, float weight, CreatorWorkVertex* vertices) {
    for (size_t i = 0; i < vertexCount; ++i) {
        vertices[i].position[0] += weight * offset.x;
        vertices[i].position[1] += weight * offset.y;
        vertices[i].position[2] += weight * offset.z;
    }
}

void ApplySliderWeights(const float (&s)[kCreatorFaceSliders], float (&j)[kCreatorMorphs]) {
    struct SplitRow {
        int slider, low, high;
    };
    static constexpr SplitRow kSplits[] = {{0, 0, 1},   {2, 3, 4},   {3, 5, 6},   {6, 9, 10},  {7, 11, 12},
                                           {8, 13, 17}, {9, 14, 15}, {10, 18, 19}, {11, 20, 23}, {13, 24, 25},
                                           {14, 26, 32}, {16, 28, 29}, {17, 30, 31}, {19, 37, 44}, {20, 42, 43},
                                           {21, 36, 41}, {22, 39, 40}, {23, 38, 45}, {24, 47, 48}, {26, 50, 51},
                                           {27, 53, 54}, {28, 49, 55}};
    for (const SplitRow& r : kSplits) Split(s[r.slider], j[r.low], j[r.high]);
    j[2] = s[1];
    j[7] = s[4];
    j[8] = s[5];
    j[21] = 0.0f;
    j[22] = s[12];
    j[27] = s[15];
    j[46] = s[25];
    j[52] = (1.0f - j[54]) * s[29];
}

void LoadMorphSetFiles(CreatorMorphSet& set) {
    if (set.loaded) return;
    char path[160];
    for (int t = 0; t < kCreatorTones; ++t) {
        const char* tone = kCreatorToneNames[t];
        if (t >= 1) {
            std::snprintf(path, sizeof path, "CharCreate\\qbr2010\\%s_morph_base_head.mtc", tone);
            set.head.baseMorph[t] = LoadMorphTargetFile(path);
            for (int k = 0; k < kCreatorHairStyles; ++k) {
                std::snprintf(path, sizeof path, "CharCreate\\qbr2010\\%s_hair_morph_base_%d.mtc", tone, k);
                set.hairBaseMorph[t][k] = LoadMorphTargetFile(path);
            }
        }
        for (int g = 0; g < kRigidGroups; ++g) {
            const int morph = kRigidGroupMorph[g];
            for (int p = 0; p < kRigidPartCount; ++p) {
                const bool eye = p == kRigidLeftEye || p == kRigidRightEye;
                if (!(eye ? kGroupMovesEyes[g] : kGroupMovesTeeth[g])) continue;
                const int column = p == kRigidRightEye ? 0 : p == kRigidLeftEye ? 1 : 2;
                CreatorMorphSet::RigidPart& part = set.rigid[p];
                if (morph < 0) {
                    part.hasBase[t] = t >= 1;
                    part.baseOffset[t] = kRigidOffsets[t][g][column];
                } else {
                    part.hasMorph[t][morph] = true;
                    part.morphs[t][morph] = kRigidOffsets[t][g][column];
                }
            }
        }
        for (int j = 0; j < kCreatorMorphs; ++j) {
            if (IsExceptedHeadMorph(j)) continue;
            std::snprintf(path, sizeof path, "CharCreate\\qbr2010\\%s_morph%d_head.mtc", tone, j);
            set.head.morphs[t][j] = LoadMorphTargetFile(path);
        }
        for (int j : {13, 14, 15, 17, 18, 19})
            for (int k = 0; k < kCreatorHairStyles; ++k) {
                std::snprintf(path, sizeof path, "CharCreate\\qbr2010\\%s_hair_morph_%2d_%d.mtc", tone, j, k);
                set.hairMorphs[t][k][j] = LoadMorphTargetFile(path);
            }
    }
    set.bodyMorphs[0][0] = LoadMorphTargetFile("CharCreate\\bodies\\snfat.mtc");
    set.bodyMorphs[0][1] = LoadMorphTargetFile("CharCreate\\bodies\\sntall.mtc");
    set.bodyMorphs[1][0] = LoadMorphTargetFile("CharCreate\\bodies\\poolfat.mtc");
    set.bodyMorphs[1][1] = LoadMorphTargetFile("CharCreate\\bodies\\pooltall.mtc");
    set.loaded = true;
}

void RebuildShapeVertices(const CreatorMorphSet& set, const CreatorShapeInput& in, const float (&w)[kCreatorMorphs],
                          CreatorShapeVertices& out) {
    out.bodyBuilt = out.faceBuilt = false;
    if (in.bodyType == 0 || in.bodyType == 1) {
        out.body = set.bodyBase[in.bodyType];
        for (int k = 0; k < 2; ++k)
            if (!set.bodyMorphs[in.bodyType][k].empty() && in.bodySliders[k] > 0.0f)
                ApplyMorphTarget(set.bodyMorphs[in.bodyType][k], out.body.data(), out.body.size(), in.bodySliders[k]);
        out.bodyBuilt = true;
    }
    if (in.presetMode) return;
    // Choices reach the tables clamped, whatever the client let through.
    const int t = in.tone < 0 ? 0 : in.tone >= kCreatorTones ? 0 : in.tone;
    const int h = in.hairStyle < 0 ? 0 : in.hairStyle >= kCreatorHairStyles ? kCreatorHairStyles - 1 : in.hairStyle;
    out.head = set.head.base;
    out.hair = set.hairBase[h];
    for (int p = 0; p < kRigidPartCount; ++p) out.rigid[p] = set.rigid[p].base;
    // The head offset is in the vertices' axes already (the skeleton's z negated when it was taken).
    OffsetVertices(out.head.size(), in.headOffset, 1.0f, out.head.data());
    OffsetVertices(out.hair.size(), in.headOffset, 1.0f, out.hair.data());
    for (CreatorVertices& v : out.rigid) OffsetVertices(v.size(), in.headOffset, 1.0f, v.data());
    if (!set.head.baseMorph[t].empty()) {
        ApplyMorphTarget(set.head.baseMorph[t], out.head.data(), out.head.size(), 1.0f);
        for (int p = 0; p < kRigidPartCount; ++p)
            ApplyRigid(set.rigid[p], set.rigid[p].hasBase[t], set.rigid[p].baseOffset[t], 1.0f, out.rigid[p]);
        ApplyMorphTarget(set.hairBaseMorph[t][h], out.hair.data(), out.hair.size(), 1.0f);
    }
    for (int j = 0; j < kCreatorMorphs; ++j) {
        const float weight = w[j];
        if (weight == 0.0f) continue;
        ApplyMorphTarget(set.head.morphs[t][j], out.head.data(), out.head.size(), weight);
        const float hairWeight = (j == 17 || j == 18) ? weight * 0.93f : (j == 13 || j == 19) ? weight * 1.07f : weight;
        ApplyMorphTarget(set.hairMorphs[t][h][j], out.hair.data(), out.hair.size(), hairWeight);
        for (int p = 0; p < kRigidPartCount; ++p)
            ApplyRigid(set.rigid[p], set.rigid[p].hasMorph[t][j], set.rigid[p].morphs[t][j], weight, out.rigid[p]);
    }
    out.faceBuilt = true;
}
