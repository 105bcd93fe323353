// NPC outline selection with a test owner for the characters and the water powers: the list's bound and its first
// entries, the fade of a character that stops qualifying, the challenge rooms' fade of a strong target, the dead
// character's loot and key states, the console override, and a model attached below itself.
#include "render/lighting/game/npc_outlines.h"

#include <vector>

#include "app/core/console_handler.h"
#include "game/acts.h"
#include "models/instances/model_material_tags.h"
#include "tests/models/model_fixture.h"

namespace {

struct TestActor {
    int32_t model;
    int32_t outlineWord = 1;
    bool dead = false;
    bool loot = false;
    bool key = false;
};
std::vector<TestActor> g_actors;
int32_t g_target = 0;

class NpcOutlines : public ModelTableTest {
protected:
    void SetUp() override {
        capacity = 256;
        ModelTableTest::SetUp();
        g_actors.clear();
        ChapterNumber = 0, g_target = 0;
        NpcOutlineServices& s = g_NpcOutlineServices;
        s.waterPowersMode = [] { return 1; };
        s.waterPowerTargetModel = [] { return g_target; };
        s.collectCharacters = [](void (*add)(int32_t, const void*, int32_t)) {
            for (const TestActor& a : g_actors) add(a.model, &a, a.outlineWord);
        };
        s.isDead = [](const void* a) { return int(static_cast<const TestActor*>(a)->dead); };
        s.hasUsableLoot = [](const void* a) { return int(static_cast<const TestActor*>(a)->loot); };
        s.hasFrequencyKey = [](const void* a) { return int(static_cast<const TestActor*>(a)->key); };
        g_NpcOutlineList.count = 0;
    }
    void TearDown() override {
        g_NpcOutlineServices = NpcOutlineServices();
        ChapterNumber = 0;
        RunConsoleLine(0, "qenta.challengemodeoverride 0");
        ModelTableTest::TearDown();
    }
    static const QenMaterialExtension& Ext(ModelInstanceHandle h) { return *GetModelMaterialTag(h, 0); }
};

TEST_F(NpcOutlines, TheListHoldsNinetySixModelsEachOnce) {
    NpcOutlineList list;
    for (int i = 0; i < 100; ++i) EXPECT_EQ(AddNpcOutlineEntry(list, 1000 + i, nullptr, 0, 0), i < 96 ? 1 : 0) << i;
    EXPECT_EQ(list.count, 96);
    NpcOutlineList twice;
    AddNpcOutlineEntry(twice, 7, nullptr, 1, 1);
    EXPECT_EQ(AddNpcOutlineEntry(twice, 7, nullptr, 0, 0), 0);
    EXPECT_EQ(twice.entries[0].strong, 1) << "the first entry stays";
}

TEST_F(NpcOutlines, ChallengeFadesRiseOscillateAndFallOut) {
    const ModelInstanceHandle enemy = MakeInstance(1), target = MakeInstance(1);
    g_actors = {{int32_t(enemy)}, {int32_t(target)}};
    g_target = int32_t(target);
    ChapterNumber = 40;
    for (int frame = 0; frame < 40; ++frame) UpdateNpcOutlineList(g_NpcOutlineList);
    EXPECT_NEAR(Ext(target).outlineFade, 0.5f, 0.05f + 1e-4f);
    EXPECT_NEAR(Ext(enemy).outlineFade, 1.0f, 0.05f + 1e-4f);
    EXPECT_EQ(Ext(target).outlineState, 2);
    EXPECT_EQ(Ext(enemy).outlineState, 1);
    // The enemy stops qualifying: it keeps an entry while it fades by 0.05 a frame, then leaves the list.
    g_actors = {{int32_t(target)}};
    const float before = Ext(enemy).outlineFade;
    UpdateNpcOutlineList(g_NpcOutlineList);
    EXPECT_NEAR(Ext(enemy).outlineFade, before - 0.05f, 1e-4f);
    for (int frame = 0; frame < 30; ++frame) UpdateNpcOutlineList(g_NpcOutlineList);
    EXPECT_EQ(Ext(enemy).outlineFade, 0.0f);
    bool listed = false;
    for (int i = 0; i < g_NpcOutlineList.count; ++i) listed |= g_NpcOutlineList.entries[i].model == int32_t(enemy);
    EXPECT_FALSE(listed);
    // The console's -1 stops the challenge fading even in chapter 41.
    ChapterNumber = 41;
    RunConsoleLine(0, "qenta.challengemodeoverride -1");
    const float held = Ext(target).outlineFade;
    UpdateNpcOutlineList(g_NpcOutlineList);
    EXPECT_EQ(Ext(target).outlineFade, held);
}

TEST_F(NpcOutlines, ADeadCharacterWithLootAndAKeyEndsInStateFive) {
    const ModelInstanceHandle body = MakeInstance(2);
    TestActor a{int32_t(body)};
    a.dead = a.loot = a.key = true;
    g_actors = {a};
    UpdateNpcOutlineList(g_NpcOutlineList);
    EXPECT_EQ(GetModelMaterialTag(body, 1)->outlineState, 5);
    g_actors[0].key = false;
    UpdateNpcOutlineList(g_NpcOutlineList);
    EXPECT_EQ(Ext(body).outlineState, 4);
}

TEST_F(NpcOutlines, AModelAttachedBelowItselfEnds) {
    const ModelInstanceHandle loop = MakeInstance(1);
    ModelInstanceRecord* r = ResolveModelInstance(loop);
    r->children[0] = uint32_t(loop);
    r->childCount = 1;
    TestActor a{int32_t(loop)};
    ApplyNpcOutlineState(int32_t(loop), false, 1, &a, 0);
    EXPECT_EQ(Ext(loop).outlineState, 1);
}

}  // namespace
