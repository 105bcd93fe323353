#pragma once
// A game-side class with a field of every kind the behaviour file stores, for the file tests and
// the reader's fuzz target. It counts live objects and its Finish and Cleanup calls.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/behaviour/bhv_file.h"
#include "platform/behaviour/bhv_loader.h"
#include "platform/behaviour/bhv_object.h"

struct TestFieldInner {
    int32_t a = 0;
    std::string label;
    BhvRef<BhvObject> target;
    void Describe(BhvFieldVisitor& v) {
        v.Int32("a", a);
        v.String("label", label);
        v.Ref("target", target);
    }
};

struct TestFieldOuter {
    float f = 0.0f;
    TestFieldInner inner;
    std::vector<TestFieldInner> list;
    void Describe(BhvFieldVisitor& v) {
        v.Float("f", f);
        v.Record("inner", inner);
        v.RecordArray("list", list);
    }
};

class TestEveryFieldObject : public BhvObject {
public:
    BHV_DECLARE_CLASS(TestEveryFieldObject)
    TestEveryFieldObject() { ++Live(); }
    ~TestEveryFieldObject() override { --Live(); }

    static int& Live() { static int n = 0; return n; }

    bool b = false;
    int16_t i16 = 0;
    int32_t i32 = 7;
    int64_t i64 = 0;
    float f = 0.0f;
    std::string s;
    Vec4 vec{0, 0, 0, 0};
    Vec4 quat{0, 0, 0, 1};
    BhvQsTransform xform;
    std::vector<uint8_t> blob;
    BhvRef<TestEveryFieldObject> other;
    BhvRef<BhvObject> anything;
    std::vector<uint8_t> bools;
    std::vector<int16_t> shorts;
    std::vector<int32_t> ints;
    std::vector<float> floats;
    std::vector<std::string> texts;
    std::vector<Vec4> vectors;
    std::vector<Vec4> quats;
    std::vector<BhvQsTransform> xforms;
    std::vector<BhvRef<TestEveryFieldObject>> others;
    TestFieldOuter record;
    std::vector<TestFieldOuter> records;

    // Runtime, not stored.
    int finishCalls = 0;
    int finishedAs = 0;            // place among every Finish of this class so far
    bool otherSetAtFinish = false;
    int cleanupCalls = 0;

    static int& FinishSequence() { static int n = 0; return n; }

    void Describe(BhvFieldVisitor& v) override {
        BhvObject::Describe(v);
        v.Bool("b", b);
        v.Int16("i16", i16);
        v.Int32("i32", i32);
        v.Int64("i64", i64);
        v.Float("f", f);
        v.String("s", s);
        v.Vector("vec", vec);
        v.Quaternion("quat", quat);
        v.Transform("xform", xform);
        v.Bytes("blob", blob);
        v.Ref("other", other);
        v.Ref("anything", anything);
        v.BoolArray("bools", bools);
        v.Int16Array("shorts", shorts);
        v.Int32Array("ints", ints);
        v.FloatArray("floats", floats);
        v.StringArray("texts", texts);
        v.VectorArray("vectors", vectors);
        v.QuaternionArray("quats", quats);
        v.TransformArray("xforms", xforms);
        v.RefArray("others", others);
        v.Record("record", record);
        v.RecordArray("records", records);
    }
    void Finish() override {
        ++finishCalls;
        finishedAs = ++FinishSequence();
        otherSetAtFinish = bool(other);
    }
    void Cleanup() override { ++cleanupCalls; }

    // Every field away from its default; seed makes two objects differ.
    void Fill(int seed) {
        b = true;
        i16 = int16_t(-1234 - seed);
        i32 = -56789 + seed;
        i64 = (int64_t(1) << 40) + 3 + seed;
        f = 1.5f + float(seed);
        s = "text " + std::to_string(seed);
        vec = Vec4{1, 2, 3, 4};
        quat = Vec4{0.0f, 0.6f, 0.0f, 0.8f};
        xform.translation = Vec4{0.5f, -1.0f, 2.0f, 0.0f};
        xform.rotation = Vec4{0.0f, 0.0f, 0.6f, 0.8f};
        xform.scale = Vec4{1.0f, 2.0f, 1.0f, 0.0f};
        blob = {1, 2, 3, 4, 5};  // padded in the file
        bools = {1, 0, 1};
        shorts = {-1, 2, -3};
        ints = {10, -20, 30, 40};
        floats = {0.25f, -0.5f};
        texts = {"", "alpha", "beta", "alpha"};
        vectors = {Vec4{1, 0, 0, 0}, Vec4{0, 1, 0, 0}};
        quats = {Vec4{0, 0, 0, 1}};
        xforms = {xform, BhvQsTransform{}};
        record.f = 9.0f;
        record.inner.a = 11;
        record.inner.label = "inner";
        record.list = {TestFieldInner{1, "one", {}}, TestFieldInner{2, "two", {}}};
        records.resize(2);
        records[1].inner.a = 22;
        records[1].list = {TestFieldInner{3, "three", {}}};
    }
};

// Nested structs a given number of levels deep (the file's nesting limit).
struct TestNestLevel {
    int32_t depth = 0;
    std::vector<TestNestLevel> below;  // at most one
    void Describe(BhvFieldVisitor& v) {
        v.Int32("depth", depth);
        v.RecordArray("below", below);
    }
};

class TestNestObject : public BhvObject {
public:
    BHV_DECLARE_CLASS(TestNestObject)
    TestNestLevel top;
    void Describe(BhvFieldVisitor& v) override { v.Record("top", top); }
    // Structs `levels` deep in all (top counts as one).
    void Build(int levels) {
        top = TestNestLevel{};
        TestNestLevel* at = &top;
        for (int k = 1; k < levels; ++k) {
            at->below.resize(1);
            at = &at->below[0];
            at->depth = k;
        }
    }
};

// A root container holding two objects of the every-field class that refer to each other.
struct TestSample {
    BhvRef<BhvRootLevelContainer> root = BhvMake<BhvRootLevelContainer>();
    BhvRef<TestEveryFieldObject> a = BhvMake<TestEveryFieldObject>();
    BhvRef<TestEveryFieldObject> b = BhvMake<TestEveryFieldObject>();

    TestSample() {
        a->Fill(1);
        b->Fill(2);
        a->other = b;
        b->other = a;  // a cycle
        a->anything = root;
        a->others = {b, nullptr, a};
        a->record.inner.target = b;
        a->records[0].list = {TestFieldInner{5, "five", a}};
        root->Add("first", a.Get());
        root->Add("second", b.Get());
    }
    ~TestSample() {
        // Held by nothing else now: the release frees the cycles too.
        std::vector<BhvRef<BhvObject>> all{a, b, root};
        a.Reset();
        b.Reset();
        root.Reset();
        BhvReleaseObjects(all);
    }
};

inline void RegisterTestBehaviourClasses() {
    BhvRegisterBuiltInClasses();
    BhvClassRegistry::Get().Register<TestEveryFieldObject>();
    BhvClassRegistry::Get().Register<TestNestObject>();
}
