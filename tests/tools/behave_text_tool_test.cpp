#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "platform/behaviour/bhv_loader.h"
#include "platform/behaviour/bhv_skeleton.h"
#include "tests/platform/behaviour/bhv_test_fixture.h"
#include "tests/support/temp_folder.h"
#include "tools/qentara-behave/behave_qbt.h"

namespace {

std::vector<uint8_t> WriteRoot(BhvRootLevelContainer& root) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(BhvWriteRootContainer(root, bytes), 1);
    return bytes;
}

std::string Dump(const std::vector<uint8_t>& bytes) {
    std::string text, error;
    EXPECT_EQ(QbtDump(bytes.data(), bytes.size(), "file.hkx", text, error), 1) << error;
    return text;
}

std::vector<uint8_t> Build(const std::string& text) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_EQ(QbtBuild(text.data(), text.size(), "file.qbt", bytes, error), 1) << error;
    return bytes;
}

std::string BehaveTextToolSlurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class BehaveText : public BhvTestClassesTest {};

TEST_F(BehaveText, EveryRegisteredClassDumpsAndBuildsTheSameBytes) {
    int classes = 0;
    for (const BhvClassInfo& info : BhvClassRegistry::Get().Classes()) {
        SCOPED_TRACE(info.name);
        BhvRef<BhvObject> object = BhvRef<BhvObject>::Adopt(info.create());
        BhvRef<BhvRootLevelContainer> root = BhvMake<BhvRootLevelContainer>();
        root->Add(info.name.c_str(), object.Get());
        const std::vector<uint8_t> first = WriteRoot(*root);
        const std::string text = Dump(first);
        EXPECT_NE(text.find(" " + info.name + " {"), std::string::npos);
        EXPECT_EQ(Build(text), first);
        ++classes;
    }
    EXPECT_GE(classes, 30);
}

TEST_F(BehaveText, EveryFieldKindAndAwkwardValuesComeBackExactly) {
    TestSample sample;
    sample.a->floats = {0.1f, -0.0f, 1e-45f, FLT_MIN, FLT_MAX, -FLT_MAX, INFINITY, -INFINITY, 16777215.0f, 3.14159274f};
    // NaNs keep their sign and payload (quiet and signalling), not only the plain "nan".
    for (uint32_t bits : {0x7FC00000u, 0xFFC00000u, 0x7FC00001u, 0xFFFFFFFFu, 0x7F800001u, 0xFFA5A5A5u}) {
        float f;
        std::memcpy(&f, &bits, 4);
        sample.a->floats.push_back(f);
    }
    sample.a->i64 = INT64_MIN;
    sample.b->i64 = INT64_MAX;
    sample.a->i16 = INT16_MIN;
    sample.a->i32 = INT32_MIN;
    sample.a->s = "quote \" backslash \\ tab \t line \n bell \x07 utf-8 \xc3\xa9";
    sample.a->texts.push_back("# not a comment");
    sample.b->blob = {0x00, 0xff, 0x7f, 0x80};
    const std::vector<uint8_t> first = WriteRoot(*sample.root);
    const std::string text = Dump(first);
    EXPECT_EQ(Dump(first), text) << "the dump is deterministic";
    const std::vector<uint8_t> again = Build(text);
    EXPECT_EQ(again, first);

    // The values as read, not only the bytes: the text reader assigns them through Describe.
    BhvFileContents contents;
    std::string error;
    ASSERT_EQ(QbtRead(text.data(), text.size(), "file.qbt", contents, error), 1) << error;
    auto* root = dynamic_cast<BhvRootLevelContainer*>(contents.Root());
    ASSERT_NE(root, nullptr);
    auto* a = dynamic_cast<TestEveryFieldObject*>(root->FindObjectByName("first"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->s, sample.a->s);
    EXPECT_EQ(a->i64, INT64_MIN);
    EXPECT_TRUE(std::signbit(a->floats[1]));
    EXPECT_EQ(a->floats[2], 1e-45f);
    EXPECT_EQ(a->other->other.Get(), a) << "the cycle is kept";
    EXPECT_EQ(a->records[0].list[0].target.Get(), a);
    BhvReleaseObjects(contents.objects);
}

TEST_F(BehaveText, HandWrittenTextMayLeaveFieldsOutAndNumberBlocksFreely) {
    const std::string text =
        "# two skeletons, one shared\n"
        "@7 BhvSkeleton { name \"a\" boneNames [ \"root\" ] parentIndices [ -1 ] }\n"
        "@2 BhvRootLevelContainer {\n"
        "  namedVariants [ { name \"one\" className \"BhvSkeleton\" variant @7 }\n"
        "                  { name \"two\" className \"BhvSkeleton\" variant @7 } ]\n"
        "}\n";
    const std::vector<uint8_t> bytes = Build(text);
    BhvRef<BhvResource> resource = BhvLoader::Get().LoadFromMemory(bytes.data(), bytes.size(), "hand");
    ASSERT_TRUE(resource);
    ASSERT_EQ(resource->Objects().size(), 2u);
    auto* skeleton = resource->FindObject<BhvSkeleton>();
    ASSERT_NE(skeleton, nullptr);
    EXPECT_EQ(skeleton->name, "a");
    EXPECT_TRUE(skeleton->referencePose.empty()) << "a field left out keeps its default";
    EXPECT_EQ(resource->Contents()->FindObjectByName("two"), skeleton);
}

TEST_F(BehaveText, DamagedTextIsRefusedWithTheFileLineAndCause) {
    const char* kRoot = "\n@9 BhvRootLevelContainer { }";
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {"", "t.qbt:1: no object"},
        {"BhvSkeleton { }", "t.qbt:1: a block must start with @N"},
        {"@x BhvSkeleton { }", "t.qbt:1: '@x' is not an object number"},
        {"@99999999 BhvSkeleton { }", "is not an object number"},
        {"@0 NoSuchClass { }", "t.qbt:1: 'NoSuchClass' is not a registered class"},
        {"@0 BhvSkeleton { }\n@0 BhvSkeleton { }", "t.qbt:2: @0 given twice"},
        {"@0 BhvSkeleton\n{ name \"a\"", "t.qbt:2: the text ends inside a '{'"},
        {"@0 BhvSkeleton { name \"a }", "t.qbt:1: a text without its closing quote"},
        {"@0 BhvSkeleton { name \"a\\q\" }", "t.qbt:1: an unknown escape in a text"},
        {"@0 BhvSkeleton { name \"a\\x00\" }", "t.qbt:1: a text holding a zero byte"},
        {"@0 BhvSkeleton {\n nmae \"a\" }", "t.qbt:2: 'nmae' is not a field of BhvSkeleton"},
        {"@0 BhvSkeleton { name 5 }", "t.qbt:1: field 'name' of BhvSkeleton wants a \"text\""},
        {"@0 BhvSkeleton { parentIndices [ -1 40000 ] }", "field 'parentIndices' of BhvSkeleton wants an array of int16"},
        {"@0 BhvSkeleton { referencePose [ ( 1 2 3 4 ) ] }", "wants an array of transforms"},
        {"@0 BhvRagdollInstance {\n\n bodies [ { mass 1e50 } ] }", "t.qbt:3: field 'mass' of BhvRagdollInstance.bodies wants a float"},
        {"@0 BhvRagdollInstance { bodies [ { weight 1 } ] }", "'weight' is not a field of BhvRagdollInstance.bodies"},
        {"@0 BhvRagdollInstance { bodies [ 1 ] }", "wants an array of structs"},
        {"@0 BhvRagdollInstance { skeleton @5 }", "field 'skeleton' refers to @5, which no block has"},
        {"@0 BhvRootLevelContainer { }\n@1 BhvRagdollInstance {\n skeleton @0 }", "t.qbt:3: field 'skeleton' of BhvRagdollInstance cannot hold @0, a BhvRootLevelContainer"},
        {"@0 BhvSkeleton { }" + std::string(kRoot), "t.qbt:1: @0 is not reachable from the root (the last block)"},
        {"@0 BhvSkeletonMapper { pairs [ { boneA 1 aFromBTransform ( 1 2 3 ) } ] }", "wants 12 numbers"},
        {"@0 BhvSkeleton { name ( 1 2 ) ) }", "t.qbt:1: a field name is missing"},
        {std::string(200, '[') , "a block must start with @N"},
        {"@0 BhvSkeleton { boneNames " + std::string(100, '[') + " }", "t.qbt:1: brackets nested too deep"},
        {std::string("@0 BhvSkeleton { name \"a") + '\0' + "b\" }", "t.qbt:1: a zero byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string& text = c.text;
        BhvFileContents out;
        std::string error;
        EXPECT_EQ(QbtRead(text.data(), text.size(), "t.qbt", out, error), 0);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_TRUE(out.objects.empty());
    }
}

// The commands as a level designer runs them.
TEST_F(BehaveText, BuildAndDumpRunAsCommands) {
    TempFolder folder("qentara_behave_text");
    ASSERT_FALSE(folder.Path().empty());
    auto run = [&](const std::string& args) {
        const std::string cmd = "cd '" + folder.Path() + "' && '" QENTARA_BEHAVE_TOOL "' " + args + " >out.txt 2>err.txt";
        const int raw = std::system(cmd.c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    };
    std::ofstream(folder.Path("in.qbt")) << "@0 BhvSkeleton { name \"s\" }\n@1 BhvRootLevelContainer {\n"
                                             "namedVariants [ { name \"s\" className \"BhvSkeleton\" variant @0 } ] }\n";
    ASSERT_EQ(run("build in.qbt out.hkx"), 0) << BehaveTextToolSlurp(folder.Path("err.txt"));
    ASSERT_EQ(run("dump out.hkx"), 0);
    std::rename(folder.Path("out.txt").c_str(), folder.Path("dump.qbt").c_str());
    ASSERT_EQ(run("build dump.qbt again.hkx"), 0);
    EXPECT_EQ(BehaveTextToolSlurp(folder.Path("again.hkx")), BehaveTextToolSlurp(folder.Path("out.hkx")));

    std::ofstream(folder.Path("bad.qbt")) << "@0 BhvSkeleton {\n name 1 }\n";
    EXPECT_EQ(run("build bad.qbt x.hkx"), 1);
    EXPECT_EQ(BehaveTextToolSlurp(folder.Path("err.txt")), "qentara-behave: bad.qbt:2: field 'name' of BhvSkeleton wants a \"text\"\n");
    EXPECT_EQ(run("dump in.qbt"), 1) << "text is not a behaviour file";
    EXPECT_EQ(run("dump missing.hkx"), 1);
    EXPECT_EQ(run("build in.qbt"), 2);
    EXPECT_EQ(run("dump"), 2);
}

}  // namespace
