#pragma once
// Node classes of the kinds the game adds to behaviour graphs, for tests and fuzz targets that put
// such nodes into authored graphs: a shared target record, a modifier and a condition holding it.
// Registered by name like any game class (RegisterTestNodeClasses, again is harmless).
#include <cstdint>

#include "platform/behaviour/bhv_node.h"
#include "platform/behaviour/bhv_object.h"

class TestNodeTarget final : public BhvObject {
public:
    BHV_DECLARE_CLASS(TestNodeTarget)
    void Describe(BhvFieldVisitor& v) override {
        v.Int16("bone", bone);
        v.Vector("offset", offset);
    }

    int16_t bone = -1;
    Vec4 offset{0, 0, 0, 0};
};

// Counts its activations and updates (runtime fields, reset by Finish).
class TestNodeModifier final : public BhvModifier {
public:
    BHV_DECLARE_CLASS(TestNodeModifier)
    void Describe(BhvFieldVisitor& v) override {
        BhvModifier::Describe(v);
        v.Ref("target", target);
        v.Float("weight", weight);
    }
    void Finish() override { activations = updates = 0; }
    void Activate(const BhvContext&) override { ++activations; }
    void Update(const BhvContext&, float) override { ++updates; }

    BhvRef<TestNodeTarget> target;
    float weight = 1.0f;
    int activations = 0;
    int updates = 0;
};

// Passes as its `pass` field says.
class TestNodeCondition final : public BhvCondition {
public:
    BHV_DECLARE_CLASS(TestNodeCondition)
    void Describe(BhvFieldVisitor& v) override {
        v.Bool("pass", pass);
        v.Ref("target", target);
    }
    bool IsTrue(const BhvContext&) const override { return pass; }

    bool pass = true;
    BhvRef<TestNodeTarget> target;
};

inline void RegisterTestNodeClasses() {
    BhvClassRegistry& r = BhvClassRegistry::Get();
    r.Register<TestNodeTarget>();
    r.Register<TestNodeModifier>();
    r.Register<TestNodeCondition>();
}
