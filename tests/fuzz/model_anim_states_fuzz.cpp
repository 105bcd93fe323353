// The animation states' readers of outside bytes. The first byte selects: 0 a skeleton file image taken into the
// skeleton cache (scene and map data) and animated, 1 a model's bone-name block used as the skin binding of an
// instance over the demo figure (binding by name, palettes, bone queries, bounds), 2 an animation file held in
// memory built and played on such an instance.
#include "anim/anim_file_writer.h"
#include "anim/coremodel.h"
#include "anim/coreskeleton.h"
#include "anim/model_anim_accessors.h"
#include "anim/model_anim_states.h"
#include "anim/model_bone_queries.h"
#include "anim/skeleton_cache.h"
#include "app/core/byte_io.h"
#include "models/instances/model_instance_table.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/qentara-anim/demo_figure.h"

#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> FigureSkeleton() {
    std::vector<KinBoneSource> bones;
    KinAnimationSource walk;
    MakeDemoFigure(kTrackPlain, false, bones, walk);
    KinCoreSkeleton skeleton;
    if (!BuildSkeletonFromSources(bones, skeleton)) std::abort();
    ByteWriter file;
    WriteSkeletonFile(skeleton, 0, file);
    return file.Bytes();
}

std::vector<uint8_t> FigureBinding() {
    std::vector<KinBoneSource> bones;
    KinAnimationSource walk;
    MakeDemoFigure(kTrackPlain, false, bones, walk);
    std::vector<uint8_t> block(kSkinBindingHeadBytes + bones.size() * kSkinBoneEntryBytes);
    StoreLE32(block.data() + 4, uint32_t(bones.size()));
    for (size_t i = 0; i < bones.size(); ++i)
        std::memcpy(block.data() + kSkinBindingHeadBytes + i * kSkinBoneEntryBytes, bones[i].name.data(),
                    bones[i].name.size());
    return block;
}

// An instance whose bone-name block holds the bytes, with a state over the skeleton image.
int32_t MakeInstance(const std::vector<uint8_t>& binding, std::vector<uint8_t>& skeleton) {
    const int32_t h = CreateModelInstance();
    ModelInstanceRecord* r = ResolveModelInstance(h);
    StoreModelFlags(r, 0);
    r->scale = {1, 1, 1, 1};
    r->forward = {1, 0, 0, 0};
    r->up = {0, 1, 0, 0};
    r->animation.boneNamesSize = uint32_t(binding.size());
    r->animation.boneNames = new uint8_t[binding.size() ? binding.size() : 1]();
    if (!binding.empty()) std::memcpy(r->animation.boneNames, binding.data(), binding.size());
    PublishModelInstance(h);
    const ModelAnimIndex index = CreateSceneAnimState(skeleton.data(), uint32_t(skeleton.size()), "fuzz.csf", 1);
    SetAnimationInstanceWord(index, h);
    if (binding.size() >= 4) StoreLE32(r->animation.boneNames, uint32_t(index));
    InitModelInstanceAnimation(h);
    return h;
}

void Query(int32_t h, const uint8_t* numbers, size_t count) {
    uint32_t bytes = 0;
    const uint8_t* binding = GetModelSkinBinding(h, &bytes);
    uint32_t list[16];
    Matrix4 palette[16];
    const uint32_t n = uint32_t(count < 16 ? count : 16);
    for (uint32_t i = 0; i < n; ++i) list[i] = numbers[i];
    FillSkinPaletteFromList(binding, bytes, n, list, palette);
    Matrix4 m;
    float p[4];
    for (int32_t b = -1; b < 20; ++b) {
        GetModelBoneMatrix(h, b, m);
        GetModelBoneWorldPosition(b, h, p);
    }
    Vec4 sphere, rectangle;
    GetModelAnimBounds(sphere, h, rectangle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t selector = data[0] % 3;
    std::vector<uint8_t> bytes(data + 1, data + size);
    InitModelInstanceTable(16);
    std::vector<uint8_t> skeleton = FigureSkeleton();
    switch (selector) {
    case 0: {
        const int32_t h = MakeInstance(FigureBinding(), bytes);
        Query(h, data, size);
        UpdateModelInstancePose(h, 1.0f);
        break;
    }
    case 1: {
        const int32_t h = MakeInstance(bytes, skeleton);
        BindModelSkinBones(h);
        Query(h, data, size);
        break;
    }
    default: {
        const int32_t h = MakeInstance(FigureBinding(), skeleton);
        uint8_t* block = new uint8_t[bytes.size() ? bytes.size() : 1];
        if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
        KinCoreAnimation* animation = LoadAnimationFromData(block, uint32_t(bytes.size()), 1);
        if (animation && !AddModelAnimation(h, animation)) {
            animation->releaseTracks();
            delete animation;
        }
        PlayModelAnimation(h, 1, 0.0f);
        for (int frame = 0; frame < 3; ++frame) UpdateModelInstancePose(h, 1.0f);
        Query(h, data, size);
        break;
    }
    }
    DestroyModelAnimTable();
    ResetSkeletonCache();
    FreeModelInstanceTable();
    return 0;
}

// The demo figure's skeleton file, its bone-name block and its walk.
void FuzzWriteSeeds(FuzzSeeds& seeds) {
    seeds.Add("skeleton", {0}, FigureSkeleton());
    seeds.Add("binding", {1}, FigureBinding());
    std::vector<KinBoneSource> bones;
    KinAnimationSource walk;
    MakeDemoFigure(kTrackCompressed, false, bones, walk);
    ByteWriter file;
    WriteAnimationFile(walk, kAnimationLayoutBlock, file);
    seeds.Add("walk", {2}, file.Bytes());
}
