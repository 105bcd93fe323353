#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include <zlib.h>

#include "app/core/byte_io.h"
#include "app/core/file_layer.h"
#include "platform/behaviour/bhv_file.h"
#include "platform/behaviour/bhv_loader.h"
#include "platform/behaviour/bhv_scratch.h"
#include "tests/platform/behaviour/bhv_test_fixture.h"
#include "tests/support/regression_inputs.h"
#include "tests/support/temp_folder.h"

namespace {

std::vector<uint8_t> WriteRoot(BhvRootLevelContainer& root) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(BhvWriteRootContainer(root, bytes), 1);
    return bytes;
}

// Reads the bytes and writes what was read again.
std::vector<uint8_t> Rewrite(const std::vector<uint8_t>& bytes) {
    BhvRef<BhvResource> resource = BhvLoader::Get().LoadFromMemory(bytes.data(), bytes.size(), "rewrite");
    if (!resource) return {};
    return WriteRoot(*resource->Contents());
}

// Header words of a file.
enum : size_t { kFileSize = 8, kStringBytes = 12, kObjectCount = 16, kRootIndex = 20, kDataBytes = 24, kCrc = 28 };

uint32_t Word(const std::vector<uint8_t>& f, size_t at) { return LoadLE32(f.data() + at); }
void SetWord(std::vector<uint8_t>& f, size_t at, uint32_t v) { StoreLE32(f.data() + at, v); }
void FixCrc(std::vector<uint8_t>& f) {
    SetWord(f, kCrc, uint32_t(crc32(0L, f.data() + kBhvFileHeaderBytes, uInt(f.size() - kBhvFileHeaderBytes))));
}
size_t TableAt(const std::vector<uint8_t>& f) { return kBhvFileHeaderBytes + Word(f, kStringBytes); }
size_t DataAt(const std::vector<uint8_t>& f) { return TableAt(f) + kBhvFileObjectEntryBytes * Word(f, kObjectCount); }
// Offset of a text in the string table.
uint32_t StringOffset(const std::vector<uint8_t>& f, const char* text) {
    const uint8_t* strings = f.data() + kBhvFileHeaderBytes;
    const size_t n = std::strlen(text) + 1;
    for (uint32_t at = 1; at + n <= Word(f, kStringBytes); ++at)
        if (strings[at - 1] == 0 && std::memcmp(strings + at, text, n) == 0) return at;
    ADD_FAILURE() << "no string " << text;
    return 0;
}
// File offset of the first field header with that name.
size_t FieldAt(const std::vector<uint8_t>& f, const char* name) {
    const uint32_t offset = StringOffset(f, name);
    for (size_t at = DataAt(f); at + kBhvFileFieldHeaderBytes <= f.size(); at += 4)
        if (Word(f, at) == offset && f[at + 4] >= kBhvFieldBool && f[at + 4] <= kBhvFieldStruct && f[at + 6] == 0)
            return at;
    ADD_FAILURE() << "no field " << name;
    return 0;
}

struct Unregistered : BhvObject {
    BHV_DECLARE_CLASS(Unregistered)
};

class BhvFile : public BhvTestClassesTest {};

TEST_F(BhvFile, EveryRegisteredClassWritesReadsAndWritesTheSameBytes) {
    int classes = 0;
    for (const BhvClassInfo& info : BhvClassRegistry::Get().Classes()) {
        SCOPED_TRACE(info.name);
        BhvRef<BhvObject> object = BhvRef<BhvObject>::Adopt(info.create());
        ASSERT_TRUE(object);
        EXPECT_EQ(info.name, object->ClassName());
        BhvRef<BhvRootLevelContainer> root = BhvMake<BhvRootLevelContainer>();
        root->Add(info.name.c_str(), object.Get());
        const std::vector<uint8_t> first = WriteRoot(*root);
        const std::vector<uint8_t> second = Rewrite(first);
        EXPECT_EQ(first, second);
        ++classes;
    }
    EXPECT_GE(classes, 3);
}

TEST_F(BhvFile, GameClassWithEveryFieldKindReadsBackItsValues) {
    std::vector<uint8_t> first;
    {
        TestSample sample;
        first = WriteRoot(*sample.root);
    }
    BhvRef<BhvResource> resource = BhvLoader::Get().LoadFromMemory(first.data(), first.size(), "sample");
    ASSERT_TRUE(resource);
    EXPECT_EQ(resource->UnknownFieldCount(), 0u);
    std::vector<TestEveryFieldObject*> found = resource->FindObjects<TestEveryFieldObject>();
    ASSERT_EQ(found.size(), 2u);
    TestEveryFieldObject& a = *found[0];
    TestEveryFieldObject& b = *found[1];
    EXPECT_EQ(resource->FindObject<TestEveryFieldObject>(), &a);
    EXPECT_EQ(resource->Contents()->FindObjectByName("second"), &b);
    EXPECT_EQ(resource->Contents()->namedVariants[0].className, "TestEveryFieldObject");

    TestEveryFieldObject expected;
    expected.Fill(1);
    EXPECT_TRUE(a.b);
    EXPECT_EQ(a.i16, expected.i16);
    EXPECT_EQ(a.i32, expected.i32);
    EXPECT_EQ(a.i64, expected.i64);
    EXPECT_GT(a.i64, int64_t(1) << 32);
    EXPECT_EQ(a.f, expected.f);
    EXPECT_EQ(a.s, expected.s);
    EXPECT_EQ(std::memcmp(&a.vec, &expected.vec, sizeof a.vec), 0);
    EXPECT_EQ(std::memcmp(&a.quat, &expected.quat, sizeof a.quat), 0);
    EXPECT_EQ(std::memcmp(&a.xform, &expected.xform, sizeof a.xform), 0);
    EXPECT_EQ(a.blob, expected.blob);
    EXPECT_EQ(a.bools, expected.bools);
    EXPECT_EQ(a.shorts, expected.shorts);
    EXPECT_EQ(a.ints, expected.ints);
    EXPECT_EQ(a.floats, expected.floats);
    EXPECT_EQ(a.texts, expected.texts);
    ASSERT_EQ(a.vectors.size(), 2u);
    EXPECT_EQ(a.vectors[1].y, 1.0f);
    ASSERT_EQ(a.quats.size(), 1u);
    EXPECT_EQ(a.quats[0].w, 1.0f);
    ASSERT_EQ(a.xforms.size(), 2u);
    EXPECT_EQ(std::memcmp(&a.xforms[0], &expected.xform, sizeof a.xform), 0);
    // References, the cycle and null among them.
    EXPECT_EQ(a.other.Get(), &b);
    EXPECT_EQ(b.other.Get(), &a);
    EXPECT_EQ(a.anything.Get(), resource->Contents());
    ASSERT_EQ(a.others.size(), 3u);
    EXPECT_EQ(a.others[0].Get(), &b);
    EXPECT_EQ(a.others[1].Get(), nullptr);
    EXPECT_EQ(a.others[2].Get(), &a);
    EXPECT_EQ(b.anything.Get(), nullptr);
    // Structs, nested structs and struct arrays.
    EXPECT_EQ(a.record.f, 9.0f);
    EXPECT_EQ(a.record.inner.a, 11);
    EXPECT_EQ(a.record.inner.label, "inner");
    EXPECT_EQ(a.record.inner.target.Get(), &b);
    ASSERT_EQ(a.record.list.size(), 2u);
    EXPECT_EQ(a.record.list[1].label, "two");
    ASSERT_EQ(a.records.size(), 2u);
    ASSERT_EQ(a.records[0].list.size(), 1u);
    EXPECT_EQ(a.records[0].list[0].target.Get(), &a);
    EXPECT_EQ(a.records[1].inner.a, 22);
    EXPECT_EQ(a.records[1].list[0].label, "three");
    EXPECT_EQ(b.s, "text 2");
    // Finish once each, in object order (b comes first: a refers to it), after every reference is
    // set; Cleanup not yet.
    EXPECT_EQ(a.finishCalls, 1);
    EXPECT_EQ(b.finishCalls, 1);
    EXPECT_EQ(resource->Objects()[0].Get(), &b);
    EXPECT_EQ(b.finishedAs + 1, a.finishedAs);
    EXPECT_TRUE(a.otherSetAtFinish);
    EXPECT_TRUE(b.otherSetAtFinish);
    EXPECT_EQ(resource->Objects().back().Get(), resource->Contents());
    EXPECT_EQ(a.cleanupCalls, 0);

    EXPECT_EQ(WriteRoot(*resource->Contents()), first);
}

TEST_F(BhvFile, ResourceRunsCleanupAndFreesCyclesButKeepsWhatIsHeldElsewhere) {
    std::vector<uint8_t> cyclic, plain;
    {
        TestSample sample;
        cyclic = WriteRoot(*sample.root);
        BhvRef<BhvRootLevelContainer> root = BhvMake<BhvRootLevelContainer>();
        root->Add("lone", BhvMake<TestEveryFieldObject>().Get());
        plain = WriteRoot(*root);
    }
    const int live = TestEveryFieldObject::Live();
    {
        BhvRef<BhvResource> resource = BhvLoader::Get().LoadFromMemory(cyclic.data(), cyclic.size(), "cyclic");
        ASSERT_TRUE(resource);
        EXPECT_EQ(TestEveryFieldObject::Live(), live + 2);
    }
    EXPECT_EQ(TestEveryFieldObject::Live(), live);

    BhvRef<TestEveryFieldObject> kept;
    {
        BhvRef<BhvResource> resource = BhvLoader::Get().LoadFromMemory(plain.data(), plain.size(), "plain");
        ASSERT_TRUE(resource);
        kept = BhvRef<TestEveryFieldObject>::Share(resource->FindObject<TestEveryFieldObject>());
    }
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->ReferenceCount(), 1);
    EXPECT_EQ(kept->cleanupCalls, 1);
    EXPECT_EQ(kept->finishCalls, 1);
}

TEST_F(BhvFile, WriterRefusesWhatItsReaderCouldNotTake) {
    ConsoleCapture console;
    BhvRef<BhvRootLevelContainer> root = BhvMake<BhvRootLevelContainer>();
    root->Add("x", BhvMake<Unregistered>().Get());
    std::vector<uint8_t> bytes;
    EXPECT_EQ(BhvWriteRootContainer(*root, bytes), 0);
    EXPECT_TRUE(console.Saw("class Unregistered is not registered"));
    EXPECT_TRUE(bytes.empty());

    BhvRef<TestNestObject> nest = BhvMake<TestNestObject>();
    nest->Build(int(kBhvFileMaxNesting));
    EXPECT_EQ(BhvFileWriter().Write(*nest, bytes), 1);
    nest->Build(int(kBhvFileMaxNesting) + 1);
    EXPECT_EQ(BhvFileWriter().Write(*nest, bytes), 0);
    EXPECT_TRUE(console.Saw("nests structs deeper than 16"));

    BhvRef<TestEveryFieldObject> zero = BhvMake<TestEveryFieldObject>();
    zero->s = std::string("a\0b", 3);
    EXPECT_EQ(BhvFileWriter().Write(*zero, bytes), 0);
    EXPECT_TRUE(console.Saw("holds a text with a zero byte"));
}

TEST_F(BhvFile, UnknownFieldsAreSkippedAndCountedMissingOnesKeepTheirDefaults) {
    BhvRef<TestEveryFieldObject> object = BhvMake<TestEveryFieldObject>();
    object->i32 = 99;
    object->i16 = 5;
    object->record.inner.a = 4;
    std::vector<uint8_t> bytes;
    ASSERT_EQ(BhvFileWriter().Write(*object, bytes), 1);
    // Renamed in place: "i32" becomes "j32" (unknown), and so does "a" inside the nested struct.
    bytes[kBhvFileHeaderBytes + StringOffset(bytes, "i32")] = 'j';
    bytes[kBhvFileHeaderBytes + StringOffset(bytes, "a")] = 'z';
    FixCrc(bytes);
    BhvFileContents contents;
    ASSERT_EQ(BhvFileReader().Read(bytes.data(), bytes.size(), "renamed", contents), 1);
    EXPECT_EQ(contents.unknownFieldCount, 2u);
    auto* read = dynamic_cast<TestEveryFieldObject*>(contents.Root());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->i32, 7);  // the default
    EXPECT_EQ(read->record.inner.a, 0);
    EXPECT_EQ(read->i16, 5);
}

// Wraps the fields of a file's only object in one more struct (a nesting the writer never makes).
void WrapInStruct(std::vector<uint8_t>& f) {
    const size_t entry = TableAt(f);
    const size_t data = DataAt(f);
    const uint32_t fields = Word(f, entry + 12);
    uint8_t header[kBhvFileFieldHeaderBytes] = {0, 0, 0, 0, kBhvFieldStruct, 0, 0, 0};
    StoreLE32(header + 8, fields);
    f.insert(f.begin() + long(data), header, header + sizeof header);
    SetWord(f, entry + 8, Word(f, entry + 8) + kBhvFileFieldHeaderBytes);
    SetWord(f, entry + 12, 1);
    SetWord(f, kDataBytes, Word(f, kDataBytes) + kBhvFileFieldHeaderBytes);
    SetWord(f, kFileSize, uint32_t(f.size()));
    FixCrc(f);
}

TEST_F(BhvFile, DamagedFilesAreRefusedWithTheFileAndTheCause) {
    std::vector<uint8_t> good;
    {
        TestSample sample;
        good = WriteRoot(*sample.root);
    }
    std::vector<uint8_t> nested;
    {
        BhvRef<TestNestObject> nest = BhvMake<TestNestObject>();
        nest->Build(int(kBhvFileMaxNesting));
        ASSERT_EQ(BhvFileWriter().Write(*nest, nested), 1);
        BhvFileContents contents;
        ASSERT_EQ(BhvFileReader().Read(nested.data(), nested.size(), "nested", contents), 1);
    }
    using Damage = std::function<void(std::vector<uint8_t>&)>;
    // The object of class TestEveryFieldObject written first (the second variant's object).
    const size_t firstEntry = TableAt(good);
    const uint32_t rootIndex = Word(good, kRootIndex);
    struct Case {
        const char* name;
        Damage damage;
        const char* cause;
        bool fixCrc;
        const std::vector<uint8_t>* base = nullptr;
    };
    const std::vector<Case> cases = {
        {"magic", [](auto& f) { f[0] = 'X'; }, "wrong magic", false},
        {"version", [](auto& f) { f[4] = 2; }, "version 2", false},
        {"flags", [](auto& f) { f[6] = 1; }, "unknown flags", false},
        {"size in header", [](auto& f) { SetWord(f, kFileSize, Word(f, kFileSize) + 4); }, "header gives a size", false},
        {"truncated", [](auto& f) { f.resize(f.size() - 4); }, "header gives a size", false},
        {"shorter than header", [](auto& f) { f.resize(20); }, "shorter than the 32-byte header", false},
        {"over 64 MiB", [](auto& f) { f.resize(kBhvFileMaxBytes + 4); }, "over the limit of 64 MiB", false},
        {"crc", [](auto& f) { f.back() ^= 1; }, "CRC mismatch", false},
        {"object count limit", [](auto& f) { SetWord(f, kObjectCount, kBhvFileMaxObjects + 1); }, "over the limit of 2^20", false},
        {"table sizes", [](auto& f) { SetWord(f, kStringBytes, Word(f, kStringBytes) + 4); }, "do not fill", false},
        {"root outside", [](auto& f) { SetWord(f, kRootIndex, Word(f, kObjectCount)); }, "root object 3 outside", false},
        {"string without zero", [](auto& f) { f[TableAt(f) - 1] = 'x'; }, "without its zero", true},
        {"class name offset", [=](auto& f) { SetWord(f, firstEntry, Word(f, kStringBytes)); }, "class name offset", true},
        {"data outside", [=](auto& f) { SetWord(f, firstEntry + 4, Word(f, kDataBytes)); }, "outside the data", true},
        {"unknown class",
         [](auto& f) { f[kBhvFileHeaderBytes + StringOffset(f, "TestEveryFieldObject")] = 'X'; },
         "unknown class 'XestEveryFieldObject'", true},
        {"field type", [](auto& f) { f[FieldAt(f, "i32") + 4] = kBhvFieldFloat; },
         "field 'i32' is stored as float, declared int32", true},
        {"array element type", [](auto& f) { f[FieldAt(f, "ints") + 5] = kBhvFieldFloat; },
         "field 'ints' is stored as array of float, declared array of int32", true},
        {"field name offset", [](auto& f) { SetWord(f, FieldAt(f, "i32"), Word(f, kStringBytes)); },
         "field name offset", true},
        {"string offset", [](auto& f) { SetWord(f, FieldAt(f, "s") + 12, Word(f, kStringBytes) + 8); },
         "string offset", true},
        {"reference outside", [](auto& f) { SetWord(f, FieldAt(f, "other") + 12, 3); }, "refers to object 3 outside", true},
        {"reference of a wrong class", [=](auto& f) { SetWord(f, FieldAt(f, "other") + 12, rootIndex); },
         "field 'other' cannot refer to object 2 of class BhvRootLevelContainer", true},
        {"array count", [](auto& f) { SetWord(f, FieldAt(f, "ints") + 8, 0x40000000); }, "runs past the object's data", true},
        {"struct count", [](auto& f) { SetWord(f, FieldAt(f, "record") + 8, 1000); }, "runs past the object's data", true},
        {"single value count", [](auto& f) { SetWord(f, FieldAt(f, "f") + 8, 2); }, "has count 2", true},
        {"reserved", [](auto& f) { f[FieldAt(f, "i32") + 7] = 1; }, "reserved bits", true},
        {"unknown type", [](auto& f) { f[FieldAt(f, "i32") + 4] = 14; }, "unknown type 14", true},
        {"fields short of the data", [=](auto& f) { SetWord(f, firstEntry + 12, Word(f, firstEntry + 12) - 1); },
         "fields end", true},
        {"nesting", [](auto& f) { WrapInStruct(f); }, "structs nested deeper than 16", false, &nested},
    };
    ConsoleCapture console;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = c.base ? *c.base : good;
        c.damage(bytes);
        if (c.fixCrc) FixCrc(bytes);
        console.Take();
        BhvFileContents contents;
        EXPECT_EQ(BhvFileReader().Read(bytes.data(), bytes.size(), "damaged.qbh", contents), 0);
        EXPECT_TRUE(contents.objects.empty());
        EXPECT_TRUE(console.Saw("Behaviour file damaged.qbh refused: ")) << console.Take();
        EXPECT_TRUE(console.Saw(c.cause)) << console.Take();
        EXPECT_FALSE(BhvLoader::Get().LoadFromMemory(bytes.data(), bytes.size(), "damaged.qbh"));
    }
}

TEST_F(BhvFile, LoaderReadsThroughTheFileLayerAndWantsARootContainer) {
    TempFolder folder("bhv_file");
    ASSERT_FALSE(folder.Path().empty());
    BhvRef<BhvRootLevelContainer> root = BhvMake<BhvRootLevelContainer>();
    BhvRef<TestEveryFieldObject> object = BhvMake<TestEveryFieldObject>();
    object->i32 = 123;
    root->Add("only", object.Get());
    ASSERT_EQ(BhvWriteRootContainerFile(*root, folder.Path("Graph.qbh").c_str()), 1);
    std::vector<uint8_t> notContainer;
    ASSERT_EQ(BhvFileWriter().Write(*object, notContainer), 1);

    SetDataRoot(folder.Path().c_str());
    BhvRef<BhvResource> resource = BhvLoader::Get().Load("graph.qbh");  // loose names match without case
    BhvRef<BhvResource> missing = BhvLoader::Get().Load("absent.qbh");
    SetDataRoot("");
    ASSERT_TRUE(resource);
    EXPECT_EQ(resource->Name(), "graph.qbh");
    ASSERT_NE(resource->FindObject<TestEveryFieldObject>(), nullptr);
    EXPECT_EQ(resource->FindObject<TestEveryFieldObject>()->i32, 123);
    EXPECT_EQ(resource->Contents()->FindObjectByClass("BhvSkeleton"), nullptr);
    EXPECT_FALSE(missing);

    ConsoleCapture console;
    EXPECT_FALSE(BhvLoader::Get().LoadFromMemory(notContainer.data(), notContainer.size(), "bare.qbh"));
    EXPECT_TRUE(console.Saw("Behaviour file bare.qbh refused: root object 0 is a TestEveryFieldObject, not a BhvRootLevelContainer"));
}

TEST(BhvScratch, AllocationsAreRoundedAlignedAndReleasedInReverseOrderOnly) {
    EXPECT_EQ(BhvScratch::PoseBytes(1), 128u);
    EXPECT_EQ(BhvScratch::PoseBytes(3), 256u);  // 144 bytes
    EXPECT_EQ(BhvScratch::PoseBytes(8), 384u);
    EXPECT_EQ(BhvScratch::PoseBytes(25), 1280u);

    BhvScratch scratch;
    BhvQsTransform* a = scratch.AllocatePose(25);
    void* b = scratch.Allocate(100);
    void* c = scratch.Allocate(BhvScratch::kBlockBytes);  // does not fit after the others: a block of its own
    for (void* p : {static_cast<void*>(a), b, c}) EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % BhvScratch::kAlignment, 0u);
    EXPECT_EQ(static_cast<uint8_t*>(b) - reinterpret_cast<uint8_t*>(a), 1280);
    EXPECT_EQ(scratch.BytesInUse(), 1280u + 128u + BhvScratch::kBlockBytes);
    a[24].scale.x = 3.0f;  // the whole pose is usable

    ConsoleCapture console;
    EXPECT_EQ(scratch.Release(b), 0);
    EXPECT_EQ(scratch.Release(a), 0);
    EXPECT_TRUE(console.Saw("Behaviour scratch: release of"));
    EXPECT_EQ(scratch.AllocationsInUse(), 3u);
    EXPECT_EQ(scratch.Release(c), 1);
    EXPECT_EQ(scratch.Release(b), 1);
    EXPECT_EQ(scratch.Release(a), 1);
    EXPECT_EQ(scratch.Release(a), 0);  // nothing left
    EXPECT_EQ(scratch.BytesInUse(), 0u);

    // Warmed: the same steps get the same memory and the scratch grows no more.
    const size_t reserved = scratch.BytesReserved();
    for (int step = 0; step < 3; ++step) {
        EXPECT_EQ(scratch.AllocatePose(25), a);
        EXPECT_EQ(scratch.Allocate(100), b);
        EXPECT_EQ(scratch.Allocate(BhvScratch::kBlockBytes), c);
        EXPECT_EQ(scratch.Release(c) + scratch.Release(b) + scratch.Release(a), 3);
        EXPECT_EQ(scratch.BytesReserved(), reserved);
    }
}

TEST(BhvScratch, EachThreadHasItsOwnAndAScopedPoseGivesItBack) {
    BhvScratch* mine = &BhvScratch::ForThread();
    BhvScratch* other = nullptr;
    std::thread([&] { other = &BhvScratch::ForThread(); }).join();
    EXPECT_NE(mine, other);
    const size_t before = mine->AllocationsInUse();
    {
        BhvScratchPose pose(17);
        EXPECT_EQ(mine->AllocationsInUse(), before + 1);
        pose.Bones()[16] = BhvIdentityTransform();
    }
    EXPECT_EQ(mine->AllocationsInUse(), before);
}

}  // namespace
