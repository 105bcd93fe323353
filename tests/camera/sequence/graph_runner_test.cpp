#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "app/core/byte_io.h"
#include "app/engine_frame.h"
#include "camera/sequence/graph_runner.h"
#include "camera/sequence/sequence_services.h"
#include "world/map.h"

namespace {

// Elements of kind 2 answer what the test sets for their uid.
std::map<uint32_t, int>& Results() {
    static std::map<uint32_t, int> results;
    return results;
}
int Scripted(GSElement* e, ZWMap*) { return Results()[e->uid]; }
float Literal(const char* reference, float value, uint32_t, uint32_t) {
    return value == 1e23f ? float(std::atof(reference)) : 0.0f;
}

// A graph built in place: elements, their links and blocks, with stable addresses.
struct TestGraph {
    GSGraph g;
    std::vector<GSLink> links;
    std::vector<uint8_t> params;
    TestGraph() {
        g.elements.reserve(16);
        links.reserve(64);
        params.reserve(16 * 64);
    }
    GSElement* Add(int kind, uint32_t flags, const char* value = nullptr) {
        GSElement e = {};
        e.uid = uint32_t(g.elements.size() + 1);
        e.kind = int16_t(kind);
        e.flags = flags;
        e.paramSize = 64;
        params.resize(params.size() + 64, 0);
        e.params = params.data() + params.size() - 64;
        if (value) std::memcpy(e.params, value, std::strlen(value));
        e.links = links.data() + links.size();
        g.elements.push_back(e);
        return &g.elements.back();
    }
    // Links of an element are added right after it, before the next element.
    void Link(GSElement* from, GSElement* to, int kind) {
        GSLink l = {};
        l.targetUid = to->uid;
        l.target = to;
        l.bytes[3] = uint8_t(kind);
        links.push_back(l);
        ++from->linkCount;
        from->flags |= kGSHasOutputs;
    }
    void Run(ZWMap* map) { RunGraphScripts(&g, map, -2); }
};

class GraphPass : public ::testing::Test {
protected:
    void SetUp() override {
        map.reset(new ZWMap);
        map->SelectAreaQuiet(0);
        RegisterGraphElementFunction(2, Scripted);
        g_SequenceServices.accessGameVariable = Literal;
        Results().clear();
    }
    void TearDown() override {
        RegisterGraphElementFunction(2, nullptr);
        g_SequenceServices.accessGameVariable = nullptr;
    }
    std::unique_ptr<ZWMap> map;
};

TEST_F(GraphPass, SingleShotElementsLeaveAfterAResultOrAFiredLink) {
    for (bool outputs : {false, true}) {
        TestGraph t;
        GSElement* target = t.Add(2, 0);
        GSElement* e = t.Add(2, kGSActive | kGSSingleShot);
        t.Link(e, target, 0);
        if (!outputs) e->flags &= ~kGSHasOutputs;
        Results()[e->uid] = kGSFalse;  // its link fires on true only
        t.Run(map.get());
        EXPECT_EQ((e->flags & kGSActive) != 0, outputs) << "with outputs it waits for a link to fire";
        e->flags |= kGSActive;
        Results()[e->uid] = kGSTrue;
        t.Run(map.get());
        EXPECT_EQ(e->flags & kGSActive, 0u);
        EXPECT_NE(target->flags & kGSActive, 0u);
    }
}

TEST_F(GraphPass, AnElementThatIsNotReusableIsActivatedOnce) {
    for (uint32_t reusable : {0u, kGSReusable}) {
        TestGraph t;
        GSElement* target = t.Add(2, reusable);
        GSElement* e = t.Add(2, kGSActive);
        t.Link(e, target, 0);
        Results()[e->uid] = kGSTrue;
        t.Run(map.get());
        ASSERT_NE(target->flags & kGSActive, 0u);
        target->flags &= ~kGSActive;
        t.Run(map.get());
        EXPECT_EQ((target->flags & kGSActive) != 0, reusable != 0);
    }
}

TEST_F(GraphPass, RandomOutputsFireEachCandidateOnceAtMost) {
    TestGraph t;
    GSElement* a = t.Add(2, kGSReusable);
    GSElement* b = t.Add(2, kGSReusable);
    GSElement* c = t.Add(2, kGSReusable | kGSDisabled);
    GSElement* d = t.Add(2, kGSReusable);
    GSElement* random = t.Add(6, kGSActive | kGSSingleShot, "5");
    t.Link(random, a, 0);
    t.Link(random, b, 4);
    t.Link(random, c, 0);  // disabled: no candidate
    t.Link(random, d, 2);  // fires on false only: no candidate
    t.Run(map.get());
    EXPECT_EQ(a->activations, 1);
    EXPECT_EQ(b->activations, 1);
    EXPECT_EQ(c->activations, 0);
    EXPECT_EQ(d->activations, 0);
    EXPECT_EQ(random->flags & kGSActive, 0u);
}

TEST_F(GraphPass, ACounterReportsItsLimitOnce) {
    TestGraph t;
    GSElement* target = t.Add(2, kGSReusable);
    GSElement* counter = t.Add(7, kGSActive, "3");
    t.Link(counter, target, 0);
    int fired = 0;
    for (int pass = 0; pass < 6; ++pass) {
        counter->activations = 1;
        target->flags &= ~kGSActive;
        t.Run(map.get());
        fired += (target->flags & kGSActive) != 0;
    }
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(LoadLE32(counter->params + 32), 6u);
    // A deactivation resets the count.
    GSElement* reset = t.Add(2, kGSActive);
    t.Link(reset, counter, 1);
    Results()[reset->uid] = kGSTrue;
    t.Run(map.get());
    EXPECT_EQ(LoadLE32(counter->params + 32), 0u);
}

TEST_F(GraphPass, AnInactiveWaitCountsFromItsActivation) {
    TestGraph t;
    GSElement* wait = t.Add(5, 0, "4");
    EngineTimeCounter = 1000;
    t.Run(map.get());
    EXPECT_EQ(int32_t(LoadLE32(wait->params + 32)), 1400);
    EngineTimeCounter = 5000;
    t.Run(map.get());
    EXPECT_EQ(int32_t(LoadLE32(wait->params + 32)), 5400);
    // Active, it is false until the clock passes its deadline.
    GSElement* target = t.Add(2, 0);
    t.Link(wait, target, 0);
    wait->flags |= kGSActive | kGSSingleShot;
    EngineTimeCounter = 5399;
    t.Run(map.get());
    EXPECT_EQ(target->flags & kGSActive, 0u);
    EngineTimeCounter = 5401;
    t.Run(map.get());
    EXPECT_NE(target->flags & kGSActive, 0u);
    EngineTimeCounter = 0;
}

TEST_F(GraphPass, AJumpDeactivatesItsTargetsChain) {
    struct Case {
        const char* what;
        int32_t index;  // the element the jump names
        bool loop;      // the chain leads back to its start
        bool deactivated;
    };
    for (const Case& c : {Case{"a chain", 1, false, true}, Case{"past the graph", 99, false, false},
                          Case{"a chain back on itself", 1, true, true}}) {
        TestGraph t;
        GSElement* jump = t.Add(10, 0);
        GSElement* head = t.Add(2, kGSActive);
        GSElement* middle = t.Add(2, kGSActive);
        GSElement* tail = t.Add(2, kGSActive);
        head->chainNext = middle;
        middle->chainNext = tail;
        if (c.loop) tail->chainNext = head;
        StoreLE32(jump->params + 4, uint32_t(c.index));
        GSElement* e = t.Add(2, kGSActive);
        t.Link(e, jump, 1);
        Results()[e->uid] = kGSTrue;
        t.Run(map.get());
        for (const GSElement* x : {head, middle, tail})
            EXPECT_EQ((x->flags & kGSActive) == 0, c.deactivated) << c.what;
        if (c.deactivated) { EXPECT_EQ(jump->flags, head->flags) << c.what; }
    }
}

// Link kinds against the results: A activates, D deactivates, - does nothing; a false rule wins over a
// true one when both bits are set.
TEST_F(GraphPass, LinkKindsAgainstResults) {
    const char* table[6] = {"A-A", "D-D", "-AA", "-DD", "ADD", "DAA"};
    for (int kind = 0; kind < 6; ++kind)
        for (int r = 1; r <= 3; ++r) {
            TestGraph t;
            GSElement* target = t.Add(2, kGSActive | kGSReusable);  // runs first, with no result
            GSElement* e = t.Add(2, kGSActive);
            t.Link(e, target, kind);
            Results()[e->uid] = r;
            t.Run(map.get());
            const char got = target->activations ? 'A' : !(target->flags & kGSActive) ? 'D' : '-';
            EXPECT_EQ(got, table[kind][r - 1]) << "kind " << kind << " result " << r;
        }
}

}  // namespace
