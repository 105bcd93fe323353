// Behaviour files through the loader (`BhvLoader`), with the built-in classes, the game's node classes and a
// game-side class holding a field of every kind registered. The first byte: bit 0 puts the right size and CRC into the header first (so damage past
// the header reaches the object reader), bit 1 loads from a file through the file layer rather than from memory.
// What loads is written again, reads back and writes the same bytes; once a resource is gone no object of it lives.
#include <cstdlib>
#include <string>
#include <vector>

#include <zlib.h>

#include "app/core/byte_io.h"
#include "app/core/file_layer.h"
#include "hkAbi/node_classes.h"
#include "platform/behaviour/bhv_loader.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/platform/behaviour/bhv_test_classes.h"

namespace {

void Register() {
    static const bool registered = [] {
        RegisterTestBehaviourClasses();
        RegisterBehaviourNodeClasses();
        return true;
    }();
    (void)registered;
}

void FixHeader(std::vector<uint8_t>& file) {
    if (file.size() < kBhvFileHeaderBytes) return;
    StoreLE32(file.data() + 8, uint32_t(file.size()));
    StoreLE32(file.data() + 28, uint32_t(crc32(0L, file.data() + kBhvFileHeaderBytes, uInt(file.size() - kBhvFileHeaderBytes))));
}

void CheckRewrite(BhvResource& resource) {
    std::vector<uint8_t> first, second;
    if (!BhvWriteRootContainer(*resource.Contents(), first)) std::abort();
    BhvRef<BhvResource> again = BhvLoader::Get().LoadFromMemory(first.data(), first.size(), "rewritten");
    if (!again || again->UnknownFieldCount() != 0) std::abort();
    if (!BhvWriteRootContainer(*again->Contents(), second) || second != first) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Register();
    std::vector<uint8_t> file(data + 1, data + size);
    if (data[0] & 1) FixHeader(file);
    {
        BhvRef<BhvResource> resource;
        if (data[0] & 2) {
            const std::string folder = FuzzScratchFolder();
            FuzzWriteFile(folder + "/input.qbh", file.data(), file.size());
            SetDataRoot(folder.c_str());
            resource = BhvLoader::Get().Load("input.qbh");
            SetDataRoot("");
        } else {
            resource = BhvLoader::Get().LoadFromMemory(file.data(), file.size(), "fuzz");
        }
        if (resource) CheckRewrite(*resource);
    }
    if (TestEveryFieldObject::Live() != 0) std::abort();
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    Register();
    std::vector<uint8_t> bytes;
    {
        BhvRef<BhvRootLevelContainer> empty = BhvMake<BhvRootLevelContainer>();
        if (!BhvWriteRootContainer(*empty, bytes)) std::abort();
        seeds.Add("empty", {0}, bytes);
    }
    {
        TestSample sample;
        if (!BhvWriteRootContainer(*sample.root, bytes)) std::abort();
        seeds.Add("every-field", {1}, bytes);
        seeds.Add("every-field-file", {2}, bytes);
    }
    {
        BhvRef<BhvRootLevelContainer> root = BhvMake<BhvRootLevelContainer>();
        BhvRef<TestNestObject> nest = BhvMake<TestNestObject>();
        nest->Build(int(kBhvFileMaxNesting));
        root->Add("nest", nest.Get());
        if (!BhvWriteRootContainer(*root, bytes)) std::abort();
        seeds.Add("nested", {1}, bytes);
    }
    {
        // A default object of every registered class.
        BhvRef<BhvRootLevelContainer> root = BhvMake<BhvRootLevelContainer>();
        for (const BhvClassInfo& info : BhvClassRegistry::Get().Classes()) {
            BhvRef<BhvObject> object = BhvRef<BhvObject>::Adopt(info.create());
            root->Add(info.name.c_str(), object.Get());
        }
        if (!BhvWriteRootContainer(*root, bytes)) std::abort();
        seeds.Add("every-class", {1}, bytes);
    }
    {
        // The game's nodes sharing one target whose value count is past its ten entries: the file steers them.
        BhvRef<BhvRootLevelContainer> root = BhvMake<BhvRootLevelContainer>();
        BhvRef<hkABICustomTarget> target = BhvMake<hkABICustomTarget>();
        target->valueCount = 25;
        target->holderBone = 3;
        BhvRef<hkABIClimbReachTowardTargetModifier> reach = BhvMake<hkABIClimbReachTowardTargetModifier>();
        reach->target = target;
        reach->handIndices[1] = 40;
        BhvRef<hkABICustomTargetRigidBodyModifier> sense = BhvMake<hkABICustomTargetRigidBodyModifier>();
        sense->target = target;
        sense->directionMode = 6;
        BhvRef<hkABICustomClimbMountingPredicate> mount = BhvMake<hkABICustomClimbMountingPredicate>();
        mount->senseModifierA = sense;
        mount->targetA = target;
        BhvRef<hkABIClimbMountingPredicate> climb = BhvMake<hkABIClimbMountingPredicate>();
        climb->rayStarts.assign(3, Vec4{0, 0, 1, 0});
        climb->rayEnds.assign(2, Vec4{0, 1, 1, 0});
        root->Add("Reach", reach.Get());
        root->Add("Mount", mount.Get());
        root->Add("Climb", climb.Get());
        if (!BhvWriteRootContainer(*root, bytes)) std::abort();
        seeds.Add("game-nodes", {1}, bytes);
    }
    // The demo's own behaviour files, as the data build wrote them.
    const struct {
        const char* name;
        const char* path;
    } demo[] = {
        {"player-graph", "/havokbehaviour/marra_m/behaviors/qenta_main_WN.hkx"},
        {"player-ragdoll", "/havokbehaviour/marra_m/characters/marra06_ragdoll_WN.hkx"},
        {"soldier-graph", "/havokbehaviour/Terrorist_SG/behaviors/terrorist_WN.hkx"},
        {"get-up-clip", "/havokbehaviour/animationpool/marra_dovra/upfromfront_WN.hkx"},
    };
    for (const auto& d : demo) {
        const std::vector<uint8_t> file = FuzzReadFile((std::string(QENTARA_BINARY_DIR) + d.path).c_str());
        if (!file.empty()) seeds.Add(d.name, {1}, file);
    }
}
