// The behaviour tool's text readers. The first byte: even, the rest is object text (`QbtRead`) with the built-in
// classes and a game-side class of every field kind; what reads is written, dumped and built again, and must give
// the same bytes. Odd, the rest is a skeleton description read from a file (`SkelRead`); what reads is written, and
// the file must load. Nothing an input made outlives it.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/behaviour/bhv_loader.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/platform/behaviour/bhv_test_classes.h"
#include "tools/qentara-behave/behave_qbt.h"
#include "tools/qentara-behave/behave_skel.h"

namespace {

void ObjectText(const uint8_t* data, size_t size) {
    BhvFileContents contents;
    std::string error;
    if (!QbtRead(reinterpret_cast<const char*>(data), size, "fuzz.qbt", contents, error)) {
        if (error.empty() || !contents.objects.empty()) std::abort();
        return;
    }
    std::vector<uint8_t> bytes;
    const int written = BhvFileWriter().Write(*contents.Root(), bytes);  // may refuse structs nested too deep
    BhvReleaseObjects(contents.objects);
    if (!written) return;
    std::string text;
    std::vector<uint8_t> again;
    if (!QbtDump(bytes.data(), bytes.size(), "fuzz", text, error)) std::abort();
    if (!QbtBuild(text.data(), text.size(), "dump.qbt", again, error) || again != bytes) std::abort();
}

void SkeletonText(const uint8_t* data, size_t size) {
    const std::string path = FuzzScratchFolder() + "/input.skel";
    FuzzWriteFile(path, data, size);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!SkelBuild(path.c_str(), bytes, error)) {
        if (error.empty()) std::abort();
        return;
    }
    if (!BhvLoader::Get().LoadFromMemory(bytes.data(), bytes.size(), "skeleton")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    RegisterTestBehaviourClasses();  // again is harmless
    if (data[0] & 1) SkeletonText(data + 1, size - 1);
    else ObjectText(data + 1, size - 1);
    if (TestEveryFieldObject::Live() != 0) std::abort();
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    RegisterTestBehaviourClasses();  // again is harmless
    auto addDump = [&](const char* name, BhvRootLevelContainer& root) {
        std::vector<uint8_t> bytes;
        std::string text, error;
        if (!BhvWriteRootContainer(root, bytes) || !QbtDump(bytes.data(), bytes.size(), name, text, error)) std::abort();
        seeds.Add(name, {0}, std::vector<uint8_t>(text.begin(), text.end()));
    };
    {
        TestSample sample;
        addDump("every-field", *sample.root);
    }
    {
        BhvRef<BhvRootLevelContainer> root = BhvMake<BhvRootLevelContainer>();
        BhvRef<TestNestObject> nest = BhvMake<TestNestObject>();
        nest->Build(int(kBhvFileMaxNesting));
        root->Add("nest", nest.Get());
        addDump("nested", *root);
    }
    {
        BhvRef<BhvRootLevelContainer> root = BhvMake<BhvRootLevelContainer>();
        for (const BhvClassInfo& info : BhvClassRegistry::Get().Classes()) {
            BhvRef<BhvObject> object = BhvRef<BhvObject>::Adopt(info.create());
            root->Add(info.name.c_str(), object.Get());
        }
        addDump("every-class", *root);
    }
    // The authored skeleton descriptions, the biped folded into each (the fuzzed file includes nothing it can find).
    const std::string folder = std::string(QENTARA_SOURCE_DIR) + "/data/behaviour/skeletons/";
    const std::vector<uint8_t> biped = FuzzReadFile(folder + "biped.skel");
    for (const char* name : {"Marra06_Skeleton", "Marra06_Ragdoll", "Terrorist_Ragdoll_v02"}) {
        std::string text;
        for (uint8_t c : FuzzReadFile(folder + name + ".skel")) text += char(c);
        const size_t include = text.find("include \"biped.skel\"");
        if (include == std::string::npos || biped.empty()) std::abort();
        text.replace(include, 20, std::string(biped.begin(), biped.end()));
        seeds.Add(name, {1}, std::vector<uint8_t>(text.begin(), text.end()));
        BhvRef<BhvRootLevelContainer> root;
        std::string error;
        if (!SkelRead((folder + name + ".skel").c_str(), root, error)) std::abort();
        addDump((std::string(name) + "-text").c_str(), *root);
    }
}
