#include <gtest/gtest.h>

#include <cmath>

#include "physics/body_records.h"
#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "placed_object_fixture.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"
#include "render/scene/model_instance.h"
#include "script/classes/content_objects.h"
#include "world/map.h"

namespace {

// Model 5: two parts, the first emissive; every other handle resolves to the empty sentinel.
class StandInModels : public ModelInstanceTable {
public:
    StandInModels() {
        data[0].flagsValue = 0x400;
        parts[0].data = &data[0];
        parts[1].data = &data[1];
        model.partCount = 2;
        model.parts = parts;
    }
    ModelInstance* Resolve(uint32_t handle) override { return handle == 5 ? &model : &empty; }
    int IsInView(uint32_t) override { return 0; }
    void ComputeMatrix(const ModelInstance&, Matrix4&) override {}
    int GetPartQualityClass(const ModelInstancePart&) override { return 0; }
    int IsAlive(uint32_t handle) override { return handle == 5; }
    uint32_t GetRuntimeValue(const ModelInstance&) override { return 0; }
    void ForEachLive(void (*)(ModelInstance&, void*), void*) override {}

    ModelPartRecord data[2];
    ModelInstancePart parts[2];
    ModelInstance model, empty;
};

int CreateBody(PhysicsBodyRecord* r, const PhysicsObjectDesc* d) {
    r->modelHandle = d->modelHandle;
    r->contentIndex = d->contentIndex;
    r->motionMode = d->motionMode;
    PhysBodyDesc b;
    b.shape = PhysCreateSphere(0.5f);
    b.motion = kPhysMotionBoxInertia;
    b.mass = 2.0f;
    b.position = MakeVec3(4, 5, 6);
    b.angularDamping = 0.0f;
    r->body = PhysRigidBody::Create(b);
    b.shape->Release();
    PhysicsWriteScope write;
    GetPhysicsWorld()->AddBody(r->body);
    return 1;
}
void ReleaseBody(PhysicsBodyRecord* r) {
    if (!r->body) return;
    PhysicsWriteScope write;
    GetPhysicsWorld()->RemoveBody(r->body);
    r->body->Release();
}

// Items: 0 a meshed crate without a body, 1 a meshed crate with a dynamic body, 2 a body without
// a model, 3..8 spare items; region 0 lists items 0 and 1.
class ContentClass : public PlacedObjectFixture {
protected:
    void SetUp() override {
        PlacedObjectFixture::SetUp();
        ResetPhysicsWorldForTests();
        StartPhysicsWorld(map.get());
        SetModelInstanceTable(&models);
        for (int i = 0; i < 9; ++i)
            ASSERT_EQ(map->AddContent(Vec4{0, 1, 0, 0}, -1, 0, Vec4{float(i), 0, 0, 0}, Vec4{1, 0, 0, 0}, 0), i);
        map->GetContent(0)->modelInstance = 5;
        map->GetContent(1)->modelInstance = 9;
        for (int i = 3; i < 9; ++i) map->GetContent(i)->modelInstance = uint32_t(20 + i);
        map->GetRegion(0)->content.PushBack(0);
        map->GetRegion(0)->content.PushBack(1);
        body = MakeBody(9, 1);
        bare = MakeBody(0, 2);
        ASSERT_TRUE(body && bare);
        const char* names[] = {"crate", "box", "bare", "c3", "c4", "c5", "c6", "c7", "c8"};
        for (int i = 0; i < 9; ++i) Handle(names[i], kScriptObjectContent, uint32_t(i));
        Handle("boxU", kScriptObjectContent, 1, 3);  // a user value: no body
        Handle("far", kScriptObjectContent, 40);
        Handle("light", kScriptObjectLight, 0);
    }
    void TearDown() override {
        SetModelInstanceTable(nullptr);
        ResetPhysicsWorldForTests();
        map->ClearContents();
        PlacedObjectFixture::TearDown();
    }
    PhysRigidBody* MakeBody(uint32_t handle, int content) {
        PhysicsObjectDesc d = {};
        d.modelHandle = handle;
        d.contentIndex = content;
        d.motionMode = 1;
        PhysicsBodyRecord* r = CreatePhysicsBodyRecord(kBodyRecordKindContent, CreateBody, nullptr, nullptr, ReleaseBody, &d);
        return r ? r->body : nullptr;
    }
    StandInModels models;
    PhysRigidBody* body = nullptr;
    PhysRigidBody* bare = nullptr;
};

TEST_F(ContentClass, ItemWithoutBodyKeepsItsRecord) {
    RunCases({
        {"crate:SetPosition({1, 2, 3})", "1,2,3 false true", "crate:GetPosition(), crate:IsDynamic(), crate:IsMeshed()"},
        {"", "0,0,0", "crate:GetOrigin()"},
        {"crate:SetPosition({0/0, 1, 1}) crate:SetPosition({1/0, 1, 1})", "1,2,3", "crate:GetPosition()"},
        {"crate:SetOrientation({1, 0, 2}, {0, 1, 0})", "1,0,2 0,1,0", "crate:GetOrientation()"},
        {"crate:SetLinearVelocity({1, 2, 3}) crate:SetAngularVelocity({0, 0, 1})", "0,0,0 0,0,0",
         "crate:GetLinearVelocity(), crate:GetAngularVelocity()"},
        {"", "0 1,2,3 0", "crate:GetMass(), crate:GetMassCentre(), crate:GetAnimTimeLeft()"},
        {"crate:SetPickup(true)", "true", "crate:IsPickupEnabled()"},
        {"crate:SetPickup()", "false", "crate:IsPickupEnabled()"},
        {"", "Content_0 nil", "tostring(crate), c3:ToString()"},
        {"t = {} crate:GetAll(t)", "100,200,-300 2,0,1", "t.vPosition, t.vDirection"},
        // Unresolved handles and handles of other classes: nothing, except IsMeshed's false.
        {"far:SetPosition({5, 5, 5}) ContentObject.SetPickup(light, true)", "nil nil false false",
         "far:GetPosition(), ContentObject.GetMass(light), far:IsMeshed(), ContentObject.IsMeshed(light)"},
    });
    ZWContent* c = map->GetContent(0);
    EXPECT_EQ(c->position.x, 100.0f);
    EXPECT_EQ(c->position.y, 200.0f);
    EXPECT_EQ(c->position.z, -300.0f);
    EXPECT_EQ(c->orientationA.z, -2.0f);  // the first vector, z negated
    EXPECT_EQ(c->storedLinearVelocity.z, -300.0f);
    EXPECT_EQ(c->storedAngularVelocity.z, -100.0f);
    EXPECT_EQ(c->flags & 1u, 1u);
}

TEST_F(ContentClass, EmissiveChannelsKeepTheirLowEightBits) {
    EXPECT_EQ(EmissiveChannel(1.5f), 126);
    EXPECT_EQ(EmissiveChannel(-0.5f), 129);
    EXPECT_EQ(EmissiveChannel(3e38f), 0);      // 255 x 3e38 is not finite
    EXPECT_EQ(EmissiveChannel(1e30f), 0);      // far beyond 64 bits: a multiple of 256
    EXPECT_EQ(EmissiveChannel(-1.0f / 255.0f), 255);
    RunCases({
        {"", "true 0,0,0", "crate:IsEmissive(), crate:GetEmissive()"},
        {"crate:SetEmissive({1.5, -0.5, 1e30})", "true", "crate:IsEmissive()"},
        {"crate:SetEmissive({0/0, 1, 1}) box:SetEmissive({1, 1, 1})", "0,0,0", "box:GetEmissive()"},
    });
    const float* k = models.parts[0].render.material.colour;
    EXPECT_EQ(std::lround(k[0] * 255.0f), 126);
    EXPECT_EQ(std::lround(k[1] * 255.0f), 129);
    EXPECT_EQ(models.parts[1].render.material.colour[0], 0.0f);  // not emissive
}

TEST_F(ContentClass, BodyRowsGoThroughTheKit) {
    RunCases({
        {"", "true 4,5,6 2", "box:IsDynamic(), box:GetPosition(), box:GetMass()"},
        {"box:SetPosition({1, 2, 3})", "1,2,3 0,0,0", "box:GetPosition(), box:GetLinearVelocity()"},
        {"box:DoLinearImpulse({1, 0, 0})", "0.5,0,0", "box:GetLinearVelocity()"},
        {"box:SetMass(0) box:SetMass(-1) box:SetMass() box:SetMass(0/0)", "2", "box:GetMass()"},
        {"box:SetMass(4)", "4", "box:GetMass()"},
        {"box:SetLinearVelocity({0, 0, 2})", "0,0,2", "box:GetLinearVelocity()"},
        // Two axes give the rotation (a quarter turn about z); a zero or a parallel pair none.
        {"box:SetOrientation({0, 1, 0}, {-1, 0.5, 0}) box:SetOrientation({0, 0, 0}, {1, 0, 0}) "
         "box:SetOrientation({1, 0, 0}, {2, 0, 0}) box:SetOrientation({0/0, 0, 0}, {1, 0, 0})", "1,2,3",
         "box:GetPosition()"},
        // A user value makes the handle an item without a body.
        {"", "false 0 0,0,0", "boxU:IsDynamic(), boxU:GetMass(), boxU:GetLinearVelocity()"},
        // A body without a model: the linear impulse needs the model, the angular one does not.
        {"bare:DoLinearImpulse({3, 0, 0}) bare:DoAngularImpulse({0, 0, 1})", "0,0,0 true",
         "bare:GetLinearVelocity(), bare:GetAngularVelocity()[3] > 0"},
        {"", "nil true", "bare:GetPosition(), bare:IsDynamic()"},
    });
    Vec4 q = body->GetRotation();
    EXPECT_NEAR(q.z, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(q.w, std::sqrt(0.5f), 1e-5f);
    ASSERT_NE(Run("box:SetDynamic(false)"), 0);
    EXPECT_EQ(body->GetMotionType(), kPhysMotionKeyframed);
    ASSERT_NE(Run("box:SetDynamic(true)"), 0);
    EXPECT_EQ(body->GetMotionType(), kPhysMotionBoxInertia);
}

TEST_F(ContentClass, ShakeShipPushesEveryDynamicBodyOnce) {
    RunCases({
        {"box:SetDynamic(false) FX.ShakeShip({1, 0, 0}) FX.ShakeShip({0/0, 0, 0})", "0,0,0 0.5,0,0",
         "box:GetLinearVelocity(), bare:GetLinearVelocity()"},
    });
}

TEST_F(ContentClass, ComponentsFillToFiveAndLeavePlay) {
    RunCases({
        {"", "true true true true true", "crate:StoreComponent(c3), crate:StoreComponent(c4), crate:StoreComponent(c5), "
                                        "crate:StoreComponent(c6), crate:StoreComponent(c7)"},
        {"", "true false false false false", "crate:StoreComponent(c3), crate:StoreComponent(c8), "
                                             "crate:StoreComponent(far), crate:StoreComponent(light), "
                                             "c8:StoreComponent(c8)"},
    });
    ZWContent* c = map->GetContent(0);
    ASSERT_EQ(ContentComponentCount(*c), 5);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(ContentComponent(*c, k), 3 + k);
    map->GetContent(8)->flags |= 0x4;
    EXPECT_EQ(Eval("box:StoreComponent(c8)"), "false");
    EXPECT_EQ(ContentComponentCount(*map->GetContent(1)), 0);
}

}  // namespace
