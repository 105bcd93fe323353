#include <map>
#include <random>
#include <thread>
#include <vector>

#include "render/shader/instance_lists.h"
#include "tests/models/model_fixture.h"

namespace {

using ModelHandles = ModelTableTest;

TEST_F(ModelHandles, ReuseAdvancesTheGenerationAndStaleHandlesResolveToNothing) {
    ModelInstanceHandle a = MakeInstance();
    ASSERT_GT(a, 0);
    EXPECT_EQ(uint32_t(a - 1) & 0xFFFu, 0u);
    EXPECT_EQ(uint32_t(a - 1) & kModelGenerationMask, kModelGenerationStep);
    ASSERT_EQ(DeleteModelInstance(a), 1);
    ModelInstanceHandle b = MakeInstance();
    EXPECT_EQ(b - a, int32_t(kModelGenerationStep));
    EXPECT_EQ(GetModelInstance(a), nullptr);
    EXPECT_EQ(IsModelInstanceAlive(a), 0);
    EXPECT_NE(GetModelInstance(b), nullptr);
    // A plain handle (generation 0) names its slot without a check.
    EXPECT_EQ(GetModelInstance(1), GetModelInstance(b));
    EXPECT_EQ(ModelInstanceHandleFromRecord(GetModelInstance(b)), b);
    EXPECT_EQ(ModelInstanceHandleFromRecord(&g_ModelInstanceTable.records[0]), 0);
}

// A slot taken again from the free list is alive before any flag is stored, as a new slot is, and a delete then
// gives it back (it stayed marked free: the delete took it for deleted already and the slot was lost).
TEST_F(ModelHandles, ASlotTakenAgainIsAliveAtOnceAndItsDeleteGivesItBack) {
    const auto slot = [](ModelInstanceHandle h) { return uint32_t(h - 1) & 0xFFFu; };
    const ModelInstanceHandle a = CreateModelInstance();
    ASSERT_GT(a, 0);
    ASSERT_EQ(DeleteModelInstance(a), 1);
    const ModelInstanceHandle b = CreateModelInstance();
    ASSERT_EQ(slot(b), slot(a));
    EXPECT_EQ(IsModelInstanceAlive(b), 1);
    EXPECT_NE(GetModelInstance(b), nullptr);
    ASSERT_EQ(DeleteModelInstance(b), 1);
    EXPECT_EQ(IsModelInstanceAlive(b), 0);
    const ModelInstanceHandle c = CreateModelInstance();
    EXPECT_EQ(slot(c), slot(a)) << "the slot went back to the free list";
    EXPECT_EQ(IsModelInstanceAlive(c), 1);
}

// A handle is alive only while its own instance is: freed, or freed with its slot taken by another instance, it
// reads as dead, also at the table's last slot (whose slot + 1 reaches the generation's bits).
TEST_F(ModelHandles, AHandleIsAliveOnlyWhileItsOwnInstanceIs) {
    FreeModelInstanceTable();
    ASSERT_EQ(InitModelInstanceTable(kModelInstanceMaxSlots), 1);
    for (int32_t i = 0; i < kModelInstanceMaxSlots - 1; ++i) ASSERT_GT(CreateModelInstance(), 0);
    enum Life { kLive, kFreed, kReused };
    struct Case {
        const char* name;
        int32_t generations;  // the slot's deletes and re-creations before the last handle is taken
        Life life;
    };
    const Case cases[] = {{"live", 0, kLive},
                          {"freed", 0, kFreed},
                          {"freed and reused", 0, kReused},
                          {"live, the next generation", 1, kLive},
                          {"freed, the next generation", 1, kFreed},
                          {"freed and reused, the next generation", 1, kReused}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelInstanceHandle h = CreateModelInstance();
        ASSERT_GT(h, 0);
        ASSERT_EQ(uint32_t(h - 1) & 0xFFFu, uint32_t(kModelInstanceMaxSlots - 1)) << "the last slot";
        for (int32_t g = 0; g < c.generations; ++g) {
            ASSERT_EQ(DeleteModelInstance(h), 1);
            h = CreateModelInstance();
        }
        EXPECT_EQ(IsModelInstanceAlive(h), 1) << "a new instance is alive";
        EXPECT_EQ(ModelInstanceHandleFromRecord(GetModelInstance(h)), h);
        ModelInstanceHandle other = 0;
        if (c.life != kLive) { ASSERT_EQ(DeleteModelInstance(h), 1); }
        if (c.life == kReused) other = CreateModelInstance();
        EXPECT_EQ(IsModelInstanceAlive(h), c.life == kLive ? 1 : 0);
        EXPECT_EQ(GetModelInstance(h) != nullptr, c.life == kLive);
        if (c.life == kReused) {
            EXPECT_EQ(IsModelInstanceAlive(other), 1);
            EXPECT_NE(other, h);
        }
        DeleteModelInstance(c.life == kReused ? other : h);
    }
}

TEST_F(ModelHandles, WritesThroughStaleHandlesLandInTheDummy) {
    ModelInstanceHandle a = MakeInstance();
    ModelInstanceHandle live = MakeInstance();
    DeleteModelInstance(a);
    ModelInstanceHandle reused = MakeInstance();
    ASSERT_EQ(uint32_t(reused - 1) & 0xFFFu, uint32_t(a - 1) & 0xFFFu);
    // The opacity setter refuses the free dummy: its opacity of 0 is what keeps stale handles from being drawn.
    EXPECT_EQ(SetModelInstanceOpacity(a, 0.25f), 0);
    EXPECT_EQ(SetModelInstanceUserData(a, 7), 0);
    EXPECT_EQ(g_ModelInstanceTable.records[0].opacity, 0.0f);
    EXPECT_EQ(SetModelInstancePosition(a, Vec4{9, 9, 9, 0}), 1);
    EXPECT_EQ(GetModelInstance(reused)->opacity, 0.0f);
    EXPECT_EQ(GetModelInstance(live)->position.x, 0.0f);
    EXPECT_EQ(g_ModelInstanceTable.flags[0], kModelFlagFree);
    EXPECT_EQ(DeleteModelInstance(a), 1);
    EXPECT_NE(GetModelInstance(reused), nullptr);
    EXPECT_EQ(DeleteModelInstance(0), 0);
    EXPECT_EQ(DeleteModelInstance(-5), 0);
}

TEST_F(ModelHandles, AFullTableRefusesTheRequest) {
    for (int32_t i = 0; i < capacity; ++i) ASSERT_GT(CreateModelInstance(), 0);
    EXPECT_EQ(CreateModelInstance(), 0);
    EXPECT_EQ(LiveModelInstanceCount(), capacity);
}

TEST_F(ModelHandles, TheGenerationSkipsZeroWhenItWraps) {
    ModelInstanceHandle h = MakeInstance();
    uint32_t slot = uint32_t(h - 1) & 0xFFFu;
    g_ModelInstanceTable.generations[slot] = kModelGenerationMask;  // the last generation before the wrap
    DeleteModelInstance(h);
    ModelInstanceHandle next = CreateModelInstance();
    EXPECT_EQ(uint32_t(next - 1) & kModelGenerationMask, kModelGenerationStep);
    EXPECT_EQ(GetModelInstance(h), nullptr);
}

// A random run of creations, deletions and lookups against a plain model of the table, with generations held near
// the wrap so it happens inside the run.
TEST_F(ModelHandles, RandomLifeMatchesASimpleModel) {
    std::mt19937 rng(18);
    for (int32_t s = 0; s < capacity; ++s) g_ModelInstanceTable.generations[s] = kModelGenerationMask - 3 * kModelGenerationStep;
    std::map<ModelInstanceHandle, uint32_t> live;  // handle -> marker kept in the user word
    std::vector<ModelInstanceHandle> dead;
    uint32_t marker = 1;
    for (int step = 0; step < 20000; ++step) {
        int op = int(rng() % 3);
        if (op == 0) {
            ModelInstanceHandle h = MakeInstance(0);
            if (live.size() == size_t(capacity)) {
                ASSERT_EQ(h, 0);
                continue;
            }
            ASSERT_GT(h, 0);
            ASSERT_EQ(live.count(h), 0u);
            SetModelInstanceUserData(h, marker);
            live[h] = marker++;
        } else if (op == 1 && !live.empty()) {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            ASSERT_EQ(DeleteModelInstance(it->first), 1);
            dead.push_back(it->first);
            live.erase(it);
        } else if (!dead.empty()) {
            ModelInstanceHandle stale = dead[rng() % dead.size()];
            if (live.count(stale)) continue;  // the same handle handed out again after a full wrap
            ASSERT_EQ(GetModelInstance(stale), nullptr);
            // A stale handle never reaches a live instance, even by its raw decode.
            ModelInstanceRecord* raw = ResolveModelInstance(stale);
            for (auto& [h, m] : live) ASSERT_NE(raw, GetModelInstance(h));
        }
        if (step % 1000 == 0) {
            for (auto& [h, m] : live) ASSERT_EQ(GetModelInstance(h)->userWord, m);
        }
    }
    EXPECT_EQ(LiveModelInstanceCount(), int32_t(live.size()));
}

TEST_F(ModelHandles, SearchesAndPublishQueue) {
    ModelInstanceHandle a = MakeInstance();
    ModelInstanceHandle b = MakeInstance();
    GetModelInstance(a)->modelKey = 77;
    GetModelInstance(b)->modelKey = 77;
    GetModelInstance(b)->nameHash = 5;
    ClearModelFlags(GetModelInstance(a), 0);
    SetModelFlags(GetModelInstance(a), kModelFlagCloneOf);
    EXPECT_EQ(FindModelInstanceOfModel(77), PlainHandleFromRecord(GetModelInstance(b)));
    DeleteModelInstance(b);
    EXPECT_EQ(FindModelInstanceOfModel(77), 0);
    // A free slot is still found by name; its record is not live.
    ModelInstanceHandle byName = FindModelInstanceByName(5);
    EXPECT_GT(byName, 0);
    EXPECT_EQ(GetModelInstance(byName), nullptr);
    ModelInstanceHandle out[8];
    EXPECT_EQ(TakePublishedModelInstances(out, 8), 0);
    SetModelPrecompileEnabled(1);
    EXPECT_EQ(TakePublishedModelInstances(out, 8), 1);
    EXPECT_EQ(out[0], a);
}

// The frame caches an instance's matrix while the physics step caches its centre: each sets and clears its own bit
// of the one flag word, and neither change is lost to the other's.
TEST_F(ModelHandles, TwoThreadsChangingBitsOfOneFlagWordLoseNeither) {
    const ModelInstanceHandle h = MakeInstance();
    ModelInstanceRecord* r = GetModelInstance(h);
    ASSERT_NE(r, nullptr);
    const uint32_t before = GetModelFlags(r) & ~(kModelFlagMatrixCached | kModelFlagCentreCached);
    auto toggle = [r](uint32_t bit, bool last) {
        for (int i = 0; i < 20000; ++i) {
            SetModelFlags(r, bit);
            ClearModelFlags(r, bit);
        }
        if (last) SetModelFlags(r, bit);
    };
    std::thread step(toggle, kModelFlagCentreCached, false);
    toggle(kModelFlagMatrixCached, true);
    step.join();
    EXPECT_EQ(GetModelFlags(r), before | kModelFlagMatrixCached);
    // The dummy record's word stays the free flag.
    SetModelFlags(&g_ModelInstanceTable.records[0], kModelFlagMatrixCached);
    EXPECT_EQ(g_ModelInstanceTable.flags[0], kModelFlagFree);
}

TEST_F(ModelHandles, TheRendererSeesTheRealTable) {
    ModelInstanceHandle h = MakeInstance(2);
    ModelInstanceTable& t = GetModelInstanceTable();
    EXPECT_EQ(t.Resolve(uint32_t(h)), GetModelInstance(h));
    EXPECT_EQ(t.Resolve(uint32_t(h))->partCount, 2);
    EXPECT_EQ(t.IsAlive(uint32_t(h)), 1);
    EXPECT_EQ(t.IsInView(uint32_t(h)), 1);
    SetModelInstanceHidden(h, 1);
    EXPECT_EQ(t.Resolve(uint32_t(h))->flags & kModelFlagHidden, kModelFlagHidden);
    EXPECT_EQ(t.IsInView(uint32_t(h)), 0);
    int visited = 0;
    t.ForEachLive([](ModelInstance&, void* n) { ++*static_cast<int*>(n); }, &visited);
    EXPECT_EQ(visited, 1);
    // Deleting the instance takes it out of the renderer's reflecting and tracked instances.
    ReflectionInstanceList.count = 0;
    TrackedInstanceList.count = 0;
    const ModelInstanceHandle other = MakeInstance();
    AddReflectionInstance(uint32_t(h), 7);
    AddReflectionInstance(uint32_t(other), 7);
    TrackedInstanceList.handles[TrackedInstanceList.count++] = uint32_t(h);
    DeleteModelInstance(h);
    EXPECT_EQ(t.Resolve(uint32_t(h))->partCount, 0);
    EXPECT_EQ(t.IsAlive(uint32_t(h)), 0);
    ASSERT_EQ(ReflectionInstanceList.count, 1);
    EXPECT_EQ(ReflectionInstanceList.entries[0].instanceHandle, uint32_t(other));
    EXPECT_EQ(TrackedInstanceList.count, 0);
    ReflectionInstanceList.count = 0;
}

}  // namespace
