// Skeleton files of the creator's kit: the file read, then shaped as a tone head skeleton with itself as a morph and
// as a body skeleton with itself as a body shape (bones are matched by index, so a count that differs is refused).
#include <vector>

#include "anim/anim_file_writer.h"
#include "app/core/byte_io.h"
#include "models/creator/skeleton_shaping.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CreatorSkeleton s = ParseCreatorSkeleton(data, size);
    if (!s) return 0;
    if (s->boneCount <= 0 || !s->isConsistent()) std::abort();
    CreatorSkeleton working = ParseCreatorSkeleton(data, size);
    const KinCoreSkeleton* morphs[kCreatorMorphs] = {};
    morphs[3] = s.get();
    float w[kCreatorMorphs] = {};
    w[3] = 0.5f;
    if (!ShapeHeadSkeleton(*s, morphs, w, nullptr, *working)) std::abort();
    const KinCoreSkeleton* shapes[2] = {s.get(), nullptr};
    const float sliders[2] = {0.5f, 0.0f};
    KinVector offset;
    if (!ShapeBodySkeleton(*s, shapes, sliders, *working, offset)) std::abort();
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    const std::vector<KinBoneSource> bones = {{"Bip01", -1, MakeVec3(0, 0, 0), QuaternionIdentity()},
                                              {"Bip01 Head", 0, MakeVec3(0, 0, 10), KinQuaternion{0, 0, 0.2f, 0.98f}},
                                              {"Bip01 Jaw", 1, MakeVec3(1, 0, 2), QuaternionIdentity()}};
    KinCoreSkeleton s;
    if (!BuildSkeletonFromSources(bones, s)) return;
    ByteWriter out;
    WriteSkeletonFile(s, 1, out);
    seeds.Add("three_bones", out.Bytes());
    std::vector<uint8_t> header(out.Bytes().begin(), out.Bytes().begin() + 8);
    seeds.Add("header_only", header);
}
