#include <gtest/gtest.h>

#include "physics_fixture.h"
#include "physics/content_bodies.h"
#include "world/game_map.h"
#include "world/sections/demo_act.h"

namespace {

struct Stand {
    float health = 1.0f;
    int deadAtStep = -1;
};
Stand g_stand;
PhysRigidBody* g_standBody = nullptr;
int g_stepNumber = 0;

int FindActor(void* c, PhysicsActorView* out) {
    *out = {};
    out->health = static_cast<Stand*>(c)->health;
    return 1;
}

void ChangeHealth(void* c, float delta) {
    Stand* s = static_cast<Stand*>(c);
    s->health += delta;
    if (s->health <= 0.0f && s->deadAtStep < 0) s->deadAtStep = g_stepNumber;
}

class DeathFieldsTest : public PhysicsFixture {
protected:
    void SetUp() override {
        PhysicsFixture::SetUp();
        g_PhysicsCharacterHooks.findActor = FindActor;
        g_PhysicsCharacterHooks.changeHealth = ChangeHealth;
        asset.flags = kAssetDeathFieldFlag;
        asset.size[0] = asset.size[1] = asset.size[2] = 200.0f;  // a 2 m box
        content = map->AddContent(Vec4{0, 1, 0, 0}, -1, 0, Vec4{0, 0, -300, 0}, Vec4{1, 0, 0, 0}, 0);
        ASSERT_GE(content, 0);
    }
    ZWAsset asset = {};
    int content = -1;
};

TEST_F(DeathFieldsTest, CharacterEnteringTheFieldIsDeadTheSameStep) {
    ASSERT_EQ(CreateDeathField(content, &asset, 11), 1);
    g_stand = {};
    PhysRigidBody* character = AddBody(PhysCreateSphere(0.2f), kPhysMotionSphereInertia, MakeVec3(0, 0, 6), 1);
    // The body's character key is a mark; the stand's ragdoll holds the body.
    character->SetProperty(kBodyKeyCharacter, 1);
    g_standBody = character;
    g_PhysicsCharacterHooks.player = [] { return static_cast<void*>(&g_stand); };
    g_PhysicsCharacterHooks.ragdollBodies = [](void* c, PhysRigidBody** out, int max) {
        if (c != &g_stand || max < 1) return 0;
        out[0] = g_standBody;
        return 1;
    };
    PhysRigidBody* crate = AddBody(PhysCreateBox(MakeVec3(0.2f, 0.2f, 0.2f), 0.001f), kPhysMotionBoxInertia,
                                   MakeVec3(0.5f, 0, 6), 1);
    int firstInside = -1;
    for (g_stepNumber = 0; g_stepNumber < 60; ++g_stepNumber) {
        Step(1.0f);
        if (firstInside < 0 && character->GetPosition().z < 4.0f + 0.2f) firstInside = g_stepNumber;
    }
    EXPECT_GE(firstInside, 0);
    EXPECT_EQ(g_stand.deadAtStep, firstInside);
    EXPECT_FLOAT_EQ(g_stand.health, 0.0f);
    EXPECT_LT(crate->GetPosition().z, 2.0f);  // the crate falls through, untouched
}

TEST_F(DeathFieldsTest, FieldsFollowTheirContentAndGoOnceWhenQueued) {
    ZWAsset plain = {};
    EXPECT_EQ(CreateDeathField(content, &plain, 3), 0);
    ASSERT_EQ(CreateDeathField(content, &asset, 11), 1);
    PhysRigidBody* field = DeathFieldBody(0);
    EXPECT_EQ(field->GetCollisionFilterInfo(), uint32_t(kLayerDeathField));
    map->GetContent(content)->position = Vec4{500, 0, -300, 0};
    Step(1.0f);
    EXPECT_NEAR(field->GetPosition().x, 5.0f, 1e-4f);
    QueueDeathFieldRemoval(99);  // no such field
    QueueDeathFieldRemoval(11);
    QueueDeathFieldRemoval(11);
    EXPECT_EQ(PendingDeathFieldRemovals(), 1);
    Step(1.0f);
    EXPECT_EQ(DeathFieldCount(), 0);
    EXPECT_EQ(PendingDeathFieldRemovals(), 0);
}

}  // namespace

namespace {

// The start of play makes a field for each item of the demo act whose asset is a death field, keyed by its model,
// and the game map's release of that model (the physics layer's phantom release) queues its removal.
TEST(DeathFieldsInPlay, TheAreasDeathFieldAssetsGetFieldsThatTheMapsReleaseRemoves) {
    ResetPhysicsWorldForTests();
    std::unique_ptr<QenMap> map(new QenMap);
    ASSERT_EQ(ZWBuildDemoAct(*map), 1);
    map->SelectArea(0);
    StartPhysicsWorld(map.get());
    ASSERT_NE(GetPhysicsWorld(), nullptr);
    ZWContent* item = map->GetContent(0);
    ASSERT_NE(item, nullptr);
    ZWAsset* asset = map->GetAssetOfKind(5, item->assetRef);
    ASSERT_NE(asset, nullptr);
    asset->flags |= kAssetDeathFieldFlag;
    asset->size[0] = asset->size[1] = asset->size[2] = 100.0f;  // no model loaded: a 1 m box
    item->modelInstance = 4242;
    int fieldAssets = 0;
    for (int c = 0; c < map->GetContentCount(); ++c) {
        const ZWAsset* a = map->GetAssetOfKind(5, map->GetContent(c)->assetRef);
        fieldAssets += a && (a->flags & kAssetDeathFieldFlag) ? 1 : 0;
    }
    EXPECT_EQ(CreateAreaDeathFields(*map), fieldAssets);
    EXPECT_EQ(DeathFieldCount(), fieldAssets);
    // The phantom release as the game installs it (`InstallPhysicsHooks`; the seam test holds the game to it).
    const QenMapPhysicsHooks saved = g_QenMapPhysicsHooks;
    g_QenMapPhysicsHooks.releasePhantom = QueueDeathFieldRemoval;
    map->ReleaseModelHandle(4242);
    EXPECT_EQ(PendingDeathFieldRemovals(), 1);
    g_QenMapPhysicsHooks = saved;
    ResetPhysicsWorldForTests();
    map->ClearContents();
}

}  // namespace
