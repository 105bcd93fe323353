// The game's graph-loaded node classes: registered by their exact names, read back from a file the
// runtime's writer made with their fields, and finished with their runtime words at the load values.
#include "hkAbi/node_classes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "app/core/byte_io.h"
#include "platform/behaviour/bhv_file.h"
#include "platform/behaviour/bhv_loader.h"
#include "tests/support/regression_inputs.h"

namespace {

int g_Junk = 0;

void Register() {
    BhvRegisterBuiltInClasses();
    RegisterBehaviourNodeClasses();
}

// Every runtime word of the class set to something loading must not keep.
void Dirty(BhvObject* o) {
    void* junk = &g_Junk;
    if (auto* m = dynamic_cast<hkABIClimbBaseModifer*>(o)) m->stateId = 5, m->stateMachine = reinterpret_cast<BhvStateMachine*>(junk);
    if (auto* s = dynamic_cast<hkABITargetSensingFields*>(o)) {
        s->targetEvent = s->bodyCharacterEvent = 3;
        s->targetEventPayload = s->bodyCharacterEventPayload = junk;
        s->isActive = s->eventSent = true;
        s->sensePassCount = 9;
        s->enableFlag = reinterpret_cast<bool*>(junk);
        s->timeSinceSense = 1.0f;
    }
    if (auto* r = dynamic_cast<hkABIReachTowardTargetFields*>(o)) r->reachWeight = 1.0f, r->releasing = true;
    if (auto* b = dynamic_cast<hkABIMoveBoneTowardTargetFields*>(o)) b->endEvent = 4, b->pendingTime = 2.0f;
    if (auto* c = dynamic_cast<hkABIConstrainRigidBodyFields*>(o)) c->releaseEvent = 6, c->releaseRequested = true;
    if (auto* p = dynamic_cast<hkABIPositionCharModifier*>(o)) p->positionOut = reinterpret_cast<Vec4*>(junk);
    if (auto* t = dynamic_cast<hkABICustomTimerModifier*>(o)) t->timerEvent = 2, t->timeSinceActivate = 3.0f;
    if (auto* a = dynamic_cast<hkABICustomAlignBoneModifier*>(o)) a->pendingTime = 1.0f;
    if (auto* e = dynamic_cast<hkABICustomHoldFromBlendingTransitionEffect*>(o)) e->capturing = true, e->heldPose.resize(3);
    if (auto* p = dynamic_cast<hkABIClimbMountingPredicate*>(o)) p->requestKind = 8, p->predicateWords[1] = 4;
}

// Whether every runtime word is at its load value.
void ExpectFinished(BhvObject* o) {
    SCOPED_TRACE(o->ClassName());
    if (auto* m = dynamic_cast<hkABIClimbBaseModifer*>(o)) {
        EXPECT_EQ(m->stateMachine, nullptr);
        EXPECT_EQ(m->stateId, -1);
    }
    if (auto* s = dynamic_cast<hkABITargetSensingFields*>(o)) {
        EXPECT_EQ(s->targetEvent, -1);
        EXPECT_EQ(s->bodyCharacterEvent, -1);
        EXPECT_EQ(s->targetEventPayload, nullptr);
        EXPECT_FALSE(s->isActive || s->eventSent);
        EXPECT_EQ(s->sensePassCount, 0);
        EXPECT_EQ(s->enableFlag, nullptr);
        EXPECT_EQ(s->timeSinceSense, 0.0f);
    }
    if (auto* r = dynamic_cast<hkABIReachTowardTargetFields*>(o)) {
        EXPECT_FALSE(r->reachWeight != 0.0f || r->releasing);
    }
    if (auto* b = dynamic_cast<hkABIMoveBoneTowardTargetFields*>(o)) {
        EXPECT_EQ(b->endEvent, -1);
        EXPECT_EQ(b->pendingTime, 0.0f);
        EXPECT_EQ(b->movedTransform.scale.x, 1.0f);
    }
    if (auto* c = dynamic_cast<hkABIConstrainRigidBodyFields*>(o)) {
        EXPECT_EQ(c->releaseEvent, -1);
        EXPECT_FALSE(c->releaseRequested);
        EXPECT_EQ(c->constraint, nullptr);
    }
    if (auto* p = dynamic_cast<hkABIPositionCharModifier*>(o)) { EXPECT_EQ(p->positionOut, nullptr); }
    if (auto* t = dynamic_cast<hkABICustomTimerModifier*>(o)) {
        EXPECT_EQ(t->timerEvent, -1);
        EXPECT_EQ(t->timeSinceActivate, 0.0f);
    }
    if (auto* a = dynamic_cast<hkABICustomAlignBoneModifier*>(o)) { EXPECT_EQ(a->pendingTime, 0.0f); }
    if (auto* e = dynamic_cast<hkABICustomHoldFromBlendingTransitionEffect*>(o)) {
        EXPECT_FALSE(e->capturing);
        EXPECT_TRUE(e->heldPose.empty());
    }
    if (auto* p = dynamic_cast<hkABIClimbMountingPredicate*>(o)) {
        EXPECT_EQ(p->requestKind, -1);
        EXPECT_EQ(p->predicateWords[0], 0);
        EXPECT_EQ(p->predicateWords[1], -1);
        EXPECT_EQ(p->predicateWords[2], -1);
        EXPECT_EQ(p->controller, nullptr);
    }
}

// One object of every game class, with stored fields set and runtime words dirty; the nodes share one target.
BhvRef<BhvRootLevelContainer> EveryGameClass() {
    BhvRef<BhvRootLevelContainer> root = BhvMake<BhvRootLevelContainer>();
    BhvRef<hkABICustomTarget> target = BhvMake<hkABICustomTarget>();
    target->valueCount = 2;
    target->valueKeys[1] = 41;
    target->floatValues[1] = 0.25f;
    target->holderBone = 12;
    const BhvClassRegistry& registry = BhvClassRegistry::Get();
    for (int32_t i = 0; i < BehaviourNodeClassCount(); ++i) {
        const char* name = BehaviourNodeClassName(i);
        BhvRef<BhvObject> o = std::strcmp(name, hkABICustomTarget::kClassName) == 0
                                  ? BhvRef<BhvObject>(target)
                                  : BhvRef<BhvObject>::Adopt(registry.Create(name));
        if (auto* node = dynamic_cast<BhvNode*>(o.Get())) node->name = std::string("Node_") + name;
        if (auto* s = dynamic_cast<hkABITargetSensingFields*>(o.Get())) {
            s->senseRange = 1.5f;
            s->directionMode = 6;
            s->minHeight = 0.5f;  // the custom form does not store it
            s->target = target;
        }
        if (auto* r = dynamic_cast<hkABIReachTowardTargetFields*>(o.Get())) {
            r->handIndices[1] = 7;
            r->handEnabled[0] = false;
            r->fixedWeight = 0.75f;  // climbing form only
            r->target = target;
        }
        if (auto* b = dynamic_cast<hkABIMoveBoneTowardTargetFields*>(o.Get())) b->duration = 0.4f, b->moveFlags = 4, b->target = target;
        if (auto* c = dynamic_cast<hkABIConstrainRigidBodyFields*>(o.Get())) {
            c->constraintType = 2;
            c->angleCheckBone = -3;  // climbing form only
            c->target = target;
        }
        if (auto* p = dynamic_cast<hkABIPositionCharModifier*>(o.Get())) p->yawOffset = 0.3f, p->targetB = target;
        if (auto* t = dynamic_cast<hkABICustomTimerModifier*>(o.Get())) t->fireTime = 2.5f;
        if (auto* a = dynamic_cast<hkABICustomAlignBoneModifier*>(o.Get())) a->alignMode = 3;
        if (auto* e = dynamic_cast<hkABICustomHoldFromBlendingTransitionEffect*>(o.Get())) e->duration = 0.7f;
        if (auto* p = dynamic_cast<hkABIClimbMountingPredicate*>(o.Get())) p->rayStarts = {Vec4{1, 2, 3, 0}}, p->targetA = target;
        if (auto* p = dynamic_cast<hkABICustomClimbMountingPredicate*>(o.Get())) p->targetA = target;
        Dirty(o.Get());
        root->Add(name, o.Get());
    }
    return root;
}

template <class T>
T* Variant(const BhvResource& r) {
    return r.FindObject<T>();
}

}  // namespace

TEST(BehaviourNodeClasses, FifteenClassesRegisterByTheirExactNamesOnce) {
    BhvRegisterBuiltInClasses();
    ConsoleCapture console;
    EXPECT_EQ(RegisterBehaviourNodeClasses(), 15);
    EXPECT_EQ(RegisterBehaviourNodeClasses(), 15) << "again is harmless";
    EXPECT_EQ(BehaviourNodeClassCount(), 15);
    const BhvClassRegistry& registry = BhvClassRegistry::Get();
    for (int32_t i = 0; i < 15; ++i) {
        BhvRef<BhvObject> o = BhvRef<BhvObject>::Adopt(registry.Create(BehaviourNodeClassName(i)));
        ASSERT_TRUE(o) << BehaviourNodeClassName(i);
        EXPECT_STREQ(o->ClassName(), BehaviourNodeClassName(i));
    }
    EXPECT_EQ(registry.Find("hkABIClimbBaseModifer"), nullptr) << "a mix-in, not a class of the files";
    EXPECT_EQ(registry.Find("hkabicustomtarget"), nullptr) << "names match exactly";
    EXPECT_NE(registry.Find("hkABICustomTarget"), nullptr);
}

TEST(BehaviourNodeClasses, AFileWithEveryGameClassLoadsWithItsFieldsAndLoadValues) {
    Register();
    BhvRef<BhvRootLevelContainer> root = EveryGameClass();
    std::vector<uint8_t> bytes;
    ASSERT_EQ(BhvWriteRootContainer(*root, bytes), 1);
    BhvRef<BhvResource> r = BhvLoader::Get().LoadFromMemory(bytes.data(), bytes.size(), "every game class");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->UnknownFieldCount(), 0u);
    ASSERT_EQ(r->Contents()->namedVariants.size(), 15u);
    for (const BhvNamedVariant& v : r->Contents()->namedVariants) {
        ASSERT_TRUE(v.variant) << v.name;
        EXPECT_EQ(v.className, v.name);
        ExpectFinished(v.variant.Get());
    }
    hkABICustomTarget* target = Variant<hkABICustomTarget>(*r);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->valueKeys[1], 41);
    EXPECT_EQ(target->floatValues[1], 0.25f);
    EXPECT_EQ(target->holderBone, 12);
    EXPECT_EQ(target->rigidBody, nullptr);

    auto* climbSense = Variant<hkABIClimbTargetRigidBodyModifier>(*r);
    auto* customSense = Variant<hkABICustomTargetRigidBodyModifier>(*r);
    ASSERT_TRUE(climbSense && customSense);
    EXPECT_EQ(climbSense->name, "Node_hkABIClimbTargetRigidBodyModifier");
    EXPECT_EQ(climbSense->senseRange, 1.5f);
    EXPECT_EQ(climbSense->directionMode, 6);
    EXPECT_EQ(climbSense->minHeight, 0.5f);
    EXPECT_EQ(customSense->minHeight, 0.0f) << "the custom form has no minimum height";
    EXPECT_EQ(climbSense->target.Get(), target) << "the nodes share the file's target";
    EXPECT_EQ(customSense->target.Get(), target);
    auto* climbReach = Variant<hkABIClimbReachTowardTargetModifier>(*r);
    auto* customReach = Variant<hkABICustomReachTowardTargetModifier>(*r);
    ASSERT_TRUE(climbReach && customReach);
    EXPECT_EQ(climbReach->handIndices[1], 7);
    EXPECT_FALSE(climbReach->handEnabled[0]);
    EXPECT_EQ(climbReach->fixedWeight, 0.75f);
    EXPECT_EQ(customReach->fixedWeight, 0.0f);
    EXPECT_EQ(customReach->handIndices[1], 7);
    auto* constrain = Variant<hkABIClimbConstrainRigidBodyModifier>(*r);
    ASSERT_NE(constrain, nullptr);
    EXPECT_EQ(constrain->constraintType, 2);
    EXPECT_EQ(constrain->angleCheckBone, -3);
    EXPECT_EQ(Variant<hkABICustomConstrainRigidBodyModifier>(*r)->angleCheckBone, -1);
    EXPECT_EQ(Variant<hkABIClimbMoveBoneTowardTargetModifier>(*r)->moveFlags, 4);
    EXPECT_EQ(Variant<hkABICustomMoveBoneTowardTargetModifier>(*r)->duration, 0.4f);
    EXPECT_EQ(Variant<hkABIPositionCharModifier>(*r)->yawOffset, 0.3f);
    EXPECT_EQ(Variant<hkABIPositionCharModifier>(*r)->targetB.Get(), target);
    EXPECT_EQ(Variant<hkABICustomTimerModifier>(*r)->fireTime, 2.5f);
    EXPECT_EQ(Variant<hkABICustomAlignBoneModifier>(*r)->alignMode, 3);
    EXPECT_EQ(Variant<hkABICustomHoldFromBlendingTransitionEffect>(*r)->duration, 0.7f);
    EXPECT_EQ(Variant<hkABIClimbMountingPredicate>(*r)->rayStarts.size(), 1u);
    EXPECT_EQ(Variant<hkABIClimbMountingPredicate>(*r)->targetA.Get(), target);

    std::vector<uint8_t> again;
    ASSERT_EQ(BhvWriteRootContainer(*r->Contents(), again), 1);
    EXPECT_EQ(again, bytes) << "what was read writes the same bytes";

    // Finish itself puts every runtime word back, whatever the node held.
    for (const BhvNamedVariant& v : r->Contents()->namedVariants) {
        Dirty(v.variant.Get());
        v.variant->Finish();
        ExpectFinished(v.variant.Get());
    }
}

TEST(BehaviourNodeClasses, AClassNameThatDiffersInCaseIsRefused) {
    Register();
    BhvRef<BhvRootLevelContainer> root = BhvMake<BhvRootLevelContainer>();
    root->Add("Target", BhvMake<hkABICustomTarget>().Get());
    std::vector<uint8_t> bytes;
    ASSERT_EQ(BhvWriteRootContainer(*root, bytes), 1);
    const std::string exact = hkABICustomTarget::kClassName, lower = "hkabiCustomTarget";
    const std::string text(bytes.begin(), bytes.end());
    size_t at = text.find(exact + '\0');
    ASSERT_NE(at, std::string::npos);
    std::copy(lower.begin(), lower.end(), bytes.begin() + long(at));
    at = text.find(exact + '\0', at + 1);  // the named variant's class name, when stored apart
    if (at != std::string::npos) std::copy(lower.begin(), lower.end(), bytes.begin() + long(at));
    StoreLE32(bytes.data() + 28, uint32_t(crc32(0L, bytes.data() + kBhvFileHeaderBytes, uInt(bytes.size() - kBhvFileHeaderBytes))));
    ConsoleCapture console;
    EXPECT_FALSE(BhvLoader::Get().LoadFromMemory(bytes.data(), bytes.size(), "case"));
    EXPECT_TRUE(console.Saw("Behaviour file case refused")) << console.Take();
}

TEST(BehaviourNodeClasses, ATargetsValueCountFromAFileIsHeldToTenAndReportedOnce) {
    Register();
    const struct {
        int32_t stored, kept;
        bool reported;
    } cases[] = {{25, 10, true}, {-3, 0, true}, {10, 10, false}, {0, 0, false}};
    for (const auto& k : cases) {
        BhvRef<hkABICustomTarget> t = BhvMake<hkABICustomTarget>();
        t->valueCount = k.stored;
        for (int i = 0; i < 10; ++i) t->valueKeys[i] = i;
        BhvRef<BhvRootLevelContainer> root = BhvMake<BhvRootLevelContainer>();
        root->Add("Target", t.Get());
        std::vector<uint8_t> bytes;
        ASSERT_EQ(BhvWriteRootContainer(*root, bytes), 1);
        ConsoleCapture console;
        BhvRef<BhvResource> r = BhvLoader::Get().LoadFromMemory(bytes.data(), bytes.size(), "target");
        ASSERT_TRUE(r);
        hkABICustomTarget* loaded = r->FindObject<hkABICustomTarget>();
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->valueCount, k.kept) << k.stored;
        const std::string said = console.Take();
        EXPECT_EQ(said.find("custom target holds") != std::string::npos, k.reported) << said;
        EXPECT_EQ(said.find("custom target holds"), said.rfind("custom target holds")) << "once";
        loaded->addInt(50, 1);
        EXPECT_LE(loaded->valueCount, 10);
        EXPECT_EQ(loaded->hasKey(9), k.kept == 10);
    }
}
