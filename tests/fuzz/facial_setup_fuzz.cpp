// The facial set-up and two facial updates on files made of the input: byte 0 is the number of extra facial
// event names (low 3 bits), each a 48-byte record that follows; then a 32-bit little-endian length, the facial
// skeleton file of that length (cut at the input's end), and the facial graph file (the rest). The face is set up
// from the two files and stepped twice against the demo's body skeleton; at most 128 bone pairs, and the pose cache
// holds the facial skeleton's bone count or nothing.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/file_layer.h"
#include "character/facial_behaviour.h"
#include "hkAbi/node_classes.h"
#include "platform/behaviour/bhv_loader.h"
#include "platform/behaviour/bhv_skeleton.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

const char kBodyFile[] = "/havokbehaviour/marra_m/characters/marra06_ragdoll_WN.hkx";
const char kFacialSkeleton[] = "/havokbehaviour/Marra_Facial/characters/marra_skeleton_facial_WN.hkx";
const char kFacialGraph[] = "/havokbehaviour/Marra_Facial/behaviors/marra_facial_WN.hkx";

const BhvSkeleton* Body() {
    static BhvRef<BhvResource> body = [] {
        BhvRegisterBuiltInClasses();
        RegisterBehaviourNodeClasses(false);
        const std::vector<uint8_t> bytes = FuzzReadFile(std::string(QENTARA_BINARY_DIR) + kBodyFile);
        return BhvLoader::Get().LoadFromMemory(bytes.data(), bytes.size(), "body");
    }();
    const BhvSkeleton* s = nullptr;
    if (body)
        for (BhvSkeleton* k : body->FindObjects<BhvSkeleton>())
            if (!s || k->BoneCount() > s->BoneCount()) s = k;  // the animation skeleton, not the ragdoll's
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const BhvSkeleton* body = Body();
    if (size < 1) return 0;
    size_t at = 1;
    const int32_t names = data[0] & 7;
    std::vector<char> records(size_t(names) * kFacialEventNameStride, 0);
    for (size_t i = 0; i < records.size() && at < size; ++i) records[i] = char(data[at++]);
    RegisterFacialEventNames(records.data(), names);
    uint32_t skeletonBytes = 0;
    if (at + 4 <= size) {
        skeletonBytes = LoadLE32(data + at);
        at += 4;
    }
    if (skeletonBytes > size - at) skeletonBytes = uint32_t(size - at);
    const std::string folder = FuzzScratchFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder + "/f/behaviors", ec);
    FuzzWriteFile(folder + "/f/s_WN.hkx", data + at, skeletonBytes);
    FuzzWriteFile(folder + "/f/behaviors/g_wn.hkx", data + at + skeletonBytes, size - at - skeletonBytes);

    SetDataRoot(folder.c_str());
    ResetFacialSetupCache();
    {
        FacialBehaviour face;
        face.kind = 0;
        face.characterType = 0;
        face.setup("f", "g.hkx", "s.hkx", Vec4{0.0f, 0.0f, 1.0f, 0.0f});
        std::vector<BhvQsTransform> pose;
        if (body) {
            const BhvPose reference(body);
            pose = reference.ModelPose();
        }
        for (int step = 0; step < 2; ++step) {
            face.update(body, pose.data(), int32_t(pose.size()), 1.0f / 30.0f);
            face.dispatchEvents();
        }
        if (face.pairCount > uint32_t(kFacialMaxPairs)) std::abort();
        const BhvSkeleton* facial = face.skeleton();
        if (!face.poseCache.empty() && (!facial || face.poseCache.size() != size_t(facial->BoneCount()) ||
                                        face.poseCacheCount != uint32_t(facial->BoneCount())))
            std::abort();
        (void)face.getBonePosition(int32_t(face.poseCacheCount));
        (void)SendBehaviourEventOnce(face, 100000, nullptr);
        face.bindCutsceneClips(100000);
    }
    ResetFacialSetupCache();
    SetDataRoot("");
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    const std::vector<uint8_t> skeleton = FuzzReadFile(std::string(QENTARA_BINARY_DIR) + kFacialSkeleton);
    const std::vector<uint8_t> graph = FuzzReadFile(std::string(QENTARA_BINARY_DIR) + kFacialGraph);
    if (skeleton.empty() || graph.empty()) return;
    const auto seed = [&](const std::string& name, const std::vector<std::string>& extra) {
        std::vector<uint8_t> bytes;
        for (const std::string& n : extra) {
            std::vector<uint8_t> record(kFacialEventNameStride, 0);
            std::memcpy(record.data(), n.data(), n.size() < record.size() - 1 ? n.size() : record.size() - 1);
            bytes.insert(bytes.end(), record.begin(), record.end());
        }
        uint8_t length[4];
        StoreLE32(length, uint32_t(skeleton.size()));
        bytes.insert(bytes.end(), length, length + 4);
        bytes.insert(bytes.end(), skeleton.begin(), skeleton.end());
        bytes.insert(bytes.end(), graph.begin(), graph.end());
        seeds.Add(name, {uint8_t(extra.size())}, bytes);
    };
    seed("demo-face", {});
    seed("demo-face-extra-names", {"Idle", "_Guard_Greet", "Guard_Nod"});
}
